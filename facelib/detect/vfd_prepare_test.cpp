#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vfd_engine.h"

namespace {

TEST(Prepare, PatchNearTheBorderIsClampedIntoTheImage) {
  std::vector<uint8_t> src(40 * 30);
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) src[y * 40 + x] = (uint8_t)(x + 3 * y);
  std::vector<uint8_t> patch(50 * 50, 0xEE);
  // Factor 1: the patch is the source shifted by the centre, edges repeated.
  ZoomFDYUV420Y_bilinear_rect(patch.data(), 50, src.data(), 40, 40, 30, 50, 50, 1.0f, 5, 5);
  for (int i = 0; i < 50; i++)
    for (int j = 0; j < 50; j++) {
      int x = j - 20, y = i - 20;
      x = x < 0 ? 0 : x > 39 ? 39 : x;
      y = y < 0 ? 0 : y > 29 ? 29 : y;
      ASSERT_EQ(patch[i * 50 + j], src[y * 40 + x]) << i << "," << j;
    }
}

TEST(Prepare, BgrGreyAndSkinMask) {
  // Ratio 1 (step 65536): grey is the weighted sum, neutral colour keeps the mask.
  std::vector<uint8_t> bgr(8 * 4 * 3);
  for (size_t i = 0; i < bgr.size(); i += 3) bgr[i] = bgr[i + 1] = bgr[i + 2] = (uint8_t)(i / 3 * 7);
  bgr[0] = 255;  // the first pixel blue: its chroma fails the skin test
  std::vector<uint8_t> grey(8 * 4), mask(4 * 2, 1);
  VfImage m{28, 4, 2, VF_DEPTH_8U, 1, 4, mask.data()};
  B8G8R8ToYUV420_Bistretch(grey.data(), 8, 8, 4, bgr.data(), 24, 8, 4, &m, 65536);
  EXPECT_EQ(grey[0], (117 * 255) >> 10);
  EXPECT_EQ(grey[5], (1024 * 35) >> 10);
  EXPECT_EQ(mask[0], 0);
  for (int i = 1; i < 8; i++) EXPECT_EQ(mask[i], 1) << i;
}

TEST(Prepare, NearestAndCoordinateHelpers) {
  std::vector<uint8_t> src(16 * 16);
  for (int i = 0; i < 256; i++) src[i] = (uint8_t)i;
  std::vector<uint8_t> dst(8 * 8);
  NNResize_fixZoomLevel(dst.data(), 8, 8, 8, src.data(), 16, 2048);
  EXPECT_EQ(dst[0], src[0]);
  EXPECT_EQ(dst[1 * 8 + 3], src[2 * 16 + 6]);
  FDEngine e{};
  e.f = 2.0;
  int32_t x, y, s;
  EXPECT_EQ(TransformImageCoordinatestoDetectionCoordinatesFD(100, 50, 40, &e, &x, &y, &s), 50);
  EXPECT_EQ(y, 25);
  EXPECT_EQ(s, 20);
}

}  // namespace
