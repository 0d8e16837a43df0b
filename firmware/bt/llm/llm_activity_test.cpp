// The activity controller through the test host: HCI Create Connection's page of a
// scanning device on the simulated air to Connection Complete, its failures, the incoming
// connection's Connection Request with Accept, Reject, a wrong address and the
// accept timeout, and HCI Disconnect to Disconnection Complete. HCI is decoded by
// btmon and tshark, LMP by tshark.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bt_buf.h"
#include "bt_hci_fixture.h"
#include "llm_activity_test_support.h"
#include "cxm_state.h"
#include "firmware_test.h"
#include "llm_activity.h"
#include "llm_le.h"
#include "llm_connmngr.h"
#include "llm_hci_cmd.h"
#include "llm_hci_event.h"
#include "llm_air_test_support.h"
#include "llm_link_jobs.h"
#include "llm_scan_jobs.h"
#include "llm_lmp_engine.h"
#include "llm_pending.h"
#include "llm_sec_proc.h"
#include "llm_lmp_peer.h"
#include "llm_lmp_test_support.h"
#include "llm_lmp_tshark.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "peer_bt_lmp.h"
#include "slc_dispatcher.h"
#include "sys_db.h"

using namespace lmp_test;
using bt_test::Bytes;

namespace {
using namespace activity_test;
const uint8_t kPeer[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
Bytes create_connection(uint16_t types) { return activity_test::create_connection(types, kPeer); }
LLM_LmRecord* g_conn;
}  // namespace

// The main road: Command Status 0, the page job on the baseband, the set-up with
// the scanning device on the air and Connection Complete with coexistence's ACL link.
FW_TEST(ActivityController, CreateConnectionPagesAndConnects) {
  bt_test::Bt bt(chip);
  llm_air::JobTap tap({LLM_JOB_PAGE});
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), llm_air::page_scanner(chip, kPeer));
  peer.answer_lmp_with(llm_air::accepting_remote());
  const auto status = bt_test::exchange(bt, create_connection(0xCC18));
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0], (Bytes{0x0F, 4, 0x00, 1, 0x05, 0x04}));
  peer.start_page_scan();  // the device scans once the page runs
  const bool connected = carry_until(chip, bt, 0x03);
  ASSERT_TRUE(connected);
  bool paged = false;
  for (const auto& j : llm_air::JobTap::started()) paged |= j.kind == LLM_JOB_PAGE;
  EXPECT_TRUE(paged) << "a kind-26 page job";
  const auto complete = of_code(bt.host.events, 0x03);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0], (Bytes{0x03, 11, 0x00, 1, 0, 1, 2, 3, 4, 5, 6, 1, 0}));
  EXPECT_EQ(LLM_lmActivity, 1) << "idle again";
  const uint8_t entry = CxM_CP_FindAclEntry(1);
  ASSERT_LT(entry, sizeof CxM_State.acl / sizeof CxM_State.acl[0]);
  EXPECT_EQ(CxM_State.acl[entry].role, 0) << "master";
  const std::string heard = ::testing::TempDir() + "activity_create_tx.pcap";
  llm_air::save_heard_lmp(peer, heard);
  std::string malformed;
  const auto lmp = decode_lmp(heard, &malformed);
  EXPECT_EQ(malformed, "");
  ASSERT_GE(lmp.size(), 2u);
  EXPECT_EQ(lmp[0].substr(0, 3), "39,") << "LMP_features_req first";
  expect_clean_trace(bt);
}

// Create Connection's failures: packet types the local features lack, the
// scheduler's scan state 3, a second
// request to a connected address, a page that fails, Create Connection Cancel
// while paging. Nobody scans: every page runs to its timeout (5.12 s).
FW_TEST(ActivityController, CreateConnectionFailures) {
  bt_test::Bt bt(chip);
  // No packet type left after the EDR bits are inverted.
  auto ev = bt_test::exchange(bt, create_connection(0x3306));
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0][2], 0x11);
  // The scheduler's scan state 3 takes no new page: 0x09.
  on_task(chip, [] { LLM_inquiryScanRec.scan_state = 3; });
  EXPECT_EQ(bt_test::exchange(bt, create_connection(0xCC18))[0][2], 0x09);
  on_task(chip, [] { LLM_inquiryScanRec.scan_state = 0; });

  // Cancel while paging: its Command Complete, then Connection Complete 0x02.
  ev = bt_test::exchange(bt, create_connection(0xCC18));
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0][2], 0x00);
  chip.run_for(20 * kMs);
  EXPECT_EQ(LLM_lmActivity, 2) << "paging";
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command(with_addr(0x0408, kPeer)));
  ASSERT_TRUE(bt.host.wait_events(2, 200 * kMs));
  bt.host.settle();
  const auto cc = of_code(bt.host.events, 0x0E);
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_EQ(Bytes(cc[0].begin() + 3, cc[0].end()), (Bytes{0x08, 0x04, 0x00, 1, 2, 3, 4, 5, 6}));
  auto complete = of_code(bt.host.events, 0x03);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0][2], 0x02);
  EXPECT_EQ(LLM_linkTable[complete[0][3]].record, nullptr) << "the link is freed";
  EXPECT_EQ(LLM_lmActivity, 1);

  // A page that fails (the page timeout): Connection Complete 0x04 and the link freed.
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command(create_connection(0xCC18)));
  activity_test::peer() = nullptr;
  ASSERT_TRUE(carry_until(chip, bt, 0x03, 6000));
  complete = of_code(bt.host.events, 0x03);
  EXPECT_EQ(complete[0][2], 0x04);
  EXPECT_EQ(LLM_linkTable[complete[0][3]].record, nullptr);

  // A second Create Connection to a connected address: Connection Complete 0x0B.
  on_task(chip, [] {
    g_conn = make_link(true, 5);
    std::memcpy(g_conn->link->peer_addr, kPeer, 6);
  });
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command(create_connection(0xCC18)));
  ASSERT_TRUE(bt.host.wait_events(2, 200 * kMs));
  EXPECT_EQ(bt.host.events[0], (Bytes{0x0F, 4, 0x00, 1, 0x05, 0x04}));
  EXPECT_EQ(bt.host.events[1], (Bytes{0x03, 11, 0x0B, 0, 0, 1, 2, 3, 4, 5, 6, 1, 0}));
  expect_clean_trace(bt);
}

// A device that pages the chip's page scan asks for the connection
// (LMP_host_connection_req) and the host is asked: Accept (role 1) answers
// LMP_accepted and the set-up ends with Connection Complete; Reject with 0x0F
// answers LMP_not_accepted(51, 0x0F); an answer for another address is refused
// with 0x02 and the real request waits; no answer ends with 0x10 at the timeout.
FW_TEST(ActivityController, IncomingConnectionAcceptRejectWrongAddressAndTimeout) {
  bt_test::Bt bt(chip);
  sim::BtLmpScript script;
  script.on(49, {49 << 1});
  struct Case {
    const char* what;
    uint16_t opcode;  // 0: no answer
    uint8_t tail;     // role or reason
    Pdu first;        // what the pager hears first
    uint8_t complete;  // Connection Complete's status
  };
  const Case cases[] = {
      {"accept", 0x0409, 1, op(3, 0, {51}), 0x00},
      {"reject", 0x040A, 0x0F, op(4, 0, {51, 0x0F}), 0x0F},
      {"accept timeout", 0, 0, op(4, 0, {51, 0x10}), 0x10},
  };
  bt_test::exchange(bt, {0x16, 0x0C, 2, 0x40, 0x06});  // connection accept timeout 0x640 slots: 1 s
  EXPECT_EQ(bt_test::exchange(bt, {0x1A, 0x0C, 1, 0x02})[0], bt_test::cc(0x0C1A, {0}));  // page scan
  // Every answer's command buffer goes back to its pool once it has been handled.
  const uint8_t commands_free = BT_StaticPools[BT_POOL_HCI_CMD_SMALL].free_count;
  uint8_t handle = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ++handle;
    uint8_t pager_addr[6];
    std::memcpy(pager_addr, kPeer, 6);
    pager_addr[5] = static_cast<uint8_t>(0x60 + handle);
    sim::BtPeerDevice pager(chip.bt_baseband(), chip.clock(), llm_air::pager(pager_addr, handle));
    pager.answer_lmp_with(script);
    llm_air::page_chip(pager, chip);
    chip.run_until([&] { return pager.connected(); }, 3000 * kMs);
    ASSERT_TRUE(pager.connected()) << "the page scan answered";
    chip.run_for(20 * kMs);
    bt.host.events.clear();
    pager.send_lmp(op(51, 0));
    for (int i = 0; i < 20 && of_code(bt.host.events, 0x04).empty(); ++i)
      bt.host.wait_events(bt.host.events.size() + 1, 100 * kMs);
    const auto request = of_code(bt.host.events, 0x04);
    ASSERT_EQ(request.size(), 1u) << "Connection Request";
    const Bytes addr(request[0].begin() + 2, request[0].begin() + 8);
    EXPECT_EQ(addr, Bytes(pager_addr, pager_addr + 6));
    EXPECT_EQ(LLM_lmActivity, 7);
    // An answer naming another address: 0x02, and the request still waits.
    auto ev = bt_test::exchange(bt, with_addr(0x0409, kPeer, {1}));
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0x02, 1, 0x09, 0x04}));
    EXPECT_EQ(LLM_lmActivity, 7);
    bt.host.events.clear();
    const size_t heard = pager.lmp_received().size();
    if (k.opcode) {
      ASSERT_TRUE(bt.host.command(with_addr(k.opcode, addr.data(), {k.tail})));
    }
    if (k.opcode) {
      ASSERT_TRUE(bt.host.wait_events(1, 100 * kMs));
      EXPECT_EQ(bt.host.events[0][2], 0x00) << "Command Status";
    } else {
      chip.run_for(1100 * kMs);
    }
    ASSERT_TRUE(carry_until(chip, bt, 0x03));
    ASSERT_GT(pager.lmp_received().size(), heard);
    EXPECT_EQ(pager.lmp_received()[heard], k.first);
    const auto complete = of_code(bt.host.events, 0x03);
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0][2], k.complete);
    EXPECT_EQ(LLM_lmActivity, 1);
    // The pager detaches, which frees the chip for the next pager's page.
    pager.send_lmp(op(7, 0, {0x13}));
    chip.run_for(300 * kMs);
    EXPECT_EQ(BT_StaticPools[BT_POOL_HCI_CMD_SMALL].free_count, commands_free) << "no command buffer kept";
  }
  expect_clean_trace(bt);
}

// HCI Disconnect on a link paged over the air, soon after its set-up and long
// after it: Command Status 0, LMP_detach with the host's reason taken by the
// device, the detach instant (kind 22) once the baseband has the acknowledgement
// and Disconnection Complete 0x16 well before the detach timer's 6 polls; a Read
// Remote Version Information still open is answered with the release reason, and
// coexistence hears the link is gone.
FW_TEST(ActivityController, DisconnectEndsWithDisconnectionComplete) {
  bt_test::Bt bt(chip);
  // From Connection Complete to Disconnect: soon after the set-up, and long
  // after the link went over to adapted hopping.
  const uint64_t after_ms[] = {50, 300, 1000, 3000};
  for (const uint64_t after : after_ms) {
    SCOPED_TRACE(after);
    sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), llm_air::page_scanner(chip, kPeer));
    sim::BtLmpScript remote = llm_air::accepting_remote();
    remote.silent(37);  // the version request stays open
    peer.answer_lmp_with(remote);
    bt.host.events.clear();
    ASSERT_TRUE(bt.host.command(create_connection(0xCC18)));
    peer.start_page_scan();
    ASSERT_TRUE(carry_until(chip, bt, 0x03));
    const auto complete = of_code(bt.host.events, 0x03);
    ASSERT_EQ(complete.size(), 1u);
    ASSERT_EQ(complete[0][2], 0x00);
    const uint8_t h0 = complete[0][3], h1 = complete[0][4];
    chip.run_for(after * kMs);
    ASSERT_TRUE(peer.connected());
    bt.host.collect();
    bt.host.events.clear();
    const auto ev = bt_test::exchange(bt, {0x1D, 0x04, 2, h0, h1});  // Read Remote Version Information
    const auto status = of_code(ev, 0x0F);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0], (Bytes{0x0F, 4, 0x00, 1, 0x1D, 0x04}));
    const size_t heard_before = peer.lmp_received().size();
    bool afh = false;
    for (const auto& pdu : peer.lmp_received()) afh |= (pdu[0] >> 1) == 60;
    EXPECT_TRUE(afh) << "the set-up's LMP_set_AFH";
    static uintptr_t link;
    link = reinterpret_cast<uintptr_t>(LLM_linkTable[h0].record);
    ASSERT_NE(link, 0u);
    llm_air::JobTap tap({LLM_JOB_DETACH});
    bt.host.events.clear();
    const uint64_t asked = chip.clock().now();
    ASSERT_TRUE(bt.host.command({0x06, 0x04, 3, h0, h1, 0x13}));
    ASSERT_TRUE(carry_until(chip, bt, 0x05));
    // The detach timer runs 6 polls (40 slots each: 150 ms); the acknowledged
    // detach ends the link in a few frames.
    EXPECT_LT(chip.clock().now() - asked, 100 * kMs) << "Disconnection Complete came from the detach timer";
    ASSERT_FALSE(bt.host.events.empty());
    EXPECT_EQ(bt.host.events[0], (Bytes{0x0F, 4, 0x00, 1, 0x06, 0x04})) << "Command Status first";
    const auto version = of_code(bt.host.events, 0x0C);
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(version[0][2], 0x16) << "the open request gets the release reason";
    const auto done = of_code(bt.host.events, 0x05);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], (Bytes{0x05, 4, 0x00, h0, h1, 0x16}));
    EXPECT_EQ(LLM_linkTable[h0].record, nullptr);
    EXPECT_EQ(llm_air::JobTap::of(LLM_JOB_DETACH).size(), 1u) << "the detach instant";
    // The device takes LMP_detach at its first frame: it is never sent again.
    size_t detach_frames = 0;
    for (const auto& sp : chip.bt_baseband().sent())
      detach_frames += sp.start >= asked && sp.payload.size() == 2 && (sp.payload[0] >> 1) == 7 && sp.payload[1] == 0x13;
    EXPECT_EQ(detach_frames, 1u) << "LMP_detach resent";
    EXPECT_EQ(CxM_CP_FindAclEntry(h0), 0xFF) << "coexistence hears the link is gone";
    // No job of the link is left in a piconet queue.
    static size_t left;
    on_task(chip, [] {
      left = 0;
      for (SYS_DB_PiconetRecord* p : SYS_DB_piconets)
        for (uint8_t* b = p ? p->jobs.head : nullptr; b; b = BT_BufHeader(b)->next)
          left += SLC_Job(b)->kind && SLC_Job(b)->context == link;
    });
    EXPECT_EQ(left, 0u);
    // What the device took: the version request, then LMP_detach with the reason.
    const auto& heard = peer.lmp_received();
    ASSERT_GT(heard.size(), heard_before);
    EXPECT_EQ(heard.back(), (std::vector<uint8_t>{static_cast<uint8_t>((heard.back()[0] & 1) | 7 << 1), 0x13}))
        << "LMP_detach";
    const std::string path = ::testing::TempDir() + "activity_disconnect_" + std::to_string(after) + ".pcap";
    llm_air::save_heard_lmp(peer, path);
    std::string malformed;
    const auto lmp = decode_lmp(path, &malformed);
    EXPECT_EQ(malformed, "");
    ASSERT_GE(lmp.size(), 2u);
    EXPECT_EQ(lmp.back().substr(0, 2), "7,") << "LMP_detach";
    EXPECT_NE(lmp.back().find(",19"), std::string::npos) << lmp.back();
    chip.run_for(50 * kMs);  // the link's LT_ADDR is free again before the next page
  }
  expect_clean_trace(bt);
}

// The peer's LMP_switch_req on a connected link becomes the activity controller's
// job 17 and reaches the procedure engine, which accepts a future instant; a link
// policy without role switch refuses it with 0x21.
FW_TEST(ActivityController, PeerSwitchRequestReachesTheEngineThroughTheJobQueue) {
  bt_test::Bt bt(chip);
  static std::vector<Pdu> out;
  static uint32_t instant;
  on_task(chip, [] {
    g_conn = make_link(true, 1);
    LLM_hciSettings.default_link_policy = 0x0F;
    instant = ((LLM_linkClock(g_conn->link) / 2) + 4000) & 0x7FFFFFE;
    rx(g_conn, op(19, 1, {static_cast<uint8_t>(instant), static_cast<uint8_t>(instant >> 8),
                          static_cast<uint8_t>(instant >> 16), static_cast<uint8_t>(instant >> 24)}));
  });
  chip.run_for(10 * kMs);
  on_task(chip, [] { out = sent(g_conn); });
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), op(3, 1, {19})) << "LMP_accepted(19)";
  EXPECT_EQ(g_conn->proc.security_state, LMP_PROCsROLE_SWITCH_W4_LC_ROLE_SWITCH);
  EXPECT_EQ(LLM_lmActivity, 5) << "the peer's switch runs";

  on_task(chip, [] {
    LLM_LmRecord* other = make_link(true, 2);
    other->proc.link_policy = 0;  // no role switch on this link
    rx(other, op(19, 1, {0, 0, 0, 0}));
    out = sent(other);
  });
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], op(4, 1, {19, 0x21}));
}


// HCI Inquiry with a limit of 3: the same device answering twice with type 0 is
// reported once and again for a later type 1 answer; the third report ends the
// inquiry with Inquiry Complete. An inquiry without responses ends at its length;
// Inquiry Cancel answers Command Complete 0 and sends no Inquiry Complete.
FW_TEST(ActivityController, InquiryReportsEachDeviceOnceUpToItsLimit) {
  bt_test::Bt bt(chip);
  auto ev = bt_test::exchange(bt, {0x01, 0x04, 5, 0x33, 0x8B, 0x9E, 0x01, 3});
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0x00, 1, 0x01, 0x04}));
  chip.run_for(5 * kMs);
  EXPECT_EQ(LLM_lmActivity, 4) << "inquiring";
  bt.host.events.clear();
  on_task(chip, [] {
    hand_over(0x11, 0, 0x0C);
    hand_over(0x11, 0, 0x0C);  // the same device again: not reported
    hand_over(0x11, 1, 0x0C);  // now with type 1: reported again
    hand_over(0x12, 0, 0x0C);
  });
  ASSERT_TRUE(bt.host.wait_events(4, 200 * kMs));
  bt.host.settle();
  const auto results = of_code(bt.host.events, 0x02);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0][3], 0x11);
  EXPECT_EQ(results[1][3], 0x11);
  EXPECT_EQ(results[2][3], 0x12);
  const auto complete = of_code(bt.host.events, 0x01);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0], (Bytes{0x01, 1, 0x00}));
  EXPECT_EQ(LLM_lmActivity, 1);

  // A device first heard with result type 2 is reported again when it answers with type 1.
  ev = bt_test::exchange(bt, {0x01, 0x04, 5, 0x33, 0x8B, 0x9E, 0x01, 2});
  ASSERT_EQ(ev.size(), 1u);
  chip.run_for(5 * kMs);
  bt.host.events.clear();
  on_task(chip, [] {
    hand_over(0x13, 2, 0x0C);
    hand_over(0x13, 2, 0x0C);  // type 2 again: not reported
    hand_over(0x13, 1, 0x0C);
  });
  ASSERT_TRUE(bt.host.wait_events(3, 200 * kMs));
  bt.host.settle();
  size_t reports = 0;
  for (const Bytes& e : bt.host.events)
    reports += (e[0] == 0x02 || e[0] == 0x22 || e[0] == 0x2F) && e.size() > 3 && e[3] == 0x13;
  EXPECT_EQ(reports, 2u);
  EXPECT_EQ(of_code(bt.host.events, 0x01).size(), 1u);

  // No responses: Inquiry Complete when the length (1 x 1.28 s) has passed.
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command({0x01, 0x04, 5, 0x33, 0x8B, 0x9E, 0x01, 0}));
  chip.run_for(1200 * kMs);
  bt.host.collect();
  EXPECT_TRUE(of_code(bt.host.events, 0x01).empty());
  chip.run_for(1400 * kMs);
  bt.host.collect();
  EXPECT_EQ(of_code(bt.host.events, 0x01).size(), 1u);

  // Inquiry Cancel.
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command({0x01, 0x04, 5, 0x33, 0x8B, 0x9E, 0x08, 0}));
  chip.run_for(5 * kMs);
  ev = bt_test::exchange(bt, {0x02, 0x04, 0});
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back(), (Bytes{0x0E, 4, 1, 0x02, 0x04, 0x00}));
  chip.run_for(11000 * kMs);
  bt.host.collect();
  EXPECT_TRUE(of_code(bt.host.events, 0x01).empty()) << "no Inquiry Complete after a cancel";
  EXPECT_EQ(LLM_lmActivity, 1);
  expect_clean_trace(bt);
}

namespace {
// The master link key's job 19 {code, excepted link, -, key flag} on the job queue.
void queue_master_key(uint8_t excepted, uint8_t key_flag) {
  uint8_t* job = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
  ASSERT_NE(job, nullptr);
  std::memset(job, 0, 8);
  job[0] = LLM_LMJOB_MASTER_KEY;
  job[1] = excepted;
  job[3] = key_flag;
  BT_BufQueuePut(job, &BT_Queues[BT_Q_LLM_JOBS]);
  bt_llm_TriggerEvent(BT_LLM_EV_HCI_CMD);
}
}  // namespace

// The master link key's key-size masks: every connected master link with
// broadcast encryption on both sides and no mask yet is asked (not the excepted
// link, not a link without the feature); the security procedures continue once
// both answers (a mask and a refusal) are in, or at timer 14 when one never
// comes; with no link to ask they continue at once.
FW_TEST(ActivityController, MasterKeyCollectsKeySizeMasksThenContinues) {
  bt_test::Bt bt(chip);
  static LLM_LmRecord* links[4];
  static std::vector<Pdu> out[4];
  on_task(chip, [] {
    for (uint16_t i = 0; i < 4; ++i) {
      links[i] = make_link(true, static_cast<uint16_t>(i + 1));
      links[i]->proc.remote_features[2] = i == 3 ? 0x00 : 0x80;  // the fourth: no broadcast encryption
    }
    LLM_secBroadcastKeyBytes = 0;
    queue_master_key(3, 1);  // link 3 excepted
  });
  chip.run_for(5 * kMs);
  on_task(chip, [] {
    for (int i = 0; i < 4; ++i) out[i] = sent(links[i]);
  });
  EXPECT_EQ(out[0], (std::vector<Pdu>{op(58, 0)})) << "LMP_encryption_key_size_mask_req";
  EXPECT_EQ(out[1], (std::vector<Pdu>{op(58, 0)}));
  EXPECT_TRUE(out[2].empty()) << "the excepted link";
  EXPECT_TRUE(out[3].empty()) << "no broadcast encryption on the peer";
  EXPECT_EQ(LLM_lmActivity, 8) << "collecting";
  on_task(chip, [] { rx(links[0], op(59, 0, {0xFF, 0x00})); });
  EXPECT_EQ(LLM_lmActivity, 8) << "one answer still out";
  EXPECT_NE(links[0]->proc.link_flags & 0x04, 0) << "the mask is known";
  on_task(chip, [] { rx(links[1], op(4, 0, {58, 0x1A})); });
  EXPECT_EQ(LLM_lmActivity, 1);
  // The master link key ran: the broadcast key size is the highest size of the
  // configured range (7-16) that link 1's mask (1-8) allows.
  EXPECT_EQ(LLM_secBroadcastKeyBytes, 8);

  // Again: link 1's mask is known, link 2 never answers; timer 14 ends the wait.
  on_task(chip, [] {
    LLM_secBroadcastKeyBytes = 0;
    queue_master_key(30, 1);
  });
  chip.run_for(5 * kMs);
  on_task(chip, [] {
    for (int i = 0; i < 4; ++i) out[i] = sent(links[i]);
  });
  EXPECT_TRUE(out[0].empty());
  EXPECT_EQ(out[1], (std::vector<Pdu>{op(58, 0)}));
  EXPECT_EQ(out[2], (std::vector<Pdu>{op(58, 0)}));
  chip.run_for(14900 * kMs);
  EXPECT_EQ(LLM_lmActivity, 8);
  chip.run_for(200 * kMs);
  EXPECT_EQ(LLM_lmActivity, 1) << "timer 14 (15 s) ended the collection";
  EXPECT_EQ(LLM_secBroadcastKeyBytes, 8);

  // Key flag 0 (temporary key): nobody is asked, no timer.
  on_task(chip, [] {
    LLM_secBroadcastKeyBytes = 0;
    queue_master_key(30, 0);
  });
  chip.run_for(5 * kMs);
  EXPECT_EQ(LLM_lmActivity, 1);
  EXPECT_EQ(LLM_secBroadcastKeyBytes, 8);
}

// A link release clears the master link's LT_ADDR entry and flow word, reports
// the packets the baseband never completed, resets the baseband's ANT mode when an
// ANT link runs, and after a slave piconet goes asks for the advertising sets'
// shared piconet again.
FW_TEST(ActivityController, ReleaseClearsTheFlowWordAndAccountsUncompletedPackets) {
  bt_test::Bt bt(chip);
  static uint32_t reported_before, resets_before;
  static LLM_LinkRecord* ant;
  on_task(chip, [] {
    LLM_LmRecord* master = make_link(true, 1);
    SYS_DB_PiconetRecord* own = SYS_DB_piconets[SYS_DB_PICONETS - 1];
    own->lt_slots[master->link->lt_addr] = master;
    own->lt_words[master->link->lt_addr] = 1;
    master->link->tx_uncompleted = 3;
    reported_before = LLM_completedPacketsToReport;
    // An advertising set's link waits for a shared piconet: a freed slave piconet makes one.
    LLM_AdvLinkShare = {1, nullptr};
    resets_before = llm_engine_pending.ant_resets;
    ant = LLM_standinAddLink(SYS_DB_PICONETS - 1, LLM_LINK_ANT, 0x81, 9, 0);
    LLM_lmReleaseLink(1, 0x13, 1);
  });
  const uint8_t lt = 1;
  EXPECT_EQ(SYS_DB_piconets[SYS_DB_PICONETS - 1]->lt_slots[lt], nullptr);
  EXPECT_EQ(SYS_DB_piconets[SYS_DB_PICONETS - 1]->lt_words[lt], 0);
  EXPECT_EQ(LLM_completedPacketsToReport, reported_before + 3);
  EXPECT_EQ(llm_engine_pending.ant_resets, resets_before + 1) << "the ANT mode is reset";
  EXPECT_EQ(LLM_AdvLinkShare.piconet, nullptr) << "the own piconet stays";
  ASSERT_TRUE(bt.host.wait_events(1, 100 * kMs));
  EXPECT_EQ(of_code(bt.host.events, 0x05)[0], (Bytes{0x05, 4, 0x00, 1, 0, 0x13}));

  on_task(chip, [] {
    SYS_DB_FreeLinkRecord(ant);
    ASSERT_NE(make_link(false, 2), nullptr);
    LLM_lmReleaseLink(2, 0x13, 0);
  });
  EXPECT_NE(LLM_AdvLinkShare.piconet, nullptr) << "a slave piconet went";
  on_task(chip, [] {
    SYS_DB_ReleasePiconet(LLM_AdvLinkShare.piconet);
    LLM_AdvLinkShare = {};
  });
  EXPECT_EQ(llm_engine_pending.ant_resets, resets_before + 1);
  EXPECT_EQ(LLM_linkTable[2].record, nullptr);
}
