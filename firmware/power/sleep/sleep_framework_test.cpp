// The sleep framework on the power resource framework alone: the LPRs registered
// through clients of "/sleep/lpr", the synthesized modes they make usable, the
// lookup-table solver and the idle plug-in's aggregation.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "hw_wait.h"
#include "npa_test_support.h"
#include "rcevt.h"
#include "sleep.h"
#include "sleep_internal.h"
#include "ubsp.h"

namespace {

// Mode masks of the five LPRs, in the order the table below names them.
struct Enabled {
  uint32_t cpu_vdd, cxo, rpm, kvt_pm, kvt_ubsp;
};
constexpr Enabled kAll = {0x3, 1, 1, 1, 1};
constexpr Enabled kOnlyMode2 = {0x1, 0, 0, 1, 0};

const char* const kLprs[] = {"cpu_vdd", "cxo", "rpm", "kvt_pm", "kvt_ubsp"};
npa_client_handle g_clients[5];

void start() {
  // The shared CMEM records ("cpu_vdd" takes two) as the boot sets them up.
  ubsp_cmem_init(0x600);
  sleep_framework_init();
  for (int i = 0; i < 5; ++i) {
    g_clients[i] = npa_create_sync_client("/sleep/lpr", kLprs[i], NPA_CLIENT_REQUIRED);
    sleep_lpr_register_by_name(kLprs[i], g_clients[i]);
  }
}

void enable(const Enabled& e) {
  const uint32_t masks[] = {e.cpu_vdd, e.cxo, e.rpm, e.kvt_pm, e.kvt_ubsp};
  for (int i = 0; i < 5; ++i) npa_issue_scalar_request(g_clients[i], masks[i]);
}

int chosen_index(const sleep_solver_output& out) {
  if (!out.count) return -1;
  for (int i = 0; i < 3; ++i)
    if (sleep_registry()->modes[i] == out.modes[0]) return i;
  return -2;
}

// Enter + exit latencies of the three synthesized modes, from the LPR table.
constexpr uint32_t kMode0 = 195580 + 217050;
constexpr uint32_t kMode1 = 193400 + 207600;
constexpr uint32_t kMode2 = 0x578 + 0x2AC0 + 0x1770 + 0xC47C;

struct SolveRow {
  const char* what;
  Enabled enabled;
  uint64_t duration;
  uint32_t budget;
  int expected;            // -1: "No mode chosen"
  const char* skipped;     // a mode the log names as skipped, or null
  uint32_t rpm_down = 0;   // the resource-power processor is not up
  uint64_t soft = ~0ull;   // the soft duration: the shorter of the two is the sleep's
};

FW_TEST(SleepSolver, PicksTheFirstSuitableModeOfTheDurationsEntry) {
  static const SolveRow rows[] = {
      {"one tick below 0x62BD5: mode 2 only", kAll, 0x62BD4, 0xFFFFFFFFu, 2, nullptr},
      {"exactly 0x62BD5: mode 1 first", kAll, 0x62BD5, 0xFFFFFFFFu, 1, nullptr},
      {"exactly 0x62BD5, mode 1 over budget: then 2", kAll, 0x62BD5, kMode1 - 1, 2,
       "Mode skipped (name: \"cxo.shutdown + rpm.sync + kvt_pm.powercollapse + cpu_vdd.headswitched_handshake\") (reason: \"Insufficient Time\")"},
      {"0x7D19A: mode 0 first", kAll, 0x7D19A, 0xFFFFFFFFu, 0, nullptr},
      {"0x7D19A, mode 0 over budget: then 1", kAll, 0x7D19A, kMode0 - 1, 1, nullptr},
      {"one tick below 0xE6A4: nothing", kAll, 0xE6A3, 0xFFFFFFFFu, -1, nullptr},
      {"exactly 0xE6A4: mode 2 considered, longer than the sleep", kAll, 0xE6A4, 0xFFFFFFFFu, -1,
       "Mode skipped (name: \"kvt_pm.powercollapse + cpu_vdd.headswitched\") (reason: \"Insufficient Time\")"},
      {"enter + exit equal to the duration: chosen", kOnlyMode2, kMode2, 0xFFFFFFFFu, 2, nullptr},
      {"enter + exit equal to the budget: chosen", kOnlyMode2, 0x62BD4, kMode2, 2, nullptr},
      {"budget exceeded by one: skipped", kOnlyMode2, 0x62BD4, kMode2 - 1, -1,
       "Mode skipped (name: \"kvt_pm.powercollapse + cpu_vdd.headswitched\") (reason: \"Insufficient Time\")"},
      {"mode 2 alone at 0x7D19A", kOnlyMode2, 0x7D19A, 0xFFFFFFFFu, 2, nullptr},
      {"0x7D19A with the resource-power processor down: mode 2", kAll, 0x7D19A, 0xFFFFFFFFu, 2, nullptr, 1},
      {"a shorter soft duration picks the entry", kAll, 0x7D19A, 0xFFFFFFFFu, 2, nullptr, 0, 0x62BD4},
  };
  npa_test::boot(chip, start);
  for (const SolveRow& row : rows) {
    npa_test::on_core(chip, [&] {
      enable(row.enabled);
      npa_test::read_log("Sleep Info");
      sleep_solver_input in = {row.budget, row.duration, row.soft, sleep_registry(), 1, 0, row.rpm_down};
      sleep_solver_output out{};
      sleep_solver_run(&in, &out);
      EXPECT_EQ(chosen_index(out), row.expected) << row.what;
      std::vector<std::string> log = npa_test::read_log("Sleep Info");
      bool skipped = false, none = false;
      for (const std::string& l : log) {
        if (row.skipped && l.find(row.skipped) != std::string::npos) skipped = true;
        if (l.find("No mode chosen") != std::string::npos) none = true;
      }
      if (row.skipped) {
        EXPECT_TRUE(skipped) << row.what;
      } else if (row.expected < 0) {  // no entry for the duration: no mode is even considered
        for (const std::string& l : log) EXPECT_EQ(l.find("Mode skipped"), std::string::npos) << row.what << ": " << l;
      }
      EXPECT_EQ(none, row.expected < 0) << row.what;
      if (row.expected >= 0) {
        EXPECT_EQ(uint64_t{out.enter_latency} + out.exit_latency,
                  row.expected == 0 ? kMode0 : row.expected == 1 ? kMode1 : kMode2) << row.what;
      }
    });
  }
  // Each entry's statistics count the sleeps it was used for (a duration below the
  // last threshold counts in none): count, total, minimum, maximum.
  struct Stats {
    uint32_t count;
    uint64_t total, min, max;
  };
  static Stats got[3];
  static bool outside_null;
  npa_test::on_core(chip, [] {
    for (int i = 0; i < 3; ++i) {
      const sleep_lut_stats* st = sleep_lut_entry_stats(i);
      if (st) got[i] = {st->count, st->total, st->min, st->max};
    }
    outside_null = !sleep_lut_entry_stats(-1) && !sleep_lut_entry_stats(3);
  });
  const uint64_t e2[] = {0x62BD4, 0xE6A4, kMode2, 0x62BD4, 0x62BD4, 0x62BD4};
  uint64_t e2_total = 0;
  for (uint64_t d : e2) e2_total += d;
  EXPECT_EQ(got[0].count, 4u);
  EXPECT_EQ(got[0].total, 4u * 0x7D19A);
  EXPECT_EQ(got[0].min, 0x7D19Au);
  EXPECT_EQ(got[0].max, 0x7D19Au);
  EXPECT_EQ(got[1].count, 2u);
  EXPECT_EQ(got[1].total, 2u * 0x62BD5);
  EXPECT_EQ(got[1].min, 0x62BD5u);
  EXPECT_EQ(got[1].max, 0x62BD5u);
  EXPECT_EQ(got[2].count, 6u);
  EXPECT_EQ(got[2].total, e2_total);
  EXPECT_EQ(got[2].min, 0xE6A4u);
  EXPECT_EQ(got[2].max, 0x62BD4u);
  EXPECT_TRUE(outside_null);
}

// The power scheduler's deadline bounds a sleep while it is set: deadline - now ahead
// of it, 0 at or after it, unbounded once cleared.
TEST(SleepScheduler, TheDeadlineBoundsTheSleepUntilCleared) {
  EXPECT_EQ(sleep_npa_scheduler_duration(100), ~0ull);
  sleep_npa_scheduler_set_deadline(1000);
  EXPECT_EQ(sleep_npa_scheduler_duration(400), 600u);
  EXPECT_EQ(sleep_npa_scheduler_duration(1000), 0u);
  EXPECT_EQ(sleep_npa_scheduler_duration(2000), 0u);
  sleep_npa_scheduler_clear_deadline();
  EXPECT_EQ(sleep_npa_scheduler_duration(400), ~0ull);
}

// One frequency table: it takes the first frequency it is asked about and then
// matches that one only.
TEST(SleepSolver, TheTableKeepsTheFirstFrequency) {
  EXPECT_EQ(sleep_solver_match_frequency(19200), 1);
  EXPECT_EQ(sleep_solver_match_frequency(19200), 1);
  EXPECT_EQ(sleep_solver_match_frequency(38400), 0);
  EXPECT_EQ(sleep_solver_match_frequency(19200), 1);
}

// Before any sleep each entry's statistics are empty: no count, no total, the
// minimum at its top and the maximum at 0.
FW_TEST(SleepSolver, EntryStatisticsStartEmpty) {
  npa_test::boot(chip, start);
  npa_test::on_core(chip, [] {
    for (int i = 0; i < 3; ++i) {
      const sleep_lut_stats* st = sleep_lut_entry_stats(i);
      ASSERT_NE(st, nullptr) << i;
      EXPECT_EQ(st->count, 0u) << i;
      EXPECT_EQ(st->total, 0u) << i;
      EXPECT_EQ(st->min, ~0ull) << i;
      EXPECT_EQ(st->max, 0u) << i;
    }
  });
}

// A solver without a solve function, or none at all, installs the default one, which
// chooses nothing; the installed solver is left after its deinit, the next one inited.
uint32_t g_inits, g_deinits;
const sleep_solver_type kNoSolve = {nullptr, nullptr, nullptr, "no solve"};
const sleep_solver_type kCounted = {[] { ++g_inits; }, [] { ++g_deinits; },
                                    [](const sleep_solver_input*, sleep_solver_output* out) { out->count = 7; }, "counted"};

FW_TEST(SleepSolver, AMissingSolverOrSolveFunctionInstallsTheDefault) {
  npa_test::boot(chip, start);
  npa_test::on_core(chip, [] {
    enable(kAll);
    sleep_solver_input in = {0xFFFFFFFFu, 0x7D19A, ~0ull, sleep_registry(), 1, 0, 0};
    sleep_solver_output out{};
    sleep_solver_set(&kCounted);
    EXPECT_EQ(g_inits, 1u);
    sleep_solver_run(&in, &out);
    EXPECT_EQ(out.count, 7u);
    for (const sleep_solver_type* s : {&kNoSolve, static_cast<const sleep_solver_type*>(nullptr)}) {
      sleep_solver_set(s);
      ASSERT_NE(sleep_solver_get(), nullptr);
      EXPECT_STREQ(sleep_solver_get()->name, "Default");
      out.count = 5;
      sleep_solver_run(&in, &out);
      EXPECT_EQ(out.count, 0u);
    }
    EXPECT_EQ(g_deinits, 1u);
    sleep_solver_set(&sleep_lookup_table_solver);
    sleep_solver_run(&in, &out);
    EXPECT_EQ(out.count, 1u);
  });
}

FW_TEST(SleepSolver, BackoffOfAModeAddsExitLatencyForComponentsWithoutBackoff) {
  npa_test::boot(chip, start);
  npa_test::on_core(chip, [] {
    enable(kOnlyMode2);
    sleep_solver_input in = {0xFFFFFFFFu, 0x62BD4, ~0ull, sleep_registry(), 1, 0, 0};
    sleep_solver_output out{};
    sleep_solver_run(&in, &out);
    ASSERT_EQ(out.count, 1u);
    EXPECT_EQ(out.backoff, 0x1770u + 0xC47Cu);  // kvt_pm's backoff, cpu_vdd's exit latency
  });
}

FW_TEST(SleepRegistry, ModesFollowTheirComponentsAndForceSwfiWhenNoneIsUsable) {
  npa_test::boot(chip, start);
  npa_test::on_core(chip, [] {
    CLprRegistry* reg = sleep_registry();
    npa_resource* plugin = npa_find_resource("/sleep/idle/plugin");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(sleep_registry_enabled_count(), 0u);
    EXPECT_EQ(sleep_idle_plugin_state()->custom_plugin, 1u);  // the registry forces "SWFI only"
    // The first usable mode lifts it.
    enable(kOnlyMode2);
    EXPECT_EQ(sleep_registry_enabled_count(), 1u);
    EXPECT_EQ(sleep_idle_plugin_state()->custom_plugin, 0u);
    EXPECT_EQ(reg->quickest, reg->modes[2]);
    enable(kAll);
    EXPECT_EQ(sleep_registry_enabled_count(), 3u);
    EXPECT_EQ(sleep_idle_plugin_state()->custom_plugin, 0u);
    EXPECT_EQ(reg->quickest, reg->modes[2]);
    EXPECT_EQ(sleep_idle_plugin_state()->min_mode_latency, kMode2);
    // One component of mode 0 off: 1 and 2 stay usable; back on restores 0.
    npa_issue_scalar_request(g_clients[4], 0);
    EXPECT_EQ(reg->modes[0]->disabled, 1);
    EXPECT_EQ(reg->modes[1]->disabled, 0);
    EXPECT_EQ(reg->modes[2]->disabled, 0);
    EXPECT_EQ(sleep_registry_enabled_count(), 2u);
    npa_issue_scalar_request(g_clients[4], 1);
    EXPECT_EQ(reg->modes[0]->disabled, 0);
    EXPECT_EQ(sleep_registry_enabled_count(), 3u);
    // The quickest mode leaves: the next quickest is mode 1.
    npa_issue_scalar_request(g_clients[0], 0x2);
    EXPECT_EQ(reg->modes[2]->disabled, 1);
    EXPECT_EQ(reg->quickest, reg->modes[1]);
    EXPECT_EQ(sleep_idle_plugin_state()->min_mode_latency, kMode1);
    enable({0, 0, 0, 0, 0});
    EXPECT_EQ(sleep_registry_enabled_count(), 0u);
    EXPECT_EQ(reg->quickest, nullptr);
    EXPECT_EQ(sleep_idle_plugin_state()->custom_plugin, 1u);
  });
}

// A mode's latency at a frequency index: its table's entry (0 past the table), its
// function's value (0 without one), 0 for a mode without latency data; the backoff is
// the mode's own table, else its exit latency. A synthesized mode without cached
// latencies sums its components' latencies at index 0, computed once per solver cycle
// (cycle 0: every time).
uint32_t g_function_calls;
uint32_t PlusTen(uint32_t f) {
  ++g_function_calls;
  return 10 + f;
}
uint32_t PlusOne(uint32_t f) { return 1 + f; }

TEST(SleepRegistry, LatenciesOfModesAndOfSynthesizedModesWithoutACache) {
  static uint32_t enter_table[3] = {100, 200, 999};  // two entries in use
  static const uint32_t exit_table[1] = {40};
  static const uint32_t backoff_table[1] = {7};
  sleep_lprm table_mode{};
  table_mode.enter = {SLEEP_LATENCY_TABLE, 2, enter_table, nullptr};
  table_mode.exit = {SLEEP_LATENCY_TABLE, 1, exit_table, nullptr};
  sleep_lprm function_mode{};
  function_mode.enter = {SLEEP_LATENCY_FUNCTION, 0, nullptr, PlusTen};
  function_mode.exit = {SLEEP_LATENCY_FUNCTION, 0, nullptr, PlusOne};
  function_mode.backoff_count = 1;
  function_mode.backoff = backoff_table;
  sleep_lprm no_function{};
  no_function.enter = {SLEEP_LATENCY_FUNCTION, 0, nullptr, nullptr};
  const sleep_lprm no_data{};

  EXPECT_EQ(sleep_lprm_enter_latency(&table_mode, 0), 100u);
  EXPECT_EQ(sleep_lprm_enter_latency(&table_mode, 1), 200u);
  EXPECT_EQ(sleep_lprm_enter_latency(&table_mode, 2), 0u);
  EXPECT_EQ(sleep_lprm_exit_latency(&table_mode, 1), 0u);
  EXPECT_EQ(sleep_lprm_backoff_latency(&table_mode, 0), 40u);  // no backoff table: the exit latency
  EXPECT_EQ(sleep_lprm_enter_latency(&function_mode, 3), 13u);
  EXPECT_EQ(sleep_lprm_backoff_latency(&function_mode, 0), 7u);
  EXPECT_EQ(sleep_lprm_backoff_latency(&function_mode, 1), 0u);
  EXPECT_EQ(sleep_lprm_enter_latency(&no_function, 0), 0u);
  EXPECT_EQ(sleep_lprm_enter_latency(&no_data, 0), 0u);
  EXPECT_EQ(sleep_lprm_exit_latency(&no_data, 0), 0u);

  sleep_synth_lprm synth{};
  synth.component_count = 2;
  synth.components[0] = &function_mode;
  synth.components[1] = &table_mode;
  EXPECT_EQ(sleep_synth_enter_latency(&synth, 5), 10u + 100u);
  EXPECT_EQ(sleep_synth_exit_latency(&synth, 5), 1u + 40u);
  EXPECT_EQ(sleep_synth_backoff_latency(&synth, 5), 7u + 40u);
  const uint32_t calls = g_function_calls;
  enter_table[0] = 150;
  EXPECT_EQ(sleep_synth_enter_latency(&synth, 5), 110u);  // the same cycle keeps its values
  EXPECT_EQ(g_function_calls, calls);
  EXPECT_EQ(sleep_synth_enter_latency(&synth, 6), 160u);
  EXPECT_EQ(sleep_synth_enter_latency(&synth, 0), 160u);
  EXPECT_EQ(sleep_synth_enter_latency(&synth, 0), 160u);
  EXPECT_EQ(g_function_calls, calls + 3);  // cycles 6, 0 and 0 again
  enter_table[0] = 100;
}

// Entering a synthesized mode walks its components in order and leaving walks them
// back; a shared component is entered only when its reference count falls to 0 and
// left only when it comes back to 1. Each entered component counts its entry (and its
// LPR's one), adds its enter and exit times to its statistics when the frequency
// matched (a self-timed one the durations it left in the statistics slots), and its
// time in the mode to its total.
char g_trace[32];
size_t g_trace_len;
uint64_t g_deadline_seen;
uint32_t g_self_enter, g_self_exit;
void Mark(char c) {
  if (g_trace_len < sizeof g_trace - 1) g_trace[g_trace_len++] = c;
}
bool Never(void*) { return false; }
void EnterTimed(uint64_t deadline) {
  g_deadline_seen = deadline;
  Mark('a');
  hw_wait(Never, nullptr, 10, 1000);
}
void ExitTimed() {
  Mark('A');
  hw_wait(Never, nullptr, 10, 500);
}
void EnterShared(uint64_t) { Mark('b'); }
void ExitShared() { Mark('B'); }
void EnterHeld(uint64_t) { Mark('c'); }
void ExitHeld() { Mark('C'); }
void EnterSelfTimed(uint64_t) {
  Mark('d');
  sleep_stats_set_duration(0, g_self_enter);
}
void ExitSelfTimed() {
  Mark('D');
  sleep_stats_set_duration(2, g_self_exit);
}

FW_TEST(SleepRegistry, ComponentsAreEnteredInOrderAndLeftInReverseWithTheirStatistics) {
  npa_test::boot(chip, start);
  npa_test::on_core(chip, [] {
    static sleep_lpr lpr{};
    auto mode = [](void (*enter)(uint64_t), void (*exit)(), uint32_t attributes, int32_t refs) {
      sleep_lprm m{};
      m.enter_func = enter;
      m.exit_func = exit;
      m.attributes = attributes;
      m.core_ref_count = refs;
      m.parent_lpr = &lpr;
      m.enter_stats = {0, 0, 0, 0xFFFFFFFFu, 0};
      m.exit_stats = {0, 0, 0, 0xFFFFFFFFu, 0};
      return m;
    };
    static sleep_lprm timed, shared, held, self_timed;
    timed = mode(EnterTimed, ExitTimed, 0, 0);
    shared = mode(EnterShared, ExitShared, SLEEP_LPRM_SHARED, 1);  // the last core in
    held = mode(EnterHeld, ExitHeld, SLEEP_LPRM_SHARED, 2);        // another core still runs
    self_timed = mode(EnterSelfTimed, ExitSelfTimed, SLEEP_LPRM_SELF_TIMED, 0);
    static sleep_synth_lprm s{};
    s.component_count = 4;
    s.components[0] = &timed;
    s.components[1] = &shared;
    s.components[2] = &held;
    s.components[3] = &self_timed;

    // Well into the run, so that a time measured from the wrong origin stands out.
    hw_wait(Never, nullptr, 1000, 200000);
    const uint64_t deadline = sleep_now() + 1000000;
    g_self_enter = 700;
    g_self_exit = 300;
    const uint64_t t0 = sleep_now();
    sleep_synth_enter(&s, deadline, 0, 1);
    EXPECT_EQ(s.deadline, deadline);
    EXPECT_EQ(g_deadline_seen, deadline);
    EXPECT_EQ(shared.core_ref_count, 0);
    EXPECT_EQ(held.core_ref_count, 1);
    sleep_synth_exit(&s, 0, 1);
    const uint64_t t1 = sleep_now();
    EXPECT_EQ(std::string(g_trace, g_trace_len), "abdDBA");
    EXPECT_EQ(shared.core_ref_count, 1);
    EXPECT_EQ(held.core_ref_count, 2);
    for (sleep_lprm* e : s.entered) EXPECT_EQ(e, nullptr);
    EXPECT_EQ(timed.entry_count, 1u);
    EXPECT_EQ(shared.entry_count, 1u);
    EXPECT_EQ(held.entry_count, 0u);
    EXPECT_EQ(lpr.entry_count, 3u);
    // The measured component: its busy waits, nothing near the whole cycle.
    const uint32_t entered = timed.enter_stats.min;
    EXPECT_EQ(timed.enter_stats.count, 1u);
    EXPECT_EQ(timed.enter_stats.max, entered);
    EXPECT_EQ(timed.enter_stats.total, entered);
    EXPECT_GT(entered, 0u);
    EXPECT_LT(entered, t1 - t0);
    EXPECT_EQ(timed.exit_stats.count, 1u);
    EXPECT_GT(timed.exit_stats.total, 0u);
    EXPECT_LT(timed.exit_stats.total, entered);  // 0.5 ms against 1 ms
    EXPECT_GE(timed.total_time, uint64_t{entered} + timed.exit_stats.total);
    EXPECT_LE(timed.total_time, t1 - t0);
    EXPECT_EQ(held.total_time, 0u);
    EXPECT_EQ(held.enter_stats.count, 0u);
    EXPECT_EQ(self_timed.enter_stats.total, 700u);
    EXPECT_EQ(self_timed.exit_stats.total, 300u);

    // Without a frequency match the entry counts but no time is added.
    g_trace_len = 0;
    sleep_synth_enter(&s, deadline, 0, 0);
    sleep_synth_exit(&s, 0, 0);
    EXPECT_EQ(std::string(g_trace, g_trace_len), "abdDBA");
    EXPECT_EQ(self_timed.entry_count, 2u);
    EXPECT_EQ(self_timed.enter_stats.count, 1u);
    EXPECT_EQ(self_timed.exit_stats.count, 1u);

    // A shorter and then a longer self-timed cycle: count, total, minimum, maximum.
    g_self_enter = 200;
    g_self_exit = 900;
    sleep_synth_enter(&s, deadline, 0, 1);
    sleep_synth_exit(&s, 0, 1);
    g_self_enter = 200;
    g_self_exit = 900;
    sleep_synth_enter(&s, deadline, 0, 1);
    sleep_synth_exit(&s, 0, 1);
    EXPECT_EQ(self_timed.enter_stats.count, 3u);
    EXPECT_EQ(self_timed.enter_stats.total, 1100u);
    EXPECT_EQ(self_timed.enter_stats.min, 200u);
    EXPECT_EQ(self_timed.enter_stats.max, 700u);
    EXPECT_EQ(self_timed.exit_stats.total, 2100u);
    EXPECT_EQ(self_timed.exit_stats.min, 300u);
    EXPECT_EQ(self_timed.exit_stats.max, 900u);
  });
}

// Latencies add with saturation and narrow to 32 bits at the top.
TEST(SleepRegistry, SaturatingSumAndNarrowing) {
  EXPECT_EQ(sleep_add64(5, 7), 12u);
  EXPECT_EQ(sleep_add64(5, 0), 5u);
  EXPECT_EQ(sleep_add64(~0ull - 1, 1), ~0ull);
  EXPECT_EQ(sleep_add64(~0ull - 1, 2), ~0ull);
  EXPECT_EQ(sleep_add64(~0ull, ~0ull), ~0ull);
  EXPECT_EQ(sleep_narrow32(0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(sleep_narrow32(0x100000000ull), 0xFFFFFFFFu);
  EXPECT_EQ(sleep_narrow32(0x123456789ull), 0xFFFFFFFFu);
  EXPECT_EQ(sleep_narrow32(1234), 1234u);
}

// The synthesized modes as registered: disabled, with the table latencies of their
// components cached, and backoff statistics that start empty with a period of 1.
FW_TEST(SleepRegistry, RegisteredModesStartDisabledWithEmptyBackoffStatistics) {
  npa_test::boot(chip, start);
  npa_test::on_core(chip, [] {
    CLprRegistry* reg = sleep_registry();
    EXPECT_EQ(reg->mode_count, 3u);
    const uint32_t components[3] = {5, 4, 2};
    for (int i = 0; i < 3; ++i) {
      const sleep_synth_lprm* m = reg->modes[i];
      EXPECT_EQ(m->disabled, 1) << i;
      EXPECT_EQ(m->component_count, components[i]) << i;
      EXPECT_EQ(m->owner, reg->lpr) << i;
      EXPECT_EQ(m->backoff_stats.max_error, INT32_MIN) << i;
      EXPECT_EQ(m->backoff_stats.min_error, INT32_MAX) << i;
      EXPECT_EQ(m->backoff_stats.total, 0) << i;
      EXPECT_EQ(m->backoff_stats.count, 0u) << i;
      EXPECT_EQ(m->backoff_stats.period, 1u) << i;
    }
    EXPECT_EQ(reg->modes[2]->enter_latency + reg->modes[2]->exit_latency, kMode2);
    EXPECT_EQ(reg->modes[1]->enter_latency + reg->modes[1]->exit_latency, kMode1);
    EXPECT_EQ(reg->modes[0]->enter_latency + reg->modes[0]->exit_latency, kMode0);
    // Backoffs: each component's own (crystal 0xE6, rpm 0xBB8, kvt_pm 0x1770, the
    // low-power image 0xA), else its exit latency (cpu_vdd's 0xC47C).
    EXPECT_EQ(reg->modes[2]->backoff_latency, 0x1770u + 0xC47Cu);
    EXPECT_EQ(reg->modes[1]->backoff_latency, 0xE6u + 0xBB8u + 0x1770u + 0xC47Cu);
    EXPECT_EQ(reg->modes[0]->backoff_latency, 0xE6u + 0xAu + 0x1770u + 0xBB8u + 0xC47Cu);
    EXPECT_EQ(reg->lpr->shared_cores_mask, 1u);  // a mask of 0 means core 0
  });
}

FW_TEST(SleepLpr, UnknownAndRepeatedRegistrations) {
  npa_test::boot(chip, start);
  npa_test::on_core(chip, [] {
    npa_test::read_log("Sleep WarningError");
    sleep_lpr_register_by_name("no_such_lpr", nullptr);
    std::vector<std::string> log = npa_test::read_log("Sleep WarningError");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("Sleep LPR not found"), std::string::npos) << log.back();
    // A request from a client that no LPR was tied to changes nothing.
    npa_client_handle stray = npa_create_sync_client("/sleep/lpr", "stray", NPA_CLIENT_REQUIRED);
    npa_issue_scalar_request(stray, 1);
    log = npa_test::read_log("Sleep WarningError");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("Null Client Sleep Request"), std::string::npos) << log.back();
    npa_query_type state{};
    ASSERT_EQ(npa_query_by_name("/sleep/lpr", NPA_QUERY_CURRENT_STATE, &state), NPA_QUERY_SUCCESS);
    EXPECT_EQ(state.data.state, 0u);  // nothing enabled
  });
}

// Registration makes every mode shared (one core: reference count 1) and lock-free on
// top of its own attributes, with empty statistics (minimum at its top); nothing is
// enabled before its client asks, and each mode counts the synthesized modes it is in.
FW_TEST(SleepLpr, RegisteredModesStartEmptyAndKnowTheirSynthesizedModes) {
  npa_test::boot(chip, start);
  npa_test::on_core(chip, [] {
    struct Row {
      const char* lpr;
      uint32_t mode;
      uint32_t attributes;
      uint32_t parents;
    };
    const Row rows[] = {
        {"cpu_vdd", 0, 0x8 | 0x3, 1}, {"cpu_vdd", 1, 0x8 | 0x3, 2}, {"cxo", 0, 0x3, 2},
        {"rpm", 0, 0x3, 2},           {"kvt_pm", 0, 0x3, 3},        {"kvt_ubsp", 0, 0x3, 1},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.lpr) + " mode " + std::to_string(r.mode));
      sleep_lpr* lpr = sleep_lpr_find(r.lpr);
      ASSERT_NE(lpr, nullptr);
      EXPECT_EQ(lpr->registered, 1);
      EXPECT_EQ(lpr->entry_count, 0u);
      EXPECT_EQ(lpr->shared_cores_mask, 1u);  // core 0 alone
      const sleep_lprm& m = lpr->modes[r.mode];
      EXPECT_EQ(m.parent_lpr, lpr);
      EXPECT_EQ(m.attributes, r.attributes);
      EXPECT_EQ(m.core_ref_count, 1);
      EXPECT_EQ(m.enabled, 0);
      EXPECT_EQ(m.disabled_by_config, 0);
      EXPECT_EQ(m.entry_count, 0u);
      EXPECT_EQ(m.total_time, 0u);
      EXPECT_EQ(m.parent_count, r.parents);
      for (const sleep_time_stats* st : {&m.enter_stats, &m.exit_stats}) {
        EXPECT_EQ(st->count, 0u);
        EXPECT_EQ(st->total, 0u);
        EXPECT_EQ(st->total_freq, 0u);
        EXPECT_EQ(st->min, 0xFFFFFFFFu);
        EXPECT_EQ(st->max, 0u);
      }
    }
    enable(kAll);
    EXPECT_EQ(sleep_lpr_find("cxo")->modes[0].enabled, 1);
    EXPECT_EQ(sleep_lpr_find("cpu_vdd")->modes[1].enabled, 1);
  });
}

// A fatal scenario runs in the start-up itself, so that no harness work is left behind.
FW_TEST(SleepLpr, ARepeatedRegistrationIsFatal) {
  npa_test::boot(chip, [] {
    start();
    sleep_lpr_register_by_name("cxo", nullptr);
  });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_STREQ(chip.halt().message.c_str(), "Sleep LPR is already registered");
}

// The idle routine is the largest of the latency restriction, the holdoff (while its
// count is above 0) and the custom requests. The restriction stands when the budget
// (32 kHz units x 586) is below the quickest mode's latency or the least sleep
// latency; a budget equal to either is no restriction.
struct RestrictionRow {
  uint32_t min_mode, min_sleep, budget_sclks;
  uint32_t restricted;
};
const RestrictionRow kRestrictionRows[] = {
    {20 * 586, 1, 20, 0},      {20 * 586 + 1, 1, 20, 1}, {1, 20 * 586, 20, 0},
    {1, 20 * 586 + 1, 20, 1},  {1, 1, 0x800000, 0},      {0xFFFFFFFFu, 1, 0x800000, 0},
};

FW_TEST(SleepIdlePlugin, TheRoutineIsTheLargestOfRestrictionHoldoffAndCustomRequests) {
  npa_test::boot(chip, start);
  npa_test::on_core(chip, [] {
    enable(kAll);
    const sleep_idle_state* s = sleep_idle_plugin_state();
    // The holdoff holds from boot: routine 2. Nothing restricts the latency yet, no
    // custom request is held and the start-up's release has not come.
    EXPECT_EQ(s->restricted, 0u);
    EXPECT_EQ(s->custom_plugin, 0u);
    EXPECT_EQ(s->holdoff_released, 0u);
    EXPECT_EQ(s->holdoff_count, 1);
    EXPECT_EQ(s->plugin, SLEEP_IDLE_HOLDOFF);
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_HOLDOFF);
    npa_client_handle holdoff = npa_create_sync_client("/sleep/idle/plugin", "holdoff", NPA_CLIENT_CUSTOM4);
    npa_client_handle mode = npa_create_sync_client("/sleep/idle/plugin", "mode", NPA_CLIENT_CUSTOM1);
    npa_client_handle sleep = npa_create_sync_client("/sleep/idle/plugin", "sleep", NPA_CLIENT_CUSTOM3);
    npa_client_handle budget = npa_create_sync_client("/sleep/idle/plugin", "budget", NPA_CLIENT_CUSTOM2);
    npa_client_handle custom = npa_create_sync_client("/sleep/idle/plugin", "custom", NPA_CLIENT_REQUIRED);
    ASSERT_TRUE(holdoff && mode && sleep && budget && custom);
    npa_issue_scalar_request(holdoff, 0);
    EXPECT_EQ(s->holdoff_count, 0);
    for (const RestrictionRow& r : kRestrictionRows) {
      npa_issue_scalar_request(mode, r.min_mode);
      npa_issue_scalar_request(sleep, r.min_sleep);
      npa_issue_scalar_request(budget, r.budget_sclks);
      const std::string what = std::to_string(r.min_mode) + "/" + std::to_string(r.min_sleep) + "/" +
                               std::to_string(r.budget_sclks);
      EXPECT_EQ(s->min_mode_latency, r.min_mode) << what;
      EXPECT_EQ(s->min_sleep_latency, r.min_sleep) << what;
      EXPECT_EQ(s->restricted, r.restricted) << what;
      EXPECT_EQ(sleep_os_idle_index(), r.restricted) << what;
    }
    // Unrestricted now (the last row). A holdoff request raises the count and the
    // routine to 2, its release lowers both again.
    npa_issue_scalar_request(holdoff, 1);
    EXPECT_EQ(s->holdoff_count, 1);
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_HOLDOFF);
    npa_issue_scalar_request(holdoff, 0);
    EXPECT_EQ(s->holdoff_count, 0);
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_DEFAULT);
    // A custom request takes the routine up to it; restricted and custom 1 give 1.
    npa_issue_scalar_request(custom, 2);
    EXPECT_EQ(s->custom_plugin, 2u);
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_HOLDOFF);
    npa_issue_scalar_request(custom, 1);
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_SWFI);
    npa_issue_scalar_request(mode, 0xFFFFFFFFu);
    npa_issue_scalar_request(budget, 1);
    EXPECT_EQ(s->restricted, 1u);
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_SWFI);
    npa_complete_request(custom);
    EXPECT_EQ(s->custom_plugin, 0u);
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_SWFI);  // still restricted
  });
}

FW_TEST(SleepIdlePlugin, LatencyBudgetRestrictsToSwfiAndSaturates) {
  npa_test::boot(chip, start);
  npa_test::on_core(chip, [] {
    enable(kAll);
    npa_client_handle os = npa_create_sync_client("/sleep/idle/plugin", "os", NPA_CLIENT_CUSTOM3);
    npa_issue_scalar_request(os, 0x2934 + 0x149A);
    npa_client_handle c = npa_create_sync_client("/core/cpu/latency", "test", NPA_CLIENT_REQUIRED);
    ASSERT_NE(c, nullptr);
    // 32 kHz units times 586; a product past 32 bits is no restriction at all.
    npa_issue_scalar_request(c, 0x800000);
    EXPECT_EQ(sleep_idle_plugin_state()->latency_budget, 0xFFFFFFFFu);
    EXPECT_EQ(sleep_idle_plugin_state()->restricted, 0u);
    npa_issue_scalar_request(c, 0x1000);
    EXPECT_EQ(sleep_idle_plugin_state()->latency_budget, 0x1000u * 586u);
    EXPECT_EQ(sleep_idle_plugin_state()->restricted, 0u);
    // Below the quickest mode's latency: "SWFI only".
    npa_issue_scalar_request(c, 2);
    EXPECT_EQ(sleep_idle_plugin_state()->restricted, 1u);
    npa_complete_request(c);
    EXPECT_EQ(sleep_idle_plugin_state()->latency_budget, 0xFFFFFFFFu);
    EXPECT_EQ(sleep_idle_plugin_state()->restricted, 0u);
    // Microseconds pass on as 32 kHz units.
    npa_client_handle us = npa_create_sync_client("/core/cpu/latency/usec", "test", NPA_CLIENT_REQUIRED);
    npa_issue_scalar_request(us, 1000000);
    EXPECT_EQ(npa_find_resource("/core/cpu/latency")->active_state, 32768u);
    // Queries 0 and 0x1002: the latency's own state; 0x1003: the smaller of it and the
    // plugin's (its dependency's) state; any other id is not supported.
    const uint32_t plugin = npa_find_resource("/sleep/idle/plugin")->active_state;
    npa_query_type q{};
    for (uint32_t id : {0u, 0x1002u}) {
      q = {};
      EXPECT_EQ(npa_query_by_name("/core/cpu/latency", id, &q), NPA_QUERY_SUCCESS) << id;
      EXPECT_EQ(q.type, NPA_QUERY_TYPE_STATE) << id;
      EXPECT_EQ(q.data.state, 32768u) << id;
    }
    q = {};
    EXPECT_EQ(npa_query_by_name("/core/cpu/latency", 0x1003, &q), NPA_QUERY_SUCCESS);
    EXPECT_EQ(q.type, NPA_QUERY_TYPE_STATE);
    EXPECT_EQ(q.data.state, plugin < 32768u ? plugin : 32768u);
    // Id 1 is not the resource's own: the framework answers with the active maximum.
    q = {};
    EXPECT_EQ(npa_query_by_name("/core/cpu/latency", 1, &q), NPA_QUERY_SUCCESS);
    EXPECT_EQ(q.data.state, npa_find_resource("/core/cpu/latency")->active_max);
    EXPECT_NE(q.data.state, 32768u);
    EXPECT_EQ(npa_query_by_name("/core/cpu/latency", 0x1004, &q), NPA_QUERY_UNSUPPORTED_QUERY_ID);
    EXPECT_EQ(npa_query_by_name("/core/cpu/latency", 0x1001, &q), NPA_QUERY_UNSUPPORTED_QUERY_ID);
  });
}

}  // namespace

namespace {

FW_TEST(SleepBackoff, PeriodDoublesToItsLimitAndTheQuietBandNeedsNoAdjustment) {
  npa_test::boot(chip, start);
  npa_test::on_core(chip, [] {
    sleep_synth_lprm* m = sleep_registry()->modes[2];
    m->attributes |= SLEEP_LPRM_AUTO_BACKOFF;
    const uint32_t backoff = m->backoff_latency;
    std::vector<uint32_t> periods;
    for (int round = 0; round < 14; ++round) {
      const uint32_t period = m->backoff_stats.period;
      for (uint32_t i = 0; i < period; ++i) sleep_stats_adjust_backoff(m, -100);
      periods.push_back(m->backoff_stats.period);
    }
    EXPECT_EQ(periods, (std::vector<uint32_t>{2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 2048, 2048, 2048}));
    EXPECT_EQ(m->backoff_latency, backoff);

    struct Row {
      int64_t avg;
      int32_t change;  // of the backoff
      uint32_t period;  // after a period of 1
    };
    // A new backoff out of range is not taken but the period still doubles; an average
    // that fails the sanity check changes neither.
    const Row rows[] = {{-25, 0, 2},       {-275, 0, 2},        {-24, 126, 2}, {-276, -126, 2},
                        {1000, 1150, 2},   {0x4B000, 0, 2},     {0x7FFFFFFF, 0, 1}};
    for (const Row& r : rows) {
      m->backoff_stats.period = 1;
      const uint32_t before = m->backoff_latency;
      sleep_stats_adjust_backoff(m, r.avg);
      EXPECT_EQ(static_cast<int32_t>(m->backoff_latency - before), r.change) << r.avg;
      EXPECT_EQ(m->backoff_stats.count, 0u);
      EXPECT_EQ(m->backoff_stats.period, r.period) << r.avg;
    }
    // A backoff past the exit latency raises the exit latency with it.
    m->backoff_stats.period = 1;
    sleep_stats_adjust_backoff(m, static_cast<int64_t>(m->exit_latency));
    EXPECT_EQ(m->exit_latency, m->backoff_latency);
    const std::vector<std::string> log = npa_test::read_log("Sleep Auto Latency");
    size_t quiet = 0, raised = 0;
    for (const auto& l : log) {
      quiet += l.find(" No adjustment needed") != std::string::npos;
      raised += l.find("Increasing exit latency to current backoff") != std::string::npos;
    }
    EXPECT_GT(quiet, 2u);
    // Mode 2's backoff starts equal to its exit latency: each of the three raises lifts it.
    EXPECT_EQ(raised, 3u);
  });
}

// The wake-up accumulators: count, minimum, maximum and a total that saturates; a row
// or frequency point out of range is ignored.
FW_TEST(SleepStats, WakeupAccumulatorsKeepCountRangeAndASaturatingTotal) {
  sleep_stats_accumulate(1, 0, SLEEP_STATS_WAKEUP, 40);
  sleep_stats_accumulate(1, 0, SLEEP_STATS_WAKEUP, 10);
  sleep_stats_accumulate(1, 0, SLEEP_STATS_WAKEUP, 25);
  const sleep_latency_accumulator* a = sleep_stats_accumulator(1, 0, SLEEP_STATS_WAKEUP);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->count, 3u);
  EXPECT_EQ(a->total, 75u);
  EXPECT_EQ(a->min, 10u);
  EXPECT_EQ(a->max, 40u);
  sleep_stats_accumulate(1, 0, SLEEP_STATS_RPM_WAKEUP, ~0ull);
  sleep_stats_accumulate(1, 0, SLEEP_STATS_RPM_WAKEUP, 5);
  EXPECT_EQ(sleep_stats_accumulator(1, 0, SLEEP_STATS_RPM_WAKEUP)->total, ~0ull);
  sleep_stats_accumulate(SLEEP_STATS_ROWS, 0, SLEEP_STATS_WAKEUP, 1);
  sleep_stats_accumulate(0, SLEEP_STATS_FREQS, SLEEP_STATS_WAKEUP, 1);
  EXPECT_EQ(sleep_stats_accumulator(SLEEP_STATS_ROWS, 0, SLEEP_STATS_WAKEUP), nullptr);
  EXPECT_EQ(sleep_stats_accumulator(0, 0, SLEEP_STATS_WAKEUP)->count, 0u);
  EXPECT_EQ(sleep_stats_accumulator(1, 0, SLEEP_STATS_WAKEUP)->count, 3u);  // the next row untouched
}

// Misuse of the statistics slots and of the scheduler deadline is fatal, with the
// message and the arguments the error record keeps.
struct FatalRow {
  const char* what;
  void (*call)();
  const char* message;
  uint32_t args[3];
  bool alone = false;  // the call runs instead of the framework's start-up
};

// Pre-synthesized definitions whose components are wrong: three modes, the first one
// the faulty one unless said otherwise.
const char* const kGood[] = {"kvt_pm.powercollapse", "cpu_vdd.headswitched"};
const char* const kNoDot[] = {"cpu_vdd.headswitched", "cxo"};
const char* const kUnknown[] = {"cpu_vdd.headswitched", "cxo.nothing"};
const char* const kLongName[] = {"cpu_vdd.headswitched", "abcdefghijabcdefghijabcdefghijab.x"};  // 32 before the dot
const char* const kLongestName[] = {"cpu_vdd.headswitched", "abcdefghijabcdefghijabcdefghija.x"};  // 31: looked up
const char* const kSix[] = {"cpu_vdd.headswitched", "cxo.shutdown", "rpm.sync", "kvt_ubsp.execution",
                            "kvt_pm.powercollapse", "cpu_vdd.headswitched_handshake"};
const char* const kTwice[] = {"kvt_pm.powercollapse", "kvt_pm.powercollapse"};
void RegisterFirst(const char* const* components, uint32_t count, const char* const* second = kGood,
                   uint32_t second_count = 2) {
  static sleep_synth_def modes[3];
  modes[0] = {"bad", count, components};
  modes[1] = {"second", second_count, second};
  modes[2] = {"good", 2, kGood};
  static sleep_presynth_def def;
  def = {"bad", 3, modes, 0};
  sleep_registry_register_presynth(&def);
}
void RegisterWithMask(uint32_t mode_count, uint32_t mask) {
  static sleep_presynth_def def;
  def = {"masked", mode_count, sleep_synth_def_table.modes, mask};
  sleep_registry_register_presynth(&def);
}
const FatalRow kFatalRows[] = {
    {"a third statistics word", [] { sleep_stats_take_word(2); }, "Bad statistics word", {2, 0, 0}},
    // Without the plugin the start-up holdoff's release has nothing to release.
    {"a holdoff release without the plugin", [] {
       sleep_holdoff_init();
       rcevt_signal_name("rcinit:initgroups");
     },
     "Holdoff client not created", {0, 0, 0}, true},
    {"a duration slot set twice", [] { sleep_stats_set_duration(1, 5); sleep_stats_set_duration(1, 6); },
     "Statistics slot already set", {1, 0, 0}},
    {"an adjustment without a deadline", [] { sleep_npa_scheduler_clear_deadline(); sleep_npa_scheduler_adjust(100); },
     "Scheduler adjustment without a deadline", {0, 0, 0}},
    {"idle routine 3", [] { sleep_os_set_idle_function(3); }, "Invalid idle routine", {3, 0, 0}},
    {"a null LPR", [] { sleep_lpr_register(nullptr); }, "NULL LPR", {0, 0, 0}},
    {"a solver without a name", [] {
       static const sleep_solver_type unnamed = {nullptr, nullptr, [](const sleep_solver_input*, sleep_solver_output*) {},
                                                 nullptr};
       sleep_solver_set(&unnamed);
     },
     "Solver without a name", {0, 0, 0}},
    {"a null pre-synthesized LPR", [] { sleep_registry_register_presynth(nullptr); }, "NULL Pre-Synthesized Lpr", {0, 0, 0}},
    {"a second pre-synthesized LPR", [] { sleep_registry_register_presynth(&sleep_synth_def_table); },
     "Second pre-synthesized LPR for the core", {0, 0, 0}},
    {"a pre-synthesized LPR of two modes", [] { RegisterWithMask(2, 1); }, "Pre-synthesized LPR needs three modes",
     {2, 0, 0}, true},
    {"a pre-synthesized LPR shared by cores 1 and 2", [] { RegisterWithMask(3, 0x6); },
     "Pre-synthesized LPR shared by several cores", {6, 0, 0}, true},
    {"a component without a mode name", [] { RegisterFirst(kNoDot, 2); }, "Bad component name", {1, 0, 0}, true},
    {"an LPR name of 32 characters", [] { RegisterFirst(kLongName, 2); }, "Bad component name", {1, 0, 0}, true},
    {"an LPR name of 31 characters", [] { RegisterFirst(kLongestName, 2); }, "Unknown component mode", {1, 0, 0}, true},
    {"an unknown component mode", [] { RegisterFirst(kUnknown, 2); }, "Unknown component mode", {1, 0, 0}, true},
    {"six components", [] { RegisterFirst(kSix, 6); }, "Too many components", {6, 0, 0}, true},
    // The first mode makes the LPR mode a component twice, the second a third and a
    // fourth time.
    {"a mode in four synthesized modes", [] { RegisterFirst(kTwice, 2, kTwice, 2); },
     "Mode in too many synthesized modes", {1, 0, 0}, true},
    {"a disabled mode while none is enabled", [] { sleep_registry_mode_changed(sleep_registry()->modes[0]); },
     "Enabled mode count out of range", {0xFFFFFFFFu, 0, 0}},
    {"a fourth enabled mode", [] {
       sleep_synth_lprm* m = sleep_registry()->modes[0];
       m->disabled = 0;
       for (int i = 0; i < 4; ++i) sleep_registry_mode_changed(m);
     },
     "Enabled mode count out of range", {4, 0, 0}},
};
const FatalRow* g_fatal;

TEST(SleepFatals, EachStopsWithItsMessageAndArguments) {
  for (const FatalRow& row : kFatalRows) {
    g_fatal = &row;
    sim::testing::run_isolated([](sim::Chip& chip) {
      npa_test::boot(chip, [] {
        if (!g_fatal->alone) start();
        g_fatal->call();
      });
      ASSERT_TRUE(chip.core().halted()) << g_fatal->what;
      EXPECT_STREQ(chip.halt().message.c_str(), g_fatal->message) << g_fatal->what;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(chip.halt().args[i], g_fatal->args[i]) << g_fatal->what << ", argument " << i;
    });
  }
}

FW_TEST(SleepStats, SlotsAreReadOnceAndADoubleWriteIsFatal) {
  npa_test::boot(chip, [] {
    start();
    sleep_stats_set_duration(0, 42);
    EXPECT_EQ(sleep_stats_take_duration(0), 42u);
    sleep_stats_set_time(1, 0x123456789ull);
    EXPECT_EQ(sleep_stats_take_time(1), 0x123456789ull);
    EXPECT_EQ(sleep_stats_take_time(1), 0u);
    sleep_stats_set_duration(2, 5);
    sleep_stats_set_duration(2, 6);
  });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Statistics slot already set");
}

}  // namespace
