// The scan engine's entries that the WMI layer reaches. The scan engine
// (firmware/wlan/scan_wmi) sits above it, so the references are weak: every image links
// it (firmware/image names them); a program without it would have them null.
#pragma once

#include <cstdint>

struct tHalMacContext;

// Suspends the scan scheduler of the firmware's scan module (for `ms`, 0 = until
// enabled) and ends the suspension; 1 without a scan module.
__attribute__((weak)) uint32_t WLANSCANSCHED_DisableScanScheduler(tHalMacContext* pMac, uint32_t requestor,
                                                                  uint32_t ms);
__attribute__((weak)) uint32_t WLANSCANSCHED_EnableScanScheduler(tHalMacContext* pMac, uint32_t requestor);
// The host-scan front: the dispatcher's scan group (0x3001-0x3005 and the echo
// 0x1d001) and its registrations at the WMI layer's start and stop.
struct WmiTlvParamInfo;
__attribute__((weak)) uint32_t WLANWMI_ScanCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs,
                                                          uint32_t tlv_len, uint8_t* free_flag);
__attribute__((weak)) uint32_t WLANWMI_ScanHostInit(tHalMacContext* pMac);
__attribute__((weak)) void WLANWMI_ScanHostDeInit(tHalMacContext* pMac);
// Network-list offload: the configuration command 0x18001, and its context (kept in
// the HAL context) created at the start and destroyed at the stop.
__attribute__((weak)) uint32_t WLANWMI_NloCommandHandler(tHalMacContext* pMac, uint32_t id, WmiTlvParamInfo* tlvs,
                                                         uint32_t tlv_len, uint8_t* free_flag);
__attribute__((weak)) uint32_t WLANSCAN_NLO_Init(void** slot, tHalMacContext* pMac);
__attribute__((weak)) uint32_t WLANSCAN_NLO_DeInit(void** slot);
// The scan module's probe-request element store (HT 45, VHT 191), and the scan
// module itself (null while the firmware is stopped).
struct ScanModule;
__attribute__((weak)) ScanModule* WLANSCAN_GetScanHandle(tHalMacContext* pMac);
__attribute__((weak)) uint32_t WLANSCAN_SetHtProbeIe(ScanModule* scan, const uint8_t* ie, uint32_t length);
__attribute__((weak)) uint32_t WLANSCAN_SetVhtProbeIe(ScanModule* scan, const uint8_t* ie, uint32_t length);
// Network-list offload follows the host's suspend and resume.
struct NloContext;
__attribute__((weak)) void WLANSCAN_NLO_HostSuspend(NloContext* ctx);
__attribute__((weak)) void WLANSCAN_NLO_HostResume(NloContext* ctx);
// The OBSS scan client: the 567-byte start and 9-byte stop requests; it clears
// `*freeMsg` when it keeps the request.
__attribute__((weak)) void WLANSRM_OBSS_SCAN_WmiStartScan(void* msg, uint32_t length, uint8_t* freeMsg);
__attribute__((weak)) void WLANSRM_OBSS_SCAN_WmiStopScan(void* msg, uint32_t length, uint8_t* freeMsg);
// Roam-scan RSSI thresholds: the monitor armed at a vdev's start, and the roam-scan
// commands 0xB001-0xB004.
__attribute__((weak)) void WLANWRS_InitializeRssiThresholds(tHalMacContext* pMac, uint32_t vdev_id);
__attribute__((weak)) uint32_t WLANWRS_SetMonitoringMode(tHalMacContext* pMac, WmiTlvParamInfo* tlvs);
__attribute__((weak)) uint32_t WLANWRS_SetRssiThreshold(tHalMacContext* pMac, WmiTlvParamInfo* tlvs);
__attribute__((weak)) uint32_t WLANWRS_SetMonitoringPeriod(tHalMacContext* pMac, WmiTlvParamInfo* tlvs);
__attribute__((weak)) uint32_t WLANWRS_RssiChangeThreshold(tHalMacContext* pMac, WmiTlvParamInfo* tlvs);
