// The coexistence transport ("PFAL_COEX_KTA"): reports of the controller's own
// activity to an external coexistence peer and its answers, over the coexistence
// UART; the coexistence hardware registers of the baseband; WLAN channel avoidance.
#include "pfal_coex.h"
#include "llm_sync.h"

#include <cstring>

#include "bt_buf.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_dbg.h"
#include "bt_llm.h"
#include "bt_services.h"
#include "bt_timer.h"
#include "bt_trace.h"
#include "bt_vendor.h"
#include "chip_io.h"
#include "dal_device.h"
#include "dal_interrupt.h"
#include "llm_afh.h"
#include "llm_hci_cmd.h"
#include "llm_link_jobs.h"
#include "llm_scan_jobs.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "sys_db.h"
#include "sys_wake.h"

// Carries reports out to the peer and the peer's messages in, and keeps the channel map that WLAN
// avoidance edits. Reports become small items in g_tx; an event on the LLM workloop makes
// bt_coex_test_FlushQueue pass them to process, which leaves the head item queued in state 2 until
// an acknowledgement names its message type or the protocol is reset. The UART interrupt unpacks
// bytes through the framer into g_rx, which is served before anything is sent. Scan windows are
// announced by dispatcher jobs whose start becomes a rate-limited report. PFAL_COEX_KTA_Start must
// accept the configuration first, because with the flags at 0 reports are dropped.
PFAL_COEX_Transport PFAL_COEX_transport;
PFAL_COEX_Protocol PFAL_COEX_protocol;
PFAL_COEX_Stats PFAL_COEX_stats;
uint8_t PFAL_COEX_wlanChannel;
uint8_t PFAL_COEX_channelMap[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
// One bit per Bluetooth channel, lowest bit first: nine full bytes and 0x7F give 72 + 7 = 79
// channels, so bit 79 stays clear.
const uint8_t PFAL_COEX_defaultMap[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};

namespace {

constexpr const char* kFile = "PFAL_COEX_KTA";
constexpr uint32_t kHw140 = 0xFB3FF140, kHw040 = 0xFB3FF040, kHw180 = 0xFB3FF180, kHw1C0 = 0xFB3FF1C0;
constexpr uint32_t kUartStatus = PFAL_COEX_UART_BASE + 0x00, kUartConfig = PFAL_COEX_UART_BASE + 0x08,
                   kUartControl = PFAL_COEX_UART_BASE + 0x0C, kUartFifo = PFAL_COEX_UART_BASE + 0x14,
                   kUartTx = PFAL_COEX_UART_BASE + 0x18, kUartRx = PFAL_COEX_UART_BASE + 0x1C;
constexpr uint32_t kRxErrors = 0x06000003, kRxData = 0x01000000, kBit17 = 0x00020000;
constexpr uint32_t kEventCoex = 16;
constexpr uint32_t kClockMask = 0x0FFFFFFF;

// An item: the value (a clock, a link record or an HCI command buffer) then its type.
constexpr uint32_t kItemType = sizeof(uintptr_t);
static_assert(kItemType + 1 <= 12, "an item fits an item-pool buffer");

BT_BufQueue g_tx, g_rx;
// The last reported links are remembered so that handle_message can report them again when the
// peer has lost count. The known flags are separate because a null link is itself a value that can
// be reported.
LLM_LinkRecord* g_acl_value;
LLM_LinkRecord* g_sco_value;
bool g_acl_known, g_sco_known;
bool g_isr_registered;
// First above last stands for an empty range, the same pair PFAL_COEX_SetExcludedRange yields when
// no channel is cleared.
uint8_t g_excluded[2] = {78, 0};
uint8_t g_wlan_pending;

// The receive framer: length byte and message, so a message of the largest size
// an item takes fits with its length.
struct Framer {
  uint8_t buf[1 + PFAL_COEX_KTA_MESSAGE_MAX];
  uint8_t pos, remaining, escape, state;  // state 0 hunting, 1 length, 2 data
} g_rx_framer;

const uint8_t* item(uint16_t id) { return BT_CFG_Item(id); }
// A missing item and an offset past its end both read as 0, so each caller treats 0 as "not
// configured".
uint8_t item_byte(uint16_t id, uint32_t at) {
  const uint8_t* p = item(id);
  return p && at < BT_CFG_ItemLength(id) ? p[at] : 0;
}
uint16_t item_u16(uint16_t id, uint32_t at) {
  return static_cast<uint16_t>(item_byte(id, at) | item_byte(id, at + 1) << 8);
}
bool log_on() { return (BT_DBG_LogMask() & 0x2) != 0; }

BT_BufPool& pool() { return BT_StaticPools[BT_POOL_COEX_TEST]; }
uintptr_t value_of(const uint8_t* it) {
  uintptr_t v;
  std::memcpy(&v, it, sizeof v);
  return v;
}
uint8_t type_of(const uint8_t* it) { return it[kItemType]; }

void free_item(uint8_t* it) {
  // A host item owns the HCI command buffer it points to, so both buffers go. The other item types
  // carry a clock or a borrowed link record, which must not be freed here.
  if (type_of(it) == PFAL_COEX_ITEM_HOST) BT_BufFree(reinterpret_cast<uint8_t*>(value_of(it)));
  BT_BufFree(it);
}

// Queues an item while more than two item buffers are free; the last two are kept
// for received messages.
bool queue_item(uint8_t type, uintptr_t value) {
  // The count is tested and the buffer taken under one lock, so nobody can take a buffer between
  // the two and eat into the reserve.
  BT_BufLock();
  uint8_t* it = pool().free_count > 2 ? BT_BufGet(&pool()) : nullptr;
  BT_BufUnlock();
  if (!it) {
    PFAL_DBG_Fault(kFile, __LINE__);
    return false;
  }
  std::memset(it, 0, pool().payload_size);
  std::memcpy(it, &value, sizeof value);
  it[kItemType] = type;
  BT_BufQueuePut(it, &g_tx);
  bt_llm_TriggerEvent(kEventCoex);
  return true;
}

// Returns byte 1 of item 63 when the item was queued, and 0 when reporting is off or no buffer was
// free. A configured 0 therefore looks the same as a failure to the caller.
uint32_t report(uint8_t type, uintptr_t value) {
  if (!(PFAL_COEX_transport.flags & 2)) return 0;
  return queue_item(type, value) ? item_byte(63, 1) : 0;
}

uint32_t piconet_clock() { return SYS_DB_GetPiconetClock(SLC_dispatcher.current_piconet); }

// --- UART -------------------------------------------------------------------------------

void put_byte(uint8_t b) { out_dword(kUartTx, b); }

void send_frame(const uint8_t* m, uint32_t n) {
  put_byte(0x7E);
  // The length counts itself and the message before escaping: a 4-byte message is announced as 5,
  // however many escape bytes follow.
  put_byte(static_cast<uint8_t>(n + 1));
  for (uint32_t i = 0; i < n; ++i) {
    // The flag and the escape byte may not appear inside a message, so 0x7E goes out as 0x7D 0x5E
    // and 0x7D as 0x7D 0x5D. rx_byte undoes this with the same XOR.
    if (m[i] == 0x7D || m[i] == 0x7E) {
      put_byte(0x7D);
      put_byte(m[i] ^ 0x20);
    } else {
      put_byte(m[i]);
    }
  }
  put_byte(0x7E);
}

void reset_framer() { g_rx_framer = {}; }

// A complete frame: the message to the receive queue (outside raw mode) and, when
// forwarding, to the host as vendor event {0x11, 0x01, L, message}.
void deliver() {
  const Framer& f = g_rx_framer;
  // rx_byte has already limited the length to 2 or more and to what the buffer holds, so n is at
  // least 1 and the copies below stay within the frame.
  const uint32_t length = f.buf[0];
  const uint32_t n = length - 1;
  ++PFAL_COEX_stats.frames_received;
  if (!(PFAL_COEX_protocol.mode & 1)) {
    BT_BufLock();
    uint8_t* m = BT_BufGet(&pool());
    BT_BufUnlock();
    if (m) {
      // The rest of the buffer is cleared because the message length is not stored with it:
      // handle_message reads bytes 3 and 4 of short messages too and then finds 0.
      std::memset(m, 0, pool().payload_size);
      std::memcpy(m, f.buf + 1, n);
      BT_BufQueuePut(m, &g_rx);
      bt_llm_TriggerEvent(kEventCoex);
    }
  }
  if (PFAL_COEX_protocol.mode & 2) {
    uint8_t* ev = BT_BufGet(&BT_StaticPools[BT_POOL_HCI_EVT_MEDIUM]);
    if (!ev) return;
    ev[0] = 0xFF;
    // The parameters are the two marker bytes, the length byte and the message. A 4-byte message
    // has length 5, which makes 7 parameter bytes.
    ev[1] = static_cast<uint8_t>(length + 2);
    ev[2] = 0x11;
    ev[3] = 0x01;
    std::memcpy(ev + 4, f.buf, length);
    BT_BufQueuePut(ev, &BT_Queues[BT_Q_HCI_EVT]);
    bt_hif_TriggerEvent(BT_HIF_EV_WRITE);
  }
}

void drop_frame() {
  ++PFAL_COEX_stats.frames_dropped;
  reset_framer();
}

// One received byte. A length byte that announces no message or more than an item
// holds, and a frame that runs past its length, are dropped whole.
void rx_byte(uint8_t b) {
  Framer& f = g_rx_framer;
  switch (f.state) {
    case 0:
      if (b == 0x7E) {
        f.pos = 0;
        f.state = 1;
      }
      return;
    case 1:
      // Repeated flags before the length are skipped, so a peer may send several 0x7E between
      // frames.
      if (b == 0x7E) return;
      if (b < 2 || b - 1u > PFAL_COEX_KTA_MESSAGE_MAX) return drop_frame();
      f.buf[0] = b;
      f.pos = 1;
      f.remaining = static_cast<uint8_t>(b - 1);
      f.escape = 0;
      f.state = 2;
      return;
    default: break;
  }
  if (b == 0x7E) {
    // A frame counts only if exactly the announced number of bytes arrived and no escape is left
    // open; a short one is counted as dropped.
    if (f.remaining == 0 && !f.escape) deliver();
    else ++PFAL_COEX_stats.frames_dropped;
    reset_framer();
    return;
  }
  // The escape byte itself does not use up the remaining count, since the length describes the
  // message before escaping.
  if (b == 0x7D) {
    f.escape = 1;
    return;
  }
  if (f.remaining == 0) return drop_frame();
  --f.remaining;
  f.buf[f.pos++] = f.escape ? static_cast<uint8_t>(b ^ 0x20) : b;
  f.escape = 0;
}

void isr_entry(void*) { PFAL_COEX_KTA_UartIsr(); }

bool uart_init() {
  reset_framer();
  const uint8_t* i53 = item(53);
  const uint32_t config =
      i53 ? uint32_t{i53[8]} | uint32_t{i53[9]} << 8 | uint32_t{i53[10]} << 16 | uint32_t{i53[11]} << 24 : 0;
  out_dword(kUartConfig, config);
  out_dword(kUartControl, in_dword(kUartControl) | 0x4);
  out_dword(kUartFifo, 0x00200020);
  out_dword(kUartStatus, 0x07030103);
  // The handler is registered once; a later start only rewrites the registers above. A failed
  // registration leaves the flag false, so the next start tries again.
  if (g_isr_registered) return true;
  DalDeviceHandle* h = nullptr;
  if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &h) != DAL_SUCCESS || !h) return false;
  if (DalInterruptController_RegisterISR(h, PFAL_COEX_UART_IRQ, isr_entry, nullptr,
                                         DALINTRCTRL_ENABLE_RISING_EDGE_TRIGGER) != DAL_SUCCESS) {
    DAL_DeviceDetach(h);
    return false;
  }
  g_isr_registered = true;
  return true;
}

// --- Protocol ------------------------------------------------------------------------------

void reset_protocol() {
  // This clears the mode and the sequence number as well as the state. Queued items are kept, so
  // an unacknowledged head item is sent again from state 0.
  PFAL_COEX_protocol = {};
  bt_core_timer_stop(BT_TIMER_COEX_ACK);
}

void reset_transport() {
  while (uint8_t* it = BT_BufQueueGet(&g_tx)) free_item(it);
  while (uint8_t* m = BT_BufQueueGet(&g_rx)) BT_BufFree(m);
  reset_protocol();
  // The remembered links are forgotten along with the queues, otherwise a sequence mismatch after
  // a restart would report links from before it.
  g_acl_value = g_sco_value = nullptr;
  g_acl_known = g_sco_known = false;
}

// The low bits are 1 or 3 when bit 7 of the link state is set, chosen by bit 0 of flags2, and role
// 0 adds 4. For example, both bits set with role 0 gives 7; a null link gives 0.
uint8_t acl_state(const LLM_LinkRecord* link) {
  uint8_t s = 0;
  if (link && (link->state & 0x80)) s = (PFAL_COEX_transport.flags2 & 1) ? 3 : 1;
  if (link && link->piconet && link->piconet->role == 0) s |= 4;
  return s;
}

bool record_active(uint8_t type) {
  switch (type) {
    case PFAL_COEX_ITEM_PAGE: return LLM_pageRec.job != nullptr;
    case PFAL_COEX_ITEM_INQUIRY: return LLM_inquiryRec.job != nullptr;
    case PFAL_COEX_ITEM_PAGE_SCAN: return LLM_pageScanRec.job != nullptr;
    case PFAL_COEX_ITEM_INQUIRY_SCAN: return LLM_inquiryScanRec.job != nullptr;
    default: return false;
  }
}

// Lengths are in slots of 625 us. A page timeout of 0 falls back to 0x2000 slots, which is 5.12 s,
// and an inquiry length counts units of 2048 slots, so 8 gives 16384 slots or 10.24 s.
uint16_t activity_length(uint8_t type) {
  switch (type) {
    case PFAL_COEX_ITEM_PAGE: return LLM_hciSettings.page_timeout ? LLM_hciSettings.page_timeout : 0x2000;
    case PFAL_COEX_ITEM_INQUIRY: return static_cast<uint16_t>(LLM_inquiryRec.length * 2048u);
    default: return static_cast<uint16_t>(PFAL_COEX_transport.a + PFAL_COEX_transport.b);
  }
}

// Sends an item's message and records its type as the type last sent.
void send_item(const uint8_t* it) {
  const uint8_t type = type_of(it);
  const uintptr_t value = value_of(it);
  const uint32_t clock = piconet_clock();
  // The two bytes are bits 1 to 8 and 9 to 16 of the clock: 0x12345 is sent as 0xA2, 0x91.
  const uint8_t c0 = static_cast<uint8_t>(clock >> 1), c1 = static_cast<uint8_t>(clock >> 9);
  uint8_t m[8] = {};
  uint32_t n = 0;
  switch (type) {
    case PFAL_COEX_ITEM_HOST: {
      const uint8_t* cmd = reinterpret_cast<const uint8_t*>(value);
      // The command holds the opcode in bytes 0 and 1, its parameter length in 2, a zero in 3, the
      // frame length in 4 and the message from 5 on. The frame length includes itself, hence the
      // minus one.
      n = cmd[4] - 1u;  // checked when the command was taken
      PFAL_COEX_protocol.last_type = cmd[5];
      send_frame(cmd + 5, n);
      return;
    }
    case PFAL_COEX_ITEM_PAGE:
    case PFAL_COEX_ITEM_INQUIRY:
    case PFAL_COEX_ITEM_PAGE_SCAN:
    case PFAL_COEX_ITEM_INQUIRY_SCAN: {
      PFAL_COEX_protocol.last_type = 4;
      if (!record_active(type)) return;  // nothing goes out; the item still waits
      const uint16_t len = activity_length(type);
      const uint8_t sub = static_cast<uint8_t>(type + 1);
      // Unlike the other messages, this one carries the low 16 clock bits unshifted. Its fifth
      // byte is the low byte of the distance from now to the start, taken modulo the 28-bit clock.
      const uint8_t m4[7] = {4, static_cast<uint8_t>(clock), static_cast<uint8_t>(clock >> 8), sub,
                             static_cast<uint8_t>((value - clock) & kClockMask), static_cast<uint8_t>(len),
                             static_cast<uint8_t>(len >> 8)};
      return send_frame(m4, sizeof m4);
    }
    case PFAL_COEX_ITEM_ACL: {
      const auto* link = reinterpret_cast<const LLM_LinkRecord*>(value);
      // The number is taken at the time of sending, so a repeated item gets a new one. The counter
      // thus always holds the next number to use, which is what handle_message compares with.
      m[0] = 6, m[1] = c0, m[2] = c1, m[3] = PFAL_COEX_protocol.sequence++, m[4] = acl_state(link);
      n = 5;
      break;
    }
    case PFAL_COEX_ITEM_SCO: {
      const auto* link = reinterpret_cast<const LLM_LinkRecord*>(value);
      uint8_t bytes[4] = {};
      LLM_scoCoexReport(link, bytes);
      m[0] = 7, m[1] = c0, m[2] = c1, m[3] = PFAL_COEX_protocol.sequence++;
      // The first report byte is merged with bit 2 of the ACL state, so the role of the link's
      // piconet travels with the voice report.
      m[4] = static_cast<uint8_t>(bytes[0] | (acl_state(link) & 4));
      m[5] = bytes[1], m[6] = bytes[2], m[7] = bytes[3];
      n = 8;
      break;
    }
    default: return;
  }
  PFAL_COEX_protocol.last_type = m[0];
  send_frame(m, n);
}

// Byte 3 names the message type being acknowledged, the same place where process looks for it in
// the peer's answers.
void send_ack(uint8_t type) {
  const uint32_t clock = piconet_clock();
  const uint8_t m[4] = {0, static_cast<uint8_t>(clock >> 1), static_cast<uint8_t>(clock >> 9), type};
  send_frame(m, sizeof m);
}

void start_ack_wait() {
  const uint8_t ms = item_byte(63, 0);
  bt_core_timer_start(BT_TIMER_COEX_ACK, ms, BT_TIMER_UNIT_MS);
}

// The WLAN channel k (1..16, bit k - 1 of the mask); 15 and 16 name no channel.
void apply_wlan_mask(uint16_t mask) {
  // The work starts from the current map and only clears bits, so channels that were already
  // excluded stay excluded, and a mask of 0 changes nothing.
  uint8_t map[10];
  std::memcpy(map, PFAL_COEX_channelMap, sizeof map);
  for (uint32_t k = 1; k <= 14; ++k)
    if (mask & (1u << (k - 1))) PFAL_COEX_ClearWlanChannel(k, map);
  std::memcpy(PFAL_COEX_channelMap, map, sizeof map);
  (void)LLM_afhSetHostClassification(PFAL_COEX_channelMap);
}

void handle_message(const uint8_t* m) {
  switch (m[0]) {
    case 1:
      // The peer returns the sequence number it expects next. After sending 4 and 5 the counter is
      // 6; any other value means a report was missed, and the last known ACL and SCO states are
      // queued again.
      if (m[3] != PFAL_COEX_protocol.sequence) {
        if (g_acl_known) (void)report(PFAL_COEX_ITEM_ACL, reinterpret_cast<uintptr_t>(g_acl_value));
        if (g_sco_known) (void)report(PFAL_COEX_ITEM_SCO, reinterpret_cast<uintptr_t>(g_sco_value));
      }
      break;
    case 2: reset_protocol(); break;
    case 8: apply_wlan_mask(static_cast<uint16_t>(m[3] | m[4] << 8)); break;
    default: break;
  }
}

void message_received(uint8_t* m) {
  const uint8_t type = m[0];
  handle_message(m);
  // The mode is read after the message was handled. Message 2 clears the mode, so it is
  // acknowledged even if bit 2 had switched acknowledgements off before.
  if (!(PFAL_COEX_protocol.mode & 4)) send_ack(type);
  BT_BufFree(m);
}

enum Input { kSend, kAck, kMessage };

void process(Input in, uint8_t* m) {
  PFAL_COEX_Protocol& p = PFAL_COEX_protocol;
  // Raw mode has no handshake: each call sends one item and frees it at once, and the event is
  // raised again while more are waiting.
  if (p.mode & 1) {
    if (in == kSend) {
      if (uint8_t* it = BT_BufQueueGet(&g_tx)) {
        send_item(it);
        free_item(it);
      }
      if (g_tx.head) bt_llm_TriggerEvent(kEventCoex);
    } else {
      BT_BufFree(m);
    }
    return;
  }
  if (p.state == 0) {
    switch (in) {
      case kSend:
        p.state = 2;
        start_ack_wait();
        // The item is sent from the head without being unlinked, so it is still there to send
        // again if the protocol falls back to state 0.
        send_item(g_tx.head);
        break;
      case kMessage: message_received(m); break;
      case kAck: BT_BufFree(m); break;
    }
  } else if (p.state == 2) {
    switch (in) {
      case kAck:
        // The comparison uses the type recorded when sending, not the item's own type, because the
        // item may have been cancelled since. An answer for another type is discarded and the wait
        // goes on.
        if (m[3] == p.last_type) {
          bt_core_timer_stop(BT_TIMER_COEX_ACK);
          if (uint8_t* it = BT_BufQueueGet(&g_tx)) free_item(it);
          p.state = 0;
        }
        BT_BufFree(m);
        break;
      case kMessage: message_received(m); break;
      case kSend: break;
    }
  }
  // Each call handles one message or item, so the event is raised again for the rest. Items behind
  // an unacknowledged one do not raise it, which keeps the workloop from spinning in state 2.
  if (g_rx.head || (g_tx.head && p.state == 0)) bt_llm_TriggerEvent(kEventCoex);
}

// Kinds 59 and 60: the job leaves the generic queue and is freed.
void free_scan_job(SLC_DispatchJob* job) {
  // The job must leave its queue before its buffer is freed, or the queue would link to a free
  // buffer.
  if (job->queued_in) (void)BT_BufQueueRemove(job->queued_in, SLC_JobBuf(job));
  BT_BufFree(SLC_JobBuf(job));
}

// A scan-window report when the native clock (the scans' clock) is before the last
// report or at or after the next allowed one.
void rate_limited(uint8_t type, uint32_t value) {
  PFAL_COEX_Transport& t = PFAL_COEX_transport;
  const uint32_t c = SYS_DB_GetNativeClock();
  // Clock differences are taken modulo 2^28, and one above half the range counts as negative. With
  // c = 0x10 and a last report at 0x0FFFFFF0 the difference is 0x20, so c is correctly seen as
  // later across the wrap.
  const bool before_last = ((c - t.last_report) & kClockMask) > 0x8000000u;
  const bool after_next = ((c - t.next_report) & kClockMask) <= 0x8000000u;
  if (!before_last && !after_next) return;
  t.last_report = c;
  // The next report is allowed 2 (a + b) clock ticks after the start of this window, not after the
  // time of this report.
  t.next_report = (2u * (t.a + t.b) + value) & kClockMask;
  (void)report(type, value);
}

uint32_t scan_job_start(SLC_DispatchJob* job, SLC_DispatchJob** pending, uint8_t type) {
  // Only the job still recorded as pending is reported; one that was superseded is just freed. The
  // instant is read before the job is released, and adding the lead back restores the window
  // start.
  if (job == *pending) {
    rate_limited(type, job->instant + item_byte(63, 1));
    *pending = nullptr;
  }
  free_scan_job(job);
  return 0;
}

void post_scan_job(SLC_DispatchJob** pending, uint8_t kind, uint16_t priority, uint32_t start, bool locked) {
  // At most one job of each kind is outstanding; further requests are ignored until the pending
  // one has started.
  if (*pending || !(PFAL_COEX_transport.flags & 2)) return;
  SLC_DispatchJob* job = nullptr;
  if (locked) BT_BufLock();
  SLC_GetDispatchBuffer(&job);
  if (locked) BT_BufUnlock();
  if (!job) return PFAL_DBG_Fault(kFile, __LINE__);
  if (locked && !bt_ant_pending) SYS_DB_KickWakeWorkloop();
  std::memset(job, 0, sizeof *job);
  job->kind = kind;
  job->priority = priority;
  // The job runs ahead of the window by the lead in byte 1 of item 63. The mask keeps the result
  // on the clock: a start of 2 and a lead of 10 give 0x0FFFFFF8.
  job->instant = (start - item_byte(63, 1)) & kClockMask;
  job->duration = 4;
  *pending = job;
  // The job is recorded as pending before it is posted, so that its start finds itself there even
  // if it runs at once.
  if (locked) LLM_postToDispatcher(job, &SLC_dispatcher.generic);
  else SLC_DispatcherPost(job, &SLC_dispatcher.generic);
}

}  // namespace

// --- Start and the hardware registers ------------------------------------------------------

void PFAL_COEX_KTA_Start(void) {
  PFAL_COEX_Transport& t = PFAL_COEX_transport;
  t.flags = 0;
  // Item 53 must select type 2 and have bit 6 of byte 2 set. Byte 0 of item 63 is the
  // acknowledgement timeout in milliseconds, so 0 leaves the transport off.
  if (item_byte(53, 0) != 2 || !(item_byte(53, 2) & 0x40) || item_byte(63, 0) == 0) return;
  t.flags = 3;
  reset_transport();
  if (!uart_init()) return;
  // This bit is set last, once the queues are empty, the framer is hunting and the interrupt
  // handler is registered.
  out_dword(kUartControl, in_dword(kUartControl) | 0x1);
}

void PFAL_COEX_RestoreHw(void) {
  if (item_byte(53, 0) != 2) return;
  out_dword(kHw180 + 0x3C, item_u16(74, 0));
  out_dword(kHw1C0, item_u16(74, 2));
  out_dword(kHw140 + 0x1C, item_byte(53, 7));
  out_dword(kHw140 + 0x28, item_u16(53, 12) & PFAL_DBG_RfEnableMask());
  out_dword(kHw140 + 0x2C, item_byte(53, 2));
  PFAL_COEX_KTA_Start();
}

void PFAL_COEX_HwDefaults(void) {
  out_dword(kHw140 + 0x28, 0xF0);
  out_dword(kHw140 + 0x2C, item_byte(53, 2) | 0x80u);
  out_dword(kHw140 + 0x24, 0x4F);
  out_dword(kHw040 + 0x34, 0);
  out_dword(kHw040 + 0x38, 78);
}

void PFAL_COEX_SetPriority(uint32_t active) {
  if (!SLC_activity.descriptor) return;
  const uint32_t v = active ? SLC_activity.ap.coex_priority : (item_byte(53, 6) | 0x40u | item_byte(53, 4));
  out_dword(kHw140 + 0x24, v);
}

void PFAL_COEX_SetExcludedRange(const uint8_t map[10]) {
  uint32_t best = 0, first = 78, last = 0, run = 0, start = 0;
  for (uint32_t c = 0; c < 79; ++c) {
    // A run of cleared bits is measured until the next set bit ends it. With channels 10 to 20
    // cleared, channel 21 closes a run of 11 as 10 to 20. Of two equally long runs the lower one
    // wins.
    if (!((map[c >> 3] >> (c & 7)) & 1)) {
      if (run++ == 0) start = c;
      continue;
    }
    if (run > best) best = run, first = start, last = c - 1;
    run = 0;
  }
  // A run that reaches channel 78 has no set bit after it to close it, so it is compared here.
  if (run > best) first = start, last = 78;
  g_excluded[0] = static_cast<uint8_t>(first);
  g_excluded[1] = static_cast<uint8_t>(last);
  out_dword(kHw040 + 0x34, first);
  out_dword(kHw040 + 0x38, last);
}

void PFAL_COEX_GetExcludedRange(uint8_t* first, uint8_t* last) {
  *first = g_excluded[0];
  *last = g_excluded[1];
}

// --- The UART interrupt ---------------------------------------------------------------------

void PFAL_COEX_KTA_UartIsr(void) {
  const uint32_t s = in_dword(kUartStatus);
  if (s & kRxErrors) {
    ++PFAL_COEX_stats.line_errors;
    // A damaged byte makes the rest of the frame worthless. The framer goes back to hunting, and
    // the bytes read below are skipped up to the next flag.
    reset_framer();
    out_dword(kUartFifo, in_dword(kUartFifo) | (1u << 21));
    out_dword(kUartStatus, s | 0x07000003);
  }
  if (s & kRxData) {
    // The FIFO level is a 6-bit field, so one interrupt reads at most 63 bytes.
    const uint32_t n = (in_dword(kUartFifo) >> 24) & 0x3F;
    for (uint32_t i = 0; i < n; ++i) rx_byte(static_cast<uint8_t>(in_dword(kUartRx)));
    out_dword(kUartStatus, s | kRxData);
  }
  if (s & kBit17) {
    out_dword(kUartFifo, in_dword(kUartFifo) | (1u << 5));
    out_dword(kUartStatus, s | kBit17);
  }
}

// --- Steps on the LLM workloop -----------------------------------------------------------------

void bt_coex_test_FlushQueue(void) {
  if (!g_rx.head) {
    // A cancelled item awaiting its acknowledgement stays until the peer answers.
    while (g_tx.head && type_of(g_tx.head) == PFAL_COEX_ITEM_CANCELLED &&
           (PFAL_COEX_protocol.state == 0 || (PFAL_COEX_protocol.mode & 1)))
      free_item(BT_BufQueueGet(&g_tx));
    // In state 2 this does nothing, so an extra event cannot send the head item a second time.
    if (g_tx.head) process(kSend, nullptr);
    return;
  }
  uint8_t* m = BT_BufQueueGet(&g_rx);
  // A first byte of 0 marks an acknowledgement, the same value send_ack puts there.
  process(m[0] == 0 ? kAck : kMessage, m);
}

// --- Reports ------------------------------------------------------------------------------

uint32_t PFAL_COEX_KTA_ReportPage(uint32_t start_clock) { return report(PFAL_COEX_ITEM_PAGE, start_clock); }
uint32_t PFAL_COEX_KTA_ReportInquiry(uint32_t start_clock) { return report(PFAL_COEX_ITEM_INQUIRY, start_clock); }

uint32_t PFAL_COEX_KTA_ReportAcl(LLM_LinkRecord* link) {
  g_acl_value = link;
  g_acl_known = true;
  return report(PFAL_COEX_ITEM_ACL, reinterpret_cast<uintptr_t>(link));
}

uint32_t PFAL_COEX_KTA_ReportSco(LLM_LinkRecord* link) {
  g_sco_value = link;
  g_sco_known = true;
  return report(PFAL_COEX_ITEM_SCO, reinterpret_cast<uintptr_t>(link));
}

namespace {
// Queued items for the link are marked as cancelled so that send_item never follows the pointer
// once the record is gone. They are not unlinked, because the head may be awaiting its
// acknowledgement. A new item with a null link then tells the peer.
uint32_t gone(uint8_t type, LLM_LinkRecord* link) {
  BT_BufLock();
  for (uint8_t* it = g_tx.head; it; it = BT_BufHeader(it)->next)
    if (type_of(it) == type && value_of(it) == reinterpret_cast<uintptr_t>(link)) it[kItemType] = 0;
  BT_BufUnlock();
  return report(type, 0);
}
}  // namespace

uint32_t PFAL_COEX_KTA_AclGone(LLM_LinkRecord* link) {
  g_acl_value = nullptr;
  g_acl_known = false;
  return gone(PFAL_COEX_ITEM_ACL, link);
}

uint32_t PFAL_COEX_KTA_ScoGone(LLM_LinkRecord* link) {
  g_sco_value = nullptr;
  g_sco_known = false;
  return gone(PFAL_COEX_ITEM_SCO, link);
}

// --- Link priority ---------------------------------------------------------------------------

uint8_t PFAL_COEX_linkClass = 25;

uint8_t BT_CoexLinkPriority(const LLM_LmRecord* l, uint8_t base) {
  PFAL_COEX_linkClass = 25;
  if (!l) return base;
  uint8_t p = base;
  // The priority only goes up: a configured value at or below the current one has no effect.
  auto raise = [&p](uint32_t at) {
    const uint8_t v = item_byte(63, at);
    if (v > p) p = v;
  };
  if (l->coex_link_byte & 0x01) {
    raise(28);
    PFAL_COEX_linkClass = 0;
  }
  if (l->coex_link_byte & 0x02) {
    raise(29);
    PFAL_COEX_linkClass = 25;
  }
  if (l->side) {
    raise(31);
    PFAL_COEX_linkClass = 0;
  }
  // The class comes from the last step that applies, not from the one that set the priority, so a
  // link record gives class 4 even if none of its three bits is set.
  if (const LLM_LinkRecord* c = l->link) {
    if (c->coex_conn_word & (1u << 9)) raise(33);
    if (c->coex_conn_word & (1u << 10)) raise(34);
    if (c->coex_conn_word & (1u << 11)) raise(35);
    PFAL_COEX_linkClass = 4;
  }
  return p;
}

// --- Scan-window notifications ------------------------------------------------------------

void PFAL_COEX_KTA_PostPageScanJob(uint32_t window_start) {
  post_scan_job(&PFAL_COEX_transport.page_scan_job, 59, 4, window_start, true);
}
void PFAL_COEX_KTA_PostInquiryScanJob(uint32_t window_start) {
  post_scan_job(&PFAL_COEX_transport.inquiry_scan_job, 60, 3, window_start, true);
}
void PFAL_COEX_KTA_PostPageScanJobUnlocked(uint32_t window_start) {
  post_scan_job(&PFAL_COEX_transport.page_scan_job, 59, 4, window_start, false);
}
void PFAL_COEX_KTA_PostInquiryScanJobUnlocked(uint32_t window_start) {
  post_scan_job(&PFAL_COEX_transport.inquiry_scan_job, 60, 3, window_start, false);
}

uint32_t PFAL_COEX_KTA_PageScanJobStart(SLC_DispatchJob* job) {
  return scan_job_start(job, &PFAL_COEX_transport.page_scan_job, PFAL_COEX_ITEM_PAGE_SCAN);
}
uint32_t PFAL_COEX_KTA_InquiryScanJobStart(SLC_DispatchJob* job) {
  return scan_job_start(job, &PFAL_COEX_transport.inquiry_scan_job, PFAL_COEX_ITEM_INQUIRY_SCAN);
}

// A job the transport does not take is still removed and freed, and no longer
// pending: left at the head of the generic queue it would block the queue.
uint32_t SLC_CoexWindowHook(SLC_DispatchJob* job) {
  if ((PFAL_COEX_transport.flags & 1) && item_byte(63, 3) == 1)
    return job->kind == 59 ? PFAL_COEX_KTA_PageScanJobStart(job) : PFAL_COEX_KTA_InquiryScanJobStart(job);
  SLC_DispatchJob** pending =
      job->kind == 59 ? &PFAL_COEX_transport.page_scan_job : &PFAL_COEX_transport.inquiry_scan_job;
  // The pending pointer is cleared before the job is freed; otherwise it would dangle and
  // post_scan_job would refuse every later window.
  if (*pending == job) *pending = nullptr;
  free_scan_job(job);
  return 0;
}

// --- Vendor command 0xFC11 -------------------------------------------------------------------

bool PFAL_COEX_KTA_HandleVendorCommand(uint8_t* cmd) {
  constexpr uint16_t kOpcode = 0xFC11;
  const uint32_t plen = cmd[2];
  const uint8_t* p = cmd + 3;
  if (log_on()) BT_DBG_LogText(2, "KTA_UART");
  uint8_t ret[2] = {0, 0};
  bool kept = false;
  if (plen < 1 || p[0] != 0) {
    BT_DBG_LogText(2, "KTA_UNKNOWN");
    ret[0] = 1;
    ret[1] = plen ? p[0] : 0;
  } else if (plen < 2 || p[1] < 2 || 2u + (p[1] - 1u) > plen) {
    // The frame length must announce a message and lie within the command.
    ret[0] = 0x12;
  } else {
    BT_DBG_LogText(2, "VS_KTA");
    PFAL_DBG_HexDump(2, "KTA frame", p + 1, p[1]);
    // When the item is queued, the command buffer belongs to the transmit queue and true is
    // returned, so the caller must not free it. In all other cases it stays with the caller.
    if (PFAL_COEX_transport.flags & 1) kept = queue_item(PFAL_COEX_ITEM_HOST, reinterpret_cast<uintptr_t>(cmd));
  }
  // The two return bytes follow the event code, length, packet count and 16-bit opcode, hence
  // offset 5.
  if (uint8_t* ev = LLM_HCI_BuildCommandComplete(kOpcode, sizeof ret)) {
    std::memcpy(ev + 5, ret, sizeof ret);
    LLM_HCI_SendEvent(ev);
  }
  return kept;
}

// --- WLAN channel avoidance -------------------------------------------------------------------

namespace {
// Centre frequencies in MHz above 2400.
constexpr uint8_t kWlanCentre[14] = {12, 17, 22, 27, 32, 37, 42, 47, 52, 57, 62, 67, 72, 84};
}  // namespace

// The WLAN centre frequency is 2412 + 5 (n - 1) MHz (2484 for channel 14); the
// Bluetooth channel index of a frequency is its distance from 2402 MHz.
void PFAL_COEX_ClearWlanChannel(uint32_t n, uint8_t map[10]) {
  if (n < 1 || n > 14) return;
  // Channel 6 gives 10 + 25 = 35, which is 2437 MHz; with a half width of 10 it clears channels 25
  // to 45. For channel 14 the centre 82 lies above the last index, so only the lower side is
  // cleared, 72 to 78.
  const int32_t centre = n == 14 ? 82 : 10 + 5 * static_cast<int32_t>(n - 1);
  const int32_t half = item_byte(53, 10);
  for (int32_t c = 0; c < 79; ++c) {
    const int32_t d = c > centre ? c - centre : centre - c;
    if (d <= half) map[c >> 3] = static_cast<uint8_t>(map[c >> 3] & ~(1u << (c & 7)));
  }
}

void PFAL_COEX_WlanChannelChanged(void) {
  PFAL_COEX_SetExcludedRange(PFAL_COEX_channelMap);
  const uint8_t w = PFAL_COEX_wlanChannel;
  if (w == 0) return bt_core_timer_start(BT_TIMER_WLAN_RESTORE, 1000, BT_TIMER_UNIT_MS);
  bt_core_timer_stop(BT_TIMER_WLAN_RESTORE);
  // A repeated notice of the channel already waiting does not restart the 200 ms, so frequent
  // notices cannot put off the change for ever.
  if (w != g_wlan_pending) {
    g_wlan_pending = w;
    bt_core_timer_start(BT_TIMER_WLAN_APPLY, 200, BT_TIMER_UNIT_MS);
  }
}

void PFAL_COEX_WlanApply(void) {
  const uint8_t p = g_wlan_pending;
  if (!p) return;
  // The pending channel is cleared even if it is rejected below, so that a later notice of the
  // same channel is taken up again.
  g_wlan_pending = 0;
  if (p > 14) return;  // no 2.4 GHz channel
  const uint32_t c = kWlanCentre[p - 1];
  // The band is 10 MHz to each side, held within 2402 to 2480 MHz; subtracting 2 turns it into
  // channel indices. Channel 1 clears 0 to 20, channel 13 clears 60 to 78.
  const uint32_t low = c < 12 ? 2 : c - 10;
  const uint32_t high = c > 70 ? 80 : c + 10;
  // Each change starts from the full map, so the channels cleared for the previous WLAN channel
  // come back.
  std::memcpy(PFAL_COEX_channelMap, PFAL_COEX_defaultMap, sizeof PFAL_COEX_channelMap);
  for (uint32_t k = low - 2; k <= high - 2 && k < 79; ++k)
    PFAL_COEX_channelMap[k >> 3] = static_cast<uint8_t>(PFAL_COEX_channelMap[k >> 3] & ~(1u << (k & 7)));
  (void)LLM_afhSetHostClassification(PFAL_COEX_channelMap);
}

void PFAL_COEX_WlanRestore(void) {
  std::memcpy(PFAL_COEX_channelMap, PFAL_COEX_defaultMap, sizeof PFAL_COEX_channelMap);
  (void)LLM_afhSetHostClassification(PFAL_COEX_channelMap);
}
