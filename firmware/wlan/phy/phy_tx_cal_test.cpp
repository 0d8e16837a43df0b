// TX LO calibration against the RF model's leakage bowls, the IQ correction
// packers, and the restores from the calibration cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "firmware_test.h"
#include "phy_cal.h"
#include "phy_test_support.h"
#include "selvarn_ctrl.h"
#include "wlan_log.h"

namespace {

using phy_test::Booted;
using phy_test::phy;

std::vector<uint32_t> lo_hw(sim::Chip& chip, uint32_t gain) {
  const uint32_t v = chip.memory().hw_value(0xfb015804 + 32 * gain);
  return {v & 0xff, v >> 8 & 0xff};
}

FW_TEST(TxLo, SearchFindsTheBowlsAndFillsTheOtherGains) {
  Booted b(chip);
  b.set_freq(2437);
  phyRfConfig.extPA2G = 0;
  sim::RfModel::Lo& lo = b.rf().lo;
  lo.enabled = true;
  lo.i0[5] = 140, lo.q0[5] = 120;
  lo.i0[9] = 100, lo.q0[9] = 90;
  const uint8_t list[] = {5, 9, 0xff};
  chip.memory().hw_set(0xfb001430, 0);
  phy(chip).clear_writes();
  b.run([&] { phyTxLoCal(list, 1, 1); });
  // Bits 7..5 of 0xfb001430 go to 1 with the loop-back path and after each of the two
  // envelope-detector searches (which set them otherwise while they run).
  const std::vector<uint32_t> w1430 = phy(chip).writes_to(0xfb001430);
  EXPECT_EQ(std::count_if(w1430.begin(), w1430.end(), [](uint32_t v) { return (v >> 5 & 7) == 1; }), 3);
  const std::vector<uint32_t> g5 = lo_hw(chip, 5), g9 = lo_hw(chip, 9);
  EXPECT_NEAR(static_cast<int>(g5[0]), 140, 1);
  EXPECT_NEAR(static_cast<int>(g5[1]), 120, 1);
  EXPECT_NEAR(static_cast<int>(g9[0]), 100, 1);
  EXPECT_NEAR(static_cast<int>(g9[1]), 90, 1);
  for (uint32_t g = 0; g < 32; ++g) {
    const std::vector<uint32_t> want = g < 9 ? g5 : g9;
    EXPECT_EQ(lo_hw(chip, g), want) << g;
    EXPECT_EQ(calTable[0][phy_cal::kTxLo + 2 * g], want[0]) << g;
    EXPECT_EQ(calTable[0][phy_cal::kTxLo + 2 * g + 1], want[1]) << g;
  }
  // A point near the top: the step is clamped at 255 and the search still ends there.
  lo.i0[3] = 255, lo.q0[3] = 127;
  uint8_t out[2] = {};
  b.run([&] { phyTxLoSearch(out, 3, 250, 127, 2); });
  EXPECT_EQ(out[0], 255);
  EXPECT_NEAR(out[1], 127, 1);
  for (uint32_t v : phy(chip).writes_to(0xfb015804 + 32 * 3)) EXPECT_LE(v & 0xff, 255u);
  // More than 39 invalid captures (the record already holds 30): (127, 127).
  lo.invalid = true;
  phyCalBw.invalidCaptures = 30;
  b.run([&] { phyTxLoSearch(out, 3, 200, 200, 2); });
  EXPECT_EQ((std::vector<int>{out[0], out[1]}), (std::vector<int>{127, 127}));
  EXPECT_GT(phyCalBw.invalidCaptures, 39);
  phyCalBw.invalidCaptures = 0;
  lo.invalid = false;
}

FW_TEST(TxLo, EmptyListSavesAndGain32IsRefused) {
  Booted b(chip);
  b.set_freq(5180);
  phyRfConfig.extPA5G = 0;
  std::memset(calTable[1] + phy_cal::kTxLo, 0, 64);
  for (uint32_t g = 0; g < 32; ++g) chip.memory().hw_set(0xfb015804 + 32 * g, 0x3300 | g);
  const uint8_t none[] = {0xff};
  // The AGC is held in reset (1) at the start and by the loop-back path; only when the
  // reset register read 0 at the start is it pulsed (1, then 0) at the end.
  for (uint32_t before : {1u, 0u}) {
    chip.memory().hw_set(0xfb013c00, before);
    phy(chip).clear_writes();
    b.run([&] { phyTxLoCal(none, 1, 1); });
    const std::vector<uint32_t> w = phy(chip).writes_to(0xfb013c00);
    EXPECT_EQ(std::count(w.begin(), w.end(), 1u), before ? 2 : 3) << before;
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w.back(), 0u) << before;
  }
  for (uint32_t g = 0; g < 32; ++g) {
    EXPECT_EQ(calTable[1][phy_cal::kTxLo + 2 * g], g) << g;
    EXPECT_EQ(calTable[1][phy_cal::kTxLo + 2 * g + 1], 0x33) << g;
  }
  EXPECT_EQ(phy(chip).writes_to(0xfb000694).size(), 2u);  // calibration mode entered and left
  phy(chip).clear_writes();
  b.run([] { phyTxLoCalOne(32, 1); });
  EXPECT_TRUE(phy(chip).writes().empty());
  EXPECT_EQ(chip.memory().hw_value(0xfb015c04), 0u);
}

// The model's image for a TX gain index, as the capture sees it with that gain programmed.
double image_at(Booted& b, uint32_t gain) {
  const uint32_t saved = b.chip.memory().hw_value(0xfb010000);
  b.chip.memory().hw_set(0xfb010000, gain << 6);
  const double v = b.rf().iq_image();
  b.chip.memory().hw_set(0xfb010000, saved);
  return v;
}

std::vector<int32_t> iq_hw(uint32_t gain) {
  int32_t c[10];
  phyTxIqGetCorrection(gain, c, 0);
  return std::vector<int32_t>(c, c + 10);
}

FW_TEST(TxIq, CalibrationCancelsTheImageAndFillsTheOtherGains) {
  Booted b(chip);
  b.set_freq(2437);
  sim::RfModel::Iq& iq = b.rf().iq;
  iq.enabled = true;
  iq.bin = 6;  // tone 12 of the 20 MHz list, halved
  iq.a0[5] = 40, iq.b0[5] = -30;
  iq.a0[9] = -20, iq.b0[9] = 25;
  const int32_t zero[10] = {};
  b.run([&] {
    for (uint32_t g = 0; g < 24; ++g) phyTxIqSetCorrection(g, zero, 0);
  });
  const double before5 = image_at(b, 5), before9 = image_at(b, 9);
  const uint8_t list[] = {5, 9, 0xff};
  chip.memory().hw_set(0xfb000694, 0xf0);
  phy_test::phy(chip).clear_writes();
  b.run([&] { phyTxIqCal(list, 1, 5, 1, 2, 1); });
  // Calibration mode (bits 3..2 and 1..0 of 0xfb000694 both 2) first, left (0) last.
  const std::vector<uint32_t> mode = phy_test::phy(chip).writes_to(0xfb000694);
  ASSERT_FALSE(mode.empty());
  EXPECT_EQ(mode.front(), 0xfau);
  EXPECT_EQ(mode.back(), 0xf0u);
  EXPECT_LE(20 * std::log10(image_at(b, 5) / before5), -20.0);
  EXPECT_LE(20 * std::log10(image_at(b, 9) / before9), -20.0);
  EXPECT_EQ(phyRfConfig.oneToneCal, 0);  // the one-tone flag only while it runs
  std::vector<int32_t> t5, t9;
  b.run([&] { t5 = iq_hw(5), t9 = iq_hw(9); });
  EXPECT_NEAR(t5[2], 40, 3);
  EXPECT_NEAR(t5[7], -30, 3);
  for (uint32_t g = 0; g < 24; ++g) {
    std::vector<int32_t> t;
    b.run([&] { t = iq_hw(g); });
    EXPECT_EQ(t, g <= 5 ? t5 : t9) << g;  // 6..8 are filled from the next listed index
    for (uint32_t k = 0; k < 5; ++k) {
      int16_t a, bb;
      std::memcpy(&a, calTable[0] + phy_cal::kTxIq + phy_cal::kTxIqBytes * g + phy_cal::kTxIqA + 2 * k, 2);
      std::memcpy(&bb, calTable[0] + phy_cal::kTxIq + phy_cal::kTxIqBytes * g + phy_cal::kTxIqB + 2 * k, 2);
      EXPECT_EQ(a, t[k]) << g;
      EXPECT_EQ(bb, t[5 + k]) << g;
    }
  }
  // Tap counts outside 1..5 calibrate nothing.
  for (uint32_t taps : {0u, 6u}) {
    b.run([&] { phyTxIqCal(list, 1, taps, 1, 2, 1); });
    std::vector<int32_t> t;
    b.run([&] { t = iq_hw(5); });
    EXPECT_EQ(t, t5) << taps;
  }
  iq.enabled = false;
}

FW_TEST(TxIq, SearchBins) {
  struct Case {
    int32_t tone;
    uint32_t corrMode;
    int32_t bin;
  } cases[] = {{70, 0, -29}, {12, 0, 6}, {-70, 1, 29}, {-64, 0, -32}, {64, 1, -32}, {-13, 0, -6}, {70, 2, 70}};
  for (const Case& c : cases) EXPECT_EQ(phyTxIqSearchBin(c.tone, c.corrMode), c.bin) << c.tone << " " << c.corrMode;
}

FW_TEST(TxIq, HousekeepingCalibrations) {
  Booted b(chip);
  b.set_freq(5500);
  phyRfConfig.extPA5G = 0;
  sim::RfModel& rf = b.rf();
  rf.iq.enabled = rf.iq.housekeeping = true;
  rf.iq.bin = 6;
  rf.iq.hk_a0 = 14, rf.iq.hk_b0 = -12;  // on the search grid (steps 10 and 4, 5 and 2)
  const int32_t zero[10] = {};
  b.run([&] { phyHkIqSet(zero); });
  const double before = rf.iq_image();
  b.run([] { phyHkTxIqCal(7, 1, 2); });
  // The housekeeping stages step A twice as far as B and each iteration moves the
  // tap whose probe changed the image most, so B stops a few codes short: measured
  // -13.6 dB with the taps at (14, -9).
  EXPECT_LE(20 * std::log10(rf.iq_image() / before), -12.0);
  int32_t hk[10];
  b.run([&] { phyHkIqGet(hk); });
  EXPECT_NEAR(hk[1], 14, 2);
  EXPECT_NEAR(hk[6], -12, 3);
  int16_t a1, b1;
  std::memcpy(&a1, calTable[2] + phy_cal::kHkIqA + 2, 2);
  std::memcpy(&b1, calTable[2] + phy_cal::kHkIqB + 2, 2);
  EXPECT_EQ(a1, hk[1]);
  EXPECT_EQ(b1, hk[6]);
  EXPECT_EQ(phyRfConfig.oneToneCal, 1);  // later tone lists hold one tone
  rf.iq.enabled = rf.iq.housekeeping = false;
  phyRfConfig.oneToneCal = 0;
  // The housekeeping LO run finds the bowl of its one gain and puts the path back.
  rf.lo.enabled = true;
  rf.lo.i0[9] = 100, rf.lo.q0[9] = 150;
  const uint32_t toneGen = chip.memory().hw_value(0xfb001400);
  const uint8_t gains[] = {9};
  b.run([&] { phyHkTxLoCal(gains, 1, 12, 1, 2); });
  const std::vector<uint32_t> g9 = lo_hw(chip, 9);
  EXPECT_NEAR(static_cast<int>(g9[0]), 100, 1);
  EXPECT_NEAR(static_cast<int>(g9[1]), 150, 1);
  EXPECT_EQ(chip.memory().hw_value(0xfb001400), toneGen);
  rf.lo.enabled = false;
}

FW_TEST(CorrectionTables, PackingClampsAndRoundTrips) {
  Booted b(chip);
  b.set_freq(5500);
  // RX IQ rows: values beyond -255..255 are clamped; the row image follows the row.
  const int32_t ci[5] = {-300, -1, 0, 1, 300}, cq[5] = {255, -255, 17, -256, 2};
  int32_t ri[5], rq[5];
  b.run([&] {
    phyRxIqWriteCoeffRow(7, ci, cq);
    phyRxIqReadCoeffRow(7, ri, rq);
  });
  EXPECT_EQ(std::vector<int32_t>(ri, ri + 5), (std::vector<int32_t>{-255, -1, 0, 1, 255}));
  EXPECT_EQ(std::vector<int32_t>(rq, rq + 5), (std::vector<int32_t>{255, -255, 17, -255, 2}));
  // Centre taps: coeff_i[2] in bits 10..2 of word 1, coeff_q[2] across words 3 and 4.
  b.run([] { phyRxIqSetCentreTaps(7, -2, 0x55); });
  EXPECT_EQ(chip.memory().hw_value(0xfb009000 + 7 * 32 + 4) >> 2 & 0x1ff, 0x1feu);
  EXPECT_EQ((chip.memory().hw_value(0xfb009000 + 7 * 32 + 12) >> 15 & 1) |
                (chip.memory().hw_value(0xfb009000 + 7 * 32 + 16) & 0xff) << 1,
            0x55u);
  uint32_t image0;
  std::memcpy(&image0, calTable[2] + phy_cal::kRxIqImage, 4);
  EXPECT_EQ(image0, chip.memory().hw_value(0xfb009000 + 7 * 32));
  // Cache and restore: coeff_i from the cache, every coeff_q 0.
  b.run([] { phyRxIqSaveToCache(); });
  chip.memory().hw_set(0xfb009000 + 7 * 32, 0xffff);
  b.run([&] {
    phyRxIqRestoreFromCache();
    phyRxIqReadCoeffRow(7, ri, rq);
  });
  EXPECT_EQ(std::vector<int32_t>(ri, ri + 5), (std::vector<int32_t>{-255, -1, -2, 1, 255}));
  EXPECT_EQ(std::vector<int32_t>(rq, rq + 5), (std::vector<int32_t>(5, 0)));
  // TX IQ: interleaved taps, the further fields of words 5 and 6 kept.
  chip.memory().hw_set(0xfb018800 + 3 * 32 + 20, 0xfc00);
  chip.memory().hw_set(0xfb018800 + 3 * 32 + 24, 0x7fff);
  const int32_t taps[10] = {1, -2, 300, 4, -5, 6, -7, -300, 9, 10};
  int32_t back[10];
  b.run([&] {
    phyTxIqSetCorrection(3, taps, 0);
    phyTxIqGetCorrection(3, back, 0);
  });
  EXPECT_EQ(std::vector<int32_t>(back, back + 10), (std::vector<int32_t>{1, -2, 255, 4, -5, 6, -7, -256, 9, 10}));
  EXPECT_EQ(chip.memory().hw_value(0xfb018800 + 3 * 32) & 0x1ff, 1u);           // a0
  EXPECT_EQ(chip.memory().hw_value(0xfb018800 + 3 * 32) >> 9 & 0x7f, 6u & 0x7f);  // b0's low bits
  EXPECT_EQ(chip.memory().hw_value(0xfb018800 + 3 * 32 + 20) & 0xfc00, 0xfc00u);
  EXPECT_EQ(chip.memory().hw_value(0xfb018800 + 3 * 32 + 24), 0x7fffu);
  // The housekeeping taps saturate to 9 bits and go to their own cache bytes.
  const int32_t hk[10] = {-300, 5, 300, 0, 0, 7, -8, 9, 0, 0};
  b.run([&] {
    phyHkIqSet(hk);
    phyHkIqSaveToCache();
  });
  int16_t a0, b2;
  std::memcpy(&a0, calTable[2] + phy_cal::kHkIqA, 2);
  std::memcpy(&b2, calTable[2] + phy_cal::kHkIqB + 4, 2);
  EXPECT_EQ(a0, -256);
  EXPECT_EQ(b2, 9);
}

FW_TEST(CacheRestore, LoSetsHdetChannelsAndTpcSlots) {
  Booted b(chip);
  // Without an external PA the main LO set is written whatever the cold-boot NV state.
  struct Case {
    uint32_t xpa, nvAtBoot, offset;
  } cases[] = {{0, 0, phy_cal::kTxLo}, {0, 1, phy_cal::kTxLo}, {1, 1, phy_cal::kTxLo}, {1, 0, phy_cal::kTxLoXpa}};
  b.set_freq(5180);
  for (uint32_t g = 0; g < 32; ++g) {
    calTable[1][phy_cal::kTxLo + 2 * g] = static_cast<uint8_t>(g), calTable[1][phy_cal::kTxLo + 2 * g + 1] = 1;
    calTable[1][phy_cal::kTxLoXpa + 2 * g] = static_cast<uint8_t>(g), calTable[1][phy_cal::kTxLoXpa + 2 * g + 1] = 2;
  }
  for (const Case& c : cases) {
    phyRfConfig.extPA5G = static_cast<uint8_t>(c.xpa);
    gNvDownloadedAtColdBoot = c.nvAtBoot;
    b.run([] { updateTxLoCorrectFromCacheToHw(); });
    EXPECT_EQ(lo_hw(chip, 31), (std::vector<uint32_t>{31, c.offset == phy_cal::kTxLo ? 1u : 2u}))
        << c.xpa << c.nvAtBoot;
  }
  phyRfConfig.extPA5G = 0;
  // Per-channel HDET values: a 2.4 GHz index of 20 takes index 14's.
  phyRfConfig.hdetcal2GEnable = 1;
  const uint32_t dco14 = 0x155, triple14[3] = {0x2a, 1, 0};
  std::memcpy(calTable[0] + phy_cal::kHdetDco24 + 4 * 14, &dco14, 4);
  std::memcpy(calTable[0] + phy_cal::kHdet24Settings + 12 * 14, triple14, 12);
  b.set_freq(2507);
  b.run([] { updateHdetValueFromCacheToHw(); });
  EXPECT_EQ(chip.memory().hw_value(0xfb01004c) & 0x7ff, dco14);
  EXPECT_EQ(chip.memory().hw_value(0xfb000e44) >> 5 & 0x1ff, 0x2au | 1u << 7);
  EXPECT_NE(chip.memory().hw_value(0xfb000e44) & (1u << 15), 0u);
  phyRfConfig.hdetcal2GEnable = 0;
  // TPC table slot 7 is slot 0; a restore in power mode 1 writes all 32 words back.
  for (uint32_t k = 0; k < 32; ++k) chip.memory().hw_set(0xfb010c00 + 4 * k, 100 + k);
  b.run([] { phyTpcTableSaveRestore(1, 7); });
  for (uint32_t k = 0; k < 32; ++k) chip.memory().hw_set(0xfb010c00 + 4 * k, 0);
  chip.memory().hw_set(0xfb010008, 1);
  b.run([] { phyTpcTableSaveRestore(0, 0); });
  EXPECT_EQ(chip.memory().hw_value(0xfb010c00 + 4 * 31), 131u);
}

int16_t cache_s16(uint32_t band, uint32_t offset) {
  int16_t v;
  std::memcpy(&v, calTable[band] + offset, 2);
  return v;
}
uint32_t cache_u32(uint32_t band, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, calTable[band] + offset, 4);
  return v;
}
void put_cache_u32(uint32_t band, uint32_t offset, uint32_t v) { std::memcpy(calTable[band] + offset, &v, 4); }

// The TX IQ table from the current band's cache: the whole table (24 entries of eight
// words) is cleared first, then each entry takes its cached a and b taps; the copy to
// all bands puts the hardware's 24 entries into every cache entry.
FW_TEST(CacheRestore, TxIqTableFromTheBandAndToAllBands) {
  Booted b(chip);
  b.set_freq(5180);  // cache entry 1
  for (uint32_t w = 0; w < 24 * 8; ++w) chip.memory().hw_set(0xfb018800 + 4 * w, 0xffffffffu);
  chip.memory().hw_set(0xfb018800 + 4 * 24 * 8, 0x5a);  // the word past the table
  auto taps_of = [](uint32_t g, uint32_t k) { return static_cast<int16_t>((k % 2 ? -1 : 1) * static_cast<int>(10 * g + k + 1)); };
  for (uint32_t g = 0; g < 24; ++g)
    for (uint32_t k = 0; k < 5; ++k) {
      const int16_t a = taps_of(g, k), q = static_cast<int16_t>(-taps_of(g, k) / 2);
      std::memcpy(calTable[1] + phy_cal::kTxIq + 26 * g + phy_cal::kTxIqA + 2 * k, &a, 2);
      std::memcpy(calTable[1] + phy_cal::kTxIq + 26 * g + phy_cal::kTxIqB + 2 * k, &q, 2);
    }
  b.run([] { phyTxIqRestoreFromCache(); });
  EXPECT_EQ(chip.memory().hw_value(0xfb018800 + 4 * 24 * 8), 0x5au);
  for (uint32_t g = 0; g < 24; ++g) {
    const uint32_t base = 0xfb018800 + 32 * g;
    // Ten 9-bit taps fill words 0..4 and bits 9..0 of word 5; nothing else is left set.
    for (uint32_t w = 0; w < 5; ++w) EXPECT_EQ(chip.memory().hw_value(base + 4 * w) >> 16, 0u) << g << " " << w;
    EXPECT_EQ(chip.memory().hw_value(base + 20) >> 10, 0u) << g;
    EXPECT_EQ(chip.memory().hw_value(base + 24), 0u) << g;
    EXPECT_EQ(chip.memory().hw_value(base + 28), 0u) << g;
    int32_t got[10];
    b.run([&] { phyTxIqGetCorrection(g, got, 0); });
    for (uint32_t k = 0; k < 5; ++k) {
      EXPECT_EQ(got[k], taps_of(g, k)) << g << " a" << k;
      EXPECT_EQ(got[5 + k], -taps_of(g, k) / 2) << g << " b" << k;
    }
  }
  // To all five entries, from the hardware.
  for (auto& e : calTable) std::memset(e + phy_cal::kTxIq, 0x55, 24 * 26);
  const int32_t last[10] = {7, 6, 5, 4, 3, -7, -6, -5, -4, -3};
  b.run([&] {
    phyTxIqSetCorrection(23, last, 0);
    phyTxIqCopyToAllBands();
  });
  for (uint32_t band = 0; band < 5; ++band) {
    for (uint32_t k = 0; k < 5; ++k) {
      EXPECT_EQ(cache_s16(band, phy_cal::kTxIq + 26 * 23 + phy_cal::kTxIqA + 2 * k), last[k]) << band << " " << k;
      EXPECT_EQ(cache_s16(band, phy_cal::kTxIq + 26 * 23 + phy_cal::kTxIqB + 2 * k), last[5 + k]) << band << " " << k;
      EXPECT_EQ(cache_s16(band, phy_cal::kTxIq + phy_cal::kTxIqA + 2 * k), taps_of(0, k)) << band << " " << k;
    }
    EXPECT_EQ(std::memcmp(calTable[band] + phy_cal::kTxIq, calTable[1] + phy_cal::kTxIq, 24 * 26), 0) << band;
  }
}

// The RX IQ rows: with bit 0 of 0xfb008048 held, all eight words of all 40 rows take
// the band's row image (or 0), and the bit is released again; row 40 is past the table.
FW_TEST(CacheRestore, RxIqRowsFromTheImageOrCleared) {
  Booted b(chip);
  b.set_freq(5600);  // cache entry 2
  for (uint32_t w = 0; w < 8; ++w) put_cache_u32(2, phy_cal::kRxIqImage + 4 * w, 0x1000u + 0x11u * w);
  put_cache_u32(1, phy_cal::kRxIqImage, 0xbad);
  const uint32_t past = 0xfb009000 + 32 * 40;
  chip.memory().hw_set(past, 0x77);
  for (int clear = 0; clear < 2; ++clear) {
    chip.memory().hw_set(0xfb008048, 0x10);
    phy(chip).clear_writes();
    uint64_t t0 = 0, t1 = 0;
    b.run([&] {
      t0 = chip.clock().now();
      if (clear)
        phyRxIqClearRows();
      else
        phyRxIqRestoreRowsFromImage();
      t1 = chip.clock().now();
    });
    EXPECT_EQ(t1 - t0, 20u * 192 / 10) << clear;  // the 20 us wait after bit 0
    EXPECT_EQ(phy(chip).writes_to(0xfb008048), (std::vector<uint32_t>{0x11, 0x10})) << clear;
    for (uint32_t row = 0; row < 40; ++row)
      for (uint32_t w = 0; w < 8; ++w)
        EXPECT_EQ(chip.memory().hw_value(0xfb009000 + 32 * row + 4 * w), clear ? 0u : 0x1000u + 0x11u * w)
            << clear << " " << row << " " << w;
    EXPECT_EQ(chip.memory().hw_value(past), 0x77u) << clear;
  }
}

// The HDET values: the band's stored DCO code and settings into 0xfb01004c and
// 0xfb000e44 (other bits kept), per 2.4 GHz channel with the per-channel flag; the DCO
// save into the same places; the 2.4 GHz channel index.
FW_TEST(CacheRestore, HdetValuesAndDcoStoresByBandAndChannel) {
  Booted b(chip);
  sim::AddressSpace& m = chip.memory();
  struct Channel {
    uint32_t mhz, index;
  } channels[] = {{2407, 0}, {2412, 1}, {2417, 2}, {2472, 13}, {2484, 14}};
  for (const Channel& c : channels) {
    b.set_freq(c.mhz);
    uint32_t got = 99;
    b.run([&] { got = phyCal_GetChannelIndex24(); });
    EXPECT_EQ(got, c.index) << c.mhz;
  }
  struct Case {
    uint32_t mhz;
    uint8_t perChannel;
    uint32_t band, slot;  // slot: the 2.4 GHz channel index, or 99 for the band's own store
  } cases[] = {{2437, 0, 0, 99}, {5180, 1, 1, 99}, {5600, 0, 2, 99}, {5785, 0, 3, 99},
               {2412, 1, 0, 1},  {2437, 1, 0, 6},  {2472, 1, 0, 13}, {2484, 1, 0, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mhz);
    SCOPED_TRACE(c.slot);
    phyRfConfig.hdetcal2GEnable = c.perChannel;
    b.set_freq(c.mhz);
    // Distinct stored values per place: the DCO code has bit 11 set (dropped), the
    // setting bit 7 (dropped), bits A and B are taken from their bit 0.
    const uint32_t dco = 0x800u | (0x100u + 0x11u * (c.slot == 99 ? c.band : 20 + c.slot));
    const uint32_t setting = 0x80u | (0x20u + c.band + (c.slot == 99 ? 0 : c.slot));
    const uint32_t bitA = c.slot == 99 ? 3 : 2, bitB = c.slot == 99 ? 2 : 1;
    for (uint32_t band = 0; band < 4; ++band) {
      put_cache_u32(band, phy_cal::kHdetDco, 0x7ff);
      put_cache_u32(band, phy_cal::kHdetSetting, 0);
      put_cache_u32(band, phy_cal::kHdetBitA, 0);
      put_cache_u32(band, phy_cal::kHdetBitB, 1);
    }
    for (uint32_t ch = 0; ch < 15; ++ch) {
      put_cache_u32(0, phy_cal::kHdetDco24 + 4 * ch, 0x7ff);
      const uint32_t other[3] = {0, 0, 1};
      std::memcpy(calTable[0] + phy_cal::kHdet24Settings + 12 * ch, other, 12);
    }
    if (c.slot == 99) {
      put_cache_u32(c.band, phy_cal::kHdetDco, dco);
      put_cache_u32(c.band, phy_cal::kHdetSetting, setting);
      put_cache_u32(c.band, phy_cal::kHdetBitA, bitA);
      put_cache_u32(c.band, phy_cal::kHdetBitB, bitB);
    } else {
      put_cache_u32(0, phy_cal::kHdetDco24 + 4 * c.slot, dco);
      const uint32_t triple[3] = {setting, bitA, bitB};
      std::memcpy(calTable[0] + phy_cal::kHdet24Settings + 12 * c.slot, triple, 12);
    }
    m.hw_set(0xfb01004c, 0xfffff800u);
    m.hw_set(0xfb000e44, 0x1601fu);  // bits 16, 14, 13 and 4..0 set, bit 15 clear
    b.run([] {
      WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);
      updateHdetValueFromCacheToHw();
    });
    const std::string line = (c.slot == 99 ? "updateHdetValueFromCacheToHw   ==>band = " + std::to_string(c.band)
                                           : "updateHdetValue24FromCacheToHw   ==>ch = " + std::to_string(c.slot)) +
                             " = " + std::to_string(dco) + ",(" + std::to_string(setting) + ", " + std::to_string(bitA) +
                             ", " + std::to_string(bitB) + ")";
    EXPECT_GE(phy_test::log_count(line.c_str()), 1u) << line;
    EXPECT_EQ(m.hw_value(0xfb01004c), 0xfffff800u | (dco & 0x7ff));
    EXPECT_EQ(m.hw_value(0xfb000e44), 0x1401fu | 1u << 15 | (bitA & 1) << 12 | (bitB & 1) << 13 | (setting & 0x7f) << 5);
    // The save: bits 10..0 of 0xfb01004c into the same store, no other store touched.
    m.hw_set(0xfb01004c, 0xabcd0800u | 0x2a5u);
    b.run([] { phyHdetDcoSave(); });
    for (uint32_t band = 0; band < 4; ++band)
      EXPECT_EQ(cache_u32(band, phy_cal::kHdetDco), c.slot == 99 && band == c.band ? 0x2a5u : 0x7ffu) << band;
    for (uint32_t ch = 0; ch < 15; ++ch)
      EXPECT_EQ(cache_u32(0, phy_cal::kHdetDco24 + 4 * ch), ch == c.slot ? 0x2a5u : 0x7ffu) << ch;
  }
  phyRfConfig.hdetcal2GEnable = 0;
}

// The compensation state's log: each band's gain code with the MpiStart word of its
// cache entry.
FW_TEST(CacheRestore, TempCompStateLogsEachBandsCodeAndMpiStart) {
  Booted b(chip);
  const int32_t mpi[4] = {-5, 17, 300, 4242};
  const uint32_t codes[4] = {7, 12, 11, 10};
  for (uint32_t band = 0; band < 4; ++band) {
    std::memcpy(calTable[band] + phy_cal::kMpiStart, &mpi[band], 4);
    phyDpdGainCodes[band] = codes[band];
  }
  b.run([] {
    WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);
    phyCal_LogTempCompState();
  });
  for (uint32_t band = 0; band < 4; ++band) {
    const std::string line = "<<<<< dpdgainlog[" + std::to_string(band) + "] = " + std::to_string(codes[band]) +
                             " calTable[" + std::to_string(band) + "].MpiStart = " + std::to_string(mpi[band]);
    EXPECT_GE(phy_test::log_count(line.c_str()), 1u) << line;
  }
}

// The HDET front-end words: the restore writes 29 to the band's two words and to both
// TXFIR gain-offset registers; the save leaves the same constants in the band's words
// and writes no register.
FW_TEST(CacheRestore, HdetFrontEndWords) {
  Booted b(chip);
  ASSERT_NE(rfGetChipVersion(), 13u);
  b.set_freq(5785);  // cache entry 3
  put_cache_u32(3, phy_cal::kHdetFrontEnd0, 1);
  put_cache_u32(3, phy_cal::kHdetFrontEnd1, 2);
  put_cache_u32(2, phy_cal::kHdetFrontEnd0, 1);
  phy(chip).clear_writes();
  b.run([] { phyHdetFrontEndRestore(); });
  EXPECT_EQ(phy(chip).writes_to(0xfb01847c), std::vector<uint32_t>{29});
  EXPECT_EQ(phy(chip).writes_to(0xfb018484), std::vector<uint32_t>{29});
  EXPECT_EQ(cache_u32(3, phy_cal::kHdetFrontEnd0), 29u);
  EXPECT_EQ(cache_u32(3, phy_cal::kHdetFrontEnd1), 29u);
  EXPECT_EQ(cache_u32(2, phy_cal::kHdetFrontEnd0), 1u);
  put_cache_u32(3, phy_cal::kHdetFrontEnd0, 1);
  put_cache_u32(3, phy_cal::kHdetFrontEnd1, 2);
  chip.memory().hw_set(0xfb01847c, 5);
  chip.memory().hw_set(0xfb018484, 6);
  phy(chip).clear_writes();
  b.run([] { phyHdetFrontEndSave(); });
  EXPECT_TRUE(phy(chip).writes().empty());
  EXPECT_EQ(cache_u32(3, phy_cal::kHdetFrontEnd0), 29u);
  EXPECT_EQ(cache_u32(3, phy_cal::kHdetFrontEnd1), 29u);
}

// TPC gain-table slots: a save keeps both tables (0xfb010c00 and 0xfb010c80) of its
// slot apart from the other slots; slots above 5 are slot 0; a restore outside power
// mode 1 writes only the first word of each table.
FW_TEST(CacheRestore, TpcSlotsKeepBothTables) {
  Booted b(chip);
  sim::AddressSpace& m = chip.memory();
  auto fill = [&](uint32_t seedA, uint32_t seedB) {
    for (uint32_t k = 0; k < 32; ++k) m.hw_set(0xfb010c00 + 4 * k, seedA + k), m.hw_set(0xfb010c80 + 4 * k, seedB + k);
  };
  fill(100, 200);
  b.run([] { phyTpcTableSaveRestore(1, 3); });
  fill(300, 400);
  b.run([] { phyTpcTableSaveRestore(1, 5); });
  fill(500, 600);
  b.run([] { phyTpcTableSaveRestore(1, 6); });  // slot 0
  fill(0, 0);
  m.hw_set(0xfb010008, 1u | 8u);
  struct Slot {
    uint32_t slot, a, b;
  } slots[] = {{3, 100, 200}, {5, 300, 400}, {0, 500, 600}, {9, 500, 600}};
  for (const Slot& s : slots) {
    b.run([&] { phyTpcTableSaveRestore(0, s.slot); });
    for (uint32_t k = 0; k < 32; ++k) {
      EXPECT_EQ(m.hw_value(0xfb010c00 + 4 * k), s.a + k) << s.slot << " " << k;
      EXPECT_EQ(m.hw_value(0xfb010c80 + 4 * k), s.b + k) << s.slot << " " << k;
    }
  }
  fill(0, 0);
  m.hw_set(0xfb010008, 2);
  phy(chip).clear_writes();
  b.run([] { phyTpcTableSaveRestore(0, 3); });
  EXPECT_EQ(phy(chip).writes_to(0xfb010c00), std::vector<uint32_t>{100});
  EXPECT_EQ(phy(chip).writes_to(0xfb010c80), std::vector<uint32_t>{200});
  EXPECT_TRUE(phy(chip).writes_to(0xfb010c04).empty());
  EXPECT_TRUE(phy(chip).writes_to(0xfb010c84).empty());
}

FW_TEST(RxIqImage, MeasuresSignalAndImageBins) {
  Booted b(chip);
  // A tone at +6 bins with an image at -6 into the FFT engine's inputs.
  const double pi = 3.14159265358979323846;
  int32_t ii[64], qq[64], oi[64], oq[64];
  for (int n = 0; n < 64; ++n) {
    const double a = 2 * pi * 6 * n / 64;
    ii[n] = static_cast<int32_t>(std::lround(800 * std::cos(a) + 60 * std::cos(-a + 0.7)));
    qq[n] = static_cast<int32_t>(std::lround(800 * std::sin(a) + 60 * std::sin(-a + 0.7)));
  }
  sim::RfModel::fft_engine(ii, qq, oi, oq);
  const int64_t i0 = oi[phyCal_ToneToFftBin(6)], q0 = oq[phyCal_ToneToFftBin(6)];
  const int64_t i1 = oi[phyCal_ToneToFftBin(-6)], q1 = oq[phyCal_ToneToFftBin(-6)];
  ASSERT_NE(i1 * i1 + q1 * q1, 0);
  struct Amp {
    uint32_t raw;
    int32_t value;
  } amps[] = {{0x100, -256}, {0x1ff, -1}, {0x0ff, 255}};
  for (const Amp& a : amps) {
    for (int n = 0; n < 64; ++n) {
      chip.memory().hw_set(0xfb008800 + 8 * n, static_cast<uint32_t>(ii[n]));
      chip.memory().hw_set(0xfb008804 + 8 * n, static_cast<uint32_t>(qq[n]));
    }
    chip.memory().hw_set(0xfb008044, a.raw);
    int32_t amp = 0, phase = 0, ssb = 0;
    b.run([&] { phyRxIqMeasureImage(6, &amp, &phase, &ssb); });
    EXPECT_EQ(amp, a.value) << a.raw;
    const int64_t p0 = i0 * i0 + q0 * q0, x = -512 * (i0 * q1 + q0 * i1), ax = x < 0 ? -x : x;
    const int64_t ph = ax / p0 + (10 * (ax % p0) / p0 > 4 ? 1 : 0);
    EXPECT_EQ(phase, x < 0 ? -ph : ph);
    EXPECT_EQ(ssb, p0 / (i1 * i1 + q1 * q1));
    EXPECT_GT(ssb, 100);  // the image is ~22 dB down
  }
  EXPECT_FALSE(wlan_test::logged("\nalert cal measure did not return from busy, timeout\n"));
  // No image: the fixed result.
  for (int n = 0; n < 64; ++n) {
    const double a = 2 * pi * 6 * n / 64;
    chip.memory().hw_set(0xfb008800 + 8 * n, static_cast<uint32_t>(std::lround(800 * std::cos(a))));
    chip.memory().hw_set(0xfb008804 + 8 * n, static_cast<uint32_t>(std::lround(800 * std::sin(a))));
  }
  int32_t amp = 0, phase = 9, ssb = 0;
  b.run([&] { phyRxIqMeasureImage(6, &amp, &phase, &ssb); });
  EXPECT_EQ(phase, 0);
  EXPECT_EQ(ssb, 100);
}

bool wrote(sim::Chip& chip, uint32_t address, uint32_t value) {
  const std::vector<uint32_t> w = phy(chip).writes_to(address);
  return std::find(w.begin(), w.end(), value) != w.end();
}

// The (a, b) centre taps of each complete write of a gain's 5-tap correction entry.
std::vector<std::pair<int32_t, int32_t>> centre_tap_trace(sim::Chip& chip, uint32_t gain) {
  const uint32_t base = 0xfb018800 + 32 * gain;
  std::vector<std::pair<int32_t, int32_t>> out;
  uint32_t words[6] = {};
  for (const sim::PhyWrite& w : phy(chip).writes()) {
    if (w.address < base || w.address > base + 20) continue;
    words[(w.address - base) / 4] = w.value;
    if (w.address != base + 20) continue;
    int32_t stream[10];  // a0, b0, a1, b1, ...
    phyCal_UnpackTaps9(words, stream);
    out.emplace_back(stream[4], stream[5]);
  }
  return out;
}

FW_TEST(TxIq, HousekeepingPathSetUpRestoreAndFirstProbes) {
  Booted b(chip);
  b.set_freq(5500);
  phyRfConfig.extPA5G = 0;
  sim::RfModel& rf = b.rf();
  rf.iq.enabled = rf.iq.housekeeping = true;
  rf.iq.bin = 6;
  rf.iq.hk_a0 = 14, rf.iq.hk_b0 = -12;
  const int32_t zero[10] = {};
  b.run([&] { phyHkIqSet(zero); });
  auto& mem = chip.memory();
  const uint32_t bwConfig = agcAddr(RWLAN_AGC_BANDWIDTH_CONFIG_REG), xr = agcAddr(RWLAN_AGC_CONFIG_XR_REG),
                 rc24 = agcAddr(RWLAN_AGC_RC24_REG);
  auto prefill = [&] {
    for (uint32_t a : {0xfb016404u, 0xfb016008u}) mem.hw_set(a, 0x1000);
    mem.hw_set(0xfb016408, 0x1001);
    mem.hw_set(0xfb001400, 0x8123);
    mem.hw_set(0xfb001430, 0xff00);
    mem.hw_set(bwConfig, 0x9);
    mem.hw_set(xr, 0xffff);
    mem.hw_set(rc24, 0xffff);
    mem.hw_set(0xfb018000, 0xfe);
    phy(chip).clear_writes();
  };
  auto restored = [&](const char* what) {
    for (uint32_t a : {0xfb016404u, 0xfb016008u}) EXPECT_EQ(mem.hw_value(a), 0x1000u) << what << std::hex << a;
    EXPECT_EQ(mem.hw_value(0xfb016408), 0x1001u) << what;
    EXPECT_TRUE(wrote(chip, 0xfb016408, 0x1025)) << what;
    EXPECT_TRUE(wrote(chip, 0xfb016404, 0x1040)) << what;
    EXPECT_TRUE(wrote(chip, 0xfb016008, 0x100d)) << what;
    EXPECT_TRUE(wrote(chip, 0xfb001400, (0x8123u & ~0x7fc0u) | 0x1fu << 6)) << what;
    EXPECT_TRUE(wrote(chip, 0xfb001430, 0xff20)) << what;
    EXPECT_EQ(phy(chip).last_write(0xfb00800c), 0x3ffu) << what;
    EXPECT_TRUE(wrote(chip, bwConfig, 15)) << what;
    EXPECT_EQ(mem.hw_value(0xfb001400), 0x8123u) << what;
    EXPECT_EQ(mem.hw_value(0xfb001430), 0xff00u) << what;
    EXPECT_EQ(mem.hw_value(bwConfig), 0x9u) << what;
    EXPECT_EQ(mem.hw_value(xr), 0xfeffu) << what;
    EXPECT_EQ(mem.hw_value(rc24), 0xff7fu) << what;
  };
  prefill();
  b.run([] { phyHkTxIqCal(7, 1, 2); });
  restored("IQ");
  EXPECT_EQ(mem.hw_value(0xfb018000), 0xfcu);  // the IQ variant clears bit 1
  EXPECT_EQ(phy(chip).count_in(0xfb001800, 0xfb001ffc), 512u);  // the 256-entry waveform is loaded
  EXPECT_TRUE(wrote(chip, 0xfb008000, 3));
  // The one tone (12: bits 5..0 = 6) is set; no other tone is.
  bool toneSet = false;
  for (uint32_t v : phy(chip).writes_to(0xfb001400)) {
    EXPECT_TRUE((v & 0x3f) == 6 || (v & 0x3f) == 0x23) << std::hex << v;
    toneSet |= (v & 0x3f) == 6;
  }
  EXPECT_TRUE(toneSet);
  EXPECT_EQ(mem.hw_value(0xfb000400) & 0x1f, 0u);  // loop-back mode 0 again
  // The coarse stage starts from zero taps and probes A by 10, then B by 5.
  std::vector<uint32_t> a = phy(chip).writes_to(0xfb00140c), bb = phy(chip).writes_to(0xfb001418);
  ASSERT_GE(a.size(), 4u);
  ASSERT_GE(bb.size(), 4u);
  EXPECT_EQ((std::vector<uint32_t>{a[0] & 0x1ff, a[1] & 0x1ff, a[2] & 0x1ff, a[3] & 0x1ff}),
            (std::vector<uint32_t>{0, 0, 10, 0}));
  EXPECT_EQ((std::vector<uint32_t>{bb[0] & 0x1ff, bb[1] & 0x1ff, bb[2] & 0x1ff, bb[3] & 0x1ff}),
            (std::vector<uint32_t>{0, 0, 0, 5}));
  // A tone list of four or more tones (mode 1: seven at 20 MHz) calibrates nothing;
  // the path is still put back.
  const auto savedBw = phyCalBw;
  phyCalBw.rxBwMHz = 20;
  prefill();
  b.run([] { phyHkTxIqCal(7, 0, 1); });
  EXPECT_EQ(phy(chip).count_in(0xfb001408, 0xfb00141c), 0u);
  EXPECT_FALSE(wrote(chip, 0xfb008000, 3));
  EXPECT_EQ(mem.hw_value(0xfb001400), 0x8123u);
  EXPECT_EQ(mem.hw_value(bwConfig), 0x9u);
  phyCalBw = savedBw;
  rf.iq.enabled = rf.iq.housekeeping = false;
  phyRfConfig.oneToneCal = 0;
  // The LO run keeps bit 1 of 0xfb018000; the envelope detector is set up only when
  // asked for in measurement mode 2.
  rf.lo.enabled = true;
  rf.lo.i0[9] = 100, rf.lo.q0[9] = 150;
  const uint8_t gains[] = {9};
  struct Case {
    uint32_t useEnvDet, mode;
    bool envDet;
  } cases[] = {{1, 2, true}, {0, 2, false}};
  for (const Case& c : cases) {
    prefill();
    mem.hw_set(0xfb000e20, 0);
    mem.hw_set(0xfb000e10, 0);
    b.run([&] { phyHkTxLoCal(gains, 1, 12, c.useEnvDet, c.mode); });
    EXPECT_EQ(mem.hw_value(0xfb000e20) | mem.hw_value(0xfb000e10), 0u);  // mode 2 leaves the mode-3 routing
    restored("LO");
    EXPECT_EQ(mem.hw_value(0xfb018000), 0xfeu);
    EXPECT_EQ(phy(chip).count_in(0xfb001800, 0xfb001ffc), 0u);  // no waveform load
    // The envelope detector is set up at the centre codes (127, 127), and the search
    // starts from them: the first LO word either way.
    const std::vector<uint32_t> lo9 = phy(chip).writes_to(0xfb015804 + 32 * 9);
    ASSERT_FALSE(lo9.empty());
    EXPECT_EQ(lo9.front() & 0xffff, 127u | 127u << 8) << c.useEnvDet;
    // The gain apply strobe follows the search's result.
    const std::vector<sim::PhyWrite>& all = phy(chip).writes();
    size_t last = all.size();
    for (size_t k = 0; k < all.size(); ++k)
      if (all[k].address == 0xfb015804 + 32 * 9) last = k;
    ASSERT_LT(last, all.size());
    bool strobe = false;
    for (size_t k = last + 1; k < all.size(); ++k) strobe |= all[k].address == 0xfb010014 && all[k].value == 1;
    EXPECT_TRUE(strobe) << c.useEnvDet;
    EXPECT_EQ(phy(chip).writes_to(0xfb00142c).empty(), !c.envDet) << c.useEnvDet;
  }
  rf.lo.enabled = false;
  // Mode 3 also routes the loop-back by the synthesiser's band bit, and stays selected.
  for (uint32_t synth : {0x0u, 0x100u}) {
    mem.hw_set(0xfb000000, synth);
    mem.hw_set(0xfb000e20, 0);
    mem.hw_set(0xfb000e10, 0);
    b.run([&] { phyHkTxLoCal(gains, 0, 12, 1, 3); });
    EXPECT_EQ(mem.hw_value(0xfb000e20), synth ? 0u : 1u << 13) << synth;
    EXPECT_EQ(mem.hw_value(0xfb000e10), synth ? 1u << 15 : 0u) << synth;
    EXPECT_EQ(mem.hw_value(0xfb000400) & 0x1f, 0x13u) << synth;
  }
}

// The coarse stage of the TX IQ search: steps of 10 with the housekeeping flag 1 set,
// else 20; both start from zero taps, probing A and then B.
FW_TEST(TxIq, CoarseStepFollowsTheFlagAndTonesAreCapped) {
  Booted b(chip);
  b.set_freq(2437);
  sim::RfModel::Iq& iq = b.rf().iq;
  iq.enabled = true;
  iq.bin = 6;
  iq.a0[5] = 40, iq.b0[5] = -30;
  tPhyToneList list = {};
  list.bwMHz = 20;
  list.tones[0] = 12;
  list.count = 1;
  for (uint32_t hk1 : {1u, 0u}) {
    phyTxCalState.hk0 = 0;  // every iteration runs
    phyTxCalState.hk1 = hk1;
    phy(chip).clear_writes();
    tPhyQcorOut q = {};
    b.run([&] { phyTxIqEstimate(&q, 5, &list, 5, 0, 1); });
    const int32_t s = hk1 == 1 ? 10 : 20;
    const std::vector<std::pair<int32_t, int32_t>> t = centre_tap_trace(chip, 5);
    ASSERT_GE(t.size(), 5u) << hk1;
    EXPECT_EQ(t[0], std::make_pair(0, 0)) << hk1;
    EXPECT_EQ(t[1], std::make_pair(0, 0)) << hk1;
    EXPECT_EQ(t[2], std::make_pair(0, 0)) << hk1;
    EXPECT_EQ(t[3], std::make_pair(s, 0)) << hk1;
    EXPECT_EQ(t[4], std::make_pair(0, s)) << hk1;
    for (uint32_t v : phy(chip).writes_to(0xfb010000)) EXPECT_EQ(v & 0x3f, 39u) << hk1;  // gain offset 0
    // 18 iterations a stage with the flag, else 9; the fine stage starts at the
    // coarse result and probes by 4.
    const size_t n = hk1 == 1 ? 18 : 9, fine = 3 + 3 * n;
    ASSERT_EQ(t.size(), fine + 2 + 3 * n + 1) << hk1;
    EXPECT_EQ(t[fine + 1], t[fine]) << hk1;
    EXPECT_EQ(std::abs(t[fine + 2].first - t[fine].first), 4) << hk1;
    EXPECT_EQ(t[fine + 2].second, t[fine].second) << hk1;
    EXPECT_EQ(std::abs(t[fine + 3].second - t[fine].second), 4) << hk1;
    EXPECT_EQ(t[fine + 3].first, t[fine].first) << hk1;
  }
  phyTxCalState.hk0 = 1;
  // The tone's phase step follows the list's bandwidth: 12 x 80 / bandwidth / 6.
  struct Bw {
    uint16_t mhz;
    uint32_t step;
  } bws[] = {{20, 8}, {40, 4}, {80, 2}};
  for (const Bw& w : bws) {
    list.bwMHz = w.mhz;
    phy(chip).clear_writes();
    tPhyQcorOut q = {};
    b.run([&] { phyTxIqEstimate(&q, 5, &list, 5, 0, 1); });
    const std::vector<uint32_t> steps = phy(chip).writes_to(0xfb004044);
    ASSERT_FALSE(steps.empty()) << w.mhz;
    EXPECT_EQ(steps.front(), w.step) << w.mhz;
  }
  list.bwMHz = 20;
  // The envelope detector is set up for the coarse stage only: once a tone.
  phy(chip).clear_writes();
  b.run([] {
    tPhyEnvDetSetting e;
    find_env_det_settings(&e, 1, static_cast<uint32_t>(phyCalBw.rxBwMHz / 20 - 1), 10);
  });
  const size_t once = phy(chip).writes_to(0xfb00142c).size();
  ASSERT_GT(once, 0u);
  for (uint32_t useEnvDet : {0u, 1u}) {
    phy(chip).clear_writes();
    tPhyQcorOut q = {};
    b.run([&] { phyTxIqEstimate(&q, 5, &list, 5, useEnvDet, 1); });
    EXPECT_EQ(phy(chip).writes_to(0xfb00142c).size(), useEnvDet * once) << useEnvDet;
  }
  // At most 11 tones are searched: the twelfth tone is never set.
  list.count = 12;
  for (uint32_t k = 0; k < 12; ++k) list.tones[k] = k < 11 ? 12 : 20;
  tPhyQcorOut q = {};
  b.run([&] { phyTxIqEstimate(&q, 5, &list, 5, 0, 1); });
  EXPECT_EQ(phyTxCalState.curTone, 12u);
  iq.enabled = false;
}

FW_TEST(TxIq, SingleGainCalibration) {
  Booted b(chip);
  b.set_freq(2437);
  sim::RfModel::Iq& iq = b.rf().iq;
  iq.enabled = true;
  iq.bin = 6;
  for (uint32_t g = 0; g < 24; ++g) iq.a0[g] = 40, iq.b0[g] = -30;
  const int32_t zero[10] = {};
  b.run([&] {
    for (uint32_t g = 0; g < 24; ++g) phyTxIqSetCorrection(g, zero, 0);
  });
  // An index past the table without "all gains" does nothing.
  phy(chip).clear_writes();
  b.run([] { phyTxIqCalOne(24, 0); });
  EXPECT_EQ(phy(chip).count_in(0xfb018800, 0xfb018afc), 0u);
  // "All gains" calibrates index 15 and copies it to every index.
  b.run([] { phyTxIqCalOne(30, 1); });
  std::vector<int32_t> t15;
  b.run([&] { t15 = iq_hw(15); });
  EXPECT_NEAR(t15[2], 40, 3);
  EXPECT_NEAR(t15[7], -30, 3);
  for (uint32_t g = 0; g < 24; ++g) {
    std::vector<int32_t> t;
    b.run([&] { t = iq_hw(g); });
    EXPECT_EQ(t, t15) << g;
  }
  // The AGC is released at the end only when it was running at the start; bit 1 of
  // 0xfb018000 is cleared either way (no taps: nothing is calibrated).
  const uint32_t reset = agcAddr(RWLAN_AGC_AGC_RESET_REG);
  size_t resets[2] = {};
  for (uint32_t was : {0u, 1u}) {
    chip.memory().hw_set(reset, was);
    chip.memory().hw_set(0xfb018000, 0xfe);
    phy(chip).clear_writes();
    b.run([&] { phyTxIqCal(nullptr, 1, 0, 1, 2, 1); });
    resets[was] = phy(chip).writes_to(reset).size();
    EXPECT_EQ(chip.memory().hw_value(0xfb018000) & 0xff, 0xfcu) << was;
  }
  EXPECT_EQ(resets[0], resets[1] + 2);  // the extra pulse: 1, then 0
  // A single tap is calibrated too.
  b.run([&] {
    for (uint32_t g = 0; g < 24; ++g) phyTxIqSetCorrection(g, zero, 0);
  });
  const uint8_t one[] = {5, 0xff};
  phy(chip).clear_writes();
  b.run([&] { phyTxIqCal(one, 0, 1, 1, 2, 1); });
  {  // the gain apply strobe follows the taps' write
    const std::vector<sim::PhyWrite>& all = phy(chip).writes();
    size_t last = all.size();
    for (size_t k = 0; k < all.size(); ++k)
      if (all[k].address == 0xfb018800 + 32 * 5 + 20) last = k;
    ASSERT_LT(last, all.size());
    bool strobe = false;
    for (size_t k = last + 1; k < all.size(); ++k) strobe |= all[k].address == 0xfb010014 && all[k].value == 1;
    EXPECT_TRUE(strobe);
  }
  // After a list that ends on index 0 every later index takes index 0's taps.
  iq.a0[0] = -20, iq.b0[0] = 25;
  const uint8_t down[] = {5, 0, 0xff};
  b.run([&] { phyTxIqCal(down, 1, 5, 1, 2, 1); });
  std::vector<int32_t> t0;
  b.run([&] { t0 = iq_hw(0); });
  EXPECT_NEAR(t0[2], -20, 3);
  for (uint32_t g = 1; g < 24; ++g) {
    std::vector<int32_t> t;
    b.run([&] { t = iq_hw(g); });
    EXPECT_EQ(t, t0) << g;
  }
  // One listed index of 24 or more is skipped.
  b.run([&] {
    for (uint32_t g = 0; g < 24; ++g) phyTxIqSetCorrection(g, zero, 0);
  });
  const uint8_t list[] = {24, 0xff};
  b.run([&] { phyTxIqCal(list, 1, 5, 1, 2, 1); });
  std::vector<int32_t> t;
  b.run([&] { t = iq_hw(0); });
  EXPECT_EQ(t, std::vector<int32_t>(10, 0));
  iq.enabled = false;
}

// One tone's search traced through the centre taps written: after the zero start each
// iteration probes A by its step, then B by its step, then moves one of them by its
// step. With the settle flag (HK0) set the search ends once the moves swing back and
// forth between two points; without it every iteration runs.
FW_TEST(TxIq, SearchStepsAndEndsWhenItSwings) {
  Booted b(chip);
  b.set_freq(2437);
  sim::RfModel::Iq& iq = b.rf().iq;
  iq.enabled = true;
  iq.bin = 6;
  iq.a0[5] = 41, iq.b0[5] = -29;
  const uint32_t iterations = 30, stepA = 4, stepB = 3;
  for (uint32_t hk0 : {1u, 0u}) {
    phyTxCalState.hk0 = hk0;
    phy(chip).clear_writes();
    int32_t out[2] = {};
    b.run([&] { phyTxIqSearchTone(out, 12, 5, 0, 1, iterations, stepB, stepA, 0); });
    const std::vector<std::pair<int32_t, int32_t>> t = centre_tap_trace(chip, 5);
    ASSERT_GE(t.size(), 3u) << hk0;
    // zero taps, the start written, then 3 writes an iteration, then the best.
    ASSERT_EQ((t.size() - 3) % 3, 0u) << hk0;
    const size_t k = (t.size() - 3) / 3;
    std::vector<std::pair<int32_t, int32_t>> pos = {t[1], t[1]};
    for (size_t n = 0; n < k; ++n) {
      const auto& p = pos.back();
      const auto& pa = t[2 + 3 * n], &pb = t[3 + 3 * n], &m = t[4 + 3 * n];
      EXPECT_EQ(pa.second, p.second) << hk0 << " iteration " << n;
      EXPECT_EQ(std::abs(pa.first - p.first), static_cast<int32_t>(stepA)) << hk0 << " iteration " << n;
      EXPECT_EQ(pb.first, p.first) << hk0 << " iteration " << n;
      EXPECT_EQ(std::abs(pb.second - p.second), static_cast<int32_t>(stepB)) << hk0 << " iteration " << n;
      const bool movedA = std::abs(m.first - p.first) == static_cast<int32_t>(stepA) && m.second == p.second;
      const bool movedB = std::abs(m.second - p.second) == static_cast<int32_t>(stepB) && m.first == p.first;
      EXPECT_TRUE(movedA || movedB) << hk0 << " iteration " << n;
      pos.push_back(m);
    }
    auto swings = [&](size_t n) {  // after move n (pos index n + 2)
      return pos[n + 2] == pos[n] && pos[n + 2] != pos[n + 1];
    };
    if (hk0 == 1) {
      ASSERT_LT(k, iterations);
      ASSERT_GE(k, 1u);
      EXPECT_TRUE(swings(k - 1));
      for (size_t n = 0; n + 1 < k; ++n) EXPECT_FALSE(swings(n)) << n;
    } else {
      EXPECT_EQ(k, iterations);
    }
    // The result is a visited point, written last, near the model's centre.
    EXPECT_EQ(t.back(), std::make_pair(out[0], out[1])) << hk0;
    EXPECT_NE(std::find(pos.begin(), pos.end(), t.back()), pos.end()) << hk0;
    EXPECT_NEAR(out[0], 41, 4) << hk0;
    EXPECT_NEAR(out[1], -29, 3) << hk0;
  }
  iq.enabled = false;
}

}  // namespace
