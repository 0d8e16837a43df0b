// Deblemish image operators through the shared library: the face window, the
// masked edges on a uniform plane and their gradients against OpenCV's Sobel,
// the mole match on a dark round spot, the soft threshold, morphology and the
// exclusion shapes.
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>

#include "retouch_lib.h"
#include "vfs_blemish_ops.h"

namespace {

TEST(VfsBlemishOps, FaceWindowAndShapes) {
  const Rect f = {300, 100, 640, 440};
  Rect o;
  LIB(RT31ExtendFaceRect)(&o, &f, 640, 480, 2);
  EXPECT_EQ(o.right, 640);  // touching the right edge
  EXPECT_EQ(o.left % 8, 0);
  EXPECT_LT(o.left, 300);
  // An ellipse with P0 = P2 draws nothing; a circle fills r^2 > d^2.
  std::vector<uint8_t> p(32 * 32, 0);
  const Point same[4] = {{10, 10}, {10, 4}, {10, 10}, {10, 16}};
  LIB(RT31vFillEllipse)(p.data(), 32, 32, 32, same, 9);
  EXPECT_EQ(std::count(p.begin(), p.end(), 9), 0);
  LIB(RT31vFillCircle)(p.data(), 32, 32, 32, 16, 16, 3, 7);
  EXPECT_EQ(std::count(p.begin(), p.end(), 7), 25);  // d^2 in {0, 1, 2, 4, 5, 8}
  const Point ell[4] = {{6, 16}, {16, 12}, {26, 16}, {16, 20}};
  LIB(RT31vFillEllipse)(p.data(), 32, 32, 32, ell, 5);
  EXPECT_EQ(p[16 * 32 + 7], 5);
  EXPECT_EQ(p[12 * 32 + 7], 0);
  // A triangle: outline and rows filled between its edges.
  std::vector<uint8_t> t(20 * 20, 0);
  const Point tri[3] = {{2, 2}, {17, 2}, {2, 17}};
  LIB(RT31vFillMultiPolygon)(t.data(), 20, 20, 20, tri, 3, 1);
  EXPECT_EQ(t[5 * 20 + 5], 1);
  EXPECT_EQ(t[15 * 20 + 15], 0);
  // A diamond cut by the plane's last row and last column: every row of the plane, the last
  // one too, is one run from its leftmost to its rightmost set pixel.
  std::vector<uint8_t> d(10 * 8, 0);
  const Point diamond[4] = {{5, 1}, {10, 6}, {5, 11}, {0, 6}};
  LIB(RT31vFillMultiPolygon)(d.data(), 10, 10, 8, diamond, 4, 9);
  for (int y = 1; y < 8; ++y) {
    const auto row = d.begin() + y * 10;
    const auto first = std::find(row, row + 10, 9) - row, last = 9 - (std::find(std::make_reverse_iterator(row + 10), std::make_reverse_iterator(row), 9) - std::make_reverse_iterator(row + 10));
    ASSERT_LT(first, 10) << "row " << y;
    for (auto x = first; x <= last; ++x) EXPECT_EQ(row[x], 9) << x << "," << y;
  }
  EXPECT_GE(std::count(d.begin() + 70, d.end(), 9), 5);
  EXPECT_EQ(LIB(RT31vDistance1L)(1, 2, 4, -2), 7);
}

// The face window's margin of about a tenth of the face width, snapped outward to 4 s.
TEST(VfsBlemishOps, FaceWindowMarginAndSnapping) {
  const struct {
    Rect f;
    int32_t W, H, s;
    Rect want;
  } cases[] = {
      // fw 198: d = ((279 / 2) - 99) / 2 = 20; a = 8.
      {{103, 61, 301, 263}, 640, 480, 2, {80, 40, 328, 288}},
      // fw 100: d = 10; clipped at 0 and at W = 118 (the snap to 120 falls back to W).
      {{10, 5, 110, 105}, 118, 200, 2, {0, 0, 118, 120}},
      // a = 4: fw 198, d 20.
      {{103, 61, 301, 263}, 640, 480, 1, {80, 40, 324, 284}},
  };
  for (const auto& c : cases) {
    Rect o{};
    LIB(RT31ExtendFaceRect)(&o, &c.f, c.W, c.H, c.s);
    EXPECT_EQ(o.left, c.want.left) << c.f.left << " s" << c.s;
    EXPECT_EQ(o.top, c.want.top) << c.f.left << " s" << c.s;
    EXPECT_EQ(o.right, c.want.right) << c.f.left << " s" << c.s;
    EXPECT_EQ(o.bottom, c.want.bottom) << c.f.left << " s" << c.s;
  }
}

// Every template size's rings, the threshold's boundary, exclusion and the nearest resize.
TEST(VfsBlemishOps, TemplatesThresholdExclusionAndResize) {
  const std::vector<std::pair<int, std::vector<int>>> rings = {
      {7, {0, 45, 56, 56}},
      {11, {0, 11, 26, 30, 30, 30}},
      {15, {0, 4, 13, 21, 24, 24, 24, 24}},
      {21, {0, 5, 16, 28, 38, 43, 43, 43, 43, 43, 43}},
      {9, {0, 45, 56, 56, 56}},  // other sizes take the rings of 7
  };
  for (const auto& [K, ring] : rings) {
    std::vector<uint8_t> t(K * K, 99);
    LIB(RT31FSpecial)(K, t.data());
    const int c = K / 2;
    for (int y = 0; y < K; ++y)
      for (int x = 0; x < K; ++x)
        ASSERT_EQ(t[y * K + x], ring[std::max(std::abs(x - c), std::abs(y - c))]) << K << " " << x << "," << y;
  }
  // Threshold: strictly above t; pitches differ.
  const uint8_t src[2 * 4] = {99, 100, 101, 255, 0, 100, 7, 7};
  uint8_t dst[2 * 5];
  std::fill(std::begin(dst), std::end(dst), 3);
  LIB(RT31Threshold)(src, 4, 3, 2, dst, 5, 100);
  const uint8_t wantT[2 * 5] = {0, 0, 255, 3, 3, 0, 0, 0, 3, 3};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dst[i], wantT[i]) << i;
  // Exclusion: 255 where the source holds the value, the rest untouched.
  uint8_t ex[2 * 5];
  std::fill(std::begin(ex), std::end(ex), 3);
  LIB(RT31ExcludeCandidates)(src, 4, 3, 2, ex, 5, 100);
  const uint8_t wantE[2 * 5] = {3, 255, 3, 3, 3, 3, 255, 3, 3, 3};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ex[i], wantE[i]) << i;
  LIB(RT31ExcludeCandidates)(src, 4, 3, 2, ex, 5, 99);  // the first column and row count too
  EXPECT_EQ(ex[0], 255);
  EXPECT_EQ(ex[5], 3);
  LIB(RT31ExcludeCandidates)(src, 4, 3, 2, ex, 5, 255);  // the 255 past the width is not read
  EXPECT_EQ(ex[3], 3);
  // Resize mode 0: steps ((s << 16) + 32768) / d, indexes clamped to the last row and column.
  const int sw = 7, sh = 5, sp = 8;
  std::vector<uint8_t> s(sp * sh);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(3 * i + 1);
  for (auto [dw, dh] : {std::pair{3, 2}, std::pair{12, 9}, std::pair{4, 13}}) {
    std::vector<uint8_t> d(16 * dh, 0);
    LIB(RT31Resize)(s.data(), sp, sw, sh, d.data(), 16, dw, dh, 0);
    const int64_t fx = ((int64_t{sw} << 16) + 32768) / dw, fy = ((int64_t{sh} << 16) + 32768) / dh;
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        const int sx = std::min<int>(static_cast<int>((x * fx) >> 16), sw - 1);
        const int sy = std::min<int>(static_cast<int>((y * fy) >> 16), sh - 1);
        ASSERT_EQ(d[y * 16 + x], s[sy * sp + sx]) << dw << "x" << dh << " " << x << "," << y;
      }
    for (int y = 0; y < dh; ++y)
      for (int x = dw; x < 16; ++x) ASSERT_EQ(d[y * 16 + x], 0) << dw << "x" << dh << " " << x << "," << y;
    // Any other mode leaves the destination alone.
    std::vector<uint8_t> e(16 * dh, 0);
    LIB(RT31Resize)(s.data(), sp, sw, sh, e.data(), 16, dw, dh, 1);
    EXPECT_EQ(std::count(e.begin(), e.end(), 0), 16 * dh) << dw << "x" << dh;
  }
  // Equal sizes copy, in any mode.
  std::vector<uint8_t> same(16 * sh, 0);
  LIB(RT31Resize)(s.data(), sp, sw, sh, same.data(), 16, sw, sh, 3);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(same[y * 16 + x], x < sw ? s[y * sp + x] : 0) << x << "," << y;
}

// The luma reduction reads plane 0 of the planar codes, byte 2x or 2x + 1 of the packed
// ones, and refuses any other code.
TEST(VfsBlemishOps, LumaReductionByFormat) {
  const int w = 8, h = 4;
  std::vector<uint8_t> plane(w * h), packed(2 * w * h);
  for (int i = 0; i < w * h; ++i) plane[i] = static_cast<uint8_t>(10 + i);
  for (int i = 0; i < 2 * w * h; ++i) packed[i] = static_cast<uint8_t>(100 + i);
  const uint32_t planarCodes[] = {0x10000013u, 0x30000013u, 0x50000013u, 0x35000013u, 0x51000013u, 0x52800013u};
  for (uint32_t code : planarCodes) {
    RT31_OFFSCREEN img{};
    img.lWidth = w, img.lHeight = h, img.u32Format = code;
    img.ppu8Plane[0] = plane.data(), img.pi32Pitch[0] = w;
    img.ppu8Plane[1] = img.ppu8Plane[2] = packed.data(), img.pi32Pitch[1] = img.pi32Pitch[2] = w;
    uint8_t dst[2 * 6] = {};
    ASSERT_EQ(LIB(RT31ReduceImg2YCh)(&img, dst, 6, 4, 2), 0) << std::hex << code;
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 4; ++i) EXPECT_EQ(dst[j * 6 + i], plane[2 * j * w + 2 * i]) << std::hex << code << " " << i;
  }
  for (auto [code, off] : {std::pair{0x20000013u, 0}, std::pair{0x21000013u, 1}}) {
    RT31_OFFSCREEN img{};
    img.lWidth = w, img.lHeight = h, img.u32Format = code, img.pData = packed.data(), img.lPitch = 2 * w;
    uint8_t dst[2 * 6] = {};
    ASSERT_EQ(LIB(RT31ReduceImg2YCh)(&img, dst, 6, 4, 2), 0) << std::hex << code;
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dst[j * 6 + i], packed[2 * j * 2 * w + 2 * (2 * i) + off]) << std::hex << code << " " << i;
  }
  for (uint32_t code : {0x13u, 0x30000014u, 0x10000011u}) {
    RT31_OFFSCREEN img{};
    img.lWidth = w, img.lHeight = h, img.u32Format = code, img.pData = packed.data(), img.lPitch = 2 * w;
    img.ppu8Plane[0] = plane.data(), img.pi32Pitch[0] = w;
    uint8_t dst[2 * 6] = {7, 7};
    EXPECT_EQ(LIB(RT31ReduceImg2YCh)(&img, dst, 6, 4, 2), -101) << std::hex << code;
    EXPECT_EQ(dst[0], 7) << std::hex << code;
  }
}

// Mapping a reduced mask back: each pixel of the value fills a block of (step >> 16) + 1
// squared at its mapped position moved one right and down, clipped to the destination.
TEST(VfsBlemishOps, MapToOriginBlocksAndCopy) {
  const int sw = 4, sh = 3, dw = 10, dh = 7;
  const uint8_t mask[3 * 5] = {9, 5, 5, 5, 0, 5, 9, 5, 5, 0, 5, 5, 5, 9, 0};
  std::vector<uint8_t> d(dw * dh, 0), want(dw * dh, 0);
  LIB(RT31MapToOrigin)(mask, 5, sw, sh, d.data(), dw, dw, dh, 9);
  const int64_t sx = ((int64_t{dw} << 16) + 32768) / sw, sy = ((int64_t{dh} << 16) + 32768) / sh;
  const int bw = static_cast<int>(sx >> 16) + 1, bh = static_cast<int>(sy >> 16) + 1;
  ASSERT_EQ(bw, 3);
  ASSERT_EQ(bh, 3);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      if (mask[y * 5 + x] != 9) continue;
      const int ox = static_cast<int>((x * sx) >> 16) + 1, oy = static_cast<int>((y * sy) >> 16) + 1;
      for (int j = 0; j < bh; ++j)
        for (int i = 0; i < bw; ++i)
          if (ox + i < dw && oy + j < dh) want[(oy + j) * dw + ox + i] = 9;
    }
  for (int i = 0; i < dw * dh; ++i) EXPECT_EQ(d[i], want[i]) << i % dw << "," << i / dw;
  EXPECT_EQ(d[1 * dw + 1], 9);  // the first pixel's block starts at (1, 1)
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[6 * dw + 9], 9);  // the last pixel's block, clipped at the corner
  // Equal sizes copy every value.
  std::vector<uint8_t> c(sw * sh, 1);
  LIB(RT31MapToOrigin)(mask, 5, sw, sh, c.data(), sw, sw, sh, 9);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) EXPECT_EQ(c[y * sw + x], mask[y * 5 + x]) << x << "," << y;
}

// Ellipses of either long axis against the focal definition: every pixel of the square
// C +- A whose distances to the two foci sum to at most 2A.
TEST(VfsBlemishOps, EllipseMatchesItsFocalDefinition) {
  const int W = 40, H = 40;
  const Point shapes[][4] = {
      {{6, 19}, {16, 15}, {27, 21}, {17, 24}},   // long axis P0P2
      {{18, 5}, {14, 8}, {21, 5}, {15, 33}},     // long axis P1P3
  };
  for (const auto& P : shapes) {
    std::vector<uint8_t> got(W * H, 0), want(W * H, 0);
    LIB(RT31vFillEllipse)(got.data(), W, W, H, P, 6);
    auto len = [](Point u, Point v) {
      return static_cast<int>(std::sqrt(static_cast<float>((u.x - v.x) * (u.x - v.x) + (u.y - v.y) * (u.y - v.y))));
    };
    const int a = len(P[0], P[2]) / 2, b = len(P[1], P[3]) / 2;
    ASSERT_NE(a, b);
    const Point e0 = a > b ? P[0] : P[1], e1 = a > b ? P[2] : P[3];
    const int A = std::max(a, b), B = std::min(a, b);
    const Point C = {(e0.x + e1.x) / 2, (e0.y + e1.y) / 2};
    const int c = static_cast<int>(std::sqrt(static_cast<float>(A * A - B * B)));
    const Point f0 = {C.x + (e0.x - C.x) * c / A, C.y + (e0.y - C.y) * c / A};
    const Point f1 = {C.x + (e1.x - C.x) * c / A, C.y + (e1.y - C.y) * c / A};
    for (int y = std::max(C.y - A, 0); y <= std::min(C.y + A, H - 1); ++y)
      for (int x = std::max(C.x - A, 0); x <= std::min(C.x + A, W - 1); ++x)
        if (std::hypot(x - f0.x, y - f0.y) + std::hypot(x - f1.x, y - f1.y) <= 2.0 * A) want[y * W + x] = 6;
    EXPECT_GT(std::count(want.begin(), want.end(), 6), 20);
    for (int i = 0; i < W * H; ++i) ASSERT_EQ(got[i], want[i]) << P[0].x << ": " << i % W << "," << i / W;
  }
  // Equal axes fill the circle of radius a around the midpoint of P0 and P2.
  const Point round[4] = {{10, 20}, {15, 15}, {20, 20}, {15, 25}};
  std::vector<uint8_t> e(W * H, 0), circ(W * H, 0);
  LIB(RT31vFillEllipse)(e.data(), W, W, H, round, 4);
  LIB(RT31vFillCircle)(circ.data(), W, W, H, 15, 20, 5, 4);
  EXPECT_EQ(e, circ);
  EXPECT_EQ(e[20 * W + 15], 4);
  // A missing output point leaves the other one alone.
  Point q = {-7, -7};
  LIB(RT31vPerpendPoint)(0, 0, 10, 10, nullptr, &q, 8);
  EXPECT_EQ(q.x, -7);
  EXPECT_EQ(q.y, -7);
  LIB(RT31vPerpendPoint)(0, 0, 10, 10, &q, nullptr, 8);
  EXPECT_EQ(q.x, -7);
  EXPECT_EQ(q.y, -7);
}

TEST(VfsBlemishOps, NearestReductionPerpendicularsAndValueBox) {
  // Nearest reduction with Q16 steps: destination (x, y) reads source ((x sw 65536 / dw) >> 16, likewise y).
  const int sw = 23, sh = 17;
  std::vector<uint8_t> src(24 * sh);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + i / 24);
  for (auto [dw, dh] : {std::pair{10, 7}, std::pair{23, 17}, std::pair{5, 16}}) {
    std::vector<uint8_t> dst(24 * dh, 0);
    LIB(RT31Reduce)(src.data(), 24, sw, sh, dst.data(), 24, dw, dh);
    const int64_t fx = (static_cast<int64_t>(sw) << 16) / dw, fy = (static_cast<int64_t>(sh) << 16) / dh;
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x)
        ASSERT_EQ(dst[y * 24 + x], src[((y * fy) >> 16) * 24 + ((x * fx) >> 16)]) << dw << "x" << dh << " " << x << "," << y;
  }
  // Perpendicular points at half the distance from the midpoint, on slanted segments.
  struct Seg {
    int x1, y1, x2, y2, d;
  } segs[] = {{0, 0, 10, 10, 8}, {4, 20, 20, 12, 10}, {30, 2, 10, 14, 9}, {5, 5, 5, 25, 6}, {2, 9, 30, 9, 7}};
  for (const Seg& g : segs) {
    Point P{}, Q{};
    LIB(RT31vPerpendPoint)(g.x1, g.y1, g.x2, g.y2, &P, &Q, g.d);
    const int mx = (g.x1 + g.x2) / 2, my = (g.y1 + g.y2) / 2, hd = g.d / 2;
    Point wp, wq;
    if (g.x1 == g.x2) {
      wp = {mx - hd, my}, wq = {mx + hd, my};
    } else if (g.y1 == g.y2) {
      wp = {mx, my - hd}, wq = {mx, my + hd};
    } else {
      const double k = static_cast<double>(g.y1 - g.y2) / (g.x1 - g.x2), r = (g.d / 2.0) * std::sqrt(1 + k * k);
      const double dx = r / (k + 1 / k);  // x - mx where the perpendicular meets y = my + (x - mx) k -+ r
      wp = {static_cast<int>(mx - dx + 0.5), static_cast<int>(my + dx / k + 0.5)};
      wq = {static_cast<int>(mx + dx + 0.5), static_cast<int>(my - dx / k + 0.5)};
    }
    EXPECT_EQ(P.x, wp.x) << g.x1 << "," << g.y1;
    EXPECT_EQ(P.y, wp.y) << g.x1 << "," << g.y1;
    EXPECT_EQ(Q.x, wq.x) << g.x1 << "," << g.y1;
    EXPECT_EQ(Q.y, wq.y) << g.x1 << "," << g.y1;
  }
  // Inclusive box of the pixels holding a value; (w, h, 0, 0) when none does.
  std::vector<uint8_t> plane(16 * 10, 0);
  plane[3 * 16 + 5] = plane[7 * 16 + 2] = plane[4 * 16 + 11] = 9;
  Rect box;
  LIB(RT31ExtractValidRC)(plane.data(), 16, 14, 10, &box, 9);
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(box.top, 3);
  EXPECT_EQ(box.right, 11);
  EXPECT_EQ(box.bottom, 7);
  LIB(RT31ExtractValidRC)(plane.data(), 16, 14, 10, &box, 4);
  EXPECT_EQ(box.left, 14);
  EXPECT_EQ(box.top, 10);
  EXPECT_EQ(box.right, 0);
  EXPECT_EQ(box.bottom, 0);
}

TEST(VfsBlemishOps, LineHelpersAndSeparableSmoothing) {
  EXPECT_EQ(LIB(RT31vDistPt2Line)(3, 4, 1, 1, 1, 1), -1);
  EXPECT_EQ(LIB(RT31vDistPt2Line)(3, 9, 1, 1, 1, 20), 2);   // vertical line x = 1
  EXPECT_EQ(LIB(RT31vDistPt2Line)(3, 9, 0, 4, 20, 4), 5);   // horizontal line y = 4
  // Slope 1 through the origin: |floor(0 + 10 - 0 + 0.5)| / sqrt 2 = 7.07.
  EXPECT_EQ(LIB(RT31vDistPt2Line)(10, 0, 0, 0, 5, 5), 7);
  // The same slope through (2, 1): |floor(1 + 8 - 0 + 0.5)| / sqrt 2 = 6.36.
  EXPECT_EQ(LIB(RT31vDistPt2Line)(10, 0, 2, 1, 6, 5), 6);

  float slope = -9, intercept = -9;
  int32_t flag = -1;
  const Point line[4] = {{0, 1}, {2, 5}, {3, 7}, {7, 15}};  // y = 2 x + 1
  LIB(RT31vFitLine)(line, 4, &slope, &intercept, &flag);
  EXPECT_EQ(flag, 0);
  EXPECT_FLOAT_EQ(slope, 2.0f);
  EXPECT_FLOAT_EQ(intercept, 1.0f);
  const Point two[2] = {{0, 3}, {1, 5}};  // n sum x^2 - (sum x)^2 = 1
  LIB(RT31vFitLine)(two, 2, &slope, &intercept, &flag);
  EXPECT_EQ(flag, 0);
  EXPECT_FLOAT_EQ(slope, 2.0f);
  EXPECT_FLOAT_EQ(intercept, 3.0f);
  const Point upright[3] = {{4, 0}, {4, 5}, {4, 9}};
  slope = intercept = 42;
  LIB(RT31vFitLine)(upright, 3, &slope, &intercept, &flag);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(slope, 42.0f);

  // Multiples of 16 keep every [1 2 1] / 4 sum exact in both passes.
  const int w = 9, h = 7;
  std::vector<uint8_t> src(12 * h), dst(12 * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src[y * 12 + x] = static_cast<uint8_t>(16 * ((x * 5 + y * 3 + x * y) % 16));
  ASSERT_EQ(LIB(RT31GaussSmooth)(nullptr, src.data(), 12, w, h, dst.data(), 12), 0);
  auto at = [&](int x, int y) { return static_cast<int>(src[y * 12 + x]); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int want = at(x, y);
      if (x > 0 && x < w - 1 && y > 0 && y < h - 1) {
        auto row = [&](int yy) { return (at(x - 1, yy) + 2 * at(x, yy) + at(x + 1, yy)) / 4; };
        want = (row(y - 1) + 2 * row(y) + row(y + 1)) / 4;
      }
      EXPECT_EQ(dst[y * 12 + x], want) << x << "," << y;
    }
}

TEST(VfsBlemishOps, EdgesOfAUniformPlaneAndSobelAgainstOpenCv) {
  const int w = 40, h = 30;
  std::vector<uint8_t> y(w * h, 120), mask(w * h, 255), weak(w * h), edge(w * h);
  ASSERT_EQ(LIB(RT31SobelCannyByMask)(nullptr, y.data(), w, mask.data(), w, weak.data(), w, edge.data(), w, nullptr, 0, w, h), 0);
  EXPECT_EQ(std::count(weak.begin(), weak.end(), 255), w * h);
  EXPECT_EQ(std::count(edge.begin(), edge.end(), 1), w * h);
  std::mt19937 rng(3);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) y[r * w + c] = static_cast<uint8_t>((c > 20 ? 180 : 60) + rng() % 20);
  std::vector<int32_t> grad(w * h);
  ASSERT_EQ(LIB(RT31SobelCannyByMask)(nullptr, y.data(), w, mask.data(), w, weak.data(), w, edge.data(), w, grad.data(), w, w, h), 0);
  cv::Mat src(h, w, CV_8U, y.data()), gx, gy;
  cv::Sobel(src, gx, CV_16S, 1, 0, 3);
  cv::Sobel(src, gy, CV_16S, 0, 1, 3);
  for (int r = 1; r < h - 1; ++r)
    for (int c = 1; c < w - 1; ++c) ASSERT_EQ(grad[r * w + c], abs(gx.at<int16_t>(r, c)) + abs(gy.at<int16_t>(r, c))) << c << "," << r;
  // The step between columns 20 and 21 is an edge.
  int edges = 0;
  for (int r = 2; r < h - 2; ++r) edges += edge[r * w + 20] == 2 || edge[r * w + 21] == 2;
  EXPECT_GT(edges, h / 2);
}

// The masked Canny worked from its steps: Sobel magnitudes, the high threshold from the
// histogram of every second pixel of every second row under the mask, the weak map, the
// non-maximum suppression with its push rule, and the hysteresis closure.
void CannyRef(const std::vector<uint8_t>& Y, const std::vector<uint8_t>& mask, int w, int h, std::vector<uint8_t>* weak,
              std::vector<uint8_t>* edge) {
  std::vector<int64_t> gx(w * h, 0), gy(w * h, 0), m(w * h, 0);
  auto p = [&](int x, int y) { return int64_t{Y[y * w + x]}; };
  int64_t mmax = 0, msum = 0;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const int i = y * w + x;
      gx[i] = (p(x + 1, y - 1) + 2 * p(x + 1, y) + p(x + 1, y + 1)) - (p(x - 1, y - 1) + 2 * p(x - 1, y) + p(x - 1, y + 1));
      gy[i] = (p(x - 1, y + 1) + 2 * p(x, y + 1) + p(x + 1, y + 1)) - (p(x - 1, y - 1) + 2 * p(x, y - 1) + p(x + 1, y - 1));
      m[i] = std::abs(gx[i]) + std::abs(gy[i]);
      mmax = std::max(mmax, m[i]), msum += m[i];
    }
  weak->assign(w * h, 255);
  edge->assign(w * h, 1);
  if (mmax == 0) return;
  std::vector<int64_t> hist(257, 0);
  int64_t N = 0;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2)
      if (mask[y * w + x] == 255) ++hist[std::min<int64_t>((m[y * w + x] * ((int64_t{1} << 24) / mmax)) >> 16, 256)], ++N;
  int64_t sum = 0;
  bool reset = false;
  int t = 255;
  for (; t >= 0; --t) {
    sum += hist[t];
    if (!reset && sum >= N / 100) sum = 0, reset = true;
    if (sum >= 5 * N / 100) break;
  }
  const int64_t high = t < 0 ? 200 : std::min<int64_t>(200, std::max<int64_t>(50, (mmax * t) >> 8)), low = high * 60 / 100;
  const int64_t weakT = 3 * msum / (2 * int64_t{w - 1} * (h - 1));
  for (int y = 2; y < h - 2; ++y)
    for (int x = 0; x < w; ++x) (*weak)[y * w + x] = m[y * w + x] > weakT && mask[y * w + x] == 255 ? 0 : 255;
  std::vector<std::pair<int, int>> stack;
  for (int y = 1; y < h - 1; ++y) {
    bool flag = false;
    for (int x = 2; x < w - 2; ++x) {
      const int i = y * w + x;
      uint8_t& e = (*edge)[i];
      if (m[i] <= low) {
        e = 1, flag = false;
        continue;
      }
      const int64_t ax = std::abs(gx[i]), ay = std::abs(gy[i]);
      bool peak;
      if (ay * 32768 < 13573 * ax) {
        peak = m[i] > m[i - 1] && m[i] >= m[i + 1];
      } else if (ay * 32768 > (13573 + 65536) * ax) {
        peak = m[i] > m[i - w] && m[i] >= m[i + w];
      } else {
        const int sgn = (gx[i] < 0) != (gy[i] < 0) ? -1 : 1;
        peak = m[i] > m[i - w - sgn] && m[i] > m[i + w + sgn];
      }
      if (!peak) {
        e = 1, flag = false;
      } else if (m[i] > high && !flag && (*edge)[i - w] != 2) {
        e = 2, flag = true, stack.push_back({x, y});
      } else {
        e = 0;
      }
    }
  }
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i) {
        const int xx = x + i, yy = y + j;
        if (xx < 0 || yy < 0 || xx >= w || yy >= h || (*edge)[yy * w + xx] != 0) continue;
        (*edge)[yy * w + xx] = 2, stack.push_back({xx, yy});
      }
  }
}

TEST(VfsBlemishOps, MaskedCannyFollowsItsSteps) {
  // Blocks of random levels with noise (edges in every direction) under a mask that is 255
  // on a disc, 254 on a ring around it and 0 elsewhere; sizes on both sides of 10250 pixels.
  struct Size {
    int w, h;
  };
  // Steps of up to 200 put the high threshold at its cap; steps of up to 24 below it.
  for (const Size sz : {Size{61, 47}, Size{128, 96}}) {
    const int w = sz.w, h = sz.h;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
      SCOPED_TRACE(testing::Message() << w << " x " << h << " seed " << seed);
      std::mt19937 rng(seed);
      std::vector<uint8_t> Y(w * h), mask(w * h), weak(w * h), edge(w * h), rw, re;
      std::vector<int> level(64);
      for (auto& l : level) l = static_cast<int>(rng() % (seed <= 4 ? 200 : 24));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int dx = x - w / 2, dy = y - h / 2, d2 = dx * dx + dy * dy, r = std::min(w, h) / 2;
          Y[y * w + x] = static_cast<uint8_t>(level[(y / 9) * 8 % 64 + (x + y / 3) / 11 % 8] + rng() % (seed % 4 * 4 + 2));
          mask[y * w + x] = d2 < r * r * 9 / 16 ? 255 : (d2 < r * r ? 254 : 0);
        }
      std::vector<int32_t> grad(w * h);
      ASSERT_EQ(LIB(RT31SobelCannyByMask)(nullptr, Y.data(), w, mask.data(), w, weak.data(), w, edge.data(), w, grad.data(), w, w, h), 0);
      CannyRef(Y, mask, w, h, &rw, &re);
      EXPECT_EQ(weak, rw);
      EXPECT_EQ(edge, re);
      EXPECT_GT(std::count(edge.begin(), edge.end(), 2), w);
      EXPECT_GT(std::count(weak.begin(), weak.end(), 0), w);
    }
  }
}

TEST(VfsBlemishOps, MoleMatchFindsADarkRoundSpot) {
  const int w = 64, h = 64;
  std::vector<uint8_t> y(w * h), weak(w * h, 0), out(w * h, 7);
  std::mt19937 rng(5);
  for (auto& v : y) v = static_cast<uint8_t>(150 + rng() % 6);
  for (int r = -4; r <= 4; ++r)
    for (int c = -4; c <= 4; ++c)
      if (r * r + c * c <= 16) y[(32 + r) * w + 32 + c] = 90;
  uint8_t t[121];
  LIB(RT31FSpecial)(11, t);
  EXPECT_EQ(t[5 * 11 + 5], 0);
  EXPECT_EQ(t[0], 30);
  EXPECT_EQ(t[4 * 11 + 5], 11);
  ASSERT_EQ(LIB(RT31MoleMatch)(nullptr, y.data(), w, w, h, weak.data(), w, out.data(), w, 18, 20, 8), 0);
  // The strongest match lies on the spot; flat noisy skin matches only weakly.
  const auto best = std::max_element(out.begin(), out.end()) - out.begin();
  EXPECT_LE(abs(static_cast<int>(best % w) - 32), 1);
  EXPECT_LE(abs(static_cast<int>(best / w) - 32), 1);
  EXPECT_GT(out[32 * w + 32], 150);
  EXPECT_LT(out[10 * w + 50], 140);
}

TEST(VfsBlemishOps, SoftThresholdAndMorphology) {
  // high 148, low 133, base 80: a seed of 149 grows over 140 but not over 132; a peak of
  // 255 over 181 but not over 180. The ring's sides stand above its corners, so only the
  // centre is a seed.
  const struct {
    uint8_t seed, side, corner, corner_after;
  } rows[] = {{149, 140, 140, 250}, {149, 132, 132, 128}, {255, 182, 181, 250}, {255, 182, 180, 180}};
  for (const auto& row : rows) {
    std::vector<uint8_t> p(9 * 9, 100);
    for (int r = 3; r < 6; ++r)
      for (int c = 3; c < 6; ++c) p[r * 9 + c] = (r == 4 || c == 4) ? row.side : row.corner;
    p[4 * 9 + 4] = row.seed;
    std::vector<int32_t> stack(2 * 1024);
    ASSERT_EQ(LIB(RT31SoftThres)(nullptr, p.data(), 9, 9, 9, stack.data(), 1024, 148, 133, 80, 250), 0);
    EXPECT_EQ(p[4 * 9 + 4], 250);
    EXPECT_EQ(p[3 * 9 + 3], row.corner_after) << int(row.seed) << " " << int(row.corner);
  }
  // A seed of 200 (its threshold 152) with one pixel of 180 right below it and none further down: the
  // fill steps one row down to take it.
  {
    std::vector<uint8_t> p(9 * 9, 100);
    p[3 * 9 + 4] = 200, p[4 * 9 + 4] = 180;
    std::vector<int32_t> stack(2 * 1024);
    ASSERT_EQ(LIB(RT31SoftThres)(nullptr, p.data(), 9, 9, 9, stack.data(), 1024, 148, 133, 80, 250), 0);
    EXPECT_EQ(p[3 * 9 + 4], 250);
    EXPECT_EQ(p[4 * 9 + 4], 250);
    EXPECT_EQ(p[5 * 9 + 4], 128);
  }
  // 7 x 7 dilation is not supported: all 255. 3 x 3 grows the value, other values become 255.
  std::vector<uint8_t> m(10 * 10, 0);
  m[5 * 10 + 5] = 0;
  LIB(RT31Dilate)(nullptr, m.data(), 10, 10, 10, 7, 7, 0);
  EXPECT_EQ(std::count(m.begin(), m.end(), 255), 100);
  std::fill(m.begin(), m.end(), 100);
  m[5 * 10 + 5] = 0;
  LIB(RT31Dilate)(nullptr, m.data(), 10, 10, 10, 3, 3, 0);
  EXPECT_EQ(std::count(m.begin(), m.end(), 0), 9);
  EXPECT_EQ(m[0], 255);
  std::fill(m.begin(), m.end(), 100);
  m[5 * 10 + 5] = 0;
  LIB(RT31Dilate_KeepOthers)(nullptr, m.data(), 10, 10, 10, 3, 3, 0);
  EXPECT_EQ(m[4 * 10 + 4], 100);  // other interior values keep theirs
  EXPECT_EQ(m[5 * 10 + 5], 0);
}

// The dilations against their definition: every interior pixel of the value writes it
// over its window (with `keep`, only onto 255 and the value; other interior values stay).
TEST(VfsBlemishOps, DilationsMatchTheirDefinition) {
  std::mt19937 rng(17);
  for (int32_t k : {3, 5}) {
    for (bool keep : {false, true}) {
      for (int32_t w : {1, 4, 5, 9, 23}) {
        for (int32_t h : {1, 4, 5, 11}) {
          const int32_t pitch = w + 3;
          std::vector<uint8_t> plane(static_cast<size_t>(pitch) * h);
          for (auto& b : plane) b = static_cast<uint8_t>(std::vector<int>{0, 2, 255, 90}[rng() % 4]);
          const uint8_t v = 2;
          const int32_t r = k / 2;
          std::vector<uint8_t> expect = plane;
          for (int32_t y = 0; y < h; ++y) std::fill_n(&expect[y * pitch], w, 255);
          if (!(keep && h <= 2 * r)) {
            for (int32_t y = r; y < h - r; ++y) {
              for (int32_t x = r; x < w - r; ++x) {
                const uint8_t o = plane[y * pitch + x];
                if (keep && o != 255 && o != v) expect[y * pitch + x] = o;
              }
            }
            for (int32_t y = r; y < h - r; ++y) {
              for (int32_t x = r; x < w - r; ++x) {
                if (plane[y * pitch + x] != v) continue;
                for (int32_t j = -r; j <= r; ++j) {
                  for (int32_t i = -r; i <= r; ++i) {
                    const uint8_t own = plane[(y + j) * pitch + x + i];
                    if (!keep || own == 255 || own == v) expect[(y + j) * pitch + x + i] = v;
                  }
                }
              }
            }
          }
          std::vector<uint8_t> got = plane;
          const auto fn = keep ? LIB(RT31Dilate_KeepOthers) : LIB(RT31Dilate);
          ASSERT_EQ(fn(nullptr, got.data(), pitch, w, h, k, k, v), 0);
          EXPECT_EQ(got, expect) << k << " x " << k << (keep ? " keeping others" : "") << ", " << w << " x " << h;
        }
      }
    }
  }
}

}  // namespace
