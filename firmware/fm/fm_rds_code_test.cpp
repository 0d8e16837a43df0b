// The chip model's RDS block decoder against an independent model of the block
// code (fm_rds_code_ref.h): every error pattern of one and two bits and samples
// of three to five, and the rate of wrong blocks the demodulator passes as good
// under random bit errors against the rate the parity-check matrix gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

#include "chip_fm.h"
#include "fm_rds_code_ref.h"
#include "fm_rds_reception.h"

using sim::FmChip;

namespace {

// A block is good when quality bit 6 is set with an offset 1-5, as the intake
// reads it.
bool good(const FmChip::RdsBlock& b) { return (b.quality & 0x40) && (b.quality & 7) >= 1 && (b.quality & 7) <= 5; }

struct Offset {
  uint8_t code;
  uint16_t word;
};
const Offset kOffsets[] = {{1, rds_ref::kOffsetA},
                           {2, rds_ref::kOffsetB},
                           {3, rds_ref::kOffsetC},
                           {4, rds_ref::kOffsetCp},
                           {5, rds_ref::kOffsetD}};

// The syndromes of the single wrong bits.
std::set<uint16_t> single_bit_syndromes() {
  std::set<uint16_t> s;
  for (int i = 0; i < 26; ++i) s.insert(rds_ref::parity_check()[i]);
  return s;
}

}  // namespace

// Clean blocks: their syndrome under the standard's matrix is their offset
// word, they decode good with their offset, and against another offset they are
// not good.
TEST(FmRdsBlockCode, CleanBlocksAndOffsets) {
  for (uint16_t info : {0x0000, 0xC201, 0x5AA5, 0xFFFF, 0x1234})
    for (const Offset& o : kOffsets) {
      uint32_t word = FmChip::rds_encode(info, o.code);
      EXPECT_EQ(rds_ref::syndrome(word), o.word) << info << " " << int(o.code);
      FmChip::RdsBlock b = FmChip::rds_decode(word, {o.code});
      EXPECT_EQ(b.value, info);
      EXPECT_EQ(b.quality, 15 << 3 | o.code);
      for (const Offset& other : kOffsets) {
        if (other.code == o.code) continue;
        EXPECT_FALSE(good(FmChip::rds_decode(word, {other.code})));
      }
    }
  // Block C is taken as C or C': a C' block decodes with offset 4.
  EXPECT_EQ(FmChip::rds_decode(FmChip::rds_encode(0x4142, 4), {3, 4}).quality, 15 << 3 | 4);
}

// Every error pattern of one and two bits and 20000 each of three, four and
// five, against blocks A-D: a block is good only when the pattern is a codeword
// (the code cannot see it); one wrong bit is corrected to the block sent and
// flagged not good; two wrong bits whose syndrome is one bit's are miscorrected
// (the matrix gives 21 such pairs of 325: the weight-3 codewords) and flagged
// not good too; everything else is uncorrectable.
TEST(FmRdsBlockCode, ErrorPatternTable) {
  const std::set<uint16_t> singles = single_bit_syndromes();
  std::mt19937 rng(11);
  const uint16_t info = 0xC201;
  for (const Offset& o : kOffsets) {
    const uint32_t sent = FmChip::rds_encode(info, o.code);
    struct Tally {
      uint64_t patterns = 0, good = 0, corrected = 0, miscorrected = 0, uncorrectable = 0;
    };
    auto judge = [&](uint32_t e, Tally& t) {
      ++t.patterns;
      uint16_t s = rds_ref::syndrome(e);
      FmChip::RdsBlock b = FmChip::rds_decode(sent ^ e, {o.code});
      if (good(b)) {
        ++t.good;
        EXPECT_EQ(s, 0) << std::hex << e;  // only an undetectable pattern passes as good
        return;
      }
      if ((b.quality & 7) == o.code) {
        EXPECT_EQ(b.quality >> 3, FmChip::kRdsCorrected) << std::hex << e;
        EXPECT_TRUE(singles.count(s)) << std::hex << e;
        ++(b.value == info ? t.corrected : t.miscorrected);
      } else {
        EXPECT_EQ(b.quality, 7) << std::hex << e;
        EXPECT_FALSE(singles.count(s) || s == 0) << std::hex << e;
        ++t.uncorrectable;
      }
    };
    Tally one, two;
    for (int i = 0; i < 26; ++i) {
      judge(1u << i, one);
      for (int j = i + 1; j < 26; ++j) judge(1u << i | 1u << j, two);
    }
    EXPECT_EQ(one.corrected, 26u);
    EXPECT_EQ(two.patterns, 325u);
    EXPECT_EQ(two.good, 0u);
    EXPECT_EQ(two.corrected, 0u);
    EXPECT_EQ(two.miscorrected, rds_ref::patterns_into(2, singles));
    EXPECT_EQ(two.miscorrected, 21u);
    for (int weight = 3; weight <= 5; ++weight) {
      Tally t;
      for (int n = 0; n < 20000; ++n) {
        uint32_t e = 0;
        while (__builtin_popcount(e) < weight) e |= 1u << (rng() % 26);
        judge(e, t);
      }
      EXPECT_EQ(t.corrected, 0u) << weight;
      // A sampled pattern is good only when it is a codeword: few of them.
      double codewords = static_cast<double>(rds_ref::patterns_into(weight, {0})) / rds_ref::binomial(26, weight);
      EXPECT_LE(t.good, 20000 * codewords * 2 + 3) << weight;
    }
  }
}

// Under random bit errors the wrong blocks passed as good follow the rate the
// parity-check matrix gives, within 1.5x, at 1, 2 and 3 % over enough virtual
// time for some 40 of them each (the demodulator alone runs 10 virtual hours in
// about a second).
TEST(FmRdsBlockCode, WrongGoodBlocksFollowTheCode) {
  const struct { double ber, minutes; } cases[] = {{0.01, 2400}, {0.02, 400}, {0.03, 150}};
  for (const auto& k : cases) {
    sim::FmStation st;
    st.pi = 0xC201;
    st.ps = "TESTFM 1";
    st.radiotext = "Hello from the chip model";
    st.rds_bit_error_rate = k.ber;
    st.rds_seed = 3;
    fm_reception::Counted c = fm_reception::demodulate(st, k.minutes);
    double per_block = rds_ref::wrong_good_per_block(k.ber), expected = per_block * static_cast<double>(c.delivered);
    std::printf(
        "BER %.0f %%: %.3f wrong good blocks per 10 virtual minutes "
        "computed, %.3f measured over %.0f\n",
        k.ber * 100, per_block * rds_ref::blocks_in(10),
        static_cast<double>(c.wrong_good) * rds_ref::blocks_in(10) / static_cast<double>(c.delivered), k.minutes);
    EXPECT_GT(static_cast<double>(c.delivered), 0.95 * rds_ref::blocks_in(k.minutes)) << k.ber;
    EXPECT_GE(static_cast<double>(c.wrong_good), expected / 1.5) << k.ber;
    EXPECT_LE(static_cast<double>(c.wrong_good), expected * 1.5) << k.ber;
    EXPECT_NEAR(static_cast<double>(c.good) / static_cast<double>(c.delivered), std::pow(1 - k.ber, 26), 0.01) << k.ber;
  }
}
