// The hold procedure: a hold the host asks for goes out as LMP_hold_req with the
// largest hold time the supervision timeout allows; a peer's LMP_hold is followed
// (as master re-timed when its instant is too far); a peer's LMP_hold_req is
// accepted inside the range, counter-proposed once, then refused. The connection
// manager enters hold (CMeHOLD_STARTED) and reports Mode Change; failures of a
// hold the host asked for are reported here.
#include "llm_hold.h"

#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "llm_connmngr.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_link_jobs.h"
#include "llm_lmp.h"
#include "llm_pending.h"

namespace {

constexpr uint8_t kOpHold = 20, kOpHoldReq = 21;
constexpr uint8_t kStatusDisallowed = 0x0C, kStatusUnsupported = 0x11, kStatusInvalid = 0x12;
// A peer's LMP_hold as master: an instant further than this many poll intervals
// ahead is moved to 7 poll intervals ahead.
constexpr uint32_t kMasterHoldReach = 6;

// Both readers take little-endian fields, the byte order of HCI commands and LMP hold parameters.
// In `u32_at` the top byte is widened before its shift so that a set bit 7 does not land in the
// sign bit of an int.
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32_at(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

uint8_t local_tid(const LLM_LmRecord* conn) { return LLM_lmpInitiatorTid(conn->link); }
uint32_t clock_of(const LLM_LmRecord* conn) { return LLM_linkClock(conn->link); }

uint32_t instant_after(const LLM_LmRecord* conn, uint32_t multiplier) {
  uint32_t distance = 0;
  return LLM_instantAfter(clock_of(conn), multiplier, conn->proc.poll_interval, 1, &distance);
}

// Hold starts with whatever `h` holds now, so a re-timed instant or clamped time must be stored
// there before this call.
void enter_hold(LLM_LmRecord* conn, const LLM_HoldNegotiation& h) {
  const LLM_HoldParams params = {h.instant, h.time};
  (void)LLM_cmParamEvent(conn, CMeHOLD_STARTED, &params);
}

void clear_counter_proposal(LLM_LmProcState& s) {
  s.engine_flags = static_cast<uint8_t>(s.engine_flags & ~LLM_MODE_COUNTER_PROPOSED);
}

// The received PDU's hold time (bytes 3-4) and instant (bytes 5-8).
void store_proposal(LLM_HoldNegotiation& h, const uint8_t* pdu) {
  h.time = u16_at(pdu + 3);
  h.instant = u32_at(pdu + 5);
}

// A hold the host asked for ends without hold.
void report_failure(const LLM_LmRecord* conn, uint8_t status) {
  LLM_HCI_sendModeChange(status, conn->link->handle, 0, 0);
}

uint8_t idle_event(LLM_LmRecord* conn, uint8_t event, const uint8_t* b) {
  LLM_LmProcState& s = conn->proc;
  LLM_HoldNegotiation& h = s.hold;
  switch (event) {
    case LMP_PROCeINITIATE_HOLD:
      s.mode_requests |= LLM_MODE_HOST_REQUEST;
      LLM_setLinkEncryptionPending(conn, 0);
      clear_counter_proposal(s);
      // `b` is the whole HCI command: 3 header bytes, handle at 3, maximum at 5, minimum at 7.
      // With a timeout of 0x7D00, a maximum of 0x8000 becomes 0x7CE0, and that is the time
      // requested.
      LLM_holdSetLimits(&h, conn, u16_at(b + 7), u16_at(b + 5));
      h.time = h.maximum;
      LLM_postLinkServiceJob(conn);
      h.instant = instant_after(conn, 10);
      // Compared with our own transaction id when the negotiation fails: a match means the host
      // asked and must get a Mode Change.
      h.initiator = local_tid(conn);
      LLM_lmpSendHold(conn, h.initiator, kOpHoldReq, h.time, h.instant);
      s.mode_state = LMP_PROCsHOLD_W4_NEGOTIATION_OR_SYNC;
      return 0;
    case LMP_PROCeLMP_HOLD: {
      store_proposal(h, b);
      uint32_t distance = 0;
      if (LLM_lmpIsSlave(conn->link)) {
        // A slave sends no answer. It follows the master's instant if it can still be reached and
        // otherwise drops the PDU, yet the event counts as taken.
        if (LLM_instantReachable(clock_of(conn), h.instant, &distance)) enter_hold(conn, h);
        return 0;
      }
      LLM_holdSetLimits(&h, conn, 10, 0xFFFE);
      // With a poll interval of 400 the reach is 2400 slots: an instant 2410 slots ahead is
      // replaced by one about 2800 ahead, and the echoed PDU carries the new value.
      if (LLM_slotsUntilInstant(clock_of(conn), h.instant) > kMasterHoldReach * s.poll_interval)
        h.instant = instant_after(conn, 7);
      LLM_postLinkServiceJob(conn);
      LLM_lmpSendHold(conn, b[2] & 1, kOpHold, h.time, h.instant);
      enter_hold(conn, h);
      return 0;
    }
    case LMP_PROCeLMP_HOLD_REQ: {
      store_proposal(h, b);
      LLM_holdSetLimits(&h, conn, 10, 0xFFFE);
      const uint8_t tid = b[2] & 1;
      // Bit 0x02 must be set in both the link's own policy and the default one; either one clear
      // refuses the request before any negotiation state changes.
      if (!(s.link_policy & 0x02) || !(LLM_hciSettings.default_link_policy & 0x02)) {
        LLM_lmpSendNotAccepted(conn, tid, kOpHoldReq, LMP_ERR_UNSUPPORTED_FEATURE);
        return 0;
      }
      LLM_postLinkServiceJob(conn);
      LLM_setLinkEncryptionPending(conn, 0);
      // A flag left from an earlier negotiation would make the first out-of-range request be
      // refused instead of counter-proposed.
      clear_counter_proposal(s);
      // Only a counter-proposal (0) leaves something to wait for. After 1 hold has already been
      // entered and after -1 the refusal is sent, so the state stays idle.
      if (LLM_holdEvaluateRequest(&h, conn, tid) == 0) {
        h.initiator = tid;
        s.mode_state = LMP_PROCsHOLD_W4_NEGOTIATION_OR_SYNC;
      }
      return 0;
    }
    default: return kStatusDisallowed;
  }
}

uint8_t negotiating_event(LLM_LmRecord* conn, uint8_t event, const uint8_t* b) {
  LLM_LmProcState& s = conn->proc;
  LLM_HoldNegotiation& h = s.hold;
  switch (event) {
    case LMP_PROCeLMP_HOLD_REQ: {
      store_proposal(h, b);
      // The limits are those set when the negotiation began, so the host's range still binds. For
      // a host range of 256 to 512, a peer's 5000 is countered with 512, and a second 5000 is
      // refused.
      const int r = LLM_holdEvaluateRequest(&h, conn, b[2] & 1);
      if (r == 0) return 0;
      LLM_withdrawLinkServiceJob(conn);
      if (r < 0 && h.initiator == local_tid(conn)) report_failure(conn, kStatusUnsupported);
      s.mode_state = LMP_PROCsIDLE;
      return 0;
    }
    case LMP_PROCeLMP_ACCEPT_HOLD_REQ:
      LLM_withdrawLinkServiceJob(conn);
      s.mode_state = LMP_PROCsIDLE;
      // `h` still holds the values of our last LMP_hold_req, which are the ones the peer has just
      // accepted.
      enter_hold(conn, h);
      return 0;
    case LMP_PROCeLMP_NOT_ACCEPT_HOLD:
      LLM_withdrawLinkServiceJob(conn);
      // Byte 3 of LMP_not_accepted is the refused opcode and byte 4 the peer's reason, which the
      // host receives as the Mode Change status.
      if (h.initiator == local_tid(conn)) report_failure(conn, b[4]);
      s.mode_state = LMP_PROCsIDLE;
      return 0;
    default: return kStatusDisallowed;
  }
}

}  // namespace

void LLM_modeTrace(const LLM_LmRecord* conn, uint8_t event) {
  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_DEBUG);
  if (!item || !(item[7] & 0x08) || !(BT_DBG_LogMask() & BT_DBG_MASK_PACKETS)) return;
  const uint8_t rec[3] = {conn->proc.mode_state, event, conn->link->link_index};
  PFAL_DBG_LogPacket(2, BT_DBG_PKT_LLM_SEQ, rec, sizeof rec);
}

void LLM_holdSetLimits(LLM_HoldNegotiation* h, const LLM_LmRecord* conn, uint16_t minimum, uint16_t maximum) {
  // Below 32 the subtraction would wrap, so the bounds are then stored as given. A timeout of 42
  // caps 10..0xFFFE to 10..10.
  const uint32_t t = conn->proc.supervision_timeout;
  // A hold reaching the supervision timeout would drop the link: keep 32 slots of margin.
  if (t != 0 && t >= 32) {
    const uint16_t cap = static_cast<uint16_t>(t - 32);
    if (minimum > cap) minimum = cap;
    if (maximum > cap) maximum = cap;
  }
  h->minimum = minimum;
  h->maximum = maximum;
}

// Expects the proposal and the limits already in `h`. A counter-proposal overwrites the time and
// possibly the instant, so a later acceptance starts hold with our values.
int LLM_holdEvaluateRequest(LLM_HoldNegotiation* h, LLM_LmRecord* conn, uint8_t tid) {
  LLM_LmProcState& s = conn->proc;
  const uint32_t d = LLM_slotsUntilInstant(clock_of(conn), h->instant);
  if (h->minimum <= h->time && h->time <= h->maximum && d <= 0xFFFF) {
    LLM_lmpSendAccepted(conn, tid, kOpHoldReq);
    enter_hold(conn, *h);
    return 1;
  }
  // Equal bounds leave no range to bargain over, so a time outside them is refused at once,
  // without a counter-proposal.
  if ((s.engine_flags & LLM_MODE_COUNTER_PROPOSED) || h->minimum == h->maximum) {
    LLM_lmpSendNotAccepted(conn, tid, kOpHoldReq, LMP_ERR_UNSUPPORTED_VALUE);
    return -1;
  }
  s.engine_flags |= LLM_MODE_COUNTER_PROPOSED;
  // An instant from 9 poll intervals up to 0xFFFF slots ahead is kept. With a poll interval of
  // 400, one 100 slots ahead is below 3600 and moves to 10 intervals ahead.
  if (d < 9u * s.poll_interval || d > 0xFFFF) h->instant = instant_after(conn, 10);
  if (h->time > h->maximum) h->time = h->maximum;
  if (h->time < h->minimum) h->time = h->minimum;
  LLM_lmpSendHold(conn, tid, kOpHoldReq, h->time, h->instant);
  return 0;
}

uint8_t LLM_holdProcedure(LLM_LmRecord* conn, uint8_t event, const uint8_t* buffer) {
  if (!conn || !conn->link) return 2;
  if (!buffer) return LMP_ERR_INVALID_PARAMS;
  LLM_LmProcState& s = conn->proc;
  // Stands when the mode state is neither idle nor negotiating hold, for example when another mode
  // procedure owns it; even a zero hold time then gets no PDU in answer.
  uint8_t status = kStatusDisallowed;
  // A peer's hold time of 0 is no hold: refused before it is weighed.
  if (event == LMP_PROCeLMP_HOLD_REQ && u16_at(buffer + 3) == 0 &&
      (s.mode_state == LMP_PROCsIDLE || s.mode_state == LMP_PROCsHOLD_W4_NEGOTIATION_OR_SYNC)) {
    LLM_lmpSendNotAccepted(conn, buffer[2] & 1, kOpHoldReq, LMP_ERR_UNSUPPORTED_VALUE);
    if (s.mode_state == LMP_PROCsHOLD_W4_NEGOTIATION_OR_SYNC) {
      LLM_withdrawLinkServiceJob(conn);
      if (s.hold.initiator == local_tid(conn)) report_failure(conn, LMP_ERR_UNSUPPORTED_VALUE);
      s.mode_state = LMP_PROCsIDLE;
    }
    status = 0;
  } else if (s.mode_state == LMP_PROCsIDLE) {
    status = idle_event(conn, event, buffer);
  } else if (s.mode_state == LMP_PROCsHOLD_W4_NEGOTIATION_OR_SYNC) {
    status = negotiating_event(conn, event, buffer);
  }
  // Traced after handling, so the record shows the state the event led to, not the one it arrived
  // in.
  LLM_modeTrace(conn, event);
  if (s.mode_state == LMP_PROCsIDLE) LLM_signalPendingWork();
  return status;
}

// The order decides which status the host sees: handle, then range, then local feature, then the
// peer's. `*conn` may be written even when a later check fails, so use it only after 0.
uint8_t LLM_modeHostChecks(const uint8_t* cmd, uint8_t feature, uint16_t lowest_maximum, LLM_LmRecord** conn) {
  LLM_LinkRecord* link = nullptr;
  const uint8_t* p = cmd + 3;
  if (uint8_t status = LLM_getAclLinkByIndex(u16_at(p) & 0x0FFF, &link)) return status;
  *conn = link->lm;
  if (!*conn) return kStatusDisallowed;
  if (lowest_maximum) {
    const uint16_t maximum = u16_at(p + 2), minimum = u16_at(p + 4);
    if (minimum == 0 || maximum < minimum || maximum < lowest_maximum) return kStatusInvalid;
  }
  if (!(LLM_getLocalFeatures()[0] & feature)) return kStatusUnsupported;
  if (!((*conn)->proc.remote_features[0] & feature)) return LMP_ERR_UNSUPPORTED_FEATURE;
  return 0;
}

uint8_t LLM_holdHostRequest(const uint8_t* cmd) {
  LLM_LmRecord* conn = nullptr;
  if (uint8_t status = LLM_modeHostChecks(cmd, 0x40, 1, &conn)) return status;
  // A link already in hold is refused here; one still negotiating passes, and the procedure then
  // answers 0x0C because that state does not take the host's event.
  if (conn->proc.cm_state != CMs_CONNECTED) return kStatusDisallowed;
  return LLM_holdProcedure(conn, LMP_PROCeINITIATE_HOLD, cmd);
}
