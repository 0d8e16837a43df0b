// P2P's readers of outside input, on a started link manager with a P2P client
// BSS 0 and a group owner BSS 1: byte 0 bit 0 picks a received beacon's P2P
// element (the rest of the input after its id and length, in an exact-size copy)
// for the client schedule, or a beacon template (byte 1 the P2P element's offset
// in the frame, the rest the frame) for the group owner's NoA attribute writer.
// The schedule stays within its four requests and is kept when the element is
// refused; the template keeps within its 384 bytes; the firmware still runs.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chip_wlan.h"
#include "chip_wlan_mtu.h"
#include "hal_core.h"
#include "hal_mem_map.h"
#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "hal_templates.h"
#include "hal_tpe.h"
#include "slm_common.h"
#include "slm_p2p.h"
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
      const uint8_t bssid[6] = {0x02, 0, 0, 0, 0xbb, 1};
      uint8_t go = 0;
      if (halTable_GetBssIndex(pMac, bssid, &go) != 0 || go != 1) abort();
      tHalBssEntry& c = hal_table::g_bss[0];
      c.systemRole = 3;
      c.halBssPersona = 2;
      c.beaconInterval = 100;
      tHalBssEntry& g = hal_table::g_bss[1];
      g.flags |= 1;
      g.systemRole = 1;
      g.halBssPersona = 3;
      g.beaconInterval = 100;
      slmCommonGetBssPrivInfo(0)->pwr.pTsfLoReg = sim::kMtuTsfLow[0];
      slmCommonGetBssPrivInfo(1)->pwr.pTsfLoReg = sim::kMtuTsfLow[0];
      P2P_InitClient(0);
      // A periodic and a single NoA with OppPS: the longest attribute.
      SlmP2pGo& o = slmCommonGetBssPrivInfo(1)->p2p.go;
      o.noa = {255, 30000, 102400, 1000};
      o.singleNoa = {1, 20000, 20000, 5000};
      o.oppPsCtw = 1 | 10 << 1;
    });
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2 + HAL_TPE_BEACON_FRAME_MAX) return 0;
  Scene& s = scene();
  if (data[0] & 1) {
    const size_t n = size - 1 > 255 ? 255 : size - 1;
    uint8_t* e = static_cast<uint8_t*>(std::malloc(n + 2));
    e[0] = 221;
    e[1] = static_cast<uint8_t>(n);
    std::memcpy(e + 2, data + 1, n);
    s.host->component([&] {
      SlmP2pClient& c = slmCommonGetBssPrivInfo(0)->p2p.client;
      const SlmP2pClient before = c;
      uint32_t changed = 0;
      P2P_ClientScheduleUpdate(0, e, 0, 0, &changed);
      if (c.numReq > P2P_MAX_REQS) abort();
      if (!changed && (c.numReq != before.numReq || c.noaIndex != before.noaIndex)) abort();
      for (uint32_t k = 0; k < c.numReq; ++k)
        if (c.order[k] >= c.numReq) abort();
    });
    std::free(e);
  } else {
    const std::vector<uint8_t> frame(data + 2, data + size);
    s.host->component([&] {
      tHalMacContext* pMac = halGetMacContext();
      halTpe_UpdateBeacon(pMac, frame.data(), 1, static_cast<uint32_t>(frame.size()));
      halTemplates.p2pOffset[1] = static_cast<uint16_t>(HAL_TPE_BEACON_HEADER + data[1]);
      const uint32_t at = halMemMap_Get(pMac, MEMMAP_BEACON_TEMPLATE) + HAL_TPE_BEACON_BYTES;
      P2P_WriteNoAAttribute(1, at);
      uint8_t header[4] = {};
      halReadDeviceMemory(at, header, 4);
      const uint32_t word = (header[0] | header[1] << 8 | header[2] << 16 | uint32_t{header[3]} << 24) >> 13 & 0xfff;
      if (word > HAL_TPE_BEACON_FRAME_MAX + 4) abort();
    });
  }
  wlan_fuzz::check_running(s.b);
  return 0;
}
