// Random vdev and peer commands on "WLAN_CTRL" of a firmware that runs WMI: the
// first byte picks the command among the vdev and peer groups, the rest are its
// TLVs as the host sends them. The off-channel arbiter grants every request on its own
// (it is the real arbiter), so kept starts and peer creates run too. After each input the firmware
// must still run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "diag_test_support.h"
#include "wmi_callees.h"
#include "peer_wmi.h"
#include "wlan_fuzz_support.h"
#include "wlan_test_support.h"
#include "wmi_msg.h"

namespace {

constexpr uint32_t kIds[] = {0x5001, 0x5002, 0x5003, 0x5004, 0x5005, 0x5006, 0x5007, 0x5008, 0x5009,
                             0x6001, 0x6002, 0x6003, 0x6004, 0x6005, 0x6006, 0x6007, 0x6008, 0xf001};

using wlan_fuzz::Booted;

Booted& booted() {
  static Booted b;
  if (!b.chip) wlan_fuzz::boot_wmi(b);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 2048) return 0;
  Booted& b = booted();
  const uint32_t id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
  wlan_fuzz::send(b, wlan_fuzz::wmi_command(id, data + 1, size - 1));
  // The off-channel arbiter grants what the command began on its own; the kept
  // command runs at the grant.
  b.chip->run_until_idle();
  b.apps->read_packets(b.wlan);
  b.apps->read_wlan_dma();
  wlan_fuzz::check_running(b);
  return 0;
}
