// The message-protocol suites from the diag host: the firmware's test and KPI
// services answering a client on the application processor, and the client tests
// against the firmware's own services and against a modem's server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware_test.h"
#include "peer_hxp.h"
#include "test_service_v01.h"
#include "tf_mproc_test_support.h"

namespace {

namespace hxp = sim::hxp;
using mproc_test::Rig;

constexpr uint32_t kTestInstanceWord = 0x0101;  // IDL 1, instance 1
constexpr uint32_t kKpiInstanceWord = 0x0201;   // IDL 1, instance 2

struct Started {
  Rig rig;
  uint32_t port = 0;
  explicit Started(sim::Chip& chip) : rig(chip) {
    EXPECT_EQ(rig.run("[KVT]MprocInitTest", {"all"}), 0u);
    EXPECT_EQ(rig.run("[KVT]aptHxpStartSvc", {}), 0u);
    EXPECT_EQ(rig.run("[KVT]aptHxpKpiStartSvc", {}), 0u);
    sim::RouterPeer::Server s{};
    EXPECT_TRUE(rig.ra->find_server(TEST_SERVICE_ID_V01, kTestInstanceWord, &s));
    port = s.port;
  }
  // One request from the application processor's client; the response and the
  // indications that came with it.
  hxp::Message ask(hxp::Client& c, uint16_t msg_id, const std::vector<hxp::Tlv>& tlvs) {
    const uint16_t txn = c.request(7, port, msg_id, tlvs);
    hxp::Message m;
    for (int i = 0; i < 20 && !c.response(txn, &m); ++i) {
      rig.tool->host.pump();
      c.collect();
    }
    EXPECT_TRUE(c.response(txn, &m)) << msg_id;
    return m;
  }
};

std::vector<uint8_t> result_of(const hxp::Message& m) {
  const hxp::Tlv* t = m.find(0x02);
  return t ? t->value : std::vector<uint8_t>{};
}

FW_TEST(TfMprocHxp, TestServiceAnswersAClientOnTheApplicationProcessor) {
  Started s(chip);
  ASSERT_NE(s.port, 0u);
  hxp::Client c(*s.rig.ra, 0x50);

  // Three indications of 10 bytes 0..9, each with its sum, after the response.
  hxp::Message m = s.ask(c, TEST_DATA_IND_REG_V01, {{0x10, hxp::u16(3)}, {0x11, hxp::u16(10)}, {0x12, hxp::u16(0)}});
  EXPECT_EQ(result_of(m), hxp::result(0, 0));
  s.rig.tool->host.pump();
  c.collect();
  ASSERT_EQ(c.indications.size(), 3u);
  std::vector<uint8_t> ten;
  for (uint8_t i = 0; i < 10; ++i) ten.push_back(i);
  for (const auto& ind : c.indications) {
    EXPECT_EQ(ind.msg_id, TEST_DATA_IND_V01);
    ASSERT_NE(ind.find(0x01), nullptr);
    EXPECT_EQ(ind.find(0x01)->value, hxp::counted16(ten));
    ASSERT_NE(ind.find(0x11), nullptr);
    EXPECT_EQ(ind.find(0x11)->value, hxp::u32(45));
  }
  c.indications.clear();

  // 256 pattern bytes sum to 32640.
  m = s.ask(c, TEST_DATA_IND_REG_V01, {{0x10, hxp::u16(1)}, {0x11, hxp::u16(256)}});
  EXPECT_EQ(result_of(m), hxp::result(0, 0));
  s.rig.tool->host.pump();
  c.collect();
  ASSERT_EQ(c.indications.size(), 1u);
  EXPECT_EQ(c.indications[0].find(0x11)->value, hxp::u32(32640));
  c.indications.clear();

  // No count: a response and no indication. A size above 8192: refused, nothing sent.
  m = s.ask(c, TEST_DATA_IND_REG_V01, {{0x11, hxp::u16(10)}});
  EXPECT_EQ(result_of(m), hxp::result(0, 0));
  m = s.ask(c, TEST_DATA_IND_REG_V01, {{0x10, hxp::u16(2)}, {0x11, hxp::u16(8193)}});
  EXPECT_EQ(result_of(m), hxp::result(1, 1));
  s.rig.tool->host.pump();
  c.collect();
  EXPECT_TRUE(c.indications.empty());

  // Data echoes, an empty one included.
  m = s.ask(c, TEST_DATA_V01, {{0x01, hxp::counted16({1, 2, 3})}});
  EXPECT_EQ(result_of(m), hxp::result(0, 0));
  ASSERT_NE(m.find(0x10), nullptr);
  EXPECT_EQ(m.find(0x10)->value, hxp::counted16({1, 2, 3}));
  m = s.ask(c, TEST_DATA_V01, {{0x01, hxp::counted16({})}});
  EXPECT_EQ(result_of(m), hxp::result(0, 0));
  ASSERT_NE(m.find(0x10), nullptr);
  EXPECT_EQ(m.find(0x10)->value, hxp::counted16({}));

  // Messages the service does not serve get the framework's error response.
  for (uint16_t id : {TEST_FIXED_V01, TEST_LARGE_DATA_V01, TEST_NAME_V01}) {
    m = s.ask(c, id, id == TEST_FIXED_V01 ? std::vector<hxp::Tlv>{{0x01, {'p', 'i', 'n', 'g'}}}
                                          : id == TEST_LARGE_DATA_V01 ? std::vector<hxp::Tlv>{{0x01, hxp::counted16({7})}}
                                                                      : std::vector<hxp::Tlv>{});
    const auto r = result_of(m);
    ASSERT_EQ(r.size(), 4u) << id;
    EXPECT_EQ(r[0], 1) << id;
  }
  EXPECT_TRUE(c.faults.empty());
}

FW_TEST(TfMprocHxp, ServiceTestsRegisterStopAndRestart) {
  Started s(chip);
  Rig& rig = s.rig;
  auto test_servers = [&] {
    rig.tool->host.pump();
    size_t n = 0;
    for (const auto& sv : rig.ra->servers()) n += sv.type == TEST_SERVICE_ID_V01;
    return n;
  };
  const size_t serving = test_servers();  // the test, KPI and ping services
  ASSERT_GE(serving, 2u);
  EXPECT_EQ(rig.run("[KVT]aptHxpRegUnRegSvc", {}), 0u);
  EXPECT_EQ(rig.lines("test Service Registeration and De-Registeration SUCCEDED").size(), 1u);
  // The service framework takes a second registration of the same service.
  EXPECT_EQ(rig.run("[KVT]aptHxpReRegSvc", {}), 1u);
  EXPECT_FALSE(rig.lines("ERROR : Attempt to register an already registered service was successfull").empty());
  // Both of its registrations are withdrawn again.
  EXPECT_EQ(test_servers(), serving);
  EXPECT_EQ(rig.run("[KVT]aptHxpTermSvc", {}), 0u);
  rig.tool->host.pump();
  EXPECT_FALSE(rig.ra->find_server(TEST_SERVICE_ID_V01, kTestInstanceWord));
  EXPECT_FALSE(rig.lines("Service Terminated !!").empty());
  // Stopped: the client tests fail in their connect step.
  EXPECT_EQ(rig.run("[KVT]aptHxpClntSendSyncMsg", {}), 1u);
  EXPECT_FALSE(rig.lines("HXPTESTSVC:Failed to find specific instance of service").empty());
  // Terminating what is not running fails; starting again serves again.
  EXPECT_EQ(rig.run("[KVT]aptHxpTermSvc", {}), 1u);
  EXPECT_EQ(rig.lines("ERROR : ghWLHxpStartSvc handled found to be NULL").size(), 1u);
  EXPECT_EQ(rig.run("[KVT]aptHxpStartSvc", {}), 0u);
  EXPECT_EQ(rig.run("[KVT]aptHxpClntSendSyncMsg", {}), 0u);
  EXPECT_EQ(rig.run("[KVT]aptHxpKpiTermSvc", {}), 0u);
  EXPECT_EQ(rig.run("[KVT]aptHxpClntKpiSendSyncMsg", {"1"}), 1u);
  EXPECT_EQ(rig.lines("Destroying HXP Service handle & NPA resource").size(), 1u);
  EXPECT_EQ(rig.run("[KVT]aptHxpKpiTermSvc", {}), 1u);
  EXPECT_EQ(rig.lines("ERROR : ghWLHxpKpiStartSvc handled found to be NULL").size(), 1u);
  EXPECT_EQ(rig.lines("ERROR : ghWLHxpStartSvc handled found to be NULL").size(), 1u);
  EXPECT_FALSE(chip.halt().halted) << chip.halt().message;
}

FW_TEST(TfMprocHxp, ClientTestsAgainstTheFirmwaresServices) {
  Started s(chip);
  Rig& rig = s.rig;
  struct Row {
    const char* test;
    std::vector<std::string> args;
    uint32_t result;
  };
  const Row rows[] = {
      {"[KVT]aptHxpClntRegNotifier", {}, 0},
      {"[KVT]aptHxpClntSendAsyncMsg", {}, 0},
      {"[KVT]aptHxpClntSendSyncMsg", {}, 0},
      {"[KVT]aptHxpClntVerifyInd", {"3", "10", "0"}, 0},
      {"[KVT]aptHxpClntVerifyInd", {"2", "100", "500"}, 0},
      {"[KVT]aptHxpClntVerifyInd", {"0", "10", "0"}, 2},
      {"[KVT]aptHxpClntVerifyInd", {"3", "0", "0"}, 2},
      {"[KVT]aptHxpClntVerifyInd", {"3", "10", "x"}, 2},
      {"[KVT]aptHxpClntVerifyInd", {"3", "10", ""}, 2},  // an empty delay is no whole number
      {"[KVT]aptHxpClntVerifyInd", {"3", "10"}, 2},
      {"[KVT]aptHxpClntVerifyInd", {"1", "8193", "0"}, 1},  // refused by the service
      {"[KVT]aptHxpClntSendRawAsyncMsg", {}, 0},
      {"[KVT]aptHxpClntSendRawSyncMsg", {}, 0},
      {"[KVT]aptHxpClntDltIncomplTxn", {}, 0},
      {"[KVT]aptHxpClntDltComplTxn", {}, 0},
      {"[KVT]aptHxpClntInvMsgIdInRange", {}, 0},
      {"[KVT]aptHxpClntInvMsgIdOfRange", {}, 0},
  };
  for (const Row& r : rows) {
    const size_t before = rig.out.size();
    const uint32_t got = rig.run(r.test, r.args);
    std::string printed;
    for (size_t i = before; i < rig.out.size(); ++i) printed += "\n  | " + rig.out[i];
    EXPECT_EQ(got, r.result) << r.test << (r.args.empty() ? "" : " " + r.args[0]) << printed;
    // Every passing client test but the notifier's own connects to the test service first.
    if (r.result == 0 && std::string(r.test) != "[KVT]aptHxpClntRegNotifier") {
      EXPECT_NE(printed.find("HXPTESTSVC : Connection to HXP Test Service established"), std::string::npos)
          << r.test << printed;
    }
  }
  EXPECT_FALSE(rig.lines("HXPTESTSVC : Indication Registration Failed").empty());
  EXPECT_EQ(rig.lines("HXPTESTSVC : hxp_client_delete_async_txn successfully cancelled the transaction").size(), 1u);
  EXPECT_EQ(rig.lines("Attempt to send async message failed with error code").size(), 2u);
  EXPECT_TRUE(rig.lines("Message Verification Failed").empty());
  // Wait pairs that were made and handles released once are no errors.
  EXPECT_TRUE(rig.lines("Nothing to be cleaned").empty());
  EXPECT_TRUE(rig.lines("HXPTESTSVC:Failed to notifier handle").empty());
  EXPECT_TRUE(rig.lines("HXPTESTSVC:Failed to release client handle").empty());
  // The delays "x" and "" are each refused as no whole number.
  EXPECT_EQ(2u, rig.lines("ERROR : Unable to parse all integer in char array").size());
  // The indication count runs up to the number asked for, and the test ends there.
  const size_t before = rig.out.size();
  EXPECT_EQ(0u, rig.run("[KVT]aptHxpClntVerifyInd", {"4", "10", "0"}));
  std::vector<std::string> counts;
  for (size_t i = before; i < rig.out.size(); ++i) {
    const size_t at = rig.out[i].find("Number of Indication received so far ");
    if (at != std::string::npos) counts.push_back(rig.out[i].substr(at));
  }
  const std::vector<std::string> want = {
      "Number of Indication received so far 1", "Number of Indication received so far 2",
      "Number of Indication received so far 3", "Number of Indication received so far 4"};
  EXPECT_EQ(want, counts);
}

// A message a service does not serve reaches its request callback, which refuses
// it with 3: the framework's error response carries error 3. A served request is
// followed by the callback's exit line and the thread's dispatch line.
FW_TEST(TfMprocHxp, ServicesRefuseTheMessagesTheyDoNotServeWithTheCallbacksError) {
  Started s(chip);
  Rig& rig = s.rig;
  sim::RouterPeer::Server kpi{};
  ASSERT_TRUE(rig.ra->find_server(TEST_SERVICE_ID_V01, kKpiInstanceWord, &kpi));
  hxp::Client c(*rig.ra, 0x51);
  struct Case {
    uint32_t port;
    uint16_t id;
    std::vector<hxp::Tlv> tlvs;
  };
  const std::vector<Case> cases = {
      {s.port, TEST_FIXED_V01, {{0x01, {'p', 'i', 'n', 'g'}}}},
      {s.port, TEST_LARGE_DATA_V01, {{0x01, hxp::counted16({7})}}},
      {s.port, TEST_NAME_V01, {}},
      {kpi.port, TEST_DATA_V01, {{0x01, hxp::counted16({1, 2})}}},
      {kpi.port, TEST_DATA_IND_REG_V01, {{0x10, hxp::u16(1)}, {0x11, hxp::u16(4)}}},
  };
  for (const auto& k : cases) {
    const uint16_t txn = c.request(7, k.port, k.id, k.tlvs);
    hxp::Message m;
    for (int i = 0; i < 20 && !c.response(txn, &m); ++i) {
      rig.tool->host.pump();
      c.collect();
    }
    ASSERT_TRUE(c.response(txn, &m)) << k.id;
    EXPECT_EQ(result_of(m), hxp::result(1, 3)) << k.id;
    rig.drain();
    EXPECT_EQ(rig.lines("Message ID: " + std::to_string(k.id) + " greater than maximum known message ID.").size(), 1u)
        << k.id << rig.dump();
  }
  EXPECT_TRUE(rig.lines("Exit HxpSvcTestHandleReqCb!").empty()) << rig.dump();
  EXPECT_TRUE(c.indications.empty());

  // Two indications with a wait after each, then one without any wait.
  hxp::Message m = s.ask(c, TEST_DATA_IND_REG_V01, {{0x10, hxp::u16(2)}, {0x11, hxp::u16(4)}, {0x12, hxp::u16(500)}});
  EXPECT_EQ(result_of(m), hxp::result(0, 0));
  m = s.ask(c, TEST_DATA_IND_REG_V01, {{0x10, hxp::u16(1)}, {0x11, hxp::u16(4)}});
  EXPECT_EQ(result_of(m), hxp::result(0, 0));
  rig.tool->host.pump();
  c.collect();
  rig.drain();
  EXPECT_EQ(c.indications.size(), 3u);
  EXPECT_EQ(rig.lines("sending indication 1 of 2").size(), 1u) << rig.dump();
  EXPECT_EQ(rig.lines("sending indication 2 of 2").size(), 1u);
  EXPECT_EQ(rig.lines("sending indication 1 of 1").size(), 1u);
  EXPECT_EQ(rig.lines("Wait for 500 us before sending next indication").size(), 2u);
  EXPECT_EQ(rig.lines("Wait for").size(), 2u);
  EXPECT_EQ(rig.lines("All Indication Successfully sent !!").size(), 2u);
  EXPECT_EQ(rig.lines("Exit HxpSvcTestHandleReqCb!").size(), 2u);

  // The largest data each service takes comes back whole.
  std::vector<uint8_t> med(TEST_MED_DATA_SIZE_V01), large(TEST_LARGE_MAX_DATA_SIZE_V01);
  for (size_t i = 0; i < med.size(); ++i) med[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 13 + 1);
  m = s.ask(c, TEST_DATA_V01, {{0x01, hxp::counted16(med)}});
  EXPECT_EQ(result_of(m), hxp::result(0, 0));
  ASSERT_NE(m.find(0x10), nullptr);
  EXPECT_TRUE(m.find(0x10)->value == hxp::counted16(med));
  const uint16_t txn = c.request(7, kpi.port, TEST_LARGE_DATA_V01, {{0x01, hxp::counted16(large)}});
  for (int i = 0; i < 40 && !c.response(txn, &m); ++i) {
    rig.tool->host.pump();
    c.collect();
  }
  ASSERT_TRUE(c.response(txn, &m));
  EXPECT_EQ(result_of(m), hxp::result(0, 0));
  ASSERT_NE(m.find(0x10), nullptr);
  EXPECT_TRUE(m.find(0x10)->value == hxp::counted16(large));

  // The client connected to each service once; when it goes, each releases it.
  EXPECT_EQ(rig.lines("Client Information/handle stored successfully at service").size(), 2u);
  EXPECT_TRUE(rig.lines("Client Handle released Successfully !!").empty());
  rig.ra->remove_client(1, 0x51);
  for (int i = 0; i < 5; ++i) rig.tool->host.pump();
  rig.drain();
  EXPECT_EQ(rig.lines("In HxpSvcTestDisConnectCb!").size(), 2u) << rig.dump();
  EXPECT_EQ(rig.lines("Client Handle released Successfully !!").size(), 2u);
}

FW_TEST(TfMprocHxp, KpiTestsPrintOneRowPerSize) {
  Started s(chip);
  Rig& rig = s.rig;
  EXPECT_EQ(rig.run("[KVT]aptHxpClntKpiSendAsyncMsg", {"0"}), 2u);
  EXPECT_EQ(rig.run("[KVT]aptHxpClntKpiSendAsyncMsg", {"x"}), 2u);
  for (const char* test : {"[KVT]aptHxpClntKpiSendAsyncMsg", "[KVT]aptHxpClntKpiSendSyncMsg"}) {
    const size_t before = rig.out.size();
    EXPECT_EQ(rig.run(test, {"1"}), 0u) << test << rig.dump();
    std::vector<std::string> printed(rig.out.begin() + static_cast<long>(before), rig.out.end());
    size_t headers = 0, rows = 0;
    std::vector<uint32_t> sizes;
    for (const auto& l : printed) {
      if (l.find("Test(ms) #Transfer  Latency(ms)/Trsfr") != std::string::npos) ++headers;
      if (l.find("%") != std::string::npos && l.find("Test(ms)") == std::string::npos) {
        ++rows;
        // elapsed, count, latency, forward bytes, ...
        char stamp[32];
        float ms = 0, lat = 0;
        unsigned n = 0, fwd = 0;
        if (std::sscanf(l.c_str(), "%31s %f %u %f %u", stamp, &ms, &n, &lat, &fwd) == 5) sizes.push_back(fwd);
      }
    }
    EXPECT_EQ(headers, 1u) << test;
    EXPECT_EQ(rows, 15u) << test;
    std::vector<uint32_t> want;
    for (uint32_t size = 1; size <= 16384; size *= 2) want.push_back(size);
    EXPECT_EQ(sizes, want) << test;
  }
  // Every echo came back whole.
  EXPECT_TRUE(rig.lines("Error count").empty()) << rig.dump();
  EXPECT_TRUE(rig.lines("Message Verification Failed").empty());
  // Wait pairs that were made and handles released once are no errors.
  EXPECT_TRUE(rig.lines("Nothing to be cleaned").empty());
  EXPECT_TRUE(rig.lines("HXPTESTSVC:Failed to notifier handle").empty());
  EXPECT_TRUE(rig.lines("HXPTESTSVC:Failed to release client handle").empty());
}

// A server of the test interface on the modem whose echo changes one byte: the
// client test names both byte values.
FW_TEST(TfMprocHxp, CorruptedResponseFailsTheVerification) {
  Rig rig(chip);
  ASSERT_EQ(rig.run("[KVT]MprocInitTest", {"hxp"}), 0u);
  hxp::Service svc(*rig.rm, 0x61, TEST_SERVICE_ID_V01, kTestInstanceWord);
  svc.on(TEST_DATA_V01, [](const hxp::Message& req) {
    const hxp::Tlv* d = req.find(0x01);
    std::vector<uint8_t> data = d && d->value.size() >= 2 ? std::vector<uint8_t>(d->value.begin() + 2, d->value.end())
                                                          : std::vector<uint8_t>{};
    if (data.size() > 7) data[7] = 153;
    return std::vector<hxp::Tlv>{{0x02, hxp::result(0, 0)}, {0x10, hxp::counted16(data)}};
  });
  svc.advertise();
  rig.tool->host.pump();
  rig.each_step = [&] { svc.serve(); };
  EXPECT_EQ(rig.run("[KVT]aptHxpClntSendSyncMsg", {}), 1u) << rig.dump();
  EXPECT_EQ(rig.lines("HXPTESTSVC : Message Verification Failed, expected  : 7 , received : 153").size(), 1u);
  EXPECT_EQ(rig.run("[KVT]aptHxpClntSendAsyncMsg", {}), 1u);
  EXPECT_EQ(rig.lines("HXPTESTSVC : Message Verification Failed, expected  : 7 , received : 153").size(), 2u);
}

}  // namespace
