/*
 * Checks the library's tables and table-driven functions against libm, the C library's generator
 * and values worked by hand. Results that the tables or the algorithm fix exactly are compared for
 * equality, and results that depend on table resolution get a tolerance sized to it. Each test
 * calls the functions directly and keeps no state for the next one. Random input comes from a
 * fixed seed, so a failure repeats.
 */
#include "vfm_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr float kPi = 3.1415927f;

// Starts from the double square root and then steps down or up until r is the floor. The products
// are 64-bit because for n = 4294967295 the second loop forms 65536 x 65536 = 2^32, which would
// wrap to 0 in 32 bits and keep the loop running.
uint32_t referenceIsqrt(uint32_t n) {
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  while (r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return static_cast<uint32_t>(r);
}

TEST(VfmMath, TablesHoldTheirFormulaValues) {
  EXPECT_EQ(g_wSin1024[0], 0);
  EXPECT_EQ(g_wSin1024[120], 512);  // sin 30 degrees is exactly one half
  EXPECT_EQ(g_wSin1024[360], 1024);
  EXPECT_EQ(g_wCOS1024[0], 1024);
  EXPECT_EQ(g_wCOS1024[240], 512);
  // Entry 359 is 89.75 degrees: 1024 x 0.00436 = 4.47, floored to 4.
  EXPECT_EQ(g_wCOS1024[359], 4);
  EXPECT_EQ(g_wCOS1024[360], 0);
  EXPECT_EQ(g_pLOG[4096], 0.693147);
  EXPECT_EQ(g_pLOGFine[1024], 0.000244);
  EXPECT_EQ(g_pExpTable[4096], 2.718282);
  EXPECT_EQ(g_pErrExp[256], 1.000244);
  EXPECT_EQ(g_pEXPPowTable[0], 1.0);
  EXPECT_EQ(g_pEXPPowTable[1], 2.718282);
  EXPECT_EQ(g_pEXPPowTable[10], 22026.47);
  EXPECT_EQ(g_pEXPPowTable[88], 1.651636e38);
}

TEST(VfmMath, IntegerSquareRootIsExact) {
  for (uint32_t n : {0u, 1u, 15u, 16u, 17u, 65535u * 65535u, 4294967295u})
    EXPECT_EQ(static_cast<uint32_t>(vfmLSQRT(n)), referenceIsqrt(n)) << n;
  EXPECT_EQ(vfmLSQRT(15), 3);
  EXPECT_EQ(vfmLSQRT(16), 4);
  EXPECT_EQ(vfmLSQRT(4294967295u), 65535);
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; ++i) {
    const uint32_t n = rng();
    ASSERT_EQ(static_cast<uint32_t>(vfmLSQRT(n)), referenceIsqrt(n)) << n;
  }
}

TEST(VfmMath, TrigonometryAtStatedPoints) {
  EXPECT_EQ(vfmFSIN(kPi / 2), 1.0f);
  EXPECT_EQ(vfmFSIN(kPi), 0.0f);
  EXPECT_EQ(vfmFSIN(-kPi / 2), -1.0f);
  EXPECT_FLOAT_EQ(vfmFCOS(0.0f), 1.0f);
  EXPECT_LT(vfmFCOS(-100.0f * kPi / 180.0f), 0.0f);
  EXPECT_LT(vfmFCOS(100.0f * kPi / 180.0f), 0.0f);
  EXPECT_EQ(vfmFACOS(1.0f), 0.0f);
  EXPECT_FLOAT_EQ(vfmFACOS(-1.0f), kPi);
  // Zero comes back one quarter-degree step short of a right angle, so pi / 2 would be the wrong
  // expectation.
  EXPECT_FLOAT_EQ(vfmFACOS(0.0f), 89.75f * kPi / 180.0f);
  EXPECT_NEAR(vfmFACOS(0.7071f), 45.0f * kPi / 180.0f, 0.25f * kPi / 180.0f);
  EXPECT_NEAR(vfmFATAN(1.0f), kPi / 4, 0.01f);
  EXPECT_NEAR(vfmFATAN(-1.0f), -kPi / 4, 0.01f);
  // A nearest-entry lookup is off by at most 0.0022 for half a step plus 1/1024 for the floored
  // entry, about 0.0032 and within the bound.
  for (float deg = -720.0f; deg <= 720.0f; deg += 7.3f) {
    const float rad = deg * kPi / 180.0f;
    EXPECT_NEAR(vfmFSIN(rad), std::sin(rad), 3.5e-3f) << deg;
  }
}

TEST(VfmMath, LogarithmsAndPowers) {
  EXPECT_EQ(vfmLLOG(1), 0.0f);
  EXPECT_EQ(vfmLLOG(2), 0.693147f);
  // 3 is 2 x 1.5, and entry 2048 holds ln(1 + 2048/4096) = ln 1.5, so the result is that entry
  // plus ln 2.
  EXPECT_EQ(vfmLLOG(3), static_cast<float>(g_pLOG[2048] + 0.693147));
  EXPECT_NEAR(vfmLLOG(2147483647), std::log(2147483647.0), 3e-4);
  struct PowCase {
    float x, y, expected;
  };
  // Two cases differ from std::pow, which gives 1 for 0^0 and NaN for a negative base with a
  // fractional exponent.
  for (const PowCase& c : {PowCase{0, 0, 0}, PowCase{-2, 3, -8}, PowCase{-2, -2, 0.25f},
                           PowCase{-2, 0.5f, 1}, PowCase{5, 0, 1}})
    EXPECT_EQ(vfmFPOW(c.x, c.y), c.expected) << c.x << "^" << c.y;
  EXPECT_NEAR(vfmFPOW(2.0f, 10.0f), 1024.0f, 1024.0f * 1e-5f);
  EXPECT_EQ(vfmFPOW(-2.0f, 1e10f), INFINITY);  // even exponent, saturated product
  EXPECT_EQ(vfmFPOW(-2.0f, 1001.0f), -INFINITY);
  EXPECT_EQ(vfmFPOW(-1.0f, 1e15f + 1.0f), 1.0f);  // 1e15 + 1 rounds to an even float
  // 2^24 - 1 is the largest odd integer a float can hold, so it is the last exponent that can keep
  // the minus sign.
  EXPECT_EQ(vfmFPOW(-1.0f, 16777215.0f), -1.0f);
}

TEST(VfmMath, ExpAndLogFollowLibm) {
  for (float x = -88.0f; x < 88.7f; x += 0.173f) {
    const double ref = std::exp(static_cast<double>(x));
    ASSERT_NEAR(vfmFEXP(x) / ref, 1.0, 4e-6) << x;
  }
  // e^-88.5 is about 3.7e-39 and would still fit a subnormal float, yet exactly 0 is expected,
  // while -88 above must stay accurate.
  EXPECT_EQ(vfmFEXP(-88.5f), 0.0f);
  EXPECT_EQ(vfmFEXP(88.9f), INFINITY);  // beyond the float range
  EXPECT_EQ(vfmFEXP(89.0f), INFINITY);
  EXPECT_EQ(vfmFEXP(1000.0f), INFINITY);
  for (float x = 1e-6f; x < 5e9f; x *= 1.37f) {
    const double ref = std::log(static_cast<double>(x));
    ASSERT_NEAR(vfmFLOG(x), ref, 3e-6 + 2e-6 * std::fabs(ref)) << x;
  }
  EXPECT_EQ(vfmFLOG(0.0f), -INFINITY);
  EXPECT_TRUE(std::isnan(vfmFLOG(-1.0f)));
  EXPECT_NEAR(vfmFLOG(4294967296.0f), std::log(4294967296.0), 1e-5);
}

TEST(VfmMath, RandomMatchesReentrantLibcGenerator) {
  uint32_t seed = 0;
  const uint32_t first = vfmRANDOM(&seed);
  // The top 11 of the 31 result bits come from the first step. From seed 0 that state is 12345,
  // below 65536, so they are 0.
  EXPECT_EQ(first >> 20, (12345u >> 16) & 0x7FFu);
  uint32_t s = 0;
  // One call advances the seed three steps, with unsigned wrap-around modulo 2^32.
  for (int i = 0; i < 3; ++i) s = s * 1103515245u + 12345u;
  EXPECT_EQ(seed, s);
  for (uint32_t start : {0u, 1u, 42u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
    uint32_t ours = start;
    unsigned int theirs = start;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(vfmRANDOM(&ours), static_cast<uint32_t>(rand_r(&theirs)));
    EXPECT_EQ(ours, theirs);
  }
}

TEST(VfmMath, BlockCopyCopiesRowsAtTheirPitches) {
  std::vector<uint8_t> src(4 * 3), dst(6 * 3, 0xEE);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i);
  vfmJImgMemCpy(dst.data(), 6, src.data(), 4, 3, 3);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 6; ++c)
      EXPECT_EQ(dst[r * 6 + c], c < 3 ? src[r * 4 + c] : 0xEE) << r << "," << c;
  }
  vfmJImgMemCpy(dst.data(), 6, dst.data(), 6, 6, 3);  // same address: nothing
  EXPECT_EQ(dst[5], 0xEE);
}

TEST(VfmMath, CosineSignByWholeDegreesAndInverseCosineEnds) {
  const float kRad = 3.14159265f / 180.0f;
  // The sign turns on the whole degrees 91 and 269: 90.5 and 270.5 degrees give a
  // small positive cosine, 91.5 and 269.5 a negative one.
  struct Row {
    float deg;
    bool negative;
  } rows[] = {{90.5f, false}, {91.5f, true}, {180.5f, true}, {269.5f, true}, {270.5f, false}, {-269.5f, true},
              {-270.5f, false}, {359.5f, false}};
  for (const Row& r : rows) {
    const float c = vfmFCOS(r.deg * kRad);
    EXPECT_EQ(c < 0.0f, r.negative) << r.deg << " gives " << c;
    // A cosine of 0 would pass the sign check in the rows marked false, so the magnitude is
    // checked too.
    EXPECT_NE(c, 0.0f) << r.deg;
  }
  // Entry 0 of the cosine table is 1024: acos(1) is exactly 0 and acos(-1) is pi.
  EXPECT_EQ(vfmFACOS(1.0f), 0.0f);
  EXPECT_FLOAT_EQ(vfmFACOS(-1.0f), 3.14159265f);
  EXPECT_EQ(vfmFATAN(0.0f), 0.0f);
}

}  // namespace
