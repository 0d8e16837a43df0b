// Table-driven maths against the system maths library, through the shared library.
#include <math.h>
#include <string.h>

#include <random>
#include <vector>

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
  // -88 itself is still computed: e^-88 is a small positive (subnormal) float.
  EXPECT_NEAR(LIB(FEXP)(-88.0f), exp(-88.0), exp(-88.0) / 1000);
  EXPECT_GT(LIB(FEXP)(-88.0f), 0.0f);
  EXPECT_EQ(LIB(FEXP)(0.0f), 1.0f);
  // Outside the exponential table: infinity, not a read past it.
  EXPECT_TRUE(isinf(LIB(FEXP)(89.0f)));
  EXPECT_TRUE(isinf(LIB(FEXP)(1e30f)));
}

TEST(VmskMath, IntegerRootIsTheFloorForEveryKindOfInput) {
  for (uint32_t x = 0; x < 70000; ++x) {
    const uint64_t r = LIB(LSQRT)(x);
    ASSERT_LE(r * r, x);
    ASSERT_GT((r + 1) * (r + 1), x) << x;
  }
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    for (int i = 0; i < 32500; ++i) {
      const uint32_t x = static_cast<uint32_t>(rng());
      const uint64_t r = LIB(LSQRT)(x);
      ASSERT_LE(r * r, x);
      ASSERT_GT((r + 1) * (r + 1), x) << x;
    }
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

// The square root is the bit-trick estimate followed by three Newton steps, so
// its last bits follow from that exact recipe: a model of it in the test gives
// the same float, bit for bit, over many magnitudes and mantissas.
TEST(VmskMath, SquareRootIsTheEstimateAndThreeNewtonSteps) {
  auto from_bits = [](int32_t b) {
    float f;
    memcpy(&f, &b, sizeof f);
    return f;
  };
  auto model = [&](float x) {
    int32_t i;
    memcpy(&i, &x, sizeof i);
    const int32_t half = i >> 1;
    volatile float y = 0.5f * (from_bits(half + 0x1FBCF800) + x * from_bits(0x5F3759DF - half));
    for (int k = 0; k < 3; ++k) y = 0.5f * (x / y + y);
    return static_cast<float>(y);
  };
  int mismatches = 0;
  auto check = [&](int32_t bits) {
    const float x = from_bits(bits);
    const float got = LIB(FSQRT)(x), want = model(x);
    if (memcmp(&got, &want, sizeof got) != 0 && ++mismatches <= 5) {
      ADD_FAILURE() << "FSQRT(" << x << ") = " << got << ", the recipe gives " << want;
    }
  };
  // The smallest subnormals, where three steps do not wash out the estimate.
  for (int32_t bits = 0; bits < 0x4000; ++bits) check(bits);
  for (int32_t bits = 0x30000000; bits < 0x50000000; bits += 0x00001235) check(bits);
  EXPECT_EQ(mismatches, 0);
}

// The cosine's sign from whole degrees: |k| mod 360 in 91 ... 269 is negative,
// so a half degree past 90 or 270 is still positive and one past 91 or before 269
// is negative; the same a turn on and for negative angles.
TEST(VmskMath, CosineSignFollowsTheWholeDegree) {
  const struct {
    double deg;
    bool negative;
  } rows[] = {{90.5, false}, {91.5, true}, {180.5, true}, {269.5, true}, {270.5, false},
              {450.5, false}, {451.5, true}, {-91.5, true}, {-270.5, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.deg);
    const float c = LIB(FCOS)(static_cast<float>(r.deg * kPi / 180));
    EXPECT_NE(c, 0.0f);
    EXPECT_EQ(c < 0.0f, r.negative) << c;
  }
}

// The arc cosine's table look-up against the rule: the table holds
// floor(1024 cos(i/4 degrees)) for i = 0 ... 359 and 0 at 360; k = floor(|c| 1024 + 0.5)
// finds an entry equal to k, else the nearer of the two entries around it (the
// smaller index on a tie); the angle is index / 4 degrees, mirrored for c < 0.
TEST(VmskMath, ArcCosineFindsTheNearestTableEntryForEveryStep) {
  int32_t table[361];
  for (int i = 0; i < 360; ++i) table[i] = static_cast<int32_t>(floor(1024.0 * cos(i * 0.25 * kPi / 180)));
  table[360] = 0;
  const float pi = 3.1415927f;
  for (int32_t k = 0; k <= 1024; ++k) {
    SCOPED_TRACE(k);
    const float c = static_cast<float>(k) / 1024.0f;
    std::vector<int> want;  // every index the rule allows
    for (int i = 0; i <= 360; ++i) {
      if (table[i] == k) want.push_back(i);
    }
    if (want.empty()) {
      int above = 0;  // the last entry above k; the next one is below it
      while (table[above + 1] > k) ++above;
      want.push_back(table[above] - k <= k - table[above + 1] ? above : above + 1);
    }
    const float got = LIB(FACOS)(c), got_neg = LIB(FACOS)(-c);
    bool match = false, match_neg = false;
    for (int i : want) {
      const float deg = static_cast<float>(i) * 0.25f;
      match = match || got == deg * pi / 180.0f;
      match_neg = match_neg || got_neg == (180.0f - deg) * pi / 180.0f;
    }
    EXPECT_TRUE(match) << got << " for index " << want.front();
    EXPECT_TRUE(match_neg) << got_neg << " for index " << want.front();
  }
}

}  // namespace
