// The predistortion estimator: its arithmetic against independent references
// (std::atan2/hypot for the CORDIC, numpy.linalg.lstsq for the least squares), the
// edge cases of its fit, formatting and slope check, and one estimation of a
// compressing amplifier's ramp. The estimator runs on the core where it touches the
// work heap and calTable; the pure arithmetic runs on the host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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
  // Error bounds of 20 compensated iterations from the method's own steps (Q9 angle
  // table 402, 237, 125, 64, 32, 16, 8, 4, 2, 1, then 0; K_20 = 2487 in Q12):
  // - angle: each stored step's rounding, the turn of the steps stored as 0 (lost),
  //   the residual after the last step, the reference's own rounding, and the rounded
  //   shifts (at most 0.5 on x and y per step, grown by the later steps' gains) turning
  //   a vector of at least 1024 (grown by 1 / K) by at most that over its length;
  // - magnitude: the rounded shifts' drift on x scaled by K, K's Q12 rounding on the
  //   largest vector (4096 * sqrt 2), the final shift's truncation and the reference's
  //   rounding;
  // - rotation: the same drift on both axes, K's rounding and the angle bound's turn.
  const int32_t kSteps[10] = {402, 237, 125, 64, 32, 16, 8, 4, 2, 1};
  const uint32_t n = 20;
  double stepErr = 0, drift = 0, gain = 1;
  for (uint32_t i = 0; i < n; ++i) {
    stepErr += std::fabs(512 * std::atan(std::ldexp(1.0, -static_cast<int>(i))) - (i < 10 ? kSteps[i] : 0));
    if (i > 0) drift = drift * std::sqrt(1 + std::ldexp(1.0, -2 * static_cast<int>(i))) + 0.5 * std::sqrt(2.0);
    gain *= std::sqrt(1 + std::ldexp(1.0, -2 * static_cast<int>(i)));
  }
  const double k = 1 / gain;
  const double angleBound = stepErr + 512 * std::atan(std::ldexp(1.0, 1 - static_cast<int>(n))) + 0.5 +
                            512 * drift / (1024 * gain);
  const double kErr = std::fabs(2487 / 4096.0 - k);
  const double magBound = drift * k + kErr * gain * 4096 * std::sqrt(2.0) + 1 + 0.5;
  const double rotBound = (drift * k + 1) / 1024 + kErr * gain + angleBound / 512;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> u(-4096, 4095);
    int32_t worstAngle = 0, worstMag = 0;
    double worstRot = 0;
    for (int draw = 0; draw < 2000; ++draw) {
      const int32_t x = u(rng), y = u(rng);
      if (std::hypot(x, y) < 1024) continue;  // the estimator's amplitudes
      int32_t m, a;
      dpdCordicVector(x, y, n, true, &m, &a);
      const int32_t wantA = static_cast<int32_t>(std::lround(512 * std::atan2(y, x)));
      const int32_t wantM = static_cast<int32_t>(std::lround(std::hypot(x, y)));
      worstAngle = std::max(worstAngle, std::abs(a - wantA) % 3216);
      worstMag = std::max(worstMag, std::abs(m - wantM));
      int32_t ri, rq;
      dpdCordicRotate(4 * m, a, n, true, &ri, &rq);
      worstRot = std::max(worstRot, std::max(std::abs(ri - 4 * x), std::abs(rq - 4 * y)) / (4.0 * m));
    }
    EXPECT_LE(worstAngle, angleBound);
    EXPECT_LE(worstMag, magBound);
    EXPECT_LE(worstRot, rotBound);
    if (seed == 1)
      std::printf("CORDIC: angle %d LSB (bound %.2f), magnitude %d LSB (bound %.2f), rotation %.4f of the length (bound %.4f)\n",
                  worstAngle, angleBound, worstMag, magBound, worstRot, rotBound);
  }
  // The angle is the signed sum of the steps taken: an exact-arithmetic model with the
  // same table decides each step's sign from its own y; for vectors whose y stays far
  // from 0 at every decision (more than the rounded shifts could move it) the integer
  // angle after 1 to 10 iterations is that sum exactly, which pins every non-zero step.
  for (const double deg : {17.0, 73.0, -15.2, -39.7, 105.2, 129.7, -140.5, -165.0, 48.5, -67.0}) {
    SCOPED_TRACE(deg);
    const int32_t x = static_cast<int32_t>(std::lround(4000 * std::cos(deg * M_PI / 180)));
    const int32_t y = static_cast<int32_t>(std::lround(4000 * std::sin(deg * M_PI / 180)));
    double xv = x < 0 ? -x : x, yv = x < 0 ? -y : y, shiftDrift = 0;
    int32_t z = x < 0 ? (y > 0 ? 1608 : -1608) : 0;
    for (uint32_t iters = 1; iters <= 10; ++iters) {
      const uint32_t i = iters - 1;
      if (i > 0) shiftDrift = shiftDrift * std::sqrt(1 + std::ldexp(1.0, -2 * static_cast<int>(i))) + 0.5 * std::sqrt(2.0);
      ASSERT_GT(std::fabs(yv), shiftDrift + 1) << "the fixture's vector comes too close to a tie";
      const double xs = std::ldexp(xv, -static_cast<int>(i)), ys = std::ldexp(yv, -static_cast<int>(i));
      if (yv > 0) {
        xv += ys, yv -= xs, z += kSteps[i];
      } else {
        xv -= ys, yv += xs, z -= kSteps[i];
      }
      int32_t m, a;
      dpdCordicVector(x, y, iters, true, &m, &a);
      EXPECT_EQ(a, z) << iters << " iterations";
    }
  }
  // The axes are exact; without compensation the magnitude carries A_n.
  struct Axis {
    int32_t x, y, mag, angle;
  };
  for (const Axis& c : {Axis{0, 100, 100, 804}, Axis{0, -100, 100, -804}, Axis{100, 0, 100, 0}, Axis{-100, 0, 100, -1608},
                        Axis{0, 0, 0, 0}, Axis{0, 1, 1, 804}, Axis{0, -1, 1, -804}, Axis{1, 0, 1, 0},
                        Axis{-1, 0, 1, -1608}}) {
    int32_t m, a;
    dpdCordicVector(c.x, c.y, 12, true, &m, &a);
    EXPECT_EQ(m, c.mag);
    EXPECT_EQ(a, c.angle);
  }
  int32_t m, a;
  dpdCordicVector(0, 4096, 5, false, &m, &a);
  EXPECT_EQ(m, 6741);
  // A_n = 4096 / prod cos(atan(2^-i)), i < n: 1.0 for no iteration, A_24 from 24 on.
  for (const auto& [n, an] : std::vector<std::pair<uint32_t, int32_t>>{{0, 4096}, {1, 5793}, {2, 6476}, {24, 6745}, {30, 6745}}) {
    dpdCordicVector(-4096, 0, n, false, &m, &a);
    EXPECT_EQ(m, an) << n;
    EXPECT_EQ(a, -1608) << n;
  }
  // Just off the axes the iterations run: (1, 2) is at atan2(2, 1) = 567 in Q9, not on
  // the axis (804); vectors this short carry the shifts' rounding, so only within 60.
  dpdCordicVector(1, 2, 12, true, &m, &a);
  EXPECT_NEAR(a, 567, 60);
  dpdCordicVector(2, -1, 12, true, &m, &a);
  EXPECT_NEAR(a, -237, 60);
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

TEST(DpdArithmetic, FormatClampsEachFieldAtItsLimit) {
  // One field at a time at and past its limit: the error names the field; the values
  // follow a = ((E x 6741) >> 12) >> 4, b = G >> 3, c = ((GS << 12) / 6741) >> 6,
  // d = ((PH << 14) / 12867) >> 3, e = ((((PS << 12) / 6741) << 14) / 12867) >> 6.
  struct Case {
    int32_t E, GS, PS, G, PH, err, a, b, c, d, e;
  };
  const Case cases[] = {
      {65125, 0, 0, 0, 0, 0, 6698, 0, 0, 0, 0},          {65126, 0, 0, 0, 0, -1550, 6698, 0, 0, 0, 0},
      {-1, 0, 0, 0, 0, -1550, 0, 0, 0, 0, 0},            {0, 130661, 0, 0, 0, 0, 0, 0, 1240, 0, 0},
      {0, 130662, 0, 0, 0, -1551, 0, 0, 1240, 0, 0},     {0, -130662, 0, 0, 0, 0, 0, 0, -1241, 0, 0},
      {0, -130663, 0, 0, 0, -1551, 0, 0, -1241, 0, 0},   {0, 0, 130661, 0, 0, 0, 0, 0, 0, 0, 1579},
      {0, 0, 130662, 0, 0, -1552, 0, 0, 0, 0, 1579},     {0, 0, -130662, 0, 0, 0, 0, 0, 0, 0, -1580},
      {0, 0, -130663, 0, 0, -1552, 0, 0, 0, 0, -1580},   {0, 0, 0, 15973, 0, 0, 0, 1996, 0, 0, 0},
      {0, 0, 0, 15974, 0, -1553, 0, 1996, 0, 0, 0},      {0, 0, 0, -15974, 0, 0, 0, -1997, 0, 0, 0},
      {0, 0, 0, -15975, 0, -1553, 0, -1997, 0, 0, 0},    {0, 0, 0, 0, 15973, 0, 0, 0, 0, 2542, 0},
      {0, 0, 0, 0, 15974, -1554, 0, 0, 0, 2542, 0},      {0, 0, 0, 0, -15974, 0, 0, 0, 0, -2543, 0},
      {0, 0, 0, 0, -15975, -1554, 0, 0, 0, -2543, 0},    {30000, -5000, 7000, 4096, -3000, 0, 3085, 512, -48, -478, 84},
  };
  for (const Case& c : cases) {
    int32_t E[128], GS[128], PS[128], G[128], PH[128];
    for (int k = 0; k < 128; ++k) E[k] = c.E, GS[k] = c.GS, PS[k] = c.PS, G[k] = c.G, PH[k] = c.PH;
    int32_t a[128], b[128], cc[128], d[128], e[128];
    EXPECT_EQ(dpdFx_Format(E, GS, PS, G, PH, 128, a, b, cc, d, e), c.err) << c.E << " " << c.GS << " " << c.PS;
    for (int k : {0, 127}) {
      EXPECT_EQ(a[k], c.a) << c.E;
      EXPECT_EQ(b[k], c.b) << c.G;
      EXPECT_EQ(cc[k], c.c) << c.GS;
      EXPECT_EQ(d[k], c.d) << c.PH;
      EXPECT_EQ(e[k], c.e) << c.PS;
    }
  }
}

TEST(DpdArithmetic, HardwareModelGainPhaseAndBins) {
  // Rows: bin edges a (a[0] counts as 0), gain b (Q9), gain slope c, phase d (4096 a
  // turn); the input and the expected output. An input of 1000 has a model amplitude of
  // about 823 (1000 x A_5 / 2, A_5 = 1.6468), one of 300 about 247.
  struct Case {
    int32_t edgeStep, b, c, d, bHigh, i, q, wantI, wantQ, tol;
  };
  const Case cases[] = {
      {5000, 512, 0, 0, 512, 100, -200, 100, -200, 0},     // unity
      {5000, 512, 0, 0, 512, 3000, -3000, 2047, -2047, 0},  // input saturated to 12 bits
      {5000, 256, 0, 0, 256, 100, -201, 50, -101, 0},       // half gain, shift floors
      {5000, 3000, 0, 0, 3000, 100, 0, 399, 0, 0},          // gain limited to 2047
      {5000, -100, 0, 0, -100, 100, 50, 0, 0, 0},           // negative gain limited to 0
      {5000, 512, 0, 1024, 512, 100, -200, 200, 100, 0},    // quarter turn
      {5000, 512, 0, 3072, 512, 100, -200, -200, -100, 0},  // three quarters wrap to -1024
      {5000, 512, 1, 0, 512, 1000, 0, 1048, 0, 2},          // slope: gain 512 + 823 / 32
      {10, 512, 0, 0, 256, 300, 0, 300, 0, 0},              // bin 24: below the step at 60
      {10, 512, 0, 0, 256, 1000, 0, 500, 0, 0},             // bin 82: above it
      {10, 512, 0, 0, 256, 2000, 0, 1000, 0, 0},            // past the last edge: bin 127
  };
  for (const Case& c : cases) {
    for (int k = 0; k < 128; ++k) {
      dpdModelTable[0][k] = c.edgeStep == 5000 ? (k ? 5000 : 0) : c.edgeStep * k;
      dpdModelTable[1][k] = c.c;
      dpdModelTable[2][k] = 0;
      dpdModelTable[3][k] = k < 60 ? c.b : c.bHigh;
      dpdModelTable[4][k] = c.d;
    }
    int32_t oi = 0, oq = 0;
    dpdFx_ApplyModel(c.i, c.q, &oi, &oq);
    EXPECT_NEAR(oi, c.wantI, c.tol) << c.i << " " << c.q << " b " << c.b << " d " << c.d;
    EXPECT_NEAR(oq, c.wantQ, c.tol) << c.i << " " << c.q << " b " << c.b << " d " << c.d;
  }
  // On an edge: (1000, 0) has the amplitude ((2000 x 6741 >> 12) >> 1) x 512 >> 10 = 822
  // (A_5 = 6741 in Q12); an edge of exactly 822 takes it into the bin above.
  for (int k = 0; k < 128; ++k) {
    dpdModelTable[0][k] = k == 83 ? 822 : 10 * k;
    dpdModelTable[1][k] = dpdModelTable[2][k] = dpdModelTable[4][k] = 0;
    dpdModelTable[3][k] = k == 83 ? 256 : 512;
  }
  int32_t oi = 0, oq = 0;
  dpdFx_ApplyModel(1000, 0, &oi, &oq);
  EXPECT_EQ(oi, 500);
  EXPECT_EQ(oq, 0);
  dpdModelTable[0][83] = 823;
  dpdFx_ApplyModel(1000, 0, &oi, &oq);
  EXPECT_EQ(oi, 1000);
  for (auto& row : dpdModelTable)
    for (int32_t& v : row) v = 0;
}

FW_TEST(DpdEstimator, BinFitSampleCountLimits) {
  Booted rig(chip);
  static int32_t xI[1025], xQ[1025], yI[1025], yQ[1025];
  for (int k = 0; k < 1025; ++k) xI[k] = yI[k] = 4 * k + 1, xQ[k] = yQ[k] = 0;
  int32_t R[128], g[128], gs[128], ph[128], ps[128];
  struct Case {
    uint32_t n;
    int32_t result;
  };
  for (const Case& c : {Case{255, -3}, Case{256, 0}, Case{1024, 0}, Case{1025, -5}}) {
    int32_t r = 1;
    rig.run([&] { r = dpdFx_BinFit(xI, xQ, yI, yQ, c.n, R, g, gs, ph, ps); });
    EXPECT_EQ(r, c.result) << c.n;
  }
}

// The stated tables: back-off gain G[i] = round(2048 x 10^((i - 128) / 80)), ramp level
// L[k] = round(320 log10(k + 1)).
int32_t backoff_gain(int32_t i) { return static_cast<int32_t>(std::lround(2048 * std::pow(10.0, (i - 128) / 80.0))); }
int32_t ramp_level(int32_t k) { return static_cast<int32_t>(std::lround(320 * std::log10(k + 1.0))); }

FW_TEST(DpdEstimator, CompressionPointSetsTheOpenLoopStart) {
  Booted rig(chip);
  // A response ramp 10 k up to 1910 and down: M = 1910; t1 = M x G[104] >> 11 and
  // t2 = M x 4002 >> 12 pick the nearest samples of the first half.
  static int32_t A[384], xI[384], xQ[384];
  const auto fill = [&] {
    for (int k = 0; k < 384; ++k) A[k] = 10 * (k < 192 ? k : 383 - k), xI[k] = xQ[k] = 3 * k;
  };
  const int32_t t1 = (1910 * backoff_gain(104)) >> 11, t2 = (1910 * 4002) >> 12;
  const int32_t k1 = (t1 + 5) / 10, k2 = (t2 + 5) / 10;
  ASSERT_EQ(k1, 96);
  ASSERT_EQ(k2, 187);
  const int32_t D = ramp_level(k2) - ramp_level(k1);
  const auto saved = phyRfConfig;
  struct Case {
    uint32_t freq;
    uint8_t scpcEnh, tfuse, scpcUser5G;
    int8_t offset5G;
    int32_t mpi;
  };
  const Case cases[] = {
      {5180, 0, 0, 0, 0, 248 - D},       {5180, 0, 1, 0, 0, 288 - D},     {2412, 0, 1, 0, 0, 193},
      {2412, 0, 0, 0, 0, 248 - D},       {5180, 1, 1, 0, 0, 288 - D},     {5180, 0, 0, 1, 3, 248 - D + 12},
      {5180, 0, 0, 1, -2, 248 - D - 8},  {5745, 0, 0, 1, 3, 248 - D},  // band 3 has its own offset
  };
  for (const Case& c : cases) {
    fill();
    rig.set_freq(c.freq);
    phyRfConfig.scpcEnhancementEnable = c.scpcEnh;
    phyRfConfig.tempCmpTFuseEnable = c.tfuse;
    phyRfConfig.scpcUser5G = c.scpcUser5G;
    phyCalBw.powerOffset[1] = c.offset5G;
    phyCalBw.powerOffset[3] = 0;
    const uint32_t band = c.freq < 5000 ? 0 : c.freq < 5500 ? 1 : 3;
    const uint8_t zeros = calTable[band][phy_cal::kDpdFails], counts = calTable[band][phy_cal::kDpdSuccesses];
    rig.run([&] { DpdLutProc_alignPsatBoT(384, -24, xI, xQ, A, nullptr); });
    int32_t mpi = 0;
    std::memcpy(&mpi, calTable[band] + phy_cal::kMpiStart, 4);
    EXPECT_EQ(mpi, c.mpi) << c.freq << " " << int{c.scpcEnh} << int{c.tfuse} << int{c.scpcUser5G};
    EXPECT_EQ(calTable[band][phy_cal::kDpdFails], zeros);
    EXPECT_EQ(calTable[band][phy_cal::kDpdSuccesses], static_cast<uint8_t>(counts + 1));
    // Normalised to the reference at the back-off point: |x[96]| = 288 sqrt 2 ~ 407.
    EXPECT_NEAR(A[k1], 288 * std::sqrt(2.0), 3);
    EXPECT_NEAR(A[k1 / 2], 144 * std::sqrt(2.0), 3);
  }
  // A zero amplitude at the back-off point counts as a zero and is taken as 1. Back-off
  // -128: t1 = 1910 x G[0] >> 11 = 47 is nearest the zeros at the start (k1 = 0).
  fill();
  for (int k = 0; k <= 10; ++k) A[k] = 0;
  xI[0] = xQ[0] = 0;
  ASSERT_EQ((1910 * backoff_gain(0)) >> 11, 47);
  rig.set_freq(5180);
  phyRfConfig = saved;
  const uint8_t zeros = calTable[1][phy_cal::kDpdFails], counts = calTable[1][phy_cal::kDpdSuccesses];
  rig.run([&] { DpdLutProc_alignPsatBoT(384, -128, xI, xQ, A, nullptr); });
  EXPECT_EQ(calTable[1][phy_cal::kDpdFails], static_cast<uint8_t>(zeros + 1));
  EXPECT_EQ(calTable[1][phy_cal::kDpdSuccesses], counts);
  EXPECT_EQ(A[0], 0);  // |x[0]| = 0 scales everything to 0
  EXPECT_EQ(A[100], 0);
  phyCalBw.powerOffset[1] = 0;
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
  // A response turned by 0.25 rad: the AM/PM target 8 x (angle x - angle y) in Q12
  // radians gives a phase of -1024 (within the CORDIC's 3 LSB of angle, x 8) and no slope
  // worth the name.
  for (int k = 0; k < 384; ++k) {
    yI[k] = static_cast<int32_t>(std::lround(xI[k] * std::cos(0.25)));
    yQ[k] = static_cast<int32_t>(std::lround(xI[k] * std::sin(0.25)));
  }
  rig.run([&] { dpdFx_BinFit(xI, xQ, yI, yQ, 384, R, g, gs, ph, ps); });
  for (int k : {40, 80, 120}) {
    EXPECT_NEAR(ph[k], -1024, 30) << k;
    EXPECT_NEAR(g[k], 4096, 200) << k;
  }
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
    const uint32_t band = b.freq < 5730 ? 1 : 3;
    calTable[band][phy_cal::kDpdCheckFlag] = 7;
    rig.run([&] { r = dpdFx_CheckResult(out); });
    EXPECT_EQ(r, b.result) << b.freq;
    EXPECT_EQ(calTable[band][phy_cal::kDpdCheckFlag], b.result) << b.freq;  // the band's check flag
  }
  // Only the first 20 slopes are checked: c[20] far above the limit passes.
  arrays[2][5] = 0;
  arrays[2][20] = 1000;
  rig.set_freq(5180);
  rig.run([&] { r = dpdFx_CheckResult(out); });
  EXPECT_EQ(r, 0u);
  arrays[2][20] = 0;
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

// The rules after the second fit, on the returned fit (edges 5, gain 6, gain slope 7,
// phase 8, phase slope 9): bin 0's gain stays 1.0; each slope is the rise to the next
// bin over the edge step, 0 for a step of 15 or less; the last phase slope repeats the
// one before it; and the five formatted fields with their limits.
void expect_post_fit_rules(const int32_t (&arrays)[10][128]) {
  EXPECT_EQ(arrays[6][0], 4096);
  for (int k = 0; k < 127; ++k) {
    const int32_t dr = arrays[5][k + 1] - arrays[5][k];
    const auto slope = [dr](int32_t a, int32_t b) { return dr > 15 ? static_cast<int32_t>(int64_t{b - a} * 4096 / dr) : 0; };
    EXPECT_EQ(arrays[7][k], slope(arrays[6][k], arrays[6][k + 1])) << k;
    EXPECT_EQ(arrays[9][k], slope(arrays[8][k], arrays[8][k + 1])) << k;
  }
  EXPECT_EQ(arrays[9][127], arrays[9][126]);
  for (int k = 0; k < 128; ++k) {
    const int64_t e = std::min<int64_t>(std::max<int64_t>(arrays[5][k], 0), 65126);
    const auto lim = [](int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi + 1 : v; };
    const int64_t gs = lim(arrays[7][k], -130662, 130661), ps = lim(arrays[9][k], -130662, 130661);
    const int64_t g = lim(arrays[6][k], -15974, 15973), ph = lim(arrays[8][k], -15974, 15973);
    EXPECT_EQ(arrays[0][k], ((e * 6741) >> 12) >> 4) << k;
    EXPECT_EQ(arrays[1][k], g >> 3) << k;
    EXPECT_EQ(arrays[2][k], ((gs * 4096) / 6741) >> 6) << k;  // the shifts up as products: signed values
    EXPECT_EQ(arrays[3][k], ((ph * 16384) / 12867) >> 3) << k;
    EXPECT_EQ(arrays[4][k], ((((ps * 4096) / 6741) * 16384) / 12867) >> 6) << k;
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
  expect_post_fit_rules(arrays);
  // The band keeps the first 20 gain slopes and the check's result.
  int32_t head[20];
  std::memcpy(head, calTable[1] + phy_cal::kDpdWords, sizeof head);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(head[k], arrays[2][k]) << k;
  EXPECT_EQ(calTable[1][phy_cal::kDpdCheckFlag], r);
  int32_t mpi = 0;
  std::memcpy(&mpi, calTable[1] + phy_cal::kMpiStart, 4);
  EXPECT_GT(mpi, 0);
  // A reference 48 steps below full scale: edge steps of 14 and 16 (doubled edges are
  // even), both sides of the slope rule's bound.
  rig.run([&] { r = dpdFx_Calibrate(-48, 192, 384, -24, 1024, 192, y, 384, out); });
  uint32_t narrow = 0, wide = 0;
  for (int k = 0; k < 127; ++k) {
    narrow += arrays[5][k + 1] - arrays[5][k] == 14;
    wide += arrays[5][k + 1] - arrays[5][k] == 16;
  }
  EXPECT_GT(narrow, 0u);
  EXPECT_GT(wide, 0u);
  expect_post_fit_rules(arrays);
}

}  // namespace
