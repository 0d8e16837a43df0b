// Power save's arbitration entries that the HAL reaches (firmware/wlan/pwrsave/
// pwrsave_arb.h). Power save sits above the HAL, so the references are weak: every
// image links power save (firmware/image names them); a program without it has them
// null, and the HAL then decides as with the arbitration off.
#pragma once

#include <cstdint>

struct tHalMacContext;
struct tWlanPowerCtx;

__attribute__((weak)) uint32_t wlanPower_Init(tHalMacContext* pMac);
// The HAL's stop: every arbitration timer stopped until the next start.
__attribute__((weak)) void wlanPower_Stop(tHalMacContext* pMac);
__attribute__((weak)) void wlanPower_ImpsCtrlEnable(tHalMacContext* pMac, uint32_t enable);
__attribute__((weak)) uint32_t wlanPower_HandleEnterImpsReq(tHalMacContext* pMac, void* msg, uint32_t len);
__attribute__((weak)) uint32_t wlanPower_HandleExitImpsReq(tHalMacContext* pMac, void* msg, uint32_t len);
__attribute__((weak)) uint32_t wlanPower_ImpsMsgDecisionEnter(tHalMacContext* pMac, void* msg, uint8_t* decision);
__attribute__((weak)) void wlanPower_ImpsMsgDecisionExit(tHalMacContext* pMac, void* msg, uint32_t decision);
__attribute__((weak)) void wlanPower_BmpsEntered(tHalMacContext* pMac, uint8_t bssIdx, uint32_t status);
__attribute__((weak)) void wlanPower_BmpsExited(tHalMacContext* pMac, uint8_t bssIdx, uint32_t status);
__attribute__((weak)) void wlanPower_UapsdExited(tHalMacContext* pMac, uint8_t bssIdx, uint32_t status);
__attribute__((weak)) uint32_t wlanPower_BssConfig(tHalMacContext* pMac, uint8_t bssIdx, uint8_t isNew);
// Around a scan: the init scan's request and the finish scan's end (*pending 1: the
// callback follows with the firmware's answer).
__attribute__((weak)) uint32_t wlanPower_ScanRequest(tHalMacContext* pMac,
                                                     void (*cb)(tHalMacContext*, uint32_t, void*), void* arg,
                                                     uint32_t* pending);
__attribute__((weak)) uint32_t wlanPower_ScanDone(tHalMacContext* pMac, void (*cb)(tHalMacContext*, uint32_t, void*),
                                                  void* arg, uint32_t* pending);
// The encrypt-data transmission (firmware/wlan/pwrsave/pwrsave_txpath.h): the record
// from the request's byte 8 goes to the encryption unit; the transmit path answers.
__attribute__((weak)) uint32_t slmTransmitEncryptedMsg_disa(tHalMacContext* pMac, const uint8_t* record);
// The arbitration's record (null before its start).
extern tWlanPowerCtx* gWlanPowerCtx __attribute__((weak));
// The IP route offload (firmware/wlan/pwrsave/pwrsave_route.h): the host's forwarding
// table (message 232, header included) and whether the table holds no route (1).
__attribute__((weak)) void UpdateRouteTable(tHalMacContext* pMac, const void* msg, uint32_t length);
__attribute__((weak)) uint32_t slmRouteIsOffloadInactive(void);
// The periodic TX patterns (firmware/wlan/pwrsave/pwrsave_txptrn.h): the stored frames
// of the self station rebuilt after a key change, and the SLM messages the host's
// patterns travel in.
__attribute__((weak)) void PwrSave_UpdatePeriodicTxPtrn(uint32_t staIdx);
// The host-sleep offloads' state in the link manager's BSS record
// (firmware/wlan/pwrsave/pwrsave_offload.h): the wake-indication flag cleared at a
// wake-on-WLAN entry, the host-suspend offload flag (with the BSS's routing reason
// 0x10 recomputed), the software multicast (kind 1) or broadcast (2) filter, and
// whether the BSS runs a P2P absence schedule.
__attribute__((weak)) void PwrSave_ClearWakeFlag(uint8_t bssIdx);
__attribute__((weak)) void PwrSave_SetHostSuspendOffload(uint8_t bssIdx, uint32_t on);
__attribute__((weak)) void PwrSave_SetSwMcBcFilter(uint8_t bssIdx, uint32_t kind, uint8_t value);
__attribute__((weak)) uint32_t PwrSave_IsNoaScheduled(uint8_t bssIdx);
// The low-power image's WLAN log print (firmware/wlan/pwrsave/pwrsave_cmem_lpr.h).
__attribute__((weak)) void CmemLpr_PrintWlanLog(void);
