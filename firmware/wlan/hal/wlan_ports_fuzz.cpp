// Random packets on the host's two WLAN ports of a booted firmware: the first
// byte picks "WLAN_CTRL" (even) or "SELVARN_CTRL" (odd), the rest is the packet.
// After each input the firmware must still run and every command buffer must be
// free or held by a calibration or NV download, a join, a scan, a channel switch or a
// measurement in progress (such a request sent before START waits for a link manager
// that is not running yet).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "diag_test_support.h"
#include "pwrsave_arb.h"
#include "hal_chswitch.h"
#include "hal_innav.h"
#include "hal_link_msgs.h"
#include "hal_nv.h"
#include "hal_scan_msgs.h"
#include "hal_ps_offload.h"
#include "selvarn_ctrl.h"
#include "wconn_util.h"

namespace {

struct Booted {
  std::unique_ptr<sim::Chip> chip;
  sim::SmemPeer* apps = nullptr;
  int wlan = -1;
  int ctrl = -1;
};

Booted& booted() {
  static Booted b;
  if (!b.chip) {
    b.chip = std::make_unique<sim::Chip>();
    b.apps = &diag_test::boot(*b.chip);
    b.wlan = b.apps->open_port("WLAN_CTRL", 6, 8192);
    b.ctrl = b.apps->open_port("SELVARN_CTRL", 6, 8192);
    b.chip->run_until_idle();
  }
  return b;
}

bool buffers_accounted() {
  uint32_t free = 0, slots = 0, held = 0;
  for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p) {
    free += WCONN_Util_PoolFreeCount(p);
    slots += WCONN_Util_PoolSlots(p);
  }
  for (void* f : gSelvarnCtrl.fragments) held += f != nullptr;
  for (void* f : gHalNvDownload.fragments) held += f != nullptr;
  held += halMsg_PendingJoin() != nullptr;
  // Requests kept until their channel change or their measurement sequence ends.
  held += (gHalScan.startMsg != nullptr) + (gHalScan.finishMsg != nullptr) + halMsg_PendingChannelSwitches();
  held += halInNav.req != nullptr;
  // A scan power save holds: behind a BMPS request, or until its suspension's answer.
  if (const tWlanPowerCtx* c = gWlanPowerCtx) {
    held += c->pendingOp == WLAN_POWER_OP_SCAN && c->pendingArg;
    held += c->scanArg != nullptr;
  }
  // A deferred statistics response, kept until power save's RSSI answer.
  held += halPS_HeldRssiAnswers();
  return free + held == slots;
}

// Names the fatal stop before the finding is reported.
[[noreturn]] void stopped(sim::Chip& chip) {
  const sim::HaltInfo& h = chip.halt();
  fprintf(stderr, "firmware stopped: \"%s\" (%s:%u, %#x %#x %#x)\n", h.message.c_str(), h.file.c_str(), h.line,
          h.args[0], h.args[1], h.args[2]);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8193) return 0;
  Booted& b = booted();
  int port = data[0] & 1 ? b.ctrl : b.wlan;
  b.apps->write_packet(port, data + 1, static_cast<uint32_t>(size - 1));
  b.chip->run_until_idle();
  if (b.chip->core().halted()) stopped(*b.chip);
  b.apps->read_packets(b.wlan);
  b.apps->read_packets(b.ctrl);
  b.chip->run_until_idle();
  if (b.chip->core().halted()) stopped(*b.chip);
  if (!buffers_accounted()) abort();
  return 0;
}
