// Host time of one HAL-level channel change on the booted firmware (channel
// switches alternate between two channels every few milliseconds): 2.4 GHz
// 20 MHz and 5 GHz 80 MHz in turn; of one full dual-band power-on calibration
// sequence; of the calibration FFT on the baseband engine; and of one predistortion
// estimation (dpdFx_Calibrate) of a compressing amplifier's ramp; of the TX power
// constraint manager applying the prevailing constraints to two BSSs; and the
// production-test messages (GET_RX_PKT_COUNTS) dispatched per host second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench_support.h"
#include "hal_context.h"
#include "hal_phy.h"
#include "hal_table.h"
#include "phy_cal.h"
#include "phy_dpd_estimator.h"
#include "ptt.h"
#include "wlan_test_support.h"
#include "wlan_txpwr_mgr.h"

namespace {

// Links boot_and_start, which builds the rig, to the measured lambdas, which receive the chip but
// no rig. A later boot replaces the rig, and the new one is constructed before the old one is
// destroyed.
std::unique_ptr<wlan_test::Rig> g_rig;

// Sets the chip version before the rig is constructed on that chip. Success means that
// open_and_start() returned exactly one element; the rig stays in g_rig whatever the result.
bool boot_and_start(sim::Chip& chip) {
  wlan_test::set_chip_version(chip, 0x20010000);
  g_rig = std::make_unique<wlan_test::Rig>(chip);
  return g_rig->open_and_start().size() == 1;
}

// Even iterations select channel 6 with bond state 0 and odd ones channel 36 with bond state 7, so
// each change after the first also crosses bands. The reported time is a mean over both
// directions, and a single iteration would measure channel 6 alone.
void BM_HalphySetChannel(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_start, [](sim::Chip& chip, uint64_t iterations,
                                                          sim::bench::Counters& counters) {
    tHalMacContext* pMac = halGetMacContext();
    for (uint64_t i = 0; i < iterations; ++i) {
      const bool odd = i & 1;
      g_rig->host.component([&] { halphy_SetChannel(pMac, odd ? 36 : 6, odd ? 7 : 0, 0); });
      // Runs after iterations 63, 127 and so on, which spreads the cost of the clearing over 64
      // changes and bounds how many changes pass between two clearings.
      if ((i & 63) == 63) chip.wlan().phy().clear_writes();
    }
    counters.add("changes_per_s", static_cast<double>(iterations), benchmark::Counter::kIsRate);
  });
}
BENCHMARK(BM_HalphySetChannel)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PowerOnCalibration(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_start, [](sim::Chip& chip, uint64_t iterations,
                                                          sim::bench::Counters& counters) {
    tHalMacContext* pMac = halGetMacContext();
    // Written once after the boot and before the loop, so that the first sequence already sees it.
    pMac->hphy.nvCache[2] = 1;  // dual band
    for (uint64_t i = 0; i < iterations; ++i) {
      g_rig->host.component([&] { HalPhy_PowerOnCalSequence(&pMac->hphy); });
      chip.wlan().phy().clear_writes();
    }
    counters.add("sequences_per_s", static_cast<double>(iterations), benchmark::Counter::kIsRate);
  });
}
BENCHMARK(BM_PowerOnCalibration)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PttDispatch(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_start, [](sim::Chip&, uint64_t iterations,
                                                          sim::bench::Counters& counters) {
    tHalMacContext* pMac = halGetMacContext();
    static uint8_t msg[PTT_MSG_BYTES];
    // The whole loop runs inside one component call, so entering the host component is paid once
    // per batch and not once per message as in the other benchmarks.
    g_rig->host.component([&] {
      for (uint64_t i = 0; i < iterations; ++i) {
        // Both bytes are written again before each dispatch, so it starts from the same message
        // start whatever the previous one left in the buffer.
        msg[0] = 0xe0;  // GET_RX_PKT_COUNTS
        msg[1] = 0x30;
        pttProcessMsg(pMac, msg);
      }
    });
    counters.add("messages_per_s", static_cast<double>(iterations), benchmark::Counter::kIsRate);
  });
}
BENCHMARK(BM_PttDispatch)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_HwFft(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_start, [](sim::Chip& chip, uint64_t iterations,
                                                          sim::bench::Counters& counters) {
    tPhyCplx in[64], out[64];
    // The two parts cycle with periods 7 and 5, within -3..3 and -2..2, so the input repeats after
    // 35 samples. Sample 0 is (-3, -2) and sample 6 is (3, -1).
    for (int k = 0; k < 64; ++k) in[k] = {k % 7 - 3, k % 5 - 2};
    for (uint64_t i = 0; i < iterations; ++i) {
      g_rig->host.component([&] { phyCal_HwFft(in, out, 4); });
      if ((i & 63) == 63) chip.wlan().phy().clear_writes();
    }
    counters.add("ffts_per_s", static_cast<double>(iterations), benchmark::Counter::kIsRate);
  });
}
BENCHMARK(BM_HwFft)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DpdCalibrate(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_start, [](sim::Chip&, uint64_t iterations,
                                                          sim::bench::Counters& counters) {
    static int16_t y[2048];
    // Fills 1024 interleaved I/Q pairs with a triangle of period 192. The drive r climbs to 1.2 at
    // i = 95, holds it at i = 96 and falls back to 0. At the peak the amplitude is 1080 / 1.36,
    // about 794 instead of the linear 1080, and the phase about 0.207 rad, which gives the pair
    // (777, 163).
    for (int k = 0; k < 1024; ++k) {
      const int i = k % 192;
      const double r = (i <= 95 ? i : 191 - i) / 95.0 * 1.2;
      const double amp = 900 * r / (1 + 0.25 * r * r), ph = 0.35 * r * r / (1 + r * r);
      y[2 * k] = static_cast<int16_t>(std::lround(amp * std::cos(ph)));
      y[2 * k + 1] = static_cast<int16_t>(std::lround(amp * std::sin(ph)));
    }
    // The estimator takes an array of ten row pointers, so each entry of out points at one
    // 128-word row. The rows are reused by each iteration.
    static int32_t arrays[10][128];
    int32_t* out[10];
    for (int i = 0; i < 10; ++i) out[i] = arrays[i];
    for (uint64_t i = 0; i < iterations; ++i)
      g_rig->host.component([&] { dpdFx_Calibrate(0, 192, 384, -24, 1024, 192, y, 384, out); });
    counters.add("estimations_per_s", static_cast<double>(iterations), benchmark::Counter::kIsRate);
  });
}
BENCHMARK(BM_DpdCalibrate)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ApplyConstraintsToAll(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_start, [](sim::Chip& chip, uint64_t iterations,
                                                          sim::bench::Counters& counters) {
    tHalMacContext* pMac = halGetMacContext();
    g_rig->host.component([&] {
      const uint8_t bssid[2][6] = {{2, 0, 0, 0, 5, 0}, {2, 0, 0, 0, 5, 1}};
      for (uint8_t b = 0; b < 2; ++b) {
        uint8_t idx = 9;
        halTable_GetBssIndex(pMac, bssid[b], &idx);
        halTable_SetBssTimingPair(pMac, idx, b ? 36 : 6, 0);
        // Needs a valid BSS index, hence the table lookup before it. The 15 dBm set here loses to
        // the lower global 12 dBm set below. The global setter only stores its value, so it takes
        // effect in the measured apply.
        wlanTxPwrMgr_SetConstraintPerBss(pMac, TX_PWR_LIMIT_BSS, idx, 15);
      }
      wlanTxPwrMgr_SetConstraintGlobal(pMac, COEX_TX_PWR, 12);
    });
    for (uint64_t i = 0; i < iterations; ++i) {
      g_rig->host.component([&] { wlanTxPwrMgr_ApplyConstraintsToAll(pMac); });
      if ((i & 63) == 63) chip.wlan().phy().clear_writes();
    }
    counters.add("applies_per_s", static_cast<double>(iterations), benchmark::Counter::kIsRate);
  });
}
BENCHMARK(BM_ApplyConstraintsToAll)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
