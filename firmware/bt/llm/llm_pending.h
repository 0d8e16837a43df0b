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

// --- Entries the LLM task, the command decoder and the events call -------------------
struct SLC_Notification;
// The owners of the link controller's messages: activity controller (with its
// activity-mask update), connection managers (BR/EDR and LE), LM procedures
// (packet types), the acknowledged-LMP table's procedures, security and procedure
// engine (with sniff and SCO procedures), AFH, and connectionless broadcast.
enum LLM_LcOwner : uint8_t {
  LLM_TO_ACTIVITY, LLM_TO_ACTIVITY_MASK, LLM_TO_CM, LLM_TO_LM_PROCEDURES, LLM_TO_LMP_ACK,
  LLM_TO_SECURITY, LLM_TO_AFH, LLM_TO_BROADCAST
};
// Hands one link-controller message (or the activity controller's event) to its owner.
void LLM_route(LLM_LcOwner owner, uint8_t event, LLM_LinkRecord* link, const SLC_Notification* msg);
// The event-4 round: connections' queued security and procedure requests, the next
// synchronous-connection request, the activity controller's next job.
void LLM_connectionRound(void);
void LLM_startNextSyncRequest(void);
void LLM_activityNextJob(void);
bool LLM_connectionsHaveWork(void);
// An item of the hand-over queue for the activity controller; true when it is done with it.
bool LLM_activityHandOver(uint8_t* item);
// The activity mask of the baseband job requests (nine activity bits).
uint32_t LLM_activityMask(void);
// One LE control PDU for the LE control dispatcher, which takes the buffer.
void LLM_LE_ctrlDispatch(LLM_LmRecord* conn, uint8_t* pdu);
// The LE command layer: answers and frees the command.
void LLM_LE_HandleCommand(uint8_t* cmd, uint16_t opcode);
// Reset and start steps of AFH, the coexistence messages, connectionless broadcast,
// and the piconet records of the connection database.
void LLM_afhClearClassification(void);
// Event 0 after a reset: the AFH classification job when its state is initialised.
void LLM_afhRestartJob(void);
void LLM_coexMessagesInit(void);
void LLM_broadcastReset(void);
void LLM_connDbCreatePiconets(void);
// The scans after Write Scan Enable (baseband job requests).
void LLM_applyScans(void);
// The periodic inquiry's next period, and the one-second steps (piconet cursor,
// AFH, RF manager, multi-slot evaluation).
void LLM_periodicInquiryRearm(void);
void LLM_periodicSteps(void);
// A workloop event whose handler belongs to a procedure not built yet.
void LLM_pendingEvent(uint32_t event);
// The platform's vendor debug sub-commands 0-7 of 0xFD57; it replies itself.
void PFAL_DBG_VendorDebug(uint8_t selector, const uint8_t* cmd);

struct llm_pending_calls {
  uint32_t routed, rounds, le_commands, scans_applied, pending_events[38], vendor_debug;
  uint8_t last_owner, last_event;
};
extern llm_pending_calls llm_pending_calls_seen;
