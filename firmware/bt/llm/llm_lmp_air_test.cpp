// The link manager's LMP on a master link over the simulated air: the frame
// chain takes the link's PDUs off its transmit queue in its ACL slots, and the
// remote device on the air answers them from its scripted link manager.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "bt_air_link_test_support.h"
#include "bt_core.h"
#include "bt_hci_fixture.h"
#include "bt_timer.h"
#include "firmware_test.h"
#include "llm_lmp_test_support.h"
#include "llm_power.h"
#include "llm_test_task.h"
#include "llm_txp.h"
#include "peer_bt_device.h"
#include "slc_acl.h"

using namespace lmp_test;
using bt_air_link::master_link;
using bt_air_link::slave_of;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
constexpr uint8_t kDm1 = 3;
using bt_test::Bytes;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}

// A PDU the link manager queued for the air: {link index, length, PDU}.
void queue_pdu(LLM_LmRecord* conn, const Pdu& p) {
  uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_PDU]);
  ASSERT_NE(b, nullptr);
  b[0] = conn->link->link_index;
  b[1] = static_cast<uint8_t>(p.size());
  std::memcpy(b + 2, p.data(), p.size());
  BT_BufQueuePut(b, &conn->queues[LLM_Q_LMP_TX]);
}

// A master link on the air (its connection in `g_conn`) and the remote device as
// its slave; none when the link could not be made.
LLM_LmRecord* g_conn;
std::unique_ptr<sim::BtPeerDevice> remote_of_master_link(sim::Chip& chip) {
  const bt_air_link::AirLink l = master_link(chip, 1);
  g_conn = l.conn;
  if (!l.conn) return nullptr;
  return std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), slave_of(l));
}

// The link measured below the golden range with power control on the remote, which
// stays silent to LMP_incr_power_req; timer 48 restarted on `period_ms` when given.
void weaken_link(sim::Chip& chip, sim::BtPeerDevice& peer, sim::BtLmpScript& script, uint32_t period_ms = 0) {
  script.silent(31);
  peer.answer_lmp_with(script);
  on_task(chip, [period_ms] {
    g_conn->proc.remote_features[2] = 0x04;  // power control
    g_conn->txp.measure_flags = LLM_TXP_FIRST_SAMPLE;
    g_conn->txp.measure = 100;  // plain range, below the golden range
    if (!period_ms) return;
    bt_core_timer_stop(BT_TIMER_PERIODIC_CFG);
    bt_core_timer_start(BT_TIMER_PERIODIC_CFG, period_ms, BT_TIMER_UNIT_MS);  // as the wake step does from item 21
  });
}
size_t incr_requests(const sim::BtPeerDevice& peer) {
  size_t n = 0;
  for (const std::vector<uint8_t>& p : peer.lmp_received()) n += p[0] >> 1 == 31;
  return n;
}
}  // namespace

// PDUs queued together leave oldest first, one per frame the link is served in
// (2 slots, 1.25 ms), never two in one frame, each once.
FW_TEST(LmpAir, AMasterLinksPdusLeaveOldestFirstOnePerFrame) {
  bt_test::Bt bt(chip);
  const std::unique_ptr<sim::BtPeerDevice> remote = remote_of_master_link(chip);
  ASSERT_NE(remote, nullptr);
  sim::BtPeerDevice& peer = *remote;
  on_task(chip, [] {
    g_conn->sched.poll_interval = 10;
    queue_pdu(g_conn, op(3, 0, {0x21}));
    queue_pdu(g_conn, op(3, 0, {0x22}));
    queue_pdu(g_conn, op(3, 0, {0x23}));
  });
  chip.run_until([&] { return peer.lmp_received().size() >= 3; }, 200 * kMs);
  chip.run_for(20 * kMs);
  EXPECT_EQ(peer.lmp_received(), (std::vector<std::vector<uint8_t>>{op(3, 0, {0x21}), op(3, 0, {0x22}), op(3, 0, {0x23})}));
  std::vector<uint64_t> at;
  for (const sim::BtPeerDevice::Heard& h : peer.heard())
    if (h.llid == 3 && h.crc_ok) at.push_back(h.start);
  ASSERT_EQ(at.size(), 3u);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 5 * kMs / 4) << i;
}

// Change Connection Packet Type from the host's port: the remote on the air is
// asked for 3 slots (LMP_max_slot_req) and accepts; the host hears Max Slots Change
// and Connection Packet Type Changed, and a long host packet then crosses in DH3s
// where it had gone out in DH1s.
FW_TEST(LmpAir, AHostsPacketTypeChangeReachesThePeerAndTheAir) {
  bt_test::Bt bt(chip);
  const std::unique_ptr<sim::BtPeerDevice> remote = remote_of_master_link(chip);
  ASSERT_NE(remote, nullptr);
  sim::BtPeerDevice& peer = *remote;
  sim::BtLmpScript script;
  script.on(46, op(3, 0, {46}));  // LMP_max_slot_req: LMP_accepted
  peer.answer_lmp_with(script);
  on_task(chip, [] { g_conn->proc.remote_features[0] |= 0x03; });  // 3- and 5-slot packets
  auto data_types = [&] {
    std::vector<uint8_t> types;
    for (const sim::BtPeerDevice::Heard& h : peer.heard())
      if (h.crc_ok && h.llid == 2) types.push_back(static_cast<uint8_t>(h.header.type));
    return types;
  };
  ASSERT_TRUE(bt.host.acl(bt_test::acl_packet(1, 0x20, 100)));
  chip.run_until([&] { return !peer.l2cap_received().empty(); }, 500 * kMs);
  ASSERT_FALSE(data_types().empty());
  for (uint8_t t : data_types()) EXPECT_NE(t, 11) << "not yet 3-slot";

  const std::vector<Bytes> status = bt_test::exchange(bt, {0x0F, 0x04, 0x04, 0x01, 0x00, 0x18, 0x0C});  // DM1-DH3
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status[0], (Bytes{0x0F, 0x04, 0x00, 0x01, 0x0F, 0x04}));
  chip.run_for(200 * kMs);
  bt.host.collect();
  bool max_slots = false, changed = false;
  for (const Bytes& e : bt.host.events) {
    max_slots |= e == Bytes{0x1B, 0x03, 0x01, 0x00, 0x03};
    changed |= e == Bytes{0x1D, 0x05, 0x00, 0x01, 0x00, 0x18, 0x0C};
  }
  EXPECT_TRUE(max_slots) << "Max Slots Change (3)";
  EXPECT_TRUE(changed) << "Connection Packet Type Changed (0, 0x0C18)";
  bool asked = false;
  for (const std::vector<uint8_t>& p : peer.lmp_received()) asked |= p == op(46, 0, {3});
  EXPECT_TRUE(asked) << "LMP_max_slot_req(3) on the air";

  const size_t before = data_types().size();
  ASSERT_TRUE(bt.host.acl(bt_test::acl_packet(1, 0x20, 150)));
  chip.run_until([&] { return peer.l2cap_received().size() >= 2; }, 500 * kMs);
  const std::vector<uint8_t> after = data_types();
  ASSERT_GT(after.size(), before);
  EXPECT_EQ(after[before], 11) << "the 150 bytes start in a DH3";
}

// The power control runs on timer 48's own period (configuration item 21), not on
// the one-second step: at 250 ms a weak link asks the remote four times as often.
FW_TEST(LmpAir, ThePowerControlFollowsItsOwnTimersPeriod) {
  bt_test::Bt bt(chip);
  const std::unique_ptr<sim::BtPeerDevice> remote = remote_of_master_link(chip);
  ASSERT_NE(remote, nullptr);
  sim::BtPeerDevice& peer = *remote;
  sim::BtLmpScript script;
  weaken_link(chip, peer, script, 250);
  // An evaluation that falls while the scheduler serves the only link is skipped, so
  // four requests take at least four times the limit of evaluations and at most
  // twice that (the one-second step would take four times as long).
  const uint64_t limit = LLM_powerControlParams[LLM_PC_WEAK_LIMIT];
  auto requests = [&] { return incr_requests(peer); };
  const uint64_t t0 = chip.clock().now();
  chip.run_until([&] { return requests() >= 4; }, 2 * 4 * limit * 250 * kMs);
  ASSERT_EQ(requests(), 4u) << "one LMP_incr_power_req per " << limit << " evaluations of 250 ms";
  EXPECT_GE(chip.clock().now() - t0, (4 * limit - 1) * 250 * kMs);
}

// The one-second evaluations of a link measured below the golden range ask the
// remote once per too-weak count, on the air, until it answers LMP_max_power;
// then never again.
FW_TEST(LmpAir, AWeakLinkAsksTheRemoteOncePerLimitCountUntilItsMaximum) {
  bt_test::Bt bt(chip);
  const std::unique_ptr<sim::BtPeerDevice> remote = remote_of_master_link(chip);
  ASSERT_NE(remote, nullptr);
  sim::BtPeerDevice& peer = *remote;
  sim::BtLmpScript script;
  weaken_link(chip, peer, script);
  const uint32_t dm1_before = SLC_aclTxStats.by_type[kDm1];
  auto incr_count = [&] { return incr_requests(peer); };
  // At most one request per limit of evaluations, and an evaluation that falls
  // while the scheduler serves the only link is skipped.
  const uint64_t limit = LLM_powerControlParams[LLM_PC_WEAK_LIMIT];
  const uint64_t t0 = chip.clock().now();
  chip.run_until([&] { return incr_count() >= 3; }, 2 * 3000 * kMs * limit);
  ASSERT_EQ(incr_count(), 3u) << "one LMP_incr_power_req per " << limit << " evaluations";
  EXPECT_GE(chip.clock().now() - t0, (3 * limit - 1) * 1000 * kMs);
  for (const std::vector<uint8_t>& p : peer.lmp_received()) EXPECT_EQ(p, op(31, 0, {0}));
  script.on(31, op(33, 0));  // LMP_max_power
  peer.answer_lmp_with(script);
  chip.run_until([&] { return incr_count() >= 4; }, 2 * 1000 * kMs * limit);
  chip.run_for(200 * kMs);
  const size_t at_max = incr_count();
  EXPECT_EQ(at_max, 4u);
  chip.run_for(5000 * kMs * limit);
  EXPECT_EQ(incr_count(), at_max) << "nothing after LMP_max_power";
  EXPECT_NE(g_conn->proc.power_flags & LLM_POWER_PEER_MAX, 0);
  // Every request went out programmed by the frame chain, each in its own DM1.
  size_t dm1_heard = 0;
  for (const sim::BtPeerDevice::Heard& h : peer.heard()) dm1_heard += h.header.type == kDm1 && h.llid == 3;
  EXPECT_EQ(dm1_heard, peer.lmp_received().size());
  EXPECT_EQ(SLC_aclTxStats.by_type[kDm1] - dm1_before, dm1_heard);
}
