// ACL receive judgement in the frame interrupt.
#include "slc_acl_rx.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "bt_trace.h"
#include "hw_wait.h"
#include "llm_lmp.h"
#include "llm_packet_types.h"
#include "pfal_crypto.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_lc_rxchain.h"
#include "pfal_voice.h"
#include "slc_coex.h"
#include "slc_acl.h"
#include "slc_sniff.h"
#include "slc_afh.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "sys_db.h"

// Judges a received ACL packet in the frame interrupt and settles what the next transmission
// acknowledges. SLC_AclRxDone turns the receive status into flags in SLC_frame, finds the link and
// runs the header stage of the chosen dispatch row. The payload stage reads those flags to accept,
// repeat-acknowledge or refuse the packet, and SLC_LinkFrameStatistics hands an accepted one to
// the link manager or the host. The stages share SLC_frame and the link's SLC_AclLink, so header,
// payload and delivery must run in that order. On a slave, the drift functions also correct the
// piconet offset that SLC_AclRxDone writes to the hardware.
SLC_AclRxStats SLC_aclRxStats;
SLC_RxUnits SLC_rxUnits;

namespace {

constexpr const char* kFile = "SLC_FrameInt";
constexpr uint32_t kTraceRx = 1u << 5;
// Receive status (register 0x100): a packet's access code and its header came
// (bits 7 and 4), the header failed its HEC (1), the payload its CRC (2), the
// LT_ADDR is none of the piconet's (5), the hardware's flow stop (6).
constexpr uint32_t kRxHeaderSeen = 0x90, kRxHec = 1u << 1, kRxCrc = 1u << 2, kRxForeign = 1u << 5,
                   kRxFlowStop = 1u << 6, kRxSyncBit = 1u << 7;
constexpr uint32_t kPayloadComplete = 1u << 1;  // register 0x0A8
constexpr uint32_t kDecryptPolls = 10000;
constexpr uint32_t kMaxOverlaps = 10;
constexpr uint32_t kLlmEvReceivedData = 23, kLlmEvLmpReceived = 6;
// In native clock ticks of 312.5 us: a correction needs a gap of at least 641 ticks (just over 200
// ms), and a run ends after 25 corrections or 16001 ticks (just over 5 s).
constexpr uint32_t kDriftMinGap = 641, kDriftWindow = 16001, kDriftCorrections = 25;
// Activity mode flags: bit 0 a reserved instance, bit 2 a coexistence window.
constexpr uint8_t kModeReserved = 0x01, kModeCoexWindow = 0x04;

void fault(uint32_t line) {
  ++SLC_frameFaults;
  PFAL_DBG_Fault(kFile, line);
}

void trace(const char* fmt, uint32_t a, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0, uint32_t e = 0,
           uint32_t f = 0) {
  if (pf_dbg_trace_categories & kTraceRx) PF_DBG_Printf(kTraceRx, fmt, a, b, c, d, e, f);
}

// For a master, this adds one slot before the header stage, and SLC_AclRxDone later takes off the
// received length: a count of 3 becomes 4 here, and a one-slot packet brings it back to 3. The
// value 0xFFFFFFFF is left alone both here and there. A count already at 0 drops protected_near,
// which stops the overlap check in SLC_AclRxHeader.
void protected_step(SYS_DB_PiconetRecord* p) {
  SLC_DispatcherState& d = SLC_dispatcher;
  if (p && p->role) return;
  if (d.slots_to_protected == 0) d.protected_near = 0;
  else if (d.slots_to_protected != 0xFFFFFFFFu) ++d.slots_to_protected;
}

// The link of the activity's piconet at an LT_ADDR, or null.
LLM_LinkRecord* link_at(const SLC_ActivityCtx& a, uint8_t lt_addr) {
  const SYS_DB_PiconetRecord* p = a.piconet ? a.piconet : (a.link ? a.link->piconet : nullptr);
  if (!p || lt_addr >= 8) return nullptr;
  if (p->lt_slots[lt_addr] && p->lt_slots[lt_addr]->link) return p->lt_slots[lt_addr]->link;
  if (a.link && a.link->lt_addr == lt_addr && lt_addr) return a.link;
  return nullptr;
}

// SEQN is one bit that the peer toggles for each new data packet, so a value equal to the last
// accepted one marks a repeat. The payload stage then acknowledges it without taking the payload.
void seqn_test(const SLC_AclLink& s) {
  if (SLC_frame.rx_seqn == s.last_rx_seqn) SLC_frame.flags |= SLC_FF_RETRANSMIT;
}

// The same register reads back completion here and takes a written 1 in the header stage to abort
// the reception.
bool payload_complete(void*) { return (pfal_bb_in(BB_ABORT) & kPayloadComplete) != 0; }

// The counter is 40 bits, lowest byte first: the low 36 count packets and the high nibble of byte
// 4 is kept as it was. FF FF 00 00 80 becomes 00 00 01 00 80, and FF FF FF FF 8F wraps to 00 00 00
// 00 80 without carrying into that nibble.
void advance_rx_counter(SLC_AclLink& s) {
  PFAL_CRYPTO_BrRecord* r = s.ccm;
  if (!r) return;
  uint64_t v = 0;
  for (int i = 4; i >= 0; --i) v = v << 8 | r->rx_counter[i];
  const uint8_t direction = r->rx_counter[4] & 0xF0;
  v = ((v & 0xFFFFFFFFFull) + 1) & 0xFFFFFFFFFull;
  for (int i = 0; i < 5; ++i) r->rx_counter[i] = static_cast<uint8_t>(v >> (8 * i));
  r->rx_counter[4] = static_cast<uint8_t>((r->rx_counter[4] & 0x0F) | direction);
}

void anchor_resync(SLC_ActivityCtx& a) {
  SYS_DB_PiconetRecord* p = a.piconet ? a.piconet : (a.link ? a.link->piconet : nullptr);
  // Just a slave follows another device's clock, and a header that failed its check gives no proof
  // that the access code was the master's.
  if (!p || !p->role || !(SLC_frame.flags & SLC_FF_HEADER_OK)) return;
  // The offset the hardware resynchronised to on the master's access code.
  pfal_bb_out(BB_CLK_CMD, BB_CLK_LATCH_OFFSET);
  p->offset = {pfal_bb_in(BB_CLK_RESULT) & BT_CLOCK_MASK, static_cast<uint16_t>(pfal_bb_in(BB_CLK_RESULT + 4))};
  LLM_LinkRecord* link = a.link;
  if (link && link->state == 0x81 && p->drift.state == 1) {
    const uint32_t now = SYS_DB_GetNativeClock();
    p->drift.first = p->drift.last = now;
  }
  if (link && SLC_frame.rx_lt_addr == link->lt_addr && SLC_frame.received &&
      SLC_frame.received->kind == SLC_PKT_ACL)
    SLC_ExtendSniffAttempt(link, (SYS_DB_GetNativeClock() & ~3u) + 2 * (SLC_frame.received->slots + 1u));
}

}  // namespace

void PFAL_CRYPTO_LoadCcmRxState(LLM_LinkRecord* link) {
  SLC_AclLink* s = SLC_AclLinkOf(link);
  // Bit 3: receptions still in the clear (a master between its stop request and the slave's answer).
  if (s && s->ccm && !(link->enc_flags & 0x08)) PFAL_CRYPTO_LoadRx(s->ccm);
}

uint8_t SLC_coexWindowFlags[2];
uint8_t PFAL_LC_coexInhibit;

namespace {
void coex_next_window() {
  SLC_ActivityCtx& a = SLC_frame.snapshot;
  if ((a.mode_flags & kModeReserved) || !(a.mode_flags & SLC_MODE_FLAG_LATE) || !a.params) return;
  const SLC_VoiceSlot* voice = PFAL_VOICE_SlotOfActivity(&a);
  const LLM_LinkRecord* vl = voice ? voice->connection : nullptr;
  if (vl && vl->piconet && vl->piconet->role == 0) {
    const SYS_DB_PiconetRecord* p = a.piconet ? a.piconet : (a.link ? a.link->piconet : nullptr);
    const uint32_t pc = p ? SYS_DB_GetPiconetClock(p) : SYS_DB_GetNativeClock();
    const uint32_t flag = SLC_coexWindowFlags[0] || SLC_coexWindowFlags[1] ? 1 : 0;
    // Setting bit 28 above the 28-bit Bluetooth clock keeps the difference positive across a wrap:
    // next 0x10 with the clock at 0x0FFFFFF0 gives 0x20 ticks.
    SLC_coex.compute_next_window(flag, ((voice->timing.next | 0x10000000u) - pc) & BT_CLOCK_MASK);
  } else {
    a.ap.coex_window = 1;
  }
}
}  // namespace

void SLC_CoexNextWindow(void) { coex_next_window(); }
void SLC_CoexNextWindowVoice(void) {
  if (!PFAL_LC_coexInhibit) coex_next_window();
}

uint32_t SLC_AclRxDone(SLC_ActivityCtx* activity) {
  if (!activity) {
    fault(__LINE__);
    return 1;
  }
  // The later stages work on this snapshot, so it must hold the activity before they run. A caller
  // that passes the snapshot itself skips the copy.
  if (activity != &SLC_frame.snapshot) SLC_frame.snapshot = *activity;
  SLC_ActivityCtx& a = SLC_frame.snapshot;
  LLM_LinkRecord* link = a.link;
  SYS_DB_PiconetRecord* p = link ? link->piconet : nullptr;
  if (!link || !p) {
    fault(__LINE__);
    return 1;
  }
  if (p->role) a.addressed_link = link;
  else protected_step(p);

  uint32_t row = SLC_RX_ROW_NOTHING;
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  // Entry 0 stands in until a header is read, so the stages that return the slots of the received
  // packet have an entry even when nothing came.
  SLC_frame.received = &SLC_PacketTypeTable[0][0];
  // Both bits must be set: an access code without a header (0x80 alone) still counts as nothing
  // received.
  if ((status & kRxHeaderSeen) != kRxHeaderSeen) {
    // Bluetooth takes silence from the peer as GO, so a STOP from an earlier header does not hold
    // the transmitter once the peer is no longer heard.
    if (SLC_AclLink* s = SLC_AclLinkOf(link)) s->state |= SLC_ACL_PEER_GO;
  } else if (status & kRxHec) {
    // RX_RAN without HEADER_OK records that something came but its header cannot be used. No field
    // is read from it, the row stays at nothing received, and neither the clock resync nor the
    // drift step runs.
    SLC_frame.flags |= SLC_FF_RX_RAN;
    ++SLC_aclRxStats.hec_errors;
    trace("RX %x c:%x HEC Error", link->handle, SYS_DB_GetNativeClock());
  } else {
    SLC_frame.flags |= SLC_FF_RX_RAN | SLC_FF_HEADER_OK;
    PFAL_LC_ReadRxHeader();
    const SLC_FrameCtx& f = SLC_frame;
    trace("RX %x c:%x Pkt:%x fl:%d sq:%d ar:%d", link->handle, SYS_DB_GetNativeClock(), f.rx_type, f.rx_flow,
          f.rx_seqn, f.rx_arqn);
    // The basic-rate row is provisional. It gives a packet for an unknown address a length, and is
    // replaced below once the link's kind is known.
    SLC_frame.received = &SLC_PacketTypeTable[0][f.rx_type & 0xF];
    LLM_LinkRecord* to = (status & kRxForeign) ? nullptr : link_at(a, f.rx_lt_addr);
    if (to) {
      SLC_frame.flags |= SLC_FF_LT_KNOWN;
      if (to == link) {
        if (SLC_AclLink* s = SLC_AclLinkOf(link)) s->poll_byte = 0;
        link->last_activity = SYS_DB_GetNativeClock();
      }
      a.addressed_link = to;
      if (p->role) SLC_activity.addressed_link = to;
      SLC_AclLink* ts = SLC_AclLinkOf(to);
      const uint32_t edr = ts ? ts->kind : 0;
      // The link's kind picks both the packet table row and the dispatch row, since the same 4-bit
      // type code names different packets at basic rate and at EDR.
      SLC_frame.received = &SLC_PacketTypeTable[edr][f.rx_type & 0xF];
      row = edr;
    } else {
      row = SLC_RX_ROW_MISMATCH;
    }
  }
  a.dispatch_row = &SLC_RxDispatchTable[row];
  // The caller's activity may be a separate record from the snapshot, so the chosen row is copied
  // back to it.
  activity->dispatch_row = a.dispatch_row;
  const SLC_DoneFn header = a.dispatch_row->header_stage;
  uint32_t slots = header ? header(&a) : 1;
  if (p->role) anchor_resync(a);
  // The coexistence window: the voice entry for a window-flagged activity whose
  // record has a voice link, the plain one on a slave piconet.
  const SLC_VoiceSlot* voice = PFAL_VOICE_SlotOfActivity(&a);
  if ((a.mode_flags & kModeCoexWindow) && voice && voice->connection) SLC_CoexNextWindowVoice();
  else if (p->role) SLC_CoexNextWindow();
  SLC_DispatcherState& d = SLC_dispatcher;
  // The count towards the protected job falls by the packet's length, by one slot at least, and
  // stops at 0: with 4 left, a 3-slot packet leaves 1 and a 5-slot packet leaves 0.
  if (d.slots_to_protected != 0xFFFFFFFFu) {
    const uint32_t n = slots ? slots : 1;
    d.slots_to_protected = d.slots_to_protected > n ? d.slots_to_protected - n : 0;
  }
  // This runs after anchor_resync, which has replaced p->offset with the latched value, so the
  // correction builds on the fresh offset. The two operand registers are filled before the command
  // that applies them.
  if ((SLC_frame.flags & SLC_FF_HEADER_OK) && p->role && SLC_SlaveDriftStep()) {
    pfal_bb_out(BB_CLK_OPERAND, p->offset.clock);
    pfal_bb_out(BB_CLK_OPERAND + 4, p->offset.fraction);
    pfal_bb_out(BB_CLK_CMD, BB_CLK_SET_OFFSET);
  }
  return slots;
}

uint32_t SLC_AclRxHeader(SLC_ActivityCtx* done) {
  LLM_LinkRecord* link = done ? done->link : nullptr;
  SLC_AclLink* s = SLC_AclLinkOf(link);
  if (!s) {
    fault(__LINE__);
    return 1;
  }
  SLC_FrameCtx& f = SLC_frame;
  // SLC_AclRxDone may have found another link of the piconet at this address, but the row's stages
  // work for the activity's own link. Without this test that other link's ARQN would acknowledge
  // this link's data.
  if (f.rx_lt_addr != link->lt_addr) return SLC_RxWrongAddress(done);
  SLC_AclAckHeader(link, f.rx_arqn, f.rx_flow);
  // The FLOW bit last sent, 1 for go and 0 for stop, is compared with the one that would be sent
  // now. A difference sets SLC_FLOW_CHANGED, so that a NULL cannot cancel the reply that tells the
  // peer.
  const uint8_t last_sent = (s->flow & SLC_FLOW_LAST_STOP) ? 0 : 1;
  if (SLC_TxPayloadFlow(link) != last_sent) s->flow |= SLC_FLOW_CHANGED;
  const SLC_PacketTypeEntry* e = f.received;
  switch (e ? e->kind : uint8_t{SLC_PKT_INVALID}) {
    case SLC_PKT_NULL:
      seqn_test(*s);
      // A NULL needs no answer, so the request is dropped, but just when the peer lets us send and
      // our own flow bit is unchanged. Otherwise response_required keeps the value it had.
      if ((s->state & SLC_ACL_PEER_GO) && !(s->flow & SLC_FLOW_CHANGED)) f.response_required = 0;
      break;
    case SLC_PKT_POLL:
      seqn_test(*s);
      f.response_required = 1;
      break;
    case SLC_PKT_ACL:
    case SLC_PKT_DV: {
      f.response_required = 1;
      seqn_test(*s);
      const SLC_DispatcherState& d = SLC_dispatcher;
      // A 3-slot packet is cut off with 2 slots left before the protected job and kept with 3.
      // Once overlaps reaches 10 the packet is let through, so that a peer repeating a long packet
      // is not refused without end.
      if (e->slots > 1 && d.protected_near && d.slots_to_protected < e->slots && s->overlaps < kMaxOverlaps) {
        // The reply must not overrun the protected job: one slot, the payload
        // dropped (the peer repeats it).
        ++s->overlaps;
        pfal_bb_out(BB_ABORT, 1);
        f.flags |= SLC_FF_ABORTED;
      }
      break;
    }
    case SLC_PKT_HV:
      seqn_test(*s);
      break;
    case SLC_PKT_FHS:
      break;
    default:
      pfal_bb_out(BB_ABORT, 1);
      break;
  }
  return e ? e->slots : 1;
}

uint32_t SLC_AclRxPayload(SLC_ActivityCtx* done) {
  LLM_LinkRecord* link = done ? done->link : nullptr;
  SLC_AclLink* s = SLC_AclLinkOf(link);
  SLC_FrameCtx& f = SLC_frame;
  // SLC_RxWrongAddress clears LT_KNOWN, so a packet for another address ends here before it can
  // change this link's acknowledgement.
  if (!s || !(f.flags & SLC_FF_LT_KNOWN)) return 0;
  const SLC_PacketTypeEntry* e = f.received;
  const uint8_t kind = e ? e->kind : uint8_t{SLC_PKT_INVALID};
  if (kind == SLC_PKT_ACL || kind == SLC_PKT_DV) {
    // The peer missed our last acknowledgement, so it is sent again and the payload is passed
    // over. This comes before the checks below: a repeat that was aborted or fails its CRC is
    // still acknowledged, as its data was accepted earlier.
    if (f.flags & SLC_FF_RETRANSMIT) {
      link->arqn_to_send = 1;
      f.ack_next_tx = 0;
      ++SLC_aclRxStats.repeats;
      trace("Retrans Rx pkt %x", f.rx_type);
      return 0;
    }
    f.flags = static_cast<uint16_t>(f.flags & ~SLC_FF_PAYLOAD_OK);
    // Bit 1 must be set and bit 3 clear: 0x02 counts as encrypted, while 0x0A is still received in
    // the clear.
    const bool encrypted = (link->enc_flags & 0x0A) == 0x02;
    // The wait is bounded and its result is dropped because the completion bit is read again
    // below; a timeout therefore ends as a bad packet. The status is read after the wait so that
    // it describes the finished payload.
    if (encrypted && (f.rx_type == 3 || f.rx_type == 10))
      (void)hw_wait_polls(payload_complete, nullptr, 0, kDecryptPolls);
    const uint32_t status = pfal_bb_in(BB_RX_STATUS);
    if ((pfal_bb_in(BB_ABORT) & kPayloadComplete) && (status & kRxSyncBit) && !(f.flags & SLC_FF_ABORTED) &&
        !(status & kRxCrc)) {
      f.flags |= SLC_FF_PAYLOAD_OK;
      PFAL_LC_ReadRxPayloadHeader();
      // The MIC is looked at once the CRC has passed, since a damaged payload would fail it too
      // and would count as a security failure. PAYLOAD_OK stays set on a failure; MIC_FAIL is what
      // refuses the packet.
      if (encrypted && (link->security_flags & 0x01) && s->ccm && PFAL_CRYPTO_GetMicResult() != 0) {
        f.flags |= SLC_FF_MIC_FAIL;
        if (link->lm && link->lm->security) ++static_cast<LLM_SecurityRecord*>(link->lm->security)->mic_failures;
      }
    }
    // LLID 1 and 2 are L2CAP data. LMP (LLID 3) passes by, so a stopped data flow does not refuse
    // link manager messages.
    if ((f.flags & SLC_FF_PAYLOAD_OK) && (f.rx_llid == 1 || f.rx_llid == 2)) {
      s->peer_payload_flow = f.rx_payload_flow;
      if ((s->rx_flow_class & 0x10) && (status & kRxFlowStop)) f.flags |= SLC_FF_NOT_TAKEN;
    }
    constexpr uint16_t kBad = SLC_FF_NOT_TAKEN | SLC_FF_ABORTED | SLC_FF_MIC_FAIL;
    if ((f.flags & (SLC_FF_HEADER_OK | SLC_FF_PAYLOAD_OK)) == (SLC_FF_HEADER_OK | SLC_FF_PAYLOAD_OK) &&
        !(f.flags & kBad)) {
      link->arqn_to_send = 1;
      f.ack_next_tx = 1;
      // Stored for an accepted packet alone. If a refused packet changed it, the peer's repeat
      // with the same SEQN would look like a duplicate and be acknowledged without its data being
      // taken.
      s->last_rx_seqn = f.rx_seqn;
      ++SLC_aclRxStats.good;
      trace("Good Rx pkt %x, clk %x", f.rx_type, SYS_DB_GetNativeClock());
      // The counter moves on with accepted packets and not with refused ones, because the peer
      // sends a repeat under the same counter value.
      if (link->security_flags & 0x01) advance_rx_counter(*s);
      bt_llm_TriggerEvent(kLlmEvReceivedData);
    } else {
      // Nothing of the packet is kept: the NAK makes the peer repeat it.
      PFAL_LC_rxPending = 0;
      ++SLC_aclRxStats.bad;
      trace("Bad Rx pkt %x H:%d,C:%d,AV:%d,M:%d,AB:%d", f.rx_type, (f.flags & SLC_FF_HEADER_OK) ? 1 : 0,
            (f.flags & SLC_FF_PAYLOAD_OK) ? 1 : 0, (f.flags & SLC_FF_NOT_TAKEN) ? 1 : 0,
            (f.flags & SLC_FF_MIC_FAIL) ? 1 : 0, (f.flags & SLC_FF_ABORTED) ? 1 : 0);
      link->arqn_to_send = 0;
      f.ack_next_tx = 0;
    }
  } else if ((kind == SLC_PKT_NULL || kind == SLC_PKT_POLL || kind == SLC_PKT_HV || kind == SLC_PKT_AUX1) &&
             !(f.flags & SLC_FF_RETRANSMIT)) {
    if (kind == SLC_PKT_AUX1 && (pfal_bb_in(BB_RX_STATUS) & kRxSyncBit) && !(f.flags & SLC_FF_ABORTED)) {
      PFAL_LC_ReadRxPayloadHeader();
      f.ack_next_tx = 1;
    }
    link->arqn_to_send = 0;
  }
  // The channel assessment counts the reception while the radio is still on its
  // channel (the next frame's set-up moves it): a data payload that failed its
  // check counts against the channel. A repeat is not counted: its payload is
  // not checked.
  if (SLC_AFH_assessmentMode == 2 && (f.flags & SLC_FF_HEADER_OK)) SLC_AFH_CountPacket();
  return 0;
}

uint32_t SLC_RawRxPayload(SLC_ActivityCtx* done) {
  LLM_LinkRecord* link = done ? done->link : nullptr;
  SLC_AclLink* s = SLC_AclLinkOf(link);
  SLC_FrameCtx& f = SLC_frame;
  const SLC_PacketTypeEntry* e = f.received;
  if (!s || !e) return 0;
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  const bool aux = e->kind == SLC_PKT_AUX1;
  if (!(e->kind == SLC_PKT_ACL || e->kind == SLC_PKT_DV || aux)) return 0;
  // AUX1 carries no CRC, so the status test applies to the other two kinds alone.
  if (!aux && (status & (kRxCrc | kRxFlowStop))) return 0;
  PFAL_LC_ReadRxPayloadHeader();
  constexpr uint8_t kIgnoreSeqn = 0x80;  // in the link's LLID byte
  // Bit 7 of rx_data_mark turns the SEQN filter off, so packets with an unchanged SEQN are all
  // taken as new. With the filter on, a repeat leaves the flags and ack_next_tx as they were.
  const bool repeat = f.rx_seqn == s->last_rx_seqn && !(s->rx_data_mark & kIgnoreSeqn);
  if (!repeat) {
    s->last_rx_seqn = f.rx_seqn;
    f.ack_next_tx = 1;
    f.flags |= SLC_FF_PAYLOAD_OK;
  }
  return 0;
}

// A master refuses just the link it was listening to, as its other slaves had no turn to send. A
// slave clears the acknowledgement on the links at addresses 1 to 7 and on its own link.
uint32_t SLC_RxNothing(SLC_ActivityCtx* done) {
  const SYS_DB_PiconetRecord* p = done && done->link ? done->link->piconet : nullptr;
  if (p && p->role == 0) {
    if (done->link) done->link->arqn_to_send = 0;
  } else if (p) {
    for (uint32_t i = 1; i < 8; ++i)
      if (p->lt_slots[i] && p->lt_slots[i]->link) p->lt_slots[i]->link->arqn_to_send = 0;
    if (done->link) done->link->arqn_to_send = 0;
  }
  return SLC_frame.received ? SLC_frame.received->slots : 1;
}

// For a master, a wrong address means the expected slave did not answer, so it gets a NAK. A slave
// keeps its arqn_to_send, since a packet for another slave says nothing about its own data.
uint32_t SLC_RxWrongAddress(SLC_ActivityCtx* done) {
  SLC_frame.flags = static_cast<uint16_t>(SLC_frame.flags & ~SLC_FF_LT_KNOWN);
  SLC_frameStarted = 1;
  SLC_frame.ack_next_tx = 0;
  LLM_LinkRecord* link = done ? done->link : nullptr;
  if (link && link->piconet && link->piconet->role == 0) link->arqn_to_send = 0;
  return SLC_frame.received ? SLC_frame.received->slots : 1;
}

// --- Slave clock-drift tracking -----------------------------------------------------------

void SLC_SlaveDriftReset(SYS_DB_PiconetRecord* p) {
  if (!p || !p->role) {
    fault(__LINE__);
    return;
  }
  SYS_DB_DriftTrack& t = p->drift;
  // The flags are saved across the clearing because SLC_SlaveDriftRate reads them to tell whether
  // a rate is asked for at all.
  const uint8_t lp[3] = {t.lp_flags[0], t.lp_flags[1], t.lp_flags[2]};
  t = SYS_DB_DriftTrack{};
  std::memcpy(t.lp_flags, lp, sizeof lp);
  const uint32_t now = SYS_DB_GetNativeClock();
  t.first = t.last = t.window_start = now;
  t.saved_offset = p->offset;
}

// Returns 0 when no rate can be given and 1 otherwise. A 1 can also mean that t.rate was left as
// it was, when the span is too short or nothing has accumulated.
uint32_t SLC_SlaveDriftRate(SYS_DB_PiconetRecord* p) {
  if (!p || !p->role) {
    fault(__LINE__);
    return 0;
  }
  SYS_DB_DriftTrack& t = p->drift;
  const bool asked = t.lp_flags[0] || t.lp_flags[1] || t.lp_flags[2] == 1;
  LLM_LinkRecord* link = nullptr;
  for (LLM_LmRecord* lm : p->lt_slots)
    if (lm && lm->link) link = lm->link;
  if (!asked || !link || link->state != 0x81 || !t.rate_valid) return 0;
  // The drift step changes these three values in the frame interrupt, so they are copied under the
  // lock to belong to the same moment.
  BT_BufLock();
  const uint32_t first = t.first, last = t.last;
  const int32_t acc = t.accumulated;
  BT_BufUnlock();
  const int32_t elapsed = static_cast<int32_t>(last - first);
  // Spans under 6401 ticks (about 2 s) are too short to judge, and those over 960000 ticks (300 s)
  // drop the rate as no longer valid. So does an accumulated sum close to the 32-bit limits.
  if (elapsed < 6401) return 1;
  if (elapsed > 960000 || acc > 0x78000000 || acc < -0x78000000) {
    t.rate_valid = 0;
    return 0;
  }
  if (acc == 0) return 1;
  // 1600 x |accumulated| needs more than 32 bits long before the bound.
  const uint64_t magnitude = acc < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(acc))
                                     : static_cast<uint64_t>(acc);
  const uint64_t rate = 1600 * magnitude / static_cast<uint32_t>(elapsed);
  // Clipping the magnitude before the sign is applied keeps both results within 32 bits, as
  // -0x7FFFFFFF still fits.
  const int64_t clipped = rate > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int64_t>(rate);
  t.rate = static_cast<int32_t>(acc < 0 ? -clipped : clipped);
  return 1;
}

// Returns 1 when p->offset was changed, which tells SLC_AclRxDone to write it to the hardware. It
// takes the link from the frame snapshot, so that must be filled first. State 0 is before the
// first correction, 1 a run in progress and 2 stopped.
uint32_t SLC_SlaveDriftStep(void) {
  LLM_LinkRecord* link = SLC_frame.snapshot.link;
  SYS_DB_PiconetRecord* p = link ? link->piconet : nullptr;
  if (!p || !p->role) {
    fault(__LINE__);
    return 0;
  }
  SYS_DB_DriftTrack& t = p->drift;
  if (link->state != 0x81 || t.state == 2) return 0;
  const uint32_t now = SYS_DB_GetNativeClock();
  const uint32_t d = (now - t.last) & BT_CLOCK_MASK;
  if (d < kDriftMinGap) return 0;
  t.pending = 1;
  // With a zero rate there is nothing to correct, so the run ends at once with its count at the
  // limit and the offset untouched.
  if (!t.rate) {
    t.state = 2;
    t.corrections = kDriftCorrections;
    return 0;
  }
  // The rate is widened before it is negated because the most negative 32-bit value has no
  // positive counterpart in 32 bits.
  const uint64_t mag = static_cast<uint64_t>(t.rate < 0 ? -static_cast<int64_t>(t.rate) : t.rate);
  // The rate is a fraction of 2^32 per tick: a rate of 2^23 over 1024 ticks gives 2^33 >> 32 = 2
  // units. Any remainder is dropped.
  const uint32_t units = static_cast<uint32_t>(mag * d >> 32);
  BT_Clock c;
  PFAL_LC_ClockFromUnits(units, &c);
  if (t.rate < 0) PFAL_LC_ClockSub(&p->offset, &c, &p->offset);
  else PFAL_LC_ClockAdd(&p->offset, &c, &p->offset);
  t.accumulated += t.rate < 0 ? -static_cast<int32_t>(units) : static_cast<int32_t>(units);
  if (t.state == 0) {
    t.state = 1;
    t.first = t.last = t.window_start = now;
  } else {
    t.last = now;
  }
  ++t.corrections;
  if (t.corrections >= kDriftCorrections || ((now - t.window_start) & BT_CLOCK_MASK) >= kDriftWindow) {
    t.state = 2;
    SLC_SchedulerDriftStopped(p);
  }
  return 1;
}

// --- Receive units --------------------------------------------------------------------------

uint8_t SLC_RxUnitsFor(uint16_t size, uint16_t unit) {
  if (!unit || unit > SYS_DB_aclUsablePayload) {
    fault(__LINE__);
    return 0;
  }
  // Rounds up, so a part-filled unit counts whole: 1021 bytes in units of 128 need 8, and 27 bytes
  // need 1.
  return static_cast<uint8_t>((size + unit - 1u) / unit);
}

uint8_t SLC_BuffersPerPacket(const uint8_t* remote, const uint8_t* local) {
  // A packet type counts only if both ends support it. With none of the listed types in common the
  // size stays at 27 bytes, the DH1 payload.
  const uint16_t types = LLM_getRemoteFeatureBits(remote) & LLM_getRemoteFeatureBits(local);
  static const struct {
    uint16_t bit;
    uint16_t payload;
  } kLargest[] = {{1u << 13, 1021}, {1u << 12, 679}, {1u << 9, 552}, {1u << 8, 367},
                  {1u << 2, 83},    {1u << 1, 54},   {1u << 15, 339}, {1u << 11, 183}};
  uint16_t size = 27;
  for (const auto& e : kLargest)
    if (types & e.bit) {
      size = e.payload;
      break;
    }
  // The unit is zero until SLC_SetRxUnitSize has run, and a call before that ends in a fault and 0
  // units.
  return SLC_RxUnitsFor(size, SLC_rxUnits.unit);
}

uint8_t SLC_MaxPacketUnits(const LLM_LmRecord* a, const LLM_LmRecord* b) {
  if (!a || !b) return SLC_RxUnitsFor(27, SLC_rxUnits.unit);
  return SLC_BuffersPerPacket(a->proc.remote_features, b->proc.remote_features);
}

void SLC_SetRxUnitSize(uint16_t unit) {
  if (!unit || unit > SYS_DB_aclUsablePayload) {
    fault(__LINE__);
    return;
  }
  // A refused size returns before this, leaving the old unit, counts and chain in force.
  // SLC_SetChainBufferSize's counterpart call below takes no arguments, so the new values are
  // stored in their globals first.
  SLC_rxUnits = {unit, SLC_RxUnitsFor(1021, unit), SLC_RxUnitsFor(39, unit)};
  PFAL_LC_rxBufferSize = unit;
  PFAL_LC_rxWanted = SLC_rxUnits.for_1021;  // the chain holds the largest packet whole
  PFAL_LC_SetChainBufferSize();
}

// --- Frame-level delivery ----------------------------------------------------------------

void SLC_LinkFrameStatistics(SLC_ActivityCtx* done) {
  LLM_LinkRecord* link = done ? done->link : nullptr;
  SLC_FrameCtx& f = SLC_frame;
  // A null activity gives a null link and leaves here too, which is why done can be used below
  // without another test.
  if (!link) return;
  if (f.rx_armed && PFAL_LC_rxPending && (f.flags & SLC_FF_PAYLOAD_OK)) {
    if (f.rx_llid == 3) {
      // The pending count is cleared before a buffer is asked for, so the message is finished with
      // even when none can be had.
      PFAL_LC_rxPending = 0;
      uint8_t* b = link->lm ? BT_BufGet(&BT_StaticPools[BT_POOL_PDU]) : nullptr;
      if (b) {
        const uint32_t room = BT_StaticPools[BT_POOL_PDU].payload_size - 2u;
        // Two bytes of the buffer hold the link index and the length, so the copy is cut to what
        // is left: a 32-byte buffer takes at most 30 payload bytes.
        const uint32_t n = f.payload_length < room ? f.payload_length : room;
        b[0] = link->link_index;
        b[1] = static_cast<uint8_t>(n);
        for (uint32_t i = 0; i < n; ++i) b[2 + i] = in_byte(PFAL_BB_EXCHANGE + BB_XM_RX_PAYLOAD + i);
        // The buffer passes to the link manager's queue before the event is raised, so the handler
        // finds it there.
        BT_BufQueuePut(b, &link->lm->queues[LLM_Q_LMP_RX]);
        bt_llm_TriggerEvent(kLlmEvLmpReceived);
        ++SLC_aclRxStats.lmp_delivered;
      }
    } else {
      ++SLC_aclRxStats.acl_delivered;
      PFAL_LC_DeliverAclToHost();
    }
  }
  // Just the link that was addressed has its poll byte cleared and its kind's served hook run. The
  // kind is checked against the table size before it is used as an index.
  if (done->addressed_link == link) {
    SLC_AclLink* s = SLC_AclLinkOf(link);
    if (s) {
      s->poll_byte = 0;
      if ((s->service_flags & 1) && s->kind < SLC_LINK_KINDS && SLC_LinkKindTable[s->kind].served)
        SLC_LinkKindTable[s->kind].served(link);
    }
  }
}
