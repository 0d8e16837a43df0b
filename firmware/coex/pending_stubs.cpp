// Minimal bodies of the LTE side until its component lands: each records its
// call.
#include "cxm_interval.h"
#include "cxm_lte_link.h"
#include "cxm_pending_stubs.h"
#include "cxm_state.h"

CxM_PendingCalls cxm_pending_calls;

void CxM_LTE_PostMessageHooks(void) { ++cxm_pending_calls.lte_hooks; }
uint32_t CxM_CP_LTE_HxpStateInd(const uint32_t*) { return ++cxm_pending_calls.state_inds, 0; }
// The registration makes no client calls yet: the task only keeps the
// in-progress rule (set by the trigger, cleared here at its end).
void hxp_client_register_thread(uint32_t) { CxM_HXP_Client_RegisterDone(); }
