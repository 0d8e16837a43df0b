#include "vfm_deform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vfm_curve.h"
#include "vfm_image.h"
#include "vfm_kernels.h"
#include "vfm_mask.h"
#include "vfm_spline.h"

namespace {

std::vector<int32_t> v(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

struct OwnedMask {
  AreaMask m{};
  explicit OwnedMask(Rect r, uint8_t fill) {
    EXPECT_EQ(vfmAreaMaskCreate(nullptr, &m, &r), 0);
    vfmAreaMaskSet(&m, fill);
  }
  ~OwnedMask() { vfmAreaMaskRelease(nullptr, &m); }
  uint8_t& at(int x, int y) { return m.pData[(y - m.rcMask.top) * m.lPitch + (x - m.rcMask.left)]; }
};

TEST(VfmThreePoints, PointsAndRectangles) {
  const Point s[3] = {{0, 0}, {20, 0}, {10, 10}};
  Point out;
  const Point pt{7, 3};
  EXPECT_EQ(vfmDeformPtByThreePts(&out, &pt, s, s)->x, 7);
  EXPECT_EQ(out.y, 3);
  const Rect r{2, 3, 22, 13};
  Rect o;
  vfmDeformRectByThreePts(&o, &r, s, s);
  EXPECT_EQ(v(o), v(r));
  const Point t[3] = {{10, 5}, {30, 5}, {20, 15}};
  vfmDeformRectByThreePts(&o, &r, s, t);
  EXPECT_EQ(v(o), (std::vector<int32_t>{12, 8, 32, 18}));
  // Collinear sources: the input comes back, the warps refuse.
  const Point line[3] = {{0, 0}, {5, 5}, {10, 10}};
  vfmDeformRectByThreePts(&o, &r, line, t);
  EXPECT_EQ(v(o), v(r));
  vfmDeformPtByThreePts(&out, &pt, line, t);
  EXPECT_EQ(out.x, 7);
  OwnedMask src(Rect{0, 0, 20, 10}, 200), dst(Rect{0, 0, 30, 20}, 9);
  EXPECT_EQ(vfmDeformMaskByThreePts(nullptr, &src.m, line, t, &dst.m, nullptr, 0), -2);
  EXPECT_EQ(dst.at(15, 10), 9);
  // Affine coefficients of a known map (scale 2, shear, shift).
  float c[6];
  const Point d[3] = {{3, 4}, {43, 4}, {23, 24}};
  ASSERT_EQ(_GetAffineByThreePts(s, d, c), 0);
  const float want[6] = {2, 0, 3, 0, 2, 4};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(c[i], want[i], 1e-4) << i;
}

TEST(VfmThreePoints, MaskWarpModes) {
  // Identity warp copies the interior, never samples the last column and row.
  OwnedMask src(Rect{0, 0, 8, 6}, 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) src.at(x, y) = static_cast<uint8_t>(10 * x + y);
  const Point s[3] = {{0, 0}, {6, 0}, {0, 4}};
  OwnedMask dst(Rect{0, 0, 8, 6}, 255);
  ASSERT_EQ(vfmDeformMaskByThreePts(nullptr, &src.m, s, s, &dst.m, nullptr, 0), 0);
  EXPECT_EQ(dst.at(3, 2), src.at(3, 2));
  EXPECT_EQ(dst.at(7, 2), 255);
  EXPECT_EQ(dst.at(2, 5), 255);
  // vfmfunMax onto 255 stays 255.
  OwnedMask top(Rect{0, 0, 8, 6}, 255);
  vfmDeformMaskByThreePts(nullptr, &src.m, s, s, &top.m, vfmfunMax, 0);
  EXPECT_EQ(top.at(3, 2), 255);

  // Half size with mode 4 splats; unhit pixels keep the fill.
  OwnedMask big(Rect{0, 0, 40, 40}, 100);
  const Point bs[3] = {{0, 0}, {40, 0}, {0, 40}}, hs[3] = {{0, 0}, {20, 0}, {0, 20}};
  OwnedMask half(Rect{0, 0, 30, 30}, 7);
  ASSERT_EQ(vfmDeformMaskByThreePts(nullptr, &big.m, bs, hs, &half.m, nullptr, 4), 0);
  EXPECT_EQ(half.at(5, 5), 100);
  EXPECT_EQ(half.at(25, 25), 7);
  // Mode 3 shrinks first; a destination larger than the source warps directly.
  OwnedMask shrunk(Rect{0, 0, 20, 20}, 7);
  ASSERT_EQ(vfmDeformMaskByThreePts(nullptr, &big.m, bs, hs, &shrunk.m, nullptr, 3), 0);
  EXPECT_EQ(shrunk.at(5, 5), 100);
  OwnedMask larger(Rect{0, 0, 50, 50}, 7), direct(Rect{0, 0, 50, 50}, 7);
  vfmDeformMaskByThreePts(nullptr, &big.m, bs, bs, &larger.m, nullptr, 3);
  vfmDeformMaskByThreePts(nullptr, &big.m, bs, bs, &direct.m, nullptr, 0);
  EXPECT_EQ(std::vector<uint8_t>(larger.m.pData, larger.m.pData + 52 * 50),
            std::vector<uint8_t>(direct.m.pData, direct.m.pData + 52 * 50));
  // Collinear destination points in the kernel paint nothing.
  const Point col[3] = {{0, 0}, {5, 0}, {10, 0}};
  OwnedMask untouched(Rect{0, 0, 10, 10}, 3);
  vfmDeformByThreePts_Arm(&big.m, bs, col, &untouched.m, nullptr);
  EXPECT_EQ(untouched.at(4, 4), 3);
}

TEST(VfmThreePoints, CreateMaskAndImage) {
  OwnedMask src(Rect{0, 0, 20, 10}, 180);
  const Point s[3] = {{0, 0}, {20, 0}, {0, 10}}, t[3] = {{-5, 2}, {15, 2}, {-5, 12}};
  AreaMask out{};
  ASSERT_EQ(vfmCreateMaskByThreePts(nullptr, &src.m, s, t, &out, 0, 0), 0);
  EXPECT_EQ(v(out.rcMask), (std::vector<int32_t>{0, 2, 15, 12}));
  EXPECT_EQ(out.pData[3 * out.lPitch + 4], 180);
  vfmAreaMaskRelease(nullptr, &out);
  // Column-bending warp with p0 and p2 on one vertical line.
  const Point vert[3] = {{5, 0}, {8, 4}, {5, 9}};
  EXPECT_EQ(vfmCreateMaskByThreePts(nullptr, &src.m, vert, t, &out, 6, 0), -2);
  vfmAreaMaskRelease(nullptr, &out);
  // The curve warps produce a mask covering the destination triple.
  const Point ms[3] = {{1, 6}, {10, 1}, {19, 6}}, md[3] = {{31, 26}, {40, 20}, {49, 26}};
  for (int mode : {5, 6}) {
    ASSERT_EQ(vfmCreateMaskByThreePts(nullptr, &src.m, ms, md, &out, mode, 0), 0) << mode;
    EXPECT_LE(out.rcMask.left, 32) << mode;
    EXPECT_GE(out.rcMask.right, 48) << mode;
    vfmAreaMaskRelease(nullptr, &out);
  }
  // Images: a BGR source with a gray destination is refused.
  InteriorImg bgr{}, gray{}, made{};
  ASSERT_EQ(vfmImgCreate(nullptr, &bgr, VFM_IMG_BGR, 20, 10), 0);
  ASSERT_EQ(vfmImgCreate(nullptr, &gray, VFM_IMG_GRAY, 20, 10), 0);
  vfmImgSet(&bgr, 77);
  EXPECT_EQ(vfmDeformImgByThreePts(nullptr, &bgr, 0, 0, s, s, &gray, 0, 0, nullptr, 0), -101);
  const Rect sr{0, 0, 20, 10};
  Rect orr;
  const Point moved[3] = {{10, 5}, {30, 5}, {10, 15}};
  ASSERT_EQ(vfmCreateImgByThreePts(nullptr, &bgr, &sr, s, moved, &made, &orr, 0, 0), 0);
  EXPECT_EQ(v(orr), (std::vector<int32_t>{10, 5, 30, 15}));
  EXPECT_EQ(made.ppu8Plane[0][3 * made.pi32Pitch[0] + 3 * 4], 77);
  vfmImgRelease(nullptr, &made);
  vfmImgRelease(nullptr, &bgr);
  vfmImgRelease(nullptr, &gray);
}

TEST(VfmSpline, Curves) {
  FeatureCurve c{};
  const Point line[3] = {{0, 0}, {8, 4}, {16, 8}};
  ASSERT_EQ(CreateBSpline(nullptr, line, 3, &c, 1), 0);
  ASSERT_EQ(c.lPointNum, 6);
  for (int i = 0; i < c.lPointNum; ++i) EXPECT_NEAR(c.pPoints[i].y * 2, c.pPoints[i].x, 1) << i;
  EXPECT_EQ(c.pPoints[5].x, 16);
  vfmReleaseCurve(nullptr, &c);
  const Point two[2] = {{0, 0}, {12, 0}};
  ASSERT_EQ(CreateBSpline(nullptr, two, 2, &c, 1), 0);
  EXPECT_EQ(c.lPointNum, 4);
  EXPECT_EQ(c.pPoints[0].x, 0);
  EXPECT_EQ(c.pPoints[3].x, 12);
  vfmReleaseCurve(nullptr, &c);
  const Point rep[3] = {{4, 4}, {4, 4}, {20, 4}};
  ASSERT_EQ(CreateBSpline(nullptr, rep, 3, &c, 1), 0);
  EXPECT_EQ(c.lPointNum, 2 + 5);
  EXPECT_EQ(c.pPoints[1].x, 4);
  vfmReleaseCurve(nullptr, &c);
  const Point one[2] = {{10, 20}, {14, 20}};
  ASSERT_EQ(CreateBSpline(nullptr, one, 2, &c, 32768), 0);
  EXPECT_EQ(c.pPoints[0].x, 327680);
  EXPECT_EQ(c.pPoints[0].y, 655360);
  vfmReleaseCurve(nullptr, &c);
}

TEST(VfmSpline, DeformationWarps) {
  InteriorImg src{};
  ASSERT_EQ(vfmImgCreate(nullptr, &src, VFM_IMG_GRAY, 24, 24), 0);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) src.ppu8Plane[0][y * src.pi32Pitch[0] + x] = static_cast<uint8_t>(5 * x + 3 * y);
  // Control points related by one affine map (shift by (3, 2)): affine least squares
  // reproduces it inside the target.
  const Point p[4] = {{4, 4}, {18, 5}, {6, 19}, {17, 17}};
  Point q[4];
  for (int i = 0; i < 4; ++i) q[i] = Point{p[i].x + 3, p[i].y + 2};
  for (int mode : {0, 1, 2, 3}) {
    InteriorImg out{};
    Point tl{};
    ASSERT_EQ(vfmDeformation(nullptr, &src, &out, &tl, p, q, 4, 9, mode), 0) << mode;
    const int x = 12, y = 11;  // target point
    const uint8_t got = out.ppu8Plane[0][(y - tl.y) * out.pi32Pitch[0] + (x - tl.x)];
    EXPECT_NEAR(got, src.ppu8Plane[0][(y - 2) * src.pi32Pitch[0] + (x - 3)], 1) << mode;
    if (mode < 3) {
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out.ppu8Plane[0][(q[i].y - tl.y) * out.pi32Pitch[0] + (q[i].x - tl.x)],
                  src.ppu8Plane[0][p[i].y * src.pi32Pitch[0] + p[i].x]) << mode;
    }
    vfmImgRelease(nullptr, &out);
  }
  InteriorImg none{};
  Point tl{77, 77};
  EXPECT_EQ(vfmDeformation(nullptr, &src, &none, &tl, p, q, 4, 9, 4), 0);
  EXPECT_EQ(tl.x, 77);
  EXPECT_EQ(none.ppu8Plane[0], nullptr);
  InteriorImg yuyv{};
  ASSERT_EQ(vfmImgCreate(nullptr, &yuyv, VFM_IMG_YUYV, 8, 8), 0);
  EXPECT_EQ(vfmDeformation(nullptr, &yuyv, &none, &tl, p, q, 4, 9, 0), -101);
  yuyv.u32PixelFormat = VFM_IMG_RGB16;
  EXPECT_EQ(vfmDeformation(nullptr, &yuyv, &none, &tl, p, q, 4, 9, 0), -101);
  EXPECT_EQ(none.ppu8Plane[0], nullptr);
  vfmImgRelease(nullptr, &yuyv);

  // Every allocation failing in turn: an error and nothing left in the pool.
  std::vector<uint8_t> arena(64 * 1024);
  for (uint32_t size = 256; size < 8192; size += 256) {
    MMemMgr pool = MMemMgrCreate(arena.data(), size);
    const uint32_t free0 = GetMaxAllocMemSize(pool);
    for (int mode : {0, 3}) {
      InteriorImg out{};
      Point t{};
      const int32_t r = vfmDeformation(pool, &src, &out, &t, p, q, 4, 9, mode);
      EXPECT_TRUE(r == 0 || r == -201) << size;
      vfmImgRelease(pool, &out);
      EXPECT_EQ(GetMaxAllocMemSize(pool), free0) << size << " mode " << mode;
    }
    MMemMgrDestroy(pool);
  }
  vfmImgRelease(nullptr, &src);
}

}  // namespace
