// Log packets: a producer asks for a record of a log code, fills it in place and
// commits it; the record travels in the diag buffer as a command-16 packet. Per
// stream bit masks (set by the host) and the codes local listeners want decide
// whether a code is produced.
#include <cstring>

#include "diag.h"
#include "diag_internal.h"
#include "diag_listeners.h"
#include "diagbuf.h"
#include "diaglog.h"
#include "msg_const.h"
#include "oru.h"

namespace {

// A log code's top four bits pick a group and its low twelve bits an item, which together select
// one bit in a packed layout that all the masks share. diaglog_alloc asks Streams whether the code
// is wanted, the producer fills the record, and diaglog_commit or diaglog_free hands it back to
// the diag buffer. On draining, Outbound calls the listeners and checks the masks again before
// sending. diaglog_init has to run first, since no record is handed out while the mode is 0.
// diaglog_flush_last holds back new stream records until the last one committed has been drained.
constexpr uint16_t kLargest[16] = {0, 0x808, 0, 0, 0, 0, 0, 0, 0, 0, 0x38a, 0x201, 0, 0, 0, 0};
uint32_t g_offset[16];
uint8_t g_stream[2][LOG_MASK_SIZE];
uint8_t g_listen[LOG_MASK_SIZE];
uint8_t g_composite[LOG_MASK_SIZE];
const uint8_t kBuildMask[LOG_MASK_SIZE] = {};

uint8_t g_mode = 0;  // 0 not initialised, 1 normal, 2 flush-last armed
const void* g_last_committed = nullptr;
const void* g_flush_end = nullptr;

diag_listener_table g_listeners;

struct OnDemand {
  uint16_t code;
  diaglog_on_demand_fn fn;
} g_on_demand[64];

struct LogListener {
  diaglog_listener_cb cb;
  void* data;
};

bool Locate(uint32_t code, uint32_t* byte, uint8_t* bit) {
  uint32_t id = code >> 12 & 0xf;
  uint32_t item = code & 0xfff;
  // Rejects items past the group's end, which would land in the next group's bytes. Code 0x1013 is
  // group 1, item 0x13: byte 1 + 2 = 3, bit 0x08.
  if (id > LOG_EQUIP_ID_MAX || item > kLargest[id]) return false;
  *byte = g_offset[id] + (item >> 3);
  *bit = static_cast<uint8_t>(1u << (item & 7));
  return true;
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Stream bits that want the code (bit 0 for a local listener).
uint8_t Streams(uint16_t code) {
  if (g_mode != 1 && g_mode != 2) return 0;
  uint32_t byte;
  uint8_t bit;
  if (!Locate(code, &byte, &bit)) return 0;
  if (g_listen[byte] & bit) return DIAG_STREAM_1;
  // While a flush is armed the stream masks no longer count, so only codes with a local listener
  // are still produced.
  if (g_mode != 1) return 0;
  uint8_t s = 0;
  if (g_stream[0][byte] & bit) s |= DIAG_STREAM_1;
  if (g_stream[1][byte] & bit) s |= DIAG_STREAM_2;
  return s;
}

uint8_t* PacketOf(void* record) { return static_cast<uint8_t*>(record) - 4; }

void CallListener(void* entry, void* arg) {
  const LogListener* l = static_cast<const LogListener*>(entry);
  const uint8_t* rec = static_cast<const uint8_t*>(arg);
  l->cb(Get16(rec + 2), rec, Get16(rec), l->data);
}

int Outbound(diag_send_desc_type* desc, uint8_t stream) {
  const uint8_t* pkt = desc->pkt;
  auto skip = [&] {
    // Moving pkt past last marks all bytes as consumed, so the packet is dropped without being
    // sent.
    desc->pkt = desc->last + 1;
    desc->state = DIAG_SEND_STATE_COMPLETE;
    return DIAG_SEND_OK;
  };
  // Listener calls, flush handling and the mask check run once, on the first call for a packet;
  // later calls only go on sending.
  if (desc->state == DIAG_SEND_STATE_START) {
    uint32_t n = static_cast<uint32_t>(desc->last + 1 - pkt);
    if (g_mode == 0 || n < 4 + LOG_RECORD_HEADER) return skip();
    const uint8_t* rec = pkt + 4;
    uint16_t code = Get16(rec + 2);
    uint32_t byte;
    uint8_t bit;
    bool known = Locate(code, &byte, &bit);
    if (known && (g_listen[byte] & bit))
      diag_listeners_call(&g_listeners, code, CallListener, const_cast<uint8_t*>(rec));
    if (rec == g_last_committed) g_last_committed = nullptr;
    bool flush_end = rec == g_flush_end;
    if (flush_end) {
      g_flush_end = nullptr;
      if (g_mode == 2) {
        // The closing record of the flush has arrived: the stream masks are dropped and the normal
        // mode returns, with only listener codes wanted until masks are set anew.
        std::memset(g_stream, 0, sizeof g_stream);
        g_mode = 1;
        diaglog_update_composite(0, LOG_MASK_SIZE - 1);
      } else {
        MSG_SEND_0("diaglog", MSG_LEGACY_ERROR, "flush_last set in wrong state");
      }
    }
    uint8_t want = 0;
    if (known) {
      if ((stream & DIAG_STREAM_1) && (g_stream[0][byte] & bit)) want |= DIAG_STREAM_1;
      if ((stream & DIAG_STREAM_2) && (g_stream[1][byte] & bit)) want |= DIAG_STREAM_2;
      // The stream masks may have been zeroed just above, so without this the closing record would
      // itself be skipped.
      if (flush_end) want = stream & (DIAG_STREAM_1 | DIAG_STREAM_2);
    }
    if (!want) return skip();
    stream = want;
  }
  return diagbuf_send_pkt(desc, stream);
}

}  // namespace

void diaglog_init(void) {
  g_offset[0] = 0;
  // A group takes kLargest / 8 + 1 bytes, even when its only item is 0. Group 1 starts at byte 1
  // and takes 0x808 / 8 + 1 = 258 bytes, so group 2 starts at 259.
  for (int id = 0; id < 15; ++id) g_offset[id + 1] = g_offset[id] + kLargest[id] / 8u + 1u;
  std::memset(g_composite, 0, sizeof g_composite);
  std::memset(g_listen, 0, sizeof g_listen);
  std::memset(g_stream, 0, sizeof g_stream);
  diag_sleep_vote(2, true);
  std::memset(g_on_demand, 0, sizeof g_on_demand);
  diagbuf_register_outbound_pkt_handler(DIAG_LOG_F, Outbound);
  g_last_committed = g_flush_end = nullptr;
  // Set last, since Streams refuses every code while the mode is 0.
  g_mode = 1;
}

void* diaglog_alloc(uint16_t code, uint32_t length) {
  if (length <= LOG_RECORD_HEADER) return nullptr;
  uint8_t streams = Streams(code);
  if (!streams) return nullptr;
  uint8_t* p = static_cast<uint8_t*>(diagbuf_alloc(DIAG_LOG_F, length + 4, 0, DIAGBUF_CLASS_LOG));
  if (!p) return nullptr;
  diagbuf_set_stream(p, streams);
  p[1] = 0;
  // The length is stored twice, in the packet header and at the start of the record; both leave
  // out the four header bytes.
  Put16(p + 2, length);
  uint8_t* rec = p + 4;
  Put16(rec, length);
  Put16(rec + 2, code);
  uint64_t ts = diag_time_get();
  for (int i = 0; i < 8; ++i) rec[4 + i] = static_cast<uint8_t>(ts >> (8 * i));
  return rec;
}

void diaglog_commit(void* record) {
  if (!record) return;
  // Noted before the commit, because Outbound clears the pointer when it drains the record; set
  // afterwards, it could name a record already gone.
  g_last_committed = record;
  diagbuf_commit(PacketOf(record));
}

// Only makes a record smaller; an equal or larger length is ignored. It belongs before the commit,
// and both stored lengths have to follow the new size.
void diaglog_shorten(void* record, uint32_t new_length) {
  if (!record) return;
  uint8_t* pkt = PacketOf(record);
  uint32_t old = Get16(pkt + 2);
  if (new_length >= old) return;
  diagbuf_shorten(pkt, new_length + 4);
  Put16(pkt + 2, new_length);
  Put16(pkt + 4, new_length);
}

void diaglog_free(void* record) {
  if (!record) return;
  // With interrupts locked the drain the hole requests waits for the commit: drained
  // first, the hole's bytes are cleared and the commit would take them for a packet
  // whose guard bytes were overrun.
  uint32_t s = oru_int_lock();
  diagbuf_shorten(PacketOf(record), 0);
  diagbuf_commit(PacketOf(record));
  // Interrupts are freed only if they were not locked on entry, so a caller's own lock survives.
  if (!s) oru_int_free();
}

int diaglog_submit(const void* record) {
  const uint8_t* rec = static_cast<const uint8_t*>(record);
  if (!rec) return 0;
  uint16_t length = Get16(rec);
  if (length <= LOG_RECORD_HEADER) return 0;
  void* p = diaglog_alloc(Get16(rec + 2), length);
  if (!p) return 0;
  // Also overwrites the header that diaglog_alloc filled in, so the record keeps the caller's time
  // stamp.
  std::memcpy(p, rec, length);
  g_last_committed = p;
  diagbuf_commit(PacketOf(p));
  return 1;
}

uint16_t diaglog_get_length(const void* record) {
  return record ? Get16(static_cast<const uint8_t*>(record)) : 0;
}
uint16_t diaglog_get_code(const void* record) {
  return record ? Get16(static_cast<const uint8_t*>(record) + 2) : 0;
}

int diaglog_status(uint16_t code) {
  uint32_t byte;
  uint8_t bit;
  if (!Locate(code, &byte, &bit)) return 0;
  if (g_mode == 1) return (g_composite[byte] & bit) != 0;
  if (g_mode == 2) return (g_listen[byte] & bit) != 0;
  return 0;
}

int diaglog_listener_add(uint16_t code, diaglog_listener_cb cb, void* data) {
  uint32_t byte;
  uint8_t bit;
  if (!cb || !Locate(code, &byte, &bit) || oru_is_in_irq_mode()) return 0;
  LogListener* l = static_cast<LogListener*>(diag_listener_alloc(sizeof(LogListener)));
  if (!l) return 0;
  *l = {cb, data};
  if (!diag_listeners_add(&g_listeners, code, l)) {
    diag_listener_free(l);
    return 0;
  }
  diag_flags |= DIAG_FLAG_LOG_LISTENERS;
  // The bit goes up only after the entry is in the table, so Outbound finds a listener when the
  // bit tells it to look.
  g_listen[byte] |= bit;
  diaglog_update_composite(byte, byte);
  return 1;
}

int diaglog_listener_remove(uint16_t code, diaglog_listener_cb cb, void* data) {
  uint32_t byte;
  uint8_t bit;
  if (!Locate(code, &byte, &bit) || oru_is_in_irq_mode()) return 0;
  void* found = diag_listeners_remove(&g_listeners, code, [&](void* e) {
    const LogListener* l = static_cast<const LogListener*>(e);
    return l->cb == cb && l->data == data;
  });
  if (!found) return 0;
  diag_listener_free(found);
  if (g_listeners.count == 0) diag_flags &= ~DIAG_FLAG_LOG_LISTENERS;
  // Other listeners may share the code, so the bit falls only with the last of them.
  if (!diag_listeners_has(&g_listeners, code)) {
    g_listen[byte] &= static_cast<uint8_t>(~bit);
    diaglog_update_composite(byte, byte);
  }
  return 1;
}

int diaglog_on_demand_register(uint16_t code, diaglog_on_demand_fn fn) {
  if (!diag_services_initialised() || !fn) return 0;
  uint32_t s = oru_int_lock();
  OnDemand* slot = nullptr;
  for (OnDemand& e : g_on_demand)
    if (e.fn && e.code == code) slot = &e;
  // Registering a code again replaces its function. A new code takes the first free entry, and the
  // call returns 0 when all 64 are taken.
  if (!slot)
    for (OnDemand& e : g_on_demand)
      if (!slot && !e.fn) slot = &e;
  if (slot) *slot = {code, fn};
  if (!s) oru_int_free();
  return slot != nullptr;
}

int diaglog_on_demand_unregister(uint16_t code) {
  uint32_t s = oru_int_lock();
  int done = 0;
  for (OnDemand& e : g_on_demand)
    if (e.fn && e.code == code) e = {0, nullptr}, done = 1;
  if (!s) oru_int_free();
  return done;
}

int diaglog_on_demand_run(uint16_t code, uint32_t* status) {
  diaglog_on_demand_fn fn = nullptr;
  uint32_t s = oru_int_lock();
  for (const OnDemand& e : g_on_demand)
    if (e.fn && e.code == code) fn = e.fn;
  // Interrupts are restored before the function is called, so it does not run under this lock.
  if (!s) oru_int_free();
  if (!fn) return 0;
  *status = fn(code);
  return 1;
}

int diaglog_set_mask(uint32_t code, bool on, uint32_t stream) {
  uint8_t v = on ? 0xff : 0;
  // 0xffffffff stands for all of stream 1, 0xfffffffe for both streams, and 0xfffffffd for the
  // stream named by the argument.
  if (code == 0xffffffffu || code == 0xfffffffeu || code == 0xfffffffdu) {
    bool s1 = code == 0xffffffffu || code == 0xfffffffeu || (code == 0xfffffffdu && stream == 1);
    bool s2 = code == 0xfffffffeu || (code == 0xfffffffdu && stream == 2);
    if (s1) std::memset(g_stream[0], v, LOG_MASK_SIZE);
    if (s2) std::memset(g_stream[1], v, LOG_MASK_SIZE);
    diaglog_update_composite(0, LOG_MASK_SIZE - 1);
    diag_client_maskchange(1);
    return 1;
  }
  if (stream != 1 && stream != 2) return 0;
  uint32_t byte;
  uint8_t bit;
  if (!Locate(code, &byte, &bit)) return 0;
  if (on) {
    g_stream[stream - 1][byte] |= bit;
  } else {
    g_stream[stream - 1][byte] &= static_cast<uint8_t>(~bit);
  }
  diaglog_update_composite(byte, byte);
  return 1;
}

void diaglog_flush_last(void) {
  if (g_mode != 1) return;
  // Null when no committed record is still waiting; the mode then stays normal.
  g_flush_end = g_last_committed;
  if (g_flush_end) g_mode = 2;
}

uint16_t diaglog_largest_item(uint32_t equip_id) { return equip_id < 16 ? kLargest[equip_id] : 0; }
uint32_t diaglog_equip_offset(uint32_t equip_id) { return equip_id < 16 ? g_offset[equip_id] : 0; }
// Gives out the live mask. After writing to it a caller must run diaglog_update_composite, or
// diaglog_status keeps answering from the old bits.
uint8_t* diaglog_stream_mask(uint32_t stream) {
  return stream == 1 ? g_stream[0] : stream == 2 ? g_stream[1] : nullptr;
}
const uint8_t* diaglog_build_mask(void) { return kBuildMask; }
uint8_t diaglog_mode(void) { return g_mode; }

void diaglog_update_composite(uint32_t first, uint32_t last) {
  if (last >= LOG_MASK_SIZE) last = LOG_MASK_SIZE - 1;
  for (uint32_t i = first; i <= last; ++i)
    g_composite[i] = static_cast<uint8_t>(g_listen[i] | (g_mode == 1 ? g_stream[0][i] | g_stream[1][i] : 0));
}

void diaglog_sleep_vote_update(void) {
  bool any = false;
  // Steps through the items by 8, one mask byte at a time, and stops at the first nonzero one.
  // Only stream 1 makes the vote false; stream 2 and the listeners do not count.
  for (uint32_t id = 0; id < 16 && !any; ++id)
    for (uint32_t item = 0; item <= kLargest[id] && !any; item += 8)
      any = g_stream[0][g_offset[id] + (item >> 3)] != 0;
  diag_sleep_vote(2, !any);
}
