// SoftAP figures per host second, on virtual-time firmware: pre-beacon interrupt
// handler runs (TIM build over 40 clients, half of them asleep with a frame queued,
// the template write under the handshake) on a started link manager whose BSS 0 is
// a SoftAP, and virtual-station slot swaps.
#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <vector>

#include "bench_support.h"
#include "diag_test_support.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_templates.h"
#include "hal_tpe.h"
#include "slm_ap.h"
#include "slm_common.h"
#include "wlan_test_support.h"
#include "wlan_util_io.h"

namespace {

wlan_test::Rig* g_rig;

bool softap_with_clients(sim::Chip& chip) {
  g_rig = new wlan_test::Rig(chip);  // lives as long as the benchmark's child
  if (g_rig->open_and_start().size() != 1 || !slmGlobalCtx.initialised) return false;
  tHalBssEntry& b = hal_table::g_bss[0];
  b.flags |= 1;
  b.systemRole = 1;
  b.beaconInterval = 100;
  b.selfStaIdx = 2;
  b.bcastStaIdx = 3;
  for (uint8_t s = 0; s < AP_NUM_STA; ++s) {
    tHalStaEntry& e = hal_table::g_sta[s];
    e.flags |= 1;
    e.bssIdx = 0;
    e.assocId = s;
    hal_table::set_member_bit(0, s, true);
  }
  sim::RxInjector rx(chip);
  sim::BmuModel& bmu = chip.wlan().bmu();
  for (uint8_t s = 4; s < AP_HW_STA; s += 2) {
    bmu.rx_pm(s, true);
    bmu.set_btqm_chain(s, 1, {rx.take_free_bd()});
  }
  g_rig->host.component([] {
    std::vector<uint8_t> f(60, 0);
    f[0] = 0x80;
    f[50] = 5;
    f[51] = 8;
    halTpe_UpdateBeacon(halGetMacContext(), f.data(), 0, static_cast<uint32_t>(f.size()));
    halTemplates.timOffset[0] = HAL_TPE_BEACON_HEADER + 50;
  });
  chip.run_until_idle();
  return true;
}

void BM_SoftApPreBeaconHandler(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, softap_with_clients,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t runs = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    g_rig->host.component([] {
                                      for (int k = 0; k < 16; ++k) ApBeacon_PreBeaconIsr(nullptr, AP_PRE_BEACON_SOURCE);
                                    });
                                    chip.run_until_idle();
                                    runs += 16;
                                  }
                                  counters.add("prebeacon_runs_per_s", static_cast<double>(runs),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_SoftApPreBeaconHandler)->UseManualTime();

// Slot swaps per host second: five awake virtual stations with a frame each turn
// compete for general-purpose slot 0, the scheduler swapping one out and the next in.
// A station in a slot keeps its slice timer running: the chip is never idle, so the
// work runs through the component line and is given 1 ms of virtual time.
void run_now(sim::Chip& chip, std::function<void()> work) {
  diag_test::component_work() = std::move(work);
  chip.interrupts().pulse(diag_test::kComponentLine);
  chip.run_for(19200);
}

bool softap_with_vstas(sim::Chip& chip) {
  if (!softap_with_clients(chip)) return false;
  for (uint8_t s = AP_VSTA_FIRST; s < AP_VSTA_FIRST + 5; ++s) {
    tHalStaEntry& e = hal_table::g_sta[s];
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x70, s};
    std::memcpy(e.mac, mac, 6);
  }
  run_now(chip, [] {
    for (ApGpSlot& g : gApCtx.slot) g.active = 1, g.vsta = AP_NO_STA;  // slots 1-3 held
    gApCtx.slot[0].active = 0;
    for (uint8_t s = AP_VSTA_FIRST; s < AP_VSTA_FIRST + 5; ++s) ApVstaMgmt_AddDelVsta(s, 1);
  });
  return true;
}

void BM_SoftApSlotSwaps(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, softap_with_vstas,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  sim::TxReader tx(chip);  // frames sent go back to the pool
                                  static uint64_t swaps;
                                  swaps = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    run_now(chip, [] {
                                      for (int k = 0; k < 16; ++k) {
                                        const uint8_t before = gApCtx.slot[0].vsta;
                                        const uint8_t next = static_cast<uint8_t>(
                                            AP_VSTA_FIRST + (gApCtx.slot[0].vsta - AP_VSTA_FIRST + 1) % 5);
                                        const uint32_t bd = WLAN_Util_RegRead(0xfb81082c) & 0x7ff;
                                        if (!bd) break;
                                        ApSwQ_Enqueue(next, 0, static_cast<uint16_t>(bd));
                                        ApVstaSched_Run(gApCtx.slot[0].vsta, AP_VSCHED_SLICE_END);
                                        swaps += gApCtx.slot[0].vsta != before;
                                      }
                                    });
                                    tx.take();
                                  }
                                  counters.add("slot_swaps_per_s", static_cast<double>(swaps),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_SoftApSlotSwaps)->UseManualTime();

}  // namespace
