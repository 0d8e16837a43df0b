#include "vfm_deform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "vfm_curve.h"
#include "vfm_image.h"
#include "vfm_kernels.h"
#include "vfm_mask.h"
#include "mmem.h"
#include "vfm_resample.h"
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
  // A quarter turn with a shift: each output edge comes from one mapped corner.
  const Point turned[3] = {{40, 7}, {40, 27}, {30, 17}};  // (x, y) -> (40 - y, 7 + x)
  vfmDeformRectByThreePts(&o, &r, s, turned);
  EXPECT_EQ(v(o), (std::vector<int32_t>{27, 9, 37, 29}));
  const Point q{5, 9};
  vfmDeformPtByThreePts(&out, &q, s, turned);
  EXPECT_EQ(out.x, 31);
  EXPECT_EQ(out.y, 12);
  // (x, y) -> (x + y, y - x + 30): the top-left corner alone gives the smallest X.
  const Point sheared[3] = {{0, 30}, {20, 10}, {20, 30}};
  vfmDeformRectByThreePts(&o, &r, s, sheared);
  EXPECT_EQ(v(o), (std::vector<int32_t>{5, 11, 35, 41}));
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
  // A destination one pixel wide or one row tall is still warped.
  for (const Rect& r : {Rect{3, 0, 4, 6}, Rect{0, 2, 8, 3}}) {
    OwnedMask thin(r, 255);
    ASSERT_EQ(vfmDeformMaskByThreePts(nullptr, &src.m, s, s, &thin.m, nullptr, 0), 0);
    EXPECT_EQ(thin.at(3, 2), src.at(3, 2)) << r.right;
  }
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
  // Collinear source points away from the origin are refused too.
  const Point slope[3] = {{2, 1}, {4, 2}, {6, 3}};
  EXPECT_EQ(vfmDeformMaskByThreePts(nullptr, &src.m, slope, s, &dst.m, nullptr, 0), VFM_ERR_ARG);
}

// The shrinking and splatting modes in pools of every size up to what they need:
// success or -201, and never a block left behind.
TEST(VfmThreePoints, WarpsInTightPoolsLeaveNothingAllocated) {
  OwnedMask big(Rect{0, 0, 40, 40}, 100);
  const Point bs[3] = {{0, 0}, {40, 0}, {0, 40}}, hs[3] = {{0, 0}, {20, 0}, {0, 20}};
  std::vector<uint8_t> arena(1 << 14);
  for (int mode : {3, 4}) {
    int ok = 0, failed = 0;
    for (uint32_t size = 64; size < arena.size(); size += 64) {
      MMemMgr pool = MMemMgrCreate(arena.data(), size);
      if (pool == nullptr) continue;
      const uint32_t free0 = GetMaxAllocMemSize(pool);
      OwnedMask half(Rect{0, 0, 18, 18}, 7);
      const int32_t r = vfmDeformMaskByThreePts(pool, &big.m, bs, hs, &half.m, nullptr, mode);
      ASSERT_TRUE(r == 0 || r == VFM_ERR_NOMEM) << mode << " " << size;
      (r == 0 ? ok : failed)++;
      EXPECT_EQ(GetMaxAllocMemSize(pool), free0) << mode << " " << size;
      if (r == 0) {
        EXPECT_EQ(half.at(5, 5), 100) << mode << " " << size;
      }
      MMemMgrDestroy(pool);
    }
    EXPECT_GT(ok, 0) << mode;
    EXPECT_GT(failed, 0) << mode;
  }
}

// The curve warps in pools of every size up to what they need: success or -201, and
// after the caller's release of the out mask nothing is left behind.
TEST(VfmThreePoints, CurveWarpsInTightPoolsLeaveNothingAllocated) {
  OwnedMask src(Rect{0, 0, 20, 10}, 180);
  const Point ms[3] = {{1, 6}, {10, 1}, {19, 6}}, md[3] = {{31, 26}, {40, 20}, {49, 26}};
  std::vector<uint8_t> arena(1 << 15);
  for (int mode : {5, 6}) {
    int ok = 0, failed = 0;
    for (uint32_t size = 64; size < arena.size(); size += 32) {
      MMemMgr pool = MMemMgrCreate(arena.data(), size);
      if (pool == nullptr) continue;
      const uint32_t free0 = GetMaxAllocMemSize(pool);
      AreaMask out{};
      const int32_t r = vfmCreateMaskByThreePts(pool, &src.m, ms, md, &out, mode, 0);
      ASSERT_TRUE(r == 0 || r == VFM_ERR_NOMEM) << mode << " " << size;
      (r == 0 ? ok : failed)++;
      vfmAreaMaskRelease(pool, &out);
      ASSERT_EQ(GetMaxAllocMemSize(pool), free0) << mode << " " << size;
      MMemMgrDestroy(pool);
    }
    EXPECT_GT(ok, 0) << mode;
    EXPECT_GT(failed, 3) << mode;
  }
}

TEST(VfmThreePoints, CreateMaskAndImage) {
  OwnedMask src(Rect{0, 0, 20, 10}, 180);
  const Point s[3] = {{0, 0}, {20, 0}, {0, 10}}, t[3] = {{-5, 2}, {15, 2}, {-5, 12}};
  AreaMask out{};
  ASSERT_EQ(vfmCreateMaskByThreePts(nullptr, &src.m, s, t, &out, 0, 0), 0);
  EXPECT_EQ(v(out.rcMask), (std::vector<int32_t>{0, 2, 15, 12}));
  EXPECT_EQ(out.pData[3 * out.lPitch + 4], 180);
  vfmAreaMaskRelease(nullptr, &out);
  const Point up[3] = {{2, -3}, {22, -3}, {2, 7}};  // above the top: clipped at row 0
  ASSERT_EQ(vfmCreateMaskByThreePts(nullptr, &src.m, s, up, &out, 0, 0), 0);
  EXPECT_EQ(v(out.rcMask), (std::vector<int32_t>{2, 0, 22, 7}));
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
  EXPECT_EQ(made.i32Width, 20);  // the image covers the warped rectangle
  EXPECT_EQ(made.i32Height, 10);
  EXPECT_EQ(made.u32PixelFormat, static_cast<uint32_t>(VFM_IMG_BGR));
  EXPECT_EQ(made.ppu8Plane[0][3 * made.pi32Pitch[0] + 3 * 4], 77);
  vfmImgRelease(nullptr, &made);
  vfmImgRelease(nullptr, &bgr);
  vfmImgRelease(nullptr, &gray);
}

// Ten Jacobi sweeps from x = rhs / main, the solution written over rhs.
TEST(VfmSpline, TridiagonalSolveIsTenJacobiSweeps) {
  // sub[0] and super[n - 1] lie outside the system and are not used.
  const float sub[4] = {7, 1, -2, 0.5f}, mainD[4] = {4, 5, 6, 3}, super[4] = {1, -1, 2, 9};
  for (int n : {1, 2, 3, 4}) {
    float rhs[4] = {3, -7, 11, 2}, want[4], x[4];
    for (int i = 0; i < n; ++i) x[i] = rhs[i] / mainD[i];
    for (int sweep = 0; sweep < 10; ++sweep) {
      float next[4];
      for (int i = 0; i < n; ++i) {
        float num = rhs[i];
        if (i > 0) num -= sub[i] * x[i - 1];
        if (i < n - 1) num -= super[i] * x[i + 1];
        next[i] = num / mainD[i];
      }
      std::copy(next, next + n, x);
    }
    std::copy(x, x + n, want);
    ASSERT_EQ(vfmSolveTridiagonal(nullptr, sub, mainD, super, rhs, n), 0) << n;
    for (int i = 0; i < n; ++i) EXPECT_FLOAT_EQ(rhs[i], want[i]) << n << " " << i;
    const float given[4] = {3, -7, 11, 2};
    if (n < 4) {
      EXPECT_EQ(rhs[n], given[n]) << n;  // past the system: untouched
    }
  }
  float none = 5;
  EXPECT_EQ(vfmSolveTridiagonal(nullptr, sub, mainD, super, &none, 0), 0);
  EXPECT_EQ(none, 5);
  // A diagonal entry of at most 1e-6 in size is not divided by.
  const float tiny = 1e-6f, zero = 0;
  float one = 2;
  ASSERT_EQ(vfmSolveTridiagonal(nullptr, &zero, &tiny, &zero, &one, 1), 0);
  EXPECT_EQ(one, 2);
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

namespace {

// The affine map taking three points onto three others, solved in double precision
// by Cramer's rule: X = c0 x + c1 y + c2, Y = c3 x + c4 y + c5.
struct Affine {
  double c[6];
  void at(double x, double y, double* X, double* Y) const {
    *X = c[0] * x + c[1] * y + c[2];
    *Y = c[3] * x + c[4] * y + c[5];
  }
};

Affine solveAffine(const Point* from, const Point* to) {
  const double x0 = from[0].x, y0 = from[0].y, x1 = from[1].x, y1 = from[1].y, x2 = from[2].x, y2 = from[2].y;
  const double det = x0 * (y1 - y2) - y0 * (x1 - x2) + (x1 * y2 - x2 * y1);
  Affine a{};
  for (int row = 0; row < 2; ++row) {
    const double v0 = row ? to[0].y : to[0].x, v1 = row ? to[1].y : to[1].x, v2 = row ? to[2].y : to[2].x;
    a.c[3 * row + 0] = (v0 * (y1 - y2) - y0 * (v1 - v2) + (v1 * y2 - v2 * y1)) / det;
    a.c[3 * row + 1] = (x0 * (v1 - v2) - v0 * (x1 - x2) + (x1 * v2 - x2 * v1)) / det;
    a.c[3 * row + 2] = (x0 * (y1 * v2 - y2 * v1) - y0 * (x1 * v2 - x2 * v1) + v0 * (x1 * y2 - x2 * y1)) / det;
  }
  return a;
}

// The direct mask warp: destination to source in 16.16 (coefficients truncated),
// the 2x2 neighbourhood inside the source, bilinear with 16-bit fractions.
template <typename Op>
void referenceWarp(const AreaMask& src, const Point* sp, const Point* dp, AreaMask& dst, Op op) {
  const Affine inv = solveAffine(dp, sp);
  int64_t k[6];
  for (int i = 0; i < 6; ++i) k[i] = static_cast<int64_t>(inv.c[i] * 65536.0);
  const Rect& s = src.rcMask;
  const Rect& d = dst.rcMask;
  for (int32_t y = d.top; y < d.bottom; ++y)
    for (int32_t x = d.left; x < d.right; ++x) {
      const int64_t sx = k[0] * x + k[1] * y + k[2], sy = k[3] * x + k[4] * y + k[5];
      const int64_t xi = sx >> 16, yi = sy >> 16;
      if (xi < s.left || xi + 1 >= s.right || yi < s.top || yi + 1 >= s.bottom) continue;
      const int32_t fx = static_cast<int32_t>(sx & 0xFFFF), fy = static_cast<int32_t>(sy & 0xFFFF);
      auto p = [&](int64_t px, int64_t py) -> int32_t { return src.pData[(py - s.top) * src.lPitch + (px - s.left)]; };
      const int32_t a = p(xi, yi) + ((fx * (p(xi + 1, yi) - p(xi, yi))) >> 16);
      const int32_t b = p(xi, yi + 1) + ((fx * (p(xi + 1, yi + 1) - p(xi, yi + 1))) >> 16);
      uint8_t& out = dst.pData[(y - d.top) * dst.lPitch + (x - d.left)];
      out = static_cast<uint8_t>(op(out, a + ((fy * (b - a)) >> 16)));
    }
}

std::vector<uint8_t> rows(const AreaMask& m) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < m.rcMask.bottom - m.rcMask.top; ++y)
    out.insert(out.end(), m.pData + y * m.lPitch, m.pData + y * m.lPitch + (m.rcMask.right - m.rcMask.left));
  return out;
}

uint8_t pattern(int x, int y) { return static_cast<uint8_t>((x * 37 + y * 11 + x * y * 5) & 0xFF); }

void fillPattern(OwnedMask& m) {
  for (int y = m.m.rcMask.top; y < m.m.rcMask.bottom; ++y)
    for (int x = m.m.rcMask.left; x < m.m.rcMask.right; ++x) m.at(x, y) = pattern(x, y);
}

// Destination (0,0), (8,0), (0,8) goes to source (4,6), (10,4), (6,10): the inverse
// map sx = 0.75x + 0.25y + 4, sy = -0.25x + 0.5y + 6 is exact in binary.
const Point kWarpSrc[3] = {{4, 6}, {10, 4}, {6, 10}};
const Point kWarpDst[3] = {{0, 0}, {8, 0}, {0, 8}};

uint32_t meanOf(uint32_t a, uint32_t b) { return (a + b) / 2; }

TEST(VfmThreePoints, DirectWarpMatchesBilinearReference) {
  OwnedMask src(Rect{3, 2, 19, 16}, 0);
  fillPattern(src);
  struct Case {
    const char* name;
    VfmTestFunc combine;
    uint32_t (*op)(uint32_t, uint32_t);
  };
  const Case cases[] = {
      {"plain", nullptr, [](uint32_t, uint32_t v) { return v; }},
      {"max", vfmfunMax, [](uint32_t o, uint32_t v) { return o > v ? o : v; }},
      {"sub", vfmfunSub, [](uint32_t o, uint32_t v) { return o > v ? o - v : 0u; }},
      {"other", meanOf, meanOf},
  };
  for (const Case& c : cases) {
    for (int mode : {0, 3, 4}) {  // a destination larger than the source warps directly in every mode
      OwnedMask got(Rect{0, 0, 20, 18}, 0), want(Rect{0, 0, 20, 18}, 0);
      for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 20; ++x) got.at(x, y) = want.at(x, y) = static_cast<uint8_t>(120 + x - y);
      referenceWarp(src.m, kWarpSrc, kWarpDst, want.m, c.op);
      ASSERT_EQ(vfmDeformMaskByThreePts(nullptr, &src.m, kWarpSrc, kWarpDst, &got.m, c.combine, mode), 0);
      EXPECT_EQ(rows(got.m), rows(want.m)) << c.name << " mode " << mode;
    }
  }
  // The same warp through gray images at their placements.
  InteriorImg si{}, di{};
  ASSERT_EQ(vfmImgCreate(nullptr, &si, VFM_IMG_GRAY, 16, 14), 0);
  ASSERT_EQ(vfmImgCreate(nullptr, &di, VFM_IMG_GRAY, 15, 12), 0);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 16; ++x) si.ppu8Plane[0][y * si.pi32Pitch[0] + x] = pattern(x + 3, y + 2);
  vfmImgSet(&di, 9);
  OwnedMask want(Rect{2, 1, 17, 13}, 9);
  referenceWarp(src.m, kWarpSrc, kWarpDst, want.m, [](uint32_t, uint32_t v) { return v; });
  ASSERT_EQ(vfmDeformImgByThreePts(nullptr, &si, 3, 2, kWarpSrc, kWarpDst, &di, 2, 1, nullptr, 0), 0);
  const AreaMask view{di.ppu8Plane[0], di.pi32Pitch[0], Rect{2, 1, 17, 13}};
  EXPECT_EQ(rows(view), rows(want.m));
  vfmImgRelease(nullptr, &si);
  vfmImgRelease(nullptr, &di);
  // An empty source or destination rectangle writes nothing.
  OwnedMask keep(Rect{0, 0, 20, 18}, 44);
  AreaMask empty = src.m;
  empty.rcMask.right = empty.rcMask.left;
  EXPECT_EQ(vfmDeformMaskByThreePts(nullptr, &empty, kWarpSrc, kWarpDst, &keep.m, nullptr, 0), 0);
  empty = src.m;
  empty.rcMask.bottom = empty.rcMask.top;
  EXPECT_EQ(vfmDeformMaskByThreePts(nullptr, &empty, kWarpSrc, kWarpDst, &keep.m, nullptr, 0), 0);
  EXPECT_EQ(rows(keep.m), std::vector<uint8_t>(20 * 18, 44));
}

TEST(VfmThreePoints, SplattingMatchesWeightedMeans) {
  // Forward map X = 1 + 0.375x + 0.0625y, Y = 2 + 0.09375x + 0.375y (exact in binary).
  OwnedMask src(Rect{0, 0, 32, 32}, 0);
  fillPattern(src);
  const Point sp[3] = {{0, 0}, {32, 0}, {0, 32}}, dp[3] = {{1, 2}, {13, 5}, {3, 14}};
  // The same source placed at (2, 3): its pixel (x, y) is model point (x + 2, y + 3).
  OwnedMask moved(Rect{2, 3, 34, 35}, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) moved.at(x + 2, y + 3) = src.at(x, y);
  const Point mp[3] = {{2, 3}, {34, 3}, {2, 35}};
  const Affine fwd = solveAffine(sp, dp);
  float coef[6];
  ASSERT_EQ(_GetAffineByThreePts(sp, dp, coef), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(static_cast<double>(coef[i]), fwd.c[i]) << i;
  // A destination the map stays inside of, and a smaller one whose right and bottom
  // edges it crosses (the pixels whose last neighbour falls past them are dropped).
  for (const Rect& d : {Rect{1, 1, 17, 17}, Rect{1, 1, 12, 12}}) {
    SCOPED_TRACE(d.right);
    const int dw = d.right - d.left, dh = d.bottom - d.top;
    std::vector<int64_t> weights(dw * dh, 0), sums(dw * dh, 0);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        double X, Y;
        fwd.at(x, y, &X, &Y);
        const int32_t xq = static_cast<int32_t>((X - d.left) * 256), yq = static_cast<int32_t>((Y - d.top) * 256);
        const int32_t xi = xq >> 8, yi = yq >> 8, fx = xq & 255, fy = yq & 255;
        if (yi < 0 || yi + 1 >= dh || xi < 0 || xi + 1 >= dw) continue;
        const int32_t w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
        const int at[4] = {yi * dw + xi, yi * dw + xi + 1, (yi + 1) * dw + xi, (yi + 1) * dw + xi + 1};
        for (int k = 0; k < 4; ++k) {
          weights[at[k]] += w[k];
          sums[at[k]] += static_cast<int64_t>(src.at(x, y)) * w[k];
        }
      }
    OwnedMask want(d, 7);
    int written = 0;
    for (int i = 0; i < dw * dh; ++i)
      if (weights[i] >= 1 && weights[i] <= 0xFFFFFE) {
        want.m.pData[(i / dw) * want.m.lPitch + i % dw] = static_cast<uint8_t>(sums[i] / weights[i]);
        ++written;
      }
    ASSERT_GT(written, dw * dh / 2);
    ASSERT_LT(written, dw * dh);
    // The destination is a window of a wider canvas: nothing outside it is written.
    std::vector<uint8_t> canvas(24 * 20, 7);
    for (const Point* from : {sp, mp}) {
      std::fill(canvas.begin(), canvas.end(), 7);
      AreaMask got{canvas.data() + 2 * 24 + 3, 24, d};
      ASSERT_EQ(vfmDeformMaskByThreePts(nullptr, from == sp ? &src.m : &moved.m, from, dp, &got, nullptr, 4), 0);
      EXPECT_EQ(rows(got), rows(want.m));
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
          if (y < 2 || y >= 2 + dh || x < 3 || x >= 3 + dw) {
            EXPECT_EQ(canvas[y * 24 + x], 7) << x << "," << y;
          }
    }
  }
  // Splatting in a pool gives its tables back.
  {
    std::vector<uint8_t> arena(1 << 16);
    MMemMgr pool = MMemMgrCreate(arena.data(), static_cast<uint32_t>(arena.size()));
    const uint32_t free0 = GetMaxAllocMemSize(pool);
    std::vector<uint8_t> canvas(16 * 16, 7);
    AreaMask got{canvas.data(), 16, Rect{1, 1, 17, 17}};
    ASSERT_EQ(vfmDeformMaskByThreePts(pool, &src.m, sp, dp, &got, nullptr, 4), 0);
    EXPECT_EQ(GetMaxAllocMemSize(pool), free0);
    MMemMgrDestroy(pool);
  }
  // Only narrower in one direction: mode 4 warps directly.
  OwnedMask tall(Rect{0, 0, 20, 40}, 7), direct(Rect{0, 0, 20, 40}, 7);
  referenceWarp(src.m, sp, dp, direct.m, [](uint32_t, uint32_t v) { return v; });
  ASSERT_EQ(vfmDeformMaskByThreePts(nullptr, &src.m, sp, dp, &tall.m, nullptr, 4), 0);
  EXPECT_EQ(rows(tall.m), rows(direct.m));
}

TEST(VfmThreePoints, ShrinkFirstWarpsTheBoxMean) {
  // A source of constant 2x2 blocks halves exactly; the warp then reads the half-size
  // mask placed at half the coordinates, with the source points halved.
  const Rect sr{4, 6, 28, 24};
  OwnedMask src(sr, 0);
  OwnedMask half(Rect{2, 3, 14, 12}, 0);
  for (int y = sr.top; y < sr.bottom; ++y)
    for (int x = sr.left; x < sr.right; ++x) src.at(x, y) = pattern((x - sr.left) / 2, (y - sr.top) / 2);
  for (int y = 3; y < 12; ++y)
    for (int x = 2; x < 14; ++x) half.at(x, y) = pattern(x - 2, y - 3);
  const Point sp[3] = {{9, 7}, {21, 7}, {9, 19}}, hp[3] = {{4, 3}, {10, 3}, {4, 9}};
  const Point dp[3] = {{0, 0}, {8, 0}, {0, 8}};
  OwnedMask want(Rect{0, 0, 10, 8}, 5), got(Rect{0, 0, 10, 8}, 5);
  referenceWarp(half.m, hp, dp, want.m, [](uint32_t, uint32_t v) { return v; });
  ASSERT_EQ(vfmDeformMaskByThreePts(nullptr, &src.m, sp, dp, &got.m, nullptr, 3), 0);
  EXPECT_EQ(rows(got.m), rows(want.m));
  // No room for the half-size mask: its error comes back and nothing is written.
  std::vector<uint8_t> arena(4096);
  MMemMgr pool = MMemMgrCreate(arena.data(), 64);
  OwnedMask untouched(Rect{0, 0, 10, 8}, 5);
  EXPECT_EQ(vfmDeformMaskByThreePts(pool, &src.m, sp, dp, &untouched.m, nullptr, 3), -201);
  EXPECT_EQ(rows(untouched.m), std::vector<uint8_t>(80, 5));
  MMemMgrDestroy(pool);
}

// The BGR warp of one image into another at their placements, per channel as the
// mask warp.
void referenceBgr(const InteriorImg& src, int sx0, int sy0, const Point* sp, const Point* dp, InteriorImg& dst, int dx0,
                  int dy0) {
  const Affine inv = solveAffine(dp, sp);
  int64_t k[6];
  for (int i = 0; i < 6; ++i) k[i] = static_cast<int64_t>(inv.c[i] * 65536.0);
  for (int j = 0; j < dst.i32Height; ++j)
    for (int i = 0; i < dst.i32Width; ++i) {
      const int64_t x = dx0 + i, y = dy0 + j;
      const int64_t sx = k[0] * x + k[1] * y + k[2], sy = k[3] * x + k[4] * y + k[5];
      const int64_t xi = sx >> 16, yi = sy >> 16;
      if (xi < sx0 || xi + 1 >= sx0 + src.i32Width || yi < sy0 || yi + 1 >= sy0 + src.i32Height) continue;
      const int32_t fx = static_cast<int32_t>(sx & 0xFFFF), fy = static_cast<int32_t>(sy & 0xFFFF);
      for (int c = 0; c < 3; ++c) {
        auto p = [&](int64_t px, int64_t py) -> int32_t {
          return src.ppu8Plane[0][(py - sy0) * src.pi32Pitch[0] + 3 * (px - sx0) + c];
        };
        const int32_t a = p(xi, yi) + ((fx * (p(xi + 1, yi) - p(xi, yi))) >> 16);
        const int32_t b = p(xi, yi + 1) + ((fx * (p(xi + 1, yi + 1) - p(xi, yi + 1))) >> 16);
        dst.ppu8Plane[0][j * dst.pi32Pitch[0] + 3 * i + c] = static_cast<uint8_t>(a + ((fy * (b - a)) >> 16));
      }
    }
}

std::vector<uint8_t> bgrRows(const InteriorImg& img) {
  std::vector<uint8_t> out;
  for (int y = 0; y < img.i32Height; ++y)
    out.insert(out.end(), img.ppu8Plane[0] + y * img.pi32Pitch[0], img.ppu8Plane[0] + y * img.pi32Pitch[0] + 3 * img.i32Width);
  return out;
}

TEST(VfmThreePoints, BgrWarpDirectAndShrunk) {
  InteriorImg src{}, got{}, want{};
  ASSERT_EQ(vfmImgCreate(nullptr, &src, VFM_IMG_BGR, 16, 14), 0);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 16; ++x)
      for (int c = 0; c < 3; ++c) src.ppu8Plane[0][y * src.pi32Pitch[0] + 3 * x + c] = pattern(x + 40 * c, y + 3);
  const Point dp[3] = {{1, 2}, {9, 2}, {1, 10}};
  const Point sp[3] = {{4 + 3, 6 + 2}, {10 + 3, 4 + 2}, {6 + 3, 10 + 2}};  // the warp above, moved
  for (int mode : {0, 1}) {  // a source under twice the destination warps directly in any mode
    ASSERT_EQ(vfmImgCreate(nullptr, &got, VFM_IMG_BGR, 15, 22), 0);
    ASSERT_EQ(vfmImgCreate(nullptr, &want, VFM_IMG_BGR, 15, 22), 0);
    vfmImgSet(&got, 3);
    vfmImgSet(&want, 3);
    referenceBgr(src, 3, 2, sp, dp, want, 1, 1);
    ASSERT_EQ(vfmDeformImgByThreePts(nullptr, &src, 3, 2, sp, dp, &got, 1, 1, nullptr, mode), 0);
    EXPECT_EQ(bgrRows(got), bgrRows(want)) << mode;
    vfmImgRelease(nullptr, &got);
    vfmImgRelease(nullptr, &want);
  }
  // The identity map copies whole pixels, the first row and column included.
  {
    InteriorImg same{};
    ASSERT_EQ(vfmImgCreate(nullptr, &same, VFM_IMG_BGR, 16, 14), 0);
    vfmImgSet(&same, 1);
    const Point id[3] = {{0, 0}, {8, 0}, {0, 8}};
    ASSERT_EQ(vfmDeformImgByThreePts(nullptr, &src, 0, 0, id, id, &same, 0, 0, nullptr, 0), 0);
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 16; ++x)
        for (int c = 0; c < 3; ++c)
          EXPECT_EQ(same.ppu8Plane[0][y * same.pi32Pitch[0] + 3 * x + c],
                    x < 15 && y < 13 ? src.ppu8Plane[0][y * src.pi32Pitch[0] + 3 * x + c] : 1)
              << x << "," << y;
    vfmImgRelease(nullptr, &same);
  }
  vfmImgRelease(nullptr, &src);

  // At least twice the destination with a mode other than 0: the box-mean half image.
  InteriorImg big{}, small{};
  ASSERT_EQ(vfmImgCreate(nullptr, &big, VFM_IMG_BGR, 24, 20), 0);
  ASSERT_EQ(vfmImgCreate(nullptr, &small, VFM_IMG_BGR, 12, 10), 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x)
      for (int c = 0; c < 3; ++c) {
        big.ppu8Plane[0][y * big.pi32Pitch[0] + 3 * x + c] = pattern(x / 2 + 20 * c, y / 2);
        if (x < 12 && y < 10) small.ppu8Plane[0][y * small.pi32Pitch[0] + 3 * x + c] = pattern(x + 20 * c, y);
      }
  const Point bp[3] = {{12, 10}, {24, 10}, {12, 22}}, hp[3] = {{6, 5}, {12, 5}, {6, 11}};
  const Point dq[3] = {{0, 0}, {8, 0}, {0, 8}};
  ASSERT_EQ(vfmImgCreate(nullptr, &got, VFM_IMG_BGR, 10, 8), 0);
  ASSERT_EQ(vfmImgCreate(nullptr, &want, VFM_IMG_BGR, 10, 8), 0);
  vfmImgSet(&got, 3);
  vfmImgSet(&want, 3);
  referenceBgr(small, 2, 3, hp, dq, want, 0, 0);
  ASSERT_EQ(vfmDeformImgByThreePts(nullptr, &big, 4, 6, bp, dq, &got, 0, 0, nullptr, 1), 0);
  EXPECT_EQ(bgrRows(got), bgrRows(want));
  {  // the half image is given back
    std::vector<uint8_t> arena(1 << 14);
    MMemMgr pool = MMemMgrCreate(arena.data(), static_cast<uint32_t>(arena.size()));
    const uint32_t free0 = GetMaxAllocMemSize(pool);
    ASSERT_EQ(vfmDeformImgByThreePts(pool, &big, 4, 6, bp, dq, &got, 0, 0, nullptr, 1), 0);
    EXPECT_EQ(GetMaxAllocMemSize(pool), free0);
    EXPECT_EQ(bgrRows(got), bgrRows(want));
    MMemMgrDestroy(pool);
  }
  vfmImgRelease(nullptr, &got);
  vfmImgRelease(nullptr, &want);
  vfmImgRelease(nullptr, &big);
  vfmImgRelease(nullptr, &small);

  // Twice the destination in one direction is enough to shrink first; the other
  // factor is the integer ratio, or 1 when the source is the smaller there.
  struct OneWay {
    int sw, sh, fx, fy;
  } ways[] = {{24, 10, 2, 1}, {8, 20, 1, 2}};
  for (const OneWay& w : ways) {
    InteriorImg wide{}, box{};
    ASSERT_EQ(vfmImgCreate(nullptr, &wide, VFM_IMG_BGR, w.sw, w.sh), 0);
    ASSERT_EQ(vfmImgCreate(nullptr, &box, VFM_IMG_BGR, w.sw / w.fx, w.sh / w.fy), 0);
    for (int y = 0; y < w.sh; ++y)
      for (int x = 0; x < w.sw; ++x)
        for (int c = 0; c < 3; ++c) {
          const uint8_t val = pattern(x / w.fx + 20 * c, y / w.fy);  // equal within each box
          wide.ppu8Plane[0][y * wide.pi32Pitch[0] + 3 * x + c] = val;
          box.ppu8Plane[0][(y / w.fy) * box.pi32Pitch[0] + 3 * (x / w.fx) + c] = val;
        }
    const Point wp[3] = {{2 * w.fx, 2 * w.fy}, {8 * w.fx, 2 * w.fy}, {2 * w.fx, 8 * w.fy}};
    const Point sp2[3] = {{2, 2}, {8, 2}, {2, 8}};
    const Point dq2[3] = {{1, 0}, {8, 1}, {0, 7}};
    ASSERT_EQ(vfmImgCreate(nullptr, &got, VFM_IMG_BGR, 10, 8), 0);
    ASSERT_EQ(vfmImgCreate(nullptr, &want, VFM_IMG_BGR, 10, 8), 0);
    vfmImgSet(&got, 3);
    vfmImgSet(&want, 3);
    referenceBgr(box, 0, 0, sp2, dq2, want, 0, 0);
    ASSERT_EQ(vfmDeformImgByThreePts(nullptr, &wide, 0, 0, wp, dq2, &got, 0, 0, nullptr, 1), 0);
    EXPECT_EQ(bgrRows(got), bgrRows(want)) << w.sw << "x" << w.sh;
    vfmImgRelease(nullptr, &got);
    vfmImgRelease(nullptr, &want);
    vfmImgRelease(nullptr, &wide);
    vfmImgRelease(nullptr, &box);
  }
}

TEST(VfmThreePoints, OtherFormatsSampleInFloat) {
  InteriorImg src{}, got{};
  ASSERT_EQ(vfmImgCreate(nullptr, &src, VFM_IMG_YUV444PLANAR, 16, 14), 0);
  ASSERT_EQ(vfmImgCreate(nullptr, &got, VFM_IMG_YUV444PLANAR, 15, 12), 0);
  auto px = [](int x, int y) { return (static_cast<uint32_t>(pattern(x, y)) << 16) | (pattern(x + 50, y) << 8) | pattern(x, y + 90); };
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 16; ++x) vfmImgSetPixel(&src, x, y, px(x, y));
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 15; ++x) vfmImgSetPixel(&got, x, y, 0x030303);
  // The identity map samples whole pixels, the first row and column included (the
  // last ones lack their right or lower neighbour).
  {
    InteriorImg same{};
    ASSERT_EQ(vfmImgCreate(nullptr, &same, VFM_IMG_YUV444PLANAR, 16, 14), 0);
    vfmImgSet(&same, 1);
    const Point id[3] = {{0, 0}, {8, 0}, {0, 8}};
    ASSERT_EQ(vfmDeformImgByThreePts(nullptr, &src, 0, 0, id, id, &same, 0, 0, nullptr, 0), 0);
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 16; ++x)
        EXPECT_EQ(vfmImgGetPixel(&same, x, y), x < 15 && y < 13 ? px(x, y) : 0x010101u) << x << "," << y;
    vfmImgRelease(nullptr, &same);
  }
  const Point sp[3] = {{7, 8}, {13, 6}, {9, 12}}, dp[3] = {{1, 2}, {9, 2}, {1, 10}};
  ASSERT_EQ(vfmDeformImgByThreePts(nullptr, &src, 3, 2, sp, dp, &got, 1, 1, meanOf, 0), 0);
  const Affine inv = solveAffine(dp, sp);
  int sampled = 0;
  for (int j = 0; j < 12; ++j)
    for (int i = 0; i < 15; ++i) {
      double x, y;
      inv.at(1 + i, 1 + j, &x, &y);
      const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
      uint32_t want = 0x030303;
      if (x >= 3 && y >= 2 && x0 + 1 < 3 + 16 && y0 + 1 < 2 + 14) {
        const double wx0 = x - x0, wy0 = y - y0, wx1 = 1 - wx0, wy1 = 1 - wy0;
        uint32_t v = 0;
        for (int shift = 16; shift >= 0; shift -= 8) {
          auto b = [&](int xx, int yy) { return static_cast<double>((px(xx - 3, yy - 2) >> shift) & 0xFF); };
          const double s = 0.5 + wx1 * wy1 * b(x0, y0) + wx0 * wy1 * b(x0 + 1, y0) + wx1 * wy0 * b(x0, y0 + 1) +
                           wx0 * wy0 * b(x0 + 1, y0 + 1);
          v |= static_cast<uint32_t>(std::min(255, static_cast<int>(s))) << shift;
        }
        want = meanOf(0x030303, v);
        ++sampled;
      }
      EXPECT_EQ(vfmImgGetPixel(&got, i, j), want) << i << "," << j;
    }
  EXPECT_GT(sampled, 60);
  vfmImgRelease(nullptr, &src);
  vfmImgRelease(nullptr, &got);
}

TEST(VfmThreePoints, ColumnBendingWithMatchingCurves) {
  // Equal triples bend nothing: the out mask is the source mapped onto itself (right
  // and bottom at the last mapped pixel), every pixel the source's own.
  OwnedMask src(Rect{2, 3, 26, 19}, 0);
  fillPattern(src);
  const Point tri[3] = {{4, 8}, {12, 4}, {20, 8}};
  for (int shift : {0, 5}) {
    const Point moved[3] = {{tri[0].x + shift, tri[0].y + 2 * shift},
                            {tri[1].x + shift, tri[1].y + 2 * shift},
                            {tri[2].x + shift, tri[2].y + 2 * shift}};
    float c[6];  // a triple whose single-precision map is the exact shift
    ASSERT_EQ(_GetAffineByThreePts(tri, moved, c), 0);
    ASSERT_EQ(std::vector<float>(c, c + 6), (std::vector<float>{1, 0, static_cast<float>(shift), 0, 1,
                                                                 static_cast<float>(2 * shift)}));
    AreaMask out{};
    int32_t scratch[4] = {};
    ASSERT_EQ(vfmDeformMskByThreePts_BSplin(nullptr, &src.m, tri, moved, &out, 9, scratch), 0) << shift;
    const Rect want{2 + shift, 3 + 2 * shift, 25 + shift, 18 + 2 * shift};
    EXPECT_EQ(v(out.rcMask), v(want)) << shift;
    EXPECT_EQ(std::vector<int32_t>(scratch, scratch + 4), v(want)) << shift;
    for (int y = want.top; y < want.bottom; ++y)
      for (int x = want.left; x < want.right; ++x)
        EXPECT_EQ(out.pData[(y - want.top) * out.lPitch + (x - want.left)], src.at(x - shift, y - 2 * shift))
            << shift << ": " << x << "," << y;
    vfmAreaMaskRelease(nullptr, &out);
  }
  // A destination 1/n the size works at n times its scale and averages n x n blocks:
  // (sum * (65536 / n^2) + 32768) >> 16. At n = 7 one block sums to 9975, where the
  // rounding constant decides between 203 and 204.
  const Point third[3] = {{0, 4}, {6, 2}, {12, 4}};
  for (int n : {2, 3, 7}) {
    const Point big[3] = {{0, 4 * n}, {6 * n, 2 * n}, {12 * n, 4 * n}};
    float c[6];
    ASSERT_EQ(_GetAffineByThreePts(big, big, c), 0);
    ASSERT_EQ(std::vector<float>(c, c + 6), (std::vector<float>{1, 0, 0, 0, 1, 0}));
    OwnedMask wide(Rect{0, 0, 12 * n, 8 * n}, 0);
    fillPattern(wide);
    if (n == 7)
      for (int i = 0; i < 49; ++i) wide.at(14 + i % 7, 7 + i / 7) = static_cast<uint8_t>(i < 28 ? 204 : 203);
    AreaMask out{};
    int32_t scratch[4] = {};
    ASSERT_EQ(vfmDeformMskByThreePts_BSplin(nullptr, &wide.m, big, third, &out, 9, scratch), 0) << n;
    // Working rectangle (0, 0, 12n - 1, 8n - 1) at scale n.
    const Rect want{0, 0, 11, 7};
    EXPECT_EQ(v(out.rcMask), v(want)) << n;
    EXPECT_EQ(std::vector<int32_t>(scratch, scratch + 4), v(want)) << n;
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 11; ++x) {
        int sum = 0;
        for (int yy = n * y; yy < n * y + n; ++yy)
          for (int xx = n * x; xx < n * x + n; ++xx) sum += (xx < 12 * n - 1 && yy < 8 * n - 1) ? wide.at(xx, yy) : 9;
        // At exactly half the size (k = 2) the work stays at scale 1 and samples the
        // source at twice the offset: whole pixels, no block mean.
        const int want = n == 2 ? wide.at(2 * x, 2 * y) : std::min(255, (sum * (65536 / (n * n)) + 32768) >> 16);
        EXPECT_EQ(out.pData[y * out.lPitch + x], want) << n << ": " << x << "," << y;
      }
    if (n == 7) {
      EXPECT_EQ(out.pData[1 * out.lPitch + 2], 203);
    }
    vfmAreaMaskRelease(nullptr, &out);
  }
  OwnedMask wide(Rect{0, 0, 36, 24}, 0);
  const Point big[3] = {{6, 12}, {18, 6}, {30, 12}};
  AreaMask out{};
  int32_t scratch[4] = {};
  // A destination two thirds the size (k = 1.5, n = 1): the same curve shape, so the
  // pixel is the source's bilinear sample at 1.5 times its offset from q0.
  {
    OwnedMask shape(Rect{0, 0, 30, 20}, 0);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) shape.at(x, y) = static_cast<uint8_t>(4 * x + 9 * y);
    const Point sp[3] = {{2, 14}, {14, 8}, {26, 14}}, dp[3] = {{4, 10}, {12, 6}, {20, 10}};
    AreaMask bent{};
    int32_t sc[4] = {};
    ASSERT_EQ(vfmDeformMskByThreePts_BSplin(nullptr, &shape.m, sp, dp, &bent, 9, sc), 0);
    // Source (0..29, 0..19) maps onto (4 + (x - 2) / 1.5, 10 + (y - 14) / 1.5).
    EXPECT_NEAR(bent.rcMask.left, 2, 1);
    EXPECT_NEAR(bent.rcMask.top, 0, 1);
    EXPECT_NEAR(bent.rcMask.right, 22, 1);
    EXPECT_NEAR(bent.rcMask.bottom, 13, 1);
    int checked = 0;
    for (int y = bent.rcMask.top; y < bent.rcMask.bottom; ++y)
      for (int x = bent.rcMask.left; x < bent.rcMask.right; ++x) {
        const double sx = 2 + 1.5 * (x - 4), sy = 14 + 1.5 * (y - 10);
        if (sx < 1 || sy < 1 || sx > 27.5 || sy > 17.5) continue;
        const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
        const double fx = sx - x0, fy = sy - y0;
        const double want = (1 - fy) * ((1 - fx) * shape.at(x0, y0) + fx * shape.at(x0 + 1, y0)) +
                            fy * ((1 - fx) * shape.at(x0, y0 + 1) + fx * shape.at(x0 + 1, y0 + 1));
        EXPECT_NEAR(bent.pData[(y - bent.rcMask.top) * bent.lPitch + (x - bent.rcMask.left)], want, 2.5)
            << x << "," << y;
        ++checked;
      }
    EXPECT_GT(checked, 120);
    vfmAreaMaskRelease(nullptr, &bent);
  }
  // In a pool every working buffer is given back; only the out mask stays.
  {
    std::vector<uint8_t> arena(1 << 17);
    MMemMgr pool = MMemMgrCreate(arena.data(), static_cast<uint32_t>(arena.size()));
    const uint32_t free0 = GetMaxAllocMemSize(pool);
    const Point sp[3] = {{2, 14}, {14, 8}, {26, 14}}, dp[3] = {{4, 10}, {12, 7}, {20, 10}};
    AreaMask pooled{};
    int32_t sc[4] = {};
    ASSERT_EQ(vfmDeformMskByThreePts_BSplin(pool, &wide.m, sp, dp, &pooled, 9, sc), 0);
    ASSERT_NE(pooled.pData, nullptr);
    vfmAreaMaskRelease(pool, &pooled);
    EXPECT_EQ(GetMaxAllocMemSize(pool), free0);
    MMemMgrDestroy(pool);
  }
  // A vertical destination chord is refused.
  const Point upright[3] = {{5, 0}, {9, 5}, {5, 10}};
  EXPECT_EQ(vfmDeformMskByThreePts_BSplin(nullptr, &wide.m, big, upright, &out, 9, scratch), -2);
  EXPECT_EQ(out.pData, nullptr);
}

// The curve warp is the control-point warp (affine least squares) along two spline
// curves, the longer one cut down to the shorter one's length by even picks.
TEST(VfmThreePoints, CurveWarpFollowsTheSplinesThroughBothTriples) {
  OwnedMask src(Rect{3, 2, 25, 16}, 0);
  fillPattern(src);
  struct Case {
    Point s[3], d[3];
  } cases[] = {
      {{{5, 9}, {14, 3}, {23, 10}}, {{31, 26}, {40, 20}, {49, 26}}},  // equal lengths
      {{{4, 12}, {12, 4}, {24, 8}}, {{10, 30}, {30, 20}, {60, 35}}},  // destination longer
      {{{4, 4}, {15, 14}, {24, 3}}, {{20, 10}, {25, 14}, {30, 9}}},   // source longer
  };
  for (const Case& c : cases) {
    const Point rel[3] = {{c.s[0].x - 3, c.s[0].y - 2}, {c.s[1].x - 3, c.s[1].y - 2}, {c.s[2].x - 3, c.s[2].y - 2}};
    FeatureCurve cs{}, cd{};
    ASSERT_EQ(CreateBSpline(nullptr, rel, 3, &cs, 1), 0);
    ASSERT_EQ(CreateBSpline(nullptr, c.d, 3, &cd, 1), 0);
    const int n = std::min(cs.lPointNum, cd.lPointNum);
    std::vector<Point> ps, pd;
    for (int i = 0; i < n; ++i) {
      ps.push_back(cs.pPoints[cs.lPointNum == n ? i : (i * cs.lPointNum + n / 2) / n]);
      pd.push_back(cd.pPoints[cd.lPointNum == n ? i : (i * cd.lPointNum + n / 2) / n]);
    }
    InteriorImg view{};
    view.u32PixelFormat = VFM_IMG_GRAY;
    view.i32Width = 22;
    view.i32Height = 14;
    view.ppu8Plane[0] = src.m.pData;
    view.pi32Pitch[0] = src.m.lPitch;
    InteriorImg want{};
    Point at{};
    ASSERT_EQ(vfmDeformation(nullptr, &view, &want, &at, ps.data(), pd.data(), n, 7, 0), 0);
    vfmReleaseCurve(nullptr, &cs);
    vfmReleaseCurve(nullptr, &cd);

    AreaMask out{};
    ASSERT_EQ(vfmCreateMaskByThreePts(nullptr, &src.m, c.s, c.d, &out, 5, 7), 0);
    EXPECT_EQ(v(out.rcMask), (std::vector<int32_t>{at.x, at.y, at.x + want.i32Width, at.y + want.i32Height}));
    EXPECT_EQ(out.lPitch, want.pi32Pitch[0]);
    for (int y = 0; y < want.i32Height; ++y)
      for (int x = 0; x < want.i32Width; ++x)
        ASSERT_EQ(out.pData[y * out.lPitch + x], want.ppu8Plane[0][y * want.pi32Pitch[0] + x]) << x << "," << y;
    vfmAreaMaskRelease(nullptr, &out);
    vfmImgRelease(nullptr, &want);
  }
}

// A BGR image warp that shrinks first: the source reduced by the whole factors of
// each axis (1 where the destination is the larger), then warped directly.
TEST(VfmThreePoints, BgrShrinkUsesOneFactorPerAxis) {
  InteriorImg src{}, dst{}, tmp{}, want{};
  ASSERT_EQ(vfmImgCreate(nullptr, &src, VFM_IMG_BGR, 40, 10), 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 120; ++x) src.ppu8Plane[0][y * src.pi32Pitch[0] + x] = static_cast<uint8_t>(x * 7 + y * 29);
  ASSERT_EQ(vfmImgCreate(nullptr, &dst, VFM_IMG_BGR, 10, 20), 0);
  ASSERT_EQ(vfmImgCreate(nullptr, &want, VFM_IMG_BGR, 10, 20), 0);
  vfmImgSet(&dst, 5);
  vfmImgSet(&want, 5);
  const Point s[3] = {{0, 0}, {40, 0}, {0, 10}}, d[3] = {{0, 0}, {10, 0}, {0, 20}};
  ASSERT_EQ(vfmDeformImgByThreePts(nullptr, &src, 0, 0, s, d, &dst, 0, 0, nullptr, 3), 0);
  // 40 / 10 = 4 across; 10 / 20 is 0, so 1 down.
  ASSERT_EQ(vfmImgCreate(nullptr, &tmp, VFM_IMG_BGR, 10, 10), 0);
  vfmImgSet(&tmp, 255);
  vfmImgResize(&src, &tmp, 3);
  const Point small[3] = {{0, 0}, {10, 0}, {0, 10}};
  _DeformBGRImgByThreePts(&tmp, 0, 0, small, d, &want, 0, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x)
      ASSERT_EQ(dst.ppu8Plane[0][y * dst.pi32Pitch[0] + x], want.ppu8Plane[0][y * want.pi32Pitch[0] + x]) << x << "," << y;
  vfmImgRelease(nullptr, &src);
  vfmImgRelease(nullptr, &dst);
  vfmImgRelease(nullptr, &tmp);
  vfmImgRelease(nullptr, &want);
}

}  // namespace
