// Entries one link-manager component offers another: the routing of link-controller
// messages and received PDUs to their owners, and the steps the components call
// across; the few that no description fills are stand-ins in llm_named_only.cpp
// (each with its reason above its marker), several recording their calls for the tests.
#pragma once

#include <cstdint>

#include "bt_llm.h"
#include "llm_le_conn.h"
#include "llm_test_mode.h"

// The connection has received LMP_setup_complete, and the move to the disconnect
// state with the reason unless idle (both the connection manager's).
bool LLM_setupCompleteReceived(const LLM_LinkRecord* link);
void LLM_disconnectUnlessIdle(LLM_LinkRecord* link, uint8_t reason);


// --- Entries the LLM task, the command decoder and the events call -------------------
struct SLC_Notification;
// The owners of the link controller's messages: activity controller, connection managers (BR/EDR and LE), LM procedures
// (packet types), the acknowledged-LMP table's procedures, security and procedure
// engine (with sniff and SCO procedures), AFH, and connectionless broadcast.
enum LLM_LcOwner : uint8_t {
  LLM_TO_ACTIVITY, LLM_TO_CM, LLM_TO_LM_PROCEDURES, LLM_TO_LMP_ACK,
  LLM_TO_SECURITY, LLM_TO_AFH, LLM_TO_BROADCAST
};
// Hands one link-controller message (or the activity controller's event) to its owner.
void LLM_route(LLM_LcOwner owner, uint8_t event, LLM_LinkRecord* link, const SLC_Notification* msg);
// The event-4 round's steps after the connections' queued requests: the next
// synchronous-connection request, the activity controller's next job.
void LLM_startNextSyncRequest(void);
// An item of the hand-over queue for the activity controller; true when it is done with it.
bool LLM_activityHandOver(uint8_t* item);
// The activity mask of the baseband job requests (nine activity bits).
uint32_t LLM_activityMask(void);
// An LE link's slave latency and connection interval (ticks) (the LE connection manager).
void LLM_LE_connectionTiming(const LLM_LinkRecord* link, uint16_t* latency, uint16_t* interval);
// The sniff subrating record of a connection, prepared for a sniff anchor (the
// LE connection manager's sub-record); false when it cannot be had.
bool LLM_prepareSniffSubrate(LLM_LmRecord* conn, uint32_t anchor, uint16_t tsniff);
// The LE connection manager's offset for an LE connection interval (slots).
uint16_t LLM_LE_chooseOffset(uint16_t interval);
// The scheduler's successor byte after a sniff exit while a switch is pending.
void LLM_schedulerSwitchSuccessor(void);
// A detach: the ANT radio job and dispatch state, the link's synchronous
// reservation jobs, its LE timing job, and AFH told of the changed link set.
void LLM_antReleaseRadio(void);
void LLM_scoWithdrawReservations(LLM_LinkRecord* link);
void LLM_LE_withdrawTimingJob(LLM_LinkRecord* link);
void LLM_afhLinksChanged(void);
// The AFH map's listeners: the connectionless broadcast's channel-map check.
void LLM_csbCheckChannelMap(const uint8_t map[10]);
struct llm_afh_listeners_record {
  uint32_t broadcast_checks;
};
extern llm_afh_listeners_record llm_afh_listeners;
// Starts a link-manager procedure on a connection (33: LMP_ping_req) with the
// slave flag; the LE procedure 119 (LE ping) likewise.
void LLM_startLmProcedure(LLM_LmRecord* conn, uint8_t procedure, uint8_t slave);
// One LE control PDU for the LE control dispatcher, which takes the buffer.
void LLM_LE_ctrlDispatch(LLM_LmRecord* conn, uint8_t* pdu);
// Reset and start steps of AFH, the coexistence messages, connectionless broadcast,
// and the piconet records of the connection database.
void LLM_afhClearClassification(void);
// Event 0 after a reset: the AFH classification job when its state is initialised.
void LLM_afhRestartJob(void);
void LLM_broadcastReset(void);
void LLM_connDbCreatePiconets(void);
// The one-second steps (piconet cursor, AFH, RF manager, multi-slot evaluation).
void LLM_periodicSteps(void);
// A workloop event with no handler here (24 and 33: not described), counted.
void LLM_pendingEvent(uint32_t event);

struct llm_pending_calls {
  uint32_t routed, rounds, le_commands, pending_events[38];
  uint32_t procedures_started;
  uint8_t last_procedure, last_procedure_slave;
  uint8_t last_owner, last_event;
};
extern llm_pending_calls llm_pending_calls_seen;
// The channel measurement's hand-over (a stand-in, llm_afh.cpp) records each raw word.
struct llm_afh_pending {
  uint32_t count;
  uint8_t index[128];
  uint32_t value[128];
};
extern llm_afh_pending llm_afh_pending_seen;

// --- Procedures the LMP dispatcher hands received PDUs to ---------------------------
// Connection manager, security procedures, SCO/eSCO engine, hold, sniff, AFH, power
// control, the packet-type table, the activity controller, sniff subrating.
enum LLM_LmpTarget : uint8_t {
  LLM_LMP_TO_CM, LLM_LMP_TO_SEC, LLM_LMP_TO_SCO, LLM_LMP_TO_HOLD, LLM_LMP_TO_SNIFF, LLM_LMP_TO_AFH,
  LLM_LMP_TO_POWER, LLM_LMP_TO_PT_TABLE, LLM_LMP_TO_ACTIVITY, LLM_LMP_TO_SSR, LLM_LMP_TARGETS
};
// Event `event` with the PDU (may be null) to a procedure; returns its result. When
// `may_keep` is set a zero result means the procedure took the buffer.
uint8_t LLM_lmpToProcedure(LLM_LmpTarget target, uint8_t event, LLM_LmRecord* conn, uint8_t* pdu,
                           bool may_keep);
// The SCO engine (llm_sync_nego.cpp): the connection it is setting up (null when
// none), its queue bit and the transaction id of its procedure; and the removals'
// events of the dispatcher (llm_sync.cpp).
LLM_LmRecord* LLM_scoSetupConn(void);
bool LLM_scoQueueBit(void);
uint8_t LLM_scoTid(void);
uint8_t LLM_syncRemovalEvent(LLM_LmRecord* conn, uint8_t event, const uint8_t* pdu);
// Periodic reservations already in force, for the reservation check (interval,
// offset and window in slots): a synchronous record of the link table holding a
// reservation job on a piconet mastered here (its window `LLM_escoWindowSlots`),
// the LE master connections' check and the connectionless slave broadcast when
// active.
struct LLM_Reservation {
  uint32_t interval, offset, window;
};
bool LLM_syncRecordReservation(const LLM_LinkRecord* record, LLM_Reservation* out);
uint8_t LLM_LE_masterConnectionsCollide(uint32_t t, uint32_t d, uint32_t w);
// Interval, start instant (half slots) and the slot count of its packet type.
bool LLM_broadcastReservation(LLM_Reservation* out);
// A transmit opportunity for a sniffing link (baseband job requests).
void LLM_jobTxOpportunity(LLM_LinkRecord* link);
// The local page scheme settings match the peer's (baseband job requests), and the
// peer's page-scan scheme stored for its address (inquiry result list).
bool LLM_pageSettingsMatch(const uint8_t* settings);
void LLM_storePageScanMode(const uint8_t* bd_addr, uint8_t settings);
// The rate the packet-type table's selection prefers for LMP_preferred_rate.
uint8_t LLM_rateSelection(LLM_LmRecord* conn);
// The periodic reservations of everything but `link`: {offset, interval, count}
// triplets into `out` (at most `max`); the count of entries.
uint32_t LLM_scoReservations(const LLM_LinkRecord* link, uint8_t* out, uint32_t max);
// The slot mask the synchronous links of the link leave for ACL packets.
uint16_t LLM_scoAllowedMask(const LLM_LinkRecord* link);

// A PDU held back during an encryption pause, handed to the security procedure
// when the pause ends (it runs through the opcode tables).
void LLM_secHeldPdu(LLM_LmRecord* conn, uint8_t* pdu);

struct llm_lmp_pending_record {
  uint32_t calls[LLM_LMP_TARGETS];
  uint8_t last_target, last_event;
  uint8_t last_pdu[8];
  uint8_t history[16];  // byte 0 (the link index) of each PDU handed over, in order
  uint32_t history_count;
  uint8_t result;  // what every procedure returns
  uint32_t tx_opportunities, rate_selections, page_scan_modes;
};
extern llm_lmp_pending_record llm_lmp_pending;

// --- What the LMP procedure engine calls -----------------------------------------------------
// The encryption-pause mark of the link (the connection manager's).
void LLM_setLinkEncryptionPending(LLM_LmRecord* conn, uint8_t pending);
// The synchronous links' configured priority, the global polling block, the AFH
// update of a link's new piconet after a switch (global AFH mark set).
uint8_t LLM_scoConfiguredPriority(void);
bool LLM_pollingBlocked(void);
void LLM_afhRoleSwitchUpdate(LLM_LinkRecord* link);

// A link release: the baseband's ANT mode reset with its context (the platform),
// and the shared slave piconet of the advertising sets made again when links of
// theirs remain without one (the LE link layer; 1 when it made one).
void SLC_ANT_Reset(void);
uint8_t LLM_leSharedPiconetRestore(void);

struct llm_engine_pending_record {
  uint32_t ant_resets;
};
extern llm_engine_pending_record llm_engine_pending;

// The baseband packet type of a connection's next transmission (the platform).
uint32_t SLC_TxPacketType(const LLM_LmRecord* conn);

// The frame scheduler's poll multiplier (the poll budget of a synchronous reservation).
uint8_t SLC_pollMultiplier(void);

