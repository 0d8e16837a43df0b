// Random life-cycle requests on "WLAN_CTRL" of a started firmware that has a self
// station and an infrastructure BSS: the first byte picks the message type among
// the station, BSS, key and block-ack requests and the BSS power-save parameter
// requests (RSSI thresholds, U-APSD AC parameters) and the power-save requests (BMPS,
// U-APSD, speculative PS-Poll), the rest is the message after its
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
#include "hal_callees.h"
#include "wconn_util.h"
#include "wlan_fuzz_support.h"
#include "wlan_test_support.h"

namespace {

constexpr uint16_t kTypes[] = {12, 14, 16, 18, 24, 26, 28, 30, 36, 38, 40, 57, 59, 125, 127, 91, 93,
                               78, 79, 80, 81, 195, 197};

using wlan_fuzz::Booted;
using wlan_fuzz::send;

Booted& booted() {
  static Booted b;
  if (!b.chip) {
    wlan_fuzz::boot(b);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  Booted& b = booted();
  const uint16_t type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  std::vector<uint8_t> m = wlan_test::hal_msg(type, static_cast<uint32_t>(size - 1 + 8));
  std::memcpy(m.data() + 8, data + 1, size - 1);
  send(b, m);
  wlan_fuzz::check_running(b);
  if (!buffers_free()) {
    for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p)
      fprintf(stderr, "pool %d: %u of %u free\n", p, WCONN_Util_PoolFreeCount(p), WCONN_Util_PoolSlots(p));
    abort();
  }
  return 0;
}
