#include "vfm_eyeline.h"

#include <gtest/gtest.h>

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

}  // namespace
