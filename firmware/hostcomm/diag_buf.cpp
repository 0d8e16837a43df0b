// The diag buffer: producers on any task or interrupt handler claim space in the
// 64 KB ring with a compare-and-set on the head, fill their packet in place and
// commit it; the diag task drains the ring in order through the outbound
// handlers or the default framing.
//
// Packet in the ring: status, pad count, u16 length n, n bytes, stream byte,
// 0xDE 0xAD, pad to a multiple of 4. The head and tail run over twice the size.
#include <cstring>

#include "diag.h"
#include "diag_internal.h"
#include "diagbuf.h"
#include "diagcomm.h"
#include "err.h"
#include "msg.h"
#include "oru.h"
#include "osal.h"
#include "rcinit.h"

namespace {

constexpr uint32_t kIndexRange = 2 * DIAGBUF_SIZE;
constexpr uint8_t kAlloc = 0, kCommitted = 1, kWrap = 2, kHole = 3, kUnwritten = 4;

alignas(8) uint8_t g_ring[DIAGBUF_SIZE];
uint32_t g_head = 0;
uint32_t g_tail = 0;
bool g_init = false;
diagbuf_stats_type g_stats;
uint32_t g_commit_threshold = 1024;
uint32_t g_committed = 0;

struct OutboundSlot {
  uint8_t code;
  diagbuf_outbound_pkt_handler_type handler;
};
OutboundSlot g_handlers[3];

// The packet the drain is framing.
struct Current {
  bool busy;
  diag_send_desc_type desc;
  uint8_t stream;
  uint32_t trailer;
  diagbuf_outbound_pkt_handler_type handler;
} g_cur;

uint32_t Used(uint32_t head, uint32_t tail) {
  int32_t u = static_cast<int32_t>(head) - static_cast<int32_t>(tail);
  if (u < 0) u += static_cast<int32_t>(kIndexRange);
  return static_cast<uint32_t>(u);
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Saturating(uint32_t& counter) {
  if (counter != 0xffffffffu) ++counter;
}

bool InRing(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return b >= g_ring + 4 && b < g_ring + DIAGBUF_SIZE;
}

void WriteTrailer(uint8_t* hdr, uint32_t n) {
  uint8_t* t = hdr + 4 + n;
  t[1] = 0xDE;
  t[2] = 0xAD;
}

// Every packet's guard bytes must still be there when it is committed.
void CheckOverrun(uint8_t* hdr) {
  uint32_t n = Get16(hdr + 2);
  const uint8_t* t = hdr + 4 + n;
  if (t[1] == 0xDE && t[2] == 0xAD) return;
  if (hdr[4] == 16 && n >= 8) {
    uint32_t pri = oru_self() ? oru_self()->pri : 0;
    ERR_FATAL_FILE("diagbuf", "Log %04X : pri %d", Get16(hdr + 4 + 6), pri, 0);
  }
  ERR_FATAL_FILE("diagbuf", "error fatal in diagbuf_check_overrun_pattern", 0, 0, 0);
}

void Shutdown(void) {
  g_commit_threshold = 0;
  diag_request_drain();
}

}  // namespace

void diagbuf_init(void) {
  g_head = g_tail = 0;
  std::memset(g_ring, 0, sizeof g_ring);
  g_ring[0] = kUnwritten;
  for (OutboundSlot& s : g_handlers) s = {0xff, nullptr};
  std::memset(&g_stats, 0, sizeof g_stats);
  std::memset(&g_cur, 0, sizeof g_cur);
  g_committed = 0;
  g_commit_threshold = 1024;
  rcinit_register_termfn_group(7, Shutdown);
  g_init = true;
}

void* diagbuf_alloc_internal(uint32_t length, uint32_t reserve, uint32_t cls) {
  if (!g_init || !diag_services_initialised()) return nullptr;
  if (cls > 3) cls = 0;
  if (length > DIAGBUF_MAX_ALLOC) {
    MSG_SEND_1("diagbuf", MSG_LEGACY_ERROR, "Attempt to alloc too much: %d", length);
    return nullptr;
  }
  uint32_t size = (length + 10) & ~3u;
  uint32_t head, tail, new_head;
  bool wrap;
  for (;;) {
    do {
      head = *static_cast<volatile uint32_t*>(&g_head);
      tail = *static_cast<volatile uint32_t*>(&g_tail);
    } while (head != *static_cast<volatile uint32_t*>(&g_head));
    uint32_t used = Used(head, tail);
    uint32_t free_bytes = DIAGBUF_SIZE - used;
    if (free_bytes <= reserve + DIAGBUF_RESERVE) break;
    uint32_t hoff = head % DIAGBUF_SIZE;
    uint32_t toff = tail % DIAGBUF_SIZE;
    new_head = head;
    wrap = false;
    if (toff <= hoff && used < DIAGBUF_SIZE && hoff + size >= DIAGBUF_SIZE) {
      new_head = (head / DIAGBUF_SIZE + 1) * DIAGBUF_SIZE % kIndexRange;
      wrap = true;
    }
    if (DIAGBUF_SIZE - Used(new_head, tail) < size) break;
    uint32_t end = (new_head + size) % kIndexRange;
    if (!osal_atomic_compare_and_set(&g_head, head, end)) continue;
    if (wrap) g_ring[hoff] = kWrap;
    uint8_t* hdr = g_ring + new_head % DIAGBUF_SIZE;
    hdr[0] = kAlloc;
    hdr[1] = static_cast<uint8_t>(size - length - 7);
    Put16(hdr + 2, length);
    Saturating(g_stats.alloc_ok[cls]);
    if (Used(end, tail) > DIAGBUF_SIZE)
      MSG_SEND_0("diagbuf", MSG_LEGACY_ERROR, "Possbile Ring buffer corrupt!");
    WriteTrailer(hdr, length);
    hdr[4 + length] = DIAG_STREAM_1;
    return hdr + 4;
  }
  Saturating(g_stats.alloc_fail[cls]);
  return nullptr;
}

void* diagbuf_alloc(uint8_t code, uint32_t length, uint32_t reserve, uint32_t cls) {
  uint8_t* p = static_cast<uint8_t*>(diagbuf_alloc_internal(length, reserve, cls));
  if (p && length) p[0] = code;
  return p;
}

void diagbuf_set_stream(void* pkt, uint8_t stream) {
  if (!InRing(pkt)) return;
  uint8_t* hdr = static_cast<uint8_t*>(pkt) - 4;
  hdr[4 + Get16(hdr + 2)] = stream;
}

void diagbuf_commit(void* pkt) {
  if (!pkt || !InRing(pkt)) return;
  uint8_t* hdr = static_cast<uint8_t*>(pkt) - 4;
  if (hdr[0] != kHole) {
    CheckOverrun(hdr);
    hdr[0] = kCommitted;
  }
  uint32_t s = oru_int_lock();
  g_committed += Get16(hdr + 2);
  bool now = g_committed >= g_commit_threshold;
  if (now) g_committed = 0;
  if (!s) oru_int_free();
  if (now) {
    diag_request_drain();
  } else {
    diag_arm_drain_timer();
  }
}

void diagbuf_shorten(void* pkt, uint32_t new_length) {
  if (!pkt || !InRing(pkt)) return;
  uint8_t* hdr = static_cast<uint8_t*>(pkt) - 4;
  uint32_t s = oru_int_lock();
  uint32_t n = Get16(hdr + 2);
  uint32_t size = n + 7 + hdr[1];
  if (new_length == 0) {
    hdr[0] = kHole;
    hdr[1] = 0;
    Put16(hdr + 2, size - 4);
    if (!s) oru_int_free();
    diag_request_drain();
    return;
  }
  if (new_length < n) {
    uint32_t new_size = (new_length + 10) & ~3u;
    uint8_t stream = hdr[4 + n];
    Put16(hdr + 2, new_length);
    hdr[1] = static_cast<uint8_t>(new_size - new_length - 7);
    if (size - new_size >= 4) {
      uint8_t* hole = hdr + new_size;
      hole[0] = kHole;
      hole[1] = 0;
      Put16(hole + 2, size - new_size - 4);
    }
    WriteTrailer(hdr, new_length);
    hdr[4 + new_length] = stream;
  }
  if (!s) oru_int_free();
}

int diagbuf_register_outbound_pkt_handler(uint8_t code, diagbuf_outbound_pkt_handler_type handler) {
  if (!handler) return 0;
  for (OutboundSlot& s : g_handlers)
    if (s.code == code) return s.handler = handler, 1;
  for (OutboundSlot& s : g_handlers)
    if (s.code == 0xff) return s = {code, handler}, 1;
  return 0;
}

int diagbuf_drain(uint32_t mask) {
  if (oru_self() != diag_task_tcb())
    ERR_FATAL_FILE("diagbuf", "Assertion osal_thread_self () == &diag_tcb failed", 0, 0, 0);
  uint32_t head = *static_cast<volatile uint32_t*>(&g_head);
  if (Used(head, g_tail) > DIAGBUF_SIZE)
    ERR_FATAL_FILE("diagbuf", "diagbuf_drain: Buffer corruption. diagbuf_tail (%d)", g_tail, 0, 0);
  if (diag_flags == 0) return DIAGBUF_EMPTY_S;
  int state = DIAGBUF_NOT_READY_S;
  while (diagcomm_port_open(DIAGCOMM_PORT_DATA) && state == DIAGBUF_NOT_READY_S &&
         diagcomm_tx_allowed()) {
    if (!g_cur.busy) {
      if (g_tail == head) {
        state = DIAGBUF_READY_S;
        break;
      }
      uint8_t* hdr = g_ring + g_tail % DIAGBUF_SIZE;
      uint8_t status = hdr[0];
      if (status == kCommitted) {
        uint32_t n = Get16(hdr + 2);
        g_cur.stream = hdr[4 + n];
        g_cur.trailer = hdr[1] + 3u;
        std::memset(hdr, 0, 4);
        g_tail = (g_tail + 4) % kIndexRange;
        g_cur.desc = {hdr + 4, hdr + 4 + n - 1, DIAG_SEND_STATE_START, 1};
        g_cur.handler = nullptr;
        for (const OutboundSlot& s : g_handlers)
          if (n && s.code == hdr[4]) g_cur.handler = s.handler;
        g_cur.busy = true;
        if (n == 0) g_cur.desc.state = DIAG_SEND_STATE_COMPLETE;
      } else if (status == kWrap) {
        hdr[0] = 0;
        g_tail = (g_tail / DIAGBUF_SIZE + 1) * DIAGBUF_SIZE % kIndexRange;
        continue;
      } else if (status == kHole) {
        uint32_t skip = Get16(hdr + 2) + 4u;
        std::memset(hdr, 0, skip);
        g_tail = (g_tail + skip) % kIndexRange;
        continue;
      } else {
        state = DIAGBUF_EMPTY_S;  // the writer has not committed yet
        break;
      }
    }
    int r = DIAG_SEND_OK;
    const uint8_t* before = g_cur.desc.pkt;
    if (g_cur.desc.state != DIAG_SEND_STATE_COMPLETE)
      r = g_cur.handler ? g_cur.handler(&g_cur.desc, g_cur.stream)
                        : diagbuf_send_pkt(&g_cur.desc, g_cur.stream);
    uint32_t consumed = static_cast<uint32_t>(g_cur.desc.pkt - before);
    std::memset(const_cast<uint8_t*>(before), 0, consumed);
    g_tail = (g_tail + consumed) % kIndexRange;
    if (g_cur.desc.state == DIAG_SEND_STATE_COMPLETE) {
      // Whatever the handler left unconsumed goes with the trailer.
      uint32_t left = static_cast<uint32_t>(g_cur.desc.last + 1 - g_cur.desc.pkt);
      std::memset(const_cast<uint8_t*>(g_cur.desc.pkt), 0, left + g_cur.trailer);
      g_tail = (g_tail + left + g_cur.trailer) % kIndexRange;
      g_cur.busy = false;
    }
    if (r == DIAG_SEND_NO_BUFFER) break;
    oru_sigs_type sigs = oru_get_sigs(diag_task_tcb());
    if (sigs & DIAG_RPT_TIMER_SIG) diag_dog_report();
    if (sigs & mask) break;
  }
  bool open = diagcomm_port_open(DIAGCOMM_PORT_DATA);
  if (state == DIAGBUF_NOT_READY_S && open) diag_set_sigs(DIAG_DRAIN_SIG);
  if (state != DIAGBUF_READY_S) diag_arm_drain_timer();
  if (open && diagcomm_tx_allowed()) diagbuf_send_pkt(nullptr, DIAG_STREAM_1 | DIAG_STREAM_2);
  return state;
}

void diagbuf_flush(uint32_t timeout_ms) {
  msg_set_all_rt_masks(0, 0);
  diaglog_flush_last();
  event_flush_mark();
  diag_flags |= DIAG_FLAG_FLUSH;
  while (diagcomm_port_open(DIAGCOMM_PORT_DATA)) {
    int r = diagbuf_drain(0);
    if (r == DIAGBUF_READY_S || r == DIAGBUF_EMPTY_S) break;
    if (!diagcomm_tx_allowed()) break;
  }
  if (diagcomm_port_open(DIAGCOMM_PORT_DATA)) diagpkt_rsp_send();
  diag_flags &= ~(DIAG_FLAG_MASKS | DIAG_FLAG_FLUSH);
  diagcomm_flush_ports(timeout_ms);
}

void diagbuf_set_commit_threshold(uint32_t bytes) { g_commit_threshold = bytes; }

void diagbuf_stats_clear_failures(uint32_t cls) {
  if (cls < 4) g_stats.alloc_fail[cls] = 0;
}

const diagbuf_stats_type* diagbuf_stats(void) {
  g_stats.head = g_head;
  g_stats.tail = g_tail;
  return &g_stats;
}

uint32_t diagbuf_used(void) { return Used(g_head, g_tail); }

bool diagbuf_empty(void) { return g_head == g_tail && !g_cur.busy; }

int diagbuf_walk(void (*fn)(const uint8_t* pkt, uint32_t length, void* arg), void* arg) {
  int count = 0;
  uint32_t at = g_tail;
  uint32_t head = g_head;
  while (at != head) {
    const uint8_t* hdr = g_ring + at % DIAGBUF_SIZE;
    if (hdr[0] == kWrap) {
      at = (at / DIAGBUF_SIZE + 1) * DIAGBUF_SIZE % kIndexRange;
      continue;
    }
    uint32_t n = Get16(hdr + 2);
    if (hdr[0] == kHole) {
      at = (at + n + 4) % kIndexRange;
      continue;
    }
    if (hdr[0] != kCommitted) break;
    fn(hdr + 4, n, arg);
    ++count;
    at = (at + ((n + 10) & ~3u)) % kIndexRange;
  }
  return count;
}
