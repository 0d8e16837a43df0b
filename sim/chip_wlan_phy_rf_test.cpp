// The RF front end behind the WLAN calibrations: the FFT engine against a plain DFT
// (divided by 256, rounded half up, 12 bits, tone t at index t + 32 in slot
// bitrev6(index)) and through its registers, the AGC's DC estimate as a function of the
// DCO codes (one read behind a change), the measurement block's result with the RF
// transceiver's codes, the capture and engine status bits, the HDET engine, the
// housekeeping ADC, and the LO-leakage and IQ-image tones of the calibration capture.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_phy.h"
#include "chip_wlan_phy_rf.h"

namespace {

using sim::RfModel;

uint32_t bitrev6(uint32_t x) {
  uint32_t r = 0;
  for (int b = 0; b < 6; ++b) r = r << 1 | (x >> b & 1);
  return r;
}
int32_t half_up(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }
int32_t sat12(int32_t v) { return v < -2048 ? -2048 : v > 2047 ? 2047 : v; }

// The engine against a DFT of its own: out[k] = sum in[n] e^(-2 pi i k n / 64).
TEST(WlanRf, FftEngineIsTheScaledShiftedDft) {
  for (int seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    int32_t in_i[64], in_q[64], out_i[64], out_q[64];
    uint32_t x = static_cast<uint32_t>(seed) * 2654435761u;
    for (int n = 0; n < 64; ++n) {
      x = x * 1103515245u + 12345u;
      in_i[n] = static_cast<int32_t>(x >> 16 & 0x3ff) - 512;
      x = x * 1103515245u + 12345u;
      in_q[n] = static_cast<int32_t>(x >> 16 & 0x3ff) - 512;
    }
    if (seed == 3)  // a strong tone at +5: the peak saturates at 12 bits
      for (int n = 0; n < 64; ++n) {
        in_i[n] = static_cast<int32_t>(std::lround(20000 * std::cos(2 * M_PI * 5 * n / 64)));
        in_q[n] = static_cast<int32_t>(std::lround(20000 * std::sin(2 * M_PI * 5 * n / 64)));
      }
    RfModel::fft_engine(in_i, in_q, out_i, out_q);
    for (int t = -32; t < 32; ++t) {
      std::complex<double> sum = 0;
      for (int n = 0; n < 64; ++n)
        sum += std::complex<double>(in_i[n], in_q[n]) * std::polar(1.0, -2 * M_PI * ((t + 64) % 64) * n / 64.0);
      const uint32_t slot = bitrev6(static_cast<uint32_t>(t + 32));
      EXPECT_NEAR(out_i[slot], sat12(half_up(sum.real() / 256)), 1) << "tone " << t;
      EXPECT_NEAR(out_q[slot], sat12(half_up(sum.imag() / 256)), 1) << "tone " << t;
    }
    if (seed == 3) {
      EXPECT_EQ(out_i[bitrev6(37)], 2047);
      EXPECT_EQ(std::abs(out_q[bitrev6(37)]), 0);
    }
  }
}

struct Rig {
  sim::Chip chip;
  sim::AddressSpace& m = chip.memory();
  RfModel& rf = chip.wlan().phy().rf();
  uint32_t rd(uint32_t a) { return m.read(a, 4); }
  void wr(uint32_t a, uint32_t v) { m.write(a, 4, v); }
};

// Through the registers: 64 {I, Q} inputs at 0xfb008800 (8 bytes apart), a start (bit
// 0 of 0xfb008004), the bins at 0xfb00c000 (word 0: I and Q bits 0-3 at 12, word 1: Q
// bits 4-11); the capture counter moves on the second read after the start.
TEST(WlanRf, FftThroughItsRegisters) {
  Rig r;
  int32_t in_i[64], in_q[64], out_i[64], out_q[64];
  for (int n = 0; n < 64; ++n) {
    in_i[n] = static_cast<int32_t>(std::lround(600 * std::cos(2 * M_PI * 3 * n / 64)));
    in_q[n] = static_cast<int32_t>(std::lround(-600 * std::sin(2 * M_PI * 3 * n / 64))) + 7;
    r.wr(sim::kRfFftInput + 8 * n, static_cast<uint32_t>(in_i[n]));
    r.wr(sim::kRfFftInput + 8 * n + 4, static_cast<uint32_t>(in_q[n]));
  }
  RfModel::fft_engine(in_i, in_q, out_i, out_q);
  const uint32_t before = r.rd(sim::kRfFftCounter);
  r.wr(0xfb008004, 0);  // no start bit
  EXPECT_EQ(r.rd(sim::kRfFftOutput), 0u);
  r.wr(0xfb008004, 1);
  EXPECT_EQ(r.rd(sim::kRfFftCounter), before) << "the first look still sees the old count";
  EXPECT_EQ(r.rd(sim::kRfFftCounter), before + 1);
  EXPECT_EQ(r.rd(sim::kRfFftCounter), before + 1);
  for (uint32_t s = 0; s < 64; ++s) {
    const uint32_t i = static_cast<uint32_t>(out_i[s]) & 0xfff, q = static_cast<uint32_t>(out_q[s]) & 0xfff;
    EXPECT_EQ(r.rd(sim::kRfFftOutput + 8 * s), i | (q & 0xf) << 12) << s;
    EXPECT_EQ(r.rd(sim::kRfFftOutput + 8 * s + 4), q >> 4) << s;
  }
  // The tone at -3 (index 29): 600 x 64 / 256 = 150; the DC of 7 x 64 / 256 = 1.75 -> 2 on Q.
  EXPECT_EQ(r.rd(sim::kRfFftOutput + 8 * bitrev6(29)) & 0xfff, 150u);
  EXPECT_EQ(r.rd(sim::kRfFftOutput + 8 * bitrev6(32) + 4) << 4 | (r.rd(sim::kRfFftOutput + 8 * bitrev6(32)) >> 12), 2u);

  // The engine held: no transform, the busy bits 15-14 clear.
  EXPECT_EQ(r.rd(sim::kRfMeasBusy) & 0xc000, 0xc000u);
  r.rf.hold_engine = true;
  EXPECT_EQ(r.rd(sim::kRfMeasBusy) & 0xc000, 0u);
  r.wr(sim::kRfFftInput, 0x7ff);
  r.wr(0xfb008004, 1);
  EXPECT_EQ(r.rd(sim::kRfFftCounter), before + 1);
  EXPECT_EQ(r.rd(sim::kRfFftCounter), before + 1);
}

// The AGC's DC estimate: gain x (code - centre) per branch, 10 bits, clamped to
// -512..511, and one read behind a change of the codes; the register pair by chip
// version; stuck, the first values stay.
TEST(WlanRf, DcEstimateFollowsTheCodesOneReadLate) {
  uint32_t est_i = 0, est_q = 0;
  {
    Rig r;
    const bool variant_a = r.m.hw_value(sim::kWlanChipVersion) == 0x20000000;
    est_i = variant_a ? 0xfb013cc4 : 0xfb013cbc;
    est_q = est_i + 4;
    r.rf.dc.gain = 3;
    r.rf.dc.centre_i = 100;
    r.rf.dc.centre_q = 140;
    r.wr(sim::kRfDcoCodes, 110u << 8 | 130);
    // The first read of each branch still sees the codes before the change (0, 0).
    EXPECT_EQ(r.rd(est_i), static_cast<uint32_t>(-300) & 0x3ff);
    EXPECT_EQ(r.rd(est_i), 30u);
    EXPECT_EQ(r.rd(est_q), static_cast<uint32_t>(-420) & 0x3ff);
    EXPECT_EQ(r.rd(est_q), static_cast<uint32_t>(-30) & 0x3ff);
    r.wr(sim::kRfDcoCodes, 110u << 8 | 130 | 0x10000);  // the codes themselves unchanged
    r.rf.dc.gain = 4;
    EXPECT_EQ(r.rd(est_i), 40u) << "no change of the codes: nothing to trail";
    r.rf.dc.gain = 3;
    EXPECT_EQ(r.rd(est_i), 30u);
    r.wr(sim::kRfDcoCodes, 255u << 8 | 0);
    EXPECT_EQ(r.rd(est_q), static_cast<uint32_t>(-30) & 0x3ff);
    EXPECT_EQ(r.rd(est_q), static_cast<uint32_t>(-420) & 0x3ff);
    EXPECT_EQ(r.rd(est_i), 30u);
    EXPECT_EQ(r.rd(est_i), 465u);
    r.rf.dc.gain = 4;
    EXPECT_EQ(r.rd(est_i), 511u) << "clamped";
    EXPECT_EQ(r.rd(est_q), static_cast<uint32_t>(-512) & 0x3ff);
    // The other variant's pair is a plain register here.
    const uint32_t other = variant_a ? 0xfb013cbc : 0xfb013cc4;
    r.m.hw_set(other, 0x123);
    EXPECT_EQ(r.rd(other), 0x123u);
  }

  Rig s;
  s.rf.dc.stuck = true;
  s.wr(sim::kRfDcoCodes, 130u << 8 | 128);
  EXPECT_EQ(s.rd(est_i), 4u);
  s.wr(sim::kRfDcoCodes, 200u << 8 | 128);
  EXPECT_EQ(s.rd(est_i), 4u);
  EXPECT_EQ(s.rd(est_q), 0u);
}

// The measurement block's result: the estimate of the branch bit 2 of 0xfb008008
// picks plus rf_gain x (code - centre) of the transceiver's sign-and-magnitude code
// (bits 12..7 of 0xfb000ab0 / 0xfb000ab4), 11 bits, clamped to -1024..1023.
TEST(WlanRf, MeasurementResultAddsTheTransceiversCodes) {
  Rig r;
  r.rf.dc.gain = 2;
  r.rf.dc.rf_gain = 10;
  r.rf.dc.rf_centre_i = 3;
  r.rf.dc.rf_centre_q = -2;
  r.wr(sim::kRfDcoCodes, 138u << 8 | 118);  // I +20, Q -20
  r.wr(0xfb000ab0, 7u << 7);                 // I code +7
  r.wr(0xfb000ab4, (0x20u | 5) << 7);        // Q code -5
  r.wr(0xfb008008, 0);
  EXPECT_EQ(r.rd(sim::kRfMeasResult), 20u + 40);
  r.wr(0xfb008008, 4);
  EXPECT_EQ(r.rd(sim::kRfMeasResult), static_cast<uint32_t>(-20 - 30) & 0x7ff);
  r.rf.dc.rf_gain = 400;
  EXPECT_EQ(r.rd(sim::kRfMeasResult), static_cast<uint32_t>(-1024) & 0x7ff);
  r.wr(0xfb008008, 0);
  EXPECT_EQ(r.rd(sim::kRfMeasResult), 1023u);
}

// Capture done (bit 4 of 0xfb015004) unless held; the HDET engine's start (bit 15 of
// 0xfb000e34) and result word; the housekeeping ADC's readings, the last repeating.
TEST(WlanRf, StatusBitsHdetAndHousekeepingAdc) {
  Rig r;
  EXPECT_EQ(r.rd(sim::kRfCaptureStatus) & 0x10, 0x10u);
  r.rf.hold_capture = true;
  EXPECT_EQ(r.rd(sim::kRfCaptureStatus) & 0x10, 0u);

  r.rf.hdet.code = 0xd5;  // 7 bits taken
  r.rf.hdet.rcal = 3;
  r.rf.hdet.scal = 1;
  r.wr(0xfb000e34, 0x4000);
  EXPECT_EQ(r.rf.hdet.starts, 0u);
  r.wr(0xfb000e34, 0x8000);
  EXPECT_EQ(r.rf.hdet.starts, 1u);
  EXPECT_EQ(r.rd(0xfb000e50), 0x55u | 1u << 7 | 1u << 8);
  const uint32_t reads = r.rf.hdet.ctrl_reads;
  EXPECT_EQ(r.rd(0xfb000e34) & 0x8000, 0x8000u);
  r.rf.hdet.hold_busy = true;
  EXPECT_EQ(r.rd(0xfb000e34) & 0x8000, 0u);
  EXPECT_EQ(r.rf.hdet.ctrl_reads, reads + 2);

  r.rf.hkadc = {100, 200, 300};
  r.wr(sim::kRfHkadcStart, 1);
  EXPECT_EQ(r.rd(sim::kRfHkadcValue), 100u);
  r.wr(sim::kRfHkadcStart, 1);
  r.wr(sim::kRfHkadcStart, 1);
  EXPECT_EQ(r.rd(sim::kRfHkadcValue), 300u);
  r.wr(sim::kRfHkadcStart, 1);
  EXPECT_EQ(r.rd(sim::kRfHkadcValue), 300u);
  r.rf.hkadc.clear();
  r.m.hw_set(sim::kRfHkadcValue, 5);
  r.wr(sim::kRfHkadcStart, 1);
  EXPECT_EQ(r.rd(sim::kRfHkadcValue), 5u);
}

// The calibration capture with the LO-leakage tone: 2000 x d / (d + 8) for the
// distance d of the gain index's LO codes (0xfb015804 + 32 x gain, I bits 0-7, Q 8-15;
// the gain in bits 6-10 of 0xfb010000) from the minimum, as a cosine at its bin over
// the 64 samples; the count reads full; an invalid capture saturates.
TEST(WlanRf, LoLeakageTone) {
  Rig r;
  r.m.hw_set(sim::kRfCapture, 0x55);
  r.m.hw_set(sim::kRfCaptureCount, 3);
  EXPECT_EQ(r.rd(sim::kRfCapture), 0x55u) << "no tone: the plain register";
  EXPECT_EQ(r.rd(sim::kRfCaptureCount), 3u);
  r.rf.lo.enabled = true;
  r.rf.lo.bin = 2;
  r.rf.lo.i0[5] = 100;
  r.rf.lo.q0[5] = 50;
  r.wr(0xfb010000, 5u << 6);
  r.wr(0xfb015804 + 32 * 5, 56u << 8 | 106);  // d = hypot(6, 6)
  const double d = std::hypot(6.0, 6.0);
  const double amp = 2000 * d / (d + 8);
  EXPECT_NEAR(r.rf.lo_amplitude(), amp, 1e-9);
  EXPECT_EQ(r.rd(sim::kRfCaptureCount), 0xffffu);
  for (uint32_t k : {0u, 5u, 16u, 40u}) {
    const int32_t want = static_cast<int32_t>(std::lround(amp * std::cos(2 * M_PI * 2 * k / 64)));
    EXPECT_EQ(r.rd(sim::kRfCapture + 4 * k), static_cast<uint32_t>(want) & 0xffff) << k;
  }
  r.wr(0xfb015804 + 32 * 5, 50u << 8 | 100);
  EXPECT_EQ(r.rf.lo_amplitude(), 0.0);
  r.rf.lo.invalid = true;
  EXPECT_EQ(r.rd(sim::kRfCapture + 4 * 9), 0x7fffu);
}

// The IQ image: 5000 x d / (d + 50), d the distance of taps a2 (stream bits 36-44) and
// b2 (45-53) of the gain index's entry (four 16-bit words at 0xfb018800 + 32 x gain)
// from the cancelling taps; with `housekeeping` the taps at 0xfb00140c and 0xfb001418.
TEST(WlanRf, IqImageTone) {
  Rig r;
  r.rf.iq.enabled = true;
  r.rf.iq.a0[7] = 10;
  r.rf.iq.b0[7] = -20;
  r.wr(0xfb010000, 7u << 6);
  // a2 = 13, b2 = -16: stream bits 36..44 and 45..53 of words 2 and 3.
  const uint64_t stream = uint64_t{13} << 36 | uint64_t{static_cast<uint32_t>(-16) & 0x1ff} << 45;
  for (uint32_t w = 0; w < 4; ++w) r.wr(0xfb018800 + 32 * 7 + 4 * w, static_cast<uint32_t>(stream >> (16 * w) & 0xffff));
  const double d = std::hypot(3.0, 4.0);
  EXPECT_NEAR(r.rf.iq_image(), 5000 * d / (d + 50), 1e-9);
  EXPECT_EQ(r.rd(sim::kRfCapture), static_cast<uint32_t>(std::lround(5000 * d / (d + 50))) & 0xffff);
  r.rf.iq.housekeeping = true;
  r.rf.iq.hk_a0 = -1;
  r.rf.iq.hk_b0 = 2;
  r.wr(0xfb00140c, static_cast<uint32_t>(-7) & 0x1ff);
  r.wr(0xfb001418, 10);
  EXPECT_NEAR(r.rf.iq_image(), 5000 * 10.0 / 60, 1e-9);  // d = hypot(6, 8)
  // Gain indices past 23 wrap onto the 24 entries.
  r.rf.iq.housekeeping = false;
  r.wr(0xfb010000, 31u << 6);
  r.rf.iq.a0[7] = 13;
  r.rf.iq.b0[7] = -16;
  EXPECT_NEAR(r.rf.iq_image(), 0.0, 1e-9);
}

// The RX filter's capture: a start (bit 0 of 0xfb004010) fills 1024 samples at
// 0xfb006000 (word 0: I in bits 0-10 and Q bits 0-4 at 11, word 1: Q bits 5-10) with a
// tone at bin 4 of 64 of amplitude peak x (1 - d / width), d the distance of the filter
// codes from (a0, b0); offset binary unless bit 0 of 0xfb00402c; the count 0x400.
TEST(WlanRf, AdcCaptureOfTheRxFilter) {
  Rig r;
  r.rf.adc.enabled = true;
  r.wr(0xfb000904, 13u << 4 | 0xf);  // A = 13 (a0 10)
  r.wr(0xfb000910, 22u << 3 | 0x7);  // B = 22 (b0 18): d = 5
  r.wr(0xfb004010, 2);  // no start bit
  EXPECT_EQ(r.rd(0xfb004074), 0u);
  r.wr(0xfb004010, 1);
  EXPECT_EQ(r.rd(0xfb004074), 0x400u);
  const double amp = 200 * (1 - 5.0 / 40);
  auto sample = [&](uint32_t k, int32_t* i, int32_t* q) {
    const uint32_t w0 = r.rd(0xfb006000 + 8 * k), w1 = r.rd(0xfb006004 + 8 * k);
    *i = static_cast<int32_t>(w0 & 0x7ff);
    *q = static_cast<int32_t>((w0 >> 11 & 0x1f) | w1 << 5);
  };
  for (uint32_t k : {0u, 4u, 9u, 64u + 9, 1023u}) {
    int32_t i, q;
    sample(k, &i, &q);
    const double ph = 2 * M_PI * 4 * (k % 64) / 64;
    EXPECT_EQ(i, 1024 + std::lround(amp * std::cos(ph))) << k;
    EXPECT_EQ(q, 1024 + std::lround(amp * std::sin(ph))) << k;
  }
  // Two's complement, and codes at the width's distance: no tone.
  r.wr(0xfb00402c, 1);
  r.wr(0xfb004010, 1);
  int32_t i, q;
  sample(4, &i, &q);
  EXPECT_EQ(q, std::lround(amp));
  EXPECT_EQ(i, 0);
  sample(12, &i, &q);
  EXPECT_EQ(q, static_cast<int32_t>(std::lround(-amp)) & 0x7ff);
  r.rf.adc.width = 5;
  r.wr(0xfb004010, 1);
  sample(4, &i, &q);
  EXPECT_EQ(q, 0);
  // An interferer's burst (bin 12) in the one capture it is queued for.
  r.rf.adc.interferer = {50};
  r.wr(0xfb004010, 1);
  for (uint32_t k : {1u, 2u, 7u}) {
    sample(k, &i, &q);
    const double ph = 2 * M_PI * 12 * k / 64;
    EXPECT_EQ(i, std::lround(50 * std::cos(ph)) & 0x7ff) << k;
    EXPECT_EQ(q, std::lround(50 * std::sin(ph)) & 0x7ff) << k;
  }
  EXPECT_TRUE(r.rf.adc.interferer.empty());
  r.wr(0xfb004010, 1);
  sample(1, &i, &q);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(q, 0);
}

// The RX IQ loop-back (mode 0x13 or 0x15 in bits 0-4 of 0xfb000400): a transform fills
// the tone at +k (k 1-31; -k with a negative tone sign in bit 15 of 0xfb001404) and its
// image at the mirror bin from the centre taps of the row (cpm in stream bits 18-26, ca
// in 63-71 of the row's six 16-bit words at 0xfb009000 + 32 x row); the amplitude
// estimate 0xfb008044 reads ca0 - ca.
TEST(WlanRf, RxIqLoopback) {
  Rig r;
  r.rf.rxiq.enabled = true;
  r.rf.rxiq.row = 25;
  r.rf.rxiq.ca0 = 10;
  r.rf.rxiq.cpm0 = -5;
  r.rf.rxiq.signal = 2000;
  const uint32_t cpm = 3, ca = 6;
  const uint64_t lo = uint64_t{cpm} << 18 | uint64_t{ca & 1} << 63;
  const uint32_t hi = ca >> 1;
  const uint32_t base = 0xfb009000 + 32 * 25;
  for (uint32_t w = 0; w < 4; ++w) r.wr(base + 4 * w, static_cast<uint32_t>(lo >> (16 * w) & 0xffff));
  r.wr(base + 16, hi & 0xffff);
  r.wr(base + 20, 0);
  EXPECT_NEAR(r.rf.rxiq_error(), std::hypot(8.0, -4.0), 1e-9);
  EXPECT_EQ(r.rd(0xfb008044), 4u);
  r.wr(0xfb000400, 0x13);
  auto bin = [&](uint32_t index, int32_t* i, int32_t* q) {
    const uint32_t s = bitrev6(index);
    const uint32_t w0 = r.rd(sim::kRfFftOutput + 8 * s), w1 = r.rd(sim::kRfFftOutput + 8 * s + 4);
    const uint32_t ui = w0 & 0xfff, uq = (w0 >> 12 & 0xf) | w1 << 4;
    *i = static_cast<int32_t>(ui) - (ui & 0x800 ? 0x1000 : 0);
    *q = static_cast<int32_t>(uq) - (uq & 0x800 ? 0x1000 : 0);
  };
  for (uint32_t sign : {0u, 0x8000u}) {
    r.wr(0xfb001404, sign);
    r.wr(0xfb008004, 1);
    for (int k : {1, 7, 31}) {
      int32_t i, q;
      bin(static_cast<uint32_t>(sign ? 32 - k : 32 + k), &i, &q);
      EXPECT_EQ(i, 2000) << k;
      EXPECT_EQ(q, 0) << k;
      bin(static_cast<uint32_t>(sign ? 32 + k : 32 - k), &i, &q);
      EXPECT_EQ(i, 4 * 2000 / 512 + 1) << k;
      EXPECT_EQ(q, 8 * 2000 / 512) << k;
    }
    int32_t i, q;
    bin(32, &i, &q);
    EXPECT_EQ(i, 0);
    bin(0, &i, &q);
    EXPECT_EQ(i, 0);
  }
  // Another mode: the plain transform of the inputs (all zero here).
  r.wr(0xfb000400, 0x14);
  r.wr(0xfb008004, 1);
  int32_t i, q;
  bin(33, &i, &q);
  EXPECT_EQ(i, 0);
  r.wr(0xfb000400, 0x15);
  r.wr(0xfb008004, 1);
  bin(31, &i, &q);
  EXPECT_EQ(i, 2000) << "tone sign still negative";
  // The image clamps to 12 bits.
  r.rf.rxiq.ca0 = 2000;
  r.wr(0xfb008004, 1);
  bin(33, &i, &q);
  EXPECT_EQ(i, 2047);
  // The estimate clamps to 9 bits.
  r.rf.rxiq.ca0 = 300;
  EXPECT_EQ(r.rd(0xfb008044), 255u);
  r.rf.rxiq.enabled = false;
  r.m.hw_set(0xfb008044, 0x77);
  EXPECT_EQ(r.rd(0xfb008044), 0x77u);
}

// The amplifier between the tone memory and the loop-back capture (Saleh's model):
// for |x| / in_scale = u the output amplitude is gain x alpha_a u / (1 + beta_a u^2),
// turned by alpha_p u^2 / (1 + beta_p u^2) degrees and the loop-back phase (180 by
// default; each synthesiser programming takes the next). The playback runs at 4/3 of
// the capture rate, linearly interpolated; the DPD table's entry whose edge the half
// magnitude of the 12-bit sample has reached scales it by its gain (Q9) unless bypassed.
struct Saleh {
  double in_scale = 512, gain = 900, alpha_a = 1, beta_a = 0.25, alpha_p = 10, beta_p = 1;
  void out(double i, double q, double loop_deg, int32_t* oi, int32_t* oq) const {
    const double u = std::hypot(i, q) / in_scale;
    const double a = gain * alpha_a * u / (1 + beta_a * u * u);
    const double t = (alpha_p * u * u / (1 + beta_p * u * u) + loop_deg) * M_PI / 180 + std::atan2(q, i);
    *oi = static_cast<int32_t>(std::lround(a * std::cos(t)));
    *oq = static_cast<int32_t>(std::lround(a * std::sin(t)));
    *oi = *oi < -1024 ? -1024 : *oi > 1023 ? 1023 : *oi;
    *oq = *oq < -1024 ? -1024 : *oq > 1023 ? 1023 : *oq;
  }
};

struct PaRig : Rig {
  PaRig() {
    rf.pa.enabled = true;
    wr(0xfb00402c, 1);  // two's complement samples
  }
  void playback(const std::vector<std::pair<int32_t, int32_t>>& entries) {
    for (size_t k = 0; k < entries.size(); ++k) {
      wr(0xfb001800 + 8 * static_cast<uint32_t>(k), static_cast<uint32_t>(entries[k].first) & 0x3ff);
      wr(0xfb001804 + 8 * static_cast<uint32_t>(k), static_cast<uint32_t>(entries[k].second) & 0x3ff);
    }
    wr(0xfb001420, 1u << 13);
  }
  void sample(uint32_t k, int32_t* i, int32_t* q) {
    const uint32_t w0 = rd(0xfb006000 + 8 * k), w1 = rd(0xfb006004 + 8 * k);
    const uint32_t ui = w0 & 0x7ff, uq = (w0 >> 11 & 0x1f) | w1 << 5;
    *i = static_cast<int32_t>(ui) - (ui & 0x400 ? 0x800 : 0);
    *q = static_cast<int32_t>(uq) - (uq & 0x400 ? 0x800 : 0);
  }
  void dpd_entry(uint32_t k, uint32_t edge, uint32_t gain, uint32_t gain_slope = 0, uint32_t phase = 0) {
    const uint64_t v = uint64_t{edge} | uint64_t{gain} << 12 | uint64_t{gain_slope} << 24 | uint64_t{phase} << 36;
    for (uint32_t w = 0; w < 4; ++w) wr(0xfb019000 + 16 * k + 4 * w, static_cast<uint32_t>(v >> (16 * w) & 0xffff));
  }
};

TEST(WlanRf, PowerAmplifierCapture) {
  const Saleh pa;
  {
    PaRig r;
    r.wr(0xfb018000, 8);  // DPD bypassed
    r.playback({{256, 0}, {-300, 100}});
    r.wr(0xfb001400, 0x8000);  // tone on
    r.wr(0xfb004010, 1);
    EXPECT_EQ(r.rf.pa.captures, 1u);
    EXPECT_EQ(r.rf.pa.playback, 2u);
    EXPECT_EQ(r.rd(0xfb004074), 0x400u);
    for (uint32_t k : {0u, 1u, 2u, 3u, 500u}) {
      const double pos = k * 4.0 / 3.0, fr = pos - std::floor(pos);
      const uint32_t k0 = static_cast<uint32_t>(pos) % 2, k1 = (k0 + 1) % 2;
      const double e[2][2] = {{256, 0}, {-300, 100}};
      int32_t wi, wq, i, q;
      pa.out(e[k0][0] * (1 - fr) + e[k1][0] * fr, e[k0][1] * (1 - fr) + e[k1][1] * fr, 180, &wi, &wq);
      r.sample(k, &i, &q);
      EXPECT_EQ(i, wi) << k;
      EXPECT_EQ(q, wq) << k;
    }
    // The tone off: silence; the synthesiser's next loop-back phase.
    r.wr(0xfb001400, 0);
    r.wr(0xfb004010, 1);
    int32_t i, q;
    r.sample(7, &i, &q);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(q, 0);
    r.rf.pa.loop_phase_deg = {180, 90};
    r.wr(0xfb000000, 0x200);
    r.wr(0xfb000000, 0x200);  // no rising edge
    EXPECT_EQ(r.rf.pa.tunes, 1u);
    r.wr(0xfb000000, 0);
    r.wr(0xfb000000, 0x200);
    EXPECT_EQ(r.rf.pa.tunes, 2u);
    EXPECT_EQ(r.rf.pa.loop_phase_deg.front(), 90.0) << "the last repeats";
    r.wr(0xfb001400, 0x8000);
    r.wr(0xfb004010, 1);
    int32_t wi, wq;
    pa.out(256, 0, 90, &wi, &wq);
    r.sample(0, &i, &q);
    EXPECT_EQ(i, wi);
    EXPECT_EQ(q, wq);
    // Offset binary (bit 0 of 0xfb00402c clear): both components 1024 up.
    r.wr(0xfb00402c, 0);
    r.wr(0xfb004010, 1);
    {
      const uint32_t w0 = r.rd(0xfb006000), w1 = r.rd(0xfb006004);
      EXPECT_EQ(static_cast<int32_t>(w0 & 0x7ff), 1024 + wi);
      EXPECT_EQ(static_cast<int32_t>((w0 >> 11 & 0x1f) | w1 << 5), 1024 + wq);
    }
    // The sensed power while the packet generator runs.
    r.rf.pa.sensed = 0x1234;
    r.m.hw_set(0xfb010034, 7);
    EXPECT_EQ(r.rd(0xfb010034), 7u);
    r.wr(0xfb004058, 1);
    EXPECT_EQ(r.rd(0xfb010034), 0x1234u);
  }
  {
    // DPD on: the sample (256, 0) is 12-bit (1024, 0), half magnitude 512, which has
    // reached entry 1's edge: its gain 2.0 doubles the input; one below, entry 0's 1.0.
    PaRig r;
    r.playback({{256, 0}});
    r.wr(0xfb001400, 0x8000);
    for (uint32_t k = 2; k < 128; ++k) r.dpd_entry(k, 4095, 512);
    r.dpd_entry(0, 0, 512);
    r.dpd_entry(1, 512, 1024);
    r.wr(0xfb004010, 1);
    int32_t wi, wq, i, q;
    pa.out(512, 0, 180, &wi, &wq);
    r.sample(0, &i, &q);
    EXPECT_EQ(i, wi);
    EXPECT_EQ(q, wq);
    r.dpd_entry(1, 513, 1024);
    r.wr(0xfb004010, 1);
    pa.out(256, 0, 180, &wi, &wq);
    r.sample(0, &i, &q);
    EXPECT_EQ(i, wi);
    EXPECT_EQ(q, wq);
    // Entry 0's gain slope moves the gain with the distance from its edge 0: 512 + (512 x 32 >> 5).
    r.dpd_entry(0, 0, 512, 32);
    r.wr(0xfb004010, 1);
    pa.out(512, 0, 180, &wi, &wq);
    r.sample(0, &i, &q);
    EXPECT_EQ(i, wi);
  }
}

}  // namespace
