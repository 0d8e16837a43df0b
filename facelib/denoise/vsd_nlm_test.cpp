/*
 * Pins down the block kernels' integer arithmetic, mostly on 8 x 8 blocks, by comparing results
 * with numbers worked out by hand, with a formula repeated in the test, or with a second kernel
 * set. Weighted samples are first accumulated into sum arrays, and a separate step divides those
 * sums by a total weight to give pixels, so rounding and overflow are tested on both sides of that
 * split. Several expected values depend on the truncation of a particular path, so an
 * arithmetically closer result would fail. The last test feeds the same random blocks to both
 * kernel sets and carries the sums of one step into the next.
 */
#include "vsd_nlm.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

// The same sum and weight may give different pixels by block size. For 1592 over 16, (1592 + 8) /
// 16 is exactly 100. Size 4 gives that, while size 8 multiplies by a truncated reciprocal and
// lands just below it, at 99. A sum of 592 is no such borderline case: 600 / 16 is 37.5, which
// gives 37.
TEST(VsdNlm, NormalisationTable) {
  uint8_t src[64] = {}, dst[64];
  const struct {
    int32_t n;
    uint32_t sum;
    int32_t want;
  } unsigned_cases[] = {{8, 1592, 99}, {4, 1592, 100}, {8, 16 * 37, 37}};
  for (const auto& c : unsigned_cases) {
    std::vector<uint32_t> sums(64, c.sum);
    // The 0xEE filler differs from every expected pixel, so a kernel that writes nothing cannot
    // pass.
    memset(dst, 0xEE, sizeof(dst));
    vsdImgFromSum_U8_U32(src, 8, 16, 0, c.n, dst, 8, sums.data());
    EXPECT_EQ(c.want, dst[0]) << c.n << " " << c.sum;
  }
  int8_t s8[64] = {}, d8[64];
  // With rounding, -100 over 16 is (-100 + 8) / 16 = -5.75. Size 8 takes the floor, -6, and size 4
  // drops the fraction, giving -5.
  std::vector<int32_t> neg(64, -100);
  vsdImgFromSum_I8_I32(s8, 8, 16, 0, 8, d8, 8, neg.data());
  EXPECT_EQ(-6, d8[0]);
  vsdImgFromSum_I8_I32(s8, 8, 16, 0, 4, d8, 8, neg.data());
  EXPECT_EQ(-5, d8[0]);
  // n = 5 has no form on 16-bit sums: nothing is written.
  std::vector<uint16_t> sums16(64, 1600);
  memset(dst, 0xEE, sizeof(dst));
  vsdImgFromSum_U8_U16(src, 8, 16, 0, 5, dst, 8, sums16.data());
  vsdTwoWeightSum_U8_U16(sums16.data(), src, 16, src, 16, 8, 5);
  EXPECT_EQ(0xEE, dst[0]);
  EXPECT_EQ(1600, sums16[0]);
}

// The return value is the factor k itself. With a denominator of 131072, which is 2^17, k equals
// the numerator, so the limits can be passed in directly.
TEST(VsdNlm, MmseInPlaceLimitsAndLargeGains) {
  uint8_t a[64], b[64];
  for (int i = 0; i < 64; ++i) {
    a[i] = static_cast<uint8_t>(i);
    b[i] = static_cast<uint8_t>(200 - i);
  }
  uint8_t keep[64];
  memcpy(keep, a, 64);
  // k = (num << 17) / den: 1023 leaves the block, 128001 copies b.
  EXPECT_EQ(1023, vsdMMSE_B8_U8_Arm(a, 8, b, 8, a, 8, 131072, 1023));
  EXPECT_EQ(0, memcmp(a, keep, 64));
  EXPECT_EQ(128001, vsdMMSE_B8_U8_Arm(a, 8, b, 8, a, 8, 131072, 128001));
  EXPECT_EQ(0, memcmp(a, b, 64));
  // num beyond 16383 is worked out in 64 bits.
  uint8_t out[64];
  // The copying call above overwrote a with b, so the original block must come back before
  // blending is tested again.
  memcpy(a, keep, 64);
  // 20000 << 17 is about 2.6 billion, past the signed 32-bit range, whereas 16383 << 17 still
  // fits. The quotient is 65536, one half in units of 2^17.
  EXPECT_EQ(65536, vsdMMSE_B8_U8_Arm(a, 8, b, 8, out, 8, 40000, 20000));
  EXPECT_EQ(100, out[0]);  // halfway between 0 and 200

  // Into a wider, taller destination: the 8 x 8 positions get a + ((k (b - a) + 2^16) >> 17),
  // the rest stays as it was.
  uint8_t wide[10 * 10];
  memset(wide, 0xEE, sizeof wide);
  // 3000 / 10000 gives k = 39321 after truncation. At position 0, with a = 0 and b = 200, the
  // result is (39321 * 200 + 65536) >> 17 = 60.
  const int32_t k = static_cast<int32_t>((int64_t{3000} << 17) / 10000);
  EXPECT_EQ(k, vsdMMSE_B8_U8_Arm(a, 8, b, 8, wide, 10, 10000, 3000));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const int i = y * 8 + x;
      // The position test must come before a[i] and b[i] are read, because i runs past 63 outside
      // the 8 x 8 area.
      const int want = y < 8 && x < 8 ? a[i] + static_cast<int>((int64_t{k} * (b[i] - a[i]) + 0x10000) >> 17) : 0xEE;
      ASSERT_EQ(wide[y * 10 + x], want) << x << "," << y;
    }
}

// In place, k of exactly 1024 and exactly 128000 still blend each pixel:
// only below 1024 is the block left and only above 128000 is b copied.
TEST(VsdNlm, MmseInPlaceBlendsAtTheLimitsThemselves) {
  // Both limits visibly change pixel 0, where a = 0 and b = 250. Factor 1024 gives 2 rather than
  // the untouched 0, and 128000 gives 244 rather than the copied 250.
  for (const int32_t num : {1024, 128000}) {
    SCOPED_TRACE(num);
    uint8_t a[64], b[64], want[64];
    for (int i = 0; i < 64; ++i) {
      a[i] = static_cast<uint8_t>(3 * i);
      b[i] = static_cast<uint8_t>(250 - i);
      // The expected block is computed before the call, since the call overwrites a. At i = 63, b
      // is below a (187 against 189), so the formula also meets a negative difference: for 128000,
      // (-256000 + 65536) >> 17 is -2.
      want[i] = static_cast<uint8_t>(a[i] + ((int64_t{num} * (b[i] - a[i]) + 0x10000) >> 17));
    }
    EXPECT_EQ(num, vsdMMSE_B8_U8_Arm(a, 8, b, 8, a, 8, 131072, num));
    EXPECT_EQ(0, memcmp(a, want, 64));
  }
}

// avg = high word of (sum + W / 2) * floor(0xFFFFFFFF / W): one below the exact quotient at
// a multiple of W (W = 16, sum 1592: 99, not 100), toward minus infinity when negative.
TEST(VsdNlm, ThirtyTwoBitReciprocalNormalisation) {
  struct Case {
    int32_t sum, total;
    int avg;
  };
  // For 300 over 3, W / 2 is 1 and 301 / 3 is 100.33, giving 100. Among the signed cases, -8
  // becomes 0 after adding 8, while -9 becomes -1 / 16, whose floor is -1.
  const Case unsigned_cases[] = {{1592, 16, 99}, {1591, 16, 99}, {1600, 16, 100}, {0, 16, 0}, {300, 3, 100}};
  const Case signed_cases[] = {{1592, 16, 99}, {-1601, 16, -100}, {-8, 16, 0}, {-9, 16, -1}};
  uint8_t src[64] = {}, dst[64];
  int8_t ssrc[64] = {}, sdst[64];
  for (const Case& c : unsigned_cases) {
    std::vector<uint32_t> sums(64, static_cast<uint32_t>(c.sum));
    vsdImgFromSum_B8_U8_U32_Arm(src, 8, c.total, 0, dst, 8, sums.data());
    // Checking all 64 pixels covers the whole block, not just the first lane of a vector loop.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(dst[i], c.avg) << c.sum << " / " << c.total;
  }
  for (const Case& c : signed_cases) {
    std::vector<int32_t> sums(64, c.sum);
    vsdImgFromSum_B8_I8_I32_Arm(ssrc, 8, c.total, 0, sdst, 8, sums.data());
    for (int i = 0; i < 64; ++i) ASSERT_EQ(sdst[i], c.avg) << c.sum << " / " << c.total;
  }
}

TEST(VsdNlm, SignedSixteenBitSumsReachTheirLimitWithoutWrapping) {
  std::vector<int8_t> p(64, -128);
  std::vector<int16_t> sums(64, 0);
  // Sixteen passes of weight 16 make a total weight of 256, and 256 * -128 is exactly -32768, the
  // lowest value an int16_t holds. One more negative contribution would not fit.
  for (int i = 0; i < 16; ++i) vsdOneWeightSum_I8_I16(sums.data(), p.data(), 8, 16, 8);
  EXPECT_EQ(-32768, sums[0]);
  EXPECT_EQ(-32768, sums[63]);
}

TEST(VsdNlm, QuarterDistanceIsIntegerForEveryAlignment) {
  std::vector<uint8_t> buf(16 * 16 + 8);
  std::mt19937 rng(3);
  for (auto& v : buf) v = static_cast<uint8_t>(rng());
  std::vector<uint8_t> other = buf;
  // Column 1 lies in the left half of each row, so both right quarters have zero difference and
  // the left ones do not.
  for (int y = 0; y < 8; ++y) other[y * 16 + 1] ^= 0x40;  // only the left quarters differ
  const int32_t aligned = vsdQtrDiffAbsSum_B8(buf.data(), 16, other.data(), 16, 0x10);
  // The same bytes are moved by one to three positions, and the four spare bytes in each vector
  // make room for that. The pitch stays 16, so nothing but the address alignment changes.
  for (int off = 1; off < 4; ++off) {
    std::vector<uint8_t> a(buf.size() + 4), b(buf.size() + 4);
    memcpy(a.data() + off, buf.data(), buf.size());
    memcpy(b.data() + off, other.data(), other.size());
    EXPECT_EQ(aligned, vsdQtrDiffAbsSum_B8(a.data() + off, 16, b.data() + off, 16, 0x10)) << off;
  }
  // A perfect quarter next to poor ones gives a finite distance.
  EXPECT_NE(0x7FFFFFFF, aligned);
  // Kind 0x20 returns 0 for the very blocks that differ under kind 0x10.
  EXPECT_EQ(0, vsdQtrDiffAbsSum_B8(buf.data(), 16, other.data(), 16, 0x20));
  // The largest inputs stay within 32 bits.
  std::vector<uint8_t> zero(128, 0), full(128, 255);
  // A quarter of 16 differences of 255 sums to 4080, which shifts down to 1020, and the whole
  // block sums to 16320. Then d is 4161600 and d * 1021 is 4248993600, which fits 32 bits unsigned
  // but not signed, so the expected value uses uint32_t. All quarters being equal, the result is d
  // / 2 = 2080800.
  const uint32_t d = (16320u * 16320u) >> 6;
  EXPECT_EQ(static_cast<int32_t>(d * (1020 + 1) / (2 * (1020 + 1))),
            vsdQtrDiffAbsSum_B8_U8_Arm(zero.data(), 8, full.data(), 8));
}

// The integer quarter distance shifts the largest and smallest quarter sums
// down by 2 only above 1024.
TEST(VsdNlm, QuarterDistanceShiftsOnlyAboveOneThousandTwentyFour) {
  std::vector<uint8_t> zero(64, 0);
  struct Case {
    int32_t extra;    // added to one sample of the first quarter of 64s
    int32_t result;   // (((S S) >> 6) (hi + 1)) / (2 (lo + 1)), lo = 0
  };
  // Quarter sums {1024, 0, 0, 0}: no shift; {1025, 0, 0, 0}: hi 1025 >> 2 = 256.
  const Case cases[] = {{0, 8396800}, {1, 2109456}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    std::vector<uint8_t> b(64, 0);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) b[y * 8 + x] = 64;
    // Raising one sample from 64 to 65 moves the quarter sum from 1024 to 1025 while the other
    // three quarters stay at zero.
    b[0] = static_cast<uint8_t>(64 + c.extra);
    EXPECT_EQ(vsdQtrDiffAbsSum_B8_U8_Arm(zero.data(), 8, b.data(), 8), c.result);
  }
}

// One-weight sums of block sizes other than 4 and 8 add w times each sample.
TEST(VsdNlm, OneWeightSumsOfOtherBlockSizes) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    for (const int32_t n : {2, 6}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " size " << n);
      std::mt19937 rng(seed);
      std::vector<uint8_t> p(16 * 8);
      for (auto& v : p) v = static_cast<uint8_t>(rng());
      std::vector<uint16_t> sums(64, 0);
      // Nonzero starting sums show that the kernel accumulates rather than overwrites. Entries
      // after n * n stay zero, and the comparison of whole vectors catches a write there.
      for (int32_t i = 0; i < n * n; ++i) sums[i] = static_cast<uint16_t>(100 + i);
      std::vector<uint16_t> want = sums;
      // The sums are packed n to a row, while the samples keep their pitch of 16.
      for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) want[y * n + x] = static_cast<uint16_t>(want[y * n + x] + 3 * p[y * 16 + x]);
      vsdOneWeightSum_U8_U16(sums.data(), p.data(), 16, 3, n);
      EXPECT_EQ(sums, want);
    }
  }
}

TEST(VsdNlm, DistanceReadsBothBlocksWithTheFirstPitch) {
  // Rows 0 to 7 of the intended block fill the first 64 bytes of b, and the rest is zero.
  // Honouring the passed pitch of 16 would read zeros from row 4 on and change the result.
  std::vector<uint8_t> a(8 * 8, 10), b(16 * 8, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) b[y * 8 + x] = 12;  // laid out with a's pitch
  // 64 differences of 2 sum to 128, and 128 * 128 >> 6 is 256. Below, kind 0x30 gives 0 for the
  // same blocks.
  EXPECT_EQ((128 * 128) >> 6, vsdDiffAbsSum(a.data(), 8, b.data(), 16, 0x10));
  EXPECT_EQ(0, vsdDiffAbsSum(a.data(), 8, b.data(), 8, 0x30));
}

// Every twin gives its image-kernel counterpart's results on random blocks.
TEST(VsdNlm, TwinsMatchTheImageKernelSet) {
  std::mt19937 rng(99);
  std::vector<uint8_t> u(24 * 12);
  for (int round = 0; round < 50; ++round) {
    for (auto& v : u) v = static_cast<uint8_t>(rng());
    const uint8_t* p = u.data() + 24 + 1;
    // Both blocks start one row down and at least one column in, leaving image data on all sides.
    // The second block moves through four horizontal offsets, 3 to 6, as the rounds go by.
    const uint8_t* q = u.data() + 24 + 3 + (round & 3);
    const int8_t* sp = reinterpret_cast<const int8_t*>(p);
    const int8_t* sq = reinterpret_cast<const int8_t*>(q);
    int32_t a1, a2, b1, b2;
    EXPECT_EQ(RT31DiffAbsSum(p, 24, q, 24, 0x10), vsdDiffAbsSum(p, 24, q, 24, 0x10));
    EXPECT_EQ(RT31DiffAbsSum(sp, 24, sq, 24, 0x110), vsdDiffAbsSum(sp, 24, sq, 24, 0x110));
    EXPECT_EQ(RT31DiffAbsSum_B8_U8_Arm(p, 24, q, 24), vsdDiffAbsSum_B8_U8_Arm(p, 24, q, 24));
    EXPECT_EQ(RT31DiffAbsSum_I8_C(sp, 24, sq, 24), vsdDiffAbsSum_I8_C(sp, 24, sq, 24));
    // The directional pairs: across, down and both diagonals, unsigned and signed.
    using PairU8 = void (*)(const uint8_t*, int32_t, int32_t*, int32_t*);
    using PairI8 = void (*)(const int8_t*, int32_t, int32_t*, int32_t*);
    const std::pair<PairU8, PairU8> unsigned_pairs[] = {
        {RT31DiffAbsSum_H8_U8_Arm, vsdDiffAbsSum_H8_U8_Arm},
        {RT31DiffAbsSum_V8_U8_Arm, vsdDiffAbsSum_V8_U8_Arm},
        {RT31DiffAbsSum_DL8_U8_Arm, vsdDiffAbsSum_DL8_U8_Arm},
        {RT31DiffAbsSum_DR8_U8_Arm, vsdDiffAbsSum_DR8_U8_Arm}};
    const std::pair<PairI8, PairI8> signed_pairs[] = {
        {RT31DiffAbsSum_H8_I8_Arm, vsdDiffAbsSum_H8_I8_Arm},
        {RT31DiffAbsSum_V8_I8_Arm, vsdDiffAbsSum_V8_I8_Arm},
        {RT31DiffAbsSum_DL8_I8_Arm, vsdDiffAbsSum_DL8_I8_Arm},
        {RT31DiffAbsSum_DR8_I8_Arm, vsdDiffAbsSum_DR8_I8_Arm}};
    for (size_t f = 0; f < 4; ++f) {
      // Equal starting values keep the comparisons defined even for an output that a kernel does
      // not write.
      a1 = a2 = b1 = b2 = -1;
      unsigned_pairs[f].first(p, 24, &a1, &a2);
      unsigned_pairs[f].second(p, 24, &b1, &b2);
      EXPECT_EQ(a1, b1) << "unsigned pair " << f;
      EXPECT_EQ(a2, b2) << "unsigned pair " << f;
      a1 = a2 = b1 = b2 = -1;
      signed_pairs[f].first(sp, 24, &a1, &a2);
      signed_pairs[f].second(sp, 24, &b1, &b2);
      EXPECT_EQ(a1, b1) << "signed pair " << f;
      EXPECT_EQ(a2, b2) << "signed pair " << f;
    }
    uint32_t m1, v1, m2, v2;
    RT31GetMeanAndVar_B8_U8_Arm(p, 24, &m1, &v1);
    GET_MEAN_VAR_B8_U8_NEON(p, 24, &m2, &v2);
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(v1, v2);
    std::vector<uint16_t> s1(64, 0), s2(64, 0);
    RT31TwoWeightSum_U8_U16(s1.data(), p, 16, q, 9, 24, 8);
    vsdTwoWeightSum_U8_U16(s2.data(), p, 16, q, 9, 24, 8);
    EXPECT_EQ(s1, s2);
    // This adds to the sums left by the two-weight step, so the normalisation below works on mixed
    // contents, not on a fresh array.
    RT31OneWeightSum_U8_U16(s1.data(), q, 24, 5, 4);
    vsdOneWeightSum_U8_U16(s2.data(), q, 24, 5, 4);
    EXPECT_EQ(s1, s2);
    uint8_t o1[64], o2[64];
    RT31ImgFromSum_U8_U16(p, 24, 25 + round, round * 5, 8, o1, 8, s1.data());
    vsdImgFromSum_U8_U16(p, 24, 25 + round, round * 5, 8, o2, 8, s2.data());
    EXPECT_EQ(0, memcmp(o1, o2, 64));
    std::vector<int32_t> t1(64, 0), t2(64, 0);
    RT31OneWeightSum_I8_I32(t1.data(), sp, 24, 7, 8);
    vsdOneWeightSum_I8_I32(t2.data(), sp, 24, 7, 8);
    EXPECT_EQ(t1, t2);
    // Zeroed outputs matter because size 4 covers half of each 8-byte row, yet the comparison
    // spans four whole rows.
    int8_t r1[64] = {}, r2[64] = {};
    RT31ImgFromSum_I8_I32(sp, 24, 7, 40, 4, r1, 8, t1.data());
    vsdImgFromSum_I8_I32(sp, 24, 7, 40, 4, r2, 8, t2.data());
    EXPECT_EQ(0, memcmp(r1, r2, 4 * 8));
    // Both outputs already hold equal bytes from the normalisation and now get the same first
    // eight, so the expansion starts from identical contents.
    memcpy(o1, p, 8);
    memcpy(o2, p, 8);
    RT31Expand_88_U8_Arm(q, 24, o1, 8, 64);
    vsdExpand_88_U8_Arm(q, 24, o2, 8, 64);
    EXPECT_EQ(0, memcmp(o1, o2, 64));
    // 300 / 1000 gives k = 39321, between the two limits, so this compares a real blend and not a
    // skipped or copied block.
    EXPECT_EQ(RT31MMSE_B8_I8_Arm(sp, 24, sq, 24, r1, 8, 1000, 300),
              vsdMMSE_B8_I8_Arm(sp, 24, sq, 24, r2, 8, 1000, 300));
    EXPECT_EQ(0, memcmp(r1, r2, 64));
  }
  NLTable t;
  EXPECT_EQ(0, vsdCreateNLTable(nullptr, &t));
  NLTable ref;
  RT31CreateNLTable(nullptr, &ref);
  EXPECT_EQ(64, t.lCount);
  EXPECT_EQ(0, memcmp(t.pu8Weight, ref.pu8Weight, 64));
  // The created table points at the shared global weights, not at a copy. Release then clears the
  // pointer and the count.
  EXPECT_EQ(g_DN_NLTable, t.pu8Weight);
  vsdReleaseNLTable(nullptr, &t);
  EXPECT_EQ(nullptr, t.pu8Weight);
  EXPECT_EQ(0, t.lCount);
}

}  // namespace
