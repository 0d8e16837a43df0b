// The PS-Poll and CTS software templates of the two BSSs: their rate and transmit
// power kept current, the PS-Poll's addresses and association id, the CTS receiver;
// and message 0x143, with which the TX power constraint manager re-rates them.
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
