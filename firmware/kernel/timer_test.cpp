#include "timer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip_io.h"
#include "firmware_test.h"
#include "kernel_test_support.h"
#include "oru_timer.h"
#include "timer_test_support.h"

using namespace kernel_test;

namespace {

constexpr uint64_t kMs = 19200;  // counter ticks per millisecond
TaskSlot a_slot, b_slot;
timer_type g_timer;
std::vector<uint64_t> g_fired;

uint64_t now() { return sim::Chip::current().clock().now(); }

FW_TEST(Timer, PeriodicTimerFiresEveryPeriodAndDropsMissedPeriodsAfterAStall) {
  boot_kernel(chip, [] {
    timer_test::start_timers();
    define(a_slot, 50, [](oru_task_param_type) {
      timer_def(&g_timer, nullptr, oru_self(), 0x10, nullptr, 0);
      timer_set(&g_timer, 10, 10, T_MSEC);
      // The compare register holds the first expiry.
      EXPECT_EQ(in_dword(sim::kCompareLow), static_cast<uint32_t>(now() + 10 * kMs));
      for (int i = 0; i < 4; ++i) {
        oru_wait(0x10);
        oru_clr_sigs(oru_self(), 0x10);
        g_fired.push_back(now());
        if (i == 1) sim::Chip::current().core().consume(35 * kMs);  // a stall of 35 ms
      }
      timer_clr(&g_timer, T_MSEC);
    }, "A");
  });
  chip.run_for(200 * kMs);
  // Expiries at 10 and 20 ms; the stall to 55 ms makes the 30 ms expiry late: it
  // is notified once at 55 ms, the 40 and 50 ms periods are dropped and the next
  // comes at the period boundary of 60 ms.
  EXPECT_EQ(g_fired, (std::vector<uint64_t>{10 * kMs, 20 * kMs, 55 * kMs, 60 * kMs}));
}

}  // namespace
