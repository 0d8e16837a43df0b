// The IBSS beacon check and the indoor-navigation request, on a started link
// manager with BSS 0 as an IBSS (SSID "mesh"): byte 0 bit 0 clear hands the rest
// to the beacon check as a beacon body (an exact-size copy), set sends it as
// message 0x123 (cut or padded to 20..64 bytes). The check answers 0 or 1, a
// request names a hardware station or is answered at once, the firmware runs on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hal_core.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_common.h"
#include "slm_ibss.h"
#include "slm_innav.h"
#include "slm_main.h"
#include "slm_test_support.h"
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
      tHalBssEntry& b = hal_table::g_bss[0];
      b.systemRole = 2;
      b.beaconInterval = 100;
      std::memcpy(b.ssid, "\x04mesh", 5);
    });
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 512) return 0;
  Scene& s = scene();
  if (!(data[0] & 1)) {
    const size_t n = size - 1;
    uint8_t* body = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    if (n) std::memcpy(body, data + 1, n);
    s.host->component([&] {
      const uint32_t r = IBSS_CheckBeaconBody(body, static_cast<uint32_t>(n), 254, &hal_table::g_bss[0]);
      if (r > 1) abort();
    });
    std::free(body);
  } else {
    const size_t n = size - 1 < 12 ? 12 : size - 1 > 56 ? 56 : size - 1;
    std::vector<uint8_t> body(n, 0);
    std::memcpy(body.data(), data + 1, size - 1 < n ? size - 1 : n);
    s.host->component([&] {
      const uint16_t len = static_cast<uint16_t>(8 + n);
      slmMsgDispatcher(slm_test::slm_msg(0x123, len, body), len);
      if (innavState.control && innavState.staIdx >= INNAV_HW_STATIONS) abort();
      if (innav_Successes(innavState.control) > innav_Attempts(innavState.control)) abort();
    });
  }
  wlan_fuzz::check_running(s.b);
  return 0;
}
