// The simulated ANT device on its own and against a second one in the chip's place:
// the packet format (CRC-16 CCITT-FALSE from 0xFFFF over the network value and the
// payload, bit-reversed bytes, whitening above 13 bytes), the master's period and its
// window, CRC errors, and bursts (plain and advanced, with the hop list) between a
// master and a slave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_ant_device.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::AntDevice;

uint8_t rev(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r << 1 | (b >> i & 1));
  return r;
}

AntDevice::Config config(bool master) {
  AntDevice::Config c;
  c.master = master;
  c.rf = 57;
  c.network = 0x1234;
  c.device_number = 0xBEEF;
  c.device_type = 0x78;
  c.transmission_type = 0x05;
  c.period = 8192;
  return c;
}

// CRC-16/CCITT-FALSE's check value, the record's layout, the sync word (each byte of
// the network value reversed, high byte first), the air bytes and their decoding.
TEST(AntDevice, PacketFormat) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(AntDevice::crc16(0xFFFF, check, 9), 0x29B1);
  EXPECT_EQ(AntDevice::crc16(0xFFFF, check, 0), 0xFFFF);
  const uint8_t with_crc[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0x29, 0xB1};
  EXPECT_EQ(AntDevice::crc16(0xFFFF, with_crc, 11), 0) << "a message and its CRC leave no remainder";

  const AntDevice d(config(true));
  EXPECT_EQ(d.frequency_mhz(), 2457u);
  EXPECT_EQ(d.sync_word(), (Bytes{rev(0x12), rev(0x34)}));
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes rec = d.record(0xA0, data);
  EXPECT_EQ(rec, (Bytes{0xEF, 0xBE, 0x78, 0x05, 0xA0, 1, 2, 3, 4, 5, 6, 7, 8}));

  // On the air: the bytes reversed, the CRC (from 0xFFFF over 34 12, then the
  // record) high byte first, reversed too.
  const Bytes air = d.air(rec);
  ASSERT_EQ(air.size(), 15u);
  Bytes crc_in = {0x34, 0x12};
  crc_in.insert(crc_in.end(), rec.begin(), rec.end());
  const uint16_t crc = AntDevice::crc16(0xFFFF, crc_in.data(), crc_in.size());
  for (size_t i = 0; i < 13; ++i) EXPECT_EQ(air[i], rev(rec[i])) << i;
  EXPECT_EQ(air[13], rev(static_cast<uint8_t>(crc >> 8)));
  EXPECT_EQ(air[14], rev(static_cast<uint8_t>(crc)));
  EXPECT_EQ(d.decode(air, 13), rec);
  Bytes bad = air;
  bad[3] ^= 0x01;
  EXPECT_FALSE(d.decode(bad, 13));
  EXPECT_FALSE(d.decode(Bytes(air.begin(), air.end() - 1), 13)) << "one byte short";
  AntDevice::Config other = config(true);
  other.network = 0x1235;
  EXPECT_FALSE(AntDevice(other).decode(air, 13)) << "another network's CRC";

  // Above 13 bytes the payload is whitened before the CRC; 13 bytes or fewer are not.
  const Bytes w = AntDevice::whitening();
  ASSERT_EQ(w.size(), 30u);
  Bytes longer(22);
  for (size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<uint8_t>(0x30 + i);
  const Bytes lair = d.air(longer);
  ASSERT_EQ(lair.size(), 24u);
  for (size_t i = 0; i < 22; ++i) EXPECT_EQ(lair[i], rev(static_cast<uint8_t>(longer[i] ^ w[i]))) << i;
  EXPECT_EQ(d.decode(lair, 22), longer);
  EXPECT_NE(d.decode(lair, 22, false), longer);
  const Bytes plain = d.air(longer, false);
  for (size_t i = 0; i < 22; ++i) EXPECT_EQ(plain[i], rev(longer[i])) << i;
  EXPECT_EQ(d.decode(plain, 22, false), longer);
  Bytes forty(40, 0);  // past the table's 30 bytes: the rest goes as it is
  const Bytes fair = d.air(forty);
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(fair[i], rev(i < 30 ? w[i] : 0)) << i;
  EXPECT_EQ(d.decode(fair, 40), forty);
  const Bytes fourteen(14, 0);
  EXPECT_EQ(d.air(fourteen)[13], rev(w[13]));
}

// The whitening sequence of x^7 + x^6 + 1: 127 bits before it repeats, 64 ones in them.
TEST(AntDevice, WhiteningIsTheSevenBitSequence) {
  const Bytes w = AntDevice::whitening();
  std::vector<int> bits;
  for (uint8_t b : w)
    for (int i = 7; i >= 0; --i) bits.push_back(b >> i & 1);
  ASSERT_EQ(bits.size(), 240u);
  for (size_t i = 0; i + 127 < bits.size(); ++i) EXPECT_EQ(bits[i], bits[i + 127]) << i;
  int ones = 0;
  for (size_t i = 0; i < 127; ++i) ones += bits[i];
  EXPECT_EQ(ones, 64);
  for (size_t i = 7; i < bits.size(); ++i) EXPECT_EQ(bits[i], bits[i - 7] ^ bits[i - 6]) << i;
  // Seeded with 0x5B (1011011): the outputs are bit 6 ^ bit 5, then bit 5 ^ bit 4, ...
  EXPECT_EQ(bits[0], 1 ^ 0);
  EXPECT_EQ(bits[1], 0 ^ 1);
  EXPECT_EQ(bits[2], 1 ^ 1);
}

// A master sends every period (8192 / 32768 s) from its first packet; a window gets the
// packet that starts in it, the ones before it are gone; wrong channel or sync word,
// or silence, sends nothing but the period runs on. Its packets carry flags | 0x0A.
TEST(AntDevice, MasterPeriodAndWindows) {
  AntDevice m(config(true));
  AntDevice s(config(false));
  const uint8_t data[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  m.set_data(0x00, data);
  m.start(1000);
  EXPECT_DOUBLE_EQ(m.period_us(), 250000.0);
  const Bytes sync = m.sync_word();
  EXPECT_FALSE(m.transmit_in(0, 998, 57, sync.data())) << "before its first packet";
  auto p = m.transmit_in(999, 1100, 57, sync.data());
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->start_us, 1000.0);
  EXPECT_EQ(p->rf, 57);
  EXPECT_EQ(p->sync, sync);
  s.hear(*p);
  ASSERT_EQ(s.heard().size(), 1u);
  EXPECT_EQ(s.heard()[0], m.record(0x0A, data));
  EXPECT_EQ(s.acks_sent(), 0u);
  EXPECT_FALSE(s.transmit_in(1500, 2000, 57, sync.data())) << "a broadcast is not answered";

  // Two periods missed: the window at the third gets it.
  p = m.transmit_in(751000 - 1, 751001, 57, sync.data());
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->start_us, 751000.0);
  const uint8_t wrong_sync[2] = {sync[0], static_cast<uint8_t>(sync[1] ^ 1)};
  EXPECT_FALSE(m.transmit_in(1001000 - 1, 1001000 + 1, 58, sync.data()));
  EXPECT_FALSE(m.transmit_in(1251000 - 1, 1251000 + 1, 57, wrong_sync));
  m.set_silent(true);
  EXPECT_FALSE(m.transmit_in(1501000 - 1, 1501000 + 1, 57, sync.data()));
  m.set_silent(false);
  p = m.transmit_in(1751000 - 1, 1751000 + 1, 57, sync.data());
  ASSERT_TRUE(p);
  EXPECT_DOUBLE_EQ(p->start_us, 1751000.0);

  // What the slave does not hear: another channel or sync word; a CRC bit off counts.
  AntDevice::AirPacket q = *p;
  q.rf = 58;
  s.hear(q);
  q = *p;
  q.sync = {sync[0], static_cast<uint8_t>(sync[1] ^ 1)};
  s.hear(q);
  q.sync = {sync[0]};
  s.hear(q);
  EXPECT_EQ(s.heard().size(), 1u);
  EXPECT_EQ(s.bad_crc(), 0u);
  m.flip_crc_bits(2);
  for (int i = 0; i < 3; ++i) {
    p = m.transmit_in(2001000 + 250000.0 * i - 1, 2001000 + 250000.0 * i + 1, 57, sync.data());
    ASSERT_TRUE(p);
    s.hear(*p);
  }
  EXPECT_EQ(s.bad_crc(), 2u);
  EXPECT_EQ(s.heard().size(), 2u);
  m.flip_crc_mask(0x2);  // the second from now
  for (int i = 3; i < 5; ++i) {
    p = m.transmit_in(2001000 + 250000.0 * i - 1, 2001000 + 250000.0 * i + 1, 57, sync.data());
    ASSERT_TRUE(p);
    s.hear(*p);
  }
  EXPECT_EQ(s.bad_crc(), 3u);
  EXPECT_EQ(s.heard().size(), 3u);
  m.flip_crc_bits(40);
  p = m.transmit_in(2001000 + 250000.0 * 5 - 1, 2001000 + 250000.0 * 5 + 1, 57, sync.data());
  s.hear(*p);
  EXPECT_EQ(s.bad_crc(), 4u);

  // A fast clock: 100 ppm shortens nothing, lengthens the period by 25 us.
  AntDevice f(config(true));
  f.start(0, 100);
  EXPECT_DOUBLE_EQ(f.period_us(), 250025.0);
  ASSERT_TRUE(f.transmit_in(-1, 1, 57, sync.data()));
  EXPECT_FALSE(f.transmit_in(250000 - 1, 250000 + 1, 57, sync.data()));
  EXPECT_TRUE(f.transmit_in(250025 - 1, 250025 + 1, 57, sync.data()));
}

// The master side of a device against a slave device: each master packet into the
// window 2 ms after the last exchange, the slave's answer 1 ms after each packet.
struct Pair {
  AntDevice m, s;
  double t = 1000;
  uint32_t exchanges = 0;
  Pair(const AntDevice::Config& mc, const AntDevice::Config& sc) : m(mc), s(sc) { m.start(1000); }
  bool step() {
    const Bytes sync = m.sync_word();
    // The next packet due into this window, else the master's next period.
    std::optional<AntDevice::AirPacket> p = m.transmit_in(t - 1, t + 500, m.rf_now(), sync.data());
    if (!p) p = m.transmit_in(t - 1, t + 260000, m.rf_now(), sync.data());
    if (!p) return false;
    ++exchanges;
    s.hear(*p);
    const std::optional<AntDevice::AirPacket> a = s.transmit_in(p->start_us + 1000, p->start_us + 1500, s.rf_now(), sync.data());
    if (a) m.hear(*a);
    t = p->start_us + 2000;
    return true;
  }
};

// A burst of 20 bytes: three packets (flags 0x82, the first exchange's with 0x08, the
// sequence bit toggled for each new one, 0x20 on the last), each acknowledged by the
// slave with R ^ 0x50 less bits 0-3; the slave takes each 8 bytes once.
TEST(AntDevice, BurstFromMasterToSlave) {
  Pair x(config(true), config(false));
  Bytes data(20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
  x.m.send_burst(data);
  while (!x.m.burst_done() && x.exchanges < 20) ASSERT_TRUE(x.step());
  EXPECT_TRUE(x.m.burst_done());
  EXPECT_FALSE(x.m.burst_failed());
  EXPECT_EQ(x.m.burst_packets_sent(), 3u);
  ASSERT_EQ(x.s.heard().size(), 3u);
  EXPECT_EQ(x.s.heard()[0][4], 0x8A);
  EXPECT_EQ(x.s.heard()[1][4], 0x92);
  EXPECT_EQ(x.s.heard()[2][4], 0xA2);
  ASSERT_EQ(x.m.heard().size(), 3u);
  EXPECT_EQ(x.m.heard()[0][4], 0xD0);
  EXPECT_EQ(x.m.heard()[1][4], 0xC0);
  EXPECT_EQ(x.m.heard()[2][4], 0xF0);
  EXPECT_EQ(x.s.acks_sent(), 3u);
  EXPECT_EQ(x.m.acks_received(), 2u) << "acknowledgements with the sequence bit set";
  const std::vector<Bytes> want = {Bytes(data.begin(), data.begin() + 8), Bytes(data.begin() + 8, data.begin() + 16),
                                   Bytes{17, 18, 19, 20, 0, 0, 0, 0}};
  EXPECT_EQ(x.s.burst_received(), want);
  EXPECT_EQ(x.s.bursts_completed(), 1u);

  // A lost acknowledgement: the packet goes again with the same sequence bit and the
  // slave does not take it twice.
  Pair y(config(true), config(false));
  y.m.send_burst(Bytes(16, 7));
  ASSERT_TRUE(y.step());
  y.s.set_mute(false);
  // The slave hears the second packet but its answer is lost.
  const Bytes sync = y.m.sync_word();
  auto p = y.m.transmit_in(y.t - 1, y.t + 500, 57, sync.data());
  ASSERT_TRUE(p);
  y.s.hear(*p);
  ASSERT_TRUE(y.s.transmit_in(p->start_us + 1000, p->start_us + 1500, 57, sync.data()));
  // No acknowledgement: the master's next window is its period's packet again.
  y.t = p->start_us + 2000;
  while (!y.m.burst_done() && y.exchanges < 20) ASSERT_TRUE(y.step());
  EXPECT_TRUE(y.m.burst_done());
  EXPECT_EQ(y.m.burst_packets_sent(), 3u);
  EXPECT_EQ(y.s.burst_received().size(), 2u);
  EXPECT_EQ(y.s.bursts_completed(), 1u);
}

// A slave that never answers: the master repeats the first packet `retries` times more
// and gives up.
TEST(AntDevice, BurstFailsAfterItsRetries) {
  Pair x(config(true), config(false));
  x.s.set_mute(true);
  x.m.send_burst(Bytes(8, 1), 2);
  // The master only learns of a repeat from a NAK: feed it the slave's answers by hand.
  const Bytes sync = x.m.sync_word();
  const uint8_t zero[8] = {};
  for (int i = 0; i < 3; ++i) {
    auto p = x.m.transmit_in(x.t - 1, x.t + 500, 57, sync.data());
    ASSERT_TRUE(p) << i;
    // The first at the period (0x08), the repeats into the next window.
    EXPECT_EQ(x.s.decode(p->air, 13).value()[4], i == 0 ? 0xAA : 0xA2) << i;
    AntDevice::AirPacket nak = *p;
    nak.air = x.s.air(x.s.record(0xC0, zero));  // asks for sequence 0 again
    x.m.hear(nak);
    EXPECT_EQ(x.m.burst_failed(), i == 2) << i;
    x.t = p->start_us + 250000;
  }
  EXPECT_FALSE(x.m.burst_done());
  EXPECT_TRUE(x.s.heard().empty());
}

// An advanced burst: the first 8 bytes as a burst packet, the slave's capabilities
// (0x22, its maximum 2, hopping), the master's offer (0x20, the smaller maximum,
// hopping when both have it), the hop list (0x23 0xFE and six channels) and its 0x24
// answer, then the rest in packets of 16 data bytes (byte 5 0, or 0x10 | entries for a
// short last one) on the hop list's channels; both sides hop together.
TEST(AntDevice, AdvancedBurstWithHopping) {
  AntDevice::Config sc = config(false);
  sc.adv_max_size = 2;
  sc.adv_hopping = true;
  Pair x(config(true), sc);
  Bytes data(8 + 40);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x40 + i);
  const Bytes hops = {3, 10, 20, 30, 40, 50};
  x.m.send_advanced_burst(data, 3, true, hops);
  std::vector<uint8_t> rfs;
  while (!x.m.burst_done() && x.exchanges < 40) {
    rfs.push_back(x.m.rf_now());
    ASSERT_TRUE(x.step());
    EXPECT_EQ(x.m.rf_now(), x.s.rf_now()) << "after exchange " << x.exchanges;
  }
  ASSERT_TRUE(x.m.burst_done());
  EXPECT_EQ(x.s.adv_agreed_size(), 2u);
  EXPECT_TRUE(x.s.adv_hopping());
  EXPECT_EQ(x.s.hop_list(), hops);
  ASSERT_GE(x.s.heard().size(), 3u);
  EXPECT_EQ(x.s.heard()[1][5], 0x20);
  EXPECT_EQ(x.s.heard()[1][6], 2);
  EXPECT_EQ(x.s.heard()[1][7], 1);
  EXPECT_EQ(x.s.heard()[2][5], 0x23);
  EXPECT_EQ(Bytes(x.s.heard()[2].begin() + 6, x.s.heard()[2].end()), (Bytes{0xFE, 3, 10, 20, 30, 40, 50}));
  EXPECT_EQ(x.m.heard()[0][5], 0x22);
  EXPECT_EQ(x.m.heard()[0][6], 2);
  EXPECT_EQ(x.m.heard()[0][7], 1);
  EXPECT_EQ(Bytes(x.m.heard()[0].begin() + 8, x.m.heard()[0].end()), Bytes(5, 0));
  EXPECT_EQ(x.m.heard()[2][5], 0x24);
  // The data: 8 bytes, then 40 in packets of 16, 16 and 8 (the last short: 0x11).
  std::vector<Bytes> want = {Bytes(data.begin(), data.begin() + 8)};
  for (size_t at = 8; at < data.size(); at += 8) want.emplace_back(data.begin() + at, data.begin() + at + 8);
  EXPECT_EQ(x.s.burst_received(), want);
  EXPECT_EQ(x.s.bursts_completed(), 1u);
  const Bytes& last = x.s.heard().back();
  ASSERT_EQ(last.size(), 6u + 16);
  EXPECT_EQ(last[5], 0x11);
  EXPECT_EQ(last[4] & 0x20, 0x20);
  EXPECT_EQ(x.s.heard()[3][5], 0) << "a full packet";
  // Channels: the first packets on the own channel, the agreed ones on the list, the
  // counter 0xFE and 0xFF on the own channel, then 0, 1, 2, ...
  ASSERT_GE(rfs.size(), 6u);
  EXPECT_EQ(rfs[0], 57);
  EXPECT_EQ(rfs[1], 57);
  EXPECT_EQ(rfs[2], 57);
  EXPECT_EQ(x.m.rf_now(), 57) << "back on its own channel";
  EXPECT_EQ(x.s.rf_now(), 57);
  bool hopped = false;
  for (uint8_t rf : rfs) hopped |= rf == 3 || rf == 10;
  EXPECT_TRUE(hopped);

  // Without hopping on either side: no hop list, the agreed packets on the own channel.
  AntDevice::Config nc = config(false);
  nc.adv_max_size = 4;
  nc.adv_hopping = false;
  Pair y(config(true), nc);
  y.m.send_advanced_burst(data, 3, true, hops);
  while (!y.m.burst_done() && y.exchanges < 40) {
    EXPECT_EQ(y.m.rf_now(), 57);
    ASSERT_TRUE(y.step());
  }
  ASSERT_TRUE(y.m.burst_done());
  EXPECT_EQ(y.s.adv_agreed_size(), 3u);
  EXPECT_FALSE(y.s.adv_hopping());
  EXPECT_EQ(y.s.burst_received(), want);

  // A slave without advanced bursts: the rest goes as a plain burst.
  Pair z(config(true), config(false));
  z.m.send_advanced_burst(data, 3, true, hops);
  while (!z.m.burst_done() && z.exchanges < 40) ASSERT_TRUE(z.step());
  ASSERT_TRUE(z.m.burst_done());
  EXPECT_EQ(z.s.burst_received(), want);
  EXPECT_EQ(z.m.burst_packets_sent(), 6u);
}

// A plain burst packet whose data starts with an advanced-burst command byte is data:
// only packets from the transmit buffer (flag bit 0) negotiate.
TEST(AntDevice, PlainBurstDataIsNotANegotiation) {
  AntDevice s(config(false));
  const AntDevice m(config(true));
  for (uint8_t first : {uint8_t{0x20}, uint8_t{0x23}}) {
    const uint8_t data[8] = {first, 4, 1, 0, 0, 0, 0, 0};
    AntDevice::AirPacket p;
    p.rf = 57;
    p.sync = m.sync_word();
    p.air = m.air(m.record(first == 0x20 ? 0x8A : 0x9A, data));  // sequence 0, then 1
    s.hear(p);
  }
  ASSERT_EQ(s.burst_received().size(), 2u);
  EXPECT_EQ(s.burst_received()[0][0], 0x20);
  EXPECT_EQ(s.burst_received()[1][0], 0x23);
  EXPECT_EQ(s.adv_agreed_size(), 0u);
  EXPECT_TRUE(s.hop_list().empty());
}

}  // namespace
