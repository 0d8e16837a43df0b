/*
 * Keeps a list of subscribed clients, changed by the enable and disable handlers while svc_ serves
 * requests, and sends each report or error to everyone on it.
 */
#include "peer_motion_service.h"

#include <algorithm>

namespace sim {

MotionServicePeer::MotionServicePeer(RouterPeer& router, uint32_t port) : svc_(router, port, kService, kInstanceWord) {
  auto answer = [this](bool enable) {
    // The handler reads result_ and instance_ through this when a request is served, so a setter
    // called later still takes effect. A repeated enable adds no second entry, a refused one adds
    // none, and disable succeeds even for an unknown client.
    return [this, enable](const hxp::Message& m) {
      const std::pair<uint32_t, uint32_t> who{m.src_node, m.src_port};
      auto at = std::find(clients_.begin(), clients_.end(), who);
      if (enable && result_ == 0 && at == clients_.end()) clients_.push_back(who);
      if (!enable && at != clients_.end()) clients_.erase(at);
      const uint8_t result = enable ? result_ : 0, error = enable ? error_ : 0;
      return std::vector<hxp::Tlv>{{0x01, {result, error, 0, instance_}}};
    };
  };
  svc_.on(2, answer(true));
  svc_.on(3, answer(false));
}

void MotionServicePeer::send(uint16_t msg_id, const std::vector<hxp::Tlv>& tlvs) {
  for (const auto& [node, port] : clients_) svc_.indicate(node, port, msg_id, tlvs);
}

size_t MotionServicePeer::report(uint32_t timestamp, uint32_t motion_state) {
  send(5, {{0x01, {instance_}}, {0x02, hxp::u32(timestamp)}, {0x03, hxp::u32(motion_state)}});
  return clients_.size();
}

size_t MotionServicePeer::error(uint32_t code) {
  send(6, {{0x01, {instance_}}, {0x02, hxp::u32(code)}});
  return clients_.size();
}

}  // namespace sim
