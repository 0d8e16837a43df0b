// The power-on calibration sequence of the boot's first start against the RF
// model, with the production test's power lookup fills and RX path check read from
// the log, and its rules run from a firmware test component.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "phy_cal.h"
#include "phy_dpd_cal.h"
#include "phy_test_support.h"
#include "selvarn_ctrl.h"

namespace {

using phy_test::Booted;

// Capture attempts of the predistortion calibration since start-up.
uint32_t dpd_attempts() { return dpdAttemptsTotal; }

// The channels of the PLUT fills logged since `from` fills were counted.
std::vector<int32_t> plut_channels(uint32_t from = 0) {
  std::vector<int32_t> out;
  for (int32_t v : phy_test::logged_values("FillPlutFromNvCache: curChannel = ")) out.push_back(v);
  return std::vector<int32_t>(out.begin() + std::min<size_t>(from, out.size()), out.end());
}

FW_TEST(PowerOnCal, FirstStartCalibratesEveryBandAndReports) {
  const uint32_t attempts = dpd_attempts();
  phy_test::phy(chip).rf().pa.enabled = true;
  wlan_test::Rig rig(chip);  // dual band NV defaults, no NV download at cold boot
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  // Full calibration on 36, 100, 161 and 6 (list A), then the PLUT fill on the same channels.
  EXPECT_EQ(phy_test::log_count("TX IQ calibration: 5 taps, tone mode 2"), 4u);
  // (the closed-loop mode of each band's calibration pass fills it once; each fill
  // channel then three times: the fill itself and the full predistortion form around it,
  // whose detector measurement fills it again)
  EXPECT_EQ(plut_channels(),
            (std::vector<int32_t>{36, 100, 161, 6, 36, 36, 36, 100, 100, 100, 161, 161, 161, 6, 6, 6}));
  // One predistortion capture per band (on 2.4 GHz the inverting loop-back passes the clipping test).
  EXPECT_EQ(dpd_attempts() - attempts, 4u);
  EXPECT_EQ(halBootTest_Failures(halGetMacContext()), 0u);
  EXPECT_EQ(phy_test::log_count("pttRxLoopbackGainCheck: average read-out 60"), 1u);
  // RX DCO: plain passes last on 52 and 140 (bands 1 and 2), the half-scale routine on
  // 161 and 6 (bands 3 and 0); the second pair equals the first everywhere.
  for (uint32_t b = 0; b < 4; ++b) {
    const int want = b == 1 || b == 2 ? 128 : 64;
    EXPECT_NEAR(static_cast<int>(calTable[b][phy_cal::kRxDcoI]), want, 1) << b;
    EXPECT_NEAR(static_cast<int>(calTable[b][phy_cal::kRxDcoQ]), want, 1) << b;
  }
  for (uint32_t b = 0; b < 5; ++b) {
    EXPECT_EQ(calTable[b][phy_cal::kRxDco2I], calTable[b][phy_cal::kRxDcoI]) << b;
    EXPECT_EQ(calTable[b][phy_cal::kRxDco2Q], calTable[b][phy_cal::kRxDcoQ]) << b;
  }
  EXPECT_EQ(halPhyState.powerOnCal, 0);
}

FW_TEST(PowerOnCal, LaterStartOnlyRestores) {
  wlan_test::Rig rig(chip);
  for (uint32_t g = 0; g < 32; ++g) {
    calTable[1][phy_cal::kTxLo + 2 * g] = static_cast<uint8_t>(g);
    calTable[1][phy_cal::kTxLo + 2 * g + 1] = 0x40;
  }
  chip.wlan().phy().clear_writes();
  const uint32_t txIqRuns = phy_test::log_count("TX IQ calibration"), attempts = dpd_attempts();
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  EXPECT_EQ(dpd_attempts() - attempts, 0u);
  EXPECT_EQ(phy_test::log_count("TX IQ calibration"), txIqRuns);
  EXPECT_EQ(chip.wlan().phy().writes_to(0xfb008004).size(), 0u);  // no measurement started
  const std::vector<uint32_t> lo = chip.wlan().phy().writes_to(0xfb015804 + 32 * 31);
  EXPECT_NE(std::find(lo.begin(), lo.end(), 31u | 0x40u << 8), lo.end());  // band 1's cache restored
}

FW_TEST(PowerOnCal, Rf13CalibratesChannel6Only) {
  chip.wlan().phy().set_rf_version_word(1u << 14);
  wlan_test::Rig rig(chip);
  EXPECT_EQ(plut_channels(), (std::vector<int32_t>{6, 6, 6, 6}));
  EXPECT_EQ(phy_test::log_count("TX IQ calibration"), 1u);
}

// A receiver that fails its loop-back check at the power-on calibration fails the
// host's START with 38, and the PHY's start leaves the radio alone.
FW_TEST(PowerOnCal, AFailedReceivePathCheckFailsTheHostsStart) {
  chip.memory().hw_set(sim::kPhyAgcReadout, 50);  // below the loop-back's bound
  wlan_test::Rig rig(chip);
  auto rsp = rig.open_and_start();
  ASSERT_EQ(rsp.size(), 1u);
  EXPECT_EQ(rsp[0][8] | rsp[0][9] << 8, 38);
  EXPECT_EQ(phy_test::log_count("WLAN Boot Test Failed!!!"), 1u);
  EXPECT_EQ(phy_test::log_count("HAL start failed!! due to boot test failure"), 1u);
}

FW_TEST(PowerOnCal, RxPathCheckAndNoMeasurementWhenTheStoreIsUsed) {
  Booted b(chip);
  struct Case {
    uint32_t readout;  // the receiver's AGC read-out during the loop-back
    int32_t bit1;
    uint32_t checks;
  } cases[] = {{60, 0, 1}, {51, 0, 1}, {50, 2, 3}, {0x85, 2, 3}};  // 0x85: no valid read-out
  coldBootCalEnabled = 0;
  for (const Case& c : cases) {
    const uint32_t txIqRuns = phy_test::log_count("TX IQ calibration"), attempts = dpd_attempts();
    const uint32_t checks = phy_test::log_count("pttRxLoopbackGainCheck: average");
    chip.memory().hw_set(sim::kPhyAgcReadout, c.readout);
    b.run([] { HalPhy_PowerOnCalSequence(&halGetMacContext()->hphy); });
    EXPECT_EQ(phy_test::log_count("pttRxLoopbackGainCheck: average") - checks, c.checks) << c.readout;
    // Mask bit 1 (the receive path) is bit 2 of the HAL's boot-test word.
    EXPECT_EQ(static_cast<int32_t>(halBootTest_Failures(halGetMacContext()) >> 1 & 2), c.bit1) << c.readout;
    EXPECT_EQ(dpd_attempts(), attempts);  // nothing measured
    EXPECT_EQ(phy_test::log_count("TX IQ calibration"), txIqRuns);
    EXPECT_EQ(halGetMacContext()->hphy.curChannel, 6);  // the final channel is still set
  }
  chip.memory().hw_set(sim::kPhyAgcReadout, 60);
  coldBootCalEnabled = 1;
}

FW_TEST(PowerOnCal, AveragedPredistortionRuns) {
  Booted b(chip);
  phyRfConfig.extPA2G = phyRfConfig.extPA5G = 0;
  b.rf().pa.enabled = true;
  struct Case {
    uint8_t channel;
    uint32_t count, runs;
  } cases[] = {{6, 0, 1}, {6, 7, 3}, {6, 2, 2}, {36, 3, 1}};
  for (const Case& c : cases) {
    const uint32_t attempts = dpd_attempts();
    b.set_freq(c.channel == 36 ? 5180 : 2437);  // the caller is on the channel
    // Every run sees the same amplifier: MpiStart is the mean of equal values.
    b.rf().pa.loop_phase_deg = {180};
    int16_t m = 0;
    b.run([&] { m = HalPhy_DpdCalAveraged(&halGetMacContext()->hphy, c.count, c.channel); });
    ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
    EXPECT_EQ(dpd_attempts() - attempts, c.runs) << int(c.channel) << " " << c.count;
    int32_t stored = 0;
    std::memcpy(&stored, calTable[phyCal_GetBand()] + phy_cal::kMpiStart, 4);
    EXPECT_EQ(m, stored);
    EXPECT_EQ(clpcCurrentMpi, m);
  }
}

// A later start of the factory-test driver (START_REQ driver type 1) leaves the TX
// power control to production test: mode 0 and no SCPC.
FW_TEST(PowerOnCal, LaterFtmStartSetsTpcMode0) {
  wlan_test::Rig rig(chip);
  rig.open_ports();
  phyRfConfig.isSCPC = 1;
  const uint32_t requests = pttTpcModeRequests;
  std::vector<uint8_t> start = wlan_test::hal_msg(0, 16);
  start[8] = 1;
  rig.send(start);
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(halGetMacContext()->gDriverType, 1u);
  EXPECT_GT(pttTpcModeRequests, requests);
  EXPECT_EQ(pttLastTpcMode, 0u);
  EXPECT_EQ(chip.memory().hw_value(0xfb010008), 2u);  // open loop
  EXPECT_EQ(phyRfConfig.isSCPC, 0);
}

// The housekeeping IQ taps keep their bytes through the predistortion bookkeeping and
// the table read-back (a[0..1] have slots of their own before the taps).
FW_TEST(PowerOnCal, HousekeepingTapsSurviveThePredistortionCache) {
  Booted b(chip);
  b.set_freq(5180);
  for (uint32_t k = 0; k < 12; ++k) calTable[1][phy_cal::kHkIqA + k] = static_cast<uint8_t>(0x30 + k);
  b.run([] {
    for (uint32_t i = 0; i < 128; ++i) phyDpdWriteTableEntry(i, -1, -2, -3, -4, -5);
    phyDpdTableToCache();
    phyDpdCompute(dpdCaptureY);
  });
  for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(calTable[1][phy_cal::kHkIqA + k], 0x30 + k) << k;
  for (uint32_t i : {0u, 1u, 2u, 127u}) EXPECT_EQ(phyDpdCachedEntry(1, 0, i), -1) << i;
  EXPECT_EQ(phyDpdCachedEntry(1, 4, 127), -5);
}

// The retry rule on the calibration's own bookkeeping: an amplifier that passes nothing
// back fails every run (its back-off point has no amplitude) and the result check never
// gives 0, so each 5 GHz pass repeats once and the 2.4 GHz pass repeats because its
// failure count grew.
FW_TEST(PowerOnCal, PredistortionRetriesFollowTheFailureCount) {
  Booted b(chip);
  b.rf().pa.enabled = true;
  struct Case {
    double gain, beta;
    bool failing;
  } cases[] = {{0, 0.25, true}};
  for (const Case& c : cases) {
    b.rf().pa.gain = c.gain;
    b.rf().pa.beta_a = c.beta;
    b.rf().pa.loop_phase_deg = {180};
    for (auto& e : calTable) e[phy_cal::kDpdRepeatStatus] = 0;
    b.run([] { HalPhy_PowerOnCalSequence(&halGetMacContext()->hphy); });
    ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
    // The try counter: 0 without a repeat, 1 for the 5 GHz repeat, 2 for the 2.4 GHz one.
    for (uint32_t band : {0u, 1u, 3u}) {
      const uint8_t* e = calTable[band];
      EXPECT_EQ(e[phy_cal::kDpdTry], c.failing ? (band == 0 ? 2 : 1) : 0) << band << " " << c.gain;
      EXPECT_EQ(e[phy_cal::kDpdFails] > e[phy_cal::kDpdSuccesses], c.failing) << band << " " << c.gain;
    }
  }
}

}  // namespace
