// The preview soften engine on a 1080p NV21 frame with one synthetic face, with
// the engine's pool of 4 workers and with a pool of 1.
//
// Budget: 3 ms on one core. Pinned to one core (fastest of several repetitions, shared machine):
// 53.5 - 54.1 ms with the per-pixel pyramid steps this started from, 2.5 - 3.5 ms with the
// row-wise steps and the NEON rows of the pyramid, block filter and U stretch (README.md has
// the table).
#include <benchmark/benchmark.h>

#include "synth_face_renderer.h"
#include "veg_engine.h"

namespace {

void BM_VegSkinSoften(benchmark::State& state) {
  synthface::RenderOptions opt;
  opt.width = 1920, opt.height = 1080, opt.format = synthface::kNv21;
  synthface::Frame f = synthface::Render(synthface::FrontalShape(960, 540, 540), opt);
  VegEngine* e = VEG_SkinSoften_Init(nullptr);
  if (state.range(0) != 4) {
    mcvParallelUninit(e->pPool);
    e->pPool = mcvParallelInit(nullptr, static_cast<uint32_t>(state.range(0)));
  }
  for (auto _ : state) {
    VegParams p{18, 18, 40, 1, 0, 0};
    benchmark::DoNotOptimize(VEG_SkinSoften(e, &f.offscreen, nullptr, nullptr, &p));
  }
  VEG_SkinSoften_UnInit(e);
}
BENCHMARK(BM_VegSkinSoften)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
