#include "pwrsave_pending_stubs.h"

#include "pwrsave_lock.h"

PwrSavePendingRecord pwrsave_pending;

namespace {
uint8_t g_handles[4];  // distinct handles for the records' BSSes
}

uint32_t KVT_PM_TimerAlloc(void** handle, DALSYSEventHandle) {
  *handle = &g_handles[pwrsave_pending.allocs++ % 4];
  return 0;
}
uint32_t KVT_PM_TimerStart(void* handle, uint32_t delayUs, uint32_t periodic) {
  ++pwrsave_pending.starts;
  pwrsave_pending.lastHandle = handle;
  pwrsave_pending.lastDelayUs = delayUs;
  pwrsave_pending.lastPeriodic = periodic;
  return pwrsave_pending.startResult;
}
uint32_t KVT_PM_TimerStop(void*) { return ++pwrsave_pending.stops, 0; }
void KVT_PM_TimerFree(void*) { ++pwrsave_pending.frees; }

PwrSaveEnginePending pwrsave_engine_pending;
uint32_t slmCoexIsActiveForCurrentSession(void) { return pwrsave_engine_pending.coexActive; }
uint8_t slmCoex_getActiveSessionBssIdx(void) { return pwrsave_engine_pending.coexSessionBss; }
slmCoexBssRecord* slmCoexGetBssRecord(uint8_t bssIdx) {
  return bssIdx < 2 ? &pwrsave_engine_pending.coex[bssIdx] : nullptr;
}
void PwrSave_WOWLIndication(uint32_t reason, uint32_t, uint32_t, uint32_t, tHalBssEntry*) {
  ++pwrsave_engine_pending.wowlIndications;
  pwrsave_engine_pending.lastWowlReason = reason;
}
uint32_t slmPsBmpsPwrDownSeq(void*) {
  ++pwrsave_engine_pending.pwrDownJobs;
  gPwrSaveGlobalCtx.uPwrDownStep = 0;
  return 0;
}
void PwrSave_TideLinkEvent(tHalBssEntry*, uint32_t event) {
  ++pwrsave_engine_pending.tideLinkEvents;
  pwrsave_engine_pending.lastTideLinkEvent = event;
}
void PwrSaveUapsd_PrepareSwitchToPm1Mode(uint8_t, uint32_t) { ++pwrsave_engine_pending.uapsdPm1Switches; }
void PwrSaveBmps_UcastDataReceptionTimeoutHandler(void*) { ++pwrsave_engine_pending.udataTimeouts; }
void PwrSaveBmps_NullPm1BcnMissTimeoutHandler(void*) { ++pwrsave_engine_pending.pm1BcnMissTimeouts; }
