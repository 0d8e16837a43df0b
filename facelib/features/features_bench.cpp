#include <benchmark/benchmark.h>
#include <string.h>

#include <random>
#include <vector>

#include "ecl_eye_centre.h"
#include "vmfb_haar.h"

namespace {

std::vector<uint8_t> Noise(int w, int h, uint32_t seed) {
  std::vector<uint8_t> px(size_t(w) * h);
  std::mt19937 rng(seed);
  // Smooth noise: random blocks, so that windows have a face-like range of contrast.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = uint8_t(((x / 6) * 37 + (y / 5) * 91 + (rng() & 31)) & 255);
  return px;
}

void BM_FaceSearchMode0(benchmark::State& state) {
  const int w = 160, h = 120;
  auto px = Noise(w, h, 1);
  VfImage* img = vfCreateImage({w, h}, 8, 1, nullptr);
  for (int y = 0; y < h; ++y) memcpy(img->imageData + y * img->widthStep, &px[size_t(y) * w], w);
  VfImage* mask = vfCreateImage({w / 2, h / 2}, 8, 1, nullptr);
  for (int y = 0; y < h / 2; ++y) memset(mask->imageData + y * mask->widthStep, 1, w / 2);
  VfHidCascade* c = vmfb_LoadHidCascade(nullptr, vfFaceModel);
  int32_t rects[8];
  for (auto _ : state) benchmark::DoNotOptimize(vmfb_SearchHaarObjects(nullptr, img, mask, c, rects, 0));
  vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
  vfReleaseImage(&mask, nullptr);
  vfReleaseImage(&img, nullptr);
}
BENCHMARK(BM_FaceSearchMode0);

void BM_EyeCenterLocationPerFace(benchmark::State& state) {
  const int w = 320, h = 240;
  auto px = Noise(w, h, 2);
  VSVL_OFFSCREEN img = {};
  img.u32PixelFormat = 0x801;
  img.i32Width = w;
  img.i32Height = h;
  img.ppu8Plane[0] = px.data();
  img.pi32Pitch[0] = w;
  EyeCenterEngine* e = nullptr;
  VS_TWISTKIT_InitialEngine(nullptr, &e);
  const int32_t rect[4] = {80, 40, 240, 200};
  const int32_t code = 1;
  EyeCenterFaces faces = {rect, &code, 1};
  EyeCenterResult res;
  for (auto _ : state) benchmark::DoNotOptimize(VS_TWISTKIT_EyeCenterLocation(e, &img, &faces, &res));
  VS_TWISTKIT_UnInitialEngine(e);
}
BENCHMARK(BM_EyeCenterLocationPerFace);

}  // namespace
