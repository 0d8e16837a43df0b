// The arbitration's U-APSD AC parameters: the four defaults loaded for a new BSS's
// station, and one AC's parameters from the WMI layer, each passed to the HAL as the
// host's set-AC-parameters request (93).
#include <cstring>

#include "hal_context.h"
#include "hal_core.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "pwrsave_arb.h"
#include "wlan_log.h"
#include "wlan_pal.h"

namespace {

// Builds a 23-byte request for one access category at a time and hands it to the HAL. Two paths
// meet in set_ac: wlanPower_BssConfig finds the BSS's own station and sends the whole default
// table through wlanPower_SetAllUapsdAcParams, while wlanPower_SetUapsdAcParams sends one row
// given by its caller. Both paths use the arbitration's AC numbers, and set_ac translates them.
constexpr uint16_t kSetUapsdAcParamsReq = 93;
constexpr uint32_t kSetUapsdAcParamsLen = 23;
constexpr uint32_t kStatusFailure = 5;
// Service interval, suspend interval, delay interval (ms), user priority.
constexpr uint32_t kAcDefaults[4][4] = {{300, 2000, 3000, 0}, {300, 2000, 3000, 2}, {300, 2000, 3000, 5},
                                        {20, 2000, 3000, 7}};
// The arbitration's AC order (best effort first) to the HAL's.
constexpr uint8_t kAcToHal[4] = {1, 0, 2, 3};

void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The caller must keep ac within 0..3, as it indexes kAcToHal unchecked, and params must hold four
// values in the order of the kAcDefaults columns.
uint32_t set_ac(tHalMacContext* pMac, uint8_t staIdx, uint32_t ac, const uint32_t* params) {
  halLog(pMac, 3, "Set uAPSD AC Params for sta %d AC %d up %d", staIdx, ac, params[3]);
  halLog(pMac, 3, "Service Int %d Delay Int %d Suspend Interval %d", params[0], params[2], params[1]);
  void* mem = nullptr;
  if (palAllocateCommandBuff(&mem, kSetUapsdAcParamsLen) != PAL_STATUS_SUCCESS || !mem) {
    halLog(pMac, 2, "Failed cmd buff alloc %d", 28);
    return 28;
  }
  auto* m = static_cast<uint8_t*>(mem);
  std::memset(m, 0, kSetUapsdAcParamsLen);
  std::memcpy(m, &kSetUapsdAcParamsReq, 2);
  st32(m + 4, kSetUapsdAcParamsLen);
  m[8] = staIdx;
  // AC 0 goes out as HAL AC 1 and AC 1 as 0; 2 and 3 keep their numbers.
  m[9] = kAcToHal[ac];
  m[10] = static_cast<uint8_t>(params[3]);
  // The single bytes before these words leave them unaligned, so st32 copies bytewise; the last
  // word ends at 19 + 4 = 23.
  st32(m + 11, params[0]);
  st32(m + 15, params[1]);
  st32(m + 19, params[2]);
  const uint32_t r = halPS_HandleSetUapsdAcParamsReq(pMac, m, kSetUapsdAcParamsLen);
  if (r != 0) halLog(pMac, 2, "Set UAPSD AC Params failed %d", r);
  return r;
}

}  // namespace

uint32_t wlanPower_SetAllUapsdAcParams(tHalMacContext* pMac, uint8_t staIdx) {
  halLog(pMac, 3, "Set uAPSD AC Params for sta %d", staIdx);
  uint32_t result = 0;
  // A failed AC does not stop the later ones; the last non-zero status is what the caller gets.
  for (uint32_t ac = 0; ac < 4; ++ac)
    if (const uint32_t r = set_ac(pMac, staIdx, ac, kAcDefaults[ac])) result = r;
  return result;
}

uint32_t wlanPower_BssConfig(tHalMacContext* pMac, uint8_t bssIdx, uint8_t isNew) {
  if (!gHalFwConfig.bmpsCtrl) return 0;
  halLog(pMac, 3, "Config for BSS %d %d", bssIdx, isNew);
  uint8_t sta = 0;
  if (halTable_GetBssSelfStaIdxForBss(pMac, bssIdx, &sta) != 0) {
    halLog(pMac, 2, "Get sta index failed for bss %d", bssIdx);
    return kStatusFailure;
  }
  // The defaults go out when isNew is 0; any other value leaves the station's parameters alone.
  return isNew == 0 ? wlanPower_SetAllUapsdAcParams(pMac, sta) : 0;
}

void wlanPower_SetUapsdAcParams(uint8_t staIdx, uint32_t ac, const uint32_t* params) {
  tHalMacContext* pMac = halGetMacContext();
  if (ac > 3 || !params) {
    halLog(pMac, 2, "Set uAPSD AC Params for sta %d: invalid AC %d", staIdx, ac);
    return;
  }
  set_ac(pMac, staIdx, ac, params);
}
