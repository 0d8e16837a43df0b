// The start-up rows of the kernel and services families and their control tests,
// driven from the diag host on a full boot: what the list holds at boot, what a
// control test adds and removes, and the sample tests' three results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "firmware_test.h"
#include "tf_kvt_test_support.h"
#include "tf_suite_seams.h"

namespace {

using kvt_test::Row;
using kvt_test::Suite;

const std::vector<std::string> kStartUp = {
    "[KVT]hwengines sample test",   "[KVT]DalInitTest",           "[KVT]DalDeInitTest",
    "[KVT]SystemDriversInitTest",   "[KVT]SystemDriversDeInitTest", "[KVT]SanitySampleTest",
    "[KVT]EfsSampleTest",           "[KVT]FlashSampleTest",       "[KVT]SdccSampleTest",
    "[KVT]ServicesInitTest",        "[KVT]ServicesDeInitTest"};

size_t count_prefix(const std::vector<std::string>& names, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(names.begin(), names.end(),
                                           [&](const std::string& n) { return n.rfind(prefix, 0) == 0; }));
}

FW_TEST(TfKvtControl, BootListsTheStartUpRowsInLoaderOrder) {
  Suite s(chip);
  const auto names = s.names();
  std::vector<std::string> ours;
  for (const auto& n : names)
    if (std::find(kStartUp.begin(), kStartUp.end(), n) != kStartUp.end()) ours.push_back(n);
  EXPECT_EQ(kStartUp, ours);
  // The packed list counts what the walk visits.
  const auto reply = s.tool.ask(kvt_test::Req(1));
  ASSERT_GT(reply.size(), 10u);
  EXPECT_EQ(names.size(), kvt_test::get16(reply, 8));
  EXPECT_EQ(0u, count_prefix(names, "[KVT]TestDalsys"));
}

FW_TEST(TfKvtControl, DalInitAddsTheKernelTestsAndDeInitRemovesThem) {
  Suite s(chip);
  const size_t before = s.names().size();
  kvt_test::run_rows(s, {{"[KVT]DalInitTest", {"al"}, 2, {"[KVT]Add kernel_dal tests"}},
                         {"[KVT]DalInitTest", {"all", "all"}, 2, {}},
                         {"[KVT]DalInitTest", {"all"}, 0, {}}});
  auto names = s.names();
  EXPECT_EQ(before + 23, names.size());
  EXPECT_EQ(22u, count_prefix(names, "[KVT]TestDalsys"));
  EXPECT_TRUE(s.listed("[KVT]TestVmm"));
  kvt_test::run_rows(s, {{"[KVT]DalDeInitTest", {"all"}, 0, {"[KVT]Remove kernel_dal tests"}},
                         {"[KVT]DalDeInitTest", {"all"}, 0, {}}});
  EXPECT_EQ(before, s.names().size());
}

FW_TEST(TfKvtControl, SampleTestsPassFailAndRefuse) {
  Suite s(chip);
  for (const char* t : {"[KVT]SanitySampleTest", "[KVT]EfsSampleTest", "[KVT]FlashSampleTest",
                        "[KVT]SdccSampleTest", "[KVT]hwengines sample test"}) {
    kvt_test::run_rows(s, {{t, {}, 2, {"[KVT]Hello World!"}},
                           {t, {"failure"}, 1, {}},
                           {t, {"ok"}, 2, {}},
                           {t, {"pass", "second"}, 0, {"[KVT]second"}}});
    const auto o = s.run(t, {"passed"});
    EXPECT_EQ(0u, o.result) << t;
    EXPECT_EQ(std::vector<std::string>{"[KVT]Hello World!"}, o.lines) << t;
  }
}

FW_TEST(TfKvtControl, ServicesKeywordsAddAndRemoveTheirGroups) {
  Suite s(chip);
  const size_t boot = s.names().size();
  kvt_test::run_rows(s, {{"[KVT]ServicesInitTest", {"time"}, 0, {}}});
  EXPECT_EQ(boot + 7, s.names().size());
  kvt_test::run_rows(s, {{"[KVT]ServicesInitTest", {"timexyz"}, 0, {}}});
  EXPECT_EQ(boot + 7, s.names().size());
  kvt_test::run_rows(s, {{"[KVT]ServicesInitTest", {"diag"}, 0, {}}});
  EXPECT_EQ(boot + 13, s.names().size());
  kvt_test::run_rows(s, {{"[KVT]ServicesInitTest", {"all"}, 0, {"[KVT]services_daltf_utils_init"}}});
  EXPECT_EQ(boot + 33, s.names().size());
  kvt_test::run_rows(s, {{"[KVT]ServicesDeInitTest", {"utils"}, 0, {"[KVT]services_daltf_utils_deinit"}}});
  EXPECT_EQ(boot + 13, s.names().size());
  kvt_test::run_rows(s, {{"[KVT]ServicesDeInitTest", {"all"}, 0, {}}, {"[KVT]ServicesDeInitTest", {"all"}, 0, {}}});
  EXPECT_EQ(boot, s.names().size());
}

FW_TEST(TfKvtControl, ServicesAndDriverKeywordsFollowTheirLengths) {
  Suite s(chip);
  kvt_test::run_rows(s, {
                            {"[KVT]ServicesInitTest", {}, 2, {"[KVT]Add services tests"}},
                            {"[KVT]ServicesInitTest", {"tim"}, 2, {}},
                            {"[KVT]ServicesInitTest", {"utilsX"}, 0, {}},
                            {"[KVT]ServicesDeInitTest", {"all"}, 0, {"[KVT]Remove services tests"}},
                            {"[KVT]ServicesDeInitTest", {"all"}, 0, {}},
                            {"[KVT]ServicesDeInitTest", {"allx"}, 0, {}},
                            {"[KVT]SystemDriversInitTest", {"dcvsX"}, 2, {"[KVT]Add systemdriver tests"}},
                            {"[KVT]SystemDriversInitTest", {"dcvs"}, 0, {}},
                            {"[KVT]SystemDriversInitTest", {"clkrgmXYZ"}, 0, {}},
                            {"[KVT]SystemDriversInitTest", {"all"}, 0, {}},
                            {"[KVT]SystemDriversInitTest", {"tlmm", "x"}, 2, {}},
                            {"[KVT]SystemDriversDeInitTest", {"timetick"}, 0, {"[KVT]Remove systemdriver tests"}},
                            {"[KVT]SystemDriversDeInitTest", {"all"}, 0, {}},
                            {"[KVT]SystemDriversDeInitTest", {"nothing"}, 2, {}},
                        });
}

// Each keyword compares as many characters as its table gives: a longer argument
// that starts with those characters is taken.
FW_TEST(TfKvtControl, KeywordsMatchOnTheirLeadingCharacters) {
  Suite s(chip);
  std::vector<Row> rows;
  for (const char* k : {"diagX", "allX"}) rows.push_back({"[KVT]ServicesInitTest", {k}, 0, {}});
  for (const char* k : {"tlmmX", "timetickX", "chipinfoX", "busywaitX", "gpiointctX", "dalintctlX", "clkrgmX", "allX"})
    rows.push_back({"[KVT]SystemDriversInitTest", {k}, 0, {}});
  for (const char* k : {"gpiointcX", "dalintctX", "clkrgX", "tlmX", "dcv"}) rows.push_back({"[KVT]SystemDriversInitTest", {k}, 2, {}});
  for (const char* k : {"diaX", "al"}) rows.push_back({"[KVT]ServicesInitTest", {k}, 2, {}});
  kvt_test::run_rows(s, rows);
}

// The help of the sample and control tests: the description, then three texts
// for each parameter.
FW_TEST(TfKvtControl, HelpGivesEachTestsParameters) {
  Suite s(chip);
  struct Case {
    const char* test;
    uint16_t texts;
    const char* description;
  } cases[] = {
      {"[KVT]SanitySampleTest", 25, "Sanity Sampe Test"},
      {"[KVT]EfsSampleTest", 25, "Sampe Test"},
      {"[KVT]ServicesInitTest", 4, "Services De-init"},
      {"[KVT]ServicesDeInitTest", 4, "Services De-init"},
      {"[KVT]SystemDriversInitTest", 4, "SystemDrivers Init"},
      {"[KVT]SystemDriversDeInitTest", 4, "Sanity De-init"},
  };
  for (const Case& c : cases) {
    const int idx = s.index(c.test);
    ASSERT_GE(idx, 0) << c.test;
    const auto r = s.tool.ask(kvt_test::Req(2, {static_cast<uint32_t>(idx)}));
    ASSERT_GT(r.size(), 11u) << c.test;
    EXPECT_EQ(c.texts, kvt_test::get16(r, 8)) << c.test;
    EXPECT_EQ(std::string(c.description), reinterpret_cast<const char*>(&r[10])) << c.test;
  }
}

// Each family's pair removes exactly its own start-up rows and adds them back.
FW_TEST(TfKvtControl, FamilyPairsRemoveAndAddOnlyTheirOwnRows) {
  Suite s(chip);
  struct Case {
    const tf_suite_pair* pair;
    std::vector<std::string> rows;
  } cases[] = {
      {&tf_suite_sanity, {"[KVT]SanitySampleTest"}},
      {&tf_suite_storage_efs, {"[KVT]EfsSampleTest"}},
      {&tf_suite_storage_flash, {"[KVT]FlashSampleTest"}},
      {&tf_suite_storage_sdcc, {"[KVT]SdccSampleTest"}},
      {&tf_suite_services, {"[KVT]ServicesInitTest", "[KVT]ServicesDeInitTest"}},
      {&tf_suite_systemdrivers, {"[KVT]SystemDriversInitTest", "[KVT]SystemDriversDeInitTest"}},
  };
  const auto boot = s.names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows[0]);
    int32_t removed = -1, added = -1;
    s.tool.host.component([&] { removed = c.pair->remove(); });
    EXPECT_EQ(0, removed);
    std::vector<std::string> want;
    for (const auto& n : boot)
      if (std::find(c.rows.begin(), c.rows.end(), n) == c.rows.end()) want.push_back(n);
    EXPECT_EQ(want, s.names());
    s.tool.host.component([&] { added = c.pair->add(); });
    EXPECT_EQ(0, added);
    auto now = s.names();
    std::sort(now.begin(), now.end());
    auto all = boot;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, now);
  }
}

// Every family's tests carry the attributes {75, 0, 0}: each walk record ends its
// name and index with {1, 75, 0, 0}. The families go in one at a time (the list
// does not hold them all at once), each removed again after its walk.
FW_TEST(TfKvtControl, EveryFamilysTestsCarryTheirAttributes) {
  Suite s(chip, true);
  const std::vector<std::vector<std::string>> adds = {
      {"[KVT]DalInitTest", "all"},        {"[KVT]SystemDriversInitTest", "all"},   {"[KVT]ServicesInitTest", "all"},
      {"[KVT]PowerInitTest", "all"},      {"[KVT]PMICInitTest", "all"},            {"[KVT]MprocInitTest", "all"},
      {"[KVT]BusesInitTest", "all"},      {"[KVT]KdssInitTest", "all"},            {"[KVT]StabilityInitTest", "rpm"},
      {"[KVT]StabilityInitTest", "ssr"},  {"[KVT]systemfeaturesInitTest", "ssr"}, {"[KVT]SecurityAssuranceInitTest", "cm"}};
  size_t checked = 0;
  for (const auto& a : adds) {
    const auto o = s.run(a[0], {a[1]});
    EXPECT_EQ(0u, o.result) << a[0] << " " << a[1] << "\n" << o.all();
    for (kvt_test::Bytes r = s.tool.ask(kvt_test::Req(8)); r.size() > 11 && kvt_test::get16(r, 8) == 1;
         r = s.tool.ask(kvt_test::Req(9))) {
      const std::string name(reinterpret_cast<const char*>(&r[10]));
      if (name.rfind("[KVT]", 0) != 0) continue;
      const size_t at = 10 + name.size() + 1 + 2;
      ASSERT_LE(at + 4, r.size()) << name;
      EXPECT_EQ((kvt_test::Bytes{1, 75, 0, 0}),
                kvt_test::Bytes(r.begin() + static_cast<long>(at), r.begin() + static_cast<long>(at) + 4))
          << a[0] << ": " << name;
      ++checked;
    }
    std::string deinit = a[0];
    deinit.replace(deinit.find("InitTest"), 8, "DeInitTest");
    EXPECT_EQ(0u, s.run(deinit, {a[1]}).result) << deinit << " " << a[1];
  }
  EXPECT_LT(200u, checked);
}

// Each output line is stamped with the time of day since the counter started:
// hours, minutes, seconds and milliseconds, each field within its range.
FW_TEST(TfKvtControl, OutputLinesCarryTheTimeOfDay) {
  Suite s(chip);
  // 1 h 2 min 5 s after the start.
  const uint64_t ms = sim::Clock::kTicksPerSecond / 1000;
  chip.run_for(3725000 * ms - chip.clock().now());
  const uint64_t before = chip.clock().now() / ms;
  ASSERT_GE(s.start("[KVT]SanitySampleTest", {"passed"}), 0);
  chip.run_for(200 * ms);
  const uint64_t after = chip.clock().now() / ms;
  size_t stamped = 0;
  for (const auto& rec : s.tool.drain()) {
    unsigned h = 0, m = 0, sec = 0, milli = 0;
    if (std::sscanf(rec.text.c_str(), "%u:%u:%u'%u ", &h, &m, &sec, &milli) != 4) continue;
    ++stamped;
    EXPECT_EQ(1u, h) << rec.text;
    EXPECT_EQ(2u, m) << rec.text;
    EXPECT_LT(sec, 60u) << rec.text;
    EXPECT_LT(milli, 1000u) << rec.text;
    const uint64_t at = ((uint64_t{h} * 60 + m) * 60 + sec) * 1000 + milli;
    EXPECT_GE(at, before) << rec.text;
    EXPECT_LE(at, after) << rec.text;
  }
  EXPECT_GT(stamped, 0u);
}

}  // namespace
