// The solver interface, the lookup-table solver and its frequency table, and the
// power scheduler's deadline that bounds a sleep.
#include "sleep_internal.h"

#include <cstring>

namespace {

constexpr const char* kFile = "lookup_table_solver";

void DefaultSolve(const sleep_solver_input*, sleep_solver_output* out) { out->count = 0; }
const sleep_solver_type kDefaultSolver = {nullptr, nullptr, DefaultSolve, "Default"};
const sleep_solver_type* g_solver = &kDefaultSolver;

constexpr int kEntries = 3;
struct LutEntry {
  uint64_t threshold;
  int32_t candidates[3];
  sleep_synth_lprm* modes[3];
  sleep_lut_stats stats;
};
LutEntry g_lut[kEntries] = {
    {0x7D19A, {0, 1, 2}, {}, {}},
    {0x62BD5, {1, 2, -1}, {}, {}},
    {0xE6A4, {2, -1, -1}, {}, {}},
};
int g_last_entry = -1;
uint32_t g_last_freq_entry = 0xFFFFFFFFu;
uint32_t g_table_freq;
bool g_table_freq_set;

void LutInit() {
  CLprRegistry* reg = sleep_registry();
  for (LutEntry& e : g_lut) {
    for (int i = 0; i < 3; ++i)
      e.modes[i] = e.candidates[i] >= 0 && static_cast<uint32_t>(e.candidates[i]) < reg->mode_count ? reg->modes[e.candidates[i]] : nullptr;
    e.stats = {0, 0, ~0ull, 0};
  }
  g_last_entry = -1;
}

void LutDeinit() {}

bool Matches(int i, uint64_t duration) {
  return g_lut[i].threshold <= duration && (i == 0 || g_lut[i - 1].threshold > duration);
}

// The entry for the duration, or -1 below the last threshold.
int FindEntry(uint64_t duration, uint32_t freq_entry) {
  if (freq_entry == g_last_freq_entry && g_last_entry >= 0 && Matches(g_last_entry, duration)) return g_last_entry;
  g_last_freq_entry = freq_entry;
  if (duration < g_lut[kEntries - 1].threshold) return -1;
  int i = duration >= g_lut[kEntries / 2].threshold ? 0 : kEntries / 2;
  for (; i < kEntries; ++i)
    if (g_lut[i].threshold <= duration) return g_last_entry = i;
  sleep_log_printf(SLEEP_LOG_WARNING_ERROR, 2, "Invalid duration (Value: 0x%llx)", SLEEP_U64(duration));
  SLEEP_FATAL(kFile, "Invalid duration", 0, 0, 0);
}

// A mode with the resource-power processor's sync needs that processor up: while it is
// not, its messages complete unsent and nobody would wake the core at the deadline.
bool NeedsRpm(const sleep_synth_lprm* m) {
  for (uint32_t i = 0; i < m->component_count; ++i)
    if (m->components[i]->parent_lpr && std::strcmp(m->components[i]->parent_lpr->name, "rpm") == 0) return true;
  return false;
}

void LutSolve(const sleep_solver_input* in, sleep_solver_output* out) {
  out->count = 0;
  if (!sleep_registry_enabled_count()) {
    sleep_log_printf(SLEEP_LOG_INFO, 0, "No mode chosen");
    return;
  }
  const uint64_t duration = in->hard_duration < in->soft_duration ? in->hard_duration : in->soft_duration;
  const int at = FindEntry(duration, in->freq_index);
  if (at >= 0) {
    LutEntry& e = g_lut[at];
    ++e.stats.count;
    e.stats.total = sleep_add64(e.stats.total, duration);
    if (duration < e.stats.min) e.stats.min = duration;
    if (duration > e.stats.max) e.stats.max = duration;
    for (sleep_synth_lprm* m : e.modes) {
      if (!m) break;
      if (m->disabled || (in->rpm_down && NeedsRpm(m))) continue;
      const uint32_t enter = sleep_synth_enter_latency(m, in->cycle_id);
      const uint32_t exit = sleep_synth_exit_latency(m, in->cycle_id);
      const uint64_t both = uint64_t{enter} + exit;
      if (both <= duration && both <= in->latency_budget) {
        out->modes[0] = m;
        out->count = 1;
        out->backoff = sleep_synth_backoff_latency(m, in->cycle_id);
        out->enter_latency = enter;
        out->exit_latency = exit;
        sleep_log_printf(SLEEP_LOG_INFO, 1, "Mode chosen: (\"%s\")", SLEEP_S(m->name));
        return;
      }
      sleep_log_printf(SLEEP_LOG_INFO, 6,
                       "Mode skipped (name: \"%s\") (reason: \"Insufficient Time\") (enter latency: 0x%08x) "
                       "(exit latency: 0x%08x) (latency budget: 0x%08x) (duration: 0x%llx)",
                       SLEEP_S(m->name), enter, exit, in->latency_budget, SLEEP_U64(duration));
    }
  }
  sleep_log_printf(SLEEP_LOG_INFO, 0, "No mode chosen");
}

// --- Power scheduler deadline -----------------------------------------------------------------
bool g_sched_set;
uint64_t g_sched_deadline;

}  // namespace

const sleep_solver_type sleep_lookup_table_solver = {LutInit, LutDeinit, LutSolve, "Lookup Table"};

void sleep_solver_set(const sleep_solver_type* solver) {
  if (!solver || !solver->solve) solver = &kDefaultSolver;
  if (!solver->name) SLEEP_FATAL("sleep_solver", "Solver without a name", 0, 0, 0);
  if (g_solver && g_solver->deinit) g_solver->deinit();
  g_solver = solver;
  if (g_solver->init) g_solver->init();
  sleep_log_printf(SLEEP_LOG_DEBUG, 1, "Sleep solver set (name: %s)", SLEEP_S(solver->name));
}

const sleep_solver_type* sleep_solver_get(void) { return g_solver; }
void sleep_solver_run(const sleep_solver_input* in, sleep_solver_output* out) { g_solver->solve(in, out); }

int sleep_solver_match_frequency(uint32_t freq_khz) {
  if (!g_table_freq_set) {
    g_table_freq_set = true;
    g_table_freq = freq_khz;
    sleep_log_printf(SLEEP_LOG_AUTO_LATENCY, 1, "Initializing match frequency (freq: %d)", freq_khz);
  }
  return freq_khz == g_table_freq ? 1 : 0;
}

const sleep_lut_stats* sleep_lut_entry_stats(int entry) {
  return entry >= 0 && entry < kEntries ? &g_lut[entry].stats : nullptr;
}

void sleep_npa_scheduler_set_deadline(uint64_t deadline) {
  g_sched_set = true;
  g_sched_deadline = deadline;
}
void sleep_npa_scheduler_clear_deadline(void) { g_sched_set = false; }

uint64_t sleep_npa_scheduler_duration(uint64_t now) {
  if (!g_sched_set) return ~0ull;
  return g_sched_deadline > now ? g_sched_deadline - now : 0;
}

void sleep_npa_scheduler_adjust(uint64_t new_time) {
  if (!g_sched_set) SLEEP_FATAL("sleep_npa_scheduler", "Scheduler adjustment without a deadline", 0, 0, 0);
  const uint64_t timer = sleep_os_timer_deadline();
  const uint64_t old = g_sched_deadline;
  if (old >= timer) return;
  const uint64_t target = timer < new_time ? timer : new_time;
  const int64_t offset = static_cast<int64_t>(target - old);
  if (offset < 0) {
    sleep_log_printf(SLEEP_LOG_WARNING_ERROR, 2, "Negative offset for NPA scheduler adjustment, offset not applied (offset: 0x%llx)",
                     SLEEP_U64(offset));
    return;
  }
  sleep_os_adjust_deadline(static_cast<uint64_t>(offset));
  g_sched_deadline = target;
  sleep_log_printf(SLEEP_LOG_INFO, 8,
                   "Adjusted NPA scheduler deadline (old NPA deadline: 0x%llx) (new NPA deadline: 0x%llx) "
                   "(timer deadline: 0x%llx) (offset: 0x%llx) ",
                   SLEEP_U64(old), SLEEP_U64(target), SLEEP_U64(timer), SLEEP_U64(offset));
}
