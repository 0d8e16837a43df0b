// The LTE side as the rest of the manager sees it. Its bodies in pending_stubs.cpp
// are minimal: LTE messages are not acted on, the LTE time-division handler of
// the interval chain does nothing. The coexistence LTE work replaces them.
#pragma once

#include <cstdint>

#include "cxm.h"

// Calls the stand-ins received, for the tests.
struct CxM_PendingCalls {
  uint32_t lte_messages, lte_hooks, decoded_packets, decoded_bytes, lte_grant_hlr;
};
extern CxM_PendingCalls cxm_pending_calls;

// LTE side: message types 0x2xxx, the two post-message hooks, the packet decoder
// of the modem port, and the registration task of the WWAN state client.
uint32_t CxM_CP_ProcLteMessage(const uint32_t* msg);
void CxM_LTE_PostMessageHooks(void);
void lte_ml1_cxm_hxp_decode_header(const uint8_t* packet, uint32_t length);
void hxp_client_register_thread(uint32_t param);
