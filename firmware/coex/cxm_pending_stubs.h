// The LTE side as the rest of the manager sees it. Its bodies in pending_stubs.cpp
// are minimal: LTE messages are not acted on, decoded modem messages are only
// counted, the LTE time-division handler of the interval chain does nothing.
#pragma once

#include <cstdint>

#include "cxm.h"

// Calls the stand-ins received, for the tests.
struct CxM_PendingCalls {
  uint32_t lte_messages, lte_hooks, lte_grant_hlr, frame_timings, notify_events, read_responses;
};
extern CxM_PendingCalls cxm_pending_calls;

// LTE side: message types 0x2xxx, the two post-message hooks and the
// registration task of the WWAN state client.
uint32_t CxM_CP_ProcLteMessage(const uint32_t* msg);
void CxM_LTE_PostMessageHooks(void);
void hxp_client_register_thread(uint32_t param);
