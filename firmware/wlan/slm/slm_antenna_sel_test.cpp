// Adaptive antenna selection on the link manager's station BSS 0 with both antennas
// on pin-controller line 53 (the line shows the antenna: high for 1) and
// cfgAntennaDiversity 3: alerts from power save's RSSI monitor (its client slot), the
// RTS of each measurement read from the transmit queue and completed, the TPE model
// measuring the result the test gives for the antenna line 53 selects, scans,
// refusals and the SoftAP sampler.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "chip_clock.h"
#include "hal_antenna_ctrl.h"
#include "hal_antenna_sel.h"
#include "hal_cfg.h"
#include "hal_mem_map.h"
#include "pwrsave_engine.h"
#include "pwrsave_rssi_mon.h"
#include "slm_main.h"
#include "slm_net_test_support.h"
#include "slm_tx.h"

namespace {

using namespace slm_net;

constexpr uint64_t kMs = sim::Clock::kTicksPerSecond / 1000;
constexpr uint32_t kHwCalValues = 29752;
uint32_t result(int dbm) { return 0x80000000u | static_cast<uint32_t>(dbm + 100) << 24 | 20u << 16 | 0x40; }

struct Ant : Net {
  explicit Ant(sim::Chip& c, uint32_t diversity = 3) : Net(c) {
    on([&] {
      uint8_t* hw = pMac->hphy.nvCache + kHwCalValues;
      uint32_t valid = 0;
      std::memcpy(&valid, hw, 4);
      valid |= 1u << 6;
      const uint32_t w[4] = {valid, 2u << 24 | 1u << 22 | 53u << 8, 0, 1u << 22 | 53u << 8};
      std::memcpy(hw, &w[0], 4);
      std::memcpy(hw + 16, &w[1], 4);
      std::memcpy(hw + 20, &w[2], 4);
      std::memcpy(hw + 24, &w[3], 4);
      hal_bytes::st32(pMac->halCfg.bytes + halCfg_FindItem(112)->offset, diversity);
      halAntennaCtrl_Start(pMac, nullptr);
      wlanAntennaCtrl_Init();
      if (wlanAntennaCtrl_IsAdaptiveControlSupported(0)) wlanAntennaCtrl_EnableAdaptiveControl(0, 41);
    });
    chip.wlan().tpe().set_antenna_line(53);
    respond();
  }
  // The access point's response to the RTS as the TPE measures it on each antenna
  // (0: no response, the RTS fails).
  uint32_t perAntenna[2] = {0, 0};
  void results(uint32_t ant0, uint32_t ant1) {
    perAntenna[0] = ant0, perAntenna[1] = ant1;
    chip.wlan().tpe().set_measurement_result(0, ant0);
    chip.wlan().tpe().set_measurement_result(1, ant1);
  }
  bool answer = true;
  uint16_t scanOnRts = 0;  // a scan message the component sends 1 ms after the next RTS
  std::vector<uint32_t> rtsOn;  // the antenna of each RTS
  std::vector<uint32_t> maskAtRts;  // the power-management source word while it is in flight
  std::function<void()> onRts;
  std::vector<std::vector<uint8_t>> rtsTo;  // the receiver address of each RTS
  void respond() {
    bmu().set_consumer(SLM_TX_WQ, [this](uint32_t bd) {
      if (bmu().hw_pop(SLM_TX_WQ) != bd) return;
      const uint8_t* b = bmu().bd_bytes(bd);
      const uint8_t fc = b[44 + 3];  // the first air byte of the stored word
      const uint32_t cmem = chip.memory().hw_value(0xfb080f34) & 0x7ff;
      bmu().hw_push(bd < cmem ? 27 : 0, bd);
      if (fc != 0xb4) return;
      const uint32_t a = chip.wlan().tpe().antenna();  // the switch as pin 53 drives it
      rtsOn.push_back(a);
      maskAtRts.push_back(pwrSavePmSourceMask);
      // The frame is stored in 32-bit words, each word's air bytes in reverse order.
      uint8_t ra[6];
      for (uint32_t i = 0; i < 6; ++i) ra[i] = b[44 + ((4 + i) & ~3u) + 3 - ((4 + i) & 3)];
      rtsTo.emplace_back(ra, ra + 6);
      if (onRts) onRts();
      if (const uint16_t id = scanOnRts) {
        scanOnRts = 0;
        chip.clock().schedule_in(kMs, [this, id] {
          diag_test::component_work() = [id] { slmMsgDispatcher(slm_test::slm_msg(id, 8), 8); };
          chip.interrupts().pulse(diag_test::kComponentLine);
        });
      }
      if (!answer) return;
      chip.clock().schedule_in(kMs / 10, [this, a] { tx.complete(perAntenna[a] ? 0 : 3); });
    });
  }
  // A monitor run of the BSS with the client armed (its quiet period over): the
  // client is called when the average is at or below its threshold.
  void alert() {
    gWlanRssiClients[0].RSSICount = 0;
    rec().lastBeaconTsf = PWRSAVE_RSSI_NO_BEACON;  // no miss to count
    on([this] { PwrSaveBmps_MonBssPeerRssi(&bss(0)); });
    chip.run_for(50 * kMs);
  }
  void average(int dbm) {
    PwrSaveBssPsInfo& ps = *PwrSave_GetBssPsInfo(0);
    bss(0).psParams.numBcnPerRssiAvg = 1;
    ps.rssi.ucNumRssiSamples = 1;
    ps.rssi.rssiSum = dbm + 100;
  }
  uint32_t pin53() { return chip.memory().hw_value(sim::kTlmmBase + 0x11004 + 16 * 53) >> 1 & 1; }
  // BSS 0 as an access point with one associated station (kAp).
  void soft_ap() {
    bss(0).systemRole = 1;
    bss(0).halBssPersona = 1;
    sta(kAp).flags |= 0x80;
    sta(kOther).flags &= 0x7f;
  }
  void scan(uint16_t id) { on([id] { slmMsgDispatcher(slm_test::slm_msg(id, 8), 8); }); }
};

FW_TEST(SlmAntennaSel, RegistrationAndRefusals) {
  Ant A(chip);
  EXPECT_TRUE(wlan_test::logged("[wlanAntennaCtrl] Registration done with rssi module,clientID 0"));
  EXPECT_EQ(antCtrlState.state, AC_IDLE);
  const PwrSaveRssiClient& c = gWlanRssiClients[0];
  EXPECT_EQ(c.type, PWRSAVE_RSSI_CLIENT_NOTIFIED);
  EXPECT_EQ(c.bssIdx, 0);
  EXPECT_EQ(c.rssiCalculationPeriod, 50);
  EXPECT_EQ(c.rssiThreshould, -60) << "the bad-RSSI threshold in dBm, the monitor's unit";
  EXPECT_NE(c.flags & PWRSAVE_RSSI_CLIENT_IN_USE, 0u);
  A.on([&] { WlanAntennaCtrl_HandleDumpCommands(A.pMac, 2, 5, 1, 0); });
  EXPECT_TRUE(wlan_test::logged("[wlanAntennaCtrl] dump command 2: index 5 refused"));
  EXPECT_EQ(antCtrlState.curAntenna, 0);
}

// The monitor's evaluation calls the controller when the average falls to the
// bad-RSSI level (-60 dBm), not above it.
FW_TEST(SlmAntennaSel, AlertAtTheBadRssiLevel) {
  Ant A(chip);
  A.results(result(-70), result(-70));
  A.average(-59);
  A.alert();
  EXPECT_TRUE(A.rtsOn.empty()) << "a link above the threshold is left alone";
  EXPECT_EQ(antCtrlState.state, AC_IDLE);
  A.average(-60);
  A.alert();
  EXPECT_EQ(A.rtsOn.size(), 2u) << "one measurement on each antenna";
  for (uint32_t m : A.maskAtRts) EXPECT_NE(m & PWRSAVE_PM_SOURCE_SIG_QLTY, 0u) << "the RTS exchange keeps the chip awake";
  EXPECT_EQ(pwrSavePmSourceMask & PWRSAVE_PM_SOURCE_SIG_QLTY, 0u) << "the completion ends the hold";
  EXPECT_EQ(antCtrlState.alertBss, 0);
}

FW_TEST(SlmAntennaSel, NeverWithoutDiversity3) {
  Ant A(chip, 1);
  EXPECT_TRUE(wlan_test::logged("[wlanAntennaCtrl] IsAdaptiveControlSupported 0"));
  EXPECT_EQ(antCtrlState.state, AC_DISABLED);
  EXPECT_EQ(gWlanRssiClients[0].flags & PWRSAVE_RSSI_CLIENT_IN_USE, 0u);
}

// Antenna 1 -60 dBm, antenna 0 no answer, threshold 3: against an average of -65
// antenna 1 wins; against -62 the starting antenna stays. Both silent: the start.
FW_TEST(SlmAntennaSel, CycleDecisions) {
  Ant A(chip);
  const struct {
    uint32_t ant0, ant1;
    int avg;
    uint32_t kept;
  } rows[] = {{0, result(-60), -65, 1}, {0, result(-60), -62, 0}, {0, 0, -65, 0}, {result(-50), result(-70), -65, 0}};
  for (const auto& r : rows) {
    A.on([&] { wlanAntennaCtrl_SetMode(0, 0); });
    A.rtsOn.clear();
    A.results(r.ant0, r.ant1);
    A.average(r.avg);
    A.alert();
    EXPECT_EQ(antCtrlState.state, AC_IDLE) << r.avg;
    EXPECT_EQ(antCtrlState.curAntenna, r.kept) << r.avg << " " << r.ant1;
    EXPECT_EQ(A.pin53(), r.kept);
    if (r.ant1) {
      EXPECT_EQ(A.rtsOn, (std::vector<uint32_t>{1, 0})) << "the other antenna first, then the start";
    } else {
      EXPECT_EQ(A.rtsOn, (std::vector<uint32_t>{1}));  // no answer first: back to the start
    }
  }
  EXPECT_TRUE(wlan_test::logged("[wlanAntennaCtrl] Algorithm selected Ant ID 1"));
}

// While its RTS is out a measurement marks the self station's TPE descriptor (descriptor
// n at the table base + n x the descriptor size): the field 6 in bits 0..2 of byte 15 and
// the access point's address in its first six bytes; the result puts both back.
FW_TEST(SlmAntennaSel, MeasurementMarksAndRestoresTheDescriptor) {
  Ant A(chip);
  A.pMac->hal.chipRevision = 0x20010000;  // a version with the round-trip mode
  const uint32_t at = A.chip.memory().hw_value(SLM_REG_TPE_STA_DESC_BASE) + kSelf * halTpeGeometry.block;
  auto* desc = static_cast<uint8_t*>(A.chip.memory().to_host(at, 16));
  ASSERT_NE(desc, nullptr);
  const uint8_t mine[6] = {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
  std::memcpy(desc, mine, 6);
  desc[15] = 0x08;
  std::vector<std::vector<uint8_t>> seen;
  A.onRts = [&] { seen.emplace_back(desc, desc + 16); };
  A.results(result(-60), result(-60));
  A.average(-65);
  A.alert();
  ASSERT_FALSE(seen.empty());
  for (const auto& d : seen) {
    EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 6), std::vector<uint8_t>(kApMac, kApMac + 6));
    EXPECT_EQ(d[15], 0x0e);
  }
  EXPECT_EQ(std::vector<uint8_t>(desc, desc + 6), std::vector<uint8_t>(mine, mine + 6));
  EXPECT_EQ(desc[15], 0x08);
  EXPECT_NE(A.chip.memory().hw_value(0xfb016404) & 1u << 14, 0u) << "round-trip measurement enabled";
  EXPECT_EQ(A.chip.memory().hw_value(0xfb013dd8) & 0x1f, 0x8u | 0x1u) << "mode 0: B = 1, D = 1";
}

// Disabling by the BSS's role: a station BSS drops its RSSI client and goes back to
// antenna 0 (a second call finds no client); an access point stops its sampler.
FW_TEST(SlmAntennaSel, DisableByRole) {
  Ant A(chip);
  ASSERT_NE(antCtrlState.rssiClient[0], ANT_NO_CLIENT);
  A.on([&] { wlanAntennaCtrl_SetMode(0, 1); });
  EXPECT_EQ(A.pin53(), 1u);
  A.on([&] { EXPECT_EQ(wlanAntennaCtrl_DisableAdaptiveControl(0, kAp), 0u); });
  EXPECT_EQ(A.pin53(), 0u);
  EXPECT_EQ(antCtrlState.rssiClient[0], ANT_NO_CLIENT);
  EXPECT_TRUE(wlan_test::logged("[wlanAntennaCtrl] Disable Adaptive Control bssidx 0"));
  A.on([&] { EXPECT_EQ(wlanAntennaCtrl_DisableAdaptiveControl(0, kAp), 0u); });
  EXPECT_TRUE(wlan_test::logged("[wlanAntennaCtrl] Could Not Disable Adaptive Control bssidx 0"));

  A.soft_ap();
  A.on([&] { wlanAntennaCtrl_EnableAdaptiveControl(0, kAp); });
  ASSERT_EQ(asdState.peer, kAp);
  A.on([&] { EXPECT_EQ(wlanAntennaCtrl_DisableAdaptiveControl(0, kAp), 0u); });
  EXPECT_EQ(asdState.peer, ANT_NO_PEER);
  A.chip.run_for(6000 * kMs);
  EXPECT_TRUE(A.rtsOn.empty()) << "no sampling after the stop";
}

// SoftAP decisions: a first sample below the bad level moves to the other antenna for a
// second; with two samples the stronger antenna is chosen only when the two differ by
// more than the difference threshold.
FW_TEST(SlmAntennaSel, SoftApChoosesTheStrongerAntenna) {
  Ant A(chip);
  A.soft_ap();
  const struct {
    int ant0, ant1;
    uint32_t chosen;
  } rows[] = {{-80, -50, 1}, {-80, -77, 0}, {-80, -75, 0}, {-80, -74, 1}, {-80, -90, 0}};
  for (const auto& r : rows) {
    A.on([&] {
      wlanAntennaCtrl_DisableAdaptiveControl(0, kAp);
      wlanAntennaCtrl_EnableAdaptiveControl(0, kAp);
    });
    asdState.badRssiThreshold = -60;
    asdState.rssiDiffThreshold = 5;
    A.results(result(r.ant0), result(r.ant1));
    A.rtsOn.clear();
    A.chip.run_for(5300 * kMs);
    EXPECT_EQ(A.rtsOn, (std::vector<uint32_t>{0, 1})) << r.ant1;
    EXPECT_EQ(asdState.chosenAntenna, r.chosen) << r.ant1;
    EXPECT_EQ(A.pin53(), r.chosen) << r.ant1;
  }
}

// The round-trip mode register (fields A 0x10, B 0x8, C 0x4, D 0x3) by mode, written
// only on the chip versions that have the mode.
FW_TEST(SlmAntennaSel, RoundTripModeRegister) {
  Ant A(chip);
  const struct {
    uint32_t revision, mode, value;
  } rows[] = {{0x20010000, 0, 0x9}, {0x20010000, 1, 0},    {0x20060000, 2, 0x2},
              {0x20010000, 3, 0x5}, {0x20010000, 4, 0},    {0x20070000, 0, 0x1f},
              {0x20010001, 0, 0x1f}};
  for (const auto& r : rows) {
    A.chip.memory().hw_set(0xfb013dd8, 0x1f);
    A.pMac->hal.chipRevision = r.revision;
    A.on([&] { wlanSigQlty_ConfigRttMode(r.mode); });
    EXPECT_EQ(A.chip.memory().hw_value(0xfb013dd8) & 0x1f, r.value) << r.revision << " " << r.mode;
  }
}

// A scan during a cycle aborts it; its end starts a new one.
FW_TEST(SlmAntennaSel, ScanAbortsAndRestarts) {
  Ant A(chip);
  A.answer = false;
  A.scanOnRts = RWLANFW_HOST2FW_SCAN_START_REQ;
  A.alert();
  ASSERT_EQ(A.rtsOn.size(), 1u);
  EXPECT_EQ(antCtrlState.state, AC_POST_MEM_JOB);
  EXPECT_EQ(pwrSavePmSourceMask & PWRSAVE_PM_SOURCE_SIG_QLTY, 0u) << "the abort lets the chip sleep again";
  EXPECT_EQ(sigQltyState.state, 0);
  A.answer = true;
  A.results(result(-70), result(-70));
  A.tx.complete(0);  // the aborted RTS's completion changes nothing
  A.scan(RWLANFW_HOST2FW_SCAN_STOP_REQ);
  A.chip.run_for(50 * kMs);
  EXPECT_EQ(A.rtsOn.size(), 3u) << "a new cycle after the scan";
  EXPECT_EQ(antCtrlState.state, AC_IDLE);
}

// No free BD: the measurement is dropped, the controller stays IN_PROGRESS; a scan
// start and end bring it to IDLE and start a new cycle.
FW_TEST(SlmAntennaSel, NoFreeBd) {
  Ant A(chip);
  std::vector<uint32_t> held;
  for (uint32_t bd; (bd = A.rx.take_free_bd()) != 0;) held.push_back(bd);
  A.alert();
  EXPECT_TRUE(wlan_test::logged("Zero BdIdx in innav_DoRttRssiMeasurement "));
  EXPECT_TRUE(A.rtsOn.empty());
  EXPECT_EQ(antCtrlState.state, AC_IN_PROGRESS);
  for (uint32_t bd : held) A.bmu().hw_release(bd);
  A.results(result(-70), result(-70));
  A.scan(RWLANFW_HOST2FW_SCAN_START_REQ);
  A.scan(RWLANFW_HOST2FW_SCAN_STOP_REQ);
  A.chip.run_for(50 * kMs);
  EXPECT_EQ(A.rtsOn.size(), 2u);
  EXPECT_EQ(antCtrlState.state, AC_IDLE);
}

// SoftAP with one peer: a sample every schedulerPeriod x 100 ms.
FW_TEST(SlmAntennaSel, SoftApSamplesEveryFiveSeconds) {
  Ant A(chip);
  A.soft_ap();
  A.results(result(-50), result(-50));
  A.on([&] { wlanAntennaCtrl_EnableAdaptiveControl(0, kAp); });
  EXPECT_EQ(asdState.peer, kAp);
  EXPECT_EQ(asdState.timer.period, 5000u);
  A.chip.run_for(4700 * kMs);  // (the component's call took part of the period)
  EXPECT_TRUE(A.rtsOn.empty());
  A.chip.run_for(600 * kMs);
  EXPECT_EQ(A.rtsOn.size(), 1u);
  ASSERT_EQ(A.rtsTo.size(), 1u);
  EXPECT_EQ(A.rtsTo[0], std::vector<uint8_t>(kApMac, kApMac + 6)) << "the associated station is measured";
  A.chip.run_for(5000 * kMs);
  EXPECT_EQ(A.rtsOn.size(), 2u);
}

}  // namespace
