// The coexistence timers and clock on the chip's coexistence block: arming,
// expiry through interrupt 130, one-shot and periodic timers, the free-timer
// limit, timer 3, and the latched clock read.
#include <gtest/gtest.h>

#include "chip_io.h"
#include "cxm_test_support.h"
#include "firmware_test.h"

using namespace cxm_test;

namespace {
constexpr uint32_t kBase = 0xfb208000;
std::vector<std::pair<uint32_t, uint64_t>>& fired() {  // argument, chip tick
  static std::vector<std::pair<uint32_t, uint64_t>> f;
  return f;
}
uint32_t coex_at_fire = 0;
void record(uint32_t arg) {
  fired().push_back({arg, sim::Chip::current().clock().now()});
  coex_at_fire = sim::Chip::current().coex_clock();
}
uint32_t enabled_after_rearm = 0;
void rearm(uint32_t arg) {
  record(arg);
  (void)CxM_TIMER_Assign(500, 0, record, arg + 1, 0);
  enabled_after_rearm = in_dword(kBase + 0x24) & 0xf;
}
}  // namespace

FW_TEST(CxmTimer, AssignArmsCompareAndTheInterruptRunsTheCallbackAtThatTick) {
  Rig rig(chip);
  chip.set_coex_clock(0x7fff0000);
  uint32_t compare = 0, latched = 0;
  rig.run([&] {
    EXPECT_EQ(CxM_TIMER_Assign(1000, 0, record, 5, 0), 0u);
    compare = in_dword(kBase + 0x98);
    latched = in_dword(kBase + 0x1c);
    EXPECT_EQ(in_dword(kBase + 0x24) & 0xf, 0x1u);
    EXPECT_EQ(in_dword(kBase + 0x28) & 0xf, 0x1u);
    EXPECT_EQ(in_dword(kBase + 0x20) & 0x1, 0u);
  });
  // The compare value is the latched clock plus 1000 us; the callback runs at that count.
  EXPECT_EQ(compare, latched + 19200);
  ASSERT_EQ(fired().size(), 1u);
  EXPECT_EQ(fired()[0].first, 5u);
  // The handler's own latched read (2 us) comes before the callbacks.
  EXPECT_EQ(coex_at_fire - compare, 38u);
  EXPECT_EQ(chip.memory().hw_value(kBase + 0x24) & 0x1, 0u);  // one-shot: freed before its callback
}

FW_TEST(CxmTimer, AReArmingOneShotGetsTimerZeroAgainAndAPeriodicOneFiresEachPeriod) {
  Rig rig(chip);
  rig.run([] { (void)CxM_TIMER_Assign(1000, 0, rearm, 1, 0); });
  ASSERT_EQ(fired().size(), 2u);
  EXPECT_EQ(enabled_after_rearm, 0x1u);
  EXPECT_EQ(fired()[1].first, 2u);
  // 500 us after the first callback re-armed it (plus the latched read inside Assign).
  EXPECT_NEAR(static_cast<double>(fired()[1].second - fired()[0].second), 9600.0, 100.0);
  fired().clear();
  rig.run_for_us([] { (void)CxM_TIMER_Assign(2000, 2000, record, 9, 0); }, 10500);
  ASSERT_EQ(fired().size(), 5u);
  for (size_t i = 1; i < fired().size(); ++i) EXPECT_EQ(fired()[i].second - fired()[i - 1].second, 38400u) << i;
  rig.run([] { CxM_TIMER_StopByCallback(record); });
  EXPECT_EQ(chip.memory().hw_value(kBase + 0x24) & 0x7, 0u);
}

FW_TEST(CxmTimer, TheFourthAssignIsRefusedAndAStrobedTimer3WithoutCallbackIsOnlyFreed) {
  Rig rig(chip);
  uint32_t results[4] = {};
  rig.run_for_us([&] {
    for (uint32_t i = 0; i < 4; ++i) results[i] = CxM_TIMER_Assign(1000000, 0, record, i, 0);
  }, 100);
  EXPECT_EQ(results[0] | results[1] | results[2], 0u);
  EXPECT_EQ(results[3], 1u);
  EXPECT_TRUE(logged("CxM - ERROR - Unable to allocate timer, no free timers"));
  EXPECT_EQ(chip.memory().hw_value(kBase + 0x24) & 0x7, 0x7u);
  // Timer 3 armed and expiring with no grant callback registered: freed, nothing else.
  rig.run_for_us([] { CxM_WlanCallbacksRecord.coexWlanCoexTimer = nullptr; CxM_TIMER_ArmWlanGrant(100); }, 500);
  EXPECT_EQ(chip.memory().hw_value(kBase + 0x24) & 0x8, 0u);
  EXPECT_TRUE(fired().empty());
}

FW_TEST(CxmTimer, TheLatchedClockReadCostsTwoMicroseconds) {
  Rig rig(chip);
  uint64_t before = 0, after = 0;
  uint32_t value = 0;
  rig.run([&] {
    before = sim::Chip::current().clock().now();
    value = CxM_CLOCK_Get();
    after = sim::Chip::current().clock().now();
  });
  EXPECT_GE(after - before, 2 * 19u);
  EXPECT_LT(after - before, 4 * 19u);
  EXPECT_NEAR(static_cast<double>(value), static_cast<double>(chip.coex_clock() - (chip.clock().now() - before)), 40.0);
}

FW_TEST(CxmTimer, AntOverlapFollowsTheWlanChannelAndRfChannel) {
  Rig rig(chip);
  struct { uint16_t channel; uint8_t rf; uint32_t overlap; } cases[] = {
      {6, 57, 1}, {6, 63, 0}, {6, 0, 0}, {15, 57, 0}, {1, 10, 1}, {14, 84, 1},
      // The window's edges: 2400 + r - 25 from r = 25 on, 2400 + r below it, 2425 + r.
      {1, 37, 1}, {1, 38, 0}, {1, 12, 1}, {1, 13, 0}, {6, 12, 1}, {6, 11, 0}, {0, 109, 1}, {14, 110, 0}};
  for (const auto& c : cases) {
    uint32_t got = 2;
    rig.run([&] {
      CxM_CP_ClearAntTable();
      CxM_State.ant[3].rf = c.rf;
      CxM_WlanSession.channel = c.channel;
      got = CxM_ANT_OverlapsWlan();
    });
    EXPECT_EQ(got, c.overlap) << c.channel << " " << static_cast<int>(c.rf);
  }
}

// Stopping the WLAN grant timer clears the armed flag and frees timer 3 before it
// expires: its callback never runs.
FW_TEST(CxmTimer, StoppingTheWlanGrantFreesTimer3) {
  Rig rig(chip);
  static uint32_t grants = 0;
  grants = 0;
  uint32_t enabled = 0;
  rig.run([&] {
    CxM_WlanCallbacksRecord.coexWlanCoexTimer = []() -> uint32_t { return ++grants, 0u; };
    CxM_TIMER_ArmWlanGrant(1000);
    CxM_State.wlanGrantArmed = 1;
    enabled = in_dword(kBase + 0x24) & 0x8;
    CxM_TIMER_StopWlanGrant();
  });
  EXPECT_EQ(enabled, 0x8u);
  EXPECT_EQ(CxM_State.wlanGrantArmed, 0);
  EXPECT_EQ(chip.memory().hw_value(kBase + 0x24) & 0x8, 0u);
  rig.run_for_us([] {}, 2000);
  EXPECT_EQ(grants, 0u);
}


// Stopping the third timer by its callback frees that timer: the next assignment
// gets it again.
FW_TEST(CxmTimer, AStoppedThirdTimerIsAssignedAgain) {
  Rig rig(chip);
  uint32_t again = 9, enabled[2] = {};
  rig.run([&] {
    static auto third = [](uint32_t) {};
    static auto second = [](uint32_t) {};
    (void)CxM_TIMER_Assign(1000000, 0, record, 0, 0);
    (void)CxM_TIMER_Assign(1000000, 0, second, 1, 0);
    (void)CxM_TIMER_Assign(1000000, 0, third, 2, 0);
    CxM_TIMER_StopByCallback(third);
    enabled[0] = in_dword(kBase + 0x24) & 0x7;
    again = CxM_TIMER_Assign(1000000, 0, third, 3, 0);
    enabled[1] = in_dword(kBase + 0x24) & 0x7;
    CxM_TIMER_Reset();
  });
  EXPECT_EQ(enabled[0], 0x3u);
  EXPECT_EQ(again, 0u);
  EXPECT_EQ(enabled[1], 0x7u);
}
