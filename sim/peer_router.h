// The router of another processor (application processor, modem or DSP) on an
// "IPCRTR" port of a shared-memory peer. It builds and parses every router
// packet from the bytes (version 1 headers, 20-byte control payloads) and
// checks each field of what the connectivity processor sends. It acts while the
// core is quiescent: reads what arrived, answers confirm-receive with RESUME_TX
// (unless held) and writes what the test queued, in pieces when a packet does
// not fit the FIFO at once; packets longer than the FIFO are read in pieces too.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "chip_peer.h"

namespace sim {

class SmemPeer;

class RouterPeer : public Peer {
 public:
  static constexpr uint32_t kControlPort = 0xFFFFFFFEu;
  static constexpr uint32_t kFirmwareNode = 7;
  enum Type : uint32_t { kData = 1, kHello, kBye, kNewServer, kRemoveServer, kRemoveClient, kResumeTx, kDataService };

  struct Packet {
    uint32_t version = 1, type = 0, src_node = 0, src_port = 0, confirm = 0, size = 0, dst_node = 0, dst_port = 0;
    std::vector<uint8_t> payload;  // `size` bytes, the padding removed
    uint32_t pad = 0;
    uint32_t word(int i) const;  // control payload word
  };
  struct Server {
    uint32_t type, instance, node, port;
  };

  // node: this processor's router node (apps 1, modem 2, DSP 3).
  RouterPeer(SmemPeer& smem, uint32_t node, uint32_t edge, std::string name);
  const char* name() const override { return name_.c_str(); }
  void attach(PeerBus& bus) override { bus_ = &bus; }
  bool quiescent(PeerBus& bus) override;

  // --- Port -----------------------------------------------------------------------
  void open();                    // opens "IPCRTR" on the edge; HELLO follows once it is open
  void close();                   // closes the port: the firmware sees the peer go
  void reopen() { open(); }
  // false: after (re)opening, this router waits for the firmware's HELLO and only
  // answers it (true, the default: it greets as soon as the port is open).
  void set_greets_first(bool on) { greets_first_ = on; }
  bool port_open() const;
  bool hello_received() const { return hello_rx_; }
  uint32_t node() const { return node_; }

  // --- What this router sends ---------------------------------------------------------
  void advertise(uint32_t type, uint32_t instance, uint32_t port);
  void withdraw(uint32_t type, uint32_t instance, uint32_t port);
  void remove_client(uint32_t node, uint32_t port);
  void bye();
  // DATA from this node's client `src_port`: false (nothing sent) while every
  // write token towards the destination is in use; the 5th carries confirm-receive.
  bool send_data(uint32_t src_port, uint32_t dst_node, uint32_t dst_port, const std::vector<uint8_t>& payload);
  // Type-8 DATA to every server of {type, instance}.
  void send_to_service(uint32_t src_port, uint32_t type, uint32_t instance, const std::vector<uint8_t>& payload);
  // A control message with any words and addresses (for refusals and mends).
  void send_control(const uint32_t words[5], uint32_t src_node = 0xFFFFFFFFu, uint32_t type = 0);
  // A whole router packet as raw bytes (a header of the test's own).
  void send_raw(const std::vector<uint8_t>& bytes);
  static std::vector<uint8_t> header_v1(uint32_t type, uint32_t src_node, uint32_t src_port, uint32_t confirm,
                                        uint32_t size, uint32_t dst_node, uint32_t dst_port);

  // Holds RESUME_TX answers to confirm-receive (true) or sends the held ones (false).
  void hold_resumes(bool on);
  // Write tokens in use towards a firmware client.
  uint32_t tokens(uint32_t node, uint32_t port) const;

  // --- What arrived -----------------------------------------------------------------
  std::vector<Packet> received;        // every well-formed packet, in order
  std::vector<std::string> faults;     // what was wrong with the others (and which field)
  std::vector<Server> servers() const;  // as advertised by the firmware
  bool find_server(uint32_t type, uint32_t instance, Server* out = nullptr) const;
  // DATA (and type-8 DATA) delivered to `port` (any port: 0xFFFFFFFF); taken off the list.
  std::vector<Packet> take_data(uint32_t port = 0xFFFFFFFFu);
  // Control messages of a type seen so far.
  std::vector<Packet> controls(uint32_t type) const;
  bool pending_output() const { return !out_.empty(); }

  // The router log of shared-memory area 0: every record written so far.
  std::vector<std::vector<uint32_t>> log_records();

 private:
  void queue(std::vector<uint8_t> bytes);
  bool flush();
  bool read();
  void check(const std::vector<uint8_t>& bytes);
  void on_packet(const Packet& p);
  void send_resume(uint32_t port);

  SmemPeer& smem_;
  uint32_t node_, edge_;
  std::string name_;
  PeerBus* bus_ = nullptr;
  int port_ = -1;
  bool hello_rx_ = false, hello_tx_ = false, hold_ = false, greets_first_ = true;
  std::vector<uint32_t> held_;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> tokens_;
  std::vector<Server> servers_;
  // Output: whole smd packets (20-byte packet header + router packet), the
  // front one perhaps partly written.
  std::deque<std::vector<uint8_t>> out_;
  size_t out_done_ = 0;
  // Input: bytes read so far of packets still incomplete (longer than the FIFO).
  std::vector<uint8_t> in_;
};

}  // namespace sim
