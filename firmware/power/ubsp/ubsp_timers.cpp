// The image's one-shot timers: a queue sorted by expiry on the system counter's one
// compare register, the expiry processing of line 146, and the defer rule that
// decides before each power-down whether the main image is needed first.
#include "chip_io.h"
#include "hw_wait.h"
#include "ubsp_err.h"
#include "ubsp_ulog.h"
#include "ubsp_runtime.h"

namespace {

// Arming a timer links the caller's own record into the list at g_state.head and programs the
// compare register with the head's expiry, so a record must stay alive while it is queued.
// ubsp_timers_process, registered as an ISR by ubsp_timers_init, runs the due callbacks and
// programs the next head. Before a power-down, ubsp_timers_defer changes only the compare register
// and leaves the queue as it is; ubsp_timers_undefer then puts the head's expiry back.
constexpr const char* kFile = "ubsp_timers";
// The counter runs at 19.2 ticks per microsecond: 50000 x 19.2 = 960000 = 0xEA600.
constexpr uint64_t kCallbackLimit = 0xEA600;  // 50 ms
constexpr uint64_t kDeferWindow = 0x2EE00;    // 10 ms

struct TimerState {
  ubsp_timer* head;
  uint64_t programmed;
  uint64_t programmed_at;
  ubsp_timer_history_entry history[UBSP_TIMER_HISTORY];
  uint32_t history_index;
};
TimerState g_state;

uint32_t lo(uint64_t v) { return static_cast<uint32_t>(v); }

void program(uint64_t value) {
  g_state.programmed = value;
  g_state.programmed_at = ubsp_now();
  out_dword(UBSP_KTIMER_COMPARE_LO, lo(value));
  out_dword(UBSP_KTIMER_COMPARE_HI, static_cast<uint32_t>(value >> 32));
}

// Takes t out of the queue wherever it stands.
void unlink(ubsp_timer* t) {
  // Walking the links rather than the records lets the head be removed like any other; a timer
  // that is not queued changes nothing in the list.
  for (ubsp_timer** p = &g_state.head; *p; p = &(*p)->next)
    if (*p == t) {
      *p = t->next;
      break;
    }
  t->next = nullptr;
}

bool linked(const ubsp_timer* t) {
  for (const ubsp_timer* q = g_state.head; q; q = q->next)
    if (q == t) return true;
  return false;
}

}  // namespace

uint64_t ubsp_now(void) {
  uint32_t high, low;
  // Read again if the low word wrapped between the reads: high 0 paired with a low word just
  // wrapped to 0 would be 2^32 ticks too early.
  do {
    high = in_dword(UBSP_KTIMER + 4);
    low = in_dword(UBSP_KTIMER);
  } while (in_dword(UBSP_KTIMER + 4) != high);
  return uint64_t{high} << 32 | low;
}

void ubsp_timer_init_deferrable(ubsp_timer* t, ubsp_timer_cb callback, uint8_t type, void* argument,
                                uint8_t deferrable) {
  if (!t) UBSP_ErrFatal(__LINE__, kFile, "Registering NULL timer!", 0, 0, 0);
  t->next = nullptr;
  t->type = type;
  t->expiry = 0;
  t->callback = callback;
  t->active = 0;
  t->deferrable = deferrable;
  t->argument = argument;
}

void ubsp_timer_init(ubsp_timer* t, ubsp_timer_cb callback, uint8_t type, void* argument) {
  ubsp_timer_init_deferrable(t, callback, type, argument, 0);
}

void ubsp_timer_set(ubsp_timer* t, uint64_t us) {
  t->expiry = ubsp_now() + ubsp_us_to_ticks(us);
  // The list is searched even when active is 0, since inserting a queued record twice would
  // corrupt the links.
  if (t->active || linked(t)) unlink(t);
  // Ahead of every queued timer whose expiry is not earlier, so an equal expiry
  // runs first.
  ubsp_timer** p = &g_state.head;
  while (*p && (*p)->expiry < t->expiry) p = &(*p)->next;
  t->next = *p;
  *p = t;
  t->active = 1;
  program(g_state.head->expiry);
}

// Stopping the last timer leaves the old compare value; processing an empty queue runs nothing.
void ubsp_timer_stop(ubsp_timer* t) {
  unlink(t);
  t->active = 0;
  if (g_state.head) program(g_state.head->expiry);
}

void ubsp_timers_init(void) {
  g_state.head = nullptr;
  ubsp_isr_register(0, ubsp_timers_process, 0);
}

void ubsp_timers_process(uint32_t) {
  const uint64_t now = ubsp_now();
  while (g_state.head && g_state.head->expiry <= now) {
    ubsp_timer* t = g_state.head;
    // Unlinked before its callback runs, so that the callback can arm the same timer again.
    g_state.head = t->next;
    t->next = nullptr;
    t->active = 0;
    ubsp_timer_history_entry& h = g_state.history[g_state.history_index];
    // Until the callback returns, end stays 0 and history_index stays on this slot. The expiry is
    // saved now because re-arming overwrites it.
    h = {t, ubsp_now(), 0, t->expiry};
    ubsp_ulog_printf(1, "uBSP invoking timer callback:", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(t->callback)));
    if (t->callback) t->callback(t->argument);
    h.end = ubsp_now();
    if (h.end - h.start > kCallbackLimit)
      UBSP_ErrFatal(349, kFile, "Exceeded timer threshold", lo(h.end - h.start), 0, 0);
    g_state.history_index = (g_state.history_index + 1) % UBSP_TIMER_HISTORY;
  }
  if (g_state.head) program(g_state.head->expiry);
}

// The queue is sorted, so the first match of each kind is its earliest. With the own timer at tick
// 384000, a DDR timer at 576000 returns true and one at 576001 false.
bool ubsp_timers_defer(uint64_t* compare) {
  uint64_t e3 = UBSP_TIMER_NONE, e = UBSP_TIMER_NONE;
  bool any = false;
  for (const ubsp_timer* t = g_state.head; t; t = t->next) {
    if (t->deferrable) continue;
    any = true;
    if (t->type == UBSP_TIMER_DDR) {
      if (e3 == UBSP_TIMER_NONE) e3 = t->expiry;
    } else if (e == UBSP_TIMER_NONE) {
      e = t->expiry;
    }
  }
  const uint64_t value = e3 < e ? e3 : e;
  *compare = value;
  program(value);
  ubsp_ulog_printf(1, "uBSP Defer Timers, MV=", lo(value));
  return !any || e3 <= e + kDeferWindow;
}

void ubsp_timers_undefer(void) {
  if (!g_state.head) UBSP_ErrFatal(450, kFile, "uBSP tmr list is NULL! Cannot undefer timers", 0, 0, 0);
  ubsp_ulog_printf(1, "uBSP: Undefer Timers, MV=", lo(g_state.head->expiry));
  program(g_state.head->expiry);
}

// Leaves the compare register alone; a cleared record has no callback until it is initialised
// again.
void ubsp_timers_clear(void) {
  while (ubsp_timer* t = g_state.head) {
    g_state.head = t->next;
    t->next = nullptr;
    t->expiry = 0;
    t->callback = nullptr;
    t->active = 0;
    t->argument = nullptr;
  }
}

const ubsp_timer* ubsp_timers_head(void) { return g_state.head; }

// The index names the next slot to fill, so the newest finished entry is the one before it, modulo
// UBSP_TIMER_HISTORY.
const ubsp_timer_history_entry* ubsp_timer_history(uint32_t* index) {
  if (index) *index = g_state.history_index;
  return g_state.history;
}

void ubsp_busy_wait_us(uint32_t us) {
  // The 64-bit product cannot overflow, and the division rounds down: 1 us gives 19 ticks.
  uint64_t until = ubsp_now() + us * 192ull / 10;
  // 5 us is a whole number of ticks (96), so whole multiples of it end exactly.
  hw_wait([](void* p) { return ubsp_now() >= *static_cast<uint64_t*>(p); }, &until, 5, us + 5);
}
