// Host time for one virtual minute of RDS reception: a receiver tuned through
// "APPS_FM" to a model station with PS, RadioText and AF, every decoder on and
// every group forwarded to the host. The counter gives the groups the decoders took
// per minute (GetRdsStatistics), 684 at 1187.5 bit/s less the sync's start.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "fm_test_support.h"
#include "peer_audio.h"

namespace {

using fm_test::Bytes;

fm_test::Rig* g_rig = nullptr;

uint32_t groups_so_far() {
  Bytes r = fm_test::reply_to(*g_rig, fm_test::command(0x5801, {1}), 20);
  return r.size() == 42 ? fm_test::get32(r, 10) : 0;
}

void BM_OneMinuteOfRdsReception(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        chip.fm().set_stations({fm_test::rds_station()});
        sim::AudioPeer::add_to(chip);
        g_rig = new fm_test::Rig(chip);
        g_rig->bounded_ms = 20;
        g_rig->post(fm_test::command(0x4C01));
        if (!g_rig->run_until_reply(200)) return false;
        g_rig->read();
        fm_test::reply_to(*g_rig, fm_test::command(0x4C13, fm_test::u32(0xFB)));
        Bytes mask = fm_test::u32(0xFFFFFFFF), per = fm_test::u32(21);
        mask.insert(mask.end(), per.begin(), per.end());
        mask.push_back(0);
        fm_test::reply_to(*g_rig, fm_test::command(0x4C12, mask));
        g_rig->post(fm_test::command(0x5401, fm_test::u32(98100)));
        g_rig->run_ms(1000);
        g_rig->read();
        groups_so_far();
        return true;
      },
      [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
        uint64_t groups = 0;
        for (uint64_t i = 0; i < iterations; ++i) {
          for (int s = 0; s < 600; ++s) {
            g_rig->run_ms(100);
            g_rig->read();
          }
          groups += groups_so_far();
        }
        counters.add("groups_per_virtual_minute", static_cast<double>(groups) / static_cast<double>(iterations));
      });
}
BENCHMARK(BM_OneMinuteOfRdsReception)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
