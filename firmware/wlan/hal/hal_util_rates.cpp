// The rate-information writers of transmit station descriptors: one word from a
// station's rate, the RA and BD rate series of a station, and the broadcast
// stations of a BSS.
#include <cstring>

#include "hal_context.h"
#include "hal_internal.h"
#include "hal_rate_table.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "hal_util.h"
#include "hal_callees.h"
#include "wlan_txpwr_mgr.h"

namespace {

constexpr uint32_t kRateUnchanged = 274;
constexpr uint32_t kRaRateKind = HAL_TPE_RATE_20MHZ, kBdRateKind = HAL_TPE_RATE_BD;
constexpr uint32_t kRateInfoFields = 0x1FFu | 0x1Fu << 14 | 0x7Fu << 19 | 0x7u << 26;

bool update_series(tHalMacContext* pMac, uint8_t staIdx, uint8_t bssIdx, uint32_t rate, uint32_t kind,
                   const char* failure) {
  if (rate == kRateUnchanged) return true;
  // The group lies in the station's descriptor copy, which need not be word aligned.
  uint8_t* group = halTpe_GetStaDescRateInfo(pMac, staIdx, kind);
  if (!group) {
    HAL_LOG(pMac, 2, "%s", failure);
    return false;
  }
  uint32_t word = 0;
  std::memcpy(&word, group, sizeof word);
  halUtil_SetStaRateInfo(pMac, &word, staIdx, bssIdx, rate);
  std::memcpy(group, &word, sizeof word);
  halTpe_SetStaDescRateInfo(pMac, staIdx, kind, group);
  return true;
}

}  // namespace

void halUtil_SetStaRateInfo(tHalMacContext* pMac, uint32_t* word, uint8_t staIdx, uint8_t bssIdx, uint32_t rate) {
  // The station's A-MPDU density code is the add request's byte the station-add
  // routine keeps in the entry.
  uint8_t density = 0, power = 0;
  uint32_t quarter = 0;
  halTable_GetStaAddByte(pMac, staIdx, &density);
  halTpe_GetStaRateQuarter(pMac, rate, &quarter, density);
  const uint32_t validated = halRate_ValidateRateIdx(rate);
  wlanTxPwrMgr_GetMaxTxPwrIdxForRate(pMac, bssIdx, validated, &power);
  uint32_t protection = 0;
  halRate_GetProtPolicyForRate(pMac, staIdx, 0, 0, validated, &protection);
  *word = (*word & ~kRateInfoFields) | (rate & 0x1FFu) | (power & 0x1Fu) << 14 | (quarter & 0x7Fu) << 19 |
          (protection & 0x7u) << 26;
}

void halUtil_UpdateStaRates(tHalMacContext* pMac, uint8_t staIdx, uint8_t bssIdx, uint32_t raRate, uint32_t bdRate) {
  if (!update_series(pMac, staIdx, bssIdx, raRate, kRaRateKind, "error halTpe_GetStaDescRateInfo ra rate")) return;
  update_series(pMac, staIdx, bssIdx, bdRate, kBdRateKind, "error halTpe_GetStaDescRateInfo bd rate");
}

void halUtil_UpdateBcastStaRates(tHalMacContext* pMac, uint8_t bssIdx, uint32_t raRate, uint32_t bdRate) {
  for (uint32_t i = 0; i < HAL_NUM_STA; ++i) {
    const tHalStaEntry& e = hal_table::g_sta[i];
    if (!(e.flags & 1) || (e.staType != 2 && e.staType != 3)) continue;
    if (bssIdx != 2 && e.bssIdx != bssIdx) continue;
    halUtil_UpdateStaRates(pMac, static_cast<uint8_t>(i), e.bssIdx, raRate, bdRate);
    HAL_LOG(pMac, 2, "Update BCAST STA %d raRateIndex %d  bdRateIndex %d", i, raRate, bdRate);
  }
}
