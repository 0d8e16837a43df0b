#include "pending_stubs.h"

power_pending_counts power_pending_calls;

void sleep_define_lpr_str(const char* lpr, npa_client_handle) {
  ++power_pending_calls.lpr_defines;
  power_pending_calls.last_lpr = lpr;
}
