/*
 * Checks the block kernels of mcv_nlm.h against worked values, scalar loops written out in the
 * tests, and each other. Inputs are small planes with a margin around the block, so neighbouring
 * blocks can be read as well. Where several entry points compute the same thing, they get the same
 * input and must agree exactly, rounding included. Several tests also compare the memory beside a
 * block with its starting value, to catch writes past the edge. Each test builds its own buffers,
 * so their order does not matter.
 */
#include "mcv_nlm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "mcv_test_image.h"

namespace {

// A 12 x 12 neighbourhood with a 10 x 10 area of interest around the block at
// (2, 2): the pair kernels read rows and columns -1..8 of it.
constexpr int kPitch = 12;

// Owns the plane that the returned pointers refer to, so a pointer is valid as long as its Hood
// lives. Signed and unsigned tests read the same bytes: a flat 0xFF is 255 in one view and -1 in
// the other.
struct Hood {
  static Hood Noise(uint32_t seed) { return Hood{NoisePlane(kPitch * kPitch, seed)}; }
  static Hood Flat(int value) {
    return Hood{std::vector<uint8_t>(kPitch * kPitch, static_cast<uint8_t>(value))};
  }
  // Displacements from -2 to 2 keep an 8 x 8 block inside the 12 x 12 plane; a larger one would
  // leave it.
  const uint8_t* block(int dx = 0, int dy = 0) const { return &px[(2 + dy) * kPitch + 2 + dx]; }
  const int8_t* sblock(int dx = 0, int dy = 0) const {
    return reinterpret_cast<const int8_t*>(block(dx, dy));
  }
  std::vector<uint8_t> px;
};

// Turns a sum of absolute differences into the distance the kernels report. The largest sum, 64 *
// 255 = 16320, gives 266342400 >> 6 = 4161600, and its square still fits int32_t.
int32_t Squared(int32_t s) { return (s * s) >> 6; }

TEST(NlmTest, BlockDistancesOfIdenticalOppositeAndFlatBlocks) {
  const Hood zero = Hood::Flat(0), full = Hood::Flat(255), lo = Hood::Flat(0x80),
             hi = Hood::Flat(0x7F), minus_one = Hood::Flat(0xFF), one = Hood::Flat(1);
  // The cases hold references, so the planes must be named locals that outlive the array.
  struct Case {
    const char* what;
    const Hood& a;
    const Hood& b;
    int32_t type, want;
  };
  const Case cases[] = {
      {"identical", full, full, RT31_ELEM_U8, 0},
      {"0 against 255", zero, full, RT31_ELEM_U8, 4161600},
      {"-128 against 127", lo, hi, RT31_ELEM_I8, 4161600},
      {"-1 against 1: difference 2", minus_one, one, RT31_ELEM_I8, Squared(128)},
      {"0xFF against 1 unsigned", minus_one, one, RT31_ELEM_U8, Squared(254 * 64)},
      {"unknown element type", zero, full, 0x20, 0},
  };
  // Each pair goes through the entry that takes an element type and then through the two typed
  // forms. The same bytes give different answers by type: 0xFF against 1 differs by 254 unsigned
  // but by 2 signed, so the sums are 16256 and 128. An unknown type must report 0 even for blocks
  // that differ as much as possible.
  for (const Case& c : cases) {
    EXPECT_EQ(RT31DiffAbsSum(c.a.block(), kPitch, c.b.block(), kPitch, c.type), c.want) << c.what;
    if (c.type == RT31_ELEM_U8) {
      EXPECT_EQ(RT31DiffAbsSum_U8_C(c.a.block(), kPitch, c.b.block(), kPitch), c.want) << c.what;
      EXPECT_EQ(RT31DiffAbsSum_B8_U8_Arm(c.a.block(), kPitch, c.b.block(), kPitch), c.want) << c.what;
    } else if (c.type == RT31_ELEM_I8) {
      EXPECT_EQ(RT31DiffAbsSum_I8_C(c.a.sblock(), kPitch, c.b.sblock(), kPitch), c.want) << c.what;
      EXPECT_EQ(RT31DiffAbsSum_B8_I8_Arm(c.a.sblock(), kPitch, c.b.sblock(), kPitch), c.want) << c.what;
    }
  }
  // Starting at -1 makes a kernel that leaves an output unwritten fail. On a flat plane a
  // displaced block equals the centre block, so both distances must be 0.
  int32_t f = -1, s = -1;
  for (auto kernel : {RT31DiffAbsSum_H8_U8_Arm, RT31DiffAbsSum_V8_U8_Arm, RT31DiffAbsSum_DL8_U8_Arm,
                      RT31DiffAbsSum_DR8_U8_Arm}) {
    kernel(full.block(), kPitch, &f, &s);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(s, 0);
  }
}

TEST(NlmTest, PairKernelsEqualTheDistanceToEachDisplacedBlock) {
  using U8Pair = void (*)(const uint8_t*, int32_t, int32_t*, int32_t*);
  using I8Pair = void (*)(const int8_t*, int32_t, int32_t*, int32_t*);
  // The two displacements belong to the first and second output in that order. The squared flag
  // tells whether the kernel already returns the squared distance or still the plain sum.
  struct Case {
    const char* what;
    U8Pair u8;
    I8Pair i8;
    int dx1, dy1, dx2, dy2;
    bool squared;
  };
  const Case cases[] = {
      {"H8", RT31DiffAbsSum_H8_U8_Arm, RT31DiffAbsSum_H8_I8_Arm, -1, 0, 1, 0, true},
      {"V8", RT31DiffAbsSum_V8_U8_Arm, RT31DiffAbsSum_V8_I8_Arm, 0, -1, 0, 1, true},
      {"DL8", RT31DiffAbsSum_DL8_U8_Arm, RT31DiffAbsSum_DL8_I8_Arm, -1, -1, 1, 1, false},
      {"DR8", RT31DiffAbsSum_DR8_U8_Arm, RT31DiffAbsSum_DR8_I8_Arm, 1, -1, -1, 1, false},
  };
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const Hood h = Hood::Noise(seed);
    for (const Case& c : cases) {
      int32_t f = 0, s = 0;
      c.u8(h.block(), kPitch, &f, &s);
      // The diagonal kernels return plain sums, so these are squared here before being compared
      // with the full distance.
      if (!c.squared) {
        f = Squared(f);
        s = Squared(s);
      }
      EXPECT_EQ(f, RT31DiffAbsSum(h.block(), kPitch, h.block(c.dx1, c.dy1), kPitch, RT31_ELEM_U8)) << c.what;
      EXPECT_EQ(s, RT31DiffAbsSum(h.block(), kPitch, h.block(c.dx2, c.dy2), kPitch, RT31_ELEM_U8)) << c.what;
      // The same bytes are read again as signed, and f and s are overwritten by this call.
      c.i8(h.sblock(), kPitch, &f, &s);
      if (!c.squared) {
        f = Squared(f);
        s = Squared(s);
      }
      EXPECT_EQ(f, RT31DiffAbsSum(h.sblock(), kPitch, h.sblock(c.dx1, c.dy1), kPitch, RT31_ELEM_I8)) << c.what;
      EXPECT_EQ(s, RT31DiffAbsSum(h.sblock(), kPitch, h.sblock(c.dx2, c.dy2), kPitch, RT31_ELEM_I8)) << c.what;
    }
  }
  // Signed -1 beside 1 differs by 2: alternating columns give S = 128 both ways.
  Hood stripes = Hood::Flat(0);
  // The pitch is even, so the parity of the index is the parity of the column and the rows are
  // identical. Each pixel then differs by 2 from both its left and right neighbour, and 64 * 2 =
  // 128.
  for (int i = 0; i < kPitch * kPitch; ++i) stripes.px[i] = (i % 2) ? 0x01 : 0xFF;
  int32_t f = 0, s = 0;
  RT31DiffAbsSum_H8_I8_Arm(stripes.sblock(), kPitch, &f, &s);
  EXPECT_EQ(f, Squared(128));
  EXPECT_EQ(s, Squared(128));
}

TEST(NlmTest, QuarterDistanceRejectsUnbalancedQuarters) {
  // b = a plus a per-quarter difference spread over one pixel of each quarter.
  auto qtr = [](int q1, int q2, int q3, int q4, int32_t type) {
    // The flat base of 50 leaves room for differences up to 33 in either element type, as 83 is
    // below 128.
    std::vector<uint8_t> a(64, 50), b(64, 50);
    const int d[4] = {q1, q2, q3, q4};
    // Indices of the first pixel of each quarter in an 8-wide block: 32 is row 4, column 0.
    const int at[4] = {0, 4, 32, 36};
    for (int i = 0; i < 4; ++i) b[at[i]] = static_cast<uint8_t>(50 + d[i]);
    return RT31QtrDiffAbsSum_B8(a.data(), 8, b.data(), 8, type);
  };
  // Identical blocks have highest and lowest quarter both 0 and must not be rejected.
  EXPECT_EQ(qtr(0, 0, 0, 0, RT31_ELEM_U8), 0);
  // The largest int32_t marks a rejected block. The expected values fit a limit of 32 times the
  // lowest quarter: 5 exceeds 0 and 33 exceeds 32, while 32 against 1 is still accepted just
  // below.
  EXPECT_EQ(qtr(0, 5, 0, 0, RT31_ELEM_U8), 0x7FFFFFFF);
  EXPECT_EQ(qtr(1, 33, 1, 1, RT31_ELEM_U8), 0x7FFFFFFF);
  // hi 32, lo 1: S = 35, d = 1225 >> 6 = 19, times 33 / 4 = 156.75.
  EXPECT_EQ(qtr(1, 32, 1, 1, RT31_ELEM_U8), 156);
  EXPECT_EQ(qtr(1, 32, 1, 1, RT31_ELEM_I8), 156);
  // Even quarters of 10: S = 40, d = 25, times 11 / 22.
  EXPECT_EQ(qtr(10, 10, 10, 10, RT31_ELEM_U8), 12);
  EXPECT_EQ(qtr(1, 32, 1, 1, 0x20), 0);
  // Noise blocks one pixel apart diagonally compare the typed forms with the general one, without
  // a value worked out by hand.
  const Hood h = Hood::Noise(7);
  const int32_t want = RT31QtrDiffAbsSum_B8(h.block(), kPitch, h.block(1, 1), kPitch, RT31_ELEM_U8);
  EXPECT_EQ(RT31QtrDiffAbsSum_B8_U8_Arm(h.block(), kPitch, h.block(1, 1), kPitch), want);
  EXPECT_EQ(RT31QtrDiffAbsSum_B8_I8_Arm(h.sblock(), kPitch, h.sblock(1, 1), kPitch),
            RT31QtrDiffAbsSum_B8(h.sblock(), kPitch, h.sblock(1, 1), kPitch, RT31_ELEM_I8));
}

TEST(NlmTest, AccumulationFormsAgree) {
  const Hood a = Hood::Noise(11), b = Hood::Noise(12);
  for (int n : {8, 4}) {
    // A start value of 3 shows that the kernels add to the sums and do not overwrite them. The
    // largest expected sum is 3 + 21 * 255 = 5358, so even the 16-bit sums do not wrap here.
    std::vector<uint16_t> two(64, 3), one(64, 3);
    std::vector<uint32_t> wide(64, 3);
    RT31TwoWeightSum_U8_U16(two.data(), a.block(), 16, b.block(), 5, kPitch, n);
    // Two one-weight calls in a row must equal one two-weight call with the same blocks and
    // weights.
    RT31OneWeightSum_U8_U16(one.data(), a.block(), kPitch, 16, n);
    RT31OneWeightSum_U8_U16(one.data(), b.block(), kPitch, 5, n);
    RT31OneWeightSum_U8_U32(wide.data(), a.block(), kPitch, 16, n);
    RT31OneWeightSum_U8_U32(wide.data(), b.block(), kPitch, 5, n);
    for (int i = 0; i < n * n; ++i) {
      // Sums are packed n to a row while the pixels keep the plane's pitch, so the index is split
      // by n and rebuilt with kPitch.
      const int y = i / n, x = i % n;
      const uint32_t want = 3 + 16 * a.block()[y * kPitch + x] + 5 * b.block()[y * kPitch + x];
      ASSERT_EQ(two[i], want) << n << " " << i;
      ASSERT_EQ(one[i], want) << n << " " << i;
      ASSERT_EQ(wide[i], want) << n << " " << i;
    }
    for (int i = n * n; i < 64; ++i) ASSERT_EQ(two[i], 3) << "no write past n x n";
  }
  std::vector<uint16_t> untouched(64, 3);
  RT31TwoWeightSum_U8_U16(untouched.data(), a.block(), 16, b.block(), 5, kPitch, 5);
  EXPECT_EQ(untouched, std::vector<uint16_t>(64, 3)) << "block size 5 does nothing";

  std::vector<int16_t> s16(64, 0);
  std::vector<int32_t> s32(64, 0), s32b(64, 0);
  std::vector<uint16_t> offset(64, 0);
  // Weight 9 keeps the values within 16 bits: 9 * -128 = -1152 for the signed sums and 9 * 255 =
  // 2295 for the offset ones.
  RT31OneWeightSum_I8_I16(s16.data(), a.sblock(), kPitch, 9, 8);
  RT31OneWeightSum_I8_I32(s32.data(), a.sblock(), kPitch, 9, 8);
  RT31OneWeightSum_B8_I8_Arm_32(s32b.data(), a.sblock(), kPitch, 9);
  RT31OneWeightSum_B8_I8_Arm_16(offset.data(), a.sblock(), kPitch, 9);
  for (int i = 0; i < 64; ++i) {
    const int p = a.sblock()[(i / 8) * kPitch + i % 8];
    ASSERT_EQ(s16[i], 9 * p);
    ASSERT_EQ(s32[i], 9 * p);
    ASSERT_EQ(s32b[i], 9 * p);
    ASSERT_EQ(offset[i], 9 * (p + 128));
  }
  // The signed forms over a 4 x 4 block: n x n sums, nothing written past them.
  std::vector<int16_t> s16n(64, 0);
  std::vector<int32_t> s32n(64, 0);
  RT31OneWeightSum_I8_I16(s16n.data(), a.sblock(), kPitch, 9, 4);
  RT31OneWeightSum_I8_I32(s32n.data(), a.sblock(), kPitch, 9, 4);
  // Entries from 16 on expect 0, their starting value, so a kernel that used 8-wide rows of sums
  // would fail here.
  for (int i = 0; i < 64; ++i) {
    const int p = i < 16 ? a.sblock()[(i / 4) * kPitch + i % 4] : 0;
    ASSERT_EQ(s16n[i], 9 * p) << i;
    ASSERT_EQ(s32n[i], 9 * p) << i;
  }
}

TEST(NlmTest, NormalisationCases) {
  // The last two fields are the expected pixels for 16-bit sums, which go through a reciprocal,
  // and for 32-bit sums, which are divided exactly. They differ for the sum 1592 with total 16:
  // 1600 * 4095 >> 16 is 99, while 1600 / 16 is 100.
  struct Case {
    const char* what;
    int32_t total, blend, sum, src, reciprocal, exact;
  };
  const Case cases[] = {
      {"centre block only, blend 0", 16, 0, 16 * 77, 77, 77, 77},
      {"centre block only, blend 200", 16, 200, 16 * 77, 77, 77, 77},
      {"blend 0 is the plain average", 32, 0, 32 * 90 + 5, 10, 90, 90},
      {"blend 256 is the source", 32, 256, 32 * 90, 10, 10, 10},
      {"reciprocal is one below exact", 16, 0, 1592, 0, 99, 100},
      {"halfway blend", 16, 128, 16 * 100, 50, 75, 75},
  };
  for (const Case& c : cases) {
    for (int n : {8, 4}) {
      // The outputs start at 0, and the pixels outside the n x n block must still be 0 afterwards.
      std::vector<uint8_t> src(64, static_cast<uint8_t>(c.src)), d16(64, 0), d32(64, 0);
      const std::vector<uint16_t> s16(64, static_cast<uint16_t>(c.sum));
      const std::vector<uint32_t> s32(64, static_cast<uint32_t>(c.sum));
      RT31ImgFromSum_U8_U16(src.data(), 8, c.total, c.blend, n, d16.data(), 8, s16.data());
      RT31ImgFromSum_U8_U32(src.data(), 8, c.total, c.blend, n, d32.data(), 8, s32.data());
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const bool in = x < n && y < n;
          ASSERT_EQ(d16[y * 8 + x], in ? c.reciprocal : 0) << c.what << " n=" << n;
          ASSERT_EQ(d32[y * 8 + x], in ? c.exact : 0) << c.what << " n=" << n;
        }
    }
  }
  // In place, with the B8 and B4 entry points.
  std::vector<uint8_t> img(64, 40);
  const std::vector<uint16_t> sums(64, 16 * 60);
  // Source and destination are the same buffer. With blend 0 the result is (960 + 8) * 4095 >> 16
  // = 60, and pixel 4, just right of the 4 x 4 block, must keep its 40.
  RT31ImgFromSum_B4_U8_U16_Arm(img.data(), 8, 16, 0, img.data(), 8, sums.data());
  EXPECT_EQ(img[0], 60);
  EXPECT_EQ(img[4], 40);
  RT31ImgFromSum_B8_U8_U16_Arm(img.data(), 8, 16, 0, img.data(), 8, sums.data());
  EXPECT_EQ(img[63], 60);
}

TEST(NlmTest, SignedNormalisationTruncatesTowardZeroAndClamps) {
  // The clamp cases use a blend of 384, since at 256 or less the result stays between average and
  // source. For average 127 and source -128 it is (32512 + 128 - 97920) >> 8 = -255, stored as
  // -128; the mirrored case gives 255, stored as 127.
  struct Case {
    const char* what;
    int32_t total, blend, sum, src, want;
  };
  const Case cases[] = {
      {"-100 / 16 is -5", 16, 0, -100, 0, -5},
      // (-1232 + 8) / 16 truncates to -76: negative averages round up by a half.
      {"centre only, negative", 16, 0, 16 * -77, -77, -76},
      {"centre only, positive", 16, 0, 16 * 77, 77, 77},
      {"blend 256", 16, 256, 16 * 50, -20, -20},
      {"clamped low", 1, 256 + 128, 127, -128, -128},
      {"clamped high", 1, 256 + 128, -128, 127, 127},
  };
  for (const Case& c : cases) {
    const std::vector<int8_t> src(64, static_cast<int8_t>(c.src));
    std::vector<int8_t> d16(64), d32(64);
    const std::vector<int16_t> s16(64, static_cast<int16_t>(c.sum));
    const std::vector<int32_t> s32(64, c.sum);
    RT31ImgFromSum_I8_I16(src.data(), 8, c.total, c.blend, 8, d16.data(), 8, s16.data());
    RT31ImgFromSum_I8_I32(src.data(), 8, c.total, c.blend, 8, d32.data(), 8, s32.data());
    // Source and sums are flat, so one pixel stands for the block; the two checks look at
    // different places.
    EXPECT_EQ(d16[9], c.want) << c.what;
    EXPECT_EQ(d32[63], c.want) << c.what;
  }
  // Offset sums of the centre block alone give back every signed value.
  std::vector<int8_t> px(64), out(64);
  // The values run from -128 to 124 in steps of 4, covering both signs and the low end of the
  // range.
  for (int i = 0; i < 64; ++i) px[i] = static_cast<int8_t>(i * 4 - 128);
  std::vector<uint16_t> sums(64, 0);
  // The weight given here must equal the total of 16 passed to the normalisation. For -128 the
  // offset sum is 0, and taking off the bias brings back -128.
  RT31OneWeightSum_B8_I8_Arm_16(sums.data(), px.data(), 8, 16);
  RT31ImgFromSum_B8_I8_I16_Arm(px.data(), 8, 16, 0, out.data(), 8, sums.data());
  EXPECT_EQ(out, px);
}

TEST(NlmTest, PreFilterHelpers) {
  const Hood h = Hood::Noise(21);
  uint32_t sum = 0, spread = 0;
  // The temporary plane lives until the end of this statement, so its block pointer is valid
  // during the call. Sixty-four pixels of 10 give the sum 640 and the spread 64 * 6400 - 640 * 640
  // = 0.
  RT31GetMeanAndVar_B8_U8_Arm(Hood::Flat(10).block(), kPitch, &sum, &spread);
  EXPECT_EQ(sum, 640u);
  EXPECT_EQ(spread, 0u);
  RT31GetMeanAndVar_B8_U8_Arm(h.block(), kPitch, &sum, &spread);
  uint32_t s = 0, s2 = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      s += h.block()[y * kPitch + x];
      s2 += h.block()[y * kPitch + x] * h.block()[y * kPitch + x];
    }
  EXPECT_EQ(sum, s);
  // The spread is 64 * 64 times the variance, kept in whole numbers. Both terms are at most
  // 266342400 and fit 32 bits.
  EXPECT_EQ(spread, 64 * s2 - s * s);

  // 5 x 5 source a(i, j) = 10 * i + 40 * j.
  std::vector<uint8_t> a(25);
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) a[j * 5 + i] = static_cast<uint8_t>(10 * i + 40 * j + (i == 1 && j == 1));
  std::vector<uint8_t> keep_all(64, 33), replace(64, 33), half(64, 200);
  // Keep runs from 256, which leaves dst as it was, through 128 for an even mix, to 0 for a full
  // replacement.
  RT31Expand_88_U8_Arm(a.data(), 5, keep_all.data(), 8, 256);
  RT31Expand_88_U8_Arm(a.data(), 5, replace.data(), 8, 0);
  RT31Expand_88_U8_Arm(a.data(), 5, half.data(), 8, 128);
  EXPECT_EQ(keep_all, std::vector<uint8_t>(64, 33));
  auto av = [&](int i, int j) { return a[j * 5 + i]; };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Output pixel (x, y) comes from source cell (x / 2, y / 2). The mean along the top edge is
      // rounded first and then reused for the odd row and column, so the order of rounding is
      // tested too.
      const int i = x / 2, j = y / 2, top = (av(i, j) + av(i + 1, j) + 1) >> 1;
      const int e = !(x & 1) && !(y & 1) ? av(i, j)
                    : !(y & 1)           ? top
                    : !(x & 1)           ? (av(i, j) + av(i, j + 1) + 1) >> 1
                                         : (av(i, j + 1) + av(i + 1, j + 1) + 2 * top + 2) >> 2;
      ASSERT_EQ(replace[y * 8 + x], e) << x << "," << y;
      ASSERT_EQ(half[y * 8 + x], (128 * 200 + 128 * e + 128) >> 8) << x << "," << y;
    }
  // The extra 1 at a(1, 1) makes the two rounding orders differ: rounding the top mean to 56 first
  // gives 304 >> 2 = 76, while rounding the four samples once gives 75.
  EXPECT_EQ(replace[3 * 8 + 3], (90 + 100 + 2 * 56 + 2) >> 2);  // e(3, 3) below a(1, 1) = 51

  // Block copy in whole words only.
  std::vector<uint8_t> dst(3 * 8, 0);
  // A width of 7 copies one group of four bytes per row; columns 4 to 7 must keep their 0.
  RT31CpyBlk_U8_to_U8_Arm(dst.data(), 8, h.block(), kPitch, 7, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst[y * 8 + x], x < 4 ? h.block()[y * kPitch + x] : 0);
}

TEST(NlmTest, MmseMovesTowardsTheSecondBlockByTheGain) {
  const Hood a = Hood::Noise(31), b = Hood::Noise(32);
  std::vector<uint8_t> none(64), all(64), part(64);
  // The last two arguments set the gain as their quotient in Q17, where 1 << 17 means one. A gain
  // of 0 returns the first block and a gain of one the second.
  EXPECT_EQ(RT31MMSE_B8_U8_Arm(a.block(), kPitch, b.block(), kPitch, none.data(), 8, 100, 0), 0);
  EXPECT_EQ(RT31MMSE_B8_U8_Arm(a.block(), kPitch, b.block(), kPitch, all.data(), 8, 100, 100), 1 << 17);
  const int32_t k = RT31MMSE_B8_U8_Arm(a.block(), kPitch, b.block(), kPitch, part.data(), 8, 3, 1);
  EXPECT_EQ(k, (1 << 17) / 3);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int pa = a.block()[y * kPitch + x], pb = b.block()[y * kPitch + x];
      ASSERT_EQ(none[y * 8 + x], pa);
      ASSERT_EQ(all[y * 8 + x], pb);
      // Adding 0x10000, half of 1 << 17, rounds the step to the nearest integer. With k = 43690 a
      // difference of 30 moves the pixel by 10, and a difference of -30 by -10.
      ASSERT_EQ(part[y * 8 + x], pa + ((k * (pb - pa) + 0x10000) >> 17));
    }
  std::vector<int8_t> sout(64);
  // Equal counts give a gain of one in the signed form as well, so the output is the second block.
  RT31MMSE_B8_I8_Arm(a.sblock(), kPitch, b.sblock(), kPitch, sout.data(), 8, 7, 7);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(sout[i], b.sblock()[(i / 8) * kPitch + i % 8]);
  // Large counts keep their gain: 20000 / 40000 is one half in Q17.
  std::vector<uint8_t> half(64);
  // 20000 shifted left by 17 is 2621440000, beyond the int32_t range, so a gain worked out in
  // signed 32 bits would come out wrong.
  EXPECT_EQ(RT31MMSE_B8_U8_Arm(a.block(), kPitch, b.block(), kPitch, half.data(), 8, 40000, 20000),
            1 << 16);
}

TEST(NlmTest, WeightTableIsBuiltInAndReleasedToEmpty) {
  RT31NLTable t{nullptr, 0};
  // With a null first argument the built-in table is expected. The count is asserted before the
  // loop reads 64 entries.
  ASSERT_EQ(RT31CreateNLTable(nullptr, &t), 0);
  ASSERT_EQ(t.lCount, 64);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(t.pu8Weight[i], static_cast<int>(std::floor(16.0 * std::exp(-i / 16.0) + 0.5))) << i;
  // The formula falls to zero between these two: 16 * exp(-55 / 16) is about 0.514 and rounds to
  // 1, while index 56 gives about 0.483 and rounds to 0.
  EXPECT_EQ(t.pu8Weight[55], 1);
  EXPECT_EQ(t.pu8Weight[56], 0);
  // Releasing must clear both fields, so that no old pointer or count is left in the struct.
  RT31ReleaseNLTable(nullptr, &t);
  EXPECT_EQ(t.pu8Weight, nullptr);
  EXPECT_EQ(t.lCount, 0);
}

}  // namespace
