/*
 * Turns a test's WWAN state into TLVs and sends it to the registered clients. serve() runs the
 * handler the constructor installs, which fills clients_; until it has accepted a registration,
 * the indicate calls send nothing and return 0. indicate and indicate_tlvs go through svc_, which
 * encodes the message, while indicate_raw builds its own header and uses the router directly, so
 * its body need not parse.
 */
#include "peer_coex_service.h"

#include <algorithm>
#include <cstring>

#include "peer_router.h"

namespace sim {

namespace {
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void put64(std::vector<uint8_t>& v, uint64_t x) {
  for (int i = 0; i < 8; i++) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
}  // namespace

CoexServicePeer::CoexServicePeer(RouterPeer& router, uint32_t port)
    : router_(router), port_(port), svc_(router, port, kService, kInstanceWord) {
  // The handler captures this, so the object must stay at one address. A sender is added once, and
  // only while the set result is 0, so registering again does not double its indications; the
  // reply goes out either way.
  svc_.on(0x20, [this](const hxp::Message& m) {
    const std::pair<uint32_t, uint32_t> who{m.src_node, m.src_port};
    if (result_ == 0 && std::find(clients_.begin(), clients_.end(), who) == clients_.end()) clients_.push_back(who);
    return std::vector<hxp::Tlv>{{0x02, hxp::result(result_, error_)}};
  });
}

void CoexServicePeer::serve() { svc_.serve(); }

// An unset optional leaves its TLV out altogether. A band takes 16 bytes after the count byte, so
// a set of two bands is 33 bytes and an empty set is a single zero.
std::vector<hxp::Tlv> CoexServicePeer::tlvs_of(const WwanState& s) {
  std::vector<hxp::Tlv> tlvs;
  if (s.lte_band_info) {
    std::vector<uint8_t> v;
    for (uint32_t w : *s.lte_band_info) put32(v, w);
    tlvs.push_back({0x10, v});
  }
  if (s.tdd_config) {
    std::vector<uint8_t> v;
    for (uint32_t w : {0u, *s.tdd_config, 0u, 0u, 0u}) put32(v, w);
    tlvs.push_back({0x11, v});
  }
  if (s.off_period_ms) tlvs.push_back({0x12, hxp::u32(*s.off_period_ms)});
  for (const auto& [type, bands] : s.sets) {
    std::vector<uint8_t> v = {static_cast<uint8_t>(bands.size())};
    for (const Band& b : bands) {
      put32(v, b.freq_khz);
      put32(v, b.bandwidth);
      put64(v, b.direction);
    }
    tlvs.push_back({type, v});
  }
  return tlvs;
}

size_t CoexServicePeer::indicate_tlvs(const std::vector<hxp::Tlv>& tlvs) {
  for (const auto& [node, port] : clients_) svc_.indicate(node, port, 0x21, tlvs);
  return clients_.size();
}

size_t CoexServicePeer::indicate_raw(const std::vector<uint8_t>& body) {
  // Raw indications have their own counter, and one number serves all clients of a call.
  const uint16_t txn = next_raw_++, len = static_cast<uint16_t>(body.size());
  std::vector<uint8_t> m(7 + body.size());
  const uint8_t header[7] = {4, static_cast<uint8_t>(txn), static_cast<uint8_t>(txn >> 8), 0x21, 0,
                             static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8)};
  std::memcpy(m.data(), header, sizeof header);
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!body.empty()) std::memcpy(m.data() + sizeof header, body.data(), body.size());
  for (const auto& [node, port] : clients_) router_.send_data(port_, node, port, m);
  return clients_.size();
}

size_t CoexServicePeer::indicate(const WwanState& s) { return indicate_tlvs(tlvs_of(s)); }

}  // namespace sim
