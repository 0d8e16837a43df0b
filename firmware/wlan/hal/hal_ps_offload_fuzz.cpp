// Random host-sleep offload requests and indications on a started firmware with a
// self station and an infrastructure BSS (host capabilities 3 and 8): byte 0 picks
// the message, the rest is its body after the header. Host requests (83-90, 94, 145,
// 171, 173, 185, GET_STATS) go through "WLAN_CTRL"; the link manager's indications
// to the HAL (525-540) and the HAL's messages to the link manager (0x116-0x132) are
// handed over on the firmware's side as they would arrive. After each input the
// firmware must still run and every command buffer must be free or held for an RSSI.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diag_test_support.h"
#include "hal_context.h"
#include "hal_life_layouts.h"
#include "hal_msg.h"
#include "hal_ps_offload.h"
#include "wconn_util.h"
#include "wlan_fuzz_support.h"
#include "wlan_pal.h"
#include "wlan_test_support.h"

namespace {

constexpr uint16_t kHost[] = {83, 84, 85, 86, 87, 88, 89, 90, 94, 145, 171, 173, 185, 46};
constexpr uint16_t kToHal[] = {525, 526, 529, 532, 533, 534, 536, 537, 538, 539, 540};
constexpr uint16_t kToSlm[] = {0x116, 0x117, 0x118, 0x119, 0x11A, 0x11D, 0x124, 0x12E, 0x12F, 0x130, 0x132};
constexpr uint32_t kChoices = sizeof kHost / 2 + sizeof kToHal / 2 + sizeof kToSlm / 2;

using wlan_fuzz::Scene;

Scene& scene() {
  static Scene s;
  if (!s.b.chip) {
    wlan_fuzz::start(s);
    std::vector<uint8_t> caps = wlan_test::hal_msg(175, 24);
    caps[8] = 1u << 3;
    caps[9] = 1;  // features 3 and 8
    wlan_fuzz::send(s.b, caps);
    std::vector<uint8_t> self = wlan_test::hal_msg(125, HAL_ADD_STA_SELF_LEN);
    self[8] = 0x02;
    self[13] = 0x01;
    wlan_fuzz::send(s.b, self);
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
    wlan_fuzz::send(s.b, m);
    s.host = new diag_test::Host(*s.b.chip);
  }
  return s;
}

bool buffers_free() {
  uint32_t free = 0, slots = 0;
  for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p) {
    free += WCONN_Util_PoolFreeCount(p);
    slots += WCONN_Util_PoolSlots(p);
  }
  return free + halPS_HeldRssiAnswers() == slots;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4089) return 0;
  Scene& s = scene();
  const uint32_t pick = data[0] % kChoices;
  const uint32_t len = static_cast<uint32_t>(size - 1 + 8);
  if (pick < sizeof kHost / 2) {
    std::vector<uint8_t> m = wlan_test::hal_msg(kHost[pick], len);
    std::memcpy(m.data() + 8, data + 1, size - 1);
    wlan_fuzz::send(s.b, m);
  } else {
    const uint32_t k = pick - sizeof kHost / 2;
    const bool toHal = k < sizeof kToHal / 2;
    const uint16_t id = toHal ? kToHal[k] : kToSlm[k - sizeof kToHal / 2];
    s.host->component([&] {
      void* buf = nullptr;
      if (palAllocateCommandBuff(&buf, len) != 0 || !buf) abort();
      auto* m = static_cast<uint8_t*>(buf);
      std::memset(m, 0, 8);
      m[0] = static_cast<uint8_t>(id);
      m[1] = static_cast<uint8_t>(id >> 8);
      m[2] = static_cast<uint8_t>(len);
      m[3] = static_cast<uint8_t>(len >> 8);
      std::memcpy(m + 8, data + 1, size - 1);
      if (toHal)
        halHandleSlmMsg(halGetMacContext(), m, len);
      else
        halSendSlmMsg(halGetMacContext(), m, len);
    });
    s.b.chip->run_until_idle();
    s.b.apps->read_packets(s.b.wlan);
    s.b.chip->run_until_idle();
    s.b.air->take();
  }
  wlan_fuzz::check_running(s.b);
  if (!buffers_free()) {
    for (int p = 0; p < WCONN_UTIL_NUM_POOLS; ++p)
      fprintf(stderr, "pool %d: %u of %u free\n", p, WCONN_Util_PoolFreeCount(p), WCONN_Util_PoolSlots(p));
    abort();
  }
  return 0;
}
