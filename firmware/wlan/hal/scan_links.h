// The scan engine's entries that the HAL and the link manager reach. The scan engine
// (firmware/wlan/scan_wmi) sits above them, so the references are weak: every image
// links it (firmware/image names them); a program without it would have them null.
#pragma once

#include <cstdint>

struct tHalMacContext;
struct ScanModule;
struct ScanChannelInfo;

// The scan and roam manager's resource and message manager: registered with the bus
// abstraction layer at the MTP start-up, its scan events registered at the firmware
// start; every host message and every HAL message to the host passes its callback.
__attribute__((weak)) int WLANSRM_Init(void);
__attribute__((weak)) int WLANSRM_Deinit(void);
__attribute__((weak)) int WLANSRM_RM_RegisterScanEvents(void);
__attribute__((weak)) int WLANSRM_RM_RxMsgCback(void* userData, uint32_t direction, void* msg, uint32_t length);
// Preferred-network offload: started and stopped with the firmware; the start-scan
// continuation asks it (event 0) whether the receive filter runs in proximity mode.
__attribute__((weak)) void WLANSRM_PnoScan_Init(tHalMacContext* pMac);
__attribute__((weak)) void WLANSRM_PnoScan_Stop(tHalMacContext* pMac);
__attribute__((weak)) uint32_t WLANSRM_PNO_ScanEventHandler(uint32_t event);
// The resource manager's callback after a single NoA of the group owner ended.
__attribute__((weak)) void WLAN_MRM_SingleNoaExpiredCB(void);
// The frame router's indication that the scan-result queue has frames (from its
// interrupt handler).
__attribute__((weak)) void WLANRxMgmtFrRt_Rx_Mgmt_Fr_Ind(void);
// The scan and roam manager's scan clients, started at the firmware start after the
// manager's own scan registration and stopped at the firmware stop.
__attribute__((weak)) void WLANSRM_BatchScan_Init(void);
__attribute__((weak)) void WLANSRM_BatchScan_Deinit(void);
__attribute__((weak)) void WLANSRM_ExtScan_Init(void);
__attribute__((weak)) void WLANSRM_ExtScan_Deinit(void);
__attribute__((weak)) void WLANSRM_OBSS_SCAN_Init(void);
__attribute__((weak)) void WLANSRM_OBSS_SCAN_Deinit(void);
// The roam-scan offload and the scan-offload client (with the others above).
__attribute__((weak)) void WLANSRM_ROAM_Init(tHalMacContext* pMac);
__attribute__((weak)) void WLANSRM_ROAM_DeInit(tHalMacContext* pMac);
__attribute__((weak)) void WLANSRM_SO_Init(tHalMacContext* pMac);
__attribute__((weak)) void WLANSRM_SO_DeInit(tHalMacContext* pMac);
// The firmware start creates the scan module, the stop destroys it.
__attribute__((weak)) uint32_t WLANSCAN_Init(tHalMacContext* pMac);
__attribute__((weak)) void WLANSCAN_DeInit(tHalMacContext* pMac);
// The coexistence manager's Bluetooth traffic start (1) and stop (0), told to the
// WMI scan code while WMI runs.
__attribute__((weak)) void WLANWMI_Scan_BtCoexIndication(tHalMacContext* pMac, uint32_t on);
// The answers to the scan engine's init-scan and finish-scan requests (source 3).
__attribute__((weak)) void WLANWMI_InitScanRspHandler(tHalMacContext* pMac, uint32_t status);
__attribute__((weak)) void WLANWMI_FinishScanRspHandler(tHalMacContext* pMac, uint32_t status);
// The handler of link-manager job 52 (the scan scheduler's deferred work), given the
// job's parameter area.
__attribute__((weak)) void WLANSCANSCHED_ProcessJob(void* params);
// The running scan module (null while the firmware is stopped) and its channel list,
// which takes 40-byte channel records (`tHalChanListRecord` has their layout).
__attribute__((weak)) ScanModule* WLANSCAN_GetScanHandle(tHalMacContext* pMac);
__attribute__((weak)) uint32_t WLANSCAN_SetChanList(ScanModule* scan, const ScanChannelInfo* records, uint32_t count);
// The regulatory domain's 11d channel power list rebuilt from the scan module's
// channels (0, or 1 without a scan module or a regulatory-domain record).
__attribute__((weak)) uint32_t WLANWMI_ScanUpdate11dChanListPower(tHalMacContext* pMac);
