// wlan_offload_bench: received frames per host second through the receive dispatcher
// and the BMPS data handler of a BSS whose host sleeps, with 22 patterns, the magic
// packet, ARP and NS offloads on (300-byte unicast frames that match none, so every
// pattern is searched), and group-key message 1 round trips (decrypt, MIC, install
// message, message 2) per host second.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "chip.h"
#include "chip_wlan.h"
#include "chip_wlan_air.h"
#include "hal_core.h"
#include "hal_power_msgs.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "pwrsave_engine.h"
#include "pwrsave_offload.h"
#include "pwrsave_offload_chain.h"
#include "slm_common.h"
#include "slm_rx_route.h"
#include "wlan_test_support.h"

namespace {

wlan_test::Rig* g_rig;
sim::TxReader* g_air;
constexpr uint8_t kAp = 1, kSelf = 2;
const uint8_t kMe[6] = {0x02, 0, 0, 0, 0x5b, 0x01};
const uint8_t kApMac[6] = {0x02, 0, 0, 0, 0x5b, 0x00};
uint8_t g_kek[16], g_kck[16];

bool boot_and_sleep(sim::Chip& chip) {
  g_rig = new wlan_test::Rig(chip);  // lives as long as the benchmark's child
  g_air = new sim::TxReader(chip);
  if (g_rig->open_and_start().size() != 1) return false;
  std::vector<uint8_t> caps = wlan_test::hal_msg(175, 24);
  caps[8] = 1u << 3;
  caps[9] = 1;
  g_rig->send(caps);
  g_rig->apps.read_packets(g_rig->wlan);
  for (int i = 0; i < 16; ++i) g_kek[i] = static_cast<uint8_t>(i), g_kck[i] = static_cast<uint8_t>(0x80 + i);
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
    std::memcpy(hal_table::g_sta[kSelf].mac, kMe, 6);
    std::memcpy(hal_table::g_sta[kAp].bssid, kApMac, 6);
    slmCommonBssPrivInfo& rec = *slmCommonGetBssPrivInfo(0);
    rec.pwr.pTsfLoReg = sim::kMtuTsfLow[0];
    rec.dpuRxRouting = 0x10;
    PwrSaveBssPsInfo& p = *PwrSave_GetBssPsInfo(0);
    p.uBssPsFlags |= BSS_PS_BMPS;
    PwrSaveOffloadBss& o = *PwrSave_GetOffloadBss(0);
    o.arpMode = 1;
    o.arpIpv4 = 0xC0A8010A;
    o.nsMode = 1;
    o.nsSlots[0][70] = PWRSAVE_NS_TARGET1;
    for (uint32_t i = 0; i < PWRSAVE_WOWL_PATTERNS; ++i) {
      uint8_t* e = o.wowlPatterns[i];
      const uint32_t n = i == PWRSAVE_WOWL_MAGIC ? 102 : 16;
      e[1] = i == PWRSAVE_WOWL_MAGIC ? 0 : 24;
      e[2] = static_cast<uint8_t>(n);
      for (uint32_t k = 0; k < n; ++k) {
        e[4 + k] = static_cast<uint8_t>(k);
        e[260 + k] = static_cast<uint8_t>(i == PWRSAVE_WOWL_MAGIC ? (k < 6 ? 0xff : kMe[(k - 6) % 6]) : 0xe0 + i);
      }
      o.wowlActiveMask |= 1u << (8 + i);
    }
    bss->psParams.uPsFeatures |= 1u << 1 | 1u << 3 | 1u << 4;
    uint8_t cfg[PWRSAVE_GTK_CFG_LEN] = {1};
    std::memcpy(cfg + 16, g_kek, 16);
    std::memcpy(cfg + 32, g_kck, 16);
    PwrSave_GtkOffloadInitBss(bss);
    PwrSave_GtkOffloadConfigure(cfg, 0);
    ok = true;
  });
  gHalFwConfig.appsAwake = 0;
  gHalPowerParams.bss[0].keyState[1] = 1;
  return ok;
}

// A 300-byte IPv4 data frame to the own address: 52 bytes in the BD, the rest in PDUs.
void receive_300(sim::Chip& chip, sim::RxInjector& rx) {
  static std::vector<uint8_t> frame = [] {
    std::vector<uint8_t> f(300, 0x42);
    f[0] = 0x08;
    f[1] = 0x02;
    std::memcpy(&f[4], kMe, 6);
    std::memcpy(&f[10], kApMac, 6);
    std::memcpy(&f[16], kApMac, 6);
    const uint8_t snap[8] = {0xaa, 0xaa, 3, 0, 0, 0, 0x08, 0x00};
    std::memcpy(&f[24], snap, 8);
    return f;
  }();
  sim::BmuModel& bmu = chip.wlan().bmu();
  sim::RxFields fields;
  fields.tx_sta = kAp;
  const uint32_t bd = offload_chain::lay_down(bmu, rx, frame, fields);
  bmu.hw_push(7, bd);
  chip.run_until_idle();
}

void BM_WlanOffloadFrames(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_sleep,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  sim::RxInjector rx(chip);
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    receive_300(chip, rx);
                                    chip.wlan().bmu().take_host_frames();
                                  }
                                  counters.add("frames_per_s", static_cast<double>(iterations),
                                               benchmark::Counter::kIsRate);
                                });
}
BENCHMARK(BM_WlanOffloadFrames)->Name("wlan_offload_bench/frames")->UseManualTime();

// Group-key message 1 (RSN, AES key wrap of a GTK KDE, HMAC-SHA1 MIC), counter rising.
std::vector<uint8_t> message1(uint64_t counter) {
  std::vector<uint8_t> plain = {0xdd, 22, 0x00, 0x0f, 0xac, 1, 1, 0};
  for (int i = 0; i < 16; ++i) plain.push_back(static_cast<uint8_t>(0xa0 + i));
  std::vector<uint8_t> wrapped(plain.size() + 8);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  int len = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_128_wrap(), nullptr, g_kek, nullptr);
  EVP_EncryptUpdate(ctx, wrapped.data(), &len, plain.data(), static_cast<int>(plain.size()));
  EVP_CIPHER_CTX_free(ctx);
  std::vector<uint8_t> e = {2, 3, 0, static_cast<uint8_t>(95 + wrapped.size())};
  std::vector<uint8_t> d(95, 0);
  d[0] = 2;
  d[1] = 0x03;
  d[2] = 0x82;
  for (int i = 0; i < 8; ++i) d[5 + i] = static_cast<uint8_t>(counter >> (56 - 8 * i));
  d[94] = static_cast<uint8_t>(wrapped.size());
  d.insert(d.end(), wrapped.begin(), wrapped.end());
  e.insert(e.end(), d.begin(), d.end());
  uint8_t mic[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  HMAC(EVP_sha1(), g_kck, 16, e.data(), e.size(), mic, &n);
  std::memcpy(&e[81], mic, 16);
  return e;
}

void BM_WlanOffloadGtkRoundTrip(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_sleep,
                                [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t ok = 0;
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    const std::vector<uint8_t> m = message1(i + 1);
                                    uint32_t result = 99;
                                    g_rig->host.component([&] {
                                      result = PwrSave_HandleGroupKeyM1(
                                          kApMac, kApMac, m.data(), m.data() + 4, static_cast<uint32_t>(m.size() - 4),
                                          halBssTableGetBssInfo(0));
                                    });
                                    if (result == 0) ++ok;
                                    g_air->take();
                                    chip.run_until_idle();
                                  }
                                  counters.add("round_trips_per_s", static_cast<double>(ok),
                                               benchmark::Counter::kIsRate);
                                  counters.add("answered", static_cast<double>(ok));
                                });
}
BENCHMARK(BM_WlanOffloadGtkRoundTrip)->Name("wlan_offload_bench/gtk_m1")->UseManualTime();

}  // namespace
