// Buffer-manager command throughput on virtual-time firmware, per host second:
// push/pop pairs through the firmware's commands and the chip model, and BD
// releases through the release FIFO (allocation, release, drain to the idle list).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_support.h"
#include "hal_bmu.h"
#include "hal_context.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"

namespace {

constexpr int kBatch = 256;
std::unique_ptr<wlan_test::Rig> g_rig;

bool boot_and_start(sim::Chip& chip) {
  g_rig = std::make_unique<wlan_test::Rig>(chip);
  auto rsp = g_rig->open_and_start();
  return rsp.size() == 1 && halGetMacContext()->hal.bmu.started;
}

void BM_PushPopPairs(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_start,
                                [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t pairs = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    g_rig->host.component([&] {
                                      tHalMacContext* pMac = halGetMacContext();
                                      for (int n = 0; n < kBatch; ++n) {
                                        uint32_t bd = 0;
                                        bmuCommand_pop_wq(pMac, 0, &bd);
                                        bmuCommand_push_wq(pMac, 0, bd);
                                        pairs += bd != 0;
                                      }
                                    });
                                  }
                                  counters.add("pairs_per_s", static_cast<double>(pairs),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_PushPopPairs)->UseManualTime();

void BM_Releases(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_start,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t released = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    g_rig->host.component([&] {
                                      for (int n = 0; n < kBatch; ++n) {
                                        const uint32_t bd = WLAN_Util_RegRead(0xfb81082c);
                                        halBmu_ReleaseBd(bd);
                                        released += bd != 0;
                                      }
                                    });
                                    chip.run_until_idle();
                                  }
                                  counters.add("releases_per_s", static_cast<double>(released),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_Releases)->UseManualTime();

}  // namespace
