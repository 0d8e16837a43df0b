// LE links in the link manager: the offset and validation arithmetic, the SCA
// codes, the session key against OpenSSL, and on the booted firmware a master
// link through its procedures (feature exchange, refused and short PDUs, the
// peer's parameter request, disconnection) and local loopback.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "bt_buf.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_le.h"
#include "llm_le_conn.h"
#include "llm_lmp.h"
#include "llm_test_support.h"
#include "llm_test_task.h"
#include "llm_timer.h"

using bt_test::Bytes;

namespace {
std::vector<uint8_t> aes128(const uint8_t key[16], const uint8_t in[16]) {
  std::vector<uint8_t> out(32);
  int n = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(c, EVP_aes_128_ecb(), nullptr, key, nullptr);
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_EncryptUpdate(c, out.data(), &n, in, 16);
  EVP_CIPHER_CTX_free(c);
  out.resize(16);
  return out;
}
}  // namespace

TEST(LlmLeUpdate, OffsetsValidationAndScaCodes) {
  // HV3 at offset 0 (Tsco 6 slots) and an interval of 18 slots: offset 4.
  const LLM_LePeriodic hv3[] = {{0, 6, LLM_LINK_SYNC0}};
  EXPECT_EQ(LLM_LE_chooseOffsetFromList(hv3, 1, 18), 4);
  EXPECT_EQ(LLM_LE_chooseOffsetFromList(nullptr, 0, 48), 4) << "interval 24 (48 slots) alone";
  EXPECT_EQ(LLM_LE_chooseOffsetFromList(nullptr, 0, 20), 0);
  const LLM_LePeriodic le[] = {{0, 20, LLM_LINK_LE}};
  EXPECT_EQ(LLM_LE_chooseOffsetFromList(le, 1, 20), 2) << "the next free step";

  struct Row {
    const char* what;
    uint16_t min, max, latency, timeout, offset0;
    uint8_t valid;
  };
  const Row rows[] = {
      {"in range", 6, 10, 0, 100, 0xFFFF, 1},     {"Interval_Min 5", 5, 10, 0, 100, 0xFFFF, 0},
      {"Interval_Max 3201", 6, 3201, 0, 3200, 0xFFFF, 0}, {"Timeout 9", 6, 10, 0, 9, 0xFFFF, 0},
      {"Offset0 = Interval_Max", 6, 10, 0, 100, 10, 1},   {"Offset0 past Interval_Max", 6, 10, 0, 100, 11, 0},
      {"latency 500", 6, 10, 500, 100, 0xFFFF, 0},        {"max below min", 10, 6, 0, 100, 0xFFFF, 0},
      {"max above 8 x timeout", 6, 81, 0, 10, 0xFFFF, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    uint8_t pdu[28] = {0, 0, 0, 24, 0x0F};
    auto put = [&](int at, uint16_t v) {
      pdu[at] = static_cast<uint8_t>(v);
      pdu[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put(5, r.min), put(7, r.max), put(9, r.latency), put(11, r.timeout), put(16, r.offset0);
    for (int i = 1; i < 6; ++i) put(16 + 2 * i, 0xFFFF);
    EXPECT_EQ(LLM_LE_checkParamRequest(CMeLE_CONN_PARAM_REQ_RCVD, pdu), r.valid);
  }
  EXPECT_EQ(LLM_LE_scaCode(50), 5);
  EXPECT_EQ(LLM_LE_scaCode(20), 7);
  EXPECT_EQ(LLM_LE_scaCode(600), 0);
  for (uint8_t op = 0; op < 0x14; ++op) EXPECT_NE(LLM_LE_ctrlDataLength(op), 0xFF);
  EXPECT_EQ(LLM_LE_ctrlDataLength(0x14), 0xFF);
}

TEST(LlmLeEnc, TheSessionKeyIsAes128OfTheSkdUnderTheLtk) {
  // The Core's sample values (most significant octet first).
  const uint8_t ltk[16] = {0x4C, 0x68, 0x38, 0x41, 0x39, 0xF5, 0x74, 0xD8, 0x36, 0xBC, 0xF3, 0x4E, 0x9D, 0xFB, 0x01, 0xBF};
  const uint8_t skd[16] = {0x02, 0x13, 0x24, 0x35, 0x46, 0x57, 0x68, 0x79, 0xAC, 0xBD, 0xCE, 0xDF, 0xE0, 0xF1, 0x02, 0x13};
  uint8_t sk[16];
  LLM_LE_sessionKey(sk, ltk, skd);
  EXPECT_EQ(std::vector<uint8_t>(sk, sk + 16), aes128(ltk, skd));
  uint8_t rev[4] = {1, 2, 3, 4}, copy[4];
  LLM_LE_reverseCopy(copy, rev, 4);
  LLM_LE_reverseInPlace(rev, 4);
  EXPECT_EQ(std::vector<uint8_t>(rev, rev + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(std::vector<uint8_t>(copy, copy + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
}

namespace {
LLM_LinkRecord* g_link;
const uint8_t kPeer[6] = {1, 2, 3, 4, 5, 6};

// The PDUs the link queued for the air, {opcode, CtrData...}.
std::vector<Bytes> air() {
  std::vector<Bytes> out;
  while (uint8_t* b = BT_BufQueueGet(&g_link->lm->queues[LLM_Q_LMP_TX])) {
    out.emplace_back(b + 4, b + 4 + (b[3] & 0x1F));
    BT_BufFree(b);
  }
  return out;
}
void from_peer(const Bytes& pdu, int length = -1) {
  uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
  ASSERT_NE(b, nullptr);
  std::memset(b, 0xA5, BT_StaticPools[BT_POOL_PDU].payload_size);
  b[3] = static_cast<uint8_t>(length < 0 ? pdu.size() : static_cast<size_t>(length));
  std::memcpy(b + 4, pdu.data(), pdu.size());
  LLM_LE_handleCtrlPdu(g_link, b);
}
// A master link connected at interval 40, latency 0, timeout 100.
void connect_master(sim::Chip& chip) {
  llm_test::on_task(chip, [] {
    g_link = LLM_leCreateMasterLink(kPeer);
    ASSERT_NE(g_link, nullptr);
    LLM_LeConnRecord* r = LLM_LE_record(g_link);
    r->slc.cur.interval = 40;
    r->slc.cur.timeout = 100;
    std::memset(r->slc.map, 0xFF, 4);
    r->slc.map[4] = 0x1F;
    LLM_LE_connected(g_link);
  });
}
}  // namespace

FW_TEST(LlmLeConn, AMasterLinkRunsItsProceduresAndDisconnects) {
  bt_test::Bt bt(chip);
  connect_master(chip);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  const auto cc = bt_test::of_code(bt.host.events, 0x3E);
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_EQ(cc[0][2], 0x01) << "LE Connection Complete";
  EXPECT_EQ(cc[0][3], 0x00);
  EXPECT_EQ(cc[0][6], 0x00) << "role master";
  EXPECT_EQ(cc[0][14], 40) << "interval";
  EXPECT_EQ(cc[0][18], 100) << "timeout";

  // Read Remote Used Features: LL_FEATURE_REQ, the peer's answer, the Complete event.
  const uint8_t h = g_link->link_index;
  auto ev = bt_test::exchange(bt, {0x16, 0x20, 2, h, 0});
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0, 1, 0x16, 0x20}));
  static std::vector<Bytes> sent;
  llm_test::on_task(chip, [] { sent = air(); });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0], 0x08);
  bt.host.events.clear();
  llm_test::on_task(chip, [] { from_peer({0x09, 0x3F, 0, 0, 0, 0, 0, 0, 0}); });
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(bt.host.events[0][2], 0x04);
  EXPECT_EQ(bt.host.events[0][3], 0x00);

  // Refused by the peer: status 0x1A and the link stays.
  ev = bt_test::exchange(bt, {0x16, 0x20, 2, h, 0}, 1);
  llm_test::on_task(chip, [] {
    (void)air();
    from_peer({0x07, 0x08});
  });
  ASSERT_TRUE(bt.host.wait_events(2, 100 * bt_test::kMs));
  EXPECT_EQ(bt.host.events.back()[3], 0x1A);
  EXPECT_EQ(LLM_LE_record(g_link)->conn_state, LLM_LE_CMs_CONN_ACTIVE);

  // A short LL_ENC_REQ, an unknown opcode, LL_PING_REQ without LE Ping and a
  // parameter request with Interval_Min 5 are refused; nothing else changes.
  llm_test::on_task(chip, [] {
    from_peer({0x03, 1, 2, 3});
    from_peer({0x20});
    from_peer({0x12});
    from_peer({0x0F, 5, 0, 10, 0, 0, 0, 100, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    sent = air();
  });
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], (Bytes{0x07, 0x03}));
  EXPECT_EQ(sent[1], (Bytes{0x07, 0x20}));
  EXPECT_EQ(sent[2], (Bytes{0x07, 0x12}));
  EXPECT_EQ(sent[3], (Bytes{0x0D, 0x1E})) << "LL_REJECT_IND 0x1E (no extended reject)";
  static uint32_t free_before;
  llm_test::on_task(chip, [] { free_before = BT_StaticPools[BT_POOL_PDU].free_count; });

  // The peer's version: answered once per connection.
  llm_test::on_task(chip, [] {
    from_peer({0x0C, 9, 0x0F, 0, 1, 0});
    from_peer({0x0C, 9, 0x0F, 0, 1, 0});
    sent = air();
  });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0], 0x0C);

  // Disconnect: LL_TERMINATE_IND with the host's reason, timer 83 for 1600 slots.
  bt.host.events.clear();
  ev = bt_test::exchange(bt, {0x06, 0x04, 3, h, 0, 0x13});
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0, 1, 0x06, 0x04}));
  static bool timer;
  llm_test::on_task(chip, [] {
    sent = air();
    timer = false;
    for (const LLM_TimerRecord& t : LLM_timers) timer |= t.kind == LLM_TK_LE_CTRL && t.link == g_link->link_index;
  });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Bytes{0x02, 0x13}));
  EXPECT_TRUE(timer);
  llm_test::on_task(chip, [] { (void)LLM_LE_dispatchEvent(g_link, CMeLE_TERMINATE_CONNECTION_ACK, nullptr); });
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  chip.run_for(20 * bt_test::kMs);
  const auto dc = bt_test::of_code(bt.host.events, 0x05);
  ASSERT_EQ(dc.size(), 1u);
  EXPECT_EQ(dc[0], (Bytes{0x05, 4, 0, h, 0, 0x16}));
  EXPECT_EQ(LLM_linkTable[h].record, nullptr);
  EXPECT_LE(free_before, BT_StaticPools[BT_POOL_PDU].free_count + 1);
}

FW_TEST(LlmLeConn, NoFeatureResponseIn40SecondsDetachesWith0x22) {
  bt_test::Bt bt(chip);
  connect_master(chip);
  const uint8_t h = g_link->link_index;
  (void)bt_test::exchange(bt, {0x16, 0x20, 2, h, 0});
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.wait_events(2, 45000 * bt_test::kMs));
  const auto le = bt_test::of_code(bt.host.events, 0x3E);
  ASSERT_FALSE(le.empty());
  EXPECT_EQ(le[0][2], 0x04);
  EXPECT_EQ(le[0][3], 0x22);
  const auto dc = bt_test::of_code(bt.host.events, 0x05);
  ASSERT_EQ(dc.size(), 1u);
  EXPECT_EQ(dc[0][5], 0x22);
}

FW_TEST(LlmLeConn, LoopbackMakesItsLinksOnceAndStopsOnce) {
  bt_test::Bt bt(chip);
  static uint8_t first, second, stop, stop_again;
  llm_test::on_task(chip, [] {
    first = LLM_loopbackStart();
    second = LLM_loopbackStart();
    stop = LLM_loopbackStop();
    stop_again = LLM_loopbackStop();
  });
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0x09);
  EXPECT_EQ(stop, 0);
  EXPECT_EQ(stop_again, 0x02);
  ASSERT_TRUE(bt.host.wait_events(2, 100 * bt_test::kMs));
  EXPECT_GE(bt_test::of_code(bt.host.events, 0x03).size(), 1u);
  static uint32_t seed;
  llm_test::on_task(chip, [] {
    LLM_lmRefreshRandomValues();
    seed = LLM_seedWord;
  });
  EXPECT_TRUE(seed & 0x4000);
  static uint8_t role_status;
  llm_test::on_task(chip, [] { role_status = LLM_cxmRoleSwitchRequest(5, 1); });
  EXPECT_EQ(role_status, 0) << "no ACL link there: nothing built";
}
