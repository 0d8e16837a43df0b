// Skin masks per face and merged, face information, and the debug drawing, through
// the shared library on a synthetic frame with two caller faces.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "outline95.h"
#include "synth_face_renderer.h"
#include "vff_test_support.h"

namespace {

using vff_test::LogCapture;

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
  EXPECT_EQ(all.lPitch, 640);  // a width that is a multiple of 4 keeps its pitch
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

TEST(VffMasks, SetChecksItsArgumentsAndFillsFourConnectedRegions) {
  TwoFaces s(0x100380);
  const int W = 640, H = 480;
  std::vector<uint8_t> bytes(W * H, 0);
  AreaMask good{bytes.data(), W, Rect{0, 0, W, H}};
  struct Bad {
    const char* what;
    VffContext* h;
    int32_t face;
    AreaMask mask;
    bool nullMask;
  } bad[] = {
      {"null context", nullptr, -1, good, false},
      {"face not below the count", s.h, 2, good, false},
      {"no mask", s.h, -1, good, true},
      {"no bytes", s.h, -1, AreaMask{nullptr, W, Rect{0, 0, W, H}}, false},
      {"no width", s.h, -1, AreaMask{bytes.data(), W, Rect{5, 0, 5, H}}, false},
      {"no height", s.h, 0, AreaMask{bytes.data(), W, Rect{0, 7, W, 7}}, false},
      {"negative left", s.h, 0, AreaMask{bytes.data(), W, Rect{-1, 0, W, H}}, false},
      {"negative top", s.h, 0, AreaMask{bytes.data(), W, Rect{0, -1, W, H}}, false},
      {"a pitch below the width", s.h, 0, AreaMask{bytes.data(), W - 4, Rect{0, 0, W, H}}, false},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(VFF_LIB(VFF_SetSkinMask)(b.h, b.face, b.nullMask ? nullptr : &b.mask), -2) << b.what;
  }
  // Face 0's region touches the mask's left, top and bottom edges; a pixel joined to
  // it only by a corner and a separate blob are not taken; the weights are kept.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < 240; ++x) bytes[y * W + x] = static_cast<uint8_t>(1 + (x + y) % 250);
  bytes[100 * W + 239] = 0;
  bytes[100 * W + 240] = 77;  // touches the region only at its corners
  for (int y = 300; y < 310; ++y)
    for (int x = 260; x < 270; ++x) bytes[y * W + x] = 9;  // apart from both faces
  // Face 1's region touches the right edge and reaches its ring only away from the centre.
  for (int y = 230; y < 250; ++y)
    for (int x = 500; x < W; ++x) bytes[y * W + x] = 200;
  LogCapture log;
  ASSERT_EQ(VFF_LIB(VFF_SetSkinMask)(s.h, -1, &good), 0);
  EXPECT_TRUE(log.has("lFaceCur=-1\n"));
  EXPECT_TRUE(log.has("VFS_SkinMaskSet Face=0 OK\n"));
  EXPECT_TRUE(log.has("VFS_SkinMaskSet Face=1 OK\n"));
  EXPECT_FALSE(log.has("VFS_SkinMaskSet Face=2 OK\n"));  // two faces only
  for (const std::string& l : log.lines()) EXPECT_EQ(l.find("Error: VFS_SkinMaskSet"), std::string::npos) << l;
  AreaMask m0{}, m1{};
  ASSERT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, 0, &m0), 0);
  ASSERT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, 1, &m1), 0);
  EXPECT_EQ(m0.rcMask.right, W);
  EXPECT_EQ(m0.rcMask.bottom, H);
  int wrong0 = 0, wrong1 = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t src = bytes[y * W + x];
      const uint8_t want0 = x < 240 ? src : 0;
      const uint8_t want1 = y >= 230 && y < 250 && x >= 500 ? src : 0;
      wrong0 += m0.pData[y * m0.lPitch + x] != want0;
      wrong1 += m1.pData[y * m1.lPitch + x] != want1;
    }
  EXPECT_EQ(wrong0, 0);
  EXPECT_EQ(wrong1, 0);

  // A single face's mask goes to that face's engine as it is.
  std::vector<uint8_t> one(64 * 32, 0);
  one[5 * 64 + 7] = 33;
  AreaMask small{one.data(), 64, Rect{0, 0, 60, 30}};
  log.lines().clear();
  ASSERT_EQ(VFF_LIB(VFF_SetSkinMask)(s.h, 1, &small), 0);
  EXPECT_TRUE(log.has("VFS_SkinMaskSet Face=1 OK\n"));
  ASSERT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, 1, &m1), 0);
  EXPECT_EQ(m1.rcMask.right, 60);
  EXPECT_EQ(m1.rcMask.bottom, 30);
  EXPECT_EQ(m1.pData[5 * m1.lPitch + 7], 33);
  EXPECT_EQ(Count(m1, 0, 60), 1);
  ASSERT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, 0, &m0), 0);  // face 0 keeps its own
  EXPECT_EQ(m0.rcMask.right, W);
}

TEST(VffMasks, RegionOutsideEveryRingGivesAnEmptyMask) {
  TwoFaces s(0x100380);
  // A quarter-size mask (scale 2): face 0's centre (80, 120), face 1's (240, 120). The only
  // skin lies in the top-left corner, out of reach of face 1's rings but inside face 0's.
  const int W = 320, H = 240;
  std::vector<uint8_t> bytes(W * H, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) bytes[y * W + x] = 150;
  AreaMask in{bytes.data(), W, Rect{0, 0, W, H}};
  ASSERT_EQ(VFF_LIB(VFF_SetSkinMask)(s.h, -1, &in), 0);
  AreaMask m0{}, m1{};
  ASSERT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, 0, &m0), 0);
  EXPECT_EQ(Count(m0, 0, W), 400);
  EXPECT_EQ(m0.pData[19 * m0.lPitch + 19], 150);
  ASSERT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, 1, &m1), 0);
  EXPECT_EQ(Count(m1, 0, W), 0);
}

// The seed of a face's fill: rings of growing distance d around the face centre, each
// scanned from column max(cx - d, 0) to min(cx + d, width - 1), row cy - d before row
// cy + d; the first skin byte wins. Single isolated pixels show which one is taken.
TEST(VffMasks, SeedSearchTakesTheFirstPixelOfTheNearestRing) {
  const int W = 640, H = 480, cx = 160, cy = 240;  // face 0's centre at scale 1
  struct Case {
    const char* what;
    std::vector<Point> skin;
    int taken;  // index into skin, -1: none
  } cases[] = {
      {"column 0 on a ring wider than the centre's column", {{0, cy - 170}}, 0},
      {"column 0 is scanned only once the ring reaches it", {{0, cy - 159}, {5, cy - 160}}, 1},
      {"the ring's last column", {{cx + 50, cy - 50}}, 0},
      {"the first of two on one ring", {{0, cy - 170}, {300, cy - 170}}, 0},
      {"the centre itself", {{cx, cy}}, 0},
      {"the left part of a ring", {{cx - 5, cy - 5}}, 0},
      {"a seed in row 0", {{cx, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoFaces s(0x100380);
    std::vector<uint8_t> bytes(W * H, 0);
    for (size_t i = 0; i < c.skin.size(); ++i) bytes[c.skin[i].y * W + c.skin[i].x] = static_cast<uint8_t>(10 + i);
    AreaMask in{bytes.data(), W, Rect{0, 0, W, H}};
    ASSERT_EQ(VFF_LIB(VFF_SetSkinMask)(s.h, -1, &in), 0);
    AreaMask m0{};
    ASSERT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, 0, &m0), 0);
    EXPECT_EQ(Count(m0, 0, W), c.taken < 0 ? 0 : 1);
    for (size_t i = 0; i < c.skin.size(); ++i)
      EXPECT_EQ(m0.pData[c.skin[i].y * m0.lPitch + c.skin[i].x], static_cast<int>(i) == c.taken ? 10 + i : 0) << i;
  }
  // Face 1 (centre 480, 240): the ring of distance 158 ends before the last column 639,
  // and the next ring's rows miss the pixel: no seed, an empty mask.
  TwoFaces s(0x100380);
  std::vector<uint8_t> bytes(W * H, 0);
  bytes[(240 - 158) * W + 639] = 50;
  AreaMask in{bytes.data(), W, Rect{0, 0, W, H}};
  ASSERT_EQ(VFF_LIB(VFF_SetSkinMask)(s.h, -1, &in), 0);
  AreaMask m1{};
  ASSERT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, 1, &m1), 0);
  EXPECT_EQ(Count(m1, 0, W), 0);
}

TEST(VffMasks, MergedMaskLogsAndErrors) {
  TwoFaces s(0x100380);
  AreaMask out{};
  EXPECT_EQ(VFF_LIB(VFF_GetSkinMask)(nullptr, -1, &out), -2);
  EXPECT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, -1, nullptr), -2);
  const int W = 64, H = 32;
  std::vector<uint8_t> a(W * H, 0), b(W * H, 0);
  for (int i = 0; i < W * H; ++i) {
    a[i] = static_cast<uint8_t>(i % 7 * 30);
    b[i] = static_cast<uint8_t>(i % 5 * 45);
  }
  AreaMask ma{a.data(), W, Rect{0, 0, W - 2, H}}, mb{b.data(), W, Rect{0, 0, W - 2, H}};
  ASSERT_EQ(VFF_LIB(VFF_SetSkinMask)(s.h, 0, &ma), 0);
  ASSERT_EQ(VFF_LIB(VFF_SetSkinMask)(s.h, 1, &mb), 0);
  LogCapture log;
  ASSERT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, -1, &out), 0);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"\n=============VFF_GetSkinMask============\n",
                                                   "VFS_SkinMaskDetect face 0 OK!\n",
                                                   "VFS_SkinMaskDetect face 1 OK!\n"}));
  EXPECT_EQ(out.rcMask.left, 0);
  EXPECT_EQ(out.rcMask.top, 0);
  EXPECT_EQ(out.rcMask.right, W - 2);
  EXPECT_EQ(out.rcMask.bottom, H);
  EXPECT_EQ(out.lPitch, W - 2 + 2);  // the width rounded up to a multiple of 4
  int wrong = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W - 2; ++x) wrong += out.pData[y * out.lPitch + x] != std::max(a[y * W + x], b[y * W + x]);
  EXPECT_EQ(wrong, 0);
  log.lines().clear();
  ASSERT_EQ(VFF_LIB(VFF_GetSkinMask)(s.h, 1, &out), 0);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"\n=============VFF_GetSkinMask============\n",
                                                   "VFS_SkinMaskDetect face 1 OK!\n"}));
  EXPECT_EQ(out.pData[3 * out.lPitch + 10], b[3 * W + 10]);
  EXPECT_EQ(out.pData[3 * out.lPitch + 11], b[3 * W + 11]);
  TwoFaces all(0x101380);
  ASSERT_EQ(VFF_LIB(VFF_SetSkinMask)(all.h, 0, &ma), -1509);
  ASSERT_EQ(VFF_LIB(VFF_SetSkinMask)(all.h, -1, &ma), 0);
  log.lines().clear();
  ASSERT_EQ(VFF_LIB(VFF_GetSkinMask)(all.h, -1, &out), 0);
  EXPECT_TRUE(log.has("VFS_SkinMaskDetect all face OK!\n"));
  EXPECT_EQ(out.pData[3 * out.lPitch + 10], a[3 * W + 10]);
  EXPECT_EQ(out.pData[3 * out.lPitch + 11], a[3 * W + 11]);
  EXPECT_EQ(out.rcMask.right, W - 2);
}

TEST(VffMasks, MakeupQueriesCheckTheFace) {
  TwoFaces s(0x100380);
  AreaMask m1{}, m2{};
  FeatureCurve* none = nullptr;
  for (int32_t face : {-1, 2}) {
    EXPECT_EQ(VFF_LIB(VFF_GetLipMask)(s.h, face, &m1), -2) << face;
    EXPECT_EQ(VFF_LIB(VFF_GetEyeMask)(s.h, face, &m1, &m2), -2) << face;
    EXPECT_EQ(VFF_LIB(VFF_GetBrowCurve)(s.h, face, none, none), -2) << face;
  }
  EXPECT_EQ(VFF_LIB(VFF_GetLipMask)(nullptr, 0, &m1), -2);
  EXPECT_EQ(VFF_LIB(VFF_GetLipMask)(s.h, 0, &m1), VFF_LIB(VFF_GetLipMask)(s.h, 1, &m2));  // face 0 is a face
  LogCapture log;
  VFF_LIB(VFF_GetLipMask)(s.h, 1, &m1);
  VFF_LIB(VFF_GetEyeMask)(s.h, 1, &m1, &m2);
  EXPECT_TRUE(log.has("\n=============VFF_GetLipMask============\n"));
  EXPECT_TRUE(log.has("\n=============VFF_GetEyeMask============\n"));
  EXPECT_FALSE(log.has("Error: VFM_SetInputFaceOutline=-2!!!\n"));
}

TEST(VffFaceInformation, CopyGetAndUpdate) {
  TwoFaces s(0x100380);
  // Feature points: the face's outline and rectangle.
  std::vector<Point> pts(95, Point{-1, -1});
  int32_t count = 0;
  Rect rc{};
  VFF_LIB(VFF_GetFeaturePoints)(s.h, 0, pts.data(), &count, &rc);
  ASSERT_EQ(count, 95);
  EXPECT_EQ(memcmp(pts.data(), s.h->outline[0].pt, 95 * sizeof(Point)), 0);
  EXPECT_EQ(rc.left, 100);
  count = -1;
  VFF_LIB(VFF_GetFeaturePoints)(s.h, -1, pts.data(), &count, &rc);
  EXPECT_EQ(count, -1);

  // Copy: rolls, rectangles, count, the outlines of the faces below the count and the
  // previous frame.
  VffContext* other = nullptr;
  ASSERT_EQ(VFF_LIB(VFF_Create)(nullptr, nullptr, &other), 0);
  EXPECT_EQ(VFF_LIB(VFF_CopyInfo)(nullptr, s.h, 0), -2);
  s.h->lRoll[1] = 17;
  s.h->outline[2].lPointNum = 5;  // past the count: not copied
  s.h->imgPrevious.i32Width = 321;
  EXPECT_EQ(VFF_LIB(VFF_CopyInfo)(other, s.h, 0), 0);
  EXPECT_EQ(other->lRoll[1], 17);
  EXPECT_EQ(other->rcFace[1].bottom, 310);
  EXPECT_EQ(other->outline[0].lPointNum, 95);
  EXPECT_EQ(other->outline[0].pt[94].y, s.h->outline[0].pt[94].y);
  EXPECT_EQ(other->outline[2].lPointNum, 0);
  EXPECT_EQ(other->imgPrevious.i32Width, 321);
  VFF_LIB(VFF_Release)(other);
  s.h->outline[2].lPointNum = 0;
  s.h->lRoll[1] = 0;

  LogCapture log;
  EXPECT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  VSVL_OFFSCREEN badFrame = s.frame.offscreen;
  badFrame.ppu8Plane[0] = nullptr;
  EXPECT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(s.h, &badFrame, nullptr, nullptr, nullptr, nullptr, nullptr), -2);
  // The face-rectangle check only logs.
  VffFaceRects rects = s.rects;
  log.lines().clear();
  EXPECT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(s.h, nullptr, &rects, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(log.lines().size(), 1u);
  rects.rcFace[0].bottom += 1;
  EXPECT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(s.h, nullptr, &rects, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(log.has("Don't support for face zoom or tuned\n"));
  rects.lFaceNum = 1;
  EXPECT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(s.h, nullptr, &rects, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(log.has("The face number is not equal to the number in VFF_ResetFaceInImage\n"));
  EXPECT_EQ(log.count("Don't support for face zoom or tuned\n"), 1);

  // Face ranges beyond the context's faces.
  VffFaceInfo info = s.info;
  ASSERT_NE(info.pFeaturePoints, nullptr);
  for (auto range : {std::pair<int, int>{-1, 1}, {0, -1}, {1, 2}, {0, 3}}) {
    info.lFirstFace = range.first;
    info.lFaceNum = range.second;
    EXPECT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(s.h, nullptr, nullptr, &info, nullptr, nullptr, nullptr), -903)
        << range.first << "+" << range.second;
  }
  // Ranges inside them, from the first face on or ending at the last.
  for (auto range : {std::pair<int, int>{0, 2}, {0, 0}, {2, 0}, {1, 1}}) {
    info.lFirstFace = range.first;
    info.lFaceNum = range.second;
    EXPECT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(s.h, nullptr, nullptr, &info, nullptr, nullptr, nullptr), 0)
        << range.first << "+" << range.second;
  }
  // Face 1 handed back with sixteen points (groups of 2, 2, 2, 2, 2, 1, 4 and 0 points):
  // its outline is rebuilt from them; given iris records are taken.
  VffFeaturePoints saved = info.pFeaturePoints[1];
  Point sixteen[15];
  for (int i = 0; i < 15; ++i) sixteen[i] = Point{300 + 3 * i, 200 + i};
  sixteen[1].x = sixteen[0].x;  // the first two points differ in y only: still points
  VffFeaturePoints& rec = info.pFeaturePoints[1];
  const int32_t counts[8] = {2, 2, 2, 2, 2, 1, 4, 0};
  for (int g = 0, at = 0; g < 8; at += counts[g], ++g) rec.group[g] = VffPointGroup{counts[g] ? sixteen + at : nullptr, counts[g]};
  std::vector<VffIris> iris(32, VffIris{1, 2, 3, 4, 5, 6});
  info.lFirstFace = 1;
  info.lFaceNum = 1;
  info.pIris = iris.data();
  s.h->pIris[0] = VffIris{};
  log.lines().clear();
  ASSERT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(s.h, nullptr, nullptr, &info, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(s.h->outline[1].lPointNum, 16);
  EXPECT_EQ(s.h->outline[1].pt[0].x, sixteen[6].x);  // the first point of group 3
  EXPECT_EQ(s.h->outline[0].lPointNum, 95);           // outside the range
  EXPECT_EQ(s.h->pIris[1].lRightR, 6);
  EXPECT_EQ(s.h->pIris[0].lLeftX, 0);  // outside the range
  EXPECT_FALSE(log.has("----Found Iris ! \n"));
  // With the frame the face's retouch engine is reset too; its success logs no error.
  log.lines().clear();
  ASSERT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(s.h, &s.frame.offscreen, nullptr, &info, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(log.has("Face(1) IrisDetect OK! time=0ms\n"));
  for (const std::string& l : log.lines()) EXPECT_EQ(l.find("Error: VFS_SetInputImage"), std::string::npos) << l;
  // Without iris records the iris is detected and its outcome logged.
  info.pIris = nullptr;
  log.lines().clear();
  ASSERT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(s.h, nullptr, nullptr, &info, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(log.count("----Found Iris ! \n") + log.count("----No Iris Detect! \n"), 1);
  bool failed = false;
  for (const std::string& l : log.lines()) failed |= l.rfind("Error: VFM_IrisDetect=", 0) == 0;
  EXPECT_EQ(log.count("----No Iris Detect! \n"), failed ? 1 : 0);
  // A record whose first two points agree holds no points: the outline is dropped.
  Point same[2] = {{7, 7}, {7, 7}};
  info.pFeaturePoints[1].group[0] = VffPointGroup{same, 2};
  EXPECT_EQ(s.h->param.eEyeLiner.status[1], 2);
  ASSERT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(s.h, nullptr, nullptr, &info, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(s.h->outline[1].lPointNum, 0);
  EXPECT_EQ(s.h->param.eEyeLiner.status[1], 4);  // marked by its 16-point outline: no eye makeup
  Point differ[2] = {{7, 7}, {7, 8}};
  info.pFeaturePoints[1].group[0] = VffPointGroup{differ, 1};  // fewer than two points
  s.h->outline[1].lPointNum = 95;
  ASSERT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(s.h, nullptr, nullptr, &info, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(s.h->outline[1].lPointNum, 0);
  info.pFeaturePoints[1] = saved;

  // Parameters merged, handed back, and the faces handed back clamped to 0..32.
  VffParam want{};
  VFF_LIB(VFF_Set_Status)(want.eSkinSoften.status, 1, -1);
  want.eSkinSoften.lLevel = 66;
  VffParam out{};
  ASSERT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(s.h, nullptr, nullptr, nullptr, &want, &out, nullptr), 0);
  EXPECT_EQ(out.eSkinSoften.status[1], 1);
  EXPECT_EQ(out.eSkinSoften.lLevel, 66);
  EXPECT_EQ(s.h->param.eSkinSoften.lLevel, 66);
  for (int32_t n : {-3, 40, 1}) {
    s.h->lFaceNumOut = n;
    VffFaceRects back{};
    back.lFaceNum = -7;
    back.lRoll[1] = 99;
    ASSERT_EQ(VFF_LIB(VFF_UpdateFaceInfo)(s.h, nullptr, nullptr, nullptr, nullptr, nullptr, &back), 0);
    EXPECT_EQ(back.lFaceNum, n < 0 ? 0 : n > 32 ? 32 : n) << n;
    EXPECT_EQ(back.rcFace[0].left, n > 0 ? 100 : 0) << n;
    EXPECT_EQ(back.lRoll[1], n >= 2 ? 0 : 99) << n;
  }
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
