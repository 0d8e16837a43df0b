// Under-eye bag removal through the shared library: the copy into a separate
// destination, the quiet cases, the helpers (blob removal, fade, warp) and a
// rendered face whose skin below the eyes alone changes and gets brighter.
#include "vfs_depouch.h"

#include <math.h>

#include <utility>

#include "rt31_types.h"
#include "vfs_test_support.h"

namespace {

using vfstest::Engine;

TEST(VfsDepouch, HelpersRemoveFadeAndWarp) {
  // 8-connected blobs: 4 pixels go, 5 stay.
  std::vector<uint8_t> px(12 * 6, 0);
  for (int i = 0; i < 4; ++i) px[1 * 12 + 1 + i] = 255;
  for (int i = 0; i < 5; ++i) px[(1 + i) * 12 + 7 + i % 2] = 255;
  ImgMask m{px.data(), 12, 12, 6, {0, 0, 12, 6}};
  ASSERT_EQ(LIB(_RemoveSmallBlobs_U8)(nullptr, &m), 0);
  EXPECT_EQ(px[1 * 12 + 1], 0);
  EXPECT_EQ(px[1 * 12 + 7], 128);
  // Fade at level 75 (k 192): v -40 under weight 255 -> ((((-10240 + 128) + 10200) >> 8) * 192 + 128 - 2560) >> 8.
  int8_t band[2] = {-40, 30};
  std::vector<uint8_t> w(2, 255), sel = {255, 0};
  ImgMask wm{w.data(), 2, 2, 1, {0, 0, 2, 1}}, sm{sel.data(), 2, 2, 1, {0, 0, 2, 1}};
  LIB(_FadeDetail_S8)(reinterpret_cast<uint8_t*>(band), 2, 75, &wm, &sm);
  EXPECT_EQ(band[0], (((((256 * -40 + 128) - (-40 * 255)) >> 8) * 192) + 128 + -40 * 64) >> 8);
  EXPECT_EQ(band[1], 30);
  // A warp by a pure shift of (3, 2) keeps the larger value.
  std::vector<uint8_t> a(10 * 10, 0), b(10 * 10, 7);
  a[4 * 10 + 4] = 200;
  ImgMask am{a.data(), 10, 10, 10, {0, 0, 10, 10}}, bm{b.data(), 10, 10, 10, {0, 0, 10, 10}};
  const Point sp[3] = {{0, 0}, {5, 0}, {0, 5}}, dp[3] = {{3, 2}, {8, 2}, {3, 7}};
  LIB(_SetMaskByThreePts_Arm)(&am, sp, dp, &bm);
  EXPECT_EQ(b[6 * 10 + 7], 200);
  EXPECT_EQ(b[0], 7);
  // Collinear destination points leave the destination as it was.
  const Point line[3] = {{0, 0}, {1, 1}, {2, 2}};
  std::vector<uint8_t> c(b);
  LIB(_SetMaskByThreePts_Arm)(&am, sp, line, &bm);
  EXPECT_EQ(b, c);
}

// The pouch rectangle: the kite's box and a = the mean of S1's three distances
// around S1, widened by the margin onto multiples of 16 and kept in the image.
TEST(VfsDepouch, PouchRectangleOfTheKite) {
  const struct {
    Point kite[4];  // Q0, S1, Q1, S2
    int32_t w, h, margin;
    Rect out;
  } cases[] = {
      // Distances 27, 31, 32: a = 30. S1.x - a = 111 - 2 -> 96 (Q0.x alone would give 112); the y box
      // 120 - 2 -> 112 and 182 + 17 -> 192; the right 171 + 17 -> 176.
      {{{115, 140}, {141, 150}, {171, 140}, {141, 182}}, 400, 300, 2, {96, 112, 176, 192}},
      // Near the image's far corner: distances 22, 19, 18 (a = 19); right 99 + 16 -> 112 and bottom
      // 89 + 16 -> 96 are cut to the image's 100 x 90.
      {{{60, 60}, {80, 70}, {98, 62}, {80, 88}}, 100, 90, 1, {48, 48, 100, 90}},
  };
  for (const auto& c : cases) {
    Rect r{};
    LIB(_PouchRect)(&r, c.kite, c.w, c.h, c.margin);
    EXPECT_EQ(r.left, c.out.left) << c.w;
    EXPECT_EQ(r.top, c.out.top) << c.w;
    EXPECT_EQ(r.right, c.out.right) << c.w;
    EXPECT_EQ(r.bottom, c.out.bottom) << c.w;
  }
}

// The list of a fill holds half the rectangle's pixels: a blob larger than that is
// cut into parts, each judged on its own size.
TEST(VfsDepouch, SmallBlobFillIsCutAtHalfTheRectangle) {
  for (int wide : {4, 5}) {
    std::vector<uint8_t> px(wide * 2, 255);
    ImgMask m{px.data(), wide, wide, 2, {0, 0, wide, 2}};
    ASSERT_EQ(LIB(_RemoveSmallBlobs_U8)(nullptr, &m), 0);
    // 4 x 2: two parts of 4 (the list holds 4), both removed; 5 x 2: two parts of 5, both kept.
    for (size_t i = 0; i < px.size(); ++i) EXPECT_EQ(px[i], wide == 4 ? 0 : 128) << wide << " at " << i;
  }
  // Diagonal neighbours join a blob; pixels outside the rectangle or below 255 are left alone.
  std::vector<uint8_t> px(8 * 6, 0);
  for (int i = 0; i < 5; ++i) px[i * 8 + i] = 255;  // a diagonal of 5: kept
  px[0 * 8 + 6] = 255;                              // a lone pixel: removed
  px[5 * 8 + 7] = 255;                              // outside the rectangle: kept as it is
  px[3 * 8 + 6] = 100;
  ImgMask m{px.data(), 8, 8, 6, {0, 0, 7, 5}};
  ASSERT_EQ(LIB(_RemoveSmallBlobs_U8)(nullptr, &m), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(px[i * 8 + i], 128) << i;
  EXPECT_EQ(px[0 * 8 + 6], 0);
  EXPECT_EQ(px[5 * 8 + 7], 255);
  EXPECT_EQ(px[3 * 8 + 6], 100);
  // Five pixels joined through an up-left step of the fill: (3, 0), (3, 1), (2, 2), then (1, 1) up-left of
  // (2, 2) and (0, 2) below-left of it.
  std::vector<uint8_t> v(4 * 3, 0);
  for (const auto& q : {std::pair<int, int>{3, 0}, {3, 1}, {2, 2}, {1, 1}, {0, 2}}) v[q.second * 4 + q.first] = 255;
  ImgMask vm{v.data(), 4, 4, 3, {0, 0, 4, 3}};
  ASSERT_EQ(LIB(_RemoveSmallBlobs_U8)(nullptr, &vm), 0);
  for (const auto& q : {std::pair<int, int>{3, 0}, {3, 1}, {2, 2}, {1, 1}, {0, 2}})
    EXPECT_EQ(v[q.second * 4 + q.first], 128) << q.first << "," << q.second;
}

// A warp that halves: the source is sampled bilinearly in 16.16 (fractions of one
// half, floored), only where the whole 2 x 2 neighbourhood lies in the source's
// rectangle, and only inside the destination's rectangle; the larger value stays.
TEST(VfsDepouch, WarpSamplesBilinearlyInsideBothRectangles) {
  std::vector<uint8_t> a(8 * 8), b(16 * 16, 100);
  auto src = [](int x, int y) { return 150 + 10 * x - 15 * y; };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) a[y * 8 + x] = static_cast<uint8_t>(src(x, y));
  ImgMask am{a.data(), 8, 8, 8, {0, 0, 8, 8}}, bm{b.data(), 16, 16, 16, {1, 1, 15, 15}};
  const Point sp[3] = {{0, 0}, {5, 0}, {0, 5}}, dp[3] = {{0, 0}, {10, 0}, {0, 10}};
  LIB(_SetMaskByThreePts_Arm)(&am, sp, dp, &bm);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const int ix = x / 2, iy = y / 2;
      int want = 100;
      if (x >= 1 && y >= 1 && x < 15 && y < 15 && ix < 7 && iy < 7) {
        const int64_t fx = (x & 1) * 0x8000, fy = (y & 1) * 0x8000;
        const int64_t u = src(ix, iy) + ((fx * (src(ix + 1, iy) - src(ix, iy))) >> 16);
        const int64_t w = src(ix, iy + 1) + ((fx * (src(ix + 1, iy + 1) - src(ix, iy + 1))) >> 16);
        const int v = static_cast<int>(u + ((fy * (w - u)) >> 16));
        want = v > 100 ? v : 100;
      }
      EXPECT_EQ(b[y * 16 + x], want) << x << "," << y;
    }
  }
}

// The luma pull's curve by the band's mean under the mask: exponent 0.92 below 106,
// 0.88 up to 160, 0.80 above. A flat band at level 100 lands on the curve's value.
TEST(VfsDepouch, LumaCurveFollowsTheBandMean) {
  struct Row {
    uint8_t level;
    double g;
  } rows[] = {{49, 0.92}, {80, 0.92}, {105, 0.92}, {106, 0.88}, {160, 0.88}, {161, 0.80}};
  for (const Row& r : rows) {
    std::vector<uint8_t> px(16 * 16, r.level), ones(16 * 16, 255);
    RT31BlockExt band{{px.data(), RT31_TYPE_U8, 16, 16, 16, 16 * 16}, {0, 0, 0, 0}};
    ImgMask m{ones.data(), 16, 16, 16, {0, 0, 16, 16}};
    ASSERT_EQ(LIB(_RegionFill_U8)(nullptr, &band, 100, &m, 1), 0);
    const int t = static_cast<int>(floor(255.0 * pow(r.level / 255.0, r.g) + 0.5));
    const int want = (128 + 256 * ((256 * r.level + 128 + 255 * (t - r.level)) >> 8)) >> 8;
    EXPECT_EQ(px[5 * 16 + 7], want) << int{r.level};
  }
}

TEST(VfsDepouch, CopiesAndQuietCases) {
  vfstest::Face f(640, 480, synthface::kNv21, 220);
  Engine en(0x100000);
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &f.info), 0);
  vfstest::Frame dst = f.frame;
  std::fill(dst.bytes.begin(), dst.bytes.end(), 9);
  // Level 0: the destination is the source copy.
  ASSERT_EQ(LIB(VFS_SetDepouchLevel)(en.e, 0), 0);
  ASSERT_EQ(LIB(VFS_DePouch)(en.e, &f.frame.img, &dst.img, 0, 0), 0);
  EXPECT_EQ(dst.bytes, f.frame.bytes);
  // An unsupported outline: -1302, and the destination still receives the copy.
  VFS_OUTLINE o20 = {f.outline.data(), 20};
  VFS_FACEINFO t = f.info;
  t.pFaceOutline = &o20;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &t), 0);
  ASSERT_EQ(LIB(VFS_SetDepouchLevel)(en.e, 75), 0);
  std::fill(dst.bytes.begin(), dst.bytes.end(), 9);
  EXPECT_EQ(LIB(VFS_DePouch)(en.e, &f.frame.img, &dst.img, 0, 0), -1302);
  EXPECT_EQ(dst.bytes, f.frame.bytes);
  // Eye corners outside the face rectangle: the face is left as it is.
  Rect small = {f.rect.left, f.rect.bottom - 40, f.rect.right, f.rect.bottom};
  VFS_FACEINFO s = f.info;
  s.prcFace = &small;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &s), 0);
  const std::vector<uint8_t> orig = f.frame.bytes;
  EXPECT_EQ(LIB(VFS_DePouch)(en.e, &f.frame.img, &f.frame.img, 0, 0), 0);
  EXPECT_EQ(f.frame.bytes, orig);
  // Both corners of each eye at one point: the kites degenerate and nothing changes.
  synthface::Outline95 same = f.outline;
  same[45] = same[39], same[57] = same[51];
  VFS_OUTLINE os = {same.data(), 95};
  VFS_FACEINFO d = f.info;
  d.pFaceOutline = &os;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &d), 0);
  EXPECT_EQ(LIB(VFS_DePouch)(en.e, &f.frame.img, &f.frame.img, 0, 0), 0);
  EXPECT_EQ(LIB(VFS_DePouch)(nullptr, &f.frame.img, &f.frame.img, 0, 0), -2);
  EXPECT_STREQ(LIB(VFS_GetDepouchVersion)()->Version, "Velmora_Depouch_3.1.0.1");
  EXPECT_STREQ(LIB(VFS_GetDepouchVersion)()->BuildDate, "09/11/2014");
}

TEST(VfsDepouch, RenderedFaceBrightensBelowTheEyesOnly) {
  vfstest::Face f(640, 480, synthface::kNv21, 240);
  // A darker band below both eyes.
  const Point* p = f.outline.data();
  const int32_t band0 = std::max(p[39].y, p[51].y) + 8, band1 = band0 + 14;
  for (int32_t y = band0; y < band1; ++y)
    for (int32_t x = p[39].x; x <= p[57].x; ++x) *f.frame.Y(x, y) = static_cast<uint8_t>(*f.frame.Y(x, y) - 25);
  Engine en(0x100000);
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &f.info), 0);
  ASSERT_EQ(LIB(VFS_SetDepouchLevel)(en.e, 75), 0);
  vfstest::Frame before = f.frame;
  ASSERT_EQ(LIB(VFS_DePouch)(en.e, &f.frame.img, &f.frame.img, 0, 0), 0);
  double m0 = 0, m1 = 0;
  int64_t n = 0, changed = 0;
  for (int32_t y = 0; y < 480; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      const bool near = y >= p[39].y - 10 && y < f.rect.bottom && x >= f.rect.left && x < f.rect.right;
      if (!near) {
        ASSERT_EQ(*f.frame.Y(x, y), *before.Y(x, y)) << x << "," << y;
      }
      changed += *f.frame.Y(x, y) != *before.Y(x, y);
    }
  }
  for (int32_t y = band0; y < band1; ++y)
    for (int32_t x = p[39].x + 4; x <= p[45].x - 4; ++x) m0 += *before.Y(x, y), m1 += *f.frame.Y(x, y), ++n;
  printf("band below the first eye: mean Y %.1f -> %.1f (%lld pixels changed)\n", m0 / n, m1 / n,
         static_cast<long long>(changed));
  EXPECT_GT(changed, 100);
  EXPECT_GT(m1, m0);
}

}  // namespace
