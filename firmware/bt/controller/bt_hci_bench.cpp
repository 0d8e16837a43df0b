// HCI through the four Bluetooth ports from the application processor's side:
// command round trips (Read Loopback Mode, answered by the HIF server) and
// looped-back ACL data in local loopback, per host second.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_support.h"
#include "boot_harness.h"

namespace {

sim::SmemPeer* g_apps;
int g_cmd = -1, g_acl = -1;

bool boot_and_open(sim::Chip& chip) {
  g_apps = &boot_harness::power_on(chip);
  boot_harness::run_boot(chip);
  g_cmd = g_apps->open_port("APPS_PYXA_BT_CMD", 6, 8192);
  g_acl = g_apps->open_port("APPS_PYXA_BT_ACL", 6, 8192);
  chip.run_until_idle();
  return g_apps->port_open(g_cmd) && g_apps->port_open(g_acl);
}

void BM_HciCommandRoundTrip(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state, boot_and_open,
      [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        static const uint8_t kRead[] = {0x01, 0x18, 0x00};
        uint64_t answered = 0;
        for (uint64_t i = 0; i < iterations; ++i) {
          g_apps->write_packet(g_cmd, kRead, sizeof kRead);
          chip.run_until_idle();
          answered += g_apps->read_packets(g_cmd).size();
        }
        counters.add("round_trips_per_s", static_cast<double>(answered), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_HciCommandRoundTrip)->UseManualTime();

void BM_AclLoopback(benchmark::State& state) {
  const uint16_t payload = static_cast<uint16_t>(state.range(0));
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        if (!boot_and_open(chip)) return false;
        static const uint8_t kLocalLoopback[] = {0x02, 0x18, 0x01, 0x01};
        g_apps->write_packet(g_cmd, kLocalLoopback, sizeof kLocalLoopback);
        chip.run_until_idle();
        return !g_apps->read_packets(g_cmd).empty();
      },
      [payload](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        // Handle 1 (the loopback link), a start fragment of `payload` data bytes.
        std::vector<uint8_t> pkt(4 + payload, 0x5a);
        pkt[0] = 0x01;
        pkt[1] = 0x20;
        pkt[2] = static_cast<uint8_t>(payload);
        pkt[3] = static_cast<uint8_t>(payload >> 8);
        uint64_t back = 0;
        for (uint64_t i = 0; i < iterations; ++i) {
          g_apps->write_packet(g_acl, pkt.data(), static_cast<uint32_t>(pkt.size()));
          chip.run_until_idle();
          back += g_apps->read_packets(g_acl).size();
          (void)g_apps->read_packets(g_cmd);  // the completed-packets events
        }
        counters.add("packets_per_s", static_cast<double>(back), benchmark::Counter::kIsRate);
        counters.add("bytes_per_s", static_cast<double>(back) * payload, benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_AclLoopback)->Arg(27)->Arg(335)->UseManualTime();

}  // namespace
