// The LE air coding against independent bitwise forms of the CRC-24 and
// whitening registers (position arrays shifted as the Core's figures draw them),
// the channel table, the access-address rules, and tshark's LE dissector, which
// recomputes every CRC of the capture.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "chip_bt_air_le.h"

namespace {

using namespace sim::bleair;
using bt_air_test::run;

// The CRC register as 24 positions: the data bit XOR position 23 feeds position
// 0 and is added into the inputs of positions 1, 3, 4, 6, 9 and 10. Sent from
// position 23 down to 0.
std::vector<uint8_t> reference_crc_bits(uint32_t init, const std::vector<uint8_t>& pdu) {
  std::array<uint8_t, 24> s{};
  for (int i = 0; i < 24; ++i) s[i] = init >> i & 1;
  for (uint8_t byte : pdu) {
    for (int b = 0; b < 8; ++b) {
      const uint8_t fb = s[23] ^ (byte >> b & 1);
      for (int i = 23; i > 0; --i) s[i] = s[i - 1];
      s[0] = fb;
      for (int i : {1, 3, 4, 6, 9, 10}) s[i] ^= fb;
    }
  }
  std::vector<uint8_t> out;
  for (int i = 23; i >= 0; --i) out.push_back(s[i]);
  return out;
}

// The whitening register as 7 positions: position 6's output is added to the
// data bit, enters position 0 and is added into position 4's input.
std::vector<uint8_t> reference_whitening(uint8_t channel, size_t n) {
  std::array<uint8_t, 7> s{};
  s[0] = 1;
  for (int i = 1; i <= 6; ++i) s[i] = channel >> (6 - i) & 1;
  std::vector<uint8_t> out;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t o = s[6];
    out.push_back(o);
    for (int i = 6; i > 0; --i) s[i] = s[i - 1];
    s[0] = o;
    s[4] ^= o;
  }
  return out;
}

TEST(BleAir, Crc24AndWhiteningEqualTheBitwiseRegisters) {
  std::mt19937 rng(52);
  for (int round = 0; round < 300; ++round) {
    const uint32_t init = round == 0 ? kAdvCrcInit : rng() & 0xFFFFFF;
    std::vector<uint8_t> pdu(2 + rng() % 40);
    for (uint8_t& b : pdu) b = static_cast<uint8_t>(rng());
    uint8_t bytes[3];
    crc24_bytes(crc24(init, pdu.data(), pdu.size()), bytes);
    EXPECT_EQ(sim::btair::to_bits(bytes, 3), reference_crc_bits(init, pdu)) << round;
  }
  for (uint8_t ch = 0; ch < 40; ++ch) {
    Bits zeros(300, 0);
    whiten(zeros, ch);
    EXPECT_EQ(zeros, reference_whitening(ch, 300)) << int{ch};
  }
  // The sequence repeats every 127 bits and differs between channels.
  const std::vector<uint8_t> w = reference_whitening(5, 254);
  EXPECT_TRUE(std::equal(w.begin(), w.begin() + 127, w.begin() + 127));
  EXPECT_NE(reference_whitening(5, 64), reference_whitening(6, 64));
}

TEST(BleAir, ChannelTableAndAccessAddressRules) {
  const std::pair<uint8_t, uint32_t> map[] = {{0, 4}, {10, 24}, {11, 28}, {36, 78}, {37, 2}, {38, 26}, {39, 80}};
  for (auto [index, rf] : map) {
    EXPECT_EQ(rf_of_index(index), rf);
    EXPECT_EQ(index_of_rf(rf), index);
  }
  EXPECT_EQ(index_of_rf(3), 255);
  struct Case {
    uint32_t aa;
    bool valid;
  };
  const Case cases[] = {
      {0x50654c4b, true},          // alternating enough, no long run
      {kAdvAccessAddress, false},  // the advertising address
      {kAdvAccessAddress ^ 0x00010000, false},  // one bit from it
      {0x5a5a5a5a, false},                      // four equal bytes
      {0x50654c7f, false},                      // seven ones in a row
      {0x55555555, false},                      // 31 transitions (and equal bytes)
      {0x5565a5a9, false},                      // 25 transitions
      {0x03a5694b, false},                      // bits 26-31 000000 and no transition there
      {0x0fa5694b, false},                      // one transition in the top six bits
      {0x2ea5694b, true},
  };
  for (const Case& c : cases) EXPECT_EQ(access_address_valid(c.aa), c.valid) << std::hex << c.aa;
}

TEST(BleAir, EncodedPacketsDecodeOnlyWithTheirChannelAddressAndCrc) {
  Packet p;
  p.pdu = adv_pdu(kAdvInd, true, false, {0x11, 0x22, 0x33, 0x44, 0x55, 0xC6, 2, 1, 6});
  p.channel = 38;
  const Bits air = encode(p);
  ASSERT_EQ(air.size(), (1 + 4 + p.pdu.size() + 3) * 8);
  EXPECT_EQ(sim::btair::from_bits(air, 0, 8), 0xAAu);  // the advertising address starts with 0
  Decoded d = decode(air, kAdvAccessAddress, kAdvCrcInit, 38);
  EXPECT_TRUE(d.sync && d.crc_ok);
  EXPECT_EQ(d.pdu, p.pdu);
  EXPECT_FALSE(decode(air, kAdvAccessAddress, kAdvCrcInit, 37).crc_ok);  // another channel's whitening
  EXPECT_FALSE(decode(air, kAdvAccessAddress, 0x123456, 38).crc_ok);
  EXPECT_FALSE(decode(air, 0x50654c4b, kAdvCrcInit, 38).sync);
  EXPECT_FALSE(decode(encode(p, true), kAdvAccessAddress, kAdvCrcInit, 38).crc_ok);
  // A length longer than the receiver takes is not taken.
  EXPECT_FALSE(decode(air, kAdvAccessAddress, kAdvCrcInit, 38, 8).crc_ok);
}

// A capture of advertising, a CONNECT_REQ and data PDUs on the connection it
// makes: tshark recomputes the advertising channel's CRCs and takes the data
// channel's judgement from the record (it does not recompute those), and finds
// no malformed frame and only the CRC error marked as one.
TEST(BleAir, TsharkChecksTheCrcOfEveryRecord) {
  const std::string path = ::testing::TempDir() + "ble_air_test.pcap";
  const std::vector<uint8_t> adva = {0x11, 0x22, 0x33, 0x44, 0x55, 0xC6};
  const std::vector<uint8_t> inita = {0x66, 0x77, 0x88, 0x99, 0xAA, 0x0B};
  const uint32_t aa = 0x50654c4b;
  const uint32_t crc_init = 0x9A3F21;
  {
    LePcap pcap(path);
    ASSERT_TRUE(pcap.ok());
    Packet adv;
    adv.pdu = adv_pdu(kAdvInd, true, false, {0x11, 0x22, 0x33, 0x44, 0x55, 0xC6, 2, 1, 6, 3, 0xFF, 0x34, 0x12});
    pcap.write(adv, 1000);
    Packet req;
    std::vector<uint8_t> ll(inita.begin(), inita.end());
    ll.resize(12);
    std::copy(adva.begin(), adva.end(), ll.begin() + 6);
    const std::vector<uint8_t> lldata = {0x4b, 0x4c, 0x65, 0x50,           // access address
                                         0x21, 0x3F, 0x9A,                 // CRC init
                                         2,    0x05, 0x00, 0x06, 0x00,     // window size, offset, interval 6
                                         0x00, 0x00, 0x64, 0x00,           // latency, timeout 100
                                         0xFF, 0xFF, 0xFF, 0xFF, 0x1F,     // channel map
                                         0x05 | 5 << 5};                   // hop 5, SCA 5
    ll.insert(ll.end(), lldata.begin(), lldata.end());
    req.pdu = adv_pdu(kConnectReq, false, true, ll);
    req.channel = 38;
    pcap.write(req, 1200);
    Packet data;
    data.access_address = aa;
    data.crc_init = crc_init;
    data.channel = 5;
    data.pdu = data_pdu(2, false, false, false, {4, 0, 4, 0, 0x0A, 0x01, 0x00, 0x00});
    pcap.write(data, 9000, true);
    data.pdu = data_pdu(1, true, false, false, {});
    data.channel = 10;
    pcap.write(data, 9500, true);
    pcap.write(data, 9800, true, false);  // a CRC error as the receiver judged it
    EXPECT_EQ(pcap.records(), 5u);
  }
  EXPECT_EQ(run("tshark -r " + path + " -Y '_ws.malformed || btle.crc.incorrect' -T fields -e frame.number 2>/dev/null"),
            "5\n");
  EXPECT_EQ(run("tshark -r " + path +
                " -T fields -E separator=, -e btle_rf.channel -e btle.advertising_header.pdu_type "
                "-e btle.data_header.llid -e btle.crc.indeterminate 2>/dev/null"),
            "0,0x00,,\n12,0x05,,\n6,,0x02,\n11,,0x01,\n11,,0x01,\n");
}

}  // namespace
