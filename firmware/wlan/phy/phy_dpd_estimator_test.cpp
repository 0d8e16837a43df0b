// The predistortion estimator: its arithmetic against independent references
// (std::atan2/hypot for the CORDIC, numpy.linalg.lstsq for the least squares), the
// edge cases of its fit, formatting and slope check, and one estimation of a
// compressing amplifier's ramp. The estimator runs on the core where it touches the
// work heap and calTable; the pure arithmetic runs on the host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dalsys.h"
#include "firmware_test.h"
#include "phy_dpd_estimator.h"
#include "phy_test_support.h"

namespace {

using phy_test::Booted;

using phy_test::python;

TEST(DpdArithmetic, CordicAgainstAtan2AndHypot) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> u(-4096, 4095);
  int32_t worstAngle = 0, worstMag = 0;
  double worstRot = 0, sumAngle = 0, sumMag = 0;
  int count = 0;
  for (int n = 0; n < 2000; ++n) {
    const int32_t x = u(rng), y = u(rng);
    if (std::hypot(x, y) < 1024) continue;  // the estimator's amplitudes
    int32_t m, a;
    dpdCordicVector(x, y, 20, true, &m, &a);
    const int32_t wantA = static_cast<int32_t>(std::lround(512 * std::atan2(y, x)));
    const int32_t wantM = static_cast<int32_t>(std::lround(std::hypot(x, y)));
    worstAngle = std::max(worstAngle, std::abs(a - wantA) % 3216);
    worstMag = std::max(worstMag, std::abs(m - wantM));
    sumAngle += std::abs(a - wantA) % 3216, sumMag += std::abs(m - wantM), ++count;
    int32_t ri, rq;
    dpdCordicRotate(4 * m, a, 20, true, &ri, &rq);
    // The rotation's Q9 angle steps carry their rounding: within 1.2 % of the length.
    const double tol = 0.012 * 4 * m + 4;
    worstRot = std::max(worstRot, std::max(std::abs(ri - 4 * x), std::abs(rq - 4 * y)) / (4.0 * m));
    EXPECT_NEAR(ri, 4 * x, tol) << x << " " << y;
    EXPECT_NEAR(rq, 4 * y, tol) << x << " " << y;
  }
  // The ten non-zero Q9 angle steps carry their rounding: angles within 3 LSB,
  // magnitudes within 2 (measured 3 and 2), rotations within 1.2 % of the length.
  EXPECT_LE(worstAngle, 3);
  EXPECT_LE(worstMag, 2);
  EXPECT_LT(worstRot, 0.012);
  EXPECT_LT(sumAngle / count, 1.0);  // mean angle error below one LSB
  EXPECT_LT(sumMag / count, 1.0);
  std::printf("CORDIC: angle %d LSB (mean %.2f), magnitude %d LSB (mean %.2f), rotation %.4f of the length\n",
              worstAngle, sumAngle / count, worstMag, sumMag / count, worstRot);
  // The axes are exact; without compensation the magnitude carries A_n.
  struct Axis {
    int32_t x, y, mag, angle;
  };
  for (const Axis& c : {Axis{0, 100, 100, 804}, Axis{0, -100, 100, -804}, Axis{100, 0, 100, 0}, Axis{-100, 0, 100, -1608},
                        Axis{0, 0, 0, 0}}) {
    int32_t m, a;
    dpdCordicVector(c.x, c.y, 12, true, &m, &a);
    EXPECT_EQ(m, c.mag);
    EXPECT_EQ(a, c.angle);
  }
  int32_t m, a;
  dpdCordicVector(0, 4096, 5, false, &m, &a);
  EXPECT_EQ(m, 6741);
}

TEST(DpdArithmetic, LeastSquaresAgainstNumpy) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int32_t> r(200, 4000), noise(-40, 40), rows(2, 8);
  std::ostringstream py;
  py << "import numpy as np\n";
  std::vector<std::vector<int64_t>> sol;
  for (int s = 0; s < 40; ++s) {
    const int n = rows(rng);
    int64_t m[8][2], b[8];
    py << "A=np.array([";
    for (int i = 0; i < n; ++i) {
      const int32_t v = r(rng), e = r(rng) % 2048;
      m[i][0] = int64_t{v} << 14;                       // an AM/AM row: (r, ((r - edge) r) >> 12)
      m[i][1] = ((int64_t{e} * v) >> 12) << 14;
      b[i] = (int64_t{v} * 5000 / 4096 + noise(rng)) * 16384;
      py << "[" << m[i][0] << "," << m[i][1] << "],";
    }
    py << "],dtype=float)\nb=np.array([";
    for (int i = 0; i < n; ++i) py << b[i] << ",";
    py << "],dtype=float)\nx=np.linalg.lstsq(A,b,rcond=None)[0]*2**26\nprint(int(round(x[0]/2**14)),int(round(x[1]/2**14)))\n";
    int64_t out[2];
    ASSERT_TRUE(dpdLeastSquares2(m, b, static_cast<uint32_t>(n), out));
    sol.push_back({out[0] >> 14, out[1] >> 14});
  }
  std::istringstream in(python(py.str()));
  double worstValue = 0;
  for (const auto& s : sol) {
    int64_t g = 0, gs = 0;
    ASSERT_TRUE(in >> g >> gs);
    // Value in Q12 (about 5000) within 25, slope within 40 + 2 %.
    worstValue = std::max(worstValue, std::abs(static_cast<double>(s[0] - g)) / 5000.0);
    EXPECT_NEAR(static_cast<double>(s[0]), static_cast<double>(g), 25.0);
    EXPECT_NEAR(static_cast<double>(s[1]), static_cast<double>(gs), 40.0 + 0.02 * std::abs(static_cast<double>(gs)));
  }
  EXPECT_LT(worstValue, 0.005);
  std::printf("least squares: worst value error %.4f\n", worstValue);
}

TEST(DpdArithmetic, TriangleAndFormatting) {
  int32_t t[384];
  dpdTriangle(384, 4096, t);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 21);
  EXPECT_EQ(t[191], 4011);
  EXPECT_EQ(t[192], 4011);
  EXPECT_EQ(t[382], 21);
  EXPECT_EQ(t[383], 0);
  int32_t E[128] = {}, GS[128] = {}, PS[128] = {}, G[128], PH[128] = {};
  for (int k = 0; k < 128; ++k) G[k] = 4096;
  PH[0] = 12867;
  PH[1] = -20000;  // clamped
  E[2] = 70000;
  int32_t a[128], b[128], c[128], d[128], e[128];
  EXPECT_EQ(dpdFx_Format(E, GS, PS, G, PH, 128, a, b, c, d, e), -1550);  // the last clamp's error
  EXPECT_EQ(b[0], 512);
  EXPECT_EQ(d[0], 2048);
  EXPECT_EQ(d[0] & 0xfff, 0x800);
  EXPECT_EQ(d[1], (-15974LL * 16384 / 12867) >> 3);
  EXPECT_EQ(a[2], ((65126 * 6741) >> 12) >> 4);
  EXPECT_EQ(dpdFx_Format(E, GS, PS, G, PH, 127, a, b, c, d, e), 1501);
}

FW_TEST(DpdEstimator, BinFitEmptyAndSingleBins) {
  Booted rig(chip);
  int32_t xI[384], xQ[384] = {}, yI[384], yQ[384] = {};
  dpdTriangle(384, 4096, xI);
  // Every response sample 30 above its reference except the first: bin 0 (up to 21)
  // holds one sample and takes gain 1.0; the others fit gain ~1.
  for (int k = 0; k < 384; ++k) yI[k] = k == 0 ? 0 : xI[k] + 30;
  int32_t R[128], g[128], gs[128], ph[128], ps[128];
  rig.run([&] { EXPECT_EQ(dpdFx_BinFit(xI, xQ, yI, yQ, 384, R, g, gs, ph, ps), 0); });
  EXPECT_EQ(R[0], 0);
  EXPECT_EQ(R[1], 21);
  EXPECT_EQ(g[0], 4096);
  EXPECT_EQ(gs[0], 0);
  EXPECT_NEAR(g[100], 4096, 200);
  // A response with a hole: no sample between 1000 and 1200. Bins there are empty after
  // empty (3.0 on AM/AM); a bin with one sample copies the previous.
  for (int k = 0; k < 384; ++k) {
    yI[k] = xI[k];
    if (yI[k] > 1000 && yI[k] <= 1200) yI[k] = 1300;
  }
  yI[100] = 1100;  // one sample of the hole's range
  rig.run([&] { dpdFx_BinFit(xI, xQ, yI, yQ, 384, R, g, gs, ph, ps); });
  uint32_t hole = 0;
  for (uint32_t k = 1; k < 127; ++k)
    if (R[k] < 1100 && R[k + 1] >= 1100) hole = k;
  ASSERT_GT(hole, 1u);
  EXPECT_EQ(g[hole], g[hole - 1]);
  EXPECT_EQ(gs[hole], gs[hole - 1]);
  EXPECT_EQ(g[hole + 1], 3 * 4096);
}

FW_TEST(DpdEstimator, CalibrateChecksAndRepairs) {
  Booted rig(chip);
  static int32_t arrays[10][128];
  int32_t* out[10];
  for (int i = 0; i < 10; ++i) out[i] = arrays[i];
  static int16_t y[2048];
  rig.set_freq(5180);
  const uint8_t before = calTable[1][phy_cal::kDpdWords];
  arrays[0][0] = 77;
  uint32_t r = 0;
  rig.run([&] { r = dpdFx_Calibrate(0, 192, 384, -24, 1023, 192, y, 384, out); });
  EXPECT_EQ(r, 9u);
  EXPECT_EQ(arrays[0][0], 77);
  EXPECT_EQ(calTable[1][phy_cal::kDpdWords], before);
  // The slope check: c[5] = 151 is above band 3's limit (150), not band 1's (275).
  for (int i = 0; i < 128; ++i) arrays[2][i] = 0;
  arrays[2][5] = 151;
  struct Band {
    uint32_t freq, result;
  };
  for (const Band& b : {Band{5745, 1}, Band{5180, 0}}) {
    rig.set_freq(b.freq);
    rig.run([&] { r = dpdFx_CheckResult(out); });
    EXPECT_EQ(r, b.result) << b.freq;
  }
  // Repair mode: |c[7]| = 300 the highest above the limit; entries 0..7 copy entry 8.
  const auto value = [](int f, int i) { return f == 2 ? i : 1000 * f + i; };  // c stays below the limits
  for (int f = 1; f < 5; ++f)
    for (int i = 0; i < 128; ++i) arrays[f][i] = value(f, i);
  arrays[2][7] = -300;
  arrays[2][3] = 400;
  phyCalStatus.dpdRepairMode = 1;
  rig.run([&] { r = dpdFx_CheckResult(out); });
  phyCalStatus.dpdRepairMode = 0;
  EXPECT_EQ(r, 0u);
  for (int f = 1; f < 5; ++f)
    for (int i = 0; i <= 7; ++i) EXPECT_EQ(arrays[f][i], value(f, 8)) << f << " " << i;
  EXPECT_EQ(arrays[2][9], 9);
  EXPECT_EQ(arrays[1][9], 1009);
}

FW_TEST(DpdEstimator, MissingWorkMemoryEndsWithNoTable) {
  Booted rig(chip);
  rig.set_freq(5180);
  static int32_t arrays[10][128];
  int32_t* out[10];
  for (int i = 0; i < 10; ++i) out[i] = arrays[i];
  static int16_t y[2048];
  arrays[0][5] = 77;
  uint32_t r = 0, again = 0;
  rig.run([&] {
    // Take the heap down to ten 4096-byte buffers: the estimation gets ten of its 35.
    std::vector<void*> held;
    void* p = nullptr;
    while (held.size() < 4096 && DALSYS_Malloc(4096, &p) == 0 && p) held.push_back(p), p = nullptr;
    for (int i = 0; i < 10 && !held.empty(); ++i) DALSYS_Free(held.back()), held.pop_back();
    r = dpdFx_Calibrate(0, 192, 384, -24, 1024, 192, y, 384, out);
    // What it took is given back: the ten buffers are there again.
    std::vector<void*> ten;
    while (ten.size() < 10 && DALSYS_Malloc(4096, &p) == 0 && p) ten.push_back(p), p = nullptr;
    again = static_cast<uint32_t>(ten.size());
    for (void* q : ten) DALSYS_Free(q);
    for (void* q : held) DALSYS_Free(q);
  });
  EXPECT_EQ(r, 9u);
  EXPECT_EQ(again, 10u);
  EXPECT_EQ(arrays[0][5], 77);
}

// A Saleh amplifier on the DPD ramp: the captured loop-back of 1024 samples.
void pa_capture(int16_t* y, double a0, double b0, double phiDeg) {
  for (int k = 0; k < 1024; ++k) {
    const int i = k % 192;
    const double ramp = (i <= 95 ? i : 191 - i) / 95.0;  // 0..1
    const double r = ramp * 1.2;
    const double amp = a0 * r / (1 + b0 * r * r);
    const double ph = phiDeg * M_PI / 180 * r * r / (1 + r * r);
    y[2 * k] = static_cast<int16_t>(std::lround(900 * amp * std::cos(ph)));
    y[2 * k + 1] = static_cast<int16_t>(std::lround(900 * amp * std::sin(ph)));
  }
}

FW_TEST(DpdEstimator, CompressingAmplifierGivesAnExpandingTable) {
  Booted rig(chip);
  rig.set_freq(5180);
  static int32_t arrays[10][128];
  int32_t* out[10];
  for (int i = 0; i < 10; ++i) out[i] = arrays[i];
  static int16_t y[2048];
  pa_capture(y, 1.0, 0.25, 20);
  uint32_t r = 99;
  rig.run([&] { r = dpdFx_Calibrate(0, 192, 384, -24, 1024, 192, y, 384, out); });
  ASSERT_FALSE(chip.core().halted()) << chip.halt().message;
  EXPECT_LE(r, 1u);
  // Edges rise; the gain field starts near unity (512) and grows where the amplifier
  // compresses (measured 504 at bin 10, 638 at bin 90), up to the output limit of
  // edge x gain (9947); the phase falls against the amplifier's rising AM/PM.
  for (int k = 1; k < 128; ++k) EXPECT_GE(arrays[0][k], arrays[0][k - 1]) << k;
  // (the smoothing after the limit lets a bin overshoot it by a fraction of a percent)
  for (int k = 0; k < 128; ++k) EXPECT_LE((int64_t{arrays[5][k]} * arrays[6][k]) >> 12, 10046) << k;
  EXPECT_NEAR(arrays[1][2], 512, 40);
  EXPECT_GT(arrays[1][90], arrays[1][10] + 100);
  EXPECT_LT(arrays[3][120], arrays[3][10] - 100);
  int32_t mpi = 0;
  std::memcpy(&mpi, calTable[1] + phy_cal::kMpiStart, 4);
  EXPECT_GT(mpi, 0);
}

}  // namespace
