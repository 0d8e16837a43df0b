/*
 * Tests the 3 x 3 filters and the threshold by exact comparison. Filtered runs a chosen filter on
 * a packed plane into a pre-filled buffer and checks its return code, while Plane builds patterned
 * inputs. Small patterns have results worked out by hand; noise is compared with the filter
 * definitions evaluated directly per pixel. Separate tests cover in-place use, padding bytes in
 * the threshold and the refusal of bad arguments.
 */
#include "mcv_filter3x3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "mcv_test_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum class Filter { kBox, kBox2D, kSobel, kMedian, kErode, kDilate };

Bytes Filtered(Filter f, const Bytes& src, int w, int h) {
  Bytes dst(src.size(), 0xEE), scratch(src.size());
  // -99 is none of the codes the filters return, so a Filter value without a case would fail the
  // check below.
  int32_t rc = -99;
  switch (f) {
    case Filter::kBox: rc = mcvFilterBox3x3u8(src.data(), dst.data(), scratch.data(), w, h); break;
    case Filter::kBox2D: rc = mcvFilterBox3x3u8_2D(src.data(), dst.data(), w, h, w, w); break;
    case Filter::kSobel: rc = mcvFilterSobel3x3u8(src.data(), dst.data(), w, h); break;
    case Filter::kMedian: rc = mcvFilterMedian3x3u8(src.data(), dst.data(), w, h); break;
    case Filter::kErode: rc = mcvFilterErode3x3u8(src.data(), dst.data(), scratch.data(), w, h); break;
    case Filter::kDilate: rc = mcvFilterDilate3x3u8(src.data(), dst.data(), scratch.data(), w, h); break;
  }
  // EXPECT rather than ASSERT, because the fatal form needs a function returning void.
  EXPECT_EQ(rc, 0);
  return dst;
}

// A w x h plane from a function of (x, y).
template <typename F>
Bytes Plane(int w, int h, F f) {
  Bytes p(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[y * w + x] = static_cast<uint8_t>(f(x, y));
  return p;
}

TEST(Filter3x3Test, FlatPlanesShowEachPassTruncation) {
  const int w = 6, h = 5;
  struct Case {
    Filter f;
    int value, inner, border_row, border_col, corner;
  };
  // A border row of the separable mean gets just the horizontal pass, a border column just the
  // vertical one, a corner neither: 255 gives 254, 254 and 255, and 253 inside after both. The
  // direct mean truncates once, 2295 * 28 >> 8 = 251. Sobel is 0 inside a flat plane, so the 200s
  // around it are the copied border.
  const Case cases[] = {
      {Filter::kBox, 255, 253, 254, 254, 255},
      {Filter::kBox, 100, 98, 99, 99, 100},
      {Filter::kBox2D, 255, 251, 255, 255, 255},
      {Filter::kBox2D, 100, 98, 100, 100, 100},
      {Filter::kSobel, 200, 0, 200, 200, 200},
      {Filter::kMedian, 200, 200, 200, 200, 200},
      {Filter::kErode, 90, 90, 90, 90, 90},
  };
  for (const Case& c : cases) {
    const Bytes out = Filtered(c.f, Bytes(w * h, static_cast<uint8_t>(c.value)), w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool row_edge = y == 0 || y == h - 1, col_edge = x == 0 || x == w - 1;
        const int want = row_edge && col_edge ? c.corner
                         : row_edge           ? c.border_row
                         : col_edge           ? c.border_col
                                              : c.inner;
        ASSERT_EQ(out[y * w + x], want) << static_cast<int>(c.f) << " " << c.value << " at " << x << "," << y;
      }
  }
}

TEST(Filter3x3Test, TwoByTwoHasNoInnerPixel) {
  const Bytes src{10, 200, 30, 77};
  // Erode and dilate are left out because they filter the border too: erode would turn these four
  // pixels into 10.
  for (Filter f : {Filter::kBox, Filter::kBox2D, Filter::kSobel, Filter::kMedian})
    EXPECT_EQ(Filtered(f, src, 2, 2), src) << static_cast<int>(f);
}

TEST(Filter3x3Test, SobelSaturatesBesideAVerticalStep) {
  const int w = 8, h = 4;
  const Bytes out = Filtered(Filter::kSobel, Plane(w, h, [](int x, int) { return x < 4 ? 0 : 255; }), w, h);
  // Columns 3 and 4 have the step between their left and right neighbours: gx = 4 * 255 = 1020,
  // halved to 510 and clamped. In the other inner columns both neighbours are equal, giving 0.
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) EXPECT_EQ(out[y * w + x], (x == 3 || x == 4) ? 255 : 0) << x << "," << y;
  // A ramp of 10 per column: Gx = 4 * 20, halved.
  const Bytes ramp = Filtered(Filter::kSobel, Plane(w, h, [](int x, int) { return 10 * x; }), w, h);
  EXPECT_EQ(ramp[1 * w + 2], 40);
}

TEST(Filter3x3Test, SpotsVanishUnderMedianAndGrowUnderMorphology) {
  const int w = 7, h = 6;
  auto spot = [&](int sx, int sy, int on, int off) {
    return Plane(w, h, [=](int x, int y) { return x == sx && y == sy ? on : off; });
  };
  // One 255 among nine values sorts last, so the fifth is 0. The spot must lie off the border,
  // where it would be copied through.
  EXPECT_EQ(Filtered(Filter::kMedian, spot(3, 2, 255, 0), w, h), Bytes(w * h, 0));
  const Bytes grown = Filtered(Filter::kDilate, spot(3, 2, 255, 0), w, h);
  const Bytes eroded = Filtered(Filter::kErode, spot(3, 2, 0, 255), w, h);
  // At a corner the square is clipped to the image.
  const Bytes corner = Filtered(Filter::kDilate, spot(0, 5, 255, 0), w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool near = std::abs(x - 3) <= 1 && std::abs(y - 2) <= 1;
      EXPECT_EQ(grown[y * w + x], near ? 255 : 0) << x << "," << y;
      EXPECT_EQ(eroded[y * w + x], near ? 0 : 255) << x << "," << y;
      EXPECT_EQ(corner[y * w + x], (x <= 1 && y >= 4) ? 255 : 0) << x << "," << y;
    }
}

TEST(Filter3x3Test, NoiseMatchesDirectWindowDefinitions) {
  // Width 37 leaves 35 inner pixels, two blocks of 16 and a remainder of 3, so both the block code
  // and the leftover code run.
  const int w = 37, h = 23;
  const Bytes src = NoisePlane(w * h, 17);
  const Bytes median = Filtered(Filter::kMedian, src, w, h), box2d = Filtered(Filter::kBox2D, src, w, h),
              erode = Filtered(Filter::kErode, src, w, h), dilate = Filtered(Filter::kDilate, src, w, h),
              box = Filtered(Filter::kBox, src, w, h), sobel = Filtered(Filter::kSobel, src, w, h);
  // The separable mean: a vertical pass (border rows copied), then a horizontal one.
  auto at = [&](int x, int y) { return static_cast<int>(src[y * w + x]); };
  auto vertical = [&](int x, int y) {
    // Truncates after this pass, as the filter does when storing to scratch; a single division of
    // the nine-pixel sum could give other values.
    return (y == 0 || y == h - 1) ? at(x, y) : ((at(x, y - 1) + at(x, y) + at(x, y + 1)) * 85) >> 8;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int want = (x == 0 || x == w - 1)
                           ? vertical(x, y)
                           : ((vertical(x - 1, y) + vertical(x, y) + vertical(x + 1, y)) * 85) >> 8;
      ASSERT_EQ(box[y * w + x], want) << x << "," << y;
      // The separable mean is checked on the border as well, but the Sobel formula needs all eight
      // neighbours.
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) continue;
      const int gx = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) -
                     2 * at(x - 1, y) - at(x - 1, y + 1);
      const int gy = at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1) - at(x - 1, y + 1) -
                     2 * at(x, y + 1) - at(x + 1, y + 1);
      ASSERT_EQ(sobel[y * w + x], std::min(255, (std::abs(gx) + std::abs(gy)) >> 1)) << x << "," << y;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::vector<int> win;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int xx = x + dx, yy = y + dy;
          // Collects 9 values inside, 6 along an edge and 4 in a corner, so a size under 9 marks
          // the border that the median and the direct mean copy.
          if (xx >= 0 && xx < w && yy >= 0 && yy < h) win.push_back(src[yy * w + xx]);
        }
      const int i = y * w + x;
      ASSERT_EQ(erode[i], *std::min_element(win.begin(), win.end())) << x << "," << y;
      ASSERT_EQ(dilate[i], *std::max_element(win.begin(), win.end())) << x << "," << y;
      if (win.size() < 9) {
        ASSERT_EQ(median[i], src[i]);
        ASSERT_EQ(box2d[i], src[i]);
        continue;
      }
      int sum = 0;
      for (int v : win) sum += v;
      // Puts the fifth smallest value at index 4, the median of nine. It reorders win, so other
      // positions cannot be relied on afterwards.
      std::nth_element(win.begin(), win.begin() + 4, win.end());
      ASSERT_EQ(median[i], win[4]) << x << "," << y;
      ASSERT_EQ(box2d[i], (sum * 28) >> 8) << x << "," << y;
    }
}

TEST(Filter3x3Test, TwoPassFiltersWorkInPlace) {
  const int w = 19, h = 11;
  const Bytes src = NoisePlane(w * h, 4);
  Bytes scratch(w * h);
  const Bytes box = Filtered(Filter::kBox, src, w, h), erode = Filtered(Filter::kErode, src, w, h);
  Bytes a = src, b = src;
  // Results from separate planes serve as the reference. If dst were written before scratch was
  // complete, later windows would read filtered pixels.
  ASSERT_EQ(mcvFilterBox3x3u8(a.data(), a.data(), scratch.data(), w, h), 0);
  ASSERT_EQ(mcvFilterErode3x3u8(b.data(), b.data(), scratch.data(), w, h), 0);
  EXPECT_EQ(a, box);
  EXPECT_EQ(b, erode);
}

TEST(Filter3x3Test, ThresholdCoversTheWholeStride) {
  const int w = 5, h = 3, pitch = 8;
  Bytes src(pitch * h);
  // Values step by 17 and wrap: index 15 holds 255 and index 16 holds 272 - 256 = 16. Threshold
  // 254 therefore leaves a single byte at 255, and threshold 255 leaves none.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 17);
  for (int32_t t : {0, 100, 254, 255}) {
    // Four extra bytes guard the end. With height 3 and pitch 8 the filter writes bytes 0 to 23,
    // and 24 to 27 must keep 0xEE.
    Bytes dst(src.size() + 4, 0xEE);
    ASSERT_EQ(mcvFilterThresholdu8(src.data(), dst.data(), t, w, h, pitch), 0);
    for (size_t i = 0; i < src.size(); ++i) ASSERT_EQ(dst[i], src[i] > t ? 255 : 0) << t << " " << i;
    for (size_t i = src.size(); i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xEE);
  }
  Bytes in_place = src;
  ASSERT_EQ(mcvFilterThresholdu8(in_place.data(), in_place.data(), 0, w, h, pitch), 0);
  EXPECT_EQ(in_place[0], 0);
  EXPECT_EQ(in_place[1], 255);
}

TEST(Filter3x3Test, BadArgumentsAreRefusedBeforeWriting) {
  Bytes src(64, 1), dst(64, 0xEE), s(64);
  const uint8_t* i = src.data();
  uint8_t* o = dst.data();
  struct Case {
    const char* what;
    int32_t got, want;
  };
  // Initialising the table makes the calls, so the single check of dst after the loop covers each
  // one that was given it.
  const Case cases[] = {
      {"box width 1", mcvFilterBox3x3u8(i, o, s.data(), 1, 8), -2},
      {"box null scratch", mcvFilterBox3x3u8(i, o, nullptr, 8, 8), -1},
      {"box 2d height 1", mcvFilterBox3x3u8_2D(i, o, 8, 1, 8, 8), -2},
      {"box 2d null src", mcvFilterBox3x3u8_2D(nullptr, o, 8, 8, 8, 8), -1},
      {"sobel height 1", mcvFilterSobel3x3u8(i, o, 8, 1), -2},
      {"median null dst", mcvFilterMedian3x3u8(i, nullptr, 8, 8), -1},
      {"erode null scratch", mcvFilterErode3x3u8(i, o, nullptr, 8, 8), -1},
      {"dilate width 0", mcvFilterDilate3x3u8(i, o, s.data(), 0, 8), -2},
      {"threshold 256", mcvFilterThresholdu8(i, o, 256, 8, 8, 8), -2},
      {"threshold -1", mcvFilterThresholdu8(i, o, -1, 8, 8, 8), -2},
      {"threshold pitch 1", mcvFilterThresholdu8(i, o, 9, 8, 8, 1), -2},
      {"threshold row past pitch", mcvFilterThresholdu8(i, o, 9, 8, 8, 7), -2},
      {"threshold null src", mcvFilterThresholdu8(nullptr, o, 9, 8, 8, 8), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(dst, Bytes(64, 0xEE));
}

}  // namespace
