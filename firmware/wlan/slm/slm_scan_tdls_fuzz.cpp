// The scan notification's 0x104 and 0x105 and the TDLS command 0x13D, on a started
// link manager with station BSS 0 (stations 1-3): byte 0 picks the message (mod 3),
// the rest is its body from byte 8 (at most 200 bytes, the length as given). The
// notification keeps at most two peer records and its index inside them, and the
// firmware runs on. Sent frames are completed and the host reads the answers.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hal_slm_if.h"
#include "hal_table.h"
#include "hal_table_entries.h"
#include "slm_fuzz_scene.h"
#include "slm_main.h"
#include "slm_scan_notify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 201) return 0;
  wlan_fuzz::Scene& s = slm_fuzz_scene([] {
    tHalBssEntry& b = hal_table::g_bss[0];
    b.systemRole = 3;
    b.peerStaIdx = 1;
    b.selfStaIdx = 2;
  });
  const uint16_t ids[3] = {RWLANFW_HOST2FW_SCAN_START_REQ, RWLANFW_HOST2FW_SCAN_STOP_REQ, RWLANFW_TDLS_CMD};
  const uint16_t id = ids[data[0] % 3];
  const std::vector<uint8_t> body(data + 1, data + size);
  s.host->component([&] {
    const uint16_t len = static_cast<uint16_t>(8 + body.size());
    slmMsgDispatcher(slm_test::slm_msg(id, len, body), len);
    const slmScanPmState st = slmScanGetPmState();
    if (st.count > SLM_SCAN_MAX_PEERS || (st.count && st.currentIdx > st.count)) abort();
  });
  // The frames the notification sent are completed in turn (as the air would, so that
  // the sender does not hold them) and the HAL's answers are read by the host.
  wlan_fuzz::complete_frames(s.b);
  s.b.apps->read_packets(s.b.wlan);
  s.b.chip->run_until_idle();
  wlan_fuzz::check_running(s.b);
  return 0;
}
