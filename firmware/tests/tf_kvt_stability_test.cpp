// The failure-path and stability tests from the diag host on a full boot: the
// stack guard's probe and overwrite, the restart tests' fatal errors (read from
// the halted core), the restart notification from the application processor,
// and the timer and resource-power loop against the RPM peer, on virtual time.
#include <gtest/gtest.h>

#include <cstdio>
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
    all.insert(all.end(), o.lines.begin(), o.lines.end());
  }
  for (const auto& text : guard_texts(guard))
    for (const auto& line : all) EXPECT_EQ(std::string::npos, line.find(text)) << line;
  const auto bad = s.run(t1, {"2"});
  EXPECT_EQ(2u, bad.result);
  EXPECT_TRUE(bad.has("invalid parameter, should be 0 or 1"));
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
