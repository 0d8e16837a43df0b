#include "vfm_default_models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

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

// The tattoo's fade fills from the mouth centre through the texture (pixels off mid grey
// by more than 2) and spares the opening only where the fill reaches: every textured pixel
// of the default tattoo is joined to the centre, and no mid-grey seam parts the lips from
// the mouth line (a line above mid grey cancelled the texture's darker channels on the
// line's rim and left the lips outside the fill, painted over skin and teeth at full
// weight; within the model the line was joined, the warp's blend of the two made the
// seam). Its creases lie at uneven spacing (an even cosine showed as regular stripes).
TEST(VfmDefaultModels, TattooTextureIsOneFillRegionWithUnevenCreases) {
  void* h = nullptr;
  ASSERT_EQ(VFM(VFM_InitialEngine)(nullptr, &h), 0);
  ASSERT_EQ(VFM(VFM_SetModelData)(h, vfmDefaultModelData, vfmDefaultModelSize), 0);
  const ModelImage& t = static_cast<const MakeupEngine*>(h)->lipTattooModel;
  const int w = t.img.i32Width, ht = t.img.i32Height, pitch = t.img.pi32Pitch[0];
  const uint8_t* px = t.img.ppu8Plane[0];
  auto off = [&](int x, int y) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(px[y * pitch + 3 * x + k] - 128));
    return d;
  };
  std::vector<uint8_t> seen(static_cast<size_t>(w) * ht, 0);
  std::vector<std::pair<int, int>> stack{{(t.pKeyPts[4].x + t.pKeyPts[5].x) / 2, (t.pKeyPts[4].y + t.pKeyPts[5].y) / 2}};
  ASSERT_GT(off(stack[0].first, stack[0].second), 2);
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    if (x < 0 || y < 0 || x >= w || y >= ht || seen[y * w + x] || off(x, y) <= 2) continue;
    seen[y * w + x] = 1;
    stack.insert(stack.end(), {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}});
  }
  int textured = 0, missed = 0, crossing = 0;
  for (int y = 0; y < ht; ++y)
    for (int x = 0; x < w; ++x) {
      if (off(x, y) >= 6) ++textured, missed += !seen[y * w + x];
      // Inside the texture (the pixel and its four neighbours off grey) blue and green
      // lie 3 or more below mid grey, so that the warp's blend of neighbours does too.
      const uint8_t* p = px + y * pitch + 3 * x;
      const bool inside = x > 0 && y > 0 && x + 1 < w && y + 1 < ht && off(x, y) > 2 && off(x - 1, y) > 2 &&
                          off(x + 1, y) > 2 && off(x, y - 1) > 2 && off(x, y + 1) > 2;
      if (inside) crossing += p[0] > 125 || p[1] > 125;
    }
  EXPECT_GT(textured, w * ht / 4);
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(crossing, 0);
  // Dark creases (green at a local minimum 4 below its row's neighbours two pixels off)
  // along the lower lip's middle row.
  const int y = (t.pKeyPts[5].y + t.pKeyPts[3].y) / 2;
  auto green = [&](int x) { return static_cast<int>(px[y * pitch + 3 * x + 1]); };
  std::vector<int> dips;
  for (int x = 2; x + 2 < w; ++x)
    if (green(x) <= green(x - 1) && green(x) < green(x + 1) && green(x) + 4 <= std::min(green(x - 2), green(x + 2)))
      dips.push_back(x);
  ASSERT_GE(dips.size(), 8u);
  int lo = w, hi = 0;
  for (size_t i = 1; i < dips.size(); ++i) lo = std::min(lo, dips[i] - dips[i - 1]), hi = std::max(hi, dips[i] - dips[i - 1]);
  EXPECT_GE(hi - lo, 3) << lo << " " << hi;
  VFM(VFM_UnInitialEngine)(h);
}

}  // namespace
