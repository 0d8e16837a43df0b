// ACL transmit and acknowledgement in the frame interrupt.
#include "slc_acl.h"
#include "slc_acl_frag.h"
#include "slc_sniff.h"

#include <cstring>

#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "bt_trace.h"
#include "llm_lmp.h"
#include "pfal_crypto.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "slc_afh.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_notify.h"
#include "slc_scheduler.h"
#include "sys_db.h"

// These counters only ever grow in this file: SLC_AclTxSetup and PF_TXP_SubmitPacket count packets
// by TYPE, SLC_AclAck counts the NAKs, and SLC_TxHeaderFlow counts each call that answers STOP.
SLC_AclTxStats SLC_aclTxStats;
uint8_t SLC_txFlowValue = 1;
uint8_t SLC_rxReserve;
// Free buffers plus SLC_rxReserve below this value mean STOP. With a reserve of 0 and a threshold
// of 2, one free buffer stops the peer and two let it go on.
uint8_t SLC_rxFlowThreshold = 2;

namespace {

constexpr const char* kFile = "SLC_FrameInt";
constexpr uint32_t kTraceSniff = 1u << 3, kTraceTx = 1u << 5;
constexpr uint8_t kNull = 0, kPoll = 1, kDm1 = 3;
constexpr uint8_t kLlidLmp = 3;
constexpr uint32_t kLmpNoteSent = 143, kLmpAcked = 134;
constexpr uint32_t kPayloadHeaderAt = BB_XM_TX_PAYLOAD_HEADER;
constexpr uint32_t kDataAt = BB_XM_TX_DATA;
constexpr uint32_t kDataEnd = BB_XM_FHS;  // the payload area ends where the FHS starts
constexpr uint32_t kMicBytes = 4;

SLC_AclLink g_links[LLM_LINK_COUNT];

void fault(uint32_t line) {
  ++SLC_frameFaults;
  PFAL_DBG_Fault(kFile, line);
}

// Without a pool the count is 0, which the flow functions treat as no room.
uint32_t free_rx_buffers() { return SYS_DB_aclPool ? SYS_DB_aclPool->free_count : 0; }

// Where the payload goes in the exchange memory and how far it has got.
uint32_t g_payload_at;

// Copies host bytes after the payload already written; the scatter entry names
// the copy. False when the payload area is full.
bool copy_block(const uint8_t* data, uint16_t length) {
  // The bound is checked before the first byte is written, so a refused block leaves the exchange
  // memory and g_payload_at as they were.
  if (g_payload_at + length > kDataEnd) return false;
  for (uint32_t i = 0; i < length; ++i) out_byte(PFAL_BB_EXCHANGE + g_payload_at + i, data[i]);
  const bool ok = SLC_TxScatterAdd(length, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + g_payload_at));
  g_payload_at += length;
  return ok;
}

// Runs when a packet is acknowledged, not when it is sent, so a repeat is loaded with the same
// counter as the first transmission.
void toggle_ccm_counter(SLC_AclLink& s, const LLM_LinkRecord* link) {
  PFAL_CRYPTO_BrRecord* r = s.ccm;
  if (!r) return;
  // 36 counter bits (bytes 0-3 and the low nibble of byte 4); the high nibble is
  // the direction by role.
  uint64_t v = 0;
  // Byte 0 is the least significant. As master, FF 00 00 00 80 reads as 0x80000000FF, is masked to
  // 0xFF, becomes 0x100 and is stored as 00 01 00 00 00; the direction then makes byte 4 0x80
  // again. A counter of 36 one bits wraps to 0.
  for (int i = 4; i >= 0; --i) v = v << 8 | r->tx_counter[i];
  v = ((v & 0xFFFFFFFFFull) + 1) & 0xFFFFFFFFFull;
  for (int i = 0; i < 5; ++i) r->tx_counter[i] = static_cast<uint8_t>(v >> (8 * i));
  static const uint8_t kDirection[2] = {0x80, 0x00};  // master, slave
  const uint8_t role = link->piconet && link->piconet->role ? 1 : 0;
  r->tx_counter[4] = static_cast<uint8_t>((r->tx_counter[4] & 0x0F) | kDirection[role]);
  s.ccm_counter_used = 0;
}

void trace_tx(const SLC_ActivityCtx* a, const LLM_LinkRecord* link, const SLC_AclLink& s, uint8_t type,
              uint16_t length, uint8_t pflow, uint8_t llid) {
  const bool sniff = a->descriptor == &SLC_ActivityDescTable[11];
  // A NULL or POLL counts as data here only when it carries an acknowledgement; otherwise idle
  // slots would flood the transmit trace.
  const bool data = (type != kNull && type != kPoll) || link->arqn_to_send;
  if (!((sniff && (pf_dbg_trace_categories & kTraceSniff)) || (data && (pf_dbg_trace_categories & kTraceTx))))
    return;
  PF_DBG_Printf(sniff ? kTraceSniff : kTraceTx, "TX %x c:%x Pkt:%x ln:%d fl:%d lch:%d sq:%d ar:%d", link->handle,
                SYS_DB_GetNativeClock(), type, length, pflow, llid, s.tx_seqn, link->arqn_to_send);
}

}  // namespace

SLC_AclLink* SLC_AclLinkReset(const LLM_LinkRecord* link) {
  if (!link || link->link_index >= LLM_LINK_COUNT) return nullptr;
  SLC_AclLink& s = g_links[link->link_index];
  // This also clears the ccm and cipher_words pointers and the remembered fragment, so encryption
  // state has to be attached after the reset.
  s = SLC_AclLink{};
  s.owner = link;
  s.last_rx_seqn = 0xFF;
  s.tx_seqn = 1;
  s.tx_offset = 4;
  s.state = SLC_ACL_PEER_GO;
  s.kind = link->lm && link->lm->proc.pt_mode == 1 ? 1 : 0;
  s.response_type = link->piconet && link->piconet->role == 0 ? kPoll : kNull;
  return &s;
}

void SLC_AclLinkRelease(const LLM_LinkRecord* link) {
  if (!link || link->link_index >= LLM_LINK_COUNT) return;
  SLC_AclLink& s = g_links[link->link_index];
  BT_BufLock();
  // The owner is compared first because another record may already have taken this index; its
  // running state must survive a late release of the old one.
  if (s.owner == link) s.owner = nullptr;
  BT_BufUnlock();
}

SLC_AclLink* SLC_AclLinkOf(const LLM_LinkRecord* link) {
  if (!link || link->link_index >= LLM_LINK_COUNT) return nullptr;
  SLC_AclLink& s = g_links[link->link_index];
  // A lookup can therefore wipe the entry: if record A owns index 3 and record B with index 3 is
  // passed, A's transmit state is gone. After a release the next lookup starts the entry afresh.
  return s.owner == link ? &s : SLC_AclLinkReset(link);
}

uint32_t SLC_TxHeaderFlow(LLM_LinkRecord* link) {
  SLC_AclLink* s = SLC_AclLinkOf(link);
  uint32_t free = free_rx_buffers();
  // Host buffers held for an encryption start do not count against the peer: a STOP
  // would hold back its LMP answers, and the start that frees them would never end.
  if (SLC_AclHeld(link)) free += link->tx_queue.count;
  // One free buffer or none stops the peer whatever the flow class. With no free buffer but three
  // held ones the sum is 3, so the header still says GO at the default threshold.
  bool stop = free <= 1;
  if (!stop && s) {
    // With this class the payload FLOW reports the buffer level, and the header says STOP only
    // while SLC_AclTxSetup has a new payload STOP to get across.
    if (s->rx_flow_class & 0x10) stop = s->flow & SLC_FLOW_SIGNAL_STOP;
    else stop = free + SLC_rxReserve < SLC_rxFlowThreshold;
  }
  if (stop) {
    ++SLC_aclTxStats.header_stops;
    return 0;
  }
  return SLC_txFlowValue;
}

uint32_t SLC_TxPayloadFlow(LLM_LinkRecord* link) {
  SLC_AclLink* s = SLC_AclLinkOf(link);
  if (!s || !(s->rx_flow_class & 0x10)) return 1;
  return free_rx_buffers() + SLC_rxReserve < SLC_rxFlowThreshold ? 0 : 1;
}

void SLC_AclAckDataFragment(SLC_AclFragment* f, LLM_LinkRecord* link) {
  SLC_AclLink* s = SLC_AclLinkOf(link);
  if (!f || !s) return;
  s->retransmissions = 0;
  s->acked_bytes += f->total;
  // The counted mark keeps the host buffers from being returned twice. A fragment with frees at 0
  // returns none and only adds to the byte count.
  if (f->frees && !f->counted) {
    SLC_scheduler.completed_packets += f->frees;
    link->tx_uncompleted = static_cast<uint16_t>(link->tx_uncompleted + f->frees);
    BT_BufQueueFreeFirst(&link->tx_queue, f->frees);
    f->counted = 1;
  }
}

// A PDU whose owner asked for the acknowledgement goes to the link manager with
// the notification, which frees it there: no pointer to a freed buffer leaves the
// frame interrupt. Without a notification buffer the PDU is freed here.
void SLC_AclAckLmp(uint8_t* pdu, LLM_LinkRecord* link) {
  if (!pdu) return;
  if ((pdu[1] & LLM_LMP_FLAG_ACK) &&
      SLC_NotifyLinkManagerPosted(kLmpAcked, reinterpret_cast<uintptr_t>(link), pdu[2], reinterpret_cast<uintptr_t>(pdu)))
    return;
  BT_BufFree(pdu);
}

// A positive ARQN releases what was sent and toggles SEQN. A negative one changes no link state:
// the LMP PDU is still at its queue head, or retx_pending is still set, so SLC_AclTxSetup can send
// the same packet again under the same SEQN.
void SLC_AclAck(LLM_LinkRecord* link, uint32_t arqn) {
  SLC_AclLink* s = SLC_AclLinkOf(link);
  if (!s) return;
  // The bit is cleared below on a positive ARQN, so a second one without a new transmission frees
  // nothing.
  if (s->state & SLC_ACL_IN_FLIGHT) {
    if (arqn) {
      if (s->state & SLC_ACL_LMP) {
        s->state = static_cast<uint8_t>(s->state & ~SLC_ACL_LMP);
        // The PDU stayed in the queue while in flight and is taken out only here, so the queue
        // head must still be the PDU that was sent.
        if (link->lm) SLC_AclAckLmp(BT_BufQueueGet(&link->lm->queues[LLM_Q_LMP_TX]), link);
      } else {
        s->retx_pending = 0;
        // Remembers the payload FLOW the peer has now confirmed; SLC_AclTxSetup compares the next
        // value with it to detect a change.
        if (s->retx.payload_flow) s->flow = static_cast<uint8_t>(s->flow & ~SLC_FLOW_LAST_STOP);
        else s->flow |= SLC_FLOW_LAST_STOP;
        if (s->state & SLC_ACL_FRAG) SLC_AclAckDataFragment(&s->retx, link);
        SLC_FlushDueCheckAcked(link);
        s->flow = static_cast<uint8_t>(s->flow & ~(SLC_FLOW_CHANGED | SLC_FLOW_SIGNAL_STOP));
      }
      // The peer recognises a repeat by an unchanged SEQN, so it may toggle only after an
      // acknowledgement.
      s->tx_seqn ^= 1;
      if ((link->security_flags & 0x01) && s->ccm_counter_used) toggle_ccm_counter(*s, link);
      s->state = static_cast<uint8_t>(s->state & ~(SLC_ACL_IN_FLIGHT | SLC_ACL_FRAG));
    } else {
      ++SLC_aclTxStats.naks;
      SLC_AFH_CountRx();
    }
  }
}

void SLC_AclAckHeader(LLM_LinkRecord* link, uint32_t arqn, uint32_t flow) {
  SLC_AclAck(link, arqn);
  SLC_AclLink* s = SLC_AclLinkOf(link);
  if (!s) return;
  // While this bit is clear SLC_AclTxSetup sends neither LMP nor L2CAP data, only NULL or POLL.
  if (flow) s->state |= SLC_ACL_PEER_GO;
  else s->state = static_cast<uint8_t>(s->state & ~SLC_ACL_PEER_GO);
}

// Picks one packet in the order LMP PDU, repeat, new fragment, bare response, then programs it.
// The gather entries follow the order on air: sync word, packet header, payload header, payload,
// MIC. Without a link entry or piconet it faults and reports one slot.
uint32_t SLC_AclTxSetup(SLC_ActivityCtx* a) {
  LLM_LinkRecord* link = a ? a->link : nullptr;
  SLC_AclLink* s = SLC_AclLinkOf(link);
  if (!s) {
    fault(__LINE__);
    return 1;
  }
  SYS_DB_PiconetRecord* p = link->piconet;
  if (!p) {
    fault(__LINE__);
    return 1;
  }
  PFAL_LC_SetupAclTx(a);
  pfal_bb_out(BB_VOICE_SLOT_CTRL, 0);
  SLC_DispatcherState& d = SLC_dispatcher;
  if (p->role) {
    // All ones means that no protected job limits the slot; counting it up would wrap it to 0 and
    // block everything. The subtraction at the end spares it for the same reason.
    if (d.slots_to_protected != 0xFFFFFFFFu) ++d.slots_to_protected;
  } else if (d.slots_to_protected == 0) {
    d.protected_near = 0;
  }

  uint8_t type = s->response_type, edr = 0, llid = 0, pflow = 1;
  uint16_t length = 0;
  const uint8_t* lmp = nullptr;
  SLC_AclFragment* frag = nullptr;
  SLC_FlushDueCheck(link);
  if (s->state & SLC_ACL_PEER_GO) {
    uint8_t* head = link->lm ? link->lm->queues[LLM_Q_LMP_TX].head : nullptr;
    // LMP goes ahead of new L2CAP data but not of an unacknowledged fragment: that fragment still
    // holds the current SEQN, and the peer could drop a different payload under it as a duplicate.
    if (!(s->state & SLC_ACL_FRAG) && !(link->flush_flags & SLC_FLUSH_EMPTIED) && head) {
      lmp = head;
      type = kDm1;
      // The length is the low five bits of byte 1, which also holds the LLM_LMP_FLAG bits; the
      // PDU's data starts at byte 2.
      length = head[1] & 0x1F;
      llid = kLlidLmp;
    } else if (s->retx_pending) {
      const SLC_PacketTypeEntry& e = SLC_PacketTypeTable[s->retx.type >> 4 & 1][s->retx.type & 0xF];
      // With three slots left, a five-slot repeat is put off. retx_pending and the fragment bit
      // stay set, so it is tried again in a later slot.
      if (d.protected_near && e.slots > d.slots_to_protected) {
        // The repeat would overrun the protected job: only the response this slot.
      } else {
        frag = &s->retx;
      }
    } else {
      pflow = static_cast<uint8_t>(SLC_TxPayloadFlow(link));
      const uint8_t last = (s->flow & SLC_FLOW_LAST_STOP) ? 0 : 1;
      // If the peer last confirmed GO and buffers have now run short, pflow is 0 and last is 1:
      // both the change and the STOP signal are set, and the header carries STOP until data is
      // acknowledged or the payload FLOW returns to GO.
      if (pflow != last) s->flow |= SLC_FLOW_CHANGED;
      if (!pflow) {
        if (last) s->flow |= SLC_FLOW_SIGNAL_STOP;
      } else {
        s->flow = static_cast<uint8_t>(s->flow & ~SLC_FLOW_SIGNAL_STOP);
      }
      SLC_AclFragment next{};
      const SLC_NextFragmentFn fn = SLC_LinkKindTable[s->kind < SLC_LINK_KINDS ? s->kind : 0].next_fragment;
      if (fn && fn(link, &next)) {
        next.payload_flow = pflow;
        // The copy in the link entry outlives this call, so a repeat needs no second build. It
        // still points into the host buffers, which must therefore stay allocated until the
        // acknowledgement.
        s->retx = next;
        frag = &s->retx;
      } else if (p->role == 0 && SLC_AclHeld(link)) {
        // The host's data waits for the encryption start: the slave still gets its slot for LMP.
        type = kPoll;
      }
    }
    if (frag) {
      length = frag->total;
      // A repeat keeps the payload FLOW it was built with, because the acknowledgement confirms
      // exactly that value.
      pflow = frag->payload_flow;
      type = frag->type & 0xF;
      edr = frag->type >> 4 & 1;
      llid = frag->llid;
    }
  } else if (!(s->state & SLC_ACL_NO_POLL) && p->role == 0) {
    s->response_type = kPoll;
    type = kPoll;
  }
  const SLC_PacketTypeEntry& entry = SLC_PacketTypeTable[edr][type];
  trace_tx(a, link, *s, type, length, pflow, llid);

  if (type == kNull || type == kPoll) {
    PF_TXP_SubmitPacket(link, type);
    // A bare response awaits no ARQN. The fragment bit is left alone, so an unacknowledged
    // fragment keeps its place ahead of LMP.
    s->state = static_cast<uint8_t>(s->state & ~(SLC_ACL_IN_FLIGHT | SLC_ACL_LMP));
  } else {
    SLC_TxScatterClear();
    const uint8_t* code = p->access_code.sync_word;
    for (uint32_t i = 0; i < 8; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_ACCESS_CODE + i, code[i]);
    (void)SLC_TxScatterAdd(8, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + BB_XM_ACCESS_CODE));
    PFAL_LC_ProgramTxPacket(type | uint32_t{edr} << 4, SLC_TxHeaderFlow(link), link->lt_addr, s->tx_seqn,
                            link->arqn_to_send);
    (void)SLC_TxScatterAdd(4, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + kPayloadHeaderAt));
    g_payload_at = kDataAt;
    PFAL_LC_ProgramTxPayloadHeader(length, pflow, llid);
    // Encrypted (bit 1) unless the transmissions are still in the clear (bit 2):
    // a master between its start request and the slave's answer.
    if ((link->enc_flags & 0x06) == 0x02) {
      SLC_ApplyKeyRefresh(link);
      pfal_bb_out(BB_VOICE_SLOT_CTRL, s->cipher_mode);
      if ((link->security_flags & 0x01) && s->ccm) {
        PFAL_CRYPTO_LoadAclTx(s->ccm);
        s->ccm_counter_used = 1;
      }
    } else {
      pfal_bb_out(BB_VOICE_SLOT_CTRL, 0);
    }
    SLC_aclDataThisFrame = entry.kind == SLC_PKT_ACL ? 1 : 0;
    s->state |= SLC_ACL_IN_FLIGHT;
    SLC_AFH_CountTx();
    if (llid == kLlidLmp) {
      if (!lmp) {
        fault(__LINE__);
        return 0;
      }
      (void)copy_block(lmp + 2, length);
      // The bit is still set only if the previous send of this PDU was not acknowledged, so a
      // first transmission is not counted.
      if (s->state & SLC_ACL_LMP) ++SLC_aclTxStats.lmp_retransmissions;
      s->state |= SLC_ACL_LMP;
      uint8_t* pdu = const_cast<uint8_t*>(lmp);
      if (pdu[1] & LLM_LMP_FLAG_TX_NOTE) {
        // The flag is cleared in the queued PDU itself, so a repeat does not notify the link
        // manager again.
        pdu[1] = static_cast<uint8_t>(pdu[1] & ~LLM_LMP_FLAG_TX_NOTE);
        uint32_t first = 0;
        // Four bytes are read whatever the length, so the PDU buffer must reach at least to byte
        // 5.
        std::memcpy(&first, pdu + 2, 4);
        SLC_NotifyLinkManagerWords(kLmpNoteSent, reinterpret_cast<uintptr_t>(link), first);
      }
    } else {
      if (!frag) {
        fault(__LINE__);
        return 0;
      }
      s->rx_data_mark = 0x81;
      // The payload header already announced frag->total, so the block lengths have to add up to
      // it. Empty blocks are skipped.
      for (uint32_t i = 0; i < frag->count && i < 4; ++i)
        if (frag->lengths[i] && !copy_block(frag->blocks[i], frag->lengths[i])) fault(__LINE__);
      // The fragment bit left from an earlier send marks this one as a repeat;
      // SLC_AclAckDataFragment sets the per-fragment count back to 0.
      if (s->state & SLC_ACL_FRAG) {
        ++SLC_aclTxStats.data_retransmissions;
        ++s->retransmissions;
        s->rx_data_mark = 0x80;
      }
      s->state |= SLC_ACL_FRAG;
      s->retx_pending = 1;
    }
    // The engine writes the MIC after the payload.
    if ((link->security_flags & 0x01) && s->ccm_counter_used && g_payload_at + kMicBytes <= kDataEnd)
      (void)SLC_TxScatterAdd(kMicBytes, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + g_payload_at));
    pfal_xm_out(BB_XM_TX_GATHER + 4u * SLC_txScatterCount + 4, 0);
    s->last_activity = 0x80000000u;
    ++SLC_aclTxStats.by_type[type];
    if (edr < 4) ++SLC_aclTxStats.by_rate[edr][type];
  }

  const uint32_t slots = entry.slots;
  // The clock runs at two ticks per slot and is rounded down to a slot pair. At clock 0x1006 a
  // three-slot packet extends the attempt to 0x1004 + 8 = 0x100C.
  if (p->role) SLC_ExtendSniffAttempt(link, (SYS_DB_GetNativeClock() & ~3u) + 2 * (slots + 1));
  if (SLC_aclDataThisFrame && s->poll_byte) SLC_aclDataThisFrame = 2;
  // Saturates at 0: six slots left minus five leaves one, while three left minus five gives 0
  // instead of wrapping.
  d.slots_to_protected = d.slots_to_protected == 0xFFFFFFFFu ? d.slots_to_protected
                         : d.slots_to_protected > slots ? d.slots_to_protected - slots
                                                        : 0;
  return slots;
}

uint32_t SLC_AclEarlyAck(void) {
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  LLM_LinkRecord* link = SLC_frame.snapshot.link;
  // Bits 4 and 7 must both be set and bit 1 clear before the header is used. A status of 0x92 is
  // only counted, and 0x80 does neither.
  if ((status & 0x90) == 0x90 && !(status & 0x02)) {
    const PFAL_BB_RxHeader h = pfal_bb_decode_rx_header(pfal_bb_in(BB_RX_HEADER));
    SLC_frame.received = &SLC_PacketTypeTable[0][h.type];
    SLC_AclLink* s = SLC_AclLinkOf(link);
    // A header for another LT_ADDR says nothing about this link's packet. The header FLOW is not
    // taken over here, so the GO bit keeps its last value.
    if (s && h.lt_addr == link->lt_addr && (s->state & SLC_ACL_IN_FLIGHT)) SLC_AclAck(link, h.arqn);
  } else if (status & 0x02) {
    SLC_AFH_CountRx();
  }
  // No payload is accepted in such a frame, so the next header sent must carry a NAK for the peer
  // to repeat.
  if (link) link->arqn_to_send = 0;
  SLC_FrameReset();
  SLC_frame.snapshot.addressed_link = nullptr;
  return 0;
}

// A packet without payload: the piconet's sync word in the exchange memory as the
// only gather entry, the header of TYPE with the controller's header FLOW, the
// link's LT_ADDR and the given SEQN and ARQN; counted per TYPE and per {row, TYPE}.
void PF_TXP_SubmitPacket(LLM_LinkRecord* link, uint32_t type, uint32_t seqn, uint32_t arqn) {
  if (!link || !link->piconet) return;
  const uint8_t* code = link->piconet->access_code.sync_word;
  for (uint32_t i = 0; i < 8; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_ACCESS_CODE + i, code[i]);
  // The list is written directly, without the scatter functions, so SLC_txScatterCount does not
  // describe this packet.
  pfal_xm_out(BB_XM_TX_GATHER, pfal_bb_gather_entry(8, BB_XM_ACCESS_CODE));
  pfal_xm_out(BB_XM_TX_GATHER + 4, 0);
  PFAL_LC_ProgramTxPacket(type, SLC_TxHeaderFlow(link), link->lt_addr, seqn, arqn);
  // Type 0x14 is counted as TYPE 4 in row 1; rows above 3 have no counters of their own and go to
  // row 0.
  const uint32_t code4 = type & 0xF, row = type >> 4 & 7;
  ++SLC_aclTxStats.by_type[code4];
  ++SLC_aclTxStats.by_rate[row > 3 ? 0 : row][code4];
}

// NULL and POLL of an ACL link: its own TX SEQN and the ARQN it owes.
void PF_TXP_SubmitPacket(LLM_LinkRecord* link, uint32_t type) {
  const SLC_AclLink* s = SLC_AclLinkOf(link);
  // A null link is passed on with zeros, and the other overload returns without sending.
  PF_TXP_SubmitPacket(link, type, s ? s->tx_seqn : 0, link ? link->arqn_to_send : 0);
}
