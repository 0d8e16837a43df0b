/*
 * Encodes and parses the message format and runs its client and service ends over a RouterPeer
 * port. A message is a control byte, then transaction, message id and body length as little-endian
 * 16-bit words, then the TLVs. Client::request returns the transaction number under which
 * collect() files the response for response() to find. Service::serve answers requests through the
 * handler registered for their id. Packets are handled only when collect() or serve() takes them
 * from the port, and those that do not parse or have the wrong control value end up in faults.
 */
#include "peer_hxp.h"

#include <algorithm>

#include "peer_router.h"

namespace sim {
namespace hxp {

// Returns the first TLV of that type, so a later duplicate is not seen. The pointer refers into
// tlvs and lasts only while that vector is unchanged.
const Tlv* Message::find(uint8_t type) const {
  for (const Tlv& t : tlvs)
    if (t.type == type) return &t;
  return nullptr;
}

std::vector<uint8_t> u16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
std::vector<uint8_t> u32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
// The result word comes before the error word: result(1, 0x13) gives 01 00 13 00.
std::vector<uint8_t> result(uint16_t r, uint16_t e) {
  std::vector<uint8_t> v = u16(r);
  std::vector<uint8_t> b = u16(e);
  v.insert(v.end(), b.begin(), b.end());
  return v;
}
std::vector<uint8_t> counted8(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> v(1 + bytes.size());
  v[0] = static_cast<uint8_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), v.begin() + 1);
  return v;
}
std::vector<uint8_t> counted16(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> v = u16(static_cast<uint16_t>(bytes.size()));
  v.insert(v.end(), bytes.begin(), bytes.end());
  return v;
}
std::vector<uint8_t> name(const std::string& text) { return counted8(std::vector<uint8_t>(text.begin(), text.end())); }

// The length word counts the TLVs but not the 7 header bytes: one TLV with a 4-byte value gives
// length 7 and a 14-byte message.
std::vector<uint8_t> encode(const Message& m) {
  std::vector<uint8_t> body;
  for (const Tlv& t : m.tlvs) {
    body.push_back(t.type);
    std::vector<uint8_t> l = u16(static_cast<uint16_t>(t.value.size()));
    body.insert(body.end(), l.begin(), l.end());
    body.insert(body.end(), t.value.begin(), t.value.end());
  }
  std::vector<uint8_t> out = {m.ctl};
  for (uint16_t w : {m.txn, m.msg_id, static_cast<uint16_t>(body.size())}) {
    std::vector<uint8_t> b = u16(w);
    out.insert(out.end(), b.begin(), b.end());
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The output message is written only on success, so a failed parse leaves the caller's copy as it
// was; why may be null.
bool parse(const std::vector<uint8_t>& b, Message* out, std::string* why) {
  auto fail = [&](const char* w) {
    if (why) *why = w;
    return false;
  };
  if (b.size() < 7) return fail("short header");
  Message m;
  m.ctl = b[0];
  m.txn = static_cast<uint16_t>(b[1] | b[2] << 8);
  m.msg_id = static_cast<uint16_t>(b[3] | b[4] << 8);
  uint32_t len = b[5] | b[6] << 8;
  if (m.ctl != 0 && m.ctl != 2 && m.ctl != 4) return fail("control flag");
  // The match is exact, so trailing bytes are refused as well as a truncated body.
  if (len != b.size() - 7) return fail("message length differs from the body");
  for (size_t i = 7; i < b.size();) {
    // This check has to come first: it keeps the two length bytes in range and the subtraction in
    // the next check from wrapping below zero.
    if (b.size() - i < 3) return fail("body ends inside a TLV header");
    uint32_t l = b[i + 1] | b[i + 2] << 8;
    if (b.size() - i - 3 < l) return fail("TLV runs past the body");
    m.tlvs.push_back({b[i], std::vector<uint8_t>(b.begin() + i + 3, b.begin() + i + 3 + l)});
    i += 3 + l;
  }
  *out = std::move(m);
  return true;
}

uint16_t Client::request(uint32_t node, uint32_t port, uint16_t msg_id, const std::vector<Tlv>& tlvs) {
  uint16_t txn = next_txn_;
  // The count wraps from 0xFFFF to 1, passing over 0.
  next_txn_ = static_cast<uint16_t>(next_txn_ == 0xFFFF ? 1 : next_txn_ + 1);
  router_.send_data(port_, node, port, encode({0, txn, msg_id, tlvs}));
  return txn;
}

void Client::collect() {
  for (const RouterPeer::Packet& p : router_.take_data(port_)) {
    Message m;
    std::string why;
    if (!parse(p.payload, &m, &why)) {
      faults.push_back(why);
    } else if (m.ctl == 2) {
      // The response is filed whether or not its number was requested, and a second one with the
      // same number replaces the first.
      responses_[m.txn] = m;
    } else if (m.ctl == 4) {
      indications.push_back(m);
    } else {
      faults.push_back("request sent to a client");
    }
  }
}

bool Client::response(uint16_t txn, Message* out) const {
  auto it = responses_.find(txn);
  if (it == responses_.end()) return false;
  if (out) *out = it->second;
  return true;
}

void Service::advertise() { router_.advertise(service_, instance_, port_); }
void Service::withdraw() { router_.withdraw(service_, instance_, port_); }

void Service::serve() {
  for (const RouterPeer::Packet& p : router_.take_data(port_)) {
    Message m;
    std::string why;
    if (!parse(p.payload, &m, &why)) {
      faults.push_back(why);
      continue;
    }
    if (m.ctl != 0) {
      faults.push_back("not a request");
      continue;
    }
    // The sender comes from the packet, not the encoded bytes, and must be filled in before the
    // handler runs, since a handler may identify its client by it.
    m.src_node = p.src_node;
    m.src_port = p.src_port;
    requests.push_back(m);
    auto h = handlers_.find(m.msg_id);
    // A request without a handler is still recorded and answered, with result 1 and error 0x13 in
    // TLV 0x02.
    std::vector<Tlv> tlvs = h != handlers_.end() ? h->second(m) : std::vector<Tlv>{{0x02, result(1, 0x13)}};
    router_.send_data(port_, p.src_node, p.src_port, encode({2, m.txn, m.msg_id, tlvs}));
  }
}

void Service::indicate(uint32_t node, uint32_t port, uint16_t msg_id, const std::vector<Tlv>& tlvs) {
  // Each call takes a new number, so the same indication sent to two clients carries two different
  // ones.
  router_.send_data(port_, node, port, encode({4, next_ind_++, msg_id, tlvs}));
}

}  // namespace hxp
}  // namespace sim
