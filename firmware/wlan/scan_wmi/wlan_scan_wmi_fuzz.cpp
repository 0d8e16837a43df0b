// Random host-scan and network-list offload commands on "WLAN_CTRL" of a firmware that
// runs WMI with a STA vdev 0: the first byte picks the command (start, stop, channel
// list, priority table, update, echo, the offload configuration), the rest are its
// TLVs as the host sends them. Scans run on the off-channel arbiter. After each input
// the firmware must still run, the scan module keep at most 48 channels and the
// offload at most 16 networks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hal_context.h"
#include "peer_wmi.h"
#include "wlan_fuzz_support.h"
#include "wlan_nlo.h"
#include "wlan_scan.h"
#include "wlan_test_support.h"
#include "wmi_msg.h"

namespace {

constexpr uint32_t kIds[] = {0x3001, 0x3002, 0x3003, 0x3004, 0x3005, 0x1d001, 0x18001};

using wlan_fuzz::Booted;

Booted& booted() {
  static Booted b;
  if (!b.chip) {
    wlan_fuzz::boot_wmi(b);
    const uint8_t vdev[24] = {20, 0, 86, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0, 0x20, 0, 0};
    wlan_fuzz::send(b, wlan_fuzz::wmi_command(0x5001, vdev, sizeof vdev));  // STA vdev 0
  }
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 2048) return 0;
  Booted& b = booted();
  const uint32_t id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
  wlan_fuzz::send(b, wlan_fuzz::wmi_command(id, data + 1, size - 1));
  // 200 ms of virtual time: a scan the command started gets under way.
  b.chip->run_for(200 * 19200);
  b.apps->read_packets(b.wlan);
  b.apps->read_wlan_dma();
  wlan_fuzz::check_running(b);
  const tHalMacContext* pMac = halGetMacContext();
  const ScanModule* scan = WLANSCAN_GetScanHandle(halGetMacContext());
  if (scan && scan->num_channels > SCAN_MAX_CHANNELS) std::abort();
  const auto* nlo = static_cast<const NloContext*>(pMac->hal.nloCtx);
  if (nlo && (nlo->networkCount > NLO_MAX_NETWORKS || nlo->params.num_ssids > SCAN_MAX_SSIDS ||
              nlo->params.num_chan > SCAN_MAX_CHANNELS))
    std::abort();
  return 0;
}
