// The makeup engine through the shared library: key points from outlines, the caches
// and what drops them, the lip points, the model blob and the face mask.
#include "vfm_engine.h"
#include "vfm_settings.h"
#include "vfm_default_models.h"
#include "vfm_eyebrow.h"
#include "vfm_eyemask.h"
#include "vfm_curve.h"
#include "vfm_irisdetect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "outline95.h"
#include "synth_face_renderer.h"
#include "vfm_test_support.h"

namespace {

using synthface::Outline95;

struct Engine {
  void* h = nullptr;
  vfmtest::EyeModel eye;
  vfmtest::LipTemplate lip;
  vfmtest::Blob blob;
  explicit Engine(MMemMgr mem = nullptr) {
    EXPECT_EQ(VFM(VFM_InitialEngine)(mem, &h), 0);
    blob.gray(14, eye.m);
    blob.gray(10, lip.m);
    VFM(VFM_SetModelData)(h, blob.bytes.data(), static_cast<int32_t>(blob.bytes.size()));
  }
  ~Engine() { VFM(VFM_UnInitialEngine)(h); }
  MakeupEngine* e() const { return static_cast<MakeupEngine*>(h); }
};

Outline95 Face() { return synthface::Outline95FromShape39(synthface::FrontalShape(320, 240, 300)); }

TEST(VfmEngine, OutlineSizesSetWhichPointsAreValid) {
  Engine en;
  Outline95 o = Face();
  std::vector<Point> o26(26);
  for (int i = 0; i < 26; ++i) o26[i] = o[39 + i % 20];
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o26.data(), 26), 0);
  FeatureCurve c{};
  AreaMask m{};
  EXPECT_EQ(VFM(VFM_GetEyebrowCurve)(en.h, &c, nullptr), -1203);
  EXPECT_EQ(VFM(VFM_GetCheekCurve)(en.h, &c), -1203);
  EXPECT_EQ(VFM(VFM_GetLipCurve)(en.h, &c, &c), -1203);
  EXPECT_EQ(VFM(VFM_GetLipMask)(en.h, &m), -1203);
  EXPECT_EQ(VFM(VFM_GetMouthMask)(en.h, &m), -1203);
  EXPECT_EQ(VFM(VFM_GetEyeCurve)(en.h, &c, nullptr), 0);
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
  EXPECT_EQ(en.e()->lipMode, 2);
  EXPECT_EQ(en.e()->lipPts[4].x, o[89].x);
  EXPECT_EQ(en.e()->browPts[0][1].y, (o[21].y + o[28].y) / 2);
  EXPECT_EQ(VFM(VFM_GetCheekCurve)(en.h, &c), 0);
  EXPECT_GT(c.lPointNum, 7);
  EXPECT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 40), -1202);
  EXPECT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, nullptr, 95), -2);
  // Sixteen points: lip mode 1, eye points gone, no lip curves in mode 1.
  std::vector<Point> o16(o.begin(), o.begin() + 16);
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o16.data(), 16), 0);
  EXPECT_EQ(en.e()->lipMode, 1);
  EXPECT_EQ(VFM(VFM_GetLipCurve)(en.h, &c, &c), -4);
  EXPECT_EQ(VFM(VFM_GetFloatLipCurve)(en.h, &c, &c), -4);
  EXPECT_EQ(VFM(VFM_GetEyeMask)(en.h, &m, nullptr), -1203);
}

TEST(VfmEngine, CachesSurviveSamePointsAndDropExactlyWhatChanged) {
  Engine en;
  Outline95 o = Face();
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
  AreaMask lip{}, mouth{}, ea{}, eb{};
  FeatureCurve lo{}, li{}, lof{}, lif{}, ca{}, cb{};
  ASSERT_EQ(VFM(VFM_GetLipMask)(en.h, &lip), 0);
  ASSERT_NE(lip.pData, nullptr);
  ASSERT_EQ(VFM(VFM_GetMouthMask)(en.h, &mouth), 0);
  ASSERT_EQ(VFM(VFM_GetLipCurve)(en.h, &lo, &li), 0);
  ASSERT_EQ(VFM(VFM_GetFloatLipCurve)(en.h, &lof, &lif), 0);
  ASSERT_EQ(VFM(VFM_GetEyeMask)(en.h, &ea, &eb), 0);
  ASSERT_EQ(VFM(VFM_GetEyeCurve)(en.h, &ca, &cb), 0);
  ASSERT_NE(ea.pData, nullptr);
  const MakeupEngine* e = en.e();
  auto all = [&] {
    return std::vector<const void*>{e->lipMask.pData,         e->mouthMask.pData,        e->lipCurveOuter.pPoints,
                                    e->lipCurveInner.pPoints, e->lipCurveOuterF.pPoints, e->lipCurveInnerF.pPoints,
                                    e->eyeMask[0].pData,      e->eyeMask[1].pData,       e->eyeCurve[0].pPoints,
                                    e->eyeCurve[1].pPoints};
  };
  const auto before = all();
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
  EXPECT_EQ(all(), before);
  o[77].x += 1;  // used only in lip mode 3
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
  EXPECT_EQ(all(), before);
  o[75].x += 1;
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
  auto now = all();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(now[i], nullptr) << i;
  for (int i = 6; i < 10; ++i) EXPECT_EQ(now[i], before[i]) << i;
  // An eye point: that eye's mask and curve go, the other stays.
  o[54].y += 1;
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
  now = all();
  EXPECT_EQ(now[6], before[6]);
  EXPECT_EQ(now[7], nullptr);
  EXPECT_EQ(now[9], nullptr);
}

TEST(VfmEngine, LipKeyPointsSyncWithTheCaller) {
  Engine en;
  Outline95 o = Face();
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
  std::vector<Point> a(7), b(7);
  VfmPointList la{a.data(), 7}, lb{b.data(), 7};
  ASSERT_EQ(VFM(VFM_SetLipKeyPts)(en.h, &la, &lb, 3), 0);
  EXPECT_EQ(en.e()->lipMode, 3);
  const int outer[7] = {75, 77, 78, 79, 81, 83, 85}, inner[7] = {87, 88, 89, 90, 91, 92, 94};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(a[i].x, o[outer[i]].x) << i;
    EXPECT_EQ(b[i].y, o[inner[i]].y) << i;
  }
  AreaMask lip{};
  ASSERT_EQ(VFM(VFM_GetLipMask)(en.h, &lip), 0);
  ASSERT_NE(lip.pData, nullptr);
  ASSERT_EQ(VFM(VFM_SetLipKeyPts)(en.h, &la, &lb, 3), 0);
  EXPECT_EQ(en.e()->lipMask.pData, lip.pData);
  VfmPointList ga{}, gb{};
  ASSERT_EQ(VFM(VFM_GetLipKeyPts)(en.h, &ga, &gb, 3), 0);
  EXPECT_EQ(ga.lPointNum + gb.lPointNum, 14);
  EXPECT_EQ(ga.pPoints[6].x, o[85].x);
  // Mode 2 with two inner points that differ: a change, the engine's points come back.
  std::vector<Point> a4(o.begin() + 0, o.begin() + 4), b2(2, Point{1, 1});
  a4 = {o[75], o[78], o[81], o[84]};
  VfmPointList l4{a4.data(), 4}, l2{b2.data(), 2};
  ASSERT_EQ(VFM(VFM_SetLipKeyPts)(en.h, &l4, &l2, 2), 0);
  EXPECT_EQ(b2[0].x, o[89].x);
  EXPECT_EQ(b2[1].y, o[93].y);
  const struct {
    int mode, na, nb;
  } bad[] = {{0, 4, 0}, {4, 4, 0}, {1, 4, 2}, {2, 4, 0}, {3, 7, 6}};
  for (const auto& c : bad) {
    VfmPointList x{a.data(), c.na}, y{b.data(), c.nb};
    EXPECT_EQ(VFM(VFM_SetLipKeyPts)(en.h, &x, &y, c.mode), -4) << c.mode;
  }
  EXPECT_EQ(VFM(VFM_GetLipKeyPts)(en.h, &ga, &gb, 5), -4);
}

// The adaptive lip mask on painted lips: where the lips stand out by their redness the
// skin inside the point-built mask is weighted out, the red lip keeps its weight and a
// lip halfway between skin and red (on the weighting's redness scale) about half of it,
// from the lips' own range and mean; where the weighting would keep less
// than half of that mask (a flat colour; a pale lip with a few skin-coloured creases and
// red spots, which leaves every lip pixel at 0.4 of its weight) the point-built mask is
// kept, as with the switch off. Lip mode 3 weights a mask without the opening and falls
// back to the lips' own mask, opening left out.
TEST(VfmEngine, AdaptiveLipMaskWeightsOutSkinAndKeepsThePointMaskWhenItWouldDropTheLips) {
  enum Paint { kFlat, kPaleLip, kRedAndMidLipSkinAbove };
  const struct {
    const char* name;
    Paint paint;
    int32_t lipMode;
  } rows[] = {{"flat colour", kFlat, 2},
              {"pale lip", kPaleLip, 2},
              {"pale lip, mode 3", kPaleLip, 3},
              {"red and mid lip, skin band above", kRedAndMidLipSkinAbove, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Engine en;
    Outline95 o = Face();
    std::vector<uint8_t> frame(640 * 480 * 2);
    VSVL_OFFSCREEN img{0x23, 640, 480, {frame.data()}, {1280}};
    ASSERT_EQ(VFM(VFM_SetInputImage)(en.h, &img), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
    if (row.lipMode == 3) {
      ASSERT_EQ(vfmtest::SetLipMode3(en.h), 0);
    }
    AreaMask got{};
    ASSERT_EQ(VFM(VFM_GetLipMask)(en.h, &got), 0);
    ASSERT_NE(got.pData, nullptr);
    const Rect r = got.rcMask;
    const auto at = [](const AreaMask& m, int x, int y) {
      return m.pData[(y - m.rcMask.top) * m.lPitch + (x - m.rcMask.left)];
    };
    std::vector<uint8_t> plain;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) plain.push_back(at(got, x, y));
    // The top quarter of the lips' rows (mask 128 or more) is skin in the third picture,
    // the lips' left half red and their right half in between.
    int top = r.bottom, bottom = r.top, left = r.right, right = r.left;
    for (int y = r.top, i = 0; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x, ++i)
        if (plain[static_cast<size_t>(i)] >= 128)
          top = std::min(top, y), bottom = std::max(bottom, y + 1), left = std::min(left, x), right = std::max(right, x + 1);
    ASSERT_LT(top, bottom);
    const int band = top + (bottom - top) / 4, split = (left + right) / 2;
    // Y 140, U 118 and V: 150 skin (also in the pale lip's creases), 170 a pale lip and
    // the in-between one, 200 a red lip, 240 a red spot (redness 64, 110, 158, 192 on the
    // weighting's scale: 110 lies at 0.49 of the way from skin to red).
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; x += 2) {
        uint8_t* q = &frame[static_cast<size_t>(y) * 1280 + 2 * x];
        const int spot = (x / 2 * 7 + y * 13) % 33;
        const int v = row.paint == kFlat      ? 150
                      : row.paint == kPaleLip ? (spot == 0 ? 240 : spot == 1 ? 150 : 170)
                      : y < band              ? 150
                      : x < split             ? 200
                                              : 170;
        q[0] = q[2] = 140;
        q[1] = 118;
        q[3] = static_cast<uint8_t>(v);
      }
    ASSERT_EQ(VFM(VFM_SetInputImage)(en.h, &img), 0);
    ASSERT_EQ(VFM(VFM_EnableAdaptiveLipMask)(en.h, 1), 0);
    ASSERT_EQ(VFM(VFM_GetLipMask)(en.h, &got), 0);
    ASSERT_NE(got.pData, nullptr);
    if (row.paint != kRedAndMidLipSkinAbove) {
      ASSERT_EQ(got.rcMask.left, r.left);
      ASSERT_EQ(got.rcMask.top, r.top);
      ASSERT_EQ(got.rcMask.right, r.right);
      ASSERT_EQ(got.rcMask.bottom, r.bottom);
      int differ = 0;
      for (int y = r.top, i = 0; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x, ++i) differ += at(got, x, y) != plain[static_cast<size_t>(i)];
      EXPECT_EQ(differ, 0);
      continue;
    }
    // Away from the borders between the parts by more than the smoothing window (4 px):
    // skin 0; the red lip at full weight; the in-between lip at its place on the lips'
    // range (0.49 x 256) over twice the region's mean redness (skin, red and in-between
    // pixels: about 113), so about 0.55 of its weight.
    long skin = 0, skinKept = 0, red = 0, redKept = 0, mid = 0, midKept = 0;
    for (int y = r.top, i = 0; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x, ++i) {
        const long p = plain[static_cast<size_t>(i)], a = at(got, x, y);
        if (y < band - 4) skin += p, skinKept += a;
        if (y >= band + 4 && x < split - 4) red += p, redKept += a;
        if (y >= band + 4 && x >= split + 4) mid += p, midKept += a;
      }
    ASSERT_GT(skin, 0);
    ASSERT_GT(red, 0);
    ASSERT_GT(mid, 0);
    EXPECT_EQ(skinKept, 0);
    EXPECT_GE(redKept, red * 9 / 10);
    EXPECT_GE(midKept, mid * 35 / 100);
    EXPECT_LE(midKept, mid * 65 / 100);
  }
}

TEST(VfmEngine, BlobRecordsAreCheckedAgainstTheLength) {
  Engine en;
  vfmtest::Blob b;
  std::vector<uint8_t> plane(8 * 4, 9);
  b.record(7, {{1, 2}, {3, 4}}, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 8, 4, 0x11, {plane}, 8);
  const size_t second = b.bytes.size();
  b.record(1, {}, {}, 5, 5, 0x23, {}, 0);  // no pixel data
  const size_t third = b.bytes.size();
  b.record(2, {{7, 7}, {8, 8}, {9, 9}}, {}, 8, 4, 0x11, {plane}, 8);
  ASSERT_EQ(VFM(VFM_SetModelData)(en.h, b.bytes.data(), static_cast<int32_t>(b.bytes.size())), 0);
  const MakeupEngine* e = en.e();
  EXPECT_EQ(e->eyeShadowColorCount, 4);
  EXPECT_EQ(e->eyeShadowColor[3], 0x44u);
  EXPECT_EQ(e->eyeShadowModel.img.u32PixelFormat, uint32_t{VFM_IMG_GRAY});
  EXPECT_EQ(e->contactLensModel.img.u32PixelFormat, uint32_t{VFM_IMG_YUYV});
  EXPECT_EQ(e->contactLensModel.img.ppu8Plane[0], nullptr);
  EXPECT_EQ(e->irisModel.lKeyPtsNum, 3);
  EXPECT_EQ(e->irisModel.pKeyPts[0].x, 7);
  EXPECT_EQ(e->irisModel.img.ppu8Plane[0], b.bytes.data() + third + 8 + 24 + 4 + 12 + 4);
  (void)second;
  // Every prefix of the blob: the records that fit are taken, nothing past the end is read.
  for (size_t len = 0; len <= b.bytes.size(); ++len) {
    Engine fresh;
    std::vector<uint8_t> prefix(b.bytes.begin(), b.bytes.begin() + static_cast<long>(len));
    ASSERT_EQ(VFM(VFM_SetModelData)(fresh.h, prefix.data(), static_cast<int32_t>(len)), 0);
    const MakeupEngine* f = fresh.e();
    EXPECT_EQ(f->eyeShadowModel.img.u32PixelFormat != 0, len >= second) << len;
    EXPECT_EQ(f->contactLensModel.img.u32PixelFormat != 0, len >= third) << len;
    EXPECT_EQ(f->irisModel.img.u32PixelFormat != 0, len == b.bytes.size()) << len;
  }
  // Counts that claim more than the blob holds, or negative ones.
  for (uint32_t n : {0x7FFFFFFFu, 0x80000000u, 0x20000000u}) {
    vfmtest::Blob bad;
    bad.word(2);
    bad.word(n);
    bad.word(0);
    Engine fresh;
    EXPECT_EQ(VFM(VFM_SetModelData)(fresh.h, bad.bytes.data(), static_cast<int32_t>(bad.bytes.size())), 0);
    EXPECT_EQ(fresh.e()->irisModel.img.u32PixelFormat, 0u);
  }
  vfmtest::Blob shortPitch;
  shortPitch.record(2, {}, {}, 8, 4, 0x11, {std::vector<uint8_t>(4 * 4)}, 4);
  Engine fresh;
  VFM(VFM_SetModelData)(fresh.h, shortPitch.bytes.data(), static_cast<int32_t>(shortPitch.bytes.size()));
  EXPECT_EQ(fresh.e()->irisModel.img.u32PixelFormat, 0u);
}

TEST(VfmEngine, FaceMaskTakesOnlyOneByteMasks) {
  Engine en;
  std::vector<uint8_t> m(20 * 10, 7), yuyv(40 * 10, 1);
  VSVL_OFFSCREEN mask{0x11, 20, 10, {m.data()}, {20}};
  VSVL_OFFSCREEN wrong{0x23, 20, 10, {yuyv.data()}, {40}};
  ASSERT_EQ(VFM(VFM_SetFaceMask)(en.h, &mask), 0);
  const uint8_t* kept = en.e()->faceMask.pData;
  EXPECT_EQ(VFM(VFM_SetFaceMask)(en.h, &wrong), -101);
  EXPECT_EQ(en.e()->faceMask.pData, kept);
  EXPECT_EQ(kept[19], 7);
  EXPECT_EQ(VFM(VFM_SetFaceMask)(en.h, nullptr), -2);
  EXPECT_EQ(VFM(VFM_SetFaceMask)(nullptr, &mask), -2);
}

TEST(VfmEngine, VersionAndOutlineTuning) {
  const ModuleVersion* v = VFM(VFM_GetCommonVersion)();
  EXPECT_STREQ(v->Version, "Velmora_Corvela_1.2.0.17102");
  EXPECT_STREQ(v->BuildDate, "12/30/2014");
  EXPECT_EQ(v->lBuild, 17102);
  Outline95 o = Face();
  std::vector<Point> o26(o.begin(), o.begin() + 26), keep = o26;
  EXPECT_EQ(VFM(VFM_AutoTuneOutlinePts)(0, o26.data(), 26), 0);
  EXPECT_EQ(o26[0].x, keep[0].x);
  Outline95 t = o;
  VFM(VFM_AutoTuneOutlinePts)(0, t.data(), 95);
  EXPECT_EQ(t[39].x, o[39].x + (o[45].x - o[39].x) / 16);
  EXPECT_GE(t[48].y, o[48].y);
}

TEST(VfmEngine, TwentySixPointOutlineTakesTheEyesByItsIndexMap) {
  Engine en;
  std::vector<Point> o26(26);
  for (int i = 0; i < 26; ++i) o26[i] = Point{100 + 3 * i, 80 + (i % 5)};
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o26.data(), 26), 0);
  const int want[2][4] = {{4, 22, 6, 23}, {8, 24, 10, 25}};
  for (int eye = 0; eye < 2; ++eye)
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(o26[want[eye][k]].x, en.e()->eyePts[eye][k].x) << eye << " " << k;
      EXPECT_EQ(o26[want[eye][k]].y, en.e()->eyePts[eye][k].y) << eye << " " << k;
    }
  // The eye curves are built from those points on first use, then kept.
  FeatureCurve a{}, b{};
  ASSERT_EQ(VFM(VFM_GetEyeCurve)(en.h, &a, &b), 0);
  EXPECT_GT(a.lPointNum, 4);
  EXPECT_GT(b.lPointNum, 4);
  FeatureCurve again{};
  ASSERT_EQ(VFM(VFM_GetEyeCurve)(en.h, &again, nullptr), 0);
  EXPECT_EQ(a.pPoints, again.pPoints);
}

TEST(VfmEngine, OutlineTuningMovesTheEyeCornersAndPushesTheLowerLids) {
  Outline95 o{};
  for (int i = 0; i < 95; ++i) o[i] = Point{1000 + i, 2000 - i};
  o[39] = {100, 300};
  o[45] = {260, 180};
  o[48] = {170, 250};
  o[51] = {400, 190};
  o[57] = {560, 330};
  o[60] = {480, 260};
  Outline95 t = o;
  VFM(VFM_AutoTuneOutlinePts)(0, t.data(), 95);
  // A sixteenth of the way toward the other corner, truncated toward zero.
  const Point c39{100 + 160 / 16, 300 + (-120) / 16}, c57{560 + (-160) / 16, 330 + (-140) / 16};
  EXPECT_EQ(c39.x, t[39].x);
  EXPECT_EQ(c39.y, t[39].y);
  EXPECT_EQ(c57.x, t[57].x);
  EXPECT_EQ(c57.y, t[57].y);
  auto pushed = [](Point from, Point to, Point lid) {
    const int64_t dy = from.y - to.y, dx = from.x - to.x;
    const int64_t L = static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(dx * dx + dy * dy))));
    return Point{lid.x + static_cast<int32_t>(dy * L / 4096), lid.y + static_cast<int32_t>(-dx * L / 4096)};
  };
  const Point p48 = pushed(c39, o[45], o[48]), p60 = pushed(o[51], c57, o[60]);
  EXPECT_EQ(p48.x, t[48].x);
  EXPECT_EQ(p48.y, t[48].y);
  EXPECT_EQ(p60.x, t[60].x);
  EXPECT_EQ(p60.y, t[60].y);
  EXPECT_NE(o[48].x, t[48].x);  // the figures above do move the lids
  EXPECT_NE(o[60].y, t[60].y);
  for (int i : {0, 40, 45, 51, 94}) {
    EXPECT_EQ(o[i].x, t[i].x) << i;
    EXPECT_EQ(o[i].y, t[i].y) << i;
  }
}

TEST(VfmEngine, EyeStillnessIsTheSquaredEyeSizeOverTheSquaredMeanMotion) {
  Engine en;
  Outline95 second{};
  for (int i = 0; i < 95; ++i) second[i] = Point{200 + 2 * i, 100 + (i % 7)};
  Outline95 first = second;
  // Eye A moves by (3, 4) on average (every point by that), eye B by (-6, 2) after
  // truncation of a sum of (-50, 17) over its eight points.
  const int a[8] = {39, 41, 42, 43, 45, 47, 48, 49}, b[8] = {51, 53, 54, 55, 57, 59, 60, 61};
  for (int k = 0; k < 8; ++k) first[a[k]] = Point{second[a[k]].x + 3, second[a[k]].y + 4};
  for (int k = 0; k < 8; ++k) first[b[k]] = second[b[k]];
  first[b[0]].x -= 50;
  first[b[1]].y += 17;
  ASSERT_EQ(VFM(VFM_GetParamBy2FramePts)(en.h, first.data(), second.data(), 95), 0);
  auto still = [&](const int* idx, double mx, double my) {
    const double dx = second[idx[0]].x - second[idx[3]].x, dy = second[idx[0]].y - second[idx[3]].y;
    return static_cast<float>(static_cast<float>(dx * dx + dy * dy + 0.1) / (mx * mx + my * my + 1e-6));
  };
  EXPECT_FLOAT_EQ(still(a, 3, 4), en.e()->eyeStill[0]);
  EXPECT_FLOAT_EQ(still(b, -6, 2), en.e()->eyeStill[1]);
  // Every point of the outline moved by its own offset, eight pixels apart per index:
  // only the eight points of each eye make its mean.
  for (int i = 0; i < 95; ++i) first[i] = Point{second[i].x + 8 * i, second[i].y - 8 * (i % 9)};
  ASSERT_EQ(VFM(VFM_GetParamBy2FramePts)(en.h, first.data(), second.data(), 95), 0);
  for (int eye = 0; eye < 2; ++eye) {
    const int* idx = eye == 0 ? a : b;
    long sx = 0, sy = 0;
    for (int k = 0; k < 8; ++k) sx += 8 * idx[k], sy -= 8 * (idx[k] % 9);
    EXPECT_FLOAT_EQ(still(idx, static_cast<double>(sx / 8), static_cast<double>(sy / 8)), en.e()->eyeStill[eye]) << eye;
  }
}

TEST(VfmEngine, LipKeyPointsWithoutAnArrayAreRefused) {
  Engine en;
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, Face().data(), 95), 0);
  Point outer[4] = {}, inner[2] = {};
  for (int which = 0; which < 2; ++which) {
    VfmPointList a{which == 0 ? nullptr : outer, 4}, b{which == 1 ? nullptr : inner, 2};
    EXPECT_EQ(VFM(VFM_SetLipKeyPts)(en.h, &a, &b, 2), -2) << which;
  }
}

TEST(VfmEngine, OutOfMemoryGivesTheCodeAndLeaksNothing) {
  std::vector<uint8_t> arena(1 << 21);
  Outline95 o = Face();
  int failed = 0;
  for (uint32_t size = 256; size < (1u << 21); size = size * 5 / 4 + 64) {
    MMemMgr pool = MMemMgrCreate(arena.data(), size);
    const uint32_t free0 = GetMaxAllocMemSize(pool);
    void* h = nullptr;
    int32_t rc = VFM(VFM_InitialEngine)(pool, &h);
    ASSERT_TRUE(rc == 0 || rc == -201) << size;
    if (h != nullptr) {
      vfmtest::EyeModel eye;
      vfmtest::LipTemplate lip;
      vfmtest::Blob blob;
      blob.gray(14, eye.m);
      blob.gray(10, lip.m);
      VFM(VFM_SetModelData)(h, blob.bytes.data(), static_cast<int32_t>(blob.bytes.size()));
      std::vector<uint8_t> frame(640 * 480 * 2, 128);
      VSVL_OFFSCREEN img{0x23, 640, 480, {frame.data()}, {1280}};
      const int32_t r0 = VFM(VFM_SetInputImage)(h, &img);
      VFM(VFM_EnableAdaptiveLipMask)(h, 1);
      VFM(VFM_SetInputFaceOutline)(h, o.data(), 95);
      AreaMask m{};
      FeatureCurve c{};
      for (int32_t r : {r0, VFM(VFM_GetLipMask)(h, &m), VFM(VFM_GetMouthMask)(h, &m), VFM(VFM_GetEyeMask)(h, &m, &m),
                        VFM(VFM_GetCheekCurve)(h, &c), VFM(VFM_GetEyebrowCurve)(h, &c, &c)}) {
        EXPECT_TRUE(r == 0 || r == -201) << size << " " << r;
        failed += r != 0;
      }
      VFM(VFM_UnInitialEngine)(h);
    }
    EXPECT_EQ(GetMaxAllocMemSize(pool), free0) << size;
    MMemMgrDestroy(pool);
  }
  EXPECT_GT(failed, 0);
}

TEST(VfmEngine, EveryDefaultOfANewEngine) {
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  const auto* e = static_cast<const MakeupEngine*>(h);
  const struct {
    const char* what;
    int64_t got, want;
  } fields[] = {{"multiThread", e->multiThread, 1},
                {"eyeShadowIntensity[0]", e->eyeShadowIntensity[0], 50},
                {"eyeShadowIntensity[1]", e->eyeShadowIntensity[1], 0},
                {"eyeSparkleIntensity[0]", e->eyeSparkleIntensity[0], 50},
                {"eyeSparkleIntensity[1]", e->eyeSparkleIntensity[1], 0},
                {"eyeGlitterIntensity", e->eyeGlitterIntensity, 50},
                {"eyeShadowColor[0]", e->eyeShadowColor[0], 0x45423E},
                {"eyeShadowColorCount", e->eyeShadowColorCount, 1},
                {"eyeLineIntensity", e->eyeLineIntensity, 50},
                {"eyeLineColor", e->eyeLineColor, 0},
                {"lowerEyeLineOn", e->lowerEyeLineOn, 0},
                {"eyeLashIntensity", e->eyeLashIntensity, 50},
                {"eyeLashColor", e->eyeLashColor, 0},
                {"lowerEyeLashOn", e->lowerEyeLashOn, 0},
                {"blushIntensity[0]", e->blushIntensity[0], 50},
                {"blushIntensity[1]", e->blushIntensity[1], 0},
                {"blushColor[0]", e->blushColor[0], 0x6D80E1},
                {"blushColorCount", e->blushColorCount, 1},
                {"irisIntensity", e->irisIntensity, 50},
                {"irisColor", e->irisColor, 0},
                {"contactLensIntensity", e->contactLensIntensity, 50},
                {"contactLensFlag", e->contactLensFlag, 0},
                {"catchLightIntensity", e->catchLightIntensity, 50},
                {"irisShineIntensity", e->irisShineIntensity, 0},
                {"lipStickIntensity", e->lipStickIntensity, 50},
                {"lipGlossIntensity", e->lipGlossIntensity, 50},
                {"lipSmoothIntensity", e->lipSmoothIntensity, 0},
                {"lipLineIntensity", e->lipLineIntensity, 0},
                {"lipStickColor", e->lipStickColor, 0x7D6EED},
                {"lipLineColor", e->lipLineColor, 0x7D6EED},
                {"lipTattooIntensity", e->lipTattooIntensity, 0},
                {"eyeBrowIntensity", e->eyeBrowIntensity, 50},
                {"eyeBrowThickness", e->eyeBrowThickness, 50},
                {"eyeBrowColor", e->eyeBrowColor, 0},
                {"adaptiveLipMask", e->adaptiveLipMask, 0},
                {"lipMode", e->lipMode, 0},
                {"eyePtsValid", e->eyePtsValid, 0}};
  for (const auto& f : fields) EXPECT_EQ(f.got, f.want) << f.what;
  EXPECT_EQ(e->pCatchLightPos, nullptr);
  EXPECT_EQ(e->memMgr, nullptr);
  EXPECT_NE(e->threadPool, nullptr);
  EXPECT_EQ(VFM(VFM_EnableMultiThread)(nullptr, 0), -2);
  EXPECT_EQ(VFM(VFM_EnableMultiThread)(h, 0), 0);
  EXPECT_EQ(e->multiThread, 0);
  EXPECT_EQ(VFM(VFM_InitialEngine)(nullptr, nullptr), -2);
  const ModuleVersion* v = VFM(VFM_GetCommonVersion)();
  EXPECT_EQ(v->lMajor, 1);
  EXPECT_EQ(v->lMinor, 2);
  EXPECT_EQ(v->lRevision, 0);
  VFM(VFM_UnInitialEngine)(h);
  EXPECT_EQ(VFM(VFM_UnInitialEngine)(nullptr), 0);
}

// One record of each type id, told apart by width: each fills its own slot; an unknown
// id is read over and skipped.
TEST(VfmEngine, BlobTypeIdsFillTheirSlots) {
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  auto* e = static_cast<MakeupEngine*>(h);
  vfmtest::Blob b;
  std::vector<uint8_t> plane(4 * 2, 1);
  for (uint32_t type = 0; type < 17; ++type) b.record(type, {{1, 1}}, {}, 30 + static_cast<int>(type), 2, 0x23, {}, 0);
  b.record(16, {}, {}, 4, 2, 0x11, {plane}, 4);
  b.record(2, {}, {}, 4, 2, 0x11, {plane}, 4);  // read after the skipped records
  ASSERT_EQ(VFM(VFM_SetModelData)(h, b.bytes.data(), static_cast<int32_t>(b.bytes.size())), 0);
  const ModelImage MakeupEngine::*slots[16] = {
      &MakeupEngine::blushModel,        &MakeupEngine::contactLensModel, &MakeupEngine::irisModel,
      &MakeupEngine::upperEyeLashModel, &MakeupEngine::lowerEyeLashModel, &MakeupEngine::upperEyeLineModel,
      &MakeupEngine::lowerEyeLineModel, &MakeupEngine::eyeShadowModel,   &MakeupEngine::eyeGlitterModel,
      &MakeupEngine::eyeSparkleModel,   &MakeupEngine::lipModel,         &MakeupEngine::lipTattooModel,
      &MakeupEngine::catchLightModel,   &MakeupEngine::eyeBrowModel,     &MakeupEngine::eyeMaskModel,
      &MakeupEngine::lipGlossModel};
  for (int type = 0; type < 16; ++type) {
    const ModelImage& m = e->*slots[type];
    EXPECT_EQ(m.img.i32Width, type == 2 ? 4 : 30 + type) << type;
    EXPECT_EQ(m.lKeyPtsNum, type == 2 ? 0 : 1) << type;
    EXPECT_EQ(m.img.u32PixelFormat, type == 2 ? uint32_t{VFM_IMG_GRAY} : uint32_t{VFM_IMG_YUYV}) << type;
  }
  EXPECT_EQ(e->irisModel.pKeyPts, nullptr);
  // Colour words: blush and shadow take at most four and set their count.
  vfmtest::Blob c;
  c.record(0, {}, {1, 2}, 4, 2, 0x23, {}, 0);
  c.record(7, {}, {5, 6, 7, 8, 9}, 4, 2, 0x23, {}, 0);
  c.record(3, {}, {11, 12, 13}, 4, 2, 0x23, {}, 0);
  ASSERT_EQ(VFM(VFM_SetModelData)(h, c.bytes.data(), static_cast<int32_t>(c.bytes.size())), 0);
  EXPECT_EQ(e->blushColorCount, 2);
  EXPECT_EQ(e->blushColor[1], 2u);
  EXPECT_EQ(e->eyeShadowColorCount, 4);
  EXPECT_EQ(e->eyeShadowColor[3], 8u);
  EXPECT_EQ(e->blushColor[2], 0u);
  EXPECT_EQ(e->upperEyeLashModel.img.i32Width, 4);
  EXPECT_EQ(VFM(VFM_SetModelData)(nullptr, c.bytes.data(), 4), -2);
  EXPECT_EQ(VFM(VFM_SetModelData)(h, c.bytes.data(), 0), 0);
  VFM(VFM_UnInitialEngine)(h);
}

// Pixel data: one plane per low digit of the codes 0x11 to 0x14, one plane of three
// bytes per pixel for 0x33; other codes carry none.
TEST(VfmEngine, BlobPlanesFollowTheFormat) {
  const struct {
    uint32_t fmt;
    int planes, rowBytes;
  } cases[] = {{0x11, 1, 6}, {0x12, 2, 6}, {0x13, 3, 6}, {0x14, 4, 6}, {0x33, 1, 18}, {0x10, 0, 0}, {0x15, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fmt);
    void* h = nullptr;
    ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    auto* e = static_cast<MakeupEngine*>(h);
    vfmtest::Blob b;
    std::vector<std::vector<uint8_t>> planes;
    for (int i = 0; i < c.planes; ++i) planes.emplace_back(static_cast<size_t>(c.rowBytes * 3), static_cast<uint8_t>(i + 1));
    b.record(13, {}, {}, 6, 3, c.fmt, planes, c.rowBytes);
    b.record(12, {}, {}, 9, 1, 0x23, {}, 0);
    ASSERT_EQ(VFM(VFM_SetModelData)(h, b.bytes.data(), static_cast<int32_t>(b.bytes.size())), 0);
    const ModelImage& m = e->eyeBrowModel;
    for (int i = 0; i < c.planes; ++i) {
      const uint8_t* want = b.bytes.data() + 24 + static_cast<size_t>(i) * (4 + 3 * c.rowBytes) + 4;
      EXPECT_EQ(m.img.ppu8Plane[i], want) << i;
      EXPECT_EQ(m.img.pi32Pitch[i], c.rowBytes) << i;
    }
    if (c.planes < 4) {
      EXPECT_EQ(m.img.ppu8Plane[c.planes], nullptr);
    }
    EXPECT_EQ(e->catchLightModel.img.i32Width, 9);  // the next record starts where this one ended
    VFM(VFM_UnInitialEngine)(h);
  }
  // A record of no rows ends with its pitch word, at the blob's last byte.
  {
    void* h = nullptr;
    ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    vfmtest::Blob b;
    b.record(13, {}, {}, 4, 0, 0x11, {std::vector<uint8_t>()}, 4);
    ASSERT_EQ(VFM(VFM_SetModelData)(h, b.bytes.data(), static_cast<int32_t>(b.bytes.size())), 0);
    EXPECT_EQ(static_cast<MakeupEngine*>(h)->eyeBrowModel.img.i32Width, 4);
    VFM(VFM_UnInitialEngine)(h);
  }
  // A pitch of one byte less than a row refuses the record (and the rest of the blob);
  // a negative size with pixels too.
  for (int variant = 0; variant < 3; ++variant) {
    void* h = nullptr;
    ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    vfmtest::Blob b;
    const int w = variant == 2 ? -6 : 6;
    b.record(13, {}, {}, w, 3, 0x33, {std::vector<uint8_t>(18 * 3)}, variant == 0 ? 17 : 18);
    ASSERT_EQ(VFM(VFM_SetModelData)(h, b.bytes.data(), static_cast<int32_t>(b.bytes.size())), 0);
    EXPECT_EQ(static_cast<MakeupEngine*>(h)->eyeBrowModel.img.u32PixelFormat != 0, variant == 1) << variant;
    VFM(VFM_UnInitialEngine)(h);
  }
}

// Outline index maps: every engine point is the outline point (or midpoint) its map
// names, and the eye rectangles are the bounding boxes {min, min, max + 1, max + 1}.
TEST(VfmEngine, OutlineIndexMapsFillEveryPoint) {
  auto P = [](int i) { return Point{1000 + 7 * i + (i % 3), 2000 + 13 * i - (i % 5)}; };
  auto same = [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; };
  std::vector<Point> o95(95);
  for (int i = 0; i < 95; ++i) o95[i] = P(i);
  Engine en;
  const MakeupEngine* e = en.e();
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o95.data(), 95), 0);
  const Point mA{(P(21).x + P(28).x) / 2, (P(21).y + P(28).y) / 2}, mB{(P(32).x + P(35).x) / 2, (P(32).y + P(35).y) / 2};
  const Point brows[2][3] = {{P(19), mA, P(24)}, {P(29), mB, P(34)}};
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(same(e->browPts[s][k], brows[s][k])) << "brow " << s << k;
  const int eyes[2][4] = {{39, 42, 45, 48}, {51, 54, 57, 60}};
  const int cheeks[2][3] = {{3, 39, 75}, {15, 57, 81}};
  for (int s = 0; s < 2; ++s) {
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(same(e->eyePts[s][k], P(eyes[s][k]))) << "eye " << s << k;
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(same(e->cheekPts[s][k], P(cheeks[s][k]))) << "cheek " << s << k;
  }
  const int contour[7] = {3, 5, 7, 9, 11, 13, 15}, six[6] = {75, 78, 81, 84, 89, 93};
  const int fourteen[14] = {75, 77, 78, 79, 81, 83, 85, 87, 88, 89, 90, 91, 92, 94};
  const int k23[23] = {3, 9, 15, 19, 24, 29, 34, 39, 42, 45, 48, 51, 54, 57, 60, 67, 70, 75, 78, 81, 84, 89, 93};
  for (int k = 0; k < 7; ++k) EXPECT_TRUE(same(e->contourPts[k], P(contour[k]))) << "contour " << k;
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(same(e->lipPts[k], P(six[k]))) << "lip " << k;
  for (int k = 0; k < 14; ++k) EXPECT_TRUE(same(e->lipPts14[k], P(fourteen[k]))) << "lip14 " << k;
  for (int k = 0; k < 23; ++k) EXPECT_TRUE(same(e->keyPts23[k], P(k23[k]))) << "key " << k;
  EXPECT_EQ(e->browPtsValid + e->eyePtsValid + e->cheekPtsValid + e->contourValid, 4);
  // The points rise in x and y with the index (but for the small wobble), so the boxes
  // run from the first to the last point of each eye.
  auto box = [&](std::initializer_list<int> idx) {
    Rect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int i : idx) {
      r.left = std::min(r.left, P(i).x);
      r.top = std::min(r.top, P(i).y);
      r.right = std::max(r.right, P(i).x + 1);
      r.bottom = std::max(r.bottom, P(i).y + 1);
    }
    return std::vector<int>{r.left, r.top, r.right, r.bottom};
  };
  auto rect = [](const Rect& r) { return std::vector<int>{r.left, r.top, r.right, r.bottom}; };
  EXPECT_EQ(rect(e->eyeRect[0]), box({39, 42, 45, 48}));
  EXPECT_EQ(rect(e->eyeRect[1]), box({51, 54, 57, 60}));
  // Sixteen points: cheeks 12, 0, 8 and 13, 7, 10; lips 8 to 11; eye boxes of 0, 3 and 4, 7.
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o95.data(), 16), 0);
  const int c16[2][3] = {{12, 0, 8}, {13, 7, 10}};
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(same(e->cheekPts[s][k], P(c16[s][k]))) << "cheek16 " << s << k;
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(same(e->lipPts[k], P(8 + k))) << "lip16 " << k;
  EXPECT_EQ(rect(e->eyeRect[0]), box({0, 3}));
  EXPECT_EQ(rect(e->eyeRect[1]), box({4, 7}));
  EXPECT_EQ(e->eyePtsValid + e->browPtsValid + e->contourValid, 0);
  EXPECT_EQ(e->cheekPtsValid, 1);
  EXPECT_EQ(e->lipMode, 1);
  // Twenty-six: the eye boxes of their points, no lips.
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o95.data(), 26), 0);
  EXPECT_EQ(rect(e->eyeRect[0]), box({4, 22, 6, 23}));
  EXPECT_EQ(rect(e->eyeRect[1]), box({8, 24, 10, 25}));
  EXPECT_EQ(e->lipMode, 0);
  EXPECT_EQ(e->cheekPtsValid, 0);
  EXPECT_EQ(e->eyePtsValid, 1);
}

// A sixteen-point outline after a full one: both eyes' masks and curves go with the eye
// points; lip mode 3 builds its mouth mask from the outer curve.
TEST(VfmEngine, FewerPointsDropBothEyesAndModeThreeHasAMouth) {
  Engine en;
  Outline95 o = Face();
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
  AreaMask a{}, b{};
  ASSERT_EQ(VFM(VFM_GetEyeMask)(en.h, &a, &b), 0);
  ASSERT_NE(en.e()->eyeMask[1].pData, nullptr);
  std::vector<Point> o16(o.begin(), o.begin() + 16);
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o16.data(), 16), 0);
  EXPECT_EQ(en.e()->eyeMask[0].pData, nullptr);
  EXPECT_EQ(en.e()->eyeMask[1].pData, nullptr);
  EXPECT_EQ(en.e()->eyeCurve[1].pPoints, nullptr);
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
  std::vector<Point> pa(7), pb(7);
  VfmPointList la{pa.data(), 7}, lb{pb.data(), 7};
  ASSERT_EQ(VFM(VFM_SetLipKeyPts)(en.h, &la, &lb, 3), 0);
  AreaMask mouth{};
  ASSERT_EQ(VFM(VFM_GetMouthMask)(en.h, &mouth), 0);
  ASSERT_NE(mouth.pData, nullptr);
  const Point c{(o[75].x + o[81].x) / 2, (o[78].y + o[84].y) / 2};
  ASSERT_TRUE(c.x >= mouth.rcMask.left && c.x < mouth.rcMask.right && c.y >= mouth.rcMask.top && c.y < mouth.rcMask.bottom);
  EXPECT_EQ(mouth.pData[(c.y - mouth.rcMask.top) * mouth.lPitch + (c.x - mouth.rcMask.left)], 255);
}

// Brow masks live in the engine's pool until the engine is released with them.
TEST(VfmEngine, ReleaseGivesBackTheBrowMasks) {
  std::vector<uint8_t> arena(1 << 22);
  MMemMgr pool = MMemMgrCreate(arena.data(), static_cast<uint32_t>(arena.size()));
  const uint32_t free0 = GetMaxAllocMemSize(pool);
  {
    Engine en(pool);
    std::vector<uint8_t> frame(640 * 480 * 2, 128);
    VSVL_OFFSCREEN img{0x23, 640, 480, {frame.data()}, {1280}};
    ASSERT_EQ(VFM(VFM_SetInputImage)(en.h, &img), 0);
    ASSERT_EQ(VFM(VFM_SetModelData)(en.h, vfmDefaultModelData, vfmDefaultModelSize), 0);
    Outline95 o = Face();
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
    AreaMask a{}, b{};
    ASSERT_EQ(VFM(VFM_GetEyebrowMask)(en.h, &a, &b), 0);
    ASSERT_NE(en.e()->browMask[0].pData, nullptr);
  }
  EXPECT_EQ(GetMaxAllocMemSize(pool), free0);
  MMemMgrDestroy(pool);
}

// Every public frame code of the engine goes through the frame check: a frame without
// planes is refused by every call that takes one.
TEST(VfmEngine, EveryFrameCodeIsCheckedBeforeUse) {
  Engine en;
  const uint32_t codes[] = {0x11, 0x23, 0x123, 0x623, 0x723, 0x823, 0x33, 0x133,
                            0x233, 0x223, 0x323, 0x423, 0x523, 0xa23, 0xb23};
  for (uint32_t code : codes) {
    const VSVL_OFFSCREEN none{code, 16, 16, {}, {}};
    EXPECT_EQ(vfmFrameReadable(&none), 0) << std::hex << code;
    EXPECT_EQ(VFM(VFM_SetInputImage)(en.h, &none), -2) << std::hex << code;
  }
  EXPECT_EQ(en.e()->pInputImg, nullptr);
  // The liner skin fix: -2 without engine or frame, -1203 without eye points, 0 with them.
  std::vector<uint8_t> frame(320 * 240 * 2, 128);
  const VSVL_OFFSCREEN img{0x23, 320, 240, {frame.data()}, {640}};
  EXPECT_EQ(VFM(VFM_AutoEyeLineFix)(nullptr, &img), -2);
  EXPECT_EQ(VFM(VFM_AutoEyeLineFix)(en.h, nullptr), -2);
  EXPECT_EQ(VFM(VFM_AutoEyeLineFix)(en.h, &img), -1203);
  const auto o = synthface::Outline95FromShape39(synthface::FrontalShape(160, 120, 150));
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
  EXPECT_EQ(VFM(VFM_AutoEyeLineFix)(en.h, &img), 0);
}

// The eye masks are built once: a second call hands back the same mask, untouched.
TEST(VfmEngine, EyeMaskIsBuiltOnceForTheGetter) {
  Engine en;
  Outline95 o = Face();
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
  AreaMask a{}, b{};
  ASSERT_EQ(VFM(VFM_GetEyeMask)(en.h, &a, &b), 0);
  ASSERT_NE(a.pData, nullptr);
  ASSERT_NE(b.pData, nullptr);
  a.pData[0] = 77;
  b.pData[0] = 78;
  AreaMask a2{}, b2{};
  ASSERT_EQ(VFM(VFM_GetEyeMask)(en.h, &a2, &b2), 0);
  EXPECT_EQ(a2.pData[0], 77);
  EXPECT_EQ(b2.pData[0], 78);
  EXPECT_EQ(VFM(VFM_GetEyeMask)(nullptr, &a2, &b2), -2);
}

// The eye data of the iris effects belongs to the eye boxes: the same outline again
// keeps it, an outline moved by a pixel drops it.
TEST(VfmEngine, SameOutlineKeepsTheIrisDataAMovedOneDropsIt) {
  const vfmtest::FrontalFace face39;
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  vfmtest::EyeModel eye;
  auto* e = static_cast<MakeupEngine*>(h);
  e->eyeMaskModel = eye.m;
  vfmtest::Frame f(face39.bgr, 0x23);
  ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, face39.outline.data(), 95), 0);
  VfmIrisCircle c[2];
  ASSERT_EQ(VFM(VFM_IrisDetect)(h, &c[0], &c[1]), 0);
  const VfmEyeData* data = e->pBothEyeData;
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, face39.outline.data(), 95), 0);
  EXPECT_EQ(e->pBothEyeData, data);
  synthface::Outline95 moved = face39.outline;
  for (auto& p : moved) ++p.x;
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, moved.data(), 95), 0);
  EXPECT_EQ(e->pBothEyeData, nullptr);
  VFM(VFM_UnInitialEngine)(h);
}

// The automatic eyeliner skin fix runs the skin fix along each eye's curve, built from
// the eye's four key points: the frame ends as the two fixes applied by hand leave it.
TEST(VfmEngine, AutoEyeLineFixIsTheSkinFixAlongBothEyeCurves) {
  const vfmtest::FrontalFace face39;
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  auto* e = static_cast<MakeupEngine*>(h);
  vfmtest::Frame f(face39.bgr, 0x23), before(f);
  EXPECT_EQ(VFM(VFM_AutoEyeLineFix)(h, f.pub()), -1203);  // no face yet
  EXPECT_EQ(VFM(VFM_AutoEyeLineFix)(nullptr, f.pub()), -2);
  ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, face39.outline.data(), 95), 0);
  vfmtest::Frame want(f);
  for (int i = 0; i < 2; ++i) {
    FeatureCurve curve{};
    int32_t nU = 0;
    ASSERT_EQ(vfmCreateEyeCurve(nullptr, e->eyePts[i], 4, &curve, &nU), 0);
    ASSERT_EQ(vfmFixEyeLineSkin(nullptr, want.mut(), curve.pPoints, nU), 0);
    vfmReleaseCurve(nullptr, &curve);
  }
  ASSERT_FALSE(want.same(before));
  ASSERT_EQ(VFM(VFM_AutoEyeLineFix)(h, f.pub()), 0);
  EXPECT_TRUE(f.same(want));
  VFM(VFM_UnInitialEngine)(h);
}

}  // namespace

namespace {

// Each public code is checked through its own frame layout: the smallest pitches the
// layout allows are taken, one byte less on any plane is refused.
TEST(VfmEngine, EveryFrameCodeTakesItsSmallestPitches) {
  const struct {
    uint32_t code;
    int planes;
    int32_t pitch[3];
  } rows[] = {{0x11, 1, {16}},          {0x23, 1, {32}},          {0x123, 1, {32}},         {0x623, 1, {32}},
              {0x723, 1, {32}},         {0x823, 1, {48}},         {0x33, 1, {48}},          {0x133, 1, {48}},
              {0x233, 1, {32}},         {0x223, 2, {16, 16}},     {0x323, 2, {16, 16}},     {0x423, 3, {16, 8, 8}},
              {0x523, 3, {16, 8, 8}},   {0xa23, 2, {16, 16}},     {0xb23, 3, {16, 16, 16}}};
  std::vector<uint8_t> buf(64);
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << r.code);
    VSVL_OFFSCREEN f{r.code, 16, 16, {}, {}};
    for (int p = 0; p < r.planes; ++p) {
      f.ppu8Plane[p] = buf.data();
      f.pi32Pitch[p] = r.pitch[p];
    }
    EXPECT_EQ(vfmFrameReadable(&f), 1);
    for (int p = 0; p < r.planes; ++p) {
      VSVL_OFFSCREEN shorter = f;
      --shorter.pi32Pitch[p];
      EXPECT_EQ(vfmFrameReadable(&shorter), 0) << "plane " << p;
    }
  }
  // The 4:2:0 two-plane layout's chroma plane has half the rows: a pitch whose product
  // with all the rows would pass 2^31 is still taken.
  const VSVL_OFFSCREEN tall{0x323, 16, 16384, {buf.data(), buf.data()}, {16, 140000}};
  EXPECT_EQ(vfmFrameReadable(&tall), 1);
}

// Without lip points the lip and mouth getters hand back the (empty) cached mask with
// -1203, and take no output record too.
TEST(VfmEngine, LipGettersWithoutLipPoints) {
  Engine en;
  Outline95 o = Face();
  std::vector<Point> o26(o.begin(), o.begin() + 26);
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o26.data(), 26), 0);
  uint8_t junk = 0;
  AreaMask lip{&junk, 7, Rect{1, 2, 3, 4}}, mouth = lip;
  EXPECT_EQ(VFM(VFM_GetLipMask)(en.h, &lip), -1203);
  EXPECT_EQ(VFM(VFM_GetMouthMask)(en.h, &mouth), -1203);
  EXPECT_EQ(lip.pData, nullptr);
  EXPECT_EQ(mouth.pData, nullptr);
  EXPECT_EQ(mouth.rcMask.right, 0);
  EXPECT_EQ(VFM(VFM_GetLipMask)(en.h, nullptr), -1203);
  EXPECT_EQ(VFM(VFM_GetMouthMask)(en.h, nullptr), -1203);
  EXPECT_EQ(VFM(VFM_GetLipMask)(nullptr, &lip), -2);
  EXPECT_EQ(VFM(VFM_GetMouthMask)(nullptr, &mouth), -2);
}

// The adaptive lip mask of lips cut by the frame's edges reads only the frame: what lies
// before its first and past its last column and row (in the same buffer) changes nothing.
TEST(VfmEngine, AdaptiveLipMaskReadsOnlyTheFrame) {
  const int w = 320, h = 240, bw = w + 64, bh = h + 80, pitch = 2 * bw;
  for (int corner = 0; corner < 2; ++corner) {
    SCOPED_TRACE(corner == 0 ? "bottom right" : "top left");
    Outline95 o = Face();
    // The mouth's centre moved onto the frame's corner (320 x 240 of a 640 x 480 face).
    const Point c{(o[75].x + o[81].x) / 2, (o[78].y + o[84].y) / 2};
    const Point to = corner == 0 ? Point{w - 2, h - 2} : Point{1, 1};
    for (Point& p : o) p = Point{p.x - c.x + to.x, p.y - c.y + to.y};
    std::vector<uint8_t> masks[2];
    for (int k = 0; k < 2; ++k) {
      Engine en;
      std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * bh);
      for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; x += 2) {
          uint8_t* q = &buffer[static_cast<size_t>(y) * pitch + 2 * x];
          const int fx = x - 32, fy = y - 40;
          const bool inside = fx >= 0 && fx < w && fy >= 0 && fy < h;
          q[0] = q[2] = 140;
          q[1] = 118;
          // Inside: a redness that varies; outside: either skin or a red spot.
          q[3] = static_cast<uint8_t>(inside ? 150 + (fx + fy) % 90 : k == 0 ? 150 : 250);
        }
      VSVL_OFFSCREEN img{0x23, w, h, {buffer.data() + 40 * pitch + 64}, {pitch}};
      ASSERT_EQ(VFM(VFM_SetInputImage)(en.h, &img), 0);
      ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
      ASSERT_EQ(VFM(VFM_EnableAdaptiveLipMask)(en.h, 1), 0);
      AreaMask got{};
      ASSERT_EQ(VFM(VFM_GetLipMask)(en.h, &got), 0);
      ASSERT_NE(got.pData, nullptr);
      if (corner == 0) {
        ASSERT_GT(got.rcMask.right, w);
        ASSERT_GT(got.rcMask.bottom, h);
      }
      for (int y = got.rcMask.top; y < got.rcMask.bottom; ++y)
        masks[k].insert(masks[k].end(), got.pData + (y - got.rcMask.top) * got.lPitch,
                        got.pData + (y - got.rcMask.top) * got.lPitch + (got.rcMask.right - got.rcMask.left));
    }
    EXPECT_GT(std::count_if(masks[0].begin(), masks[0].end(), [](uint8_t v) { return v > 0; }), 100);
    EXPECT_TRUE(masks[0] == masks[1]);
  }
}

}  // namespace

namespace {

// A blob that ends exactly after its last record is read to the end: a record of no key
// points, then one of sixteen key points, no colour words and no pixels.
TEST(VfmEngine, BlobReadToItsLastByte) {
  Engine en;
  vfmtest::Blob b;
  b.record(13, {}, {}, 0, 0, 0, {}, 0);
  std::vector<Point> pts;
  for (int i = 0; i < 16; ++i) pts.push_back(Point{i, 2 * i});
  b.record(12, pts, {}, 0, 0, 0, {}, 0);
  ASSERT_EQ(b.bytes.size(), 24u + 24u + 16u * 8u);
  ASSERT_EQ(VFM(VFM_SetModelData)(en.h, b.bytes.data(), static_cast<int32_t>(b.bytes.size())), 0);
  EXPECT_EQ(en.e()->eyeBrowModel.lKeyPtsNum, 0);
  EXPECT_EQ(en.e()->eyeBrowModel.pKeyPts, nullptr);
  ASSERT_EQ(en.e()->catchLightModel.lKeyPtsNum, 16);
  ASSERT_NE(en.e()->catchLightModel.pKeyPts, nullptr);
  EXPECT_EQ(en.e()->catchLightModel.pKeyPts[15].y, 30);
  // One byte short, the last record is not taken.
  Engine short_;
  ASSERT_EQ(VFM(VFM_SetModelData)(short_.h, b.bytes.data(), static_cast<int32_t>(b.bytes.size()) - 1), 0);
  EXPECT_EQ(short_.e()->catchLightModel.lKeyPtsNum, 0);
}

}  // namespace

namespace {

// Lip mode 2 draws its curves through the six lip points (outer: the corners, the top and
// the bottom; inner: the corners and the two inner points), mode 3 through the fourteen.
// Points moved that only one of the sets holds tell which set a curve was drawn from.
TEST(VfmEngine, LipCurvesFollowTheirModesPoints) {
  Engine en;
  Outline95 o = Face();
  o[84].y += 12;  // bottom of the outer lip, six-point set only
  o[93].y += 6;   // lower inner point, six-point set only
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
  ASSERT_EQ(en.e()->lipMode, 2);
  const auto near = [](const FeatureCurve& c, const Point& p) {
    int best = 1 << 30;
    for (int i = 0; i < c.lPointNum; ++i)
      best = std::min(best, std::abs(c.pPoints[i].x - p.x) + std::abs(c.pPoints[i].y - p.y));
    return best;
  };
  FeatureCurve outer{}, inner{};
  ASSERT_EQ(VFM(VFM_GetLipCurve)(en.h, &outer, &inner), 0);
  ASSERT_GT(outer.lPointNum, 0);
  ASSERT_GT(inner.lPointNum, 0);
  for (int i : {75, 78, 81, 84}) EXPECT_LE(near(outer, o[i]), 2) << i;
  for (int i : {75, 89, 81, 93}) EXPECT_LE(near(inner, o[i]), 2) << i;
  ASSERT_EQ(vfmtest::SetLipMode3(en.h), 0);
  ASSERT_EQ(VFM(VFM_GetLipCurve)(en.h, &outer, &inner), 0);
  for (int i : {75, 77, 78, 79, 81, 83, 85}) EXPECT_LE(near(outer, o[i]), 2) << i;
  for (int i : {87, 88, 89, 90, 91, 92, 94}) EXPECT_LE(near(inner, o[i]), 2) << i;
  EXPECT_GT(near(outer, o[84]), 4);
  EXPECT_GT(near(inner, o[93]), 2);
}

}  // namespace

namespace {

// A new frame drops what depends on the pixels, the caller's iris circles included; the
// face outline's geometry stays.
TEST(VfmEngine, NewFrameDropsTheCallersIrisCircles) {
  Engine en;
  Outline95 o = Face();
  std::vector<uint8_t> frame(640 * 480 * 2, 128);
  const VSVL_OFFSCREEN img{0x23, 640, 480, {frame.data()}, {1280}};
  ASSERT_EQ(VFM(VFM_SetInputImage)(en.h, &img), 0);
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(en.h, o.data(), 95), 0);
  const VfmIrisCircle a{200, 180, 12}, b{440, 180, 12};
  ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(en.h, &a, &b), 0);
  ASSERT_NE(en.e()->pIrisCircles, nullptr);
  ASSERT_EQ(en.e()->irisCirclesFromCaller, 1);
  ASSERT_EQ(VFM(VFM_SetInputImage)(en.h, &img), 0);
  EXPECT_EQ(en.e()->pIrisCircles, nullptr);
  EXPECT_EQ(en.e()->irisCirclesFromCaller, 0);
  EXPECT_EQ(en.e()->eyePtsValid, 1);
}

}  // namespace
