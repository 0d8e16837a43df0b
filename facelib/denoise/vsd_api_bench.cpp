// Whole-capture figures of the denoiser, in seconds per capture: VSD_Denoise of a
// 3264 x 2448 NV21 capture in place (type 1, preset 5, as the framework runs it
// at ISO 851..1600) and VSD_NoiseAutoEst at that size, with OpenCV's
// fastNlMeansDenoising on the same luma for scale when OpenCV is linked. The
// denoiser's figures come with the portable kernel forms (argument 0) and the
// tuned ones (1); it runs on its own four workers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "rt31_tuned_test_support.h"
#include "vsd_api.h"
#include "vsd_presets.h"
#include "vsd_synth.h"

#ifdef VSD_HAVE_OPENCV_PHOTO
#include <opencv2/photo.hpp>
#endif

namespace {

// The band-851..1600 capture: the synthetic camera at preset 5's calibrated gain.
const vsdsynth::Capture& Capture3264x2448() {
  static const vsdsynth::Capture capture = [] {
    vsdsynth::Capture c;
    vsdsynth::CameraModel camera;
    camera.gain = 5.0;
    vsdsynth::RenderCapture(3264, 2448, 0xBE4C, camera, false, &c);
    return c;
  }();
  return capture;
}

void BM_VsdDenoisePreset5(benchmark::State& state) {
  KernelForm kernels(state.range(0) == 0);
  state.SetLabel(state.range(0) == 0 ? "portable" : "tuned");
  VSD_HANDLE h = nullptr;
  if (VSD_CreateHandle(nullptr, &h) != 0 || VSD_SetDenoiserType(h, 1) != 0) {
    state.SkipWithError("no denoiser");
    VSD_ReleaseHandle(h);
    return;
  }
  vsdsynth::Capture work = Capture3264x2448();
  VSVL_OFFSCREEN d = work.Descriptor();
  for (auto _ : state) {
    state.PauseTiming();
    const vsdsynth::Capture& noisy = Capture3264x2448();
    std::copy(noisy.luma.begin(), noisy.luma.end(), work.luma.begin());
    std::copy(noisy.vu.begin(), noisy.vu.end(), work.vu.begin());
    state.ResumeTiming();
    VSD_NoiseConfigFromMemory(h, vsdNoisePresets[5]);
    if (VSD_Denoise(h, &d, &d, nullptr, nullptr) != 0) state.SkipWithError("VSD_Denoise failed");
  }
  VSD_ReleaseHandle(h);
}
BENCHMARK(BM_VsdDenoisePreset5)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

void BM_VsdNoiseAutoEst(benchmark::State& state) {
  KernelForm kernels(state.range(0) == 0);
  state.SetLabel(state.range(0) == 0 ? "portable" : "tuned");
  VSD_HANDLE h = nullptr;
  if (VSD_CreateHandle(nullptr, &h) != 0) {
    state.SkipWithError("no denoiser");
    VSD_ReleaseHandle(h);
    return;
  }
  vsdsynth::Capture work = Capture3264x2448();
  const VSVL_OFFSCREEN d = work.Descriptor();
  std::vector<uint8_t> form(VSD_NOISE_CONFIG_BYTES);
  for (auto _ : state)
    if (VSD_NoiseAutoEst(h, &d, form.data()) != 0) state.SkipWithError("VSD_NoiseAutoEst failed");
  VSD_ReleaseHandle(h);
}
BENCHMARK(BM_VsdNoiseAutoEst)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

#ifdef VSD_HAVE_OPENCV_PHOTO
// OpenCV's non-local means on the same luma (h = 5, 7 x 7 patches, 21 x 21 search).
void BM_OpenCvFastNlMeansLuma(benchmark::State& state) {
  vsdsynth::Capture work = Capture3264x2448();
  const cv::Mat luma(work.height, work.width, CV_8UC1, work.luma.data());
  cv::Mat out;
  for (auto _ : state) cv::fastNlMeansDenoising(luma, out, 5.0f, 7, 21);
}
BENCHMARK(BM_OpenCvFastNlMeansLuma)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
#endif

}  // namespace
