// Link-manager figures per host second, on virtual-time firmware: SLM jobs (a
// batch of 64 posted from a task, then dispatched on the MTP workloop), buffers
// routed by the firmware receive queue's handler (runs of 30 data frames of a
// routed BSS), beacons parsed and virtual seconds of two-channel MCC (a station
// BSS on channel 6 and a group owner on 36, every NULL frame acknowledged) and P2P
// client schedule updates.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "chip_wlan_mtu.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "../hwunits/pending_stubs.h"
#include "chip_clock.h"
#include "slm_common.h"
#include "slm_mcc.h"
#include "slm_mgmt_frame.h"
#include "slm_rx_route.h"
#include "slm_test_support.h"
#include "wlan_test_support.h"
#include "testdata/rx_frames.inc"

namespace {

wlan_test::Rig* g_rig;

bool boot_and_start(sim::Chip& chip) {
  g_rig = new wlan_test::Rig(chip);  // lives as long as the benchmark's child
  return g_rig->open_and_start().size() == 1 && slmGlobalCtx.initialised;
}

void BM_SlmJobPostAndDispatch(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_start,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t dispatched = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    const uint32_t mark = slm_test::history_mark();
                                    g_rig->host.component([] {
                                      uint8_t job[SLM_JOB_LEN] = {70};
                                      for (int k = 0; k < 64; ++k) slmJobPost(job, 1);
                                    });
                                    chip.run_until_idle();
                                    dispatched += slm_test::jobs_since(mark).size();
                                  }
                                  counters.add("jobs_per_s", static_cast<double>(dispatched),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_SlmJobPostAndDispatch)->UseManualTime();

// A started link manager with station BSS 0 whose access point is station 1.
bool boot_with_bss(sim::Chip& chip) {
  if (!boot_and_start(chip)) return false;
  bool ok = false;
  g_rig->host.component([&] {
    ok = wlan_test::valid_stations(halGetMacContext(), {1, 2, 3});
    tHalBssEntry& bss = hal_table::g_bss[0];
    bss.systemRole = 3;
    bss.beaconInterval = 100;
    bss.peerStaIdx = 1;
    bss.selfStaIdx = 2;
    slmCommonBssPrivInfo& rec = *slmCommonGetBssPrivInfo(0);
    rec.ps.tsfReg = sim::kMtuTsfLow[0];
    rec.halRecord[SLM_BSS_REC_ASSOCIATED] = 1;
    rec.dpuRxRouting = 1;
    Common_SetDynOffloadDisable(0);
  });
  return ok;
}

void BM_SlmFwRxRouting(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_with_bss,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  sim::RxInjector rx(chip);
                                  sim::RxFields f;
                                  f.tx_sta = 1;
                                  f.rx_sta = 2;
                                  std::vector<uint8_t> data(32, 0);
                                  data[0] = 0x08;
                                  data[1] = 0x02;
                                  uint64_t routed = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    for (int k = 0; k < 30; ++k) rx.inject(7, data, f);
                                    chip.run_until_idle();
                                    routed += chip.wlan().bmu().take_host_frames().size();
                                  }
                                  counters.add("buffers_per_s", static_cast<double>(routed),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_SlmFwRxRouting)->UseManualTime();

void BM_SlmBeaconParse(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_with_bss,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  sim::RxInjector rx(chip);
                                  sim::RxFields f;
                                  f.tx_sta = 1;
                                  f.rx_sta = 2;
                                  f.snr = 20;
                                  const uint32_t bd = rx.take_free_bd();
                                  rx.write(bd, kBeaconTim, f);
                                  static uint8_t buffer[2048];
                                  std::memcpy(buffer, chip.wlan().bmu().bd_bytes(bd), 128);
                                  uint64_t parsed = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    g_rig->host.component([&] {
                                      uint8_t tim = 0;
                                      for (int k = 0; k < 256; ++k)
                                        CommonUtility_ParseBeacon(buffer, 0, &tim, &hal_table::g_bss[0]);
                                    });
                                    parsed += 256;
                                  }
                                  counters.add("beacons_per_s", static_cast<double>(parsed),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_SlmBeaconParse)->UseManualTime();

// BSS 0 as above and a group owner BSS 1 on channel 36, both in MCC.
bool boot_with_two_channels(sim::Chip& chip) {
  if (!boot_with_bss(chip)) return false;
  bool ok = false;
  g_rig->host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    const uint8_t bssid[6] = {0x02, 0, 0, 0, 0xbb, 1}, mac[6] = {0x02, 0, 0, 0, 0x6b, 1};
    uint8_t go = 0, self = 0;
    ok = halTable_GetBssIndex(pMac, bssid, &go) == 0 && go == 1 &&
         halTable_GetStaId(pMac, 1, bssid, mac, &self, 0) == 0;
    hal_table::g_bss[0].channel = 6;
    tHalBssEntry& g = hal_table::g_bss[1];
    g.flags |= 1;
    g.systemRole = 1;
    g.halBssPersona = 3;
    g.beaconInterval = 100;
    g.channel = 36;
    g.selfStaIdx = g.peerStaIdx = self;
    hal_table::g_sta[self].bssIdx = 1;
    for (uint8_t b = 0; b < 2; ++b) pending_units_b_bss[b].tsfMode = 1;
    mcc_AddBss(0);
    mcc_AddBss(1);
    mcc_ForceBssIdx(1, 0);
    ok = ok && mcc_IsStarted();
  });
  return ok;
}

void BM_SlmMccTwoChannels(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_with_two_channels,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  sim::TxReader tx(chip);
                                  uint64_t virtualMs = 0, switches = 0;
                                  uint8_t last = mcc_GetCurSlot();
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    for (int k = 0; k < 100; ++k, ++virtualMs) {
                                      chip.run_for(sim::Clock::kTicksPerSecond / 1000);
                                      if (!tx.take().empty()) tx.complete(0);
                                      if (mcc_GetCurSlot() != last) ++switches, last = mcc_GetCurSlot();
                                    }
                                  }
                                  counters.add("virtual_s_per_s", static_cast<double>(virtualMs) / 1000,
                                               benchmark::Counter::kIsRate);
                                  counters.add("switches_per_s", static_cast<double>(switches),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_SlmMccTwoChannels)->UseManualTime();

// The P2P client schedule rebuilt from a beacon's NoA attribute with two
// descriptors (a periodic and a one-shot absence) and a CTWindow; the NoA index
// changes every call, so each call rebuilds and sorts the schedule.
void BM_P2pClientScheduleUpdate(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state, boot_with_bss, [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
        std::vector<uint8_t> e = {221, 0, 0x50, 0x6f, 0x9a, 0x09, 12, 28, 0, 0, 0x85};
        for (const uint32_t d : {0xff, 30000, 102400, 5000, 0x01, 20000, 0, 90000}) {
          const bool count = d == 0xff || d == 0x01;
          for (int i = 0; i < (count ? 1 : 4); ++i) e.push_back(static_cast<uint8_t>(d >> (8 * i)));
        }
        e[1] = static_cast<uint8_t>(e.size() - 2);
        uint64_t calls = 0;
        for (uint64_t i = 0; i < iterations; ++i) {
          g_rig->host.component([&] {
            hal_table::g_bss[0].halBssPersona = 2;
            uint32_t changed = 0;
            for (int k = 0; k < 1000; ++k, ++calls) {
              e[9] = static_cast<uint8_t>(calls);
              P2P_ClientScheduleUpdate(0, e.data(), 0, 0, &changed);
            }
          });
        }
        counters.add("updates_per_s", static_cast<double>(calls), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_P2pClientScheduleUpdate)->UseManualTime();

}  // namespace
