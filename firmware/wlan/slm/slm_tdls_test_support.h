// Test support of the TDLS tests: the started link manager with a QoS TDLS peer
// (station 6) on station BSS 0, the HAL's 0x13D command, virtual time, and TDLS
// action frames built here (LLC/SNAP 89 0D) and received on work queue 7.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "chip_clock.h"
#include "hal_tdls.h"
#include "pwrsave_offload_chain.h"
#include "slm_fw_rx_wq.h"
#include "slm_net_test_support.h"
#include "slm_p2p_test_support.h"
#include "slm_pm_frm.h"
#include "slm_rx.h"
#include "slm_rx_route.h"
#include "slm_tdls.h"

namespace tdls_test {

using namespace slm_net;

constexpr uint8_t kPeer = 6;
constexpr uint8_t kPeerMac[6] = {0x02, 0, 0, 0, 0x7c, 0x06};
using Bytes = std::vector<uint8_t>;

// A TDLS action frame in air order: QoS data (TID 4), LLC/SNAP 89 0D, payload type
// 2, category 12, then `body` (action code first).
inline Bytes action_frame(uint8_t fc1, const uint8_t* a1, const uint8_t* a2, const uint8_t* a3, const Bytes& body) {
  Bytes f(26, 0);
  f[0] = 0x88;
  f[1] = fc1;
  std::memcpy(&f[4], a1, 6);
  std::memcpy(&f[10], a2, 6);
  std::memcpy(&f[16], a3, 6);
  f[24] = 4;
  const uint8_t snap[10] = {0xaa, 0xaa, 0x03, 0, 0, 0, 0x89, 0x0d, 2, 12};
  f.insert(f.end(), snap, snap + 10);
  f.insert(f.end(), body.begin(), body.end());
  return f;
}
// Link Identifier: BSSID, initiator, responder.
inline Bytes link_id(const uint8_t* init, const uint8_t* resp) {
  Bytes l = {101, 18};
  l.insert(l.end(), kApMac, kApMac + 6);
  l.insert(l.end(), init, init + 6);
  l.insert(l.end(), resp, resp + 6);
  return l;
}
inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// A QoS data frame from the peer to this station (no DS bits), with the flags of
// frame-control byte 1 and the QoS-control byte given.
inline Bytes qos_data(uint8_t fc1, uint8_t qos) {
  Bytes f(26 + 8, 0);
  f[0] = 0x88;
  f[1] = fc1;
  std::memcpy(&f[4], kMe, 6);
  std::memcpy(&f[10], kPeerMac, 6);
  std::memcpy(&f[16], kApMac, 6);
  f[24] = qos;
  return f;
}

struct Tdls : Net {
  explicit Tdls(sim::Chip& c, uint8_t inactivityS = 1) : Net(c) {
    sta(kPeer).flags |= 1 | 0x10;
    sta(kPeer).bssIdx = 0;
    sta(kPeer).staType = 4;
    std::memcpy(sta(kPeer).mac, kPeerMac, 6);
    std::memcpy(sta(kSelf).mac, kMe, 6);
    sta(kAp).flags |= 0x10;
    rec().dpuRxRouting |= 0x10;
    // The HAL's record of the peer as the host's link-established request leaves it:
    // buffer-STA support, all four access categories delivery-enabled.
    halTdls.offChannelCapable = 0;
    halTdls.peer[kPeer] = tHalTdlsPeer{0, 1, 0x0f, 0, 0, 255};
    gSlmTdlsSysCfg = slmTdlsSysCfg{};
    gSlmTdlsSysCfg.tdlsPuapsdMask = 0x0f;  // peer U-APSD configured
    gSlmTdlsSysCfg.tdlsPuapsdInactivityTime = inactivityS;
    gSlmTdlsSysCfg.tdlsPuapsdRxFrameThresholdInSP = 2;
    gSlmTdlsSysCfg.tdlsPtrTimeoutMs = 100;
    gSlmTdlsSysCfg.tdlsPuIndicationWindow = 2;
    gSlmTdlsOffChannelCfg = {0, 5, 10, 10};
    for (uint8_t s = 0; s < SLM_TDLS_STAS; ++s) slmCommonGetStaPrivInfo(s)->inPS = 0;
  }
  uint32_t cmd(uint16_t type, uint8_t staIdx = kPeer, const Bytes& fields = {}) {
    uint32_t result = 0;
    on([&] { result = send_cmd(type, staIdx, fields); });
    return result;
  }
  // The TDLS command message handed to its handler (on the firmware's side).
  static uint32_t send_cmd(uint16_t type, uint8_t staIdx = kPeer, const Bytes& fields = {}) {
    uint8_t m[12 + 145] = {};
    m[0] = 0x3d;
    m[1] = 0x01;
    m[2] = sizeof m;
    m[10] = static_cast<uint8_t>(type);
    m[12 + 10] = staIdx;
    for (size_t i = 0; i < fields.size() && 12 + 11 + i < sizeof m; ++i) m[12 + 11 + i] = fields[i];
    uint8_t freeFlag = 0;
    return slmTdlsCmdMsgHandler(m, sizeof m, &freeFlag);
  }
  void ms(uint32_t n) { chip.run_for(sim::Clock::kTicksPerSecond / 1000 * n); }
  // Runs `work` on the firmware and then 1 ms of virtual time (on() runs until the
  // chip is idle, which lets the short TDLS timers expire).
  void briefly(std::function<void()> work) {
    diag_test::component_work() = std::move(work);
    chip.interrupts().pulse(diag_test::kComponentLine);
    ms(1);
  }
  void complete(uint32_t status) {
    tx.complete(status);
    ms(1);
  }
  // The host's messages since the last call (raw).
  std::vector<Bytes> host() {
    std::vector<Bytes> out;
    for (const auto& p : rig.apps.read_packets(rig.wlan)) out.emplace_back(p.begin(), p.end());
    return out;
  }
  slmTdlsStaPrivInfo& peer() { return gSlmTdlsStaPriv[kPeer]; }
  uint8_t state() const { return gSlmTdlsStaPriv[kPeer].tdlsSelfStaPowerSaveState; }
  // A frame received on the firmware receive queue from `txSta`.
  void receive(const Bytes& frame, uint8_t txSta) {
    sim::RxFields f;
    f.tx_sta = txSta;
    f.rx_sta = kSelf;
    const uint32_t bd = offload_chain::lay_down(bmu(), rx, frame, f);
    ASSERT_NE(bd, 0u);
    bmu().hw_push(SLM_FW_RX_WQ, bd);
    ms(1);  // not until idle: that would run the TDLS timers on
  }
  // A frame from the peer through the firmware's RPE queue (the data path it holds).
  void receive_rpe(const Bytes& frame) {
    sim::RxFields f;
    f.tx_sta = kPeer;
    f.rx_sta = kSelf;
    rx.inject(16, frame, f);
    ms(1);
  }
  // Frames sent on work queue 6 since the last look.
  std::vector<sim::TxFrame> sent6() {
    std::vector<sim::TxFrame> out;
    for (sim::TxFrame& f : tx.take())
      if (f.queue == 6) out.push_back(f);
    return out;
  }
  static bool qos_null_to_peer(const sim::TxFrame& f) {
    // QoS NULL without DS bits, the PM bit as the transmit engine sets it.
    return f.frame.size() >= 26 && f.frame[0] == 0xc8 && (f.frame[1] & 0x03) == 0 &&
           std::equal(kPeerMac, kPeerMac + 6, f.frame.begin() + 4) &&
           std::equal(kApMac, kApMac + 6, f.frame.begin() + 16);
  }
  // This station asleep towards the peer: the quiet period and the PM 1 QoS NULL acknowledged.
  void sleep() {
    ASSERT_EQ(cmd(1), 0u);
    ms(1010);
    ASSERT_EQ(tx.take().size(), 1u);
    complete(0);
    ASSERT_EQ(state(), 3);
  }
};

}  // namespace tdls_test
