// The PMIC suite from the diag host on a full boot: the control pair, the GPIO
// tests against the real GPIO driver over the simulated PMIC, the version test,
// the PAM walks on an empty rail table and the timed stability cycles.
#include <gtest/gtest.h>

#include "firmware_test.h"
#include "tf_kvt_power.h"
#include "tf_kvt_test_support.h"

namespace {

using kvt_test::Row;
using kvt_test::Suite;

void add_pmic(Suite& s) { ASSERT_EQ(0u, s.run("[KVT]PMICInitTest", {"all"}).result); }

FW_TEST(TfKvtPmic, ControlPairsPassTwice) {
  Suite s(chip, true);
  ASSERT_TRUE(s.listed("[KVT]PMICInitTest"));
  EXPECT_FALSE(s.listed("[KVT]pmicGpioStatusGetTest"));
  kvt_test::run_rows(s, {
                            {"[KVT]PMICDeInitTest", {"all"}, 0, {"[KVT]Remove pmic tests"}},
                            {"[KVT]PMICInitTest", {"al"}, 2, {}},
                            {"[KVT]PMICInitTest", {"all"}, 0, {"[KVT]Add pmic tests"}},
                            {"[KVT]PMICDeInitTest", {"all"}, 0, {}},
                            {"[KVT]PMICInitTest", {"all"}, 0, {}},
                            {"[KVT]PMICDeInitTest", {"all"}, 0, {}},
                        });
  EXPECT_FALSE(s.listed("[KVT]pmicGpioL4Test"));
  add_pmic(s);
  size_t pmic = 0;
  for (const auto& n : s.names()) pmic += n.find("[KVT]pmic") == 0 || n == "[KVT]PmicStabilityTest";
  EXPECT_EQ(18u, pmic);  // 14 GPIO, version, two PAM walks, stability
}

FW_TEST(TfKvtPmic, GpioTestsDriveTheGpioDriver) {
  Suite s(chip, true);
  add_pmic(s);
  const size_t before = chip.pmic().commands().size();
  kvt_test::run_rows(s, {{"[KVT]pmicGpioSetVoltageSourceTest", {"0", "5x"}, 1, {"[KVT]Invalid Params"}},
                         {"[KVT]pmicGpioSetVoltageSourceTest", {"0"}, 1, {"[KVT]Invalid Params"}}});
  EXPECT_EQ(before, chip.pmic().commands().size());  // no driver call
  const std::vector<std::string> g = {"0", "3"};
  kvt_test::run_rows(
      s, {
             {"[KVT]pmicGpioStatusGetTest", g, 0, {"[KVT]pm_dev_gpio_status_get() passed", "[KVT]voltage_source_type="}},
             {"[KVT]pmicGpioConfigBiasVoltageTest", g, 0, {"[KVT]pm_dev_gpio_config_bias_voltage() passed"}},
             {"[KVT]pmicGpioSetVoltageSourceTest", g, 0, {"[KVT]pm_dev_gpio_set_voltage_source() passed"}},
             {"[KVT]pmicGpioConfigDigitalInputTest", g, 0, {"[KVT]pm_dev_gpio_config_digital_input() passed"}},
             {"[KVT]pmicGpioConfigDigitalInOutTest", g, 0, {"[KVT]pm_dev_gpio_config_digital_input_output() passed"},
              20000},
             {"[KVT]pmicGpioConfigDigitalOutputTest", g, 0, {"[KVT]pm_dev_gpio_config_digital_output() passed"}},
             {"[KVT]pmicGpioSetInversionConfigTest",
              g,
              0,
              {"[KVT]pm_dev_gpio_pm_dev_gpio_set_inversion_configuration() passed"}},
             {"[KVT]pmicGpioSetCurrentSourcePullsTest", g, 0, {"[KVT]pm_dev_gpio_set_current_source_pulls() passed"}},
             {"[KVT]pmicGpioSetExtPinConfigTest", g, 0, {"[KVT]pm_dev_gpio_set_ext_pin_config() passed"}},
             {"[KVT]pmicGpioSetOutBufferDriveStrengthTest",
              g,
              0,
              {"[KVT]pm_dev_gpio_set_output_buffer_drive_strength() passed"}},
             {"[KVT]pmicGpioSetSourceConfigTest", g, 0, {"[KVT]pm_dev_gpio_set_source_configuration() passed"}},
             {"[KVT]pmicGpioSetOutBufferConfigTest", g, 0, {"[KVT]pm_dev_gpio_set_output_buffer_configuration() passed"}},
             {"[KVT]pmicGpioLatencyTest",
              g,
              0,
              {"[KVT]Entering pmicGpioLatency()", "[KVT]pm_dev_gpio_set_output_buffer_configuration()=",
               "[KVT]pmicGpioLatencyTest() passed"}},
         });
  // A device without a GPIO interface: every value's call fails, the sweep runs on.
  const auto none = s.run("[KVT]pmicGpioSetCurrentSourcePullsTest", {"3", "0"});
  EXPECT_EQ(1u, none.result);
  EXPECT_EQ(6u, none.count("[KVT]i_source_pulls_index=")) << none.all();
  EXPECT_TRUE(none.has("[KVT]pm_dev_gpio_set_current_source_pulls() failed"));
}

FW_TEST(TfKvtPmic, RepetitionCountIsBounded) {
  Suite s(chip, true);
  add_pmic(s);
  struct Case {
    std::vector<std::string> args;
    uint32_t result, reps;
  };
  for (const Case& c : {Case{{"0", "2", "0"}, 0, 1}, Case{{"0", "2"}, 0, 1}, Case{{"0", "2", "2"}, 0, 2},
                        Case{{"0", "2", "2x"}, 1, 0}, Case{{"0"}, 1, 0}}) {
    const auto o = s.run("[KVT]pmicGpioL4Test", c.args, 60000);
    EXPECT_EQ(c.result, o.result) << o.all();
    if (c.result == 0) {
      EXPECT_EQ(c.reps, tf_kvt_pmic_l4_repetitions());
      EXPECT_EQ(c.reps, o.count("[KVT]pm_dev_gpio_set_voltage_source() passed"));
      EXPECT_TRUE(o.has("[KVT]pmicGpioL4Test: passed"));
    }
  }
  EXPECT_TRUE(s.run("[KVT]pmicGpioL4Test", {"0", "2", "x"}).has(
      "[KVT]Invalid parameters: need to pass 3 numbers [0] [0-43] and number of tests"));
}

FW_TEST(TfKvtPmic, VersionAndPamWalks) {
  Suite s(chip, true);
  add_pmic(s);
  kvt_test::run_rows(s, {
                            {"[KVT]pmicVersionGetModelTest", {"0"}, 0,
                             {"[KVT]PMIC Model=1\n", "[KVT]Pmic Revision=2\n", "[KVT]pmicVersionGetModelTest: Passed\n"}},
                            {"[KVT]pmicVersionGetModelTest", {"3"}, 1, {"[KVT]pmicVersionGetModelTest: Failed\n"}},
                            {"[KVT]pmicVersionGetModelTest", {}, 1, {"[KVT]Need to pass Dev Index [0]\n"}},
                            // The PMIC driver has no PAM rails yet: the table is empty.
                            {"[KVT]pmicPamVerifyAllTest", {}, 0, {"[KVT]pmicPamVerifyAll: Passed"}},
                            {"[KVT]pmicPamVerifyTest", {"0"}, 1, {"[KVT]Invalid Params"}},  // index = rail count
                            {"[KVT]pmicPamVerifyTest", {}, 1, {"[KVT]Invalid Params"}},
                        });
}

FW_TEST(TfKvtPmic, StabilityCyclesRunOnTheTimerService) {
  Suite s(chip, true);
  add_pmic(s);
  kvt_test::run_rows(s, {
                            {"[KVT]PmicStabilityTest", {"0", "1"}, 0, {"[KVT]PmicStabilityTest: Passed"}},
                            {"[KVT]PmicStabilityTest", {"3", "10"}, 1, {"[KVT]Invalid Params"}},
                            {"[KVT]PmicStabilityTest", {"3"}, 1, {"[KVT]Invalid params"}},
                        });
  const uint64_t start = chip.clock().now();
  const auto o = s.run("[KVT]PmicStabilityTest", {"3", "4"}, 12000);
  EXPECT_EQ(0u, o.result) << o.all();
  EXPECT_GE(chip.clock().now() - start, 9 * sim::Clock::kTicksPerSecond);
  for (const char* l : {"[KVT]Test1", "[KVT]Test2", "[KVT]Test3", "[KVT]End of Test", "[KVT]PmicStabilityTest: Passed"})
    EXPECT_TRUE(o.has(l)) << l << "\n" << o.all();
  EXPECT_FALSE(o.has("[KVT]Test4"));
  EXPECT_EQ(0u, tf_kvt_pmic_stability_running());
}

// While the cycles run a passing sweep leaves out its passed line.
FW_TEST(TfKvtPmic, SweepsAreQuietWhileTheCyclesRun) {
  Suite s(chip, true);
  add_pmic(s);
  const int inst = s.start("[KVT]PmicStabilityTest", {"20", "1"});
  ASSERT_GE(inst, 0);
  chip.run_for(100 * kvt_test::kMs);
  ASSERT_EQ(1u, tf_kvt_pmic_stability_running());
  const auto quiet = s.run("[KVT]pmicGpioSetExtPinConfigTest", {"0", "1"});
  EXPECT_EQ(1u, tf_kvt_pmic_stability_running());
  EXPECT_EQ(0u, quiet.result);
  EXPECT_FALSE(quiet.has("[KVT]pm_dev_gpio_set_ext_pin_config() passed")) << quiet.all();
  chip.run_for(61 * sim::Clock::kTicksPerSecond);
  EXPECT_EQ(0u, tf_kvt_pmic_stability_running());
}

}  // namespace
