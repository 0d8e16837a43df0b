// The message protocol as another processor speaks it, over a router peer: the
// 7-byte header and the TLV body, built and parsed from the wire format alone
// (never from the firmware's codec). A peer client sends requests by message
// id and TLVs and collects responses by transaction id and indications; a peer
// service advertises {service, instance word} and answers each request through
// a handler the test supplies.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

class RouterPeer;

namespace hxp {

struct Tlv {
  uint8_t type;
  std::vector<uint8_t> value;
};
struct Message {
  uint8_t ctl = 0;  // 0 request, 2 response, 4 indication
  uint16_t txn = 0;
  uint16_t msg_id = 0;
  std::vector<Tlv> tlvs;
  uint32_t src_node = 0, src_port = 0;  // the sender, for requests a service took
  const Tlv* find(uint8_t type) const;
};

// Value encodings of the wire tables.
std::vector<uint8_t> u16(uint16_t v);
std::vector<uint8_t> u32(uint32_t v);
std::vector<uint8_t> result(uint16_t result, uint16_t error);
std::vector<uint8_t> counted8(const std::vector<uint8_t>& bytes);   // u8 count, bytes
std::vector<uint8_t> counted16(const std::vector<uint8_t>& bytes);  // u16 count, bytes
std::vector<uint8_t> name(const std::string& text);                 // u8 length, characters

std::vector<uint8_t> encode(const Message& m);
// False (with the reason) unless the header's length is the body's and the
// TLVs tile the body exactly.
bool parse(const std::vector<uint8_t>& bytes, Message* out, std::string* why = nullptr);

class Client {
 public:
  Client(RouterPeer& router, uint32_t port) : router_(router), port_(port) {}
  // Sends a request to {node, port}; the transaction id (1..65535, never 0).
  uint16_t request(uint32_t node, uint32_t port, uint16_t msg_id, const std::vector<Tlv>& tlvs);
  // Takes what arrived for this client off the router peer.
  void collect();
  bool response(uint16_t txn, Message* out) const;
  std::vector<Message> indications;
  std::vector<std::string> faults;
  uint32_t port() const { return port_; }

 private:
  RouterPeer& router_;
  uint32_t port_;
  uint16_t next_txn_ = 1;
  std::map<uint16_t, Message> responses_;
};

class Service {
 public:
  using Handler = std::function<std::vector<Tlv>(const Message& request)>;
  Service(RouterPeer& router, uint32_t port, uint32_t service, uint32_t instance)
      : router_(router), port_(port), service_(service), instance_(instance) {}
  void advertise();
  void withdraw();
  void on(uint16_t msg_id, Handler h) { handlers_[msg_id] = std::move(h); }
  // Answers every request that arrived (requests without a handler get result 1, error 0x13).
  void serve();
  void indicate(uint32_t node, uint32_t port, uint16_t msg_id, const std::vector<Tlv>& tlvs);
  std::vector<Message> requests;
  std::vector<std::string> faults;

 private:
  RouterPeer& router_;
  uint32_t port_, service_, instance_;
  uint16_t next_ind_ = 1;
  std::map<uint16_t, Handler> handlers_;
};

}  // namespace hxp
}  // namespace sim
