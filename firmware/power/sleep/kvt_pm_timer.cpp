// Power-manager timers and the hand-over to the low-power image ("kvt_ubsp"
// mode "execution"): the radios' timers that run inside the image go into the shared
// timer record, the main image's next deadline with them, and come back re-armed
// from the expiries the image may have moved.
#include "kvt_pm_timer.h"

#include <cstring>

#include "chip_io.h"
#include "dal_device.h"
#include "dog.h"
#include "hw_wait.h"
#include "npa.h"
#include "pm.h"
#include "sleep_internal.h"
#include "sleep_modes.h"
#include "smd.h"
#include "timetick.h"
#include "tracer.h"
#include "ubsp.h"

namespace {

constexpr const char* kFile = "kvt_pm_timer";
constexpr uint32_t kRpmHost = 6;
// Marks that no main-image timer is pending. It is a very large tick count, so deadline
// comparisons need no special case for it.
constexpr uint64_t kNoDeadline = 0x00FFFFFFFFFFFFFFull;
constexpr uint64_t kDdrGap = 0x5DC00;        // 20 ms: main-image deadline after the first timer
// Tick constants here assume 19200 ticks per millisecond, as in us_to_ticks: 0x17700 is 96000
// ticks, or 5 ms.
constexpr uint64_t kMinLead = 0x17700;       // 5 ms: least time left before the first timer
constexpr uint64_t kWakeAdvance = 100;       // ticks before the first low-power expiry
constexpr uint64_t kCheckAfter = 0x12C00;    // 4 ms: type-2 before type-1
constexpr uint64_t kCheckBefore = 0x4B00;    // 1 ms: type-2 after type-1
// Longer than the 4 ms and 1 ms windows together, so one move takes a type-1 timer from anywhere
// inside them to beyond the far edge.
constexpr uint64_t kCheckMoveUs = 6000;
constexpr uint32_t kClients = 2;
// The image's acknowledgements still owed after a stay arrive within this bound.
constexpr uint32_t kAckBoundUs = 100000;

// All slots share one kernel group, so main_image_deadline can hide them from a query with a
// single switch.
struct TimerGroup {
  void* owner;
  timer_group_type group;
  DalDeviceHandle* timetick;
  kvt_pm_timer_slot slots[KVT_PM_TIMER_SLOTS];
};

// The context is filled in by the client's init and handed back to its enter and exit; initialised
// keeps init from running twice.
struct Client {
  pm_ubsp_client_cb cb;
  void* context;
  uint8_t initialised;
};

// The hand-over record of the main image.
struct HandOver {
  DalDeviceHandle* timetick;
  uint32_t entries;
  uint8_t request[2][12];
  uint8_t flag0, flag1;
  uint32_t bimc, snoc;
  npa_query_handle snoc_query, bimc_query;
  uint64_t deadline;
  // Stays 0 when no low-power timer was armed at the last entry.
  uint64_t first_ubsp;
  uint32_t shared_timers;  // chip address of CMEM record 1
  uint32_t bus_clocks;     // chip address of CMEM record 0
  uint32_t cmem_base;
};

TimerGroup g_timers;
Client g_clients[kClients];
HandOver g_ho;
pm_timer_stats g_stats;

uint32_t lo(uint64_t v) { return static_cast<uint32_t>(v); }

// Reads as 0 until a SystemTimer handle is attached.
uint64_t now_ticks() {
  uint64_t now = 0;
  if (g_timers.timetick) DalTimetick_GetTimetick64(g_timers.timetick, &now);
  return now;
}

// Multiplies before dividing so the fractional 19.2 ticks per microsecond is not lost: 6000 us
// gives 115200 ticks. A 32-bit microsecond count cannot overflow the product.
uint64_t us_to_ticks(uint64_t us) { return us * 19200000ull / 1000000ull; }

// Re-arms a slot's kernel timer for `expiry`. An expiry already passed fires at once
// and is counted as late, instead of wrapping into a far-away time.
void rearm_at(kvt_pm_timer_slot* s, uint64_t expiry, uint64_t now, uint64_t reload_ticks) {
  uint64_t ticks = 0;
  if (expiry > now) ticks = expiry - now;
  else ++g_stats.late_rearms;
  timer_set_64(&s->timer, ticks, reload_ticks, T_TICK);
}

// The callback data is the slot index given to timer_def. A one-shot slot loses its armed bit here
// so that later saves, restores and adjustments pass over it; a periodic one stays armed because
// the kernel timer reloads itself.
void on_expiry(timer_cb_data_type data) {
  pm_log_printf(0, 0, "PM Timer call back started");
  kvt_pm_timer_slot* s = &g_timers.slots[data];
  if (!(s->flags & KVT_PM_TIMER_PERIODIC)) s->flags &= ~KVT_PM_TIMER_ARMED;
  if (s->event) DALSYS_EventCtrl(s->event, DALSYS_EVENT_CTRL_TRIGGER);
  pm_log_printf(0, 0, "PM Timer call back finished");
}

// Accepts a handle only if its value is an allocated index and its address is the one given at
// allocation. A copy of the handle in another variable is therefore refused, so the caller must
// keep the original variable alive and unmoved.
kvt_pm_timer_slot* verify(uint32_t* handle) {
  if (!handle) {
    pm_log_printf(0, 0, "PM Verify timer: NULL timer handle");
    return nullptr;
  }
  const uint32_t i = *handle;
  if (i >= KVT_PM_TIMER_SLOTS || !(g_timers.slots[i].flags & KVT_PM_TIMER_ALLOCATED) ||
      g_timers.slots[i].handle != handle) {
    pm_log_printf(0, 0, "PM Verify timer: Request received for unallocated timer");
    return nullptr;
  }
  return &g_timers.slots[i];
}

bool armed(const kvt_pm_timer_slot& s) { return (s.flags & (KVT_PM_TIMER_ALLOCATED | KVT_PM_TIMER_ARMED)) == (KVT_PM_TIMER_ALLOCATED | KVT_PM_TIMER_ARMED); }

// The flag decides and not period_us, since one-shot starts record their time there too. Zero
// means no reload.
uint64_t reload_of(const kvt_pm_timer_slot& s) {
  return (s.flags & KVT_PM_TIMER_PERIODIC) ? us_to_ticks(s.period_us) : 0;
}

// The first armed kernel timer outside the power-manager group among the groups that
// are not deferrable: the query skips deferrable groups, so the group is marked
// deferrable for its length.
uint64_t main_image_deadline(uint64_t now) {
  // The previous setting is saved and put back, so the group counts as non-deferrable again for
  // other queries if it did before.
  const uint8_t was = g_timers.group.deferrable;
  timer_group_set_deferrable(&g_timers.group, 1);
  const uint64_t left = timer_get_time_till_first_non_deferrable_timer_except(dog_kick_timer());
  timer_group_set_deferrable(&g_timers.group, was);
  // The query gives a time remaining, so now is added to make it absolute, except for the
  // sentinel, which must stay recognisable.
  return left >= kNoDeadline ? kNoDeadline : now + left;
}

// A missing handle or a failed query yields 0, which pm_enter_ubsp then publishes as the clock
// state.
uint32_t query_state(npa_query_handle q) {
  npa_query_type r = {};
  if (q && npa_query(q, NPA_QUERY_CURRENT_STATE, &r) == 0) return r.data.state;
  return 0;
}

// Called both from pm_ubsp_init and just before a client's enter, so a client registered late is
// still initialised before its first stay.
void run_init(uint32_t c) {
  Client& cl = g_clients[c];
  if (cl.cb.init && !cl.initialised) {
    cl.cb.init(&cl.context, cl.cb.init_arg);
    cl.initialised = 1;
  }
}

}  // namespace

// Binds the lowest free slot to the address of the handle and returns 0, or 1 on a bad type, null
// handle or full table. Needs pm_timer_init first, which sets up the group and the slot indexes.
uint32_t KVT_PM_TimerAlloc(uint32_t type, DALSYSEventHandle event, uint32_t* handle) {
  pm_log_printf(1, 1, "PM Timer Allocation request for timer type %d", type);
  if (type != KVT_PM_TIMER_UBSP && type != KVT_PM_TIMER_DDR) {
    pm_log_printf(1, 1, "PM timer allocation request for invalid timer type %d", type);
    return 1;
  }
  if (!handle) {
    pm_log_printf(0, 0, "PM timer allocation request with NULL timer handle");
    return 1;
  }
  // Repeating the call with the same handle variable succeeds without changing anything: the slot
  // keeps its first type and event.
  for (kvt_pm_timer_slot& s : g_timers.slots)
    if ((s.flags & KVT_PM_TIMER_ALLOCATED) && s.handle == handle) {
      pm_log_printf(1, 1, "PM timer allocation request for already allocated timer, Index %d", s.index);
      return 0;
    }
  for (kvt_pm_timer_slot& s : g_timers.slots) {
    if (s.flags & KVT_PM_TIMER_ALLOCATED) continue;
    *handle = s.index;
    // Assigning the whole word also drops any armed or periodic bit. Only type 1 gets the in-image
    // bit, which decides whether its expiry goes to the image or limits the main image's deadline.
    s.flags = type == KVT_PM_TIMER_UBSP ? (KVT_PM_TIMER_ALLOCATED | KVT_PM_TIMER_IN_UBSP) : KVT_PM_TIMER_ALLOCATED;
    s.period_us = 0;
    s.type = static_cast<uint8_t>(type);
    s.event = event;
    s.handle = handle;
    timer_def(&s.timer, &g_timers.group, nullptr, 0, on_expiry, s.index);
    return 0;
  }
  pm_log_printf(1, 1, "No free timers available in PM Timer Group for timer type %d", type);
  return 1;
}

uint32_t KVT_PM_TimerStart(uint32_t* handle, uint32_t time_us, uint32_t periodic) {
  kvt_pm_timer_slot* s = verify(handle);
  if (!s) return 1;
  uint32_t reload = 0;
  if (periodic) {
    s->flags |= KVT_PM_TIMER_PERIODIC;
    reload = time_us;
  }
  // A running timer is cancelled first, so starting again replaces the old expiry.
  if (s->flags & KVT_PM_TIMER_ARMED) {
    timer_clr_64(&s->timer, T_USEC);
    s->flags &= ~KVT_PM_TIMER_ARMED;
  }
  s->period_us = time_us;
  timer_set_64(&s->timer, time_us, reload, T_USEC);
  s->flags |= KVT_PM_TIMER_ARMED;
  return 0;
}

// The slot stays allocated, so the same handle can be started again.
void KVT_PM_TimerStop(uint32_t* handle) {
  kvt_pm_timer_slot* s = verify(handle);
  if (!s) return;
  if (s->flags & KVT_PM_TIMER_ARMED) timer_clr_64(&s->timer, T_USEC);
  s->flags &= ~(KVT_PM_TIMER_ARMED | KVT_PM_TIMER_PERIODIC);
  s->period_us = 0;
}

uint32_t KVT_PM_TimerFree(uint32_t* handle) {
  pm_log_printf(1, 1, "KVT_PM_TimerFree: Index = %d", handle ? *handle : 0);
  kvt_pm_timer_slot* s = verify(handle);
  if (!s) {
    pm_log_printf(0, 0, "KVT_PM_TimerFree: PM Timer verification failed ");
    return 1;
  }
  // The kernel timer is cancelled before the slot is released, so it does not stay queued for a
  // slot with no owner.
  if (s->flags & KVT_PM_TIMER_ARMED) timer_clr_64(&s->timer, T_USEC);
  s->flags = 0;
  s->type = 0;
  s->handle = nullptr;
  s->event = nullptr;
  return 1;
}

// Works on the lowest allocated slot of the type and returns 1 if that slot is not armed. Both
// shifts start from the expiry read at the top, so when both are given the later one replaces the
// earlier instead of adding to it.
uint32_t KVT_PM_AdjustTimer(uint32_t type, uint64_t earlier_us, uint64_t later_us) {
  kvt_pm_timer_slot* s = nullptr;
  for (kvt_pm_timer_slot& t : g_timers.slots)
    if ((t.flags & KVT_PM_TIMER_ALLOCATED) && t.type == type) {
      s = &t;
      break;
    }
  if (!s || !(s->flags & KVT_PM_TIMER_ARMED)) {
    pm_log_printf(1, 0, "KVT_PM_AdjustTimer: Adjust timer error in timer id ");
    return 1;
  }
  const uint64_t expiry = timer_get_expiry_64(&s->timer);
  const uint64_t now = now_ticks();
  const uint64_t reload = reload_of(*s);
  pm_log_printf(1, 1, "KVT_PM_AdjustTimer: expiry: %x", lo(expiry));
  if (earlier_us) {
    const uint64_t shift = us_to_ticks(earlier_us);
    // A shift larger than the expiry is clamped to 0 to avoid unsigned wrap; rearm_at then fires
    // the timer at once.
    rearm_at(s, expiry > shift ? expiry - shift : 0, now, reload);
    pm_log_printf(1, 1, "KVT_PM_AdjustTimer: Adjust timer earlier.%d ", lo(earlier_us));
  }
  if (later_us) {
    rearm_at(s, expiry + us_to_ticks(later_us), now, reload);
    pm_log_printf(1, 1, "KVT_PM_AdjustTimer: Adjust timer later. %d ", lo(later_us));
  }
  return 0;
}

// Keeps the two timer types from expiring close together by delaying type 1. Returns 1 when either
// type has no armed timer, and 0 otherwise, whether or not anything was moved.
int pm_timer_check(void) {
  uint64_t t1 = 0, t2 = 0;
  for (const kvt_pm_timer_slot& s : g_timers.slots) {
    if (!armed(s)) continue;
    if (s.type == KVT_PM_TIMER_UBSP) t1 = timer_get_expiry_64(const_cast<timer_type*>(&s.timer));
    if (s.type == KVT_PM_TIMER_DDR) t2 = timer_get_expiry_64(const_cast<timer_type*>(&s.timer));
  }
  if (!t1 || !t2) return 1;
  // With t1 at 1000000 and t2 at 950000 the gap is 50000, under 76800, so type 1 moves by 115200
  // to 1115200 and the gap becomes 165200.
  if ((t2 < t1 && t1 - t2 < kCheckAfter) || (t1 < t2 && t2 - t1 < kCheckBefore)) {
    ++g_stats.checks_moved;
    pm_log_printf(2, 2, "pm_timer_check: %x, %x", lo(t1), lo(t2));
    KVT_PM_AdjustTimer(KVT_PM_TIMER_UBSP, 0, kCheckMoveUs);
  }
  return 0;
}

// Mirrors the slots into the record while finding the earliest in-image expiry, then decides
// whether a stay is worthwhile. A refusal returns 1 with entries 1 to 3 already rewritten but
// entry 0 untouched.
uint32_t KVT_PM_SaveUbspSharedTimer(uint32_t shared, uint64_t deadline, uint64_t* first) {
  uint64_t e = 0;
  for (uint32_t n = 0; n < KVT_PM_TIMER_SLOTS; ++n) {
    kvt_pm_timer_slot& s = g_timers.slots[n];
    const uint32_t entry = shared + (n + 1) * KVT_PM_SHARED_ENTRY_BYTES;
    // Cleared first so that an unarmed slot shows an expiry of 0 and not one left from an earlier
    // stay.
    out_dword(entry, 0);
    out_dword(entry + 4, 0);
    if (s.flags & KVT_PM_TIMER_ARMED) {
      const uint64_t expiry = timer_get_expiry_64(&s.timer);
      if (s.flags & KVT_PM_TIMER_IN_UBSP) {
        out_dword(entry, lo(expiry));
        out_dword(entry + 4, static_cast<uint32_t>(expiry >> 32));
        pm_log_printf(2, 2, "ubsp timer:%x, expire:%x", n, lo(expiry));
        if (!e || expiry < e) e = expiry;
      } else {
        pm_log_printf(2, 2, "non-ubsp timer:%x, expire:%x", n, lo(expiry));
        // A timer that needs the main image can only pull the deadline in, never push it out.
        if (expiry < deadline) deadline = expiry;
      }
    }
    // Written for unarmed slots as well; the restore compares id and type against the slot before
    // it uses an entry.
    out_word(entry + 8, static_cast<uint16_t>(s.index));
    out_byte(entry + 10, s.type);
    out_byte(entry + 11, 0);
  }
  *first = e;
  if (!e) {
    pm_log_printf(0, 0, "No PM timer active.");
    return 1;
  }
  // The main image must not be needed within 20 ms of the first low-power timer. With e at
  // 1000000, a deadline of 1384000 is refused and 1384001 passes.
  if (deadline <= e + kDdrGap) {
    pm_log_printf(2, 2, "DDR before or expires too soon after PM. DDR:%x, PM:%x", lo(deadline), lo(e));
    return 1;
  }
  const uint64_t now = now_ticks();
  // Adding to now instead of subtracting from e avoids unsigned wrap and also refuses an expiry
  // already passed. With e at 1000000, now may be at most 904000.
  if (now + kMinLead <= e) {
    pm_log_printf(2, 2, "KVT_PM_SaveUbspSharedTimer: DDR:%x, PM:%x", lo(deadline), lo(e));
    out_dword(shared, lo(deadline));
    out_dword(shared + 4, static_cast<uint32_t>(deadline >> 32));
    out_word(shared + 8, KVT_PM_SHARED_DEADLINE_ID);
    out_byte(shared + 10, KVT_PM_SHARED_DEADLINE_TYPE);
    out_byte(shared + 11, 0);
    g_ho.deadline = deadline;
    return 0;
  }
  pm_log_printf(2, 2, "No enough time to enter ubsp. PM:%x, now:%x", lo(e), lo(now));
  return 1;
}

// Must follow a successful save on the same record, with the slots' allocation unchanged in
// between, because a mismatch in type or id is fatal.
void KVT_PM_RestoreUbspSharedTimer(uint32_t shared) {
  for (uint32_t n = 0; n < KVT_PM_TIMER_SLOTS; ++n) {
    kvt_pm_timer_slot& s = g_timers.slots[n];
    if (!armed(s)) continue;
    const uint32_t entry = shared + (n + 1) * KVT_PM_SHARED_ENTRY_BYTES;
    if (in_byte(entry + 10) != s.type)
      SLEEP_FATAL(kFile, "Assertion shared_timers[shared_id].timerType == ctx->timers[pm_id].type failed", 0, 0, 0);
    if (in_word(entry + 8) != s.index)
      SLEEP_FATAL(kFile, "Assertion shared_timers[shared_id].timerId == ctx->timers[pm_id].uTimerId failed", 0, 0, 0);
    // Read afresh for each slot, so time spent on earlier slots is not added to later expiries.
    const uint64_t now = now_ticks();
    const uint64_t reload = reload_of(s);
    // In-image timers take their expiry from the record, as the image may have moved it; the
    // others still have theirs in the kernel timer.
    const uint64_t expiry = (s.flags & KVT_PM_TIMER_IN_UBSP)
                                ? (uint64_t{in_dword(entry + 4)} << 32 | in_dword(entry))
                                : timer_get_expiry_64(&s.timer);
    pm_log_printf(2, 2, "KVT_PM_RestoreUbspSharedTimer: timer:%x, expire:%x", n, lo(expiry));
    rearm_at(&s, expiry, now, reload);
  }
}

// Copies the callbacks, so the caller's structure need not outlive the call. Init is not run here
// but at pm_ubsp_init or the next entry.
void pm_register_ubsp_client(uint32_t client, const pm_ubsp_client_cb* callbacks) {
  if (client >= kClients || !callbacks) return;
  g_clients[client].cb = *callbacks;
}

// Wipes the slots without cancelling kernel timers, so armed slots have to go through
// pm_timer_reset first.
void pm_timer_init(void* context) {
  std::memset(&g_timers.group, 0, sizeof g_timers.group);
  timer_group_set_deferrable(&g_timers.group, 0);
  if (!g_timers.timetick && DAL_StringDeviceAttach("SystemTimer", &g_timers.timetick) != DAL_SUCCESS)
    SLEEP_FATAL(kFile, "pm_timer_init: SystemTimer attach failed", 0, 0, 0);
  for (uint32_t i = 0; i < KVT_PM_TIMER_SLOTS; ++i) {
    kvt_pm_timer_slot& s = g_timers.slots[i];
    s = {};
    // The wipe zeroes the index as well, and it must equal the slot's position because handles and
    // callbacks use it to find the slot.
    s.index = i;
  }
  g_timers.owner = context;
}

void pm_timer_reset(void) {
  for (kvt_pm_timer_slot& s : g_timers.slots) {
    if (s.flags & KVT_PM_TIMER_ARMED) timer_clr_64(&s.timer, T_USEC);
    const uint32_t i = s.index;
    s = {};
    s.index = i;
  }
}

// "kvt_ubsp" init.
void pm_ubsp_init(void) {
  g_ho = {};
  if (DAL_StringDeviceAttach("SystemTimer", &g_ho.timetick) != DAL_SUCCESS)
    SLEEP_FATAL(kFile, "pm_ubsp_init: SystemTimer attach failed", 0, 0, 0);
  // Lends the handle to the timer code if pm_timer_init has not run yet; that function then skips
  // its own attach.
  if (!g_timers.timetick) g_timers.timetick = g_ho.timetick;
  g_ho.shared_timers = ubsp_cmem_alloc(KVT_PM_SHARED_TIMER_BYTES, UBSP_CMEM_ID_PM_TIMERS);
  g_ho.bus_clocks = ubsp_cmem_alloc(KVT_PM_BUS_CLOCK_BYTES, UBSP_CMEM_ID_PM_CLOCKS);
  g_ho.flag0 = 0;
  g_ho.flag1 = 1;
  g_ho.snoc_query = npa_create_query_handle("/clk/snoc");
  g_ho.bimc_query = npa_create_query_handle("/clk/bimc");
  for (uint32_t c = 0; c < kClients; ++c) {
    // Cleared so that each call of pm_ubsp_init runs the registered inits again.
    g_clients[c].initialised = 0;
    run_init(c);
  }
  g_ho.cmem_base = UBSP_CMEM_BASE;
}

// Saves the timers, raises the low-power flag, then lets the clients prepare and publishes the
// clocks. It may return early without entering, and pm_exit_ubsp must be called in either case.
void pm_enter_ubsp(uint64_t) {
  // Lowered first, so after a refused entry the exit sees 0 and skips the acknowledgements, timer
  // restore and client callbacks.
  out_dword(UBSP_LOW_POWER_FLAG_ADDR, 0);
  g_ho.first_ubsp = 0;
  ++g_ho.entries;
  ++g_stats.ubsp_entries;
  ++lpr_enter_cnt;
  // Happens before the hand-over is decided, so it holds after a refusal too; pm_exit_ubsp undoes
  // it ahead of its flag check.
  smd_host_intr_disable(kRpmHost);
  const uint64_t now = now_ticks();
  const uint64_t deadline = main_image_deadline(now);
  g_stats.deadline = deadline;
  if (!g_ho.shared_timers) return;
  if (KVT_PM_SaveUbspSharedTimer(g_ho.shared_timers, deadline, &g_ho.first_ubsp) != 0) {
    g_stats.first_ubsp = g_ho.first_ubsp;
    return;
  }
  g_stats.first_ubsp = g_ho.first_ubsp;
  out_dword(UBSP_LOW_POWER_FLAG_ADDR, 1);
  for (uint32_t c = 0; c < kClients; ++c) {
    Client& cl = g_clients[c];
    if (!cl.cb.enter) continue;
    run_init(c);
    cl.cb.enter(cl.context, cl.cb.enter_arg);
  }
  g_ho.bimc = query_state(g_ho.bimc_query);
  g_ho.snoc = query_state(g_ho.snoc_query);
  // The record order is snoc then bimc, the reverse of the query order above.
  out_dword(g_ho.bus_clocks, g_ho.snoc);
  out_dword(g_ho.bus_clocks + 4, g_ho.bimc);
  // The trace port's base is not published by the tracer on this build: trace
  // events stay off inside the image.
  out_dword(g_ho.bus_clocks + 8, 0);
  // Wakes about 5 us ahead of the first expiry. The subtraction cannot wrap, because the save
  // accepted only an expiry at least 96000 ticks ahead.
  if (g_ho.timetick) DalTimetick_SetMatchValue64(g_ho.timetick, g_ho.first_ubsp - kWakeAdvance, nullptr);
}

void pm_exit_ubsp(void) {
  const uint32_t buffer = ubsp_cmem_alloc(UBSP_PM_BUFFER_BYTES, UBSP_CMEM_ID_PM_BUFFER);
  smd_host_intr_enable(kRpmHost);
  if (in_dword(UBSP_LOW_POWER_FLAG_ADDR) == 0) return;
  const uint32_t n = ubsp_read_u32(buffer + UBSP_PM_BUFFER_COUNT);
  // Two acknowledgement bits per counted entry, from bit 0 up: 3 entries give 0x3F. From 16
  // entries on the mask is all ones, since shifting a 32-bit value by 32 is undefined.
  const uint32_t mask = n >= 16 ? 0xFFFFFFFFu : (1u << (2 * n)) - 1;
  uint32_t acked = in_dword(UBSP_ACK_MASK_ADDR);
  // Waits only if at least one expected acknowledgement has already been recorded; with none there
  // is nothing to complete.
  if (acked & mask) {
    while ((acked & mask) != mask) {
      // The acknowledgements still owed arrive on the resource-power channel; each
      // wait is bounded, and a missing one is fatal naming its message id.
      int32_t id = -1;
      if (!hw_wait(
              [](void* p) { return (*static_cast<int32_t*>(p) = ubsp_rpm_read_ack(1)) > 0; }, &id,
              HW_WAIT_POLL_US, kAckBoundUs)) {
        // Finds the lowest clear bit, which lies inside the mask because the mask is contiguous
        // from bit 0 and not yet full. Message ids start at 1: acked 0b1011 gives bit 2, message
        // 3.
        uint32_t missing = 0;
        while (acked >> missing & 1) ++missing;
        SLEEP_FATAL(kFile, "pm_exit_ubsp: acknowledgement of message %d not received", missing + 1, 0, 0);
      }
      // Ids outside 1 to 32 have no bit and would make the shift invalid, so they are dropped and
      // the loop waits again.
      if (id >= 1 && id <= 32) acked |= 1u << (id - 1);
    }
    // Cleared so the next stay does not count these acknowledgements as its own.
    out_dword(UBSP_ACK_MASK_ADDR, 0);
  }
  out_dword(UBSP_LOW_POWER_FLAG_ADDR, 0);
  if (g_ho.shared_timers) KVT_PM_RestoreUbspSharedTimer(g_ho.shared_timers);
  // Runs after the timers are re-armed, so an exit callback can already start, stop or adjust
  // them.
  for (Client& cl : g_clients)
    if (cl.cb.exit) cl.cb.exit(cl.context, cl.cb.exit_arg);
}

const pm_timer_stats& pm_timer_statistics(void) { return g_stats; }
// An index out of range gives null; a valid one gives the live slot, allocated or not.
const kvt_pm_timer_slot* pm_timer_slot(uint32_t index) {
  return index < KVT_PM_TIMER_SLOTS ? &g_timers.slots[index] : nullptr;
}
