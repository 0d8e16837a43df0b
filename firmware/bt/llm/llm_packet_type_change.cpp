// Packet-type change jobs: a change of a connection's ACL packet types, by the
// host or by a re-evaluation, waits on the LMP procedure engine's deferral queue;
// when the engine runs it, the usable types are worked out, more slots are asked
// of the peer with LMP_max_slot_req when they need it (a refused 5 falls back to
// 3 once), and the result goes to the link and, when asked, to the host.
#include <cstring>

#include "bt_buf.h"
#include "bt_core.h"
#include "llm_data.h"
#include "llm_hci_event.h"
#include "llm_lmp.h"
#include "llm_lmp_engine.h"
#include "llm_packet_types.h"

namespace {
LLM_PacketTypeJob* job_of(LLM_LmRecord* conn) {
  uint8_t* q = conn->proc.queued_event;
  return q && q[0] == LLM_PT_JOB_EVENT ? reinterpret_cast<LLM_PacketTypeJob*>(q) : nullptr;
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void set16(uint8_t* p, uint16_t v) { LLM_put16(p, v); }

void ask_slots(LLM_LmRecord* conn, uint8_t slots) {
  LLM_lmpSendByte(conn, LLM_lmpInitiatorTid(conn->link), LMP_MAX_SLOT_REQ, slots);
}
}  // namespace

uint16_t LLM_PacketTypeJob::usable() const { return get16(bytes + 4); }
uint16_t LLM_PacketTypeJob::requested() const { return get16(bytes + 6); }
void LLM_PacketTypeJob::set_usable(uint16_t types) { set16(bytes + 4, types); }

void LLM_queuePacketTypeJob(LLM_LmRecord* conn, uint8_t flags, uint16_t types) {
  if (!conn || (flags & LLM_PT_JOB_NO_JOB)) return;
  LLM_LmProcState& s = conn->proc;
  if (flags == 0 && s.multislot_pending >= 2) return;
  uint8_t* b = flags == 0 ? LLM_dataAllocBuffer(sizeof(LLM_PacketTypeJob)) : LLM_dataAllocBufferWait(sizeof(LLM_PacketTypeJob));
  if (!b) return;
  std::memset(b, 0, sizeof(LLM_PacketTypeJob));
  b[0] = LLM_PT_JOB_EVENT;
  auto* job = reinterpret_cast<LLM_PacketTypeJob*>(b);
  job->set_usable(0);
  set16(b + 6, types);
  b[9] = flags;
  BT_BufQueuePut(b, &conn->queues[LLM_Q_LMP_DEFERRED]);
  bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
  ++s.multislot_pending;
}

void LLM_applyPacketTypes(LLM_LmRecord* conn, LLM_PacketTypeJob* job, uint8_t status) {
  LLM_LmProcState& s = conn->proc;
  const uint8_t flags = job->bytes[9];
  if ((flags & LLM_PT_JOB_HOST) || job->usable() == 0) {
    s.host_packet_types = job->requested();
    LLM_selectPacketTypes(conn);
  }
  // The host reads its own form back: EDR bits set for the types it may not use.
  if (flags & LLM_PT_JOB_REPORT)
    LLM_HCI_sendPacketTypeChanged(status, conn->link->handle, LLM_LINK_ACL,
                                  static_cast<uint16_t>(s.host_packet_types ^ LLM_PT_EDR_INVERTED));
}

uint8_t LLM_multislotEvaluate(LLM_LmRecord* conn) {
  LLM_PacketTypeJob* job = job_of(conn);
  if (!job) return LMP_PROCsIDLE;
  LLM_LmProcState& s = conn->proc;
  const uint16_t usable = static_cast<uint16_t>(job->requested() & LLM_getRemoteFeatureBits(s.remote_features) &
                                                LLM_getRemoteFeatureBits(LLM_getLocalFeatures()));
  job->set_usable(usable);
  const uint8_t slots = LLM_slotsOfMask(s.pt_mode, usable);
  if (slots > s.peer_max_slots) {
    job->bytes[10] = slots;
    ask_slots(conn, slots);
    return LMP_PROCsMULTISLOT_W4_RESP;
  }
  LLM_applyPacketTypes(conn, job, 0);
  return LMP_PROCsIDLE;
}

uint8_t LLM_multislotResponse(LLM_LmRecord* conn, uint8_t event, uint8_t* pdu) {
  LLM_PacketTypeJob* job = job_of(conn);
  if (!job) return LMP_PROCsIDLE;
  LLM_LmProcState& s = conn->proc;
  uint8_t& asked = job->bytes[10];
  switch (event) {
    case LMP_PROCeLMP_MAX_SLOT: {
      // Only the allowance asked for ends the wait.
      if (s.peer_max_slots != asked) return LMP_PROCsMULTISLOT_W4_RESP;
      job->set_usable(static_cast<uint16_t>(job->usable() & LLM_maskForSlots(s.peer_max_slots)));
      LLM_applyPacketTypes(conn, job, job->usable() ? 0 : LMP_ERR_UNSUPPORTED_VALUE);
      return LMP_PROCsIDLE;
    }
    case LMP_PROCeLMP_ACCEPT_SLOT_REQ:
      s.host_packet_types = job->requested();
      if (s.peer_max_slots != asked) {
        s.peer_max_slots = asked;
        LLM_selectPacketTypes(conn);
        LLM_HCI_sendMaxSlotsChange(conn->link->handle, s.peer_max_slots);
      }
      LLM_applyPacketTypes(conn, job, 0);
      return LMP_PROCsIDLE;
    case LMP_PROCeLMP_NOT_ACCEPT_SLOT_REQ: {
      if (asked == 5) {
        asked = 3;
        job->set_usable(static_cast<uint16_t>(job->usable() & LLM_maskForSlots(3)));
        if (job->usable() && 3 > s.peer_max_slots) {
          ask_slots(conn, 3);
          return LMP_PROCsMULTISLOT_W4_RESP;
        }
      }
      const bool has_reason = pdu && (pdu[1] & 0x1F) >= 3;
      LLM_applyPacketTypes(conn, job, has_reason ? pdu[4] : uint8_t{LMP_ERR_UNSPECIFIED});
      return LMP_PROCsIDLE;
    }
    default: return LMP_PROCsMULTISLOT_W4_RESP;
  }
}
