// The IPC router through the other processors' router peers: handshake,
// advertising, the echo server, write tokens, forwarding and malformed packets.
#include <gtest/gtest.h>

#include <cstring>

#include "firmware_test.h"
#include "ipc_router.h"
#include "ipc_router_test_support.h"
#include "memheap.h"
#include "oru.h"
#include "peer_hxp.h"
#include "sys_heap.h"

namespace {

using sim::RouterPeer;
constexpr uint32_t kEcho = 0x100;

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> b) { return b; }

}  // namespace

FW_TEST(IpcRouter, HandshakeOnEveryEdgeThenTheEchoServerIsAdvertised) {
  auto rig = ipc_router_test::boot(chip);
  for (RouterPeer* r : {rig.ra, rig.rm, rig.rd}) {
    SCOPED_TRACE(r->name());
    EXPECT_TRUE(r->faults.empty()) << (r->faults.empty() ? "" : r->faults[0]);
    ASSERT_TRUE(r->hello_received());
    auto hello = r->controls(RouterPeer::kHello);
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].src_node, 7u);
    EXPECT_EQ(hello[0].src_port, RouterPeer::kControlPort);
    EXPECT_EQ(hello[0].payload, bytes({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    RouterPeer::Server s{};
    ASSERT_TRUE(r->find_server(kEcho, kEcho, &s));
    EXPECT_EQ(s.node, 7u);
    EXPECT_NE(s.port, 0u);
  }
  // Each host is told on its own outgoing interrupt: the modem (host 1) on processor 2's
  // interrupt 0, bit 12; the DSP (host 2) on processor 6's interrupt 1, bit 9.
  EXPECT_NE(rig.modem->interrupts_taken() & (1u << 12), 0u);
  EXPECT_NE(rig.dsp->interrupts_taken() & (1u << 9), 0u);
}

namespace {

uint32_t echo_port(RouterPeer* r) {
  RouterPeer::Server s{};
  return r->find_server(kEcho, kEcho, &s) ? s.port : 0;
}

// Data packets from the firmware to `port` that the peer has seen so far.
std::vector<RouterPeer::Packet> replies(ipc_router_test::Rig& rig, RouterPeer* r, uint32_t port) {
  rig.pump();
  return r->take_data(port);
}

}  // namespace

FW_TEST(IpcRouter, EchoPadsToFourBytesAndCopiesToTheModemsServer) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t echo = echo_port(rig.ra);
  ASSERT_NE(echo, 0u);
  rig.rm->advertise(0x101, 0x101, 0x55);
  rig.pump();
  ASSERT_TRUE(rig.ra->send_data(0x20, 7, echo, {'a', 'b', 'c'}));
  auto got = replies(rig, rig.ra, 0x20);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].src_node, 7u);
  EXPECT_EQ(got[0].src_port, echo);
  EXPECT_EQ(got[0].size, 3u);
  EXPECT_EQ(got[0].pad, 1u);
  EXPECT_EQ(got[0].payload, bytes({'a', 'b', 'c'}));
  auto copy = rig.rm->take_data(0x55);
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(copy[0].payload, bytes({'a', 'b', 'c'}));
  EXPECT_TRUE(rig.ra->faults.empty() && rig.rm->faults.empty());
}

// Data a peer's client sends to the echo service (type-8 DATA) reaches the local
// server, which answers the client.
FW_TEST(IpcRouter, ServiceDataFromAPeerReachesTheLocalServer) {
  auto rig = ipc_router_test::boot(chip);
  rig.ra->send_to_service(0x21, kEcho, kEcho, {'s', 'v', 'c', '!'});
  auto got = replies(rig, rig.ra, 0x21);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].src_node, 7u);
  EXPECT_EQ(got[0].src_port, echo_port(rig.ra));
  EXPECT_EQ(got[0].payload, bytes({'s', 'v', 'c', '!'}));
}

FW_TEST(IpcRouter, ReceivedPaddingUpToFourBytesIsAcceptedFiveIsDropped) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t echo = echo_port(rig.ra);
  for (uint32_t pad : {4u, 5u}) {
    std::vector<uint8_t> p = RouterPeer::header_v1(1, 1, 0x21, 0, 3, 7, echo);
    p.insert(p.end(), {'x', 'y', 'z'});
    p.resize(p.size() + pad, 0);
    rig.ra->send_raw(p);
    auto got = replies(rig, rig.ra, 0x21);
    EXPECT_EQ(got.size(), pad == 4 ? 1u : 0u) << pad;
  }
  EXPECT_EQ(rig.messages("Unexpected msg of size 8 instead of 3 received from proc:1").size(), 1u);
}

FW_TEST(IpcRouter, WriteTokensFifthCarriesConfirmSixthWaitsForResume) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t echo = echo_port(rig.ra);
  rig.ra->hold_resumes(true);
  for (uint8_t i = 0; i < 5; i++) ASSERT_TRUE(rig.ra->send_data(0x30, 7, echo, {i}));
  // The peer keeps the token rule too: a 6th waits for the firmware's RESUME_TX.
  EXPECT_FALSE(rig.ra->send_data(0x30, 7, echo, {5}));
  auto got = replies(rig, rig.ra, 0x30);
  ASSERT_EQ(got.size(), 5u);
  for (uint32_t i = 0; i < 5; i++) EXPECT_EQ(got[i].confirm, i == 4 ? 1u : 0u) << i;
  // The peer's 5th request carried confirm-receive: the firmware answered it.
  auto resumes = rig.ra->controls(RouterPeer::kResumeTx);
  ASSERT_EQ(resumes.size(), 1u);
  EXPECT_EQ(resumes[0].word(1), 7u);
  EXPECT_EQ(resumes[0].word(2), echo);
  EXPECT_EQ(rig.ra->tokens(7, echo), 0u);
  ASSERT_TRUE(rig.ra->send_data(0x30, 7, echo, {5}));
  EXPECT_TRUE(replies(rig, rig.ra, 0x30).empty());  // the echo's tokens towards us are used up
  rig.ra->hold_resumes(false);
  got = replies(rig, rig.ra, 0x30);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, bytes({5}));
  EXPECT_EQ(got[0].confirm, 0u);
}

FW_TEST(IpcRouter, ModemServerIsNotAdvertisedToAppsAndForwardingIsRefused) {
  auto rig = ipc_router_test::boot(chip);
  rig.rm->advertise(0x42, 1, 0x77);
  rig.pump();
  EXPECT_FALSE(rig.ra->find_server(0x42, 1));
  EXPECT_FALSE(rig.rd->find_server(0x42, 1));
  // Apps addresses the modem's client through this processor: one network, no forwarding.
  ASSERT_TRUE(rig.ra->send_data(0x20, 2, 0x77, {1, 2, 3, 4}));
  rig.pump();
  EXPECT_TRUE(rig.rm->take_data().empty());
  EXPECT_EQ(rig.messages("forwarding disallowed. net1=0x1 net2=0x1.").size(), 1u);
  // A refused packet is given back.
  static mem_heap_totals_type heap[2];
  rig.host->component([] { mem_heap_get_totals(&sys_mem_heap, &heap[0]); });
  ASSERT_TRUE(rig.ra->send_data(0x20, 2, 0x77, {5, 6, 7, 8}));
  rig.pump();
  rig.host->component([] { mem_heap_get_totals(&sys_mem_heap, &heap[1]); });
  EXPECT_EQ(rig.messages("forwarding disallowed. net1=0x1 net2=0x1.").size(), 2u);
  EXPECT_EQ(heap[1].used_bytes, heap[0].used_bytes);
}

std::vector<std::pair<uint32_t, ipc_router_server_type>> g_events;

namespace {

unsigned router_tasks() {
  unsigned n = 0;
  for (ORU_TCB* t = oru_next_task(oru_first_task(nullptr)); t; t = oru_next_task(t))
    n += std::strcmp(t->task_name, "IPCSMDL_W") == 0 ? 1 : 0;
  return n;
}

}  // namespace

// A transport unregistered by the router gives back everything it held once its
// port's close is done: its task, its queue, its record and the router's record. The
// port layer keeps a closed port's channel record for the next open, so the heap is
// compared across a second register and unregister.
FW_TEST(IpcRouter, UnregisteredTransportReleasesItsTaskAndMemory) {
  auto rig = ipc_router_test::boot(chip);
  static ipc_router_smdl_params_type params = {"IPCRTR_TEST", 6, 1024, 0, false};
  mem_heap_totals_type totals[3]{};
  unsigned tasks[3]{};
  for (int cycle = 0; cycle < 2; ++cycle) {
    static ipc_router_xport_type* x = nullptr;
    rig.host->component([&] {
      tasks[0] = router_tasks();
      mem_heap_get_totals(&sys_mem_heap, &totals[cycle]);
      x = ipc_router_xport_register(&ipc_router_smdl_ops, &params, 0, "TEST");
      tasks[1] = router_tasks();
    });
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(tasks[1], tasks[0] + 1);
    rig.host->component([] { ipc_router_xport_unregister(x); });
    rig.pump();
    rig.host->component([&] {
      tasks[2] = router_tasks();
      mem_heap_get_totals(&sys_mem_heap, &totals[2]);
    });
    EXPECT_EQ(tasks[2], tasks[0]) << "cycle " << cycle;
  }
  EXPECT_EQ(totals[2].used_bytes, totals[1].used_bytes);
  EXPECT_EQ(totals[2].used_blocks, totals[1].used_blocks);
}

FW_TEST(IpcRouter, ModemPortCloseDropsItsServersAndReopenHandshakesAgain) {
  auto rig = ipc_router_test::boot(chip);
  rig.host->component([] {
    static ipc_router_client_type* c = nullptr;
    auto rx = [](ipc_router_client_type*, void*, ipc_router_packet_type* p, const ipc_router_address_type*,
                 uint32_t, uint32_t) { ipc_router_packet_free(&p); };
    auto ev = [](ipc_router_client_type*, void*, uint32_t e, const ipc_router_event_info_type* i) {
      if (e <= IPC_ROUTER_EVENT_REMOVE_SERVER) g_events.push_back({e, i->server});
    };
    ipc_router_client_register(&c, 0, rx, nullptr, ev, nullptr, nullptr);
  });
  rig.rm->advertise(0x42, 1, 0x77);
  rig.pump();
  uint32_t found = 9;
  rig.host->component([&] {
    ipc_router_address_type a{};
    found = static_cast<uint32_t>(ipc_router_find_server(0x42, 1, nullptr, nullptr, &a));
    if (found == 0 && (a.node != 2 || a.port != 0x77)) found = 7;
  });
  EXPECT_EQ(found, 0u);
  rig.rm->close();
  rig.pump();
  rig.host->component([&] { found = static_cast<uint32_t>(ipc_router_find_server(0x42, 1, nullptr, nullptr, nullptr)); });
  EXPECT_EQ(found, 1u);
  ASSERT_EQ(g_events.size(), 2u);
  for (uint32_t i = 0; i < 2; i++) {
    EXPECT_EQ(g_events[i].first, i + 1);
    EXPECT_EQ(g_events[i].second.type, 0x42u);
    EXPECT_EQ(g_events[i].second.node, 2u);
    EXPECT_EQ(g_events[i].second.port, 0x77u);
  }
  rig.rm->reopen();
  rig.pump();
  EXPECT_TRUE(rig.rm->hello_received());
  EXPECT_TRUE(rig.rm->find_server(kEcho, kEcho));
  EXPECT_TRUE(rig.rm->faults.empty()) << (rig.rm->faults.empty() ? "" : rig.rm->faults[0]);
}

// A peer that reopens its port and waits to be greeted: the firmware's HELLO comes
// first, then its servers once the peer has answered.
FW_TEST(IpcRouter, APeerThatReopensAndWaitsIsGreetedFirst) {
  auto rig = ipc_router_test::boot(chip);
  rig.rm->close();
  rig.pump();
  rig.rm->set_greets_first(false);
  const size_t before = rig.rm->received.size();
  rig.rm->reopen();
  rig.pump();
  ASSERT_GT(rig.rm->received.size(), before);
  EXPECT_EQ(rig.rm->received[before].type, sim::RouterPeer::kHello);
  EXPECT_TRUE(rig.rm->hello_received());
  EXPECT_TRUE(rig.rm->find_server(kEcho, kEcho));
  EXPECT_TRUE(rig.rm->faults.empty()) << (rig.rm->faults.empty() ? "" : rig.rm->faults[0]);
}

FW_TEST(IpcRouter, PeerNamingTheLocalNodeIsIgnoredAndLogged) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t echo = echo_port(rig.ra);
  rig.ra->remove_client(7, echo);
  const uint32_t shadow[5] = {RouterPeer::kNewServer, 0x100, 0x100, 7, 0x999};
  rig.ra->send_control(shadow);
  // A source node of 7 poses as a local client.
  std::vector<uint8_t> pose = RouterPeer::header_v1(1, 7, 0x5, 0, 4, 7, echo);
  pose.insert(pose.end(), {1, 2, 3, 4});
  rig.ra->send_raw(pose);
  rig.pump();
  EXPECT_EQ(rig.messages("naming the local node from proc:1").size(), 2u);
  EXPECT_EQ(rig.messages("posing as local node from proc:1").size(), 1u);
  ASSERT_TRUE(rig.ra->send_data(0x20, 7, echo, {9}));
  EXPECT_EQ(replies(rig, rig.ra, 0x20).size(), 1u);
  EXPECT_TRUE(rig.ra->controls(RouterPeer::kRemoveServer).empty());
}

namespace {

std::vector<uint8_t> with_payload(std::vector<uint8_t> h, uint32_t n) {
  h.resize(h.size() + n, 0);
  return h;
}
void set_word(std::vector<uint8_t>& b, uint32_t off, uint32_t v) {
  for (int i = 0; i < 4; i++) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

FW_TEST(IpcRouter, MalformedPacketsAreDroppedWithTheirLogLine) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t echo = echo_port(rig.ra);
  auto data = [&](uint32_t size, uint32_t body) {
    return with_payload(RouterPeer::header_v1(1, 1, 0x20, 0, size, 7, echo), body);
  };
  auto versioned = [&](uint32_t v) {
    auto b = data(4, 4);
    set_word(b, 0, v);
    return b;
  };
  auto control = [&](uint32_t type, uint32_t size) {
    auto b = with_payload(RouterPeer::header_v1(type, 1, RouterPeer::kControlPort, 0, size, 7,
                                                 RouterPeer::kControlPort), size);
    if (size >= 4) set_word(b, 32, type);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* line;
  } cases[] = {
      {"short header", std::vector<uint8_t>(20, 1), "illegible message received from proc:1"},
      {"empty packet", {}, "illegible message received from proc:1"},
      {"version 0", versioned(0), "illegible message received from proc:1"},
      {"version 2", versioned(2), "illegible message received from proc:1"},
      {"version 9", versioned(9), "illegible message received from proc:1"},
      {"size past the end", data(64, 8), "Unexpected msg of size 8 instead of 64 received from proc:1"},
      {"5 pad bytes", data(3, 8), "Unexpected msg of size 8 instead of 3 received from proc:1"},
      {"19-byte control payload", control(RouterPeer::kNewServer, 19), "control message too short!"},
      {"unknown type", data(4, 4), "Unknown message type 9 received from proc:1"},
      {"control word 0 differs", control(RouterPeer::kResumeTx, 20),
       "control message type 0 in a type 7 packet from proc:1"},
      {"control to an unknown node",
       with_payload(RouterPeer::header_v1(RouterPeer::kNewServer, 1, RouterPeer::kControlPort, 0, 20, 9,
                                          RouterPeer::kControlPort), 20),
       "No route to forward type=4 to 0x9:0xfffffffe <-"},
      {"data to an unknown client here", with_payload(RouterPeer::header_v1(RouterPeer::kData, 1, 0x20, 0, 4, 7, 0x999), 4),
       "Unknown client 0x999, processor=0x7 <- "},
      {"data to an unknown client of the modem",
       with_payload(RouterPeer::header_v1(RouterPeer::kData, 1, 0x20, 0, 4, 2, 0x999), 4),
       "No client to forward type=1 to 0x2:0x999 <-"},
  };
  set_word(cases[8].bytes, 4, 9);
  set_word(cases[9].bytes, 32, 0);
  static mem_heap_totals_type heap[2];
  for (int round = 0; round < 2; round++) {
    // The second round gives back every packet it was handed.
    rig.host->component([round] { mem_heap_get_totals(&sys_mem_heap, &heap[round]); });
    for (auto& c : cases) {
      SCOPED_TRACE(c.what);
      rig.clear_messages();
      rig.ra->send_raw(c.bytes);
      rig.pump();
      EXPECT_EQ(rig.messages(c.line).size(), 1u);
    }
  }
  rig.host->component([] { mem_heap_get_totals(&sys_mem_heap, &heap[0]); });
  EXPECT_EQ(heap[0].used_bytes, heap[1].used_bytes);
  EXPECT_EQ(heap[0].used_blocks, heap[1].used_blocks);
  EXPECT_TRUE(rig.ra->take_data().empty());
  ASSERT_TRUE(rig.ra->send_data(0x20, 7, echo, {1}));
  EXPECT_EQ(replies(rig, rig.ra, 0x20).size(), 1u);
}

FW_TEST(IpcRouter, SeededRandomPacketsNeverStopTheRouter) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t echo = echo_port(rig.ra);
  uint32_t seed = 12345;
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  const uint32_t kWords[] = {0, 1, 2, 3, 4, 7, 8, 0xFFFF, 0xFFFFFFFEu, 0xFFFFFFFFu, echo};
  for (int i = 0; i < 300; i++) {
    uint32_t body = rnd() % 48;
    std::vector<uint8_t> b = RouterPeer::header_v1(rnd() % 10, rnd() % 9, kWords[rnd() % 11], rnd() % 3,
                                                   rnd() % 56, rnd() % 9, kWords[rnd() % 11]);
    if (rnd() % 4 == 0) b.resize(rnd() % 32);
    for (uint32_t k = 0; k < body; k++) b.push_back(static_cast<uint8_t>(rnd() % 4 == 0 ? rnd() : kWords[rnd() % 11]));
    rig.ra->send_raw(b);
    if (i % 20 == 0) rig.pump();
  }
  rig.pump();
  rig.ra->close();
  rig.pump();
  rig.ra->reopen();
  rig.pump();
  echo = echo_port(rig.ra);
  ASSERT_NE(echo, 0u);
  rig.ra->take_data();
  ASSERT_TRUE(rig.ra->send_data(0x20, 7, echo, {1, 2}));
  EXPECT_EQ(replies(rig, rig.ra, 0x20).size(), 1u);
}

FW_TEST(IpcRouter, ServersRegisteredLaterReachEveryEdgeOnce) {
  auto rig = ipc_router_test::boot(chip);
  int first = -1, second = -1, taken = -1, busy = -1;
  static mem_heap_totals_type heap[4];
  rig.host->component([&] {
    static ipc_router_client_type* c = nullptr;
    auto rx = [](ipc_router_client_type*, void*, ipc_router_packet_type* p, const ipc_router_address_type*,
                 uint32_t, uint32_t) { ipc_router_packet_free(&p); };
    auto ev = [](ipc_router_client_type*, void*, uint32_t, const ipc_router_event_info_type*) {};
    ipc_router_client_register(&c, 0, rx, nullptr, ev, nullptr, nullptr);
    const ipc_router_service_type s = {0x33, 0x201};
    first = ipc_router_register_server(c, &s);
    mem_heap_get_totals(&sys_mem_heap, &heap[0]);
    second = ipc_router_register_server(c, &s);
    mem_heap_get_totals(&sys_mem_heap, &heap[1]);
    // A client on an explicit port taken already is refused, its record given back.
    static ipc_router_client_type *on_port = nullptr, *again = nullptr;
    taken = ipc_router_client_register(&on_port, 0x4242, rx, nullptr, ev, nullptr, nullptr);
    mem_heap_get_totals(&sys_mem_heap, &heap[2]);
    busy = ipc_router_client_register(&again, 0x4242, rx, nullptr, ev, nullptr, nullptr);
    mem_heap_get_totals(&sys_mem_heap, &heap[3]);
  });
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(heap[1].used_bytes, heap[0].used_bytes);  // the refused duplicate's record is given back
  EXPECT_EQ(taken, 0);
  EXPECT_EQ(busy, IPC_ROUTER_STATUS_BUSY);
  EXPECT_EQ(heap[3].used_bytes, heap[2].used_bytes);
  for (RouterPeer* r : {rig.ra, rig.rm, rig.rd}) {
    int n = 0;
    for (const auto& p : r->controls(RouterPeer::kNewServer)) n += p.word(1) == 0x33 && p.word(2) == 0x201;
    EXPECT_EQ(n, 1) << r->name();
  }
}

// A local server is announced to the local clients when it comes and when it goes,
// whether it is unregistered or its client is released. Type 0x40 lies in the first
// of the 32 buckets (type & 31 = 0).
FW_TEST(IpcRouter, LocalServersComeAndGoWithEventsToLocalClients) {
  auto rig = ipc_router_test::boot(chip);
  static std::vector<std::pair<uint32_t, ipc_router_server_type>> seen;
  static ipc_router_client_type* server = nullptr;
  static const ipc_router_service_type kService = {0x40, 0x301};
  static int found_after = 0;
  static mem_heap_totals_type heap[2];
  rig.host->component([] {
    static ipc_router_client_type* watcher = nullptr;
    auto rx = [](ipc_router_client_type*, void*, ipc_router_packet_type* p, const ipc_router_address_type*,
                 uint32_t, uint32_t) { ipc_router_packet_free(&p); };
    auto ev = [](ipc_router_client_type*, void*, uint32_t e, const ipc_router_event_info_type* i) {
      if ((e == IPC_ROUTER_EVENT_NEW_SERVER || e == IPC_ROUTER_EVENT_REMOVE_SERVER) && i->server.type == 0x40)
        seen.push_back({e, i->server});
    };
    auto quiet = [](ipc_router_client_type*, void*, uint32_t, const ipc_router_event_info_type*) {};
    ipc_router_client_register(&watcher, 0, rx, nullptr, ev, nullptr, nullptr);
    ipc_router_client_register(&server, 0, rx, nullptr, quiet, nullptr, nullptr);
    mem_heap_get_totals(&sys_mem_heap, &heap[0]);
    ipc_router_register_server(server, &kService);
    ipc_router_unregister_server(server, &kService);
    mem_heap_get_totals(&sys_mem_heap, &heap[1]);
    ipc_router_register_server(server, &kService);
    ipc_router_client_release(server);
    found_after = ipc_router_find_server(0x40, 0x301, nullptr, nullptr, nullptr);
  });
  rig.pump();
  const uint32_t kNew = IPC_ROUTER_EVENT_NEW_SERVER, kRemove = IPC_ROUTER_EVENT_REMOVE_SERVER;
  ASSERT_EQ(seen.size(), 4u);
  const uint32_t order[4] = {kNew, kRemove, kNew, kRemove};
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(seen[k].first, order[k]);
    EXPECT_EQ(seen[k].second.instance, 0x301u);
    EXPECT_EQ(seen[k].second.port, seen[0].second.port);
  }
  EXPECT_EQ(found_after, 1);  // gone with its client
  EXPECT_EQ(heap[1].used_bytes, heap[0].used_bytes);  // an unregistered server's record is given back
}

TEST(IpcRouterHeader, VersionThreeTypeEightToAWidePortIsTwentyEightBytesAndRoundTrips) {
  const ipc_router_header_type h = {3, IPC_ROUTER_MSG_DATA_SERVICE, 7, 0x12, 1, 40, 0x42, 0x10000};
  uint8_t b[32] = {};
  ASSERT_EQ(ipc_router_header_encode(3, &h, b), 28u);
  EXPECT_EQ(b[14], 0xFF);
  EXPECT_EQ(b[15], 0xFF);
  EXPECT_EQ(b[2], 3);  // confirm-receive and the optional header
  ipc_router_header_type d{};
  ASSERT_EQ(ipc_router_header_decode(3, b, 28, &d), 28u);
  EXPECT_EQ(d.dst_node, 0x42u);
  EXPECT_EQ(d.dst_port, 0x10000u);
  EXPECT_EQ(d.confirm_rx, 1u);
  EXPECT_EQ(d.size, 40u);
  // The optional header's length must be non-zero and lie inside the packet.
  uint8_t zero[28];
  std::memcpy(zero, b, 28);
  zero[16] = 0;
  EXPECT_EQ(ipc_router_header_decode(3, zero, 28, &d), 0u);
  uint8_t over[28];
  std::memcpy(over, b, 28);
  over[16] = 4;
  EXPECT_EQ(ipc_router_header_decode(3, over, 28, &d), 0u);
  EXPECT_EQ(ipc_router_header_decode(3, b, 27, &d), 0u);
  // Only type-8 DATA takes its service from the optional header: the same bytes as
  // plain DATA keep the 16-bit fields (the unknown node).
  uint8_t plain[28];
  std::memcpy(plain, b, 28);
  plain[1] = IPC_ROUTER_MSG_DATA;
  ASSERT_EQ(ipc_router_header_decode(3, plain, 28, &d), 28u);
  EXPECT_EQ(d.dst_node, IPC_ROUTER_UNKNOWN_NODE);
  // 0xFFFF in a 16-bit field is the unknown node: a service numbered so goes wide too.
  const ipc_router_header_type svc = {3, IPC_ROUTER_MSG_DATA_SERVICE, 7, 0x12, 0, 4, 0xFFFF, 0xFF00};
  std::memset(b, 0xAA, sizeof b);
  ASSERT_EQ(ipc_router_header_encode(3, &svc, b), 28u);
  EXPECT_EQ(b[2], 2);  // the optional header only
  EXPECT_EQ(b[18], 0);  // nothing follows the optional header
  EXPECT_EQ(b[19], 0);
  ASSERT_EQ(ipc_router_header_decode(3, b, 28, &d), 28u);
  EXPECT_EQ(d.dst_node, 0xFFFFu);
  EXPECT_EQ(d.dst_port, 0xFF00u);
  // The control port and the unknown node have 16-bit forms of their own.
  const ipc_router_header_type hello = {3, IPC_ROUTER_MSG_HELLO, 7, IPC_ROUTER_CONTROL_PORT, 0, 20,
                                        IPC_ROUTER_UNKNOWN_NODE, IPC_ROUTER_CONTROL_PORT};
  ASSERT_EQ(ipc_router_header_encode(3, &hello, b), 16u);
  ASSERT_EQ(ipc_router_header_decode(3, b, 16, &d), 16u);
  EXPECT_EQ(d.dst_node, IPC_ROUTER_UNKNOWN_NODE);
  EXPECT_EQ(d.src_port, IPC_ROUTER_CONTROL_PORT);
  EXPECT_EQ(ipc_router_header_encode(2, &h, b), 0u);
  EXPECT_FALSE(ipc_router_version_supported(2));
}

// Every field of both header versions survives a round trip through a buffer that
// held other bytes; optional headers chain by their "more" bit.
TEST(IpcRouterHeader, EveryFieldRoundTripsAndOptionalHeadersChain) {
  const ipc_router_header_type v1 = {1, IPC_ROUTER_MSG_DATA, 0x11, 0x2222, 1, 0x333, 0x44, 0x5555};
  const ipc_router_header_type v3 = {3, IPC_ROUTER_MSG_DATA, 0x11, 0x2222, 1, 0x333, 0x44, 0x5555};
  for (const ipc_router_header_type* h : {&v1, &v3}) {
    uint8_t b[32];
    std::memset(b, 0xAA, sizeof b);
    const uint32_t n = ipc_router_header_encode(h->version, h, b);
    ASSERT_EQ(n, h->version == 1 ? 32u : 16u);
    ipc_router_header_type d{};
    ASSERT_EQ(ipc_router_header_decode(h->version, b, n, &d), n);
    EXPECT_EQ(d.version, h->version);
    EXPECT_EQ(d.type, h->type);
    EXPECT_EQ(d.src_node, h->src_node);
    EXPECT_EQ(d.src_port, h->src_port);
    EXPECT_EQ(d.confirm_rx, h->confirm_rx);
    EXPECT_EQ(d.size, h->size);
    EXPECT_EQ(d.dst_node, h->dst_node);
    EXPECT_EQ(d.dst_port, h->dst_port);
    EXPECT_EQ(ipc_router_header_decode(h->version, b, n - 1, &d), 0u);
  }
  // Version 1 starts with its version word.
  uint8_t b[32] = {2};
  ipc_router_header_type d{};
  EXPECT_EQ(ipc_router_header_decode(1, b, 32, &d), 0u);
  // A one-word optional header marked "more", then the three-word service header.
  const uint8_t chained[] = {3, IPC_ROUTER_MSG_DATA_SERVICE, 2, 0, 4, 0, 0, 0, 7, 0, 0x12, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                             1, 0x55, 1, 0,
                             3, IPC_ROUTER_MSG_DATA_SERVICE, 0, 0, 0x78, 0x56, 0x34, 0x12, 0x01, 0, 1, 0};
  ASSERT_EQ(ipc_router_header_decode(3, chained, sizeof chained, &d), 32u);
  EXPECT_EQ(d.dst_node, 0x12345678u);
  EXPECT_EQ(d.dst_port, 0x10001u);
  EXPECT_EQ(ipc_router_header_decode(3, chained, 31, &d), 0u);
  // A last optional header of one word may end the packet exactly.
  ASSERT_EQ(ipc_router_header_decode(3, chained, 20, &d), 0u);  // it says more follows
  uint8_t one_word[20];
  std::memcpy(one_word, chained, 20);
  one_word[18] = 0;
  EXPECT_EQ(ipc_router_header_decode(3, one_word, 20, &d), 20u);
  // An instance of 0xFFFE has no 16-bit form either: it goes wide.
  const ipc_router_header_type port_fffe = {3, IPC_ROUTER_MSG_DATA_SERVICE, 7, 0x12, 0, 4, 0x40, 0xFFFE};
  ASSERT_EQ(ipc_router_header_encode(3, &port_fffe, b), 28u);
  ASSERT_EQ(ipc_router_header_decode(3, b, 28, &d), 28u);
  EXPECT_EQ(d.dst_port, 0xFFFEu);
  // Fields without a 16-bit form cannot go into version 3 (except a service's).
  for (ipc_router_header_type bad : {ipc_router_header_type{3, 1, 0xFFFF, 1, 0, 0, 1, 1},
                                     ipc_router_header_type{3, 1, 1, 0xFFFE, 0, 0, 1, 1},
                                     ipc_router_header_type{3, 1, 1, 1, 0, 0, 0x10000, 1},
                                     ipc_router_header_type{3, 1, 1, 1, 0, 0, 1, 0x10000},
                                     ipc_router_header_type{3, 0x100, 1, 1, 0, 0, 1, 1}})
    EXPECT_EQ(ipc_router_header_encode(3, &bad, b), 0u);
}

// Packets on the system heap: appending across fragments, prepending into the
// header room and past it, pulling from both ends, trimming and copying; every
// fragment goes back to the heap.
FW_TEST(IpcRouter, PacketOperationsKeepTheBytesInOrderAcrossFragments) {
  auto rig = ipc_router_test::boot(chip);
  static std::vector<uint8_t> seen[8];
  static uint32_t got[12];
  static mem_heap_totals_type before{}, after{};
  rig.host->component([] {
    mem_heap_get_totals(&sys_mem_heap, &before);
    uint8_t data[300];
    for (int i = 0; i < 300; ++i) data[i] = static_cast<uint8_t>(i);
    auto bytes = [](const ipc_router_packet_type* p) {
      std::vector<uint8_t> v(ipc_router_packet_length(p));
      ipc_router_packet_peek(p, 0, v.data(), static_cast<uint32_t>(v.size()));
      return v;
    };
    ipc_router_packet_type* p = ipc_router_packet_new(10);
    got[0] = ipc_router_packet_length(p);
    got[1] = ipc_router_packet_append(&p, data, 100);
    got[2] = ipc_router_packet_append(&p, data + 100, 200);  // past the first fragment
    seen[0] = bytes(p);
    uint8_t part[100];
    got[3] = ipc_router_packet_peek(p, 250, part, 100);  // only 50 are left
    seen[1] = std::vector<uint8_t>(part, part + got[3]);
    const uint8_t head[40] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    got[4] = ipc_router_packet_prepend(&p, head, 8);   // into the header room
    got[5] = ipc_router_packet_prepend(&p, head, 40);  // more than is left of it
    seen[2] = bytes(p);
    uint8_t pulled[64];
    got[6] = ipc_router_packet_pull(&p, pulled, 50);  // the whole new first fragment and more
    seen[3] = std::vector<uint8_t>(pulled, pulled + got[6]);
    got[7] = ipc_router_packet_pull_tail(p, pulled, 6);
    seen[4] = std::vector<uint8_t>(pulled, pulled + got[7]);
    ipc_router_packet_type* c = ipc_router_packet_copy(p);
    ipc_router_packet_trim(p, 20);
    seen[5] = bytes(p);
    seen[6] = bytes(c);
    got[8] = ipc_router_packet_append(&p, nullptr, 3);  // zeros
    seen[7] = bytes(p);
    got[9] = ipc_router_packet_append(nullptr, data, 3);
    ipc_router_packet_type* none = nullptr;
    got[10] = ipc_router_packet_append(&none, data, 5);  // a first fragment of its own
    got[11] = ipc_router_packet_length(none);
    ipc_router_packet_free(&p);
    ipc_router_packet_free(&c);
    ipc_router_packet_free(&none);
    ipc_router_packet_free(nullptr);
    got[9] |= (p || c || none) ? 0x100 : 0;
    mem_heap_get_totals(&sys_mem_heap, &after);
  });
  std::vector<uint8_t> all(300);
  for (int i = 0; i < 300; ++i) all[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(got[0], 0u);
  EXPECT_EQ(got[1], 100u);
  EXPECT_EQ(got[2], 200u);
  EXPECT_EQ(seen[0], all);
  EXPECT_EQ(got[3], 50u);
  EXPECT_EQ(seen[1], std::vector<uint8_t>(all.begin() + 250, all.end()));
  EXPECT_EQ(got[4], 8u);
  EXPECT_EQ(got[5], 40u);
  std::vector<uint8_t> front = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  front.resize(40, 0);
  front.insert(front.end(), {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7});
  std::vector<uint8_t> whole = front;
  whole.insert(whole.end(), all.begin(), all.end());
  EXPECT_EQ(seen[2], whole);
  EXPECT_EQ(got[6], 50u);
  EXPECT_EQ(seen[3], std::vector<uint8_t>(whole.begin(), whole.begin() + 50));
  EXPECT_EQ(got[7], 6u);
  EXPECT_EQ(seen[4], std::vector<uint8_t>(all.end() - 6, all.end()));
  EXPECT_EQ(seen[5], std::vector<uint8_t>(whole.begin() + 50, whole.begin() + 70));
  EXPECT_EQ(seen[6], std::vector<uint8_t>(whole.begin() + 50, whole.end() - 6));
  std::vector<uint8_t> padded = seen[5];
  padded.insert(padded.end(), {0, 0, 0});
  EXPECT_EQ(got[8], 3u);
  EXPECT_EQ(seen[7], padded);
  EXPECT_EQ(got[9], 0u);
  EXPECT_EQ(got[10], 5u);
  EXPECT_EQ(got[11], 5u);
  EXPECT_EQ(after.used_bytes, before.used_bytes);
  EXPECT_EQ(after.used_blocks, before.used_blocks);
}

FW_TEST(IpcRouter, PortsSkipZeroAndThoseInUseAndVersionTwoTransportsAreRefused) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t after_wrap = 0, explicit_rc = 0, zero_seen = 0;
  bool v2_refused = false;
  rig.host->component([&] {
    auto rx = [](ipc_router_client_type*, void*, ipc_router_packet_type* p, const ipc_router_address_type*,
                 uint32_t, uint32_t) { ipc_router_packet_free(&p); };
    auto ev = [](ipc_router_client_type*, void*, uint32_t, const ipc_router_event_info_type*) {};
    ipc_router_client_type* c = nullptr;
    uint32_t last = 0;
    while (last != 0xFFFF) {
      if (ipc_router_client_register(&c, 0, rx, nullptr, ev, nullptr, nullptr) != 0) break;
      last = ipc_router_client_address(c).port;
      zero_seen += last == 0;
      ipc_router_client_release(c);
    }
    ipc_router_client_register(&c, 0, rx, nullptr, ev, nullptr, nullptr);
    after_wrap = ipc_router_client_address(c).port;
    ipc_router_client_type* d = nullptr;
    explicit_rc = static_cast<uint32_t>(ipc_router_client_register(&d, after_wrap, rx, nullptr, ev, nullptr, nullptr));
    ipc_router_smdl_params_type prm = {"IPCRTR", SMD_APPS_PYXA, 8192, 0, true};
    v2_refused = ipc_router_xport_register(&ipc_router_smdl_ops, &prm, 2u << 12, "TEST") == nullptr;
  });
  EXPECT_EQ(zero_seen, 0u);
  // 1 is the echo server's, 2 the ping service's, 3 the coexistence manager's WWAN
  // state client, waiting for the modem's coexistence service.
  EXPECT_EQ(after_wrap, 4u);
  EXPECT_EQ(explicit_rc, 8u);
  EXPECT_TRUE(v2_refused);
  EXPECT_EQ(rig.messages("ipc_router_core: Unsupported version 2.").size(), 1u);
}

FW_TEST(IpcRouter, OverwrittenGuardWarnsAndTheFragmentIsFreed) {
  auto rig = ipc_router_test::boot(chip);
  rig.host->component([] {
    ipc_router_packet_type* p = ipc_router_packet_new(8);
    uint8_t x[8] = {};
    ipc_router_packet_append(&p, x, sizeof x);
    p->guard = 0;
    ipc_router_packet_free(&p);
  });
  EXPECT_EQ(rig.messages("ipc_router_packet: WARNING memory corruption detected!").size(), 1u);
}

FW_TEST(IpcRouter, EverySentPacketIsInTheRouterLog) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t echo = echo_port(rig.ra);
  ASSERT_TRUE(rig.ra->send_data(0x20, 7, echo, {1, 2, 3}));
  rig.pump();
  auto log = rig.ra->log_records();
  bool found = false;
  for (size_t i = 0; i + 1 < log.size() && !found; i++) {
    const auto& a = log[i];
    const auto& b = log[i + 1];
    found = a[0] == (0xC0000000u | 0xD0001) && b[0] == (0xD0000000u | 0xD0001) &&
            a[2] == (7u << 24 | echo) && a[3] == (1u << 24 | 0x20) && a[4] == (1u << 24 | 3) &&
            b[2] == 0x53505041u;  // "APPS"
  }
  EXPECT_TRUE(found);
}

FW_TEST(IpcRouter, PeerServiceOnTheModemGetsTheEchoCopyOfAPeerClientsRequest) {
  namespace hx = sim::hxp;
  auto rig = ipc_router_test::boot(chip);
  uint32_t echo = echo_port(rig.ra);
  hx::Service svc(*rig.rm, 0x55, 0x101, 0x101);
  svc.on(0x20, [](const hx::Message&) {
    return std::vector<hx::Tlv>{{0x02, hx::result(0, 0)}, {0x10, {'p', 'o', 'n', 'g'}}};
  });
  svc.advertise();
  rig.pump();
  hx::Client client(*rig.ra, 0x20);
  uint16_t txn = client.request(7, echo, 0x20, {{0x01, {'p', 'i', 'n', 'g'}}});
  rig.pump();
  auto back = rig.ra->take_data(0x20);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].payload, hx::encode({0, txn, 0x20, {{0x01, {'p', 'i', 'n', 'g'}}}}));
  svc.serve();
  ASSERT_EQ(svc.requests.size(), 1u);
  EXPECT_EQ(svc.requests[0].txn, txn);
  ASSERT_NE(svc.requests[0].find(0x01), nullptr);
  EXPECT_EQ(svc.requests[0].find(0x01)->value, bytes({'p', 'i', 'n', 'g'}));
  EXPECT_TRUE(svc.faults.empty());
}

FW_TEST(IpcRouter, PacketsLongerThanTheFifoCrossInPiecesBothWays) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t echo = echo_port(rig.ra);
  std::vector<uint8_t> big(20001);
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(rig.ra->send_data(0x20, 7, echo, big));
  ASSERT_TRUE(rig.ra->send_data(0x20, 7, echo, {1, 2, 3}));
  auto got = replies(rig, rig.ra, 0x20);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].payload, big);  // whole, and ahead of the packet queued behind it
  EXPECT_EQ(got[0].pad, 3u);
  EXPECT_EQ(got[1].payload, bytes({1, 2, 3}));
  EXPECT_TRUE(rig.ra->faults.empty());
}

FW_TEST(IpcRouter, ListingsShowTheTransportsProcessorsClientsAndServers) {
  auto rig = ipc_router_test::boot(chip);
  rig.rm->advertise(0x42, 1, 0x77);
  rig.pump();
  uint32_t nx = 0, ns = 0, nc = 0, np = 0, modem_clients = 0;
  std::vector<std::string> names;
  bool hellos = true, found_modem_server = false;
  rig.host->component([&] {
    ipc_router_xport_info_type* x = nullptr;
    if (ipc_router_list_xports(&x, &nx) == 0) {
      for (uint32_t i = 0; i < nx; i++) {
        names.push_back(x[i].name);
        hellos = hellos && x[i].hello_rx && x[i].hello_tx && x[i].remote_node == i + 1;
      }
      ipc_router_list_free(x);
    }
    ipc_router_server_type* s = nullptr;
    if (ipc_router_list_all_servers(&s, &ns) == 0) {
      for (uint32_t i = 0; i < ns; i++) found_modem_server |= s[i].type == 0x42 && s[i].node == 2 && s[i].port == 0x77;
      ipc_router_list_free(s);
    }
    ipc_router_client_info_type* c = nullptr;
    if (ipc_router_list_clients(0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, &c, &nc) == 0) ipc_router_list_free(c);
    if (ipc_router_list_clients(0xFFFFFFFFu, 0xFFFFFFFFu, "MODM", &c, &modem_clients) == 0) ipc_router_list_free(c);
    uint32_t* p = nullptr;
    if (ipc_router_list_procs(&p, &np) == 0) ipc_router_list_free(p);
  });
  EXPECT_EQ(names, (std::vector<std::string>{"APPS", "MODM", "ADSP"}));
  EXPECT_TRUE(hellos);
  EXPECT_EQ(ns, 3u);  // the echo server, the ping service and the modem's
  EXPECT_TRUE(found_modem_server);
  // The echo server, the ping service, the WWAN state client's notifier and the
  // modem's server client.
  EXPECT_EQ(nc, 4u);
  EXPECT_EQ(modem_clients, 1u);
  EXPECT_EQ(np, 2u);  // this node and the modem's
}

namespace {

// A record of the router's log area as the peer reads it: {id, data1, data2, data3}.
bool has_record(const std::vector<std::vector<uint32_t>>& log, uint32_t id, uint32_t d1, uint32_t d2, uint32_t d3,
                uint32_t cont = 0, bool check_cont = false) {
  for (size_t i = 0; i < log.size(); i++) {
    const auto& a = log[i];
    if (a[0] != id || a[2] != d1 || a[3] != d2 || a[4] != d3) continue;
    if (!check_cont) return true;
    if (i + 1 < log.size() && log[i + 1][0] == ((id & 0xFFFFFFu) | 0xD0000000u) && log[i + 1][2] == cont) return true;
  }
  return false;
}

}  // namespace

// The confirm flag of a packet, control messages and local delivery all show in
// the router log.
FW_TEST(IpcRouter, TheRouterLogCarriesConfirmFlagsControlMessagesAndLocalDelivery) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t echo = echo_port(rig.ra);
  rig.ra->hold_resumes(true);
  for (uint8_t i = 0; i < 5; i++) ASSERT_TRUE(rig.ra->send_data(0x30, 7, echo, {i}));
  rig.ra->send_to_service(0x21, kEcho, kEcho, {'s', 'v', 'c', '!'});
  rig.rm->advertise(0x101, 0x102, 0x55);
  rig.pump();
  ASSERT_EQ(rig.ra->take_data(0x30).size(), 5u);
  const auto log = rig.ra->log_records();
  const uint32_t first = 0xC0000000u;
  // The peer's fifth request (received) and the echo's fifth answer (sent) carry confirm.
  EXPECT_TRUE(has_record(log, first | 0xD0002, 1u << 24 | 0x30, 7u << 24 | echo, 1u << 24 | 1u << 16 | 1, 0x53505041u, true));
  EXPECT_TRUE(has_record(log, first | 0xD0001, 7u << 24 | echo, 1u << 24 | 0x30, 1u << 24 | 1u << 16 | 1, 0x53505041u, true));
  EXPECT_TRUE(has_record(log, first | 0xD0001, 7u << 24 | echo, 1u << 24 | 0x30, 1u << 24 | 1, 0x53505041u, true));
  // The RESUME_TX the firmware sent for it: {node, port, type}.
  EXPECT_TRUE(has_record(log, first | 0xD0701, 7, echo, 7));
  // The modem's NEW_SERVER as received: {node << 24 | port, type, instance}.
  EXPECT_TRUE(has_record(log, first | 0xD0402, 2u << 24 | 0x55, 0x101, 0x102));
  // The service request handed to the local echo server: type 8 to the service, "LOCL".
  EXPECT_TRUE(has_record(log, first | 0xD0001, 1u << 24 | 0x21, (kEcho << 24) | kEcho, 8u << 24 | 4, 0x4C434F4Cu, true));
}

namespace {

std::vector<std::vector<uint8_t>> g_fake_writes;
bool g_fake_open_fails = false;
bool g_fake_fails_writes = false;
int g_fake_rx_enabled = 0;
void* fake_open(void*, ipc_router_xport_type*) { return g_fake_open_fails ? nullptr : &g_fake_writes; }
void fake_enable_rx(void*) { g_fake_rx_enabled++; }
void fake_close(void*) {}
int fake_write(void*, ipc_router_packet_type* p) {
  std::vector<uint8_t> v(ipc_router_packet_length(p));
  ipc_router_packet_peek(p, 0, v.data(), static_cast<uint32_t>(v.size()));
  ipc_router_packet_free(&p);
  if (g_fake_fails_writes) return -1;
  g_fake_writes.push_back(v);
  return 0;
}
const ipc_router_xport_ops_type kFakeOps = {fake_open, fake_enable_rx, fake_close, fake_write};

std::vector<uint8_t> control_packet(uint32_t src_node, uint32_t dst_node, std::vector<uint32_t> w) {
  std::vector<uint8_t> b = RouterPeer::header_v1(w[0], src_node, RouterPeer::kControlPort, 0, 20, dst_node,
                                                 RouterPeer::kControlPort);
  w.resize(5, 0);
  for (uint32_t x : w)
    for (int k = 0; k < 4; k++) b.push_back(static_cast<uint8_t>(x >> (8 * k)));
  return b;
}

}  // namespace

// A transport of a second network (node 5 behind it): greeted when registered,
// its servers passed on to the first network, data forwarded to it, and BYE
// when it goes. A transport whose open fails is not kept.
FW_TEST(IpcRouter, ATransportOfAnotherNetworkIsGreetedServedAndSaidGoodbyeTo) {
  auto rig = ipc_router_test::boot(chip);
  static ipc_router_xport_type* x;
  static uint32_t listed[2];
  static int init_again;
  static uint32_t node_after;
  g_fake_writes.clear();
  rig.host->component([] {
    g_fake_open_fails = true;
    ipc_router_xport_type* refused = ipc_router_xport_register(&kFakeOps, nullptr, 0x2, "FAKE");
    ipc_router_xport_info_type* info = nullptr;
    if (ipc_router_list_xports(&info, &listed[0]) == 0) ipc_router_list_free(info);
    listed[0] |= refused ? 0x100 : 0;
    g_fake_open_fails = false;
    x = ipc_router_xport_register(&kFakeOps, nullptr, 0x2, "FAKE");
    if (ipc_router_list_xports(&info, &listed[1]) == 0) ipc_router_list_free(info);
    init_again = ipc_router_init(9);
    node_after = ipc_router_local_node();
  });
  EXPECT_EQ(listed[0], 3u);
  EXPECT_EQ(rig.messages("ipc_router_core: Unable to open xport!").size(), 1u);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(listed[1], 4u);
  EXPECT_EQ(init_again, 0);
  EXPECT_EQ(node_after, 7u);
  EXPECT_EQ(g_fake_rx_enabled, 1);
  ASSERT_EQ(g_fake_writes.size(), 1u);
  EXPECT_EQ(g_fake_writes[0], control_packet(7, 0xFFFFFFFFu, {2}));

  // The far side's HELLO: the firmware knows its node now and advertises its servers to it.
  static std::vector<uint8_t> in;
  auto feed = [&](std::vector<uint8_t> bytes) {
    in = std::move(bytes);
    rig.host->component([] {
      ipc_router_packet_type* p = nullptr;
      ipc_router_packet_append(&p, in.data(), static_cast<uint32_t>(in.size()));
      ipc_router_xport_rx(x, p);
    });
    rig.pump();
  };
  g_fake_writes.clear();
  feed(control_packet(5, 7, {2}));
  const uint32_t echo = echo_port(rig.ra);
  bool echo_advertised = false, hello_again = false;
  for (const auto& w : g_fake_writes) {
    echo_advertised |= w == control_packet(7, 5, {4, kEcho, kEcho, 7, echo});
    hello_again |= w == control_packet(7, 5, {2});
  }
  EXPECT_TRUE(echo_advertised);
  EXPECT_FALSE(hello_again);  // it was greeted at registration

  // Its server reaches the first network's peers, and their data is forwarded to it.
  feed(control_packet(5, 7, {4, 0x300, 1, 5, 0x40}));
  for (RouterPeer* r : {rig.ra, rig.rm, rig.rd}) EXPECT_TRUE(r->find_server(0x300, 1)) << r->name();
  g_fake_writes.clear();
  ASSERT_TRUE(rig.ra->send_data(0x20, 5, 0x40, {1, 2, 3, 4, 5}));
  rig.pump();
  ASSERT_EQ(g_fake_writes.size(), 1u);
  std::vector<uint8_t> fwd = RouterPeer::header_v1(1, 1, 0x20, 0, 5, 5, 0x40);
  fwd.insert(fwd.end(), {1, 2, 3, 4, 5, 0, 0, 0});
  EXPECT_EQ(g_fake_writes[0], fwd);

  EXPECT_TRUE(rig.messages("failed to forward data message").empty());
  g_fake_fails_writes = true;
  ASSERT_TRUE(rig.ra->send_data(0x20, 5, 0x40, {6}));
  rig.pump();
  g_fake_fails_writes = false;
  EXPECT_EQ(rig.messages("failed to forward data message from proc:0x1 port:0x20").size(), 1u);

  // Its servers go with a REMOVE_SERVER, an unknown one is refused; the rest when it goes.
  feed(control_packet(5, 7, {4, 0x302, 2, 5, 0x42}));
  feed(control_packet(5, 7, {5, 0x301, 1, 5, 0x41}));
  EXPECT_EQ(rig.messages("unregister server 0x301:0x1 failure.").size(), 1u);
  feed(control_packet(5, 7, {5, 0x300, 1, 5, 0x40}));
  for (RouterPeer* r : {rig.ra, rig.rm, rig.rd}) {
    EXPECT_FALSE(r->find_server(0x300, 1)) << r->name();
    EXPECT_TRUE(r->find_server(0x302, 2)) << r->name();
  }
  g_fake_writes.clear();
  rig.host->component([] { ipc_router_xport_unregister(x); });
  rig.pump();
  ASSERT_GE(g_fake_writes.size(), 1u);
  EXPECT_EQ(g_fake_writes[0], control_packet(7, 5, {3}));
  for (RouterPeer* r : {rig.ra, rig.rm, rig.rd}) EXPECT_FALSE(r->find_server(0x302, 2)) << r->name();
}

// A released client's REMOVE_CLIENT goes where its traffic went: nowhere when it
// sent nothing, to the one transport it used, to every transport once it used two.
// Sends with a missing client, destination or route are refused.
FW_TEST(IpcRouter, AReleasedClientIsAnnouncedWhereItsTrafficWent) {
  auto rig = ipc_router_test::boot(chip);
  ASSERT_TRUE(rig.ra->send_data(0x20, 7, echo_port(rig.ra), {1}));
  ASSERT_TRUE(rig.rm->send_data(0x21, 7, echo_port(rig.rm), {1}));
  rig.pump();
  static uint32_t port[3];
  static int refused[6];
  rig.host->component([] {
    auto rx = [](ipc_router_client_type*, void*, ipc_router_packet_type* p, const ipc_router_address_type*,
                 uint32_t, uint32_t) { ipc_router_packet_free(&p); };
    auto ev = [](ipc_router_client_type*, void*, uint32_t, const ipc_router_event_info_type*) {};
    auto packet = [] {
      ipc_router_packet_type* p = nullptr;
      const uint8_t b[4] = {1, 2, 3, 4};
      ipc_router_packet_append(&p, b, sizeof b);
      return p;
    };
    auto send = [&](ipc_router_client_type* from, uint32_t node, uint32_t to) {
      const ipc_router_address_type a = {node, to};
      return ipc_router_send(from, &a, packet());
    };
    ipc_router_client_type* c[3] = {};
    for (int i = 0; i < 3; i++) {
      ipc_router_client_register(&c[i], 0, rx, nullptr, ev, nullptr, nullptr);
      port[i] = ipc_router_client_address(c[i]).port;
    }
    send(c[1], 1, 0x20);
    send(c[1], 1, 0x20);
    send(c[2], 1, 0x20);
    send(c[2], 2, 0x21);
    const ipc_router_address_type apps = {1, 0x20}, nowhere = {9, 1};
    refused[0] = send(c[0], 1, 0x999);
    refused[1] = ipc_router_send(nullptr, &apps, packet());
    refused[2] = ipc_router_send(c[0], nullptr, packet());
    refused[3] = ipc_router_send_to_service(nullptr, kEcho, kEcho, packet());
    refused[4] = ipc_router_resume(c[0], nullptr);
    refused[5] = ipc_router_resume(c[0], &nowhere);
    for (auto* x : c) ipc_router_client_release(x);
  });
  rig.pump();
  EXPECT_EQ(refused[0], IPC_ROUTER_STATUS_NO_ROUTE);
  EXPECT_EQ(refused[1], IPC_ROUTER_STATUS_INVALID_PARAM);
  EXPECT_EQ(refused[2], IPC_ROUTER_STATUS_INVALID_PARAM);
  EXPECT_EQ(refused[3], IPC_ROUTER_STATUS_INVALID_PARAM);
  EXPECT_EQ(refused[4], IPC_ROUTER_STATUS_INVALID_PARAM);
  EXPECT_EQ(refused[5], IPC_ROUTER_STATUS_NO_ROUTE);
  auto removed = [](RouterPeer* r, uint32_t p) {
    int n = 0;
    for (const auto& k : r->controls(RouterPeer::kRemoveClient)) n += k.word(1) == 7 && k.word(2) == p;
    return n;
  };
  const int want[3][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}};  // apps, modem, DSP
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(removed(rig.ra, port[i]), want[i][0]);
    EXPECT_EQ(removed(rig.rm, port[i]), want[i][1]);
    EXPECT_EQ(removed(rig.rd, port[i]), want[i][2]);
  }
}

// A peer's service request is not passed back into its own network, and a
// peer's REMOVE_CLIENT takes that client off the router's list.
FW_TEST(IpcRouter, ServiceRequestsStayOffTheirNetworkAndRemovedClientsGo) {
  auto rig = ipc_router_test::boot(chip);
  rig.rm->advertise(0x101, 0x101, 0x55);
  rig.pump();
  rig.ra->send_to_service(0x22, 0x101, 0x101, {1, 2, 3, 4});
  rig.pump();
  EXPECT_TRUE(rig.rm->take_data(0x55).empty());
  ASSERT_TRUE(rig.ra->send_data(0x20, 7, echo_port(rig.ra), {1}));
  rig.pump();
  static uint32_t apps_clients[2];
  auto count = [&](int at) {
    rig.host->component([at] {
      ipc_router_client_info_type* c = nullptr;
      if (ipc_router_list_clients(0xFFFFFFFFu, 0xFFFFFFFFu, "APPS", &c, &apps_clients[at]) == 0) ipc_router_list_free(c);
    });
  };
  count(0);
  rig.ra->remove_client(1, 0x20);
  rig.pump();
  count(1);
  EXPECT_GE(apps_clients[0], 1u);
  EXPECT_EQ(apps_clients[1], apps_clients[0] - 1);
}
