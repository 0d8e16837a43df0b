// The broadcast on the simulated air: a host packet with the active-broadcast
// flag, queued on the broadcast link of the own piconet beside a master link,
// goes out on LT_ADDR 0 in as many frames as Write Num Broadcast Retransmissions
// asks plus one, all with one SEQN and FLOW 1 and never answered by the slave,
// and the host hears it completed once for its handle. The packet comes through
// the host's ACL port: its first broadcast packet makes the broadcast link.
#include <gtest/gtest.h>

#include <vector>

#include "bt_air_link_test_support.h"
#include "bt_buf.h"
#include "bt_hci_fixture.h"
#include "bt_llm.h"
#include "firmware_test.h"
#include "hif_server.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "sys_db.h"

namespace {
constexpr uint64_t kMs = bt_test::kMs;
using bt_test::Bytes;

Bytes g_packet;

std::vector<sim::BtPeerDevice::Heard> on_lt_zero(const sim::BtPeerDevice& peer) {
  std::vector<sim::BtPeerDevice::Heard> out;
  for (const sim::BtPeerDevice::Heard& h : peer.heard())
    if (h.hec_ok && h.header.lt_addr == 0 && h.header.type > 1) out.push_back(h);
  return out;
}
}  // namespace

FW_TEST(BroadcastAir, AnActiveBroadcastGoesOutThreeTimesOnLtAddrZero) {
  bt_test::Bt bt(chip);
  EXPECT_EQ(bt_test::exchange(bt, {0x2A, 0x0C, 1, 2})[0], bt_test::cc(0x0C2A, {0}));
  const bt_air_link::AirLink l = bt_air_link::master_link(chip, 1);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), bt_air_link::slave_of(l));
  chip.run_for(20 * kMs);
  // Handle 1 with the active-broadcast flag (bits 14-15 = 1), a first fragment.
  g_packet = bt_test::acl_packet(1, 0x50, 12);
  g_packet[1] = static_cast<uint8_t>(g_packet[1] | 0x40);
  bt.host.events.clear();
  const size_t answers_before = peer.sent().size();
  ASSERT_TRUE(bt.host.acl(g_packet));
  chip.run_until(
      [&] {
        bt.host.collect();
        return on_lt_zero(peer).size() >= 3 && !bt_test::of_code(bt.host.events, 0x13).empty();
      },
      500 * kMs);
  chip.run_for(50 * kMs);
  bt.host.collect();
  const std::vector<sim::BtPeerDevice::Heard> heard = on_lt_zero(peer);
  ASSERT_EQ(heard.size(), 3u);
  for (const sim::BtPeerDevice::Heard& h : heard) {
    EXPECT_TRUE(h.crc_ok);
    EXPECT_EQ(h.header.seqn, heard[0].header.seqn);
    EXPECT_EQ(h.header.flow, 1);
    EXPECT_EQ(h.llid, 2);
    EXPECT_EQ(h.payload, Bytes(g_packet.begin() + 4, g_packet.end()));
  }
  // The slave answers none of them.
  for (size_t i = answers_before; i < peer.sent().size(); ++i) EXPECT_NE(peer.sent()[i].header.lt_addr, 0);
  const std::vector<Bytes> completed = bt_test::of_code(bt.host.events, 0x13);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0], (Bytes{0x13, 5, 1, 0x01, 0x00, 1, 0}));
}
