// VMFB_FeatureDetect per face on a 1920 x 1080 semi-planar frame, with and without
// the chin and cheek refinement.
#include <benchmark/benchmark.h>

#include "synth_face_renderer.h"
#include "vmfb_feature.h"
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
  for (auto _ : state) benchmark::DoNotOptimize(VMFB_FeatureDetect(nullptr, &f.offscreen, &q, nullptr, nullptr));
  state.SetLabel(state.range(0) == 1 ? "mode 1" : "mode 8");
}
BENCHMARK(BM_FeatureDetect)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
