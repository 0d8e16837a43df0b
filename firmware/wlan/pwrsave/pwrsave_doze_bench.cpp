// wlan_ps_doze_bench: TIM-to-PS-Poll cycles of a dozing station BSS per host second,
// on virtual-time firmware: a beacon with the AID's TIM bit through the RXP's beacon
// engine (interrupt 54), job 26, the PS-Poll from the template on the air, a data
// frame without More Data, and back to DOZE.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_support.h"
#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_rxp.h"
#include "chip_wlan_tpe.h"
#include "hal_core.h"
#include "hal_rxp.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_engine.h"
#include "slm_common.h"
#include "slm_callees.h"
#include "slm_rxp_intr.h"
#include "slm_sw_templates.h"
#include "wlan_test_support.h"

namespace {

wlan_test::Rig* g_rig;
constexpr uint8_t kAp = 1, kSelf = 2;
#include "testdata/ps_beacons.inc"

bool boot_and_doze(sim::Chip& chip) {
  g_rig = new wlan_test::Rig(chip);  // lives as long as the benchmark's child
  if (g_rig->open_and_start().size() != 1) return false;
  bool ok = false;
  g_rig->host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    if (!wlan_test::valid_stations(pMac, {kAp, kSelf, 3})) return;
    tHalBssEntry* bss = halBssTableGetBssInfo(0);
    bss->systemRole = 3;
    bss->beaconInterval = 100;
    bss->peerStaIdx = kAp;
    bss->selfStaIdx = kSelf;
    bss->tsfSlot = 1;
    bss->psParams.ucMaxPsPollBeforePm0 = 2;
    bss->psParams.ucUdataTimeoutMs = 20;
    bss->psParams.cfg71Value = 1;
    halGetStaTableGetStaInfo(kSelf)->assocId = 7;
    halRxp_EnableBssTsfMode(pMac, 0, 1);  // the TIM extraction watches the AID
    slmCommonGetBssPrivInfo(0)->pwr.pTsfLoReg = sim::kMtuTsfLow[0];
    slmRxpDeregisterBssIntr(bss);
    slmRxpRegisterBssIntr(bss);
    slmComposePsPollTemplate(0);
    PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(0);
    p.uBssPsFlags |= BSS_PS_BMPS;
    p.bmpsState = BMPS_STATE_DOZE;
    p.uBssPsCtrl |= BSS_PS_CTRL_TIM | BSS_PS_CTRL_TIM_CLR | BSS_PS_CTRL_DTIM;
    ok = true;
  });
  return ok;
}

void BM_WlanPsDozeTimToPsPollCycle(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_doze,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t cycles = 0;
                                  const uint64_t ms = sim::Clock::kTicksPerSecond / 1000;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    const size_t sent = chip.wlan().tpe().templates_sent().size();
                                    chip.wlan().rxp().receive_beacon(1, kPsBeaconAid, -50);
                                    chip.run_for(ms);
                                    g_rig->host.component([] {
                                      uint8_t stay = 0;
                                      PwrSaveBmps_ProcessLegMoreDataBit(0, &stay, halBssTableGetBssInfo(0));
                                    });
                                    if (chip.wlan().tpe().templates_sent().size() > sent &&
                                        PwrSave_GetBssPsInfo(0)->bmpsState == BMPS_STATE_DOZE)
                                      ++cycles;
                                  }
                                  counters.add("cycles_per_s", static_cast<double>(cycles),
                                               benchmark::Counter::kIsRate);
                                  counters.add("cycles", static_cast<double>(cycles));
                                });
}
BENCHMARK(BM_WlanPsDozeTimToPsPollCycle)->Name("wlan_ps_doze_bench")->UseManualTime();

}  // namespace
