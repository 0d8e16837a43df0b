// The LTE frame clock on the booted firmware: the frame alignment's table of
// cases (first alignment, half slot 2, the 480 limit, two failures in a row, a
// tie between the two distances, a negative fraction sum), the role switch that
// stops the clock callbacks, the frame-sync capture set-up; the 5 ms back-off of
// eSCO and A2DP against the manager's band table; the simulated frame sync started
// and ended from the HCI port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bt_hci_fixture.h"
#include "chip_bt_baseband.h"
#include "chip_io.h"
#include "cxm_state.h"
#include "firmware_test.h"
#include "llm_cxm.h"
#include "llm_cxm_test_support.h"
#include "llm_test_task.h"

using llm_test::on_task;
using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
constexpr uint32_t kBaseband = 0xFB3FF000;

using Clock = cxm_llm_test::Booted;

// A diag message with exactly this text and this many argument words arrived.
bool saw_words(Clock& t, const std::string& text, size_t words) {
  t.diag.pump();
  return std::any_of(t.diag.decoder.messages.begin(), t.diag.decoder.messages.end(),
                     [&](const sim::DiagMessage& m) { return m.text == text && m.args.size() == words; });
}

// The clock the link controller captured at the frame sync, as the hardware holds it.
void capture(sim::Chip& chip, uint32_t ticks, uint32_t fraction) {
  chip.bt_baseband().write(sim::BtBaseband::kSyncCapture, ticks, 0xFFFFFFFFu);
  chip.bt_baseband().write(sim::BtBaseband::kSyncCapture + 4, fraction, 0xFFFFFFFFu);
}
}  // namespace

FW_TEST(LteClock, FrameAlignmentCases) {
  Clock t(chip);
  struct Case {
    const char* name;
    int32_t error_before;   // accumulated error
    uint32_t failures_before;
    uint8_t sim_reset_before;
    int32_t clock_offset;   // 19.2 MHz periods
    uint32_t ticks, fraction;
    int32_t reference;
    uint32_t result;
    int32_t delta, error_after;
    uint8_t sim_reset_after;
  };
  const Case cases[] = {
      {"first alignment takes a large forward delta", 0, 0, 0, 0, 100, 0, 0, 1, 10000, 10000, 0},
      {"error 0, half slot 2: the forward distance", 0, 0, 0, 0, 102, 0, 0, 1, 20000, 20000, 0},
      {"an error, half slot 2 fraction 0: the backward 0", 20000, 0, 0, 0, 102, 0, 0, 1, 0, 20000, 0},
      {"a correction of 480 is accepted", 20000, 0, 0, 0, 102, 480, 0, 1, -480, 19520, 0},
      {"481 is refused once", 20000, 0, 0, 0, 102, 481, 0, 1, -481, 20000, 0},
      {"a second refusal in a row fails", 20000, 1, 0, 0, 102, 481, 0, 0, -481, 20000, 1},
      {"after a failure any correction is taken", 20000, 2, 1, 0, 100, 2500, 0, 1, 7500, 27500, 0},
      // Half slot 0, fraction 0: forward 10000 and backward -10000 tie.
      {"a tie takes the backward distance", 20000, 2, 1, 0, 100, 0, 0, 1, -10000, 10000, 0},
      {"a reference borrows a tick", 0, 0, 0, 0, 100, 100, 200, 1, 15000 - 4900, 15000 - 4900, 0},
      {"a negative fraction sum borrows whole ticks", 0, 0, 0, -12000, 100, 0, 0, 1, 20000, 20000, 0},
      // O = -2500: target tick 101, fraction 2500, half slot 1.
      {"a negative fraction within a tick borrows one", 0, 0, 0, -3000, 102, 0, 0, 1, 2500, 2500, 0},
  };
  for (const Case& c : cases) {
    static Case k;
    static uint32_t result;
    k = c;
    capture(chip, c.ticks, c.fraction);
    on_task(chip, [] {
      LLM_LteClockRecord& r = LLM_lteClock;
      r.accumulated_error = k.error_before;
      r.failure_count = k.failures_before;
      r.sim_reset = k.sim_reset_before;
      r.clock_offset = k.clock_offset;
      result = LLM_lteFrameAlign(k.reference);
    });
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(LLM_lteClock.this_delta, c.delta) << c.name;
    EXPECT_EQ(LLM_lteClock.accumulated_error, c.error_after) << c.name;
    EXPECT_EQ(LLM_lteClock.sim_reset, c.sim_reset_after) << c.name;
  }
  EXPECT_TRUE(t.saw("This_Delta (-481) > 480,  accumulated error (1)"));
  EXPECT_TRUE(t.saw("Set SimResetCount (1)"));
  EXPECT_TRUE(t.saw("AccuFrac < 0, -10000"));
  // The steps of "a reference borrows a tick" (the capture before it: 100, 0) and of the last case.
  EXPECT_TRUE(saw_words(t, "CaptClkn captured,100,100, CxmOffset2Bt,0, RefCxMOffsetToBT(200)", 4));
  EXPECT_TRUE(t.saw("Delta CaptClkn,0,100"));
  EXPECT_TRUE(t.saw(",RefCxMToBt,200, SyncClkn,99,4900"));
  EXPECT_TRUE(t.saw("TgtClkn,99,4900, Half Slot,3"));
  EXPECT_TRUE(saw_words(t, "Delta_Fw,10100, Delta_Bw,-9900, ThisDelta,10100, LastDelta,0", 4));
  EXPECT_TRUE(t.saw("AccuFrac < 0, -2500"));
  EXPECT_TRUE(t.saw("TgtClkn,101,2500, Half Slot,1"));
}

FW_TEST(LteClock, ARoleSwitchStopsTheClockCallbacks) {
  Clock t(chip);
  static uint32_t result, ctrl_before, ctrl_after, enable_after;
  on_task(chip, [] {
    LLM_lteClock.flags |= LLM_LTE_ROLE_SWITCH;
    result = CxM_BtCallbacks.CalClockOffset(3, 1000, 0);
    ctrl_before = in_dword(kBaseband + 0x28);
    CxM_BtCallbacks.LTE_SetFrameSyncCapture(1);
    ctrl_after = in_dword(kBaseband + 0x28);
  });
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(LLM_lteClock.tdd_config, 0);
  EXPECT_EQ(LLM_lteClock.lte_timing_active, 0);
  EXPECT_EQ(ctrl_after, ctrl_before);
  EXPECT_EQ(LLM_lteTimers.tx_power_timer, nullptr);

  // Without the switch: the capture mode is set once, then left alone.
  on_task(chip, [] {
    LLM_lteClock.flags = 0;
    out_dword(kBaseband + 0x04, 0x80);  // capture interrupt enabled
    CxM_BtCallbacks.LTE_SetFrameSyncCapture(1);
    ctrl_after = in_dword(kBaseband + 0x28);
    enable_after = in_dword(kBaseband + 0x04);
    CxM_BtCallbacks.LTE_SetFrameSyncCapture(1);
  });
  EXPECT_EQ(ctrl_after & 2, 2u) << "frame-sync capture mode";
  EXPECT_EQ(enable_after & 0x80, 0u) << "the capture interrupt is masked";
  EXPECT_TRUE(t.saw("ClkCtrl setting good, return"));
  char line[64];
  std::snprintf(line, sizeof line, "ClkCtrl(0x%x), Settings(0x1)", ctrl_before);
  EXPECT_TRUE(t.saw(line)) << line;

  // A clock offset outside a switch starts the LTE timing and the power timer.
  capture(chip, 100, 0);
  on_task(chip, [] { result = CxM_BtCallbacks.CalClockOffset(3, 192, 0); });
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(LLM_lteClock.tdd_config, 3);
  EXPECT_EQ(LLM_lteClock.clock_offset, 192);
  EXPECT_EQ(LLM_lteClock.lte_timing_active, 1);
  EXPECT_NE(LLM_lteTimers.tx_power_timer, nullptr);
  EXPECT_TRUE(t.saw("TddCfg(3), ClkOffset(192), RefToCxMBt(0)"));
  EXPECT_TRUE(t.saw("LTE TxPwr Timer Created successfully"));
}

// The band table gives M; the 5 ms timer runs eSCO every third and A2DP every
// second tick, each slewing its power in force by at most 8 dB.
FW_TEST(LteBackoff, EscoAndA2dpFollowTheFiguresWithinTheMaximum) {
  Clock t(chip);
  struct Case {
    const char* name;
    int8_t level;        // the band table's level for 2350 MHz
    float txfer, a2dp;
    int8_t esco_last[3];  // after each eSCO run
    uint8_t esco_index;
    float a2dp_after;     // after 15 ms: two A2DP runs
  };
  const Case cases[] = {
      {"M 20, TXFER 0: 0 -> 8 -> 16 -> 20", 20, 0.0f, 0.0f, {8, 16, 20}, 12, 0.5f},
      {"M 0: both stay 0", 0, 0.0f, 0.0f, {0, 0, 0}, 7, 0.0f},
      {"TXFER 3.0 keeps eSCO still", 20, 3.0f, 40.0f, {0, 0, 0}, 7, 0.0f},
  };
  for (const Case& c : cases) {
    static Case k;
    k = c;
    on_task(chip, [] {
      CxM_LteBandTable[0].level = k.level;
      CxM_State.lteUlFreqKhz = 2350000;
      LLM_LteClockRecord& r = LLM_lteClock;
      r.lte_timing_active = 1;
      r.txfer = k.txfer;
      r.a2dp_figure = k.a2dp;
      r.esco_backoff = r.esco_last_power = 0;
      r.a2dp_backoff = 0.0f;
      r.a2dp_last_power = 0;
      LLM_lteTimers.backoff_runs = 0;
      if (!LLM_lteTimers.tx_power_timer) LLM_lteCreateTxPwrTimer();
    });
    // The timer runs from its creation; the runs are counted from 0 here.
    for (int run = 0; run < 3; ++run) {
      for (int i = 0; i < 60 && LLM_lteTimers.backoff_runs < 3u * (run + 1); ++i) chip.run_for(kMs / 4);
      EXPECT_EQ(LLM_lteClock.esco_last_power, c.esco_last[run]) << c.name << " run " << run;
      if (run == 0) {
        EXPECT_FLOAT_EQ(LLM_lteClock.a2dp_backoff, c.a2dp_after) << c.name;
      }
    }
    EXPECT_EQ(LLM_lteClock.esco_power_index, c.esco_index) << c.name;
    EXPECT_GE(LLM_lteClock.a2dp_power_index, 7) << c.name;
  }
  // Without LTE timing nothing moves.
  on_task(chip, [] {
    LLM_lteClock.lte_timing_active = 0;
    LLM_lteTimers.backoff_runs = 0;
  });
  chip.run_for(30 * kMs);
  EXPECT_EQ(LLM_lteTimers.backoff_runs, 0u);
}

FW_TEST(LteSim, TheVendorCommandStepsTheSimulatedFramesEveryTenMilliseconds) {
  Clock t(chip);
  // The vendor debug command's Command Complete (the batch's credit return aside).
  auto rf = [&](uint8_t on) {
    std::vector<Bytes> out;
    for (const Bytes& e : bt_test::exchange(t.bt, {0xFF, 0xFF, 2, 5, on}))
      if (e.size() >= 5 && (e[3] | e[4] << 8) == 0xFFFF) out.push_back(e);
    return out;
  };
  EXPECT_EQ(rf(1), (std::vector<Bytes>{bt_test::cc(0xFFFF, {0, 5})}));
  EXPECT_EQ(LLM_lteClock.sim_active, 1);
  EXPECT_NE(LLM_lteTimers.sim_timer, nullptr);
  std::vector<uint32_t> times;
  for (int i = 0; i < 4; ++i) {
    chip.run_for(10 * kMs);
    times.push_back(CxM_State.simUlTime);
  }
  for (size_t i = 1; i < times.size(); ++i) EXPECT_NE(times[i], times[i - 1]) << "one frame step a tick";
  EXPECT_EQ(LLM_lteClock.lte_timing_active, 1) << "the simulated frames give the clock offset";
  EXPECT_EQ(rf(0), (std::vector<Bytes>{bt_test::cc(0xFFFF, {0, 5})}));
  EXPECT_EQ(LLM_lteClock.sim_active, 0);
  EXPECT_EQ(LLM_lteClock.accumulated_error, 0);
  const uint32_t stopped = CxM_State.simUlTime;
  chip.run_for(40 * kMs);
  EXPECT_EQ(CxM_State.simUlTime, stopped);
}
