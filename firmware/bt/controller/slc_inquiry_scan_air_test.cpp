// The inquiry scan over the simulated air: with Write Scan Enable 1 the chip opens
// its scan windows on the scan channel of its clock, a device's inquiry train is
// heard there, and the chip answers with its FHS (LT_ADDR 0, flow 0, its clock + 2
// ticks), the extended inquiry response the host wrote after it, and a random
// backoff before it answers again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "bt_services.h"
#include "chip_bt_air_hop.h"
#include "cxm_state.h"
#include "firmware_test.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "slc_dispatcher.h"
#include "slc_scan.h"
#include "slc_scheduler.h"

namespace {
using bt_test::Bytes;
constexpr uint64_t kMs = bt_test::kMs;
constexpr uint64_t kInquirer = 0x0000C0FFEE123456ull;

// An inquiring device whose clock runs with the chip's native clock: the scan
// phase the chip listens on is in the device's train A.
sim::BtPeerDevice::Config inquirer() {
  sim::BtPeerDevice::Config cfg;
  cfg.bd_addr = kInquirer;
  return cfg;
}

uint64_t own_address() {
  const uint8_t* a = BT_CFG_Item(BT_CFG_ITEM_BDADDR);
  uint64_t v = 0;
  for (int i = 5; i >= 0 && a; --i) v = v << 8 | a[i];
  return v;
}

// Write Scan Enable; an Inquiry Response Notification may come before its completion.
void scan_enable(bt_test::Bt& bt, uint8_t scans) {
  (void)bt_test::exchange(bt, {0x1A, 0x0C, 1, scans});
  bt.host.settle();
  const std::vector<Bytes> done = bt_test::of_code(bt.host.events, 0x0E);
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.back(), bt_test::cc(0x0C1A, {0}));
}

// Runs until the device heard `n` FHS responses, at most `limit` of virtual time.
void run_until_heard(sim::Chip& chip, const sim::BtPeerDevice& peer, size_t n, uint64_t limit) {
  for (uint64_t t = 0; t < limit && peer.inquiry_heard().size() < n; t += 50 * kMs) chip.run_for(50 * kMs);
}

// The device inquires, the host turns the inquiry scan on, and the chip runs until
// the device heard `n` responses (at most `limit`).
void inquire_scanning_chip(sim::Chip& chip, bt_test::Bt& bt, sim::BtPeerDevice& peer, size_t n, uint64_t limit) {
  peer.start_inquiry();
  scan_enable(bt, 1);
  run_until_heard(chip, peer, n, limit);
}
}  // namespace

// The FHS response: the own address and class, LT_ADDR 0, flow 0, and CLK27-2
// from the native clock + 2 ticks as the FHS was programmed (a tick before the
// packet goes out at the next even tick of the clock: 4 ticks before its start
// to 1 after, in units of 4). It
// goes out on the channel of the ID it answers, which is the scan channel of the
// chip's native clock phase. The host hears nothing of it but the scan's start.
FW_TEST(InquiryScanAir, AnInquiringDeviceGetsTheFhsWithLtAddr0AndTheClockPlus2) {
  bt_test::Bt bt(chip);
  EXPECT_EQ(bt_test::exchange(bt, {0x24, 0x0C, 3, 0x0C, 0x02, 0x5A})[0], bt_test::cc(0x0C24, {0}));
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), inquirer());
  inquire_scanning_chip(chip, bt, peer, 1, 4000 * kMs);
  ASSERT_FALSE(peer.inquiry_heard().empty());
  const sim::BtPeerDevice::InquiryHeard& h = peer.inquiry_heard().front();
  EXPECT_EQ(h.bd_addr, own_address());
  EXPECT_EQ(h.class_of_device, 0x5A020Cu);
  EXPECT_EQ(h.lt_addr, 0u);
  EXPECT_EQ(h.header.lt_addr, 0u);
  EXPECT_EQ(h.header.flow, 0u);
  EXPECT_EQ(h.eir_bit, 0u);
  const int64_t native_at_fhs = static_cast<int64_t>(h.fhs_start / 6000);
  const int64_t d = (static_cast<int64_t>(h.clk27_2) << 2) - (native_at_fhs & 0x0FFFFFFF);
  EXPECT_GE(d, -4);
  EXPECT_LE(d, 1);
  const uint32_t x = static_cast<uint32_t>(h.id_start / 6000) >> 12 & 0x1F;
  EXPECT_EQ(h.channel, sim::btair::train_channel(sim::btair::hop_address(0x9E8B33), x, 0));
  EXPECT_GT(h.fhs_start, h.id_start);
  EXPECT_LE(h.fhs_start - h.id_start, 4u * 12000u);
  EXPECT_NE(CxM_State.btState & 0x20000, 0u) << "the coexistence manager knows of the scan";
  (void)bt_test::decoded_completes(bt.host);
}

// An EIR written by the host follows the FHS, which announces it: the device
// receives the data as written (its significant part) in the packet type the host
// command chose.
FW_TEST(InquiryScanAir, TheHostsEirFollowsTheFhs) {
  bt_test::Bt bt(chip);
  Bytes cmd = {0x52, 0x0C, 241, 0};
  Bytes eir = {9, 0x09, 'c', 'h', 'i', 'p', '-', 'o', 'n', 'e', 3, 0x03, 0x0A, 0x11};
  Bytes data(240, 0);
  std::copy(eir.begin(), eir.end(), data.begin());
  cmd.insert(cmd.end(), data.begin(), data.end());
  EXPECT_EQ(bt_test::exchange(bt, cmd)[0], bt_test::cc(0x0C52, {0}));
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), inquirer());
  inquire_scanning_chip(chip, bt, peer, 1, 4000 * kMs);
  chip.run_for(20 * kMs);
  ASSERT_FALSE(peer.inquiry_heard().empty());
  const sim::BtPeerDevice::InquiryHeard& h = peer.inquiry_heard().front();
  EXPECT_EQ(h.eir_bit, 1u);
  EXPECT_EQ(h.eir, eir);
  EXPECT_EQ(h.eir_type, 3u);  // DM1: 14 bytes fit its 17
}

// After each response the chip backs off before it answers again: the next FHS
// comes after the backoff the scan drew (at most 1023 slots) and at most one scan
// window more.
FW_TEST(InquiryScanAir, TheNextResponseComesAfterTheBackoff) {
  bt_test::Bt bt(chip);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), inquirer());
  inquire_scanning_chip(chip, bt, peer, 4, 8000 * kMs);
  const auto& heard = peer.inquiry_heard();
  ASSERT_GE(heard.size(), 4u);
  for (size_t i = 1; i < heard.size(); ++i) {
    const uint64_t gap_slots = (heard[i].id_start - heard[i - 1].id_start) / 12000;
    EXPECT_LE(gap_slots, 1023u + 2 * 18u) << i;
  }
  EXPECT_LE(SLC_inquiryScanStats.last_backoff_slots, 1023u);
  EXPECT_EQ(SLC_inquiryScanStats.responses, SLC_inquiryScanStats.backoffs);
}

// Write Scan Enable 0 ends the scan: the coexistence report goes off at the end of
// the window and no ID is answered any more.
FW_TEST(InquiryScanAir, ScanDisabledAnswersNoMore) {
  bt_test::Bt bt(chip);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), inquirer());
  inquire_scanning_chip(chip, bt, peer, 1, 4000 * kMs);
  ASSERT_FALSE(peer.inquiry_heard().empty());
  scan_enable(bt, 0);
  chip.run_for(20 * kMs);  // a window already open ends
  const size_t heard = peer.inquiry_heard().size();
  chip.run_for(6000 * kMs);
  EXPECT_EQ(peer.inquiry_heard().size(), heard);
  EXPECT_EQ(CxM_State.btState & 0x20000, 0u);
}
