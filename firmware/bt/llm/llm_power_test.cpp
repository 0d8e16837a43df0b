// Power control and link supervision on fixture links: the evaluation against the
// golden range with its limit counts, the pending request and the peer at its
// maximum; the answers to the peer's power requests; the supervision sweep on
// virtual time (critical at half the timeout, dropped with 0x08 at the full one, a
// zero timeout never); Write and Read Link Supervision Timeout from the test host.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_cxm.h"
#include "llm_data.h"
#include "llm_lmp_test_support.h"
#include "llm_pending.h"
#include "llm_power.h"
#include "llm_test_task.h"
#include "llm_txp.h"
#include "slc_link_book.h"
#include "sys_util.h"

using namespace lmp_test;
using llm_test::of_code;
using llm_test::on_task;
using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
LLM_LmRecord* g_conn;
std::vector<Pdu> g_pdus;

// A master link to a peer with power control (feature byte 2 bit 2), measured at
// `measure`.
void link_on(sim::Chip& chip, uint32_t measure, uint16_t handle = 1) {
  static uint32_t m;
  static uint16_t h;
  m = measure;
  h = handle;
  on_task(chip, [] {
    g_conn = make_link(true, h);
    if (!g_conn) return;
    g_conn->proc.remote_features[2] = 0x04;
    g_conn->txp.measure_flags = LLM_TXP_FIRST_SAMPLE;
    g_conn->txp.measure = m;
  });
  ASSERT_NE(g_conn, nullptr);
}
// `n` evaluations; the PDUs they queued (acknowledged by the baseband when `ack`).
std::vector<Pdu> evaluate(sim::Chip& chip, int n, bool ack = false) {
  static int count;
  static bool notify;
  count = n;
  notify = ack;
  on_task(chip, [] {
    for (int i = 0; i < count; ++i) LLM_evaluateGenPowerControl();
    g_pdus = sent(g_conn, notify);
  });
  chip.run_for(2 * kMs);
  return g_pdus;
}
std::vector<Pdu> answer_to(sim::Chip& chip, const Pdu& p) {
  static Pdu pdu;
  pdu = p;
  on_task(chip, [] {
    rx(g_conn, pdu);
    g_pdus = sent(g_conn);
  });
  return g_pdus;
}
}  // namespace

FW_TEST(PowerControl, TooWeakCountsGiveOneRequestNoneWhilePendingOrAtMaximum) {
  bt_test::Bt bt(chip);
  const uint8_t limit = LLM_powerControlParams[LLM_PC_WEAK_LIMIT];
  const uint16_t low = static_cast<uint16_t>(LLM_powerControlParams[LLM_PC_GOLDEN_LOW] |
                                             LLM_powerControlParams[LLM_PC_GOLDEN_LOW + 1] << 8);
  link_on(chip, low - 1u);
  EXPECT_TRUE(evaluate(chip, limit - 1).empty());
  const Pdu incr = op(31, 0, {0});
  EXPECT_EQ(evaluate(chip, 1), (std::vector<Pdu>{incr})) << "one LMP_incr_power_req at the limit";
  EXPECT_TRUE(evaluate(chip, 2 * limit).empty()) << "none while the request is pending";
  // The baseband's acknowledgement ends the request; the next limit count asks again.
  on_task(chip, [] { g_conn->proc.power_request_pending = 0; });
  EXPECT_EQ(evaluate(chip, limit, true), (std::vector<Pdu>{incr}));
  EXPECT_EQ(g_conn->proc.power_request_pending, 0) << "acknowledged";
  EXPECT_TRUE(answer_to(chip, op(33, 1)).empty());  // LMP_max_power
  EXPECT_TRUE(evaluate(chip, 3 * limit).empty()) << "the peer is at its maximum";
  // Inside the range the counts start again; a link not yet heard is left alone.
  on_task(chip, [] {
    g_conn->txp.measure = 4000;
    LLM_evaluateGenPowerControl();
    g_conn->txp.measure_flags = 0;
    g_conn->txp.measure = 20000;
  });
  EXPECT_EQ(g_conn->power.too_weak, 0);
  EXPECT_TRUE(evaluate(chip, 3 * limit).empty());
  on_task(chip, [] { g_conn->txp.measure_flags = LLM_TXP_FIRST_SAMPLE; });
  EXPECT_EQ(evaluate(chip, limit), (std::vector<Pdu>{op(32, 0, {0})})) << "too strong: LMP_decr_power_req";
}

// With coexistence asking for maximum power, a peer with enhanced power control is
// asked for its maximum once.
FW_TEST(PowerControl, CoexistenceAsksForMaximumPower) {
  bt_test::Bt bt(chip);
  link_on(chip, 4000);
  on_task(chip, [] {
    LLM_localDevice.features[7] |= 0x04;
    g_conn->proc.remote_features[7] = 0x04;
    LLM_CxmState.flags |= 1;
  });
  EXPECT_EQ(evaluate(chip, 3), (std::vector<Pdu>{ext(31, 0, {2})}));
  on_task(chip, [] { LLM_CxmState.flags = 0; });
}

FW_TEST(PowerControl, AnswersToThePeersRequests) {
  bt_test::Bt bt(chip);
  link_on(chip, 4000);
  const uint8_t top = LLM_powerControlParams[LLM_PC_MAX_LEVEL];
  const uint8_t cap = LLM_powerControlParams[LLM_PC_CAP_LEVEL];
  struct Case {
    const char* name;
    uint8_t level;
    Pdu request;
    std::vector<Pdu> answer;
    uint8_t after;
    uint8_t peer_requests = 0x02;  // feature byte 1 bit 1: the peer asks for less power itself
  };
  // Fields of LMP_power_control_res at levels top, top-1 with the EDR bounds 6/1 and 5/1.
  const std::vector<Case> cases = {
      {"incr below the top", static_cast<uint8_t>(top - 1), op(31, 1, {0}), {}, top},
      {"incr at the top", top, op(31, 1, {0}), {op(33, 1)}, top},
      {"incr below the cap, the peer without requests", static_cast<uint8_t>(cap - 1), op(31, 1, {0}), {}, cap, 0},
      {"incr at the cap, the peer without requests", cap, op(31, 1, {0}), {op(33, 1)}, cap, 0},
      {"decr", 3, op(32, 1, {0}), {}, 2},
      {"decr at 0", 0, op(32, 1, {0}), {op(34, 1)}, 0},
      {"control to the maximum", 2, ext(31, 1, {2}), {ext(32, 1, {0x2A})}, top},
      {"control one down from the top", top, ext(31, 1, {0}), {ext(32, 1, {0x29})}, static_cast<uint8_t>(top - 1)},
      {"control one down at 0", 0, ext(31, 1, {0}), {ext(32, 1, {0x3F})}, 0},
      {"control one up below the top", static_cast<uint8_t>(top - 1), ext(31, 1, {1}), {ext(32, 1, {0x2A})}, top},
      {"control one up at the top", top, ext(31, 1, {1}), {ext(32, 1, {0x2A})}, top},
  };
  on_task(chip, [] { LLM_localDevice.features[3] |= 0x06; });  // EDR 2 and 3 Mb/s
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static uint8_t level, requests;
    level = c.level;
    requests = c.peer_requests;
    on_task(chip, [] {
      g_conn->power.level = level;
      g_conn->proc.remote_features[1] = requests;
    });
    EXPECT_EQ(answer_to(chip, c.request), c.answer);
    EXPECT_EQ(g_conn->power.level, c.after);
  }
}

FW_TEST(Supervision, ASilentLinkIsCriticalAtHalfTheTimeoutAndDroppedWith08AtTheFull) {
  bt_test::Bt bt(chip);
  link_on(chip, 4000);
  static uint64_t start;
  start = chip.clock().counter();
  on_task(chip, [] {
    g_conn->proc.supervision_timeout = 32000;
    const uint32_t now = SYS_DB_GetNativeClock();
    g_conn->link->last_activity = now;
    LLM_supervisionCheck(now);
  });
  EXPECT_EQ(LLM_supervision.timer_running, 1);
  chip.run_until([] { return LLM_supervision.critical != 0; }, 25000 * kMs);
  const uint64_t critical_at = chip.clock().counter() - start;
  EXPECT_EQ(LLM_supervision.critical, 1u << 1);
  EXPECT_EQ(LLM_supervision.told, 1);
  EXPECT_GE(critical_at, 10000 * kMs);
  EXPECT_LT(critical_at, 10050 * kMs);
  chip.run_until(
      [&] {
        bt.host.collect();
        return !of_code(bt.host.events, 0x05).empty();
      },
      15000 * kMs);
  const uint64_t dropped_at = chip.clock().counter() - start;
  const auto done = of_code(bt.host.events, 0x05);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], (Bytes{0x05, 0x04, 0x00, 0x01, 0x00, 0x08})) << "Connection Timeout";
  EXPECT_GE(dropped_at, 20000 * kMs);
  EXPECT_LT(dropped_at, 20100 * kMs);
  EXPECT_EQ(LLM_supervision.critical, 0u);
  EXPECT_EQ(LLM_supervision.told, 0) << "coexistence hears the critical state end";
}

// A zero timeout never drops; a link heard from again leaves the critical set.
FW_TEST(Supervision, ZeroTimeoutNeverDropsAndActivityClearsTheWarning) {
  bt_test::Bt bt(chip);
  link_on(chip, 4000, 1);
  static LLM_LmRecord* quiet;
  quiet = g_conn;
  link_on(chip, 4000, 2);
  on_task(chip, [] {
    quiet->proc.supervision_timeout = 0;
    quiet->link->last_activity = SYS_DB_GetNativeClock();
    g_conn->proc.supervision_timeout = 1600;  // 1 s
    g_conn->link->last_activity = SYS_DB_GetNativeClock();
    LLM_supervisionCheck(SYS_DB_GetNativeClock());
  });
  chip.run_for(700 * kMs);
  EXPECT_EQ(LLM_supervision.critical, 1u << 2);
  on_task(chip, [] {
    g_conn->link->last_activity = SYS_DB_GetNativeClock();
    LLM_supervisionCheck(SYS_DB_GetNativeClock());
  });
  EXPECT_EQ(LLM_supervision.critical, 0u);
  EXPECT_EQ(g_conn->link->supervision_flags & LLM_SUP_WARNED, 0);
  EXPECT_EQ(LLM_supervision.told, 0);
  on_task(chip, [] { g_conn->proc.supervision_timeout = 0; });
  chip.run_for(60000 * kMs);
  bt.host.collect();
  EXPECT_TRUE(of_code(bt.host.events, 0x05).empty()) << "no supervision with timeout 0";
}

// Read RSSI of a BR/EDR link: how far the measured level is outside the golden
// receive range, dB(L) + 50 above it, dB(L) + 70 below it, 0 inside it, on its
// bounds or before anything was measured.
FW_TEST(PowerControl, ReadRssiIsTheDistanceFromTheGoldenRange) {
  bt_test::Bt bt(chip);
  const uint16_t low = static_cast<uint16_t>(LLM_powerControlParams[LLM_PC_GOLDEN_LOW] |
                                             LLM_powerControlParams[LLM_PC_GOLDEN_LOW + 1] << 8);
  const uint16_t high = static_cast<uint16_t>(LLM_powerControlParams[LLM_PC_GOLDEN_HIGH] |
                                              LLM_powerControlParams[LLM_PC_GOLDEN_HIGH + 1] << 8);
  ASSERT_LT(low + 2u, high);
  link_on(chip, 4000);
  // The level's dB is read on the chip when the command runs, from the radio's configuration.
  const struct {
    uint32_t measure;
    bool measured;
    int offset;  // the answer is dB(L) + offset; 0: the answer is 0
  } kCases[] = {
      {high + 1u, true, 50}, {high, true, 0}, {(low + high) / 2u, true, 0},
      {low, true, 0},        {low - 1u, true, 70}, {low - 1u, false, 0},
  };
  static uint32_t level;
  static bool measured;
  static int db;
  for (const auto& c : kCases) {
    level = c.measure;
    measured = c.measured;
    on_task(chip, [] {
      g_conn->txp.measure = level;
      g_conn->txp.measure_flags = measured ? LLM_TXP_FIRST_SAMPLE : 0;
      db = SYS_LevelToDb(level);
    });
    const int v = c.offset ? db + c.offset : 0;
    const uint8_t rssi = static_cast<uint8_t>(static_cast<int8_t>(v < -128 ? -128 : v > 127 ? 127 : v));
    const auto events = bt_test::exchange(bt, {0x05, 0x14, 0x02, 0x01, 0x00});
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], (Bytes{0x0E, 0x07, 0x01, 0x05, 0x14, 0x00, 0x01, 0x00, rssi}))
        << c.measure << " " << c.measured;
  }
}

FW_TEST(Supervision, WriteLinkSupervisionTimeoutByRole) {
  bt_test::Bt bt(chip);
  link_on(chip, 4000, 1);
  static LLM_LmRecord* master;
  master = g_conn;
  on_task(chip, [] { master->proc.supervision_timeout = 32000; });
  auto events = bt_test::exchange(bt, {0x37, 0x0C, 0x04, 0x01, 0x00, 0x80, 0x3E});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], (Bytes{0x0E, 0x06, 0x01, 0x37, 0x0C, 0x00, 0x01, 0x00}));
  // On the air, acknowledged: the link's timeout changes then, not before.
  on_task(chip, [] { g_pdus = sent(master); });
  EXPECT_EQ(g_pdus, (std::vector<Pdu>{op(55, 0, {0x80, 0x3E})}));
  EXPECT_EQ(master->proc.supervision_timeout, 32000);
  EXPECT_EQ(master->power.sto_state, LLM_STO_WAITING);
  on_task(chip, [] {
    uint8_t* b = LLM_lmpAlloc(LLM_LMP_FLAG_OWN | LLM_LMP_FLAG_ACK, 0, 55, 2);
    SLC_NotifyLinkManagerWords(0x86, reinterpret_cast<uintptr_t>(master->link), reinterpret_cast<uintptr_t>(b));
  });
  chip.run_for(5 * kMs);
  EXPECT_EQ(master->proc.supervision_timeout, 0x3E80);
  EXPECT_EQ(master->power.sto_state, 0);
  EXPECT_EQ(LLM_supervision.timer_running, 1) << "the sweep runs from the change";
  events = bt_test::exchange(bt, {0x36, 0x0C, 0x02, 0x01, 0x00});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], (Bytes{0x0E, 0x08, 0x01, 0x36, 0x0C, 0x00, 0x01, 0x00, 0x80, 0x3E}));
  // A slave link: 0x0C and nothing on the air; an unknown handle: 0x02.
  on_task(chip, [] {
    g_conn = make_link(false, 2);
    if (g_conn) g_conn->proc.supervision_timeout = 32000;
  });
  ASSERT_NE(g_conn, nullptr);
  events = bt_test::exchange(bt, {0x37, 0x0C, 0x04, 0x02, 0x00, 0x80, 0x3E});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], (Bytes{0x0E, 0x06, 0x01, 0x37, 0x0C, 0x0C, 0x02, 0x00}));
  on_task(chip, [] { g_pdus = sent(g_conn); });
  EXPECT_TRUE(g_pdus.empty());
  EXPECT_EQ(g_conn->proc.supervision_timeout, 32000);
  events = bt_test::exchange(bt, {0x37, 0x0C, 0x04, 0x09, 0x00, 0x80, 0x3E});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0][5], 0x02);
}

// The power-control defaults: initial level 6, GFSK top 7, cap 4, DQPSK 6..1,
// 8DPSK 5..1, too-weak and too-strong limits 3, golden range 256..8192, the
// attenuated range scales 16 and 4; the bytes between them unused (0).
FW_TEST(PowerControl, TheDefaultParameters) {
  bt_test::Bt bt(chip);
  const uint8_t* p = LLM_powerControlParams;
  EXPECT_EQ(p[LLM_PC_INITIAL_LEVEL], 6);
  EXPECT_EQ(p[LLM_PC_MAX_LEVEL], 7);
  EXPECT_EQ(p[LLM_PC_CAP_LEVEL], 4);
  EXPECT_EQ(p[LLM_PC_DQPSK_MAX], 6);
  EXPECT_EQ(p[LLM_PC_DQPSK_MIN], 1);
  EXPECT_EQ(p[LLM_PC_8DPSK_MAX], 5);
  EXPECT_EQ(p[LLM_PC_8DPSK_MIN], 1);
  EXPECT_EQ(p[LLM_PC_WEAK_LIMIT], 3);
  EXPECT_EQ(p[LLM_PC_STRONG_LIMIT], 3);
  EXPECT_EQ(p[LLM_PC_GOLDEN_LOW] | p[LLM_PC_GOLDEN_LOW + 1] << 8, 256);
  EXPECT_EQ(p[LLM_PC_GOLDEN_HIGH] | p[LLM_PC_GOLDEN_HIGH + 1] << 8, 8192);
  EXPECT_EQ(p[LLM_PC_SCALE_RANGE3], 16);
  EXPECT_EQ(p[LLM_PC_SCALE_RANGE1], 4);
  EXPECT_EQ(p[9] | p[10] | p[11], 0);
}
