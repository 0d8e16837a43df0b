// SLM jobs posted and dispatched per host second, on virtual-time firmware: a
// batch of 64 jobs posted from a task, then dispatched on the MTP workloop.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "slm_test_support.h"
#include "wlan_test_support.h"

namespace {

wlan_test::Rig* g_rig;

bool boot_and_start(sim::Chip& chip) {
  g_rig = new wlan_test::Rig(chip);  // lives as long as the benchmark's child
  return g_rig->open_and_start().size() == 1 && slmGlobalCtx.initialised;
}

void BM_SlmJobPostAndDispatch(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_start,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t dispatched = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    const uint32_t mark = slm_test::history_mark();
                                    g_rig->host.component([] {
                                      uint8_t job[SLM_JOB_LEN] = {70};
                                      for (int k = 0; k < 64; ++k) slmJobPost(job, 1);
                                    });
                                    chip.run_until_idle();
                                    dispatched += slm_test::jobs_since(mark).size();
                                  }
                                  counters.add("jobs_per_s", static_cast<double>(dispatched),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_SlmJobPostAndDispatch)->UseManualTime();

}  // namespace
