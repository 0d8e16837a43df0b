// The subsystem clock controller: root generators (select, half-unit divider, dual-edge
// M/N with NOT(N - M) in the N register), the PLL (L x reference, lock and vote bits),
// branch clocks' off bit, and the frequency counter whose count the firmware turns into
// 4000 x ((9600 x count + 47171) / 65543) Hz.
#include <gtest/gtest.h>

#include <vector>

#include "chip.h"
#include "chip_pwr_clock.h"
#include "clock_test_support.h"

namespace {

constexpr uint32_t kCpu = sim::kClkCpuRcg;
constexpr uint32_t kSleepRcg = 0xfb21b180;

uint64_t counted_hz(uint32_t count) { return 4000ull * ((9600ull * count + 47171) / 65543); }

struct Rig {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  sim::ClockController& cc = chip.clock_controller();
  // The PLL running: L, the 24 MHz reference or the crystal.
  void pll(uint32_t l, bool reference24) {
    m.write(sim::kClkReference, 4, reference24 ? 0x6 : 0);
    m.write(sim::kClkPllMode + 4, 4, l);
    m.write(sim::kClkPllMode, 4, 7);
  }
  uint64_t hz(uint32_t cfg, uint32_t mreg = 0, uint32_t nreg = 0) {
    m.write(kCpu + 8, 4, mreg);
    m.write(kCpu + 12, 4, nreg);
    m.write(kCpu + 4, 4, cfg);
    return cc.domain_hz(kCpu);
  }
  uint32_t measure(uint32_t mux, uint32_t select = 0x198) {
    m.write(sim::kClkDebugMux, 4, mux);
    m.write(sim::kGccDebugCtl, 4, 0x13000 | select);
    m.write(sim::kGccCountCtl, 4, 0x8000);
    m.write(sim::kGccCountCtl, 4, 0x8000 | 1u << 20);
    return m.read(sim::kGccCountStatus, 4);
  }
};

TEST(ChipPwrClock, GeneratorFrequenciesFollowSelectDividerAndMN) {
  Rig r;
  struct Case {
    const char* what;
    uint32_t l;
    bool reference24;
    uint32_t cfg, mreg, nreg;
    uint64_t hz;
  };
  const uint32_t n4m1 = static_cast<uint16_t>(~(4u - 1));
  const Case cases[] = {
      {"boot CPU: PLL half rate, divider 4", 40, true, 0x103, 0, 0, 240000000},
      {"PLL of L 50 on the crystal, full rate", 50, false, 0x200, 0, 0, 960000000},
      {"PLL full rate, half-unit divider 3", 40, true, 0x202, 0, 0, 640000000},
      {"crystal", 40, true, 0x000, 0, 0, 19200000},
      {"crystal, divider field 1 divides by 1", 40, true, 0x001, 0, 0, 19200000},
      {"crystal, half-unit divider 32", 40, true, 0x01f, 0, 0, 1200000},
      {"sleep oscillator", 40, true, 0x600, 0, 0, 32768},
      {"crystal M/N 1/4", 40, true, 0x2000, 1, n4m1, 4800000},
      {"M/N off: the registers are ignored", 40, true, 0x000, 1, n4m1, 19200000},
      {"an unknown select", 40, true, 0x300, 0, 0, 0},
  };
  for (const Case& c : cases) {
    r.pll(c.l, c.reference24);
    EXPECT_EQ(r.hz(c.cfg, c.mreg, c.nreg), c.hz) << c.what;
  }
  r.m.write(sim::kClkPllMode, 4, 6);  // output off
  EXPECT_EQ(r.hz(0x200), 0u) << "the PLL off gives nothing";
  EXPECT_EQ(r.m.read(kSleepRcg + 4, 4), 0x600u) << "the sleep clock runs from the sleep oscillator out of reset";
  EXPECT_EQ(r.cc.domain_hz(kSleepRcg), 32768u);
}

// The count read back, put through the firmware's formula, gives the generator's
// frequency (to the counter's 4 kHz step), and the miscount a test adds.
TEST(ChipPwrClock, CounterCountsTheSelectedGenerator) {
  Rig r;
  r.pll(40, true);
  r.hz(0x103);
  uint32_t s = r.measure(0x011);
  EXPECT_EQ(s >> 25 & 1, 1u) << "done";
  EXPECT_EQ(counted_hz(s & 0x1ffffff), 240000000u);
  EXPECT_EQ(r.cc.measurements(), 1u);
  r.m.write(kSleepRcg + 4, 4, 0x000);  // the sleep generator on the crystal
  EXPECT_EQ(counted_hz(r.measure(0x012) & 0x1ffffff), 19200000u);
  r.cc.set_measurement_offset_hz(100000);
  EXPECT_EQ(counted_hz(r.measure(0x011) & 0x1ffffff), 240100000u);
  r.cc.set_measurement_offset_hz(-300000000);
  EXPECT_EQ(r.measure(0x011), 1u << 25) << "a negative frequency counts nothing";
  r.cc.set_measurement_offset_hz(0);
  EXPECT_EQ(r.measure(0x011, 0x197), 1u << 25) << "another debug select";
  EXPECT_EQ(r.measure(0x0ff), 1u << 25) << "a mux value without a clock";
  EXPECT_EQ(r.cc.measurements(), 6u);
  r.m.write(sim::kGccCountCtl, 4, 0x8000 | 1u << 20);  // still started: no new measurement
  EXPECT_EQ(r.cc.measurements(), 6u);
  r.m.write(sim::kGccCountCtl, 4, 0x8000);
  EXPECT_EQ(r.m.read(sim::kGccCountStatus, 4), 0u) << "stopped";
}

// Every clock of the subsystem's debug mux is counted from its own generator: each of the
// nine generators runs the crystal at another half-unit divider.
TEST(ChipPwrClock, EachDebugMuxClockIsCountedFromItsGenerator) {
  Rig r;
  struct Row {
    uint32_t generator;
    std::vector<uint32_t> ids;
  };
  const Row rows[] = {
      {0xfb21b0a0, {0x01c, 0x016, 0x029}},
      {0xfb21b0c0, {0x017, 0x01d, 0x01e, 0x01f, 0x020}},
      {0xfb21b0e0, {0x021, 0x022, 0x023}},
      {0xfb21b100, {0x024}},
      {0xfb21b1a0, {0x013, 0x01b}},
      {0xfb21b180, {0x012, 0x01a}},
      {0xfb21b120, {0x026, 0x011, 0x02a, 0x014, 0x015, 0x025}},
      {0xfb21b140, {0x018}},
      {0xfb21b160, {0x019}},
  };
  uint32_t field = 1;
  for (const Row& row : rows) r.m.write(row.generator + 4, 4, field++);
  field = 1;
  for (const Row& row : rows) {
    const uint64_t hz = 2 * 19200000ull / (field + 1);
    for (uint32_t id : row.ids)
      EXPECT_EQ(counted_hz(r.measure(id) & 0x1ffffff), hz / 4000 * 4000) << std::hex << id;
    ++field;
  }
}

TEST(ChipPwrClock, UpdateBitsBranchesAndPllLock) {
  Rig r;
  r.m.write(kCpu, 4, 1);
  EXPECT_EQ(r.m.read(kCpu, 4) & 1, 1u);
  sim_test::run_events_for(r.chip.clock(), sim::kClkRcgUpdateTicks);
  EXPECT_EQ(r.m.read(kCpu, 4) & 1, 0u) << "the update is taken";
  r.cc.hold_rcg_update(true);
  r.m.write(kCpu, 4, 1);
  sim_test::run_events_for(r.chip.clock(), 100);
  EXPECT_EQ(r.m.read(kCpu, 4) & 1, 1u) << "held";
  r.cc.hold_rcg_update(false);
  r.m.write(kCpu, 4, 0);

  for (uint32_t b : {sim::kClkBranchFirst, 0xfb21b040u, sim::kClkBranchLast}) {
    r.m.write(b, 4, 0x80000001);
    EXPECT_EQ(r.m.read(b, 4), 1u) << std::hex << b << ": enabled is on";
    r.m.write(b, 4, 0x00010000);
    EXPECT_EQ(r.m.read(b, 4), 0x80010000u) << std::hex << b << ": disabled is off";
  }
  r.m.write(0xfb21b020, 4, 0);  // a block reset register: no off bit
  EXPECT_EQ(r.m.read(0xfb21b020, 4), 0u);

  r.cc.set_pll_lock_polls(2);
  r.m.write(sim::kClkPllMode, 4, 0x2);  // reset held: no lock however long
  EXPECT_EQ(r.m.read(sim::kClkPllStatus, 4), 0u);
  EXPECT_EQ(r.cc.pll_status_reads(), 0u);
  r.m.write(sim::kClkPllMode, 4, 0x6);
  EXPECT_EQ(r.m.read(sim::kClkPllStatus, 4), 0u);
  EXPECT_EQ(r.m.read(sim::kClkPllStatus, 4), 0u);
  EXPECT_EQ(r.m.read(sim::kClkPllStatus, 4), 1u << 16);
  EXPECT_EQ(r.cc.pll_status_reads(), 3u);
  r.m.write(sim::kClkPllMode, 4, 0x6 | 1u << 20);
  EXPECT_EQ(r.m.read(sim::kClkPllStatus, 4), 1u << 16 | 1u << 17) << "the vote";
  r.m.write(sim::kClkPllStatus, 4, 0);  // read only
  EXPECT_EQ(r.m.read(sim::kClkPllStatus, 4), 1u << 16 | 1u << 17);
}

}  // namespace
