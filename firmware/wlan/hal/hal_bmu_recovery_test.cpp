// The BMU error interrupt on the chip model: warnings, the system reset request,
// the coherency recovery of a loaded BMU, chain corruption, the generic recovery
// with BDs the DXE still holds, and hardware that does not go idle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip_wlan.h"
#include "firmware_test.h"
#include "hal_bmu.h"
#include "hal_bmu_recovery.h"
#include "hal_context.h"
#include "hal_regbckup.h"
#include "hal_table_entries.h"
#include "wlan_test_support.h"

namespace {

using sim::BmuModel;
using wlan_test::Rig;

// Both ends are included and up to two values are left out: range(1, 127, 50) gives 126 entries.
// The default skip of 0 leaves nothing out here because each caller starts at 1 or higher.
std::vector<uint32_t> range(uint32_t first, uint32_t last, uint32_t skip1 = 0, uint32_t skip2 = 0) {
  std::vector<uint32_t> v;
  for (uint32_t i = first; i <= last; ++i)
    if (i != skip1 && i != skip2) v.push_back(i);
  return v;
}

// The handler runs in the interrupt's context: its lines are in the IRQ ring.
bool logged(const char* text) {
  // Both rings are searched, so a match proves that the line was logged but not in which context.
  return wlan_test::logged(text, WLAN_LOG_RING_IRQ) || wlan_test::logged(text, WLAN_LOG_RING_TASK);
}

// Boots the firmware on the chip and records the writes to two registers. The hooks capture this
// object's address, so it must stay in place for as long as the chip can still write them.
struct Started {
  explicit Started(sim::Chip& c) : chip(c), rig(c) {
    auto rsp = rig.open_and_start();
    EXPECT_EQ(rsp.size(), 1u);
    // The capture copies the handler already installed before the assignment replaces it. Each
    // write is recorded and then passed on, so the register keeps its earlier behaviour.
    chip.memory().reg(0xfb080004).on_write = [this, old = chip.memory().reg(0xfb080004).on_write](uint32_t o,
                                                                                                 uint32_t w) {
      status_writes.push_back(w);
      if (old) old(o, w);
    };
    chip.memory().reg(0xfb080240).on_write = [this](uint32_t, uint32_t w) { extra_writes.push_back(w); };
  }
  // Takes BDs off the idle lists (held by the test).
  void take(const std::vector<uint32_t>& bds) {
    BmuModel& bmu = chip.wlan().bmu();
    // Putting the BDs on a BTQM chain claims them, and emptying that chain leaves them on no queue
    // at all. The pair 11, 10 is the last slot of the 12 by 11 table of saved queues.
    bmu.set_btqm_chain(11, 10, bds);
    bmu.set_btqm_chain(11, 10, {});
  }
  sim::Chip& chip;
  Rig rig;
  tHalMacContext* pMac = halGetMacContext();
  // A reference to the live state, so tests see the counters move without reading them again. It
  // is initialised from pMac and must stay declared after it.
  tHalBmuRecoveryState& s = pMac->hal.bmuRecovery;
  std::vector<uint32_t> status_writes, extra_writes;
};

// Warnings and the BTQM flag alone: counted and cleared, no recovery.
FW_TEST(HalBmuRecovery, WarningsOnlyCountAndClear) {
  struct Case {
    const char* name;
    uint32_t status, enable, extra;
  } cases[] = {
      {"release FIFO full", 1u << 9, 0xffffffffu, 0},
      {"not enough BDs", 1u << 0, 0xffffffffu, 0},
      {"BTQM flag only", 1u << 30, 0, 0x80000000u},
  };
  // One boot serves all the cases, so the warning counters carry over. That is why each case
  // compares against values read just before its own error.
  Started st(chip);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t fifo = st.s.fifoFullWarnings, low = st.s.notEnoughWarnings;
    st.status_writes.clear();
    st.extra_writes.clear();
    chip.memory().hw_set(0xfb080008, c.enable);
    chip.memory().hw_set(0xfb080240, c.extra);
    chip.wlan().bmu().inject_error(c.status);
    chip.run_until_idle();
    ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
    // The comparison adds 1 only in the case that raises this bit, so the other cases also prove
    // that the counter stays put.
    EXPECT_EQ(st.s.fifoFullWarnings, fifo + (c.status == 1u << 9));
    EXPECT_EQ(st.s.notEnoughWarnings, low + (c.status == 1u));
    EXPECT_EQ(st.s.coherencyRecoveries + st.s.genericRecoveries, 0u);
    // The order matters: first bits 1 to 28 in one write, then bit 30 alone. The same pair is
    // expected whichever bit was raised, even bit 0, which neither write contains.
    EXPECT_EQ(st.status_writes, (std::vector<uint32_t>{0x1ffffffeu, 0x40000000u}));
    if (c.extra) {
      EXPECT_EQ(st.extra_writes, std::vector<uint32_t>{0x800003ffu});
    }
  }
}

// A fatal error without a recovery for it ends in the system reset request.
void expect_reset(sim::Chip& chip, uint32_t status, bool disabled) {
  Started st(chip);
  const uint32_t history = gHalBmuTrace.errorIndex;
  // The trace is a global outside the started rig, so the flag is written in both cases and not
  // left to whatever an earlier test set.
  gHalBmuTrace.recoveryDisabled = disabled;
  chip.wlan().bmu().inject_error(status);
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  EXPECT_NE(chip.halt().message.find("WLAN FATAL HW Exception"), std::string::npos);
  // Only the disabled recovery leaves the error history alone.
  EXPECT_EQ(gHalBmuTrace.errorIndex, disabled ? history : history + 1);
}
// Bit 1 is outside HAL_BMU_COHERENCY_ERRORS (bits 7, 12, 26 and 27), so only the generic recovery
// could handle it, and this test does not turn that on.
FW_TEST(HalBmuRecovery, GenericRecoveryOffRequestsTheReset) { expect_reset(chip, 1u << 1, false); }
// Bit 7 is a coherency error that would otherwise be recovered, so the reset here comes from the
// disable flag.
FW_TEST(HalBmuRecovery, RecoveryDisabledRequestsTheReset) { expect_reset(chip, 1u << 7, true); }

FW_TEST(HalBmuRecovery, CoherencyRecoveryKeepsEveryChainAndRebuildsTheIdleLists) {
  Started st(chip);
  BmuModel& bmu = chip.wlan().bmu();
  ASSERT_TRUE(wlan_test::valid_stations(st.pMac, {2}));
  st.pMac->hal.systemRole = 1;
  // WQ 11 holds 10 BDs, station 2's queue 3 holds 4, the DXE holds BD 300 in its
  // prefetch and BDs 400-402 in channel 2's descriptors.
  const std::vector<uint32_t> wq11 = range(200, 209), txq = range(500, 503);
  st.take(wq11);
  for (uint32_t bd : wq11) bmu.hw_push(11, bd);
  bmu.set_btqm_chain(2, 3, txq);
  // The DXE's BDs leave the idle lists too, otherwise they would have two owners before the error
  // is even raised.
  bmu.set_btqm_chain(11, 10, {300, 400, 401, 402});
  bmu.set_btqm_chain(11, 10, {});
  chip.memory().hw_set(0xfb202050, 1u << 16 | 300);
  chip.memory().hw_set(0xfb202068, 1u << 2);
  // Each channel's descriptor registers lie 64 bytes apart, hence 64 * 2 for channel 2. The three
  // registers name BDs 400, 401 and 402, each with bit 23 set.
  for (uint32_t i = 0; i < 3; ++i) chip.memory().hw_set(sim::kDxeDescRegs[i] + 64 * 2, 1u << 23 | (400 + i));
  chip.memory().hw_set(0xfb0815a8, 1u << 28);
  std::vector<uint32_t> bcn;
  // Records just bit 28 of each write. The bit starts out set, and the expected 0 then 1 means
  // that the recovery clears it once and sets it again, with no further write.
  chip.memory().reg(0xfb0815a8).on_write = [&](uint32_t, uint32_t w) { bcn.push_back(w >> 28 & 1); };
  bmu.inject_error(1u << 7);
  chip.run_until_idle();
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(st.s.coherencyRecoveries, 1u);
  const char* passed[] = {"halBmu_BckupBdIndexMem PASSED", "halBmu_BckupWQInfo PASSED",
                          "halBmu_BckupBtqmStaConfigForBmuRestore PASSED", "halBmu_BckupWQCheckAndRestore PASSED",
                          "halBmu_BckupTxQCheckAndRestore PASSED", "ApVstaMgmt_SWQCheckAndRestore PASSED",
                          "halBmu_BckupMarkDxeBdUsage PASSED", "halBmu_BckupRestoreIdleBdList PASSED",
                          "halRegBckup_RestoreRegisters_RRI PASSED"};
  for (const char* p : passed) EXPECT_TRUE(logged(p)) << p;
  EXPECT_EQ(bmu.queue(11), wq11);
  // The station's frames are not put back on its own queue: the chain moves in order to WQ 25, and
  // the BTQM queue ends up empty.
  EXPECT_EQ(bmu.queue(25), txq);
  EXPECT_TRUE(bmu.btqm_chain(2, 3).empty());
  std::vector<uint32_t> cmem = range(1, 127), ddr;
  // BDs 1 to 127 belong to WQ 27 and 128 to 2047 to WQ 0. All 18 BDs in use are in the upper
  // range, so WQ 27 comes back full and WQ 0 holds 1920 - 18 = 1902.
  for (uint32_t bd = 128; bd <= 2047; ++bd)
    if ((bd < 200 || bd > 209) && bd != 300 && (bd < 400 || bd > 402) && (bd < 500 || bd > 503)) ddr.push_back(bd);
  EXPECT_EQ(bmu.queue(27), cmem);
  EXPECT_EQ(bmu.queue(0), ddr);
  EXPECT_EQ(bmu.check_ownership(), "");
  EXPECT_EQ(bcn, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(bmu.reset_pulses(), 1u);
  // A second error on the rebuilt state shows that the recovery leaves lists which it can itself
  // save and restore again.
  bmu.inject_error(1u << 7);
  chip.run_until_idle();
  EXPECT_EQ(st.s.coherencyRecoveries, 2u);
  EXPECT_EQ(bmu.check_ownership(), "");
}

FW_TEST(HalBmuRecovery, AChainThatLoopsIsFatal) {
  Started st(chip);
  BmuModel& bmu = chip.wlan().bmu();
  st.take({200, 201, 202});
  bmu.hw_push(11, 200);
  bmu.hw_push(11, 201);
  bmu.hw_push(11, 202);
  // 202 links back to 201; the count says five.
  st.rig.host.component([&] {
    bmuCommand_write_bd_pointer(st.pMac, 202, 201);
    // The count has to exceed the three real BDs, or the walk could end before it follows the bad
    // link. With five it goes 200, 201, 202 and meets 201 again, the BD named in the log line.
    bmuCommand_write_wq_nr(st.pMac, 11, 5);
    // BD 203 is not on the chain, so no BD reached by the walk matches the tail.
    bmuCommand_write_wq_tail(st.pMac, 11, 203);
  });
  bmu.inject_error(1u << 7);
  chip.run_until_idle();
  ASSERT_TRUE(chip.core().halted());
  chip.halt();
  EXPECT_TRUE(logged("list corrupted at BD index 201."));
}

FW_TEST(HalBmuRecovery, AShortChainIsCutAtItsLastBd) {
  Started st(chip);
  BmuModel& bmu = chip.wlan().bmu();
  st.take({200, 201, 202});
  for (uint32_t bd : {200u, 201u, 202u}) bmu.hw_push(6, bd);
  // Only the count is wrong, 7 for three linked BDs. Unlike a loop this is not fatal: the chain is
  // kept and the count corrected to 3.
  st.rig.host.component([&] { bmuCommand_write_wq_nr(st.pMac, 6, 7); });
  bmu.inject_error(1u << 7);
  chip.run_until_idle();
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(bmu.queue(6), (std::vector<uint32_t>{200, 201, 202}));
  EXPECT_EQ(bmu.wq(6).nr, 3u);
  EXPECT_EQ(bmu.check_ownership(), "");
}

FW_TEST(HalBmuRecovery, GenericRecoverySkipsTheBdsTheDxeHolds) {
  struct Case {
    uint32_t pf1, pf2;
    std::vector<uint32_t> wq27, wq0;
  } cases[] = {
      {50, 0, range(1, 127, 50), range(128, 2047)},
      {1000, 0, range(1, 127), range(128, 2047, 1000)},
      {50, 50, range(1, 127, 50), range(128, 2047)},
      {2047, 128, range(1, 127), range(129, 2046)},
  };
  Started st(chip);
  BmuModel& bmu = chip.wlan().bmu();
  st.s.featureWord = HAL_BMU_FEATURE_GENERIC_RECOVERY;
  uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pf1);
    st.take({c.pf1, c.pf2});
    chip.memory().hw_set(0xfb202050, 1u << 16 | c.pf1);
    chip.memory().hw_set(0xfb202054, c.pf2 ? (1u << 16 | c.pf2) : 0);
    // A marker in one of the words that the generic recovery saves. It must survive the reset
    // pulse, so it is checked again after the run.
    chip.memory().hw_set(0xfb081464, 0x1234);
    bmu.inject_error(1u << 1);
    chip.run_until_idle();
    ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
    EXPECT_EQ(st.s.genericRecoveries, ++n);
    EXPECT_EQ(bmu.queue(27), c.wq27);
    EXPECT_EQ(bmu.queue(0), c.wq0);
    EXPECT_EQ(bmu.check_ownership(), "");
    EXPECT_EQ(chip.memory().hw_value(0xfb081464), 0x1234u);  // the saved words back
    // The DXE lets its BDs go: back to the idle lists for the next case.
    chip.memory().hw_set(0xfb202050, 0);
    // Both prefetch registers are cleared before the BDs are released, so that no BD is on an idle
    // list while the DXE still claims it.
    chip.memory().hw_set(0xfb202054, 0);
    bmu.hw_release(c.pf1);
    // When both registers named the same BD it is released once; a second release would put it on
    // the idle list twice.
    if (c.pf2 != c.pf1) bmu.hw_release(c.pf2);
    chip.run_until_idle();
  }
}

// The hardware does not go idle: the diagnostic registers are stored and the
// recovery stops through the fatal path, unless only the TXP is busy.
void busy_case(sim::Chip& chip, uint32_t busy, uint32_t txp, const char* line, bool halts) {
  Started st(chip);
  chip.wlan().bmu().hold_wmac_busy(busy);
  chip.memory().hw_set(0xfb08040c, txp);
  chip.memory().hw_set(0xfb0800f8, 0xabcd);
  chip.wlan().bmu().inject_error(1u << 7);
  chip.run_until_idle();
  EXPECT_TRUE(logged(line));
  ASSERT_EQ(chip.core().halted(), halts);
  if (halts) chip.halt();
  // Entry 16 is the last of the 17 stored words. It is checked for both outcomes, since the
  // registers are stored even when the recovery goes on.
  EXPECT_EQ(st.s.diag[16], 0xabcdu);
  // The fatal path stops before the recovery is counted.
  EXPECT_EQ(st.s.coherencyRecoveries, halts ? 0u : 1u);
}
FW_TEST(HalBmuRecovery, WmacBusyIsFatal) { busy_case(chip, 1u << 0, 0, "some modules still not IDLE", true); }
FW_TEST(HalBmuRecovery, OnlyTheTxpBusyGoesOn) { busy_case(chip, 1u << 5, 0x100, "Only TXP stuck in busy state", false); }

// A station-configuration poll of the replay that never matches fails the recovery.
FW_TEST(HalBmuRecovery, AReplayPollThatNeverMatchesRequestsTheReset) {
  Started st(chip);
  ASSERT_TRUE(wlan_test::valid_stations(st.pMac, {2}));
  // Installed after the start, so the boot is not affected. A write with bit 8 set reads back with
  // bit 31 set, for example 0x102 as 0x80000102, and stays so until a write without bit 8; the
  // replay's poll therefore runs out.
  chip.memory().reg(0xfb080174).on_write = [&](uint32_t, uint32_t w) {
    chip.memory().hw_set(0xfb080174, (w & 0x100) ? (w | 0x80000000u) : (w & ~0x80000000u));
  };
  chip.wlan().bmu().inject_error(1u << 7);
  chip.run_until_idle();
  EXPECT_TRUE(logged("Timeout Polling for register fb080174"));
  ASSERT_TRUE(chip.core().halted());
  EXPECT_NE(chip.halt().message.find("WLAN FATAL HW Exception"), std::string::npos);
}

}  // namespace
