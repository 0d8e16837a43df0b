// The system-driver suites from the diag host on a full boot, against the real
// drivers on the simulated chip: the control tests' lists, and one table per suite.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <tuple>
#include <vector>

#include "chip_pwr_clock.h"
#include "chip_pwr_info.h"
#include "dal_clock.h"
#include "hal_clock.h"
#include "firmware_test.h"
#include "npa.h"
#include "dal_chipinfo.h"
#include "dal_hwio.h"
#include "dal_interrupt.h"
#include "dalsys.h"
#include "dal_tlmm.h"
#include "gpioint.h"
#include "tf_kvt_seams_test_support.h"
#include "tf_kvt_sysdrv.h"
#include "tf_kvt_test_support.h"
#include "ulog.h"
#include "pm.h"

namespace {

using kvt_test::Row;
using kvt_test::Suite;

void add_drivers(Suite& s, const char* keyword, size_t count) {
  const size_t before = s.names().size();
  ASSERT_EQ(0u, s.run("[KVT]SystemDriversInitTest", {keyword}).result);
  ASSERT_EQ(before + count, s.names().size());
}

// The number printed after `prefix` in the output's lines.
uint64_t printed(const kvt_test::Outcome& o, const std::string& prefix) {
  for (const auto& l : o.lines) {
    const size_t at = l.find(prefix);
    if (at != std::string::npos) return std::strtoull(l.c_str() + at + prefix.size(), nullptr, 10);
  }
  ADD_FAILURE() << "no line \"" << prefix << "\"\n" << o.all();
  return 0;
}

FW_TEST(TfKvtSysdrv, ControlAddsTheEightListsInOrderAndRemovesThem) {
  Suite s(chip);
  const auto boot = s.names();
  add_drivers(s, "all", 59);
  const auto names = s.names();
  // The driver lists follow the earlier tests, timetick first and clock last.
  EXPECT_EQ("[KVT]sysdrvTimetickAttach", names[boot.size()]);
  EXPECT_EQ("[KVT]sysdrvChipinfoAttach", names[boot.size() + 22]);
  EXPECT_EQ("[KVT]sysdrvGpioIntctlAttach", names[boot.size() + 30]);
  EXPECT_EQ("[KVT]sysdrvDalIntctlParamGen", names[boot.size() + 40]);
  EXPECT_EQ("[KVT]sysdrvBusywait", names[boot.size() + 49]);
  EXPECT_EQ("[KVT]sysdrvTlmmAttach", names[boot.size() + 50]);
  EXPECT_EQ("[KVT]sysdrvDcvsFreq", names[boot.size() + 55]);
  EXPECT_EQ("[KVT]sysdrvClkrgmClockLogState", names.back());
  EXPECT_FALSE(s.listed("[KVT]sysdrvTimetickUpdateVoskoSigId"));
  kvt_test::run_rows(s, {{"[KVT]SystemDriversDeInitTest", {"all"}, 0, {}},
                         {"[KVT]SystemDriversDeInitTest", {"all"}, 0, {}}});
  EXPECT_EQ(boot, s.names());
  add_drivers(s, "timetick", 22);
  add_drivers(s, "dcvs", 1);
  kvt_test::run_rows(s, {{"[KVT]SystemDriversDeInitTest", {"timetick"}, 0, {}}});
  EXPECT_EQ(boot.size() + 1, s.names().size());
}

// Each timetick test's help: its name without the prefix, then each parameter's
// type, name and description.
FW_TEST(TfKvtSysdrv, TimetickTestsHelpTexts) {
  Suite s(chip);
  add_drivers(s, "timetick", 22);
  using Texts = std::vector<std::string>;
  const Texts match = {"5", "TimetickSetNextInterruptValue", "(int)"};
  const Texts value = {"2", "TimetickConversionValue", "(uint32)"};
  const std::string units = "0 - TICK, 1 - USEC, 2 - MSEC, 3 - SEC, 4 - MIN, 5 - HOUR, OTHERS - ";
  const Texts to_ticks = {"2", "TimetickConversionValue", "(uint32)", "2", "TimetickUnit", units + "TICK"};
  const Texts to_usec = {"2", "TimetickConversionValue", "(uint32)", "2", "TimetickUnit", units + "USEC"};
  const std::vector<std::pair<const char*, Texts>> tests = {
      {"sysdrvTimetickAttach", {}},
      {"sysdrvTimetickEnable", {}},
      {"sysdrvTimetickGetMinRearmSclk", {}},
      {"sysdrvTimetickGetRaw", {}},
      {"sysdrvTimetickGet", {}},
      {"sysdrvTimetickInitAndGetTimetick64", {}},
      {"sysdrvTimetickGetMs", {}},
      {"sysdrvTimetickUpdateAndGetFreq", {}},
      {"sysdrvTimetickSetAndGetOffset", {}},
      {"sysdrvTimetickGetMatchValue", match},
      {"sysdrvTimetickSetNextInterrupt", match},
      {"sysdrvTimetickGetMatchValue64", match},
      {"sysdrvTimetickSetNextInterrupt64", match},
      {"sysdrvTimetickGetElapsed", {"2", "TimetickGetElapsedFromValue", "(uint32)"}},
      {"sysdrvTimetickDiff", {"2", "TimetickDiffValueStart", "(uint32)", "2", "TimetickDiffValueEnd", "(uint32)"}},
      {"sysdrvTimetickCvtToTimetick32", to_ticks},
      {"sysdrvTimetickCvtFromTimetick32", value},
      {"sysdrvTimetickCvtToUsec", to_usec},
      {"sysdrvTimetickCvtFromUsec", value},
      {"sysdrvTimetickTicksToPrecUs", value},
      {"sysdrvTimetickCvtToTimetick64", to_ticks},
      {"sysdrvTimetickCvtFromTimetick64", value},
  };
  for (const auto& [name, params] : tests) {
    Texts want = {name};
    want.insert(want.end(), params.begin(), params.end());
    EXPECT_EQ(want, s.help(std::string("[KVT]") + name)) << name;
  }
}

// The other driver lists' help: the name without the prefix, then the parameters.
FW_TEST(TfKvtSysdrv, DriverTestsHelpTexts) {
  Suite s(chip);
  add_drivers(s, "all", 59);
  using Texts = std::vector<std::string>;
  const Texts gpio = {"2", "GpioNum", "GPIOs: 0 - 172 \n"};
  const Texts intr = {"2", "InterruptID", "intrID: 0 - 500 \n"};
  size_t checked = 0;
  for (const auto& n : s.names()) {
    if (n.rfind("[KVT]sysdrv", 0) != 0 || n.rfind("[KVT]sysdrvTimetick", 0) == 0) continue;
    Texts want = {n.substr(5)};
    auto add = [&](const Texts& t) { want.insert(want.end(), t.begin(), t.end()); };
    const bool attach = n.find("Attach") != std::string::npos;
    if (n == "[KVT]sysdrvChipinfoGetChipVersion")
      add({"2", "ChipVersion", "0 - Do Not Check for Chip Version \n1 - V1 H/W \n2 - V2 H/W \n3 - V1.1 H/W "});
    else if ((n.rfind("[KVT]sysdrvGpioIntctl", 0) == 0 || n.rfind("[KVT]sysdrvTlmm", 0) == 0) && !attach)
      add(gpio);
    else if (n.rfind("[KVT]sysdrvDalIntctl", 0) == 0 && !attach && n != "[KVT]sysdrvDalIntctlParamGen")
      add(intr);
    else if (n == "[KVT]sysdrvDcvsFreq")
      add({"2", "DcvsFreq", "uint32(Frequency in KHz)"});
    else if (n == "[KVT]sysdrvBusywait")
      add({"2", "BusywaitTime", "(usecs)(eg.1,10,100,1000,10000 us)"});
    else if (n == "[KVT]sysdrvClkrgmClockFrequency")
      add({"6", "ClockName", "string", "2", "ClockFreq", "uint32"});
    EXPECT_EQ(want, s.help(n)) << n;
    ++checked;
  }
  EXPECT_EQ(59u - 22u, checked);
}

FW_TEST(TfKvtSysdrv, TimetickTests) {
  Suite s(chip);
  add_drivers(s, "timetick", 22);
  const char* kToTicks = "[KVT]sysdrvTimetickCvtToTimetick32";
  kvt_test::run_rows(
      s, {
             {"[KVT]sysdrvTimetickAttach", {}, 0, {"[KVT]Entering sysdrvTimetickAttach function", "[KVT]DalTimetick_Attach:Passed"}},
             {"[KVT]sysdrvTimetickEnable", {}, 0, {"[KVT]DalTimetick_Enable:Passed"}},
             {"[KVT]sysdrvTimetickGetMinRearmSclk", {}, 0, {"[KVT]DalTimetick_GetMinRearmSclk:Passed"}},
             {"[KVT]sysdrvTimetickGetRaw", {}, 0, {"[KVT]DalTimetick_GetRaw:Passed"}},
             {"[KVT]sysdrvTimetickGet", {}, 0, {"[KVT]DalTimetick_Get:Passed"}},
             {"[KVT]sysdrvTimetickInitAndGetTimetick64", {}, 0, {"[KVT]DalTimetick_GetTimetick64:Passed"}},
             {"[KVT]sysdrvTimetickGetMs", {}, 0, {"[KVT]The second counter value in milli secs is"}},
             {"[KVT]sysdrvTimetickUpdateAndGetFreq", {}, 0, {"[KVT]The slow clk frequency value got is 19200000"}},
             {"[KVT]sysdrvTimetickSetAndGetOffset", {}, 0, {"APIs are working successfully"}},
             {kToTicks, {"1000", "2"}, 0, {"[KVT]TICKS FROM MILLI SECS:", "[KVT]Converted value 19200000", "[KVT]Actual value 19200000"}},
             {kToTicks, {"300000", "2"}, 0, {"[KVT]Cannot be tested: uint32 overflow"}},
             {kToTicks, {"224", "3"}, 0, {"[KVT]Cannot be tested: uint32 overflow"}},
             {kToTicks, {"1000", "0"}, 0, {"[KVT]Passed", "[KVT]DalTimetick_CvtToTimetick32:Passed"}},
             {kToTicks, {"1000"}, 2, {"[KVT]Number of input parameters incorrect: exp 2 got 1"}},
             {"[KVT]sysdrvTimetickCvtFromTimetick32", {"19200000"}, 0, {"[KVT]SECS:", "[KVT]Converted value 1"}},
             {"[KVT]sysdrvTimetickCvtFromTimetick32", {"1", "2"}, 2, {"[KVT]TEST FAILED!"}},
             {"[KVT]sysdrvTimetickCvtToUsec", {"7", "9"}, 0, {"[KVT]DEFAULT:MICRO SECS FROM MICRO SECS:", "[KVT]Actual value 7 "}},
             {"[KVT]sysdrvTimetickCvtToUsec", {"19200", "0"}, 0, {"[KVT]Actual value 1000 "}},
             {"[KVT]sysdrvTimetickCvtToUsec", {"3", "4"}, 0, {"[KVT]Actual value 180000000 "}},
             {"[KVT]sysdrvTimetickCvtFromUsec", {"1000000"}, 0, {"[KVT]Passed", "[KVT]DalTimetick_CvtFromUsec:Passed"}},
             {"[KVT]sysdrvTimetickTicksToPrecUs", {"192"}, 0, {"[KVT]Actual value 10 ", "[KVT]DalTimetick_TicksToPrecUs:Passed"}},
             {"[KVT]sysdrvTimetickCvtToTimetick64", {"5", "3"}, 0, {"[KVT]Actual value 96000000 "}},
             {"[KVT]sysdrvTimetickCvtFromTimetick64", {"38400000"}, 0, {"[KVT]Actual value 2000 ", "[KVT]DalTimetick_CvtFromTimetick64:Passed"}},
             {"[KVT]sysdrvTimetickDiff", {"500", "500"}, 0, {"[KVT]DalTimetick_Diff:Passed"}},
             {"[KVT]sysdrvTimetickDiff", {"0", "19200000"}, 0, {"[KVT]Passed", "[KVT]Actual value 1000000 "}},
             {"[KVT]sysdrvTimetickDiff", {"1"}, 2, {}},
             {"[KVT]sysdrvTimetickGetElapsed", {"0"}, 0, {"[KVT]Cannot be tested: uint32 overflow", "[KVT]DalTimetick_GetElapsed:Passed"}},
             {"[KVT]sysdrvTimetickGetElapsed", {}, 2, {"[KVT]Entering sysdrvTimetickGetElapsed function", "[KVT]TEST FAILED!"}},
             {"[KVT]sysdrvTimetickGetMatchValue", {"100a"}, 2, {"[KVT]Bad Parameter on TimetickSetNextInterruptValue"}},
             {"[KVT]sysdrvTimetickGetMatchValue", {}, 2, {"[KVT]Number of input parameters incorrect: exp 1 got 0"}},
             {"[KVT]sysdrvTimetickSetNextInterrupt", {"1000"}, 0, {"[KVT]DalTimetick_SetNextInterrupt:Passed"}},
             {"[KVT]sysdrvTimetickGetMatchValue64", {"1000"}, 0,
              {"[KVT]The initial counter value is ", "[KVT]The offset from the initial counter value is 1000",
               "[KVT]The match count value requested to be set is ", "[KVT]The match value set is ",
               "[KVT]The match value got is ", "[KVT]DalTimetick_GetMatchValue64:Passed"}},
             {"[KVT]sysdrvTimetickSetNextInterrupt64", {"1000"}, 0,
              {"[KVT]The offset from the initial counter value is 1000", "[KVT]The match value set is ",
               "[KVT]DalTimetick_SetNextInterrupt64:Passed"}},
         });
  // The match value is read back only by the get test; the set test only sets it.
  EXPECT_FALSE(s.run("[KVT]sysdrvTimetickSetNextInterrupt64", {"1000"}).has("[KVT]The match value got is"));
  // The conversion from microseconds goes through its seven units, 0 to 6.
  EXPECT_EQ(7u, s.run("[KVT]sysdrvTimetickCvtFromUsec", {"1000000"}).count("[KVT]Actual value "));
  // The largest inputs that still fit 32 bits of ticks at 19.2 MHz are converted; one more is
  // not judged: 223696 ms, 223 s, 3 min and 0 h.
  const struct {
    const char* v;
    const char* unit;
    bool overflow;
  } limits[] = {{"223696", "2", false}, {"223697", "2", true}, {"223", "3", false}, {"3", "4", false},
                {"4", "4", true},       {"0", "5", false},     {"1", "5", true}};
  for (const auto& l : limits) {
    const auto o = s.run(kToTicks, {l.v, l.unit});
    EXPECT_EQ(0u, o.result) << l.v << " " << l.unit << "\n" << o.all();
    EXPECT_EQ(l.overflow, o.has("[KVT]Cannot be tested: uint32 overflow")) << l.v << " " << l.unit << "\n" << o.all();
  }
  // Units other than ticks are printed, not judged.
  const auto ms = s.run(kToTicks, {"1000", "2"});
  EXPECT_FALSE(ms.has("[KVT]Passed")) << ms.all();
  EXPECT_FALSE(ms.has("[KVT]Failed")) << ms.all();
}

FW_TEST(TfKvtSysdrv, TimetickMatchIsRelativeToTheCounterRead) {
  Suite s(chip);
  add_drivers(s, "timetick", 22);
  const auto back = s.run("[KVT]sysdrvTimetickGetMatchValue", {"-100"});
  ASSERT_EQ(0u, back.result) << back.all();
  const uint32_t now = static_cast<uint32_t>(printed(back, "[KVT]The initial counter value is "));
  EXPECT_EQ(now - 100, printed(back, "[KVT]The match value set is "));
  EXPECT_EQ(now - 100, printed(back, "[KVT]The match value got is "));
  // The match set is the chip's compare read back; the system timer's own match is
  // put back before interrupts are unlocked, so a far match does not starve the
  // timer service (its watchdog kicks go on).
  const auto far = s.run("[KVT]sysdrvTimetickSetNextInterrupt64", {"1000000000"});
  ASSERT_EQ(0u, far.result) << far.all();
  const uint64_t set = printed(far, "[KVT]The match value set is ");
  EXPECT_EQ(printed(far, "[KVT]The initial counter value is ") + 1000000000, set);
  const uint64_t compare = uint64_t{chip.memory().hw_value(sim::kCompareHigh)} << 32 |
                           chip.memory().hw_value(sim::kCompareLow);
  EXPECT_NE(set, compare);
  const uint32_t kicks = chip.watchdog_kicks();
  chip.run_for(3000 * kvt_test::kMs);
  EXPECT_GT(chip.watchdog_kicks(), kicks);
  EXPECT_EQ(0u, s.run("[KVT]sysdrvTimetickGet", {}).result);
}

FW_TEST(TfKvtSysdrv, ChipInformationTests) {
  Suite s(chip);
  add_drivers(s, "chipinfo", 8);
  kvt_test::run_rows(s, {
                            {"[KVT]sysdrvChipinfoAttach", {}, 0, {"[KVT]Test Passed"}},
                            {"[KVT]sysdrvChipinfoGetChipVersion", {"0"}, 0, {"[KVT]Not verifying the accuracy of Chip Version"}},
                            {"[KVT]sysdrvChipinfoGetChipVersion", {"2"}, 1,
                             {"[KVT]nExpChipVersion: 131072", "[KVT]nChipVersion: 131074", "[KVT]Error on Chip version no."}},
                            {"[KVT]sysdrvChipinfoGetChipVersion", {"2x"}, 2, {"[KVT]Bad Parameter on ChipVersion"}},
                            {"[KVT]sysdrvChipinfoGetChipVersion", {"1"}, 1,
                             {"[KVT]Chip version expected is V1", "[KVT]nExpChipVersion: 65536",
                              "[KVT]Error on Chip version no."}},
                            {"[KVT]sysdrvChipinfoGetChipVersion", {"3"}, 1,
                             {"[KVT]Chip version expected is V1.1", "[KVT]nExpChipVersion: 65537"}},
                            {"[KVT]sysdrvChipinfoGetChipVersion", {}, 2,
                             {"[KVT]Number of input parameters incorrect: exp 1 got 0", "[KVT]TEST FAILED!"}},
                            {"[KVT]sysdrvChipinfoGetRawChipVersion", {}, 0, {"[KVT]nRawChipVersion: 1"}},
                            {"[KVT]sysdrvChipinfoGetChipId", {}, 0, {"[KVT]eChipId: 126", "[KVT]eExpChipId: 126"}},
                            {"[KVT]sysdrvChipinfoGetRawChipId", {}, 0, {"[KVT]nRawChipId: 2016"}},
                            {"[KVT]sysdrvChipinfoGetChipFamily", {}, 0, {"[KVT]eChipFamily: 32"}},
                            {"[KVT]sysdrvChipinfoGetChipIdString", {}, 0, {"[KVT]strChipIdString: SELVARN"}},
                            {"[KVT]sysdrvChipinfoGetModemSupport", {}, 0, {"[KVT]nModemSupport: 255", "[KVT]nExpModemSupport: 255"}},
                        });
  const auto bad = s.run("[KVT]sysdrvChipinfoGetChipVersion", {"4"});
  EXPECT_EQ(2u, bad.result);
  EXPECT_TRUE(bad.has("[KVT]Parameter out of range on ChipVersion")) << bad.all();
  EXPECT_TRUE(bad.has("[KVT]TEST FAILED!")) << bad.all();
  EXPECT_FALSE(bad.has("[KVT]nChipVersion")) << bad.all();
}

// A chip whose part number names a longer chip text: the eight characters
// compared include the expected text's terminator.
FW_TEST(TfKvtSysdrv, ChipTextLongerThanSevenFails) {
  chip.memory().hw_set(sim::kChipHwRevision, 1u << 28 | 0x071D << 12);
  Suite s(chip);
  add_drivers(s, "chipinfo", 8);
  kvt_test::run_rows(s, {{"[KVT]sysdrvChipinfoGetChipIdString", {}, 1,
                          {"[KVT]strChipIdString: SELVARN-PLUS", "[KVT]Error on Chip Id string returned by API"}},
                         {"[KVT]sysdrvChipinfoGetChipId", {}, 1, {"[KVT]Error on Chip Id no. returned by API"}},
                         {"[KVT]sysdrvChipinfoGetChipFamily", {}, 1, {"[KVT]Error on Chip Family info returned by API"}}});
  // Each test's first line names it.
  for (const char* n : {"Attach", "GetChipVersion", "GetRawChipVersion", "GetChipId", "GetRawChipId", "GetChipFamily",
                        "GetChipIdString", "GetModemSupport"}) {
    const std::string name = std::string("sysdrvChipinfo") + n;
    const auto o = s.run("[KVT]" + name, name == "sysdrvChipinfoGetChipVersion" ? std::vector<std::string>{"0"}
                                                                               : std::vector<std::string>{});
    EXPECT_EQ("[KVT]Entering " + name + " function", o.lines.empty() ? "" : o.lines.front()) << o.all();
    EXPECT_FALSE(o.has("[KVT]DAL_DeviceDetach")) << o.all();  // the detach succeeds: no failure line
  }
}

// Each query names itself when the driver refuses it and the test fails without
// judging a value; an attach that fails, or passes with no handle, and a detach that
// fails each fail the test with their own line.
FW_TEST(TfKvtSysdrv, ChipInformationFailures) {
  Suite s(chip);
  add_drivers(s, "chipinfo", 8);
  struct Query {
    const char* test;
    const char* failed;
    const char* value_line;
  };
  const Query queries[] = {
      {"GetChipVersion", "[KVT]DalChipInfo_GetChipVersion: Failed", "[KVT]nChipVersion"},
      {"GetRawChipVersion", "[KVT]DalChipInfo_GetRawChipVersion: Failed", "[KVT]nRawChipVersion"},
      {"GetChipId", "[KVT]DalChipInfo_GetChipId: Failed", "[KVT]eChipId"},
      {"GetRawChipId", "[KVT]DalChipInfo_GetRawChipId: Failed", "[KVT]nRawChipId"},
      {"GetChipFamily", "[KVT]DalChipInfo_GetChipFamily: Failed", "[KVT]eChipFamily"},
      {"GetChipIdString", "[KVT]DalChipInfo_GetChipIdString: Failed", "[KVT]strChipIdString"},
      {"GetModemSupport", "[KVT]DalChipInfo_GetModemSupport: Failed", "[KVT]nModemSupport"}};
  auto args = [](const std::string& name) {
    return name == "GetChipVersion" ? std::vector<std::string>{"0"} : std::vector<std::string>{};
  };
  {
    // A driver table whose queries all fail.
    static DalChipInfoInterface refusing{};
    static const DalChipInfoInterface* real = nullptr;
    static DalDeviceHandle* handle = nullptr;
    seams_test::on_attach(DALDEVICEID_CHIPINFO_DEVICE, [](DalDeviceHandle* h) {
      if (DalChipInfo_Table(h) != &refusing) real = DalChipInfo_Table(h);
      refusing = *real;
      refusing.GetChipVersion = [](DalDeviceHandle*, uint32_t*) { return DAL_ERROR; };
      refusing.GetRawChipVersion = [](DalDeviceHandle*, uint32_t*) { return DAL_ERROR; };
      refusing.GetChipId = [](DalDeviceHandle*, uint32_t*) { return DAL_ERROR; };
      refusing.GetRawChipId = [](DalDeviceHandle*, uint32_t*) { return DAL_ERROR; };
      refusing.GetChipIdString = [](DalDeviceHandle*, char*, uint32_t) { return DAL_ERROR; };
      refusing.GetChipFamily = [](DalDeviceHandle*, uint32_t*) { return DAL_ERROR; };
      refusing.GetModemSupport = [](DalDeviceHandle*, uint32_t*) { return DAL_ERROR; };
      handle = h;
      h->pVtbl = &refusing.common;
    });
    for (const Query& q : queries) {
      const auto o = s.run(std::string("[KVT]sysdrvChipinfo") + q.test, args(q.test));
      EXPECT_EQ(1u, o.result) << q.test << "\n" << o.all();
      EXPECT_TRUE(o.has(q.failed)) << q.test << "\n" << o.all();
      EXPECT_FALSE(o.has(q.value_line)) << q.test << "\n" << o.all();
    }
    // A chip that answers no modem support where the target has one.
    s.tool.host.component([] {
      refusing = *real;
      refusing.GetModemSupport = [](DalDeviceHandle*, uint32_t* v) {
        *v = 0;
        return DAL_SUCCESS;
      };
    });
    seams_test::on_attach(DALDEVICEID_CHIPINFO_DEVICE, [](DalDeviceHandle* h) { h->pVtbl = &refusing.common; });
    kvt_test::run_rows(s, {{"[KVT]sysdrvChipinfoGetModemSupport", {}, 1,
                            {"[KVT]nModemSupport: 0", "[KVT]nExpModemSupport: 255",
                             "[KVT]Error on modem support info returned by API"}}});
    seams_test::on_attach(DALDEVICEID_CHIPINFO_DEVICE, nullptr);
    s.tool.host.component([] { handle->pVtbl = &real->common; });
  }
  for (const char* test : {"Attach", "GetChipVersion", "GetChipId", "GetModemSupport"}) {
    SCOPED_TRACE(test);
    const std::string name = std::string("[KVT]sysdrvChipinfo") + test;
    seams_test::refuse_attach(DALDEVICEID_CHIPINFO_DEVICE, DAL_ERROR);
    const auto refused = s.run(name, args(test));
    EXPECT_EQ(1u, refused.result) << refused.all();
    EXPECT_TRUE(refused.has("[KVT]DAL_DeviceAttachRemote: Failed due to Dal result -1")) << refused.all();
    EXPECT_FALSE(refused.has("[KVT]Test Passed")) << refused.all();
    // An attach that passes with no handle.
    seams_test::refuse_attach(DALDEVICEID_CHIPINFO_DEVICE, DAL_SUCCESS);
    const auto none = s.run(name, args(test));
    EXPECT_EQ(1u, none.result) << none.all();
    EXPECT_TRUE(none.has("[KVT]Null pointer exception on hChipinfo handle")) << none.all();
    EXPECT_FALSE(none.has("[KVT]Test Passed")) << none.all();
    s.tool.host.component([] { seams_test::fail_next_detach(DAL_ERROR); });
    const auto kept = s.run(name, args(test));
    EXPECT_EQ(1u, kept.result) << kept.all();
    EXPECT_TRUE(kept.has("[KVT]DAL_DeviceDetach:Failed due to Dal result -1")) << kept.all();
    EXPECT_FALSE(kept.has("[KVT]Test Passed")) << kept.all();
    kvt_test::run_rows(s, {{name.c_str(), args(test), 0, {}}});
  }
}

// The raw version is the revision register's top four bits; 15 is refused.
uint32_t g_raw_version;
void raw_version_row(sim::Chip& chip) {
  chip.memory().hw_set(sim::kChipHwRevision, g_raw_version << 28 | 0x07E0 << 12);
  Suite s(chip);
  add_drivers(s, "chipinfo", 8);
  const std::string shown = "[KVT]nRawChipVersion: " + std::to_string(g_raw_version);
  if (g_raw_version < 15)
    kvt_test::run_rows(s, {{"[KVT]sysdrvChipinfoGetRawChipVersion", {}, 0, {shown}}});
  else
    kvt_test::run_rows(s, {{"[KVT]sysdrvChipinfoGetRawChipVersion",
                            {},
                            1,
                            {shown, "[KVT]Error on Raw Chip version no. returned by API"}}});
}
TEST(TfKvtSysdrv, RawChipVersionUpToFourteen) {
  for (const uint32_t v : {0u, 14u, 15u}) {
    SCOPED_TRACE(testing::Message() << "raw version " << v);
    g_raw_version = v;
    sim::testing::run_isolated(&raw_version_row);
  }
}

// The raw chip id is the revision register's part number (bits 27:12); 65535 and
// above are refused.
uint32_t g_raw_id;
void raw_id_row(sim::Chip& chip) {
  chip.memory().hw_set(sim::kChipHwRevision, 1u << 28 | g_raw_id << 12);
  Suite s(chip);
  add_drivers(s, "chipinfo", 8);
  const std::string shown = "[KVT]nRawChipId: " + std::to_string(g_raw_id);
  if (g_raw_id < 65535)
    kvt_test::run_rows(s, {{"[KVT]sysdrvChipinfoGetRawChipId", {}, 0, {shown}}});
  else
    kvt_test::run_rows(s, {{"[KVT]sysdrvChipinfoGetRawChipId", {}, 1, {shown, "[KVT]Error on Raw Chip Id no. returned by API"}}});
}
TEST(TfKvtSysdrv, RawChipIdBelow65535) {
  for (const uint32_t v : {65534u, 65535u}) {
    SCOPED_TRACE(testing::Message() << "raw id " << v);
    g_raw_id = v;
    sim::testing::run_isolated(&raw_id_row);
  }
}

uint32_t output_level(sim::Chip& chip, uint32_t pin) {
  return (chip.memory().hw_value(sim::kTlmmBase + 0x11004 + 16 * pin) >> 1) & 1;
}

FW_TEST(TfKvtSysdrv, GpioInterruptTestsOnPinFive) {
  Suite s(chip);
  add_drivers(s, "gpiointctl", 10);
  kvt_test::run_rows(s, {
                            {"[KVT]sysdrvGpioIntctlAttach", {}, 0, {"[KVT]Entering sysdrvGpioIntctlAttach function", "[KVT]Test Passed"}},
                            {"[KVT]sysdrvGpioIntctlRegisterISR", {"5"}, 0, {"[KVT]Gpio Number Entered: 5"}},
                            {"[KVT]sysdrvGpioIntctlDeregisterISR", {"5"}, 0, {"[KVT]Test Passed"}},
                            {"[KVT]sysdrvGpioIntctlIsInterruptEnabled", {"5"}, 0, {}},
                            {"[KVT]sysdrvGpioIntctlTriggerInterrupt", {"5"}, 0, {"[KVT]The ISR for the interrupt 5 is called"}},
                            {"[KVT]sysdrvGpioIntctlIsInterruptPending", {"5"}, 0, {"[KVT]Interrupt has been called"}},
                            {"[KVT]sysdrvGpioIntctlTriggerHigh", {"172"}, 1, {"[KVT]ISR is not registered for the interrupt 172"}},
                            // Past the interrupt driver's pins nothing registers: nothing is pending or left enabled.
                            {"[KVT]sysdrvGpioIntctlIsInterruptPending", {"172"}, 0, {"[KVT]Test Passed"}},
                            {"[KVT]sysdrvGpioIntctlTriggerHigh", {"173"}, 2, {"[KVT]Parameter out of range on GpioNum"}},
                            {"[KVT]sysdrvGpioIntctlRegisterISR", {"5x"}, 2, {"[KVT]Bad Parameter on GpioNum"}},
                            {"[KVT]sysdrvGpioIntctlRegisterISR", {}, 2, {"[KVT]Number of input parameters incorrect: exp 1 got 0"}},
                        });
  // The level and edge tests interrupt the pin through its own output and leave
  // it at the level it had before the interrupt was provoked.
  struct Level {
    const char* test;
    uint32_t level_after;
  };
  for (const Level& l : {Level{"[KVT]sysdrvGpioIntctlTriggerHigh", 0}, Level{"[KVT]sysdrvGpioIntctlTriggerLow", 1},
                         Level{"[KVT]sysdrvGpioIntctlTriggerRising", 0}, Level{"[KVT]sysdrvGpioIntctlTriggerFalling", 1}}) {
    kvt_test::run_rows(s, {{l.test, {"5"}, 0, {"[KVT]The ISR for the interrupt 5 is called", "[KVT]Test Passed"}}});
    EXPECT_EQ(l.level_after, output_level(chip, 5)) << l.test;
  }
}

// A refused register-window attach fails the test with its line; a pin-control detach
// that fails while the pin is set up fails the test before any interrupt is registered.
FW_TEST(TfKvtSysdrv, GpioInterruptSetUpFailures) {
  Suite s(chip);
  add_drivers(s, "gpiointctl", 10);
  seams_test::refuse_attach(DALDEVICEID_HWIO, DAL_ERROR);
  kvt_test::run_rows(s, {{"[KVT]sysdrvGpioIntctlRegisterISR", {"5"}, 1, {"[KVT]DAL_DeviceAttach: Failed due to Dal result -1"}}});
  s.tool.host.component([] { seams_test::fail_next_detach(DAL_ERROR); });
  const auto o = s.run("[KVT]sysdrvGpioIntctlRegisterISR", {"5"});
  EXPECT_EQ(1u, o.result) << o.all();
  EXPECT_EQ(1u, o.count("[KVT]DAL_DeviceDetach:Failed due to Dal result -1")) << o.all();
  EXPECT_FALSE(o.has("[KVT]Test Passed")) << o.all();
  kvt_test::run_rows(s, {{"[KVT]sysdrvGpioIntctlRegisterISR", {"5"}, 0, {"[KVT]Test Passed"}}});
  // The attach test's first detach is its GPIO interrupt handle's.
  s.tool.host.component([] { seams_test::fail_next_detach(DAL_ERROR); });
  const auto a = s.run("[KVT]sysdrvGpioIntctlAttach", {});
  EXPECT_EQ(1u, a.result) << a.all();
  EXPECT_TRUE(a.has("[KVT]DAL_DeviceDetach:Failed due to Dal result -1")) << a.all();
  EXPECT_FALSE(a.has("[KVT]Test Passed")) << a.all();
}

// Against a driver that keeps an ISR through its deregistration, the register and
// pending tests fail with their lines; against one that reports GPIO 25 pending, the
// pending test fails on any pin, since its ISR always asks about GPIO 25.
FW_TEST(TfKvtSysdrv, GpioInterruptTestsFailOnAStuckOrPendingDriver) {
  Suite s(chip);
  add_drivers(s, "gpiointctl", 10);
  static DalGPIOIntInterface table{};
  static const DalGPIOIntInterface* real = nullptr;
  static bool keeps = false, pin25_pending = false;
  seams_test::on_attach(DALDEVICEID_GPIOINT, [](DalDeviceHandle* h) {
    if (GPIOInt_Vtbl(h) != &table) real = GPIOInt_Vtbl(h);
    table = *real;
    table.DeregisterIsr = [](DalDeviceHandle* d, uint32_t n, GPIOINTISR isr) {
      return keeps ? DAL_SUCCESS : real->DeregisterIsr(d, n, isr);
    };
    table.IsInterruptPending = [](DalDeviceHandle* d, uint32_t n, uint32_t* state) {
      if (pin25_pending && n == 25) {
        *state = 1;
        return DAL_SUCCESS;
      }
      return real->IsInterruptPending(d, n, state);
    };
    h->pVtbl = &table.common;
  });
  auto set = [&](bool k, bool p) {
    static bool nk, np;
    nk = k;
    np = p;
    s.tool.host.component([] {
      keeps = nk;
      pin25_pending = np;
    });
  };
  // The hooked driver as it is passes.
  kvt_test::run_rows(s, {{"[KVT]sysdrvGpioIntctlIsInterruptPending", {"5"}, 0, {"[KVT]Interrupt has been called", "[KVT]Test Passed"}}});
  set(false, true);
  for (const char* pin : {"5", "25"}) {
    const std::string n(pin);
    kvt_test::run_rows(s, {{"[KVT]sysdrvGpioIntctlIsInterruptPending", {n}, 1,
                            {"[KVT]Interrupt pending was queried but deassertion did not happen successfully " + n}}});
  }
  // Each stuck case on a pin of its own: the ISR stays with it.
  set(true, false);
  struct Stuck {
    const char* test;
    const char* pin;
    const char* line;
  };
  for (const Stuck& c : {Stuck{"[KVT]sysdrvGpioIntctlRegisterISR", "8", "[KVT]ISR is not deregistered for the interrupt 8"},
                         Stuck{"[KVT]sysdrvGpioIntctlDeregisterISR", "9", "[KVT]ISR is not deregistered for the interrupt 9"},
                         Stuck{"[KVT]sysdrvGpioIntctlIsInterruptPending", "10", "[KVT]ISR is not deregistered for the interrupt 10"}}) {
    const auto o = s.run(c.test, {c.pin});
    EXPECT_EQ(1u, o.result) << c.test << "\n" << o.all();
    EXPECT_TRUE(o.has(c.line)) << c.test << "\n" << o.all();
    EXPECT_FALSE(o.has("[KVT]Test Passed")) << c.test << "\n" << o.all();
  }
  set(false, false);
  seams_test::on_attach(DALDEVICEID_GPIOINT, {});
}

// The tests that configure their pin through the pin-control driver hand it the word
// 0x20008000 | n << 4: function 0, input, pull 1, drive 0. The pin's configuration
// register then reads pull | function << 2 | drive << 6 | output enable << 9 = 0x1;
// no other pin is touched.
FW_TEST(TfKvtSysdrv, GpioInterruptTestsConfigureTheirOwnPin) {
  Suite s(chip);
  add_drivers(s, "gpiointctl", 10);
  auto cfg = [](uint32_t pin) { return sim::kTlmmBase + 0x11000 + 16 * pin; };
  for (const char* test : {"[KVT]sysdrvGpioIntctlRegisterISR", "[KVT]sysdrvGpioIntctlDeregisterISR",
                           "[KVT]sysdrvGpioIntctlIsInterruptEnabled", "[KVT]sysdrvGpioIntctlTriggerInterrupt",
                           "[KVT]sysdrvGpioIntctlIsInterruptPending"}) {
    SCOPED_TRACE(test);
    for (const uint32_t pin : {9u, 18u}) chip.memory().hw_set(cfg(pin), 0x2C7);
    // Each test first names itself, without the prefix.
    const std::string entering = "[KVT]Entering " + std::string(test).substr(5) + " function";
    kvt_test::run_rows(s, {{test, {"9"}, 0, {entering, "[KVT]Gpio Number Entered: 9", "[KVT]Test Passed"}}});
    EXPECT_EQ(0x1u, chip.memory().hw_value(cfg(9)));
    EXPECT_EQ(0x2C7u, chip.memory().hw_value(cfg(18)));
  }
}

FW_TEST(TfKvtSysdrv, PinControlTestsOnPinSeven) {
  Suite s(chip);
  add_drivers(s, "tlmm", 5);
  kvt_test::run_rows(s, {
                            {"[KVT]sysdrvTlmmAttach", {}, 0, {"[KVT]Test Passed"}},
                            {"[KVT]sysdrvTlmmTriggerHigh", {"7"}, 0, {"[KVT]The ISR for the interrupt 7 is called"}},
                            {"[KVT]sysdrvTlmmTriggerLow", {"7"}, 0, {"[KVT]The ISR for the interrupt 7 is called"}},
                            {"[KVT]sysdrvTlmmTriggerRising", {"7"}, 0, {"[KVT]The ISR for the interrupt 7 is called"}},
                            {"[KVT]sysdrvTlmmTriggerFalling", {"7"}, 0, {"[KVT]The ISR for the interrupt 7 is called"}},
                            {"[KVT]sysdrvTlmmTriggerHigh", {"150"}, 1, {"[KVT]ISR is not registered for the interrupt 150"}},
                            {"[KVT]sysdrvTlmmTriggerHigh", {"173"}, 2, {"[KVT]Parameter out of range on GpioNum"}},
                        });
  EXPECT_EQ(1u, output_level(chip, 7));  // the falling test starts and ends high
  // A pin-control detach that fails still releases the GPIO interrupt handle.
  s.tool.host.component([] { tf_sysdrv_fail_next_tlmm_detach(); });
  kvt_test::run_rows(s, {{"[KVT]sysdrvTlmmTriggerHigh", {"7"}, 1, {"[KVT]DAL_DeviceDetach TLMM:Failed due to Dal result -1"}},
                         {"[KVT]sysdrvTlmmTriggerHigh", {"7"}, 0, {"[KVT]Test Passed"}}});
}

// Each trigger test leaves its pin at the level it started from; a failed attach of
// either driver fails the test and the detach then names the handle it does not have;
// a failed detach fails the attach test too.
FW_TEST(TfKvtSysdrv, PinControlLevelsAndAttachFailures) {
  Suite s(chip);
  add_drivers(s, "tlmm", 5);
  struct Level {
    const char* test;
    uint32_t start;
  };
  for (const Level& l : {Level{"[KVT]sysdrvTlmmTriggerHigh", 0}, Level{"[KVT]sysdrvTlmmTriggerLow", 1},
                         Level{"[KVT]sysdrvTlmmTriggerRising", 0}, Level{"[KVT]sysdrvTlmmTriggerFalling", 1}}) {
    for (const uint32_t before : {0u, 1u}) {
      // The pin starts at the other level first, so the test's own start level shows.
      s.tool.host.component([&] {
        DalDeviceHandle* h = nullptr;
        DAL_DeviceAttach(DALDEVICEID_TLMM, &h);
        DalTlmm_GpioOut(h, 0x20004000 | 7 << 4, before);
        DAL_DeviceDetach(h);
      });
      const std::string entering = "[KVT]Entering " + std::string(l.test).substr(5) + " function";
      kvt_test::run_rows(s, {{l.test, {"7"}, 0, {entering, "[KVT]The ISR for the interrupt 7 is called", "[KVT]Test Passed"}}});
      EXPECT_EQ(l.start, output_level(chip, 7)) << l.test << " from " << before;
    }
  }
  s.tool.host.component([] { tf_sysdrv_fail_next_tlmm_detach(); });
  kvt_test::run_rows(s, {{"[KVT]sysdrvTlmmAttach", {}, 1, {"[KVT]DAL_DeviceDetach TLMM:Failed due to Dal result -1"}}});
  seams_test::refuse_attach(DALDEVICEID_GPIOINT, DAL_ERROR);
  const auto no_gpioint = s.run("[KVT]sysdrvTlmmTriggerHigh", {"7"});
  EXPECT_EQ(1u, no_gpioint.result);
  EXPECT_TRUE(no_gpioint.has("[KVT]DAL_DeviceAttach GPIOINT: Failed due to Dal result -1")) << no_gpioint.all();
  EXPECT_EQ(1u, no_gpioint.count("[KVT]Null pointer exception on hGpioIntctl handle")) << no_gpioint.all();
  EXPECT_FALSE(no_gpioint.has("[KVT]Null pointer exception on hTlmm handle")) << no_gpioint.all();
  seams_test::refuse_attach(DALDEVICEID_TLMM, DAL_ERROR);
  const auto no_tlmm = s.run("[KVT]sysdrvTlmmAttach", {});
  EXPECT_EQ(1u, no_tlmm.result);
  EXPECT_TRUE(no_tlmm.has("[KVT]DAL_DeviceAttach TLMM: Failed due to Dal result -1")) << no_tlmm.all();
  EXPECT_TRUE(no_tlmm.has("[KVT]Null pointer exception on hTlmm handle")) << no_tlmm.all();
  EXPECT_FALSE(no_tlmm.has("[KVT]DAL_DeviceAttach GPIOINT")) << no_tlmm.all();
  kvt_test::run_rows(s, {{"[KVT]sysdrvTlmmAttach", {}, 0, {"[KVT]Test Passed"}}});
}

// A pin-control table whose calls pass through to the driver, except the `at`-th call
// (from 1) of the one named, which fails with DAL_ERROR.
struct FailingTlmm {
  enum Call { kConfig, kOut, kNumber };
  static FailingTlmm*& current() {
    static FailingTlmm* c = nullptr;
    return c;
  }
  const DalTlmmInterface* real = nullptr;
  DalTlmmInterface table{};
  Call call;
  uint32_t at;
  uint32_t seen = 0;
  bool fails(Call c) { return c == call && ++seen == at; }
  static DALResult Config(DalDeviceHandle* h, uint32_t w, uint32_t e) {
    return current()->fails(kConfig) ? DAL_ERROR : current()->real->ConfigGpio(h, w, e);
  }
  static DALResult Out(DalDeviceHandle* h, uint32_t w, uint32_t l) {
    return current()->fails(kOut) ? DAL_ERROR : current()->real->GpioOut(h, w, l);
  }
  static DALResult Number(DalDeviceHandle* h, uint32_t w, uint32_t* n) {
    return current()->fails(kNumber) ? DAL_ERROR : current()->real->GetGpioNumber(h, w, n);
  }
  FailingTlmm(Call c, uint32_t n) : call(c), at(n) {
    current() = this;
    seams_test::on_attach(DALDEVICEID_TLMM, [this](DalDeviceHandle* h) {
      if (DalTlmm_Table(h) != &table) real = DalTlmm_Table(h);
      table = *real;
      table.ConfigGpio = Config;
      table.GpioOut = Out;
      table.GetGpioNumber = Number;
      handle = h;
      h->pVtbl = reinterpret_cast<const DalDevice*>(&table);
    });
  }
  ~FailingTlmm() {
    seams_test::on_attach(DALDEVICEID_TLMM, nullptr);
    if (handle && real) handle->pVtbl = reinterpret_cast<const DalDevice*>(real);
    current() = nullptr;
  }
  DalDeviceHandle* handle = nullptr;
};

// Each pin-control call of the trigger check and of the ISR names itself when it
// fails; a failure in the test task fails the test, one in the ISR does not. The
// rising test makes, in order: configure; drive 0; drive 1 (the interrupt); in the
// ISR drive 0 and read the number; drive 0 again.
FW_TEST(TfKvtSysdrv, PinControlCallFailures) {
  Suite s(chip);
  add_drivers(s, "tlmm", 5);
  struct Case {
    FailingTlmm::Call call;
    uint32_t at;
    uint32_t result;
    const char* line;
    bool isr_called;
  };
  const char* out_failed = "[KVT]DalTlmm_GpioOut: Failed due to Dal result -1";
  for (const Case& c : {Case{FailingTlmm::kConfig, 1, 1, "[KVT]DalTlmm_ConfigGpio: Failed due to Dal result -1", false},
                        Case{FailingTlmm::kOut, 1, 1, out_failed, false},
                        Case{FailingTlmm::kOut, 2, 1, out_failed, false},
                        Case{FailingTlmm::kOut, 3, 0, out_failed, true},
                        Case{FailingTlmm::kNumber, 1, 0, "[KVT]DalTlmm_GetGpioNumber: Failed due to Dal result -1", true},
                        Case{FailingTlmm::kOut, 4, 1, out_failed, true}}) {
    SCOPED_TRACE(testing::Message() << "call " << c.call << " #" << c.at);
    {
      FailingTlmm failing(c.call, c.at);
      const auto o = s.run("[KVT]sysdrvTlmmTriggerRising", {"11"});
      EXPECT_EQ(c.result, o.result) << o.all();
      EXPECT_EQ(1u, o.count(c.line)) << o.all();
      EXPECT_EQ(c.result == 0, o.has("[KVT]Test Passed")) << o.all();
      EXPECT_EQ(c.isr_called, o.has("[KVT]The ISR for the interrupt ")) << o.all();
    }
    // The ISR was deregistered whatever failed: the low test registers its own ISR on
    // the same pin.
    kvt_test::run_rows(s, {{"[KVT]sysdrvTlmmTriggerLow", {"11"}, 0, {"[KVT]The ISR for the interrupt 11 is called"}}});
  }
}

FW_TEST(TfKvtSysdrv, InterruptControllerTestsOnLineForty) {
  Suite s(chip);
  add_drivers(s, "dalintctl", 9);
  const auto gen = s.run("[KVT]sysdrvDalIntctlParamGen", {});
  EXPECT_EQ(0u, gen.result);
  const size_t enabled = gen.count("[KVT]Enabled interrupt number = ");
  EXPECT_GT(enabled, 0u);
  EXPECT_TRUE(gen.has("[KVT]Enabled interrupt number = 0 ")) << gen.all();
  EXPECT_TRUE(gen.has("[KVT]Non enabled interrupt number = 0 ")) << gen.all();
  kvt_test::run_rows(s, {
                            {"[KVT]sysdrvDalIntctlAttach", {}, 0, {"[KVT]Test Passed"}},
                            {"[KVT]sysdrvDalIntctlRegisterISR", {"40"}, 0, {"[KVT]Interrupt ID Entered: 40"}},
                            {"[KVT]sysdrvDalIntctlUnregister", {"40"}, 0, {"[KVT]Test Passed"}},
                            {"[KVT]sysdrvDalIntctlTriggerInterrupt", {"40"}, 0, {"[KVT]The ISR for the interrupt is called"}},
                            {"[KVT]sysdrvDalIntctlIsInterruptEnabled", {"40"}, 0, {}},
                            {"[KVT]sysdrvDalIntctlInterruptStatus", {"40"}, 0, {}},
                            {"[KVT]sysdrvDalIntctlIsInterruptPending", {"40"}, 0,
                             {"[KVT]Interrupt pending was queried and deassertion happened successfully!! 40"}},
                            {"[KVT]sysdrvDalIntctlInterruptClear", {"40"}, 0, {}},
                            // No range of its own: the driver judges the id.
                            {"[KVT]sysdrvDalIntctlRegisterISR", {"600"}, 1,
                             {"[KVT]Interrupt ID Entered: 600", "[KVT]ISR is not registered for the interrupt 600"}},
                            {"[KVT]sysdrvDalIntctlRegisterISR", {"40x"}, 2, {"[KVT]Bad Parameter on intrID"}},
                        });
}

// An interrupt-controller table whose calls pass through to the driver, except the
// queries a case scripts; it keeps what the suite asked the pending query and the
// registrations' parameters.
struct ScriptedIntc {
  static ScriptedIntc*& current() {
    static ScriptedIntc* c = nullptr;
    return c;
  }
  struct Registration {
    DalDeviceHandle* handle;
    DALInterruptID id;
    void* ctx;
    uint32_t word;
  };
  const DalInterruptControllerInterface* real = nullptr;
  DalInterruptControllerInterface table{};
  std::vector<DalDeviceHandle*> handles;
  std::function<DALResult(DALInterruptID)> status;
  std::function<DALResult(DALInterruptID, uint32_t*)> pending, enabled;
  std::vector<DALInterruptID> pending_ids;
  std::vector<Registration> registrations;
  static DALResult Status(DalDeviceHandle* h, DALInterruptID id) {
    ScriptedIntc* c = current();
    return c->status ? c->status(id) : c->real->InterruptStatus(h, id);
  }
  static DALResult Pending(DalDeviceHandle* h, DALInterruptID id, uint32_t* s) {
    ScriptedIntc* c = current();
    c->pending_ids.push_back(id);
    return c->pending ? c->pending(id, s) : c->real->IsInterruptPending(h, id, s);
  }
  static DALResult Enabled(DalDeviceHandle* h, DALInterruptID id, uint32_t* s) {
    ScriptedIntc* c = current();
    return c->enabled ? c->enabled(id, s) : c->real->IsInterruptEnabled(h, id, s);
  }
  static DALResult Register(DalDeviceHandle* h, DALInterruptID id, DALISR isr, DALISRCtx ctx, uint32_t word) {
    ScriptedIntc* c = current();
    c->registrations.push_back({h, id, ctx, word});
    return c->real->RegisterISR(h, id, isr, ctx, word);
  }
  ScriptedIntc() {
    current() = this;
    seams_test::on_attach(DALDEVICEID_INTERRUPTCONTROLLER, [this](DalDeviceHandle* h) {
      if (DalInterruptController_Vtbl(h) != &table) real = DalInterruptController_Vtbl(h);
      table = *real;
      table.InterruptStatus = Status;
      table.IsInterruptPending = Pending;
      table.IsInterruptEnabled = Enabled;
      table.RegisterISR = Register;
      handles.push_back(h);
      h->pVtbl = reinterpret_cast<const DalDevice*>(&table);
    });
  }
  ~ScriptedIntc() {
    seams_test::on_attach(DALDEVICEID_INTERRUPTCONTROLLER, nullptr);
    for (DalDeviceHandle* h : handles)
      if (real && h->pVtbl == reinterpret_cast<const DalDevice*>(&table)) h->pVtbl = reinterpret_cast<const DalDevice*>(real);
    current() = nullptr;
  }
};

// Each check fails on the driver answer it judges, with its own line; the pending ISR
// asks about interrupt 21 whatever interrupt is under test, and a failing query there
// only prints.
FW_TEST(TfKvtSysdrv, InterruptControllerChecksFailOnTheDriversAnswers) {
  Suite s(chip);
  add_drivers(s, "dalintctl", 9);
  using StatusFn = std::function<DALResult(DALInterruptID)>;
  using QueryFn = std::function<DALResult(DALInterruptID, uint32_t*)>;
  const StatusFn never_set = [](DALInterruptID) { return DALResult{1}; };
  const StatusFn always_set = [](DALInterruptID) { return DALResult{0}; };
  auto state = [](uint32_t v, DALResult r = DAL_SUCCESS) {
    return QueryFn([v, r](DALInterruptID, uint32_t* st) {
      *st = v;
      return r;
    });
  };
  struct Case {
    const char* test;
    StatusFn status;
    QueryFn enabled, pending;
    uint32_t result;
    std::vector<std::string> lines, absent;
  };
  const std::string status_api = "[KVT]DalInterruptController_InterruptStatus API is not showing the ";
  const Case cases[] = {
      {"[KVT]sysdrvDalIntctlInterruptStatus", never_set, {}, {}, 1, {status_api + "triggered interrupt 40"},
       {status_api + "cleared", "[KVT]Test Passed"}},
      {"[KVT]sysdrvDalIntctlInterruptStatus", always_set, {}, {}, 1, {status_api + "cleared interrupt 40"},
       {status_api + "triggered", "[KVT]Test Passed"}},
      {"[KVT]sysdrvDalIntctlInterruptClear", always_set, {}, {}, 1,
       {"[KVT] DalInterruptController_InterruptClear did not clear the interrupt 40"}, {"[KVT]Test Passed"}},
      {"[KVT]sysdrvDalIntctlInterruptClear", never_set, {}, {}, 0, {"[KVT]Test Passed"}, {}},
      {"[KVT]sysdrvDalIntctlIsInterruptPending", {}, {}, state(1), 1,
       {"[KVT]Interrupt has been called", "[KVT]Interrupt pending was queried but deassertion did not happen successfully 40"},
       {"[KVT]Test Passed"}},
      {"[KVT]sysdrvDalIntctlIsInterruptPending", {}, {}, state(0, DAL_ERROR), 0,
       {"[KVT]API not returning success", "[KVT]Interrupt pending was queried and deassertion happened successfully!! 40"},
       {"[KVT]Interrupt has been called"}},
      {"[KVT]sysdrvDalIntctlRegisterISR", {}, state(0), {}, 1, {"[KVT]ISR is not registered for the interrupt 40"},
       {"[KVT]Test Passed"}},
      {"[KVT]sysdrvDalIntctlRegisterISR", {}, state(1), {}, 1, {"[KVT]ISR is not deregistered for the interrupt 40"},
       {"[KVT]Test Passed"}},
      {"[KVT]sysdrvDalIntctlUnregister", {}, state(1), {}, 1, {"[KVT]ISR is not unregistered for the interrupt 40"},
       {"[KVT]Test Passed"}},
      {"[KVT]sysdrvDalIntctlIsInterruptEnabled", {}, state(0), {}, 1, {"[KVT]The interrupt 40 is currently not enabled"},
       {"[KVT]Test Passed"}},
      // A query that fails counts as not enabled, whatever it wrote.
      {"[KVT]sysdrvDalIntctlIsInterruptEnabled", {}, state(1, DAL_ERROR), {}, 1,
       {"[KVT]The interrupt 40 is currently not enabled"}, {}},
      {"[KVT]sysdrvDalIntctlTriggerInterrupt", {}, state(1), {}, 1,
       {"[KVT]The ISR for the interrupt is called", "[KVT]ISR is not unregistered for the interrupt 40"}, {"[KVT]Test Passed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test);
    ScriptedIntc intc;
    const bool pending_test = std::string(c.test) == "[KVT]sysdrvDalIntctlIsInterruptPending";
    intc.status = c.status;
    intc.enabled = c.enabled;
    intc.pending = c.pending;
    const auto o = s.run(c.test, {"40"});
    EXPECT_EQ(c.result, o.result) << o.all();
    for (const auto& l : c.lines) EXPECT_TRUE(o.has(l)) << l << "\n" << o.all();
    for (const auto& l : c.absent) EXPECT_FALSE(o.has(l)) << l << "\n" << o.all();
    if (pending_test) {
      EXPECT_EQ((std::vector<DALInterruptID>{21}), intc.pending_ids);
    }
    // Every registration is of interrupt 40 with the handle as its parameter and word 4.
    for (const auto& r : intc.registrations) {
      EXPECT_EQ(40u, r.id);
      EXPECT_EQ(static_cast<void*>(r.handle), r.ctx);
      EXPECT_EQ(4u, r.word);
    }
  }
}

// A refused attach, or one with no handle, fails a test at once; a detach that fails
// fails it after its check.
FW_TEST(TfKvtSysdrv, InterruptControllerAttachAndDetachFailures) {
  Suite s(chip);
  add_drivers(s, "dalintctl", 9);
  for (const auto& [test, args] : std::vector<std::pair<const char*, std::vector<std::string>>>{
           {"[KVT]sysdrvDalIntctlAttach", {}}, {"[KVT]sysdrvDalIntctlRegisterISR", {"40"}}}) {
    SCOPED_TRACE(test);
    seams_test::refuse_attach(DALDEVICEID_INTERRUPTCONTROLLER, DAL_ERROR);
    const auto refused = s.run(test, args);
    EXPECT_EQ(1u, refused.result) << refused.all();
    EXPECT_TRUE(refused.has("[KVT]DAL_DeviceAttach: Failed due to Dal result -1")) << refused.all();
    EXPECT_FALSE(refused.has("[KVT]ISR is not")) << refused.all();
    EXPECT_FALSE(refused.has("DAL_DeviceDetach")) << refused.all();
    seams_test::refuse_attach(DALDEVICEID_INTERRUPTCONTROLLER, DAL_SUCCESS);
    const auto none = s.run(test, args);
    EXPECT_EQ(1u, none.result) << none.all();
    EXPECT_TRUE(none.has("[KVT]Null pointer exception on hDalIntctl handle")) << none.all();
    EXPECT_FALSE(none.has("[KVT]ISR is not")) << none.all();
    s.tool.host.component([] { seams_test::fail_next_detach(DAL_ERROR); });
    const auto kept = s.run(test, args);
    EXPECT_EQ(1u, kept.result) << kept.all();
    EXPECT_TRUE(kept.has("[KVT]DAL_DeviceDetach:Failed due to Dal result -1")) << kept.all();
    EXPECT_FALSE(kept.has("[KVT]Test Passed")) << kept.all();
  }
}

// The parameter list asks about interrupts 0 to 499, numbering the enabled and the
// free ones apart, and detaches its handle.
FW_TEST(TfKvtSysdrv, InterruptParameterListAsksAboutFiveHundredInterrupts) {
  Suite s(chip);
  add_drivers(s, "dalintctl", 9);
  {
    ScriptedIntc intc;
    static std::vector<DALInterruptID> asked;
    asked.clear();
    intc.enabled = [](DALInterruptID id, uint32_t* st) {
      asked.push_back(id);
      *st = id == 3 || id == 7 || id == 500;
      return DAL_SUCCESS;
    };
    const auto o = s.run("[KVT]sysdrvDalIntctlParamGen", {});
    EXPECT_EQ(0u, o.result);
    ASSERT_EQ(500u, asked.size());
    for (DALInterruptID id = 0; id < 500; ++id) EXPECT_EQ(id, asked[id]);
    // 0, 1, 2 free, 3 the first enabled, 4, 5, 6 free, 7 the second enabled.
    std::vector<std::string> first;
    for (const auto& l : o.lines)
      if (l.find("nterrupt number = ") != std::string::npos && first.size() < 9) first.push_back(l);
    const std::vector<std::string> want = {
        "[KVT]Non enabled interrupt number = 0 \n", "[KVT]Non enabled interrupt number = 1 \n",
        "[KVT]Non enabled interrupt number = 2 \n", "[KVT]Enabled interrupt number = 0 \n",
        "[KVT]Non enabled interrupt number = 3 \n", "[KVT]Non enabled interrupt number = 4 \n",
        "[KVT]Non enabled interrupt number = 5 \n", "[KVT]Enabled interrupt number = 1 \n",
        "[KVT]Non enabled interrupt number = 6 \n"};
    EXPECT_EQ(want, first) << o.all();
  }
  // The list detached its handle: a detach failure armed before it is used up there,
  // so the attach test after it passes.
  s.tool.host.component([] { seams_test::fail_next_detach(DAL_ERROR); });
  EXPECT_EQ(0u, s.run("[KVT]sysdrvDalIntctlParamGen", {}).result);
  kvt_test::run_rows(s, {{"[KVT]sysdrvDalIntctlAttach", {}, 0, {"[KVT]Test Passed"}}});
}

FW_TEST(TfKvtSysdrv, FrequencyScalingRaisesTheProcessorClock) {
  Suite s(chip);
  add_drivers(s, "dcvs", 1);
  auto& host = s.tool.host;
  kvt_test::run_rows(s, {{"[KVT]sysdrvDcvsFreq", {"240001"}, 2, {"[KVT]Requested Freq higher than Max frequency"}},
                         {"[KVT]sysdrvDcvsFreq", {"24x"}, 2, {"[KVT]Bad Parameter on DcvsFreq"}}});
  const auto max = s.run("[KVT]sysdrvDcvsFreq", {"240000"});
  EXPECT_EQ(0u, max.result);
  EXPECT_TRUE(max.has("[KVT]Cannot be tested as CPU frequency is already MAX")) << max.all();
  EXPECT_FALSE(max.has("[KVT]Set CPU Frequency")) << max.all();
  npa_client_handle hold = nullptr;
  uint32_t khz = 0;
  host.component([&] {
    DalDeviceHandle* clock = nullptr;
    if (DAL_DeviceAttach(DALDEVICEID_CLOCK, &clock) == DAL_SUCCESS) {
      DalClock_EnableDCVS(clock);
      DAL_DeviceDetach(clock);
    }
    npa_complete_request(pm_resource_table()[PM_RES_CPU_CLK].client);  // the power manager's 240 MHz
    hold = npa_create_sync_client("/clk/cpu", "KVT_HOLD", 0x40);
    npa_issue_scalar_request(hold, 120000);
    npa_query_type q{};
    npa_query_by_name("/clk/cpu", 0, &q);
    khz = q.data.state;
  });
  ASSERT_NE(nullptr, hold);
  ASSERT_EQ(120000u, khz);
  kvt_test::run_rows(s, {{"[KVT]sysdrvDcvsFreq", {"240000"}, 0,
                          {"[KVT]Current CPU Frequency: 120000", "[KVT]Set CPU Frequency: 240000",
                           "[KVT]Destroy NPA CPU resource handle", "[KVT]Resource still availabe", "[KVT]Passed!"}},
                         {"[KVT]sysdrvDcvsFreq", {"200000"}, 1,
                          {"[KVT]Set CPU Frequency: 240000", "[KVT]Requested frequency not set",
                           "[KVT]Destroy NPA CPU resource handle", "[KVT]Failed!"}},
                         {"[KVT]sysdrvDcvsFreq", {"100000"}, 0,
                          {"[KVT]Cannot be tested: Current CPU Freq >= Requested CPU Freq"}},
                         // The current frequency itself is not above it: nothing to test either.
                         {"[KVT]sysdrvDcvsFreq", {"120000"}, 0,
                          {"[KVT]Requested CPU Frequency: 120000",
                           "[KVT]Cannot be tested: Current CPU Freq >= Requested CPU Freq"}}});
  // The test's client is gone: the held request sets the clock again.
  host.component([&] {
    npa_query_type q{};
    npa_query_by_name("/clk/cpu", 0, &q);
    khz = q.data.state;
    npa_destroy_client(hold);
  });
  EXPECT_EQ(120000u, khz);
}

FW_TEST(TfKvtSysdrv, BusyWaitAgainstTheCounter) {
  Suite s(chip);
  add_drivers(s, "busywait", 1);
  kvt_test::run_rows(s, {{"[KVT]sysdrvBusywait", {"4"}, 0, {"[KVT]Success rate: 10 of 10", "[KVT]TEST SUCCESSFUL!"}},
                         {"[KVT]sysdrvBusywait", {"100"}, 0, {"[KVT]Observed wait Time 100", "[KVT]Average wait time: 100"}},
                         {"[KVT]sysdrvBusywait", {"-1"}, 2, {"[KVT]Input Params", "[KVT]Bad Parameter on BusywaitTime"}},
                         {"[KVT]sysdrvBusywait", {"10us"}, 2, {"[KVT]Bad Parameter on BusywaitTime"}}});
  // A wait 26 µs short is outside 100 µs's tolerance of 25; the first iteration is
  // not judged.
  s.tool.host.component([] { tf_sysdrv_shorten_busywait(26); });
  const auto short_wait = s.run("[KVT]sysdrvBusywait", {"100"});
  EXPECT_EQ(1u, short_wait.result);
  EXPECT_TRUE(short_wait.has("[KVT]Test result: FAILED")) << short_wait.all();
  EXPECT_TRUE(short_wait.has("[KVT]Success rate: 0 of 10")) << short_wait.all();
  EXPECT_EQ(1u, short_wait.count("[KVT]Test result: IGNORED"));
  // 25 µs short is just inside: an error equal to the tolerance passes.
  for (const uint32_t shorten : {24u, 25u}) {
    s.tool.host.component([shorten] { tf_sysdrv_shorten_busywait(shorten); });
    const auto o = s.run("[KVT]sysdrvBusywait", {"100"});
    EXPECT_EQ(0u, o.result) << shorten << "\n" << o.all();
    EXPECT_TRUE(o.has("[KVT]Success rate: 10 of 10")) << o.all();
  }
  // Below 5 µs the whole wait is the tolerance; from 5 µs on it is a quarter of it.
  struct Tol {
    const char* t;
    uint32_t shorten, result;
    const char* rate;
  } tols[] = {{"4", 4, 0, "[KVT]Success rate: 10 of 10"}, {"5", 2, 1, "[KVT]Success rate: 0 of 10"},
              {"5", 0, 0, "[KVT]Success rate: 10 of 10"}};
  for (const Tol& c : tols) {
    s.tool.host.component([&c] { tf_sysdrv_shorten_busywait(c.shorten); });
    const auto o = s.run("[KVT]sysdrvBusywait", {c.t});
    EXPECT_EQ(c.result, o.result) << c.t << " " << c.shorten << "\n" << o.all();
    EXPECT_TRUE(o.has(c.rate)) << c.t << " " << c.shorten << "\n" << o.all();
  }
  s.tool.host.component([] { tf_sysdrv_shorten_busywait(0); });
}

FW_TEST(TfKvtSysdrv, ClockRegimeTests) {
  Suite s(chip);
  add_drivers(s, "clkrgm", 3);
  const char* kFreq = "[KVT]sysdrvClkrgmClockFrequency";
  // The WLAN bring-up check tuned the PHY, and the bandwidth switch of that turned
  // the WLAN branch clocks on behind the clock driver. The row that switches a clock
  // on and off again wants the interface clock off: the WLAN HAL's own branch switch
  // turns it off first.
  s.tool.host.component([] {
    halClock_SetBranch(0xfb21b07c, 0, 0, 0);
    DalDeviceHandle* h = nullptr;
    ClockIdType id = 0;
    uint8_t on = 1;
    ASSERT_EQ(DAL_DeviceAttach(DALDEVICEID_CLOCK, &h), DAL_SUCCESS);
    ASSERT_EQ(DalClock_GetClockId(h, "slvs_wlan_rfif_clk", &id), DAL_SUCCESS);
    ASSERT_EQ(DalClock_IsClockOn(h, id, &on), DAL_SUCCESS);
    ASSERT_EQ(on, 0);
  });
  kvt_test::run_rows(s, {
                            {"[KVT]sysdrvClkrgmAttach", {}, 0, {"[KVT]Test Passed"}},
                            {kFreq, {"no_such_clk", "1000"}, 0, {"[KVT]Clock not valid for this processor"}},
                            {kFreq, {"slvs_wlan_rfif_clk", "160000000"}, 0,
                             {"[KVT]Enabled and turned On", "[KVT]CalcFrequency: 160000000", "[KVT]Disabled and turned Off",
                              "[KVT]TEST PASSED!!!"}},
                            {kFreq, {"slvs_wlan_rfif_clk", "200000000"}, 1, {"[KVT]InputFrequency != SetFrequency"}},
                            {kFreq, {"slvs_wlan_rfif_clk", "16x"}, 2, {"[KVT]Bad Parameter on ClockFreq"}},
                            {kFreq, {"slvs_wlan_rfif_clk"}, 2, {"[KVT]Number of input parameters incorrect: exp 2 got 1"}},
                        });
  // A clock already on stays on.
  for (int i = 0; i < 2; ++i) {
    const auto on = s.run(kFreq, {"o_slvs_adc_240m_clk", "160000000"});
    EXPECT_EQ(0u, on.result) << on.all();
    EXPECT_TRUE(on.has("[KVT]Already Enabled Clock!!!")) << on.all();
    EXPECT_FALSE(on.has("[KVT]Disabled and turned Off")) << on.all();
  }
  // A measurement 40 kHz off is outside 160 MHz's margin of 16000 Hz; the clock
  // goes off again.
  chip.clock_controller().set_measurement_offset_hz(40000);
  kvt_test::run_rows(s, {{kFreq, {"slvs_wlan_rfif_clk", "160000000"}, 1,
                          {"[KVT]Frequency error 40000 Hz exceeds error margin of 16000 Hz", "[KVT]Disabled and turned Off"}}});
  // The margin is 100 Hz a whole MHz, and below 40 MHz the floor of 4000 Hz is the
  // larger: an error equal to either is still inside, above or below. The measurement
  // counts in steps of 4000 Hz, so the next error it can show is 4000 Hz more.
  for (const auto& [clock, hz, offset, result] : std::vector<std::tuple<const char*, const char*, int32_t, uint32_t>>{
           {"slvs_wlan_rfif_clk", "160000000", 16000, 0},
           {"slvs_wlan_rfif_clk", "160000000", 20000, 1},
           {"slvs_common_bt_fm_19m_clk", "19200000", 4000, 0},
           {"slvs_common_bt_fm_19m_clk", "19200000", -4000, 0},
           {"slvs_common_bt_fm_19m_clk", "19200000", 8000, 1}}) {
    chip.clock_controller().set_measurement_offset_hz(offset);
    const auto o = s.run(kFreq, {clock, hz});
    EXPECT_EQ(result, o.result) << clock << " " << offset << "\n" << o.all();
    EXPECT_EQ(result == 1, o.has("[KVT]CalcFrequency !=~ InputFrequency")) << clock << " " << offset;
  }
  chip.clock_controller().set_measurement_offset_hz(0);
  // The dump's log is created once; a second run finds it and still dumps.
  kvt_test::run_rows(s, {{"[KVT]sysdrvClkrgmClockLogState", {}, 0, {}},
                         {"[KVT]sysdrvClkrgmClockLogState", {}, 0,
                          {"[KVT]ULogErrorCodeMatch: The log has already been created. errorCode be: 4",
                           "[KVT]ULogCreateULogHandleTest: ULog create success to handle create exist ULog name."}}});
  uint32_t read = 0;
  s.tool.host.component([&] {
    ULogHandle log = nullptr;
    ASSERT_EQ(ULOG_R_OK, ULogCore_Connect(&log, "Clock_dump"));
    char buffer[1024];
    ULogCore_Read(log, sizeof buffer, buffer, &read);
  });
  EXPECT_GT(read, 4u);
}

// A log create that fails names its code and fails the dump test without a log; the
// codes without a text of their own are named as no error code.
FW_TEST(TfKvtSysdrv, ClockDumpNamesTheLogCreatesErrorCode) {
  Suite s(chip);
  add_drivers(s, "clkrgm", 3);
  const char* kDump = "[KVT]sysdrvClkrgmClockLogState";
  const std::string kFailed = "[KVT]ULogCreateULogHandleTest: ULog create ***failed*** to handle ULog handle with new log name.";
  const std::string kNoLog = "[KVT]ULogCreateULogHandleTest: ***failed*** to handle ULog handle with new log name handle be NULL";
  const std::pair<int32_t, const char*> codes[] = {
      {1, "The name provided is invalid"},
      {2, "The parameter provided is invalid"},
      {3, "The DAL handle is already connected to a log"},
      {5, "The DAL handle is not connected to a log"},
      {6, "The DAL handle already enabled"},
      {7, "The log initiation is not completed"},
      {8, "The log is read only"},
      {9, "The DAL handle is invalid"},
      {10, "The memory allocation failed"},
      {11, "The error setting memory in the ULog"},
      {12, "No error code return from the log create function"},
      {13, "No error code return from the log create function"},
      {14, "The errors that don't fit the other categories"},
      {15, "No error code return from the log create function"},
  };
  for (const auto& [code, text] : codes) {
    SCOPED_TRACE(code);
    seams_test::fail_ulog("ULogCore_LogCreate", "Clock_dump", code);
    const auto o = s.run(kDump, {});
    EXPECT_EQ(1u, o.result) << o.all();
    EXPECT_TRUE(o.has("[KVT]ULogErrorCodeMatch: " + std::string(text) + ". errorCode be: " + std::to_string(code))) << o.all();
    EXPECT_TRUE(o.has(kFailed)) << o.all();
    EXPECT_TRUE(o.has(kNoLog)) << o.all();
  }
  // The first create that goes through makes the log and dumps into it.
  const auto made = s.run(kDump, {});
  EXPECT_EQ(0u, made.result) << made.all();
  EXPECT_TRUE(made.has("[KVT]ULogErrorCodeMatch: No error code return from the log create function. errorCode be: 0"))
      << made.all();
  EXPECT_FALSE(made.has(kFailed)) << made.all();
}

// Against a clock driver whose clock never turns on or never shows enabled, the
// switch-on fails the check and the clock is switched off again; against one whose clock another client keeps
// enabled while it is off, the test still switches it on itself (and then cannot
// see it disabled); a refused dump fails the dump test.
FW_TEST(TfKvtSysdrv, ClockFrequencyTestOnAClockThatStaysOffOrIsEnabledElsewhere) {
  Suite s(chip);
  add_drivers(s, "clkrgm", 3);
  s.tool.host.component([] { halClock_SetBranch(0xfb21b07c, 0, 0, 0); });
  static DalClockInterface table{};
  static const DalClockInterface* real = nullptr;
  static int mode = 0;  // 1: never on; 2: enabled by another client; 3: never enabled; 4: no dump
  seams_test::on_attach(DALDEVICEID_CLOCK, [](DalDeviceHandle* h) {
    if (DalClock_Vtbl(h) != &table) real = DalClock_Vtbl(h);
    table = *real;
    table.IsClockOn = [](DalDeviceHandle* d, ClockIdType id, uint8_t* on) {
      if (mode == 1) {
        *on = 0;
        return DAL_SUCCESS;
      }
      return real->IsClockOn(d, id, on);
    };
    table.IsClockEnabled = [](DalDeviceHandle* d, ClockIdType id, uint8_t* on) {
      if (mode == 2 || mode == 3) {
        *on = mode == 2;
        return DAL_SUCCESS;
      }
      return real->IsClockEnabled(d, id, on);
    };
    table.LogState = [](DalDeviceHandle* d, ULogHandle log, uint32_t flags) {
      return mode == 4 ? DAL_ERROR : real->LogState(d, log, flags);
    };
    h->pVtbl = &table.common;
  });
  auto set_mode = [&](int m) {
    static int next;
    next = m;
    s.tool.host.component([] { mode = next; });
  };
  const char* kFreq = "[KVT]sysdrvClkrgmClockFrequency";
  set_mode(1);
  const auto off = s.run(kFreq, {"slvs_wlan_rfif_clk", "160000000"});
  EXPECT_EQ(1u, off.result) << off.all();
  EXPECT_TRUE(off.has("[KVT]Clock not getting turned On")) << off.all();
  EXPECT_FALSE(off.has("[KVT]Enabled and turned On")) << off.all();
  EXPECT_FALSE(off.has("[KVT]SetFrequency:")) << off.all();
  EXPECT_TRUE(off.has("[KVT]Disabled and turned Off")) << off.all();
  set_mode(3);
  const auto never = s.run(kFreq, {"slvs_wlan_rfif_clk", "160000000"});
  EXPECT_EQ(1u, never.result) << never.all();
  EXPECT_TRUE(never.has("[KVT]Clock not getting Enabled")) << never.all();
  EXPECT_FALSE(never.has("[KVT]Clock not getting turned On")) << never.all();
  EXPECT_FALSE(never.has("[KVT]SetFrequency:")) << never.all();
  set_mode(2);
  const auto elsewhere = s.run(kFreq, {"slvs_wlan_rfif_clk", "160000000"});
  EXPECT_EQ(1u, elsewhere.result) << elsewhere.all();
  EXPECT_FALSE(elsewhere.has("[KVT]Already Enabled Clock!!!")) << elsewhere.all();
  EXPECT_TRUE(elsewhere.has("[KVT]Enabled and turned On")) << elsewhere.all();
  EXPECT_TRUE(elsewhere.has("[KVT]CalcFrequency: 160000000")) << elsewhere.all();
  EXPECT_TRUE(elsewhere.has("[KVT]Clock not getting Disabled")) << elsewhere.all();
  // A dump the driver refuses fails the dump test with the driver's answer.
  set_mode(4);
  kvt_test::run_rows(s, {{"[KVT]sysdrvClkrgmClockLogState", {}, 1, {"[KVT]Could not dump the clocks -1"}}});
  set_mode(0);
  seams_test::on_attach(DALDEVICEID_CLOCK, {});
}

}  // namespace
