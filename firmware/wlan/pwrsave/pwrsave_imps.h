// IMPS, the idle power save of a station with no association: the enter job (13)
// quiesces the core and powers it down, the power-down job (64) repeats that while
// the system stays in IMPS, the wake-up job (14) brings it back; the HAL's four
// IMPS messages (pwrsave_imps_msgs.cpp) post or run them. Also the debug-information
// job (69) and the small helpers of the IMPS power-down.
#pragma once

#include <cstdint>

// Statuses the power-down leaves in word 3 of the job's message (the response).
constexpr uint32_t PWRSAVE_IMPS_OK = 0, PWRSAVE_IMPS_BUSY = 7, PWRSAVE_IMPS_BTQM = 22, PWRSAVE_IMPS_DXE_BUSY = 23,
                   PWRSAVE_IMPS_DXE_PAUSE = 24;

// The last power-down's result and when (system ticks), and the counters of the
// IMPS path.
struct PwrSaveImpsResult {
  uint32_t status;
  uint64_t ticks;
};
struct PwrSaveImpsStats {
  uint32_t enterJobs, exitJobs, pwrDownSeqs, pwrDowns, wakeUps;
  uint32_t bdsNotIdle, tpeNotIdle, btqmNotIdle;
  uint64_t lastTpeNotIdleTick;
  uint32_t wakeDxeCsr;  // 0xFB202000 at the last wake-up
  uint64_t wakeTick;
};
extern PwrSaveImpsResult gPwrSaveImpsResult;
extern PwrSaveImpsStats gPwrSaveImpsStats;

// Jobs: the argument is the record after the job's 4-byte head (the SLM-to-HAL
// response for 13 and 14; 64 carries none).
uint32_t slmPsImpsEnterJob(void* job);      // 13: 1 when the response could not be forwarded
uint32_t slmPsImpsPwrDownSeq(void* job);    // 64, and inside 13: 0
uint32_t slmPsImpsExitJob(void* job);       // 14: the forwarding result
void slmPsImpsWakeSeq(void);                // job 14, and job 27 with reason 14 while in IMPS
uint32_t slmHandleSendDebugInfoJobHandler(void* job);  // 69: 0, or 25 for no record

void PwrSave_SendFwStatus14(void);
// Every station's BTQM queues enabled or disabled: 1, or 0 when one refused.
uint32_t PwrSave_CtrlBtqmQueues(uint32_t enable);
// One reading of the BD/PDU idle test: 1 idle.
uint32_t PwrSaveUtility_ImpsCheckBdPduIdle(void);
void PwrSaveUtility_DumpBdPduRegs(void);
void slmPsCheckDxeCsrForScan(void);

// The HAL's four IMPS messages: handler(message, length, out handled) -> 0, 2 for no
// command buffer (synchronous forms), or what the job run in the call returned.
uint32_t slmPsEnterImpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);      // 0x10E
uint32_t slmPsExitImpsMsgHandler(void* msg, uint32_t len, uint8_t* handled);       // 0x10F
uint32_t slmPsExitImpsSyncMsgHandler(void* msg, uint32_t len, uint8_t* handled);   // 0x133
uint32_t slmPsEnterImpsSyncMsgHandler(void* msg, uint32_t len, uint8_t* handled);  // 0x134
