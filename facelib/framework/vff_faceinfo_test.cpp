// Skin masks per face and merged, face information, and the debug drawing, through
// the shared library on a synthetic frame with two caller faces.
#include <gtest/gtest.h>
#include <string.h>

#include "outline95.h"
#include "synth_face_renderer.h"
#include "vff_test_support.h"

namespace {

struct TwoFaces {
  explicit TwoFaces(uint32_t mode) {
    synthface::RenderOptions o;
    o.format = synthface::kNv21;
    frame = synthface::Render(synthface::FrontalShape(160, 240, 120), o);
    for (int k = 0; k < 2; ++k) {
      const synthface::Outline95 ol = synthface::Outline95FromShape39(synthface::FrontalShape(160.0f + 320 * k, 240, 120));
      points[k].assign(ol.begin(), ol.end());
      lists[k] = VffOutlinePts{points[k].data(), 95};
      rects.rcFace[k] = Rect{100 + 320 * k, 170, 220 + 320 * k, 310};
    }
    rects.lFaceNum = 2;
    EXPECT_EQ(VFF_LIB(VFF_Create)(nullptr, nullptr, &h), 0);
    EXPECT_EQ(VFF_LIB(VFF_ResetFaceInImage)(h, &frame.offscreen, &rects, lists, &param, &info, mode), 0);
  }
  ~TwoFaces() { VFF_LIB(VFF_Release)(h); }
  synthface::Frame frame;
  std::vector<Point> points[2];
  VffOutlinePts lists[2];
  VffFaceRects rects{};
  VffContext* h = nullptr;
  VffParam param{};
  VffFaceInfo info{};
};

int Count(const AreaMask& m, int x0, int x1) {
  int n = 0;
  for (int y = 0; y < m.rcMask.bottom; ++y)
    for (int x = x0; x < x1 && x < m.rcMask.right; ++x) n += m.pData[y * m.lPitch + x] != 0;
  return n;
}

TEST(VffMasks, SplitPerFaceAndMergedBack) {
  TwoFaces s(0x100380);
  // Two separate skin regions, each over its face centre.
  const int W = 640, H = 480;
  std::vector<uint8_t> bytes(W * H, 0);
  for (int y = 200; y < 280; ++y)
    for (int x = 0; x < W; ++x)
      if ((x >= 120 && x < 200) || (x >= 440 && x < 520)) bytes[y * W + x] = 200;
  AreaMask in{bytes.data(), W, Rect{0, 0, W, H}};
  ASSERT_EQ(VFF_LIB(VFF_SetSkinMask)(s.h, -1, &in), 0);
  AreaMask m0{}, m1{}, all{};
  ASSERT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, 0, &m0), 0);
  EXPECT_EQ(Count(m0, 0, 320), 80 * 80);
  EXPECT_EQ(Count(m0, 320, 640), 0);
  ASSERT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, 1, &m1), 0);
  EXPECT_EQ(Count(m1, 0, 320), 0);
  EXPECT_EQ(Count(m1, 320, 640), 80 * 80);
  ASSERT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, -1, &all), 0);  // byte-wise maximum
  EXPECT_EQ(Count(all, 0, 640), 2 * 80 * 80);
  EXPECT_EQ(all.pData[240 * all.lPitch + 150], 200);
  EXPECT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, 2, &all), -2);
}

TEST(VffMasks, AllFacesModeAndFaceInformation) {
  TwoFaces s(0x101380);
  AreaMask out{};
  EXPECT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, 0, &out), -1509);
  VffFaceInfo noRecords{};
  noRecords.lFaceNum = 1;
  EXPECT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(s.h, nullptr, nullptr, &noRecords, nullptr, nullptr, nullptr), -1203);
  VffFaceRects back{};
  EXPECT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(s.h, nullptr, nullptr, nullptr, nullptr, nullptr, &back), 0);
  EXPECT_EQ(back.lFaceNum, 2);
  EXPECT_EQ(back.rcFace[1].left, 420);
  Point pts[95];
  int32_t count = -1;
  Rect rc{};
  VFF_LIB(VFF_GetFeaturePoints)(s.h, 1, nullptr, &count, &rc);
  EXPECT_EQ(count, 95);
  EXPECT_EQ(rc.right, 540);
  count = -1;
  VFF_LIB(VFF_GetFeaturePoints)(s.h, 32, pts, &count, &rc);  // past the 32 faces: nothing
  EXPECT_EQ(count, -1);
  VffContext* other = nullptr;
  ASSERT_EQ(VFF_LIB(VFF_Create)(nullptr, nullptr, &other), 0);
  EXPECT_EQ(VFF_LIB(VFF_CopyInfo)(other, nullptr, 0), -2);
  EXPECT_EQ(VFF_LIB(VFF_CopyInfo)(other, s.h, 0), 0);
  EXPECT_EQ(other->lFaceNum, 2);
  EXPECT_EQ(other->outline[1].pt[40].x, s.h->outline[1].pt[40].x);
  VFF_LIB(VFF_Release)(other);
}

TEST(VffDraw, RectanglesOnlyAndClippedAtTheBorder) {
  TwoFaces s(0x100380);
  s.h->rcFace[1] = Rect{600, 400, 700, 520};  // past the right and bottom edges
  synthface::Frame f = s.frame;
  VFF_LIB(VFF_DrawFeaturePoints)(s.h, &f.offscreen, -1);
  const uint8_t* y = f.offscreen.ppu8Plane[0];
  const int32_t p = f.offscreen.pi32Pitch[0];
  EXPECT_EQ(y[170 * p + 150], 0);  // top edge of face 0 in colour 0x0000FF: Y = 0
  EXPECT_EQ(y[169 * p + 150], 0);  // one pixel wide on each side
  EXPECT_EQ(y[400 * p + 620], 0);
  // An outline point inside face 0, away from its edges, is not drawn.
  const Point q = s.points[0][40];
  EXPECT_EQ(y[q.y * p + q.x], s.frame.offscreen.ppu8Plane[0][q.y * p + q.x]);
  // With a thickness the points are drawn in white.
  synthface::Frame g = s.frame;
  VFF_LIB(VFF_DrawFeaturePoints)(s.h, &g.offscreen, 0);
  EXPECT_EQ(g.offscreen.ppu8Plane[0][s.h->outline[0].pt[40].y * p + s.h->outline[0].pt[40].x], 0xFF);
}

}  // namespace
