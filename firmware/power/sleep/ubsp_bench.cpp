// The low-power image following a DTIM-1 BSS for 10 s of virtual time, stay after
// stay (a stay ends at the main image's next timer, or at once after a beacon when that
// timer comes before the next TBTT): beacon wake-ups simulated per host second, and
// the share of the virtual time the core spends powered down by the image between
// beacons. Beacon intervals of 100 TU and 20 TU.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_support.h"
#include "chip_wlan_lpmac.h"
#include "rpm_test_support.h"
#include "wlan_ps_lpr_test_support.h"

namespace {

std::unique_ptr<sim::LpMacModel> g_mac;
uint16_t g_bi;
uint64_t g_down_since, g_down_ticks;

void BM_UbspBeaconStay(benchmark::State& state) {
  g_bi = static_cast<uint16_t>(state.range(0));
  sim::bench::run_on_fresh_chip(
      state,
      [](sim::Chip& chip) {
        wlan_ps_test::before_boot(chip);
        sim::RpmPeer& rpm = rpm_test::boot(chip);
        rpm.set_memory_follows_clock(true);
        wlan_ps_test::start_wlan(chip);
        g_mac = std::make_unique<sim::LpMacModel>(chip, 0xfb081418, g_bi);
        // The core's power-down (progress 0x77) to the reset code's next choice (0x9B).
        chip.memory().reg(sim::kBootProgress).on_write = [](uint32_t, uint32_t written) {
          const uint32_t code = written >> 1 & 0xff;
          const uint64_t now = sim::Chip::current().clock().now();
          if (code == 0x77) g_down_since = now;
          if (code == 0x9B && g_down_since) {
            g_down_ticks += now - g_down_since;
            g_down_since = 0;
          }
        };
        return true;
      },
      [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        uint64_t wakeups = 0, virtual_ticks = 0, tbtts = 0;
        for (uint64_t i = 0; i < iterations; ++i) {
          wlan_ps_test::Bss bss;
          bss.beacon_interval = g_bi;
          const size_t before = g_mac->served().size();
          const uint64_t start = chip.clock().now();
          const uint64_t bi_us = uint64_t{g_bi} * 1024, tsf = g_mac->tsf();
          tbtts += (tsf + 10000000) / bi_us - tsf / bi_us;
          g_down_ticks = 0;
          while (chip.clock().now() - start < 19200ull * 10000 && !chip.core().halted())
            wlan_ps_test::stay(chip, bss, 10000);
          // Only the beacons of the 10 s (the last stay may run on past them).
          for (size_t k = before; k < g_mac->served().size(); ++k)
            wakeups += g_mac->served()[k].tick - start <= 19200ull * 10000;
          virtual_ticks += chip.clock().now() - start;
        }
        counters.add("wakeups_per_s", static_cast<double>(wakeups), benchmark::Counter::kIsRate);
        counters.add("powered_down_share", virtual_ticks ? static_cast<double>(g_down_ticks) / static_cast<double>(virtual_ticks) : 0);
        counters.add("wakeups_in_10s", static_cast<double>(wakeups) / static_cast<double>(iterations));
        counters.add("tbtts_in_10s", static_cast<double>(tbtts) / static_cast<double>(iterations));
      });
}
BENCHMARK(BM_UbspBeaconStay)->Arg(100)->Arg(20)->UseManualTime()->Iterations(1);

}  // namespace
