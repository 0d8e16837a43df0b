#include <gtest/gtest.h>

#include <vector>

#include "bt_buf.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_conndb.h"
#include "llm_lmp.h"
#include "llm_lmp_test_support.h"
#include "llm_pending.h"
#include "llm_test_support.h"
#include "llm_timer.h"
#include "sys_db.h"

using namespace llm_test;

namespace {
// An LMP PDU buffer of link 1: {link, length, opcode << 1 | tid, parameters}.
std::vector<uint8_t> pdu(uint8_t opcode, uint8_t tid, std::vector<uint8_t> params = {}) {
  params.insert(params.begin(), {1, static_cast<uint8_t>(params.size() + 1), static_cast<uint8_t>(opcode << 1 | tid)});
  return params;
}
LLM_LinkRecord g_link;
LLM_LinkRecord* link1() {
  g_link = {};
  g_link.link_index = 1;
  g_link.piconet = SYS_DB_piconets[3];  // the own piconet: master, initiator tid 0
  LLM_linkTable[1] = {&g_link, LLM_LINK_ACL};
  return &g_link;
}
void tx(const std::vector<uint8_t>& p, LLM_LinkRecord* l) { LLM_timerOnLmpTx(p.data(), p.size(), l); }
void rx(const std::vector<uint8_t>& p, LLM_LinkRecord* l) { LLM_timerOnLmpRx(p.data(), p.size(), l); }
uint32_t armed() { return LLM_TIMER_SLOTS - LLM_timerFreeSlots(); }
}  // namespace

FW_TEST(LlmTimer, LmpResponseTimersFollowRequestsAndTheirAnswers) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LinkRecord* l = link1();
    tx(pdu(1, 0, {0}), l);  // LMP_name_req
    tx(pdu(1, 0, {0}), l);  // the same again: one slot, restarted
    EXPECT_EQ(armed(), 1u);
    tx(pdu(37, 0, {9, 0, 0, 0, 0}), l);  // LMP_version_req
    tx(pdu(127, 0, {3, 1}), l);         // LMP_features_req_ext
    tx(pdu(8, 0, std::vector<uint8_t>(16)), l);  // LMP_in_rand: the untyped timer
    EXPECT_EQ(armed(), 4u);
    rx(pdu(3, 0, {37}), l);  // LMP_accepted(version_req): that one and the untyped one
    EXPECT_EQ(armed(), 2u);
    rx(pdu(127, 0, {4, 1, 0}), l);  // LMP_features_res_ext
    EXPECT_EQ(armed(), 1u);
    EXPECT_EQ(LLM_timers[0].kind, LLM_TK_LMP_RESPONSE);
    EXPECT_EQ(LLM_timers[0].key[0], 1);
    rx(pdu(2, 1, {0}), l);  // a name_res with the other tid answers nothing
    EXPECT_EQ(armed(), 1u);
    rx(pdu(2, 0, {0}), l);
    EXPECT_EQ(armed(), 0u);
    // Short PDUs are ignored, not read past.
    tx({1, 1}, l);
    rx({1, 1, 127 << 1}, l);
    EXPECT_EQ(armed(), 0u);
  });
}

// Every listed request arms the keyed response timer (kind 0x47) with {opcode,
// extended opcode, tid, 0}; the listed answer stops it.
FW_TEST(LlmTimer, EachListedRequestArmsItsKeyedTimerAndItsAnswerStopsIt) {
  auto host = boot(chip);
  struct Case {
    std::vector<uint8_t> request, answer;
    uint8_t key0, key1;
  };
  std::vector<Case> cases;
  const uint8_t kKeyed[] = {1, 5, 19, 21, 23, 25, 37, 39, 42, 43, 44, 46, 47, 51, 58, 61, 62, 64, 65, 66};
  for (size_t i = 0; i < sizeof kKeyed; ++i) {
    const uint8_t op = kKeyed[i];
    // LMP_accepted and LMP_not_accepted (with a reason) take turns.
    cases.push_back({pdu(op, 0, {0}), i % 2 ? pdu(4, 0, {op, 0x0C}) : pdu(3, 0, {op}), op, 0});
  }
  const uint8_t kKeyedExt[] = {3, 11, 12, 13, 21, 23, 25, 33};
  for (size_t i = 0; i < sizeof kKeyedExt; ++i) {
    const uint8_t ext = kKeyedExt[i];
    // LMP_accepted_ext / LMP_not_accepted_ext: {escape opcode, the answered extended opcode}.
    cases.push_back({pdu(127, 0, {ext, 0}), i % 2 ? pdu(127, 0, {2, 127, ext, 0x0C}) : pdu(127, 0, {1, 127, ext}),
                     127, ext});
  }
  for (uint8_t op : {2, 6, 38, 40, 48, 59})  // responses with their own opcode
    cases.push_back({pdu(static_cast<uint8_t>(op - 1), 0, {0}), pdu(op, 0, {0}), static_cast<uint8_t>(op - 1), 0});
  for (uint8_t ext : {4, 22, 26, 34})
    cases.push_back({pdu(127, 0, {static_cast<uint8_t>(ext - 1), 0}), pdu(127, 0, {ext, 0}), 127,
                     static_cast<uint8_t>(ext - 1)});
  for (uint8_t ext : {12, 23})  // the peer answers a request with the same request
    cases.push_back({pdu(127, 0, {ext, 0}), pdu(127, 0, {ext, 0}), 127, ext});
  // LMP_setup_complete: the timer keeps tid 0 whatever tid either PDU carries.
  cases.push_back({pdu(49, 1), pdu(49, 1), 49, 0});
  static const std::vector<Case>* all;
  all = &cases;
  on_task(host, [] {
    LLM_LinkRecord* l = link1();
    for (const Case& c : *all) {
      SCOPED_TRACE(testing::Message() << "request " << int{c.key0} << "/" << int{c.key1});
      tx(c.request, l);
      ASSERT_EQ(armed(), 1u);
      EXPECT_EQ(LLM_timers[0].kind, LLM_TK_LMP_RESPONSE);
      EXPECT_EQ(std::vector<uint8_t>(LLM_timers[0].key, LLM_timers[0].key + 4),
                (std::vector<uint8_t>{c.key0, c.key1, 0, 0}));
      rx(c.answer, l);
      EXPECT_EQ(armed(), 0u);
      LLM_timerReset();
    }
  });
}

// The link's one untyped timer (kind 0x46): its requests restart it; LMP_sres,
// LMP_accepted and any PDU with the local initiator's tid (0 on the master side) stop it.
FW_TEST(LlmTimer, TheUntypedTimerStopsOnAnyAnswerWithTheInitiatorsTid) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_LinkRecord* l = link1();
    for (uint8_t op : {8, 11, 15, 16, 17, 18, 50}) {
      tx(pdu(op, 0, {0}), l);
      ASSERT_EQ(armed(), 1u) << int{op};
      EXPECT_EQ(LLM_timers[0].kind, LLM_TK_LMP_UNTYPED) << int{op};
    }
    const struct {
      std::vector<uint8_t> answer;
      bool stops;
    } kAnswers[] = {{pdu(12, 1, {0}), true},        {pdu(3, 1, {99}), true},    {pdu(7, 1, {0}), false},
                    {pdu(7, 0, {0}), true},         {pdu(127, 1, {99, 0}), false}, {pdu(127, 0, {99, 0}), true}};
    for (const auto& a : kAnswers) {
      LLM_timerReset();
      tx(pdu(8, 0, std::vector<uint8_t>(16)), l);
      rx(a.answer, l);
      EXPECT_EQ(armed(), a.stops ? 0u : 1u) << int{a.answer[2]} << " " << int{a.answer.size() > 3 ? a.answer[3] : 0};
    }
  });
}

FW_TEST(LlmTimer, StopsByKindOrGroupAndTheFifteenthIsRefused) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_timerStart(LLM_TK_SECURITY_SEQ, 1, 1000, LLM_TIMER_MS, nullptr);
    LLM_timerStart(LLM_TK_SECURITY_SEQ, 1, 1000, LLM_TIMER_MS, nullptr);
    LLM_timerStart(LLM_TK_SNIFF_EXIT, 1, 1000, LLM_TIMER_MS, nullptr);
    LLM_timerStart(LLM_TK_SECURITY_SEQ, 2, 1000, LLM_TIMER_MS, nullptr);
    LLM_timerStart(LLM_TK_ACTIVITY, 1, 1000, LLM_TIMER_MS, nullptr);  // not a link timer
    LLM_timerStop(LLM_TK_SECURITY_SEQ, 1);  // the first 0x43 of link 1 only
    EXPECT_EQ(armed(), 4u);
    LLM_timerStop(LLM_TK_LINK_GROUP, 1);  // every link timer of link 1
    EXPECT_EQ(armed(), 2u);
    EXPECT_EQ(LLM_timers[3].kind, LLM_TK_SECURITY_SEQ);
    EXPECT_EQ(LLM_timers[4].kind, LLM_TK_ACTIVITY);
    for (uint32_t i = 0; i < 12; ++i) LLM_timerStart(LLM_TK_SSR, 5, 1000, LLM_TIMER_MS, nullptr);
    EXPECT_EQ(LLM_timerFreeSlots(), 0u);
    EXPECT_EQ(fault_count(), 0u);
    LLM_timerStart(LLM_TK_SSR, 6, 1000, LLM_TIMER_MS, nullptr);
    EXPECT_EQ(first_fault(), "llm_timer:490");
  });
}

FW_TEST(LlmTimer, UnansweredRequestsReachTheDispatcherAsNotAcceptedAt30Seconds) {
  auto host = boot(chip);
  static uint64_t sent_at;
  on_task(host, [] {
    llm_lmp_pending = {};
    LLM_lmpSendByte(lmp_test::make_link(true), 0, LMP_NAME_REQ, 0);
    sent_at = sim::Chip::current().clock().counter();
  });
  chip.run_until([&] { return llm_lmp_pending.calls[LLM_LMP_TO_CM] != 0; }, 31000 * kMs);
  ASSERT_EQ(llm_lmp_pending.calls[LLM_LMP_TO_CM], 1u);
  EXPECT_EQ(chip.clock().counter() - sent_at, 30000 * kMs);  // to the tick
  // The connection manager's name-request failure, with {link 1, length 3,
  // LMP_not_accepted with the request's tid, name_req, 0x22}.
  EXPECT_EQ(llm_lmp_pending.last_event, 0x25);
  EXPECT_EQ(std::vector<uint8_t>(llm_lmp_pending.last_pdu, llm_lmp_pending.last_pdu + 5),
            (std::vector<uint8_t>{1, 0x83, 4 << 1, 1, 0x22}));
  EXPECT_EQ(LLM_timerFreeSlots(), LLM_TIMER_SLOTS);
  EXPECT_EQ(fault_count(), 0u);
  // An unanswered escape request (LMP_packet_type_table_req, tid 1) comes back as
  // LMP_not_accepted_ext {escape with the tid, 2, escape, 11, 0x22}.
  on_task(host, [] {
    llm_lmp_pending = {};
    LLM_lmpSendExt(LLM_linkTable[1].record->lm, 1, 11);
  });
  chip.run_until([&] { return llm_lmp_pending.last_pdu[0] != 0; }, 31000 * kMs);
  EXPECT_EQ(std::vector<uint8_t>(llm_lmp_pending.last_pdu, llm_lmp_pending.last_pdu + 7),
            (std::vector<uint8_t>{1, 0x85, 0xFF, 2, 127, 11, 0x22}));
}

FW_TEST(LlmTimer, ExpiryOfALinkTimerWhoseLinkIsGoneIsReported) {
  auto host = boot(chip);
  on_task(host, [] {
    LLM_linkTable[7] = {};
    LLM_timerStart(LLM_TK_CONN_GUARD, 7, 5, LLM_TIMER_MS, nullptr);
  });
  chip.run_for(20 * kMs);
  EXPECT_EQ(first_fault(), "llm_server:3370");
  EXPECT_EQ(LLM_timerFreeSlots(), LLM_TIMER_SLOTS);
}

FW_TEST(LlmTimer, AnHciResetFromTheHostLeavesEveryLogicalTimerSlotFree) {
  bt_test::Bt bt(chip);
  diag_test::component_work() = [] {
    for (uint32_t i = 0; i < LLM_TIMER_SLOTS; ++i) LLM_timerStart(LLM_TK_SSR, 5, 60000, LLM_TIMER_MS, nullptr);
  };
  chip.interrupts().pulse(diag_test::kComponentLine);
  chip.run_for(5 * kMs);
  ASSERT_EQ(LLM_timerFreeSlots(), 0u);
  ASSERT_TRUE(bt.host.command({0x03, 0x0C, 0x00}));
  ASSERT_TRUE(bt.host.wait_events(1, bt_test::kBound));
  EXPECT_EQ(bt.host.events[0], (bt_test::Bytes{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}));
  EXPECT_EQ(LLM_timerFreeSlots(), LLM_TIMER_SLOTS);
  EXPECT_EQ(fault_count(), 0u);
}
