// The sleep path in the whole firmware: the start-up holdoff, the idle routine the
// plug-in selects, "/core/cpu/vdd" and the full entry choosing a mode on virtual time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chip_io.h"
#include "diag.h"
#include "firmware_test.h"
#include "rpm_test_support.h"
#include "sleep.h"
#include "sleep_test_support.h"
#include "sleep_target.h"
#include "ubsp.h"

namespace {

// Power collapses entered since the test's mark.
uint32_t collapse_mark;
void mark_collapses() { collapse_mark = sleep_target_collapses(); }
uint32_t collapses() { return sleep_target_collapses() - collapse_mark; }

using sleep_test::count;
using sleep_test::radios_idle;

FW_TEST(SleepBoot, HoldoffUntilStartupThenTheRegistryChoosesTheRoutine) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  sleep_test::component(chip, [] {
    const sleep_idle_state* s = sleep_idle_plugin_state();
    EXPECT_EQ(s->holdoff_released, 1u);
    EXPECT_EQ(s->holdoff_count, 0);
    EXPECT_EQ(count(npa_test::read_log("Sleep Info"), "sleep_holdoff_release_cb()"), 1u);
    // The power manager enabled "kvt_pm", but an active radio keeps the latency limit
    // below every mode's latency: SWFI only.
    EXPECT_EQ(sleep_registry()->modes[2]->disabled, 0);
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_SWFI);
    radios_idle();
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_DEFAULT);
    pm_vote_power_mode(0x10000003, 0xFFFF);  // WLAN active again
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_SWFI);
  });
}

FW_TEST(SleepBoot, CoreVddHeldKeepsTheCoreOutOfCollapse) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static npa_client_handle vdd;
  sleep_test::component(chip, [] {
    radios_idle();
    vdd = npa_create_sync_client("/core/cpu/vdd", "test", NPA_CLIENT_REQUIRED);
    ASSERT_NE(vdd, nullptr);
    npa_issue_scalar_request(vdd, 1);
    EXPECT_EQ(sleep_registry()->modes[2]->disabled, 1);
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_SWFI);
    mark_collapses();
  });
  chip.run_for(19200 * 200);
  sleep_test::component(chip, [] {
    EXPECT_EQ(collapses(), 0u);
    npa_complete_request(vdd);
    EXPECT_EQ(sleep_registry()->modes[2]->disabled, 0);
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_DEFAULT);
  });
}

// Diag's vote against sleep (after a host request) holds "/core/cpu/vdd": the core
// only does SWFI; its release lets the full entry choose mode 2 again.
FW_TEST(SleepBoot, DiagsVoteAgainstSleepKeepsTheCoreToSwfi) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  sleep_test::component(chip, [] {
    radios_idle();
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_DEFAULT);
    diag_note_request_received();
    diag_sleep_vote(2, false);
    EXPECT_EQ(npa_find_resource("/core/cpu/vdd")->active_state, 1u);
    EXPECT_EQ(sleep_registry()->modes[2]->disabled, 1);
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_SWFI);
    diag_sleep_vote(2, true);
    EXPECT_EQ(npa_find_resource("/core/cpu/vdd")->active_state, 0u);
    EXPECT_EQ(sleep_os_idle_index(), SLEEP_IDLE_DEFAULT);
    mark_collapses();
  });
  chip.run_for(19200 * 100);
  EXPECT_GT(collapses(), 0u);
}

FW_TEST(SleepBoot, TheFullEntryEntersModeTwoBeforeATimer) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  sleep_test::component(chip, [] {
    radios_idle();
    mark_collapses();
    npa_test::read_log("Sleep Info");
  });
  chip.run_for(19200 * 100);  // a few 13 ms cycles: the log keeps them all
  sleep_test::component(chip, [] {
    EXPECT_GT(collapses(), 0u);
    const std::vector<std::string> log = npa_test::read_log("Sleep Info");
    EXPECT_GT(count(log, "Mode chosen: (\"kvt_pm.powercollapse + cpu_vdd.headswitched\")"), 0u);
    EXPECT_GT(count(log, "Entering modes"), 0u);
    EXPECT_GT(count(log, "Solver entry (cpu frequency: 240000)"), 0u);
    // Each collapse is woken locally.
    EXPECT_GT(count(log, "Master wakeup stats (reason: Timer)") + count(log, "Master wakeup stats (reason: Rude)"), 0u);
  });
}

}  // namespace

namespace {

uint8_t command_byte(sim::Chip& chip, uint32_t i) {
  return static_cast<uint8_t>(chip.memory().hw_value(0xFB219080 + (i & ~3u)) >> ((i & 3u) * 8));
}

FW_TEST(SleepSpm, StartupLoadsTheSequencesAndSelectionPatchesTheHandshake) {
  rpm_test::boot(chip);
  const std::vector<uint8_t> expected = {0x10, 0x03, 0x10, 0x0F,  // clock gating at 0
                                         0xA0, 0x7B, 0x20, 0x00, 0x0B, 0xA0, 0x60, 0x50, 0x30, 0x40, 0x70, 0x03, 0x70, 0x2F,
                                         0x80, 0x90, 0x3B, 0x40, 0x1F, 0x30, 0x4B, 0x50, 0x60, 0x00, 0x6B, 0x20, 0x0F};
  std::vector<uint8_t> memory;
  for (uint32_t i = 0; i < expected.size(); ++i) memory.push_back(command_byte(chip, i));
  EXPECT_EQ(memory, expected);
  EXPECT_EQ(chip.memory().hw_value(0xFB219034), 0x60u);
  diag_test::Host host(chip);
  // Read on the core: the next SWFI selects clock gating again.
  static uint32_t control, handshake0, handshake1;
  sleep_test::component(chip, [] {
    HAL_spm_SetLowPowerMode(0, 3, 0);
    control = in_dword(0xFB219030);
    handshake0 = in_dword(0xFB219080 + 12) >> 24;
    HAL_spm_SetLowPowerMode(0, 3, 1);
    handshake1 = in_dword(0xFB219080 + 12) >> 24;
  });
  EXPECT_EQ((control >> 4) & 0x7F, 4u);  // the power-collapse sequence starts at 4
  EXPECT_TRUE(control & 0x10000);
  EXPECT_EQ(handshake0, 0x07u);  // byte 4 + 11 = 15
  EXPECT_EQ(handshake1, 0x03u);
  sleep_test::component(chip, [] { HAL_spm_SetLowPowerMode(0, 7, 1); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "HAL_spm_SetLowPowerMode: Low Power Mode %d. Not supported");
}

}  // namespace

namespace {

// "cxo.shutdown" posts the crystal's vote in the sleep set and "rpm.sync" sends it and
// waits for the acknowledgement. (The firmware's 20 ms timer keeps whole-image sleeps
// below mode 1's threshold, so the mode functions run here from a component.)
FW_TEST(SleepBoot, CxoAndRpmModesSendTheSleepSetToTheResourcePowerProcessor) {
  sim::RpmPeer& rpm = rpm_test::boot(chip);
  diag_test::Host host(chip);
  EXPECT_FALSE(rpm.state(1, 0x306B6C63, 0, 0x62616E45).has_value());
  static std::vector<std::string> log;
  sleep_test::component(chip, [] {
    sleep_lprm* sync = sleep_lprm_find("rpm", "sync");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->enabled, 1);  // enabled at start-up
    npa_test::read_log("Sleep Info");
    const uint32_t locked = oru_int_lock();
    sleep_lprm_find("cxo", "shutdown")->enter_func(0);  // in mode 1's order
    sync->enter_func(0x123456789ull);
    sync->exit_func();
    if (!locked) oru_int_free();
    log = npa_test::read_log("Sleep Info");
  });
  EXPECT_EQ(count(log, " Sleep set sent (wakeup time requested: 0x123456789)"), 1u);
  ASSERT_TRUE(rpm.state(1, 0x306B6C63, 0, 0x62616E45).has_value());  // "clk0" 0 "Enab"
  EXPECT_EQ(*rpm.state(1, 0x306B6C63, 0, 0x62616E45), 0u);
  EXPECT_FALSE(chip.core().halted());
}

}  // namespace

namespace {

// The "cpu_vdd" LPR's init: the wake latency register and CMEM record 10 (the latency
// the low-power image leaves for this image, 0xF00 more).
FW_TEST(SleepBoot, CpuVddInitLeavesTheWakeLatencyForTheLowPowerImage) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t record10, mode_exited;
  sleep_test::component(chip, [] {
    record10 = in_dword(ubsp_cmem_alloc(4, UBSP_CMEM_ID_SLEEP_LATENCY));
    mode_exited = in_dword(sleep_cpu_vdd_mode_record()) & 0xFF;
  });
  const uint32_t latency = chip.memory().hw_value(0xFB21C124);
  EXPECT_TRUE(latency == 0xC0 || latency == 0x5A00) << latency;
  EXPECT_EQ(latency, (chip.memory().hw_value(0xFB21C004) & 0x6) ? 0x5A00u : 0xC0u);
  EXPECT_EQ(record10, latency + 0xF00);
  EXPECT_EQ(mode_exited, 0u);
}

}  // namespace

namespace {

// An interrupt pending just before keeps the core up: the collapse's wait for
// interrupt returns, the assisted entry says so and the wake is accounted locally
// (3 when the deadline passed, else 4).
FW_TEST(SleepBoot, ACollapseWhoseWaitReturnsIsAccountedAsALocalWake) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static uint32_t reason;
  static uint64_t deadline, wake, before, after;
  static std::vector<std::string> log;
  sleep_test::component(chip, [] {
    // Hold the supply so that the sleep task itself stays to SWFI meanwhile.
    npa_client_handle vdd = npa_create_sync_client("/core/cpu/vdd", "test", NPA_CLIENT_REQUIRED);
    npa_issue_scalar_request(vdd, 1);
    npa_test::read_log("Sleep Info");
    deadline = sleep_now() + 19200;
    const uint32_t locked = oru_int_lock();
    sim::Chip::current().interrupts().pulse(57);  // the resource-power processor's wake-up line
    sleep_lprm_find("cpu_vdd", "headswitched_handshake")->enter_func(deadline);
    if (!locked) oru_int_free();
    reason = sleep_stats_take_word(0);
    wake = sleep_stats_take_time(0);
    before = sleep_stats_take_time(1);
    after = sleep_stats_take_time(2);
    sleep_stats_take_duration(0);
    sleep_lprm_find("cpu_vdd", "headswitched_handshake")->exit_func();
    sleep_stats_take_duration(2);
    log = npa_test::read_log("Sleep Info");
  });
  EXPECT_EQ(count(log, "RPM assisted PC not successful"), 1u);
  EXPECT_TRUE(reason == 3 || reason == 4) << reason;
  EXPECT_EQ(wake, reason == 3 ? deadline : after);
  EXPECT_LE(before, after);
  uint32_t wake_word = 0;
  std::memcpy(&wake_word, chip.memory().to_host(0xFC429FD0, 4), 4);
  EXPECT_EQ(wake_word, static_cast<uint32_t>(deadline));  // the wake time for the peer
  EXPECT_EQ(chip.memory().hw_value(0xFB21C128), 2u);
  EXPECT_EQ(chip.spm().power_downs(), 0u);
  EXPECT_EQ(chip.spm().refused(), 1u);
}

}  // namespace
