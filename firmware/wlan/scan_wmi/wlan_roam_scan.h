// Roam-scan RSSI thresholds: the host's roam-scan settings of a station vdev arm the
// power-save engine's RSSI monitor with the vdev's roam threshold as T1 (falling
// only), and every crossing the monitor reports becomes a WMI roam event after which
// the monitor is armed again.
#pragma once

#include <cstdint>

struct tHalMacContext;
struct WmiTlvParamInfo;

// Arms the RSSI monitor for vdev `vdev_id` (T1 -100 for a vdev the WMI layer does
// not know).
void WLANWRS_InitializeRssiThresholds(tHalMacContext* pMac, uint32_t vdev_id);
// The power-save engine's 16-byte RSSI indication: byte 8 BSS index, byte 9 the
// average RSSI negated, byte 15 the crossings found.
void WLANWRS_SendRssiIndication(tHalMacContext* pMac, const uint8_t* indication);
// WMI roam-scan commands 0xB001-0xB004; the fixed record holds u32 fields at 4 and 8.
uint32_t WLANWRS_SetMonitoringMode(tHalMacContext* pMac, WmiTlvParamInfo* tlvs);
uint32_t WLANWRS_SetRssiThreshold(tHalMacContext* pMac, WmiTlvParamInfo* tlvs);
uint32_t WLANWRS_SetMonitoringPeriod(tHalMacContext* pMac, WmiTlvParamInfo* tlvs);
uint32_t WLANWRS_RssiChangeThreshold(tHalMacContext* pMac, WmiTlvParamInfo* tlvs);
