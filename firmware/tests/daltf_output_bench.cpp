// Test output per host second: DalTF_Printf lines into the output queue from a
// firmware task, and output records the host reads back one per request (mode 6).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "daltf_test_support.h"
#include "tf_internal.h"

namespace {

daltf_test::Tool* tool = nullptr;

bool boot_with_tool(sim::Chip& chip) {
  diag_test::boot(chip);
  tool = new daltf_test::Tool(chip);
  return true;
}

void BM_PrintfLinesIntoTheQueue(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        boot_with_tool(chip);
        // The queue drops its oldest lines, so the host need not read while lines go in.
        tool->host.component([] { tf_output_set_overwrite(1); });
        return true;
      },
      [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
        uint64_t lines = 0;
        for (uint64_t i = 0; i < iterations; ++i) {
          tool->host.component([&] {
            for (uint32_t k = 0; k < 1000; ++k)
              lines +=
                  DalTF_Printf(TF_PRINTF_RESERVED, "[SAMPLE] bench line %4u of the run", k) == 0;
          });
        }
        counters.add("lines_per_s", static_cast<double>(lines), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_PrintfLinesIntoTheQueue)->UseManualTime();

void BM_OutputRecordsReadByTheHost(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state, boot_with_tool, [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
        uint64_t records = 0;
        for (uint64_t i = 0; i < iterations; ++i) {
          tool->host.component([] {
            for (uint32_t k = 0; k < 100; ++k)
              DalTF_Printf(TF_PRINTF_RESERVED, "[SAMPLE] bench line %4u of the run", k);
          });
          records += tool->drain().size();
        }
        counters.add("records_per_s", static_cast<double>(records), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_OutputRecordsReadByTheHost)->UseManualTime();

}  // namespace
