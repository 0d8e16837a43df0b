// The LMP procedure engine on fixture links: its refusals and trace, deferral in
// arrival order, the role switch both ways (the local one on the air),
// detach by both sides on virtual time, the peer's LMP_au_rand without a key, and
// the paging-scheme announcement. HCI events are read from the test host.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bt_air_link_test_support.h"
#include "bt_config.h"
#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "cxm_state.h"
#include "firmware_test.h"
#include "llm_activity.h"
#include "llm_connmngr.h"
#include "llm_cxm.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_jobs.h"
#include "llm_air_remote_test_support.h"
#include "llm_link_jobs.h"
#include "llm_lmp_engine.h"
#include "llm_lmp_peer.h"
#include "llm_lmp_test_support.h"
#include "llm_lmp_tshark.h"
#include "llm_pending.h"
#include "llm_test_support.h"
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
// A deferred request buffer {code, bytes...}; a deferred PDU keeps its length
// byte and opcode byte in the bytes.
void defer(LLM_LmRecord* conn, uint8_t code, std::vector<uint8_t> bytes = {}) {
  uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
  ASSERT_NE(b, nullptr);
  std::memset(b, 0, BT_StaticPools[BT_POOL_PDU].payload_size);
  for (size_t i = 0; i < bytes.size() && i + 1 < 36; ++i) b[1 + i] = bytes[i];
  LLM_secDefer(conn, code, b);
}
std::vector<uint8_t> switch_req(uint32_t instant) {
  return {5, 19 << 1 | 1, static_cast<uint8_t>(instant), static_cast<uint8_t>(instant >> 8),
          static_cast<uint8_t>(instant >> 16), static_cast<uint8_t>(instant >> 24)};
}
bool wait_code(bt_test::Bt& bt, uint8_t code) {
  sim::Chip::current().run_until(
      [&] {
        bt.host.collect();
        return !of_code(bt.host.events, code).empty();
      },
      500 * kMs);
  return !of_code(bt.host.events, code).empty();
}
uint32_t u32_of(const Pdu& p, size_t at) {
  return static_cast<uint32_t>(p[at] | p[at + 1] << 8 | p[at + 2] << 16) | static_cast<uint32_t>(p[at + 3]) << 24;
}
LLM_LmRecord* g_conn;
}  // namespace

FW_TEST(LmpEngine, UnlistedEventsNamedOnlyStatesAndTheTraceAfterAReset) {
  bt_test::Bt bt(chip);
  diag_test::Host diag(chip);
  diag.connect();
  diag.enable_messages(0x1f);
  diag.ctrl(sim::DiagHost::LogMask(1, 3, 1, std::vector<uint8_t>(258, 0xFF)));
  static uint8_t unlisted, named_only, answered;
  on_task(chip, [] {
    if (uint8_t* item = BT_CFG_ItemForWrite(BT_CFG_ITEM_DEBUG)) item[7] |= 0x08;  // engine trace on
    g_conn = make_link(false, 3);
    ASSERT_NE(g_conn, nullptr);
    unlisted = LLM_lmpProcEvent(g_conn, LMP_PROCeLMP_ACCEPT_SWITCH_REQ, nullptr);  // idle does not list it
    g_conn->proc.security_state = 16;  // a state that is only named
    named_only = LLM_lmpProcEvent(g_conn, LMP_PROCeLMP_ACCEPT_SWITCH_REQ, nullptr);
    g_conn->proc.security_state = LMP_PROCsQOS_W4_RES;
    answered = LLM_lmpProcEvent(g_conn, 0x3E, nullptr);  // QoS does not take it either
  });
  EXPECT_EQ(unlisted, LLM_PROC_NOT_ACCEPTED);
  EXPECT_EQ(named_only, 0);
  EXPECT_EQ(answered, LLM_PROC_NOT_ACCEPTED);
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsQOS_W4_RES) << "a refused event changes nothing";
  on_task(chip, [] { (void)LLM_lmpProcEvent(g_conn, LMP_PROCeLMP_NOT_ACCEPT_QUALITY_OF_SERVICE_REQ, nullptr); });
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
  diag.pump();
  std::vector<std::string> texts;
  for (const sim::DiagMessage& m : diag.decoder.messages)
    if (m.text.rfind("LLM SEQ", 0) == 0) texts.push_back(m.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "LLM SEQ h:3, st: LMP_PROCsIDLE, ev:LMP_PROCeLMP_ACCEPT_SWITCH_REQ",
                       "LLM SEQ h:3, st: ?, ev:LMP_PROCeLMP_ACCEPT_SWITCH_REQ",
                       "LLM SEQ h:3, st: LMP_PROCsQOS_W4_RES, ev:LMP_PROCeLMS_LMP_ACK",
                       "LLM SEQ h:3, st: LMP_PROCsIDLE, ev:LMP_PROCeLMP_NOT_ACCEPT_QUALITY_OF_SERVICE_REQ"}));
  ASSERT_TRUE(wait_code(bt, 0x0D));
  const auto qos = of_code(bt.host.events, 0x0D);
  ASSERT_EQ(qos.size(), 1u);
  EXPECT_EQ(qos[0][2], LMP_ERR_UNSPECIFIED) << "a rejection without its PDU reports 0x1F";
}

// A Switch Role arriving while the slave's QoS request runs waits on the deferral
// queue and goes out once the engine is idle again; the switch then runs on the
// air (the remote master accepts it and becomes slave at the instant) and ends
// with Role Change.
FW_TEST(LmpEngine, DeferredSwitchFollowsTheQosRequestAndEndsWithRoleChange) {
  bt_test::Bt bt(chip);
  static uint32_t clock_at_switch;
  constexpr uint64_t kMaster = 0x665544332211;  // 11:22:33:44:55:66 in the host's order
  const bt_air_link::SlaveLink link = bt_air_link::slave_link(chip, 2, kMaster);
  ASSERT_NE(link.conn, nullptr);
  g_conn = link.conn;
  air_remote::AirRemote remote(::testing::TempDir() + "lmp_deferred_switch");
  remote.hold(true);  // the test answers the QoS request
  sim::BtPeerDevice master(chip.bt_baseband(), chip.clock(), bt_air_link::master_of(link));
  remote.attach(master);
  master.accept_switch(air_remote::own_address(chip));
  on_task(chip, [] {
    g_conn->proc.poll_interval = 2;
    defer(g_conn, LMP_PROCeINITIATE_QUALITY_OF_SERVICE_REQ, {0, 0, 0, 60, 0});
    defer(g_conn, LMP_PROCeO_ROLE_SWITCH);
  });
  static std::vector<Pdu> pdus;
  pdus = air_remote::heard(chip, remote);
  EXPECT_EQ(pdus, (std::vector<Pdu>{op(42, 1, {60, 0, 3})}));
  EXPECT_EQ(g_conn->queues[LLM_Q_LMP_DEFERRED].count, 2) << "the switch waits behind the running request";
  on_task(chip, [] {
    (void)LLM_lmpProcEvent(g_conn, LMP_PROCeLMP_ACCEPT_QUALITY_OF_SERVICE_REQ, nullptr);
    clock_at_switch = LLM_linkClock(g_conn->link);
  });
  pdus = air_remote::heard(chip, remote);
  ASSERT_EQ(pdus.size(), 2u);
  EXPECT_EQ(pdus[0][0] >> 1, 52) << "the becoming master sends its slot offset first";
  ASSERT_EQ(pdus[1][0], 19 << 1 | 1);
  ASSERT_EQ(pdus[1].size(), 5u);
  const uint32_t instant = u32_of(pdus[1], 1);
  EXPECT_GE(((instant * 2 - clock_at_switch) & 0x0FFFFFFF) / 2, 32u) << "at least 32 slots ahead";
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsROLE_SWITCH_W4_LC_ROLE_SWITCH);
  // The baseband runs the switch job at its instant with the remote on the air.
  for (int i = 0; i < 200 && g_conn->proc.security_state != LMP_PROCsIDLE; ++i) chip.run_for(5 * kMs);
  ASSERT_TRUE(wait_code(bt, 0x12));
  const auto role = of_code(bt.host.events, 0x12);
  ASSERT_EQ(role.size(), 1u);
  EXPECT_EQ(role[0], (Bytes{0x12, 8, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0}));
  EXPECT_EQ(g_conn->proc.poll_interval, 40);
  EXPECT_EQ(g_conn->proc.supervision_timeout, 32000);
  EXPECT_EQ(g_conn->link->piconet, SYS_DB_piconets[3]) << "the link is in the own piconet now";
  EXPECT_EQ(g_conn->queues[LLM_Q_LMP_DEFERRED].count, 0);
  chip.run_for(5 * kMs);
  const uint8_t entry = CxM_CP_FindAclEntry(2);
  ASSERT_LT(entry, sizeof CxM_State.acl / sizeof CxM_State.acl[0]);
  EXPECT_EQ(CxM_State.acl[entry].role, 0) << "coexistence hears of the new role";
  EXPECT_FALSE(master.is_master()) << "the remote became the slave at the instant";
}

// The peer's LMP_switch_req: accepted with a job at its instant, refused for a
// passed instant, and ended by the peer's LMP_detach with 0x1F.
FW_TEST(LmpEngine, PeerSwitchRequestAcceptedRefusedAndEndedByDetach) {
  bt_test::Bt bt(chip);
  static uint32_t clock;
  static std::vector<Pdu> pdus;
  static SLC_DispatchJob* job;
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    ASSERT_NE(g_conn, nullptr);
    clock = LLM_linkClock(g_conn->link);
    // Passed: ten slots ago.
    const uint32_t past = ((clock / 2) - 10) & 0x7FFFFFF;
    LLM_lmActivity = 5;  // the activity controller runs the peer's switch job
    defer(g_conn, LMP_PROCeLMP_SWITCH_REQ, switch_req(past));
  });
  chip.run_for(10 * kMs);
  on_task(chip, [] { pdus = sent(g_conn); });
  EXPECT_EQ(pdus, (std::vector<Pdu>{op(4, 1, {19, 0x28})}));
  EXPECT_EQ(LLM_lmActivity, 1) << "the refused switch ends the activity";
  on_task(chip, [] {
    const uint32_t future = ((LLM_linkClock(g_conn->link) / 2) + 4000) & 0x7FFFFFE;
    clock = future;
    defer(g_conn, LMP_PROCeLMP_SWITCH_REQ, switch_req(future));
  });
  chip.run_for(10 * kMs);
  on_task(chip, [] {
    pdus = sent(g_conn);
    job = LLM_roleSwitchRec.job;
  });
  EXPECT_EQ(pdus, (std::vector<Pdu>{op(3, 1, {19})}));
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->kind, LLM_JOB_ROLE_SWITCH);
  EXPECT_EQ(job->instant, (clock * 2) & 0x0FFFFFFC);
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsROLE_SWITCH_W4_LC_ROLE_SWITCH);
  EXPECT_NE(LLM_lteClock.flags & LLM_LTE_ROLE_SWITCH, 0u) << "the LTE clock holds still during the switch";
  // The peer detaches before the instant: the switch ends with 0x1F, the detach wait begins.
  on_task(chip, [] { rx(g_conn, op(7, 1, {0x13})); });
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCs_rxDETACH_W4_TIMER);
  EXPECT_EQ(LLM_lteClock.flags & LLM_LTE_ROLE_SWITCH, 0u);
  EXPECT_EQ(job->kind, 0) << "the switch job is withdrawn";
  ASSERT_TRUE(wait_code(bt, 0x12));
  const auto role = of_code(bt.host.events, 0x12);
  ASSERT_EQ(role.size(), 1u);
  EXPECT_EQ(role[0][2], LMP_ERR_UNSPECIFIED);
  EXPECT_EQ(role[0][9], 0) << "still master";
  EXPECT_EQ(g_conn->link->piconet, SYS_DB_piconets[3]);
}

// Detach on virtual time: the peer's LMP_detach ends after 3 (slave) or 6
// (master) poll intervals with the peer's reason; an own LMP_detach ends at the
// acknowledgement or, never acknowledged, after 6 poll intervals.
// A master link that became slave: by the time the switch finishes, the baseband
// has moved the link into the new master's piconet on the LT_ADDR that master
// gave it. The own piconet frees the LT_ADDR the link had, and leaves the other
// slave that uses the new number alone.
FW_TEST(LmpEngine, BecomingSlaveFreesTheOldLtAddrNotTheNewOne) {
  bt_test::Bt bt(chip);
  static uint8_t prepared;
  static bool other_kept, new_still_taken, old_freed, in_new_piconet;
  on_task(chip, [] {
    g_conn = make_link(true, 2);
    LLM_LmRecord* other = make_link(true, 3);
    ASSERT_NE(g_conn, nullptr);
    ASSERT_NE(other, nullptr);
    LLM_LinkRecord* link = g_conn->link;
    SYS_DB_PiconetRecord* own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
    const uint8_t old_lt = link->lt_addr, other_lt = other->link->lt_addr;
    ASSERT_NE(old_lt, other_lt);
    own->lt_slots[old_lt] = g_conn;  // both in the own piconet's table, as connected
    own->lt_slots[other_lt] = other;
    own->lt_words[old_lt] = own->lt_words[other_lt] = 1;
    prepared = LLM_roleSwitchPrepare(link, &LLM_roleSwitchPlan);
    SYS_DB_PiconetRecord* next = LLM_roleSwitchPlan.new_piconet;
    ASSERT_NE(next, nullptr);
    // The baseband's move: the new master's FHS gave the number the other slave has here.
    own->lt_slots[old_lt] = nullptr;
    own->lt_words[old_lt] = 0;
    next->lt_slots[other_lt] = g_conn;
    link->lt_addr = other_lt;
    link->piconet = next;
    LLM_roleSwitchFinish(link, &LLM_roleSwitchPlan, 0);
    other_kept = own->lt_slots[other_lt] == other && own->lt_words[other_lt] != 0;
    new_still_taken = LLM_indexSetTest(&LLM_ltAddrs, other_lt);
    old_freed = !LLM_indexSetTest(&LLM_ltAddrs, old_lt);
    in_new_piconet = link->piconet == next && link->lt_addr == other_lt;
  });
  EXPECT_EQ(prepared, 0);
  EXPECT_TRUE(other_kept) << "the other slave keeps its LT_ADDR entry";
  EXPECT_TRUE(new_still_taken) << "the other slave's LT_ADDR stays allocated";
  EXPECT_TRUE(old_freed) << "the LT_ADDR the link left is free again";
  EXPECT_TRUE(in_new_piconet);
}

FW_TEST(LmpEngine, DetachWaitsByRoleAndByAcknowledgement) {
  bt_test::Bt bt(chip);
  struct Case {
    const char* what;
    bool master, own, acknowledged;
    uint32_t polls;  // expected wait in poll intervals
    uint8_t reason;
  };
  const Case cases[] = {
      {"peer detaches a slave", false, false, false, 3, 0x13},
      {"peer detaches a master", true, false, false, 6, 0x13},
      {"own detach acknowledged", true, true, true, 0, 0x16},
      {"own detach never acknowledged", true, true, false, 6, 0x16},  // terminated by the local host
  };
  constexpr uint16_t kPoll = 160;  // slots: 100 ms
  static const Case* c;
  static uint16_t handle = 1;
  static ScriptedPeer* peer;
  ScriptedPeer scripted(::testing::TempDir() + "lmp_detach");
  peer = &scripted;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    c = &k;
    ++handle;
    llm_engine_pending = {};
    on_task(chip, [] {
      g_conn = make_link(c->master, handle);
      ASSERT_NE(g_conn, nullptr);
      g_conn->proc.poll_interval = kPoll;
      g_conn->proc.disconnect_reason = 0x13;  // the host's reason, on the air
      if (c->own) (void)LLM_lmpProcEvent(g_conn, LMP_PROCeINITIATE_LMP_DETACH, nullptr);
      else rx(g_conn, op(7, c->master ? 1 : 0, {0x13}));
    });
    const uint64_t start = chip.clock().counter();
    if (k.acknowledged) on_task(chip, [] { (void)peer->carry(); });
    // The detached link waits in the connection manager for the baseband's release.
    chip.run_until([] { return g_conn->proc.cm_state == CMs_LINK_LOST; }, 2000 * kMs);
    ASSERT_EQ(g_conn->proc.cm_state, CMs_LINK_LOST);
    const uint64_t waited = chip.clock().counter() - start;
    const uint64_t want = k.polls * kPoll * 625 / 1000 * kMs;
    EXPECT_GE(waited + 2 * kMs, want);
    EXPECT_LE(waited, want + 30 * kMs);
    EXPECT_EQ(g_conn->proc.disconnect_reason, k.reason);
    EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
    if (k.master && k.own) {
      EXPECT_EQ(g_conn->link->lt_addr, 8) << "the LT_ADDR is released later";
    }
  }
  // The own LMP_detach went out with the reason; tshark reads every PDU.
  scripted.save();
  std::string malformed;
  const auto lines = decode_lmp(scripted.tx_path(), &malformed);
  EXPECT_TRUE(malformed.empty()) << malformed;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].substr(0, 2), "7,");
}

FW_TEST(LmpEngine, PeerAuRandWithoutKeyAndPagingSchemeAnnouncement) {
  auto host = llm_test::boot(chip);
  llm_test::on_task(host, [] {
    LLM_LmRecord* conn = make_link(true, 1);
    ASSERT_NE(conn, nullptr);
    conn->proc.key_type = 3;  // no link key
    const uint8_t saved = SYS_DB_masks[0][2];
    SYS_DB_masks[0][2] = static_cast<uint8_t>(saved & ~0x40);  // Link Key Request masked
    rx(conn, op(11, 1, std::vector<uint8_t>(16, 0x5A)));
    EXPECT_EQ(sent(conn), (std::vector<Pdu>{op(4, 1, {11, 0x06})}));
    EXPECT_EQ(conn->proc.security_state, LMP_PROCsIDLE);
    // Unmasked: the host is asked for the key and the engine waits, holding PDUs.
    SYS_DB_masks[0][2] = static_cast<uint8_t>(saved | 0x40);
    rx(conn, op(11, 1, std::vector<uint8_t>(16, 0x5A)));
    EXPECT_TRUE(sent(conn).empty());
    EXPECT_EQ(conn->proc.security_state, 1);
    EXPECT_EQ(conn->proc.hold_back, 1);
    ASSERT_NE(conn->proc.random_buffer, nullptr) << "the request is kept";
    LLM_secReset(conn);
    EXPECT_EQ(conn->proc.random_buffer, nullptr);
    SYS_DB_masks[0][2] = saved;

    // The paging scheme goes only to a peer that negotiates paging parameters.
    LLM_LmRecord* other = make_link(true, 2);
    LLM_LmRecord* detaching = make_link(true, 3);
    ASSERT_TRUE(other && detaching);
    conn->proc.remote_features[2] = 0x02;
    other->proc.remote_features[2] = 0;
    detaching->proc.remote_features[2] = 0x02;
    detaching->proc.security_state = LMP_PROCs_txDETACH;
    LLM_hciSettings.page_scan_repetition_mode = 2;
    LLM_pageScanModeReqAll();
    EXPECT_EQ(sent(conn), (std::vector<Pdu>{op(54, 0, {0, 2})}));
    EXPECT_TRUE(sent(other).empty());
    EXPECT_TRUE(sent(detaching).empty());
    EXPECT_NE(detaching->proc.link_flags & LLM_LINK_FLAG_PAGE_SCAN_MODE, 0) << "marked for later";
    for (LLM_LmRecord* c : {conn, other, detaching}) flush(c);
  });
}

// A master without a piconet record for its slave side cannot switch: Role Change
// 0x21 and nothing on the air; the engine is idle again.
FW_TEST(LmpEngine, LocalSwitchWithoutAPiconetRecordIsRefused) {
  bt_test::Bt bt(chip);
  static std::vector<Pdu> pdus;
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    ASSERT_NE(g_conn, nullptr);
    while (LLM_indexSetFreeCount(&LLM_piconetSlots)) (void)LLM_indexSetTakeFirst(&LLM_piconetSlots);
    defer(g_conn, LMP_PROCeO_ROLE_SWITCH);
  });
  ASSERT_TRUE(wait_code(bt, 0x12));
  on_task(chip, [] { pdus = sent(g_conn); });
  EXPECT_TRUE(pdus.empty());
  const auto role = of_code(bt.host.events, 0x12);
  ASSERT_EQ(role.size(), 1u);
  EXPECT_EQ(role[0][2], LMP_ERR_ROLE_CHANGE);
  EXPECT_EQ(role[0][9], 0) << "still master";
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
  EXPECT_EQ(g_conn->queues[LLM_Q_LMP_DEFERRED].count, 0);
}

// A connection whose logical-transport type is none the switch knows (above 5)
// is refused the same way, on both sides, and the piconet record the master side
// took goes back.
static void expect_unknown_transport_refused(sim::Chip& chip, bool master) {
  bt_test::Bt bt(chip);
  static std::vector<Pdu> pdus;
  static uint32_t free_before;
  static bool as_master;
  as_master = master;
  on_task(chip, [] {
    g_conn = make_link(as_master, 1);
    ASSERT_NE(g_conn, nullptr);
    g_conn->kind_byte = 6;
    free_before = LLM_indexSetFreeCount(&LLM_piconetSlots);
    defer(g_conn, LMP_PROCeO_ROLE_SWITCH);
  });
  ASSERT_TRUE(wait_code(bt, 0x12));
  on_task(chip, [] { pdus = sent(g_conn); });
  EXPECT_TRUE(pdus.empty());
  const auto role = of_code(bt.host.events, 0x12);
  ASSERT_EQ(role.size(), 1u);
  EXPECT_EQ(role[0][2], LMP_ERR_ROLE_CHANGE);
  EXPECT_EQ(LLM_indexSetFreeCount(&LLM_piconetSlots), free_before);
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsIDLE);
}

FW_TEST(LmpEngine, MasterSwitchOfAnUnknownTransportIsRefused) { expect_unknown_transport_refused(chip, true); }
FW_TEST(LmpEngine, SlaveSwitchOfAnUnknownTransportIsRefused) { expect_unknown_transport_refused(chip, false); }

// The set-up's authentication waits behind a running procedure and then runs: the
// host is asked for the link key; its silence ends with outcome 7 (0x10), and the
// connection manager ends the set-up with it.
FW_TEST(LmpEngine, SetUpAuthenticationQueuesBehindARunningProcedure) {
  bt_test::Bt bt(chip);
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    ASSERT_NE(g_conn, nullptr);
    llm_engine_pending = {};
    g_conn->proc.cm_state = CMs_SETUP_REQUESTING_ACCEPTED;
    g_conn->proc.security_state = LMP_PROCsQOS_W4_RES;
    LLM_startAuthNewConn(g_conn);
  });
  chip.run_for(10 * kMs);
  EXPECT_EQ(g_conn->queues[LLM_Q_LMP_DEFERRED].count, 1);
  EXPECT_EQ(g_conn->proc.cm_state, CMs_SETUP_REQUESTING_ACCEPTED);
  on_task(chip, [] { (void)LLM_lmpProcEvent(g_conn, LMP_PROCeLMP_NOT_ACCEPT_QUALITY_OF_SERVICE_REQ, nullptr); });
  ASSERT_TRUE(wait_code(bt, 0x17)) << "Link Key Request";
  EXPECT_EQ(g_conn->proc.security_state, 1);
  EXPECT_EQ(g_conn->proc.engine_flags & 1, 1) << "started by the connection set-up";
  on_task(chip, [] { (void)LLM_lmpProcEvent(g_conn, LMP_PROCeHCI_HOST_RESPONSE_TO, nullptr); });
  chip.run_for(10 * kMs);
  EXPECT_EQ(g_conn->queues[LLM_Q_LMP_DEFERRED].count, 0);
  EXPECT_EQ(g_conn->proc.cm_state, CMs_DISCONNECTING);
  EXPECT_EQ(g_conn->proc.disconnect_reason, 0x10);
}


// No host reply in time on a connected link: the link goes with reason 0x10
// (Connection Accept Timeout Exceeded) in its LMP_detach.
FW_TEST(LmpEngine, AHostReplyTimeoutDetachesWith0x10) {
  bt_test::Bt bt(chip);
  static uint8_t result;
  static std::vector<Pdu> pdus;
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    ASSERT_NE(g_conn, nullptr);
    result = LLM_lmpProcEvent(g_conn, LMP_PROCeHCI_HOST_RESPONSE_TO, nullptr);
    pdus = sent(g_conn);
  });
  ASSERT_NE(g_conn, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(g_conn->proc.cm_state, CMs_DISCONNECTING);
  EXPECT_EQ(pdus, (std::vector<Pdu>{op(7, 0, {0x10})}));
}
