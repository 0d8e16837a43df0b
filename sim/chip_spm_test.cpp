// The wake-up timer frame of the sleep hardware: its count is the 56-bit counter, its
// line 148 is high while the frame is enabled, unmasked and its compare reached, and
// its control word's bit 2 shows the compare reached; the command memory size and the
// cache-maintenance ready bit.
#include <gtest/gtest.h>

#include "chip.h"
#include "chip_interrupts.h"
#include "chip_spm.h"
#include "clock_test_support.h"

namespace {

using sim::Spm;
constexpr uint32_t kCountLo = Spm::kWakeTimerFrame + 0x00, kCountHi = Spm::kWakeTimerFrame + 0x04;
constexpr uint32_t kCmpLo = Spm::kWakeTimerFrame + 0x20, kCmpHi = Spm::kWakeTimerFrame + 0x24;
constexpr uint32_t kCtl = Spm::kWakeTimerFrame + 0x2c;

struct Rig {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  bool line() { return chip.interrupts().raised(Spm::kWakeTimerLine); }
  void compare(uint64_t at) {
    m.write(kCmpHi, 4, static_cast<uint32_t>(at >> 32));
    m.write(kCmpLo, 4, static_cast<uint32_t>(at));
  }
  void run_to(uint64_t tick) { sim_test::run_events_to(chip.clock(), tick); }
};

TEST(ChipSpm, WakeTimerCountsTheCounterAndRaisesItsLineAtTheCompare) {
  Rig r;
  r.chip.clock().advance_to(0x0123456789ull);
  EXPECT_EQ(r.m.read(kCountLo, 4), 0x23456789u);
  EXPECT_EQ(r.m.read(kCountHi, 4), 0x01u);
  r.m.write(kCountLo, 4, 0);  // read only
  EXPECT_EQ(r.m.read(kCountLo, 4), 0x23456789u);
  // At reset the compare is the counter's last value and the frame is off.
  EXPECT_EQ(r.m.read(kCmpLo, 4), 0xffffffffu);
  EXPECT_EQ(r.m.read(kCmpHi, 4), 0x00ffffffu);
  EXPECT_EQ(r.m.read(kCtl, 4), 0u);
  r.m.write(kCtl, 4, 1);
  uint64_t next;
  EXPECT_FALSE(r.chip.clock().next_event(&next)) << "the reset compare is never reached";
  EXPECT_FALSE(r.line());

  const uint64_t at = 0x0123456789ull + 1000;
  r.compare(at);
  r.m.write(kCmpHi, 4, 0xff000001u);  // the compare is 56 bits
  EXPECT_EQ(r.m.read(kCmpHi, 4), 0x01u);
  r.run_to(at - 1);
  EXPECT_FALSE(r.line());
  EXPECT_EQ(r.m.read(kCtl, 4), 1u);
  r.run_to(at);
  EXPECT_TRUE(r.line());
  EXPECT_EQ(r.m.read(kCtl, 4), 5u) << "bit 2: the compare is reached";
  ASSERT_EQ(r.chip.spm().wake_timer_firings().size(), 1u);
  EXPECT_EQ(r.chip.spm().wake_timer_firings()[0], at);

  r.m.write(kCtl, 4, 3);  // masked: the line drops
  EXPECT_FALSE(r.line());
  EXPECT_EQ(r.m.read(kCtl, 4), 7u);
  r.run_to(at + 50);
  r.m.write(kCtl, 4, 1);  // unmasked with the compare passed: up at once
  EXPECT_TRUE(r.line());
  EXPECT_EQ(r.chip.spm().wake_timer_firings().size(), 2u);
  r.m.write(kCtl, 4, 0xff);  // only enable and mask are written
  EXPECT_EQ(r.m.read(kCtl, 4), 7u);

  // A later compare drops the line until it is reached; disabled, it never rises.
  r.m.write(kCtl, 4, 1);
  r.compare(at + 500);
  EXPECT_FALSE(r.line());
  r.m.write(kCtl, 4, 0);
  r.run_to(at + 1000);
  EXPECT_FALSE(r.line());
  EXPECT_EQ(r.chip.spm().wake_timer_firings().size(), 3u) << "the unmask after 0xff raised it once more";
  EXPECT_EQ(r.m.read(kCtl, 4), 4u);
  r.compare(at + 2000);
  r.m.write(kCtl, 4, 1);
  r.compare(at + 1500);  // moved earlier: the timer follows the new compare
  r.run_to(at + 1499);
  EXPECT_FALSE(r.line());
  r.run_to(at + 1500);
  EXPECT_TRUE(r.line());
  EXPECT_EQ(r.chip.spm().wake_timer_firings().back(), at + 1500);
}

TEST(ChipSpm, InformationAndCacheReadyWords) {
  Rig r;
  EXPECT_EQ(r.m.read(Spm::kInfo, 4) >> 24 & 0x3f, Spm::kCommandWords);
  r.m.write(Spm::kInfo, 4, 0);
  EXPECT_EQ(r.m.read(Spm::kInfo, 4), Spm::kCommandWords << 24);
  r.m.write(Spm::kStatus, 4, 0xffffffff);
  EXPECT_EQ(r.m.read(Spm::kStatus, 4), 0u);
  EXPECT_FALSE(r.chip.spm().powered_down());
  EXPECT_EQ(r.m.read(Spm::kCacheStatus, 4), 1u << 31);
  r.m.write(Spm::kCacheStatus, 4, 0x5);  // maintenance completes at once: the ready bit stays
  EXPECT_EQ(r.m.read(Spm::kCacheStatus, 4), 1u << 31 | 0x5);
}

}  // namespace
