// The controller as the device under test on the simulated air: the tester (the
// remote device as master) sets a test scenario through the test component; the
// transmitter test's patterns and PRBS9 on one frequency with whitening off every
// 32 half-slots, or over the hop channels; loopback of the tester's packets (and
// ARQN 0 for one with a payload error); the tester's LMP test control stopping a
// running test; the bit errors of the tester's own test packets.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bt_air_link_test_support.h"
#include "bt_hci_fixture.h"
#include "dut_test_component.h"
#include "firmware_test.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "pfal_lc_regs.h"
#include "slc_dut.h"
#include "slc_test_pkt.h"

using bt_air_link::master_of;
using bt_air_link::slave_link;
using bt_air_link::SlaveLink;
using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
constexpr uint64_t kTick = 6000;
constexpr uint8_t kFreq = 30;  // the test frequency index (channel 30, register value 32)
constexpr uint8_t kDh1 = 4;
dut_test::Component g_dut;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}

struct Scene {
  SlaveLink link;
  std::unique_ptr<sim::BtPeerDevice> tester;
};
Scene scene(sim::Chip& chip, bool single_frequency) {
  Scene s;
  s.link = slave_link(chip);
  EXPECT_NE(s.link.conn, nullptr);
  s.tester = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), master_of(s.link));
  s.tester->set_single_frequency(single_frequency ? kFreq : -1);
  return s;
}
uint8_t control(sim::Chip& chip, const Scene& s, uint8_t scenario, uint8_t hopping, uint8_t type, uint16_t length) {
  static uint8_t status;
  static LLM_LinkRecord* link;
  static std::vector<uint8_t> pdu;
  link = s.link.conn->link;
  pdu = sim::BtPeerDevice::test_control_pdu(scenario, hopping, kFreq, kFreq, 0, 0, type, length);
  on_task(chip, [] { status = g_dut.test_control(link, pdu); });
  return status;
}
}  // namespace

FW_TEST(DutAir, TheTransmitterTestsScenariosOnOneFrequency) {
  bt_test::Bt bt(chip);
  struct Case {
    uint8_t scenario;
    const char* what;
  };
  const Case cases[] = {{1, "0x00"}, {2, "0xFF"}, {3, "0xAA"}, {9, "0xF0"}, {4, "PRBS9"}};
  Scene s = scene(chip, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh tester counts this scenario's packets alone.
    s.tester = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), master_of(s.link));
    s.tester->set_single_frequency(kFreq);
    ASSERT_EQ(control(chip, s, c.scenario, 0, kDh1, 27), 0);
    chip.run_for(100 * kMs);
    const sim::BtPeerDevice::TestCount n = s.tester->count_test_packets(c.scenario, kDh1, 27);
    EXPECT_GT(n.packets, 5u);
    EXPECT_EQ(n.right_length, n.packets);
    EXPECT_EQ(n.bit_errors, 0u);
    for (uint32_t ch : n.channels) EXPECT_EQ(ch, kFreq);
    for (size_t i = 1; i < n.packets; ++i) EXPECT_EQ((n.starts[i] - n.starts[i - 1]) % (32 * kTick), 0u);
    EXPECT_EQ(chip.bt_baseband().latch(BB_REG_1A0) & 0x18, 0x18u) << "whitening off";
    EXPECT_EQ(chip.bt_baseband().latch(BB_FIXED_CHANNEL), kFreq + 2u);
    on_task(chip, [] { g_dut.end(); });
  }
}

FW_TEST(DutAir, HoppingMovesTheTestPacketsOverTheHopChannels) {
  bt_test::Bt bt(chip);
  Scene s = scene(chip, false);
  ASSERT_EQ(control(chip, s, 3, 1, kDh1, 27), 0);
  chip.run_for(150 * kMs);
  const sim::BtPeerDevice::TestCount n = s.tester->count_test_packets(3, kDh1, 27);
  EXPECT_GT(n.packets, 5u);
  EXPECT_EQ(n.bit_errors, 0u);
  EXPECT_GT(std::set<uint32_t>(n.channels.begin(), n.channels.end()).size(), 3u);
  EXPECT_FALSE(chip.bt_baseband().latch(BB_MODE) & 0x40);
  on_task(chip, [] { g_dut.end(); });
}

FW_TEST(DutAir, LoopbackEchoesTheTestersPackets) {
  bt_test::Bt bt(chip);
  Scene s = scene(chip, true);
  ASSERT_EQ(control(chip, s, 5, 0, kDh1, 27), 0);
  chip.run_for(20 * kMs);
  const Bytes data = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0x5A};
  s.tester->send_test_packet(data);
  chip.run_until([&] { return s.tester->pending_fragments() == 0; }, 200 * kMs);
  chip.run_for(20 * kMs);
  bool echoed = false;
  for (const auto& h : s.tester->heard()) echoed |= h.header.type == kDh1 && h.payload == data && h.header.arqn == 1;
  EXPECT_TRUE(echoed);
  // A packet whose payload fails its check is echoed with ARQN 0 (the tester's
  // repeats, one a master slot, span a test interval, so one of them falls in a
  // test frame).
  s.tester->corrupt_crc_next(10);
  const size_t before = s.tester->heard().size();
  s.tester->send_test_packet(data);
  chip.run_for(60 * kMs);
  bool nak = false;
  for (size_t i = before; i < s.tester->heard().size(); ++i) {
    const auto& h = s.tester->heard()[i];
    nak |= h.header.type == kDh1 && h.header.arqn == 0 && h.payload.size() <= 27;
  }
  EXPECT_TRUE(nak);
  static uint32_t loops;
  on_task(chip, [] { loops = SLC_dutStats.loopbacks; g_dut.end(); });
  EXPECT_GE(loops, 2u);
}

FW_TEST(DutAir, TestControlDuringATransmitterTestStopsItAndReachesTheLinkManager) {
  bt_test::Bt bt(chip);
  Scene s = scene(chip, true);
  const std::string pcap = ::testing::TempDir() + "dut_test_control.pcap";
  {
    sim::BtPeerDevice::Config cfg = master_of(s.link);
    cfg.pcap_path = pcap;
    s.tester = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), cfg);
    s.tester->set_single_frequency(kFreq);
  }
  ASSERT_EQ(control(chip, s, 2, 0, kDh1, 27), 0);
  chip.run_for(60 * kMs);
  ASSERT_GT(s.tester->count_test_packets(2, kDh1, 27).packets, 3u);
  static uint32_t controls_before, lmp_before;
  on_task(chip, [] { controls_before = SLC_dutStats.test_controls; lmp_before = SLC_dutStats.lmp_received; });
  s.tester->send_lmp(sim::BtPeerDevice::test_control_pdu(3, 0, kFreq, kFreq, 0, 1, kDh1, 27));
  chip.run_until([&] { return s.tester->pending_fragments() == 0; }, 300 * kMs);
  chip.run_for(20 * kMs);
  static uint8_t state;
  static uint32_t controls, lmp;
  static SLC_DispatchJob* job;
  on_task(chip, [] {
    state = SLC_testState;
    controls = SLC_dutStats.test_controls;
    lmp = SLC_dutStats.lmp_received;
    job = SLC_testPkt ? SLC_testPkt->job : nullptr;
  });
  EXPECT_EQ(state, SLC_TEST_STOPPED);
  EXPECT_EQ(controls, controls_before + 1);
  EXPECT_GT(lmp, lmp_before);
  EXPECT_EQ(job, nullptr);
  const size_t sent = s.tester->count_test_packets(2, kDh1, 27).packets;
  chip.run_for(60 * kMs);
  EXPECT_EQ(s.tester->count_test_packets(2, kDh1, 27).packets, sent) << "no test packets after the stop";
  on_task(chip, [] { g_dut.end(); });
  // The tester's capture: the test control decodes with its scenario, frequencies,
  // packet type and length (the dissector shows them as sent, XORed with 0x55).
  s.tester.reset();
  const std::string fields = bt_test::run_tool(
      "tshark -r " + pcap +
          " -Y 'btlmp.opcode.opcode == 57' -T fields -E separator=, -e btlmp.test.scenario -e btlmp.test.txfrequency"
          " -e btlmp.test.rxfrequency -e btlmp.test.packettype -e btlmp.test.datalength",
      false);
  std::vector<unsigned> v;
  for (size_t at = 0; at < fields.size() && fields[at] != '\n';) {
    v.push_back(static_cast<unsigned>(std::stoul(fields.substr(at), nullptr, 16)) ^ 0x55u);
    const size_t comma = fields.find_first_of(",\n", at);
    if (comma == std::string::npos || fields[comma] == '\n') break;
    at = comma + 1;
  }
  EXPECT_EQ(v, (std::vector<unsigned>{3, kFreq, kFreq, kDh1, 27})) << fields;
}

FW_TEST(DutAir, TheTestersPacketsWithFlippedBitsAreCounted) {
  bt_test::Bt bt(chip);
  Scene s = scene(chip, true);
  // A paused test: the controller receives the tester's 27-byte 0xAA packets.
  ASSERT_EQ(control(chip, s, 3, 0, kDh1, 27), 0);
  on_task(chip, [] { SLC_testPkt->scenario = 0; SLC_TestPkt_Apply(); });
  Bytes p(27, 0xAA);
  p[3] ^= 0x01;
  p[20] ^= 0x30;
  s.tester->send_test_packet(p);
  chip.run_until([&] { return s.tester->pending_fragments() == 0; }, 300 * kMs);
  chip.run_for(10 * kMs);
  static uint32_t errors;
  static uint8_t index;
  index = s.link.conn->link->link_index;
  on_task(chip, [] {
    PFAL_LC_TestRxBitErrors();
    errors = g_dut.bit_errors(index);
    g_dut.end();
  });
  EXPECT_EQ(errors, 3u);
}
