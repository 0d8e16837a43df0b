// wlan_filter_bench: received multicast frames per host second through the receive
// dispatcher and 12 packet filters of 10 rules each (mode 1; each filter's last rule
// fails, so every rule of every filter is evaluated before the frame is dropped), and
// route look-ups per host second in a full table of 50 routes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "hal_core.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_offload_chain.h"
#include "pwrsave_pktflt.h"
#include "pwrsave_route.h"
#include "slm_common.h"
#include "slm_rx_route.h"
#include "wlan_test_support.h"

namespace {

// Boots a simulated chip with one station BSS, fills the filter and route tables through the
// firmware's own handlers, then measures two hot paths on it. Both benchmarks pass
// boot_with_filters to run_on_fresh_chip, so they start from the same tables. The rig pointer is
// set during the boot and used again by the look-up body, which therefore depends on the boot
// having run first.
wlan_test::Rig* g_rig;
constexpr uint8_t kAp = 1, kSelf = 2;
const uint8_t kApMac[6] = {0x02, 0, 0, 0, 0x5b, 0x00};
const uint8_t kMcast[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb};

bool boot_with_filters(sim::Chip& chip) {
  g_rig = new wlan_test::Rig(chip);  // lives as long as the benchmark's child
  if (g_rig->open_and_start().size() != 1) return false;
  // Stays false unless the lambda reaches its last statement: each early return inside leaves just
  // the lambda, and the boot then reports failure.
  bool ok = false;
  g_rig->host.component([&] {
    tHalMacContext* pMac = halGetMacContext();
    if (!wlan_test::valid_stations(pMac, {kAp, kSelf, 3})) return;
    tHalBssEntry* bss = halBssTableGetBssInfo(0);
    bss->flags |= 1;
    bss->bssIdx = 0;
    bss->systemRole = 3;
    bss->beaconInterval = 100;
    bss->peerStaIdx = kAp;
    bss->selfStaIdx = kSelf;
    hal_table::g_sta[kAp].bssIdx = 0;
    hal_table::g_sta[kSelf].bssIdx = 0;
    slmCommonBssPrivInfo& rec = *slmCommonGetBssPrivInfo(0);
    rec.pwr.pTsfLoReg = sim::kMtuTsfLow[0];
    slmPktFltInitBss(0);
    for (uint8_t id = 0; id < PKTFLT_MAX_FILTERS; ++id) {
      // One set-filter message: the fixed part, then ten rule records back to back, with rule k
      // starting at PKTFLT_SET_MSG_FIXED + PKTFLT_RULE_LEN * k.
      std::vector<uint8_t> m(PKTFLT_SET_MSG_FIXED + PKTFLT_RULE_LEN * PKTFLT_MAX_RULES, 0);
      m[12] = id;
      m[13] = 1;
      m[14] = PKTFLT_MAX_RULES;
      for (uint32_t k = 0; k < PKTFLT_MAX_RULES; ++k) {
        uint8_t* r = &m[PKTFLT_SET_MSG_FIXED + PKTFLT_RULE_LEN * k];
        // Rules 0-8 match the frame's LLC/SNAP bytes; rule 9 asks for another port.
        r[0] = k < 9 ? 2 : 5;
        r[1] = 1;
        r[2] = k < 9 ? 1 : 2;
        // Rules 0-7 walk the eight LLC/SNAP bytes, and k % 8 brings rule 8 back to the first: rule
        // 6 expects 8 at offset 6, rule 8 expects 0xaa at offset 0.
        r[4] = static_cast<uint8_t>(k < 9 ? k % 8 : 2);
        static const uint8_t kSnap[8] = {0xaa, 0xaa, 3, 0, 0, 0, 8, 0};
        r[6] = k < 9 ? kSnap[k % 8] : 0x99;
        // The frame is filled with 0x42 behind its headers, so the bytes 0x99 0x99 cannot match
        // there.
        r[7] = 0x99;
      }
      uint8_t handled = 0;
      if (slmSetPacketFilterMsgHandler(m.data(), static_cast<uint32_t>(m.size()), &handled) != 0) return;
    }
    RouteOffloadBst_ClearTable();
    for (uint32_t i = 0; i < ROUTE_OFFLOAD_MAX_ENTRIES; ++i) {
      const uint8_t ip[4] = {10, 0, static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13)};
      RouteOffloadBst_AddRouteEntry(ip, kApMac, kAp);
    }
    // lastIdx counts from 0, so 49 proves that all 50 entries went in.
    ok = gRouteBst.lastIdx == ROUTE_OFFLOAD_MAX_ENTRIES - 1;
  });
  gHalFwConfig.appsAwake = 0;
  return ok;
}

void BM_WlanFilterFrames(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_with_filters,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  sim::RxInjector rx(chip);
                                  std::vector<uint8_t> f(120, 0x42);
                                  // A data frame from the access point: 24 header bytes with the
                                  // multicast receiver first, LLC/SNAP at 24, then IPv4 at 32,
                                  // where 0x45 stands for version 4 and a 20-byte header.
                                  f[0] = 0x08;
                                  f[1] = 0x02;
                                  std::memcpy(&f[4], kMcast, 6);
                                  std::memcpy(&f[10], kApMac, 6);
                                  std::memcpy(&f[16], kApMac, 6);
                                  const uint8_t snap[8] = {0xaa, 0xaa, 3, 0, 0, 0, 0x08, 0x00};
                                  std::memcpy(&f[24], snap, 8);
                                  f[32] = 0x45;
                                  sim::RxFields fields;
                                  fields.tx_sta = kAp;
                                  // Has to agree with the receiver address, whose first byte 0x01
                                  // carries the group bit.
                                  fields.group = true;
                                  sim::BmuModel& bmu = chip.wlan().bmu();
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    const uint32_t bd = offload_chain::lay_down(bmu, rx, f, fields);
                                    bmu.hw_push(7, bd);
                                    // Each frame is worked off before the next is laid down, so
                                    // the figure covers the full path of single frames and no
                                    // backlog builds up in queue 7.
                                    chip.run_until_idle();
                                    bmu.take_host_frames();
                                  }
                                  counters.add("frames_per_s", static_cast<double>(iterations),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_WlanFilterFrames)->Name("wlan_filter_bench/frames")->UseManualTime();

void BM_WlanRouteLookups(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_with_filters,
                                [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t hits = 0;
                                  // The whole loop sits inside one component call, so entering it
                                  // is paid once and not per look-up.
                                  g_rig->host.component([&] {
                                    for (uint64_t i = 0; i < iterations; ++i) {
                                      // The table holds k = 0 to 49, so 14 of every 64 look-ups
                                      // search for an absent address, for example k = 50 with
                                      // 10.0.94.138. This mixes misses into the measured rate.
                                      const uint32_t k = static_cast<uint32_t>(i % 64);
                                      const uint8_t ip[4] = {10, 0, static_cast<uint8_t>(k * 7),
                                                             static_cast<uint8_t>(k * 13)};
                                      uint8_t sta = 0;
                                      hits += RouteOffloadBst_RetBst(ip, nullptr, &sta, nullptr);
                                    }
                                  });
                                  counters.add("lookups_per_s", static_cast<double>(iterations),
                                               benchmark::Counter::kIsRate);
                                  // Reported beside the rate so that a change in the mix of hits
                                  // and misses shows up.
                                  counters.add("hits", static_cast<double>(hits));
                                });
}
BENCHMARK(BM_WlanRouteLookups)->Name("wlan_filter_bench/route_lookups")->UseManualTime();

}  // namespace
