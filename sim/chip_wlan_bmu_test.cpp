// The WLAN core's buffer manager as the firmware sees it: the command space's queue
// and link commands, the allocation read, the release FIFO and its drain to the idle
// lists, the queues' interrupt sources, the dequeue disable, the error and free-count
// registers, the reset pulse, and the engines that finish a few microseconds later
// (fast link, station command, queue access, station configuration, BD information,
// station-memory init), with the ownership check over all of it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_bmu.h"
#include "clock_test_support.h"

namespace {

using sim::BmuModel;

constexpr uint64_t kOneUs = 19;      // (1 x 192 + 5) / 10 counter ticks
constexpr uint64_t kEngine = 38;     // a 2 us engine command
constexpr uint64_t kFastLink = 96;   // the 5 us fast link set-up
constexpr uint32_t kDdrBds = 0xfb29a000;  // BDs 300-315 in plain WLAN memory

constexpr uint32_t cmd(uint32_t index, uint32_t op) { return sim::kBmuCmdBase | index << 8 | op; }

struct Rig {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  BmuModel& bmu = chip.wlan().bmu();
  uint32_t rd(uint32_t a) { return m.read(a, 4); }
  void wr(uint32_t a, uint32_t v) { m.write(a, 4, v); }
  void run(uint64_t ticks) { sim_test::run_events_for(chip.clock(), ticks); }
  bool pending(uint32_t s) { return chip.wlan().source_pending(s); }
  // The group clear registers of the sources used here.
  void clear_source(uint32_t s) {
    if (s >= 103 && s <= 127) wr(0xfb080e84, 1u << (s - 103));
    else if (s >= 79 && s <= 102) wr(0xfb080e74, 1u << (s - 79));
    else if (s >= 47 && s <= 78) wr(0xfb080b24, 1u << (s - 47));
  }
};

// Push, pop, head, tail, count and link through the command space; the BD index is
// the value's low 11 bits, BD 0 is never queued, and an empty queue pops 0.
TEST(ChipWlanBmu, CommandSpaceQueuesAndLinks) {
  Rig r;
  for (uint32_t bd : {300u, 301u, 0x800u | 302u}) r.wr(cmd(9, 0x00), bd);
  r.wr(cmd(9, 0x00), 0);  // BD 0: nothing
  EXPECT_EQ(r.rd(cmd(9, 0x1c)), 3u);
  EXPECT_EQ(r.rd(cmd(9, 0x0c)), 300u);
  EXPECT_EQ(r.rd(cmd(9, 0x14)), 302u);
  EXPECT_EQ(r.rd(cmd(300, 0x24)), 301u);
  EXPECT_EQ(r.rd(cmd(301, 0x24)), 302u);
  EXPECT_EQ(r.rd(cmd(302, 0x24)), 0u);
  EXPECT_EQ(r.bmu.queue(9), (std::vector<uint32_t>{300, 301, 302}));
  EXPECT_TRUE(r.bmu.recorded().empty());

  EXPECT_EQ(r.rd(cmd(9, 0x04)), 300u);
  EXPECT_EQ(r.rd(cmd(9, 0x1c)), 2u);
  EXPECT_EQ(r.rd(cmd(9, 0x0c)), 301u);
  EXPECT_EQ(r.bmu.held(), (std::set<uint32_t>{300}));
  EXPECT_EQ(r.rd(cmd(9, 0x04)), 301u);
  EXPECT_EQ(r.rd(cmd(9, 0x04)), 302u);
  EXPECT_EQ(r.rd(cmd(9, 0x1c)), 0u);
  EXPECT_EQ(r.rd(cmd(9, 0x0c)), 0u);
  EXPECT_EQ(r.rd(cmd(9, 0x14)), 0u);
  EXPECT_EQ(r.rd(cmd(9, 0x04)), 0u);
  // A popped BD pushed again is the queue's again.
  r.wr(cmd(9, 0x00), 301);
  EXPECT_EQ(r.bmu.held(), (std::set<uint32_t>{300, 302}));

  // Head, tail and count written as they are (11 bits, the count 16), a BD's link.
  r.wr(cmd(27, 0x08), 0xfabc);
  r.wr(cmd(27, 0x10), 0x0123);
  r.wr(cmd(27, 0x18), 0x12345);
  r.wr(cmd(2047, 0x20), 0x1456);
  EXPECT_EQ(r.rd(cmd(27, 0x0c)), 0x2bcu);
  EXPECT_EQ(r.rd(cmd(27, 0x14)), 0x123u);
  EXPECT_EQ(r.rd(cmd(27, 0x1c)), 0x2345u);
  EXPECT_EQ(r.rd(cmd(2047, 0x24)), 0x456u);
  EXPECT_EQ(r.bmu.link(2047), 0x456u);
  EXPECT_EQ(r.bmu.wq(27).head, 0x2bcu);
}

// Queue numbers from 28 up: reads give 0 and writes of the queue commands are only
// recorded; the link command takes any BD index; other commands are recorded.
TEST(ChipWlanBmu, CommandsOutsideTheQueuesAreRecorded) {
  Rig r;
  r.bmu.hw_push(0, 400);
  for (uint32_t bd : {1u, 2u, 3u}) r.wr(cmd(bd, 0x20), 0x100 + bd);  // links of BDs 1-3
  for (uint32_t op : {0x04u, 0x0cu, 0x14u, 0x1cu}) EXPECT_EQ(r.rd(cmd(28, op)), 0u) << op;
  for (uint32_t bd : {1u, 2u, 3u}) EXPECT_EQ(r.bmu.link(bd), 0x100 + bd);
  EXPECT_EQ(r.rd(cmd(0, 0x1c)), 1u);
  for (uint32_t op : {0x00u, 0x08u, 0x10u, 0x18u}) r.wr(cmd(28, op), 400);
  ASSERT_EQ(r.bmu.recorded().size(), 4u);
  EXPECT_EQ(r.bmu.recorded()[3].address, cmd(28, 0x18));
  EXPECT_EQ(r.bmu.recorded()[3].value, 400u);
  EXPECT_TRUE(r.bmu.recorded()[3].write);
  EXPECT_EQ(r.bmu.wq(0).nr, 1u);
  r.wr(cmd(28, 0x20), 0x123);  // BD 28's link
  EXPECT_EQ(r.bmu.link(28), 0x123u);
  EXPECT_EQ(r.bmu.recorded().size(), 4u);

  EXPECT_EQ(r.rd(cmd(3, 0x28)), 0u);  // request: recorded
  r.wr(cmd(2, 0x34) | 1u << 16, 0x00020002);
  ASSERT_EQ(r.bmu.recorded().size(), 6u);
  EXPECT_EQ(r.bmu.recorded()[4].address, cmd(3, 0x28));
  EXPECT_FALSE(r.bmu.recorded()[4].write);
  EXPECT_EQ(r.bmu.recorded()[5].address, cmd(2, 0x34) | 1u << 16);
  EXPECT_EQ(r.bmu.recorded()[5].value, 0x00020002u);
  EXPECT_TRUE(r.bmu.recorded()[5].write);
}

// The allocation read hands out the DDR idle list first, then the CMEM one, then 0.
TEST(ChipWlanBmu, AllocationReadTakesDdrThenCmem) {
  Rig r;
  r.bmu.hw_push(0, 200);
  r.bmu.hw_push(27, 5);
  r.bmu.hw_push(27, 6);
  EXPECT_EQ(r.rd(sim::kBmuAllocRead), 200u);
  EXPECT_EQ(r.rd(sim::kBmuAllocRead), 5u);
  EXPECT_EQ(r.rd(sim::kBmuAllocRead), 6u);
  EXPECT_EQ(r.rd(sim::kBmuAllocRead), 0u);
  EXPECT_EQ(r.bmu.held(), (std::set<uint32_t>{5, 6, 200}));
  EXPECT_EQ(r.bmu.free_count(), 0u);
}

// A BD written to the release FIFO waits there (the level in 0xfb0800bc) and drains
// one entry a microsecond: below the CMEM threshold (0xfb080f34, 128 when 0) to the
// CMEM idle list 27, from it up to the DDR list 0. Only the plain FIFO address frees.
TEST(ChipWlanBmu, ReleaseFifoDrainsToTheIdleListsByTheCmemThreshold) {
  struct Row {
    uint32_t threshold, bd, list;
  };
  const Row rows[] = {{0, 127, 27}, {0, 128, 0}, {200, 199, 27}, {200, 200, 0}, {0x800 | 10, 9, 27}, {0x800 | 10, 10, 0}};
  for (const Row& row : rows) {
    Rig r;
    r.m.hw_set(0xfb080f34, row.threshold);
    r.wr(sim::kBmuReleaseFifo, row.bd);
    r.run(kOneUs);
    EXPECT_EQ(r.bmu.queue(row.list), std::vector<uint32_t>{row.bd}) << row.threshold << " " << row.bd;
  }

  Rig r;
  r.bmu.hw_push(9, 300);
  r.bmu.hw_pop(9);
  r.wr(sim::kBmuReleaseFifo, 0x800 | 300);
  r.wr(sim::kBmuReleaseFifo, 0);  // BD 0: nothing
  r.wr(sim::kBmuReleaseFifo, 100);
  r.wr(sim::kBmuReleaseFifo | 1u << 16, 101);  // a module's release command: recorded
  EXPECT_EQ(r.rd(sim::kBmuReleaseFifoStatus), 2u);
  EXPECT_EQ(r.bmu.release_fifo_level(), 2u);
  EXPECT_TRUE(r.bmu.held().empty());
  EXPECT_EQ(r.bmu.recorded().size(), 1u);
  r.run(kOneUs - 1);
  EXPECT_EQ(r.bmu.free_count(), 0u);
  r.run(1);
  EXPECT_EQ(r.bmu.queue(0), std::vector<uint32_t>{300});
  EXPECT_EQ(r.rd(sim::kBmuReleaseFifoStatus), 1u);
  r.run(kOneUs - 1);
  EXPECT_TRUE(r.bmu.queue(27).empty());
  r.run(1);
  EXPECT_EQ(r.bmu.queue(27), std::vector<uint32_t>{100});
  EXPECT_EQ(r.rd(sim::kBmuReleaseFifoStatus), 0u);
  // A later release starts the drain again.
  r.bmu.hw_release(101);
  r.run(kOneUs);
  EXPECT_EQ(r.bmu.queue(27), (std::vector<uint32_t>{100, 101}));
}

// The FIFO reports full at 16: a write at that level still lands but sets bit 9 of
// the error status and raises source 90; the level reads at most 63. Held full, it
// reads 16 and does not drain until released.
TEST(ChipWlanBmu, ReleaseFifoFullWarnsAndHoldsItsLevel) {
  {
    Rig r;
    for (uint32_t bd = 300; bd < 316; ++bd) r.wr(sim::kBmuReleaseFifo, bd);
    EXPECT_EQ(r.rd(sim::kBmuReleaseFifoStatus), 16u);
    EXPECT_EQ(r.rd(sim::kBmuErrorStatus), 0u);
    EXPECT_FALSE(r.pending(sim::kBmuErrorSource));
    EXPECT_EQ(r.bmu.fifo_writes_while_full(), 0u);
    r.wr(sim::kBmuReleaseFifo, 316);
    EXPECT_EQ(r.rd(sim::kBmuReleaseFifoStatus), 17u);
    EXPECT_EQ(r.rd(sim::kBmuErrorStatus), 1u << 9);
    EXPECT_TRUE(r.pending(sim::kBmuErrorSource));
    EXPECT_EQ(r.bmu.fifo_writes_while_full(), 1u);
    for (uint32_t bd = 400; bd < 460; ++bd) r.wr(sim::kBmuReleaseFifo, bd);
    EXPECT_EQ(r.rd(sim::kBmuReleaseFifoStatus), 63u);
    EXPECT_EQ(r.bmu.fifo_writes_while_full(), 61u);
    r.run(77 * kOneUs);
    EXPECT_EQ(r.bmu.wq(0).nr, 77u);
    EXPECT_EQ(r.rd(sim::kBmuReleaseFifoStatus), 0u);
  }

  Rig h;
  h.bmu.hold(BmuModel::kHoldReleaseFifoFull, true);
  EXPECT_EQ(h.rd(sim::kBmuReleaseFifoStatus), 16u);
  h.wr(sim::kBmuReleaseFifo, 300);
  EXPECT_EQ(h.rd(sim::kBmuReleaseFifoStatus), 16u);
  EXPECT_EQ(h.rd(sim::kBmuErrorStatus), 1u << 9) << "a write into a full FIFO";
  h.run(5 * kOneUs);
  EXPECT_EQ(h.bmu.wq(0).nr, 0u);
  h.bmu.hold(BmuModel::kHoldReleaseFifoFull, false);
  EXPECT_EQ(h.rd(sim::kBmuReleaseFifoStatus), 1u);
  h.run(kOneUs);
  EXPECT_EQ(h.bmu.queue(0), std::vector<uint32_t>{300});
  h.bmu.hold(BmuModel::kHoldReleaseFifoFull, false);  // empty: nothing to start
  h.run(kOneUs);
  EXPECT_EQ(h.bmu.wq(0).nr, 1u);
}

// A BD on the firmware's queues raises their sources; work queue 5 also shows in bit
// 5 of 0xfb080e7c beside the bits latched there, while it holds frames.
TEST(ChipWlanBmu, QueuesRaiseTheirSources) {
  const std::vector<std::pair<uint32_t, uint32_t>> sources = {{7, 110}, {14, 117}, {18, 121}, {16, 119},
                                                              {17, 120}, {5, 108},  {15, 118}};
  for (const auto& [q, s] : sources) {
    Rig r;
    r.bmu.hw_push(q, 300);
    for (const auto& [q2, s2] : sources) EXPECT_EQ(r.pending(s2), s2 == s) << "queue " << q << " source " << s2;
  }
  Rig r;
  for (uint32_t q : {2u, 8u, 9u, 27u}) r.bmu.hw_push(q, 300 + q);
  for (const auto& qs : sources) EXPECT_FALSE(r.pending(qs.second)) << qs.second;
  r.wr(sim::kBmuWqIntrStatus, 0x3);
  EXPECT_EQ(r.rd(sim::kBmuWqIntrStatus), 0x3u);
  r.bmu.hw_push(5, 400);
  EXPECT_EQ(r.rd(sim::kBmuWqIntrStatus), 0x23u);
  // Popping with BDs left raises again; the last one leaves the queue quiet.
  r.bmu.hw_push(5, 401);
  r.clear_source(108);
  EXPECT_FALSE(r.pending(108));
  EXPECT_EQ(r.bmu.hw_pop(5), 400u);
  EXPECT_TRUE(r.pending(108));
  r.clear_source(108);
  EXPECT_EQ(r.bmu.hw_pop(5), 401u);
  EXPECT_FALSE(r.pending(108));
  EXPECT_EQ(r.rd(sim::kBmuWqIntrStatus), 0x3u);
}

// A queue's consumer gets each pushed BD unless the queue's dequeue is disabled
// (0xfb08008c); clearing the bit hands it the queue's tail. A filter in front takes
// what it wants first.
TEST(ChipWlanBmu, DequeueDisableAndFiltersGateTheConsumer) {
  {
    Rig r;
    std::vector<uint32_t> got;
    r.bmu.set_consumer(9, [&](uint32_t bd) { got.push_back(bd); });
    r.bmu.hw_push(9, 300);
    EXPECT_EQ(got, std::vector<uint32_t>{300});
    r.wr(sim::kBmuDequeueDisable, 1u << 9 | 1u << 10);
    r.bmu.hw_push(9, 301);
    r.bmu.hw_push(9, 302);
    EXPECT_EQ(got, std::vector<uint32_t>{300});
    r.wr(sim::kBmuDequeueDisable, 1u << 9);  // queue 10 let go: queue 9 still waits
    EXPECT_EQ(got, std::vector<uint32_t>{300});
    r.wr(sim::kBmuDequeueDisable, 0);
    EXPECT_EQ(got, (std::vector<uint32_t>{300, 302}));
    r.wr(sim::kBmuDequeueDisable, 0);  // no bit falls: nothing
    EXPECT_EQ(got.size(), 2u);

    r.bmu.set_filter(9, [](uint32_t bd) { return bd == 303; });
    r.bmu.set_filter(28, [](uint32_t) { return true; });  // no such queue: ignored
    r.bmu.hw_push(9, 303);
    r.bmu.hw_push(9, 304);
    EXPECT_EQ(got, (std::vector<uint32_t>{300, 302, 304}));
  }

  // Letting an empty queue go hands nothing.
  Rig e;
  std::vector<uint32_t> none;
  e.bmu.set_consumer(11, [&](uint32_t bd) { none.push_back(bd); });
  e.wr(sim::kBmuDequeueDisable, 1u << 11);
  e.wr(sim::kBmuDequeueDisable, 0);
  EXPECT_TRUE(none.empty());
}

// The host DMA on queues 3, 4 and 24: the BD's 128 bytes and its frame (length at
// bytes 18-19, the bytes from 76, at most the 52 left in the BD) go to the host, the
// BD back to its idle list.
TEST(ChipWlanBmu, HostQueuesHandTheirFramesToTheHost) {
  Rig r;
  r.m.hw_set(sim::kBmuDdrBase, kDdrBds - (300 - sim::kBmuCmemBds) * 128 + 0x7f);
  r.m.hw_set(sim::kBmuCmemBase, kDdrBds + 0x1000 + 0x40);
  EXPECT_EQ(r.bmu.bd_address(300), kDdrBds);
  EXPECT_EQ(r.bmu.bd_address(301), kDdrBds + 128);
  EXPECT_EQ(r.bmu.bd_address(3), kDdrBds + 0x1000 + 3 * 128);
  struct Row {
    uint32_t queue, bd, length, taken, list;
  };
  const Row rows[] = {{3, 300, 10, 10, 0}, {4, 301, 52, 52, 0}, {24, 302, 53, 52, 0}, {3, 3, 0, 0, 27}};
  for (const Row& row : rows) {
    uint8_t* b = r.bmu.bd_bytes(row.bd);
    ASSERT_NE(b, nullptr);
    for (uint32_t i = 0; i < 128; ++i) b[i] = static_cast<uint8_t>(i + row.bd);
    b[18] = static_cast<uint8_t>(row.length);
    b[19] = static_cast<uint8_t>(row.length >> 8);
    r.bmu.hw_push(row.queue, row.bd);
    std::vector<sim::WlanHostFrame> f = r.bmu.take_host_frames();
    ASSERT_EQ(f.size(), 1u) << row.bd;
    EXPECT_EQ(f[0].queue, row.queue);
    EXPECT_EQ(f[0].bd, std::vector<uint8_t>(b, b + 128));
    EXPECT_EQ(f[0].frame, std::vector<uint8_t>(b + 76, b + 76 + row.taken)) << row.bd;
    EXPECT_EQ(r.bmu.wq(row.queue).nr, 0u);
    EXPECT_EQ(r.bmu.queue(row.list).back(), row.bd);
  }
  EXPECT_TRUE(r.bmu.take_host_frames().empty());
  EXPECT_EQ(r.bmu.wq(0).nr, 3u);
}

// A BD queued while the base registers point at no memory: the host DMA's read is a
// recorded bus fault, no frame goes up and the BD returns to its idle list; a consumer
// that reads such a BD sees zeros instead of reading through a null translation.
TEST(ChipWlanBmu, UnmappedBdsAreFaultsNotCrashes) {
  Rig r;
  r.m.hw_set(sim::kBmuDdrBase, 0xf0000000);
  r.m.hw_set(sim::kBmuCmemBase, 0xf0100000);
  for (uint32_t q : {3u, 4u, 24u}) {
    SCOPED_TRACE(q);
    const size_t before = r.m.faults().size();
    r.bmu.hw_push(q, 300);
    EXPECT_TRUE(r.bmu.take_host_frames().empty());
    EXPECT_EQ(r.bmu.wq(q).nr, 0u);
    EXPECT_EQ(r.bmu.queue(0).back(), 300u);
    ASSERT_GT(r.m.faults().size(), before);
    EXPECT_EQ(r.m.faults().back().kind, sim::Fault::Kind::Unmapped);
    EXPECT_EQ(r.m.faults().back().address, 0xf0000000u + (300 - sim::kBmuCmemBds) * 128);
  }
  const uint8_t* b = r.bmu.bd_bytes(5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 128), std::vector<uint8_t>(128, 0));
  EXPECT_EQ(r.m.faults().back().address, 0xf0100000u + 5 * 128);
}

// The error status: bits written clear themselves, 0x1ffffffe clears everything; an
// injected error latches status, address and data and raises source 90.
TEST(ChipWlanBmu, ErrorStatusLatchesAndClears) {
  Rig r;
  r.bmu.inject_error(0x201, 0x1234, 0x5678);
  EXPECT_EQ(r.rd(sim::kBmuErrorStatus), 0x201u);
  EXPECT_EQ(r.rd(sim::kBmuErrorAddr), 0x1234u);
  EXPECT_EQ(r.rd(sim::kBmuErrorData), 0x5678u);
  EXPECT_TRUE(r.pending(sim::kBmuErrorSource));
  r.bmu.inject_error(0x4);
  EXPECT_EQ(r.rd(sim::kBmuErrorStatus), 0x205u);
  EXPECT_EQ(r.rd(sim::kBmuErrorAddr), 0u);
  r.wr(sim::kBmuErrorStatus, 0x200);
  EXPECT_EQ(r.rd(sim::kBmuErrorStatus), 0x5u);
  r.wr(sim::kBmuErrorStatus, 0x1ffffffe);  // bit 0 not in it, cleared as well
  EXPECT_EQ(r.rd(sim::kBmuErrorStatus), 0u);
}

// The free counts read as set (PDUs high, BDs low, 16 bits each), not written by the
// firmware; falling under the BD reserve (bits 0-10 of 0xfb080014) raises source 60
// once per fall.
TEST(ChipWlanBmu, FreeCountsAndTheReserve) {
  Rig r;
  EXPECT_EQ(r.rd(sim::kBmuFreeCounts), 0xffffffffu);
  r.bmu.set_free_counts(0x12345, 0x16789);
  EXPECT_EQ(r.rd(sim::kBmuFreeCounts), 0x67892345u);
  r.wr(sim::kBmuFreeCounts, 0);
  EXPECT_EQ(r.rd(sim::kBmuFreeCounts), 0x67892345u);

  r.bmu.set_free_counts(10, 0);
  r.bmu.set_reserve(0x800 | 10, 0x12345);
  EXPECT_EQ(r.rd(sim::kBmuReserve), 10u | 0x2345u << 16);
  EXPECT_FALSE(r.pending(sim::kBmuLowBuffersSource)) << "at the reserve is not under it";
  r.bmu.set_free_counts(9, 0);
  EXPECT_TRUE(r.pending(sim::kBmuLowBuffersSource));
  r.clear_source(sim::kBmuLowBuffersSource);
  r.bmu.set_free_counts(8, 0);
  EXPECT_FALSE(r.pending(sim::kBmuLowBuffersSource)) << "still under: no new fall";
  r.bmu.set_free_counts(20, 0);
  r.bmu.set_free_counts(3, 0);
  EXPECT_TRUE(r.pending(sim::kBmuLowBuffersSource));
  r.clear_source(sim::kBmuLowBuffersSource);
  // The firmware raising the reserve over the count is a fall too.
  r.bmu.set_free_counts(30, 0);
  r.wr(sim::kBmuReserve, 31);
  EXPECT_TRUE(r.pending(sim::kBmuLowBuffersSource));
}

// 64 then 0 written to 0xfb080cb8: the queues, links, FIFO and station queues are
// emptied; BDs held outside stay held. A 0 alone does nothing.
TEST(ChipWlanBmu, ResetPulseEmptiesTheLists) {
  Rig r;
  r.bmu.hw_push(9, 300);
  r.bmu.hw_push(9, 301);
  r.bmu.hw_push(0, 302);
  r.bmu.hw_pop(0);
  r.bmu.set_btqm_chain(2, 3, {400, 401});
  r.wr(sim::kBmuReleaseFifo, 500);
  r.wr(sim::kBmuResetPulse, 0);
  EXPECT_EQ(r.bmu.reset_pulses(), 0u);
  EXPECT_EQ(r.bmu.wq(9).nr, 2u);
  r.wr(sim::kBmuResetPulse, 64);
  EXPECT_EQ(r.bmu.wq(9).nr, 2u);
  EXPECT_EQ(r.bmu.reset_pulses(), 0u);
  r.wr(sim::kBmuResetPulse, 0);
  EXPECT_EQ(r.bmu.reset_pulses(), 1u);
  EXPECT_EQ(r.bmu.wq(9).nr, 0u);
  EXPECT_EQ(r.bmu.wq(9).head, 0u);
  EXPECT_EQ(r.bmu.link(300), 0u);
  EXPECT_TRUE(r.bmu.btqm_chain(2, 3).empty());
  EXPECT_EQ(r.bmu.station(2).queue[3].nr, 0u);
  EXPECT_EQ(r.bmu.release_fifo_level(), 0u);
  EXPECT_EQ(r.bmu.held(), (std::set<uint32_t>{302}));
  r.wr(sim::kBmuResetPulse, 0);  // not armed again
  EXPECT_EQ(r.bmu.reset_pulses(), 1u);
}

// The fast link set-up (bit 31 start, bits 16-26 the last BD, 0-10 the first) is busy
// (bit 30) for 5 us, then BDs first..last are one chain; the start bit stays.
TEST(ChipWlanBmu, FastLinkChainsItsRangeAfterFiveMicroseconds) {
  {
    Rig r;
    r.bmu.hw_push(9, 5);  // its link becomes 0
    r.wr(sim::kBmuFastLink, 0x00050001);  // no start bit
    r.run(2 * kFastLink);
    EXPECT_EQ(r.rd(sim::kBmuFastLink), 0x00050001u);
    EXPECT_EQ(r.bmu.link(1), 0u);
    r.wr(cmd(5, 0x20), 0x77);
    r.wr(sim::kBmuFastLink, 0x80050001);
    EXPECT_EQ(r.rd(sim::kBmuFastLink), 0xc0050001u);
    r.run(kFastLink - 1);
    EXPECT_EQ(r.rd(sim::kBmuFastLink) >> 30, 3u);
    EXPECT_EQ(r.bmu.link(1), 0u);
    r.run(1);
    EXPECT_EQ(r.rd(sim::kBmuFastLink), 0x80050001u);
    for (uint32_t bd = 1; bd < 5; ++bd) EXPECT_EQ(r.bmu.link(bd), bd + 1) << bd;
    EXPECT_EQ(r.bmu.link(5), 0x77u) << "the last BD's link is the firmware's";
    EXPECT_EQ(r.bmu.link(0), 0u);
  }

  // Held, it stays busy; released, it finishes at once.
  Rig h;
  h.bmu.hold(BmuModel::kHoldFastLink, true);
  h.wr(sim::kBmuFastLink, 0x87ff0001);
  h.run(3 * kFastLink);
  EXPECT_EQ(h.rd(sim::kBmuFastLink), 0xc7ff0001u);
  EXPECT_EQ(h.bmu.link(2046), 0u);
  h.bmu.hold(BmuModel::kHoldFastLink, false);
  EXPECT_EQ(h.rd(sim::kBmuFastLink), 0x87ff0001u);
  EXPECT_EQ(h.bmu.link(1), 2u);
  EXPECT_EQ(h.bmu.link(2046), 2047u);
  EXPECT_EQ(h.bmu.link(2047), 0u);
}

// A station command (command << 8 | station) is busy with its done bit (24 of
// 0xfb080184) clear for 2 us; the station keeps every command in order.
TEST(ChipWlanBmu, StationCommandsFinishAfterTwoMicroseconds) {
  Rig r;
  r.m.hw_set(sim::kBtqmCmdStatus, 0x01000003);
  r.wr(sim::kBtqmStaCommand, 3u << 8 | 2);
  EXPECT_EQ(r.rd(sim::kBtqmStaCommand), 0x80000302u);
  EXPECT_EQ(r.rd(sim::kBtqmCmdStatus), 0x3u);
  EXPECT_EQ(r.bmu.station(2).last_command, 3u);
  r.run(kEngine - 1);
  EXPECT_EQ(r.rd(sim::kBtqmStaCommand), 0x80000302u);
  r.run(1);
  EXPECT_EQ(r.rd(sim::kBtqmStaCommand), 0x302u);
  EXPECT_EQ(r.rd(sim::kBtqmCmdStatus), 0x01000003u);
  r.wr(sim::kBtqmStaCommand, 0x1102);
  r.wr(sim::kBtqmStaCommand, 0x050f);  // BTQM station 15, the last
  r.wr(sim::kBtqmStaCommand, 0x0610);  // no BTQM station 16: it still finishes
  r.run(kEngine);
  EXPECT_EQ(r.bmu.station(2).commands, (std::vector<uint32_t>{3, 0x11}));
  EXPECT_EQ(r.bmu.station(2).last_command, 0x11u);
  EXPECT_EQ(r.bmu.station(15).commands, std::vector<uint32_t>{5});
  EXPECT_EQ(r.bmu.station(0).last_command, 0xffffffffu);
  EXPECT_EQ(r.rd(sim::kBtqmStaCommand), 0x610u);
  EXPECT_EQ(r.rd(sim::kBtqmCmdStatus) >> 24 & 1, 1u);

  r.bmu.hold(BmuModel::kHoldStationCommand, true);
  r.wr(sim::kBtqmStaCommand, 0x0201);
  r.run(3 * kEngine);
  EXPECT_EQ(r.rd(sim::kBtqmStaCommand), 0x80000201u);
  EXPECT_EQ(r.rd(sim::kBtqmCmdStatus) >> 24 & 1, 0u);
  r.bmu.hold(BmuModel::kHoldStationCommand, false);
  EXPECT_EQ(r.rd(sim::kBtqmStaCommand), 0x201u);
  EXPECT_EQ(r.rd(sim::kBtqmCmdStatus) >> 24 & 1, 1u);
}

// The station queue access: a read (control 1) gives count, head and tail; a write
// (control 0) replaces the queue, whose old BDs are then the firmware's; done (bit
// 31) 2 us after the control write. An address past the stations or queues is done
// without effect.
TEST(ChipWlanBmu, StationQueueAccessReadsAndWritesBack) {
  Rig r;
  r.bmu.hw_push(9, 300);
  r.bmu.hw_push(9, 301);
  r.bmu.hw_push(9, 302);
  r.bmu.set_btqm_chain(4, 10, {300, 301});
  EXPECT_EQ(r.bmu.queue(9), std::vector<uint32_t>{302});
  r.wr(sim::kBtqmQAddr, 10u << 8 | 4);
  r.m.hw_set(sim::kBtqmQCtrl, 0x80000000u);
  r.wr(sim::kBtqmQCtrl, 0x80000001u);
  EXPECT_EQ(r.rd(sim::kBtqmQCtrl), 1u);
  r.run(kEngine - 1);
  EXPECT_EQ(r.rd(sim::kBtqmQCtrl), 1u);
  r.run(1);
  EXPECT_EQ(r.rd(sim::kBtqmQCtrl), 0x80000001u);
  EXPECT_EQ(r.rd(sim::kBtqmQRead0), 2u);
  EXPECT_EQ(r.rd(sim::kBtqmQRead1), 300u << 16 | 301);
  EXPECT_EQ(r.bmu.station(4).reads[10], 1u);

  r.bmu.hw_pop(9);
  r.wr(sim::kBtqmQWrite0, 0x801);
  r.wr(sim::kBtqmQWrite1, (0xf800u | 302) << 16 | 0xf800 | 302);
  r.wr(sim::kBtqmQCtrl, 0);
  r.run(kEngine);
  EXPECT_EQ(r.rd(sim::kBtqmQCtrl), 0x80000000u);
  EXPECT_EQ(r.bmu.station(4).queue[10].nr, 1u);
  EXPECT_EQ(r.bmu.station(4).queue[10].head, 302u);
  EXPECT_EQ(r.bmu.station(4).queue[10].tail, 302u);
  EXPECT_EQ(r.bmu.station(4).reads[10], 1u);
  EXPECT_EQ(r.bmu.held(), (std::set<uint32_t>{300, 301, 302}));

  // Station 16 and queue 11 do not exist: done, read registers untouched.
  for (uint32_t addr : {16u, 11u << 8 | 4}) {
    r.wr(sim::kBtqmQAddr, addr);
    r.wr(sim::kBtqmQCtrl, 1);
    r.run(kEngine);
    EXPECT_EQ(r.rd(sim::kBtqmQCtrl), 0x80000001u) << addr;
    EXPECT_EQ(r.rd(sim::kBtqmQRead0), 2u) << addr;
  }
  r.wr(sim::kBtqmQAddr, 15u | 0u << 8);  // the last station: read
  r.wr(sim::kBtqmQCtrl, 1);
  r.run(kEngine);
  EXPECT_EQ(r.rd(sim::kBtqmQRead0), 0u);
  EXPECT_EQ(r.bmu.station(15).reads[0], 1u);

  // Held: no done until released.
  r.bmu.hold(BmuModel::kHoldQueueAccess, true);
  r.wr(sim::kBtqmQAddr, 10u << 8 | 4);
  r.wr(sim::kBtqmQCtrl, 1);
  r.run(3 * kEngine);
  EXPECT_EQ(r.rd(sim::kBtqmQCtrl), 1u);
  r.bmu.hold(BmuModel::kHoldQueueAccess, false);
  EXPECT_EQ(r.rd(sim::kBtqmQCtrl), 0x80000001u);
  EXPECT_EQ(r.rd(sim::kBtqmQRead0), 1u);
  EXPECT_EQ(r.rd(sim::kBtqmQRead1), 302u << 16 | 302);
}

// Station configuration: station | 0x100 takes the three data words, a plain station
// read gives them back with the power-save state in bits 12-14 of the first (bit 12
// from the power-save bitmap, 13-14 as set) and the queues holding frames in bits 0-10
// of the third; busy (bit 31) for 2 us.
TEST(ChipWlanBmu, StationConfigurationWritesAndReads) {
  Rig r;
  r.m.hw_set(sim::kBtqmCmdStatus, 0x01000000);  // the word after the three data words
  r.wr(sim::kBmuStaConfigData, 0x11115fff);
  r.wr(sim::kBmuStaConfigData + 4, 0x22222222);
  r.wr(sim::kBmuStaConfigData + 8, 0x33333fff);
  r.wr(sim::kBmuStaConfig, 0x100 | 3);
  EXPECT_EQ(r.rd(sim::kBmuStaConfig), 0x80000103u);
  r.run(kEngine - 1);
  EXPECT_EQ(r.bmu.station(3).config[0], 0u);
  r.run(1);
  EXPECT_EQ(r.rd(sim::kBmuStaConfig), 0x103u);
  EXPECT_EQ(r.bmu.station(3).config[0], 0x11115fffu);
  EXPECT_EQ(r.bmu.station(3).config[1], 0x22222222u);
  EXPECT_EQ(r.bmu.station(3).config[2], 0x33333fffu);
  EXPECT_EQ(r.bmu.station(3).reads[0], 0u);

  for (uint32_t a : {0u, 4u, 8u}) r.wr(sim::kBmuStaConfigData + a, 0);
  r.bmu.set_btqm_chain(3, 0, {300});
  r.bmu.set_btqm_chain(3, 10, {301, 302});
  r.bmu.set_ps_flags(3, 0xbfff);  // PS-Poll pending only
  r.bmu.rx_pm(3, true);
  r.wr(sim::kBmuStaConfig, 3);
  r.run(kEngine);
  EXPECT_EQ(r.rd(sim::kBmuStaConfig), 3u);
  EXPECT_EQ(r.rd(sim::kBmuStaConfigData), 0x11113fffu);
  EXPECT_EQ(r.rd(sim::kBmuStaConfigData + 4), 0x22222222u);
  EXPECT_EQ(r.rd(sim::kBmuStaConfigData + 8), 0x33333c01u);
  EXPECT_EQ(r.rd(sim::kBtqmCmdStatus), 0x01000000u);

  // Out of power save, in a service period, no frames.
  r.bmu.rx_pm(3, false);
  r.bmu.set_ps_flags(3, 0x4000);
  r.bmu.set_btqm_chain(3, 0, {});
  r.bmu.set_btqm_chain(3, 10, {});
  r.wr(sim::kBmuStaConfig, 3);
  r.run(kEngine);
  EXPECT_EQ(r.rd(sim::kBmuStaConfigData), 0x11114fffu);
  EXPECT_EQ(r.rd(sim::kBmuStaConfigData + 8), 0x33333800u);

  // Station 16 does not exist: the data words stay; the station 15 is the last.
  r.wr(sim::kBmuStaConfigData, 0xabc);
  r.wr(sim::kBmuStaConfig, 16);
  r.run(kEngine);
  EXPECT_EQ(r.rd(sim::kBmuStaConfig), 16u);
  EXPECT_EQ(r.rd(sim::kBmuStaConfigData), 0xabcu);
  r.wr(sim::kBmuStaConfig, 0x100 | 15);
  r.run(kEngine);
  EXPECT_EQ(r.bmu.station(15).config[0], 0xabcu);

  r.bmu.hold(BmuModel::kHoldStaConfig, true);
  r.wr(sim::kBmuStaConfig, 0x100 | 1);
  r.run(3 * kEngine);
  EXPECT_EQ(r.rd(sim::kBmuStaConfig), 0x80000101u);
  EXPECT_EQ(r.bmu.station(1).config[0], 0u);
}

// The power-save bitmap: one bit per station from bit 16, the count of stations in
// power save in the low byte; each change marks the station in 0xfb0801d8 and raises
// source 92.
TEST(ChipWlanBmu, PowerSaveBitmapFollowsThePmBit) {
  Rig r;
  r.bmu.rx_pm(3, true);
  EXPECT_EQ(r.rd(sim::kBtqmPsBitmap), 1u << 19 | 1);
  EXPECT_EQ(r.rd(sim::kBtqmPsChange), 1u << 3);
  EXPECT_TRUE(r.pending(sim::kBtqmPsChangeSource));
  r.wr(0xfb080e74, 1u << (sim::kBtqmPsChangeSource - 79));
  EXPECT_FALSE(r.pending(sim::kBtqmPsChangeSource));
  r.bmu.rx_pm(3, true);  // no change
  EXPECT_FALSE(r.pending(sim::kBtqmPsChangeSource));
  r.bmu.rx_pm(15, true);
  r.bmu.rx_pm(0, true);
  EXPECT_EQ(r.rd(sim::kBtqmPsBitmap), (1u << 31 | 1u << 19 | 1u << 16) | 3);
  EXPECT_EQ(r.rd(sim::kBtqmPsChange), 1u << 15 | 1u << 3 | 1);
  r.bmu.rx_pm(16, true);  // no such station
  r.bmu.rx_pm(3, false);
  EXPECT_EQ(r.rd(sim::kBtqmPsBitmap), (1u << 31 | 1u << 16) | 2);
  EXPECT_TRUE(r.pending(sim::kBtqmPsChangeSource));
}

// The station-memory init (bit 28 of 0xfb0800f0 rising) empties every station queue
// into the firmware's hands, busy (bit 31) for 2 us; BD information (0xfb080118) and
// the delay bins read what a test set.
TEST(ChipWlanBmu, StationMemoryInitBdInfoAndDelayBins) {
  {
    Rig r;
    r.bmu.set_btqm_chain(0, 0, {300, 301});
    r.bmu.set_btqm_chain(15, 10, {302});
    r.wr(sim::kBtqmControl1, 0x10000003);
    EXPECT_EQ(r.rd(sim::kBtqmControl1), 0x90000003u);
    r.run(kEngine - 1);
    EXPECT_EQ(r.bmu.btqm_chain(0, 0).size(), 2u);
    r.run(1);
    EXPECT_EQ(r.rd(sim::kBtqmControl1), 0x10000003u);
    EXPECT_TRUE(r.bmu.btqm_chain(0, 0).empty());
    EXPECT_TRUE(r.bmu.btqm_chain(15, 10).empty());
    EXPECT_EQ(r.bmu.held(), (std::set<uint32_t>{300, 301, 302}));
    // Bit 28 already set: no new init.
    r.bmu.set_btqm_chain(1, 1, {303});
    r.wr(sim::kBtqmControl1, 0x10000007);
    EXPECT_EQ(r.rd(sim::kBtqmControl1), 0x10000007u);
    r.run(kEngine);
    EXPECT_EQ(r.bmu.btqm_chain(1, 1), std::vector<uint32_t>{303});

    r.bmu.set_bd_info(0xa, 0xb, 0xc);
    r.wr(sim::kBmuBdInfo, 77);
    EXPECT_EQ(r.rd(sim::kBmuBdInfo), 0x8000004du);
    r.run(kEngine - 1);
    EXPECT_EQ(r.rd(sim::kBmuBdInfoA), 0u);
    r.run(1);
    EXPECT_EQ(r.rd(sim::kBmuBdInfo), 77u);
    EXPECT_EQ(r.rd(sim::kBmuBdInfoA), 0xau);
    EXPECT_EQ(r.rd(sim::kBmuBdInfoB), 0xbu);
    EXPECT_EQ(r.rd(sim::kBmuBdInfoC), 0xcu);

    const uint32_t first[4] = {1, 2, 3, 4}, second[4] = {11, 12, 13, 14};
    r.bmu.set_delay_bins(15, 0, first);
    r.bmu.set_delay_bins(15, 1, second);
    for (uint32_t bin = 0; bin < 8; ++bin) {
      r.wr(sim::kBmuDelaySelect, 1u << 8 | 15u << 3 | bin);
      EXPECT_EQ(r.rd(sim::kBmuDelayCount), bin < 4 ? bin + 1 : 0u) << bin;
      r.wr(sim::kBmuDelaySelect, 1u << 8 | 1u << 7 | 15u << 3 | bin);
      EXPECT_EQ(r.rd(sim::kBmuDelayCount), bin < 4 ? bin + 11 : 0u) << bin;
      r.wr(sim::kBmuDelaySelect, 1u << 8 | 14u << 3 | bin);
      EXPECT_EQ(r.rd(sim::kBmuDelayCount), 0u) << bin;
    }
    r.wr(sim::kBmuDelayCount, 5);
    r.wr(sim::kBmuDelaySelect, 15u << 3 | 2);
    EXPECT_EQ(r.rd(sim::kBmuDelayCount), 3u);
  }

  Rig h;
  h.bmu.hold(BmuModel::kHoldBdInfo, true);
  h.bmu.hold(BmuModel::kHoldStaMemInit, true);
  h.bmu.set_btqm_chain(0, 0, {300});
  h.wr(sim::kBmuBdInfo, 5);
  h.wr(sim::kBtqmControl1, 1u << 28);
  h.run(3 * kEngine);
  EXPECT_EQ(h.rd(sim::kBmuBdInfo), 0x80000005u);
  EXPECT_EQ(h.rd(sim::kBtqmControl1), 0x90000000u);
  EXPECT_EQ(h.bmu.btqm_chain(0, 0), std::vector<uint32_t>{300});
}

// A power-down reset: every list and holder gone, and an engine's pending completion
// with it.
TEST(ChipWlanBmu, ResetCancelsPendingCompletions) {
  Rig r;
  r.bmu.hw_push(9, 300);
  r.bmu.hw_push(0, 301);
  r.bmu.hw_pop(0);
  r.bmu.set_btqm_chain(1, 1, {302});
  r.wr(sim::kBtqmStaCommand, 0x0101);
  r.wr(sim::kBmuFastLink, 0x80030001);
  r.wr(sim::kBmuReleaseFifo, 303);
  r.bmu.reset();
  r.run(3 * kFastLink);
  EXPECT_EQ(r.rd(sim::kBtqmStaCommand), 0x80000101u);
  EXPECT_EQ(r.rd(sim::kBmuFastLink), 0xc0030001u);
  EXPECT_EQ(r.bmu.link(1), 0u);
  EXPECT_EQ(r.bmu.wq(9).nr, 0u);
  EXPECT_EQ(r.bmu.free_count(), 0u);
  EXPECT_TRUE(r.bmu.held().empty());
  EXPECT_TRUE(r.bmu.btqm_chain(1, 1).empty());
  EXPECT_TRUE(r.bmu.station(1).commands.empty());
  EXPECT_EQ(r.bmu.release_fifo_level(), 0u);
  // The FIFO drains again after the reset.
  r.wr(sim::kBmuReleaseFifo, 304);
  r.run(kOneUs);
  EXPECT_EQ(r.bmu.queue(0), std::vector<uint32_t>{304});
}

// Ownership: every BD 1..2047 in exactly one list or holder. A count that disagrees
// with its chain, a BD in two places (a DXE register naming a queued BD) and a BD
// nowhere are each reported; DXE registers count only with their valid bit, and a
// channel's only while it is enabled (channels 1-4).
TEST(ChipWlanBmu, OwnershipCheckFindsEveryMisplacedBd) {
  {
    Rig r;
    for (uint32_t bd = 1; bd < sim::kBmuBds; ++bd) r.bmu.hw_push(bd < 128 ? 27 : 0, bd);
    EXPECT_EQ(r.bmu.check_ownership(), "");
    EXPECT_EQ(r.bmu.hw_pop(0), 128u);
    EXPECT_EQ(r.bmu.hw_pop(27), 1u);
    r.bmu.set_btqm_chain(2, 2, {129, 130});
    r.bmu.set_btqm_chain(0, 0, {131});  // station 0's queues count as well
    r.bmu.set_btqm_chain(15, 10, {132});
    r.wr(sim::kBmuReleaseFifo, 1);
    EXPECT_EQ(r.bmu.check_ownership(), "");

    r.m.hw_set(sim::kDxePrefetchBd, 7);  // not valid: not counted
    r.m.hw_set(sim::kDxePrefetchPdu, 1u << 16);  // valid, BD 0: not counted
    r.m.hw_set(sim::kDxeDescRegs[0] + 64 * 5, 1u << 23 | 8);  // channel 5: not looked at
    r.m.hw_set(sim::kDxeChannelEnable, 1u << 0 | 1u << 5);
    r.m.hw_set(sim::kDxeDescRegs[0], 1u << 23 | 9);  // channel 0: not looked at
    EXPECT_TRUE(r.bmu.dxe_held().empty());
    EXPECT_EQ(r.bmu.check_ownership(), "");
  }

  struct Row {
    uint32_t reg, value, enable, bd;
  };
  const Row rows[] = {{sim::kDxePrefetchBd, 1u << 16 | 7, 0, 7},
                      {sim::kDxePrefetchPdu, 1u << 16 | 2047, 0, 2047},
                      {sim::kDxeDescRegs[0] + 64, 1u << 23 | 9, 1u << 1, 9},
                      {sim::kDxeDescRegs[1] + 64 * 4, 1u << 23 | 10, 1u << 4, 10},
                      {sim::kDxeDescRegs[2] + 64 * 2, 1u << 23 | 11, 1u << 2, 11}};
  for (const Row& row : rows) {
    Rig t;
    for (uint32_t bd = 1; bd < sim::kBmuBds; ++bd) t.bmu.hw_push(0, bd);
    t.m.hw_set(sim::kDxeChannelEnable, row.enable);
    t.m.hw_set(row.reg, row.value);
    EXPECT_EQ(t.bmu.dxe_held(), std::set<uint32_t>{row.bd});
    EXPECT_EQ(t.bmu.check_ownership(), "BD " + std::to_string(row.bd) + " twice (also holder)");
  }

  {
    Rig c;
    for (uint32_t bd = 1; bd < sim::kBmuBds; ++bd) c.bmu.hw_push(0, bd);
    c.wr(cmd(0, 0x18), 2048);
    EXPECT_EQ(c.bmu.check_ownership(), "WQ 0 count 2048 but chain 2047");
    c.wr(cmd(0, 0x18), 2047);
    c.wr(cmd(9, 0x00), 6);  // pushed elsewhere without a pop: WQ 0's chain ends at 6
    EXPECT_EQ(c.bmu.check_ownership(), "WQ 0 count 2047 but chain 6");
  }

  {
    Rig d;
    for (uint32_t bd = 1; bd < sim::kBmuBds; ++bd) d.bmu.hw_push(0, bd);
    d.wr(sim::kBmuReleaseFifo, 2000);
    EXPECT_EQ(d.bmu.check_ownership(), "BD 2000 twice (also release FIFO)");
  }

  Rig n;
  for (uint32_t bd = 2; bd < sim::kBmuBds; ++bd) n.bmu.hw_push(0, bd);
  EXPECT_EQ(n.bmu.check_ownership(), "BD 1 is nowhere");
  n.bmu.set_btqm_chain(7, 3, {2, 1});
  EXPECT_EQ(n.bmu.check_ownership(), "");
  n.bmu.set_btqm_chain(7, 3, {2, 1}, 3);  // a count past the chain: the walk stops at its end
  EXPECT_EQ(n.bmu.btqm_chain(7, 3), (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(n.bmu.check_ownership(), "");
}

// A flat buffer made into a chain takes its BD and PDUs from the idle lists (DDR
// first): the BD's first 128 bytes, the PDU count in byte 12 (bit 7 kept), the PDU
// head and tail in bytes 10-11 and 8-9, each PDU's next index after its 124 data
// bytes. Taken flat again it gives the same bytes and its units go back. When the
// lists run out, what was taken goes back and the result is 0.
TEST(ChipWlanBmu, MakeChainAndTakeChainRoundTrip) {
  {
    Rig r;
    r.m.hw_set(sim::kBmuDdrBase, kDdrBds - (300 - sim::kBmuCmemBds) * 128);
    r.m.hw_set(sim::kBmuCmemBase, kDdrBds + 0x1000);
    r.bmu.hw_push(0, 300);
    r.bmu.hw_push(0, 301);
    r.bmu.hw_push(27, 5);
    std::vector<uint8_t> flat(128 + 124 + 10);
    for (size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<uint8_t>(i * 3 + 1);
    flat[12] = 0x85;
    const uint32_t bd = r.bmu.make_chain(flat);
    ASSERT_EQ(bd, 300u);
    EXPECT_EQ(r.bmu.free_count(), 0u);
    const uint8_t* b = r.bmu.bd_bytes(bd);
    EXPECT_EQ(b[12], 0x82);
    EXPECT_EQ(b[8] | b[9] << 8, 5);
    EXPECT_EQ(b[10] | b[11] << 8, 301);
    EXPECT_EQ(std::memcmp(b + 13, flat.data() + 13, 128 - 13), 0);
    const uint8_t* p1 = r.bmu.bd_bytes(301);
    EXPECT_EQ(std::memcmp(p1, flat.data() + 128, 124), 0);
    EXPECT_EQ(p1[124] | p1[125] << 8, 5);
    const uint8_t* p2 = r.bmu.bd_bytes(5);
    EXPECT_EQ(std::memcmp(p2, flat.data() + 252, 10), 0);
    EXPECT_EQ(p2[10], 0);
    EXPECT_EQ(p2[124] | p2[125] << 8, 0);

    const std::vector<uint8_t> back = r.bmu.take_chain(bd);
    ASSERT_EQ(back.size(), 128u + 2 * 124);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 8), std::vector<uint8_t>(flat.begin(), flat.begin() + 8));
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 128, back.begin() + 262),
              std::vector<uint8_t>(flat.begin() + 128, flat.end()));
    EXPECT_EQ(back[262], 0);
    r.run(3 * kOneUs);
    EXPECT_EQ(r.bmu.queue(0), (std::vector<uint32_t>{301, 300}));
    EXPECT_EQ(r.bmu.queue(27), std::vector<uint32_t>{5});

    // A BD whose count says 1 takes one PDU, whatever its link says.
    uint8_t* w = r.bmu.bd_bytes(300);
    w[12] = 1;
    w[10] = 5;
    w[11] = 0;
    r.bmu.bd_bytes(5)[124] = 45;  // BD 301
    r.bmu.hw_pop(0);
    r.bmu.hw_pop(0);
    r.bmu.hw_pop(27);
    EXPECT_EQ(r.bmu.take_chain(300).size(), 128u + 124);
    r.run(2 * kOneUs);
    EXPECT_EQ(r.bmu.queue(27), std::vector<uint32_t>{5});
    EXPECT_EQ(r.bmu.queue(0), std::vector<uint32_t>{300});
  }

  {
    Rig s;
    s.m.hw_set(sim::kBmuDdrBase, kDdrBds - (300 - sim::kBmuCmemBds) * 128);
    s.bmu.hw_push(0, 300);
    s.bmu.hw_push(0, 301);
    EXPECT_EQ(s.bmu.make_chain(std::vector<uint8_t>(128 + 124 + 1, 7)), 0u);
    s.run(2 * kOneUs);
    EXPECT_EQ(s.bmu.queue(0), (std::vector<uint32_t>{300, 301}));
    EXPECT_TRUE(s.bmu.held().empty());
  }
  Rig e;
  EXPECT_EQ(e.bmu.make_chain(std::vector<uint8_t>(128, 0)), 0u);
}

}  // namespace
