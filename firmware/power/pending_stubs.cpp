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

void sleep_define_lpr_str(const char* lpr, npa_client_handle) {
  ++power_pending_calls.lpr_defines;
  power_pending_calls.last_lpr = lpr;
}
