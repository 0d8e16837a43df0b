// Router round trips through the echo server {0x100, 0x100}: the application
// processor's router peer sends DATA, the firmware's router delivers it to the
// echo server and the reply comes back over the same "IPCRTR" port.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "ipc_router_test_support.h"

namespace {

void BM_RouterEcho(benchmark::State& state) {
  const uint32_t len = static_cast<uint32_t>(state.range(0));
  static ipc_router_test::Rig* rig = nullptr;
  static uint32_t echo = 0;
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        rig = new ipc_router_test::Rig(ipc_router_test::boot(chip));
        sim::RouterPeer::Server s{};
        if (!rig->ra->find_server(0x100, 0x100, &s)) return false;
        echo = s.port;
        return true;
      },
      [len](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        std::vector<uint8_t> payload(len, 0x5a);
        uint64_t replies = 0;
        for (uint64_t i = 0; i < iterations; ++i) {
          while (!rig->ra->send_data(0x20, 7, echo, payload)) chip.run_for(1000);
          chip.run_until([&] { return !rig->ra->received.empty(); }, 19200000);
          replies += rig->ra->take_data(0x20).size();
          rig->ra->received.clear();
        }
        counters.add("round_trips_per_s", static_cast<double>(replies), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_RouterEcho)->Arg(64)->Arg(4096)->UseManualTime();

}  // namespace
