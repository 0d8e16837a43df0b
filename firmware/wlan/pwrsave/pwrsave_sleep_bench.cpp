// wlan_ps_sleep_bench: the share of virtual time the WLAN core spends powered down in
// BMPS over 10 s, for DTIM periods 1 and 3 with listen intervals 1 and 3 (the HAL fits
// the listen interval to the DTIM period), and the sleep cycles per host second. Each
// cycle: the TBTT timer's expiry powers the core up, the beacon is handled, job 23
// powers it down until the next wake TBTT. The BSS's TSF here is the link manager's
// steered value, not the air's, so the benchmark holds the power manager's TBTT timer
// and runs its expiry at the wake time itself.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "chip.h"
#include "chip_wlan.h"
#include "hal_clock.h"
#include "hal_core.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_adu_table.h"
#include "pwrsave_chip.h"
#include "pwrsave_engine.h"
#include "pwrsave_ntbtt.h"
#include "pwrsave_pwrdown_seq.h"
#include "pwrsave_sleep_test_support.h"
#include "slm_common.h"
#include "slm_pending_stubs.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"

namespace {

wlan_test::Rig* g_rig;
constexpr uint8_t kAp = 1, kSelf = 2;
constexpr uint16_t kBi = 100;
uint16_t g_li = 1, g_dtim = 1;

bool boot_and_sleep(sim::Chip& chip) {
  g_rig = new wlan_test::Rig(chip);  // lives as long as the benchmark's child
  if (g_rig->open_and_start().size() != 1) return false;
  bool ok = false;
  g_rig->host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    if (!wlan_test::valid_stations(pMac, {kAp, kSelf, 3})) return;
    tHalBssEntry* bss = halBssTableGetBssInfo(0);
    bss->systemRole = 3;
    bss->beaconInterval = kBi;
    bss->peerStaIdx = kAp;
    bss->selfStaIdx = kSelf;
    bss->tsfSlot = 1;
    bss->psParams.ucBcnMissWaitBi = 0;
    bss->psParams.ucBcnRxWindowMs = 25;
    slmCommonGetBssPrivInfo(0)->pwr.pTsfLoReg = sim::kMtuTsfLow[0];
    for (uint32_t ch : {0xFB202444u, 0xFB2024C4u}) WLAN_Util_RegWrite(ch, WLAN_Util_RegRead(ch) | 8);
    for (uint32_t ch : {0xFB202404u, 0xFB202504u}) WLAN_Util_RegWrite(ch, WLAN_Util_RegRead(ch) & ~1u);
    PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(0);
    p.uBssPsFlags = BSS_PS_BMPS | uint32_t{g_dtim} << 19;
    p.bmpsState = BMPS_STATE_DOZE;
    p.aLiLevel[0].listenInterval = halPS_FitListenInterval(g_dtim, g_li);
    p.ucBcnFltPeriod = 0xFF;
    p.ullRefTbtt = 1024;
    p.uEarlyWakeMs = 25;
    PwrSaveUtility_FindRegInAduReinitTable(PwrSave_GetAduReinitTable());
    gPwrSaveGlobalCtx.uDxeListKey = 0xFFFFFFFF;
    gHalFwConfig.appsAwake = 1;
    gHalFwConfig.lowPowerImage = 0;  // the main image's own cycle, not a hand-over
    pwrsave_test::hold_tbtt_timer();
    PwrSaveUtility_RequestPwrDown();
    ok = true;
  });
  chip.run_for(sim::Clock::kTicksPerSecond / 1000);
  return ok && gPwrSaveGlobalCtx.uPwrDownInDown == 1;
}

void sleep_cycles(benchmark::State& state) {
  g_dtim = static_cast<uint16_t>(state.range(0));
  g_li = static_cast<uint16_t>(state.range(1));
  sim::bench::run_on_fresh_chip(state, boot_and_sleep,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  const uint64_t us = sim::Clock::kTicksPerSecond / 1000000;
                                  const uint64_t period =
                                      uint64_t{PwrSave_GetBssPsInfo(0)->aLiLevel[0].listenInterval} * kBi * 1024;
                                  uint64_t cycles = 0, elapsed = 0;
                                  const uint64_t slept0 = gPwrSaveChipPwrStats.sleptTotalTicks;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    // 10 s of virtual time per iteration.
                                    for (uint64_t t = 0; t + period <= 10000000; t += period) {
                                      const uint64_t start = chip.clock().now();
                                      chip.run_for(period * us - 3000 * us);
                                      g_rig->host.component([] {
                                        PwrSaveUtility_NtbttTimerHandler(halBssTableGetBssInfo(0));
                                        PwrSaveUtility_RequestNtbttPwrDown(0);
                                      });
                                      const uint64_t end = start + period * us, now = chip.clock().now();
                                      if (end > now) chip.run_for(end - now);
                                      elapsed += chip.clock().now() - start;
                                      cycles += gPwrSaveGlobalCtx.uPwrDownInDown;
                                    }
                                  }
                                  const double slept = static_cast<double>(gPwrSaveChipPwrStats.sleptTotalTicks - slept0);
                                  counters.add("powered_down_share", elapsed ? slept / static_cast<double>(elapsed) : 0);
                                  counters.add("cycles_per_s", static_cast<double>(cycles), benchmark::Counter::kIsRate);
                                  counters.add("cycles", static_cast<double>(cycles));
                                });
}
BENCHMARK(sleep_cycles)
    ->Name("wlan_ps_sleep_bench")
    ->ArgNames({"dtim", "li"})
    ->Args({1, 1})
    ->Args({1, 3})
    ->Args({3, 1})
    ->Args({3, 3})
    ->Iterations(1)
    ->UseManualTime();

}  // namespace
