#include "vsd_nlm.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(VsdNlm, NormalisationTable) {
  uint8_t src[64] = {}, dst[64];
  const struct {
    int32_t n;
    uint32_t sum;
    int32_t want;
  } unsigned_cases[] = {{8, 1592, 99}, {4, 1592, 100}, {8, 16 * 37, 37}};
  for (const auto& c : unsigned_cases) {
    std::vector<uint32_t> sums(64, c.sum);
    memset(dst, 0xEE, sizeof(dst));
    vsdImgFromSum_U8_U32(src, 8, 16, 0, c.n, dst, 8, sums.data());
    EXPECT_EQ(c.want, dst[0]) << c.n << " " << c.sum;
  }
  int8_t s8[64] = {}, d8[64];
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
  memcpy(a, keep, 64);
  EXPECT_EQ(65536, vsdMMSE_B8_U8_Arm(a, 8, b, 8, out, 8, 40000, 20000));
  EXPECT_EQ(100, out[0]);  // halfway between 0 and 200
}

TEST(VsdNlm, SignedSixteenBitSumsReachTheirLimitWithoutWrapping) {
  std::vector<int8_t> p(64, -128);
  std::vector<int16_t> sums(64, 0);
  for (int i = 0; i < 16; ++i) vsdOneWeightSum_I8_I16(sums.data(), p.data(), 8, 16, 8);
  EXPECT_EQ(-32768, sums[0]);
  EXPECT_EQ(-32768, sums[63]);
}

TEST(VsdNlm, QuarterDistanceIsIntegerForEveryAlignment) {
  std::vector<uint8_t> buf(16 * 16 + 8);
  std::mt19937 rng(3);
  for (auto& v : buf) v = static_cast<uint8_t>(rng());
  std::vector<uint8_t> other = buf;
  for (int y = 0; y < 8; ++y) other[y * 16 + 1] ^= 0x40;  // only the left quarters differ
  const int32_t aligned = vsdQtrDiffAbsSum_B8(buf.data(), 16, other.data(), 16, 0x10);
  for (int off = 1; off < 4; ++off) {
    std::vector<uint8_t> a(buf.size() + 4), b(buf.size() + 4);
    memcpy(a.data() + off, buf.data(), buf.size());
    memcpy(b.data() + off, other.data(), other.size());
    EXPECT_EQ(aligned, vsdQtrDiffAbsSum_B8(a.data() + off, 16, b.data() + off, 16, 0x10)) << off;
  }
  // A perfect quarter next to poor ones gives a finite distance.
  EXPECT_NE(0x7FFFFFFF, aligned);
  EXPECT_EQ(0, vsdQtrDiffAbsSum_B8(buf.data(), 16, other.data(), 16, 0x20));
  // The largest inputs stay within 32 bits.
  std::vector<uint8_t> zero(128, 0), full(128, 255);
  const uint32_t d = (16320u * 16320u) >> 6;
  EXPECT_EQ(static_cast<int32_t>(d * (1020 + 1) / (2 * (1020 + 1))),
            vsdQtrDiffAbsSum_B8_U8_Arm(zero.data(), 8, full.data(), 8));
}

TEST(VsdNlm, DistanceReadsBothBlocksWithTheFirstPitch) {
  std::vector<uint8_t> a(8 * 8, 10), b(16 * 8, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) b[y * 8 + x] = 12;  // laid out with a's pitch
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
    const uint8_t* q = u.data() + 24 + 3 + (round & 3);
    const int8_t* sp = reinterpret_cast<const int8_t*>(p);
    const int8_t* sq = reinterpret_cast<const int8_t*>(q);
    int32_t a1, a2, b1, b2;
    EXPECT_EQ(RT31DiffAbsSum(p, 24, q, 24, 0x10), vsdDiffAbsSum(p, 24, q, 24, 0x10));
    EXPECT_EQ(RT31DiffAbsSum(sp, 24, sq, 24, 0x110), vsdDiffAbsSum(sp, 24, sq, 24, 0x110));
    EXPECT_EQ(RT31DiffAbsSum_B8_U8_Arm(p, 24, q, 24), vsdDiffAbsSum_B8_U8_Arm(p, 24, q, 24));
    EXPECT_EQ(RT31DiffAbsSum_I8_C(sp, 24, sq, 24), vsdDiffAbsSum_I8_C(sp, 24, sq, 24));
    RT31DiffAbsSum_DL8_U8_Arm(p, 24, &a1, &a2);
    vsdDiffAbsSum_DL8_U8_Arm(p, 24, &b1, &b2);
    EXPECT_EQ(a1, b1);
    EXPECT_EQ(a2, b2);
    RT31DiffAbsSum_H8_I8_Arm(sp, 24, &a1, &a2);
    vsdDiffAbsSum_H8_I8_Arm(sp, 24, &b1, &b2);
    EXPECT_EQ(a1, b1);
    EXPECT_EQ(a2, b2);
    uint32_t m1, v1, m2, v2;
    RT31GetMeanAndVar_B8_U8_Arm(p, 24, &m1, &v1);
    GET_MEAN_VAR_B8_U8_NEON(p, 24, &m2, &v2);
    EXPECT_EQ(m1, m2);
    EXPECT_EQ(v1, v2);
    std::vector<uint16_t> s1(64, 0), s2(64, 0);
    RT31TwoWeightSum_U8_U16(s1.data(), p, 16, q, 9, 24, 8);
    vsdTwoWeightSum_U8_U16(s2.data(), p, 16, q, 9, 24, 8);
    EXPECT_EQ(s1, s2);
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
    int8_t r1[64] = {}, r2[64] = {};
    RT31ImgFromSum_I8_I32(sp, 24, 7, 40, 4, r1, 8, t1.data());
    vsdImgFromSum_I8_I32(sp, 24, 7, 40, 4, r2, 8, t2.data());
    EXPECT_EQ(0, memcmp(r1, r2, 4 * 8));
    memcpy(o1, p, 8);
    memcpy(o2, p, 8);
    RT31Expand_88_U8_Arm(q, 24, o1, 8, 64);
    vsdExpand_88_U8_Arm(q, 24, o2, 8, 64);
    EXPECT_EQ(0, memcmp(o1, o2, 64));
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
  EXPECT_EQ(g_DN_NLTable, t.pu8Weight);
  vsdReleaseNLTable(nullptr, &t);
  EXPECT_EQ(nullptr, t.pu8Weight);
  EXPECT_EQ(0, t.lCount);
}

}  // namespace
