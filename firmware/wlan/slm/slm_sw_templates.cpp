#include "slm_sw_templates.h"

#include <cstring>

#include "hal_context.h"
#include "hal_core.h"
#include "hal_internal.h"
#include "hal_rate_table.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_main.h"
#include "slm_tx.h"
#include "wlan_log.h"
#include "wlan_txpwr_mgr.h"

namespace {

constexpr char kLogSource[] = "slm_sw_templates.cpp";
constexpr uint32_t kLen[2] = {SLM_PS_POLL_TEMPLATE_LEN, SLM_CTS_TEMPLATE_LEN};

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

}  // namespace

uint32_t slmPsPollCtsTemplates(uint8_t bssIdx, uint32_t kind) {
  if (bssIdx >= SLM_NUM_BSS || kind > SLM_TMPL_CTS) return 0;
  return kind == SLM_TMPL_CTS ? slmGlobalCtx.ctsTemplate[bssIdx] : slmGlobalCtx.psPollTemplate[bssIdx];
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
  // Coexistence names no other receiver yet: the CTS goes to the station itself.
  if (const tHalStaEntry* self = self_station(bss)) std::memcpy(t.bytes + SLM_TMPL_MPDU + 4, self->mac, 6);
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
