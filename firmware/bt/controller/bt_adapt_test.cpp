// Packet-type adaptation on link records of a booted firmware: the rate-to-types
// table, the EDR pick, the basic-rate ladder with its LMP_preferred_rate, the
// three-changes-per-tick limit in rotating order, and the quality filter.
#include <gtest/gtest.h>

#include <vector>

#include "bt_adapt.h"
#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "firmware_test.h"
#include "llm_data.h"
#include "llm_lmp_test_support.h"
#include "llm_packet_types.h"
#include "llm_test_task.h"

namespace {

// The LMP_preferred_rate PDUs sent on the connection: {opcode 36, value}.
std::vector<std::pair<uint8_t, uint8_t>> queued_rates(LLM_LmRecord* conn) {
  std::vector<std::pair<uint8_t, uint8_t>> out;
  for (const lmp_test::Pdu& p : lmp_test::sent(conn))
    if (p.size() >= 2 && (p[0] >> 1) == 36) out.emplace_back(36, p[1]);
  return out;
}

// The one link of a ladder test, made on its first case, with what it sent so far taken.
LLM_LmRecord* ladder_link() {
  static LLM_LmRecord* conn;
  if (!conn) conn = lmp_test::make_link(true, 1);
  (void)lmp_test::sent(conn);
  return conn;
}

}  // namespace

TEST(BtAdapt, PreferredRateMasksAndEdrPick) {
  struct Case {
    uint8_t rate;
    uint16_t mask;
  };
  const Case cases[] = {
      {0x00, 0x4408 | 0x0008}, {0x17, 0xCC18 | 0x330E},  // state 7 | 16: v & 7 = 7, v >> 3 = 2
      {0x13, 0x0018 | 0x330E}, {0x09, 0xCC18 | 0x110A}, {0x29, 0xCC18 | 0x000A},
      {0x31, 0xCC18 | 0x000E}, {0x49, 0xCC18 | 0x010A}, {0x51, 0xCC18 | 0x030E}, {0x71, 0xCC18 | 0x330E},
  };
  for (const Case& c : cases) EXPECT_EQ(hif_server_AclPacketTypeMask(c.rate), c.mask) << std::hex << int{c.rate};
  EXPECT_EQ(BT_EdrPick(BT_EDR_DOWN, 0x0000), 5);
  EXPECT_EQ(BT_EdrPick(BT_EDR_DOWN, 0xCC18), 5) << "no EDR type in the mask";
  EXPECT_EQ(BT_EdrPick(BT_EDR_DOWN, 0x0004), 6);
  EXPECT_EQ(BT_EdrPick(BT_EDR_DOWN, 0x3306), 14);
  EXPECT_EQ(BT_EdrPick(BT_EDR_DOWN, 0x1106), 13);
  EXPECT_EQ(BT_EdrPick(BT_EDR_UP, 0x2200), 10);
  EXPECT_EQ(BT_EdrPick(BT_EDR_UP, 0x3306), 5);
  EXPECT_EQ(BT_EdrPick(BT_EDR_UP, 0x0000), 0);
}

// State 5 with R = 1000 moves to 7 and sends 0x17; R = 1001 stays; state 2 with DM
// payload bits below 12500 moves to 3 (A counts 0); counters as large as a long run
// gives do not overflow the rate.
FW_TEST(BtAdapt, BasicLadderSteps) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* what;
    uint8_t state;
    uint32_t counters[6];
    uint8_t next;
    bool sent;
  };
  static const Case kCases[] = {
      {"state 5, R 1000", 5, {0, 0, 9000, 0, 1000, 0}, 7, true},
      {"state 5, R 1001", 5, {0, 0, 8999, 0, 1001, 0}, 5, false},
      {"state 2, DM bits below 12500", 2, {12000, 5000, 0, 10, 90, 0}, 3, true},
      {"state 7, R 1801 in large counters", 7, {0, 0, 3279600000u, 0, 720400000u, 0}, 5, true},
      {"no traffic of the family: nothing, counters kept", 5, {0, 0, 0, 7, 0, 3}, 5, false},
  };
  static const Case* now;
  static uint8_t state;
  static uint32_t sent, left;
  static std::vector<std::pair<uint8_t, uint8_t>> rates;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    now = &c;
    llm_test::on_task(chip, [] {
      LLM_LmRecord* conn = ladder_link();
      LLM_LinkRecord* l = conn->link;
      l->adapt_flags = BT_ADAPT_ENABLED;
      l->adapt_mode = 0;
      l->adapt_state = now->state;
      for (int i = 0; i < 6; ++i) l->adapt_counters[i] = now->counters[i];
      sent = BT_RateStepBasic(l);
      state = l->adapt_state;
      left = l->adapt_counters[3] + l->adapt_counters[5];
      rates = queued_rates(conn);
    });
    EXPECT_EQ(state, c.next);
    EXPECT_EQ(sent, c.sent ? 1u : 0u);
    if (c.sent) {
      ASSERT_EQ(rates.size(), 1u);
      EXPECT_EQ(rates[0].second, c.next | 16);
    } else {
      EXPECT_TRUE(rates.empty());
    }
    if (!c.sent && c.counters[2] == 0 && c.counters[4] == 0) {
      EXPECT_EQ(left, 10u);
    }
  }
}

// The EDR ladder with every EDR type allowed: R = 10000 x bad / (good + bad) at its
// bounds, the signal above item 42's word 3 or not; up takes the slowest listed
// type present, down the fastest; a change sends state x 8 + 1.
FW_TEST(BtAdapt, EdrLadderSteps) {
  bt_test::Bt bt(chip);
  struct Case {
    uint8_t state;
    uint32_t rate;  // bad packets of 10000
    bool above;
    uint8_t next;
  };
  static const Case kCases[] = {
      {5, 0, true, 6},      {5, 0, false, 9},     {5, 940, false, 9},   {5, 941, false, 5},
      {6, 0, false, 10},    {6, 3330, false, 6},  {6, 3331, false, 5},  {9, 1490, false, 13},
      {9, 1491, true, 9},   {9, 5481, true, 6},   {9, 5481, false, 9},  {9, 7340, false, 9},
      {9, 7341, false, 5},  {10, 1800, false, 14}, {10, 1801, false, 10}, {10, 3330, false, 10},
      {10, 3331, false, 9}, {10, 6670, false, 9}, {10, 6671, false, 6}, {13, 0, true, 14},
      {13, 0, false, 13},   {13, 3331, false, 9}, {14, 3330, false, 14}, {14, 3331, false, 10},
  };
  static const Case* now;
  static uint8_t state;
  static uint32_t sent;
  static uint16_t allowed;
  static std::vector<std::pair<uint8_t, uint8_t>> rates;
  for (const Case& c : kCases) {
    SCOPED_TRACE("state " + std::to_string(c.state) + ", R " + std::to_string(c.rate) + (c.above ? ", above" : ""));
    now = &c;
    llm_test::on_task(chip, [] {
      LLM_LmRecord* conn = ladder_link();
      LLM_LinkRecord* l = conn->link;
      for (uint8_t& b : conn->proc.remote_features) b = 0xFF;
      allowed = LLM_getRemoteFeatureBits(LLM_getLocalFeatures()) & 0x3306;
      const uint8_t* item = BT_CFG_Item(42);
      const uint32_t word = item ? uint32_t{item[12]} | item[13] << 8 | item[14] << 16 | uint32_t{item[15]} << 24 : 0;
      l->adapt_signal = now->above ? word + 1 : word;
      l->adapt_flags = BT_ADAPT_ENABLED;
      l->adapt_mode = 1;
      l->adapt_state = now->state;
      for (uint32_t& k : l->adapt_counters) k = 0;
      l->adapt_counters[2] = 10000 - now->rate;
      l->adapt_counters[4] = now->rate;
      sent = BT_RateStepEdr(l);
      state = l->adapt_state;
      rates = queued_rates(conn);
    });
    ASSERT_EQ(allowed, 0x3306) << "every EDR type allowed by the local features";
    EXPECT_EQ(state, c.next);
    EXPECT_EQ(sent, c.next != c.state ? 1u : 0u);
    if (c.next != c.state) {
      ASSERT_EQ(rates.size(), 1u);
      EXPECT_EQ(rates[0].second, c.next * 8 + 1);
    } else {
      EXPECT_TRUE(rates.empty());
    }
  }
}

// Five links due at once: three change in the first tick, the other two in the next,
// the evaluation going on from where it stopped.
FW_TEST(BtAdapt, AtMostThreeChangesPerTickInRotatingOrder) {
  bt_test::Bt bt(chip);
  static std::vector<uint8_t> after_first, after_second;
  llm_test::on_task(chip, [] {
    BT_CFG_ItemForWrite(95)[10] = 1;
    std::vector<LLM_LinkRecord*> links;
    for (uint16_t h = 1; h <= 5; ++h) {
      LLM_LmRecord* conn = lmp_test::make_link(true, h);
      if (!conn) return;
      LLM_LinkRecord* l = conn->link;
      l->adapt_flags = BT_ADAPT_ENABLED;
      l->adapt_state = 5;
      l->adapt_counters[2] = 100;  // R = 0: to 7
      links.push_back(l);
    }
    BT_adaptStart = 0;
    BT_AdaptTick();
    for (LLM_LinkRecord* l : links) after_first.push_back(l->adapt_state);
    for (LLM_LinkRecord* l : links)
      if (l->adapt_state == 5) l->adapt_counters[2] = 100;
    BT_AdaptTick();
    for (LLM_LinkRecord* l : links) after_second.push_back(l->adapt_state);
  });
  EXPECT_EQ(after_first, (std::vector<uint8_t>{7, 7, 7, 5, 5}));
  EXPECT_EQ(after_second, (std::vector<uint8_t>{7, 7, 7, 7, 7}));
}

// A run of samples of 0 lowers the quality ever faster, up to the maximum
// multiplier; crossing the low threshold notifies the link manager once.
FW_TEST(BtAdapt, QualityFallsFasterUpToTheMaximumMultiplier) {
  bt_test::Bt bt(chip);
  static std::vector<uint16_t> q;
  static std::vector<uint8_t> mult;
  static uint8_t state;
  llm_test::on_task(chip, [] {
    uint8_t* i95 = BT_CFG_ItemForWrite(95);
    i95[12] = 0x00, i95[13] = 0x04;  // weight 1024 (1/32)
    i95[14] = 0x00, i95[15] = 0x70;  // high 0x7000
    i95[16] = 0x00, i95[17] = 0x60;  // low 0x6000
    i95[18] = 4;
    i95[19] = 1;
    LLM_LmRecord* conn = lmp_test::make_link(true, 1);
    LLM_LinkRecord* l = conn->link;
    BT_QualityInit(l);
    for (int i = 0; i < 8; ++i) {
      l->quality_sample = 0x80;
      BT_QualityUpdate(l);
      q.push_back(l->quality);
      mult.push_back(l->quality_multiplier);
    }
    state = l->quality_state;
  });
  ASSERT_EQ(q.size(), 8u);
  EXPECT_EQ(mult, (std::vector<uint8_t>{2, 3, 4, 4, 4, 4, 4, 4}));
  uint32_t prev_drop = 0, prev = 32768;
  for (size_t i = 0; i < 3; ++i) {
    const uint32_t drop = prev - q[i];
    EXPECT_GT(drop, prev_drop) << i;
    prev_drop = drop;
    prev = q[i];
  }
  EXPECT_LT(q[7], 0x6000);
  EXPECT_EQ(state, 1);
}

// The packet-type-table procedure: the peer's request for the EDR table when the
// devices share no EDR type is refused with 0x20; a master that has sent its own
// request refuses the peer's with 0x23 (collision), and a failure ends the wait.
FW_TEST(BtAdapt, PacketTypeTableRequestsRefusedAndColliding) {
  bt_test::Bt bt(chip);
  static std::vector<lmp_test::Pdu> refused, own, collision;
  static uint8_t state_waiting, state_after;
  llm_test::on_task(chip, [] {
    LLM_LmRecord* conn = lmp_test::make_link(true, 1);
    const uint8_t peer = lmp_test::peer_tid(conn);
    (void)lmp_test::sent(conn);
    lmp_test::rx(conn, lmp_test::ext(11, peer, {1}));  // through the LMP dispatcher
    refused = lmp_test::sent(conn);
    const uint8_t local[4] = {0, 0, 0x18, 0x00};
    (void)BT_PttProcedure(conn, 115, local);
    own = lmp_test::sent(conn);
    state_waiting = BT_PttState(conn->link);
    lmp_test::rx(conn, lmp_test::ext(11, peer, {0}));
    collision = lmp_test::sent(conn);
    (void)BT_PttProcedure(conn, 119, nullptr);
    state_after = BT_PttState(conn->link);
  });
  const uint8_t peer_tid = 1;  // the peer of a master link starts with tid 1
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0], (lmp_test::Pdu{static_cast<uint8_t>(127 << 1 | peer_tid), 2, 127, 11, 0x20}));
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0], (lmp_test::Pdu{127 << 1 | 0, 11, 1}));
  EXPECT_EQ(state_waiting, 34);
  ASSERT_EQ(collision.size(), 1u);
  EXPECT_EQ(collision[0], (lmp_test::Pdu{static_cast<uint8_t>(127 << 1 | peer_tid), 2, 127, 11, 0x23}));
  EXPECT_EQ(state_after, 0);
}
