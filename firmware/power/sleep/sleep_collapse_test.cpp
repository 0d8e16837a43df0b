// The power collapse on virtual time: the core powers down in the chip's sequencer
// and the warm boot resumes the sleeping context, woken by the local wake-up timer
// or by the resource-power processor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "boot_debug.h"
#include "cache_mmu.h"
#include "chip_io.h"
#include "diag.h"
#include "firmware_test.h"
#include "hostcomm_test_support.h"
#include "peer_rpm.h"
#include "oru.h"
#include "oru_timer.h"
#include "rpm_test_support.h"
#include "rpmclient.h"
#include "sleep.h"
#include "sleep_test_support.h"
#include "sleep_target.h"
#include "timer.h"

namespace {

using sleep_test::count;
using sleep_test::radios_idle;

// The hexadecimal value after `key` in each line that has it.
std::vector<uint64_t> values_after(const std::vector<std::string>& log, const std::string& key) {
  std::vector<uint64_t> out;
  for (const auto& l : log) {
    const size_t at = l.find(key);
    if (at != std::string::npos) out.push_back(std::strtoull(l.c_str() + at + key.size(), nullptr, 16));
  }
  return out;
}

std::vector<uint32_t>& progress_codes() {
  static std::vector<uint32_t> codes;
  return codes;
}

timer_type g_timer;
uint64_t g_timer_due, g_timer_fired;
void OnTimer(timer_cb_data_type) { g_timer_fired = sleep_now(); }

// Mode 2 with the local wake-up timer (the crystal held on keeps the assisted modes
// out of reach): each collapse is woken by line 148 at the programmed tick (the deadline less the backoff), the warm boot resumes the sleep
// task, and a kernel timer set across several collapses still fires on time.
FW_TEST(SleepCollapse, LocalWakeUpTimerWakesTheCoreAtTheProgrammedTick) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<std::string> debug, info;
  static std::vector<uint64_t> fired_all;
  static uint32_t collapses_before;
  sleep_test::component(chip, [] {
    radios_idle();
    // A clock that needs the crystal through sleep leaves mode 2 the deepest.
    npa_issue_scalar_request(npa_create_sync_client("/xo/cxo", "crystal user", NPA_CLIENT_REQUIRED), 2);
    // With automatic backoff, every timer wake feeds the mode's backoff statistics.
    sleep_registry()->modes[2]->attributes |= SLEEP_LPRM_AUTO_BACKOFF;
    npa_test::read_log("Sleep Info");
    npa_test::read_log("Sleep Debug");
    timer_def(&g_timer, &timer_null_group, nullptr, 0, OnTimer, 0);
    g_timer_due = sleep_now() + 50 * 19200;
    timer_set_64(&g_timer, 50, 0, T_MSEC);
  });
  chip.memory().reg(sim::kBootProgress).on_write = [](uint32_t, uint32_t written) {
    progress_codes().push_back(written >> 1 & 0xff);
  };
  // The processor's interrupt interface is switched off for each collapse and on after.
  static std::vector<uint32_t> gic_writes;
  gic_writes.clear();
  chip.memory().reg(0xFB20C000).on_write = [](uint32_t, uint32_t written) { gic_writes.push_back(written & 1); };
  const uint32_t downs_before = chip.spm().power_downs();
  collapses_before = sleep_target_collapses();
  const size_t fired_before = chip.spm().wake_timer_firings().size();
  const uint32_t warm_before = chip.memory().read(BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_WARM_BOOT_COUNT, 4);
  chip.run_for(19200 * 60);
  sleep_test::component(chip, [] {
    debug = npa_test::read_log("Sleep Debug");
    info = npa_test::read_log("Sleep Info");
    fired_all = sim::Chip::current().spm().wake_timer_firings();  // those the logs cover
  });
  chip.memory().reg(0xFB20C000).on_write = nullptr;
  const uint32_t downs = chip.spm().power_downs() - downs_before;
  ASSERT_GE(downs, 3u);
  EXPECT_GE(static_cast<uint32_t>(std::count(gic_writes.begin(), gic_writes.end(), 0u)), downs);
  EXPECT_GE(static_cast<uint32_t>(std::count(gic_writes.begin(), gic_writes.end(), 1u)), downs);
  ASSERT_FALSE(gic_writes.empty());
  EXPECT_EQ(gic_writes.back(), 1u);
  EXPECT_EQ(sleep_target_collapses() - collapses_before, downs);
  EXPECT_EQ(chip.memory().read(BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_WARM_BOOT_COUNT, 4) - warm_before, downs);
  // Each timer wake's latency went into mode 2's statistics row (word 1 is 0): back
  // within a millisecond of the programmed tick. Local wakes only.
  const sleep_latency_accumulator* wake = sleep_stats_accumulator(0, 0, SLEEP_STATS_WAKEUP);
  ASSERT_NE(wake, nullptr);
  EXPECT_GE(wake->count, 3u);
  EXPECT_LE(wake->min, wake->max);
  EXPECT_LT(wake->max, 19200u);
  EXPECT_GE(wake->total, wake->max);
  EXPECT_EQ(sleep_stats_accumulator(0, 0, SLEEP_STATS_RPM_WAKEUP)->count, 0u);
  // Three timer wakes or more: evaluated after the first (period 1 to 2) and after the
  // next two (2 to 4).
  EXPECT_GE(sleep_registry()->modes[2]->backoff_stats.period, 4u);

  // Every firing of the wake-up timer came at a tick the entry programmed, its
  // backoff deadline.
  const std::vector<uint64_t> programmed = values_after(debug, "(expected wakeup: 0x");
  const std::vector<uint64_t> backoff = values_after(info, "(backoff deadline: 0x");
  const std::vector<uint64_t> fired(fired_all.begin() + static_cast<std::ptrdiff_t>(fired_before), fired_all.end());
  ASSERT_GE(fired.size(), 3u);
  for (uint64_t tick : fired) EXPECT_NE(std::find(programmed.begin(), programmed.end(), tick), programmed.end()) << tick;
  for (size_t i = 0; i < std::min(programmed.size(), backoff.size()); ++i) EXPECT_EQ(programmed[i], backoff[i]) << i;

  EXPECT_GT(count(info, "Mode chosen: (\"kvt_pm.powercollapse + cpu_vdd.headswitched\")"), 0u);
  // Woken by its own timer, each collapse is a local timer wake (reason 3).
  EXPECT_GE(count(info, "Master wakeup stats (reason: Timer)"), 3u);
  EXPECT_EQ(count(info, "Master wakeup stats (reason: Rude)"), 0u);
  EXPECT_EQ(count(info, "RPM assisted PC not successful"), 0u);
  // The wake-up the entry reports is the timer's own: at or after the programmed tick,
  // within a millisecond.
  std::vector<std::string> timer_wakes;
  for (const auto& l : info)
    if (l.find("Master wakeup stats (reason: Timer)") != std::string::npos) timer_wakes.push_back(l);
  const std::vector<uint64_t> actual = values_after(timer_wakes, "(Actual: 0x");
  const std::vector<uint64_t> expected = values_after(timer_wakes, "(Expected: 0x");
  ASSERT_GE(actual.size(), 3u);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_GE(actual[i], expected[i]) << i;
    EXPECT_LT(actual[i] - expected[i], 19200u) << i;
  }

  // Progress: 0x16 before each power-down, 0x17 at each resume.
  const auto& codes = progress_codes();
  EXPECT_EQ(static_cast<uint32_t>(std::count(codes.begin(), codes.end(), 0x16u)), downs);
  EXPECT_GE(static_cast<uint32_t>(std::count(codes.begin(), codes.end(), 0x17u)), downs);
  const auto first16 = std::find(codes.begin(), codes.end(), 0x16u);
  EXPECT_NE(std::find(first16, codes.end(), 0x17u), codes.end());
  // The warm boot's codes come between; the resume point's 0x17 is the last before the
  // next power-down.
  for (auto at = first16; at != codes.end();) {
    const auto next = std::find(at + 1, codes.end(), 0x16u);
    ASSERT_GT(next - at, 1);
    EXPECT_EQ(*(next - 1), 0x17u) << "after power-down " << (at - first16);
    at = next;
  }
  EXPECT_EQ(chip.memory().read(0xFB21C088, 4) & 1, 1u);  // the target's sleep enable stays set

  // The kernel timer fired on time across the collapses.
  ASSERT_NE(g_timer_fired, 0u);
  EXPECT_GE(g_timer_fired, g_timer_due);
  EXPECT_LT(g_timer_fired - g_timer_due, 19200u / 10) << g_timer_fired - g_timer_due;
  EXPECT_FALSE(chip.core().halted());
}

// Mode 1's components as the entry runs them, with the deadline handed to the
// resource-power processor: it applies the sleep set, wakes the core at the
// deadline (reason 0 "Timer") or early ("Rude"), and the firmware takes its wake
// time and reason from the processor's sleep record.
struct AssistedWake {
  uint64_t deadline;
  uint32_t reason;
  uint64_t wake;
  uint64_t before;  // the time handed on as the collapse began
  uint32_t spm_enabled;  // SPM control bit 0 after the mode's exit
};
AssistedWake g_assisted;

// Sleeps before the firmware's next timer, as the entry would (its periodic timers
// come every 13 ms or so): at most `ticks`, at least 6 ms.
void assisted_sleep_for(uint64_t ticks) {
  uint64_t till = timer_get_time_till_first_non_deferrable_timer();
  if (till < 8 * 19200) {
    sim::Chip::current().core().consume(till + 192);  // past that timer
    till = timer_get_time_till_first_non_deferrable_timer();
  }
  ticks = std::min(ticks, till - 19200);
  const uint32_t locked = oru_int_lock();
  sleep_synth_lprm* mode = sleep_registry()->modes[1];
  g_assisted.deadline = sleep_now() + ticks;
  sleep_synth_enter(mode, g_assisted.deadline, 0, 0);
  sleep_synth_exit(mode, 0, 0);
  g_assisted.reason = sleep_stats_take_word(0);
  g_assisted.wake = sleep_stats_take_time(0);
  g_assisted.before = sleep_stats_take_time(1);
  g_assisted.spm_enabled = in_dword(sim::Spm::kControl) & 1;
  sleep_stats_take_time(2);
  sleep_stats_take_word(1);
  if (!locked) oru_int_free();
}

FW_TEST(SleepCollapse, ResourcePowerProcessorWakesTheCoreAtTheDeadlineOrEarly) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  constexpr uint32_t kClk0 = 0x306B6C63, kEnab = 0x62616E45;
  sleep_test::component(chip, [] { assisted_sleep_for(10 * 19200); });
  ASSERT_EQ(rpm.sleeps().size(), 1u);
  const uint32_t downs = chip.spm().power_downs();
  const sim::RpmPeer::Sleep& s = rpm.sleeps()[0];
  EXPECT_EQ(s.requested, g_assisted.deadline);
  EXPECT_EQ(s.woke, g_assisted.deadline);
  EXPECT_EQ(s.reason, sim::RpmPeer::kReasonTimer);
  ASSERT_TRUE(s.applied.count({kClk0, 0, kEnab}));
  EXPECT_EQ(s.applied.at({kClk0, 0, kEnab}), 0u);  // the crystal's sleep vote was in force
  EXPECT_EQ(g_assisted.reason, 0u);
  EXPECT_EQ(g_assisted.wake, g_assisted.deadline);
  EXPECT_GT(g_assisted.before, 0u);
  EXPECT_LE(g_assisted.before, s.requested);  // taken before the core went down
  EXPECT_EQ(g_assisted.spm_enabled, 0u);  // the exit leaves a plain wait for interrupt a plain wait

  rpm.set_wake_early(5 * 19200);
  sleep_test::component(chip, [] { assisted_sleep_for(10 * 19200); });
  ASSERT_EQ(rpm.sleeps().size(), 2u);
  EXPECT_EQ(rpm.sleeps()[1].woke, g_assisted.deadline - 5 * 19200);
  EXPECT_EQ(g_assisted.reason, 1u);  // "Rude"
  EXPECT_EQ(g_assisted.wake, g_assisted.deadline - 5 * 19200);
  EXPECT_GE(chip.spm().power_downs(), downs + 1);
  EXPECT_FALSE(chip.core().halted());
}

// A booted image whose radios are idle, left alone: every power-down as long as the
// solver's threshold for mode 1 has the resource-power processor's help, which applies
// the crystal's sleep vote and wakes the core at the tick it was handed; a kernel
// timer is served on time out of such a sleep, and a host packet that comes during
// one wakes the core at once and is answered.
constexpr uint64_t kMs = 19200;
constexpr uint64_t kAssistedThreshold = 0x62BD5;  // the lookup table's entry for mode 1
timer_type g_idle_timer;
uint64_t g_idle_timer_fired;
void OnIdleTimer(timer_cb_data_type) { g_idle_timer_fired = sleep_now(); }

FW_TEST(SleepIdle, AnIdleImageSleepsAssistedAndWakesOnTimeOrForAHostPacket) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  constexpr uint32_t kClk0 = 0x306B6C63, kEnab = 0x62616E45;
  sim::SmemPeer& apps = *hostcomm_test::apps_peer();
  const int sys_mon = apps.open_port("sys_mon", 6, 1024);
  static uint64_t due;
  sleep_test::component(chip, [] {
    radios_idle();
    timer_def(&g_idle_timer, &timer_null_group, nullptr, 0, OnIdleTimer, 0);
    due = sleep_now() + 3000 * kMs;
    timer_set_64(&g_idle_timer, 3000, 0, T_MSEC);
  });
  const size_t downs_before = chip.spm().downs().size();
  const size_t sleeps_before = rpm.sleeps().size();
  chip.run_for(10000 * kMs);
  ASSERT_FALSE(chip.core().halted());

  const auto& downs = chip.spm().downs();
  const auto& sleeps = rpm.sleeps();
  std::vector<sim::Spm::Down> assisted;
  for (size_t i = downs_before; i < downs.size(); ++i) {
    if (downs[i].rpm) assisted.push_back(downs[i]);
    else EXPECT_LT(downs[i].up - downs[i].down, kAssistedThreshold) << "a long sleep alone at " << downs[i].down;
  }
  ASSERT_GE(assisted.size(), 10u);
  const size_t in_progress = chip.spm().powered_down() ? 1 : 0;  // still asleep at the end
  ASSERT_EQ(sleeps.size() - sleeps_before - in_progress, assisted.size());
  uint64_t asleep = 0;
  for (size_t i = 0; i < assisted.size(); ++i) {
    const sim::RpmPeer::Sleep& s = sleeps[sleeps_before + i];
    SCOPED_TRACE(i);
    EXPECT_EQ(s.reason, sim::RpmPeer::kReasonTimer);
    EXPECT_EQ(s.woke, s.requested);
    EXPECT_EQ(assisted[i].up, s.woke);
    ASSERT_TRUE(s.applied.count({kClk0, 0, kEnab}));
    EXPECT_EQ(s.applied.at({kClk0, 0, kEnab}), 0u);  // the crystal off while the core sleeps
    asleep += assisted[i].up - assisted[i].down;
  }
  // Nothing to do: the core spends most of the time in the assisted mode.
  EXPECT_GT(asleep, 10000 * kMs / 2);
  // The timer: the sleep before it ends a backoff ahead of it (3.1 ms, which the
  // image's own wake-up statistics may move), and it fires on its tick.
  ASSERT_NE(g_idle_timer_fired, 0u);
  EXPECT_GE(g_idle_timer_fired, due);
  EXPECT_LT(g_idle_timer_fired - due, kMs);
  const auto before_timer =
      std::find_if(assisted.rbegin(), assisted.rend(), [](const sim::Spm::Down& d) { return d.up <= due; });
  ASSERT_NE(before_timer, assisted.rend());
  EXPECT_LT(due - before_timer->up, 10 * kMs);

  // A host packet in the middle of an assisted sleep.
  const size_t sleeps_now = sleeps.size();
  ASSERT_EQ(chip.run_until([&] { return rpm.sleeps().size() > sleeps_now && sim::Chip::current().spm().powered_down(); },
                           1000 * kMs),
            sim::Core::Stop::Reached);
  chip.run_for(5 * kMs);
  ASSERT_TRUE(chip.spm().powered_down());
  const uint64_t sent = chip.clock().now();
  const std::string restart = "ssr:modem:before_shutdown";
  ASSERT_TRUE(apps.write_packet(sys_mon, restart));
  bool answered = false;
  for (int i = 0; i < 50 && !answered; ++i) {
    chip.run_for(kMs);
    for (const auto& p : apps.read_packets(sys_mon)) answered |= std::string(p.begin(), p.end()).rfind(restart, 0) == 0;
  }
  EXPECT_TRUE(answered) << "the host's packet was not answered";
  const sim::RpmPeer::Sleep& woken = rpm.sleeps()[sleeps_now];
  EXPECT_EQ(woken.reason, sim::RpmPeer::kReasonRude);
  EXPECT_GE(woken.woke, sent);
  EXPECT_LT(woken.woke - sent, kMs / 10);
  EXPECT_LT(woken.woke, woken.requested);
  // The resource-power processor's wake-ups went into the statistics: each one the
  // time from just before the power-down to the wake it recorded, so above 0 and below
  // the whole run.
  uint32_t rpm_wakes = 0;
  for (uint32_t row = 0; row < SLEEP_STATS_ROWS; ++row) {
    const sleep_latency_accumulator* a = sleep_stats_accumulator(row, 0, SLEEP_STATS_RPM_WAKEUP);
    ASSERT_NE(a, nullptr);
    if (!a->count) continue;
    rpm_wakes += a->count;
    EXPECT_GT(a->min, 0u) << row;
    EXPECT_LT(a->max, 10000 * kMs) << row;
  }
  EXPECT_GE(rpm_wakes, assisted.size());
  EXPECT_FALSE(chip.core().halted());
}

// The entry's early exits: an interrupt pending, or a timer already due, returns at
// once without SWFI and without entering a mode.
FW_TEST(SleepEntry, APendingInterruptOrADueTimerIsAnEarlyExit) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<std::string> log;
  static uint32_t collapses, still_locked[2];
  sleep_test::component(chip, [] {
    radios_idle();
    npa_test::read_log("Sleep Debug");
    const uint32_t before = sleep_target_collapses();
    uint32_t locked = oru_int_lock();
    sim::Chip::current().interrupts().pulse(57);
    sleep_os_enter();
    still_locked[0] = oru_int_lock();  // the exit restores the caller's (locked) state
    if (!locked) oru_int_free();  // the pending line is taken here
    locked = oru_int_lock();
    sim::Chip::current().core().consume(timer_get_time_till_first_non_deferrable_timer());
    sleep_os_enter();
    still_locked[1] = oru_int_lock();
    if (!locked) oru_int_free();
    collapses = sleep_target_collapses() - before;
    log = npa_test::read_log("Sleep Debug");
  });
  EXPECT_EQ(collapses, 0u);
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(count(log, "Early Exit (min_duration: 0x"), 2u);
  EXPECT_EQ(count(log, "(ints pending: true)"), 2u);
  EXPECT_EQ(count(log, "Early Exit (min_duration: 0x0) "), 1u);
  EXPECT_EQ(count(log, "Short SWFI"), 0u);
  EXPECT_NE(still_locked[0], 0u);
  EXPECT_NE(still_locked[1], 0u);
}

// A chosen mode whose enter and exit latencies do not fit before the deadline is not
// entered: the entry only waits for an interrupt (SWFI) and leaves.
void TooSlowSolve(const sleep_solver_input* in, sleep_solver_output* out) {
  out->count = 1;
  out->modes[0] = in->registry->modes[2];
  out->enter_latency = in->hard_duration > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<uint32_t>(in->hard_duration);
  out->exit_latency = 0;
  out->backoff = 0;
}
const sleep_solver_type kTooSlowSolver = {nullptr, nullptr, TooSlowSolve, "too slow"};

FW_TEST(SleepEntry, AModeWithoutTimeToEnterAndExitIsOnlyAnSwfi) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t short_entries, swfi_writes, collapses;
  sleep_test::component(chip, [] {
    radios_idle();
    sleep_solver_set(&kTooSlowSolver);
    npa_test::read_log("Sleep Debug");
    const uint32_t before = sleep_target_collapses();
    for (int i = 0; i < 4; ++i) {
      std::vector<uint32_t> writes;
      static std::vector<uint32_t>* sink;
      sink = &writes;
      sim::Chip::current().memory().reg(0xFB21C130).on_write = [](uint32_t, uint32_t v) { sink->push_back(v); };
      sleep_os_enter();
      sim::Chip::current().memory().reg(0xFB21C130).on_write = nullptr;
      if (count(npa_test::read_log("Sleep Debug"), "Short SWFI (reason: not enough time to enter and exit)") == 1) {
        ++short_entries;
        swfi_writes += static_cast<uint32_t>(writes.size());
      }
    }
    collapses = sleep_target_collapses() - before;
    sleep_solver_set(&sleep_lookup_table_solver);
  });
  ASSERT_GT(short_entries, 0u);
  EXPECT_EQ(swfi_writes, 2 * short_entries);  // each sets and clears the wait bits once
  EXPECT_EQ(collapses, 0u);
  EXPECT_FALSE(chip.core().halted());
}

// SWFI sets bits 4 and 5 of the wait control register for the wait and clears them
// after, keeping bits 0..7 and clearing the rest; the SPM is enabled only meanwhile.
FW_TEST(SleepEntry, SwfiSetsOnlyItsTwoBitsOfTheWaitControlForTheWait) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<uint32_t> writes, spm_enable;
  static uint32_t spm_after;
  sleep_test::component(chip, [] {
    npa_client_handle vdd = npa_create_sync_client("/core/cpu/vdd", "test", NPA_CLIENT_REQUIRED);
    npa_issue_scalar_request(vdd, 1);  // the sleep task stays to SWFI meanwhile
    out_dword(0xFB21C130, 0x1CA);
    writes.clear();
    sim::Chip::current().memory().reg(0xFB21C130).on_write = [](uint32_t, uint32_t v) { writes.push_back(v); };
    spm_enable.clear();
    sim::Chip::current().memory().reg(0xFB219030).on_write = [](uint32_t, uint32_t v) { spm_enable.push_back(v & 1); };
    sleep_swfi();
    sim::Chip::current().memory().reg(0xFB21C130).on_write = nullptr;
    sim::Chip::current().memory().reg(0xFB219030).on_write = nullptr;
    spm_after = in_dword(0xFB219030) & 1;
  });
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0], 0xFAu);
  EXPECT_EQ(writes[1], 0xCAu);
  EXPECT_EQ(spm_after, 0u);
  ASSERT_GE(spm_enable.size(), 2u);
  EXPECT_EQ(spm_enable.front(), 1u);  // enabled before the mode is selected
  EXPECT_EQ(spm_enable.back(), 0u);
}

// Waits until the firmware's own next timer is at least 10 ms away, so that a
// deadline set a few milliseconds ahead is the one the entry works with.
void quiet_window() {
  for (int i = 0; i < 40 && timer_get_time_till_first_non_deferrable_timer() < 10 * 19200; ++i) oru_sleep(5);
}

// Below the least duration worth sleeping (0x2934 ticks), or not above it plus the
// margin 0x149A and the quickest mode's enter and exit latency, the entry only waits
// for an interrupt; one tick more and the solver runs on the hard duration left, an
// unlimited soft duration, the latency budget (the "/core/cpu/latency" limit in
// sleep-clock ticks, times 586) and a new cycle.
sleep_solver_input g_solver_in;
uint32_t g_solver_runs;
void RecordingSolve(const sleep_solver_input* in, sleep_solver_output* out) {
  g_solver_in = *in;
  ++g_solver_runs;
  out->count = 0;
}
const sleep_solver_type kRecordingSolver = {nullptr, nullptr, RecordingSolve, "recording"};

FW_TEST(SleepEntry, DurationsAtTheSwfiThresholdsAndWhatTheSolverIsGiven) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  constexpr int kRuns = 5;
  static std::vector<std::string> logs[kRuns];
  static uint32_t runs[kRuns], cycles[kRuns], quickest, budget, usable, returned[kRuns];
  static uint64_t durations[kRuns];
  static sleep_solver_input seen[kRuns];
  sleep_test::component(chip, [] {
    radios_idle();
    sleep_solver_set(&kRecordingSolver);
    sleep_synth_lprm* q = sleep_registry()->quickest;
    ASSERT_NE(q, nullptr);
    quickest = q->enter_latency + q->exit_latency;
    usable = 0;
    for (sleep_synth_lprm* m : sleep_registry()->modes) usable += m->disabled == 0;
    // A latency limit of 0x1000 sleep-clock ticks.
    npa_issue_scalar_request(npa_create_sync_client("/core/cpu/latency", "limit", NPA_CLIENT_REQUIRED), 0x1000);
    npa_query_type latency{};
    npa_query(npa_create_query_handle("/core/cpu/latency"), 0, &latency);
    const uint64_t ticks = uint64_t{latency.data.state} * 586;
    budget = ticks > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ticks);
    const uint64_t threshold = 0x2934ull + 0x149A + quickest;
    const uint64_t d[kRuns] = {0x2934, 0x2935, threshold, threshold + 1, threshold + 2};
    for (int i = 0; i < kRuns; ++i) {
      durations[i] = d[i];
      quiet_window();
      npa_test::read_log("Sleep Debug");
      const uint32_t before = g_solver_runs;
      const uint32_t locked = oru_int_lock();
      sleep_npa_scheduler_set_deadline(sleep_now() + d[i]);
      returned[i] = sleep_os_enter();
      if (!locked) oru_int_free();
      runs[i] = g_solver_runs - before;
      seen[i] = g_solver_in;
      cycles[i] = g_solver_in.cycle_id;
      logs[i] = npa_test::read_log("Sleep Debug");
    }
    sleep_npa_scheduler_clear_deadline();
    sleep_solver_set(&sleep_lookup_table_solver);
  });
  char text[200];
  for (int i = 0; i < 3; ++i) {
    std::snprintf(text, sizeof text,
                  "Short SWFI (hard duration: 0x%llx) (soft duration: 0xffffffffffffffff) (latency budget: 0x%08x)"
                  "(num enabled LPRs: %u)",
                  static_cast<unsigned long long>(durations[i]), budget, usable);
    EXPECT_EQ(count(logs[i], text), 1u) << i << ": " << text;
    EXPECT_EQ(runs[i], 0u) << i;
  }
  for (int i = 3; i < kRuns; ++i) {
    EXPECT_EQ(runs[i], 1u) << i;
    EXPECT_EQ(seen[i].hard_duration, durations[i]) << i;
    EXPECT_EQ(seen[i].soft_duration, ~0ull) << i;
    EXPECT_EQ(seen[i].latency_budget, budget) << i;
    EXPECT_EQ(seen[i].registry, sleep_registry()) << i;
    EXPECT_EQ(seen[i].rpm_down, 0u) << i;
    std::snprintf(text, sizeof text,
                  "Short SWFI (reason: no modes chosen) (hard duration: 0x%llx) (soft duration: 0xffffffffffffffff) "
                  "(latency budget: 0x%08x)",
                  static_cast<unsigned long long>(durations[i]), budget);
    EXPECT_EQ(count(logs[i], text), 1u) << i << ": " << text;
  }
  EXPECT_NE(cycles[3], 0u);
  EXPECT_EQ(cycles[4], cycles[3] + 1);
  EXPECT_EQ(budget, 0x1000u * 586u);
  for (int i = 0; i < kRuns; ++i) EXPECT_EQ(returned[i], 0u) << i;  // the entry returns 0 in every case
  EXPECT_FALSE(chip.core().halted());
}

// A message to the resource-power processor still in flight: only an SWFI, and the
// early exit gives the scheduler and the caller's interrupt state back.
FW_TEST(SleepEntry, AMessageInFlightToTheRpmIsOnlyAnSwfi) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  rpm.hold_acks(true);
  static std::vector<std::string> debug, profiling;
  static int in_flight, tasks_locked;
  static uint32_t still_locked, collapses, wait_writes;
  sleep_test::component(chip, [] {
    radios_idle();
    kvp* k = kvp_create(16);
    const uint32_t khz = 10;
    kvp_put(k, rpm_test::kKHz, 4, &khz);
    rpm_post_request(RPM_ACTIVE_SET, rpm_test::kTst0, 9, k);
    in_flight = !rpm_is_mq_empty();
    npa_test::read_log("Sleep Debug");
    npa_test::read_log("Sleep Profiling");
    const uint32_t before = sleep_target_collapses();
    static uint32_t* sink;
    sink = &wait_writes;
    sim::Chip::current().memory().reg(0xFB21C130).on_write = [](uint32_t, uint32_t) { ++*sink; };
    const uint32_t locked = oru_int_lock();
    sleep_os_enter();
    still_locked = oru_int_lock();
    if (!locked) oru_int_free();
    sim::Chip::current().memory().reg(0xFB21C130).on_write = nullptr;
    tasks_locked = oru_tasks_are_locked();
    collapses = sleep_target_collapses() - before;
    debug = npa_test::read_log("Sleep Debug");
    profiling = npa_test::read_log("Sleep Profiling");
    kvp_destroy(k);
  });
  rpm.hold_acks(false);
  EXPECT_EQ(in_flight, 1);
  EXPECT_EQ(count(debug, "Short SWFI (reason: RPM message in flight)"), 1u);
  EXPECT_EQ(count(profiling, "Early exit (STM exit: 0x"), 1u);
  EXPECT_EQ(count(debug, "Hard wakeup durations"), 0u);
  EXPECT_EQ(wait_writes, 2u);  // the SWFI sets and clears its wait bits
  EXPECT_NE(still_locked, 0u);
  EXPECT_EQ(tasks_locked, 0);
  EXPECT_EQ(collapses, 0u);
  EXPECT_FALSE(chip.core().halted());
}

// A collapse that an interrupt already pending keeps from powering down: the 160 bytes
// of the wake-up path are prefetched (five cache lines) and the data cache cleaned
// once, the progress goes 0x16 then 0x17, the interrupt interface is back on, and the
// collapse reports that it did not happen.
FW_TEST(SleepCollapse, ACollapseThatDoesNotPowerDownReportsItAndResumes) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static bool collapsed;
  static uint64_t lines;
  static uint32_t flushes, collapses, gic, progress, debug_progress;
  static std::vector<uint32_t> codes;
  sleep_test::component(chip, [] {
    codes.clear();
    sim::Chip::current().memory().reg(sim::kBootProgress).on_write = [](uint32_t, uint32_t written) {
      codes.push_back(written >> 1 & 0xff);
    };
    // The cache wait comes after the power-down code is in the debug record too.
    sim::Register& cache_status = sim::Chip::current().memory().reg(0xFB100418);
    static std::function<void()> chained;
    chained = cache_status.on_read;
    cache_status.on_read = [] {
      debug_progress = sim::Chip::current().memory().read(BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_PROGRESS, 4);
      if (chained) chained();
    };
    const uint64_t lines_before = cache_lines_maintained();
    const uint32_t flushes_before = cache_dcache_flush_all_count();
    const uint32_t collapses_before = sleep_target_collapses();
    const uint32_t locked = oru_int_lock();
    sim::Chip::current().interrupts().pulse(57);
    collapsed = sleep_power_collapse();
    gic = in_dword(0xFB20C000) & 1;
    progress = in_dword(0xFB21C088);
    if (!locked) oru_int_free();
    sim::Chip::current().memory().reg(sim::kBootProgress).on_write = nullptr;
    cache_status.on_read = chained;
    lines = cache_lines_maintained() - lines_before;
    flushes = cache_dcache_flush_all_count() - flushes_before;
    collapses = sleep_target_collapses() - collapses_before;
  });
  EXPECT_FALSE(collapsed);
  EXPECT_EQ(lines, 160u / 32u);
  EXPECT_EQ(flushes, 1u);
  EXPECT_EQ(collapses, 1u);
  EXPECT_EQ(gic, 1u);
  EXPECT_EQ(codes, (std::vector<uint32_t>{0x16, 0x17}));
  EXPECT_EQ(debug_progress, 0x16u);
  EXPECT_EQ(chip.memory().read(BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_PROGRESS, 4), 0x17u);
  EXPECT_EQ(progress & 1, 1u);
  EXPECT_FALSE(chip.core().halted());
}

// Exactly enter + exit + 5 ticks left before the deadline is still too little.
void JustTooSlowSolve(const sleep_solver_input* in, sleep_solver_output* out) {
  out->count = 1;
  out->modes[0] = in->registry->modes[2];
  out->enter_latency = static_cast<uint32_t>(in->hard_duration - 5);
  out->exit_latency = 0;
  out->backoff = 0;
}
const sleep_solver_type kJustTooSlowSolver = {nullptr, nullptr, JustTooSlowSolve, "just too slow"};

FW_TEST(SleepEntry, TimeLeftOfExactlyEnterExitAndFiveTicksIsOnlyAnSwfi) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static std::vector<std::string> log;
  static uint32_t collapses, returned = 9;
  static uint64_t duration;
  sleep_test::component(chip, [] {
    radios_idle();
    sleep_solver_set(&kJustTooSlowSolver);
    sleep_synth_lprm* q = sleep_registry()->quickest;
    ASSERT_NE(q, nullptr);
    duration = 0x2934ull + 0x149A + q->enter_latency + q->exit_latency + 0x1000;
    quiet_window();
    npa_test::read_log("Sleep Debug");
    const uint32_t before = sleep_target_collapses();
    const uint32_t locked = oru_int_lock();
    sleep_npa_scheduler_set_deadline(sleep_now() + duration);
    returned = sleep_os_enter();
    if (!locked) oru_int_free();
    sleep_npa_scheduler_clear_deadline();
    collapses = sleep_target_collapses() - before;
    log = npa_test::read_log("Sleep Debug");
    sleep_solver_set(&sleep_lookup_table_solver);
  });
  char text[200];
  std::snprintf(text, sizeof text,
                "Short SWFI (reason: not enough time to enter and exit) (enter time: 0x%08x) (exit time: 0x00000000) "
                "(time til deadline: 0x%llx)",
                static_cast<uint32_t>(duration - 5), static_cast<unsigned long long>(duration));
  EXPECT_EQ(count(log, text), 1u) << text << " / " << (log.empty() ? "" : log.back());
  EXPECT_EQ(collapses, 0u);
  EXPECT_EQ(returned, 0u);  // the entry returns 0 here too
  EXPECT_FALSE(chip.core().halted());
}

// The power scheduler moves its deadline towards a new time, never past the timer
// deadline of the sleep entry and never backwards; a deadline already at or past the
// timer deadline stays.
struct AdjustRow {
  const char* what;
  int64_t old_from_timer;  // the scheduler deadline, relative to the timer deadline
  int64_t new_from_timer;  // the time asked for
  int64_t expected;        // the deadline after, relative to the timer deadline
  const char* log;         // the line the adjustment logs, or null
};
const AdjustRow kAdjustRows[] = {
    {"towards a time before the timer", -1000, -400, -400, "Adjusted NPA scheduler deadline"},
    {"to the time it already has", -1000, -1000, -1000, "Adjusted NPA scheduler deadline"},
    {"past the timer: stops at the timer", -1000, 500, 0, "Adjusted NPA scheduler deadline"},
    {"backwards", -1000, -1500, -1000, "Negative offset for NPA scheduler adjustment"},
    {"from the timer deadline itself", 0, 500, 0, nullptr},
};

FW_TEST(SleepScheduler, AdjustmentMovesTheDeadlineUpToTheTimerDeadline) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static int64_t after[5];
  static uint32_t early_exit_returned = 9;
  static std::vector<std::string> info[5], warnings[5];
  sleep_test::component(chip, [] {
    // A sleep entry that an interrupt cuts short still records its timer deadline.
    quiet_window();
    const uint32_t locked = oru_int_lock();
    sim::Chip::current().interrupts().pulse(57);
    early_exit_returned = sleep_os_enter();
    const uint64_t timer = sleep_os_timer_deadline();
    EXPECT_GT(timer, sleep_now() + 0x10000);
    for (int i = 0; i < 5; ++i) {
      const AdjustRow& r = kAdjustRows[i];
      npa_test::read_log("Sleep Info");
      npa_test::read_log("Sleep WarningError");
      sleep_npa_scheduler_set_deadline(timer + r.old_from_timer);
      sleep_npa_scheduler_adjust(timer + r.new_from_timer);
      const uint64_t now = sleep_now();
      after[i] = static_cast<int64_t>(now + sleep_npa_scheduler_duration(now) - timer);
      info[i] = npa_test::read_log("Sleep Info");
      warnings[i] = npa_test::read_log("Sleep WarningError");
    }
    sleep_npa_scheduler_clear_deadline();
    if (!locked) oru_int_free();
  });
  for (int i = 0; i < 5; ++i) {
    const AdjustRow& r = kAdjustRows[i];
    EXPECT_EQ(after[i], r.expected) << r.what;
    const size_t adjusted = count(info[i], "Adjusted NPA scheduler deadline");
    const size_t negative = count(warnings[i], "Negative offset for NPA scheduler adjustment");
    const std::string expected_log = r.log ? r.log : "";
    EXPECT_EQ(adjusted, expected_log == "Adjusted NPA scheduler deadline" ? 1u : 0u) << r.what;
    EXPECT_EQ(negative, expected_log == "Negative offset for NPA scheduler adjustment" ? 1u : 0u) << r.what;
  }
  char offset[40];
  std::snprintf(offset, sizeof offset, "(offset: 0x%x)", 600);
  EXPECT_EQ(count(info[0], offset), 1u);
  EXPECT_EQ(count(info[1], "(offset: 0x0)"), 1u);
  EXPECT_EQ(count(info[2], "(offset: 0x3e8)"), 1u);
  EXPECT_EQ(early_exit_returned, 0u);
  EXPECT_FALSE(chip.core().halted());
}

// The wake-up timer device: the match value goes to the compare registers (the high
// word's 24 bits), the enable to bit 0 of the control register.
FW_TEST(SleepTarget, TheWakeUpTimerDeviceProgramsItsCompareAndEnable) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t low, high, on, off;
  static uint64_t echoed;
  sleep_test::component(chip, [] {
    DalDeviceHandle* h = nullptr;
    ASSERT_EQ(DAL_StringDeviceAttach(SLEEP_WAKEUP_TIMER_DEVICE, &h), DAL_SUCCESS);
    const uint32_t locked = oru_int_lock();  // the sleep task does not reprogram it meanwhile
    EXPECT_EQ(DalWakeupTimer_SetMatchValue64(h, 0xFF00000112345678ull, &echoed), DAL_SUCCESS);
    low = in_dword(0xFB214020);
    high = in_dword(0xFB214024);
    EXPECT_EQ(DalWakeupTimer_Enable(h, 0), DAL_SUCCESS);
    off = in_dword(0xFB21402C);
    EXPECT_EQ(DalWakeupTimer_Enable(h, 1), DAL_SUCCESS);
    on = in_dword(0xFB21402C);
    if (!locked) oru_int_free();
  });
  EXPECT_EQ(low, 0x12345678u);
  EXPECT_EQ(high, 0x000001u);
  EXPECT_EQ(echoed, 0xFF00000112345678ull);
  EXPECT_EQ(off & 1, 0u);
  EXPECT_EQ(on & 1, 1u);
  EXPECT_FALSE(chip.core().halted());
}

}  // namespace
