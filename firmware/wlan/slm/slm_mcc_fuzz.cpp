// MCC's readers of outside input, on a started link manager with a station BSS
// on channel 6 and a group owner on 36 in MCC: byte 0 bit 0 picks the policy
// maker's traffic message (0x136, the rest of the input exactly as long as it
// is) or a received beacon's BD (bytes 1-128 as the receive hardware writes
// them) handed to the beacon hook. The firmware must still run afterwards and
// the BD must be back on the free list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../hwunits/hwunits_callees.h"
#include "chip_wlan.h"
#include "chip_wlan_mtu.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_common.h"
#include "slm_mcc.h"
#include "slm_callees.h"
#include "wlan_fuzz_support.h"

namespace {

using wlan_fuzz::Scene;

Scene& scene() {
  static Scene s;
  if (!s.b.chip) {
    wlan_fuzz::start(s);
    s.host = new diag_test::Host(*s.b.chip);
    s.host->component([] {
      tHalMacContext* pMac = halGetMacContext();
      if (!wlan_test::valid_stations(pMac, {1, 2, 3})) abort();
      const uint8_t bssid[6] = {0x02, 0, 0, 0, 0xbb, 1}, mac[6] = {0x02, 0, 0, 0, 0x6b, 1};
      uint8_t go = 0, self = 0;
      if (halTable_GetBssIndex(pMac, bssid, &go) != 0 || go != 1) abort();
      if (halTable_GetStaId(pMac, 1, bssid, mac, &self, 0) != 0) abort();
      tHalBssEntry& sta = hal_table::g_bss[0];
      sta.systemRole = 3;
      sta.beaconInterval = 100;
      sta.peerStaIdx = 1;
      sta.selfStaIdx = 2;
      sta.channel = 6;
      hal_table::g_sta[1].staType = 1;
      tHalBssEntry& g = hal_table::g_bss[1];
      g.flags |= 1;
      g.systemRole = 1;
      g.halBssPersona = 3;
      g.beaconInterval = 100;
      g.channel = 36;
      g.selfStaIdx = g.peerStaIdx = self;
      hal_table::g_sta[self].bssIdx = 1;
      for (uint8_t b = 0; b < 2; ++b) hal_table::g_bss[b].tsfSlot = 1;
      halGetMacContext()->hal.mccAdaptiveSched = 1;
      mcc_Init();
      mcc_AddBss(0);
      mcc_AddBss(1);
      mcc_ForceBssIdx(1, 0);
      // The station's slot is current, so its beacons reach the tracking; the
      // scheduler is held so that no switch sends frames between inputs.
      mccContext.sched.curSlot = 0;
      if (!mcc_IsStarted()) abort();
      mcc_Suspend();
    });
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + 1024) return 0;
  Scene& s = scene();
  if (data[0] & 1) {
    const std::vector<uint8_t> msg(data + 1, data + size);
    s.host->component([&] { mcc_PolicyMakerClassBStats(msg.data(), static_cast<uint32_t>(msg.size())); });
    wlan_fuzz::check_running(s.b);
    return 0;
  }
  if (size < 1 + 128) return 0;
  sim::BmuModel& bmu = s.b.chip->wlan().bmu();
  const uint32_t bd = bmu.hw_pop(0);
  if (!bd) abort();
  std::memcpy(bmu.bd_bytes(bd), data + 1, 128);
  s.host->component([&] {
    mccContext.sched.curSlot = 0;
    mcc_BeaconReceived(bd);
  });
  bmu.hw_push(0, bd);
  s.b.chip->run_until_idle();
  wlan_fuzz::check_running(s.b);
  return 0;
}
