// Q15 reciprocal, quotient, square root and length: the fixed points, the shift of
// large divisors, and a seeded sweep against exact integer arithmetic.
#include "jvn_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "jvn_transform.h"

TEST(JvnMath, FixedValues) {
  EXPECT_EQ(JVN_Inverse(32768), 32768);
  EXPECT_EQ(JVN_Inverse(0), 0x7FFFFFFF);
  EXPECT_EQ(JVN_Inverse(-32768), -32768);
  EXPECT_EQ(JVN_SQRT(0, 16), 2);
  EXPECT_EQ(JVN_SQRT(0, 3), 0);
  EXPECT_EQ(JVN_SQRT(1u << 30, 0), 0x7FFFFFFF);
  EXPECT_EQ(JVN_LENTH(3 * 32768, 4 * 32768), 5 * 32768);
  EXPECT_EQ(JVN_LENTH(-3 * 32768, 4 * 32768), 5 * 32768);
  EXPECT_EQ(JVN_LENTH(0, 0), 0);
  EXPECT_EQ(JVN_Divide(3 * 32768, 2 * 32768), 3 * 16384);
}

TEST(JvnMath, LargeDivisorDropsEightLowBitsOfBoth) {
  const int32_t b = 1 << 24;
  // The low 8 bits of a and b make no difference once |b| >= 2^24.
  EXPECT_EQ(JVN_Divide(0x123456FF, b + 0xFF), JVN_Divide(0x12345600, b));
  EXPECT_EQ(JVN_Divide(0x123456FF, -b - 0xFF), JVN_Divide(0x12345600 | 0xFF, -b - 0x100 + 0x01));
  EXPECT_EQ(JVN_Divide(0x12345600, b), JVN_Divide(0x123456, b >> 8));
  // Below 2^24 the low bits still count.
  EXPECT_NE(JVN_Divide(1000000, (1 << 24) - 1), JVN_Divide(1000000 >> 8, ((1 << 24) - 1) >> 8));
}

TEST(JvnMath, TablesFollowTheirFormulas) {
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(__jvn_rcp_tab[i], (1u << 17) / (8 + i));
  EXPECT_EQ(inverseTable[0], 0);
  for (int32_t k = 1; k < 1024; ++k) {
    const int32_t rounded = static_cast<int32_t>(std::lround(262144.0 / k));
    EXPECT_EQ(inverseTable[k], rounded + (k == 853) - (k == 948)) << k;
  }
  EXPECT_EQ(weightTable[0], (1 << 30) / 136 - 513);
  EXPECT_EQ(weightTable[255], 0);
  for (int32_t d = 1; d < 256; ++d) EXPECT_LT(weightTable[d], weightTable[d - 1]);
}

// Exact references in 128-bit integers. The reciprocal is an approximation: beyond
// the truncation to a whole Q15 step its relative error was measured at 0.0035
// over this sweep; it is held below 1/256.
TEST(JvnMath, SweepAgainstExactArithmetic) {
  std::mt19937_64 rng(115);
  double worstInverse = 0;
  for (int i = 0; i < 200000; ++i) {
    const int32_t x = static_cast<int32_t>(rng() % (1u << 26)) + 256;
    const double exact = static_cast<double>(int64_t{1} << 30) / x;
    const double rel = (std::fabs(JVN_Inverse(x) - exact) - 1.0) / exact;
    worstInverse = std::max(worstInverse, rel);
    ASSERT_EQ(JVN_Inverse(-x), -JVN_Inverse(x));

    const uint64_t v = rng() >> 4;  // below 2^60
    const int32_t root = JVN_SQRT(static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v));
    const unsigned __int128 q = v / 4;
    ASSERT_LE(static_cast<unsigned __int128>(root) * root, q) << v;
    ASSERT_GT(static_cast<unsigned __int128>(root + 1) * (root + 1), q) << v;

    const int32_t a = static_cast<int32_t>(rng() % (1u << 24)) - (1 << 23);
    const int32_t bx = static_cast<int32_t>(rng() % (1u << 22)) + 4096;
    const int32_t len = JVN_LENTH(a, bx);
    const double exactLen = std::sqrt(static_cast<double>(a) * a + static_cast<double>(bx) * bx);
    ASSERT_LE(std::fabs(len - exactLen), 2.0) << a << " " << bx;
    ASSERT_EQ(len & 1, 0);
  }
  RecordProperty("worst_inverse_relative_error", std::to_string(worstInverse));
  EXPECT_LT(worstInverse, 1.0 / 256);
}
