// Random WLAN_HAL_DUMP_COMMAND_REQ messages on "WLAN_CTRL" of a started firmware:
// the input is the message after its header (the header's length is the packet's).
// Commands and arguments are taken as they come, so the register and memory
// commands meet every address. Command 26 is left out: it arms the host's deliberate
// data abort, which stops the firmware by design. After each input the firmware must
// still run and every command buffer must be free.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diag_test_support.h"
#include "hal_dump.h"
#include "wconn_util.h"
#include "wlan_fuzz_support.h"
#include "wlan_test_support.h"

namespace {

using wlan_fuzz::Booted;
using wlan_fuzz::send;

Booted& booted() {
  static Booted b;
  if (!b.chip) {
    wlan_fuzz::boot(b);
    send(b, wlan_test::hal_msg(0, 16));
  }
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64) return 0;
  if (size >= 4 && (data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24) == 26) return 0;
  Booted& b = booted();
  std::vector<uint8_t> m = wlan_test::hal_msg(HAL_DUMP_COMMAND_REQ, static_cast<uint32_t>(size + 8));
  std::memcpy(m.data() + 8, data, size);
  send(b, m);
  wlan_fuzz::check_running(b);
  if (!wlan_test::pools_full()) {
    fprintf(stderr, "command buffers left taken\n");
    abort();
  }
  return 0;
}
