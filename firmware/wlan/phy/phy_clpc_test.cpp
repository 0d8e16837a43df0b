// Closed-loop power control on the core against the chip model's HDET engine: the
// software loop's stages, the PDADC range and TIA choices, the set-up's registers and
// the HDET calibration with its cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "phy_cal.h"
#include "phy_cal_layout.h"
#include "phy_clpc.h"
#include "phy_test_support.h"

namespace {

using phy_test::Booted;

uint32_t reg(sim::Chip& chip, uint32_t a) { return chip.memory().hw_value(a); }
uint32_t u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A detector-to-power table: power = pdadc (PDADC steps of the loop's quarter dB).
struct Table {
  uint8_t t[256];
  Table() {
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
  }
};

FW_TEST(Clpc, SoftwareLoopSetUpAndStages) {
  Booted b(chip);
  b.set_freq(2412);
  Table table;
  b.run([&] {
    // Step 1 only with a 16 dB range and the power inside it.
    clpcSwCal = {};
    clpc_cal_sw_cal_step(2, 1500, table.t, 10, 25, 1);
    EXPECT_EQ(clpcSwCal.txCmdPwrIdx, 0);
    clpc_cal_sw_cal_step(2, 1500, table.t, 10, 26, 1);
    EXPECT_EQ(clpcSwCal.txCmdPwrIdx, 10);
  });
  EXPECT_EQ(reg(chip, CLPC_GAIN_A + 4 * 7), 10u);
  EXPECT_EQ(reg(chip, CLPC_PLUT + 4 * 200), 20u);
  EXPECT_EQ(reg(chip, CLPC_GAIN_B + 4 * 31) & 0xf, 8u);
  EXPECT_EQ(reg(chip, CLPC_TPC_MODE_REG), 5u);
  // Detector readings: (1547 - reading) >> 3; 1547 -> 0, 1539 -> 1.
  struct Pd {
    uint32_t reading, pdadc;
  };
  for (const Pd& p : {Pd{1547, 0}, Pd{1539, 1}, Pd{1540, 0}, Pd{1600, 0}, Pd{1547 - 8 * 40, 40}}) {
    chip.memory().hw_set(CLPC_DETECTOR_SW, p.reading);
    b.run([&] { clpc_cal_sw_cal_step(2, 1500, table.t, 10, 26, 2); });
    EXPECT_EQ(clpcSwCal.pdadc, p.pdadc) << p.reading;
  }
  // RF stage: cmdPwr 40; power 30 raises the RF gain and writes it, power 50 then
  // reverses the direction: the stage ends without writing the lowered gain.
  chip.memory().hw_set(CLPC_DETECTOR_SW, 1547 - 8 * 30);
  const uint32_t rf = reg(chip, CLPC_GAIN_A + 4 * 10) & 0x1f;
  b.run([&] { clpc_cal_sw_cal_step(2, 1500, table.t, 10, 26, 2); });
  EXPECT_EQ(clpcSwCal.cmdPwr, 40);
  EXPECT_EQ(clpcSwCal.isRfDone, 0);
  EXPECT_EQ(reg(chip, CLPC_GAIN_A) & 0x1f, rf + 1);
  EXPECT_EQ(reg(chip, CLPC_TPC_MODE_REG), 5u);  // restored after the hold at 0
  chip.memory().hw_set(CLPC_DETECTOR_SW, 1547 - 8 * 50);
  phy_test::phy(chip).clear_writes();
  b.run([&] { clpc_cal_sw_cal_step(2, 1500, table.t, 10, 26, 3); });
  EXPECT_EQ(clpcSwCal.isRfDone, 1);
  EXPECT_EQ(clpcSwCal.dir1, -1);
  EXPECT_TRUE(phy_test::values_in(chip, CLPC_GAIN_A, CLPC_GAIN_A + 4 * 31).empty());
  // Digital stage: lower by one digital step per operation.
  b.run([&] { clpc_cal_sw_cal_step(2, 1500, table.t, 10, 26, 3); });
  EXPECT_EQ(clpcSwCal.dgGain, 7);
  EXPECT_EQ(reg(chip, CLPC_GAIN_B + 4 * 9) & 0xf, 7u);
  // At 15/31 with the power short, nothing changes but both tables are rewritten.
  chip.memory().hw_set(CLPC_DETECTOR_SW, 1547 - 8 * 20);
  b.run([&] {
    clpcSwCal.rfGain = 31;
    clpcSwCal.dgGain = 15;
  });
  phy_test::phy(chip).clear_writes();
  b.run([&] { clpc_cal_sw_cal_step(2, 1500, table.t, 10, 26, 3); });
  EXPECT_EQ(clpcSwCal.rfGain, 31);
  EXPECT_EQ(clpcSwCal.dgGain, 15);
  EXPECT_EQ(phy_test::values_in(chip, CLPC_GAIN_A, CLPC_GAIN_A + 4 * 31).size(), 32u);
  EXPECT_EQ(phy_test::values_in(chip, CLPC_GAIN_B, CLPC_GAIN_B + 4 * 31).size(), 32u);
  EXPECT_EQ(reg(chip, CLPC_GAIN_A + 4 * 3) & 0x1f, 31u);
}

FW_TEST(Clpc, RangesTiaAndMaxIndex) {
  Booted b(chip);
  struct Range {
    uint32_t freq, expected;
  };
  b.run([&] {
    for (const Range& r : {Range{5200, 3}, Range{5201, 2}, Range{5400, 2}, Range{5600, 1}, Range{5601, 0}})
      EXPECT_EQ(clpc_cal_range_by_freq(r.freq), r.expected) << r.freq;
  });
  // custom_clpc_range_select 0x24: band 1 field 1, band 2 field 2, band 0 field 0 -> 1.
  phyRfConfig.custom_clpc_range_select = 0x24;
  for (const Range& r : {Range{5180, 1}, Range{5500, 2}, Range{2412, 1}}) {
    b.set_freq(r.freq);
    uint32_t got = 0;
    b.run([&] { got = clpc_cal_determine_pdadec_range_select(); });
    EXPECT_EQ(got, r.expected) << r.freq;
  }
  phyRfConfig.custom_clpc_range_select = 0;
  phyRfConfig.clpc_ext_coupler = 1;
  for (const Range& r : {Range{5200, 2}, Range{5220, 1}}) {
    b.set_freq(r.freq);
    uint32_t got = 0;
    b.run([&] { got = clpc_cal_determine_pdadec_range_select(); });
    EXPECT_EQ(got, r.expected) << r.freq;
  }
  phyRfConfig.clpc_ext_coupler = 0;
  for (const Range& r : {Range{2412, 23}, Range{5180, 19}}) {
    b.set_freq(r.freq);
    uint32_t got = 0;
    b.run([&] { got = clpc_cal_get_max_pwr_idx(); });
    EXPECT_EQ(got, r.expected) << r.freq;
  }
  // TIA profiles from the NV: {freq, profile, e38, e48, e3c}.
  struct Tia {
    uint32_t freq, profile, e38, e48, e3c;
  };
  for (const Tia& t : {Tia{5700, 1, 10240, 32, 0x7e8f}, Tia{2412, 1, 4096, 0, 0x688f}, Tia{2437, 2, 6144, 80, 0x688f},
                       Tia{5200, 3, 0, 64, 0x7e8f}, Tia{5500, 2, 0, 0, 0x688f}, Tia{2484, 1, 0, 48, 0x688f}}) {
    b.set_freq(t.freq);
    phyRfConfig.tiaProfileID = static_cast<uint16_t>(t.profile);
    b.run([&] { overrideTiaSettingFromNv(); });
    EXPECT_EQ(reg(chip, 0xfb000e38), t.e38) << t.freq << " " << t.profile;
    EXPECT_EQ(reg(chip, 0xfb000e48), t.e48) << t.freq << " " << t.profile;
    EXPECT_EQ(reg(chip, 0xfb000e3c), t.e3c) << t.freq << " " << t.profile;
  }
  phyRfConfig.tiaProfileID = 0;
}

// The TIA decision list of RF version 2 with a SKU other than 0 and 5 and no external
// coupler, {e38, e48, e3c} on both sides of each frequency bound; past 5900 MHz no rule
// matches and the words stay as they were.
FW_TEST(Clpc, TiaSettingOfRfVersionTwoBySubBand) {
  phy_test::phy(chip).set_rf_version_word(2u << 8);
  Booted b(chip);
  phyRfConfig.hw_sku_id = 1;
  phyRfConfig.clpc_ext_coupler = 0;
  const struct {
    uint32_t freq, e38, e48, e3c;
  } rows[] = {
      {2412, 1792, 0, 26767},  {5180, 0, 64, 32399},   {5220, 0, 64, 32399},   {5221, 64, 64, 32399},
      {5400, 64, 64, 32399},   {5401, 96, 0, 32399},   {5520, 96, 0, 32399},   {5521, 128, 0, 32399},
      {5600, 128, 0, 32399},   {5601, 160, 0, 32399},  {5799, 160, 0, 32399},  {5800, 128, 0, 30863},
      {5899, 128, 0, 30863},   {5900, 7, 8, 9},
  };
  for (const auto& r : rows) {
    b.set_freq(r.freq);
    uint32_t w[3] = {7, 8, 9};
    b.run([&] { clpc_cal_get_tia_setting(&w[0], &w[1], &w[2]); });
    EXPECT_EQ(std::vector<uint32_t>(w, w + 3), (std::vector<uint32_t>{r.e38, r.e48, r.e3c})) << r.freq;
  }
  phyRfConfig.hw_sku_id = 0;
}

// Every row of the three 2.4 GHz TIA profiles: channel c (2412 + 5 (c - 1) MHz, 2484
// for 14) reads row c - 1; each row is {0xfb000e48, 0xfb000e38}, the third word 0x688f.
FW_TEST(Clpc, TiaProfilesOfEvery24GhzChannel) {
  Booted b(chip);
  const uint16_t rows[3][14][2] = {
      {{0, 4096}, {0, 4096}, {16, 4096}, {64, 4096}, {96, 4096}, {128, 4096}, {160, 4096},
       {176, 4096}, {176, 4096}, {64, 0}, {32, 0}, {0, 0}, {16, 4096}, {48, 0}},
      {{64, 4096}, {64, 4096}, {64, 4096}, {64, 4096}, {64, 4096}, {80, 6144}, {96, 8192},
       {80, 8192}, {80, 10240}, {64, 10240}, {64, 12288}, {64, 14336}, {48, 14336}, {16, 14336}},
      {{96, 0}, {224, 0}, {224, 0}, {192, 0}, {128, 0}, {64, 0}, {0, 0},
       {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {192, 0}, {192, 0}},
  };
  for (uint32_t profile = 1; profile <= 3; ++profile)
    for (uint32_t c = 1; c <= 14; ++c) {
      b.set_freq(c == 14 ? 2484 : 2412 + 5 * (c - 1));
      phyRfConfig.tiaProfileID = static_cast<uint16_t>(profile);
      b.run([&] { overrideTiaSettingFromNv(); });
      EXPECT_EQ(reg(chip, 0xfb000e48), rows[profile - 1][c - 1][0]) << "profile " << profile << " channel " << c;
      EXPECT_EQ(reg(chip, 0xfb000e38), rows[profile - 1][c - 1][1]) << "profile " << profile << " channel " << c;
      EXPECT_EQ(reg(chip, 0xfb000e3c), 0x688fu) << "profile " << profile << " channel " << c;
    }
  phyRfConfig.tiaProfileID = 0;
}

FW_TEST(Clpc, HdetCalibrationAndItsCache) {
  Booted b(chip);
  b.set_freq(5180);
  halPhyState.useCacheValues = 0;
  b.rf().hdet.code = 77;
  b.rf().hdet.rcal = 1;
  b.rf().hdet.scal = 1;
  b.rf().hdet.starts = 0;
  uint32_t code = 0;
  b.run([&] { code = clpc_cal_run_hdet_dcoc_new(); });
  EXPECT_EQ(code, 77u);
  EXPECT_EQ(b.rf().hdet.starts, 2u);  // two rounds
  EXPECT_EQ(u32(calTable[1] + phy_cal::kHdetSetting), 77u);
  EXPECT_EQ(u32(calTable[1] + phy_cal::kHdetBitA), 1u);
  EXPECT_EQ(u32(calTable[1] + phy_cal::kHdetBitB), 1u);
  // With the busy bit held the result is read after 40 more polls, 50 us apart.
  b.rf().hdet.hold_busy = true;
  b.rf().hdet.code = 12;
  b.rf().hdet.ctrl_reads = 0;
  b.run([&] { code = clpc_cal_run_hdet_dcoc_new(); });
  EXPECT_EQ(code, 12u);
  EXPECT_EQ(b.rf().hdet.ctrl_reads, 2u * (1 + 41));  // per round: the start's read, 41 looks
  b.rf().hdet.hold_busy = false;
  // The cache: the stored triple goes to the override register, nothing is measured.
  halPhyState.useCacheValues = 1;
  b.rf().hdet.starts = 0;
  b.run([&] { code = clpc_cal_run_hdet_dcoc_new(); });
  EXPECT_EQ(code, 12u);
  EXPECT_EQ(b.rf().hdet.starts, 0u);
  EXPECT_EQ(reg(chip, CLPC_HDET_OVERRIDE), 1u << 15 | 1u << 13 | 1u << 12 | 12u << 5);
  // 4.9 GHz channel 248 lies in band 0 without a 2.4 GHz index: an error line, the
  // last per-channel slot, and the core goes on.
  halPhyState.useCacheValues = 0;
  phyRfConfig.hdetcal2GEnable = 1;
  b.set_freq(4940);
  b.rf().hdet.code = 33;
  b.run([&] { code = clpc_cal_run_hdet_dcoc_new(); });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_GE(phy_test::log_count("Array bound breached(ch=506)"), 2u);
  EXPECT_EQ(u32(calTable[0] + phy_cal::kHdet24Settings + 12 * 14), 33u);
  // 2412 MHz: channel index 1 has its own slot.
  b.set_freq(2412);
  b.rf().hdet.code = 21;
  b.run([&] { clpc_cal_run_hdet_dcoc_new(); });
  EXPECT_EQ(u32(calTable[0] + phy_cal::kHdet24Settings + 12 * 1), 21u);
  phyRfConfig.hdetcal2GEnable = 0;
}

FW_TEST(Clpc, SetUpProgrammesTheLoop) {
  Booted b(chip);
  b.set_freq(2412);
  halPhyState.useCacheValues = 0;
  phyRfConfig.extPA2G = 0;
  // The detector path goes off first and on again (bit 8 of 0xfb000004); the 13-bit loop
  // word goes into bits 12..0 of 0xfb010030 and at the end the whole 16-bit word.
  chip.memory().hw_set(0xfb000004, 0x300);
  chip.memory().hw_set(0xfb010030, 0xe000);
  // The mode saved by a closed-loop set-up is the open loop it has just written, so 1 never
  // goes to 0xfb01001c, even on 2.4 GHz without an external PA.
  chip.memory().hw_set(0xfb01001c, 0);
  const uint16_t loop = pttPhyRecord.tpc_rc_delay;
  pttPhyRecord.tpc_rc_delay = 0x3abc;
  phy_test::phy(chip).clear_writes();
  b.run([&] { clpc_cal_setup(2, 12, 0, 0); });
  const std::vector<uint32_t> det = phy_test::values_in(chip, 0xfb000004, 0xfb000004);
  ASSERT_GE(det.size(), 2u);
  EXPECT_EQ(det.front(), 0x200u);
  EXPECT_EQ(det.back(), 0x300u);
  EXPECT_EQ(phy_test::values_in(chip, 0xfb010030, 0xfb010030), (std::vector<uint32_t>{0xfabc, 0x3abc}));
  EXPECT_EQ(reg(chip, 0xfb01001c), 0u);
  pttPhyRecord.tpc_rc_delay = loop;
  b.run([&] { clpc_cal_setup(2, 12, 0, 0); });
  EXPECT_EQ(reg(chip, CLPC_TPC_MODE_REG), 5u);
  EXPECT_EQ(reg(chip, CLPC_PLUT + 4 * 255), 24u);
  EXPECT_EQ(reg(chip, CLPC_GAIN_A + 4 * 31), 12u);
  EXPECT_EQ(reg(chip, CLPC_GAIN_B) & 0xf, 0u);
  EXPECT_EQ(reg(chip, 0xfb000e40), 7800u);
  EXPECT_EQ(reg(chip, 0xfb015030), 1332u);
  EXPECT_EQ(reg(chip, 0xfb010018), 23u);
  EXPECT_EQ(reg(chip, 0xfb010030), static_cast<uint32_t>(pttPhyRecord.tpc_rc_delay));
  EXPECT_EQ(reg(chip, CLPC_TX_DETECTOR_REG) & 0xff, 0x8fu);
  EXPECT_EQ(reg(chip, 0xfb000004) >> 8 & 1, 1u);
  EXPECT_EQ(clpcPdadcRangeSelect, 1u);
  // A negative command index leaves the PLUT and gain table A alone; mode 3 is code 1.
  b.run([&] { clpc_cal_setup(3, -1, 0, 0); });
  EXPECT_EQ(reg(chip, CLPC_TPC_MODE_REG), 1u);
  EXPECT_EQ(reg(chip, CLPC_PLUT + 4 * 255), 24u);
  // SCPC: code 4, the first PLUT entry 15, the band's TX gain code, detector off, and
  // the little-endian word at 0xcac of calibration entry 0 as the TX gain word.
  const uint8_t word[4] = {0x11, 0x22, 0x33, 0x44};
  std::memcpy(calTable[0] + 0xcac, word, 4);
  b.run([&] { clpc_cal_setup(1, -1, 0, 0); });
  EXPECT_EQ(reg(chip, 0xfb010050), 0x44332211u);
  EXPECT_EQ(reg(chip, CLPC_TPC_MODE_REG), 4u);
  EXPECT_EQ(reg(chip, CLPC_PLUT), 15u);
  EXPECT_EQ(reg(chip, 0xfb000004) >> 8 & 1, 0u);
  b.run([&] { clpc_cal_setup(0, -1, 0, 0); });
  EXPECT_EQ(reg(chip, CLPC_TPC_MODE_REG), 2u);
}

// With the high coupler (type 3 above 5200 MHz) and an external detector on the band the
// set-up puts 2 into bits 10..7 of 0xfb000e34 and sets bit 15 of 0xfb000e40 over its
// 7800; without the external detector the two keep 0x1080's 1 and 7800. Above 3000 MHz
// with the high coupler bits 13..11 are 7; 0xfb000e48 is written 0 (no SKU TIA words).
FW_TEST(Clpc, SetUpWithTheHighCouplerAndAnExternalDetector) {
  Booted b(chip);
  b.set_freq(5500);
  halPhyState.useCacheValues = 0;
  phyRfConfig.hw_sku_id = 0;
  phyRfConfig.clpc_ext_coupler = 0;
  phyRfConfig.tiaProfileID = 0;
  halGetMacContext()->hphy.nvCache[70] = 3;  // couplerType
  for (uint8_t ext : {1, 0}) {
    SCOPED_TRACE(int{ext});
    phyRfConfig.clpc_ext_det_5Ge = ext;
    chip.memory().hw_set(0xfb000e48, 0x55);
    b.run([] {
      clpc_cal_forget_coupler();
      clpc_cal_setup(2, 12, 0, 0);
    });
    EXPECT_EQ(reg(chip, 0xfb000e40), ext ? 7800u | 1u << 15 : 7800u);
    EXPECT_EQ(reg(chip, 0xfb000e34) >> 7 & 0xf, ext ? 2u : 1u);
    EXPECT_EQ(reg(chip, 0xfb000e34) >> 11 & 7, 7u);
    EXPECT_EQ(reg(chip, 0xfb000e48), 0u);
  }
  phyRfConfig.clpc_ext_det_5Ge = 0;
  halGetMacContext()->hphy.nvCache[70] = 0;
  b.run([] { clpc_cal_forget_coupler(); });
}

// The production test's helpers: the TX gain word's two fields, PLUT bytes at both ends,
// and the detector code after a closed-loop set-up with the cached detector values.
FW_TEST(Clpc, ProductionTestHelpers) {
  phy_test::phy(chip).set_rf_version_word(1u << 14);  // RF version 13
  Booted b(chip);
  b.set_freq(2412);
  halPhyState.useCacheValues = 0;
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);  // the lines checked below
  const uint32_t hdetRuns = phy_test::log_count("going in: useCacheValues");
  uint8_t first = 0, last = 0;
  b.run([&] {
    phyPtt_SetTxGain(0xfd05);  // gain 5, offset -3
    const uint8_t a = 0x5a, z = 0xc3;
    phyPtt_SetTxGainTableByte(0, &a);
    phyPtt_SetTxGainTableByte(255, &z);
    phyPtt_GetTxGainTableByte(0, &first);
    phyPtt_GetTxGainTableByte(255, &last);
    phyPtt_SetHdetCode(2, 0x6a5);
  });
  EXPECT_EQ(reg(chip, 0xfb010000) & 0x7ff, 5u << 6 | 36u);
  EXPECT_EQ(reg(chip, 0xfb010004) & 0x7ff, 5u << 6 | 36u);
  EXPECT_EQ(reg(chip, CLPC_PLUT), 0x5au);
  EXPECT_EQ(reg(chip, CLPC_PLUT + 4 * 255), 0xc3u);
  EXPECT_EQ(first, 0x5a);
  EXPECT_EQ(last, 0xc3);
  EXPECT_EQ(reg(chip, CLPC_TPC_MODE_REG), 5u);
  EXPECT_EQ(reg(chip, 0xfb01004c) & 0x7ff, 0x6a5u);
  EXPECT_EQ(reg(chip, CLPC_PDADC_RANGE) & 3, clpcPdadcRangeSelect);
  EXPECT_EQ(phy_test::log_count("going in: useCacheValues"), hdetRuns) << "the detector was measured";
  EXPECT_EQ(halPhyState.useCacheValues, 0u);
}

// RF chips 0 and 1 keep their detector offset and range; from chip 2 on bits 10..0 of
// 0xfb01004c take the code and bits 1..0 of the range register the range setting, the
// other bits kept.
void check_detector_code(sim::Chip& chip, uint32_t versionWord, bool written) {
  phy_test::phy(chip).set_rf_version_word(versionWord);
  Booted b(chip);
  b.set_freq(2412);
  chip.memory().hw_set(0xfb01004c, 0xf923);
  chip.memory().hw_set(CLPC_PDADC_RANGE, 0x6);
  b.run([&] { phyPtt_SetHdetCode(2, 0x6a5); });
  EXPECT_EQ(reg(chip, 0xfb01004c), written ? 0xfea5u : 0xf923u);
  EXPECT_EQ(reg(chip, CLPC_PDADC_RANGE), written ? 0x4u | (clpcPdadcRangeSelect & 3) : 0x6u);
}

FW_TEST(Clpc, ProductionTestDetectorCodeSkipsOldRfChips) { check_detector_code(chip, 1u << 8, false); }
FW_TEST(Clpc, ProductionTestDetectorCodeFromRfChip2) { check_detector_code(chip, 2u << 8, true); }

FW_TEST(Clpc, PdadcScalingAndOffsets) {
  Booted b(chip);
  b.run([&] {
    struct Case {
      uint32_t raw, off, range, expected;
    };
    for (const Case& c : {Case{800, 0, 0, 100}, Case{600, 100, 1, 125}, Case{50, 100, 1, 255}, Case{700, 100, 2, 255},
                          Case{300, 100, 2, 100}, Case{300, 100, 3, 200}, Case{400, 100, 3, 255}, Case{10, 0, 4, 0}})
      EXPECT_EQ(clpc_cal_scale_pdadc(c.raw, c.off, c.range), c.expected) << c.raw << " " << c.range;
    phyRegWrite(CLPC_PDADC_RANGE, 1);
    // bits 13..3 of 800 = 100, minus 32 for range 1; (800 - 68) >> 3 = 91.
    EXPECT_EQ(clpc_cal_set_pdadc_offset(800), 91);
    EXPECT_EQ(phyRegRead(CLPC_PDADC_OFFSET) & 0x7ff, 68u);
  });
}

FW_TEST(Clpc, GainSettersDetectorReadsAndDcoSearch) {
  Booted b(chip);
  b.set_freq(2412);
  halPhyState.useCacheValues = 1;  // the set-up reprograms the cached HDET values
  // Mode 1: a closed-loop set-up at the maximum index minus a (23 - 3 on 2.4 GHz).
  b.run([&] { clpc_cal_set_gain(1, 3, 0, 0); });
  EXPECT_EQ(reg(chip, CLPC_PLUT + 4 * 9), 40u);
  EXPECT_EQ(reg(chip, CLPC_TPC_MODE_REG), 5u);
  // Mode 0 with a = b = 0 writes c; otherwise c - 1 with the band's detector off.
  chip.memory().hw_set(0xfb000e18, 0x8000);
  b.run([&] { clpc_cal_set_gain(0, 0, 0, 9); });
  EXPECT_EQ(reg(chip, CLPC_GAIN_A), 9u);
  EXPECT_EQ(reg(chip, 0xfb000e18), 0x8000u);
  b.run([&] { clpc_cal_set_gain(0, 1, 0, 9); });
  EXPECT_EQ(reg(chip, CLPC_GAIN_A), 8u);
  EXPECT_EQ(reg(chip, 0xfb000e18), 0u);
  // One entry, with the TPC mode held at 0 around it and restored.
  b.run([&] { clpc_cal_set_gain_entry(4, 17, 6); });
  EXPECT_EQ(reg(chip, CLPC_GAIN_A + 16) & 0x1f, 17u);
  EXPECT_EQ(reg(chip, CLPC_GAIN_B + 16) & 0xf, 6u);
  EXPECT_EQ(reg(chip, CLPC_TPC_MODE_REG), 5u);
  EXPECT_EQ(phy_test::values_in(chip, CLPC_TPC_MODE_REG, CLPC_TPC_MODE_REG).back(), 5u);
  // Detector readings: the hardware loop's register averaged over 10 (RF 2 and above
  // are hardware-loop chips), the software word over 4.
  chip.memory().hw_set(CLPC_PDADC_REG, 321);
  chip.memory().hw_set(CLPC_DETECTOR_SW, 77);
  uint32_t pd = 0, sw = 0;
  b.run([&] {
    pd = clpc_cal_read_pd();
    sw = clpc_cal_read_pd_avg();
  });
  EXPECT_EQ(pd, rfGetChipVersion() >= 2 ? 321u : 77u);
  EXPECT_EQ(sw, 77u);
  // The code search without the engine ends at 126 and undoes its register changes.
  // Codes 0..126 go into bits 11..5 with bit 15 set, then 126 once more; bit 0 of
  // 0xfb013008 is not one of the bits the search sets and clears.
  chip.memory().hw_set(0xfb013008, 1);
  chip.memory().hw_set(0xfb012018, 0x10);
  uint32_t code = 0;
  phy_test::phy(chip).clear_writes();
  b.run([&] { code = clpc_cal_hdet_dco_search(0); });
  EXPECT_EQ(code, 126u);
  std::vector<uint32_t> codes;
  for (uint32_t k = 0; k < 127; ++k) codes.push_back(1u << 15 | k << 5);
  codes.push_back(1u << 15 | 126u << 5);
  EXPECT_EQ(phy_test::values_in(chip, CLPC_HDET_OVERRIDE, CLPC_HDET_OVERRIDE), codes);
  EXPECT_EQ(reg(chip, CLPC_HDET_OVERRIDE), 1u << 15 | 126u << 5);
  EXPECT_EQ(reg(chip, 0xfb013008), 1u);
  EXPECT_EQ(reg(chip, 0xfb012018), 0u);
  b.rf().hdet.code = 55;
  b.run([&] { code = clpc_cal_hdet_dco_search(1); });
  EXPECT_EQ(code, 55u);
}

// Ticks of the 19.2 MHz counter in `us` microseconds.
uint64_t ticks(uint64_t us) { return us * 192 / 10; }

// The HDET calibration's waits on virtual time: after the engine's start at most 40 more
// looks 50 us apart, 50 us before the result is read and 100 us after it; the line that
// closes it carries the stored code, rcal and scal.
FW_TEST(Clpc, HdetCalibrationWaitsAndItsClosingLine) {
  Booted b(chip);
  b.set_freq(5180);
  halPhyState.useCacheValues = 0;
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);
  b.rf().hdet.code = 93;
  b.rf().hdet.rcal = 1;
  b.rf().hdet.scal = 0;
  sim::Register& ctrl = chip.memory().reg(CLPC_HDET_CTRL);
  sim::Register& result = chip.memory().reg(CLPC_HDET_RESULT);
  const auto chainedCtrl = ctrl.on_write;
  const auto chainedResult = result.on_read;
  std::vector<uint64_t> starts, reads;
  ctrl.on_write = [&](uint32_t old_value, uint32_t written) {
    if (chainedCtrl) chainedCtrl(old_value, written);
    if (written & 1u << 15) starts.push_back(chip.clock().now());
  };
  result.on_read = [&] {
    if (chainedResult) chainedResult();
    reads.push_back(chip.clock().now());
  };
  for (bool hold : {false, true}) {
    SCOPED_TRACE(hold);
    b.rf().hdet.hold_busy = hold;
    starts.clear();
    reads.clear();
    const uint32_t closing = phy_test::log_count("going in hw hdetcal: hdetCalCode=93, hdetRcal=1, hdetScal=0\n");
    uint64_t end = 0;
    b.run([&] {
      clpc_cal_run_hdet_dcoc_new();
      end = chip.clock().now();
    });
    ASSERT_EQ(starts.size(), 2u);
    ASSERT_EQ(reads.size(), 2u);
    for (int r = 0; r < 2; ++r) EXPECT_EQ(reads[r] - starts[r], ticks(hold ? 40 * 50 + 50 : 50)) << r;
    EXPECT_EQ(starts[1] - reads[0], ticks(100));
    EXPECT_EQ(end - reads[1], ticks(100));
    EXPECT_EQ(phy_test::log_count("going in hw hdetcal: hdetCalCode=93, hdetRcal=1, hdetScal=0\n") - closing, 1u);
  }
  ctrl.on_write = chainedCtrl;
  result.on_read = chainedResult;
  b.rf().hdet.hold_busy = false;
}

// The digital stage of the software loop (the RF stage done), commanded power 40:
// {rfGain, dgGain, measured power} -> the new pair and the line naming the rule; both
// tables are then rewritten with the pair, 4 ms after each A entry and 100 ms at the end.
FW_TEST(Clpc, SoftwareLoopDigitalStageRules) {
  Booted b(chip);
  b.set_freq(2412);
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);
  Table table;
  const struct {
    int16_t rf, dg;
    uint32_t power;
    int16_t rfAfter, dgAfter;
    const char* line;  // nullptr: no rule applies
  } rows[] = {
      {5, 14, 30, 5, 15, "pwrDiff > 0 and dgGain < 15"},
      {5, 0, 30, 5, 1, "pwrDiff > 0 and dgGain < 15"},
      {30, 15, 30, 31, 13, "pwrDiff > 0 and dgGain == 15 and rfGain < 31"},
      {0, 15, 39, 1, 13, "pwrDiff > 0 and dgGain == 15 and rfGain < 31"},
      {31, 15, 30, 31, 15, nullptr},
      {5, 1, 50, 5, 0, "pwrDiff < 0 and dgGain > 0"},
      {5, 15, 41, 5, 14, "pwrDiff < 0 and dgGain > 0"},
      {5, 0, 50, 4, 2, "pwrDiff < 0 and dgGain == 0 and rfGain > 0"},
      {1, 0, 50, 0, 2, "pwrDiff < 0 and dgGain == 0 and rfGain > 0"},
      {0, 0, 50, 0, 0, nullptr},
      {5, 7, 40, 5, 7, nullptr},
  };
  const char* lines[] = {"pwrDiff > 0 and dgGain < 15", "pwrDiff > 0 and dgGain == 15 and rfGain < 31",
                         "pwrDiff < 0 and dgGain > 0", "pwrDiff < 0 and dgGain == 0 and rfGain > 0"};
  b.run([&] { clpc_cal_sw_cal_step(2, 1500, table.t, 10, 26, 1); });
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.rf << " " << r.dg << " " << r.power);
    chip.memory().hw_set(CLPC_DETECTOR_SW, 1547 - 8 * r.power);
    b.run([&] { clpc_cal_sw_cal_step(2, 1500, table.t, 10, 26, 2); });
    ASSERT_EQ(clpcSwCal.cmdPwr, 40);
    clpcSwCal.isRfDone = 1;
    clpcSwCal.rfGain = r.rf;
    clpcSwCal.dgGain = r.dg;
    uint32_t before[4];
    for (int k = 0; k < 4; ++k) before[k] = phy_test::log_count(lines[k]);
    phy_test::phy(chip).clear_writes();
    uint64_t t0 = 0, t1 = 0;
    b.run([&] {
      t0 = chip.clock().now();
      clpc_cal_sw_cal_step(2, 1500, table.t, 10, 26, 3);
      t1 = chip.clock().now();
    });
    EXPECT_EQ(clpcSwCal.rfGain, r.rfAfter);
    EXPECT_EQ(clpcSwCal.dgGain, r.dgAfter);
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(phy_test::log_count(lines[k]) - before[k], r.line && std::strcmp(r.line, lines[k]) == 0 ? 1u : 0u)
          << lines[k];
    const std::vector<uint32_t> a = phy_test::values_in(chip, CLPC_GAIN_A, CLPC_GAIN_A + 4 * 31);
    const std::vector<uint32_t> g = phy_test::values_in(chip, CLPC_GAIN_B, CLPC_GAIN_B + 4 * 31);
    ASSERT_EQ(a.size(), 32u);
    ASSERT_EQ(g.size(), 32u);
    for (uint32_t k = 0; k < 32; ++k) {
      EXPECT_EQ(a[k] & 0x1f, static_cast<uint32_t>(r.rfAfter)) << k;
      EXPECT_EQ(g[k] & 0xf, static_cast<uint32_t>(r.dgAfter)) << k;
    }
    EXPECT_GE(t1 - t0, ticks(32 * 4000 + 100000));
    EXPECT_LT(t1 - t0, ticks(32 * 4000 + 100000 + 1000));
    EXPECT_EQ(reg(chip, CLPC_TPC_MODE_REG), 5u);
  }
}

// The RF stage's ends: a gain pushed past 31 or below 0 stops there and ends the stage
// without a table write; a measured power equal to the command ends it keeping the gain,
// which is written once more.
FW_TEST(Clpc, SoftwareLoopRfStageEnds) {
  Booted b(chip);
  b.set_freq(2412);
  Table table;
  const struct {
    int16_t rf;
    uint32_t power;
    int16_t rfAfter;
    bool done, written;
  } rows[] = {{31, 30, 31, true, false}, {30, 30, 31, false, true}, {0, 50, 0, true, false},
              {1, 50, 0, false, true},   {12, 40, 12, true, true}};
  b.run([&] { clpc_cal_sw_cal_step(2, 1500, table.t, 10, 26, 1); });
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.rf << " " << r.power);
    chip.memory().hw_set(CLPC_DETECTOR_SW, 1547 - 8 * r.power);
    b.run([&] { clpc_cal_sw_cal_step(2, 1500, table.t, 10, 26, 2); });
    clpcSwCal.rfGain = r.rf;
    phy_test::phy(chip).clear_writes();
    b.run([&] { clpc_cal_sw_cal_step(2, 1500, table.t, 10, 26, 3); });
    EXPECT_EQ(clpcSwCal.rfGain, r.rfAfter);
    EXPECT_EQ(clpcSwCal.isRfDone, r.done ? 1 : 0);
    EXPECT_EQ(phy_test::values_in(chip, CLPC_GAIN_A, CLPC_GAIN_A + 4 * 31).size(), r.written ? 32u : 0u);
  }
}

// The software-calibration and HDET set-ups: gain table A and the PLUT filled, the
// 0x5080 / 0x1080 pair 50 ms apart, 31 to 0xfb010018, and 1 to 0xfb01001c only when the
// saved TPC mode is not open loop on 2.4 GHz without an external PA; the SCPC mode marks
// isSCPC; the HDET set-up programs the TX gain word and measures after the mode is set;
// the end puts the saved mode back with the detector path off.
FW_TEST(Clpc, SoftwareAndHdetSetUpsAndTheEnd) {
  Booted b(chip);
  halPhyState.useCacheValues = 0;
  phyRfConfig.extPA2G = 0;
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);
  sim::Register& ctrl = chip.memory().reg(CLPC_HDET_CTRL);
  const auto chained = ctrl.on_write;
  std::vector<std::pair<uint32_t, uint64_t>> ctrlWrites;
  ctrl.on_write = [&](uint32_t old_value, uint32_t written) {
    if (chained) chained(old_value, written);
    ctrlWrites.push_back({written, chip.clock().now()});
  };
  const struct {
    uint32_t freq, savedMode, mode, idx;
    bool extPa, wrote1c;
  } rows[] = {
      {2412, 5, 2, 7, false, true},  {2412, 2, 2, 7, false, false}, {2412, 1, 3, 9, false, true},
      {2412, 5, 2, 7, true, false},  {5180, 5, 2, 7, false, false}, {5180, 5, 0, 4, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.freq << " " << r.savedMode << " " << r.mode);
    b.set_freq(r.freq);
    phyRfConfig.extPA2G = r.extPa ? 1 : 0;
    chip.memory().hw_set(CLPC_TPC_MODE_REG, r.savedMode);
    chip.memory().hw_set(0xfb01001c, 0);
    chip.memory().hw_set(0xfb010018, 0);
    ctrlWrites.clear();
    b.run([&] { clpc_cal_sw_cal_setup(r.mode, r.idx); });
    EXPECT_EQ(reg(chip, 0xfb01001c), r.wrote1c ? 1u : 0u);
    EXPECT_EQ(reg(chip, 0xfb010018), 31u);
    EXPECT_EQ(reg(chip, CLPC_GAIN_A + 4 * 31), r.idx);
    EXPECT_EQ(reg(chip, CLPC_PLUT + 4 * 255), 2 * r.idx);
    EXPECT_EQ(reg(chip, CLPC_TPC_MODE_REG), r.mode == 2 ? 5u : r.mode == 3 ? 1u : 2u);
    EXPECT_EQ(reg(chip, 0xfb015030), 1332u);
    EXPECT_EQ(reg(chip, 0xfb0014d0) & 1, 1u);
    ASSERT_GE(ctrlWrites.size(), 2u);
    EXPECT_EQ(ctrlWrites[0].first, 0x5080u);
    EXPECT_EQ(ctrlWrites[1].first, 0x1080u);
    EXPECT_EQ(ctrlWrites[1].second - ctrlWrites[0].second, ticks(50000));
    EXPECT_EQ(reg(chip, CLPC_HDET_CTRL) >> 11 & 7, r.freq > 3000 ? 4u : 0x1080u >> 11);
    // The end: the mode saved at the set-up's start, bit 8 of 0xfb000004 cleared.
    b.run([] { clpc_cal_end(); });
    EXPECT_EQ(reg(chip, CLPC_TPC_MODE_REG), r.savedMode);
    EXPECT_EQ(reg(chip, 0xfb000004) >> 8 & 1, 0u);
  }
  // SCPC: isSCPC set and its line.
  b.set_freq(2412);
  phyRfConfig.isSCPC = 0;
  const uint32_t scpc = phy_test::log_count("clpc_cal_sw_cal_setup: invoked mode 1, isSCPC=1");
  b.run([] { clpc_cal_sw_cal_setup(1, 6); });
  EXPECT_EQ(phyRfConfig.isSCPC, 1);
  EXPECT_EQ(phy_test::log_count("clpc_cal_sw_cal_setup: invoked mode 1, isSCPC=1") - scpc, 1u);
  EXPECT_EQ(reg(chip, CLPC_TPC_MODE_REG), 4u);
  phyRfConfig.isSCPC = 0;
  // The HDET set-up: 31 / 62, the TX gain word, and the measurement after the mode write.
  const uint8_t word[4] = {0x78, 0x56, 0x34, 0x12};
  std::memcpy(calTable[0] + 0xcac, word, 4);
  chip.memory().hw_set(0xfb010050, 0);
  phy_test::phy(chip).clear_writes();
  b.run([] { clpc_cal_hdet_setup(2); });
  EXPECT_EQ(reg(chip, CLPC_GAIN_A + 4 * 17), 31u);
  EXPECT_EQ(reg(chip, CLPC_PLUT + 4 * 100), 62u);
  EXPECT_EQ(reg(chip, 0xfb010050), 0x12345678u);
  int modeAt = -1, startAt = -1, i = 0;
  for (const sim::PhyWrite& w : phy_test::phy(chip).writes()) {
    if (w.address == CLPC_TPC_MODE_REG && w.value == 5) modeAt = i;
    if (w.address == CLPC_HDET_CTRL && (w.value & 1u << 15) && startAt < 0) startAt = i;
    ++i;
  }
  EXPECT_GE(modeAt, 0);
  EXPECT_GT(startAt, modeAt);
  ctrl.on_write = chained;
  phyRfConfig.extPA2G = 0;
}

// The helpers without callers here: the PDADC from a raw value by the range register's
// shift and the signed 11-bit offset, the detector read 20 ms after its strobe, the
// averaged measurement with the band's detector enabled, and the DC sum of two selects.
FW_TEST(Clpc, PdadcFromRawDetectorReadsAndDcSum) {
  Booted b(chip);
  const struct {
    uint32_t range, offset, v;
    int8_t pdadc;
  } rows[] = {
      {0, 0, 1000, 62},   {1, 0, 1000, 125},   {2, 0, 1000, 250 - 256}, {3, 0, 200, 100},
      {1, 0x7f0, 1000, 127}, {1, 0x10, 1000, 123}, {2, 0x3ff, 1100, 19},  {0, 0x400, 0, 64},      {1, 0x810, 1000, 123},
  };
  for (const auto& r : rows) {
    chip.memory().hw_set(CLPC_PDADC_RANGE, 0x4 | r.range);
    chip.memory().hw_set(CLPC_PDADC_OFFSET, r.offset);
    int8_t got = 0;
    b.run([&] { got = clpc_cal_pdadc_from_raw(r.v); });
    EXPECT_EQ(got, r.pdadc) << r.range << " " << r.offset << " " << r.v;
  }
  // The detector: 1 to 0xfb01000c, 20 ms, then 0xfb010034.
  sim::Register& pd = chip.memory().reg(CLPC_PDADC_REG);
  sim::Register& strobe = chip.memory().reg(0xfb01000c);
  const auto chainedPd = pd.on_read;
  const auto chainedStrobe = strobe.on_write;
  std::vector<uint64_t> reads;
  std::vector<uint32_t> enabledAtRead;
  uint64_t strobed = 0;
  uint32_t next = 100;
  pd.on_read = [&] {
    if (chainedPd) chainedPd();
    reads.push_back(chip.clock().now());
    enabledAtRead.push_back(chip.memory().hw_value(0xfb000e08) >> 15 & 1);
    chip.memory().hw_set(CLPC_PDADC_REG, next++);
  };
  strobe.on_write = [&](uint32_t old_value, uint32_t written) {
    if (chainedStrobe) chainedStrobe(old_value, written);
    if (written == 1) strobed = chip.clock().now();
  };
  uint32_t got = 0;
  b.run([&] { got = clpc_cal_read_detector(); });
  EXPECT_EQ(got, 100u);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0] - strobed, ticks(20000));
  // 5 GHz: ten readings 50 ms apart with bit 15 of 0xfb000e08 set, cleared after.
  b.set_freq(5180);
  halPhyState.useCacheValues = 1;
  reads.clear();
  enabledAtRead.clear();
  next = 100;
  // 50 ms after the cached HDET values are programmed the detector is enabled, and 50 ms
  // later read for the first time.
  sim::Register& en = chip.memory().reg(0xfb000e08);
  sim::Register& ov = chip.memory().reg(CLPC_HDET_OVERRIDE);
  const auto chainedEn = en.on_write;
  const auto chainedOv = ov.on_write;
  uint64_t enabled = 0, programmed = 0;
  en.on_write = [&](uint32_t old_value, uint32_t written) {
    if (chainedEn) chainedEn(old_value, written);
    if (written & ~old_value & 1u << 15) enabled = chip.clock().now();
  };
  ov.on_write = [&](uint32_t old_value, uint32_t written) {
    if (chainedOv) chainedOv(old_value, written);
    programmed = chip.clock().now();
  };
  chip.memory().hw_set(0xfb000e08, 0);
  b.run([&] { got = clpc_cal_measure_pd(); });
  en.on_write = chainedEn;
  ov.on_write = chainedOv;
  EXPECT_EQ(got, 104u);  // readings 100..109
  ASSERT_EQ(reads.size(), 10u);
  EXPECT_EQ(enabled - programmed, ticks(50000));
  EXPECT_EQ(reads[0] - enabled, ticks(50000));
  for (uint32_t k = 1; k < 10; ++k) EXPECT_EQ(reads[k] - reads[k - 1], ticks(50000)) << k;
  EXPECT_EQ(enabledAtRead, std::vector<uint32_t>(10, 1));
  EXPECT_EQ(reg(chip, 0xfb000e08) >> 15 & 1, 0u);
  pd.on_read = chainedPd;
  strobe.on_write = chainedStrobe;
  // The DC sum: window 1023, select 0 then 1, each started and read 20 us later.
  sim::Register& dc = chip.memory().reg(0xfb00802c);
  const auto chainedDc = dc.on_read;
  std::vector<uint32_t> selects;
  uint32_t dcValue = 300;
  dc.on_read = [&] {
    if (chainedDc) chainedDc();
    selects.push_back(chip.memory().hw_value(0xfb008008) >> 2 & 1);
    chip.memory().hw_set(0xfb00802c, dcValue);
    dcValue += 45;
  };
  chip.memory().hw_set(0xfb008008, 0x3);
  phy_test::phy(chip).clear_writes();
  uint64_t t0 = 0, t1 = 0;
  b.run([&] {
    t0 = chip.clock().now();
    got = phyCalMeasureDcSum();
    t1 = chip.clock().now();
  });
  dc.on_read = chainedDc;
  EXPECT_EQ(got, 300u + 345u);
  EXPECT_EQ(selects, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(phy_test::values_in(chip, 0xfb00800c, 0xfb00800c), (std::vector<uint32_t>{1023, 1023}));
  EXPECT_EQ(reg(chip, 0xfb008000) & 1, 1u);
  EXPECT_EQ(reg(chip, 0xfb008004) & 1, 1u);
  EXPECT_EQ(reg(chip, 0xfb008008) & 3, 3u);
  EXPECT_EQ(t1 - t0, ticks(2 * 20));
}

// The LNA code cache: the filter tune's pair {LNA 10, GM 18} stored for the sub-band,
// from sub-band 2 on capped by the codes stored for the sub-band below; busy while
// measuring; the line names the sub-band and both codes.
FW_TEST(Clpc, LnaCodeCacheCapsByTheSubBandBelow) {
  Booted b(chip);
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);
  sim::RfModel::Adc& adc = b.rf().adc;
  adc.enabled = true;
  adc.a0 = 10, adc.b0 = 18;
  const struct {
    uint32_t freq, sub;
    uint16_t lnaBelow, gmBelow, lna, gm;
  } rows[] = {
      {5180, 1, 0, 0, 10, 18},  {5260, 2, 6, 30, 6, 18}, {5500, 3, 30, 17, 10, 17},
      {5660, 4, 10, 18, 10, 18}, {5765, 5, 9, 17, 9, 17},
  };
  sim::Register& code = chip.memory().reg(0xfb000904);
  const auto chained = code.on_write;
  std::vector<uint8_t> busy;
  code.on_write = [&](uint32_t old_value, uint32_t written) {
    if (chained) chained(old_value, written);
    busy.push_back(phyCalMemory.busy);
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.freq);
    b.set_freq(r.freq);
    phyCalMemory.lna[r.sub - 1] = r.lnaBelow;
    phyCalMemory.gm[r.sub - 1] = r.gmBelow;
    busy.clear();
    char line[64];
    std::snprintf(line, sizeof line, "band=%u,lna_code=%u,  gm_code=%u\n", r.sub, r.lna, r.gm);
    const uint32_t lines = phy_test::log_count(line);
    uint32_t got = 0;
    b.run([&] { got = phyCalMemory_StoreLnaCodes(); });
    EXPECT_EQ(got, r.lna | static_cast<uint32_t>(r.gm) << 16);
    EXPECT_EQ(phyCalMemory.lna[r.sub], r.lna);
    EXPECT_EQ(phyCalMemory.gm[r.sub], r.gm);
    EXPECT_EQ(phyCalMemory.lna[r.sub - 1], r.lnaBelow);
    EXPECT_EQ(phyCalMemory.busy, 0);
    ASSERT_FALSE(busy.empty());
    EXPECT_EQ(busy, std::vector<uint8_t>(busy.size(), 1));
    EXPECT_EQ(phy_test::log_count(line) - lines, 1u);
  }
  code.on_write = chained;
  adc = sim::RfModel::Adc();
  adc.enabled = false;
}

// The averaged detector reading: the hardware loop's register (10 readings) on RF
// versions from 2 on, or with an external coupler on a version other than 1; otherwise
// the software word (4 readings).
void check_read_pd(sim::Chip& chip, uint32_t word, uint8_t coupler, bool hardware) {
  phy_test::phy(chip).set_rf_version_word(word);
  Booted b(chip);
  phyRfConfig.clpc_ext_coupler = coupler;
  chip.memory().hw_set(CLPC_PDADC_REG, 321);
  chip.memory().hw_set(CLPC_DETECTOR_SW, 77);
  uint32_t pd = 0;
  b.run([&] { pd = clpc_cal_read_pd(); });
  EXPECT_EQ(pd, hardware ? 321u : 77u) << rfGetChipVersion();
  phyRfConfig.clpc_ext_coupler = 0;
}

FW_TEST(Clpc, ReadPdVersion1WithCouplerTakesTheSoftwareWord) { check_read_pd(chip, 1u << 8, 1, false); }
FW_TEST(Clpc, ReadPdVersion1WithoutCoupler) { check_read_pd(chip, 1u << 8, 0, false); }
FW_TEST(Clpc, ReadPdVersion0WithCouplerTakesTheLoop) { check_read_pd(chip, 0, 1, true); }
FW_TEST(Clpc, ReadPdVersion0WithoutCoupler) { check_read_pd(chip, 0, 0, false); }

// The power table restore loads the current band's cached table (the low byte of each
// of its 128 values) into the power lookup, with the gain pairs' tables A and B.
FW_TEST(PhyClpc, PowerTableRestore) {
  Booted B(chip);
  std::vector<uint32_t> plut, gains;
  B.run([&] {
    uint8_t* e = calTable[phyCal_GetBand()] + phy_cal::kPowerTable;
    for (uint32_t i = 0; i < 128; ++i) {
      const int16_t v = static_cast<int16_t>(0x100 + 2 * i);
      std::memcpy(e + 2 * i, &v, 2);
    }
    phyPowerTableRestore();
    for (uint32_t i = 0; i < 128; ++i) plut.push_back(phyRegRead(CLPC_PLUT + 4 * i));
    gains = {phyRegRead(CLPC_GAIN_A), phyRegRead(CLPC_GAIN_B), phyRegRead(CLPC_GAIN_A + 4 * 31),
             phyRegRead(CLPC_GAIN_B + 4 * 31)};
  });
  for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(plut[i], (2 * i) & 0xff) << i;
  EXPECT_EQ(gains, (std::vector<uint32_t>{0, 15, 0, 15}));
}

}  // namespace
