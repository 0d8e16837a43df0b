// Timer services: the internal pool, the active list with its bins, groups,
// the match programming and the processing of expiries in the task "timer".
#include "timer.h"

#include <cstring>

#include "dal_interrupt.h"
#include "dalsys.h"
#include "err.h"
#include "msg_const.h"
#include "oru.h"
#include "queue.h"
#include "rcinit.h"
#include "time_conv.h"
#include "timetick.h"

namespace {

// The marker tells whether a pool entry is taken. internal_of rejects an entry not marked kInUse,
// so a handle left over after the entry was freed leads nowhere.
constexpr uint32_t kInUse = 0x0cacacac;
constexpr uint32_t kFree = 0x0bababab;
// Stands both for "no expiry to wait for" in the compare register and for "no such timer" in the
// results of the queries.
constexpr uint64_t kNoMatch = 0x00ffffffffffffffull;
constexpr uint64_t kMinReload = 5760;      // 300 us
constexpr uint64_t kLateIsr = 0x2ee00;
constexpr uint64_t kWarnTicks = 1920;      // 100 us
constexpr uint64_t kFatalTicks = 0;        // no fatal threshold in this firmware
constexpr uint64_t kUndeferDue = 3000;
// kBinMask is the complement of kBinSpan: a bin's start clears these bits of the expiry and its
// end sets them, so before clipping a bin is 0x493e00 ticks (250 ms) wide. A low word of
// 0x00500000 gives 0x00100000 to 0x00593e00.
constexpr uint32_t kBinMask = 0xffb6c1ff;
constexpr uint32_t kBinSpan = 0x00493e00;
constexpr int kTraceLen = 30;
constexpr int kMatchTraceLen = 16;
constexpr int kSetTraceLen = 16;
constexpr int kNotifyTraceLen = 16;

// A range of expiry times, both ends included, with the first and last active timers in it.
// list_insert uses it to start its search close to the right place.
struct Bin {
  q_link_type link;
  uint64_t start;
  uint64_t end;
  timer_internal_type* first;
  timer_internal_type* last;
  uint32_t count;
  Bin* next;  // the used bins, in range order
  Bin* prev;
};

}  // namespace

struct timer_internal_type {
  q_link_type link;  // free queue
  uint32_t index;
  uint32_t marker;
  timer_group_type* group;
  ORU_TCB* task;
  oru_sigs_type sigs;
  timer_t1_cb_type func1;
  timer_t2_cb_type func2;
  timer_cb_data_type data;
  timer_group_type* list;  // the list it is on; null off any list
  // Absolute tick count while the timer is on a list. While it is paused this holds the ticks that
  // were left.
  uint64_t expiry;
  uint64_t reload;
  uint64_t start;
  // The request in the caller's unit; time_ticks and reload_ticks hold the same values converted.
  uint64_t req_time;
  uint64_t req_reload;
  uint64_t time_ticks;
  uint64_t reload_ticks;
  timer_unit_type unit;
  timer_internal_type* next;
  timer_internal_type* prev;
  Bin* bin;
  // Points back to the client's structure. internal_of checks it, and expiry processing updates
  // the client's handle and state through it.
  timer_type* client;
};

// The group of timers defined without one, so that a timer being armed has a group to consult.
timer_group_type timer_null_group;

namespace {

struct TraceEvent {
  uint32_t kind;
  const void* timer;
  uint64_t time;
  uint64_t match;
};
struct SetTrace {
  const void* timer;
  uint32_t index;
  uint64_t time;
  uint64_t expiry;
};
struct NotifyTrace {
  uint32_t kinds;
  const void* what;
  uint64_t start;
  uint64_t end;
  uint64_t duration;
};

enum TraceKind : uint32_t {
  kTrInterrupt = 0,
  kTrProcessStart = 1,
  kTrProcessed = 2,
  kTrDefer = 3,
  kTrMatchSet = 4,
  kTrUndefer = 5,
  kTrSet = 6,
  kTrClear = 7,
  kTrGroup = 8,
};

// The state shared by the API calls, the interrupt handler and the timer task. Changes to the
// lists, pool and bins are made with interrupts locked.
struct Timers {
  bool pool_ready;
  bool ready;
  timer_internal_type pool[TIMER_POOL_SIZE];
  q_type free_q;
  Bin bins[TIMER_BIN_COUNT];
  q_type bins_free;
  Bin* bins_used;
  timer_group_type active;
  DalDeviceHandle* timetick;
  DalDeviceHandle* intr;
  ORU_TCB* task;
  // Last value meant for the compare register. program_match skips a write that matches it, so
  // code that needs a write for certain first stores a value no timer will ask for.
  uint64_t programmed;
  // Nesting depth of the defer calls; while it is above 0, program_match does nothing.
  int32_t defer_count;
  TraceEvent trace[kTraceLen];
  uint32_t trace_i;
  uint64_t match_trace[kMatchTraceLen];
  uint32_t match_i;
  SetTrace set_trace[kSetTraceLen];
  uint32_t set_i;
  uint64_t expiry_trace[kSetTraceLen];
  uint32_t expiry_i;
  NotifyTrace notify_trace[kNotifyTraceLen];
  uint32_t notify_i;
};
Timers timers;

#define TIMER_FATAL(fmt, a1, a2, a3) ERR_FATAL_FILE("timer", fmt, a1, a2, a3)
// The do/while makes the macro a single statement, also under an if. The text has to be a literal,
// since it is pasted between two others.
#define TIMER_ASSERT(cond, text) \
  do {                           \
    if (!(cond)) TIMER_FATAL("Assertion " text " failed", 0, 0, 0); \
  } while (0)

uint32_t lo32(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Reads 0 until timer_init has attached the system timer, so timers set earlier count from tick 0.
uint64_t now_ticks() {
  uint64_t t = 0;
  if (timers.timetick) DalTimetick_GetTimetick64(timers.timetick, &t);
  return t;
}

// Before the system timer is attached the conversions use its nominal rate.
constexpr uint32_t kNominalFreq = 19200000;
uint64_t to_ticks(uint64_t v, timer_unit_type unit) {
  uint64_t t = v;
  bool ok;
  if (timers.timetick)
    DalTimetick_CvtToTimetick64(timers.timetick, v, unit, &t);
  else
    t = timetick_to_ticks(v, unit, kNominalFreq, &ok);
  return t;
}
uint64_t from_ticks(uint64_t t, timer_unit_type unit) {
  uint64_t v = t;
  bool ok;
  if (timers.timetick)
    DalTimetick_CvtFromTimetick64(timers.timetick, t, unit, &v);
  else
    v = timetick_from_ticks64(t, unit, kNominalFreq, &ok);
  return v;
}

// Overwrites the oldest of the 30 entries once the ring is full.
void trace(uint32_t kind, const void* t, uint64_t match) {
  timers.trace[timers.trace_i] = {kind, t, now_ticks(), match};
  timers.trace_i = (timers.trace_i + 1) % kTraceLen;
}

void prepare_bins();

// Called with interrupts locked by the entry points that may be first to need the pool. That lets
// clients define and set timers before timer_init has run; later calls return at once.
void prepare_pool() {
  if (timers.pool_ready) return;
  timers.pool_ready = true;
  q_init(&timers.free_q);
  for (uint32_t i = 0; i < TIMER_POOL_SIZE; ++i) {
    timer_internal_type& t = timers.pool[i];
    std::memset(&t, 0, sizeof t);
    t.index = i;
    t.marker = kFree;
    q_link(&t, &t.link);
    q_put(&timers.free_q, &t.link);
  }
  // Closes the ring of groups on itself; link_group relies on that to end its walk.
  timers.active.next = &timers.active;
  prepare_bins();
}

void prepare_bins() {
  q_init(&timers.bins_free);
  timers.bins_used = nullptr;
  for (Bin& b : timers.bins) {
    std::memset(&b, 0, sizeof b);
    q_link(&b, &b.link);
    q_put(&timers.bins_free, &b.link);
  }
}

// A group seen for the first time joins the ring that starts at the active list.
void link_group(timer_group_type* g) {
  // A group already in the ring is left alone, so calling this again for the same group is
  // harmless to the links.
  for (timer_group_type* at = timers.active.next; at != &timers.active; at = at->next)
    if (at == g) return;
  if (!timers.active.next) timers.active.next = &timers.active;
  g->next = timers.active.next;
  timers.active.next = g;
}

// The upper half repeats the index with bits flipped as a check: index 1 gives 0xc3c20001.
// internal_of recomputes it, so a zeroed handle is refused.
uint32_t handle_of(uint32_t index) { return index | ((index ^ 0xc3c3u) << 16); }

// The internal timer behind a client timer, or null.
timer_internal_type* internal_of(timer_type* t) {
  if (t->handle == TIMER_NO_HANDLE) return nullptr;
  uint32_t index = t->handle & 0xffff;
  if ((t->handle >> 16) != ((index ^ 0xc3c3u) & 0xffff) || index >= TIMER_POOL_SIZE) return nullptr;
  timer_internal_type* in = &timers.pool[index];
  if (in->marker != kInUse) return nullptr;
  // A client structure copied to another address carries a valid handle but is not the owner, and
  // stops the firmware here.
  if (in->client != t)
    TIMER_FATAL("External timer/handle mismatch! TimerInternal:0x%x timer:0x%x", lo32(in), lo32(t), 0);
  return in;
}

// Signed distance from the list's origin. Ordering by it puts overdue timers first: with zero at
// 1000, expiry 900 gives -100 and sorts before 1100, which gives +100.
int64_t rel(const timer_group_type* list, uint64_t expiry) {
  return static_cast<int64_t>(expiry - list->zero);
}

// --- Bins --------------------------------------------------------------------------
Bin* bin_for(uint64_t expiry) {
  for (Bin* b = timers.bins_used; b; b = b->next)
    if (expiry >= b->start && expiry <= b->end) return b;
  return nullptr;
}

// Called only when bin_for found nothing, so the expiry lies in a gap between used bins. Running
// out of free bins is fatal.
Bin* bin_create(uint64_t expiry) {
  TIMER_ASSERT(q_cnt(&timers.bins_free) > 0, "timers.bins_free.count > 0");
  Bin* b = static_cast<Bin*>(q_get(&timers.bins_free));
  // The upper word comes from the expiry unchanged, so a bin does not cross a 2^32-tick boundary.
  uint64_t hi = expiry & 0xffffffff00000000ull;
  auto lo = static_cast<uint32_t>(expiry);
  b->start = hi | (lo & kBinMask);
  b->end = hi | (lo | kBinSpan);
  b->first = b->last = nullptr;
  b->count = 0;
  // Insert in range order and shrink against the neighbours.
  Bin* prev = nullptr;
  Bin* next = timers.bins_used;
  while (next && next->start < expiry) {
    prev = next;
    next = next->next;
  }
  // Clipping keeps the used ranges from overlapping. The expiry itself stays inside, since the
  // neighbours' ranges end before it or start after it.
  if (prev && prev->end >= b->start) b->start = prev->end + 1;
  if (next && next->start <= b->end) b->end = next->start - 1;
  b->prev = prev;
  b->next = next;
  if (prev) prev->next = b; else timers.bins_used = b;
  if (next) next->prev = b;
  return b;
}

// The timer must already be linked into the active list: its next and prev tell whether it was put
// just before the bin's first timer or just after its last.
void bin_add(timer_internal_type* t) {
  Bin* b = bin_for(t->expiry);
  if (!b) b = bin_create(t->expiry);
  t->bin = b;
  if (!b->first || rel(&timers.active, t->expiry) < rel(&timers.active, b->first->expiry) ||
      b->first == t->next)
    b->first = t;
  if (!b->last || b->last == t->prev) b->last = t;
  b->count++;
}

// Reads the timer's neighbours to find the bin's new ends, so list_remove calls it before
// unlinking. A bin that becomes empty goes back to the free queue.
void bin_remove(timer_internal_type* t) {
  Bin* b = t->bin;
  if (!b) return;
  t->bin = nullptr;
  if (--b->count == 0) {
    if (b->prev) b->prev->next = b->next; else timers.bins_used = b->next;
    if (b->next) b->next->prev = b->prev;
    q_link(b, &b->link);
    q_put(&timers.bins_free, &b->link);
    return;
  }
  if (b->first == t) b->first = t->next;
  if (b->last == t) b->last = t->prev;
}

// --- Lists -------------------------------------------------------------------------
void list_insert(timer_group_type* list, timer_internal_type* t) {
  timer_internal_type* at = list->first;
  if (list == &timers.active) {
    Bin* b = bin_for(t->expiry);
    if (b && b->first) at = b->first;
  }
  while (at && rel(list, t->expiry) >= rel(list, at->expiry)) at = at->next;
  // Insert before `at` (or at the end).
  t->next = at;
  t->prev = at ? at->prev : list->last;
  if (t->prev) t->prev->next = t; else list->first = t;
  if (at) at->prev = t; else list->last = t;
  t->list = list;
  // Last, because bin_add looks at the links just made.
  if (list == &timers.active) bin_add(t);
}

// Does nothing for a timer that is on no list, so free_internal can use it for paused timers too.
// Clearing list is what marks the timer as not running.
void list_remove(timer_internal_type* t) {
  timer_group_type* list = t->list;
  if (!list) return;
  if (list == &timers.active) bin_remove(t);
  if (t->prev) t->prev->next = t->next; else list->first = t->next;
  if (t->next) t->next->prev = t->prev; else list->last = t->prev;
  t->next = t->prev = nullptr;
  t->list = nullptr;
}

void program_match(uint64_t value, uint32_t kind) {
  if (timers.defer_count > 0 || value == timers.programmed) return;
  timers.programmed = value;
  if (timers.timetick) DalTimetick_SetMatchValue64(timers.timetick, value, nullptr);
  timers.match_trace[timers.match_i] = value;
  timers.match_i = (timers.match_i + 1) % kMatchTraceLen;
  trace(kind, nullptr, value);
}

// The head of the active list is the earliest expiry, so it alone decides the match. Called after
// a change that may have replaced the head.
void reprogram(uint32_t kind) {
  program_match(timers.active.first ? timers.active.first->expiry : kNoMatch, kind);
}

// After this the entry can be handed out again, so callers that still need its contents copy them
// first.
void free_internal(timer_internal_type* t) {
  list_remove(t);
  t->marker = kFree;
  t->client = nullptr;
  q_link(t, &t->link);
  q_put(&timers.free_q, &t->link);
}

[[maybe_unused]] const char* task_name(const ORU_TCB* t) { return t ? t->task_name : ""; }

// A macro: each call site keeps its own message record, and so its own text.
#define report_undefined(fmt, timer) MSG_SEND_2("timer", MSG_LEGACY_ERROR, fmt, lo32(timer), 0)



// Stops a running timer and returns its remaining ticks (0 when not running).
uint64_t stop_internal(timer_type* timer) {
  timer_internal_type* in = internal_of(timer);
  if (!in) return 0;
  uint64_t remaining = 0;
  if (in->list) {
    uint64_t now = now_ticks();
    // An overdue timer reports 1 tick, which keeps 0 for "not running".
    remaining = in->expiry > now ? in->expiry - now : 1;
  } else {
    remaining = in->expiry;  // paused: the remaining time is kept in expiry
  }
  // Has to be read before the entry leaves the list. Only the loss of the head can change the next
  // match.
  bool was_first = timers.active.first == in;
  free_internal(in);
  timer->handle = TIMER_NO_HANDLE;
  if (was_first) reprogram(kTrClear);
  return remaining;
}

// Delivers one expiry by signal, by callback or by both. It works on a copy of the entry, because
// by now the original may be freed, or changed by the callback.
void notify(const timer_internal_type& t, uint64_t now) {
  uint32_t kinds = 0;
  const void* what = nullptr;
  uint64_t start = now_ticks();
  if (t.task && t.sigs) {
    kinds |= 1;
    what = t.task;
    oru_set_sigs(t.task, t.sigs);
  }
  if (t.func1) {
    kinds |= 2;
    what = reinterpret_cast<const void*>(t.func1);
    t.func1(t.data);
  }
  if (t.func2) {
    kinds |= 4;
    what = reinterpret_cast<const void*>(t.func2);
    // Lateness is measured against the time the processing pass began, then converted: 38400 ticks
    // late is passed on as 2 ms.
    uint64_t late = now > t.expiry ? now - t.expiry : 0;
    t.func2(static_cast<int32_t>(from_ticks(late, T_MSEC)), t.data);
  }
  uint64_t end = now_ticks();
  uint64_t took = end - start;
  timers.notify_trace[timers.notify_i] = {kinds, what, start, end, took};
  timers.notify_i = (timers.notify_i + 1) % kNotifyTraceLen;
  // Bits 2 and 4 mark the callbacks; setting signals alone does not trigger the warning.
  if (took > kWarnTicks && (kinds & 6)) {
    MSG_SEND_2("timer", MSG_LEGACY_HIGH,
               "Processing of callback fn = 0x%x took 0x%x ticks, threshold = 0x%x ticks",
               lo32(what), static_cast<uint32_t>(took));
    if (kFatalTicks && took > kFatalTicks)
      TIMER_FATAL("Processing of callback fn = 0x%x took 0x%x ticks, threshold = 0x%x ticks",
                  lo32(what), static_cast<uint32_t>(took), static_cast<uint32_t>(kFatalTicks));
  }
}

// Takes due timers off the head until the next one lies in the future. Interrupts are freed around
// each notification, so callbacks may set or clear timers; the loop therefore starts again from
// the list's head every time.
void process_expiries() {
  uint32_t was = oru_int_lock();
  trace(kTrProcessStart, nullptr, timers.programmed);
  // Read once for the whole pass. A timer that falls due during the callbacks is left for the next
  // match.
  uint64_t now = now_ticks();
  timer_group_type* list = &timers.active;
  while (list->first && rel(list, list->first->expiry) <= rel(list, now)) {
    timer_internal_type* t = list->first;
    // Off the list before its expiry changes, since list order and bin both depend on the old
    // value.
    list_remove(t);
    timers.expiry_trace[timers.expiry_i] = t->expiry;
    timers.expiry_i = (timers.expiry_i + 1) % kSetTraceLen;
    trace(kTrProcessed, t, t->expiry);
    timer_type* client = t->client;
    if (t->reload == 0) {
      if (!client) TIMER_FATAL(" Timer must have an external timer ", 0, 0, 0);
      // Cleared before the notification, so a callback can set the same timer again and get a
      // fresh handle.
      client->handle = TIMER_NO_HANDLE;
      uint32_t state = client->state;
      if (state < TIMER_DEF_FLAG || state > TIMER_RESUMED_FLAG)
        TIMER_FATAL("External timer structure corrupted, state=0x%x timer_ext=0x%x", state,
                    lo32(client), 0);
      bool notify_it = state == TIMER_SET_FLAG || state == TIMER_RESUMED_FLAG;
      if (notify_it) client->state = TIMER_EXPIRED_FLAG;
      // The copy is needed because free_internal gives the entry back to the pool before the
      // client is notified.
      timer_internal_type copy = *t;
      free_internal(t);
      if (notify_it) {
        if (!was) oru_int_free();
        notify(copy, now);
        was = oru_int_lock();
      }
      continue;
    }
    if (t->reload < kMinReload)
      TIMER_FATAL("Detected a reload value of less than 100us! timer:0x%x reload_sclk:0x%x",
                  lo32(client), static_cast<uint32_t>(t->reload), 0);
    // Counted from the old expiry rather than from now, so delays do not add up. With expiry 1000,
    // reload 6000 and now 20000, 7000 has passed already and the next expiry becomes 1000 + 4 *
    // 6000 = 25000.
    uint64_t next = t->expiry + t->reload;
    // More than one period late: the missed periods are dropped.
    if (next <= now) next = t->expiry + ((now - t->expiry) / t->reload + 1) * t->reload;
    if (rel(list, next) < 0) {
      uint64_t shortened = list->zero - 1;
      MSG_SEND_2("timer", MSG_LEGACY_HIGH,
                 "Timer dynamic range exceeded on recurrence. %x period                      shortened by %x",
                 lo32(client), static_cast<uint32_t>(next - shortened));
      next = shortened;
    }
    // Copied before expiry changes, so that notify works out the lateness from the expiry that was
    // just reached.
    timer_internal_type copy = *t;
    t->expiry = next;
    t->start = now;
    // Back on the list before the callback runs, so the callback can clear or pause its own
    // periodic timer.
    list_insert(list, t);
    if (!was) oru_int_free();
    notify(copy, now);
    was = oru_int_lock();
  }
  // The origin moves up only after the due timers are gone, so those that remain lie at or after
  // it.
  list->zero = now;
  reprogram(kTrMatchSet);
  if (!was) oru_int_free();
}

// Leaves the expiries to the timer task: it parks the compare and wakes the task.
// timer_undefer_match_interrupt also calls it directly when an expiry is already close.
void timer_isr(void*) {
  uint64_t now = now_ticks();
  uint64_t match = timers.programmed;
  // kLateIsr is 192000 ticks, or 10 ms. Late and early interrupts are only logged; handling goes
  // on the same way.
  if (now > match && now - match > kLateIsr)
    MSG_SEND_2("timer", MSG_LEGACY_HIGH, "Late Timer ISR: ST=%d SV=%d IT-SV=%d",
               static_cast<uint32_t>(now), static_cast<uint32_t>(match));
  else if (now < match)
    MSG_SEND_2("timer", MSG_LEGACY_HIGH, "Early Timer ISR: ST=%d SV=%d SV-IT=%d",
               static_cast<uint32_t>(now), static_cast<uint32_t>(match));
  trace(kTrInterrupt, nullptr, match);
  // The match line is a level while the counter is past the compare value: park
  // the compare until the task has processed the expiries, so the line drops.
  timers.programmed = kNoMatch;
  // Written directly, because program_match would skip it while matches are deferred and the line
  // would stay up.
  if (timers.timetick) DalTimetick_SetMatchValue64(timers.timetick, kNoMatch, nullptr);
  if (timers.task) oru_set_sigs(timers.task, TIMER_EXPIRY_SIG);
}

void fill_and_insert(timer_type* timer, timer_internal_type* in, uint64_t time_ticks,
                     uint64_t reload_ticks, uint64_t start) {
  in->start = start;
  in->expiry = start + time_ticks;
  in->reload = reload_ticks;
  timer_group_type* g = timer->group;
  // Timers of a disabled group wait in the group's own list, where they neither expire nor affect
  // the match.
  if (!g->disabled) {
    list_insert(&timers.active, in);
    reprogram(kTrSet);
  } else {
    list_insert(g, in);
  }
}

uint64_t remaining_ticks(timer_type* timer) {
  timer_internal_type* in = internal_of(timer);
  if (!in) return 0;
  if (!in->list) return in->expiry;  // paused
  uint64_t now = now_ticks();
  return in->expiry > now ? in->expiry - now : 1;
}

}  // namespace

void timer_def(timer_type* timer, timer_group_type* group, ORU_TCB* task, oru_sigs_type sigs,
               timer_t1_cb_type func1, timer_cb_data_type data) {
  TIMER_ASSERT(timer != nullptr, "timer != NULL");
  if (timers.task && oru_self() == timers.task)
    MSG_SEND_0("timer", MSG_LEGACY_HIGH, "Timer def called from Timer context.");
  uint32_t was = oru_int_lock();
  prepare_pool();
  // Signals need a task to receive them.
  if (sigs && !task) TIMER_FATAL("Can't set signals to NULL task. T=%x S=%x", lo32(timer), sigs, 0);
  if (!group) group = &timer_null_group;
  timer_internal_type* in = internal_of(timer);
  // Repeating the same definition while the timer sits on a list is logged and then fatal.
  if (in && in->list && timer->group == group && timer->task == task && timer->sigs == sigs &&
      timer->func1 == func1 && timer->data == data) {
    MSG_SEND_2("timer", MSG_LEGACY_ERROR, "timer_def(%x,%x) called for active timer (list %x)",
               lo32(timer), lo32(group));
    TIMER_FATAL("timer_def(%x,%x) called for active timer (list %x)", lo32(timer), lo32(group),
                lo32(in->list));
  }
  link_group(group);
  timer->group = group;
  timer->task = task;
  timer->sigs = sigs;
  timer->func1 = func1;
  // The second callback form comes only from timer_reg_callback, which therefore has to follow
  // timer_def.
  timer->func2 = nullptr;
  timer->data = data;
  timer->handle = TIMER_NO_HANDLE;
  timer->state = TIMER_DEF_FLAG;
  if (!was) oru_int_free();
}

void timer_def_in_group(timer_type* timer, timer_group_type* group) {
  timer_def(timer, group, nullptr, 0, nullptr, 0);
}

// Replaces signals and the first callback form by func2 and starts the timer at once, without
// reload.
void timer_reg_callback(timer_type* timer, timer_t2_cb_type func2, timer_cb_data_type data,
                        uint32_t time, timer_unit_type unit) {
  TIMER_ASSERT(timer != nullptr, "timer != NULL");
  timer->task = nullptr;
  timer->sigs = 0;
  timer->func1 = nullptr;
  timer->func2 = func2;
  timer->data = data;
  timer_set(timer, time, 0, unit);
}

// Starts the timer, or starts it afresh if it is running or paused: the old pool entry is given up
// first and a free one is taken, so the handle may change.
void timer_set_64(timer_type* timer, uint64_t time, uint64_t reload, timer_unit_type unit) {
  TIMER_ASSERT(timer != nullptr, "timer != NULL");
  uint32_t was = oru_int_lock();
  prepare_pool();
  // The handle is trusted only when the state shows a defined timer; in an undefined structure it
  // could hold leftovers.
  if (timer->state >= TIMER_DEF_FLAG && timer->state <= TIMER_RESUMED_FLAG) stop_internal(timer);
  timer_internal_type* in = static_cast<timer_internal_type*>(q_get(&timers.free_q));
  // Empty queue: all TIMER_POOL_SIZE entries are in use, which is fatal.
  if (!in) {
    ERR_FATAL_FILE("timer", "Assertion free_timer != NULL failed", 0, 0, 0);
  }
  // The index is the entry's fixed place in the pool and must survive the clearing.
  uint32_t index = in->index;
  std::memset(in, 0, sizeof *in);
  in->index = index;
  in->marker = kInUse;
  timer->handle = handle_of(index);
  // Has to be read before the next line overwrites the state.
  bool defined = timer->state >= TIMER_DEF_FLAG && timer->state <= TIMER_RESUMED_FLAG;
  timer->state = TIMER_SET_FLAG;
  // An undefined timer is reported but still started, in the null group.
  if (!defined || !timer->group) {
    report_undefined("[timer_set] : timer_def was not called for timer %x, task %s", timer);
    timer->group = &timer_null_group;
    link_group(timer->group);
  }
  in->group = timer->group;
  in->task = timer->task;
  in->sigs = timer->sigs;
  in->func1 = timer->func1;
  in->func2 = timer->func2;
  in->data = timer->data;
  in->client = timer;
  // Drops signals left from an earlier expiry, so the task does not take them for this one.
  if (timer->task && timer->sigs) oru_clr_sigs(timer->task, timer->sigs);
  in->req_time = time;
  in->req_reload = reload;
  in->unit = unit;
  in->time_ticks = to_ticks(time, unit);
  in->reload_ticks = reload ? to_ticks(reload, unit) : 0;
  // Checked after conversion, so the unit does not matter: 250 us is 4800 ticks and fatal, 300 us
  // is 5760 and accepted.
  if (in->reload_ticks && in->reload_ticks < kMinReload)
    TIMER_FATAL("Detected a reload value of less than 100us! timer:0x%x reload:0x%x", lo32(timer),
                static_cast<uint32_t>(in->reload_ticks), 0);
  fill_and_insert(timer, in, in->time_ticks, in->reload_ticks, now_ticks());
  timers.set_trace[timers.set_i] = {timer, index, in->start, in->expiry};
  timers.set_i = (timers.set_i + 1) % kSetTraceLen;
  if (!was) oru_int_free();
}

void timer_set(timer_type* timer, uint32_t time, uint32_t reload, timer_unit_type unit) {
  timer_set_64(timer, time, reload, unit);
}

// Also answers for a paused timer, with the time kept at the pause. The conversion needs no list
// data and runs after the lock is released.
uint64_t timer_get_64(timer_type* timer, timer_unit_type unit) {
  uint32_t was = oru_int_lock();
  uint64_t ticks = timers.pool_ready ? remaining_ticks(timer) : 0;
  if (!was) oru_int_free();
  if (!ticks) return 0;
  uint64_t v = from_ticks(ticks, unit);
  return v ? v : 1;  // a running timer never reads 0
}
uint32_t timer_get(timer_type* timer, timer_unit_type unit) {
  return static_cast<uint32_t>(timer_get_64(timer, unit));
}

uint64_t timer_clr_64(timer_type* timer, timer_unit_type unit) {
  TIMER_ASSERT(timer != nullptr, "timer != NULL");
  uint32_t was = oru_int_lock();
  prepare_pool();
  if (timer->state < TIMER_DEF_FLAG || timer->state > TIMER_RESUMED_FLAG || !timer->group) {
    report_undefined("[timer_clr] : timer_def was not called for timer %x, task %s", timer);
    timer->group = &timer_null_group;
    // Makes stop_internal find nothing, rather than follow a handle from an undefined structure.
    timer->handle = TIMER_NO_HANDLE;
    link_group(timer->group);
  }
  uint64_t ticks = stop_internal(timer);
  timer->state = TIMER_CLEARED_FLAG;
  if (!was) oru_int_free();
  if (!ticks) return 0;
  uint64_t v = from_ticks(ticks, unit);
  // A remainder shorter than one unit still reads 1, so 0 keeps its meaning of "was not running".
  return v ? v : 1;
}
uint32_t timer_clr(timer_type* timer, timer_unit_type unit) {
  return static_cast<uint32_t>(timer_clr_64(timer, unit));
}

// Takes the timer off its list but keeps its pool entry and handle. Pausing again has no effect,
// since the entry is then on no list.
void timer_pause(timer_type* timer) {
  TIMER_ASSERT(timer != nullptr, "timer != NULL");
  uint32_t was = oru_int_lock();
  if (timer->state < TIMER_DEF_FLAG || timer->state > TIMER_RESUMED_FLAG) {
    report_undefined("[timer_pause] : timer_def was not called for timer %x, task %s", timer);
  } else if (timer_internal_type* in = internal_of(timer); in && in->list) {
    uint64_t now = now_ticks();
    uint64_t remaining = in->expiry > now ? in->expiry - now : 1;
    bool was_first = timers.active.first == in;
    list_remove(in);
    in->expiry = remaining;  // kept until resume
    timer->state = TIMER_PAUSED_FLAG;
    if (was_first) reprogram(kTrClear);
  }
  if (!was) oru_int_free();
}

void timer_resume(timer_type* timer) {
  TIMER_ASSERT(timer != nullptr, "timer != NULL");
  uint32_t was = oru_int_lock();
  if (timer->state < TIMER_DEF_FLAG || timer->state > TIMER_RESUMED_FLAG) {
    report_undefined("[timer_pause] : timer_def was not called for timer %x, task %s", timer);
  } else if (timer_internal_type* in = internal_of(timer);
             in && !in->list && timer->state == TIMER_PAUSED_FLAG) {
    timer->state = TIMER_RESUMED_FLAG;
    // The kept remainder serves as the new duration: with 5000 ticks left and a resume at 100000,
    // the timer expires at 105000. The reload period is unchanged.
    fill_and_insert(timer, in, in->expiry, in->reload, now_ticks());
  }
  if (!was) oru_int_free();
}

void timer_clr_task_timers(ORU_TCB* tcb) {
  uint32_t was = oru_int_lock();
  if (timers.pool_ready) {
    // Goes through the pool rather than the lists, so paused timers and those of disabled groups
    // are found as well.
    for (timer_internal_type& in : timers.pool)
      if (in.marker == kInUse && in.task == tcb && in.client) {
        // Kept aside because stop_internal clears in.client on the way.
        timer_type* client = in.client;
        stop_internal(client);
        client->state = TIMER_CLEARED_FLAG;
      }
  }
  if (!was) oru_int_free();
}

void timer_group_disable(timer_group_type* group) {
  TIMER_ASSERT(group != nullptr, "timer_group != NULL");
  uint32_t was = oru_int_lock();
  prepare_pool();
  link_group(group);
  if (!group->disabled) {
    group->disabled = 1;
    // Same origin as the active list, so the moved timers compare in the same order there.
    group->zero = timers.active.zero;
    timer_internal_type* t = timers.active.first;
    while (t) {
      // Saved first, since list_remove clears the link.
      timer_internal_type* next = t->next;
      if (t->group == group) {
        list_remove(t);
        list_insert(group, t);
      }
      t = next;
    }
    reprogram(kTrGroup);
  }
  if (!was) oru_int_free();
}

void timer_group_enable(timer_group_type* group) {
  TIMER_ASSERT(group != nullptr, "timer_group != NULL");
  uint32_t was = oru_int_lock();
  prepare_pool();
  link_group(group);
  if (group->disabled) {
    uint64_t now = now_ticks();
    // Expired timers stay at the front of the parking list, in order.
    timer_internal_type* expired_last = nullptr;
    timer_internal_type* t = group->first;
    while (t && rel(group, t->expiry) <= rel(group, now)) {
      expired_last = t;
      t = t->next;
    }
    // Timers still in the future go back through the normal ordered insertion.
    while (t) {
      timer_internal_type* next = t->next;
      list_remove(t);
      list_insert(&timers.active, t);
      t = next;
    }
    if (expired_last) {
      // Due at the next processing: the active list's origin moves back to the first of them.
      if (rel(&timers.active, group->first->expiry) < 0) timers.active.zero = group->first->expiry;
      // Walks from the last to the first: each is put at the head, so the earliest one ends up in
      // front.
      timer_internal_type* e = group->last;
      while (e) {
        timer_internal_type* prev = e->prev;
        list_remove(e);
        // Put at the head, keeping their order.
        e->next = timers.active.first;
        e->prev = nullptr;
        if (timers.active.first) timers.active.first->prev = e; else timers.active.last = e;
        timers.active.first = e;
        e->list = &timers.active;
        bin_add(e);
        e = prev;
      }
    }
    group->disabled = 0;
    reprogram(kTrGroup);
  }
  if (!was) oru_int_free();
}

void timer_group_set_deferrable(timer_group_type* group, uint8_t flag) {
  TIMER_ASSERT(group != nullptr, "timer_group != NULL");
  // Read when the next wake-up is computed; the match already programmed stays as it is until
  // then.
  group->deferrable = flag;
}

uint64_t timer_get_time_till_first_non_deferrable_timer(void) {
  return timer_get_time_till_first_non_deferrable_timer_except(nullptr);
}

uint64_t timer_get_time_till_first_non_deferrable_timer_except(const timer_type* left_out) {
  uint32_t was = oru_int_lock();
  uint64_t result = kNoMatch;
  // The list is in expiry order, so the first timer that qualifies is the earliest. The result is
  // 0 if it is due and kNoMatch if none qualifies.
  for (timer_internal_type* t = timers.active.first; t; t = t->next)
    if (!t->group->deferrable && (!left_out || t->client != left_out)) {
      uint64_t now = now_ticks();
      result = t->expiry > now ? t->expiry - now : 0;
      break;
    }
  if (!was) oru_int_free();
  return result;
}

// From here until the matching undefer call, only the first non-deferrable timer is left in the
// compare register. The result is the ticks until it is due, 0 if it is due already, or kNoMatch
// without one. Calls may nest.
uint64_t timer_defer_match_interrupt(void) {
  uint32_t was = oru_int_lock();
  timers.defer_count++;
  trace(kTrDefer, nullptr, timers.programmed);
  uint64_t result = kNoMatch;
  for (timer_internal_type* t = timers.active.first; t; t = t->next)
    if (!t->group->deferrable) {
      uint64_t now = now_ticks();
      result = t->expiry > now ? t->expiry - now : 0;
      if (result && timers.timetick) {
        // Written directly, because program_match refuses to work now that defer_count is above 0.
        timers.programmed = t->expiry;
        DalTimetick_SetMatchValue64(timers.timetick, t->expiry, nullptr);
      }
      break;
    }
  if (!was) oru_int_free();
  return result;
}

void timer_undefer_match_interrupt(void) {
  uint32_t was = oru_int_lock();
  if (--timers.defer_count < 0)
    TIMER_FATAL("timer_defer_match_int() and timer_undefer_match_int() calls do not match", 0, 0, 0);
  trace(kTrUndefer, nullptr, timers.programmed);
  // Only the outermost call restores the normal match.
  if (timers.defer_count == 0) {
    timers.programmed = ~uint64_t{0};  // force the reprogramming
    reprogram(kTrUndefer);
    timer_internal_type* first = timers.active.first;
    if (first) {
      uint64_t now = now_ticks();
      // An expiry already reached, or closer than 3000 ticks (about 156 us), is handed to the
      // timer task now instead of waiting for the match.
      if (first->expiry <= now || first->expiry - now < kUndeferDue) timer_isr(nullptr);
    }
  }
  if (!was) oru_int_free();
}

// The pair of calls leaves the nesting depth as it was; only the tick count returned by the first
// is used.
uint32_t timer_get_sclk_till_expiry(void) {
  uint64_t ticks = timer_defer_match_interrupt();
  timer_undefer_match_interrupt();
  return static_cast<uint32_t>(ticks / TIMETICK_XO_PER_SCLK);
}

// A paused timer counts as inactive, but one waiting in a disabled group counts as active because
// it is on a list.
int timer_is_active(timer_type* timer) {
  timer_internal_type* in = timers.pool_ready ? internal_of(timer) : nullptr;
  return in && in->list ? 1 : 0;
}
uint64_t timer_get_expiry_64(timer_type* timer) {
  timer_internal_type* in = timers.pool_ready ? internal_of(timer) : nullptr;
  // Off the lists, expiry is not a point in time but a remainder, so 0 is returned.
  return in && in->list ? in->expiry : 0;
}
uint64_t timer_get_start_64(timer_type* timer) {
  timer_internal_type* in = timers.pool_ready ? internal_of(timer) : nullptr;
  return in ? in->start : 0;
}
uint32_t timer_get_expiry(timer_type* timer) {
  return static_cast<uint32_t>(timer_get_expiry_64(timer) / TIMETICK_XO_PER_SCLK);
}
uint32_t timer_get_start(timer_type* timer) {
  return static_cast<uint32_t>(timer_get_start_64(timer) / TIMETICK_XO_PER_SCLK);
}

uint64_t timer_programmed_match(void) { return timers.programmed; }

void timer_task(oru_task_param_type) {
  if (DalInterruptController_RegisterISR(timers.intr, TIMER_MATCH_INTERRUPT, timer_isr, nullptr,
                                         DALINTRCTRL_ENABLE_LEVEL_HIGH_TRIGGER) != DAL_SUCCESS)
    TIMER_FATAL("Cannot register ISR", 0, 0, 0);
  // Wakes the task itself once, so the first pass handles timers set before the handler was
  // registered and programmes the match for the rest.
  oru_set_sigs(oru_self(), TIMER_START_SIG);
  rcinit_handshake_ready();
  for (;;) {
    oru_wait(TIMER_EXPIRY_SIG | TIMER_START_SIG);
    // Cleared before the processing: an interrupt that arrives during the pass sets the signal
    // again and brings another one.
    oru_clr_sigs(oru_self(), TIMER_EXPIRY_SIG | TIMER_START_SIG);
    process_expiries();
  }
}

// The order matters: the system timer is attached and enabled before the list's origin is read
// from it, and the timer task is started once the state is ready.
void timer_init(void) {
  if (DAL_DeviceAttach(DALDEVICEID_INTERRUPTCONTROLLER, &timers.intr) != DAL_SUCCESS)
    TIMER_FATAL("timer_init: Could not obtain a Dal Interrupt Handle", 0, 0, 0);
  DALSYS_InitMod(nullptr);
  if (DAL_StringDeviceAttach("SystemTimer", &timers.timetick) != DAL_SUCCESS)
    TIMER_FATAL("Timetick handle unavailable!", 0, 0, 0);
  rcinit_info* info = rcinit_lookup("timer");
  timers.task = rcinit_lookup_task("timer");
  DalTimetick_Enable(timers.timetick, 1);
  uint32_t was = oru_int_lock();
  prepare_pool();
  timers.active.zero = now_ticks();
  // No timer asks for this value, so the first programming reaches the hardware.
  timers.programmed = ~uint64_t{0};
  timers.ready = true;
  if (!was) oru_int_free();
  rcinit_initfn_spawn_task(info, timer_task);
  // Looked up again in case the task was not known before it was spawned; without it timer_isr has
  // nobody to wake.
  if (!timers.task) timers.task = rcinit_lookup_task("timer");
  // At the end, because it defines and sets a timer of its own.
  time_init();
}
