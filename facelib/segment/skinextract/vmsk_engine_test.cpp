// Skin extractor engine: handle life cycle, face slots and the face geometry
// (regions by roll, zoom, cut-out, clamping, matte pasting, mask filters),
// driven through the shared library.
#include <string.h>

#include <vector>

#include "vmsk_engine.h"
#include "vmsk_image.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedImg;

namespace {

using MaskBuf = vmsktest::OwnedMask;

TEST(VseEngine, CreateReleaseAndVersion) {
  void* h = nullptr;
  ASSERT_EQ(LIB(VSE_Create)(nullptr, &h), 0);
  ASSERT_NE(h, nullptr);
  const Skiner* s = static_cast<const Skiner*>(h);
  EXPECT_NE(s->pMskOut, nullptr);
  EXPECT_EQ(s->pMskOut->pData, nullptr);
  for (int i = 0; i < VSE_MAX_FACES; ++i) {
    EXPECT_EQ(s->plFaceValid[i], 0);
    EXPECT_EQ(s->pprtFacePre[i], nullptr);
    EXPECT_EQ(s->ppMskShowArr[i], nullptr);
  }
  EXPECT_EQ(s->ptFeaturePre[19][94].x, 0);
  LIB(VSE_Release)(h);
  LIB(VSE_Release)(nullptr);
  EXPECT_EQ(LIB(VSE_Create)(nullptr, nullptr), VMSK_ERR_NULL);

  const ModuleVersion* v = LIB(VSE_GetVersion)();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->lMajor, 2);
  EXPECT_EQ(v->lMinor, 0);
  EXPECT_EQ(v->lRevision, 0);
  EXPECT_EQ(v->lBuild, 1002);
  EXPECT_STREQ(v->Version, "Velmora_SkinExtract_2.0.0.1001");
  EXPECT_STREQ(v->BuildDate, "01/08/2015");
}

TEST(VseEngine, ReleaseFaceSlotChecksTheSlot) {
  void* h = nullptr;
  ASSERT_EQ(LIB(VSE_Create)(nullptr, &h), 0);
  Skiner* s = static_cast<Skiner*>(h);
  s->plTotal_fore[19] = 7;
  s->plTotal_bkg[19] = 8;
  s->plFaceValid[19] = 1;
  EXPECT_EQ(LIB(_ReleaseFaceSlot)(s, 20), VMSK_ERR_TOO_MANY_FACES);
  EXPECT_EQ(LIB(_ReleaseFaceSlot)(s, -1), VMSK_ERR_TOO_MANY_FACES);
  EXPECT_EQ(s->plTotal_fore[19], 7);
  EXPECT_EQ(s->plFaceValid[19], 1);
  EXPECT_EQ(LIB(_ReleaseFaceSlot)(nullptr, 0), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(_ReleaseFaceSlot)(s, 19), 0);
  EXPECT_EQ(s->plTotal_fore[19], 0);
  EXPECT_EQ(s->plTotal_bkg[19], 0);
  EXPECT_EQ(s->plFaceValid[19], 0);
  s->bAnyValid = 1;
  LIB(_ResetSkiner)(s);
  EXPECT_EQ(s->bAnyValid, 0);
  LIB(VSE_Release)(h);
}

struct RegionCase {
  int32_t angle, tolerance, width, height;
  Rect expected;
};

TEST(VseEngine, FaceRegionByRollGrowsTowardsTheChin) {
  const Rect face{100, 100, 200, 200};
  const RegionCase cases[] = {
      {10, 15, 1000, 1000, {75, 40, 225, 300}},   // upright row of the table
      {0, 15, 250, 250, {75, 40, 225, 249}},      // clamped to the image
      {90, 15, 1000, 1000, {40, 75, 300, 225}},   // chin to the right
      {180, 20, 1000, 1000, {75, 0, 225, 260}},   // upside down
      {270, 20, 1000, 1000, {0, 75, 260, 225}},   // chin to the left
      {350, 15, 1000, 1000, {75, 40, 225, 300}},  // within the tolerance of 360
  };
  for (const RegionCase& c : cases) {
    Rect r{};
    ASSERT_EQ(LIB(_FaceRegionByRoll)(&face, c.angle, c.width, c.height, c.tolerance, &r), 0);
    EXPECT_EQ(r.left, c.expected.left) << c.angle;
    EXPECT_EQ(r.top, c.expected.top) << c.angle;
    EXPECT_EQ(r.right, c.expected.right) << c.angle;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.angle;
  }
  // Angle 30 takes the rotated branch: face length h / cos 30, a third behind
  // the face and the whole length towards the chin (sin 30, cos 30).
  Rect r{};
  ASSERT_EQ(LIB(_FaceRegionByRoll)(&face, 30, 1000, 1000, 15, &r), 0);
  EXPECT_EQ(r.left, 100 - 19);
  EXPECT_EQ(r.top, 100 - 33);
  EXPECT_EQ(r.right, 200 + 57);
  EXPECT_GE(r.bottom, 299);
  EXPECT_LE(r.bottom, 300);
  EXPECT_EQ(LIB(_FaceRegionByRoll)(&face, 0, 100, 100, 15, nullptr), VMSK_ERR_BAD_VALUE);
}

TEST(VseEngine, FaceRegionByRollAwayFromTheAxesUsesTheFaceLength) {
  // Face 100 x 62 (phi = atan(100 / 62) = 58.2 degrees), tolerance 5. Side
  // angles (58.2 .. 121.8, 238.2 .. 301.8) take d = w / |sin|, the others
  // d = h / |cos|. Where d sin or d cos is w or h itself, the truncation may
  // give one less.
  const Rect face{100, 100, 200, 162};
  struct Case {
    int32_t angle;
    Rect lo, hi;  // each edge within [lo, hi]
  };
  const Case cases[] = {
      // d = 101.54: a = (-33, -5), b = (99.99, 17).
      {80, {67, 95, 299, 179}, {67, 95, 300, 179}},
      // a = (-33, 5), b = (99.99, -17).
      {100, {67, 83, 299, 167}, {67, 83, 300, 167}},
      // a = (33, 5), b = (-99.99, -17).
      {260, {0, 83, 233, 167}, {1, 83, 233, 167}},
      // d = 65.98: a = (7, 20), b = (-22, -61.99).
      {200, {78, 38, 207, 182}, {78, 39, 207, 182}},
      // d = 71.59: a = (-11, -20), b = (35, 61.99).
      {30, {89, 80, 235, 223}, {89, 80, 235, 224}},
  };
  for (const Case& c : cases) {
    Rect r{};
    ASSERT_EQ(LIB(_FaceRegionByRoll)(&face, c.angle, 1000, 1000, 5, &r), 0);
    EXPECT_GE(r.left, c.lo.left) << c.angle;
    EXPECT_LE(r.left, c.hi.left) << c.angle;
    EXPECT_GE(r.top, c.lo.top) << c.angle;
    EXPECT_LE(r.top, c.hi.top) << c.angle;
    EXPECT_GE(r.right, c.lo.right) << c.angle;
    EXPECT_LE(r.right, c.hi.right) << c.angle;
    EXPECT_GE(r.bottom, c.lo.bottom) << c.angle;
    EXPECT_LE(r.bottom, c.hi.bottom) << c.angle;
  }
  // Clamped to the image: 0 .. W - 1 and 0 .. H - 1.
  Rect r{};
  ASSERT_EQ(LIB(_FaceRegionByRoll)(&face, 30, 220, 200, 5, &r), 0);
  EXPECT_EQ(r.right, 219);
  EXPECT_EQ(r.bottom, 199);
  // An image without columns or rows clamps every edge to 0.
  ASSERT_EQ(LIB(_FaceRegionByRoll)(&face, 30, 0, 0, 5, &r), 0);
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(LIB(_FaceRegionByRoll)(nullptr, 30, 220, 200, 5, &r), VMSK_ERR_NULL);
}

struct ZoomCase {
  Rect region;
  int32_t faceSize, angle;
  float ratio, expected;
};

TEST(VseEngine, FaceZoomStaysBetweenTheFaceBounds) {
  const ZoomCase cases[] = {
      {{0, 0, 100, 100}, 140, 0, 1.0f, 140 / 65.0f},    // small region: s / 65
      {{0, 0, 1000, 1000}, 140, 0, 1.0f, 140 / 45.0f},  // large region: s / 45
      {{0, 0, 400, 500}, 140, 0, 1.0f, 3.1111112f},     // sqrt(10) = 3.16 capped
      {{0, 0, 320, 320}, 140, 0, 1.0f, 2.2627417f},     // sqrt(5.12) in between
      {{0, 0, 100, 100}, 140, 0, 2.5f, 2.5f},           // the frame ratio
      {{0, 0, 100, 100}, 40, 0, 0.5f, 1.0f},            // never below 1
  };
  for (const ZoomCase& c : cases) {
    float z = 0;
    ASSERT_EQ(LIB(_GetFaceZoom)(&c.region, c.faceSize, c.angle, c.ratio, &z), 0);
    EXPECT_NEAR(z, c.expected, 1e-5) << c.region.right << " " << c.faceSize;
  }
  // Rolled sizes from 20 up to 340 degrees: a rolled 600 x 600 square needs more
  // than the cap s / 45, the upright one sqrt(18).
  for (const int32_t angle : {19, 20, 340, 341}) {
    const Rect sq{0, 0, 600, 600};
    float z = 0;
    ASSERT_EQ(LIB(_GetFaceZoom)(&sq, 200, angle, 1.0f, &z), 0);
    EXPECT_NEAR(z, angle == 19 || angle == 341 ? 4.2426405f : 200 / 45.0f, 1e-5) << angle;
  }
  // A rolled region is measured by its rotated size: 45 degrees widens a square.
  float upright = 0, rolled = 0;
  const Rect square{0, 0, 600, 600};
  LIB(_GetFaceZoom)(&square, 200, 0, 1.0f, &upright);
  LIB(_GetFaceZoom)(&square, 200, 45, 1.0f, &rolled);
  EXPECT_GT(rolled, upright);
  float z = 0;
  EXPECT_EQ(LIB(_GetFaceZoom)(nullptr, 40, 0, 1.0f, &z), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(_GetFaceZoom)(&square, 40, 0, 1.0f, nullptr), VMSK_ERR_BAD_VALUE);
}

TEST(VseEngine, LocZoomFaceDeliversYuyv) {
  // A 4:2:0 frame with plane values that show through the conversion.
  InteriorImg frame{};
  ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &frame, VMSK_NV21, 64, 48), 0);
  memset(frame.ppu8Plane[0], 90, static_cast<size_t>(frame.pi32Pitch[0] * 48));
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) {
      frame.ppu8Plane[1][y * frame.pi32Pitch[1] + 2 * x] = 170;      // V
      frame.ppu8Plane[1][y * frame.pi32Pitch[1] + 2 * x + 1] = 100;  // U
    }
  }
  const Rect region{8, 8, 48, 40};
  InteriorImg work{};
  ASSERT_EQ(LIB(_LocZoomFace)(nullptr, &frame, 2.0f, &region, &work), 0);
  EXPECT_EQ(work.u32PixelFormat, static_cast<uint32_t>(VMSK_YUYV));
  EXPECT_EQ(work.i32Width, 20);
  EXPECT_EQ(work.i32Height, 16);
  const uint8_t* p = work.ppu8Plane[0] + 5 * work.pi32Pitch[0];
  EXPECT_EQ(p[0], 90);
  EXPECT_EQ(p[1], 100);
  EXPECT_EQ(p[3], 170);
  LIB(vfvideomskd_ImgRelease)(nullptr, &work);

  EXPECT_EQ(LIB(_LocZoomFace)(nullptr, &frame, 0.0f, &region, &work), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(_LocZoomFace)(nullptr, nullptr, 2.0f, &region, &work), VMSK_ERR_NULL);
  InteriorImg other = frame;
  other.u32PixelFormat = 7;
  EXPECT_EQ(LIB(_LocZoomFace)(nullptr, &other, 2.0f, &region, &work), 0);
  EXPECT_EQ(work.ppu8Plane[0], nullptr);
  LIB(vfvideomskd_ImgRelease)(nullptr, &frame);
}

TEST(VseEngine, ClampFaceRecOnlyWithPoints) {
  Point pts[2] = {{-5, 30}, {120, -2}};
  FaceRec rec{{-10, -10, 150, 90}, 0, 0, pts};
  EXPECT_EQ(LIB(_ClampFaceRec)(&rec, 100, 80), 0);
  EXPECT_EQ(rec.rtFace.left, -10);  // no points: left as it is
  rec.lPtsNum = 2;
  EXPECT_EQ(LIB(_ClampFaceRec)(&rec, 100, 80), 0);
  EXPECT_EQ(rec.rtFace.left, 0);
  EXPECT_EQ(rec.rtFace.right, 99);
  EXPECT_EQ(rec.rtFace.bottom, 79);
  EXPECT_EQ(pts[0].x, 0);
  EXPECT_EQ(pts[1].x, 99);
  EXPECT_EQ(pts[1].y, 0);
  LIB(_ClampFaceRec)(&rec, 1, 1);
  EXPECT_EQ(rec.rtFace.right, 0);
  rec.lPtsNum = -1;
  EXPECT_EQ(LIB(_ClampFaceRec)(&rec, 100, 80), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(_ClampFaceRec)(nullptr, 100, 80), VMSK_ERR_NULL);
}

TEST(VseEngine, PasteMatteSamplesAndTakesTheMaximum) {
  OwnedImg matte(2, 2);
  matte.at(0, 0) = 10;
  matte.at(1, 0) = 200;
  matte.at(0, 1) = 30;
  matte.at(1, 1) = 40;
  MaskBuf mask(6, 6, 20);
  const Rect rect{1, 1, 5, 5};  // matte doubled: step 128
  ASSERT_EQ(LIB(_PasteMatte)(matte.get(), &rect, &mask.m), 0);
  // Row k samples matte row (128 + 128 k) >> 8: 0, 1, 1, then 2 stops the paste.
  const uint8_t expected[6][6] = {
      {20, 20, 20, 20, 20, 20}, {20, 20, 200, 200, 20, 20}, {20, 30, 40, 40, 20, 20},
      {20, 30, 40, 40, 20, 20}, {20, 20, 20, 20, 20, 20},   {20, 20, 20, 20, 20, 20},
  };
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(mask.at(x, y), expected[y][x]) << x << "," << y;
  }
  // An empty region pastes nothing instead of dividing by zero.
  MaskBuf untouched(6, 6, 20);
  const Rect empty{3, 1, 3, 5};
  EXPECT_EQ(LIB(_PasteMatte)(matte.get(), &empty, &untouched.m), 0);
  EXPECT_EQ(untouched.bytes, std::vector<uint8_t>(untouched.bytes.size(), 20));
  EXPECT_EQ(LIB(_PasteMatte)(nullptr, &rect, &mask.m), VMSK_ERR_NULL);
  // A one-column mask takes its pixel.
  OwnedImg dot(1, 1);
  dot.at(0, 0) = 200;
  MaskBuf column(1, 3, 20);
  const Rect first{0, 0, 1, 1};
  ASSERT_EQ(LIB(_PasteMatte)(dot.get(), &first, &column.m), 0);
  EXPECT_EQ(column.bytes, (std::vector<uint8_t>{200, 20, 20}));
}

TEST(VseEngine, UnionAndTemporalSmoothing) {
  struct Case {
    uint8_t pre, cur, smoothed;
  };
  const Case cases[] = {{0, 255, 63}, {255, 0, 63}, {200, 100, 125}, {90, 90, 90}};
  for (const Case& c : cases) {
    MaskBuf pre(3, 2, c.pre), cur(3, 2, c.cur);
    LIB(_SmoothAverMask)(&pre.m, &cur.m);
    EXPECT_EQ(pre.bytes, std::vector<uint8_t>(6, c.smoothed)) << int(c.pre) << " " << int(c.cur);
    EXPECT_EQ(cur.bytes, std::vector<uint8_t>(6, c.smoothed)) << int(c.pre) << " " << int(c.cur);
  }
  // Masks of another width or another height are left alone.
  for (const int32_t w : {3, 4}) {
    const int32_t h = w == 3 ? 3 : 2;
    MaskBuf pre(3, 2, 0), cur(w, h, 255);
    LIB(_SmoothAverMask)(&pre.m, &cur.m);
    EXPECT_EQ(pre.bytes, std::vector<uint8_t>(6, 0)) << w << "x" << h;
    EXPECT_EQ(cur.bytes, std::vector<uint8_t>(static_cast<size_t>(w * h), 255)) << w << "x" << h;
  }
  MaskBuf a(3, 2, 0), b(3, 2, 50);
  a.at(1, 1) = 80;
  LIB(_UnionMask)(&a.m, &b.m);
  EXPECT_EQ(b.at(1, 1), 80);
  EXPECT_EQ(b.at(0, 0), 50);
  // Each mask is stepped by its own pitch, and only the width of each row is
  // read and written: the padding of both stays.
  vmsktest::OwnedMask ps(3, 2, 255, 5), pd(3, 2, 7, 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) ps.at(x, y) = x == 1 ? 90 : 0, pd.at(x, y) = 50;
  LIB(_UnionMask)(&ps.m, &pd.m);
  EXPECT_EQ(pd.bytes, (std::vector<uint8_t>{50, 90, 50, 7, 50, 90, 50, 7}));
}

TEST(VseEngine, ResizeGrayJobLeavesTheLastSourceRowAndColumnUnsampled) {
  std::vector<uint8_t> src(16);
  for (int i = 0; i < 16; ++i) src[i] = static_cast<uint8_t>(i + 1);
  std::vector<uint8_t> dst(16, 0);
  ResizeGrayJob job{dst.data(), 4, 0, 0, 4, 4, src.data(), 4, 4, 4, 1.0f, -1};
  EXPECT_EQ(LIB(_ResizeGraySimple_Thread)(&job), 0);
  EXPECT_EQ(job.lResult, 0);
  const std::vector<uint8_t> expected = {1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 0, 0, 0, 0};
  EXPECT_EQ(dst, expected);
}

}  // namespace
