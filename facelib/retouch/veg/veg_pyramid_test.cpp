// Gray pyramid of the preview soften engine, through the shared library:
// reductions, residuals and their syntheses, enlargements.
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "retouch_lib.h"
#include "veg_engine.h"
#include "veg_pyramid.h"

namespace {

struct Gray {
  int32_t w, h, pitch;
  std::vector<uint8_t> px;
  VSVL_OFFSCREEN v{};
  Gray(int32_t width, int32_t height, int32_t pad = 3, uint8_t fill = 0)
      : w(width), h(height), pitch(width + pad), px(static_cast<size_t>(pitch) * height, fill) {
    v.i32Width = w, v.i32Height = h, v.ppu8Plane[0] = px.data(), v.pi32Pitch[0] = pitch;
  }
  Gray(const Gray& o) : w(o.w), h(o.h), pitch(o.pitch), px(o.px), v(o.v) { v.ppu8Plane[0] = px.data(); }
  Gray& operator=(const Gray&) = delete;
  uint8_t& at(int32_t x, int32_t y) { return px[static_cast<size_t>(y) * pitch + x]; }
};

// A smooth seeded image: residuals stay far from saturation.
Gray Smooth(int32_t w, int32_t h, uint32_t seed) {
  Gray g(w, h);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> ph(0, 6.28);
  const double a = ph(rng), b = ph(rng);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      g.at(x, y) = static_cast<uint8_t>(128 + 50 * sin(x * 0.11 + a) * cos(y * 0.07 + b) + (rng() % 9) - 4);
    }
  }
  return g;
}

TEST(VegPyramid, RowReductionsRepeatTheEdges) {
  const uint8_t p[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  const struct {
    const char* fn;
    int32_t w;
    std::vector<uint16_t> out;
  } cases[] = {
      {"2", 3, {50, 110}},                  // odd: 3 p0 + p1, p1 + 3 p2
      {"2", 4, {50, 120}},                  // even: p1 + 2 p2 + p3
      {"4", 9, {50, 200, 350}},             // p3 + 2 p4 + p5; odd end p7 + 3 p8
      {"4", 8, {50, 200}},                  // end at 4: p3 + 2 p4 + p5
      {"5", 9, {11 * 10 + 4 * 20 + 30, 30 + 160 + 300 + 240 + 70, 70 + 320 + 990}},
      // Rows of one and two pixels: the edge pixels stand in for the missing neighbours.
      {"2", 2, {3 * 10 + 20}},
      {"2", 1, {4 * 10}},
      {"4", 2, {3 * 10 + 20}},
      {"4", 1, {4 * 10}},
      {"5", 2, {11 * 10 + 4 * 20 + 20}},
      {"5", 1, {16 * 10}},
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> out(c.out.size() + 1, 0xBEEF);
    if (c.fn[0] == '2') LIB(Reduce1DGray)(p, out.data(), c.w);
    if (c.fn[0] == '4') LIB(Reduce1DGray2Times)(p, out.data(), c.w);
    if (c.fn[0] == '5') LIB(Reduce1DGray5x5)(p, out.data(), c.w);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.end() - 1), c.out) << c.fn << " width " << c.w;
    EXPECT_EQ(out.back(), 0xBEEF) << c.fn << " width " << c.w;
  }
}

TEST(VegPyramid, TwoDReductionsSizesAndRows) {
  Gray g(4, 2);
  const uint8_t rows[8] = {10, 20, 30, 40, 50, 60, 70, 80};
  for (int i = 0; i < 8; ++i) g.at(i % 4, i / 4) = rows[i];
  uint8_t out[4] = {0, 0, 0, 0};
  ASSERT_EQ(LIB(Reduce2DGray)(nullptr, g.px.data(), out, 4, 2, g.pitch, 4), 0);
  EXPECT_EQ(out[0], 22);
  EXPECT_EQ(out[1], 40);
  EXPECT_EQ(out[2], 0);
  for (auto fn : {LIB(Reduce2DGray), LIB(Reduce2DGray2Times), LIB(Reduce2DGray5x5)}) {
    EXPECT_EQ(fn(nullptr, g.px.data(), out, 3, 2, g.pitch, 4), 2);
    EXPECT_EQ(fn(nullptr, g.px.data(), out, 4, 1, g.pitch, 4), 2);
    EXPECT_EQ(fn(nullptr, nullptr, out, 4, 2, g.pitch, 4), 2);
    EXPECT_EQ(fn(nullptr, g.px.data(), nullptr, 4, 2, g.pitch, 4), 2);
    // Only a null pointer or an odd side is refused: two columns are a plane like any other.
    EXPECT_EQ(fn(nullptr, g.px.data(), out, 2, 2, g.pitch, 4), 0);
  }
  // 1984 x 416 by 4: 496 x 104, the last row from source row 412 alone.
  Gray big(1984, 416, 0, 40);
  for (int32_t x = 0; x < 1984; ++x) big.at(x, 412) = 200;
  Gray quarter(496, 105, 4, 7);
  ASSERT_EQ(LIB(Reduce2DGray2Times)(nullptr, big.px.data(), quarter.px.data(), 1984, 416, big.pitch, quarter.pitch),
            0);
  EXPECT_EQ(quarter.at(0, 0), 40);
  EXPECT_EQ(quarter.at(495, 102), 40);
  EXPECT_EQ(quarter.at(0, 103), 200);
  EXPECT_EQ(quarter.at(495, 103), 200);
  EXPECT_EQ(quarter.px[103 * quarter.pitch + 496], 7);  // nothing past the output width
  EXPECT_EQ(quarter.at(0, 104), 7);                     // nor past its height
  // 5 x 5 kernel over a constant plane keeps the value; the last row's lower taps are its centre row.
  Gray flat(16, 8, 0, 90);
  for (int32_t x = 0; x < 16; ++x) flat.at(x, 5) = 250;
  uint8_t q[4 * 2];
  ASSERT_EQ(LIB(Reduce2DGray5x5)(nullptr, flat.px.data(), q, 16, 8, 16, 4), 0);
  EXPECT_EQ(q[0], 90);
  EXPECT_EQ(q[4], 90);  // row 1 is centred on row 4; rows 5 and 6 are its centre row
}

struct Pyramid {
  Gray l0, l1, l2, l3;
  VSVL_OFFSCREEN views[4];
  Pyramid(const Gray& base) : l0(base), l1(1, 1), l2(base.w / 4, base.h / 4), l3(base.w / 8, base.h / 8) {
    views[0] = l0.v, views[1] = l1.v, views[2] = l2.v, views[3] = l3.v;
  }
};

int8_t Res(uint8_t b) { return static_cast<int8_t>(b); }

TEST(VegPyramid, FourTimesPairRebuildsScalarColumnsExactly) {
  // 80 x 48: coarse width 20, wide groups at columns 0 and 8, scalar columns 16..19.
  const Gray base = Smooth(80, 48, 5);
  Pyramid p(base);
  ASSERT_EQ(LIB(PyrUpDown)(nullptr, p.views, p.views, 3), 0);
  Gray plainL2 = p.l2;
  ASSERT_EQ(LIB(SynthesisSkipFirstLayer)(nullptr, &p.l2.v, &p.l0.v), 0);
  int maxWide = 0;
  for (int32_t y = 0; y < 48; ++y) {
    for (int32_t x = 0; x < 80; ++x) {
      const int d = abs(p.l0.at(x, y) - base.px[y * base.pitch + x]);
      if (x >= 64) {
        ASSERT_EQ(d, 0) << x << "," << y;
      }
      maxWide = std::max(maxWide, d);
    }
  }
  EXPECT_LE(maxWide, 2);
  EXPECT_EQ(p.l2.px, plainL2.px);  // the coarse level is read only
}

TEST(VegPyramid, TwoTimesPairAndItsPixelByPixelTwin) {
  const Gray base = Smooth(96, 64, 9);  // level 2 is 24 x 16, level 3 12 x 8: columns 8..11 scalar
  Pyramid p(base);
  ASSERT_EQ(LIB(PyrUpDown)(nullptr, p.views, p.views, 4), 0);
  Gray residual = p.l2;
  ASSERT_EQ(LIB(Synthesis)(nullptr, &p.l3.v, &p.l2.v), 0);
  Gray twin = residual;
  ASSERT_EQ(LIB(upSampleAdd)(nullptr, &p.l3.v, &twin.v), 0);
  EXPECT_EQ(twin.px, p.l2.px);
  // Level 2 before the residual, computed again from level 0.
  Gray expect(24, 16);
  ASSERT_EQ(LIB(Reduce2DGray2Times)(nullptr, base.px.data(), expect.px.data(), 96, 64, base.pitch, expect.pitch),
            0);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 24; ++x) {
      const int d = p.l2.at(x, y) - expect.at(x, y);
      if (x >= 16 || y % 2 == 0) {
        ASSERT_EQ(d, 0) << x << "," << y;  // scalar columns and even rows rebuild exactly
      } else {
        ASSERT_LE(abs(d), 1) << x << "," << y;
      }
    }
  }
}

TEST(VegPyramid, BandTaskResidualsEqualTheViewsResiduals) {
  const Gray base = Smooth(64, 64, 11);
  Pyramid direct(base), banded(base);
  ASSERT_EQ(LIB(downSample)(nullptr, direct.views, direct.views, 4), 0);
  ASSERT_EQ(LIB(downSample)(nullptr, banded.views, banded.views, 4), 0);
  ASSERT_EQ(LIB(upSampleMin)(nullptr, direct.views, direct.views, 4), 0);
  VegBand band{};
  band.lLevels = 4;
  for (int l = 0; l < 4; ++l) band.interior[l] = banded.views[l];
  LIB(taskPyrUp)(&band);
  EXPECT_EQ(banded.l0.px, direct.l0.px);
  EXPECT_EQ(banded.l2.px, direct.l2.px);
}

TEST(VegPyramid, SynthesesSaturate) {
  Gray coarse(1, 1, 3, 200), fine(2, 2, 2, 100);
  ASSERT_EQ(LIB(Synthesis)(nullptr, &coarse.v, &fine.v), 0);
  EXPECT_EQ(fine.at(0, 0), 255);
  coarse.at(0, 0) = 50;
  fine.at(0, 0) = static_cast<uint8_t>(-128);
  ASSERT_EQ(LIB(Synthesis)(nullptr, &coarse.v, &fine.v), 0);
  EXPECT_EQ(fine.at(0, 0), 0);
  // 4x at (2, 2) of a flat coarse 100 with residual 0: (0 + 200) >> 1.
  Gray c4(2, 2, 2, 100), f4(8, 8, 0, 0);
  ASSERT_EQ(LIB(SynthesisSkipFirstLayer)(nullptr, &c4.v, &f4.v), 0);
  EXPECT_EQ(f4.at(2, 2), 100);
  // A residual beyond the signed range is stored clamped.
  Gray big(8, 8, 0, 255);
  Gray zero(2, 2, 2, 0);
  VSVL_OFFSCREEN views[4] = {big.v, {}, zero.v, {}};
  ASSERT_EQ(LIB(upSampleMin)(nullptr, views, views, 3), 0);
  EXPECT_EQ(Res(big.at(0, 0)), 127);
  EXPECT_EQ(LIB(Synthesis)(nullptr, nullptr, &fine.v), 2);
  EXPECT_EQ(LIB(SynthesisSkipFirstLayer)(nullptr, &c4.v, nullptr), 2);
  EXPECT_EQ(LIB(PyrUpDown)(nullptr, views, views, 0), 2);
  EXPECT_EQ(LIB(PyrUpDown)(nullptr, nullptr, views, 3), 2);
  VSVL_OFFSCREEN odd[4] = {Gray(7, 8).v, {}, zero.v, {}};
  EXPECT_EQ(LIB(downSample)(nullptr, odd, odd, 3), 1);
}

TEST(VegPyramid, EnlargementsByTwoAndFour) {
  const uint8_t row[3] = {10, 20, 30};
  uint8_t out[7];
  memset(out, 0xEE, sizeof(out));
  LIB(Expand1DGray)(row, out, 6);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 7), (std::vector<uint8_t>{10, 15, 20, 25, 30, 30, 0xEE}));
  memset(out, 0xEE, sizeof(out));
  LIB(Expand1DGray)(row, out, 5);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{10, 15, 20, 25, 30, 0xEE}));
  // 2-D: the odd rows are means of their neighbours; an even height repeats the last.
  const uint8_t src[2 * 3] = {10, 20, 30, 50, 60, 70};
  for (auto fn : {LIB(Expand2DGray), LIB(Expand2DGray2Times)}) {
    uint8_t dst[4 * 6];
    ASSERT_EQ(fn(src, dst, 6, 4, 3, 6), 0);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), (std::vector<uint8_t>{10, 15, 20, 25, 30, 30}));
    EXPECT_EQ(std::vector<uint8_t>(dst + 6, dst + 12), (std::vector<uint8_t>{30, 35, 40, 45, 50, 50}));
    EXPECT_EQ(std::vector<uint8_t>(dst + 18, dst + 24), std::vector<uint8_t>(dst + 12, dst + 18));
    EXPECT_EQ(fn(nullptr, dst, 6, 4, 3, 6), 4);
    EXPECT_EQ(fn(src, dst, 6, 2, 3, 6), 2);  // one source row
    EXPECT_EQ(fn(src, dst, 2, 4, 3, 6), 2);  // one source column
  }
  // By four: bilinear inside, the last column band and row band repeat the edge.
  Gray c(3, 2, 1, 0);
  const uint8_t cv[6] = {0, 64, 128, 64, 128, 192};
  for (int i = 0; i < 6; ++i) c.at(i % 3, i / 3) = cv[i];
  Gray f(12, 8, 2, 0);
  ASSERT_EQ(LIB(PyrUpSampleTwoLayer)(&c.v, &f.v), 0);
  EXPECT_EQ(f.at(0, 0), 0);
  EXPECT_EQ(f.at(2, 0), 32);
  EXPECT_EQ(f.at(2, 2), 64);   // q of the first cell
  EXPECT_EQ(f.at(8, 0), 128);  // c1 of the last cell
  EXPECT_EQ(f.at(11, 2), 160); // mr of the last cell
  EXPECT_EQ(f.at(11, 3), 176); // (mr + c1') >> 1
  // The last band holds one value a row over all its columns: c1, (c1 + mr) >> 1, mr, (mr + c1') >> 1.
  const uint8_t band[4] = {128, 144, 160, 176};
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t x = 8; x < 12; ++x) EXPECT_EQ(f.at(x, j), band[j]) << x << "," << j;
  for (int32_t y = 4; y < 8; ++y) EXPECT_EQ(memcmp(&f.at(0, y), &f.at(0, 3), 12), 0) << y;
  Gray small(11, 8);
  EXPECT_EQ(LIB(PyrUpSampleTwoLayer)(&c.v, &small.v), 2);
  Gray one(1, 2);
  EXPECT_EQ(LIB(PyrUpSampleTwoLayer)(&one.v, &f.v), 2);
  EXPECT_EQ(LIB(PyrUpSampleTwoLayer)(nullptr, &f.v), 2);
}

}  // namespace
