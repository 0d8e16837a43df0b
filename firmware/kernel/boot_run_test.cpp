// Run control on the fully booted firmware, whose timers never stop.
#include "boot_harness.h"
#include "firmware_test.h"
#include "rcevt.h"

namespace {

bool started() { return rcevt_get_count_name("rcinit:initgroups") == 1; }

// Once start-up is done only the periodic timers (time of day, the watchdog's
// kicks) keep the firmware busy: run_until_idle returns that stop.
FW_TEST(BootRun, RunUntilIdleAfterAFullBootStopsOnThePeriodicTimers) {
  boot_harness::power_on(chip);
  ASSERT_EQ(chip.run_until_idle(), sim::Core::Stop::Periodic);
  EXPECT_TRUE(started());
  uint32_t kicks = chip.watchdog_kicks();
  // Stopping there is not the end: run on, the timers keep going.
  EXPECT_EQ(chip.run_for(sim::Clock::kTicksPerSecond), sim::Core::Stop::Limit);
  EXPECT_GT(chip.watchdog_kicks(), kicks);
  EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Periodic);
}

FW_TEST(BootRun, RunUntilStopsWhenStartUpIsCompleteOrAtItsBound) {
  boot_harness::power_on(chip);
  ASSERT_EQ(chip.run_until(started, boot_harness::kBootRunTicks), sim::Core::Stop::Reached);
  uint64_t at = chip.clock().now();
  EXPECT_LT(at, boot_harness::kBootRunTicks);
  EXPECT_EQ(chip.run_until([] { return false; }, 5 * sim::Clock::kTicksPerSecond),
            sim::Core::Stop::Limit);
  EXPECT_EQ(chip.clock().now(), at + 5 * sim::Clock::kTicksPerSecond);
}

}  // namespace
