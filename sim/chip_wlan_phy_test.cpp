// The PHY register blocks: the ordered write log of the logged ranges, the microsecond
// counter, the debug packet generator counting frames on virtual time, and counters that
// run at a rate.
#include <gtest/gtest.h>

#include <vector>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_phy.h"
#include "clock_test_support.h"

namespace {

constexpr uint32_t kStart = 0xfb004014, kEnable = 0xfb004058, kRepeat = 0xfb00406c, kCount = 0xfb004074,
                   kControl = 0xfb004000, kD0Low = 0xfb006000, kD0High = 0xfb006004;
constexpr uint64_t kSecond = sim::Clock::kTicksPerSecond;

struct Rig {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  sim::PhyModel& phy = chip.wlan().phy();
  void run(uint64_t ticks) { sim_test::run_events_for(chip.clock(), ticks); }
};

TEST(ChipWlanPhy, LogsWritesToItsRangesInOrder) {
  Rig r;
  r.phy.clear_writes();
  const uint32_t logged[] = {0xfb000000, 0xfb001ffc, 0xfb004000, 0xfb0040fc, 0xfb006000, 0xfb0080fc,
                             0xfb00f000, 0xfb010000, 0xfb0197fc};
  const uint32_t not_logged[] = {0xfb002000, 0xfb004100, 0xfb008100, 0xfb00f100, 0xfb019800};
  uint32_t v = 1;
  for (uint32_t a : not_logged) r.m.write(a, 4, v++);
  for (uint32_t a : logged) r.m.write(a, 4, v++);
  r.m.write(0xfb001ffc, 4, 99);
  ASSERT_EQ(r.phy.writes().size(), 10u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(r.phy.writes()[i].address, logged[i]) << i;
    EXPECT_EQ(r.phy.writes()[i].value, 6 + i) << i;
  }
  EXPECT_EQ(r.phy.writes_to(0xfb001ffc), (std::vector<uint32_t>{7, 99}));
  EXPECT_EQ(r.phy.last_write(0xfb001ffc), 99u);
  EXPECT_EQ(r.phy.last_write(0xfb002000), 0xdeadbeefu);
  EXPECT_EQ(r.phy.last_write(0xfb002000, 5), 5u);
  EXPECT_EQ(r.phy.count_in(0xfb000000, 0xfb001ffc), 3u);
  EXPECT_EQ(r.phy.count_in(0xfb000004, 0xfb001ff8), 0u);
  EXPECT_EQ(r.m.read(0xfb001ffc, 4), 99u) << "a latch";
  r.phy.clear_writes();
  EXPECT_TRUE(r.phy.writes().empty());
}

TEST(ChipWlanPhy, MicrosecondCounterFollowsTheChipCounter) {
  Rig r;
  r.chip.clock().advance_to(19200 * 7 + 191);
  EXPECT_EQ(r.m.read(sim::kPhyUsCounter, 4), 7000u + 9);
  r.m.write(sim::kPhyUsCounter, 4, 0);
  EXPECT_EQ(r.m.read(sim::kPhyUsCounter, 4), 7009u);
}

// A gap of 20 us (D0 bits 7-30 = 1,600 at 80 a microsecond) and 100 us of air: a frame
// every 120 us, up to the repeat count; a stop freezes the count; a start while the
// generator is off does nothing.
TEST(ChipWlanPhy, PacketGeneratorCountsFramesUntilTheRepeatCountOrAStop) {
  Rig r;
  constexpr uint64_t kPeriod = 120 * sim::Clock::kTicksPerSecond / 1000000;
  const uint32_t d0 = 1600u << 7;
  r.m.write(kD0Low, 4, d0 & 0xffff);
  r.m.write(kD0High, 4, d0 >> 16);
  r.m.write(kRepeat, 4, 5);
  r.m.write(kStart, 4, 1);
  EXPECT_EQ(r.phy.pktgen_starts(), 0u) << "not enabled";
  r.m.write(kEnable, 4, 1);
  r.m.write(kStart, 4, 2);
  EXPECT_EQ(r.phy.pktgen_starts(), 0u) << "bit 0 starts";
  r.m.write(kStart, 4, 1);
  EXPECT_EQ(r.phy.pktgen_starts(), 1u);
  r.run(3 * kPeriod - 1);
  EXPECT_EQ(r.m.read(kCount, 4), 2u);
  r.run(1);
  EXPECT_EQ(r.m.read(kCount, 4), 3u);
  r.m.write(kStart, 4, 1);
  EXPECT_EQ(r.phy.pktgen_starts(), 1u) << "running: no new start";
  r.run(10 * kPeriod);
  EXPECT_EQ(r.m.read(kCount, 4), 5u);
  r.m.write(kStart, 4, 1);  // ended at its repeat count: starts again from 0
  EXPECT_EQ(r.phy.pktgen_starts(), 2u);
  EXPECT_EQ(r.m.read(kCount, 4), 0u);

  r.m.write(kRepeat, 4, 0);  // without end
  r.m.write(kEnable, 4, 0);
  r.m.write(kEnable, 4, 1);
  r.m.write(kStart, 4, 1);
  r.run(40 * kPeriod + kPeriod / 2);
  r.m.write(kControl, 4, 1u << 12);
  r.run(10 * kPeriod);
  EXPECT_EQ(r.m.read(kCount, 4), 40u) << "frozen at the stop";
  r.m.write(kControl, 4, 0);
  r.m.write(kStart, 4, 1);
  r.run(2 * kPeriod);
  r.m.write(kEnable, 4, 0);  // disabling stops it too
  r.run(10 * kPeriod);
  EXPECT_EQ(r.m.read(kCount, 4), 2u);
  r.m.write(kEnable, 4, 1);
  r.m.write(kStart, 4, 1);
  r.run(2 * kPeriod);
  r.m.write(kCount, 4, 77);  // a capture's write takes the counter over
  r.run(5 * kPeriod);
  EXPECT_EQ(r.m.read(kCount, 4), 77u);
}

TEST(ChipWlanPhy, RateCountersRunOnVirtualTime) {
  Rig r;
  constexpr uint32_t kAgc = 0xfb013000, kCca = 0xfb0814cc;
  r.m.write(kAgc, 4, 100);
  r.phy.set_counter_rate(kAgc, 1000);
  r.run(kSecond / 2);
  EXPECT_EQ(r.m.read(kAgc, 4), 600u);
  r.phy.advance_counter(kAgc, 5);
  EXPECT_EQ(r.phy.counter(kAgc), 605u);
  r.m.write(kAgc, 4, 0x1fff0);  // the firmware's write sets the count (16 bits)
  EXPECT_EQ(r.m.read(kAgc, 4), 0xfff0u);
  r.run(kSecond / 50);  // 20 more: wraps at 16 bits
  EXPECT_EQ(r.m.read(kAgc, 4), 4u);
  r.phy.set_counter_rate(kAgc, 0);
  r.run(kSecond);
  EXPECT_EQ(r.m.read(kAgc, 4), 4u) << "a rate of 0 stops it";

  r.phy.set_counter_rate(kCca, 1000000, 32);
  r.run(3 * kSecond);
  EXPECT_EQ(r.m.read(kCca, 4), 3000000u);
  r.phy.advance_counter(kCca, 0xffffffffu - 3000000u + 2, 32);
  EXPECT_EQ(r.m.read(kCca, 4), 1u) << "32 bits";
  EXPECT_EQ(r.phy.counter(0xfb0814d0), r.m.hw_value(0xfb0814d0)) << "not a counter: the latch";
}

}  // namespace
