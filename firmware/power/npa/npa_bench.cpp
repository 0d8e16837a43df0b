// Request throughput: synchronous scalar requests on a local max resource
// (changed and unchanged values, all on the core in one piece of work), and
// remote requests with their acknowledgement round trip through the
// resource-power processor peer.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "npa_test_support.h"
#include "rpm_test_support.h"

namespace {

// Carries the client from setup to the measured body; those lambdas capture nothing that could
// hold it.
npa_client* g_client;

void BM_LocalScalarRequests(benchmark::State& state) {
  const bool changed = state.range(0) != 0;
  // Static because the capture-free setup lambda names it and the framework is handed a pointer to
  // it.
  static npa_test::TestNode node("/bench/local", &npa_max_plugin, 1000);
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        npa_test::boot(chip);
        npa_test::on_core(chip, [] {
          npa_define_node(&node.node, nullptr, nullptr, nullptr);
          g_client = npa_create_sync_client("/bench/local", "bench", NPA_CLIENT_REQUIRED);
        });
        // A null client, from a failed creation, is reported to the harness as a failed setup.
        return g_client != nullptr;
      },
      [changed](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        npa_test::on_core(chip, [iterations, changed] {
          // Changed values run 1 to 500 and then return to 1, so neighbours always differ and stay
          // below the maximum of 1000. With the constant 7, the first request is serviced and the
          // rest complete early in npa_sync_issue, which measures the short path.
          for (uint64_t i = 0; i < iterations; ++i)
            npa_issue_scalar_request(g_client, changed ? static_cast<uint32_t>(1 + i % 500) : 7);
        });
        counters.add("requests_per_s", static_cast<double>(iterations), benchmark::Counter::kIsRate);
      });
}
// Manual time makes the library use durations reported to it instead of its own clock around the
// loop.
BENCHMARK(BM_LocalScalarRequests)->Arg(1)->Arg(0)->ArgName("changed")->UseManualTime();

void BM_RemoteRequestRoundTrips(benchmark::State& state) {
  // Static so that both capture-free lambdas can reach the host built during setup.
  static diag_test::Host* host;
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        rpm_test::boot(chip);
        host = new diag_test::Host(chip);
        host->component([] {
          npa_remote_define_resource(&rpm_test::tst0(), 0, nullptr, nullptr);
          g_client = npa_create_sync_client("/t/remote", "bench", NPA_CLIENT_REQUIRED);
        });
        return g_client != nullptr;
      },
      [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
        host->component([iterations] {
          // The same cycle of 1 to 500 keeps consecutive values different, so none takes the
          // unchanged shortcut that would skip the driver.
          for (uint64_t i = 0; i < iterations; ++i) npa_issue_scalar_request(g_client, static_cast<uint32_t>(1 + i % 500));
        });
        counters.add("round_trips_per_s", static_cast<double>(iterations), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_RemoteRequestRoundTrips)->UseManualTime();

}  // namespace
