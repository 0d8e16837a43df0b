// RF chip-version programmes and TX FIR selection by transceiver version, band,
// bandwidth, PA and SKU. The RF version is read once per boot, so each version
// boots its own rig.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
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

namespace {

// A register-level account of one chip programme, kept beside the chip: the writes it
// should make in order (read-modify-writes work on the register contents before the
// programme, as the model shows them) and the microseconds it should wait.
struct ChipProgramRef {
  explicit ChipProgramRef(sim::Chip& c) : chip(c) {}
  uint32_t get(uint32_t a) {
    auto it = regs.find(a);
    return it != regs.end() ? it->second : chip.memory().hw_value(a);
  }
  void write(uint32_t a, uint32_t v) {
    regs[a] = v;
    writes.push_back({a, v});
  }
  void rmw(uint32_t a, uint32_t clear, uint32_t set) { write(a, (get(a) & ~clear) | set); }
  void field(uint32_t a, uint32_t hi, uint32_t lo, uint32_t v) {
    const uint32_t m = ((1u << (hi - lo + 1)) - 1) << lo;
    rmw(a, m, (v << lo) & m);
  }
  void list(const tRfProgramme& p) {
    for (uint32_t i = 0; i < p.count; ++i) {
      const tRfStep& s = p.steps[i];
      if (s.kind == RF_STEP_WAIT) us += s.value;
      else if (s.kind == RF_STEP_TCXO8) write(s.address, custom_tcxo_reg8);
      else if (s.kind == RF_STEP_TCXO9) write(s.address, custom_tcxo_reg9);
      else write(s.address, s.value);
    }
  }
  sim::Chip& chip;
  std::map<uint32_t, uint32_t> regs;
  std::vector<sim::PhyWrite> writes;
  uint64_t us = 0;
};

struct ProgramCase {
  uint8_t channel;
  uint32_t freq, bw, internalPa;
  uint8_t ext2g, ext5g, sku, gfSel, tsmcSel;
};

std::string describe(const ProgramCase& c) {
  char b[160];
  std::snprintf(b, sizeof b, "ch %u freq %u bw %u internalPa %u ext %u/%u sku %u gf %u tsmc %u", c.channel, c.freq,
                c.bw, c.internalPa, c.ext2g, c.ext5g, c.sku, c.gfSel, c.tsmcSel);
  return b;
}

// What the chip programme of RF version v writes for one case, from the programme rules.
void expect_program(ChipProgramRef& m, uint32_t v, uint8_t variant, const ProgramCase& c) {
  const bool b24 = c.channel <= 14;
  const uint32_t band = c.freq < 5000 ? 0 : c.freq < 5500 ? 1 : 2;
  const tRfProgramme* bwList = c.bw == 20   ? (b24 ? &rfBandBw24_20 : &rfBandBw5_20)
                               : c.bw == 40 ? (b24 ? &rfBandBw24_40 : &rfBandBw5_40)
                               : c.bw == 80 ? (b24 ? &rfBandBw24_80 : &rfBandBw5_80)
                                            : nullptr;
  auto mode = [&](uint32_t a20, uint32_t a40, uint32_t a80) { return c.bw == 40 ? a40 : c.bw == 80 ? a80 : a20; };
  const uint32_t slot8 = v == 13 ? 0xfb000078u : 0xfb000294u;
  auto paPath = [&](bool on) {
    if (v == 13) return;
    for (uint32_t a : {slot8, 0xfb000298u, 0xfb00029cu}) m.rmw(a, 1u << 3, on ? 1u << 3 : 0);
  };
  // The version lists (a version-2/3 part here always has foundry bit 0).
  if (v == 13) {
    m.list(variant == 0 ? rfCommonV13 : rfCommonV13Alt);
    m.list(variant != 0 ? rfBandV13Alt : b24 ? rfBandV13_24 : rfBandV13_5);
    if (b24 && bwList) m.list(*bwList);
  } else if (v != 1) {
    m.list(v <= 3 ? rfCommonTsmc : rfCommonV4);
    m.list(v <= 3 ? (b24 ? rfBandV23_24 : rfBandV23_5) : (b24 ? rfBandV4_24 : rfBandV4_5));
    if (bwList) m.list(*bwList);
  }
  // The PA path.
  const bool v4 = v >= 4 && v != 13;
  if (c.internalPa) {
    if (v4) paPath(true);
  } else if (b24 && v4) {
    m.write(0xfb000004, mode(0x9003, 0x9005, 0x9007));
    m.write(0xfb000e0c, 0x20e0);
    m.write(0xfb000f14, 0x72ae);
    paPath(false);
  } else if (!b24 && v <= 3) {
    m.write(0xfb000004, mode(0x43, 0x45, 0x47) | (c.sku == 6 || c.sku == 9 ? 0 : 0x800));
    m.write(0xfb000e0c, 0x2000);
    m.write(0xfb000f14, 0x72ae);
  } else if (!b24) {
    m.write(0xfb000004, mode(0x43, 0x45, 0x47));
    m.write(0xfb000e0c, 0x2000);
    m.write(0xfb000f14, 0x72ae);
    m.write(0xfb0006b4, 0xf00f);
    paPath(true);
  }
  // The external-PA bias, between waits of 50 and 5 us.
  m.us += 50;
  if (v > 3 && c.internalPa == 0 && v == 13) {
    m.rmw(0xfb000044, 0, 1u << 4);
    m.rmw(0xfb000044, 0, 1u << 7);
  } else if (v > 3 && c.internalPa == 0) {
    m.rmw(0xfb000004, 1u << 15, 0);
    m.rmw(0xfb000018, 0x1f1f, 8);
    m.rmw(0xfb00001c, 0x1f1f, 0x1004);
    m.rmw(0xfb000020, 0x1f1f, 0x102);
    m.rmw(0xfb000024, 0x1f1f, 0x506);
    m.rmw(0xfb000004, 0, 1u << 15);
  } else if (v > 3 && v != 13) {
    m.rmw(0xfb000004, 1u << 15, 0);
  }
  m.us += 5;
  // The external-PA overrides.
  if (v4 && ((c.ext2g && band == 0) || (c.ext5g && band != 0))) {
    m.write(0xfb000004, 0x9043);
    m.field(0xfb000e0c, 9, 5, band == 0 ? 7 : 0);
    for (uint32_t a : {0xfb000070u, 0xfb000074u, slot8, 0xfb000298u, 0xfb00029cu}) m.write(a, 64);
    m.write(0xfb000018, 8);
    m.write(0xfb00001c, 0x1004);
    m.write(0xfb000020, 0x102);
    m.write(0xfb000024, 0x506);
  }
  // The PA bias.
  if (v == 13) {
    if (variant == 0) {
      m.write(0xfb000c00, 0xb5e0);
      m.write(0xfb000c0c, 0xa230);
      m.write(0xfb000c10, 0);
      if (c.gfSel == 1 || c.gfSel == 2) {
        m.write(0xfb000c00, 1);
        m.write(0xfb000c0c, 0xb5e0);
        m.write(0xfb000c10, c.gfSel == 1 ? 0xb800 : 0x9800);
      }
    }
  } else if (c.sku == 9 && band == 0) {
    m.field(0xfb000c00, 3, 0, 15);
    m.field(0xfb000c04, 15, 1, 0x268e >> 1);
    m.field(0xfb000c08, 5, 1, 14);
    m.field(0xfb000c08, 15, 10, 19);
    m.field(0xfb000c08, 9, 6, 11);
    m.field(0xfb000c0c, 15, 10, 63);
    m.field(0xfb000c0c, 9, 4, 35);
    m.field(0xfb000c00, 4, 4, 1);
    m.field(0xfb000c00, 15, 13, 5);
    m.field(0xfb000c00, 12, 10, 4);
    m.field(0xfb000c00, 9, 5, 11);
  } else if (v <= 3 || c.internalPa || !b24) {
    const uint32_t set1[6] = {0xb5e4, 0x3990, 0xa230, 0, 0x6b00, 0xf048};
    const uint32_t other[6] = {0xb5e5, 0x3990, 0xb5e0, 0, 0x6f00, 0xf048};
    const uint32_t regs[6] = {0xfb000c00, 0xfb000c04, 0xfb000c0c, 0xfb000c10, 0xfb000c14, 0xfb000c18};
    for (int i = 0; i < 6; ++i) m.write(regs[i], c.tsmcSel == 1 ? set1[i] : other[i]);
  }
  // The 5 GHz register (enabled for these runs), then the chain-control save.
  if (band != 0) m.write(0xfb0006a4, 0x5c0);
}

// Runs every case of the table on the booted RF version and compares the write log,
// the waits and the chain-control save with the account above.
void check_table(const uint32_t (&low)[8], const uint32_t (&top)[6]);

void check_programs(sim::Chip& chip, uint32_t word, uint32_t v, uint8_t variant, const uint32_t (&low)[8],
                    const uint32_t (&top)[6]) {
  RfRig r(chip, word);
  ASSERT_EQ(rfGetChipVersion(), v);
  ASSERT_EQ(phyRfConfig.rfDovaULTvariant, variant);
  check_table(low, top);
  phyRfConfig.set5gRegEnable = 1;
  halGetMacContext()->gDriverType = 1;
  struct Place {
    uint8_t channel;
    uint32_t freq;
  } places[] = {{6, 2437}, {14, 2484}, {15, 5075}, {36, 5180}, {120, 5600}};
  std::vector<ProgramCase> cases;
  for (const Place& p : places)
    for (uint32_t bw : {20u, 40u, 80u, 10u})
      for (uint32_t internalPa : {0u, 1u})
        for (uint8_t ext : {0, 1, 2})
          for (uint8_t sku : {0, 6, 9, 9})
            cases.push_back({p.channel, p.freq, bw, internalPa, uint8_t(ext & 1), uint8_t(ext >> 1), sku,
                             uint8_t(cases.size() % 3), uint8_t(cases.size() % 2)});
  for (const ProgramCase& c : cases) {
    phyRfConfig.extPA2G = c.ext2g;
    phyRfConfig.extPA5G = c.ext5g;
    phyRfConfig.hw_sku_id = c.sku;
    phyRfConfig.gf_pa_bias_select = c.gfSel;
    phyRfConfig.tsmc_pa_bias_select = c.tsmcSel;
    pttPhyRecord.saved120 = pttPhyRecord.saved124 = 0xdead;
    // The PA-bias registers' bits beside the fields: all set before every other case.
    for (uint32_t a : {0xfb000c00u, 0xfb000c04u, 0xfb000c08u, 0xfb000c0cu})
      chip.memory().hw_set(a, (&c - cases.data()) % 2 ? 0 : 0xffffffffu);
    ChipProgramRef want(chip);
    uint64_t t0 = 0, t1 = 0;
    r.rig.host.component([&] {
      agcField(RWLAN_AGC_CHANNEL_FREQ_REG, 12, 0, c.freq);
      expect_program(want, v, variant, c);
      phy(chip).clear_writes();
      t0 = chip.clock().now();
      phyApplyChipProgram(&halGetMacContext()->hphy, c.channel, c.bw, c.internalPa);
      t1 = chip.clock().now();
    });
    const std::vector<sim::PhyWrite>& got = phy(chip).writes();
    bool same = got.size() == want.writes.size();
    size_t at = 0;
    while (at < std::min(got.size(), want.writes.size()) && got[at].address == want.writes[at].address &&
           got[at].value == want.writes[at].value)
      ++at;
    same = same && at == got.size();
    EXPECT_TRUE(same) << describe(c) << ": " << got.size() << " writes, " << want.writes.size()
                      << " expected; first difference at " << at
                      << (at < got.size() ? " got " + std::to_string(got[at].address) + "=" + std::to_string(got[at].value)
                                          : std::string());
    EXPECT_EQ(t1 - t0, want.us * sim::Clock::kTicksPerSecond / 1000000) << describe(c);
    EXPECT_EQ(halPhyCtx.rfVersion, v);
    EXPECT_EQ(pttPhyRecord.saved120, chip.memory().hw_value(0xfb000120)) << describe(c);
    EXPECT_EQ(pttPhyRecord.saved124, chip.memory().hw_value(0xfb000124)) << describe(c);
    if (::testing::Test::HasFailure()) return;
  }
}

// The RF register address table each version's start leaves: slots 0..7, then 8..13.
constexpr uint32_t kLow[8] = {0xfb000418, 0xfb00041c, 0xfb000420, 0xfb000424,
                              0xfb000428, 0xfb00042c, 0xfb000430, 0xfb000434};
constexpr uint32_t kHigh4[8] = {0xfb000424, 0xfb000428, 0xfb00042c, 0xfb000430,
                                0xfb000434, 0xfb000438, 0xfb00043c, 0xfb000440};
constexpr uint32_t kTop3[6] = {0xfb000294, 0xfb000080, 0xfb000084, 0xfb000438, 0xfb00043c, 0xfb000440};
constexpr uint32_t kTop4[6] = {0xfb000294, 0xfb000080, 0xfb000084, 0xfb000444, 0xfb000448, 0xfb00044c};
constexpr uint32_t kTop13[6] = {0xfb000078, 0xfb000084, 0xfb000088, 0xfb00043c, 0xfb000440, 0xfb000444};

void check_table(const uint32_t (&low)[8], const uint32_t (&top)[6]) {
  for (int s = 0; s < 8; ++s) EXPECT_EQ(rfRegAddrTable[s], low[s]) << "slot " << s;
  for (int s = 0; s < 6; ++s) EXPECT_EQ(rfRegAddrTable[8 + s], top[s]) << "slot " << 8 + s;
}

FW_TEST(RfPrograms, ChipProgrammeOfVersion0) { check_programs(chip, 0x000, 0, 0, kLow, kTop3); }
FW_TEST(RfPrograms, ChipProgrammeOfVersion1) { check_programs(chip, 0x100, 1, 0, kLow, kTop3); }
FW_TEST(RfPrograms, ChipProgrammeOfVersion3) { check_programs(chip, 0x300, 3, 0, kLow, kTop3); }
FW_TEST(RfPrograms, ChipProgrammeOfVersion4) { check_programs(chip, 0x400, 4, 0, kHigh4, kTop4); }
FW_TEST(RfPrograms, ChipProgrammeOfVersion5) { check_programs(chip, 0x500, 5, 0, kHigh4, kTop4); }
FW_TEST(RfPrograms, ChipProgrammeOfVersion13) { check_programs(chip, 1u << 14, 13, 0, kLow, kTop13); }
FW_TEST(RfPrograms, ChipProgrammeOfVersion13Variant) { check_programs(chip, 1u << 15 | 2, 13, 2, kLow, kTop13); }

}  // namespace
