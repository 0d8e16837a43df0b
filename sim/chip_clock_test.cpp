/*
 * Checks the clock's event order, the counter registers, idle and limited runs, and the compare
 * timer's line. Some tests move time by hand, where advance_to fires nothing until fire_due
 * follows; others boot a core that just waits and let the run calls carry time from event to
 * event.
 */
#include <gtest/gtest.h>

#include <vector>

#include "chip.h"
#include "chip_io.h"
#include "firmware_test.h"

namespace {

FW_TEST(ChipClock, EventsFireInTickThenScheduleOrder) {
  sim::Clock& clock = chip.clock();
  std::vector<int> order;
  clock.schedule_at(20, [&] { order.push_back(3); });
  clock.schedule_at(10, [&] { order.push_back(1); });
  auto dropped = clock.schedule_at(10, [&] { order.push_back(99); });
  clock.schedule_at(10, [&] { order.push_back(2); });
  EXPECT_TRUE(clock.cancel(dropped));
  EXPECT_FALSE(clock.cancel(dropped));
  clock.advance_to(10);
  // Two fire, not three: the cancelled event is gone and the one at tick 20 is not yet due.
  EXPECT_EQ(clock.fire_due(), 2u);
  clock.advance_to(25);
  clock.fire_due();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

FW_TEST(ChipClock, CounterRegistersShowVirtualTime) {
  chip.clock().advance_to(0x0123456789abcdefull);
  EXPECT_EQ(in_dword(sim::kCounterLow), 0x89abcdefu);
  EXPECT_EQ(in_dword(sim::kCounterHigh), 0x234567u);  // 56 bits: the top byte is gone
  out_dword(sim::kCounterLow, 0);
  EXPECT_EQ(in_dword(sim::kCounterLow), 0x89abcdefu);
}

// The high word can change between the two word reads; only the high-low-high
// sequence gives a consistent value.
uint64_t read_high_low_high() {
  uint32_t hi, lo;
  do {
    hi = in_dword(sim::kCounterHigh);
    lo = in_dword(sim::kCounterLow);
  } while (hi != in_dword(sim::kCounterHigh));
  return uint64_t{hi} << 32 | lo;
}

FW_TEST(ChipClock, HighLowHighReadSurvivesACarry) {
  sim::Clock& clock = chip.clock();
  clock.advance_to(0xfffffff0ull);
  // Time passes between the reads: 0x20 ticks during the first low read.
  bool first = true;
  chip.memory().reg(sim::kCounterLow).on_read = [&] {
    if (first) clock.advance(0x20);
    first = false;
  };
  // The high word reads 0, then the low read moves time from 0xfffffff0 to 0x100000010, so the
  // joined value is 2^32 ticks behind.
  uint32_t torn_hi = in_dword(sim::kCounterHigh);
  uint32_t torn_lo = in_dword(sim::kCounterLow);
  EXPECT_EQ(uint64_t{torn_hi} << 32 | torn_lo, 0x10ull);  // low after the carry, high before
  first = true;
  clock.advance_to(0x1fffffff0ull);
  // The first pass reads high 1 and low 0x10, then sees high 2 and repeats; the second pass finds
  // time standing still and returns 2 and 0x10.
  EXPECT_EQ(read_high_low_high(), 0x200000010ull);
}

struct Waiter {
  static void entry(void*) {
    // The loop does no work between waits, so the tests' scheduled events and run limits decide
    // how far time moves.
    for (;;) sim::Chip::current().core().wait_for_interrupt();
  }
};

FW_TEST(ChipClock, EventFiveSecondsAheadFiresAtItsTick) {
  uint64_t at = 5 * sim::Clock::kTicksPerSecond;
  uint64_t fired_at = 0;
  chip.clock().schedule_in(at, [&] { fired_at = chip.clock().now(); });
  chip.boot(Waiter::entry);
  EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Idle);
  EXPECT_EQ(fired_at, at);
  EXPECT_EQ(chip.clock().now(), at);
}

FW_TEST(ChipClock, RunForStopsAtTheLimit) {
  int fired = 0;
  chip.clock().schedule_in(100, [&] { ++fired; });
  chip.clock().schedule_in(300, [&] { ++fired; });
  chip.boot(Waiter::entry);
  // The event at 300 is still pending, so the run ends at its limit of 200 and not as idle.
  EXPECT_EQ(chip.run_for(200), sim::Core::Stop::Limit);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(chip.clock().now(), 200u);
  EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Idle);
  EXPECT_EQ(fired, 2);
}

FW_TEST(ChipClock, MatchLineRisesAtTheCompareValue) {
  out_dword(sim::kCompareHigh, 0);
  out_dword(sim::kCompareLow, 1000);
  out_dword(sim::kTimerControl, 1);
  EXPECT_FALSE(chip.interrupts().raised(sim::kTimerMatchLine));
  chip.clock().advance_to(1000);
  chip.clock().fire_due();
  EXPECT_TRUE(chip.interrupts().raised(sim::kTimerMatchLine));
  // Bit 0 is the enable written above; bit 2 appears with the match.
  EXPECT_EQ(in_dword(sim::kTimerControl), 0x5u);
  out_dword(sim::kTimerControl, 0);  // disabling drops it
  EXPECT_FALSE(chip.interrupts().raised(sim::kTimerMatchLine));
}

}  // namespace
