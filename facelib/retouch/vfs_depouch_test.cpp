// Under-eye bag removal through the shared library: the copy into a separate
// destination, the quiet cases, the helpers (blob removal, fade, warp) and a
// rendered face whose skin below the eyes alone changes and gets brighter.
#include "vfs_depouch.h"

#include <math.h>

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
