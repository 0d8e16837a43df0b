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
// The first TBTT after `now` on the grid of `refTsf` and `periodUs` (TBTT tracking).
uint64_t PwrSave_GetNextTbttAfter(uint64_t refTsf, uint32_t periodUs, uint64_t now);

struct PwrSavePendingRecord {
  uint32_t allocs, starts, stops, frees;
  uint32_t lastDelayUs, lastPeriodic;
  void* lastHandle;
  uint32_t startResult;  // what KVT_PM_TimerStart returns
  uint32_t nextTbttCalls;
};
extern PwrSavePendingRecord pwrsave_pending;
