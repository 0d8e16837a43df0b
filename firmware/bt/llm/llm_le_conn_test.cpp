// LE links in the link manager: the offset and validation arithmetic, the SCA
// codes, the session key against OpenSSL, and on the booted firmware a master
// link through its procedures (feature exchange, refused and short PDUs, the
// peer's parameter request, disconnection) and local loopback.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "slc_acl_frag.h"
#include "bt_buf.h"
#include "bt_config.h"
#include "slc_notify.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_activity.h"
#include "llm_le.h"
#include "llm_conndb.h"
#include "llm_le_conn.h"
#include "llm_pending.h"
#include "llm_lmp.h"
#include "llm_test_support.h"
#include "llm_test_task.h"
#include "llm_timer.h"
#include "sys_db.h"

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
    int offset_at = 0;  // which of Offset0-Offset5 carries the offset
  };
  const Row rows[] = {
      {"in range", 6, 10, 0, 100, 0xFFFF, 1},     {"Interval_Min 5", 5, 10, 0, 100, 0xFFFF, 0},
      {"Interval_Max 3201", 6, 3201, 0, 3200, 0xFFFF, 0}, {"Timeout 9", 6, 10, 0, 9, 0xFFFF, 0},
      {"Offset0 = Interval_Max", 6, 10, 0, 100, 10, 1},   {"Offset0 past Interval_Max", 6, 10, 0, 100, 11, 0},
      {"latency 500", 6, 10, 500, 100, 0xFFFF, 0},        {"max below min", 10, 6, 0, 100, 0xFFFF, 0},
      {"max above 8 x timeout", 6, 81, 0, 10, 0xFFFF, 0},
      {"min = max = 6", 6, 6, 0, 100, 0xFFFF, 1},          {"min = max = 3200", 3200, 3200, 0, 400, 0xFFFF, 1},
      {"Interval_Max 3200", 6, 3200, 0, 400, 0xFFFF, 1},  {"latency 499", 6, 10, 499, 100, 0xFFFF, 1},
      {"Timeout 10, max 8 x timeout", 6, 80, 0, 10, 0xFFFF, 1}, {"Timeout 3200", 6, 10, 0, 3200, 0xFFFF, 1},
      {"Timeout 3201", 6, 10, 0, 3201, 0xFFFF, 0},        {"Offset 0xFFFE", 6, 10, 0, 100, 0xFFFE, 0},
      {"Offset5 past Interval_Max", 6, 10, 0, 100, 11, 0, 5}, {"Offset5 = Interval_Max", 6, 10, 0, 100, 10, 1, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    uint8_t pdu[28] = {0, 0, 0, 24, 0x0F};
    auto put = [&](int at, uint16_t v) {
      pdu[at] = static_cast<uint8_t>(v);
      pdu[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put(5, r.min), put(7, r.max), put(9, r.latency), put(11, r.timeout);
    for (int i = 0; i < 6; ++i) put(16 + 2 * i, i == r.offset_at ? r.offset0 : 0xFFFF);
    EXPECT_EQ(LLM_LE_checkParamRequest(CMeLE_CONN_PARAM_REQ_RCVD, pdu), r.valid);
    if (r.valid) {
      EXPECT_EQ(LLM_LE_checkParamRequest(CMeLE_CONN_PARAM_REQ_RCVD - 1, pdu), 0) << "another event";
    }
  }
  EXPECT_EQ(LLM_LE_checkParamRequest(CMeLE_CONN_PARAM_REQ_RCVD, nullptr), 0);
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
  if (!LLM_LE_record(g_link)) return out;  // the link is gone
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
// Waits for n host events while the link keeps being heard, as the air would
// keep its supervision quiet (the link has no peer on the air here).
bool wait_events_heard(sim::Chip& chip, bt_test::Bt& bt, size_t n, uint64_t ms) {
  static uint8_t index;
  index = g_link->link_index;
  for (uint64_t t = 0; t < ms && bt.host.events.size() < n; t += 200) {
    llm_test::on_task(chip, [] {
      if (LLM_LinkRecord* l = LLM_linkTable[index].record) l->last_activity = SYS_DB_GetNativeClock();
    });
    (void)bt.host.wait_events(n, 200 * bt_test::kMs);
  }
  return bt.host.events.size() >= n;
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
  EXPECT_EQ(g_link->lm->proc.remote_version, 9);
  EXPECT_EQ(g_link->lm->proc.remote_company, 0x000F) << "CompId after VersNr";
  EXPECT_EQ(g_link->lm->proc.remote_subversion, 0x0001);
  // The host's Read Remote Version Information of the LE handle, the version known:
  // Command Status 0 and the Complete event at once, nothing on the air.
  bt.host.events.clear();
  ev = bt_test::exchange(bt, {0x1D, 0x04, 2, h, 0}, 2);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0, 1, 0x1D, 0x04}));
  EXPECT_EQ(ev[1], (Bytes{0x0C, 8, 0, h, 0, 9, 0x0F, 0x00, 0x01, 0x00}));
  llm_test::on_task(chip, [] { sent = air(); });
  EXPECT_TRUE(sent.empty());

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
  ASSERT_TRUE(wait_events_heard(chip, bt, 2, 45000));
  const auto le = bt_test::of_code(bt.host.events, 0x3E);
  ASSERT_FALSE(le.empty());
  EXPECT_EQ(le[0][2], 0x04);
  EXPECT_EQ(le[0][3], 0x22);
  const auto dc = bt_test::of_code(bt.host.events, 0x05);
  ASSERT_EQ(dc.size(), 1u);
  EXPECT_EQ(dc[0][5], 0x22);
}

// The connection's entry arms the supervision sweep: a link never heard after
// its establishment ends with 0x08 once its timeout (1 s) has passed, not before.
FW_TEST(LlmLeConn, ALinkNeverHeardAfterItsEstablishmentEndsBySupervision) {
  bt_test::Bt bt(chip);
  connect_master(chip);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  const uint8_t h = g_link->link_index;
  bt.host.events.clear();
  chip.run_for(900 * bt_test::kMs);
  bt.host.collect();
  EXPECT_TRUE(bt_test::of_code(bt.host.events, 0x05).empty()) << "within the timeout";
  ASSERT_TRUE(bt.host.wait_events(1, 1100 * bt_test::kMs));
  const auto dc = bt_test::of_code(bt.host.events, 0x05);
  ASSERT_EQ(dc.size(), 1u);
  EXPECT_EQ(dc[0], (Bytes{0x05, 4, 0, h, 0, 0x08}));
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
  ASSERT_TRUE(bt.host.wait_events(4, 100 * bt_test::kMs));
  const auto completes = bt_test::of_code(bt.host.events, 0x03);
  EXPECT_EQ(completes.size(), 3u) << "the ACL link and two SCO links";
  ASSERT_FALSE(completes.empty());
  // The ACL link's Connection Complete: success, the own address, link type ACL, no encryption.
  const uint8_t* own = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  ASSERT_NE(own, nullptr);
  Bytes acl = {0x03, 11, 0, completes[0][3], 0};
  acl.insert(acl.end(), own, own + 6);
  acl.insert(acl.end(), {0x01, 0x00});
  EXPECT_EQ(completes[0], acl);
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

namespace {
void set_le_features(uint8_t byte0) {
  if (uint8_t* f = BT_CFG_ItemForWrite(90)) f[0] = byte0;
}
void note(uint8_t code, uint8_t value) {
  SLC_Notification n{};
  n.code = code;
  n.value = value;
  n.word = reinterpret_cast<uintptr_t>(g_link);
  LLM_LE_lcMessage(g_link, &n);
}
Bytes reversed(const uint8_t* p, size_t n) { return Bytes(std::make_reverse_iterator(p + n), std::make_reverse_iterator(p)); }
}  // namespace

FW_TEST(LlmLeEnc, TheMasterEncryptsWithTheKeyOfTheSkdOnTheAir) {
  bt_test::Bt bt(chip);
  llm_test::on_task(chip, [] { set_le_features(0x01); });
  connect_master(chip);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  const uint8_t h = g_link->link_index;
  const uint8_t ltk[16] = {0xBF, 0x01, 0xFB, 0x9D, 0x4E, 0xF3, 0xBC, 0x36, 0xD8, 0x74, 0xF5, 0x39, 0x41, 0x38, 0x68, 0x4C};
  Bytes cmd = {0x19, 0x20, 28, h, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0x34, 0x12};
  cmd.insert(cmd.end(), ltk, ltk + 16);
  auto ev = bt_test::exchange(bt, cmd);
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0, 1, 0x19, 0x20}));
  static std::vector<Bytes> sent;
  llm_test::on_task(chip, [] { sent = air(); });
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), 23u);
  EXPECT_EQ(sent[0][0], 0x03) << "LL_ENC_REQ";
  EXPECT_EQ(Bytes(sent[0].begin() + 1, sent[0].begin() + 11), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0x34, 0x12}));
  const Bytes enc_req = sent[0];
  static bool busy_w4_rsp, busy_w4_start;
  llm_test::on_task(chip, [] { busy_w4_rsp = LLM_LE_record(g_link)->transfer_flags & 0x08; });
  EXPECT_FALSE(busy_w4_rsp) << "no change in progress before LL_ENC_RSP";
  // Read Remote Used Features while encryption runs waits for it.
  ev = bt_test::exchange(bt, {0x16, 0x20, 2, h, 0});
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0, 1, 0x16, 0x20}));
  static const Bytes skds = {0x79, 0x68, 0x57, 0x46, 0x35, 0x24, 0x13, 0x02};
  static Bytes key;
  llm_test::on_task(chip, [] {
    Bytes rsp = {0x04};
    rsp.insert(rsp.end(), skds.begin(), skds.end());
    rsp.insert(rsp.end(), {0xBE, 0xBA, 0xAF, 0xDE});
    from_peer(rsp);
    busy_w4_start = LLM_LE_record(g_link)->transfer_flags & 0x08;
    key.assign(LLM_LE_engineKey(g_link), LLM_LE_engineKey(g_link) + 16);
    from_peer({0x05});
    sent = air();
  });
  // SK = AES-128(LTK, SKD), SKD = SKDm || SKDs from the air, most significant octet first.
  Bytes skd = reversed(skds.data(), 8);
  const Bytes skdm = reversed(enc_req.data() + 11, 8);
  skd.insert(skd.end(), skdm.begin(), skdm.end());
  const Bytes ltk_msb = reversed(ltk, 16);
  EXPECT_EQ(key, aes128(ltk_msb.data(), skd.data())) << "the key in the engine's key area";
  EXPECT_TRUE(busy_w4_start) << "the key changes from LL_ENC_RSP on";
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Bytes{0x06})) << "LL_START_ENC_RSP";
  bt.host.events.clear();
  llm_test::on_task(chip, [] { from_peer({0x06}); });
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(bt_test::of_code(bt.host.events, 0x08)[0], (Bytes{0x08, 4, 0, h, 0, 1}));
  static bool encrypted;
  llm_test::on_task(chip, [] { encrypted = (g_link->flag_word & 3) == 3; });
  EXPECT_TRUE(encrypted);
  chip.run_for(10 * bt_test::kMs);
  llm_test::on_task(chip, [] { sent = air(); });
  ASSERT_EQ(sent.size(), 1u) << "the parked request runs after the encryption";
  EXPECT_EQ(sent[0][0], 0x08);
}

namespace {
// A slave link of advertising set `set`, connected (interval 40, timeout 100).
LLM_LinkRecord* connect_slave(uint8_t set) {
  LLM_LinkRecord* link = LLM_leCreateAdvLink(kPeer);
  if (!link) return nullptr;
  LLM_LE_setAdvSetOfLink(link, set);
  LLM_LeConnRecord* r = LLM_LE_record(link);
  r->slc.cur.interval = 40;
  r->slc.cur.timeout = 100;
  r->slc.peer[0] = 0x77;
  std::memset(r->slc.map, 0xFF, 4);
  r->slc.map[4] = 0x1F;
  return link;
}
}  // namespace

FW_TEST(LlmLeConn, AdvertisingSetLinksShareASlavePiconetUntilOneConnects) {
  bt_test::Bt bt(chip);
  static LLM_LinkRecord *a, *b;
  static SYS_DB_PiconetRecord *shared, *moved;
  static uint8_t count, released, subrate_a, side_b;
  llm_test::on_task(chip, [] {
    set_le_features(0x01);
    a = connect_slave(0);
    b = connect_slave(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    shared = a->piconet;
    count = LLM_AdvLinkShare.count;
    subrate_a = a->lm->subrate != nullptr;
    side_b = b->lm->side != nullptr;
    // A connection on the first set: the second moves to a new shared piconet.
    g_link = a;
    LLM_LE_connected(a);
    moved = b->piconet;
    released = LLM_leAdvSets[0].link == nullptr;
  });
  EXPECT_NE(shared, nullptr);
  EXPECT_EQ(shared->role, 1);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(subrate_a) << "a slave link has a subrate sub-record";
  EXPECT_TRUE(side_b) << "LE Encryption among the local features: a cipher context";
  EXPECT_EQ(released, 1);
  EXPECT_NE(moved, nullptr);
  EXPECT_NE(moved, shared);
  EXPECT_EQ(a->piconet, shared) << "the connected link keeps the old piconet";
  EXPECT_EQ(LLM_AdvLinkShare.count, 1);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  const auto cc = bt_test::of_code(bt.host.events, 0x3E);
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_EQ(cc[0][6], 1) << "role slave";
  EXPECT_EQ(cc[0][8], 0x77);

  // A slave without slave-initiated feature exchange answers the host at once and keeps the link.
  const uint8_t h = a->link_index;
  bt.host.events.clear();
  auto ev = bt_test::exchange(bt, {0x16, 0x20, 2, h, 0}, 2);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0, 1, 0x16, 0x20}));
  EXPECT_EQ(ev[1][2], 0x04);
  EXPECT_EQ(ev[1][3], 0x1A);

  // LL_ENC_REQ: LE Long Term Key Request; the host has no key: LL_REJECT_IND 0x06, the link stays plain.
  bt.host.events.clear();
  static std::vector<Bytes> sent;
  llm_test::on_task(chip, [] {
    from_peer({0x03, 1, 2, 3, 4, 5, 6, 7, 8, 0x22, 0x11, 9, 9, 9, 9, 9, 9, 9, 9, 4, 4, 4, 4});
    sent = air();
  });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0], 0x04) << "LL_ENC_RSP";
  EXPECT_EQ(sent[0].size(), 13u);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(bt.host.events[0], (Bytes{0x3E, 13, 0x05, h, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0x22, 0x11}));
  ev = bt_test::exchange(bt, {0x1B, 0x20, 2, h, 0});
  EXPECT_EQ(ev[0], (Bytes{0x0E, 6, 1, 0x1B, 0x20, 0, h, 0}));
  static uint8_t flag, state_after;
  llm_test::on_task(chip, [] {
    uint8_t* b = BT_BufQueueGet(&g_link->lm->queues[LLM_Q_LMP_TX]);
    ASSERT_NE(b, nullptr);
    sent = {Bytes(b + 4, b + 4 + (b[3] & 0x1F))};
    flag = b[3] & 0x80;
    BT_BufFree(b);
    note(0x94, 0x0D);  // its acknowledgement
    state_after = LLM_LE_record(g_link)->enc_state;
  });
  EXPECT_EQ(sent[0], (Bytes{0x0D, 0x06}));
  EXPECT_TRUE(flag) << "the refusal's acknowledgement is awaited";
  EXPECT_EQ(state_after, 0);
  EXPECT_EQ(a->flag_word & 3, 0) << "still unencrypted";

  // A peer update whose instant has passed is taken as received. (The scheduler
  // subrates the link meanwhile: its mode word is no longer 1.)
  static uint8_t pending, mode_at_start, job_at_start;
  llm_test::on_task(chip, [] {
    mode_at_start = static_cast<uint8_t>(g_link->lm->subrate->mode);
    job_at_start = g_link->lm->subrate->job != nullptr;
    g_link->lm->subrate->mode = 2;
    LLM_LE_record(g_link)->slc.event_counter = 100;
    from_peer({0x00, 2, 4, 0, 24, 0, 0, 0, 100, 0, 50, 0});  // instant 50
    pending = LLM_LE_record(g_link)->has_pending;
  });
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(LLM_LE_record(a)->conn_state, LLM_LE_CMs_CONN_ACTIVE);
  EXPECT_EQ(mode_at_start, 1) << "the subrate record starts not subrated";
  EXPECT_FALSE(job_at_start);

  // The peer's update re-anchors the subrated slave's events (a kind-40 job, bit 0);
  // the job frees its slot when it runs; a local termination re-anchors again
  // (bit 2) before LL_TERMINATE_IND, and the release withdraws that job.
  static uint8_t kind_after_update, mode_after_update, slot_freed, kind_at_term, mode_at_term, withdrawn;
  llm_test::on_task(chip, [] {
    LLM_SubrateRecord* sub = g_link->lm->subrate;
    kind_after_update = sub->job ? sub->job->kind : 0;
    mode_after_update = static_cast<uint8_t>(sub->mode);
    BT_BufLock();
    if (sub->job) (void)SLC_LeReanchor(sub->job);
    BT_BufUnlock();
    slot_freed = sub->job == nullptr;
    sent = air();
  });
  EXPECT_EQ(kind_after_update, 40);
  EXPECT_TRUE(mode_after_update & 0x01);
  EXPECT_TRUE(slot_freed);
  bt.host.events.clear();
  ev = bt_test::exchange(bt, {0x06, 0x04, 3, h, 0, 0x13});
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0, 1, 0x06, 0x04}));
  static SLC_DispatchJob* term_job;
  llm_test::on_task(chip, [] {
    LLM_SubrateRecord* sub = g_link->lm->subrate;
    term_job = sub->job;
    kind_at_term = sub->job ? sub->job->kind : 0;
    mode_at_term = static_cast<uint8_t>(sub->mode);
    sent = air();
    note(0x94, 0x02);  // the termination acknowledged
    note(0x83, 0);     // the baseband removed the link
    withdrawn = term_job && term_job->kind == 0;
  });
  EXPECT_EQ(kind_at_term, 40);
  EXPECT_TRUE(mode_at_term & 0x04);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), (Bytes{0x02, 0x13})) << "LL_TERMINATE_IND";
  EXPECT_TRUE(withdrawn) << "the release cancels the re-anchoring job";
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(bt_test::of_code(bt.host.events, 0x05).at(0), (Bytes{0x05, 4, 0, h, 0, 0x16}));
}

FW_TEST(LlmLeUpdate, HostUpdatesRunOneAtATimeAndCompleteAtTheInstant) {
  bt_test::Bt bt(chip);
  static LLM_LinkRecord *first, *second;
  connect_master(chip);
  first = g_link;
  connect_master(chip);
  second = g_link;
  ASSERT_TRUE(bt.host.wait_events(2, 100 * bt_test::kMs));
  llm_test::on_task(chip, [] { LLM_LE_record(first)->slc.event_counter = 65533; });
  const uint8_t h1 = first->link_index, h2 = second->link_index;
  auto update = [](uint8_t h) {
    return Bytes{0x13, 0x20, 14, h, 0, 6, 0, 10, 0, 0, 0, 200, 0, 0, 0, 0, 0};
  };
  auto ev = bt_test::exchange(bt, update(h1));
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0, 1, 0x13, 0x20}));
  static std::vector<Bytes> sent;
  g_link = first;
  llm_test::on_task(chip, [] { sent = air(); });
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), 12u);
  EXPECT_EQ(sent[0][0], 0x00) << "LL_CONNECTION_UPDATE_REQ";
  EXPECT_EQ(sent[0][4] | sent[0][5] << 8, 9) << "interval: the largest multiple of 3 in 6-10";
  EXPECT_EQ(sent[0][8] | sent[0][9] << 8, 200);
  EXPECT_EQ(sent[0][10] | sent[0][11] << 8, 3) << "instant: counter 65533 + 6 wraps to 3";
  // The other link's update waits; a second one for that handle is refused with 0x3A twice.
  bt.host.events.clear();
  ev = bt_test::exchange(bt, update(h2));
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0, 1, 0x13, 0x20}));
  bt.host.events.clear();
  ev = bt_test::exchange(bt, update(h2), 2);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0x3A, 1, 0x13, 0x20}));
  EXPECT_EQ(ev[1][2], 0x03);
  EXPECT_EQ(ev[1][3], 0x3A);
  g_link = second;
  llm_test::on_task(chip, [] { sent = air(); });
  EXPECT_TRUE(sent.empty());
  // The first link's update: acknowledged, then applied at the instant.
  bt.host.events.clear();
  g_link = first;
  llm_test::on_task(chip, [] {
    note(0x95, 0);
    note(0x99, 0);
  });
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(bt.host.events[0], (Bytes{0x3E, 10, 0x03, 0, h1, 0, 9, 0, 0, 0, 200, 0}));
  EXPECT_EQ(first->lm->proc.le_interval, 18) << "the interval word: 2 x 9 in slots";
  EXPECT_EQ(first->lm->proc.supervision_timeout, 3200) << "2 s in slots";
  chip.run_for(10 * bt_test::kMs);
  g_link = second;
  llm_test::on_task(chip, [] { sent = air(); });
  ASSERT_EQ(sent.size(), 1u) << "the parked update replays";
  EXPECT_EQ(sent[0][0], 0x00);
}

TEST(LlmLeUpdate, TheInstantWrapsWithTheEventCounter) {
  LLM_LinkRecord link{};
  LLM_LeConnRecord& r = LLM_leConnRecords[0];
  const LLM_LeConnRecord saved = r;
  r = {};
  r.in_use = 1;
  r.link = &link;
  r.slc.event_counter = 65533;
  EXPECT_EQ(LLM_LE_instant(&link), 3);
  r.params.latency = 1;
  EXPECT_EQ(LLM_LE_instant(&link), 9);
  r = saved;
}

namespace {
// The LE connection records on a stand-alone link, given back as they were.
struct LeRecords {
  LLM_LeConnRecord saved[LLM_LE_CONN_RECORDS];
  SYS_DB_PiconetRecord piconet{};
  LLM_LinkRecord link{};
  LLM_LeConnRecord& r = LLM_leConnRecords[0];
  explicit LeRecords(uint8_t role) {
    std::copy(std::begin(LLM_leConnRecords), std::end(LLM_leConnRecords), saved);
    for (LLM_LeConnRecord& e : LLM_leConnRecords) e = {};
    piconet.role = role;
    link.piconet = &piconet;
    r.in_use = 1;
    r.link = &link;
  }
  ~LeRecords() { std::copy(std::begin(saved), std::end(saved), LLM_leConnRecords); }
};
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

TEST(LlmLeUpdate, OffsetCollisionsAndTheOffsetChoice) {
  struct Collide {
    const char* what;
    std::vector<LLM_LePeriodic> list;
    uint16_t offset, interval;
    uint8_t hit;
  };
  const Collide collides[] = {
      {"shorter entry: 8 mod 6 = 2", {{2, 6, LLM_LINK_SYNC0}}, 8, 12, 1},
      {"shorter entry: 4 mod 6 is not 2", {{2, 6, LLM_LINK_SYNC0}}, 4, 12, 0},
      {"equal entry: 4 mod 12 against 16", {{4, 12, LLM_LINK_LE}}, 16, 12, 0},
      {"equal entry: the same offset", {{4, 12, LLM_LINK_LE}}, 4, 12, 1},
      {"longer entry: 20 mod 12 = 8", {{20, 24, LLM_LINK_LE}}, 8, 12, 1},
      {"longer entry: 20 mod 12 is not 20", {{20, 24, LLM_LINK_LE}}, 20, 12, 0},
      {"an entry without interval", {{0, 0, LLM_LINK_LE}}, 0, 12, 0},
      {"no interval of our own", {{0, 6, LLM_LINK_LE}}, 0, 0, 0},
      {"the second entry", {{2, 6, LLM_LINK_SYNC0}, {0, 12, LLM_LINK_LE}}, 0, 12, 1},
  };
  for (const Collide& c : collides)
    EXPECT_EQ(LLM_LE_offsetCollides(c.list.data(), static_cast<uint32_t>(c.list.size()), c.offset, c.interval), c.hit)
        << c.what;
  // The count bounds both walks.
  const LLM_LePeriodic two[] = {{0, 6, LLM_LINK_SYNC0}, {4, 12, LLM_LINK_LE}};
  EXPECT_EQ(LLM_LE_offsetCollides(two + 1, 0, 4, 12), 0);
  EXPECT_EQ(LLM_LE_chooseOffsetFromList(two, 1, 12), 4);

  struct Choice {
    const char* what;
    std::vector<LLM_LePeriodic> list;
    uint16_t interval, offset;
  };
  const Choice choices[] = {
      // Synchronous links of 6 slots: the set of their offsets / 2 picks from {4, 0, 4, 2, 2, 0, 0}.
      {"set 2", {{2, 6, LLM_LINK_SYNC0}}, 12, 0},
      {"set 3", {{0, 6, LLM_LINK_SYNC0}, {2, 6, LLM_LINK_SYNC}}, 12, 4},
      {"set 4", {{4, 6, LLM_LINK_SYNC}}, 12, 2},
      {"set 5", {{0, 6, LLM_LINK_SYNC0}, {4, 6, LLM_LINK_SYNC}}, 12, 2},
      {"set 6", {{2, 6, LLM_LINK_SYNC0}, {4, 6, LLM_LINK_SYNC}}, 12, 0},
      {"set 7", {{0, 6, LLM_LINK_SYNC0}, {2, 6, LLM_LINK_SYNC0}, {4, 6, LLM_LINK_SYNC}}, 12, 0},
      {"an LE link on the choice moves it by 6", {{0, 6, LLM_LINK_SYNC0}, {4, 12, LLM_LINK_LE}}, 12, 10},
      {"two LE links move it twice", {{0, 6, LLM_LINK_SYNC0}, {4, 12, LLM_LINK_LE}, {10, 12, LLM_LINK_LE}}, 12, 16},
      {"an LE link first in the list", {{0, 12, LLM_LINK_LE}, {2, 6, LLM_LINK_SYNC0}}, 12, 6},
      {"the walk stops after a link not of 6 slots", {{0, 12, LLM_LINK_SYNC0}, {4, 6, LLM_LINK_SYNC}}, 12, 4},
      // A set of 8 or more falls through to the search from the last entry plus 6.
      {"set 8: 12 mod 12", {{6, 12, LLM_LINK_SYNC0}}, 12, 0},
      // Intervals not compatible with 6: steps of 2 x (interval / 16), 2 below 16.
      {"step 4 at 40 slots", {{0, 40, LLM_LINK_LE}}, 40, 4},
      {"step 2 at 15 slots", {{0, 15, LLM_LINK_LE}}, 15, 2},
      {"step 4 at 32 slots", {{0, 32, LLM_LINK_LE}}, 32, 4},
      {"0 free", {{2, 20, LLM_LINK_LE}}, 20, 0},
      {"seven tries all collide: the seventh", {{0, 2, LLM_LINK_LE}}, 20, 12},
      // Compatible with 6: from the last offset + 6, +6 while the try is below interval / 6, then +2.
      {"6 free", {{0, 24, LLM_LINK_LE}}, 24, 6},
      {"6 and 0 taken, 2 free", {{0, 6, LLM_LINK_LE}}, 12, 2},
      {"seven tries all collide: the last", {{0, 2, LLM_LINK_LE}}, 12, 12},
  };
  for (const Choice& c : choices)
    EXPECT_EQ(LLM_LE_chooseOffsetFromList(c.list.data(), static_cast<uint32_t>(c.list.size()), c.interval), c.offset)
        << c.what;
}

// The new anchor is the first instant of the new interval's offset lattice after
// the old anchor at the instant; the window offset counts whole 1.25 ms from the
// old anchor minus one, and an anchor closer than that moves the instant one
// event earlier with the current interval less one.
FW_TEST(LlmLeUpdate, TheNewAnchorIsTheFirstOfItsOffsetAfterTheOldAnchorAtTheInstant) {
  struct Row {
    uint32_t before;  // ticks from the old anchor at the instant to the new one
    uint16_t instant, window_offset;
  };
  // Interval 27 (54 slots, with 6) alone takes offset 4: the lattice is 8 + 108 k ticks.
  const Row rows[] = {{1, 15, 23}, {3, 16, 0}, {37, 16, 8}, {108, 16, 26}};
  // In the upper half of the clock (bit 27 set) the lattice is taken from the lower half;
  // clocks 162 ticks apart take the same lattice.
  for (const uint32_t upper : {0u, 162u, 0x08000000u}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << row.before << " ticks, clock offset " << upper);
      LeRecords t(0);
      t.piconet.offset.clock = upper;
      LLM_LmRecord lm{};
      t.link.lm = &lm;
      t.r.params.interval = 24;
      t.r.slc.event_counter = 10;
      // The link's master piconet stands as the own one.
      SYS_DB_PiconetRecord* const was = SYS_DB_piconets[SYS_DB_PICONETS - 1];
      SYS_DB_piconets[SYS_DB_PICONETS - 1] = &t.piconet;
      const uint32_t c = SYS_DB_GetPiconetClock(&t.piconet);
      const uint32_t half = c & 0x08000000, cc = c & 0x07FFFFFF;
      ASSERT_LT(cc, 0x07000000u);
      const uint32_t lattice = half + 8 + 108 * (cc / 108 + 1999);
      // Six events of 24 x 1.25 ms (96 ticks each) before the instant.
      lm.anchor = lattice - row.before - 6 * 96;
      LLM_LeParams p = t.r.params;
      p.interval = 27;
      p.instant = 16;
      LLM_LE_placeAnchor(&t.link, &p);
      SYS_DB_piconets[SYS_DB_PICONETS - 1] = was;
      EXPECT_EQ(lm.proc.le_offset, 4);
      EXPECT_EQ(p.anchor, lattice);
      EXPECT_EQ(p.instant, row.instant);
      EXPECT_EQ(p.window_offset, row.window_offset);
      EXPECT_EQ(p.window_size, 2);
    }
  }
}

// The interval of a new parameter set is the largest in the range that the base
// divides or that divides the base: 3 for the host's update and the stored
// request, the peer's preferred periodicity (3 when 0) for its request, the stored
// request's for the host's reply.
FW_TEST(LlmLeUpdate, APendingParameterSetTakesItsIntervalBaseByMode) {
  struct Row {
    uint8_t mode, pdu_periodicity, stored, stored_periodicity;
    uint16_t interval, latency, timeout;
  };
  const Row rows[] = {{0, 8, 0, 0, 27, 3, 500}, {2, 8, 0, 0, 24, 3, 500}, {2, 0, 0, 0, 27, 3, 500},
                      {3, 0, 1, 8, 24, 3, 500}, {3, 8, 0, 0, 27, 3, 500}, {3, 0, 1, 0, 27, 3, 500},
                      {3, 0, 0, 8, 27, 3, 500}, {4, 8, 1, 8, 27, 1, 300}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << int{row.mode} << " stored " << int{row.stored});
    LeRecords t(0);
    LLM_LmRecord lm{};
    t.link.lm = &lm;
    t.r.params.interval = 24;
    t.r.flags = 0x01;
    t.r.has_param_req = row.stored;
    t.r.param_req = {20, 29, 1, 300, row.stored_periodicity, 0, {}};
    // The command's parameters (after the handle) and the request's CtrData share their offsets.
    uint8_t src[28] = {};
    put16(src + 5, 20), put16(src + 7, 29), put16(src + 9, 3), put16(src + 11, 500);
    src[13] = row.pdu_periodicity;
    SYS_DB_PiconetRecord* const was = SYS_DB_piconets[SYS_DB_PICONETS - 1];
    SYS_DB_piconets[SYS_DB_PICONETS - 1] = &t.piconet;
    const uint8_t st = LLM_LE_buildPendingParams(&t.link, src, 16, row.mode);
    SYS_DB_piconets[SYS_DB_PICONETS - 1] = was;
    ASSERT_EQ(st, 0);
    EXPECT_EQ(t.r.pending.interval, row.interval);
    EXPECT_EQ(t.r.pending.latency, row.latency);
    EXPECT_EQ(t.r.pending.timeout, row.timeout);
    EXPECT_EQ(t.r.pending.window_size, 2);
    EXPECT_EQ(t.r.slc.pending.interval, row.interval);
    EXPECT_EQ(t.r.flags & 0x01, 0) << "a set of our own";
  }
}

// The own request stores the host's range and values, no periodicity, the instant and
// the window offset found; the host's reply to the peer's request stores its range
// and values over the peer's and keeps its periodicity and other offsets.
FW_TEST(LlmLeUpdate, TheStoredRequestOfTheHostsUpdateAndOfItsReply) {
  for (const uint8_t mode : {0, 3}) {
    SCOPED_TRACE(int{mode});
    LeRecords t(0);
    LLM_LmRecord lm{};
    t.link.lm = &lm;
    t.r.params.interval = 24;
    t.r.slc.event_counter = 10;
    t.r.has_param_req = mode == 3;
    t.r.param_req = {6, 3200, 0, 3200, 8, 0, {1, 2, 3, 4, 5, 6}};
    uint8_t cmd[16] = {};
    put16(cmd + 5, 20), put16(cmd + 7, 29), put16(cmd + 9, 3), put16(cmd + 11, 500);
    SYS_DB_PiconetRecord* const was = SYS_DB_piconets[SYS_DB_PICONETS - 1];
    SYS_DB_piconets[SYS_DB_PICONETS - 1] = &t.piconet;
    // Interval 27 (base 3) takes the lattice 8 + 108 k, 24 (base 8) 8 + 96 k; the old
    // anchor at the instant 37 ticks before the new one gives a window offset of 8.
    const uint32_t period = mode == 0 ? 108 : 96, c = SYS_DB_GetPiconetClock(&t.piconet), cc = c & 0x07FFFFFF;
    lm.anchor = (c & 0x08000000) + 8 + period * (cc / period + 1999) - 37 - 6 * 96;
    const uint8_t st = LLM_LE_buildParamRequest(&t.link, cmd, 16, mode);
    SYS_DB_piconets[SYS_DB_PICONETS - 1] = was;
    ASSERT_EQ(st, 0);
    const LLM_LeParamRequest& q = t.r.param_req;
    EXPECT_EQ(t.r.has_param_req, 1);
    EXPECT_EQ(q.interval_min, 20);
    EXPECT_EQ(q.interval_max, 29);
    EXPECT_EQ(q.latency, 3);
    EXPECT_EQ(q.timeout, 500);
    EXPECT_EQ(q.periodicity, mode == 0 ? 0 : 8);
    EXPECT_EQ(q.reference_count, 16);
    EXPECT_EQ(q.offset[0], 8);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(q.offset[i], mode == 0 ? 0xFFFF : i + 1) << i;
    EXPECT_EQ(t.r.has_pending, 0) << "a request, not a pending set";
  }
}

TEST(LlmLeUpdate, TheStoredRequestLeavesTheParametersValidOnlyWhenTheyFitIt) {
  LeRecords t(1);
  EXPECT_EQ(LLM_LE_paramsUnchanged(&t.link), 1) << "no stored request";
  EXPECT_EQ(LLM_LE_paramsUnchanged(nullptr), 1);
  t.r.has_param_req = 1;
  t.r.param_req.interval_min = 10, t.r.param_req.interval_max = 20;
  t.r.param_req.latency = 2, t.r.param_req.timeout = 100;
  struct Row {
    uint16_t interval, latency, timeout;
    uint8_t result;
  };
  const Row rows[] = {{10, 2, 100, 0}, {20, 2, 100, 0}, {9, 2, 100, 1}, {21, 2, 100, 1}, {15, 3, 100, 1}, {15, 2, 101, 1}};
  for (const Row& row : rows) {
    t.r.params.interval = row.interval, t.r.params.latency = row.latency, t.r.params.timeout = row.timeout;
    EXPECT_EQ(LLM_LE_paramsUnchanged(&t.link), row.result) << row.interval << " " << row.latency << " " << row.timeout;
  }
}

FW_TEST(LlmLeUpdate, ASlaveTakesThePeersUpdateAndMapAsTheyCome) {
  LeRecords t(1);
  t.r.params.hop_sca = 0xE7;  // hop 7, SCA code 7
  t.r.slc.event_counter = 100;
  // LL_CONNECTION_UPDATE_REQ: WinSize 3, WinOffset 0x0102, Interval 0x0030, Latency 4, Timeout 0x01F4, Instant 0x0080.
  uint8_t upd[16] = {0, 0, 0, 12, 0x00, 3};
  put16(upd + 6, 0x0102), put16(upd + 8, 0x0030), put16(upd + 10, 4), put16(upd + 12, 0x01F4), put16(upd + 14, 0x0080);
  EXPECT_EQ(LLM_LE_anyUpdatePending(), 0);
  ASSERT_EQ(LLM_LE_acceptPeerUpdate(3, &t.link, upd), 0);
  EXPECT_EQ(LLM_LE_anyUpdatePending(), 1);
  const SLC_LeConnParams& p = t.r.slc.pending;
  EXPECT_EQ(p.window_size, 3);
  EXPECT_EQ(p.window_offset, 0x0102);
  EXPECT_EQ(p.interval, 0x0030);
  EXPECT_EQ(p.latency, 4);
  EXPECT_EQ(p.timeout, 0x01F4);
  EXPECT_EQ(p.instant, 0x0080);
  EXPECT_EQ(p.hop, 7);
  EXPECT_EQ(t.r.slc.flags & 0x03, 0x01);
  EXPECT_EQ(t.r.flags & 0x01, 0x01) << "the update comes from the peer";
  EXPECT_EQ(LLM_LE_acceptPeerUpdate(3, &t.link, upd), 0x0C) << "one pending update at a time";

  // LL_CHANNEL_MAP_REQ: ChM with the top bits of the last octet set, Instant 5 (passed: taken as it is).
  uint8_t map[12] = {0, 0, 0, 8, 0x01, 0xFF, 0x0F, 0xF0, 0x55, 0xFF};
  put16(map + 10, 0x0005);
  t.r.flags = 0;
  ASSERT_EQ(LLM_LE_acceptPeerUpdate(1, &t.link, map), 0);
  EXPECT_EQ(t.r.has_pending_map, 1);
  EXPECT_EQ(t.r.flags, 0x01) << "the map comes from the peer";
  const uint8_t want[5] = {0xFF, 0x0F, 0xF0, 0x55, 0x1F};
  EXPECT_EQ(Bytes(t.r.slc.pending_map, t.r.slc.pending_map + 5), Bytes(want, want + 5));
  EXPECT_EQ(t.r.slc.map_instant, 5);
  EXPECT_EQ(t.r.slc.flags & 0x03, 0x03);
  EXPECT_EQ(LLM_LE_acceptPeerUpdate(1, &t.link, map), 0x0C) << "one pending map at a time";
  EXPECT_EQ(LLM_LE_acceptPeerUpdate(1, &t.link, nullptr), 0x0C);

  // A master refuses both, and its own map clears the peer mark.
  t.piconet.role = 0;
  t.r.has_pending = t.r.has_pending_map = 0;
  EXPECT_EQ(LLM_LE_acceptPeerUpdate(1, &t.link, map), 0x0C);
  EXPECT_EQ(LLM_LE_acceptPeerUpdate(3, &t.link, upd), 0x0C);
  ASSERT_EQ(LLM_LE_newChannelMap(&t.link, want, 7, 1), 0);
  EXPECT_EQ(t.r.flags & 0x01, 0);
  EXPECT_EQ(t.r.pending_map.instant, 7);

  uint8_t out[5] = {1, 1, 1, 1, 1};
  std::memcpy(t.r.map.map, want, 5);
  LLM_LE_readChannelMap(&t.link, out);
  EXPECT_EQ(Bytes(out, out + 5), Bytes(want, want + 5));
  LLM_LinkRecord other{};
  LLM_LE_readChannelMap(&other, out);
  EXPECT_EQ(Bytes(out, out + 5), Bytes(5, 0)) << "a link without an LE record reads zeros";
  uint16_t latency = 9, interval = 9;
  t.r.params.latency = 3, t.r.params.interval = 40;
  LLM_LE_connectionTiming(&t.link, &latency, &interval);
  EXPECT_EQ(latency, 3);
  EXPECT_EQ(interval, 40);
  LLM_LE_connectionTiming(&other, &latency, &interval);
  EXPECT_EQ(latency + interval, 0);
}

TEST(LlmLeUpdate, PendingParametersAndTheStoredRequestByMode) {
  LeRecords t(1);
  uint8_t cmd[16] = {};
  EXPECT_EQ(LLM_LE_buildPendingParams(&t.link, nullptr, 1, 1), 0x1F) << "no source";
  EXPECT_EQ(LLM_LE_buildPendingParams(&t.link, nullptr, 1, 0), 0x1F);
  EXPECT_EQ(LLM_LE_buildPendingParams(&t.link, nullptr, 1, 2), 0x1F);
  EXPECT_EQ(LLM_LE_buildPendingParams(&t.link, nullptr, 1, 3), 0x1F);
  EXPECT_EQ(LLM_LE_buildPendingParams(&t.link, cmd, 1, 4), 0x1F) << "no stored request";
  EXPECT_EQ(LLM_LE_buildPendingParams(&t.link, cmd, 1, 5), 0x1F) << "no such mode";
  EXPECT_EQ(t.r.has_pending, 0);
  LLM_LinkRecord other{};
  EXPECT_EQ(LLM_LE_buildPendingParams(&other, cmd, 1, 1), 0x0C);
  EXPECT_EQ(LLM_LE_buildParamRequest(&other, cmd, 1, 1), 0x0C);

  // A received LL_CONNECTION_PARAM_REQ is stored field by field.
  uint8_t req[28] = {0, 0, 0, 24, 0x0F};
  put16(req + 5, 6), put16(req + 7, 24), put16(req + 9, 2), put16(req + 11, 300);
  req[13] = 4;
  put16(req + 14, 0x1234);
  for (int i = 0; i < 6; ++i) put16(req + 16 + 2 * i, static_cast<uint16_t>(i + 1));
  EXPECT_EQ(LLM_LE_buildParamRequest(&t.link, req, 1, 3), 0x0C) << "the reply needs a stored request";
  ASSERT_EQ(LLM_LE_buildParamRequest(&t.link, req, 1, 1), 0);
  const LLM_LeParamRequest& q = t.r.param_req;
  EXPECT_EQ(q.interval_min, 6);
  EXPECT_EQ(q.interval_max, 24);
  EXPECT_EQ(q.latency, 2);
  EXPECT_EQ(q.timeout, 300);
  EXPECT_EQ(q.periodicity, 4);
  EXPECT_EQ(q.reference_count, 0x1234);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(q.offset[i], i + 1) << i;
  EXPECT_EQ(LLM_LE_buildParamRequest(&t.link, req, 1, 1), 0x0C) << "one stored request";
  t.r.has_param_req = 0;
  EXPECT_EQ(LLM_LE_buildParamRequest(&t.link, req, 1, 5), 0);
  EXPECT_EQ(t.r.has_param_req, 1) << "mode 5 changes nothing but keeps a request";
  EXPECT_EQ(q.interval_max, 24);
  t.r.has_param_req = 0;
  EXPECT_EQ(LLM_LE_buildParamRequest(&t.link, req, 1, 2), 0x1E);
  EXPECT_EQ(t.r.has_param_req, 0);
}

TEST(LlmLeUpdate, UpdatesFromTheWrongRoleOrWithAMapPendingAreRefused) {
  LeRecords t(1);
  uint8_t cmd[16] = {};
  uint8_t next = 0xEE;
  EXPECT_EQ(LLM_LE_startChannelMapUpdate(&t.link, cmd), 0x0C) << "slave";
  EXPECT_EQ(LLM_LE_startHostUpdate(&t.link, cmd, &next), 0x0C) << "a slave without the request procedure";
  EXPECT_EQ(next, 0xEE);
  t.piconet.role = 0;
  t.r.has_pending_map = 1;
  EXPECT_EQ(LLM_LE_startChannelMapUpdate(&t.link, cmd), 0x0C) << "a map pending";
  LLM_LinkRecord other{};
  EXPECT_EQ(LLM_LE_startChannelMapUpdate(&other, cmd), 0x0C);
  EXPECT_EQ(LLM_LE_startHostUpdate(&other, cmd, &next), 0x0C);
  LLM_leConnRecords[1].in_use = 1;
  LLM_leConnRecords[1].has_pending = 1;
  EXPECT_EQ(LLM_LE_anyUpdatePending(), 1) << "another link's pending update";
  LLM_leConnRecords[1].in_use = 0;
  EXPECT_EQ(LLM_LE_anyUpdatePending(), 0) << "a record not in use";
}

FW_TEST(LlmLeConn, SeededRandomControlPdusLeaveThePoolFullAndEndLinksOnlyForDefinedReasons) {
  bt_test::Bt bt(chip);
  static uint32_t free_before;
  static std::vector<uint8_t> reasons, allowed;
  llm_test::on_task(chip, [] {
    set_le_features(0x1F);
    free_before = BT_StaticPools[BT_POOL_PDU].free_count;
  });
  std::mt19937 rng(90);
  for (int round = 0; round < 40; ++round) {
    connect_master(chip);
    static std::vector<Bytes> pdus;
    pdus.clear();
    for (int i = 0; i < 25; ++i) {
      Bytes p(1 + rng() % 26);
      for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
      p[0] = static_cast<uint8_t>(p[0] % 0x16);
      pdus.push_back(p);
    }
    llm_test::on_task(chip, [] {
      allowed = {0x22, 0x06, 0x0C, 0x1A, 0x1E, 0x1F, 0x24};  // the link layer's own reasons
      for (const Bytes& p : pdus) {
        if (!LLM_LE_record(g_link)) break;
        if (p.size() == 2 && p[0] == 0x02) allowed.push_back(p[1]);  // the peer's LL_TERMINATE_IND
        from_peer(p, static_cast<int>(p.size()));
        (void)air();
      }
      if (LLM_LeConnRecord* r = LLM_LE_record(g_link)) {
        if (r->conn_state != LLM_LE_CMs_CONN_ACTIVE &&
            std::find(allowed.begin(), allowed.end(), r->reason) == allowed.end())
          reasons.push_back(r->reason);
        while (uint8_t* e = LLM_LE_takeDeferredCommand(g_link)) BT_BufFree(e);
        LLM_lmReleaseLink(g_link->link_index, 0x16, 0);
      }
      LLM_timerReset();
    });
    chip.run_for(5 * bt_test::kMs);
  }
  static uint32_t free_after;
  llm_test::on_task(chip, [] { free_after = BT_StaticPools[BT_POOL_PDU].free_count; });
  EXPECT_EQ(free_after, free_before);
  EXPECT_TRUE(reasons.empty()) << "a link ended with reason " << int(reasons.empty() ? 0 : reasons[0]);
}

FW_TEST(LlmLeUpdate, AHostChannelClassificationBecomesTheMastersChannelMapAtTheInstantAndALaterOneFollows) {
  bt_test::Bt bt(chip);
  connect_master(chip);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  const uint8_t h = g_link->link_index;
  llm_test::on_task(chip, [] { LLM_LE_record(g_link)->slc.event_counter = 10; });
  auto ev = bt_test::exchange(bt, {0x14, 0x20, 5, 0xFF, 0x00, 0xFF, 0x00, 0x1F});
  EXPECT_EQ(ev[0], (Bytes{0x0E, 4, 1, 0x14, 0x20, 0}));
  static std::vector<Bytes> sent;
  static uint8_t engine_map[5], flags;
  llm_test::on_task(chip, [] {
    sent = air();
    std::memcpy(engine_map, LLM_LE_record(g_link)->slc.pending_map, 5);
    flags = LLM_LE_record(g_link)->slc.flags;
  });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Bytes{0x01, 0xFF, 0x00, 0xFF, 0x00, 0x1F, 16, 0})) << "LL_CHANNEL_MAP_REQ, instant 10 + 6";
  EXPECT_EQ(Bytes(engine_map, engine_map + 5), (Bytes{0xFF, 0x00, 0xFF, 0x00, 0x1F}));
  EXPECT_TRUE(flags & 0x02) << "the frame engine switches at the instant";
  // A second classification while the first map is pending marks the link: no
  // PDU now; once the first map is in use, LLM event 17 sends the second.
  ev = bt_test::exchange(bt, {0x14, 0x20, 5, 0x0F, 0x0F, 0x0F, 0x0F, 0x1F});
  EXPECT_EQ(ev[0], (Bytes{0x0E, 4, 1, 0x14, 0x20, 0}));
  llm_test::on_task(chip, [] { sent = air(); });
  EXPECT_TRUE(sent.empty());
  llm_test::on_task(chip, [] {
    note(0x95, 1);  // sent
    note(0x99, 1);  // in use
  });
  ev = bt_test::exchange(bt, {0x15, 0x20, 2, h, 0});
  EXPECT_EQ(ev[0], (Bytes{0x0E, 11, 1, 0x15, 0x20, 0, h, 0, 0xFF, 0x00, 0xFF, 0x00, 0x1F}));
  static uint8_t marked;
  llm_test::on_task(chip, [] {
    sent = air();
    marked = LLM_LE_record(g_link)->map_update_marked;
  });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Bytes{0x01, 0x0F, 0x0F, 0x0F, 0x0F, 0x1F, 16, 0})) << "the second LL_CHANNEL_MAP_REQ";
  EXPECT_EQ(marked, 0);
  llm_test::on_task(chip, [] {
    note(0x95, 1);
    note(0x99, 1);
  });
  ev = bt_test::exchange(bt, {0x15, 0x20, 2, h, 0});
  EXPECT_EQ(ev[0], (Bytes{0x0E, 11, 1, 0x15, 0x20, 0, h, 0, 0x0F, 0x0F, 0x0F, 0x0F, 0x1F}));
  static uint8_t state;
  llm_test::on_task(chip, [] { state = LLM_LE_record(g_link)->ctrl_state; });
  EXPECT_EQ(state, 0);
}

FW_TEST(LlmLeConn, ProceduresTableFallbackPingAndKeyRefresh) {
  bt_test::Bt bt(chip);
  llm_test::on_task(chip, [] { set_le_features(0x17); });  // encryption, parameter request, ext reject, ping
  // Encryption Key Refresh Complete is outside the default event mask.
  (void)bt_test::exchange(bt, {0x01, 0x0C, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F});
  connect_master(chip);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  const uint8_t h = g_link->link_index;
  static std::vector<Bytes> sent;
  static uint8_t role_status;
  llm_test::on_task(chip, [] { role_status = LLM_cxmRoleSwitchRequest(g_link->link_index, 1); });
  EXPECT_EQ(role_status, 0) << "an LE index: nothing built";
  llm_test::on_task(chip, [] { EXPECT_EQ(BT_Queues[BT_Q_LLM_JOBS].head, nullptr); });

  // LL_PING_REQ while a feature exchange waits is answered at once; the exchange goes on.
  (void)bt_test::exchange(bt, {0x16, 0x20, 2, h, 0});
  llm_test::on_task(chip, [] {
    (void)air();
    from_peer({0x12});
    sent = air();
  });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Bytes{0x13}));
  bt.host.events.clear();
  llm_test::on_task(chip, [] { from_peer({0x09, 0x06, 0, 0, 0, 0, 0, 0, 0}); });  // the peer knows the request and ext reject
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(bt.host.events[0][2], 0x04);
  // Both sides know extended reject: a parameter request with Interval_Min 5 gets
  // LL_REJECT_EXT_IND {the rejected opcode, 0x1E}.
  llm_test::on_task(chip, [] {
    from_peer({0x0F, 5, 0, 10, 0, 0, 0, 100, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    sent = air();
  });
  EXPECT_EQ(sent, (std::vector<Bytes>{{0x11, 0x0F, 0x1E}}));

  // The host update goes as LL_CONNECTION_PARAM_REQ; LL_REJECT_IND_EXT 0x1A: LL_CONNECTION_UPDATE_REQ.
  (void)bt_test::exchange(bt, {0x13, 0x20, 14, h, 0, 24, 0, 24, 0, 2, 0, 150, 0, 0, 0, 0, 0});
  llm_test::on_task(chip, [] { sent = air(); });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0], 0x0F);
  EXPECT_EQ(sent[0].size(), 24u);
  llm_test::on_task(chip, [] {
    from_peer({0x11, 0x0F, 0x1A});
    sent = air();
  });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0], 0x00) << "LL_CONNECTION_UPDATE_REQ";
  EXPECT_EQ(sent[0][4] | sent[0][5] << 8, 24);
  EXPECT_EQ(sent[0][6] | sent[0][7] << 8, 2);
  EXPECT_EQ(sent[0][8] | sent[0][9] << 8, 150);
  llm_test::on_task(chip, [] {
    note(0x95, 0);
    note(0x99, 0);
  });

  // Encryption, then a key refresh: Encryption Key Refresh Complete only, counters restarted.
  const uint8_t ltk[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Bytes start = {0x19, 0x20, 28, h, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0};
  start.insert(start.end(), ltk, ltk + 16);
  static const Bytes skds(8, 0x5A);
  auto run_start = [&] {
    llm_test::on_task(chip, [] {
      (void)air();
      Bytes rsp = {0x04};
      rsp.insert(rsp.end(), skds.begin(), skds.end());
      rsp.insert(rsp.end(), {1, 2, 3, 4});
      from_peer(rsp);
      from_peer({0x05});
      (void)air();
      from_peer({0x06});
    });
  };
  (void)bt_test::exchange(bt, start);
  bt.host.events.clear();
  run_start();
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(bt.host.events[0], (Bytes{0x08, 4, 0, h, 0, 1}));
  llm_test::on_task(chip, [] { LLM_LE_cipher(g_link)->tx_counter[0] = 7; });  // packets went out
  (void)bt_test::exchange(bt, start);
  static bool busy_w4_pause, busy_w4_ack;
  llm_test::on_task(chip, [] {
    sent = air();
    busy_w4_pause = LLM_LE_record(g_link)->transfer_flags & 0x08;
    from_peer({0x0B});  // LL_PAUSE_ENC_RSP
    busy_w4_ack = LLM_LE_record(g_link)->transfer_flags & 0x08;
  });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Bytes{0x0A})) << "LL_PAUSE_ENC_REQ";
  EXPECT_FALSE(busy_w4_pause) << "the key still stands while LL_PAUSE_ENC_RSP is awaited";
  EXPECT_TRUE(busy_w4_ack);
  static uint8_t pause_flag;
  llm_test::on_task(chip, [] {
    uint8_t* b = BT_BufQueueGet(&g_link->lm->queues[LLM_Q_LMP_TX]);
    ASSERT_NE(b, nullptr);
    sent = {Bytes(b + 4, b + 4 + (b[3] & 0x1F))};
    pause_flag = b[3] & 0x80;
    BT_BufFree(b);
    note(0x94, 0x0B);  // our LL_PAUSE_ENC_RSP acknowledged: a new LL_ENC_REQ
  });
  EXPECT_EQ(sent[0], (Bytes{0x0B}));
  EXPECT_TRUE(pause_flag);
  static bool held;
  llm_test::on_task(chip, [] { held = SLC_AclHeld(g_link); });
  EXPECT_TRUE(held) << "the host's data waits while the key changes";
  bt.host.events.clear();
  run_start();
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  chip.run_for(5 * bt_test::kMs);
  EXPECT_EQ(bt_test::of_code(bt.host.events, 0x08).size(), 0u) << "no Encryption Change for a refresh";
  ASSERT_EQ(bt_test::of_code(bt.host.events, 0x30).size(), 1u);
  EXPECT_EQ(bt_test::of_code(bt.host.events, 0x30)[0], (Bytes{0x30, 3, 0, h, 0}));
  EXPECT_FALSE(g_link->lm->proc.host_requests & LLM_LE_REQ_REFRESH) << "no Key Refresh Complete left pending";
  llm_test::on_task(chip, [] { held = SLC_AclHeld(g_link); });
  EXPECT_FALSE(held) << "the host's data goes on after the refresh";
  static Bytes counters;
  llm_test::on_task(chip, [] {
    const LLM_LeCipher* k = LLM_LE_cipher(g_link);
    counters.assign(k->tx_counter, k->tx_counter + 5);
  });
  EXPECT_EQ(counters, (Bytes{0, 0, 0, 0, 0x80})) << "restarted with the master's direction bit";

  // The payload-timeout sweep's LE ping (its procedure 119) goes as LL_PING_REQ.
  llm_test::on_task(chip, [] {
    (void)air();
    LLM_startLmProcedure(g_link->lm, 119, 0);
    sent = air();
  });
  EXPECT_EQ(sent, (std::vector<Bytes>{{0x12}})) << "LL_PING_REQ";
}

// A master link with LE encryption on whose host asked to start encryption
// (LE Enable Encryption, key bytes 0x11); the host's events are cleared.
void start_encryption_as_master(sim::Chip& chip, bt_test::Bt& bt, uint8_t* h) {
  llm_test::on_task(chip, [] { set_le_features(0x01); });
  connect_master(chip);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  *h = g_link->link_index;
  Bytes start = {0x19, 0x20, 28, *h, 0};
  start.resize(3 + 28, 0x11);
  (void)bt_test::exchange(bt, start);
  bt.host.events.clear();
}

FW_TEST(LlmLeEnc, NoAnswerIn40SecondsReportsAndDetachesWith0x22) {
  bt_test::Bt bt(chip);
  uint8_t h = 0;
  ASSERT_NO_FATAL_FAILURE(start_encryption_as_master(chip, bt, &h));
  ASSERT_TRUE(wait_events_heard(chip, bt, 2, 45000));
  ASSERT_EQ(bt_test::of_code(bt.host.events, 0x08).size(), 1u);
  EXPECT_EQ(bt_test::of_code(bt.host.events, 0x08)[0], (Bytes{0x08, 4, 0x22, h, 0, 0}));
  ASSERT_EQ(bt_test::of_code(bt.host.events, 0x05).size(), 1u);
  EXPECT_EQ(bt_test::of_code(bt.host.events, 0x05)[0][5], 0x22);
}

// A link that cannot get its LE connection record leaves nothing taken: its link
// index, the piconet it took for a slave link and its records all go back, and
// the next link after a record is freed is made.
FW_TEST(LlmLeConn, ALinkWithoutAConnectionRecordGivesBackWhatItTook) {
  bt_test::Bt bt(chip);
  static uint32_t indexes_before, indexes_after, piconets_before, piconets_after, made_after;
  static bool failed;
  llm_test::on_task(chip, [] {
    bool was[LLM_LE_CONN_RECORDS];
    for (size_t i = 0; i < LLM_LE_CONN_RECORDS; ++i) {
      was[i] = LLM_leConnRecords[i].in_use;
      LLM_leConnRecords[i].in_use = 1;
    }
    indexes_before = LLM_indexSetFreeCount(&LLM_linkIndexes);
    piconets_before = LLM_indexSetFreeCount(&LLM_piconetSlots);
    failed = LLM_leCreateLink(kPeer, nullptr) == nullptr;
    indexes_after = LLM_indexSetFreeCount(&LLM_linkIndexes);
    piconets_after = LLM_indexSetFreeCount(&LLM_piconetSlots);
    for (size_t i = 0; i < LLM_LE_CONN_RECORDS; ++i) LLM_leConnRecords[i].in_use = was[i];
    made_after = LLM_leCreateLink(kPeer, nullptr) != nullptr;
  });
  EXPECT_TRUE(failed);
  EXPECT_EQ(indexes_after, indexes_before);
  EXPECT_EQ(piconets_after, piconets_before);
  EXPECT_EQ(made_after, 1u);
}

namespace {
// The Core's sample values for LE encryption, least significant octet first as
// they travel: Rand, EDIV, SKDm, IVm of the master's LL_ENC_REQ, and the LTK.
const Bytes kSampleEncReq = {0x03, 0x90, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x74, 0x24,
                             0x13, 0x02, 0xF1, 0xE0, 0xDF, 0xCE, 0xBD, 0xAC, 0x24, 0xAB, 0xDC, 0xBA};
const uint8_t kSampleLtk[16] = {0xBF, 0x01, 0xFB, 0x9D, 0x4E, 0xF3, 0xBC, 0x36,
                                0xD8, 0x74, 0xF5, 0x39, 0x41, 0x38, 0x68, 0x4C};
// The encryption-change-in-progress mark the baseband reads.
bool enc_busy() { return LLM_LE_record(g_link)->transfer_flags & 0x08; }

// A connected slave link that got the master's LL_ENC_REQ; `rsp` is its LL_ENC_RSP.
// With `ext` both sides know extended reject (the master's LL_FEATURE_REQ first).
void slave_gets_enc_req(sim::Chip& chip, bt_test::Bt& bt, Bytes* rsp, bool ext = false) {
  static bool both_ext;
  both_ext = ext;
  llm_test::on_task(chip, [] {
    set_le_features(both_ext ? 0x05 : 0x01);
    g_link = connect_slave(0);
    ASSERT_NE(g_link, nullptr);
    LLM_LE_connected(g_link);
  });
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  bt.host.events.clear();
  static std::vector<Bytes> sent;
  llm_test::on_task(chip, [] {
    if (both_ext) {
      from_peer({0x08, 0x05, 0, 0, 0, 0, 0, 0, 0});
      (void)air();
    }
    from_peer(kSampleEncReq);
    sent = air();
  });
  ASSERT_EQ(sent.size(), 1u);
  *rsp = sent[0];
}
Bytes ltk_reply(uint8_t h) {
  Bytes cmd = {0x1A, 0x20, 18, h, 0};
  cmd.insert(cmd.end(), kSampleLtk, kSampleLtk + 16);
  return cmd;
}
}  // namespace

TEST(LlmLeEnc, TheCoresSampleSessionKey) {
  // SKD = SKDs || SKDm and the LTK, most significant octet first; SK as published
  // (66C6C2278E3B8E053E7EA326521BAD99 least significant octet first).
  const uint8_t ltk[16] = {0x4C, 0x68, 0x38, 0x41, 0x39, 0xF5, 0x74, 0xD8, 0x36, 0xBC, 0xF3, 0x4E, 0x9D, 0xFB, 0x01, 0xBF};
  const uint8_t skd[16] = {0x02, 0x13, 0x24, 0x35, 0x46, 0x57, 0x68, 0x79, 0xAC, 0xBD, 0xCE, 0xDF, 0xE0, 0xF1, 0x02, 0x13};
  uint8_t sk[16];
  LLM_LE_sessionKey(sk, ltk, skd);
  EXPECT_EQ(Bytes(sk, sk + 16), (Bytes{0x99, 0xAD, 0x1B, 0x52, 0x26, 0xA3, 0x7E, 0x3E, 0x05, 0x8E, 0x3B, 0x8E, 0x27, 0xC2, 0xC6, 0x66}));
}

// The slave's start: LE Long Term Key Request with the PDU's Rand and EDIV; with
// the host's key the engine holds SK = e(LTK, SKDs || SKDm), IV = IVm || IVs and
// the receive counter's direction bit; receive is sealed first (LL_START_ENC_REQ
// goes plain), both at the master's LL_START_ENC_RSP. Then the master's pause and
// a new LL_ENC_REQ refresh the key (Key Refresh Complete only); a refresh the host
// has no key for ends the link with 0x06.
FW_TEST(LlmLeEnc, TheSlaveStartsAndRefreshesOnTheMastersRequests) {
  bt_test::Bt bt(chip);
  // Encryption Key Refresh Complete is outside the default event mask.
  (void)bt_test::exchange(bt, {0x01, 0x0C, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F});
  Bytes rsp;
  slave_gets_enc_req(chip, bt, &rsp);
  const uint8_t h = g_link->link_index;
  ASSERT_EQ(rsp.size(), 13u);
  EXPECT_EQ(rsp[0], 0x04) << "LL_ENC_RSP";
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(bt.host.events[0], (Bytes{0x3E, 13, 0x05, h, 0, 0x90, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x74, 0x24}));
  static bool busy, mark;
  static uint8_t bits;
  llm_test::on_task(chip, [] {
    busy = enc_busy();
    mark = g_link->lm->proc.conn_flags & 0x04;
  });
  EXPECT_TRUE(busy) << "waiting for the key";
  EXPECT_FALSE(mark) << "the encryption-pause mark is off while the key changes";

  auto ev = bt_test::exchange(bt, ltk_reply(h));
  EXPECT_EQ(ev.at(0), (Bytes{0x0E, 6, 1, 0x1A, 0x20, 0, h, 0}));
  static std::vector<Bytes> sent;
  static Bytes key, iv, rx, tx;
  static uint8_t reload;
  auto read_engine = [&] {
    llm_test::on_task(chip, [] {
      sent = air();
      const PFAL_CRYPTO_LeRecord& e = LLM_LE_record(g_link)->engine;
      key.assign(e.key, e.key + 16);
      iv.assign(e.iv, e.iv + 8);
      rx.assign(e.rx_counter, e.rx_counter + 5);
      tx.assign(e.tx_counter, e.tx_counter + 5);
      bits = g_link->flag_word & 3;
      reload = g_link->lm->proc.conn_flags & 0x40;
      busy = enc_busy();
    });
  };
  read_engine();
  Bytes skd = reversed(rsp.data() + 1, 8);  // SKDs, then SKDm of the sample
  skd.insert(skd.end(), {0xAC, 0xBD, 0xCE, 0xDF, 0xE0, 0xF1, 0x02, 0x13});
  const Bytes ltk_msb = reversed(kSampleLtk, 16);
  EXPECT_EQ(key, aes128(ltk_msb.data(), skd.data()));
  Bytes want_iv = {0x24, 0xAB, 0xDC, 0xBA};
  want_iv.insert(want_iv.end(), rsp.begin() + 9, rsp.end());
  EXPECT_EQ(iv, want_iv) << "IVm || IVs";
  EXPECT_EQ(rx, (Bytes{0, 0, 0, 0, 0x80})) << "the slave receives master to slave";
  EXPECT_EQ(tx, (Bytes{0, 0, 0, 0, 0}));
  EXPECT_EQ(sent, (std::vector<Bytes>{{0x05}})) << "LL_START_ENC_REQ";
  EXPECT_EQ(bits, 2) << "TX_OFF:RX_ON";
  EXPECT_TRUE(reload);
  EXPECT_TRUE(busy);
  EXPECT_TRUE(bt_test::of_code(bt.host.events, 0x08).empty()) << "not before LL_START_ENC_RSP";

  bt.host.events.clear();
  llm_test::on_task(chip, [] {
    from_peer({0x06});
    sent = air();
    bits = g_link->flag_word & 3;
    busy = enc_busy();
    mark = g_link->lm->proc.conn_flags & 0x04;
  });
  EXPECT_EQ(sent, (std::vector<Bytes>{{0x06}})) << "LL_START_ENC_RSP";
  EXPECT_EQ(bits, 3);
  EXPECT_FALSE(busy);
  EXPECT_TRUE(mark) << "on again once both ways are sealed";
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(bt.host.events[0], (Bytes{0x08, 4, 0, h, 0, 1}));

  // The master pauses: LL_PAUSE_ENC_RSP still sealed, then both off at the master's.
  static uint8_t bits_paused;
  llm_test::on_task(chip, [] {
    LLM_LE_cipher(g_link)->rx_counter[0] = 9;  // packets came in
    from_peer({0x0A});
    sent = air();
    bits = g_link->flag_word & 3;
    busy = enc_busy();
    mark = g_link->lm->proc.conn_flags & 0x04;
    from_peer({0x0B});
    bits_paused = g_link->flag_word & 3;
  });
  EXPECT_EQ(sent, (std::vector<Bytes>{{0x0B}})) << "LL_PAUSE_ENC_RSP";
  EXPECT_EQ(bits, 1) << "TX_ON:RX_OFF";
  EXPECT_TRUE(busy);
  EXPECT_FALSE(mark) << "off for the pause";
  EXPECT_EQ(bits_paused, 0) << "TX_OFF:RX_OFF";
  bt.host.events.clear();
  llm_test::on_task(chip, [] {
    from_peer(kSampleEncReq);
    (void)air();
  });
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(bt.host.events[0][2], 0x05) << "LE Long Term Key Request";
  bt.host.events.clear();
  (void)bt_test::exchange(bt, ltk_reply(h));
  read_engine();
  EXPECT_EQ(rx, (Bytes{0, 0, 0, 0, 0x80})) << "restarted with the direction bit";
  EXPECT_EQ(bits, 2);
  llm_test::on_task(chip, [] {
    from_peer({0x06});
    sent = air();
  });
  EXPECT_EQ(sent, (std::vector<Bytes>{{0x06}}));
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  chip.run_for(5 * bt_test::kMs);
  EXPECT_TRUE(bt_test::of_code(bt.host.events, 0x08).empty()) << "no Encryption Change for a refresh";
  ASSERT_EQ(bt_test::of_code(bt.host.events, 0x30).size(), 1u);
  EXPECT_EQ(bt_test::of_code(bt.host.events, 0x30)[0], (Bytes{0x30, 3, 0, h, 0}));

  // A refresh without a key: the link ends with 0x06.
  llm_test::on_task(chip, [] {
    from_peer({0x0A});
    from_peer({0x0B});
    from_peer(kSampleEncReq);
    (void)air();
  });
  (void)bt_test::exchange(bt, {0x1B, 0x20, 2, h, 0});
  llm_test::on_task(chip, [] { sent = air(); });
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), (Bytes{0x02, 0x06})) << "LL_TERMINATE_IND";
}

// The slave's timer restarts at the host's answer: with the key given but no
// LL_START_ENC_RSP, or with its refusal never acknowledged, the link ends with
// 0x22 40 s later; the host gets no Encryption Change from the slave's start.
namespace {
void slave_left_waiting(sim::Chip& chip, bool key) {
  bt_test::Bt bt(chip);
  Bytes rsp;
  slave_gets_enc_req(chip, bt, &rsp, !key);
  const uint8_t h = g_link->link_index;
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  bt.host.events.clear();
  EXPECT_FALSE(wait_events_heard(chip, bt, 1, 10000)) << "the host answers 10 s later";
  (void)bt_test::exchange(bt, key ? ltk_reply(h) : Bytes{0x1B, 0x20, 2, h, 0});
  static bool busy;
  static std::vector<Bytes> sent;
  llm_test::on_task(chip, [] {
    sent = air();
    busy = enc_busy();
  });
  EXPECT_EQ(busy, key) << "a refusal awaiting its acknowledgement is no encryption change";
  if (!key) {
    EXPECT_EQ(sent, (std::vector<Bytes>{{0x11, 0x03, 0x06}})) << "LL_REJECT_EXT_IND naming LL_ENC_REQ";
  }
  bt.host.events.clear();
  EXPECT_FALSE(wait_events_heard(chip, bt, 1, 39000)) << "within 40 s";
  ASSERT_TRUE(wait_events_heard(chip, bt, 1, 3000));
  chip.run_for(10 * bt_test::kMs);
  bt.host.collect();
  EXPECT_TRUE(bt_test::of_code(bt.host.events, 0x08).empty());
  ASSERT_EQ(bt_test::of_code(bt.host.events, 0x05).size(), 1u);
  EXPECT_EQ(bt_test::of_code(bt.host.events, 0x05)[0], (Bytes{0x05, 4, 0, h, 0, 0x22}));
}
}  // namespace

FW_TEST(LlmLeEnc, ASlaveWithTheKeyButNoStartEncRspDetachesWith0x22) { slave_left_waiting(chip, true); }
FW_TEST(LlmLeEnc, ASlaveWhoseRefusalIsNeverAcknowledgedDetachesWith0x22) { slave_left_waiting(chip, false); }

// The peer slave refusing after its LL_ENC_RSP (LL_REJECT_IND 0x06 while the
// master waits for LL_START_ENC_REQ): Encryption Change with the peer's code, and
// the link stays unencrypted.
FW_TEST(LlmLeEnc, APeerRefusalAfterItsEncRspEndsTheStartWithItsCode) {
  bt_test::Bt bt(chip);
  uint8_t h = 0;
  ASSERT_NO_FATAL_FAILURE(start_encryption_as_master(chip, bt, &h));
  static uint8_t bits;
  llm_test::on_task(chip, [] {
    (void)air();
    from_peer({0x04, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9});
    from_peer({0x0D, 0x06});
    bits = g_link->flag_word & 3;
  });
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(bt_test::of_code(bt.host.events, 0x08).at(0), (Bytes{0x08, 4, 0x06, h, 0, 0}));
  EXPECT_EQ(bits, 0);
}

// A refresh the host cannot be asked about (LE Long Term Key Request masked off):
// the slave answers the new LL_ENC_REQ and ends the link with 0x06.
FW_TEST(LlmLeEnc, ARefreshWithoutTheKeyRequestEventEndsTheLinkWith0x06) {
  bt_test::Bt bt(chip);
  Bytes rsp;
  slave_gets_enc_req(chip, bt, &rsp);
  const uint8_t h = g_link->link_index;
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  (void)bt_test::exchange(bt, ltk_reply(h));
  static std::vector<Bytes> sent;
  llm_test::on_task(chip, [] {
    (void)air();
    from_peer({0x06});
    (void)air();
  });
  // LE event mask without bit 4 (LE Long Term Key Request).
  auto ev = bt_test::exchange(bt, {0x01, 0x20, 8, 0x0F, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(bt_test::of_code(ev, 0x0E).at(0), (Bytes{0x0E, 4, 1, 0x01, 0x20, 0}));
  llm_test::on_task(chip, [] {
    from_peer({0x0A});
    from_peer({0x0B});
    (void)air();
    from_peer(kSampleEncReq);
    sent = air();
  });
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front()[0], 0x04) << "LL_ENC_RSP";
  EXPECT_EQ(sent.back(), (Bytes{0x02, 0x06})) << "LL_TERMINATE_IND";
}
