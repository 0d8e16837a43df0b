// LE connections in the frame engine: the LE connection record the link
// manager keeps for each LE link, the initiator's descriptors (42 listening, 43
// CONNECT_REQ sent and the master connection created, 57 listening on after a
// refused advertiser), the slave connection created from a peer's CONNECT_REQ,
// the connection-event arithmetic at run time (the next event, instants of a
// connection update and a channel map, catching up) and the acknowledgement of
// LL control PDUs.
#pragma once

#include <cstdint>

#include "pfal_crypto.h"
#include "pfal_lc_le.h"
#include "slc_dispatcher.h"
#include "slc_sniff.h"

struct LLM_LinkRecord;
struct SLC_ActivityCtx;

// One set of connection parameters (intervals in 1.25 ms units, the timeout in
// 10 ms units); the pending set also carries its anchor (ticks) and instant.
struct SLC_LeConnParams {
  uint32_t anchor;
  uint16_t instant, window_offset, interval, timeout, latency, offset_value;
  uint8_t window_size;
  uint8_t hop;  // low 5 bits
};
// The LE event record of a slave link: the frame engine's side of the subrate
// sub-record the link manager gives a slave-side link (it exists while the
// link's link-manager record holds one). The slave's latency runs as subrating:
// with latency L the slave may let L events pass and listens at every
// (L + 1)-th. `subrate`: base = L + 1, a change due at its change instant
// (applied at the slave's event start), busy while a channel map is pending.
struct SLC_LeEventRecord {
  SLC_SniffSubrate subrate;
  uint8_t latency_flags;  // bit 0 the link has a latency, bit 1 catch-up: its events run one by one
  uint8_t flags;          // bit 1 waiting for the first acknowledgement, bit 3 a missed anchor (or a late event)
};
constexpr uint8_t SLC_LE_LATENCY_ON = 0x01, SLC_LE_LATENCY_CATCH_UP = 0x02;
constexpr uint8_t SLC_LE_EV_FIRST_ACK = 0x02, SLC_LE_EV_MISSED = 0x08;
// The LE connection record of a link (the link manager's).
struct SLC_LeConn {
  LLM_LinkRecord* link;
  SLC_DispatchJob* event_job;
  SLC_LeConnParams cur, pending;
  uint16_t map_instant;
  uint8_t map[5], pending_map[5];
  uint16_t event_counter;
  uint8_t unmapped;         // the last unmapped channel
  SLC_LeConnChannel channel;  // access address, CRC initialisation, current data channel
  uint8_t remap[37];
  uint32_t anchor;  // the next anchor, ticks
  uint16_t missed_limit;
  uint8_t allowed_latency;
  uint8_t flags;    // bit 0 an update pending, bit 1 a channel map pending, bit 2 a supervision change pending
  uint8_t variant;  // 0..3: the descriptor of the event by role
  uint8_t slave;    // 1: we are the slave
  uint8_t phase;    // 0 new, 1 first PDU received, 2 established
  uint8_t ll_flags;  // bit 0 cleared when a PDU is sent, bit 2 LL_TERMINATE_IND received, bit 3 encryption
                     // starting, bit 4 the termination to report once our acknowledgement was sent
  uint8_t events_without_rx;
  uint8_t sca;  // the master's sleep clock accuracy field (0-7)
  uint8_t peer_type, peer[6];
  uint16_t timeout_slots;  // the supervision timeout word (slots)
  uint32_t last_sync;      // native clock of the last reception
  uint32_t widening_ppm;
  uint16_t window_us;  // the receive window of the slave's next event
  // The slave's view of the master's timing: the anchor lies anchor_frac
  // (1/16 us) into the tick `anchor`; the widening grows by widening_step per
  // event since the last reception latched the anchor to the master's packet.
  uint16_t anchor_frac;
  uint32_t widening_us;
  uint16_t widening_step;
  uint8_t first_rx;  // the event's first reception (the widened window) is still to come
  // The saved receive instant: the anchor of the running event, latched to the
  // master's packet on a slave; the close plans the next event after it.
  uint32_t rx_instant;
  SLC_LeEventRecord ev;  // used only while the link has its subrate sub-record
  // LE encryption (the link manager's): bit 0 transmit, bit 1 receive
  // encrypted; bit 2 a pause request in flight; bit 6 the keys to load.
  uint8_t enc;
  PFAL_CRYPTO_LeRecord* cipher;
};
constexpr uint32_t SLC_LE_CONNS = 8;
constexpr uint8_t SLC_LE_TERMINATE_RECEIVED = 0x04, SLC_LE_REPORT_PENDING = 0x10;
// The baseband's termination report (the link manager's CMeLE_TERMINATE_BB).
constexpr uint8_t SLC_LE_NOTE_TERMINATED = 155;
// The connection-record state of an LE link.
constexpr uint8_t SLC_LE_LINK_STATE = 14;
// The LE connection records by link (the link manager registers them; null when none).
extern SLC_LeConn* SLC_leConns[SLC_LE_CONNS];
SLC_LeConn* SLC_LeConnOf(const LLM_LinkRecord* link);
// The connection's LE event record, or null (a master-side link has none).
SLC_LeEventRecord* SLC_LeEventRecordOf(SLC_LeConn* c);
// Connections created since start (the scheduler's new-connection mark).
extern uint32_t SLC_leNewConnections;
// LE engine resets the connection closes ran (a busy crypto engine at the close).
extern uint32_t SLC_leEngineResets;

// --- Initiating ----------------------------------------------------------------------
// The initiator's record (SLC_leScan[1]) names the link being created and its
// connection record; the CONNECT_REQ's link-layer data is SLC_leConnReqData.
struct SLC_LeInitiator {
  LLM_LinkRecord* link;
  uint8_t peer_type, peer[6];  // the advertiser to connect to (without the white list)
  int8_t min_rssi;
  uint8_t min_rssi_set;
  uint8_t connected;  // the CONNECT_REQ went out and the master connection exists
  uint32_t request_clock;  // the clock the first anchor was computed from
};
extern SLC_LeInitiator SLC_leInit;
uint32_t SLC_LeInitRx(SLC_ActivityCtx* done);
uint32_t SLC_LeInitExit(SLC_ActivityCtx* done);
uint32_t SLC_LeConnectReqTx(SLC_ActivityCtx* next);
uint32_t SLC_LeMasterConnect(SLC_ActivityCtx* next);
uint32_t SLC_LeConnectReqExit(SLC_ActivityCtx* done);
uint32_t SLC_LeInitListenEnd(SLC_ActivityCtx* done);

// --- The slave side --------------------------------------------------------------------
// A CONNECT_REQ accepted by the advertiser: the slave connection of the record
// with its first event job (kind 52). False, with nothing changed, when the
// request is not valid or no job buffer is free.
bool SLC_LeCreateSlave(SLC_LeConn* c, const uint8_t* initiator, uint8_t initiator_type, const uint8_t lldata[22]);
// The master's sleep clock accuracy in ppm by the SCA field.
uint32_t SLC_LeScaPpm(uint8_t sca);
// The slave's receive window of its next event (the LE resynchronisation
// record the scan chain serves): it opens at the frame boundary `open` and
// must have opened before `end`.
struct SLC_LeSlaveWindow {
  SLC_LeConn* conn;
  uint32_t open, end;  // ticks
};
extern SLC_LeSlaveWindow SLC_leSlaveWindow;
// The frame boundary at or before the earliest instant the master's packet may
// come (the anchor less the widening and a margin).
uint32_t SLC_LeSlaveOpen(const SLC_LeConn* c);
// The window from the frame boundary `from` to the latest instant the master's
// packet may start (with the transmit window while none was heard), us.
uint32_t SLC_LeSlaveWindowUs(const SLC_LeConn* c, uint32_t from);
// The widening's growth per event: the master's and our clock accuracy over one
// interval, rounded up, us.
void SLC_LeSlaveWidening(SLC_LeConn* c);
// The anchor latched to the master's packet just received (its start in the
// receive timestamp, on the piconet's clock); the widening restarts at 0.
void SLC_LeSlaveLatch(SLC_LeConn* c);
constexpr uint32_t SLC_LE_SLAVE_MARGIN_US = 20;

// --- Connection-event arithmetic ---------------------------------------------------------
// The next event: counter, unmapped channel, anchor (or a connection update at
// its instant), a channel map at its instant.
void SLC_LeNextEvent(SLC_LeConn* c);
// 1 when applied (the instant is now); a passed instant is reported (152 {link, 40}) and dropped.
uint32_t SLC_LeConnUpdateInstant(SLC_LeConn* c);
uint32_t SLC_LeChannelMapInstant(SLC_LeConn* c);
void SLC_LeSupervisionAtInstant(SLC_LeConn* c);
// Steps the connection's events until its event job's instant is after `clock`;
// the events stepped. With bit 8 of the LE control word a master with an interval below 12
// units skips ceil(12 / interval) more.
uint32_t SLC_LeCatchUp(SLC_LeConn* c, uint32_t clock);
extern uint16_t SLC_leControlWord;
// The instant of the event job at an anchor: the frame engine starts an LE
// event's air work at the frame boundary after its job ran, so the job runs one
// frame (4 ticks) ahead and the event's first packet leaves (or its receive
// window opens) at the anchor.
constexpr uint32_t SLC_LE_EVENT_LEAD = 4;
uint32_t SLC_LeEventInstant(const SLC_LeConn* c);
// The data channel of the current unmapped channel.
uint8_t SLC_LeDataChannel(const SLC_LeConn* c);

// --- Connection-event jobs and descriptors ----------------------------------------------
uint32_t SLC_LeConnEventMaster(SLC_DispatchJob* job);  // kinds 45, 51
uint32_t SLC_LeConnEventSlave(SLC_DispatchJob* job);   // kinds 46, 52
uint32_t SLC_LeConnEventLate(SLC_DispatchJob* job);
// Kind 50: the event job replaced by a protected copy (variant 3); kind 40 for an
// LE link: its events re-anchored to the clock and caught up in a new job. Without
// a job buffer nothing changes.
uint32_t SLC_LeConnEventReplace(SLC_DispatchJob* job);
uint32_t SLC_LeReanchor(SLC_DispatchJob* job);
// The link's LE keys, IV and packet counters into the engine when either
// direction is encrypted.
void SLC_LeKeyRefresh(SLC_LeConn* c);
void SLC_LeConnChannelSetup(void);
uint32_t SLC_LeConnTx(SLC_ActivityCtx* next);
uint32_t SLC_LeConnRxSetup(SLC_ActivityCtx* next);
uint32_t SLC_LeConnRxDone(SLC_ActivityCtx* done);
uint32_t SLC_LeConnRx(SLC_ActivityCtx* done);
uint32_t SLC_LeConnFrameEnd(SLC_ActivityCtx* done);
uint32_t SLC_LeConnClose(SLC_ActivityCtx* done);

// The next data fragment of the link into its retransmission record (retransmission
// pending): at most 27 bytes from at most 4 host buffers of one L2CAP packet; an
// empty PDU (LLID 1) when nothing may be sent. 1 with data.
constexpr uint16_t SLC_LE_MAX_FRAGMENT = 27;
uint32_t SLC_LeNextFragment(LLM_LinkRecord* link);
// MD: more follows and the event's PDUs below its limit.
constexpr uint32_t SLC_LE_PDUS_PER_EVENT = 4;
uint32_t SLC_LeMoreData(uint32_t more_follows, uint32_t count, uint32_t limit);

// --- LL control PDUs ----------------------------------------------------------------------
// An acknowledged LL control PDU ({.., byte 3: length and flags, byte 4 on: the
// PDU}). When bit 7 of byte 3 asks for it, notification 148 {link, opcode, PDU}
// hands the PDU to the link manager, which frees it; otherwise it is freed here.
void SLC_LeAckControl(uint8_t* pdu, LLM_LinkRecord* link);
