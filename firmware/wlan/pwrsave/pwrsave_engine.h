// The BMPS power-save engine's entries beside its state (pwrsave_ctx.h,
// pwrsave_bss.h): chip power-down requests, the deferred BMPS completions and the
// FW status message, the power-down permission, the scan PM state and the
// power-down retry timer.
#pragma once

#include <cstdint>

#include "pwrsave_bss.h"
#include "pwrsave_ctx.h"

struct tHalBssEntry;

// Jobs the engine posts.
constexpr uint8_t PWRSAVE_JOB_FORWARD = 12;        // a message to the HAL
constexpr uint8_t PWRSAVE_JOB_BMPS_PWRDOWN = 15;   // BMPS power-down
constexpr uint8_t PWRSAVE_JOB_NTBTT_PWRDOWN = 23;  // nTBTT chip power-down, BSS in byte 4
constexpr uint8_t PWRSAVE_JOB_IMPS_PWRDOWN = 64;
constexpr uint32_t PWRSAVE_PWRDOWN_REQUESTED = 3;    // uPwrDownStep after job 15 was posted
constexpr uint32_t PWRSAVE_REFUSALS_PER_REPORT = 50;  // refusals between two debug-info jobs
constexpr uint32_t PWRSAVE_DEBUG_INFO_REFUSALS = 2;   // the debug-info job's reason
// The FW status message (525).
constexpr uint16_t PWRSAVE_FW_STATUS_MSG = 525;
constexpr uint32_t PWRSAVE_FW_STATUS_LEN = 16, PWRSAVE_FW_STATUS_PAYLOAD_LEN = 52;
constexpr uint32_t PWRSAVE_FW_STATUS_LINK_LOST = 10;
// The status word of a deferred 16-byte response inside its job record.
constexpr uint32_t PWRSAVE_JOB_STATUS_OFFSET = 16;
// The deferred suspend response (523) carries its status at byte 8 of the message.
constexpr uint32_t PWRSAVE_SUSPEND_JOB_STATUS_OFFSET = 12;

// Power-save statistics (pPsStats of the context).
struct PwrSaveStats {
  uint32_t retryExpiries;
  uint32_t invalidTxCompl;
  uint32_t txCompl[2];  // completions of the engine's NULL frames: failed, acknowledged
  uint32_t rxTsfLo, rxTsfLoPrev, rxTsfDelta;  // TSF slot 1's low word at the received frames
};
extern PwrSaveStats gPwrSaveStats;

// The engine's per-BSS fields of BSS 0 or 1, else null.
PwrSaveBssPsInfo* PwrSave_GetBssPsInfo(uint32_t bssIdx);
// Station roles (3, 6) and the roles that never sleep (1, 7).
inline bool PwrSave_IsStaRole(uint8_t role) { return role == 3 || role == 6; }
inline bool PwrSave_IsNoSleepRole(uint8_t role) { return role == 1 || role == 7; }

void PwrSaveUtility_RequestPwrDown(void);
void PwrSaveUtility_RequestNtbttPwrDown(uint8_t bssIdx);
void PwrSaveUtility_BmpsEnterDeferredPost(uint32_t txOk, const tHalBssEntry* bss);
void PwrSaveUtility_BmpsExitDeferredPost(uint32_t txOk, const tHalBssEntry* bss);
void PwrSaveUtility_BmpsSuspendDeferredPost(uint32_t txOk);
void PwrSaveUtility_SendFwStatusMsg(uint32_t event, const uint32_t* payload, uint8_t bssIdx);
// The job 12 record of a FW status message with sequence number `seq`; its length.
uint32_t PwrSaveUtility_BuildFwStatusJob(uint8_t* job, uint32_t event, const uint32_t* payload, uint8_t bssIdx,
                                         uint16_t seq);

// Completion of a NULL frame of PM-frame source BMPS: 1 acknowledged, 0 failed.
void PwrSave_TxCompletionHandler(uint32_t txOk, tHalBssEntry* bss);
uint32_t PwrSave_IsPwrDownAllowed(void);
uint32_t PwrSave_GetScanPmState(const tHalBssEntry* bss);
void PwrSave_RetryTimerHandler(void* arg);
// The first valid infrastructure station BSS; 2 when none.
uint32_t PwrSave_GetStaBssIdx(void);
// Takes the BSS's frames off the firmware receive path unless an offload needs them
// or, outside a scan, a station BSS is still in BMPS.
void PwrSave_UpdateDpuRouting(const tHalBssEntry* bss);
// Writes back the RXP TIM registers saved at BMPS entry.
void PwrSaveUtility_RestoreRxpTimRegs(void);
void PwrSave_SetPm1Bss(uint8_t bssIdx);
// Copies bits 0, 1 and 2 of `bits` into the TIM, TIM-cleared and DTIM arm bits of
// every valid BSS's uBssPsCtrl.
void PwrSaveUtility_SetTimIntrArmBits(uint32_t bits);
// The next TBTT on the grid of `ref`: at or after `now` for an interval in TU, strictly
// after it for one in microseconds; the distance to it in the interval's unit (the TU
// form leaves `*remTu` unwritten when `now` lies on the grid). An interval of 0 counts as 1.
uint64_t PwrSave_GetNextTbtt(uint64_t ref, uint64_t now, uint32_t intervalTu, uint32_t* remTu);
uint64_t PwrSave_GetNextTbttAfter(uint64_t ref, uint64_t now, uint32_t intervalUs, uint32_t* remUs);
// Writes the event code and the TSF into the current record of the trace ring.
void PwrSave_TraceEvent(uint8_t code, uint64_t tsf);
void PwrSave_ClearPm1Bss(uint8_t bssIdx);

// --- The doze cycle (pwrsave_bmps.cpp) ---------------------------------------------------
struct PwrSaveBmpsStats {
  uint32_t tims, timClears, dtims, psPollExchanges;
};
extern PwrSaveBmpsStats gPwrSaveBmpsStats;
// A NULL frame of the engine (PM-frame source BMPS) to the BSS's access point.
void PwrSaveBmps_SendNull(tHalBssEntry* bss, uint8_t pm);
// Sets or clears the engine's reason for holding the firmware in the data path,
// placing or removing the firmware when the reason set leaves or becomes empty.
void PwrSaveBmps_FwInDataPath(bool on);
void PwrSaveBmps_TimIntrHandler(const tHalBssEntry* bss, uint32_t ignored);
void PwrSaveBmps_TimClearIntrHandler(const tHalBssEntry* bss, uint32_t ignored);
void PwrSaveBmps_DtimIntrHandler(const tHalBssEntry* bss);
void PwrSaveBmps_EospIntrHandler(const tHalBssEntry* bss);
// 1 when a DTIM need not wake the BSS: session 0, the host asleep and group frames
// filtered by the hardware (MC/BC filter 3).
uint32_t PwrSaveBmps_IsDtimCheckAllowed(const tHalBssEntry* bss);
void PwrSaveBmps_StartPsPoll(tHalBssEntry* bss);
void PwrSaveBmps_SendPsPoll(tHalBssEntry* bss);
// The data-window timers' callbacks (argument: the BSS entry).
void PwrSaveBmps_UcastDataReceptionTimeoutHandler(void* bss);
void PwrSaveBmps_BcastDataReceptionTimeoutHandler(void* bss);
// The More Data bit of a legacy frame; *stayAwake is always written.
void PwrSaveBmps_ProcessLegMoreDataBit(uint32_t moreData, uint8_t* stayAwake, tHalBssEntry* bss);
// The host woke: dozing legacy BSSs go to PM0 with an active window.
void PwrSaveBmps_HostAwakeToPm0(void);

// --- The RXP interrupts' posts (pwrsave_rxp.cpp), registered by the link manager ---------
// 1 while some valid station BSS is in BMPS.
uint32_t PwrSaveUtility_IsAnyStaBssInPs(void);
// Interrupt context: decides whether a TIM, DTIM, EOSP or address-2 miss wakes the
// firmware (job 26) and opens the broadcast window of a dozing BSS at a DTIM; clears
// the source.
uint32_t PwrSaveUtility_PostRxpIntrIndJob(void* context, uint32_t source);
// Interrupt context: the RXP ran out of buffers; job 49 while the regulation is armed,
// and the source stays off until the job's timer enables it again.
uint32_t PwrSaveUtility_PostRxpSysOutOfMemoryJob(void* context, uint32_t source);
