#include "dog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip_io.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "msg_capture.h"
#include "oru.h"
#include "oru_timer.h"
#include "timer_test_support.h"

using namespace kernel_test;

namespace {

constexpr uint64_t kMs = 19200;
TaskSlot a_slot;

FW_TEST(Dog, ATaskThatStopsReportingEndsInStarvation) {
  timer_test::boot_firmware(chip, [] {
    define(a_slot, 50, [](oru_task_param_type) {
      int32_t id = dog_register(oru_self(), 3000, 0);
      EXPECT_EQ(dog_register(oru_self(), 3000, 0), id);  // the same entry again
      EXPECT_EQ(dog_get_report_period(id), 375u);
      oru_sleep(1000);  // reports once, then never again
      dog_report(id);
      oru_wait(0x1);
    }, "A");
  });
  chip.run_for(10000 * kMs);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Watchdog detects task starvation");
  // The report at 1 s restarts 3 seconds; the supervision rounds come every second.
  EXPECT_EQ(chip.clock().now() / (1000 * kMs), 4u);
  // The dog task kicked the hardware every 100 ms, so it never barked.
  EXPECT_GE(chip.watchdog_kicks(), 40u);
  EXPECT_EQ(chip.watchdog_bites(), 0u);
}

FW_TEST(Dog, ATaskBlockedWithAutomaticReportsNeverStarves) {
  timer_test::boot_firmware(chip, [] {
    define(a_slot, 50, [](oru_task_param_type) {
      int32_t id = dog_register(oru_self(), 2000, 0);
      oru_autodog_enable(id);
      oru_wait(0x1);  // blocked for good
    }, "A");
  });
  chip.run_for(10000 * kMs);
  EXPECT_FALSE(chip.core().halted());
}

FW_TEST(Dog, ReportPeriodsAndStartupTimeLimits) {
  boot_kernel(chip, [] {
    msg_capture_start();
    dog_init();
    static TaskSlot s2, s10, s60, s25;
    define(s2, 10, [](oru_task_param_type) { oru_wait(1); }, "two");
    define(s25, 10, [](oru_task_param_type) { oru_wait(1); }, "twoandahalf");
    define(s10, 10, [](oru_task_param_type) { oru_wait(1); }, "ten");
    define(s60, 10, [](oru_task_param_type) { oru_wait(1); }, "sixty");
    EXPECT_EQ(dog_get_report_period(dog_register(&s2.tcb, 2000, 0)), 485u);
    EXPECT_EQ(dog_get_report_period(dog_register(&s10.tcb, 10000, 0)), 1250u);
    EXPECT_EQ(dog_get_report_period(dog_register(&s60.tcb, 60000, 0)), 5045u);
    // 2,500 ms rounds to 3 whole seconds, so one eighth of 3 s (not the 2 s row).
    EXPECT_EQ(dog_get_report_period(dog_register(&s25.tcb, 2500, 0)), 375u);
    dog_set_startup_time(800001);
    EXPECT_STREQ(msg_capture_recent(0).text, "Dog startup time value too large");
  });
  chip.run_until_idle();
}

FW_TEST(Dog, TheHardwareBarksWhenTheDogTaskStopsKicking) {
  timer_test::boot_firmware(chip, [] {
    define(a_slot, 250, [](oru_task_param_type) {
      oru_sleep(10);
      for (;;) sim::Chip::current().core().consume(10 * kMs);  // starves the dog task
    }, "hog");
  });
  chip.run_for(2000 * kMs);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Dog bark timeout.");
}

}  // namespace
