// Video skin extraction over a moving painted face, driven through the shared
// library.
#include <math.h>
#include <string.h>

#include <random>
#include <utility>
#include <vector>

#include "vmsk_engine.h"
#include "vmsk_image.h"
#include "vmsk_resample.h"
#include "vmsk_videoextract.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedFrame;

namespace {

constexpr int kW = 640, kH = 360;

// A skin ellipse (semi-axes 40 x 52) centred at (cx, cy) on a textured
// background, as a YUYV frame.
void PaintFrame(OwnedFrame& yuyv, int cx, int cy) {
  const int kW = yuyv.img.i32Width, kH = yuyv.img.i32Height;
  OwnedFrame bgr(VMSK_BGR, kW, kH);
  vmsktest::PaintFaceBgr(bgr, cx, cy, 40, 52, 10, 5, 9);
  ASSERT_EQ(LIB(vfvideomskd_ImgTrans)(bgr.get(), yuyv.get()), 0);
}

struct Engine {
  void* h = nullptr;
  Engine() { EXPECT_EQ(LIB(VSE_Create)(nullptr, &h), 0); }
  ~Engine() { LIB(VSE_Release)(h); }
  Skiner* s() { return static_cast<Skiner*>(h); }
};

// Centroid of the mask pixels above 128.
bool Centroid(const ImgMask& m, double* x, double* y) {
  double sx = 0, sy = 0, n = 0;
  for (int r = 0; r < m.lHeight; ++r) {
    for (int c = 0; c < m.lWidth; ++c) {
      if (m.pData[r * m.lPitch + c] > 128) sx += c, sy += r, ++n;
    }
  }
  if (n == 0) return false;
  *x = sx / n;
  *y = sy / n;
  return true;
}

TEST(VseVideoExtract, FollowsAMovingFace) {
  Engine e;
  OwnedFrame frame(VMSK_YUYV, kW, kH);
  ImgMask mask{};
  for (int f = 0; f < 12; ++f) {
    const int cx = 200 + 8 * f, cy = 170 + 2 * f;
    PaintFrame(frame, cx, cy);
    Rect face{cx - 30, cy - 36, cx + 30, cy + 34};
    int32_t angle = 0;
    FaceInfo info{&face, &angle, nullptr, 1};
    ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &info, &mask), 0) << f;
    ASSERT_EQ(mask.lWidth, 360);
    ASSERT_EQ(mask.lHeight, 202);
    double x, y;
    ASSERT_TRUE(Centroid(mask, &x, &y)) << f;
    // The shown union is smoothed over time: it trails the face by a few pixels.
    const double wx = cx * 360.0 / kW, wy = cy * 202.0 / kH;
    printf("frame %d centroid (%.1f, %.1f) face (%.1f, %.1f)\n", f, x, y, wx, wy);
    EXPECT_NEAR(x, wx, 6.0) << f;
    EXPECT_NEAR(y, wy, 6.0) << f;
  }
  EXPECT_EQ(e.s()->bAnyValid, 1);
  EXPECT_NE(e.s()->pprtFacePre[0], nullptr);
  EXPECT_NE(e.s()->pplHist_fore[0], nullptr);
  // No face: everything per face is dropped.
  FaceInfo none{nullptr, nullptr, nullptr, 0};
  EXPECT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &none, &mask), VMSK_ERR_NO_FACE);
  EXPECT_EQ(e.s()->pprtFacePre[0], nullptr);
  EXPECT_EQ(e.s()->pMskUnionPre, nullptr);
  EXPECT_EQ(e.s()->pMskShowPre, nullptr);
  EXPECT_EQ(e.s()->ppMskShowArr[0], nullptr);
}

// The caller's mask samples the union mask with one step (U width / mask
// width) x 256: at the work width the step is 256 and pixel (x, y) is U's
// (x, y); at twice the width the step is 128 and pixel (2x, 2y) reads
// ((2x + 1) / 2, (2y + 1) / 2), the same U pixel. The face lies right of
// column 128, where a step off by one would read the next column.
TEST(VseVideoExtract, CallerMaskSamplesTheUnionWithOneStep) {
  OwnedFrame frame(VMSK_YUYV, 360, 202);
  PaintFrame(frame, 250, 110);
  Rect face{220, 74, 280, 144};
  int32_t angle = 0;
  FaceInfo info{&face, &angle, nullptr, 1};
  std::vector<uint8_t> one(360 * 202), two(720 * 404);
  ImgMask m1{one.data(), 360, 360, 202, {0, 0, 0, 0}}, m2{two.data(), 720, 720, 404, {0, 0, 0, 0}};
  Engine e1, e2;
  ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e1.h, frame.get(), &info, &m1), 0);
  ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e2.h, frame.get(), &info, &m2), 0);
  int face1 = 0, differ = 0;
  for (int y = 0; y < 201; ++y) {
    for (int x = 0; x < 359; ++x) {
      face1 += one[size_t(y * 360 + x)] > 128;
      differ += one[size_t(y * 360 + x)] != two[size_t(2 * y * 720 + 2 * x)];
    }
  }
  EXPECT_GT(face1, 1000);
  EXPECT_EQ(differ, 0);
}

TEST(VseVideoExtract, StillFaceKeepsItsShownMaskUntilAPointMoves) {
  Engine e;
  OwnedFrame frame(VMSK_YUYV, kW, kH);
  PaintFrame(frame, 320, 180);
  Rect face{290, 144, 350, 214};
  int32_t angle = 0;
  std::vector<Point> pts(95);
  for (int k = 0; k < 95; ++k) pts[k] = Point{290 + (k % 19) * 3, 150 + (k / 19) * 12};
  pts[0] = Point{290, 160};
  pts[18] = Point{350, 160};
  FeaturePts fp{pts.data(), 95};
  FaceInfo info{&face, &angle, &fp, 1};
  ImgMask mask{};
  ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &info, &mask), 0);
  ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &info, &mask), 0);
  const ImgMask* shown = e.s()->ppMskShowArr[0];
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &info, &mask), 0);
  EXPECT_EQ(e.s()->ppMskShowArr[0], shown);  // kept: neither motion nor change
  // Point 9 moves by 10 % of the distance between points 0 and 18.
  pts[9].x += 6;
  ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &info, &mask), 0);
  EXPECT_NE(e.s()->ppMskShowArr[0], shown);
}

// Motion of a still face's points on a frame of the working size (points
// taken as they are), one frame after the shown mask was set: moving when the summed moves exceed 0.7 of the distance between points 0
// and 18 (60, or 50 in the last rows), or one of points 0, 3, ..., 18 moves by more than 0.08 of it.
TEST(VseVideoExtract, ShownMaskFollowsTheMotionThresholds) {
  struct Case {
    const char* what;
    std::vector<int> points;  // each moved one pixel right per entry
    int by;
    bool moved;
    bool slanted = false;  // point 18 at (+30, +40) from point 0 (50 away) instead of (+60, 0)
  };
  const Case cases[] = {
      {"key point 9 by 4 (0.067)", {9}, 4, false},
      {"key point 0 by 5 (0.091 of 55)", {0}, 5, true},
      {"point 1 by 5", {1}, 5, false},
      {"key point 3 by 5 (0.083)", {3}, 5, true},
      {"key point 6 by 5", {6}, 5, true},
      {"key point 12 by 5", {12}, 5, true},
      {"key point 15 by 5", {15}, 5, true},
      {"points 4, 7, 13 and 16 by 5", {4, 7, 13, 16}, 5, false},
      {"41 other points by 1 (0.683)", {}, 41, false},
      {"42 other points by 1 (0.700 2)", {}, 42, true},
      // Over a span of 50 the small offsets decide: 4 / 50.01 is below 0.08,
      // 35.01 / 50.01 above 0.7.
      {"key point 9 by 4 over 50 (0.079 98)", {9}, 4, false, true},
      {"34 other points by 1 over 50", {}, 34, false, true},
      {"35 other points by 1 over 50 (0.700 06)", {}, 35, true, true},
  };
  OwnedFrame frame(VMSK_YUYV, 360, 202);
  PaintFrame(frame, 180, 100);
  for (const Case& c : cases) {
    Engine e;
    Rect face{150, 64, 210, 134};
    int32_t angle = 0;
    std::vector<Point> pts(95);
    for (int k = 0; k < 95; ++k) pts[k] = Point{150 + (k % 19) * 3, 70 + (k / 19) * 12};
    pts[0] = Point{150, 80};
    pts[18] = c.slanted ? Point{180, 120} : Point{210, 80};
    FeaturePts fp{pts.data(), 95};
    FaceInfo info{&face, &angle, &fp, 1};
    ImgMask mask{};
    ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &info, &mask), 0);
    ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &info, &mask), 0);
    const ImgMask* shown = e.s()->ppMskShowArr[0];
    ASSERT_NE(shown, nullptr);
    if (c.points.empty()) {
      // Points 40 onward, off the contour: one pixel each.
      for (int k = 40; k < 40 + c.by; ++k) pts[k].x += 1;
    } else {
      for (int k : c.points) pts[k].x += c.by;
    }
    ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &info, &mask), 0);
    EXPECT_EQ(e.s()->ppMskShowArr[0] != shown, c.moved) << c.what;
    // The stored points are the current ones, whatever the outcome.
    EXPECT_EQ(e.s()->ptFeaturePre[0][40].x, pts[40].x) << c.what;
    EXPECT_EQ(e.s()->ptFeaturePre[0][94].y, pts[94].y) << c.what;
  }
}

// The colour model of a face decays by 7/8 per frame, counter by counter and
// in the totals: what the new frame adds cancels out of total minus the sum.
TEST(VseVideoExtract, ColourModelDecaysBySevenEighths) {
  Engine e;
  OwnedFrame frame(VMSK_YUYV, 360, 202);
  PaintFrame(frame, 180, 100);
  Rect face{150, 64, 210, 134};
  int32_t angle = 0;
  FaceInfo info{&face, &angle, nullptr, 1};
  ImgMask mask{};
  const int n = 32 * 32 * 32;
  std::vector<int32_t> fore, back;
  int64_t foreTotal = 0, backTotal = 0;
  for (int f = 0; f < 3; ++f) {
    ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &info, &mask), 0) << f;
    const int32_t* F = e.s()->pplHist_fore[0];
    const int32_t* G = e.s()->pplHist_bkg[0];
    ASSERT_NE(F, nullptr);
    ASSERT_NE(G, nullptr);
    int64_t sumF = 0, sumG = 0, wantF = 0, wantG = 0;
    for (int k = 0; k < n; ++k) sumF += F[k], sumG += G[k];
    if (f == 0) {
      EXPECT_EQ(e.s()->plTotal_fore[0], sumF);
      EXPECT_EQ(e.s()->plTotal_bkg[0], sumG);
      EXPECT_GT(sumF, 0);
      EXPECT_GT(sumG, 0);
    } else {
      wantF = (foreTotal * 7) / 8, wantG = (backTotal * 7) / 8;
      for (int k = 0; k < n; ++k) wantF -= (fore[k] * 7) / 8, wantG -= (back[k] * 7) / 8;
      EXPECT_EQ(e.s()->plTotal_fore[0] - sumF, wantF) << f;
      EXPECT_EQ(e.s()->plTotal_bkg[0] - sumG, wantG) << f;
      EXPECT_GT(wantF, 0) << f;  // the rounding of the counters shows
    }
    fore.assign(F, F + n);
    back.assign(G, G + n);
    foreTotal = e.s()->plTotal_fore[0];
    backTotal = e.s()->plTotal_bkg[0];
  }
}

// Two skin ellipses (semi-axes 40 x 52) centred at (ax, 100) and (bx, 100) on
// the textured background of a 360 x 202 YUYV frame (the working frame itself).
void PaintTwoFaces(OwnedFrame& yuyv, int ax, int bx, uint32_t seed) {
  OwnedFrame bgr(VMSK_BGR, 360, 202);
  vmsktest::PaintFaceBgr(bgr, ax, 100, 40, 52, 10, 5, 9);
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 5);
  const double skin[3] = {120, 150, 205};
  for (int y = 0; y < 202; ++y) {
    for (int x = 0; x < 360; ++x) {
      const double ex = (x - bx) / 40.0, ey = (y - 100) / 52.0;
      if (ex * ex + ey * ey > 1.0) continue;
      for (int k = 0; k < 3; ++k) {
        const double v = skin[k] + noise(rng);
        bgr.row(y)[3 * x + k] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  }
  ASSERT_EQ(LIB(vfvideomskd_ImgTrans)(bgr.get(), yuyv.get()), 0);
}

int64_t Sum(const int32_t* h) {
  int64_t s = 0;
  for (int k = 0; k < 32 * 32 * 32; ++k) s += h[k];
  return s;
}

// Slot matching when the caller lists the same two faces in the other order:
// face 0 (the right face) takes slot 1, which held the right face; face 1 only
// examines slots 1 onward, finds slot 1 taken and starts afresh. Slot 0 thus
// carries the right face's model decayed by 7/8, slot 1 holds a new model
// (total equal to the sum of its counters). Near faces (centres 40 apart,
// within the reach (60 + 70) / 3 = 43) must not take the taken slot either.
TEST(VseVideoExtract, FacesListedInAnotherOrderTakeTheirOwnSlots) {
  for (uint32_t seed = 1; seed <= 3; ++seed)
  for (int gap : {180, 40}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " gap " << gap);
    Engine e;
    OwnedFrame frame(VMSK_YUYV, 360, 202);
    const int ax = 180 - gap / 2, bx = 180 + gap / 2;
    PaintTwoFaces(frame, ax, bx, seed);
    Rect left{ax - 30, 64, ax + 30, 134}, right{bx - 30, 64, bx + 30, 134};
    int32_t angles[2] = {0, 0};
    Rect first[2] = {left, right}, second[2] = {right, left};
    FaceInfo info1{first, angles, nullptr, 2}, info2{second, angles, nullptr, 2};
    ImgMask mask{};
    ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &info1, &mask), 0);
    ASSERT_EQ(e.s()->plFaceValid[0], 1);
    ASSERT_EQ(e.s()->plFaceValid[1], 1);
    ASSERT_NE(e.s()->pplHist_fore[1], nullptr);
    const int n = 32 * 32 * 32;
    std::vector<int32_t> oldRight(e.s()->pplHist_fore[1], e.s()->pplHist_fore[1] + n);
    const int64_t oldRightTotal = e.s()->plTotal_fore[1];

    ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &info2, &mask), 0);
    ASSERT_NE(e.s()->pplHist_fore[0], nullptr);
    ASSERT_NE(e.s()->pplHist_fore[1], nullptr);
    EXPECT_NE(e.s()->pplHist_fore[0], e.s()->pplHist_fore[1]);
    int64_t want = (oldRightTotal * 7) / 8;
    for (int k = 0; k < n; ++k) want -= (oldRight[size_t(k)] * 7) / 8;
    EXPECT_EQ(e.s()->plTotal_fore[0] - Sum(e.s()->pplHist_fore[0]), want);
    EXPECT_GT(want, 0);
    EXPECT_EQ(e.s()->plTotal_fore[1], Sum(e.s()->pplHist_fore[1]));
  }
}

// A tracked face is segmented again from the previous union mask: its prior
// takes the union's pixels of 121 and above. Union pixels lowered to 121 give
// the face's own prior again; lowered to 120 the prior is empty, the matte is
// empty, the face fails the plausibility check and its slot is dropped.
TEST(VseVideoExtract, TrackedPriorTakesUnionPixelsFrom121) {
  for (int level : {255, 121, 120, 0}) {
    SCOPED_TRACE(level);
    Engine e;
    OwnedFrame frame(VMSK_YUYV, 360, 202);
    PaintFrame(frame, 180, 100);
    Rect face{150, 64, 210, 134};
    int32_t angle = 0;
    FaceInfo info{&face, &angle, nullptr, 1};
    ImgMask mask{};
    ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &info, &mask), 0);
    ASSERT_EQ(e.s()->plFaceValid[0], 1);
    ImgMask* U = e.s()->pMskUnionPre;
    ASSERT_NE(U, nullptr);
    int fore = 0;
    for (int y = 0; y < U->lHeight; ++y) {
      for (int x = 0; x < U->lWidth; ++x) {
        uint8_t& v = U->pData[y * U->lPitch + x];
        fore += v >= 121;
        v = v >= 121 ? static_cast<uint8_t>(level) : 0;
      }
    }
    ASSERT_GT(fore, 1000);
    ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &info, &mask), 0);
    const bool kept = level >= 121;
    EXPECT_EQ(e.s()->plFaceValid[0], kept ? 1 : 0);
    EXPECT_EQ(e.s()->pplHist_fore[0] != nullptr, kept);
    if (kept) {
      EXPECT_NE(e.s()->plTotal_fore[0], Sum(e.s()->pplHist_fore[0]));  // a decayed model
    }
  }
}

// The shown union is smoothed over time, (3 min + max) >> 2 of the previous
// and the new union: a face that jumps to another place (too far to keep its
// slot) rises there to 255 >> 2 = 63 at first, and the old place falls to
// the same 63; nothing reaches above it.
TEST(VseVideoExtract, ShownUnionRisesSlowlyWhereAFaceArrives) {
  Engine e;
  OwnedFrame frame(VMSK_YUYV, 360, 202);
  int32_t angle = 0;
  ImgMask mask{};
  PaintFrame(frame, 90, 100);
  Rect first{60, 64, 120, 134};
  FaceInfo info1{&first, &angle, nullptr, 1};
  ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &info1, &mask), 0);
  int full = 0;
  for (int y = 0; y < mask.lHeight; ++y)
    for (int x = 0; x < mask.lWidth; ++x) full += mask.pData[y * mask.lPitch + x] == 255;
  ASSERT_GT(full, 1000);  // the first frame is shown as it is
  PaintFrame(frame, 270, 100);
  Rect second{240, 64, 300, 134};
  FaceInfo info2{&second, &angle, nullptr, 1};
  ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &info2, &mask), 0);
  int above = 0, risen = 0, fallen = 0;
  for (int y = 0; y < mask.lHeight; ++y) {
    for (int x = 0; x < mask.lWidth; ++x) {
      const uint8_t v = mask.pData[y * mask.lPitch + x];
      above += v > 63;
      risen += x >= 180 && v == 63;
      fallen += x < 180 && v == 63;
    }
  }
  EXPECT_EQ(above, 0);
  EXPECT_GT(risen, 1000);
  EXPECT_GT(fallen, 1000);

  // A working frame of another height (360 x 180) drops the smoothed union:
  // the arrived face is shown at once.
  Engine other;
  ImgMask m2{};
  PaintFrame(frame, 90, 100);
  ASSERT_EQ(LIB(VSE_Video_SkinExtract)(other.h, frame.get(), &info1, &m2), 0);
  OwnedFrame shorter(VMSK_YUYV, 360, 180);
  PaintFrame(shorter, 270, 90);
  Rect low{240, 54, 300, 124};
  FaceInfo info3{&low, &angle, nullptr, 1};
  ASSERT_EQ(LIB(VSE_Video_SkinExtract)(other.h, shorter.get(), &info3, &m2), 0);
  ASSERT_EQ(m2.lHeight, 180);
  int shown = 0;
  for (int y = 0; y < m2.lHeight; ++y)
    for (int x = 180; x < m2.lWidth; ++x) shown += m2.pData[y * m2.lPitch + x] == 255;
  EXPECT_GT(shown, 1000);
}

TEST(VseVideoExtract, ArgumentsAndGeometry) {
  Engine e;
  OwnedFrame frame(VMSK_YUYV, 1280, 720);
  PaintFrame(frame, 320, 180);
  std::vector<Rect> faces(21, Rect{290, 144, 350, 214});
  std::vector<int32_t> angles(21, 0);
  FaceInfo many{faces.data(), angles.data(), nullptr, 21};
  ImgMask mask{};
  EXPECT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &many, &mask), VMSK_ERR_TOO_MANY_FACES);
  EXPECT_EQ(e.s()->bInit, 0);  // before any state changes
  EXPECT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), nullptr, &mask), VMSK_ERR_NULL);
  FaceInfo one{faces.data(), angles.data(), nullptr, 1};
  InteriorImg bgr = *frame.get();
  bgr.u32PixelFormat = VMSK_BGR;
  EXPECT_EQ(LIB(VSE_Video_SkinExtract)(e.h, &bgr, &one, &mask), VMSK_ERR_IMAGE_CODE);

  // A caller buffer accepted at the first frame is checked on every frame.
  std::vector<uint8_t> buf(320 * 180);
  ImgMask user{buf.data(), 320, 320, 180, {0, 0, 0, 0}};
  EXPECT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &one, &user), 0);
  EXPECT_EQ(e.s()->bInit, 1);
  EXPECT_EQ(e.s()->bUserMask, 1);
  ImgMask shrunk{buf.data(), 320, 320, 90, {0, 0, 0, 0}};
  EXPECT_EQ(LIB(VSE_Video_SkinExtract)(e.h, frame.get(), &one, &shrunk), VMSK_ERR_MASK_GEOMETRY);

  // A frame is empty when it has no rows at the working width of 360: one row
  // 360 wide keeps a row, one row 720 wide does not.
  for (const auto& [w, empty] : {std::pair{360, false}, {720, true}}) {
    Engine thin;
    OwnedFrame line(VMSK_YUYV, w, 1);
    Rect face{0, 0, 40, 1};
    FaceInfo f{&face, angles.data(), nullptr, 1};
    ImgMask lm{};
    const int32_t rc = LIB(VSE_Video_SkinExtract)(thin.h, line.get(), &f, &lm);
    if (empty) {
      EXPECT_EQ(rc, VMSK_ERR_EMPTY_IMAGE) << w;
    } else {
      EXPECT_NE(rc, VMSK_ERR_EMPTY_IMAGE) << w;
    }
  }

  // Engine mask of a 1280 x 720 frame: the 360 x 202 working frame.
  Engine e2;
  EXPECT_EQ(LIB(VSE_Video_SkinExtract)(e2.h, frame.get(), &one, &mask), 0);
  EXPECT_EQ(mask.lWidth, 360);
  EXPECT_EQ(mask.lHeight, 202);

  // The engine's own mask shrinks by the widest working face over 70: faces
  // 200 and 80 wide in 640 x 360 are 112 and 45 wide at 360 (x 576 / 1024),
  // so the mask is 360 / 1.6 x 202 / 1.6, 225 x 126, whichever face comes first.
  OwnedFrame small(VMSK_YUYV, 640, 360);
  PaintFrame(small, 200, 180);
  for (const bool wideFirst : {true, false}) {
    Rect pair[2] = {{100, 100, 300, 260}, {400, 100, 480, 200}};
    if (!wideFirst) std::swap(pair[0], pair[1]);
    FaceInfo two{pair, angles.data(), nullptr, 2};
    Engine e3;
    ImgMask own{};
    EXPECT_EQ(LIB(VSE_Video_SkinExtract)(e3.h, small.get(), &two, &own), 0);
    EXPECT_EQ(own.lWidth, 225) << wideFirst;
    EXPECT_EQ(own.lHeight, 126) << wideFirst;
  }
  // A caller's mask of one pixel fits a square frame: it takes the union's
  // corner pixel, 0 away from the face.
  OwnedFrame square(VMSK_YUYV, 360, 360);
  PaintFrame(square, 180, 180);
  Rect sf{150, 144, 210, 214};
  FaceInfo sq{&sf, angles.data(), nullptr, 1};
  uint8_t dot = 7;
  ImgMask single{&dot, 1, 1, 1, {0, 0, 0, 0}};
  Engine e5;
  EXPECT_EQ(LIB(VSE_Video_SkinExtract)(e5.h, square.get(), &sq, &single), 0);
  EXPECT_EQ(dot, 0);
  // A frame of another shape gives another working height: the smoothed shown
  // union of the old shape is dropped, not blended.
  Engine e4;
  ImgMask m4{};
  ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e4.h, small.get(), &one, &m4), 0);
  ASSERT_NE(e4.s()->pMskShowPre, nullptr);
  OwnedFrame taller(VMSK_YUYV, 640, 480);
  PaintFrame(taller, 320, 180);
  ImgMask m5{};
  ASSERT_EQ(LIB(VSE_Video_SkinExtract)(e4.h, taller.get(), &one, &m5), 0);
  EXPECT_EQ(e4.s()->pMskShowPre, nullptr);

  DealFaceJob job{nullptr, nullptr, &one, nullptr, frame.get(), 0, 0, 1};
  EXPECT_EQ(LIB(_DealFace_Thread)(&job), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(job.lResult, VMSK_ERR_BAD_VALUE);
}

}  // namespace
