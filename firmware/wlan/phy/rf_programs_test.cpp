// RF chip-version programmes and TX FIR selection by transceiver version, band,
// bandwidth, PA and SKU. The RF version is read once per boot, so each version
// boots its own rig.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "firmware_test.h"
#include "phy_test_support.h"

namespace {

using phy_test::phy;

// Boots with the RF version register word and starts the HAL.
struct RfRig {
  RfRig(sim::Chip& c, uint32_t rfWord) : chip(c), rig((phy(c).set_rf_version_word(rfWord), c)) {
    rig.open_and_start();
  }
  // One channel programming of the PHY with the board settings given.
  void program(uint8_t channel, uint32_t cbState) {
    phy(chip).clear_writes();
    rig.host.component([&] { HalPhy_SetChannel(&halGetMacContext()->hphy, channel, cbState); });
  }
  bool wrote(uint32_t address) const { return !phy(chip).writes_to(address).empty(); }
  sim::Chip& chip;
  wlan_test::Rig rig;
};

FW_TEST(RfPrograms, Version4WithExternalPaOn24GHzEndsIn9043) {
  RfRig r(chip, 0x400);
  phyRfConfig.extPA2G = 1;
  r.program(1, 0);
  std::vector<uint32_t> mode = phy(chip).writes_to(0xfb000004);
  // The power-control set-up after it writes the word again with its detector bit clear.
  mode.erase(std::unique(mode.begin(), mode.end()), mode.end());
  ASSERT_GE(mode.size(), 2u);
  EXPECT_EQ(mode[mode.size() - 2], 0x9043u);  // the programme's last
  EXPECT_EQ(mode.back(), 0x904au);            // after the synthesiser's 20 MHz bits
  EXPECT_TRUE(r.wrote(0xfb000104));           // common list
  EXPECT_EQ(phy(chip).last_write(0xfb000c00), 0xb5e5u);  // its PA bias, kept
  EXPECT_EQ(rfRegAddrTable[0], 0xfb000424u);
  EXPECT_EQ(rfRegAddrTable[11], 0xfb000444u);
  // The common, band and band x bandwidth lists' sizes.
  EXPECT_EQ(rfCommonV4.count, 61u);
  EXPECT_EQ(rfCommonTsmc.count - 1, 55u);  // one wait
  EXPECT_EQ(rfCommonGf.count - 1, 60u);
  EXPECT_EQ(rfBandBw24_20.count, 48u);
  EXPECT_EQ(rfBandBw5_80.count, 48u);
  // The external-PA override's bits 9..5 of 0xfb000e0c: 7 on 2.4 GHz, 0 on 5 GHz.
  EXPECT_EQ(phy(chip).last_write(0xfb000e0c) >> 5 & 0x1f, 7u);
  phyRfConfig.extPA5G = 1;
  r.program(36, 0);
  EXPECT_EQ(phy(chip).last_write(0xfb000e0c) >> 5 & 0x1f, 0u);
}

FW_TEST(RfPrograms, Version1WritesNoVersionLists) {
  RfRig r(chip, 0x100);
  phyRfConfig.extPA5G = 1;
  r.program(36, 0);
  EXPECT_FALSE(r.wrote(0xfb000104));  // common
  EXPECT_FALSE(r.wrote(0xfb00065c));  // band
  EXPECT_FALSE(r.wrote(0xfb000a04));  // band x bandwidth
  // The 5 GHz external-PA writes, the bias and the final step still act.
  EXPECT_EQ(phy(chip).writes_to(0xfb000004).front(), 0x843u);
  EXPECT_EQ(phy(chip).last_write(0xfb000e0c), 0x2000u);
  EXPECT_TRUE(r.wrote(0xfb000c00));
}

FW_TEST(RfPrograms, Version3SkusSixAndNineUseTheShortModeOn5GHz) {
  RfRig r(chip, 0x300);
  phyRfConfig.extPA5G = 1;
  struct Case {
    uint8_t sku;
    uint32_t mode;
  } cases[] = {{6, 0x43}, {9, 0x43}, {0, 0x843}, {3, 0x843}};
  for (const Case& c : cases) {
    phyRfConfig.hw_sku_id = c.sku;
    r.program(36, 0);
    const std::vector<uint32_t> mode = phy(chip).writes_to(0xfb000004);
    // The band x bandwidth list writes 0 first; the PA step follows.
    ASSERT_GE(mode.size(), 3u);
    EXPECT_EQ(mode[1], c.mode) << int(c.sku);
  }
  EXPECT_EQ(phy(chip).writes_to(0xfb000000).front(), 0x8000u);  // the common list's start
}

FW_TEST(RfPrograms, Version13FiltersAndNoBandwidthListOn5GHz) {
  RfRig r(chip, 1u << 14);
  EXPECT_EQ(rfGetChipVersion(), 13u);
  EXPECT_EQ(halPhy_IsVhtRf(), 0u);
  phyRfConfig.wlan11bTXfilterID = 0;
  r.program(6, 0);
  EXPECT_EQ(phy_test::values_in(chip, 0xfb018204, 0xfb0183fc),
            phy_test::programme_values(phyFirB11F1, 0xfb018204, 0xfb0183fc));
  EXPECT_TRUE(r.wrote(0xfb000a04));  // 2.4 GHz: the band x bandwidth list
  r.program(14, 0);
  EXPECT_EQ(phy_test::values_in(chip, 0xfb018204, 0xfb0183fc),
            phy_test::programme_values(phyFirB11Ch14, 0xfb018204, 0xfb0183fc));
  EXPECT_TRUE(wlan_test::logged("ch14 new filter is used, current ch=2484"));
  phyRfConfig.extPA5G = 1;
  r.program(36, 0);
  EXPECT_FALSE(r.wrote(0xfb000a04));
  EXPECT_EQ(phy(chip).last_write(0xfb0006b4), 0xf00fu);  // the 5 GHz external-PA writes
  uint32_t yes = 1;
  r.rig.host.component([&] { yes = rfIs11acSupported(); });
  EXPECT_EQ(yes, 0u);
}

FW_TEST(TxFir, ChoiceOf11bAndOfdmProgrammes) {
  wlan_test::Rig rig(chip);
  rig.open_and_start();
  struct Case {
    uint32_t freq, bandwidth;
    uint8_t choice, filterId;
    const tPhyProgramme* ofdm;
    const tPhyProgramme* b11;
  } cases[] = {
      {5230, 40, 1, 0, &phyFirOfdm40Alt, &phyFirB11F0}, {5230, 40, 2, 1, &phyFirOfdm40, &phyFirB11F1},
      {5310, 40, 2, 2, &phyFirOfdm40Alt, &phyFirB11F2}, {5310, 40, 1, 7, &phyFirOfdm40, &phyFirB11F2},
      {5510, 40, 2, 0, &phyFirOfdm40Alt, &phyFirB11F0}, {5670, 40, 2, 0, &phyFirOfdm40Alt, &phyFirB11F0},
      {5190, 40, 1, 0, &phyFirOfdm40, &phyFirB11F0},    {2484, 20, 0, 0, &phyFirOfdm20, &phyFirB11F0},
      {5210, 80, 0, 0, &phyFirOfdm80, &phyFirB11F0},    {5180, 10, 0, 0, nullptr, &phyFirB11F0},
  };
  for (const Case& c : cases) {
    phyFir40MhzChoice = c.choice;
    phyRfConfig.wlan11bTXfilterID = c.filterId;
    phy(chip).clear_writes();
    rig.host.component([&] {
      agcField(RWLAN_AGC_CHANNEL_FREQ_REG, 12, 0, c.freq);
      phy(sim::Chip::current()).clear_writes();
      phySelectTxFirFilters(0, 0, c.bandwidth);
    });
    const uint32_t want = (c.ofdm ? c.ofdm->count : 0) + c.b11->count;
    EXPECT_EQ(phy(chip).writes().size(), want) << c.freq << " " << int(c.choice);
    EXPECT_EQ(phy_test::values_in(chip, 0xfb018204, 0xfb0183fc),
              phy_test::programme_values(*c.b11, 0xfb018204, 0xfb0183fc))
        << c.freq;
    if (c.ofdm == &phyFirOfdm40Alt) {
      EXPECT_EQ(phy(chip).last_write(0xfb018200), 0x54u) << c.freq;
    }
  }
  EXPECT_EQ(phyFirOfdm40Alt.count, 126u);
  EXPECT_EQ(phyFirB11F0.count, 105u);
  EXPECT_EQ(phyFirB11F1.count, 45u);
}

}  // namespace

namespace {

// Hardware SKU 9 on 2.4 GHz takes its own PA-bias fields (read-modify-writes of
// 0xfb000c00..0xfb000c0c) instead of a bias set; on 5 GHz it takes the set.
FW_TEST(RfPrograms, Sku9PaBiasFieldsOn24GHz) {
  RfRig r(chip, 0x400);
  phyRfConfig.hw_sku_id = 9;
  phyRfConfig.extPA2G = phyRfConfig.extPA5G = 0;
  for (uint32_t a : {0xfb000c00u, 0xfb000c04u, 0xfb000c08u, 0xfb000c0cu}) chip.memory().hw_set(a, 0);
  r.program(6, 0);
  auto field = [&](uint32_t a, uint32_t hi, uint32_t lo) {
    return chip.memory().hw_value(a) >> lo & ((1u << (hi - lo + 1)) - 1);
  };
  EXPECT_EQ(field(0xfb000c00, 3, 0), 15u);
  EXPECT_EQ(field(0xfb000c00, 4, 4), 1u);
  EXPECT_EQ(field(0xfb000c00, 15, 13), 5u);
  EXPECT_EQ(field(0xfb000c00, 12, 10), 4u);
  EXPECT_EQ(field(0xfb000c00, 9, 5), 11u);
  EXPECT_EQ(field(0xfb000c04, 15, 1), 0x268eu >> 1);
  EXPECT_EQ(field(0xfb000c08, 5, 1), 14u);
  EXPECT_EQ(field(0xfb000c08, 15, 10), 19u);
  EXPECT_EQ(field(0xfb000c08, 9, 6), 11u);
  EXPECT_EQ(field(0xfb000c0c, 15, 10), 63u);
  EXPECT_EQ(field(0xfb000c0c, 9, 4), 35u);
  // 5 GHz takes the bias set of the foundry (bit 12 clear) and selector: TSMC set 1, else
  // the default set.
  const struct {
    uint8_t tsmc;
    uint32_t values[6];
  } sets[] = {{1, {0xb5e4, 0x3990, 0xa230, 0, 0x6b00, 0xf048}}, {0, {0xb5e5, 0x3990, 0xb5e0, 0, 0x6f00, 0xf048}}};
  const uint32_t regs[6] = {0xfb000c00, 0xfb000c04, 0xfb000c0c, 0xfb000c10, 0xfb000c14, 0xfb000c18};
  for (const auto& set : sets) {
    phyRfConfig.tsmc_pa_bias_select = set.tsmc;
    r.program(36, 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(phy(chip).last_write(regs[i]), set.values[i]) << int{set.tsmc} << " " << i;
  }
}

}  // namespace
