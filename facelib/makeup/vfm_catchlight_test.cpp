#include "vfm_catchlight.h"

#include <gtest/gtest.h>

#include "vfm_irisdetect.h"
#include "vfm_settings.h"
#include "vfm_test_support.h"

namespace {

using vfmtest::Frame;

TEST(VfmCatchLight, WeightAndSpotSize) {
  EXPECT_EQ(vfmCatchLightWeight(200, 2 * 50), 384);
  const int cases[][3] = {{20, 64, 14}, {10, 64, 10}, {40, 32, 7}, {5, 0, 0}};
  for (const auto& c : cases) {
    const int s = vfmCatchLightSpot(c[0], c[1]);
    EXPECT_EQ(s, c[2]) << c[0] << " " << c[1];
    EXPECT_LE(32 * s, 7 * c[1]);
  }
}

TEST(VfmCatchLight, SpotLiesInsideTheIrisAndShineBrightens) {
  const synthface::Shape39 s = synthface::FrontalShape(320, 240, 300);
  synthface::RenderOptions o;
  o.format = synthface::kBgr;
  o.noise = 2.0f;
  o.lighting = 0.0f;
  const synthface::Frame bgr = synthface::Render(s, o);
  const auto outline = synthface::Outline95FromShape39(s);
  std::vector<uint8_t> spot(16 * 16, 0);
  for (int y = 3; y < 13; ++y)
    for (int x = 3; x < 13; ++x) spot[y * 16 + x] = 255;
  ModelImage model{};
  model.img = VSVL_OFFSCREEN{0x11, 16, 16, {spot.data()}, {16}};
  for (uint32_t code : {0x23u, 0x323u, 0x523u}) {
    void* h = nullptr;
    ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    vfmtest::EyeModel eye;
    static_cast<MakeupEngine*>(h)->eyeMaskModel = eye.m;
    Frame f(bgr, code), before(f);
    ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
    EXPECT_EQ(VFM(VFM_IrisShine)(h, f.pub()), 0);  // intensity 0 by default
    VfmIrisCircle c[2];
    VFM(VFM_IrisDetect)(h, &c[0], &c[1]);
    ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(h, &c[0], &c[1]), 0);
    EXPECT_EQ(VFM(VFM_CatchLight)(h, f.pub()), -1506);
    ASSERT_EQ(VFM(VFM_SetLightShape)(h, &model), 0);
    ASSERT_EQ(VFM(VFM_CatchLight)(h, f.pub()), 0) << std::hex << code;
    const auto changed = f.diff(before);
    EXPECT_GT(changed.size(), 4u) << std::hex << code;
    for (const Point& p : changed) {
      const bool inA = std::hypot(p.x - c[0].x, p.y - c[0].y) <= c[0].r + 1;
      const bool inB = std::hypot(p.x - c[1].x, p.y - c[1].y) <= c[1].r + 1;
      ASSERT_TRUE(inA || inB) << std::hex << code << std::dec << " " << p.x << "," << p.y;
    }
    // The spot is bright: luma rises where it is painted.
    int brighter = 0;
    for (const Point& p : changed) brighter += (f.px(p.x, p.y) >> 16) > (before.px(p.x, p.y) >> 16);
    EXPECT_GT(brighter, 4);
    Point a, b;
    ASSERT_EQ(VFM(VFM_GetCatchLightPos)(h, &a, &b), 0);
    VFM(VFM_SetIrisShineIntensity)(h, 80);
    Frame g(before);
    EXPECT_EQ(VFM(VFM_IrisShine)(h, g.pub()), 0);
    if (code != 0x23) {
      EXPECT_TRUE(g.same(before)) << std::hex << code;  // YUYV only
    }
    VFM(VFM_UnInitialEngine)(h);
  }
}

}  // namespace
