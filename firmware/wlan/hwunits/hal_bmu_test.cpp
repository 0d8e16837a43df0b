// The buffer manager on the chip model: the start from the host's START_REQ, the
// command interface and its trace, the release FIFO's wait, the transmit queue
// manager's flushes and station commands, the statistics and the frames of
// unknown transmitters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "slm_tx.h"
#include "chip_wlan.h"
#include "firmware_test.h"
#include "hal_bmu.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hw_wait.h"
#include "hwunits_callees.h"
#include "slm_test_support.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"

namespace {

using sim::BmuModel;
using wlan_test::Rig;

std::vector<uint32_t> range(uint32_t first, uint32_t last) {
  std::vector<uint32_t> v;
  for (uint32_t i = first; i <= last; ++i) v.push_back(i);
  return v;
}

uint32_t count_in_log(const char* text) {
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  std::string all(reinterpret_cast<const char*>(r.bytes), r.size);
  uint32_t n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

uint16_t start_status(Rig& rig) {
  auto rsp = rig.open_and_start();
  EXPECT_EQ(rsp.size(), 1u);
  return rsp.empty() ? 0xffff : static_cast<uint16_t>(rsp[0][8] | rsp[0][9] << 8);
}

FW_TEST(HalBmu, StartFillsTheIdleListsAndProgramsTheUnit) {
  Rig rig(chip);
  // The not-enough-BD warning left from before is cleared, not a failure.
  chip.memory().hw_set(sim::kBmuErrorStatus, 1);
  ASSERT_EQ(start_status(rig), 0);
  BmuModel& bmu = chip.wlan().bmu();
  EXPECT_EQ(bmu.queue(27), range(1, 127));
  EXPECT_EQ(bmu.queue(0), range(128, 2047));
  EXPECT_EQ(bmu.wq(0).nr, 1920u);
  EXPECT_EQ(bmu.link(2047), 0u);
  EXPECT_EQ(bmu.check_ownership(), "");
  EXPECT_EQ(chip.memory().hw_value(sim::kBmuControl), 2047u << 16 | 2047);
  EXPECT_EQ(chip.memory().hw_value(sim::kBmuErrorStatus), 0u);
  EXPECT_EQ(chip.memory().hw_value(sim::kBmuWqEnable), 0x0fffffffu);
  // Reservations: interchangeable BDs and PDUs take A2 << 16 | A1.
  const uint32_t kA1A2[10][2] = {{0x22, 0x22}, {2, 2},       {4, 4},       {2, 2},       {0x14, 0x14},
                                  {0x2b7, 0x60}, {0x94, 0x82}, {0x94, 0x82}, {0x94, 0x82}, {0x3ff, 0}};
  for (uint32_t m = 0; m < 10; ++m)
    EXPECT_EQ(chip.memory().hw_value(0xfb080014 + 4 * m), kA1A2[m][1] << 16 | kA1A2[m][0]) << m;
  // Queue map, classes and modes from the start tables.
  EXPECT_EQ(chip.memory().hw_value(0xfb080144), 0x2ffu);
  EXPECT_EQ(chip.memory().hw_value(0xfb080148), 0x76543210u);
  EXPECT_EQ(chip.memory().hw_value(0xfb080154), 0x44557667u);
  EXPECT_EQ(chip.memory().hw_value(0xfb080158), 0x327u);
  EXPECT_EQ(chip.memory().hw_value(0xfb08025c), 0x40d52u);
  tHalMacContext* pMac = halGetMacContext();
  EXPECT_EQ(pMac->hal.bmu.cmemBdBase, 0xfb29a000u);
  EXPECT_EQ(bmu.bd_address(127) + 128, 0xfb29e000u);
  EXPECT_EQ(bmu.bd_address(128), pMac->hal.bmu.ddrBdBase);
  // The last local BD and the first DDR BD as the firmware reaches them.
  EXPECT_EQ(halBmu_BdIdxToAddr(pMac, 127), 0xfb29a000u + 127 * 128);
  EXPECT_EQ(halBmu_BdIdxToAddr(pMac, 128), WLAN_Util_PhysToVirt(pMac->hal.bmu.ddrBdBase));
  for (uint32_t r : {0xfb081854u, 0xfb08185cu, 0xfb081860u, 0xfb081864u})
    EXPECT_EQ(chip.memory().hw_value(r), 0x1010u) << std::hex << r;
  EXPECT_TRUE(pMac->hal.bmu.started);
  EXPECT_TRUE(wlan_test::logged("WQ0: head:0x80, tail:0x7ff, nr:0x780"));
  EXPECT_TRUE(wlan_test::logged("WQ27: head:0x1, tail:0x7f, nr:0x7f"));
  // "BMU Restoration" refreshed the configuration list from the live registers.
  EXPECT_EQ(halRegBckup_GetBmuConfigList()[1].value, chip.memory().hw_value(sim::kBmuControl));
  // Interrupt 90 reaches the error handler and comes back enabled.
  const uint32_t handled = pMac->hal.bmuRecovery.fifoFullWarnings;
  bmu.inject_error(1u << 9);
  chip.run_until_idle();
  EXPECT_EQ(pMac->hal.bmuRecovery.fifoFullWarnings, handled + 1);
  bmu.inject_error(1u << 9);
  chip.run_until_idle();
  EXPECT_EQ(pMac->hal.bmuRecovery.fifoFullWarnings, handled + 2);
}

// The start logs both BD pools with their first and last BD addresses (BD 0 of each
// is not handed out); the stop takes the error interrupt away; a start again empties
// work queue 1.
FW_TEST(HalBmu, PoolLinesStopAndRestart) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig), 0);
  BmuModel& bmu = chip.wlan().bmu();
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t ddr = pMac->hal.bmu.ddrBdBase, cmem = pMac->hal.bmu.cmemBdBase;
  char line[2][120];
  std::snprintf(line[0], sizeof line[0], "CMEM: Total Available BD: 127,  pBdStart-->0x%x,  pBdEnd-->0x%x", cmem + 128,
                cmem + 127 * 128);
  std::snprintf(line[1], sizeof line[1], "DDR: Total Available BD: 2048,  pBdStart-->0x%x,  pBdEnd-->0x%x", ddr + 128,
                ddr + 2047 * 128);
  for (const char* l : line) EXPECT_TRUE(wlan_test::logged(l)) << l;
  const uint32_t bd = bmu.hw_pop(0);
  bmu.hw_push(1, bd);
  ASSERT_EQ(bmu.wq(1).nr, 1u);
  rig.host.component([&] { EXPECT_EQ(halBmu_Stop(pMac, nullptr), 0u); });
  EXPECT_FALSE(pMac->hal.bmu.started);
  const uint32_t handled = pMac->hal.bmuRecovery.fifoFullWarnings;
  bmu.inject_error(1u << 9);
  chip.run_until_idle();
  EXPECT_EQ(pMac->hal.bmuRecovery.fifoFullWarnings, handled);
  chip.memory().hw_set(sim::kBmuErrorStatus, 0);
  uint32_t r = 9;
  rig.host.component([&] { r = halBmu_Start(pMac, nullptr); });
  EXPECT_EQ(r, 0u);
  EXPECT_TRUE(pMac->hal.bmu.started);
  EXPECT_EQ(bmu.wq(1).head, 0u);
  EXPECT_EQ(bmu.wq(1).tail, 0u);
  EXPECT_EQ(bmu.wq(1).nr, 0u);
}

// A failing module row ends the start in the HAL's fatal path.
FW_TEST(HalBmu, HeldFastLinkEngineFailsTheStart) {
  Rig rig(chip);
  rig.open_ports();
  chip.wlan().bmu().hold(BmuModel::kHoldFastLink, true);
  rig.send(wlan_test::hal_msg(0, 16));
  ASSERT_TRUE(chip.core().halted());
  EXPECT_TRUE(wlan_test::logged("!!!Polled BMU fast BD link setup register for 1001 times"));
  EXPECT_EQ(chip.halt().file, "halDebug");
  EXPECT_TRUE(wlan_test::logged("BMU start failed (status 0x5)"));
}

FW_TEST(HalBmu, ErrorStatusOtherThanTheWarningFailsTheStart) {
  Rig rig(chip);
  rig.open_ports();
  chip.memory().hw_set(sim::kBmuErrorStatus, 2);
  chip.memory().hw_set(sim::kBmuErrorAddr, 0x1234);
  rig.send(wlan_test::hal_msg(0, 16));
  ASSERT_TRUE(chip.core().halted());
  EXPECT_TRUE(wlan_test::logged("bmu_init_error_interrupt(): error status 0x2"));
  EXPECT_TRUE(wlan_test::logged("bmu_init_error_interrupt(): err_int_addr 0x1234"));
  EXPECT_TRUE(wlan_test::logged("BMU start failed (status 0x5)"));
  EXPECT_EQ(chip.halt().file, "halDebug");
}

FW_TEST(HalBmu, CommandsAndTheirTrace) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig), 0);
  BmuModel& bmu = chip.wlan().bmu();
  tHalMacContext* pMac = halGetMacContext();
  // Push BD 0: nothing written, nothing recorded.
  const uint32_t traced = gHalBmuTrace.fullIndex[0];
  rig.host.component([&] { EXPECT_EQ(bmuCommand_push_wq(pMac, 11, 0), 0u); });
  EXPECT_EQ(gHalBmuTrace.fullIndex[0], traced);
  EXPECT_EQ(bmu.wq(11).nr, 0u);
  // Three allocations pushed to WQ 11 pop in their order.
  std::vector<uint32_t> got, popped;
  rig.host.component([&] {
    for (int i = 0; i < 3; ++i) got.push_back(WLAN_Util_RegRead(0xfb81082c));
    for (uint32_t bd : got) bmuCommand_push_wq(pMac, 11, bd);
    for (int i = 0; i < 3; ++i) popped.push_back(halBmu_CmdReadWqPop(11, "test", 1));
  });
  EXPECT_EQ(got, (std::vector<uint32_t>{128, 129, 130}));
  EXPECT_EQ(popped, got);
  const tHalBmuTraceEntry& last = gHalBmuTrace.full[0][(gHalBmuTrace.fullIndex[0] + 511) % 512];
  EXPECT_EQ(last.command, 0x04);
  EXPECT_EQ(last.value, 130);
  EXPECT_EQ(last.queue, 11);
  rig.host.component([&] {
    for (uint32_t bd : got) halBmu_ReleaseBd(bd);
  });
  chip.run_until_idle();
  EXPECT_EQ(bmu.check_ownership(), "");
  EXPECT_EQ(bmu.queue(0).back(), 130u);
  // Module 1 releases need equal counts; other modules may differ.
  const size_t recorded = bmu.recorded().size();
  rig.host.component([&] {
    EXPECT_EQ(bmuCommand_release_bd(pMac, 1, 0, 2, 3), 5u);
    EXPECT_EQ(bmuCommand_release_pdu(pMac, 1, 0, 2, 3), 5u);
    EXPECT_EQ(bmuCommand_release_bd(pMac, 11, 0, 2, 2), 5u);
    EXPECT_EQ(bmuCommand_release_bd(pMac, 2, 0, 2, 3), 0u);
  });
  ASSERT_EQ(bmu.recorded().size(), recorded + 1);
  EXPECT_EQ(bmu.recorded().back().address, 0xfb800034u | 2u << 16);
  EXPECT_EQ(bmu.recorded().back().value, 3u << 16 | 2);
  // Out-of-range arguments.
  rig.host.component([&] {
    uint32_t v = 0;
    uint8_t q = 0;
    EXPECT_EQ(bmuCommand_pop_wq(pMac, 28, &v), 5u);
    EXPECT_EQ(bmuCommand_write_wq_head(pMac, 28, 1), 5u);
    EXPECT_EQ(halBmu_SetModuleThreshold(pMac, 11, 1, 1), 5u);
    EXPECT_EQ(halBmu_TidToQueueId(pMac, 8, &q), 5u);
    for (uint8_t tid = 0; tid < 8; ++tid) {  // TID n goes to queue n
      q = 0xff;
      EXPECT_EQ(halBmu_TidToQueueId(pMac, tid, &q), 0u);
      EXPECT_EQ(q, tid);
    }
    // Module 10 is the last one with a reservation register.
    EXPECT_EQ(halBmu_SetModuleThreshold(pMac, 10, 0x12345, 0x6789a), 0u);
    EXPECT_EQ(WLAN_Util_RegRead(0xfb080014 + 4 * 10), 0x789au << 16 | 0x2345);
    EXPECT_EQ(halBmu_SetWqDequeueEnable(pMac, 28, 1), 5u);
  });
  // Allocation with both idle lists empty gives 0.
  std::vector<uint32_t> taken;
  for (uint32_t q : {0u, 27u})
    while (bmu.wq(q).nr) taken.push_back(bmu.hw_pop(q));
  uint32_t none = 99;
  rig.host.component([&] { none = WLAN_Util_RegRead(0xfb81082c); });
  EXPECT_EQ(none, 0u);
  for (uint32_t bd : taken) bmu.hw_push(bd < 128 ? 27 : 0, bd);
  EXPECT_EQ(bmu.check_ownership(), "");
}

FW_TEST(HalBmu, TraceRingsAndErrorHistoryWrap) {
  Rig rig(chip);
  rig.host.component([] {
    // The recovery mode's ring is untouched until now: entry 513 lands on index 0.
    halBmu_SetTraceMode(1);
    for (uint32_t i = 1; i <= 513; ++i) halBmu_TraceCommand("t", i, 0x18, i, 3);
    halBmu_SetTraceMode(2);
    halBmu_TraceCommand("t", 999, 0x18, 999, 3);  // tracing off
    halBmu_SetTraceMode(0);
    for (uint32_t i = 1; i <= 65; ++i) halBmu_RecordErrorHistory(halGetMacContext(), i);
  });
  EXPECT_EQ(gHalBmuTrace.full[1][0].value, 513);
  EXPECT_EQ(gHalBmuTrace.full[1][0].index, 0u);
  EXPECT_EQ(gHalBmuTrace.full[1][1].value, 2);
  EXPECT_EQ(gHalBmuTrace.fullIndex[1], 1u);
  EXPECT_EQ(gHalBmuTrace.errors[0].line, 65u);
  EXPECT_EQ(gHalBmuTrace.errors[1].line, 2u);
  // A release through the FIFO also takes a short entry.
  const uint32_t shorts = gHalBmuTrace.shortIndex[0];
  rig.host.component([] { halBmu_TraceCommand("t", 7, 0, 44, HAL_BMU_RELEASE_FIFO); });
  EXPECT_EQ(gHalBmuTrace.shortIndex[0], (shorts + 1) % 512);
  EXPECT_EQ(gHalBmuTrace.brief[0][shorts].value, 44);
}

FW_TEST(HalBmu, ReleaseWaitsWhileTheFifoIsFullAndWritesAfterTheBound) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig), 0);
  BmuModel& bmu = chip.wlan().bmu();
  const uint32_t a = bmu.hw_pop(0), b = bmu.hw_pop(0);
  // Held full for 100 us: a wait every 10 us, then the write.
  bmu.hold(BmuModel::kHoldReleaseFifoFull, true);
  chip.clock().schedule_in(hw_wait_ticks(100), [&] { bmu.hold(BmuModel::kHoldReleaseFifoFull, false); });
  const uint32_t before = count_in_log("FifoWaitcount");
  rig.host.component([&] { halBmu_ReleaseBd(a); });
  const uint32_t waits = count_in_log("FifoWaitcount") - before;
  EXPECT_GE(waits, 9u);
  EXPECT_LE(waits, 11u);
  EXPECT_EQ(bmu.fifo_writes_while_full(), 0u);
  // Held full for good: 1000 waits (10 ms), then written anyway; the BMU reports it.
  bmu.hold(BmuModel::kHoldReleaseFifoFull, true);
  const uint64_t t0 = chip.clock().now();
  rig.host.component([&] { halBmu_ReleaseBd(b); });
  EXPECT_GE(chip.clock().now() - t0, hw_wait_ticks(10000));
  EXPECT_EQ(bmu.fifo_writes_while_full(), 1u);
  EXPECT_TRUE(wlan_test::logged("Release FIFO still full after 1000 waits, releasing BD"));
  EXPECT_EQ(gHalBmuTrace.fifoWaitCount, waits + 1000);
  bmu.hold(BmuModel::kHoldReleaseFifoFull, false);
  chip.run_until_idle();
  EXPECT_EQ(bmu.check_ownership(), "");
}

FW_TEST(HalBmu, FlushesFreeStationQueues) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig), 0);
  BmuModel& bmu = chip.wlan().bmu();
  tHalMacContext* pMac = halGetMacContext();
  const std::vector<uint32_t> five = {200, 201, 202, 203, 204};
  bmu.set_btqm_chain(3, 2, five);
  ASSERT_EQ(bmu.check_ownership(), "");
  uint32_t r = 99;
  rig.host.component([&] { r = halBmu_FlushBtqmFrames(pMac, 3); });
  chip.run_until_idle();
  EXPECT_EQ(r, 0u);
  EXPECT_TRUE(bmu.btqm_chain(3, 2).empty());
  EXPECT_EQ(bmu.station(3).queue[2].nr, 0u);
  EXPECT_EQ(bmu.check_ownership(), "");
  EXPECT_TRUE(wlan_test::logged("staId 3, Qid 2, uNumBds 5"));
  // A chain one short of its count: the fatal-error line, 5, the walked BDs free.
  bmu.set_btqm_chain(4, 7, {300, 301, 302, 303}, 5);
  rig.host.component([&] { r = halBmu_FlushBtqmFrames(pMac, 4); });
  chip.run_until_idle();
  EXPECT_EQ(r, 5u);
  EXPECT_TRUE(wlan_test::logged("####FATAL ERROR#### staId 4, Qid 7, uNumBds 5 BdIdx 0"));
  EXPECT_EQ(bmu.check_ownership(), "");
  EXPECT_TRUE(bmu.held().empty());
  // One queue: the frames of queue 10, then the station restarted (command 1).
  bmu.set_btqm_chain(1, 10, {400, 401});
  rig.host.component([&] { r = halBmu_FlushBtqmFrames_forStaidQid(pMac, 1, 10); });
  chip.run_until_idle();
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(bmu.check_ownership(), "");
  EXPECT_EQ(bmu.station(1).last_command, 1u);
  EXPECT_EQ(chip.memory().hw_value(sim::kBmuDequeueDisable) & 1u << 25, 0u);
  EXPECT_EQ(slmBtqmCtrl2State.state, 1u);  // the link manager's control-2 vote given back
  // The station is stopped (command 0) and source 3 votes the control-2 bit off before
  // the read, then on again; a single BD is freed; an empty queue needs nothing.
  struct OneQueue {
    std::vector<uint32_t> chain;
    const char* logged;
  } queues[] = {{{410}, "staId 1, Qid 10, uNumBds 1"}, {{}, "0 BDs in Q10 so nothing to do"}};
  for (const OneQueue& c : queues) {
    if (!c.chain.empty()) bmu.set_btqm_chain(1, 10, c.chain);
    const size_t before = bmu.station(1).commands.size();
    rig.host.component([&] { r = halBmu_FlushBtqmFrames_forStaidQid(pMac, 1, 10); });
    chip.run_until_idle();
    EXPECT_EQ(r, 0u) << c.logged;
    EXPECT_TRUE(bmu.btqm_chain(1, 10).empty()) << c.logged;
    EXPECT_EQ(bmu.check_ownership(), "") << c.logged;
    EXPECT_TRUE(wlan_test::logged(c.logged)) << c.logged;
    const std::vector<uint32_t>& cmds = bmu.station(1).commands;
    EXPECT_EQ(std::vector<uint32_t>(cmds.begin() + static_cast<std::ptrdiff_t>(before), cmds.end()),
              (std::vector<uint32_t>{0, 1}))
        << c.logged;
    const uint32_t at = slmBtqmCtrl2State.historyIndex[3];
    EXPECT_EQ(slmBtqmCtrl2State.history[3][at].enable, 1u) << c.logged;
    EXPECT_EQ(slmBtqmCtrl2State.history[3][(at + 15) % 16].enable, 0u) << c.logged;
    EXPECT_EQ(chip.memory().hw_value(sim::kBtqmControl1) & 0xc, 0xcu) << c.logged;  // bit 2 back, bit 3 kept
  }
  rig.host.component([&] {
    EXPECT_EQ(halBmu_FlushBtqmFrames(pMac, 12), 5u);
    EXPECT_EQ(halBmu_FlushBtqmFrames_forStaidQid(pMac, 12, 0), 5u);
  });
}

// Each station's queue status is one byte: four stations to a register, stations 0-7
// from 0xfb080214, 8-41 from 0xfb080244; nothing above 41.
FW_TEST(HalBmu, QueueStatusIsTheStationsByteOfItsBank) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig), 0);
  chip.memory().hw_set(0xfb080214, 0x44332211);
  chip.memory().hw_set(0xfb080218, 0x88776655);
  chip.memory().hw_set(0xfb080244, 0xccbbaa99);
  chip.memory().hw_set(0xfb080264, 0x00f0e0d0);  // stations 40-43: 42 is refused
  struct Case {
    uint32_t sta;
    uint8_t status;
  } cases[] = {{0, 0x11}, {3, 0x44}, {4, 0x55}, {7, 0x88}, {8, 0x99}, {11, 0xcc}, {40, 0xd0}, {41, 0xe0}, {42, 0}};
  for (const Case& c : cases) {
    uint8_t got = 0xee;
    rig.host.component([&] { got = Common_GetBtqmQueueStatus(c.sta); });
    EXPECT_EQ(got, c.status) << "station " << c.sta;
  }
}

FW_TEST(HalBmu, StationCommandsAndDeletionRestoreTheirControls) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig), 0);
  BmuModel& bmu = chip.wlan().bmu();
  tHalMacContext* pMac = halGetMacContext();
  uint32_t r = 99;
  rig.host.component([&] { r = halBmu_sta_enable_disable_control(pMac, 2, 3); });
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(bmu.station(2).last_command, 3u);
  EXPECT_EQ(pMac->hal.bmu.staCommand[2], 3);
  rig.host.component([&] { r = halBmu_sta_enable_disable_control(pMac, 20, 3); });
  EXPECT_EQ(r, 0u);  // the firmware's software queues: nothing to do
  struct Case {
    const char* what;
    BmuModel::Hold hold;
    uint32_t result;
    const char* logged;
  } cases[] = {
      {"deleted", BmuModel::kHoldCount, 0, "staId 5, Qid 0, uNumBds 3"},
      {"station command held busy", BmuModel::kHoldStationCommand, 5, "DelSTA BMU Failure1"},
  };
  const uint32_t kPreviouslyHeld = 0x01;
  for (const Case& c : cases) {
    chip.memory().hw_set(HAL_MTU_BKOFF_CTRL, kPreviouslyHeld << 8);
    bmu.set_btqm_chain(5, 0, {500, 501, 502});
    if (c.hold != BmuModel::kHoldCount) bmu.hold(c.hold, true);
    // Bit 4 of BTQM control 1 is not the deletion's: it stays as it was.
    chip.memory().hw_set(sim::kBtqmControl1, chip.memory().hw_value(sim::kBtqmControl1) | 1u << 4);
    const size_t before = bmu.station(5).commands.size();
    rig.host.component([&] { r = halBmu_sta_enable_disable_control_delsta(pMac, 5); });
    if (c.hold != BmuModel::kHoldCount) bmu.hold(c.hold, false);
    chip.run_until_idle();
    EXPECT_EQ(r, c.result) << c.what;
    EXPECT_NE(chip.memory().hw_value(sim::kBtqmControl1) & 1u << 4, 0u) << c.what;
    if (c.result == 0) {
      // Stopped (command 6), emptied, then flushed (command 3).
      const std::vector<uint32_t>& cmds = bmu.station(5).commands;
      EXPECT_EQ(std::vector<uint32_t>(cmds.begin() + static_cast<std::ptrdiff_t>(before), cmds.end()),
                (std::vector<uint32_t>{6, 3}))
          << c.what;
    }
    EXPECT_TRUE(wlan_test::logged(c.logged)) << c.what;
    EXPECT_EQ(chip.memory().hw_value(sim::kBmuDequeueDisable) & 1u << 25, 0u) << c.what;
    EXPECT_NE(chip.memory().hw_value(sim::kBtqmControl1) & 1u << 3, 0u) << c.what;
    EXPECT_EQ(chip.memory().hw_value(HAL_MTU_BKOFF_CTRL) >> 8 & 0xff, kPreviouslyHeld) << c.what;
    EXPECT_EQ(gPwrSaveGlobalCtx.bPwrSaveLockHeld, 0) << c.what;  // the power-save lock was left
  }
  EXPECT_TRUE(wlan_test::logged("Polled BTQM_STA_ENABLE_DISABLE_CONTROL_REG 20001 times"));
  // A TPE busy in bit 6 of 0xfb080eb4, or a BTQM busy in bit 1 or 3 of 0xfb0800f8, is
  // waited for and logged; the deletion goes on. Bit 4 of the BTQM status is not busy.
  struct Busy {
    uint32_t reg, bits;
    const char* text;
    uint32_t lines;
  } busy[] = {
      {HAL_MCU_WMAC_STATUS, 0x40, "TPE not idle even after 10msec", 1},
      {HAL_BTQM_STATUS, 0x2, "BMU BTQM not idle even after 10ms", 1},
      {HAL_BTQM_STATUS, 0x8, "BMU BTQM not idle even after 10ms", 1},
      {HAL_BTQM_STATUS, 0x10, "BMU BTQM not idle even after 10ms", 0},
  };
  for (const Busy& c : busy) {
    const uint32_t kept = chip.memory().hw_value(c.reg);
    const uint32_t before = wlan_test::logged_count(c.text);
    chip.memory().hw_set(c.reg, c.bits);
    bmu.set_btqm_chain(5, 0, {510});
    rig.host.component([&] { r = halBmu_sta_enable_disable_control_delsta(pMac, 5); });
    chip.memory().hw_set(c.reg, kept);
    chip.run_until_idle();
    EXPECT_EQ(r, 0u) << std::hex << c.reg << " " << c.bits;
    EXPECT_EQ(wlan_test::logged_count(c.text), before + c.lines) << std::hex << c.reg << " " << c.bits;
  }
  rig.host.component([&] { r = halBmu_FlushBtqmFrames(pMac, 5); });
  chip.run_until_idle();
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(bmu.check_ownership(), "");
}

FW_TEST(HalBmu, UapsdBitsStatisticsAndStationConfiguration) {
  struct Bits {
    uint32_t mask, bits;
  } bits[] = {{1, 0xc0}, {2, 0x30}, {4, 0x06}, {8, 0x09}, {0xf, 0xff}, {0, 0}};
  for (const Bits& b : bits) EXPECT_EQ(halBmu_UapsdMaskToBmuBits(b.mask), b.bits) << b.mask;
  Rig rig(chip);
  ASSERT_EQ(start_status(rig), 0);
  BmuModel& bmu = chip.wlan().bmu();
  tHalMacContext* pMac = halGetMacContext();
  struct Stats {
    const char* what;
    uint32_t first[4], second[4];
    uint16_t mean;
    uint32_t second_mean;
  } cases[] = {
      {"10, 0, 0, 10", {10, 0, 0, 10}, {0, 5, 0, 0}, 25, 20},
      {"all zero keeps the second mean", {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0xdeadbeef},
      {"1, 2, 3, 4 and 4, 3, 2, 1", {1, 2, 3, 4}, {4, 3, 2, 1}, 33, 22},
      {"second set only in bin 2", {0, 0, 0, 2}, {0, 0, 5, 0}, 40, 40},
  };
  for (const Stats& c : cases) {
    bmu.set_delay_bins(5, 0, c.first);
    bmu.set_delay_bins(5, 1, c.second);
    uint8_t stats[18] = {};
    hal_bytes::st32(stats + 14, 0xdeadbeef);
    uint32_t r = 99;
    rig.host.component([&] { r = halBmu_GetTSMStats(pMac, 5, stats); });
    EXPECT_EQ(r, 0u) << c.what;
    EXPECT_EQ(hal_bytes::ld16(stats + 4), c.mean) << c.what;
    EXPECT_EQ(hal_bytes::ld16(stats + 6), c.first[0]) << c.what;
    EXPECT_EQ(hal_bytes::ld32(stats + 14), c.second_mean) << c.what;
  }
  // Power-management configuration lands in the station's configuration words.
  rig.host.component([&] {
    EXPECT_EQ(halBmu_StaCfgForPM(pMac, 4, 0x13, 0xc0, 0x30), 0u);
    uint32_t status = 0;
    EXPECT_EQ(halBmu_btqmStaTxWqStatus(pMac, 4, &status), 0u);
    EXPECT_EQ(status, 0x13u);
    EXPECT_EQ(halBmu_sta_disable_using_sta_config(pMac, 4), 0u);
    EXPECT_EQ(halBmu_StaCfgForPM(pMac, 12, 0, 0, 0), 5u);
  });
  EXPECT_EQ(bmu.station(4).config[0], 0u);
  // BD information: a held engine is a bounded failure.
  bmu.set_bd_info(0x1234u << 13 | 77u << 1, 0x0108u << 11, 0);
  rig.host.component([&] {
    tHalBmuBdInfo info{};
    EXPECT_EQ(halBmu_ReadBdInfo(pMac, 300, &info, 0), 0u);
    EXPECT_EQ(info.seqNum, 77u);
    EXPECT_EQ(info.size, 0x1234u);
    EXPECT_EQ(info.fc, 0x108u);
    EXPECT_EQ(halBmu_ReadBdInfo(pMac, 0, &info, 0), 5u);
  });
  bmu.hold(BmuModel::kHoldBdInfo, true);
  rig.host.component([&] {
    tHalBmuBdInfo info{};
    EXPECT_EQ(halBmu_ReadBdInfo(pMac, 300, &info, 1), 5u);
  });
}

// The U-APSD set-up of an AP's station: only stations of a flagged BSS, only types 1
// and 4 configured; delivery and trigger bits, the service period and the
// extended-configuration start value land in the station's configuration words.
FW_TEST(HalBmu, UapsdSetupOfAnApStation) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig), 0);
  BmuModel& bmu = chip.wlan().bmu();
  tHalMacContext* pMac = halGetMacContext();
  // Stations 1-3 in BSS 0 (types 1, 4, 0), station 4 (type 1) in BSS 1; only
  // BSS 0's power-save flag is set.
  uint8_t bss[2] = {9, 9}, sta[4] = {};
  rig.host.component([&] {
    const uint8_t bssid[2][6] = {{0x02, 0, 0, 0, 0xb0, 0}, {0x02, 0, 0, 0, 0xb0, 1}};
    for (int b = 0; b < 2; ++b) ASSERT_EQ(halTable_GetBssIndex(pMac, bssid[b], &bss[b]), 0u);
    const uint8_t types[4] = {1, 4, 0, 1}, in_bss[4] = {0, 0, 0, 1};
    for (uint8_t i = 0; i < 4; ++i) {
      const uint8_t mac[6] = {0x02, 0, 0, 0, 0x5a, i};
      ASSERT_EQ(halTable_GetStaId(pMac, types[i], bssid[in_bss[i]], mac, &sta[i], 0), 0u);
    }
    halBssTableGetBssInfo(bss[0])->psFlags = 1;
  });
  struct Case {
    const char* what;
    uint32_t which, mask, maxSp, extended;
    uint32_t command;  // the last station command; 0xff: untouched
    uint32_t cfg, cfg2;
  } cases[] = {
      {"type 1, all four ACs, no service period", 0, 0xf, 0, 0, 1, 3 | 0x700 | 16, 0x7ffu << 16},
      {"type 4, extended, service period 2", 1, 0x12, 2, 1, 1, 99 | 2 << 9, 0x30u << 16 | 0xc0},
      {"a self station gets the commands only", 2, 0xf, 0, 0, 1, 0xfc, 0},
      {"a BSS not flagged is left alone", 3, 0xf, 0, 0, 0xff, 0xfc, 0},
  };
  for (const Case& c : cases) {
    const uint32_t s = sta[c.which];
    size_t before = 0;
    rig.host.component([&] {
      halBssTableGetBssInfo(bss[0])->psConfig = c.extended << 21;
      halBmu_StaCfgForPM(pMac, s, 0xfc, 0, 0);
      halBmu_sta_enable_disable_control(pMac, s, 0xff);
      before = bmu.station(s).commands.size();
      halBmu_UpdateStaBMUApMode(pMac, s, c.mask, c.maxSp, 0);
    });
    EXPECT_EQ(bmu.station(s).last_command, c.command) << c.what;
    const std::vector<uint32_t>& cmds = bmu.station(s).commands;
    // A handled station is stopped (command 0) before it is configured and started.
    EXPECT_EQ(std::vector<uint32_t>(cmds.begin() + static_cast<std::ptrdiff_t>(before), cmds.end()),
              (c.command == 0xff ? std::vector<uint32_t>{} : std::vector<uint32_t>{0, 1}))
        << c.what;
    EXPECT_EQ(bmu.station(s).config[0], c.cfg) << c.what;
    EXPECT_EQ(bmu.station(s).config[1], c.cfg2) << c.what;
  }
  EXPECT_EQ(pMac->hal.bmu.uapsdDelivery[sta[0]], 0x7ff);
  EXPECT_EQ(pMac->hal.bmu.maxSp[sta[1]], 2);
  // Station 41 is past the table.
  rig.host.component([&] { EXPECT_EQ(halBmu_UpdateStaBMUApMode(pMac, 41, 0xf, 0, 0), 0u); });
}

// A BD whose frame header (offset and length in word 3) holds address 1 at header
// bytes 4-9 and address 2 at 10-15, words stored byte-swapped.
void write_unknown_frame(uint8_t* bd, uint32_t offset, uint32_t length) {
  std::memset(bd, 0, 128);
  hal_bytes::st32(bd + 12, length << 24 | offset << 16);
  const uint8_t header[16] = {0x08, 0x01, 0, 0, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  for (uint32_t w = 0; w < 4 && offset + 4 * w + 4 <= 128; ++w)
    for (int i = 0; i < 4; ++i) bd[offset + 4 * w + i] = header[4 * w + 3 - i];
}

FW_TEST(HalBmu, UnknownTransmitterFramesAreReportedAndReleased) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig), 0);
  BmuModel& bmu = chip.wlan().bmu();
  struct Case {
    const char* what;
    uint32_t offset, length;
    uint32_t indications;
  } cases[] = {
      {"header at 76, 24 bytes", 76, 24, 1},
      {"length 255 copies the 32 bytes used", 76, 255, 1},
      {"header beyond the BD is refused", 100, 255, 0},
  };
  for (const Case& c : cases) {
    const uint32_t bd = bmu.hw_pop(0);
    write_unknown_frame(bmu.bd_bytes(bd), c.offset, c.length);
    const uint32_t mark = slm_test::history_mark();
    bmu.hw_push(15, bd);  // raises 118
    chip.run_until_idle();
    const auto host = rig.apps.read_packets(rig.wlan);
    const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), HAL_SLM_JOB_UNKNOWN_ADDR2), 1) << c.what;
    EXPECT_EQ(bmu.wq(15).nr, 0u) << c.what;
    EXPECT_EQ(bmu.check_ownership(), "") << c.what;
    // DELETE_STA_CONTEXT_IND (67): station 0, address 1 as the BSSID, reason 4.
    ASSERT_EQ(host.size(), c.indications) << c.what;
    if (!c.indications) continue;
    const uint8_t* ind = host[0].data();
    ASSERT_EQ(host[0].size(), 26u) << c.what;
    EXPECT_EQ(ind[0], 67) << c.what;
    EXPECT_EQ(hal_bytes::ld16(ind + 24), 4) << c.what;
    EXPECT_EQ(hal_bytes::ld16(ind + 8), 0) << c.what;   // no association id
    EXPECT_EQ(hal_bytes::ld16(ind + 10), 0) << c.what;
    const uint8_t addr2[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee}, addr1[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(std::memcmp(ind + 18, addr2, 6), 0) << c.what;
    EXPECT_EQ(std::memcmp(ind + 12, addr1, 6), 0) << c.what;
  }
  EXPECT_TRUE(wlan_test::logged("Addr1 2:11:22:33:44:55, Addr2= 2:aa:bb:cc:dd:ee"));
  // A second frame raises 118 again: the job re-enabled it.
  const uint32_t bd = bmu.hw_pop(0);
  write_unknown_frame(bmu.bd_bytes(bd), 76, 24);
  bmu.hw_push(15, bd);
  chip.run_until_idle();
  EXPECT_EQ(rig.apps.read_packets(rig.wlan).size(), 1u);
}

FW_TEST(HalBmu, PowerCollapseListTakesEachValidStationsLastCommand) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig), 0);
  tHalMacContext* pMac = halGetMacContext();
  uint32_t list[16] = {};
  uint32_t* cursor = list;
  rig.host.component([&] {
    // A virtual station (16) too: the list ends with the BTQM's twelve stations.
    pMac->hal.vstaSupport = 1;
    pMac->hal.staTableSize = 41;
    ASSERT_TRUE(wlan_test::valid_stations(pMac, {2, 11, 16}));
    ASSERT_EQ(halTable_IsStaValid(pMac, 3), 7u);
    hal_table::g_sta[12].flags |= 1;  // valid, but past the BTQM's stations
    halBmu_sta_enable_disable_control(pMac, 2, 3);
    halBmu_sta_enable_disable_control(pMac, 11, 1);
    halBmu_BckupStaStateRegs(pMac, &cursor);
    hal_table::g_sta[12].flags &= ~1u;
    // No list, or a list pointer that is null: nothing is written.
    uint32_t* none = nullptr;
    halBmu_BckupStaStateRegs(pMac, &none);
    EXPECT_EQ(none, nullptr);
    halBmu_BckupStaStateRegs(pMac, nullptr);
  });
  ASSERT_EQ(cursor - list, 8);
  const uint32_t want[8] = {0xfb0800fd, 3 << 8 | 2, 0x80000640, 0, 0xfb0800fd, 1 << 8 | 11, 0x80000640, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(list[i], want[i]) << i;
}

// The station configuration reset keeps only bits 0-1 of the first word; the queue
// read hands back a station queue's count, head and tail; the status reads and the
// BD record, each refused past its range.
FW_TEST(HalBmu, StationConfigurationQueueAndBdReads) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig), 0);
  BmuModel& bmu = chip.wlan().bmu();
  tHalMacContext* pMac = halGetMacContext();
  const uint32_t bds[3] = {bmu.hw_pop(0), bmu.hw_pop(0), bmu.hw_pop(0)};
  bmu.set_btqm_chain(4, 2, {bds[0], bds[1], bds[2]}, 3);
  bmu.set_bd_info(0x1234u << 13 | 77u << 1 | 1, 5u << 29 | 0xau << 25 | 0x0108u << 11 | 0x2a5, 0x3c);
  uint32_t word = 0, count = 0, head = 0, tail = 0;
  rig.host.component([&] {
    EXPECT_EQ(halBmu_StaCfgForPM(pMac, 4, 0x7fe, 0xc0, 0x30), 0u);
    EXPECT_EQ(halBmu_getBtqmQueueStatus(pMac, 4, &word), 0u);
    EXPECT_EQ(word, 0x7feu);
    EXPECT_EQ(halBmu_ResetStaPsConfig(pMac, 4), 0u);
    EXPECT_EQ(halBmu_ResetStaPsConfig(pMac, HAL_BMU_BTQM_STATIONS), 5u);
    EXPECT_EQ(halBmu_sta_disable_using_sta_config(pMac, HAL_BMU_BTQM_STATIONS), 5u);
    EXPECT_EQ(halBmu_getBtqmQueueStatus(pMac, HAL_BMU_BTQM_STATIONS, &word), 5u);
    EXPECT_EQ(word, 0u);
    uint32_t status = 9;
    EXPECT_EQ(halBmu_btqmStaTxWqStatus(pMac, HAL_BMU_BTQM_STATIONS, &status), 5u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(halBmu_ReadBtqmQFrmInfo(pMac, 4, 2, &count, &head, &tail), 0u);
    EXPECT_EQ(halBmu_ReadBtqmQFrmInfo(pMac, HAL_BMU_BTQM_STATIONS, 2, &count, &head, &tail), 5u);
    EXPECT_EQ(halBmu_ReadBtqmQFrmInfo(pMac, 4, HAL_BMU_BTQM_QUEUES, &count, &head, &tail), 5u);
    tHalBmuBdInfo info{};
    EXPECT_EQ(halBmu_ReadBdInfo(pMac, HAL_BMU_NUM_BDS, &info, 1), 5u);
    EXPECT_EQ(halBmu_ReadBdInfo(pMac, HAL_BMU_NUM_BDS - 1, &info, 1), 0u);
    EXPECT_EQ(info.seqNum, 77u);
    EXPECT_EQ(info.size, 0x1234u);
    EXPECT_EQ(info.fc, 0x108u);
    EXPECT_EQ(info.b29, 5u);
    EXPECT_EQ(info.b25, 0xau);
    EXPECT_EQ(info.b0, 0x2a5u);
    EXPECT_EQ(info.c, 0xcu);
    EXPECT_EQ(info.a0, 1u);
  });
  EXPECT_EQ(bmu.station(4).config[0], 0x2u);  // bits 0-1 of 0x7fe
  EXPECT_EQ(bmu.station(4).config[1], 0u);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(head, bds[0]);
  EXPECT_EQ(tail, bds[2]);
  // The backoff mask bits the read set for itself are cleared again, and the
  // power-save lock it took is left.
  EXPECT_EQ(chip.memory().hw_value(HAL_MTU_BKOFF_CTRL) & 0xf0, 0u);
  EXPECT_EQ(gPwrSaveGlobalCtx.bPwrSaveLockHeld, 0);
  // The configuration status words of a station: selected through 0xfb080174, read
  // from 0xfb080178 and 0xfb08017c.
  uint32_t w2 = 9, w3 = 9, w4 = 9;
  rig.host.component([&] {
    EXPECT_EQ(halBmu_StaCfgForPM(pMac, 6, 0x21, 0x12, 0x34), 0u);
    Common_GetBtqmStaConfigStatus(6, &w2, &w3, &w4);
  });
  EXPECT_EQ(chip.memory().hw_value(HAL_BMU_STA_CONFIG) & 0xff, 6u);
  EXPECT_EQ(w2, bmu.station(6).config[0]);
  EXPECT_EQ(w2 & 0x21, 0x21u);
  EXPECT_EQ(w3, 0x12u << 16 | 0x34);
}

// The queue read holds the data backoffs (mask bits 0xf0, register bits 12-15) for
// itself and lets them go after, unless the stall bits 4-7 are all set already: then
// it leaves the mask as it found it.
FW_TEST(HalBmu, QueueReadHoldsTheDataBackoffsUnlessAlreadyStalled) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig), 0);
  BmuModel& bmu = chip.wlan().bmu();
  tHalMacContext* pMac = halGetMacContext();
  struct Case {
    uint32_t before, after;
    uint32_t stalled_logs;
  } cases[] = {
      {0x00000000, 0x00000000, 0},  // not stalled: held, then let go
      {0x00000070, 0x00000070, 0},  // three of the four stall bits: still not stalled
      {0x0000f0f0, 0x0000f0f0, 1},  // stalled, mask held by someone else: left held
      {0x000000f0, 0x000000f0, 1},  // stalled, mask not held: left as it is
  };
  rig.host.component([] { WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1); });  // the stall lines are level 4
  for (const Case& c : cases) {
    const uint32_t bd = bmu.hw_pop(0);
    bmu.set_btqm_chain(4, 2, {bd}, 1);
    chip.memory().hw_set(HAL_MTU_BKOFF_CTRL, c.before);
    const uint32_t here = wlan_test::logged_count("Data Backoff stalled at call itself hence not stalled here");
    const uint32_t starting = wlan_test::logged_count("Data Backoff stalled at call itself hence not starting here");
    uint32_t r = 9, count = 0;
    rig.host.component([&] { r = halBmu_ReadBtqmQFrmInfo(pMac, 4, 2, &count, nullptr, nullptr); });
    EXPECT_EQ(r, 0u) << std::hex << c.before;
    EXPECT_EQ(count, 1u) << std::hex << c.before;
    EXPECT_EQ(chip.memory().hw_value(HAL_MTU_BKOFF_CTRL), c.after) << std::hex << c.before;
    EXPECT_EQ(wlan_test::logged_count("Data Backoff stalled at call itself hence not stalled here"),
              here + c.stalled_logs) << std::hex << c.before;
    EXPECT_EQ(wlan_test::logged_count("Data Backoff stalled at call itself hence not starting here"),
              starting + c.stalled_logs) << std::hex << c.before;
    rig.host.component([&] { EXPECT_EQ(halBmu_FlushBtqmFrames_forStaidQid(pMac, 4, 2), 0u); });
    chip.run_until_idle();
  }
  chip.memory().hw_set(HAL_MTU_BKOFF_CTRL, 0);
  // A queue access that never completes fails the flush after its bound, with the
  // transmit path's registers dumped to the log.
  bmu.hold(BmuModel::kHoldQueueAccess, true);
  uint32_t r = 9;
  rig.host.component([&] { r = halBmu_FlushBtqmFrames(pMac, 4); });
  bmu.hold(BmuModel::kHoldQueueAccess, false);
  EXPECT_EQ(r, 5u);
  EXPECT_TRUE(wlan_test::logged("Polled TX_Q_ACCESS_CTRL 20001 timesstatus"));
  EXPECT_TRUE(wlan_test::logged("halBmu_TXPregdump btqm_status"));
}

// The flush before an idle power-down: each valid station whose queue status is not
// 0 is stopped (command 6), emptied and restarted (command 3); the others are left.
FW_TEST(HalBmu, IdlePowerDownFlushesStationsWithQueuedFrames) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig), 0);
  BmuModel& bmu = chip.wlan().bmu();
  tHalMacContext* pMac = halGetMacContext();
  rig.host.component([&] { ASSERT_TRUE(wlan_test::valid_stations(pMac, {2, 3, 4})); });
  bmu.set_btqm_chain(2, 1, {210, 211, 212});
  bmu.set_btqm_chain(3, 4, {220});
  bmu.set_btqm_chain(4, 0, {230, 231});
  chip.memory().hw_set(0xfb080214, 0x00050000);  // station 2 has frames; station 3 reads 0
  chip.memory().hw_set(0xfb080218, 0x00000001);  // station 4 has frames
  const size_t before2 = bmu.station(2).commands.size(), before3 = bmu.station(3).commands.size();
  rig.host.component([&] { halBmuFlushBtqmImps(pMac); });
  chip.run_until_idle();
  EXPECT_TRUE(bmu.btqm_chain(2, 1).empty());
  EXPECT_EQ(bmu.btqm_chain(3, 4), std::vector<uint32_t>{220});
  EXPECT_TRUE(bmu.btqm_chain(4, 0).empty());  // the loop goes on after station 2
  EXPECT_FALSE(wlan_test::logged("IMPS_PDWN Flush Fail"));
  const std::vector<uint32_t>& c2 = bmu.station(2).commands;
  ASSERT_GT(c2.size(), before2);
  EXPECT_EQ(c2[before2], 6u);
  EXPECT_EQ(c2.back(), 3u);
  EXPECT_EQ(bmu.station(3).commands.size(), before3);
  EXPECT_EQ(chip.memory().hw_value(sim::kBmuDequeueDisable) & 1u << 25, 0u);  // the dequeue given back
}

}  // namespace
