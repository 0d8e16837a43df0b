// Minimal bodies of the LTE side until its component lands: each records its
// call.
#include "cxm_interval.h"
#include "cxm_lte_link.h"
#include "cxm_pending_stubs.h"
#include "cxm_state.h"

CxM_PendingCalls cxm_pending_calls;

void CxM_LTE_PostMessageHooks(void) { ++cxm_pending_calls.lte_hooks; }
