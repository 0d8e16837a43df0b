// Debug messages per host second: a firmware task sends them, the diag task
// drains and frames them, the diag host decodes them into records.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "diag_test_support.h"

namespace {

const msg_const_record kMsg = {10, 5, MSG_LEGACY_HIGH, "bench %d %d %d", "diag_bench"};

void BM_MessagesToDecodedRecords(benchmark::State& state) {
  static diag_test::Host* host = nullptr;
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        diag_test::boot(chip);
        host = new diag_test::Host(chip);
        host->connect();
        host->enable_messages();
        return true;
      },
      [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
        uint64_t decoded = 0;
        for (uint64_t i = 0; i < iterations; ++i) {
          host->component([] {
            for (uint32_t k = 0; k < 100; ++k) msg_send_args_3(&kMsg, k, 1, 2);
          });
          decoded += host->decoder.messages.size();
          host->decoder.messages.clear();
        }
        counters.add("messages_per_s", static_cast<double>(decoded), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_MessagesToDecodedRecords)->UseManualTime();

}  // namespace
