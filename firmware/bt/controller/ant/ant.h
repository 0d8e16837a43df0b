// ANT beside Bluetooth: the host interface on the ANT ports (transport ring, message
// decoding, event filter, buffering and the data port's flow control), the channel
// engine's commands, event queue and network keys, the burst buffer and the
// advanced-burst configuration, the coexistence settings and the RF test command.
// Everything here runs on the LLM workloop unless it says otherwise.
#pragma once

#include <cstdint>

// ---- Result codes of ANT commands ----------------------------------------------------
enum : uint8_t {
  ANT_OK = 0x00,
  ANT_WRONG_STATE = 0x15,
  ANT_NOT_OPEN = 0x16,
  ANT_IN_PROGRESS = 0x1F,
  ANT_SEQUENCE_ERROR = 0x20,
  ANT_TRANSFER_FAILED = 0x21,
  ANT_BUFFER_FULL = 0x22,
  ANT_DATA_TOO_LONG = 0x27,
  ANT_INVALID_MESSAGE = 0x28,
  ANT_INVALID_NETWORK = 0x29,
  ANT_INVALID_LIST = 0x30,
  ANT_INVALID_PARAMETER = 0x33,
  ANT_NO_RESPONSE = 0x50,
};

// Channel event codes (channel event message {channel, 0x01, code}).
enum : uint8_t {
  ANT_EV_SEARCH_TIMEOUT = 1,
  ANT_EV_RX_FAILED = 2,
  ANT_EV_TX = 3,
  ANT_EV_TRANSFER_RX_FAILED = 4,
  ANT_EV_TRANSFER_TX_COMPLETED = 5,
  ANT_EV_TRANSFER_TX_FAILED = 6,
  ANT_EV_CHANNEL_CLOSED = 7,
  ANT_EV_RX_FAIL_GO_TO_SEARCH = 8,
  ANT_EV_CHANNEL_COLLISION = 9,
  ANT_EV_TRANSFER_TX_START = 10,
  ANT_EV_RING_OVERFLOW = 0x34,
  ANT_EV_QUEUE_OVERFLOW = 0x35,
  ANT_EV_RX_DATA = 0x80,
};

constexpr uint32_t ANT_CHANNELS = 8;
constexpr uint32_t ANT_NETWORKS = 8;
constexpr uint32_t ANT_MAX_MESSAGE = 35;  // length byte + id + payload
constexpr uint32_t ANT_RING_SIZE = 1024;
constexpr uint16_t ANT_MAX_BUFFERING = 984;

// ---- Configuration item 148 (ANT) ----------------------------------------------------
// Byte positions; defaults and their reasons are in the configuration description.
enum : uint16_t {
  ANT_CFG_ITEM = 148,
  ANT_CFG_ENABLE = 0,          // bit 0: the host interface takes ANT commands
  ANT_CFG_RSSI_OFFSET = 1,     // i8 added to the radio's RSSI
  ANT_CFG_CX_DEFAULTS = 8,     // 8 bytes: the coexistence priority settings' defaults
  ANT_CFG_SEARCH_LIMIT = 32,   // u16 LE: missed windows of a receive test before it stops
  ANT_CFG_RF_TEST = 36,        // bit 7 count misses in a running test, bits 0-6 the limit
  ANT_CFG_NETWORKS = 40,       // u16 LE x 3: built-in values of networks 0, 1, 2
  ANT_CFG_KEY_CHAIN_INIT = 46, // u16 LE: initial value of each pass of the key chain
};

// LLM workloop events that run the ANT handlers. The workloop runs its last two
// ANT handlers swapped: event 32 runs the engine-event transfer (handler 31) and
// event 31 the no-buffer retry (handler 32).
constexpr uint32_t ANT_LLM_EV_ENGINE_EVENTS = 32;
constexpr uint32_t ANT_LLM_EV_NO_BUFFER = 31;

// ---- Entries of the rest of the controller -------------------------------------------
// The LLM workloop's ANT events 25..32 (the link manager's handler only dispatches).
void ANT_LlmEvent(uint32_t event);
// Timer 54 (250 ms after the ring found no port buffer).
void ANT_Timer(void);
// Timer 49 (150 ms after the link manager started with ANT active).
void ANT_TimerStart(void);
// Whether the channel engine runs (a channel is open).
uint32_t ANT_IsActive(void);

// ---- Host interface --------------------------------------------------------------------
enum : uint8_t { ANT_RX_CMD = 0, ANT_RX_DATA = 1, ANT_RX_DRAIN = 2, ANT_RX_EVENTS = 4, ANT_RX_DRAIN_AFTER_SEND = 5 };
void ant_host_rx(uint8_t kind, uint8_t* packet);
// Parses the next message of a data packet: 0 done, 1 more messages, 2 held.
uint32_t ant_transport_data_rx(uint8_t* packet);
void ant_transport_cmd_rx(const uint8_t* packet);
// Decodes and runs one message ({length, id, payload}, at most 35 bytes); fills
// the reply ({length, id, payload}; length byte 0 = no reply).
void ant_msg_dispatch(const uint8_t* msg, uint8_t* reply);
// The channel response {3, 0x40, channel, message id, code}.
void ant_channel_response(uint8_t* reply, uint8_t ch, uint8_t id, uint8_t code);
uint8_t ant_burst_msg_rx(const uint8_t* msg, uint8_t* reply);
void ant_transport_put(const uint8_t* msg);
uint32_t ant_transport_send_next(void);
uint32_t ant_transport_pull_event(void);
void ant_send_startup(uint8_t reason);
uint8_t ant_reset(uint8_t reason);

struct AntTransport {
  uint8_t buffering_mode;
  uint16_t tail, head, data_offset, buffering_size, event_filter;
  uint32_t buffering_time;  // half-slots
  uint32_t last_release;
  uint32_t flags;
  uint8_t ring[ANT_RING_SIZE];
};
enum : uint32_t { ANT_TF_BURST = 1u << 0, ANT_TF_OVERFLOW = 1u << 1, ANT_TF_HOLD = 1u << 2,
                  ANT_TF_RELEASE = 1u << 3, ANT_TF_STOPPED = 1u << 4 };
struct AntHostIf {
  uint8_t reset_reason;
  uint32_t flags;
  uint8_t* held;
};
enum : uint32_t { ANT_HF_STARTUP_PENDING = 1u, ANT_HF_DRAIN_POSTED = 1u << 2, ANT_HF_EVENTS_POSTED = 1u << 3,
                  ANT_HF_HELD = 1u << 4 };
extern AntTransport ant_transport;
extern AntHostIf ant_host;

// ---- Channel engine --------------------------------------------------------------------
struct AntCoexSettings {
  uint8_t flags, a, b, c;
  uint16_t t1, t2;
  uint16_t master_time, slave_time;
  uint8_t window_count, search_count, aborted;
  uint8_t level;
};
struct AntCoexBlock2 {
  uint8_t mode;
  uint16_t value;
};
struct AntChannel {
  uint8_t status;           // bits 0-1 state, bits 4-7 channel type
  uint8_t ext_assign;
  uint8_t id[4];            // device number u16 LE, device type, transmission type
  uint8_t data[9];          // packet flags byte, 8 data bytes
  uint16_t period, next_time, waveform;
  uint8_t search_timeout, lp_search_timeout, search_priority, sharing_cycles;
  uint8_t rf, network, power;
  int8_t proximity, last_rssi;
  uint8_t agility[3];
  uint8_t agility_tries;
  uint16_t agility_acc;
  uint8_t list[4][4];
  uint8_t list_size;        // bits 0-2 size, bit 7 exclude
  uint8_t search_quarters, search_units;
  uint32_t flags;
  uint8_t received[13];     // the last received record
  uint8_t rx_burst;         // it is burst data: bit 0, and the host's sequence (bits 5-6) and last bit (7);
                            // bit 1: advanced-burst data, its 8-byte entries in adv_rx
  uint8_t adv_rx[24];       // the data of the last received advanced-burst packet
  uint8_t adv_rx_entries;
  uint8_t close_request;
  uint8_t lp_search;        // the channel searches at low priority
  uint8_t skips;            // windows taken by another channel in a row
  AntCoexSettings cx;
  AntCoexBlock2 cx2;
};
enum : uint8_t { ANT_STATE_UNASSIGNED = 0, ANT_STATE_ASSIGNED = 1, ANT_STATE_SEARCHING = 2,
                 ANT_STATE_TRACKING = 3 };
enum : uint8_t { ANT_TYPE_MASTER = 0x10, ANT_TYPE_RX_ONLY = 0x40, ANT_TYPE_SHARED = 0x20 };
enum : uint32_t { ANT_CF_COLLIDED = 1u << 2, ANT_CF_MSG_WAITS = 1u << 4, ANT_CF_NEED_DATA = 1u << 5,
                  ANT_CF_PROXIMITY = 1u << 7 };
// Packet flags byte of a data block.
enum : uint8_t { ANT_PF_TRANSFER = 0x80, ANT_PF_SEQUENCE = 0x40, ANT_PF_LAST = 0x20, ANT_PF_HOST = 0x02 };

struct AntEventEntry {
  uint8_t channel, code;
};
struct AntAdvBurstConfig {
  uint8_t enable, max_size, required, optional;
  uint16_t stall_count;
  uint8_t retries;
};
struct AntPerTest {
  uint8_t armed, endless;
  uint16_t count, received, missed, bit_error_packets, searches_lost, sent;
  uint32_t bit_errors;
  uint8_t reference[13];
};
struct AntBurst {
  uint8_t owner;            // channel owning the burst, 0xFF none
  uint8_t expected;         // expected sequence of the next host packet (0 none)
  uint8_t host_complete;    // the host marked its last packet
  uint8_t negotiation_pending;
  uint8_t failed;           // the owner's transfer failed; cleared when the host reads event 6
  uint8_t head, tail;       // ring of 128 entries of 8 bytes
  uint8_t entries[128][8];
};
struct AntEngine {
  AntEventEntry queue[8];
  uint8_t read, write, full;
  uint8_t current, search;
  uint8_t running;
  uint8_t transfer_state;
  uint8_t packet_length;
  uint8_t ext_flags;        // bit 0 always, 5 time stamp, 6 RSSI, 7 channel id
  uint16_t networks[ANT_NETWORKS];
  AntAdvBurstConfig adv;
  AntPerTest per;
  AntBurst burst;
};
extern AntChannel ant_channels[ANT_CHANNELS];
extern AntEngine ant_engine;

inline uint8_t ant_state(const AntChannel& c) { return c.status & 3; }
inline bool ant_is_master(const AntChannel& c) { return (c.status & ANT_TYPE_MASTER) != 0; }

void ant_engine_reset(void);
uint8_t ant_assign(uint8_t ch, uint8_t type, uint8_t network);
uint8_t ant_assign_extended(uint8_t ch, uint8_t flags);
uint8_t ant_unassign(uint8_t ch);
uint8_t ant_set_channel_id(uint8_t ch, const uint8_t id[4]);
uint8_t ant_set_period(uint8_t ch, uint16_t period);
uint8_t ant_open(uint8_t ch);
uint8_t ant_close(uint8_t ch);
uint8_t ant_send_data(uint8_t ch, uint8_t flags, uint32_t length, const uint8_t* data);
uint8_t ant_list_add(uint8_t ch, const uint8_t id[4], uint8_t index);
uint8_t ant_list_configure(uint8_t ch, uint8_t size, uint8_t exclude);
void ant_set_proximity(uint8_t ch, uint8_t bin);
void ant_set_agility(uint8_t ch, uint8_t f1, uint8_t f2, uint8_t f3);
uint8_t ant_set_network_key(uint8_t network, const uint8_t key[16]);
// Queues a channel event (or 0x80, received data) for the host; frame-interrupt safe.
void ant_engine_queue_event(uint8_t ch, uint8_t code);
// Builds the host message of the next queued entry into out (at least 35 bytes):
// its length byte is 0 when the queue is empty.
void ant_engine_next_message(uint8_t* out);
uint8_t ant_per_test(uint8_t sub, const uint8_t* args, uint8_t* reply);
// A tracking channel's window brought no valid packet: event 2, or back to search
// with event 8 once the misses add up (by the period). Returns the event queued.
uint8_t ant_rx_failure(uint8_t ch);
// A search window received the 13-byte record rx: the searching slave channel that
// acquires it (0xFF none), which tracks from then on and delivers the data.
uint8_t ant_acquire(const uint8_t* rx, int8_t rssi, uint16_t reception_time);
// Moves every open channel whose next time lies before target (seen from now) past
// target by whole periods (tracking) or waveforms (searching).
void ant_time_move(uint16_t now, uint16_t target);
// After the radio was busy: moves the channels that fell behind now + 9 past it;
// true when it moved them.
bool ant_engine_catch_up(uint16_t now);
// Search time-outs after a search window: every 10 quarter seconds searched are one
// 2.5 s unit, counted against the low-priority time-out, then the search time-out;
// reaching it asks for the close and queues event 1.
void ant_search_timeouts(uint8_t ch);
// Engine ticks (1/32768 s) of an elapsed Bluetooth clock span.
uint16_t ant_ticks_from_clock(uint32_t half_slots, uint32_t fraction);

// CRC-16/CCITT (polynomial 0x1021, no reflection) of one byte.
uint16_t ant_crc16_update(uint16_t crc, uint8_t byte);
// The network value a 16-byte key gives through the chain of CRC passes.
uint16_t ant_network_from_key(const uint8_t key[16], uint16_t init);
uint16_t ant_key_chain_init(void);

// ---- Air packet --------------------------------------------------------------------------
// The sync word: the network value's two bytes, each bit-reversed, high byte first.
void ant_sync_word(uint16_t network, uint8_t out[2]);
// The packet CRC's seed: the CRC from 0xFFFF over the value's low, then high byte.
uint16_t ant_crc_seed(uint16_t network);
// Whitening in place of a payload above 13 bytes from the transmit buffer: the whole
// table for new data; else the rest is still whitened from the packet's first
// build and only the flags byte, written anew, takes its table byte. Shorter
// payloads are left alone.
void ant_whiten(uint8_t* payload, uint32_t n, bool new_data);
// The n + 2 bytes on the air (payload and CRC high byte first, each bit-reversed);
// 0 when n is above 30.
uint32_t ant_air_build(const uint8_t* payload, uint32_t n, uint16_t network, uint8_t* out);
// Reverses the n + 2 received bytes into payload (n bytes) and checks the CRC; every
// packet is good while the packet-error-rate test is armed.
bool ant_air_check(const uint8_t* air, uint32_t n, uint16_t network, uint8_t* payload);

// ---- Burst buffer and advanced burst -----------------------------------------------------
uint8_t ant_burst_send(uint8_t channel_byte, const uint8_t* data, uint32_t length);
uint8_t ant_adv_burst_send(uint8_t channel_byte, const uint8_t* data, uint32_t length);
uint8_t ant_adv_burst_config(const uint8_t* payload, uint32_t length);
uint32_t ant_burst_used(void);
// Takes one 8-byte entry for the next burst packet; false when none is left.
bool ant_burst_take(uint8_t out[8]);
void ant_burst_reset(void);
// The 30-byte whitening table of payloads longer than 13 bytes.
extern const uint8_t ant_whitening[30];

// ---- Transfers -----------------------------------------------------------------------
struct AntTransfer {
  uint8_t tx_flags;       // T: the flags byte of the packet the channel sends next
  uint8_t saved_flags;    // the channel's data flags at the transfer's start
  uint16_t stall;
  uint8_t level;          // window level the transfer asks for
  uint8_t new_data;       // a new burst packet was loaded (whitening)
  uint8_t rx_sequence;    // the host's sequence of the next received burst packet
  uint8_t agreed_size, hopping, hop_counter;
  uint8_t hop_list[6];
  // Advanced-burst negotiation: the sender's state (0 capabilities awaited, 0xFF
  // the offer's answer, 1 the hop list's acknowledgement), the agreed features, the
  // negotiated packet length, whether advanced burst is active, and the transmit
  // buffer of negotiation packets.
  uint8_t neg_state, features, adv_length, adv_active;
  uint8_t tx_buf[30];
  uint8_t from_buf;       // the channel's next packet is the transmit buffer's
  uint8_t neg_built;      // the negotiation left its answer in the transmit buffer
};
extern AntTransfer ant_transfer;
// The analysis of a received packet's flags byte r against T: 0 not a transfer
// packet, 1 a transfer starts, 2 next packet, 3 retry, 4 completed, 5 and 7 end.
uint8_t ant_transfer_check(uint8_t r);
// The transfer's state machine for a result; 1 when the exchange continues.
uint8_t ant_transfer_step(uint8_t ch, uint8_t result, uint8_t r);
// End of a transfer with its events (4 receive failed; 5 completed, 6 failed when sending).
void ant_transfer_end(uint8_t ch, bool completed);
// One advanced-burst negotiation step on a received packet from the peer's
// transmit buffer (its byte 5 the command): 0 accepted, 5 refused (a required
// feature the peer lacks, or a wrong answer to the offer). The answer, when one is
// due, is left in the transfer's transmit buffer.
uint8_t ant_adv_negotiate(const uint8_t* rx, bool sender, uint16_t engine_time, uint8_t rf);
// The receiving side of a burst that starts while advanced burst is enabled answers
// with its capabilities from the transmit buffer.
void ant_adv_capabilities(const uint8_t* rx);
// A received advanced-burst packet (the agreed length): its entries wait for the host.
void ant_adv_take_rx(uint8_t ch, const uint8_t* rx);
// The advanced burst's frequency-hop list from the engine time and the RF channel.
void ant_hop_list(uint16_t engine_time, uint8_t rf, uint8_t previous_sixth, uint8_t out[6]);
// The RF channel while hopping (counter 0..5), else the channel's own.
uint8_t ant_hop_channel(const uint8_t list[6], uint8_t counter, uint8_t rf);
uint8_t ant_hop_next(uint8_t counter);

// ---- Coexistence settings and activity ---------------------------------------------------
void ant_cx_defaults(uint8_t ch);
void ant_cx_set_priority(uint8_t ch, const uint8_t* bytes);
void ant_cx_set_block2(uint8_t ch, const uint8_t* bytes);
extern uint16_t ant_cx_block2_global;
void ant_cx_activity(uint8_t ch, uint8_t kind);
void ant_cx_activity_end(uint8_t ch, uint8_t reason);
uint32_t ant_period_us(uint16_t period);
uint32_t ant_cx_activity_period(uint8_t ch);
// The window level (0 normal, 1 raised, 2 high) of the channel's next window by its
// priority settings; clears the aborted-exchange bit and the transfer-step count.
uint8_t ant_cx_evaluate(uint8_t ch);
// Window ends by the step kind of the window: not carried out by the radio, or done.
void ant_cx_window_aborted(uint8_t ch, uint8_t kind);
void ant_cx_window_done(uint8_t ch, uint8_t kind, bool received);
void ant_cx_report(uint8_t kind, uint8_t ch, uint32_t period_us, uint32_t instant, uint8_t flag, uint8_t level);

// ---- Step machine (frame interrupt) -------------------------------------------------------
// The engine's step states; 0 is the scheduling step.
enum : uint8_t { ANT_STEP_SCHEDULE = 0, ANT_STEP_SEARCH = 2, ANT_STEP_TRACK = 3, ANT_STEP_RX_REPLY = 4,
                 ANT_STEP_RX_TRANSFER = 5, ANT_STEP_MASTER_SEARCH = 8, ANT_STEP_MASTER = 9,
                 ANT_STEP_TX = 12, ANT_STEP_BUILD = 13, ANT_STEP_RX_OPEN = 14, ANT_STEP_RX_END = 15,
                 ANT_STEP_NEXT = 16 };
struct AntStep {
  uint8_t state;         // the next state to run
  uint8_t kind;          // step kind of the current exchange (2, 3, 8, 9, then 4, 5, 6, 10, 11, 12)
  uint8_t cont;          // the running state asks to go on at once
  uint8_t idle;          // nothing is due soon: a passed wait still posts its window
  uint8_t received;      // the last receive window brought a good packet
  uint8_t alt;           // alternate (fast) reply timing
  uint8_t k;             // reply-timing correction in ticks
  uint8_t waiting;       // a window was posted and has not begun yet
  uint8_t window_kind;   // the kind of the posted window
  uint8_t share_count;   // scheduling steps of the present search channel
  uint8_t search_quarters;  // length of the coming search window in quarter seconds
  uint8_t reply_due;     // the last received packet asks for an answer
  uint16_t now;          // engine time
  uint16_t target;       // engine time of the next step
  uint16_t last_sync;    // engine time of the reference clock
  uint16_t last_rx;      // reception time of the last good packet
  uint16_t mark;         // the advance mark
  uint16_t window_start;
  uint16_t step_length;  // ticks of a receive window
  uint16_t delay, next_delay;
  uint16_t acc;          // remainder of the tick-to-clock conversion (1/512 us)
  uint32_t ref_clock, ref_fraction;      // reference clock {half-slots, 1/16 us}
  uint32_t instant, instant_fraction;    // the last computed window instant
  uint32_t open_clock, open_fraction;    // the receive window's opening instant
  uint8_t rx_flags;      // flags byte of the last packet received
  uint8_t rx[30];        // the last received payload
};
extern AntStep ant_step;
// One run of the state machine (loops while a state continues). Does nothing while
// a posted window has not begun.
void ant_engine_step(void);
// The window the engine posted begins (its job runs): the next step may run.
void ant_window_begin(void);
// Engine start (open of the first channel) and resynchronisation.
void ant_engine_resync(void);
// The next step kind and delay at the end of an exchange.
void ant_next_step(void);
// What the next packet of the current channel carries.
void ant_prepare_tx(void);
// Builds the current channel's air packet into the radio record.
void ant_build_tx_packet(void);
// Programs the receiver for the current channel.
void ant_build_rx(void);
// A receive window ended: takes the radio record's reception (if any).
void ant_rx_done(void);
// Handles the received packet of the current step by its kind.
void ant_rx_process(void);

// ---- Time conversion ------------------------------------------------------------------------
// Ticks since the reference clock (native clock now), added to base.
uint16_t ant_time_now(uint32_t ref_clock, uint32_t ref_fraction, uint16_t base);
// The Bluetooth clock instant of engine time t (from the reference clock, keeping the
// conversion's remainder); with a window request it reports and posts the window.
void ant_time_to_clock(uint16_t t, uint32_t* clock, uint32_t* fraction);
// The dispatcher priority of a window by its mode and level (a preemption credit
// gives protected windows while it lasts).
uint16_t ant_bb_priority(uint8_t mode, uint8_t level);
extern uint8_t ant_preemption_credit;
// The coexistence side of a window: its reports and level, and its mode (2 burst,
// 1 search, 0 other).
uint8_t ant_cx_window(uint8_t ch, bool receive, uint32_t instant_us, uint8_t* mode);
// The radio window of a wait: transmit (kinds 9, 12) or receive (2, 3, 4, 5, 8).
void ant_bb_window(uint8_t kind);

// ---- Baseband side ----------------------------------------------------------------------
struct SLC_DispatchJob;
struct AntBaseband {
  uint8_t state;            // 0 idle, 1 transmit, 2 receive test, 3 receive, 4 stopping
  uint8_t rf;
  void* link;               // the ANT link record
  uint8_t active;           // the link is the engine's (from start to the next start)
  uint8_t level, mode, job_rf;  // coexistence level, window mode and RF channel of the pending job
  uint8_t stepped;          // the engine stepped in this window (frame interrupt)
  uint8_t live;             // a window job of this engine run holds the radio
  uint8_t in_frame;         // the frame interrupt runs the engine (jobs post without a wake kick)
  uint8_t refused;          // the coexistence manager refused the medium for this window
  uint8_t nonzero_windows;  // windows of a non-zero mode in a row (counted with the option below)
  // The ANT scheduling option: the on-time window job gives the radio back after a
  // run of non-zero-mode windows, the late one lets a search catch up in the same
  // frame. No description says what switches it on; off unless set.
  uint8_t sched_option;
  // The frame interrupt's option byte: bit 0 makes the late search catch-up run
  // while the level stays 0 (up to 20 sequences) and keeps 0x0A0 and 0x0A4.
  uint8_t frame_option;
  uint16_t misses;          // receive-test windows without the test packet
  SLC_DispatchJob* window_job;  // the pending window job (kind 61)
  SLC_DispatchJob* end_job;     // the pending end of a receive window (kind 62)
  uint32_t instant, instant_fraction;  // native clock of the pending window
  uint8_t rx_buf[44];       // the received packet: a 2-byte length word and up to 42 bytes
  uint32_t rx_packets, rx_empty;  // statistics: packets received, windows with nothing
};
struct AntRadio {
  uint8_t rf_test, endless, payload_length, option;
  uint16_t interval, count;
  uint8_t sync[2];
  uint8_t packet[40];
  uint8_t packet_length;
  // Programmed by the engine for the coming window.
  uint8_t rf;               // MHz above 2400
  uint8_t power;            // transmit power level
  uint8_t rx_length;        // receive length: packet bytes - 7
  uint16_t rx_window_us;
  // Filled by the baseband at a window's end: the received air bytes, their
  // count, the native clock as the reception ended and the radio's RSSI.
  uint8_t rx_air[42];
  uint8_t rx_count;
  uint32_t rx_clock, rx_fraction;
  int8_t rx_rssi;
};
// The RF test's receive counters: windows, receptions of the right length, CRC
// errors and packets with bit errors, the bit-error sums by part of the packet.
struct AntTestCounters {
  uint16_t windows, armed, received, errors, crc_errors;
  uint8_t crc[2];  // of the last packet
  uint32_t header_bits, flag_bits, payload_bits, sync_bits, total;
};
extern AntTestCounters ant_test_counters;
// A receive-test window ended with the received packet (null: nothing of the
// expected length): counted and compared bit by bit with the expected test packet.
void ant_rf_test_rx(const uint8_t* packet, uint32_t length);
// The end of a test window: reaching the packet count stops a running test once
// (state 4, event 25).
void ant_rf_test_window_end(void);
extern AntBaseband ant_bb;
extern AntRadio ant_radio;
void ant_bb_set_state(uint8_t state);
uint8_t ant_rf_test(const uint8_t* payload, uint32_t length, uint8_t* reply);
void ant_bb_state_event(void);
void ant_engine_start(void);
void ant_engine_stop(void);
