// Data frames per host second through the whole data path: the host driver's DXE
// ring, the buffer manager, the transmit engine and the air to an access point that
// sends each frame back, and down again into the host's receive ring (1500-byte
// frames, the station associated from the host's messages). The HAL message rate to
// set beside it is wlan_transport_bench's BM_HostMessageToDispatch.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_support.h"
#include "wlan_station_road_test_support.h"

namespace {

using namespace station_road;

std::unique_ptr<Road> g_road;
sim::WlanHostDriver::TxMeta g_ap;

bool prepare(sim::Chip& chip) {
  g_road = std::make_unique<Road>(chip, 16, true);
  g_ap = g_road->associate();
  return !g_road->got_of(0, 1).empty();
}

void BM_DataFrameRoundTrip(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, prepare, [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
    Road& R = *g_road;
    const Bytes frame = qos_data(0, payload(1492, 7));
    uint64_t back = 0;
    for (uint64_t i = 0; i < iterations; ++i) {
      R.got.clear();
      R.host.send(frame, g_ap, false);
      for (int t = 0; t < 10 && R.got_of(2, 0).empty(); ++t) R.run_ms(1);
      back += R.got_of(2, 0).size();
    }
    counters.add("frames_per_s", static_cast<double>(back), benchmark::Counter::kIsRate);
  });
}
BENCHMARK(BM_DataFrameRoundTrip)->UseManualTime();

}  // namespace
