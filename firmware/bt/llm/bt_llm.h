// The link manager's entries that the controller platform calls (server start,
// reset, events, timers, host events) and the state it shares with it.
#pragma once

#include <cstdint>

#include "bt_buf.h"
#include "bt_services.h"
#include "pfal_lc.h"
#include "slc_notify.h"

// The host-transport interface that the transport init stored; null before it.
extern const PFAL_SMDL_If* pf_txp_interface;
void PF_TXP_Init(void);

void LLM_serverEarlyInit(void);
void LLM_serverInit(void);
void LLM_serverPreReset(void);
void LLM_serverDrainDeferredQueue(void);
void LLM_serverStart(void);
// The LLM workloop's events that the link manager handles (all but 0 to 3, 18, 34, 36).
void LLM_serverHandleEvent(uint32_t event);
void LLM_serverSchedulerMessage(uint8_t* msg);
// Triggers LLM event 4 when a command, a connection's queued request or an LLM job waits.
void LLM_signalPendingWork(void);
// The per-connection round of event 4 (each idle procedure engine takes its next
// deferred request), and whether a connection has one waiting.
void LLM_connectionRound(void);
bool LLM_connectionsHaveWork(void);
// The connection set-up's authentication: the procedure engine at once when it is
// idle, else event 1 queued behind its running procedure.
struct LLM_LmRecord;
void LLM_startAuthNewConn(LLM_LmRecord* conn);
// The sleep decision: the sleep length to the next job (in slots) must exceed the
// wake-up margin.
bool LLM_sleepAllowed(uint32_t ticks_to_job, uint32_t margin_slots);
// The LLM job queue (activity controller) and a connection's receive queue.
constexpr uint32_t BT_Q_LLM_JOBS = BT_Q_LLM_11;
constexpr uint32_t LLM_CONN_RX_QUEUE = 3;  // transmit, held, deferred, receive

// The link manager's own counters (diag and tests read them): one letter per server
// call (E early init, S start, I init, P pre-reset, D drain), events handled,
// logical-timer expiries in order, the sleep evaluations and what they decided.
struct LLM_ServerStats {
  char order[64];
  uint32_t events[38];
  uint32_t index_timers[14];
  uint8_t timer_log[16];
  uint32_t timer_log_count;
  uint32_t sent_events;
  uint32_t sleep_evaluations, sleeps_refused, wake_armed, last_wake_instant;
  uint32_t periodic;
};
extern LLM_ServerStats LLM_serverStats;

void LLM_timerExpired(uint16_t index);  // timers 31..44, index 0..13
void LLM_timer45(void);
void LLM_timer46(void);
void LLM_timer48(void);  // the power-control evaluation
void LLM_timer52(void);
void LLM_timer53(void);
void LLM_periodicWork(void);  // every second, from timer 47

// Posts a dispatcher job under the database lock, marks the post for the
// scheduler and asks the wake workloop to wake the controller.
struct SLC_DispatchJob;
void LLM_postToDispatcher(SLC_DispatchJob* job, BT_BufQueue* queue);

// Appends an event to the HCI event queue (1) and triggers HIF event 8.
void LLM_HCI_SendEvent(uint8_t* event);
// Event buffers by size: parameters + 2 below 37 bytes from the small event pool,
// up to 50 from the medium one, larger from the large one; null when none is free.
uint8_t* LLM_HCI_AllocEvent(uint32_t param_len);
// Command Complete (0x0E, length 3 + n) with the credit and opcode filled in; the
// n return bytes go from byte 5.
uint8_t* LLM_HCI_BuildCommandComplete(uint16_t opcode, uint32_t n);
uint8_t* LLM_HCI_BuildCommandCompleteStatus(uint32_t n, uint16_t opcode, uint8_t status);
void LLM_HCI_SendCommandComplete(uint8_t status, uint16_t opcode);
// Loopback Command event (0x19) holding the whole command (3 + m bytes, m <= 252).
uint8_t* LLM_HCI_BuildLoopbackEvent(const uint8_t* cmd);
// The Num_HCI_Command_Packets of the next event (the HIF server's).
uint8_t LLM_HCI_GetNumCmdPackets(void);

// The link table, indexed by connection handle.
constexpr uint32_t LLM_LINK_COUNT = 30;
enum : uint8_t { LLM_LINK_SYNC0 = 0, LLM_LINK_ACL = 1, LLM_LINK_SYNC = 2, LLM_LINK_LE = 3,
                 LLM_LINK_ANT = 4 };
constexpr uint8_t LLM_LINK_STATE_NONE = 0;
constexpr uint8_t LLM_LINK_STATE_REFUSED = 42;
constexpr uint8_t LLM_LINK_STATE_LOCAL_LOOPBACK = 13;
struct SYS_DB_PiconetRecord;
struct LLM_LinkRecord;
// A monitored link's RSSI state.
struct LLM_RssiMonitor {
  uint32_t level;  // current linear level
  int8_t high, low;  // class thresholds, dB
  uint8_t suspend;
  uint8_t last_class;  // 0: not monitored
  uint8_t debounce;
  uint32_t last_check;  // native clock
};
// A link's security record (a pool buffer at the link-manager record): the key
// deadline (bit 31: reported), flags (bit 0 AES-CCM; bits 1-2 reported), the MIC
// failures the receive path counts, and the encryption key the link uses (loaded
// into the cipher before an encrypted exchange, never logged).
struct LLM_SecurityRecord {
  uint32_t key_deadline;
  uint8_t flags;
  uint8_t mic_failures;
  uint8_t key[16];
};
// The histogram of a link's activity intervals: up to 25 pairs {count, value}.
struct LLM_IntervalHist {
  uint8_t* pairs;  // 50 bytes, or null
  uint8_t used;
  uint32_t last_sample;
};
// What the frame scheduler keeps for a link in its link-manager record.
struct SLC_DispatchJob;
struct LLM_LinkSched {
  uint32_t pending_data;         // non-zero: the link manager has traffic queued
  SLC_DispatchJob* resync_job;   // kind 19 or 25, or null
  SLC_DispatchJob* service_job;  // kind 41/42, or null
  uint32_t poll_deadline;        // clock by which the link must be polled
  uint16_t poll_interval;        // slots
  uint16_t protected_check;      // non-zero: exchanges must not overrun a protected job
  uint8_t coex_priority;
  uint8_t slots_needed;   // TX + RX of the next exchange
  uint8_t link_flags;     // bit 0 poll when idle; bits 1 and 5: high-priority traffic
  uint8_t extra_flags;    // bit 5: a poll fell due with no SCO/eSCO link running
  uint8_t forced_poll;    // 1: serve now (supervision guard)
  uint8_t mode_flags;     // bits 0-2: sniff or hold
  uint8_t credit;         // frames of service still owed in this turn
  uint8_t coex_word;      // low byte of the link's coexistence word
  uint8_t coex_code;      // the activity code the link's priority computation gives
};
// A connection's LMP procedure state: what the connection manager, the security
// procedures and the LMP layer keep per connection, with what the peer said of
// itself (version, feature pages) and the packet-type choice.
struct LLM_LmRecord;
struct LLM_EncapSend {
  void (*done)(LLM_LmRecord* conn, uint8_t status);
  const uint8_t* data;
  uint8_t major, minor, remaining, tid;
  uint8_t state;  // 0 idle, 40 header sent, 41 payloads being sent
};
struct LLM_EncapReceive {
  uint8_t* buffer;  // {major, minor, length, data}
  uint8_t received;
  uint8_t state;  // 0 idle, 42 receiving
};
// A hold negotiation: the hold instant (slots), the accepted hold-time range, the
// hold time and the transaction id of the side that started it.
struct LLM_HoldNegotiation {
  uint32_t instant;
  uint16_t minimum, maximum, time;
  uint8_t initiator;
};
// A sniff negotiation (slots): the interval range a proposal must lie in, the sniff
// attempt and timeout, Tsniff and Dsniff, the timing-control flags of each side
// (bit 1: the initialisation method, bit 27 of the master clock) and the
// transaction id of the side that started the negotiation.
struct LLM_SniffParams {
  uint16_t maximum, minimum, attempt, timeout, tsniff, dsniff;
  uint8_t local_flags, peer_flags, initiator;
};
struct LLM_LmProcState {
  uint8_t cm_state;        // connection manager: bit 0x20 set-up, 0x40 connected range
  uint8_t security_state;  // security procedure state
  uint8_t hold_back;       // 1: PDUs other than the listed ones are held
  uint8_t key_type;
  uint16_t setup_flags;    // 0x80 name set-up, 0x1000 page 2 requested, 0x4000 page 2 known
  uint16_t host_requests;  // pending completions: 0 features, 1 ext features, 2 version, 3 clock offset, 4 name,
                           // 11 encryption change, 12 (0x1000) the QoS completion
  uint16_t flags2;         // bit 5: Encryption Change suppressed
  uint16_t link_flags;     // 0 encrypted, 2 key-size mask, 0x1000 remote SSP host, 0x2000 remote SC host
  uint8_t conn_flags;      // 0x10 peer without flow-control lag, 0x80 quality mark
  uint8_t role_switch, mode, saved_mode;  // a role switch under way; the mode byte and its saved copy
  uint8_t power_flags;     // 0x20 peer at maximum, 0x40 peer at minimum
  uint8_t power_request_pending, ping_pending, auto_rate_answered, test_active, name_pending;
  uint16_t link_policy;    // bit 1 hold, bit 2 sniff allowed on this link
  uint8_t remote_version_known, remote_version;
  uint16_t remote_company, remote_subversion;
  uint8_t remote_features[8];
  uint8_t remote_host_features[8];
  uint8_t remote_page2[2];
  uint8_t remote_max_page;
  uint8_t buffers_per_packet;
  uint16_t clock_offset, slot_offset, poll_interval, supervision_timeout, key_size_mask;
  uint32_t qos_clock;  // native clock of the last QoS set-up as master
  uint8_t combined_drift, combined_jitter;
  uint8_t test_params[9];
  // Packet types: host types of the link, the connection's preferred types, the
  // types in use with the transmit code and maximum payload.
  uint16_t host_packet_types, preferred_types, types_in_use, tx_code, max_payload;
  uint8_t pt_mode;  // 0 basic rate, 1 EDR
  uint8_t peer_max_slots, granted_max_slots, three_mb_off;
  uint32_t quality[2];
  // Remote name collection into the reserved event buffer's 248-byte name.
  uint8_t* name_event;   // the reserved large event buffer, or null
  uint8_t* name_buffer;  // its 248-byte name
  uint8_t name_gathered, name_length;
  // An LE link's anchor timing: its connection interval and the offset chosen for it (slots).
  uint16_t le_interval, le_offset;
  // The LMP procedure engine (its state byte is `security_state`, its host-wait
  // byte `hold_back`): the held PIN, the open host requests (0x0020 master link
  // key, 0x0040 authentication, 0x0080 peer authentication waiting for the key,
  // 0x0100 link key change, 0x0800 encryption, 0x1000 supervision timeout, 0x2000
  // SSP), the procedure kind and initiator, the deferred peer request, the random
  // buffer, the SSP context, the deferred event being run, the deferred event code,
  // the engine flags, the transaction flags, the key size, the detach reason, the
  // connection manager's pending disconnect reason, the HCI key type, the pending
  // multi-slot evaluations, the poll interval asked of the master, the status a
  // switch keeps while encryption is restarted, and the last flag byte (bit 5 no
  // polling burst after a switch request, bit 7 the paging scheme announced later).
  uint8_t* held_pin;
  uint16_t sec_requests;
  uint8_t proc_kind, initiator_id;
  uint8_t* deferred_pdu;
  uint8_t* random_buffer;
  void* ssp_context;
  uint8_t* queued_event;
  uint8_t deferred_event, engine_flags;
  uint16_t transaction_flags;
  uint8_t key_size, detach_reason, disconnect_reason, hci_key_type;
  uint8_t multislot_pending;
  uint16_t qos_requested_poll;
  uint8_t switch_status, last_flags;
  // The connection manager's procedure bits (0x02 no disconnection report, 0x04
  // the host awaits Connection Complete, 0x200 disconnect asked in hold), its
  // busy mark and the page scan repetition mode of HCI Create Connection.
  uint16_t cm_bits;
  uint8_t cm_busy, page_scan_repetition;
  // The hold and sniff procedures: the host-request flags (0x0200 the host asked
  // for the mode change, so a failed negotiation is reported with Mode Change), the
  // state of the running hold or sniff negotiation (0 none, 16 our LMP_hold_req is
  // out, 17-20 sniff, 37/38 subrating) and the negotiations' parameters. Bit 3 of
  // `engine_flags` marks a counter-proposal sent in the running negotiation; bit 9
  // (0x0200) of `transaction_flags` a sniff attempt or timeout raised to the
  // configured minimum.
  uint16_t mode_requests;
  uint8_t mode_state;
  LLM_HoldNegotiation hold;
  LLM_SniffParams sniff;
  LLM_EncapSend encap_tx;
  LLM_EncapReceive encap_rx;
};
// A connection's subrate sub-record (taken zeroed from the general pools when
// first needed, freed with the connection): the connection-subrate job; the host's
// maximum latency (0: subrating off) and minimum remote timeout; the subrating
// instant (half-slot ticks); the sniff-mode timeout in force, the local subrate
// offered and the peer's; the scheduler's words (its mode word 1: no subrate job);
// the reference instant; the host's minimum local timeout; whether an exchange
// completed, whether subrating is to be (re)evaluated, the profile-forced usable
// byte and the evaluation mark (LLM event 9); the 50-byte scheduler buffer and area.
struct LLM_SubrateRecord {
  SLC_DispatchJob* job;
  uint16_t max_latency, min_remote_timeout;
  uint32_t instant;
  uint16_t local_timeout;
  uint8_t local_subrate, peer_subrate;
  uint32_t sched_word;
  uint16_t mode, mode2;
  uint32_t reference_instant;
  uint16_t sched_count, min_local_timeout;
  uint8_t agreed, spare0, wanted, spare1;
  uint8_t usable, evaluate;
  uint8_t* buffer;
  uint8_t sched_area[8];
};
// The link manager's per-link LMP state, as far as the database touches it.
// A link's AFH hopping as the frame interrupt applies it at the AFH instant: the
// pending procedure's mode (1 or 4: hop with `map`; 3: all 79 channels), the map it
// brings (79 bits, bit i of byte i/8), the pending-map word the instant clears, and
// the map the link hops with (null: all 79 channels).
// The link manager's AFH procedure of the link: its state (0 off, 1 enabling, 2
// on, 3 disabling, 4 changing map), the instant state (0 none, 1 job posted, 2
// passed, 3 change pending), an event to run once the change is over, the map in
// use (valid while on) and, during a change, the union of old and new maps the
// link hops with; on a master the slave's last reported classification; on a slave
// the reporting flags, the minimum report interval (slots) and the clock (ticks)
// before which no report goes out.
struct LLM_AfhLinkState {
  uint8_t mode;
  uint8_t map[10];
  uint32_t pending;
  const uint8_t* current;
  uint8_t state, instant_state, remembered;
  uint8_t in_use[10], union_map[10];
  uint8_t slave_class[10], have_class;
  uint8_t report_flags;
  uint16_t min_interval;
  uint32_t next_report;
};
// A connection's per-packet transmit and receive bookkeeping: its three mode bytes
// (the second and third go into the transmit descriptor), the transmit-state byte
// the power setting writes, the received-signal measure with its flag byte (bit 4:
// the measures hold a first sample), the last raw sample and the fast measure.
struct LLM_TxpState {
  uint8_t mode[3];
  uint8_t tx_state;
  uint8_t measure_flags;
  uint32_t measure, last_raw, fast;
};
// A connection's power control and supervision-timeout change: its power level
// (index into the platform's power table), the too-weak and too-strong counts, and
// the master's timeout change under way (its state, 0 idle or 58 waiting; flag bit
// 0: the sniff procedure re-evaluates; the new timeout in slots).
struct LLM_PowerState {
  uint8_t level, too_weak, too_strong;
  uint8_t sto_state, sto_flags;
  uint16_t sto_new;
};
struct LLM_LmRecord {
  LLM_LinkSched sched;
  LLM_IntervalHist interval_hist;
  BT_BufQueue queues[6];
  LLM_LinkRecord* link;
  LLM_RssiMonitor rssi;
  uint32_t state_word;
  uint8_t update_flag, one_shot;
  // Link-manager bytes the broadcast link's creation sets: its kind and sub-state
  // (4, 0), the controller's default byte, and a flag byte (bit 2: broadcast).
  uint8_t kind_byte, sub_byte, default_byte, lm_flags;
  // The connection's job slots: its pending job (hold, sniff, link service) and
  // its presence window.
  SLC_DispatchJob* pending_job;
  SLC_DispatchJob* presence_job;
  // The anchor instant of hold or sniff (ticks), the unsniff and mode-change
  // bytes, and the connection mode (first byte: 0 the default).
  uint32_t anchor;
  uint8_t unsniff, mode_change, conn_mode;
  void* side;  // the 88-byte side record, or null
  void* security;  // pool buffer or null
  LLM_SubrateRecord* subrate;  // null until first needed
  uint8_t sniff_flags;  // bit 0: sniff pending (a master's sniff job posted or a sniff transition negotiated)
  // The link's coexistence byte: bits 0 and 1 raise its priority (BT_CoexLinkPriority).
  uint8_t coex_link_byte;
  LLM_LmProcState proc;
  LLM_AfhLinkState afh;
  LLM_TxpState txp;
  LLM_PowerState power;
};
// The fields of a link that the host interface and the database read and write.
struct LLM_LinkRecord {
  BT_BufQueue tx_queue;  // ACL packets from the host waiting for the baseband
  uint32_t flush_deadline;
  uint16_t flush_timeout;  // slots; 0 none
  uint32_t queued_since;
  uint8_t state;
  uint16_t profile_flags;
  // The L2CAP channels the profile tracking follows (bt_l2cap_track.h): the
  // direction each profile's connection request travelled (bit 1 AVDTP, 3 HID, 5
  // RFCOMM, 7 BNEP, 10 PSM 0x1487; 1 controller to host) and their channel ids.
  uint16_t l2cap_directions;
  uint16_t l2cap_avdtp_req_cid, l2cap_avdtp_rsp_cid, l2cap_hid_cid, l2cap_rfcomm_cid, l2cap_bnep_cid,
      l2cap_obex_cid;
  // Packet-type adaptation (bt_adapt.h): mode (0 basic rate, 1 EDR), the current
  // preferred-rate state, flags (bit 0 enabled), seconds since the last evaluation,
  // the receive counters ([0] DM payload bits, [1] corrected bits, [2] DH good, [3]
  // DM good, [4] DH bad, [5] DM bad) and the signal measure; the link quality filter
  // (Q15 quality, reported state, weight multiplier, sample byte: bit 7 ready).
  uint8_t adapt_mode, adapt_state, adapt_flags, adapt_ticks;
  // The connection's coexistence word: bits 9 to 11 raise its links' priority
  // (BT_CoexLinkPriority).
  uint16_t coex_conn_word;
  uint32_t adapt_counters[6];
  uint32_t adapt_signal;
  uint16_t quality;
  uint8_t quality_state, quality_multiplier, quality_sample;
  BT_BufQueue host_queue;  // received packets for the host under ACL flow control
  uint8_t sub_flags;       // bit 3: the link may send data to the host
  uint16_t at_host;        // packets given to the host, not yet completed
  uint16_t tx_uncompleted; // packets from the host the baseband took, not yet reported completed
  uint16_t handle;
  uint32_t le_access_address;  // LE links
  SYS_DB_PiconetRecord* piconet;
  LLM_LmRecord* lm;  // may be null
  uint8_t link_index, lt_addr;
  uint8_t peer_addr[6];
  uint8_t peer_class[3];  // class of device from the page or inquiry
  uint8_t link_key[16];
  uint8_t key_pending;
  // Frame-interrupt fields: encryption flags (bit 1 encrypted), cipher-mode index,
  // security flags (bit 0 AES-CCM), flush flags, receive-size history (two bits a
  // frame, newest low).
  uint8_t enc_flags, cipher_index, security_flags, flush_flags;
  uint16_t rx_size_history;
  uint32_t next_flush_deadline;
  uint16_t interval;   // slots
  uint16_t mode_word;  // bits 0-1 encryption, 3 SCO bonus, 6 hold
  uint16_t missed_windows;
  // Connection fields the scheduler and the slot state machine read: supervision
  // flags (bit 2 guard), the clock of the last activity, the link-controller
  // sub-state, the scheduling priority, the ARQN to send and the countdown of
  // exchanges the transmit decision takes off.
  uint8_t supervision_flags;
  uint32_t last_activity;
  uint8_t lc_substate;
  uint8_t priority;
  uint8_t arqn_to_send;
  uint8_t tx_countdown;
  uint8_t broadcast_bytes[3];  // set to 1, 0, 8 for the broadcast link
  uint8_t pooled;  // the record is a buffer of the link manager's record pool
  // Secure Connections test modes the host set: bit 0 ACL-U in DM1, bit 1 eSCO loopback.
  uint8_t sc_test_flags;
  uint8_t disconnect_reason;
  uint8_t service_type;  // QoS service type (2 Guaranteed)
  // The link-controller record's authenticated payload timing: the last instant an
  // authenticated payload was received (native clock), the timeouts in 10 ms
  // units (BR/EDR and LE), the flag bytes (first: bit 0 encryption on; second:
  // bit 2 ping started, bit 4 LE ping started), the option byte (bit 1 ping
  // wanted) and the link's flag word (bit 1 LE encrypted, bit 5 marked for an
  // inquiry or page).
  uint32_t last_auth_payload;
  uint16_t auth_payload_timeout, le_auth_payload_timeout;
  uint8_t lc_flags[2];
  uint8_t option_byte;
  uint16_t flag_word;
  // Sniff as the link keeps it: attempt and timeout in ticks, Dsniff in slots,
  // the sniff-requested word; the request word (bit 1 and 8: sniff presence
  // wanted, bit 3: subrating) and the mode byte.
  uint16_t sniff_attempt, sniff_timeout, dsniff, sniff_requested;
  uint16_t request_word;
  uint8_t mode_byte;
  // Coexistence low-power byte (bit 0 and bit 2 set and cleared by the
  // coexistence manager's link low-power commands); 0xFF for a new link.
  uint8_t coex_lps;
};
struct LLM_LinkTableEntry {
  LLM_LinkRecord* record;
  uint8_t kind;
};
extern LLM_LinkTableEntry LLM_linkTable[LLM_LINK_COUNT];
// The pool that takes ACL data from the host, and the LE data pool.
extern BT_BufPool* LLM_aclRxPool;
extern BT_BufPool* LLM_leDataPool;
extern uint32_t LLM_leDropCount;
uint32_t LLM_connectionCount(void);  // BR/EDR connections
// Local loopback: the status the host interface puts in its Command Complete.
uint8_t LLM_loopbackStart(void);
uint8_t LLM_loopbackStop(void);
// The broadcast link, the exempt link of Host Number Of Completed Packets, and the
// transmit kick (true when the link's transmit record was idle and is now busy).
LLM_LinkRecord* LLM_broadcastLink(void);
// The link manager's mappings of the enhanced synchronous set-up: a coding
// format's id to the air coding format and to the input coding format of the
// voice setting, and a PCM data format to its input data format.
uint8_t LLM_codingFormatToAir(uint8_t id);
uint8_t LLM_codingFormatToInput(uint8_t id);
uint8_t LLM_pcmFormatToDataFormat(uint8_t format);
// The voice links: whether the link owns one of the active SCO/eSCO slots, and
// whether any SCO/eSCO link runs.
uint32_t LLM_scoIsActiveLink(const LLM_LinkRecord* link);
uint32_t LLM_scoAnyActive(void);
bool LLM_isExemptLink(const LLM_LinkRecord* link);
bool LLM_kickLinkTx(LLM_LinkRecord* link);
// Vendor debug controls of the link manager.
extern uint32_t LLM_testCounter;
void LLM_testBytes(const LLM_LinkRecord* link, uint8_t* out, uint32_t n);
void LLM_setTestPair(LLM_LinkRecord* link, uint8_t a, uint8_t b);
void LLM_setTestMode(LLM_LinkRecord* link, uint8_t mode);
uint8_t LLM_filterTableByte(uint8_t index);
bool LLM_scanActive(void);
uint16_t LLM_rfDisableValue(void);
void LLM_setAdvTxPower(uint8_t value);  // the current advertising set's
void LLM_setAdvSetTxPower(uint8_t set, uint8_t value);
// Names for the packet log: LE control PDUs by opcode, and the state and event
// names of the link manager's machines (LM, CM, SEQ, LE ENCR).
enum LLM_NameTable : uint32_t { LLM_NAMES_LE_CPDU, LLM_NAMES_LM_STATE, LLM_NAMES_LM_EVENT,
                                LLM_NAMES_CM_STATE, LLM_NAMES_CM_EVENT, LLM_NAMES_SEQ_STATE,
                                LLM_NAMES_SEQ_EVENT, LLM_NAMES_ENC_STATE, LLM_NAMES_ENC_EVENT };
const char* LLM_nameOf(LLM_NameTable table, uint8_t index);

// The coexistence timing's frame-sync report: one report per divider + 1 pulses.
struct LLM_CXM_FrameSyncReport {
  uint8_t event_count;
  uint8_t report_divider;
};
extern LLM_CXM_FrameSyncReport LLM_CXM_frameSyncReport;
// Reports the clock captured at a frame-sync pulse (vendor event 78).
void LLM_CXM_sendLteMetricsEvent(const BT_Clock* clock);

// Releases of the link manager's records (the database's reset and frees).
void LLM_connDbFreeLink(LLM_LinkRecord* link);
// Allocations of the link manager's records: a link record entered in the link
// table at `index` as an ACL link, a link-manager record, an 88-byte side record;
// null when none is free. The broadcast identifier byte, power control and the
// link-manager state set-up of a new link, and the controller's default byte.
LLM_LinkRecord* LLM_connDbAllocLink(uint8_t index);
LLM_LmRecord* LLM_connDbAllocLmRecord(void);
void* LLM_connDbAllocSideRecord(void);
extern uint8_t LLM_broadcastId;
void LLM_powerControlInit(LLM_LinkRecord* link);
void LLM_lmStateInit(LLM_LmRecord* lm);
uint8_t LLM_defaultByte(void);
void LLM_connDbReleaseLmRecord(LLM_LmRecord* lm);
void LLM_connDbFreeSecurityRecord(void* security);
void LLM_connDbReleaseIndex(uint8_t index);
void LLM_scoFreeLink(LLM_LinkRecord* link);
void LLM_dataResetQueues(void);
void LLM_SP_generateRandom(uint8_t* out, uint32_t n);
// Link fixtures for tests: a pool-buffer link record in piconet record `piconet`
// (0-3) with a link-manager record, entered in the link table at `handle`;
// null when the handle is taken or no buffer is free.
LLM_LinkRecord* LLM_standinAddLink(uint32_t piconet, uint8_t kind, uint8_t state, uint16_t handle,
                                   uint8_t lt_addr);
BT_BufPool* LLM_standinRecordPool(void);
// A fixture's link record of a synchronous kind given back (its queues flushed).
void LLM_standinFreeSyncLink(LLM_LinkRecord* link);
// A fixture's link record given back: its queues flushed, its link-manager record released.
void LLM_standinFreeLink(LLM_LinkRecord* link);

// What the link manager's stand-ins saw, in order (the tests read it).
struct llm_standin_record {
  uint32_t sco_frees;
  uint32_t lte_metrics;  // frame-sync reports, and the clock of the last
  BT_Clock lte_clock;
  // Link-controller messages routed to their owners, in order (the first 32), and
  // the piconet clock when the last one arrived.
  SLC_Notification notifications[32];
  uint32_t notification_count;
  uint32_t notification_clock;  // piconet clock when the last one was drained
  uint32_t lm_state_inits;
};
extern llm_standin_record llm_standin;
