// The RF calibrations against the chip's RF front-end model: RX DC offset, the
// shared helpers, the presence check, the envelope-detector settings, the
// temperature compensation and the cold-boot block. Algorithm cases run on the
// core from a firmware test component.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "phy_cal.h"
#include "phy_cal_waveforms.h"
#include "phy_test_support.h"

namespace {

using phy_test::phy;

using phy_test::Booted;

constexpr uint32_t kDco = 0xfb000acc;
constexpr uint32_t kEstI = 0xfb013cbc;  // the AGC variant of the rig's chip

FW_TEST(RxDco, SearchFindsTheModelsCentreAndCachesIt) {
  Booted b(chip);
  b.set_freq(5180);
  b.rf().dc = {40, 200, 2, false};
  chip.memory().hw_set(kDco, 0x8080);  // so that the first pair (0, 0) is a change
  uint32_t reads = 0;
  chip.memory().reg(kEstI).on_read = [&] { ++reads; };
  b.run([] { phyRxDcoCal(2); });
  const uint32_t codes = chip.memory().hw_value(kDco);
  EXPECT_NEAR(static_cast<int>(codes >> 8 & 0xff), 40, 1);
  EXPECT_NEAR(static_cast<int>(codes & 0xff), 200, 1);
  EXPECT_EQ(calTable[1][phy_cal::kRxDcoI], codes >> 8 & 0xff);
  EXPECT_EQ(calTable[1][phy_cal::kRxDcoQ], codes & 0xff);
  EXPECT_EQ(reads, 8u * 2);  // a fresh estimate on the first poll of each of the 8 measurements
  // A stuck estimate: 8 unchanged polls per measurement, and still codes in 1..255.
  b.rf().dc.stuck = true;
  reads = 0;
  b.run([] { phyRxDcoCal(2); });
  EXPECT_EQ(reads, 8u * 9);
  const uint32_t stuck = chip.memory().hw_value(kDco);
  for (uint32_t c : {stuck >> 8 & 0xff, stuck & 0xff}) {
    EXPECT_GE(c, 1u);
    EXPECT_LE(c, 255u);
  }
  // The half-scale routine: the search ends at (255, 1) and stores (127, 0).
  b.rf().dc = {400, 1, 2, false};  // I always below the centre, Q at or above it from code 1
  b.run([] { phyRxDcoCalHalfScale(5); });
  EXPECT_EQ(chip.memory().hw_value(kDco) & 0xffff, 127u << 8 | 0u);
  EXPECT_EQ(calTable[1][phy_cal::kRxDcoI], 127);
  EXPECT_EQ(calTable[1][phy_cal::kRxDcoQ], 0);
  // Codes the model centres on (40, 200), halved: the 5 GHz start's routine.
  b.rf().dc = {40, 200, 2, false};
  b.run([] { phyRxDcoCalHalfScale(5); });
  EXPECT_NEAR(static_cast<int>(calTable[1][phy_cal::kRxDcoI]), 20, 1);
  EXPECT_NEAR(static_cast<int>(calTable[1][phy_cal::kRxDcoQ]), 100, 1);
  // Restore puts the band's codes back.
  chip.memory().hw_set(kDco, 0xffff0000);
  b.run([] { phyRxDcoRestoreFromCache(); });
  EXPECT_EQ(chip.memory().hw_value(kDco), 0xffff0000u | calTable[1][0] << 8 | calTable[1][1]);
}

// The successive approximation as the search's rules give it, on the model's estimate
// 2 x (code - centre): the sign at code 0 first, then steps of 64 down to 1 from 128.
uint32_t reference_search(int32_t centre) {
  auto dc = [&](int32_t code) { return std::max(-512, std::min(511, 2 * (code - centre))); };
  const bool neg0 = dc(0) < 0;
  int32_t c = 128;
  for (int32_t step = 64; step > 0; step /= 2) c += (dc(c) < 0) == neg0 ? step : -step;
  return static_cast<uint32_t>(c) & 0xff;
}

FW_TEST(RxDco, SearchEndsWhereItsStepsLeadAndThePathIsRestored) {
  Booted b(chip);
  b.set_freq(5180);
  auto& mem = chip.memory();
  const uint32_t bw = agcAddr(RWLAN_AGC_BANDWIDTH_CONFIG_REG), rc24 = agcAddr(RWLAN_AGC_RC24_REG),
                 sat = agcAddr(RWLAN_AGC_SAT_STEP_REG), rd1c = agcAddr(RWLAN_AGC_RD1C_REG),
                 rd00 = agcAddr(RWLAN_AGC_RD00_REG);
  struct Case {
    int32_t ci, cq;
    uint32_t mode, override;
  } cases[] = {{40, 200, 2, 1}, {128, 127, 1, 0}, {0, 255, 2, 0}, {1, 254, 3, 1}, {64, 192, 2, 1}, {129, 3, 0, 0}};
  for (const Case& c : cases) {
    b.rf().dc = {c.ci, c.cq, 2, false};
    mem.hw_set(kDco, 0x8080);
    mem.hw_set(bw, 0x9);
    mem.hw_set(rc24, c.override << 7 | 0x100);
    mem.hw_set(rd1c, 0x80);
    mem.hw_set(sat, 0x80);
    mem.hw_set(0xfb000a64, 0xc00);
    mem.hw_set(0xfb000ac4, 0x78);
    mem.hw_set(0xfb008000, 5);
    phy(chip).clear_writes();
    const uint32_t mode = c.mode;
    b.run([mode] { phyRxDcoCal(mode); });
    const std::string what = std::to_string(c.ci) + ", " + std::to_string(c.cq);
    EXPECT_EQ(mem.hw_value(kDco) & 0xffff, reference_search(c.ci) << 8 | reference_search(c.cq)) << what;
    EXPECT_EQ(calTable[1][phy_cal::kRxDcoI], reference_search(c.ci)) << what;
    EXPECT_EQ(calTable[1][phy_cal::kRxDcoQ], reference_search(c.cq)) << what;
    // Set-up while it runs.
    EXPECT_EQ(phy(chip).writes_to(bw).front(), 15u) << what;
    EXPECT_EQ(phy(chip).writes_to(rc24).front(), 0x100u) << what;  // the override bit cleared
    EXPECT_EQ(phy(chip).writes_to(0xfb008000).front(), 0u) << what;
    EXPECT_EQ(mem.hw_value(0xfb000a64), (c.mode & 3) << 10 | 0x4200) << what;
    EXPECT_EQ(mem.hw_value(0xfb000ac4), 0x87u) << what;
    EXPECT_EQ(phy(chip).last_write(0xfb000ac8), 0xc700u) << what;
    EXPECT_EQ(phy(chip).writes_to(sat).front(), 0x80u) << what;  // bit 7 set, bit 6 clear
    EXPECT_EQ(phy(chip).writes_to(rd1c).front() & 0x7f, 60u) << what;
    EXPECT_EQ(phy(chip).writes_to(rd00).front() & 0xff, 0u) << what;
    // Restore.
    EXPECT_EQ(mem.hw_value(bw), 0x9u) << what;
    EXPECT_EQ(mem.hw_value(rc24) >> 7 & 3, 2 | c.override) << what;
    EXPECT_EQ(mem.hw_value(sat) & 0xc0, 0x40u) << what;
    EXPECT_EQ(mem.hw_value(rd1c) & 0xff, 0x80u | 10u) << what;
    EXPECT_EQ(mem.hw_value(rd00) & 0xff, 0x50u) << what;
  }
  // Each measurement forces the RX gain to the initial gain (bits 6..0).
  mem.hw_set(agcAddr(RWLAN_AGC_RC38_REG), 1);
  mem.hw_set(agcAddr(RWLAN_AGC_INIT_GAIN_REG), 0xc6);
  phy(chip).clear_writes();
  b.run([] { phyRxDcoCal(2); });
  const std::vector<uint32_t> forced = phy(chip).writes_to(rc24);
  EXPECT_NE(std::find_if(forced.begin(), forced.end(), [](uint32_t v) { return (v & 0xff) == 0xc6; }), forced.end());
  mem.hw_set(agcAddr(RWLAN_AGC_RC38_REG), 0);
  // The search alone keeps the two AGC fields it borrows.
  mem.hw_set(rd1c, 0xff);
  mem.hw_set(rd00, 0x1ab);
  uint32_t i = 0, q = 0;
  b.run([&] { phyRxDcoSearch(&i, &q); });
  EXPECT_EQ(mem.hw_value(rd1c), 0xffu);
  EXPECT_EQ(mem.hw_value(rd00) & 0xff, 0xabu);
  EXPECT_EQ(i, reference_search(129));
  EXPECT_EQ(q, reference_search(3));
}

FW_TEST(RxDco, DcMeasurementReadsBothBranches) {
  Booted b(chip);
  auto& mem = chip.memory();
  const uint32_t bw = agcAddr(RWLAN_AGC_BANDWIDTH_CONFIG_REG);
  b.rf().dc = {100, 150, 2, false};
  b.rf().dc.rf_gain = 0;
  mem.hw_set(kDco, 0x8080);
  mem.hw_set(bw, 0x6);
  mem.hw_set(0xfb008008, 0x3);
  phy(chip).clear_writes();
  int32_t i = 0, q = 0;
  b.run([&] { phyCalMeasureDc(&i, &q); });
  EXPECT_EQ(i, 2 * (128 - 100));
  EXPECT_EQ(q, 2 * (128 - 150));
  EXPECT_EQ(phy(chip).writes_to(0xfb008000), (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(phy(chip).writes_to(0xfb008008), (std::vector<uint32_t>{0x3, 0x7}));
  EXPECT_EQ(phy(chip).writes_to(0xfb008004), (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(phy(chip).writes_to(bw), (std::vector<uint32_t>{15, 0x6}));
}

FW_TEST(RxDco, EstimateDecodingAndSweepTie) {
  struct Raw {
    uint32_t raw;
    int16_t value;
  } raws[] = {{512, -1024}, {511, 1022}, {0, 0}, {1023, -2}, {1024, 0}};
  for (const Raw& r : raws) EXPECT_EQ(phyRxDcoEstimateValue(r.raw), r.value) << r.raw;
  Booted b(chip);
  // Codes 40 and 168 both read 0 in the low 8 bits of the 11-bit result: the lower wins.
  b.rf().dc = {40, 100, 2, false};
  b.run([] { phyRxDcoSweep(20, 0); });
  EXPECT_EQ(chip.memory().hw_value(kDco) & 0xffff, 40u << 8 | 100u);
}

FW_TEST(CalHelpers, BandsTonesFixedPointAndToneLists) {
  Booted b(chip);
  struct Band {
    uint32_t mhz, band;
  } bands[] = {{4999, 0}, {5000, 1}, {5729, 2}, {5730, 3}, {6000, 0}};
  for (const Band& k : bands) {
    b.set_freq(k.mhz);
    uint32_t got = 9;
    b.run([&] { got = phyCal_GetBand(); });
    EXPECT_EQ(got, k.band) << k.mhz;
  }
  chip.memory().hw_set(0xfb001400, 0x3f);
  b.run([] { phyCal_SetTone(-2); });
  EXPECT_EQ(chip.memory().hw_value(0xfb001400) & 0x3f, 1u);
  EXPECT_EQ(chip.memory().hw_value(0xfb001404) & 0xffff, 0x80ffu);
  phy(chip).clear_writes();
  b.run([] { phyCal_SetTone(3); });
  EXPECT_TRUE(phy(chip).writes().empty());
  EXPECT_EQ(phyCal_ToneToFftBin(0), 1u);
  EXPECT_EQ(phyCal_ToneToFftBin(-32), 0u);
  EXPECT_EQ(phyCal_SignExtend(0x1ff, 9), -1);
  EXPECT_EQ(phyCal_SignExtend(0x80000001u, 32), INT32_MIN + 1);  // all 32 bits
  EXPECT_EQ(phyCal_SignExtend(0x17f, 8), 127);
  EXPECT_EQ(phyCal_Saturate(300, 9), 255);
  EXPECT_EQ(phyCal_Saturate(-300, 9), -256);
  EXPECT_EQ(phyCal_OrSignExtend(0x100, 9), -256);
  EXPECT_EQ(phyCal_ClampUnsigned(300, 8), 255u);
  struct List {
    uint8_t bw;
    uint32_t mode;
    std::vector<int32_t> tones;
  } lists[] = {
      {20, 2, {-12, 12}},
      {80, 2, {-48, 48}},
      {20, 0, {-30, -24, -18, -12, -6, 4, 6, 12, 18, 24, 30}},
      {40, 1, {-12, 4, 12, 24, 36, 48, 60}},
      {30, 0, {}},  // no step for 30 MHz: the zeroed record
      {30, 1, {}},
      {20, 7, {}},
  };
  phyRfConfig.oneToneCal = 0;  // (the boot's housekeeping IQ calibration leaves it set)
  for (const List& l : lists) {
    phyCalBw.rxBwMHz = l.bw;
    tPhyToneList list;
    calUtils_compCalBwToneIdx_new(&list, l.mode, 2);
    EXPECT_EQ(std::vector<int32_t>(list.tones, list.tones + list.count), l.tones) << int(l.bw) << " " << l.mode;
    EXPECT_EQ(list.bwMHz, l.tones.empty() ? 0 : l.bw);
  }
  phyRfConfig.oneToneCal = 1;
  phyCalBw.rxBwMHz = 40;
  tPhyToneList one;
  calUtils_compCalBwToneIdx_new(&one, 2, 2);
  EXPECT_EQ(one.count, 1);
  EXPECT_EQ(one.tones[0], 24);
  // The centre-tap design from the single tone.
  const tPhyCplx imb[2] = {{7, -3}, {100, 100}};
  tPhyQcorOut out;
  calUtils_compQcor(&out, imb, 5, &one, 0, 2);
  EXPECT_EQ(out.a[2], 7);
  EXPECT_EQ(out.b[2], -3);
  EXPECT_EQ(out.a[0] | out.a[1] | out.a[3] | out.a[4], 0);
  phyRfConfig.oneToneCal = 0;
  phyCalBw.rxBwMHz = 20;
  tPhyToneList two;
  calUtils_compCalBwToneIdx_new(&two, 2, 2);
  calUtils_compQcor(&out, imb, 5, &two, 0, 2);
  EXPECT_EQ(out.a[2], (7 + 100) / 2);
  EXPECT_EQ(out.b[2], 100);
}

// The correction design from tones that all agree: no deviation, a zero FFT input, and
// the means alone in the middle tap. The means cover the list's tones (11 at most),
// never the entries past them.
FW_TEST(CalHelpers, CorrectionDesignOfEqualTonesIsTheirMean) {
  Booted b(chip);
  const struct {
    uint16_t count;
    uint32_t tapMode, designMode, taps;
  } rows[] = {{5, 0, 0, 5}, {3, 1, 1, 3}, {13, 0, 1, 5}, {11, 2, 0, 5}};
  for (const auto& r : rows) {
    tPhyCplx imb[16];
    for (uint32_t k = 0; k < 16; ++k) imb[k] = k < std::min<uint32_t>(r.count, 11) ? tPhyCplx{40, -20} : tPhyCplx{900, 700};
    tPhyToneList list{};
    list.count = r.count;
    tPhyQcorOut out;
    b.run([&] { calUtils_compQcor(&out, imb, r.taps, &list, r.tapMode, r.designMode); });
    const uint32_t c = (r.taps - 1) / 2;
    EXPECT_EQ(out.taps, r.taps) << r.count;
    for (uint32_t i = 0; i < r.taps; ++i) {
      EXPECT_EQ(out.a[i], i == c ? 40 : 0) << r.count << " tap " << i;
      EXPECT_EQ(out.b[i], i == c ? -20 : 0) << r.count << " tap " << i;
    }
  }
}

// The shared helpers' register rules: the sub-band of the programmed frequency, the
// TX control hold, the fixed TX gain, tone on and off, and the 5 GHz register.
FW_TEST(CalHelpers, SubBandsTxHoldGainToneAnd5gRegister) {
  Booted b(chip);
  const struct {
    uint32_t mhz, sub;
  } subs[] = {{4999, 0}, {5000, 1}, {5259, 1}, {5260, 2}, {5499, 2}, {5500, 3},
              {5659, 3}, {5660, 4}, {5764, 4}, {5765, 5}, {5999, 5}, {6000, 0}};
  for (const auto& k : subs) {
    b.set_freq(k.mhz);
    uint32_t got = 9;
    b.run([&] { got = phyCal_GetSubBand(); });
    EXPECT_EQ(got, k.sub) << k.mhz;
  }
  // The TX control word is held at 0 only while bit 6 of 0xfb016400 and bit 9 of
  // 0xfb016404 are both set; the release writes it back.
  const struct {
    uint32_t r400, r404;
    bool held;
  } holds[] = {{1u << 6, 1u << 9, true}, {1u << 6, 0, false}, {0, 1u << 9, false}};
  for (const auto& h : holds) {
    chip.memory().hw_set(0xfb016400, h.r400);
    chip.memory().hw_set(0xfb016404, h.r404);
    chip.memory().hw_set(0xfb015008, 0x1234);
    b.run([] { phyCal_HoldTxCtrl(); });
    EXPECT_EQ(chip.memory().hw_value(0xfb015008), h.held ? 0u : 0x1234u) << h.r400 << " " << h.r404;
    b.run([] { phyCal_ReleaseTxCtrl(); });
    EXPECT_EQ(chip.memory().hw_value(0xfb015008), 0x1234u);
  }
  // Fixed TX gain (7, -3): bits 10..0 of both gain registers = 7 << 6 | 36, applied
  // through 0xfb010014, with 0x13008 ORed with 0xa2 meanwhile.
  chip.memory().hw_set(0xfb010000, 0xffffffff);
  chip.memory().hw_set(0xfb010004, 0);
  chip.memory().hw_set(0xfb013008, 0x1);
  phy(chip).clear_writes();
  b.run([] { phyCal_SetTxGain(7, -3); });
  EXPECT_EQ(chip.memory().hw_value(0xfb010000), 0xfffff800u | 7u << 6 | 36u);
  EXPECT_EQ(chip.memory().hw_value(0xfb010004), 7u << 6 | 36u);
  EXPECT_EQ(phy_test::values_in(chip, 0xfb010014, 0xfb010014), std::vector<uint32_t>{1});
  EXPECT_EQ(phy_test::values_in(chip, 0xfb013008, 0xfb013008), (std::vector<uint32_t>{0xa3, 0x1}));
  // Tone on: bit 15 of 0xfb001400, 0 to 0xfb015008, 0xfb015000 bit 7 off and 0x44 on.
  chip.memory().hw_set(0xfb001400, 0x2);
  chip.memory().hw_set(0xfb015000, 0x80);
  b.run([] { phyCal_ToneOn(); });
  EXPECT_EQ(chip.memory().hw_value(0xfb001400), 0x8002u);
  EXPECT_EQ(chip.memory().hw_value(0xfb015008), 0u);
  EXPECT_EQ(chip.memory().hw_value(0xfb015000), 0x44u);
  // Tone off: {bit 6 off, 0x84 on; 0xc4 off; 0xffff}, bit 15 of 0xfb001400 off,
  // {0; bit 7 off, 0x44 on}, then the first step again.
  chip.memory().hw_set(0xfb015000, 0x40);
  phy(chip).clear_writes();
  b.run([] { phyCal_ToneOff(); });
  EXPECT_EQ(phy_test::values_in(chip, 0xfb015000, 0xfb015000), (std::vector<uint32_t>{0x84, 0, 0x44, 0x84, 0}));
  EXPECT_EQ(phy_test::values_in(chip, 0xfb015008, 0xfb015008), (std::vector<uint32_t>{0xffff, 0, 0xffff}));
  EXPECT_EQ(chip.memory().hw_value(0xfb001400), 0x2u);
  // 0x5c0 to 0xfb0006a4 only with the enable byte, a 5 GHz band and driver type 1.
  b.set_freq(5180);
  for (uint8_t enable : {0, 1}) {
    chip.memory().hw_set(0xfb0006a4, 0);
    b.run([enable] {
      const uint32_t driver = halGetMacContext()->gDriverType;
      const uint8_t kept = phyRfConfig.set5gRegEnable;
      halGetMacContext()->gDriverType = 1;
      phyRfConfig.set5gRegEnable = enable;
      phyCal_Set5gReg();
      halGetMacContext()->gDriverType = driver;
      phyRfConfig.set5gRegEnable = kept;
    });
    EXPECT_EQ(chip.memory().hw_value(0xfb0006a4), enable ? 0x5c0u : 0u);
  }
}

// The loop-back selection: the common writes, the mode field, and the band choice by
// bit 8 of 0xfb000000 (bit 9 beside it must not count).
FW_TEST(CalHelpers, LoopbackModeFollowsBitEight) {
  Booted b(chip);
  const struct {
    uint32_t mode, r0;
    uint32_t r400, c30, d04, e0c, e10, e20;
  } rows[] = {
      {0, 0, 0x00, 0xfc00, 0, 0, 0, 0},
      {1, 1u << 8, 0x01, 0, 0xfe00, 0, 0, 0},
      {1, 1u << 9, 0x01, 0xfc00, 0, 1u << 4, 0, 0},
      {2, 1u << 8, 0x12, 0, 0, 0, 0, 0},
      {2, 0, 0x12, 0xfc00, 0, 1u << 4, 0, 0},
      {3, 0, 0x13, 0xfc00, 0, 0, 0, 1u << 13},
      {3, 1u << 8, 0x13, 0, 0, 0, 1u << 15, 0},
      {3, 1u << 9, 0x13, 0xfc00, 0, 0, 0, 1u << 13},
      {5, 1u << 9, 0x15, 0xfc00, 0, 0, 0, 0},
  };
  sim::AddressSpace& m = chip.memory();
  for (const auto& r : rows) {
    m.hw_set(0xfb000000, r.r0);
    for (uint32_t a : {0xfb000400u, 0xfb000c30u, 0xfb000e0cu, 0xfb000e10u, 0xfb000e20u}) m.hw_set(a, 0);
    m.hw_set(0xfb000d04, 0x5);
    m.hw_set(0xfb000e08, 3u << 11);
    b.run([&] { phyCal_SetLoopbackMode(r.mode); });
    EXPECT_EQ(m.hw_value(0xfb000400) & 0x1f, r.r400) << r.mode << " " << r.r0;
    EXPECT_EQ(m.hw_value(0xfb000c30), r.c30) << r.mode << " " << r.r0;
    EXPECT_EQ(m.hw_value(0xfb000d04), r.d04) << r.mode << " " << r.r0;
    EXPECT_EQ(m.hw_value(0xfb000e0c), r.e0c) << r.mode << " " << r.r0;
    EXPECT_EQ(m.hw_value(0xfb000e10), r.e10) << r.mode << " " << r.r0;
    EXPECT_EQ(m.hw_value(0xfb000e20), r.e20) << r.mode << " " << r.r0;
    EXPECT_EQ(m.hw_value(0xfb000e08) & 0x1800, r.mode == 1 || r.mode == 2 ? 0x1800u : 0u) << r.mode << " " << r.r0;
    EXPECT_EQ(m.hw_value(0xfb000e04), 0xe400u) << r.mode << " " << r.r0;
    if (r.mode == 0 || r.mode > 2) {
      EXPECT_EQ(m.hw_value(0xfb000e00), 0xb3d8u) << r.mode << " " << r.r0;
    }
  }
  // The mode's single bits are set into what the registers hold.
  const struct {
    uint32_t mode, r0, address, expected;
  } ors[] = {{3, 1u << 8, 0xfb000e10, 0x8001}, {3, 0, 0xfb000e20, 0x2001}, {1, 0, 0xfb000e0c, 0x11}};
  for (const auto& o : ors) {
    m.hw_set(0xfb000000, o.r0);
    m.hw_set(o.address, 0x1);
    b.run([&] { phyCal_SetLoopbackMode(o.mode); });
    EXPECT_EQ(m.hw_value(o.address), o.expected) << o.mode << " " << o.r0;
  }
  // The loop-back path on holds the TX control word around its three ORs and
  // releases it: the held word is back afterwards; the bits already set stay.
  m.hw_set(0xfb016400, 1u << 6);
  m.hw_set(0xfb016404, 1u << 9 | 1);
  m.hw_set(0xfb016408, 0x1);
  m.hw_set(0xfb015008, 0x1234);
  phy(chip).clear_writes();
  b.run([] { phyCal_LoopbackOn(0); });
  EXPECT_EQ(phy_test::values_in(chip, 0xfb015008, 0xfb015008), (std::vector<uint32_t>{0, 0x1234}));
  EXPECT_EQ(m.hw_value(0xfb016404), 1u << 9 | 0x40 | 1);
  EXPECT_EQ(m.hw_value(0xfb016408), 0x2du);
  EXPECT_EQ(m.hw_value(0xfb016008) & 0xd, 0xdu);
}

// On RF chip 13 modes 1 and 2 write 0x7019 to 0xfb000e00 with 0 to 0xfb000e04 and
// 0x800 to 0xfb000e08 before the common 0xe400 and the ORed 0x1800.
FW_TEST(CalHelpers, LoopbackModeOnRfChip13) {
  phy(chip).set_rf_version_word(1u << 14);  // RF version 13
  Booted b(chip);
  sim::AddressSpace& m = chip.memory();
  for (const uint32_t mode : {1u, 2u}) {
    m.hw_set(0xfb000e08, 0);
    phy(chip).clear_writes();
    b.run([mode] { phyCal_SetLoopbackMode(mode); });
    EXPECT_EQ(phy_test::values_in(chip, 0xfb000e00, 0xfb000e00), (std::vector<uint32_t>{0xb3d8, 0x7019})) << mode;
    EXPECT_EQ(phy_test::values_in(chip, 0xfb000e04, 0xfb000e04), (std::vector<uint32_t>{0xe400, 0, 0xe400})) << mode;
    EXPECT_EQ(phy_test::values_in(chip, 0xfb000e08, 0xfb000e08), (std::vector<uint32_t>{0, 0x800, 0x1800})) << mode;
  }
}

FW_TEST(CalHelpers, HardwareFftMatchesTheEngine) {
  Booted b(chip);
  tPhyCplx in[64], out[64];
  int32_t ii[64], qq[64], ei[64], eq[64];
  for (int k = 0; k < 64; ++k) {
    in[k] = {(k * 37) % 61 - 30, (k * 11) % 23 - 11};
    ii[k] = in[k].i * 4;
    qq[k] = in[k].q * 4;
  }
  // The loop-back bits are ORed in for the run and the saved values written back.
  chip.memory().hw_set(0xfb016404, 0x1);
  chip.memory().hw_set(0xfb016408, 0x1);
  chip.memory().hw_set(0xfb008000, 0x5);
  chip.memory().hw_set(0xfb00d000, 0);
  chip.memory().hw_set(0xfb016008, 0x12);
  chip.memory().hw_set(0xfb008054, 0x20);
  chip.memory().hw_set(0xfb008058, 0x40);
  sim::Register& freeze = chip.memory().reg(0xfb00d000);
  const auto chained = freeze.on_write;
  std::vector<uint32_t> frozen;
  freeze.on_write = [&](uint32_t old_value, uint32_t written) {
    if (chained) chained(old_value, written);
    frozen.push_back(written);
  };
  phy(chip).clear_writes();
  b.run([&] { phyCal_HwFft(in, out, 2); });
  freeze.on_write = chained;
  // The engine: 3 to run, 0 after it, the capture frozen (1) for the read-out; both words
  // back as they were.
  EXPECT_EQ(phy_test::values_in(chip, 0xfb008000, 0xfb008000), (std::vector<uint32_t>{3, 0, 0x5}));
  EXPECT_EQ(frozen, (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(phy_test::values_in(chip, 0xfb016404, 0xfb016404), (std::vector<uint32_t>{0x41, 0x1}));
  EXPECT_EQ(phy_test::values_in(chip, 0xfb016408, 0xfb016408), (std::vector<uint32_t>{0x2d, 0x1}));
  EXPECT_EQ(phy_test::values_in(chip, 0xfb016008, 0xfb016008), (std::vector<uint32_t>{0x12 | 0xd}));
  EXPECT_EQ(phy_test::values_in(chip, 0xfb008054, 0xfb008054), (std::vector<uint32_t>{0x21, 0x20}));
  EXPECT_EQ(phy_test::values_in(chip, 0xfb008058, 0xfb008058), (std::vector<uint32_t>{0x41, 0x40}));
  sim::RfModel::fft_engine(ii, qq, ei, eq);
  for (uint32_t s = 0; s < 64; ++s) {
    EXPECT_EQ(out[phyCal_BitReverse6(s)].i, ei[s]) << s;
    EXPECT_EQ(out[phyCal_BitReverse6(s)].q, eq[s]) << s;
  }
  // A held engine: the waits end and the stale capture is read.
  b.rf().hold_engine = true;
  b.run([&] { phyCal_HwFft(in, out, 0); });
  EXPECT_TRUE(wlan_test::logged("\nalert cal measure did not return from busy, timeout\n"));
}

// Calibration mode (bits 3..0 of 0xfb000694 = 0b1010 to enter, 0 to leave, 1 ms settle),
// the AGC gain reset and the RX gain override repeated as often as 0xfb013c38 says.
FW_TEST(CalHelpers, CalModeAgcResetAndRxGainOverride) {
  Booted b(chip);
  sim::AddressSpace& m = chip.memory();
  const auto ticks = [](uint64_t us) { return us * 192 / 10; };  // 19.2 MHz
  const struct {
    uint32_t leave, before, after;
  } modes[] = {{0, 0xf5f5, 0xf5fa}, {0, 0xf0f0, 0xf0fa}, {1, 0xf5fa, 0xf5f0}, {7, 0x0f, 0}};
  for (const auto& c : modes) {
    m.hw_set(0xfb000694, c.before);
    uint64_t t0 = 0, t1 = 0;
    b.run([&] {
      t0 = chip.clock().now();
      phyCal_SetCalMode(c.leave);
      t1 = chip.clock().now();
    });
    EXPECT_EQ(m.hw_value(0xfb000694), c.after) << c.leave << " " << c.before;
    EXPECT_EQ(t1 - t0, ticks(1000)) << c.leave;
  }
  // The gain reset: the AGC held in reset (1, then 0) around clearing bits 7..0.
  m.hw_set(0xfb013c24, 0x1ff);
  phy(chip).clear_writes();
  b.run([] { phyCal_ResetAgcGain(); });
  EXPECT_EQ(m.hw_value(0xfb013c24), 0x100u);
  EXPECT_EQ(phy_test::values_in(chip, 0xfb013c00, 0xfb013c00), (std::vector<uint32_t>{1, 0}));
  // {override, gain, count in 0xfb013c38, the gain word}: bit 7 the override, bits 6..0
  // the gain, each time applied through bit 0 of 0xfb013c28; 0xfb015008 gets bit 2 set
  // meanwhile and its value back after.
  const struct {
    uint32_t override, gain, count, word;
  } gains[] = {{1, 0x45, 3, 0x1c5}, {0, 0xc5, 2, 0x145}, {1, 0x10, 1, 0x190}, {1, 0x7f, 0, 0x133}};
  for (const auto& g : gains) {
    m.hw_set(0xfb013c24, 0x133);
    m.hw_set(0xfb013c28, 0x20);
    m.hw_set(0xfb013c38, g.count);
    m.hw_set(0xfb015008, 0x1230);
    phy(chip).clear_writes();
    b.run([&] { phyCal_SetRxGainOverride(g.override, g.gain); });
    EXPECT_EQ(m.hw_value(0xfb013c24), g.word) << g.gain << " " << g.count;
    EXPECT_EQ(phy_test::values_in(chip, 0xfb013c24, 0xfb013c24).size(), g.count) << g.count;
    EXPECT_EQ(phy_test::values_in(chip, 0xfb013c28, 0xfb013c28), std::vector<uint32_t>(g.count, 0x21)) << g.count;
    EXPECT_EQ(phy_test::values_in(chip, 0xfb015008, 0xfb015008), (std::vector<uint32_t>{0x1234, 0x1230}));
  }
  m.hw_set(0xfb013c38, 1);
  b.run([] { phyCal_ForceRxGain(0x12); });
  EXPECT_EQ(m.hw_value(0xfb013c24) & 0xff, 0x92u);
  m.hw_set(0xfb013c28, 0x20);
  b.run([] { phyCal_AgcApply(); });
  EXPECT_EQ(m.hw_value(0xfb013c28), 0x21u);
  b.run([] { phyCal_AgcApplyWrite(); });
  EXPECT_EQ(m.hw_value(0xfb013c28), 1u);
}

// The loop-back path on and off as a pair: the AGC bandwidth word goes to 15 and back,
// the measurement block's set-up and its undoing; the TX gain apply without a new gain.
FW_TEST(CalHelpers, LoopbackPathOnOffAndTxGainApply) {
  Booted b(chip);
  sim::AddressSpace& m = chip.memory();
  const auto ticks = [](uint64_t us) { return us * 192 / 10; };  // 19.2 MHz
  const uint32_t wave0 = 0xfb006000, wave1 = 0xfb006000 + 8 * PHY_CAL_WAVEFORM640_ENTRIES - 4;
  m.hw_set(0xfb013c04, 0x7);
  m.hw_set(0xfb008008, 0x55);
  m.hw_set(0xfb00800c, 0);
  m.hw_set(0xfb008000, 0);
  m.hw_set(0xfb008054, 0x10);
  m.hw_set(0xfb001430, 0xff);
  m.hw_set(0xfb001400, 0xffff);
  m.hw_set(0xfb013c00, 0);
  phy(chip).clear_writes();
  b.run([] { phyCal_LoopbackOn(0); });
  EXPECT_EQ(m.hw_value(0xfb013c04), 15u);
  EXPECT_EQ(m.hw_value(0xfb000400) & 0x1f, 1u);
  EXPECT_EQ(m.hw_value(0xfb008008), 0u);
  EXPECT_EQ(m.hw_value(0xfb00800c), 0x3ffu);
  EXPECT_EQ(m.hw_value(0xfb008000), 3u);
  EXPECT_EQ(m.hw_value(0xfb008054), 0x11u);
  EXPECT_EQ(m.hw_value(0xfb001430), 0x3fu);
  EXPECT_EQ(m.hw_value(0xfb001400), 0xbfffu);
  EXPECT_EQ(m.hw_value(0xfb013c00), 1u);
  EXPECT_TRUE(phy_test::values_in(chip, wave0, wave1).empty());
  m.hw_set(0xfb013008, 0x1);
  m.hw_set(0xfb016008, 0xf);
  m.hw_set(0xfb008058, 0x3);
  phy(chip).clear_writes();
  b.run([] { phyCal_LoopbackOff(); });
  EXPECT_EQ(m.hw_value(0xfb000400) & 0x1f, 0u);
  EXPECT_EQ(phy_test::values_in(chip, 0xfb013008, 0xfb013008), (std::vector<uint32_t>{0x23, 0x1}));
  EXPECT_EQ(m.hw_value(0xfb016008), 0x3u);
  EXPECT_EQ(m.hw_value(0xfb00800c), 0x3fu);
  EXPECT_EQ(m.hw_value(0xfb008000), 0u);
  EXPECT_EQ(m.hw_value(0xfb013c04), 0x7u);
  EXPECT_EQ(m.hw_value(0xfb008058), 0x2u);
  EXPECT_EQ(m.hw_value(0xfb013c00), 0u);
  // With the waveform: all 640 entries, two words each.
  phy(chip).clear_writes();
  b.run([] {
    phyCal_LoopbackOn(1);
    phyCal_LoopbackOff();
  });
  EXPECT_EQ(phy_test::values_in(chip, wave0, wave1).size(), 2u * PHY_CAL_WAVEFORM640_ENTRIES);
  // The apply: 0xa2 ORed into 0xfb013008 for the 1 to 0xfb010014, 5 us, then restored.
  m.hw_set(0xfb013008, 0x1);
  m.hw_set(0xfb010000, 0x123);
  phy(chip).clear_writes();
  uint64_t t0 = 0, t1 = 0;
  b.run([&] {
    t0 = chip.clock().now();
    phyCal_TxGainApply();
    t1 = chip.clock().now();
  });
  EXPECT_EQ(phy_test::values_in(chip, 0xfb013008, 0xfb013008), (std::vector<uint32_t>{0xa3, 0x1}));
  EXPECT_EQ(phy_test::values_in(chip, 0xfb010014, 0xfb010014), std::vector<uint32_t>{1});
  EXPECT_EQ(m.hw_value(0xfb010000), 0x123u);
  EXPECT_EQ(t1 - t0, ticks(5));
}

// The TX calibration tone through the waveform engine: {bandwidth index, tone} ->
// amplitude word with its sign (0xfb004058's first value), phase step (0xfb004044) and
// sign word (0xfb004048); the bandwidth index 0, 1, 2 is 20, 40, 80 MHz, others 20.
FW_TEST(CalHelpers, TxToneStepsByBandwidth) {
  Booted b(chip);
  const struct {
    uint32_t bwIdx;
    int32_t t;
    uint32_t amplitude, step, sign;
  } rows[] = {
      {0, -6, 0xff, 4, 0x80},  {1, -12, 0xff, 4, 0x80}, {2, -30, 0xff, 5, 0x80}, {0, -24, 0xff, 16, 0x80},
      {0, 0, 0x280, 2, 0},     {2, 0, 0x280, 2, 0},     {0, 4, 0x37f, 8, 0x100}, {1, 4, 0x37f, 4, 0x100},
      {2, 4, 0x37f, 2, 0x100}, {0, 12, 0x7f, 8, 0},     {1, 12, 0x7f, 4, 0},     {2, 18, 0x7f, 3, 0},
      {3, 12, 0x7f, 8, 0},     {0, 8, 0x7f, 5, 0},
  };
  for (const auto& r : rows) {
    b.run([] { phyCal_StopTxTone(); });
    phy(chip).clear_writes();
    b.run([&] { phyCal_SetTxTone(r.bwIdx, r.t); });
    const std::vector<uint32_t> a = phy_test::values_in(chip, 0xfb004058, 0xfb004058);
    ASSERT_EQ(a.size(), 2u) << r.bwIdx << " " << r.t;
    EXPECT_EQ(a[0], r.amplitude) << r.bwIdx << " " << r.t;
    EXPECT_EQ(a[1], 0x102u);
    EXPECT_EQ(chip.memory().hw_value(0xfb004044), r.step) << r.bwIdx << " " << r.t;
    EXPECT_EQ(chip.memory().hw_value(0xfb004048), r.sign) << r.bwIdx << " " << r.t;
    EXPECT_EQ(chip.memory().hw_value(0xfb00405c) & 0x7f, 0u);
    EXPECT_EQ(phyTxCalState.curTone, static_cast<uint32_t>(r.t));
  }
  // The stop ends a playing tone, and writes nothing without one.
  bool playing = false;
  b.run([&] {
    phyCal_StopTxTone();
    playing = phyWfmPlaying();
  });
  EXPECT_FALSE(playing);
  phy(chip).clear_writes();
  b.run([] { phyCal_StopTxTone(); });
  EXPECT_TRUE(phy(chip).writes().empty());
}

// The 640-entry loop-back waveform: word 0 = I bits 10..0 | Q bits 4..0 << 11, word 1
// Q bits 10..5 as a signed 6-bit value sign-extended to 16 bits (Q = -33 gives 0xfffe); loaded with the TX control word held and 0x180 / 0x200 ORed into
// 0xfb016404 / 0xfb016400, then played once (amplitude 0x7f, step 1) for 100 us.
void expect_waveform640(Booted& b, bool rf13) {
  sim::Chip& chip = b.chip;
  sim::AddressSpace& m = chip.memory();
  static int16_t table[2 * PHY_CAL_WAVEFORM640_ENTRIES];
  for (uint32_t k = 0; k < PHY_CAL_WAVEFORM640_ENTRIES; ++k) {
    table[2 * k] = static_cast<int16_t>(10 * static_cast<int32_t>((k * 37) % 201) - 1000);
    table[2 * k + 1] = static_cast<int16_t>(1000 - 10 * static_cast<int32_t>((k * 53) % 201));
  }
  if (!rf13) table[1] = -33;  // the stated sample: word 1 = 0xfffe (unscaled: -33 is no multiple of 10)
  m.hw_set(0xfb016400, 1u << 6);
  m.hw_set(0xfb016404, 1u << 9);
  m.hw_set(0xfb015008, 0x1234);
  phy(chip).clear_writes();
  b.run([] { phyCal_LoadWaveform640(table); });
  for (uint32_t k = 0; k < PHY_CAL_WAVEFORM640_ENTRIES; ++k) {
    // Multiples of 10: the 7/10 scale of RF chip 13 is exact.
    const int32_t i = rf13 ? table[2 * k] / 10 * 7 : table[2 * k], q = rf13 ? table[2 * k + 1] / 10 * 7 : table[2 * k + 1];
    const uint32_t ui = static_cast<uint32_t>(i) & 0x7ff, uq = static_cast<uint32_t>(q) & 0x7ff;
    ASSERT_EQ(m.hw_value(0xfb006000 + 8 * k), ui | (uq & 0x1f) << 11) << k;
    ASSERT_EQ(m.hw_value(0xfb006004 + 8 * k), (uq >> 5 & 0x20) ? (uq >> 5) | 0xffc0 : uq >> 5) << k;
  }
  EXPECT_EQ(m.hw_value(0xfb016404), 1u << 9 | 0x180);
  EXPECT_EQ(m.hw_value(0xfb016400), 1u << 6 | 0x200);
  EXPECT_EQ(phy_test::values_in(chip, 0xfb015008, 0xfb015008), (std::vector<uint32_t>{0, 0x1234}));
  const std::vector<uint32_t> a = phy_test::values_in(chip, 0xfb004058, 0xfb004058);
  ASSERT_GE(a.size(), 2u);
  EXPECT_EQ(a[0], 0x7fu);
  EXPECT_EQ(m.hw_value(0xfb004044), 1u);
  bool playing = true;
  b.run([&] { playing = phyWfmPlaying(); });
  EXPECT_FALSE(playing);
}

FW_TEST(CalHelpers, Waveform640PackingAndPlay) {
  Booted b(chip);
  expect_waveform640(b, false);
  // The play: 100 us from the engine's start strobe to its stop.
  sim::Register& strobe = chip.memory().reg(0xfb004014);
  sim::Register& amp = chip.memory().reg(0xfb004058);
  const auto chainedStrobe = strobe.on_write;
  const auto chainedAmp = amp.on_write;
  uint64_t started = 0, stopped = 0;
  strobe.on_write = [&](uint32_t old_value, uint32_t written) {
    if (chainedStrobe) chainedStrobe(old_value, written);
    if (written & 1) started = chip.clock().now();
  };
  amp.on_write = [&](uint32_t old_value, uint32_t written) {
    if (chainedAmp) chainedAmp(old_value, written);
    if (started) stopped = stopped ? stopped : chip.clock().now();
  };
  static int16_t zeros[2 * PHY_CAL_WAVEFORM640_ENTRIES];
  b.run([] { phyCal_LoadWaveform640(zeros); });
  strobe.on_write = chainedStrobe;
  amp.on_write = chainedAmp;
  EXPECT_EQ(stopped - started, 100u * 192 / 10);
}

FW_TEST(CalHelpers, Waveform640ScaledOnRfChip13) {
  phy(chip).set_rf_version_word(1u << 14);  // RF version 13
  Booted b(chip);
  expect_waveform640(b, true);
}

// The capture: started after the tone's stop and restart, polled every 10 us up to 640
// times, stopped (0xf to 0xfb015008, bit 2 cleared); 1 when bit 4 of 0xfb015004 came.
// The statistics retry up to 60 triggers, 40 us apart, and read the 64 signed samples.
FW_TEST(CalHelpers, CaptureTriggerAndStatistics) {
  Booted b(chip);
  sim::AddressSpace& m = chip.memory();
  const auto ticks = [](uint64_t us) { return us * 192 / 10; };  // 19.2 MHz
  for (bool hold : {false, true}) {
    SCOPED_TRACE(hold);
    b.rf().hold_capture = hold;
    uint32_t done = 9;
    uint64_t t0 = 0, t1 = 0;
    phy(chip).clear_writes();
    b.run([&] {
      t0 = chip.clock().now();
      done = phyCal_CaptureTrigger();
      t1 = chip.clock().now();
    });
    EXPECT_EQ(done, hold ? 0u : 1u);
    EXPECT_EQ(phy_test::values_in(chip, 0xfb015008, 0xfb015008), (std::vector<uint32_t>{0xffff, 0, 0xf, 0xb}));
    EXPECT_EQ(m.hw_value(0xfb015000) & 0x44, 0x44u);
    if (hold) {
      EXPECT_EQ(t1 - t0, ticks(20 + 640 * 10));
    }
  }
  // 64 samples of 16 bits: -5 .. 58 and one -32768: sum >> 6, minimum, maximum.
  b.rf().hold_capture = false;
  int32_t sum = 0;
  for (uint32_t k = 0; k < 64; ++k) {
    const int32_t v = k == 17 ? -32768 : static_cast<int32_t>(k) - 5;
    m.hw_set(0xfb001500 + 4 * k, static_cast<uint32_t>(v) & 0xffff);
    sum += v;
  }
  int32_t out[3] = {};
  b.run([&] { phyCal_CaptureStats(out); });
  EXPECT_EQ((std::vector<int32_t>{out[0], out[1], out[2]}), (std::vector<int32_t>{sum >> 6, -32768, 58}));
  // A capture that never completes: 60 triggers, then the samples as they are.
  b.rf().hold_capture = true;
  phy(chip).clear_writes();
  b.run([&] { phyCal_CaptureStats(out); });
  const std::vector<uint32_t> w = phy_test::values_in(chip, 0xfb015008, 0xfb015008);
  EXPECT_EQ(std::count(w.begin(), w.end(), 0xffffu), 60);
  EXPECT_EQ(out[1], -32768);
  b.rf().hold_capture = false;
}


FW_TEST(CalPresence, ErasedPatternsSetTheirBits) {
  const uint8_t listA[] = {3, 4, 7, 10, 13, 16, 17, 19, 255};
  const uint8_t empty[] = {255};
  struct Case {
    const char* what;
    int fill;          // every byte of the cache, or -1 for a calibrated cache
    const uint8_t* list;
    int band, offset;  // one byte set to `value` (-1: none)
    uint8_t value;
    uint8_t missing;
  } cases[] = {
      {"calibrated", -1, listA, -1, 0, 0, 0},
      {"all 0xff", 0xff, listA, -1, 0, 0, 5},
      {"zeros", 0, listA, -1, 0, 0, 5},
      {"empty list checks DCO only", 0, empty, -1, 0, 0, 1},
      {"TX LO 0 in band 3", -1, listA, 3, static_cast<int>(phy_cal::kTxLo + 2 * 19 + 1), 0, 4},
      {"TX LO 0 in band 4 is not checked", -1, listA, 4, static_cast<int>(phy_cal::kTxLo + 2 * 19), 0, 0},
      {"TX IQ 255", -1, listA, 2, static_cast<int>(phy_cal::kTxIq + 26 * 7 + 10), 255, 8},
      {"DCO 255", -1, listA, 1, 1, 255, 1},
  };
  for (const Case& c : cases) {
    if (c.fill >= 0) {
      std::memset(calTable, c.fill, sizeof calTable);
    } else {
      std::memset(calTable, 0x21, sizeof calTable);  // codes of 0x21 and taps of 0x2121
    }
    if (c.band >= 0) {
      calTable[c.band][c.offset] = c.value;
      if (c.value == 255 && c.offset >= static_cast<int>(phy_cal::kTxIq)) calTable[c.band][c.offset + 1] = 0;
    }
    uint8_t missing = 0xee;
    phyCal_CheckCalDataPresent(nullptr, 0, c.list, &missing);
    EXPECT_EQ(missing, c.missing) << c.what;
  }
}

FW_TEST(EnvDet, LadderThresholdAndZeroPeak) {
  Booted b(chip);
  phyEnvDetConfig.testCaptures = 3;
  phyEnvDetConfig.clipLimit = 2047;
  uint32_t captures = 0;
  uint32_t clip_on = 3;  // the capture that clips
  uint32_t peak = 100;
  chip.memory().reg(0xfb001500).on_read = [&] {
    ++captures;
    chip.memory().hw_set(0xfb001514, captures == clip_on ? 2047 : peak);
  };
  tPhyEnvDetSetting s{};
  b.run([&] { find_env_det_settings(&s, 0, 0, 10); });
  EXPECT_EQ((std::vector<uint32_t>{s.a, s.b, s.c}), (std::vector<uint32_t>{6, 28, 16}));  // the first clipped late
  EXPECT_EQ(chip.memory().hw_value(0xfb000e24) >> 3 & 0x1fff, 6u << 10 | 28u << 5 | 16u);
  EXPECT_EQ(chip.memory().hw_value(0xfb00142c), 511000u / 200);
  struct Peak {
    uint32_t peak, threshold;
  } peaks[] = {{1, 255500}, {200, 1277}};
  for (const Peak& p : peaks) {
    captures = 0, clip_on = 0, peak = p.peak;
    b.run([&] { find_env_det_settings(&s, 0, 0, 10); });
    EXPECT_EQ(chip.memory().hw_value(0xfb00142c), p.threshold) << p.peak;
  }
  // Clipping everywhere: the lowest gain; a zero peak is counted and taken as 200.
  chip.memory().reg(0xfb001500).on_read = [&] {
    ++captures;
    chip.memory().hw_set(0xfb001514, captures <= 24 ? 0xf800u : 0);  // -(2047 + 1): the negative clip
  };
  captures = 0;
  const uint32_t zeros = phyEnvDetConfig.zeroPeaks;
  b.run([&] { find_env_det_settings(&s, 0, 0, 10); });
  EXPECT_EQ((std::vector<uint32_t>{s.a, s.b, s.c}), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(phyEnvDetConfig.zeroPeaks, zeros + 1);
  EXPECT_EQ(chip.memory().hw_value(0xfb00142c), 1277u);
}

// The initial SCPC attenuation: base 10 with the hot enable or the SCPC fuse enable,
// less x; with the fuse enable but no raw fuse the band's offset is added and the
// result clamped to 0..31; the second field adds the 11b offset, clamped to 0..31.
FW_TEST(TempComp, ScpcInitialAttenuation) {
  Booted b(chip);
  b.set_freq(2437);
  tPhyRfConfig& rf = phyRfConfig;
  const struct {
    uint8_t hot, fuse, raw;
    int8_t gain24, offset11b;
    uint32_t x, word;
  } rows[] = {
      {1, 0, 0, 0, 0, 3, 7u << 6 | 7},       {0, 0, 0, 0, 0, 0, 0},
      {0, 1, 0, 5, 2, 2, 15u << 6 | 13},     {0, 1, 0, -20, 0, 0, 0},
      {0, 1, 1, 5, 25, 0, 31u << 6 | 10},    {0, 1, 0, 30, 0, 0, 31u << 6 | 31},
      {0, 2, 0, 5, 0, 4, 6u << 6 | 6},
  };
  for (const auto& r : rows) {
    phyTempState.hotEnable = r.hot;
    rf.tempCmpTFuseEnable = r.fuse;
    rf.TFuseEnableRaw = r.raw;
    rf.custom_rf_gain_2_4G = static_cast<uint8_t>(r.gain24);
    rf.scpc_11b_vs_ofdm_offset = r.offset11b;
    const uint32_t x = r.x;
    b.run([x] { phyScpcInitialAtten(x); });
    EXPECT_EQ(chip.memory().hw_value(0xfb010050), r.word)
        << int(r.hot) << " " << int(r.fuse) << " " << int(r.raw) << " " << int(r.gain24) << " " << x;
  }
}

// The enables from the two NV bytes and the raw fuse (bit 1 of 0xfb0001b8 on an RF
// chip other than 13): the result is 16 x CLPC enable + SCPC enable.
FW_TEST(TempComp, EnablesFromTheNvAndTheFuse) {
  Booted b(chip);
  tPhyRfConfig& rf = phyRfConfig;
  const struct {
    uint8_t scpcNv, clpcNv;
    uint32_t fuseWord, result;
    uint8_t raw, scpc, clpc;
  } rows[] = {
      {0, 0, 2, 0, 0, 0, 0},  {1, 0, 2, 1, 1, 1, 0},  {0, 1, 0, 16, 0, 0, 1}, {1, 1, 2, 17, 1, 1, 1},
      {2, 1, 2, 16, 1, 0, 1}, {1, 0, 1, 1, 0, 1, 0},
  };
  for (const auto& r : rows) {
    rf.scpcTempCmpEnableNV = r.scpcNv;
    rf.clpcTempCmpEnableNV = r.clpcNv;
    rf.TFuseEnableRaw = rf.tempCmpTFuseEnable = rf.tempCmpTFuseEnableCLPC = 9;
    chip.memory().hw_set(0xfb0001b8, r.fuseWord);
    uint32_t got = 99;
    b.run([&] { got = phyTempCompEnables(); });
    EXPECT_EQ(got, r.result) << int(r.scpcNv) << " " << int(r.clpcNv) << " " << r.fuseWord;
    EXPECT_EQ((std::vector<int>{rf.TFuseEnableRaw, rf.tempCmpTFuseEnable, rf.tempCmpTFuseEnableCLPC}),
              (std::vector<int>{r.raw, r.scpc, r.clpc}))
        << int(r.scpcNv) << " " << int(r.clpcNv) << " " << r.fuseWord;
  }
}

// The closed-loop compensation: only in power modes 1 and 5; the slope by selector and
// direction (selector 1 on 2.4 GHz: -44 falling, -19 otherwise; else 0) turns the
// change since the reference into the power lookup's adjustment, clamped to -16..16.
FW_TEST(TempComp, ClpcAdjustmentBySlopeAndMode) {
  Booted b(chip);
  b.set_freq(2437);
  tPhyRfConfig& rf = phyRfConfig;
  std::memset(&rf.scpc_2G_xdB_downAt70C, 0, 8);
  chip.memory().hw_set(0xfb0001dc, 0xff);
  b.run([] { phyTempSensorFuseRead(); });
  ASSERT_EQ(phyTempState.reference, 1000);
  WLAN_LogSetMask(WLAN_MODULE_HAL, 2, 1);
  const struct {
    uint32_t mode;
    uint8_t selector;
    int32_t delta;
    const char* logged;  // nullptr: the compensation does not run
  } rows[] = {
      {5, 1, 100, "CLPC dig_adj=8"},    // -(4 x 1100 x -19 x 100) / 10^6 = 8
      {1, 1, 50, "CLPC dig_adj=4"},     // 4.18
      {5, 1, -100, "CLPC dig_adj=16"},  // -44: 19.36, clamped
      {5, 1, -20, "CLPC dig_adj=3"},    // 3.872
      {5, 0, 100, "CLPC dig_adj=0"},
      {2, 1, 100, nullptr},
      {4, 1, 100, nullptr},
  };
  for (const auto& r : rows) {
    chip.memory().hw_set(0xfb010008, r.mode);
    b.rf().hkadc = {static_cast<uint32_t>(1000 + r.delta)};
    rf.TFuseEnableRaw = rf.tempCmpTFuseEnableCLPC = 1;
    rf.clpcSlopeID = r.selector;
    tempCmpSwCountInterval = 1024;
    const uint32_t runs = phy_test::log_count("CLPCTempCompensation: TFuseEnableRaw");
    const uint32_t hits = r.logged ? phy_test::log_count(r.logged) : 0;
    b.run([] { CLPCTempCompensation(); });
    EXPECT_EQ(phy_test::log_count("CLPCTempCompensation: TFuseEnableRaw"), runs + (r.logged ? 1 : 0)) << r.mode;
    if (r.logged) {
      EXPECT_EQ(phy_test::log_count(r.logged), hits + 1) << r.mode << " " << r.delta;
    }
  }
}

FW_TEST(TempComp, ScpcHotFlagAttenuationCounterAndFuse) {
  Booted b(chip);
  b.set_freq(2437);
  tPhyRfConfig& rf = phyRfConfig;
  rf.TFuseEnableRaw = rf.tempCmpTFuseEnable = 1;
  rf.scpc_11b_vs_ofdm_offset = 0;
  std::memset(&rf.scpc_2G_xdB_downAt70C, 0, 8);
  coldBootCalEnabled = 1;
  phyTempState.fuseReads = 0;
  phyTempState.hotEnable = 1;
  // The fuse: 0xff keeps the nominal reading, 0xfe lowers it by 2.
  struct Fuse {
    uint32_t word;
    int32_t reference;
  } fuses[] = {{0xfe, 998}, {0xff, 1000}};
  for (const Fuse& f : fuses) {
    chip.memory().hw_set(0xfb0001dc, f.word);
    b.run([] { phyTempSensorFuseRead(); });
    EXPECT_EQ(phyTempState.reference, f.reference) << f.word;
  }
  struct Case {
    int32_t delta;
    uint8_t hot;
    uint32_t atten;
  } cases[] = {
      {16, 0, 15}, {17, 1, 15},  // x = -4505600 and -4787200: q -5
      {1, 0, 10},                // |x| = 281600 < 500000: q 0
      {2, 0, 11},                // x = -563200: q -1
      {100, 1, 31},              // 38 is written as 31
      {-100, 0, 0},              // falling: slope -44, q 19: -9 is written as 0
  };
  for (const Case& c : cases) {
    b.rf().hkadc = {static_cast<uint32_t>(1000 + c.delta)};
    tempCmpSwCountInterval = 1024;
    rf.isSCPC = 1;
    b.run([] { SCPCTempCompensation(); });
    EXPECT_EQ(phyTempState.hotFlag, c.hot) << c.delta;
    EXPECT_EQ(chip.memory().hw_value(0xfb010050) & 0x3f, c.atten) << c.delta;
    EXPECT_EQ(chip.memory().hw_value(0xfb010050) >> 6 & 0x3f, chip.memory().hw_value(0xfb010050) & 0x3f);
  }
  // Only every 1024th call acts: 1025 calls from an acting count convert twice.
  b.rf().hkadc = {1000};
  tempCmpSwCountInterval = 1024;
  phy(chip).clear_writes();
  b.run([] {
    for (int k = 0; k < 1025; ++k) SCPCTempCompensation();
  });
  EXPECT_EQ(phy(chip).writes_to(0xfb0014d0).size(), 2u * 2);  // each conversion: start, then the saved word back
  EXPECT_EQ(tempCmpSwCountInterval, 1024u + 1025);
}

// The dispatcher's choice by power mode, band, enables and per-band SCPC settings, told
// by its log lines; the init's early returns; without init only every 1024th call runs.
FW_TEST(TempComp, DispatcherPicksTheCompensation) {
  Booted b(chip);
  tPhyRfConfig& rf = phyRfConfig;
  WLAN_LogSetMask(WLAN_MODULE_HAL, 2, 1);
  const char* kClpc = "calling CLPCTempCompensation ";
  const char* kScpc = "calling SCPCTempCompensation ";
  const char* kNeither = "note calling neither SCPCTempCompensation nor CLPCTempCompensation ";
  const char* kClpcOff = "phyTempCompDispatch: CLPC compensation off";
  const char* kScpcOff = "phyTempCompDispatch: SCPC compensation off";
  const char* kRan = "curMode=";
  const struct {
    uint32_t mode, mhz;
    uint8_t isScpc, scpcEn, clpcEn, raw, user2g, user5g;
    const char* logged;  // the one line of the list below that must appear (others stay)
  } rows[] = {
      {5, 5180, 0, 0, 0, 0, 0, 0, kClpcOff}, {1, 5180, 0, 0, 0, 0, 0, 0, kClpcOff},
      {4, 5180, 0, 0, 0, 0, 0, 0, kScpcOff}, {5, 5180, 0, 0, 1, 1, 0, 0, kClpc},
      {4, 5180, 1, 1, 0, 1, 0, 1, kScpc},    {4, 2437, 1, 1, 0, 1, 0, 0, kClpc},
      {4, 2437, 1, 1, 0, 1, 1, 0, kScpc},    {4, 5180, 1, 1, 0, 1, 0, 0, kNeither},
      {5, 5180, 0, 0, 1, 1, 0, 1, kNeither}, {4, 5180, 1, 1, 0, 0, 0, 1, kRan},
      {2, 5180, 0, 1, 1, 1, 0, 0, kRan},     {5, 5180, 0, 0, 0, 1, 0, 0, kRan},
      {4, 5180, 1, 0, 0, 1, 0, 0, kRan},
  };
  const char* lines[] = {kClpc, kScpc, kNeither, kClpcOff, kScpcOff};
  for (const auto& r : rows) {
    b.set_freq(r.mhz);
    chip.memory().hw_set(0xfb010008, r.mode);
    rf.isSCPC = r.isScpc;
    rf.tempCmpTFuseEnable = r.scpcEn;
    rf.tempCmpTFuseEnableCLPC = r.clpcEn;
    rf.TFuseEnableRaw = r.raw;
    rf.scpcUser2G = r.user2g;
    rf.scpcUser5G = r.user5g;
    uint32_t before[5];
    for (int i = 0; i < 5; ++i) before[i] = phy_test::log_count(lines[i]);
    const uint32_t ran = phy_test::log_count(kRan);
    b.run([] { phyTempCompDispatch(1); });
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(phy_test::log_count(lines[i]), before[i] + (lines[i] == r.logged ? 1 : 0))
          << r.mode << " " << r.mhz << " " << lines[i];
    if (r.logged == kRan) {
      EXPECT_EQ(phy_test::log_count(kRan), ran + 1) << r.mode << " " << r.mhz;
    }
  }
  // Without init: a count that is not a multiple of 1024 only counts.
  tempCmpSwCountInterval = 1025;
  const uint32_t ran = phy_test::log_count(kRan);
  b.run([] { phyTempCompDispatch(0); });
  EXPECT_EQ(tempCmpSwCountInterval, 1026u);
  EXPECT_EQ(phy_test::log_count(kRan), ran);
  // The SCPC start runs one compensation with isSCPC forced and gives it back.
  rf.isSCPC = 0;
  phyTempState.hotFlag = 1;
  phyTempState.fuseReads = 5;
  b.run([] { phyScpcStart(); });
  EXPECT_EQ(rf.isSCPC, 0);
  EXPECT_EQ(tempCmpSwCountInterval, rf.TFuseEnableRaw && rf.tempCmpTFuseEnable ? 1025u : 1024u);
}

// The TX gain code by band, frequency, hot enable and fuse enable, with the board's
// override bytes; the fill puts it in the 2.4 GHz slot or the three 5 GHz slots.
FW_TEST(CalRestore, TxGainCodeByBandAndTemperatureSettings) {
  Booted b(chip);
  tPhyRfConfig& rf = phyRfConfig;
  const struct {
    uint32_t mhz;
    uint8_t hot, fuse, override24, override5;
    uint32_t code;
  } rows[] = {
      {2437, 0, 0, 0, 0, 15}, {2437, 0, 1, 0, 0, 7},   {2437, 1, 1, 0, 0, 15}, {2437, 0, 1, 9, 0, 9},
      {5180, 0, 0, 0, 0, 12}, {5180, 0, 1, 0, 0, 10},  {5180, 1, 1, 0, 0, 15}, {5180, 1, 0, 0, 0, 15},
      {5845, 0, 0, 0, 0, 12}, {5865, 1, 0, 0, 0, 10},  {5180, 0, 0, 3, 6, 6},
  };
  for (const auto& r : rows) {
    b.set_freq(r.mhz);
    phyTempState.hotEnable = r.hot;
    rf.tempCmpTFuseEnable = r.fuse;
    rf.xcustom_rf_gain_2_4G = r.override24;
    rf.xcustom_rf_gain_5G = r.override5;
    for (uint32_t& g : phyDpdGainCodes) g = 99;
    uint32_t code = 0;
    b.run([&] {
      code = phyCal_GetTxGainCode();
      phyCal_FillTxGainCodes();
    });
    EXPECT_EQ(code, r.code) << r.mhz << " " << int{r.hot} << int{r.fuse};
    const bool band24 = r.mhz < 3000;
    EXPECT_EQ(phyDpdGainCodes[0], band24 ? r.code : 99u) << r.mhz;
    for (int i = 1; i < 4; ++i) EXPECT_EQ(phyDpdGainCodes[i], band24 ? 99u : r.code) << r.mhz << " " << i;
  }
}

// The housekeeping taps from the hardware into calibration entries 0 and 1, and back to
// the hardware from the current band's entry.
FW_TEST(CalRestore, HousekeepingTapsCopyToBothBandsAndRestore) {
  Booted b(chip);
  const int32_t taps[10] = {-100, 50, 7, 0, 0, 200, -3, -255, 0, 0};
  int32_t back[10] = {};
  b.set_freq(2437);
  std::memset(calTable[2] + phy_cal::kHkIqA, 0x5c, 6);  // entries past 1 keep theirs
  b.run([&] {
    phyHkIqSet(taps);
    phyHkIqCopyToBands();
    const int32_t zero[10] = {};
    phyHkIqSet(zero);
    phyHkIqRestoreFromCache();
    phyHkIqGet(back);
  });
  for (uint32_t band = 0; band < 2; ++band)
    for (uint32_t k = 0; k < 3; ++k) {
      int16_t a = 0, q = 0;
      std::memcpy(&a, calTable[band] + phy_cal::kHkIqA + 2 * k, 2);
      std::memcpy(&q, calTable[band] + phy_cal::kHkIqB + 2 * k, 2);
      EXPECT_EQ(a, taps[k]) << band << " " << k;
      EXPECT_EQ(q, taps[5 + k]) << band << " " << k;
    }
  EXPECT_EQ(std::vector<uint8_t>(calTable[2] + phy_cal::kHkIqA, calTable[2] + phy_cal::kHkIqA + 6),
            std::vector<uint8_t>(6, 0x5c));
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(back[k], taps[k]) << k;
    EXPECT_EQ(back[5 + k], taps[5 + k]) << k;
  }
}

// The SCPC power-on calibration of a band: the compensation counts as active only with
// the SCPC enable and the raw fuse both set; SCPC is given back off, the reference count
// is 1024 and the band's TX gain code is filled in.
FW_TEST(TempComp, ScpcPowerOnCalMarksTheCompensationActive) {
  Booted b(chip);
  tPhyRfConfig& rf = phyRfConfig;
  const struct {
    uint8_t scpcNv;
    uint32_t fuseWord;
    uint8_t active;
  } rows[] = {{1, 2, 1}, {1, 0, 0}, {0, 2, 0}};
  for (const auto& r : rows) {
    rf.scpcTempCmpEnableNV = r.scpcNv;
    rf.clpcTempCmpEnableNV = 0;
    chip.memory().hw_set(0xfb0001b8, r.fuseWord);
    rf.isSCPC = 0;
    rf.scpcTempRef = 0;
    rf.scpcTempCmpActive = 9;
    phyDpdGainCodes[0] = 99;
    b.run([] { halPhy_ScpcPowerOnCal(halGetMacContext(), 6); });
    EXPECT_EQ(rf.scpcTempCmpActive, r.active) << int{r.scpcNv} << " " << r.fuseWord;
    EXPECT_EQ(rf.isSCPC, 0);
    EXPECT_EQ(rf.scpcTempRef, 1024u);
    EXPECT_NE(phyDpdGainCodes[0], 99u);
  }
}

FW_TEST(CalDispatch, RunByIdFilterCodesAndAdcCapture) {
  Booted b(chip);
  phy(chip).clear_writes();
  b.run([] { phyCalRunById(0, 0xff); });
  EXPECT_TRUE(phy(chip).writes().empty());
  struct Run {
    uint32_t id;
    int baseband_search;  // 1: RF DCO with the baseband search, 0: without it, -1: no RF DCO run
  } runs[] = {{1, -1}, {2, 0}, {3, 1}, {4, -1}, {5, -1}, {9, -1}};
  chip.memory().hw_set(0xfb013c38, 1);
  sim::Register& gain = chip.memory().reg(0xfb013c24);
  const auto chained = gain.on_write;
  std::vector<uint32_t> forced, chains;  // the gain override's writes and the chain setting at each
  gain.on_write = [&](uint32_t old_value, uint32_t written) {
    if (chained) chained(old_value, written);
    forced.push_back(written & 0xff);
    chains.push_back(halPhyCtx.chainSelect);
  };
  for (const Run& r : runs) {
    chip.memory().hw_set(0xfb010008, 5);
    chip.memory().hw_set(0xfb010000, 0x123);
    chip.memory().hw_set(0xfb010004, 0x456);
    halPhyCtx.chainSelect = 3;
    phy(chip).clear_writes();
    forced.clear();
    chains.clear();
    const uint32_t hkGain10 = phy_test::log_count(" @ gain=10");
    b.run([&] { phyCalRunById(0, r.id); });
    // Number 5 is the RX IQ calibration at TX gain 10 (its LO read back logged with it)
    // and RX gain 50.
    const bool rxIq = r.id == 5;
    EXPECT_EQ(phy_test::log_count(" @ gain=10") - hkGain10, rxIq ? 1u : 0u) << r.id;
    EXPECT_EQ(std::find(forced.begin(), forced.end(), 0x80u | 50) != forced.end(), rxIq) << r.id;
    EXPECT_EQ(chip.memory().hw_value(0xfb010008), 5u) << r.id;
    EXPECT_EQ(chip.memory().hw_value(0xfb010000), 0x123u) << r.id;
    EXPECT_EQ(chip.memory().hw_value(0xfb010004), 0x456u) << r.id;
    EXPECT_EQ(phy(chip).last_write(0xfb010014), 1u) << r.id;
    EXPECT_EQ(halPhyCtx.chainSelect, 3u) << r.id;
    // The calibrations run on chain 0.
    EXPECT_EQ(std::count(chains.begin(), chains.end(), 0u), static_cast<long>(chains.size())) << r.id;
    if (r.id == 1 || r.id == 5) {
      EXPECT_FALSE(chains.empty()) << r.id;
    }
    // Number 1 is the RX DCO search in set-up mode 2 (bits 11..10 of 0xfb000a64).
    if (r.id == 1) {
      const std::vector<uint32_t> setups = phy(chip).writes_to(0xfb000a64);
      ASSERT_FALSE(setups.empty());
      EXPECT_EQ(setups.front() >> 10 & 3, 2u);
    }
    // Without the baseband search the DCO codes are written twice: I = 127, then restored.
    if (r.baseband_search == 0) {
      EXPECT_EQ(phy(chip).writes_to(0xfb000acc).size(), 2u) << r.id;
    } else if (r.baseband_search == 1) {
      EXPECT_GT(phy(chip).writes_to(0xfb000acc).size(), 2u) << r.id;
    }
  }
  gain.on_write = chained;
  // RX filter codes: chip code 14 keeps them, 40 takes the table's record for 40.
  struct Filter {
    uint32_t chip, a, b;
  } filters[] = {{14, 3, 5}, {40, 9, 17}};
  for (const Filter& f : filters) {
    chip.memory().hw_set(0xfb000904, 3u << 4);
    chip.memory().hw_set(0xfb000910, 5u << 3);
    chip.memory().hw_set(0xfb000000, f.chip);
    b.run([] { phyRxFilterCodeFromChip(); });
    EXPECT_EQ(chip.memory().hw_value(0xfb000904) >> 4 & 0xf, f.a) << f.chip;
    EXPECT_EQ(chip.memory().hw_value(0xfb000910) >> 3 & 0x1f, f.b) << f.chip;
  }
  // ADC capture: offset coding, the window bound and a copy from the last capture.
  chip.memory().hw_set(0xfb006000 + 8 * 1000, 0);
  chip.memory().hw_set(0xfb006004 + 8 * 1000, 0);
  chip.memory().hw_set(0xfb006000 + 8 * 1023, 0x7ff | 0x1fu << 11);
  chip.memory().hw_set(0xfb006004 + 8 * 1023, 0x3f);
  uint16_t got[30][2] = {};
  uint32_t r0 = 9, r1 = 9, r2 = 9, r3 = 9;
  b.run([&] {
    r0 = phyAdcCapture(0, 4, 0, got);
    r1 = phyAdcCapture(1000, 30, 0, got);
    r3 = phyAdcCapture(1000, 25, 0, got);  // one past the buffer's end
  });
  EXPECT_EQ(r0, 0u);
  EXPECT_EQ(r1, 5u);
  EXPECT_EQ(r3, 5u);
  chip.memory().hw_set(0xfb006000 + 8 * 1023, 0);  // not captured again
  b.run([&] { r2 = phyAdcCapture(1000, 24, 0, got); });
  EXPECT_EQ(r2, 0u);
  EXPECT_EQ(static_cast<int16_t>(got[0][0]), -1024);
  EXPECT_EQ(static_cast<int16_t>(got[23][0]), 1023);
  EXPECT_EQ(static_cast<int16_t>(got[23][1]), 1023);
}

// The production test's power-index adjustment by band and external LNA.
FW_TEST(CalDispatch, PowerIndexAdjustByBandAndLna) {
  Booted b(chip);
  struct Case {
    uint32_t mhz;
    uint8_t lna2, lna5;
    int8_t p, want;
  } cases[] = {
      // 2.4 GHz: +1 above -35, or above -45 with the external LNA.
      {2437, 0, 1, -34, -33}, {2437, 0, 1, -35, -35}, {2437, 0, 1, 10, 11}, {2437, 0, 1, -44, -44},
      {2437, 1, 0, -44, -43}, {2437, 1, 0, -45, -45}, {2437, 1, 0, -35, -34},
      // 5 GHz without the LNA: -3 from -33 on, -2 in -41..-34, -1 in -46..-42.
      {5180, 1, 0, -33, -36}, {5180, 1, 0, 0, -3}, {5180, 1, 0, -34, -36}, {5180, 1, 0, -41, -43},
      {5180, 1, 0, -42, -43}, {5180, 1, 0, -46, -47}, {5180, 1, 0, -47, -47}, {5180, 1, 0, -90, -90},
      // 5 GHz with the LNA: +2 below -70 only.
      {5600, 0, 1, -71, -69}, {5600, 0, 1, -70, -70}, {5600, 0, 1, -33, -33}, {5600, 0, 1, -128, -126},
  };
  for (const Case& c : cases) {
    b.set_freq(c.mhz);
    phyRfConfig.extLNA2G = c.lna2;
    phyRfConfig.extLNA5G = c.lna5;
    int8_t got = 0;
    b.run([&] { got = phyPtt_AdjustPowerIndex(c.p); });
    EXPECT_EQ(got, c.want) << c.mhz << " " << int{c.lna2} << int{c.lna5} << " " << int{c.p};
  }
  phyRfConfig.extLNA2G = phyRfConfig.extLNA5G = 0;
}

// The RX filter codes from the chip code: the nearest record of the filter table above
// 14 (the table's last record for codes past its end), only bits 7..0 of 0xfb000000
// counted, and the AGC reset pulsed at the end only when it was 0 at the start.
FW_TEST(CalDispatch, FilterCodeNearestRecordAndAgcReset) {
  Booted b(chip);
  sim::AddressSpace& m = chip.memory();
  auto nearest = [](uint32_t code) {
    uint32_t best = 0;
    for (uint32_t k = 1; k < PHY_RX_FILTER_CODES; ++k) {
      const uint32_t d = phyRxFilterCodeTable[k][0] > code ? phyRxFilterCodeTable[k][0] - code : code - phyRxFilterCodeTable[k][0];
      const uint32_t e = phyRxFilterCodeTable[best][0] > code ? phyRxFilterCodeTable[best][0] - code : code - phyRxFilterCodeTable[best][0];
      if (d < e) best = k;
    }
    return best;
  };
  struct Case {
    uint32_t chipWord, agcReset;
  } cases[] = {{15, 0}, {0x1ff2d, 1}, {61, 0}, {200, 1}, {0x3c, 0}, {0xff, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chipWord);
    const uint32_t r = nearest(c.chipWord & 0xff);
    m.hw_set(0xfb000904, 0xf00u | 0xfu);  // bits 11..8 and 3..0 kept
    m.hw_set(0xfb000910, 0xf00u | 0x7u);  // bits 11..8 and 2..0 kept
    m.hw_set(0xfb000000, c.chipWord);
    m.hw_set(0xfb013c00, c.agcReset);
    phy(chip).clear_writes();
    b.run([] { phyRxFilterCodeFromChip(); });
    EXPECT_EQ(m.hw_value(0xfb000904), 0xf0fu | static_cast<uint32_t>(phyRxFilterCodeTable[r][1]) << 4);
    EXPECT_EQ(m.hw_value(0xfb000910), 0xf07u | static_cast<uint32_t>(phyRxFilterCodeTable[r][2]) << 3);
    EXPECT_EQ(phy(chip).writes_to(0xfb013c00), c.agcReset == 0 ? (std::vector<uint32_t>{1, 1, 0}) : (std::vector<uint32_t>{1}));
  }
}

// The capture's set-up around its start and the AC power of 256 samples: with I' = 8 I
// and Q' = 8 Q, the sum of (I' - mean)^2 + (Q' - mean)^2 with the means truncated
// toward zero.
FW_TEST(CalDispatch, CaptureSetUpAndAcPower) {
  Booted b(chip);
  sim::AddressSpace& m = chip.memory();
  m.hw_set(0xfb004000, 0xffff);
  m.hw_set(0xfb004028, 0xffff);
  m.hw_set(0xfb00402c, 0xfffe);
  m.hw_set(0xfb00403c, 0xffff);
  m.hw_set(0xfb004040, 0xc000);
  m.hw_set(0xfb004010, 0x10);
  m.hw_set(0xfb004074, 0x31235);
  // Bit 6 of 0xfb016400 and bit 9 of 0xfb016404 set: the TX control word 0xfb015008 is
  // held at 0 while they change.
  m.hw_set(0xfb016400, 0x45);
  m.hw_set(0xfb016404, 0x209);
  m.hw_set(0xfb015008, 0x1234);
  m.hw_set(0xfb013c20, 0xc1);
  // The capture's set-up as the engine sees it at its start.
  uint32_t at400 = 0, at404 = 0, at3c20 = 0, starts = 0;
  sim::Register& start = m.reg(0xfb004010);
  const auto chained = start.on_write;
  start.on_write = [&](uint32_t old_value, uint32_t written) {
    if (chained) chained(old_value, written);
    if (written & 1u) at400 = m.hw_value(0xfb016400), at404 = m.hw_value(0xfb016404), at3c20 = m.hw_value(0xfb013c20), ++starts;
  };
  // Offset-coded samples: I = k % 13 - 9, Q = 5 - k % 7 (means -3.4.. and 2.0..: not whole).
  int64_t si = 0, sq = 0;
  for (uint32_t k = 0; k < 1024; ++k) {
    const int32_t i = static_cast<int32_t>(k % 13) - 9, q = 5 - static_cast<int32_t>(k % 7);
    const uint32_t ri = static_cast<uint32_t>(i + 1024), rq = static_cast<uint32_t>(q + 1024);
    m.hw_set(0xfb006000 + 8 * k, ri | (rq & 0x1f) << 11);
    m.hw_set(0xfb006004 + 8 * k, rq >> 5);
    if (k < 256) si += 8 * i, sq += 8 * q;
  }
  const int64_t mi = si / 256, mq = sq / 256;
  ASSERT_NE(si % 256, 0);
  uint64_t want = 0;
  for (uint32_t k = 0; k < 256; ++k) {
    const int64_t di = 8 * (static_cast<int64_t>(k % 13) - 9) - mi, dq = 8 * (5 - static_cast<int64_t>(k % 7)) - mq;
    want += static_cast<uint64_t>(di * di + dq * dq);
  }
  phy(chip).clear_writes();
  uint32_t p = 0;
  b.run([&] { p = phyAdcAcPower(); });
  EXPECT_EQ(p, want);
  EXPECT_EQ(m.hw_value(0xfb004000), (0xffffu & ~(1u << 13 | 1u << 5 | 7u << 1)) | 1u << 6);
  EXPECT_EQ(m.hw_value(0xfb004028), (0xffffu & ~(0x3fu << 8)) | 1u << 7);
  EXPECT_EQ(m.hw_value(0xfb00402c), 0xfffeu);  // offset coding
  EXPECT_EQ(m.hw_value(0xfb00403c), 0xc000u);
  EXPECT_EQ(m.hw_value(0xfb004040), 0xc3ffu);
  EXPECT_EQ(m.hw_value(0xfb004010), 0x11u);
  EXPECT_EQ(phy(chip).writes_to(0xfb004074).front(), 0x30000u);  // bits 15..0 cleared, the others kept
  // The TX control words carry their capture bits only while it runs (0x200 and 0x182
  // ORed in), the RX gain field (bits 5..0 of 0xfb013c20) the capture gain 10; each
  // change with the TX control word held.
  start.on_write = chained;
  EXPECT_EQ(starts, 1u);
  EXPECT_EQ(at400, 0x245u);
  EXPECT_EQ(at404, 0x38bu);
  EXPECT_EQ(at3c20, 0xcau);
  EXPECT_EQ(phy_test::values_in(chip, 0xfb015008, 0xfb015008), (std::vector<uint32_t>{0, 0x1234, 0, 0x1234}));
  EXPECT_EQ(m.hw_value(0xfb016400), 0x45u);
  EXPECT_EQ(m.hw_value(0xfb016404), 0x209u);
  EXPECT_EQ(m.hw_value(0xfb013c20), 0xc1u);
  // Two's complement on request; more than 256 samples are refused and nothing changes.
  // Raw I 0x7ff and Q 0x401 read -1 and -1023 as 11-bit two's complement.
  uint16_t pair[1][2] = {};
  m.hw_set(0xfb006000, 0x7ff | (0x401u & 0x1f) << 11);
  m.hw_set(0xfb006004, 0x401u >> 5);
  b.run([&] { phyAdcCapture(0, 1, 1, pair); });
  EXPECT_EQ(m.hw_value(0xfb00402c), 0xffffu);
  EXPECT_EQ(static_cast<int16_t>(pair[0][0]), -1);
  EXPECT_EQ(static_cast<int16_t>(pair[0][1]), -1023);
  int32_t out[256][2];
  for (auto& v : out) v[0] = v[1] = 77;
  phy(chip).clear_writes();
  b.run([&] { phyAdcCapture256(257, out); });
  EXPECT_TRUE(phy(chip).writes_to(0xfb004010).empty());
  EXPECT_EQ(out[0][0], 77);
  EXPECT_EQ(out[255][1], 77);
  // The filter codes kept per sub-band; a sub-band past the six reads the first.
  phyRxFilterSubBandCodes[0][0] = 3, phyRxFilterSubBandCodes[5][1] = 29;
  EXPECT_EQ(phyCal_RxFilterCodes(6)[0], 3);
  EXPECT_EQ(phyCal_RxFilterCodes(5)[1], 29);
  EXPECT_EQ(phyCal_RxFilterCodes(0)[0], 3);
}

// The AC power's means truncate toward zero over 256 samples: a negative sum of exactly
// -256 gives a mean of -1; a large offset is taken out whole; a power of exactly 2^32
// reads as the largest value.
FW_TEST(CalDispatch, AcPowerMeansAndItsCeiling) {
  Booted b(chip);
  sim::AddressSpace& m = chip.memory();
  struct Case {
    const char* what;
    int32_t (*i)(uint32_t k);
    int32_t (*q)(uint32_t k);
  } cases[] = {
      {"sum -256", [](uint32_t k) { return k < 32 ? -1 : 0; }, [](uint32_t k) { return k >= 224 ? -1 : 0; }},
      {"offset 500", [](uint32_t k) { return k % 2 ? 501 : 499; }, [](uint32_t k) { return k % 4 ? -300 : -304; }},
      {"2^32", [](uint32_t k) { return k % 2 ? 512 : -512; }, [](uint32_t) { return 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t si = 0, sq = 0;
    for (uint32_t k = 0; k < 1024; ++k) {
      const uint32_t ri = static_cast<uint32_t>(c.i(k % 256) + 1024), rq = static_cast<uint32_t>(c.q(k % 256) + 1024);
      m.hw_set(0xfb006000 + 8 * k, ri | (rq & 0x1f) << 11);
      m.hw_set(0xfb006004 + 8 * k, rq >> 5);
    }
    for (uint32_t k = 0; k < 256; ++k) si += 8 * c.i(k), sq += 8 * c.q(k);
    const int64_t mi = si / 256, mq = sq / 256;  // C++ division truncates toward zero
    uint64_t want = 0;
    for (uint32_t k = 0; k < 256; ++k) {
      const int64_t di = 8 * c.i(k) - mi, dq = 8 * c.q(k) - mq;
      want += static_cast<uint64_t>(di * di + dq * dq);
    }
    if (want > 0xffffffffu) want = 0xffffffffu;
    uint32_t p = 0;
    b.run([&] { p = phyAdcAcPower(); });
    EXPECT_EQ(p, want);
  }
}

// The power-detector RX gain set-up: bits 8, 4 and 0 of 0xfb013c08 set, the override
// with gain index 70 in 0xfb013c24 applied through bit 0 of 0xfb013c28, 0xfb013c04 saved
// and set to 15; the restore clears bit 8 and the override bit and puts 0xfb013c04 back.
FW_TEST(CalDispatch, PdetGainSetUpAndRestore) {
  Booted b(chip);
  sim::AddressSpace& m = chip.memory();
  m.hw_set(0xfb013c08, 0x22);
  m.hw_set(0xfb013c24, 0x300 | 0x15);
  m.hw_set(0xfb013c28, 0x4);
  m.hw_set(0xfb013c04, 0x2b);
  b.run([] { phyPdetGainSetup(); });
  EXPECT_EQ(m.hw_value(0xfb013c08), 0x22u | 1u << 8 | 1u << 4 | 1u);
  EXPECT_EQ(m.hw_value(0xfb013c24), 0x300u | 1u << 7 | 70u);
  EXPECT_EQ(m.hw_value(0xfb013c28), 0x5u);
  EXPECT_EQ(m.hw_value(0xfb013c04), 15u);
  // The restore sets nothing: bits 4 and 0 cleared meanwhile stay clear.
  m.hw_set(0xfb013c08, 0x22u | 1u << 8);
  b.run([] { phyPdetGainRestore(); });
  EXPECT_EQ(m.hw_value(0xfb013c08), 0x22u);
  EXPECT_EQ(m.hw_value(0xfb013c24), 0x300u | 70u);
  EXPECT_EQ(m.hw_value(0xfb013c04), 0x2bu);
}

}  // namespace
