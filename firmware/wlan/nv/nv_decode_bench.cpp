// NV decoding on virtual-time firmware: the encoded built-in image downloaded on
// "WLAN_CTRL" in eight fragments and decoded into the cache, per host second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.h"
#include "peer_nv_download.h"
#include "wlan_test_support.h"

namespace {

sim::SmemPeer* g_apps;
int g_wlan = -1;

bool boot_and_open(sim::Chip& chip) {
  g_apps = &diag_test::boot(chip);
  g_wlan = g_apps->open_port("WLAN_CTRL", 6, 8192);
  g_apps->open_port("SELVARN_CTRL", 6, 8192);
  chip.run_until_idle();
  return g_apps->port_open(g_wlan);
}

void BM_EncodedDefaultsDownloadAndDecode(benchmark::State& state) {
  std::ifstream f(std::string(WLAN_NV_GENERATED_DIR) + "/nv_defaults_encoded.bin", std::ios::binary);
  const std::vector<uint8_t> image(std::istreambuf_iterator<char>(f), {});
  const auto msgs = sim::nv_download_messages(
      image, sim::nv_fragment_sizes(static_cast<uint32_t>(image.size()), 4080), sim::NvRoute::kHalMessage);
  sim::bench::run_on_fresh_chip(state, boot_and_open,
                                [&](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t images = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    size_t answers = 0;
                                    for (const auto& m : msgs) {
                                      g_apps->write_packet(g_wlan, m.data(), static_cast<uint32_t>(m.size()));
                                      chip.run_until_idle();
                                      answers += g_apps->read_packets(g_wlan).size();
                                    }
                                    images += answers == msgs.size();
                                  }
                                  counters.add("images_per_s", static_cast<double>(images),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_EncodedDefaultsDownloadAndDecode)->UseManualTime();

}  // namespace
