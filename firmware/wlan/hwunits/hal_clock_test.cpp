// Bandwidth clock switching and the system timer.
#include <gtest/gtest.h>

#include <vector>

#include "diag_test_support.h"
#include "firmware_test.h"
#include "hal_clock.h"
#include "hal_context.h"
#include "hal_phy.h"
#include "hwunits_callees.h"

namespace {

TEST(HalClock, BandwidthMapAndTickConversion) {
  struct Case {
    uint32_t cb, bw;
  } cases[] = {{0, 20}, {1, 40}, {3, 40}, {4, 80}, {10, 80}, {11, 20}, {255, 20}};
  for (const Case& c : cases) EXPECT_EQ(halClock_BandwidthFromCbState(c.cb), c.bw) << c.cb;
  EXPECT_EQ(halSysTimerTicksToUs(192), 10u);
  EXPECT_EQ(halSysTimerTicksToUs(19200000ull * 300), 300000000u);
}

uint32_t root_cfg(sim::Chip& chip, int i) { return chip.memory().hw_value(HAL_CLOCK_ROOTS[i]); }

FW_TEST(HalClock, SwitchProgramsRootsBranchesAndSelectOncePerBandwidth) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  chip.memory().reg(0xfb016000).value = 0x1234;  // saved and restored around the switch
  host.component([] { halClock_SetBandwidth(nullptr, 4); });
  EXPECT_EQ(halClock_CurrentBandwidth(), 80u);
  const uint32_t want80[4] = {2 << 8 | 5, 2 << 8 | 5, 1 << 8 | 3, 1 << 8 | 7};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(root_cfg(chip, i), want80[i]) << i;
    EXPECT_EQ(chip.memory().hw_value(HAL_CLOCK_ROOTS[i] - 4), 0x2u) << i;  // enabled, update taken
  }
  EXPECT_EQ(chip.memory().hw_value(0xfb21c004) >> 16 & 0xf, 0xau);  // select 2 in both fields
  // Every branch back on with divider 0, the third with divider 3 at 80 MHz.
  for (int i = 0; i < 13; ++i)
    EXPECT_EQ(chip.memory().hw_value(HAL_CLOCK_BRANCHES[i]), i == 2 ? 3u << 16 | 1 : 1u) << i;
  EXPECT_EQ(chip.memory().hw_value(0xfb016000), 0x1234u);
  EXPECT_EQ(chip.memory().hw_value(0xfb013418), 1u);
  chip.memory().reg(HAL_CLOCK_ROOTS[0]).value = 0;
  host.component([] { halClock_SetBandwidth(nullptr, 10); });  // 80 again: no switch
  EXPECT_EQ(root_cfg(chip, 0), 0u);
  host.component([] { halClock_SetBandwidth(nullptr, 11); });
  EXPECT_EQ(halClock_CurrentBandwidth(), 20u);
  EXPECT_EQ(root_cfg(chip, 1), 1u << 8 | 11);
  EXPECT_EQ(chip.memory().hw_value(HAL_CLOCK_BRANCHES[2]), 1u << 16 | 1);  // divider 1 at 20 MHz
  EXPECT_EQ(chip.memory().hw_value(0xfb21c004) >> 16 & 0xf, 0u);
  // Forgotten, the bandwidth is the initial 0x7fffffff again, which no switch matches.
  halClock_ForgetBandwidth();
  EXPECT_EQ(halClock_CurrentBandwidth(), 0x7fffffffu);
  uint64_t ticks = 0, before = chip.clock().counter();
  host.component([&] { ticks = halSysTimerGetTicks(); });
  EXPECT_GE(ticks, before);
  EXPECT_LE(ticks, chip.clock().counter());
}

FW_TEST(HalClock, RootThatNeverTakesItsUpdateEndsInTheFatalPath) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  chip.memory().reg(HAL_CLOCK_ROOTS[2] - 4).self_clearing = 0;
  // The boot's bring-up check left 20 MHz: 40 MHz switches.
  host.component([] { halClock_SetBandwidth(nullptr, 1); });
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "halClock_SetRoot: root 0x%x not updated in %d us");
  EXPECT_EQ(chip.halt().file, "hal_clock");
}

// The PHY's bandwidth word: a channel of the same class leaves the clocks alone, the
// word 0x7fffffff the wake-up leaves switches them again although the clocks last
// took that bandwidth (a power collapse lost the roots).
FW_TEST(HalClock, PhyBandwidthWordSwitchesOnAClassChangeAndAfterAWakeUp) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  tHalMacContext* pMac = nullptr;
  host.component([&] {
    pMac = halGetMacContext();
    pMac->hphy.regGlobal = 0x7fffffff;
    halSetPhyBandwidth(36, 1);
  });
  ASSERT_NE(pMac, nullptr);
  EXPECT_EQ(pMac->hphy.regGlobal, 40u);
  EXPECT_EQ(root_cfg(chip, 0), 2u << 8 | 5);
  EXPECT_EQ(chip.memory().hw_value(HAL_CLOCK_BRANCHES[2]), 3u << 16 | 1);  // divider 3 at 40 MHz
  for (int i = 0; i < 4; ++i) chip.memory().reg(HAL_CLOCK_ROOTS[i]).value = 0;
  host.component([] { halSetPhyBandwidth(40, 2); });
  EXPECT_EQ(root_cfg(chip, 0), 0u) << "same class: no switch";
  host.component([&] {
    pMac->hphy.regGlobal = 0x7fffffff;
    halSetPhyBandwidth(40, 2);
  });
  EXPECT_EQ(root_cfg(chip, 0), 2u << 8 | 5);
  EXPECT_EQ(root_cfg(chip, 1), 1u << 8 | 5);
  EXPECT_EQ(pMac->hphy.regGlobal, 40u);
}


// The order the registers see during a switch: at the roots' programming the MAC
// clock gate is shut, the change requested, the three saved registers zeroed, the
// branches off and the select written; the third branch takes its divider with its
// outputs off, and only 1 us later its output; the saved registers come back.
FW_TEST(HalClock, SwitchOrderAsTheRegistersSeeIt) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  sim::AddressSpace& m = chip.memory();
  const uint32_t saved[3] = {0xfb016400, 0xfb013000, 0xfb016000};
  for (uint32_t i = 0; i < 3; ++i) m.hw_set(saved[i], 0x11 * (i + 1));
  struct Write {
    uint64_t at;
    uint32_t value;
  };
  std::vector<Write> third;
  m.reg(HAL_CLOCK_BRANCHES[2]).on_write = [&](uint32_t, uint32_t) {
    third.push_back({chip.clock().now(), m.hw_value(HAL_CLOCK_BRANCHES[2])});
  };
  std::vector<uint32_t> at_roots;
  m.reg(HAL_CLOCK_ROOTS[0]).on_write = [&](uint32_t, uint32_t) {
    at_roots = {m.hw_value(saved[0]), m.hw_value(saved[1]), m.hw_value(saved[2]), m.hw_value(0xfb013418),
                m.hw_value(0xfb012028), m.hw_value(HAL_CLOCK_BRANCHES[0]), m.hw_value(HAL_CLOCK_BRANCHES[11]),
                m.hw_value(0xfb21c004) >> 16 & 0xf};
  };
  // A root's select: bit 1 (enable) set first, then bit 0 (the update request) alone.
  std::vector<uint32_t> select_writes;
  m.reg(HAL_CLOCK_ROOTS[0] - 4).on_write = [&](uint32_t, uint32_t written) { select_writes.push_back(written); };
  host.component([] { halClock_SetBandwidth(nullptr, 2); });  // 20 -> 40
  m.reg(HAL_CLOCK_BRANCHES[2]).on_write = nullptr;
  m.reg(HAL_CLOCK_ROOTS[0]).on_write = nullptr;
  m.reg(HAL_CLOCK_ROOTS[0] - 4).on_write = nullptr;
  EXPECT_EQ(select_writes, (std::vector<uint32_t>{0x2, 0x3}));
  EXPECT_EQ(halClock_CurrentBandwidth(), 40u);
  EXPECT_EQ(at_roots, (std::vector<uint32_t>{0, 0, 0, 0, 1, 0, 0, 0x5}));
  // Off: divider 0, then outputs 0; on: divider 3 with outputs 0, written again after
  // the wait, then output 1.
  const std::vector<uint32_t> want = {0x00001, 0x00000, 0x30000, 0x30000, 0x30000, 0x30001};
  ASSERT_EQ(third.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(third[i].value, want[i]) << i;
  EXPECT_GE(third[4].at - third[3].at, sim::Clock::kTicksPerSecond / 1000000);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(m.hw_value(saved[i]), 0x11 * (i + 1)) << i;
  EXPECT_EQ(m.hw_value(0xfb013418), 1u);
}

}  // namespace

namespace {

// One branch: the divider in bits 16..19, then bits 0..1 from b (a = 0) or from a shifted
// left (b = 0), or left alone (both set); the branches off: every branch but the last
// with divider 0 and bits 0..1 clear; a root disabled clears bit 1 of its select.
FW_TEST(HalClock, BranchControlsAndTheBranchesOff) {
  diag_test::boot(chip);
  diag_test::Host host(chip);
  const uint32_t reg = HAL_CLOCK_BRANCHES[5];
  const struct {
    uint32_t before, divider, a, b, after;
  } rows[] = {
      {0x3, 7, 0, 1, 7u << 16 | 1}, {0x3, 2, 0, 0, 2u << 16},     {0x1, 9, 1, 0, 9u << 16 | 2},
      {0x1, 4, 3, 0, 4u << 16 | 2}, {0x2, 5, 1, 1, 5u << 16 | 2}, {0xf0003, 0x1f, 0, 3, 0xfu << 16 | 1},
  };
  for (const auto& r : rows) {
    chip.memory().hw_set(reg, r.before);
    host.component([&] { halClock_SetBranch(reg, r.divider, r.a, r.b); });
    EXPECT_EQ(chip.memory().hw_value(reg), r.after) << r.divider << " " << r.a << r.b;
  }
  for (uint32_t b : HAL_CLOCK_BRANCHES) chip.memory().hw_set(b, 0x30003);
  host.component([] { halClock_SetBranches(0, 20); });
  for (int i = 0; i < 12; ++i) EXPECT_EQ(chip.memory().hw_value(HAL_CLOCK_BRANCHES[i]), 0u) << i;
  EXPECT_EQ(chip.memory().hw_value(HAL_CLOCK_BRANCHES[12]), 0x30003u);
  const uint32_t select = HAL_CLOCK_ROOTS[1] - 4;
  chip.memory().hw_set(select, 0x2);
  host.component([&] { halClock_SetRoot(select, HAL_CLOCK_ROOTS[1], 0xb, 0x25, 0); });
  EXPECT_EQ(chip.memory().hw_value(select) & 0x2, 0u);
  EXPECT_EQ(root_cfg(chip, 1), 3u << 8 | 5);
}

}  // namespace
