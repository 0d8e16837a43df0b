// VMFB_FeatureDetect per face on a 1920 x 1080 semi-planar frame, with and without
// the chin and cheek refinement.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "rt31_tuned_test_support.h"
#include "synth_face_renderer.h"
#include "vmfb_feature.h"
#include "vmfb_locate.h"
#include "vmfb_test_support.h"

namespace {

void BM_FeatureDetect(benchmark::State& state) {
  const auto shape = synthface::FrontalShape(960, 520, 420);
  synthface::RenderOptions o;
  o.width = 1920;
  o.height = 1080;
  o.format = synthface::kNv12;
  synthface::Frame f = synthface::Render(shape, o);
  const vmfbtest::Box b = vmfbtest::FaceBox(shape);
  int32_t pts[32];
  VmfbFeatureRequest q = {b.l, b.t, b.r, b.b, 1, pts, int32_t(state.range(0))};
  const KernelForm form(state.range(1) == 0);
  for (auto _ : state) benchmark::DoNotOptimize(VMFB_FeatureDetect(nullptr, &f.offscreen, &q, nullptr, nullptr));
  state.SetLabel(std::string(state.range(0) == 1 ? "mode 1" : "mode 8") + (state.range(1) ? ", tuned" : ", portable"));
}
// Second argument: 0 portable kernels, 1 tuned.
BENCHMARK(BM_FeatureDetect)->ArgsProduct({{1, 8}, {0, 1}})->Unit(benchmark::kMillisecond);

// A 420-pixel face in a full-HD frame of the given layout.
synthface::Frame FullHdFace(uint32_t format) {
  synthface::RenderOptions o;
  o.width = 1920;
  o.height = 1080;
  o.format = format;
  return synthface::Render(synthface::FrontalShape(960, 520, 420), o);
}

// Times vmfb_ResampleWindow of the 480 x 480 window at (720, 280) of frame f into
// its working image (three bytes a pixel at most).
void ResampleLoop(benchmark::State& state, const synthface::Frame& f, int32_t orientation, bool portable) {
  const int32_t win[4] = {720, 280, 1199, 759};
  int32_t dw = 0, dh = 0, step = 0;
  vmfb_WorkingSize(win[2] - win[0] + 1, win[3] - win[1] + 1, orientation, &dw, &dh, &step);
  std::vector<uint8_t> out(size_t(3 * dw) * dh);
  const KernelForm form(portable);
  for (auto _ : state) {
    vmfb_ResampleWindow(&f.offscreen, win, step, dw, dh, orientation, out.data(), 3 * dw);
    benchmark::DoNotOptimize(out.data());
  }
}

// The working-window resampler alone: a 480 x 480 window of a 1920 x 1080
// semi-planar frame into its working image, per orientation (1 upright, 2 and 3
// turned, 4 upside down); second argument 0 portable kernels, 1 tuned.
void BM_ResampleWindow(benchmark::State& state) {
  const int32_t orientation = int32_t(state.range(0));
  ResampleLoop(state, FullHdFace(synthface::kNv12), orientation, state.range(1) == 0);
  state.SetLabel(std::string("orientation ") + std::to_string(orientation) + (state.range(1) ? ", tuned" : ", portable"));
}
BENCHMARK(BM_ResampleWindow)->ArgsProduct({{1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The same window of a BGR frame (format argument 0, always upright) or a YUYV
// frame (1, upright and turned); last argument 0 portable, 1 tuned.
void BM_ResampleWindowPacked(benchmark::State& state) {
  const bool yuyv = state.range(0) == 1;
  const int32_t orientation = int32_t(state.range(1));
  ResampleLoop(state, FullHdFace(yuyv ? synthface::kYuyv : synthface::kBgr), orientation, state.range(2) == 0);
  state.SetLabel(std::string(yuyv ? "YUYV" : "BGR") + ", orientation " + std::to_string(orientation) +
                 (state.range(2) ? ", tuned" : ", portable"));
}
BENCHMARK(BM_ResampleWindowPacked)
    ->ArgsProduct({{0}, {1}, {0, 1}})
    ->ArgsProduct({{1}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The same window of the BGR frame repacked as 5-6-5 (0x101, always upright);
// argument 0 portable, 1 tuned.
void BM_ResampleWindow565(benchmark::State& state) {
  synthface::Frame f = FullHdFace(synthface::kBgr);
  const int32_t W = f.width, H = f.height, pitch = 2 * W;
  std::vector<uint8_t> packed(size_t(pitch) * H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const uint8_t* p = f.plane0() + int64_t(y) * f.pitch0() + 3 * x;
      const uint32_t v = uint32_t(p[0] >> 3) | uint32_t(p[1] >> 2) << 5 | uint32_t(p[2] >> 3) << 11;
      packed[size_t(y) * pitch + 2 * x] = uint8_t(v);
      packed[size_t(y) * pitch + 2 * x + 1] = uint8_t(v >> 8);
    }
  f.bytes = packed;
  f.format = 0x101;
  f.offscreen.u32PixelFormat = 0x101;
  f.offscreen.ppu8Plane[0] = f.bytes.data();
  f.offscreen.pi32Pitch[0] = pitch;
  ResampleLoop(state, f, 1, state.range(0) == 0);
  state.SetLabel(state.range(0) ? "5-6-5, tuned" : "5-6-5, portable");
}
BENCHMARK(BM_ResampleWindow565)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Grey face crops of the colour, pair-swapped and tiled layouts: a 300-pixel face (crop
// kept at its size) and a 600-pixel one (reduced to 400), upright and turned;
// arguments: layout, turn, face, form (0 portable, 1 tuned).
void BM_CropToGray(benchmark::State& state) {
  using CropFn = VfImage* (*)(MMemMgr, const VfImage*, const int32_t*, int32_t, int32_t, int32_t*, float*);
  const CropFn turns[] = {CropToGray_0, CropToGray_90};
  const int32_t format = int32_t(state.range(0)), face = int32_t(state.range(2));
  const bool tiled = format == 0xC01;
  const int32_t bpp = tiled ? 1 : format >> 8 == 2 ? 3 : 2, W = 1280, H = 960, step = W * bpp;
  // The tiled layout keeps 512 bytes for every 16 x 16 tile.
  const std::vector<uint8_t> bytes = ExtremeBytes(tiled ? size_t(W / 16) * (H / 16) * 512 : size_t(step) * H, 3);
  const VfImage src = {VF_IMAGE_TAG, W, H, 8, bpp, step, const_cast<uint8_t*>(bytes.data())};
  const int32_t rect[4] = {200, 100, 200 + face, 100 + face};
  const KernelForm form(state.range(3) == 0);
  for (auto _ : state) {
    int32_t d = 0;
    float sc = 0;
    VfImage* g = turns[state.range(1)](nullptr, &src, rect, 1, format, &d, &sc);
    benchmark::DoNotOptimize(g);
    vfReleaseImage(&g, nullptr);
  }
  state.SetLabel(state.range(3) ? "tuned" : "portable");
}
BENCHMARK(BM_CropToGray)->ArgsProduct({{0x201, 0x101, 0x505, 0xC01}, {0, 1}, {300, 600}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
