// Random vdev and peer commands on "WLAN_CTRL" of a firmware that runs WMI: the
// first byte picks the command among the vdev and peer groups, the rest are its
// TLVs as the host sends them. The off-channel arbiter grants every request at
// once (on a firmware task), so kept starts and peer creates run too. After each input the firmware
// must still run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "diag_test_support.h"
#include "pending_stubs.h"
#include "peer_wmi.h"
#include "wlan_fuzz_support.h"
#include "wlan_test_support.h"
#include "wmi_msg.h"

namespace {

constexpr uint32_t kIds[] = {0x5001, 0x5002, 0x5003, 0x5004, 0x5005, 0x5006, 0x5007, 0x5008, 0x5009,
                             0x6001, 0x6002, 0x6003, 0x6004, 0x6005, 0x6006, 0x6007, 0x6008, 0xf001};

using wlan_fuzz::Booted;

// One command: what the host reads back, HTT messages included, is taken away.
void send_command(Booted& b, const std::vector<uint8_t>& m) {
  wlan_fuzz::send(b, m);
  b.apps->read_wlan_dma();
}

Booted& booted() {
  static Booted b;
  if (!b.chip) {
    wlan_fuzz::boot(b);
    send_command(b, sim::wmi::init_request(WMI_FW_CFG_DOWNLOAD_REQ, std::vector<uint8_t>(8, 0)));
    send_command(b, sim::wmi::wmi_init(1, 0, 64));
  }
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 2048) return 0;
  Booted& b = booted();
  if (pending_wca.count >= PENDING_WCA_MAX) pending_wca_reset();
  const uint32_t before = pending_wca.count;
  const uint32_t id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
  std::vector<uint8_t> m(4);
  const uint32_t word = id | 0x20u << 24;
  std::memcpy(m.data(), &word, 4);
  m.insert(m.end(), data + 1, data + size);
  send_command(b, m);
  // Every request the command began is granted, which runs the kept command; the
  // grant comes on a firmware task, as the arbiter's would.
  diag_test::Host host(*b.chip);
  for (uint32_t i = before; i < pending_wca.count && i < PENDING_WCA_MAX; ++i) {
    const uint8_t id = pending_wca.reqs[i].id;
    host.component([id] { pending_wca_grant(id, 0); });
    b.chip->run_until_idle();
    b.apps->read_packets(b.wlan);
    b.apps->read_wlan_dma();
  }
  wlan_fuzz::check_running(b);
  return 0;
}
