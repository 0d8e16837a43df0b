#include "wlan_roam_scan.h"

#include <cstring>

#include "hal_context.h"
#include "hal_ps.h"
#include "wlan_log.h"
#include "wmi_groups.h"
#include "wmi_vdev.h"

#define WRS_LOG(level, ...) WLAN_LOG(WLAN_MODULE_SRM, (level), __VA_ARGS__)

namespace {

constexpr char kLogSource[] = "wlan_roam_scan";
constexpr uint32_t kErr = 2;
constexpr uint32_t kTrace = 4;
constexpr uint8_t kT1Falling = 0x02;
constexpr int8_t kUnusedThreshold = -110;
constexpr uint32_t kRoamReasonRssi = 3;

uint32_t word_at(const uint8_t* p, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

// The fixed record's words at offsets 4 and 8 (the command table guarantees at
// least 12 bytes of a record that is there).
bool command_words(WmiTlvParamInfo* tlvs, uint32_t* first, uint32_t* second) {
  const uint8_t* f = wmi_groups::fixed(tlvs);
  if (f == nullptr) return false;
  *first = word_at(f, 4);
  *second = word_at(f, 8);
  return true;
}

}  // namespace

void WLANWRS_InitializeRssiThresholds(tHalMacContext* pMac, uint32_t vdev_id) {
  uint8_t record[12] = {};
  record[8] = static_cast<uint8_t>(WLANWMI_Vdev_GetRssiThreshold(vdev_id));
  record[9] = static_cast<uint8_t>(kUnusedThreshold);
  record[10] = static_cast<uint8_t>(kUnusedThreshold);
  record[11] = kT1Falling;
  const uint8_t f = record[11];
  WRS_LOG(kTrace, "%s: ROAM_SCAN T1=%d,%d,%d T2=%d,%d,%d T3=%d,%d,%d", "WLANWRS_InitializeRssiThresholds",
          static_cast<int8_t>(record[8]), (f >> 1) & 1, f & 1, static_cast<int8_t>(record[9]), (f >> 3) & 1,
          (f >> 2) & 1, static_cast<int8_t>(record[10]), (f >> 5) & 1, (f >> 4) & 1);
  halPS_SetRssiThresholds(pMac, record);
}

void WLANWRS_SendRssiIndication(tHalMacContext* pMac, const uint8_t* indication) {
  const uint32_t bssIdx = indication[8];
  const int32_t avgRssi = -static_cast<int32_t>(indication[9]);
  const uint8_t c = indication[15];
  WRS_LOG(kTrace, "%s: uBssIdx=%d avgRssi=%d Cross=%d,%d,%d,%d,%d,%d", "WLANWRS_SendRssiIndication", bssIdx, avgRssi,
          c & 1, (c >> 1) & 1, (c >> 2) & 1, (c >> 3) & 1, (c >> 4) & 1, (c >> 5) & 1);
  WLANWMI_SendRoamEvent(pMac, bssIdx, kRoamReasonRssi, indication[9]);
  uint32_t vdev_id = 0;
  if (WLANWMI_FindVdevId_FromBssIdx(bssIdx, &vdev_id) != 0) {
    WRS_LOG(kErr, "%s: Cannot find VdevID for BssIdx=%d", "WLANWRS_SendRssiIndication", bssIdx);
    return;
  }
  // The monitor cleared the bit it reported: arm it again so that the next drop
  // below T1 is reported too.
  WLANWRS_InitializeRssiThresholds(pMac, vdev_id);
}

uint32_t WLANWRS_SetMonitoringMode(tHalMacContext*, WmiTlvParamInfo* tlvs) {
  uint32_t mode = 0, unused = 0;
  if (!command_words(tlvs, &mode, &unused)) return 1;
  WRS_LOG(kTrace, "%s: mode=%d", "WLANWRS_SetMonitoringMode", mode);
  WLANWMI_SetRssiMonitoringMode(mode);
  return 0;
}

uint32_t WLANWRS_SetRssiThreshold(tHalMacContext* pMac, WmiTlvParamInfo* tlvs) {
  uint32_t vdev_id = 0, rssi_thresh = 0;
  if (!command_words(tlvs, &vdev_id, &rssi_thresh)) return 1;
  WRS_LOG(kTrace, "%s: vdev_id=%d rssi_thresh=%d", "WLANWRS_SetRssiThreshold", vdev_id, rssi_thresh);
  // The host counts from -92 dBm; the store keeps a signed byte.
  WLANWMI_Vdev_SetRssiThreshold(vdev_id, static_cast<int8_t>(static_cast<uint8_t>(rssi_thresh - 92)));
  WLANWRS_InitializeRssiThresholds(pMac, vdev_id);
  return 0;
}

uint32_t WLANWRS_SetMonitoringPeriod(tHalMacContext*, WmiTlvParamInfo* tlvs) {
  uint32_t vdev_id = 0, scan_period = 0;
  if (!command_words(tlvs, &vdev_id, &scan_period)) return 1;
  WRS_LOG(kTrace, "%s: vdev_id=%d scan_period=%d", "WLANWRS_SetMonitoringPeriod", vdev_id, scan_period);
  WLANWMI_Vdev_SetMonitoringPeriod(vdev_id, scan_period);
  return 0;
}

uint32_t WLANWRS_RssiChangeThreshold(tHalMacContext*, WmiTlvParamInfo* tlvs) {
  uint32_t vdev_id = 0, change = 0;
  if (!command_words(tlvs, &vdev_id, &change)) return 1;
  WRS_LOG(kTrace, "%s: ROAM_SCAN WMI_ROAM_SCAN_RSSI_CHANGE_THRESHOLD vdev_id=%d rssi_change_thresh=%d",
          "WLANWRS_RssiChangeThreshold", vdev_id, change);
  WLANWMI_Vdev_SetRssiChangeThreshold(vdev_id, change);
  return 0;
}
