// Resource-power request round trips per host second: a firmware task posts an
// active-set request and waits on its barrier, the RPM peer acknowledging each.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "rpmclient.h"
#include "tf_kvt_test_support.h"

namespace {

kvt_test::Suite* suite = nullptr;

bool boot_with_rpm(sim::Chip& chip) {
  suite = new kvt_test::Suite(chip, true);
  return suite->rpm != nullptr;
}

void BM_RpmPostBarrierRoundTrips(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_with_rpm, [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
    static uint64_t done;
    done = 0;
    for (uint64_t i = 0; i < iterations; ++i) {
      suite->tool.host.component([] {
        kvp* k = kvp_create(0);
        for (uint32_t v = 0; v < 10; ++v) {
          kvp_clear(k);
          const uint32_t value = (v & 1) + 1;  // alternates, so every post sends
          kvp_put(k, 0x00006e65, 4, &value);   // "en"
          const uint32_t id = rpm_post_request(RPM_ACTIVE_SET, 0x63707362, 0, k);  // "bspc"
          if (id && rpm_barrier(id) == 0) ++done;
        }
        kvp_destroy(k);
      });
    }
    counters.add("round_trips_per_s", static_cast<double>(done), benchmark::Counter::kIsRate);
  });
}
BENCHMARK(BM_RpmPostBarrierRoundTrips)->UseManualTime();

}  // namespace
