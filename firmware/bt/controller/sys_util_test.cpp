// The controller utilities as pure functions: sync words, LE access addresses,
// the LFSR, the baseband CRC, level to dB, advertising channels, packet types,
// flow credits, clock wraps.
#include <gtest/gtest.h>

#include <vector>

#include <cstring>

#include "sys_util.h"

namespace {

uint64_t sync_word_of(uint32_t lap) {
  const uint8_t l[3] = {static_cast<uint8_t>(lap), static_cast<uint8_t>(lap >> 8), static_cast<uint8_t>(lap >> 16)};
  SYS_AccessCode ac;
  SYS_BuildAccessCode(l, &ac);
  uint64_t s = 0;
  for (int i = 7; i >= 0; --i) s = s << 8 | ac.sync_word[i];
  return s;
}

// The remainder of a 64-bit word (bit i the coefficient of x^i) by the code's
// generator, by plain long division.
uint64_t mod_generator(uint64_t v) {
  const uint64_t g = 0x585713DA9ull;
  for (int bit = 63; bit >= 34; --bit)
    if (v >> bit & 1) v ^= g << (bit - 34);
  return v;
}

TEST(SysUtil, SyncWordsAreCodewordsCarryingTheirLap) {
  const uint8_t giac[3] = {0x33, 0x8B, 0x9E};
  SYS_AccessCode ac;
  SYS_BuildAccessCode(giac, &ac);
  EXPECT_EQ(sync_word_of(0x9E8B33), 0x4E7A2CCE331A3AE2ull);
  EXPECT_EQ(ac.preamble, 0xAA);
  EXPECT_EQ(ac.trailer, 5);
  EXPECT_EQ(ac.marker, 90);
  // Every sync word, with the PN overlay taken off, is a codeword of the (64,30)
  // code, and holds its LAP and the Barker extension that LAP bit 23 chooses.
  const uint64_t pn = 0x83848D96BBCC54FCull;
  for (uint32_t lap : {0x000000u, 0xFFFFFFu, 0x9E8B00u, 0x123456u, 0x800000u, 0x7FFFFFu, 0xA5C3E1u}) {
    uint64_t s = sync_word_of(lap);
    EXPECT_EQ(mod_generator(s ^ pn), 0u) << std::hex << lap;
    EXPECT_EQ(s >> 34 & 0xFFFFFF, lap) << std::hex << lap;
    EXPECT_EQ(s >> 58, lap >> 23 ? 0x13u : 0x2Cu) << std::hex << lap;
  }
}

TEST(SysUtil, AccessAddressRules) {
  EXPECT_EQ(SYS_AaValid(0x8E89BED6), 0u);
  for (int bit = 0; bit < 32; ++bit) EXPECT_EQ(SYS_AaValid(0x8E89BED6 ^ (1u << bit)), 0u) << bit;
  const struct {
    uint32_t aa, valid;
  } kCases[] = {
      {0x55555555, 0},  // all octets equal (and too many transitions)
      {0x71764129, 1},  // the LE test access address
      {0x12345600, 0},  // seven zeros in a row
      {0x0FE12345, 0},  // seven ones in a row
      {0x1234ABCD, 1},
      {0x06DB6DB6, 0},  // bits 26-31 have fewer than two transitions
  };
  for (const auto& c : kCases) EXPECT_EQ(SYS_AaValid(c.aa), c.valid) << std::hex << c.aa;
  uint32_t state = 0;
  EXPECT_EQ(SYS_Lfsr16Next(&state), 0);
  EXPECT_EQ(state, 0u);
  // A seeded generator finds a valid address and keeps it with CRC init 0.
  SYS_leLfsrState = 0xACE1;
  SYS_LeSyncContext ctx{};
  ctx.crc_init = 5;
  ASSERT_EQ(SYS_LeNewAccessAddress(&ctx), 1u);
  EXPECT_EQ(SYS_AaValid(ctx.access_address), 1u);
  EXPECT_EQ(ctx.crc_init, 0u);
}

uint16_t bitwise_crc(uint16_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = crc & 1 ? static_cast<uint16_t>(crc >> 1 ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

TEST(SysUtil, Crc16MatchesABitwiseReflectedCrc) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(SYS_Crc16Ccitt(0, check, 9, 0), 0x2189);  // the reflected CRC-CCITT check value
  uint8_t data[64];
  for (int i = 0; i < 64; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  for (uint16_t init : {0x0000, 0x00E2, 0x5555, 0xFFFF}) {
    uint16_t want = bitwise_crc(init, data, sizeof data);
    EXPECT_EQ(SYS_Crc16Ccitt(init, data, sizeof data, 0), want);
    uint16_t reversed = 0;
    for (int b = 0; b < 16; ++b) reversed = static_cast<uint16_t>(reversed << 1 | (want >> b & 1));
    EXPECT_EQ(SYS_Crc16Ccitt(init, data, sizeof data, 1), reversed);
  }
  uint8_t bytes[5] = {0x01, 0x80, 0xF0, 0x0F, 0x01};
  SYS_ReverseBits(bytes, 5);  // at most four bytes
  EXPECT_EQ(std::memcmp(bytes, "\x80\x01\x0F\xF0\x01", 5), 0);
  EXPECT_EQ(SYS_PopCount(bytes, 5), 1u + 1 + 4 + 4 + 1);
}

TEST(SysUtil, LinearToDbTableAndDecades) {
  const uint8_t kFirst[20] = {0x00, 0x00, 0x1E, 0x30, 0x3C, 0x46, 0x4E, 0x55, 0x5A, 0x5F,
                              0x64, 0x68, 0x6C, 0x6F, 0x73, 0x76, 0x78, 0x7B, 0x7E, 0x80};
  const uint8_t kLast[4] = {0xC6, 0xC7, 0xC7, 0xC8};
  EXPECT_EQ(std::memcmp(SYS_log10Table, kFirst, 20), 0);
  EXPECT_EQ(std::memcmp(SYS_log10Table + 96, kLast, 4), 0);
  const struct {
    uint32_t v;
    uint16_t db;
  } kCases[] = {{10, 20}, {2, 6}, {1000, 60}, {1, 0}, {0, 0}, {99, 40}, {9999999, 140}, {16700000, 140},
                {0xFFFFFFFF, 140}};
  for (const auto& c : kCases) EXPECT_EQ(SYS_LinearToDb(c.v), c.db) << c.v;
}

TEST(SysUtil, AdvertisingChannelsPacketTypesAndSmallHelpers) {
  const uint8_t list[3] = {37, 255, 39};
  uint8_t out = 0;
  EXPECT_EQ(SYS_LeNextAdvChannel(38, &out, list), 0u);
  EXPECT_EQ(out, 39);
  EXPECT_EQ(SYS_LeNextAdvChannel(39, &out, list), 1u);
  EXPECT_EQ(out, 37);
  EXPECT_EQ(SYS_LeNextAdvChannel(37, &out, list), 0u);  // 38 is off: on to 39
  EXPECT_EQ(out, 39);
  const uint8_t none[3] = {255, 255, 255};
  out = 77;
  SYS_LeNextAdvChannel(37, &out, none);
  EXPECT_EQ(out, 77);
  uint8_t l[3];
  SYS_LeChannelListFromMap(5, l);
  EXPECT_EQ(std::memcmp(l, list, 3), 0);

  uint8_t hci[2];
  SYS_PacketTypesToHci(hci, 0);
  EXPECT_EQ(hci[0] | hci[1] << 8, 0x3306);
  SYS_PacketTypesToHci(hci, 0xFFFF);
  EXPECT_EQ(hci[0] | hci[1] << 8, 0xCC99);
  EXPECT_EQ(SYS_HalfClamp255(1000), 255);
  EXPECT_EQ(SYS_HalfClamp255(9), 4);
  EXPECT_EQ(SYS_HalfClamp255(600), 255);  // a half of 300
  EXPECT_EQ(SYS_HalfClamp255(511), 255);
  EXPECT_EQ(SYS_HalfClamp255(512), 255);  // a half of 256

  SYS_VoiceSetting v{};
  const uint8_t setting[2] = {0x60, 0x00};  // the common CVSD setting
  SYS_VoiceSettingDecode(&v, setting);
  EXPECT_EQ(v.input_sample_size, 16);
  EXPECT_EQ(v.input_data_format, 1);
  EXPECT_EQ(v.air_coding, 0);
}

TEST(SysUtil, FlowCreditAndClockWraps) {
  SYS_FlowRecord flow = {8000, 3};  // 8000 bytes per second: 5 per slot
  EXPECT_EQ(SYS_BytesPerInterval(&flow, 6), 30);
  EXPECT_EQ(SYS_BytesPerInterval(&flow, 0x20000), 0x7FFF);
  const SYS_FlowRecord fast = {16384, 0}, top = {32767, 0};
  EXPECT_EQ(SYS_BytesPerInterval(&fast, 3200), 0x7FFF) << "32768 bytes are clamped";
  EXPECT_EQ(SYS_BytesPerInterval(&top, 1600), 0x7FFF) << "32767 bytes are not";
  // The packet room by credit, no rate: m = 2 x (floor((2 x credit + 312) / 625) + 1);
  // packets of 1 byte, 12 at most. Credit 156: 624 / 625 = 0, m = 2; credit 469:
  // 1250 / 625 = 2, m = 6.
  const SYS_FlowRecord idle = {0, 0};
  const struct {
    uint16_t credit, need, packets;
  } kRoom[] = {{156, (2 + 1 + 3) & ~3, 12 / 2}, {469, (6 + 1 + 3) & ~3, 12 / 6}};
  for (const auto& r : kRoom) {
    SCOPED_TRACE(r.credit);
    SYS_FlowCredit c{};
    c.credit = r.credit;
    uint16_t out = 0xFFFF;
    EXPECT_EQ(SYS_FlowCreditUpdate(12, &idle, &c, 1, 12, &out), 1u);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(c.buffer_need, r.need);
    EXPECT_EQ(c.packets_per_interval, r.packets);
  }
  SYS_FlowCredit credit{};
  uint16_t b = 0;
  EXPECT_EQ(SYS_FlowCreditUpdate(12, &flow, &credit, 60, 4, &b), 1u);
  EXPECT_EQ(credit.credit, 33);  // 30 + the extra byte of an empty credit
  EXPECT_EQ(b, 33);               // less than 10 left over: all of it
  EXPECT_EQ(credit.half_slot_credit, 66);
  EXPECT_EQ(credit.buffer_need, 60);  // m = 2, one packet's room rounded to 4
  EXPECT_EQ(credit.packets_per_interval, 4);

  SYS_ClockWrap w{};
  SYS_ClockWrapStart(0x0FFFFF00, &w, 1);  // bit 27 set: starts at 0
  EXPECT_EQ(w.count, 0);
  SYS_ClockWrapTrack(0x0FFFFFF0, &w);
  EXPECT_EQ(w.count, 0);
  SYS_ClockWrapTrack(0x00000010, &w);
  EXPECT_EQ(w.count, 1);
  SYS_ClockWrap fresh{};
  SYS_ClockWrapStart(0x00000010, &fresh, 1);
  EXPECT_EQ(fresh.count, 1);

  SYS_debugRing.index = 30;
  SYS_DebugRingPut(1, 2, 3);
  SYS_DebugRingPut(4, 5, 6);
  EXPECT_EQ(SYS_debugRing.entries[30][2], 3u);
  EXPECT_EQ(SYS_debugRing.entries[0][0], 4u);
  EXPECT_EQ(SYS_debugRing.index, 1);
}

}  // namespace

TEST(SysUtil, EnhancedSynchronousParametersAndConnectRequestData) {
  // An enhanced set-up: header, handle, bandwidths, Tx coding CVSD (2), Rx coding
  // CVSD, frame sizes and bandwidths 23-34 counting up, input coding linear PCM (4),
  // output coding linear PCM, input coded data size 16, PCM format two's complement,
  // MSB position 3, data paths and unit sizes.
  std::vector<uint8_t> cmd(SYS_ENHANCED_SYNC_LENGTH, 0);
  cmd[0] = 0x3D, cmd[1] = 0x04, cmd[2] = 54;
  cmd[13] = 0x02, cmd[18] = 0x02;
  for (int i = 23; i <= 34; ++i) cmd[i] = static_cast<uint8_t>(i);
  cmd[35] = 0x04, cmd[40] = 0x04;
  cmd[45] = 16, cmd[47] = 16, cmd[49] = 0x02, cmd[50] = 0x02, cmd[51] = 3, cmd[52] = 3, cmd[53] = 1, cmd[55] = 16;
  SYS_SyncParams p{};
  SYS_SyncParamsFromEnhanced(&p, cmd.data());
  EXPECT_EQ(p.voice.enhanced, 1);
  EXPECT_EQ(p.voice.air_coding, 0);  // CVSD on the air
  EXPECT_EQ(p.voice.input_coding, 0);  // linear
  EXPECT_EQ(p.voice.input_sample_size, 16);
  EXPECT_EQ(p.voice.pcm_bit_position, 3);
  EXPECT_EQ(p.voice.input_data_format, 1);  // two's complement
  EXPECT_EQ(p.tx_coding, cmd.data() + 13);
  EXPECT_EQ(p.output_coding, cmd.data() + 40);
  EXPECT_EQ(p.frames_and_bandwidths[0], 23);
  EXPECT_EQ(p.frames_and_bandwidths[11], 34);
  EXPECT_EQ(p.data_and_paths[0], 16);
  EXPECT_EQ(p.data_and_paths[10], 16);

  SYS_LeConnParams l{0x50654C41, {0x11, 0x22, 0x33}, 3, 0x0010, 0x0028, 0x0002, 0x01F4, {0xFF, 0xFF, 0xFF, 0xFF, 0x1F},
                     7, 5};
  uint8_t out[22];
  SYS_LeConnReqData(out, &l);
  const std::vector<uint8_t> want = {0x41, 0x4C, 0x65, 0x50, 0x11, 0x22, 0x33, 0x03, 0x10, 0x00, 0x28,
                                     0x00, 0x02, 0x00, 0xF4, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0xA7};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 22), want);
}
