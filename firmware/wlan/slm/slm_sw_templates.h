// The PS-Poll, CTS and ACK software templates: composed in the template memory the
// host handed over, their rate and transmit power kept current, the PS-Poll's
// addresses and association id, the CTS receiver; sending a template is handing its
// address to the transmit engine. PS-Polls are held back while coexistence or the
// traffic regulation forbids them. Message 0x143 re-rates the templates.
#pragma once

#include <cstdint>

// Template layout: descriptor word 0 at 0, word 1 at 4 (bits 0-8 the HAL rate index,
// bits 15-19 the power index), the MPDU from byte 24 in big-endian 32-bit words.
constexpr uint32_t SLM_TMPL_RATE_MASK = 0x1ff;
constexpr uint32_t SLM_TMPL_POWER_SHIFT = 15;
constexpr uint32_t SLM_TMPL_POWER_MASK = 0x1f;
constexpr uint32_t SLM_TMPL_MPDU = 24;
// The control-frame rate and power word of the HAL BSS entry.
constexpr uint32_t SLM_CTRL_RATE_SHIFT = 8;
constexpr uint32_t SLM_CTRL_POWER_SHIFT = 17;
// Message 0x143: u8 BSS at 8, u32 HAL rate at 12, u32 frame type at 16, u32 subtype at 20.
constexpr uint32_t SLM_SW_TEMPLATE_MSG_LEN = 24;
constexpr uint32_t SLM_TMPL_TYPE_CTRL = 1, SLM_TMPL_SUB_PS_POLL = 26, SLM_TMPL_SUB_CTS = 28;
constexpr uint32_t SLM_TMPL_PS_POLL = 0, SLM_TMPL_CTS = 1;
// The transmit engine's template address and trigger registers.
constexpr uint32_t SLM_REG_TMPL_ADDR = 0xfb08201c, SLM_REG_TMPL_TRIGGER = 0xfb082018;

// PS-Poll state: hold (1 while coexistence forbids PS-Polls) and deferred (a PS-Poll
// of the BMPS engine was held back).
struct slmPsPollStateRec {
  uint8_t hold;
  uint8_t deferred;
};
extern slmPsPollStateRec slmPsPollState;
void slmPsPollInit(void);
// The BSS's PS-Poll template built afresh at `rate` (rate index 1 without one).
void slmComposePsPollTemplate(uint32_t rate, uint8_t bssIdx);
void slmComposePsPollTemplate(uint8_t bssIdx);
void slmPsPollSetRate(uint32_t rate, uint8_t bssIdx);
// Sends the BSS's PS-Poll (source 0 the BMPS engine, 1 coexistence): 0 when sent,
// the source when held back (a BMPS one is then deferred, a coexistence one lost).
uint32_t slmSendPsPoll(uint32_t source, uint8_t bssIdx);
// Sends a deferred PS-Poll while the BSS is in BMPS and the regulation lets it.
void slmSendDeferredPsPoll(uint8_t bssIdx);
// The PS-Poll held back during a P2P absence, sent by the deferred PS-Poll's rule.
uint32_t PwrSave_SendHeldFrame(uint8_t bssIdx);
// The CTS template: initial (rate index 287, scheduling words on), composed at the
// rate of the BSS's station, and sent with scheduling words or with a duration.
uint32_t slmCtsTemplateInit(uint8_t bssIdx);
uint32_t slmComposeCtsTemplate(uint8_t bssIdx);
void slmSendCtsSched(uint32_t word0, uint32_t word1, uint8_t bssIdx);
void slmSendCtsWithDuration(uint16_t duration, uint8_t bssIdx);
// A CTS-to-self (or to the peer coexistence names) that reserves the medium for
// `durationUs`, capped at the field's 32767 us; 0.
uint32_t slmSendCts2Self(uint32_t durationUs, uint8_t bssIdx);
// The ACK template of slot `slot` for station `staIdx`; 25 when the slot has none.
uint32_t slmComposeAckTemplate(uint8_t staIdx, uint32_t rate, uint8_t slot);

// The chip address of BSS `bssIdx`'s PS-Poll (kind 0) or CTS (kind 1) template; 0 when
// the BSS has none.
uint32_t slmPsPollCtsTemplates(uint8_t bssIdx, uint32_t kind);
// Rate, power, association id and addresses of the BSS's PS-Poll template.
void slmUpdatePsPollTemplate(uint32_t rate, uint8_t bssIdx);
// Rate, power and receiver of the BSS's CTS template.
void slmUpdateCtsTemplate(uint32_t rate, uint8_t bssIdx);
// Message 0x143: 25 for no message or a BSS outside the two; 0 otherwise, an unknown
// template included.
uint32_t slmUpdateSwTemplate(void* msg, uint32_t length, uint8_t* handled);
