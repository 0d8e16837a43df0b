/*
 * Sits between the HCI transport and the link manager, sorting host commands, moving ACL data both
 * ways and running the HCI reset. Commands are answered here or queued for the link manager with
 * an event to wake it. Host data passes its checks and joins a link's transmit queue; data for the
 * host waits in one shared queue or in per-link queues, depending on the flow-control mode. The
 * credits in hif_state tie the send path to the host's completed-packet reports. Functions that
 * take a buffer own it from then on and must free it or pass it on.
 */
#include "hif_server.h"

#include "bt_l2cap_track.h"

#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "bt_vendor.h"
#include "pfal_crypto_wake.h"
#include "pfal_rm_hw.h"
#include "pfal_voice.h"
#include "slc_acl_rx.h"
#include "slc_bcast.h"
#include "sys_db.h"

hif_server_State hif_state;
uint8_t hif_loopback_mode;
uint16_t hif_host_acl_limit = 0xFFFF;
uint16_t hif_host_buffer_size;
uint8_t hif_first_reset_done;
uint8_t hif_trace_active;
BT_BufQueue hif_host_acl_queue;

namespace {

constexpr uint32_t kFirstResetWaitUs = 1000000;
uint8_t g_stats[12];

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void send_status(uint16_t opcode, uint8_t status) { LLM_HCI_SendCommandComplete(status, opcode); }

void log_own_command(const uint8_t* cmd) {
  if ((BT_DBG_CommandLogOptions() & 0x1) && (BT_DBG_LogMask() & BT_DBG_MASK_PACKETS))
    PFAL_DBG_LogPacket(0, BT_DBG_PKT_HCI_CMD, cmd, cmd[2] + 3u);
}

// Does nothing unless level logging is on and the trace ring option is 0, so even a request to
// clear the flag can leave it as it was.
void set_trace_active(uint8_t on) {
  if ((BT_DBG_LogMask() & BT_DBG_MASK_LEVELS) && BT_DBG_TraceRingOption() == 0) hif_trace_active = on;
}

// Flow control and host buffer commands carry fixed-size parameters; shorter
// ones are refused rather than read past.
bool has_params(const uint8_t* cmd, uint32_t n) { return cmd[2] >= n; }

// Both sizes can only shrink, because each command takes the smaller of the stored and the offered
// value. With a stored buffer size of 500 and an offered length of 1021, b is min(500, 1025) = 500
// and the receive unit becomes 496, leaving 4 bytes for the ACL header.
void host_buffer_size(const uint8_t* cmd) {
  if (!has_params(cmd, 7)) return send_status(0x0C33, 0x12);
  uint16_t acl_len = u16_at(cmd + 3);
  uint8_t sco_len = cmd[5];
  uint16_t acl_total = u16_at(cmd + 6);
  uint16_t sco_total = cmd[2] >= 9 ? u16_at(cmd + 8) : 0;
  uint32_t l = hif_host_acl_limit < acl_len ? hif_host_acl_limit : acl_len;
  uint32_t b = hif_host_buffer_size < l + 4 ? hif_host_buffer_size : l + 4;
  // The pool is rebuilt before anything is stored, so a failure leaves the old limits and credits
  // in place.
  if (!SYS_DB_RecreateHostPool(b)) return send_status(0x0C33, 0x12);
  hif_host_acl_limit = static_cast<uint16_t>(l);
  hif_host_buffer_size = static_cast<uint16_t>(b);
  if (sco_len < hif_state.host_sco_len) hif_state.host_sco_len = sco_len;
  hif_state.host_acl_credits = acl_total;
  hif_state.host_sco_packets = sco_total;
  hif_state.host_buffer_known = 1;
  // Received data reaches the host in receive units: none may exceed its buffers.
  SLC_SetRxUnitSize(static_cast<uint16_t>(b - 4));
  send_status(0x0C33, 0);
}

uint8_t write_loopback_mode(uint8_t m) {
  if (m == hif_loopback_mode) return 0;
  switch (m) {
    case 0: {
      PFAL_LC_SetLoopback(0);
      uint8_t status = 0;
      // The old mode is still needed here, so it is cleared only afterwards: mode 1 alone started
      // the link manager's loopback and has to stop it.
      if (hif_loopback_mode == 1) status = LLM_loopbackStop();
      PFAL_VOICE_SetLoopback(0);
      hif_loopback_mode = 0;
      return status;
    }
    case 1:
    case 2: {
      // Loopback cannot start over live connections; 0x0C is Command Disallowed.
      if (LLM_connectionCount() != 0) return 0x0C;
      hif_loopback_mode = m;
      PFAL_VOICE_SetLoopback(1);
      PFAL_LC_SetLoopback(1);
      return m == 1 ? LLM_loopbackStart() : 0;
    }
    default: return 0x11;
  }
}

// The command buffer is released first because the reset recreates the pools, and the Command
// Complete is built last, from the new ones. Failing to get that event is a fault, since the host
// would wait for its answer forever.
void hci_reset(uint8_t* cmd) {
  set_trace_active(1);
  BT_BufFree(cmd);
  hif_state.reset_pending = 1;
  hif_server_HciReset();
  if (!hif_first_reset_done) {
    // The channel assessment's first pass ends with event 11; at most 1 s.
    DALSYSEventHandle ev = bt_hif_wl.events[BT_HIF_EV_TIMEOUT];
    uint32_t idx = 0;
    (void)DALSYS_EventMultipleWait(&ev, 1, kFirstResetWaitUs, &idx);
    hif_first_reset_done = 1;
  }
  if (uint8_t* cc = LLM_HCI_BuildCommandCompleteStatus(1, 0x0C03, 0))
    LLM_HCI_SendEvent(cc);
  else
    PFAL_DBG_Fault("hif_server", __LINE__);
  set_trace_active(0);
}

// The range check must come before the table lookup, as the host's 12-bit handle can be as high as
// 4095.
bool usable(uint16_t handle) {
  if (handle >= LLM_LINK_COUNT) return false;
  const LLM_LinkTableEntry& e = LLM_linkTable[handle];
  return e.record && (e.kind == LLM_LINK_ACL || e.kind == LLM_LINK_LE) &&
         e.record->state != LLM_LINK_STATE_NONE && e.record->state != LLM_LINK_STATE_REFUSED;
}

}  // namespace

void hif_server_SetSco(uint8_t length) {
  hif_state.host_sco_len = length;
  hif_state.ctrl_sco_len = length;
}

void hif_server_Init(void) {
  hif_state = {};
  // Any value outside the link table makes NextAclForHost begin its first search at link 0.
  hif_state.next_link = 0xFF;
  hif_server_SetSco(50);
  for (uint8_t& b : g_stats) b = 0;
  hif_host_acl_queue = {};
  const uint8_t* item = BT_CFG_Item(BT_CFG_ITEM_BUFFERS);
  hif_host_buffer_size = item ? u16_at(item) : 0;
  hif_server_Reset();
}

void hif_server_Start(void) { PF_TXP_Init(); }

// Drops everything still waiting for the host and turns flow control off, so data goes through the
// shared queue until the host sets it up again. The links' transmit queues are not touched here.
void hif_server_Reset(void) {
  hif_state.host_buffer_known = 0;
  hif_state.flow_control = 0;
  hif_state.host_acl_credits = 0;
  for (const LLM_LinkTableEntry& e : LLM_linkTable)
    if (e.record && (e.kind == LLM_LINK_ACL || e.kind == LLM_LINK_LE))
      BT_BufQueueFlush(&e.record->host_queue);
  BT_BufQueueFlush(&hif_host_acl_queue);
  BT_BufQueueFlush(&BT_Queues[BT_Q_HCI_EVT]);
}

// The link manager is parked before any state is torn down and resumed only after queues and
// loopback are cleared. The queues are flushed before the pools are recreated, so their buffers go
// back to the pools they came from.
void hif_server_HciReset(void) {
  if (BT_DBG_LogMask() & BT_DBG_MASK_PACKETS) BT_DBG_LogText(0, SYS_DB_VersionText());
  PFAL_CRYPTO_WakeTimerStop();
  bt_core_ParkLlmForReset();
  BT_DBG_LogText(2, "HCI pre reset complete");
  PFAL_VoteClockLevel(0, 5);
  PFAL_RM_HW_ResetConfig();
  hif_server_Reset();
  // A reset controller is out of loopback: the link manager's reset frees the
  // loopback link, and a host that reset expects its commands answered.
  if (hif_loopback_mode) {
    PFAL_LC_SetLoopback(0);
    PFAL_VOICE_SetLoopback(0);
    hif_loopback_mode = 0;
  }
  bt_core_ResumeLlmAfterReset();
  SYS_DB_CreatePools();
  if (pf_txp_interface && pf_txp_interface->slot1) pf_txp_interface->slot1();
  PFAL_RM_HW_ApplyRegImage();
  PFAL_VoteClockLevel(0, 0);
  CxM_BT_HciResetNotify();
  BT_DBG_LogText(2, "HCI reset complete");
}

// Owns cmd: each path frees it, hands it to a handler that consumes it, or queues it for the link
// manager.
void hif_server_HandleCommand(uint8_t* cmd) {
  uint16_t opcode = u16_at(cmd);
  uint16_t ogf = opcode >> 10;
  if (ogf == 0x3F || opcode == 0x0C31 || opcode == 0x0C35 || opcode == 0x0C33 || opcode == 0x0C03)
    log_own_command(cmd);
  if (ogf == 0x3F) {
    if (PFAL_DBG_HandleVendorCommand(cmd, opcode & 0x3FF)) {
      // The vendor handler has sent its own answer, so this Command Complete carries opcode 0 and
      // serves only to give the host its command credit back.
      if (!(BT_DBG_LogMask() & BT_DBG_MASK_NO_VENDOR_CC)) send_status(0x0000, 0);
      return;
    }
  } else {
    switch (opcode) {
      case 0x0C31:
        if (has_params(cmd, 1)) hif_state.flow_control = cmd[3];
        send_status(opcode, has_params(cmd, 1) ? 0 : 0x12);
        BT_BufFree(cmd);
        return;
      case 0x0C35:
        // Counts mean something only once flow control is on and the host has declared its
        // buffers. No Command Complete follows, even when the report is ignored.
        if (hif_state.flow_control && hif_state.host_buffer_known) hif_server_HostNumCompleted(cmd);
        BT_BufFree(cmd);
        return;
      case 0x0C33:
        host_buffer_size(cmd);
        BT_BufFree(cmd);
        return;
      case 0x0C03: hci_reset(cmd); return;
      case 0x1801:
        if (uint8_t* cc = LLM_HCI_BuildCommandCompleteStatus(2, opcode, 0)) {
          // Byte 5 of the event is the status, so the mode follows it as the second return
          // parameter.
          cc[6] = hif_loopback_mode;
          LLM_HCI_SendEvent(cc);
        }
        BT_BufFree(cmd);
        return;
      case 0x1802: {
        uint8_t status = has_params(cmd, 1) ? write_loopback_mode(cmd[3]) : 0x12;
        BT_BufFree(cmd);
        send_status(opcode, status);
        return;
      }
      default:
        // In local loopback a command is echoed to the host instead of run. Read Buffer Size
        // (0x1005) still goes to the link manager, and the opcodes handled above still work, which
        // is how a host can leave the mode.
        if (hif_loopback_mode == 1 && opcode != 0x1005) {
          if (uint8_t* ev = LLM_HCI_BuildLoopbackEvent(cmd)) LLM_HCI_SendEvent(ev);
          BT_BufFree(cmd);
          return;
        }
        break;
    }
  }
  BT_BufQueuePut(cmd, &BT_Queues[BT_Q_LLM_CMD]);
  bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
}

void hif_server_HostNumCompleted(const uint8_t* cmd) {
  // Each pair takes 4 bytes after the count byte, so two pairs need a parameter length of at least
  // 9; a report that claims more than it carries is ignored whole.
  uint32_t n = cmd[3];
  // The pairs must lie within the parameters the command carries.
  if (cmd[2] < 1 || 1 + 4 * n > cmd[2]) return;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* pair = cmd + 4 + 4 * i;
    uint16_t handle = u16_at(pair) & 0x0FFF;
    uint16_t done = u16_at(pair + 2);
    if (handle >= LLM_LINK_COUNT) continue;
    const LLM_LinkTableEntry& e = LLM_linkTable[handle];
    if (!e.record || !(e.kind == LLM_LINK_LE || (e.kind == LLM_LINK_ACL && !LLM_isExemptLink(e.record))))
      continue;
    LLM_LinkRecord* link = e.record;
    if (!link->at_host) continue;
    // A host cannot give back more than it holds: with at_host 3 and a report of 5, only 3 credits
    // return, and at_host cannot wrap below 0.
    uint16_t taken = done < link->at_host ? done : link->at_host;
    link->at_host = static_cast<uint16_t>(link->at_host - taken);
    hif_state.host_acl_credits = static_cast<uint16_t>(hif_state.host_acl_credits + taken);
  }
  bt_hif_TriggerEvent(BT_HIF_EV_ACL_WRITE);
}

uint8_t LLM_HCI_GetNumCmdPackets(void) {
  const BT_BufPool& large = BT_StaticPools[BT_POOL_HCI_CMD_LARGE];
  const BT_BufPool& small = BT_StaticPools[BT_POOL_HCI_CMD_SMALL];
  // An exhausted large pool stops new commands only while its gate is set; otherwise the small
  // pool decides. The answer is never more than 1.
  if (large.free_count + hif_state.large_credit_adjust == 0 && hif_state.large_pool_gate) return 0;
  return small.free_count + hif_state.small_credit_adjust != 0 ? 1 : 0;
}

// --- ACL data ------------------------------------------------------------------------------

void hif_server_AclFromHost(uint8_t* buf) {
  // The first 16 bits hold a 12-bit handle, then PB, then BC: 0x2003 is handle 3, PB 2, BC 0. A
  // broadcast ignores the handle and uses the broadcast link.
  uint16_t hf = u16_at(buf);
  uint16_t handle = hf & 0x0FFF;
  uint32_t pb = hf >> 12 & 0x3;
  uint32_t bc = hf >> 14 & 0x3;
  LLM_LinkRecord* link = nullptr;
  if (bc == 1 || bc == 2)
    link = SYS_DB_GetBroadcastLink();  // made at the first broadcast packet
  else if (usable(handle))
    link = LLM_linkTable[handle].record;
  if (!link) return BT_BufFree(buf);
  // Tested before the listener check, so broadcasts are echoed in loopback even when no slave is
  // present.
  if (hif_loopback_mode) return hif_server_AclLoopback(buf, link);
  // A broadcast only goes out in frames of a piconet with a slave in it; held
  // without one, it would keep the host's credit for good.
  if ((bc == 1 || bc == 2) && !SLC_BroadcastHasListeners()) return SLC_BroadcastDiscard(buf);
  uint32_t clock = hif_server_Clock();
  uint16_t len = u16_at(buf + 2);
  BT_BufPool* rx = LLM_aclRxPool;
  if (len > (rx ? rx->payload_size : 0)) return BT_BufFree(buf);
  const uint8_t* le = BT_CFG_Item(BT_CFG_ITEM_LE);
  if (le && (le[1] & 0x2)) {
    // The flush trailer follows the data; the pool must have room for its 4 bytes.
    if (len + 8u > rx->payload_size) return BT_BufFree(buf);
    // A start fragment first gets bit 28, which lies above the 28-bit clock and so cannot be
    // mistaken for an instant. A flush timeout with PB 2 replaces it with a real deadline, at two
    // clock ticks per 0.625 ms slot. A continuation (PB 1) keeps the deadline of its start.
    if (pb != 1) link->flush_deadline = 1u << 28;
    if (link->flush_timeout && pb == 2)
      link->flush_deadline = (clock + 2u * link->flush_timeout) & 0x0FFFFFFF;
    // PB 2 lands in bit 31, clear of the clock bits: a deadline of 0x120 is stored as 0x80000120.
    if (pb == 2) link->flush_deadline |= pb << 30;
    uint8_t* t = buf + 4 + len;
    for (int i = 0; i < 4; ++i) t[i] = static_cast<uint8_t>(link->flush_deadline >> (8 * i));
  }
  if (pb != 1 && (len == 7 || len == 12 || len == 16)) {
    BT_L2capTrack(link, buf, 0);
  } else if ((link->profile_flags & 0x20) && !(link->profile_flags & 0x300) && len >= 367) {
    link->profile_flags |= 0x200;
    bt_llm_TriggerEvent(20);
  }
  // Must run before the packet is queued, since an empty queue is what marks this packet as the
  // start of the wait.
  if (!link->tx_queue.head) link->queued_since = clock;
  BT_BufQueuePut(buf, &link->tx_queue);
  hif_server_KickLink(link);
}

// The data moves to the LE pool so that the host's buffer is freed at once, whether or not a copy
// could be made. Without room the packet is dropped and counted.
void hif_server_LeAclFromHost(uint8_t* buf) {
  uint16_t handle = u16_at(buf) & 0x0FFF;
  if (!usable(handle)) return BT_BufFree(buf);
  uint16_t len = u16_at(buf + 2);
  BT_BufPool* pool = LLM_leDataPool;
  uint8_t* copy = nullptr;
  // The copy holds the 4-byte header and the data.
  if (pool && pool->payload_size >= len + 4u && pool->free_count) copy = BT_BufGet(pool);
  if (!copy) {
    BT_BufFree(buf);
    ++LLM_leDropCount;
    return;
  }
  for (uint32_t i = 0; i < len + 4u; ++i) copy[i] = buf[i];
  BT_BufFree(buf);
  BT_BufQueuePut(copy, &LLM_linkTable[handle].record->tx_queue);
}

// The flow-control test must match the one in NextAclForHost, or the echoed packet would wait in a
// queue that is not being read.
void hif_server_AclLoopback(uint8_t* buf, LLM_LinkRecord* link) {
  if (hif_state.flow_control == 0 || hif_state.flow_control == 2)
    BT_BufQueuePut(buf, &hif_host_acl_queue);
  else
    BT_BufQueuePut(buf, &link->host_queue);
  bt_hif_TriggerEvent(BT_HIF_EV_ACL_WRITE);
}

void hif_server_KickLink(LLM_LinkRecord* link) {
  if (LLM_kickLinkTx(link)) bt_llm_TriggerEvent(9);
}

// Frees packets from the front until one belongs to a live link, and returns it still queued, so
// the caller has to take it out. Stale packets behind a live one stay until they reach the front.
uint8_t* hif_server_PurgeStale(BT_BufQueue* q) {
  while (uint8_t* head = q->head) {
    uint8_t handle = head[0];
    if (handle < LLM_LINK_COUNT) {
      const LLM_LinkTableEntry& e = LLM_linkTable[handle];
      if (e.record && (e.kind == LLM_LINK_ACL || e.kind == LLM_LINK_LE) && e.record->state)
        return head;
    }
    BT_BufFree(BT_BufQueueGet(q));
  }
  return nullptr;
}

uint8_t* hif_server_NextAclForHost(void) {
  uint8_t* pkt = nullptr;
  LLM_LinkRecord* link = nullptr;
  // Modes 0 and 2 leave ACL flow control off, so the shared queue is sent without spending
  // credits. In the other modes nothing is sent once the credits reach 0.
  if (hif_state.flow_control == 0 || hif_state.flow_control == 2) {
    if (hif_server_PurgeStale(&hif_host_acl_queue)) pkt = BT_BufQueueGet(&hif_host_acl_queue);
    if (pkt && pkt[0] && pkt[0] < LLM_LINK_COUNT) link = LLM_linkTable[pkt[0]].record;
  } else if (hif_state.host_acl_credits) {
    uint32_t pos = hif_state.next_link >= LLM_LINK_COUNT ? 0 : hif_state.next_link;
    hif_state.next_link = static_cast<uint8_t>(pos + 1);
    for (uint32_t k = 0; k < LLM_LINK_COUNT && !pkt; ++k) {
      uint32_t i = (pos + k) % LLM_LINK_COUNT;
      const LLM_LinkTableEntry& e = LLM_linkTable[i];
      if (!e.record || !(e.kind == LLM_LINK_ACL || e.kind == LLM_LINK_LE || e.kind == LLM_LINK_ANT))
        continue;
      if (!(e.record->sub_flags & 0x08) || !hif_server_PurgeStale(&e.record->host_queue)) continue;
      pkt = BT_BufQueueGet(&e.record->host_queue);
      link = e.record;
      // The credit and at_host move together; HostNumCompleted reverses both by the same amount
      // when the host reports the packet done.
      --hif_state.host_acl_credits;
      ++link->at_host;
      hif_state.next_link = static_cast<uint8_t>(i);
    }
  }
  // Continuations (PB 1) are skipped, as in the other direction, because they do not start a new
  // L2CAP packet.
  if (pkt && link && ((u16_at(pkt) >> 12) & 0x3) != 1) BT_L2capTrack(link, pkt, 1);
  return pkt;
}

// Deadlines and queue times are compared in this 28-bit range, which wraps from 0x0FFFFFFF to 0.
uint32_t hif_server_Clock(void) { return SYS_DB_GetNativeClock() & 0x0FFFFFFF; }
