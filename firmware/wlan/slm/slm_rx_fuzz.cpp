// Received buffers as the receive hardware writes them, on a started link
// manager with a station BSS: byte 0 picks the work queue (bit 0: exception
// queue 14, else 7) and whether the rest is also parsed as a beacon copy (bit 1);
// bytes 1-128 are the BD (fields, header, frame) as it sits in packet memory,
// the rest the beacon copy's further bytes. A chain descriptor's list entries
// are pointed at buffers the harness took, as the hardware's would be. After
// each input the firmware must still run, no buffer may be left on queue 7 or
// 14, and every BD must be on exactly one list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chip_wlan.h"
#include "chip_wlan_mtu.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_common.h"
#include "slm_mgmt_frame.h"
#include "wlan_fuzz_support.h"

namespace {

using wlan_fuzz::Scene;

Scene& scene() {
  static Scene s;
  if (!s.b.chip) {
    wlan_fuzz::start(s);
    std::vector<uint8_t> caps = wlan_test::hal_msg(175, 24);
    caps[9] = 1;  // feature 8
    wlan_fuzz::send(s.b, caps);
    s.host = new diag_test::Host(*s.b.chip);
    s.host->component([] {
      tHalMacContext* pMac = halGetMacContext();
      if (!wlan_test::valid_stations(pMac, {1, 2, 3})) abort();
      tHalBssEntry& bss = hal_table::g_bss[0];
      bss.systemRole = 3;
      bss.beaconInterval = 100;
      bss.peerStaIdx = 1;
      bss.selfStaIdx = 2;
      slmCommonBssPrivInfo& rec = *slmCommonGetBssPrivInfo(0);
      rec.pwr.pTsfLoReg = sim::kMtuTsfLow[0];
      rec.halRecord[SLM_BSS_REC_ASSOCIATED] = 1;
      rec.maxMissedBeacons = 10;
      rec.dpuRxRouting = 1;
      std::memset(rec.ps.ieFilter, 0xff, sizeof rec.ps.ieFilter);
    });
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + 128 || size > 1 + 2048) return 0;
  Scene& s = scene();
  sim::BmuModel& bmu = s.b.chip->wlan().bmu();
  const uint32_t queue = data[0] & 1 ? 14 : 7;
  uint32_t bd = bmu.hw_pop(0);
  if (!bd) bd = bmu.hw_pop(27);
  if (!bd) abort();
  const size_t held = bmu.held().size() - 1;
  uint8_t* b = bmu.bd_bytes(bd);
  std::memcpy(b, data + 1, 128);
  std::vector<uint32_t> taken;
  if (queue == 14 && (b[0] & 3) == 1) {
    for (uint32_t off = 8; off + 2 <= 128; off += 2) {
      if (!(b[off] | b[off + 1])) continue;
      uint32_t x = bmu.hw_pop(0);
      if (!x) break;
      std::memcpy(bmu.bd_bytes(x), data + 1, 128);
      bmu.bd_bytes(x)[0] &= ~3u;
      b[off] = static_cast<uint8_t>(x);
      b[off + 1] = static_cast<uint8_t>(x >> 8);
      taken.push_back(x);
    }
  }
  bmu.hw_push(queue, bd);
  s.b.chip->run_until_idle();
  wlan_fuzz::check_running(s.b);
  if (bmu.wq(7).nr || bmu.wq(14).nr) {
    fprintf(stderr, "buffers left on queue 7 (%u) or 14 (%u)\n", bmu.wq(7).nr, bmu.wq(14).nr);
    abort();
  }
  bmu.take_host_frames();
  // The host reads its control port as a driver does: what the frames made the firmware
  // tell it (missed-beacon and link indications) would otherwise keep their command
  // buffers until the pool ran out.
  s.b.apps->read_packets(s.b.wlan);
  // The chain's other entries stay with the harness (the hardware frees them with
  // the descriptor); the scan-result queue's buffers go back too.
  for (uint32_t x : taken)
    if (bmu.held().count(x)) bmu.hw_push(0, x);
  while (uint32_t x = bmu.hw_pop(18)) bmu.hw_push(0, x);
  while (uint32_t x = bmu.hw_pop(15)) bmu.hw_push(0, x);
  s.b.chip->run_until_idle();
  const std::string owner = bmu.check_ownership();
  if (!owner.empty() || bmu.held().size() != held) {
    fprintf(stderr, "%s; %zu BDs held, %zu before\n", owner.c_str(), bmu.held().size(), held);
    abort();
  }
  if (data[0] & 2) {
    static uint8_t copy[2048];
    std::memset(copy, 0, sizeof copy);
    std::memcpy(copy, data + 1, size - 1);
    s.host->component([] {
      uint8_t tim = 0;
      CommonUtility_ParseBeacon(copy, 0, &tim, &hal_table::g_bss[0]);
    });
    wlan_fuzz::check_running(s.b);
  }
  return 0;
}
