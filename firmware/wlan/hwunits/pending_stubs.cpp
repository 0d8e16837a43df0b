// Temporary versions of the entries in pending_stubs.h.
#include "pending_stubs.h"

pending_hwunits_counts pending_hwunits_calls;

void halPhy_ClockChangeEnter(tHalMacContext*) { ++pending_hwunits_calls.clock_change_enters; }
void halPhy_ClockChangeExit(tHalMacContext*) { ++pending_hwunits_calls.clock_change_exits; }
