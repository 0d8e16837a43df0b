// 1500-byte frames copied through the DXE's firmware channel per host second, on
// virtual-time firmware: memory to a queue-6 chain, and the chain back to memory.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_support.h"
#include "pwrsave_dma.h"
#include "wlan_test_support.h"

namespace {

wlan_test::Rig* g_rig;
uint8_t* g_buf;

bool boot_and_start(sim::Chip& chip) {
  g_rig = new wlan_test::Rig(chip);  // lives as long as the benchmark's child
  if (g_rig->open_and_start().size() != 1) return false;
  g_rig->host.component([] {
    DALSYS_Malloc(4096, reinterpret_cast<void**>(&g_buf));
    std::memset(g_buf, 0, 4096);
    g_buf[14] = 128;          // MPDU header offset 128
    g_buf[18] = 1500 & 0xff;  // MPDU length 1500
    g_buf[19] = 1500 >> 8;
  });
  return g_buf != nullptr;
}

void BM_DxeCopy1500BothWays(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_start,
                                [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t frames = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    g_rig->host.component([&] {
                                      for (int k = 0; k < 16; ++k) {
                                        if (PwrSaveUtility_ConvertMem2BDPDU(g_buf, 128 + 1500, 6) == 0) ++frames;
                                        if (PwrSaveUtility_ConvertBDPDU2Mem(g_buf + 2048, 6) == 0) ++frames;
                                      }
                                    });
                                  }
                                  counters.add("frames_per_s", static_cast<double>(frames),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_DxeCopy1500BothWays)->UseManualTime();

}  // namespace
