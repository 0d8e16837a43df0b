// Entries of link-manager components that are not built yet, called by the built
// ones; their temporary versions in pending_stubs.cpp record each call.
#pragma once

#include <cstdint>

#include "bt_llm.h"

// The connection has received LMP_setup_complete (connection manager).
bool LLM_setupCompleteReceived(const LLM_LinkRecord* link);
// The connection's security procedure is in one of its two detach states.
bool LLM_isDetaching(const LLM_LinkRecord* link);
// One received LMP PDU of a connection; the dispatcher takes the buffer.
void LLM_lmpDispatch(LLM_LmRecord* conn, uint8_t* pdu);
// Moves the connection manager to its disconnect state with the reason unless idle.
void LLM_disconnectUnlessIdle(LLM_LinkRecord* link, uint8_t reason);
// The expiry of a logical timer whose action belongs to the procedures (LMP layer,
// activity controller, security, SCO, sniff, LE connection and advertising).
void LLM_timerForwardExpiry(uint8_t kind, uint8_t link, const uint8_t* key);

// The link of the page scan while a page-scan piconet is reserved (connection
// manager), and the link in device-under-test loopback; null when none.
LLM_LinkRecord* LLM_pageScanLink(void);
LLM_LinkRecord* LLM_dutLoopbackLink(void);
extern LLM_LinkRecord* llm_pending_page_scan_link;

// What the temporary versions saw.
struct llm_pending_record {
  uint32_t lmp_dispatched;
  uint8_t last_lmp[8];  // the first bytes of the last dispatched PDU
  uint32_t disconnects;
  uint8_t last_disconnect_reason;
  uint32_t forwarded;
  uint8_t last_forwarded_kind;
};
extern llm_pending_record llm_pending;
