// Scans and link-layer statistics per host second, on virtual-time firmware: complete
// four-message scans over 10 channels through "WLAN_CTRL" (the link manager's answers
// on), and peer notifies of a full interface (16 peers of 50 rates) built and sent.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_support.h"
#include "hal_context.h"
#include "hal_llstats.h"
#include "hal_scan_msgs.h"
#include "slm_scan_answers.h"
#include "wlan_test_support.h"

namespace {

wlan_test::Rig* g_rig;
uint8_t g_iface;

bool boot_and_start(sim::Chip& chip) {
  g_rig = new wlan_test::Rig(chip);  // lives as long as the benchmark's child
  slmScanAnswers.answer = 1;
  if (g_rig->open_and_start().size() != 1) return false;
  g_rig->host.component([] { slmScanAnswersInstall(); });
  return true;
}

size_t exchange(const std::vector<uint8_t>& m) {
  g_rig->send(m);
  size_t n = g_rig->apps.read_packets(g_rig->wlan).size();
  g_rig->chip.run_until_idle();
  return n;
}

void BM_FourMessageScan10Channels(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(state, boot_and_start,
                                [](sim::Chip&, uint64_t iterations, sim::bench::Counters& counters) {
                                  uint64_t answers = 0;
                                  std::vector<uint8_t> init = wlan_test::hal_msg(4, HAL_INIT_SCAN_LEN);
                                  init[8] = 2;
                                  const std::vector<uint8_t> finish = wlan_test::hal_msg(10, HAL_FINISH_SCAN_LEN);
                                  for (uint64_t i = 0; i < iterations; ++i) {
                                    answers += exchange(init);
                                    for (uint8_t ch = 1; ch <= 10; ++ch) {
                                      std::vector<uint8_t> start = wlan_test::hal_msg(6, 9), end = wlan_test::hal_msg(8, 9);
                                      start[8] = end[8] = ch;
                                      answers += exchange(start) + exchange(end);
                                    }
                                    answers += exchange(finish);
                                  }
                                  counters.add("scans_per_s", static_cast<double>(iterations),
                                               benchmark::Counter::kIsRate);
                                  counters.add("answers", static_cast<double>(answers));
                                });
}
BENCHMARK(BM_FourMessageScan10Channels)->UseManualTime();

void BM_PeerNotifies(benchmark::State& state) {
  sim::bench::run_on_fresh_chip(
      state, boot_and_start, [](sim::Chip& chip, uint64_t iterations, sim::bench::Counters& counters) {
        uint64_t notifies = 0;
        g_rig->host.component([] {
          // Station 1 of BSS 0 is the interface whose peers are sent.
          const uint8_t bssid[6] = {0x02, 0, 0, 0, 0xbb, 0};
          tHalMacContext* pMac = halGetMacContext();
          uint8_t bss = 0, sta = 0;
          halTable_GetBssIndex(pMac, bssid, &bss);
          const uint8_t mac[6] = {0x02, 0, 0, 0, 0x5b, 1};
          halTable_GetStaId(pMac, 1, bssid, mac, &sta, 0);
          g_iface = sta;
          gHalLlMeas[sta].valid = 1;
          gHalLlMeas[sta].state = 2;
          for (uint8_t p = 0; p < HAL_LL_NUM_PEERS; ++p) {
            const uint32_t slot = halLlStats_GetPeerSlot(bss, p + 20);
            for (uint16_t r = 0; r < HAL_LL_NUM_RATES; ++r) {
              uint8_t present = 0;
              halLlStats_GetRateSlot(r, slot, bss, &present);
            }
            gHalLlIface[bss].peer[slot].numRates = HAL_LL_NUM_RATES;
          }
        });
        std::vector<uint8_t> get = wlan_test::hal_msg(264, HAL_LL_GET_LEN);
        get[12] = g_iface;
        get[13] = 4;
        for (uint64_t i = 0; i < iterations; ++i) {
          g_rig->send(get);
          for (;;) {
            const size_t n = g_rig->apps.read_packets(g_rig->wlan).size();
            chip.run_until_idle();
            if (n == 0) break;
            notifies += n;
          }
        }
        counters.add("notify_msgs_per_s", static_cast<double>(notifies), benchmark::Counter::kIsRate);
      });
}
BENCHMARK(BM_PeerNotifies)->UseManualTime();

}  // namespace
