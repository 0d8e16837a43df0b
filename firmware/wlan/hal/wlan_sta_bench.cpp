// Station round trips on virtual-time firmware, per host second: CONFIG_STA of a
// peer and its DELETE_STA through "WLAN_CTRL", on an infrastructure BSS.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "hal_life_layouts.h"
#include "wlan_test_support.h"

namespace {

sim::SmemPeer* g_apps;
int g_wlan = -1;
const uint8_t kSelf[6] = {0x02, 0, 0, 0, 0, 0x01};
const uint8_t kBssid[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};

std::vector<std::vector<uint8_t>> host_round(sim::Chip& chip, const std::vector<uint8_t>& m) {
  g_apps->write_packet(g_wlan, m.data(), static_cast<uint32_t>(m.size()));
  chip.run_until_idle();
  return g_apps->read_packets(g_wlan);
}

bool boot_with_bss(sim::Chip& chip) {
  wlan_test::set_chip_version(chip, wlan_test::Rig::kChipVersion);
  g_apps = &diag_test::boot(chip);
  g_wlan = g_apps->open_port("WLAN_CTRL", 6, 8192);
  const int ctrl = g_apps->open_port("SELVARN_CTRL", 6, 8192);
  chip.run_until_idle();
  g_apps->read_packets(ctrl);
  chip.run_until_idle();
  host_round(chip, wlan_test::hal_msg(0, 16));
  chip.run_until_idle();
  std::vector<uint8_t> self = wlan_test::hal_msg(125, HAL_ADD_STA_SELF_LEN);
  std::memcpy(self.data() + 8, kSelf, 6);
  host_round(chip, self);
  tHalConfigBssReq bss{};
  bss.header.msgType = 16;
  bss.header.msgLen = HAL_CONFIG_BSS_REQ_LEN;
  std::memcpy(bss.bssId, kBssid, 6);
  std::memcpy(bss.selfMacAddr, kSelf, 6);
  bss.operMode = 1;
  bss.beaconInterval = 100;
  bss.channel = 6;
  bss.sta.staIdx = 255;
  std::vector<uint8_t> m(HAL_CONFIG_BSS_REQ_LEN);
  std::memcpy(m.data(), &bss, m.size());
  auto rsp = host_round(chip, m);
  if (rsp.size() != 1 || rsp[0][8] != 0) {
    std::fprintf(stderr, "CONFIG_BSS: %zu answers, status %u\n", rsp.size(), rsp.empty() ? 0u : rsp[0][8]);
    return false;
  }
  return true;
}

void BM_ConfigAndDeleteStation(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_with_bss,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  std::vector<uint8_t> add = wlan_test::hal_msg(12, HAL_CONFIG_STA_REQ_LEN);
                                  auto* p = reinterpret_cast<tHalStaParams*>(add.data() + 8);
                                  std::memcpy(p->bssId, kBssid, 6);
                                  const uint8_t peer[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
                                  std::memcpy(p->staMac, peer, 6);
                                  p->staType = 1;
                                  p->staIdx = 255;
                                  std::vector<uint8_t> del = wlan_test::hal_msg(14, HAL_DELETE_REQ_LEN);
                                  uint64_t trips = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    auto a = host_round(chip, add);
                                    if (a.size() != 1 || a[0][8] != 0) continue;
                                    del[8] = a[0][12];
                                    auto d = host_round(chip, del);
                                    trips += d.size() == 1 && d[0][8] == 0 ? 1 : 0;
                                  }
                                  counters.add("round_trips_per_s", static_cast<double>(trips),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_ConfigAndDeleteStation)->UseManualTime();

}  // namespace
