// Interim versions of later power-save and power-manager entries the timers
// call, each recorded; the issues that build them replace them.
#pragma once

#include <cstdint>

#include "dalsys.h"

// Power manager timers: a handle per allocation; Start returns the test-set
// result (0 accepted).
uint32_t KVT_PM_TimerAlloc(void** handle, DALSYSEventHandle event);
uint32_t KVT_PM_TimerStart(void* handle, uint32_t delayUs, uint32_t periodic);
uint32_t KVT_PM_TimerStop(void* handle);
void KVT_PM_TimerFree(void* handle);

struct PwrSavePendingRecord {
  uint32_t allocs, starts, stops, frees;
  uint32_t lastDelayUs, lastPeriodic;
  void* lastHandle;
  uint32_t startResult;  // what KVT_PM_TimerStart returns
};
extern PwrSavePendingRecord pwrsave_pending;

// --- Callees of the engine (pwrsave_pwrdown.cpp, pwrsave_engine.cpp) --------------------
struct tHalBssEntry;
// Coexistence on the WLAN side (coexistence issue): whether it protects the session
// it serves, that session's BSS (2: none) and each BSS's record, of which the
// engine uses the state byte and the BMPS byte.
struct slmCoexBssRecord {
  uint8_t state;
  uint8_t bmps;
};
uint32_t slmCoexIsActiveForCurrentSession(void);
uint8_t slmCoex_getActiveSessionBssIdx(void);
slmCoexBssRecord* slmCoexGetBssRecord(uint8_t bssIdx);
// The wake-on-WLAN wake indication (frames-received issue).
void PwrSave_WOWLIndication(uint32_t reason, uint32_t kind, uint32_t a, uint32_t b, tHalBssEntry* bss);
// Job 15, the BMPS power-down sequence (sleep-cycle issue): recorded, and the chip
// stays up as after a refused attempt (uPwrDownStep back to 0).
uint32_t slmPsBmpsPwrDownSeq(void* params);

// TideLink events (offloads issue), the U-APSD switch to PM1 (U-APSD issue), the
// data-window and NULL-PM1 beacon-miss timer callbacks (doze-cycle issue).
void PwrSave_TideLinkEvent(tHalBssEntry* bss, uint32_t event);
void PwrSaveUapsd_PrepareSwitchToPm1Mode(uint8_t bssIdx, uint32_t arg);
void PwrSaveBmps_UcastDataReceptionTimeoutHandler(void* bss);
void PwrSaveBmps_NullPm1BcnMissTimeoutHandler(void* bss);

struct PwrSaveEnginePending {
  uint32_t tideLinkEvents, lastTideLinkEvent;
  uint32_t uapsdPm1Switches;
  uint32_t udataTimeouts, pm1BcnMissTimeouts;
  uint32_t coexActive;        // slmCoexIsActiveForCurrentSession
  uint8_t coexSessionBss = 2;  // slmCoex_getActiveSessionBssIdx
  slmCoexBssRecord coex[2];
  uint32_t wowlIndications, lastWowlReason;
  uint32_t pwrDownJobs;  // slmPsBmpsPwrDownSeq
};
extern PwrSaveEnginePending pwrsave_engine_pending;
