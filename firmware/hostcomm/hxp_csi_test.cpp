// The service framework and the ping service through the application processor's
// router and protocol peers: the worked ping, data echoes, indication streams with
// flow control, error responses and the per-client queue cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "firmware_test.h"
#include "ipc_router_test_support.h"
#include "memheap.h"
#include "peer_hxp.h"
#include "sys_heap.h"

namespace {

using sim::RouterPeer;
namespace hxp = sim::hxp;
constexpr uint32_t kTestService = 0x0F;
constexpr uint32_t kPingInstance = 0x0001;  // IDL 1, service instance 0

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> b) { return b; }

uint32_t ping_port(RouterPeer* r) {
  RouterPeer::Server s{};
  return r->find_server(kTestService, kPingInstance, &s) ? s.port : 0;
}

// Sends a whole protocol message from the peer's `src` port, waiting for write tokens.
void send_msg(ipc_router_test::Rig& rig, uint32_t src, uint32_t port, const std::vector<uint8_t>& msg) {
  for (int i = 0; i < 100 && !rig.ra->send_data(src, 7, port, msg); i++) rig.pump();
}

hxp::Message only_response(ipc_router_test::Rig& rig, hxp::Client& c, uint16_t txn) {
  rig.pump();
  c.collect();
  hxp::Message m;
  EXPECT_TRUE(c.response(txn, &m)) << "no response to " << txn;
  EXPECT_TRUE(c.faults.empty()) << (c.faults.empty() ? "" : c.faults[0]);
  return m;
}

std::vector<uint8_t> result_of(const hxp::Message& m) {
  const hxp::Tlv* t = m.find(0x02);
  return t ? t->value : std::vector<uint8_t>{};
}

}  // namespace

FW_TEST(HxpPing, AdvertisedAtBootAndAnswersTheWorkedPingInOnePacket) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t port = ping_port(rig.ra);
  ASSERT_NE(port, 0u);
  EXPECT_TRUE(rig.messages("Unable to start ping service!").empty());
  send_msg(rig, 0x40, port, bytes({0x00, 0x05, 0x00, 0x20, 0x00, 0x07, 0x00, 0x01, 0x04, 0x00, 'p', 'i', 'n', 'g'}));
  rig.pump();
  auto got = rig.ra->take_data(0x40);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].src_port, port);
  EXPECT_EQ(got[0].payload, bytes({0x02, 0x05, 0x00, 0x20, 0x00, 0x0E, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00,
                                   0x00, 0x10, 0x04, 0x00, 'p', 'o', 'n', 'g'}));
  EXPECT_TRUE(rig.ra->faults.empty()) << rig.ra->faults[0];
}

FW_TEST(HxpPing, DataEchoesReturnTheBytesUnchanged) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t port = ping_port(rig.ra);
  hxp::Client c(*rig.ra, 0x41);
  struct Case {
    uint16_t msg;
    uint32_t len;
  };
  for (Case k : {Case{0x21, 8192}, Case{0x21, 0}, Case{0x21, 3}, Case{0x22, 65000}}) {
    SCOPED_TRACE(testing::Message() << std::hex << k.msg << std::dec << " " << k.len);
    std::vector<uint8_t> data(k.len);
    for (uint32_t i = 0; i < k.len; i++) data[i] = static_cast<uint8_t>(i * 7 + 1);
    uint16_t txn = c.request(7, port, k.msg, {{0x01, hxp::counted16(data)}});
    hxp::Message m = only_response(rig, c, txn);
    EXPECT_EQ(result_of(m), hxp::result(0, 0));
    const hxp::Tlv* d = m.find(0x10);
    ASSERT_NE(d, nullptr);  // present also when empty
    EXPECT_EQ(d->value, hxp::counted16(data));
  }
  EXPECT_TRUE(rig.ra->faults.empty()) << rig.ra->faults[0];
}

// The largest echo fits the heap left after boot only if its copies do not all live
// at once: the received packet and the decoded request, then the response, the
// encoded message and the router packet built from it.
FW_TEST(HxpPing, LargeEchoHoldsAtMostThreeCopiesOfTheMessage) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t port = ping_port(rig.ra);
  hxp::Client c(*rig.ra, 0x44);
  std::vector<uint8_t> data(65000, 0x5A);
  const uint32_t before = sys_mem_heap.used_bytes;
  sys_mem_heap.max_used = before;
  uint16_t txn = c.request(7, port, 0x22, {{0x01, hxp::counted16(data)}});
  hxp::Message m = only_response(rig, c, txn);
  EXPECT_EQ(result_of(m), hxp::result(0, 0));
  // Measured: 197,178 bytes above the 502,939 in use before the request (three copies of
  // about 65,300 bytes and their records); a fourth copy would need 260 KB.
  EXPECT_LT(sys_mem_heap.max_used - before, 3u * 65000 + 8192);
}

// Echo answers and the records of clients that have gone are given back to the heap.
FW_TEST(HxpPing, EchoesAndClientsThatGoLeaveTheHeapAsItWas) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t port = ping_port(rig.ra);
  hxp::Client c(*rig.ra, 0x60);
  const std::vector<uint8_t> data(2000, 0x33);
  uint32_t after_first = 0;
  for (int i = 0; i < 6; i++) {
    uint16_t txn = c.request(7, port, 0x21, {{0x01, hxp::counted16(data)}});
    EXPECT_EQ(result_of(only_response(rig, c, txn)), hxp::result(0, 0));
    if (i == 0) after_first = sys_mem_heap.used_bytes;
  }
  EXPECT_LT(sys_mem_heap.used_bytes, after_first + 1000u);  // five answers of 2000 bytes not kept
  uint32_t after_one_client = 0;
  for (uint32_t p = 0x61; p < 0x61 + 20; p++) {
    hxp::Client k(*rig.ra, p);
    uint16_t txn = k.request(7, port, 0x20, {{0x01, {'p', 'i', 'n', 'g'}}});
    EXPECT_EQ(result_of(only_response(rig, k, txn)), hxp::result(0, 0));
    rig.ra->remove_client(1, p);
    rig.pump();
    if (p == 0x61) after_one_client = sys_mem_heap.used_bytes;
  }
  EXPECT_LT(sys_mem_heap.used_bytes, after_one_client + 19u * sizeof(void*));  // no record per client kept
  // Its work done, the service task waits again: the chip comes to rest.
  EXPECT_EQ(chip.run_until_idle(), sim::Core::Stop::Periodic);
}

FW_TEST(HxpPing, StreamRequestWithoutTlvsGivesOneResponseThenTenIndications) {
  auto rig = ipc_router_test::boot(chip);
  hxp::Client c(*rig.ra, 0x42);
  uint16_t txn = c.request(7, ping_port(rig.ra), 0x23, {});
  hxp::Message m = only_response(rig, c, txn);
  EXPECT_EQ(result_of(m), hxp::result(0, 0));
  ASSERT_EQ(c.indications.size(), 10u);
  for (uint16_t i = 0; i < 10; i++) {
    const hxp::Message& ind = c.indications[i];
    EXPECT_EQ(ind.msg_id, 0x24);
    EXPECT_EQ(ind.txn, i + 1);
    ASSERT_EQ(ind.tlvs.size(), 1u);
    EXPECT_EQ(ind.tlvs[0].type, 0x01);
    EXPECT_EQ(ind.tlvs[0].value, hxp::counted16(std::vector<uint8_t>(32, 0)));
  }
}

FW_TEST(HxpPing, HundredIndicationsPauseOnAFullQueueAndAllArriveOnceInOrder) {
  auto rig = ipc_router_test::boot(chip);
  hxp::Client c(*rig.ra, 0x43);
  rig.ra->hold_resumes(true);
  c.request(7, ping_port(rig.ra), 0x23, {{0x10, hxp::u16(100)}, {0x11, hxp::u16(4)}});
  rig.pump();
  c.collect();
  // Five packets on the write tokens, then the client's queue fills to the indication limit.
  EXPECT_LT(c.indications.size(), 100u);
  for (int round = 0; round < 200 && c.indications.size() < 100; round++) {
    rig.ra->hold_resumes(false);
    rig.ra->hold_resumes(true);
    rig.pump();
    c.collect();
  }
  rig.ra->hold_resumes(false);
  rig.pump();
  c.collect();
  ASSERT_EQ(c.indications.size(), 100u);
  for (uint16_t i = 0; i < 100; i++) EXPECT_EQ(c.indications[i].txn, i + 1);
  EXPECT_TRUE(c.faults.empty());
}

FW_TEST(HxpService, MalformedAndRefusedRequestsGetErrorResponsesWithTheirIds) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t port = ping_port(rig.ra);
  hxp::Client c(*rig.ra, 0x44);
  struct Case {
    const char* what;
    std::vector<uint8_t> msg;
    uint16_t msg_id;
    uint16_t error;
  };
  std::vector<uint8_t> ping_tlv = {0x01, 0x04, 0x00, 'p', 'i', 'n', 'g'};
  auto with_header = [](uint8_t ctl, uint16_t txn, uint16_t id, uint16_t len, std::vector<uint8_t> body) {
    std::vector<uint8_t> m = {ctl, static_cast<uint8_t>(txn), static_cast<uint8_t>(txn >> 8),
                              static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(len),
                              static_cast<uint8_t>(len >> 8)};
    m.insert(m.end(), body.begin(), body.end());
    return m;
  };
  std::vector<uint8_t> twice = ping_tlv;
  twice.insert(twice.end(), ping_tlv.begin(), ping_tlv.end());
  const Case cases[] = {
      {"not a request", with_header(2, 0x101, 0x20, 7, ping_tlv), 0x20, 1},
      {"header length differs", with_header(0, 0x102, 0x20, 6, ping_tlv), 0x20, 2},
      {"unknown message", with_header(0, 0x103, 0x77, 0, {}), 0x77, 58},
      {"known but not served", with_header(0, 0x104, 0x25, 0, {}), 0x25, 3},
      {"mandatory TLV missing", with_header(0, 0x105, 0x20, 0, {}), 0x20, 58},
      {"mandatory TLV twice", with_header(0, 0x106, 0x20, 14, twice), 0x20, 58},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    send_msg(rig, 0x44, port, k.msg);
    rig.pump();
    auto got = rig.ra->take_data(0x44);
    ASSERT_EQ(got.size(), 1u);
    hxp::Message m;
    ASSERT_TRUE(hxp::parse(got[0].payload, &m));
    EXPECT_EQ(m.ctl, 2);
    EXPECT_EQ(m.txn, static_cast<uint16_t>(k.msg[1] | k.msg[2] << 8));
    EXPECT_EQ(m.msg_id, k.msg_id);
    ASSERT_EQ(m.tlvs.size(), 1u);
    EXPECT_EQ(result_of(m), hxp::result(1, k.error));
  }
}

FW_TEST(HxpService, ClientThatNeverResumesStaysWithinTheQueueCap) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t port = ping_port(rig.ra);
  rig.ra->hold_resumes(true);
  std::vector<uint8_t> ping = hxp::encode({0, 1, 0x20, {{0x01, {'p', 'i', 'n', 'g'}}}});
  uint32_t before = 0, peak = 0;
  for (int i = 0; i < 10000; i++) {
    send_msg(rig, 0x45, port, ping);
    if (i == 200) before = sys_mem_heap.used_bytes;
    if (i > 200 && sys_mem_heap.used_bytes > peak) peak = sys_mem_heap.used_bytes;
  }
  rig.pump();
  // Past the cap nothing more is kept: the heap in use no longer grows.
  EXPECT_LE(peak, before + 4096u);
  EXPECT_FALSE(rig.messages("Runtime error. File 0xhxp_csi_xport_ipc.cpp, Line:").empty());
  // The service still answers once the client resumes.
  rig.ra->take_data(0x45);
  rig.ra->hold_resumes(false);
  rig.pump();
  EXPECT_FALSE(rig.ra->take_data(0x45).empty());
}

FW_TEST(HxpService, SeededRandomMessagesNeverStopTheServiceAndRemoveClientDisconnects) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t port = ping_port(rig.ra);
  std::mt19937 rng(107);
  for (int i = 0; i < 400; i++) {
    std::vector<uint8_t> m(rng() % 40);
    for (auto& b : m) b = static_cast<uint8_t>(rng());
    if (m.size() >= 7 && (i & 1)) {  // half of them with a header that agrees on the length
      m[0] = 0;
      m[3] = static_cast<uint8_t>(0x20 + rng() % 8);
      m[4] = 0;
      m[5] = static_cast<uint8_t>(m.size() - 7);
      m[6] = 0;
    }
    send_msg(rig, 0x46 + (i % 3), port, m);
  }
  rig.pump();
  for (uint32_t p = 0x46; p < 0x49; p++) rig.ra->take_data(p);
  // The clients go; a later request from the same port connects again and is answered.
  for (uint32_t p = 0x46; p < 0x49; p++) rig.ra->remove_client(1, p);
  rig.pump();
  hxp::Client c(*rig.ra, 0x46);
  uint16_t txn = c.request(7, port, 0x20, {{0x01, {'p', 'i', 'n', 'g'}}});
  hxp::Message m = only_response(rig, c, txn);
  EXPECT_EQ(m.find(0x10)->value, bytes({'p', 'o', 'n', 'g'}));
  EXPECT_TRUE(rig.ra->faults.empty()) << rig.ra->faults[0];
}

FW_TEST(HxpService, EmptyAndShortMessagesAreDroppedAndTheServiceStillAnswers) {
  auto rig = ipc_router_test::boot(chip);
  uint32_t port = ping_port(rig.ra);
  send_msg(rig, 0x52, port, {});
  send_msg(rig, 0x50, port, bytes({0x4E, 0x14, 0x0F, 0x00, 0x00}));
  send_msg(rig, 0x51, port, bytes({0, 0, 0, 0x21, 0, 8, 0, 0, 1, 0, 0x20, 0, 0x0E, 0, 1}));
  send_msg(rig, 0x51, port, {});
  rig.pump();
  EXPECT_EQ(rig.ra->take_data(0x51).size(), 1u);  // error 58 for the body that does not decode
  EXPECT_TRUE(rig.ra->take_data(0x52).empty());
  EXPECT_TRUE(rig.ra->take_data(0x50).empty());
  hxp::Client c(*rig.ra, 0x7000);
  uint16_t txn = c.request(7, port, 0x20, {{0x01, {'p', 'i', 'n', 'g'}}});
  hxp::Message m = only_response(rig, c, txn);
  ASSERT_NE(m.find(0x10), nullptr);
  EXPECT_TRUE(rig.ra->faults.empty());
}

namespace {
std::vector<std::vector<uint8_t>> g_local_rx;
}  // namespace

// A request from a client on this processor arrives in several fragments (the
// router keeps a local packet as it was built): the service reads it whole and
// answers the client through the router.
FW_TEST(HxpService, ALocalClientsRequestInManyFragmentsIsAnsweredWhole) {
  auto rig = ipc_router_test::boot(chip);
  static uint32_t port;
  port = ping_port(rig.ra);
  ASSERT_NE(port, 0u);
  std::vector<uint8_t> data(6000);  // within the 8192 of message 0x21
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<uint8_t>(i * 13 + 5);
  static std::vector<uint8_t> request;
  request = hxp::encode({0, 0x321, 0x21, {{0x01, hxp::counted16(data)}}});
  static int sent;
  rig.host->component([] {
    auto rx = [](ipc_router_client_type*, void*, ipc_router_packet_type* p, const ipc_router_address_type*,
                 uint32_t, uint32_t) {
      std::vector<uint8_t> v(ipc_router_packet_length(p));
      ipc_router_packet_peek(p, 0, v.data(), static_cast<uint32_t>(v.size()));
      g_local_rx.push_back(v);
      ipc_router_packet_free(&p);
    };
    auto ev = [](ipc_router_client_type*, void*, uint32_t, const ipc_router_event_info_type*) {};
    static ipc_router_client_type* c = nullptr;
    ipc_router_client_register(&c, 0, rx, nullptr, ev, nullptr, nullptr);
    ipc_router_packet_type* p = ipc_router_packet_new(16);
    for (size_t at = 0; at < request.size(); at += 1000) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(1000, request.size() - at));
      ipc_router_packet_append(&p, request.data() + at, n);
    }
    const ipc_router_address_type to = {7, port};
    sent = ipc_router_send(c, &to, p);
  });
  rig.pump();
  EXPECT_EQ(sent, 0);
  ASSERT_EQ(g_local_rx.size(), 1u);
  hxp::Message m;
  ASSERT_TRUE(hxp::parse(g_local_rx[0], &m));
  EXPECT_EQ(m.ctl, 2);
  EXPECT_EQ(m.txn, 0x321);
  EXPECT_EQ(m.msg_id, 0x21);
  EXPECT_EQ(result_of(m), hxp::result(0, 0));
  ASSERT_NE(m.find(0x10), nullptr);
  EXPECT_EQ(m.find(0x10)->value, hxp::counted16(data));
}
