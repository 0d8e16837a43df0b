// Debug messages per host second: a firmware task sends them, the diag task
// drains and frames them, the diag host decodes them into records.
#include <benchmark/benchmark.h>

#include "diag_test_support.h"

namespace {

const msg_const_record kMsg = {10, 5, MSG_LEGACY_HIGH, "bench %d %d %d", "diag_bench"};

void BM_MessagesToDecodedRecords(benchmark::State& state) {
  static sim::Chip chip;
  static diag_test::Host* host = nullptr;
  if (!host) {
    diag_test::boot(chip);
    host = new diag_test::Host(chip);
    host->connect();
    host->enable_messages();
  }
  for (auto _ : state) {
    host->component([] {
      for (uint32_t i = 0; i < 100; ++i) msg_send_args_3(&kMsg, i, 1, 2);
    });
    host->decoder.messages.clear();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100);
}
BENCHMARK(BM_MessagesToDecodedRecords);

}  // namespace
