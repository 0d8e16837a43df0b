// The SCO and eSCO frames (see slc_voice_frames.h).
#include "slc_voice_frames.h"

#include "bt_dbg.h"
#include "bt_llm.h"
#include "llm_lmp.h"
#include "pfal_lc.h"
#include "pfal_lc_regs.h"
#include "pfal_voice.h"
#include "slc_acl.h"
#include "slc_acl_rx.h"
#include "slc_coex.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_voice_jobs.h"
#include "sys_db.h"

SLC_VoiceFrameStats SLC_voiceFrameStats;

namespace {
constexpr const char* kFile = "SLC_FrameInt";
constexpr uint8_t kNull = 0, kPoll = 1, kHv1 = 5, kDv = 8;
constexpr uint16_t kDvVoiceBytes = 10, kDvDataMax = 9;
constexpr uint32_t kRxHeaderSeen = 0x90, kRxCrc = 1u << 2, kRxPayloadIn = 1u << 3;
constexpr uint32_t kCoexVoiceCode = 25;

void fault(uint32_t line) {
  ++SLC_frameFaults;
  PFAL_DBG_Fault(kFile, line);
}

bool master_piconet(const SYS_DB_PiconetRecord* p) { return p && p->role == 0; }

void count_towards_protected(const SYS_DB_PiconetRecord* p) {
  SLC_DispatcherState& d = SLC_dispatcher;
  if (p && p->role && d.slots_to_protected != 0xFFFFFFFFu) ++d.slots_to_protected;
}
void slots_used(uint32_t slots) {
  SLC_DispatcherState& d = SLC_dispatcher;
  if (d.slots_to_protected == 0xFFFFFFFFu) return;
  d.slots_to_protected = d.slots_to_protected > slots ? d.slots_to_protected - slots : 0;
}

// The access code of the link's piconet as the first scatter entry, the packet
// header, and the payload header entry (the second, which the voice types carry
// empty).
void start_packet(const SYS_DB_PiconetRecord* p, uint32_t type, uint32_t flow, uint32_t lt_addr, uint32_t seqn,
                  uint32_t arqn, uint16_t payload_length, uint8_t llid, bool header_only = false) {
  SLC_TxScatterClear();
  const uint8_t* code = p->access_code.sync_word;
  for (uint32_t i = 0; i < 8; ++i) out_byte(PFAL_BB_EXCHANGE + BB_XM_ACCESS_CODE + i, code[i]);
  (void)SLC_TxScatterAdd(8, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + BB_XM_ACCESS_CODE));
  PFAL_LC_ProgramTxPacket(type, flow, lt_addr, seqn, arqn);
  if (header_only) return;
  PFAL_LC_ProgramTxPayloadHeader(payload_length, 1, llid);
  (void)SLC_TxScatterAdd(4, reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + BB_XM_TX_PAYLOAD_HEADER));
}

void cipher_mode(const LLM_LinkRecord* link) {
  const SLC_AclLink* s = SLC_AclLinkOf(link);
  pfal_bb_out(BB_VOICE_SLOT_CTRL, (link->enc_flags & 0x02) && s ? s->cipher_mode : 0);
}

// The coexistence window of a voice instance: the distance to the link's next
// reserved instant.
void coex_window(const SLC_ActivityCtx* a, const SLC_VoiceSlot* v) {
  if (!(a->mode_flags & 0x04) || !v) return;
  const uint32_t pc = SYS_DB_GetPiconetClock(a->piconet);
  SLC_coex.compute_next_window(1, (v->timing.next - pc) & BT_CLOCK_MASK);
}

// An HV1 SCO instance may carry up to 9 bytes of the link's ACL data as a DV:
// the fragment in flight, or the next one when it is that short.
SLC_AclFragment* dv_fragment(LLM_LinkRecord* link, SLC_AclLink* s) {
  if (!(s->state & SLC_ACL_PEER_GO)) return nullptr;
  if (s->retx_pending) return s->retx.total <= kDvDataMax && s->retx.count ? &s->retx : nullptr;
  const uint8_t* head = link->tx_queue.head;
  if (!head) return nullptr;
  const uint32_t length = static_cast<uint32_t>(head[2] | head[3] << 8);
  const uint32_t offset = s->tx_offset < 4 ? 4 : s->tx_offset;
  if (length + 4 < offset || length + 4 - offset > kDvDataMax) return nullptr;
  const SLC_NextFragmentFn fn = SLC_LinkKindTable[s->kind < SLC_LINK_KINDS ? s->kind : 0].next_fragment;
  SLC_AclFragment f{};
  if (!fn || !fn(link, &f)) return nullptr;
  f.payload_flow = static_cast<uint8_t>(SLC_TxPayloadFlow(link));
  s->retx = f;
  s->retx_pending = 1;  // sent now; a normal ACL slot repeats it if this one is lost
  return f.total <= kDvDataMax ? &s->retx : nullptr;
}

// The ACL that takes a SCO instance instead of the voice packet: an LMP PDU, or
// (on other types than HV1) a data fragment.
bool acl_replaces_voice(LLM_LinkRecord* link, const SLC_AclLink* s, bool hv1) {
  if (!(s->state & SLC_ACL_PEER_GO)) return false;
  if (link->lm && link->lm->queues[LLM_Q_LMP_TX].head && !(s->state & SLC_ACL_FRAG)) return true;
  return !hv1 && (s->retx_pending || link->tx_queue.head);
}

uint32_t send_dv(LLM_LinkRecord* link, SLC_AclLink* s, SLC_VoiceSlot* v, SLC_AclFragment* f) {
  const SYS_DB_PiconetRecord* p = link->piconet;
  start_packet(p, kDv, SLC_TxHeaderFlow(link), link->lt_addr, s->tx_seqn, link->arqn_to_send, f->total, f->llid);
  cipher_mode(link);
  PFAL_VOICE_PlaceTxPayload(v, kDvVoiceBytes);
  // The data follows the voice bytes in the payload area.
  uint32_t at = BB_XM_TX_DATA;
  for (uint32_t i = 0; i < f->count && i < 4; ++i) {
    for (uint32_t k = 0; k < f->lengths[i]; ++k) out_byte(PFAL_BB_EXCHANGE + at + k, f->blocks[i][k]);
    if (f->lengths[i]) (void)SLC_TxScatterAdd(f->lengths[i], reinterpret_cast<const void*>(uintptr_t{PFAL_BB_EXCHANGE} + at));
    at += f->lengths[i];
  }
  if (s->state & SLC_ACL_FRAG) ++s->retransmissions;
  s->state |= SLC_ACL_IN_FLIGHT | SLC_ACL_FRAG;
  s->rx_data_mark = 0x81;
  SLC_aclDataThisFrame = 1;
  ++SLC_voiceFrameStats.dv_tx;
  return 1;
}
// The checks and set-up both voice transmissions start with: the link, its
// piconet and the voice slot record (a fault without them; the instance passes),
// the transmit channel, the cipher cleared, the protected job's count.
bool begin_voice_tx(SLC_ActivityCtx* a, uint32_t line, LLM_LinkRecord** link, SLC_VoiceSlot** v) {
  *link = a ? a->link : nullptr;
  *v = PFAL_VOICE_SlotOfActivity(a);
  if (!*link || !(*link)->piconet || !*v) {
    fault(line);
    return false;
  }
  PFAL_LC_SetupAclTx(a);
  pfal_bb_out(BB_VOICE_SLOT_CTRL, 0);
  count_towards_protected((*link)->piconet);
  return true;
}
}  // namespace

uint32_t SLC_ScoTx(SLC_ActivityCtx* a) {
  LLM_LinkRecord* link;
  SLC_VoiceSlot* v;
  if (!begin_voice_tx(a, __LINE__, &link, &v)) return 1;
  SLC_AclLink* s = SLC_AclLinkOf(link);
  if (!s) {
    fault(__LINE__);
    return 1;
  }
  const SYS_DB_PiconetRecord* p = link->piconet;
  const uint8_t type = v->tx_type & 0x0F;
  const SLC_PacketTypeEntry& e = SLC_PacketTypeTable[0][type];
  uint32_t slots = e.slots;
  if (a->ap.acl_in_voice) {
    const bool hv1 = type == kHv1;
    if (acl_replaces_voice(link, s, hv1)) {
      ++SLC_voiceFrameStats.acl_in_voice;
      return SLC_AclTxSetup(a);  // counts its own slots towards the protected job
    }
    if (hv1)
      if (SLC_AclFragment* f = dv_fragment(link, s)) {
        slots = send_dv(link, s, v, f);
        slots_used(slots);
        return slots;
      }
  }
  start_packet(p, type, SLC_TxHeaderFlow(link), link->lt_addr, s->tx_seqn, link->arqn_to_send, 0, 0);
  cipher_mode(link);
  PFAL_VOICE_PlaceTxPayload(v, e.max_payload);
  ++SLC_voiceFrameStats.sco_tx;
  if (!master_piconet(p)) coex_window(a, v);
  slots_used(slots);
  return slots;
}

uint32_t SLC_EscoTx(SLC_ActivityCtx* a) {
  LLM_LinkRecord* link;
  SLC_VoiceSlot* v;
  if (!begin_voice_tx(a, __LINE__, &link, &v)) return 1;
  const SYS_DB_PiconetRecord* p = link->piconet;
  const uint8_t row = v->packet_row == 3 ? 3 : 2;
  const uint8_t type = v->tx_type & 0x0F;
  const SLC_PacketTypeEntry& e = SLC_PacketTypeTable[row][type];
  if (a->mode_flags & 0x01) {
    // A reserved instance: a new payload, its own SEQN, nothing acknowledged yet.
    if (type) v->control = static_cast<uint8_t>((v->control | SLC_VOICE_TX_DUE) & ~SLC_VOICE_RX_COUNTED);
    v->seqn ^= 1;
    v->arqn = 0;
    v->rx_mask = 0;
  }
  uint32_t slots = 1;
  if (v->length && type && (v->control & SLC_VOICE_TX_DUE) && e.kind == SLC_PKT_EV) {
    start_packet(p, type | (row == 3 ? 0x10u : 0u), 1, v->lt_addr, v->seqn, v->arqn, 0, 0);
    cipher_mode(link);
    PFAL_VOICE_PlaceTxPayload(v, v->length);
    ++SLC_voiceFrameStats.esco_tx;
    slots = e.slots;
  } else {
    start_packet(p, master_piconet(p) ? kPoll : kNull, 1, v->lt_addr, v->seqn, v->arqn, 0, 0, true);
    ++SLC_voiceFrameStats.header_only;
  }
  slots_used(slots);
  if (master_piconet(p)) coex_window(a, v);
  return slots;
}

uint32_t SLC_EscoRxSetup(SLC_ActivityCtx* a) {
  const uint32_t armed = SLC_RxSetupAcl(a);
  SLC_VoiceSlot* v = PFAL_VOICE_SlotOfActivity(a);
  if (!v) return armed;
  if (a->mode_flags & 0x01) {
    if (v->rx_type & 0x0F) v->control |= SLC_VOICE_RX_DUE;
  } else if (v->control & SLC_VOICE_RX_DUE) {
    // A retransmission window with the reception still due: one more attempt.
    if (v->control & SLC_VOICE_RX_COUNTED) {
      v->control = static_cast<uint8_t>(v->control & ~SLC_VOICE_RX_COUNTED);
    } else {
      ++v->attempts;
      if (v->rx_mask & 0x01) ++v->received;
    }
  }
  pfal_bb_out(BB_REG_0D8, (v->control & SLC_VOICE_RX_DUE) ? a->radio_b : 0);
  return armed;
}

uint32_t SLC_VoiceRxDone(SLC_ActivityCtx* done) {
  const uint32_t slots = SLC_AclRxDone(done);
  SLC_VoiceSlot* v = PFAL_VOICE_SlotOfActivity(done);
  SLC_FrameCtx& f = SLC_frame;
  if (!v || !(f.flags & SLC_FF_HEADER_OK) || !done->link) return slots;
  const bool esco = v->packet_row != 0;
  const uint8_t row = v->packet_row == 3 ? 3 : esco ? 2 : 0;
  const SLC_PacketTypeEntry& e = SLC_PacketTypeTable[row][f.rx_type & 0x0F];
  bool voice_link;
  if (esco) {
    voice_link = f.rx_lt_addr == v->lt_addr && v->lt_addr != 0;
    if (voice_link && f.rx_arqn) v->control = static_cast<uint8_t>(v->control & ~SLC_VOICE_TX_DUE);
  } else {
    voice_link = f.rx_lt_addr == done->link->lt_addr && (e.kind == SLC_PKT_HV || e.kind == SLC_PKT_DV);
  }
  if (!voice_link) return slots;
  f.flags |= SLC_FF_LT_KNOWN;
  f.received = &e;
  done->addressed_link = done->link;
  SLC_frame.snapshot.addressed_link = done->link;
  const SLC_RxDispatchRow* r = &SLC_RxDispatchTable[v->packet_row == 3 ? SLC_RX_ROW_ESCO_EDR : SLC_RX_ROW_ESCO];
  done->dispatch_row = r;
  SLC_frame.snapshot.dispatch_row = r;
  return e.slots ? e.slots : 1;
}

uint32_t SLC_VoiceRxPayload(SLC_ActivityCtx* done) {
  SLC_VoiceSlot* v = PFAL_VOICE_SlotOfActivity(done);
  SLC_FrameCtx& f = SLC_frame;
  const SLC_PacketTypeEntry* e = f.received;
  if (!v || !e) return 0;
  const uint32_t status = pfal_bb_in(BB_RX_STATUS);
  const bool landed = (status & kRxHeaderSeen) == kRxHeaderSeen && (status & kRxPayloadIn) &&
                      !(f.flags & SLC_FF_ABORTED);
  switch (e->kind) {
    case SLC_PKT_EV: {
      if (!(v->control & SLC_VOICE_RX_DUE)) {
        v->arqn = 1;  // already taken in this instance: acknowledged again
        return 0;
      }
      ++v->adapt_total;
      if (landed && !(status & kRxCrc)) {
        if (v->adapt_good < 0xFFFF) ++v->adapt_good;
        f.flags |= SLC_FF_PAYLOAD_OK;
        v->arqn = 1;
        PFAL_VOICE_ReportRx(v, 1);
        v->rx_mask |= 0x01;
        v->control = static_cast<uint8_t>(v->control & ~SLC_VOICE_RX_DUE);
        v->last_rx_seqn = f.rx_seqn;
        f.ack_next_tx = 1;
        ++SLC_voiceFrameStats.rx_good;
        if (master_piconet(done->piconet)) coex_window(done, v);
        const bool window = !(done->mode_flags & 0x01);
        if (window && done->addressed_link == v->connection) {
          // The window has done its work: the rest of it only sends.
          SLC_activity.descriptor =
              &SLC_ActivityDescTable[v->tx_type ? SLC_DESC_ESCO_TX_ONLY : SLC_DESC_SCO_TX_ONLY];
          SLC_activity.addressed_link = v->connection;
          SLC_coex.update_link_params(kCoexVoiceCode, SLC_activity.ap.coex_priority, 0, 0, 0,
                                      v->connection ? v->connection->handle : SLC_COEX_NO_LINK);
          ++SLC_voiceFrameStats.windows_closed;
        }
      } else {
        PFAL_VOICE_ReportRx(v, 0);
        v->arqn = 0;
        ++SLC_voiceFrameStats.rx_bad;
      }
      return 0;
    }
    case SLC_PKT_HV: {
      const bool good = landed;
      PFAL_VOICE_ReportRx(v, good ? 1 : 0);
      if (good) {
        f.flags |= SLC_FF_PAYLOAD_OK;
        ++SLC_voiceFrameStats.rx_good;
      } else {
        ++SLC_voiceFrameStats.rx_bad;
      }
      return 0;
    }
    default:
      // ACL and DV packets in a voice slot: the ACL payload stage.
      return SLC_AclRxPayload(done);
  }
}
