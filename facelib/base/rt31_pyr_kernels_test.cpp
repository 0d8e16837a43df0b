#include "rt31_pyr_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

struct Plane {
  int w, h, pitch;
  std::vector<uint8_t> px;
  Plane(int width, int height, uint8_t fill = 0)
      : w(width), h(height), pitch((width + 7) & ~3), px(static_cast<size_t>(pitch) * height + 8, fill) {}
  uint8_t* data() { return px.data(); }
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * pitch + x]; }
};

TEST(Rt31PyrKernels, ReduceRampMatchesKnownRows) {
  Plane src(8, 8);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) src.at(c, r) = static_cast<uint8_t>(16 * r + 3 * c);
  Plane dst(4, 4);
  EXPECT_EQ(RT31ReduceBlock(nullptr, src.data(), src.pitch, 8, 8, 0, 4, 0, 4, dst.data(), dst.pitch, 0x10), 0);
  const uint8_t row0[] = {10, 14, 20, 26}, row3[] = {98, 102, 108, 114};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dst.at(i, 0), row0[i]);
    EXPECT_EQ(dst.at(i, 3), row3[i]);
  }
  // The 7 x 7 top-left part: two-tap last row and column.
  EXPECT_EQ(RT31ReduceBlock(nullptr, src.data(), src.pitch, 7, 7, 0, 4, 0, 4, dst.data(), dst.pitch, 0x10), 0);
  const uint8_t r0[] = {10, 14, 20, 25}, r3[] = {90, 94, 100, 105};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dst.at(i, 0), r0[i]);
    EXPECT_EQ(dst.at(i, 3), r3[i]);
  }
  // Portable and word-parallel forms agree on a random block.
  std::mt19937 rng(5);
  Plane big(41, 37);
  for (auto& v : big.px) v = static_cast<uint8_t>(rng());
  Plane a(21, 19), b(21, 19);
  RT31ReduceBlock_U8_C(big.data(), big.pitch, 41, 37, 0, 21, 0, 19, a.data(), a.pitch);
  RT31ReduceBlock_U8_Arm(big.data(), big.pitch, 41, 37, 0, 21, 0, 19, b.data(), b.pitch);
  EXPECT_EQ(a.px, b.px);
}

TEST(Rt31PyrKernels, ReduceConstantAndOtherFormats) {
  Plane src(9, 7, 77), dst(5, 4, 1);
  RT31ReduceBlock(nullptr, src.data(), src.pitch, 9, 7, 0, 5, 0, 4, dst.data(), dst.pitch, 0x10);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.at(x, y), 77);
  Plane untouched(5, 4, 1);
  EXPECT_EQ(RT31ReduceBlock(nullptr, src.data(), src.pitch, 9, 7, 0, 5, 0, 4, untouched.data(), untouched.pitch, 0x110), 0);
  EXPECT_EQ(RT31ExpandBlock(untouched.data(), untouched.pitch, 0, 4, 0, 4, src.data(), src.pitch, 2, 2, 0x20), 0);
  EXPECT_EQ(untouched.at(0, 0), 1);
}

TEST(Rt31PyrKernels, ExpandOneSampleIntoTwoByTwo) {
  uint8_t src[4] = {200, 0, 0, 0};
  uint8_t dst[2][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}};
  RT31ExpandBlock(&dst[0][0], 4, 0, 2, 0, 2, src, 4, 1, 1, 0x10);
  EXPECT_EQ(dst[0][0], 200);
  EXPECT_EQ(dst[1][0], 200);
  EXPECT_EQ(dst[0][1], 1);
  EXPECT_EQ(dst[1][1], 1);
}

TEST(Rt31PyrKernels, ExpandBordersRoundInteriorTruncates) {
  Plane src(12, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) src.at(x, y) = static_cast<uint8_t>((x + y) & 1);  // odd sums
  Plane dst(24, 24), ref(24, 24);
  RT31ExpandBlock(dst.data(), dst.pitch, 0, 24, 0, 24, src.data(), src.pitch, 12, 12, 0x10);
  RT31ExpandBlock_U8_C(ref.data(), ref.pitch, 0, 24, 0, 24, src.data(), src.pitch, 12, 12);
  // Interior: rows 0..21, columns 0..15; (X odd, Y even) = (0 + 1) >> 1 = 0.
  EXPECT_EQ(dst.at(1, 0), 0);
  EXPECT_EQ(ref.at(1, 0), 1);
  // Columns from 16 on are the rounding border strip.
  EXPECT_EQ(dst.at(17, 4), ref.at(17, 4));
  EXPECT_EQ(dst.at(17, 4), 1);
  // Last odd row copies the row above; last odd column is not written.
  for (int x = 0; x < 23; ++x) EXPECT_EQ(dst.at(x, 23), dst.at(x, 22));
  EXPECT_EQ(dst.at(23, 5), 0);
}

TEST(Rt31PyrKernels, AnalysisThenSynthesisRestoresUnlessSaturated) {
  std::mt19937 rng(11);
  Plane coarse(10, 9);
  for (auto& v : coarse.px) v = static_cast<uint8_t>(100 + rng() % 50);
  Plane fine(20, 18);
  for (auto& v : fine.px) v = static_cast<uint8_t>(90 + rng() % 70);
  const Plane orig = fine;
  RT31AnalysisBlock(nullptr, fine.data(), fine.pitch, 0, 19, 0, 17, coarse.data(), coarse.pitch, 10, 9, 0x10);
  EXPECT_NE(fine.px, orig.px);
  RT31SynthesisBlock(nullptr, fine.data(), fine.pitch, 0, 19, 0, 17, coarse.data(), coarse.pitch, 10, 9, 0x10);
  EXPECT_EQ(fine.px, orig.px);
  // Portable forms give the same Laplacian; an unaligned fine pointer too.
  Plane a = orig, b = orig, c = orig, d = orig;
  RT31AnalysisBlock_U8_C(a.data(), a.pitch, 0, 19, 0, 17, coarse.data(), coarse.pitch, 10, 9);
  RT31AnalysisBlock_U8_Arm(b.data(), b.pitch, 0, 19, 0, 17, coarse.data(), coarse.pitch, 10, 9);
  EXPECT_EQ(a.px, b.px);
  RT31AnalysisBlock_U8_C(c.data() + 1, c.pitch, 0, 18, 1, 17, coarse.data(), coarse.pitch, 10, 9);
  RT31AnalysisBlock_U8_Arm(d.data() + 1, d.pitch, 0, 18, 1, 17, coarse.data(), coarse.pitch, 10, 9);
  EXPECT_EQ(c.px, d.px);

  // The whole block, its last odd row (17) and column (19) included: they have no
  // coarse sample below or to the right and are predicted from the last coarse row
  // and column alone, so they come back exactly and their band samples are details:
  // samples equal to that prediction (the even row above's, the column to the left's)
  // give 0, and nothing is read past the coarse level's 10 x 9 samples (its padding
  // holds 0).
  Plane whole = orig;
  RT31AnalysisBlock(nullptr, whole.data(), whole.pitch, 0, 20, 0, 18, coarse.data(), coarse.pitch, 10, 9, 0x10);
  RT31SynthesisBlock(nullptr, whole.data(), whole.pitch, 0, 20, 0, 18, coarse.data(), coarse.pitch, 10, 9, 0x10);
  EXPECT_EQ(whole.px, orig.px);
  Plane ramp(10, 9), edge(20, 18);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 10; ++x) ramp.at(x, y) = static_cast<uint8_t>(50 + 10 * x + 3 * y);
  const auto half = [](int a, int b) { return (a + b) >> 1; };
  for (int Y = 0; Y < 17; ++Y) edge.at(19, Y) = static_cast<uint8_t>(Y % 2 ? half(ramp.at(9, Y / 2), ramp.at(9, Y / 2 + 1)) : ramp.at(9, Y / 2));
  for (int X = 0; X < 20; ++X) edge.at(X, 17) = static_cast<uint8_t>(X % 2 && X < 19 ? half(ramp.at(X / 2, 8), ramp.at(X / 2 + 1, 8)) : ramp.at(X / 2, 8));
  RT31AnalysisBlock(nullptr, edge.data(), edge.pitch, 0, 20, 0, 18, ramp.data(), ramp.pitch, 10, 9, 0x10);
  for (int Y = 0; Y < 18; ++Y) EXPECT_EQ(edge.at(19, Y), 0) << "last column, row " << Y;
  for (int X = 0; X < 20; ++X) EXPECT_EQ(edge.at(X, 17), 0) << "last row, column " << X;

  uint8_t f[2] = {255, 0};
  uint8_t z[4] = {0, 0, 0, 0};
  RT31AnalysisBlock(nullptr, f, 2, 0, 1, 0, 1, z, 2, 2, 2, 0x10);
  EXPECT_EQ(static_cast<int8_t>(f[0]), 127);
  RT31SynthesisBlock(nullptr, f, 2, 0, 1, 0, 1, z, 2, 2, 2, 0x10);
  EXPECT_EQ(f[0], 127);
}

TEST(Rt31PyrKernels, RectFormsShiftToImageCoordinates) {
  // Fine image rectangle {4, 2, 20, 14} held by src; produce coarse {3, 2, 8, 6}
  // into a buffer whose sample (0, 0) is coarse point (2, 1).
  Plane src(16, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) src.at(x, y) = static_cast<uint8_t>(x * 9 + y * 5);
  Plane direct(8, 8), viaRect(8, 8);
  const Rect srcRect = {4, 2, 20, 14};
  const Rect region = {3, 2, 8, 6};
  const Point origin = {2, 1};
  RT31ReduceRect(nullptr, src.data(), &srcRect, src.pitch, &region, viaRect.data(), &origin, viaRect.pitch, 0x10);
  RT31ReduceBlock(nullptr, src.data(), src.pitch, 16, 12, 1, 6, 1, 5, direct.data(), direct.pitch, 0x10);
  EXPECT_EQ(direct.px, viaRect.px);

  Plane coarse(6, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) coarse.at(x, y) = static_cast<uint8_t>(x * 20 + y * 3);
  const Rect cRect = {1, 1, 7, 6};
  const Rect fRegion = {3, 3, 12, 10};
  const Point fOrigin = {0, 0};
  Plane e1(16, 16), e2(16, 16);
  RT31ExpandRect(e1.data(), &fOrigin, e1.pitch, &fRegion, coarse.data(), &cRect, coarse.pitch, 0x10);
  RT31ExpandBlock(e2.data() + 2 * e2.pitch + 2, e2.pitch, 1, 10, 1, 8, coarse.data(), coarse.pitch, 6, 5, 0x10);
  EXPECT_EQ(e1.px, e2.px);
}

}  // namespace
