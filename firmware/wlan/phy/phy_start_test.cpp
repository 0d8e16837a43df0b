// The radio part of a PHY start run straight on the core: the start channel, the later
// start's power-control choice by driver, RF version and closed-loop enable, and the
// end-of-start chain fix-up.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "phy_cal.h"
#include "phy_clpc.h"
#include "phy_test_support.h"
#include "ptt.h"
#include "rf_channel.h"

namespace {

using phy_test::phy;

constexpr uint32_t kFwConfig = 29064;  // the NV's firmware-configuration table

// A booted rig (its boot ran the first start) for one RF version word. The NV names a
// SKU the configuration reload rejects, so the board record the test sets stays.
struct StartRig {
  StartRig(sim::Chip& c, uint32_t rfWord) : chip(c), rig((phy(c).set_rf_version_word(rfWord), c)) {
    rig.open_and_start();
    tHalPhyGroup& p = halGetMacContext()->hphy;
    p.nvCache[71] = 1;
    p.nvCache[kFwConfig] = 9;
  }
  // One later start with the product bands and driver given.
  void start(uint8_t bands, uint32_t driver) {
    halGetMacContext()->hphy.nvCache[2] = bands;
    halGetMacContext()->gDriverType = driver;
    halPhyState.powerOnCal = 0;
    halPhyState.fastCal = 0;
    halPhyState.useCacheValues = 0;
    phy(chip).clear_writes();
    rig.host.component([&] { halProcessPyxaPhyStart(halGetMacContext()); });
  }
  sim::Chip& chip;
  wlan_test::Rig rig;
};

// The start channel by product bands, with the bonding state 0 and the bands in the
// byte beside it; RF version 13 reads its product bands as 0.
FW_TEST(PhyStart, StartChannelByProductBands) {
  StartRig r(chip, 0x400);
  phyRfConfig.hdetcal2GEnable = 0;
  coldBootRunCal = 0;
  const struct {
    uint8_t bands, channel;
  } cases[] = {{0, 6}, {1, 36}, {2, 36}, {3, 6}};
  for (const auto& c : cases) {
    halGetMacContext()->hphy.curCbState = 3;
    r.start(c.bands, 0);
    const tHalPhyGroup& p = halGetMacContext()->hphy;
    EXPECT_EQ(p.curChannel, c.channel) << int{c.bands};
    EXPECT_EQ(p.curCbState, 0u) << int{c.bands};
    EXPECT_EQ(halPhyCtx.beside, c.bands);
    EXPECT_EQ(halPhyCtx.curRfChannelIdx, rfGetChannelIndex(c.channel, 0)) << int{c.bands};
    EXPECT_EQ(p.nvCache[2], c.bands);
  }
}

// A later start without the power-on calibration restores the corrections from the cache:
// every RX IQ row takes its cached I taps, with the Q taps 0.
FW_TEST(PhyStart, LaterStartRestoresTheRxIqRowsFromTheCache) {
  StartRig r(chip, 0x400);
  phyRfConfig.hdetcal2GEnable = 0;
  phyRfConfig.scpcEnhancementEnable = 0;
  phyRfConfig.clpcTempCmpEnableNV = 0;
  coldBootRunCal = 0;
  for (uint32_t band = 0; band < PHY_CAL_BANDS; ++band)
    for (uint32_t row = 0; row < PHY_RX_IQ_ROWS; ++row)
      for (uint32_t k = 0; k < 5; ++k) {
        const int16_t i = static_cast<int16_t>(row + k + 1), q = 9;
        std::memcpy(calTable[band] + phy_cal::kRxIq + phy_cal::kRxIqRowBytes * row + 2 * k, &i, 2);
        std::memcpy(calTable[band] + phy_cal::kRxIq + phy_cal::kRxIqRowBytes * row + 10 + 2 * k, &q, 2);
      }
  r.start(0, 0);
  for (uint32_t row = 0; row < PHY_RX_IQ_ROWS; ++row) {
    int32_t i[5], q[5];
    r.rig.host.component([&] { phyRxIqReadCoeffRow(row, i, q); });
    for (uint32_t k = 0; k < 5; ++k) {
      EXPECT_EQ(i[k], static_cast<int32_t>(row + k + 1)) << row << " " << k;
      EXPECT_EQ(q[k], 0) << row << " " << k;
    }
  }
}

// A start applies the I/Q inversion of the board record: bit 0 of 0xfb018470 and bit 14
// of the AGC's RC10 register.
FW_TEST(PhyStart, StartAppliesTheIqInversion) {
  StartRig r(chip, 0x400);
  phyRfConfig.hdetcal2GEnable = 0;
  coldBootRunCal = 0;
  for (uint8_t invert : {1, 0}) {
    phyRfConfig.invert_I_or_Q = invert;
    chip.memory().hw_set(0xfb018470, 0);
    r.start(0, 1);
    EXPECT_EQ(chip.memory().hw_value(0xfb018470) & 1, invert) << int{invert};
  }
}

FW_TEST(PhyStart, Version13ReadsItsProductBandsAsZero) {
  StartRig r(chip, 1u << 14);
  phyRfConfig.hdetcal2GEnable = 0;
  coldBootRunCal = 0;
  r.start(1, 0);
  EXPECT_EQ(halGetMacContext()->hphy.nvCache[2], 0);
  EXPECT_EQ(halGetMacContext()->hphy.curChannel, 6);
  EXPECT_EQ(halPhyCtx.beside, 0);
}

// A later start's power-control choice: the FTM driver takes mode 0; the normal driver
// marks the fast calibration and the cache, and with an RF version above 1 and the
// closed-loop enable it takes the channel's mode choice and sets the predistortion
// bypass when the band's failures outnumber its successes; otherwise gain 7 and mode 0.
FW_TEST(PhyStart, LaterStartPowerControlChoice) {
  StartRig r(chip, 0x400);
  phyRfConfig.hdetcal2GEnable = 0;
  phyRfConfig.scpcEnhancementEnable = 0;
  phyRfConfig.extPA2G = phyRfConfig.extPA5G = 0;
  struct Case {
    uint32_t driver, clpc;
    uint8_t fails, successes;
    bool bypass;
  } cases[] = {
      {0, 1, 3, 2, true}, {0, 1, 2, 2, false}, {0, 1, 0, 5, false}, {0, 0, 3, 2, false},
      {1, 1, 3, 2, false}, {1, 0, 0, 0, false}, {0, 2, 3, 2, false},
  };
  for (const Case& c : cases) {
    halPhyCtx.clpcEnable = c.clpc;
    coldBootRunCal = 0;
    for (uint8_t* e : {calTable[0], calTable[1]}) {
      e[PHY_CAL_DPD_FAILS] = c.fails;
      e[PHY_CAL_DPD_SUCCESSES] = c.successes;
    }
    chip.memory().hw_set(0xfb018000, c.bypass ? 0 : 1u << 3);
    phyRfConfig.isSCPC = 7;
    const uint32_t requests = pttTpcModeRequests;
    r.start(0, c.driver);
    const bool choice = c.driver == 0 && c.clpc == 1;
    EXPECT_EQ(halPhyState.fastCal, c.driver == 0 ? 1 : 0) << c.driver << " " << c.clpc;
    EXPECT_EQ(halPhyState.useCacheValues, c.driver == 0 ? 1 : 0) << c.driver;
    EXPECT_GT(pttTpcModeRequests, requests);
    if (choice) {
      // No external PA on the start band: open loop when the band enables it, else the
      // closed-loop mode.
      const uint32_t mode = phyCal_GetScpcEnable() == 1 ? 1 : halPhy_GetClpcMode();
      EXPECT_EQ(pttLastTpcMode, mode & 3) << c.fails << " " << int{c.successes};
      EXPECT_EQ(phyRfConfig.isSCPC, mode == 1 ? 1 : 0);
      EXPECT_EQ(chip.memory().hw_value(0xfb018000) >> 3 & 1, c.bypass ? 1u : 0u)
          << int{c.fails} << " " << int{c.successes};
    } else {
      EXPECT_EQ(pttLastTpcMode, 0u) << c.driver << " " << c.clpc;
      EXPECT_EQ(phyRfConfig.isSCPC, 0) << c.driver << " " << c.clpc;
    }
    // Gain 7 at power 0 (field 7 << 6 | 39) only on the fall-back of the normal driver.
    bool gain7 = false;
    for (uint32_t v : phy(chip).writes_to(0xfb010000)) gain7 = gain7 || (v & 0x7ff) == (7u << 6 | 39);
    EXPECT_EQ(gain7, c.driver == 0 && c.clpc != 1) << c.driver << " " << c.clpc;
  }
}

// The RF version 1 part takes the fall-back even with the closed-loop enable.
FW_TEST(PhyStart, Version1TakesGain7) {
  StartRig r(chip, 0x100);
  phyRfConfig.hdetcal2GEnable = 0;
  halPhyCtx.clpcEnable = 1;
  coldBootRunCal = 0;
  r.start(0, 0);
  bool gain7 = false;
  for (uint32_t v : phy(chip).writes_to(0xfb010000)) gain7 = gain7 || (v & 0x7ff) == (7u << 6 | 39);
  EXPECT_TRUE(gain7);
  EXPECT_EQ(pttLastTpcMode, 0u);
}

// A later start sets the initial attenuation unless both fuse flags are 1 (then the
// temperature compensation runs, and does nothing while the open loop is off): base 10
// with the fuse enable set, else 0; a fuse enable of 1 without the raw flag adds the
// band's RF gain (3 here).
FW_TEST(PhyStart, LaterStartInitialAttenuation) {
  StartRig r(chip, 0x400);
  phyRfConfig.hdetcal2GEnable = 0;
  coldBootRunCal = 0;
  halPhyCtx.clpcEnable = 0;
  phyRfConfig.custom_rf_gain_2_4G = phyRfConfig.custom_rf_gain_5G = 3;
  phyTempState.hotEnable = 0;
  phyRfConfig.scpcEnhancementEnable = phyRfConfig.clpcTempCmpEnableNV = 0;
  constexpr uint32_t kUntouched = 0x5a5;
  const struct {
    uint8_t fuse, raw;
    uint32_t atten;
  } cases[] = {{0, 1, 0}, {0, 0, 0}, {1, 0, 13}, {1, 1, kUntouched}, {2, 1, 10}, {1, 2, 10}};
  for (const auto& c : cases) {
    phyRfConfig.tempCmpTFuseEnable = c.fuse;
    phyRfConfig.TFuseEnableRaw = c.raw;
    phyRfConfig.isSCPC = 0;
    clpcInitOlOffset = kUntouched;
    r.start(0, 1);
    if (c.atten == kUntouched) {
      EXPECT_EQ(clpcInitOlOffset, kUntouched);
    } else {
      EXPECT_EQ(clpcInitOlOffset & 0x3f, c.atten) << int{c.fuse} << " " << int{c.raw};
    }
  }
}

// A later start with the SCPC enhancement takes the predistortion's TX gain code of the
// band from the TX gain code (band 0 on 2.4 GHz); without it the codes stay.
FW_TEST(PhyStart, LaterStartWithTheEnhancementFillsTheGainCodes) {
  StartRig r(chip, 0x400);
  phyRfConfig.hdetcal2GEnable = 0;
  coldBootRunCal = 0;
  phyRfConfig.clpcTempCmpEnableNV = 0;
  for (uint8_t enhancement : {1, 0}) {
    SCOPED_TRACE(int{enhancement});
    phyRfConfig.scpcEnhancementEnable = enhancement;
    for (uint32_t& g : phyDpdGainCodes) g = 0xdead;
    r.start(0, 1);
    uint32_t code = 0;
    r.rig.host.component([&] { code = phyCal_GetTxGainCode(); });
    EXPECT_EQ(phyDpdGainCodes[0], enhancement ? code : 0xdeadu);
    EXPECT_EQ(phyDpdGainCodes[1], 0xdeadu);
  }
  phyRfConfig.scpcEnhancementEnable = 0;
}

// With a run-calibration flag a later start refills the power tables of every band
// (the FTM driver, and the normal driver with closed loop on a version above 1); on a
// dual-band part the fill leaves its last channel with the byte 3 beside it, where the
// start channel has the product bands (2).
FW_TEST(PhyStart, RunCalibrationFlagRefillsThePowerTables) {
  StartRig r(chip, 0x400);
  phyRfConfig.hdetcal2GEnable = 0;
  const struct {
    uint32_t driver, clpc;
    uint8_t runCal;
    bool fill;
  } cases[] = {{1, 0, 1, true}, {1, 0, 0, false}, {0, 1, 1, true}, {0, 1, 0, false}, {0, 0, 1, false}};
  for (const auto& c : cases) {
    halPhyCtx.clpcEnable = c.clpc;
    coldBootRunCal = c.runCal;
    r.start(2, c.driver);
    EXPECT_EQ(halPhyCtx.beside, c.fill ? 3 : 2) << c.driver << " " << c.clpc << " " << int{c.runCal};
    if (!c.fill) {
      EXPECT_EQ(halGetMacContext()->hphy.curChannel, 36);
    }
  }
}

// With both RX chains (RF version 13 with an external 2.4 GHz LNA) a later start clears
// bits 3..2 of 0xfb000080.
FW_TEST(PhyStart, LaterStartClearsTheSecondChainBits) {
  StartRig r(chip, 1u << 14);
  phyRfConfig.hdetcal2GEnable = 0;
  coldBootRunCal = 0;
  phyRfConfig.extLNA2G = 1;
  ASSERT_EQ(phyGetChainMode(), 2u);
  chip.memory().hw_set(0xfb000080, 0xff);
  r.start(0, 1);
  EXPECT_EQ(chip.memory().hw_value(0xfb000080) & 0xfc, 0xf0u);
  phyRfConfig.extLNA2G = 0;
  chip.memory().hw_set(0xfb000080, 0xff);
  r.start(0, 1);
  EXPECT_EQ(chip.memory().hw_value(0xfb000080) & 0xfc, 0xfcu);
}

}  // namespace

namespace {

// A later start reads the temperature fuse only when the open-loop enhancement or the
// closed-loop temperature compensation is on (a value other than 1 is off).
FW_TEST(PhyStart, LaterStartReadsTheFuseOnlyWithTemperatureCompensation) {
  StartRig r(chip, 0x400);
  phyRfConfig.hdetcal2GEnable = 0;
  coldBootRunCal = 0;
  const struct {
    uint8_t enhancement, clpcNv;
    bool fuse;
  } cases[] = {{1, 0, true}, {0, 1, true}, {0, 0, false}, {2, 0, false}, {0, 2, false}};
  for (const auto& c : cases) {
    phyRfConfig.scpcEnhancementEnable = c.enhancement;
    phyRfConfig.clpcTempCmpEnableNV = c.clpcNv;
    phyTempState.fuseReads = 0;
    phyTempState.rawFuse = 0x5a5a;
    chip.memory().hw_set(0xfb0001dc, 0x33);
    r.start(0, 1);
    EXPECT_EQ(phyTempState.rawFuse, c.fuse ? 0x33u : 0x5a5au) << int{c.enhancement} << " " << int{c.clpcNv};
  }
}

// Whether the last write to 0xfb000004 clears bit 15 of the word before it.
bool last_clears_bit15(const std::vector<uint32_t>& mode) {
  if (mode.size() < 2) return false;
  const uint32_t prev = mode[mode.size() - 2];
  return (prev & (1u << 15)) != 0 && mode.back() == (prev & ~(1u << 15));
}

struct FirstStart {
  uint32_t rfWord;
  uint8_t extPa2g, extLna2g, enhancement;
  bool clears15;
  uint8_t clpcNv = 0;  // the NV's closed-loop temperature compensation flag
};

// The first start after boot, run again on the booted rig: the cold-boot LO passes'
// temporary board values are put back and the open-loop reference is 1024. Without the
// enhancement the start clears the temperature-compensation mark and the fuse flags and
// reads the fuse; with it the open-loop power-on calibration marks the compensation
// active when both fuse flags are set. At the end an external 2.4 GHz PA on a part above
// version 3 (not 13) clears bit 15 of 0xfb000004, and both RX chains set bits 3..2 of
// 0xfb000080 to 2.
void first_start(sim::Chip& chip, const FirstStart& c) {
  StartRig r(chip, c.rfWord);
  tPhyRfConfig& rf = phyRfConfig;
  rf.hdetcal2GEnable = 0;
  rf.scpcEnhancementEnable = c.enhancement;
  rf.clpcTempCmpEnableNV = c.clpcNv;
  rf.override_5G_CLPC_Mode3 = 0;
  rf.override_2G_CLPC_Mode3 = 1;
  rf.extPA5G = 0;
  rf.extPA2G = c.extPa2g;
  rf.extLNA2G = c.extLna2g;
  rf.scpcTempCmpActive = 1;
  rf.scpcTempRef = 0;
  rf.scpcTempCmpEnableNV = c.enhancement;
  rf.tempCmpTFuseEnable = rf.TFuseEnableRaw = rf.tempCmpTFuseEnableCLPC = 1;
  chip.memory().hw_set(0xfb0001b8, 2);  // the raw fuse-enable bit
  phyTempState.fuseReads = 0;
  phyTempState.rawFuse = 0x5a5a;
  chip.memory().hw_set(0xfb0001dc, 0x33);
  chip.memory().hw_set(0xfb000080, 0);
  coldBootCalEnabled = 1;
  halPhyState.powerOnCal = 1;
  phy(chip).clear_writes();
  r.rig.host.component([&] { halProcessPyxaPhyStart(halGetMacContext()); });
  EXPECT_EQ(halPhyState.powerOnCal, 0);
  EXPECT_EQ(rf.override_5G_CLPC_Mode3, 0);
  EXPECT_EQ(rf.override_2G_CLPC_Mode3, 1);
  EXPECT_EQ(rf.extPA5G, 0);
  EXPECT_EQ(rf.extPA2G, c.extPa2g);
  EXPECT_EQ(rf.scpcTempRef, c.clpcNv ? 0u : 1024u);  // the closed-loop road keeps it
  if (c.clpcNv) {
    // The closed-loop flag alone: the enables follow the NV, SCPC's off and CLPC's on.
    EXPECT_EQ(rf.scpcTempCmpActive, 0);
    EXPECT_EQ(rf.tempCmpTFuseEnable, 0);
    EXPECT_EQ(rf.tempCmpTFuseEnableCLPC, 1);
  } else if (c.enhancement) {
    EXPECT_EQ(rf.scpcTempCmpActive, 1);
    // The enables follow the NV flags: the closed-loop one is off.
    EXPECT_EQ(rf.tempCmpTFuseEnableCLPC, 0);
  } else {
    EXPECT_EQ(rf.scpcTempCmpActive, 0);
    EXPECT_EQ(rf.tempCmpTFuseEnable + rf.TFuseEnableRaw + rf.tempCmpTFuseEnableCLPC, 0);
    if (c.rfWord == 0x400) {
      EXPECT_EQ(phyTempState.rawFuse, 0x33u);
    }
  }
  EXPECT_EQ(last_clears_bit15(phy(chip).writes_to(0xfb000004)), c.clears15);
  EXPECT_EQ(chip.memory().hw_value(0xfb000080) >> 2 & 3, c.extLna2g && c.rfWord == 1u << 14 ? 2u : 0u);
}

FW_TEST(PhyStart, FirstStartVersion4ExternalPa) { first_start(chip, {0x400, 1, 0, 0, true}); }
FW_TEST(PhyStart, FirstStartVersion4InternalPaWithEnhancement) { first_start(chip, {0x400, 0, 0, 1, false}); }
FW_TEST(PhyStart, FirstStartVersion4ClosedLoopTemperatureCompensation) {
  first_start(chip, {0x400, 0, 0, 0, false, 1});
}
FW_TEST(PhyStart, FirstStartVersion3ExternalPa) { first_start(chip, {0x300, 1, 0, 0, false}); }
FW_TEST(PhyStart, FirstStartVersion13ExternalPaBothChains) { first_start(chip, {1u << 14, 1, 1, 0, false}); }

}  // namespace
