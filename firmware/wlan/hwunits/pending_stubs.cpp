// Temporary versions of the entries in pending_stubs.h.
#include "pending_stubs.h"

pending_hwunits_counts pending_hwunits_calls;

void halPhy_ClockChangeEnter(tHalMacContext*) { ++pending_hwunits_calls.clock_change_enters; }
void halPhy_ClockChangeExit(tHalMacContext*) { ++pending_hwunits_calls.clock_change_exits; }
uint32_t wlanTxPwrMgr_CreateR2PTable(tHalMacContext*, uint32_t, uint32_t, uint32_t rates, uint32_t, uint32_t, uint32_t) {
  ++pending_hwunits_calls.r2p_creates;
  pending_hwunits_calls.r2p_rates = rates;
  return pending_hwunits_calls.r2p_status;
}
