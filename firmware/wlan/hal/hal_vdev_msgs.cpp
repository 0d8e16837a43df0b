// The HAL entries of the WMI vdev layer (see hal_vdev_msgs.h).
#include "hal_vdev_msgs.h"

#include <cstring>

#include "hal_internal.h"
#include "hal_life.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_tpe.h"
#include "wlan_log.h"
#include "wlan_pal.h"

uint32_t halMsg_SetRtsThreshold(tHalMacContext* pMac, uint32_t threshold) {
  return halTpe_SetCtrlUpperField(pMac, threshold) == 0 ? 0 : 5;
}

uint32_t halMsg_OverrideBcnPrbRspRates(tHalMacContext* pMac, uint8_t selfStaIdx, const tHalStaParams*, uint16_t rateIdx) {
  uint8_t bss = HAL_NUM_BSSID;
  if (halTable_GetBssIndexForSta(pMac, &bss, selfStaIdx) == 0 && bss < HAL_NUM_BSSID)
    hal_table::g_bss[bss].bcnPrbRspRateIdx = rateIdx;
  return halMsg_OverrideRates(pMac, selfStaIdx, rateIdx);
}

uint32_t halMsg_ConfigExcludeUnencrypt(tHalMacContext* pMac, void* msg, uint32_t len) {
  const auto* m = static_cast<const uint8_t*>(msg);
  uint32_t status = 5;
  if (len >= 15) {
    uint8_t bss = HAL_NUM_BSSID;
    if (halTable_FindBssidByAddr(pMac, m + 9, &bss) != 0 || bss >= HAL_NUM_BSSID) {
      halLog(pMac, 2, "Exclude unencrypted: unknown BSSID %x:%x:%x:%x:%x:%x", m[9], m[10], m[11], m[12], m[13], m[14]);
      status = 7;
    } else {
      hal_table::g_bss[bss].excludeUnencrypted = m[8] ? 1 : 0;
      status = 0;
    }
  }
  palFreeCommandBuff(msg);
  return status;
}

uint32_t halTable_GetBssProtWord(tHalMacContext*, uint8_t bssIdx, uint8_t* out) {
  if (bssIdx >= HAL_NUM_BSSID || !(hal_table::g_bss[bssIdx].flags & 1)) return 16;
  const uint32_t w = hal_table::g_bss[bssIdx].operFlags & 0x7f;
  std::memcpy(out, &w, 4);
  return 0;
}

uint32_t halTable_SetBssChannelInfo(tHalMacContext*, uint8_t bssIdx, uint8_t channel, uint8_t cbState) {
  if (bssIdx >= HAL_NUM_BSSID || !(hal_table::g_bss[bssIdx].flags & 1)) return 7;
  hal_table::g_bss[bssIdx].channel = channel;
  hal_table::g_bss[bssIdx].cbState = cbState;
  return 0;
}
