// The link manager's doors end to end: the host's start and stop reach the SLM
// as 0x100 and 0x11F and come back as 512 and 530; the template layout of the
// init message; the dispatchers' refusals; the health monitor on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chip_io.h"
#include "chip_wlan.h"
#include "corex_timer.h"
#include "dalsys.h"
#include "firmware_test.h"
#include "hal_internal.h"
#include "hal_ps_offload.h"
#include "hal_ind_msgs.h"
#include "hal_antenna_sel.h"
#include "hal_intr_regs.h"
#include "hal_msg.h"
#include "hal_phy.h"
#include "hal_ra_core.h"
#include "hal_named_only.h"
#include "hal_ra_tables.h"
#include "hal_slm_if.h"
#include "hal_core.h"
#include "hal_dpu.h"
#include "pwrsave_ctx.h"
#include "pwrsave_links.h"
#include "slm_ap.h"
#include "slm_main.h"
#include "slm_tx.h"
#include "slm_rxp_intr.h"
#include "slm_p2p.h"
#include "slm_link.h"
#include "slm_innav.h"
#include "slm_rx.h"
#include "slm_scan_notify.h"
#include "slm_mcc.h"
#include "slm_coex.h"
#include "slm_test_support.h"
#include "wlan_test_support.h"

namespace {

using wlan_test::hal_msg;
using wlan_test::Rig;

// Whether the SoftAP's pre-beacon interrupt (source 18) has its handler: the HAL
// refuses a second registration (10) while one is there; one it takes is given back.
bool pre_beacon_handled(Rig& rig) {
  uint32_t r = 0;
  rig.host.component([&] {
    r = halRegisterIntrCback(nullptr, AP_PRE_BEACON_SOURCE, 1, 0, [](void*, uint32_t) -> uint32_t { return 0; });
    if (r == 0) halDeRegisterIntrCback(nullptr, AP_PRE_BEACON_SOURCE, 1);
  });
  EXPECT_TRUE(r == 0 || r == 10) << r;
  return r == 10;
}
bool pre_beacon_enabled(sim::Chip& chip) {
  return chip.memory().hw_value(HAL_INTR_MAIN_ENABLE[1]) >> AP_PRE_BEACON_SOURCE & 1;
}

using slm_test::slm_msg;

uint16_t start_status(const std::vector<std::vector<uint8_t>>& rsp) {
  return rsp.size() == 1 && rsp[0].size() >= 10 ? static_cast<uint16_t>(rsp[0][8] | rsp[0][9] << 8) : 0xffff;
}

// The host's start: the SLM runs its init (the SoftAP's beacon code takes the
// pre-beacon interrupt), programs the corex tick, lays out the templates of the
// HAL's 0x400-byte area and answers 512.
FW_TEST(SlmStartUp, HostStartRunsTheInitAndAnswers) {
  Rig rig(chip);
  WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
  const uint32_t mark = slm_test::history_mark();
  chip.memory().hw_set(COREX_REG_COUNT, 77);
  chip.memory().hw_set(COREX_REG_CONTROL, 0x40000000);
  gRaShared.txPktCount = nullptr;
  auto rsp = rig.open_and_start();
  EXPECT_EQ(start_status(rsp), 0);
  // The SoftAP's beacon code takes the pre-beacon interrupt, left off until a BSS beacons.
  EXPECT_TRUE(pre_beacon_handled(rig));
  EXPECT_FALSE(pre_beacon_enabled(chip));
  // The clients' power-save change interrupt (source 92) is enabled.
  EXPECT_NE(chip.memory().hw_value(0xfb080e68) & 1u << (92 - 79), 0u);
  EXPECT_NE(gRaShared.txPktCount, nullptr) << "rate adaptation's shared tables set up";
  // MCC's init: no slot, no self-beaconing BSS, the default slice.
  EXPECT_EQ(mccContext.sched.curSlot, 2);
  EXPECT_EQ(mccContext.selfBeaconBssIdx, 2);
  EXPECT_EQ(mccContext.cfg.scheduleTimeSlice, 10);
  const std::vector<uint32_t> msgs = slm_test::history_since(mark, SLM_HISTORY_MSG);
  EXPECT_EQ(std::count(msgs.begin(), msgs.end(), 0u), 1);
  EXPECT_EQ(slm_test::history_since(mark, HAL_MSG_HISTORY_SLM), std::vector<uint32_t>{RWLANFW_SLM_INIT_RSP});
  EXPECT_EQ(chip.memory().hw_value(COREX_REG_COUNT), 0u);
  EXPECT_EQ(chip.memory().hw_value(COREX_REG_RELOAD), 1000u);
  EXPECT_TRUE(chip.memory().hw_value(COREX_REG_CONFIG) & 0x8000);
  EXPECT_EQ(chip.memory().hw_value(COREX_REG_CONTROL), 0x80000080u);  // bit 30 cleared
  for (const char* line : {"PS Poll Tempelate len 0x2c", "CTS Template Len 0x28", "Ack Template Len 0x28",
                           "[SLM] Cannot fit 802.11 ACK Template index 8"})
    EXPECT_TRUE(wlan_test::logged(line)) << line;
  EXPECT_FALSE(wlan_test::logged("SW template size mismatch"));
  const SlmGlobalCtx& g = slmGlobalCtx;
  EXPECT_EQ(g.psPollTemplate[0], g.scanTemplate + 512);
  EXPECT_EQ(g.ctsTemplate[0], g.psPollTemplate[1] + 44);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(g.ackTemplate[i], g.ctsTemplate[1] + 40 + 40 * i) << i;
  EXPECT_EQ(g.ackTemplate[8], 0u);
  EXPECT_EQ(g.initialised, 1);
  // The tick reaches the timers: the health monitor's first run after a second.
  const uint64_t ticks = chip.wlan().mtu_tick().ticks_raised();
  chip.run_for(sim::Clock::kTicksPerSecond + sim::Clock::kTicksPerSecond / 100);
  EXPECT_GE(chip.wlan().mtu_tick().ticks_raised() - ticks, 1000u);
  // The timer callback runs in the tick's interrupt context.
  EXPECT_TRUE(wlan_test::logged("Health monitor timer handler", WLAN_LOG_RING_IRQ) ||
              wlan_test::logged("Health monitor timer handler", WLAN_LOG_RING_FIQ) ||
              wlan_test::logged("Health monitor timer handler"));
  const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
  EXPECT_EQ(std::count(jobs.begin(), jobs.end(), SLM_JOB_HEALTH_MONITOR), 1);
  EXPECT_TRUE(wlan_test::pools_full());
}

// The host's stop: the pre-beacon interrupt off, the lock destroyed,
// the health monitor stopped, 530 to the HAL and STOP_RSP 0; a second start works.
FW_TEST(SlmStartUp, HostStopRunsTheDeinitAndAStartFollows) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig.open_and_start()), 0);
  rig.host.component([] { ApBeacon_StartPreBeaconTmr(); });  // a beaconing BSS's timer runs
  ASSERT_TRUE(pre_beacon_enabled(chip));
  const uint32_t mark = slm_test::history_mark();
  ASSERT_NE(slmCoexTimerSync, nullptr);
  ASSERT_NE(slmCoexRxPathSync, nullptr);
  slm_test::RegisterLog log(chip.memory(), {HAL_INTR_MAIN_ENABLE[1]});
  rig.send(hal_msg(2, 12));
  auto rsp = rig.apps.read_packets(rig.wlan);
  chip.run_until_idle();
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(rsp[0][8] | rsp[0][9] << 8, 0);
  // The SLM's de-init takes the pre-beacon interrupt off by itself (the other sources
  // still on), before the HAL's re-open after the de-init clears every enable.
  constexpr uint32_t kPreBeacon = 1u << AP_PRE_BEACON_SOURCE;
  int off = -1, cleared = -1;
  for (size_t i = 0; i < log.writes().size(); ++i) {
    const slm_test::RegisterLog::Write& w = log.writes()[i];
    if (off < 0 && (w.old & kPreBeacon) && !(w.value & kPreBeacon) && w.value) off = static_cast<int>(i);
    if (cleared < 0 && w.value == 0) cleared = static_cast<int>(i);
  }
  EXPECT_GE(off, 0);
  EXPECT_LT(off, cleared);
  EXPECT_EQ(chip.memory().hw_value(0xfb080e68) & 1u << (92 - 79), 0u) << "source 92 no longer enabled";
  EXPECT_EQ(slmHealthMonitor.lock, nullptr);
  EXPECT_EQ(slmHealthMonitor.running, 0);
  EXPECT_FALSE(slmHealthMonitor.timer.active) << "the monitor's timer stopped";
  // Coexistence's de-init destroys its two locks.
  EXPECT_EQ(slmCoexTimerSync, nullptr);
  EXPECT_EQ(slmCoexRxPathSync, nullptr);
  EXPECT_EQ(slm_test::history_since(mark, HAL_MSG_HISTORY_SLM), std::vector<uint32_t>{RWLANFW_FW2HOST_DEINIT_RSP});
  // No timer runs after the stop, although the hardware tick goes on.
  const uint32_t runs = slmHealthMonitor.index;
  chip.run_for(2 * sim::Clock::kTicksPerSecond);
  EXPECT_EQ(slmHealthMonitor.index, runs);
  EXPECT_EQ(start_status([&] {
              rig.send(hal_msg(0, 16));
              auto r = rig.apps.read_packets(rig.wlan);
              chip.run_until_idle();
              return r;
            }()),
            0);
  EXPECT_EQ(slmHealthMonitor.running, 1);
  EXPECT_TRUE(pre_beacon_handled(rig)) << "taken again by the new start";
  EXPECT_TRUE(wlan_test::pools_full());
}

// Template areas of several sizes, the init message handed to halSendSlmMsg as
// the HAL does: the mismatch line, the CTS preparation and the ACK addresses.
FW_TEST(SlmStartUp, TemplateAreasOfSeveralSizes) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig.open_and_start()), 0);
  WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
  struct Case {
    uint32_t size;
    bool mismatch;
    uint32_t placed;  // ACK templates placed; the line names this index
  } cases[] = {{680, false, 0}, {720, false, 1}, {679, true, 0}};
  // The template area lies in chip memory, where the CTS templates are written.
  uint32_t kBase = 0;
  void* area = nullptr;
  rig.host.component([&] {
    DALSYS_Malloc(1024, &area);
    host_to_chip(area, &kBase);
  });
  for (const Case& c : cases) {
    rig.host.component([&] {
      void* mem = nullptr;
      DALSYS_Malloc(MEMMAP_LEN, &mem);
      std::memset(mem, 0, MEMMAP_LEN);
      hal_bytes::st32(static_cast<uint8_t*>(mem) + MEMMAP_SLM_SW_TEMPLATE, kBase);
      hal_bytes::st32(static_cast<uint8_t*>(mem) + MEMMAP_SLM_SW_TEMPLATE + 4, c.size);
      uint32_t map = 0;
      host_to_chip(mem, &map);
      std::vector<uint8_t> body(16, 0);
      hal_bytes::st32(body.data() + 12, map);
      halSendSlmMsg(nullptr, slm_msg(RWLANFW_SLM_INIT_REQ, SLM_INIT_REQ_LEN, body), SLM_INIT_REQ_LEN);
      DALSYS_Free(mem);
    });
    // The CTS templates are prepared (descriptor word 0 of a CTS) only when the area fits.
    uint32_t ctsWord0 = 0;
    rig.host.component([&] { halReadDeviceMemory(slmGlobalCtx.ctsTemplate[0], &ctsWord0, 4); });
    if (!c.mismatch) {
      EXPECT_EQ(ctsWord0, 0x1c031u) << c.size;
    }
    const std::string mismatch = "SW template size mismatch, provided (" + std::to_string(c.size) + ") needed (680)";
    EXPECT_EQ(wlan_test::logged(mismatch.c_str()), c.mismatch) << c.size;
    for (uint32_t i = 0; i < SLM_ACK_TEMPLATES; ++i)
      EXPECT_EQ(slmGlobalCtx.ackTemplate[i], i < c.placed ? kBase + 680 + 40 * i : 0u) << c.size << " " << i;
    EXPECT_EQ(slmGlobalCtx.ctsTemplate[1], kBase + 640) << c.size;
    const std::string cannot = "Cannot fit 802.11 ACK Template index " + std::to_string(c.placed);
    EXPECT_TRUE(wlan_test::logged(cannot.c_str())) << c.size;
  }
  rig.host.component([&] { DALSYS_Free(area); });
  EXPECT_TRUE(wlan_test::pools_full());
}

// The dispatchers' paths, one table: refused types and ids are freed without a
// history entry, dispatched ones record theirs; short messages are refused with
// status 6 and failing handlers logged; every buffer goes back to its pool.
FW_TEST(SlmDispatch, JobsAndMessagesOneTable) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig.open_and_start()), 0);
  WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
  struct Case {
    const char* what;
    bool job;
    uint16_t id, length;
    std::vector<uint8_t> body;
    uint32_t result;
    int history;  // the id recorded, -1 none
    const char* logged;
  } cases[] = {
      {"job 71", true, 71, 0, {}, 0, -1, nullptr},
      {"job 255", true, 255, 0, {}, 0, -1, nullptr},
      {"job 70", true, 70, 0, {}, 1, 70, "CONVG: !!!!!SLM job type=70"},
      {"empty job slot 20", true, 20, 0, {}, 0, -1, nullptr},
      {"job 44, a beacon of a BSS not in use", true, 44, 0, {}, 1, 44, nullptr},
      {"message 0x11B", false, 0x11B, 16, {}, 1, 0x1B, "Message Received (0x1b)"},
      {"id 0xFF", false, 0xFF, 16, {}, 0, -1, nullptr},
      {"empty message slot 0x109", false, 0x109, 16, {}, 0, -1, nullptr},
      {"0x11B of its first word alone", false, 0x11B, 4, {}, 0, 0x1B,
       "Error processing message, type (0x1b) status (0x6)"},
      {"0x102 shorter than its fields", false, 0x102, 12, {}, 0, 2,
       "Error processing message, type (0x2) status (0x6)"},
      {"0x131 for station 50", false, 0x131, 16, {50, 0, 0, 0, 1, 0, 0, 0}, 0, 0x31,
       "Error processing message, type (0x31) status (0x6)"},
  };
  for (const Case& c : cases) {
    const uint32_t mark = slm_test::history_mark();
    uint32_t result = 9;
    rig.host.component([&] {
      if (c.job) {
        void* job = nullptr;
        WCONN_Util_CommandBufferMalloc(SLM_JOB_LEN, &job);
        std::memset(job, 0, SLM_JOB_LEN);
        static_cast<uint8_t*>(job)[0] = static_cast<uint8_t>(c.id);
        result = slmJobDispatch(job);
      } else {
        void* m = slm_msg(c.id, c.length, c.body);
        result = slmMsgDispatch(m, c.length);
      }
    });
    EXPECT_EQ(result, c.result) << c.what;
    // The health monitor's own job may run meanwhile.
    auto ids = slm_test::history_since(mark, c.job ? SLM_HISTORY_JOB : SLM_HISTORY_MSG);
    ids.erase(std::remove(ids.begin(), ids.end(), SLM_JOB_HEALTH_MONITOR), ids.end());
    EXPECT_EQ(ids, c.history < 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{static_cast<uint32_t>(c.history)})
        << c.what;
    if (c.logged) {
      EXPECT_TRUE(wlan_test::logged(c.logged)) << c.what;
    }
    EXPECT_TRUE(wlan_test::pools_full()) << c.what;
  }
  // Before the init message only 0x100 is taken: 0x110 is freed unseen.
  slmGlobalCtx.initialised = 0;
  const uint32_t mark = slm_test::history_mark();
  uint32_t early = 9;
  rig.host.component([&] { early = slmMsgDispatch(slm_msg(0x110, 16), 16); });
  EXPECT_EQ(early, 0u);
  EXPECT_TRUE(slm_test::history_since(mark, SLM_HISTORY_MSG).empty());
  slmGlobalCtx.initialised = 1;
  // 512 dispatches bring the history index back where it was.
  rig.host.component([&] {
    const uint32_t at = halMsgHistory.index;
    for (int i = 0; i < 512; ++i) {
      void* job = nullptr;
      WCONN_Util_CommandBufferMalloc(SLM_JOB_LEN, &job);
      std::memset(job, 0, SLM_JOB_LEN);
      static_cast<uint8_t*>(job)[0] = 70;
      slmJobDispatch(job);
    }
    EXPECT_EQ(halMsgHistory.index, at);
  });
  EXPECT_TRUE(wlan_test::pools_full());
}

// The health monitor: distinct register values under each name in its two lines,
// the ring wrapping at 30, the BMU work-queue check and the subsystem-down exit.
FW_TEST(SlmHealth, SnapshotsAndChecks) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig.open_and_start()), 0);
  WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
  auto& mem = chip.memory();
  mem.hw_set(0xfb080eb4, 0x1001);  // mcuWmacStatus
  mem.hw_set(0xfb080e20, 0x1002);  // mcuBtcStatus
  mem.hw_set(0xfb08040c, 0x1003);  // txpStatus
  mem.hw_set(0xfb0821b8, 0x1004);  // tpe.cxm_ctrl
  // The AGC thresholds where the running chip's AGC map puts them.
  ASSERT_NE(agcAddr(RWLAN_AGC_TH_CS20_REG), 0u);
  mem.hw_set(agcAddr(RWLAN_AGC_TH_CD20_REG), 0x1005);  // agcCd20
  mem.hw_set(agcAddr(RWLAN_AGC_TH_CS20_REG), 0x1006);  // agcCs20
  mem.hw_set(agcAddr(RWLAN_AGC_TH_D0_B_REG), 0x1007);  // agcd0b
  mem.hw_set(0xfb015014, 0x1008);  // rfif.bt_ctrl_cfg
  mem.hw_set(0xfb082034, 0x1009);  // tpe.sw_pm
  mem.hw_set(0xfb0801d0, 0x100a);  // BTQM frame count
  chip.run_for(sim::Clock::kTicksPerSecond + sim::Clock::kTicksPerSecond / 100);
  slmHealthMonitor.timer.remaining = 1000000;  // no further run during the checks
  chip.run_until_idle();
  const uint8_t next = slmHealthMonitor.index, first = static_cast<uint8_t>((next + 29) % SLM_DIAG_SNAPSHOTS);
  EXPECT_TRUE(wlan_test::logged("mcuWmacStatus = 0x1001 mcuBtcStatus = 0x1002 txpStatus = 0x1003 tpeCxmCtrl = 0x1004 "
                                "agcCd20 = 0x1005 agcCs20 = 0x1006 agcd0b = 0x1007 "));
  EXPECT_TRUE(wlan_test::logged("diagnosticTimerHandler()tpe.cxm_ctrl: 1004 rfif.bt_ctrl_cfg: 1008"));
  EXPECT_TRUE(wlan_test::logged("tpe.sw_pm 1009"));
  EXPECT_TRUE(wlan_test::logged("BTQM frame count 0x100a"));
  const slmDiagSnapshot& s = slmHealthMonitor.ring[first];
  EXPECT_EQ(s.regs[0], 0x1001u);
  EXPECT_EQ(s.regs[9], 0x100au);
  // 30 more runs: the 31st overwrites the first snapshot.
  const uint64_t stamp = s.timestamp;
  rig.host.component([] {
    for (int i = 0; i < 30; ++i) diagnosticTimerHandler(nullptr);
  });
  EXPECT_EQ(slmHealthMonitor.index, next);
  EXPECT_GT(slmHealthMonitor.ring[first].timestamp, stamp);
  // The data path held with work queue 16's interrupt disabled.
  slmFwDataPathMask = 1u << 2;
  mem.hw_set(0xfb080e78, 0x5);
  mem.hw_set(0xfb080e7c, 0x77);
  rig.host.component([] { diagnosticTimerHandler(nullptr); });
  EXPECT_TRUE(wlan_test::logged("Diag timer:: BMU WQ16 INT found inconsistent 5 77 16"));
  EXPECT_EQ(slmHealthMonitor.wq16Inconsistent, 1u);
  slmFwDataPathMask = 0;
  // The subsystem going down: logged, no snapshot.
  gWlanSubsysShutdown = 1;
  const uint8_t at = slmHealthMonitor.index;
  rig.host.component([] { diagnosticTimerHandler(nullptr); });
  EXPECT_TRUE(wlan_test::logged("diagnosticTimerHandler():Wlan SS down..Exit"));
  EXPECT_EQ(slmHealthMonitor.index, at);
  gWlanSubsysShutdown = 0;
}

// A snapshot holds the 53 registers in their order: each register given its own
// value is found in its own slot, and the second log line carries the sixteen it
// names in the order of its labels.
FW_TEST(SlmHealth, SnapshotRegisterOrder) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig.open_and_start()), 0);
  WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
  chip.run_for(sim::Clock::kTicksPerSecond / 100);
  slmHealthMonitor.timer.remaining = 1000000;  // the test's runs alone
  chip.run_until_idle();
  ASSERT_NE(agcAddr(RWLAN_AGC_TH_CS20_REG), 0u);
  // Slot by slot; 0 for the fourth AGC register's slot, which no address names.
  const uint32_t order[SLM_DIAG_REGS] = {
      0xfb080eb4, 0xfb080e20, agcAddr(RWLAN_AGC_TH_CD20_REG), agcAddr(RWLAN_AGC_TH_D0_B_REG),
      agcAddr(RWLAN_AGC_TH_CS20_REG), 0xfb015014, 0xfb0814cc, 0xfb081560, 0xfb081564, 0xfb0801d0,
      0xfb081580, 0xfb08158c, 0xfb081444, 0xfb081448, 0xfb08144c, 0xfb081450, 0xfb081454, 0xfb081458,
      0xfb08145c, 0xfb081460, 0xfb08040c, 0xfb080410, 0xfb082150, 0xfb0821b8, 0xfb082034, 0xfb082080,
      0xfb082104, 0xfb082108, 0xfb0821f4, 0xfb208000, 0xfb208004, 0xfb208008, 0xfb081800, 0xfb080260,
      0xfb080084, 0xfb0801c4, 0xfb080194, 0xfb013444, 0xfb01344c, 0xfb013450, 0xfb013454, 0xfb013458,
      0xfb01345c, 0xfb013448, 0xfb012058, 0xfb01206c, 0xfb012070, 0xfb012074, 0xfb015c00, 0,
      0xfb0808d8, 0xfb081538, 0xfb080498};
  // The timing unit's CCA counter (slot 6) and the BMU's count after reservation (slot
  // 34) are the chip model's own: their slots are checked in the log line alone.
  auto modelled = [](uint32_t i) { return i == 6 || i == 34; };
  auto& mem = chip.memory();
  for (uint32_t i = 0; i < SLM_DIAG_REGS; ++i)
    if (order[i] && !modelled(i)) mem.hw_set(order[i], 0x3000 + i);
  const uint8_t at = slmHealthMonitor.index;
  rig.host.component([] { diagnosticTimerHandler(nullptr); });
  const slmDiagSnapshot& s = slmHealthMonitor.ring[at];
  for (uint32_t i = 0; i < SLM_DIAG_REGS; ++i) {
    if (!order[i] || modelled(i)) continue;
    EXPECT_EQ(s.regs[i], 0x3000 + i) << "slot " << i << " register 0x" << std::hex << order[i];
  }
  // tpe.cxm_ctrl 23, rfif.bt_ctrl_cfg 5, the CCA counter and histogram 6-8, the BTC
  // configuration 10, the abort enable 21, the BT ACK timeouts 22, tpe.sw_pm 24, the
  // three grant selections 29-31, the DPU count 32, the BD/PDU words 33 and 34, the
  // BTQM frame count 9.
  char line[1024];
  std::snprintf(line, sizeof line,
                "diagnosticTimerHandler()tpe.cxm_ctrl: %x rfif.bt_ctrl_cfg: %x mtu.cca_counter0 %x "
                "mtu.primary_cca_histogram_lo %x mtu.primary_cca_histogram_hi %x mtu.btc_config_registers %x "
                "txp.btc_active_abort_enable %x tpe.sw_ack_to_due_to_btc_count %x tpe.sw_pm %x "
                "lte_cxm_cxm_wlan_tx_grant_sel %x lte_cxm_cxm_wlan_rx_grant_sel %x "
                "lte_cxm_cxm_wlan_tx_rx_grant_sel %xDPU tx packet count 0x%xAvailable BD/PDU after rsv in "
                "local memory 0x%xAvailable BD/PDU after reservation 0x%xBTQM frame count 0x%x",
                0x3000 + 23, 0x3000 + 5, s.regs[6], 0x3000 + 7, 0x3000 + 8, 0x3000 + 10, 0x3000 + 21,
                0x3000 + 22, 0x3000 + 24, 0x3000 + 29, 0x3000 + 30, 0x3000 + 31, 0x3000 + 32, 0x3000 + 33,
                s.regs[34], 0x3000 + 9);
  // The logger cuts a line this long: the text up to the BD/PDU count of local memory.
  *std::strstr(line, "Available BD/PDU after reservation") = 0;
  EXPECT_TRUE(wlan_test::logged(line)) << line;
  std::snprintf(line, sizeof line,
                "mcuWmacStatus = 0x%x mcuBtcStatus = 0x%x txpStatus = 0x%x tpeCxmCtrl = 0x%x agcCd20 = 0x%x "
                "agcCs20 = 0x%x agcd0b = 0x%x ",
                0x3000, 0x3001, 0x3000 + 20, 0x3000 + 23, 0x3002, 0x3004, 0x3003);
  EXPECT_TRUE(wlan_test::logged(line)) << line;
  // Any data-path request (here bit 0 alone) with work queue 16's interrupt disabled is
  // the inconsistency; no request, none.
  const char* wq16 = "Diag timer:: BMU WQ16 INT found inconsistent";
  mem.hw_set(0xfb080e78, 0x5);
  for (uint32_t mask : {1u, 0u}) {
    slmFwDataPathMask = mask;
    const uint32_t before = wlan_test::logged_count(wq16);
    rig.host.component([] { diagnosticTimerHandler(nullptr); });
    EXPECT_EQ(wlan_test::logged_count(wq16), before + (mask ? 1 : 0)) << mask;
  }
}

// The init message's words at byte 16 and 12 start power save as its hardware-counter
// record and its statistics record.
FW_TEST(SlmStartUp, PowerSaveGetsItsTwoRecords) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig.open_and_start()), 0);
  void* stats = nullptr;
  void* counters = nullptr;
  rig.host.component([&] {
    DALSYS_Malloc(64, &stats);
    DALSYS_Malloc(128, &counters);
    uint32_t statsAt = 0, countersAt = 0;
    ASSERT_TRUE(host_to_chip(stats, &statsAt));
    ASSERT_TRUE(host_to_chip(counters, &countersAt));
    std::vector<uint8_t> body(16, 0);
    hal_bytes::st32(body.data() + 4, statsAt);     // byte 12
    hal_bytes::st32(body.data() + 8, countersAt);  // byte 16
    hal_bytes::st32(body.data() + 12, slmGlobalCtx.templateDesc);
    halSendSlmMsg(nullptr, slm_msg(RWLANFW_SLM_INIT_REQ, SLM_INIT_REQ_LEN, body), SLM_INIT_REQ_LEN);
  });
  EXPECT_EQ(gPwrSaveGlobalCtx.pHwCounters, counters);
  EXPECT_EQ(gPwrSaveGlobalCtx.pPsStats, stats);
  rig.host.component([&] {
    gPwrSaveGlobalCtx.pHwCounters = nullptr;
    gPwrSaveGlobalCtx.pPsStats = nullptr;
    DALSYS_Free(stats);
    DALSYS_Free(counters);
  });
}

}  // namespace

namespace {
// The message a table row's handler was called with, if any.
int g_probe_calls = 0;
uint32_t g_probe_length = 0;
uint32_t probe_handler(void*, uint32_t length, uint8_t*) {
  ++g_probe_calls;
  g_probe_length = length;
  return 0;
}

// Every message carries the fields its handler reads, laid out by each message's body:
// a message that ends one byte before the last field is refused with status 6 and its
// handler never runs; one that just holds it reaches the handler. The handler in the
// slot is swapped for a probe so that the length check alone is seen.
FW_TEST(SlmDispatch, ShortMessagesStopBeforeTheirHandler) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig.open_and_start()), 0);
  WLAN_LogSetMask(WLAN_MODULE_SLM, 6, 1);
  struct Row {
    uint16_t id, fields;  // the bytes up to the end of the last field read
  } rows[] = {
      {0x101, 12},   // u32 start or stop at 8
      {0x102, 24},   // channel 8, secondary 12, BSS 16, role u32 at 20
      {0x106, 9},    {0x107, 9},   {0x108, 9},  // BSS index at 8
      {0x10A, 12},   // u16 sub-command at 10, body from 12
      {0x11E, 56},   // the 48-byte P2P body behind the 8-byte header
      {0x123, 20},   // station 10, peer 12..15 and 18..19, count 17
      {0x12B, 9},    {0x12C, 9},   {0x12D, 9},   {0x144, 9},  {0x145, 9},
      {0x110, 28},   // BSS 8, last DTIM TBTT u64 at 12, reference DTIM TBTT u64 at 20
      {0x114, 12},   // the word at 8: BSS and the AC flags
      {0x11A, 104},  // host offload: up to the slot index at 103
      {0x11D, 20},   // station 8, statistics mask 12, answer handle u32 at 16
      {0x124, 34},   // keep alive: the destination MAC at 28..33
      {0x12F, 57},   // the 48-byte GTK configuration at 8, BSS at 56
      {0x130, 9},    // BSS at 8
      {0x131, 16},   // station u32 at 8, value u32 at 12
      {0x135, 11},   // three control bytes at 8, 9 and 10
      {0x136, 12},   // the 12-byte header: sample duration at 8
      {0x137, 10},   {0x138, 10},  // BSS index at 9
      {0x13A, 68},   // the 60-byte proximity block at 8
      {0x13D, 12},   // TDLS: command type u16 at 10, body from 12
      {0x13E, 16},   // heartbeat: BSS 8, session 12, command u16 at 14
      {0x143, 24},   // BSS 8, rate 12, type 16, subtype u32 at 20
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    SlmMsgHandler prior = nullptr;
    rig.host.component([&] { prior = slmMsgSetHandler(r.id, probe_handler); });
    ASSERT_NE(prior, nullptr);
    for (uint16_t length : {static_cast<uint16_t>(r.fields - 1), r.fields}) {
      g_probe_calls = 0;
      uint32_t result = 9;
      rig.host.component([&] { result = slmMsgDispatch(slm_msg(r.id, length), length); });
      const bool whole = length == r.fields;
      EXPECT_EQ(g_probe_calls, whole ? 1 : 0) << length;
      EXPECT_EQ(result, whole ? 1u : 0u) << length;
      if (whole) {
        EXPECT_EQ(g_probe_length, length);
      }
    }
    char refused[80];
    std::snprintf(refused, sizeof refused, "Error processing message, type (0x%x) status (0x6)", r.id - 0x100);
    EXPECT_TRUE(wlan_test::logged(refused));
    rig.host.component([&] { slmMsgSetHandler(r.id, prior); });
  }
  EXPECT_TRUE(wlan_test::pools_full());
}
// The jobs that end in the HAL give their interrupt source back: 38 (source 118), 39
// (90) and 41 (163) clear it and enable it again after their handler; 42 (84) enables
// it without a clear.
FW_TEST(SlmDispatch, HalJobsGiveTheirSourceBack) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig.open_and_start()), 0);
  struct Case {
    uint8_t job;
    uint32_t source, enable, clear;  // the source's group registers
    bool cleared;
  } cases[] = {
      {38, 118, 0xfb080e78, 0xfb080e84, true},
      {39, 90, 0xfb080e68, 0xfb080e74, true},
      {41, 163, 0xfb082478, 0xfb08247c, true},
      {42, 84, 0xfb080e68, 0xfb080e74, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.job));
    const uint32_t bit = 1u << (c.source - (c.source >= 157 ? 157 : c.source >= 103 ? 103 : 79));
    rig.host.component([&] { halIntrDisable(c.source, 0, 0); });
    ASSERT_EQ(chip.memory().hw_value(c.enable) & bit, 0u);
    slm_test::RegisterLog log(chip.memory(), {c.clear, HAL_DPU_ERR_STATUS});
    chip.memory().hw_set(HAL_DPU_ERR_STATUS, 1u << 22);
    rig.host.component([&] {
      void* job = nullptr;
      WCONN_Util_CommandBufferMalloc(SLM_JOB_LEN, &job);
      std::memset(job, 0, SLM_JOB_LEN);
      static_cast<uint8_t*>(job)[0] = c.job;
      slmJobDispatch(job);
    });
    bool cleared = false;
    for (uint32_t v : log.values(c.clear))
      if (v & bit) cleared = true;
    EXPECT_EQ(cleared, c.cleared);
    EXPECT_NE(chip.memory().hw_value(c.enable) & bit, 0u);
    // The DPU error job's HAL handler acknowledges the error status it read.
    const std::vector<uint32_t> acks = log.values(HAL_DPU_ERR_STATUS);
    EXPECT_EQ(std::count(acks.begin(), acks.end(), 1u << 22), c.job == 42 ? 1 : 0);
    // Sources 118 and 90 keep their enables in the interrupt history: this one with
    // no caller words.
    if (c.source == 118 || c.source == 90) {
      ASSERT_NE(gHalIntrHistory.logged[c.source / 32] >> (c.source % 32) & 1, 0u);
      const tHalIntrEnableRec& r =
          gHalIntrHistory.enables[(gHalIntrHistory.enableIndex + HAL_INTR_ENABLE_RING - 1) % HAL_INTR_ENABLE_RING];
      EXPECT_EQ(r.source, c.source);
      EXPECT_EQ(r.enable, 1);
      EXPECT_EQ(r.callerA, 0u);
      EXPECT_EQ(r.callerB, 0u);
    }
  }
  // Job 37 for a station the HAL does not hold: the host's deletion indication names
  // the station and the reason with association id 0.
  rig.apps.read_packets(rig.wlan);
  rig.host.component([&] {
    uint8_t job[SLM_JOB_LEN] = {37};
    job[4] = 1, job[5] = 30, job[6] = 0, job[7] = 2;
    slmJobPost(job, 1);
  });
  rig.chip.run_until_idle();
  bool told = false;
  for (const std::vector<uint8_t>& p : rig.apps.read_packets(rig.wlan))
    if (p.size() == HAL_DELETE_STA_CONTEXT_IND_LEN && p[10] == 30) {
      told = true;
      EXPECT_EQ(hal_bytes::ld16(p.data() + 8), 0u);
      EXPECT_EQ(hal_bytes::ld16(p.data() + 24), 2u);
    }
  EXPECT_TRUE(told);
  EXPECT_TRUE(wlan_test::pools_full());
}

// The health monitor runs every 1000 ms: from one run the next 999 ms bring none, the
// 1000th brings the next.
FW_TEST(SlmHealth, OneSecondPeriod) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig.open_and_start()), 0);
  const uint64_t ms = sim::Clock::kTicksPerSecond / 1000;
  auto runs = [](uint32_t mark) {
    const std::vector<uint32_t> jobs = slm_test::jobs_since(mark);
    return std::count(jobs.begin(), jobs.end(), SLM_JOB_HEALTH_MONITOR);
  };
  uint32_t mark = slm_test::history_mark();
  for (int i = 0; i < 1100 && runs(mark) == 0; ++i) chip.run_for(ms);
  ASSERT_EQ(runs(mark), 1);
  mark = slm_test::history_mark();
  chip.run_for(999 * ms);
  EXPECT_EQ(runs(mark), 0);
  chip.run_for(ms);
  EXPECT_EQ(runs(mark), 1);
}

// The job table: each type's slot holds its handler (a slot is read by putting a
// handler in and taking the one there back); the types nobody posts have none, and
// the coexistence and HAL rows have theirs.
FW_TEST(SlmDispatch, JobTableSlots) {
  Rig rig(chip);
  ASSERT_EQ(start_status(rig.open_and_start()), 0);
  struct Row {
    uint8_t type;
    SlmJobHandler handler;
  } rows[] = {
      {13, slmPsImpsEnterJob},   {14, slmPsImpsExitJob},         {15, slmPsBmpsPwrDownSeq},
      {16, slmPsBmpsExit},       {17, slmPsBmpsSuspend},         {27, slmPsWakeupJob},
      {31, slmPsPwrUpJob},       {44, slmHandle_BcnRcvdJob},     {64, slmPsImpsPwrDownSeq},
      {67, slmTxDataFrameHandler}, {69, slmHandleSendDebugInfoJobHandler},
      {18, ra_HandleCtrlJob},    {19, innav_MeasDoneJob},        {26, slmRxpIntrIndJob},
      {28, halFW_HandleScanJob}, {30, slmP2pJobHandler},         {32, halFW_HandleNoAStartedJob},
      {33, slmHandle_P2pNoAAttrJob}, {35, halFW_HandleSetKeyDoneJob}, {36, halFW_HandleInternalSetKeyJob},
      {45, PeerLinkMonHdlr},     {47, P2P_ClientTimerJob},       {48, innav_ReportJob},
      {49, slmRxpSysOutOfMemoryJob}, {51, ApIf_WifiProxJob},     {54, wlanSigQlty_MeasJob},
      {55, wlanAntennaCtrl_EventJob}, {56, slmCommonSendNullFrameHandler}, {57, slmHandleWeakStaLinkInd},
      {68, diagnosticTimerHandler},
  };
  auto slot = [&](uint8_t type) {
    SlmJobHandler held = nullptr;
    rig.host.component([&] {
      held = slmJobSetHandler(type, slm_test::run_on_job);
      slmJobSetHandler(type, held);
    });
    return held;
  };
  std::vector<bool> named(SLM_JOB_TYPES, false);
  for (const Row& r : rows) {
    ASSERT_NE(r.handler, nullptr) << int(r.type);
    EXPECT_EQ(slot(r.type), r.handler) << int(r.type);
    named[r.type] = true;
  }
  const std::vector<uint8_t> empty = {20, 34, 58, 59, 60, 62, 63, 65, 66};
  for (uint8_t type = 0; type < SLM_JOB_TYPES; ++type) {
    if (named[type]) continue;
    const bool none = std::find(empty.begin(), empty.end(), type) != empty.end();
    EXPECT_EQ(slot(type) == nullptr, none) << int(type);
  }
  // Jobs 12 and 53 both carry a message to the HAL: one handler.
  EXPECT_EQ(slot(12), slot(53));
  EXPECT_EQ(slot(SLM_JOB_TYPES), nullptr);
}

}  // namespace
