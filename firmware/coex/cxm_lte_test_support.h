// The modem's end of "CXM_HXP_PORT" for the LTE tests: a rig with the modem's
// peer, and the bytes of link packets and their TLV elements.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cxm_lte.h"
#include "cxm_test_support.h"
#include "peer_smem.h"

namespace cxm_lte_test {
using bytes = std::vector<uint8_t>;

struct LinkRig : cxm_test::Rig {
  sim::SmemPeer* modem;
  int port;
  explicit LinkRig(sim::Chip& c, bool awake = true) : Rig(c) {
    auto peer = std::make_unique<sim::SmemPeer>(1);
    modem = peer.get();
    c.add_peer(std::move(peer));
    port = modem->open_port("CXM_HXP_PORT", 7, 4096);
    if (awake) modem->smsm_set(CXM_MODEM_SMSM_ENTRY, CXM_MODEM_LINK_BIT);
    c.run_for(19200);
  }
  // One request from the control plane's side; what reached the modem.
  std::vector<bytes> request(uint32_t id, uint32_t value = 0) {
    run([id, value] { lte_ml1_cxm_hxp_encode_msg(id, &value); });
    chip.run_for(19200);
    return modem->read_packets(port);
  }
  // Frame timing is taken, notices reach the SINR count, read responses are answered.
  void listen() {
    run([] {
      CxM_State.lteFlags |= CXM_LTE_TIMING_IN_USE | CXM_LTE_READ_PENDING;
      CxM_State.wwanFeature |= CXM_FEATURE_SINR;
      CxM_CP_LTE_WLAN_Power_Backoff_Init();
      CxM_LTE_ResetFrameTiming();
    });
  }
  void receive(const bytes& packet) {
    ASSERT_TRUE(modem->write_packet(port, packet.data(), static_cast<uint32_t>(packet.size())));
    chip.run_for(19200 * 2);
  }
};

// Occurrences of `text` in the WLAN logger's task ring.
inline size_t count(const std::string& text) {
  const WLAN_LogRing& r = gWlanLogRings[WLAN_LOG_RING_TASK];
  if (!r.bytes) return 0;
  std::string all(reinterpret_cast<const char*>(r.bytes), r.size);
  size_t n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

inline bytes packet(uint8_t kind, uint16_t id, const bytes& body, int length = -1) {
  uint16_t len = static_cast<uint16_t>(length < 0 ? body.size() : static_cast<size_t>(length));
  bytes p = {kind, 0x34, 0x12, uint8_t(id), uint8_t(id >> 8), uint8_t(len), uint8_t(len >> 8)};
  p.insert(p.end(), body.begin(), body.end());
  return p;
}
inline void tlv(bytes& b, uint8_t type, const bytes& value) {
  b.push_back(type);
  b.push_back(uint8_t(value.size()));
  b.push_back(uint8_t(value.size() >> 8));
  b.insert(b.end(), value.begin(), value.end());
}
inline bytes u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A frame-timing body of n entries {kind 1, DL 0 at t, UL 2 at t + 38400}.
inline bytes timing_body(uint32_t n, uint32_t t) {
  bytes v = {uint8_t(n)};
  for (uint32_t i = 0; i < n; ++i) v = cat({v, u32(1), {0}, u32(t), {2}, u32(t + 38400)});
  bytes b;
  tlv(b, 0x01, v);
  return b;
}
}  // namespace cxm_lte_test
