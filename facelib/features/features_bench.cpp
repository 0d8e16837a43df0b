/*
 * Times the face, nose, mouth and eye-centre searches and the 64-bit square root on synthetic
 * data. Each benchmark prepares its input once, creates a KernelForm from its argument and only
 * then enters the timed loop, so setup and release are not measured. Argument 0 is labelled
 * portable and 1 tuned. Fixed seeds give both runs the same input, which makes their times
 * comparable.
 */
#include <benchmark/benchmark.h>
#include <string.h>

#include <random>
#include <vector>

#include "ecl_eye_centre.h"
#include "rt31_tuned_test_support.h"
#include "vf_imgproc.h"
#include "vmfb_haar.h"

namespace {

// Each 6 by 5 block has a fixed base value, and every pixel adds 0 to 31 from the generator,
// wrapping at 256. At x 13, y 7 the base is 2 * 37 + 91 = 165, so the pixel lies between 165 and
// 196.
std::vector<uint8_t> Noise(int w, int h, uint32_t seed) {
  std::vector<uint8_t> px(size_t(w) * h);
  std::mt19937 rng(seed);
  // Smooth noise: random blocks, so that windows have a face-like range of contrast.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = uint8_t(((x / 6) * 37 + (y / 5) * 91 + (rng() & 31)) & 255);
  return px;
}

const char* FormLabel(int64_t tuned) { return tuned ? "tuned" : "portable"; }

// The noise above in a grey image of the feature locators.
VfImage* NoiseImage(int w, int h, uint32_t seed) {
  const auto px = Noise(w, h, seed);
  VfImage* img = vfCreateImage({w, h}, 8, 1, nullptr);
  // Copied row by row, because the image's rows are widthStep bytes apart while the noise is
  // packed. The caller must release the image.
  for (int y = 0; y < h; ++y) memcpy(img->imageData + y * img->widthStep, &px[size_t(y) * w], w);
  return img;
}

void BM_FaceSearchMode0(benchmark::State& state) {
  const int w = 160, h = 120;
  VfImage* img = NoiseImage(w, h, 1);
  VfImage* mask = vfCreateImage({w / 2, h / 2}, 8, 1, nullptr);
  // Fills the half-size mask with ones, honouring its own row step.
  for (int y = 0; y < h / 2; ++y) memset(mask->imageData + y * mask->widthStep, 1, w / 2);
  VfHidCascade* c = vmfb_LoadHidCascade(nullptr, vfFaceModel);
  int32_t rects[8];
  const KernelForm form(state.range(0) == 0);
  for (auto _ : state) benchmark::DoNotOptimize(vmfb_SearchHaarObjects(nullptr, img, mask, c, rects, 0));
  state.SetLabel(FormLabel(state.range(0)));
  vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
  vfReleaseImage(&mask, nullptr);
  vfReleaseImage(&img, nullptr);
}
// The face search (mode 0): its second pass keeps one window at a time.
BENCHMARK(BM_FaceSearchMode0)->Arg(0)->Arg(1);

// The nose cascade over every window of a 160 x 120 plane at scale 1.3, one row
// at a time; argument 0 portable, 1 tuned.
void BM_NoseCascadeRows(benchmark::State& state) {
  const int w = 160, h = 120;
  VfImage* img = NoiseImage(w, h, 3);
  VfImage* sum = vfCreateImage({w + 1, h + 1}, 32 | VF_DEPTH_SIGN, 1, nullptr);
  VfImage* sq = vfCreateImage({w + 1, h + 1}, 32 | VF_DEPTH_SIGN, 1, nullptr);
  vfIntegral(img, sum, sq);
  VfHidCascade* c = vmfb_LoadHidCascade(nullptr, vfNoseModel);
  vmfb_vfSetImagesForHidCascade(c, sum, sq, 1.3, 0);
  const int32_t cols = w - c->real_width - 2, rows = h - c->real_height - 2;
  std::vector<int32_t> xs(cols), res(cols);
  // Lists every column once, so that a single call evaluates a whole row; res needs one slot per
  // entry.
  for (int32_t x = 0; x < cols; ++x) xs[x] = x;
  const KernelForm form(state.range(0) == 0);
  for (auto _ : state)
    for (int32_t y = 0; y < rows; ++y) vmfb_RunHidCascadeRow(c, xs.data(), cols, y, 0, res.data());
  // Counts windows, so the reported rate is windows per second and does not depend on the grid
  // size alone.
  state.SetItemsProcessed(state.iterations() * int64_t(rows) * cols);
  state.SetLabel(FormLabel(state.range(0)));
  vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
  vfReleaseImage(&sq, nullptr);
  vfReleaseImage(&sum, nullptr);
  vfReleaseImage(&img, nullptr);
}
BENCHMARK(BM_NoseCascadeRows)->Arg(0)->Arg(1);

// The nose and mouth searches of the feature locators (modes 2 and 3).
void BM_NoseMouthSearch(benchmark::State& state) {
  VfImage* img = NoiseImage(96, 72, 4);
  VfHidCascade* nose = vmfb_LoadHidCascade(nullptr, vfNoseModel);
  VfHidCascade* mouth = vmfb_LoadHidCascade(nullptr, vfMouthModel);
  int32_t rects[8];
  const KernelForm form(state.range(0) == 0);
  // One iteration runs both searches, so the time shown is their sum.
  for (auto _ : state) {
    benchmark::DoNotOptimize(vmfb_SearchHaarObjects(nullptr, img, nullptr, nose, rects, 2));
    benchmark::DoNotOptimize(vmfb_SearchHaarObjects(nullptr, img, nullptr, mouth, rects, 3));
  }
  state.SetLabel(FormLabel(state.range(0)));
  vmfb_vfReleaseHidHaarClassifierCascade(&mouth, nullptr);
  vmfb_vfReleaseHidHaarClassifierCascade(&nose, nullptr);
  vfReleaseImage(&img, nullptr);
}
BENCHMARK(BM_NoseMouthSearch)->Arg(0)->Arg(1);

// The exact 64-bit root of window contrasts, bitwise and through the floating root.
void BM_Sqrt64(benchmark::State& state) {
  std::vector<uint64_t> v(1024);
  std::mt19937_64 rng(5);
  // The shift keeps values below 2^56. They are drawn before timing, so the generator's cost is
  // not measured.
  for (auto& x : v) x = rng() >> 8;
  const KernelForm form(state.range(0) == 0);
  for (auto _ : state)
    for (const uint64_t x : v) benchmark::DoNotOptimize(vmfb_vfSqrt64(uint32_t(x), uint32_t(x >> 32)));
  state.SetItemsProcessed(state.iterations() * int64_t(v.size()));
  state.SetLabel(FormLabel(state.range(0)));
}
BENCHMARK(BM_Sqrt64)->Arg(0)->Arg(1);

void BM_EyeCenterLocationPerFace(benchmark::State& state) {
  const int w = 320, h = 240;
  auto px = Noise(w, h, 2);
  VSVL_OFFSCREEN img = {};
  img.u32PixelFormat = 0x801;
  img.i32Width = w;
  img.i32Height = h;
  // The descriptor points into px, which must stay alive and keep its size until the last call.
  // Its rows are packed, so the pitch equals the width.
  img.ppu8Plane[0] = px.data();
  img.pi32Pitch[0] = w;
  EyeCenterEngine* e = nullptr;
  VS_TWISTKIT_InitialEngine(nullptr, &e);
  const int32_t rect[4] = {80, 40, 240, 200};
  const int32_t code = 1;
  // Holds pointers to rect and code, which must therefore outlive the loop.
  EyeCenterFaces faces = {rect, &code, 1};
  EyeCenterResult res;
  const KernelForm form(state.range(0) == 0);
  for (auto _ : state) benchmark::DoNotOptimize(VS_TWISTKIT_EyeCenterLocation(e, &img, &faces, &res));
  state.SetLabel(FormLabel(state.range(0)));
  VS_TWISTKIT_UnInitialEngine(e);
}
BENCHMARK(BM_EyeCenterLocationPerFace)->Arg(0)->Arg(1);

}  // namespace
