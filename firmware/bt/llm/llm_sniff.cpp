// The sniff procedure: the host's Sniff Mode goes out as LMP_sniff_req with a
// Dsniff clear of the reservations in force; a peer's LMP_sniff_req is accepted
// inside the configured range, counter-proposed once, then refused; crossed
// requests are settled by the master; the unsniff either way, with timer 0x4B on
// our own. The connection manager enters and leaves sniff (CMeSNIFF_STARTED,
// CMeSNIFF_ENDED) and reports Mode Change; failures of a sniff the host asked for
// are reported here. The subrating states 37 and 38 run in llm_ssr.cpp.
#include "llm_sniff.h"

#include <initializer_list>

#include "bt_config.h"
#include "llm_connmngr.h"
#include "llm_data.h"
#include "llm_hci_event.h"
#include "llm_hold.h"
#include "llm_jobs.h"
#include "llm_link_jobs.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_pending.h"
#include "llm_timer.h"
#include "llm_windows.h"
#include "sys_db.h"

namespace {

constexpr uint8_t kOpSniffReq = 23, kOpUnsniffReq = 24;
constexpr uint8_t kStatusDisallowed = 0x0C, kStatusUnsupported = 0x11;
// An accepted PDU whose transmission the baseband reports (0x8F), and one whose
// acknowledgement it reports (0x86).
constexpr uint8_t kTxNoted = LLM_LMP_FLAG_TX_NOTE;
constexpr uint8_t kAckNoted = LLM_LMP_FLAG_OWN | LLM_LMP_FLAG_ACK;
// Our LMP_unsniff_req waits 30 s for its answer while a disconnection is pending or
// six sniff intervals take less than 48 s, else 60 s.
constexpr uint32_t kUnsniffShortMs = 30000, kUnsniffLongMs = 60000, kUnsniffLongIntervals = 48000;
// Dsniff candidates after another sniff link's window are tried only at short intervals.
constexpr uint32_t kShortInterval = 160;
constexpr uint32_t kSyncIntervalCap = 6;

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

LLM_LmProcState& st(LLM_LmRecord* conn) { return conn->proc; }
uint8_t local_tid(const LLM_LmRecord* conn) { return LLM_lmpInitiatorTid(conn->link); }
bool master(const LLM_LmRecord* conn) { return !LLM_lmpIsSlave(conn->link); }
bool sniff_state(const LLM_LmRecord* conn) {
  return conn->proc.cm_state == CMs_SNIFF || conn->proc.cm_state == CMs_SNIFF_DISCONNECT;
}
bool mastered(const SYS_DB_PiconetRecord* p) { return p && p->role == 0; }

void set_pending(LLM_LmRecord* conn) { conn->sniff_flags |= LLM_SNIFF_PENDING; }
void clear_pending(LLM_LmRecord* conn) {
  conn->sniff_flags = static_cast<uint8_t>(conn->sniff_flags & ~LLM_SNIFF_PENDING);
}
void clear_counter_proposal(LLM_LmProcState& s) {
  s.engine_flags = static_cast<uint8_t>(s.engine_flags & ~LLM_MODE_COUNTER_PROPOSED);
}
bool counter_proposed(const LLM_LmProcState& s) { return (s.engine_flags & LLM_MODE_COUNTER_PROPOSED) != 0; }

LLM_SniffJobParams job_params(const LLM_SniffParams& s) {
  return LLM_SniffJobParams{s.attempt, s.timeout, s.tsniff, s.dsniff, s.local_flags};
}
void post_sniff_job(LLM_LmRecord* conn, const LLM_SniffParams& s) {
  const LLM_SniffJobParams jp = job_params(s);
  LLM_postSniffJob(conn->link, &jp);
}
void enter_sniff(LLM_LmRecord* conn, const LLM_SniffParams& s) {
  const LLM_SniffJobParams jp = job_params(s);
  (void)LLM_cmParamEvent(conn, CMeSNIFF_STARTED, &jp);
}

void send_sniff_req(LLM_LmRecord* conn, const LLM_SniffParams& s, uint8_t tid) {
  uint8_t p[9] = {s.local_flags};
  put16(p + 1, s.dsniff);
  put16(p + 3, s.tsniff);
  put16(p + 5, s.attempt);
  put16(p + 7, s.timeout);
  LLM_lmpSendSniffReq(conn, tid, p);
}
void send_accepted(LLM_LmRecord* conn, uint8_t tid, uint8_t opcode, uint8_t flags) {
  if (uint8_t* b = LLM_lmpAlloc(flags, tid, LMP_ACCEPTED, 1)) {
    b[3] = opcode;
    LLM_lmpQueue(conn, b);
  }
}
void mode_change_failed(const LLM_LmRecord* conn, uint8_t status, uint8_t mode, uint16_t interval) {
  LLM_HCI_sendModeChange(status, conn->link->handle, mode, interval);
}
bool host_asked(const LLM_LmProcState& s) { return (s.mode_requests & LLM_MODE_HOST_REQUEST) != 0; }

uint32_t clock_bit27(const LLM_LmRecord* conn) { return LLM_linkClock(conn->link) >> 27 & 1; }

// The connections whose sniff windows a new one must keep clear of: on piconets
// mastered here, not the broadcast link's, in sniff or negotiating it.
template <typename F>
void for_each_sniff_link(const LLM_LmRecord* self, F&& f) {
  const SYS_DB_PiconetRecord* own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
  const LLM_LmRecord* broadcast = own ? own->broadcast : nullptr;
  for (LLM_LmRecord* other : SYS_DB_linkList.acl) {
    if (!other || other == self || other == broadcast || !other->link || !mastered(other->link->piconet)) continue;
    if (!sniff_state(other) && !LLM_sniffPending(other)) continue;
    f(*other);
  }
}
// The synchronous reservations of piconets mastered here (link indexes 0-29),
// the interval capped at 6.
template <typename F>
void for_each_sync_reservation(F&& f) {
  for (uint32_t i = 0; i < 30 && i < LLM_LINK_COUNT; ++i) {
    const LLM_LinkTableEntry& e = LLM_linkTable[i];
    if (!e.record || (e.kind != LLM_LINK_SYNC0 && e.kind != LLM_LINK_SYNC)) continue;
    LLM_Reservation r;
    if (!LLM_syncRecordReservation(e.record, &r)) continue;
    const uint32_t interval = r.interval > kSyncIntervalCap ? kSyncIntervalCap : r.interval;
    f(*e.record, r, interval);
  }
}

// The peer's LMP_sniff_req (byte 3 timing flags, 4-5 Dsniff, 6-7 Tsniff, 8-9
// attempt, 10-11 timeout) in state 0 (first) or while ours is out.
uint8_t peer_request(LLM_LmRecord* conn, const uint8_t* b, uint8_t first, uint8_t* status) {
  LLM_LmProcState& ps = st(conn);
  LLM_SniffParams& s = ps.sniff;
  const uint8_t tid = b[2] & 1;
  if (first) {
    s.initiator = tid;
    s.maximum = static_cast<uint16_t>(LLM_cfgU16(BT_CFG_ITEM_SNIFF, 2) & ~1u);
    s.minimum = static_cast<uint16_t>(LLM_cfgU16(BT_CFG_ITEM_SNIFF, 0) & ~1u);
    s.peer_flags = b[3];
  } else if (!master(conn)) {
    s.local_flags = s.peer_flags = b[3];
    // The master's transaction takes over ours.
    if (s.initiator == local_tid(conn) && tid != local_tid(conn)) s.initiator = tid;
  }
  s.dsniff = u16_at(b + 4);
  s.tsniff = u16_at(b + 6);
  s.attempt = u16_at(b + 8);
  s.timeout = u16_at(b + 10);
  // An odd offset, or an attempt that leaves no room in the interval (a Tsniff of
  // 0 among them), is refused before any arithmetic modulo Tsniff.
  if (!(s.dsniff & 1) && uint32_t{s.attempt} + 2 <= s.tsniff) {
    if (first) LLM_sniffLimitToSupervision(&s.maximum, s.minimum, conn);
    LLM_sniffSetTimingFlags(conn, clock_bit27(conn));
    return LLM_sniffNegotiate(&s, conn, tid, 0, first);
  }
  LLM_lmpSendNotAccepted(conn, tid, kOpSniffReq, LMP_ERR_UNSUPPORTED_VALUE);
  if (first) return ps.mode_state;
  // Our request's negotiation ends here; the refusal is the one answer.
  *status = 0;
  clear_pending(conn);
  if (host_asked(ps)) mode_change_failed(conn, LMP_ERR_UNSUPPORTED_VALUE, 0, s.tsniff);
  return LMP_PROCsIDLE;
}

// Events 0x49 and 0x3E: sniff starts with the agreed parameters.
void sniff_agreed(LLM_LmRecord* conn, bool peer_accepted) {
  LLM_LmProcState& ps = st(conn);
  clear_pending(conn);
  if (peer_accepted) clear_counter_proposal(ps);
  enter_sniff(conn, ps.sniff);
  ps.transaction_flags = static_cast<uint16_t>(ps.transaction_flags & ~LLM_SNIFF_RAISED);
  if (ps.sniff.initiator == local_tid(conn)) {
    LLM_ssrStart(conn, &ps.sniff);
    return;
  }
  ps.mode_state = LMP_PROCsIDLE;
  const uint16_t period = conn->link->interval ? conn->link->interval : 1;
  LLM_timerRestart(LLM_TK_SSR, conn->link->link_index, period, LLM_TIMER_MS, nullptr);
}

void exit_sniff(LLM_LmRecord* conn) { (void)LLM_cmEvent(conn, CMeSNIFF_ENDED, 0); }

uint8_t idle_event(LLM_LmRecord* conn, uint8_t event, const uint8_t* b) {
  LLM_LmProcState& ps = st(conn);
  LLM_SniffParams& s = ps.sniff;
  switch (event) {
    case LMP_PROCeINITIATE_SNIFF:
      s.maximum = u16_at(b + 5);
      s.minimum = u16_at(b + 7);
      s.attempt = u16_at(b + 9);
      s.timeout = u16_at(b + 11);
      LLM_sniffLimitToSupervision(&s.maximum, s.minimum, conn);
      s.tsniff = static_cast<uint16_t>(s.maximum & ~1u);
      s.dsniff = 0;
      if (!LLM_sniffChooseOffset(conn, &s)) return kStatusUnsupported;
      ps.mode_requests |= LLM_MODE_HOST_REQUEST;
      s.initiator = local_tid(conn);
      LLM_sniffSetTimingFlags(conn, clock_bit27(conn));
      ps.mode_state = LLM_sniffNegotiate(&s, conn, s.initiator, 1, 0);
      return 0;
    case LMP_PROCeLMP_SNIFF_REQ: {
      uint8_t status = 0;
      ps.mode_state = peer_request(conn, b, 1, &status);
      return status;
    }
    case LMP_PROCeHOST_TERMINATE_SNIFF: return LLM_sniffRequestUnsniff(conn);
    case LMP_PROCeLMP_UNSNIFF_REQ: return LLM_sniffAcceptUnsniff(conn, b);
    default: return LLM_ssrEvent(conn, event, b);
  }
}

uint8_t negotiating_event(LLM_LmRecord* conn, uint8_t event, const uint8_t* b) {
  LLM_LmProcState& ps = st(conn);
  LLM_SniffParams& s = ps.sniff;
  switch (event) {
    case LMP_PROCeLMP_SNIFF_REQ: {
      const uint8_t tid = b[2] & 1;
      // Crossed requests: the master's own transaction goes on.
      if (master(conn) && s.initiator != tid) {
        LLM_lmpSendNotAccepted(conn, tid, kOpSniffReq, LMP_ERR_COLLISION);
        return 0;
      }
      uint8_t status = 0;
      ps.mode_state = peer_request(conn, b, 0, &status);
      return status;
    }
    case LMP_PROCeLMP_ACCEPT_SNIFF_REQ:
      sniff_agreed(conn, true);
      return 0;
    case LMP_PROCeLMP_NOT_ACCEPT_SNIFF: {
      const uint8_t reason = b[4];
      // The peer refusing its own request that crossed ours: ours goes on.
      if (reason == LMP_ERR_COLLISION && s.initiator != (b[2] & 1)) return 0;
      clear_pending(conn);
      if (master(conn)) LLM_postSniffExitJob(conn->link);
      ps.mode_state = LMP_PROCsIDLE;
      if (!host_asked(ps)) return 0;
      mode_change_failed(conn, reason, 0, s.tsniff);
      return reason;
    }
    default: return LLM_ssrEvent(conn, event, b);
  }
}

uint8_t unsniff_event(LLM_LmRecord* conn, uint8_t event, const uint8_t* b) {
  LLM_LmProcState& ps = st(conn);
  const uint8_t li = conn->link->link_index;
  switch (event) {
    case LMP_PROCeEXIT_SNIFF_TO:
      clear_pending(conn);
      mode_change_failed(conn, LMP_ERR_RESPONSE_TIMEOUT, 2, 0);
      ps.mode_state = LMP_PROCsIDLE;
      (void)LLM_cmEvent(conn, CMeEXIT_SNIFF_TO, 0);
      return 0;
    case LMP_PROCeLMP_UNSNIFF_REQ: {
      const uint8_t tid = b[2] & 1;
      if (master(conn)) {
        LLM_lmpSendNotAccepted(conn, tid, kOpUnsniffReq, LMP_ERR_COLLISION);
        return 0;
      }
      LLM_lmpSendAccepted(conn, tid, kOpUnsniffReq);
      ps.mode_state = LMP_PROCsIDLE;
      exit_sniff(conn);
      LLM_timerStop(LLM_TK_SNIFF_EXIT, li);
      return 0;
    }
    case LMP_PROCeLMP_ACCEPT_UNSNIFF_REQ:
    case LMP_PROCeLMP_UNSNIFF_REQ_ACK:
      ps.mode_state = LMP_PROCsIDLE;
      exit_sniff(conn);
      LLM_timerStop(LLM_TK_SNIFF_EXIT, li);
      return 0;
    default: return LLM_ssrEvent(conn, event, b);
  }
}

uint8_t unsniff_ack_event(LLM_LmRecord* conn, uint8_t event, const uint8_t* b) {
  LLM_LmProcState& ps = st(conn);
  switch (event) {
    case LMP_PROCeHOST_TERMINATE_SNIFF:
      if (sniff_state(conn)) ps.mode_requests |= LLM_MODE_HOST_REQUEST;
      return 0;
    case LMP_PROCeLMP_ACCEPT_UNSNIFF_REQ_ACK:
      ps.mode_state = LMP_PROCsIDLE;
      exit_sniff(conn);
      return 0;
    default: return LLM_ssrEvent(conn, event, b);
  }
}

bool needs_buffer(uint8_t event) {
  switch (event) {
    case LMP_PROCeINITIATE_SNIFF:
    case LMP_PROCeLMP_SNIFF_REQ:
    case LMP_PROCeLMP_NOT_ACCEPT_SNIFF:
    case LMP_PROCeLMP_UNSNIFF_REQ:
    case LMP_PROCeLMP_SNIFF_SUB_RATE_REQ:
    case LMP_PROCeLMP_SNIFF_SUB_RATE_RES:
    case LMP_PROCeLMP_NOT_ACCEPT_SNIFF_SUBRATE_REQ:
    case LMP_PROCeHOST_SNIFF_SUBRATE_PARAMS: return true;
    default: return false;
  }
}

// Offset candidate c tried for the proposal: reduced modulo Tsniff with bit 0
// cleared, taken when no reservation in force meets the window there.
bool try_offset(LLM_LmRecord* conn, LLM_SniffParams* s, uint32_t c) {
  const uint32_t t = s->tsniff;
  c = (c % t) & ~1u;
  if (LLM_reservationCollides(conn->link, t, c, LLM_sniffWindowSlots(conn, s), 1, nullptr)) return false;
  s->dsniff = static_cast<uint16_t>(c);
  return true;
}

}  // namespace

const LLM_SniffParams* LLM_sniffParamsOf(const LLM_LmRecord* conn) { return &conn->proc.sniff; }
bool LLM_sniffPending(const LLM_LmRecord* conn) { return conn && (conn->sniff_flags & LLM_SNIFF_PENDING); }
uint16_t LLM_sniffWindowSlots(const LLM_LmRecord*, const LLM_SniffParams* s) {
  return static_cast<uint16_t>(2u * (s->attempt + s->timeout));
}
uint16_t LLM_sniffFixedWindowSlots(void) { return 2; }

void LLM_sniffSetTimingFlags(LLM_LmRecord* conn, uint32_t clock_bit) {
  conn->proc.sniff.local_flags = static_cast<uint8_t>((clock_bit & 1) * 2);
}

void LLM_sniffLimitToSupervision(uint16_t* maximum, uint16_t minimum, const LLM_LmRecord* conn) {
  const uint16_t t = conn->proc.supervision_timeout;
  const uint16_t limit = static_cast<uint16_t>(t - 32);
  if (t != 0 && *maximum > limit && minimum < limit) *maximum = limit;
}

uint8_t LLM_sniffIntervalShared(LLM_LmRecord* conn, const LLM_SniffParams* s) {
  if (!mastered(conn->link->piconet)) return 0;
  const uint32_t t = s->tsniff;
  bool shared = false;
  for_each_sync_reservation([&](const LLM_LinkRecord&, const LLM_Reservation&, uint32_t interval) {
    shared = shared || LLM_intervalsCompatible(t, interval);
  });
  for_each_sniff_link(conn, [&](const LLM_LmRecord& other) {
    shared = shared || LLM_intervalsCompatible(t, other.proc.sniff.tsniff);
  });
  if (SYS_DB_pageScan.interval && LLM_intervalsCompatible(t, SYS_DB_pageScan.interval)) shared = true;
  return shared ? 1 : 0;
}

uint8_t LLM_sniffChooseOffset(LLM_LmRecord* conn, LLM_SniffParams* s) {
  if (!mastered(conn->link->piconet)) return 1;
  const uint32_t t = s->tsniff;
  if (t == 0) return 0;  // no interval to place a window in
  const uint32_t w = LLM_sniffWindowSlots(conn, s);
  bool found = false;
  // Right after a synchronous window of a compatible interval.
  for_each_sync_reservation([&](const LLM_LinkRecord& record, const LLM_Reservation& r, uint32_t interval) {
    if (found || !LLM_intervalsCompatible(t, interval)) return;
    const uint32_t slave_margin = mastered(record.piconet) ? 0 : 2;
    found = try_offset(conn, s, LLM_lmpClockOffset(&record) + r.offset + r.window + slave_margin);
  });
  if (found) return 1;
  // At short intervals: before or right after another short sniff window, else 0.
  if (t < kShortInterval) {
    for_each_sniff_link(conn, [&](const LLM_LmRecord& other) {
      const LLM_SniffParams& o = other.proc.sniff;
      if (found || o.tsniff >= kShortInterval || !LLM_intervalsCompatible(t, o.tsniff)) return;
      if (s->timeout < o.timeout) found = try_offset(conn, s, (o.dsniff + o.tsniff - w) & 0xFFFF);
      if (!found) found = try_offset(conn, s, (LLM_sniffWindowSlots(&other, &o) + o.dsniff) & 0xFFFF);
    });
    if (found || try_offset(conn, s, 0)) return 1;
  }
  // Between the windows of the shortest compatible sniff interval.
  uint32_t m = 65535, d = 0;
  bool any = false;
  for_each_sniff_link(conn, [&](const LLM_LmRecord& other) {
    const LLM_SniffParams& o = other.proc.sniff;
    if (!LLM_intervalsCompatible(t, o.tsniff) || (any && o.tsniff >= m)) return;
    any = true;
    m = o.tsniff;
    d = o.dsniff;
  });
  for (const uint32_t divisor : {2u, 4u, 3u, 5u})
    if (try_offset(conn, s, m / divisor + d)) return 1;
  return 0;
}

uint8_t LLM_sniffNegotiate(LLM_SniffParams* s, LLM_LmRecord* conn, uint8_t tid, uint8_t initiate, uint8_t first) {
  LLM_LmProcState& ps = st(conn);
  if (initiate) {
    clear_counter_proposal(ps);
    if (master(conn)) {
      set_pending(conn);
      post_sniff_job(conn, *s);
    }
    send_sniff_req(conn, *s, tid);
    return LMP_PROCsSNIFF_W4_NEGOTIATION;
  }
  bool ok = true;
  if (first) {
    clear_counter_proposal(ps);
    if (LLM_sniffIntervalShared(conn, s)) ok = false;
  }
  ok = ok && !(s->tsniff & 1) && s->minimum <= s->tsniff && s->tsniff <= s->maximum &&
       ((s->peer_flags ^ s->local_flags) & 0x02) == 0 &&
       !LLM_reservationCollides(conn->link, s->tsniff, s->dsniff, LLM_sniffWindowSlots(conn, s), 1, nullptr);
  if (master(conn) && s->tsniff > 256 && !(ps.transaction_flags & LLM_SNIFF_RAISED) && first) {
    const uint16_t min_attempt = LLM_cfgU16(BT_CFG_ITEM_SNIFF, 4), min_timeout = LLM_cfgU16(BT_CFG_ITEM_SNIFF, 6);
    if (s->attempt < min_attempt) {
      s->attempt = min_attempt;
      ps.transaction_flags |= LLM_SNIFF_RAISED;
      ok = false;
    }
    if (s->timeout < min_timeout) {
      s->timeout = min_timeout;
      ps.transaction_flags |= LLM_SNIFF_RAISED;
      ok = false;
    }
  }
  if (ok) {
    if (!master(conn)) {
      send_accepted(conn, tid, kOpSniffReq, kTxNoted);
    } else {
      LLM_postSniffExitJob(conn->link);
      set_pending(conn);
      post_sniff_job(conn, *s);
      send_accepted(conn, tid, kOpSniffReq, kAckNoted);
    }
    return LMP_PROCsSNIFF_W4_LMS_ACK;
  }
  s->tsniff = static_cast<uint16_t>(s->tsniff & ~1u);
  if (s->tsniff > s->maximum) s->tsniff = s->maximum;
  else if (s->tsniff < s->minimum) s->tsniff = s->minimum;
  if (!LLM_sniffChooseOffset(conn, s)) ps.engine_flags |= LLM_MODE_COUNTER_PROPOSED;
  if (counter_proposed(ps)) {
    // A second disagreement, or no room for a window: the negotiation ends.
    clear_pending(conn);
    if (master(conn)) LLM_postSniffExitJob(conn->link);
    LLM_lmpSendNotAccepted(conn, tid, kOpSniffReq, LMP_ERR_UNSUPPORTED_VALUE);
    if (host_asked(ps)) mode_change_failed(conn, kStatusUnsupported, 0, s->tsniff);
    return LMP_PROCsIDLE;
  }
  ps.engine_flags |= LLM_MODE_COUNTER_PROPOSED;
  if (master(conn)) {
    LLM_postSniffExitJob(conn->link);
    set_pending(conn);
    post_sniff_job(conn, *s);
  }
  send_sniff_req(conn, *s, tid);
  return LMP_PROCsSNIFF_W4_NEGOTIATION;
}

uint8_t LLM_sniffRequestUnsniff(LLM_LmRecord* conn) {
  LLM_LmProcState& ps = st(conn);
  uint8_t status = kStatusDisallowed;
  if (sniff_state(conn)) {
    ps.mode_requests |= LLM_MODE_HOST_REQUEST;
    if (master(conn)) set_pending(conn);
    LLM_lmpSend(conn, local_tid(conn), kOpUnsniffReq);
    const bool short_wait = (ps.link_flags & LLM_LINK_FLAG_HOST_DISCONNECT) ||
                            6u * conn->link->interval < kUnsniffLongIntervals;
    LLM_timerRestart(LLM_TK_SNIFF_EXIT, conn->link->link_index, short_wait ? kUnsniffShortMs : kUnsniffLongMs,
                     LLM_TIMER_MS, nullptr);
    ps.mode_state = LMP_PROCsUNSNIFF_INITIATE_W4_ACCEPT_ACK;
    status = 0;
  }
  LLM_initSubrateRecord(conn->subrate);
  return status;
}

uint8_t LLM_sniffAcceptUnsniff(LLM_LmRecord* conn, const uint8_t* pdu) {
  LLM_LmProcState& ps = st(conn);
  const uint8_t tid = pdu[2] & 1;
  if (!master(conn)) {
    LLM_lmpSendAccepted(conn, tid, kOpUnsniffReq);
    ps.mode_state = LMP_PROCsIDLE;
    exit_sniff(conn);
  } else {
    set_pending(conn);
    send_accepted(conn, tid, kOpUnsniffReq, kAckNoted);
    ps.mode_state = LMP_PROCsUNSNIFF_REQ_W4_ACK;
  }
  LLM_initSubrateRecord(conn->subrate);
  return 0;
}

uint8_t LLM_sniffProcedure(LLM_LmRecord* conn, uint8_t event, const uint8_t* buffer) {
  if (!conn || !conn->link) return 2;
  if (!buffer && needs_buffer(event)) return LMP_ERR_INVALID_PARAMS;
  LLM_LmProcState& ps = st(conn);
  uint8_t status = kStatusDisallowed;
  switch (ps.mode_state) {
    case LMP_PROCsIDLE: status = idle_event(conn, event, buffer); break;
    case LMP_PROCsSNIFF_W4_NEGOTIATION: status = negotiating_event(conn, event, buffer); break;
    case LMP_PROCsSNIFF_W4_LMS_ACK:
      if (event == LMP_PROCeLMS_LMP_ACK) {
        sniff_agreed(conn, false);
        status = 0;
      } else {
        status = LLM_ssrEvent(conn, event, buffer);
      }
      break;
    case LMP_PROCsUNSNIFF_INITIATE_W4_ACCEPT_ACK: status = unsniff_event(conn, event, buffer); break;
    case LMP_PROCsUNSNIFF_REQ_W4_ACK: status = unsniff_ack_event(conn, event, buffer); break;
    case LMP_PROCsSNIFF_W4_SUB_RATE_NEGOTIATION:
    case LMP_PROCsSNIFF_W4_SUB_RATE_RES_TX_CONFIRMATION:
      if (event == LMP_PROCeHOST_TERMINATE_SNIFF) {
        status = LLM_sniffRequestUnsniff(conn);
      } else if (event == LMP_PROCeLMP_UNSNIFF_REQ) {
        status = LLM_sniffAcceptUnsniff(conn, buffer);
        LLM_ssrReportToHost(conn, LMP_ERR_UNSPECIFIED, ps.sniff.tsniff);
      } else {
        status = LLM_ssrEvent(conn, event, buffer);
      }
      break;
    default: break;
  }
  LLM_modeTrace(conn, event);
  if (ps.mode_state == LMP_PROCsIDLE) LLM_signalPendingWork();
  return status;
}

uint8_t LLM_sniffHostRequest(uint8_t* cmd) {
  LLM_LmRecord* conn = nullptr;
  // A range with no even interval above 0 in it is no range.
  if (uint8_t status = LLM_modeHostChecks(cmd, 0x80, 2, &conn)) return status;
  return LLM_cmPduEvent(conn, CMeHCI_SNIFF_MODE, cmd, false);
}

uint8_t LLM_sniffHostExit(const uint8_t* cmd) {
  LLM_LmRecord* conn = nullptr;
  if (uint8_t status = LLM_modeHostChecks(cmd, 0x80, 0, &conn)) return status;
  return LLM_sniffProcedure(conn, LMP_PROCeHOST_TERMINATE_SNIFF, nullptr);
}
