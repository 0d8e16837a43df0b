/*
 * Counts timer calls in one shared record; alloc hands out its running count as the handle, so the
 * first is 1, and free returns 1, the others 0.
 */
#include "tests_pending_stubs.h"

tests_pending_counts tests_pending_calls;

uint32_t KVT_PM_TimerAlloc(uint32_t, DALSYSEventHandle, uint32_t* handle) {
  ++tests_pending_calls.timer_allocs;
  if (handle) *handle = tests_pending_calls.timer_allocs;
  return 0;
}
uint32_t KVT_PM_TimerStart(uint32_t*, uint32_t microseconds, uint32_t) {
  ++tests_pending_calls.timer_starts;
  tests_pending_calls.last_start_us = microseconds;
  return 0;
}
uint32_t KVT_PM_TimerStop(uint32_t*) { return ++tests_pending_calls.timer_stops, 0; }
uint32_t KVT_PM_TimerFree(uint32_t*) { return ++tests_pending_calls.timer_frees, 1; }
