// Events: each raised event becomes a small record in its stream's queue; the
// diag task later sends many of them as one event report (command code 96),
// compressing repeated time stamps. Two streams, each with its own mask, queue,
// heap, report timer and counters.
#include <cstring>

#include "diag.h"
#include "diag_internal.h"
#include "diag_listeners.h"
#include "diagbuf.h"
#include "diagcomm.h"
#include "err.h"
#include "event.h"
#include "msg_const.h"
#include "oru.h"
#include "osal.h"
#include "queue.h"

namespace {

// Allocated from the stream's heap by Raise, linked into its queue, and freed by event_report_send
// once the listeners and the report have used it. The payload runs on past the one-byte array, so
// a record must be sized with RecordSize, not sizeof.
struct EventRecord {
  q_link_type link;
  uint32_t id;
  uint64_t ts;
  uint8_t length;
  uint8_t payload[1];
};
constexpr uint32_t kChipRecord = 21;  // the record's firmware size besides its payload

struct Stream {
  uint8_t mask[EVENT_MASK_SIZE];
  q_type q;
  uint32_t bytes;  // payload length + 5 per record
  // Last record the requested report should cover, or null when none is marked. The drain stops
  // after it, so events raised meanwhile wait for a later report.
  EventRecord* rpt_last;
  event_stream_stats stats;
  uint64_t first_loss_ts;
  // Lets Policy leave a running timer alone; restarting it on each event would let steady light
  // traffic keep pushing the report back.
  bool timer_running;
  osal_timer_t timer;
  osal_timer_t kick;
};

Stream g_s[2];
uint8_t g_report_bits = 0;
uint32_t g_period_ms = 1000;
uint32_t g_threshold = 128;
uint32_t g_size_limit = 512;
uint32_t g_count_limit = 50;
diag_listener_table g_listeners;

// The report being framed (built from the records it holds).
uint8_t g_report[4096];
diag_send_desc_type g_rpt_desc;
// While set, g_rpt_desc still points into g_report, which both streams share, so neither may frame
// a new report.
bool g_rpt_busy = false;
uint8_t g_rpt_stream = 0;

struct EventListener {
  event_listener_cb cb;
  void* data;
};

constexpr oru_sigs_type kReportSig[2] = {DIAG_EVENT_REPORT_SIG, DIAG_EVENT_REPORT_SEC_SIG};
constexpr oru_sigs_type kTimerSig[2] = {DIAG_EVENT_TIMER_SIG, DIAG_EVENT_TIMER_SEC_SIG};
constexpr diag_heap_id kHeap[2] = {DIAG_HEAP_EVENT, DIAG_HEAP_EVENT_SEC};

bool Enabled(const Stream& s, uint32_t id) { return id <= EVENT_LAST_ID && (s.mask[id >> 3] >> (id & 7) & 1); }

// Stops at the maximum: a lost_since that wrapped to 0 would read as no loss and suppress the drop
// record.
void Saturating(uint32_t& c) {
  if (c != 0xffffffffu) ++c;
}

EventRecord* Fill(void* mem, uint32_t id, uint64_t ts, uint8_t length, const void* payload) {
  EventRecord* r = static_cast<EventRecord*>(mem);
  r->link = {nullptr, nullptr};
  r->id = id;
  r->ts = ts;
  r->length = length;
  if (length) std::memcpy(r->payload, payload, length);
  return r;
}

uint32_t RecordSize(uint8_t length) { return static_cast<uint32_t>(sizeof(EventRecord)) + length; }

// Interrupts locked by the caller.
void Queue(Stream& s, EventRecord* r) {
  q_link(r, &r->link);
  q_put(&s.q, &r->link);
  // The 5 is an accounting size, not the heap or wire size; Take must subtract the same amount or
  // the threshold test drifts.
  s.bytes += r->length + 5u;
  s.stats.queued_bytes = s.bytes;
}

void RequestReport(uint32_t k) {
  Stream& s = g_s[k];
  uint32_t l = oru_int_lock();
  // A mark not yet served stays, so repeated requests do not extend the report already asked for.
  if (!s.rpt_last) s.rpt_last = static_cast<EventRecord*>(q_last_check(&s.q));
  if (!l) oru_int_free();
  // Holds here when the caller had interrupts locked, since only a lock taken in this function is
  // released above. The signal is then left to the kick timer, whose callback sets it.
  if (oru_ints_are_locked()) {
    osal_set_timer(&s.kick, 1);
  } else {
    diag_set_sigs(kReportSig[k]);
  }
}

// Chooses between reporting now and waiting for the timer. With the default threshold of 128,
// payload-free events count 5 each, so the 26th (130 bytes) requests a report while fewer wait.
// With a zero period no timer starts and only the threshold counts here.
void Policy(uint32_t k) {
  Stream& s = g_s[k];
  if (s.bytes >= g_threshold) {
    RequestReport(k);
  } else if (q_cnt(&s.q) > 0 && !s.timer_running && g_period_ms) {
    s.timer_running = true;
    osal_set_timer(&s.timer, g_period_ms);
  }
}

// Each stream whose mask enables the id gets its own copy from its own heap, so one stream can
// lose an event that the other keeps.
void Raise(uint32_t id, uint8_t length, const void* payload) {
  if (!diag_services_initialised() || id > EVENT_LAST_ID) return;
  for (uint32_t k = 0; k < 2; ++k) {
    Stream& s = g_s[k];
    if (!Enabled(s, id)) continue;
    uint64_t now = diag_time_get();
    void* mem = nullptr;
    void* drop = nullptr;
    uint32_t l = oru_int_lock();
    // After a loss, the drop record and the new event are allocated in one call, or the event
    // counts as lost too, so a gap is announced ahead of the events that follow it. After three
    // losses the queue gets id 0 with payload 3, stamped with the time of the first loss, then the
    // event.
    if (s.stats.lost_since) {
      if (diag_heap_alloc2(kHeap[k], RecordSize(4), &drop, RecordSize(length), &mem)) {
        uint32_t lost = s.stats.lost_since;
        Queue(s, Fill(drop, 0, s.first_loss_ts, 4, &lost));
        s.stats.lost_since = 0;
        Saturating(s.stats.allocated);
        Saturating(s.stats.allocated);
      }
    } else {
      mem = diag_heap_alloc(kHeap[k], RecordSize(length));
      if (mem) Saturating(s.stats.allocated);
    }
    if (!mem) {
      if (s.stats.lost_since == 0) s.first_loss_ts = now;
      Saturating(s.stats.lost_total);
      Saturating(s.stats.lost_since);
      if (!l) oru_int_free();
      continue;
    }
    Queue(s, Fill(mem, id, now, length, payload));
    if (!l) oru_int_free();
    Policy(k);
  }
}

void CallListener(void* entry, void* arg) {
  const EventListener* l = static_cast<const EventListener*>(entry);
  const EventRecord* r = static_cast<const EventRecord*>(arg);
  l->cb(r->id & 0xfff, r->ts, r->payload, r->length, l->data);
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

EventRecord* Take(Stream& s) {
  uint32_t l = oru_int_lock();
  EventRecord* r = static_cast<EventRecord*>(q_get(&s.q));
  if (r) s.bytes -= r->length + 5u;
  s.stats.queued_bytes = s.bytes;
  if (!l) oru_int_free();
  return r;
}

void KickCb(timer_cb_data_type k) { diag_set_sigs(kReportSig[k]); }

}  // namespace

void event_init(void) {
  for (uint32_t k = 0; k < 2; ++k) {
    Stream& s = g_s[k];
    q_init(&s.q);
    s.bytes = 0;
    s.rpt_last = nullptr;
    s.stats = event_stream_stats{};
    s.timer_running = false;
    std::memset(s.mask, 0xff, sizeof s.mask);
    if (diag_task_tcb()) {
      osal_create_diag_timer(&s.timer, diag_task_tcb(), kTimerSig[k]);
      osal_create_cb_timer(&s.kick, diag_task_tcb(), KickCb, k);
    }
  }
  g_rpt_busy = false;
  diag_sleep_vote(1, true);
}

void event_send(uint32_t id) { Raise(id, 0, nullptr); }

void event_send_payload(uint32_t id, uint8_t length, const void* payload) {
  if (!length || !payload) {
    event_send(id);
    return;
  }
  Raise(id, length, payload);
}

int event_listener_add(uint32_t id, event_listener_cb cb, void* data) {
  if (!cb || id > EVENT_LAST_ID || oru_is_in_irq_mode()) return 0;
  EventListener* l = static_cast<EventListener*>(diag_listener_alloc(sizeof(EventListener)));
  if (!l) return 0;
  *l = {cb, data};
  if (!diag_listeners_add(&g_listeners, id, l)) {
    diag_listener_free(l);
    return 0;
  }
  diag_flags |= DIAG_FLAG_EVENT_LISTENERS;
  g_report_bits |= 2;
  return 1;
}

int event_listener_remove(uint32_t id, event_listener_cb cb, void* data) {
  void* found = diag_listeners_remove(&g_listeners, id, [&](void* e) {
    const EventListener* l = static_cast<const EventListener*>(e);
    return l->cb == cb && l->data == data;
  });
  if (!found) return 0;
  diag_listener_free(found);
  if (g_listeners.count == 0) {
    diag_flags &= ~DIAG_FLAG_EVENT_LISTENERS;
    g_report_bits &= static_cast<uint8_t>(~2);
  }
  return 1;
}

void event_set_all_masks(bool on, uint32_t stream) {
  for (uint32_t k = 0; k < 2; ++k)
    if (stream == 0 || stream == k + 1) std::memset(g_s[k].mask, on ? 0xff : 0, EVENT_MASK_SIZE);
  diag_client_maskchange(0);
}

void event_set_mask_bits(uint32_t stream, uint32_t bits, uint32_t bytes_available,
                         const uint8_t* mask) {
  if ((stream != 1 && stream != 2) || !mask) return;
  if (bits > 8 * bytes_available) bits = 8 * bytes_available;
  if (bits > EVENT_LAST_ID + 1) bits = EVENT_LAST_ID + 1;
  uint8_t* m = g_s[stream - 1].mask;
  std::memcpy(m, mask, bits / 8);
  // A partial last byte is merged. With 12 bits, byte 0 is copied whole and byte 1 takes only its
  // low four bits from the input (keep is 0xf0), so ids from 12 up keep their setting.
  if (bits % 8) {
    uint8_t keep = static_cast<uint8_t>(0xff << (bits % 8));
    m[bits / 8] = static_cast<uint8_t>((m[bits / 8] & keep) | (mask[bits / 8] & ~keep));
  }
}

uint8_t* event_stream_mask(uint32_t stream) {
  return stream == 1 || stream == 2 ? g_s[stream - 1].mask : nullptr;
}

const event_stream_stats* event_stats(uint32_t stream) {
  return stream == 1 || stream == 2 ? &g_s[stream - 1].stats : nullptr;
}

// Bit 0 turns on stream 1's reports and bit 1 the listener calls; stream 2 is reported regardless.
// When both end up clear, a last request lets event_report_send drain and free stream 1's queue
// without sending it.
void event_set_report_bits(bool value, uint8_t bits) {
  bits &= 3;
  if (value) {
    g_report_bits |= bits;
  } else {
    g_report_bits &= static_cast<uint8_t>(~bits);
  }
  if (g_report_bits) {
    Policy(0);
  } else {
    RequestReport(0);
    osal_reset_timer(&g_s[0].timer);
    g_s[0].timer_running = false;
  }
}

void event_set_report_params(uint32_t threshold, uint32_t count_limit, uint32_t size_limit) {
  g_threshold = threshold;
  g_count_limit = count_limit;
  // Leaves room for the 3-byte report header, so the records of one report take at most 4093 bytes
  // of g_report.
  g_size_limit = size_limit < sizeof g_report - 3 ? size_limit : sizeof g_report - 3;
}

// Only running timers are restarted. A zero period leaves them to expire, and Policy then starts
// no new ones.
void event_set_report_period(uint32_t ms) {
  g_period_ms = ms;
  for (Stream& s : g_s)
    if (s.timer_running && ms) osal_set_timer(&s.timer, ms);
}

void event_report_request(uint32_t stream) {
  uint32_t k = stream == 2 ? 1 : 0;
  g_s[k].timer_running = false;
  RequestReport(k);
}

void event_timer_stopped(uint32_t stream) { g_s[stream == 2 ? 1 : 0].timer_running = false; }

void event_flush_mark(void) {
  Stream& s = g_s[0];
  uint32_t l = oru_int_lock();
  // Unlike RequestReport, this moves an existing mark to the present tail, and it sets no signal.
  s.rpt_last = static_cast<EventRecord*>(q_last_check(&s.q));
  if (!l) oru_int_free();
}

void event_report_send(uint32_t stream) {
  uint32_t k = stream == 2 ? 1 : 0;
  Stream& s = g_s[k];
  uint8_t port = k == 0 ? DIAG_STREAM_1 : DIAG_STREAM_2;
  bool can_send = diagcomm_port_open(DIAGCOMM_PORT_DATA) && diagcomm_tx_allowed();
  if (g_rpt_busy) {
    // Finish the report that ran out of transmit buffers first.
    if (!can_send || diagbuf_send_pkt(&g_rpt_desc, g_rpt_stream) == DIAG_SEND_NO_BUFFER) return;
    g_rpt_busy = false;
  }
  bool report = k == 1 || (g_report_bits & 1);
  bool reached_end = false;
  uint32_t at = 3, count = 0;
  uint32_t full_hi = 0, full_mid = 0;
  bool have_full = false;
  while (!reached_end) {
    uint32_t l = oru_int_lock();
    EventRecord* r = static_cast<EventRecord*>(q_check(&s.q));
    if (!r) {
      if (s.rpt_last) MSG_SEND_0("event", MSG_LEGACY_ERROR, "Unexpected: event_rpt_last not in Q!");
      s.rpt_last = nullptr;
      if (!l) oru_int_free();
      reached_end = true;
      break;
    }
    bool last = r == s.rpt_last;
    if (!l) oru_int_free();
    // Without a usable port the records stay queued. When nothing is to be reported the drain goes
    // on, since it does not need the port.
    if (report && !can_send) break;
    uint32_t lo = static_cast<uint32_t>(r->ts);
    uint32_t hi = static_cast<uint32_t>(r->ts >> 32);
    // Compares the upper 48 bits with the last full stamp in this report, so a report's first
    // record is never a repeat. After 0x100012345, a stamp of 0x100016789 repeats (high word 1,
    // middle 1), while 0x100020000 needs a full stamp again.
    bool repeat = have_full && hi == full_hi && (lo >> 16) == full_mid;
    // The id word takes 2 bytes, the time 2 or 8, and payloads above 2 bytes add a length byte: a
    // 5-byte payload costs 16 with a full stamp and 10 with a repeated one.
    uint32_t wire = (repeat ? 4 : 10) + (r->length > 2 ? 1u : 0u) + r->length;
    // The count test lets a first record through even when it exceeds a limit; otherwise it would
    // stay at the head and block the queue.
    if (report && (count + 1 > g_count_limit || at - 3 + wire > g_size_limit) && count > 0) break;
    r = Take(s);
    if (!r) ERR_FATAL_FILE("event", "event_q_get returned NULL!", 0, 0, 0);
    if (g_report_bits & 2) diag_listeners_call(&g_listeners, r->id & 0xfff, CallListener, r);
    if (report) {
      uint32_t len_code = r->length <= 2 ? r->length : 3;
      // Bits 0 to 11 hold the id, 13 and 14 the length code, 15 the repeat flag. Id 100 with one
      // payload byte and a full stamp gives 0x2064.
      uint32_t word = (r->id & 0xfff) | len_code << 13 | (repeat ? 0x8000u : 0);
      Put16(g_report + at, word);
      at += 2;
      if (repeat) {
        Put16(g_report + at, lo >> 8 & 0xffff);
        at += 2;
      } else {
        for (int i = 0; i < 8; ++i) g_report[at + i] = static_cast<uint8_t>(r->ts >> (8 * i));
        at += 8;
        have_full = true;
        full_hi = hi;
        full_mid = lo >> 16;
      }
      if (r->length > 2) g_report[at++] = r->length;
      std::memcpy(g_report + at, r->payload, r->length);
      at += r->length;
      ++count;
    }
    diag_heap_free(kHeap[k], r);
    if (last) {
      s.rpt_last = nullptr;
      reached_end = true;
    }
  }
  if (count) {
    g_report[0] = DIAG_EVENT_REPORT_F;
    Put16(g_report + 1, at - 3);
    // The end pointer is inclusive: one payload-free event leaves at at 13, so the length field
    // says 10 and the last byte is g_report[12].
    g_rpt_desc = {g_report, g_report + at - 1, DIAG_SEND_STATE_START, 1};
    g_rpt_stream = port;
    if (diagbuf_send_pkt(&g_rpt_desc, port) == DIAG_SEND_NO_BUFFER) g_rpt_busy = true;
    diagbuf_send_pkt(nullptr, port);
  }
  if (reached_end) {
    // Events raised after the mark are judged afresh, by threshold or timer.
    Policy(k);
  } else if (q_cnt(&s.q) > 0 && can_send) {
    // Records left by the limits go into the next report.
    diag_set_sigs(kReportSig[k]);
  }
}
