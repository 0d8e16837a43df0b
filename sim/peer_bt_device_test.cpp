// The remote device on the simulated air, against the baseband model driven as
// the firmware drives it: the chip as master (the device its slave) and as
// slave (the device polling), bit-level packets both ways, the device's hop,
// clock and address checks, its ARQ, SEQN and FLOW, every script step, drift,
// and its capture decoded by tshark's baseband dissector.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "chip_bt_air_hop.h"
#include "peer_bt_device.h"

namespace {

using namespace bt_air_test;
using sim::BtBaseband;
using sim::BtPeerDevice;

// The device's own E0 against the four published key streams (Kc', BD_ADDR, CLK26-1;
// the first bit as bit 0 of the first byte).
TEST(BtPeerDevice, OwnE0MatchesThePublishedKeyStreams) {
  for (const auto& s : kE0Rows) {
    const std::vector<uint8_t> kc = hex_bytes(s.kc), addr = hex_bytes(s.addr), z = hex_bytes(s.z);
    EXPECT_EQ(packed(sim::peer_e0_keystream(kc.data(), addr.data(), s.clock, 8 * z.size())), z)
        << s.kc << " clock " << std::hex << s.clock;
  }
}

// The device as the chip's slave: on the chip's clock (its own native clock is
// elsewhere; the FHS offset brings it to the piconet's), hopping on the chip's address.
BtPeerDevice::Config slave_config(double offset_error = 0) {
  BtPeerDevice::Config c;
  c.bd_addr = kPeerAddr;
  c.master_addr = kChipAddr;
  c.lt_addr = 1;
  c.clock_at_zero = 777777;
  c.piconet_offset = -777777 + offset_error;
  return c;
}

// The main road as master: the chip's data is taken and ACKed, its repeat is
// ACKed and not taken again, the device's own data comes back in a DH1 with LLID 2
// and, once the chip acknowledges it, the next fragment with the other SEQN.
TEST(BtPeerDevice, SlaveTakesTheMastersDataAndAnswersWithItsOwn) {
  Air t;
  t.piconet(kChipAddr);
  BtPeerDevice peer(t.bb, t.chip.clock(), slave_config());
  const std::vector<uint8_t> data = l2cap(20);
  uint32_t clock = t.send(kDh1, 0, 1, data);
  EXPECT_EQ(t.answer(clock), kGood);
  Air::Rx h = t.header();
  EXPECT_EQ(h.type, kNull);
  EXPECT_EQ(h.lt_addr, 1);
  EXPECT_EQ(h.arqn, 1);
  EXPECT_EQ(h.flow, 1);
  ASSERT_EQ(peer.l2cap_received().size(), 1u);
  EXPECT_EQ(peer.l2cap_received()[0], data);
  clock = t.send(kDh1, 0, 1, data);  // the same SEQN again: a repeat
  EXPECT_EQ(t.answer(clock), kGood);
  EXPECT_EQ(t.header().arqn, 1);
  EXPECT_EQ(peer.duplicates(), 1u);
  EXPECT_EQ(peer.l2cap_received().size(), 1u);

  const std::vector<uint8_t> mine = l2cap(40);
  peer.send_l2cap(mine);  // two DH1 fragments: 27 + 13
  clock = t.send(kPoll, 0, 0);
  EXPECT_EQ(t.answer(clock), kGood | BtBaseband::kRxPayload);
  h = t.header();
  EXPECT_EQ(h.type, kDh1);
  EXPECT_EQ(h.llid, 2);
  EXPECT_EQ(h.length, 27u);
  EXPECT_EQ(t.payload(27), std::vector<uint8_t>(mine.begin(), mine.begin() + 27));
  const uint8_t first_seqn = h.seqn;
  clock = t.send(kNull, 0, 0);  // NAK: the same fragment, TYPE and SEQN
  EXPECT_EQ(t.answer(clock), kGood | BtBaseband::kRxPayload);
  EXPECT_EQ(t.header().seqn, first_seqn);
  EXPECT_EQ(t.header().llid, 2);
  clock = t.send(kNull, 1, 0);  // ACK: the next fragment, SEQN toggled
  EXPECT_EQ(t.answer(clock), kGood | BtBaseband::kRxPayload);
  h = t.header();
  EXPECT_EQ(h.llid, 1);
  EXPECT_EQ(h.length, 13u);
  EXPECT_EQ(h.seqn, first_seqn ^ 1);
  clock = t.send(kPoll, 1, 0);
  EXPECT_EQ(t.answer(clock), kGood);
  EXPECT_EQ(t.header().type, kNull);
  EXPECT_EQ(peer.pending_fragments(), 0u);
  EXPECT_EQ(peer.missed(), 0u);
}

// A wrong clock offset, another address or another channel: the device does not
// hear the packet (or fails its header) and stays silent.
TEST(BtPeerDevice, AWrongClockAddressOrChannelIsAMissedPacket) {
  struct Case {
    const char* what;
    double offset_error;
    uint64_t master;
    int channel_shift;
    bool hec_error;
    size_t seen;  // packets of its piconet it noticed
  };
  const std::vector<Case> cases = {
      {"a clock 4 ticks off", 4, kChipAddr, 0, false, 1},
      {"a clock half a slot off", 1, kChipAddr, 0, false, 1},
      {"another LAP: another access code", 0, 0x00A1B2C3D4E5F7ull, 0, false, 0},
      {"another UAP, the same hop", 0, 0x00A1B2D3D4E5F6ull, 0, true, 1},
      {"another hop address", 0, 0x00A1B2C4D4E5F6ull, 0, false, 1},
      {"another channel", 0, kChipAddr, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Air t;
    t.piconet(kChipAddr);
    BtPeerDevice::Config cfg = slave_config(c.offset_error);
    cfg.master_addr = c.master;
    BtPeerDevice peer(t.bb, t.chip.clock(), cfg);
    const uint32_t clock = t.send(kPoll, 0, 0);
    if (c.channel_shift) t.fixed_channel((sim::btair::hop_channel(sim::btair::hop_address(kChipAddr), clock) + 1) % 79);
    EXPECT_EQ(t.answer(clock), 0u);
    EXPECT_EQ(peer.missed() + peer.hec_errors(), c.seen);
    EXPECT_EQ(peer.hec_errors(), c.hec_error ? 1u : 0u);
    EXPECT_TRUE(peer.sent().empty());
  }
}

// A device that is gone stays silent: the baseband's hooks outlive it.
TEST(BtPeerDevice, AGoneDeviceIsSilent) {
  Air t;
  t.piconet(kChipAddr);
  { BtPeerDevice peer(t.bb, t.chip.clock(), slave_config()); }
  const uint32_t clock = t.send(kPoll, 0, 0);
  EXPECT_EQ(t.answer(clock), 0u);
}

// The script steps, one table: what the chip receives in the window after its
// packet, and what the device took.
TEST(BtPeerDevice, ScriptStepsShowOnTheAir) {
  struct Case {
    const char* what;
    std::function<void(BtPeerDevice&)> script;
    uint8_t chip_type, chip_flow;
    uint32_t status;
    uint8_t type, arqn, flow, lt_addr;
    size_t taken;
  };
  const uint32_t kPay = BtBaseband::kRxPayload;
  const std::vector<Case> cases = {
      {"NAK of good data", [](BtPeerDevice& p) { p.nak_next(1); }, kDh1, 1, kGood, kNull, 0, 1, 1, 0},
      {"STOP: FLOW 0, data NAKed", [](BtPeerDevice& p) { p.stop(); }, kDh1, 1, kGood, kNull, 0, 0, 1, 0},
      {"data sent", [](BtPeerDevice& p) { p.send_l2cap(l2cap(10)); }, kPoll, 1, kGood | kPay, kDh1, 0, 1, 1, 0},
      {"chip's FLOW 0: only NULL, still ACKing", [](BtPeerDevice& p) { p.send_l2cap(l2cap(10)); }, kDh1, 0, kGood,
       kNull, 1, 1, 1, 1},
      {"a corrupted CRC", [](BtPeerDevice& p) {
         p.send_l2cap(l2cap(10));
         p.corrupt_crc_next(1);
       },
       kPoll, 1, kGood | kPay | BtBaseband::kRxCrcError, kDh1, 0, 1, 1, 0},
      {"a corrupted HEC", [](BtPeerDevice& p) { p.corrupt_hec_next(1); }, kPoll, 1,
       kGood | BtBaseband::kRxHecError, 0, 0, 0, 0, 0},
      {"a wrong LT_ADDR", [](BtPeerDevice& p) { p.wrong_lt_addr_next(1); }, kPoll, 1, kGood, kNull, 0, 1, 2, 0},
      {"silent", [](BtPeerDevice& p) { p.silent_next(1); }, kPoll, 1, 0, 0, 0, 0, 0, 0},
      {"an LMP PDU in a DM1", [](BtPeerDevice& p) { p.send_lmp({37 << 1, 9, 0xFF, 0xFF, 1, 0}); }, kPoll, 1,
       kGood | kPay, kDm1, 0, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Air t;
    t.piconet(kChipAddr);
    BtPeerDevice peer(t.bb, t.chip.clock(), slave_config());
    c.script(peer);
    const uint32_t clock =
        t.send(c.chip_type, 0, 1, c.chip_type == kDh1 ? l2cap(8) : std::vector<uint8_t>{}, 2, 1, c.chip_flow);
    EXPECT_EQ(t.answer(clock), c.status);
    if (c.status & BtBaseband::kRxHeaderTaken && !(c.status & BtBaseband::kRxHecError)) {
      const Air::Rx h = t.header();
      EXPECT_EQ(h.type, c.type);
      EXPECT_EQ(h.arqn, c.arqn);
      EXPECT_EQ(h.flow, c.flow);
      EXPECT_EQ(h.lt_addr, c.lt_addr);
    }
    EXPECT_EQ(peer.l2cap_received().size(), c.taken);
  }
}

// Repeating a SEQN: after its fragment was ACKed the device sends it again with
// the same SEQN; LMP goes before L2CAP, never while a fragment is in flight; an
// LMP PDU heard goes to the handler, whose reply is sent.
TEST(BtPeerDevice, RepeatedSeqnAndLmpOrder) {
  Air t;
  t.piconet(kChipAddr);
  BtPeerDevice peer(t.bb, t.chip.clock(), slave_config());
  peer.send_l2cap(l2cap(40));
  uint32_t clock = t.send(kPoll, 0, 0);
  t.answer(clock);
  const Air::Rx first = t.header();
  ASSERT_EQ(first.llid, 2);
  peer.send_lmp({1 << 1, 0});  // queued while the first fragment is in flight
  clock = t.send(kNull, 0, 0);
  t.answer(clock);
  EXPECT_EQ(t.header().llid, 2);  // the fragment in flight first
  clock = t.send(kNull, 1, 0);
  t.answer(clock);
  EXPECT_EQ(t.header().type, kDm1);
  EXPECT_EQ(t.header().llid, 3);
  peer.repeat_seqn();
  clock = t.send(kNull, 1, 0);
  t.answer(clock);
  EXPECT_EQ(t.header().llid, 3);  // the LMP PDU again with its SEQN
  EXPECT_EQ(t.header().seqn, first.seqn ^ 1);
  clock = t.send(kNull, 1, 0);
  t.answer(clock);
  EXPECT_EQ(t.header().llid, 1);  // then the L2CAP continuation
  EXPECT_EQ(t.header().seqn, first.seqn);

  std::vector<std::vector<uint8_t>> asked;
  peer.set_lmp_handler([&](const std::vector<uint8_t>& pdu) {
    asked.push_back(pdu);
    return std::vector<std::vector<uint8_t>>{{38 << 1, 9, 0xFF, 0xFF, 1, 0}};
  });
  clock = t.send(kDm1, 1, 0, {37 << 1, 9, 0xFF, 0xFF, 1, 0}, 3);
  t.answer(clock);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0][0], 37 << 1);
  EXPECT_EQ(t.header().type, kDm1);  // the reply goes in the answer
  EXPECT_EQ(t.header().llid, 3);
  EXPECT_EQ(t.payload(1)[0], 38 << 1);
}

// The LMP side is the scripted remote link manager: a scripted reply or the
// Core's default, with the request's transaction id; a silent opcode gets none.
TEST(BtPeerDevice, TheScriptedLinkManagerAnswersOverTheAir) {
  Air t;
  t.piconet(kChipAddr);
  BtPeerDevice peer(t.bb, t.chip.clock(), slave_config());
  sim::BtLmpScript script;
  script.on(39, {40 << 1, 1, 2, 3, 4, 5, 6, 7, 8});  // LMP_features_res of its own
  script.silent(1);                                  // LMP_name_req: no answer
  peer.answer_lmp_with(script);
  struct Case {
    std::vector<uint8_t> request;
    std::vector<uint8_t> reply;  // empty: a NULL
  };
  const std::vector<Case> cases = {
      {{37 << 1 | 1, 9, 0xFF, 0xFF, 1, 0}, {38 << 1 | 1, 9, 0xFF, 0xFF, 0x01, 0x00}},
      {{39 << 1, 0xFF, 0xFF, 0x8F, 0xFE, 0xDB, 0xFF, 0x5B, 0x87}, {40 << 1, 1, 2, 3, 4, 5, 6, 7, 8}},
      {{1 << 1, 0}, {}},
  };
  uint8_t seqn = 0;
  for (const Case& c : cases) {
    const uint32_t clock = t.send(kDm1, 1, seqn ^= 1, c.request, 3);
    if (c.reply.empty()) {
      EXPECT_EQ(t.answer(clock), kGood);
      EXPECT_EQ(t.header().type, kNull);
      continue;
    }
    EXPECT_EQ(t.answer(clock), kGood | BtBaseband::kRxPayload);
    EXPECT_EQ(t.header().llid, 3);
    EXPECT_EQ(t.payload(static_cast<uint32_t>(c.reply.size())), c.reply);
  }
  EXPECT_EQ(peer.lmp_received().size(), 3u);
}

// The master's LMP_set_AFH: basic hopping until its instant, the map from then on
// (no unused channel in the device's hop).
TEST(BtPeerDevice, ASlaveHopsOnTheMastersAfhMapFromItsInstant) {
  Air t;
  t.piconet(kChipAddr);
  BtPeerDevice peer(t.bb, t.chip.clock(), slave_config());
  std::vector<uint8_t> map(10, 0xFF);
  map[0] = 0xF0;  // channels 0-3 unused
  map[9] = 0x7F;
  const uint32_t now = t.send(kPoll, 0, 0);
  EXPECT_EQ(t.answer(now), kGood);
  const uint32_t instant = (now / 2 + 100) & ~1u;  // slots
  std::vector<uint8_t> pdu(16, 0);  // LMP_set_AFH: instant, mode 1, the map
  pdu[0] = 60 << 1;
  for (uint32_t i = 0; i < 4; ++i) pdu[1 + i] = static_cast<uint8_t>(instant >> (8 * i));
  pdu[5] = 1;
  for (uint32_t i = 0; i < 10; ++i) pdu[6 + i] = map[i];
  const uint32_t clock = t.send(kDm1, 1, 1, pdu, 3);
  EXPECT_EQ(t.answer(clock), kGood);
  ASSERT_EQ(peer.lmp_received().size(), 1u);
  EXPECT_TRUE(peer.afh_map_at(2 * instant - 2).empty()) << "basic before the instant";
  EXPECT_EQ(peer.afh_map_at(2 * instant), map);
  for (uint32_t c = 2 * instant; c < 2 * instant + 400; c += 2)
    EXPECT_GE(sim::btair::hop_channel(sim::btair::hop_address(kChipAddr), c, peer.afh_map_at(c).data()), 4u);
}

// A multi-slot answer: 40 bytes in a DH3 come back over 3 slots.
TEST(BtPeerDevice, ADh3AnswerTakesThreeSlots) {
  Air t;
  t.piconet(kChipAddr);
  BtPeerDevice::Config cfg = slave_config();
  cfg.tx_type = kDh3;
  BtPeerDevice peer(t.bb, t.chip.clock(), cfg);
  peer.send_l2cap(l2cap(40));
  const uint32_t clock = t.send(kPoll, 0, 0);
  EXPECT_EQ(t.answer(clock, 1, 3), kGood | BtBaseband::kRxPayload);
  EXPECT_EQ(t.header().type, kDh3);
  EXPECT_EQ(t.header().length, 40u);
  EXPECT_EQ(t.payload(40), l2cap(40));
}

// The device as master: it polls in its master slots; the chip's slave window
// at the master's slot hears it and its reply in the slave slot acknowledges the
// device's data. With its clock drifting by 20 ppm a window kept at the chip's
// own timing stops hearing it (after 10 us / 20 ppm = 0.5 s).
TEST(BtPeerDevice, MasterPollsAndItsDriftOutrunsAFixedWindow) {
  Air t;
  t.piconet(kPeerAddr);
  BtPeerDevice::Config cfg;
  cfg.bd_addr = kPeerAddr;
  cfg.role = BtPeerDevice::Role::Master;
  cfg.lt_addr = 3;
  cfg.clock_at_zero = 0;  // the chip's slave piconet offset is then 0
  BtPeerDevice peer(t.bb, t.chip.clock(), cfg);
  // The chip's slave window at the next master slot: op A 0x42 armed in the tick
  // before; the run stops inside the window's slot. The master slot's clock.
  auto listen = [&]() {
    uint64_t tk = t.tick() + 1;
    while ((tk + 1) % 4 != 0) ++tk;
    t.run_to(tk * kTick + 10);
    const uint32_t master_clock = static_cast<uint32_t>(tk + 1);
    t.fixed_channel(sim::btair::hop_channel(sim::btair::hop_address(kPeerAddr), master_clock));
    t.wr(0x008, 4);
    t.wr(0x100, 0);
    t.mem.write(X + 0xEBC, 4, 0x087403FD);  // where the payload goes
    t.wr(0x0E4, X + 0xEBC);
    t.wr(0x0A0, 0x42);
    t.run_to((master_clock + 1) * kTick + 10);
    return master_clock;
  };
  peer.send_l2cap(l2cap(10));
  uint32_t mc = listen();
  // The chip's NULL with ACK goes in the slave slot after it.
  t.mem.write(X + 0x00C, 4, 3 | kNull << 8 | 1 << 16 | 1 << 17);
  t.mem.write(X + 0x430, 4, 0x00040008);
  t.mem.write(X + 0x434, 4, 0);
  t.wr(0x150, X + 0x430);
  t.wr(0x00C, 0);
  t.wr(0x0A0, 0x41);
  t.run_to((mc + 2) * kTick - 1);
  t.fixed_channel(sim::btair::hop_channel(sim::btair::hop_address(kPeerAddr), mc + 2));
  t.run_to((mc + 2) * kTick + 1);
  EXPECT_EQ(t.rd(0x100), kGood | BtBaseband::kRxPayload);
  Air::Rx h = t.header();
  EXPECT_EQ(h.type, kDh1);
  EXPECT_EQ(h.lt_addr, 3);
  EXPECT_EQ(t.payload(10), l2cap(10));
  ASSERT_EQ(peer.heard().size(), 1u);
  EXPECT_TRUE(peer.heard()[0].hec_ok);
  EXPECT_EQ(peer.pending_fragments(), 0u);

  mc = listen();  // nothing to send and a poll due: POLL
  t.run_to((mc + 2) * kTick + 1);
  EXPECT_EQ(t.rd(0x100), kGood);
  EXPECT_EQ(t.header().type, kPoll);

  peer.set_drift_ppm(20);
  t.run_to(t.chip.clock().now() + 3 * 19200000ull / 10);  // 0.3 s: 6 us off, still heard
  mc = listen();
  t.run_to((mc + 2) * kTick + 1);
  EXPECT_EQ(t.rd(0x100), kGood);
  t.run_to(t.chip.clock().now() + 7 * 19200000ull / 10);  // 1 s: 20 us off
  mc = listen();
  t.run_to((mc + 2) * kTick + 1);
  EXPECT_EQ(t.rd(0x100), 0u);
}

// Every packet both ways goes into the device's capture, which tshark's baseband
// dissector reads without a malformed frame: the chip's DM1 with an LMP PDU and
// the scripted link manager's reply (both handed to the LMP dissector), the
// device's DH1 with a bad CRC and the good resend.
TEST(BtPeerDevice, TheCaptureDecodesWithTshark) {
  const std::string path = ::testing::TempDir() + "peer_bt_device_test.pcap";
  {
    Air t;
    t.piconet(kChipAddr);
    BtPeerDevice::Config cfg = slave_config();
    cfg.pcap_path = path;
    BtPeerDevice peer(t.bb, t.chip.clock(), cfg);
    peer.answer_lmp_with(sim::BtLmpScript{});
    uint32_t clock = t.send(kDm1, 0, 1, {37 << 1, 9, 0xFF, 0xFF, 1, 0}, 3);
    t.answer(clock);
    peer.send_l2cap(l2cap(12));
    peer.corrupt_crc_next(1);
    clock = t.send(kPoll, 1, 0);  // ACK of the LMP reply
    t.answer(clock);
    clock = t.send(kPoll, 0, 0);  // NAK of the bad CRC
    t.answer(clock);
  }
  EXPECT_EQ(run("tshark -r " + path + " -Y _ws.malformed -T fields -e frame.number 2>/dev/null"), "");
  EXPECT_EQ(run("tshark -r " + path +
                " -T fields -E separator=, -e btbredr_rf.packet_header.type -e btbredr_rf.packet_header.lt_addr "
                "-e btbredr_rf.flags.crc_pass -e btlmp.opcode.opcode 2>/dev/null"),
            "0x00000003,0x00000001,1,37\n"
            "0x00000003,0x00000001,1,38\n"
            "0x00000001,0x00000001,0,\n"
            "0x00000004,0x00000001,0,\n"
            "0x00000001,0x00000001,0,\n"
            "0x00000004,0x00000001,1,\n");
}

// The test-mode tester's PDUs and pattern as the Core gives them: LMP_test_activate is
// opcode 56 and LMP_test_control opcode 57 (transaction 0), every test-control parameter
// XORed with 0x55 on the air; PRBS9 is x^9 + x^5 + 1 from all ones, sent LSB first.
TEST(BtPeerDeviceTester, TestModePdusAndPrbs9FollowTheCore) {
  EXPECT_EQ(sim::BtPeerDevice::test_activate_pdu(), (std::vector<uint8_t>{0x70}));
  const std::vector<uint8_t> control = {0x72, 4 ^ 0x55, 0 ^ 0x55, 3 ^ 0x55, 5 ^ 0x55,
                                        0 ^ 0x55, 1 ^ 0x55, 0x0B ^ 0x55, 0x53 ^ 0x55, 0x01 ^ 0x55};
  EXPECT_EQ(sim::BtPeerDevice::test_control_pdu(4, 0, 3, 5, 0, 1, 0x0B, 339), control);
  const std::vector<uint8_t> prbs9 = {0xFF, 0xC1, 0xFB, 0xE8, 0x4C, 0x90, 0x72, 0x8B,
                                      0xE7, 0xB3, 0x51, 0x89, 0x63, 0xAB, 0x23, 0x23};
  EXPECT_EQ(sim::BtPeerDevice::prbs9(16), prbs9);
  EXPECT_EQ(sim::BtPeerDevice::prbs9(0), std::vector<uint8_t>{});
}

}  // namespace
