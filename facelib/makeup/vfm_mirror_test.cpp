// The mirrored effects on a mirror-symmetric face: eye B and side B get the mirrored
// models, so the painted frame is (up to the rounding of the affine maps) the mirror
// image of itself.
#include <gtest/gtest.h>

#include "vfm_default_models.h"
#include "vfm_settings.h"
#include "vfm_test_effects.h"

namespace {

TEST(VfmMirror, MirroredEffectsOnASymmetricFaceAreSymmetric) {
  const int W = 320, H = 240;
  const synthface::Shape39 s = synthface::FrontalShape((W - 1) / 2.0f, 120, 150);
  const auto outline = synthface::Outline95FromShape39(s);
  synthface::RenderOptions o;
  o.width = W;
  o.height = H;
  o.format = synthface::kBgr;
  o.flat = true;
  const synthface::Frame bgr = synthface::Render(s, o);
  const struct {
    const char* name;
    int32_t (*run)(void*, const VSVL_OFFSCREEN*);
    double bound;  // share of painted pixels whose mirror differs
  } effects[] = {// first run: 1.7 %, 0 %, 8.1 % (the shadow's apex triangle rounds
                 // differently on the two sides), 0 %
                 {"eyeliner", VFM(VFM_EyeLine), 0.05},
                 {"eyelash", VFM(VFM_EyeLash), 0.02},
                 {"eye shadow", VFM(VFM_EyeShadow), 0.12},
                 {"blush", VFM(VFM_Blush), 0.02}};
  for (const auto& fx : effects) {
    void* h = nullptr;
    ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    VFM(VFM_SetModelData)(h, vfmDefaultModelData, vfmDefaultModelSize);
    vfmtest::Frame f(bgr, 0x23), before(f);
    ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
    ASSERT_EQ(fx.run(h, f.pub()), 0) << fx.name;
    int painted = 0, asym = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (f.px(x, y) == before.px(x, y)) continue;
        ++painted;
        const int a = static_cast<int>(f.px(x, y) >> 16), b = static_cast<int>(f.px(W - 1 - x, y) >> 16);
        asym += std::abs(a - b) > 2;
      }
    ASSERT_GT(painted, 20) << fx.name;
    RecordProperty(std::string(fx.name) + "_asym", std::to_string(static_cast<double>(asym) / painted));
    EXPECT_LE(asym, fx.bound * painted) << fx.name << " " << asym << " of " << painted;
    VFM(VFM_UnInitialEngine)(h);
  }
}

}  // namespace
