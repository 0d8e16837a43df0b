#include "slm_sw_templates.h"

#include "slm_named_only.h"

#include <cstring>

#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_ra_tables.h"
#include "hal_rate_table.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_ctx.h"
#include "slm_common.h"
#include "slm_main.h"
#include "slm_callees.h"
#include "slm_tx.h"
#include "wlan_util_io.h"
#include "wlan_log.h"
#include "wlan_txpwr_mgr.h"

namespace {

constexpr char kLogSource[] = "slm_sw_templates.cpp";
constexpr uint32_t kLen[2] = {SLM_PS_POLL_TEMPLATE_LEN, SLM_CTS_TEMPLATE_LEN};
// Descriptor words of the composed templates.
constexpr uint32_t kPsPollWord0 = 0x2029ae9, kCtsWord0 = 0x1c031, kAckWord0 = 0x1c035;
constexpr uint32_t kCtsSchedBit = 1u << 29;
constexpr uint32_t kCtsInitRate = 287;
// Frame control bytes: PS-Poll with the Power Management bit, CTS, ACK.
constexpr uint8_t kFcPsPoll[2] = {0xa4, 0x10}, kFcCts[2] = {0xc4, 0}, kFcAck[2] = {0xd4, 0};
// The trigger sequence of the transmit engine.
constexpr uint32_t kTrigKeep = 0xc0c0fc5e, kTrigDuration = 0x182501a1, kTrigSched = 0x18250181;
constexpr uint32_t kRegCoexRxTsf = 0xfb0815d4;
constexpr uint32_t kPsPollSrcBmps = 0;

// A template read into host order: the descriptor words as they are, the MPDU bytes in
// frame order.
struct Template {
  uint32_t address = 0, length = 0;
  uint8_t bytes[SLM_PS_POLL_TEMPLATE_LEN] = {};
};

bool load(uint8_t bssIdx, uint32_t kind, Template& t) {
  t.address = slmPsPollCtsTemplates(bssIdx, kind);
  t.length = kLen[kind];
  if (!t.address || halReadDeviceMemory(t.address, t.bytes, t.length) != 0) return false;
  slmCommonSwapWords(t.bytes + SLM_TMPL_MPDU, t.length - SLM_TMPL_MPDU);
  return true;
}

void store(Template& t) {
  slmCommonSwapWords(t.bytes + SLM_TMPL_MPDU, t.length - SLM_TMPL_MPDU);
  halWriteDeviceMemory(t.address, t.bytes, t.length);
}

// The BSS's self station entry; null when the BSS names none.
const tHalStaEntry* self_station(const tHalBssEntry* bss) {
  return bss->selfStaIdx < HAL_NUM_STA ? halGetStaTableGetStaInfo(bss->selfStaIdx) : nullptr;
}

// Writes `rate` and the power the constraint manager allows for it into the template's
// descriptor word 1 and the BSS entry's control-frame word; the power written.
uint32_t set_rate_and_power(Template& t, tHalBssEntry* bss, uint8_t bssIdx, uint32_t rate) {
  uint8_t power = 0;
  wlanTxPwrMgr_GetMaxTxPwrIdxForRate(halGetMacContext(), bssIdx, halRate_ValidateRateIdx(rate), &power);
  power &= SLM_TMPL_POWER_MASK;
  uint32_t w1 = hal_bytes::ld32(t.bytes + 4);
  w1 &= ~(SLM_TMPL_RATE_MASK | SLM_TMPL_POWER_MASK << SLM_TMPL_POWER_SHIFT);
  w1 |= (rate & SLM_TMPL_RATE_MASK) | static_cast<uint32_t>(power) << SLM_TMPL_POWER_SHIFT;
  hal_bytes::st32(t.bytes + 4, w1);
  bss->ctrlRatePwr = (bss->ctrlRatePwr & ~(SLM_TMPL_RATE_MASK << SLM_CTRL_RATE_SHIFT |
                                           SLM_TMPL_POWER_MASK << SLM_CTRL_POWER_SHIFT)) |
                     (rate & SLM_TMPL_RATE_MASK) << SLM_CTRL_RATE_SHIFT |
                     static_cast<uint32_t>(power) << SLM_CTRL_POWER_SHIFT;
  return power;
}

uint32_t ctrl_rate(const tHalBssEntry* bss) { return bss->ctrlRatePwr >> SLM_CTRL_RATE_SHIFT & SLM_TMPL_RATE_MASK; }
uint32_t ctrl_power(const tHalBssEntry* bss) { return bss->ctrlRatePwr >> SLM_CTRL_POWER_SHIFT & SLM_TMPL_POWER_MASK; }

// A fresh template of `kind`: zeroed, descriptor word 0 and the frame control set.
bool fresh(uint8_t bssIdx, uint32_t kind, Template& t, uint32_t word0, const uint8_t fc[2]) {
  t.address = slmPsPollCtsTemplates(bssIdx, kind);
  t.length = kLen[kind];
  if (!t.address) return false;
  hal_bytes::st32(t.bytes, word0);
  t.bytes[SLM_TMPL_MPDU] = fc[0];
  t.bytes[SLM_TMPL_MPDU + 1] = fc[1];
  return true;
}

// Hands the template at `address` to the transmit engine.
void trigger(uint32_t address, uint32_t bits) {
  WLAN_Util_RegWrite(SLM_REG_TMPL_ADDR, address);
  const uint32_t v = WLAN_Util_RegRead(SLM_REG_TMPL_TRIGGER) & kTrigKeep;
  WLAN_Util_RegWrite(SLM_REG_TMPL_TRIGGER, v);
  WLAN_Util_RegWrite(SLM_REG_TMPL_TRIGGER, v | bits);
}

// The CTS receiver: the first or second peer coexistence names, else the station itself.
void set_cts_receiver(Template& t, const tHalBssEntry* bss, uint8_t bssIdx) {
  uint8_t* ra = t.bytes + SLM_TMPL_MPDU + 4;
  const slmCoexBssRecord* c = slmCoexGetBssRecord(bssIdx);
  if (c && (c->flags & 0x2)) {
    std::memcpy(ra, c->peer[0], 6);
  } else if (c && (c->flags & 0x8)) {
    std::memcpy(ra, c->peer[1], 6);
  } else if (const tHalStaEntry* self = self_station(bss)) {
    std::memcpy(ra, self->mac, 6);
  }
}

}  // namespace

uint32_t slmPsPollCtsTemplates(uint8_t bssIdx, uint32_t kind) {
  if (bssIdx >= SLM_NUM_BSS || kind > SLM_TMPL_CTS) return 0;
  return kind == SLM_TMPL_CTS ? slmGlobalCtx.ctsTemplate[bssIdx] : slmGlobalCtx.psPollTemplate[bssIdx];
}

slmPsPollStateRec slmPsPollState;

void slmPsPollInit(void) { slmPsPollState = {}; }

void slmComposePsPollTemplate(uint32_t rate, uint8_t bssIdx) {
  Template t;
  if (bssIdx >= SLM_NUM_BSS || !fresh(bssIdx, SLM_TMPL_PS_POLL, t, kPsPollWord0, kFcPsPoll)) return;
  store(t);
  slmUpdatePsPollTemplate(rate, bssIdx);
}
void slmComposePsPollTemplate(uint8_t bssIdx) { slmComposePsPollTemplate(1, bssIdx); }

void slmPsPollSetRate(uint32_t rate, uint8_t bssIdx) {
  Template t;
  if (bssIdx >= SLM_NUM_BSS || !load(bssIdx, SLM_TMPL_PS_POLL, t)) return;
  hal_bytes::st32(t.bytes + 4, (hal_bytes::ld32(t.bytes + 4) & ~SLM_TMPL_RATE_MASK) | (rate & SLM_TMPL_RATE_MASK));
  store(t);
}

uint32_t slmSendPsPoll(uint32_t source, uint8_t bssIdx) {
  if (bssIdx >= SLM_NUM_BSS) return source;
  if (slmPsPollState.hold == 1 || gPwrSaveGlobalCtx.ucRegulateState == 1) {
    if (source == kPsPollSrcBmps) slmPsPollState.deferred = 1;
    return source;
  }
  if (slmCoexBssRecord* c = slmCoexGetBssRecord(bssIdx)) {
    if (c->psPollSent != 1) c->psPollTsf = WLAN_Util_RegRead(kRegCoexRxTsf);
    c->psPollSent = 1;
  }
  trigger(slmPsPollCtsTemplates(bssIdx, SLM_TMPL_PS_POLL), kTrigDuration);
  return 0;
}

void slmSendDeferredPsPoll(uint8_t bssIdx) {
  const tHalBssEntry* bss = bssIdx < SLM_NUM_BSS ? halBssTableGetBssInfo(bssIdx) : nullptr;
  if (!bss || !(bss->flags & 1)) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "slmSendDeferredPsPoll() Unknown Bss Ctxt (%u)", bssIdx);
    return;
  }
  const PwrSaveBssPsInfo& p = slmCommonGetBssPrivInfo(bssIdx)->pwr;
  if (slmPsPollState.deferred == 1 && (p.uBssPsFlags & BSS_PS_BMPS) && gPwrSaveGlobalCtx.ucRegulateState != 1) {
    trigger(slmPsPollCtsTemplates(bssIdx, SLM_TMPL_PS_POLL), kTrigDuration);
    slmPsPollState.deferred = 0;
  }
}

uint32_t PwrSave_SendHeldFrame(uint8_t bssIdx) {
  slmSendDeferredPsPoll(bssIdx);
  return 0;
}

uint32_t slmCtsTemplateInit(uint8_t bssIdx) {
  Template t;
  if (bssIdx >= SLM_NUM_BSS || !fresh(bssIdx, SLM_TMPL_CTS, t, kCtsWord0, kFcCts)) return SLM_STATUS_INVALID_BSS;
  hal_bytes::st32(t.bytes + 4, kCtsSchedBit | kCtsInitRate);
  store(t);
  return 0;
}

uint32_t slmComposeCtsTemplate(uint8_t bssIdx) {
  Template t;
  if (bssIdx >= SLM_NUM_BSS || !fresh(bssIdx, SLM_TMPL_CTS, t, kCtsWord0, kFcCts)) return SLM_STATUS_INVALID_BSS;
  hal_bytes::st32(t.bytes + 4, kCtsSchedBit);
  store(t);
  const tHalBssEntry* bss = halBssTableGetBssInfo(bssIdx);
  const uint32_t rate = slmRaGetCtrlRate(bss->peerStaIdx);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "%s bssIdx = %u rate idx %u", "slmComposeCtsTemplate", bssIdx, rate);
  slmUpdateCtsTemplate(rate, bssIdx);
  return 0;
}

void slmSendCtsSched(uint32_t word0, uint32_t word1, uint8_t bssIdx) {
  Template t;
  if (bssIdx >= SLM_NUM_BSS || !load(bssIdx, SLM_TMPL_CTS, t)) return;
  hal_bytes::st32(t.bytes + 4, hal_bytes::ld32(t.bytes + 4) | kCtsSchedBit);
  hal_bytes::st32(t.bytes + 16, word0);
  hal_bytes::st32(t.bytes + 20, word1);
  store(t);
  trigger(t.address, kTrigSched);
}

void slmSendCtsWithDuration(uint16_t duration, uint8_t bssIdx) {
  Template t;
  if (bssIdx >= SLM_NUM_BSS || !load(bssIdx, SLM_TMPL_CTS, t)) return;
  hal_bytes::st32(t.bytes + 4, hal_bytes::ld32(t.bytes + 4) & ~kCtsSchedBit);
  hal_bytes::st16(t.bytes + SLM_TMPL_MPDU + 2, duration);
  store(t);
  trigger(t.address, kTrigDuration);
}

uint32_t slmSendCts2Self(uint32_t durationUs, uint8_t bssIdx) {
  // The duration field holds at most 32767 us; bit 15 would turn it into an AID.
  slmSendCtsWithDuration(static_cast<uint16_t>(durationUs > 0x7fff ? 0x7fff : durationUs), bssIdx);
  return 0;
}

uint32_t slmComposeAckTemplate(uint8_t staIdx, uint32_t rate, uint8_t slot) {
  const uint32_t address = slot < SLM_ACK_TEMPLATES ? slmGlobalCtx.ackTemplate[slot] : 0;
  const tHalStaEntry* sta = staIdx < HAL_NUM_STA ? halGetStaTableGetStaInfo(staIdx) : nullptr;
  if (!address || !sta) return SLM_STATUS_INVALID_BSS;
  Template t;
  t.address = address;
  t.length = SLM_ACK_TEMPLATE_LEN;
  hal_bytes::st32(t.bytes, kAckWord0);
  uint8_t power = 0;
  ra_GetMaxTxPwrIdxForSta(staIdx, rate, &power);
  hal_bytes::st32(t.bytes + 4, (rate & SLM_TMPL_RATE_MASK) |
                                   static_cast<uint32_t>(power & SLM_TMPL_POWER_MASK) << SLM_TMPL_POWER_SHIFT);
  t.bytes[SLM_TMPL_MPDU] = kFcAck[0];
  t.bytes[SLM_TMPL_MPDU + 1] = kFcAck[1];
  std::memcpy(t.bytes + SLM_TMPL_MPDU + 4, sta->mac, 6);
  store(t);
  return 0;
}

void slmUpdatePsPollTemplate(uint32_t rate, uint8_t bssIdx) {
  Template t;
  if (bssIdx >= SLM_NUM_BSS || !load(bssIdx, SLM_TMPL_PS_POLL, t)) return;
  tHalBssEntry* bss = halBssTableGetBssInfo(bssIdx);
  set_rate_and_power(t, bss, bssIdx, rate);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "PSPOLL rateIndex = %d, pSwTemplate->tx_power  = %d", ctrl_rate(bss), ctrl_power(bss));
  if (const tHalStaEntry* self = self_station(bss)) {
    uint8_t* mpdu = t.bytes + SLM_TMPL_MPDU;
    hal_bytes::st16(mpdu + 2, static_cast<uint16_t>(self->assocId | 0xc000));
    std::memcpy(mpdu + 4, self->bssid, 6);
    std::memcpy(mpdu + 10, self->mac, 6);
  }
  store(t);
}

void slmUpdateCtsTemplate(uint32_t rate, uint8_t bssIdx) {
  Template t;
  if (bssIdx >= SLM_NUM_BSS || !load(bssIdx, SLM_TMPL_CTS, t)) return;
  tHalBssEntry* bss = halBssTableGetBssInfo(bssIdx);
  set_rate_and_power(t, bss, bssIdx, rate);
  WLAN_LOG(WLAN_MODULE_SLM, 4, "bssIdx %u CTS rateIndex = %d, pSwTemplate->tx_power  = %d", bssIdx, ctrl_rate(bss),
           ctrl_power(bss));
  set_cts_receiver(t, bss, bssIdx);
  store(t);
}

uint32_t slmUpdateSwTemplate(void* msg, uint32_t, uint8_t* handled) {
  if (!msg) return SLM_STATUS_INVALID_BSS;
  const uint8_t* m = static_cast<const uint8_t*>(msg);
  const uint8_t bssIdx = m[8];
  // The template's rate field is 9 bits wide: the whole field is taken, so that rates
  // above 255 keep their index.
  const uint32_t rate = hal_bytes::ld32(m + 12) & SLM_TMPL_RATE_MASK;
  const uint32_t type = hal_bytes::ld32(m + 16), subtype = hal_bytes::ld32(m + 20);
  *handled = 1;
  if (bssIdx >= SLM_NUM_BSS) {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "slmUpdateSwTemplate() Unknown Bss Ctxt (%u)", bssIdx);
    return SLM_STATUS_INVALID_BSS;
  }
  if (type == SLM_TMPL_TYPE_CTRL && subtype == SLM_TMPL_SUB_PS_POLL) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Here to update Template for PS POLL Frame %d:%d", bssIdx, rate);
    slmUpdatePsPollTemplate(rate, bssIdx);
  } else if (type == SLM_TMPL_TYPE_CTRL && subtype == SLM_TMPL_SUB_CTS) {
    WLAN_LOG(WLAN_MODULE_SLM, 4, "Here to update Template for CTS Frame %d:%d", bssIdx, rate);
    slmUpdateCtsTemplate(rate, bssIdx);
  } else {
    WLAN_LOG(WLAN_MODULE_SLM, 2, "slmUpdateSwTemplate() called for Unknown Template Type-(%d) SubType-(%d)", type,
             subtype);
  }
  return 0;
}
