// The boot clock set-up seen from the clock controller's registers: every write of
// the sequence in order, the values kept from what the registers held, and the
// waits between the steps in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "boot.h"
#include "boot_debug.h"
#include "boot_harness.h"
#include "chip.h"
#include "firmware_test.h"
#include "timer_test_support.h"

namespace {

constexpr uint32_t kTimerAccess = 0xFB211040;
constexpr uint32_t kBootClockCtl = 0xFB21B024;
constexpr uint32_t kReference = 0xFB21C004;
constexpr uint32_t kPllMode = 0xFB21B1C0;
constexpr uint32_t kPllL = 0xFB21B1C4;
constexpr uint32_t kPllM = 0xFB21B1C8;
constexpr uint32_t kPllN = 0xFB21B1CC;
constexpr uint32_t kPllUser = 0xFB21B1D0;
constexpr uint32_t kPllConfig = 0xFB21B1D4;
constexpr uint32_t kCpuCommand = 0xFB21B120;
constexpr uint32_t kCpuConfig = 0xFB21B124;

struct Write {
  uint64_t at;  // virtual ticks
  uint32_t old_value, written;
};
std::map<uint32_t, std::vector<Write>>& writes() {
  static std::map<uint32_t, std::vector<Write>> w;
  return w;
}

// The clock set-up runs between the boot's progress codes 0x30 and 0x33; only
// the writes in between are its own.
// Its codes go to the progress register only: the debug record keeps 0x30.
bool g_in_setup;
std::vector<uint32_t> g_codes;
uint32_t g_record_at_end;
void watch_progress(sim::Chip& chip) {
  sim::Register& r = chip.memory().reg(0xFB21C088);
  auto chained = r.on_write;
  r.on_write = [chained](uint32_t old_value, uint32_t written) {
    const uint32_t code = written >> 1 & 0xff;
    if (g_in_setup && code != 0x33) g_codes.push_back(code);
    if (code == 0x30) g_in_setup = true;
    if (code == 0x33) {
      g_in_setup = false;
      g_record_at_end = sim::Chip::current().memory().read(BOOT_DEBUG_RECORD_ADDR + BOOT_DEBUG_PROGRESS, 4);
    }
    if (chained) chained(old_value, written);
  };
}

// Records the set-up's writes of a register, keeping the chip's own hook.
void watch(sim::Chip& chip, uint32_t address) {
  sim::Register& r = chip.memory().reg(address);
  auto chained = r.on_write;
  r.on_write = [address, chained](uint32_t old_value, uint32_t written) {
    if (g_in_setup) writes()[address].push_back({sim::Chip::current().clock().now(), old_value, written});
    if (chained) chained(old_value, written);
  };
}
std::vector<uint32_t> values(uint32_t address) {
  std::vector<uint32_t> v;
  for (const Write& w : writes()[address]) v.push_back(w.written);
  return v;
}

struct Case {
  const char* name;
  uint32_t reference;  // what the reference register holds at reset
  uint32_t config;     // the PLL configuration register at reset
  uint32_t mode;       // the PLL mode register at reset
  uint32_t user;       // the PLL user control at reset
  uint32_t boot_ctl;   // 0xFB21B024 at reset
  uint32_t cpu_cmd;    // the CPU generator's command register at reset
};
const Case kCases[] = {
    // Crystal reference: L = 50, mode bit 4 clear; a configuration to replace.
    {"crystal", 0x00000000, 0x0400400D, 0x0000003F, 0xFFFFFFFF, 0x0F000801, 0x0000001E},
    // 24 MHz reference (bit 2): L = 40, mode bit 4 set; the other two values to replace.
    {"24 MHz", 0xFF800E04, 0x0200403D, 0x00000009, 0x00000000, 0x00000000, 0x00000000},
    {"24 MHz bit 1", 0x00000002, 0x00141200, 0x00000001, 0x30000300, 0xFFFFFFFF, 0x00000012},
    // Any other configuration stays.
    {"other configuration", 0x00000000, 0x0300403C, 0x00000000, 0x12345678, 0x00000000, 0x00000004},
};
const Case* g_case;

constexpr uint64_t Us(uint64_t us) { return us * 19200 / 1000; }

void BootWithRegisters(sim::Chip& chip) {
  const Case& c = *g_case;
  writes().clear();
  g_in_setup = false;
  g_codes.clear();
  watch_progress(chip);
  chip.memory().hw_set(kCpuCommand, c.cpu_cmd);
  chip.memory().hw_set(kReference, c.reference);
  chip.memory().hw_set(kPllConfig, c.config);
  chip.memory().hw_set(kPllMode, c.mode);
  chip.memory().hw_set(kPllUser, c.user);
  chip.memory().hw_set(kBootClockCtl, c.boot_ctl);
  for (uint32_t a : {kTimerAccess, kBootClockCtl, kReference, kPllMode, kPllL, kPllM, kPllN, kPllUser, kPllConfig,
                     kCpuCommand, kCpuConfig})
    watch(chip, a);
  timer_test::install_interrupt_controller();
  boot_harness::power_on(chip);
  boot_harness::run_boot(chip);
  ASSERT_FALSE(chip.core().halted()) << c.name;

  const bool ref24 = (c.reference & 0x6) != 0;
  ASSERT_FALSE(writes()[kTimerAccess].empty());
  EXPECT_EQ(writes()[kTimerAccess][0].written, 0x3Fu) << c.name;
  ASSERT_FALSE(writes()[kBootClockCtl].empty());
  const Write& ctl = writes()[kBootClockCtl][0];
  // Bits 11 and 26:24 cleared, bit 1 set, the others as read (bit 31 reads a status).
  EXPECT_EQ(ctl.written & 0x7FFFFFFFu, ((ctl.old_value & ~(1u << 11 | 7u << 24)) | 0x2u) & 0x7FFFFFFFu) << c.name;

  // The reference: bits 22:16 and 8:0 kept, then bits 5, 4 and 3 one write each;
  // bit 3 cleared again, then 600 us before the PLL is touched.
  const std::vector<Write>& ref = writes()[kReference];
  ASSERT_GE(ref.size(), 4u) << c.name;
  const uint32_t kept = ref[0].old_value & (0x7Fu << 16 | 0x1FFu);
  EXPECT_EQ(ref[0].written, kept | 0x20u) << c.name;
  EXPECT_EQ(ref[1].written, kept | 0x30u) << c.name;
  EXPECT_EQ(ref[2].written, kept | 0x38u) << c.name;
  EXPECT_EQ(ref[3].written, ref[3].old_value & ~0x8u) << c.name;
  ASSERT_FALSE(writes()[kPllL].empty());
  EXPECT_GE(writes()[kPllL][0].at - ref[3].at, Us(600)) << c.name;

  // The PLL: configuration replaced only for the three known values, L by the
  // reference, M and N zero.
  const bool replaced = c.config == 0x0400400D || c.config == 0x0200403D || c.config == 0x00141200;
  EXPECT_EQ(values(kPllConfig), replaced ? std::vector<uint32_t>{0x0300403D} : std::vector<uint32_t>{}) << c.name;
  EXPECT_EQ(values(kPllL), std::vector<uint32_t>{ref24 ? 40u : 50u}) << c.name;
  EXPECT_EQ(values(kPllM), std::vector<uint32_t>{0}) << c.name;
  EXPECT_EQ(values(kPllN), std::vector<uint32_t>{0}) << c.name;

  // User control: masked, then bit 0, bit 3, bits 29:28, post-divider 9:8 = 1.
  ASSERT_FALSE(writes()[kPllUser].empty());
  const uint32_t u = writes()[kPllUser][0].old_value & 0xCFCF8CF6u;
  EXPECT_EQ(values(kPllUser), (std::vector<uint32_t>{u, u | 0x1, u | 0x9, u | 0x30000009,
                                                     ((u | 0x30000009) & ~0x300u) | 0x100u}))
      << c.name;

  // Mode: bits 3:0 kept with bit 4 by the reference; then one lock attempt from
  // mode AND 0x38: reset, bit 1, 5 us, bits 2:1, 50 us, locked: bits 2:0.
  ASSERT_FALSE(writes()[kPllMode].empty());
  const uint32_t setup = (writes()[kPllMode][0].old_value & 0xF) | (ref24 ? 0x10u : 0u);
  const uint32_t m = setup & 0x38;
  EXPECT_EQ(values(kPllMode), (std::vector<uint32_t>{setup, m, m | 0x2, m | 0x6, m | 0x7})) << c.name;
  const std::vector<Write>& mode = writes()[kPllMode];
  if (mode.size() == 5) {
    EXPECT_GE(mode[3].at - mode[2].at, Us(5)) << c.name;
    EXPECT_GE(mode[4].at - mode[3].at, Us(50)) << c.name;
  }

  // The CPU moves to select 1, half-unit divider 4, with one update command.
  ASSERT_FALSE(writes()[kCpuConfig].empty());
  EXPECT_EQ(writes()[kCpuConfig][0].written, 0x103u) << c.name;
  ASSERT_FALSE(writes()[kCpuCommand].empty());
  const Write& cmd = writes()[kCpuCommand][0];
  EXPECT_EQ(cmd.written, (cmd.old_value & 0x80000013u) | 1u) << c.name;
  EXPECT_EQ(cmd.old_value, c.cpu_cmd) << c.name;
  EXPECT_EQ(cmd.written, (c.cpu_cmd & 0x13u) | 1u) << c.name;
  EXPECT_GT(cmd.at, writes()[kCpuConfig][0].at - 1) << c.name;

  EXPECT_EQ(g_codes, (std::vector<uint32_t>{25, 28, 29, 30, 32})) << c.name;
  EXPECT_EQ(g_record_at_end, 0x30u) << c.name;
}

TEST(ClockBoot, RegisterSequenceKeepsTheResetValuesItMust) {
  for (const Case& c : kCases) {
    g_case = &c;
    sim::testing::run_isolated(BootWithRegisters);
  }
}

// Each attempt polls the lock 25 times, 10 us apart; a failed attempt writes
// code 35 and starts again from the PLL's reset.
struct LockCase {
  uint32_t polls_before_lock;
  uint32_t attempts;  // the one that sees the lock
};
const LockCase kLocks[] = {{24, 1}, {25, 2}, {3 * 25 + 7, 4}};
const LockCase* g_lock;

void LateLock(sim::Chip& chip) {
  const LockCase& l = *g_lock;
  writes().clear();
  g_in_setup = false;
  g_codes.clear();
  watch_progress(chip);
  watch(chip, kPllMode);
  watch(chip, kCpuConfig);
  chip.clock_controller().set_pll_lock_polls(l.polls_before_lock);
  timer_test::install_interrupt_controller();
  boot_harness::power_on(chip);
  boot_harness::run_boot(chip);
  ASSERT_FALSE(chip.core().halted()) << l.polls_before_lock;
  EXPECT_EQ(chip.clock_controller().pll_status_reads(), l.polls_before_lock + 1);
  std::vector<uint32_t> codes = {25};
  for (uint32_t a = 1; a < l.attempts; ++a) codes.insert(codes.end(), {28, 35});
  codes.insert(codes.end(), {28, 29, 30, 32});
  EXPECT_EQ(g_codes, codes) << l.polls_before_lock;
  const std::vector<Write>& mode = writes()[kPllMode];
  ASSERT_EQ(mode.size(), 1 + 3 * l.attempts + 1) << l.polls_before_lock;
  EXPECT_EQ(mode.back().written & 7u, 7u);
  // Between the last attempt's start (bits 2:1) and the lock: 50 us, then 10 us per
  // poll that did not see it.
  const uint32_t misses = l.polls_before_lock - 25 * (l.attempts - 1);
  EXPECT_GE(mode.back().at - mode[mode.size() - 2].at, Us(50) + misses * Us(10)) << l.polls_before_lock;
  EXPECT_EQ(values(kCpuConfig), std::vector<uint32_t>{0x103});
}

TEST(ClockBoot, PllLockingLateTakesOneMoreAttemptPerTwentyFivePolls) {
  for (const LockCase& l : kLocks) {
    g_lock = &l;
    sim::testing::run_isolated(LateLock);
  }
}

// No lock in 50 attempts: the fatal error with no arguments, and the CPU is never moved.
FW_TEST(ClockBoot, PllThatNeverLocksEndsAfterFiftyAttempts) {
  writes().clear();
  g_in_setup = false;
  g_codes.clear();
  watch_progress(chip);
  watch(chip, kCpuConfig);
  chip.clock_controller().set_pll_lock_polls(50 * 25);
  timer_test::install_interrupt_controller();
  boot_harness::power_on(chip);
  boot_harness::run_boot(chip);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Failed to enable PLL!");
  EXPECT_EQ(chip.halt().file, "ClockKVTBoot");
  for (uint32_t a : chip.halt().args) EXPECT_EQ(a, 0u);
  EXPECT_EQ(chip.clock_controller().pll_status_reads(), 50u * 25);
  EXPECT_EQ(std::count(g_codes.begin(), g_codes.end(), 35u), 50);
  EXPECT_EQ(std::count(g_codes.begin(), g_codes.end(), 29u), 0);
  EXPECT_TRUE(writes()[kCpuConfig].empty());
}

}  // namespace
