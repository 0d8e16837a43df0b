/*
 * Exercises the exported Gaussian filters on small planes whose results can be worked out by hand
 * or from symmetry. Impulses check the weights and rounding, flat planes check that the gain is
 * one, the smallest sizes check the copied borders, and the last test checks the return codes. The
 * 16-bit and float versions, separable and direct, mostly run side by side on the same samples.
 */
#include "mcv_gauss.h"

#include <gtest/gtest.h>

#include <vector>

#include "mcv_test_image.h"

namespace {

// An impulse of 160 leaves 160 * 6 / 16 = 60 in the centre after the vertical pass, and 60 * 6 /
// 16 = 22.5 is cut to 22 by the horizontal one. The corners get 10 / 16, which truncates to 0.
TEST(GaussianTest, Binomial5x5ImpulseTruncatesEachPass) {
  const int n = 9;
  // dst starts at 1, so a pixel that the filter fails to write cannot pass for an expected 0.
  std::vector<uint8_t> src(n * n, 0), dst(n * n, 1), scratch(n * n);
  src[4 * n + 4] = 160;
  ASSERT_EQ(mcvFilterGaussian5x5u8(src.data(), dst.data(), scratch.data(), n, n), 0);
  // Vertical pass gives 10, 40, 60, 40, 10; the horizontal pass truncates again.
  const int expected[5][5] = {{0, 2, 3, 2, 0}, {2, 10, 15, 10, 2}, {3, 15, 22, 15, 3},
                              {2, 10, 15, 10, 2}, {0, 2, 3, 2, 0}};
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const bool inside = y >= 2 && y <= 6 && x >= 2 && x <= 6;
      EXPECT_EQ(dst[y * n + x], inside ? expected[y - 2][x - 2] : 0) << x << "," << y;
    }
}

// A flat plane survives only if the weights sum to the divisor closely enough for rounding to hide
// the difference. The value 65535 also drives the weighted total to about 4294901760, beyond the
// signed 32-bit range and close to the unsigned limit.
TEST(GaussianTest, FlatPlanesPassUnchanged) {
  std::vector<uint8_t> u8(13 * 11, 77), u8_out(u8.size()), u8_tmp(u8.size());
  ASSERT_EQ(mcvFilterGaussian5x5u8(u8.data(), u8_out.data(), u8_tmp.data(), 13, 11), 0);
  EXPECT_EQ(u8_out, u8);
  for (uint16_t v : {uint16_t{1000}, uint16_t{65535}}) {
    std::vector<uint16_t> flat(12 * 10, v), out(flat.size()), tmp(flat.size()), out2d(flat.size());
    ASSERT_EQ(mcvFilterGaussian7x7u16(flat.data(), out.data(), tmp.data(), 12, 10), 0);
    ASSERT_EQ(mcvFilterGaussian7x7u16_2D(flat.data(), out2d.data(), 12, 10), 0);
    EXPECT_EQ(out, flat) << v;
    EXPECT_EQ(out2d, flat) << v;
  }
}

// Six is the smallest accepted side and has no sample with three neighbours on both sides; at
// seven only (3, 3) has them. The border must therefore come through bit for bit.
TEST(GaussianTest, SixBySixIsCopiedAndSevenBySevenSmoothsOnlyTheCentre) {
  auto src = NoisePlane(49 * 2, 4);
  std::vector<uint16_t> s16(49);
  std::vector<float> sf(49);
  for (int i = 0; i < 49; ++i) {
    // Two noise bytes form one 16-bit sample, so both the high and low bits vary. The float plane
    // holds the same values exactly.
    s16[i] = static_cast<uint16_t>(src[2 * i] * 256 + src[2 * i + 1]);
    sf[i] = static_cast<float>(s16[i]);
  }
  for (int side : {6, 7}) {
    std::vector<uint16_t> o16(49, 0), t16(49), d16(49, 0);
    std::vector<float> of(49, 0), tf(49), df(49, 0);
    ASSERT_EQ(mcvFilterGaussian7x7u16(s16.data(), o16.data(), t16.data(), side, side), 0);
    ASSERT_EQ(mcvFilterGaussian7x7u16_2D(s16.data(), d16.data(), side, side), 0);
    ASSERT_EQ(mcvFilterGaussian7x7f32(sf.data(), of.data(), tf.data(), side, side), 0);
    ASSERT_EQ(mcvFilterGaussian7x7f32_2D(sf.data(), df.data(), side, side), 0);
    for (int i = 0; i < side * side; ++i) {
      const int y = i / side, x = i % side;
      if (side == 7 && ((y == 3 && x == 3))) {
        EXPECT_NE(d16[i], s16[i]);
        continue;
      }
      EXPECT_EQ(d16[i], s16[i]) << side << " " << i;
      EXPECT_EQ(df[i], sf[i]) << side << " " << i;
      // The separable forms smooth row 3 down the columns and column 3 along rows.
      if (side == 6 || (y != 3 && x != 3)) {
        EXPECT_EQ(o16[i], s16[i]) << side << " " << i;
        EXPECT_EQ(of[i], sf[i]) << side << " " << i;
      }
    }
  }
}

// With side 15 and the impulse at 7, the spot covers 4 to 10 and stays clear of the copied
// borders.
TEST(GaussianTest, ImpulseGivesSymmetricSevenBySevenSpot) {
  const int n = 15, c = 7;
  std::vector<uint16_t> s16(n * n, 0), o16(n * n), t16(n * n), d16(n * n);
  std::vector<float> sf(n * n, 0), of(n * n), tf(n * n), df(n * n);
  s16[c * n + c] = 60000;
  sf[c * n + c] = 60000;
  ASSERT_EQ(mcvFilterGaussian7x7u16(s16.data(), o16.data(), t16.data(), n, n), 0);
  ASSERT_EQ(mcvFilterGaussian7x7u16_2D(s16.data(), d16.data(), n, n), 0);
  ASSERT_EQ(mcvFilterGaussian7x7f32(sf.data(), of.data(), tf.data(), n, n), 0);
  ASSERT_EQ(mcvFilterGaussian7x7f32_2D(sf.data(), df.data(), n, n), 0);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const int i = y * n + x, dy = y - c, dx = x - c;
      const bool spot = dy >= -3 && dy <= 3 && dx >= -3 && dx <= 3;
      // The three partners are the pixel reflected top to bottom, left to right, and across the
      // diagonal.
      const int mirrors[3] = {(c - dy) * n + x, y * n + (c - dx), x * n + y};
      for (int k = 0; k < 3; ++k) {
        const int m = mirrors[k];
        EXPECT_EQ(d16[i], d16[m]);
        EXPECT_EQ(df[i], df[m]);
        // The separable passes round differently along rows and columns, so
        // their spot is symmetric about each axis but not about the diagonal.
        if (k == 2) continue;
        EXPECT_EQ(o16[i], o16[m]);
        EXPECT_EQ(of[i], of[m]);
      }
      if (!spot) {
        EXPECT_EQ(o16[i], 0) << x << "," << y;
        EXPECT_EQ(d16[i], 0) << x << "," << y;
      } else {
        // Even the weakest corner stays visible: 60000 * 10.33887 / 65536 is about 9.47, which
        // rounds to 9.
        EXPECT_GT(d16[i], 0) << x << "," << y;
        EXPECT_GT(df[i], 0.0f) << x << "," << y;
      }
    }
  // Centre of the direct filter: 60000 * 7693.6875 / 65536, rounded.
  EXPECT_EQ(d16[c * n + c], 7044);
  // The 16-bit centre is 7043.78 rounded up to 7044, while the float one keeps its fraction and is
  // compared within a few units in the last place.
  EXPECT_FLOAT_EQ(df[c * n + c], 60000.0f * 7693.6875f / 65536.0f);
}

// Each case gives the expected code for the 7 x 7 filters and then for the 5 x 5 one. A 5 x 8
// plane is too small for the former but accepted by the latter, and 2 x 2 is the smallest the
// binomial takes.
TEST(GaussianTest, SizesAndNullPointersAreRefused) {
  std::vector<uint16_t> a(64), b(64), t(64);
  std::vector<float> fa(64), fb(64), ft(64);
  std::vector<uint8_t> ua(64), ub(64), ut(64);
  struct Case {
    int w, h;
    int32_t r7, r5;
  };
  for (const Case c : {Case{5, 8, -2, 0}, Case{8, 5, -2, 0}, Case{6, 6, 0, 0}, Case{1, 8, -2, -2},
                       Case{8, 1, -2, -2}, Case{2, 2, -2, 0}}) {
    EXPECT_EQ(mcvFilterGaussian7x7u16(a.data(), b.data(), t.data(), c.w, c.h), c.r7);
    EXPECT_EQ(mcvFilterGaussian7x7f32(fa.data(), fb.data(), ft.data(), c.w, c.h), c.r7);
    EXPECT_EQ(mcvFilterGaussian7x7u16_2D(a.data(), b.data(), c.w, c.h), c.r7);
    EXPECT_EQ(mcvFilterGaussian7x7f32_2D(fa.data(), fb.data(), c.w, c.h), c.r7);
    EXPECT_EQ(mcvFilterGaussian5x5u8(ua.data(), ub.data(), ut.data(), c.w, c.h), c.r5);
  }
  // The size 8 x 8 is valid for every filter, so -1 here can only come from the null pointer.
  EXPECT_EQ(mcvFilterGaussian7x7u16(a.data(), b.data(), nullptr, 8, 8), -1);
  EXPECT_EQ(mcvFilterGaussian7x7f32_2D(nullptr, fb.data(), 8, 8), -1);
  EXPECT_EQ(mcvFilterGaussian5x5u8(ua.data(), nullptr, ut.data(), 8, 8), -1);
}

}  // namespace
