// The Bluetooth baseband block tested as hardware: registers and the alias view,
// interrupt status and line 111, the clock unit's commands, frame-sync capture, ANT.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chip.h"
#include "chip_bt_air_hop.h"
#include "clock_test_support.h"

namespace {

using sim::BtBaseband;
using Value = BtBaseband::ClockValue;
constexpr uint32_t B = sim::kBtBasebandRegBase;
constexpr uint64_t kTick = 6000;  // counter ticks in one 312.5 us clock tick

uint32_t alias(uint32_t mask, uint32_t offset) { return sim::kBtBasebandAliasBase + (mask << 12) + offset; }

struct Baseband {
  sim::Chip chip;
  sim::AddressSpace& mem = chip.memory();
  BtBaseband& bb = chip.bt_baseband();
  uint32_t rd(uint32_t off) { return mem.read(B + off, 4); }
  void wr(uint32_t off, uint32_t v) { mem.write(B + off, 4, v); }
  // Moves virtual time to `tick`, firing the hardware's events at their own ticks.
  void run_to(uint64_t tick) {
    sim_test::run_events_to(chip.clock(), tick);
  }
  Value command(uint32_t word, Value operand = {}) {
    wr(0x030, operand.word);
    wr(0x034, operand.fraction);
    wr(0x02c, word);
    return {rd(0x038), rd(0x03c)};
  }
  bool line() { return chip.interrupts().raised(sim::kBtBasebandLine); }
};

TEST(BtBasebandModel, NativeClockAdvances3200TicksPerSecondWithItsFraction) {
  Baseband t;
  t.run_to(12345);  // 2 ticks and 345 counter ticks in
  Value before = t.command(0x2004f);
  EXPECT_EQ(before, (Value{2, 345 * 5 / 6}));
  t.run_to(12345 + sim::Clock::kTicksPerSecond);
  Value after = t.command(0x2004f);
  EXPECT_EQ(after.word - before.word, 3200u);
  EXPECT_EQ(after.fraction, before.fraction);
}

TEST(BtBasebandModel, AliasWritesOnlyTheMaskedLowBitsAndReadsTheRegister) {
  Baseband t;
  t.wr(0x004, 0xffffffff);
  t.mem.write(alias(0x02, 0x004), 4, 0xfd);
  EXPECT_EQ(t.rd(0x004), 0xfffffffdu);
  t.mem.write(alias(0x3f, 0x004), 4, 0xc0);  // clears bits 0-5 only
  EXPECT_EQ(t.rd(0x004), 0xffffffc0u);
  t.mem.write(alias(0x80, 0x070), 4, 0xffffffff);  // bit 7 only: data bits 8-31 never enabled
  EXPECT_EQ(t.rd(0x070), 0x80u);
  EXPECT_EQ(t.mem.read(alias(0x80, 0x070), 4), 0x80u);
  t.wr(0x070, 0x12345678);  // the plain address writes all 32 bits
  EXPECT_EQ(t.rd(0x070), 0x12345678u);
}

TEST(BtBasebandModel, StatusBitsAreSetWhateverTheEnablesAndLine111FollowsTheEnabledOnes) {
  Baseband t;
  t.run_to(kTick + 10);
  EXPECT_EQ(t.rd(0x008) & 1, 1u);  // a tick passed
  EXPECT_FALSE(t.line());
  t.wr(0x008, 1);
  EXPECT_EQ(t.rd(0x008) & 1, 0u);
  t.wr(0x004, 1);
  EXPECT_FALSE(t.line());
  t.run_to(2 * kTick - 1);
  EXPECT_FALSE(t.line());
  t.run_to(2 * kTick);  // the next tick raises the line at its instant
  EXPECT_TRUE(t.line());
  EXPECT_EQ(t.rd(0x008), 1u);
  t.wr(0x008, 1);
  EXPECT_FALSE(t.line());
  t.wr(0x004, 0);  // nothing enabled: no event keeps the chip busy
  uint64_t at;
  EXPECT_FALSE(t.chip.clock().next_event(&at));
}

TEST(BtBasebandModel, TicksFollowTheActivityClockPhase) {
  Baseband t;
  t.run_to(100);
  t.command(0x2101f, {0, 2500});  // activity = native + half a tick
  EXPECT_EQ(t.bb.activity(), (Value{0, 2500 + 100 * 5 / 6}));
  t.wr(0x008, 1);
  t.wr(0x004, 1);
  t.run_to(kTick / 2 - 1);
  EXPECT_FALSE(t.line());
  t.run_to(kTick / 2);
  EXPECT_TRUE(t.line());
}

TEST(BtBasebandModel, ClockCommandsLatchAndMoveTheClocks) {
  Baseband t;
  t.run_to(5 * kTick + 600);  // native {5, 500}
  EXPECT_EQ(t.command(0x2004f), (Value{5, 500}));
  t.command(0x2101f, {9, 4800});
  EXPECT_EQ(t.command(0x3214f), (Value{9, 4800}));
  EXPECT_EQ(t.command(0x3004f), (Value{15, 300}));
  // The native clock at the activity clock's frame boundary {12, 0}.
  EXPECT_EQ(t.command(0x2314f), (Value{2, 200}));
  EXPECT_EQ(t.command(0x2104f, {0x0ffffffe, 4600}), (Value{4, 100}));
  t.command(0x3101f, {1, 0});
  EXPECT_EQ(t.command(0x3214f), (Value{10, 4800}));
  t.command(0x2001f);
  EXPECT_EQ(t.command(0x3004f), (Value{5, 500}));
  t.command(0x21018, {4096, 0});
  EXPECT_EQ(t.bb.hop_clock(), 4096u);
  EXPECT_EQ(t.bb.hop_command(), 0x21018u);
  t.command(0x1017, {2, 4999});
  EXPECT_TRUE(t.bb.measurement_armed());
}

TEST(BtBasebandModel, AlarmSetsStatusBit1AtTheArmedActivityInstant) {
  Baseband t;
  t.command(0x2101f, {100, 0});
  t.command(0x41140, {108, 2500});  // 8.5 ticks ahead
  t.run_to(8 * kTick + kTick / 2 - 1);
  EXPECT_EQ(t.rd(0x008) & 2, 0u);
  t.run_to(8 * kTick + kTick / 2);
  EXPECT_EQ(t.rd(0x008) & 2, 2u);
  t.wr(0x004, 2);
  EXPECT_TRUE(t.line());
  t.wr(0x008, 2);
  EXPECT_FALSE(t.line());
}

// The slave transmit states' timer: a value in 1/16 us written to 0x010 raises
// status bit 1 that long after the write; a new value re-arms it, 0 stops it.
TEST(BtBasebandModel, SlotTimerSetsStatusBit1TheWrittenSixteenthsOfAMicrosecondLater) {
  Baseband t;
  t.run_to(1000);
  t.wr(0x010, 2400);  // 150 us: 2880 counter ticks
  t.run_to(1000 + 2880 - 1);
  EXPECT_EQ(t.rd(0x008) & 2, 0u);
  t.run_to(1000 + 2880);
  EXPECT_EQ(t.rd(0x008) & 2, 2u);
  t.wr(0x008, 2);
  t.wr(0x010, 4998);  // re-armed, then stopped before it fires
  t.run_to(1000 + 2880 + 5000);
  t.wr(0x010, 0);
  t.run_to(20 * kTick);
  EXPECT_EQ(t.rd(0x008) & 2, 0u);
  t.wr(0x010, 4998);
  t.wr(0x004, 2);
  t.run_to(20 * kTick + 5998 - 1);
  EXPECT_FALSE(t.line());
  t.run_to(20 * kTick + 5998);
  EXPECT_TRUE(t.line());
}

TEST(BtBasebandModel, FrameSyncPulseIsCapturedWithItsInstantsClockWhileEnabled) {
  Baseband t;
  t.chip.clock().schedule_at(3 * kTick + 1200, [&] { t.bb.frame_sync_pulse(); });
  t.run_to(4 * kTick);
  EXPECT_EQ(t.rd(0x008) & 0x80, 0u);  // ClkCtrl bit 1 clear: no capture
  t.wr(0x028, 2);
  t.wr(0x004, 0x80);
  t.chip.clock().schedule_at(7 * kTick + 1200, [&] { t.bb.frame_sync_pulse(); });
  t.run_to(9 * kTick);
  EXPECT_EQ(t.rd(0x040), 7u);
  EXPECT_EQ(t.rd(0x044), 1000u);
  EXPECT_EQ(t.rd(0x008) & 0x80, 0x80u);
  EXPECT_TRUE(t.line());
}

TEST(BtBasebandModel, CoexistenceRegisterKeepsWrittenAndReadValuesApart) {
  Baseband t;
  t.bb.set_coex_status(0x5);
  t.wr(0x168, 0x1234);
  EXPECT_EQ(t.bb.coex_written(), 0x1234u);
  EXPECT_EQ(t.rd(0x168), 0x5u);
}

TEST(BtBasebandModel, ExchangeMemoryFollowsCmemAndTheWindowLatchesHold) {
  Baseband t;
  const sim::AddressSpace::Ram* ram = t.mem.find_ram(sim::kBtExchangeBase);
  ASSERT_NE(ram, nullptr);
  EXPECT_EQ(ram->base, sim::kCmemBase + sim::kCmemSize);
  EXPECT_EQ(ram->size, 0x2800u);
  t.mem.write(0xfb440130, 4, 0xfb29);
  t.mem.write(0xfb440134, 4, 0xfb29);
  EXPECT_EQ(t.mem.read(0xfb440134, 4), 0xfb29u);
}

}  // namespace

namespace {

// A DM1 programmed as the firmware does: access code, header and payload header
// words, the gather table (access code, header, payload), 0x41 then 0x42.
void program_dm1(Baseband& t, const std::vector<uint8_t>& payload) {
  sim::AddressSpace& m = t.mem;
  const uint32_t X = sim::kBtExchangeBase;
  const uint64_t sync = 0x4E7A2CCE331A3AE2ull;
  m.write(X + 0x004, 4, static_cast<uint32_t>(sync));
  m.write(X + 0x008, 4, static_cast<uint32_t>(sync >> 32));
  m.write(X + 0x00C, 4, 0x00050302);  // LT_ADDR 2, DM1, FLOW 1, SEQN 1
  m.write(X + 0x010, 4, static_cast<uint32_t>(payload.size()) << 16 | 0x6);
  for (size_t i = 0; i < payload.size(); ++i) m.write(X + 0x014 + static_cast<uint32_t>(i), 1, payload[i]);
  m.write(X + 0x430, 4, 0x00040008);
  m.write(X + 0x434, 4, 0x000C0004);
  m.write(X + 0x438, 4, 0x00140000 | static_cast<uint32_t>(payload.size()));
  m.write(X + 0x43C, 4, 0);
  m.write(X + 0xEBC, 4, 0x087403FD);  // {1021, 0x874}
  t.wr(0x150, X + 0x430);
  t.wr(0x0E4, X + 0xEBC);
  t.wr(0x068, 0x40);  // fixed channel
  t.wr(0x070, 2 + 17);
  t.wr(0x0A4, 0x42);
  t.wr(0x0A0, 0x41);
}

// The answer's window is the slot after the DM1: the receiver reports sync as the
// slot starts and the window ends, the packet landed, once the header is in.
TEST(BtBasebandModel, Dm1LeavesInTheNextSlotAndTheScriptedAnswerLandsWhenItsHeaderIsIn) {
  Baseband t;
  t.run_to(kTick + 100);  // inside slot 0's second half: the next slot starts at tick 2
  std::vector<sim::BtBaseband::SentPacket> seen;
  t.bb.add_peer(0x4E7A2CCE331A3AE2ull, 17, [&](const sim::BtBaseband::SentPacket& p, sim::BtBaseband::Answer* a) {
    seen.push_back(p);
    a->lt_addr = 2, a->type = 3, a->arqn = 1, a->llid = 2;
    a->payload = {0xA0, 0xA1, 0xA2};
    a->level = 0x30040;
    return true;
  });
  program_dm1(t, {1, 2, 3, 4, 5});
  t.run_to(2 * kTick - 1);
  EXPECT_TRUE(t.bb.sent().empty());
  t.run_to(2 * kTick);
  ASSERT_EQ(t.bb.sent().size(), 1u);
  const auto& p = t.bb.sent()[0];
  EXPECT_EQ(p.activity_clock, 2u);
  EXPECT_EQ(p.native_us, 625u);
  EXPECT_EQ(t.bb.access_code_of(p), 0x4E7A2CCE331A3AE2ull);
  EXPECT_EQ(p.lt_addr, 2);
  EXPECT_EQ(p.type, 3);
  EXPECT_EQ(p.flow + 2 * p.arqn + 4 * p.seqn, 5);
  EXPECT_EQ(p.payload_header, 0x00050006u);
  EXPECT_EQ(p.payload, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(p.channel, 17u);
  EXPECT_FALSE(p.encrypted);
  EXPECT_EQ(p.slots, 1u);
  EXPECT_EQ(seen.size(), 1u);
  t.run_to(4 * kTick);  // the receive slot is ticks 4-5
  EXPECT_EQ(t.rd(0x100), sim::BtBaseband::kRxSync);
  constexpr uint64_t kHeaderIn = 126 * 192 / 10;  // access code and header, 126 us
  t.run_to(4 * kTick + kHeaderIn - 1);
  EXPECT_EQ(t.rd(0x008) & 4, 0u);
  t.run_to(4 * kTick + kHeaderIn);
  EXPECT_EQ(t.rd(0x008) & 4, 4u);
  EXPECT_EQ(t.rd(0x100), sim::BtBaseband::kRxSync | sim::BtBaseband::kRxHeaderTaken | sim::BtBaseband::kRxPayload);
  EXPECT_EQ(t.rd(0x138), 0x00020302u);
  EXPECT_EQ(t.rd(0x13C), 0x00030002u);
  EXPECT_EQ(t.rd(0x200), 0x30040u);
  EXPECT_EQ(t.mem.read(sim::kBtExchangeBase + 0x874, 4) & 0xFFFFFF, 0xA2A1A0u);
}

// A slave's clock offset is any fraction of a tick: its slot boundaries fall
// between counter ticks and land on the next one. A reception armed while the
// chip's one-slot packet is on the air opens in the very next slot, whatever
// the fraction (1/16 us is 6 units of 1/96 us, a counter tick 5).
TEST(BtBasebandModel, AReceptionArmedDuringTheChipsPacketTakesTheNextSlotAtEveryOffsetFraction) {
  for (const uint32_t fraction : {0u, 1u, 2u, 3u, 4u, 2501u, 4999u}) {
    SCOPED_TRACE(fraction);
    Baseband t;
    t.command(0x2101f, {7, fraction});
    std::vector<uint32_t> windows;
    t.bb.add_talker([&](const sim::BtBaseband::RxSlot& s, sim::BtBaseband::Answer*) {
      windows.push_back(s.activity_clock);
      return false;
    });
    t.run_to(kTick + 100);
    program_dm1(t, {1});
    t.wr(0x0A4, 0);  // op A alone: the reception is armed later
    t.run_to(3 * kTick);
    ASSERT_EQ(t.bb.sent().size(), 1u);
    const uint32_t sent_at = t.bb.sent()[0].activity_clock;
    EXPECT_EQ(sent_at % 2, 0u);
    t.run_to(3 * kTick + 200);  // the packet's second half-slot
    t.wr(0x0A0, 0x42);
    t.run_to(8 * kTick);
    EXPECT_EQ(windows, std::vector<uint32_t>{sent_at + 2});
  }
}

// Without fixed-channel mode a slot goes out on the channel of the radio
// manager's last SetChannel port word (0x0100 | c); none programmed: hopping.
TEST(BtBasebandModel, AHoppingSlotTakesTheRadiosProgrammedChannel) {
  Baseband t;
  program_dm1(t, {1});
  t.wr(0x068, 0x00);
  t.run_to(4 * kTick);
  ASSERT_EQ(t.bb.sent().size(), 1u);
  EXPECT_EQ(t.bb.sent()[0].channel, sim::BtBaseband::kHopChannel);
  t.mem.write(0xfb4afffc, 4, 0x0125);  // register 0x01: channel 37
  t.mem.write(0xfb4afffc, 4, 0x0250);  // another register: no channel
  program_dm1(t, {2});
  t.wr(0x068, 0x00);
  t.run_to(10 * kTick);
  ASSERT_EQ(t.bb.sent().size(), 2u);
  EXPECT_EQ(t.bb.sent()[1].channel, 37u);
}

// The energy measurement: op A on the channel in 0x088, op B in the next slot on
// 0x08C; the newest word in 0x200, the one before in 0x204; window end a slot later.
TEST(BtBasebandModel, EnergyMeasurementsLeaveTheirWordsNewestFirst) {
  Baseband t;
  t.bb.set_channel_energy(5, 0x1234);
  t.bb.set_channel_energy(12, 0x30099);
  t.wr(0x088, 5);
  t.wr(0x08C, 12);
  t.wr(0x0A4, 0x09);
  t.wr(0x0A0, 0x09);
  t.run_to(2 * kTick);
  EXPECT_EQ(t.rd(0x200), 0x1234u);
  EXPECT_EQ(t.rd(0x008) & 4, 0u);
  t.run_to(4 * kTick);
  EXPECT_EQ(t.rd(0x200), 0x30099u);
  EXPECT_EQ(t.rd(0x204), 0x1234u);
  EXPECT_EQ(t.rd(0x008) & 4, 4u);
  EXPECT_EQ(t.bb.measured_channels(), (std::vector<uint32_t>{5, 12}));
  t.wr(0x088, 200);  // not a channel: nothing measured
  t.wr(0x0A0, 0x09);
  t.run_to(6 * kTick);
  EXPECT_EQ(t.rd(0x200), 0u);
}

TEST(BtBasebandModel, HecErrorSilenceAndAbort) {
  Baseband t;
  bool hec = true;
  t.bb.add_peer(0x4E7A2CCE331A3AE2ull, sim::BtBaseband::kAnyChannel,
                [&](const sim::BtBaseband::SentPacket&, sim::BtBaseband::Answer* a) {
                  a->kind = sim::BtBaseband::Answer::Kind::HecError;
                  a->payload = {9, 9};
                  return hec;
                });
  program_dm1(t, {7});
  t.run_to(6 * kTick);
  EXPECT_EQ(t.rd(0x100), sim::BtBaseband::kRxSync | sim::BtBaseband::kRxHeaderTaken | sim::BtBaseband::kRxHecError);
  EXPECT_EQ(t.mem.read(sim::kBtExchangeBase + 0x874, 4), 0u);
  hec = false;  // the peer stays silent: nothing received, the window still ends
  t.wr(0x008, 4);
  program_dm1(t, {7});
  t.run_to(12 * kTick);
  EXPECT_EQ(t.bb.sent().size(), 2u);
  EXPECT_EQ(t.rd(0x100), 0u);
  EXPECT_EQ(t.rd(0x008) & 4, 4u);
  program_dm1(t, {7});
  t.wr(0x0A8, 1);  // cancelled before its slot
  t.run_to(20 * kTick);
  EXPECT_EQ(t.bb.sent().size(), 2u);
  EXPECT_EQ(t.rd(0x0A8) & 2, 2u);
}

}  // namespace

namespace {
// The page train's X (the Core's page hop) at clock `clk`, train A (k offset 24).
uint32_t train_x(uint32_t clk) {
  const uint32_t c16_12 = clk >> 12 & 0x1F, c4_2_0 = (clk >> 2 & 7) << 1 | (clk & 1);
  return (c16_12 + 24 + ((c4_2_0 - c16_12) & 0xF)) & 0x1F;
}
// ANT on the air: 0xE1 sends the exchange memory's packet (sync word, then the header's
// count of bytes) and 0xE6 opens a receive window for a sync word, both at the next
// 1.25 ms frame boundary of the activity clock, at 1 Mb/s (8 us a byte), each ending
// with status bit 4.
constexpr uint64_t kFrame = 24000;       // 1.25 ms in counter ticks
constexpr uint64_t kTicksPerUs10 = 192;  // counter ticks in 10 us
uint8_t* xm(Baseband& t, uint32_t off, uint32_t n) {
  return static_cast<uint8_t*>(t.mem.to_host(sim::kBtExchangeBase + off, n));
}
bool ended(Baseband& t) { return t.rd(0x008) & 0x10; }

TEST(BtBasebandAnt, TransmitSendsTheExchangePacketAtTheNextFrame) {
  Baseband t;
  std::vector<BtBaseband::AntAir> heard;
  t.bb.add_ant_listener([&](const BtBaseband::AntAir& a) { heard.push_back(a); });
  const std::vector<uint8_t> data = {0xa4, 0x09, 0x4e, 1, 2, 3, 4, 5, 6, 7, 8, 0x55, 0x77};
  uint8_t* x = xm(t, 0, 0x14 + 80);
  ASSERT_NE(x, nullptr);
  x[0x004] = 0xa5, x[0x005] = 0xc3;
  x[0x00e] = static_cast<uint8_t>(data.size());  // header word bits 16-23
  std::memcpy(x + 0x014, data.data(), data.size());
  x[0x014 + data.size()] = 0xee;  // past the count: not sent
  t.wr(0x380, 66);
  t.wr(0x0a0, BtBaseband::kOpAntTransmit);
  t.run_to(kFrame - 1);
  EXPECT_TRUE(heard.empty()) << "before the frame boundary";
  t.run_to(kFrame);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_DOUBLE_EQ(heard[0].start_us, 1250.0);
  EXPECT_EQ(heard[0].rf, 66);
  EXPECT_EQ(heard[0].sync[0], 0xa5);
  EXPECT_EQ(heard[0].sync[1], 0xc3);
  EXPECT_EQ(heard[0].bytes, data);
  EXPECT_EQ(t.bb.ant_sent().size(), 1u);
  // 2 sync bytes and 13 data bytes: 120 us on the air.
  t.run_to(kFrame + 12 * kTicksPerUs10 - 1);
  EXPECT_FALSE(ended(t));
  t.run_to(kFrame + 12 * kTicksPerUs10);
  EXPECT_TRUE(ended(t));
  EXPECT_EQ(t.rd(0x0a0), 0u) << "the operation is taken";

  x[0x00e] = 200;  // a count past 64 sends 64 bytes
  t.wr(0x008, 0x10);
  t.wr(0x0a0, BtBaseband::kOpAntTransmit);
  t.run_to(3 * kFrame);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_DOUBLE_EQ(heard[1].start_us, 2500.0);
  EXPECT_EQ(heard[1].bytes.size(), 64u);
}

// A device answering into the window: its bytes land at exchange 0x874, their count in
// 0x134 bits 16-23, the native clock of the packet's end in 0x018/0x01C, its RSSI in
// 0x200 and 0x90 in 0x100. Without one the window ends at its close with 0x100 at 0; a
// device packet over 64 bytes is no packet; 0xE0 ends at its start.
TEST(BtBasebandAnt, ReceiveWindowTakesADevicesPacketForItsSyncWord) {
  Baseband t;
  struct Window {
    double open, close;
    uint8_t rf, sync[2];
  };
  std::vector<Window> asked;
  size_t answer_bytes = 9;
  t.bb.add_ant_talker([&](double open, double close, uint8_t rf, const uint8_t sync[2], BtBaseband::AntAir* out) {
    asked.push_back({open, close, rf, {sync[0], sync[1]}});
    if (!answer_bytes) return false;
    out->start_us = open + 100;
    out->bytes.assign(answer_bytes, 0x3c);
    out->rssi = -40;
    return true;
  });
  t.wr(0x380, 57);
  t.wr(0x0b8, 500);
  t.wr(0x0d0, 0xa5c3);
  t.wr(0x0a0, BtBaseband::kOpAntReceive);
  t.run_to(kFrame);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_DOUBLE_EQ(asked[0].open, 1250.0);
  EXPECT_DOUBLE_EQ(asked[0].close, 1750.0);
  EXPECT_EQ(asked[0].rf, 57);
  EXPECT_EQ(asked[0].sync[0], 0xa5);
  EXPECT_EQ(asked[0].sync[1], 0xc3);
  // The packet starts 100 us in and lasts (2 + 9) x 8 = 88 us: it ends at 1,438 us,
  // counter tick 27,609.6, the nearest tick 27,610.
  const uint64_t end = 27610;
  t.run_to(end - 1);
  EXPECT_FALSE(ended(t));
  t.run_to(end);
  EXPECT_TRUE(ended(t));
  EXPECT_EQ(t.bb.ant_windows(), 1u);
  EXPECT_EQ(std::memcmp(xm(t, 0x874, 9), std::vector<uint8_t>(9, 0x3c).data(), 9), 0);
  EXPECT_EQ(t.rd(0x134), 9u << 16);
  EXPECT_EQ(t.rd(0x018), static_cast<uint32_t>(end / 6000));
  EXPECT_EQ(t.rd(0x01c), static_cast<uint32_t>(end % 6000 * 5 / 6));
  EXPECT_EQ(t.rd(0x200), 0xd8u);
  EXPECT_EQ(t.rd(0x100), 0x90u);

  // No packet, then one of 65 bytes: each window ends at its close, 500 us after the
  // next frame boundary, with 0x100 at 0.
  uint64_t frame = 2 * kFrame;
  for (size_t bytes : {size_t{0}, size_t{65}}) {
    answer_bytes = bytes;
    t.wr(0x008, 0x10);
    t.wr(0x0a0, BtBaseband::kOpAntReceive);
    t.run_to(frame + 500 * 192 / 10 - 1);
    EXPECT_FALSE(ended(t)) << bytes;
    t.run_to(frame + 500 * 192 / 10);
    EXPECT_TRUE(ended(t)) << bytes;
    EXPECT_EQ(t.rd(0x100), 0u) << bytes;
    frame += kFrame;
  }
  asked.clear();
  t.wr(0x008, 0x10);
  t.wr(0x0a0, BtBaseband::kOpAntIdle);
  t.run_to(frame - 1);
  EXPECT_FALSE(ended(t));
  t.run_to(frame);
  EXPECT_TRUE(ended(t)) << "a refused window ends at its start";
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(t.bb.ant_windows(), 3u);
}

// The LE event timer (0x348, v/2 us): from now without an armed operation; from an
// armed ANT operation's start, and never before that operation's end (status bit 4
// first); 0 stops it.
TEST(BtBasebandAnt, EventTimerWaitsForTheOperationsEnd) {
  Baseband t;
  t.wr(0x348, 200);  // 100 us
  t.run_to(1920 - 1);
  EXPECT_EQ(t.rd(0x008) & 2, 0u);
  t.run_to(1920);
  EXPECT_EQ(t.rd(0x008) & 2, 2u);
  t.wr(0x008, 2);
  t.wr(0x348, 200);
  t.wr(0x348, 0);
  t.run_to(10000);
  EXPECT_EQ(t.rd(0x008) & 2, 0u) << "stopped";

  uint8_t* x = xm(t, 0, 0x14 + 13);
  x[0x00e] = 13;  // 15 bytes on the air: 120 us from the frame at 24000
  t.wr(0x0a0, BtBaseband::kOpAntTransmit);
  t.wr(0x348, 2);  // 1 us after the operation's start, but it is still on the air then
  const uint64_t end = kFrame + 12 * kTicksPerUs10;
  t.run_to(end);
  EXPECT_TRUE(ended(t));
  EXPECT_EQ(t.rd(0x008) & 2, 0u);
  t.run_to(end + 18);
  EXPECT_EQ(t.rd(0x008) & 2, 0u);
  t.run_to(end + 19);
  EXPECT_EQ(t.rd(0x008) & 2, 2u) << "1 us after the end";
}

}  // namespace

// A page train's slot (mode 0x21, op A and op B 0x41): two IDs, the second at the
// half slot on the train's next frequency; the receive slot (op A and op B 0x44)
// hears the answer to either ID, the second's half a slot later (receive time 312 us).
// Clocks on both sides of the train's wrap (X position 15 to 0, at 0x1000) are taken.
TEST(BtBasebandModel, ATrainSlotSendsTwoIdsAHalfSlotApartAndHearsTheAnswerToEither) {
  const uint32_t address = 0x0A123456;  // LAP 0x123456, UAP 0x0A
  for (const uint32_t slot : {4u, 0x1000u, 0x3018u, 0x301Cu, 0x7FF8u}) {
    for (const bool answer_second : {false, true}) {
      SCOPED_TRACE(testing::Message() << "slot " << slot << (answer_second ? " second" : " first"));
      Baseband t;
      t.command(0x2101f, {slot - 4, 0});  // the activity clock reaches `slot` at tick 4
      const uint32_t X = sim::kBtExchangeBase;
      const uint64_t sync = 0x4E7A2CCE331A3AE2ull;
      t.mem.write(X + 0x004, 4, static_cast<uint32_t>(sync));
      t.mem.write(X + 0x008, 4, static_cast<uint32_t>(sync >> 32));
      t.mem.write(X + 0x00C, 4, 0x44);  // an ID
      t.mem.write(X + 0x430, 4, 0x00040008);
      t.mem.write(X + 0x434, 4, 0);
      t.wr(0x150, X + 0x430);
      t.wr(0x060, address);
      t.wr(0x068, 0x21);
      const uint8_t first = sim::btair::train_channel(address & 0x0FFFFFFF, train_x(slot), 0);
      const uint8_t second = sim::btair::train_channel(address & 0x0FFFFFFF, train_x(slot + 1), 0);
      t.mem.write(0xfb4afffc, 4, 0x0100u | first);
      int answered = -1;
      t.bb.add_peer(sync, sim::BtBaseband::kAnyChannel,
                    [&](const sim::BtBaseband::SentPacket& p, sim::BtBaseband::Answer*) {
                      const bool is_second = p.channel == second && (p.activity_clock & 1);
                      if (is_second != answer_second) return false;
                      answered = is_second;
                      return true;
                    });
      t.run_to(3 * kTick + 100);
      t.wr(0x0A4, 0x41);
      t.wr(0x0A0, 0x41);
      t.run_to(5 * kTick + 2000);  // the second ID's 72 bits are out
      ASSERT_EQ(t.bb.sent().size(), 2u);
      EXPECT_EQ(t.bb.sent()[0].activity_clock, slot);
      EXPECT_EQ(t.bb.sent()[0].channel, first);
      EXPECT_EQ(t.bb.sent()[1].activity_clock, slot + 1);
      EXPECT_EQ(t.bb.sent()[1].start - t.bb.sent()[0].start, 2 * kTick / 2);
      EXPECT_EQ(t.bb.sent()[1].channel, second);
      EXPECT_EQ(answered, answer_second ? 1 : 0);
      EXPECT_EQ(t.rd(0x008) & 0x10, 0x10u) << "the slot's transmission ended";
      // The receive slot, both halves.
      t.wr(0x0B8, 0);
      t.wr(0x0A4, 0x44);
      t.wr(0x0A0, 0x44);
      constexpr uint64_t kHeaderIn = 126 * 192 / 10;
      const uint64_t heard_at = 6 * kTick + (answer_second ? kTick : 0) + kHeaderIn;
      t.run_to(heard_at - 1);
      EXPECT_EQ(t.rd(0x008) & 4, 0u);
      t.run_to(heard_at);
      EXPECT_EQ(t.rd(0x008) & 4, 4u);
      EXPECT_EQ(t.rd(0x100) & 0x90, 0x90u) << "an ID heard";
      EXPECT_EQ(t.rd(0x12C), answer_second ? 312u : 0u);
    }
  }
}
