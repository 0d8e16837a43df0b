// Host seconds for a full-band scan with no dwell under the default receive
// configuration (200 kHz spacing, 87.5-108 MHz, hybrid search on): the receiver
// on through "APPS_FM", a station table of twelve, and each scan run until its
// SearchComplete. The counters give the virtual time one scan takes and the
// stations it announced.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "fm_test_support.h"
#include "peer_audio.h"

namespace {

using fm_test::Bytes;

fm_test::Rig* g_rig = nullptr;

// Runs until the scan's SearchComplete; the tune statuses of the stations counted.
bool scan_once(uint32_t* announced, uint64_t* virtual_ms) {
  fm_test::Rig& rig = *g_rig;
  uint64_t start = rig.now_ms();
  rig.post(fm_test::command(0x4C0E, {1, 0, 0}));
  for (int slice = 0; slice < 1200; ++slice) {
    rig.run_ms(100);
    for (const Bytes& p : rig.read()) {
      if (p[0] == 0x01 && p[2] == 1) ++*announced;
      if (p[0] == 0x12) {
        *virtual_ms += rig.now_ms() - start;
        rig.run_ms(200);  // the return tune to the start
        rig.read();
        return true;
      }
    }
  }
  return false;
}

void BM_FullBandScanWithoutDwell(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        std::vector<sim::FmStation> stations;
        for (uint32_t khz = 88100; khz < 108000; khz += 1700) {
          sim::FmStation s;
          s.khz = khz;
          stations.push_back(s);
        }
        chip.fm().set_stations(stations);
        sim::AudioPeer::add_to(chip);
        g_rig = new fm_test::Rig(chip);
        g_rig->bounded_ms = 20;
        g_rig->post(fm_test::command(0x4C01));
        if (!g_rig->run_until_reply(200)) return false;
        g_rig->post(fm_test::command(0x5401, fm_test::u32(87500)));
        g_rig->run_ms(300);
        g_rig->read();
        return true;
      },
      [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
        uint32_t announced = 0;
        uint64_t virtual_ms = 0;
        for (uint64_t i = 0; i < iterations; ++i)
          if (!scan_once(&announced, &virtual_ms)) return;
        double n = static_cast<double>(iterations);
        counters.add("virtual_s_per_scan", static_cast<double>(virtual_ms) / 1000.0 / n);
        counters.add("stations_per_scan", announced / n);
      });
}
BENCHMARK(BM_FullBandScanWithoutDwell)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
