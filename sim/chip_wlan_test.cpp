// The WLAN block's own registers: the interrupt sources (main word and the seven groups
// that sum into it) and the two class lines, the clamp and engine-stop handshakes, the
// bridge status, the CCU acknowledgement and mutex 7, and the power collapse.
#include <gtest/gtest.h>

#include "chip.h"
#include "chip_interrupts.h"
#include "chip_wlan.h"
#include "clock_test_support.h"

namespace {

constexpr uint32_t kMainEnable1 = 0xfb080e48, kMainStatus1 = 0xfb080e50, kMainClear1 = 0xfb080e54;
constexpr uint32_t kMainEnable0 = 0xfb080e38, kMainStatus0 = 0xfb080e40;

struct Rig {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  sim::WlanModel& wlan = chip.wlan();
  bool irq() { return chip.interrupts().raised(sim::kWlanIrqLine); }
  bool fiq() { return chip.interrupts().raised(sim::kWlanFiqLine); }
  void run(uint64_t ticks) { sim_test::run_events_for(chip.clock(), ticks); }
};

// A group source shows in its group's status (under the group's enable) and sets its
// group's bits of the main word; class 1's line follows the enabled main word while
// the CCU lets the core's interrupts out.
TEST(ChipWlan, SourcesSumIntoTheMainWordAndRaiseTheirClassLine) {
  struct Case {
    uint32_t source, enable, status, clear, main_bits;
  };
  const Case cases[] = {
      {5, 0, 0, kMainClear1, 1u << 5},
      {32, 0xfb080e58, 0xfb080e60, 0xfb080e64, 1u << 3},
      {46, 0xfb080e58, 0xfb080e60, 0xfb080e64, 1u << 3},
      {47, 0xfb080b20, 0xfb080b1c, 0xfb080b24, 1u << 12 | 1u << 30},
      {90, 0xfb080e68, 0xfb080e70, 0xfb080e74, 1u << 13},
      {127, 0xfb080e78, 0xfb080e80, 0xfb080e84, 1u << 25},
      {128, 0xfb015c0c, 0xfb015c04, 0xfb015c00, 1u << 26},
      {156, 0xfb080bb4, 0xfb080bb0, 0xfb080bb8, 1u << 12 | 1u << 30},
      {165, 0xfb082478, 0xfb082474, 0xfb08247c, 1u << 15},
  };
  const uint32_t firsts[] = {32, 47, 79, 103, 128, 141, 157};
  for (const Case& c : cases) {
    Rig r;
    uint32_t first = 0;
    for (uint32_t f : firsts) first = c.source >= f ? f : first;
    const uint32_t bit = c.source < 32 ? 1u << c.source : 1u << (c.source - first);
    r.m.write(kMainEnable1, 4, 0xffffffff);
    if (c.enable) r.m.write(c.enable, 4, 0xffffffff);
    r.wlan.raise_source(c.source);
    EXPECT_TRUE(r.wlan.source_pending(c.source)) << c.source;
    EXPECT_FALSE(r.wlan.source_pending(c.source + 1 == 166 ? 164 : c.source + 1)) << c.source;
    EXPECT_EQ(r.m.read(kMainStatus1, 4), c.main_bits) << c.source;
    EXPECT_EQ(r.m.read(kMainStatus0, 4), 0u) << c.source << ": class 0 enables nothing";
    if (c.enable) {
      EXPECT_EQ(r.m.read(c.status, 4), bit) << c.source;
    }
    EXPECT_FALSE(r.irq()) << c.source << ": the CCU holds the lines";
    r.m.write(sim::kWlanAsicIntEnable, 4, sim::kWlanAsicWlanBit);
    EXPECT_TRUE(r.irq()) << c.source;
    EXPECT_FALSE(r.fiq()) << c.source;
    if (c.enable) {
      r.m.write(c.enable, 4, 0);  // the group's enable masks its status and its main bits
      EXPECT_EQ(r.m.read(c.status, 4), 0u) << c.source;
      EXPECT_EQ(r.m.read(kMainStatus1, 4), 0u) << c.source;
      EXPECT_FALSE(r.irq()) << c.source;
      r.m.write(c.enable, 4, 0xffffffff);
      EXPECT_TRUE(r.irq()) << c.source;
    }
    r.m.write(c.clear, 4, bit);
    EXPECT_FALSE(r.wlan.source_pending(c.source)) << c.source;
    EXPECT_FALSE(r.irq()) << c.source;
  }
  Rig r;
  r.m.write(sim::kWlanAsicIntEnable, 4, sim::kWlanAsicWlanBit);
  r.m.write(kMainEnable0, 4, 1u << 7);
  r.wlan.raise_source(7);
  EXPECT_TRUE(r.fiq());
  EXPECT_FALSE(r.irq());
  EXPECT_EQ(r.m.read(kMainStatus0, 4), 1u << 7);
  r.m.write(kMainStatus0, 4, 0);  // read only
  EXPECT_EQ(r.m.read(kMainStatus0, 4), 1u << 7);
  r.m.write(sim::kWlanAsicIntEnable, 4, 0);
  EXPECT_FALSE(r.fiq());
  EXPECT_FALSE(r.wlan.source_pending(200));
}

// Clamp bit 0: power good (bit 31) drops 38 ticks later and the core's engine control
// resets; released, power good comes back as late. Engine stop bit 1: stopped (bit 14)
// follows 77 ticks later. Each hold keeps the old state until released.
TEST(ChipWlan, ClampAndEngineStopFollowTheirRequests) {
  Rig r;
  r.m.write(sim::kWlanDxeCtrl, 4, 0x1);
  r.m.write(sim::kWlanClamp, 4, 0x80000000u);  // bit 31 is not the firmware's
  r.run(sim::kWlanClampTicks);
  EXPECT_EQ(r.m.read(sim::kWlanClamp, 4), 0x80000000u) << "unclamped: power good";
  r.m.write(sim::kWlanClamp, 4, 1);
  r.run(sim::kWlanClampTicks - 1);
  EXPECT_EQ(r.m.read(sim::kWlanClamp, 4), 0x80000001u);
  r.run(1);
  EXPECT_EQ(r.m.read(sim::kWlanClamp, 4), 1u);
  EXPECT_EQ(r.m.read(sim::kWlanDxeCtrl, 4), 0u) << "the clamped core's engine control resets";
  r.wlan.hold_clamp(true);
  r.m.write(sim::kWlanClamp, 4, 0);
  r.run(1000);
  EXPECT_EQ(r.m.read(sim::kWlanClamp, 4), 0u);
  r.wlan.hold_clamp(false);
  EXPECT_EQ(r.m.read(sim::kWlanClamp, 4), 0x80000000u);

  r.m.write(sim::kWlanDxeCtrl, 4, 0x2 | 1u << 14);  // bit 14 is not the firmware's
  EXPECT_EQ(r.m.read(sim::kWlanDxeCtrl, 4), 0x2u);
  r.run(sim::kWlanDxeTicks - 1);
  EXPECT_EQ(r.m.read(sim::kWlanDxeCtrl, 4), 0x2u);
  r.run(1);
  EXPECT_EQ(r.m.read(sim::kWlanDxeCtrl, 4), 0x2u | 1u << 14);
  r.wlan.hold_dxe(true);
  r.m.write(sim::kWlanDxeCtrl, 4, 0);
  r.run(1000);
  EXPECT_EQ(r.m.read(sim::kWlanDxeCtrl, 4), 1u << 14);
  r.wlan.hold_dxe(false);
  EXPECT_EQ(r.m.read(sim::kWlanDxeCtrl, 4), 0u);
}

TEST(ChipWlan, BridgeAcknowledgementMutexAndScratch) {
  Rig r;
  EXPECT_EQ(r.m.read(sim::kWlanA2xbStatus, 4), 0x80000000u) << "idle";
  r.m.write(sim::kWlanA2xbStatus, 4, 0xffffffff);  // only bit 6 is kept
  EXPECT_EQ(r.m.read(sim::kWlanA2xbStatus, 4), 0x80000040u);
  r.wlan.bridge_busy(true);
  EXPECT_EQ(r.m.read(sim::kWlanA2xbStatus, 4), 0x40u);

  r.m.write(sim::kWlanCcuAck, 4, 4);
  r.m.write(sim::kWlanCcuAck, 4, 4);  // still set: no new acknowledgement
  r.m.write(sim::kWlanCcuAck, 4, 0);
  r.m.write(sim::kWlanCcuAck, 4, 6);
  EXPECT_EQ(r.wlan.ccu_acks(), 2u);

  r.m.write(sim::kWlanCcuMutex7, 4, 0x80000000u | 5u << 8);
  EXPECT_EQ(r.m.read(sim::kWlanCcuMutex7, 4), 0x0505u) << "the requester owns it";
  r.m.write(sim::kWlanCcuMutex7, 4, 9u << 8);  // without bit 31: no request
  EXPECT_EQ(r.m.read(sim::kWlanCcuMutex7, 4) & 0xffff, 0x0505u);
  r.wlan.ccu_mutex7_owner(3);
  EXPECT_EQ(r.m.read(sim::kWlanCcuMutex7, 4), 0x0503u);
  r.wlan.ccu_mutex7_owner(-1);
  EXPECT_EQ(r.m.read(sim::kWlanCcuMutex7, 4), 0x0505u);

  r.m.write(sim::kWlanScratch, 4, 0x12345678);
  EXPECT_EQ(r.m.read(sim::kWlanScratch, 4), 0x12345678u);
  r.wlan.break_scratch(true);
  EXPECT_EQ(r.m.read(sim::kWlanScratch, 4), ~0x12345678u);
  r.wlan.break_scratch(false);
  EXPECT_EQ(r.m.read(sim::kWlanScratch, 4), 0x12345678u);
}

// A power collapse returns the core's and the engine's registers to their values at
// build; the ADU's own registers keep theirs.
TEST(ChipWlan, CollapseRestoresTheValuesAtBuildButTheAdus) {
  Rig r;
  const uint32_t agc = 0xfb013cb4;  // 60 at build
  r.m.write(agc, 4, 99);
  r.m.write(0xfb081100, 4, 7);           // created after build: 0
  r.m.write(0xfb082810, 4, 0x55);        // the ADU's
  r.m.write(0xfb202488, 4, 0x1234);      // the engine's
  r.wlan.collapse();
  EXPECT_EQ(r.m.read(agc, 4), 60u);
  EXPECT_EQ(r.m.read(0xfb081100, 4), 0u);
  EXPECT_EQ(r.m.read(0xfb082810, 4), 0x55u);
  EXPECT_EQ(r.m.read(0xfb202488, 4), 0u);
}

}  // namespace
