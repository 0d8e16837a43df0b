// LE connections: the connection-event arithmetic (next event, instants,
// catching up), the slave connection created from a peer's CONNECT_REQ, the
// connection-event jobs (kinds 45, 46, 51, 52 and the late path) and the
// connection-event descriptors (47-50, 54-56): the data PDU sent, the
// acknowledgement by SN/NESN, the phases of a new connection and the close of
// each event, which plans the next one.
#include "slc_le_conn.h"
#include "slc_acl_frag.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_trace.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "hif_server.h"
#include "llm_lmp.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_states.h"
#include "slc_acl.h"
#include "slc_afh.h"
#include "slc_frame.h"
#include "slc_le.h"
#include "slc_notify.h"
#include "slc_sniff.h"
#include "sys_db.h"

SLC_LeConn* SLC_leConns[SLC_LE_CONNS];
SLC_LeSlaveWindow SLC_leSlaveWindow;
uint32_t SLC_leNewConnections;
uint32_t SLC_leEngineResets;
uint16_t SLC_leControlWord;

namespace {
constexpr const char* kFile = "SLC_FrameInt";
constexpr uint32_t kItemCoexPriorities = 63, kItemPriority = 79;
constexpr uint8_t kCoexConnection = 22;
constexpr uint16_t kProtected60 = 0x803C;
constexpr uint8_t kNoteCreated = 147, kNoteControlAcked = 148, kNoteDropped = 151, kNoteFailed = 152,
                  kNoteUpdated = 153;
constexpr uint8_t kInstantPassed = 40, kMicFailure = 0x3D, kNotEstablished = 0x3E;
constexpr uint8_t kFirstEvents = 6;
constexpr uint8_t kMasterDesc[4] = {49, 47, 47, 54}, kSlaveDesc[4] = {50, 56, 48, 55};
constexpr uint16_t kMaxRx = 31;  // the longest payload taken (27 bytes and a MIC)
constexpr uint32_t kOwnPpm = 20;  // our sleep clock's accuracy

uint32_t wrap(uint32_t v) { return v & BT_CLOCK_MASK; }
bool after(uint32_t a, uint32_t b) { return SLC_LeClockAfter(a, b); }
uintptr_t word_of(const LLM_LinkRecord* l) { return reinterpret_cast<uintptr_t>(l); }

// The state of the running connection event.
SLC_DispatchJob* g_frameJob;  // the job the running event started from
uint8_t g_rxThisEvent;       // a packet was heard in the event
uint8_t g_rxErrors;          // consecutive receptions without a good payload
uint8_t g_pdusThisEvent;     // PDUs sent in the event
uint8_t g_mdSent;            // the MD bit of the last PDU sent
uint8_t g_peerMd;            // the MD bit of the last PDU received
uint8_t g_micFailed;         // the payload just received failed its MIC check

constexpr uint8_t kEncTx = 0x01, kEncRx = 0x02, kEncSealed = 0x08, kEncKeysToLoad = 0x40;
constexpr uint8_t kPauseEncRsp = 0x0B;
constexpr uint8_t kNotePauseAcked = 154;
constexpr uint32_t kLlmEventEncryptedRx = 23;

// The 39-bit packet counter + 1; the direction bit (bit 39) is kept.
void bump_counter(uint8_t counter[5]) {
  uint64_t v = 0;
  for (int i = 4; i >= 0; --i) v = v << 8 | counter[i];
  const uint64_t direction = v & (1ull << 39);
  v = ((v + 1) & 0x7FFFFFFFFFull) | direction;
  for (int i = 0; i < 5; ++i) counter[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t free_job(SLC_DispatchJob* job) {
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
  return 0;
}
SLC_LeConn* conn_of(const SLC_ActivityCtx* a) { return a ? SLC_LeConnOf(a->link) : nullptr; }

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The event's activity: role, descriptor by the variant, data channel.
uint32_t start_event(SLC_DispatchJob* job, bool slave) {
  auto* link = reinterpret_cast<LLM_LinkRecord*>(job->context);
  SLC_LeConn* c = SLC_LeConnOf(link);
  if (!c || c->event_job != job || !link->piconet) return free_job(job);
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  SLC_ActivityCtx& a = SLC_activity;
  a.link = link;
  a.piconet = link->piconet;
  a.addressed_link = link;
  a.params = nullptr;
  a.mode_flags = 0;
  a.descriptor = &SLC_ActivityDescTable[(slave ? kSlaveDesc : kMasterDesc)[c->variant & 3]];
  a.ap.mode = slave ? 7 : 8;
  a.ap.coex_priority = SLC_LeConfigByte(kItemCoexPriorities, 42);
  a.ap.coex_activity = kCoexConnection;
  a.ap.per_frame = 0;
  a.le_word = 0;
  a.ant_word = 2;  // not a scan record
  for (uint8_t& b : a.le_bytes) b = 0;
  a.le_bytes[1] = c->allowed_latency;
  a.le_bytes[4] = 0xFF;
  c->channel.data_channel = SLC_LeDataChannel(c);
  SLC_activityPiconet = a.piconet;
  g_frameJob = job;
  g_rxThisEvent = 0;
  g_pdusThisEvent = 0;
  g_mdSent = 0;
  g_peerMd = 0;
  g_micFailed = 0;
  SLC_LeSupervisionAtInstant(c);
  c->rx_instant = c->anchor;
  if (slave) {
    SLC_leEventClock = SLC_currentClock;
    // A due latency change: the subrate becomes the base from the change instant on.
    SLC_LeEventRecord* ev = SLC_LeEventRecordOf(c);
    SLC_SniffSubrate* sr = ev ? &ev->subrate : nullptr;
    if (sr && sr->change_pending && !after(sr->change_instant, c->anchor)) {
      sr->current = sr->base ? sr->base : 1;
      sr->limit = 0;
      sr->limit_active = 0;
      sr->next_anchor = sr->change_instant;
      sr->change_pending = 0;
    }
    // The widened window of the event: open before the anchor, and late by at
    // most the anchor's own frame (a transmit window while none was heard).
    c->first_rx = 1;
    const uint32_t tw = c->phase == 0 ? 4u * c->cur.window_size : 0;
    SLC_leSlaveWindow = {c, SLC_LeSlaveOpen(c), wrap(c->anchor + 1 + tw)};
  }
  return 1;
}

// The link's subrating when it is in force, else null: a subrate above 1, no
// channel map pending (busy), the master's acknowledgement of our first PDU
// received, and no catch-up after a missed anchor.
SLC_SniffSubrate* subrating_of(SLC_LeConn* c) {
  SLC_LeEventRecord* ev = SLC_LeEventRecordOf(c);
  if (!ev || ev->subrate.current <= 1 || ev->subrate.busy) return nullptr;
  if ((ev->flags & SLC_LE_EV_FIRST_ACK) || (ev->latency_flags & SLC_LE_LATENCY_CATCH_UP)) return nullptr;
  return &ev->subrate;
}
uint32_t subrate_of(SLC_LeConn* c) {
  const SLC_SniffSubrate* sr = subrating_of(c);
  return sr ? sr->current : 1;
}

uint16_t adapted_priority(SLC_LeConn* c) {
  const uint16_t base = static_cast<uint16_t>(SLC_LeConfigByte(kItemPriority, 4) | SLC_LeConfigByte(kItemPriority, 5) << 8);
  // One event interval: the subrated one while subrating.
  const uint32_t ticks = 4u * (c->cur.interval ? c->cur.interval : 1) * subrate_of(c);
  const uint32_t n = wrap(SYS_DB_GetNativeClock() - c->last_sync) / ticks;
  const uint32_t sup = c->timeout_slots * 2u / (2 * ticks);
  if (n == 0) c->missed_limit = static_cast<uint16_t>(sup < 16 ? sup : 16);
  if (c->missed_limit && n >= c->missed_limit) return static_cast<uint16_t>((base + 1) & SLC_PRIO_MASK);
  return static_cast<uint16_t>((base ? base - 1 : 0) & SLC_PRIO_MASK);
}
}  // namespace

SLC_LeEventRecord* SLC_LeEventRecordOf(SLC_LeConn* c) {
  return c && c->link && c->link->lm && c->link->lm->subrate ? &c->ev : nullptr;
}

SLC_LeConn* SLC_LeConnOf(const LLM_LinkRecord* link) {
  if (!link) return nullptr;
  for (SLC_LeConn* c : SLC_leConns)
    if (c && c->link == link) return c;
  return nullptr;
}

uint32_t SLC_LeScaPpm(uint8_t sca) {
  static constexpr uint16_t kPpm[8] = {500, 250, 150, 100, 75, 50, 30, 20};
  return kPpm[sca & 7];
}

// --- Arithmetic ----------------------------------------------------------------------------
uint32_t SLC_LeEventInstant(const SLC_LeConn* c) {
  return wrap((c->slave ? SLC_LeSlaveOpen(c) : c->anchor) - SLC_LE_EVENT_LEAD);
}

// --- The slave's timing ----------------------------------------------------------------------
namespace {
// The start of the packet just received (its latched timestamp) on the piconet's clock.
BT_Clock rx_start_on(const SYS_DB_PiconetRecord* p) {
  const BT_Clock at = {pfal_bb_in(BB_RX_TIMESTAMP) & BT_CLOCK_MASK,
                       static_cast<uint16_t>(pfal_bb_in(BB_RX_TIMESTAMP + 4) % 5000)};
  BT_Clock on_piconet;
  PFAL_LC_ClockAdd(&at, &p->offset, &on_piconet);
  on_piconet.clock &= BT_CLOCK_MASK;
  on_piconet.fraction = static_cast<uint16_t>(on_piconet.fraction % 5000);
  return on_piconet;
}
}  // namespace

uint32_t SLC_LeSlaveOpen(const SLC_LeConn* c) {
  constexpr uint32_t kTickUnits = 5000;  // 1/16 us per 312.5 us tick
  const uint32_t early = (c->widening_us + SLC_LE_SLAVE_MARGIN_US) * 16;
  const uint32_t back = early > c->anchor_frac ? (early - c->anchor_frac + kTickUnits - 1) / kTickUnits : 0;
  return wrap(c->anchor - back) & ~3u;
}

uint32_t SLC_LeSlaveWindowUs(const SLC_LeConn* c, uint32_t from) {
  const uint32_t ticks = wrap(c->anchor - from);
  // A boundary after the anchor (a late start) keeps only what is left of the widening.
  const int64_t to_anchor = ticks < 0x8000000 ? (int64_t{ticks} * 5000 + c->anchor_frac) / 16
                                              : -((int64_t{wrap(from - c->anchor)} * 5000 - c->anchor_frac) / 16);
  const int64_t us = to_anchor + c->widening_us + SLC_LE_SLAVE_MARGIN_US +
                     (c->phase == 0 ? 1250 * int64_t{c->cur.window_size} : 0);
  return us < 1 ? 1 : us > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(us);
}

void SLC_LeSlaveWidening(SLC_LeConn* c) {
  c->widening_us += c->widening_step;
  // Never wider than half the interval less the turnaround (the Core's limit).
  const uint32_t cap = c->cur.interval * 1250u / 2 - 150;
  if (c->cur.interval && c->widening_us > cap) c->widening_us = cap;
  c->window_us = static_cast<uint16_t>(2 * c->widening_us + 40 + 1250u * c->cur.window_size);
}

void SLC_LeSlaveLatch(SLC_LeConn* c) {
  const SYS_DB_PiconetRecord* p = c && c->link ? c->link->piconet : nullptr;
  if (!p) return;
  const BT_Clock at = rx_start_on(p);
  c->anchor = at.clock;
  c->anchor_frac = at.fraction;
  c->widening_us = 0;
  c->rx_instant = at.clock;
  // Heard again: the latency counts from this anchor, and a catch-up after a
  // missed anchor is over.
  if (SLC_LeEventRecord* ev = SLC_LeEventRecordOf(c)) {
    ev->subrate.next_anchor = at.clock;
    ev->latency_flags = static_cast<uint8_t>(ev->latency_flags & ~SLC_LE_LATENCY_CATCH_UP);
  }
}

uint8_t SLC_LeDataChannel(const SLC_LeConn* c) { return c->unmapped < 37 ? c->remap[c->unmapped] : 0; }

uint32_t SLC_LeConnUpdateInstant(SLC_LeConn* c) {
  if (!(c->flags & 0x01)) return 0;
  const uint32_t when = SLC_InstantCompare(c->pending.instant, c->event_counter);
  if (when == 0) {
    c->flags = static_cast<uint8_t>(c->flags & ~0x01);
    SLC_NotifyLinkManager(kNoteFailed, word_of(c->link), kInstantPassed);
    return 0;
  }
  if (when == 2) return 0;
  const SLC_LeConnParams old = c->cur;
  SLC_LeEventRecord* ev = SLC_LeEventRecordOf(c);
  if (c->slave) {
    const uint32_t move = 4u * (old.interval + c->pending.window_offset);
    c->anchor = wrap(c->anchor + move);
    if (ev) ev->subrate.next_anchor = wrap(ev->subrate.next_anchor + move);
  } else {
    c->anchor = c->pending.anchor;
  }
  // A new timeout that the old one could not outlast applies at once.
  if (uint32_t{old.interval} + c->pending.window_offset + c->pending.window_size >= 8u * old.timeout)
    c->timeout_slots = static_cast<uint16_t>(16u * c->pending.timeout);
  c->cur = c->pending;
  c->flags = static_cast<uint8_t>((c->flags & ~0x01) | 0x04);
  if (c->link) c->link->interval = static_cast<uint16_t>(2 * c->cur.interval);
  c->allowed_latency = static_cast<uint8_t>(c->cur.latency > 255 ? 255 : c->cur.latency);
  if (ev) {
    // The new latency is a change from this anchor on: the instant's event is
    // listened to, and the slave's next event start applies the new subrate.
    SLC_SniffSubrate& sr = ev->subrate;
    sr.base = static_cast<uint16_t>(c->cur.latency < 0xFFFF ? c->cur.latency + 1 : 0xFFFF);
    sr.change_instant = c->anchor;
    sr.change_pending = 1;
    sr.current = 1;
    ev->latency_flags = static_cast<uint8_t>(c->cur.latency ? ev->latency_flags | SLC_LE_LATENCY_ON
                                                            : ev->latency_flags & ~SLC_LE_LATENCY_ON);
  }
  // The old parameters, copied: interval, latency, timeout.
  SLC_NotifyLinkManagerWords(kNoteUpdated, word_of(c->link),
                             uintptr_t{old.interval} | uintptr_t{old.latency} << 16 |
                                 static_cast<uintptr_t>(uint64_t{old.timeout} << 32));
  c->last_sync = SYS_DB_GetNativeClock();
  return 1;
}

uint32_t SLC_LeChannelMapInstant(SLC_LeConn* c) {
  if (!(c->flags & 0x02)) return 0;
  const uint32_t when = SLC_InstantCompare(c->map_instant, c->event_counter);
  if (when == 0) {
    c->flags = static_cast<uint8_t>(c->flags & ~0x02);
    SLC_NotifyLinkManager(kNoteFailed, word_of(c->link), kInstantPassed);
    return 0;
  }
  if (when == 2) return 0;
  std::memcpy(c->map, c->pending_map, 5);
  SLC_AFH_BuildRemapTable(c->remap, c->map);
  c->flags = static_cast<uint8_t>(c->flags & ~0x02);
  // The slave listened up to the map's instant; its latency may apply again.
  if (SLC_LeEventRecord* ev = SLC_LeEventRecordOf(c)) ev->subrate.busy = 0;
  // The link manager learns that the new map is in use (153 with value 1).
  (void)SLC_NotifyLinkManagerPosted(kNoteUpdated, word_of(c->link), 1, 0);
  return 1;
}

void SLC_LeSupervisionAtInstant(SLC_LeConn* c) {
  if (!c || !(c->flags & 0x04)) return;
  if (SLC_InstantCompare(c->cur.instant, c->event_counter) == 2) return;
  c->timeout_slots = static_cast<uint16_t>(16u * c->cur.timeout);
  c->flags = static_cast<uint8_t>(c->flags & ~0x04);
}

void SLC_LeNextEvent(SLC_LeConn* c) {
  ++c->event_counter;
  c->unmapped = SLC_LeNextUnmapped(c->unmapped, c->cur.hop);
  if (!SLC_LeConnUpdateInstant(c)) c->anchor = wrap(c->anchor + 4u * c->cur.interval);
  (void)SLC_LeChannelMapInstant(c);
  if (c->slave) SLC_LeSlaveWidening(c);
}

namespace {
// Subrated catch-up: the next subrated anchor goes by whole subrated intervals
// until its event lies after the clock, and the connection runs its events up to
// it. Subrating ends instead (subrate 1) where that anchor would reach the
// supervision deadline, last sync + supervision timeout. False when subrating
// is not (or no longer) in force.
bool catch_up_subrated(SLC_LeConn* c, uint32_t clock, uint32_t* events) {
  SLC_SniffSubrate* sr = subrating_of(c);
  if (!sr || !c->cur.interval) return false;
  const uint32_t step = 4u * c->cur.interval * sr->current;
  const uint32_t first = wrap(sr->next_anchor - SLC_LE_EVENT_LEAD);
  if (!after(first, clock)) sr->next_anchor = wrap(sr->next_anchor + (wrap(clock - first) / step + 1) * step);
  if (c->timeout_slots && c->link->piconet) {
    const uint32_t deadline = wrap(c->last_sync + c->link->piconet->offset.clock + 2u * c->timeout_slots);
    if (!after(deadline, sr->next_anchor)) {
      sr->current = 1;
      return false;
    }
  }
  uint32_t n = 0;
  while (after(sr->next_anchor, c->anchor) && n < 0x10000) {
    SLC_LeNextEvent(c);
    ++n;
    if (!subrating_of(c)) {
      // An update at its instant ended it: the events go on one by one.
      *events = n;
      return false;
    }
  }
  // A slave's widened window can open before the anchor's frame: whole
  // subrated intervals more until its event lies ahead too.
  while (!after(SLC_LeEventInstant(c), clock) && n < 0x10000)
    for (uint32_t i = 0; i < sr->current; ++i, ++n) SLC_LeNextEvent(c);
  sr->next_anchor = c->anchor;
  *events = n;
  return true;
}
}  // namespace

uint32_t SLC_LeCatchUp(SLC_LeConn* c, uint32_t clock) {
  uint32_t n = 0;
  const bool subrated = catch_up_subrated(c, clock, &n);
  // Until the event's job lies ahead (its instant one frame before the anchor).
  while (!subrated && !after(SLC_LeEventInstant(c), clock) && n < 0x10000) {
    SLC_LeNextEvent(c);
    ++n;
  }
  const bool short_interval = c->cur.interval && c->cur.interval < 12;
  if (!subrated && !subrating_of(c) && (SLC_leControlWord & 0x100) && short_interval && !c->slave) {
    const uint32_t skip = (12u + c->cur.interval - 1) / c->cur.interval;
    for (uint32_t i = 0; i < skip; ++i) SLC_LeNextEvent(c);
    n += skip;
  }
  if (c->event_job) c->event_job->instant = SLC_LeEventInstant(c);
  return n;
}

// --- The slave connection --------------------------------------------------------------------
bool SLC_LeCreateSlave(SLC_LeConn* c, const uint8_t* initiator, uint8_t initiator_type, const uint8_t lldata[22]) {
  if (!c || !c->link || !SLC_LeConnectReqValid(lldata)) return false;
  LLM_LinkRecord* link = c->link;
  SYS_DB_PiconetRecord* p = link->piconet;
  if (!p) return false;
  // The first event needs its job: without one the request is ignored.
  SLC_DispatchJob* job = nullptr;
  SLC_GetDispatchBuffer(&job);
  if (!job) return false;
  std::memset(job, 0, sizeof *job);
  std::memcpy(&c->channel.access_address, lldata, 4);
  std::memcpy(c->channel.crc_init, lldata + 4, 3);
  c->cur = {};
  c->cur.window_size = lldata[7];
  c->cur.window_offset = u16(lldata + 8);
  c->cur.interval = u16(lldata + 10);
  c->cur.latency = u16(lldata + 12);
  c->cur.timeout = u16(lldata + 14);
  std::memcpy(c->map, lldata + 16, 5);
  c->cur.hop = lldata[21] & 0x1F;
  c->sca = lldata[21] >> 5;
  std::memcpy(c->peer, initiator, 6);
  c->peer_type = initiator_type;
  link->le_access_address = c->channel.access_address;
  link->interval = static_cast<uint16_t>(2 * c->cur.interval);
  c->timeout_slots = static_cast<uint16_t>(16u * c->cur.timeout);
  c->allowed_latency = static_cast<uint8_t>(c->cur.latency > 255 ? 255 : c->cur.latency);
  // The transmit window opens 1.25 ms and the window offset after the end of
  // the request (44 bytes on the air from the start its reception latched).
  const BT_Clock req = rx_start_on(p);
  constexpr uint32_t kRequestUnits = 44 * 8 * 16;  // 352 us
  const uint32_t units = req.fraction + kRequestUnits;
  c->anchor = wrap(req.clock + units / 5000 + 4u * (c->cur.window_offset + 1u));
  c->anchor_frac = static_cast<uint16_t>(units % 5000);
  c->event_counter = 0;
  c->unmapped = SLC_LeNextUnmapped(0, c->cur.hop);
  SLC_AFH_BuildRemapTable(c->remap, c->map);
  c->widening_ppm = SLC_LeScaPpm(c->sca) + kOwnPpm;
  c->widening_step = static_cast<uint16_t>((c->widening_ppm * 1250u * c->cur.interval + 999999) / 1000000);
  // The first window widens by the drift since the request.
  c->widening_us = (c->widening_ppm * 1250u * (c->cur.window_offset + 1u) + 999999) / 1000000;
  c->window_us = static_cast<uint16_t>(2 * c->widening_us + 40 + 1250u * c->cur.window_size);
  c->enc = 0;
  c->cipher = nullptr;
  c->slave = 1;
  c->variant = 0;
  c->phase = 0;
  c->events_without_rx = 0;
  c->ll_flags = 0;
  c->flags = 0;
  c->rx_instant = c->anchor;
  if (SLC_LeEventRecord* ev = SLC_LeEventRecordOf(c)) {
    // The latency + 1, and with a latency the first anchor twice (the change
    // instant and the subrated anchor) with its latency flags: the first event
    // applies it, once the master has acknowledged our first PDU.
    *ev = {};
    ev->subrate.current = 1;
    ev->subrate.base = static_cast<uint16_t>(c->cur.latency < 0xFFFF ? c->cur.latency + 1 : 0xFFFF);
    ev->flags = SLC_LE_EV_FIRST_ACK;
    if (c->cur.latency) {
      ev->subrate.change_instant = ev->subrate.next_anchor = c->anchor;
      ev->subrate.change_pending = 1;
      ev->latency_flags = SLC_LE_LATENCY_ON;
    }
  }
  job->kind = 52;
  job->context = reinterpret_cast<uintptr_t>(link);
  job->instant = SLC_LeEventInstant(c);
  job->priority = kProtected60;
  job->duration = static_cast<uint16_t>(4u * c->cur.window_size);
  c->event_job = job;
  SLC_DispatcherPost(job, &p->jobs);
  ++SLC_leNewConnections;
  link->state = SLC_LE_LINK_STATE;
  if (SLC_AclLink* s = SLC_AclLinkOf(link)) {
    s->tx_seqn = 0;
    s->last_rx_seqn = 0;
    s->state = 0;
    // An LE link carries L2CAP data from its first event (no set-up phase before it).
    s->service_flags |= 0x08 | 0x04;
  }
  // The piconet now holds the LE link: the scheduler keeps serving its queue.
  ++p->le_count;
  c->last_sync = SYS_DB_GetNativeClock();
  link->last_activity = c->last_sync;
  return true;
}

// --- LL control PDUs -------------------------------------------------------------------------
void SLC_LeAckControl(uint8_t* pdu, LLM_LinkRecord* link) {
  if (!pdu) return;
  // The PDU is handed over with the notification and the link manager frees it:
  // no pointer to a freed buffer leaves the interrupt. Without a notification
  // buffer, or when nobody asked, it is freed here.
  if ((pdu[3] & 0x80) &&
      SLC_NotifyLinkManagerPosted(kNoteControlAcked, word_of(link), pdu[4], reinterpret_cast<uintptr_t>(pdu)))
    return;
  BT_BufFree(pdu);
}

// --- Connection-event jobs -----------------------------------------------------------------
uint32_t SLC_LeConnEventMaster(SLC_DispatchJob* job) { return start_event(job, false); }
uint32_t SLC_LeConnEventSlave(SLC_DispatchJob* job) { return start_event(job, true); }

uint32_t SLC_LeConnEventLate(SLC_DispatchJob* job) {
  auto* link = reinterpret_cast<LLM_LinkRecord*>(job->context);
  SLC_LeConn* c = SLC_LeConnOf(link);
  if (!c || c->event_job != job || !link->piconet) return free_job(job);
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  PF_DBG_Printf(2, "late dispatch for LE opcode:%x clk:(%x), disp_time:(%x)", job->kind, SLC_currentClock,
                job->instant);
  if (SLC_LeEventRecord* ev = SLC_LeEventRecordOf(c)) ev->flags |= SLC_LE_EV_MISSED;
  (void)SLC_LeCatchUp(c, SYS_DB_GetPiconetClock(link->piconet));
  job->priority = static_cast<uint16_t>((job->priority & SLC_PRIO_PROTECTED) | adapted_priority(c));
  SLC_DispatcherPost(job, &link->piconet->jobs);
  return 0;
}

uint32_t SLC_LeConnEventReplace(SLC_DispatchJob* job) {
  auto* link = reinterpret_cast<LLM_LinkRecord*>(job->context);
  SLC_LeConn* c = SLC_LeConnOf(link);
  if (c && c->event_job && link->piconet) {
    SLC_DispatchJob* fresh = nullptr;
    SLC_GetDispatchBuffer(&fresh);
    if (fresh) {
      // A protected copy of the event (it carries a procedure's instant).
      *fresh = *c->event_job;
      fresh->queued_in = nullptr;
      fresh->priority = kProtected60;
      fresh->kind = c->slave ? 52 : 51;
      c->variant = 3;
      SLC_CancelJob(c->event_job);
      c->event_job = fresh;
      SLC_DispatcherPost(fresh, &link->piconet->jobs);
    }
  }
  return free_job(job);
}

uint32_t SLC_LeReanchor(SLC_DispatchJob* job) {
  auto* link = reinterpret_cast<LLM_LinkRecord*>(job->context);
  SLC_LeConn* c = SLC_LeConnOf(link);
  // The subrate record's job slot holds this job: it is free again once the job ends.
  if (c && link->lm && link->lm->subrate && link->lm->subrate->job == job) link->lm->subrate->job = nullptr;
  if (c && c->event_job && link->piconet && c->cur.interval) {
    const uint32_t clock = SYS_DB_GetPiconetClock(link->piconet);
    const uint32_t step = 4u * c->cur.interval;
    // Back by whole intervals to the last anchor not after the clock, undoing
    // one event per step.
    for (uint32_t n = 0; after(c->anchor, clock) && n < 0x10000; ++n) {
      c->anchor = wrap(c->anchor - step);
      --c->event_counter;
      c->unmapped = static_cast<uint8_t>(c->unmapped >= c->cur.hop ? c->unmapped - c->cur.hop
                                                                   : c->unmapped + 37 - c->cur.hop);
    }
    SLC_DispatchJob* fresh = nullptr;
    SLC_GetDispatchBuffer(&fresh);
    if (fresh) {
      *fresh = *c->event_job;
      fresh->queued_in = nullptr;
      SLC_CancelJob(c->event_job);
      c->event_job = fresh;
      // The link runs unsubrated from its new anchor.
      if (SLC_LeEventRecord* ev = SLC_LeEventRecordOf(c)) ev->subrate.current = 1;
      (void)SLC_LeCatchUp(c, clock);
      fresh->priority = static_cast<uint16_t>((fresh->priority & SLC_PRIO_PROTECTED) | adapted_priority(c));
      SLC_DispatcherPost(fresh, &link->piconet->jobs);
    }
  }
  return free_job(job);
}

// --- Connection-event descriptors --------------------------------------------------------------
void SLC_LeKeyRefresh(SLC_LeConn* c) {
  if (!c || !c->cipher || !(c->enc & (kEncTx | kEncRx))) return;
  PFAL_CRYPTO_LoadLeKeys(c->cipher);
  c->enc = static_cast<uint8_t>(c->enc & ~kEncKeysToLoad);
}

void SLC_LeConnChannelSetup(void) {
  const SLC_ActivityCtx& a = SLC_activity;
  if (a.piconet) {
    pfal_bb_out(BB_CLK_OPERAND, a.piconet->offset.clock);
    pfal_bb_out(BB_CLK_OPERAND + 4, a.piconet->offset.fraction);
    pfal_bb_out(BB_CLK_CMD, BB_CLK_SET_OFFSET);
  }
  if (SLC_LeConn* c = conn_of(&a)) {
    PFAL_LC_SetupLeConnChannel(&c->channel);
    SLC_LeKeyRefresh(c);
  }
  PFAL_LC_lePreEventHook = [] { PFAL_LC_SetupLeConnTx(&SLC_activity); };
}

uint32_t SLC_LeNextFragment(LLM_LinkRecord* link) {
  SLC_AclLink* s = SLC_AclLinkOf(link);
  if (!s) return 0;
  SLC_AclFragment& f = s->retx;
  f = SLC_AclFragment{};
  f.llid = 1;
  s->retx_pending = 1;
  uint8_t* head = link->tx_queue.head;
  if (!head || !(s->service_flags & 0x04) || (link->flush_flags & SLC_FLUSH_CONTINUES) || SLC_AclHeld(link)) return 0;
  auto length_of = [](const uint8_t* b) { return static_cast<uint16_t>(b[2] | b[3] << 8); };
  auto starts_packet = [](const uint8_t* b) { return (b[1] >> 4 & 3) == 2 || (b[1] >> 4 & 3) == 0; };
  uint16_t offset = s->tx_offset < 4 ? 4 : s->tx_offset;
  f.llid = offset == 4 && starts_packet(head) ? 2 : 1;
  for (uint8_t* b = head; b && f.count < 4;) {
    const uint32_t end = length_of(b) + 4u;
    const uint16_t rest = static_cast<uint16_t>(end > offset ? end - offset : 0);
    f.blocks[f.count] = b + offset;
    if (f.total + rest > SLC_LE_MAX_FRAGMENT) {
      // The buffer is cut: the next fragment starts where this one stops.
      const uint16_t n = static_cast<uint16_t>(SLC_LE_MAX_FRAGMENT - f.total);
      f.lengths[f.count++] = n;
      f.total = SLC_LE_MAX_FRAGMENT;
      offset = static_cast<uint16_t>(offset + n);
      break;
    }
    f.lengths[f.count++] = rest;
    f.total = static_cast<uint16_t>(f.total + rest);
    ++f.frees;
    offset = 4;
    uint8_t* next = BT_BufHeader(b)->next;
    if (f.total == SLC_LE_MAX_FRAGMENT || !next || starts_packet(next)) break;
    b = next;
  }
  s->tx_offset = offset;
  s->state |= SLC_ACL_FRAG;
  return 1;
}

namespace {
// More follows the fragment when a buffer stays in the queue after it.
uint32_t more_follows(const LLM_LinkRecord* link, const SLC_AclFragment& f) {
  const uint8_t* left = f.count ? link->tx_queue.head : nullptr;
  for (uint32_t i = 0; left && i < f.frees; ++i) left = BT_BufHeader(const_cast<uint8_t*>(left))->next;
  return left != nullptr;
}
}  // namespace

uint32_t SLC_LeMoreData(uint32_t more_follows, uint32_t count, uint32_t limit) {
  return more_follows && count < limit ? 1 : 0;
}

uint32_t SLC_LeConnTx(SLC_ActivityCtx* a) {
  SLC_LeConn* c = conn_of(a);
  SLC_AclLink* s = SLC_AclLinkOf(a ? a->link : nullptr);
  pfal_bb_out_masked(0x37C, 0x04, 0x04);
  if (!c || !s) return 1;
  pfal_bb_out(BB_TX_GATHER_PTR, PFAL_BB_EXCHANGE + BB_XM_TX_GATHER);
  const uint8_t* blocks[4] = {};
  uint16_t lengths[4] = {};
  uint32_t count = 0, length = 0, more = 0;
  uint8_t llid = 1;
  LLM_LmRecord* lm = a->link->lm;
  const uint8_t* control = lm && !(s->state & SLC_ACL_FRAG) ? lm->queues[LLM_Q_LMP_TX].head : nullptr;
  if (control) {
    // An LL control PDU: its length in byte 3, the PDU from byte 4.
    blocks[0] = control + 4;
    lengths[0] = control[3] & 31;
    count = 1;
    length = lengths[0];
    llid = 3;
    s->state |= SLC_ACL_LMP;
    if (control[3] & 0x40) SLC_NotifyLinkManager(149, word_of(a->link), control[4]);
  } else {
    if (!s->retx_pending) (void)SLC_LeNextFragment(a->link);
    const SLC_AclFragment& f = s->retx;
    for (uint32_t i = 0; i < f.count && i < 4; ++i) blocks[i] = f.blocks[i], lengths[i] = f.lengths[i];
    count = f.count;
    length = f.total;
    llid = f.llid;
    more = more_follows(a->link, f);
  }
  const uint32_t md = SLC_LeMoreData(more, g_pdusThisEvent, SLC_LE_PDUS_PER_EVENT);
  ++g_pdusThisEvent;
  g_mdSent = static_cast<uint8_t>(md);
  const uint32_t nesn = s->last_rx_seqn & 1, sn = s->tx_seqn & 1;
  if ((c->enc & kEncTx) && c->cipher && length) {
    // Sealed by the engine: the payload and its MIC go out of the data area.
    PFAL_LC_BuildLeDataPdu(c->channel.access_address, nullptr, nullptr, 0);
    pfal_xm_out(BB_XM_TX_USED, 0);
    PFAL_CRYPTO_Fragment chain[4] = {};
    for (uint32_t i = 0; i < count; ++i) chain[i] = {blocks[i], lengths[i], i + 1 < count ? &chain[i + 1] : nullptr};
    const uint16_t flags = static_cast<uint16_t>(llid | nesn << 2 | sn << 3 | md << 4);
    length += 4;
    PFAL_CRYPTO_EncryptChain(count ? chain : nullptr, static_cast<uint16_t>(flags | length << 8), c->cipher);
    c->enc |= kEncSealed;
  } else {
    PFAL_LC_BuildLeDataPdu(c->channel.access_address, blocks, lengths, count);
    c->enc = static_cast<uint8_t>(c->enc & ~kEncSealed);
  }
  PFAL_LC_ProgramLeDataHeader(llid, nesn, sn, md, length);
  s->state |= SLC_ACL_IN_FLIGHT;
  c->ll_flags = static_cast<uint8_t>(c->ll_flags & ~0x01);
  // The slave's packet ends the event when neither side has more.
  if (c->slave && !md && !g_peerMd) PFAL_LC_SetEventEndRequest(1);
  return 1;
}

uint32_t SLC_LeConnRxSetup(SLC_ActivityCtx* a) {
  SLC_LeConn* c = conn_of(a);
  if (c && c->slave && c->first_rx) {
    // The widened window from the frame boundary it opens at.
    const uint32_t boundary = (PFAL_LC_GetActivityClock() + 1) & BT_CLOCK_MASK & ~3u;
    c->window_us = static_cast<uint16_t>(SLC_LeSlaveWindowUs(c, boundary));
    pfal_bb_out(BB_RX_WINDOW, c->window_us);
    PFAL_LC_SetupLeConnRxFirst(&c->channel);
  } else if (c && c->slave) {
    PFAL_LC_SetupLeConnRx(&c->channel);
  } else {
    PFAL_LC_SetupLeConnRxBoth(c ? &c->channel : nullptr);
  }
  if (c && (c->enc & kEncRx) && c->cipher) {
    // The engine decrypts the coming payload as it arrives.
    if (c->enc & kEncKeysToLoad) SLC_LeKeyRefresh(c);
    PFAL_CRYPTO_StartRx(c->cipher->rx_counter);
  }
  pfal_bb_out_masked(BB_RX_CTRL, 0x03, 0x03);
  pfal_bb_out(BB_RX_STATUS, 0);
  SLC_frame.snapshot = SLC_activity;
  return 1;
}

uint32_t SLC_LeConnRxDone(SLC_ActivityCtx* done) {
  const uint32_t st = pfal_bb_in(BB_RX_STATUS);
  SLC_LeConn* c = conn_of(done);
  const bool first = c && c->slave && c->first_rx;
  if (c) c->first_rx = 0;
  if ((st & 0x90) != 0x90) {
    SLC_frame.ack_next_tx = 0;
    // The slave did not hear the master at its anchor.
    if (first)
      if (SLC_LeEventRecord* ev = SLC_LeEventRecordOf(c)) ev->flags |= SLC_LE_EV_MISSED;
    return 0;
  }
  // The master's first packet of the event is its anchor.
  if (first) SLC_LeSlaveLatch(c);
  SLC_frame.flags = static_cast<uint16_t>((SLC_frame.flags | SLC_FF_RX_RAN) & ~SLC_FF_PAYLOAD_OK);
  SLC_frame.rx_armed = 1;
  g_rxThisEvent = 1;
  PFAL_LC_ReadLeDataRxHeader();
  return 1;
}

// The receive side: the acknowledgement of what we sent by the peer's NESN, and
// the peer's SN judged against our NESN (a new PDU, or a repeat acknowledged again
// but not taken twice).
uint32_t SLC_LeConnRx(SLC_ActivityCtx* done) {
  LLM_LinkRecord* link = done ? done->link : nullptr;
  SLC_AclLink* s = SLC_AclLinkOf(link);
  if (!SLC_frame.rx_armed || !s) {
    ++g_rxErrors;
    return 0;
  }
  SLC_frame.flags = static_cast<uint16_t>(SLC_frame.flags & ~SLC_FF_PAYLOAD_OK);
  const uint32_t st = pfal_bb_in(BB_RX_STATUS);
  if (st & 0x44) {
    ++g_rxErrors;
    SLC_frame.ack_next_tx = 0;
    return 0;
  }
  SLC_LeConn* conn = SLC_LeConnOf(link);
  const bool sealed = conn && (conn->enc & kEncRx) && conn->cipher && SLC_frame.payload_length;
  g_micFailed = 0;
  if (sealed) {
    // The decryption ran with the reception: a busy engine aborts it (the peer
    // repeats); a payload whose MIC fails is neither taken nor acknowledged.
    PFAL_CRYPTO_LatchStatus();
    if (!(PFAL_CRYPTO_resultWord & 0x02)) {
      // Nothing more is taken in this event: it ends (the master now, the
      // slave after its answer) and its close resets the engine.
      PFAL_LC_leEngineReset = 1;
      SLC_frame.flags |= SLC_FF_ABORTED;
      SLC_frame.ack_next_tx = 0;
      ++g_rxErrors;
      g_peerMd = 0;
      if (!conn->slave) PFAL_LC_SetEventEndRequest(1);
      return 0;
    }
    // A repeat was taken before (and sealed with a counter since passed): only a new PDU is judged.
    const bool fresh = (SLC_frame.rx_seqn & 1) == (s->last_rx_seqn & 1);
    g_micFailed = fresh && !PFAL_CRYPTO_EngineBusyCheck() ? 1 : 0;
  }
  SLC_frame.flags |= SLC_FF_PAYLOAD_OK;
  if (SLC_frame.payload_length > kMaxRx || g_micFailed) SLC_frame.flags |= SLC_FF_NOT_TAKEN;
  const uint8_t nesn = SLC_frame.rx_arqn & 1, sn = SLC_frame.rx_seqn & 1;
  if ((s->state & SLC_ACL_IN_FLIGHT) && nesn != (s->tx_seqn & 1)) {
    if ((s->state & SLC_ACL_LMP) && link->lm) {
      uint8_t* pdu = BT_BufQueueGet(&link->lm->queues[LLM_Q_LMP_TX]);
      // Our LL_PAUSE_ENC_RSP acknowledged: the pause is complete on the air and
      // both directions go plain until the link manager loads new keys.
      if (pdu && pdu[4] == kPauseEncRsp) {
        SLC_NotifyLinkManager(kNotePauseAcked, word_of(link), kPauseEncRsp);
        if (conn) conn->enc = static_cast<uint8_t>(conn->enc & ~(kEncTx | kEncRx | kEncSealed));
      }
      SLC_LeAckControl(pdu, link);
    }
    if (s->state & SLC_ACL_FRAG) SLC_AclAckDataFragment(&s->retx, link);
    if (conn && (conn->enc & kEncSealed) && conn->cipher) {
      bump_counter(conn->cipher->tx_counter);
      conn->enc = static_cast<uint8_t>(conn->enc & ~kEncSealed);
    }
    s->retx_pending = 0;
    s->state = static_cast<uint8_t>(s->state & ~(SLC_ACL_IN_FLIGHT | SLC_ACL_LMP | SLC_ACL_FRAG));
    s->tx_seqn ^= 1;
  } else if (s->state & SLC_ACL_IN_FLIGHT) {
    ++SLC_aclTxStats.naks;  // sent again at the next chance
  }
  SLC_frame.ack_next_tx = 0;
  if (!(SLC_frame.flags & SLC_FF_NOT_TAKEN)) {
    if (sn == (s->last_rx_seqn & 1)) {
      s->last_rx_seqn ^= 1;
      SLC_frame.ack_next_tx = 1;
    } else {
      SLC_frame.flags |= SLC_FF_RETRANSMIT;
    }
  }
  g_rxErrors = 0;
  if (conn) conn->last_sync = SYS_DB_GetNativeClock();
  // The master closes the event once neither side has more data; the slave
  // answers first and decides after its own packet.
  g_peerMd = SLC_frame.le_ant_rx & 0x10 ? 1 : 0;
  if (!(conn && conn->slave) && !g_mdSent && !g_peerMd) PFAL_LC_SetEventEndRequest(1);
  return 0;
}

// The event end with a good payload: a new LL control PDU goes to the link
// manager's receive queue; data while encryption starts is dropped with 151.
uint32_t SLC_LeConnFrameEnd(SLC_ActivityCtx* done) {
  SLC_LeConn* c = conn_of(done);
  if (!c || !SLC_frame.rx_armed) return 0;
  c->link->last_activity = SYS_DB_GetNativeClock();
  if (g_micFailed) {
    // Never delivered; the link manager ends the link.
    g_micFailed = 0;
    SLC_frame.ack_next_tx = 0;
    SLC_NotifyLinkManager(kNoteFailed, word_of(c->link), kMicFailure);
    return 0;
  }
  if (!(SLC_frame.flags & SLC_FF_PAYLOAD_OK) || !SLC_frame.ack_next_tx || SLC_frame.payload_length == 0) return 0;
  const uint8_t* area = PFAL_LC_LeRxArea();
  if (SLC_frame.payload_length > kMaxRx) return 0;  // not taken (never acknowledged)
  if ((c->enc & kEncRx) && c->cipher) {
    // Decrypted in place: the MIC bytes go, the receive counter moves on.
    if (SLC_frame.payload_length <= 4) return 0;
    SLC_frame.payload_length = static_cast<uint16_t>(SLC_frame.payload_length - 4);
    bump_counter(c->cipher->rx_counter);
    bt_llm_TriggerEvent(kLlmEventEncryptedRx);
  }
  if (SLC_frame.rx_llid == 3) {
    uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
    if (!b) {
      PFAL_DBG_Fault(kFile, __LINE__);
      return 0;
    }
    const uint16_t n = SLC_frame.payload_length;
    b[3] = static_cast<uint8_t>(n);
    std::memcpy(b + 4, area, n);
    // LL_TERMINATE_IND: noted, and reported once our acknowledgement of it went out.
    if (area[0] == 2) c->ll_flags |= SLC_LE_TERMINATE_RECEIVED | SLC_LE_REPORT_PENDING;
    if (c->link->lm) {
      BT_BufQueuePut(b, &c->link->lm->queues[LLM_Q_LMP_RX]);
      bt_llm_TriggerEvent(6);
    } else {
      BT_BufFree(b);
    }
    return 0;
  }
  if (c->ll_flags & 0x08) {
    SLC_NotifyLinkManager(kNoteDropped, word_of(c->link), kMicFailure);
    return 0;
  }
  // L2CAP data to the host: a start (LLID 2) or a continuation (LLID 1).
  const uint16_t n = SLC_frame.payload_length;
  BT_BufPool* pool = LLM_leDataPool ? LLM_leDataPool : SYS_DB_aclPool;
  uint8_t* b = pool && pool->payload_size >= n + 4u ? BT_BufGet(pool) : nullptr;
  if (!b) {
    ++LLM_leDropCount;
    return 0;
  }
  const uint16_t handle = c->link->handle;
  b[0] = static_cast<uint8_t>(handle);
  b[1] = static_cast<uint8_t>((SLC_frame.rx_llid == 2 ? 0x20 : 0x10) | (handle >> 8 & 0x0F));
  b[2] = static_cast<uint8_t>(n);
  b[3] = static_cast<uint8_t>(n >> 8);
  std::memcpy(b + 4, area, n);
  hif_server_AclLoopback(b, c->link);
  return 0;
}

namespace {
// The close of every connection event: the phase of a new connection, then the
// next event planned and its job posted.
void close_event(SLC_ActivityCtx* done) {
  SLC_LeConn* c = conn_of(done);
  if (SLC_leSlaveWindow.conn == c) SLC_leSlaveWindow = {};
  if (g_frameJob && (!c || g_frameJob != c->event_job)) BT_BufFree(SLC_JobBuf(g_frameJob));
  g_frameJob = nullptr;
  if (!c || !c->event_job || !c->link->piconet) return;
  SLC_DispatchJob* job = c->event_job;
  SLC_LeEventRecord* ev = SLC_LeEventRecordOf(c);
  // Descriptors 47, 48 and 56 plan an established event; 49, 50, 54 and 55 a protected one.
  const bool established = c->variant == 1 || c->variant == 2;
  if (c->slave && c->variant == 1) {
    // Descriptor 56: the master's acknowledgement of our first PDU establishes the link.
    c->cur.window_size = 0;
    if (g_rxThisEvent && (SLC_frame.flags & SLC_FF_PAYLOAD_OK) && (SLC_frame.rx_arqn & 1)) {
      if (ev) ev->flags = static_cast<uint8_t>(ev->flags & ~SLC_LE_EV_FIRST_ACK);
      c->phase = 2;
      c->variant = 2;
    }
  } else if (c->slave && c->variant == 3 && c->phase != 0) {
    c->cur.window_size = 0;
    if (ev) ev->flags = static_cast<uint8_t>(ev->flags & ~SLC_LE_EV_FIRST_ACK);
  }
  if (c->phase == 0) {
    if (g_rxThisEvent) {
      // Heard: the master's connection is established (descriptor 47); the
      // slave waits for the acknowledgement of its first PDU (56).
      c->events_without_rx = 0;
      c->phase = c->slave ? 1 : 2;
      c->cur.window_size = 0;
      c->variant = 1;
    } else if (++c->events_without_rx >= kFirstEvents) {
      // Never heard: the connection was not established.
      SLC_NotifyLinkManager(kNoteFailed, word_of(c->link), kNotEstablished);
      c->event_job = nullptr;
      (void)free_job(job);
      return;
    }
  }
  // A missed anchor (or a late event) marked on a link with a latency: its next
  // events run one by one until the master is heard again.
  if (ev && (ev->flags & SLC_LE_EV_MISSED)) {
    ev->flags = static_cast<uint8_t>(ev->flags & ~SLC_LE_EV_MISSED);
    if (ev->latency_flags & SLC_LE_LATENCY_ON) ev->latency_flags |= SLC_LE_LATENCY_CATCH_UP;
  }
  // The next event after the one just run (a close that ran past that event's
  // start posts it behind the clock, and its late handler catches up).
  (void)SLC_LeCatchUp(c, c->rx_instant);
  if (established) {
    job->kind = c->slave ? 46 : 45;
    job->duration = 4;
    job->priority = adapted_priority(c);
  } else {
    job->priority = kProtected60;
  }
  c->channel.data_channel = SLC_LeDataChannel(c);
  SLC_DispatcherPost(job, &c->link->piconet->jobs);
}

// A decryption the engine never finished (a reception aborted on a busy engine)
// is cleared at the close: the engine block and the link controller's clock
// state are reset, and the baseband's tick, interrupt and control come back.
void reset_le_engine() {
  if (!PFAL_LC_leEngineReset) return;
  pfal_bb_out_masked(BB_VOICE_3A0, 0x01, 254);
  if (PFAL_CRYPTO_IsIdle()) {
    PFAL_LC_leEngineReset = 0;
    return;
  }
  BT_BufLock();
  PFAL_LC_ResetClockState();
  pfal_bb_out_masked(BB_VOICE_3A0, 0x02, 2);
  pfal_bb_out_masked(BB_VOICE_3A0, 0x02, 253);
  pfal_bb_out(BB_INT_STATUS, 1);
  pfal_bb_out_masked(BB_INT_ENABLE, 0x01, 1);
  pfal_bb_out_masked(BB_CTRL, 0x01, 1);
  ++SLC_leEngineResets;
  BT_BufUnlock();
}
}  // namespace

uint32_t SLC_LeConnClose(SLC_ActivityCtx* done) {
  close_event(done);
  reset_le_engine();
  pfal_bb_out_masked(BB_VOICE_3A0, 0x01, 1);
  SLC_RssiPowerStep(done ? done->link : nullptr);
  return 0;
}
