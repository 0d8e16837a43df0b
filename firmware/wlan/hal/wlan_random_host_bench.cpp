// Seeded random host messages (wlan_random_host.h), seeds 1-10 x 50,000 messages, each
// seed on its own chip: the halts (0 expected), the messages sent and the STOPs among
// them, per seed.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_support.h"
#include "wlan_random_host.h"

namespace {

void BM_RandomHostMessages(benchmark::State& state) {
  const auto seed = static_cast<uint32_t>(state.range(0));
  sim::bench::run_on_fresh_chip(
      state, [](sim::Chip&) { return true; },
      [seed](sim::Chip& chip, uint64_t, sim::bench::Counters& counters) {
        const wlan_random_host::Result r = wlan_random_host::run(chip, seed, 50000);
        if (r.halted) std::printf("seed %u halted: %s\n", seed, r.halt.c_str());
        counters.add("halts", r.halted ? 1 : 0);
        counters.add("messages", r.sent);
        counters.add("stops", r.stops);
      });
}
BENCHMARK(BM_RandomHostMessages)->DenseRange(1, 10)->Iterations(1)->UseManualTime();

}  // namespace
