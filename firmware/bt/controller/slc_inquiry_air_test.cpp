// Inquiry over the simulated air: peer devices in inquiry scan hear the ID trains
// on their scan channels and answer with their FHS (and EIR); the host gets one
// result per device with its address, class, repetition mode and clock offset, in
// the form its inquiry mode asks for. HCI is decoded by btmon and tshark.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bt_air_link_test_support.h"
#include "bt_config.h"
#include "bt_hci_fixture.h"
#include "chip_bt_air_hop.h"
#include "firmware_test.h"
#include "peer_bt_device.h"
#include "pfal_lc_regs.h"
#include "slc_inquiry.h"
#include "llm_test_task.h"

namespace {
using bt_test::Bytes;
constexpr uint64_t kMs = bt_test::kMs;

// A device in inquiry scan whose scan phase (CLKN16-12) is the X of the k-th ID
// of train A as the chip's inquiry starts now, its clock 0x20 ticks into that
// phase; its clock is `clock_high` above bit 16.
sim::BtPeerDevice::Config scanner(sim::Chip& chip, uint64_t addr, uint32_t k, uint32_t clock_high) {
  const uint32_t n = chip.bt_baseband().native().word;
  const uint32_t c = n >> 12 & 0x1F;
  const uint32_t x = (c + 24 + ((2 * k - c) & 0xF)) & 0x1F;
  sim::BtPeerDevice::Config cfg;
  cfg.bd_addr = addr;
  cfg.clock_at_zero = static_cast<double>(clock_high << 17 | x << 12 | 0x20) -
                      static_cast<double>(chip.clock().now()) / 6000.0;
  return cfg;
}

// Runs until the chip's native clock is early in a phase of 4096 ticks, so that
// the whole first train of an inquiry falls into one phase.
void early_in_phase(sim::Chip& chip) {
  while ((chip.bt_baseband().native().word & 0xFFF) > 0x400) chip.run_for(20 * kMs);
}

std::vector<Bytes> inquire(bt_test::Bt& bt, uint8_t mode) {
  EXPECT_EQ(bt_test::exchange(bt, {0x45, 0x0C, 1, mode})[0], bt_test::cc(0x0C45, {0}));
  // The results that come while the command's status is awaited stay in the list.
  auto ev = bt_test::exchange(bt, {0x01, 0x04, 5, 0x33, 0x8B, 0x9E, 1, 0});
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0x00, 1, 0x01, 0x04}));
  for (int i = 0; i < 30 && bt_test::of_code(bt.host.events, 0x01).empty(); ++i)
    bt.host.wait_events(bt.host.events.size() + 1, 100 * kMs);
  bt.host.settle();
  return bt.host.events;
}

constexpr uint64_t kPeerA = 0x0000A1B2C3D4E5F6ull, kPeerB = 0x0000112233445566ull;
Bytes addr_bytes(uint64_t a) {
  Bytes b;
  for (int i = 0; i < 6; ++i) b.push_back(static_cast<uint8_t>(a >> (8 * i)));
  return b;
}
}  // namespace

// Two devices in inquiry scan, standard mode: one Inquiry Result each with its
// address, repetition mode, class and a clock offset equal to its CLK16-2 minus
// the chip's CLKN16-2, then Inquiry Complete 0. Each heard the ID on its own scan
// channel and backed off at most 1023 slots.
FW_TEST(InquiryAir, TwoScanningDevicesGiveOneResultEachWithTheirFields) {
  bt_test::Bt bt(chip);
  early_in_phase(chip);
  sim::BtPeerDevice::Config a = scanner(chip, kPeerA, 0, 0x35);
  a.class_of_device = 0x20040C;
  a.scan_repetition = 2;
  sim::BtPeerDevice::Config b = scanner(chip, kPeerB, 3, 0x7A);
  b.class_of_device = 0x5A020C;
  b.scan_repetition = 1;
  b.backoff_seed = 0x1234;
  sim::BtPeerDevice pa(chip.bt_baseband(), chip.clock(), a), pb(chip.bt_baseband(), chip.clock(), b);
  pa.start_inquiry_scan();
  pb.start_inquiry_scan();
  const std::vector<Bytes> ev = inquire(bt, 0);
  const std::vector<Bytes> results = bt_test::of_code(ev, 0x02);
  ASSERT_EQ(results.size(), 2u);
  ASSERT_EQ(bt_test::of_code(ev, 0x01).size(), 1u);
  EXPECT_EQ(bt_test::of_code(ev, 0x01)[0], (Bytes{0x01, 1, 0x00}));
  for (const sim::BtPeerDevice* p : {&pa, &pb}) {
    ASSERT_FALSE(p->inquiry_responses().empty());
    for (const auto& r : p->inquiry_responses()) EXPECT_LE(r.backoff, 1023u);
  }
  struct Want {
    uint64_t addr;
    uint8_t repetition;
    uint32_t cls;
    const sim::BtPeerDevice* peer;
  };
  for (const Want& w : {Want{kPeerA, 2, 0x20040C, &pa}, Want{kPeerB, 1, 0x5A020C, &pb}}) {
    SCOPED_TRACE(w.addr);
    const Bytes* got = nullptr;
    for (const Bytes& r : results)
      if (Bytes(r.begin() + 3, r.begin() + 9) == addr_bytes(w.addr)) got = &r;
    ASSERT_NE(got, nullptr);
    const Bytes& r = *got;
    EXPECT_EQ(r[1], 15u);
    EXPECT_EQ(r[2], 1u);
    EXPECT_EQ(r[9], w.repetition);
    EXPECT_EQ(r[12] | r[13] << 8 | r[14] << 16, w.cls);
    // The FHS's CLK27-2 was the device's clock in its FHS slot; the chip's clock
    // then was the ID's slot + 2 ticks.
    const sim::BtPeerDevice::InquiryResponse& first = w.peer->inquiry_responses().front();
    uint32_t chip_clock = 0;
    for (const auto& s : chip.bt_baseband().sent())
      if (s.start == first.start) chip_clock = s.activity_clock + 2;
    const uint16_t want = static_cast<uint16_t>(((first.native >> 2) - (chip_clock >> 2)) & 0x7FFF);
    EXPECT_EQ(r[15] | r[16] << 8, want);
    EXPECT_EQ(first.channel, sim::btair::train_channel(0x9E8B33, first.native >> 12 & 0x1F, 0));
  }
  (void)bt_test::decoded_completes(bt.host);  // btmon and tshark find nothing invalid or malformed
  const std::string dump = bt_test::run_tool("btmon -r " + bt.host.snoop_path());
  EXPECT_NE(dump.find("Inquiry Result"), std::string::npos) << dump;
}

// Inquiry mode 1: Inquiry Result with RSSI, the level clamped to -100..20 dB: a
// device below the receiver's floor reports -100, one past +30 dB reports 20.
FW_TEST(InquiryAir, WithRssiTheLevelIsClampedToMinus100To20) {
  bt_test::Bt bt(chip);
  // Gain code 3 multiplies the level by 200: its largest word is past +30 dB.
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    if (uint8_t* radio = BT_CFG_ItemForWrite(BT_CFG_ITEM_RADIO)) radio[16] = 200;
  }, 20 * kMs));
  early_in_phase(chip);
  sim::BtPeerDevice::Config a = scanner(chip, kPeerA, 1, 0x11);
  a.rx_level = 0;  // -120 dB: below the floor
  sim::BtPeerDevice::Config b = scanner(chip, kPeerB, 5, 0x22);
  b.rx_level = 0x3FFFF;  // +30 dB and more
  sim::BtPeerDevice pa(chip.bt_baseband(), chip.clock(), a), pb(chip.bt_baseband(), chip.clock(), b);
  pa.start_inquiry_scan();
  pb.start_inquiry_scan();
  const std::vector<Bytes> results = bt_test::of_code(inquire(bt, 1), 0x22);
  ASSERT_EQ(results.size(), 2u);
  for (const Bytes& r : results) {
    ASSERT_EQ(r.size(), 17u);
    const bool weak = Bytes(r.begin() + 3, r.begin() + 9) == addr_bytes(kPeerA);
    EXPECT_EQ(static_cast<int8_t>(r[16]), weak ? -100 : 20);
  }
  (void)bt_test::decoded_completes(bt.host);
}

// Inquiry mode 2: a device with EIR data gives an Extended Inquiry Result with it
// (btmon decodes its name field); one whose FHS announces an EIR that never comes
// gives an extended result with empty EIR data.
FW_TEST(InquiryAir, ExtendedResultsCarryTheEirOrNoneWhenItNeverComes) {
  bt_test::Bt bt(chip);
  early_in_phase(chip);
  sim::BtPeerDevice::Config a = scanner(chip, kPeerA, 2, 0x44);
  a.eir = {7, 0x09, 'p', 'e', 'e', 'r', '-', 'a', 3, 0x03, 0x0D, 0x18};
  sim::BtPeerDevice::Config b = scanner(chip, kPeerB, 6, 0x55);
  b.eir_never_sent = true;
  sim::BtPeerDevice pa(chip.bt_baseband(), chip.clock(), a), pb(chip.bt_baseband(), chip.clock(), b);
  pa.start_inquiry_scan();
  pb.start_inquiry_scan();
  const std::vector<Bytes> results = bt_test::of_code(inquire(bt, 2), 0x2F);
  ASSERT_EQ(results.size(), 2u);
  for (const Bytes& r : results) {
    ASSERT_EQ(r.size(), 257u);
    const bool with_eir = Bytes(r.begin() + 3, r.begin() + 9) == addr_bytes(kPeerA);
    const Bytes eir(r.begin() + 17, r.end());
    Bytes want(240, 0);
    if (with_eir) std::copy(a.eir.begin(), a.eir.end(), want.begin());
    EXPECT_EQ(eir, want) << (with_eir ? "A" : "B");
  }
  (void)bt_test::decoded_completes(bt.host);
  const std::string dump = bt_test::run_tool("btmon -r " + bt.host.snoop_path());
  EXPECT_NE(dump.find("Extended Inquiry Result"), std::string::npos) << dump;
  EXPECT_NE(dump.find("peer-a"), std::string::npos) << dump;
}

// During an inquiry a connected master link is served between the trains, at most
// every 400 ticks, and its data keeps flowing: the host's packets reach the remote
// and are completed while the inquiry still runs.
FW_TEST(InquiryAir, AConnectedLinkIsServedEvery400TicksAndKeepsItsData) {
  bt_test::Bt bt(chip);
  const bt_air_link::AirLink l = bt_air_link::master_link(chip, 1);
  ASSERT_NE(l.conn, nullptr);
  sim::BtPeerDevice peer(chip.bt_baseband(), chip.clock(), bt_air_link::slave_of(l));
  chip.run_for(50 * kMs);
  const size_t heard_before = peer.heard().size();
  auto ev = bt_test::exchange(bt, {0x01, 0x04, 5, 0x33, 0x8B, 0x9E, 2, 0});  // 2.56 s
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev[0], (Bytes{0x0F, 4, 0x00, 1, 0x01, 0x04}));
  const uint64_t started = chip.clock().now();
  for (uint8_t i = 0; i < 4; ++i) ASSERT_TRUE(bt.host.acl(bt_test::acl_packet(1, static_cast<uint8_t>(i), 20)));
  for (int i = 0; i < 40 && bt_test::of_code(bt.host.events, 0x01).empty(); ++i)
    bt.host.wait_events(bt.host.events.size() + 1, 100 * kMs);
  ASSERT_EQ(bt_test::of_code(bt.host.events, 0x01).size(), 1u);
  // The remote took the four packets, and the host had them completed.
  EXPECT_EQ(peer.l2cap_received().size(), 4u);
  uint32_t completed = 0;
  for (const Bytes& e : bt_test::of_code(bt.host.events, 0x13)) completed += e[5] | e[6] << 8;
  EXPECT_EQ(completed, 4u);
  // While the inquiry ran (2.56 s, well clear of its start and end) the link's
  // frames came at most every 400 ticks.
  std::vector<uint64_t> frames;
  for (size_t i = heard_before; i < peer.heard().size(); ++i) {
    const uint64_t t = peer.heard()[i].start;
    if (t > started + 100 * kMs && t < started + 2400 * kMs) frames.push_back(t);
  }
  ASSERT_GE(frames.size(), 4u);
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_GE(frames[i] - frames[i - 1], 400u * 6000 - 6000) << i;
}
