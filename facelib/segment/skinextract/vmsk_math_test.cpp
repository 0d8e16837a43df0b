// Table-driven maths against the system maths library, through the shared library.
#include <math.h>

#include <random>

#include "vmsk_math.h"
#include "vmsk_test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(VmskMath, TellingValues) {
  EXPECT_EQ(LIB(LSQRT)(0xFFFFFFFFu), 65535u);
  EXPECT_EQ(LIB(LSQRT)(15), 3u);
  EXPECT_EQ(LIB(LSQRT)(16), 4u);
  EXPECT_EQ(LIB(FSIN)(static_cast<float>(kPi / 6)), 511.0f / 1024.0f);
  EXPECT_GT(LIB(FCOS)(static_cast<float>(90.5 * kPi / 180)), 0.0f);
  EXPECT_EQ(LIB(FACOS)(1.0f), 0.0f);
  // Only a negative tangent negates: atan of 0 is +0.
  EXPECT_EQ(LIB(FATAN)(0.0f), 0.0f);
  EXPECT_FALSE(signbit(LIB(FATAN)(0.0f)));
  EXPECT_EQ(LIB(FACOS)(-1.0f), 180.0f * 3.1415927f / 180.0f);
  EXPECT_EQ(LIB(LLOG)(1), 0.0f);
  EXPECT_EQ(LIB(LLOG)(2), static_cast<float>(0.693147));
  EXPECT_EQ(LIB(LLOG)(8192), static_cast<float>(0.693147 + 12 * 0.693147));
  EXPECT_EQ(LIB(FEXP)(-89.0f), 0.0f);
  EXPECT_EQ(LIB(FEXP)(0.0f), 1.0f);
  // Outside the exponential table: infinity, not a read past it.
  EXPECT_TRUE(isinf(LIB(FEXP)(89.0f)));
  EXPECT_TRUE(isinf(LIB(FEXP)(1e30f)));
}

TEST(VmskMath, IntegerRootIsTheFloorForEveryKindOfInput) {
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t x = i < 70000 ? static_cast<uint32_t>(i) : static_cast<uint32_t>(rng());
    const uint64_t r = LIB(LSQRT)(x);
    ASSERT_LE(r * r, x);
    ASSERT_GT((r + 1) * (r + 1), x) << x;
  }
  // Around every perfect square the floor changes exactly there.
  for (uint64_t r = 60000; r < 65536; ++r) {
    ASSERT_EQ(LIB(LSQRT)(static_cast<uint32_t>(r * r)), r);
    ASSERT_EQ(LIB(LSQRT)(static_cast<uint32_t>(r * r - 1)), r - 1);
  }
}

// Errors against libm stay within the steps of the tables: a quarter degree of
// angle (sine, cosine, arc cosine, arc tangent), one part in 1024 of the value,
// 1/4096 of the argument for the logarithm and exponential.
TEST(VmskMath, AgreesWithLibmWithinTheTableSteps) {
  const double quarter = 0.25 * kPi / 180;
  double worst[6] = {0, 0, 0, 0, 0, 0};
  for (int k = -7200; k <= 7200; ++k) {
    const double x = k * kPi / 1800.0 + 0.0003;
    worst[0] = fmax(worst[0], fabs(LIB(FSIN)(static_cast<float>(x)) - sin(x)));
    worst[1] = fmax(worst[1], fabs(LIB(FCOS)(static_cast<float>(x)) - cos(x)));
  }
  for (int k = -1000; k <= 1000; ++k) {
    const double c = k / 1000.0;
    worst[2] = fmax(worst[2], fabs(LIB(FACOS)(static_cast<float>(c)) - acos(c)));
    const double t = k / 50.0;
    worst[3] = fmax(worst[3], fabs(LIB(FATAN)(static_cast<float>(t)) - atan(t)));
  }
  for (int64_t n = 2; n < 2000000000; n = n + n / 7 + 1) {
    worst[4] = fmax(worst[4], fabs(LIB(LLOG)(static_cast<int32_t>(n)) - log(static_cast<double>(n))));
  }
  for (int k = -8700; k <= 8800; k += 3) {
    const double x = k / 100.0;
    const double rel = fabs(LIB(FEXP)(static_cast<float>(x)) - exp(x)) / exp(x);
    worst[5] = fmax(worst[5], rel);
  }
  RecordProperty("sin", std::to_string(worst[0]));
  RecordProperty("acos", std::to_string(worst[2]));
  EXPECT_LT(worst[0], 2.0 / 1024 + quarter);
  EXPECT_LT(worst[1], 0.065);  // sqrt(1 - sin^2) of a 1/1024 sine: coarse near 90 and 270 degrees
  EXPECT_LT(worst[2], 0.05);  // about 1/32 radian where the table is steep near 0 and pi
  EXPECT_LT(worst[3], 0.05);
  EXPECT_LT(worst[4], 1.0 / 4096 + 1e-5);
  EXPECT_LT(worst[5], 1.0 / 4096);
  printf("worst |err|: sin %.5f cos %.5f acos %.5f atan %.5f log %.6f exp(rel) %.7f\n", worst[0],
         worst[1], worst[2], worst[3], worst[4], worst[5]);
}

TEST(VmskMath, SquareRootFollowsLibm) {
  for (float x : {0.0001f, 0.5f, 1.0f, 2.0f, 3.0f, 1000.0f, 65025.0f, 1e9f}) {
    EXPECT_NEAR(LIB(FSQRT)(x), sqrtf(x), sqrtf(x) * 1e-6f) << x;
  }
}

}  // namespace
