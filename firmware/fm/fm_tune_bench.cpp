// Host time to tune each of the 641 raw channels and read its metrics (the
// averaged SINR included) on the simulated FM block with a station table: the
// cost a full-band station search pays per channel.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_support.h"
#include "diag_test_support.h"
#include "fm_ctrl.h"
#include "fm_state_queue.h"
#include "pf_cfg.h"
#include "pfal_fm_core.h"
#include "pfal_fm_sys.h"
#include "pfal_fm_tune.h"

namespace {

void BM_TuneAndMetricsOver641Channels(benchmark::State& state) {
  static diag_test::Host* host = nullptr;
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        diag_test::boot(chip);
        host = new diag_test::Host(chip);
        host->connect();
        std::vector<sim::FmStation> stations;
        for (uint32_t khz = 88100; khz < 108000; khz += 1700) {
          sim::FmStation s;
          s.khz = khz;
          stations.push_back(s);
        }
        chip.fm().set_stations(stations);
        host->component([] {
          std::memset(PF_CFG_Item(CFG_FM_BAND), 0, 4);
          FM_CTRL_SetReg(3, static_cast<uint8_t>(FM_CTRL_GetReg(3) | 0x04));
          FM_SetMode(FM_MODE_RX);
          PFAL_FM_CORE_Init();
        });
        return true;
      },
      [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
        int64_t sum = 0;
        for (uint64_t i = 0; i < iterations; ++i) {
          host->component([&sum] {
            for (uint16_t raw = 0; raw <= 640; ++raw) {
              PFAL_FM_CORE_Tune(raw);
              PFAL_FM_SYS_Metrics m;
              PFAL_FM_SYS_GetMetrics(&m);
              sum += static_cast<int8_t>(m.Rmssi);
            }
          });
        }
        benchmark::DoNotOptimize(sum);
        counters.add("channels_per_s", 641.0 * static_cast<double>(iterations), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_TuneAndMetricsOver641Channels)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
