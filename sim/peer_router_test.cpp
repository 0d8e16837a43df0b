// Another processor's router on "IPCRTR" (edge 6) against a stand-in for the
// connectivity processor's router: the version 1 header (eight words: version, type,
// source node and port, confirm-receive, payload size, destination node and port),
// the 20-byte control payloads, HELLO in either order, the checks of every field of
// what arrives, the server list, the five write tokens and RESUME_TX, and packets
// written or read in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chip.h"
#include "peer_router.h"
#include "peer_smem.h"

namespace {

namespace smem = sim::smem;
using Bytes = std::vector<uint8_t>;
using sim::RouterPeer;

constexpr uint32_t kCtl = 0xFFFFFFFEu;
constexpr uint32_t kHello = 2, kBye = 3, kNewServer = 4, kRemoveServer = 5, kRemoveClient = 6, kResume = 7;

void put(Bytes& b, uint32_t w) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
}
uint32_t get(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
Bytes header(uint32_t version, uint32_t type, uint32_t src_node, uint32_t src_port, uint32_t confirm, uint32_t size,
             uint32_t dst_node, uint32_t dst_port) {
  Bytes b;
  for (uint32_t w : {version, type, src_node, src_port, confirm, size, dst_node, dst_port}) put(b, w);
  return b;
}
// A control message from the firmware's node 7 to node 1.
Bytes control(uint32_t type, std::vector<uint32_t> words, uint32_t dst_node = 1) {
  Bytes b = header(1, type, 7, kCtl, 0, 20, dst_node, kCtl);
  words.insert(words.begin(), type);
  words.resize(5, 0);
  for (uint32_t w : words) put(b, w);
  return b;
}
Bytes data(uint32_t src_port, uint32_t dst_port, const Bytes& payload, uint32_t confirm = 0) {
  Bytes b = header(1, 1, 7, src_port, confirm, static_cast<uint32_t>(payload.size()), 1, dst_port);
  b.insert(b.end(), payload.begin(), payload.end());
  while (b.size() % 4) b.push_back(0);
  return b;
}

struct Rig {
  sim::Chip chip;
  sim::PeerBus bus{chip};
  sim::SmemPeer apps{0}, fw{4};
  RouterPeer router{apps, 1, 6, "apps_router"};
  int port = -1;
  explicit Rig(bool greets_first = true) {
    apps.attach(bus);
    apps.lay_out(false);
    fw.attach(bus);
    router.attach(bus);
    router.set_greets_first(greets_first);
    router.open();
    port = fw.open_port("IPCRTR", 6, 8192);
    apps.quiescent(bus);
  }
  void send(const Bytes& p) { ASSERT_TRUE(fw.write_packet(port, p.data(), static_cast<uint32_t>(p.size()))); }
  std::vector<Bytes> sent() {
    router.quiescent(bus);
    return fw.read_packets(port);
  }
};

// The router greets as soon as the port is open: its HELLO from node 1's control port
// to node 7's, then the firmware's is taken without a second one. Waiting for the
// firmware instead, it answers the firmware's HELLO.
TEST(RouterPeer, HelloInEitherOrder) {
  {
    Rig r;
    EXPECT_TRUE(r.router.port_open());
    const Bytes hello = [] {
      Bytes b = header(1, kHello, 1, kCtl, 0, 20, 7, kCtl);
      for (uint32_t w : {kHello, 0u, 0u, 0u, 0u}) put(b, w);
      return b;
    }();
    EXPECT_EQ(r.sent(), std::vector<Bytes>{hello});
    EXPECT_FALSE(r.router.hello_received());
    r.send(control(kHello, {}, 0x1234));  // a HELLO's destination node is not checked
    EXPECT_TRUE(r.sent().empty());
    EXPECT_TRUE(r.router.hello_received());
    EXPECT_TRUE(r.router.faults.empty());
    EXPECT_EQ(r.router.controls(kHello).size(), 1u);
    r.send(control(kBye, {}));
    r.sent();
    EXPECT_FALSE(r.router.hello_received());
    EXPECT_EQ(r.router.node(), 1u);
  }
  {
    Rig r(false);
    EXPECT_TRUE(r.sent().empty());
    r.send(control(kHello, {}));
    const std::vector<Bytes> out = r.sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(get(out[0], 4), kHello);
    EXPECT_EQ(get(out[0], 8), 1u);
    EXPECT_EQ(get(out[0], 24), 7u);
    EXPECT_EQ(out[0].size(), 52u);
    r.send(control(kHello, {}));
    EXPECT_TRUE(r.sent().empty()) << "one HELLO per opening";
    r.send(control(kNewServer, {0x42, 1, 7, 3}));
    r.sent();
    EXPECT_TRUE(r.router.find_server(0x42, 1));
    // Closed: nothing is read or sent; opened again, it greets again.
    r.router.close();
    EXPECT_FALSE(r.router.port_open());
    EXPECT_FALSE(r.router.quiescent(r.bus));
    r.fw.quiescent(r.bus);  // the other side follows to closed
    EXPECT_EQ(r.fw.own_state(r.port), static_cast<uint32_t>(smem::kClosed));
    r.router.set_greets_first(true);
    r.router.reopen();
    EXPECT_FALSE(r.router.port_open());
    r.fw.quiescent(r.bus);
    r.apps.quiescent(r.bus);
    EXPECT_TRUE(r.router.port_open());
    EXPECT_FALSE(r.router.hello_received());
    EXPECT_EQ(r.sent().size(), 1u) << "it greets again";
    EXPECT_TRUE(r.router.servers().empty()) << "the servers went with the old port";
  }
}

// Every field of what arrives is checked; a packet with one wrong is not taken and the
// fault names the field.
TEST(RouterPeer, ChecksEveryFieldOfWhatArrives) {
  Bytes pad_nonzero = data(10, 20, {1, 2, 3});
  pad_nonzero.back() = 9;
  Bytes control_short = header(1, kNewServer, 7, kCtl, 0, 16, 1, kCtl);
  for (int i = 0; i < 4; ++i) put(control_short, i == 0 ? kNewServer : 0);
  Bytes control_port = control(kNewServer, {1, 2, 7, 3});
  for (int i = 0; i < 4; ++i) control_port[12 + i] = i == 0 ? 5 : 0;
  struct Row {
    const char* what;
    Bytes packet;
    const char* fault;  // nullptr: taken
  };
  const std::vector<Row> rows = {
      {"data", data(10, 20, {1, 2, 3, 4, 5}), nullptr},
      {"data, no payload", data(10, 20, {}), nullptr},
      {"31 bytes", Bytes(31, 0), "short header: 31 (expected 32)"},
      {"version 2", header(2, 1, 7, 10, 0, 0, 1, 20), "version: 2 (expected 1)"},
      {"type 0", header(1, 0, 7, 10, 0, 0, 1, 20), "type: 0 (expected 1)"},
      {"type 9", header(1, 9, 7, 10, 0, 0, 1, 20), "type: 9 (expected 1)"},
      {"type 8", header(1, 8, 7, 10, 0, 0, 1, 20), nullptr},
      {"node 6", header(1, 1, 6, 10, 0, 0, 1, 20), "source node: 6 (expected 7)"},
      {"confirm 2", header(1, 1, 7, 10, 2, 0, 1, 20), "confirm-receive flag: 2 (expected 1)"},
      {"confirm 1", header(1, 1, 7, 10, 1, 0, 1, 20), nullptr},
      {"size past the body", header(1, 1, 7, 10, 0, 1, 1, 20), "payload size: 1 (expected 0)"},
      {"padding of 4", [] { Bytes b = header(1, 1, 7, 10, 0, 4, 1, 20); b.resize(40, 0); return b; }(),
       "payload size: 4 (expected 8)"},
      {"padding of 3", [] { Bytes b = header(1, 1, 7, 10, 0, 5, 1, 20); b.resize(40, 0); return b; }(), nullptr},
      {"a body not of words", [] { Bytes b = header(1, 1, 7, 10, 0, 5, 1, 20); b.resize(38, 0); return b; }(),
       "payload size: 5 (expected 6)"},
      {"a padding byte set", pad_nonzero, "padding byte: 9 (expected 0)"},
      {"control of 16 bytes", control_short, "control payload size: 16 (expected 20)"},
      {"control from port 5", control_port, "control source port: 5 (expected 4294967294)"},
      {"control word 0", [] { Bytes b = control(kNewServer, {1, 2, 7, 3}); b[32] = 5; return b; }(),
       "control word 0: 5 (expected 4)"},
      {"hello word 4", control(kHello, {0, 0, 0, 1}), "hello/bye words not zero"},
      {"bye word 1", control(kBye, {1}), "hello/bye words not zero"},
      {"remove-client word 3", control(kRemoveClient, {7, 3, 1}), "client control words 3-4 not zero"},
      {"resume word 4", control(kResume, {1, 3, 0, 1}), "client control words 3-4 not zero"},
      {"remove-client", control(kRemoveClient, {7, 3}), nullptr},
      {"new server word 4", control(kNewServer, {1, 2, 7, 3}), nullptr},
      {"control to node 2", control(kNewServer, {1, 2, 7, 3}, 2), "destination node: 2 (expected 1)"},
      {"data to node 2", [] { Bytes b = data(10, 20, {}); b[24] = 2; return b; }(), "destination node: 2 (expected 1)"},
      {"data from the control port", data(kCtl, 20, {}), "data from the control port"},
      {"type 8 to another node", [] { Bytes b = header(1, 8, 7, 10, 0, 0, 5, 6); return b; }(), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Rig r;
    r.sent();
    r.send(row.packet);
    r.sent();
    if (row.fault) {
      EXPECT_EQ(r.router.faults, std::vector<std::string>{row.fault});
      EXPECT_TRUE(r.router.received.empty());
    } else {
      EXPECT_TRUE(r.router.faults.empty()) << (r.router.faults.empty() ? "" : r.router.faults[0]);
      ASSERT_EQ(r.router.received.size(), 1u);
    }
  }

  // What a taken packet holds.
  Rig r;
  r.send(data(10, 20, {1, 2, 3, 4, 5}));
  r.send(data(11, 21, {6}));
  r.send(control(kNewServer, {0x42, 1, 7, 3}));
  r.sent();
  ASSERT_EQ(r.router.received.size(), 3u);
  const RouterPeer::Packet& p = r.router.received[0];
  EXPECT_EQ(p.version, 1u);
  EXPECT_EQ(p.type, 1u);
  EXPECT_EQ(p.src_node, 7u);
  EXPECT_EQ(p.src_port, 10u);
  EXPECT_EQ(p.size, 5u);
  EXPECT_EQ(p.dst_node, 1u);
  EXPECT_EQ(p.dst_port, 20u);
  EXPECT_EQ(p.payload, (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(p.pad, 3u);
  EXPECT_EQ(p.word(1), 0u) << "a word past the payload";
  EXPECT_EQ(r.router.received[2].word(4), 3u);
  EXPECT_EQ(r.router.received[2].word(5), 0u);
  const std::vector<RouterPeer::Packet> to21 = r.router.take_data(21);
  ASSERT_EQ(to21.size(), 1u);
  EXPECT_EQ(to21[0].payload, Bytes{6});
  EXPECT_EQ(r.router.received.size(), 2u);
  EXPECT_EQ(r.router.take_data().size(), 1u);
  EXPECT_EQ(r.router.received.size(), 1u) << "the control message stays";
  EXPECT_EQ(r.router.controls(kNewServer).size(), 1u);
  EXPECT_TRUE(r.router.controls(kBye).empty());
}

// The servers the firmware advertises: one per {type, instance}, removed by an exact
// REMOVE_SERVER or by REMOVE_CLIENT of their node and port, all gone with BYE.
TEST(RouterPeer, TheServerList) {
  Rig r;
  r.send(control(kNewServer, {0x42, 1, 7, 3}));
  r.send(control(kNewServer, {0x42, 1, 7, 9}));  // the same service again: kept once
  r.send(control(kNewServer, {0x42, 2, 7, 4}));
  r.send(control(kNewServer, {0x43, 1, 7, 3}));
  r.sent();
  ASSERT_EQ(r.router.servers().size(), 3u);
  RouterPeer::Server s{};
  ASSERT_TRUE(r.router.find_server(0x42, 1, &s));
  EXPECT_EQ(s.node, 7u);
  EXPECT_EQ(s.port, 3u);
  EXPECT_TRUE(r.router.find_server(0x42, 2));
  EXPECT_FALSE(r.router.find_server(0x42, 3));
  EXPECT_FALSE(r.router.find_server(0x44, 1));
  for (const std::vector<uint32_t>& w :
       {std::vector<uint32_t>{0x42, 2, 7, 5}, {0x42, 2, 6, 4}, {0x42, 3, 7, 4}, {0x41, 2, 7, 4}})
    r.send(control(kRemoveServer, w));
  r.sent();
  EXPECT_EQ(r.router.servers().size(), 3u) << "only an exact match goes";
  r.send(control(kRemoveServer, {0x42, 2, 7, 4}));
  r.sent();
  EXPECT_FALSE(r.router.find_server(0x42, 2));
  r.send(control(kRemoveClient, {7, 4}));
  r.send(control(kRemoveClient, {6, 3}));
  r.sent();
  EXPECT_EQ(r.router.servers().size(), 2u);
  r.send(control(kRemoveClient, {7, 3}));
  r.sent();
  EXPECT_TRUE(r.router.servers().empty());
  r.send(control(kNewServer, {0x42, 1, 7, 3}));
  r.send(control(kBye, {}));
  r.sent();
  EXPECT_TRUE(r.router.servers().empty());
}

// What the router sends: DATA from a client with four write tokens free, the fifth with
// confirm-receive and then none until the firmware's RESUME_TX; the payload padded to
// words; type-8 DATA to a service; the control messages' words.
TEST(RouterPeer, DataTokensAndControlMessages) {
  Rig r;
  r.sent();
  for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(r.router.send_data(30, 7, 3, {static_cast<uint8_t>(i)})) << i;
  EXPECT_FALSE(r.router.send_data(30, 7, 3, {9}));
  EXPECT_EQ(r.router.tokens(7, 3), 5u);
  EXPECT_TRUE(r.router.send_data(30, 7, 4, {1, 2, 3, 4, 5}));
  EXPECT_EQ(r.router.tokens(7, 4), 1u);
  EXPECT_EQ(r.router.tokens(7, 5), 0u);
  EXPECT_TRUE(r.router.pending_output());
  std::vector<Bytes> out = r.sent();
  EXPECT_FALSE(r.router.pending_output());
  ASSERT_EQ(out.size(), 6u);
  for (uint32_t i = 0; i < 5; ++i) {
    Bytes want = header(1, 1, 1, 30, i == 4 ? 1 : 0, 1, 7, 3);
    want.insert(want.end(), {static_cast<uint8_t>(i), 0, 0, 0});
    EXPECT_EQ(out[i], want) << i;
  }
  Bytes five = header(1, 1, 1, 30, 0, 5, 7, 4);
  five.insert(five.end(), {1, 2, 3, 4, 5, 0, 0, 0});
  EXPECT_EQ(out[5], five);
  r.send(control(kResume, {7, 3}));
  r.sent();
  EXPECT_EQ(r.router.tokens(7, 3), 0u);
  EXPECT_EQ(r.router.tokens(7, 4), 1u);
  EXPECT_TRUE(r.router.send_data(30, 7, 3, {}));

  r.router.send_to_service(31, 0x42, 2, {7, 7});
  r.router.advertise(0x50, 1, 40);
  r.router.withdraw(0x50, 1, 40);
  r.router.remove_client(1, 40);
  r.router.bye();
  const uint32_t words[5] = {9, 8, 7, 6, 5};
  r.router.send_control(words);
  r.router.send_control(words, 3, 6);
  r.router.send_raw({1, 2, 3});
  out = r.sent();
  ASSERT_EQ(out.size(), 9u);
  EXPECT_EQ(out[0], header(1, 1, 1, 30, 0, 0, 7, 3));
  Bytes svc = header(1, 8, 1, 31, 0, 2, 0x42, 2);
  svc.insert(svc.end(), {7, 7, 0, 0});
  EXPECT_EQ(out[1], svc);
  auto ctl = [](uint32_t type, uint32_t src, std::vector<uint32_t> w) {
    Bytes b = header(1, type, src, kCtl, 0, 20, 7, kCtl);
    for (uint32_t x : w) put(b, x);
    return b;
  };
  EXPECT_EQ(out[2], ctl(kNewServer, 1, {kNewServer, 0x50, 1, 1, 40}));
  EXPECT_EQ(out[3], ctl(kRemoveServer, 1, {kRemoveServer, 0x50, 1, 1, 40}));
  EXPECT_EQ(out[4], ctl(kRemoveClient, 1, {kRemoveClient, 1, 40, 0, 0}));
  EXPECT_EQ(out[5], ctl(kBye, 1, {kBye, 0, 0, 0, 0}));
  EXPECT_EQ(out[6], ctl(9, 1, {9, 8, 7, 6, 5}));
  EXPECT_EQ(out[7], ctl(6, 3, {9, 8, 7, 6, 5}));
  EXPECT_EQ(out[8], (Bytes{1, 2, 3}));
}

// DATA with confirm-receive is answered with RESUME_TX for its destination port, at
// once or when the test lets the held ones go.
TEST(RouterPeer, ConfirmReceiveGetsResumeTx) {
  Rig r;
  r.sent();
  auto resume = [](uint32_t port) {
    Bytes b = header(1, kResume, 1, kCtl, 0, 20, 7, kCtl);
    for (uint32_t w : {kResume, 1u, port, 0u, 0u}) put(b, w);
    return b;
  };
  r.send(data(10, 20, {1}, 1));
  r.send(data(10, 21, {1}, 0));
  EXPECT_EQ(r.sent(), std::vector<Bytes>{resume(20)});
  r.router.hold_resumes(true);
  r.send(data(10, 22, {1}, 1));
  r.send(data(10, 23, {1}, 1));
  EXPECT_TRUE(r.sent().empty());
  r.router.hold_resumes(false);
  EXPECT_EQ(r.sent(), (std::vector<Bytes>{resume(22), resume(23)}));
  r.router.hold_resumes(false);
  EXPECT_TRUE(r.sent().empty());
}

// Packets longer than what the FIFO takes at once go in pieces both ways.
TEST(RouterPeer, PacketsInPieces) {
  Rig r;
  r.sent();
  // Out: 6000-byte payloads, two of them: the second waits for room.
  const Bytes big(6000, 0x5a);
  ASSERT_TRUE(r.router.send_data(30, 7, 3, big));
  ASSERT_TRUE(r.router.send_data(30, 7, 3, big));
  std::vector<Bytes> out = r.sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 32u + 6000);
  EXPECT_TRUE(r.router.pending_output());
  out = r.sent();  // the rest of the second now fits
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Bytes(out[0].begin() + 32, out[0].end()), big);
  EXPECT_FALSE(r.router.pending_output());

  // In: a packet written in two parts is read once whole.
  const Bytes pkt = data(10, 20, Bytes(100, 3));
  Bytes smd(20, 0);
  smd[0] = static_cast<uint8_t>(pkt.size());
  smd.insert(smd.end(), pkt.begin(), pkt.end());
  EXPECT_EQ(r.fw.write_raw(r.port, smd.data(), 19), 19u);
  r.sent();
  EXPECT_TRUE(r.router.received.empty());
  EXPECT_EQ(r.fw.write_raw(r.port, smd.data() + 19, 60), 60u);
  r.sent();
  EXPECT_TRUE(r.router.received.empty());
  EXPECT_EQ(r.fw.write_raw(r.port, smd.data() + 79, static_cast<uint32_t>(smd.size() - 79)), smd.size() - 79);
  r.sent();
  ASSERT_EQ(r.router.received.size(), 1u);
  EXPECT_EQ(r.router.received[0].payload, Bytes(100, 3));
  EXPECT_TRUE(r.router.faults.empty());
}

// The router log of area 0: the events item (2000 records of five words) and the
// write index item; the records up to the index (at most 2000).
TEST(RouterPeer, LogRecords) {
  Rig r;
  EXPECT_TRUE(r.router.log_records().empty());
  uint8_t* ev = r.apps.alloc_item(79, 2000 * 20, true);
  EXPECT_TRUE(r.router.log_records().empty()) << "no index item";
  uint8_t* idx = r.apps.alloc_item(78, 8, true);
  for (uint32_t i = 0; i < 2000 * 5; ++i) smem::st32(ev + 4 * i, i);
  smem::st32(idx, 2);
  const std::vector<std::vector<uint32_t>> two = r.router.log_records();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1], (std::vector<uint32_t>{5, 6, 7, 8, 9}));
  smem::st32(idx, 2001);
  const std::vector<std::vector<uint32_t>> all = r.router.log_records();
  ASSERT_EQ(all.size(), 2000u);
  EXPECT_EQ(all[1999][4], 9999u);
  smem::st32(idx, 2000);
  EXPECT_EQ(r.router.log_records().size(), 2000u);
}

// A log whose events item is one record short of the ring is no log.
TEST(RouterPeer, LogOfAShortEventsItemIsEmpty) {
  Rig r;
  r.apps.alloc_item(79, 1999 * 20 + 12, true);  // 39,992 bytes
  smem::st32(r.apps.alloc_item(78, 8, true), 1);
  EXPECT_TRUE(r.router.log_records().empty());
}

}  // namespace
