// The RDS coding of the FM block against the RDS standard: the (26, 16) block code
// with generator x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1 and its offset words, and
// the groups a station's schedule sends (0A, 2A/2B, 1A, 10A) with their block B flags.
#include <gtest/gtest.h>

#include <vector>

#include "chip_fm.h"

namespace {

using sim::FmChip;

// Reference: the remainder of a polynomial (bit i = x^i) divided by the generator,
// by long division.
uint32_t remainder_of(uint64_t poly) {
  constexpr uint64_t kGenerator = 0x5B9;  // x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1
  for (int bit = 40; bit >= 10; --bit)
    if (poly >> bit & 1) poly ^= kGenerator << (bit - 10);
  return static_cast<uint32_t>(poly);
}

TEST(FmRdsCode, CheckwordIsTheRemainderAndOffsetWordsAreTheStandards) {
  // Offset words A, B, C, C', D.
  const uint16_t offsets[] = {0x0FC, 0x198, 0x168, 0x350, 0x1B4};
  for (uint8_t k = 1; k <= 5; ++k) EXPECT_EQ(offsets[k - 1], FmChip::kRdsOffsetWords[k]) << int{k};
  for (uint32_t info = 0; info < 0x10000; ++info) {
    ASSERT_EQ(remainder_of(uint64_t{info} << 10), FmChip::rds_checkword(static_cast<uint16_t>(info))) << info;
    // A block is info x^10 plus checkword plus offset word: divisible once the offset
    // word is taken off.
    for (uint8_t k = 1; k <= 5; ++k) {
      const uint32_t block = FmChip::rds_encode(static_cast<uint16_t>(info), k);
      ASSERT_EQ(info, block >> 10) << info;
      ASSERT_EQ(0u, remainder_of(block ^ offsets[k - 1])) << info << " offset " << int{k};
      if (info % 4099) break;  // all offsets on a spread of words
    }
  }
}

TEST(FmRdsCode, DecoderGivesTheInformationOfCleanAndSingleErrorBlocks) {
  FmChip::RdsReliability flat;
  flat.fill(4.0f);
  for (uint16_t info : {0x0000, 0x54A8, 0xFFFF, 0x1234}) {
    for (uint8_t k = 1; k <= 5; ++k) {
      const uint32_t block = FmChip::rds_encode(info, k);
      EXPECT_EQ(info, FmChip::rds_decode(block, flat, {k}).value) << info << " offset " << int{k};
      for (int bit : {0, 9, 10, 25}) {
        FmChip::RdsReliability weak = flat;
        weak[bit] = 0.1f;
        EXPECT_EQ(info, FmChip::rds_decode(block ^ 1u << bit, weak, {k}).value)
            << info << " offset " << int{k} << " bit " << bit;
      }
    }
  }
}

uint16_t pair(char a, char b) { return static_cast<uint16_t>(static_cast<uint8_t>(a) << 8 | static_cast<uint8_t>(b)); }

// Block B: group type (bits 15-12), version B (11), TP (10), PTY (9-5), then the
// group's own five bits.
uint16_t block_b(unsigned type, bool version_b, bool tp, unsigned pty, unsigned low) {
  return static_cast<uint16_t>(type << 12 | (version_b ? 1u : 0u) << 11 | (tp ? 1u : 0u) << 10 | pty << 5 | low);
}

TEST(FmRdsSchedule, BasicTuningGroupsCarryTheNameFlagsAndAlternativeFrequencies) {
  sim::FmStation st;
  st.pi = 0x54A8;
  st.pty = 10;
  st.tp = true;
  st.ta = true;
  st.music = false;
  st.di = 0x9;  // d3 and d0
  st.ps = "RADIO ON";
  st.af_khz = {87600, 107900};
  const auto groups = FmChip::rds_schedule(st);
  ASSERT_GE(groups.size(), 4u);
  // Method A: the count 224 + 2, then (f - 87.5 MHz) / 100 kHz, the filler 205.
  const uint16_t c[4] = {pair(static_cast<char>(226), 1), pair(static_cast<char>(204), static_cast<char>(205)),
                         pair(static_cast<char>(226), 1), pair(static_cast<char>(204), static_cast<char>(205))};
  const unsigned di_bits[4] = {1, 0, 0, 1};  // d3 in segment 0 .. d0 in segment 3
  for (unsigned s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(0x54A8, groups[s][0]);
    EXPECT_EQ(block_b(0, false, true, 10, 1u << 4 | 0u << 3 | di_bits[s] << 2 | s), groups[s][1]);
    EXPECT_EQ(c[s], groups[s][2]);
    EXPECT_EQ(pair(st.ps[2 * s], st.ps[2 * s + 1]), groups[s][3]);
  }
  // Without AFs: "no AF exists" (224) and the filler.
  st.af_khz.clear();
  st.music = true;
  const auto plain = FmChip::rds_schedule(st);
  EXPECT_EQ(pair(static_cast<char>(224), static_cast<char>(205)), plain[0][2]);
  EXPECT_EQ(block_b(0, false, true, 10, 1u << 4 | 1u << 3 | 1u << 2 | 0), plain[0][1]);
  // Three AFs make four codes, no filler.
  st.af_khz = {87600, 88000, 107900};
  const auto three = FmChip::rds_schedule(st);
  EXPECT_EQ(pair(static_cast<char>(227), 1), three[0][2]);
  EXPECT_EQ(pair(5, static_cast<char>(204)), three[1][2]);
}

TEST(FmRdsSchedule, RadioTextIdentificationAndProgrammeTypeNameGroups) {
  struct Row {
    bool rt_2b;
    unsigned per, type_version;
  };
  for (const Row& r : {Row{false, 4, 4}, Row{true, 2, 5}}) {
    sim::FmStation st;
    st.pi = 0xC201;
    st.pty = 3;
    st.ps = "ABCDEFGH";
    st.radiotext = "HELLO";
    st.rt_2b = r.rt_2b;
    st.rt_ab = 1;
    st.ecc = 0xE0;
    st.pin = 0x1234;
    st.ptyn = "NEWSTALK";
    const auto groups = FmChip::rds_schedule(st);
    // The text ends with a carriage return and fills its last segment with spaces.
    const std::string text = std::string("HELLO\r") + (r.rt_2b ? "" : "  ");
    std::vector<std::array<uint16_t, 4>> want;
    for (unsigned s = 0; s < text.size() / r.per; ++s) {
      const uint16_t b = block_b(2, r.rt_2b, false, 3, 1u << 4 | s);
      if (r.rt_2b)
        want.push_back({0xC201, b, 0xC201, pair(text[2 * s], text[2 * s + 1])});
      else
        want.push_back({0xC201, b, pair(text[4 * s], text[4 * s + 1]), pair(text[4 * s + 2], text[4 * s + 3])});
    }
    // 1A: variant 0 with the ECC in block C, the PIN in block D.
    want.push_back({0xC201, block_b(1, false, false, 3, 0), 0x00E0, 0x1234});
    // 10A: two segments of the programme type name.
    want.push_back({0xC201, block_b(10, false, false, 3, 0), pair('N', 'E'), pair('W', 'S')});
    want.push_back({0xC201, block_b(10, false, false, 3, 1), pair('T', 'A'), pair('L', 'K')});
    ASSERT_GE(groups.size(), 4 + want.size()) << "2B " << r.rt_2b;
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(want[i], groups[4 + i]) << "2B " << r.rt_2b << " group " << i;
    // The second cycle repeats the first.
    ASSERT_EQ(2 * (4 + want.size()), groups.size());
    for (size_t i = 0; i < groups.size() / 2; ++i) EXPECT_EQ(groups[i], groups[groups.size() / 2 + i]) << i;
  }
}

}  // namespace
