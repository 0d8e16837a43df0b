// The AGC tuning by band, bandwidth, external LNA and chip variant, the platform
// table rows, and the single calibration the HAL's selection byte runs.
#include <gtest/gtest.h>

#include <string>

#include "firmware_test.h"
#include "hal_phy.h"
#include "phy_cal.h"
#include "phy_test_support.h"
#include "wlan_log.h"

namespace {

using phy_test::Booted;
using phy_test::phy;

// The task ring's text, oldest first (the ring wraps).
std::string log_text() {
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  if (!r.bytes) return std::string();
  const std::string all(reinterpret_cast<const char*>(r.bytes), r.size);
  if (r.written <= r.size) return all.substr(0, r.written);
  const size_t at = r.written & (r.size - 1);
  return all.substr(at) + all.substr(0, at);
}

uint32_t agc_value(sim::Chip& chip, uint32_t slot) { return chip.memory().hw_value(agcAddr(slot)); }

FW_TEST(AgcTune, ValuesByBandBandwidthLnaAndVariant) {
  Booted b(chip);
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);  // the tuning's lines
  struct Case {
    bool variantA;
    uint32_t freq, bwConfig;  // the AGC's bandwidth configuration: 0xc 20, 0x8 40, 0 80 MHz
    uint8_t lna2g, lna5g;
    uint32_t satDelay, noSignal, window, gainMode, backOff, maxGain, coarse, clipLow, clipHigh, maxCor, ht, vht, dcTimer;
  } cases[] = {
      {false, 2437, 0xc, 0, 0, 10, 0x28, 8 | 4 << 6, 1, 0x20, 0x5a, 0x19, 0x1e0, 0x2b0, 0x38, 8, 8, 0x40},
      {false, 2437, 0x8, 1, 0, 12, 0x2a, 16 | 8 << 6, 3, 0x23, 0x54, 0x19, 0x1f0, 0x2c0, 0x50, 16, 16, 0x30},
      {false, 5180, 0x0, 0, 1, 14, 0x2e, 32 | 16 << 6, 3, 0x20, 0x56, 0x14, 0x200, 0x2d0, 0x50, 16, 32, 0x20},
      {false, 5180, 0xc, 1, 0, 10, 0x2c, 8 | 4 << 6, 1, 0x23, 0x5c, 0x14, 0x1e0, 0x2b0, 0x38, 8, 8, 0x40},  // byte 7 on 5 GHz
      {true, 2437, 0xc, 0, 0, 10, 0x28, 8 | 4 << 6, 1, 0x20, 0x5a, 0x19, 0x190, 0x260, 0x38, 8, 8, 0x40},
      {true, 5500, 0x0, 0, 0, 14, 0x2c, 32 | 16 << 6, 1, 0x20, 0x5c, 0x14, 0x1b0, 0x280, 0x50, 16, 32, 0x20},
  };
  const tPhyRfConfig saved = phyRfConfig;
  const uint32_t version = chip.memory().hw_value(0xfb21c000);
  for (const Case& c : cases) {
    if (c.variantA) {
      wlan_test::set_chip_version(chip, 0x20000000);
      b.run([] { halAgc_InitRegMap(); });
    }
    phyRfConfig.extLNA2G = c.lna2g;
    phyRfConfig.extLNA5G = c.lna5g;
    b.set_freq(c.freq);
    chip.memory().hw_set(agcAddr(RWLAN_AGC_BANDWIDTH_CONFIG_REG), c.bwConfig);
    chip.memory().hw_set(agcAddr(RWLAN_AGC_INIT_GAIN_REG), 0x46);
    b.run([] { phyAgcTune(); });
    const std::string what = std::to_string(c.freq) + " bw " + std::to_string(c.bwConfig) + (c.variantA ? " A" : " B");
    EXPECT_EQ(agc_value(chip, RWLAN_AGC_SAT_DELAY_REG) & 0x3f, c.satDelay) << what;
    EXPECT_EQ(agc_value(chip, RWLAN_AGC_TH_NO_SIGNAL_REG) & 0xff, c.noSignal) << what;
    EXPECT_EQ(agc_value(chip, RWLAN_AGC_CLIP_WINDOW_REG) & 0xfff, c.window) << what;
    EXPECT_EQ(agc_value(chip, RWLAN_AGC_GAIN_MODE_REG) & 3, c.gainMode) << what;
    EXPECT_EQ(agc_value(chip, RWLAN_AGC_TARGET_BO_ACTIVE_REG) & 0x3f, c.backOff) << what;
    EXPECT_EQ(agc_value(chip, RWLAN_AGC_INIT_GAIN_REG) & 0x7f, 0x46u) << what;  // the SKU set-up's
    EXPECT_EQ(agc_value(chip, RWLAN_AGC_MAX_GAIN_REG) & 0x7f, c.maxGain) << what;
    EXPECT_EQ(agc_value(chip, RWLAN_AGC_COARSE_STEP_REG) & 0x3f, c.coarse) << what;
    EXPECT_EQ(agc_value(chip, RWLAN_AGC_TH_CLIP_LOW_REG) & 0xfff, c.clipLow) << what;
    EXPECT_EQ(agc_value(chip, RWLAN_AGC_TH_CLIP_HIGH_REG) & 0xfff, c.clipHigh) << what;
    EXPECT_EQ(agc_value(chip, RWLAN_AGC_TH_MAXCORA40_REG) & 0xff, c.maxCor) << what;
    EXPECT_EQ(agc_value(chip, RWLAN_AGC_D_HT_STS_FINE_MEAS_REG) & 0x3f, c.ht) << what;
    EXPECT_EQ(agc_value(chip, RWLAN_AGC_D_VHT_STS_FINE_MEAS_REG) & 0x3f, c.vht) << what;
    EXPECT_EQ(chip.memory().hw_value(0xfb00801c), c.dcTimer) << what;
    const bool xpa = phyGetExtPaForBand(c.freq < 5000 ? 0 : 1) != 0;
    EXPECT_EQ(agc_value(chip, RWLAN_AGC_SAT_STEP_REG) & 0x3f, xpa ? 0x25u : 0x2eu) << what;
    // Every register is logged, in this order.
    const std::string all = log_text();
    const size_t first = all.rfind("RWLAN_AGC_SAT_DELAY_REG= ");
    ASSERT_NE(first, std::string::npos);
    const std::string lines = all.substr(first);
    const char* order[] = {"RWLAN_AGC_SAT_DELAY_REG= ",   "RWLAN_AGC_TH_NO_SIGNAL_REG= ", "RWLAN_AGC_SAT_STEP_REG= ",
                           "RWLAN_AGC_CLIP_WINDOW_REG= ", "RWLAN_AGC_GAIN_MODE_REG= ",    "RWLAN_AGC_TARGET_BO_ACTIVE_REG= ",
                           "RWLAN_AGC_INIT_GAIN_REG= ",   "RWLAN_AGC_MAX_GAIN_REG= ",     "RWLAN_AGC_COARSE_STEP_REG= ",
                           "RWLAN_AGC_TH_CLIP_HIGH_REG= ", "RWLAN_AGC_TH_CLIP_LOW_REG= ", "RWLAN_AGC_TH_MAXCORA40_REG= ",
                           "RWLAN_AGC_D_HT_STS_FINE_MEAS_REG = ", "RWLAN_AGC_D_VHT_STS_FINE_MEAS_REG = ",
                           "RWLAN_CAL_DCTIMER1_REG= "};
    size_t at = 0;
    for (const char* line : order) {
      const size_t found = lines.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << " " << what;
      at = found;
    }
  }
  phyRfConfig = saved;
  wlan_test::set_chip_version(chip, version);
  b.run([] { halAgc_InitRegMap(); });
}

// Rows by chip family and platform type; other families and types have none. The
// simulated board's family (32) selects no row: the family is logged and nothing
// is written; RF configuration byte 31 skips the table.
FW_TEST(PlatformTable, RowsByFamilyAndPlatformType) {
  struct Case {
    uint32_t family, type;
    bool row;
    uint32_t word0, word1;
  } cases[] = {{0x26, 0, true, 0x210, 0x404}, {0x28, 1, true, 0x211, 0x504}, {0x31, 2, true, 0x212, 0x604},
               {0x26, 3, false, 0, 0},        {0x27, 0, false, 0, 0},        {32, 1, false, 0, 0}};
  for (const Case& c : cases) {
    const uint32_t* r = phyCal_PlatformRow(c.family, c.type);
    ASSERT_EQ(r != nullptr, c.row) << c.family << " " << c.type;
    if (!r) continue;
    EXPECT_EQ(r[0], c.word0);
    EXPECT_EQ(r[1], c.word1);
    EXPECT_NE(r[1] & 4u, 0u);  // bit 2 of 0xfb014004 as the baseband set-up leaves it
  }
  Booted b(chip);
  WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);
  phy(chip).clear_writes();
  b.run([] { phyCal_ApplyPlatformTable(); });
  EXPECT_TRUE(wlan_test::logged("chipFamily = 32, chipID = "));
  EXPECT_TRUE(phy_test::values_in(chip, 0xfb014000, 0xfb014014).empty());
  const uint32_t lines = phy_test::log_count("chipFamily = ");
  phyRfConfig.skipPlatformTable = 1;
  b.run([] { phyCal_ApplyPlatformTable(); });
  phyRfConfig.skipPlatformTable = 0;
  EXPECT_EQ(phy_test::log_count("chipFamily = "), lines);
}

// The HAL's calibration-select byte runs that calibration by number: 0xff nothing,
// 1 the RX DC offset with the apply write.
FW_TEST(RunSelectedCal, RunsTheSelectedCalibration) {
  Booted b(chip);
  struct Case {
    uint8_t select;
    bool runs;
  } cases[] = {{0xff, false}, {1, true}};
  for (const Case& c : cases) {
    halPhyCtx.calSelect = c.select;
    phy(chip).clear_writes();
    b.run([] { EXPECT_EQ(halPhy_RunSelectedCal(halGetMacContext()), 0u); });
    EXPECT_EQ(phy(chip).writes_to(0xfb010014).size(), c.runs ? 1u : 0u) << int(c.select);
    EXPECT_EQ(phy(chip).writes().empty(), !c.runs) << int(c.select);
  }
  halPhyCtx.calSelect = 0;
}

}  // namespace
