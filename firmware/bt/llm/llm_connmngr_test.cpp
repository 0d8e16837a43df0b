// The BR/EDR connection manager over the scripted remote: the requesting side's
// set-up from link up to Connection Complete and coexistence's ACL link, the
// peer's host connection request against the connection filters, the host's
// decision, the request on an established link, and a remote detach ending in
// the link release. HCI events are read from the test host, LMP by tshark.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bt_air_link_test_support.h"
#include "bt_hci_fixture.h"
#include "cxm_state.h"
#include "firmware_test.h"
#include "llm_activity.h"
#include "llm_air_remote_test_support.h"
#include "llm_connmngr.h"
#include "llm_hci_cmd.h"
#include "llm_link_jobs.h"
#include "llm_lmp_engine.h"
#include "llm_lmp_peer.h"
#include "llm_lmp_test_support.h"
#include "llm_lmp_tshark.h"
#include "llm_pending.h"
#include "llm_test_task.h"
#include "sys_db.h"

using namespace lmp_test;
using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}
std::vector<Bytes> of_code(const std::vector<Bytes>& events, uint8_t code) {
  std::vector<Bytes> out;
  for (const Bytes& e : events)
    if (e[0] == code) out.push_back(e);
  return out;
}
// Carries the air until the host has an event of this code (or the bound passes).
bool carry_until_event(sim::Chip& chip, bt_test::Bt& bt, ScriptedPeer& peer, uint8_t code) {
  static ScriptedPeer* p;
  p = &peer;
  for (int round = 0; round < 40; ++round) {
    on_task(chip, [] { (void)p->carry(); });
    chip.run_for(5 * kMs);
    bt.host.collect();
    if (!of_code(bt.host.events, code).empty()) return true;
  }
  return false;
}
// A link whose set-up has not started: connection-manager state 0.
LLM_LmRecord* new_link(bool master, uint16_t handle) {
  LLM_LmRecord* conn = make_link(master, handle);
  if (!conn) return nullptr;
  conn->proc.cm_state = CMs_IDLE;
  conn->proc.setup_flags = 0;
  const uint8_t addr[6] = {0x11, 0x22, 0x33, 0x44, 0x55, static_cast<uint8_t>(0x60 + handle)};
  std::memcpy(conn->link->peer_addr, addr, 6);
  return conn;
}
// Gives the fixture link's piconet slot back, so that the next case has one.
void drop_slave_piconet(LLM_LmRecord* conn) {
  for (uint8_t i = 0; i < SYS_DB_PICONETS; ++i)
    if (SYS_DB_piconets[i] == conn->link->piconet && i != 3) LLM_indexSetRelease(&LLM_piconetSlots, i);
}
ScriptedPeer* g_peer;
LLM_LmRecord* g_conn;
}  // namespace

// Link up on the paging side: features, both extended pages, the host connection
// request and the set-up complete exchange, then Connection Complete, coexistence's
// ACL link and LMP_timing_accuracy_req to a peer that supports it.
FW_TEST(ConnectionManager, RequestingSideSetsUpTheLinkToConnectionComplete) {
  bt_test::Bt bt(chip);
  ScriptedPeer peer(::testing::TempDir() + "cm_requesting");
  peer.on(51, op(3, 0, {51}));  // LMP_accepted(host_connection_req)
  peer.on(49, op(49, 1));       // its own LMP_setup_complete
  on_task(chip, [] {
    g_conn = new_link(true, 1);
    ASSERT_NE(g_conn, nullptr);
    g_conn->proc.cm_bits |= CM_PB_HOST_AWAITS_COMPLETE;
    EXPECT_EQ(LLM_cmEvent(g_conn, CMeLINK_UP_LOCAL, 0), 0);
    EXPECT_EQ(g_conn->proc.cm_state, CMs_SETUP_REQUESTING);
  });
  ASSERT_TRUE(carry_until_event(chip, bt, peer, 0x03));
  g_peer = &peer;
  on_task(chip, [] { (void)g_peer->carry(); });  // what connection complete sent
  peer.save();
  EXPECT_EQ(g_conn->proc.cm_state, CMs_CONNECTED);
  const auto complete = of_code(bt.host.events, 0x03);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0][2], 0) << "status";
  EXPECT_EQ(complete[0][3], 1) << "handle";
  EXPECT_EQ(Bytes(complete[0].begin() + 5, complete[0].begin() + 11),
            Bytes(g_conn->link->peer_addr, g_conn->link->peer_addr + 6));
  EXPECT_EQ(complete[0][11], 1) << "ACL";
  EXPECT_EQ(complete[0][12], 0) << "no encryption";
  const uint8_t entry = CxM_CP_FindAclEntry(1);
  ASSERT_LT(entry, sizeof CxM_State.acl / sizeof CxM_State.acl[0]) << "coexistence hears of the ACL link";
  EXPECT_EQ(CxM_State.acl[entry].role, 0);
  std::string malformed;
  const auto lmp = decode_lmp(peer.tx_path(), &malformed);
  EXPECT_EQ(malformed, "");
  // features_req, features_req_ext pages 1 and 2, host_connection_req, set_AFH
  // and channel_classification_req (both sides hop adaptively and classify),
  // setup_complete, timing_accuracy_req, the slots granted to the peer
  // (max_slot), auto_rate (both sides support channel-quality-driven data rate),
  // then the packet-type job asks the peer for 5 slots (max_slot_req); all by the
  // master (tid 0).
  std::vector<std::string> opcodes;
  for (const std::string& l : lmp) opcodes.push_back(l.substr(0, l.find(',')));
  EXPECT_EQ(opcodes, (std::vector<std::string>{"39", "127", "127", "51", "60", "127", "49", "47", "45", "35", "46"}));
  for (const std::string& l : lmp) EXPECT_NE(l.find(",0x00"), std::string::npos) << l;
}

// The peer's LMP_host_connection_req against the connection filters and the
// piconet slots, and on an established link.
FW_TEST(ConnectionManager, PeerHostConnectionRequestByFilterAndState) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* what;
    Bytes filter;  // Set Event Filter parameters; empty: none
    bool connected, no_piconet;
    Pdu answer;
    uint8_t state;
    bool asks_host;  // the request becomes HCI Connection Request
  };
  const uint8_t other[6] = {1, 2, 3, 4, 5, 6};
  const Case cases[] = {
      {"no filter: the host decides", {}, false, false, {}, CMs_SETUP_RESPONDING, true},
      {"a filter that does not match", {0x02, 0x02, other[0], other[1], other[2], other[3], other[4], other[5], 0x01},
       false, false, op(4, 0, {51, 0x0D}), CMs_IDLE, false},
      {"auto-accept", {0x02, 0x00, 0x02}, false, false, op(3, 0, {51}), CMs_SETUP_RESPONDING_ACCEPTED, false},
      {"auto-accept with every piconet slot taken", {0x02, 0x00, 0x02}, false, true, op(4, 0, {51, 0x1F}),
       CMs_SETUP_RESPONDING, false},
      {"on an established link", {}, true, false, op(4, 0, {51, 0x24}), CMs_CONNECTED, false},
  };
  static const Case* c;
  static uint16_t handle = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c = &k;
    ++handle;
    bt.host.events.clear();
    Bytes clear = {0x05, 0x0C, 0x01, 0x00};
    bt_test::exchange(bt, clear);
    if (!k.filter.empty()) {
      Bytes cmd = {0x05, 0x0C, static_cast<uint8_t>(k.filter.size())};
      cmd.insert(cmd.end(), k.filter.begin(), k.filter.end());
      const auto ev = bt_test::exchange(bt, cmd);
      ASSERT_EQ(ev.size(), 1u);
      ASSERT_EQ(ev[0][5], 0) << "filter set";
    }
    static std::vector<Pdu> out;
    on_task(chip, [] {
      g_conn = new_link(false, handle);
      ASSERT_NE(g_conn, nullptr);
      if (c->connected) g_conn->proc.cm_state = CMs_CONNECTED;
      uint32_t taken[SYS_DB_PICONETS] = {};
      uint32_t n = 0;
      if (c->no_piconet)
        while (n < SYS_DB_PICONETS && (taken[n] = LLM_indexSetTakeFirst(&LLM_piconetSlots)) < SYS_DB_PICONETS) ++n;
      BT_BufQueueFlush(&BT_Queues[BT_Q_LLM_JOBS]);
      rx(g_conn, op(51, peer_tid(g_conn)));
      out = sent(g_conn);
      for (uint32_t i = 0; i < n; ++i) LLM_indexSetRelease(&LLM_piconetSlots, static_cast<uint8_t>(taken[i]));
      drop_slave_piconet(g_conn);
    });
    chip.run_for(5 * kMs);  // the job event hands the request to the activity controller
    bt.host.collect();
    const auto requests = of_code(bt.host.events, 0x04);
    EXPECT_EQ(requests.size(), k.asks_host ? 1u : 0u);
    if (k.asks_host && !requests.empty()) {
      EXPECT_EQ(Bytes(requests[0].begin() + 2, requests[0].begin() + 8),
                Bytes(g_conn->link->peer_addr, g_conn->link->peer_addr + 6));
      EXPECT_EQ(requests[0][11], 1) << "ACL";
      on_task(chip, [] { LLM_lmReset(); });  // the host never answers here
    }
    if (k.answer.empty()) {
      EXPECT_TRUE(out.empty());
    } else {
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(out[0], k.answer);
    }
    EXPECT_EQ(g_conn->proc.cm_state, k.state);
  }
}

// The host's decision in the responding state: accept (the set-up goes on with
// LMP_accepted and the features), reject with the host's reason (0 becomes 0x1F);
// an accept (also as master, on this slave link) with no piconet left is refused:
// 0x0D for the plain accept, 0x1F for the accept as master.
FW_TEST(ConnectionManager, HostDecisionAnswersTheWaitingRequest) {
  bt_test::Bt bt(chip);
  struct Case {
    uint8_t event, reason;
    bool no_piconet;  // every piconet slot taken: this slave link cannot have one more
    Pdu first;
    uint8_t state, result;
  };
  const Case cases[] = {
      {CMeHOST_ACCEPT, 0, false, op(3, 0, {51}), CMs_SETUP_RESPONDING_ACCEPTED, 0},
      {CMeHOST_REJECT, 0x0F, false, op(4, 0, {51, 0x0F}), CMs_SETUP_RESPONDING, 0},
      {CMeHOST_REJECT, 0, false, op(4, 0, {51, 0x1F}), CMs_SETUP_RESPONDING, 0},
      {CMeHOST_ACCEPT, 0, true, op(4, 0, {51, 0x0D}), CMs_SETUP_RESPONDING, 0x0D},
      {CMeHOST_ACCEPT_AS_MASTER, 0, false, op(3, 0, {51}), CMs_SETUP_RESPONDING_ACCEPTED, 0},
      {CMeHOST_ACCEPT_AS_MASTER, 0, true, op(4, 0, {51, 0x1F}), CMs_SETUP_RESPONDING, 0x1F},
  };
  static const Case* c;
  static uint16_t handle = 1;
  for (const Case& k : cases) {
    c = &k;
    ++handle;
    static std::vector<Pdu> out;
    on_task(chip, [] {
      g_conn = new_link(false, handle);
      ASSERT_NE(g_conn, nullptr);
      rx(g_conn, op(51, peer_tid(g_conn)));
      BT_BufQueueFlush(&BT_Queues[BT_Q_LLM_JOBS]);
      uint32_t taken[SYS_DB_PICONETS] = {};
      uint32_t n = 0;
      if (c->no_piconet)
        while (n < SYS_DB_PICONETS && (taken[n] = LLM_indexSetTakeFirst(&LLM_piconetSlots)) < SYS_DB_PICONETS) ++n;
      EXPECT_EQ(LLM_cmEvent(g_conn, c->event, c->reason), c->result);
      for (uint32_t i = 0; i < n; ++i) LLM_indexSetRelease(&LLM_piconetSlots, static_cast<uint8_t>(taken[i]));
      out = sent(g_conn);
      drop_slave_piconet(g_conn);
    });
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], k.first);
    if (k.state == CMs_SETUP_RESPONDING_ACCEPTED) {
      ASSERT_GE(out.size(), 2u);
      EXPECT_EQ(out[1][0] >> 1, 39) << "the set-up goes on with LMP_features_req";
    }
    EXPECT_EQ(g_conn->proc.cm_state, k.state);
  }
}

// The peer's LMP_detach on a connected link: after the wait the link is lost and
// the baseband's release ends the connection with the peer's reason; an unanswered
// host connection request ends the set-up with the response time-out's reason.
FW_TEST(ConnectionManager, DetachAndRefusedSetUpEndInTheLinkRelease) {
  bt_test::Bt bt(chip);
  on_task(chip, [] {
    g_conn = make_link(false, 2);
    ASSERT_NE(g_conn, nullptr);
    g_conn->proc.poll_interval = 40;
    llm_engine_pending = {};
    rx(g_conn, op(7, 0, {0x13}));
  });
  chip.run_until([] { return g_conn->proc.cm_state == CMs_LINK_LOST; }, 500 * kMs);
  EXPECT_EQ(g_conn->proc.cm_state, CMs_LINK_LOST);
  EXPECT_EQ(g_conn->proc.cm_busy, 1);
  on_task(chip, [] { EXPECT_EQ(LLM_cmEvent(g_conn, CMeLMS_DISCONNECT_COMPLETE, 0), 0); });
  EXPECT_EQ(LLM_linkTable[2].record, nullptr) << "released";
  ASSERT_TRUE(bt.host.wait_events(1, 100 * kMs));
  const auto done = of_code(bt.host.events, 0x05);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0], (Bytes{0x05, 4, 0, 2, 0, 0x13})) << "the peer's reason";

  // The peer refuses the host connection request: the set-up ends through the detach.
  on_task(chip, [] {
    g_conn = new_link(true, 3);
    ASSERT_NE(g_conn, nullptr);
    g_conn->proc.setup_flags |= CM_SF_FEATURES_KNOWN;
    (void)LLM_cmEvent(g_conn, CMeLINK_UP_LOCAL, 0);
    const std::vector<Pdu> out = sent(g_conn);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][0] >> 1, 51);
    rx(g_conn, op(4, 0, {51, 0x22}));
    EXPECT_EQ(g_conn->proc.cm_state, CMs_DISCONNECTING);
    EXPECT_EQ(g_conn->proc.disconnect_reason, 0x22);
    const std::vector<Pdu> detach = sent(g_conn);
    ASSERT_EQ(detach.size(), 1u);
    EXPECT_EQ(detach[0], op(7, 0, {0x22}));
  });
}

// The connected link's hold and sniff: a hold start schedules the hold job, reports
// Mode Change (hold) and enters hold; its end reports Mode Change (active). A sniff
// start on a slave schedules the sniff anchor, tells coexistence and reports Mode
// Change (sniff, Tsniff); its end exits the sniff job and reports Mode Change
// (active). HCI Sniff Mode outside the active state is refused with 0x0C. A failed
// authentication the host asked for ends with Authentication Complete and the reason.
FW_TEST(ConnectionManager, HoldSniffAndSecurityOutcomesReachTheHost) {
  bt_test::Bt bt(chip);
  static uint8_t result;
  const bt_air_link::SlaveLink link = bt_air_link::slave_link(chip, 2);
  ASSERT_NE(link.conn, nullptr);
  sim::BtPeerDevice master(chip.bt_baseband(), chip.clock(), bt_air_link::master_of(link));
  g_conn = link.conn;
  const llm_air::JobTap tap({LLM_JOB_SNIFF_EXIT});
  on_task(chip, [] {
    CxM_MSG_BT2CP_ACLConnection(2, 1, 0, 4, 5, 6);
    const LLM_HoldParams hold = {(LLM_linkClock(g_conn->link) / 2 + 200) & 0x7FFFFFE, 400};
    result = LLM_cmParamEvent(g_conn, CMeHOLD_STARTED, &hold);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(g_conn->proc.cm_state, CMs_HOLD);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * kMs));
  EXPECT_EQ(of_code(bt.host.events, 0x14)[0], (Bytes{0x14, 6, 0x00, 2, 0, 1, 0x90, 0x01})) << "Mode Change: hold, 400";
  bt.host.events.clear();
  on_task(chip, [] { result = LLM_cmEvent(g_conn, CMeEXIT_HOLD, 0); });
  EXPECT_EQ(g_conn->proc.cm_state, CMs_CONNECTED);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * kMs));
  EXPECT_EQ(of_code(bt.host.events, 0x14)[0], (Bytes{0x14, 6, 0x00, 2, 0, 0, 0, 0}));

  bt.host.events.clear();
  on_task(chip, [] {
    const LLM_SniffJobParams sniff = {4, 1, 800, 0, 0};
    result = LLM_cmParamEvent(g_conn, CMeSNIFF_STARTED, &sniff);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(g_conn->proc.cm_state, CMs_SNIFF);
  EXPECT_EQ(LLM_cmSniffMark, 1);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * kMs));
  EXPECT_EQ(of_code(bt.host.events, 0x14)[0], (Bytes{0x14, 6, 0x00, 2, 0, 2, 0x20, 0x03})) << "sniff, 800";
  chip.run_for(5 * kMs);
  EXPECT_NE(CxM_State.btState & BT_SNIFF, 0u) << "coexistence has the sniff";
  on_task(chip, [] { result = LLM_cmEvent(g_conn, CMeHCI_SNIFF_MODE, 0); });
  EXPECT_EQ(result, 0x0C) << "HCI Sniff Mode while sniffing";
  bt.host.events.clear();
  on_task(chip, [] { result = LLM_cmEvent(g_conn, CMeSNIFF_ENDED, 0); });
  EXPECT_EQ(g_conn->proc.cm_state, CMs_CONNECTED);
  EXPECT_EQ(LLM_cmSniffMark, 0);
  ASSERT_TRUE(bt.host.wait_events(1, 100 * kMs));
  EXPECT_EQ(of_code(bt.host.events, 0x14)[0], (Bytes{0x14, 6, 0x00, 2, 0, 0, 0, 0}));
  chip.run_for(5 * kMs);
  EXPECT_EQ(CxM_State.btState & BT_SNIFF, 0u);
  // The baseband's sniff exit runs: the link is active, no sniff job is left.
  static bool exit_waiting;
  on_task(chip, [] {
    exit_waiting = false;
    for (uint8_t* b = g_conn->link->piconet->jobs.head; b; b = BT_BufHeader(b)->next)
      exit_waiting |= SLC_Job(b)->kind == LLM_JOB_SNIFF_EXIT || SLC_Job(b)->kind == LLM_JOB_SNIFF;
  });
  EXPECT_FALSE(exit_waiting) << "the sniff job's exit ran";
  bool exit_started = false;
  for (const auto& j : llm_air::JobTap::started()) exit_started |= j.kind == LLM_JOB_SNIFF_EXIT;
  EXPECT_TRUE(exit_started) << "the baseband started the sniff exit";
  EXPECT_EQ(g_conn->link->state, 0x81u);
  EXPECT_EQ(g_conn->pending_job, nullptr);

  bt.host.events.clear();
  on_task(chip, [] {
    g_conn->proc.sec_requests |= 0x0040;  // the host asked for authentication
    result = LLM_cmEvent(g_conn, LLM_CM_PROC_FAILED, 0x05);
  });
  ASSERT_TRUE(bt.host.wait_events(1, 100 * kMs));
  EXPECT_EQ(of_code(bt.host.events, 0x06)[0], (Bytes{0x06, 3, 0x05, 2, 0})) << "Authentication Complete";
  EXPECT_EQ(g_conn->proc.key_type, 3);
  EXPECT_TRUE(bt_test::decoded_completes(bt.host).empty());
}

// The link supervision timeout in the states that take it: a link still up on the
// baseband is lost and its release reports the timeout's reason (a disconnection
// under way keeps its own); with no baseband link the connection ends at once
// with reason 4; a link already lost refuses it.
FW_TEST(ConnectionManager, SupervisionTimeoutEndsTheLinkWithItsReason) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* what;
    uint8_t from;         // 0: connected; else a disconnection started with this reason
    uint8_t link_state;   // the baseband link's state byte
    uint8_t status;       // the timeout's reason
    uint8_t result, state;
    int reported;         // the reason of Disconnection Complete, -1: none yet
  };
  const Case cases[] = {
      {"connected, link up", 0, 0x81, 0x08, 0, CMs_LINK_LOST, 0x08},
      {"disconnecting with 0x13", 0x13, 0x81, 0x08, 0, CMs_LINK_LOST, 0x13},
      {"no baseband link", 0, 0x00, 0x00, 0, CMs_IDLE, 0x04},
      {"no baseband link, timeout reason 0x08", 0, 0x00, 0x08, 0, CMs_IDLE, 0x04},
      {"already lost", 0xFF, 0x81, 0x08, LMP_ERR_UNSPECIFIED, CMs_LINK_LOST, -1},
  };
  static const Case* c;
  static uint16_t handle = 1;
  static uint8_t result, state;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c = &k;
    ++handle;
    bt.host.events.clear();
    on_task(chip, [] {
      g_conn = make_link(true, handle);
      ASSERT_NE(g_conn, nullptr);
      if (c->from == 0xFF) {
        g_conn->proc.cm_state = CMs_LINK_LOST;
      } else if (c->from) {
        LLM_cmSetState(g_conn, CMs_DISCONNECTING, c->from);
        (void)sent(g_conn);
      }
      g_conn->link->state = c->link_state;
      result = LLM_cmEvent(g_conn, CMeSUPERVISION_TIMEOUT, c->status);
      state = LLM_linkTable[handle].record ? g_conn->proc.cm_state : uint8_t{CMs_IDLE};
      if (state == CMs_LINK_LOST && c->reported >= 0) (void)LLM_cmEvent(g_conn, CMeLMS_DISCONNECT_COMPLETE, 0);
    });
    EXPECT_EQ(result, k.result);
    EXPECT_EQ(state, k.state);
    if (k.reported < 0) continue;
    EXPECT_EQ(LLM_linkTable[handle].record, nullptr) << "released";
    ASSERT_TRUE(bt.host.wait_events(1, 100 * kMs));
    const auto done = of_code(bt.host.events, 0x05);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], (Bytes{0x05, 4, 0, static_cast<uint8_t>(handle), 0, static_cast<uint8_t>(k.reported)}));
  }
}

// A name request on a connected link that the peer refuses: Remote Name Request
// Complete carries the refusal's reason; the link stays connected.
FW_TEST(ConnectionManager, ARefusedNameRequestEndsWithThePeersReason) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* what;
    Pdu refusal;  // LMP_not_accepted(name_req ...) from the peer (the master's transaction)
    uint8_t status;
  };
  const Case cases[] = {
      {"LMP_not_accepted(name_req, 0x23)", op(4, 0, {1, 0x23}), 0x23},
      {"LMP_not_accepted(name_req, 0x1A)", op(4, 0, {1, 0x1A}), 0x1A},
  };
  static const Case* c;
  static uint16_t handle = 1;
  static std::vector<Pdu> out;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c = &k;
    ++handle;
    on_task(chip, [] {
      g_conn = new_link(true, handle);
      ASSERT_NE(g_conn, nullptr);
      g_conn->proc.cm_state = CMs_CONNECTED;
    });
    Bytes request = {0x19, 0x04, 10};
    request.insert(request.end(), g_conn->link->peer_addr, g_conn->link->peer_addr + 6);
    request.insert(request.end(), {1, 0, 0, 0});
    bt.host.events.clear();
    const auto status = bt_test::exchange(bt, request);
    ASSERT_EQ(status.size(), 1u);
    ASSERT_EQ(status[0][2], 0x00);
    on_task(chip, [] {
      out = sent(g_conn);
      rx(g_conn, c->refusal);
    });
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], op(1, 0, {0})) << "LMP_name_req, offset 0";
    ASSERT_TRUE(bt.host.wait_events(1, 100 * kMs));
    const auto names = of_code(bt.host.events, 0x07);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0][2], k.status);
    EXPECT_EQ(Bytes(names[0].begin() + 3, names[0].begin() + 9),
              Bytes(g_conn->link->peer_addr, g_conn->link->peer_addr + 6));
    EXPECT_EQ(g_conn->proc.cm_state, CMs_CONNECTED);
    EXPECT_EQ(g_conn->proc.name_pending, 0);
  }
}

// Change Connection Packet Type reaches the connection manager: a connected link
// takes it with Command Status 0; a link under test control answers Command
// Status 0x0C, once.
FW_TEST(ConnectionManager, ChangePacketTypeByConnectionState) {
  bt_test::Bt bt(chip);
  struct Case {
    uint8_t state, status;
  };
  static const Case* c;
  static uint16_t handle = 1;
  for (const Case& k : {Case{CMs_CONNECTED, 0x00}, Case{CMs_TEST_CONTROL, 0x0C}}) {
    SCOPED_TRACE(int(k.state));
    c = &k;
    ++handle;
    on_task(chip, [] {
      g_conn = new_link(true, handle);
      ASSERT_NE(g_conn, nullptr);
      g_conn->proc.cm_state = c->state;
    });
    bt.host.events.clear();
    ASSERT_TRUE(bt.host.command({0x0F, 0x04, 4, static_cast<uint8_t>(handle), 0x00, 0x18, 0xCC}));
    chip.run_for(50 * kMs);
    bt.host.collect();
    const auto statuses = of_code(bt.host.events, 0x0F);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], (Bytes{0x0F, 4, k.status, 1, 0x0F, 0x04}));
    on_task(chip, [] { (void)sent(g_conn); });
  }
}

// Under test control the tester's events 0x4F and 0x51 are taken without effect;
// 0x52 and 0x53 end the test with a disconnection (reason 0x13).
FW_TEST(ConnectionManager, TestControlEventsByKind) {
  bt_test::Bt bt(chip);
  struct Case {
    uint8_t event, state;
  };
  static const Case* c;
  static uint16_t handle = 1;
  static uint8_t result;
  for (const Case& k : {Case{0x4F, CMs_TEST_CONTROL}, Case{0x51, CMs_TEST_CONTROL}, Case{0x52, CMs_DISCONNECTING},
                        Case{0x53, CMs_DISCONNECTING}}) {
    SCOPED_TRACE(int(k.event));
    c = &k;
    ++handle;
    on_task(chip, [] {
      g_conn = new_link(true, handle);
      ASSERT_NE(g_conn, nullptr);
      g_conn->proc.cm_state = CMs_TEST_CONTROL;
      result = LLM_cmEvent(g_conn, c->event, 0);
      (void)sent(g_conn);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g_conn->proc.cm_state, k.state);
    if (k.state == CMs_DISCONNECTING) {
      EXPECT_EQ(g_conn->proc.disconnect_reason, 0x13);
    }
  }
}
