#include "pending_stubs.h"

#include <stdarg.h>

power_pending_counts power_pending_calls;

void tracer_event_simple_vargs(uint32_t event, uint32_t nargs, ...) {
  ++power_pending_calls.trace_events;
  power_pending_calls.last_event = event;
  va_list ap;
  va_start(ap, nargs);
  for (uint32_t i = 0; i < 3; ++i) power_pending_calls.last_args[i] = i < nargs ? va_arg(ap, uint32_t) : 0;
  va_end(ap);
}

void pm_ubsp_init(void) { ++power_pending_calls.ubsp_inits; }
// Hands nothing over: the low-power image's flag stays 0, the main image sleeps on.
void pm_enter_ubsp(uint64_t) { ++power_pending_calls.ubsp_enters; }
void pm_exit_ubsp(void) { ++power_pending_calls.ubsp_exits; }
