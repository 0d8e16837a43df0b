// The link manager's entries that the HAL and the hardware units reach. The link
// manager (firmware/wlan/slm) sits above the HAL, so the references are weak:
// every image links it (firmware/image names them); a program without it would
// have them null.
#pragma once

#include <cstdint>

__attribute__((weak)) void slmInit(void* context);
__attribute__((weak)) void slmJobDispatcher(void* job, uint32_t length);
__attribute__((weak)) void slmMsgDispatcher(void* msg, uint32_t len);
__attribute__((weak)) uint32_t slmJobPost(const void* job, uint32_t copy);
__attribute__((weak)) void slmCommonIntrLock(void);
__attribute__((weak)) void slmCommonIntrUnlock(void);
// The BSS and station records: the HAL hands a BSS's record (SLM_BSS_REC_* of
// hal_slm_if.h) before the add, and tells the link manager of each add and delete.
__attribute__((weak)) uint32_t slmCommonAddBssReq(const uint8_t* record, uint32_t length);
__attribute__((weak)) void CommonAddBss(uint8_t bssIdx, uint8_t updateBss);
__attribute__((weak)) void Common_DelBss(uint8_t bssIdx);
__attribute__((weak)) void Common_AddSta(uint8_t staIdx, uint8_t reserved);
__attribute__((weak)) void Common_DelSta(uint8_t staIdx);
// The SLM event history (256 entries of {ticks, event, two words}, written with
// interrupts masked).
__attribute__((weak)) void slmCommonLogEventHistory(uint8_t event, uint32_t arg1, uint32_t arg2);
// The BTQM station command and the control-2 vote (source, enable) -> 1 when the
// register was switched.
__attribute__((weak)) void Common_BtqmStaCmd(uint8_t staIdx, uint8_t command);
__attribute__((weak)) uint32_t Common_UpdateBtqmCtrl2Reg(uint32_t source, uint32_t enable);
// The AP beacon scheduler: the start (0) and end (1) of a beacon-template change, and
// the pre-beacon timer of a BSS.
__attribute__((weak)) uint32_t ApBeacon_SetProtectionMask(uint32_t value, uint32_t end);
__attribute__((weak)) uint32_t ApBeacon_StopPreBeaconTmr(uint8_t bssIdx);
// The firmware receive work queue: the receive path switched to it (queue 16) or
// back to the host (queue 3) for a reason (11: reliable multicast).
__attribute__((weak)) void slmRxWqPlaceFwInDataPath(uint32_t reason);
__attribute__((weak)) void slmRxWqRemoveFwFromDataPath(uint32_t reason);
// The statistics, filter, suspend and P2P neighbours: the station's average SNR, the
// BSS's receive-routing reasons (2 packet filter, 0x20 host suspend).
__attribute__((weak)) uint8_t CommonUtility_getSNR(uint8_t staIdx);
// Rate adaptation's link capacity of a station (it runs in the link manager's library).
__attribute__((weak)) uint32_t ra_GetStaStats(uint8_t staIdx, uint32_t print);
__attribute__((weak)) void Common_UpdateDpuRxRoutingBitmap(uint8_t bssIdx, uint32_t mask, uint32_t set);
// MCC: the RXP mode word kept for a BSS's slot, and a changed own beacon interval (us).
__attribute__((weak)) void mcc_StoreBssRxpMode(uint8_t bssIdx);
__attribute__((weak)) void mcc_ChangeSelfBeaconInterval(uint32_t bcnIntervalUs);
// The chip address of a BSS's PS-Poll (kind 0) or CTS (kind 1) software template, 0 when
// it has none (the TX power constraint manager reads their rate and power).
__attribute__((weak)) uint32_t slmPsPollCtsTemplates(uint8_t bssIdx, uint32_t kind);
// The host's P2P message (0x11E body, 48 bytes), called at once by the HAL's P2P path.
__attribute__((weak)) uint32_t slmP2pMsgHandler(const uint8_t* msg, uint32_t length, uint8_t* freeFlag);
// The peer link monitor's adjustment to a new maximum of missed beacons (CFG 49).
__attribute__((weak)) void PeerLinkMonAdjust(uint8_t maxMissedBeacons);
