// VMFB_FeatureDetect per face on a 1920 x 1080 semi-planar frame, with and without
// the chin and cheek refinement.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "synth_face_renderer.h"
#include "vmfb_feature.h"

namespace {

void BM_FeatureDetect(benchmark::State& state) {
  const auto shape = synthface::FrontalShape(960, 520, 420);
  synthface::RenderOptions o;
  o.width = 1920;
  o.height = 1080;
  o.format = synthface::kNv12;
  synthface::Frame f = synthface::Render(shape, o);
  float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
  for (int i = 0; i < 39; ++i) {
    x0 = std::min(x0, shape[2 * i]);
    x1 = std::max(x1, shape[2 * i]);
    y0 = std::min(y0, shape[2 * i + 1]);
    y1 = std::max(y1, shape[2 * i + 1]);
  }
  int32_t pts[32];
  VmfbFeatureRequest q = {int32_t(x0), int32_t(y0 - 0.35f * (y1 - y0)), int32_t(x1), int32_t(y1), 1, pts,
                          int32_t(state.range(0))};
  for (auto _ : state) benchmark::DoNotOptimize(VMFB_FeatureDetect(nullptr, &f.offscreen, &q, nullptr, nullptr));
  state.SetLabel(state.range(0) == 1 ? "mode 1" : "mode 8");
}
BENCHMARK(BM_FeatureDetect)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
