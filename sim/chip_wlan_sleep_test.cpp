// The WLAN core's sleep handshakes: the collapse request and its acknowledgement about
// 1 us later, the registers of the re-init table losing their values while the core is
// down, the ADU engine's start and done bits around the replay, the receive stop and
// the PMU progress field.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip.h"
#include "clock_test_support.h"
#include "chip_wlan.h"
#include "chip_wlan_adu.h"

namespace {

constexpr uint32_t kCollapse = 0xfb21c03c, kReq = 1u << 9, kAck = 1u << 10;
constexpr uint32_t kAduTable = 0xfb20503c, kAduStart = 0xfb205038, kAduStatus = 0xfb016404, kAduDone = 1u << 9;
constexpr uint32_t kRpeStop = 0xfb082414, kPmuProgress = 0xfb21c088;
constexpr uint32_t kTable = 0xfb29a000;
constexpr uint32_t kReg = 0xfb081000;  // core registers the table names

struct Rig {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  sim::WlanModel& wlan = chip.wlan();
  void run(uint64_t ticks) { sim_test::run_events_for(chip.clock(), ticks); }
  uint32_t reg(uint32_t offset) { return m.read(kReg + offset, 4); }
};

TEST(ChipWlanSleep, CollapseLosesTheTablesRegistersAndTheReplayRestoresThem) {
  Rig r;
  r.m.hw_set(sim::kAduExpandSource, 0xfb);
  const uint32_t table[] = {
      0x00081000, 0xaaaa,              // a write
      0x80000001,                      // a wait (one word)
      0xa0081040, 1 | 0 << 5 | 1u << 16,  // a poll: bit 1 of +0x40 set
      0xb0081010, 2, 1, 2,             // a block of two words
      0x01081020, 0xbbbb,              // an address the expansion source completes
      0x00013cb4, 61,                  // a core register with a value at build (the AGC read-out, 60)
      0x00202488, 0x77,                // a DXE register: outside the core
      0xff000000, 0,
  };
  std::memcpy(r.m.to_host(kTable, sizeof table), table, sizeof table);
  r.m.write(kAduTable, 4, kTable);
  for (uint32_t off : {0x00u, 0x10u, 0x14u, 0x20u, 0x30u}) r.m.write(kReg + off, 4, 0x100 + off);
  r.m.write(kReg + 0x40, 4, 2);
  r.m.write(0xfb013cb4, 4, 99);
  r.m.write(0xfb202488, 4, 0x1234);

  EXPECT_EQ(r.m.read(kCollapse, 4) & (kReq | kAck), kReq | kAck) << "powered at reset";
  r.m.write(kCollapse, 4, 0);
  r.run(19);
  EXPECT_EQ(r.m.read(kCollapse, 4) & kAck, kAck) << "acknowledged before about 1 us";
  EXPECT_FALSE(r.wlan.core_down());
  r.run(1);
  EXPECT_EQ(r.m.read(kCollapse, 4) & kAck, 0u);
  EXPECT_TRUE(r.wlan.core_down());
  EXPECT_EQ(r.wlan.collapses(), 1u);
  // The write and the block's two words read their reset values; the poll's register,
  // the expanded address and a register outside the table keep theirs.
  EXPECT_EQ(r.reg(0x00), 0u);
  EXPECT_EQ(r.reg(0x10), 0u);
  EXPECT_EQ(r.reg(0x14), 0u);
  EXPECT_EQ(r.reg(0x20), 0x120u);
  EXPECT_EQ(r.reg(0x30), 0x130u);
  EXPECT_EQ(r.reg(0x40), 2u);
  EXPECT_EQ(r.m.read(0xfb013cb4, 4), 60u) << "back to its value at build";
  EXPECT_EQ(r.m.read(0xfb202488, 4), 0x1234u);
  EXPECT_EQ(r.wlan.lost_registers(), 4u);

  r.m.write(kAduStart, 4, 0);  // bit 0 clear: no replay
  EXPECT_EQ(r.wlan.adu_replays(), 0u);
  r.m.hw_set(kAduStatus, kAduDone);
  r.wlan.hold_adu_done(true);
  r.m.write(kAduStart, 4, 1);
  EXPECT_EQ(r.wlan.adu_replays(), 1u);
  EXPECT_EQ(r.m.read(kAduStatus, 4) & kAduDone, 0u);
  EXPECT_EQ(r.wlan.lost_registers(), 8u) << "a replay while down starts from lost registers";
  r.run(2000);
  EXPECT_FALSE(r.wlan.adu().replay_running());
  EXPECT_EQ(r.m.read(kAduStatus, 4) & kAduDone, 0u) << "held";
  r.wlan.hold_adu_done(false);
  r.run(20);
  EXPECT_EQ(r.m.read(kAduStatus, 4) & kAduDone, kAduDone);
  EXPECT_EQ(r.reg(0x00), 0xaaaau);
  EXPECT_EQ(r.reg(0x10), 1u);
  EXPECT_EQ(r.reg(0x14), 2u);
  EXPECT_EQ(r.reg(0x20), 0xbbbbu);
  EXPECT_EQ(r.m.read(0xfb013cb4, 4), 61u);
  EXPECT_EQ(r.m.read(0xfb202488, 4), 0x77u);

  r.m.write(kCollapse, 4, kReq);  // power up
  r.run(20);
  EXPECT_EQ(r.m.read(kCollapse, 4) & kAck, kAck);
  EXPECT_FALSE(r.wlan.core_down());
  EXPECT_EQ(r.wlan.collapses(), 1u);
  EXPECT_EQ(r.reg(0x00), 0xaaaau) << "powering up loses nothing";
}

TEST(ChipWlanSleep, HeldAcknowledgementFollowsOnRelease) {
  Rig r;
  r.wlan.hold_collapse_ack(true);
  r.m.write(kCollapse, 4, 0);
  r.run(1000);
  EXPECT_EQ(r.m.read(kCollapse, 4) & kAck, kAck);
  EXPECT_FALSE(r.wlan.core_down());
  r.wlan.hold_collapse_ack(false);
  EXPECT_EQ(r.m.read(kCollapse, 4) & kAck, 0u);
  EXPECT_TRUE(r.wlan.core_down());
  EXPECT_EQ(r.wlan.lost_registers(), 0u) << "no table: nothing it names";
}

TEST(ChipWlanSleep, ReceiveStopAndPmuProgress) {
  Rig r;
  r.m.write(kRpeStop, 4, 0x111);
  EXPECT_EQ(r.m.read(kRpeStop, 4), 0x100u);
  r.wlan.hold_rpe_stop(true);
  EXPECT_EQ(r.m.read(kRpeStop, 4), 0x111u);
  r.wlan.hold_rpe_stop(false);
  EXPECT_EQ(r.m.read(kRpeStop, 4), 0x100u);
  r.m.write(kPmuProgress, 4, 0x3fe);
  EXPECT_EQ(r.wlan.pmu_progress(), 0xffu);
  r.m.write(kPmuProgress, 4, 0xe3);
  EXPECT_EQ(r.wlan.pmu_progress(), 0x71u);
}

}  // namespace
