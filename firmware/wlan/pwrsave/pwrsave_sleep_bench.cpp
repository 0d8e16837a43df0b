// wlan_ps_sleep_bench: the share of virtual time the WLAN core spends powered down in
// BMPS over 10 s, for DTIM periods 1 and 3 with listen intervals 1 and 3 (the HAL fits
// the listen interval to the DTIM period), and the sleep cycles per host second. An
// access point beacons on the air with its own clock; the BSS's TSF is the chip's TSF
// pair, set to the access point's at the start. Each cycle runs on its own: the power
// manager's TBTT timer powers the core up before the wake TBTT, the access point's
// beacon (TIM bit clear) reaches the RXP, and job 23 powers the core down until the
// next wake TBTT.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_support.h"
#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "chip_wlan_air_ap.h"
#include "chip_wlan_mtu.h"
#include "chip_wlan_rxp.h"
#include "diag_test_support.h"
#include "hal_clock.h"
#include "hal_core.h"
#include "hal_ps.h"
#include "hal_rxp.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_adu_table.h"
#include "pwrsave_chip.h"
#include "pwrsave_engine.h"
#include "pwrsave_ntbtt.h"
#include "pwrsave_pwrdown_seq.h"
#include "pwrsave_settings.h"
#include "slm_common.h"
#include "slm_rxp_intr.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"

namespace {

#include "testdata/ps_beacons.inc"

wlan_test::Rig* g_rig;
sim::RxInjector* g_rx;
sim::BeaconingAp* g_ap;
constexpr uint8_t kAp = 1, kSelf = 2;
constexpr uint16_t kBi = 100, kAid = 7;
constexpr uint64_t kApTsf = 9000000;
uint16_t g_li = 1, g_dtim = 1;

bool boot_and_sleep(sim::Chip& chip) {
  g_rig = new wlan_test::Rig(chip);  // these live as long as the benchmark's child
  if (g_rig->open_and_start().size() != 1) return false;
  g_rx = new sim::RxInjector(chip);
  sim::RxFields fields;
  fields.tx_sta = kAp;
  fields.group = true;
  chip.wlan().mtu().set_tsf(0, kApTsf);
  g_ap = new sim::BeaconingAp(chip, *g_rx, kApTsf, kBi * 1024u, static_cast<uint8_t>(g_dtim), fields);
  g_ap->set_beacon(kPsBeaconNoAid);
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
    bss->rfBand = 1;
    hal_table::g_sta[kSelf].assocId = kAid;
    halRxp_EnableBssTsfMode(pMac, 0, 1);  // the TIM extraction watches the AID
    slmCommonGetBssPrivInfo(0)->pwr.pTsfLoReg = sim::kMtuTsfLow[0];
    // The BSS set-up ties its RXP beacon interrupts to it.
    slmRxpDeregisterBssIntr(bss);
    slmRxpRegisterBssIntr(bss);
    for (uint32_t ch : {0xFB202444u, 0xFB2024C4u}) WLAN_Util_RegWrite(ch, WLAN_Util_RegRead(ch) | 8);
    for (uint32_t ch : {0xFB202404u, 0xFB202504u}) WLAN_Util_RegWrite(ch, WLAN_Util_RegRead(ch) & ~1u);
    PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(0);
    p.uBssPsFlags = BSS_PS_BMPS | uint32_t{g_dtim} << 19;
    p.bmpsState = BMPS_STATE_DOZE;
    p.aLiLevel[0].listenInterval = halPS_FitListenInterval(g_dtim, g_li);
    p.ucBcnFltPeriod = 0xFF;
    p.ullRefTbtt = uint64_t{g_dtim} * kBi * 1024;  // a DTIM TBTT of the access point
    p.ullLastBcnTsf = kApTsf;
    p.uEarlyWakeMs = 25;
    // The BMPS entry armed the beacon interrupts of the dozing BSS.
    p.uBssPsCtrl |= BSS_PS_CTRL_TIM | BSS_PS_CTRL_TIM_CLR | BSS_PS_CTRL_DTIM | 1u << 24;
    PwrSaveUtility_FindRegInAduReinitTable(PwrSave_GetAduReinitTable());
    PwrSave_LoadWakeLead(0);  // as the BMPS entry does: the band's default wake-up lead
    gPwrSaveGlobalCtx.uDxeListKey = 0xFFFFFFFF;
    gHalFwConfig.appsAwake = 1;
    gHalFwConfig.lowPowerImage = 0;  // the main image's own cycle, not a hand-over
    ok = true;
  });
  // From here on virtual time runs only as far as asked: the beacons keep the chip busy.
  g_ap->start();
  diag_test::component_work() = [] { PwrSaveUtility_RequestPwrDown(); };
  chip.interrupts().pulse(diag_test::kComponentLine);
  chip.run_for(sim::Clock::kTicksPerSecond / 1000);
  return ok && gPwrSaveGlobalCtx.uPwrDownInDown == 1;
}

// The ticks the core was powered down in [from, now): what the power-ups restored since
// `slept0`, less the part of a power-down that began before `from`, plus the part of
// one still running.
uint64_t down_ticks(uint64_t from, uint64_t slept0, bool downAtFrom, uint64_t downSince) {
  uint64_t t = gPwrSaveChipPwrStats.sleptTotalTicks - slept0;
  if (downAtFrom) t -= from - downSince;
  if (gPwrSaveGlobalCtx.uPwrDownInDown) t += halSysTimerGetTicks() - gPwrSaveChip.ullPwrDownTick;
  return t;
}

void sleep_cycles(benchmark::State& state) {
  g_dtim = static_cast<uint16_t>(state.range(0));
  g_li = static_cast<uint16_t>(state.range(1));
  sim::bench::run_on_fresh_chip(state, boot_and_sleep,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t elapsed = 0, down = 0;
                                  const uint32_t ups0 = gPwrSaveChipPwrStats.bmpsPwrUps;
                                  const uint32_t heard0 = g_ap->beacons_heard();
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    const uint64_t from = chip.clock().now();
                                    const uint64_t slept0 = gPwrSaveChipPwrStats.sleptTotalTicks;
                                    const bool downAtFrom = gPwrSaveGlobalCtx.uPwrDownInDown != 0;
                                    const uint64_t downSince = gPwrSaveChip.ullPwrDownTick;
                                    chip.run_for(10 * sim::Clock::kTicksPerSecond);  // 10 s of virtual time
                                    down += down_ticks(from, slept0, downAtFrom, downSince);
                                    elapsed += chip.clock().now() - from;
                                  }
                                  const double cycles = gPwrSaveChipPwrStats.bmpsPwrUps - ups0;
                                  counters.add("powered_down_share",
                                               elapsed ? static_cast<double>(down) / static_cast<double>(elapsed) : 0);
                                  counters.add("cycles_per_s", cycles, benchmark::Counter::kIsRate);
                                  counters.add("cycles", cycles);
                                  counters.add("beacons_heard", static_cast<double>(g_ap->beacons_heard() - heard0));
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
