// The page scan over the simulated air: with Write Scan Enable 2 the chip opens
// its scan windows on the page-scan channel of its own address and clock; a
// device that pages it is answered with the chip's ID, its FHS gives the new
// piconet (the pager's address, the LT_ADDR and the pager's clock), the chip's ID
// answers the FHS, and the pager's first POLL makes the chip its slave: the host
// hears Connection Request, accepts, and the link carries data both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "bt_buf.h"
#include "bt_config.h"
#include "bt_dbg.h"
#include "bt_hci_fixture.h"
#include "bt_services.h"
#include "chip_bt_air_hop.h"
#include "firmware_test.h"
#include "llm_connmngr.h"
#include "llm_scan_jobs.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "peer_bt_lmp.h"
#include "slc_dispatcher.h"
#include "slc_scan.h"
#include "sys_db.h"

namespace {
using bt_test::Bytes;
constexpr uint64_t kMs = bt_test::kMs;
const uint8_t kPager[6] = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB};
// The pager's clock runs 0x02345670 ticks ahead of the chip's native clock (a
// whole number of frames: its slots are the chip's).
constexpr uint32_t kPagerAhead = 0x02345670;
constexpr uint8_t kLtAddr = 3;

uint64_t addr64(const uint8_t* a) {
  uint64_t v = 0;
  for (int i = 5; i >= 0; --i) v = v << 8 | a[i];
  return v;
}
uint64_t own_address(sim::Chip& chip) {
  static const uint8_t* own;
  if (!llm_test::run_on_test_task(chip, [] { own = BT_CFG_Item(BT_CFG_ITEM_BDADDR); }, 20 * kMs) || !own) return 0;
  return addr64(own);
}

sim::BtPeerDevice::Config pager(const std::string& pcap = {}) {
  sim::BtPeerDevice::Config cfg;
  cfg.bd_addr = addr64(kPager);
  cfg.master_addr = cfg.bd_addr;
  cfg.role = sim::BtPeerDevice::Role::Slave;  // master once the page succeeds
  cfg.lt_addr = kLtAddr;
  cfg.clock_at_zero = kPagerAhead;
  cfg.class_of_device = 0x240404;
  cfg.poll_interval = 2;
  cfg.pcap_path = pcap;
  return cfg;
}

void scan_enable(bt_test::Bt& bt, uint8_t scans) {
  EXPECT_EQ(bt_test::exchange(bt, {0x1A, 0x0C, 1, scans})[0], bt_test::cc(0x0C1A, {0}));
}

bool has_step(const sim::BtPeerDevice& d, sim::BtPeerDevice::PageStep::What w) {
  for (const auto& s : d.page_steps())
    if (s.what == w) return true;
  return false;
}
}  // namespace

// The main road: the pager's ID is heard in a scan window and answered on its
// channel; its FHS is taken (the pager's address, LT_ADDR, and the piconet offset
// from CLK27-2), the chip's ID answers it, the first POLL on the LT_ADDR is
// answered and the link manager hears the slave connection (130): the host gets
// Connection Request, and after Accept Connection Complete 0; data flows both
// ways in the slave link, and the capture decodes with tshark.
FW_TEST(PageScanAir, APagerFindsTheChipAndTheHostAcceptsASlaveLink) {
  bt_test::Bt bt(chip);
  const uint64_t own = own_address(chip);
  ASSERT_NE(own, 0u);
  const std::string pcap = ::testing::TempDir() + "page_scan_main_road.pcap";
  auto owner = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), pager(pcap));
  sim::BtPeerDevice& peer = *owner;
  sim::BtLmpScript script;
  script.on(3, {49 << 1});  // the chip accepted the connection: set-up complete
  peer.answer_lmp_with(script);
  scan_enable(bt, 2);
  peer.start_page(own, -static_cast<double>(kPagerAhead));
  chip.run_until([&] { return peer.connected(); }, 3000 * kMs);
  ASSERT_TRUE(peer.connected()) << "the page succeeded";
  EXPECT_TRUE(has_step(peer, sim::BtPeerDevice::PageStep::What::IdAnswered));
  EXPECT_TRUE(has_step(peer, sim::BtPeerDevice::PageStep::What::FhsAnswered));
  // The chip's answers went out on the channel of the pager's ID: the page-scan
  // channel of its own address at its clock's phase.
  const auto& steps = peer.page_steps();
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[1].channel, steps[0].channel);
  const uint32_t x = static_cast<uint32_t>(steps[0].start / 6000) >> 12 & 0x1F;
  EXPECT_EQ(steps[0].channel, sim::btair::train_channel(sim::btair::hop_address(own), x, 0));
  // The new slave link: the pager's address and LT_ADDR, the piconet clock the pager's.
  static LLM_LinkRecord* link;
  static BT_Clock offset;
  link = nullptr;
  chip.run_for(20 * kMs);
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    for (const LLM_LinkTableEntry& e : LLM_linkTable)
      if (e.record && e.record->piconet && e.record->piconet->role && e.record->state == 0x81) link = e.record;
    if (link) offset = link->piconet->offset;
  }, 20 * kMs));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(Bytes(link->peer_addr, link->peer_addr + 6), Bytes(kPager, kPager + 6));
  EXPECT_EQ(link->lt_addr, kLtAddr);
  EXPECT_EQ(offset.clock, kPagerAhead);
  EXPECT_EQ(SLC_pageScan.connections, 1u);

  // The pager asks for the connection: the host hears it and accepts as slave.
  peer.send_lmp({51 << 1});
  ASSERT_TRUE(bt.host.wait_events(bt.host.events.size() + 1, 500 * kMs));
  for (int i = 0; i < 20 && bt_test::of_code(bt.host.events, 0x04).empty(); ++i)
    bt.host.wait_events(bt.host.events.size() + 1, 100 * kMs);
  const std::vector<Bytes> request = bt_test::of_code(bt.host.events, 0x04);
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(Bytes(request[0].begin() + 2, request[0].begin() + 8), Bytes(kPager, kPager + 6));
  EXPECT_EQ(Bytes(request[0].begin() + 8, request[0].begin() + 11), (Bytes{0x04, 0x04, 0x24}));
  Bytes accept = {0x09, 0x04, 7};
  accept.insert(accept.end(), kPager, kPager + 6);
  accept.push_back(1);  // remain slave
  EXPECT_TRUE(bt.host.command(accept));
  for (int i = 0; i < 30 && bt_test::of_code(bt.host.events, 0x03).empty(); ++i)
    bt.host.wait_events(bt.host.events.size() + 1, 100 * kMs);
  const std::vector<Bytes> complete = bt_test::of_code(bt.host.events, 0x03);
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_EQ(complete[0][2], 0x00);
  EXPECT_EQ(Bytes(complete[0].begin() + 5, complete[0].begin() + 11), Bytes(kPager, kPager + 6));
  const uint16_t handle = static_cast<uint16_t>(complete[0][3] | complete[0][4] << 8);

  // Data both ways on the slave link.
  bt.host.acl_in.clear();
  peer.send_l2cap(bt_air_test::l2cap(20));
  ASSERT_TRUE(bt.host.wait_acl(1, 500 * kMs));
  EXPECT_EQ(Bytes(bt.host.acl_in[0].begin() + 4, bt.host.acl_in[0].end()), bt_air_test::l2cap(20));
  const Bytes sent = bt_test::acl_packet(handle, 0x30, 16);
  ASSERT_TRUE(bt.host.acl(sent));
  chip.run_until([&] { return !peer.l2cap_received().empty(); }, 500 * kMs);
  ASSERT_EQ(peer.l2cap_received().size(), 1u);
  EXPECT_EQ(peer.l2cap_received()[0], Bytes(sent.begin() + 4, sent.end()));
  EXPECT_EQ(peer.hec_errors(), 0u);
  owner.reset();
  EXPECT_EQ(bt_air_test::run("tshark -r " + pcap + " -Y _ws.malformed -T fields -e frame.number 2>/dev/null"), "");
}

// A pager that stops after the chip's answer: four response frames hear no FHS,
// the link manager hears the response failed (130 {0, 0}), the reserved link is
// the link manager's again and the scan goes on. An FHS with LT_ADDR 0 (the
// broadcast's) is not answered and fails the same way; a later page connects.
FW_TEST(PageScanAir, AResponseWithoutAUsableFhsEndsAfterFourFramesAndTheScanGoesOn) {
  bt_test::Bt bt(chip);
  const uint64_t own = own_address(chip);
  ASSERT_NE(own, 0u);
  sim::BtPeerDevice::Config cfg = pager();
  cfg.page_without_fhs = true;
  sim::BtPeerDevice quitter(chip.bt_baseband(), chip.clock(), cfg);
  scan_enable(bt, 2);
  quitter.start_page(own, -static_cast<double>(kPagerAhead));
  chip.run_until([&] { return SLC_pageScan.failed_responses > 0; }, 3000 * kMs);
  ASSERT_EQ(SLC_pageScan.failed_responses, 1u);
  EXPECT_TRUE(has_step(quitter, sim::BtPeerDevice::PageStep::What::IdAnswered));
  EXPECT_EQ(SLC_pageScan.ids_sent, 1u) << "only the answer to the pager's ID";
  EXPECT_EQ(SLC_pageScan.fhs_received, 0u);
  chip.run_for(20 * kMs);
  static const LLM_LinkRecord* reserved;
  static bool own_again;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    reserved = LLM_pageScanLink();
    const uint8_t* a = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
    own_again = reserved && a && std::equal(a, a + 6, reserved->peer_addr) && reserved->state == 0;
  }, 20 * kMs));
  EXPECT_TRUE(own_again) << "the reservation is back in its own form";
  EXPECT_EQ(SLC_pageScanCoex.response_state, 0u);
  // An FHS that gives the broadcast's LT_ADDR 0 is not answered either.
  sim::BtPeerDevice::Config zero_cfg = pager();
  zero_cfg.bd_addr ^= 0x20;
  zero_cfg.master_addr = zero_cfg.bd_addr;
  zero_cfg.lt_addr = 0;
  sim::BtPeerDevice zero(chip.bt_baseband(), chip.clock(), zero_cfg);
  zero.start_page(own, -static_cast<double>(kPagerAhead));
  chip.run_until([&] { return SLC_pageScan.failed_responses > 1; }, 3000 * kMs);
  EXPECT_EQ(SLC_pageScan.failed_responses, 2u);
  EXPECT_FALSE(zero.connected());
  EXPECT_FALSE(has_step(zero, sim::BtPeerDevice::PageStep::What::FhsAnswered));
  zero.stop_page();
  chip.run_for(20 * kMs);
  // The scan is still on: a second pager connects.
  const uint32_t windows = SLC_pageScan.windows;
  sim::BtPeerDevice::Config second_cfg = pager();
  second_cfg.bd_addr ^= 0x10;
  second_cfg.master_addr = second_cfg.bd_addr;
  sim::BtPeerDevice second(chip.bt_baseband(), chip.clock(), second_cfg);
  second.start_page(own, -static_cast<double>(kPagerAhead));
  chip.run_until([&] { return second.connected(); }, 3000 * kMs);
  EXPECT_TRUE(second.connected());
  chip.run_for(20 * kMs);  // its first POLL
  EXPECT_GT(SLC_pageScan.windows, windows);
  EXPECT_EQ(SLC_pageScan.connections, 1u);
}

// A pager's ID heard while the dispatcher's job pool is empty: the response has
// no job, which is only a fault report; no connection is begun, the scan job
// goes back to its windows and, with the pool filled again, the pager that goes
// on paging gets through.
FW_TEST(PageScanAir, AnIdHeardWithoutAJobForTheResponseLeavesTheScanGoingOn) {
  bt_test::Bt bt(chip);
  const uint64_t own = own_address(chip);
  ASSERT_NE(own, 0u);
  scan_enable(bt, 2);
  chip.run_for(20 * kMs);
  static std::vector<uint8_t*> held;
  static uint32_t faults_before;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    faults_before = PFAL_DBG_GetFaultRecord() ? PFAL_DBG_GetFaultRecord()->count : 0;
    BT_BufLock();
    while (uint8_t* b = BT_BufGet(&BT_StaticPools[BT_POOL_DISPATCH_JOB])) held.push_back(b);
    BT_BufUnlock();
  }, 20 * kMs));
  ASSERT_FALSE(held.empty());
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), pager());
  peer.start_page(own, -static_cast<double>(kPagerAhead));
  chip.run_until([&] { return SLC_pageScan.ids_received > 0; }, 3000 * kMs);
  ASSERT_GT(SLC_pageScan.ids_received, 0u);
  chip.run_for(20 * kMs);
  EXPECT_FALSE(peer.connected());
  EXPECT_EQ(SLC_pageScan.ids_sent, 0u) << "the ID went unanswered";
  EXPECT_EQ(SLC_pageScan.fhs_received, 0u);
  static uint32_t faults_after;
  static bool kept, responding;
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    faults_after = PFAL_DBG_GetFaultRecord() ? PFAL_DBG_GetFaultRecord()->count : 0;
    kept = SLC_pageScan.kept_scan_job != nullptr;
    const LLM_LinkRecord* l = LLM_pageScanLink();
    responding = l && l->state != 0;
    BT_BufLock();
    for (uint8_t* b : held) BT_BufFree(b);
    held.clear();
    BT_BufUnlock();
  }, 20 * kMs));
  EXPECT_GT(faults_after, faults_before);
  EXPECT_FALSE(kept) << "the scan job is back in the main queue";
  EXPECT_FALSE(responding) << "the reserved link is not left half set up";
  const uint32_t windows = SLC_pageScan.windows;
  chip.run_until([&] { return peer.connected(); }, 3000 * kMs);
  EXPECT_TRUE(peer.connected()) << "the scan went on";
  EXPECT_GT(SLC_pageScan.windows, windows);
}
