// Services the test suites call that are not built yet, with their final names and
// signatures. Each temporary version records the call and succeeds.
#pragma once

#include <cstdint>

#include "dalsys.h"

// The power manager's timer group: a timer of a type (1 WLAN, 2 Bluetooth) bound to an
// event; the handle variable holds the timer's slot.
uint32_t KVT_PM_TimerAlloc(uint32_t type, DALSYSEventHandle event, uint32_t* handle);
uint32_t KVT_PM_TimerStart(uint32_t* handle, uint32_t microseconds, uint32_t periodic);
uint32_t KVT_PM_TimerStop(uint32_t* handle);
uint32_t KVT_PM_TimerFree(uint32_t* handle);

struct tests_pending_counts {
  uint32_t timer_allocs, timer_starts, timer_stops, timer_frees;
  uint32_t last_start_us;
};
extern tests_pending_counts tests_pending_calls;
