// One full inquiry (Inquiry_Length 1, 1.28 s of virtual time) with three devices in
// inquiry scan on the simulated air, through HCI to Inquiry Complete. Prints the
// host seconds per inquiry and the results the host got.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "bt_host_test_support.h"
#include "diag_test_support.h"
#include "peer_bt_device.h"

namespace {

constexpr uint64_t kMs = 19200;
std::unique_ptr<bt_test::BtHost> g_host;
std::vector<std::unique_ptr<sim::BtPeerDevice>> g_peers;

bool prepare(sim::Chip& chip) {
  diag_test::boot(chip);
  g_host = std::make_unique<bt_test::BtHost>(chip, *hostcomm_test::apps_peer(), "/dev/null");
  g_host->open();
  g_peers.clear();
  // Three devices whose scan phases are spread over the trains: some are found at
  // once, some later or not in this inquiry, as on a real air.
  for (uint32_t i = 0; i < 3; ++i) {
    sim::BtPeerDevice::Config cfg;
    cfg.bd_addr = 0x0000A0B0C0D0E000ull + i;
    cfg.clock_at_zero = 0x123456 * (i + 1) + 4096.0 * 7 * i;
    cfg.backoff_seed = 7 + i;
    g_peers.push_back(std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), cfg));
    g_peers.back()->start_inquiry_scan();
  }
  return true;
}

void BM_InquiryWithThreeDevices(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, prepare, [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& c) {
    bt_test::BtHost& host = *g_host;
    uint64_t results = 0, completes = 0;
    for (uint64_t i = 0; i < iterations; ++i) {
      host.events.clear();
      (void)host.command({0x01, 0x04, 5, 0x33, 0x8B, 0x9E, 1, 0});
      for (int k = 0; k < 40; ++k) {
        chip.run_for(50 * kMs);
        host.collect();
        bool done = false;
        for (const bt_test::Bytes& e : host.events) done |= !e.empty() && e[0] == 0x01;
        if (done) break;
      }
      for (const bt_test::Bytes& e : host.events) {
        results += !e.empty() && e[0] == 0x02;
        completes += !e.empty() && e[0] == 0x01;
      }
    }
    c.add("results_per_inquiry", static_cast<double>(results) / static_cast<double>(iterations));
    c.add("inquiries_completed", static_cast<double>(completes));
  });
}
BENCHMARK(BM_InquiryWithThreeDevices)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
