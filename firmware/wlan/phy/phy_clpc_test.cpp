// Closed-loop power control on the core against the chip model's HDET engine: the
// software loop's stages, the PDADC range and TIA choices, the set-up's registers and
// the HDET calibration with its cache.
#include <gtest/gtest.h>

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

// RF chips 0 and 1 keep their detector offset and range.
FW_TEST(Clpc, ProductionTestDetectorCodeSkipsOldRfChips) {
  phy_test::phy(chip).set_rf_version_word(1u << 8);  // RF version 1
  Booted b(chip);
  b.set_freq(2412);
  chip.memory().hw_set(0xfb01004c, 0x123);
  chip.memory().hw_set(CLPC_PDADC_RANGE, 2);
  b.run([&] { phyPtt_SetHdetCode(2, 0x6a5); });
  EXPECT_EQ(reg(chip, 0xfb01004c), 0x123u);
  EXPECT_EQ(reg(chip, CLPC_PDADC_RANGE), 2u);
}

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
