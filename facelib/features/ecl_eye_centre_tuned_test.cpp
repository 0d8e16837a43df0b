// The eye-centre engine's tuned region crop against its portable form: every
// code, mirrored or not, crops 1 to 67 wide, regions on the image edges,
// reductions and enlargements, a pitch beyond the row and an odd start; and the
// whole engine on a textured frame in both forms.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "ecl_eye_centre.h"
#include "rt31_tuned_test_support.h"

namespace {

TEST(FeatureTunedKernels, EyeRegionCropEqualsThePortableForm) {
  uint32_t seed = 31;
  const int32_t W = 83, H = 61, pitch = W + 9;
  for (int32_t code = 1; code <= 4; ++code)
    for (const int32_t mirror : {0, 1})
      for (int32_t dw = 1; dw <= 67; ++dw) {
        const std::vector<uint8_t> plane = ExtremeBytes(size_t(pitch) * H + 1, seed++);
        VSVL_OFFSCREEN img = {};
        img.u32PixelFormat = dw % 3 == 0 ? 0x701 : dw % 3 == 1 ? 0x801 : 0x601;
        img.i32Width = W;
        img.i32Height = H;
        img.ppu8Plane[0] = const_cast<uint8_t*>(plane.data()) + 1;
        img.pi32Pitch[0] = pitch;
        // Regions inside, touching the right and bottom edges, and small ones.
        const int32_t x = int32_t(seed % 40), y = int32_t(seed % 29);
        const int32_t w = dw % 2 ? W - 1 - x : 1 + int32_t(seed % 30), h = dw % 5 ? H - 1 - y : 1 + int32_t(seed % 20);
        const int32_t dh = 1 + int32_t(seed % 70);
        const auto both = BothForms(std::vector<uint8_t>(), [&](std::vector<uint8_t>& px) {
          VfImage* dst = vfCreateImage({dw, dh}, 8, 1, nullptr);
          ASSERT_NE(dst, nullptr);
          for (int32_t r = 0; r < dh; ++r) memset(dst->imageData + int64_t(r) * dst->widthStep, 0x33, size_t(dw));
          EXPECT_EQ(TWISTKIT_ecl_CropRegionGray(&img, x, y, w, h, dst, mirror, code), 0);
          for (int32_t r = 0; r < dh; ++r)
            px.insert(px.end(), dst->imageData + int64_t(r) * dst->widthStep,
                      dst->imageData + int64_t(r) * dst->widthStep + dw);
          vfReleaseImage(&dst, nullptr);
        });
        ASSERT_EQ(both.first, both.second) << "code " << code << " mirror " << mirror << " dw " << dw;
      }
}

TEST(FeatureTunedKernels, EyeCentresEqualThePortableForm) {
  for (const int32_t size : {120, 260}) {
    const int32_t W = 640, H = 480;
    std::vector<uint8_t> px(size_t(W) * H * 3 / 2, 128);
    std::mt19937 rng{uint32_t(size)};
    // Smooth blocks with noise and two dark eye-like spots per face box.
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) px[size_t(y) * W + x] = uint8_t(((x / 6) * 37 + (y / 5) * 91 + (rng() & 31)) & 255);
    for (const int32_t ex : {320 - size / 4, 320 + size / 4})
      for (int32_t y = 240 - size / 6 - 6; y < 240 - size / 6 + 6; ++y)
        for (int32_t x = ex - 10; x < ex + 10; ++x) px[size_t(y) * W + x] = 20;
    VSVL_OFFSCREEN img = {};
    img.u32PixelFormat = 0x801;
    img.i32Width = W;
    img.i32Height = H;
    img.ppu8Plane[0] = px.data();
    img.ppu8Plane[1] = px.data() + size_t(W) * H;
    img.pi32Pitch[0] = img.pi32Pitch[1] = W;
    const int32_t half = size / 2;
    const int32_t rects[8] = {320 - half, 240 - half, 320 + half, 240 + half, 30, 30, 200, 200};
    const int32_t codes[2] = {1, 3};
    const EyeCenterFaces faces = {rects, codes, 2};
    struct Found {
      std::vector<int32_t> words;
      bool operator==(const Found& o) const { return words == o.words; }
    };
    const auto both = BothForms(Found{}, [&](Found& r) {
      EyeCenterEngine* e = nullptr;
      ASSERT_EQ(VS_TWISTKIT_InitialEngine(nullptr, &e), 0);
      EyeCenterResult res = {};
      r.words.push_back(VS_TWISTKIT_EyeCenterLocation(e, &img, &faces, &res));
      r.words.push_back(res.found);
      for (int32_t i = 0; i < res.face_count; ++i) {
        const EyeCenterPair& p = res.results[i];
        r.words.insert(r.words.end(), &p.eye[0][0], &p.eye[0][0] + 8);
        r.words.push_back(p.count);
        r.words.push_back(res.flags[i]);
      }
      VS_TWISTKIT_UnInitialEngine(e);
    });
    EXPECT_TRUE(both.first == both.second) << "size " << size;
  }
}

}  // namespace
