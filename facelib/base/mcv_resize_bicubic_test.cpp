/*
 * Tests the bicubic resizers against hand-worked values, a direct evaluation of the kernel and,
 * when it is available, OpenCV. The Bicubic helper runs the single-plane resizer on tightly packed
 * images, and Reference recomputes one output pixel without the sliding row window. The remaining
 * tests call the NV21 and I420 forms directly to check plain copies, the choice of chroma samples
 * and the refusal of bad arguments.
 */
#include "mcv_resize_bicubic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "mcv_test_image.h"

#ifdef MCV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Gives the resizer exactly the 24 * dw work bytes it asks for. Without rc the helper itself
// expects success; with rc the caller judges the code.
Bytes Bicubic(const Bytes& src, int sw, int sh, int dw, int dh, int32_t* rc = nullptr) {
  Bytes dst(dw * dh, 0xEE), work(24 * dw);
  const int32_t r = mcvResizeSingleComponentBicubicu8(work.data(), work.size(), src.data(), sw, sh,
                                                      sw, dst.data(), dw, dh, dw);
  if (rc) {
    *rc = r;
  } else {
    EXPECT_EQ(r, 0);
  }
  return dst;
}

TEST(ResizeBicubicTest, FlatAreasGainOnlyWhereBothFractionsAreHalves) {
  struct Case {
    int value, both_half, other;
  };
  // Weights -63, 576, 576, -63 sum to 1026: 200 * 1026 * 1026 / 2^20 rounds to 201.
  const Case cases[] = {{200, 201, 200}, {255, 255, 255}, {0, 0, 0}, {100, 100, 100}};
  // Doubling the size puts odd positions at fraction 512 and even ones at 0, where the weights sum
  // to exactly 1024. With one half fraction, 200 becomes 200.39 and rounds back to 200. With two,
  // 255 becomes 255.996, rounds to 256 and is clamped to 255.
  for (const Case& c : cases) {
    const Bytes out = Bicubic(Bytes(10 * 8, static_cast<uint8_t>(c.value)), 10, 8, 20, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 20; ++x)
        ASSERT_EQ(out[y * 20 + x], (x & 1) && (y & 1) ? c.both_half : c.other) << c.value << " " << x << "," << y;
  }
}

// Even destination positions land on whole source samples. There the fraction is 0, the weights
// are 0, 1024, 0, 0 in both directions, and the sample must come back unchanged.
TEST(ResizeBicubicTest, WholePositionsReproduceTheSource) {
  const Bytes src = NoisePlane(9 * 7, 3);
  const Bytes out = Bicubic(src, 9, 7, 18, 14);
  for (int y = 0; y < 14; y += 2)
    for (int x = 0; x < 18; x += 2) EXPECT_EQ(out[y * 18 + x], src[(y / 2) * 9 + x / 2]) << x << "," << y;
}

// Direct evaluation in double precision of the cubic kernel at the resizer's
// positions, with the same 10-bit weights: checks the row window and the edge
// clamping of the separable implementation.
int Reference(const Bytes& src, int sw, int sh, int dw, int dh, int x, int y) {
  auto weight = [](double t) {
    t = std::fabs(t);
    const double k = t <= 1 ? 1.5 * t * t * t - 2.5 * t * t + 1 : t < 2 ? -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2 : 0;
    // Has to truncate after adding 0.5 as the resizer's table does: -72 becomes -71, and a
    // rounding function would give other weights.
    return static_cast<int64_t>(1024.0 * k + 0.5);
  };
  auto pos = [](int i, int n, int d, int* ix) {
    // Must stay in float and form the ratio before the product, as the resizer does. Double
    // precision could put a position in a neighbouring 1/1024 step and break the exact comparison.
    const float f = static_cast<float>(i) * (static_cast<float>(n) / static_cast<float>(d));
    *ix = static_cast<int>(f);
    return static_cast<int>(0.5f + (f - static_cast<float>(*ix)) * 1024.0f);
  };
  int ix, iy;
  const int wx = pos(x, sw, dw, &ix), wy = pos(y, sh, dh, &iy);
  // The distances from the position to the samples at -1, 0, +1 and +2.
  auto taps = [&](int w, int64_t t[4]) {
    t[0] = weight(1 + w / 1024.0);
    t[1] = weight(w / 1024.0);
    t[2] = weight(1 - w / 1024.0);
    t[3] = weight(2 - w / 1024.0);
  };
  int64_t tx[4], ty[4];
  taps(wx, tx);
  taps(wy, ty);
  int64_t acc = 0;
  for (int j = 0; j < 4; ++j) {
    const int r = std::min(std::max(iy - 1 + j, 0), sh - 1);
    int64_t h = 0;
    // Clamps each tap on its own, with no separate inner range, so an error in the resizer's
    // column bounds would show up as a difference.
    for (int i = 0; i < 4; ++i) h += tx[i] * src[r * sw + std::min(std::max(ix - 1 + i, 0), sw - 1)];
    acc += ty[j] * h;
  }
  const int64_t v = (acc + (1 << 19)) >> 20;
  return static_cast<int>(v < 0 ? 0 : v > 255 ? 255 : v);
}

TEST(ResizeBicubicTest, MatchesDirectKernelEvaluationEverywhere) {
  struct Case {
    int sw, sh, dw, dh;
  };
  // The sizes cover enlarging and shrinking. 33 to 33 columns leaves every horizontal fraction at
  // 0 and isolates the vertical pass. 48 to 13 rows moves about 3.7 source rows per step, so some
  // neighbouring windows share no row and all four buffers are refilled.
  const Case cases[] = {{40, 30, 97, 61}, {97, 61, 40, 30}, {33, 17, 33, 40}, {64, 48, 21, 13}};
  for (const Case& c : cases) {
    const Bytes src = NoisePlane(c.sw * c.sh, c.sw);
    const Bytes out = Bicubic(src, c.sw, c.sh, c.dw, c.dh);
    for (int y = 0; y < c.dh; ++y)
      for (int x = 0; x < c.dw; ++x)
        ASSERT_EQ(out[y * c.dw + x], Reference(src, c.sw, c.sh, c.dw, c.dh, x, y))
            << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh << " at " << x << "," << y;
  }
}

#ifdef MCV_HAVE_OPENCV
// OpenCV's remap samples the same top-left-aligned positions (given as maps) with
// its own cubic convolution, which uses a = -0.75 instead of -0.5 and quantises
// positions to 1/32 pixel. Both reproduce flat areas; they part by the
// kernel difference times the local curvature, so the agreement is bounded on
// average and, away from the picture's sharp edges, pixel by pixel.
TEST(ResizeBicubicTest, AgreesWithOpenCvCubicOnANaturalPicture) {
  const int sw = 320, sh = 240;
  for (const auto& d : {std::pair<int, int>{480, 360}, std::pair<int, int>{200, 150}}) {
    const int dw = d.first, dh = d.second;
    const Bytes src = NaturalPlane(sw, sh, sw, 11);
    const Bytes ours = Bicubic(src, sw, sh, dw, dh);
    // The matrix wraps src without copying it, so src must outlive it. The const_cast is needed
    // because the constructor takes a non-const pointer; remap only reads its input.
    cv::Mat in(sh, sw, CV_8UC1, const_cast<uint8_t*>(src.data())), out, mx(dh, dw, CV_32FC1),
        my(dh, dw, CV_32FC1);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        // Built with the resizer's own float expression, so both sides sample the same positions
        // apart from OpenCV's coarser steps.
        mx.at<float>(y, x) = static_cast<float>(x) * (static_cast<float>(sw) / dw);
        my.at<float>(y, x) = static_cast<float>(y) * (static_cast<float>(sh) / dh);
      }
    // Replicating the border matches the resizer's clamping of taps to the edge samples.
    cv::remap(in, out, mx, my, cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    double total = 0;
    int worst = 0, worst_smooth = 0;
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        const int diff = std::abs(ours[y * dw + x] - out.at<uint8_t>(y, x));
        total += diff;
        worst = std::max(worst, diff);
        // Smooth: the 4 x 4 source neighbourhood spans at most 24 levels.
        const int sx = static_cast<int>(mx.at<float>(y, x)), sy = static_cast<int>(my.at<float>(y, x));
        int lo = 255, hi = 0;
        // The offsets -1 to 2 are the four taps of the cubic filter, clamped at the picture's
        // edges like the filter's own.
        for (int j = -1; j <= 2; ++j)
          for (int i = -1; i <= 2; ++i) {
            const int v = src[std::min(std::max(sy + j, 0), sh - 1) * sw + std::min(std::max(sx + i, 0), sw - 1)];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
          }
        if (hi - lo <= 24) worst_smooth = std::max(worst_smooth, diff);
      }
    const double mean = total / (dw * dh);
    EXPECT_LT(mean, 0.6) << dw << "x" << dh;
    EXPECT_LE(worst_smooth, 2) << dw << "x" << dh;
    EXPECT_LE(worst, 10) << dw << "x" << dh;
    // The width is part of the key so that the second size does not overwrite the figures of the
    // first.
    RecordProperty("mean_abs_diff_" + std::to_string(dw), std::to_string(mean));
    RecordProperty("max_abs_diff_" + std::to_string(dw), worst);
    RecordProperty("max_abs_diff_smooth_" + std::to_string(dw), worst_smooth);
  }
}
#endif

// The work pointer is valid but its stated size is 0, which passes only because equal sizes are
// handled before the work check. Width 11 is odd: the NV21 chroma has 3 rows of 11 bytes, the I420
// planes 3 rows of 11 / 2 = 5.
TEST(ResizeBicubicTest, EqualSizesCopyAllPlanes) {
  const int w = 11, h = 6;
  const Bytes y = NoisePlane(w * h, 1), vu = NoisePlane(w * h / 2, 2), u = NoisePlane(5 * 3, 3),
              v = NoisePlane(5 * 3, 4);
  Bytes work(8), oy(w * h), ovu(w * h / 2), oy2(w * h), ou(5 * 3), ov(5 * 3);
  // Sizes below the resizer's minimum are copied all the same.
  ASSERT_EQ(mcvResizeNV21Bicubicu8(work.data(), 0, y.data(), w, vu.data(), w, w, h, oy.data(), w,
                                   ovu.data(), w, w, h), 0);
  ASSERT_EQ(mcvResizeI420Bicubicu8(work.data(), 0, y.data(), w, u.data(), 5, v.data(), 5, w, h,
                                   oy2.data(), w, ou.data(), 5, ov.data(), 5, w, h), 0);
  EXPECT_EQ(oy, y);
  EXPECT_EQ(ovu, vu);
  EXPECT_EQ(oy2, y);
  EXPECT_EQ(ou, u);
  EXPECT_EQ(ov, v);
}

TEST(ResizeBicubicTest, ChromaOfTheOuterColumnsIsMovedInwards) {
  // NV21 10 x 10 to 20 x 20: column 0 (ix 0, before the interior) takes the pair at
  // byte 2; column 2 (ix 1, interior) the pair at byte 0; the last columns (ix 9,
  // past the interior) the pair at (9 - 1) & ~1 = 8.
  const int s = 10, d = 20;
  const Bytes y(s * s, 50);
  Bytes vu(s * s / 2);
  // Each byte holds its own offset, so an output value tells directly which source byte was read.
  for (size_t i = 0; i < vu.size(); ++i) vu[i] = static_cast<uint8_t>(i);
  Bytes oy(d * d), ovu(d * d / 2), work(24 * d);
  ASSERT_EQ(mcvResizeNV21Bicubicu8(work.data(), work.size(), y.data(), s, vu.data(), s, s, s,
                                   oy.data(), d, ovu.data(), d, d, d), 0);
  EXPECT_EQ(ovu[0], 2);
  EXPECT_EQ(ovu[1], 3);
  EXPECT_EQ(ovu[2], 0);
  EXPECT_EQ(ovu[18], 8);
  // Chroma row k reads source row (int)(k * 5 / 10): row 3 reads row 1.
  EXPECT_EQ(ovu[3 * d + 2], s + 0);
  // I420 takes the same columns, halved.
  Bytes u(5 * 5), v(5 * 5), ou(10 * 10), ov(10 * 10), oy2(d * d);
  for (int i = 0; i < 25; ++i) {
    u[i] = static_cast<uint8_t>(i);
    // The offset of 100 tells V from U, so swapped planes would be noticed.
    v[i] = static_cast<uint8_t>(100 + i);
  }
  ASSERT_EQ(mcvResizeI420Bicubicu8(work.data(), work.size(), y.data(), s, u.data(), 5, v.data(), 5,
                                   s, s, oy2.data(), d, ou.data(), 10, ov.data(), 10, d, d), 0);
  // Pair offset 2 halves to sample 1, and the last column's offset 8 halves to sample 4, which is
  // 104 in V.
  EXPECT_EQ(ou[0], 1);
  EXPECT_EQ(ou[1], 0);
  EXPECT_EQ(ov[9], 104);
  // Both formats run the same luma resize, so their luma must agree.
  EXPECT_EQ(oy2, oy);
}

// The buffers are larger than any case needs, so a call that wrongly went ahead would leave its
// trace in dst instead of running out of bounds.
TEST(ResizeBicubicTest, SizesAndBuffersAreCheckedBeforeWriting) {
  Bytes src(64 * 64, 1), dst(64 * 64, 0xEE), work(24 * 64);
  const uint8_t* s = src.data();
  uint8_t* d = dst.data();
  uint8_t* w = work.data();
  struct Case {
    const char* what;
    int32_t got, want;
  };
  // The calls run while this array is being filled; the loop below only compares their codes.
  const Case cases[] = {
      {"source width 4", mcvResizeSingleComponentBicubicu8(w, 24 * 8, s, 4, 8, 4, d, 8, 8, 8), -2},
      {"destination height 4", mcvResizeSingleComponentBicubicu8(w, 24 * 8, s, 8, 8, 8, d, 8, 4, 8), -2},
      {"work 24W - 1", mcvResizeSingleComponentBicubicu8(w, 24 * 8 - 1, s, 5, 5, 5, d, 8, 8, 8), -2},
      {"null work", mcvResizeSingleComponentBicubicu8(nullptr, 24 * 8, s, 5, 5, 5, d, 8, 8, 8), -1},
      {"short destination pitch", mcvResizeSingleComponentBicubicu8(w, 24 * 8, s, 5, 5, 5, d, 8, 8, 7), -2},
      {"nv21 null chroma", mcvResizeNV21Bicubicu8(w, 24 * 8, s, 8, nullptr, 8, 8, 8, d, 8, d, 8, 10, 10), -1},
      {"nv21 odd width needs a whole pair", mcvResizeNV21Bicubicu8(w, 24 * 9, s, 8, s, 8, 8, 8, d, 9, d, 9, 9, 9), -2},
      {"i420 width 4", mcvResizeI420Bicubicu8(w, 24 * 8, s, 4, s, 2, s, 2, 4, 8, d, 8, d, 4, d, 4, 8, 8), -2},
      {"i420 null v", mcvResizeI420Bicubicu8(w, 24 * 8, s, 8, s, 4, nullptr, 4, 8, 8, d, 8, d, 4, d, 4, 10, 10), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // One comparison after all the refused calls shows that none of them wrote a byte.
  EXPECT_EQ(dst, Bytes(64 * 64, 0xEE));
  int32_t rc = 0;
  // 5 is the smallest extent accepted, next to the refused 4 above. Passing rc lets the check
  // carry its own message.
  Bicubic(Bytes(25, 7), 5, 5, 6, 6, &rc);
  EXPECT_EQ(rc, 0) << "width 5 is accepted";
}

}  // namespace
