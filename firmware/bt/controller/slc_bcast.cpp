// The broadcast on LT_ADDR 0 (descriptor 4). The broadcast link carries the
// host's broadcast data and the link manager's broadcast LMP; nobody
// acknowledges a broadcast, so each content goes out a fixed number of times
// (the host's broadcast retransmissions plus one) and is then released as
// delivered: an LMP PDU as acknowledged, host buffers as completed packets of
// the handles their HCI headers name.
#include "slc_bcast.h"

#include "bt_buf.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_lmp.h"
#include "slc_acl.h"
#include "slc_acl_frag.h"
#include "slc_frame.h"
#include "slc_scheduler.h"
#include "sys_db.h"

SLC_BroadcastRecord SLC_broadcast;

namespace {
constexpr const char* kFile = "SLC_FrameInt";
constexpr uint8_t kNoContent = 0;

LLM_LinkRecord* broadcast_link() { return SYS_DB_broadcastLink; }

uint8_t* lmp_head(LLM_LinkRecord* link) { return link->lm ? link->lm->queues[LLM_Q_LMP_TX].head : nullptr; }

// Number Of Completed Packets for one handle.
void send_completed(uint16_t handle, uint8_t count) {
  if (!LLM_HCI_EventEnabled(0x13)) return;
  uint8_t* ev = LLM_HCI_AllocEvent(5);
  if (!ev) return;
  LLM_HCI_SetEventHeader(ev, 0x13, 5);
  ev[2] = 1;
  ev[3] = static_cast<uint8_t>(handle);
  ev[4] = static_cast<uint8_t>(handle >> 8 & 0x0F);
  ev[5] = count;
  ev[6] = 0;
  LLM_HCI_SendEvent(ev);
}

// A delivered count of one handle, off the broadcast link's outstanding ones.
void report(uint16_t handle, uint8_t count) {
  LLM_LinkRecord* link = broadcast_link();
  if (link) {
    link->tx_uncompleted = static_cast<uint16_t>(link->tx_uncompleted > count ? link->tx_uncompleted - count : 0);
    SLC_scheduler.completed_packets = SLC_scheduler.completed_packets > count ? SLC_scheduler.completed_packets - count : 0;
  }
  send_completed(handle, count);
}

// One freed host buffer in the accumulator of its broadcast flags (2: the
// first, any other value: the second); a count of another handle goes out first.
void count_buffer(const uint8_t* buf) {
  const uint16_t word = static_cast<uint16_t>(buf[0] | buf[1] << 8);
  const uint16_t handle = word & 0x0FFF;
  SLC_BroadcastCompleted& a = SLC_broadcastCompleted[(word >> 14) == 2 ? 0 : 1];
  if (a.count && a.handle != handle) {
    report(a.handle, a.count);
    a.count = 0;
  }
  a.handle = handle;
  if (a.count < 0xFF) ++a.count;
}

// The content went out its last time.
void deliver(LLM_LinkRecord* link, SLC_AclLink* s) {
  SLC_BroadcastRecord& b = SLC_broadcast;
  if (b.content == SLC_BCAST_LMP) {
    s->state = static_cast<uint8_t>(s->state & ~SLC_ACL_LMP);
    if (link->lm) SLC_AclAckLmp(BT_BufQueueGet(&link->lm->queues[LLM_Q_LMP_TX]), link);
  } else {
    s->retx_pending = 0;
    const uint8_t n = s->state & SLC_ACL_FRAG ? s->retx.frees : 0;
    s->state = static_cast<uint8_t>(s->state & ~SLC_ACL_FRAG);
    if (n && !s->retx.counted) {
      SLC_scheduler.completed_packets += n;
      link->tx_uncompleted = static_cast<uint16_t>(link->tx_uncompleted + n);
      s->retx.counted = 1;
      for (uint8_t i = 0; i < n; ++i) {
        uint8_t* buf = BT_BufQueueGet(&link->tx_queue);
        if (!buf) {
          PFAL_DBG_Fault(kFile, __LINE__);
          continue;
        }
        count_buffer(buf);
        BT_BufFree(buf);
      }
    }
  }
  s->tx_seqn ^= 1;
  SYS_DB_ClearSlotMarker();
  b.content = kNoContent;
  b.state = 0;
  b.sent = 0;
  ++b.delivered;
}
}  // namespace

void SLC_BroadcastReset(void) {
  SLC_broadcast = SLC_BroadcastRecord{};
}

uint32_t SLC_BroadcastHasListeners(void) {
  const SYS_DB_PiconetRecord* p = SYS_DB_piconets[3];
  return p && p->role == 0 && SLC_PiconetHasConnectedLinks(p) ? 1 : 0;
}

void SLC_BroadcastDiscard(uint8_t* buf) {
  const uint16_t handle = static_cast<uint16_t>((buf[0] | buf[1] << 8) & 0x0FFF);
  BT_BufFree(buf);
  send_completed(handle, 1);  // never counted as outstanding: the counts stay
}

uint32_t PFAL_LC_BroadcastDue(void) {
  LLM_LinkRecord* link = broadcast_link();
  if (!link) return 0;
  if (SLC_broadcast.content != kNoContent) return 1;
  return lmp_head(link) || link->tx_queue.head ? 1 : 0;
}

uint32_t SLC_BroadcastTx(SLC_ActivityCtx* next) {
  LLM_LinkRecord* link = next ? next->link : nullptr;
  SLC_AclLink* s = SLC_AclLinkOf(link);
  if (!s) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return 1;
  }
  SLC_BroadcastRecord& b = SLC_broadcast;
  b.link = link;
  if (b.content == kNoContent) {
    // A new content: the LMP PDU first, else the link's next fragment.
    b.content = lmp_head(link) ? SLC_BCAST_LMP : link->tx_queue.head ? SLC_BCAST_DATA : kNoContent;
    const uint8_t extra = LLM_hciSettings.broadcast_retransmissions;
    b.required = static_cast<uint8_t>(extra < 0xFF ? extra + 1 : 0xFF);
    b.sent = 0;
    b.state = b.content ? 1 : 0;
  }
  // Nothing waits for an acknowledgement and nobody answers: the frame carries the
  // content with FLOW 1, the broadcast LT_ADDR and the link's SEQN.
  s->state = static_cast<uint8_t>((s->state & ~SLC_ACL_IN_FLIGHT) | SLC_ACL_PEER_GO);
  s->response_type = 0;
  const uint8_t flow = SLC_txFlowValue;
  SLC_txFlowValue = 1;
  const uint32_t slots = SLC_AclTxSetup(next);
  SLC_txFlowValue = flow;
  if (b.content != kNoContent && (s->state & (SLC_ACL_LMP | SLC_ACL_FRAG))) ++b.sent;
  return slots;
}

uint32_t SLC_BroadcastRxSetup(SLC_ActivityCtx* next) {
  (void)SLC_RxSetupNone(next);
  LLM_LinkRecord* link = SLC_broadcast.link;
  SLC_AclLink* s = SLC_AclLinkOf(link);
  SLC_BroadcastRecord& b = SLC_broadcast;
  if (s && b.content != kNoContent && b.sent >= b.required) deliver(link, s);
  return 0;
}
