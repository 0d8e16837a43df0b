/*
 * Checks the eye shadow effect through its public calls, and compares its pixels with a slower
 * drawing made from the base layer's primitives. LidModel supplies small models for the three
 * slots, and Face owns an engine with a face outline. Tests set image and outline first, then
 * models and levels, then draw into a Frame and compare it with a copy taken before. RefShadowEye
 * and RefHighlight redo the drawing using the eye points and masks that the effect left in the
 * engine, so they run after it.
 */
#include "vfm_eyeshadow.h"

#include <gtest/gtest.h>

#include "vfm_default_models.h"
#include "vfm_deform.h"
#include "vfm_image.h"
#include "vfm_paint.h"
#include "vfm_resample.h"
#include "vfm_settings.h"
#include "vfm_test_support.h"

namespace {

using vfmtest::Frame;

// Lid model 64 x 32: two layers of a gradient above the corner line, corners (4,24) and (60,24).
struct LidModel {
  // Two planes of 64 x 32 one after the other. The ModelImages below point into these vectors, so
  // the LidModel has to live until the drawing is done.
  std::vector<uint8_t> px = std::vector<uint8_t>(64 * 32 * 2);
  std::vector<uint8_t> dots = std::vector<uint8_t>(64 * 32);
  // Only the first two are in use while lKeyPtsNum is 2; the effect then works out the other two
  // itself.
  Point pts[4] = {{4, 24}, {60, 24}, {32, 8}, {32, 30}};
  ModelImage shadow{}, spark{}, glit{};
  explicit LidModel(uint8_t sparkleTexel = 100) {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        // Falls from 255 in row 0 to 117 in row 23, then 0 from the corner row down.
        px[y * 64 + x] = static_cast<uint8_t>(y < 24 ? 255 - y * 6 : 0);
        px[64 * 32 + y * 64 + x] = static_cast<uint8_t>(y < 12 ? 180 : 0);
        dots[y * 64 + x] = sparkleTexel;
      }
    // The low digit of the code matches the planes supplied: two for the shadow, one for the
    // sparkle.
    shadow.img = VSVL_OFFSCREEN{0x12, 64, 32, {px.data(), px.data() + 64 * 32}, {64, 64}};
    shadow.pKeyPts = pts;
    shadow.lKeyPtsNum = 2;
    spark.img = VSVL_OFFSCREEN{0x11, 64, 32, {dots.data()}, {64}};
    // Copies the pointers, so the glitter shows the same dots and sparkleTexel sets both.
    glit = spark;
    glit.pKeyPts = pts;
    glit.lKeyPtsNum = 2;
  }
};

// Owns one engine. The destructor closes it before the members go, so the eye model's data
// outlives the engine's use of it.
struct Face {
  void* h = nullptr;
  vfmtest::EyeModel eye;
  synthface::Outline95 outline = synthface::Outline95FromShape39(vfmtest::FaceShape());
  Face() {
    EXPECT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    // Written straight into the engine: a two-point lid model needs this reference eye to be
    // completed.
    static_cast<MakeupEngine*>(h)->eyeMaskModel = eye.m;
  }
  ~Face() { VFM(VFM_UnInitialEngine)(h); }
  // Gives the engine its image and then the outline, after which the eye points are valid. A
  // failed ASSERT leaves only this helper, not the test that called it.
  void frame(Frame& f) {
    ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
  }
  // The return codes are not looked at here; tests about the setters call them directly.
  void models(const LidModel& m) {
    VFM(VFM_SetEyeShadowModel)(h, &m.shadow);
    VFM(VFM_SetEyeSparkleModel)(h, &m.spark);
    VFM(VFM_SetEyeGlitterModel)(h, &m.glit);
  }
};

TEST(VfmEyeShadow, Rules) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  Frame f(bgr, 0x423), before(f);
  {
    Face face;
    // An image without an outline gives no eye points, which is reported before levels or models
    // are looked at.
    ASSERT_EQ(VFM(VFM_SetInputImage)(face.h, f.pub()), 0);
    EXPECT_EQ(VFM(VFM_EyeShadow)(face.h, f.pub()), -1203);
    face.frame(f);
    // The -1 shows that a negative level counts as off.
    const int32_t zeros[4] = {0, -1, 0, 0};
    VFM(VFM_SetEyeShadowMultiIntensity)(face.h, zeros, 4);
    VFM(VFM_SetEyeSparkleMultiIntensity)(face.h, zeros, 4);
    VFM(VFM_SetEyeGlitterIntensity)(face.h, 0);
    EXPECT_EQ(VFM(VFM_EyeShadow)(face.h, f.pub()), 0);  // no models needed
    EXPECT_EQ(VFM(VFM_SetEyeShadowMultiIntensity)(face.h, zeros, 0), -1507);
    EXPECT_EQ(VFM(VFM_SetEyeShadowMultiColor)(face.h, nullptr, 2), -2);
    EXPECT_EQ(VFM(VFM_SetEyeGlitterModel)(face.h, nullptr), -2);
  }
  {
    Face face;
    face.frame(f);
    LidModel m;
    VFM(VFM_SetEyeShadowModel)(face.h, &m.shadow);
    VFM(VFM_SetEyeSparkleModel)(face.h, &m.spark);
    // Levels are left as a fresh engine has them. At least one must be above 0, or the call would
    // return 0 before it reached the models.
    EXPECT_EQ(VFM(VFM_EyeShadow)(face.h, f.pub()), -1506);  // glitter unset
    VFM(VFM_SetEyeGlitterModel)(face.h, &m.glit);
    // Three points are neither completed, which takes exactly two, nor accepted as four.
    ModelImage three = m.shadow;
    three.lKeyPtsNum = 3;
    VFM(VFM_SetEyeShadowModel)(face.h, &three);
    EXPECT_EQ(VFM(VFM_EyeShadow)(face.h, f.pub()), -1202);
    Rect a, b;
    EXPECT_EQ(VFM(VFM_GetEyeShadowArea)(face.h, &a, &b), -1202);
    // None of the refused calls so far may have touched the frame.
    EXPECT_TRUE(f.same(before));
    VFM(VFM_SetEyeShadowModel)(face.h, &m.shadow);
    ASSERT_EQ(VFM(VFM_GetEyeShadowArea)(face.h, &a, &b), 0);
    EXPECT_LT(a.left, b.left);
    // Without the reference eye model a two-point model cannot be completed.
    static_cast<MakeupEngine*>(face.h)->eyeMaskModel.img.u32PixelFormat = 0;
    EXPECT_EQ(VFM(VFM_EyeShadow)(face.h, f.pub()), -1506);
    static_cast<MakeupEngine*>(face.h)->eyeMaskModel = face.eye.m;
    // The reference needs four points, because its point 3 is the one carried over to the lid
    // model.
    static_cast<MakeupEngine*>(face.h)->eyeMaskModel.lKeyPtsNum = 3;
    EXPECT_EQ(VFM(VFM_EyeShadow)(face.h, f.pub()), -1202);
  }
}

TEST(VfmEyeShadow, SparkleTexelsAbove128DrawNothing) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  // At 200 each texel of the texture is set to 0, so the white blend gets an empty mask. At 100
  // row 0 of the model gives (179 * 155 + 179 * 56) >> 8 = 147, which shows.
  for (uint8_t texel : {uint8_t{200}, uint8_t{100}}) {
    Frame f(bgr, 0x23), before(f);
    Face face;
    face.frame(f);
    LidModel m(texel);
    face.models(m);
    // With the shadow levels at 0, shadowLayer returns at once, so the highlight is the only thing
    // that can change the frame.
    const int32_t off[4] = {0, 0, 0, 0}, on[4] = {100, 100, 0, 0};
    VFM(VFM_SetEyeShadowMultiIntensity)(face.h, off, 4);
    VFM(VFM_SetEyeSparkleMultiIntensity)(face.h, on, 4);
    VFM(VFM_SetEyeGlitterIntensity)(face.h, 0);
    ASSERT_EQ(VFM(VFM_EyeShadow)(face.h, f.pub()), 0);
    EXPECT_EQ(f.same(before), texel > 128) << int(texel);
  }
}

TEST(VfmEyeShadow, TwoWorkersGiveTheSameBytesInEveryLayout) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  for (uint32_t code : vfmtest::SevenLayouts()) {
    Frame one(bgr, code), two(bgr, code), before(one);
    // A fresh engine for each pass, so nothing carries over from the single-threaded run to the
    // other.
    for (int mt = 0; mt < 2; ++mt) {
      Face face;
      Frame& f = mt ? two : one;
      face.frame(f);
      VFM(VFM_EnableMultiThread)(face.h, mt);
      LidModel m;
      face.models(m);
      // The first layer is mixed with the sparkle and the second is not, so both cases pass
      // through the two-worker path.
      const int32_t levels[2] = {80, 60}, sparkles[2] = {40, 0};
      const uint32_t colours[2] = {0x804020, 0x206040};
      VFM(VFM_SetEyeShadowMultiIntensity)(face.h, levels, 2);
      VFM(VFM_SetEyeSparkleMultiIntensity)(face.h, sparkles, 2);
      VFM(VFM_SetEyeShadowMultiColor)(face.h, colours, 2);
      ASSERT_EQ(VFM(VFM_EyeShadow)(face.h, f.pub()), 0) << std::hex << code;
    }
    EXPECT_TRUE(one.same(two)) << std::hex << code;
    // Equal frames alone would also pass if neither run drew anything, so a minimum of changed
    // pixels is asked for.
    const auto changed = one.diff(before);
    EXPECT_GT(changed.size(), 50u) << std::hex << code;
    // Only around the eyes.
    for (const Point& p : changed) ASSERT_LT(p.y, 130) << std::hex << code;
  }
}

// The default shadow on a large rendered face colours the whole upper lid from corner to
// corner: each corner third of the eye more than the middle one (where the eyeball cut takes
// most), the outer at least as much as the inner, nothing under the line between the corners.
TEST(VfmEyeShadow, DefaultShadowCoversTheLidFromCornerToCorner) {
  const int width = 640, height = 480;
  const synthface::Shape39 shape = synthface::FrontalShape(320, 240, 300);
  const synthface::Frame bgr = vfmtest::RenderedFace(shape, width, height);
  // Face is not used here, since its outline comes from another shape; the models come from the
  // default model data.
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  const synthface::Outline95 outline = synthface::Outline95FromShape39(shape);
  Frame f(bgr, 0x23), before(f);
  ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
  ASSERT_EQ(VFM(VFM_SetModelData)(h, vfmDefaultModelData, vfmDefaultModelSize), 0);
  VFM(VFM_SetEyeShadowIntensity)(h, 100);
  const int32_t none[1] = {0};
  VFM(VFM_SetEyeSparkleMultiIntensity)(h, none, 1);
  VFM(VFM_SetEyeGlitterIntensity)(h, 0);
  ASSERT_EQ(VFM(VFM_EyeShadow)(h, f.pub()), 0);
  const std::vector<uint8_t> a = before.bgr(), b = f.bgr();
  const auto* e = static_cast<const MakeupEngine*>(h);
  for (int i = 0; i < 2; ++i) {
    // Takes the eye's own points and the other eye's, hence the index 1 - i.
    const vfmtest::EyeChanges c = vfmtest::ChangesAboutEye(a, b, width, height, e->eyePts[i], e->eyePts[1 - i]);
    EXPECT_EQ(c.below, 0) << "eye " << i;
    for (int t : {0, 2}) EXPECT_GT(c.thirds[t], c.thirds[1]) << "eye " << i << " third " << t;
    EXPECT_GE(c.thirds[0], c.thirds[2]) << "eye " << i;
  }
  VFM(VFM_UnInitialEngine)(h);
}

TEST(VfmEyeShadow, ApexAreaSettersAndVersion) {
  // The apex stands half the pair's distance off the midpoint, each half truncated.
  const struct {
    // The last row shows the truncation toward 0: x is -1 / 2 + -5 / 2 = 0 - 2 = -2 and y is 9 / 2
    // + 7 / 2 = 4 + 3 = 7. Adding before halving would give x = -3 and y = 8.
    Point p, q, want;
  } apex[] = {{{0, 0}, {10, 0}, {5, -5}}, {{10, 0}, {0, 0}, {5, 5}}, {{0, 0}, {0, 9}, {4, 4}}, {{3, 7}, {-4, 2}, {-2, 7}}};
  for (const auto& a : apex) {
    const Point r = vfmApex(a.p, a.q);
    EXPECT_EQ(r.x, a.want.x) << a.p.x << "," << a.p.y;
    EXPECT_EQ(r.y, a.want.y) << a.p.x << "," << a.p.y;
  }
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  auto* e = static_cast<MakeupEngine*>(h);
  Rect a, b;
  EXPECT_EQ(VFM(VFM_GetEyeShadowArea)(nullptr, &a, &b), -2);
  EXPECT_EQ(VFM(VFM_GetEyeShadowArea)(h, nullptr, &b), -2);
  EXPECT_EQ(VFM(VFM_GetEyeShadowArea)(h, &a, nullptr), -2);
  // Missing eye points are reported before the missing model.
  EXPECT_EQ(VFM(VFM_GetEyeShadowArea)(h, &a, &b), -1203);
  // Corners on the eyes' corners shifted by whole pixels: each area is the model shifted.
  std::vector<uint8_t> px(20 * 15, 255);
  Point pts[2] = {{2, 10}, {18, 10}};
  ModelImage m = vfmtest::GrayModel(px, 20, 15, pts, 2);
  ASSERT_EQ(VFM(VFM_SetEyeShadowModel)(h, &m), 0);
  // Model corner (2,10) goes to (102,60), a shift of (100,50). For eye B the mirrored corners are
  // (17,10) and (1,10), going to (217,60) and (201,60), a shift of (200,50).
  const Point A[4] = {{102, 60}, {110, 55}, {118, 60}, {110, 64}}, B[4] = {{201, 60}, {209, 55}, {217, 60}, {209, 64}};
  std::copy_n(A, 4, e->eyePts[0]);
  std::copy_n(B, 4, e->eyePts[1]);
  // Points written by hand count only once this flag is set.
  e->eyePtsValid = 1;
  ASSERT_EQ(VFM(VFM_GetEyeShadowArea)(h, &a, &b), 0);
  EXPECT_EQ(std::vector<int>({a.left, a.top, a.right, a.bottom}), std::vector<int>({100, 50, 120, 65}));
  EXPECT_EQ(std::vector<int>({b.left, b.top, b.right, b.bottom}), std::vector<int>({200, 50, 220, 65}));
  m.lKeyPtsNum = 3;
  ASSERT_EQ(VFM(VFM_SetEyeShadowModel)(h, &m), 0);
  EXPECT_EQ(VFM(VFM_GetEyeShadowArea)(h, &a, &b), -1202);
  m.lKeyPtsNum = 2;
  // A count of 2 without a point array gets the same code as a wrong count.
  m.pKeyPts = nullptr;
  ASSERT_EQ(VFM(VFM_SetEyeShadowModel)(h, &m), 0);
  EXPECT_EQ(VFM(VFM_GetEyeShadowArea)(h, &a, &b), -1202);
  // Setters: every layer's intensity, the glitter's, the three model slots.
  EXPECT_EQ(VFM(VFM_SetEyeShadowIntensity)(nullptr, 1), -2);
  // Fills all four layers; the two-entry call further down must then leave entry 2 at 33.
  ASSERT_EQ(VFM(VFM_SetEyeShadowIntensity)(h, 33), 0);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(e->eyeShadowIntensity[k], 33) << k;
  EXPECT_EQ(VFM(VFM_SetEyeGlitterIntensity)(nullptr, 1), -2);
  ASSERT_EQ(VFM(VFM_SetEyeGlitterIntensity)(h, 44), 0);
  EXPECT_EQ(e->eyeGlitterIntensity, 44);
  const int32_t levels[2] = {5, 6};
  const uint32_t colours[3] = {7, 8, 9};
  EXPECT_EQ(VFM(VFM_SetEyeShadowMultiIntensity)(nullptr, levels, 2), -2);
  EXPECT_EQ(VFM(VFM_SetEyeSparkleMultiIntensity)(nullptr, levels, 2), -2);
  EXPECT_EQ(VFM(VFM_SetEyeShadowMultiColor)(nullptr, colours, 3), -2);
  ASSERT_EQ(VFM(VFM_SetEyeSparkleMultiIntensity)(h, levels, 2), 0);
  EXPECT_EQ(e->eyeSparkleIntensity[1], 6);
  // The sparkle setter has put its own count of 2 into the shared field, and the colour call then
  // raises it to 3.
  EXPECT_EQ(e->eyeShadowColorCount, 2);
  ASSERT_EQ(VFM(VFM_SetEyeShadowMultiColor)(h, colours, 3), 0);
  EXPECT_EQ(e->eyeShadowColor[2], 9u);
  EXPECT_EQ(e->eyeShadowColorCount, 3);
  ASSERT_EQ(VFM(VFM_SetEyeShadowMultiIntensity)(h, levels, 2), 0);
  EXPECT_EQ(e->eyeShadowIntensity[1], 6);
  EXPECT_EQ(e->eyeShadowIntensity[2], 33);
  using Setter = int32_t (*)(void*, const ModelImage*);
  // Pairs each setter with the engine field it must fill, by pointer to member.
  const struct {
    Setter set;
    ModelImage MakeupEngine::*slot;
  } slots[] = {{VFM(VFM_SetEyeShadowModel), &MakeupEngine::eyeShadowModel},
               {VFM(VFM_SetEyeSparkleModel), &MakeupEngine::eyeSparkleModel},
               {VFM(VFM_SetEyeGlitterModel), &MakeupEngine::eyeGlitterModel}};
  int w = 10;
  for (const auto& s : slots) {
    // Widths 11, 12 and 13 tell the slots apart. They are read back only after all three are
    // stored, so a setter that wrote into another's slot would show.
    ModelImage n = vfmtest::GrayModel(px, ++w, 2, pts, 2);
    EXPECT_EQ(s.set(nullptr, &n), -2);
    EXPECT_EQ(s.set(h, nullptr), -2);
    ASSERT_EQ(s.set(h, &n), 0);
  }
  w = 10;
  for (const auto& s : slots) EXPECT_EQ((e->*s.slot).img.i32Width, ++w);
  const ModuleVersion* v = VFM(VFM_GetEyeShadowVersion)();
  EXPECT_STREQ(v->Version, "Velmora_EyeShadow_1.2.0.23");
  EXPECT_STREQ(v->BuildDate, "11/28/2014");
  EXPECT_EQ(std::vector<int>({v->lMajor, v->lMinor, v->lRevision, v->lBuild}), std::vector<int>({1, 2, 0, 23}));
  VFM(VFM_UnInitialEngine)(h);
}

// The sparkle model must be gray only when some sparkle intensity is other than 0: a
// two-plane one is taken while all four are 0, and refused once one is -1.
TEST(VfmEyeShadow, SparkleModelIsCheckedOnlyWithASparkleIntensity) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  Frame f(bgr, 0x23);
  Face face;
  face.frame(f);
  LidModel m;
  face.models(m);
  // Puts the two-plane lid model into the sparkle slot, which needs a gray one once the sparkle is
  // used.
  VFM(VFM_SetEyeSparkleModel)(face.h, &m.shadow);
  const int32_t zeros[4] = {0, 0, 0, 0}, minusOne[4] = {0, -1, 0, 0};
  ASSERT_EQ(VFM(VFM_SetEyeSparkleMultiIntensity)(face.h, zeros, 4), 0);
  EXPECT_EQ(VFM(VFM_EyeShadow)(face.h, f.pub()), 0);
  ASSERT_EQ(VFM(VFM_SetEyeSparkleMultiIntensity)(face.h, minusOne, 4), 0);
  // The sparkle's -1 does not switch the effect on; the shadow levels of the fresh engine do.
  // Otherwise the call would return 0 before it checked the format.
  EXPECT_EQ(VFM(VFM_EyeShadow)(face.h, f.pub()), -1502);
}

}  // namespace

namespace {

// Each layer drawn step by step from the base layer's primitives: the model warped by the
// apex triangle above the corner line and by the lid triangle below it, the eyeball cut
// out, the colour blended in (mode 48) at 21760 x level / 10000; eye B takes the model
// mirrored, its points mirrored with points 0 and 2 swapped.
Point RefApex(Point p, Point q) { return Point{(p.x + q.x) / 2 + (q.y - p.y) / 2, (p.y + q.y) / 2 + (p.x - q.x) / 2}; }

// Redoes shadowOneEye without jobs or worker memory. The plane is taken by value, so the mask can
// point at data it may write.
void RefShadowEye(InteriorImg* img, std::vector<uint8_t> plane, int w, int h, const Point* q, const Point* e,
                  const AreaMask& eye, uint32_t colour, int level) {
  const AreaMask layer{plane.data(), w, Rect{0, 0, w, h}};
  const Point as[3] = {q[0], RefApex(q[0], q[2]), q[2]}, ad[3] = {e[0], RefApex(e[0], e[2]), e[2]};
  const Point ls[3] = {q[0], q[3], q[2]}, ld[3] = {e[0], e[3], e[2]};
  Rect a, b, r;
  vfmDeformRectByThreePts(&a, &layer.rcMask, as, ad);
  vfmDeformRectByThreePts(&b, &layer.rcMask, ls, ld);
  vfmRectUnion(&r, &a, &b);
  // An empty region would leave want unchanged and the comparison without meaning.
  ASSERT_LT(r.left, r.right);
  AreaMask U{}, D{};
  ASSERT_EQ(vfmAreaMaskCreate(nullptr, &U, &r), 0);
  ASSERT_EQ(vfmAreaMaskCreate(nullptr, &D, &r), 0);
  vfmAreaMaskSet(&U, 0);
  vfmAreaMaskSet(&D, 0);
  ASSERT_EQ(vfmDeformMaskByThreePts(nullptr, &layer, as, ad, &U, nullptr, 0), 0);
  ASSERT_EQ(vfmDeformMaskByThreePts(nullptr, &layer, ls, ld, &D, nullptr, 0), 0);
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      uint8_t& u = U.pData[(y - r.top) * U.lPitch + (x - r.left)];
      // Positive below the corner line when e[0] is the left corner; on the line itself the apex
      // warp is kept.
      if (static_cast<int64_t>(e[0].y - e[2].y) * (x - e[0].x) - static_cast<int64_t>(e[0].x - e[2].x) * (y - e[0].y) > 0)
        u = D.pData[(y - r.top) * D.lPitch + (x - r.left)];
      // Merge and cut are done in one pass here. That gives the same values because the cut at a
      // pixel follows its merge and depends on no other pixel.
      const Rect& k = eye.rcMask;
      if (x >= k.left && x < k.right && y >= k.top && y < k.bottom)
        u = static_cast<uint8_t>(std::max(0, u - eye.pData[(y - k.top) * eye.lPitch + (x - k.left)]));
    }
  // Truncated like the effect's own strength: level 90 gives 195, level 35 gives 76.
  vfmImgColorByMask(img, &U, colour, 21760 * level / 10000, 48);
  vfmAreaMaskRelease(nullptr, &U);
  vfmAreaMaskRelease(nullptr, &D);
}

TEST(VfmEyeShadow, LayersMatchTheModelWarpedAboveAndBelowTheCornerLine) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  // Two layers that differ and are not symmetric, four key points (corner, corner, brow
  // side, lid side in the order the effect takes: Q0 corner, Q1, Q2 corner, Q3 lid).
  const int w = 64, h = 40;
  std::vector<uint8_t> px(2 * w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Grows to the right and downward and is capped at 255, where the sum would reach 307. Left
      // and right differ, so a missing mirror for eye B shows up.
      px[y * w + x] = static_cast<uint8_t>(std::min(255, 40 + 3 * x + 2 * y));
      px[w * h + y * w + x] = static_cast<uint8_t>(x < 24 ? 220 - 4 * y : 60 + y);
    }
  // The corners differ in height, so mixing them up after the mirror changes the result: mirrored
  // and swapped they are (3,24) and (59,26). Point 1 has no effect on the drawing, which works out
  // its own apex.
  Point pts[4] = {{4, 26}, {32, 6}, {60, 24}, {30, 36}};
  ModelImage shadow{};
  shadow.img = VSVL_OFFSCREEN{0x12, w, h, {px.data(), px.data() + w * h}, {w, w}};
  shadow.pKeyPts = pts;
  // Four points, so they are used as given and the reference eye does not enter.
  shadow.lKeyPtsNum = 4;
  LidModel other;  // sparkle and glitter slots, both at level 0
  const uint32_t colours[2] = {0x3060C0, 0xC04020};
  const int32_t levels[2] = {90, 35}, zeros[4] = {0, 0, 0, 0};
  for (uint32_t code : {0x23u, 0x423u})
    for (int mt = 0; mt < 2; ++mt) {
      SCOPED_TRACE(::testing::Message() << std::hex << code << std::dec << " mt " << mt);
      Face face;
      Frame f(bgr, code), want(f), before(f);
      face.frame(f);
      VFM(VFM_EnableMultiThread)(face.h, mt);
      ASSERT_EQ(VFM(VFM_SetEyeShadowModel)(face.h, &shadow), 0);
      ASSERT_EQ(VFM(VFM_SetEyeSparkleModel)(face.h, &other.spark), 0);
      ASSERT_EQ(VFM(VFM_SetEyeGlitterModel)(face.h, &other.glit), 0);
      ASSERT_EQ(VFM(VFM_SetEyeShadowMultiColor)(face.h, colours, 2), 0);
      ASSERT_EQ(VFM(VFM_SetEyeShadowMultiIntensity)(face.h, levels, 2), 0);
      ASSERT_EQ(VFM(VFM_SetEyeSparkleMultiIntensity)(face.h, zeros, 4), 0);
      ASSERT_EQ(VFM(VFM_SetEyeGlitterIntensity)(face.h, 0), 0);
      ASSERT_EQ(VFM(VFM_EyeShadow)(face.h, f.pub()), 0);
      const auto* e = static_cast<const MakeupEngine*>(face.h);
      // RefShadowEye reads the mask's data directly, so it has to exist.
      ASSERT_NE(e->eyeMask[1].pData, nullptr);
      // The same order as the effect, layer by layer and eye A before eye B, because each blend
      // starts from the pixels the last one left.
      for (int k = 0; k < 2; ++k) {
        std::vector<uint8_t> plane(px.begin() + k * w * h, px.begin() + (k + 1) * w * h), mirrored(plane);
        for (int y = 0; y < h; ++y) std::reverse(mirrored.begin() + y * w, mirrored.begin() + (y + 1) * w);
        Point qm[4];
        for (int i = 0; i < 4; ++i) qm[i] = Point{w - 1 - pts[i].x, pts[i].y};
        std::swap(qm[0], qm[2]);
        RefShadowEye(want.mut(), plane, w, h, pts, e->eyePts[0], e->eyeMask[0], colours[k], levels[k]);
        RefShadowEye(want.mut(), mirrored, w, h, qm, e->eyePts[1], e->eyeMask[1], colours[k], levels[k]);
      }
      // Makes sure that the reference draws something before the frames are compared.
      EXPECT_GT(want.diff(before).size(), 300u);
      const std::vector<Point> d = f.diff(want);
      EXPECT_TRUE(d.empty()) << d.size() << " pixels differ";
    }
}

}  // namespace

namespace {

// The glitter is cut at the eyeballs as the shadow is: under a full eye mask the luma
// keeps its value, around the eyes the glitter shows.
TEST(VfmEyeShadow, GlitterLeavesTheEyeballs) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  // Only the dots become 255; the lid planes do not depend on this value.
  LidModel m(255);  // every texel lit
  for (int mt = 0; mt < 2; ++mt) {
    Face face;
    Frame f(bgr, 0x23), orig(f);
    face.frame(f);
    VFM(VFM_EnableMultiThread)(face.h, mt);
    face.models(m);
    const int32_t zeros[4] = {0, 0, 0, 0};
    ASSERT_EQ(VFM(VFM_SetEyeShadowMultiIntensity)(face.h, zeros, 4), 0);
    ASSERT_EQ(VFM(VFM_SetEyeSparkleMultiIntensity)(face.h, zeros, 4), 0);
    // The glitter is the only effect on, so each change in the frame comes from it.
    ASSERT_EQ(VFM(VFM_SetEyeGlitterIntensity)(face.h, 100), 0);
    ASSERT_EQ(VFM(VFM_EyeShadow)(face.h, f.pub()), 0);
    const auto* e = static_cast<const MakeupEngine*>(face.h);
    int eyePixels = 0, changed = 0;
    for (int i = 0; i < 2; ++i) {
      const AreaMask& k = e->eyeMask[i];
      ASSERT_NE(k.pData, nullptr);
      for (int y = k.rcMask.top; y < k.rcMask.bottom; ++y)
        for (int x = k.rcMask.left; x < k.rcMask.right; ++x) {
          // Only full mask values remove the glitter whole: 255 - 255 is 0, while a mask of 200
          // would still leave 55.
          if (k.pData[(y - k.rcMask.top) * k.lPitch + (x - k.rcMask.left)] != 255) continue;
          ++eyePixels;
          changed += (f.px(x, y) >> 16) != (orig.px(x, y) >> 16);
        }
    }
    // Without enough pixels under the full mask, the check for no change would prove nothing.
    EXPECT_GT(eyePixels, 50) << mt;
    EXPECT_EQ(changed, 0) << mt;
    EXPECT_GT(f.diff(orig).size(), 200u) << mt;
  }
}

// Every model slot is checked for a size before any drawing: a width or height of 0 is
// refused, one pixel wide is a model.
TEST(VfmEyeShadow, ModelsOfNoSizeAreRefused) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  const struct {
    // Slot 0 is the shadow, 1 the sparkle and 2 the glitter, in the order of the slots array
    // below. The width of 1 passes because the pitch stays 64 and need only be at least the width.
    int slot, w, h, want;
  } rows[] = {{2, 0, 32, -2}, {2, 64, 0, -2}, {2, 1, 32, 0}, {1, 64, 0, -2}, {0, 64, 0, -2}};
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << "slot " << r.slot << " " << r.w << " x " << r.h);
    Face face;
    Frame f(bgr, 0x23);
    face.frame(f);
    LidModel m;
    ModelImage* slots[3] = {&m.shadow, &m.spark, &m.glit};
    // Changed before face.models, so the setters receive the new size.
    slots[r.slot]->img.i32Width = r.w;
    slots[r.slot]->img.i32Height = r.h;
    face.models(m);
    // The glitter is off, yet its size still decides the result in the rows for slot 2.
    ASSERT_EQ(VFM(VFM_SetEyeGlitterIntensity)(face.h, 0), 0);
    EXPECT_EQ(VFM(VFM_EyeShadow)(face.h, f.pub()), r.want);
  }
}

}  // namespace

namespace {

// The highlight of the sparkle and the glitter drawn from the base layer's primitives: the
// texture mapped by the apex triangle of its two points onto each eye's corners (eye B
// from the texture mirrored, corners swapped), the eyeball cut out, white added (mode 64).
void RefHighlight(InteriorImg* img, const MakeupEngine* e, std::vector<uint8_t> t, int w, int h, Point p0, Point p2,
                  int strength) {
  // The texture is a by-value copy, so mirroring it for the second eye leaves the caller's data
  // alone.
  for (int eye = 0; eye < 2; ++eye) {
    if (eye == 1) {
      for (int y = 0; y < h; ++y) std::reverse(t.begin() + y * w, t.begin() + (y + 1) * w);
      p0.x = w - 1 - p0.x;
      p2.x = w - 1 - p2.x;
    }
    const Point* E = e->eyePts[eye];
    const Point src[3] = {p0, RefApex(p0, p2), p2};
    // After the mirror p0 is the right-hand point and goes to E[2]. Apex and corners swap
    // together, so the map stays a plain fit of one triangle onto the other.
    const Point dA[3] = {E[0], RefApex(E[0], E[2]), E[2]}, dB[3] = {E[2], RefApex(E[2], E[0]), E[0]};
    const AreaMask area{t.data(), w, Rect{0, 0, w, h}};
    AreaMask o{};
    ASSERT_EQ(vfmCreateMaskByThreePts(nullptr, &area, src, eye == 0 ? dA : dB, &o, 0, 0), 0);
    const AreaMask& k = e->eyeMask[eye];
    // The loop bounds are the overlap of the two rectangles; outside it the highlight keeps its
    // value.
    for (int y = std::max(o.rcMask.top, k.rcMask.top); y < std::min(o.rcMask.bottom, k.rcMask.bottom); ++y)
      for (int x = std::max(o.rcMask.left, k.rcMask.left); x < std::min(o.rcMask.right, k.rcMask.right); ++x) {
        uint8_t& v = o.pData[(y - o.rcMask.top) * o.lPitch + (x - o.rcMask.left)];
        v = static_cast<uint8_t>(std::max(0, v - k.pData[(y - k.rcMask.top) * k.lPitch + (x - k.rcMask.left)]));
      }
    vfmImgColorByMask(img, &o, 0xFFFFFF, strength, 64);
    vfmAreaMaskRelease(nullptr, &o);
  }
}

TEST(VfmEyeShadow, SparkleAndGlitterMatchTheirTexturesMappedOntoTheCorners) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  LidModel m;
  const int w = 64, h = 32;
  std::vector<uint8_t> dots(w * h), glitter(2 * w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Values run up to 159, so some texels lie above 128 and are dropped while the others are
      // drawn.
      dots[y * w + x] = static_cast<uint8_t>((x * 7 + y * 5) % 160);
      glitter[y * w + x] = static_cast<uint8_t>((x * 11 + y * 3) % 256);
      // Brighter than most of plane 0 on the right and 0 on the left, so the merge has to take
      // texels from both planes.
      glitter[w * h + y * w + x] = static_cast<uint8_t>(x > 40 ? 250 : 0);
    }
  m.spark.img = VSVL_OFFSCREEN{0x11, w, h, {dots.data()}, {w}};
  m.glit.img = VSVL_OFFSCREEN{0x12, w, h, {glitter.data(), glitter.data() + w * h}, {w, w}};
  const int32_t zeros[4] = {0, 0, 0, 0}, sparkle[4] = {60, 30, 0, 0};
  // One effect at a time, with the shadow off, so that a difference points to a single highlight.
  for (int effect = 0; effect < 2; ++effect) {
    SCOPED_TRACE(effect == 0 ? "sparkle" : "glitter");
    Face face;
    Frame f(bgr, 0x23), want(f), before(f);
    face.frame(f);
    face.models(m);
    ASSERT_EQ(VFM(VFM_SetEyeShadowMultiIntensity)(face.h, zeros, 4), 0);
    ASSERT_EQ(VFM(VFM_SetEyeSparkleMultiIntensity)(face.h, effect == 0 ? sparkle : zeros, 4), 0);
    ASSERT_EQ(VFM(VFM_SetEyeGlitterIntensity)(face.h, effect == 0 ? 0 : 70), 0);
    ASSERT_EQ(VFM(VFM_EyeShadow)(face.h, f.pub()), 0);
    const auto* e = static_cast<const MakeupEngine*>(face.h);
    std::vector<uint8_t> t(w * h);
    if (effect == 0) {
      std::vector<uint8_t> s(w * h);
      // The sizes are equal, but the effect resizes here too, so the reference takes its texels
      // from the same function.
      vfmGrayResize(dots.data(), w, w, h, s.data(), w, w, h, 0);
      for (int i = 0; i < w * h; ++i) {
        // Skipped texels stay at the 0 that t was created with.
        if (s[i] > 128) continue;
        int64_t sum = 0;
        for (int c = 0; c < 2; ++c) {
          const int P = m.px[c * w * h + i];
          // Levels 60 and 30 give weights 107 and 53. Each product is divided by 255 before
          // weighting, and the shift by 8 comes once, after the sum; another order would round
          // differently.
          sum += static_cast<int64_t>(17920 * sparkle[c] / 10000) * ((P * std::abs(P - s[i])) / 255);
        }
        t[i] = static_cast<uint8_t>(std::min<int64_t>(sum >> 8, 255));
      }
      // The lid model has two points, so pts[1] is what the effect uses as corner point 2.
      RefHighlight(want.mut(), e, t, w, h, m.pts[0], m.pts[1], 128);
    } else {
      for (int i = 0; i < w * h; ++i) t[i] = std::max(glitter[i], glitter[w * h + i]);
      // Level 70 gives 125, the strength of the white blend; the sparkle above keeps a fixed 128,
      // as its levels are already in the texture.
      RefHighlight(want.mut(), e, t, w, h, m.pts[0], m.pts[1], 17920 * 70 / 10000);
    }
    EXPECT_GT(want.diff(before).size(), 100u);
    const std::vector<Point> d = f.diff(want);
    EXPECT_TRUE(d.empty()) << d.size() << " pixels differ";
  }
}

}  // namespace
