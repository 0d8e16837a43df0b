#include "vfm_lipmask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "face_chain.h"
#include "teacher_layouts.h"
#include "vfm_curve.h"
#include "vfm_default_models.h"
#include "vfm_engine.h"
#include "vfm_fill.h"
#include "vfm_image.h"
#include "vfm_mask.h"
#include "vfm_spline.h"
#include "vfm_test_support.h"

namespace {

using vfmtest::Mask;



TEST(VfmLipMask, ClosedFlagClosesTheMouthAndOpenMouthIsCut) {
  vfmtest::LipTemplate t;
  Point closed[6] = {{200, 300}, {260, 270}, {320, 300}, {260, 335}, {0, 0}, {0, 0}};
  Mask mc;
  ASSERT_EQ(vfmCreateLipMask(nullptr, closed, &mc.m, &t.m, 1), 0);
  EXPECT_EQ(closed[4].x, 260);
  EXPECT_EQ(closed[4].y, (270 + 335) / 2);
  EXPECT_EQ(closed[5].x, closed[4].x);
  EXPECT_EQ(closed[5].y, closed[4].y);
  EXPECT_GT(mc.at(260, 285), 200);  // upper lip
  EXPECT_GT(mc.at(260, 322), 200);  // lower lip
  EXPECT_EQ(mc.at(150, 300), 0);
  // Mouth opened wide between the inner points: the opening is cut out.
  Point open[6] = {{200, 300}, {260, 270}, {320, 300}, {260, 340}, {260, 292}, {260, 312}};
  Mask mo;
  ASSERT_EQ(vfmCreateLipMask(nullptr, open, &mo.m, &t.m, 0), 0);
  EXPECT_LT(mo.at(260, 302), 60);
  EXPECT_GT(mo.at(260, 280), 200);
  EXPECT_GT(mo.at(260, 328), 150);
  EXPECT_EQ(open[4].y, 292);  // open mouth keeps the caller's points
  // The points and the template are mirror images about x = 260 (the template about
  // 47.5, its middle points on 48): both halves of the mask carry about the same weight.
  auto halvesAlike = [](const Mask& m, int below) {
    long left = 0, right = 0;
    for (int y = m.m.rcMask.top; y < std::min(m.m.rcMask.bottom, below); ++y)
      for (int x = m.m.rcMask.left; x < m.m.rcMask.right; ++x) (x < 260 ? left : right) += x == 260 ? 0 : m.at(x, y);
    EXPECT_GT(left, 0);
    EXPECT_NEAR(static_cast<double>(right), static_cast<double>(left), 0.05 * left);
  };
  halvesAlike(mo, 400);
  // A smile (upper middle below the corner line) takes the flat path in two halves.
  Point smile[6] = {{200, 300}, {260, 304}, {320, 300}, {260, 340}, {260, 310}, {260, 312}};
  Mask ms;
  ASSERT_EQ(vfmCreateLipMask(nullptr, smile, &ms.m, &t.m, 0), 0);
  // Template (26, 15) and (70, 15), mid upper lip on either side of the inner upper
  // point, land on (230, 302) and about (290.7, 301.9) through their halves' three pairs.
  EXPECT_GT(ms.at(230, 302), 200);
  EXPECT_GT(ms.at(290, 302), 200);
  EXPECT_GT(ms.at(260, 322), 200);  // lower lip
  halvesAlike(ms, 400);
  halvesAlike(ms, 304);  // the upper lip's two halves
}

TEST(VfmLipMask, TemplateChecksAndEmptyCases) {
  vfmtest::LipTemplate t;
  Point p[6] = {{200, 300}, {260, 270}, {320, 300}, {260, 335}, {260, 300}, {260, 302}};
  Mask out;
  ModelImage m = t.m;
  m.lKeyPtsNum = 4;
  EXPECT_EQ(vfmCreateLipMask(nullptr, p, &out.m, &m, 0), -1202);
  m = t.m;
  m.img.u32PixelFormat = VFM_IMG_BGR;
  EXPECT_EQ(vfmCreateLipMask(nullptr, p, &out.m, &m, 0), -1502);
  // No template: no mask, success.
  EXPECT_EQ(vfmCreateLipMask(nullptr, p, &out.m, nullptr, 0), 0);
  m.img.u32PixelFormat = 0;
  EXPECT_EQ(vfmCreateLipMask(nullptr, p, &out.m, &m, 0), 0);
  EXPECT_EQ(out.m.pData, nullptr);
  // Lips wholly above-left of the image.
  Point off[6] = {{-400, -300}, {-340, -330}, {-280, -300}, {-340, -265}, {-340, -300}, {-340, -298}};
  EXPECT_EQ(vfmCreateLipMask(nullptr, off, &out.m, &t.m, 0), 0);
  EXPECT_EQ(out.m.pData, nullptr);
  // Lips across the image's top-left corner: the mask starts at column 0 and row 0.
  Point corner[6] = {{-20, 15}, {40, -15}, {100, 15}, {40, 50}, {40, 15}, {40, 17}};
  Mask cut;
  ASSERT_EQ(vfmCreateLipMask(nullptr, corner, &cut.m, &t.m, 0), 0);
  EXPECT_EQ(cut.m.rcMask.left, 0);
  EXPECT_EQ(cut.m.rcMask.top, 0);
  EXPECT_GT(cut.at(40, 30), 200);  // lower lip
  // A template of no width, and a builder without template points.
  m = t.m;
  m.img.i32Width = 0;
  EXPECT_EQ(vfmCreateLipMask(nullptr, p, &out.m, &m, 0), -2);
  m = t.m;
  m.img.i32Height = 0;
  EXPECT_EQ(vfmCreateLipMask(nullptr, p, &out.m, &m, 0), -2);
  m.img.i32Height = 1;  // one row is a template, and so is one column
  EXPECT_EQ(vfmCreateLipMask(nullptr, p, &out.m, &m, 0), 0);
  EXPECT_NE(out.m.pData, nullptr);
  vfmAreaMaskRelease(nullptr, &out.m);
  m = t.m;
  m.img.i32Width = 1;
  EXPECT_EQ(vfmCreateLipMask(nullptr, p, &out.m, &m, 0), 0);
  EXPECT_NE(out.m.pData, nullptr);
  vfmAreaMaskRelease(nullptr, &out.m);
  ImgMask plain{t.px.data(), 96, 96, 48};
  EXPECT_EQ(vfmLipMaskByModel(nullptr, p, &out.m, &plain, nullptr, 0), -2);
  EXPECT_EQ(out.m.pData, nullptr);
}

TEST(VfmLipMask, LineMaskAndRigidVariantCoverTheLips) {
  vfmtest::LipTemplate t;
  const Point p[6] = {{200, 300}, {260, 270}, {320, 300}, {260, 335}, {260, 298}, {260, 304}};
  Mask line, rigid;
  const ImgMask tm{t.px.data(), 96, 96, 48};
  ASSERT_EQ(_CreateLipLineMask(nullptr, p, &line.m, &tm, t.pts), 0);
  ASSERT_EQ(vfmCreateLipMaskNew(nullptr, p, &rigid.m, &t.m), 0);
  for (const Mask* m : {&line, &rigid}) {
    EXPECT_GT(m->at(260, 285), 200);
    EXPECT_GT(m->at(260, 322), 200);
    EXPECT_EQ(m->at(190, 260), 0);
  }
}

// The rigid variant from its parts: the upper template rows 0 to s + 4 and the lower rows
// from s (s = 24, the corners' row) warped rigidly by four pairs each, the piecewise mask
// of the same template, their maximum, and the lower warp filling what that encloses
// (the pixels below 61 that a flood of those below 100 from the first 0 does not reach).
// On an open mouth the lower warp fills part of the opening. The template's lower point
// is moved off the middle column so that each pair counts.
TEST(VfmLipMask, RigidVariantJoinsTheUpperWarpThePiecewiseMaskAndTheEnclosedLowerWarp) {
  vfmtest::LipTemplate t;
  t.pts[3] = Point{52, 42};
  const Point* Q = t.pts;
  const Point p[6] = {{200, 300}, {262, 268}, {322, 302}, {258, 340}, {260, 292}, {261, 312}};
  Mask got;
  ASSERT_EQ(vfmCreateLipMaskNew(nullptr, p, &got.m, &t.m), 0);
  const int tw = 96, th = 48, s = 24;
  InteriorImg up{}, low{};
  up.u32PixelFormat = low.u32PixelFormat = VFM_IMG_GRAY;
  up.i32Width = low.i32Width = tw;
  up.i32Height = s + 5;
  low.i32Height = th - s;
  up.ppu8Plane[0] = t.px.data();
  low.ppu8Plane[0] = t.px.data() + s * tw;
  up.pi32Pitch[0] = low.pi32Pitch[0] = tw;
  const Point q1[4] = {Q[0], Q[1], Q[2], Q[4]}, p1[4] = {p[0], p[1], p[2], p[4]};
  const Point q2[4] = {{Q[0].x, Q[0].y - s}, {Q[5].x, Q[5].y - s}, {Q[2].x, Q[2].y - s}, {Q[3].x, Q[3].y - s}};
  const Point p2[4] = {p[0], p[5], p[2], p[3]};
  InteriorImg w1{}, w2{};
  Point tl1{}, tl2{};
  ASSERT_EQ(vfmDeformation(nullptr, &up, &w1, &tl1, q1, p1, 4, 0, VFM_DEFORM_RIGID), 0);
  ASSERT_EQ(vfmDeformation(nullptr, &low, &w2, &tl2, q2, p2, 4, 0, VFM_DEFORM_RIGID), 0);
  Point pts[6], M[6];
  std::copy_n(p, 6, pts);
  std::copy_n(Q, 6, M);
  const ImgMask plainT{t.px.data(), tw, tw, th};
  Mask L;
  ASSERT_EQ(vfmLipMaskByModel(nullptr, pts, &L.m, &plainT, M, 0), 0);
  auto inW = [](const InteriorImg& w, const Point& tl, int x, int y) {
    return x >= tl.x && y >= tl.y && x < tl.x + w.i32Width && y < tl.y + w.i32Height
               ? static_cast<int>(w.ppu8Plane[0][(y - tl.y) * w.pi32Pitch[0] + (x - tl.x)])
               : 0;
  };
  const Rect r1{tl1.x, tl1.y, tl1.x + w1.i32Width, tl1.y + w1.i32Height};
  Rect ur;
  vfmRectUnion(&ur, &r1, &L.m.rcMask);
  const int uw = ur.right - ur.left, uh = ur.bottom - ur.top;
  std::vector<uint8_t> U(uw * uh), H(uw * uh);
  for (int y = 0; y < uh; ++y)
    for (int x = 0; x < uw; ++x)
      U[y * uw + x] = static_cast<uint8_t>(std::max(inW(w1, tl1, ur.left + x, ur.top + y), L.at(ur.left + x, ur.top + y)));
  H = U;
  const auto first0 = std::find(H.begin(), H.end(), 0);
  const int seed = first0 == H.end() ? 0 : static_cast<int>(first0 - H.begin());
  ImgMask hm{H.data(), uw, uw, uh};
  EXPECT_GT(vfmMaskFillBySeed(nullptr, &hm, &hm, nullptr, seed % uw, seed / uw, vfmfunIsLess, 100, nullptr, 255), 0);
  int filled = 0;
  for (int y = 0; y < uh; ++y)
    for (int x = 0; x < uw; ++x) {
      const int v2 = inW(w2, tl2, ur.left + x, ur.top + y);
      if (H[y * uw + x] < 61 && U[y * uw + x] < v2) {
        U[y * uw + x] = static_cast<uint8_t>(v2);
        ++filled;
      }
    }
  EXPECT_GT(filled, 0);
  ASSERT_EQ(std::vector<int>({got.m.rcMask.left, got.m.rcMask.top, got.m.rcMask.right, got.m.rcMask.bottom}),
            std::vector<int>({ur.left, ur.top, ur.right, ur.bottom}));
  int bad = 0;
  for (int y = 0; y < uh; ++y)
    for (int x = 0; x < uw; ++x)
      if (got.at(ur.left + x, ur.top + y) != U[y * uw + x] && ++bad <= 5)
        ADD_FAILURE() << ur.left + x << "," << ur.top + y << ": " << got.at(ur.left + x, ur.top + y) << " != " << int(U[y * uw + x]);
  EXPECT_EQ(bad, 0);
  vfmImgRelease(nullptr, &w1);
  vfmImgRelease(nullptr, &w2);
}

TEST(VfmLipMask, CurveMaskMarginsAndRing) {
  const struct {
    int w, h, margin;
  } cases[] = {{100, 40, 2}, {200, 40, 3}, {400, 150, 6}, {600, 200, 8}};
  for (const auto& c : cases) {
    const Point k[4] = {{10, 10 + c.h / 2}, {10 + c.w / 2, 10}, {10 + c.w, 10 + c.h / 2}, {10 + c.w / 2, 10 + c.h}};
    FeatureCurve outer{};
    ASSERT_EQ(vfmCreateOuterLipCurve(nullptr, k, 4, &outer, 1), 0);
    Mask m;
    ASSERT_EQ(vfmCreateLipMaskByCurve(nullptr, &outer, nullptr, 1, &m.m), 0);
    EXPECT_EQ(m.m.rcMask.left, 10 - c.margin) << c.w;
    EXPECT_EQ(m.at(10 + c.w / 2, 10 + c.h / 2), 255);
    EXPECT_EQ(m.at(10 + c.w / 2, 10), 255);  // on the outline
    EXPECT_EQ(m.at(m.m.rcMask.left, m.m.rcMask.top), 0);
    // With an inner curve: a ring, 0 inside the inner outline.
    const Point ik[4] = {{30, 10 + c.h / 2}, {10 + c.w / 2, 10 + c.h / 2 - 5}, {c.w - 10, 10 + c.h / 2},
                         {10 + c.w / 2, 10 + c.h / 2 + 5}};
    FeatureCurve inner{};
    ASSERT_EQ(vfmCreateInnerLipCurve(nullptr, ik, 4, &inner, 1), 0);
    Mask ring;
    ASSERT_EQ(vfmCreateLipMaskByCurve(nullptr, &outer, &inner, 1, &ring.m), 0);
    EXPECT_EQ(ring.at(10 + c.w / 2, 10 + c.h / 2), 0);
    EXPECT_EQ(ring.at(10 + c.w / 2, 14), 255);
    vfmReleaseCurve(nullptr, &outer);
    vfmReleaseCurve(nullptr, &inner);
  }
  FeatureCurve empty{};
  Mask m;
  EXPECT_EQ(vfmCreateLipMaskByCurve(nullptr, &empty, nullptr, 1, &m.m), -4);
  EXPECT_EQ(vfmCreateLipMaskByCurve(nullptr, nullptr, nullptr, 1, &m.m), -2);
}

TEST(VfmLipMask, GlossStrengthZeroIsEmptyAndHighlightsOtherwise) {
  vfmtest::LipTemplate t;
  Point p[6] = {{200, 300}, {260, 270}, {320, 300}, {260, 335}, {260, 300}, {260, 302}};
  Mask lip;
  ASSERT_EQ(vfmCreateLipMask(nullptr, p, &lip.m, &t.m, 1), 0);
  InteriorImg img{};
  ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_YUYV, 480, 400), 0);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 480; ++x) vfmImgSetPixel(&img, x, y, static_cast<uint32_t>(90 + (x + y) % 120) << 16 | 0x8080);
  Mask g0, g256;
  ASSERT_EQ(vfmCreateLipGlossMask(nullptr, &img, p, &lip.m, 0, &t.m, &g0.m), 0);
  ASSERT_EQ(vfmCreateLipGlossMask(nullptr, &img, p, &lip.m, 256, &t.m, &g256.m), 0);
  EXPECT_EQ(g0.sum(), 0);
  EXPECT_GT(g256.sum(), 0);
  // The gloss lies on the lips: nothing farther than its last smoothing (a 3-pixel
  // window) from a lip pixel (1 marks the mouth's opening, left out of the gloss).
  int64_t shining = 0;
  for (int y = g256.m.rcMask.top; y < g256.m.rcMask.bottom; ++y)
    for (int x = g256.m.rcMask.left; x < g256.m.rcMask.right; ++x) {
      if (g256.at(x, y) <= 1) continue;
      ++shining;
      int lipNear = 0;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) lipNear = std::max(lipNear, lip.at(x + dx, y + dy));
      ASSERT_GT(lipNear, 0) << x << "," << y;
    }
  EXPECT_GT(shining, 100);
  EXPECT_EQ(vfmCreateLipGlossMask(nullptr, &img, nullptr, &lip.m, 256, &t.m, &g0.m), -2);
  // No lip pixel inside the image: success with a copy of the lip mask.
  AreaMask shifted = lip.m;
  shifted.rcMask = Rect{lip.m.rcMask.left + 1000, lip.m.rcMask.top, lip.m.rcMask.right + 1000, lip.m.rcMask.bottom};
  Mask copy;
  ASSERT_EQ(vfmCreateLipGlossMask(nullptr, &img, p, &shifted, 256, &t.m, &copy.m), 0);
  EXPECT_EQ(copy.at(1260, 285), lip.at(260, 285));
  vfmImgRelease(nullptr, &img);
}

// The default gloss model is a highlight on the lower lip: warped by its two halves onto
// a mouth, the gloss shines below the corner line and within the lips.
TEST(VfmLipMask, DefaultGlossShinesOnTheLowerLip) {
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  ASSERT_EQ(VFM(VFM_SetModelData)(h, vfmDefaultModelData, vfmDefaultModelSize), 0);
  const MakeupEngine* e = static_cast<const MakeupEngine*>(h);
  ModelImage lips = e->lipModel, gloss = e->lipGlossModel;
  lips.img.u32PixelFormat = gloss.img.u32PixelFormat = VFM_IMG_GRAY;
  Point p[6] = {{200, 300}, {262, 280}, {320, 304}, {258, 336}, {260, 302}, {260, 306}};
  Mask lip;
  ASSERT_EQ(vfmCreateLipMask(nullptr, p, &lip.m, &lips, 0), 0);
  InteriorImg img{};
  ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_YUYV, 480, 400), 0);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 480; ++x) vfmImgSetPixel(&img, x, y, static_cast<uint32_t>(90 + (x * 7 + y * 3) % 120) << 16 | 0x8080);
  Mask g;
  ASSERT_EQ(vfmCreateLipGlossMask(nullptr, &img, p, &lip.m, 256, &gloss, &g.m), 0);
  double n = 0, below = 0;
  for (int y = g.m.rcMask.top; y < g.m.rcMask.bottom; ++y)
    for (int x = g.m.rcMask.left; x < g.m.rcMask.right; ++x) {
      if (g.at(x, y) <= 1) continue;
      ++n;
      // Below the line between the corners.
      const double corner = p[0].y + (p[2].y - p[0].y) * double(x - p[0].x) / (p[2].x - p[0].x);
      below += y > corner;
    }
  EXPECT_GT(n, 50);
  EXPECT_GE(below, 0.9 * n);
  vfmImgRelease(nullptr, &img);
  VFM(VFM_UnInitialEngine)(h);
}

// The default lip template's inner points lie on the outermost rows of the opening the
// builder floods, so the opening, warped from the inner points onto a mouth opened wider
// than the template's, is cut fully up to the face's inner points and its rim takes at
// most the lips' row next to each inner point (inner points farther inside the template's
// gap stretch its rim over a thin lip and cut it).
TEST(VfmLipMask, DefaultTemplateOpeningKeepsThinLipsOfAnOpenMouth) {
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  ASSERT_EQ(VFM(VFM_SetModelData)(h, vfmDefaultModelData, vfmDefaultModelSize), 0);
  ModelImage lips = static_cast<const MakeupEngine*>(h)->lipModel;
  lips.img.u32PixelFormat = VFM_IMG_GRAY;
  struct Case {
    const char* name;
    Point p[6];
  };
  // Upper lips 5 and 4 px thick over openings of 20 px, four times the template's line.
  const Case cases[] = {
      {"upper lip above the corners", {{200, 300}, {260, 284}, {320, 300}, {260, 326}, {260, 289}, {260, 309}}},
      {"smile, corners above the lips", {{200, 290}, {260, 300}, {320, 290}, {260, 330}, {260, 304}, {260, 324}}},
  };
  for (const Case& c : cases) {
    Point p[6];
    std::copy(c.p, c.p + 6, p);
    Mask m;
    ASSERT_EQ(vfmCreateLipMask(nullptr, p, &m.m, &lips, 0), 0) << c.name;
    const int x = p[1].x;
    int lip = 0, rows = 0;
    for (int y = p[1].y + 1; y < p[4].y - 1; ++y, ++rows) lip += m.at(x, y) >= 128;
    for (int y = p[5].y + 2; y < p[3].y; ++y, ++rows) lip += m.at(x, y) >= 128;
    int open = 0, rim = 0;
    for (int y = p[4].y + 2; y <= p[5].y - 2; ++y) open += m.at(x, y) >= 128;
    for (int y = p[4].y + 2; y <= p[5].y - 2; ++y) rim = std::max(rim, static_cast<int>(m.at(x, y)));
    // Every row of both lips but the rows next to the inner points and one feathered
    // outer row at half value or more (inner points inside the line left 16 of 20 and 4
    // of 8); the opening stays open, and two rows inside the inner points it is cut to
    // the smoothing's trace (a rim at half value on the inner points left 65 there).
    EXPECT_GE(lip, rows - 1) << c.name;
    EXPECT_EQ(open, 0) << c.name;
    EXPECT_LE(rim, 20) << c.name;
  }
  VFM(VFM_UnInitialEngine)(h);
}

TEST(VfmLipMask, OutOfMemoryReturnsTheCodeAndLeaksNothing) {
  vfmtest::LipTemplate t;
  std::vector<uint8_t> arena(1 << 20);
  int failures = 0;
  for (uint32_t size = 4096; size < (1u << 20); size += 12288) {
    MMemMgr pool = MMemMgrCreate(arena.data(), size);
    const uint32_t free0 = GetMaxAllocMemSize(pool);
    Point p[6] = {{200, 300}, {260, 270}, {320, 300}, {260, 340}, {260, 292}, {260, 312}};
    AreaMask out{};
    const int32_t rc = vfmCreateLipMask(pool, p, &out, &t.m, 0);
    ASSERT_TRUE(rc == 0 || rc == -201) << size << " " << rc;
    failures += rc != 0;
    vfmAreaMaskRelease(pool, &out);
    AreaMask rigid{};
    const int32_t r2 = vfmCreateLipMaskNew(pool, p, &rigid, &t.m);
    ASSERT_TRUE(r2 == 0 || r2 == -201) << size << " " << r2;
    vfmAreaMaskRelease(pool, &rigid);
    EXPECT_EQ(GetMaxAllocMemSize(pool), free0) << size;
    MMemMgrDestroy(pool);
  }
  EXPECT_GT(failures, 0);
  // The inversion's stack (16 bytes a pixel) and visited map (1 byte a pixel): whichever
  // does not fit, -201 with the mask untouched and nothing kept.
  std::vector<uint8_t> px(32 * 32, 0);
  int refused = 0, done = 0;
  for (uint32_t size = 8192; size < 40000; size += 256) {
    MMemMgr pool = MMemMgrCreate(arena.data(), size);
    const uint32_t free0 = GetMaxAllocMemSize(pool);
    std::fill(px.begin(), px.end(), 0);
    ImgMask m{px.data(), 32, 32, 32};
    const int32_t rc = vfmInvertRisingRegion(pool, &m, 0, 0);
    ASSERT_TRUE(rc == 0 || rc == -201) << size << " " << rc;
    EXPECT_EQ(px[32 * 31 + 31], rc == 0 ? 255 : 0) << size;
    (rc == 0 ? done : refused) += 1;
    EXPECT_EQ(GetMaxAllocMemSize(pool), free0) << size;
    MMemMgrDestroy(pool);
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(done, 0);
}

}  // namespace


namespace {

// The engine's lip mask of a rendered face against the renderer's own lip polygon.
TEST(VfmLipMask, EngineLipMaskMatchesTheRenderedLips) {
  const synthface::Shape39 s = synthface::FrontalShape(320, 240, 300);
  const auto outline = synthface::Outline95FromShape39(s);
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  ASSERT_EQ(VFM(VFM_SetModelData)(h, vfmDefaultModelData, vfmDefaultModelSize), 0);
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
  AreaMask m{};
  ASSERT_EQ(VFM(VFM_GetLipMask)(h, &m), 0);
  ASSERT_NE(m.pData, nullptr);
  cv::Mat truth = cv::Mat::zeros(480, 640, CV_8UC1);
  std::vector<cv::Point> outer, inner;
  for (int i = 25; i < 33; ++i) outer.emplace_back(static_cast<int>(std::lround(s[2 * i])), static_cast<int>(std::lround(s[2 * i + 1])));
  for (int i : {25, 33, 34, 35, 29, 36, 37, 38})
    inner.emplace_back(static_cast<int>(std::lround(s[2 * i])), static_cast<int>(std::lround(s[2 * i + 1])));
  cv::fillPoly(truth, std::vector<std::vector<cv::Point>>{outer}, cv::Scalar(255));
  cv::fillPoly(truth, std::vector<std::vector<cv::Point>>{inner}, cv::Scalar(0));
  int64_t both = 0, either = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool t = truth.at<uint8_t>(y, x) != 0;
      const bool k = x >= m.rcMask.left && x < m.rcMask.right && y >= m.rcMask.top && y < m.rcMask.bottom &&
                     m.pData[(y - m.rcMask.top) * m.lPitch + (x - m.rcMask.left)] >= 128;
      both += t && k;
      either += t || k;
    }
  const double iou = either ? static_cast<double>(both) / either : 0;
  // Nothing of the mask lies off the lips by more than its smoothing window (2r, r at
  // most 8) and a pixel: no block, no faint floor over the template's rectangle.
  cv::Mat near;
  cv::dilate(truth, near, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * 17 + 1, 2 * 17 + 1)));
  int64_t off = 0;
  for (int y = m.rcMask.top; y < m.rcMask.bottom; ++y)
    for (int x = m.rcMask.left; x < m.rcMask.right; ++x)
      off += m.pData[(y - m.rcMask.top) * m.lPitch + (x - m.rcMask.left)] != 0 && x >= 0 && y >= 0 && x < 640 &&
             y < 480 && near.at<uint8_t>(y, x) == 0;
  EXPECT_EQ(off, 0);
  RecordProperty("lip_iou", std::to_string(iou));
  // A mask on the lips loses to the truth only its feathered rim (about a pixel each side
  // at 128) and the template's own lip shape near the corners: well above 0.65 on lips
  // 15 to 30 px high. A mouth opening that floods the template (a block over the mouth,
  // IoU 0.54) falls short.
  EXPECT_GT(iou, 0.65) << iou;
  VFM(VFM_UnInitialEngine)(h);
}

}  // namespace

namespace {

// The default template warped through real lips' six points (corners, outer and inner
// middles, as the capture path gives them) against the lips an independent landmark
// model drew, on the held-out portraits, each scaled to the template's standard eye
// distance (64 px). One pixel in from the ring's edges (the template's feathered rim
// lies on them at half value) a template of the lips' shape gives more than half the
// colour (mask 128) nearly everywhere; what it may miss is the landmark model's error,
// about 0.02 of the eye distance (a pixel and a bit), which on the upper lip, 5 to 8 px
// high at this scale, is up to a fifth of it. Arcs through the key points alone (the
// earlier template) miss the upper lip's two peaks and the lower lip's fullness towards
// the corners: half of the upper lip and more than a tenth of the ring.
TEST(VfmLipMask, DefaultTemplateCoversRealLipsThroughTheirSixPoints) {
  const std::vector<synthface::TeacherFace> faces = synthface::ReadTeacherFaces(VFM_TEACHER_FILE);
  ASSERT_FALSE(faces.empty());
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  ASSERT_EQ(VFM(VFM_SetModelData)(h, vfmDefaultModelData, vfmDefaultModelSize), 0);
  std::vector<double> ring, upper;
  for (const synthface::TeacherFace& f : faces) {
    const std::string photo = f.image.substr(f.image.rfind('/') + 1);
    if (facechain::IsTrainingFace(photo, f.face)) continue;
    const auto at = [&](int i) { return cv::Point2d(f.points68[2 * i], f.points68[2 * i + 1]); };
    cv::Point2d eyes[2];
    for (int k = 0; k < 6; ++k) eyes[0] += at(36 + k) / 6, eyes[1] += at(42 + k) / 6;
    const double iod = cv::norm(eyes[1] - eyes[0]);
    if (iod < facechain::kMinIod) continue;
    const double s = 64 / iod;
    const cv::Point2d mid = (at(48) + at(54)) / 2;
    const auto P = [&](int i) {
      const cv::Point2d q = (at(i) - mid) * s + cv::Point2d(200, 200);
      return cv::Point(cvRound(q.x), cvRound(q.y));
    };
    std::vector<Point> outline(95, Point{0, 0});
    const int six[6][2] = {{75, 48}, {78, 51}, {81, 54}, {84, 57}, {89, 62}, {93, 66}};
    for (const auto& l : six) outline[l[0]] = Point{P(l[1]).x, P(l[1]).y};
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
    AreaMask m{};
    ASSERT_EQ(VFM(VFM_GetLipMask)(h, &m), 0);
    ASSERT_NE(m.pData, nullptr);
    cv::Mat lips = cv::Mat::zeros(400, 400, CV_8UC1), mouth = lips.clone();
    std::vector<cv::Point> outer, inner;
    for (int i = 48; i < 60; ++i) outer.push_back(P(i));
    for (int i = 60; i < 68; ++i) inner.push_back(P(i));
    cv::fillPoly(lips, std::vector<std::vector<cv::Point>>{outer}, cv::Scalar(255));
    cv::fillPoly(mouth, std::vector<std::vector<cv::Point>>{inner}, cv::Scalar(255));
    lips.setTo(0, mouth);
    cv::erode(lips, lips, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));
    int64_t n = 0, kept = 0, nUp = 0, keptUp = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 400; ++x) {
        if (lips.at<uint8_t>(y, x) == 0) continue;
        const bool k = x >= m.rcMask.left && x < m.rcMask.right && y >= m.rcMask.top && y < m.rcMask.bottom &&
                       m.pData[(y - m.rcMask.top) * m.lPitch + (x - m.rcMask.left)] >= 128;
        const bool up = (P(54).x - P(48).x) * (y - P(48).y) - (P(54).y - P(48).y) * (x - P(48).x) < 0;
        n += 1, kept += k, nUp += up, keptUp += k && up;
      }
    if (n == 0) continue;
    ring.push_back(static_cast<double>(kept) / n);
    if (nUp > 0) upper.push_back(static_cast<double>(keptUp) / nUp);
  }
  VFM(VFM_UnInitialEngine)(h);
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  RecordProperty("ring", std::to_string(median(ring)));
  RecordProperty("upper", std::to_string(median(upper)));
  ASSERT_GE(ring.size(), 20u);
  EXPECT_GE(median(ring), 0.9) << median(ring);
  EXPECT_GE(median(upper), 2.0 / 3) << median(upper);
}

// The rising-region flood: from the seed, each pixel is inverted (255 - v) and its
// unvisited 4-neighbours of at least v join, so the flood climbs and never descends.
TEST(VfmLipMask, InvertRisingRegionClimbsFromTheSeed) {
  {
    // 3 x 3 in rows of 4: the centre's four neighbours rise, the corners fall from them;
    // the high padding byte past each row is not a neighbour.
    uint8_t px[12] = {50, 60, 40, 250, 70, 50, 90, 250, 10, 55, 50, 250};
    ImgMask m{px, 4, 3, 3};
    ASSERT_EQ(vfmInvertRisingRegion(nullptr, &m, 1, 1), 0);
    const uint8_t want[12] = {50, 195, 40, 250, 185, 205, 165, 250, 10, 200, 50, 250};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(px[i], want[i]) << i;
  }
  {
    // A row: an equal neighbour joins, a lower one stops the flood; each pixel is
    // inverted once even where the flood meets it again.
    uint8_t px[6] = {10, 10, 9, 30, 30, 30};
    ImgMask m{px, 6, 6, 1};
    ASSERT_EQ(vfmInvertRisingRegion(nullptr, &m, 0, 0), 0);
    const uint8_t want[6] = {245, 245, 9, 30, 30, 30};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(px[i], want[i]) << i;
    ASSERT_EQ(vfmInvertRisingRegion(nullptr, &m, 5, 0), 0);
    const uint8_t want2[6] = {245, 245, 9, 225, 225, 225};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(px[i], want2[i]) << i;
  }
  {
    // Seeds outside the mask change nothing (not even the row past its last one); a
    // missing mask is refused.
    uint8_t px[6] = {1, 2, 3, 4, 5, 6};
    ImgMask m{px, 2, 2, 2};
    const Point outside[] = {{-1, 0}, {0, -1}, {2, 0}, {0, 2}};
    for (const Point& s : outside) EXPECT_EQ(vfmInvertRisingRegion(nullptr, &m, s.x, s.y), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(px[i], i + 1);
    ASSERT_EQ(vfmInvertRisingRegion(nullptr, &m, 1, 1), 0);
    EXPECT_EQ(px[3], 251);
    EXPECT_EQ(px[2], 3);
    EXPECT_EQ(vfmInvertRisingRegion(nullptr, nullptr, 0, 0), -2);
    ImgMask none{nullptr, 2, 2, 2};
    EXPECT_EQ(vfmInvertRisingRegion(nullptr, &none, 0, 0), -2);
  }
}

// The gloss mask without a template, on an 8 x 7 lip mask at (10, 10): 200s with four
// low pockets (40) at the corners and a low pair (60) about the mouth centre. The mean
// of the mask is 8520 / 56 = 152, so t = 76. The corner fills take the pockets, the
// border is cleared, and each pocket pixel inside the border whose walks meet a 0 on
// two sides is cleared; (2, 2) meets one and gets back its 40. The fill from the mouth
// centre (4, 4) writes only the seed (it reaches its own row only from the rows beside
// it, here all 200), so (5, 4) keeps its 60. Then a 3-pixel box mean.
TEST(VfmLipMask, GlossWithoutTemplateKeepsTheLipsInsideItsOutline) {
  const int W = 8, H = 7, pitch = 12;
  int k[H][W] = {{40, 40, 200, 200, 200, 200, 200, 40},  {40, 40, 200, 200, 200, 200, 40, 40},
                       {200, 40, 40, 200, 200, 200, 200, 200}, {200, 200, 200, 200, 200, 200, 200, 200},
                       {200, 200, 200, 200, 60, 60, 200, 200}, {40, 40, 200, 200, 200, 200, 40, 40},
                       {40, 200, 200, 200, 200, 200, 200, 40}};
  const int want[H][W] = {{0, 0, 0, 0, 0, 0, 0, 0},         {0, 0, 200, 200, 200, 200, 0, 0},
                          {0, 0, 40, 200, 200, 200, 200, 0},   {0, 200, 200, 200, 200, 200, 200, 0},
                          {0, 200, 200, 200, 1, 60, 200, 0},   {0, 0, 200, 200, 200, 200, 0, 0},
                          {0, 0, 0, 0, 0, 0, 0, 0}};
  InteriorImg img{};
  ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_YUYV, 40, 40), 0);
  vfmImgSet(&img, 0x508080);
  const Point p[6] = {{10, 13}, {14, 10}, {17, 13}, {14, 16}, {13, 14}, {15, 14}};  // centre (14, 14)
  // Again with (1, 0) high: the fill from the corner (0, 0) alone reaches the top-left
  // pocket through (0, 1) (the mean moves to 155, t to 77); the border clears (1, 0).
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    if (variant == 1) k[0][1] = 200;
    std::vector<uint8_t> kpx(pitch * H, 255);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) kpx[y * pitch + x] = static_cast<uint8_t>(k[y][x]);
    AreaMask K{kpx.data(), pitch, Rect{10, 10, 10 + W, 10 + H}};
    Mask out;
    ASSERT_EQ(vfmCreateLipGlossMask(nullptr, &img, p, &K, 256, nullptr, &out.m), 0);
    EXPECT_EQ(out.m.rcMask.left, 10);
    EXPECT_EQ(out.m.rcMask.bottom, 10 + H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        int sum = 0;
        for (int j = y - 1; j <= y + 1; ++j)
          for (int i = x - 1; i <= x + 1; ++i)
            if (j >= 0 && j < H && i >= 0 && i < W) sum += want[j][i];
        EXPECT_EQ(static_cast<int>((static_cast<int64_t>(sum) * (0x800000 / 9)) >> 23), out.at(10 + x, 10 + y)) << x << "," << y;
      }
  }
  vfmImgRelease(nullptr, &img);
}

}  // namespace

namespace {

// Rectangular outlines, so that the closed polygons are exact rows and columns: the mask
// covers the box of the points widened by the margin, and is 255 where a pixel lies
// within (or on) exactly one of the two outlines, at any point scale.
TEST(VfmLipMask, CurveMaskOfRectanglesPixelByPixel) {
  const struct {
    const char* name;
    Rect outer, inner;  // inclusive corners; inner empty for none
    Rect want;          // the mask's rectangle
  } rows[] = {{"outer only", {10, 10, 40, 30}, {0, 0, 0, 0}, {8, 8, 43, 33}},
              {"ring", {10, 10, 40, 30}, {20, 15, 30, 25}, {8, 8, 43, 33}},
              {"inner past the outer widens the box", {10, 10, 40, 30}, {20, 15, 46, 25}, {8, 8, 49, 33}},
              {"margin 6", {10, 10, 410, 160}, {100, 50, 300, 120}, {4, 4, 417, 167}},
              // 191 x 5: diagonal 191, margin 2; 192 x 5: diagonal 192, margin 3.
              {"margin 2 below a diagonal of 192", {10, 10, 200, 14}, {0, 0, 0, 0}, {8, 8, 203, 17}},
              {"margin 3 from a diagonal of 192", {10, 10, 201, 14}, {0, 0, 0, 0}, {7, 7, 205, 18}}};
  for (const auto& r : rows)
    for (int32_t s : {1, 32768}) {
      SCOPED_TRACE(::testing::Message() << r.name << " scale " << s);
      const bool hasInner = r.inner.right > 0;
      auto corners = [s](const Rect& q, Point* p) {
        p[0] = Point{q.left * s, q.top * s};
        p[1] = Point{q.right * s, q.top * s};
        p[2] = Point{q.right * s, q.bottom * s};
        p[3] = Point{q.left * s, q.bottom * s};
      };
      Point po[4], pi[4];
      corners(r.outer, po);
      corners(r.inner, pi);
      const FeatureCurve outer{po, 4}, inner{pi, 4};
      Mask m;
      ASSERT_EQ(vfmCreateLipMaskByCurve(nullptr, &outer, hasInner ? &inner : nullptr, s, &m.m), 0);
      const Rect& g = m.m.rcMask;
      ASSERT_EQ(std::vector<int>({g.left, g.top, g.right, g.bottom}),
                std::vector<int>({r.want.left, r.want.top, r.want.right, r.want.bottom}));
      auto in = [](const Rect& q, int x, int y) { return x >= q.left && x <= q.right && y >= q.top && y <= q.bottom; };
      int bad = 0;
      for (int y = g.top; y < g.bottom; ++y)
        for (int x = g.left; x < g.right; ++x) {
          const bool on = in(r.outer, x, y) != (hasInner && in(r.inner, x, y));
          bad += m.at(x, y) != (on ? 255 : 0);
        }
      EXPECT_EQ(bad, 0);
    }
}

}  // namespace

namespace {

// The rising-region inversion starts only from a seed inside the mask.
TEST(VfmLipMask, InvertRisingRegionIgnoresSeedsOffTheMask) {
  std::vector<uint8_t> px(6 * 4, 10);
  ImgMask m{px.data(), 6, 6, 4};
  for (const Point& s : {Point{6, 0}, Point{0, 4}, Point{-1, 0}, Point{0, -1}}) {
    EXPECT_EQ(vfmInvertRisingRegion(nullptr, &m, s.x, s.y), 0);
    for (uint8_t v : px) EXPECT_EQ(v, 10) << s.x << "," << s.y;
  }
  EXPECT_EQ(vfmInvertRisingRegion(nullptr, &m, 5, 3), 0);
  for (uint8_t v : px) EXPECT_EQ(v, 245);
  // One pixel: its stack holds 4 - 4 = 0 entries, so not even the seed is pushed; two
  // pixels leave room for the seed and its neighbour.
  uint8_t one[2] = {10, 10};
  ImgMask m1{one, 1, 1, 1};
  EXPECT_EQ(vfmInvertRisingRegion(nullptr, &m1, 0, 0), 0);
  EXPECT_EQ(one[0], 10);
  ImgMask m2{one, 2, 2, 1};
  EXPECT_EQ(vfmInvertRisingRegion(nullptr, &m2, 0, 0), 0);
  EXPECT_EQ(one[0], 245);
  EXPECT_EQ(one[1], 245);
}

// The gloss mask with a template, on warps whose result is known: a 40 x 40 template of
// 255 with zero rows 0-3 and 8-12 (upper half) and 28-32 (lower half). The upper half
// goes through the identity (the four pairs coincide); the lower half is stretched twice
// about row 20 (P3 and P5 move down), so the face row y samples template row
// 20 + (y - 20) / 2. The warped halves are nonzero on rows 4-7 and 13-19 (upper) and
// 19-35 and 45-57 (lower, rows 28-32 landing on 36-44), so after the 5-pixel box over
// the rows 4-57 that hold them S is below 5 only above row 4, on row 10 and rows 38-42. The lip mask is 200 everywhere, so steps 2 to 6
// just clear its border; inside, the gloss takes the luma, then the brightness ramp of
// the strength, then a 3-pixel box mean.
TEST(VfmLipMask, GlossWithTemplateFollowsItsWarpedHalvesAndRamp) {
  const int tw = 40, th = 40;
  std::vector<uint8_t> tpx(tw * th, 255);
  for (int y = 0; y < th; ++y)
    if (y <= 3 || (y >= 8 && y <= 12) || (y >= 28 && y <= 32)) std::fill_n(tpx.begin() + y * tw, tw, 0);
  Point q[6] = {{4, 20}, {20, 4}, {36, 20}, {20, 36}, {20, 18}, {20, 22}};
  const ModelImage tm = vfmtest::GrayModel(tpx, tw, th, q, 6);
  const Point p[6] = {{4, 20}, {20, 4}, {36, 20}, {20, 52}, {20, 18}, {20, 24}};
  InteriorImg img{};
  ASSERT_EQ(vfmImgCreate(nullptr, &img, VFM_IMG_YUYV, 64, 64), 0);
  auto luma = [](int x, int y) { return 40 + (x * 7 + y * 11) % 200; };
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) vfmImgSetPixel(&img, x, y, static_cast<uint32_t>(luma(x, y)) << 16 | 0x8080);
  // The second lip mask reaches 3 rows above the image: its rows -2 and -1 keep the lip
  // mask's 200 (only the part within the image takes the luma and the ramp).
  for (int top : {6, -3})
    for (int strength : {256, 64}) {
      SCOPED_TRACE(::testing::Message() << "top " << top << " strength " << strength);
      const Rect kr{6, top, 34, 50};
      const int kw = kr.right - kr.left, kh = kr.bottom - kr.top;
      std::vector<uint8_t> kpx(kw * kh, 200);
      const AreaMask K{kpx.data(), kw, kr};
      std::vector<int> o(kw * kh, 0);
      std::vector<bool> inR(kw * kh, false);
      int hist[256] = {0};
      int64_t n = 0;
      for (int y = 1; y < kh - 1; ++y)
        for (int x = 1; x < kw - 1; ++x) {
          const int fy = kr.top + y;
          o[y * kw + x] = 200;
          if (fy < 0) continue;
          inR[y * kw + x] = true;
          o[y * kw + x] = (fy <= 3 || fy == 10 || (fy >= 38 && fy <= 42)) ? 0 : luma(kr.left + x, fy);
          if (o[y * kw + x]) {
            ++hist[o[y * kw + x]];
            ++n;
          }
        }
      auto level = [&](int64_t k) {
        int64_t above = 0;
        for (int v = 255; v >= 0; --v) {
          above += hist[v];
          if (k * above >= strength * n) return v;
        }
        return 0;
      };
      const int lo = level(2048);
      int hi = level(16384);
      if (hi == lo) hi = lo + 1;
      for (int i = 0; i < kw * kh; ++i)
        if (inR[i]) o[i] = o[i] < lo ? 0 : (o[i] < hi ? (o[i] - lo) * hi / (hi - lo) : std::min(hi, 255));
      Mask g;
      ASSERT_EQ(vfmCreateLipGlossMask(nullptr, &img, p, &K, strength, &tm, &g.m), 0);
      ASSERT_EQ(std::vector<int>({g.m.rcMask.left, g.m.rcMask.top, g.m.rcMask.right, g.m.rcMask.bottom}),
                std::vector<int>({kr.left, kr.top, kr.right, kr.bottom}));
      int bad = 0;
      for (int y = 0; y < kh; ++y)
        for (int x = 0; x < kw; ++x) {
          int sum = 0;
          for (int j = y - 1; j <= y + 1; ++j)
            for (int i = x - 1; i <= x + 1; ++i)
              if (j >= 0 && j < kh && i >= 0 && i < kw) sum += o[j * kw + i];
          const int want = static_cast<int>((static_cast<int64_t>(sum) * (0x800000 / 9)) >> 23);
          if (g.at(kr.left + x, kr.top + y) != want && ++bad <= 5)
            ADD_FAILURE() << kr.left + x << "," << kr.top + y << ": " << g.at(kr.left + x, kr.top + y) << " != " << want;
        }
      EXPECT_EQ(bad, 0);
    }
  vfmImgRelease(nullptr, &img);
}

}  // namespace
