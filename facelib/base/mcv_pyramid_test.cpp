#include "mcv_pyramid.h"

#include <gtest/gtest.h>

#include <vector>

#include "mcv_test_image.h"

namespace {

struct Pyr {
  Pyr(int w, int h, int pitch) : w(w), h(h), pitch(pitch), src(pitch * h, 0), work(5 * pitch),
        dst(((w + 1) / 2) * ((h + 1) / 2), 0xEE) {}
  int32_t Run() { return mcvPyrDownGauss5x5u8c1(work.data(), src.data(), w, h, pitch, dst.data(), (w + 1) / 2); }
  int w, h, pitch;
  std::vector<uint8_t> src, work, dst;
};

TEST(PyramidTest, ImpulseWeightsFollowEdgeRules) {
  Pyr p(5, 5, 8);
  p.src[2 * 8 + 2] = 255;
  ASSERT_EQ(p.Run(), 0);
  // Horizontal: (6 * 255 + 8) >> 4 = 96 at column 1; vertical row 1: (6 * 96 + 8) >> 4.
  EXPECT_EQ(p.dst[1 * 3 + 1], 36);
  // Row 0 weighs source row 2 by 2: (2 * 96 + 8) >> 4 = 12; the last row weighs it by 1.
  EXPECT_EQ(p.dst[0 * 3 + 1], 12);
  EXPECT_EQ(p.dst[2 * 3 + 1], 6);
  // Column 0 weighs source column 2 by 1: (255 + 8) >> 4 = 16, then vertically by 6.
  EXPECT_EQ(p.dst[1 * 3 + 0], (6 * 16 + 8) >> 4);
}

TEST(PyramidTest, FlatStaysFlatAndLastColumnOrRowOfEvenSizeIsNotRead) {
  for (int w : {5, 6, 17, 18}) {
    Pyr p(w, 10, 24);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < w; ++x) p.src[y * 24 + x] = 123;
    ASSERT_EQ(p.Run(), 0);
    for (uint8_t v : p.dst) EXPECT_EQ(v, 123) << w;
    if (w % 2 == 0) {
      for (int y = 0; y < 10; ++y) p.src[y * 24 + w - 1] = 0;  // last column
      for (int x = 0; x < w; ++x) p.src[9 * 24 + x] = 0;        // last row
      ASSERT_EQ(p.Run(), 0);
      for (uint8_t v : p.dst) EXPECT_EQ(v, 123) << w;
    }
  }
}

TEST(PyramidTest, SixWideLastColumnWeighsOneFourEleven) {
  Pyr p(6, 5, 6);
  for (int y = 0; y < 5; ++y) {
    p.src[y * 6 + 2] = 16;
    p.src[y * 6 + 3] = 32;
    p.src[y * 6 + 4] = 64;
  }
  ASSERT_EQ(p.Run(), 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(p.dst[k * 3 + 2], (16 + 4 * 32 + 11 * 64 + 8) >> 4);
}

// The two rounded passes written out per pixel over a whole filtered plane, with
// the edge rules: taps left of a row repeat s[0], right of the centre the centre;
// rows above the first are mirrored, rows below the centre repeat it.
std::vector<uint8_t> PyrReference(const std::vector<uint8_t>& s, int w, int h, int pitch) {
  const int wd = (w + 1) / 2, hd = (h + 1) / 2;
  std::vector<int> t(static_cast<size_t>(wd) * h);
  for (int r = 0; r < h; ++r)
    for (int j = 0; j < wd; ++j) {
      auto at = [&](int x) {
        x = x < 0 ? 0 : x;
        return static_cast<int>(s[r * pitch + (x > 2 * j && j == wd - 1 ? 2 * j : x)]);
      };
      const int c = 2 * j;
      t[r * wd + j] = (at(c - 2) + 4 * at(c - 1) + 6 * at(c) + 4 * at(c + 1) + at(c + 2) + 8) >> 4;
    }
  std::vector<uint8_t> out(static_cast<size_t>(wd) * hd);
  for (int k = 0; k < hd; ++k)
    for (int j = 0; j < wd; ++j) {
      auto at = [&](int r) {
        r = r < 0 ? -r : r;
        return t[(r > 2 * k && k == hd - 1 ? 2 * k : r) * wd + j];
      };
      const int c = 2 * k;
      out[k * wd + j] = static_cast<uint8_t>((at(c - 2) + 4 * at(c - 1) + 6 * at(c) + 4 * at(c + 1) + at(c + 2) + 8) >> 4);
    }
  return out;
}

TEST(PyramidTest, LargePlanesMatchThePerPixelFormula) {
  // Widths whose rows run through blocks of 16 outputs and a remainder.
  for (const auto& size : {std::pair<int, int>{101, 37}, std::pair<int, int>{68, 6}, std::pair<int, int>{200, 9}}) {
    Pyr p(size.first, size.second, size.first + 3);
    p.src = NoisePlane(p.src.size(), static_cast<uint32_t>(size.first));
    ASSERT_EQ(p.Run(), 0);
    EXPECT_EQ(p.dst, PyrReference(p.src, p.w, p.h, p.pitch)) << size.first << "x" << size.second;
  }
}

TEST(PyramidTest, SmallImagesAndNullPointersAreRefused) {
  Pyr p(8, 8, 8);
  std::vector<uint8_t> before(p.dst);
  EXPECT_EQ(mcvPyrDownGauss5x5u8c1(p.work.data(), p.src.data(), 4, 8, 8, p.dst.data(), 4), -2);
  EXPECT_EQ(mcvPyrDownGauss5x5u8c1(p.work.data(), p.src.data(), 8, 4, 8, p.dst.data(), 4), -2);
  EXPECT_EQ(mcvPyrDownGauss5x5u8c1(nullptr, p.src.data(), 8, 8, 8, p.dst.data(), 4), -1);
  EXPECT_EQ(mcvPyrDownGauss5x5u8c1(p.work.data(), nullptr, 8, 8, 8, p.dst.data(), 4), -1);
  EXPECT_EQ(mcvPyrDownGauss5x5u8c1(p.work.data(), p.src.data(), 8, 8, 8, nullptr, 4), -1);
  EXPECT_EQ(p.dst, before);
}

TEST(ConvolutionTest, AccumulatesShiftedSumsIntoOutput) {
  std::vector<int32_t> in(14 * 14), out(10 * 10, 5), kernel(25, 0);
  for (int i = 0; i < 14 * 14; ++i) in[i] = i - 90;
  kernel[2 * 5 + 2] = 1024;  // identity at the centre
  kernel[0] = -1;            // a small negative tap: arithmetic shift rounds down
  ASSERT_EQ(mcvConv_14_5_i32(in.data(), out.data(), kernel.data()), 0);
  ASSERT_EQ(mcvConv_14_5_i32(in.data(), out.data(), kernel.data()), 0);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) {
      const int64_t s = 1024LL * in[(i + 2) * 14 + j + 2] - in[i * 14 + j];
      EXPECT_EQ(out[i * 10 + j], 5 + 2 * static_cast<int32_t>(s >> 10)) << i << "," << j;
    }
  std::vector<int32_t> big(32 * 32, 1), big_out(28 * 28, 0);
  std::vector<int32_t> ones(25, 1024);
  ASSERT_EQ(mcvConv_32_5_i32(big.data(), big_out.data(), ones.data()), 0);
  for (int32_t v : big_out) EXPECT_EQ(v, 25);
  EXPECT_EQ(mcvConv_32_5_i32(nullptr, big_out.data(), ones.data()), -1);
  EXPECT_EQ(mcvConv_14_5_i32(in.data(), out.data(), nullptr), -1);
}

}  // namespace
