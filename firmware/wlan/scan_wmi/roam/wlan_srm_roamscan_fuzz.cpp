// Host and HAL input of the roam-scan offload and the scan-offload client, on a started
// image with a station connection and a registered roam scan: byte 0 picks what the
// rest of the input is: the body of a WLAN_HAL_ROAM_SCAN_OFFLOAD_REQ (191), a
// WLAN_HAL_START_SCAN_OFFLOAD_REQ (204) or a STOP (206) from the host, or the HAL's
// threshold answer (106) or RSSI notification (112) to the manager. After each input
// the firmware still runs and a valid scan-offload start is still answered.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hal_chmove_test_support.h"
#include "hal_life_layouts.h"
#include "hal_ps.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "wlan_bal.h"
#include "wlan_fuzz_support.h"
#include "wlan_srm_rm.h"
#include "wlan_srm_roamscan.h"
#include "wlan_srm_so.h"

namespace {

using wlan_fuzz::Scene;
using Msg = std::vector<uint8_t>;

using chmove_test::kSelf;
const uint8_t* const kAp = chmove_test::kBssid;

void put32(Msg& m, size_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i) m[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

Msg rso_start() {
  Msg m = wlan_test::hal_msg(ROAM_MSG_RSO_REQ, ROAM_RSO_REQ_LEN);
  put32(m, 8, 1);
  m[12] = static_cast<uint8_t>(-75);
  m[13] = 10;
  m[14] = 1;
  m[15] = 1;
  m[23] = 40;
  m[1080] = 4;
  std::memcpy(&m[1081], "home", 4);
  std::memcpy(&m[1113], kAp, 6);
  m[1131] = 3;
  m[1132] = 1;
  m[1133] = 6;
  m[1134] = 11;
  return m;
}

Msg so_start() {
  Msg m = wlan_test::hal_msg(SO_MSG_START_REQ, SO_REQ_FIXED_LEN);
  put32(m, 375, 1);
  put32(m, 379, 20);
  put32(m, 383, 20);
  m[388] = 1;
  m[389] = 6;
  return m;
}

Scene& scene() {
  static Scene s;
  if (!s.b.chip) {
    wlan_fuzz::start(s);
    s.host = new diag_test::Host(*s.b.chip);
    Msg self = wlan_test::hal_msg(125, HAL_ADD_STA_SELF_LEN);
    std::memcpy(self.data() + 8, kSelf, 6);
    wlan_fuzz::send(s.b, self);
    wlan_fuzz::send(s.b, chmove_test::config_bss());
    s.host->component([] { hal_table::g_bss[0].psParams.uPsFeatures |= PS_FEAT_RSSI_FILTER; });
    wlan_fuzz::send(s.b, rso_start());
  }
  return s;
}

// A HAL message handed to the manager on its way to the host.
void to_manager(Scene& s, const Msg& m) {
  s.host->component([&] {
    void* buf = nullptr;
    WCONN_Util_CommandBufferMalloc(static_cast<uint32_t>(m.size()), &buf);
    std::memcpy(buf, m.data(), m.size());
    WLANBAL_SendMsg(MSG_DIR_HAL2Host, buf, static_cast<uint32_t>(m.size()));
  });
  s.b.chip->run_until_idle();
  s.b.apps->read_packets(s.b.wlan);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + 2048) return 0;
  Scene& s = scene();
  static const uint16_t kTypes[] = {ROAM_MSG_RSO_REQ, SO_MSG_START_REQ, SO_MSG_STOP_REQ,
                                    ROAM_MSG_SET_RSSI_THRESH_RSP, ROAM_MSG_RSSI_NOTIFICATION_IND};
  const uint16_t type = kTypes[data[0] % 5];
  Msg m = wlan_test::hal_msg(type, static_cast<uint32_t>(8 + size - 1));
  std::memcpy(m.data() + 8, data + 1, size - 1);
  if (type == ROAM_MSG_SET_RSSI_THRESH_RSP || type == ROAM_MSG_RSSI_NOTIFICATION_IND)
    to_manager(s, m);
  else
    wlan_fuzz::send(s.b, m);
  wlan_fuzz::check_running(s.b);
  // A valid start is answered (refused while a scan of the client still runs).
  const Msg start = so_start();
  s.b.apps->write_packet(s.b.wlan, start.data(), static_cast<uint32_t>(start.size()));
  s.b.chip->run_until_idle();
  bool answered = false;
  for (const Msg& p : s.b.apps->read_packets(s.b.wlan))
    answered |= p.size() == 12 && (p[0] | p[1] << 8) == SO_MSG_START_RSP;
  s.b.chip->run_until_idle();
  if (!answered) abort();
  wlan_fuzz::check_running(s.b);
  return 0;
}
