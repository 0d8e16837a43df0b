// BMU coherency recoveries of a loaded buffer manager per host second (all 2047 BDs
// over 20 work queues: 1000 of them on 18 data queues, the rest on the two idle lists),
// and dump commands per host second through the dispatcher (a register read on
// "WLAN_CTRL" with its 516-byte answer read back).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "chip_wlan.h"
#include "hal_context.h"
#include "hal_dump.h"
#include "wlan_test_support.h"

namespace {

wlan_test::BenchPort g_port;

bool boot_and_start(sim::Chip& chip) { return g_port.boot_and_start(chip); }

bool boot_and_load(sim::Chip& chip) {
  if (!boot_and_start(chip)) return false;
  sim::BmuModel& bmu = chip.wlan().bmu();
  static const uint32_t kQueues[18] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  for (uint32_t i = 0; i < 1000; ++i) {
    const uint32_t bd = bmu.hw_pop(0);
    if (!bd) return false;
    bmu.hw_push(kQueues[i % 18], bd);
  }
  return bmu.check_ownership().empty();
}

void BM_CoherencyRecovery(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_load,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  tHalBmuRecoveryState& s = halGetMacContext()->hal.bmuRecovery;
                                  const uint32_t before = s.coherencyRecoveries;
                                  for (uint64_t i = 0; i < iterations && !chip.core().halted(); ++i) {
                                    chip.wlan().bmu().inject_error(1u << 7);
                                    chip.run_until_idle();
                                  }
                                  if (!chip.wlan().bmu().check_ownership().empty())
                                    fprintf(stderr, "ownership check failed after the recoveries\n");
                                  counters.add("recoveries_per_s", static_cast<double>(s.coherencyRecoveries - before),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_CoherencyRecovery)->UseManualTime();

void BM_DumpCommand(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_start,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  std::vector<uint8_t> m = wlan_test::hal_msg(HAL_DUMP_COMMAND_REQ, HAL_DUMP_REQ_LEN);
                                  const uint32_t words[5] = {7, 0xfb21c000, 0, 0, 0};
                                  std::memcpy(m.data() + 8, words, sizeof words);
                                  uint64_t answers = 0;
                                  for (uint64_t i = 0; i < iterations; ++i)
                                    answers += g_port.round_trip(chip, m).size() == HAL_DUMP_RSP_LEN;
                                  counters.add("dump_commands_per_s", static_cast<double>(answers),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_DumpCommand)->UseManualTime();

}  // namespace
