// The BMPS RSSI monitor on a started firmware with station BSS 0 (beacon interval
// 100 TU): the beacon-miss timer on virtual time, the miss count and its penalty
// samples, the threshold evaluation and its indications to the HAL, the register
// gate, and the antenna-control client.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cli_log.h"
#include "hal_msg.h"
#include "hal_ps.h"
#include "hal_ps_offload.h"
#include "hal_rxp.h"
#include "pwrsave_engine.h"
#include "slm_coex.h"
#include "pwrsave_rssi.h"
#include "pwrsave_rssi_mon.h"
#include "slm_net_test_support.h"
#include "slm_rx_route.h"
#include "slm_rxp_intr.h"

namespace {

#include "testdata/ps_beacons.inc"

using namespace slm_net;

constexpr uint64_t kMs = sim::Clock::kTicksPerSecond / 1000;
constexpr uint64_t kBeaconUs = 100 * 1024;
constexpr uint64_t kNow = 50'000'000;  // a BSS TSF of the last monitor run


struct Mon : Net {
  explicit Mon(sim::Chip& c, std::initializer_list<uint32_t> features = {8}) : Net(c, features) {
    cliLogSetLevel(CLI_LOG_MODULE_PWRSAVE, 4);
    tHalBssPsParams& p = bss(0).psParams;
    p.uPsFeatures |= PS_FEAT_RSSI_FILTER;
    p.rssiFilterPeriod = 200;  // no evaluation from a monitor run unless a test asks
    p.numBcnPerRssiAvg = 20;
    p.rssiThresholds[0] = static_cast<uint8_t>(-70);
    p.rssiThresholds[1] = p.rssiThresholds[2] = static_cast<uint8_t>(-110);
    p.rssiThresholdFlags = 0x02;  // T1 falling
    ps().uBcnIntvWord = 100u << 13;
  }
  PwrSaveBssPsInfo& ps() { return *PwrSave_GetBssPsInfo(0); }
  // An average of `dbm` from one sample.
  void average(int dbm) {
    ps().rssi.ucNumRssiSamples = 1;
    bss(0).psParams.numBcnPerRssiAvg = 1;
    ps().rssi.rssiSum = dbm + 100;
  }
  // A monitor run with `misses` whole beacon intervals since the last beacon.
  void run_after_misses(uint32_t misses) {
    ps().rssiMon.lastMonTsf = kNow;
    rec().lastBeaconTsf = kNow - misses * kBeaconUs - 500;
    on([this] { PwrSaveBmps_MonBssPeerRssi(&bss(0)); });
  }
  // The indications the HAL received from an evaluation.
  uint32_t evaluate() {
    const uint32_t mark = slm_test::history_mark();
    on([this] { PwrSaveBmps_RssiMonitor(&bss(0)); });
    chip.run_until_idle();
    const std::vector<uint32_t> ids = slm_test::history_since(mark, HAL_MSG_HISTORY_SLM);
    return static_cast<uint32_t>(std::count(ids.begin(), ids.end(), PWRSAVE_RSSI_IND_MSG));
  }
};

// 100 TU gives a 125 ms miss timer: eight monitor runs in a second without beacons.
// A stop suspends it (a restart is refused) until the next start; a BSS in power
// save is not started.
FW_TEST(PwrSaveRssiMon, MissTimerOnVirtualTime) {
  Mon M(chip);
  PwrSaveRssiMonBlock& m = M.ps().rssiMon;
  M.on([&] { RssiMonTmrStart(&M.bss(0)); });
  EXPECT_EQ(m.timer.period, 125u);
  EXPECT_TRUE(wlan_test::logged("RssiMonTmrStart Bssidx: 0"));
  chip.run_for(1010 * kMs);
  EXPECT_EQ(m.filterCount, 8u) << "one monitor run per expiry";

  M.on([&] { RssiMonTmrStop(nullptr); });
  EXPECT_NE(m.flagWord & PWRSAVE_RSSI_MON_SUSPENDED, 0u);
  M.on([&] { RssiMonTmrRestart(&M.bss(0)); });
  EXPECT_TRUE(wlan_test::logged("Cannot reset BssIdx: 0 's peerLinkRssiMonTimer.RssiMonTmr is suspended"));
  chip.run_for(500 * kMs);
  EXPECT_EQ(m.filterCount, 8u) << "stopped";

  M.ps().uBssPsFlags |= BSS_PS_BMPS;
  M.on([&] { RssiMonTmrStart(nullptr); });
  EXPECT_NE(m.flagWord & PWRSAVE_RSSI_MON_SUSPENDED, 0u) << "a BSS in BMPS stays stopped";
  M.ps().uBssPsFlags &= ~BSS_PS_BMPS;
  M.on([&] { RssiMonTmrStart(nullptr); });
  EXPECT_EQ(m.flagWord & PWRSAVE_RSSI_MON_SUSPENDED, 0u);
  M.on([&] { RssiMonTmrStop(nullptr); });
}

// The miss threshold is LI + 3 above LI 1, else 3: one miss fewer applies no penalty.
FW_TEST(PwrSaveRssiMon, MissThresholdByListenInterval) {
  Mon M(chip);
  const struct {
    uint32_t li, threshold;
  } rows[] = {{1, 3}, {5, 8}, {0, 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.li);
    M.ps().aLiLevel[0].listenInterval = row.li;
    M.ps().rssi.lastBcnMissPenalty = 0;
    M.run_after_misses(row.threshold - 1);
    EXPECT_EQ(M.ps().rssi.consBcnMiss, row.threshold - 1);
    EXPECT_EQ(M.ps().rssi.lastBcnMissPenalty, 0u);
    const uint8_t samples = M.ps().rssi.ucNumRssiSamples;
    M.run_after_misses(row.threshold);
    EXPECT_EQ(M.ps().rssi.lastBcnMissPenalty, row.threshold);
    EXPECT_GT(M.ps().rssi.ucNumRssiSamples, samples) << "penalty samples recorded";
  }
}

// The penalties are the growth of the miss count since the last penalty; a growth
// of 20 or more applies none and keeps lastBcnMissPenalty.
FW_TEST(PwrSaveRssiMon, PenaltySamplesAndTheSuddenJump) {
  Mon M(chip);
  const struct {
    uint32_t last, misses, samples, lastAfter;
  } rows[] = {
      {3, 22, 19, 22},  // 19 new misses: 19 penalty samples
      {3, 23, 0, 3},    // 20: ignored
      {5, 5, 1, 5},     // no growth: one sample
      {9, 5, 0, 9},     // below the last penalty: none
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.misses);
    PwrSaveRssiBlock& r = M.ps().rssi;
    M.on([&] { PwrSave_ResetRssiSamples(&M.bss(0)); });
    M.bss(0).psParams.numBcnPerRssiAvg = 20;
    r.lastBcnMissPenalty = row.last;
    M.run_after_misses(row.misses);
    EXPECT_EQ(r.ucNumRssiSamples, row.samples);
    EXPECT_EQ(r.rssiSum, static_cast<int32_t>(row.samples * PWRSAVE_RSSI_PENALTY));
    EXPECT_EQ(r.lastBcnMissPenalty, row.lastAfter);
  }
  EXPECT_TRUE(wlan_test::logged("penaltyCount(20) suddenly crossed 20; ignore this"));
}

// 15-19 misses while the other radio holds the medium: 20 forced penalty samples and
// an evaluation at once, once until the count falls below 15.
FW_TEST(PwrSaveRssiMon, CoexistencePenaltyOnce) {
  Mon M(chip);
  slmCoexBssRecords[0].stateFlag = 1;  // the coexistence scheme marks the misses as its own
  M.ps().rssiMon.filterCount = 7;
  const uint32_t before = wlan_test::logged_count("Penalize and Roam due to Missed Beacons in CoEx");
  const uint8_t ptr = M.ps().rssi.rssiPtr;
  M.run_after_misses(16);
  EXPECT_EQ(wlan_test::logged_count("Penalize and Roam due to Missed Beacons in CoEx") - before, 1u);
  EXPECT_EQ(M.ps().rssi.ucNumRssiSamples, 20u);
  EXPECT_EQ(M.ps().rssi.rssiPtr, ptr) << "exactly 20 samples: once round the 20-slot ring";
  EXPECT_EQ(M.ps().rssi.lastBcnMissPenalty, 16u);
  EXPECT_EQ(M.ps().rssiMon.filterCount, 0u);
  M.run_after_misses(18);
  EXPECT_EQ(wlan_test::logged_count("Penalize and Roam due to Missed Beacons in CoEx") - before, 1u) << "applied once";
  M.run_after_misses(4);
  M.run_after_misses(17);
  EXPECT_EQ(wlan_test::logged_count("Penalize and Roam due to Missed Beacons in CoEx") - before, 2u) << "re-armed below 15";
}

// A BSS record with beacon interval 0 does not count misses: the run logs and returns.
FW_TEST(PwrSaveRssiMon, BeaconIntervalZeroStopsTheRun) {
  Mon M(chip);
  M.ps().uBcnIntvWord = 0;
  M.ps().rssi.consBcnMiss = 2;
  M.run_after_misses(30);
  EXPECT_TRUE(wlan_test::logged("PwrSaveBmps_MonBssPeerRssi: Bssidx 0 beacon interval 0, skip"));
  EXPECT_EQ(M.ps().rssi.consBcnMiss, 2u);
  EXPECT_EQ(M.ps().rssiMon.lastMonTsf, kNow);
  EXPECT_EQ(M.ps().rssiMon.filterCount, 0u);
  // A last beacon at the very TSF of the last run came before that run, not since.
  const uint32_t skips = wlan_test::logged_count("PwrSaveBmps_MonBssPeerRssi: Bssidx 0 beacon interval 0, skip");
  M.ps().rssiMon.lastMonTsf = kNow;
  M.rec().lastBeaconTsf = kNow;
  M.on([&] { PwrSaveBmps_MonBssPeerRssi(&M.bss(0)); });
  EXPECT_EQ(wlan_test::logged_count("PwrSaveBmps_MonBssPeerRssi: Bssidx 0 beacon interval 0, skip"), skips + 1);
  EXPECT_TRUE(wlan_test::logged("PwrSaveBmps_MonBssPeerRssi: bcnRcvd=0 consBcnMiss=2"));
  EXPECT_EQ(M.ps().rssiMon.filterCount, 0u);
  // The first run (no last monitor TSF) counts as a beacon seen, whatever the last
  // beacon's TSF: no miss count, no interval needed.
  M.ps().rssiMon.lastMonTsf = 0;
  M.rec().lastBeaconTsf = 0;
  M.on([&] { PwrSaveBmps_MonBssPeerRssi(&M.bss(0)); });
  EXPECT_EQ(wlan_test::logged_count("PwrSaveBmps_MonBssPeerRssi: Bssidx 0 beacon interval 0, skip"), skips + 1);
  EXPECT_EQ(M.ps().rssi.consBcnMiss, 0u);
  EXPECT_EQ(M.ps().rssiMon.filterCount, 1u);
}

// T1 falling reports once until re-armed; an average equal to a threshold reports
// neither crossing; the crossings of every threshold go in one indication.
FW_TEST(PwrSaveRssiMon, ThresholdCrossingsReportedOnce) {
  Mon M(chip);
  uint8_t& notify = M.bss(0).psParams.rssiThresholdFlags;
  M.average(-60);
  EXPECT_EQ(M.evaluate(), 0u) << "above T1";
  M.average(-80);
  EXPECT_EQ(M.evaluate(), 1u);
  EXPECT_TRUE(wlan_test::logged(
      "RssiNotify: -80 bssidx:0; RssiThr -70 -110 -110; PosNotify 0 0 0; NegNotify 1 0 0"));
  EXPECT_EQ(notify, 0u);
  EXPECT_EQ(M.evaluate(), 0u) << "spent until the host arms it again";
  notify = 0x02;
  EXPECT_EQ(M.evaluate(), 1u);

  notify = 0x3f;
  M.average(-70);
  M.bss(0).psParams.rssiThresholds[1] = static_cast<uint8_t>(-90);
  M.bss(0).psParams.rssiThresholds[2] = static_cast<uint8_t>(-50);
  EXPECT_EQ(M.evaluate(), 1u) << "T2 rising and T3 falling, not T1";
  EXPECT_TRUE(wlan_test::logged("RssiThr -70 -90 -50; PosNotify 0 1 0; NegNotify 0 0 1"));
  EXPECT_EQ(notify, 0x1b) << "the equal T1 stays armed, the crossings found are spent";

  // An average of 0 dBm is no reading: nothing is evaluated, T1 rising stays armed.
  notify = 0x01;
  M.average(0);
  EXPECT_EQ(M.evaluate(), 0u);
  EXPECT_TRUE(wlan_test::logged("PwrSaveUtilityGetAvgRssi returned with status=0 (avgRssi=0)"));
  EXPECT_EQ(notify, 0x01);
  notify = 0x1b;

  M.bss(0).psParams.uPsFeatures &= ~PS_FEAT_RSSI_FILTER;
  M.average(-95);
  EXPECT_EQ(M.evaluate(), 0u);
  EXPECT_TRUE(wlan_test::logged("RssiFilter not enabled"));
  EXPECT_EQ(notify, 0x1b);
}

// The evaluation's two log lines name the crossings found, rising ones under
// PosNotify and falling ones under NegNotify, T1 to T3, and the trace line the
// thresholds copied into the message (0 where none crossed).
FW_TEST(PwrSaveRssiMon, LogLinesNameEachCrossing) {
  Mon M(chip);
  const struct {
    int8_t t[3];
    uint8_t notify;
    const char* trace;
    const char* notice;
  } rows[] = {
      {{-90, -85, -80}, 0x15,
       "AP Rssi: -70 postJob: 1 bssidx:0; Rssi=-70 RssiThr -90 -85 -80; PosNotify 1 1 1; NegNotify 0 0 0 "
       "refRssi: -90 -85 -80\r\n",
       "RssiNotify: -70 bssidx:0; RssiThr -90 -85 -80; PosNotify 1 1 1; NegNotify 0 0 0\r\n"},
      {{-50, -55, -60}, 0x2a,
       "AP Rssi: -70 postJob: 1 bssidx:0; Rssi=-70 RssiThr -50 -55 -60; PosNotify 0 0 0; NegNotify 1 1 1 "
       "refRssi: -50 -55 -60\r\n",
       "RssiNotify: -70 bssidx:0; RssiThr -50 -55 -60; PosNotify 0 0 0; NegNotify 1 1 1\r\n"},
      {{-90, -60, -75}, 0x3f,
       "AP Rssi: -70 postJob: 1 bssidx:0; Rssi=-70 RssiThr -90 -60 -75; PosNotify 1 0 1; NegNotify 0 1 0 "
       "refRssi: -90 -60 -75\r\n",
       "RssiNotify: -70 bssidx:0; RssiThr -90 -60 -75; PosNotify 1 0 1; NegNotify 0 1 0\r\n"},
      {{-80, -70, -60}, 0x09,
       "AP Rssi: -70 postJob: 1 bssidx:0; Rssi=-70 RssiThr -80 -70 -60; PosNotify 1 0 0; NegNotify 0 0 0 "
       "refRssi: -80 0 0\r\n",
       "RssiNotify: -70 bssidx:0; RssiThr -80 -70 -60; PosNotify 1 0 0; NegNotify 0 0 0\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.notice);
    for (uint32_t i = 0; i < 3; ++i) M.bss(0).psParams.rssiThresholds[i] = static_cast<uint8_t>(row.t[i]);
    M.bss(0).psParams.rssiThresholdFlags = row.notify;
    M.average(-70);
    const uint32_t traces = wlan_test::logged_count(row.trace), notices = wlan_test::logged_count(row.notice);
    EXPECT_EQ(M.evaluate(), 1u);
    EXPECT_EQ(wlan_test::logged_count(row.trace), traces + 1);
    EXPECT_EQ(wlan_test::logged_count(row.notice), notices + 1);
  }
}

// An evaluation every filter period of monitor runs.
FW_TEST(PwrSaveRssiMon, EvaluationEveryFilterPeriod) {
  Mon M(chip);
  M.bss(0).psParams.rssiFilterPeriod = 3;
  M.average(-80);
  const uint32_t mark = slm_test::history_mark();
  for (int i = 0; i < 2; ++i) M.run_after_misses(0);
  chip.run_until_idle();
  EXPECT_EQ(M.bss(0).psParams.rssiThresholdFlags, 0x02) << "two runs: no evaluation";
  M.run_after_misses(0);
  chip.run_until_idle();
  EXPECT_EQ(M.bss(0).psParams.rssiThresholdFlags, 0u);
  const std::vector<uint32_t> ids = slm_test::history_since(mark, HAL_MSG_HISTORY_SLM);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), PWRSAVE_RSSI_IND_MSG), 1);
  EXPECT_EQ(M.ps().rssiMon.filterCount, 0u);
}

// Bit 24 of the gate register without the host's feature 23: nothing is posted and the
// crossing is spent; with the feature announced the indication goes.
FW_TEST(PwrSaveRssiMon, GateRegisterWithoutFeature) {
  Mon M(chip);
  chip.memory().hw_set(PWRSAVE_REG_RSSI_IND_GATE,
                       chip.memory().hw_value(PWRSAVE_REG_RSSI_IND_GATE) | PWRSAVE_RSSI_IND_GATE_BIT);
  M.average(-80);
  EXPECT_EQ(M.evaluate(), 0u);
  EXPECT_EQ(M.bss(0).psParams.rssiThresholdFlags, 0u) << "the crossing is lost";
  EXPECT_TRUE(wlan_test::logged("AP Rssi: -80 postJob: 0 bssidx:0; Rssi=-80 RssiThr -70 -110 -110; "
                                "PosNotify 0 0 0; NegNotify 1 0 0 refRssi: -70 0 0"));
  EXPECT_FALSE(wlan_test::logged("RssiNotify:"));
}

FW_TEST(PwrSaveRssiMon, GateRegisterWithFeature) {
  Mon M(chip, {8, PWRSAVE_FEAT_RSSI_IND});
  chip.memory().hw_set(PWRSAVE_REG_RSSI_IND_GATE,
                       chip.memory().hw_value(PWRSAVE_REG_RSSI_IND_GATE) | PWRSAVE_RSSI_IND_GATE_BIT);
  M.average(-80);
  EXPECT_EQ(M.evaluate(), 1u);
}

struct ClientCalls {
  uint32_t count;
  int32_t lastAvg;
  uint8_t lastBss;
};
ClientCalls g_calls;
void test_client(tHalBssEntry* bss, int32_t avg) {
  ++g_calls.count;
  g_calls.lastAvg = avg;
  g_calls.lastBss = bss->bssIdx;
}

// A client at -75 (period 3) is called when the average reaches its threshold and
// then stays quiet for two evaluations; a second registration gets 2; a cleared slot
// takes a new one; another BSS's runs leave it alone.
FW_TEST(PwrSaveRssiMon, AntennaControlClient) {
  Mon M(chip);
  const PwrSaveRssiClient client = {PWRSAVE_RSSI_CLIENT_NOTIFIED, test_client, 0, 3, 0, -75, 0x3};
  uint32_t id = 9, second = 9;
  M.on([&] {
    id = PwrSaveBmps_RssiMonRegisterClient(&client);
    second = PwrSaveBmps_RssiMonRegisterClient(&client);
  });
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(second, PWRSAVE_RSSI_CLIENT_TAKEN);
  EXPECT_EQ(gWlanRssiClients[0].flags, 0x3u | PWRSAVE_RSSI_CLIENT_IN_USE);

  auto runs = [&](uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) M.run_after_misses(0);
  };
  M.average(-74);
  runs(2);
  EXPECT_EQ(g_calls.count, 0u) << "above the threshold";
  M.average(-75);
  runs(1);
  EXPECT_EQ(g_calls.count, 1u) << "equal to the threshold";
  EXPECT_EQ(g_calls.lastAvg, -75);
  M.average(-80);
  runs(2);
  EXPECT_EQ(g_calls.count, 1u) << "period - 1 quiet evaluations";
  runs(1);
  EXPECT_EQ(g_calls.count, 2u);

  uint32_t r1 = 0, r2 = 0;
  M.on([&] {
    r1 = PwrSaveBmps_RssiMonSetThreshold(0u, -85);
    r2 = PwrSaveBmps_RssiMonSetThreshold(1u, -85);
  });
  EXPECT_EQ(r1, 1u);
  EXPECT_EQ(r2, 1u);
  EXPECT_EQ(gWlanRssiClients[0].rssiThreshould, -85);
  EXPECT_TRUE(wlan_test::logged("[wlanAntennaCtrl] ClientID 1, not valid"));
  runs(3);
  EXPECT_EQ(g_calls.count, 2u) << "-80 is above the new threshold";

  M.on([&] {
    PwrSaveBmps_RssiMonClearClient(0u);
    id = PwrSaveBmps_RssiMonRegisterClient(&client);
  });
  EXPECT_EQ(id, 0u) << "a cleared slot is free";
  gWlanRssiClients[0].bssIdx = 1;
  runs(1);
  EXPECT_EQ(g_calls.count, 2u) << "the client watches BSS 1";
}

}  // namespace

namespace {

// End to end on the simulated air: the host arms T1 -70 falling with message 91; each
// beacon of the access point reaches the receive processor's beacon engine (its RSSI
// sample) and the firmware receive queue (a monitor run, the miss timer moved on).
// Beacons at -60 then at -80 give one 526 and one host 112 {bit 1, T1}; later beacons
// below T1 report nothing until the host arms again.
FW_TEST(PwrSaveRssiMon, BeaconsOnTheAirCrossT1Once) {
  Mon M(chip);
  constexpr uint16_t kAid = 7;
  M.on([&] {
    tHalBssEntry& b = M.bss(0);
    b.flags |= 1;
    b.bssIdx = 0;
    b.tsfSlot = 1;
    b.psParams.rssiFilterPeriod = 1;  // evaluate after every monitor run
    b.psParams.numBcnPerRssiAvg = 2;
    M.sta(kSelf).assocId = kAid;
    halRxp_EnableBssTsfMode(halGetMacContext(), 0, 1);  // the TIM extraction watches the AID
    slmRxpDeregisterBssIntr(&b);
    slmRxpRegisterBssIntr(&b);
    PwrSave_ResetRssiSamples(&b);
  });
  std::vector<uint8_t> arm = wlan_test::hal_msg(91, 12);
  arm[8] = static_cast<uint8_t>(-70);
  arm[9] = arm[10] = static_cast<uint8_t>(-110);
  arm[11] = 0x02;  // T1 falling
  M.rig.send(arm);
  chip.run_until_idle();
  M.rig.apps.read_packets(M.rig.wlan);
  EXPECT_EQ(M.bss(0).psParams.rssiThresholdFlags, 0x02);

  sim::RxFields from_ap;
  from_ap.tx_sta = kAp;
  from_ap.rx_sta = kSelf;
  const uint32_t mark = slm_test::history_mark();
  std::vector<std::vector<uint8_t>> toHost;
  auto beacons = [&](int dbm, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      chip.wlan().rxp().receive_beacon(1, kPsBeaconNoAid, dbm);
      from_ap.rssi = static_cast<uint8_t>(dbm + 100);
      M.rx.inject(SLM_FW_RX_WQ, kPsBeaconNoAid, from_ap);
      chip.run_for(102 * kMs);
      for (auto& p : M.rig.apps.read_packets(M.rig.wlan))
        if (p.size() >= 2 && (p[0] | p[1] << 8) == HAL_RSSI_NOTIFICATION_IND) toHost.push_back(p);
    }
  };
  auto indications = [&] {
    const std::vector<uint32_t> ids = slm_test::history_since(mark, HAL_MSG_HISTORY_SLM);
    return static_cast<uint32_t>(std::count(ids.begin(), ids.end(), PWRSAVE_RSSI_IND_MSG));
  };
  beacons(-60, 3);
  EXPECT_EQ(indications(), 0u) << "above T1";
  EXPECT_TRUE(toHost.empty());
  EXPECT_EQ(M.ps().rssi.consBcnMiss, 0u) << "every beacon seen";
  EXPECT_TRUE(M.ps().rssiMon.timer.active) << "the miss timer runs, moved on by each beacon";
  beacons(-80, 3);
  EXPECT_EQ(indications(), 1u);
  ASSERT_EQ(toHost.size(), 1u);
  const std::vector<uint8_t>& ind = toHost[0];
  ASSERT_GE(ind.size(), 15u);
  const uint32_t bits = static_cast<uint32_t>(ind[8] | ind[9] << 8 | ind[10] << 16 | ind[11] << 24);
  EXPECT_EQ(bits & 0x3f, 0x02u) << "T1 falling";
  EXPECT_EQ(bits >> 14 & 0xff, 0u) << "BSS 0";
  EXPECT_EQ(static_cast<int8_t>(ind[12]), -70);
  EXPECT_EQ(M.bss(0).psParams.rssiThresholdFlags & 0x02, 0) << "spent until the host arms again";
  M.rig.send(arm);
  chip.run_until_idle();
  M.rig.apps.read_packets(M.rig.wlan);
  beacons(-80, 1);
  EXPECT_EQ(indications(), 2u) << "armed again";
}

}  // namespace
