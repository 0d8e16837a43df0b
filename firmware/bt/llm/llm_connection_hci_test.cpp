// BR/EDR connection scenarios through the test host, the baseband and a remote
// device on the simulated air with its scripted link manager: the page and LMP
// set-up with an extended-features remote, a remote that never answers the host
// connection request, Write Scan Enable's page scan with its reserved link taking
// the remote's page, Remote Name Request on a connection of its own and on a
// connected link, the detach timing as the host sees it and Switch Role to Role
// Change. HCI is decoded by btmon and tshark, LMP by tshark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bt_air_link_test_support.h"
#include "cxm_state.h"
#include "firmware_test.h"
#include "llm_activity.h"
#include "llm_activity_test_support.h"
#include "llm_air_remote_test_support.h"
#include "llm_connmngr.h"
#include "llm_hci_cmd.h"
#include "llm_lmp_engine.h"
#include "llm_scan_jobs.h"
#include "peer_bt_device.h"
#include "sys_db.h"

using namespace lmp_test;
using namespace activity_test;
using air_remote::AirRemote;
using air_remote::heard_opcodes;

namespace {
const uint8_t kPeer[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

bool has(const std::vector<std::string>& v, const std::string& s) {
  for (const std::string& x : v)
    if (x == s) return true;
  return false;
}
size_t index_of(const std::vector<std::string>& v, const std::string& s) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == s) return i;
  return v.size();
}
bool coex_acl(uint32_t handle) { return CxM_CP_FindAclEntry(handle) < sizeof CxM_State.acl / sizeof CxM_State.acl[0]; }
}  // namespace

// The outgoing road with a remote that has extended features: the page job on the
// own piconet, coexistence's page, the feature pages 0 and 1 (and 2) before
// LMP_host_connection_req, LMP_setup_complete, Connection Complete, then
// LMP_timing_accuracy_req (the remote supports it) and coexistence's ACL link.
FW_TEST(ConnectionHci, OutgoingSetUpExchangesPageOneWithAnExtendedRemote) {
  bt_test::Bt bt(chip);
  const llm_air::JobTap tap({LLM_JOB_PAGE});
  AirRemote remote(::testing::TempDir() + "conn_extended");
  remote.on(51, op(3, 0, {51}));
  remote.on(49, op(49, 1));
  const auto device = air_remote::scanning_device(chip, kPeer, remote, false);
  const auto status = bt_test::exchange(bt, create_connection(0xCC18, kPeer));
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0][2], 0x00);
  chip.run_for(5 * kMs);
  EXPECT_NE(CxM_State.btState & BT_PAGE, 0u) << "coexistence hears the page start";
  device->start_page_scan();
  ASSERT_TRUE(carry_until(chip, bt, 0x03, 6000));
  chip.run_for(100 * kMs);  // what follows Connection Complete on the air
  bool paged = false;
  for (const auto& j : llm_air::JobTap::started()) paged |= j.kind == LLM_JOB_PAGE && j.queue == 3;
  EXPECT_TRUE(paged) << "a kind-26 page job on the own piconet";
  const auto complete = of_code(bt.host.events, 0x03);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0], (Bytes{0x03, 11, 0x00, 1, 0, 1, 2, 3, 4, 5, 6, 1, 0}));
  EXPECT_EQ(CxM_State.btState & BT_PAGE, 0u) << "paging has stopped";
  EXPECT_TRUE(coex_acl(1)) << "coexistence has the ACL link";
  const auto heard = heard_opcodes(remote);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[0], "39") << "LMP_features_req first";
  const size_t page1 = index_of(heard, "127/3"), host = index_of(heard, "51"), setup = index_of(heard, "49");
  EXPECT_LT(page1, host) << "LMP_features_req_ext before LMP_host_connection_req";
  EXPECT_LT(host, setup);
  EXPECT_TRUE(has(heard, "47")) << "LMP_timing_accuracy_req after Connection Complete";
  EXPECT_GT(index_of(heard, "47"), setup);
  EXPECT_NE(LLM_connDbAclLink(1)->lm->proc.setup_flags & CM_SF_PAGE1_KNOWN, 0);
  expect_clean_trace(bt);
}

// A remote that never answers LMP_host_connection_req: at the LMP response time-out
// (30 s) the set-up ends with Connection Complete 0x22 and the link is freed.
FW_TEST(ConnectionHci, AHostConnectionRequestWithoutAnswerEndsWithTheResponseTimeout) {
  bt_test::Bt bt(chip);
  AirRemote remote(::testing::TempDir() + "conn_silent");
  remote.silent(51);
  const auto device = air_remote::scanning_device(chip, kPeer, remote);
  ASSERT_EQ(bt_test::exchange(bt, create_connection(0xCC18, kPeer))[0][2], 0x00);
  carry_for(chip, bt, 200);
  EXPECT_TRUE(of_code(bt.host.events, 0x03).empty());
  chip.run_for(29000 * kMs);
  bt.host.collect();
  EXPECT_TRUE(of_code(bt.host.events, 0x03).empty()) << "still waiting before 30 s";
  ASSERT_TRUE(carry_until(chip, bt, 0x03, 3000));
  const auto complete = of_code(bt.host.events, 0x03);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0][2], 0x22);
  EXPECT_TRUE(of_code(bt.host.events, 0x05).empty()) << "no Disconnection Complete";
  EXPECT_EQ(LLM_linkTable[complete[0][3]].record, nullptr);
  EXPECT_EQ(LLM_lmActivity, 1);
  const auto heard = heard_opcodes(remote);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), "7") << "LMP_detach";
  expect_clean_trace(bt);
}

// Write Scan Enable 2 reserves a link for the page scan and posts the kind-14 job
// (priority 4, main queue); an incoming page on the reserved link with the
// remote's LMP_host_connection_req asks the host, whose Accept sets the link up;
// the scan then reserves another link. Write Scan Enable 0 gives the reserved
// link's records back.
FW_TEST(ConnectionHci, WriteScanEnableReservesTheLinkAnIncomingPageSetsUp) {
  bt_test::Bt bt(chip);
  const llm_air::JobTap tap({LLM_JOB_PAGE_SCAN});
  AirRemote remote(::testing::TempDir() + "conn_page_scan");
  remote.on(49, op(49, 0));
  static uint8_t free_slots;
  on_task(chip, [] { free_slots = LLM_indexSetFreeCount(&LLM_piconetSlots); });
  EXPECT_EQ(bt_test::exchange(bt, {0x1A, 0x0C, 1, 0x02})[0][5], 0);
  static LLM_LinkRecord* reserved;
  reserved = LLM_pageScanLink();
  ASSERT_NE(reserved, nullptr) << "a link reserved for the page scan";
  EXPECT_NE(reserved->piconet, SYS_DB_piconets[SYS_DB_PICONETS - 1]) << "in a slave piconet";
  EXPECT_EQ(LLM_indexSetFreeCount(&LLM_piconetSlots), free_slots - 1);
  EXPECT_EQ(LLM_connectionCount(), 0u) << "the reserved link is no connection";
  const uint8_t index = reserved->link_index;
  EXPECT_EQ(bt_test::exchange(bt, {0x06, 0x04, 3, index, 0, 0x13})[0][2], 0x02) << "nor a handle the host knows";
  for (int i = 0; i < 600 && llm_air::JobTap::started().empty(); ++i) chip.run_for(5 * kMs);
  ASSERT_FALSE(llm_air::JobTap::started().empty());
  const auto job = llm_air::JobTap::started()[0];
  EXPECT_EQ(job.kind, LLM_JOB_PAGE_SCAN);
  EXPECT_EQ(job.priority, 4);
  EXPECT_EQ(job.queue, -1) << "the main queue";

  // The remote pages in: the page scan answers, takes its FHS and connects the link.
  bt.host.events.clear();
  const auto device = air_remote::paging_device(chip, kPeer, remote);
  chip.run_until([&] { return device->connected(); }, 3000 * kMs);
  ASSERT_TRUE(device->connected());
  chip.run_for(5 * kMs);
  EXPECT_EQ(Bytes(reserved->peer_addr, reserved->peer_addr + 6), Bytes(kPeer, kPeer + 6));
  EXPECT_EQ(reserved->lm->proc.cm_state, CMs_SETUP_RESPONDING);
  EXPECT_EQ(LLM_pageScanLink(), nullptr) << "the reservation is the connection's now";
  remote.send(op(51, 0));
  ASSERT_TRUE(bt.host.wait_events(1, 100 * kMs));
  const auto request = of_code(bt.host.events, 0x04);
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(Bytes(request[0].begin() + 2, request[0].begin() + 8), Bytes(kPeer, kPeer + 6));
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command(with_addr(0x0409, kPeer, {1})));
  ASSERT_TRUE(carry_until(chip, bt, 0x03));
  const auto complete = of_code(bt.host.events, 0x03);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0][2], 0x00);
  EXPECT_EQ(complete[0][3], reserved->link_index);
  ASSERT_NE(LLM_pageScanLink(), nullptr) << "the page scan has a new reserved link";
  EXPECT_NE(LLM_pageScanLink(), reserved);

  // Page scan off: the reserved link's piconet slot and index come back.
  static uint8_t reserved_index;
  reserved_index = LLM_pageScanLink()->link_index;
  EXPECT_EQ(bt_test::exchange(bt, {0x1A, 0x0C, 1, 0x00})[0][5], 0);
  EXPECT_EQ(LLM_pageScanLink(), nullptr);
  EXPECT_EQ(LLM_linkTable[reserved_index].record, nullptr);
  EXPECT_EQ(LLM_indexSetFreeCount(&LLM_piconetSlots), free_slots - 1) << "only the connection's slot is taken";
  expect_clean_trace(bt);
}

// Remote Name Request to a device without a connection: a connection is made for
// the name, LMP_name_req goes out and the name comes back; the link is then
// detached with 0x13 (the remote hears it) and the host gets Remote Name Request
// Complete with status 0 and the name, and neither Connection Complete nor
// Disconnection Complete. On a connected link the name request goes straight on
// the air; a name request cancelled while paging completes with 0x02; while one
// name request is pending another is refused with 0x07.
FW_TEST(ConnectionHci, RemoteNameRequestOnItsOwnConnectionAndOnAConnectedLink) {
  bt_test::Bt bt(chip);
  AirRemote remote(::testing::TempDir() + "conn_name");
  auto device = air_remote::scanning_device(chip, kPeer, remote, false);
  const Bytes name_request = with_addr(0x0419, kPeer, {1, 0, 0, 0});
  const auto status = bt_test::exchange(bt, name_request);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0], (Bytes{0x0F, 4, 0x00, 1, 0x19, 0x04}));
  device->start_page_scan();
  ASSERT_TRUE(carry_until(chip, bt, 0x07));
  carry_for(chip, bt, 100);
  const auto names = of_code(bt.host.events, 0x07);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0][2], 0x00) << "the user's termination is not reported";
  EXPECT_EQ(Bytes(names[0].begin() + 3, names[0].begin() + 9), Bytes(kPeer, kPeer + 6));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(names[0].data() + 9)), "Peer Name");
  EXPECT_TRUE(of_code(bt.host.events, 0x03).empty());
  EXPECT_TRUE(of_code(bt.host.events, 0x05).empty());
  EXPECT_EQ(LLM_connDbFindByAddr(kPeer, nullptr), nullptr) << "the name's connection is gone";
  EXPECT_EQ(LLM_lmActivity, 1);
  remote.save();
  std::string malformed;
  const auto lmp = decode_lmp(remote.tx_path(), &malformed);
  EXPECT_EQ(malformed, "");
  ASSERT_GE(lmp.size(), 2u);
  EXPECT_EQ(lmp[0].substr(0, 2), "1,") << "LMP_name_req";
  EXPECT_EQ(lmp.back().substr(0, 2), "7,") << "LMP_detach";
  EXPECT_NE(lmp.back().find(",19"), std::string::npos) << lmp.back();

  // On a connected link: the device at the same address paged again (the first
  // one leaves the air) and Connection Complete.
  device.reset();
  AirRemote linked(::testing::TempDir() + "conn_name_link");
  linked.on(51, op(3, 0, {51}));
  linked.on(49, op(49, 1));
  device = air_remote::scanning_device(chip, kPeer, linked);
  bt.host.events.clear();
  (void)bt_test::exchange(bt, create_connection(0xCC18, kPeer));
  ASSERT_TRUE(carry_until(chip, bt, 0x03));
  const auto connected = of_code(bt.host.events, 0x03);
  ASSERT_EQ(connected[0][2], 0x00);
  const uint8_t index = connected[0][3];
  carry_for(chip, bt, 100);  // what follows Connection Complete
  bt.host.events.clear();
  ASSERT_EQ(bt_test::exchange(bt, name_request)[0][2], 0x00);
  ASSERT_TRUE(carry_until(chip, bt, 0x07));
  const auto again = of_code(bt.host.events, 0x07);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0][2], 0x00);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(again[0].data() + 9)), "Peer Name");
  EXPECT_NE(LLM_linkTable[index].record, nullptr) << "the connected link stays";

  // Cancelled while paging another device.
  const uint8_t other[6] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};  // not scanning: the page runs on
  bt.host.events.clear();
  ASSERT_EQ(bt_test::exchange(bt, with_addr(0x0419, other, {1, 0, 0, 0}))[0][2], 0x00);
  chip.run_for(20 * kMs);
  EXPECT_EQ(LLM_lmActivity, 2) << "paging";
  // A second name request meanwhile would take the last large event buffer: 0x07.
  const uint8_t third[6] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x10};
  EXPECT_EQ(bt_test::exchange(bt, with_addr(0x0419, third, {1, 0, 0, 0}))[0][2], 0x07);
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command(with_addr(0x041A, other)));
  ASSERT_TRUE(bt.host.wait_events(2, 200 * kMs));
  bt.host.settle();
  const auto cc = of_code(bt.host.events, 0x0E);
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_EQ(Bytes(cc[0].begin() + 3, cc[0].end()), (Bytes{0x1A, 0x04, 0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}));
  const auto cancelled = of_code(bt.host.events, 0x07);
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0][2], 0x02);
  EXPECT_TRUE(of_code(bt.host.events, 0x03).empty());
  // A cancel with nothing to cancel.
  const auto none = bt_test::exchange(bt, with_addr(0x041A, other));
  EXPECT_EQ(none.back()[5], 0x02);
  expect_clean_trace(bt);
}

namespace {
// Virtual milliseconds until the host has an event of this code (1 ms steps,
// carrying the air when `carry`); -1 when none came within the bound.
int64_t ms_until(sim::Chip& chip, bt_test::Bt& bt, uint8_t code, bool carry, uint64_t bound_ms = 1000,
                 uint64_t start = 0) {
  if (!start) start = chip.clock().counter();
  for (uint64_t t = 0; t < bound_ms; ++t) {
    if (carry && peer()) on_task(chip, [] { (void)peer()->carry(); });
    chip.run_for(kMs);
    bt.host.collect();
    if (!of_code(bt.host.events, code).empty()) return static_cast<int64_t>((chip.clock().counter() - start) / kMs);
  }
  return -1;
}
}  // namespace

// The detach as the host sees it: the remote's LMP_detach ends after 3 poll
// intervals on a slave link and 6 on a master link with the remote's reason; an
// own LMP_detach that is never acknowledged ends after 6 poll intervals with
// 0x16. Coexistence forgets the link each time.
FW_TEST(ConnectionHci, DetachTimingAndReasonsByRoleAndAcknowledgement) {
  bt_test::Bt bt(chip);
  struct Row {
    const char* what;
    bool master, own;
    uint8_t reason;     // Disconnection Complete's
    int64_t min_ms;     // poll interval 40 slots: 3 x 25 ms or 6 x 25 ms
  };
  const Row kRows[] = {
      {"remote detach on a slave link", false, false, 0x13, 75},
      {"remote detach on a master link", true, false, 0x13, 150},
      {"own detach never acknowledged", true, true, 0x16, 150},
  };
  static bool master;
  static uint16_t handle;
  handle = 1;
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.what);
    master = r.master;
    ++handle;
    on_task(chip, [] {
      LLM_LmRecord* conn = make_link(master, handle);
      ASSERT_NE(conn, nullptr);
      conn->proc.poll_interval = 40;
      CxM_MSG_BT2CP_ACLConnection(handle, master ? 0 : 1, 0, 4, 5, 6);
    });
    chip.run_for(5 * kMs);
    ASSERT_TRUE(coex_acl(handle));
    bt.host.events.clear();
    const uint64_t start = chip.clock().counter();
    if (r.own) {
      ASSERT_TRUE(bt.host.command({0x06, 0x04, 3, static_cast<uint8_t>(handle), 0, 0x13}));
      ASSERT_TRUE(bt.host.wait_events(1, 100 * kMs));
      EXPECT_EQ(bt.host.events[0][2], 0x00) << "Command Status";
      on_task(chip, [] { (void)sent(LLM_connDbAclLink(static_cast<uint8_t>(handle))->lm); });  // lost on air
    } else {
      on_task(chip, [] {
        LLM_LmRecord* conn = LLM_connDbAclLink(static_cast<uint8_t>(handle))->lm;
        rx(conn, op(7, peer_tid(conn), {0x13}));
      });
    }
    const int64_t ms = ms_until(chip, bt, 0x05, false, 1000, start);
    ASSERT_GE(ms, 0) << "Disconnection Complete";
    EXPECT_GE(ms, r.min_ms);
    EXPECT_LE(ms, r.min_ms + 30);
    const auto done = of_code(bt.host.events, 0x05);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], (Bytes{0x05, 4, 0x00, static_cast<uint8_t>(handle), 0, r.reason}));
    chip.run_for(5 * kMs);
    EXPECT_FALSE(coex_acl(handle)) << "coexistence heard Disconnect";
  }
  expect_clean_trace(bt);
}

// HCI Switch Role on a master link, on the air: LMP_switch_req at least 32 slots
// ahead, the remote's acceptance, the switch at the instant (the remote's FHS, the
// controller's ID) and Role Change with the new role; the link then polls every 40
// slots with a supervision timeout of 32000 slots.
FW_TEST(ConnectionHci, SwitchRoleThroughTheHostEndsWithRoleChange) {
  bt_test::Bt bt(chip);
  const bt_air_link::AirLink l = bt_air_link::master_link(chip, 1);
  ASSERT_NE(l.conn, nullptr);
  static LLM_LmRecord* conn;
  static uint32_t clock_before;
  conn = l.conn;
  on_task(chip, [] {
    std::memcpy(conn->link->peer_addr, kPeer, 6);
    LLM_hciSettings.default_link_policy = 0x0F;
    clock_before = LLM_linkClock(conn->link);
  });
  sim::BtPeerDevice::Config cfg = bt_air_link::slave_of(l);
  cfg.bd_addr = 0;
  for (int i = 5; i >= 0; --i) cfg.bd_addr = cfg.bd_addr << 8 | kPeer[i];
  sim::BtPeerDevice remote(chip.bt_baseband(), chip.clock(), cfg);
  remote.accept_switch(l.own_addr);
  bt.host.events.clear();
  ASSERT_EQ(bt_test::exchange(bt, with_addr(0x080B, kPeer, {1}))[0][2], 0x00);
  chip.run_until([&] { return !remote.lmp_received().empty(); }, 500 * kMs);
  ASSERT_FALSE(remote.lmp_received().empty());
  const std::vector<uint8_t>& req = remote.lmp_received().front();
  ASSERT_EQ(req[0] >> 1, 19) << "LMP_switch_req";
  const uint32_t instant = req[1] | req[2] << 8 | req[3] << 16 | static_cast<uint32_t>(req[4]) << 24;
  EXPECT_GE(((instant - clock_before / 2) & 0x7FFFFFF), 32u) << "at least 32 slots ahead";
  chip.run_until(
      [&] {
        bt.host.collect();
        return !of_code(bt.host.events, 0x12).empty();
      },
      2000 * kMs);
  EXPECT_EQ(remote.switch_instant(), instant * 2) << "the switch ran at the instant";
  const auto change = of_code(bt.host.events, 0x12);
  ASSERT_EQ(change.size(), 1u);
  EXPECT_EQ(change[0], (Bytes{0x12, 8, 0x00, 1, 2, 3, 4, 5, 6, 1})) << "now slave";
  EXPECT_TRUE(remote.is_master());
  EXPECT_EQ(conn->proc.poll_interval, 40);
  EXPECT_EQ(conn->proc.supervision_timeout, 32000);
  expect_clean_trace(bt);
}

// With Write Authentication Enable on and no key known yet, the set-up completes
// first and the link then authenticates: the host is asked for the link key right
// after Connection Complete.
FW_TEST(ConnectionHci, AuthenticationEnableAuthenticatesAfterConnectionComplete) {
  bt_test::Bt bt(chip);
  AirRemote remote(::testing::TempDir() + "conn_auth_enable");
  remote.on(51, op(3, 0, {51}));
  remote.on(49, op(49, 1));
  const auto device = air_remote::scanning_device(chip, kPeer, remote);
  EXPECT_EQ(bt_test::exchange(bt, {0x20, 0x0C, 0x01, 0x01}).at(0).at(5), 0x00) << "Write Authentication Enable";
  (void)bt_test::exchange(bt, create_connection(0xCC18, kPeer));
  ASSERT_TRUE(carry_until(chip, bt, 0x03));
  ASSERT_EQ(of_code(bt.host.events, 0x03).at(0).at(2), 0x00);
  ASSERT_TRUE(carry_until(chip, bt, 0x17)) << "Link Key Request";
  EXPECT_EQ(of_code(bt.host.events, 0x17).at(0), (Bytes{0x17, 0x06, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(LLM_connDbAclLink(1)->lm->proc.security_state, 1) << "waiting for the host's link key";
}
