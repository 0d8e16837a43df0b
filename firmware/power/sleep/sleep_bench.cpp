// Solver runs per host second, and full sleep cycles (entry, solver, mode 2 entered
// and left, with the power manager's collapse hooks) per host second on virtual time
// in the whole image.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "npa_test_support.h"
#include "rpm_test_support.h"
#include "sleep.h"
#include "sleep_test_support.h"
#include "ubsp.h"
#include "sleep_target.h"

namespace {

void BM_SolverRuns(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        npa_test::boot(chip, [] {
          // The shared CMEM records ("cpu_vdd" takes two) as the boot sets them up.
          ubsp_cmem_init(0x600);
          sleep_framework_init();
          static const char* const lprs[] = {"cpu_vdd", "cxo", "rpm", "kvt_pm", "kvt_ubsp"};
          for (const char* name : lprs) {
            npa_client_handle c = npa_create_sync_client("/sleep/lpr", name, NPA_CLIENT_REQUIRED);
            sleep_lpr_register_by_name(name, c);
            npa_issue_scalar_request(c, 0x3);
          }
        });
        return sleep_registry_enabled_count() == 3;
      },
      [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        npa_test::on_core(chip, [iterations] {
          static const uint64_t durations[] = {0x62BD4, 0x62BD5, 0x7D19A, 0xE6A3};
          sleep_solver_output out{};
          for (uint64_t i = 0; i < iterations; ++i) {
            sleep_solver_input in = {0xFFFFFFFFu, durations[i & 3], ~0ull, sleep_registry(), static_cast<uint32_t>(i + 1), 0, 0};
            sleep_solver_run(&in, &out);
          }
          benchmark::DoNotOptimize(out.count);
        });
        counters.add("solves_per_s", static_cast<double>(iterations), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_SolverRuns)->UseManualTime();

void BM_SleepCycles(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        rpm_test::boot(chip);
        diag_test::Host host(chip);
        // The power manager enabled "kvt_pm"; with the radios idle it lets the core
        // collapse.
        sleep_test::component(chip, [] { sleep_test::radios_idle(); });
        return sleep_os_idle_index() == SLEEP_IDLE_DEFAULT;
      },
      [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        const uint64_t target = sleep_target_collapses() + iterations;
        chip.run_until([target] { return sleep_target_collapses() >= target; }, 19200ull * 1000 * 3600);
        counters.add("cycles_per_s", static_cast<double>(iterations), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_SleepCycles)->UseManualTime();

}  // namespace
