// The power request arbitration: under the HAL's `impsCtrl` the firmware decides on
// IMPS itself from the host's requests, the commands it processes and the events that
// need the chip awake, and sends the HAL's IMPS requests in the host format. The HAL
// reaches the entries through weak references (firmware/wlan/hal/hal_pwrsave_links.h).
#pragma once

#include <cstdint>

struct tHalMacContext;
struct palTimer;

// IMPS requestors: bit n of `impsReqMap` is held while requestor n needs the chip up.
constexpr uint32_t WLAN_POWER_REQ_SCAN = 0, WLAN_POWER_REQ_HOST_CMD = 1, WLAN_POWER_REQ_EXT_EVENT = 2,
                   WLAN_POWER_REQ_HOST_EXIT = 3;
constexpr uint32_t WLAN_POWER_IMPS_DELAY_MS = 3, WLAN_POWER_BMPS_RETRY_MS = 1500;

struct tWlanPowerBss {
  uint8_t flags;
  uint32_t uapsdAcConfig;
  palTimer* bmpsTimer;
};
struct tWlanPowerCtx {
  tHalMacContext* pMac;
  uint8_t impsExited;   // 1 when the arbitration took the chip out of IMPS (1 at start)
  uint32_t impsReqMap;  // bit n: requestor n holds the chip out of IMPS
  palTimer* impsTimer;  // re-entry, wlanPower_ImpsTimeout
  uint32_t impsDelay;
  uint8_t extIds[2];
  uint8_t extIdCount;
  tWlanPowerBss bss[2];
  uint32_t bmpsRetryMs;
  uint8_t psReqPending, bmpsForceDisable, pendingOp;
  void (*pendingCb)(tHalMacContext* pMac, uint32_t status, void* arg);
  void* pendingArg;
  // The scan's continuation while its BMPS suspension is with the firmware.
  void (*scanCb)(tHalMacContext* pMac, uint32_t status, void* arg);
  void* scanArg;
  // 1 from the HAL's stop to the next start: no timer is armed, none acts.
  uint8_t stopped;
};
// What waits in `pendingOp` for the BMPS request in progress.
constexpr uint8_t WLAN_POWER_OP_NONE = 0, WLAN_POWER_OP_EVENT = 1, WLAN_POWER_OP_SCAN = 2;
extern tWlanPowerCtx* gWlanPowerCtx;

// From halPS_Init: the record and its timers; 0, or 28.
uint32_t wlanPower_Init(tHalMacContext* pMac);
void wlanPower_FreeTimers(tHalMacContext* pMac);
// From halPS_Stop: the IMPS re-entry and BMPS retry timers stopped; until the next
// start none is armed again.
void wlanPower_Stop(tHalMacContext* pMac);
void wlanPower_ImpsCtrlEnable(tHalMacContext* pMac, uint32_t enable);
void wlanPower_BmpsCtrlEnable(tHalMacContext* pMac, uint32_t enable);
void wlanPower_ImpsEnable(tHalMacContext* pMac, uint32_t enable);
// The host's 76 and 77 (HAL message table handlers).
uint32_t wlanPower_HandleEnterImpsReq(tHalMacContext* pMac, void* msg, uint32_t len);
uint32_t wlanPower_HandleExitImpsReq(tHalMacContext* pMac, void* msg, uint32_t len);
// The HAL's message decision around every host command: decision 2 (IMPS) or 0.
uint32_t wlanPower_ImpsMsgDecisionEnter(tHalMacContext* pMac, void* msg, uint8_t* decision);
void wlanPower_ImpsMsgDecisionExit(tHalMacContext* pMac, void* msg, uint32_t decision);
// The IMPS holds: 0, or the failed exit's status.
uint32_t wlanPower_ImpsReqStart(tHalMacContext* pMac, uint32_t req);
uint32_t wlanPower_ImpsReqEnd(tHalMacContext* pMac, uint32_t req);
void wlanPower_ImpsTimeout(void* context, palTimer* timer);

// --- The station side (pwrsave_arb_sta.cpp) ---
// Per-BSS flags.
constexpr uint8_t WLAN_POWER_BMPS_ALLOWED = 0x01, WLAN_POWER_LINK_UP = 0x02, WLAN_POWER_BCN_SEEN = 0x04,
                  WLAN_POWER_IN_BMPS = 0x08, WLAN_POWER_IN_UAPSD = 0x10, WLAN_POWER_ENTER_BUSY = 0x20,
                  WLAN_POWER_EXIT_BUSY = 0x40;
typedef void (*tWlanPowerCallback)(tHalMacContext* pMac, uint32_t status, void* arg);
void wlanPower_BmpsTimeout(void* context, palTimer* timer);
void wlanPower_ConfigBmps(tHalMacContext* pMac, uint8_t bssIdx, uint32_t enable);
void wlanPower_ConfigUapsd(tHalMacContext* pMac, uint8_t bssIdx, uint32_t acConfig);
void wlanPower_SetModulatedDtim(tHalMacContext* pMac, uint8_t bssIdx, uint32_t numDtim);
void wlanPower_SetStaLinkState(tHalMacContext* pMac, uint8_t bssIdx, uint32_t linkState);
void wlanPower_BeaconReceived(tHalMacContext* pMac, uint8_t bssIdx);
// The HAL's BMPS and U-APSD outcomes under `bmpsCtrl`.
void wlanPower_BmpsEntered(tHalMacContext* pMac, uint8_t bssIdx, uint32_t status);
void wlanPower_BmpsExited(tHalMacContext* pMac, uint8_t bssIdx, uint32_t status);
void wlanPower_UapsdExited(tHalMacContext* pMac, uint8_t bssIdx, uint32_t status);
// BMPS forced off (1) or allowed again (0): whether a BMPS request is still in progress.
uint32_t wlanPower_BmpsForceDisable(tHalMacContext* pMac, uint32_t disable);
uint32_t wlanPower_IsBmpsReqPending(void);
// An event that needs the chip awake: 0 start, 1 end; *pending 1 when the caller waits
// for `cb`.
uint32_t wlanPower_ExtEvent(tHalMacContext* pMac, uint32_t event, uint32_t id, tWlanPowerCallback cb, void* arg,
                            uint32_t* pending);
// Around a HAL scan (the init-scan and finish-scan handlers). The request suspends BMPS
// (*pending 1: `cb` follows with the firmware's answer) or holds IMPS off, or, while a
// BMPS request is in progress, waits for it (*pending 1; a second waiting request gets
// 5). The end resumes a suspended BMPS (*pending 1: `cb` follows) or releases the hold.
uint32_t wlanPower_ScanRequest(tHalMacContext* pMac, tWlanPowerCallback cb, void* arg, uint32_t* pending);
uint32_t wlanPower_ScanDone(tHalMacContext* pMac, tWlanPowerCallback cb, void* arg, uint32_t* pending);
// U-APSD AC parameters (pwrsave_arb_ac.cpp): the four defaults for a new BSS's own
// station under `bmpsCtrl` (from halPS_InitBssPsParams; 5 when the BSS has no station),
// and one AC's {service, suspend, delay interval, user priority} from the WMI layer, in
// its AC order (0 best effort, 1 background, 2 video, 3 voice).
uint32_t wlanPower_BssConfig(tHalMacContext* pMac, uint8_t bssIdx, uint8_t isNew);
uint32_t wlanPower_SetAllUapsdAcParams(tHalMacContext* pMac, uint8_t staIdx);
void wlanPower_SetUapsdAcParams(uint8_t staIdx, uint32_t ac, const uint32_t* params);
// Job 44's HAL side: the DTIM period stored, then the arbitration told.
uint32_t halPS_IndicateBcnRcvd(tHalMacContext* pMac, void* job);
uint32_t slmHandle_BcnRcvdJob(void* job);
