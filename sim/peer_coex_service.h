// The modem's coexistence service (service 0x22) as the modem's router peer
// offers it: it answers the indication registration (request 0x20) with a result
// a test sets and sends WWAN state indications (0x21) built from a test's band
// sets to every client that registered. Written from the wire format alone.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "peer_hxp.h"

namespace sim {

class CoexServicePeer {
 public:
  static constexpr uint32_t kService = 0x22;
  static constexpr uint32_t kInstanceWord = 0x0001;  // message tables 1, instance 0
  // Band-set element types of the indication, in wire order.
  enum SetType : uint8_t { kLte = 0x13, kTdscdma, kGsm1, kOnex, kHdr, kWcdma, kGsm2, kGsm3 };
  static constexpr uint64_t kUplink = 0x1, kDownlink = 0x2;
  struct Band {
    uint32_t freq_khz;
    uint32_t bandwidth;
    uint64_t direction;
  };
  struct WwanState {
    std::optional<std::vector<uint32_t>> lte_band_info;  // UL freq, UL BW, DL freq, DL BW
    std::optional<uint32_t> tdd_config;                  // the second of the TDD words
    std::optional<uint32_t> off_period_ms;
    std::vector<std::pair<SetType, std::vector<Band>>> sets;
  };

  CoexServicePeer(RouterPeer& router, uint32_t port);
  void advertise() { svc_.advertise(); }
  void withdraw() {
    svc_.withdraw();
    clients_.clear();
  }
  // Answers what arrived; registrations are remembered by their sender.
  void serve();
  void set_register_result(uint16_t result, uint16_t error) { result_ = result, error_ = error; }
  // Sends the indication to every registered client; the number of clients.
  size_t indicate(const WwanState& state);
  size_t indicate_tlvs(const std::vector<hxp::Tlv>& tlvs);
  // An indication 0x21 whose body is `body` as it stands (any bytes).
  size_t indicate_raw(const std::vector<uint8_t>& body);
  static std::vector<hxp::Tlv> tlvs_of(const WwanState& state);

  const std::vector<hxp::Message>& requests() const { return svc_.requests; }
  const std::vector<std::string>& faults() const { return svc_.faults; }
  size_t clients() const { return clients_.size(); }

 private:
  RouterPeer& router_;
  uint32_t port_;
  uint16_t next_raw_ = 0x8000;
  hxp::Service svc_;
  uint16_t result_ = 0, error_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> clients_;
};

}  // namespace sim
