// The controller as the device under test on the simulated air: the host enables
// the device-under-test mode over HCI, the tester (the remote device as master)
// activates the test over LMP and sets each scenario with LMP_test_control, which
// the link manager answers; the transmitter test's patterns and PRBS9 on one
// frequency with whitening off every 32 half-slots, or over the hop channels;
// loopback of the tester's packets (and ARQN 0 for one with a payload error; a
// NULL, not an echo, for its LMP), a DV's voice field and data part among them,
// and HVs in the SCO loopbacks with the test controls that follow one; a test
// control stopping a running test; the bit errors of the tester's own test
// packets counted by the link manager; refusals and the exit.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bt_air_link_test_support.h"
#include "bt_hci_fixture.h"
#include "firmware_test.h"
#include "llm_test_mode.h"
#include "llm_test_task.h"
#include "peer_bt_device.h"
#include "pfal_lc_regs.h"
#include "slc_dut.h"
#include "sys_db.h"
#include "slc_dispatcher.h"
#include "slc_frame.h"
#include "slc_test_pkt.h"

using bt_air_link::master_of;
using bt_air_link::slave_link;
using bt_air_link::SlaveLink;
using bt_test::Bytes;

namespace {
constexpr uint64_t kMs = bt_test::kMs;
constexpr uint64_t kTick = 6000;
constexpr uint8_t kFreq = 30;  // the test frequency index (channel 30, register value 32)
constexpr uint8_t kDh1 = 4, kHv1 = 5, kHv3 = 7, kDv = 8;
constexpr uint8_t kActivate = 56, kControl = 57, kAccepted = 3, kNotAccepted = 4;

void on_task(sim::Chip& chip, std::function<void()> work) {
  EXPECT_TRUE(llm_test::run_on_test_task(chip, std::move(work), 100 * kMs));
}

// The host's Enable Device Under Test Mode.
void enable_dut(bt_test::Bt& bt) {
  const std::vector<Bytes> events = bt_test::exchange(bt, {0x03, 0x18, 0});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], bt_test::cc(0x1803, {0}));
}

struct Scene {
  SlaveLink link;
  std::unique_ptr<sim::BtPeerDevice> tester;
};
std::unique_ptr<sim::BtPeerDevice> tester_of(sim::Chip& chip, const SlaveLink& l, bool single, const std::string& pcap = {},
                                             uint8_t tx_type = kDh1) {
  sim::BtPeerDevice::Config cfg = master_of(l);
  cfg.pcap_path = pcap;
  cfg.tx_type = tx_type;
  auto t = std::make_unique<sim::BtPeerDevice>(chip.bt_baseband(), chip.clock(), cfg);
  t->set_single_frequency(single ? kFreq : -1);
  return t;
}

// The tester's PDU and the link manager's answer to it on the air: {opcode, reason}
// of LMP_accepted (reason 0) or LMP_not_accepted; {0, 0} when none came.
std::pair<uint8_t, uint8_t> ask(sim::Chip& chip, sim::BtPeerDevice& tester, const std::vector<uint8_t>& pdu) {
  const size_t before = tester.lmp_received().size();
  tester.send_lmp(pdu);
  const uint8_t op = pdu[0] >> 1;
  auto answer = [&]() -> std::pair<uint8_t, uint8_t> {
    for (size_t i = before; i < tester.lmp_received().size(); ++i) {
      const std::vector<uint8_t>& r = tester.lmp_received()[i];
      if (r.size() >= 2 && (r[0] >> 1) == kAccepted && r[1] == op) return {op, 0};
      if (r.size() >= 3 && (r[0] >> 1) == kNotAccepted && r[1] == op) return {op, r[2]};
    }
    return {0, 0};
  };
  chip.run_until([&] { return answer().first != 0; }, 300 * kMs);
  return answer();
}

// The activated test, the tester hopping as the paused test does.
Scene scene(sim::Chip& chip, bt_test::Bt& bt, const std::string& pcap = {}, uint8_t tx_type = kDh1) {
  enable_dut(bt);
  Scene s;
  s.link = slave_link(chip);
  EXPECT_NE(s.link.conn, nullptr);
  s.tester = tester_of(chip, s.link, false, pcap, tx_type);
  EXPECT_EQ(ask(chip, *s.tester, sim::BtPeerDevice::test_activate_pdu()), std::make_pair(kActivate, uint8_t{0}));
  return s;
}
// The tester's test control; the reason of the answer (0 accepted). An accepted
// one applies once the tester's next packet acknowledged the answer (in a test
// frame: every frame of the test link is one); the tester then follows the new
// channel setting.
uint8_t control(sim::Chip& chip, const Scene& s, uint8_t scenario, uint8_t hopping, uint8_t type, uint16_t length,
                uint8_t freq = kFreq) {
  const auto a = ask(chip, *s.tester, sim::BtPeerDevice::test_control_pdu(scenario, hopping, freq, freq, 0, 0, type, length));
  EXPECT_EQ(a.first, kControl) << "the link manager answers the test control";
  if (a.second == 0) {
    chip.run_for(25 * kMs);
    if (scenario == 0xFF) s.tester->set_single_frequency(-1);
    else if (scenario != 0) s.tester->set_single_frequency(hopping ? -1 : freq);
  }
  return a.second;
}
void exit_test(sim::Chip& chip, const Scene& s) { EXPECT_EQ(control(chip, s, 0xFF, 0, kDh1, 27), 0); }
}  // namespace

FW_TEST(DutAir, TheTransmitterTestsScenariosOnOneFrequency) {
  bt_test::Bt bt(chip);
  struct Case {
    uint8_t scenario;
    const char* what;
  };
  const Case cases[] = {{1, "0x00"}, {2, "0xFF"}, {3, "0xAA"}, {9, "0xF0"}, {4, "PRBS9"}};
  Scene s = scene(chip, bt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each scenario starts while the test hops; the last one stays on one frequency.
    const bool last = c.scenario == cases[4].scenario;
    ASSERT_EQ(control(chip, s, c.scenario, last ? 0 : 1, kDh1, 27), 0);
    // This scenario's packets alone.
    const size_t from = s.tester->heard().size();
    chip.run_for(100 * kMs);
    const sim::BtPeerDevice::TestCount n = s.tester->count_test_packets(c.scenario, kDh1, 27, from);
    EXPECT_GT(n.packets, 5u);
    EXPECT_EQ(n.right_length, n.packets);
    EXPECT_EQ(n.bit_errors, 0u);
    for (size_t i = 1; i < n.packets; ++i) EXPECT_EQ((n.starts[i] - n.starts[i - 1]) % (32 * kTick), 0u);
    EXPECT_EQ(chip.bt_baseband().latch(BB_REG_1A0) & 0x18, 0x18u) << "whitening off";
    if (last) {
      for (uint32_t ch : n.channels) EXPECT_EQ(ch, kFreq);
      EXPECT_EQ(chip.bt_baseband().latch(BB_FIXED_CHANNEL), kFreq + 2u);
    }
  }
}

// Hopping moves the test packets over the hop channels, in DH1s, DVs (a DV's
// voice field and data part both carry the pattern, 10 and 9 bytes) and HV1s; HV3s
// on one frequency stay on it. An HV carries the whole pattern as voice bytes (the
// baseband takes the second gather entry as the payload header).
FW_TEST(DutAir, TheTestPacketsOfDataAndVoiceTypesHopOrKeepTheFrequency) {
  bt_test::Bt bt(chip);
  Scene s = scene(chip, bt);
  struct Case {
    uint8_t type, hopping;
    uint16_t length;
  };
  for (const Case& c : {Case{kDh1, 1, 27}, Case{kDv, 1, 19}, Case{kHv1, 1, 10}, Case{kHv3, 0, 30}}) {
    SCOPED_TRACE(int(c.type));
    ASSERT_EQ(control(chip, s, 3, c.hopping, c.type, c.length), 0);
    const size_t from = s.tester->heard().size();
    chip.run_for(150 * kMs);
    const sim::BtPeerDevice::TestCount n = s.tester->count_test_packets(3, c.type, c.length, from);
    EXPECT_GT(n.packets, 5u);
    EXPECT_EQ(n.right_length, n.packets);
    EXPECT_EQ(n.bit_errors, 0u);
    if (c.hopping) {
      EXPECT_GT(std::set<uint32_t>(n.channels.begin(), n.channels.end()).size(), 3u);
      EXPECT_FALSE(chip.bt_baseband().latch(BB_MODE) & 0x40);
    } else {
      for (uint32_t ch : n.channels) EXPECT_EQ(ch, kFreq);
    }
    if (c.type == kDv) {
      size_t split = 0;
      for (size_t i = from; i < s.tester->heard().size(); ++i) {
        const auto& h = s.tester->heard()[i];
        split += h.header.type == kDv && h.crc_ok && h.voice == Bytes(10, 0xAA) && h.payload == Bytes(9, 0xAA);
      }
      EXPECT_EQ(split, n.packets);
    }
  }
  exit_test(chip, s);
}

FW_TEST(DutAir, LoopbackEchoesTheTestersPackets) {
  bt_test::Bt bt(chip);
  Scene s = scene(chip, bt);
  ASSERT_EQ(control(chip, s, 5, 0, kDh1, 27), 0);
  chip.run_for(20 * kMs);
  const Bytes data = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0x5A};
  s.tester->send_test_packet(data);
  chip.run_until([&] { return s.tester->pending_fragments() == 0; }, 200 * kMs);
  chip.run_for(20 * kMs);
  bool echoed = false;
  for (const auto& h : s.tester->heard()) echoed |= h.header.type == kDh1 && h.payload == data && h.header.arqn == 1;
  EXPECT_TRUE(echoed);
  // A packet whose payload fails its check is echoed with ARQN 0.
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
  static bool loopback_link;
  on_task(chip, [] { loops = SLC_dutStats.loopbacks; loopback_link = LLM_dutLoopbackLink() != nullptr; });
  EXPECT_GE(loops, 2u);
  EXPECT_TRUE(loopback_link);
}

// The tester's LMP during a loopback is not test data: the frame answers it with a
// NULL and the link manager's answer is the only LMP that comes back, never the
// tester's own PDU.
FW_TEST(DutAir, LoopbackAnswersTheTestersLmpWithANull) {
  bt_test::Bt bt(chip);
  Scene s = scene(chip, bt);
  ASSERT_EQ(control(chip, s, 5, 0, kDh1, 27), 0);
  chip.run_for(20 * kMs);
  const size_t heard = s.tester->heard().size(), lmp = s.tester->lmp_received().size();
  // A second activation, which the link manager refuses.
  const std::vector<uint8_t> pdu = sim::BtPeerDevice::test_activate_pdu();
  EXPECT_EQ(ask(chip, *s.tester, pdu), std::make_pair(kActivate, uint8_t{0x24}));
  chip.run_for(20 * kMs);
  for (size_t i = heard; i < s.tester->heard().size(); ++i) {
    const auto& h = s.tester->heard()[i];
    EXPECT_FALSE(h.llid == 3 && h.payload == pdu) << "the tester's PDU echoed in packet " << i;
  }
  for (size_t i = lmp; i < s.tester->lmp_received().size(); ++i)
    EXPECT_NE(s.tester->lmp_received()[i], pdu) << "the tester got its own PDU back";
  exit_test(chip, s);
}

// The echo of a packet whose payload failed its check goes with ARQN 0, and the
// length its (perhaps garbled) payload header gave is cut to what the received
// type carries: the frame's receive and transmit steps on the test link, with the
// receiver's registers as they would be after such a packet.
FW_TEST(DutAir, AFailedPayloadsEchoKeepsToItsTypesMaximum) {
  bt_test::Bt bt(chip);
  Scene s = scene(chip, bt);
  ASSERT_EQ(control(chip, s, 5, 0, kDh1, 27), 0);
  chip.run_for(20 * kMs);
  struct Case {
    uint8_t type;
    uint16_t received, echoed;
  };
  static LLM_LinkRecord* link;
  static Case now;
  static uint32_t header, payload_header;
  link = s.link.conn->link;
  for (const Case& c : {Case{kDh1, 31, 27}, Case{11, 300, 183}, Case{kDh1, 20, 20}}) {
    SCOPED_TRACE(testing::Message() << "type " << int{c.type} << " length " << c.received);
    now = c;
    on_task(chip, [] {
      BT_BufLock();
      SLC_ActivityCtx a{};
      a.link = a.addressed_link = link;
      a.piconet = link->piconet;
      SLC_frame.flags = SLC_FF_HEADER_OK | SLC_FF_LT_KNOWN;
      SLC_frame.rx_type = now.type;
      SLC_frame.rx_llid = 2;
      SLC_frame.received = &SLC_PacketTypeTable[0][now.type];
      pfal_bb_out(BB_RX_PAYLOAD_HEADER, uint32_t{now.received} << 16 | 2);
      pfal_bb_out(BB_RX_STATUS, 0x80 | 0x10 | 0x04);  // synchronised, header taken, CRC failed
      (void)SLC_DutRxPayload(&a);
      (void)SLC_DutTx(&a);
      header = pfal_xm_in(BB_XM_TX_HEADER);
      payload_header = pfal_xm_in(BB_XM_TX_PAYLOAD_HEADER);
      BT_BufUnlock();
    });
    EXPECT_EQ(header >> 8 & 0xF, c.type) << "an echo of the received type";
    EXPECT_EQ(header >> 17 & 1, 0u) << "ARQN 0";
    EXPECT_EQ(payload_header >> 16, c.echoed);
  }
}

// A DV in loopback: the tester's voice field and data part come back in a DV of
// length + 10, both parts as sent; with its data part damaged the echo carries
// ARQN 0 and the voice field still. The exit from this single-frequency test is
// answered and applied (the echoes' SEQN does not hide the answer, and an answer
// sent off the test frequency is not taken as heard). The capture decodes the
// echo as a DV.
FW_TEST(DutAir, LoopbackEchoesADvWithBothParts) {
  bt_test::Bt bt(chip);
  const std::string pcap = ::testing::TempDir() + "dut_dv_loopback.pcap";
  Scene s = scene(chip, bt, pcap, kDv);
  ASSERT_EQ(control(chip, s, 5, 0, kDv, 19), 0);
  chip.run_for(20 * kMs);
  // Its 10 voice bytes, then 5 data bytes.
  const Bytes sent = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4};
  const Bytes voice(sent.begin(), sent.begin() + 10), data(sent.begin() + 10, sent.end());
  s.tester->send_test_packet(sent);
  chip.run_until([&] { return s.tester->pending_fragments() == 0; }, 200 * kMs);
  chip.run_for(20 * kMs);
  auto echoes = [&](size_t from, uint8_t arqn) {
    std::vector<sim::BtPeerDevice::Heard> out;
    for (size_t i = from; i < s.tester->heard().size(); ++i) {
      const auto& h = s.tester->heard()[i];
      if (h.hec_ok && h.header.type == kDv && h.header.arqn == arqn) out.push_back(h);
    }
    return out;
  };
  const auto good = echoes(0, 1);
  ASSERT_FALSE(good.empty());
  EXPECT_EQ(good[0].voice, voice);
  EXPECT_EQ(good[0].payload, data);
  EXPECT_TRUE(good[0].crc_ok);
  EXPECT_EQ(good[0].llid, 2);
  // The data part fails its CRC (the voice field has no check): ARQN 0, the voice
  // field echoed as it came.
  const size_t before = s.tester->heard().size();
  s.tester->corrupt_crc_next(10);
  s.tester->send_test_packet(sent);
  chip.run_for(60 * kMs);
  const auto nak = echoes(before, 0);
  ASSERT_FALSE(nak.empty());
  EXPECT_EQ(nak[0].voice, voice);
  EXPECT_LE(nak[0].voice.size() + nak[0].payload.size(), 19u);
  exit_test(chip, s);
  s.tester.reset();
  const std::string fields = bt_test::run_tool(
      "tshark -r " + pcap +
          " -Y 'btbredr_rf.packet_header.type == 8 && btbredr_rf.packet_header.arqn == 1' -T fields -E separator=,"
          " -e btbredr_rf.payload_transport_rate.transport -e btbredr_rf.payload_header.length"
          " -e btbredr_rf.flags.crc_pass",
      false);
  EXPECT_EQ(fields.substr(0, fields.find('\n') + 1), "0x01,0x05,1\n") << fields;
}

// SCO loopback, with whitening (scenario 6) and without (8), hopping or on one
// frequency: the tester's HV3 comes back as it was sent, read from the voice area
// where it landed. Each new test control after an HV loopback applies (from
// hopping to one frequency, and from one frequency to one frequency: the tester's
// acknowledgement of the answer is heard on the test frequency), and so does the
// exit, which ends the test and frees its context. The tester's LMP PDU after an
// HV is not taken as a repeat (an HV has no ACL SEQN).
FW_TEST(DutAir, LoopbackEchoesHvPacketsFromTheVoiceArea) {
  bt_test::Bt bt(chip);
  Scene s = scene(chip, bt, {}, kHv3);
  struct Case {
    uint8_t scenario, hopping;
    uint32_t whitening_off;  // 0x1A0 bits 3-4
  };
  uint32_t echoed = 0;
  for (const Case& c : {Case{6, 1, 0}, Case{8, 0, 0x18}, Case{6, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "scenario " << int(c.scenario) << " hopping " << int(c.hopping));
    ASSERT_EQ(control(chip, s, c.scenario, c.hopping, kHv3, 30), 0);
    chip.run_for(20 * kMs);
    EXPECT_EQ(chip.bt_baseband().latch(BB_REG_1A0) & 0x18, c.whitening_off);
    Bytes sent(30);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(0x80 + 3 * i + c.scenario + c.hopping);
    const size_t before = s.tester->heard().size();
    s.tester->send_test_packet(sent);
    chip.run_until([&] { return s.tester->pending_fragments() == 0; }, 200 * kMs);
    chip.run_for(20 * kMs);
    size_t echoes = 0;
    for (size_t i = before; i < s.tester->heard().size(); ++i) {
      const auto& h = s.tester->heard()[i];
      if (!h.hec_ok || h.header.type != kHv3) continue;
      ++echoes;
      EXPECT_EQ(h.payload, sent);
      if (!c.hopping) {
        EXPECT_EQ(h.channel, kFreq);
      }
    }
    EXPECT_GE(echoes, 1u);
    echoed += echoes ? 1 : 0;
  }
  static uint32_t loops;
  on_task(chip, [] { loops = SLC_dutStats.loopbacks; });
  EXPECT_GE(loops, echoed);
  exit_test(chip, s);
  static bool context;
  static uint8_t state;
  on_task(chip, [] {
    context = SLC_testPkt != nullptr;
    state = SLC_testState;
  });
  EXPECT_FALSE(context) << "the exit ends the test";
  EXPECT_EQ(state, SLC_TEST_OFF);
  EXPECT_FALSE(chip.bt_baseband().latch(BB_MODE) & 0x40) << "hopping again";
}

FW_TEST(DutAir, TestControlDuringATransmitterTestStopsItAndReachesTheLinkManager) {
  bt_test::Bt bt(chip);
  const std::string pcap = ::testing::TempDir() + "dut_test_control.pcap";
  enable_dut(bt);
  Scene s;
  s.link = slave_link(chip);
  ASSERT_NE(s.link.conn, nullptr);
  s.tester = tester_of(chip, s.link, false, pcap);
  ASSERT_EQ(ask(chip, *s.tester, sim::BtPeerDevice::test_activate_pdu()), std::make_pair(kActivate, uint8_t{0}));
  ASSERT_EQ(control(chip, s, 2, 1, kDh1, 27), 0);
  chip.run_for(60 * kMs);
  // The chip's test packets of one pattern the tester heard from `from` on.
  auto heard = [&](uint8_t byte, size_t from) {
    size_t n = 0;
    const auto& h = s.tester->heard();
    for (size_t i = from; i < h.size(); ++i) n += h[i].header.type == kDh1 && h[i].payload == Bytes(27, byte);
    return n;
  };
  ASSERT_GT(heard(0xFF, 0), 3u);
  // The new scenario: the running test stops at the test control, the link manager
  // accepts it and the 0xAA test follows.
  ASSERT_EQ(control(chip, s, 3, 1, kDh1, 27), 0);
  const size_t answered = s.tester->heard().size();
  chip.run_for(60 * kMs);
  static uint8_t state;
  on_task(chip, [] { state = SLC_testState; });
  EXPECT_EQ(heard(0xFF, answered), 0u) << "no packets of the stopped test";
  EXPECT_GT(heard(0xAA, answered), 3u);
  EXPECT_EQ(state, SLC_TEST_TRANSMIT);
  // A pause stops the transmitter for good.
  ASSERT_EQ(control(chip, s, 0, 1, kDh1, 27), 0);
  chip.run_for(10 * kMs);
  const size_t paused = s.tester->heard().size();
  chip.run_for(60 * kMs);
  EXPECT_EQ(heard(0xAA, paused), 0u);
  exit_test(chip, s);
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
  EXPECT_EQ(v, (std::vector<unsigned>{2, kFreq, kFreq, kDh1, 27})) << fields;
}

FW_TEST(DutAir, TheTestersPacketsWithFlippedBitsAreCountedByTheLinkManager) {
  bt_test::Bt bt(chip);
  Scene s = scene(chip, bt);
  // A 0xAA test: the controller also receives the tester's 27-byte 0xAA packets
  // and LLM event 13 counts their bit errors.
  ASSERT_EQ(control(chip, s, 3, 0, kDh1, 27), 0);
  Bytes p(27, 0xAA);
  p[3] ^= 0x01;
  p[20] ^= 0x30;
  s.tester->send_test_packet(p);
  chip.run_until([&] { return s.tester->pending_fragments() == 0; }, 300 * kMs);
  chip.run_for(10 * kMs);
  static uint32_t errors;
  static uint8_t index;
  index = s.link.conn->link->link_index;
  on_task(chip, [] { errors = LLM_testBitErrors(index); });
  EXPECT_EQ(errors, 3u);
}

// What the link manager refuses and how the test ends: a test control before the
// activation, a second activation, a frequency past the band (the test stays paused
// and nothing is stored), and the exit, which resets the baseband's test register
// and lets a new activation in.
FW_TEST(DutAir, RefusalsAndTheExit) {
  bt_test::Bt bt(chip);
  enable_dut(bt);
  Scene s;
  s.link = slave_link(chip);
  ASSERT_NE(s.link.conn, nullptr);
  s.tester = tester_of(chip, s.link, false);
  using Answer = std::pair<uint8_t, uint8_t>;
  EXPECT_EQ(ask(chip, *s.tester, sim::BtPeerDevice::test_control_pdu(3, 0, kFreq, kFreq, 0, 0, kDh1, 27)),
            Answer(kControl, 0x24));
  EXPECT_EQ(ask(chip, *s.tester, sim::BtPeerDevice::test_activate_pdu()), Answer(kActivate, 0));
  EXPECT_EQ(ask(chip, *s.tester, sim::BtPeerDevice::test_activate_pdu()), Answer(kActivate, 0x24));
  EXPECT_EQ(control(chip, s, 3, 0, kDh1, 27, 79), 0x1E);
  static uint8_t state, tx_freq;
  static bool job;
  on_task(chip, [] {
    state = SLC_testState;
    tx_freq = SLC_testPkt ? SLC_testPkt->tx_freq : 0xFF;
    job = SLC_testPkt && SLC_testPkt->job;
  });
  EXPECT_EQ(state, SLC_TEST_PAUSED);
  EXPECT_EQ(tx_freq, 0) << "nothing stored";
  EXPECT_TRUE(job) << "the paused test runs on";
  // Poll period 0 is kept as 1.
  ASSERT_EQ(control(chip, s, 3, 1, kDh1, 27), 0);
  static uint8_t poll;
  on_task(chip, [] { poll = SLC_testPkt ? SLC_testPkt->poll_period : 0; });
  EXPECT_EQ(poll, 1);
  exit_test(chip, s);
  static bool context;
  on_task(chip, [] { context = SLC_testPkt != nullptr; });
  EXPECT_FALSE(context);
  EXPECT_EQ(chip.bt_baseband().latch(BB_REG_1A4) & 0x20, 0u) << "0xDF written to the test register";
  EXPECT_EQ(ask(chip, *s.tester, sim::BtPeerDevice::test_activate_pdu()), Answer(kActivate, 0));
}

// A test of an EDR eSCO type (2-EV3): the receive side compares against the
// packet-type table's eSCO row, not the type group's number.
FW_TEST(DutAir, AnEdrEscoTestUsesTheEscoRow) {
  bt_test::Bt bt(chip);
  Scene s = scene(chip, bt);
  ASSERT_EQ(control(chip, s, 3, 1, 0x26, 60), 0);
  static uint8_t row, code;
  static uint16_t length;
  on_task(chip, [] {
    row = LLM_testMode.record.row;
    code = LLM_testMode.record.packet_code;
    length = LLM_testMode.record.expected_length;
  });
  EXPECT_EQ(row, 3);
  EXPECT_EQ(code, 6);
  EXPECT_EQ(length, 60);
}

// An HCI Reset during a loopback test: the context, the test record and the
// loopback link are gone, and the scans are no longer held.
FW_TEST(DutAir, AResetEndsTheTest) {
  bt_test::Bt bt(chip);
  Scene s = scene(chip, bt);
  ASSERT_EQ(control(chip, s, 5, 1, kDh1, 27), 0);
  static bool before, context, record, loopback;
  on_task(chip, [] { before = LLM_dutLoopbackLink() != nullptr; });
  EXPECT_TRUE(before);
  const std::vector<Bytes> events = bt_test::exchange(bt, {0x03, 0x0C, 0});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), bt_test::cc(0x0C03, {0}));
  on_task(chip, [] {
    context = SLC_testPkt != nullptr;
    record = PFAL_LC_testRecord != nullptr;
    loopback = LLM_dutLoopbackLink() != nullptr;
  });
  EXPECT_FALSE(context);
  EXPECT_FALSE(record);
  EXPECT_FALSE(loopback);
}

// The link controller's test transmission: coexistence priority 9 with the word
// 9 << 10 in register 0x164, the current piconet's access code as the only gather
// entry; its reception set-up takes priority 14, and only a received header with
// no error (sync and header seen, no HEC error) counts, its slots the result.
FW_TEST(DutAir, TheLinkControllerTestFrameProgramsItsPriorityAccessCodeAndReception) {
  bt_test::Bt bt(chip);
  static uint32_t prio, word, gather0, gather1, rx_prio, code_ok;
  static uint32_t rx_result[4], rx_flags[4];
  ASSERT_TRUE(llm_test::run_on_test_task(chip, [] {
    SLC_dispatcher.current_piconet = SYS_DB_piconets[3];
    SLC_ActivityCtx a{};
    (void)SLC_LcTestTx(&a);
    prio = a.ap.coex_priority;
    word = pfal_bb_in(BB_COEX_WORD) & 0xFFFF;
    gather0 = pfal_xm_in(BB_XM_TX_GATHER);
    gather1 = pfal_xm_in(BB_XM_TX_GATHER + 4);
    code_ok = 1;
    for (uint32_t i = 0; i < 8; ++i)
      code_ok &= in_byte(PFAL_BB_EXCHANGE + BB_XM_ACCESS_CODE + i) == SYS_DB_piconets[3]->access_code.sync_word[i];
    (void)SLC_LcTestRxSetup(&a);
    rx_prio = a.ap.coex_priority;
    const uint32_t statuses[4] = {0x90, 0x80, 0x10, 0x92};
    pfal_bb_out(BB_RX_HEADER, 0);
    for (int i = 0; i < 4; ++i) {
      SLC_frame.flags = 0;
      pfal_bb_out(BB_RX_STATUS, statuses[i]);
      rx_result[i] = SLC_LcTestRxDone(&a);
      rx_flags[i] = SLC_frame.flags & (SLC_FF_RX_RAN | SLC_FF_HEADER_OK);
    }
    pfal_bb_out(BB_RX_STATUS, 0);
  }, 50 * bt_test::kMs));
  EXPECT_EQ(prio, 9u);
  EXPECT_EQ(word & (0xFu << 10), 9u << 10);
  EXPECT_EQ(code_ok, 1u);
  EXPECT_EQ(gather0, 8u | 0x004u << 16) << "{8 bytes, the access code at 0x004}";
  EXPECT_EQ(gather1, 0u) << "one entry";
  EXPECT_EQ(rx_prio, 14u);
  EXPECT_EQ(rx_result[0], 1u) << "a NULL header: one slot";
  EXPECT_EQ(rx_flags[0], uint32_t{SLC_FF_RX_RAN | SLC_FF_HEADER_OK});
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(rx_result[i], 0u) << i;
    EXPECT_EQ(rx_flags[i], 0u) << i;
  }
}
