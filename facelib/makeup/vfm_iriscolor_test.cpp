#include "vfm_iriscolor.h"

#include <gtest/gtest.h>

#include "vfm_irisdetect.h"
#include "vfm_test_support.h"

namespace {

using vfmtest::Frame;

struct Face {
  void* h = nullptr;
  vfmtest::EyeModel eye;
  std::vector<uint8_t> tex = std::vector<uint8_t>(32 * 32), lensPx = std::vector<uint8_t>(32 * 32 * 3, 0);
  ModelImage iris{}, lens{};
  Face() {
    EXPECT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    static_cast<MakeupEngine*>(h)->eyeMaskModel = eye.m;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        tex[y * 32 + x] = static_cast<uint8_t>(std::min(255.0, std::hypot(x - 15.5, y - 15.5) * 14));
        uint8_t* p = &lensPx[(y * 32 + x) * 3];
        p[0] = 200, p[1] = 120, p[2] = 40;
      }
    iris.img = VSVL_OFFSCREEN{0x11, 32, 32, {tex.data()}, {32}};
    lens.img = VSVL_OFFSCREEN{0x33, 32, 32, {lensPx.data()}, {96}};
  }
  ~Face() { VFM(VFM_UnInitialEngine)(h); }
};

TEST(VfmIrisColor, StrengthsStayBounded) {
  const int cases[][4] = {{50, 200, 114, 84}, {100, 255, 180, 191}, {1000, 255, 180, 256}, {1, 200, 2, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(vfmIrisColorStrength(c[0], c[1]), c[2]) << c[0];
    EXPECT_EQ(vfmContactLensStrength(c[0], c[1]), c[3]) << c[0];
  }
}

TEST(VfmIrisColor, RecoloursIrisesAndRefusesANonGrayModelAfterTheToneCurve) {
  const synthface::Shape39 s = synthface::FrontalShape(320, 240, 300);
  synthface::RenderOptions o;
  o.format = synthface::kBgr;
  o.noise = 2.0f;
  o.lighting = 0.0f;
  const synthface::Frame bgr = synthface::Render(s, o);
  const auto outline = synthface::Outline95FromShape39(s);
  for (uint32_t code : vfmtest::SevenLayouts()) {
    Face face;
    Frame f(bgr, code), before(f);
    ASSERT_EQ(VFM(VFM_SetInputImage)(face.h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(face.h, outline.data(), 95), 0);
    VFM(VFM_SetIrisIntensity)(face.h, 0);
    VFM(VFM_SetContactLenIntensity)(face.h, 1);
    EXPECT_EQ(VFM(VFM_IrisColor)(face.h, f.pub()), 0);
    EXPECT_EQ(VFM(VFM_ContactLen)(face.h, f.pub()), 0);  // strength 0 after detection
    EXPECT_TRUE(f.same(before));
    // Known circles keep the validation out of the way.
    VfmIrisCircle c[2];
    VFM(VFM_IrisDetect)(face.h, &c[0], &c[1]);
    ASSERT_EQ(VFM(VFM_SetInputIrisCircle)(face.h, &c[0], &c[1]), 0);
    VFM(VFM_SetIrisIntensity)(face.h, 80);
    VFM(VFM_SetIrisColor)(face.h, 0x20A040);
    EXPECT_EQ(VFM(VFM_IrisColor)(face.h, f.pub()), -1506);
    ModelImage bad = face.iris;
    bad.img.u32PixelFormat = 0x33;
    VFM(VFM_SetIrisModel)(face.h, &bad);
    Frame g(before);
    EXPECT_EQ(VFM(VFM_IrisColor)(face.h, g.pub()), -1501) << std::hex << code;
    EXPECT_FALSE(g.same(before)) << std::hex << code;  // the tone curves were applied
    VFM(VFM_SetIrisModel)(face.h, &face.iris);
    ASSERT_EQ(VFM(VFM_IrisColor)(face.h, f.pub()), 0) << std::hex << code;
    const auto changed = f.diff(before);
    EXPECT_GT(changed.size(), 30u) << std::hex << code;
    for (const Point& p : changed) {
      const bool nearA = std::hypot(p.x - c[0].x, p.y - c[0].y) <= c[0].r + 3;
      const bool nearB = std::hypot(p.x - c[1].x, p.y - c[1].y) <= c[1].r + 3;
      ASSERT_TRUE(nearA || nearB) << std::hex << code << std::dec << " " << p.x << "," << p.y;
    }
    VFM(VFM_SetContactLenIntensity)(face.h, 80);
    EXPECT_EQ(VFM(VFM_ContactLen)(face.h, f.pub()), -1506);
    ModelImage grayLens = face.iris;
    VFM(VFM_SetLenModel)(face.h, &grayLens, 1);
    EXPECT_EQ(VFM(VFM_ContactLen)(face.h, f.pub()), -1501);
    VFM(VFM_SetLenModel)(face.h, &face.lens, 0);
    Frame lensed(before);
    ASSERT_EQ(VFM(VFM_ContactLen)(face.h, lensed.pub()), 0);
    EXPECT_GT(lensed.diff(before).size(), 30u) << std::hex << code;
  }
}

}  // namespace
