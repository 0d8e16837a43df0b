#include "pending_stubs.h"

power_pending_counts power_pending_calls;

void pm_ubsp_init(void) { ++power_pending_calls.ubsp_inits; }
// Hands nothing over: the low-power image's flag stays 0, the main image sleeps on.
void pm_enter_ubsp(uint64_t) { ++power_pending_calls.ubsp_enters; }
void pm_exit_ubsp(void) { ++power_pending_calls.ubsp_exits; }
void pm_timer_init(void*) { ++power_pending_calls.timer_inits; }
// No two timers armed: nothing to move.
int pm_timer_check(void) { return ++power_pending_calls.timer_checks, 1; }
void ubsp_pm_requests_init(uint32_t) { ++power_pending_calls.ubsp_request_inits; }
