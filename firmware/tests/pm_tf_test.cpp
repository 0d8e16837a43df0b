// The power manager's unit test on a full boot with the resource-power peer: its
// verify functions after real votes, read back from the power manager's log.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "kvt_pm_timer.h"
#include "npa_test_support.h"
#include "oru.h"
#include "pm_tf.h"
#include "rpm_test_support.h"
#include "sleep_test_support.h"
#include "ulog.h"

namespace {

using sleep_test::component;
using sleep_test::count;

std::vector<std::string> pm_log() {
  static std::vector<std::string> log;
  component(sim::Chip::current(), [] { log = npa_test::read_log("Keltro_PM Log"); });
  return log;
}

const pm_test_step& step(uint32_t id) { return pm_tf_step_table()[id]; }

// Votes one step and verifies it the way the test tasks do (mode 2 after the vote).
void play(sim::Chip& chip, uint32_t id) {
  static uint32_t s;
  s = id;
  component(chip, [] {
    pm_test_start();
    pm_vote_power_mode(step(s).vote, step(s).value);
    pm_populate_expected_test_result(&step(s), 2);
  });
}

TEST(PmUnitTestScript, StepTableMatchesItsIdsClientsAndExpectations) {
  const pm_test_step* t = pm_tf_step_table();
  uint32_t bt = 0, wlan = 0, other = 0;
  for (uint32_t i = 0; i < PM_TF_STEP_COUNT; ++i) {
    EXPECT_EQ(t[i].step, i);
    EXPECT_GT(t[i].expected_count, 0u);
    for (uint32_t e = 0; e < t[i].expected_count; ++e) {
      const pm_expected_result& r = t[i].expected[e];
      EXPECT_LT(r.resource, PM_RES_COUNT);
      // Only the rails carry an expected request record, and their state is 0.
      const bool rail = r.resource == PM_RES_LDO11 || r.resource == PM_RES_LDO19;
      EXPECT_EQ(rail, r.request != nullptr) << "step " << i;
      if (rail) {
        EXPECT_EQ(r.state, 0u);
      }
    }
    const uint32_t client = t[i].vote >> 28 & 3;
    (client == 0 ? bt : client == 1 ? wlan : other)++;
  }
  EXPECT_EQ(bt, 9u);
  EXPECT_EQ(wlan, 16u);
  EXPECT_EQ(other, 2u);
  EXPECT_EQ(t[5].wait_us, 1000000u);
  EXPECT_EQ(t[6].wait_us, 3000000u);
}

// The script as the unit test defines it: each step's wait, vote word and expected
// results {resource index, state, record}, with the LDO records A (ldo19 on), B (ldo19
// off) and C (ldo11 on). Resource indices: 1 /clk/cpu, 2 slp clock, 3 BT 32 MHz clock,
// 5 CMEM, 7 BIMC, 8 SNOC, 12 CPU latency, 13 kvt_ubsp, 15/16 kvt_core first/second,
// 17/18 kvt_pa first/second, 19 ldo11, 20 ldo19.
TEST(PmUnitTestScript, StepsAreTheScriptsWaitsVotesAndExpectations) {
  enum Rec { N, A, B, C };
  struct Want {
    uint32_t resource, state;
    Rec rec;
  };
  const struct {
    uint32_t wait, vote;
    std::vector<Want> expected;
  } script[PM_TF_STEP_COUNT] = {
      {1000000, 0x00000001, {{2, 1, N}, {12, 1, N}, {3, 32000000, N}, {1, 240000, N}}},
      {5000000, 0x00002006, {{12, 1, N}, {3, 32000000, N}, {1, 240000, N}}},
      {1000000, 0x00004002, {{2, 1, N}, {7, 20000000, N}, {12, 1, N}}},
      {1000000, 0x00002907, {{2, 1, N}, {7, 80000000, N}, {8, 80000000, N}}},
      {1000000, 0x00000D33, {{20, 0, A}, {7, 80000000, N}, {16, 3, N}}},
      {1000000, 0x00000D80, {{20, 0, B}, {7, 80000000, N}, {8, 80000000, N}}},
      {3000000, 0x00000900, {{2, 1, N}, {12, 1, N}, {18, 0, N}}},
      {5000000, 0x00000D80, {{20, 0, A}, {7, 80000000, N}, {20, 0, B}}},
      {5000000, 0x00000980, {{2, 1, N}, {12, 1, N}, {8, 20000000, N}}},
      {5000000, 0x10000001, {{12, 1, N}, {19, 0, C}, {1, 240000, N}}},
      {5000000, 0x10000006, {{12, 1, N}, {5, 0, N}, {16, 3, N}}},
      {5000000, 0x1000000A, {{12, 1, N}, {5, 1, N}, {15, 0, N}}},
      {5000000, 0x10000006, {{12, 1, N}, {5, 0, N}, {17, 0, N}}},
      {5000000, 0x1000000A, {{12, 1, N}, {5, 1, N}, {18, 0, N}}},
      {5000000, 0x10000006, {{12, 1, N}, {5, 0, N}, {7, 80000000, N}}},
      {5000000, 0x1000000A, {{12, 1, N}, {5, 1, N}, {8, 20000000, N}}},
      {5000000, 0x1000400A, {{13, 1, N}, {12, 1, N}, {5, 1, N}}},
      {5000000, 0x1000400A, {{13, 1, N}, {12, 1, N}, {8, 20000000, N}}},
      {5000000, 0x1000400A, {{13, 1, N}, {12, 1, N}, {8, 20000000, N}}},
      {5000000, 0x10002D33, {{20, 0, A}, {7, 80000000, N}, {8, 80000000, N}}},
      {5000000, 0x10002DB3, {{20, 0, A}, {7, 100000000, N}, {8, 100000000, N}}},
      {5000000, 0x10002E33, {{20, 0, A}, {7, 150000000, N}, {8, 150000000, N}}},
      {5000000, 0x10002D13, {{20, 0, B}, {7, 80000000, N}, {8, 80000000, N}}},
      {5000000, 0x10002D93, {{20, 0, B}, {7, 100000000, N}, {8, 100000000, N}}},
      {5000000, 0x10002E13, {{20, 0, B}, {7, 150000000, N}, {8, 150000000, N}}},
      {5000000, 0x32000000, {{20, 0, A}, {19, 0, C}}},
      {5000000, 0x31000000, {{20, 0, A}, {19, 0, C}}},
  };
  // The records: nine {key, 4, value} pairs; the table names the values of the first
  // seven keys.
  auto key = [](const char* k) {
    uint32_t w = 0;
    for (int i = 0; i < 4 && k[i]; ++i) w |= static_cast<uint32_t>(static_cast<uint8_t>(k[i])) << (8 * i);
    return w;
  };
  const char* const keys[7] = {"swen", "lsmd", "pcen", "pcmd", "uv", "ma", "hr"};
  const uint32_t values[4][7] = {{},
                                 {1, 1, 0, 0, 3300000, 260, 25},
                                 {0, 1, 0, 0, 0, 260, 25},
                                 {1, 1, 0, 0, 1325000, 260, 25}};
  const pm_test_step* t = pm_tf_step_table();
  for (uint32_t i = 0; i < PM_TF_STEP_COUNT; ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(i, t[i].step);
    EXPECT_EQ(script[i].wait, t[i].wait_us);
    EXPECT_EQ(script[i].vote, t[i].vote);
    ASSERT_EQ(script[i].expected.size(), t[i].expected_count);
    for (uint32_t e = 0; e < t[i].expected_count; ++e) {
      const Want& w = script[i].expected[e];
      const pm_expected_result& r = t[i].expected[e];
      EXPECT_EQ(w.resource, r.resource & 0xFF) << e;
      EXPECT_EQ(w.state, r.state) << e;
      ASSERT_EQ(w.rec != N, r.request != nullptr) << e;
      if (w.rec == N) continue;
      const uint32_t* words = static_cast<const uint32_t*>(r.request);
      for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(key(keys[k]), words[3 * k]) << keys[k];
        EXPECT_EQ(4u, words[3 * k + 1]) << keys[k];
        EXPECT_EQ(values[w.rec][k], words[3 * k + 2]) << keys[k] << " of record " << w.rec;
      }
      // The last two of the LDO's nine keys, each value four bytes long too.
      EXPECT_EQ(key("bypa"), words[21]);
      EXPECT_EQ(key("corn"), words[24]);
      EXPECT_EQ(4u, words[22]);
      EXPECT_EQ(4u, words[25]);
    }
  }
}

// The verification table: each resource index's verify function and enabled flag.
TEST(PmUnitTestScript, VerificationTableNamesEachResourcesCheck) {
  using V = void (*)(pm_resource*);
  const struct {
    V verify;
    bool enabled;
  } want[PM_RES_COUNT] = {
      {pm_verify_npa_scalar, true}, {pm_verify_npa_scalar, true}, {pm_verify_slp_clk, true},
      {pm_verify_bt_clk, true},     {pm_verify_btfm_clk, true},   {pm_verify_npa_scalar, true},
      {pm_verify_empty, false},     {pm_verify_bimc_clk, true},   {pm_verify_snoc_clk, true},
      {nullptr, false},             {pm_verify_empty, false},     {pm_verify_empty, false},
      {pm_verify_npa_scalar, true}, {pm_verify_kvt_ubsp, true},   {pm_verify_kvt_pm, true},
      {pm_verify_npa_scalar, true}, {pm_verify_npa_scalar, true}, {pm_verify_npa_scalar, true},
      {pm_verify_npa_scalar, true}, {pm_pmic_read_ldo11, true},   {pm_pmic_read_ldo19, true},
  };
  const pm_test_entry* table = pm_tf_get_test_data_table();
  for (uint32_t i = 0; i < PM_RES_COUNT; ++i) {
    EXPECT_EQ(i, table[i].index) << i;
    EXPECT_EQ(want[i].verify, table[i].verify) << i;
    EXPECT_EQ(want[i].enabled, (table[i].flags & 1) != 0) << i;
  }
}

FW_TEST(PmUnitTest, ClockFrequencyFromTheMuxConfiguration) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  static const struct {
    pm_clk_mux_config c;
    uint32_t hz;
  } rows[] = {
      {{0, 0, 1, 1}, 19200000},          // the crystal, undivided
      {{0, 0, 1, 4}, 4800000},           // divided by 4
      {{1, 2, 0, 0}, 9600000},           // M/N only
      {{1, 4, 10, 2}, (4800000 + 192000000) / 2},
      {{0, 0, 0, 0}, 0},
      {{5, 0, 1, 1}, 19200000},          // M without N: no M/N part
  };
  static std::vector<uint32_t> got;
  component(chip, [] {
    for (const auto& r : rows) got.push_back(pm_calc_clk_freq(&r.c));
    got.push_back(pm_calc_clk_freq(nullptr));
  });
  ASSERT_EQ(got.size(), std::size(rows) + 1);
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(got[i], rows[i].hz) << i;
  EXPECT_EQ(got.back(), 0u);
  EXPECT_EQ(count(pm_log(), "pm_get_clk_freq: could not detect mux config"), 1u);
}

// Attaching gives every present resource its entry; the absent PMIC clients get none.
FW_TEST(PmUnitTest, AttachGivesPresentResourcesTheirEntries) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  component(chip, [] { pm_test_start(); });
  const pm_test_entry* table = pm_tf_get_test_data_table();
  for (uint32_t i = 0; i < PM_RES_COUNT; ++i) {
    const pm_resource* r = pm_get_context()->res[i];
    EXPECT_EQ(r ? r->test : nullptr, r ? &table[i] : nullptr) << i;
  }
  EXPECT_EQ(pm_get_context()->res[PM_RES_KVT1], nullptr);
  EXPECT_EQ(table[PM_RES_ICB_ARBITER].flags & 1, 0u);
}

// Step 4 (Bluetooth active, transmit on, bandwidth 2): the scalar and clock checks
// pass against the real states, the rail's check reads both sets' records by set and
// the regulator's registers, which the resource-power processor set for record A:
// 1750000 + 31 x 50000 = 3300000 uV, enabled (status bit 5).
FW_TEST(PmUnitTest, VerifiesAStepAgainstTheRealStates) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  play(chip, 4);
  EXPECT_EQ(chip.pmic().reg(1, 0x5241), 31u);
  EXPECT_EQ(chip.pmic().reg(1, 0x5209), 0x20u);
  const auto log = pm_log();
  EXPECT_EQ(count(log, "pm_pmic_read_ldo_volt 19: 3300000, enable :1"), 1u);
  EXPECT_EQ(count(log, "pm_query_ldo_state: resouce ldo19, ldo uv: 3300000, set0"), 1u);
  EXPECT_EQ(count(log, "pm_query_ldo_state: resouce ldo19, ldo uv: 3300000, set1"), 1u);
  EXPECT_EQ(count(log, "pm_check_ldo_test_criteria: resouce ldo19, set: 0 test result: 1"), 1u);
  EXPECT_EQ(count(log, "pm_check_ldo_test_criteria: resouce ldo19, set: 1 test result: 1"), 1u);
  EXPECT_EQ(count(log, "pm_check_scalar_test_criteria: resouce /pmic/client/kvt_core, test result: 1"), 1u);
  // The reader through the client handle (no verify function uses it) sees the same state.
  component(chip, [] { pm_query_npa_client_resource_state(pm_get_context()->res[16], "kvt"); });
  EXPECT_EQ(count(pm_log(), "pm_query_npa_client_resource_state: resouce /pmic/client/kvt_core, state: 3, client: kvt"), 1u);
  // The bus clocks run on the resource-power processor: no mux to read, frequency 0.
  EXPECT_EQ(count(log, "pm_get_clk_freq failed!"), 1u);
  EXPECT_EQ(count(log, "pm_verify_bimc_clk freq=0"), 1u);
  EXPECT_EQ(count(log, "pm_tf_check_clk_test_criteria: resouce /clk/bimc, test result: 0"), 1u);
  // A regulator that did not follow its request fails the check.
  chip.pmic().set_reg(1, 0x5241, 0);
  play(chip, 4);
  EXPECT_EQ(count(pm_log(), "pm_check_ldo_test_criteria: resouce ldo19, set: 0 test result: 0"), 1u);
  EXPECT_FALSE(chip.core().halted());
}

// Steps 19-24 (WLAN active at bandwidth 2, 3, 4, transmit on then off): the bus clocks'
// checks read the states the manager's arbiter votes gave "/clk/bimc" and "/clk/snoc",
// in kHz, and those are what the resource-power processor is asked for ("clk2" 0 and
// "clk1" 1, key "KHz"). Bandwidth levels 1 and 2 both have the instantaneous
// 0x28000000 bytes/s of master 0, level 3 0x32000000: on the 8-byte nodes that is
// 83887 and 104858 kHz. The script expects 80000000, 100000000 and 150000000, and the
// bus clocks have no mux in this processor (frequency 0): every check fails.
FW_TEST(PmUnitTest, BusClockChecksOfTheActiveWlanSteps) {
  sim::RpmPeer& peer = rpm_test::boot(chip);
  diag_test::Host host(chip);
  constexpr uint32_t kClk1 = 0x316B6C63, kClk2 = 0x326B6C63, kKHz = 0x007A484B;
  static const struct {
    uint32_t step, khz;
  } rows[] = {{19, 83887}, {20, 83887}, {21, 104858}, {22, 83887}, {23, 83887}, {24, 104858}};
  pm_log();
  for (const auto& r : rows) {
    play(chip, r.step);
    const auto log = pm_log();
    EXPECT_EQ(peer.state(0, kClk2, 0, kKHz), r.khz) << "step " << r.step;
    EXPECT_EQ(peer.state(0, kClk1, 1, kKHz), r.khz) << "step " << r.step;
    for (const char* clk : {"bimc", "snoc"}) {
      const std::string name = std::string("/clk/") + clk;
      EXPECT_EQ(count(log, "pm_query_npa_resouce_state: resouce " + name + ", state: " + std::to_string(r.khz)), 1u)
          << name << " step " << r.step;
      EXPECT_EQ(count(log, std::string("pm_verify_") + clk + "_clk freq=0"), 1u) << name << " step " << r.step;
      EXPECT_EQ(count(log, "pm_tf_check_clk_test_criteria: resouce " + name + ", test result: 0"), 1u)
          << name << " step " << r.step;
    }
    EXPECT_EQ(count(log, "pm_get_clk_freq failed!"), 2u) << "step " << r.step;
  }
  EXPECT_FALSE(chip.core().halted());
}

// The sleep and Bluetooth clocks are checked with frequency 0: an expected state of 1
// fails although the clock is on; the NPA scalar reads pass on equality.
FW_TEST(PmUnitTest, ClockChecksWithFrequencyZeroPassOnlyForOff) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  play(chip, 0);
  const auto log = pm_log();
  EXPECT_EQ(count(log, "pm_verify_slp_clk freq=0"), 1u);
  EXPECT_EQ(count(log, "pm_verify_bt_clk freq=0"), 1u);
  EXPECT_EQ(count(log, "pm_tf_check_clk_test_criteria: resouce slvs_common_slp_clk, test result: 0"), 1u);
  EXPECT_EQ(count(log, "pm_tf_check_clk_test_criteria: resouce slvs_common_bt_32m_clk, test result: 0"), 1u);
  EXPECT_EQ(count(log, "pm_query_npa_resouce_state: resouce /clk/cpu, state: 240000"), 1u);
  EXPECT_EQ(count(log, "pm_check_scalar_test_criteria: resouce /clk/cpu, test result: 1"), 1u);
  // The latency resource reads 0xFFFFFFFF (no limit) where the step expects 1.
  EXPECT_EQ(count(log, "pm_check_scalar_test_criteria: resouce /core/cpu/latency, test result: 0"), 1u);
}

// The low-power check passes only when the image was entered since the last check.
FW_TEST(PmUnitTest, LowPowerCheckPassesOnlyAfterANewEntry) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  component(chip, [] {
    pm_test_start();
    pm_tf_ubsp_lpr_cnt() = 0;
    lpr_enter_cnt = 0;
    pm_populate_expected_test_result(&step(16), 2);  // no entry yet
    lpr_enter_cnt = 2;
    pm_populate_expected_test_result(&step(16), 2);  // two entries since
    pm_populate_expected_test_result(&step(16), 2);  // none since
  });
  const auto log = pm_log();
  EXPECT_EQ(count(log, "pm_verify_kvt_ubsp: testpass: 0 lpr_enter_cnt:0, pm_ubsp_lpr_cnt:0"), 1u);
  EXPECT_EQ(count(log, "pm_verify_kvt_ubsp: testpass: 1 lpr_enter_cnt:2, pm_ubsp_lpr_cnt:2"), 1u);
  EXPECT_EQ(count(log, "pm_verify_kvt_ubsp: testpass: 0 lpr_enter_cnt:2, pm_ubsp_lpr_cnt:2"), 1u);
  EXPECT_EQ(pm_tf_get_state().ubsp_lpr_cnt, 2u);
}

// A rail's two records are fetched by set, each its own; other resources and sets
// have none.
FW_TEST(PmUnitTest, RailRecordsAreFetchedBySet) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  EXPECT_EQ(pm_ldo_set_request(&pm_resource_table()[PM_RES_CPU_CLK], 0), nullptr);
  EXPECT_EQ(pm_ldo_set_request(&pm_resource_table()[PM_RES_LDO19], 2), nullptr);
  const uint32_t* active = pm_ldo_set_request(&pm_resource_table()[PM_RES_LDO19], 0);
  const uint32_t* sleep = pm_ldo_set_request(&pm_resource_table()[PM_RES_LDO19], 1);
  ASSERT_NE(active, nullptr);
  ASSERT_NE(sleep, nullptr);
  EXPECT_NE(active, sleep);
  EXPECT_EQ(active[0], 0x6E657773u);  // "swen"
  EXPECT_EQ(active[12], 0x7675u);     // "uv", the fifth key
}

}  // namespace

namespace {

// Runs the chip for `seconds` of virtual time, reading the power manager's log every
// 100 ms (it is a 4 KB ring) into `log`.
void run(sim::Chip& chip, uint32_t seconds, std::vector<std::string>& log) {
  for (uint32_t i = 0; i < seconds * 10; ++i) {
    chip.run_for(sim::Clock::kTicksPerSecond / 10);
    for (auto& l : pm_log()) log.push_back(std::move(l));
  }
}

// The whole unit test on the power manager's timers: the application processor's check,
// both tasks and their step timers.
void start(sim::Chip& chip, std::vector<pm_tf_list_entry> list) {
  static std::vector<pm_tf_list_entry> l;
  l = std::move(list);
  // A vote with its checks can write more than the log's 4 KB at once: the harness
  // gives the log room, as a debugger would, so that no line is lost between reads.
  component(chip, [] { ULogCore_SetBufferSize(ULogCore_HandleGet("Keltro_PM Log"), 32768); });
  component(chip, [] { pm_tf_main(l.data(), static_cast<uint32_t>(l.size()), 1); });
}

// Bluetooth and WLAN steps mixed with an internal step (25) and an id past the table
// (30): each client plays its own steps once, in list order, and the list is freed by
// the client that ends second.
FW_TEST(PmUnitTest, EachClientPlaysItsOwnStepsInListOrder) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  start(chip, {{0, 7}, {9, 0}, {25, 0}, {30, 0}, {1, 0}, {10, 0}});
  std::vector<std::string> log = pm_log();
  run(chip, 9, log);
  EXPECT_FALSE(pm_tf_get_state().tasks_created);  // the 10 s check has not run yet
  run(chip, 20, log);
  EXPECT_EQ(count(log, "pm_tf_main: test size: 6, loop: 1"), 1u);
  EXPECT_EQ(count(log, "pm_tf_main: mode: 0, override: 7"), 1u);
  EXPECT_EQ(count(log, "pm_tf_apps_pc_timer_handler: init TF"), 1u);
  // Bluetooth: steps 0 and 1 (vote words 0x1 and 0x2006); WLAN: 9 and 10.
  std::vector<std::string> played;
  for (const auto& l : log)
    if (l.find("_unit_test: mode: ") != std::string::npos) played.push_back(l);
  const std::vector<std::string> want = {"pm_bt_unit_test: mode: 1, override: 0", "pm_wlan_unit_test: mode: 268435457, override: 0",
                                         "pm_bt_unit_test: mode: 8198, override: 0",
                                         "pm_wlan_unit_test: mode: 268435462, override: 0"};
  for (const auto& w : want) EXPECT_EQ(count(played, w), 1u) << w;
  EXPECT_EQ(played.size(), 4u);
  EXPECT_EQ(count(log, "pm_tf_get_next_data_pkt: found packet for idx_seq: 4"), 1u);
  EXPECT_EQ(count(log, "pm_bt_unit_test: BT testing ended"), 1u);
  EXPECT_EQ(count(log, "pm_wlan_unit_test: WLAN testing ended"), 1u);
  // Each step verified twice: right after its vote and when its wait ran out. WLAN's
  // last step (10) ends after Bluetooth has ended: the list is still there for it.
  EXPECT_EQ(count(log, "pm_check_scalar_test_criteria: resouce /core/cmem, test result:"), 2u);
  const pm_tf_state s = pm_tf_get_state();
  EXPECT_EQ(s.position[0], 6u);
  EXPECT_EQ(s.position[1], 6u);
  EXPECT_FALSE(s.list_held);
  EXPECT_FALSE(chip.core().halted());
}

// The step timers: WLAN's of type 1 and Bluetooth's of type 2, both armed one-shot
// for 10 ms once the check has let the test start, then one-shot for each step's wait
// (Bluetooth step 0: 1 s, WLAN step 9: 5 s).
FW_TEST(PmUnitTest, StepTimersAreOneShotOfEachClientsType) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  start(chip, {{0, 0}, {9, 0}});
  struct Armed {
    uint32_t type, period;
  };
  auto armed = [] {
    std::vector<Armed> out;
    for (uint32_t i = 0; i < KVT_PM_TIMER_SLOTS; ++i) {
      const kvt_pm_timer_slot* t = pm_timer_slot(i);
      if (!t || !(t->flags & KVT_PM_TIMER_ARMED)) continue;
      EXPECT_EQ(0u, t->flags & KVT_PM_TIMER_PERIODIC) << "slot " << i;
      out.push_back({t->type, t->period_us});
    }
    return out;
  };
  chip.run_for(sim::Clock::kTicksPerSecond * 10 + sim::Clock::kTicksPerSecond / 200);  // 10.005 s
  ASSERT_TRUE(pm_tf_get_state().tasks_created);
  std::vector<Armed> first = armed();
  ASSERT_EQ(2u, first.size());
  for (const Armed& a : first) EXPECT_EQ(10000u, a.period);
  EXPECT_EQ(3u, first[0].type + first[1].type);
  EXPECT_NE(first[0].type, first[1].type);
  chip.run_for(sim::Clock::kTicksPerSecond / 10);  // the first steps are voted
  std::vector<Armed> steps = armed();
  ASSERT_EQ(2u, steps.size());
  for (const Armed& a : steps) {
    SCOPED_TRACE(a.period);
    if (a.period == 1000000) EXPECT_EQ(2u, a.type);       // Bluetooth, step 0
    else if (a.period == 5000000) EXPECT_EQ(1u, a.type);  // WLAN, step 9
    else ADD_FAILURE() << "no step waits that long";
  }
  EXPECT_NE(steps[0].period, steps[1].period);
}

// A list of WLAN steps only: the Bluetooth task finds nothing and ends at once.
FW_TEST(PmUnitTest, WlanOnlyListEndsTheBluetoothTaskAtOnce) {
  rpm_test::boot(chip);
  diag_test::Host host(chip);
  start(chip, {{11, 0}, {12, 0}});
  std::vector<std::string> log;
  run(chip, 11, log);
  EXPECT_EQ(count(log, "pm_bt_unit_test: BT testing ended"), 1u);
  EXPECT_EQ(count(log, "pm_wlan_unit_test: WLAN testing ended"), 0u);
  EXPECT_EQ(count(log, "pm_wlan_unit_test: mode: 268435466, override: 0"), 1u);  // step 11
  // The two test tasks at their priorities, each waiting on its own signals: WLAN 180
  // on 0x30000 (its step timer runs), Bluetooth 235 on 0x60000 (ended, it waits on).
  struct Task {
    uint32_t pri = 0, wait = 0;
    int seen = 0;
  } wlan, bt;
  const ORU_TCB* t = oru_first_task(nullptr);
  for (int n = 0; t && n < 64; ++n, t = oru_next_task(const_cast<ORU_TCB*>(t))) {
    const std::string name(t->task_name);
    Task* which = name == "PM_TEST_WLA" ? &wlan : name == "PM_TEST_BT_" ? &bt : nullptr;
    if (!which) continue;
    which->pri = t->pri;
    which->wait = t->wait;
    ++which->seen;
  }
  EXPECT_EQ(1, wlan.seen);
  EXPECT_EQ(1, bt.seen);
  EXPECT_EQ(180u, wlan.pri);
  EXPECT_EQ(235u, bt.pri);
  EXPECT_EQ(0x30000u, wlan.wait);
  EXPECT_EQ(0x60000u, bt.wait);
  run(chip, 11, log);
  EXPECT_EQ(count(log, "pm_wlan_unit_test: mode: 268435462, override: 0"), 1u);  // step 12
  EXPECT_EQ(count(log, "pm_wlan_unit_test: WLAN testing ended"), 1u);
  EXPECT_FALSE(pm_tf_get_state().list_held);
}

// While the application processor's state has bit 0x1000 set the check re-arms every
// 10 s, one-shot; the tasks start only after it clears. Its other bits do not hold
// the check.
FW_TEST(PmUnitTest, WaitsForTheApplicationProcessorsStateBit) {
  sim::SmemPeer* apps = nullptr;
  rpm_test::boot(chip, true, [&](sim::SmemPeer& a) { apps = &a; });
  diag_test::Host host(chip);
  apps->smsm_set(0, 0x1000 | 0x2801);
  start(chip, {{0, 0}});
  std::vector<std::string> log;
  run(chip, 25, log);
  EXPECT_EQ(count(log, "pm_tf_apps_pc_timer_handler: restarting timer"), 2u);
  EXPECT_FALSE(pm_tf_get_state().tasks_created);
  // The re-armed check is the one 10 s timer armed, and it is not periodic.
  uint32_t checks = 0;
  for (uint32_t i = 0; i < KVT_PM_TIMER_SLOTS; ++i) {
    const kvt_pm_timer_slot* t = pm_timer_slot(i);
    if (!t || !(t->flags & KVT_PM_TIMER_ARMED) || t->period_us != 10000000) continue;
    ++checks;
    EXPECT_EQ(0u, t->flags & KVT_PM_TIMER_PERIODIC) << i;
  }
  EXPECT_EQ(1u, checks);
  apps->smsm_set(0, 0, 0x1000);
  run(chip, 10, log);
  EXPECT_EQ(count(log, "pm_tf_apps_pc_timer_handler: init TF"), 1u);
  EXPECT_TRUE(pm_tf_get_state().tasks_created);
  EXPECT_EQ(count(log, "pm_bt_unit_test: mode: 1, override: 0"), 1u);
}

}  // namespace


