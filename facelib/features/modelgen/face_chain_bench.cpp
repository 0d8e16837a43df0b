// The face chain on the held-out portraits of real photos: prints the figures
// (errors over the teacher's inter-ocular distance, as face_chain_figures does),
// then times the outline step (fot_search detect and refine, handle kept) and the
// feature detection per face from the still detector's box (scale 16).
#include <benchmark/benchmark.h>
#include <stdio.h>

#include "face_chain.h"

namespace {

using namespace facechain;

std::vector<Portrait> g_all;
std::vector<std::pair<const Portrait*, Box>> g_boxes;

void BM_OutlineStepPerFace(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SearchSecondsPerFace(g_boxes, int32_t(state.range(0)), 1));
  state.counters["faces"] = double(g_boxes.size());
  state.SetLabel(state.range(0) ? "39 points, per pass over the faces" : "10 points, per pass over the faces");
}
BENCHMARK(BM_OutlineStepPerFace)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_FeatureDetectPerPass(benchmark::State& state) {
  std::vector<int32_t> pts;
  for (auto _ : state)
    for (const auto& b : g_boxes) benchmark::DoNotOptimize(FeaturePoints(*b.first, b.second, &pts));
  state.counters["faces"] = double(g_boxes.size());
}
BENCHMARK(BM_FeatureDetectPerPass)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!LoadPortraits(FACE_CHAIN_TEACHER_FILE, &g_all)) {
    fprintf(stderr, "cannot read the portraits of %s\n", FACE_CHAIN_TEACHER_FILE);
    return 1;
  }
  std::vector<const Portrait*> held;
  for (const Portrait& p : g_all)
    if (!p.training) held.push_back(&p);
  printf("held-out faces: %zu\n", held.size());
  PrintFigures(held);
  for (const Portrait* p : held) {
    Box b;
    if (StillDetectorBox(*p, 16, &b)) g_boxes.push_back({p, b});
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
