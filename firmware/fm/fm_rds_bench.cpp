// Host time for one virtual minute of RDS reception: a receiver tuned through
// "APPS_FM" to a model station with PS, RadioText and AF, every decoder on and
// every group forwarded to the host. The counter gives the groups the decoders took
// per minute (GetRdsStatistics), 684 at 1187.5 bit/s less the sync's start.
// The WholeSet runs (left out of the smoke run) measure reception under bit errors:
// the wrong blocks the demodulator passes as good against the rate the exact
// posterior of the block code gives, the wrong events the host gets over long listening,
// and how soon the right PS name comes after a tune.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench_support.h"
#include "fm_rds_code_ref.h"
#include "fm_rds_reception.h"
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

constexpr double kBers[] = {0.01, 0.02, 0.03};

// The demodulator alone: wrong blocks passed as good per 10 virtual minutes,
// computed from the exact posterior of a sample of the good blocks (every
// 200th; fm_rds_code_ref.h) and measured (argument: BER in %).
void BM_WrongGoodBlocks_WholeSet(benchmark::State& state) {
  const double ber = kBers[state.range(0) - 1], minutes = 6000.0 / static_cast<double>(state.range(0));
  sim::bench::run_on_fresh_chip(
      state, [](sim::Chip&) { return true; },
      [&](sim::Chip&, uint64_t, sim::bench::Counters& counters) {
        sim::FmStation st = fm_reception::station(ber, 5);
        constexpr uint64_t kEvery = 200;
        uint64_t good = 0;
        double expected = 0;
        fm_reception::Counted c = fm_reception::demodulate(st, minutes, [&](const sim::FmChip::RdsDelivered& d) {
          if (!(d.block.quality & 0x40) || good++ % kEvery) return;
          const uint8_t o = d.block.quality & 7;
          std::vector<uint16_t> offsets = {sim::FmChip::kRdsOffsetWords[o]};
          if (o == 3 || o == 4) offsets = {rds_ref::kOffsetC, rds_ref::kOffsetCp};
          rds_ref::Posterior p = rds_ref::posterior(d.word, d.reliability.data(), offsets);
          expected += p.wrong(d.block.value, sim::FmChip::kRdsOffsetWords[o]) * kEvery;
        });
        const double per10 = rds_ref::blocks_in(10) / static_cast<double>(c.delivered);
        counters.add("computed_per_10_min", expected * per10);
        counters.add("measured_per_10_min", static_cast<double>(c.wrong_good) * per10);
        counters.add("wrong_good_blocks", static_cast<double>(c.wrong_good));
        counters.add("good_share", static_cast<double>(c.good) / static_cast<double>(c.delivered));
        counters.add("virtual_minutes", minutes);
      });
}
BENCHMARK(BM_WrongGoodBlocks_WholeSet)->DenseRange(1, 3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A receiver on through the port on a fresh chip; `listen` is timed.
void with_listener(benchmark::State& state,
                   const std::function<void(fm_reception::Listener&, sim::bench::Counters&)>& listen) {
  fm_reception::Listener* listener = nullptr;
  sim::bench::run_on_fresh_chip(
      state,
      [&](sim::Chip& chip) {
        listener = new fm_reception::Listener(chip);
        return true;
      },
      [&](sim::Chip&, uint64_t, sim::bench::Counters& counters) { listen(*listener, counters); });
}

// Through the host port: three seeds of 10 virtual minutes at 1 and 3 %, of 30
// at 2 %; the events the host got, those wrong, the blocks behind them (second
// argument 1: the host turns the block-error test off, as in BM_FirstPs_WholeSet;
// third: the first seed, 1 for seeds 1-3, 11 for the held-out seeds 11-20).
void BM_ReceptionEvents_WholeSet(benchmark::State& state) {
  const double ber = kBers[state.range(0) - 1], seconds = state.range(0) == 2 ? 1800 : 600;
  const bool bre_off = state.range(1) != 0;
  const uint32_t first_seed = static_cast<uint32_t>(state.range(2)), seeds = first_seed == 1 ? 3 : 10;
  with_listener(state, [&](fm_reception::Listener& listener, sim::bench::Counters& counters) {
    if (bre_off && !listener.set_item_byte(48, 16, 11, 0x34)) return;
    fm_reception::Tally all;
    uint32_t ref_ps_runs = 0;
    for (uint32_t seed = first_seed; seed < first_seed + seeds; ++seed) {
      fm_reception::Tally t = listener.listen(fm_reception::station(ber, seed), seconds);
      for (const std::string& w : t.wrong) std::printf("BER %.0f %% seed %u: %s\n", ber * 100, seed, w.c_str());
      all.ps_right += t.ps_right, all.ps_wrong += t.ps_wrong, all.rt_right += t.rt_right, all.rt_cut += t.rt_cut;
      all.rt_wrong += t.rt_wrong, all.af_right += t.af_right, all.af_wrong += t.af_wrong;
      all.ptyn_right += t.ptyn_right, all.ptyn_wrong += t.ptyn_wrong, all.blocks += t.blocks;
      all.wrong_good_blocks += t.wrong_good_blocks;
      ref_ps_runs += t.ref_ps;
    }
    counters.add("virtual_minutes", seeds * seconds / 60);
    counters.add("wrong_events", static_cast<double>(all.wrong_events()));
    counters.add("wrong_good_blocks", static_cast<double>(all.wrong_good_blocks));
    counters.add("ps_right", static_cast<double>(all.ps_right));
    counters.add("rt_right", static_cast<double>(all.rt_right));
    counters.add("rt_cut", static_cast<double>(all.rt_cut));
    counters.add("af_right", static_cast<double>(all.af_right));
    counters.add("ptyn_right", static_cast<double>(all.ptyn_right));
    counters.add("ref_ps_right_runs", ref_ps_runs);
  });
}
BENCHMARK(BM_ReceptionEvents_WholeSet)->ArgsProduct({{1, 2, 3}, {0, 1}, {1, 11}})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Ten seeds of 30 s after a tune: the seeds whose right PS came within 5 s, and
// the median time to it. Arguments: BER in %; the first seed (1: seeds 1-10, on
// which the decoder's good threshold was chosen; 11, 21, 31: held out); 1 when the
// host turns the intake's block-error test off (item 48 byte 11 := 0x34).
void BM_FirstPs_WholeSet(benchmark::State& state) {
  const double ber = kBers[state.range(0) - 1];
  const uint32_t first_seed = static_cast<uint32_t>(state.range(1));
  const bool bre_off = state.range(2) != 0;
  with_listener(state, [&](fm_reception::Listener& listener, sim::bench::Counters& counters) {
    if (bre_off && !listener.set_item_byte(48, 16, 11, 0x34)) return;
    std::vector<double> first;
    uint32_t within5 = 0, wrong = 0;
    for (uint32_t seed = first_seed; seed < first_seed + 10; ++seed) {
      fm_reception::Tally t = listener.listen(fm_reception::station(ber, seed), 30);
      double s = t.first_right_ps_s < 0 ? 99 : t.first_right_ps_s;
      first.push_back(s);
      within5 += s <= 5;
      wrong += static_cast<uint32_t>(t.wrong_events());
      std::printf("BER %.0f %% seed %u: right PS after %.1f s\n", ber * 100, seed, s);
    }
    std::sort(first.begin(), first.end());
    counters.add("seeds_within_5s", within5);
    counters.add("median_s", (first[4] + first[5]) / 2);
    counters.add("wrong_events", wrong);
  });
}
BENCHMARK(BM_FirstPs_WholeSet)
    ->ArgsProduct({{1, 2, 3}, {1, 11, 21, 31}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
