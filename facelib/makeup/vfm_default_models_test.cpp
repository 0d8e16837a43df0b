#include "vfm_default_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "vfm_engine.h"
#include "vfm_test_support.h"

namespace {

TEST(VfmDefaultModels, BlobFillsAllSixteenSlotsWithTheirShapes) {
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  ASSERT_GT(vfmDefaultModelSize, 0);
  ASSERT_EQ(VFM(VFM_SetModelData)(h, vfmDefaultModelData, vfmDefaultModelSize), 0);
  const auto* e = static_cast<const MakeupEngine*>(h);
  const struct {
    const ModelImage* slot;
    uint32_t format;
    int32_t points;
  } want[] = {{&e->blushModel, VFM_IMG_GRAY, 3},        {&e->contactLensModel, VFM_IMG_BGR, 0},
              {&e->irisModel, VFM_IMG_GRAY, 0},         {&e->upperEyeLashModel, VFM_IMG_GRAY, 3},
              {&e->lowerEyeLashModel, VFM_IMG_GRAY, 3}, {&e->upperEyeLineModel, VFM_IMG_GRAY, 3},
              {&e->lowerEyeLineModel, VFM_IMG_GRAY, 3}, {&e->eyeShadowModel, VFM_IMG_GRAY, 2},
              {&e->eyeGlitterModel, VFM_IMG_GRAY, 2},   {&e->eyeSparkleModel, VFM_IMG_GRAY, 0},
              {&e->lipModel, VFM_IMG_GRAY, 6},          {&e->lipTattooModel, VFM_IMG_BGR, 6},
              {&e->catchLightModel, VFM_IMG_GRAY, 3},   {&e->eyeBrowModel, VFM_IMG_GRAY, 3},
              {&e->eyeMaskModel, VFM_IMG_GRAY, 4},      {&e->lipGlossModel, VFM_IMG_GRAY, 6}};
  for (int type = 0; type < 16; ++type) {
    const ModelImage& m = *want[type].slot;
    EXPECT_EQ(m.img.u32PixelFormat, want[type].format) << type;
    EXPECT_EQ(m.lKeyPtsNum, want[type].points) << type;
    EXPECT_EQ(m.img.i32Width % 4, 0) << type;
    const int32_t bpp = m.img.u32PixelFormat == VFM_IMG_BGR ? 3 : 1;
    EXPECT_EQ(m.img.pi32Pitch[0], bpp * m.img.i32Width) << type;  // tightly packed
    ASSERT_NE(m.img.ppu8Plane[0], nullptr) << type;
  }
  EXPECT_EQ(e->blushColorCount, 1);
  EXPECT_EQ(e->blushColor[0], 0x5D3BFEu);
  EXPECT_EQ(e->eyeShadowColor[0], 0x45423Eu);
  // Sparkle texels stay at or below 128 so that the texture keeps them.
  const ModelImage& sp = e->eyeSparkleModel;
  for (int i = 0; i < sp.img.i32Width * sp.img.i32Height; ++i) ASSERT_LE(sp.img.ppu8Plane[0][i], 128);
  // The catch light is a round spot: it is painted at a weight above full, so a square model
  // shows as a white block; the corners of its non-zero box stay empty, its centre full.
  const ModelImage& cl = e->catchLightModel;
  const int w = cl.img.i32Width, ht = cl.img.i32Height;
  int left = w, right = -1, top = ht, bottom = -1;
  for (int y = 0; y < ht; ++y)
    for (int x = 0; x < w; ++x)
      if (cl.img.ppu8Plane[0][y * w + x]) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  ASSERT_GT(right, left);
  for (const auto& [x, y] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}})
    EXPECT_EQ(cl.img.ppu8Plane[0][y * w + x], 0) << x << "," << y;
  EXPECT_GE(cl.img.ppu8Plane[0][(ht / 2) * w + w / 2], 250);
  VFM(VFM_UnInitialEngine)(h);
}

}  // namespace
