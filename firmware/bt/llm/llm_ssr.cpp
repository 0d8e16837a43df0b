// Sniff subrating on a sniffing link: the host's Sniff Subrating parameters, the
// local subrate from its maximum latency and the supervision timeout, the exchange
// of LMP_sniff_subrating_req/_res either way (states 37 and 38 of the sniff
// procedure), the subrate forced on links carrying an established HID connection,
// the Sniff Subrating event, and the re-evaluation on timer 0x51 and on a new
// supervision timeout. The scheduler applies the agreed subrate from the
// connection's subrate record.
#include <cstring>

#include "bt_buf.h"
#include "llm_conndb.h"
#include "llm_connmngr.h"
#include "llm_data.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_link_jobs.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_sniff.h"
#include "llm_timer.h"

namespace {

constexpr uint8_t kExtSubratingReq = 21, kExtSubratingRes = 22;
constexpr uint16_t kOpSniffSubrating = 0x0811;
constexpr uint8_t kStatusDisallowed = 0x0C, kStatusMemory = 0x07;
// A link carrying an established HID connection at a short sniff interval is
// subrated to about 256 slots with a sniff-mode timeout of 8000 slots (5 s).
constexpr uint16_t kHidSpan = 256, kHidTimeout = 8000;
constexpr uint16_t kHidRequestBit = 0x08;
// The clock is 28 bits wide and wraps, so sums and differences of instants are masked before they
// are used or stored.
constexpr uint32_t kClockMask = 0x0FFFFFFF;

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before its shift; as an int, a value of 0x80 or more would
// be shifted into the sign bit.
uint32_t u32_at(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

uint8_t local_tid(const LLM_LmRecord* conn) { return LLM_lmpInitiatorTid(conn->link); }
bool master(const LLM_LmRecord* conn) { return !LLM_lmpIsSlave(conn->link); }
bool sniff_state(const LLM_LmRecord* conn) {
  return conn->proc.cm_state == CMs_SNIFF || conn->proc.cm_state == CMs_SNIFF_DISCONNECT;
}
// Bit 1 of feature byte 5 is sniff subrating. LLM_ssrStart needs it from both sides before it
// sends a request.
bool local_support() { return (LLM_getLocalFeatures()[5] & 0x02) != 0; }
bool remote_support(const LLM_LmRecord* conn) { return (conn->proc.remote_features[5] & 0x02) != 0; }

// The instant a master proposes: four sniff intervals after the anchor (half slots).
uint32_t master_instant(const LLM_LmRecord* conn, uint16_t tsniff) {
  // The mask handles the wrap: an anchor of 0x0FFFFFF0 with a tsniff of 16 sums to 0x10000030 and
  // is returned as 0x30.
  return (conn->anchor + 4u * tsniff) & kClockMask;
}

void restart_evaluation_timer(LLM_LmRecord* conn) {
  // An interval of 0 is replaced by 1, so the timer is not started with an empty period.
  const uint16_t period = conn->link->interval ? conn->link->interval : 1;
  LLM_timerRestart(LLM_TK_SSR, conn->link->link_index, period, LLM_TIMER_MS, nullptr);
}

void send_response(LLM_LmRecord* conn, uint8_t tid, uint8_t subrate, uint16_t timeout, uint32_t instant) {
  LLM_lmpSendSniffSubrating(conn, tid, kExtSubratingRes, subrate, timeout, instant, LLM_LMP_FLAG_TX_NOTE);
}

// The peer's offer (max subrate byte 4, minimum sniff-mode timeout bytes 5-6)
// taken, with the forced HID subrate.
void take_offer(LLM_LmRecord* conn, const uint8_t* pdu, uint16_t tsniff) {
  // The order matters: the forced subrate applies only while the peer's subrate is 1, and it then
  // overwrites the timeout chosen on the line before it.
  LLM_ssrSetPeerSubrate(conn, tsniff, pdu[4]);
  LLM_ssrSetLocalTimeout(conn->subrate, u16_at(pdu + 5));
  LLM_ssrForcedPeerSubrate(conn, tsniff);
}

uint8_t idle_event(LLM_LmRecord* conn, uint8_t event, const uint8_t* b) {
  LLM_LmProcState& ps = conn->proc;
  // A reference, not a copy: LLM_ssrStoreHostParams may allocate the record and write
  // conn->subrate, and the max_latency test after it must see the new pointer.
  LLM_SubrateRecord*& sub = conn->subrate;
  switch (event) {
    case LMP_PROCeLMP_SNIFF_SUB_RATE_REQ:
      // A link with an active synchronous reservation refuses subrating, just as a controller
      // without the feature does.
      if (local_support() && !LLM_scoIsActiveLink(conn->link)) {
        LLM_timerStop(LLM_TK_SSR, conn->link->link_index);
        LLM_ssrAnswerRequest(conn, b, ps.sniff.tsniff);
        ps.mode_state = LMP_PROCsSNIFF_W4_SUB_RATE_RES_TX_CONFIRMATION;
      } else {
        LLM_lmpSendNotAcceptedExt(conn, b[2] & 1, kExtSubratingReq, LMP_ERR_UNSUPPORTED_FEATURE);
      }
      return 0;
    case LMP_PROCeHOST_SNIFF_SUBRATE_PARAMS: {
      const uint8_t status = LLM_ssrStoreHostParams(conn, b);
      if (status) return status;
      if (sub->max_latency == 0) {
        // This resets the negotiated values but keeps the host's parameters. Outside sniff, a
        // nonzero latency is merely stored for a later start.
        LLM_initSubrateRecord(sub);  // subrating off
      } else if (sniff_state(conn)) {
        sub->wanted = 1;
        LLM_ssrStart(conn, &ps.sniff);
      }
      return 0;
    }
    case LMP_PROCeEVAL_SSR_STATUS:
      // Returning without a restart ends the periodic evaluation once the link has left sniff or
      // has no record.
      if (!sniff_state(conn) || !sub) return 0;
      if (sub->agreed == 0) {
        sub->wanted = 1;
        LLM_ssrStart(conn, &ps.sniff);
      } else {
        restart_evaluation_timer(conn);
      }
      return 0;
    default: return kStatusDisallowed;
  }
}

uint8_t negotiation_event(LLM_LmRecord* conn, uint8_t event, const uint8_t* b) {
  LLM_LmProcState& ps = conn->proc;
  LLM_SubrateRecord* sub = conn->subrate;
  switch (event) {
    case LMP_PROCeLMP_SNIFF_SUB_RATE_RES:
      if (sub) {
        take_offer(conn, b, ps.sniff.tsniff);
        // The PDU's instant is doubled to get clock ticks, so 0x100 on the air becomes 0x200 here.
        sub->instant = (2u * u32_at(b + 7)) & kClockMask;
        sub->agreed = 1;
      }
      ps.mode_state = LMP_PROCsIDLE;
      LLM_ssrReportToHost(conn, 0, ps.sniff.tsniff);
      return 0;
    case LMP_PROCeLMP_SNIFF_SUB_RATE_REQ:
      // Crossed requests: the master's goes on.
      if (master(conn)) {
        // The state is left alone, so the master goes on waiting for the answer to its own
        // request.
        LLM_lmpSendNotAcceptedExt(conn, b[2] & 1, kExtSubratingReq, LMP_ERR_COLLISION);
        return 0;
      }
      // A slave gives up its own request: the new state is finished by the acknowledgement of this
      // response, not by a response from the peer.
      LLM_ssrAnswerRequest(conn, b, ps.sniff.tsniff);
      ps.mode_state = LMP_PROCsSNIFF_W4_SUB_RATE_RES_TX_CONFIRMATION;
      return 0;
    case LMP_PROCeLMP_NOT_ACCEPT_SNIFF_SUBRATE_REQ: {
      if (sub) sub->agreed = 0;
      // In an extended refusal, bytes 4 and 5 name the refused opcode and the reason follows. It
      // goes to the host and back to the caller.
      const uint8_t reason = b[6];
      ps.mode_state = LMP_PROCsIDLE;
      LLM_ssrReportToHost(conn, reason, ps.sniff.tsniff);
      return reason;
    }
    case LMP_PROCeEVAL_SSR_STATUS:
      restart_evaluation_timer(conn);
      return 0;
    default: return kStatusDisallowed;
  }
}

uint8_t response_event(LLM_LmRecord* conn, uint8_t event) {
  LLM_LmProcState& ps = conn->proc;
  switch (event) {
    case LMP_PROCeLMS_LMP_ACK:
      ps.mode_state = LMP_PROCsIDLE;
      // LLM_ssrAnswerRequest also answers when no record could be allocated; then there is nothing
      // to agree and the host gets no event.
      if (conn->subrate) {
        conn->subrate->agreed = 1;
        LLM_ssrReportToHost(conn, 0, ps.sniff.tsniff);
      }
      return 0;
    case LMP_PROCeEVAL_SSR_STATUS:
      restart_evaluation_timer(conn);
      return 0;
    default: return kStatusDisallowed;
  }
}

}  // namespace

uint8_t LLM_ssrEvent(LLM_LmRecord* conn, uint8_t event, const uint8_t* buffer) {
  LLM_LmProcState& ps = conn->proc;
  switch (ps.mode_state) {
    case LMP_PROCsIDLE: return idle_event(conn, event, buffer);
    case LMP_PROCsSNIFF_W4_NEGOTIATION:
    case LMP_PROCsSNIFF_W4_LMS_ACK:
    case LMP_PROCsUNSNIFF_INITIATE_W4_ACCEPT_ACK:
    case LMP_PROCsUNSNIFF_REQ_W4_ACK:
      // While sniff is being entered or left, an evaluation is dropped and host parameters are
      // stored without starting an exchange.
      if (event == LMP_PROCeEVAL_SSR_STATUS) return 0;
      if (event == LMP_PROCeHOST_SNIFF_SUBRATE_PARAMS) {
        const uint8_t status = LLM_ssrStoreHostParams(conn, buffer);
        if (conn->subrate && conn->subrate->max_latency == 0) {
          LLM_initSubrateRecord(conn->subrate);
          return 0;
        }
        return status;
      }
      return kStatusDisallowed;
    case LMP_PROCsSNIFF_W4_SUB_RATE_NEGOTIATION: return negotiation_event(conn, event, buffer);
    case LMP_PROCsSNIFF_W4_SUB_RATE_RES_TX_CONFIRMATION: return response_event(conn, event);
    default: return kStatusDisallowed;
  }
}

// A subrate of 1 means that every sniff anchor is used. The latency, the two minimum timeouts and
// the instant are not touched, so the host's parameters survive a reset.
void LLM_initSubrateRecord(LLM_SubrateRecord* rec) {
  if (!rec) return;
  rec->local_timeout = 0;
  rec->local_subrate = rec->peer_subrate = 1;
  rec->sched_word = 0;
  rec->mode = rec->mode2 = 1;
  rec->reference_instant = 0;
  rec->sched_count = 0;
  rec->agreed = rec->spare0 = rec->wanted = rec->spare1 = 0;
  rec->evaluate = 0;
}

// Returns 1 when a record exists or was created. A new one is zeroed, so its latency of 0 computes
// to a subrate of 1 until the host sets parameters.
uint8_t LLM_ssrEnsureRecord(LLM_SubrateRecord** ref) {
  if (*ref) return 1;
  auto* rec = reinterpret_cast<LLM_SubrateRecord*>(LLM_connDbAllocZeroed(sizeof(LLM_SubrateRecord)));
  if (!rec) return 0;
  LLM_initSubrateRecord(rec);
  *ref = rec;
  return 1;
}

uint8_t LLM_ssrStoreHostParams(LLM_LmRecord* conn, const uint8_t* cmd) {
  if (!LLM_ssrEnsureRecord(&conn->subrate)) return kStatusMemory;
  LLM_SubrateRecord* sub = conn->subrate;
  sub->max_latency = u16_at(cmd + 5);
  sub->min_remote_timeout = u16_at(cmd + 7);
  sub->min_local_timeout = u16_at(cmd + 9);
  return 0;
}

// Counts the whole sniff intervals that fit into the allowed latency. Latency 800, supervision
// timeout 2000 and interval 100 give 8; with a timeout of 600, which is not above the latency, 300
// is used instead and the result is 3.
uint8_t LLM_ssrComputeSubrate(uint16_t max_latency, uint16_t supervision_timeout, uint16_t tsniff) {
  uint32_t latency = max_latency;
  // Subrated anchors must leave the supervision timeout room for one missed anchor.
  if (supervision_timeout != 0 && supervision_timeout <= max_latency) latency = supervision_timeout / 2u;
  if (tsniff == 0 || latency <= tsniff) return 1;  // no interval to divide: no subrate
  const uint32_t subrate = latency / tsniff;
  // The subrate travels in one PDU byte, so latency 1000 at interval 2 gives 255 rather than 500.
  return static_cast<uint8_t>(subrate > 255 ? 255 : subrate);
}

void LLM_ssrSetPeerSubrate(LLM_LmRecord* conn, uint16_t, uint8_t value) {
  if (conn->subrate) conn->subrate->peer_subrate = value ? value : 1;
}

void LLM_ssrSetLocalTimeout(LLM_SubrateRecord* rec, uint16_t peer_timeout) {
  if (rec) rec->local_timeout = rec->min_local_timeout > peer_timeout ? rec->min_local_timeout : peer_timeout;
}

void LLM_ssrForcedPeerSubrate(LLM_LmRecord* conn, uint16_t tsniff) {
  LLM_SubrateRecord* sub = conn->subrate;
  if (!sub || tsniff == 0 || tsniff > kHidSpan || sub->peer_subrate != 1 ||
      !(conn->link->request_word & kHidRequestBit))
    return;
  if (sub->local_subrate == 1) {
    uint32_t q = kHidSpan / tsniff;
    // Rounds up so that the subrated interval covers the span: interval 100 gives 2, then 3 (300
    // slots), while 64 divides evenly and stays at 4. An interval above half the span keeps 1.
    if (q != 1 && q * tsniff < kHidSpan) ++q;
    sub->peer_subrate = static_cast<uint8_t>(q);
  } else {
    sub->peer_subrate = sub->local_subrate;
  }
  sub->local_timeout = kHidTimeout;
}

void LLM_ssrReportToHost(LLM_LmRecord* conn, uint8_t status, uint16_t tsniff) {
  uint16_t values[4] = {tsniff, tsniff, 0, 0};
  if (const LLM_SubrateRecord* sub = conn->subrate; sub && status == 0) {
    const uint32_t tx = sub->local_subrate ? sub->local_subrate : 1;
    uint32_t rx = sub->peer_subrate;
    // The receive subrate is cut to a multiple of the transmit subrate. At interval 100 with tx 3
    // and rx 7, rx becomes 6 and the event carries 300 and 600.
    if (rx > tx) rx = tx * (rx / tx);
    values[0] = static_cast<uint16_t>(tsniff * tx);
    values[1] = static_cast<uint16_t>(tsniff * rx);
    values[2] = sub->min_remote_timeout;
    values[3] = sub->local_timeout;
  }
  LLM_HCI_sendSniffSubrating(status, conn->link->handle, values);
}

// Leaves the procedure either waiting for the peer's answer or idle. The subrate is computed
// afresh each time, so a changed supervision timeout or interval takes effect here.
void LLM_ssrStart(LLM_LmRecord* conn, const LLM_SniffParams* s) {
  LLM_LmProcState& ps = conn->proc;
  LLM_SubrateRecord* sub = conn->subrate;
  if (!local_support() || !remote_support(conn)) {
    if (sub) sub->wanted = 0;
    ps.mode_state = LMP_PROCsIDLE;
    return;
  }
  // A slave sends 0, since the master sets the instant.
  const uint32_t instant = master(conn) ? master_instant(conn, s->tsniff) : 0;
  uint8_t subrate = 1;
  uint16_t timeout = 0;
  if (sub) {
    subrate = sub->local_subrate = LLM_ssrComputeSubrate(sub->max_latency, ps.supervision_timeout, s->tsniff);
    timeout = sub->min_remote_timeout;
    LLM_postSubrateJob(conn->link);
  }
  // With a subrate of 1 there is nothing to negotiate, so no PDU is sent and the wish is
  // withdrawn.
  if (subrate > 1) {
    LLM_lmpSendSniffSubrating(conn, local_tid(conn), kExtSubratingReq, subrate, timeout, instant, 0);
    ps.mode_state = LMP_PROCsSNIFF_W4_SUB_RATE_NEGOTIATION;
    return;
  }
  if (sub) sub->wanted = 0;
  ps.mode_state = LMP_PROCsIDLE;
}

void LLM_ssrAnswerRequest(LLM_LmRecord* conn, const uint8_t* pdu, uint16_t tsniff) {
  const uint8_t tid = pdu[2] & 1;
  const uint32_t peer_instant = (2u * u32_at(pdu + 7)) & kClockMask;
  if (!LLM_ssrEnsureRecord(&conn->subrate)) {
    // Without memory the peer still gets an answer: subrate 1 and timeout 0, which leaves this
    // side unsubrated.
    send_response(conn, tid, 1, 0, master(conn) ? master_instant(conn, tsniff) : peer_instant);
    return;
  }
  LLM_SubrateRecord* sub = conn->subrate;
  // Must come before take_offer, because the forced peer subrate is derived from the local one.
  sub->local_subrate = LLM_ssrComputeSubrate(sub->max_latency, conn->proc.supervision_timeout, tsniff);
  take_offer(conn, pdu, tsniff);
  const uint32_t instant = master(conn) ? conn->anchor & kClockMask : peer_instant;
  sub->instant = instant;
  sub->wanted = 1;
  // A masked difference in the upper half of the clock range means that the instant is still
  // ahead. Clock 100 and instant 200 give 0x0FFFFF9C, so the job is posted; clock 200 and instant
  // 100 give 100, and it is not.
  if (((LLM_linkClock(conn->link) - instant) & kClockMask) > 0x7FFFFFF) LLM_postSubrateJob(conn->link);
  send_response(conn, tid, sub->local_subrate, sub->min_remote_timeout, instant);
}

uint8_t LLM_ssrHostCommand(LLM_LmRecord* conn, uint8_t** cmd) {
  const uint8_t state = conn->proc.mode_state;
  if (state == LMP_PROCsSNIFF_W4_SUB_RATE_NEGOTIATION || state == LMP_PROCsSNIFF_W4_SUB_RATE_RES_TX_CONFIRMATION) {
    (*cmd)[0] = 1;  // a subrating command for the sniff procedure
    // The queue now holds the buffer, and the caller's pointer is cleared so that it cannot use or
    // free it. On the direct path the caller keeps it.
    BT_BufQueuePut(*cmd, &conn->queues[LLM_Q_PROCEDURE]);
    *cmd = nullptr;
    return 0;
  }
  return LLM_sniffProcedure(conn, LMP_PROCeHOST_SNIFF_SUBRATE_PARAMS, *cmd);
}

// Runs a command that LLM_ssrHostCommand put aside, recognised by the 1 in its first byte, and
// sends its Command Complete from here. The buffer is not freed here.
void LLM_ssrRunDeferred(LLM_LmRecord* conn, uint8_t* buffer) {
  if (!buffer || buffer[0] != 1) return;
  const uint8_t status = LLM_sniffProcedure(conn, LMP_PROCeHOST_SNIFF_SUBRATE_PARAMS, buffer);
  if (uint8_t* ev = LLM_HCI_BuildCommandCompleteHandle(3, kOpSniffSubrating, status, u16_at(buffer + 3) & 0x0FFF))
    LLM_HCI_SendEvent(ev);
}

uint8_t LLM_ssrSupervisionChanged(LLM_LmRecord* conn, uint16_t timeout) {
  // A timeout of 0 means no supervision, so it puts no bound on the subrate. The return value
  // tells whether a job was posted.
  if (!sniff_state(conn) || !conn->subrate || timeout == 0) return 0;
  conn->subrate->wanted = 1;
  LLM_postSubrateJob(conn->link);
  return 1;
}
