// Clock driver throughput on the simulated chip: enable/disable pairs of a
// branch clock (each pair switches the branch, its domain's source and rail
// votes), "/clk/cpu" frequency changes between 120 and 240 MHz, and interconnect
// arbiter requests.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "clock_driver.h"
#include "icbarb.h"
#include "rpm_test_support.h"

namespace {

diag_test::Host* g_host;
ClockIdType g_clock;
npa_client_handle g_cpu;

bool boot(sim::Chip& chip) {
  rpm_test::boot(chip);
  g_host = new diag_test::Host(chip);
  g_host->component([] {
    DalDeviceHandle* h = nullptr;
    if (DAL_DeviceAttach(DALDEVICEID_CLOCK, &h) == DAL_SUCCESS) DalClock_GetClockId(h, "slvs_wlan_rfif_clk", &g_clock);
    g_cpu = npa_create_sync_client("/clk/cpu", "bench", NPA_CLIENT_REQUIRED);
  });
  return g_clock != 0 && g_cpu != nullptr;
}

void BM_ClockEnableDisablePairs(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot, [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
    g_host->component([iterations] {
      DalDeviceHandle* h = nullptr;
      DAL_DeviceAttach(DALDEVICEID_CLOCK, &h);
      for (uint64_t i = 0; i < iterations; ++i) {
        DalClock_EnableClock(h, g_clock);
        DalClock_DisableClock(h, g_clock);
      }
    });
    counters.add("pairs_per_s", static_cast<double>(iterations), benchmark::Counter::kIsRate);
  });
}
BENCHMARK(BM_ClockEnableDisablePairs)->UseManualTime();

void BM_CpuFrequencyChanges(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot, [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
    g_host->component([iterations] {
      for (uint64_t i = 0; i < iterations; ++i) npa_issue_scalar_request(g_cpu, i % 2 ? 240000 : 120000);
    });
    counters.add("changes_per_s", static_cast<double>(iterations), benchmark::Counter::kIsRate);
  });
}
BENCHMARK(BM_CpuFrequencyChanges)->UseManualTime();

// Arbiter requests on the subsystem master's route to memory, alternating between
// two bandwidths: every request moves four nodes, two bus clocks and the remote
// bandwidth of both ends, acknowledged by the resource-power processor's peer.
void BM_ArbiterRequests(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot, [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
    g_host->component([iterations] {
      static const ICBArb_MasterSlaveType pair[] = {{30, 0}};
      static npa_client_handle c = icbarb_create_client("bench", pair, 1);
      for (uint64_t i = 0; i < iterations; ++i) {
        const ICBArb_RequestType r[] = {{1, 0, i % 2 ? 400000000u : 200000000u, 50, 0}};
        icbarb_issue_request(c, r, 1);
      }
    });
    counters.add("requests_per_s", static_cast<double>(iterations), benchmark::Counter::kIsRate);
  });
}
BENCHMARK(BM_ArbiterRequests)->UseManualTime();

}  // namespace
