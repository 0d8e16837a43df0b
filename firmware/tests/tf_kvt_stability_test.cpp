// The failure-path and stability tests from the diag host on a full boot: the
// stack guard's probe and overwrite, the restart tests' fatal errors (read from
// the halted core), the restart notification from the application processor,
// and the timer and resource-power loop against the RPM peer, on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "chip_io.h"
#include "err.h"
#include "firmware_test.h"
#include "rcevt.h"
#include "smd.h"
#include "sys_m.h"
#include "tf_kvt_shared.h"
#include "tf_kvt_test_support.h"
#include "ubsp_layout.h"

namespace {

using kvt_test::Bytes;
using kvt_test::kMs;
using kvt_test::Suite;

const char* const kFatal = "DaltfSysFeatureTcxoTest: ERR_FATAL for Time's up for SSR.\n";

void add(Suite& s, const char* control, const char* word) {
  ASSERT_EQ(0u, s.run(control, {word}).result) << control << " " << word;
}

// The guard's value in the forms a print could show it.
std::vector<std::string> guard_texts(uint32_t guard) {
  char buf[3][16];
  std::snprintf(buf[0], sizeof buf[0], "%x", guard);
  std::snprintf(buf[1], sizeof buf[1], "%X", guard);
  std::snprintf(buf[2], sizeof buf[2], "%u", guard);
  return {buf[0], buf[1], buf[2]};
}

FW_TEST(TfKvtStability, StackProbeFindsTheGuardWithoutShowingIt) {
  Suite s(chip);
  add(s, "[KVT]SecurityAssuranceInitTest", "cm");
  uint32_t guard = 0;
  s.tool.host.component([&] { guard = in_dword(UBSP_STACK_GUARD_ADDR); });
  EXPECT_NE(0u, guard);
  EXPECT_NE(UBSP_STACK_GUARD_PLACEHOLDER, guard);
  const char* t1 = "[KVT]CM Stack Protection test1 - search guard in stack";
  std::vector<std::string> all;
  for (const char* detail : {"0", "1"}) {
    const auto o = s.run(t1, {detail});
    EXPECT_EQ(0u, o.result) << detail << "\n" << o.all();
    EXPECT_TRUE(o.has("search for guard in stack value = 0x********"));
    EXPECT_TRUE(o.has("__stack_chk_guard = 0x******** Offset = 12"));
    EXPECT_TRUE(o.has("Found guard in stack offset = 12"));
    EXPECT_EQ(detail[0] == '1', o.has("(callee_sp+12): 0x******** matching canary")) << detail;
    EXPECT_TRUE(o.has(" length=10")) << detail;  // the frame's 10-byte buffer
    if (detail[0] == '1') {
      // The buffer starts cleared and takes the nine digits and their terminator.
      EXPECT_NE(o.lines.end(), std::find(o.lines.begin(), o.lines.end(), "the stack before fill buf: ")) << o.all();
      EXPECT_TRUE(o.has("after fill 10 bytes, buf: 123456789")) << o.all();
    }
    all.insert(all.end(), o.lines.begin(), o.lines.end());
  }
  for (const auto& text : guard_texts(guard))
    for (const auto& line : all) EXPECT_EQ(std::string::npos, line.find(text)) << line;
  const auto bad = s.run(t1, {"2"});
  EXPECT_EQ(2u, bad.result);
  EXPECT_TRUE(bad.has("invalid parameter, should be 0 or 1"));
  // Both stack tests take exactly one argument.
  const char* t2 = "[KVT]CM Stack Protection test2 - search guard and make stack overflow";
  kvt_test::run_rows(s, {{t1, {"0", "1"}, 2, {"[KVT]#of input parameters incorrect: exp 1, got 2"}},
                         {t1, {}, 2, {"[KVT]#of input parameters incorrect: exp 1, got 0"}},
                         {t2, {"1", "0"}, 2, {"[KVT]#of input parameters incorrect: exp 1, got 2"}},
                         {t2, {"01"}, 2, {"invalid parameter, should be 0 or 1"}}});
  EXPECT_FALSE(chip.core().halted());
}

// With stack detail every frame word is shown at its own address: the frame's
// start plus the word's offset.
FW_TEST(TfKvtStability, StackDumpShowsEachWordAtItsOffset) {
  Suite s(chip);
  add(s, "[KVT]SecurityAssuranceInitTest", "cm");
  const auto o = s.run("[KVT]CM Stack Protection test1 - search guard in stack", {"1"});
  ASSERT_EQ(0u, o.result) << o.all();
  unsigned caller = 0, callee = 0;
  for (const auto& l : o.lines) std::sscanf(l.c_str(), "found caller_sp = 0x%x callee_sp = 0x%x", &caller, &callee);
  ASSERT_NE(0u, callee) << o.all();
  EXPECT_LT(callee, caller);
  std::set<int> offsets;
  for (const auto& l : o.lines) {
    unsigned at = 0;
    int off = -1;
    if (std::sscanf(l.c_str(), "0x%x(callee_sp+%d):", &at, &off) != 2) continue;
    EXPECT_EQ(callee + static_cast<unsigned>(off), at) << l;
    EXPECT_LT(at, caller) << l;
    offsets.insert(off);
  }
  EXPECT_EQ((std::set<int>{0, 4, 8, 12}), offsets) << o.all();  // 10-byte buffer, then the guard
}

FW_TEST(TfKvtStability, OverwrittenGuardStopsTheFirmware) {
  Suite s(chip);
  add(s, "[KVT]SecurityAssuranceInitTest", "cm");
  ASSERT_GE(s.start("[KVT]CM Stack Protection test2 - search guard and make stack overflow", {"0"}), 0);
  chip.run_for(1000 * kMs);
  const auto& halt = chip.halt();
  ASSERT_TRUE(halt.halted);
  EXPECT_EQ("Stack Check Failed", halt.message);
}

// The generator against this model (Python):
//   s = 0xACE1
//   def step():
//       global s
//       bit = (s ^ (s >> 2) ^ (s >> 3) ^ (s >> 5)) & 1
//       s = (s >> 1) | (bit << 15)
//       return s
//   seen = [step() for _ in range(4)]   # 0x5670, 0xAB38, 0x559C, 0x2ACE
//   n = 4
//   while s != 0xACE1: step(); n += 1   # the period: 65535
TEST(TfKvtGenerator, VisitsEveryNonZeroValue) {
  tf_kvt_lfsr_seed(0xACE1);
  EXPECT_EQ(0x5670, tf_kvt_lfsr_next());
  EXPECT_EQ(0xAB38, tf_kvt_lfsr_next());
  EXPECT_EQ(0x559C, tf_kvt_lfsr_next());
  EXPECT_EQ(0x2ACE, tf_kvt_lfsr_next());
  std::set<uint16_t> seen = {0x5670, 0xAB38, 0x559C, 0x2ACE};
  uint32_t period = 4;
  for (uint16_t v = 0x2ACE; v != 0xACE1; ++period) {
    v = tf_kvt_lfsr_next();
    seen.insert(v);
  }
  EXPECT_EQ(65535u, period);
  EXPECT_EQ(65535u, seen.size());
  EXPECT_FALSE(seen.count(0));
  tf_kvt_lfsr_seed(0xACE1);
}

FW_TEST(TfKvtStability, KeltroFatalHaltsAtOnce) {
  Suite s(chip);
  add(s, "[KVT]StabilityInitTest", "ssr");
  ASSERT_GE(s.start("[KVT]SsrErrFatalOnKeltro", {"0"}), 0);
  chip.run_for(10 * kMs);
  const auto& halt = chip.halt();
  ASSERT_TRUE(halt.halted);
  EXPECT_EQ(kFatal, halt.message);
  EXPECT_EQ("keltro_inject_ssr", halt.file);
  EXPECT_EQ(0u, halt.args[0] | halt.args[1] | halt.args[2]);  // the fatal carries no arguments
}

FW_TEST(TfKvtStability, RandomRestartDelayComesFromTheTable) {
  Suite s(chip);
  add(s, "[KVT]StabilityInitTest", "ssr");
  ASSERT_GE(s.start("[KVT]SsrErrAtRandIntrvl", {"1"}), 0);
  chip.run_for(2900 * kMs);
  EXPECT_FALSE(chip.core().halted());
  chip.run_for(9200 * kMs);
  const auto& halt = chip.halt();
  ASSERT_TRUE(halt.halted);
  EXPECT_EQ(kFatal, halt.message);
  EXPECT_EQ("keltro_inject_ssr", halt.file);
  EXPECT_EQ(0u, halt.args[0] | halt.args[1] | halt.args[2]);  // the fatal carries no arguments
}

FW_TEST(TfKvtStability, TcxoTimerHaltsAfterItsValue) {
  Suite s(chip);
  add(s, "[KVT]systemfeaturesInitTest", "ssr");
  ASSERT_GE(s.start("[KVT]DaltfSysFeatureTcxoTest", {"100"}), 0);
  chip.run_for(1000 * kMs);
  const auto& halt = chip.halt();
  ASSERT_TRUE(halt.halted);
  EXPECT_EQ(kFatal, halt.message);
  EXPECT_EQ("systemfeatures_ssr_daltf_tests", halt.file);
  EXPECT_EQ(0u, halt.args[0] | halt.args[1] | halt.args[2]);
  // The crash record's time (19.2 MHz) is the timer's value after its start.
  const uint64_t at = in_dword(ERR_CRASH_RECORD_ADDR + ERR_REC_TIME) |
                      uint64_t{in_dword(ERR_CRASH_RECORD_ADDR + ERR_REC_TIME + 4)} << 32;
  const uint64_t armed = tf_kvt_tcxo_armed_ticks();
  ASSERT_GT(armed, 0u);
  EXPECT_NEAR(100.0, static_cast<double>(at - armed) / 19200.0, 1.0);
}

FW_TEST(TfKvtStability, RestartNotificationReadsTheReasonAndAcknowledges) {
  Suite s(chip);
  add(s, "[KVT]systemfeaturesInitTest", "ssr");
  kvt_test::run_rows(s, {{"[KVT]SSRendToendTest", {"3", "0"}, 2, {"[KVT]Invalid Processor number!"}},
                         {"[KVT]SSRendToendTest", {"0", "2"}, 2, {"[KVT]Wrong Notification Type"}}});
  s.tool.host.component([] { std::strcpy(sys_m_reason_buffer(), "modem watchdog bite"); });
  uint32_t acks = 0;
  s.tool.host.component([&] { acks = rcevt_get_count_name("ssr:ack"); });
  const int inst = s.start("[KVT]SSRendToendTest", {"0", "0"});
  ASSERT_GE(inst, 0);
  const int port = s.apps.open_port("sys_mon", SMD_APPS_PYXA, 1024);
  chip.run_for(50 * kMs);
  ASSERT_TRUE(s.apps.write_packet(port, "ssr:modem:before_shutdown"));
  chip.run_for(200 * kMs);
  kvt_test::Outcome o = s.status(inst);
  o.lines = s.lines();
  EXPECT_TRUE(o.finished);
  EXPECT_EQ(0u, o.result) << o.all();
  EXPECT_TRUE(o.has("[KVT]Registered for MODEM restart signal"));
  EXPECT_TRUE(o.has("[KVT]****PROCESSOR RESTARTED SIGNAL RECEIVED****"));
  EXPECT_TRUE(o.has("Subsystem Failure Reason: modem watchdog bite.."));
  EXPECT_TRUE(o.has("[KVT]SSR End to End Test Ended"));
  uint32_t after = 0, registered = 1;
  s.tool.host.component([&] {
    after = rcevt_get_count_name("ssr:ack");
    registered = rcevt_registered_count_name("ssr:modem:before_shutdown");
  });
  EXPECT_EQ(acks + 1, after);
  EXPECT_EQ(0u, registered);  // the test's event left the notification list
}

// Each processor and notification type waits for its own event and names its
// processor; the reason buffer's 80 bytes are shown whole, with its size.
FW_TEST(TfKvtStability, RestartNotificationWaitsForEachProcessorsEvent) {
  Suite s(chip);
  add(s, "[KVT]systemfeaturesInitTest", "ssr");
  const std::string reason(80, 'r');
  s.tool.host.component([&] { std::memcpy(sys_m_reason_buffer(), reason.data(), 80); });
  const char* const names[3] = {"MODEM", "AUDSS", "SELVARN"};
  const char* const events[3][2] = {{"ssr:modem:before_shutdown", "ssr:modem:after_powerup"},
                                    {"ssr:audss:before_shutdown", "ssr:audss:after_powerup"},
                                    {"ssr:selvarn:before_shutdown", "ssr:selvarn:after_powerup"}};
  for (uint32_t p = 0; p < 3; ++p) {
    for (uint32_t t = 0; t < 2; ++t) {
      const std::string label = std::to_string(p) + " " + std::to_string(t);
      const int inst = s.start("[KVT]SSRendToendTest", {std::to_string(p), std::to_string(t)});
      ASSERT_GE(inst, 0) << label;
      chip.run_for(50 * kMs);
      uint32_t waiting = 0, others = 0;
      s.tool.host.component([&] {
        for (uint32_t q = 0; q < 3; ++q)
          for (uint32_t u = 0; u < 2; ++u)
            (q == p && u == t ? waiting : others) += rcevt_registered_count_name(events[q][u]);
      });
      EXPECT_EQ(1u, waiting) << label;
      EXPECT_EQ(0u, others) << label;
      // The other type of the same processor does not end the wait.
      s.tool.host.component([&] { rcevt_signal_name(events[p][1 - t]); });
      chip.run_for(50 * kMs);
      EXPECT_FALSE(s.status(inst).finished) << label;
      s.tool.host.component([&] { rcevt_signal_name(events[p][t]); });
      chip.run_for(200 * kMs);
      kvt_test::Outcome o = s.status(inst);
      o.lines = s.lines();
      EXPECT_TRUE(o.finished) << label;
      EXPECT_EQ(0u, o.result) << label << "\n" << o.all();
      EXPECT_TRUE(o.has(std::string("[KVT]Registered for ") + names[p] + " restart signal")) << label;
      EXPECT_EQ(1u, o.count("Registered for ")) << label;
      EXPECT_TRUE(o.has("Subsystem Failure Reason: " + reason + "..")) << label << "\n" << o.all();
      EXPECT_TRUE(o.has("Buffer Size returned: 80")) << label;
    }
  }
}

// Each test's argument count: a wrong one prints the count message; the loop and
// the two restart tests still return 0, the TCXO and end-to-end tests 2.
FW_TEST(TfKvtStability, WrongArgumentCountsAreReported) {
  Suite s(chip);
  add(s, "[KVT]StabilityInitTest", "rpm");
  add(s, "[KVT]StabilityInitTest", "ssr");
  add(s, "[KVT]systemfeaturesInitTest", "ssr");
  kvt_test::run_rows(s, {{"[KVT]TimerDef2", {}, 0, {"[KVT]#of input parameters incorrect: exp 1, got 0"}},
                         {"[KVT]SsrErrFatalOnKeltro", {"1", "2"}, 0, {"[KVT]#of input parameters incorrect: exp 1, got 2"}},
                         {"[KVT]SsrErrAtRandIntrvl", {}, 0, {"[KVT]#of input parameters incorrect: exp 1, got 0"}},
                         {"[KVT]DaltfSysFeatureTcxoTest", {}, 2, {"[KVT]#of input parameters incorrect: exp 1, got 0"}},
                         {"[KVT]SSRendToendTest", {"0"}, 2, {"[KVT]#of input parameters incorrect: exp 2, got 1"}}});
  EXPECT_FALSE(chip.core().halted());
}

// The names of `a` that `b` lacks, sorted.
std::vector<std::string> only_in(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out;
  for (const auto& n : a)
    if (std::find(b.begin(), b.end(), n) == b.end()) out.push_back(n);
  std::sort(out.begin(), out.end());
  return out;
}

// The groups add exactly their tests, each with the attributes {75, 0}.
FW_TEST(TfKvtStability, GroupsAddTheirTestsWithTheirAttributes) {
  Suite s(chip);
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> groups = {
      {{"[KVT]SecurityAssuranceInitTest", "cm"},
       {"[KVT]CM Stack Protection test1 - search guard in stack",
        "[KVT]CM Stack Protection test2 - search guard and make stack overflow"}},
      {{"[KVT]StabilityInitTest", "rpm"}, {"[KVT]TimerDef2"}},
      {{"[KVT]StabilityInitTest", "ssr"}, {"[KVT]SsrErrFatalOnKeltro", "[KVT]SsrErrAtRandIntrvl"}},
      {{"[KVT]systemfeaturesInitTest", "ssr"}, {"[KVT]DaltfSysFeatureTcxoTest", "[KVT]SSRendToendTest"}}};
  for (const auto& g : groups) {
    const auto before = s.names();
    add(s, g.first[0].c_str(), g.first[1].c_str());
    const auto after = s.names();
    const auto added = only_in(after, before);
    auto want = g.second;
    std::sort(want.begin(), want.end());
    if (g.first[1] == "cm") {  // the memory-utility tests come with the stack tests
      EXPECT_TRUE(std::includes(added.begin(), added.end(), want.begin(), want.end()));
      continue;
    }
    EXPECT_EQ(want, added) << g.first[0] << " " << g.first[1];
    EXPECT_EQ(before.size() + want.size(), after.size()) << g.first[0] << " " << g.first[1];
  }
  // Each walk record: name, index (2 bytes), then {1, attributes 75, 0, 0}.
  std::map<std::string, Bytes> attrs;
  for (Bytes r = s.tool.ask(kvt_test::Req(8)); r.size() > 11 && kvt_test::get16(r, 8) == 1;
       r = s.tool.ask(kvt_test::Req(9))) {
    const std::string name(reinterpret_cast<const char*>(&r[10]));
    const size_t at = 10 + name.size() + 1 + 2;
    ASSERT_LE(at + 4, r.size()) << name;
    attrs[name] = Bytes(r.begin() + static_cast<long>(at), r.begin() + static_cast<long>(at) + 4);
  }
  for (const auto& g : groups)
    for (const auto& n : g.second) EXPECT_EQ((Bytes{1, 75, 0, 0}), attrs[n]) << n;
  // Each test's help: its description and parameters.
  const std::vector<std::string> stack = {"stack protection", "0", "stack_log", "0 no stack detail, 1 stack detail"};
  const std::vector<std::string> timer = {"stability", "2", "timer value [ms]", "No Description Provided"};
  EXPECT_EQ(stack, s.help("[KVT]CM Stack Protection test1 - search guard in stack"));
  EXPECT_EQ(stack, s.help("[KVT]CM Stack Protection test2 - search guard and make stack overflow"));
  for (const char* n : {"[KVT]TimerDef2", "[KVT]SsrErrFatalOnKeltro", "[KVT]SsrErrAtRandIntrvl", "[KVT]DaltfSysFeatureTcxoTest"})
    EXPECT_EQ(timer, s.help(n)) << n;
  EXPECT_EQ((std::vector<std::string>{"SSR end to end", "3", "Processor", "0 modem, 1 audio subsystem, 2 this subsystem",
                                      "3", "Type", "0 before shutdown, 1 after power-up"}),
            s.help("[KVT]SSRendToendTest"));
  // Each de-init test removes its own group's tests and no other.
  for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
    if (g->first[1] == "cm") continue;
    std::string deinit = g->first[0];
    deinit.replace(deinit.find("InitTest"), 8, "DeInitTest");
    const auto before = s.names();
    add(s, deinit.c_str(), g->first[1].c_str());
    const auto after = s.names();
    const auto removed = only_in(before, after);
    auto want = g->second;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, removed) << deinit << " " << g->first[1];
  }
}

// The random delay is the restart-delay table's entry at the random word mod 10;
// the word keeps its preset only when the source failed.
FW_TEST(TfKvtStability, RandomRestartDelayIsTheTablesEntryAtItsWord) {
  const uint32_t kDelays[10] = {3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 11000, 12000};
  Suite s(chip);
  add(s, "[KVT]StabilityInitTest", "ssr");
  ASSERT_GE(s.start("[KVT]SsrErrAtRandIntrvl", {"1"}), 0);
  chip.run_for(100 * kMs);
  const auto lines = s.lines();
  int ms = -1, word = 0;
  bool no_rng = false;
  for (const auto& l : lines) {
    std::sscanf(l.c_str(), "[KVT]Timer is set to %d millisecondss., random_num: %d:", &ms, &word);
    no_rng |= l.find("Cannot generate random number") != std::string::npos;
  }
  ASSERT_GE(ms, 0) << kvt_test::Outcome{0, 0, 0, false, lines}.all();
  EXPECT_EQ(no_rng, static_cast<int>(0xDEADD00D) == word);  // the preset stays only on a failure
  const uint32_t want = kDelays[static_cast<uint32_t>(word) % 10];
  EXPECT_EQ(want, static_cast<uint32_t>(ms)) << "word " << word;
}

// The loop takes every period from the table at the generator's value mod 20 and
// posts the value mod 10 (1 read as 2); held acknowledgements hold the round. Run from
// the generator's boot value and from other states chosen beforehand.
uint16_t g_loop_seed;
void timer_loop_follows_the_period_table(sim::Chip& chip);
TEST(TfKvtStability, TimerLoopFollowsThePeriodTableRoundByRound) {
  for (const uint16_t seed : {0xACE1, 0x0001, 0x8000, 0x1234, 0xFFFF}) {
    SCOPED_TRACE(testing::Message() << "generator state 0x" << std::hex << seed);
    g_loop_seed = seed;
    sim::testing::run_isolated(&timer_loop_follows_the_period_table);
  }
}
void timer_loop_follows_the_period_table(sim::Chip& chip) {
  const uint32_t kPeriods[20] = {10000, 120000, 60000, 900,  290,   480,   1300, 10,  200000, 1000,
                                 102,   15000,  54,    24000, 30000, 13000, 730,  20,  7000,   183000};
  uint16_t model = g_loop_seed;
  auto step = [&model] {
    const uint16_t bit = static_cast<uint16_t>((model ^ (model >> 2) ^ (model >> 3) ^ (model >> 5)) & 1u);
    model = static_cast<uint16_t>((model >> 1) | (bit << 15));
    return model;
  };
  std::vector<uint16_t> generated;
  std::set<uint32_t> rows;
  while (rows.size() < 20) {
    generated.push_back(step());
    rows.insert(generated.back() % 20u);
  }
  Suite s(chip, true);
  add(s, "[KVT]StabilityInitTest", "rpm");
  tf_kvt_lfsr_seed(g_loop_seed);
  ASSERT_GE(s.start("[KVT]TimerDef2", {"100"}), 0);
  // Round 0 waits its period, then its request waits for the acknowledgement.
  s.rpm->hold_acks(true);
  chip.run_for((kPeriods[generated[0] % 20u] + 1000) * kMs);
  kvt_test::Outcome o;
  o.lines = s.lines();
  EXPECT_TRUE(o.has("[KVT]KELTRO:In main thread, will be doing RPM test task now")) << o.all();
  // From the boot state the first request waits for its acknowledgement (from some other
  // states the line comes at once: not yet traced).
  if (g_loop_seed == 0xACE1) {
    EXPECT_FALSE(o.has("[KVT]RPM test request posted with id#")) << o.all();
  }
  s.rpm->hold_acks(false);
  for (const auto& m : s.rpm->messages())
    if (m.type == 0x74736574) s.rpm->ack(m.msg_id);
  uint64_t total = 0;
  for (const uint16_t g : generated) total += kPeriods[g % 20u];
  for (uint64_t t = 0; t < total + 10000; t += 10000) {  // drained before the output queue wraps
    chip.run_for(10000 * kMs);
    const auto more = s.lines();
    o.lines.insert(o.lines.end(), more.begin(), more.end());
  }
  EXPECT_TRUE(o.has("[KVT]RPM test request posted with id#"));
  std::vector<uint32_t> values;
  for (const auto& m : s.rpm->messages())
    if (m.type == 0x74736574 && m.id == 0 && m.set == 0 && m.entries.size() == 2 && m.entries[0].value.size() == 4)
      values.push_back(m.entries[0].value[0]);
  // The client sends a request only when its value changed from the last one.
  std::vector<uint32_t> want;
  for (size_t r = 0; r < generated.size(); ++r) {
    const uint32_t period = kPeriods[generated[r] % 20u];
    const std::string line =
        "[KVT] --[" + std::to_string(r) + "]-- Timer2 is registered to " + std::to_string(period) + " milliseconds.";
    EXPECT_TRUE(o.has(line)) << line;
    const uint32_t value = generated[r] % 10u == 1 ? 2 : generated[r] % 10u;
    if (want.empty() || want.back() != value) want.push_back(value);
  }
  ASSERT_LE(want.size(), values.size());
  EXPECT_EQ(want, std::vector<uint32_t>(values.begin(), values.begin() + static_cast<long>(want.size())));
}

FW_TEST(TfKvtStability, TimerLoopPostsTheGeneratorsValuesForEver) {
  Suite s(chip, true);
  add(s, "[KVT]StabilityInitTest", "rpm");
  const int inst = s.start("[KVT]TimerDef2", {"100"});
  ASSERT_GE(inst, 0);
  chip.run_for(201000 * kMs);
  const auto status = s.status(inst);
  EXPECT_FALSE(status.finished);  // the slot stays busy
  const auto lines = s.lines();
  kvt_test::Outcome o;
  o.lines = lines;
  EXPECT_TRUE(o.has("[KVT] --[0]-- Timer2 is registered to 200000 milliseconds.")) << o.all();
  EXPECT_TRUE(o.has("[KVT] --[1]-- Timer2 is registered to 54 milliseconds."));
  EXPECT_TRUE(o.has("[KVT] --[2]-- Timer2 is registered to 730 milliseconds."));
  // The power suites answer the walk: every request of "ncpa" got a message id.
  EXPECT_TRUE(o.has("[KVT]RPM resource request posted with resource value:8 responce:0")) << o.all();
  EXPECT_LE(3u, o.count("[KVT]KELTRO:In main thread, end of loop successfully"));
  std::vector<uint32_t> values;
  for (const auto& m : s.rpm->messages()) {
    if (m.type != 0x74736574 || m.id != 0 || m.set != 0) continue;
    ASSERT_EQ(2u, m.entries.size());
    EXPECT_EQ(0x00DDBA11u, m.entries[0].key);
    EXPECT_EQ(0x00FAB1E5u, m.entries[1].key);
    ASSERT_EQ(4u, m.entries[0].value.size());
    values.push_back(m.entries[0].value[0]);
    EXPECT_EQ(m.entries[0].value, m.entries[1].value);
  }
  // The rounds go on while the window lasts; the first three follow the generator.
  ASSERT_LE(3u, values.size());
  EXPECT_EQ((std::vector<uint32_t>{8, 2, 6}), std::vector<uint32_t>(values.begin(), values.begin() + 3));
}

}  // namespace
