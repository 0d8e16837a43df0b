// Random life-cycle requests on "WLAN_CTRL" of a started firmware that has a self
// station and an infrastructure BSS: the first byte picks the message type among
// the station, BSS, key and block-ack requests, the rest is the message after its
// header (the header's length is the packet's). After each input the firmware must
// still run and every command buffer must be free.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "diag_test_support.h"
#include "hal_life_layouts.h"
#include "pending_stubs.h"
#include "wconn_util.h"
#include "wlan_test_support.h"

namespace {

constexpr uint16_t kTypes[] = {12, 14, 16, 18, 24, 26, 28, 30, 36, 38, 40, 57, 59, 125, 127};

struct Booted {
  std::unique_ptr<sim::Chip> chip;
  sim::SmemPeer* apps = nullptr;
  int wlan = -1;
};

void send(Booted& b, const std::vector<uint8_t>& m) {
  b.apps->write_packet(b.wlan, m.data(), static_cast<uint32_t>(m.size()));
  b.chip->run_until_idle();
  b.apps->read_packets(b.wlan);
  b.chip->run_until_idle();
}

Booted& booted() {
  static Booted b;
  if (!b.chip) {
    // A TSF synchronisation would hold its response until a test releases it: here it
    // fails at once, and the response goes out with its status.
    pending_life_steer.tsf_status = 5;
    b.chip = std::make_unique<sim::Chip>();
    wlan_test::set_chip_version(*b.chip, wlan_test::Rig::kChipVersion);
    b.apps = &diag_test::boot(*b.chip);
    b.wlan = b.apps->open_port("WLAN_CTRL", 6, 8192);
    const int ctrl = b.apps->open_port("SELVARN_CTRL", 6, 8192);
    b.chip->run_until_idle();
    b.apps->read_packets(ctrl);
    send(b, wlan_test::hal_msg(0, 16));
    std::vector<uint8_t> self = wlan_test::hal_msg(125, HAL_ADD_STA_SELF_LEN);
    self[8] = 0x02;
    self[13] = 0x01;
    send(b, self);
    tHalConfigBssReq bss{};
    bss.header.msgType = 16;
    bss.header.msgLen = HAL_CONFIG_BSS_REQ_LEN;
    std::memcpy(bss.bssId, "\x02\xaa\xbb\xcc\xdd\x01", 6);
    std::memcpy(bss.selfMacAddr, self.data() + 8, 6);
    bss.operMode = 1;
    bss.beaconInterval = 100;
    bss.channel = 6;
    bss.sta.staIdx = 255;
    std::vector<uint8_t> m(HAL_CONFIG_BSS_REQ_LEN);
    std::memcpy(m.data(), &bss, m.size());
    send(b, m);
  }
  return b;
}

bool buffers_free() {
  uint32_t free = 0, slots = 0;
  for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p) {
    free += WCONN_Util_PoolFreeCount(p);
    slots += WCONN_Util_PoolSlots(p);
  }
  return free == slots;
}

[[noreturn]] void stopped(sim::Chip& chip) {
  const sim::HaltInfo& h = chip.halt();
  fprintf(stderr, "firmware stopped: \"%s\" (%s:%u)\n", h.message.c_str(), h.file.c_str(), h.line);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  Booted& b = booted();
  const uint16_t type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  std::vector<uint8_t> m = wlan_test::hal_msg(type, static_cast<uint32_t>(size - 1 + 8));
  std::memcpy(m.data() + 8, data + 1, size - 1);
  send(b, m);
  if (b.chip->core().halted()) stopped(*b.chip);
  if (!buffers_free()) {
    for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p)
      fprintf(stderr, "pool %d: %u of %u free\n", p, WCONN_Util_PoolFreeCount(p), WCONN_Util_PoolSlots(p));
    abort();
  }
  return 0;
}
