// The sealed ACL coding of the air: the MIC between the data and the CRC, the
// length counting the data only, and the CCM opening that refuses a changed
// MIC, header or counter.
#include <gtest/gtest.h>

#include <vector>

#include "chip_bt_air_crypto.h"
#include "chip_bt_air_edr.h"

namespace sim::btair {
namespace {

constexpr uint32_t kLap = 0x9E8B33;
constexpr uint8_t kUap = 0x47;
constexpr uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint8_t kIv[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};

Packet data_packet(uint8_t type, size_t n) {
  Packet p;
  p.header = {1, type, 1, 0, 1};
  p.llid = 2;
  for (size_t i = 0; i < n; ++i) p.payload.push_back(static_cast<uint8_t>(3 * i + 1));
  return p;
}

TEST(BtAirCrypto, SealedPacketsDecodeWithTheirMicAndOpenOnlyUnchanged) {
  // The payload header: LLID in bits 0-1, FLOW in bit 2, the length above.
  struct Row {
    uint8_t type;
    bool edr;
    size_t n;
    uint8_t llid, flow;
  } rows[] = {{3, false, 17, 2, 0}, {4, false, 27, 1, 1}, {11, false, 120, 3, 1}, {15, true, 300, 2, 1},
              {4, true, 0, 1, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "type " << int{r.type} << " edr " << r.edr << " n " << r.n);
    Packet plain = data_packet(r.type, r.n);
    plain.llid = r.llid;
    plain.payload_flow = r.flow;
    Packet p = plain;
    const auto counter = acl_counter(5, false, true);
    const AclNonce nonce = acl_nonce(counter.data(), kIv);
    const auto aad = acl_aad(p.header.lt_addr, p.header.type, p.llid);
    AclMic mic{};
    ASSERT_TRUE(acl_seal(kKey, nonce, aad, p.payload, &mic));
    const Bits air = encode_sealed(p, kLap, kUap, 0x1234, r.edr, mic);
    AclMic heard{};
    const Decoded d = decode_sealed(air, sync_word(kLap), kUap, 0x1234, r.edr, &heard);
    ASSERT_TRUE(d.hec_ok);
    EXPECT_TRUE(d.crc_ok);
    EXPECT_EQ(d.payload, p.payload);
    EXPECT_EQ(r.llid, d.llid);
    EXPECT_EQ(r.flow, d.payload_flow);
    EXPECT_EQ(heard, mic);
    // A receiver without a MIC in mind counts the same length but fails the CRC.
    EXPECT_FALSE(decode_sync(air, sync_word(kLap), kUap, 0x1234, 0, r.edr).crc_ok);

    std::vector<uint8_t> bytes = d.payload;
    ASSERT_TRUE(acl_open(kKey, nonce, aad, bytes, heard));
    EXPECT_EQ(bytes, plain.payload);
    AclMic bad = heard;
    bad[3] ^= 0x80;
    bytes = d.payload;
    EXPECT_FALSE(acl_open(kKey, nonce, aad, bytes, bad));
    EXPECT_EQ(bytes, d.payload) << "a refused payload stays as it was";
    EXPECT_FALSE(acl_open(kKey, nonce, acl_aad(2, p.header.type, p.llid), bytes, heard)) << "another LT_ADDR";
    const auto other = acl_counter(5, false, false);
    EXPECT_FALSE(acl_open(kKey, acl_nonce(other.data(), kIv), aad, bytes, heard)) << "the other direction";
  }
}

TEST(BtAirCrypto, CounterBytesCarryTheCountTheEmptyContinuationAndTheDirection) {
  EXPECT_EQ(acl_counter(0x9876543210ull, false, false), (std::array<uint8_t, 5>{0x10, 0x32, 0x54, 0x76, 0x08}));
  EXPECT_EQ(acl_counter(1, true, true), (std::array<uint8_t, 5>{1, 0, 0, 0, 0x90}));
  EXPECT_EQ(acl_aad(9, 0x1B, 7), (std::array<uint8_t, 2>{0x01 | 0x0B << 3, 3}));
}

}  // namespace
}  // namespace sim::btair
