// WLAN transport throughput on virtual-time firmware, per host second: host
// messages from the peer's write to their dispatch (64 bytes and 4 KB), and
// NV fragment round trips on the control channel.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "hal_msg.h"
#include "wlan_test_support.h"

namespace {

sim::SmemPeer* g_apps;
int g_wlan = -1;
int g_ctrl = -1;

bool boot_and_open(sim::Chip& chip) {
  g_apps = &diag_test::boot(chip);
  g_wlan = g_apps->open_port("WLAN_CTRL", 6, 8192);
  g_ctrl = g_apps->open_port("SELVARN_CTRL", 6, 8192);
  chip.run_until_idle();
  return g_apps->port_open(g_wlan) && g_apps->port_open(g_ctrl);
}

uint32_t history_since(uint32_t from) {
  return (halMsgHistory.index + HAL_MSG_HISTORY_ENTRIES - from) % HAL_MSG_HISTORY_ENTRIES;
}

void BM_HostMessageToDispatch(benchmark::State& state) {
  const uint32_t len = static_cast<uint32_t>(state.range(0));
  sim::bench::run_on_fresh_chip(state, boot_and_open,
                                [len](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  std::vector<uint8_t> m = wlan_test::hal_msg(50, len);  // an indication id: no answer
                                  uint64_t dispatched = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    uint32_t before = halMsgHistory.index;
                                    g_apps->write_packet(g_wlan, m.data(), len);
                                    chip.run_until_idle();
                                    dispatched += history_since(before);
                                  }
                                  counters.add("messages_per_s", static_cast<double>(dispatched),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_HostMessageToDispatch)->Arg(64)->Arg(4096)->UseManualTime();

void BM_NvFragmentRoundTrip(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_open,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  std::vector<uint8_t> m(16 + 4000, 0);
                                  const uint32_t words[2] = {0x01000002, static_cast<uint32_t>(m.size())};
                                  std::memcpy(m.data(), words, sizeof words);
                                  m[10] = 1;  // the last fragment: answered
                                  m[12] = 4000 & 0xff;
                                  m[13] = 4000 >> 8;
                                  uint64_t answers = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    g_apps->write_packet(g_ctrl, m.data(), static_cast<uint32_t>(m.size()));
                                    chip.run_until_idle();
                                    answers += g_apps->read_packets(g_ctrl).size();
                                  }
                                  counters.add("round_trips_per_s", static_cast<double>(answers),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_NvFragmentRoundTrip)->UseManualTime();

}  // namespace
