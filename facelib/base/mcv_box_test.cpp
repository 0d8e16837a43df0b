/*
 * Checks the box filters against averages computed the slow way, window by window. ReferenceBox
 * gives the expected plane for the odd-sized filter, clamping coordinates at the edges and
 * truncating through a fixed-point reciprocal, so results are compared for exact equality. The
 * power-of-two test builds its sums from an untouched copy of the image, since that filter works
 * in place. Other tests pin values worked out by hand, the handling of oversized kernels and the
 * codes returned for bad arguments.
 */
#include "mcv_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mcv_test_image.h"

namespace {

std::vector<uint8_t> Scratch(int width, int k) { return std::vector<uint8_t>(4 * width + 2 * width * k); }

// Direct k x k window sum with edge rows and columns repeated, then the fixed-point
// reciprocal the filter uses.
std::vector<uint8_t> ReferenceBox(const std::vector<uint8_t>& src, int k, int w, int h, int pitch) {
  const int r = k / 2;
  // The division truncates, so a flat window comes out slightly under its value. For k = 17 the
  // scale is 8388608 / 289 = 29026, and a plane of 200 gives 57800 * 29026 >> 23 = 199.
  const uint64_t scale = (1u << 23) / static_cast<uint32_t>(k * k);
  std::vector<uint8_t> out(src);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint64_t s = 0;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
          s += src[std::clamp(y + dy, 0, h - 1) * pitch + std::clamp(x + dx, 0, w - 1)];
      out[y * pitch + x] = static_cast<uint8_t>((s * scale) >> 23);
    }
  }
  return out;
}

TEST(BoxFilterTest, FlatPlaneLosesOneAndZeroStaysZero) {
  struct Case {
    uint8_t value, expected;
  };
  for (const Case c : {Case{200, 199}, Case{0, 0}, Case{255, 254}, Case{1, 0}}) {
    // The fill of 7 matches none of the expected values, so a pixel the filter skipped would fail
    // the check.
    std::vector<uint8_t> plane(20 * 12, c.value), out(plane.size(), 7);
    auto scratch = Scratch(20, 17);
    ASSERT_EQ(mcvFilterBoxu8(plane.data(), out.data(), scratch.data(), 17, 20, 12, 20), 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](uint8_t v) { return v == c.expected; }))
        << int(c.value);
  }
}

TEST(BoxFilterTest, MatchesDirectWindowSumInPlaceAndApart) {
  const int w = 37, h = 23, pitch = 40;
  for (int k : {3, 5, 17, 21}) {
    const auto src = NoisePlane(pitch * h, 11u + k);
    const auto expected = ReferenceBox(src, k, w, h, pitch);
    std::vector<uint8_t> apart(src.size(), 0);
    auto scratch = Scratch(w, k);
    ASSERT_EQ(mcvFilterBoxu8(src.data(), apart.data(), scratch.data(), k, w, h, pitch), 0);
    // The second run reuses the scratch as the first left it, and its windows overlap pixels that
    // the run itself overwrites; equality shows that neither changes the result.
    std::vector<uint8_t> inplace(src);
    ASSERT_EQ(mcvFilterBoxu8(inplace.data(), inplace.data(), scratch.data(), k, w, h, pitch), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(apart[y * pitch + x], expected[y * pitch + x]) << k << " " << x << "," << y;
        ASSERT_EQ(inplace[y * pitch + x], expected[y * pitch + x]) << k << " " << x << "," << y;
      }
  }
}

TEST(BoxFilterTest, KernelWiderThanImageIsReduced) {
  const int w = 10, h = 8;
  const auto src = NoisePlane(w * h, 5);
  std::vector<uint8_t> big(src.size()), nine(src.size());
  // Scratch is sized for the requested 17, not the reduced 9. Height 8 does not shrink the box
  // further: the result still equals a 9 x 9 window with edge rows repeated.
  auto scratch = Scratch(w, 17);
  ASSERT_EQ(mcvFilterBoxu8(src.data(), big.data(), scratch.data(), 17, w, h, w), 0);
  ASSERT_EQ(mcvFilterBoxu8(src.data(), nine.data(), scratch.data(), 9, w, h, w), 0);
  EXPECT_EQ(big, nine);
  EXPECT_EQ(big, ReferenceBox(src, 9, w, h, w));

  // The luma form of an even width of 10 reduces to 9 as well (width - 1).
  std::vector<uint8_t> yuyv(2 * w * h);
  for (int i = 0; i < w * h; ++i) {
    yuyv[2 * i] = src[i];
    yuyv[2 * i + 1] = static_cast<uint8_t>(i * 7);
  }
  ASSERT_EQ(mcvFilterBoxYUYVInplaceLuma(yuyv.data(), scratch.data(), 17, w, h, 2 * w), 0);
  for (int i = 0; i < w * h; ++i) {
    EXPECT_EQ(yuyv[2 * i], nine[i]) << i;
    EXPECT_EQ(yuyv[2 * i + 1], static_cast<uint8_t>(i * 7)) << "chroma byte " << i;
  }
}

TEST(BoxFilterTest, BottomRowStandsForRowsBelowTheImage) {
  const int w = 8, h = 8, k = 5, r = 2;
  std::vector<uint8_t> plane(w * h, 0);
  plane[(h - 1) * w + 4] = 250;
  auto scratch = Scratch(w, k);
  ASSERT_EQ(mcvFilterBoxu8(plane.data(), plane.data(), scratch.data(), k, w, h, w), 0);
  const uint32_t scale = (1u << 23) / 25;
  auto filtered = [&](uint32_t times) { return static_cast<uint8_t>((250u * times * scale) >> 23); };
  for (int y = 0; y < h - r - 1; ++y) EXPECT_EQ(plane[y * w + 4], 0) << y;
  // The scale is 335544. Row 5 reaches the bright row once (83886000 >> 23 = 9), row 6 reaches it
  // and one repeat below (19), and row 7 counts it with two repeats (29).
  EXPECT_EQ(plane[(h - 3) * w + 4], filtered(1));
  EXPECT_EQ(plane[(h - 2) * w + 4], filtered(2));
  EXPECT_EQ(plane[(h - 1) * w + 4], filtered(r + 1));
}

TEST(BoxFilterTest, BadArgumentsAreRefusedBeforeAnyWrite) {
  struct Case {
    int k, w, h;
    int32_t expected;
  };
  const Case cases[] = {{3, 3, 8, -2}, {3, 8, 3, -2}, {4, 8, 8, -2}, {1, 8, 8, -2}, {3, 4, 4, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> plane(64, 9), out(64, 1), yuyv(128, 9);
    auto scratch = Scratch(8, 8);
    EXPECT_EQ(mcvFilterBoxu8(plane.data(), out.data(), scratch.data(), c.k, c.w, c.h, 8), c.expected)
        << c.k << " " << c.w << "x" << c.h;
    if (c.expected) {
      EXPECT_EQ(out, std::vector<uint8_t>(64, 1));
    }
    EXPECT_EQ(mcvFilterBoxYUYVInplaceLuma(yuyv.data(), scratch.data(), c.k, c.w, c.h, 16), c.expected);
  }
  std::vector<uint8_t> plane(64), scratch(1024);
  EXPECT_EQ(mcvFilterBoxu8(nullptr, plane.data(), scratch.data(), 3, 8, 8, 8), -1);
  EXPECT_EQ(mcvFilterBoxu8(plane.data(), nullptr, scratch.data(), 3, 8, 8, 8), -1);
  EXPECT_EQ(mcvFilterBoxu8(plane.data(), plane.data(), nullptr, 3, 8, 8, 8), -1);
  EXPECT_EQ(mcvFilterBoxYUYVInplaceLuma(plane.data(), scratch.data(), 3, 7, 8, 16), -2);  // odd width
  EXPECT_EQ(mcvFilterBoxYUYVInplaceLuma(nullptr, scratch.data(), 3, 8, 8, 16), -1);
}

struct IntegralSet {
  // Each row holds one more column than the image, rounded up to a multiple of 4: width 16 gives
  // 20 luma and 12 chroma words. v takes its size from u, so u must stay declared before v.
  explicit IntegralSet(int w, int h)
      : y((h + 1) * ((w + 4) & ~3)), u((h + 1) * ((w / 2 + 4) & ~3)), v(u.size()) {}
  std::vector<uint32_t> y, u, v;
};

TEST(BoxFilterTest, PowerOfTwoBoxAveragesWindowsAndKeepsTheBorder) {
  const int w = 16, h = 12, n = 2, side = 4, pitch = 2 * w;
  const auto src = NoisePlane(pitch * h, 3);
  std::vector<uint8_t> img(src);
  IntegralSet in(w, h);
  ASSERT_EQ(mcvFilterBoxYUYV(img.data(), in.y.data(), in.u.data(), in.v.data(), pitch, w, h, n), 0);
  auto luma = [&](int x, int y) { return src[y * pitch + 2 * x]; };
  auto chroma = [&](int j, int y, int off) { return src[y * pitch + 4 * j + off]; };
  for (int Y = 0; Y < h; ++Y) {
    for (int q = 0; q < w / 2; ++q) {
      // Top row and first pixel pair of the window for output row Y and pair q. With side 4 in a
      // 16 x 12 image, rows 2 to 9 and pairs 1 to 6 are filtered. The upper limits are strict: y =
      // 8 would still fit rows 8 to 11, yet that output keeps its source bytes.
      const int y = Y - side / 2, j = q - side / 4;
      const uint8_t* got = &img[Y * pitch + 4 * q];
      if (y < 0 || y >= h - side || j < 0 || j >= (w - side) / 2) {
        for (int b = 0; b < 4; ++b) EXPECT_EQ(got[b], src[Y * pitch + 4 * q + b]) << q << "," << Y;
        continue;
      }
      uint32_t y0 = 0, y1 = 0, su = 0, sv = 0;
      for (int dy = 0; dy < side; ++dy) {
        for (int dx = 0; dx < side; ++dx) {
          y0 += luma(2 * j + dx, y + dy);
          y1 += luma(2 * j + 1 + dx, y + dy);
        }
        for (int dj = 0; dj < side / 2; ++dj) {
          su += chroma(j + dj, y + dy, 1);
          sv += chroma(j + dj, y + dy, 3);
        }
      }
      // Luma averages 16 samples and chroma 8, because two pixels share one U and one V. Adding
      // half the divisor rounds to nearest, so a luma sum of 24 gives 2.
      EXPECT_EQ(got[0], (y0 + 8) >> 4);
      EXPECT_EQ(got[2], (y1 + 8) >> 4);
      EXPECT_EQ(got[1], (su + 4) >> 3);
      EXPECT_EQ(got[3], (sv + 4) >> 3);
    }
  }
}

TEST(BoxFilterTest, PowerOfTwoBoxChecksAndShortImages) {
  // Null pointers together with n = 0 return -2, so n is tested before the pointers.
  EXPECT_EQ(mcvFilterBoxYUYV(nullptr, nullptr, nullptr, nullptr, 16, 8, 8, 0), -2);
  IntegralSet in(8, 4);
  std::vector<uint8_t> img = NoisePlane(16 * 4, 9), copy(img);
  EXPECT_EQ(mcvFilterBoxYUYV(img.data(), nullptr, in.u.data(), in.v.data(), 16, 8, 4, 2), -1);
  EXPECT_EQ(mcvFilterBoxYUYV(img.data(), in.y.data(), in.u.data(), in.v.data(), 16, 8, 4, 2), 0);
  EXPECT_EQ(img, copy);  // height 4 = 2^2: nothing to write
}

}  // namespace
