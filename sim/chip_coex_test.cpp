// The coexistence timer block: the free-running 32-bit clock and its latch, and the
// four compare timers (one-shot or reloading) with their expired bits, read-to-clear,
// and line 130.
#include <gtest/gtest.h>

#include "chip.h"
#include "chip_interrupts.h"
#include "clock_test_support.h"

namespace {

constexpr uint32_t kLive = sim::kCoexBase + 0x0c, kLatchStrobe = sim::kCoexBase + 0x14,
                   kLatchEnable = sim::kCoexBase + 0x18, kLatched = sim::kCoexBase + 0x1c,
                   kReloadEnable = sim::kCoexBase + 0x20, kEnable = sim::kCoexBase + 0x24,
                   kIntEnable = sim::kCoexBase + 0x28, kExpired = sim::kCoexBase + 0x2c;
uint32_t compare(uint32_t t) { return sim::kCoexBase + 0x98 + 4 * t; }
uint32_t reload(uint32_t t) { return sim::kCoexBase + 0xa8 + 4 * t; }

struct Rig {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  bool line() { return chip.interrupts().raised(sim::kCoexTimerLine); }
  void run(uint64_t ticks) { sim_test::run_events_for(chip.clock(), ticks); }
};

TEST(ChipCoex, ClockRunsAtTheCounterRateAndLatchesOnStrobe) {
  Rig r;
  r.run(1000);  // set later than the counter's start: the clock counts from the setting
  r.chip.set_coex_clock(0xfffffff0u);
  r.run(0x20);
  EXPECT_EQ(r.m.read(kLive, 4), 0x10u) << "32 bits: it wraps";
  r.m.write(kLive, 4, 0);
  EXPECT_EQ(r.m.read(kLive, 4), 0x10u);
  r.m.write(kLatchStrobe, 4, 1);
  EXPECT_EQ(r.m.read(kLatched, 4), 0x10u);
  r.run(5);
  r.m.write(kLatchEnable, 4, 1);  // latching only while +0x18 is 0
  r.m.write(kLatchStrobe, 4, 1);
  EXPECT_EQ(r.m.read(kLatched, 4), 0x10u);
  r.m.write(kLatchEnable, 4, 0);
  r.m.write(kLatchStrobe, 4, 2);  // bit 0 strobes
  EXPECT_EQ(r.m.read(kLatched, 4), 0x10u);
  r.m.write(kLatchStrobe, 4, 1);
  EXPECT_EQ(r.m.read(kLatched, 4), 0x15u);
  r.m.write(kLatched, 4, 0);
  EXPECT_EQ(r.m.read(kLatched, 4), 0x15u);
}

// A one-shot timer expires once at its compare value (also across the clock's wrap); a
// read of the expired bits clears them and drops the line; a new compare value arms it
// again. A timer without its interrupt enable expires without the line.
TEST(ChipCoex, OneShotTimersExpireOncePerCompareValue) {
  Rig r;
  r.chip.set_coex_clock(0xffffff00u);
  r.m.write(kIntEnable, 4, 0x0b);
  r.m.write(compare(3), 4, 0x40);  // 0x140 ticks on, past the wrap
  r.m.write(compare(2), 4, 0xffffff80u);
  r.m.write(kEnable, 4, 0x0c);
  r.run(0x7f);
  EXPECT_FALSE(r.line());
  r.run(1);
  EXPECT_FALSE(r.line()) << "timer 2's interrupt is not enabled";
  r.run(0x140 - 0x80 - 1);
  EXPECT_FALSE(r.line());
  r.run(1);
  EXPECT_TRUE(r.line());
  EXPECT_EQ(r.m.read(kExpired, 4), 0x0cu);
  EXPECT_FALSE(r.line());
  EXPECT_EQ(r.m.read(kExpired, 4), 0u) << "read clears";
  r.run(0x100000);
  EXPECT_EQ(r.m.read(kExpired, 4), 0u) << "one-shot";
  EXPECT_FALSE(r.line());

  r.m.write(compare(3), 4, r.m.read(kLive, 4) + 10);
  r.run(10);
  EXPECT_TRUE(r.line());
  EXPECT_EQ(r.m.read(kExpired, 4), 0x08u);
  r.m.write(kEnable, 4, 0);
  r.m.write(compare(3), 4, r.m.read(kLive, 4) + 10);
  r.run(20);
  EXPECT_EQ(r.m.read(kExpired, 4), 0u) << "disabled";
  EXPECT_EQ(r.m.read(kEnable, 4), 0u);
  r.m.write(kEnable, 4, 0xff);
  EXPECT_EQ(r.m.read(kEnable, 4), 0x0fu);
}

// A reloading timer adds its period to its compare value at every expiry.
TEST(ChipCoex, ReloadingTimersExpireEveryPeriod) {
  Rig r;
  r.chip.set_coex_clock(1000);
  r.m.write(reload(1), 4, 50);
  r.m.write(kReloadEnable, 4, 0x2);
  r.m.write(kIntEnable, 4, 0x2);
  r.m.write(compare(1), 4, 1010);
  r.m.write(kEnable, 4, 0x2);
  std::vector<uint32_t> at;
  for (int i = 0; i < 200; ++i) {
    r.run(1);
    if (r.line()) {
      at.push_back(r.m.read(kLive, 4));
      EXPECT_EQ(r.m.read(kExpired, 4), 0x2u);
    }
  }
  EXPECT_EQ(at, (std::vector<uint32_t>{1010, 1060, 1110, 1160}));
  EXPECT_EQ(r.m.read(compare(1), 4), 1210u);
  r.m.write(reload(1), 4, 0);  // a zero period is a one-shot
  r.run(60);
  EXPECT_EQ(r.m.read(kExpired, 4), 0x2u);
  r.run(200);
  EXPECT_EQ(r.m.read(kExpired, 4), 0u);
  EXPECT_EQ(r.m.read(kReloadEnable, 4), 0x2u);
  r.m.write(kReloadEnable, 4, 0xf2);
  EXPECT_EQ(r.m.read(kReloadEnable, 4), 0x2u);
}

// A one-shot timer that has expired stays quiet when its compare value comes round
// again, until its enable bit is set anew (or a compare value is written).
TEST(ChipCoex, OneShotTimerRearmsOnEnable) {
  Rig r;
  r.chip.set_coex_clock(0);
  r.m.write(compare(1), 4, 0x100);
  r.m.write(kEnable, 4, 0x2);
  r.run(0x101);
  EXPECT_EQ(r.m.read(kExpired, 4), 0x2u);
  r.chip.set_coex_clock(0);
  r.run(0x101);
  EXPECT_EQ(r.m.read(kExpired, 4), 0u) << "expired once for that compare value";
  r.m.write(kEnable, 4, 0x2);  // already set: no new enable
  r.chip.set_coex_clock(0);
  r.run(0x101);
  EXPECT_EQ(r.m.read(kExpired, 4), 0u);
  r.m.write(kEnable, 4, 0);
  r.m.write(kEnable, 4, 0x2);
  r.chip.set_coex_clock(0);
  r.run(0x101);
  EXPECT_EQ(r.m.read(kExpired, 4), 0x2u) << "armed again by the enable";
}

}  // namespace
