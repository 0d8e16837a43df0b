// The legacy timer suite from the diag host on a full boot, on virtual time.
#include <gtest/gtest.h>

#include <cstdlib>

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

// The first number in a line after `after`.
long long number_after(const std::string& line, const std::string& after) {
  const size_t at = line.find(after);
  return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + after.size());
}

const std::vector<std::string> kThreads = {"1", "100", "20", "101", "30", "102", "40",
                                           "103", "50", "104", "60", "105", "70"};

// Each timer test's help: its description, then type, name and help of each parameter.
FW_TEST(TfKvtTimer, HelpTextsNameEachParameter) {
  Suite s(chip);
  add_time(s);
  using Texts = std::vector<std::string>;
  const Texts def = {"2", "timer value [ms]", "Timer Value in Milliseconds [0 through 4294967296]",
                     "2", "timer pause value [ms]", "Timer Pause Value in Milliseconds [0 through 4294967296]"};
  const Texts repeat = {"2", "timer initial value [ms]", "Timer Initial Value in Milliseconds [0 through 4294967296]",
                        "2", "timer repeat value [ms]",   "Timer Repeat Value in Milliseconds [0 through 4294967296]",
                        "2", "timer repeat iterations [ms]", "Timer Repeat Iterations"};
  auto with = [](const char* d, const Texts& p) {
    Texts t = {d};
    t.insert(t.end(), p.begin(), p.end());
    return t;
  };
  EXPECT_EQ(with("Test Timer Def", def), s.help("[KVT]TimerDefTest"));
  EXPECT_EQ(with("Test Timer Def 2", def), s.help("[KVT]TimerDef2Test"));
  EXPECT_EQ(with("Test Large and Small Timers Set together",
                 {"2", "Small timer value [ticks]", "Small Timer Value in ticks [0 through 4294967295]"}),
            s.help("[KVT]TimersLargeSmallTest"));
  EXPECT_EQ(with("Test Type 1 Timer Repetition", repeat), s.help("[KVT]TimerType1RepeatTest"));
  EXPECT_EQ(with("Test Type 2 Timer Repetition", repeat), s.help("[KVT]TimerType2RepeatTest"));
  const Texts group = s.help("[KVT]TimerGroupTest");
  ASSERT_EQ(4u, group.size());
  EXPECT_EQ((Texts{"Test Timer Group Enable/Disable", "2", "timer value [ms]"}), Texts(group.begin(), group.begin() + 3));
  const Texts c = s.help("[KVT]TimerConcurrencyTest");
  ASSERT_EQ(1u + 13u * 3u, c.size());
  EXPECT_EQ((Texts{"Test timer concurrency", "2", "timer concurrency test iterations", "Timer Concurrency Test Iterations [1+]"}),
            Texts(c.begin(), c.begin() + 4));
  for (int t = 1; t <= 6; ++t) {
    const size_t at = 4 + (t - 1) * 6;
    EXPECT_EQ("Timer test thread " + std::to_string(t) + " priority", c[at + 1]) << t;
    EXPECT_EQ("Timer concurrent test thread priority [0 through 256]", c[at + 2]) << t;
    EXPECT_EQ("timer value for thread " + std::to_string(t) + " [ms]", c[at + 4]) << t;
  }
}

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
  // One iteration per thread: each thread's line and its start and expiry ticks, the
  // expiry its timer value later at 19.2 MHz (thread i runs 20 + 10 i ms).
  const kvt_test::Outcome o = s.run("[KVT]TimerConcurrencyTest", kThreads);
  ASSERT_EQ(0u, o.result) << o.all();
  std::vector<std::string> done, ticks;
  for (const auto& l : o.lines) {
    if (l.find("[KVT]Thread timer_test") == 0) done.push_back(l);
    if (l.find("[KVT]The last timer start ticks ") == 0) ticks.push_back(l);
  }
  ASSERT_EQ(6u, done.size()) << o.all();
  ASSERT_EQ(6u, ticks.size()) << o.all();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ("[KVT]Thread timer_test" + std::to_string(i + 1) + " completes 100 percent.\n", done[i]);
    const long long start = number_after(ticks[i], "start ticks "), expiry = number_after(ticks[i], "expiry ticks ");
    const long long want = (20 + 10 * i) * 19200LL;
    EXPECT_NEAR(static_cast<double>(expiry - start), static_cast<double>(want), 19200.0) << ticks[i];
    EXPECT_NE(std::string::npos, ticks[i].find(".\nThe last timer expiry ticks ")) << ticks[i];
  }
}

// Every line a test prints, in order: an entry ending in '*' stands for a line
// that starts with the text before it (a count of ticks that depends on the clocks).
void expect_lines(const kvt_test::Outcome& o, const std::vector<std::string>& want, const std::string& label) {
  std::vector<std::string> got;
  for (const auto& l : o.lines)
    if (l.rfind("[KVT]", 0) == 0) got.push_back(l);
  ASSERT_EQ(want.size(), got.size()) << label << "\n" << o.all();
  for (size_t i = 0; i < want.size(); ++i) {
    const std::string& w = want[i];
    if (!w.empty() && w.back() == '*')
      EXPECT_EQ(0u, got[i].rfind(w.substr(0, w.size() - 1), 0)) << label << " line " << i << ": " << got[i];
    else
      EXPECT_EQ(w, got[i]) << label << " line " << i;
  }
}

FW_TEST(TfKvtTimer, EachTestPrintsItsStepsInOrder) {
  Suite s(chip);
  add_time(s);
  struct Case {
    const char* test;
    std::vector<std::string> args;
    uint32_t result;
    std::vector<std::string> lines;
  } cases[] = {
      {"[KVT]TimerDefTest", {"100", "50"}, 0,
       {"[KVT]Executing [KVT]TimerDefTest.\n", "[KVT]Timer is defined.\n", "[KVT]Timer is set to 100 milliseconds.\n",
        "[KVT]Timer is paused for 50 milliseconds.\n", "[KVT]Timer resumed.\n",
        "[KVT]Timer expired and took 150 milliseconds.\n", "[KVT]Remaining ticks in Repeat Timer is *",
        "[KVT]Repeat Timer was cleared.  Remaining ticks is *", "[KVT]Test passed.\n"}},
      {"[KVT]TimerDef2Test", {"100", "50"}, 0,
       {"[KVT]Executing [KVT]TimerDef2Test.\n", "[KVT]Timer2 is defined.\n",
        "[KVT]Timer2 is registered to 100 milliseconds.\n", "[KVT]Timer2 is paused for 50 milliseconds.\n",
        "[KVT]Timer2 resumed.\n", "[KVT]Timer2 expired and took 150 milliseconds.\n",
        "[KVT]Remaining ticks in Repeat Timer2 is *", "[KVT]Repeat Timer2 was cleared.  Remaining ticks is *",
        "[KVT]Test passed.\n"}},
      // Enabling the group runs both callbacks at once: their lines and the enabled line in any order.
      {"[KVT]TimerGroupTest", {"100"}, 0,
       {"[KVT]Executing [KVT]TimerGroupTest.\n", "[KVT]Two Type 2 timers are defined.\n",
        "[KVT]Timers are set to 100 milliseconds.\n", "[KVT]Timer group is disabled.\n",
        "[KVT]Time elapsed 100 milliseconds after timer group disabled.\n", "[KVT]Timer1Ticks remaining is *",
        "[KVT]Timer2Ticks remaining is *", "[KVT]Timer*", "[KVT]Timer*", "[KVT]Timer*",
        "[KVT]Test passed.\n"}},
      {"[KVT]TimersLargeSmallTest", {"0"}, 0,
       {"[KVT]Executing [KVT]TimersLargeSmallTest.\n", "[KVT]Small Timer is defined.\n",
        "[KVT]Large Timer is defined.\n", "[KVT]timeticks now is *", "[KVT]ticks set in small Timer is 0.\n",
        "[KVT]Remaining ticks in small Timer is *", "[KVT]The small timer expired and took 0 milliseconds.\n",
        "[KVT]ticks set in large Timer is 4294967295.\n", "[KVT]Remaining ticks in large Timer is *",
        "[KVT]Test passed.\n"}},
      // Ten expiries: a percentage line after each repeat from the second expiry on, then the total.
      {"[KVT]TimerType1RepeatTest", {"50", "20", "9"}, 0,
       {"[KVT]Executing [KVT]TimerType1RepeatTest.", "[KVT]Timer test completes 20 percent.",
        "[KVT]Timer test completes 30 percent.", "[KVT]Timer test completes 40 percent.",
        "[KVT]Timer test completes 50 percent.", "[KVT]Timer test completes 60 percent.",
        "[KVT]Timer test completes 70 percent.", "[KVT]Timer test completes 80 percent.",
        "[KVT]Timer test completes 90 percent.", "[KVT]Timer test completes 100 percent.",
        "[KVT]Timer test completes 100 percent.", "[KVT]Test passed.\n"}},
      // One expiry: no repeat, so only the total.
      {"[KVT]TimerType1RepeatTest", {"50", "20", "0"}, 0,
       {"[KVT]Executing [KVT]TimerType1RepeatTest.", "[KVT]Timer test completes 100 percent.",
        "[KVT]Test passed.\n"}},
      // Five expiries at 40, 60, 80 and 100 percent; the callback test prints no total.
      {"[KVT]TimerType2RepeatTest", {"30", "20", "4"}, 0,
       {"[KVT]Executing [KVT]TimerType2RepeatTest.", "[KVT]Timer test completes 40 percent.",
        "[KVT]Timer test completes 60 percent.", "[KVT]Timer test completes 80 percent.",
        "[KVT]Timer test completes 100 percent.", "[KVT]Test passed.\n"}},
      // Three expiries: 66 and 100 percent; only the multiple of ten is shown.
      {"[KVT]TimerType2RepeatTest", {"30", "20", "2"}, 0,
       {"[KVT]Executing [KVT]TimerType2RepeatTest.", "[KVT]Timer test completes 100 percent.",
        "[KVT]Test passed.\n"}},
      {"[KVT]TimerType2RepeatTest", {"30", "20"}, 2,
       {"[KVT]Executing [KVT]TimerType2RepeatTest.", "[KVT]#of input parameters incorrect: exp 3, got 2"}},
      {"[KVT]TimerGroupTest", {"100", "1"}, 2,
       {"[KVT]Executing [KVT]TimerGroupTest.\n", "[KVT]#of input parameters incorrect: exp 1, got 2"}},
      {"[KVT]TimersLargeSmallTest", {}, 2,
       {"[KVT]Executing [KVT]TimersLargeSmallTest.\n", "[KVT]#of input parameters incorrect: exp 1, got 0"}},
      {"[KVT]TimerDef2Test", {"100", "50", "1"}, 2,
       {"[KVT]Executing [KVT]TimerDef2Test.\n", "[KVT]#of input parameters incorrect: exp 2, got 3"}},
  };
  for (const Case& c : cases) {
    std::string label = c.test;
    for (const auto& a : c.args) label += " " + a;
    const kvt_test::Outcome o = s.run(c.test, c.args);
    EXPECT_TRUE(o.finished) << label;
    EXPECT_EQ(c.result, o.result) << label << "\n" << o.all();
    expect_lines(o, c.lines, label);
    if (std::string(c.test) == "[KVT]TimerGroupTest" && c.result == 0) {
      EXPECT_EQ(1u, o.count("[KVT]Timer# 1 fired.\n")) << o.all();
      EXPECT_EQ(1u, o.count("[KVT]Timer# 2 fired.\n")) << o.all();
      EXPECT_EQ(1u, o.count("[KVT]Timer group is enabled.\n")) << o.all();
    }
  }
}

// A repeat timer of 1500 ms reads a whole period left after its expiry, in the timer
// service's unit 0 (the 19.2 MHz tick: 28,800,000), and the same when it is cleared at
// once: the pass rule takes their difference, not their sum.
FW_TEST(TfKvtTimer, RepeatTimerLeftTicksAfterExpiry) {
  Suite s(chip);
  add_time(s);
  for (const char* test : {"[KVT]TimerDefTest", "[KVT]TimerDef2Test"}) {
    const kvt_test::Outcome o = s.run(test, {"1500", "0"}, 4000);
    EXPECT_TRUE(o.finished) << test;
    EXPECT_EQ(0u, o.result) << test << "\n" << o.all();
    long long left = -1, cleared = -1;
    for (const auto& l : o.lines) {
      if (l.find("Remaining ticks in Repeat Timer") != std::string::npos) left = number_after(l, " is ");
      if (l.find("was cleared.  Remaining ticks is ") != std::string::npos) cleared = number_after(l, "ticks is ");
    }
    EXPECT_GE(left, 28800000 - 19200) << test << "\n" << o.all();  // within 1 ms of a full period
    EXPECT_LE(left, 28800000) << test;
    EXPECT_EQ(left, cleared) << test;
    EXPECT_TRUE(o.has("took 1500 milliseconds.")) << test << "\n" << o.all();
  }
}

// An initial time and a repeat of 2100 s: the expected times are the values x 19200000 /
// 1000 ticks, so times that long still come within the 2 ms the tests allow.
FW_TEST(TfKvtTimer, LongRepeatIsJudgedAgainstItsTicks) {
  Suite s(chip);
  add_time(s);
  for (const char* test : {"[KVT]TimerType1RepeatTest", "[KVT]TimerType2RepeatTest"}) {
    const int inst = s.start(test, {"2100000", "2100000", "1"});
    ASSERT_GE(inst, 0) << test;
    chip.run_for(4201000 * kvt_test::kMs);
    kvt_test::Outcome o = s.status(inst);
    o.lines = s.lines();
    EXPECT_TRUE(o.finished) << test;
    EXPECT_EQ(0u, o.result) << test << "\n" << o.all();
    EXPECT_TRUE(o.has("[KVT]Test passed.")) << test << "\n" << o.all();
    EXPECT_FALSE(o.has("timer is different from expected")) << test << "\n" << o.all();
  }
}

// The small timer's expected time is s x 1000 / 32768 ms, on time when less than 20 ms off:
// 655 ticks expect 19 ms, 656 expect 20 ms; both fire at once.
FW_TEST(TfKvtTimer, LargeSmallStandsOnTheTwentyMillisecondBound) {
  Suite s(chip);
  add_time(s);
  kvt_test::run_rows(s, {
                            {"[KVT]TimersLargeSmallTest", {"655"}, 0, {"[KVT]Test passed.\n"}},
                            {"[KVT]TimersLargeSmallTest", {"656"}, 1,
                             {"[KVT]Timer failed to fire on time.  Delay 20 msec.\n", "[KVT]Test failed.\n"}},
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
  EXPECT_EQ("services_daltf_legacy_time_tests", halt.file);
  // An expiry on time and 40000 ticks of forced lateness, in the first thread's
  // (20 ms) first iteration.
  EXPECT_EQ(40000u, halt.args[0]);
  EXPECT_EQ(1u, halt.args[2]);
}

// A lateness of exactly 38400 ticks is still on time: only more stops the firmware.
FW_TEST(TfKvtTimer, ConcurrencyLatenessAtTheBoundIsOnTime) {
  Suite s(chip);
  add_time(s);
  s.tool.host.component([] { tf_kvt_timer_force_lateness(38400); });
  kvt_test::run_rows(s, {{"[KVT]TimerConcurrencyTest", kThreads, 0, {"[KVT]Test passed.\n"}}});
  EXPECT_FALSE(chip.halt().halted) << chip.halt().message;
  s.tool.host.component([] { tf_kvt_timer_force_lateness(0); });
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
  // ms = ((units x 5) + fraction / 9831 + 2) / 4, units of 1.25 ms in bits 16 and up.
  const struct {
    uint64_t value;
    uint32_t format;
    uint64_t in, ms;
  } rows[] = {
      {uint64_t{1} << 16, 0, 0, 1},             // 1.25 ms
      {0xFFFF, 0, 0, 2},                        // a fraction only: 6 / 4 rounded
      {(uint64_t{3} << 16) | 0x8000, 0, 0, 5},  // 15 + 3 + 2
      {1234, 1, 0, 1234},                       // milliseconds are copied
      {5, 2, 0, 5000},                          // seconds
      {0, 3, 3, 3000},                          // no julian date: the seconds already in out
  };
  for (const auto& r : rows) {
    out = r.in;
    legacyTimeToMs(r.value, nullptr, r.format, &out);
    EXPECT_EQ(r.ms, out) << r.value << " format " << r.format;
  }
  legacyTimeFromMs(1234, 1, &out, nullptr);
  EXPECT_EQ(1234u, out);
  legacyTimeFromMs(5, 0, &out, nullptr);
  EXPECT_EQ(uint64_t{4} << 16, out);
}

}  // namespace
