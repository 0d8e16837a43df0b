// Test support of the channel-moves tests: a booted HAL with the host's ports open,
// a host HAL version above 0x200, the infrastructure BSS 0 on channel 6 (self station
// kSelf, BSSID kBssid), the host's answers, and the link manager's answers injected
// through halHandleSlmMsg (the link manager's interim answers off). Included by tests only.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hal_bmu.h"
#include "hal_context.h"
#include "hal_internal.h"
#include "hal_life.h"
#include "hal_slm_if.h"
#include "slm_scan_answers.h"
#include "wlan_test_support.h"
#include "wmi_msg.h"

namespace chmove_test {

using hal_bytes::ld32;
using hal_bytes::st16;
using hal_bytes::st32;
using wlan_test::hal_msg;
using wlan_test::Rig;
using Msg = std::vector<uint8_t>;
using Packets = std::vector<Msg>;

inline const uint8_t kSelf[6] = {0x02, 0, 0, 0, 0, 0x01};
inline const uint8_t kBssid[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0x01};
inline constexpr uint64_t kTicksPerMs = 19200;

inline Msg config_bss() {
  tHalConfigBssReq r{};
  r.header.msgType = 16;
  r.header.msgLen = HAL_CONFIG_BSS_REQ_LEN;
  std::memcpy(r.bssId, kBssid, 6);
  std::memcpy(r.selfMacAddr, kSelf, 6);
  std::memcpy(r.sta.staMac, kSelf, 6);
  r.operMode = 1;
  r.bssType = 0;
  r.beaconInterval = 100;
  r.beaconTiming = 39;
  r.channel = 6;
  r.fwBssValue = 1;
  r.sta.staIdx = 255;
  r.sta.wmmEnabled = 1;
  r.maxTxPower = 20;
  Msg m(HAL_CONFIG_BSS_REQ_LEN);
  std::memcpy(m.data(), &r, HAL_CONFIG_BSS_REQ_LEN);
  return m;
}

inline uint16_t type_of(const Msg& p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct ChRig {
  explicit ChRig(sim::Chip& c) : rig(c) {
    EXPECT_EQ(rig.open_and_start().size(), 1u);
    pMac = halGetMacContext();
    rig.host.component([&] { pMac->hal.hostHalVersion = 0x01050102; });
    // The tests answer the scan and measurement requests themselves.
    slmScanAnswers.answer = 0;
    rig.host.component([] { slmScanAnswersInstall(); });
  }
  // The host reads until nothing more comes (a long answer waits for room in the port).
  // Every HAL message to the host has a header of version 0 whose length is the
  // message's (a WMI host gets events of its own layout).
  Packets send(const Msg& m) {
    rig.send(m);
    Packets all;
    for (;;) {
      Packets p = rig.apps.read_packets(rig.wlan);
      rig.chip.run_until_idle();
      if (p.empty()) return all;
      for (const Msg& q : p) {
        if (WLANWMI_State.initialized) continue;
        if (q.size() < 8) {
          ADD_FAILURE() << "a message of " << q.size() << " bytes";
          continue;
        }
        EXPECT_EQ(q[2] | q[3] << 8, 0) << "version of message " << type_of(q);
        EXPECT_EQ(ld32(q.data() + 4), q.size()) << "length of message " << type_of(q);
      }
      all.insert(all.end(), p.begin(), p.end());
    }
  }
  // The one answer of a request: its type, length and status.
  uint32_t status(const Msg& m, uint16_t type, uint32_t len = 12) {
    Packets p = send(m);
    EXPECT_EQ(p.size(), 1u) << "request " << type_of(m);
    if (p.size() != 1) return 0xeeee;
    EXPECT_EQ(type_of(p[0]), type);
    EXPECT_EQ(p[0].size(), len);
    last = p[0];
    return ld32(p[0].data() + 8);
  }
  // The link manager's answer (516 or 517) to the scan request, and what reaches the host.
  Packets slm_answer(uint16_t id, uint32_t status) {
    rig.host.component([&] {
      void* mem = nullptr;
      WCONN_Util_CommandBufferMalloc(12, &mem);
      auto* m = static_cast<uint8_t*>(mem);
      std::memset(m, 0, 12);
      st16(m, id);
      m[2] = 12;
      st32(m + 8, status);
      halHandleSlmMsg(pMac, m, 12);
    });
    rig.chip.run_until_idle();
    Packets p = rig.apps.read_packets(rig.wlan);
    rig.chip.run_until_idle();
    return p;
  }
  // A link-manager message of `len` bytes (id and length in its header, the rest as
  // `fill` writes it) handed to the HAL; what the host hears. Its result: `slm_result`.
  template <typename Fill>
  Packets inject(uint16_t id, uint32_t len, Fill fill) {
    rig.host.component([&] {
      void* mem = nullptr;
      WCONN_Util_CommandBufferMalloc(len, &mem);
      auto* m = static_cast<uint8_t*>(mem);
      std::memset(m, 0, len);
      st16(m, id);
      if (len >= 4) st16(m + 2, static_cast<uint16_t>(len));
      fill(m);
      slm_result = halHandleSlmMsg(pMac, m, len);
    });
    rig.chip.run_until_idle();
    Packets p = rig.apps.read_packets(rig.wlan);
    rig.chip.run_until_idle();
    return p;
  }
  // The last HAL-to-link-manager message of `id` since the mark, or null.
  const pending_slm_msg* slm_sent(uint16_t id) const {
    const pending_slm_msg* found = nullptr;
    for (uint32_t i = 0; i < pending_hal_calls.slm_kept && i < PENDING_SLM_KEPT; ++i)
      if (pending_hal_calls.slm[i].id == id) found = &pending_hal_calls.slm[i];
    return found;
  }
  void join() {
    Msg self = hal_msg(125, HAL_ADD_STA_SELF_LEN);
    std::memcpy(self.data() + 8, kSelf, 6);
    EXPECT_EQ(status(self, 126, HAL_ADD_STA_SELF_RSP_LEN), 0u);
    EXPECT_EQ(status(config_bss(), 17, sizeof(tHalConfigBssRsp)), 0u);
  }
  uint32_t bkoff() {
    uint32_t v = 0;
    rig.host.component([&] { v = halMTU_GetBkoffMaskBits(pMac); });
    return v;
  }
  Rig rig;
  tHalMacContext* pMac = nullptr;
  Msg last;
  uint32_t slm_result = 0;
};

// A HAL sender run on the component task right after a dirty command buffer of `len`
// bytes went back to its pool, so that the sender's own buffer takes that slot: its
// result, and in `kept` how many buffers it kept (0 once written or refused).
template <typename Send>
uint32_t send_on_dirty_slot(ChRig& S, uint32_t len, Send send, uint32_t* kept) {
  uint32_t r = 0xeeee;
  S.rig.host.component([&] {
    void* dirty = nullptr;
    WCONN_Util_CommandBufferMalloc(len, &dirty);
    std::memset(dirty, 0xff, len);
    WCONN_Util_CommandBufferFree(dirty);
    const uint32_t free = WCONN_Util_PoolFreeCount(0);
    r = send();
    *kept = free - WCONN_Util_PoolFreeCount(0);
  });
  return r;
}

// The host's end closed: every HAL message to it is refused from here on.
inline void close_host(ChRig& S) {
  S.rig.apps.close_port(S.rig.wlan);
  S.rig.chip.run_until_idle();
}

// A request handed straight to its handler in a command buffer, on the component task;
// the handler's result.
inline uint32_t hand_to(ChRig& S, uint32_t (*handler)(tHalMacContext*, void*, uint32_t), const Msg& req) {
  uint32_t r = 0xeeee;
  S.rig.host.component([&] {
    void* mem = nullptr;
    WCONN_Util_CommandBufferMalloc(static_cast<uint32_t>(req.size()), &mem);
    std::memcpy(mem, req.data(), req.size());
    r = handler(S.pMac, mem, static_cast<uint32_t>(req.size()));
  });
  S.rig.chip.run_until_idle();
  return r;
}

}  // namespace chmove_test
