// The page scan while the chip is already the slave of a master that polls it
// every frame: the scan windows still open between that master's frames, a
// second pager gets through (the response frames run on the chip's own clock,
// not on the first master's), and the first link keeps carrying data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "peer_bt_lmp.h"
#include "slc_scan.h"

namespace {
using bt_test::Bytes;
constexpr uint64_t kMs = bt_test::kMs;
constexpr uint64_t kFirst = 0xCBA987654321ull, kSecond = 0xCBA987654331ull;
// Both masters' clocks run a whole number of frames ahead of the chip's.
constexpr uint32_t kAhead = 0x02345670;

uint64_t own_address(sim::Chip& chip) {
  static const uint8_t* own;
  if (!llm_test::run_on_test_task(chip, [] { own = BT_CFG_Item(BT_CFG_ITEM_BDADDR); }, 20 * kMs) || !own) return 0;
  uint64_t v = 0;
  for (int i = 5; i >= 0; --i) v = v << 8 | own[i];
  return v;
}

sim::BtPeerDevice::Config pager(uint64_t addr, uint8_t lt_addr) {
  sim::BtPeerDevice::Config cfg;
  cfg.bd_addr = addr;
  cfg.master_addr = addr;
  cfg.role = sim::BtPeerDevice::Role::Slave;  // master once the page succeeds
  cfg.lt_addr = lt_addr;
  cfg.clock_at_zero = kAhead;
  cfg.class_of_device = 0x240404;
  cfg.poll_interval = 2;  // a poll in every frame
  return cfg;
}

bool has_step(const sim::BtPeerDevice& d, sim::BtPeerDevice::PageStep::What w) {
  for (const auto& s : d.page_steps())
    if (s.what == w) return true;
  return false;
}

// The pager asks for the connection; the host accepts it as slave and gets its handle.
uint16_t accept(bt_test::Bt& bt, sim::BtPeerDevice& peer, uint64_t addr) {
  const size_t before = bt_test::of_code(bt.host.events, 0x03).size();
  peer.send_lmp({51 << 1});
  for (int i = 0; i < 20 && bt_test::of_code(bt.host.events, 0x04).size() <= before; ++i)
    bt.host.wait_events(bt.host.events.size() + 1, 100 * kMs);
  Bytes cmd = {0x09, 0x04, 7};
  for (int i = 0; i < 6; ++i) cmd.push_back(static_cast<uint8_t>(addr >> 8 * i));
  cmd.push_back(1);  // remain slave
  EXPECT_TRUE(bt.host.command(cmd));
  for (int i = 0; i < 30 && bt_test::of_code(bt.host.events, 0x03).size() <= before; ++i)
    bt.host.wait_events(bt.host.events.size() + 1, 100 * kMs);
  const std::vector<Bytes> complete = bt_test::of_code(bt.host.events, 0x03);
  if (complete.size() <= before || complete.back()[2] != 0) return 0xFFFF;
  return static_cast<uint16_t>(complete.back()[3] | complete.back()[4] << 8);
}
}  // namespace

FW_TEST(PageScanSlaveAir, ASecondPagerGetsThroughWhileTheFirstMasterPollsEveryFrame) {
  bt_test::Bt bt(chip);
  const uint64_t own = own_address(chip);
  ASSERT_NE(own, 0u);
  sim::BtPeerDevice first(chip.bt_baseband(), chip.clock(), pager(kFirst, 3));
  sim::BtLmpScript script;
  script.on(3, {49 << 1});  // the chip accepted the connection: set-up complete
  first.answer_lmp_with(script);
  EXPECT_EQ(bt_test::exchange(bt, {0x1A, 0x0C, 1, 2})[0], bt_test::cc(0x0C1A, {0}));
  first.start_page(own, -static_cast<double>(kAhead));
  chip.run_until([&] { return first.connected(); }, 3000 * kMs);
  ASSERT_TRUE(first.connected());
  const uint16_t first_handle = accept(bt, first, kFirst);
  ASSERT_NE(first_handle, 0xFFFF) << "the first slave link is up";

  // The second pager pages while the first master polls and both sides send.
  const uint32_t windows = SLC_pageScan.windows, fhs = SLC_pageScan.fhs_received;
  sim::BtPeerDevice second(chip.bt_baseband(), chip.clock(), pager(kSecond, 5));
  second.answer_lmp_with(script);
  second.start_page(own, -static_cast<double>(kAhead));
  bt.host.acl_in.clear();
  size_t sent = 0;
  for (int i = 0; i < 30 && !second.connected(); ++i) {
    first.send_l2cap(bt_air_test::l2cap(20));
    ASSERT_TRUE(bt.host.acl(bt_test::acl_packet(first_handle, 0x30, 16)));
    ++sent;
    chip.run_until([&] { return second.connected(); }, 100 * kMs);
  }
  EXPECT_GT(SLC_pageScan.windows, windows) << "the scan windows still open";
  ASSERT_TRUE(second.connected()) << "the second page got through within 3 s";
  EXPECT_TRUE(has_step(second, sim::BtPeerDevice::PageStep::What::IdAnswered));
  EXPECT_EQ(SLC_pageScan.fhs_received, fhs + 1);
  EXPECT_EQ(SLC_pageScan.failed_responses, 0u);

  // Both links work: the host accepts the second, and the first kept its data.
  const uint16_t second_handle = accept(bt, second, kSecond);
  ASSERT_NE(second_handle, 0xFFFF) << "the second slave link is up";
  EXPECT_NE(second_handle, first_handle);
  chip.run_until([&] { return bt.host.acl_in.size() >= sent && first.l2cap_received().size() >= sent; }, 500 * kMs);
  EXPECT_EQ(bt.host.acl_in.size(), sent);
  EXPECT_EQ(first.l2cap_received().size(), sent);
  bt.host.acl_in.clear();
  second.send_l2cap(bt_air_test::l2cap(12));
  ASSERT_TRUE(bt.host.wait_acl(1, 500 * kMs));
  EXPECT_EQ(Bytes(bt.host.acl_in[0].begin() + 4, bt.host.acl_in[0].end()), bt_air_test::l2cap(12));
  EXPECT_EQ(first.hec_errors() + second.hec_errors(), 0u);
}
