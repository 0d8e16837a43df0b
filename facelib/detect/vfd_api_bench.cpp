// Painted-face benchmarks: the face pattern of the tests painted on a flat
// grey picture, with the built-in models. A flat picture leaves almost every
// window at the cascades' first stages, so these figures flatter the detector
// by 10 to 50 times against real photos; they are kept for their trend only.
// The honest figures are the photo benchmarks (facelib_detect_photo_bench).
#include <benchmark/benchmark.h>

#include "vfd_api.h"
#include "vfd_test_support.h"

namespace {

using namespace vfdtest;

// The framework's per-capture cost: create, detect once, release, on an
// 8-megapixel NV21 capture at scale 30 with the built-in models.
void BM_PaintedFace_CreateDetectRelease3264x2448(benchmark::State& state) {
  vfdSetModelSetForTesting(nullptr);
  Picture p(3264, 2448);
  p.Face(1200, 900, 500);
  Frame f(p, 0x802);
  FDRect rects[40];
  int32_t codes[40];
  for (auto _ : state) {
    void* h = nullptr;
    VFD_InitialFaceEngine(nullptr, &h, 8, 30, 10);
    FaceDetectResult r{rects, 0, codes};
    VFD_StillImageFaceDetection(nullptr, h, &f.d, &r, nullptr, nullptr);
    VFD_UninitialFaceEngine(nullptr, h);
  }
}
BENCHMARK(BM_PaintedFace_CreateDetectRelease3264x2448)->Unit(benchmark::kMillisecond);

void BM_PaintedFace_Detect640x480(benchmark::State& state) {
  vfdSetModelSetForTesting(nullptr);
  Picture p(640, 480);
  p.Face(200, 150, 120);
  Frame f(p, 0x801);
  void* h = nullptr;
  VFD_InitialFaceEngine(nullptr, &h, 8, 30, 10);
  FDRect rects[40];
  int32_t codes[40];
  for (auto _ : state) {
    FaceDetectResult r{rects, 0, codes};
    VFD_StillImageFaceDetection(nullptr, h, &f.d, &r, nullptr, nullptr);
  }
  VFD_UninitialFaceEngine(nullptr, h);
}
BENCHMARK(BM_PaintedFace_Detect640x480)->Unit(benchmark::kMillisecond);

}  // namespace
