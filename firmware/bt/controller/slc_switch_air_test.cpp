// Role switches on the simulated air. HCI Switch Role on a master link: the
// remote accepts the instant, sends the FHS of its piconet at the instant, the
// controller answers with its ID and answers the first POLL, the host hears Role
// Change (slave) and data goes both ways in the new roles. The remote master
// asks for the switch: the controller sends the FHS, takes the ID and polls on
// the new LT_ADDR. A remote that never answers the FHS leaves the old roles.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "bt_air_link_test_support.h"
#include "bt_air_test_support.h"
#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "firmware_test.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "slc_switch.h"
#include "slc_acl.h"
#include "sys_db.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"

namespace {
constexpr uint64_t kMs = bt_test::kMs;
using bt_air_link::kPeerAddr;
using bt_test::Bytes;
using Step = sim::BtPeerDevice::SwitchStep::What;

bool wait_code(bt_test::Bt& bt, uint8_t code, uint64_t bound) {
  sim::Chip::current().run_until(
      [&] {
        bt.host.collect();
        return !bt_test::of_code(bt.host.events, code).empty();
      },
      bound);
  return !bt_test::of_code(bt.host.events, code).empty();
}

Bytes switch_role(uint8_t role) {
  Bytes c = {0x0B, 0x08, 7};
  for (int i = 0; i < 6; ++i) c.push_back(static_cast<uint8_t>(kPeerAddr >> (8 * i)));
  c.push_back(role);
  return c;
}

std::vector<Step> steps_of(const sim::BtPeerDevice& peer) {
  std::vector<Step> out;
  for (const auto& s : peer.switch_steps()) out.push_back(s.what);
  return out;
}

uint64_t own_address(sim::Chip& chip) {
  static const uint8_t* own;
  if (!llm_test::run_on_test_task(chip, [] { own = BT_CFG_Item(BT_CFG_ITEM_BDADDR); }, 20 * kMs) || !own) return 0;
  uint64_t a = 0;
  for (int i = 5; i >= 0; --i) a = a << 8 | own[i];
  return a;
}

// The link's peer address is the remote's.
void name_peer(sim::Chip& chip, LLM_LmRecord* conn) {
  static LLM_LmRecord* c;
  c = conn;
  EXPECT_TRUE(llm_test::run_on_test_task(chip, [] {
    for (int i = 0; i < 6; ++i) c->link->peer_addr[i] = static_cast<uint8_t>(kPeerAddr >> (8 * i));
  }, 50 * kMs));
}

// A slave link whose role may switch (the default and the link's policy allow
// it), without automatic flush: a host packet waits for the first chance after
// the switch.
bt_air_link::SlaveLink switchable_slave_link(bt_test::Bt& bt) {
  sim::Chip& chip = sim::Chip::current();
  (void)bt_test::exchange(bt, {0x0F, 0x08, 2, 0x01, 0x00});
  const bt_air_link::SlaveLink l = bt_air_link::slave_link(chip);
  (void)bt_test::exchange(bt, {0x0D, 0x08, 4, 0x01, 0x00, 0x01, 0x00});
  (void)bt_test::exchange(bt, {0x28, 0x0C, 4, 0x01, 0x00, 0x00, 0x00});
  return l;
}

// The remote master asks for the switch: the host's Role Change, or nothing.
Bytes remote_asks(bt_test::Bt& bt, sim::BtPeerDevice& peer) {
  sim::Chip& chip = sim::Chip::current();
  chip.run_for(20 * kMs);
  bt.host.events.clear();
  peer.request_switch(own_address(chip));
  if (!wait_code(bt, 0x12, 2000 * kMs)) return {};
  return bt_test::of_code(bt.host.events, 0x12)[0];
}

// The TYPEs of the packets without payload the device heard from the chip after
// `from` (counter ticks): what the chip sends when nothing else is due.
constexpr uint8_t kNull = 0, kPoll = 1;
std::set<uint8_t> idle_types(const sim::BtPeerDevice& peer, uint64_t from) {
  std::set<uint8_t> out;
  for (const sim::BtPeerDevice::Heard& h : peer.heard())
    if (h.start > from && h.hec_ok && h.header.type <= kPoll) out.insert(h.header.type);
  return out;
}

// Data both ways on handle 1 after the switch.
void data_both_ways(bt_test::Bt& bt, sim::BtPeerDevice& peer) {
  sim::Chip& chip = sim::Chip::current();
  bt.host.acl_in.clear();
  peer.send_l2cap(bt_air_test::l2cap(20));
  ASSERT_TRUE(bt.host.wait_acl(1, 500 * kMs));
  EXPECT_EQ(Bytes(bt.host.acl_in[0].begin() + 4, bt.host.acl_in[0].end()), bt_air_test::l2cap(20));
  const size_t before = peer.l2cap_received().size();
  ASSERT_TRUE(bt.host.acl(bt_test::acl_packet(1, 0x30, 16)));
  chip.run_until([&] { return peer.l2cap_received().size() > before; }, 500 * kMs);
  ASSERT_EQ(peer.l2cap_received().size(), before + 1);
  const Bytes sent = bt_test::acl_packet(1, 0x30, 16);
  EXPECT_EQ(peer.l2cap_received().back(), Bytes(sent.begin() + 4, sent.end()));
}
}  // namespace

FW_TEST(SwitchAir, HciSwitchRoleMakesTheControllerTheRemotesSlave) {
  bt_test::Bt bt(chip);
  const bt_air_link::AirLink l = bt_air_link::master_link(chip, 1);
  ASSERT_NE(l.conn, nullptr);
  name_peer(chip, l.conn);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), bt_air_link::slave_of(l));
  peer.accept_switch(l.own_addr);
  chip.run_for(20 * kMs);
  bt.host.events.clear();
  ASSERT_TRUE(bt.host.command(switch_role(1)));
  ASSERT_TRUE(wait_code(bt, 0x12, 2000 * kMs));
  const Bytes change = bt_test::of_code(bt.host.events, 0x12)[0];
  ASSERT_EQ(change.size(), 10u);
  EXPECT_EQ(change[2], 0);  // status
  EXPECT_EQ(change[9], 1);  // the controller is slave now
  EXPECT_EQ(steps_of(peer), (std::vector<Step>{Step::FhsSent, Step::IdHeard}));
  EXPECT_TRUE(peer.is_master());
  EXPECT_EQ(SLC_switch.completed, 1u);
  // The answer to the new master's first POLL: a NULL that starts the link's
  // sequence afresh, SEQN 1 and ARQN 0.
  chip.run_for(10 * kMs);
  ASSERT_EQ(peer.switch_steps().size(), 2u);
  const uint64_t id_at = peer.switch_steps()[1].start;
  const sim::BtPeerDevice::Heard* first = nullptr;
  for (const sim::BtPeerDevice::Heard& h : peer.heard())
    if (h.start > id_at && h.hec_ok) {
      first = &h;
      break;
    }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->header.type, 0u);
  EXPECT_EQ(first->header.seqn, 1u);
  EXPECT_EQ(first->header.arqn, 0u);
  chip.run_for(20 * kMs);
  EXPECT_EQ(idle_types(peer, id_at), (std::set<uint8_t>{kNull})) << "a slave never polls";
  data_both_ways(bt, peer);
}

FW_TEST(SwitchAir, TheRemoteMasterAsksAndTheControllerBecomesMaster) {
  bt_test::Bt bt(chip);
  const bt_air_link::SlaveLink l = switchable_slave_link(bt);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), bt_air_link::master_of(l));
  const Bytes change = remote_asks(bt, peer);
  ASSERT_EQ(change.size(), 10u);
  EXPECT_EQ(change[2], 0);
  EXPECT_EQ(change[9], 0);  // the controller is master now
  EXPECT_EQ(steps_of(peer), (std::vector<Step>{Step::FhsHeard, Step::IdSent}));
  EXPECT_FALSE(peer.is_master());
  EXPECT_NE(peer.lt_addr(), 0);
  // The first POLL of the new piconet: SEQN 1, ARQN 0, on the new LT_ADDR.
  bool polled = false;
  for (const sim::BtPeerDevice::Heard& h : peer.heard())
    if (h.hec_ok && h.header.type == 1 && h.header.lt_addr == peer.lt_addr()) {
      polled = h.header.seqn == 1 && h.header.arqn == 0;
      break;
    }
  EXPECT_TRUE(polled);
  chip.run_for(20 * kMs);
  EXPECT_EQ(idle_types(peer, peer.switch_steps()[1].start), (std::set<uint8_t>{kPoll})) << "a master polls";
  data_both_ways(bt, peer);
}

// The remote asks, takes the controller's FHS but never answers it: the
// controller keeps sending the FHS until the switch deadline, then the link is
// back in the old roles, the host hears Role Change with Role Switch Failed, and
// the link still carries data as the remote's slave.
FW_TEST(SwitchAir, AnFhsNeverAnsweredLeavesTheOldRoles) {
  bt_test::Bt bt(chip);
  const bt_air_link::SlaveLink l = switchable_slave_link(bt);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), bt_air_link::master_of(l));
  peer.ignore_switch_answers();
  const uint32_t failed = SLC_switch.failed;
  const Bytes change = remote_asks(bt, peer);
  ASSERT_EQ(change.size(), 10u);
  EXPECT_EQ(change[2], 0x35);  // Role Switch Failed
  EXPECT_EQ(change[9], 1);     // still the remote's slave
  EXPECT_EQ(SLC_switch.failed, failed + 1);
  // The FHS went out again in each step up to the deadline, 0x80 ticks after the instant.
  size_t fhs = 0;
  uint64_t first = 0, last = 0;
  for (const auto& s : peer.switch_steps())
    if (s.what == Step::FhsHeard) {
      if (!fhs++) first = s.start;
      last = s.start;
    }
  EXPECT_GT(fhs, 4u);
  EXPECT_LE(last - first, 0x80u * 6000);
  EXPECT_TRUE(peer.is_master());
  peer.answer_again();
  data_both_ways(bt, peer);
}
