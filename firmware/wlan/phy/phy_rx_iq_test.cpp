// RX IQ calibration against the RF model's loop-back image, and the image
// measurement's estimates from FFT bins set by the test.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <cstring>
#include <functional>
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
  // Save, then restore from a cache with rows of their own. The save fills the 40 rows
  // only: the row image behind them stays.
  std::memset(calTable[1] + phy_cal::kRxIqImage, 0xa5, 32);
  b.run([] { phyRxIqSaveToCache(); });
  EXPECT_EQ(cached_row(1, 3), (std::vector<int32_t>{255, -255, -255, -255, 7, -1, 255, 12, 0, 100}));
  for (uint32_t k = 0; k < 32; ++k) EXPECT_EQ(calTable[1][phy_cal::kRxIqImage + k], 0xa5) << k;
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
    phy_test::phy(chip).clear_writes();
    b.run([&] { phyRxIqMeasureImage(12, &amp, &phase, &ssb); });
    EXPECT_EQ((std::vector<int32_t>{amp, phase, ssb}), (std::vector<int32_t>{c.amp, c.phase, c.ssb})) << c.rawAmp;
    // The measurement block is started with 3 and stopped with 0 at the end.
    EXPECT_EQ(phy_test::phy(chip).writes_to(0xfb008000), (std::vector<uint32_t>{3, 0})) << c.rawAmp;
  }
  b.rf().hold_engine = false;
}

// An engine that never runs: 20 waits of 100 us for it, 20 more for a new capture, the
// alert once, 20 us, then the stale bins are read and released; only the tones asked
// for are written.
FW_TEST(RxIq, FftMeasureOnAnEngineThatNeverRuns) {
  Booted b(chip);
  const int32_t tones[2] = {12, -12};
  int16_t out[2][2] = {{77, 77}, {77, 77}};
  b.run([&] { phyCalFftMeasure(tones, 2, out); });  // a capture that completes, then the engine stops
  out[0][0] = out[0][1] = out[1][0] = out[1][1] = 77;
  b.rf().hold_engine = true;
  set_bin(chip, 12, 300, -200);
  set_bin(chip, -12, 5, 6);
  const char* alert = "\nalert cal measure did not return from busy, timeout\n";
  const uint32_t alerts = phy_test::log_count(alert);
  uint64_t t0 = 0, t1 = 0;
  b.run([&] {
    t0 = chip.clock().now();
    phyCalFftMeasure(tones, 1, out);
    t1 = chip.clock().now();
  });
  EXPECT_EQ(t1 - t0, 4020 * sim::Clock::kTicksPerSecond / 1000000);
  EXPECT_EQ(phy_test::log_count(alert) - alerts, 1u);
  EXPECT_EQ((std::vector<int16_t>{out[0][0], out[0][1], out[1][0], out[1][1]}),
            (std::vector<int16_t>{300, -200, 77, 77}));
  EXPECT_EQ(chip.memory().hw_value(0xfb00d000), 0u);  // the capture released
  b.rf().hold_engine = false;
}

// Empties the task ring, so that the lines of one run can be read whole.
void clear_ring() {
  WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  std::memset(r.bytes, 0, r.size);
  r.written = 0;
}

// The lines of the task ring that contain `prefix`, from the prefix on.
std::vector<std::string> ring_lines(const char* prefix) {
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  std::vector<std::string> out;
  if (!r.bytes) return out;
  const std::string all(reinterpret_cast<const char*>(r.bytes), r.size);
  for (size_t at = all.find(prefix); at != std::string::npos; at = all.find(prefix, at + 1))
    out.push_back(all.substr(at, 96));
  return out;
}

int32_t sat9(int32_t v) { return v < -256 ? -256 : v > 255 ? 255 : v; }

// The centre-tap iteration of one tone, followed through its log lines: the first update
// halves the estimates (toward zero), later ones move by a quarter with rounding and
// saturate to 9 bits; the tone stops once the best ratio passes 50000 and its result is
// the pair of the best iteration. The set-up's and the restore's register settings.
FW_TEST(RxIq, IterationFollowsTheUpdateRuleAndTheRestoreUndoesTheSetUp) {
  Booted b(chip);
  b.set_freq(5500);
  phyRfConfig.extPA5G = 0;
  phyRfConfig.oneToneCal = 0;
  sim::RfModel& rf = b.rf();
  rf.rxiq.enabled = true;
  rf.rxiq.row = 25;
  rf.rxiq.ca0 = 60, rf.rxiq.cpm0 = -35;
  sim::AddressSpace& m = chip.memory();
  m.hw_set(0xfb013c08, 0x10);   // bit 4 set, bits 8 and 0 clear
  m.hw_set(0xfb008048, 0xf);
  m.hw_set(0xfb008054, 0);
  m.hw_set(0xfb013c04, 7);
  m.hw_set(0xfb013c14, 0x10b);  // bit 2 clear
  m.hw_set(0xfb013c0c, 0xff);
  m.hw_set(0xfb013c24, 0x1fe);  // the gain override (bit 7) on
  m.hw_set(0xfb00800c, 0xf000);
  m.hw_set(0xfb008008, 5);
  const uint32_t loopback[4] = {0xfb013008, 0xfb016408, 0xfb016008, 0xfb016404};
  for (uint32_t address : loopback) m.hw_set(address, 0x100);
  // The order of the row's first tap word (row 25 of 0xfb009000), the AGC apply register
  // 0xfb013c28, the tone bit (bit 15 of 0xfb001400) and the calibration tone's word.
  const uint32_t watched[4] = {0xfb009000 + 32 * 25, 0xfb013c28, 0xfb001400, 0xfb001404};
  std::vector<std::pair<uint32_t, uint32_t>> events;
  std::function<void(uint32_t, uint32_t)> chained[4];
  for (int k = 0; k < 4; ++k) {
    sim::Register& r = m.reg(watched[k]);
    chained[k] = r.on_write;
    r.on_write = [&, k](uint32_t old_value, uint32_t written) {
      if (chained[k]) chained[k](old_value, written);
      events.push_back({watched[k], written});
    };
  }
  phy_test::phy(chip).clear_writes();
  clear_ring();
  b.run([] {
    WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 1);
    phyRxIqCal(0, 50, 0);
    WLAN_LogSetMask(WLAN_MODULE_HAL, 4, 0);
  });
  for (int k = 0; k < 4; ++k) m.reg(watched[k]).on_write = chained[k];
  ASSERT_LT(gWlanLogRings[WLAN_LOG_RING_TASK].written, gWlanLogRings[WLAN_LOG_RING_TASK].size);
  rf.rxiq.enabled = false;
  // Set-up bits that the restore leaves: bit 0 of 0xfb013c08 set and bit 4 clear, the
  // four of 0xfb008048; the restore's own: bit 8 of 0xfb013c08 and bits 3, 1, 0 of
  // 0xfb013c0c clear, bit 0 of 0xfb008054 set, 0x3f in 0xfb00800c, the saved AGC words.
  EXPECT_EQ(m.hw_value(0xfb013c08) & 0x111, 0x001u);
  EXPECT_EQ(m.hw_value(0xfb008048) & 0xf, 4u);
  EXPECT_EQ(m.hw_value(0xfb008054) & 3, 1u);
  EXPECT_EQ(m.hw_value(0xfb00800c) & 0xfff, 0x3fu);
  EXPECT_EQ(m.hw_value(0xfb013c04), 7u);
  EXPECT_EQ(m.hw_value(0xfb013c14) & 4, 0u);
  EXPECT_EQ(m.hw_value(0xfb013c0c) & 0xb, 0u);
  EXPECT_EQ(m.hw_value(0xfb00803c) & 1, 0u);
  EXPECT_EQ(m.hw_value(0xfb013c24) & 0x181, 0x100u);  // only the override bit cleared
  // The set-up sets bits 11..0 of 0xfb00800c (the rest kept) before any measurement.
  const std::vector<uint32_t> meas = phy_test::phy(chip).writes_to(0xfb00800c);
  ASSERT_FALSE(meas.empty());
  EXPECT_EQ(meas.front(), 0xf3ffu);
  // ... and selects the I branch of the measurement (0 in 0xfb008008) first.
  const std::vector<uint32_t> select = phy_test::phy(chip).writes_to(0xfb008008);
  ASSERT_FALSE(select.empty());
  EXPECT_EQ(select.front(), 0u);
  // The loop-back bits come and go: each register ends as it was.
  for (uint32_t address : loopback) EXPECT_EQ(m.hw_value(address), 0x100u) << std::hex << address;

  const std::vector<std::string> iters = ring_lines("iter "), updates = ring_lines("1: ca = ");
  std::vector<std::array<int32_t, 3>> measured;  // ampEst, phaseEst, ssb
  for (size_t k = 0; k < iters.size(); ++k) {
    int32_t it, amp, phase, ssb;
    if (std::sscanf(iters[k].c_str(), "iter %d: ampEst = %d, phaseEst = %d, ssb = %d", &it, &amp, &phase, &ssb) == 4)
      measured.push_back({amp, phase, ssb});
  }
  std::vector<std::array<int32_t, 2>> written;  // ca, cpm
  for (size_t k = 0; k < updates.size(); ++k) {
    // (the iteration lines "iter 1: ca = %d, cpm= %d" hold the text too, without the
    // space before the second '=')
    const std::string line = updates[k].substr(0, updates[k].find('\n'));
    int32_t ca, cpm;
    if (line.find("cpm = ") != std::string::npos && std::sscanf(line.c_str(), "1: ca = %d, cpm = %d", &ca, &cpm) == 2)
      written.push_back({ca, cpm});
  }
  ASSERT_GE(measured.size(), 2u);
  // Two tones, each iterated until the best ratio passes 50000 or 20 measurements.
  size_t at = 0, w = 0;
  for (uint32_t tone = 0; tone < 2; ++tone) {
    SCOPED_TRACE(tone);
    int32_t ca = 0, cpm = 0, best = -10000;
    for (uint32_t it = 0; it < 20; ++it) {
      ASSERT_LT(at, measured.size());
      const auto [amp, phase, ssb] = measured[at++];
      if (ssb > best) best = ssb;
      if (best > 50000) break;
      if (it == 0) ca = amp / 2, cpm = phase / 2;
      else ca = sat9((4 * ca + amp + 2) >> 2), cpm = sat9((4 * cpm + phase + 2) >> 2);
      ASSERT_LT(w, written.size());
      EXPECT_EQ(written[w][0], ca) << it;
      EXPECT_EQ(written[w][1], cpm) << it;
      ++w;
    }
  }
  EXPECT_EQ(at, measured.size());
  EXPECT_EQ(w, written.size());
  // From the first calibration tone on, every change of the row's centre taps (the
  // zeroing and each iteration's write) is applied with a strobe of AGC register
  // 0xfb013c28 before the tone goes on again; before a tone's first measurement the row
  // is written twice: zeroed, then its centre taps.
  bool pending = false, tones = false, first = false;
  uint32_t tone = 0, tonesOn = 0, applied = 0, rowWrites = 0;
  for (const auto& [address, value] : events) {
    if (address == watched[3]) tones = first = true, rowWrites = 0;
    if (address == watched[0]) pending = true, ++rowWrites;
    if (address == watched[1]) pending = false, applied += tones;
    if (address == watched[2]) {
      if (tones && (value & 1u << 15) && !(tone & 1u << 15)) {
        ++tonesOn;
        EXPECT_FALSE(pending) << "tone on " << tonesOn;
        if (first) {
          EXPECT_EQ(rowWrites, 2u) << "tone on " << tonesOn;
        }
        first = false;
      }
      tone = value;
    }
  }
  EXPECT_GE(tonesOn, measured.size());
  EXPECT_GE(applied, measured.size());
}

}  // namespace
