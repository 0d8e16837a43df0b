#include "vfm_eyeline.h"

#include <gtest/gtest.h>

#include "vfm_default_models.h"
#include "vfm_engine.h"
#include "vfm_settings.h"
#include "vfm_test_support.h"

namespace {

using vfmtest::Frame;

// 64 x 24 stroke along the lid of a model eye: corners (4,16), (60,16), lid (32,8).
struct Stroke {
  std::vector<uint8_t> px = std::vector<uint8_t>(64 * 24, 255);
  std::vector<uint8_t> bgr = std::vector<uint8_t>(64 * 24 * 3, 0);
  Point pts[3] = {{4, 16}, {32, 8}, {60, 16}};
  ModelImage gray{}, colour{};
  Stroke() {
    for (int x = 4; x < 61; ++x) {
      const double t = (x - 4) / 56.0, yc = 16 - 8 * std::sin(t * 3.14159);
      for (int y = 0; y < 24; ++y)
        if (std::abs(y - yc) <= 1.5) px[y * 64 + x] = 30;
    }
    for (size_t i = 0; i < bgr.size(); i += 3) bgr[i] = 200;
    gray.img = VSVL_OFFSCREEN{0x11, 64, 24, {px.data()}, {64}};
    gray.pKeyPts = pts;
    gray.lKeyPtsNum = 3;
    colour = gray;
    colour.img = VSVL_OFFSCREEN{0x34, 64, 24, {px.data(), bgr.data()}, {64, 192}};
  }
};

struct Face {
  void* h = nullptr;
  synthface::Outline95 outline = synthface::Outline95FromShape39(vfmtest::FaceShape());
  Face() { EXPECT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0); }
  ~Face() { VFM(VFM_UnInitialEngine)(h); }
  void frame(Frame& f) {
    ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
  }
};

using Effect = int32_t (*)(void*, const VSVL_OFFSCREEN*);
using ModelSetter = int32_t (*)(void*, const ModelImage*);
using Level = int32_t (*)(void*, int32_t);

TEST(VfmStrokes, SharedRulesOfLinerAndLashes) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  Stroke s;
  const struct {
    const char* name;
    Effect run;
    Level level;
    ModelSetter upper;
  } effects[] = {{"liner", VFM(VFM_EyeLine), VFM(VFM_SetEyeLineIntensity), VFM(VFM_SetUpperEyeLineModel)},
                 {"lashes", VFM(VFM_EyeLash), VFM(VFM_SetLashIntensity), VFM(VFM_SetUpperEyeLashModel)}};
  for (const auto& fx : effects) {
    Face face;
    Frame f(bgr, 0x523), before(f);
    ASSERT_EQ(VFM(VFM_SetInputImage)(face.h, f.pub()), 0);
    fx.level(face.h, 0);
    EXPECT_EQ(fx.run(face.h, f.pub()), 0) << fx.name;  // before the eye points are checked
    fx.level(face.h, 60);
    EXPECT_EQ(fx.run(face.h, f.pub()), -1203) << fx.name;
    face.frame(f);
    EXPECT_EQ(fx.run(face.h, f.pub()), -1506) << fx.name;
    ModelImage m = s.gray;
    m.lKeyPtsNum = 2;
    fx.upper(face.h, &m);
    EXPECT_EQ(fx.run(face.h, f.pub()), -1202) << fx.name;
    m = s.gray;
    m.img.u32PixelFormat = 0x33;
    fx.upper(face.h, &m);
    EXPECT_EQ(fx.run(face.h, f.pub()), -1502) << fx.name;
    EXPECT_TRUE(f.same(before));
    fx.upper(face.h, &s.gray);
    ASSERT_EQ(fx.run(face.h, f.pub()), 0) << fx.name;
    EXPECT_GT(f.diff(before).size(), 40u) << fx.name;
  }
}

TEST(VfmStrokes, LowerStrokesAndAreas) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  Stroke s;
  Face face;
  Frame f(bgr, 0x23), upperOnly(f);
  face.frame(f);
  Rect a, b;
  EXPECT_EQ(VFM(VFM_GetEyeLineArea)(face.h, &a, &b), -1505);  // empty upper slot
  EXPECT_EQ(VFM(VFM_GetEyeLashArea)(face.h, &a, &b), -1202);
  VFM(VFM_SetUpperEyeLineModel)(face.h, &s.gray);
  VFM(VFM_SetUpperEyeLashModel)(face.h, &s.gray);
  EXPECT_EQ(VFM(VFM_GetEyeLineArea)(face.h, &a, &b), -1505);  // empty lower slot
  EXPECT_EQ(VFM(VFM_GetEyeLashArea)(face.h, &a, &b), -1505);
  VFM(VFM_SetLowerEyeLineModel)(face.h, &s.gray);
  ASSERT_EQ(VFM(VFM_GetEyeLineArea)(face.h, &a, &b), 0);
  EXPECT_LT(a.right, b.right);
  // Lower liner off: the lower model is not drawn.
  ASSERT_EQ(VFM(VFM_EyeLine)(face.h, upperOnly.pub()), 0);
  VFM(VFM_EnableLowerEyeLine)(face.h, 1);
  ASSERT_EQ(VFM(VFM_EyeLine)(face.h, f.pub()), 0);
  EXPECT_GT(f.diff(upperOnly).size(), 20u);
  // Lower lashes on with an empty lower slot: upper drawn, then -1506.
  Frame g(bgr, 0x23), before(g);
  VFM(VFM_EnableLowerEyeLash)(face.h, 1);
  EXPECT_EQ(VFM(VFM_EyeLash)(face.h, g.pub()), -1506);
  EXPECT_FALSE(g.same(before));
}

TEST(VfmStrokes, ColourLinerPaintsOnlyYuyvAndReportsNoModelFaults) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  Stroke s;
  for (uint32_t code : {0x23u, 0x423u}) {
    Face face;
    Frame f(bgr, code), before(f);
    face.frame(f);
    ModelImage two = s.colour;
    two.lKeyPtsNum = 2;
    VFM(VFM_SetUpperEyeLineModel)(face.h, &two);
    EXPECT_EQ(VFM(VFM_EyeLine)(face.h, f.pub()), 0);
    EXPECT_TRUE(f.same(before));
    VFM(VFM_SetUpperEyeLineModel)(face.h, &s.colour);
    EXPECT_EQ(VFM(VFM_EyeLine)(face.h, f.pub()), 0);
    EXPECT_EQ(f.same(before), code != 0x23) << std::hex << code;
  }
}

// The default upper liner on a large rendered face: a stroke on the lid, none of it below
// the line between the eye's corners (where the eye opening is), and its wide end with the
// wing at the outer corner, the one away from the other eye.
TEST(VfmStrokes, DefaultUpperLinerSitsOnTheLidAndWidensToTheOuterCorner) {
  const int width = 640, height = 480;
  const synthface::Shape39 shape = synthface::FrontalShape(320, 240, 300);
  const synthface::Frame bgr = vfmtest::RenderedFace(shape, width, height);
  Face face;
  face.outline = synthface::Outline95FromShape39(shape);
  Frame f(bgr, 0x23), before(f);
  face.frame(f);
  ASSERT_EQ(VFM(VFM_SetModelData)(face.h, vfmDefaultModelData, vfmDefaultModelSize), 0);
  VFM(VFM_SetEyeLineIntensity)(face.h, 100);
  VFM(VFM_SetEyeLineColor)(face.h, 0x1E2229);
  ASSERT_EQ(VFM(VFM_EyeLine)(face.h, f.pub()), 0);
  const std::vector<uint8_t> a = before.bgr(), b = f.bgr();
  const auto* e = static_cast<const MakeupEngine*>(face.h);
  for (int i = 0; i < 2; ++i) {
    const vfmtest::EyeChanges c = vfmtest::ChangesAboutEye(a, b, width, height, e->eyePts[i], e->eyePts[1 - i]);
    EXPECT_EQ(c.below, 0) << "eye " << i;
    EXPECT_GT(c.thirds[2], 0) << "eye " << i;
    EXPECT_GT(2 * c.thirds[0], 3 * c.thirds[2]) << "eye " << i;
  }
}

}  // namespace
