// The LTE side as the rest of the manager sees it. Its bodies in pending_stubs.cpp
// are minimal: the WWAN state message changes nothing.
#pragma once

#include <cstdint>

#include "cxm.h"
#include "cxm_lte.h"

// Calls the stand-ins received, for the tests.
struct CxM_PendingCalls {
  uint32_t lte_hooks, state_inds;
};
extern CxM_PendingCalls cxm_pending_calls;

// LTE side: the two post-message hooks and the registration task of the WWAN
// state client (the grant path and the 0x2013 case are declared in cxm_lte.h).
void CxM_LTE_PostMessageHooks(void);
void hxp_client_register_thread(uint32_t param);
