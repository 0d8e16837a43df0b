// Host time of a cold boot to "rcinit:initgroups" and of five seconds of
// virtual time on the booted firmware. Each run boots its own chip in a child
// process (the firmware's static state is one boot's).
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "boot_harness.h"
#include "rcevt.h"

namespace {

bool started() { return rcevt_get_count_name("rcinit:initgroups") == 1; }

// One boot per iteration: a child process per boot, whose time includes the fork.
void BM_ColdBootToInitgroups(benchmark::State& state) {
  for (auto _ : state) {
    double seconds = 0;
    bool ok = sim::bench::run_in_child(
        [](sim::Chip& chip, double* s, sim::bench::Counters&) {
          auto start = std::chrono::steady_clock::now();
          boot_harness::power_on(chip);
          bool reached = chip.run_until(started, sim::Clock::kTicksPerSecond) == sim::Core::Stop::Reached;
          *s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          return reached;
        },
        &seconds, state);
    if (!ok) {
      state.SkipWithError("the boot did not reach rcinit:initgroups");
      break;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_ColdBootToInitgroups)->UseManualTime()->Unit(benchmark::kMillisecond);

// The booted firmware left to itself: its periodic timers (time of day, the
// watchdog's kicks) run for five seconds of virtual time per iteration.
void BM_FiveVirtualSecondsOnTheBootedFirmware(benchmark::State& state) {
  constexpr uint64_t kFiveSeconds = 5 * sim::Clock::kTicksPerSecond;
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        boot_harness::power_on(chip);
        return chip.run_until_idle() == sim::Core::Stop::Periodic;
      },
      [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        uint32_t kicks = chip.watchdog_kicks();
        for (uint64_t i = 0; i < iterations; ++i) chip.run_for(kFiveSeconds);
        counters.add("virtual_s_per_s", 5.0 * static_cast<double>(iterations), benchmark::Counter::kIsRate);
        counters.add("kicks_per_5s",
                     static_cast<double>(chip.watchdog_kicks() - kicks) / static_cast<double>(iterations));
      });
}
BENCHMARK(BM_FiveVirtualSecondsOnTheBootedFirmware)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
