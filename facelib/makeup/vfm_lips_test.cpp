#include "vfm_lips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "vfm_default_models.h"
#include "vfm_engine.h"
#include "vfm_fill.h"
#include "vfm_lipmask.h"
#include "vfm_mask.h"
#include "vfm_math.h"
#include "vfm_paint.h"
#include "vfm_settings.h"
#include "vfm_spline.h"
#include "vfm_test_support.h"

namespace {

using vfmtest::Frame;

struct Face {
  void* h = nullptr;
  vfmtest::LipTemplate lip;
  vfmtest::Blob blob;
  synthface::Outline95 outline = synthface::Outline95FromShape39(vfmtest::FaceShape());
  Face() {
    EXPECT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    blob.gray(10, lip.m);
    VFM(VFM_SetModelData)(h, blob.bytes.data(), static_cast<int32_t>(blob.bytes.size()));
  }
  ~Face() { VFM(VFM_UnInitialEngine)(h); }
  void frame(Frame& f) {
    ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
  }
  MakeupEngine* e() const { return static_cast<MakeupEngine*>(h); }
};

TEST(VfmLips, LipstickPaintsOnlyUnderTheLipMaskInEveryLayout) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  for (uint32_t code : vfmtest::SevenLayouts()) {
    Face face;
    Frame f(bgr, code), before(f);
    face.frame(f);
    VFM(VFM_SetLipGlossIntensity)(face.h, 0);
    VFM(VFM_SetLipStickIntensity)(face.h, 100);
    ASSERT_EQ(VFM(VFM_LipStick)(face.h, f.pub()), 0) << std::hex << code;
    const AreaMask& m = face.e()->lipMask;
    ASSERT_NE(m.pData, nullptr);
    const auto changed = f.diff(before);
    EXPECT_GT(changed.size(), 200u) << std::hex << code;
    // Subsampled chroma spreads a pair's change over its neighbours only.
    for (const Point& p : changed) {
      ASSERT_GE(p.x, m.rcMask.left - 2) << std::hex << code;
      ASSERT_LT(p.x, m.rcMask.right + 2);
      ASSERT_GE(p.y, m.rcMask.top - 2);
      ASSERT_LT(p.y, m.rcMask.bottom + 2);
    }
  }
}

// Lips at the frame's left edge, top edge or top-left corner, their mask past it: the
// lipstick limits the cached mask to the frame, each kept mask value stays over its
// image pixel, and the mask is still freed through the pointer it was allocated with
// (the engine's release at the end).
TEST(VfmLips, LipsOverTheFrameEdgeKeepTheirMaskValuesAndItsAllocation) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  int32_t unshiftedLeft = 0;
  {
    Face face;
    Frame f(bgr, 0x23);
    face.frame(f);
    ASSERT_EQ(vfmtest::SetLipMode3(face.h), 0);
    AreaMask built{};
    ASSERT_EQ(VFM(VFM_GetLipMask)(face.h, &built), 0);
    unshiftedLeft = built.rcMask.left;
  }
  // The last edge: the mask one column past the frame's left edge.
  for (const auto edge : {"left", "top", "corner", "one column"}) {
    SCOPED_TRACE(edge);
    const bool one = edge[0] == 'o', left = edge[0] != 't', top = edge[0] != 'l' && !one;
    Face face;
    Frame f(bgr, 0x23), before(f);
    const Point shift{one ? -unshiftedLeft - 1 : left ? -face.outline[75].x - 6 : 0, top ? -face.outline[78].y - 4 : 0};
    for (Point& p : face.outline) p = Point{p.x + shift.x, p.y + shift.y};
    face.frame(f);
    // Lip mode 3: the mask from the lip curves, widened by its smoothing margin.
    ASSERT_EQ(vfmtest::SetLipMode3(face.h), 0);
    AreaMask built{};
    ASSERT_EQ(VFM(VFM_GetLipMask)(face.h, &built), 0);
    ASSERT_NE(built.pData, nullptr);
    const Rect r = built.rcMask;
    ASSERT_EQ(r.left < 0, left);
    ASSERT_EQ(r.top < 0, top);
    if (one) {
      ASSERT_EQ(r.left, -1);
    }
    ASSERT_LE(r.right, bgr.width);
    ASSERT_LE(r.bottom, bgr.height);
    std::vector<uint8_t> values(built.pData, built.pData + static_cast<size_t>(built.lPitch) * (r.bottom - r.top));
    VFM(VFM_SetLipGlossIntensity)(face.h, 0);
    VFM(VFM_SetLipStickIntensity)(face.h, 100);
    ASSERT_EQ(VFM(VFM_LipStick)(face.h, f.pub()), 0);
    EXPECT_FALSE(f.same(before));
    AreaMask& m = face.e()->lipMask;
    EXPECT_EQ(m.rcMask.left, std::max(r.left, 0));
    EXPECT_EQ(m.rcMask.top, std::max(r.top, 0));
    EXPECT_EQ(m.rcMask.right, r.right);
    EXPECT_EQ(m.rcMask.bottom, r.bottom);
    int differ = 0;
    for (int y = m.rcMask.top; y < m.rcMask.bottom; ++y)
      for (int x = m.rcMask.left; x < m.rcMask.right; ++x)
        differ += m.pData[(y - m.rcMask.top) * m.lPitch + (x - m.rcMask.left)] !=
                  values[static_cast<size_t>(y - r.top) * built.lPitch + (x - r.left)];
    EXPECT_EQ(differ, 0);
    if (m.pData != built.pData) {
      ADD_FAILURE() << "the cached mask no longer points at its allocation";
      m.pData = built.pData;  // so that the engine's release frees what was allocated
    }
  }
}

TEST(VfmLips, IntensityBecomesTheBlendWeight) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  for (int intensity : {1, 100}) {
    Face face;
    Frame f(bgr, 0x23);
    face.frame(f);
    VFM(VFM_SetLipGlossIntensity)(face.h, 0);
    VFM(VFM_SetLipStickIntensity)(face.h, intensity);
    ASSERT_EQ(VFM(VFM_LipStick)(face.h, f.pub()), 0);
    Frame direct(bgr, 0x23);
    InteriorImg img = direct.img();
    vfmImgColorByMask(&img, &face.e()->lipMask, 0x7D6EED, intensity == 1 ? 2 : 256, 5);
    EXPECT_TRUE(f.same(direct)) << intensity;
  }
}

TEST(VfmLips, SharedRules) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  Face face;
  Frame f(bgr, 0x323), before(f);
  // No lip points yet.
  ASSERT_EQ(VFM(VFM_SetInputImage)(face.h, f.pub()), 0);
  EXPECT_EQ(VFM(VFM_LipStick)(face.h, f.pub()), -1203);
  EXPECT_EQ(VFM(VFM_LipTattoos)(face.h, f.pub()), -1203);
  face.frame(f);
  EXPECT_EQ(VFM(VFM_LipStick)(nullptr, f.pub()), -2);
  EXPECT_EQ(VFM(VFM_LipStick)(face.h, nullptr), -2);
  // Intensities below 1 do nothing, model or not.
  VFM(VFM_SetLipStickIntensity)(face.h, 0);
  VFM(VFM_SetLipGlossIntensity)(face.h, -5);
  EXPECT_EQ(VFM(VFM_LipStick)(face.h, f.pub()), 0);
  EXPECT_EQ(VFM(VFM_LipTattoos)(face.h, f.pub()), 0);  // tattoo intensity 0 by default
  // Smoothing alone builds the mask and paints nothing.
  VFM(VFM_SetLipSmoothIntensity)(face.h, 50);
  EXPECT_EQ(VFM(VFM_LipStick)(face.h, f.pub()), 0);
  EXPECT_NE(face.e()->lipMask.pData, nullptr);
  EXPECT_TRUE(f.same(before));
  // Tattoo: unset slot, wrong point count, wrong format.
  VFM(VFM_SetLipTattoosIntensity)(face.h, 80);
  EXPECT_EQ(VFM(VFM_LipTattoos)(face.h, f.pub()), -1506);
  std::vector<uint8_t> bgrTex(32 * 16 * 3, 90);
  Point pts[6] = {{1, 8}, {16, 1}, {30, 8}, {16, 15}, {16, 7}, {16, 9}};
  ModelImage tex{};
  tex.img = VSVL_OFFSCREEN{0x33, 32, 16, {bgrTex.data()}, {96}};
  tex.pKeyPts = pts;
  tex.lKeyPtsNum = 5;
  ASSERT_EQ(VFM(VFM_SetLipTattoosModel)(face.h, &tex), 0);
  EXPECT_EQ(VFM(VFM_LipTattoos)(face.h, f.pub()), -1202);
  tex.lKeyPtsNum = 6;
  tex.img.u32PixelFormat = 0x11;
  ASSERT_EQ(VFM(VFM_SetLipTattoosModel)(face.h, &tex), 0);
  EXPECT_EQ(VFM(VFM_LipTattoos)(face.h, f.pub()), -1502);
  EXPECT_TRUE(f.same(before));
  tex.img.u32PixelFormat = 0x33;
  ASSERT_EQ(VFM(VFM_SetLipTattoosModel)(face.h, &tex), 0);
  EXPECT_EQ(VFM(VFM_LipTattoos)(face.h, f.pub()), 0);
  EXPECT_FALSE(f.same(before));
  Rect area{};
  EXPECT_EQ(VFM(VFM_GetLipArea)(face.h, &area), 0);
  EXPECT_LT(area.left, face.outline[75].x + 2);
  EXPECT_GT(area.right, face.outline[81].x - 2);
}

TEST(VfmLips, SixPointsFromEachLipMode) {
  const Point four[6] = {{0, 10}, {10, 0}, {20, 10}, {10, 30}, {0, 0}, {0, 0}};
  Point six[6];
  ASSERT_EQ(vfmTuneLipPtsToSix(nullptr, four, 1, nullptr, nullptr, six), 0);
  EXPECT_EQ(six[4].y, 15);
  EXPECT_EQ(six[5].y, 15);
  EXPECT_EQ(vfmTuneLipPtsToSix(nullptr, four, 0, nullptr, nullptr, six), -4);
  // Mode 3 without curves: point 3 falls back to the left corner, point 5 to the
  // midpoint of the two lower inner entries (the search range is empty).
  Point p14[14];
  for (int i = 0; i < 14; ++i) p14[i] = Point{i * 3, i};
  std::fill_n(six, 6, Point{-7, -7});
  ASSERT_EQ(vfmTuneLipPtsToSix(p14, nullptr, 3, nullptr, nullptr, six), 0);
  const Point want[6] = {p14[0], p14[2], p14[4], p14[0], p14[9], {(p14[12].x + p14[13].x) / 2, (p14[12].y + p14[13].y) / 2}};
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(six[k].x == want[k].x && six[k].y == want[k].y) << k;
  EXPECT_EQ(six[3].x, p14[0].x);
  EXPECT_EQ(six[5].x, (p14[12].x + p14[13].x) / 2);
  EXPECT_EQ(six[4].x, p14[9].x);
  // Mode 3 with an inner curve (points in 1/32768): entry 12 (10, 18) matches at index 1,
  // entry 13 (30, 22) last at index j; m = (20, 20), e = (20, 4), t = |4 (y - 20) + 20 (x - 20)|,
  // 208 for entry 12. Eight points with j = 5 search [1, 5): (15, 22) 92, (21, 23) 32,
  // (19, 24) 4 wins; (20, 20) with t 0 at index 6 is outside, and the point past the
  // count (another entry 13) is not read. Eleven with j = 7 (11 < 2 x 6) search
  // [11 - 7, 11 - 1) = [4, 10): (20, 20) at index 8 beats (19, 24) at index 4.
  p14[12] = Point{10, 18};
  p14[13] = Point{30, 22};
  const struct {
    std::vector<Point> pts;
    int n;
    Point want;
  } searches[] = {
      {{{0, 0}, {10, 18}, {15, 22}, {21, 23}, {19, 24}, {30, 22}, {20, 20}, {25, 30}, {30, 22}}, 8, {19, 24}},
      {{{0, 0}, {10, 18}, {15, 22}, {21, 23}, {19, 24}, {22, 21}, {25, 20}, {30, 22}, {20, 20}, {26, 20}, {5, 5}},
       11,
       {20, 20}}};
  for (const auto& c : searches) {
    std::vector<Point> q15;
    for (const Point& q : c.pts) q15.push_back(Point{q.x * 32768 + 100, q.y * 32768 + 100});
    const FeatureCurve inner{q15.data(), c.n};
    ASSERT_EQ(vfmTuneLipPtsToSix(p14, nullptr, 3, nullptr, &inner, six), 0);
    EXPECT_EQ(six[5].x, c.want.x) << c.n;
    EXPECT_EQ(six[5].y, c.want.y) << c.n;
  }
}

}  // namespace

namespace {

// The default tattoo and the lipstick over an open mouth, in lip mode 2 (six points, the
// template's opening cut between the inner points) and mode 3 (the outline's fourteen
// points, the mask between the outer and inner curves): the opening keeps its colour and
// the lower lip is painted. The tattoo model's background and mouth line are grey (a
// neutral-background model), so the tattoo keeps to the warped lips and over the opening
// its fade takes the lip mask's low values; a model opaque to its edges is faded by three
// times the lip mask, whose partial values over the opening it paints (teeth reddened).
TEST(VfmLips, DefaultLipColoursSpareTheOpeningOfAnOpenMouth) {
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  ASSERT_EQ(VFM(VFM_SetModelData)(h, vfmDefaultModelData, vfmDefaultModelSize), 0);
  const ModelImage& t = static_cast<const MakeupEngine*>(h)->lipTattooModel;
  const int32_t tw = t.img.i32Width, th = t.img.i32Height, tp = t.img.pi32Pitch[0];
  for (const Point& c : {Point{0, 0}, Point{tw - 1, 0}, Point{0, th - 1}, Point{tw - 1, th - 1}})
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t.img.ppu8Plane[0][c.y * tp + 3 * c.x + k], 128) << c.x << "," << c.y;
  // A flat skin frame; the outline's lower lip moved down by `open` px opens the mouth.
  std::vector<uint8_t> skin(320 * 240 * 3);
  for (size_t i = 0; i < skin.size(); i += 3) skin[i] = 120, skin[i + 1] = 140, skin[i + 2] = 200;
  const struct {
    int mode;
    bool tattoo;
  } cases[] = {{2, true}, {2, false}, {3, true}, {3, false}};
  for (const auto& c : cases)
    for (int open : {6, 10}) {
      const std::string what = std::string(c.tattoo ? "tattoo" : "lipstick") + " mode " + std::to_string(c.mode) +
                               " opening " + std::to_string(open);
      Frame f(skin.data(), 320 * 3, 320, 240, 0x323), before(f);
      auto outline = synthface::Outline95FromShape39(vfmtest::FaceShape());
      for (int i : {82, 83, 84, 85, 86, 91, 92, 93, 94}) outline[i].y += open;
      ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
      ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
      Point a[7] = {}, b[7] = {};
      VfmPointList la{a, c.mode == 3 ? 7 : 4}, lb{b, c.mode == 3 ? 7 : 2};
      ASSERT_EQ(VFM(VFM_SetLipKeyPts)(h, &la, &lb, c.mode), 0) << what;
      VFM(VFM_SetLipTattoosIntensity)(h, c.tattoo ? 100 : 0);
      VFM(VFM_SetLipStickIntensity)(h, c.tattoo ? 0 : 100);
      VFM(VFM_SetLipGlossIntensity)(h, 0);
      ASSERT_EQ(c.tattoo ? VFM(VFM_LipTattoos)(h, f.pub()) : VFM(VFM_LipStick)(h, f.pub()), 0) << what;
      const Point p4 = outline[89], p5 = outline[93], p3 = outline[84];
      auto moved = [&](int x, int y) {
        const uint32_t u = f.px(x, y), v = before.px(x, y);
        int d = 0;
        for (int s = 0; s < 24; s += 8)
          d = std::max(d, std::abs(static_cast<int>((u >> s) & 255) - static_cast<int>((v >> s) & 255)));
        return d;
      };
      // The opening's upper rows, where the teeth show, over a quarter of the mouth's
      // width (the mode-2 mask's opening, cut through triangles from the corners to the
      // inner points, narrows towards its lower rim, where the lower lip's colour rises at
      // the sides).
      int opening = 0, lips = 0;
      for (int x = p4.x - 8; x <= p4.x + 8; ++x) {
        for (int y = p4.y + 3; y <= p5.y - 6; ++y) opening = std::max(opening, moved(x, y));
        lips = std::max(lips, moved(x, (p5.y + p3.y) / 2));
      }
      EXPECT_LE(opening, 6) << what;
      EXPECT_GE(lips, 6) << what;
    }
  VFM(VFM_UnInitialEngine)(h);
}

// The lip area: the model rectangle through the upper triangle (m0, m1, m2) -> (p0, p1, p2)
// united with it through the lower one (m0, m3, m2) -> (p0, p3, p2).
TEST(VfmLips, AreaIsTheUnionOfBothLipTriangles) {
  std::vector<uint8_t> px(20 * 10, 255);
  Point m[6] = {{0, 5}, {10, 0}, {19, 5}, {10, 9}, {10, 4}, {10, 6}};
  const ModelImage model = vfmtest::GrayModel(px, 20, 10, m, 6);
  // Upper: x + 100, 55 + 3 (y - 5): (100, 40)-(120, 70). Lower: a shear, x + 100 + 5 (y - 5),
  // 55 + 2 (y - 5): (75, 45)-(145, 65).
  const Point p[6] = {{100, 55}, {110, 40}, {119, 55}, {130, 63}, {110, 54}, {110, 56}};
  Rect r{};
  ASSERT_EQ(vfmLipArea(&model, p, &r), 0);
  EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}), std::vector<int>({75, 40, 145, 70}));
  ModelImage bad = model;
  bad.lKeyPtsNum = 5;
  EXPECT_EQ(vfmLipArea(&bad, p, &r), -1202);
  bad = model;
  bad.pKeyPts = nullptr;
  EXPECT_EQ(vfmLipArea(&bad, p, &r), -1202);
  bad = model;
  bad.img.u32PixelFormat = 0;
  EXPECT_EQ(vfmLipArea(&bad, p, &r), -1506);
  EXPECT_EQ(vfmLipArea(nullptr, p, &r), -1506);
  // Six points of modes 1 and 2; other modes are refused.
  const Point q[6] = {{1, 2}, {3, 4}, {5, 6}, {7, 9}, {11, 12}, {13, 14}};
  Point six[6];
  ASSERT_EQ(vfmTuneLipPtsToSix(nullptr, q, 2, nullptr, nullptr, six), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(six[i].x, q[i].x) << i;
  ASSERT_EQ(vfmTuneLipPtsToSix(nullptr, q, 1, nullptr, nullptr, six), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(six[i].y, q[i].y) << i;
  EXPECT_EQ(six[4].x, 5);  // the middle of points 1 and 3
  EXPECT_EQ(six[4].y, 6);
  EXPECT_EQ(six[5].x, 5);
  EXPECT_EQ(six[5].y, 6);
  EXPECT_EQ(vfmTuneLipPtsToSix(nullptr, q, 0, nullptr, nullptr, six), -4);
  EXPECT_EQ(vfmTuneLipPtsToSix(nullptr, q, 4, nullptr, nullptr, six), -4);
  // The lipstick paints nothing without intensity or mask.
  std::vector<uint8_t> frame(8 * 4 * 2, 100);
  InteriorImg img{};
  img.u32PixelFormat = VFM_IMG_YUYV;
  img.i32Width = 8;
  img.i32Height = 4;
  img.ppu8Plane[0] = frame.data();
  img.pi32Pitch[0] = 16;
  std::vector<uint8_t> mk(8 * 4, 255);
  const AreaMask lip{mk.data(), 8, Rect{0, 0, 8, 4}}, none{nullptr, 8, Rect{0, 0, 8, 4}};
  EXPECT_EQ(vfmLipStick(nullptr, &img, &lip, 0x0000FF, 0), 0);
  EXPECT_EQ(vfmLipStick(nullptr, &img, nullptr, 0x0000FF, 50), 0);
  EXPECT_EQ(vfmLipStick(nullptr, &img, &none, 0x0000FF, 50), 0);
  for (uint8_t v : frame) EXPECT_EQ(v, 100);
  EXPECT_EQ(vfmLipStick(nullptr, &img, &lip, 0x0000FF, 100), 0);
  EXPECT_NE(frame, std::vector<uint8_t>(8 * 4 * 2, 100));
}

}  // namespace

namespace {

// The tattoo drawn step by step from the base layer's primitives: an opaque colour model
// (no corner 0x808080) has its lower lip scaled to the face's lip ratio, is warped onto
// the six points, faded to gray outside the lip mask and by three times the mask inside,
// and blended by hard light with a weight that grows with the pixel's luma.
struct TattooCase {
  const char* name;
  uint32_t format;
  Point six[6];
  int32_t intensity;
  int grayCorner = -1;  // one corner pixel 0x808080 (top-left, top-right, bottom-left, bottom-right); 4: all four
};

int32_t RefMix(int32_t v, int32_t a) { return ((255 - a) * 128 + a * v) / 255; }
int32_t RefHard(int32_t b, int32_t m) { return m <= 128 ? (b * m) >> 7 : 255 - ((255 - m) * (255 - b)) / 128; }
int32_t RefLen(Point a, Point b) {
  const int64_t dx = a.x - b.x, dy = a.y - b.y;
  return vfmLSQRT(static_cast<uint32_t>(dx * dx + dy * dy));
}

TEST(VfmLips, TattooMatchesTheWarpedFadedModelBlendedByHardLight) {
  // A 40 x 24 model: colour bands, no gray corner; points corners, top, bottom, inner.
  const int mw = 40, mh = 24;
  std::vector<uint8_t> tex(static_cast<size_t>(mw) * mh * 3);
  for (int y = 0; y < mh; ++y)
    for (int x = 0; x < mw; ++x) {
      uint8_t* p = &tex[(static_cast<size_t>(y) * mw + x) * 3];
      p[0] = static_cast<uint8_t>(40 + 5 * x);
      p[1] = static_cast<uint8_t>(200 - 6 * y);
      p[2] = static_cast<uint8_t>(x < 20 ? 230 : 60);
    }
  Point mpts[6] = {{1, 12}, {20, 2}, {38, 12}, {20, 22}, {20, 11}, {20, 13}};
  ModelImage model{};
  model.img.u32PixelFormat = VFM_IMG_BGR;
  model.img.i32Width = mw;
  model.img.i32Height = mh;
  model.img.ppu8Plane[0] = tex.data();
  model.img.pi32Pitch[0] = 3 * mw;
  model.pKeyPts = mpts;
  model.lKeyPtsNum = 6;
  const TattooCase cases[] = {
      // A lower lip thicker than the model's moves the model's top point; a thinner one its
      // bottom point. The 4:4:4 frames go pixel by pixel, YUYV by pairs.
      {"thick lower lip, 4:4:4", VFM_IMG_YUV444PLANAR, {{20, 40}, {50, 28}, {80, 40}, {50, 62}, {50, 39}, {50, 42}}, 70},
      {"thin lower lip, 4:4:4", VFM_IMG_YUV444PLANAR, {{20, 40}, {50, 24}, {80, 40}, {50, 48}, {50, 39}, {50, 42}}, 100},
      {"thick lower lip, YUYV", VFM_IMG_YUYV, {{21, 40}, {50, 28}, {81, 40}, {50, 62}, {50, 39}, {50, 42}}, 45},
      {"over the left and top edges, 4:4:4", VFM_IMG_YUV444PLANAR, {{-9, 8}, {20, -4}, {51, 8}, {20, 30}, {20, 7}, {20, 10}}, 60},
      // One gray corner, whichever: the model is opaque but its lips keep their ratio.
      {"gray top-left corner", VFM_IMG_YUV444PLANAR, {{20, 40}, {50, 28}, {80, 40}, {50, 62}, {50, 39}, {50, 42}}, 70, 0},
      {"gray top-right corner", VFM_IMG_YUV444PLANAR, {{20, 40}, {50, 28}, {80, 40}, {50, 62}, {50, 39}, {50, 42}}, 70, 1},
      {"gray bottom-left corner", VFM_IMG_YUV444PLANAR, {{20, 40}, {50, 28}, {80, 40}, {50, 62}, {50, 39}, {50, 42}}, 70, 2},
      {"gray bottom-right corner", VFM_IMG_YUV444PLANAR, {{20, 40}, {50, 28}, {80, 40}, {50, 62}, {50, 39}, {50, 42}}, 70, 3},
      // All four gray: a model on a neutral background, faded by the flood of the lip
      // mask's low values from the mouth centre (52, 40), where the mask holds 4.
      {"neutral model, 4:4:4", VFM_IMG_YUV444PLANAR, {{20, 40}, {50, 28}, {80, 40}, {50, 62}, {52, 39}, {52, 42}}, 70, 4},
      {"neutral model, YUYV", VFM_IMG_YUYV, {{21, 40}, {50, 24}, {81, 40}, {50, 48}, {52, 39}, {52, 42}}, 45, 4}};
  for (const TattooCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> saved = tex;
    for (int k = 0; k < 4; ++k)
      if (c.grayCorner == k || c.grayCorner == 4) {
        const int cx = k % 2 ? mw - 1 : 0, cy = k / 2 ? mh - 1 : 0;
        std::fill_n(&tex[(static_cast<size_t>(cy) * mw + cx) * 3], 3, 0x80);
      }
    const int W = 100, H = 80;
    InteriorImg got{}, want{};
    ASSERT_EQ(vfmImgCreate(nullptr, &got, c.format, W, H), 0);
    ASSERT_EQ(vfmImgCreate(nullptr, &want, c.format, W, H), 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint32_t yuv = static_cast<uint32_t>(60 + (x + 2 * y) % 150) << 16 | (110 + x % 20) << 8 | (140 - y % 25);
        vfmImgSetPixel(&got, x, y, yuv);
        vfmImgSetPixel(&want, x, y, yuv);
      }
    std::vector<uint32_t> orig;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) orig.push_back(vfmImgGetPixel(&got, x, y));
    // A lip mask of varied weights over most of the lips.
    AreaMask lip{};
    const Rect lr{c.six[0].x + 4, c.six[1].y + 2, c.six[2].x - 3, c.six[3].y - 1};
    ASSERT_EQ(vfmAreaMaskCreate(nullptr, &lip, &lr), 0);
    for (int y = lr.top; y < lr.bottom; ++y)
      for (int x = lr.left; x < lr.right; ++x)
        lip.pData[(y - lr.top) * lip.lPitch + (x - lr.left)] = static_cast<uint8_t>((x * 7 + y * 3) % 120);
    ASSERT_EQ(vfmLipTattoos(nullptr, &got, c.six, &model, &lip, c.intensity), 0);

    // Reference.
    const int32_t S = c.intensity * 20480 / 10000;
    Point m[6];
    std::copy_n(mpts, 6, m);
    const int64_t mU = RefLen(m[1], m[4]), mL = RefLen(m[3], m[5]), fU = RefLen(c.six[1], c.six[4]),
                  fL = RefLen(c.six[3], c.six[5]);
    if (c.grayCorner >= 0) {
      // Some or all corners gray: no ratio fitting.
    } else if (mU * fL <= mL * fU && fU != 0) {
      m[3] = Point{static_cast<int32_t>(m[5].x + (m[3].x - m[5].x) * (mU * fL) / fU / mL),
                   static_cast<int32_t>(m[5].y + (m[3].y - m[5].y) * (mU * fL) / fU / mL)};
    } else if (fL != 0) {
      m[1] = Point{static_cast<int32_t>(m[4].x + (m[1].x - m[4].x) * (mL * fU) / fL / mU),
                   static_cast<int32_t>(m[4].y + (m[1].y - m[4].y) * (mL * fU) / fL / mU)};
    }
    InteriorImg warped{};
    Point tl{};
    std::vector<uint8_t> copy = tex;
    InteriorImg M = model.img;
    M.ppu8Plane[0] = copy.data();
    ASSERT_EQ(vfmDeformation(nullptr, &M, &warped, &tl, m, c.six, 6, 128, 0), 0);
    auto wp = [&](int x, int y) { return warped.ppu8Plane[0] + (y - tl.y) * warped.pi32Pitch[0] + 3 * (x - tl.x); };
    if (c.grayCorner == 4) {
      // Over R (the warp's and the lip mask's rectangles): A marks the warp's pixels off
      // gray by more than 2, B is the lip mask, C starts at 255 and takes B's values below
      // 85 flooded from the mouth centre within A; the warp fades by 3 C within the image.
      const int rl = std::max(tl.x, lr.left), rt = std::max(tl.y, lr.top);
      const int rr = std::min(tl.x + warped.i32Width, lr.right), rb = std::min(tl.y + warped.i32Height, lr.bottom);
      ASSERT_LT(rl, rr);
      ASSERT_LT(rt, rb);
      const int rw = rr - rl, rh = rb - rt;
      std::vector<uint8_t> A(rw * rh, 0), B(rw * rh), C(rw * rh, 255);
      for (int y = rt; y < rb; ++y)
        for (int x = rl; x < rr; ++x) {
          const uint8_t* q = wp(x, y);
          if (std::abs(q[0] - 128) > 2 || std::abs(q[1] - 128) > 2 || std::abs(q[2] - 128) > 2) A[(y - rt) * rw + x - rl] = 255;
          B[(y - rt) * rw + x - rl] = lip.pData[(y - lr.top) * lip.lPitch + (x - lr.left)];
        }
      ImgMask a{A.data(), rw, rw, rh}, b{B.data(), rw, rw, rh}, cm{C.data(), rw, rw, rh};
      vfmMaskFillBySeedEx(nullptr, &b, &cm, nullptr, &a, (c.six[4].x + c.six[5].x) / 2 - rl,
                          (c.six[4].y + c.six[5].y) / 2 - rt, vfmfunIsLess, 85, vfmfunSetSrc, 0);
      EXPECT_GT(std::count(C.begin(), C.end(), 255), 0);
      EXPECT_LT(std::count(C.begin(), C.end(), 255), rw * rh);
      for (int y = std::max(rt, 0); y < std::min(rb, H); ++y)
        for (int x = std::max(rl, 0); x < std::min(rr, W); ++x)
          for (int k = 0; k < 3; ++k)
            wp(x, y)[k] = static_cast<uint8_t>(RefMix(wp(x, y)[k], std::min(3 * C[(y - rt) * rw + x - rl], 255)));
    } else {
      for (int y = tl.y; y < tl.y + warped.i32Height; ++y)
        for (int x = tl.x; x < tl.x + warped.i32Width; ++x) {
          const bool inside = x >= std::max(lr.left, 0) && x < std::min(lr.right, W) && y >= std::max(lr.top, 0) &&
                              y < std::min(lr.bottom, H);
          const int a = inside ? std::min(3 * lip.pData[(y - lr.top) * lip.lPitch + (x - lr.left)], 255) : 0;
          for (int k = 0; k < 3; ++k) wp(x, y)[k] = static_cast<uint8_t>(inside ? RefMix(wp(x, y)[k], a) : 128);
        }
    }
    const int x0 = (std::max(tl.x, 0) + 1) & ~1, x1 = std::min(tl.x + warped.i32Width, W) & ~1;
    const int y0 = (std::max(tl.y, 0) + 1) & ~1, y1 = std::min(tl.y + warped.i32Height, H) & ~1;
    const bool yuyv = c.format == VFM_IMG_YUYV;
    ASSERT_LT(x0, x1);
    ASSERT_LT(y0, y1);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; x += yuyv ? 2 : 1) {
        uint32_t out[2] = {0, 0};
        const uint32_t before[2] = {vfmImgGetPixel(&want, x, y), yuyv ? vfmImgGetPixel(&want, x + 1, y) : 0};
        for (int k = 0; k < (yuyv ? 2 : 1); ++k) {
          const uint32_t yuv = before[k];
          const int64_t w = (static_cast<int64_t>(S) * ((yuv >> 16) & 0xFF)) >> 7;
          const uint32_t rgb = vfmYUV2RGB(yuv);
          const uint8_t* t = wp(x + k, y);
          const int b[3] = {static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF), static_cast<int>(rgb & 0xFF)};
          const int tm[3] = {t[2], t[1], t[0]};
          int o[3];
          for (int ch = 0; ch < 3; ++ch) {
            const int64_t sum = w * RefHard(b[ch], tm[ch]) + (256 - w) * b[ch];
            const int64_t q = yuyv ? sum >> 8 : (sum >= 0 ? (sum + 128) / 256 : (sum - 129) / 256);
            o[ch] = static_cast<int>(std::clamp<int64_t>(q, 0, 255));
          }
          out[k] = vfmRGB2YUV(static_cast<uint32_t>(o[0] << 16 | o[1] << 8 | o[2]));
        }
        if (yuyv) {
          const uint32_t u = (((out[0] >> 8) & 0xFF) + ((out[1] >> 8) & 0xFF)) >> 1;
          const uint32_t v = ((out[0] & 0xFF) + (out[1] & 0xFF)) >> 1;
          vfmImgSetPixel(&want, x, y, (out[0] & 0xFF0000) | u << 8 | v);
          vfmImgSetPixel(&want, x + 1, y, (out[1] & 0xFF0000) | u << 8 | v);
        } else {
          vfmImgSetPixel(&want, x, y, out[0]);
        }
      }
    int bad = 0, changed = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        bad += vfmImgGetPixel(&got, x, y) != vfmImgGetPixel(&want, x, y);
        changed += vfmImgGetPixel(&got, x, y) != orig[static_cast<size_t>(y) * W + x];
      }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(changed, 300);
    vfmImgRelease(nullptr, &warped);
    vfmAreaMaskRelease(nullptr, &lip);
    vfmImgRelease(nullptr, &got);
    vfmImgRelease(nullptr, &want);
    std::copy(saved.begin(), saved.end(), tex.begin());
  }
}

}  // namespace

namespace {

// Any of lipstick, gloss and smoothing at 1 or more makes the call build the lip mask;
// all three below 1 return at once.
TEST(VfmLips, AnyLipLevelOfOneBuildsTheLipMask) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  const struct {
    int stick, gloss, smooth;
    bool built;
  } rows[] = {{0, 0, 0, false}, {0, 1, 0, true}, {0, 0, 1, true}, {1, 0, 0, true}, {-3, 0, -1, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.stick << " " << r.gloss << " " << r.smooth);
    Face face;
    Frame f(bgr, 0x23);
    face.frame(f);
    VFM(VFM_SetLipStickIntensity)(face.h, r.stick);
    VFM(VFM_SetLipGlossIntensity)(face.h, r.gloss);
    VFM(VFM_SetLipSmoothIntensity)(face.h, r.smooth);
    ASSERT_EQ(VFM(VFM_LipStick)(face.h, f.pub()), 0);
    EXPECT_EQ(face.e()->lipMask.pData != nullptr, r.built);
  }
}

// The gloss is white tinted in (mode 0) through the gloss mask, at level x 256 / 100.
TEST(VfmLips, GlossIsWhiteTintedThroughTheGlossMask) {
  vfmtest::Planar got(120, 80), want(120, 80);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      got.set(x, y, 70 + (x * 3 + y) % 150, 120 + x % 9, 150 - y % 11);
      want.set(x, y, 70 + (x * 3 + y) % 150, 120 + x % 9, 150 - y % 11);
    }
  const Point six[6] = {{20, 40}, {60, 22}, {100, 40}, {60, 62}, {60, 38}, {60, 43}};
  AreaMask lip{};
  const Rect lr{18, 20, 103, 65};
  ASSERT_EQ(vfmAreaMaskCreate(nullptr, &lip, &lr), 0);
  for (int y = lr.top; y < lr.bottom; ++y)
    for (int x = lr.left; x < lr.right; ++x) {
      const double u = (x - 60) / 40.0, v = (y - 42) / 20.0;
      lip.pData[(y - lr.top) * lip.lPitch + (x - lr.left)] =
          static_cast<uint8_t>(u * u + v * v < 1 ? 255 - static_cast<int>(120 * (u * u + v * v)) : 0);
    }
  const ModelImage none{};
  ASSERT_EQ(vfmLipGloss(nullptr, &got.img, &lip, six, 60, &none), 0);
  AreaMask g{};
  ASSERT_EQ(vfmCreateLipGlossMask(nullptr, &want.img, six, &lip, 60 * 256 / 100, &none, &g), 0);
  vfmImgColorByMask(&want.img, &g, 0xFFFFFF, 60 * 256 / 100, 0);
  int bad = 0, changed = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x)
      for (int i = 0; i < 3; ++i) {
        bad += got.at(i, x, y) != want.at(i, x, y);
        changed += got.at(i, x, y) != (i == 0 ? 70 + (x * 3 + y) % 150 : i == 1 ? 120 + x % 9 : 150 - y % 11);
      }
  EXPECT_EQ(bad, 0);
  EXPECT_GT(changed, 100);
  vfmAreaMaskRelease(nullptr, &g);
  vfmAreaMaskRelease(nullptr, &lip);
}

}  // namespace
