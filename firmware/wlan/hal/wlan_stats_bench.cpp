// GET_STATS round trips per host second on virtual-time firmware: the request for the
// AP station of an infrastructure BSS with every block selected (mask 0x2f) written
// by the host peer on "WLAN_CTRL", its 292-byte answer read back.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "hal_context.h"
#include "hal_life_layouts.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "wlan_test_support.h"

namespace {

wlan_test::BenchPort g_port;
uint8_t g_ap = 0;

std::vector<uint8_t> round_trip(sim::Chip& chip, const std::vector<uint8_t>& m) { return g_port.round_trip(chip, m); }

bool boot_and_join(sim::Chip& chip) {
  if (!g_port.boot_and_start(chip)) return false;
  halGetMacContext()->hal.hostHalVersion = 0x01050102;  // answers CONFIG_BSS at once
  std::vector<uint8_t> self = wlan_test::hal_msg(125, HAL_ADD_STA_SELF_LEN);
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x01}, bssid[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
  std::memcpy(self.data() + 8, mac, 6);
  round_trip(chip, self);
  tHalConfigBssReq r{};
  r.header.msgType = 16;
  r.header.msgLen = HAL_CONFIG_BSS_REQ_LEN;
  std::memcpy(r.bssId, bssid, 6);
  std::memcpy(r.selfMacAddr, mac, 6);
  std::memcpy(r.sta.staMac, mac, 6);
  r.operMode = 1;
  r.beaconInterval = 100;
  r.beaconTiming = 39;
  r.channel = 6;
  r.fwBssValue = 1;
  r.sta.staIdx = 255;
  r.sta.wmmEnabled = 1;
  r.maxTxPower = 20;
  std::vector<uint8_t> bss(HAL_CONFIG_BSS_REQ_LEN);
  std::memcpy(bss.data(), &r, bss.size());
  const std::vector<uint8_t> rsp = round_trip(chip, bss);
  if (rsp.size() < 12 || rsp[8] != 0) {
    fprintf(stderr, "CONFIG_BSS answered %zu bytes, status %d\n", rsp.size(), rsp.size() >= 12 ? rsp[8] : -1);
    return false;
  }
  g_ap = halBssTableGetBssInfo(0)->peerStaIdx;
  std::vector<uint8_t> m = wlan_test::hal_msg(46, 16);
  m[8] = g_ap;
  m[12] = 0x2f;
  const std::vector<uint8_t> first = round_trip(chip, m);
  if (first.size() != 292 || first[8] != 0) {
    fprintf(stderr, "GET_STATS answered %zu bytes, status %d\n", first.size(), first.size() >= 12 ? first[8] : -1);
    return false;
  }
  return true;
}

void BM_GetStatsRoundTrip(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_join,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  std::vector<uint8_t> m = wlan_test::hal_msg(46, 16);
                                  m[8] = g_ap;
                                  m[12] = 0x2f;
                                  uint64_t answers = 0;
                                  for (uint64_t i = 0; i < iterations; ++i)
                                    answers += round_trip(chip, m).size() == 292;
                                  counters.add("round_trips_per_s", static_cast<double>(answers),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_GetStatsRoundTrip)->UseManualTime();

}  // namespace
