#include "mcv_resize_step.h"

#include <gtest/gtest.h>

#include <vector>

#include "mcv_test_image.h"

#ifdef MCV_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Resizes a one-row pattern repeated over 4 rows to dw columns (same height) with
// each format; returns the second destination row (every channel of a pixel holds
// the pattern, so a packed row repeats each value bpp times).
struct RowResult {
  Bytes i420, rgb, rgba;
};

RowResult ResizeRowAllFormats(const Bytes& row, int dw) {
  const int sw = static_cast<int>(row.size()), h = 4;
  RowResult r;
  {
    Bytes src(sw * h * 3 / 2 + sw, 0), dst(dw * h * 3 / 2 + dw, 0), work(2 * (dw / 2 + 4 * dw));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < sw; ++x) src[y * sw + x] = row[x];
    EXPECT_EQ(mcvResizeI420Bilinear(work.data(), work.size(), src.data(), sw, h, sw, dst.data(), dw,
                                    h, dw), 0);
    r.i420.assign(dst.begin() + dw, dst.begin() + 2 * dw);
  }
  for (int bpp : {3, 4}) {
    if (bpp == 4 && dw <= 2) continue;  // below the RGBA8888 minimum
    Bytes src(sw * h * bpp), dst(dw * h * bpp), work((bpp == 3 ? 16 : 20) * dw);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < sw; ++x)
        for (int c = 0; c < bpp; ++c) src[(y * sw + x) * bpp + c] = row[x];
    const int32_t rc = bpp == 3 ? mcvResizeRGB888Bilinear(work.data(), work.size(), src.data(), sw, h,
                                                         sw * 3, dst.data(), dw, h, dw * 3)
                                : mcvResizeRGBA8888Bilinear(work.data(), work.size(), src.data(), sw,
                                                            h, sw * 4, dst.data(), dw, h, dw * 4);
    EXPECT_EQ(rc, 0) << bpp;
    Bytes& out = bpp == 3 ? r.rgb : r.rgba;
    out.assign(dst.begin() + dw * bpp, dst.begin() + 2 * dw * bpp);
  }
  return r;
}

Bytes Repeat(const Bytes& v, int times) {
  Bytes out;
  for (uint8_t b : v) out.insert(out.end(), times, b);
  return out;
}

TEST(ResizeStepTest, RowCasesFollowTheFixedStepAndPullBack) {
  struct Case {
    Bytes row;
    int dw;
    Bytes want;
  };
  const Case cases[] = {
      // From column 6 on the pulled-back position repeats the pair (2, 3).
      {{0, 64, 128, 255}, 8, {0, 32, 64, 96, 128, 191, 128, 191}},
      // The last column lands on the last pixel: the pair (2, 3), all weight on 2.
      {{10, 20, 30, 40}, 4, {10, 20, 30, 30}},
      // Positions 0 and 2 exactly: no averaging.
      {{0, 100, 200, 255}, 2, {0, 200}},
      {{10, 20, 30, 40, 50, 60}, 3, {10, 30, 50}},
  };
  for (const Case& c : cases) {
    const RowResult r = ResizeRowAllFormats(c.row, c.dw);
    EXPECT_EQ(r.i420, c.want) << c.row.size() << "->" << c.dw;
    EXPECT_EQ(r.rgb, Repeat(c.want, 3)) << c.row.size() << "->" << c.dw;
    if (c.dw > 2) {
      EXPECT_EQ(r.rgba, Repeat(c.want, 4)) << c.row.size() << "->" << c.dw;
    }
  }
}

TEST(ResizeStepTest, ChannelsNeverMixAndLastRowIsPulledBack) {
  // 3 x 4 RGBA image: channel c of pixel (x, y) = 10 * y + x + 64 * c. Equal size.
  const int w = 3, h = 4;
  Bytes src(w * h * 4), dst(w * h * 4), work(20 * w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) src[(y * w + x) * 4 + c] = static_cast<uint8_t>(10 * y + x + 64 * c);
  ASSERT_EQ(mcvResizeRGBA8888Bilinear(work.data(), work.size(), src.data(), w, h, w * 4, dst.data(),
                                      w, h, w * 4), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        const int sy = y == h - 1 ? h - 2 : y, sx = x == w - 1 ? w - 2 : x;
        EXPECT_EQ(dst[(y * w + x) * 4 + c], 10 * sy + sx + 64 * c) << x << "," << y << "," << c;
      }
}

TEST(ResizeStepTest, RegionFormsReadOnlyTheirRegion) {
  const int sw = 10, sh = 8;
  Bytes src(sw * sh * 4);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      for (int c = 0; c < 4; ++c) src[(y * sw + x) * 4 + c] = static_cast<uint8_t>(16 * y + x + c);
  // Region 4 x 4 at (6, 3): its right edge is the source's right edge.
  Bytes bil(4 * 4 * 4), near(4 * 4 * 4), work(20 * 4);
  ASSERT_EQ(mcvResizeRGBA8888BilinearFromRegion(work.data(), work.size(), src.data(), sw, sh,
                                                sw * 4, bil.data(), 4, 4, 16, 6, 3, 4, 4), 0);
  ASSERT_EQ(mcvResizeRGBA8888NearestFromRegion(work.data(), 8, src.data(), sw, sh, sw * 4,
                                               near.data(), 4, 4, 16, 6, 3, 4, 4), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int sx = 6 + (x == 3 ? 2 : x), sy = 3 + (y == 3 ? 2 : y);
      EXPECT_EQ(bil[(y * 4 + x) * 4 + 1], 16 * sy + sx + 1) << x << "," << y;
      EXPECT_EQ(near[(y * 4 + x) * 4 + 2], 16 * sy + sx + 2) << x << "," << y;
    }
  // One pixel further to the right, or a region starting before the image, is refused.
  EXPECT_EQ(mcvResizeRGBA8888BilinearFromRegion(work.data(), work.size(), src.data(), sw, sh,
                                                sw * 4, bil.data(), 4, 4, 16, 7, 3, 4, 4), -2);
  EXPECT_EQ(mcvResizeRGBA8888NearestFromRegion(work.data(), 8, src.data(), sw, sh, sw * 4,
                                               near.data(), 4, 4, 16, 6, 5, 4, 4), -2);
  EXPECT_EQ(mcvResizeRGBA8888NearestFromRegion(work.data(), 8, src.data(), sw, sh, sw * 4,
                                               near.data(), 4, 4, 16, -1, 0, 4, 4), -2);
}

TEST(ResizeStepTest, I420AndNV12TakeNearestChromaFromUpperRow) {
  // 8 x 8 to 4 x 4: chroma row 0 from source chroma row 0, row 1 from source row 2
  // (y0 of luma row 2 is 4); chroma column 1 from source column 2.
  const int s = 8, d = 4;
  Bytes i420(s * s * 3 / 2), nv12(s * s * 3 / 2);
  for (size_t i = 0; i < i420.size(); ++i) i420[i] = nv12[i] = static_cast<uint8_t>(i);
  Bytes di(d * d * 3 / 2, 0), dn(d * d * 3 / 2, 0), work(2 * (d / 2 + 4 * d));
  ASSERT_EQ(mcvResizeI420Bilinear(work.data(), work.size(), i420.data(), s, s, s, di.data(), d, d, d), 0);
  ASSERT_EQ(mcvResizeNV12Bilinear(work.data(), work.size(), nv12.data(), s, s, s, dn.data(), d, d, d), 0);
  const int su = 64, sv = 64 + 16, du = 16, dv = 16 + 4;  // plane starts
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(di[du + k * 2 + j], i420[su + (2 * k) * 4 + 2 * j]) << k << "," << j;
      EXPECT_EQ(di[dv + k * 2 + j], i420[sv + (2 * k) * 4 + 2 * j]) << k << "," << j;
      EXPECT_EQ(dn[16 + k * 4 + 2 * j], nv12[64 + (2 * k) * 8 + 4 * j]) << k << "," << j;
      EXPECT_EQ(dn[16 + k * 4 + 2 * j + 1], nv12[64 + (2 * k) * 8 + 4 * j + 1]) << k << "," << j;
    }
}

TEST(ResizeStepTest, OddI420HeightWritesNoChromaRowPastItsPlanes) {
  const int s = 8, dw = 4, dh = 5;
  Bytes src = NoisePlane(s * s * 3 / 2, 3);
  // Luma, then U at + 20 and V at + 25, each 2 rows of 2 samples.
  const size_t d_bytes = dw * dh + (dw * dh) / 4 + (dh / 2) * (dw / 2);
  Bytes dst(d_bytes + 16, 7), work(2 * (dw / 2 + 4 * dw));
  ASSERT_EQ(mcvResizeI420Bilinear(work.data(), work.size(), src.data(), s, s, s, dst.data(), dw, dh, dw), 0);
  for (size_t i = d_bytes; i < dst.size(); ++i) EXPECT_EQ(dst[i], 7) << i;
}

TEST(ResizeStepTest, BadArgumentsAreRefusedBeforeWriting) {
  Bytes src(64 * 4, 1), dst(64 * 4, 9), work(20 * 8);
  uint8_t* w = work.data();
  const uint8_t* s = src.data();
  uint8_t* d = dst.data();
  struct Case {
    const char* what;
    int32_t got, want;
  };
  const Case cases[] = {
      {"rgba null work", mcvResizeRGBA8888Bilinear(nullptr, 160, s, 4, 4, 16, d, 4, 4, 16), -1},
      {"rgba null dst", mcvResizeRGBA8888Bilinear(w, 160, s, 4, 4, 16, nullptr, 4, 4, 16), -1},
      {"rgba work 20W-1", mcvResizeRGBA8888Bilinear(w, 79, s, 4, 4, 16, d, 4, 4, 16), -2},
      {"rgba 2-wide source", mcvResizeRGBA8888Bilinear(w, 160, s, 2, 4, 8, d, 4, 4, 16), -2},
      {"rgba 2-high dest", mcvResizeRGBA8888Bilinear(w, 160, s, 4, 4, 16, d, 4, 2, 16), -2},
      {"rgba short source pitch", mcvResizeRGBA8888Bilinear(w, 160, s, 4, 4, 15, d, 4, 4, 16), -2},
      {"rgba short dest pitch", mcvResizeRGBA8888Bilinear(w, 160, s, 4, 4, 16, d, 4, 4, 12), -2},
      {"rgb 2-wide source is served", mcvResizeRGB888Bilinear(w, 64, s, 2, 2, 6, d, 4, 4, 12), 0},
      {"rgb work 16W-1", mcvResizeRGB888Bilinear(w, 63, s, 4, 4, 12, d, 4, 4, 12), -2},
      {"rgb 1-wide source", mcvResizeRGB888Bilinear(w, 64, s, 1, 4, 3, d, 4, 4, 12), -2},
      {"rgb 0-wide dest", mcvResizeRGB888Bilinear(w, 64, s, 4, 4, 12, d, 0, 4, 12), -2},
      {"i420 work short", mcvResizeI420Bilinear(w, 2 * (2 + 16) - 1, s, 4, 4, 4, d, 4, 4, 4), -2},
      {"nv12 null src", mcvResizeNV12Bilinear(w, 36, nullptr, 4, 4, 4, d, 4, 4, 4), -1},
      {"nearest work 2W-1", mcvResizeRGBA8888NearestFromRegion(w, 7, s, 4, 4, 16, d, 4, 4, 16, 0, 0, 4, 4), -2},
      {"nearest region of 1", mcvResizeRGBA8888NearestFromRegion(w, 8, s, 4, 4, 16, d, 4, 4, 16, 0, 0, 1, 4), -2},
      {"region 2 wide", mcvResizeRGBA8888BilinearFromRegion(w, 80, s, 4, 4, 16, d, 4, 4, 16, 0, 0, 2, 4), -2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // Only the accepted RGB case wrote (4 x 4 x 3 bytes).
  for (size_t i = 48; i < dst.size(); ++i) ASSERT_EQ(dst[i], 9) << i;
}

#ifdef MCV_HAVE_OPENCV
// OpenCV's bilinear remap at the same 16.16 positions (pulled back as ours) as an
// independent sampler. It rounds and quantises positions to 1/32 pixel; ours
// truncates twice with 1/256 weights, so ours lies up to one level (half a level
// on average) below the exact value and OpenCV up to half a level plus the
// position error times the slope away from it: within 3 levels on this picture,
// and about half a level on average.
TEST(ResizeStepTest, AgreesWithOpenCvBilinearRemapOnANaturalPicture) {
  const int sw = 300, sh = 200;
  for (const auto& d : {std::pair<int, int>{451, 299}, std::pair<int, int>{130, 77}}) {
    const int dw = d.first, dh = d.second;
    Bytes rgba(sw * sh * 4);
    for (int c = 0; c < 4; ++c) {
      const Bytes plane = NaturalPlane(sw, sh, sw, 20 + c);
      for (int i = 0; i < sw * sh; ++i) rgba[i * 4 + c] = plane[i];
    }
    Bytes ours(dw * dh * 4), work(20 * dw);
    ASSERT_EQ(mcvResizeRGBA8888Bilinear(work.data(), work.size(), rgba.data(), sw, sh, sw * 4,
                                        ours.data(), dw, dh, dw * 4), 0);
    // Positions of the fixed step with the pull-back, as pixel coordinates.
    auto positions = [](int n, int count) {
      std::vector<float> out;
      const int32_t step = (n << 16) / count;
      int32_t p = 0;
      for (int i = 0; i < count; ++i, p += step) {
        if (p >= (n - 1) << 16) p = (n - 2) << 16;
        out.push_back(static_cast<float>(p) / 65536.0f);
      }
      return out;
    };
    const std::vector<float> px = positions(sw, dw), py = positions(sh, dh);
    cv::Mat mx(dh, dw, CV_32FC1), my(dh, dw, CV_32FC1), out;
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        mx.at<float>(y, x) = px[x];
        my.at<float>(y, x) = py[y];
      }
    cv::Mat in(sh, sw, CV_8UC4, rgba.data());
    cv::remap(in, out, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    int worst = 0;
    double total = 0;
    for (int i = 0; i < dw * dh * 4; ++i) {
      const int diff = std::abs(ours[i] - out.data[i]);
      worst = std::max(worst, diff);
      total += diff;
    }
    EXPECT_LE(worst, 3) << dw << "x" << dh;
    EXPECT_LT(total / (dw * dh * 4), 0.75) << dw << "x" << dh;
    RecordProperty("max_abs_diff_" + std::to_string(dw), worst);
    RecordProperty("mean_abs_diff_" + std::to_string(dw), std::to_string(total / (dw * dh * 4)));
  }
}
#endif

}  // namespace
