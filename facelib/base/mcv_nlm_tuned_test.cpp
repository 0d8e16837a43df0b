// The tuned non-local-means kernels give exactly the results of their portable
// forms: blocks at every alignment, pitches beyond the block, samples at the
// extremes (0 and 255, -128 and 127), sums near their wrap-around and weights,
// totals and blends at the ends of their ranges.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mcv_nlm.h"
#include "rt31_neon.h"
#include "rt31_tuned_test_support.h"

namespace {

struct NlmState {
  std::vector<uint8_t> plane, out;
  std::vector<uint16_t> s16;
  std::vector<uint32_t> s32;
  std::vector<int32_t> r;
  bool operator==(const NlmState& o) const {
    return plane == o.plane && out == o.out && s16 == o.s16 && s32 == o.s32 && r == o.r;
  }
};

struct Fixture {
  int32_t pitch, offset;
  uint32_t w1, w2;
  int32_t total, blend;
  bool flat_extremes;  // a block of 0 beside a block of 255
};

// The block under test sits one row and one column inside the plane so that the
// pair kernels' neighbourhood (rows and columns -1..8) is inside too.
struct Kernel {
  const char* name;
  std::function<void(NlmState&, const Fixture&, uint8_t*)> run;
};

const std::vector<Kernel>& Kernels() {
  auto u8 = [](uint8_t* p) { return p; };
  auto i8 = [](uint8_t* p) { return reinterpret_cast<int8_t*>(p); };
  static const std::vector<Kernel> kernels = {
      {"DiffAbsSum", [=](NlmState& s, const Fixture& f, uint8_t* p) {
         s.r = {RT31DiffAbsSum(p, f.pitch, p + 3 + f.pitch, f.pitch, RT31_ELEM_U8),
                RT31DiffAbsSum(p, f.pitch, p + 3 + f.pitch, f.pitch, RT31_ELEM_I8),
                RT31DiffAbsSum_B8_U8_Arm(u8(p), f.pitch, u8(p + 2), f.pitch),
                RT31DiffAbsSum_B8_I8_Arm(i8(p), f.pitch, i8(p + 2), f.pitch)};
       }},
      {"PairKernels", [=](NlmState& s, const Fixture& f, uint8_t* p) {
         s.r.assign(16, 0);
         RT31DiffAbsSum_H8_U8_Arm(u8(p), f.pitch, &s.r[0], &s.r[1]);
         RT31DiffAbsSum_V8_U8_Arm(u8(p), f.pitch, &s.r[2], &s.r[3]);
         RT31DiffAbsSum_DL8_U8_Arm(u8(p), f.pitch, &s.r[4], &s.r[5]);
         RT31DiffAbsSum_DR8_U8_Arm(u8(p), f.pitch, &s.r[6], &s.r[7]);
         RT31DiffAbsSum_H8_I8_Arm(i8(p), f.pitch, &s.r[8], &s.r[9]);
         RT31DiffAbsSum_V8_I8_Arm(i8(p), f.pitch, &s.r[10], &s.r[11]);
         RT31DiffAbsSum_DL8_I8_Arm(i8(p), f.pitch, &s.r[12], &s.r[13]);
         RT31DiffAbsSum_DR8_I8_Arm(i8(p), f.pitch, &s.r[14], &s.r[15]);
       }},
      {"QuarterDistance", [=](NlmState& s, const Fixture& f, uint8_t* p) {
         s.r = {RT31QtrDiffAbsSum_B8(p, f.pitch, p + 1, f.pitch, RT31_ELEM_U8),
                RT31QtrDiffAbsSum_B8(p, f.pitch, p + 1, f.pitch, RT31_ELEM_I8),
                RT31QtrDiffAbsSum_B8_U8_Arm(u8(p), f.pitch, u8(p + 1), f.pitch),
                RT31QtrDiffAbsSum_B8_I8_Arm(i8(p), f.pitch, i8(p + 1), f.pitch)};
       }},
      {"WeightSums16", [=](NlmState& s, const Fixture& f, uint8_t* p) {
         RT31OneWeightSum_B8_U8_Arm_16(s.s16.data(), u8(p), f.pitch, f.w1);
         RT31OneWeightSum_B4_U8_Arm_16(s.s16.data() + 64, u8(p), f.pitch, f.w2);
         RT31TwoWeightSum_B8_U8_Arm_16(s.s16.data() + 80, u8(p), f.pitch, f.w1, u8(p + 1), f.w2);
         RT31TwoWeightSum_B4_U8_Arm_16(s.s16.data() + 144, u8(p), f.pitch, f.w2, u8(p + 2), f.w1);
         RT31TwoWeightSum_U8_U16(s.s16.data() + 160, u8(p), f.w1, u8(p + 1), f.w2, f.pitch, 8);
         RT31OneWeightSum_U8_U16(s.s16.data() + 224, u8(p), f.pitch, f.w2, 4);
         RT31OneWeightSum_B8_I8_Arm_16(s.s16.data() + 240, i8(p), f.pitch, f.w1);
       }},
      {"WeightSums32", [=](NlmState& s, const Fixture& f, uint8_t* p) {
         RT31OneWeightSum_B8_U8_Arm_32(s.s32.data(), u8(p), f.pitch, f.w1);
         RT31OneWeightSum_B8_I8_Arm_32(reinterpret_cast<int32_t*>(s.s32.data() + 64), i8(p), f.pitch, f.w2);
         RT31OneWeightSum_U8_U32(s.s32.data() + 64, u8(p), f.pitch, f.w2, 8);
         RT31OneWeightSum_I8_I32(reinterpret_cast<int32_t*>(s.s32.data()), i8(p), f.pitch, f.w1, 8);
         RT31OneWeightSum_I8_I16(reinterpret_cast<int16_t*>(s.s16.data() + 16), i8(p), f.pitch, f.w2, 8);
       }},
      {"Normalise", [=](NlmState& s, const Fixture& f, uint8_t* p) {
         RT31ImgFromSum_B8_U8_U16_Arm(u8(p), f.pitch, f.total, f.blend, s.out.data(), 9, s.s16.data());
         RT31ImgFromSum_B4_U8_U16_Arm(u8(p), f.pitch, f.total, f.blend, s.out.data() + 80, 5, s.s16.data() + 64);
         RT31ImgFromSum_B8_I8_I16_Arm(i8(p), f.pitch, f.total, f.blend, reinterpret_cast<int8_t*>(s.out.data() + 100), 8,
                                      s.s16.data() + 80);
         // In place: the output block is the unfiltered block.
         RT31ImgFromSum_U8_U16(u8(p), f.pitch, f.total, f.blend, 8, u8(p), f.pitch, s.s16.data() + 144);
         RT31ImgFromSum_U8_U16(u8(p) + 8 * f.pitch, f.pitch, f.total, f.blend, 4, u8(p) + 8 * f.pitch, f.pitch,
                               s.s16.data() + 208);
       }},
      {"Expand", [=](NlmState& s, const Fixture& f, uint8_t* p) {
         // keep from 0 to 256 by the fixture's blend and total.
         const uint32_t keep = static_cast<uint32_t>(f.blend == 255 ? 256 : f.blend);
         RT31Expand_88_U8_Arm(u8(p), f.pitch, s.out.data() + 3, 11, keep);
         RT31Expand_88_U8_Arm(u8(p) + 1, f.pitch, u8(p) + 6 * f.pitch, f.pitch, static_cast<uint32_t>(f.total % 257));
       }},
      {"MeanAndSpread", [=](NlmState& s, const Fixture& f, uint8_t* p) {
         uint32_t sum = 0, spread = 0;
         RT31GetMeanAndVar_B8_U8_Arm(u8(p), f.pitch, &sum, &spread);
         s.r = {static_cast<int32_t>(sum), static_cast<int32_t>(spread)};
       }},
  };
  return kernels;
}

std::vector<Fixture> Fixtures() {
  std::vector<Fixture> fx;
  const uint32_t weights[][2] = {{16, 15}, {0, 1}, {255, 256}, {70000, 3}, {7, 16}};
  const int32_t totals[][2] = {{16, 0}, {17, 255}, {1, 128}, {255, 1}, {4096, 256}, {33, 64}};
  int32_t i = 0;
  for (int32_t pitch : {12, 13, 16, 23}) {
    for (int32_t offset = 0; offset < 4; ++offset, ++i) {
      const auto& w = weights[i % 5];
      const auto& t = totals[i % 6];
      fx.push_back({pitch, offset, w[0], w[1], t[0], t[1], i % 7 == 3});
    }
  }
  return fx;
}

NlmState Initial(const Fixture& f, uint32_t seed) {
  NlmState s;
  s.plane = ExtremeBytes(static_cast<size_t>(f.pitch) * 16 + 8, seed);
  if (f.flat_extremes) {
    for (int32_t y = 0; y < 14; ++y)
      for (int32_t x = 0; x < f.pitch; ++x) s.plane[static_cast<size_t>(y) * f.pitch + x] = x < 5 ? 0 : 255;
  }
  s.out.assign(200, 0x5A);
  std::mt19937 rng(seed);
  for (int32_t k = 0; k < 304; ++k)
    s.s16.push_back(static_cast<uint16_t>(k % 9 == 0 ? 0xFFFF - k : rng() % 65536));
  for (int32_t k = 0; k < 128; ++k) s.s32.push_back(k % 5 == 0 ? 0xFFFFFFF0u + k % 16 : rng());
  return s;
}

TEST(TunedNlmKernels, EveryKernelEqualsPortableOnEveryFixture) {
  uint32_t seed = 1;
  for (const Kernel& k : Kernels()) {
    for (const Fixture& f : Fixtures()) {
      const auto both = BothForms(Initial(f, seed++), [&](NlmState& s) {
        k.run(s, f, s.plane.data() + f.pitch + 1 + f.offset);
      });
      EXPECT_TRUE(both.first == both.second)
          << k.name << " pitch " << f.pitch << " offset " << f.offset << " w " << f.w1 << "," << f.w2
          << " total " << f.total << " blend " << f.blend;
    }
  }
}


// The exact reciprocal division. Its estimate exceeds n / d by less than
// n / (d 2^(32 + l)), so the numerators where it could first go wrong are the
// largest ones just below a multiple of d; every divisor below 2^20 is checked
// there, at the top of the range and at the bottom, and random divisors above.
uint32_t Lane0(uint32x4_t v) { return vgetq_lane_u32(v, 0); }

void ExpectExactAt(uint32_t d, std::vector<uint32_t>& wrong) {
  const rt31_neon::ExactDivisor div(d);
  const uint64_t top = 0xFFFFFFFFull;
  const uint64_t last = top / d * d;  // the largest multiple of d
  const uint32_t ns[8] = {0u,
                          d - 1u,
                          d,
                          static_cast<uint32_t>(last),
                          static_cast<uint32_t>(last - 1),
                          static_cast<uint32_t>(last >= d ? last - d : 0),
                          static_cast<uint32_t>(last >= 1 + d ? last - d - 1 : 0),
                          0xFFFFFFFFu};
  for (int32_t i = 0; i < 8; i += 4) {
    const uint32x4_t q = div.Divide(vld1q_u32(ns + i));
    uint32_t got[4];
    vst1q_u32(got, q);
    for (int32_t k = 0; k < 4; ++k)
      if (got[k] != ns[i + k] / d) wrong.push_back(d);
  }
}

TEST(TunedNlmKernels, ExactReciprocalDividesEveryNumeratorExactly) {
  std::vector<uint32_t> wrong;
  for (uint32_t d = 1; d < (1u << 20); ++d) ExpectExactAt(d, wrong);
  std::mt19937 rng(7);
  for (int32_t i = 0; i < 200000; ++i) ExpectExactAt(rng() | 1u << (20 + i % 12), wrong);
  for (uint32_t d : {0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu}) ExpectExactAt(d, wrong);
  // Random numerators for small and large divisors.
  for (int32_t i = 0; i < 100000; ++i) {
    const uint32_t d = i % 2 ? rng() % 5000 + 1 : rng() | 1u;
    const uint32_t n = rng();
    if (Lane0(rt31_neon::ExactDivisor(d).Divide(vdupq_n_u32(n))) != n / d) wrong.push_back(d);
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong quotients, first divisor " << (wrong.empty() ? 0 : wrong[0]);
}

TEST(TunedNlmKernels, ExactReciprocalTruncatesSignedQuotientsTowardZero) {
  std::mt19937 rng(9);
  for (int32_t i = 0; i < 20000; ++i) {
    const int32_t d = i < 100 ? i + 1 : static_cast<int32_t>(rng() >> (2 + i % 30)) + 1;
    const rt31_neon::ExactDivisor div(static_cast<uint32_t>(d));
    const int32_t ns[4] = {INT32_MIN, INT32_MAX, -d, static_cast<int32_t>(rng())};
    int32_t got[4];
    vst1q_s32(got, div.DivideSigned(vld1q_s32(ns)));
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t want = static_cast<int32_t>(static_cast<int64_t>(ns[k]) / d);
      ASSERT_EQ(got[k], want) << ns[k] << " / " << d;
    }
  }
  const rt31_neon::ExactDivisor sixteen(16);
  EXPECT_EQ(vgetq_lane_s32(sixteen.DivideSigned(vdupq_n_s32(-100 + 8)), 0), -5);
}

// The exact normalisations on every block size from 1 to 17 (vector steps of
// eight and the column tails), in place and apart, with sums at the top
// of their range and totals and blends at the ends of theirs.
struct ExactState {
  std::vector<uint8_t> plane, out;
  bool operator==(const ExactState& o) const { return plane == o.plane && out == o.out; }
};

TEST(TunedNlmKernels, ExactNormalisationsEqualPortable) {
  const int32_t totals[] = {1, 2, 3, 7, 16, 17, 255, 4096, 65535, 0x7FFFFFFF, -1, INT32_MIN, -17};
  const int32_t blends[] = {0, 1, 128, 255, 256, -1, 300, 70000};
  uint32_t seed = 11;
  int32_t cases = 0;
  for (int32_t n = 1; n <= 17; ++n) {
    for (int32_t total : totals) {
      for (int32_t blend : blends) {
        const int32_t pitch = n + 1 + static_cast<int32_t>(seed % 5), offset = static_cast<int32_t>(seed % 3);
        std::mt19937 rng(seed++);
        ExactState initial{ExtremeBytes(static_cast<size_t>(pitch) * (n + 5) + 8, seed), std::vector<uint8_t>(1024, 0x5A)};
        // Sums: near the averages' pixel range, far above it, and at the wrap.
        std::vector<uint32_t> s32(static_cast<size_t>(n) * n);
        std::vector<int16_t> s16(s32.size());
        const uint32_t w = static_cast<uint32_t>(total);
        for (size_t i = 0; i < s32.size(); ++i) {
          const uint32_t r = rng();
          switch (r % 4) {
            case 0: s32[i] = (r >> 2) % 256 * (w > 65536 ? 1 : w) + r % 7; break;
            case 1: s32[i] = r; break;
            case 2: s32[i] = 0xFFFFFFFFu - r % 9; break;
            default: s32[i] = 0x80000000u - 4 + r % 9; break;
          }
          s16[i] = static_cast<int16_t>(i % 5 == 0 ? (i % 2 ? 32767 : -32768) : static_cast<int16_t>(s32[i]));
        }
        const auto both = BothForms(initial, [&](ExactState& st) {
          uint8_t* p = st.plane.data() + offset;
          auto* i8 = reinterpret_cast<int8_t*>(p);
          RT31ImgFromSum_U8_U32(p, pitch, total, blend, n, st.out.data(), n + 3, s32.data());
          RT31ImgFromSum_U8_U32(p + 1, pitch, total, blend, n, p + 1, pitch, s32.data());
          // Signed pixels divide by positive totals (the sums' weights).
          if (total <= 0) return;
          RT31ImgFromSum_I8_I32(i8, pitch, total, blend, n, reinterpret_cast<int8_t*>(st.out.data() + 20 * n),
                                n + 2, reinterpret_cast<const int32_t*>(s32.data()));
          // In place: the output block is the unfiltered block.
          RT31ImgFromSum_I8_I16(i8 + 4 * pitch, pitch, total, blend, n, i8 + 4 * pitch, pitch, s16.data());
        });
        ++cases;
        EXPECT_TRUE(both.first == both.second) << "n " << n << " total " << total << " blend " << blend;
      }
    }
  }
  EXPECT_EQ(cases, 17 * 13 * 8);
}

// The stated difference of the reciprocal form holds in the tuned form too.
TEST(TunedNlmKernels, ReciprocalFormKeepsItsOneBelowResult) {
  KernelForm tuned(false);
  std::vector<uint16_t> sums(64, 1592);
  std::vector<uint8_t> src(64, 0), dst(64, 0);
  RT31ImgFromSum_B8_U8_U16_Arm(src.data(), 8, 16, 0, dst.data(), 8, sums.data());
  EXPECT_EQ(dst[0], 99);
  EXPECT_EQ(dst[63], 99);
}

}  // namespace
