// The PMIC suite from the diag host on a full boot: the control pair, the GPIO
// tests against the real GPIO driver over the simulated PMIC, the version test,
// the PAM walks on an empty rail table and the timed stability cycles.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "npa_test_support.h"
#include "pmic.h"
#include "tf_kvt_power.h"
#include "tf_kvt_seams_test_support.h"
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
      // Each repetition runs the eleven setting tests, not the status or latency test.
      for (const char* t : {"config_bias_voltage", "set_voltage_source", "config_digital_input", "config_digital_input_output",
                            "config_digital_output", "pm_dev_gpio_set_inversion_configuration", "set_current_source_pulls",
                            "set_ext_pin_config", "set_output_buffer_drive_strength", "set_source_configuration",
                            "set_output_buffer_configuration"})
        EXPECT_EQ(c.reps, o.count(std::string("[KVT]pm_dev_gpio_") + t + "() passed")) << t;
      EXPECT_FALSE(o.has("[KVT]pm_dev_gpio_status_get() passed"));
      EXPECT_FALSE(o.has("[KVT]Entering pmicGpioLatency()"));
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
                            // Up to 65535 cycles on GPIO 0 to 9; no cycle passes at once.
                            {"[KVT]PmicStabilityTest", {"65536", "1"}, 1, {"[KVT]Invalid Params"}},
                            {"[KVT]PmicStabilityTest", {"-1", "1"}, 1, {"[KVT]Invalid Params"}},
                            {"[KVT]PmicStabilityTest", {"1", "-1"}, 1, {"[KVT]Invalid Params"}},
                            {"[KVT]PmicStabilityTest", {"0", "9"}, 0, {"[KVT]PmicStabilityTest: Passed"}},
                        });
  EXPECT_EQ(0u, tf_kvt_pmic_stability_running());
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
  // A running test stays: the de-init cannot remove its list.
  const auto busy = s.run("[KVT]PMICDeInitTest", {"all"});
  EXPECT_EQ(1u, busy.result) << busy.all();
  EXPECT_TRUE(busy.has("DalTF_RemoveTests returned error")) << busy.all();
  chip.run_for(61 * sim::Clock::kTicksPerSecond);
  EXPECT_EQ(0u, tf_kvt_pmic_stability_running());
}

// Each sweep against a pin whose register refuses writes: every value's call fails
// with the bus error, from the sweep's first value to its last; against a pin whose
// register keeps its 0, every other value reads back wrong.
FW_TEST(TfKvtPmic, SweepsReportEachFailingValue) {
  Suite s(chip, true);
  add_pmic(s);
  struct Case {
    const char* test;
    uint32_t reg, first, last;
    const char* call;      // the call failure's text before the value
    const char* mismatch;  // a value's mismatch line, "%d" for the value
    const char* failed;
  };
  const Case cases[] = {
      {"[KVT]pmicGpioConfigBiasVoltageTest", 0x41, 0, 7, "[KVT]voltage source type=", "[KVT]voltage source type=%d: failed",
       "[KVT]pm_dev_gpio_config_bias_voltage() failed"},
      {"[KVT]pmicGpioSetVoltageSourceTest", 0x41, 0, 7, "[KVT]voltage source type=", "[KVT]voltage source type=%d: failed",
       "[KVT]pm_dev_gpio_set_voltage_source() failed"},
      {"[KVT]pmicGpioSetInversionConfigTest", 0x40, 0, 1, "[KVT]inversion=", "[KVT]inversion=%d->0: failed",
       "[KVT]pm_dev_gpio_pm_dev_gpio_set_inversion_configuration() failed"},
      {"[KVT]pmicGpioSetCurrentSourcePullsTest", 0x42, 0, 5, "[KVT]i_source_pulls_index=",
       "[KVT]i_source_pulls_index=%d: failed", "[KVT]pm_dev_gpio_set_current_source_pulls() failed"},
      {"[KVT]pmicGpioSetExtPinConfigTest", 0x46, 0, 1, "[KVT]ext_pin_config_i=", "[KVT]ext_pin_config_i=%d,0: failed",
       "[KVT]pm_dev_gpio_set_ext_pin_config() failed"},
      {"[KVT]pmicGpioSetOutBufferDriveStrengthTest", 0x45, 0, 3, "[KVT]output_buffer_drive_strength=",
       "[KVT]output_buffer_drive_strength=%d: failed", "[KVT]pm_dev_gpio_set_output_buffer_drive_strength() failed"},
      {"[KVT]pmicGpioSetSourceConfigTest", 0x40, 4, 7, "[KVT]source_config_i=", "[KVT]%d->0: failed",
       "[KVT]pm_dev_gpio_set_source_configuration() failed"},
      {"[KVT]pmicGpioSetOutBufferConfigTest", 0x45, 0, 2, "[KVT]out_buffer_config_i=", "[KVT]out_buffer_config_i=%d: failed",
       "[KVT]pm_dev_gpio_set_output_buffer_configuration() failed"},
  };
  uint32_t pin = 10;
  for (const Case& c : cases) {
    const uint32_t refused = pin, ignored = pin + 10;
    ++pin;
    chip.pmic().set_refuses_writes(0, 0xC000 + (refused << 8) + c.reg);
    chip.pmic().set_ignores_writes(0, 0xC000 + (ignored << 8) + c.reg);
    const auto r = s.run(c.test, {"0", std::to_string(refused)});
    EXPECT_EQ(1u, r.result) << c.test << "\n" << r.all();
    EXPECT_EQ(c.last - c.first + 1, r.count(c.call)) << c.test << "\n" << r.all();
    for (uint32_t v : {c.first, c.last})
      EXPECT_TRUE(r.has(c.call + std::to_string(v) + ": failed, error=9")) << c.test << " " << v << "\n" << r.all();
    EXPECT_FALSE(r.has(c.call + std::to_string(c.last + 1))) << c.test;
    EXPECT_TRUE(r.has(c.failed)) << c.test;
    const auto m = s.run(c.test, {"0", std::to_string(ignored)});
    EXPECT_EQ(1u, m.result) << c.test << "\n" << m.all();
    std::vector<std::string> want, got;
    for (uint32_t v = c.first; v <= c.last; ++v) {
      if (v == 0) continue;  // the register's 0 reads back right
      char line[96];
      std::snprintf(line, sizeof line, c.mismatch, static_cast<int>(v));
      want.push_back(line);
    }
    for (const auto& l : m.lines)
      if (l.find(": failed") != std::string::npos) got.push_back(l);
    EXPECT_EQ(want, got) << c.test << "\n" << m.all();
    EXPECT_TRUE(m.has(c.failed)) << c.test;
  }
}

// The configuration tests walk every combination of their ranges: the pin's
// registers hold the last one, and the bus carries as many calls as there are
// combinations, each a configuration and a status read.
FW_TEST(TfKvtPmic, ConfigurationWalksCoverTheirRanges) {
  Suite s(chip, true);
  add_pmic(s);
  struct Case {
    const char* test;
    uint32_t pin, combinations;
    uint8_t mode, voltage, pull, output, enable;  // registers 0x40, 0x41, 0x42, 0x45, 0x46
  };
  // Mode register: mode in bits 6:4, source 3:1, invert 0; output: buffer 5:4, drive 1:0.
  const Case cases[] = {
      {"[KVT]pmicGpioConfigDigitalInputTest", 5, 6 * 8 * 4 * 4, 0x0E, 7, 5, 0x03, 0x80},
      {"[KVT]pmicGpioConfigDigitalInOutTest", 6, 4 * 6 * 8 * 3 * 4, 0x2E, 7, 5, 0x23, 0x80},
      {"[KVT]pmicGpioConfigDigitalOutputTest", 7, 3 * 8 * 4 * 4 * 2, 0x1F, 7, 0, 0x23, 0x80},
  };
  // One configuration and one status read on the bus, counted from the driver itself.
  size_t one[3] = {};
  s.tool.host.component([&] {
    pm_gpio_status_type st = {};
    size_t at = chip.pmic().commands().size();
    pm_dev_gpio_config_digital_input(0, 4, 0, 0, 0, 4);
    pm_dev_gpio_status_get(0, 4, &st);
    one[0] = chip.pmic().commands().size() - at;
    at = chip.pmic().commands().size();
    pm_dev_gpio_config_digital_input_output(0, 4, 4, 0, 0, 0, 0);
    pm_dev_gpio_status_get(0, 4, &st);
    one[1] = chip.pmic().commands().size() - at;
    at = chip.pmic().commands().size();
    pm_dev_gpio_config_digital_output(0, 4, 0, 0, 4, 0, 0);
    pm_dev_gpio_status_get(0, 4, &st);
    one[2] = chip.pmic().commands().size() - at;
  });
  for (size_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    ASSERT_GT(one[i], 0u);
    const size_t before = chip.pmic().commands().size();
    const auto o = s.run(c.test, {"0", std::to_string(c.pin)}, 20000);
    EXPECT_EQ(0u, o.result) << c.test << "\n" << o.all();
    EXPECT_EQ(c.combinations * one[i], chip.pmic().commands().size() - before) << c.test;
    const uint32_t base = 0xC000 + (c.pin << 8);
    EXPECT_EQ(c.mode, chip.pmic().reg(0, base + 0x40)) << c.test;
    EXPECT_EQ(c.voltage, chip.pmic().reg(0, base + 0x41)) << c.test;
    EXPECT_EQ(c.pull, chip.pmic().reg(0, base + 0x42)) << c.test;
    EXPECT_EQ(c.output, chip.pmic().reg(0, base + 0x45)) << c.test;
    EXPECT_EQ(c.enable, chip.pmic().reg(0, base + 0x46)) << c.test;
  }
  // A refused pull register fails every combination of the input walk (more lines
  // than the output queue holds: only the first are read).
  chip.pmic().set_refuses_writes(0, 0xC000 + (30 << 8) + 0x42);
  const auto bad = s.run("[KVT]pmicGpioConfigDigitalInputTest", {"0", "30"}, 20000);
  EXPECT_EQ(1u, bad.result);
  EXPECT_TRUE(bad.has("[KVT](0,0,0,4):failed, error=9")) << bad.all();
  EXPECT_FALSE(bad.has("[KVT]pm_dev_gpio_config_digital_input() passed"));
  // A refused voltage register fails the two walks that set an output the same way.
  struct Refused {
    const char* test;
    uint32_t pin;
    const char* first;
    const char* failed;
  };
  for (const Refused& r : {Refused{"[KVT]pmicGpioConfigDigitalInOutTest", 34, "[KVT](4,0,0,0,0):failed, error=9",
                                   "[KVT]pm_dev_gpio_config_digital_input_output() failed"},
                           Refused{"[KVT]pmicGpioConfigDigitalOutputTest", 35, "[KVT](0,0,4,0,0): failed, error=9",
                                   "[KVT]pm_dev_gpio_config_digital_output() failed"}}) {
    chip.pmic().set_refuses_writes(0, 0xC000 + (r.pin << 8) + 0x41);
    const auto o = s.run(r.test, {"0", std::to_string(r.pin)}, 20000);
    EXPECT_EQ(1u, o.result) << r.test;
    EXPECT_TRUE(o.has(r.first)) << r.test << "\n" << o.all();
    EXPECT_FALSE(o.has(std::string(r.failed).replace(std::string(r.failed).size() - 6, 6, "passed"))) << r.test;
  }
}

// The latency walk stops at the first call that fails, after the calls before it
// showed their times.
FW_TEST(TfKvtPmic, LatencyStopsAtTheFirstFailingCall) {
  Suite s(chip, true);
  add_pmic(s);
  chip.pmic().set_refuses_writes(0, 0xC000 + (31 << 8) + 0x42);  // the pull: the digital input's step
  const auto o = s.run("[KVT]pmicGpioLatencyTest", {"0", "31"});
  EXPECT_EQ(1u, o.result) << o.all();
  EXPECT_TRUE(o.has("[KVT]pm_dev_gpio_status_get():"));
  EXPECT_TRUE(o.has("[KVT]pm_dev_gpio_config_bias_voltage()="));
  EXPECT_TRUE(o.has("[KVT]pm_dev_gpio_set_voltage_source()="));
  EXPECT_TRUE(o.has("[KVT]pm_dev_gpio_config_digital_input(): failed, error=9")) << o.all();
  EXPECT_FALSE(o.has("[KVT]pm_dev_gpio_config_digital_output()"));
  EXPECT_FALSE(o.has("[KVT]pmicGpioLatencyTest() passed"));
  chip.pmic().set_refuses_writes(0, 0xC000 + (32 << 8) + 0x41);  // the first call's voltage
  const auto first = s.run("[KVT]pmicGpioLatencyTest", {"0", "32"});
  EXPECT_EQ(1u, first.result);
  EXPECT_TRUE(first.has("[KVT]pm_dev_gpio_config_bias_voltage(): failed, error=9")) << first.all();
  EXPECT_FALSE(first.has("[KVT]pm_dev_gpio_set_voltage_source()"));
  // A passing walk shows every call's time, once.
  const auto all = s.run("[KVT]pmicGpioLatencyTest", {"0", "33"});
  EXPECT_EQ(0u, all.result) << all.all();
  for (const char* call : {"config_bias_voltage", "set_voltage_source", "config_digital_input", "config_digital_output",
                           "set_inversion_configuration", "set_current_source_pulls", "set_ext_pin_config",
                           "set_output_buffer_drive_strength", "set_source_configuration",
                           "set_output_buffer_configuration"})
    EXPECT_EQ(1u, all.count(std::string("[KVT]pm_dev_gpio_") + call + "()=")) << call << "\n" << all.all();
}

// The status test shows each field of the pin's registers; a pin the chip lacks
// fails with the driver's error.
FW_TEST(TfKvtPmic, StatusTestShowsEachField) {
  Suite s(chip, true);
  add_pmic(s);
  const uint32_t base = 0xC000 + (2 << 8);
  chip.pmic().set_reg(0, base + 0x40, 0x0B);  // source 5, inverted
  chip.pmic().set_reg(0, base + 0x41, 6);
  chip.pmic().set_reg(0, base + 0x42, 4);
  chip.pmic().set_reg(0, base + 0x45, 0x21);  // buffer 2, drive 1
  chip.pmic().set_reg(0, base + 0x46, 0x80);
  kvt_test::run_rows(s, {{"[KVT]pmicGpioStatusGetTest",
                          {"0", "2"},
                          0,
                          {"[KVT]invert_ext_pin=1", "[KVT]voltage_source_type=6", "[KVT]out_buffer_config_type=2",
                           "[KVT]out_buffer_drive_strength_type=1", "[KVT]current_source_pulls_type=4",
                           "[KVT]source_config_type=5", "[KVT]dtest_buffer_OnOff_type=0", "[KVT]ext_pin_config_type=1"}},
                         {"[KVT]pmicGpioStatusGetTest", {"0", "36"}, 1, {"[KVT]pm_dev_gpio_status_get(): error=15"}}});
}

// The cycles are 3 s apart on the timer service: each cycle's line is stamped
// 3000 ms after the one before it, and the end comes 3000 ms after the last.
FW_TEST(TfKvtPmic, StabilityCyclesAreThreeSecondsApart) {
  Suite s(chip, true);
  add_pmic(s);
  ASSERT_GE(s.start("[KVT]PmicStabilityTest", {"3", "4"}), 0);
  chip.run_for(10000 * kvt_test::kMs);
  std::vector<std::pair<std::string, long>> stamped;  // text, milliseconds
  for (const auto& rec : s.tool.drain()) {
    unsigned h = 0, m = 0, sec = 0, ms = 0;
    char text[128] = {};
    if (std::sscanf(rec.text.c_str(), "%u:%u:%u'%u %127[^\n]", &h, &m, &sec, &ms, text) == 5)
      stamped.emplace_back(text, static_cast<long>(((h * 60 + m) * 60 + sec) * 1000 + ms));
  }
  std::vector<long> at;
  for (const char* want : {"[KVT]Test1", "[KVT]Test2", "[KVT]Test3", "[KVT]End of Test"})
    for (const auto& e : stamped)
      if (e.first == want) at.push_back(e.second);
  ASSERT_EQ(4u, at.size());
  for (size_t i = 1; i < at.size(); ++i) EXPECT_EQ(3000, at[i] - at[i - 1]) << i;
}


// The PAM walks on a table of four rails (tf_kvt_seams_test_support.h): each
// rail's lookup lines, its modes' request records and the requests on its test
// resource; a rail without a test resource fails its walk.
FW_TEST(TfKvtPmic, PamWalksShowEachRailsModes) {
  seams_test::Rails rails;
  Suite s(chip, true);
  add_pmic(s);
  static npa_test::TestNode a("/pmic/tst_cl/rail_a", &npa_identity_plugin, 10);
  static npa_test::TestNode d("/pmic/tst_cl/rail_d", &npa_identity_plugin, 10);
  s.tool.host.component([] {
    npa_define_node(&a.node, nullptr, nullptr, nullptr);
    npa_define_node(&d.node, nullptr, nullptr, nullptr);
  });
  auto requests = [](npa_test::TestNode& n) {
    std::vector<uint32_t> r;  // each a suppressible request; the last the destroyed client's 0
    for (const auto& c : n.calls)
      if (c.client_type == NPA_CLIENT_SUPPRESSIBLE) r.push_back(c.state);
    n.calls.clear();
    return r;
  };
  auto modes = [](const kvt_test::Outcome& o) {
    std::vector<std::string> m;
    for (const auto& l : o.lines)
      if (l.rfind("[KVT]mode=", 0) == 0) m.push_back(l);
    return m;
  };
  // Pairs 1, 2, 3 and 5 of each mode's record.
  const std::vector<std::string> rail_a = {"[KVT]mode=1:(101,102,103,105): Passed", "[KVT]mode=2:(201,202,203,205): Passed",
                                           "[KVT]mode=3:(301,302,303,305): Passed"};
  const auto v0 = s.run("[KVT]pmicPamVerifyTest", {"0"});
  EXPECT_EQ(0u, v0.result) << v0.all();
  EXPECT_EQ((std::vector<std::string>{"[KVT]Resource Name:/pmic/tst_cl/rail_a:", "[KVT]dependency_count=2",
                                      "[KVT]Rail index for LDO=1", "[KVT]LDO id=11", rail_a[0], rail_a[1], rail_a[2],
                                      "[KVT]pmicPamVerify: Passed"}),
            v0.lines);
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 0}), requests(a));

  const auto v1 = s.run("[KVT]pmicPamVerifyTest", {"1"});
  EXPECT_EQ(1u, v1.result);
  EXPECT_EQ((std::vector<std::string>{"[KVT]Resource Name:/pmic/tst_cl/rail_b:", "[KVT]dependency_count=4",
                                      "[KVT]Rail index for LDO=1", "[KVT]LDO id=6", "[KVT]npa_create_sync_client: failed"}),
            v1.lines);
  const auto v2 = s.run("[KVT]pmicPamVerifyTest", {"2"});
  EXPECT_EQ(0u, v2.result);
  EXPECT_EQ((std::vector<std::string>{"[KVT]Resource Name:/pmic/tst_cl/rail_c:", "[KVT]dependency_count=1",
                                      "[KVT]No LDO found for /pmic/client/rail_c", "[KVT]pmicPamVerify: Passed"}),
            v2.lines);
  const auto v3 = s.run("[KVT]pmicPamVerifyTest", {"259"});  // index 3: the low 8 bits
  EXPECT_EQ(0u, v3.result) << v3.all();
  EXPECT_TRUE(v3.has("[KVT]LDO id=-1"));
  EXPECT_EQ((std::vector<std::string>{"[KVT]mode=1:(0,0,0,0): Passed"}), modes(v3));
  EXPECT_EQ((std::vector<uint32_t>{1, 0}), requests(d));
  kvt_test::run_rows(s, {{"[KVT]pmicPamVerifyTest", {"4"}, 1, {"[KVT]Invalid Params"}}});

  // The LDO id is the first one- or two-digit number of the LDO's dependency, less 1.
  for (const auto& [name, id] : std::vector<std::pair<const char*, int>>{{"ldo12a", 11}, {"ldo10", 9}, {"ldo19", 18},
                                                                        {"l9/", 8}, {"x:5", 4}, {"/7", 6}, {"", -1},
                                                                        {"ldo123", 11}, {"0", -1}}) {
    rails.deps_a[1].name = name;
    const auto o = s.run("[KVT]pmicPamVerifyTest", {"0"});
    EXPECT_TRUE(o.has("[KVT]LDO id=" + std::to_string(id) + "")) << name << "\n" << o.all();
    EXPECT_EQ(1u, o.count("[KVT]LDO id=")) << name;
    requests(a);
  }
  rails.deps_a[1].name = "ldo12";

  // Every rail in order; the missing test resource fails the whole and the rails after it still walk.
  const auto all = s.run("[KVT]pmicPamVerifyAllTest", {});
  EXPECT_EQ(1u, all.result) << all.all();
  std::vector<std::string> names;
  for (const auto& l : all.lines)
    if (l.rfind("[KVT]Resource Name:", 0) == 0) names.push_back(l);
  EXPECT_EQ((std::vector<std::string>{"[KVT]Resource Name:/pmic/tst_cl/rail_a:", "[KVT]Resource Name:/pmic/tst_cl/rail_b:",
                                      "[KVT]Resource Name:/pmic/tst_cl/rail_c:", "[KVT]Resource Name:/pmic/tst_cl/rail_d:"}),
            names);
  EXPECT_EQ((std::vector<std::string>{rail_a[0], rail_a[1], rail_a[2], "[KVT]mode=1:(0,0,0,0): Passed"}), modes(all));
  EXPECT_EQ(1u, all.count("[KVT]npa_create_sync_client:/pmic/tst_cl/rail_b:failed")) << all.all();
  EXPECT_TRUE(all.has("[KVT]pmicPamVerifyAll: Failed"));
  EXPECT_FALSE(all.has("[KVT]pmicPamVerifyAll: Passed"));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 0}), requests(a));
  EXPECT_EQ((std::vector<uint32_t>{1, 0}), requests(d));
  static bool left;
  s.tool.host.component([] { left = a.handle()->clients || d.handle()->clients; });
  EXPECT_FALSE(left);
}

// A rail's name must begin with "/pmic/client/" and be 14 to 98 characters long;
// the walk of every rail stops at the first invalid one.
FW_TEST(TfKvtPmic, PamWalksCheckEachRailsName) {
  seams_test::Rails rails;
  Suite s(chip, true);
  add_pmic(s);
  ASSERT_EQ(0u, s.run("[KVT]PowerInitTest", {"all"}).result);  // the remote resource test checks the same
  tf_pmic_rail& b = rails.rails[1];
  const std::string longest = "/pmic/client/" + std::string(85, 'x');  // 98 characters
  const std::string too_long = longest + "x";
  struct Case {
    const char* name;
    bool valid;
  };
  for (const Case& c : {Case{"/pmic/client/b", true}, Case{longest.c_str(), true}, Case{"/pmic/client/", false},
                        Case{too_long.c_str(), false}, Case{"/pmic/clienT/rail_b", false}, Case{nullptr, false}}) {
    b.resource_name = c.name;
    const std::string label = c.name ? c.name : "(none)";
    const auto one = s.run("[KVT]pmicPamVerifyTest", {"1"});
    EXPECT_EQ(1u, one.result) << label;  // valid or not, the rail has no test resource
    const auto remote = s.run("[KVT]NPARemoteResourceTest", {"1"});
    EXPECT_EQ(1u, remote.result) << label;
    if (c.valid) {
      const std::string shown = "[KVT]Resource Name:/pmic/tst_cl/" + std::string(c.name + 13) + ":";
      EXPECT_TRUE(one.has(shown)) << label << "\n" << one.all();
      EXPECT_TRUE(one.has("[KVT]npa_create_sync_client: failed")) << label;
      EXPECT_TRUE(remote.has("[KVT]npa_create_sync_client: failed")) << label << "\n" << remote.all();
      continue;
    }
    EXPECT_EQ((std::vector<std::string>{"[KVT]Invalid Resource Name"}), one.lines) << label;
    EXPECT_EQ((std::vector<std::string>{"[KVT]Invalid Resource Name"}), remote.lines) << label;
    const auto all = s.run("[KVT]pmicPamVerifyAllTest", {});
    EXPECT_EQ(1u, all.result) << label;
    EXPECT_TRUE(all.has("[KVT]Resource Name:/pmic/tst_cl/rail_a:")) << label;
    EXPECT_FALSE(all.has("rail_c")) << label << "\n" << all.all();  // stopped at rail 1
    EXPECT_FALSE(all.has("[KVT]pmicPamVerifyAll:")) << label;
    // A name outside the prefix is shown; a bad length is not.
    const bool prefixed = c.name && std::string(c.name).rfind("/pmic/client/", 0) == 0;
    const std::string line = prefixed ? "[KVT]Invalid Resource Name" : "[KVT]Invalid Resource Name:" + std::string(c.name ? c.name : "");
    EXPECT_EQ(line, all.lines.empty() ? "" : all.lines.back()) << label << "\n" << all.all();
  }
}


// The rail table is read from the PMIC's configuration once: a later change of the
// configuration leaves it as it was. A configuration without its rail array gives
// an empty table.
FW_TEST(TfKvtPmic, RailTableIsReadOnce) {
  seams_test::Rails rails;
  Suite s(chip, true);
  add_pmic(s);
  seams_test::install_rails(nullptr, 4);
  kvt_test::run_rows(s, {{"[KVT]pmicPamVerifyTest", {"2"}, 0, {"[KVT]No LDO found for /pmic/client/rail_c"}}});
}

FW_TEST(TfKvtPmic, RailTableNeedsItsRailArray) {
  seams_test::install_rails(nullptr, 4);
  Suite s(chip, true);
  add_pmic(s);
  kvt_test::run_rows(s, {{"[KVT]pmicPamVerifyTest", {"0"}, 1, {"[KVT]Invalid Params"}},
                         {"[KVT]pmicPamVerifyAllTest", {}, 0, {"[KVT]pmicPamVerifyAll: Passed"}}});
}

// A status read that fails after a setting was made fails the test with the
// status error; the walk goes on to its other values.
FW_TEST(TfKvtPmic, FailingStatusReadFailsEachTest) {
  Suite s(chip, true);
  add_pmic(s);
  struct Case {
    const char* test;
    std::function<void(uint32_t)> first;  // the test's first setting call on a pin
    const char* status_error;
    const char* failed;
  };
  const Case cases[] = {
      {"[KVT]pmicGpioConfigBiasVoltageTest", [](uint32_t p) { pm_dev_gpio_config_bias_voltage(0, p, 0); },
       "[KVT]pm_dev_gpio_status_get(): error=", "[KVT]pm_dev_gpio_config_bias_voltage() failed"},
      {"[KVT]pmicGpioSetVoltageSourceTest", [](uint32_t p) { pm_dev_gpio_set_voltage_source(0, p, 0); },
       "[KVT]pm_dev_gpio_status_get():error=", "[KVT]pm_dev_gpio_set_voltage_source() failed"},
      {"[KVT]pmicGpioSetInversionConfigTest", [](uint32_t p) { pm_dev_gpio_set_inversion_configuration(0, p, 0); },
       "[KVT]pm_dev_gpio_status_get(): error=", "[KVT]pm_dev_gpio_pm_dev_gpio_set_inversion_configuration() failed"},
      {"[KVT]pmicGpioSetSourceConfigTest", [](uint32_t p) { pm_dev_gpio_set_source_configuration(0, p, 4); },
       "[KVT]pm_dev_gpio_status_get(): error=", "[KVT]pm_dev_gpio_set_source_configuration() failed"},
      {"[KVT]pmicGpioConfigDigitalInputTest", [](uint32_t p) { pm_dev_gpio_config_digital_input(0, p, 0, 0, 0, 4); },
       "[KVT]pm_dev_gpio_status_get(): error=", "[KVT]pm_dev_gpio_config_digital_input() failed"},
      {"[KVT]pmicGpioConfigDigitalInOutTest",
       [](uint32_t p) { pm_dev_gpio_config_digital_input_output(0, p, 4, 0, 0, 0, 0); },
       "[KVT]pm_dev_gpio_status_get(): error=", "[KVT]pm_dev_gpio_config_digital_input_output() failed"},
      {"[KVT]pmicGpioConfigDigitalOutputTest",
       [](uint32_t p) { pm_dev_gpio_config_digital_output(0, p, 0, 0, 4, 0, 0); },
       "[KVT]pm_dev_gpio_status_get(): error=", "[KVT]pm_dev_gpio_config_digital_output() failed"},
  };
  static size_t status;
  s.tool.host.component([] {
    pm_gpio_status_type st = {};
    const size_t at = sim::Chip::current().pmic().commands().size();
    pm_dev_gpio_status_get(0, 4, &st);
    status = sim::Chip::current().pmic().commands().size() - at;
  });
  uint32_t pin = 12;
  for (const Case& c : cases) {
    // The setting's own bus commands, counted on another pin.
    static size_t setting;
    static const Case* cur;
    static sim::Chip* on;
    cur = &c;
    on = &chip;
    s.tool.host.component([] {
      const size_t at = on->pmic().commands().size();
      cur->first(4);
      setting = on->pmic().commands().size() - at;
    });
    ASSERT_GT(setting, 0u) << c.test;
    // The status read's result is that of its last register read.
    chip.pmic().fail_command_after(static_cast<uint32_t>(setting + status - 1));
    const auto o = s.run(c.test, {"0", std::to_string(pin++)}, 20000);
    EXPECT_EQ(1u, o.result) << c.test << "\n" << o.all();
    EXPECT_EQ(1u, o.count(c.status_error)) << c.test << "\n" << o.all();
    EXPECT_TRUE(o.has(c.failed)) << c.test;
    EXPECT_EQ(o.lines.empty() ? "" : o.lines.back(), c.failed) << c.test;
  }
  // The latency walk's timed status read, after five untimed ones.
  chip.pmic().fail_command_after(static_cast<uint32_t>(6 * status - 1));
  const auto base = s.run("[KVT]pmicGpioLatencyTest", {"0", "20"});
  EXPECT_EQ(1u, base.result) << base.all();
  EXPECT_TRUE(base.has("[KVT]pm_dev_gpio_status_get(): error=")) << base.all();
  EXPECT_FALSE(base.has("[KVT]pm_dev_gpio_config_bias_voltage()"));
  EXPECT_FALSE(base.has("[KVT]pmicGpioLatencyTest() passed"));
}

}  // namespace
