#include "vfm_settings.h"

#include <gtest/gtest.h>

#include "outline95.h"
#include "vfm_test_support.h"

namespace {

TEST(VfmSettings, DefaultsSettersAndModelSlots) {
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  const auto* e = static_cast<const MakeupEngine*>(h);
  EXPECT_EQ(e->multiThread, 1);
  EXPECT_EQ(e->lipStickColor, 0x7D6EEDu);
  EXPECT_EQ(e->blushColor[0], 0x6D80E1u);
  EXPECT_EQ(e->eyeShadowColor[0], 0x45423Eu);
  EXPECT_EQ(e->lipTattooIntensity + e->irisShineIntensity, 0);
  // Values are stored unclamped.
  EXPECT_EQ(VFM(VFM_SetLipStickIntensity)(h, 250), 0);
  EXPECT_EQ(e->lipStickIntensity, 250);
  EXPECT_EQ(VFM(VFM_SetEyeLineIntensity)(h, -7), 0);
  EXPECT_EQ(e->eyeLineIntensity, -7);
  EXPECT_EQ(VFM(VFM_SetEyeLashColor)(nullptr, 1), -2);
  // A model keeps its points and pixels, its format becomes the interior code.
  Point pts[3] = {{1, 1}, {5, 5}, {9, 1}};
  uint8_t px[16] = {};
  ModelImage m{};
  m.img.u32PixelFormat = 0x11;
  m.img.i32Width = m.img.i32Height = 4;
  m.img.ppu8Plane[0] = px;
  m.img.pi32Pitch[0] = 4;
  m.pKeyPts = pts;
  m.lKeyPtsNum = 3;
  ASSERT_EQ(VFM(VFM_SetEyeBrowModel)(h, &m), 0);
  EXPECT_EQ(e->eyeBrowModel.img.u32PixelFormat, uint32_t{VFM_IMG_GRAY});
  EXPECT_EQ(e->eyeBrowModel.pKeyPts, pts);
  m.img.u32PixelFormat = 0x999;
  ASSERT_EQ(VFM(VFM_SetLightShape)(h, &m), 0);
  EXPECT_EQ(e->catchLightModel.img.u32PixelFormat, 0x999u);
  EXPECT_EQ(VFM(VFM_SetLightShape)(h, nullptr), -2);
  // Lip models need lip points, and not those of mode 3.
  EXPECT_EQ(VFM(VFM_SetLipModel)(h, &m), -1203);
  EXPECT_EQ(VFM(VFM_SetLipTattoosModel)(h, &m), -1203);
  auto o = synthface::Outline95FromShape39(synthface::FrontalShape(320, 240, 300));
  ASSERT_EQ(VFM(VFM_SetInputFaceOutline)(h, o.data(), 95), 0);
  EXPECT_EQ(VFM(VFM_SetLipTattoosModel)(h, &m), 0);
  Point a[7], b[7];
  VfmPointList la{a, 7}, lb{b, 7};
  ASSERT_EQ(VFM(VFM_SetLipKeyPts)(h, &la, &lb, 3), 0);
  const uint32_t before = e->lipModel.img.u32PixelFormat;
  EXPECT_EQ(VFM(VFM_SetLipModel)(h, &m), -1202);
  EXPECT_EQ(e->lipModel.img.u32PixelFormat, before);
  const struct {
    const ModuleVersion* (*get)();
    const char* text;
    int build;
  } versions[] = {{VFM(VFM_GetCatchLightVersion), "Velmora_CatchLight_1.2.0.1", 1},
                  {VFM(VFM_GetEyeBrowVersion), "Velmora_EyeBrow_1.2.0.1", 1},
                  {VFM(VFM_GetEyeLashVersion), "Velmora_EyeLash_1.2.0.24", 24},
                  {VFM(VFM_GetEyeLineVersion), "Velmora_EyeLine_1.2.0.24", 24},
                  {VFM(VFM_GetLipStickVersion), "Velmora_LipStick_1.2.0.24", 24},
                  {VFM(VFM_GetLipTattoosVersion), "Velmora_LipTattoos_1.2.0.1", 1}};
  for (const auto& v : versions) {
    EXPECT_STREQ(v.get()->Version, v.text);
    EXPECT_STREQ(v.get()->BuildDate, "09/11/2014");
    EXPECT_EQ(v.get()->lBuild, v.build);
  }
  VFM(VFM_UnInitialEngine)(h);
}

}  // namespace
