// The TX power module on the core: rate-to-power under the NV tables and the
// regulatory limits, the open-loop conversion, the unit conversions and the forced
// power of the override, with the NV cache of the booted rig edited per case.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "phy_test_support.h"
#include "phy_tx_power.h"
#include "rf_channel.h"

namespace {

using phy_test::Booted;

void st32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
void st16(uint8_t* p, int16_t v) { std::memcpy(p, &v, 2); }

// A neutral power set-up: closed loop, every offset 0, limit 30 dBm everywhere,
// current channel index `ch`.
void neutral(tHalMacContext* pMac, uint32_t ch) {
  phyRfConfig.isSCPC = 0;
  phyRfConfig.rateClassPwrOffset1 = phyRfConfig.rateClassPwrOffset2 = 0;
  pMac->hphy.regDomainIdx = 0;
  uint8_t* d = pMac->hphy.nvTables[3];
  for (uint32_t c = 0; c < PHY_RF_CHANNELS; ++c) {
    d[2 * c] = 1;
    d[2 * c + 1] = 30;
    st32(d + PHY_REG_GNRATE_OFFSET + 4 * c, 0);
    st16(pMac->hphy.nvCache + PHY_NV_PLUT_PDADC_OFFSET + 2 * c, 0);
  }
  for (uint32_t c = 0; c < 14; ++c) st32(d + PHY_REG_BRATE_OFFSET + 4 * c, 0);
  for (uint32_t s = 0; s < 5; ++s) st32(d + PHY_REG_ANTENNA_GAIN + 4 * s, 0);
  halPhyCtx.curRfChannelIdx = ch;
}

void set_optimum(tHalMacContext* pMac, uint32_t sub, uint32_t rate, int32_t v) {
  st32(pMac->hphy.nvTables[2] + 4 * (PHY_NV_RATES * sub + rate), v);
}

uint8_t index_for(tHalMacContext* pMac, uint32_t rate, int32_t desired, int8_t limit = 30, uint32_t ch = 0) {
  set_optimum(pMac, rfGetChannelSubBand(ch), rate, desired);
  uint8_t idx = 0xee;
  EXPECT_EQ(halPhyGetPowerForRate(pMac, rate, 0, limit, &idx, ch), 0u) << rate << " " << desired;
  return idx;
}

FW_TEST(TxPower, ClosedLoopIndexUnderLimitsAndOffsets) {
  Booted b(chip);
  b.set_freq(2412);
  b.run([&] {
    tHalMacContext* pMac = halGetMacContext();
    neutral(pMac, 0);
    struct Case {
      int32_t desired;
      uint8_t index;
    };
    // 6.00 dBm -> 0, 21.50 -> 31, 21.49 -> 30; powers outside 6..21.5 dBm clamp first.
    for (const Case& c : {Case{600, 0}, Case{2150, 31}, Case{2149, 30}, Case{400, 0}, Case{2600, 31}, Case{1700, 22}})
      EXPECT_EQ(index_for(pMac, 7, c.desired), c.index) << c.desired;
    // The limit cuts the desired power before the per-channel offset, which may then
    // raise it above the limit (15 dBm + 1 dB).
    st16(pMac->hphy.nvCache + PHY_NV_PLUT_PDADC_OFFSET, 100);
    EXPECT_EQ(index_for(pMac, 7, 2000, 15), 20);
    st16(pMac->hphy.nvCache + PHY_NV_PLUT_PDADC_OFFSET, 0);
    // The OFDM offset of the domain lowers the limit of non-11b rates only.
    st32(pMac->hphy.nvTables[3] + PHY_REG_GNRATE_OFFSET, 200);
    EXPECT_EQ(index_for(pMac, 7, 2000, 15), 14);
    EXPECT_EQ(index_for(pMac, 0, 2000, 15), 18);
    st32(pMac->hphy.nvTables[3] + PHY_REG_GNRATE_OFFSET, 0);
    // Rate-class codes: class 1 (rate 15) -2 -> -1 dB, +3 -> +1.5 dB; ignored open loop.
    phyRfConfig.rateClassPwrOffset1 = -2;
    EXPECT_EQ(index_for(pMac, 15, 1500), 16);
    phyRfConfig.rateClassPwrOffset1 = 3;
    EXPECT_EQ(index_for(pMac, 15, 1500), 21);
    EXPECT_EQ(index_for(pMac, 7, 1500), 18);  // class 0
    // The channel's power look-up table caps the closed-loop power: (last >> 3) + 6 dBm.
    pMac->hphy.nvCache[PHY_NV_PLUT + 255] = 8 * 6;  // 12 dBm
    EXPECT_EQ(index_for(pMac, 7, 1800), 12);
    pMac->hphy.nvCache[PHY_NV_PLUT + 255] = 255;
    // maxPwr keeps rate 0 on band 0 in whole dBm; the management dBm answers it.
    phyRfConfig.rateClassPwrOffset1 = 0;
    index_for(pMac, 0, 1875);
    EXPECT_EQ(maxPwr[0], 18);
    int8_t dBm = 0;
    EXPECT_EQ(halPhyGetPowerDbmForRate(pMac, 0, 3, &dBm), 0u);
    EXPECT_EQ(dBm, 18);
  });
}

FW_TEST(TxPower, ElevenBOffsetAndItsInverse) {
  Booted b(chip);
  b.set_freq(2412);
  b.run([&] {
    tHalMacContext* pMac = halGetMacContext();
    neutral(pMac, 0);
    st32(pMac->hphy.nvTables[3] + PHY_REG_BRATE_OFFSET, 100);
    EXPECT_EQ(index_for(pMac, 0, 1500), 20);  // 16 dBm
    int8_t dBm = 0;
    EXPECT_EQ(halPhyGetScpcPowerForRate(pMac, 0, 20, &dBm), 0u);
    EXPECT_EQ(dBm, 15);
    EXPECT_EQ(halPhyGetScpcPowerForRate(pMac, 7, 22, &dBm), 0u);  // closed loop, no offsets
    EXPECT_EQ(dBm, 17);
    // A bonded 2.4 GHz centre takes the 11b offset of its 20 MHz control channel.
    uint32_t centre = 0;
    for (uint32_t i = RF_FIRST_BONDED_ROW; i < RF_CHANNEL_ROWS && !centre; ++i)
      if (rfGetChannelSubBand(i) == 0 && rfGetChannelNumber(i) == 5) centre = i;
    ASSERT_NE(centre, 0u);
    pMac->hphy.curCbState = 1;  // primary below the centre: channel 3
    const uint32_t ctrl = rfGetChannelIndex(3, 0);
    st32(pMac->hphy.nvTables[3] + PHY_REG_BRATE_OFFSET, 0);
    st32(pMac->hphy.nvTables[3] + PHY_REG_BRATE_OFFSET + 4 * ctrl, 200);
    EXPECT_EQ(index_for(pMac, 0, 1500, 30, centre), 22);
    EXPECT_EQ(index_for(pMac, 7, 1500, 30, centre), 18);
  });
}

FW_TEST(TxPower, RefusedChannelsRatesAndMissingTables) {
  Booted b(chip);
  b.set_freq(2412);
  b.run([&] {
    tHalMacContext* pMac = halGetMacContext();
    neutral(pMac, 0);
    pMac->hphy.nvTables[3][2 * 5 + 1] = 17;
    EXPECT_EQ(halPhyGetRegDomainLimit(pMac, 7, 5), 17);
    EXPECT_EQ(halPhyGetRegDomainLimit(pMac, 7, 82), 30);
    EXPECT_EQ(halPhyGetRegDomainLimit(pMac, 124, 5), 30);
    uint8_t idx = 0xee;
    EXPECT_EQ(halPhyGetPowerForRate(pMac, 7, 0, 30, &idx, 82), 5u);
    EXPECT_EQ(halPhyGetPowerForRate(pMac, 124, 0, 30, &idx, 0), 5u);
    EXPECT_EQ(halPhyGetPowerForRate(pMac, 123, 0, 30, &idx, 0), 5u);  // no NV entry for the last rate
    halPhyCtx.curRfChannelIdx = INVALID_RF_CHANNEL;
    EXPECT_EQ(halPhyGetPowerForRate(pMac, 7, 0, 30, &idx, INVALID_RF_CHANNEL), 5u);
    EXPECT_EQ(idx, 0xee);
    halPhyCtx.curRfChannelIdx = 0;
    EXPECT_EQ(halPhyGetPowerForRate(pMac, 7, 1, 30, &idx, 0), 0u);
    EXPECT_EQ(idx, 1);
    uint8_t* optimum = pMac->hphy.nvTables[2];
    pMac->hphy.nvTables[2] = nullptr;
    EXPECT_EQ(halPhyGetPowerForRate(pMac, 7, 0, 30, &idx, 0), 5u);
    // Manufacturing firmware with the forced index answers it without any table.
    pMac->gDriverType = 1;
    phyPttPower.powerCtrlMode = 1;
    phyPttPower.forcedIndex = 17;
    EXPECT_EQ(halPhyGetPowerForRate(pMac, 7, 0, 30, &idx, 0), 0u);
    EXPECT_EQ(idx, 17);
    EXPECT_EQ(phyPttPower.lastIndex, 17);
    pMac->gDriverType = 0;
    pMac->hphy.nvTables[2] = optimum;
    uint8_t* domains = pMac->hphy.nvTables[3];
    pMac->hphy.nvTables[3] = nullptr;
    EXPECT_EQ(halPhyGetPowerForRate(pMac, 7, 0, 30, &idx, 0), 5u);
    EXPECT_EQ(halPhyGetRegDomainLimit(pMac, 7, 5), 30);
    pMac->hphy.nvTables[3] = domains;
    // Virtual rates: whole dB of the relative power; refused indices and modes give 1.
    st32(pMac->hphy.nvVirtualRates + 4 * 2, 350);
    EXPECT_EQ(halPhyGetPowerForVirtualRate(pMac, 0, 277, 1, &idx), 0u);
    EXPECT_EQ(idx, 3);
    EXPECT_EQ(halPhyGetPowerForVirtualRate(pMac, 0, 288, 1, &idx), 5u);
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(halPhyGetPowerForVirtualRate(pMac, 0, 277, 0, &idx), 5u);
  });
}

FW_TEST(TxPower, OpenLoopConversion) {
  Booted b(chip);
  b.set_freq(2412);
  b.run([&] {
    tHalMacContext* pMac = halGetMacContext();
    neutral(pMac, 0);
    phyRfConfig.isSCPC = 1;
    st32(calTable[0] + phy_cal::kMpiStart, 160);
    phyPsat[0] = 200;
    struct Case {
      int32_t p;
      uint8_t index;
    };
    for (const Case& c : {Case{1400, 20}, Case{1300, 18}, Case{2200, 31}, Case{1900, 30}, Case{100, 4}}) {
      uint8_t a = 0, live = 0;
      halPhyScpcPowerIdxForChannel(pMac, c.p, &a, 0);
      halPhyPowerIdxEnc(pMac, c.p, &live);
      EXPECT_EQ(a, c.index) << c.p;
      EXPECT_EQ(live, c.index) << c.p;
    }
    // The class codes are ignored open loop; the NV power goes through the conversion.
    phyRfConfig.rateClassPwrOffset1 = 3;
    EXPECT_EQ(index_for(pMac, 15, 1400), 20);
    int8_t dBm = 0;
    EXPECT_EQ(halPhyGetScpcPowerForRate(pMac, 7, 20, &dBm), 0u);
    EXPECT_EQ(dBm, 14);  // (2000 - 2000 + 4000 - 1200 + 100) / 200
    phyRfConfig.isSCPC = 0;
    uint8_t cl = 0;
    halPhyPowerIdxEnc(pMac, 1400, &cl);
    EXPECT_EQ(cl, 16);
  });
}

FW_TEST(TxPower, MilliwattConversions) {
  Booted b(chip);
  b.set_freq(2412);
  b.run([&] {
    tHalMacContext* pMac = halGetMacContext();
    neutral(pMac, 0);
    struct Case {
      uint16_t mW;
      uint8_t index;
    };
    for (const Case& c : {Case{6, 0}, Case{7, 5}, Case{100, 28}, Case{141, 31}, Case{500, 31}, Case{106, 28}, Case{107, 29}}) {
      uint8_t idx = 0xee;
      EXPECT_EQ(halPhyConvertMwToPowerIdx(pMac, c.mW, &idx), 0u);
      EXPECT_EQ(idx, c.index) << c.mW;
    }
    uint16_t mW = 0;
    EXPECT_EQ(halPhyConvertPowerIdxToMw(pMac, 28, &mW), 0u);
    EXPECT_EQ(mW, 100);
    EXPECT_EQ(halPhyConvertPowerIdxToMw(pMac, 32, &mW), 5u);
    // An antenna gain of 3 dB: the radiated milliwatts are twice the conducted ones.
    st32(pMac->hphy.nvTables[3] + PHY_REG_ANTENNA_GAIN, 300);
    uint8_t idx = 0;
    EXPECT_EQ(halPhyConvertMwToPowerIdx(pMac, 100, &idx), 0u);
    EXPECT_EQ(idx, 22);  // 100 x 64 / 128 = 50 mW
    EXPECT_EQ(halPhyConvertPowerIdxToMw(pMac, 22, &mW), 0u);
    EXPECT_EQ(mW, 100);  // 50 x 256 / 128
    halPhyCtx.curRfChannelIdx = INVALID_RF_CHANNEL;
    EXPECT_EQ(halPhyConvertMwToPowerIdx(pMac, 100, &idx), 5u);
  });
}

FW_TEST(TxPower, OverrideForcesTheGain) {
  Booted b(chip);
  b.set_freq(2412);
  b.run([&] {
    tHalMacContext* pMac = halGetMacContext();
    phyRegWrite(0xfb010008, 5);
    phyRegWrite(0xfb018000, 0);
    phyRfConfig.isSCPC = 1;
    phyTxPwrOverride = {};
    EXPECT_EQ(phyEnableOverrideTxPower(pMac, 10), 0u);
    EXPECT_EQ(phyTxPwrOverride.active, 1);
    EXPECT_EQ(phyTxPwrOverride.power, 12);
    EXPECT_EQ(phyTxPwrOverride.savedMode, 2);
    EXPECT_EQ(phyTxPwrOverride.savedScpc, 1);
    EXPECT_EQ(phyRegRead(0xfb018000) & 8, 8u);
    EXPECT_EQ(phyRfConfig.isSCPC, 0);
    EXPECT_EQ(pttLastTpcMode, 0u);
    EXPECT_EQ(phyRegRead(0xfb010008), 2u);  // open loop
    // Later calls only re-programme the gain; dBm - 7 wraps in 6 bits and clamps.
    phyRegWrite(0xfb010008, 2);
    EXPECT_EQ(phyEnableOverrideTxPower(pMac, 40), 0u);
    EXPECT_EQ(phyTxPwrOverride.power, -39);
    EXPECT_EQ(phyTxPwrOverride.savedMode, 2);
    EXPECT_EQ(phyEnableOverrideTxPower(pMac, 0), 0u);
    EXPECT_EQ(phyTxPwrOverride.power, -28);
    EXPECT_EQ(phyEnableOverrideTxPower(pMac, 20), 0u);
    EXPECT_EQ(phyTxPwrOverride.power, 23);
    const uint32_t modes = pttTpcModeRequests;
    const size_t bypassWrites = chip.wlan().phy().writes_to(0xfb018000).size();
    EXPECT_EQ(phyDisableOverrideTxPower(pMac), 0u);
    EXPECT_EQ(phyTxPwrOverride.active, 0);
    EXPECT_EQ(pttTpcModeRequests, modes + 1);
    const size_t afterDisable = chip.wlan().phy().writes_to(0xfb018000).size();
    EXPECT_GT(afterDisable, bypassWrites);  // the predistortion bypass updated
    EXPECT_EQ(phyDisableOverrideTxPower(pMac), 0u);
    EXPECT_EQ(chip.wlan().phy().writes_to(0xfb018000).size(), afterDisable);
    // Manufacturing firmware refuses the override.
    pMac->gDriverType = 1;
    EXPECT_EQ(phyEnableOverrideTxPower(pMac, 10), 5u);
    EXPECT_EQ(phyTxPwrOverride.active, 0);
  });
}

FW_TEST(TxPower, ForcedPowersAndBandQueries) {
  Booted b(chip);
  b.set_freq(2412);
  b.run([&] {
    tHalMacContext* pMac = halGetMacContext();
    neutral(pMac, 0);
    // Manufacturing firmware, forced power: the limit does not apply to it.
    pMac->gDriverType = 1;
    phyPttPower = {};
    phyPttPower.powerCtrlMode = 2;
    phyPttPower.testForcedTxPower = 2000;
    EXPECT_EQ(index_for(pMac, 7, 1000, 12), 28);
    EXPECT_EQ(phyPttPower.lastIndex, 28);
    // With both evaluation flags the forced power goes through the limit.
    phyPttPower.powerCtrlMode = 0;
    phyPttPower.evalConfig = phyPttPower.evalForced = 1;
    EXPECT_EQ(index_for(pMac, 7, 1000, 12), 12);
    phyPttPower.evalForced = 0;
    EXPECT_EQ(index_for(pMac, 7, 1000, 12), 8);
    pMac->gDriverType = 0;
    // The per-band maximum index (rate 0 on band 1, rate 7 on band 2) and the NV power.
    set_optimum(pMac, 0, 0, 1900);
    set_optimum(pMac, 0, 7, 1500);
    uint8_t idx = 0;
    EXPECT_EQ(halPhyGetMaxTxPowerIndex(pMac, 1, 30, &idx), 0u);
    EXPECT_EQ(idx, 26);
    EXPECT_EQ(halPhyGetMaxTxPowerIndex(pMac, 2, 30, &idx), 0u);
    EXPECT_EQ(idx, 18);
    int16_t p = 0;
    EXPECT_EQ(halPhyGetPwrFromRate2PwrTable(pMac, 7, &p), 0u);
    EXPECT_EQ(p, 1500);
    EXPECT_EQ(halPhyGetPwrFromRate2PwrTable(pMac, 7, nullptr), 5u);
    pMac->hphy.regDomainIdx = 4;
    EXPECT_EQ(halPhyGetRegDomain(pMac), 4u);
  });
}

}  // namespace

namespace {

// Images before NV version 3 keep 80 channels: the index maps to their layout (identity
// to 39, 40 -> 39, 41..76 -> 40..75, 77 -> 75, 78..81 -> 76..79); later images and
// indices past the table as given or 0.
FW_TEST(TxPower, EffectiveChannelOfOlderImages) {
  Booted b(chip);
  tHalMacContext* pMac = halGetMacContext();
  uint8_t& version = pMac->hphy.nvCache[PHY_NV_VERSION];
  const uint8_t kept = version;
  const struct {
    uint8_t version;
    uint32_t ch, effective;
  } rows[] = {{2, 0, 0},   {2, 39, 39}, {2, 40, 39}, {2, 41, 40}, {2, 76, 75}, {2, 77, 75},
              {2, 78, 76}, {2, 81, 79}, {2, 82, 0},  {3, 40, 40}, {3, 81, 81}, {3, 82, 0}};
  for (const auto& r : rows) {
    version = r.version;
    EXPECT_EQ(phyEffectiveChannel(pMac, r.ch), r.effective) << int{r.version} << " " << r.ch;
  }
  version = kept;
}

}  // namespace
