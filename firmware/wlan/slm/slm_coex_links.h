// The coexistence manager's entries that the link manager's coexistence calls. The
// manager (firmware/coex) sits above the link manager, so the references are weak:
// every image links the manager (firmware/image names them); a program without it
// would have them null, and the link manager then runs without a manager.
#pragma once

#include <cstdint>

#include "../../coex/cxm.h"

__attribute__((weak)) int CxM_CP_wlanRegister(const CxM_WlanCallbacks* record);
__attribute__((weak)) int CxM_CP_wlanDeregister(void);
__attribute__((weak)) int CxM_MSG_WLAN2CP_Event(uint32_t event, uint32_t value);
__attribute__((weak)) int CxM_MSG_WLAN2CP_ExEvent(uint32_t event, uint32_t value1, uint32_t value2);
__attribute__((weak)) int CxM_MSG_WLAN2CP_WlanChannel(uint32_t channel);
__attribute__((weak)) int CxM_MSG_WLAN2CP_ModeAck(uint32_t status, uint32_t setting);
__attribute__((weak)) int CxM_MSG_WLAN2CP_RxMonitor(uint32_t rssi, uint32_t state, uint32_t a, uint32_t b,
                                                    uint32_t extra);
__attribute__((weak)) int CxM_MSG_WLAN2CP_SetNoaStatus(uint32_t status);
__attribute__((weak)) int CxM_MSG_WLAN2CP_WlanActivityState(uint32_t state, uint32_t handle);
__attribute__((weak)) int CxM_MSG_WLAN2CP_SetHostReady(uint32_t status);
__attribute__((weak)) int CxM_MSG_WLAN2CP_ShortPreferPspoll(uint32_t usage, uint32_t bss_index);
__attribute__((weak)) void CxM_DP_wlanEarlyGrantRelease(void);
__attribute__((weak)) int CxM_DP_wlanClientStatus(uint32_t value, uint32_t session);
__attribute__((weak)) void CxM_DP_wlanMccInd(uint32_t type, uint32_t value, uint32_t time);
__attribute__((weak)) void CxM_DP_wlanScanState(uint32_t on);
__attribute__((weak)) void CxM_DP_wlanPowerEvent(uint32_t event);
__attribute__((weak)) int CxM_DP_wlanIbssBeacon(uint32_t value, uint32_t session);
__attribute__((weak)) int CxM_DP_wlanBeaconNotice(uint32_t beacon_tsf, uint32_t period, uint32_t dtim_tsf,
                                                  uint32_t dtim_count, uint32_t session, uint32_t dhcp_flag);
__attribute__((weak)) void CxM_TIMER_ArmWlanGrant(uint32_t time_us);
__attribute__((weak)) void CxM_TIMER_StopWlanGrant(void);

// Power save's entries (firmware/wlan/pwrsave, above the link manager) and the
// extended scan's pause (firmware/wlan/scan_wmi; not built yet: null).
struct tHalBssEntry;
__attribute__((weak)) uint32_t PwrSave_GetScanPmState(const tHalBssEntry* bss);
__attribute__((weak)) void PwrSaveUtility_SendFwStatusMsg(uint32_t event, const uint32_t* payload, uint8_t bssIdx);
__attribute__((weak)) void WLANSRM_ExtScanCoexPause(uint32_t on);
// 1 when the BSS's beacons are overdue by its allowed miss count (power save's).
__attribute__((weak)) uint32_t PwrSave_IsBeaconMissed(uint8_t bssIdx);
