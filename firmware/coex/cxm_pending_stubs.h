// The LTE side as the rest of the manager sees it. Its bodies in pending_stubs.cpp
// are minimal.
#pragma once

#include <cstdint>

#include "cxm.h"
#include "cxm_lte.h"

// Calls the stand-ins received, for the tests.
struct CxM_PendingCalls {
  uint32_t lte_hooks;
};
extern CxM_PendingCalls cxm_pending_calls;

// LTE side: the two post-message hooks.
void CxM_LTE_PostMessageHooks(void);
