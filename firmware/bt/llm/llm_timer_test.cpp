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

FW_TEST(LlmTimer, AnUnansweredNameRequestReachesTheDispatcherAsNotAcceptedAt30Seconds) {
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
