#include <benchmark/benchmark.h>

#include "vfm_workers.h"

namespace {

int32_t emptyJob(void*) { return 0; }

// Round trip of one run with empty jobs: the pool's cost per preview frame.
void BM_DoWorkParallelEmpty(benchmark::State& state) {
  void* pool = nullptr;
  vfmThread_Init(nullptr, &pool);
  void* args[2] = {nullptr, nullptr};
  for (auto _ : state) vfmDoWork_Parallel(pool, emptyJob, args, 2);
  vfmThread_UnInit(pool);
}
BENCHMARK(BM_DoWorkParallelEmpty);

}  // namespace
