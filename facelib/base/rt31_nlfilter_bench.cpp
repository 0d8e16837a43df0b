// Non-local-means block filter over a full-HD luma plane, in megapixels per second.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "rt31_nlfilter.h"

namespace {

void NlFilterFullHd(benchmark::State& state) {
  const int w = 1920, h = 1080, margin = 8, cell = 16;
  RT31BlockExt plane = {};
  const Rect e = {margin, margin, margin, margin};
  if (RT31BE_Init_Ex(nullptr, &plane, RT31_TYPE_U8, &e, w, h) != RT31_OK) {
    state.SkipWithError("allocation failed");
    return;
  }
  auto* px = static_cast<uint8_t*>(plane.block.pData);
  std::mt19937 rng(11);
  for (int i = 0; i < plane.block.lPitch * plane.block.lHeight; ++i) {
    px[i] = static_cast<uint8_t>(110 + (i % plane.block.lPitch) / 32 + rng() % 24);
  }
  const int mw = w / cell + 8, mh = h / cell + 8;
  std::vector<uint8_t> cells(static_cast<size_t>(mw) * mh, 200);
  const RT31NLMaskMap map = {cells.data(), mw, mh, mw, {4, 4, 4, 4}, cell, cell};
  const RT31FltBlockOpt opt = {64, 0, 0, static_cast<uint32_t>(state.range(0)), nullptr};
  for (auto _ : state) {
    const int32_t r = RT31Flt_Block(nullptr, &plane, &map, &opt, &plane);
    benchmark::DoNotOptimize(r);
  }
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(w) * h * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
  RT31BE_Release(nullptr, &plane);
}
// 0x10: radius 3 search; 0x12: radius 1; 0x17: radius 1 with the pre-filter.
BENCHMARK(NlFilterFullHd)->Arg(0x10)->Arg(0x12)->Arg(0x17)->Unit(benchmark::kMillisecond);

}  // namespace
