// The legacy timer suite from the diag host on a full boot, on virtual time.
#include <gtest/gtest.h>

#include "firmware_test.h"
#include "tf_kvt_shared.h"
#include "tf_kvt_test_support.h"

namespace {

using kvt_test::Row;
using kvt_test::Suite;

void add_time(Suite& s) {
  const size_t before = s.names().size();
  ASSERT_EQ(0u, s.run("[KVT]ServicesInitTest", {"time"}).result);
  ASSERT_EQ(before + 7, s.names().size());
}

const std::vector<std::string> kThreads = {"1", "100", "20", "101", "30", "102", "40",
                                           "103", "50", "104", "60", "105", "70"};

FW_TEST(TfKvtTimer, TimersFireOnTime) {
  Suite s(chip);
  add_time(s);
  kvt_test::run_rows(
      s, {
             {"[KVT]TimerDefTest", {"100", "50"}, 0,
              {"[KVT]Executing [KVT]TimerDefTest.", "[KVT]Timer is paused for 50 milliseconds.",
               "[KVT]Timer expired and took 150 milliseconds.", "[KVT]Test passed."}},
             {"[KVT]TimerDef2Test", {"100", "50"}, 0, {"[KVT]Timer2 expired and took 150 milliseconds."}},
             {"[KVT]TimerGroupTest", {"100"}, 0, {"[KVT]Timer group is enabled.", "[KVT]Timer# 2 fired."}},
             {"[KVT]TimersLargeSmallTest", {"0"}, 0, {"[KVT]ticks set in large Timer is 4294967295."}},
             // The suite expects s slow-clock ticks (s x 1000 / 32768 ms); the timer service's unit 0
             // is the 19.2 MHz tick, so 192,000 ticks fire after 10 ms against 5,859 expected.
             {"[KVT]TimersLargeSmallTest", {"192000"}, 1,
              {"[KVT]The small timer expired and took 10 milliseconds.",
               "[KVT]Timer failed to fire on time.  Delay 5849 msec.", "[KVT]Test failed."}},
             {"[KVT]TimerType1RepeatTest", {"50", "20", "0"}, 0, {"[KVT]Timer test completes 100 percent."}},
             {"[KVT]TimerType1RepeatTest", {"50", "20", "9"}, 0, {"[KVT]Timer test completes 50 percent."}},
             {"[KVT]TimerType1RepeatTest", {"50", "20", "4294967295"}, 0, {"[KVT]Test passed."}},
             {"[KVT]TimerType2RepeatTest", {"30", "20", "4"}, 0, {"[KVT]Test passed."}},
             {"[KVT]TimerDefTest", {"100"}, 2, {"[KVT]#of input parameters incorrect: exp 2, got 1"}},
         });
  // A repeat after the other tests: the group and its timers still work.
  kvt_test::run_rows(s, {{"[KVT]TimerDefTest", {"20", "0"}, 0, {}}});
}

FW_TEST(TfKvtTimer, ConcurrencyRunsSixTasks) {
  Suite s(chip);
  add_time(s);
  std::vector<std::string> twelve(kThreads.begin(), kThreads.end() - 1);
  kvt_test::run_rows(
      s, {
             {"[KVT]TimerConcurrencyTest", twelve, 2,
              {"[KVT]#of input parameters incorrect: exp 13, got 12", "[KVT]Test failed."}},
             {"[KVT]TimerConcurrencyTest", kThreads, 0,
              {"[KVT]Thread timer_test1 completes 100 percent.", "[KVT]Thread timer_test6 completes 100 percent.",
               "[KVT]Test passed."}},
         });
}

// A late timer is a fatal error of the firmware, not a failed test.
FW_TEST(TfKvtTimer, LateConcurrencyTimerStopsTheFirmware) {
  Suite s(chip);
  add_time(s);
  s.tool.host.component([] { tf_kvt_timer_force_lateness(40000); });
  ASSERT_GE(s.start("[KVT]TimerConcurrencyTest", kThreads), 0);
  chip.run_for(2000 * kvt_test::kMs);
  const auto& halt = chip.halt();
  ASSERT_TRUE(halt.halted);
  EXPECT_NE(std::string::npos, halt.message.find("TimerConcurrencyTest: Timer Callback Late"));
}

// The help records over diag: description, then type, name and help text per parameter.
FW_TEST(TfKvtTimer, HelpTextsOverDiag) {
  Suite s(chip);
  add_time(s);
  struct Help {
    const char* test;
    size_t count;
    std::vector<std::pair<size_t, std::string>> strings;  // {position, text}
  } rows[] = {
      {"[KVT]TimersLargeSmallTest", 4,
       {{0, "Test Large and Small Timers Set together"}, {1, "2"}, {2, "Small timer value [ticks]"},
        {3, "Small Timer Value in ticks [0 through 4294967295]"}}},
      {"[KVT]TimerDef2Test", 7,
       {{0, "Test Timer Def 2"}, {2, "timer value [ms]"}, {5, "timer pause value [ms]"},
        {6, "Timer Pause Value in Milliseconds [0 through 4294967296]"}}},
      {"[KVT]TimerGroupTest", 4, {{0, "Test Timer Group Enable/Disable"}, {2, "timer value [ms]"}}},
      {"[KVT]TimerType2RepeatTest", 10,
       {{0, "Test Type 2 Timer Repetition"}, {8, "timer repeat iterations [ms]"}, {9, "Timer Repeat Iterations"}}},
      {"[KVT]TimerConcurrencyTest", 40,
       {{0, "Test timer concurrency"}, {3, "Timer Concurrency Test Iterations [1+]"},
        {35, "Timer test thread 6 priority"}, {36, "Timer concurrent test thread priority [0 through 256]"},
        {39, "Timer 6 Initial Value in Milliseconds [0 through 4294967296]"}}},
  };
  for (const Help& h : rows) {
    const int index = s.index(h.test);
    ASSERT_GE(index, 0) << h.test;
    const kvt_test::Bytes r = s.tool.ask(kvt_test::Req(2, {static_cast<uint32_t>(index)}));
    ASSERT_GT(r.size(), 10u) << h.test;
    EXPECT_EQ(kvt_test::get16(r, 8), h.count) << h.test;
    std::vector<std::string> got;
    for (size_t at = 10; at < r.size() && got.size() < h.count;) {
      got.emplace_back(reinterpret_cast<const char*>(&r[at]));
      at += got.back().size() + 1;
    }
    ASSERT_EQ(got.size(), h.count) << h.test;
    for (const auto& e : h.strings) EXPECT_EQ(got[e.first], e.second) << h.test << " " << e.first;
  }
}

TEST(TfKvtTimerFormats, StampsAndMilliseconds) {
  uint64_t out = 0;
  legacyTimeToMs(uint64_t{8} << 16, nullptr, 0, &out);  // 8 units of 1.25 ms
  EXPECT_EQ(10u, out);
  legacyTimeFromMs(1000, 0, &out, nullptr);
  EXPECT_EQ(uint64_t{800} << 16, out);
  legacyTimeFromMs(5000, 2, &out, nullptr);
  EXPECT_EQ(5u, out);
  out = 7;
  legacyTimeToMs(3, nullptr, 9, &out);
  EXPECT_EQ(7u, out);
}

}  // namespace
