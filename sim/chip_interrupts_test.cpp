// The interrupt controller model on its own: which line the CPU interface
// hands out, across the words its line state is kept in.
#include <gtest/gtest.h>

#include <vector>

#include "chip.h"
#include "chip_interrupts.h"

namespace {

using IC = sim::InterruptController;

std::vector<uint32_t> ack_all(IC& ic, IC::Group g) {
  std::vector<uint32_t> order;
  for (uint32_t id; (id = ic.acknowledge(g)) != IC::kSpurious;) order.push_back(id);
  return order;
}

IC with_lines(const std::vector<std::pair<uint32_t, uint8_t>>& lines) {
  IC ic;
  ic.set_group_enabled(IC::kIrq, true);
  ic.set_group_enabled(IC::kFiq, true);
  for (auto [line, pri] : lines) {
    ic.set_priority(line, pri);
    ic.set_edge(line, true);
    ic.set_enabled(line, true);
    ic.raise(line);
  }
  return ic;
}

TEST(InterruptController, HighestPriorityFirstThenLowestNumberAcrossWords) {
  IC ic = with_lines({{1019, 0x60}, {32, 0x60}, {31, 0x60}, {0, 0x70}, {600, 0x10}, {63, 0x60}});
  EXPECT_TRUE(ic.output(IC::kIrq));
  // A line in service holds back every line of its priority or lower (nesting
  // needs a strictly higher priority): one at a time, completing each.
  std::vector<uint32_t> order;
  for (uint32_t id; (id = ic.acknowledge(IC::kIrq)) != IC::kSpurious;) {
    order.push_back(id);
    EXPECT_EQ(ic.acknowledge(IC::kIrq), IC::kSpurious) << "while " << id << " is active";
    ic.end_of_interrupt(id);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{600, 31, 32, 63, 1019, 0}));
  EXPECT_FALSE(ic.output(IC::kIrq));
}

TEST(InterruptController, NestingMaskGroupsAndTriggers) {
  IC ic = with_lines({{100, 0x60}, {900, 0x20}});
  EXPECT_EQ(ic.acknowledge(IC::kIrq), 900u);
  // 100 is less important than 900 in service: it waits for the end of 900.
  EXPECT_EQ(ic.acknowledge(IC::kIrq), IC::kSpurious);
  ic.end_of_interrupt(900);
  ic.set_priority_mask(0x60);  // priority 0x60 and below held back
  EXPECT_FALSE(ic.output(IC::kIrq));
  ic.set_priority_mask(0xff);
  ic.set_group(100, IC::kFiq);
  EXPECT_FALSE(ic.output(IC::kIrq));
  EXPECT_TRUE(ic.output(IC::kFiq));
  ic.set_group_enabled(IC::kFiq, false);
  EXPECT_FALSE(ic.output(IC::kFiq));
  ic.set_group_enabled(IC::kFiq, true);
  EXPECT_EQ(ack_all(ic, IC::kFiq), (std::vector<uint32_t>{100}));
  ic.end_of_interrupt(100);

  // Level: pending while raised, gone once lowered. Edge: one latch per rising edge.
  ic.set_edge(500, false);
  ic.set_enabled(500, true);
  ic.raise(500);
  EXPECT_TRUE(ic.pending(500));
  ic.lower(500);
  EXPECT_FALSE(ic.pending(500));
  ic.set_edge(501, true);
  ic.set_enabled(501, true);
  ic.pulse(501);
  ic.raise(501);  // two edges before the acknowledge latch one pending
  ic.raise(501);  // still high: no edge
  EXPECT_EQ(ack_all(ic, IC::kIrq), (std::vector<uint32_t>{501}));
  ic.end_of_interrupt(501);
  EXPECT_EQ(ic.acknowledge(IC::kIrq), IC::kSpurious);
  ic.lower(501);
  ic.raise(501);
  EXPECT_EQ(ack_all(ic, IC::kIrq), (std::vector<uint32_t>{501}));
  ic.end_of_interrupt(501);
  EXPECT_EQ(ic.acknowledge(IC::kIrq), IC::kSpurious);
  // Lines past the controller's 1020 are ignored.
  ic.set_enabled(1020, true);
  ic.raise(1020);
  EXPECT_FALSE(ic.pending(1020));
  EXPECT_FALSE(ic.output(IC::kIrq));
}

// The distributor's registers on the chip: a group word sets its 32 lines (bit set =
// group 1, IRQ; clear = group 0, FIQ) and no line of the next word; the
// highest-pending register names a pending, enabled line not in service, from line 0,
// or 1023 when there is none.
TEST(InterruptController, DistributorWordsCoverTheirOwnLinesOnly) {
  sim::Chip chip;
  auto& mem = chip.memory();
  auto& ic = chip.interrupts();
  constexpr uint32_t kGroup = sim::kGicDistBase + 0x80, kSgi = sim::kGicDistBase + 0xf00;
  constexpr uint32_t kSetEnable = sim::kGicDistBase + 0x100, kHppir = sim::kGicCpuBase + 0x18;
  for (uint32_t w : {0u, 1u, 30u}) {
    mem.write(kGroup + 4 * (w + 1), 4, 0x1);  // first line of the next word: IRQ
    mem.write(kGroup + 4 * w, 4, 0);
    EXPECT_EQ(IC::kFiq, ic.group(32 * w)) << "word " << w;
    mem.write(kGroup + 4 * w, 4, 0x80000001u);
    EXPECT_EQ(IC::kIrq, ic.group(32 * w)) << "word " << w;
    EXPECT_EQ(IC::kFiq, ic.group(32 * w + 1)) << "word " << w;
    EXPECT_EQ(IC::kIrq, ic.group(32 * w + 31)) << "word " << w;
    EXPECT_EQ(IC::kIrq, ic.group(32 * (w + 1))) << "word " << w;
    mem.write(kGroup + 4 * w, 4, 0);
    EXPECT_EQ(IC::kFiq, ic.group(32 * w + 31)) << "word " << w;
    EXPECT_EQ(IC::kIrq, ic.group(32 * (w + 1))) << "word " << w;
  }
  EXPECT_EQ(1023u, mem.read(kHppir, 4));
  mem.write(kSgi, 4, 0);  // software interrupt 0
  EXPECT_EQ(1023u, mem.read(kHppir, 4));  // not enabled yet
  mem.write(kSetEnable, 4, 0x1);
  EXPECT_EQ(0u, mem.read(kHppir, 4));
  mem.write(kSgi, 4, 0x13);  // ids 0-15 only: 3
  mem.write(kSetEnable, 4, 0x9);
  EXPECT_EQ(0u, mem.read(kHppir, 4));
  EXPECT_TRUE(ic.pending(3));
  EXPECT_FALSE(ic.pending(0x13));
}

// The watchdog counts at 32768 Hz from its last restart; the bark line rises at the
// first counter tick at which the count reads the bark value, the bite line pulses at
// the bite value (interrupts 125 and 126).
TEST(InterruptController, WatchdogBarksAndBitesWhenItsCountReachesTheirValues) {
  for (uint32_t bark : {1u, 3u, 1000u, 32768u}) {
    SCOPED_TRACE(bark);
    sim::Chip chip;
    auto& mem = chip.memory();
    chip.interrupts().set_edge(sim::kWdogBiteLine, true);
    mem.write(sim::kWdogBark, 4, bark);
    mem.write(sim::kWdogBite, 4, bark + 2);
    mem.write(sim::kWdogCtl, 4, 1);
    const uint64_t start = chip.clock().now();
    // The tick the count reaches the bark value, from the 19.2 MHz counter.
    const uint64_t at = start + (uint64_t{bark} * 19200000 + 32767) / 32768;
    chip.clock().advance_to(at - 1);
    chip.clock().fire_due();
    EXPECT_EQ(bark - 1, mem.read(sim::kWdogCount, 4));
    EXPECT_FALSE(chip.interrupts().raised(sim::kWdogBarkLine));
    chip.clock().advance_to(at);
    chip.clock().fire_due();
    EXPECT_EQ(bark, mem.read(sim::kWdogCount, 4));
    EXPECT_TRUE(chip.interrupts().raised(sim::kWdogBarkLine));
    EXPECT_FALSE(chip.interrupts().pending(sim::kWdogBiteLine));
    const uint64_t bite_at = start + (uint64_t{bark + 2} * 19200000 + 32767) / 32768;
    chip.clock().advance_to(bite_at - 1);
    chip.clock().fire_due();
    EXPECT_FALSE(chip.interrupts().pending(sim::kWdogBiteLine));
    chip.clock().advance_to(bite_at);
    chip.clock().fire_due();
    EXPECT_TRUE(chip.interrupts().pending(sim::kWdogBiteLine));
  }
}

}  // namespace
