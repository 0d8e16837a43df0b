// The modem link's wire format through the modem's end of "CXM_HXP_PORT": the
// bytes of each request, the header check's lines, the body decoders, the diag
// copy of the state info and the modem's sleep bit.
#include <gtest/gtest.h>

#include <string>

#include "coex_hxp_test_support.h"
#include "cxm_lte_test_support.h"
#include "firmware_test.h"
#include "hxp_idl.h"

using namespace cxm_test;
using namespace cxm_lte_test;
using cxm_lte_test::count;

namespace {
const char kId[] = "lte_ml1_cxm_hxp_decode_header Invalid message id";
const char kType[] = "lte_ml1_cxm_hxp_decode_header Invalid message type";
const char kLength[] = "lte_ml1_cxm_hxp_decode_header Invalid message length";
const char kFailed[] = "PYXA COEX: HXP header decoding failed";
const char kFirstTiming[] = "[LTE Coex] First frame timing message.";
}  // namespace

FW_TEST(CxmLteLink, RequestsCarryTheirBodiesBehindABareHeader) {
  LinkRig rig(chip);
  struct Case {
    uint32_t id, value;
    bytes wire;
  };
  const Case cases[] = {
      {39, 23, {0x00, 0x00, 0x00, 0x27, 0x00, 0x05, 0x00, 0x10, 0x02, 0x00, 0x17, 0x00}},
      {39, 22, {0x00, 0x00, 0x00, 0x27, 0x00, 0x05, 0x00, 0x10, 0x02, 0x00, 0x16, 0x06}},
      {39, 24, {0x00, 0x00, 0x00, 0x27, 0x00, 0x05, 0x00, 0x10, 0x02, 0x00, 0x18, 0x06}},
      {39, 0xfffffff6, {0x00, 0x00, 0x00, 0x27, 0x00, 0x05, 0x00, 0x10, 0x02, 0x00, 0xf6, 0x06}},  // -10 dBm
      {32, 0, {0x00, 0x00, 0x00, 0x20, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0x01}},
      {33, 0, {0x00, 0x00, 0x00, 0x21, 0x00, 0x00, 0x00}},
      {38, 0, {0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id * 1000 + (c.value & 0xff));
    auto got = rig.request(c.id, c.value);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], c.wire);
  }
  EXPECT_TRUE(logged("[LTE Coex] PHR BACKOFF: maxPwr = 23, threshold = 0"));
  EXPECT_TRUE(logged("[LTE Coex] PHR BACKOFF: maxPwr = -10, threshold = 6"));
  // Indications and ids outside the link are not sent.
  for (uint32_t id : {31u, 35u, 36u, 40u}) EXPECT_TRUE(rig.request(id).empty()) << id;
  EXPECT_EQ(count("PYXA COEX: HXP header encoding failed"), 4u);
}

FW_TEST(CxmLteLink, WhileTheModemSleepsNoRequestIsWritten) {
  LinkRig rig(chip, /*awake=*/false);
  EXPECT_TRUE(rig.request(32).empty());
  EXPECT_TRUE(logged("CxM_LTE_SmdMsgWrite MODEM in sleep should not happen"));
  uint32_t empty = 0;
  rig.run([&] { empty = CxM_LTE_SmdMsgWrite(0, nullptr); });
  EXPECT_EQ(empty, 1u);
  rig.modem->smsm_set(CXM_MODEM_SMSM_ENTRY, CXM_MODEM_LINK_BIT);
  chip.run_for(19200);
  EXPECT_EQ(rig.request(32).size(), 1u);
}

FW_TEST(CxmLteLink, TheHeaderCheckLogsEveryFaultThenOneFailureLine) {
  LinkRig rig(chip);
  const bytes result = {0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
  struct Case {
    const char* what;
    bytes packet;
    size_t type, id, length;
  };
  const Case cases[] = {
      {"power back-off response", packet(1, 39, result), 0, 1, 0},
      {"length above 249", packet(2, 34, bytes(250, 0)), 0, 0, 1},
      {"kind and id", packet(3, 40, {}), 1, 1, 0},
      {"all three", packet(7, 1, bytes(300, 0)), 1, 1, 1},
      // A body shorter than the header says is not decoded from older bytes.
      {"short body", packet(2, 36, bytes(10, 0), 20), 0, 0, 1},
      {"shorter than a header", {2, 0, 0, 36}, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t t = count(kType), i = count(kId), l = count(kLength), f = count(kFailed);
    rig.listen();
    size_t timings = count(kFirstTiming);
    rig.receive(c.packet);
    EXPECT_EQ(count(kType) - t, c.type);
    EXPECT_EQ(count(kId) - i, c.id);
    EXPECT_EQ(count(kLength) - l, c.length);
    EXPECT_EQ(count(kFailed) - f, 1u);
    EXPECT_EQ(count(kFirstTiming), timings);
    EXPECT_EQ(CxM_Lte.sinr.notices, 0u);
    EXPECT_TRUE(rig.modem->read_packets(rig.port).empty());
  }
}

FW_TEST(CxmLteLink, BodiesReachTheirHandlersOrAreDroppedWithTheDecodersLine) {
  LinkRig rig(chip);
  rig.listen();
  // Frame timing: six entries decode; seven are refused.
  rig.receive(packet(2, 36, timing_body(6, 1000)));
  EXPECT_EQ(count(kFirstTiming), 1u);
  EXPECT_NE(CxM_Lte.frame[CxM_Lte.cur].ul, 0u);
  rig.run([] { CxM_LTE_ResetFrameTiming(); });
  rig.receive(packet(2, 36, timing_body(7, 1000)));
  EXPECT_EQ(count(kFirstTiming), 1u);
  EXPECT_TRUE(logged("COEX: Decoding frame timing indication failed hxp_result: "));
  // Notify event with both optional elements, then one with a bad element length.
  bytes notice = cat({{3, 1}, u32(0), {0, 10, 3, 5, 25, 6, 7, 0, 0, 0}});
  bytes sinr = cat({{1, 4}, u32(uint32_t(-5))});
  bytes body;
  tlv(body, 0x10, notice);
  tlv(body, 0x11, sinr);
  rig.receive(packet(2, 35, body));
  EXPECT_EQ(CxM_Lte.sinr.notices, 1u);
  EXPECT_EQ(CxM_Lte.sinr.onCount, 1u);  // the -5 dB report
  bytes bad;
  tlv(bad, 0x10, bytes(15, 0));
  rig.receive(packet(2, 35, bad));
  EXPECT_EQ(CxM_Lte.sinr.notices, 1u);
  EXPECT_TRUE(logged("COEX: Decoding notify event indication failed hxp_result: "));
  // Empty bodies of 34, 35 and 36 are dropped without a line of their own.
  for (uint16_t id : {34, 35, 36}) rig.receive(packet(2, id, {}));
  EXPECT_EQ(CxM_Lte.sinr.notices, 1u);
  EXPECT_EQ(count(kFirstTiming), 1u);
  // A read response is handed on undecoded, with its length logged; the
  // control plane answers it with request 38.
  rig.receive(packet(1, 37, {0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(logged("lte_ml1_cxm_hxp_decode_read_resp msg_len: 7"));
  EXPECT_EQ(rig.modem->read_packets(rig.port), (std::vector<bytes>{{0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00}}));
}

FW_TEST(CxmLteLink, StateInfoReachesTheDiagHostAsLog0x1592) {
  LinkRig rig(chip);
  rig.host.connect();
  bytes record = cat({{1, 0}, {0x34, 0x12}, u32(7), u32(8), {0x90, 0x01}, {0x22, 0x4a}, u32(3), u32(5),
                      u32(11), u32(12), u32(13), u32(14), u32(15)});
  ASSERT_EQ(record.size(), 44u);
  bytes body;
  tlv(body, 0x01, record);
  rig.receive(packet(2, 34, body));
  rig.host.pump();
  EXPECT_TRUE(rig.host.decoder.logs.empty());  // the code is off
  std::vector<uint8_t> mask(0x592 / 8 + 1, 0);
  mask[0x592 / 8] = 1 << (0x592 % 8);
  rig.host.ctrl(sim::DiagHost::LogMask(1, 3, 1, mask));
  rig.receive(packet(2, 34, body));
  rig.host.pump();
  ASSERT_EQ(rig.host.decoder.logs.size(), 1u);
  EXPECT_EQ(rig.host.decoder.logs[0].code, 0x1592);
  EXPECT_EQ(rig.host.decoder.logs[0].payload, cat({{34}, record}));
  // A state-info record missing its mandatory element is dropped.
  bytes empty_tlv;
  tlv(empty_tlv, 0x10, {1});
  rig.receive(packet(2, 34, empty_tlv));
  rig.host.pump();
  EXPECT_EQ(rig.host.decoder.logs.size(), 1u);
  EXPECT_TRUE(logged("COEX: Decoding State info message failed hxp_result: "));
}

// The LTE link's message tables: only version 1.0 of tool 2 answers; service 1, 88
// bytes at most, six requests, six responses and three indications with their
// largest bodies; the ids between and around them are unknown.
TEST(CxmLteLinkTables, VersionSizesAndEachMessagesLargestBody) {
  EXPECT_EQ(lte_ml1_cxm_hxp_get_service_object(2, 0, 2), nullptr);
  EXPECT_EQ(lte_ml1_cxm_hxp_get_service_object(1, 1, 2), nullptr);
  EXPECT_EQ(lte_ml1_cxm_hxp_get_service_object(1, 0, 3), nullptr);
  const hxp_service_object* svc = lte_ml1_cxm_hxp_get_service_object(1, 0, 2);
  ASSERT_NE(svc, nullptr);
  uint32_t id = 0, max = 0;
  EXPECT_EQ(hxp_idl_service_id(svc, &id), 0);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(hxp_idl_max_service_len(svc, &max), 0);
  EXPECT_EQ(max, 88u);
  EXPECT_EQ(svc->n_msgs[0], 6u);
  EXPECT_EQ(svc->n_msgs[1], 6u);
  EXPECT_EQ(svc->n_msgs[2], 3u);
  coex_test::expect_message_lens(svc, {
      {HXP_IDL_REQUEST, 32, true, 4},     {HXP_IDL_REQUEST, 33, true, 0},     {HXP_IDL_REQUEST, 34, true, 0},
      {HXP_IDL_REQUEST, 37, true, 0},     {HXP_IDL_REQUEST, 38, true, 0},     {HXP_IDL_REQUEST, 39, true, 15},
      {HXP_IDL_REQUEST, 35, false, 0},    {HXP_IDL_REQUEST, 40, false, 0},    {HXP_IDL_RESPONSE, 32, true, 7},
      {HXP_IDL_RESPONSE, 33, true, 7},    {HXP_IDL_RESPONSE, 34, true, 7},    {HXP_IDL_RESPONSE, 37, true, 7},
      {HXP_IDL_RESPONSE, 38, true, 7},    {HXP_IDL_RESPONSE, 39, true, 7},    {HXP_IDL_RESPONSE, 36, false, 0},
      {HXP_IDL_INDICATION, 34, true, 47}, {HXP_IDL_INDICATION, 35, true, 28}, {HXP_IDL_INDICATION, 36, true, 88},
      {HXP_IDL_INDICATION, 33, false, 0}, {HXP_IDL_INDICATION, 37, false, 0},
  });
}


// A request of id 0 is a fatal error: nothing is written.
FW_TEST(CxmLteLink, ARequestOfIdZeroIsFatal) {
  LinkRig rig(chip);
  const auto got = rig.request(0);
  ASSERT_TRUE(chip.core().halted());
  EXPECT_EQ(chip.halt().message, "Assertion (msg_id!=NULL) && (msg_out!=NULL) failed");
  EXPECT_TRUE(got.empty());
}
