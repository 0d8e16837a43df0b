/*
 * Carries HCI and ANT packets between four SMDL ports and the controller's queues. Inbound, a
 * port's notification triggers a host interface event, PFAL_SMDL_Read copies whole packets into
 * pool buffers, and these go to a queue through PFAL_SMDL_Post or, for ACL data, straight to the
 * host interface server. Outbound, PFAL_SMDL_Write drains the queues into the ports, and the
 * write-blocked bits decide whether a later writable notification starts another write.
 * PFAL_SMDL_Open has to come first, since it fills in the port handles the rest uses.
 */
#include "bt_smdl.h"

#include "bt_buf.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "pfal_sys.h"
#include "bt_services.h"
#include "hif_server.h"
#include "msg_const.h"
#include "tmc.h"

// Bits of the ports with a write pending. A bit is set before the attempt and tested by notify(),
// which ignores writable notifications while it is clear.
uint32_t pfal_smdl_write_blocked;
// Chosen by chip class in PFAL_SMDL_PlatformInit; zero until that has run.
uint32_t pfal_smdl_wake_lead;
// Counts close events of all four ports, whichever side closed.
uint32_t pfal_smdl_port_closes;

namespace {

// Write-blocked bits: the HCI ports share one, each ANT port has its own, so a
// write on one port never clears the wait of another.
constexpr uint32_t kBlockedHci = 0x1, kBlockedAntCmd = 0x2, kBlockedAntData = 0x4;
// Largest whole command, header included, that takes a small buffer: 36 bytes go to the small
// pool, 37 to the large one.
constexpr uint32_t kSmallCmd = 36;
// Bounds the completion event: 1 + 4 * 30 = 121 parameter bytes, which fits its one-byte length
// field.
constexpr uint32_t kMaxLoopHandles = 30;

// The name array includes the terminator; the longest name below has 18 characters and needs 19
// bytes.
struct PortSpec {
  char name[20];
  uint32_t fifo;
  smdl_callback_t notify;
};
// The order must match the slots port_slot() returns, because g_ports is filled and read with the
// same index.
const PortSpec kPorts[4] = {{"APPS_PYXA_BT_CMD", 8192, PFAL_SMDL_NotifyCmd},
                            {"APPS_PYXA_BT_ACL", 8192, PFAL_SMDL_NotifyAcl},
                            {"APPS_PYXA_ANT_CMD", 1024, PFAL_SMDL_NotifyAntCmd},
                            {"APPS_PYXA_ANT_DATA", 2048, PFAL_SMDL_NotifyAntData}};

smdl_handle_type g_ports[4];  // channels 0, 1, 5, 6
// ACL packets the port refused. They have already left the server's queue, so they wait here and
// go out before any newer packet, which keeps the order.
BT_BufQueue g_acl_retry;
BT_BufPool* g_spare_pool;

// Only open, write and read are provided; the null entries must not be called.
const PFAL_SMDL_If kInterface = {PFAL_SMDL_Open, nullptr, nullptr, PFAL_SMDL_Write,
                                 PFAL_SMDL_Read, nullptr, nullptr, nullptr, nullptr, nullptr};

// Maps the channel numbers, which have gaps, to indexes 0 to 3; an unknown channel gives -1, which
// callers test before indexing.
int port_slot(uint32_t channel) {
  switch (channel) {
    case PFAL_SMDL_CH_CMD: return 0;
    case PFAL_SMDL_CH_ACL: return 1;
    case PFAL_SMDL_CH_ANT_CMD: return 2;
    case PFAL_SMDL_CH_ANT_DATA: return 3;
    default: return -1;
  }
}

// Little-endian: bytes 0x34, 0x12 give 0x1234.
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Reads the packet at the port's head into buf; false (and the buffer freed, a
// fault reported) when the port cut it short or its size disagrees with the
// length its header gives.
bool read_packet(smdl_handle_type port, uint8_t* buf, uint32_t limit, uint32_t header,
                 uint32_t (*declared)(const uint8_t*)) {
  smdl_read_info info{};
  // The order of the tests matters: the packet must be in buf and at least a header long before
  // declared() reads its length field. The copied test rejects a packet larger than the buffer. A
  // 3-byte command whose length byte is 5 declares 8 bytes and fails.
  bool ok = smdl_rx_take(port, buf, limit, &info) > 0 && info.copied == info.length && info.length >= header &&
            info.length == declared(buf);
  if (!ok) {
    PFAL_DBG_Fault("PFAL_SMDL", __LINE__);
    // The buffer is gone once this returns false, so callers just move on to the next packet.
    BT_BufFree(buf);
  }
  return ok;
}
uint32_t cmd_size(const uint8_t* p) { return 3u + p[2]; }
uint32_t acl_size(const uint8_t* p) { return 4u + u16_at(p + 2); }
// The leading length byte does not count itself: a value of 9 means 10 bytes in the port.
uint32_t ant_size(const uint8_t* p) { return 1u + p[0]; }

// The length of the next whole packet at the port's head, in *n; false when none
// waits. Empty packets carry nothing and are passed over here, so they never hold
// up what follows them.
bool next_packet(smdl_handle_type port, uint32_t* n) {
  // Looks at the length without removing the packet, so a caller that finds no buffer can leave it
  // in the port.
  while (smdl_rx_next(port, 0, n) > 0) {
    if (*n) return true;
    PFAL_DBG_Fault("PFAL_SMDL", __LINE__);
    (void)smdl_rx_take(port, nullptr, 0, nullptr);
  }
  return false;
}

uint32_t read_commands(smdl_handle_type port) {
  uint32_t n;
  while (next_packet(port, &n)) {
    // The pool is picked from the size the port reports, before any byte of the command is read.
    BT_BufPool* pool = &BT_StaticPools[n > kSmallCmd ? BT_POOL_HCI_CMD_LARGE : BT_POOL_HCI_CMD_SMALL];
    uint8_t* buf = BT_BufGet(pool);
    if (!buf) {
      // The command stays in the port; the buffer's return reads it, so the
      // port never waits on a host that has nothing more to send.
      BT_BufOnReturn(pool, bt_hif_TriggerEvent, BT_HIF_EV_CMD_READ);
      return 0;
    }
    if (read_packet(port, buf, pool->payload_size, 3, cmd_size)) PFAL_SMDL_Post(PFAL_SMDL_POST_CMD, buf);
  }
  return 0;
}

uint32_t read_acl(smdl_handle_type port) {
  // The vote is held while packets are moved and set back to 0 after the loop.
  PFAL_VoteClockLevel(1, 5);
  uint32_t n;
  while (next_packet(port, &n)) {
    BT_BufPool* pool = LLM_aclRxPool;
    uint8_t* buf = BT_BufGet(pool);
    if (!buf) {
      BT_BufOnReturn(pool, bt_hif_TriggerEvent, BT_HIF_EV_ACL_READ);
      // Leaves the loop instead of returning, so that the clock vote below is still given back.
      break;
    }
    if (!read_packet(port, buf, pool->payload_size, 4, acl_size)) continue;
    // Logged before the hand-over, since the buffer belongs to the server afterwards.
    if (BT_DBG_LogMask() & BT_DBG_MASK_PACKETS)
      PFAL_DBG_LogPacket(0, BT_DBG_PKT_ACL_FROM_HOST, buf, acl_size(buf));
    // The low 12 bits are the handle and the top four are flags: 0x2001 gives handle 1.
    uint16_t handle = u16_at(buf) & 0x0FFF;
    // The range test guards the table index. A handle out of range or without a record takes the
    // other path.
    if (handle < LLM_LINK_COUNT && LLM_linkTable[handle].record &&
        LLM_linkTable[handle].kind == LLM_LINK_LE)
      hif_server_LeAclFromHost(buf);
    else
      hif_server_AclFromHost(buf);
  }
  PFAL_VoteClockLevel(1, 0);
  return 0;
}

// Serves both ANT ports. The pool, post kind and read event must belong to the same port, because
// the event is what brings the reader back when a buffer is returned.
uint32_t read_ant(smdl_handle_type port, BT_BufPool* pool, uint32_t kind, uint32_t read_event) {
  uint32_t n;
  while (next_packet(port, &n)) {
    uint8_t* buf = BT_BufGet(pool);
    if (!buf) {
      BT_BufOnReturn(pool, bt_hif_TriggerEvent, read_event);
      return 0;
    }
    if (read_packet(port, buf, pool->payload_size, 1, ant_size)) PFAL_SMDL_Post(kind, buf);
  }
  return 0;
}

// Number Of Completed Packets for the looped-back packets: one entry per handle.
struct LoopCount {
  uint16_t handle;
  uint16_t count;
};

void send_loopback_completions(const LoopCount* counts, uint32_t n) {
  // With nothing looped back there is nothing to report, so no event is sent.
  if (!n) return;
  uint8_t* ev = LLM_HCI_AllocEvent(1 + 4 * n);
  if (!ev) return;
  ev[0] = 0x13;
  // The length leaves out the two header bytes. Two handles give 1 + 4 * 2 = 9, with entries at
  // offsets 3 and 7.
  ev[1] = static_cast<uint8_t>(1 + 4 * n);
  ev[2] = static_cast<uint8_t>(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* e = ev + 3 + 4 * i;
    e[0] = static_cast<uint8_t>(counts[i].handle);
    e[1] = static_cast<uint8_t>(counts[i].handle >> 8);
    e[2] = static_cast<uint8_t>(counts[i].count);
    e[3] = static_cast<uint8_t>(counts[i].count >> 8);
  }
  LLM_HCI_SendEvent(ev);
}

void write_events_and_acl() {
  while (uint8_t* ev = BT_BufQueueGet(&BT_Queues[BT_Q_HCI_EVT])) {
    uint32_t len = ev[1] + 2u;
    // Set before the write, so that a writable notification arriving during the attempt already
    // finds it; success clears it again.
    pfal_smdl_write_blocked |= kBlockedHci;
    if (smdl_write(g_ports[0], len, ev, 0) == static_cast<int32_t>(len)) {
      pfal_smdl_write_blocked &= ~kBlockedHci;
      BT_BufFree(ev);
      continue;
    }
    if (BT_DBG_LogMask() & BT_DBG_MASK_ERRORS)
      BT_DBG_LogText(2, "Failed to write HCI commands to SMD port.");
    // Back to the front, so events keep their order. ACL data is still tried below, on its own
    // port.
    BT_BufQueuePutFront(ev, &BT_Queues[BT_Q_HCI_EVT]);
    break;
  }
  LoopCount counts[kMaxLoopHandles];
  uint32_t handles = 0;
  for (;;) {
    uint8_t* pkt = BT_BufQueueGet(&g_acl_retry);
    if (!pkt) pkt = hif_server_NextAclForHost();
    if (!pkt) break;
    uint32_t len = acl_size(pkt);
    pfal_smdl_write_blocked |= kBlockedHci;
    if (smdl_write(g_ports[1], len, pkt, 0) != static_cast<int32_t>(len)) {
      if (BT_DBG_LogMask() & BT_DBG_MASK_ERRORS)
        BT_DBG_LogText(2, "Failed to write ACL data to SMD port.");
      BT_BufQueuePutFront(pkt, &g_acl_retry);
      break;
    }
    pfal_smdl_write_blocked &= ~kBlockedHci;
    if (hif_loopback_mode != 0) {
      uint16_t handle = u16_at(pkt) & 0x0FFF;
      uint32_t i = 0;
      while (i < handles && counts[i].handle != handle) ++i;
      if (i == handles && handles < kMaxLoopHandles) counts[handles++] = {handle, 0};
      // When the table is full and the handle is new, i equals handles; this test keeps the access
      // inside the array.
      if (i < handles) ++counts[i].count;
    }
    if (BT_DBG_LogMask() & BT_DBG_MASK_PACKETS) PFAL_DBG_LogPacket(1, BT_DBG_PKT_ACL_TO_HOST, pkt, len);
    BT_BufFree(pkt);
  }
  send_loopback_completions(counts, handles);
}

// Asks the port for a writable notification: a write of the largest packet the
// FIFO takes does not fit while less than the ANT room is free, so the port marks
// itself to notify once the host has read; nothing is copied.
void arm_writable(smdl_handle_type port, uint32_t fifo, const uint8_t* any) {
  (void)smdl_write(port, fifo - 4 - 20, any, 0);
}

// Decides by the free room before each packet, not by the result of the write. Given the 200-byte
// threshold, room 250 sends, 120 keeps the packet and waits, and 0 drops one packet and waits.
void write_ant(smdl_handle_type port, uint32_t fifo, BT_BufQueue* q, uint32_t blocked_bit) {
  pfal_smdl_write_blocked |= blocked_bit;
  int32_t room = smdl_tx_peek(port);
  for (;;) {
    if (room >= PFAL_SMDL_ANT_ROOM) {
      pfal_smdl_write_blocked &= ~blocked_bit;
      uint8_t* pkt = BT_BufQueueGet(q);
      // The blocked bit is already clear here, so with an empty queue later writable notifications
      // trigger nothing.
      if (!pkt) return;
      (void)smdl_write(port, pkt[0] + 1u, pkt, 0);
      BT_BufFree(pkt);
    } else if (room == 0) {
      // No room at all: the host stopped reading; one packet goes unsent so
      // the pool does not run dry.
      BT_BufFree(BT_BufQueueGet(q));
      // The head is only looked at and stays queued. For the 1024-byte FIFO the probe asks for
      // 1024 - 24 = 1000 bytes. The blocked bit stays set, so the notification leads to another
      // write.
      if (q->head) arm_writable(port, fifo, q->head);
      return;
    } else {
      // 1..199 bytes: wait for the writable notification.
      if (q->head) arm_writable(port, fifo, q->head);
      return;
    }
    // The packet just written used up room, so it is measured again.
    room = smdl_tx_peek(port);
  }
}

// Only triggers events and moves no data itself. A read notification always triggers, a writable
// one only while the port's blocked bit is set.
void notify(smdl_event_type event, uint32_t readable, uint32_t writable, uint32_t blocked_bit) {
  switch (event) {
    case SMDL_EVENT_READ: bt_hif_TriggerEvent(readable); break;
    case SMDL_EVENT_WRITE:
      if (pfal_smdl_write_blocked & blocked_bit) bt_hif_TriggerEvent(writable);
      break;
    case SMDL_EVENT_CLOSE:
    case SMDL_EVENT_REMOTE_CLOSE:
      ++pfal_smdl_port_closes;
      MSG_SEND_0("PFAL_SMDL", MSG_LEGACY_HIGH, "SMDL test Workloop port closed!!!\n");
      break;
    default: break;
  }
}

}  // namespace

const PFAL_SMDL_If* PFAL_SMDL_GetInterface(void) { return &kInterface; }

// Null for an unknown channel, and for a known one before PFAL_SMDL_Open.
smdl_handle_type PFAL_SMDL_Port(uint32_t channel) {
  int slot = port_slot(channel);
  return slot < 0 ? nullptr : g_ports[slot];
}

void PFAL_SMDL_Open(void) {
  // The check keeps a repeated open from creating a second pool.
  if (!g_spare_pool) g_spare_pool = BT_BufPoolCreate(nullptr, 260, 1, 1, nullptr);
  for (int i = 0; i < 2; ++i)
    g_ports[i] = smdl_open(kPorts[i].name, PFAL_SMDL_EDGE, 0, kPorts[i].fifo, kPorts[i].notify, nullptr);
  g_acl_retry = {};
  for (int i = 2; i < 4; ++i)
    g_ports[i] = smdl_open(kPorts[i].name, PFAL_SMDL_EDGE, 0, kPorts[i].fifo, kPorts[i].notify, nullptr);
}

uint32_t PFAL_SMDL_Read(uint32_t channel) {
  int slot = port_slot(channel);
  if (slot < 0 || !g_ports[slot]) return 0;
  switch (channel) {
    case PFAL_SMDL_CH_CMD: return read_commands(g_ports[0]);
    case PFAL_SMDL_CH_ACL: return read_acl(g_ports[1]);
    case PFAL_SMDL_CH_ANT_CMD:
      return read_ant(g_ports[2], &BT_StaticPools[BT_POOL_ANT_CMD], PFAL_SMDL_POST_ANT_CMD, BT_HIF_EV_ANT_CMD_READ);
    // Unknown channels were turned away by port_slot(), so only the ANT data channel gets here.
    default:
      return read_ant(g_ports[3], &BT_StaticPools[BT_POOL_ANT_DATA_IN], PFAL_SMDL_POST_ANT_DATA,
                      BT_HIF_EV_ANT_DATA_READ);
  }
}

void PFAL_SMDL_Write(uint32_t channel) {
  switch (channel) {
    case PFAL_SMDL_CH_CMD:
    // Either HCI channel services both HCI ports, which share one write event; the ANT channels
    // are paired in the same way.
    case PFAL_SMDL_CH_ACL: write_events_and_acl(); break;
    case PFAL_SMDL_CH_ANT_CMD:
    case PFAL_SMDL_CH_ANT_DATA:
      if (g_ports[2]) write_ant(g_ports[2], kPorts[2].fifo, &BT_Queues[BT_Q_ANT_EVT], kBlockedAntCmd);
      if (g_ports[3]) write_ant(g_ports[3], kPorts[3].fifo, &BT_Queues[BT_Q_ANT_DATA_OUT], kBlockedAntData);
      break;
    default: break;
  }
}

// Takes over buf for the kinds it queues and for unknown ones, which it frees. The buffer is
// queued before the event is triggered, so the handler finds it there.
void PFAL_SMDL_Post(uint32_t kind, uint8_t* buf) {
  switch (kind) {
    case PFAL_SMDL_POST_CMD:
      BT_BufQueuePut(buf, &BT_Queues[BT_Q_HIF_CMD]);
      bt_hif_TriggerEvent(BT_HIF_EV_CMD_QUEUE);
      break;
    case 5:
    case 6:
    // These kinds neither queue nor free buf, so it stays with the caller.
    case 7: break;
    case PFAL_SMDL_POST_ANT_CMD:
      BT_BufQueuePut(buf, &BT_Queues[BT_Q_ANT_CMD]);
      bt_llm_TriggerEvent(26);
      break;
    case PFAL_SMDL_POST_ANT_DATA:
      BT_BufQueuePut(buf, &BT_Queues[BT_Q_ANT_DATA_IN]);
      bt_llm_TriggerEvent(28);
      break;
    default:
      PFAL_DBG_Fault("PFAL_SMDL", __LINE__);
      BT_BufFree(buf);
      break;
  }
}

void PFAL_SMDL_NotifyCmd(smdl_handle_type, smdl_event_type event, void*) {
  notify(event, BT_HIF_EV_CMD_READ, BT_HIF_EV_WRITE, kBlockedHci);
}
void PFAL_SMDL_NotifyAcl(smdl_handle_type, smdl_event_type event, void*) {
  notify(event, BT_HIF_EV_ACL_READ, BT_HIF_EV_WRITE, kBlockedHci);
}
void PFAL_SMDL_NotifyAntCmd(smdl_handle_type, smdl_event_type event, void*) {
  // Unlike the HCI pair, each ANT port has its own write event and blocked bit.
  notify(event, BT_HIF_EV_ANT_CMD_READ, BT_HIF_EV_ANT_CMD_WRITE, kBlockedAntCmd);
}
void PFAL_SMDL_NotifyAntData(smdl_handle_type, smdl_event_type event, void*) {
  notify(event, BT_HIF_EV_ANT_DATA_READ, BT_HIF_EV_ANT_DATA_WRITE, kBlockedAntData);
}

uint32_t PFAL_SMDL_ChipClassSupported(void) { return tmc_chip_GetClass() <= 3; }

int PFAL_SMDL_PlatformInit(void) {
  // Classes up to 2 get 24, higher ones 16. It is set before the power client is registered, so
  // the value is in place from then on.
  pfal_smdl_wake_lead = tmc_chip_GetClass() <= 2 ? 0x18 : 0x10;
  (void)PFAL_SYS_RegisterPowerClient();
  return 0;
}
