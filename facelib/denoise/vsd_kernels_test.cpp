/*
 * Checks vsdIntegral and vsdImgMultiConst_I8_ARM by recomputing the expected values and filling
 * the output buffers with marker values first, so that a write outside the permitted area shows up
 * as a changed marker. The random comparison is built only when VSD_HAVE_OPENCV is defined; the
 * other tests use small inputs whose sums can be worked out by hand.
 */
#include "vsd_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "vsd_types.h"

#ifdef VSD_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

#ifdef VSD_HAVE_OPENCV
// vsdIntegral against OpenCV's integral images, reduced modulo 2^16 and 2^32.
TEST(VsdIntegral, MatchesOpenCvModuloTheSumWidths) {
  std::mt19937 rng(11);
  for (uint32_t type : {0x10u, 0x110u}) {
    for (auto [w, h] : {std::pair{37, 29}, std::pair{300, 200}, std::pair{5, 1}}) {
      SCOPED_TRACE(testing::Message() << std::hex << type << std::dec << " " << w << "x" << h);
      std::vector<uint8_t> src(static_cast<size_t>(w + 3) * h);
      for (auto& v : src) v = static_cast<uint8_t>(rng());
      cv::Mat wide(h, w, CV_16S);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t b = src[y * (w + 3) + x];
          // The same random byte serves both types: 0xFF counts as 255 for 0x10 and as -1 for
          // 0x110.
          wide.at<int16_t>(y, x) = type == 0x10 ? b : static_cast<int8_t>(b);
        }
      cv::Mat sum, sq;
      cv::integral(wide, sum, sq, CV_64F, CV_64F);
      const int32_t P = w + 5;
      // The pitch leaves four unused elements after the w + 1 columns, and eight marker elements
      // follow the last row.
      std::vector<uint16_t> s(static_cast<size_t>(P) * (h + 1) + 8, 0xABCD);
      std::vector<uint32_t> q(s.size(), 0xABCDEF01u);
      vsdIntegral(src.data(), w + 3, type, s.data(), q.data(), P, w, h);
      for (int32_t r = 0; r <= h; ++r)
        for (int32_t c = 0; c <= w; ++c) {
          // Signed samples can give negative sums. Going through int64_t keeps the later cut to 16
          // bits a defined modulo reduction, where casting a negative double straight to an
          // unsigned type would not be.
          const int64_t ws = static_cast<int64_t>(sum.at<double>(r, c));
          const int64_t wq = static_cast<int64_t>(sq.at<double>(r, c));
          ASSERT_EQ(static_cast<uint16_t>(ws), s[r * P + c]) << r << "," << c;
          ASSERT_EQ(static_cast<uint32_t>(wq), q[r * P + c]) << r << "," << c;
        }
      EXPECT_EQ(0xABCD, s[(h + 1) * P]) << "wrote past the last row";
      if (h == 1) {
        EXPECT_EQ(0xABCD, s[2 * P + 1]);
      }
    }
  }
}
#endif

TEST(VsdIntegral, WithoutSquareBufferOrWithAnotherTypeLeavesBuffersAlone) {
  const uint8_t src[4] = {1, 2, 3, 4};
  std::vector<uint16_t> s(3 * 6, 7);
  std::vector<uint32_t> q(3 * 6, 9);
  vsdIntegral(src, 4, 0x20, s.data(), q.data(), 6, 4, 1);
  for (uint16_t v : s) ASSERT_EQ(7, v);
  // A null square buffer must still give the plain sums: 1 + 2 + 3 + 4 = 10 at row 1, column 4.
  vsdIntegral(src, 4, VSD_TYPE_U8, s.data(), nullptr, 6, 4, 1);
  EXPECT_EQ(10, s[6 + 4]);
  EXPECT_EQ(7, s[12]);  // height 1 writes rows 0 and 1 only
  for (uint32_t v : q) ASSERT_EQ(9u, v);
}

// Rows as long as the pitch allows (pitch = width + 1): row 0 of both tables is
// all zero and every entry is the sum over the rectangle above and left of it.
TEST(VsdIntegral, TightPitchTablesHoldTheRectangleSums) {
  // With no spare column, a write one element past a row would land on column 0 of the next row,
  // which must be zero.
  const int32_t W = 5, H = 3, P = W + 1;
  const uint8_t src[H][W] = {{1, 2, 3, 4, 250}, {5, 6, 7, 8, 9}, {200, 10, 11, 12, 13}};
  std::vector<uint16_t> s((H + 1) * P, 0xEEEE);
  std::vector<uint32_t> q((H + 1) * P, 0xEEEEEEEEu);
  vsdIntegral(&src[0][0], W, VSD_TYPE_U8, s.data(), q.data(), P, W, H);
  for (int32_t r = 0; r <= H; ++r)
    for (int32_t c = 0; c <= W; ++c) {
      uint32_t sum = 0, sq = 0;
      for (int32_t y = 0; y < r; ++y)
        for (int32_t x = 0; x < c; ++x) sum += src[y][x], sq += src[y][x] * src[y][x];
      // The largest sum is 541, so no reduction to 16 bits is needed here.
      EXPECT_EQ(sum, s[r * P + c]) << r << "," << c;
      EXPECT_EQ(sq, q[r * P + c]) << r << "," << c;
    }
}

TEST(VsdKernels, ScaledSignedPlaneStaysWithinEachRowsWidth) {
  const int32_t W = 5, H = 2, P = 8;
  std::vector<int8_t> src(P * H), dst(P * H, 0x55);
  for (int32_t i = 0; i < P * H; ++i) src[i] = static_cast<int8_t>(i * 37 - 128);
  // 256 leaves samples unchanged, 700 drives large ones into the clamp, and -90 checks the
  // rounding shift with the sign reversed.
  for (int32_t factor : {256, 700, -90}) {
    std::fill(dst.begin(), dst.end(), 0x55);
    vsdImgMultiConst_I8_ARM(src.data(), P, dst.data(), P, W, H, factor);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < P; ++x) {
        const int32_t v = (src[y * P + x] * factor + 128) >> 8;
        // The three bytes between width 5 and pitch 8 must keep their marker.
        const int32_t want = x < W ? std::min(std::max(v, -128), 127) : 0x55;
        EXPECT_EQ(want, dst[y * P + x]) << "factor " << factor << " at " << x << "," << y;
      }
  }
}

}  // namespace
