// RX IQ calibration against the RF model's loop-back image, and the image
// measurement's estimates from FFT bins set by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "phy_cal.h"
#include "phy_test_support.h"

namespace {

using phy_test::Booted;

std::vector<int32_t> row_of(Booted& b, uint32_t row) {
  int32_t i[5], q[5];
  b.run([&] { phyRxIqReadCoeffRow(row, i, q); });
  std::vector<int32_t> v(i, i + 5);
  v.insert(v.end(), q, q + 5);
  return v;
}

std::vector<int32_t> cached_row(uint32_t band, uint32_t row) {
  std::vector<int32_t> v;
  for (uint32_t k = 0; k < 10; ++k) {
    int16_t x;
    std::memcpy(&x, calTable[band] + phy_cal::kRxIq + phy_cal::kRxIqRowBytes * row + 2 * k, 2);
    v.push_back(x);
  }
  return v;
}

FW_TEST(RxIq, CalibrationCancelsTheImageInEveryRow) {
  Booted b(chip);
  b.set_freq(5500);
  phyRfConfig.extPA5G = 0;
  sim::RfModel& rf = b.rf();
  struct Case {
    uint32_t txGain, rxGain, hk;  // hk: the housekeeping TX runs first (one tone after it)
    int32_t ca0, cpm0;
  } cases[] = {{10, 50, 1, 60, -35}, {0, 40, 0, -80, 20}};
  for (const Case& c : cases) {
    phyRfConfig.oneToneCal = 0;
    rf.rxiq.enabled = true;
    rf.rxiq.row = c.rxGain / 2;
    rf.rxiq.ca0 = c.ca0, rf.rxiq.cpm0 = c.cpm0;
    chip.memory().hw_set(0xfb015804 + 32 * c.txGain, 0x4050);
    chip.memory().hw_set(0xfb000acc, 0x3344);
    const double before = std::hypot(c.ca0, c.cpm0);
    if (c.hk)
      b.run([] { phyCalRunById(0, 5); });  // phyRxIqCal(10, 50, 1)
    else
      b.run([&] { phyRxIqCal(c.txGain, c.rxGain, 0); });
    EXPECT_LE(rf.rxiq_error(), 2.3) << c.rxGain;  // from 69 or 82 codes
    EXPECT_LT(rf.rxiq_error(), before / 20) << c.rxGain;
    const std::vector<int32_t> want = row_of(b, c.rxGain / 2);
    EXPECT_EQ(want[0] | want[1] | want[3] | want[4] | want[5] | want[6] | want[8] | want[9], 0);
    for (uint32_t r = 0; r < PHY_RX_IQ_ROWS; ++r) {
      EXPECT_EQ(row_of(b, r), want) << r;
      EXPECT_EQ(cached_row(2, r), want) << r;
    }
    // The TX LO correction and the DCO codes are put back.
    EXPECT_EQ(chip.memory().hw_value(0xfb015804 + 32 * c.txGain) & 0xffff, 0x4050u) << c.rxGain;
    EXPECT_EQ(chip.memory().hw_value(0xfb000acc) & 0xffff, 0x3344u) << c.rxGain;
    EXPECT_EQ(chip.memory().hw_value(0xfb000400) & 0x1f, 0u);  // loop-back off
  }
  // Balanced branches: the first measurement is already past 50000, so the tone's
  // result is the untouched (0, 0).
  rf.rxiq.ca0 = rf.rxiq.cpm0 = 0;
  b.run([] { phyRxIqCal(0, 40, 0); });
  EXPECT_EQ(row_of(b, 20), std::vector<int32_t>(10, 0));
  rf.rxiq.enabled = false;
  phyRfConfig.oneToneCal = 0;
}

// The row helpers: the writer clamps to -255..255, writes all eight words (bits above
// the ten taps zero) and copies them to the band's row image; the centre-tap writer
// changes only tap 2 of each branch; the save copies every row into the band's cache;
// the restore clears the table and writes each row with its cached I taps and Q taps 0.
FW_TEST(RxIq, RowHelpersClampCopyAndRestore) {
  Booted b(chip);
  b.set_freq(5180);  // cache entry 1
  sim::AddressSpace& m = chip.memory();
  for (uint32_t row = 0; row < 41; ++row)
    for (uint32_t w = 0; w < 8; ++w) m.hw_set(0xfb009000 + 32 * row + 4 * w, 0xffffffffu);
  const int32_t ci[5] = {300, -300, 255, -255, 7}, cq[5] = {-1, 256, -256, 0, 100};
  b.run([&] { phyRxIqWriteCoeffRow(3, ci, cq); });
  EXPECT_EQ(row_of(b, 3), (std::vector<int32_t>{255, -255, 255, -255, 7, -1, 255, -255, 0, 100}));
  for (uint32_t w = 0; w < 8; ++w) {
    uint32_t img;
    std::memcpy(&img, calTable[1] + phy_cal::kRxIqImage + 4 * w, 4);
    EXPECT_EQ(img, m.hw_value(0xfb009000 + 32 * 3 + 4 * w)) << w;
  }
  EXPECT_EQ(m.hw_value(0xfb009000 + 32 * 3 + 20) >> 10, 0u);
  EXPECT_EQ(m.hw_value(0xfb009000 + 32 * 3 + 24), 0u);
  EXPECT_EQ(m.hw_value(0xfb009000 + 32 * 3 + 28), 0u);
  b.run([] { phyRxIqSetCentreTaps(3, -400, 12); });
  EXPECT_EQ(row_of(b, 3), (std::vector<int32_t>{255, -255, -255, -255, 7, -1, 255, 12, 0, 100}));
  int32_t gi = 0, gq = 0;
  b.run([&] { phyRxIqGetCentreTaps(3, &gi, &gq); });
  EXPECT_EQ(gi, -255);
  EXPECT_EQ(gq, 12);
  // Save, then restore from a cache with rows of their own.
  b.run([] { phyRxIqSaveToCache(); });
  EXPECT_EQ(cached_row(1, 3), (std::vector<int32_t>{255, -255, -255, -255, 7, -1, 255, 12, 0, 100}));
  for (uint32_t row = 0; row < 40; ++row)
    for (uint32_t k = 0; k < 10; ++k) {
      const int16_t v = static_cast<int16_t>((k < 5 ? 1 : -1) * static_cast<int>(row + k));
      std::memcpy(calTable[1] + phy_cal::kRxIq + phy_cal::kRxIqRowBytes * row + 2 * k, &v, 2);
    }
  m.hw_set(0xfb009000 + 32 * 40, 0x55);
  b.run([] { phyRxIqRestoreFromCache(); });
  for (uint32_t row = 0; row < 40; ++row) {
    std::vector<int32_t> want;
    for (int32_t k = 0; k < 5; ++k) want.push_back(static_cast<int32_t>(row) + k);
    want.insert(want.end(), 5, 0);
    EXPECT_EQ(row_of(b, row), want) << row;
    EXPECT_EQ(m.hw_value(0xfb009000 + 32 * row + 24), 0u) << row;
  }
  EXPECT_EQ(m.hw_value(0xfb009000 + 32 * 40), 0x55u);
  b.run([] { phyRxIqClearTable(); });
  for (uint32_t row = 0; row < 40; ++row)
    for (uint32_t w = 0; w < 8; ++w) EXPECT_EQ(m.hw_value(0xfb009000 + 32 * row + 4 * w), 0u) << row << " " << w;
}

// Puts {i, q} (12-bit) into the FFT slot of tone t.
void set_bin(sim::Chip& chip, int32_t t, int32_t i, int32_t q) {
  const uint32_t slot = phyCal_ToneToFftBin(t), ui = static_cast<uint32_t>(i) & 0xfff, uq = static_cast<uint32_t>(q) & 0xfff;
  chip.memory().hw_set(0xfb00c000 + 8 * slot, ui | (uq & 0xf) << 12);
  chip.memory().hw_set(0xfb00c004 + 8 * slot, uq >> 4);
}

FW_TEST(RxIq, ImageEstimates) {
  Booted b(chip);
  b.rf().hold_engine = true;  // the bins stay as set
  struct Case {
    uint32_t rawAmp;
    int32_t i0, q1;
    int32_t amp, phase, ssb;
  } cases[] = {
      {0x100, 1024, 5, -256, -3, 41943},  // |x| / P0 = 2.5 rounds up, the sign of x
      {0x1ff, 1024, -5, -1, 3, 41943},
      {0x0ff, 1280, 6, 255, -2, 45511},   // 2.4 rounds down
      {0x000, 1280, 0, 0, 0, 100},        // no image
  };
  for (const Case& c : cases) {
    chip.memory().hw_set(0xfb008044, c.rawAmp);
    set_bin(chip, 12, c.i0, 0);
    set_bin(chip, -12, 0, c.q1);
    int32_t amp, phase, ssb;
    b.run([&] { phyRxIqMeasureImage(12, &amp, &phase, &ssb); });
    EXPECT_EQ((std::vector<int32_t>{amp, phase, ssb}), (std::vector<int32_t>{c.amp, c.phase, c.ssb})) << c.rawAmp;
  }
  b.rf().hold_engine = false;
}

}  // namespace
