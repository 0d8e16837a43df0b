// RAM logs per host second: printf records written into a log by a firmware
// task, and records read back and formatted into text.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "diag_test_support.h"
#include "ulog.h"

namespace {

ULogHandle g_log;
diag_test::Host* g_host;

bool Boot(sim::Chip& chip) {
  diag_test::boot(chip);
  g_host = new diag_test::Host(chip);
  g_host->component([] { ULogCore_LogCreate(&g_log, "BenchLog", 65536, ULOG_MEMORY_DEFAULT, ULOG_LOCK_OS); });
  return g_log != nullptr;
}

void BM_PrintfRecordsWritten(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, Boot, [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
    uint64_t written = 0;
    for (uint64_t i = 0; i < iterations; ++i) {
      g_host->component([&] {
        for (uint32_t k = 0; k < 1000; ++k)
          written += ULogFront_RealTimePrintf(g_log, 3, "bench %d %d 0x%x", k, 1, 2) == ULOG_R_OK;
      });
    }
    counters.add("records_per_s", static_cast<double>(written), benchmark::Counter::kIsRate);
  });
}
BENCHMARK(BM_PrintfRecordsWritten)->UseManualTime();

void BM_RecordsReadAndFormatted(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, Boot, [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
    uint64_t formatted = 0;
    for (uint64_t i = 0; i < iterations; ++i) {
      g_host->component([&] {
        for (uint32_t k = 0; k < 1000; ++k) ULogFront_RealTimePrintf(g_log, 3, "bench %d %d 0x%x", k, 1, 2);
        static char buf[4096];
        char text[256];
        for (;;) {
          uint32_t n = 0;
          ULogCore_Read(g_log, sizeof buf, buf, &n);
          if (n <= 4) break;
          for (uint32_t at = 4, len = 0; at < n; at += len, ++formatted)
            if (ULogCore_MsgFormat(g_log, buf + at, text, sizeof text, &len) != ULOG_R_OK) return;
        }
      });
    }
    counters.add("records_per_s", static_cast<double>(formatted), benchmark::Counter::kIsRate);
  });
}
BENCHMARK(BM_RecordsReadAndFormatted)->UseManualTime();

}  // namespace
