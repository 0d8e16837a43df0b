// Every effect with the default models, run on memory pools of growing size: each
// call either succeeds or reports -201, and the pool is whole again afterwards.
#include <gtest/gtest.h>

#include "vfm_default_models.h"
#include "vfm_irisdetect.h"
#include "vfm_settings.h"
#include "vfm_test_effects.h"

namespace {

// Each effect gets a fresh pool, engine and frame per size, so no state carries over from a failed
// round. The sizes climb until the effect has succeeded twice or the arena is used up.
TEST(VfmEffects, OutOfMemoryGivesTheCodeAndLeaksNothing) {
  const synthface::Shape39 s = synthface::FrontalShape(320, 240, 300);
  synthface::RenderOptions o;
  o.format = synthface::kBgr;
  const synthface::Frame bgr = synthface::Render(s, o);
  const auto outline = synthface::Outline95FromShape39(s);
  const std::vector<vfmtest::NamedEffect> effects = vfmtest::AllEffects();
  std::vector<uint8_t> arena(8u << 20);
  for (const auto& fx : effects) {
    int failed = 0, passed = 0;
    // Sizes grow by an eighth plus 256 bytes: 4096, 4864, 5728 and so on. The fine steps let the
    // memory run out at many different points within an effect.
    for (uint32_t size = 1u << 12; size <= arena.size() && passed < 2; size = size * 9 / 8 + 256) {
      MMemMgr pool = MMemMgrCreate(arena.data(), size);
      // Baseline taken before the engine allocates, to be matched after its release.
      const uint32_t free0 = GetMaxAllocMemSize(pool);
      void* h = nullptr;
      if (VFM(VFM_InitialEngine)(pool, &h) == 0) {
        vfmtest::Frame f(bgr, 0x223);
        // The setup results are ignored on purpose of the loop: in a small pool these calls may
        // fail too, and the effect must then still return one of the accepted codes.
        VFM(VFM_SetModelData)(h, vfmDefaultModelData, vfmDefaultModelSize);
        VFM(VFM_SetInputImage)(h, f.pub());
        VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95);
        VFM(VFM_EnableMultiThread)(h, 0);
        VFM(VFM_SetLipTattoosIntensity)(h, 50);
        VFM(VFM_SetIrisShineIntensity)(h, 50);
        // Indices go into the flat x, y list: 14 and 22 are the x of points 7 and 11, 19 and 27
        // the y of points 9 and 13.
        const VfmIrisCircle c[2] = {{static_cast<int32_t>((s[14] + s[22]) / 2), static_cast<int32_t>((s[19] + s[27]) / 2), 8},
                                    {static_cast<int32_t>((s[30] + s[38]) / 2), static_cast<int32_t>((s[35] + s[43]) / 2), 8}};
        VFM(VFM_SetInputIrisCircle)(h, &c[0], &c[1]);
        const int32_t rc = fx.run(h, f.pub());
        EXPECT_TRUE(rc == 0 || rc == -201 || rc == -1405) << fx.name << " " << size << " " << rc;
        // A -1405 result is accepted but counts as neither failed nor passed, so the sizes keep
        // growing.
        failed += rc == -201;
        passed += rc == 0;
      }
      // Runs even when the engine's creation failed, and must come before the pool is measured and
      // destroyed.
      VFM(VFM_UnInitialEngine)(h);
      EXPECT_EQ(GetMaxAllocMemSize(pool), free0) << fx.name << " " << size;
      MMemMgrDestroy(pool);
    }
    // At least one size must have made the effect itself report -201, or its out of memory path
    // was not exercised.
    EXPECT_GT(failed, 0) << fx.name;
  }
}

}  // namespace

namespace {

// Intensities below 1 switch every effect off before anything else is looked at.
TEST(VfmEffects, IntensityBelowOneDoesNothingEvenWithoutModels) {
  const synthface::Frame bgr = vfmtest::RenderedFace();
  const auto outline = synthface::Outline95FromShape39(vfmtest::FaceShape());
  // Zero is the highest level that counts as off; -3 covers negative input.
  for (int32_t level : {0, -3}) {
    void* h = nullptr;
    ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
    vfmtest::Frame f(bgr, 0x523), before(f);
    ASSERT_EQ(VFM(VFM_SetInputImage)(h, f.pub()), 0);
    ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, outline.data(), 95), 0);
    const int32_t four[4] = {level, level, level, level};
    VFM(VFM_SetEyebrowIntensity)(h, level);
    VFM(VFM_SetEyebrowThickness)(h, level);
    VFM(VFM_SetEyeLineIntensity)(h, level);
    VFM(VFM_SetLashIntensity)(h, level);
    VFM(VFM_SetEyeShadowMultiIntensity)(h, four, 4);
    VFM(VFM_SetEyeSparkleMultiIntensity)(h, four, 4);
    VFM(VFM_SetEyeGlitterIntensity)(h, level);
    VFM(VFM_SetBlushIntensity)(h, level);
    VFM(VFM_SetLipStickIntensity)(h, level);
    VFM(VFM_SetLipGlossIntensity)(h, level);
    VFM(VFM_SetLipTattoosIntensity)(h, level);
    VFM(VFM_SetIrisIntensity)(h, level);
    VFM(VFM_SetContactLenIntensity)(h, level);
    VFM(VFM_SetLightIntensity)(h, level);
    VFM(VFM_SetIrisShineIntensity)(h, level);
    // No model data was set, so a return of 0 shows that the intensity is tested before the models
    // are. All effects share one frame, and a single comparison afterwards covers them together.
    for (const auto& fx : vfmtest::AllEffects()) EXPECT_EQ(fx.run(h, f.pub()), 0) << fx.name << " " << level;
    EXPECT_TRUE(f.same(before)) << level;
    VFM(VFM_UnInitialEngine)(h);
  }
}

}  // namespace
