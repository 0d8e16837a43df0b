// The simulated air with bit-level coding on: a master link streaming DH5 both
// ways between the baseband model and the remote device (every packet encoded,
// whitened, decoded and checked on each side). Figures: virtual seconds per host
// second, and the bytes each side took per virtual second.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bt_air_test_support.h"
#include "peer_bt_device.h"

namespace {

using namespace bt_air_test;

constexpr uint8_t kDh5 = 15;

void BM_AirStreamsDh5BothWays(benchmark::State& state) {
  Air t;
  t.piconet(kChipAddr);
  sim::BtPeerDevice::Config cfg;
  cfg.bd_addr = kPeerAddr;
  cfg.master_addr = kChipAddr;
  cfg.clock_at_zero = 1000;
  cfg.piconet_offset = -1000;
  cfg.tx_type = kDh5;
  sim::BtPeerDevice peer(t.bb, t.chip.clock(), cfg);
  const std::vector<uint8_t> payload = l2cap(339);
  uint64_t chip_taken = 0, exchanges = 0;
  uint8_t seqn = 0, arqn = 0;
  const uint64_t virtual_start = t.chip.clock().now();
  const auto host_start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (peer.pending_fragments() < 2) peer.send_l2cap(payload);
    const uint32_t clock = t.send(kDh5, arqn, seqn, payload);
    const uint32_t status = t.answer(clock, 5, 5);
    arqn = (status & sim::BtBaseband::kRxPayload) && !(status & sim::BtBaseband::kRxCrcError) ? 1 : 0;
    chip_taken += arqn ? t.header().length : 0;
    seqn ^= 1;
    ++exchanges;
  }
  const double host_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start).count();
  const double virtual_s = static_cast<double>(t.chip.clock().now() - virtual_start) / 19.2e6;
  uint64_t peer_taken = 0;
  for (const auto& p : peer.l2cap_received()) peer_taken += p.size();
  state.counters["virtual_s_per_host_s"] = virtual_s / host_s;
  state.counters["chip_rx_bytes_per_virtual_s"] = static_cast<double>(chip_taken) / virtual_s;
  state.counters["peer_rx_bytes_per_virtual_s"] = static_cast<double>(peer_taken) / virtual_s;
  state.counters["exchanges"] = static_cast<double>(exchanges);
}
BENCHMARK(BM_AirStreamsDh5BothWays)->Iterations(2000);

}  // namespace
