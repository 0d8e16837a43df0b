#include "rt31_math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "rt31_types.h"

namespace {

constexpr float kPi = 3.1415927f;

float Degrees(float d) { return d * kPi / 180.0f; }

TEST(Rt31Math, CosineTableEnds) {
  EXPECT_EQ(g_RT_wCOS1024[0], 1024);
  EXPECT_EQ(g_RT_wCOS1024[1], 1023);
  EXPECT_EQ(g_RT_wCOS1024[180], 724);
  EXPECT_EQ(g_RT_wCOS1024[240], 512);
  EXPECT_EQ(g_RT_wCOS1024[359], 4);
  EXPECT_EQ(g_RT_wCOS1024[360], 0);
}

TEST(Rt31Math, SquareRoot) {
  EXPECT_EQ(RT31FSQRT(0.0f), 0.0f);
  EXPECT_EQ(RT31FSQRT(5e-7f), 0.0f);
  EXPECT_EQ(RT31FSQRT(-4.0f), 0.0f);
  EXPECT_NEAR(RT31FSQRT(4.0f), 2.0f, 1e-6f);
  EXPECT_NEAR(RT31FSQRT(1e6f), 1000.0f, 1e-3f);
  EXPECT_NEAR(RT31FSQRT(0.25f), 0.5f, 1e-6f);
}

TEST(Rt31Math, ArccosineSearchesQuarterDegreeTable) {
  struct Case {
    float x;
    float degrees;
  };
  const Case cases[] = {
      {0.708f, 45.0f},   // v = 725 -> k = 180
      {1.0f, 0.0f},      {1.5f, 0.0f}, {1e30f, 0.0f},
      {-1.0f, 180.0f},   {0.0f, 89.75f},
      {0.0068f, 89.5f},  // v = 7 -> k = 358
      {1023.0f / 1024, 1.25f},  // first of the equal entries: k = 5
      {-0.708f, 135.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RT31FACOS(c.x), Degrees(c.degrees)) << c.x;
  }
}

TEST(Rt31Math, Arctangent) {
  EXPECT_EQ(RT31FATAN(-1.0f), -RT31FATAN(1.0f));
  EXPECT_NEAR(RT31FATAN(-1.0f), -kPi / 4, 0.005f);
  EXPECT_NEAR(RT31FATAN(0.0f), 0.0f, 1e-6f);
}

TEST(Rt31Math, ExponentialFromTables) {
  EXPECT_EQ(RT31FEXP(-88.5f), 0.0f);
  EXPECT_GT(RT31FEXP(-88.0f), 0.0f);
  EXPECT_EQ(RT31FEXP(1.0f), static_cast<float>(2.718282));  // A[4096] x B[0]
  EXPECT_EQ(RT31FEXP(0.0f), 1.0f);
  EXPECT_EQ(RT31FEXP(-1.0f), 1.0f / RT31FEXP(1.0f));
  for (float x : {0.3f, 2.5f, 10.25f, 40.0f}) {
    EXPECT_NEAR(RT31FEXP(x) / std::exp(x), 1.0f, 2e-6f) << x;
  }
  EXPECT_EQ(RT31FEXP(1e30f), RT31FEXP(88.99999f));  // saturates at the table end
}

TEST(Rt31Math, LogarithmFromTables) {
  EXPECT_EQ(RT31FLOG(1.0f), 0.0f);
  EXPECT_EQ(RT31FLOG(0.5f), static_cast<float>(-0.693147));
  for (float x : {0.01f, 0.3f, 2.0f, 3.7f, 1000.0f, 1e8f}) {
    EXPECT_NEAR(RT31FLOG(x), std::log(x), 2e-5f) << x;
  }
  // Outside the supported range the table reads saturate instead of overrunning.
  EXPECT_TRUE(std::isfinite(RT31FLOG(1e20f)));
  EXPECT_TRUE(std::isfinite(RT31FLOG(-3.0f)));
  EXPECT_TRUE(std::isfinite(RT31FLOG(1e-20f)));
}

TEST(Rt31Math, Power) {
  EXPECT_EQ(RT31FPOW(0.0f, 0.0f), 0.0f);
  EXPECT_EQ(RT31FPOW(-2.0f, 3.0f), -8.0f);
  EXPECT_EQ(RT31FPOW(-2.0f, -2.7f), 0.25f);
  EXPECT_EQ(RT31FPOW(-2.0f, 0.5f), 1.0f);
  EXPECT_EQ(RT31FPOW(5.0f, 0.0f), 1.0f);
  EXPECT_NEAR(RT31FPOW(2.0f, 10.0f), 1024.0f, 0.05f);
  EXPECT_EQ(RT31FPOW(3.0f, 2.0f), RT31FEXP(RT31FLOG(3.0f) * 2.0f));
}

int64_t Value(const RT31BigNum& v) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(v.high)) << 32) | v.low);
}

TEST(Rt31BigNum, AddSubCarryAndSign) {
  RT31BigNum r;
  EXPECT_EQ(RT31BigNumAdd(0xFFFFFFFFu, 0, 1, 0, &r), 1);
  EXPECT_EQ(r.low, 0u);
  EXPECT_EQ(r.high, 1);
  EXPECT_EQ(RT31BigNumSub(5, 7, 5, 7, &r), 0);
  EXPECT_EQ(RT31BigNumSub(0, 0, 1, 0, &r), -1);
  EXPECT_EQ(Value(r), -1);
  EXPECT_EQ(RT31BigNumSub(0, 1, 1, 0, &r), 1);
  EXPECT_EQ(r.low, 0xFFFFFFFFu);
  EXPECT_EQ(r.high, 0);
  RT31BigNum_InitFrom32(-5, &r);
  EXPECT_EQ(Value(r), -5);
}

TEST(Rt31BigNum, ShiftCoversWideCounts) {
  RT31BigNum v{0x89ABCDEFu, static_cast<int32_t>(0x81234567u)}, r;
  const int64_t x = Value(v);
  for (int s : {0, 1, 16, 31, 32, 33, 40, 63}) {
    RT31BigNum_Shr(&v, s, &r);
    EXPECT_EQ(Value(r), x >> s) << s;
  }
}

TEST(Rt31BigNum, MultiplyAndOverflow) {
  RT31BigNum r;
  EXPECT_EQ(RT31BigNumUMul32(0xFFFFFFFFu, 0xFFFFFFFFu, &r), 10);
  EXPECT_EQ(static_cast<uint64_t>(Value(r)), 0xFFFFFFFE00000001ull);
  EXPECT_EQ(RT31BigNumAbs(static_cast<uint32_t>(-7), -1, &r), 10);
  EXPECT_EQ(Value(r), 7);

  EXPECT_EQ(RT31BigNumsignedMul(0, 1, 0, 1, &r), RT31_BIGNUM_OVERFLOW);
  RT31BigNum m3, p4;
  RT31BigNum_InitFrom32(-3, &m3);
  RT31BigNum_InitFrom32(4, &p4);
  EXPECT_EQ(RT31BigNumsignedMul(m3.low, m3.high, p4.low, p4.high, &r), RT31_BIGNUM_OK);
  EXPECT_EQ(Value(r), -12);
  // 0x1_0000_0001 x 0x7FFF_FFFF: exact and in range.
  EXPECT_EQ(RT31BigNumsignedMul(1, 1, 0x7FFFFFFFu, 0, &r), RT31_BIGNUM_OK);
  EXPECT_EQ(Value(r), 0x100000001ll * 0x7FFFFFFFll);

  // Magnitudes whose final sum leaves the signed range are overflow, not a
  // wrapped value: 2^32 x 2^31 = 2^63, and (2^32 + 0xFFFFFFFF) x 0xFFFFFFFF,
  // whose final addition carries out of 64 bits.
  RT31BigNum keep{123, 0};
  r = keep;
  EXPECT_EQ(RT31BigNumsignedMul(0, 1, 0x80000000u, 0, &r), RT31_BIGNUM_OVERFLOW);
  EXPECT_EQ(r.low, 123u);
  EXPECT_EQ(RT31BigNumsignedMul(0xFFFFFFFFu, 1, 0xFFFFFFFFu, 0, &r), RT31_BIGNUM_OVERFLOW);
  // -2^32 x 2^31 = -2^63 fits.
  EXPECT_EQ(RT31BigNumsignedMul(0, -1, 0x80000000u, 0, &r), RT31_BIGNUM_OK);
  EXPECT_EQ(Value(r), INT64_MIN);
}

}  // namespace
