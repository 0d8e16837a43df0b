// The adaptive receive threshold on the link manager's station BSS 0 (channel 6,
// registered through CommonAddBss), on virtual time: the start and the first
// sample, the threshold steps against the chip's detection counters (stepped by
// the test, or running at rates on virtual time), CS20 against the weakest station
// as its frames arrive, far peers, the scan pause, the stop conditions,
// configuration item 113 and the 64-bit FDR of a busy period.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "agc_reg_map.h"
#include "chip_wlan_phy.h"
#include "hal_ath.h"
#include "hal_cfg.h"
#include "hal_phy.h"
#include "slm_fw_rx_wq.h"
#include "slm_main.h"
#include "slm_mcc.h"
#include "slm_net_test_support.h"
#include "slm_rx.h"

namespace {

using slm_net::kAp;
using slm_net::Net;

constexpr uint64_t kMs = 19200;

struct Ath : Net {
  explicit Ath(sim::Chip& c, uint16_t channel = 6) : Net(c) {
    WLAN_LogSetMask(WLAN_MODULE_HAL, 6, 1);
    bss(0).channel = channel;
    chip.wlan().phy().clear_writes();
    on([&] {
      CommonAddBss(0, 0);
      startedAt = chip.clock().now();
    });
  }
  uint64_t startedAt = 0;
  uint32_t addr(uint32_t slot) { return agcAddr(slot); }
  uint32_t last(uint32_t slot) { return chip.wlan().phy().last_write(addr(slot)); }
  void set(uint32_t slot, uint32_t v) { chip.memory().hw_set(addr(slot), v); }
  sim::PhyModel& phy() { return chip.wlan().phy(); }
  // The weakest station of the coming sample (a near one unless the test says): the
  // access point's frame with that RSSI arrives while the sample window is open.
  int8_t nextRssi = 0;
  void station_rssi(int8_t dbm) { nextRssi = dbm; }
  // Detections for the coming sample: a-mode (10To1) and b-mode (16To1) counts in
  // a period whose CCA busy time grows by 100 ms (a busy share in 1..89 %: the
  // rates are per busy time, 10 per count).
  void detections(uint32_t a, uint32_t b) {
    phy().advance_counter(addr(RWLAN_AGC_REB8_REG), a);
    phy().advance_counter(addr(RWLAN_AGC_REB4_REG), b);
    phy().advance_counter(ATH_REG_CCA_BUSY, 100000, 32);
  }
  // Runs to the end of the next sample window.
  void next_sample() {
    const uint32_t left = athContext.periodTimer.active ? athContext.periodTimer.remaining : 0;
    chip.run_for((left + 1) * kMs);
    EXPECT_TRUE(athContext.sampleTimer.active);
    if (nextRssi) {
      // Every associated station is heard (a silent one would count as far).
      hal_table::g_sta[kAp].flags |= 0x80;
      for (uint8_t s = 0; s < SLM_RX_WQ_STAS; ++s) {
        if (!(hal_table::g_sta[s].flags & 0x80)) continue;
        sim::RxFields f;
        f.tx_sta = s;
        f.rssi = static_cast<uint8_t>(nextRssi + 100);
        EXPECT_NE(rx.inject_routed(slm_net::frame(0x08, 0x02, slm_net::kMe, hal_table::g_sta[s].mac), f), 0u);
        chip.run_for(kMs / 10);
        EXPECT_EQ(slmRxWqStaRssi[s], nextRssi) << "the frame's RSSI reached the receive path";
      }
      nextRssi = 0;
    }
    chip.run_for(ATH_SAMPLE_WINDOW_MS * kMs);
    EXPECT_FALSE(athContext.sampleTimer.active);
  }
};

FW_TEST(SlmAth, StartAndTheFirstSample) {
  Ath A(chip);
  EXPECT_TRUE(wlan_test::logged("Ath AddBss 0"));
  EXPECT_TRUE(wlan_test::logged("is11bStaPresent 0"));
  EXPECT_TRUE(wlan_test::logged("Ath start"));
  EXPECT_EQ(athContext.adjustMask, 3u);
  EXPECT_EQ(A.last(RWLAN_AGC_TH_CD20_REG), 0u);
  EXPECT_EQ(A.last(RWLAN_AGC_TH_D0_B_REG), 140u);
  EXPECT_EQ(A.chip.wlan().phy().last_write(A.addr(RWLAN_AGC_TH_D0_B_REG)), 140u);
  EXPECT_EQ(A.addr(RWLAN_AGC_TH_D0_B_REG), 0xfb013d38u);  // the later chips' address
  EXPECT_EQ(A.chip.memory().hw_value(ATH_REG_CCA_CTRL) & (1u << 19 | 1u << 16), 1u << 19 | 1u << 16);
  ASSERT_TRUE(athContext.periodTimer.active);
  EXPECT_EQ(athContext.periodTimer.period, 150u);
  // 150 ms after the start the 10 ms window holds the firmware in the data path;
  // the sample ends it.
  uint64_t opened = 0, sampled = 0;
  while (!sampled) {
    A.chip.run_for(kMs / 4);
    const uint64_t ms = (A.chip.clock().now() - A.startedAt) / kMs;
    if (!opened && athContext.sampleTimer.active) {
      opened = ms;
      EXPECT_NE(slmFwDataPathMask & (1u << 9), 0u);
      EXPECT_FALSE(slm_net::logged_any("BCN: "));
    }
    if (opened && !athContext.sampleTimer.active) sampled = ms;
    ASSERT_LT(ms, 400u);
  }
  EXPECT_NEAR(static_cast<double>(opened), 150, 1.5);
  EXPECT_NEAR(static_cast<double>(sampled), 160, 1.5);
  EXPECT_TRUE(slm_net::logged_any("BCN: "));
  EXPECT_TRUE(slm_net::logged_any("Peer is far, return"));  // no station heard: far
  EXPECT_EQ(slmFwDataPathMask & (1u << 9), 0u);
  EXPECT_TRUE(athContext.periodTimer.active);
  EXPECT_FALSE(athContext.sampleTimer.active);
}

// One sample per row: TH_CD20 and TH_D0_B before, the counts, and after.
FW_TEST(SlmAth, ThresholdStepsTable) {
  Ath A(chip);
  const struct {
    uint32_t cd20, d0b, a, b, agcBit1;
    uint32_t cd20After, d0bAfter;
  } rows[] = {
      {30, 140, 13, 0, 0, 35, 140},  // summed 130: +5
      {38, 140, 13, 0, 0, 40, 140},  // capped at 40, not 43
      {40, 140, 13, 0, 0, 40, 140},  // at the limit
      {0, 140, 5, 0, 0, 0, 140},     // summed 50 at the floor: 0 rewritten
      {10, 140, 5, 0, 0, 9, 140},    // summed 50: -1
      {10, 140, 9, 0, 0, 10, 140},   // summed 90: inside the band
      {0, 141, 0, 5, 0, 0, 140},     // bFdr 50 with TH_D0_B 141: 140
      {0, 141, 0, 5, 1, 0, 141},     // ... held by bit 1 of the map's slot 1
      {0, 238, 0, 13, 0, 5, 240},    // bFdr 130: +5 capped at 240
      {0, 150, 13, 12, 0, 5, 150},   // aFdr 130 asks for a step; bFdr 120 is not above the band
      {0, 150, 7, 6, 0, 5, 149},     // bFdr 60 below the band: -1 (aFdr 70, summed 130)
  };
  for (const auto& r : rows) {
    A.set(RWLAN_AGC_TH_CD20_REG, r.cd20);
    A.set(RWLAN_AGC_TH_D0_B_REG, r.d0b);
    A.chip.memory().hw_set(A.addr(RWLAN_AGC_BANDWIDTH_CONFIG_REG), r.agcBit1 ? 2 : 0);
    A.station_rssi(-40);
    A.detections(r.a, r.b);
    const size_t cdWrites = A.chip.wlan().phy().writes_to(A.addr(RWLAN_AGC_TH_CD20_REG)).size();
    A.next_sample();
    EXPECT_EQ(athContext.aFdr, 10u * r.a) << r.cd20 << "/" << r.d0b;
    EXPECT_EQ(athContext.bFdr, 10u * r.b);
    EXPECT_EQ(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_CD20_REG)), r.cd20After) << r.cd20 << " " << r.a;
    EXPECT_EQ(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_D0_B_REG)), r.d0bAfter) << r.d0b << " " << r.b;
    if (r.a == 5 && r.cd20 == 0) {
      EXPECT_GT(A.chip.wlan().phy().writes_to(A.addr(RWLAN_AGC_TH_CD20_REG)).size(), cdWrites);
    }
  }
}

// 5,000 a-mode detections in 100 ms of busy time: 50,000 per second, beyond what a
// 32-bit product of 1,000,000 holds.
FW_TEST(SlmAth, BusyPeriodRateIn64Bits) {
  Ath A(chip);
  A.station_rssi(-40);
  A.detections(5000, 0);
  A.next_sample();
  EXPECT_EQ(athContext.aFdr, 50000u);
  EXPECT_EQ(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_CD20_REG)), 5u);
}

// Detections at a steady rate on virtual time (busy half the time): a summed rate
// of about 130 steps TH_CD20 up by 5 each sample to its limit of 40; about 50 then
// steps it down by 1.
FW_TEST(SlmAth, SteadyRatesStepTheThresholdOnVirtualTime) {
  Ath A(chip);
  A.phy().set_counter_rate(A.addr(RWLAN_AGC_REB8_REG), 65);
  A.phy().set_counter_rate(ATH_REG_CCA_BUSY, 500000, 32);
  A.station_rssi(-40);
  A.next_sample();  // the rates started inside this period: a shorter count
  A.set(RWLAN_AGC_TH_CD20_REG, 0);
  std::vector<uint32_t> cd20;
  for (int i = 0; i < 10; ++i) {
    A.station_rssi(-40);
    A.next_sample();
    EXPECT_NEAR(static_cast<double>(athContext.aFdr), 130, 15) << i;
    cd20.push_back(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_CD20_REG)));
  }
  EXPECT_EQ(cd20, (std::vector<uint32_t>{5, 10, 15, 20, 25, 30, 35, 40, 40, 40}));
  A.phy().set_counter_rate(A.addr(RWLAN_AGC_REB8_REG), 25);
  for (uint32_t want : {39u, 38u}) {
    A.station_rssi(-40);
    A.next_sample();
    EXPECT_EQ(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_CD20_REG)), want);
  }
}

FW_TEST(SlmAth, Cs20FollowsTheWeakestStation) {
  Ath A(chip);
  EXPECT_EQ(A.last(RWLAN_AGC_TH_CS20_REG), 18u);
  const struct {
    int8_t rssi;
    uint32_t cs20;
  } rows[] = {{-80, 15}, {-95, 8}, {-77, 18}, {-85, 10}, {-100, 18}};
  for (const auto& r : rows) {
    A.station_rssi(r.rssi);
    A.next_sample();
    EXPECT_EQ(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_CS20_REG)), r.cs20) << int(r.rssi);
  }
  EXPECT_TRUE(slm_net::logged_any("Rssi -80 Adjust CS20 to 15"));
  EXPECT_TRUE(slm_net::logged_any("Set Default Cs20"));
}

// Far peers: three samples change nothing, the fourth restores the defaults; a
// near sample between starts the count again.
FW_TEST(SlmAth, FarPeersRestoreTheDefaults) {
  Ath A(chip);
  A.next_sample();
  A.next_sample();
  EXPECT_EQ(athContext.farCount, 2u);
  A.station_rssi(-40);
  A.next_sample();  // near: the count starts again
  EXPECT_EQ(athContext.farCount, 0u);
  A.set(RWLAN_AGC_TH_CD20_REG, 20);
  A.set(RWLAN_AGC_TH_D0_B_REG, 150);
  for (int i = 0; i < 3; ++i) A.next_sample();
  EXPECT_EQ(athContext.farCount, 3u);
  EXPECT_EQ(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_CD20_REG)), 20u);
  EXPECT_FALSE(slm_net::logged_any("Peer is far for 1sec, restore default TH values"));
  A.next_sample();
  EXPECT_TRUE(slm_net::logged_any("Peer is far for 1sec, restore default TH values"));
  EXPECT_EQ(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_CD20_REG)), 0u);
  EXPECT_EQ(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_D0_B_REG)), 140u);
  EXPECT_EQ(athContext.farCount, 0u);
}

// A scan puts the defaults in place and its end brings back the thresholds in force.
FW_TEST(SlmAth, ScanPausesAndRestores) {
  Ath A(chip);
  A.set(RWLAN_AGC_TH_CD20_REG, 25);
  A.set(RWLAN_AGC_TH_D0_B_REG, 160);
  A.on([&] { slmMsgDispatcher(slm_test::slm_msg(RWLANFW_HOST2FW_SCAN_START_REQ, 8), 8); });
  EXPECT_EQ(athContext.paused, 1);
  EXPECT_EQ(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_CD20_REG)), 0u);
  EXPECT_EQ(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_D0_B_REG)), 140u);
  A.station_rssi(-80);
  A.next_sample();  // paused: no CS20 step
  EXPECT_EQ(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_CS20_REG)), 18u);
  A.on([&] { slmMsgDispatcher(slm_test::slm_msg(RWLANFW_HOST2FW_SCAN_STOP_REQ, 8), 8); });
  EXPECT_EQ(athContext.paused, 0);
  EXPECT_EQ(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_CD20_REG)), 25u);
  EXPECT_EQ(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_D0_B_REG)), 160u);
}

FW_TEST(SlmAth, FiveGigahertzStops) {
  Ath A(chip, 36);
  EXPECT_TRUE(wlan_test::logged("ATH Stop"));
  EXPECT_EQ(athContext.running, 0);
  EXPECT_FALSE(athContext.periodTimer.active);
  EXPECT_EQ(A.last(RWLAN_AGC_TH_CD20_REG), 0u);
  EXPECT_EQ(A.last(RWLAN_AGC_TH_D0_B_REG), 140u);
}

// Removing the BSS stops the cycle; removing it again is refused.
FW_TEST(SlmAth, DeleteAndRefusals) {
  Ath A(chip);
  uint32_t first = 0, again = 0;
  A.on([&] {
    first = ath_DelBss(A.pMac, 0);
    again = ath_DelBss(A.pMac, 0);
  });
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(again, 5u);
  EXPECT_TRUE(wlan_test::logged("ATH stop"));
  EXPECT_FALSE(athContext.periodTimer.active);
  // Item 113 set: the module starts disabled.
  uint32_t added = 0;
  A.on([&] {
    ath_ModuleStop(A.pMac, nullptr);
    const tHalCfgItem* item = halCfg_FindItem(WNI_CFG_ATH_DISABLE);
    hal_bytes::st32(A.pMac->halCfg.bytes + item->offset, 1);
    ath_ModuleStart(A.pMac, nullptr);
    added = ath_AddBss(A.pMac, 0);
  });
  EXPECT_EQ(added, 5u);
  EXPECT_TRUE(wlan_test::logged("ATH disabled in INI"));
}

// Dump command 213: sub-command 4 with a period of 0 is refused, others apply.
FW_TEST(SlmAth, DebugCommands) {
  Ath A(chip);
  A.on([&] {
    ath_HandleDebugCmd(A.pMac, 4, 0, 0, 0);
    ath_HandleDebugCmd(A.pMac, 1, 200, 50, 7);
    ath_HandleDebugCmd(A.pMac, 3, 2, 30, (2u << 16) | 4);
  });
  EXPECT_EQ(athContext.samplePeriod, 150u);
  EXPECT_EQ(athContext.fdrHigh, 200u);
  EXPECT_EQ(athContext.fdrLow, 50u);
  EXPECT_EQ(athContext.cd20.max, 30u);
  EXPECT_EQ(athContext.cd20.upStep, 4u);
  EXPECT_EQ(athContext.cd20.downStep, 2u);
  A.on([&] { ath_HandleDebugCmd(A.pMac, 0, 1, 0, 0); });
  EXPECT_EQ(athContext.running, 0);
  EXPECT_FALSE(athContext.periodTimer.active);
  A.on([&] { ath_HandleDebugCmd(A.pMac, 0, 0, 0, 0); });
  EXPECT_EQ(athContext.running, 1);
  EXPECT_TRUE(athContext.periodTimer.active);
}

// Every detector's counter counts: a-mode is 10To1 plus signalInvalid, b-mode 14To1
// plus 16To1 (10 per count over 100 ms of busy time). A 16-bit counter that wraps
// counts its increase; the 32-bit busy time that wraps counts 0xffffffff - previous
// + current (99,999 for 100,000).
FW_TEST(SlmAth, EveryCounterAndTheirWraps) {
  Ath A(chip);
  const uint32_t k10 = A.addr(RWLAN_AGC_REB8_REG), k16 = A.addr(RWLAN_AGC_REB4_REG);
  const uint32_t k14 = A.addr(RWLAN_AGC_REBC_REG), kInv = ATH_REG_SIGNAL_INVALID;
  const struct {
    uint32_t a10, inv, b14, b16;
  } rows[] = {{0, 4, 0, 0}, {0, 0, 5, 0}, {3, 4, 2, 6}};
  for (const auto& r : rows) {
    A.phy().advance_counter(k10, r.a10);
    A.phy().advance_counter(kInv, r.inv);
    A.phy().advance_counter(k14, r.b14);
    A.phy().advance_counter(k16, r.b16);
    A.phy().advance_counter(ATH_REG_CCA_BUSY, 100000, 32);
    A.station_rssi(-40);
    A.next_sample();
    EXPECT_EQ(athContext.aFdr, 10u * (r.a10 + r.inv)) << r.a10 << "/" << r.inv;
    EXPECT_EQ(athContext.bFdr, 10u * (r.b14 + r.b16)) << r.b14 << "/" << r.b16;
  }
  // Each counter 6 short of its wrap and the busy time 50,000 short of 2^32 ...
  for (uint32_t a : {k10, k14, k16, kInv}) A.phy().advance_counter(a, 0x10000 - 6 - A.phy().counter(a));
  A.phy().advance_counter(ATH_REG_CCA_BUSY, 0xffffffffu - 50000 - A.phy().counter(ATH_REG_CCA_BUSY), 32);
  A.station_rssi(-40);
  A.next_sample();
  // ... then 13 detections on each and 100,000 us of busy time across the wraps.
  for (uint32_t a : {k10, k14, k16, kInv}) A.phy().advance_counter(a, 13);
  A.phy().advance_counter(ATH_REG_CCA_BUSY, 100000, 32);
  A.station_rssi(-40);
  A.next_sample();
  EXPECT_EQ(A.phy().counter(k10), 7u) << "the counter wrapped";
  EXPECT_EQ(athContext.aFdr, 1000000ull * 26 / 99999);
  EXPECT_EQ(athContext.bFdr, 1000000ull * 26 / 99999);
}

// With the debug lines on, the sample's block shows the traffic of the twelve
// counters since the previous sample: the two 32-bit ones wrap as 0xffffffff -
// previous + current, the ten 16-bit ones (their low half) as 0xffff - previous +
// current.
FW_TEST(SlmAth, TrafficTotalOfTheDebugBlock) {
  Ath A(chip);
  A.on([&] { ath_HandleDebugCmd(A.pMac, 5, 1, 0, 0); });
  for (uint32_t i = 0; i < ATH_TRAFFIC_COUNTERS; ++i)
    A.chip.memory().hw_set(athTrafficRegs[i], i < 2 ? 0xfffffff0u : 0xabcdfff0u);
  A.station_rssi(-40);
  A.next_sample();
  for (uint32_t i = 0; i < ATH_TRAFFIC_COUNTERS; ++i)
    A.chip.memory().hw_set(athTrafficRegs[i], i < 2 ? 0x10u : 0x12340005u);
  A.station_rssi(-40);
  A.next_sample();
  // 2 x (0xf + 0x10) + 10 x (0xf + 5) = 62 + 200.
  EXPECT_EQ(athContext.trafficTotal, 262u);
  EXPECT_TRUE(slm_net::logged_any("Total tx/rx = 262, CCAbusy"));
  EXPECT_TRUE(slm_net::logged_any("False Detect Threshold:  low 64,  high 120,  for Ra 384"));
}

// The operating mode: an 802.11b station present at registration leaves TH_D0_B to
// itself (mode 1, TH_CD20 only); a BSS's removal leaves its own stations out of the
// test.
FW_TEST(SlmAth, ElevenBStationsChooseTheMode) {
  Ath A(chip);
  ASSERT_EQ(hal_table::g_sta[kAp].bssIdx, 0);
  hal_table::g_sta[kAp].opMode = 3;
  uint32_t added = 9;
  A.on([&] { added = ath_AddBss(A.pMac, 1); });  // a second BSS on the one channel
  EXPECT_EQ(added, 0u);
  EXPECT_TRUE(wlan_test::logged("is11bStaPresent 1"));
  EXPECT_EQ(athContext.adjustMask, 1u);
  // bFdr 50 with TH_D0_B 141: TH_CD20 is stepped (summed 50), TH_D0_B left.
  A.set(RWLAN_AGC_TH_CD20_REG, 10);
  A.set(RWLAN_AGC_TH_D0_B_REG, 141);
  A.station_rssi(-40);
  A.detections(0, 5);
  A.next_sample();
  EXPECT_EQ(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_CD20_REG)), 9u);
  EXPECT_EQ(A.chip.memory().hw_value(A.addr(RWLAN_AGC_TH_D0_B_REG)), 141u);
  // BSS 0 goes with its 802.11b access point: BSS 1 runs on in mode 3.
  uint32_t removed = 9;
  A.on([&] { removed = ath_DelBss(A.pMac, 0); });
  EXPECT_EQ(removed, 0u);
  EXPECT_TRUE(wlan_test::logged("ATH start"));
  EXPECT_EQ(athContext.adjustMask, 3u);
  EXPECT_EQ(athContext.running, 1);
}

// A cycle that is not running opens no sample window when its period ends (and
// stays armed); enabled again by the wake-up, it samples again and goes on.
FW_TEST(SlmAth, DisabledCycleOpensNoWindow) {
  Ath A(chip);
  A.on([&] { ath_Enable(A.pMac, 1); });
  A.chip.run_for(300 * kMs);
  EXPECT_FALSE(athContext.periodTimer.active);
  EXPECT_FALSE(athContext.sampleTimer.active);
  EXPECT_EQ(athContext.armed, 1);
  EXPECT_EQ(slmFwDataPathMask & (1u << 9), 0u);
  EXPECT_FALSE(slm_net::logged_any("BCN: "));
  A.on([&] { phyPsWakeHook(A.pMac, 0); });
  EXPECT_EQ(athContext.running, 1);
  A.chip.run_for(30 * kMs);
  EXPECT_TRUE(slm_net::logged_any("BCN: "));
  EXPECT_TRUE(athContext.periodTimer.active);
}

// The decision to step: bit 0 when the summed rate leaves [low, high]; bit 1 when
// the a-mode rate is above high, or the b-mode rate is above high with TH_D0_B
// below its maximum, or below low with TH_D0_B above its minimum.
FW_TEST(SlmAth, AdjustmentRequiredTable) {
  Ath A(chip);
  const struct {
    uint32_t mask, a, b, d0b, want;
  } rows[] = {
      {1, 60, 0, 150, 1},  {1, 64, 0, 150, 0},  {1, 120, 0, 150, 0}, {1, 100, 21, 150, 1},
      {2, 121, 0, 140, 1}, {2, 120, 0, 140, 0}, {2, 0, 121, 239, 1}, {2, 0, 121, 240, 0},
      {2, 0, 63, 141, 1},  {2, 0, 63, 140, 0},  {2, 0, 64, 150, 0},  {0, 0, 0, 150, 0},
      {3, 70, 0, 140, 0},  {3, 70, 0, 141, 1},
  };
  for (const auto& r : rows) {
    uint32_t got = 9;
    A.on([&] {
      athContext.adjustMask = r.mask;
      athContext.thD0B = r.d0b;
      got = ath_isAdjustmentRequired(A.pMac, r.a, r.b, 120, 64);
    });
    EXPECT_EQ(got, r.want) << r.mask << " " << r.a << " " << r.b << " " << r.d0b;
  }
}

}  // namespace
