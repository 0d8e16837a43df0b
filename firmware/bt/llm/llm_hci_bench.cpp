// HCI command round trips through the link manager, per host second: Read BD_ADDR
// written by the application processor, its Command Complete read back.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "boot_harness.h"

namespace {

sim::SmemPeer* g_apps;
int g_cmd = -1;

bool boot_and_open(sim::Chip& chip) {
  g_apps = &boot_harness::power_on(chip);
  boot_harness::run_boot(chip);
  g_cmd = g_apps->open_port("APPS_PYXA_BT_CMD", 6, 8192);
  (void)g_apps->open_port("APPS_PYXA_BT_ACL", 6, 8192);
  chip.run_until_idle();
  return g_apps->port_open(g_cmd);
}

void BM_ReadBdAddrRoundTrip(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state, boot_and_open,
      [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        static const uint8_t kRead[] = {0x09, 0x10, 0x00};
        uint64_t answered = 0;
        for (uint64_t i = 0; i < iterations; ++i) {
          g_apps->write_packet(g_cmd, kRead, sizeof kRead);
          chip.run_until_idle();
          for (const auto& e : g_apps->read_packets(g_cmd)) answered += e.size() == 12 && e[3] == 0x09 && e[4] == 0x10;
        }
        counters.add("round_trips_per_s", static_cast<double>(answered), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_ReadBdAddrRoundTrip)->UseManualTime();

}  // namespace
