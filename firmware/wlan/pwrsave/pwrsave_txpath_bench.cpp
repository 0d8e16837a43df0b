// wlan_ps_txpath_bench: 1500-byte QoS data frames the host puts on work queue 5,
// drained by the firmware's transmit path (interrupt 108) to the station's transmit
// queue, per host second, on virtual-time firmware.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "hal_core.h"
#include "hal_table_entries.h"
#include "pwrsave_txpath.h"
#include "wlan_test_support.h"

namespace {

wlan_test::Rig* g_rig;
sim::TxReader* g_air;
std::vector<uint8_t> g_flat;
constexpr uint8_t kAp = 1;
constexpr uint32_t kFrameLen = 1500, kBurst = 16;

bool boot_and_start(sim::Chip& chip) {
  g_rig = new wlan_test::Rig(chip);  // lives as long as the benchmark's child
  g_air = new sim::TxReader(chip);
  if (g_rig->open_and_start().size() != 1) return false;
  bool ok = false;
  g_rig->host.component([&] {
    ok = wlan_test::valid_stations(halGetMacContext(), {kAp, 2});
    hal_table::g_bss[0].flags |= 1;
  });
  // The TX BD (header offset 44, header length 24, data offset 68, MPDU length, TID 6,
  // the access point's station) and a QoS data frame in the stored word order.
  g_flat.assign(44, 0);
  const uint32_t w3 = 44u << 16 | 24u << 24 | 68u << 7, w4 = kFrameLen << 16 | 6u << 8;
  std::memcpy(&g_flat[12], &w3, 4);
  std::memcpy(&g_flat[16], &w4, 4);
  g_flat[22] = kAp;
  std::vector<uint8_t> frame(kFrameLen, 0x5A);
  frame[0] = 0x88;
  frame[1] = 0x01;
  const std::vector<uint8_t> stored = sim::air_to_bd_order(frame);
  g_flat.insert(g_flat.end(), stored.begin(), stored.end());
  return ok;
}

void BM_HostQosFramesDrainedFromQueue5(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_start,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  sim::BmuModel& bmu = chip.wlan().bmu();
                                  const uint32_t before = gPwrSaveTxPathStats.uFwdFrames;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    for (uint32_t k = 0; k < kBurst; ++k)
                                      if (const uint32_t bd = bmu.make_chain(g_flat)) bmu.hw_push(PWRSAVE_TX_DATA_WQ, bd);
                                    chip.run_until_idle();
                                    g_air->take();
                                  }
                                  counters.add("frames_per_s", static_cast<double>(gPwrSaveTxPathStats.uFwdFrames - before),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_HostQosFramesDrainedFromQueue5)->UseManualTime();

}  // namespace
