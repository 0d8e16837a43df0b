// The air coding against an independent decoder (libbtbb, Debian's Bluetooth
// baseband library): sync words of many LAPs, every basic-rate ACL type at
// several lengths, clocks and UAPs decoded by it (HEC, whitening, FEC, CRC), and
// the errors it and our own decoder must see (one header triple bit, one bit per
// 2/3 codeword, a payload bit, a wrong UAP, a wrong LAP).
#include <gtest/gtest.h>

#include <btbb.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bt_air_test_support.h"
#include "chip_bt_air_code.h"
#include "chip_bt_air_edr.h"
#include "chip_bt_air_pcap.h"

namespace {

using namespace sim::btair;
using bt_air_test::run;

// libbtbb's view of the bits: the packet found by its access code, then header
// and payload decoded for the UAP at the clock. Its payload result is 10 for a
// good CRC (or a type without one), 2 for a CRC error, 0 when the 2/3 FEC failed.
struct Reference {
  bool found = false;
  int header = 0, payload = 0;
  uint8_t type = 0, lt_addr = 0, flags = 0;
  std::vector<uint8_t> bytes;  // payload header, payload, CRC
};
Reference reference(const Bits& air, uint32_t lap, uint8_t uap, uint32_t clock) {
  static const bool init = btbb_init(2) == 0;
  EXPECT_TRUE(init);
  Reference r;
  std::vector<char> stream(air.begin(), air.end());
  stream.resize(stream.size() + 200, 0);
  btbb_packet* pkt = nullptr;
  const int at = btbb_find_ac(stream.data(), 64, lap, 0, &pkt);
  if (at < 0 || !pkt) return r;
  r.found = true;
  btbb_packet_set_data(pkt, stream.data() + at, static_cast<int>(air.size()) + 100, 0, clock);
  btbb_packet_set_uap(pkt, uap);
  btbb_packet_set_flag(pkt, BTBB_UAP_VALID, 1);
  btbb_packet_set_flag(pkt, BTBB_CLK6_VALID, 1);
  btbb_packet_set_flag(pkt, BTBB_WHITENED, 1);
  r.header = btbb_decode_header(pkt);
  if (r.header) {
    r.type = btbb_packet_get_type(pkt);
    r.lt_addr = btbb_packet_get_lt_addr(pkt);
    r.flags = btbb_packet_get_header_flags(pkt);
    r.payload = btbb_decode_payload(pkt);
    std::vector<char> out(1100);
    const int n = btbb_get_payload_packed(pkt, out.data());
    for (int i = 0; i < n; ++i) r.bytes.push_back(static_cast<uint8_t>(out[i]));
  }
  btbb_packet_unref(pkt);
  return r;
}

TEST(BtAirCode, SyncWordsMatchTheReferenceForEveryLapTried) {
  std::mt19937 rng(47);
  std::vector<uint32_t> laps = {0x000000, 0x9E8B33, 0x9E8B00, 0xFFFFFF, 0x800000, 0x7FFFFF};
  for (int i = 0; i < 2000; ++i) laps.push_back(rng() & 0xFFFFFF);
  for (uint32_t lap : laps) ASSERT_EQ(sync_word(lap), btbb_gen_syncword(static_cast<int>(lap))) << std::hex << lap;
  // Preamble and trailer alternate and meet the sync word with a transition.
  for (uint32_t lap : {0x9E8B33u, 0x123456u}) {
    const Bits ac = access_code(lap);
    ASSERT_EQ(ac.size(), 72u);
    EXPECT_NE(ac[3], ac[4]);
    EXPECT_NE(ac[67], ac[68]);
    for (int i = 1; i < 4; ++i) EXPECT_NE(ac[i], ac[i - 1]);
    for (int i = 69; i < 72; ++i) EXPECT_NE(ac[i], ac[i - 1]);
  }
}

// Every basic-rate ACL type at its smallest, a middle and its largest payload,
// over clocks whose bits 1-6 take many values and several UAPs: the reference
// finds the packet, accepts the HEC, reads our header fields and payload bytes
// and finds the CRC good; our decoder gives the same.
TEST(BtAirCode, EveryAclTypeDecodesAtTheReferenceWithGoodHecAndCrc) {
  std::mt19937 rng(7);
  const uint32_t lap = 0x2A96EF;
  for (uint8_t type : {3, 4, 10, 11, 14, 15}) {
    const TypeInfo t = type_info(type);
    for (uint16_t len : {uint16_t{0}, uint16_t(t.max_payload / 2), t.max_payload}) {
      for (uint8_t uap : {0x00, 0x25, 0x47, 0xFF}) {
        const uint32_t clock = rng() & 0x0FFFFFFC;
        Packet p;
        p.header = {static_cast<uint8_t>(rng() % 8), type, static_cast<uint8_t>(rng() & 1),
                    static_cast<uint8_t>(rng() & 1), static_cast<uint8_t>(rng() & 1)};
        p.llid = static_cast<uint8_t>(1 + rng() % 2);
        for (uint16_t i = 0; i < len; ++i) p.payload.push_back(static_cast<uint8_t>(rng()));
        SCOPED_TRACE(testing::Message() << "type " << int(type) << " len " << len << " uap " << int(uap));
        const Bits air = encode(p, lap, uap, clock);
        const Reference r = reference(air, lap, uap, clock);
        ASSERT_TRUE(r.found);
        ASSERT_EQ(r.header, 1);
        EXPECT_EQ(r.type, type);
        EXPECT_EQ(r.lt_addr, p.header.lt_addr);
        EXPECT_EQ(r.flags, p.header.flow | p.header.arqn << 1 | p.header.seqn << 2);
        EXPECT_EQ(r.payload, 10);
        const size_t ph = t.two_byte_header ? 2 : 1;
        ASSERT_EQ(r.bytes.size(), ph + len + 2);
        EXPECT_EQ(r.bytes[0] & 3, p.llid);
        EXPECT_EQ(std::vector<uint8_t>(r.bytes.begin() + ph, r.bytes.begin() + ph + len), p.payload);
        const Decoded d = decode(air, lap, uap, clock);
        EXPECT_TRUE(d.sync && d.hec_ok && d.crc_ok);
        EXPECT_EQ(d.header.type, type);
        EXPECT_EQ(d.header.seqn, p.header.seqn);
        EXPECT_EQ(d.llid, p.llid);
        EXPECT_EQ(d.payload, p.payload);
      }
    }
  }
  // NULL and POLL carry a header only.
  for (uint8_t type : {0, 1}) {
    Packet p;
    p.header = {5, type, 1, 1, 0};
    const Bits air = encode(p, lap, 0x47, 0x100);
    EXPECT_EQ(air.size(), 126u);
    const Reference r = reference(air, lap, 0x47, 0x100);
    EXPECT_EQ(r.header, 1);
    EXPECT_EQ(r.type, type);
  }
}

// Errors, one table: what the reference and our decoder make of damaged bits.
TEST(BtAirCode, ErrorsAreSeenAsTheReferenceSeesThem) {
  const uint32_t lap = 0x9E8B33, clock = 0x1234566;
  const uint8_t uap = 0x47;
  struct Case {
    const char* what;
    uint8_t type;
    std::vector<size_t> flips;  // bit positions from the start of the access code
    uint8_t decode_uap;
    bool hec_ok, crc_ok;
    int ref_payload;
  };
  // Header bits start at 72 (54 bits); payload at 126.
  const std::vector<Case> cases = {
      {"one bit of a header triple", 11, {73}, uap, true, true, 10},
      {"two bits of one triple", 11, {72, 73}, uap, false, false, -1},
      {"one bit per 2/3 codeword", 10, {126, 141 + 3, 156 + 14}, uap, true, true, 10},
      {"a payload bit of DH3", 11, {126 + 40}, uap, true, false, 2},
      {"the CRC's last bit", 4, {126 + 8 + 80 + 15}, uap, true, false, 2},
      {"another UAP", 11, {}, static_cast<uint8_t>(uap ^ 0x10), false, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Packet p;
    p.header = {1, c.type, 1, 0, 1};
    for (int i = 0; i < 10; ++i) p.payload.push_back(static_cast<uint8_t>(0x30 + i));
    Bits air = encode(p, lap, uap, clock);
    for (size_t at : c.flips) air[at] ^= 1;
    const Decoded d = decode(air, lap, c.decode_uap, clock);
    EXPECT_TRUE(d.sync);
    EXPECT_EQ(d.hec_ok, c.hec_ok);
    EXPECT_EQ(d.crc_ok, c.crc_ok);
    const Reference r = reference(air, lap, c.decode_uap, clock);
    EXPECT_EQ(r.header, c.hec_ok ? 1 : 0);
    if (c.ref_payload >= 0) {
      EXPECT_EQ(r.payload, c.ref_payload);
    }
  }
  // Another LAP's access code is not ours (within 0 or 2 errors).
  Packet p;
  p.header = {1, 4, 1, 0, 0};
  const Bits air = encode(p, 0x123456, uap, clock);
  EXPECT_FALSE(decode(air, lap, uap, clock, 2).sync);
  EXPECT_FALSE(reference(air, lap, uap, clock).found);
}

// DV: the header as the reference reads it, then the 80-bit voice field, whitened
// in the header's run and never FEC-coded, then the data field (1-byte payload
// header, data, CRC-16 over both) whitened on from there and under FEC 2/3, at
// data lengths 0 to 9. (The reference decodes a DV's header but not its payload:
// the parts are built here from the checked pieces.) Damage to each part is seen
// where it is: a voice bit only in the voice, a data bit by the CRC.
TEST(BtAirCode, DvCarriesItsVoiceFieldAndItsCodedDataField) {
  std::mt19937 rng(8);
  const uint32_t lap = 0x2A96EF;
  const TypeInfo t = type_info(8);
  EXPECT_EQ(t.voice_bytes, 10);
  EXPECT_EQ(t.max_payload, 9);
  EXPECT_EQ(t.slots, 1);
  for (uint16_t n : {uint16_t{0}, uint16_t{4}, uint16_t{9}}) {
    for (uint8_t uap : {0x00, 0x47}) {
      SCOPED_TRACE(testing::Message() << "data " << n << " uap " << int(uap));
      const uint32_t clock = rng() & 0x0FFFFFFC;
      Packet p;
      p.header = {2, 8, 1, 1, 0};
      p.llid = 2;
      for (int i = 0; i < 10; ++i) p.voice.push_back(static_cast<uint8_t>(rng()));
      for (uint16_t i = 0; i < n; ++i) p.payload.push_back(static_cast<uint8_t>(rng()));
      const Bits air = encode(p, lap, uap, clock);
      const Reference r = reference(air, lap, uap, clock);
      ASSERT_TRUE(r.found);
      ASSERT_EQ(r.header, 1);
      EXPECT_EQ(r.type, 8);
      EXPECT_EQ(r.lt_addr, 2);
      // The expected bits: one whitening run over header, voice and data field.
      Bits field = to_bits(static_cast<uint32_t>(2 | 1 << 2 | n << 3), 8);
      const Bits data = to_bits(p.payload.data(), n);
      field.insert(field.end(), data.begin(), data.end());
      const Bits crc = to_bits(crc16(field, uap), 16);
      field.insert(field.end(), crc.begin(), crc.end());
      const Bits w = whitening(clock, 18 + 80 + field.size());
      Bits voice = to_bits(p.voice.data(), 10);
      for (size_t i = 0; i < 80; ++i) voice[i] ^= w[18 + i];
      for (size_t i = 0; i < field.size(); ++i) field[i] ^= w[98 + i];
      Bits want(air.begin(), air.begin() + 126);
      want.insert(want.end(), voice.begin(), voice.end());
      const Bits coded = fec23(field);
      want.insert(want.end(), coded.begin(), coded.end());
      EXPECT_EQ(air, want);
      EXPECT_EQ(air.size(), 72u + 54 + 80 + (8 + 8u * n + 16 + 9) / 10 * 15);
      const Decoded d = decode(air, lap, uap, clock);
      EXPECT_TRUE(d.hec_ok && d.crc_ok);
      EXPECT_EQ(d.voice, p.voice);
      EXPECT_EQ(d.payload, p.payload);
      EXPECT_EQ(d.llid, 2);
      Bits bad_voice = air;
      bad_voice[126 + 13] ^= 1;
      const Decoded dv = decode(bad_voice, lap, uap, clock);
      EXPECT_TRUE(dv.crc_ok) << "no check covers the voice";
      EXPECT_EQ(dv.voice[1], p.voice[1] ^ 0x20);
      EXPECT_EQ(dv.payload, p.payload);
      Bits bad_data = air;
      bad_data[206 + 3] ^= 1;
      bad_data[206 + 4] ^= 1;  // two bits of the first data codeword
      const Decoded dd = decode(bad_data, lap, uap, clock);
      EXPECT_FALSE(dd.crc_ok);
      EXPECT_EQ(dd.voice, p.voice);
    }
  }
  // A short voice field goes out padded with zeros.
  Packet p;
  p.header = {1, 8, 1, 0, 0};
  p.voice = {0x11, 0x22};
  const Decoded d = decode(encode(p, lap, 0x47, 0x200), lap, 0x47, 0x200);
  EXPECT_EQ(d.voice, (std::vector<uint8_t>{0x11, 0x22, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(d.crc_ok);
}

TEST(BtAirCode, RateTwoThirdsCorrectsOneErrorPerCodewordAndReportsTwo) {
  std::mt19937 rng(3);
  Bits data(100);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng() & 1);
  Bits coded = fec23(data);
  ASSERT_EQ(coded.size(), 150u);
  for (size_t w = 0; w < 10; ++w) coded[w * 15 + (w % 15)] ^= 1;
  uint32_t corrected = 0, failed = 0;
  EXPECT_EQ(unfec23(coded, &corrected, &failed), data);
  EXPECT_EQ(corrected, 10u);
  EXPECT_EQ(failed, 0u);
  coded[5] ^= 1;  // a second error in the first codeword
  (void)unfec23(coded, &corrected, &failed);
  EXPECT_EQ(corrected + failed, 10u);
  EXPECT_NE(unfec23(coded), data);
  // Whitening is its own inverse and depends on clock bits 1-6 only.
  Bits b = data;
  whiten(b, 0x7E);
  EXPECT_NE(b, data);
  whiten(b, 0x7E | 0x81);
  EXPECT_EQ(b, data);
}

// Air packets in a pcap of link type 255 decode with tshark's baseband dissector:

// EDR payloads: every EDR ACL type at length 0 and at its maximum travels with
// its 2-byte payload header and CRC and no FEC, whitened in the header's run; a
// flipped payload bit fails the CRC.
TEST(BtAirCode, EdrPayloadsCarryTheirHeaderAndCrcWithoutFec) {
  struct Edr {
    uint8_t type;
    uint16_t max;
    uint8_t slots;
  };
  const Edr kTypes[] = {{4, 54, 1}, {8, 83, 1}, {10, 367, 3}, {11, 552, 3}, {14, 679, 5}, {15, 1021, 5}};
  std::mt19937 rng(47);
  for (const Edr& e : kTypes) {
    const TypeInfo t = type_info(e.type, true);
    EXPECT_EQ(t.max_payload, e.max);
    EXPECT_EQ(t.slots, e.slots);
    EXPECT_FALSE(t.fec23);
    for (uint16_t n : {uint16_t{0}, e.max}) {
      SCOPED_TRACE(std::to_string(e.type) + " with " + std::to_string(n) + " bytes");
      Packet p;
      p.header = {3, e.type, 1, 1, 0};
      p.llid = 2;
      for (uint16_t i = 0; i < n; ++i) p.payload.push_back(static_cast<uint8_t>(rng()));
      const uint32_t clock = rng() & 0x0FFFFFFC;
      const Bits air = encode(p, 0x2A96EF, 0x47, clock, true);
      EXPECT_EQ(air.size(), 72u + 54 + 16 + 8u * n + 16);
      const Decoded d = decode_sync(air, sync_word(0x2A96EF), 0x47, clock, 0, true);
      ASSERT_TRUE(d.hec_ok);
      EXPECT_TRUE(d.crc_ok);
      EXPECT_EQ(d.header.type, e.type);
      EXPECT_EQ(d.llid, 2);
      EXPECT_EQ(d.payload, p.payload);
      Bits bad = air;
      bad[72 + 54 + 16 + 8u * n / 2] ^= 1;
      EXPECT_FALSE(decode_sync(bad, sync_word(0x2A96EF), 0x47, clock, 0, true).crc_ok);
    }
  }
}

// header fields, the payload header, the CRC's pass flag, an LMP PDU in a DM1
// (LLID 3) handed on to the LMP dissector, a DV on the SCO transport (its data
// header read behind the 10 voice bytes), and no malformed frame. (The LAP is
// not the inquiry access code's, which the dissector reads as an ID packet.)
TEST(BtAirPcap, TsharkDecodesTheRecordsAndTheLmpInside) {
  const std::string path = ::testing::TempDir() + "air_pcap_test.pcap";
  {
    sim::btair::AirPcap pcap(path);
    ASSERT_TRUE(pcap.ok());
    Packet poll;
    poll.header = {1, 1, 1, 0, 0};
    pcap.write(poll, 10, 0x2A96EF, 0x47, 1000);
    Packet lmp;  // LMP_version_req: opcode 37, TID 0, version 9, company 0xFFFF, subversion 0x0001
    lmp.header = {1, 3, 1, 1, 1};
    lmp.llid = 3;
    lmp.payload = {37 << 1, 9, 0xFF, 0xFF, 0x01, 0x00};
    pcap.write(lmp, 20, 0x2A96EF, 0x47, 2250);
    Packet data;  // an L2CAP start in a DH3: length 36, channel 0x0040
    data.header = {1, 11, 1, 0, 0};
    data.llid = 2;
    data.payload = {36, 0, 0x40, 0};
    for (int i = 0; i < 36; ++i) data.payload.push_back(static_cast<uint8_t>(i));
    pcap.write(data, 30, 0x2A96EF, 0x47, 3500);
    pcap.write(data, 40, 0x2A96EF, 0x47, 5000, true, true, true);  // the same in a 3-DH3 at 3 Mb/s
    Packet dv;  // a DV: 10 voice bytes, then a 5-byte data field
    dv.header = {1, 8, 1, 1, 0};
    dv.llid = 2;
    dv.voice = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};
    dv.payload = {1, 2, 3, 4, 5};
    pcap.write(dv, 50, 0x2A96EF, 0x47, 6250);
    EXPECT_EQ(pcap.records(), 5u);
  }
  EXPECT_EQ(run("tshark -r " + path + " -Y _ws.malformed -T fields -e frame.number 2>/dev/null"), "");
  const std::string fields =
      run("tshark -r " + path +
          " -T fields -E separator=, -e btbredr_rf.rf_channel -e btbredr_rf.packet_header.type "
          "-e btbredr_rf.packet_header.lt_addr -e btbredr_rf.payload_header.llid "
          "-e btbredr_rf.payload_header.length -e btbredr_rf.flags.crc_pass -e btlmp.opcode.opcode "
          "-e btbredr_rf.payload_transport_rate.payload -e btbredr_rf.payload_transport_rate.transport "
          "-e btbredr_rf.flags -e btbredr_rf.payload_header.flow 2>/dev/null");
  // The flags: dewhitened (0x1), reference LAP (0x10) and UAP (0x80) valid, HEC checked
  // (0x100) and passed (0x200); with a payload also data present (0x20) and decrypted
  // (0x8), and with a CRC CRC checked (0x400) and passed (0x800).
  EXPECT_EQ(fields,
            "10,0x00000001,0x00000001,,,0,,0x00,0x03,0x0391,\n"
            "20,0x00000003,0x00000001,0x03,0x06,1,37,0x00,0x03,0x0fb9,0x01\n"
            "30,0x0000000b,0x00000001,0x0002,0x0028,1,,0x00,0x03,0x0fb9,0x0001\n"
            "40,0x0000000b,0x00000001,0x0002,0x0028,1,,0x02,0x03,0x0fb9,0x0001\n"
            "50,0x00000008,0x00000001,0x02,0x05,1,,0x00,0x01,0x0fb9,0x01\n");
}

// Failed checks clear only their pass flags; a voice packet without a CRC has none of
// the CRC flags; a DV's voice field is 10 bytes whatever the packet holds; the payload
// header's flow bit is the packet's (the record's length shows the 10 voice bytes).
TEST(BtAirPcap, FlagsOfFailedChecksAndPacketsWithoutCrc) {
  const std::string path = ::testing::TempDir() + "air_pcap_flags_test.pcap";
  {
    sim::btair::AirPcap pcap(path);
    ASSERT_TRUE(pcap.ok());
    Packet data;  // DH1
    data.header = {1, 4, 1, 0, 0};
    data.llid = 2;
    data.payload = {1, 2, 3};
    pcap.write(data, 10, 0x2A96EF, 0x47, 2500000, false, false);
    pcap.write(data, 11, 0x2A96EF, 0x47, 2600000, true, false);
    Packet aux1;  // AUX1: a 1-byte payload header and no CRC
    aux1.header = {1, 9, 1, 0, 0};
    aux1.llid = 2;
    aux1.payload_flow = 0;
    aux1.payload = {9, 8, 7, 6};
    pcap.write(aux1, 12, 0x2A96EF, 0x47, 2700000);
    Packet dv;
    dv.header = {1, 8, 1, 1, 0};
    dv.llid = 2;
    dv.voice = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB};
    dv.payload = {1, 2, 3, 4, 5};
    pcap.write(dv, 13, 0x2A96EF, 0x47, 2800000);
    Packet dh3;  // a 2-byte payload header with flow 0
    dh3.header = {1, 11, 1, 0, 0};
    dh3.llid = 2;
    dh3.payload_flow = 0;
    dh3.payload = {4, 3, 2, 1};
    pcap.write(dh3, 14, 0x2A96EF, 0x47, 2900000);
    Packet bits;  // header bits: LT_ADDR 5, flow 0, ARQN 1, SEQN 1; a DV with 4 voice bytes, padded to 10
    bits.header = {5, 8, 0, 1, 1};
    bits.voice = {0xC1, 0xC2, 0xC3, 0xC4};
    bits.payload = {7};
    pcap.write(bits, 15, 0x2A96EF, 0x47, 3000000);
    Packet flow;  // flow 1, ARQN 0, SEQN 0
    flow.header = {2, 4, 1, 0, 0};
    flow.payload = {7};
    pcap.write(flow, 16, 0x2A96EF, 0x47, 3100000);
  }
  EXPECT_EQ(run("tshark -r " + path + " -Y _ws.malformed -T fields -e frame.number 2>/dev/null"), "");
  EXPECT_EQ(run("tshark -r " + path +
                " -T fields -E separator=, -e btbredr_rf.rf_channel -e btbredr_rf.flags "
                "-e btbredr_rf.payload_header.flow -e btbredr_rf.payload_header.length -e frame.len 2>/dev/null"),
            // 22 bytes before the payload: DH1 1 + 3 + 2 (CRC), AUX1 1 + 4, DV 10 + 1 + 5 + 2,
            // DH3 2 + 4 + 2. The dissector leaves the payload of a failed CRC undecoded.
            "10,0x05b9,,,28\n"
            "11,0x07b9,,,28\n"
            "12,0x03b9,0x00,0x04,27\n"
            "13,0x0fb9,0x01,0x05,40\n"
            "14,0x0fb9,0x0000,0x0004,30\n"
            "15,0x0fb9,0x01,0x01,36\n"
            "16,0x0fb9,0x01,0x01,26\n");
  EXPECT_EQ(run("tshark -r " + path +
                " -Y 'btbredr_rf.rf_channel >= 15' -T fields -E separator=, -e btbredr_rf.packet_header.lt_addr "
                "-e btbredr_rf.packet_header.flow_control -e btbredr_rf.packet_header.arqn "
                "-e btbredr_rf.packet_header.seqn 2>/dev/null"),
            "0x00000005,0,1,1\n"
            "0x00000002,1,0,0\n");
  // Powers and corrections not measured, the reference LAP and UAP of the piconet, the
  // time in seconds and microseconds.
  EXPECT_EQ(run("tshark -r " + path +
                " -Y 'btbredr_rf.rf_channel == 10' -T fields -E separator=, "
                "-e btbredr_rf.access_address_offenses -e btbredr_rf.corrected_header_bits "
                "-e btbredr_rf.corrected_payload_bits -e btbredr_rf.lower_address_part "
                "-e btbredr_rf.reference_lower_address_part -e btbredr_rf.reference_upper_addres_part "
                "-e frame.time_epoch 2>/dev/null"),
            "0,0,0,0x002a96ef,0x2a96ef,0x47,2.500000000\n");
  // The file header (magic, version 2.4, zone 0, accuracy 0, snap length 65535, link type
  // 255), the first record's header (2 s, 500,000 us, 28 bytes kept of 28) and its first
  // bytes: channel 10, the signal and noise powers the flags do not mark valid left 0.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t head[44] = {};
  EXPECT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
  std::fclose(f);
  const uint8_t want[44] = {0xd4, 0xc3, 0xb2, 0xa1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0xff, 0, 0, 0,
                            2, 0, 0, 0, 0x20, 0xa1, 0x07, 0, 28, 0, 0, 0, 28, 0, 0, 0,
                            10, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(head, head + 44), std::vector<uint8_t>(want, want + 44));
}
}  // namespace
