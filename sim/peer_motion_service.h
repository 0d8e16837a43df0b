// The sensor subsystem's motion service as the DSP's router peer offers it: it
// answers enable (2) and disable (3) requests with a result a test sets, and
// sends motion reports (5) and errors (6) to the clients that enabled reports.
// Written from the wire format alone.
#pragma once

#include <cstdint>
#include <vector>

#include "peer_hxp.h"

namespace sim {

class MotionServicePeer {
 public:
  static constexpr uint32_t kService = 0x31;
  static constexpr uint32_t kInstanceWord = 0x0001;  // message tables 1, instance 0

  MotionServicePeer(RouterPeer& router, uint32_t port);
  void advertise() { svc_.advertise(); }
  void withdraw() {
    svc_.withdraw();
    clients_.clear();
  }
  void serve() { svc_.serve(); }
  void set_enable_result(uint8_t result, uint8_t error) { result_ = result, error_ = error; }
  void set_instance(uint8_t instance) { instance_ = instance; }
  // To every client that enabled reports; the number of clients.
  size_t report(uint32_t timestamp, uint32_t motion_state);
  size_t error(uint32_t code);

  const std::vector<hxp::Message>& requests() const { return svc_.requests; }
  const std::vector<std::string>& faults() const { return svc_.faults; }
  size_t clients() const { return clients_.size(); }

 private:
  void send(uint16_t msg_id, const std::vector<hxp::Tlv>& tlvs);
  hxp::Service svc_;
  uint8_t result_ = 0, error_ = 0, instance_ = 3;
  std::vector<std::pair<uint32_t, uint32_t>> clients_;
};

}  // namespace sim
