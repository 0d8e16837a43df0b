// Eye brightening through the shared library: the reduction ratio, the eye
// rectangles by orientation, the region fill and border bands of the eye
// masks, the entry's quiet cases and refusals, and a rendered face whose eye
// regions alone change.
#include "vfs_eyes.h"
#include "vfs_test_support.h"

namespace {

using vfstest::Engine;

TEST(VfsEyes, RatioAndEyeRectangles) {
  const Rect f200 = {0, 0, 200, 200}, f400 = {0, 0, 400, 400}, f1000 = {0, 0, 1000, 1000};
  EXPECT_EQ(LIB(RT31_GetReduceRatio)(&f200, 65536), 1);
  EXPECT_EQ(LIB(RT31_GetReduceRatio)(&f400, 65536), 2);
  EXPECT_EQ(LIB(RT31_GetReduceRatio)(&f1000, 65536), 4);
  const Rect face = {100, 100, 300, 300};
  const Point level[2] = {{160, 180}, {240, 180}};
  Rect a, b;
  ASSERT_EQ(LIB(RT31SetEyeRect)(nullptr, nullptr, &face, 1, level, &a, &b), 0);
  // hw = (200 + 3) / 6 = 33, hh = (200 + 5) / 10 = 20; edges on multiples of 4.
  EXPECT_EQ(a.left, 128);
  EXPECT_EQ(a.right, 192);
  EXPECT_EQ(a.top, 160);
  EXPECT_EQ(a.bottom, 200);
  EXPECT_EQ(b.left % 4, 0);
  // Code 2 (eyes one above the other): narrower and taller, hw 20, hh 25.
  ASSERT_EQ(LIB(RT31SetEyeRect)(nullptr, nullptr, &face, 2, level, &a, &b), 0);
  EXPECT_EQ(a.left, 140);
  EXPECT_EQ(a.right, 180);
  EXPECT_EQ(a.top, 156);
  EXPECT_EQ(a.bottom, 204);
  const Point out[2] = {{160, 180}, {320, 180}};
  EXPECT_EQ(LIB(RT31SetEyeRect)(nullptr, nullptr, &face, 1, out, &a, &b), -3);
  EXPECT_EQ(LIB(RT31SetEyeRect)(nullptr, nullptr, &face, 1, nullptr, &a, &b), -904);
}

TEST(VfsEyes, RegionFillAndBorderBands) {
  std::vector<uint8_t> px(10 * 8, 0);
  for (int y = 2; y < 5; ++y)
    for (int x = 3; x < 7; ++x) px[y * 10 + x] = 255;
  px[7 * 10 + 9] = 255;  // another region
  std::vector<int16_t> list(160);
  int32_t n = 0;
  Point c{};
  LIB(RT31EyeFillRegion)(px.data(), 10, 10, 8, {4, 3}, list.data(), 80, &n, &c);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(c.x, 5);  // (sum x + 6) / 12 = (54 + 6) / 12
  EXPECT_EQ(c.y, 3);
  EXPECT_EQ(px[2 * 10 + 3], 128);
  EXPECT_EQ(px[7 * 10 + 9], 255);
  LIB(RT31EyeFillRegion)(px.data(), 10, 10, 8, {20, 3}, list.data(), 80, &n, &c);
  EXPECT_EQ(n, 0);
  // Pixels within 3 of the left edge: the four leftmost columns go; rcMask is kept.
  std::vector<uint8_t> m(20 * 20, 0);
  for (int y = 8; y < 12; ++y)
    for (int x = 2; x < 12; ++x) m[y * 20 + x] = 200;
  ImgMask mk{m.data(), 20, 20, 20, {1, 2, 3, 4}};
  LIB(RT31EyeClearMaskBorder)(&mk);
  EXPECT_EQ(m[9 * 20 + 3], 0);
  EXPECT_EQ(m[9 * 20 + 4], 200);
  EXPECT_EQ(mk.rcMask.right, 3);
}

// The border bands go only on the sides the mask's pixels come near: within 3 of
// the left or top edge the first four columns or rows, from W - 4 or H - 4 on the
// last four; the caller's rcMask is kept.
TEST(VfsEyes, BorderBandsClearedByTheSidesTheMaskReaches) {
  const struct {
    int x0, y0, x1, y1;  // the filled block, inclusive
  } blocks[] = {{2, 8, 11, 11}, {3, 8, 11, 11}, {0, 0, 19, 19}, {10, 1, 17, 5},
                {5, 14, 9, 18}, {4, 3, 15, 15}, {6, 2, 12, 16}};
  for (const auto& b : blocks) {
    std::vector<uint8_t> m(20 * 20, 0);
    for (int y = b.y0; y <= b.y1; ++y)
      for (int x = b.x0; x <= b.x1; ++x) m[y * 20 + x] = 200;
    ImgMask mk{m.data(), 20, 20, 20, {5, 6, 7, 8}};
    LIB(RT31EyeClearMaskBorder)(&mk);
    // The block's range: right and bottom one past it, at most 19.
    const int left = b.x0, top = b.y0, right = b.x1 + 1 < 19 ? b.x1 + 1 : 19, bottom = b.y1 + 1 < 19 ? b.y1 + 1 : 19;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const bool in = x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1;
        const bool cleared = (left < 3 && x <= 3) || (right >= 16 && x >= 16) || (top < 3 && y <= 3) ||
                             (bottom >= 16 && y >= 16);
        EXPECT_EQ(m[y * 20 + x], in && !cleared ? 200 : 0) << b.x0 << "," << b.y0 << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(mk.rcMask.left, 5);
    EXPECT_EQ(mk.rcMask.bottom, 8);
  }
}

// Eye rectangles of a rendered face, as the effect places them.
void EyeRects(const vfstest::Face& f, Rect* a, Rect* b) {
  const Point* p = f.outline.data();
  const Point c[2] = {{(p[39].x + p[42].x + p[45].x + p[48].x + 2) / 4, (p[39].y + p[42].y + p[45].y + p[48].y + 2) / 4},
                      {(p[51].x + p[54].x + p[57].x + p[60].x + 2) / 4, (p[51].y + p[54].y + p[57].y + p[60].y + 2) / 4}};
  const Rect al = {(f.rect.left + 3) & ~3, (f.rect.top + 3) & ~3, f.rect.right & ~3, f.rect.bottom & ~3};
  ASSERT_EQ(LIB(RT31SetEyeRect)(nullptr, nullptr, &al, 1, c, a, b), 0);
}

TEST(VfsEyes, EntryQuietCasesAndRefusals) {
  vfstest::Face f(640, 480, synthface::kNv21, 220);
  Engine en(0x100000);
  VFS_OFFSCREEN* img = &f.frame.img;
  const std::vector<uint8_t> orig = f.frame.bytes;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, img, &f.info), 0);
  for (int32_t level : {0, -1}) {
    ASSERT_EQ(LIB(VFS_SetEyeBrightLevel)(en.e, level), 0);
    EXPECT_EQ(LIB(VFS_Eye_Brightening)(en.e, img, img, 0), 0);
  }
  EXPECT_EQ(f.frame.bytes, orig);
  EXPECT_EQ(LIB(VFS_Eye_Brightening)(nullptr, img, img, 0), -2);
  EXPECT_EQ(LIB(VFS_SetEyeBrightLevel)(nullptr, 5), -2);
  EXPECT_STREQ(LIB(VFS_GetEyeBrightVersion)()->Version, "Velmora_EyeBrightening_3.1.0.2");
  EXPECT_STREQ(LIB(VFS_GetEyeBrightVersion)()->BuildDate, "12/10/2014");
  ASSERT_EQ(LIB(VFS_SetEyeBrightLevel)(en.e, 100), 0);
  // A 100 x 99 aligned box is left alone.
  Rect small = {100, 100, 200, 199};
  VFS_FACEINFO s = f.info;
  s.prcFace = &small;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, img, &s), 0);
  EXPECT_EQ(LIB(VFS_Eye_Brightening)(en.e, img, img, 0), 0);
  EXPECT_EQ(f.frame.bytes, orig);
  // A box of 100 x 100 away from the eyes: an eye centre outside it.
  Rect away = {0, 0, 100, 100};
  s.prcFace = &away;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, img, &s), 0);
  EXPECT_EQ(LIB(VFS_Eye_Brightening)(en.e, img, img, 0), -3);
  // An outline of another layout has no eye centres: the face is skipped.
  VFS_OUTLINE o20 = {f.outline.data(), 20};
  VFS_FACEINFO t = f.info;
  t.pFaceOutline = &o20;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, img, &t), 0);
  EXPECT_EQ(LIB(VFS_Eye_Brightening)(en.e, img, img, 0), 0);
  EXPECT_EQ(f.frame.bytes, orig);
  // No skin-coloured seed in the box (a grey frame): 0 and unchanged.
  vfstest::Frame grey = f.frame;
  std::fill(grey.bytes.begin(), grey.bytes.end(), 128);
  const std::vector<uint8_t> g0 = grey.bytes;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &grey.img, &f.info), 0);
  EXPECT_EQ(LIB(VFS_Eye_Brightening)(en.e, &grey.img, &grey.img, 0), 0);
  EXPECT_EQ(grey.bytes, g0);
}

TEST(VfsEyes, RenderedFaceChangesOnlyInsideTheEyeRectangles) {
  for (float size : {220.0f, 420.0f}) {
    vfstest::Face f(800, 600, synthface::kNv21, size);
    Engine en(0x100000);
    VFS_OFFSCREEN* img = &f.frame.img;
    const vfstest::Frame before = f.frame;
    ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, img, &f.info), 0);
    ASSERT_EQ(LIB(VFS_SetEyeBrightLevel)(en.e, 100), 0);
    ASSERT_EQ(LIB(VFS_Eye_Brightening)(en.e, img, img, 0), 0);
    Rect a, b;
    EyeRects(f, &a, &b);
    vfstest::Frame bf = before;
    int64_t changedInside = 0;
    for (int32_t y = 0; y < 600; ++y) {
      for (int32_t x = 0; x < 800; ++x) {
        const bool inside = (x >= a.left && x < a.right && y >= a.top && y < a.bottom) ||
                            (x >= b.left && x < b.right && y >= b.top && y < b.bottom);
        if (!inside) {
          ASSERT_EQ(*f.frame.Y(x, y), *bf.Y(x, y)) << size << " " << x << "," << y;
        } else {
          changedInside += *f.frame.Y(x, y) != *bf.Y(x, y);
        }
      }
    }
    printf("face %.0f: %lld eye pixels changed\n", size, static_cast<long long>(changedInside));
    EXPECT_GT(changedInside, 200) << size;
    // Chroma is not touched.
    EXPECT_TRUE(std::equal(f.frame.bytes.begin() + 800 * 600, f.frame.bytes.end(), before.bytes.begin() + 800 * 600));
  }
}

}  // namespace
