// The modem's LTE layer at its end of "CXM_HXP_PORT" (edge 7), written from the
// link's wire format alone: a 7-byte header {kind, transaction, id, length} and
// TLV bodies. It answers the activation request (32) with a read response (37),
// records the other requests (38, 39 with the power back-off it carries), and,
// once started, plays a scripted LTE timeline on virtual time: a subframe notice
// (35) every millisecond with the subframe's victim flag and a SINR report (the
// WLAN-on or WLAN-off value, as the coexistence block lets WLAN transmit or not),
// frame-timing indications (36) and state info (34).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "chip_peer.h"

namespace sim {

class SmemPeer;

class LteLinkPeer : public Peer {
 public:
  struct Timeline {
    std::array<uint8_t, 10> victim{};  // per subframe: WLAN should keep off
    uint8_t level1 = 0, start1 = 0, end1 = 0, level2 = 0, start2 = 0, end2 = 0;
    int32_t sinr_wlan_on = 5, sinr_wlan_off = 20;  // dB
    uint32_t timing_every_ms = 100;                // 0: no frame-timing indications
    uint32_t offset = 0;                           // modem timeline = chip ticks + offset (22 bits)
  };
  struct Request {
    uint16_t id;
    std::vector<uint8_t> body;
  };
  static constexpr uint32_t kSubframe = 19200, kFrame = 192000, kTimeMask = 0x3fffff;
  static constexpr uint32_t kBlockControl = 0xfb208008;  // bit 1: WLAN may transmit

  explicit LteLinkPeer(SmemPeer& modem) : modem_(modem) {}
  const char* name() const override { return "lte-link"; }
  void attach(PeerBus& bus) override { bus_ = &bus; }
  bool quiescent(PeerBus& bus) override;

  // Opens the port and sets the modem's link-awake bit (SMSM entry 1, 0x1000).
  void open();
  // Starts and stops the millisecond timeline.
  void start();
  void stop() { running_ = false; }
  Timeline& timeline() { return timeline_; }
  // One state-info indication now.
  void send_state_info(uint8_t connected, uint16_t dl_earfcn, uint16_t ul_earfcn);

  const std::vector<Request>& requests() const { return requests_; }
  const std::vector<std::string>& faults() const { return faults_; }
  uint32_t notices_sent() const { return notices_; }
  uint32_t lte_time() const;  // now on the modem's timeline

 private:
  void tick();
  void send(uint8_t kind, uint16_t id, const std::vector<uint8_t>& body);
  SmemPeer& modem_;
  PeerBus* bus_ = nullptr;
  int port_ = -1;
  bool running_ = false;
  uint64_t generation_ = 0;
  Timeline timeline_;
  std::vector<Request> requests_;
  std::vector<std::string> faults_;
  uint32_t notices_ = 0, ms_ = 0;
};

}  // namespace sim
