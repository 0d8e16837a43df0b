// The sniff procedure and sniff subrating on a fixture master link: the peer's
// LMP_sniff_req answered (refused, accepted, counter-proposed with the chosen
// Dsniff, the attempt raised to the configured minimum), crossed requests, the
// host's Sniff Mode to sniff with coexistence told and Exit Sniff Mode timing out;
// the local subrate, the forced HID subrate, the Sniff Subrating event and the
// host's Sniff Subrating through the test host, during an exchange too.
#include <gtest/gtest.h>

#include <vector>

#include "bt_hci_fixture.h"
#include "cxm.h"
#include "cxm_state.h"
#include "firmware_test.h"
#include "llm_connmngr.h"
#include "llm_data.h"
#include "llm_hci_cmd.h"
#include "llm_hold.h"
#include "llm_jobs.h"
#include "llm_lmp_peer.h"
#include "llm_lmp_test_support.h"
#include "llm_lmp_tshark.h"
#include "llm_sniff.h"
#include "llm_test_task.h"

using namespace lmp_test;
using bt_test::Bytes;
using llm_test::of_code;
using llm_test::on_task;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
LLM_LmRecord* g_conn;
std::vector<Pdu> g_pdus;

uint8_t lo(uint32_t v) { return static_cast<uint8_t>(v); }
uint8_t hi(uint32_t v) { return static_cast<uint8_t>(v >> 8); }

// A connected link (master unless asked) whose both sides support sniff and sniff subrating.
void sniff_link(sim::Chip& chip, bool master = true) {
  static bool m;
  m = master;
  on_task(chip, [] {
    g_conn = make_link(m, 1);
    if (!g_conn) return;
    g_conn->proc.poll_interval = 400;
    g_conn->proc.remote_features[0] |= 0x80;
    g_conn->proc.remote_features[5] |= 0x02;
    LLM_localDevice.features[0] |= 0x80;
    LLM_localDevice.features[5] |= 0x02;
    LLM_hciSettings.default_link_policy = 0x0F;
    CxM_MSG_BT2CP_ACLConnection(1, 0, 0, 4, 5, 6);
  });
  ASSERT_NE(g_conn, nullptr);
}
// The link as a sniff of Tsniff slots had started.
void in_sniff(uint16_t tsniff) {
  g_conn->proc.cm_state = CMs_SNIFF;
  g_conn->proc.mode_state = LMP_PROCsIDLE;
  g_conn->proc.sniff.tsniff = tsniff;
  g_conn->link->interval = tsniff;
}
Pdu sniff_req(uint16_t dsniff, uint16_t tsniff, uint16_t attempt, uint16_t timeout, uint8_t flags = 0,
              uint8_t tid = 1) {
  return op(23, tid, {flags, lo(dsniff), hi(dsniff), lo(tsniff), hi(tsniff), lo(attempt), hi(attempt), lo(timeout),
                      hi(timeout)});
}
// The peer's PDU delivered; what went out in answer (with `notify`, the baseband
// reports the transmission and acknowledgement of the PDUs marked for it).
std::vector<Pdu> answer(sim::Chip& chip, const Pdu& p, bool notify = false) {
  static Pdu pdu;
  static bool note;
  pdu = p;
  note = notify;
  on_task(chip, [] {
    rx(g_conn, pdu);
    g_pdus = sent(g_conn, note);
  });
  return g_pdus;
}
void reset_negotiation() {
  LLM_LmProcState& s = g_conn->proc;
  s.mode_state = LMP_PROCsIDLE;
  s.cm_state = CMs_CONNECTED;
  s.engine_flags = 0;
  s.transaction_flags = 0;
  s.mode_requests = 0;
  g_conn->sniff_flags = 0;
}
// The events of a code the host has after 10 ms more.
std::vector<Bytes> events_of(sim::Chip& chip, bt_test::Bt& bt, uint8_t code) {
  chip.run_for(10 * kMs);
  bt.host.collect();
  return of_code(bt.host.events, code);
}
// Every event (Sniff Subrating among them) let through to the host.
void unmask_all_events(bt_test::Bt& bt) {
  (void)bt_test::exchange(bt, {0x01, 0x0C, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F});
}
}  // namespace

FW_TEST(Sniff, PeerProposalsAndTheAnswers) {
  bt_test::Bt bt(chip);
  sniff_link(chip);
  struct Case {
    const char* name;
    Pdu request;
    std::vector<Pdu> answer;
    uint8_t state;
  };
  const std::vector<Case> cases = {
      {"odd Dsniff", sniff_req(3, 100, 2, 1), {op(4, 1, {23, 0x20})}, LMP_PROCsIDLE},
      {"attempt + 2 above Tsniff", sniff_req(4, 100, 99, 1), {op(4, 1, {23, 0x20})}, LMP_PROCsIDLE},
      {"Tsniff 0", sniff_req(0, 0, 0, 0), {op(4, 1, {23, 0x20})}, LMP_PROCsIDLE},
      {"inside the range", sniff_req(4, 100, 2, 1), {op(3, 1, {23})}, LMP_PROCsSNIFF_W4_LMS_ACK},
      // Another initialisation method: our counter-proposal at the first free offset.
      {"counter-proposed at Tsniff 100", sniff_req(4, 100, 2, 1, 0x02), {sniff_req(0, 100, 2, 1)},
       LMP_PROCsSNIFF_W4_NEGOTIATION},
      // (65535 / 2) mod 800 with bit 0 cleared; attempt and timeout raised to item 149's 4 and 1.
      {"attempt raised at Tsniff 800", sniff_req(4, 800, 1, 0), {sniff_req(766, 800, 4, 1)},
       LMP_PROCsSNIFF_W4_NEGOTIATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_task(chip, [] { reset_negotiation(); });
    EXPECT_EQ(answer(chip, c.request), c.answer);
    EXPECT_EQ(g_conn->proc.mode_state, c.state);
  }
  // The peer takes the raised proposal: sniff starts with attempt 4.
  bt.host.events.clear();
  EXPECT_TRUE(answer(chip, op(3, 1, {23})).empty());
  EXPECT_EQ(g_conn->proc.cm_state, CMs_SNIFF);
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
  EXPECT_EQ(g_conn->proc.sniff.attempt, 4);
  EXPECT_EQ(g_conn->link->sniff_attempt, 8) << "the sniff job's attempt in half slots";
  EXPECT_EQ(g_conn->sniff_flags & LLM_SNIFF_PENDING, 0);
  const auto changes = events_of(chip, bt, 0x14);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (Bytes{0x14, 6, 0x00, 1, 0, 2, 0x20, 0x03})) << "Mode Change: sniff, 800";

  // A second disagreement after our counter-proposal is refused.
  on_task(chip, [] { reset_negotiation(); });
  EXPECT_EQ(answer(chip, sniff_req(4, 100, 2, 1, 0x02)).size(), 1u);
  EXPECT_EQ(answer(chip, sniff_req(4, 100, 2, 1, 0x02)), (std::vector<Pdu>{op(4, 1, {23, 0x20})}));
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
  EXPECT_EQ(g_conn->proc.cm_state, CMs_CONNECTED);

  // Our acceptance acknowledged by the baseband starts sniff as master.
  on_task(chip, [] { reset_negotiation(); });
  EXPECT_EQ(answer(chip, sniff_req(4, 100, 2, 1), true), (std::vector<Pdu>{op(3, 1, {23})}));
  chip.run_for(5 * kMs);
  EXPECT_EQ(g_conn->proc.cm_state, CMs_SNIFF);
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
}

// As slave: the master's request is accepted once our acceptance has gone out (the
// baseband's transmission note), and when our own request crosses the master's, the
// master's transaction takes over and is weighed.
FW_TEST(Sniff, SlaveAcceptsOnTheTransmissionNoteAndYieldsToTheMaster) {
  bt_test::Bt bt(chip);
  sniff_link(chip, false);
  EXPECT_EQ(answer(chip, sniff_req(4, 100, 2, 1, 0, 0)), (std::vector<Pdu>{op(3, 0, {23})}));
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsSNIFF_W4_LMS_ACK);
  EXPECT_EQ(g_conn->proc.cm_state, CMs_CONNECTED) << "not before our acceptance is out";
  on_task(chip, [] { reset_negotiation(); });
  EXPECT_EQ(answer(chip, sniff_req(4, 100, 2, 1, 0, 0), true), (std::vector<Pdu>{op(3, 0, {23})}));
  chip.run_for(5 * kMs);
  EXPECT_EQ(g_conn->proc.cm_state, CMs_SNIFF);
  EXPECT_EQ(g_conn->link->interval, 100) << "the slave's sniff anchor is scheduled";

  on_task(chip, [] { reset_negotiation(); });
  (void)bt_test::exchange(bt, {0x03, 0x08, 10, 1, 0, 0x20, 0x03, 0x90, 0x01, 4, 0, 1, 0});
  on_task(chip, [] { g_pdus = sent(g_conn); });
  EXPECT_EQ(g_pdus, (std::vector<Pdu>{sniff_req(0, 800, 4, 1, 0, 1)})) << "a slave's offset stays 0";
  EXPECT_EQ(answer(chip, sniff_req(4, 400, 4, 1, 0, 0)), (std::vector<Pdu>{op(3, 0, {23})}));
  EXPECT_EQ(g_conn->proc.sniff.initiator, 0) << "the master's transaction";
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsSNIFF_W4_LMS_ACK);
}

FW_TEST(Sniff, ZeroIntervalIsRefusedBeforeAnyArithmetic) {
  bt_test::Bt bt(chip);
  sniff_link(chip);
  // Straight to the procedure, past the dispatcher's own check: Dsniff 2, Tsniff 0.
  static uint8_t status;
  on_task(chip, [] {
    uint8_t* b = rx_buffer(g_conn, sniff_req(2, 0, 0, 0));
    status = LLM_sniffProcedure(g_conn, LMP_PROCeLMP_SNIFF_REQ, b);
    BT_BufFree(b);
    g_pdus = sent(g_conn);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_pdus, (std::vector<Pdu>{op(4, 1, {23, 0x20})}));
  on_task(chip, [] {
    LLM_SniffParams s = {};
    status = LLM_sniffChooseOffset(g_conn, &s);
  });
  EXPECT_EQ(status, 0) << "no offset in an interval of 0";
  EXPECT_EQ(LLM_ssrComputeSubrate(1600, 0, 0), 1);
}

FW_TEST(Sniff, CrossedRequestsAreSettledByTheMaster) {
  bt_test::Bt bt(chip);
  sniff_link(chip);
  // Sniff Mode {handle 1, maximum 800, minimum 400, attempt 4, timeout 1}.
  auto events = bt_test::exchange(bt, {0x03, 0x08, 10, 1, 0, 0x20, 0x03, 0x90, 0x01, 4, 0, 1, 0});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0][0], 0x0F);
  EXPECT_EQ(events[0][2], 0x00) << "Command Status success";
  on_task(chip, [] { g_pdus = sent(g_conn); });
  EXPECT_EQ(g_pdus, (std::vector<Pdu>{sniff_req(766, 800, 4, 1, 0, 0)}));
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsSNIFF_W4_NEGOTIATION);
  EXPECT_NE(g_conn->sniff_flags & LLM_SNIFF_PENDING, 0) << "the master's sniff job is posted";
  // The peer's own request crosses ours: refused with 0x23, ours goes on.
  EXPECT_EQ(answer(chip, sniff_req(4, 100, 2, 1)), (std::vector<Pdu>{op(4, 1, {23, 0x23})}));
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsSNIFF_W4_NEGOTIATION);
  // The peer refusing its own transaction with 0x23 changes nothing either.
  EXPECT_TRUE(answer(chip, op(4, 1, {23, 0x23})).empty());
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsSNIFF_W4_NEGOTIATION);
  // A refusal of ours ends the host's request with the reason.
  bt.host.events.clear();
  EXPECT_TRUE(answer(chip, op(4, 0, {23, 0x24})).empty());
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
  const auto changes = events_of(chip, bt, 0x14);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (Bytes{0x14, 6, 0x24, 1, 0, 0, 0x20, 0x03}));
  // Sniff Mode checks: no even interval in range, no sniff on the peer.
  EXPECT_EQ(bt_test::exchange(bt, {0x03, 0x08, 10, 1, 0, 1, 0, 1, 0, 4, 0, 1, 0})[0][2], 0x12);
  on_task(chip, [] { g_conn->proc.remote_features[0] = 0; });
  EXPECT_EQ(bt_test::exchange(bt, {0x03, 0x08, 10, 1, 0, 0x20, 0x03, 0x90, 0x01, 4, 0, 1, 0})[0][2], 0x1A);
}

FW_TEST(Sniff, HostSniffToSniffModeAndExitWithoutAnswerTimesOut) {
  bt_test::Bt bt(chip);
  sniff_link(chip);
  // Sniff_Max_Interval 0x0323: Tsniff is it with bit 0 cleared.
  (void)bt_test::exchange(bt, {0x03, 0x08, 10, 1, 0, 0x23, 0x03, 0x90, 0x01, 4, 0, 1, 0});
  on_task(chip, [] { g_pdus = sent(g_conn); });
  ASSERT_EQ(g_pdus.size(), 1u);
  ASSERT_EQ(g_pdus[0].size(), 10u);
  EXPECT_EQ(g_pdus[0][4] | g_pdus[0][5] << 8, 0x0322) << "LMP_sniff_req's Tsniff";
  bt.host.events.clear();
  EXPECT_TRUE(answer(chip, op(3, 0, {23})).empty());
  EXPECT_EQ(g_conn->proc.cm_state, CMs_SNIFF);
  const auto changes = events_of(chip, bt, 0x14);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], (Bytes{0x14, 6, 0x00, 1, 0, 2, 0x22, 0x03}));
  EXPECT_NE(CxM_State.btState & BT_SNIFF, 0u) << "coexistence has the sniff";

  // Exit Sniff Mode: LMP_unsniff_req, then nothing from the peer for 30 s
  // (6 x 800 slots are below 48000).
  // The request re-initialises the subrate record (subrates 1).
  static uint8_t local_subrate, peer_subrate;
  on_task(chip, [] {
    ASSERT_TRUE(LLM_ssrEnsureRecord(&g_conn->subrate));
    g_conn->subrate->local_subrate = g_conn->subrate->peer_subrate = 4;
  });
  const uint64_t start = chip.clock().counter();
  auto events = bt_test::exchange(bt, {0x04, 0x08, 2, 1, 0});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0][0], 0x0F);
  EXPECT_EQ(events[0][2], 0x00);
  on_task(chip, [] {
    local_subrate = g_conn->subrate->local_subrate;
    peer_subrate = g_conn->subrate->peer_subrate;
  });
  EXPECT_EQ(local_subrate, 1);
  EXPECT_EQ(peer_subrate, 1);
  on_task(chip, [] { g_pdus = sent(g_conn); });
  EXPECT_EQ(g_pdus, (std::vector<Pdu>{op(24, 0)}));
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsUNSNIFF_INITIATE_W4_ACCEPT_ACK);
  bt.host.events.clear();
  chip.run_until(
      [&] {
        bt.host.collect();
        return !of_code(bt.host.events, 0x14).empty();
      },
      31000 * kMs);
  const uint64_t at = chip.clock().counter() - start;
  const auto timeout = of_code(bt.host.events, 0x14);
  ASSERT_EQ(timeout.size(), 1u);
  EXPECT_EQ(timeout[0], (Bytes{0x14, 6, 0x22, 1, 0, 2, 0, 0})) << "LMP Response Timeout, still sniff";
  EXPECT_GE(at, 30000 * kMs);
  EXPECT_LE(at, 30200 * kMs);
  EXPECT_EQ(g_conn->proc.cm_state, CMs_SNIFF);
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
}

// The same over the scripted remote, which accepts both requests; tshark decodes
// what went each way.
FW_TEST(Sniff, HostSniffAndExitOverTheScriptedRemote) {
  bt_test::Bt bt(chip);
  sniff_link(chip);
  ScriptedPeer peer(::testing::TempDir() + "sniff_host");
  peer.on(23, op(3, 0, {23}));
  peer.on(24, op(3, 0, {24}));
  static ScriptedPeer* p;
  p = &peer;
  auto carry_until_mode_change = [&](size_t n) {
    for (int round = 0; round < 40 && events_of(chip, bt, 0x14).size() < n; ++round)
      on_task(chip, [] { (void)p->carry(); });
    return events_of(chip, bt, 0x14);
  };
  bt.host.events.clear();
  (void)bt.host.command({0x03, 0x08, 10, 1, 0, 0x20, 0x03, 0x90, 0x01, 4, 0, 1, 0});
  EXPECT_EQ(carry_until_mode_change(1), (std::vector<Bytes>{{0x14, 6, 0x00, 1, 0, 2, 0x20, 0x03}}));
  EXPECT_EQ(g_conn->proc.cm_state, CMs_SNIFF);
  (void)bt.host.command({0x04, 0x08, 2, 1, 0});
  EXPECT_EQ(carry_until_mode_change(2),
            (std::vector<Bytes>{{0x14, 6, 0x00, 1, 0, 2, 0x20, 0x03}, {0x14, 6, 0x00, 1, 0, 0, 0, 0}}));
  EXPECT_EQ(g_conn->proc.cm_state, CMs_CONNECTED);
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
  peer.save();
  std::string malformed;
  EXPECT_EQ(decode_lmp(peer.tx_path(), &malformed), (std::vector<std::string>{"23,0x00,,,", "24,0x00,,,"}));
  EXPECT_EQ(malformed, "");
  EXPECT_EQ(decode_lmp(peer.rx_path(), &malformed), (std::vector<std::string>{"3,0x00,,23,", "3,0x00,,24,"}));
  EXPECT_EQ(malformed, "");
}

FW_TEST(Sniff, UnsniffWaitsSixtySecondsAtLongIntervalsUnlessADisconnectionIsPending) {
  bt_test::Bt bt(chip);
  sniff_link(chip);
  struct Case {
    const char* name;
    uint16_t flags;
    uint64_t wait_ms;
  };
  for (const Case& c : {Case{"long interval", 0, 60000}, Case{"disconnection pending", LLM_LINK_FLAG_HOST_DISCONNECT, 30000}}) {
    SCOPED_TRACE(c.name);
    static uint16_t flags;
    flags = c.flags;
    on_task(chip, [] {
      in_sniff(8000);  // 6 x 8000 slots: 48000
      g_conn->proc.link_flags = flags;
      (void)LLM_sniffProcedure(g_conn, LMP_PROCeHOST_TERMINATE_SNIFF, nullptr);
      g_pdus = sent(g_conn);
    });
    EXPECT_EQ(g_pdus, (std::vector<Pdu>{op(24, 0)}));
    bt.host.events.clear();
    chip.run_for((c.wait_ms - 100) * kMs);
    EXPECT_TRUE(events_of(chip, bt, 0x14).empty());
    chip.run_for(200 * kMs);
    EXPECT_EQ(events_of(chip, bt, 0x14).size(), 1u);
  }
  // The peer's answer in time ends the sniff.
  on_task(chip, [] {
    in_sniff(100);
    g_conn->proc.link_flags = 0;
    (void)LLM_sniffProcedure(g_conn, LMP_PROCeHOST_TERMINATE_SNIFF, nullptr);
    (void)sent(g_conn);
  });
  bt.host.events.clear();
  EXPECT_TRUE(answer(chip, op(3, 0, {24})).empty());
  EXPECT_EQ(g_conn->proc.cm_state, CMs_CONNECTED);
  EXPECT_EQ(events_of(chip, bt, 0x14), (std::vector<Bytes>{{0x14, 6, 0x00, 1, 0, 0, 0, 0}}));
}

FW_TEST(SniffSubrating, LocalSubrateForcedHidSubrateAndTheReportedLatencies) {
  bt_test::Bt bt(chip);
  sniff_link(chip);
  unmask_all_events(bt);
  struct Subrate {
    uint16_t latency, timeout, tsniff;
    uint8_t subrate;
  };
  for (const Subrate& c : {Subrate{1600, 32000, 800, 2}, Subrate{1600, 1600, 800, 1}, Subrate{60000, 0, 100, 255},
                           Subrate{100, 0, 100, 1}})
    EXPECT_EQ(LLM_ssrComputeSubrate(c.latency, c.timeout, c.tsniff), c.subrate)
        << c.latency << "/" << c.timeout << "/" << c.tsniff;
  struct Forced {
    uint16_t tsniff;
    uint8_t local, peer, timeout_8000;
  };
  for (const Forced& c : {Forced{100, 1, 3, 1}, Forced{128, 1, 2, 1}, Forced{300, 1, 1, 0}, Forced{100, 2, 2, 1}}) {
    static Forced f;
    f = c;
    on_task(chip, [] {
      ASSERT_TRUE(LLM_ssrEnsureRecord(&g_conn->subrate));
      g_conn->link->request_word |= 0x08;  // an established HID connection
      g_conn->subrate->local_subrate = f.local;
      g_conn->subrate->peer_subrate = 1;
      g_conn->subrate->local_timeout = 0;
      LLM_ssrForcedPeerSubrate(g_conn, f.tsniff);
    });
    EXPECT_EQ(g_conn->subrate->peer_subrate, c.peer) << c.tsniff;
    EXPECT_EQ(g_conn->subrate->local_timeout, c.timeout_8000 ? 8000 : 0) << c.tsniff;
  }

  // The peer offers 5 with our maximum latency giving 2 at Tsniff 100: 200/400.
  on_task(chip, [] {
    in_sniff(100);
    g_conn->link->request_word = 0;
    LLM_initSubrateRecord(g_conn->subrate);
    g_conn->subrate->max_latency = 200;
    g_conn->subrate->min_remote_timeout = 0x10;
    g_conn->subrate->min_local_timeout = 0x20;
  });
  bt.host.events.clear();
  const std::vector<Pdu> res = answer(chip, ext(21, 1, {5, 0x40, 0, 0, 0, 0, 0}), true);
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(Pdu(res[0].begin(), res[0].begin() + 5), ext(22, 1, {2, 0x10, 0}));
  chip.run_for(5 * kMs);
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
  EXPECT_EQ(g_conn->subrate->agreed, 1);
  EXPECT_EQ(events_of(chip, bt, 0x2E), (std::vector<Bytes>{{0x2E, 11, 0x00, 1, 0, 200, 0, 0x90, 0x01, 0x10, 0, 0x40, 0}}))
      << "Sniff Subrating: 200/400, remote 0x10, local max(0x20, 0x40)";
  // Without subrating on our side the peer's request is refused.
  on_task(chip, [] { LLM_localDevice.features[5] = static_cast<uint8_t>(LLM_localDevice.features[5] & ~0x02); });
  EXPECT_EQ(answer(chip, ext(21, 1, {5, 0x40, 0, 0, 0, 0, 0})), (std::vector<Pdu>{ext(2, 1, {127, 21, 0x1A})}));
}

FW_TEST(SniffSubrating, HostSniffSubratingAsksThePeerAndWaitsDuringTheExchange) {
  bt_test::Bt bt(chip);
  sniff_link(chip);
  unmask_all_events(bt);
  on_task(chip, [] {
    in_sniff(800);
    g_conn->proc.supervision_timeout = 32000;
  });
  // Sniff Subrating {handle 1, maximum latency 1600, remote timeout 0x10, local timeout 0x20}.
  const Bytes command = {0x11, 0x08, 8, 1, 0, 0x40, 0x06, 0x10, 0, 0x20, 0};
  auto events = bt_test::exchange(bt, command);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], bt_test::cc(0x0811, {0x00, 1, 0}));
  on_task(chip, [] { g_pdus = sent(g_conn); });
  ASSERT_EQ(g_pdus.size(), 1u);
  EXPECT_EQ(Pdu(g_pdus[0].begin(), g_pdus[0].begin() + 5), ext(21, 0, {2, 0x10, 0})) << "subrate 2";
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsSNIFF_W4_SUB_RATE_NEGOTIATION);

  // Another Sniff Subrating meanwhile waits for the exchange to end.
  bt.host.events.clear();
  EXPECT_TRUE(bt.host.command(command));
  chip.run_for(20 * kMs);
  EXPECT_TRUE(events_of(chip, bt, 0x0E).empty());
  // The peer's own request crossing ours: the master's goes on, the peer's is refused.
  EXPECT_EQ(answer(chip, ext(21, 1, {2, 0x10, 0, 0, 0, 0, 0})), (std::vector<Pdu>{ext(2, 1, {127, 21, 0x23})}));
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsSNIFF_W4_SUB_RATE_NEGOTIATION);
  // The answer's instant (slots) is kept in half slots.
  g_pdus = answer(chip, ext(22, 0, {3, 0x30, 0, 0x21, 0x43, 0x05, 0}));
  EXPECT_EQ(g_conn->subrate->instant, 2u * 0x054321);
  chip.run_for(20 * kMs);
  bt.host.collect();
  ASSERT_EQ(bt.host.events.size(), 2u);
  EXPECT_EQ(bt.host.events[0], (Bytes{0x2E, 11, 0x00, 1, 0, 0x40, 0x06, 0x40, 0x06, 0x10, 0, 0x30, 0}))
      << "Sniff Subrating first: peer 3 counts as 2 x (3 / 2)";
  EXPECT_EQ(bt.host.events[1], bt_test::cc(0x0811, {0x00, 1, 0})) << "then the waiting command's answer";
  static size_t asked;
  asked = g_pdus.size();
  on_task(chip, [] { asked += sent(g_conn).size(); });
  EXPECT_EQ(asked, 1u) << "which asks again";

  // With a supervision timeout of 1600 the latency counts as 800: subrate 1, nothing sent.
  on_task(chip, [] {
    g_conn->proc.mode_state = LMP_PROCsIDLE;
    g_conn->proc.supervision_timeout = 1600;
  });
  EXPECT_EQ(bt_test::exchange(bt, command)[0], bt_test::cc(0x0811, {0x00, 1, 0}));
  on_task(chip, [] { g_pdus = sent(g_conn); });
  EXPECT_TRUE(g_pdus.empty());
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
  // Maximum_Latency 0 turns subrating off without a word to the peer.
  on_task(chip, [] {
    g_conn->subrate->agreed = 1;
    g_conn->subrate->local_subrate = 4;
  });
  EXPECT_EQ(bt_test::exchange(bt, {0x11, 0x08, 8, 1, 0, 0, 0, 0x10, 0, 0x20, 0})[0], bt_test::cc(0x0811, {0x00, 1, 0}));
  on_task(chip, [] { g_pdus = sent(g_conn); });
  EXPECT_TRUE(g_pdus.empty());
  EXPECT_EQ(g_conn->subrate->agreed, 0);
  EXPECT_EQ(g_conn->subrate->local_subrate, 1);
  // Without the peer's support (feature byte 5 bit 1), or without our own: 0x1A.
  const struct {
    uint8_t local, remote;
  } kMissing[] = {{0xFF, 0x00}, {0xFF, 0xFD}, {0xFD, 0xFF}, {0x01, 0xFF}};
  static uint8_t local, remote;
  for (const auto& m : kMissing) {
    SCOPED_TRACE(testing::Message() << std::hex << "local " << int{m.local} << " remote " << int{m.remote});
    local = m.local;
    remote = m.remote;
    on_task(chip, [] {
      LLM_localDevice.features[5] = local;
      g_conn->proc.remote_features[5] = remote;
    });
    EXPECT_EQ(bt_test::exchange(bt, command)[0], bt_test::cc(0x0811, {0x1A, 1, 0}));
  }
}

// A peer that never answers our LMP_sniff_subrating_req: the response timeout ends
// the exchange with 0x22 and the Sniff Subrating that waited is answered then.
FW_TEST(SniffSubrating, AnUnansweredRequestEndsWithTheResponseTimeout) {
  bt_test::Bt bt(chip);
  sniff_link(chip);
  unmask_all_events(bt);
  on_task(chip, [] { in_sniff(800); });
  const Bytes command = {0x11, 0x08, 8, 1, 0, 0x40, 0x06, 0x10, 0, 0x20, 0};
  EXPECT_EQ(bt_test::exchange(bt, command)[0], bt_test::cc(0x0811, {0x00, 1, 0}));
  on_task(chip, [] { g_pdus = sent(g_conn); });
  ASSERT_EQ(g_pdus.size(), 1u);
  bt.host.events.clear();
  EXPECT_TRUE(bt.host.command(command));
  chip.run_until(
      [&] {
        bt.host.collect();
        return !of_code(bt.host.events, 0x0E).empty();
      },
      31000 * kMs);
  ASSERT_EQ(bt.host.events.size(), 2u);
  EXPECT_EQ(bt.host.events[0], (Bytes{0x2E, 11, 0x22, 1, 0, 0x20, 0x03, 0x20, 0x03, 0, 0, 0, 0}))
      << "LMP Response Timeout with the plain latencies";
  EXPECT_EQ(bt.host.events[1], bt_test::cc(0x0811, {0x00, 1, 0}));
}

// A slave in sniff accepts the master's LMP_unsniff_req at once and leaves sniff;
// its subrate record starts again from subrate 1.
FW_TEST(Sniff, ASlaveAcceptsTheMastersUnsniffAndLeavesSniff) {
  bt_test::Bt bt(chip);
  sniff_link(chip, false);
  static uint8_t local_subrate;
  on_task(chip, [] {
    in_sniff(800);
    ASSERT_TRUE(LLM_ssrEnsureRecord(&g_conn->subrate));
    g_conn->subrate->local_subrate = 4;
  });
  EXPECT_EQ(answer(chip, op(24, 0)), (std::vector<Pdu>{op(3, 0, {24})}));
  EXPECT_EQ(g_conn->proc.mode_state, LMP_PROCsIDLE);
  on_task(chip, [] { local_subrate = g_conn->subrate->local_subrate; });
  EXPECT_EQ(local_subrate, 1);
  chip.run_for(10 * kMs);
  EXPECT_NE(g_conn->proc.cm_state, CMs_SNIFF) << "out of sniff";
}
