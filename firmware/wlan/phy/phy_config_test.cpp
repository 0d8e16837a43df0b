// Channel programming as the HAL's channel change drives it: the baseband, filter,
// RF programme and synthesiser writes in the chip model's log.
#include <gtest/gtest.h>

#include <vector>

#include "firmware_test.h"
#include "phy_test_support.h"
#include "rf_channel.h"

namespace {

using phy_test::phy;

// Bits hi..lo of the last value written to a register.
uint32_t last_bits(sim::Chip& chip, uint32_t address, uint32_t hi, uint32_t lo) {
  return (phy(chip).last_write(address, 0) >> lo) & ((1u << (hi - lo + 1)) - 1);
}

FW_TEST(PhyChannel, JoinTunesChannel36At80MHz) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  phy(chip).clear_writes();
  rig.send(phy_test::join_req(36, 7));
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_EQ(last_bits(chip, 0xfb013c34, 12, 0), 5210u);  // the centre, channel 42
  EXPECT_EQ(last_bits(chip, 0xfb00f008, 11, 0), 1006u);
  EXPECT_EQ(last_bits(chip, 0xfb012024, 4, 2), 5u);
  EXPECT_EQ(last_bits(chip, 0xfb012024, 1, 0), 3u);
  // Synthesiser: code 42 with bit 8, written with the strobe clear, then set.
  const std::vector<uint32_t> synth = phy(chip).writes_to(0xfb000000);
  ASSERT_GE(synth.size(), 3u);
  EXPECT_EQ(synth[synth.size() - 2] & 0x3ff, 0x100u | 42);
  EXPECT_EQ(synth.back() & 0x3ff, 0x200u | 0x100u | 42);
  EXPECT_EQ(phy(chip).last_write(0xfb0006ac), 0x51aau);
  EXPECT_EQ(last_bits(chip, 0xfb000004, 5, 3), 4u);  // 80 MHz
  EXPECT_EQ(last_bits(chip, 0xfb000004, 2, 1), 3u);
  EXPECT_EQ(phy_test::values_in(chip, 0xfb01800c, 0xfb0181fc),
            phy_test::programme_values(phyFirOfdm80, 0xfb01800c, 0xfb0181fc));
  EXPECT_EQ(phy(chip).last_write(0xfb013c74), 65u);  // (240 x 5243) >> 19, + 63
  EXPECT_EQ(halGetMacContext()->hphy.curChannel, 42);
  EXPECT_EQ(halPhyState.curChannel, 36);
  EXPECT_EQ(halPhyState.curCbState, 7u);
}

FW_TEST(PhyChannel, ChannelsProgramFrequencySynthesiserAndRssiOffset) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  struct Case {
    uint8_t channel;
    uint32_t freq, clock, code;  // code: bits 8..0 of the synthesiser word
    uint32_t bandwidthBits;      // bits 5..3 of 0xfb000004
  } cases[] = {
      {6, 2437, 5242880 / 2437, 6, 1}, {14, 2484, 5242880 / 2484, 14, 1}, {208, 5040, 5242880 / 5040, 8, 1},
      {1, 2412, 2173, 1, 1},           {36, 5180, 1012, 0x100 | 36, 1},
  };
  for (const Case& c : cases) {
    // Channel 14's own RSSI offset.
    if (c.channel == 14) {
      pMac->hphy.nvCache[29096 + 2 * 13] = 0x2c;  // 300: 300 x 5243 >> 19 = 3
      pMac->hphy.nvCache[29096 + 2 * 13 + 1] = 0x01;
    }
    phy(chip).clear_writes();
    uint32_t r = 9;
    rig.host.component([&] { r = halphy_SetChannel(pMac, c.channel, 0, 0); });
    EXPECT_EQ(r, 0u) << int(c.channel);
    EXPECT_EQ(last_bits(chip, 0xfb013c34, 12, 0), c.freq) << int(c.channel);
    EXPECT_EQ(last_bits(chip, 0xfb00f008, 11, 0), c.clock) << int(c.channel);
    EXPECT_EQ(phy(chip).last_write(0xfb000000) & 0x1ff, c.code) << int(c.channel);
    EXPECT_EQ(last_bits(chip, 0xfb000004, 5, 3), c.bandwidthBits) << int(c.channel);
    EXPECT_EQ(agcRead(RWLAN_AGC_BANDWIDTH_CONFIG_REG) & 0xc, 0xcu) << int(c.channel);  // 20 MHz
    EXPECT_EQ(phy(chip).last_write(0xfb013c74), c.channel == 14 ? 66u : 65u) << int(c.channel);
  }
}

FW_TEST(PhyChannel, RefusedChannelTouchesNothingAndFails) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  rig.host.component([&] { halphy_SetChannel(pMac, 6, 0, 0); });
  phy(chip).clear_writes();
  uint32_t r = 0;
  rig.host.component([&] { r = halphy_SetChannel(pMac, 36, 3, 0); });  // as a channel switch would
  EXPECT_EQ(r, 6u);
  EXPECT_TRUE(wlan_test::logged("Invalid Channel Number****"));
  EXPECT_TRUE(wlan_test::logged("HalPhy_SetChannel failed"));
  EXPECT_TRUE(phy(chip).writes_to(0xfb00f008).empty());
  EXPECT_TRUE(phy(chip).writes_to(0xfb013c34).empty());
  EXPECT_TRUE(phy(chip).writes_to(0xfb000000).empty());
  EXPECT_EQ(pMac->hphy.curChannel, 6);
  EXPECT_EQ(halPhy_GetCurChannelIdx(pMac), rfGetChannelIndex(6, 0));
}

// The TX power-control choice of a channel change.
FW_TEST(PhyChannel, PowerControlChoiceFollowsTheBoard) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  struct Case {
    const char* what;
    uint8_t channel;
    uint32_t clpcEnable, driver;
    uint8_t extPa, scpc, override3;
    int32_t mode;  // recorded pttSetTpcMode argument, -1 none
    uint32_t bit3;
    bool fixedGain;
  } cases[] = {
      {"closed loop, external PA", 36, 1, 0, 1, 0, 0, 2, 0, false},
      // the alternative-table loop (TPC register 1) transmits without predistortion
      {"closed loop, external PA, mode 3", 36, 1, 0, 1, 0, 1, 3, 1, false},
      {"open loop", 36, 1, 0, 0, 1, 0, 1, 0, false},
      {"closed loop without a PA or open loop", 36, 1, 0, 0, 0, 0, 2, 0, false},
      {"2.4 GHz keeps the bypass", 6, 1, 0, 0, 0, 0, 2, 1, false},
      {"disabled: fixed gain", 36, 0, 0, 0, 0, 0, 0, 1, true},
      {"disabled under production test: no mode", 36, 0, 1, 0, 0, 0, -1, 1, true},
  };
  for (const Case& c : cases) {
    halPhyCtx.clpcEnable = c.clpcEnable;
    pMac->gDriverType = c.driver;
    phyRfConfig.extPA5G = phyRfConfig.extPA2G = c.extPa;
    phyRfConfig.scpcUser5G = phyRfConfig.scpcUser2G = c.scpc;
    phyRfConfig.override_5G_CLPC_Mode3 = phyRfConfig.override_2G_CLPC_Mode3 = c.override3;
    phy(chip).clear_writes();
    const uint32_t requests = pttTpcModeRequests;
    rig.host.component([&] { halphy_SetChannel(pMac, c.channel, 0, 0); });
    EXPECT_EQ(pttTpcModeRequests > requests ? static_cast<int32_t>(pttLastTpcMode) : -1, c.mode) << c.what;
    EXPECT_EQ(last_bits(chip, 0xfb018000, 3, 3), c.bit3) << c.what;
    if (c.fixedGain) {
      EXPECT_EQ(last_bits(chip, 0xfb010000, 10, 0), 487u) << c.what;  // (7 << 6) | 39
    }
    EXPECT_EQ(phyRfConfig.isSCPC, c.scpc && !c.extPa && c.clpcEnable ? 1 : 0) << c.what;
  }
  // The TX power override wins: fixed gain of its power.
  halPhyCtx.clpcEnable = 1;
  phyTxPwrOverride = {1, -3, 0, 0};
  rig.host.component([&] { halphy_SetChannel(pMac, 36, 0, 0); });
  EXPECT_EQ(pttLastTpcMode, 0u);
  EXPECT_EQ(last_bits(chip, 0xfb010000, 10, 0), 36u);  // (0 << 6) | (39 - 3)
}

FW_TEST(PhyChannel, ModeAndBandPreparation) {
  wlan_test::Rig rig(chip);
  ASSERT_EQ(rig.open_and_start().size(), 1u);
  tHalMacContext* pMac = halGetMacContext();
  // A mode needing the transmitter is refused on a receive-only chain.
  halPhyCtx.chainSelect = 2;
  halPhyCtx.phyMode = 0;
  phy(chip).clear_writes();
  rig.host.component([&] { phySetMode(&pMac->hphy, 3); });
  EXPECT_EQ(halPhyCtx.phyMode, 0u);
  EXPECT_TRUE(phy(chip).writes().empty());
  rig.host.component([&] { phySetMode(&pMac->hphy, 2); });
  EXPECT_EQ(halPhyCtx.phyMode, 2u);
  EXPECT_EQ(phy(chip).last_write(0xfb012000), 192u);
  halPhyCtx.chainSelect = 0;
  // Channel groups, the band preparation's 20 MHz re-programming.
  EXPECT_EQ(phyGetChannelGroup(40, 0), 1u);
  EXPECT_EQ(phyGetChannelGroup(36, 3), 0u);  // no such pair: channel 1's group
  EXPECT_EQ(phyGetChannelGroup(165, 0), 5u);
  rig.host.component([&] { halphy_SetChannel(pMac, 36, 7, 0); });
  phy(chip).clear_writes();
  rig.host.component([&] { phyPrepareBand(&pMac->hphy, 36); });
  EXPECT_EQ(last_bits(chip, 0xfb000004, 5, 3), 1u);  // 20 MHz
  EXPECT_EQ(phy(chip).writes_to(0xfb016404).front(), 0u);
  EXPECT_EQ(phy(chip).count_in(0xfb018800, 0xfb018afc), 192u);
}

}  // namespace
