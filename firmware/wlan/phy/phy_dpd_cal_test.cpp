// The predistortion calibration against the chip's amplifier model: the table entry
// layout and its read-back, the capture attempts and the clipping test, the phase
// back-off, the PDADC scaling and the two power measurements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "phy_cal.h"
#include "phy_cal_layout.h"
#include "phy_dpd_cal.h"
#include "phy_test_support.h"

namespace {

using phy_test::Booted;

uint32_t attempts_logged() { return dpdAttemptsTotal; }

// The calibration runs with the table bypassed (bit 3 of 0xfb018000), as the power-on
// sequence sets it.
void run_cal(Booted& b) {
  b.chip.memory().hw_set(0xfb018000, b.chip.memory().hw_value(0xfb018000) | 8u);
  b.run([] { phyDpdCal(&halGetMacContext()->hphy, phyCal_GetTxGainCode(), 1, 1, 1, 0, 0,
                       phyCal_GetBand() == 0 ? 15 : 0, 20, 1); });
  ASSERT_FALSE(b.chip.core().halted()) << b.chip.halt().message;
}

FW_TEST(DpdCal, TableEntryPackingAndReadBack) {
  Booted b(chip);
  b.set_freq(5180);
  phy_test::phy(chip).clear_writes();
  b.run([] {
    phyDpdWriteTableEntry(0, 0xabc, 0x123, 0x456, 0x789, 0xdef);
    phyDpdWriteTableEntry(127, 0x7ff, -1, 0, -2048, 5);
    phyDpdTableToCache();
  });
  EXPECT_EQ(phy_test::values_in(chip, 0xfb019000, 0xfb01900c), (std::vector<uint32_t>{0x3abc, 0x5612, 0x7894, 0x0def}));
  EXPECT_EQ(phy_test::values_in(chip, 0xfb0197f0, 0xfb0197fc), (std::vector<uint32_t>{0xf7ff, 0xff, 0x8000, 5}));
  // Read back into the band's cache, each field sign-extended from 12 bits.
  const int16_t want0[5] = {0xabc - 0x1000, 0x123, 0x456, 0x789, 0xdef - 0x1000};
  const int16_t want127[5] = {0x7ff, -1, 0, -2048, 5};
  for (uint32_t k = 0; k < 5; ++k) {
    EXPECT_EQ(phyDpdCachedEntry(1, k, 0), want0[k]) << k;
    EXPECT_EQ(phyDpdCachedEntry(1, k, 127), want127[k]) << k;
  }
}

FW_TEST(DpdCal, PdadcScalingPhaseBackOffAndClippingTest) {
  struct Scale {
    uint32_t raw, off, range, want;
  } scales[] = {
      {2047, 900, 0, 255}, {800, 900, 0, 100},  // range 0: raw / 8, no offset
      {100, 200, 1, 0},    {100, 200, 2, 0},    {100, 200, 3, 0},  // below the offset: 0, not 255
      {1223, 200, 1, 255}, {1222, 200, 1, 255}, {1221, 200, 1, 255}, {1200, 200, 1, 250},
      {1224, 200, 1, 255}, {1225, 200, 1, 255},  // d 1024 and above: the limit, never 256
      {711, 200, 2, 255},  {800, 200, 2, 255},  {700, 200, 2, 250},  // d 511 gives 255, 600 the limit
      {712, 200, 2, 255},
      {500, 200, 3, 255},  {454, 200, 3, 254},
  };
  for (const Scale& s : scales)
    EXPECT_EQ(phyDpdScalePdadc(s.raw, s.off, s.range), s.want) << s.raw << " " << s.off << " " << s.range;
  EXPECT_EQ(phyDpdBackOffPhase(118), 28u);
  EXPECT_EQ(phyDpdBackOffPhase(50), 0u);
  EXPECT_EQ(phyDpdBackOffPhase(600), 506u);
  Booted b(chip);
  struct Clip {
    int16_t lo, hi;
    bool accepted;
  } clips[] = {{-600, 500, true}, {-600, 700, false}, {-600, 600, true}, {0, 0, true}, {-1200, 1100, true}};
  for (const Clip& c : clips) {
    static int16_t y[2048];
    std::memset(y, 0, sizeof y);
    y[2 * 10] = c.lo, y[2 * 200] = c.hi;
    y[2 * 300] = 2000;  // past the first 256 samples: not looked at
    y[2 * 20 + 1] = 3000;  // the second component: not looked at
    bool got = false;
    b.run([&] { got = phyDpdCaptureAccepted(y, 0); });
    EXPECT_EQ(got, c.accepted) << c.lo << " " << c.hi;
  }  // All samples at 1001: the low end starts at 1000 and stays there, so |1001| > |1000|.
  static int16_t high[2048];
  for (uint32_t k = 0; k < 256; ++k) high[2 * k] = 1001;
  bool got = true;
  b.run([&] { got = phyDpdCaptureAccepted(high, 0); });
  EXPECT_FALSE(got);
}

FW_TEST(DpdCal, RampWaveform) {
  Booted b(chip);
  b.run([] { phyDpdLoadRampWaveform(360, DPD_PHASE_ZERO); });
  // A 45 degree vector of the ramp: I = Q = ramp x 1000 / 1024, peak 358 at 127 and 128.
  EXPECT_EQ(dpdWaveI[127], 349);
  EXPECT_EQ(dpdWaveQ[128], 349);
  EXPECT_EQ(dpdWaveI[17], (47 * 1000) >> 10);
  EXPECT_EQ(chip.memory().hw_value(0xfb001800 + 8 * 127), 349u);
  EXPECT_EQ(chip.memory().hw_value(0xfb001804 + 8 * 127), 349u);
  // At -90 degrees (entry 118): I = x, Q = -x, in 10 bits.
  b.run([] { phyDpdLoadRampWaveform(180, 118); });
  EXPECT_EQ(dpdWaveI[127], (179 * 1000) >> 10);
  EXPECT_EQ(dpdWaveQ[127], static_cast<uint16_t>((-179 * 1000) >> 10) & 0x3ff);
  b.run([] { phyDpdLoadRampWaveform(0, 200); });
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(dpdWaveI[i] | dpdWaveQ[i], 0) << i;
}

// The attempts: on 5 GHz exactly one; on 2.4 GHz until the clipping test passes, at most
// seven (each synthesiser programming of an attempt gives the model's next loop-back
// phase); on RF 13 with its sub-variant one, with bypassDovaWA set.
FW_TEST(DpdCal, CaptureAttempts) {
  Booted b(chip);
  sim::RfModel& rf = b.rf();
  rf.pa.enabled = true;
  struct Case {
    uint32_t mhz;
    std::deque<double> phases;
    uint32_t attempts;
  } cases[] = {
      {5180, {0, 0}, 1},         // on the positive I axis: refused, but the only attempt
      {2437, {0, 180}, 1},       // inverted at once: accepted
      {2437, {0, 0, 0, 180}, 3},
      {2437, {0}, 7},            // never accepted: the last capture is used
  };
  for (const Case& c : cases) {
    b.set_freq(c.mhz);
    rf.pa.loop_phase_deg = c.phases;
    const uint32_t before = attempts_logged(), refused = phy_test::log_count("no capture passed in 7 attempts");
    run_cal(b);
    EXPECT_EQ(attempts_logged() - before, c.attempts) << c.mhz;
    EXPECT_EQ(dpdLastAttempts, c.attempts) << c.mhz;
    EXPECT_EQ(phy_test::log_count("no capture passed in 7 attempts") - refused, c.attempts == 7 ? 1u : 0u);
    EXPECT_EQ(dpdRunning, 0u);
  }
  // The accepted 2.4 GHz ramp lies on the negative I axis: the phase search found the
  // candidate whose mean Q was smallest.
  int32_t minI = 0, maxQ = 0;
  b.set_freq(2437);
  rf.pa.loop_phase_deg = {0, 180};
  run_cal(b);
  for (uint32_t s = 0; s < 1024; ++s) {
    minI = std::min<int32_t>(minI, dpdCaptureY[2 * s]);
    maxQ = std::max<int32_t>(maxQ, std::abs(dpdCaptureY[2 * s + 1]));
  }
  EXPECT_LT(minI, -500);
  EXPECT_LT(maxQ, -minI / 10);
}

// RF 13 with its sub-variant on 2.4 GHz: one attempt although it is refused.
FW_TEST(DpdCal, Rf13SubVariantMakesOneAttempt) {
  chip.wlan().phy().set_rf_version_word(1u << 14);
  Booted b(chip);
  b.rf().pa.enabled = true;
  b.rf().pa.loop_phase_deg = {0};
  b.set_freq(2437);
  phyRfConfig.rfDovaULTvariant = 3;
  phyRfConfig.bypassDovaWA = 0;
  uint32_t v = 0;
  b.run([&] { v = rfGetChipVersion(); });
  ASSERT_EQ(v, 13u);
  const uint32_t before = attempts_logged();
  run_cal(b);
  EXPECT_EQ(attempts_logged() - before, 1u);
  EXPECT_EQ(phyRfConfig.bypassDovaWA, 1);
}

// A whole calibration on 5 GHz: the estimator runs on the amplifier's ramp, the table
// is written and read back into the band's cache, and the register set is restored.
FW_TEST(DpdCal, CalibrationWritesTheTableAndItsCache) {
  Booted b(chip);
  sim::RfModel& rf = b.rf();
  rf.pa.enabled = true;
  rf.pa.loop_phase_deg = {30};
  b.set_freq(5500);
  const uint32_t r804 = chip.memory().hw_value(0xfb000804);
  phy_test::phy(chip).clear_writes();
  run_cal(b);
  EXPECT_EQ(phy_test::values_in(chip, 0xfb019000, 0xfb0197fc).size(), 512u);
  for (uint32_t i = 0; i < 128; i += 9)
    for (uint32_t k = 0; k < 5; ++k) {
      const int32_t want = dpdWork[k][i] & 0xfff;
      EXPECT_EQ(phyDpdCachedEntry(2, k, i) & 0xfff, want) << i << " " << k;
    }
  EXPECT_EQ(calTable[2][phy_cal::kDpdBand], 2);
  EXPECT_EQ(chip.memory().hw_value(0xfb000804), r804);
  // The gain field grows where the amplifier compresses.
  EXPECT_GT(dpdWork[1][100], dpdWork[1][10]);
}

// The power check: measuring transmits with one gain row and keeps the reading; the
// check without measuring reads only the PLUT.
FW_TEST(DpdCal, PowerCheckWithAndWithoutMeasuring) {
  Booted b(chip);
  sim::RfModel& rf = b.rf();
  rf.pa.enabled = true;
  rf.pa.sensed = 700;
  b.set_freq(2437);
  chip.memory().hw_set(0xfb010048, 2);
  for (uint32_t k = 0; k < 256; ++k) chip.memory().hw_set(0xfb010800 + 4 * k, k);
  // LO corrections of their own in every gain row (word 1); row 15's is then 0x101.
  b.run([] {
    for (uint32_t g = 0; g < 32; ++g) phyTxLoSetCorrection(g, g + 1, 2 * g + 3);
  });
  for (uint32_t w = 0; w < 8; ++w) chip.memory().hw_set(0xfb015800 + 32 * 15 + 4 * w, 0x100 + w);
  phy_test::phy(chip).clear_writes();
  int32_t r = -99;
  const uint32_t starts = phy_test::phy(chip).pktgen_starts();
  const uint32_t sensedLogs = phy_test::log_count("RWLAN_TPC_SENSED_PWR0_REG=");
  // The generator's start (its strobe) and the sensed-power read, on virtual time.
  sim::Register& strobe = chip.memory().reg(0xfb004014);
  sim::Register& sensed = chip.memory().reg(0xfb010034);
  const auto chained = strobe.on_write;
  uint64_t started = 0, read = 0;
  strobe.on_write = [&](uint32_t old_value, uint32_t written) {
    if (chained) chained(old_value, written);
    started = chip.clock().now();
  };
  sensed.on_read = [&] { read = chip.clock().now(); };
  b.run([&] { r = phyDpdPowerCheck(200, 16, 20, 20, 15, 1); });
  strobe.on_write = chained;
  sensed.on_read = nullptr;
  EXPECT_EQ(read - started, 100 * sim::Clock::kTicksPerSecond / 1000000);  // 100 us after the start
  EXPECT_EQ(r, 0);
  // Continuous (no packet count), the FCS on (bit 0 of the first descriptor word).
  EXPECT_EQ(chip.memory().hw_value(0xfb00406c), 0u);
  EXPECT_EQ(chip.memory().hw_value(0xfb006000) & 1u, 1u);
  EXPECT_EQ(phy_test::phy(chip).pktgen_starts() - starts, 1u);
  EXPECT_EQ(pktgenLastRate, 7u);
  // The generator's frame carries 11:22:33:44:55:66 in all three addresses: header bytes
  // 4..21, a byte an entry pair after the two words and the ten PHY-header bytes.
  const uint8_t addr[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  for (uint32_t j = 4; j < 22; ++j)
    EXPECT_EQ(chip.memory().hw_value(0xfb006000 + 4 * (14 + 2 * j)), addr[(j - 4) % 6]) << j;
  // The LO corrections of every gain index are put back.
  for (uint32_t g = 0; g < 32; ++g) {
    uint8_t lo[2] = {};
    b.run([&] { phyTxLoGetCorrection(lo, g); });
    EXPECT_EQ(lo[0], g == 15 ? 1 : g + 1) << g;
    EXPECT_EQ(lo[1], g == 15 ? 1 : 2 * g + 3) << g;
  }
  uint32_t raw = 0, idx = 0;
  std::memcpy(&raw, calTable[0] + phy_cal::kDpdSensedRaw, 4);
  std::memcpy(&idx, calTable[0] + phy_cal::kDpdPdadcIdx, 4);
  EXPECT_EQ(raw, 700u);
  EXPECT_EQ(idx, 250u);  // (700 - 200) / 2 in range 2
  // Every row of the gain table carried row 15 while the generator ran.
  const std::vector<uint32_t> row0 = phy_test::values_in(chip, 0xfb015800, 0xfb01581c);
  ASSERT_GE(row0.size(), 8u);
  EXPECT_EQ(row0[0], 0x100u);
  // ...and the channel's table is loaded again afterwards.
  EXPECT_NE(chip.memory().hw_value(0xfb015800) & 0xffff, 0x100u);
  EXPECT_EQ(phy_test::log_count("RWLAN_TPC_SENSED_PWR0_REG=") - sensedLogs, 1u);
  // Without measuring: no transmission; t - ((PLUT[250] >> 2) + 6) = 16 - 68.
  const uint32_t before = phy_test::phy(chip).pktgen_starts();
  b.run([&] { r = phyDpdPowerCheck(200, 16, 20, 20, 15, 0); });
  EXPECT_EQ(r, 16 - ((250 >> 2) + 6));
  EXPECT_EQ(phy_test::phy(chip).pktgen_starts(), before);
  // The measurement reads the sensed power now: (300 - 200) / 2 = 50, PLUT 50 -> 18 dBm.
  rf.pa.sensed = 300;
  b.run([&] { r = phyDpdMeasureTxPower(200, 20, 28, 20, 15); });
  EXPECT_EQ(r, 20 - ((50 >> 2) + 6));
  EXPECT_EQ(chip.memory().hw_value(0xfb004058) & 1u, 0u);  // the generator stopped
}

// The firmware's own table linearises the amplifier (AM/PM 10 degrees at full drive)
// up to its 1 dB compression point: gain and phase spread over the amplitudes with the
// table applied against the bare amplifier (measured: 0.96 dB -> 0.34 dB, 6.34 -> 1.33
// degrees).
FW_TEST(DpdCal, CalibratedTableLinearisesTheAmplifier) {
  Booted b(chip);
  sim::RfModel& rf = b.rf();
  rf.pa.enabled = true;
  rf.pa.alpha_p_deg = 20;
  rf.pa.loop_phase_deg = {30};
  b.set_freq(5500);
  run_cal(b);
  struct Spread {
    double lo_db = 1e9, hi_db = -1e9, lo_deg = 1e9, hi_deg = -1e9;
    void add(double i, double q, double a) {
      const double db = 20 * std::log10(std::hypot(i, q) / a), deg = std::atan2(q, i) * 180 / std::acos(-1.0);
      lo_db = std::min(lo_db, db), hi_db = std::max(hi_db, db), lo_deg = std::min(lo_deg, deg), hi_deg = std::max(hi_deg, deg);
    }
  } bare, linear;
  double small_i, small_q;
  rf.pa_output(20, 0, false, &small_i, &small_q);
  const double small_db = 20 * std::log10(std::hypot(small_i, small_q) / 20);
  for (double a = 20; a <= 500; a += 10) {
    double i, q;
    rf.pa_output(a, 0, false, &i, &q);
    if (20 * std::log10(std::hypot(i, q) / a) < small_db - 1) break;  // past the 1 dB compression point
    bare.add(i, q, a);
    rf.pa_output(a, 0, true, &i, &q);
    linear.add(i, q, a);
  }
  printf("gain spread %.2f dB -> %.2f dB, phase spread %.2f -> %.2f degrees\n", bare.hi_db - bare.lo_db,
         linear.hi_db - linear.lo_db, bare.hi_deg - bare.lo_deg, linear.hi_deg - linear.lo_deg);
  EXPECT_GT(bare.hi_db - bare.lo_db, 0.9);
  EXPECT_LT(linear.hi_db - linear.lo_db, 0.5);
  EXPECT_GT(bare.hi_deg - bare.lo_deg, 5.0);
  EXPECT_LT(linear.hi_deg - linear.lo_deg, 3.0);
}

// The front-end set-up on RF versions other than 13: the loop-back RF words, the
// filter words with 0xfb000910 by frequency, the playback and loop-back fields, and the
// channel number the channel is tuned to; the restore's words and fields after it; the
// loop-back RX gain's two writes of 0xfb000804.
FW_TEST(DpdCal, FrontEndSetUpRestoreAndChannel) {
  Booted b(chip);
  sim::AddressSpace& m = chip.memory();
  ASSERT_NE(rfGetChipVersion(), 13u);
  struct Channel {
    uint32_t mhz, number;
  } channels[] = {{2412, 1}, {2472, 13}, {2483, 15}, {2484, 14}, {3000, 14}, {4900, 14}, {5180, 36}, {5825, 165}};
  for (const Channel& c : channels) EXPECT_EQ(phyDpdChannelOfFreq(c.mhz), c.number) << c.mhz;
  struct Case {
    uint32_t mhz, r910, alt910;  // alt: the other value allowed above 5560 MHz
  } cases[] = {{2437, 0, 0}, {5320, 0, 0}, {5321, 0xf0, 0xf0}, {5560, 0xf0, 0xf0}, {5745, 0x90, 0xf0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mhz);
    b.set_freq(c.mhz);
    m.hw_set(0xfb0006ac, 0x1);
    m.hw_set(0xfb001404, 0x1ab00);
    m.hw_set(0xfb001400, 0xfffe);
    m.hw_set(0xfb001484, 0x1);
    m.hw_set(0xfb000400, 0xf0a);
    m.hw_set(0xfb013c04, 0x2);
    phy_test::phy(chip).clear_writes();
    b.run([] { phyDpdFrontEndSetup(&halGetMacContext()->hphy, 4, 0); });
    const struct {
      uint32_t address, value;
    } words[] = {{0xfb000804, 0x8005}, {0xfb000834, 0x25df}, {0xfb00084c, 0x7e3},  {0xfb000c3c, 0x80},
                 {0xfb000854, 0x3f},   {0xfb000900, 0x809c}, {0xfb000904, 0x80a1}, {0xfb000908, 0x3e03},
                 {0xfb000968, 0x1fc1}, {0xfb00096c, 0x10},   {0xfb000ab8, 0xfcd8}, {0xfb000d28, 0x1890},
                 {0xfb0006ac, 0xd},    {0xfb001404, 0x100ff}, {0xfb001400, 0xffc1}, {0xfb001484, 0x801},
                 {0xfb000400, 0xf05},  {0xfb013c04, 15}};
    for (const auto& w : words) EXPECT_EQ(m.hw_value(w.address), w.value) << std::hex << w.address;
    const std::vector<uint32_t> w910 = phy_test::phy(chip).writes_to(0xfb000910);
    ASSERT_EQ(w910.size(), 3u);
    EXPECT_EQ(w910[0], 0xc0u);
    EXPECT_EQ(w910[1], 0u);
    EXPECT_TRUE(w910[2] == c.r910 || w910[2] == c.alt910) << w910[2];
    // No waveform asked for: the tone memory is not written.
    EXPECT_TRUE(phy_test::phy(chip).writes_to(0xfb001800).empty());
  }
  // The restore.
  m.hw_set(0xfb0006ac, 0xff);
  m.hw_set(0xfb000854, 0xf3);
  m.hw_set(0xfb000400, 0xf5);
  m.hw_set(0xfb013c04, 0x1f);
  b.run([] { phyDpdRestoreFrontEnd(); });
  const struct {
    uint32_t address, value;
  } back[] = {{0xfb000804, 0x864}, {0xfb000834, 0x39df}, {0xfb00084c, 0x7e4}, {0xfb0006ac, 0xfb},
              {0xfb000854, 0xf8},  {0xfb000900, 0},      {0xfb000904, 0x8781}, {0xfb000908, 3},
              {0xfb000910, 0x78},  {0xfb000968, 0},      {0xfb00096c, 0},      {0xfb000400, 0xf0},
              {0xfb013c04, 0x1c}};
  for (const auto& w : back) EXPECT_EQ(m.hw_value(w.address), w.value) << std::hex << w.address;
  phy_test::phy(chip).clear_writes();
  b.run([] { phyDpdSetRxGain(12); });
  EXPECT_EQ(phy_test::phy(chip).writes_to(0xfb000804), (std::vector<uint32_t>{0x864, 0x8185}));
}

}  // namespace
