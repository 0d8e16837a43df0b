// The chip model's soft-decision RDS block decoder against an independent model
// of the block code (fm_rds_code_ref.h): the block it takes and the probability
// it puts on that block being wrong, against the exact posterior over every
// block of the code, for hard decisions with every error pattern of one and two
// bits and for soft decisions off a Gaussian channel; and, with the demodulator
// under noise, that each confidence level is wrong as often as its decade says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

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

// Hard decisions that err with `ber`: every bit equally reliable.
FmChip::RdsReliability hard(double ber) {
  FmChip::RdsReliability r;
  r.fill(static_cast<float>(std::log((1 - ber) / ber)));
  return r;
}

}  // namespace

// The channel noise of a bit error rate: Q(1 / sigma) = ber, with Q's published
// values (Q(2.3263) = 0.01, Q(2.0537) = 0.02, Q(1.8808) = 0.03).
TEST(FmRdsBlockCode, NoiseOfABitErrorRate) {
  const struct { double ber, inverse; } cases[] = {{0.01, 2.3263}, {0.02, 2.0537}, {0.03, 1.8808}};
  for (const auto& c : cases) EXPECT_NEAR(1 / FmChip::rds_noise_of(c.ber), c.inverse, 2e-4) << c.ber;
  EXPECT_EQ(FmChip::rds_noise_of(0), 0);
  EXPECT_TRUE(std::isinf(FmChip::rds_noise_of(0.5)));
}

// Clean blocks: their syndrome under the standard's matrix is their offset
// word, they decode perfect with their offset, and against another offset they
// are never perfect.
TEST(FmRdsBlockCode, CleanBlocksAndOffsets) {
  for (uint16_t info : {0x0000, 0xC201, 0x5AA5, 0xFFFF, 0x1234})
    for (const Offset& o : kOffsets) {
      uint32_t word = FmChip::rds_encode(info, o.code);
      EXPECT_EQ(rds_ref::syndrome(word), o.word) << info << " " << int(o.code);
      FmChip::RdsBlock b = FmChip::rds_decode(word, hard(1e-3), {o.code});
      EXPECT_EQ(b.value, info);
      EXPECT_EQ(b.quality, 15 << 3 | o.code);
      for (const Offset& other : kOffsets) {
        if (other.code == o.code) continue;
        EXPECT_LT(FmChip::rds_decode(word, hard(1e-3), {other.code}).quality >> 3, FmChip::kRdsClean);
      }
    }
  // Block C is taken as C or C': a C' block decodes with offset 4.
  EXPECT_EQ(FmChip::rds_decode(FmChip::rds_encode(0x4142, 4), hard(1e-3), {3, 4}).quality, 15 << 3 | 4);
}

// The decoder against the exact posterior, block C taken as C or C' (the
// hardest: two offsets): it takes the likeliest block; the probability it puts
// on being wrong is never below the exact one (so good means at most 10^-4
// wrong) and at most ten times it (one level); quality 7 only when the block is
// likelier wrong than right; 15 only for a block it did not change. Cases: hard
// decisions at 10^-3 and 2 % with every error pattern of one and two bits, and
// soft decisions off the Gaussian channel at 1, 2 and 3 %.
TEST(FmRdsBlockCode, DecoderFollowsTheExactPosterior) {
  const std::vector<uint16_t> c_or_cp = {rds_ref::kOffsetC, rds_ref::kOffsetCp};
  const uint16_t info = 0xC201;
  const uint32_t sent = FmChip::rds_encode(info, 3);
  struct Tally {
    uint64_t blocks = 0, good = 0, good_right = 0;
  };
  auto judge = [&](uint32_t word, const FmChip::RdsReliability& rel, uint32_t sent_word, Tally& t) {
    double wrong = -1;
    FmChip::RdsBlock b = FmChip::rds_decode(word, rel, {3, 4}, &wrong);
    rds_ref::Posterior p = rds_ref::posterior(word, rel.data(), c_or_cp);
    ++t.blocks;
    const uint8_t offset = b.quality & 7;
    if (offset == 7) {
      EXPECT_GT(p.wrong(p.info, p.offset), 0.5 / 10) << std::hex << word;
      EXPECT_GT(wrong, 0.5);
      return;
    }
    const uint16_t offset_word = FmChip::kRdsOffsetWords[offset];
    const double exact = p.wrong(b.value, offset_word), likeliest = p.wrong(p.info, p.offset);
    EXPECT_LE(exact, likeliest + 1e-9) << std::hex << word;  // the likeliest, or one as likely
    EXPECT_GE(wrong, exact * 0.999 - 1e-12) << std::hex << word;
    EXPECT_LE(wrong, exact * 10 + 1e-13) << std::hex << word;
    EXPECT_LE(wrong, 0.5);
    const int confidence = b.quality >> 3;
    const bool unchanged = word == FmChip::rds_encode(b.value, offset);
    int expected = std::min(FmChip::kRdsConfidenceAtEven + static_cast<int>(std::floor(-std::log10(wrong))), 14);
    if (unchanged && expected >= FmChip::kRdsGood) expected = FmChip::kRdsClean;
    EXPECT_EQ(confidence, expected) << std::hex << word;
    if (good(b)) {
      ++t.good;
      t.good_right += b.value == static_cast<uint16_t>(sent_word >> 10);
    }
  };
  // Hard decisions: one wrong bit is always taken back to the block sent; at 2 %
  // none of the corrections is sure enough to be good, at 10^-3 the ones that
  // no pair of wrong bits can imitate are.
  for (double ber : {1e-3, 2e-2}) {
    Tally one, two;
    for (int i = 0; i < 26; ++i) {
      judge(sent ^ 1u << i, hard(ber), sent, one);
      EXPECT_EQ(FmChip::rds_decode(sent ^ 1u << i, hard(ber), {3, 4}).value, info) << i;
      for (int j = i + 1; j < 26; ++j) judge(sent ^ 1u << i ^ 1u << j, hard(ber), sent, two);
    }
    std::printf("hard decisions at %g: %llu of 26 one-bit and %llu of 325 two-bit errors good\n", ber,
                (unsigned long long)one.good, (unsigned long long)two.good);
    EXPECT_EQ(two.good, 0u) << ber;
    EXPECT_EQ(one.good, one.good_right);
    if (ber > 1e-2) EXPECT_EQ(one.good, 0u);
    else EXPECT_GT(one.good, 0u);
  }
  // Soft decisions off the channel, a random block C or C' each.
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise;
  for (double ber : {0.01, 0.02, 0.03}) {
    const double sigma = FmChip::rds_noise_of(ber);
    Tally t;
    for (int n = 0; n < 150; ++n) {
      const uint32_t block = FmChip::rds_encode(static_cast<uint16_t>(rng()), rng() % 2 ? 3 : 4);
      uint32_t word = 0;
      FmChip::RdsReliability rel;
      for (int bit = 0; bit < 26; ++bit) {
        const double r = (block >> bit & 1 ? -1 : 1) + sigma * noise(rng);
        if (r < 0) word |= 1u << bit;
        rel[bit] = static_cast<float>(2 * std::fabs(r) / (sigma * sigma));
      }
      judge(word, rel, block, t);
    }
    EXPECT_EQ(t.good, t.good_right) << ber;
    EXPECT_GT(t.good, t.blocks / 2) << ber;
  }
}

// Under noise each confidence level is wrong as often as its decade says:
// level c (4-14) holds the blocks the decoder finds wrong with a probability in
// (10^-(c-3), 10^-(c-4)], level 4 up to 1/2; counted over 30 virtual minutes of
// the demodulator at 1, 2 and 3 %, for every level with enough blocks to tell,
// and the good blocks passed wrong within what their levels allow. Soft
// decisions must pass more blocks as good than the clean ones of hard
// decisions, (1 - ber)^26.
TEST(FmRdsBlockCode, ConfidenceMeansItsDecade) {
  for (double ber : {0.01, 0.02, 0.03}) {
    fm_reception::Counted c = fm_reception::demodulate(fm_reception::station(ber, 3), 30);
    // At most `bound` wrong expected of `n`: the count within four deviations.
    auto at_most = [](double expected) { return expected + 4 * std::sqrt(expected) + 1; };
    double allowed_good = 0;
    for (int level = 4; level <= 15; ++level) {
      const double n = static_cast<double>(c.at_level[level]), wrong = static_cast<double>(c.wrong_at_level[level]);
      const double hi = level == 4 ? 0.5 : std::pow(10.0, -(std::min(level, 14) - 4)), lo = hi / 10;
      if (level >= FmChip::kRdsGood) allowed_good += (level == 15 ? 1e-4 : hi) * n;
      std::printf("BER %.0f %% level %2d: %6.0f blocks, %4.0f wrong\n", ber * 100, level, n, wrong);
      if (level >= 14 || hi * n < 5) continue;
      EXPECT_LE(wrong, at_most(hi * n)) << ber << " " << level;
      EXPECT_GE(wrong, lo * n - 4 * std::sqrt(lo * n) - 1) << ber << " " << level;
    }
    EXPECT_LE(static_cast<double>(c.wrong_good), at_most(allowed_good)) << ber;
    EXPECT_GT(static_cast<double>(c.good), std::pow(1 - ber, 26) * static_cast<double>(c.delivered)) << ber;
    EXPECT_GT(static_cast<double>(c.delivered), 0.95 * rds_ref::blocks_in(30)) << ber;
  }
}

// The channel's noise goes on when the engine restarts on the same station: a
// restart (the intake's re-attempt after a failed block-error test) that heard
// the same noise again would fail at the same block for ever. A new station
// table starts the station's seed afresh, as a test's retune expects.
TEST(FmRdsBlockCode, NoiseGoesOnAcrossEngineRestarts) {
  fm_reception::Demodulator demod(fm_reception::station(0.02, 4));
  auto first_blocks = [&] {
    std::vector<FmChip::RdsDelivered> got = demod.second();
    EXPECT_GE(got.size(), 8u);
    got.resize(std::min<size_t>(got.size(), 8));
    return got;
  };
  auto same_noise = [](const std::vector<FmChip::RdsDelivered>& a, const std::vector<FmChip::RdsDelivered>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].sent != b[i].sent || a[i].word != b[i].word || a[i].reliability != b[i].reliability) return false;
    return true;
  };
  const std::vector<FmChip::RdsDelivered> heard = first_blocks();
  for (int restart = 0; restart < 3; ++restart) {
    demod.engine(false);
    demod.second();
    demod.engine(true);
    EXPECT_FALSE(same_noise(first_blocks(), heard)) << restart;
  }
  demod.engine(false);
  demod.fm.set_stations(demod.fm.stations());
  demod.engine(true);
  EXPECT_TRUE(same_noise(first_blocks(), heard));
}

// Synchronised, the demodulator delivers the blocks that are not good and loses
// the sync at the eighth in a row; nothing more comes until it finds the blocks
// again.
TEST(FmRdsBlockCode, EightBlocksThatAreNotGoodLoseTheSync) {
  fm_reception::Demodulator demod(fm_reception::station(0, 1));
  ASSERT_FALSE(demod.second().empty());
  const uint64_t losses = demod.fm.rds_counts().losses;
  sim::FmStation noise = demod.fm.stations()[0];
  noise.rds_bit_error_rate = 0.5;
  demod.fm.set_stations({noise});
  const std::vector<FmChip::RdsDelivered> got = demod.second();
  size_t bad = 0;
  while (bad < got.size() && (got[got.size() - 1 - bad].block.quality & 0x40) == 0) ++bad;
  EXPECT_EQ(bad, 8u);
  EXPECT_EQ(demod.fm.rds_counts().losses, losses + 1);
}
