// The hold procedure on a fixture master link (poll interval 400 slots, supervision
// timeout 0x7D00): Hold Mode from the test host capped at the timeout less 32 and
// its acceptance to hold and back; the peer's LMP_hold_req accepted, counter-
// proposed once, then refused; the link policy; a hold time of 0; LMP_hold by role.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_connmngr.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_hold.h"
#include "llm_jobs.h"
#include "llm_lmp_test_support.h"
#include "llm_test_task.h"

using namespace lmp_test;
using bt_test::Bytes;
using llm_test::of_code;
using llm_test::on_task;

namespace {
constexpr uint16_t kPoll = 400, kTimeout = 0x7D00;
LLM_LmRecord* g_conn;
std::vector<Pdu> g_pdus;

void hold_link(sim::Chip& chip, bool master = true) {
  static bool m;
  m = master;
  on_task(chip, [] {
    g_conn = make_link(m, 1);
    if (!g_conn) return;
    g_conn->proc.poll_interval = kPoll;
    g_conn->proc.supervision_timeout = kTimeout;
    g_conn->proc.remote_features[0] = 0x40;
    LLM_hciSettings.default_link_policy = 0x0F;
  });
  ASSERT_NE(g_conn, nullptr);
}
uint8_t le(uint32_t v, int byte) { return static_cast<uint8_t>(v >> 8 * byte); }
// The host's Hold Mode on handle 1 (256..512 slots); the PDUs it sent.
std::vector<Pdu> host_hold(bt_test::Bt& bt, sim::Chip& chip) {
  (void)bt_test::exchange(bt, {0x01, 0x08, 0x06, 0x01, 0x00, 0x00, 0x02, 0x00, 0x01});
  on_task(chip, [] { g_pdus = sent(g_conn); });
  return g_pdus;
}
// LMP_hold_req (or LMP_hold) of the peer with the hold time and an instant `ahead` slots away.
Pdu peer_hold(uint8_t opcode, uint16_t time, uint32_t ahead) {
  const uint32_t instant = (LLM_linkClock(g_conn->link) / 2 + ahead) & 0x7FFFFFF;
  return op(opcode, 1, {le(time, 0), le(time, 1), le(instant, 0), le(instant, 1), le(instant, 2), le(instant, 3)});
}
// The peer's PDU delivered; what went out in answer.
std::vector<Pdu> answer(sim::Chip& chip, uint8_t opcode, uint16_t time, uint32_t ahead) {
  static uint8_t o;
  static uint16_t t;
  static uint32_t a;
  o = opcode, t = time, a = ahead;
  on_task(chip, [] {
    rx(g_conn, peer_hold(o, t, a));
    g_pdus = sent(g_conn);
  });
  return g_pdus;
}
uint32_t instant_of(const Pdu& p) { return p[3] | p[4] << 8 | p[5] << 16 | static_cast<uint32_t>(p[6]) << 24; }
uint16_t time_of(const Pdu& p) { return static_cast<uint16_t>(p[1] | p[2] << 8); }
// The expected counter-proposal's instant: 10 poll intervals from now.
uint32_t ten_polls_ahead() {
  uint32_t d = 0;
  return LLM_instantAfter(LLM_linkClock(g_conn->link), 10, kPoll, 1, &d);
}
}  // namespace

FW_TEST(Hold, HostHoldModeIsCappedAtTheTimeoutAndEntersHoldWhenAccepted) {
  bt_test::Bt bt(chip);
  hold_link(chip);
  on_task(chip, [] { LLM_localDevice.features[0] |= 0x40; });
  // Hold Mode {handle 1, maximum 0x8000, minimum 0x0010}.
  auto events = bt_test::exchange(bt, {0x01, 0x08, 0x06, 0x01, 0x00, 0x00, 0x80, 0x10, 0x00});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0][0], 0x0F);
  EXPECT_EQ(events[0][2], 0x00) << "Command Status success";
  static uint32_t ahead;
  on_task(chip, [] {
    g_pdus = sent(g_conn);
    if (g_pdus.size() == 1) ahead = LLM_slotsUntilInstant(LLM_linkClock(g_conn->link), instant_of(g_pdus[0]));
  });
  ASSERT_EQ(g_pdus.size(), 1u);
  EXPECT_EQ(g_pdus[0][0], 21 << 1 | 0) << "LMP_hold_req with the master's transaction id";
  EXPECT_EQ(time_of(g_pdus[0]), 0x7CE0) << "32000 - 32";
  EXPECT_LE(ahead, 10u * kPoll);
  EXPECT_GT(ahead, 10u * kPoll - 1600) << "the instant is 10 poll intervals from the request";
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsHOLD_W4_NEGOTIATION_OR_SYNC);
  ASSERT_NE(g_conn->pending_job, nullptr) << "the link service job runs while the hold is negotiated";
  EXPECT_EQ(g_conn->pending_job->kind, 25);

  bt.host.events.clear();
  on_task(chip, [] { rx(g_conn, op(3, 0, {21})); });
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
  EXPECT_EQ(g_conn->proc.cm_state, CMs_HOLD);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(of_code(bt.host.events, 0x14)[0], (Bytes{0x14, 6, 0x00, 1, 0, 1, 0xE0, 0x7C})) << "Mode Change: hold";
  bt.host.events.clear();
  on_task(chip, [] { (void)LLM_cmEvent(g_conn, CMeEXIT_HOLD, 0); });
  EXPECT_EQ(g_conn->proc.cm_state, CMs_CONNECTED);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(of_code(bt.host.events, 0x14)[0], (Bytes{0x14, 6, 0x00, 1, 0, 0, 0, 0})) << "back to active";
}

FW_TEST(Hold, HostHoldModeChecks) {
  bt_test::Bt bt(chip);
  hold_link(chip);
  struct Case {
    const char* name;
    Bytes command;
    uint8_t local, remote, status;
  };
  const std::vector<Case> cases = {
      {"unknown handle", {0x01, 0x08, 0x06, 0x09, 0x00, 0x00, 0x80, 0x10, 0x00}, 0x40, 0x40, 0x02},
      {"minimum above maximum", {0x01, 0x08, 0x06, 0x01, 0x00, 0x10, 0x00, 0x20, 0x00}, 0x40, 0x40, 0x12},
      {"minimum 0", {0x01, 0x08, 0x06, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00}, 0x40, 0x40, 0x12},
      {"no local hold", {0x01, 0x08, 0x06, 0x01, 0x00, 0x00, 0x80, 0x10, 0x00}, 0x00, 0x40, 0x11},
      {"no remote hold", {0x01, 0x08, 0x06, 0x01, 0x00, 0x00, 0x80, 0x10, 0x00}, 0x40, 0x00, 0x1A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static uint8_t local, remote;
    local = c.local, remote = c.remote;
    on_task(chip, [] {
      LLM_localDevice.features[0] = static_cast<uint8_t>((LLM_localDevice.features[0] & ~0x40) | local);
      g_conn->proc.remote_features[0] = remote;
    });
    auto events = bt_test::exchange(bt, c.command);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0][0], 0x0F);
    EXPECT_EQ(events[0][2], c.status);
    on_task(chip, [] { g_pdus = sent(g_conn); });
    EXPECT_TRUE(g_pdus.empty());
    EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
  }
}

FW_TEST(Hold, PeerRequestsAcceptedCounterProposedOnceThenRefused) {
  bt_test::Bt bt(chip);
  hold_link(chip);
  // 100 slots ahead, hold time inside [10, T - 32]: accepted, hold entered.
  EXPECT_EQ(answer(chip, 21, 400, 100), (std::vector<Pdu>{op(3, 1, {21})}));
  EXPECT_EQ(g_conn->proc.cm_state, CMs_HOLD);
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
  on_task(chip, [] { (void)LLM_cmEvent(g_conn, CMeEXIT_HOLD, 0); });

  // 70000 slots ahead: counter-proposed 10 poll intervals ahead with the same time.
  static uint32_t expected;
  on_task(chip, [] {
    expected = ten_polls_ahead();
    rx(g_conn, peer_hold(21, 400, 70000));
    g_pdus = sent(g_conn);
  });
  ASSERT_EQ(g_pdus.size(), 1u);
  EXPECT_EQ(g_pdus[0][0], 21 << 1 | 1) << "LMP_hold_req in the peer's transaction";
  EXPECT_EQ(time_of(g_pdus[0]), 400);
  EXPECT_EQ(instant_of(g_pdus[0]), expected);
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsHOLD_W4_NEGOTIATION_OR_SYNC);
  EXPECT_EQ(g_conn->proc.cm_state, CMs_CONNECTED);
  // Again out of range (above T - 32): refused, no report to the host (the peer asked).
  chip.run_for(20 * bt_test::kMs);
  bt.host.collect();
  bt.host.events.clear();
  EXPECT_EQ(answer(chip, 21, kTimeout, 100), (std::vector<Pdu>{op(4, 1, {21, 0x20})}));
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
  chip.run_for(20 * bt_test::kMs);
  bt.host.collect();
  EXPECT_TRUE(of_code(bt.host.events, 0x14).empty());
}

FW_TEST(Hold, HostHoldEndsWithModeChange11WhenThePeerStaysOutOfRange) {
  bt_test::Bt bt(chip);
  hold_link(chip);
  on_task(chip, [] { LLM_localDevice.features[0] |= 0x40; });
  (void)host_hold(bt, chip);
  ASSERT_EQ(g_pdus.size(), 1u);
  // The peer proposes 5000: we counter-propose 512 once, then refuse and tell the host.
  EXPECT_EQ(answer(chip, 21, 5000, 100).size(), 1u);
  ASSERT_EQ(g_pdus.size(), 1u);
  EXPECT_EQ(g_pdus[0][0], 21 << 1 | 1);
  EXPECT_EQ(time_of(g_pdus[0]), 0x200);
  bt.host.events.clear();
  EXPECT_EQ(answer(chip, 21, 5000, 100), (std::vector<Pdu>{op(4, 1, {21, 0x20})}));
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(of_code(bt.host.events, 0x14)[0], (Bytes{0x14, 6, 0x11, 1, 0, 0, 0, 0}));
  // A refusal of our own request ends it with the peer's reason.
  (void)host_hold(bt, chip);
  bt.host.events.clear();
  on_task(chip, [] { rx(g_conn, op(4, 0, {21, 0x24})); });
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(of_code(bt.host.events, 0x14)[0], (Bytes{0x14, 6, 0x24, 1, 0, 0, 0, 0}));
}

FW_TEST(Hold, PolicyAndZeroHoldTimeAreRefused) {
  bt_test::Bt bt(chip);
  hold_link(chip);
  on_task(chip, [] { g_conn->proc.link_policy = 0x0004; });
  EXPECT_EQ(answer(chip, 21, 400, 100), (std::vector<Pdu>{op(4, 1, {21, 0x1A})})) << "outside the link policy";
  on_task(chip, [] { g_conn->proc.link_policy = 0xFFFF; });
  EXPECT_EQ(answer(chip, 21, 0, 100), (std::vector<Pdu>{op(4, 1, {21, 0x20})})) << "hold time 0";
  EXPECT_EQ(g_conn->proc.cm_state, CMs_CONNECTED);
  // During our counter-proposal a hold time of 0 ends the negotiation as well.
  EXPECT_EQ(answer(chip, 21, 400, 70000).size(), 1u);
  EXPECT_EQ(answer(chip, 21, 0, 100), (std::vector<Pdu>{op(4, 1, {21, 0x20})}));
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
  EXPECT_EQ(g_conn->proc.cm_state, CMs_CONNECTED);
}

FW_TEST(Hold, PeerLmpHoldByRole) {
  bt_test::Bt bt(chip);
  hold_link(chip);
  // As master the peer's far instant moves to 7 poll intervals ahead and is echoed.
  static uint32_t expected;
  on_task(chip, [] {
    uint32_t d = 0;
    expected = LLM_instantAfter(LLM_linkClock(g_conn->link), 7, kPoll, 1, &d);
    rx(g_conn, peer_hold(20, 300, 6 * kPoll + 10));
    g_pdus = sent(g_conn);
  });
  ASSERT_EQ(g_pdus.size(), 1u);
  EXPECT_EQ(g_pdus[0][0], 20 << 1 | 1);
  EXPECT_EQ(instant_of(g_pdus[0]), expected);
  EXPECT_EQ(g_conn->proc.cm_state, CMs_HOLD);
}

FW_TEST(Hold, SlaveFollowsAReachableLmpHoldOnly) {
  bt_test::Bt bt(chip);
  hold_link(chip, false);
  EXPECT_TRUE(answer(chip, 20, 300, 0x10000 + 10).empty());
  EXPECT_EQ(g_conn->proc.cm_state, CMs_CONNECTED) << "an instant out of reach is ignored";
  EXPECT_TRUE(answer(chip, 20, 300, 200).empty());
  EXPECT_EQ(g_conn->proc.cm_state, CMs_HOLD);
}

// The range of a peer's hold time, 100 slots ahead: [10, T - 32] with its ends
// accepted and just outside them counter-proposed at the nearer end; when T - 32
// leaves no room (T of 42 and 32: minimum and maximum both capped to T - 32)
// anything else is refused at once, with nothing to counter-propose.
FW_TEST(Hold, PeerHoldTimesAtTheEndsOfTheRange) {
  bt_test::Bt bt(chip);
  hold_link(chip);
  enum Outcome { kAccepted, kCounter, kRefused };
  struct Case {
    uint16_t timeout, time;
    Outcome outcome;
    uint16_t counter_time;
  };
  const Case cases[] = {
      {kTimeout, 10, kAccepted, 0},          {kTimeout, kTimeout - 32, kAccepted, 0},
      {kTimeout, 9, kCounter, 10},           {kTimeout, kTimeout - 31, kCounter, kTimeout - 32},
      {42, 10, kAccepted, 0},                {42, 400, kRefused, 0},
      {32, 400, kRefused, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeout) + " " + std::to_string(c.time));
    static uint16_t t;
    t = c.timeout;
    on_task(chip, [] {
      g_conn->proc.supervision_timeout = t;
      g_conn->proc.engine_flags = 0;
      g_conn->proc.mode_state = LMP_PROCsIDLE;
    });
    const std::vector<Pdu> out = answer(chip, 21, c.time, 100);
    ASSERT_EQ(out.size(), 1u);
    switch (c.outcome) {
      case kAccepted:
        EXPECT_EQ(out[0], op(3, 1, {21}));
        EXPECT_EQ(g_conn->proc.cm_state, CMs_HOLD);
        on_task(chip, [] { (void)LLM_cmEvent(g_conn, CMeEXIT_HOLD, 0); });
        break;
      case kCounter:
        EXPECT_EQ(out[0][0], 21 << 1 | 1) << "LMP_hold_req back";
        EXPECT_EQ(time_of(out[0]), c.counter_time);
        break;
      case kRefused:
        EXPECT_EQ(out[0], op(4, 1, {21, 0x20}));
        EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
        break;
    }
    EXPECT_EQ(g_conn->proc.cm_state, CMs_CONNECTED);
  }
}

// A hold time of 0 in answer to the host's own Hold Mode ends it with Mode Change
// 0x20; the same answer during the peer's negotiation tells the host nothing.
FW_TEST(Hold, AZeroHoldTimeEndsTheHostsHoldWithModeChange) {
  bt_test::Bt bt(chip);
  hold_link(chip);
  on_task(chip, [] { LLM_localDevice.features[0] |= 0x40; });
  (void)host_hold(bt, chip);
  ASSERT_EQ(g_pdus.size(), 1u);
  bt.host.events.clear();
  EXPECT_EQ(answer(chip, 21, 0, 100), (std::vector<Pdu>{op(4, 1, {21, 0x20})}));
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * bt_test::kMs));
  EXPECT_EQ(of_code(bt.host.events, 0x14), (std::vector<Bytes>{{0x14, 6, 0x20, 1, 0, 0, 0, 0}}));
  // The peer's own request counter-proposed, then its 0: no Mode Change.
  EXPECT_EQ(answer(chip, 21, 400, 70000).size(), 1u);
  bt.host.events.clear();
  EXPECT_EQ(answer(chip, 21, 0, 100), (std::vector<Pdu>{op(4, 1, {21, 0x20})}));
  chip.run_for(20 * bt_test::kMs);
  bt.host.collect();
  EXPECT_TRUE(of_code(bt.host.events, 0x14).empty());
}
