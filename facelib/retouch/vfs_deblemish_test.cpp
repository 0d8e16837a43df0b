// Deblemish through the shared library: the entry's refusals, the working-grid
// zoom by face size, a dark spot painted on a rendered cheek cloned away with
// nothing changed far from it, and the 16-point key points matching the 95-point ones.
#include "vfs_deblemish.h"
#include "vfs_test_support.h"

namespace {

using vfstest::Engine;

// A dark round spot of radius 4 on the first cheek of a rendered face.
struct Spotted {
  vfstest::Face f{640, 480, synthface::kNv21, 260};
  Point c{};
  Spotted() {
    const Point* p = f.outline.data();
    c = {p[39].x + 4, (p[39].y + p[75].y) / 2 + 4};
    for (int32_t y = -4; y <= 4; ++y)
      for (int32_t x = -4; x <= 4; ++x)
        if (x * x + y * y <= 16) *f.frame.Y(c.x + x, c.y + y) = static_cast<uint8_t>(*f.frame.Y(c.x + x, c.y + y) - 60);
  }
  double Mean(int32_t r0, int32_t r1) {
    double s = 0;
    int n = 0;
    for (int32_t y = -r1; y <= r1; ++y)
      for (int32_t x = -r1; x <= r1; ++x)
        if (x * x + y * y <= r1 * r1 && x * x + y * y >= r0 * r0) s += *f.frame.Y(c.x + x, c.y + y), ++n;
    return s / n;
  }
};

TEST(VfsDeblemish, RefusalsAndZoomByFaceSize) {
  vfstest::Face f(640, 480, synthface::kNv21, 220);
  Engine en(0x100000);
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &f.info), 0);
  EXPECT_EQ(LIB(VFS_Deblemish)(nullptr, &f.frame.img, &f.frame.img, 0, 0), -101);
  EXPECT_EQ(LIB(VFS_Deblemish)(en.e, nullptr, &f.frame.img, 0, 0), -100);
  EXPECT_STREQ(LIB(VFS_GetDeblemishVersion)()->Version, "Velmora_Deblemish_3.1.0.1");
  EXPECT_STREQ(LIB(VFS_GetDeblemishVersion)()->BuildDate, "09/11/2014");
  VFS_OUTLINE o20 = {f.outline.data(), 20};
  VFS_FACEINFO t = f.info;
  t.pFaceOutline = &o20;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &t), 0);
  EXPECT_EQ(LIB(VFS_Deblemish)(en.e, &f.frame.img, &f.frame.img, 0, 0), -1302);
  // A 150 x 150 face is skipped; 150 x 151, 151 x 150 and 150 x 200 work at zoom 1; 600
  // wide at zoom 2; a face 360 high with no width, or a negative one, is skipped.
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &f.frame.img, &f.info), 0);
  VFS_OFFSCREEN out{};
  ASSERT_EQ(LIB(VFS_SkinMaskDetect)(en.e, 0, nullptr, &out), 0);
  ImgMask fm{out.pData, out.lPitch, out.lWidth, out.lHeight, {0, 0, out.lWidth, out.lHeight}};
  VFS_OFFSCREEN img{};
  VFS_TransToInteriorImgFmt(&img, &f.frame.img);
  const struct {
    Rect face;
    int32_t zoom;
  } cases[] = {{{200, 150, 350, 300}, 0},      {{200, 150, 350, 301}, 65536}, {{200, 150, 351, 300}, 65536},
               {{200, 150, 350, 350}, 65536}, {{20, 20, 620, 460}, 131072},
               {{200, 100, 200, 460}, 0},      {{350, 100, 200, 460}, 0}};  // no width: nothing to clean
  for (const auto& c : cases) {
    std::vector<Point> keys(16);
    std::vector<Point> k95(f.outline.begin(), f.outline.end());
    VFS_OUTLINE src = {k95.data(), 95};
    // Key points of the rendered face (they must lie on the grid).
    static const int32_t idx[16] = {39, 45, 51, 57, 19, 24, 29, 34, 75, 78, 81, 84, 67, 3, 15, 9};
    for (int i = 0; i < 16; ++i) keys[i] = src.pPoint[idx[i]];
    VFS_OUTLINE ko = {keys.data(), 16};
    RT31BlemishMask b{};
    const int32_t r = LIB(RT31CreateBlemishMask)(nullptr, &img, &fm, &c.face, &ko, 1, &b);
    EXPECT_TRUE(r == 0 || r == -701) << r;
    EXPECT_EQ(b.lZoom, c.zoom) << c.face.right - c.face.left;
    LIB(RT31ReleaseBlemishMask)(nullptr, &b);
  }
}

TEST(VfsDeblemish, DarkSpotOnTheCheekIsClonedAway) {
  Spotted s;
  Engine en(0x100000);
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &s.f.frame.img, &s.f.info), 0);
  const double spot0 = s.Mean(0, 3), ring0 = s.Mean(7, 10);
  vfstest::Frame before = s.f.frame;
  ASSERT_EQ(LIB(VFS_Deblemish)(en.e, &s.f.frame.img, &s.f.frame.img, 0, 0), 0);
  const double spot1 = s.Mean(0, 3), ring1 = s.Mean(7, 10);
  printf("spot mean %.1f -> %.1f, surround %.1f -> %.1f\n", spot0, spot1, ring0, ring1);
  EXPECT_LT(std::abs(spot1 - ring1), 8.0);
  // Far from the spot nothing changes.
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x)
      if (std::abs(x - s.c.x) > 40 || std::abs(y - s.c.y) > 40) {
        ASSERT_EQ(*s.f.frame.Y(x, y), *before.Y(x, y)) << x << "," << y;
      }
  // A 16-point outline with the corresponding points gives the same bytes.
  Spotted t;
  const Point* p = t.f.outline.data();
  std::vector<Point> o16 = {p[39], p[19], p[24], p[45], p[51], p[29], p[34], p[57],
                            p[75], p[78], p[81], p[84], p[3],  p[15], p[9],
                            {(p[67].x + p[70].x + 1) / 2, (p[67].y + p[70].y + 1) / 2}};
  VFS_OUTLINE ol = {o16.data(), 16};
  VFS_FACEINFO info = t.f.info;
  info.pFaceOutline = &ol;
  Engine e2(0x100000);
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(e2.e, &t.f.frame.img, &info), 0);
  // The skin mask must be the same as the 95-point one: set it from the first engine's mask.
  VFS_OFFSCREEN m{};
  Engine e3(0x100000);
  Spotted u;
  ASSERT_EQ(LIB(VFS_ResetFacesInImage)(e3.e, &u.f.frame.img, &u.f.info), 0);
  ASSERT_EQ(LIB(VFS_SkinMaskDetect)(e3.e, 0, nullptr, &m), 0);
  ASSERT_EQ(LIB(VFS_SkinMaskSet)(e2.e, &m), 0);
  ASSERT_EQ(LIB(VFS_Deblemish)(e2.e, &t.f.frame.img, &t.f.frame.img, 0, 0), 0);
  EXPECT_EQ(t.f.frame.bytes, s.f.frame.bytes);
}

}  // namespace
