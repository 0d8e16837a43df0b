// Rate adaptation per host second on virtual-time firmware: RA ticks with 40 adapted
// peers, and sampling-table builds of an 11n peer.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_support.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_ra.h"
#include "hal_ra_core.h"
#include "hal_ra_ctx.h"
#include "hal_ra_sta.h"
#include "hal_ra_tables.h"
#include "hal_table_entries.h"
#include "wlan_test_support.h"

namespace {

wlan_test::Rig* g_rig;

// Boots the HAL and gives stations 1..40 an adapted peer record of the rates 0..31.
bool boot_with_peers(sim::Chip& chip) {
  g_rig = new wlan_test::Rig(chip);  // lives as long as the benchmark's child
  if (g_rig->open_and_start().size() != 1) return false;
  tHalMacContext* pMac = halGetMacContext();
  pMac->hal.raGlobal.raPeriod = 60000;  // the benchmark runs the ticks itself
  g_rig->host.component([] {
    ra_BuildRateRanks();
    for (uint8_t sta = 1; sta <= 40; ++sta) {
      tHalStaEntry& e = hal_table::g_sta[sta];
      e.flags |= 1;
      e.bssIdx = 0;
      tHalRaInfo& ra = e.ra;
      ra = tHalRaInfo{};
      for (uint32_t r = 0; r < 32; ++r) {
        halRa_SetBit(ra.supportedRates, r);
        halRa_SetBit(ra.validRates, r);
      }
      ra.raFlags = HAL_RA_ACTIVE;
      ra.raStaKind = HAL_RA_KIND_PEER;
      ra.rateAdaptMode = 1;
      ra.minRate = ra.minHtRate = ra.minOfdmRate = ra.min11bRate = 287;
      ra_StaAdded(sta);
    }
  });
  return true;
}

void BM_RaTicks40Stations(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_with_peers,
                                [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint8_t m[HAL_RA_CTRL_LEN] = {};
                                  hal_bytes::st16(m + 10, HAL_RA_CTRL_TICK);
                                  const uint32_t before = gRaCore.ticks;
                                  g_rig->host.component([&] {
                                    for (uint64_t i = 0; i < iterations; ++i) ra_HandleCtrlJob(m);
                                  });
                                  counters.add("ticks_per_s", static_cast<double>(gRaCore.ticks - before),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_RaTicks40Stations)->UseManualTime();

void BM_RaSamplingTableBuild(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_with_peers,
                                [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t builds = 0;
                                  g_rig->host.component([&] {
                                    for (uint64_t i = 0; i < iterations; ++i)
                                      builds += ra_BuildSamplingTable(0, 5, 0) == 0;
                                  });
                                  counters.add("builds_per_s", static_cast<double>(builds),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_RaSamplingTableBuild)->UseManualTime();

}  // namespace
