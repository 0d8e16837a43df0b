/*
 * Checks the integral kernels, box averages, matrix views and area resize against slow reference
 * values computed in place from the same pixels. The box and resize tests first run an integral
 * function and feed its output to the function under test, so a broken integral shows up there
 * too. Buffers are filled with marker values beforehand, which tells a written zero from an entry
 * that was not touched. Steps are given in bytes while the vectors are indexed in elements, so a
 * step of 2 * P goes with an index of y * P + x.
 */
#include "vfd_integral.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Kernel = void (*)(const uint8_t*, int32_t, uint16_t*, int32_t, uint32_t*, int32_t, int32_t,
                        int32_t);

// One source row gives two integral rows: the zero row, then the running sums. The halving members
// add 0, 1, 1, 2 instead of 1, 2, 3, 4, hence 0, 0, 1, 2, 4.
TEST(Integral16, FirstRowOfEveryMember) {
  const uint8_t src[4] = {1, 2, 3, 4};
  struct Case {
    Kernel k;
    uint16_t sum[5];
    // True where the squares are those of the full pixel values; the halving members would give 0,
    // 0, 1, 2, 6 and are left out of the squares check here.
    bool squares;
  } cases[] = {
      {ivfIntegralImage_8u16u_32s_C1R_Sparse_32shift, {0, 1, 3, 6, 10}, true},
      {ivfIntegralImage_8u16u_32s_C1R_SPARSE_FT, {0, 1, 3, 6, 10}, true},
      {ivfIntegralImage_8u16u_32s_C1R_FD, {0, 0, 1, 2, 4}, false},
      {ivfIntegralImage_8u16u_32s_C1R_FT, {0, 0, 1, 2, 4}, false},
  };
  for (const Case& c : cases) {
    for (bool with_sq : {false, true}) {
      std::vector<uint16_t> sum(8 * 4, 0xAAAA);
      std::vector<uint32_t> sq(8 * 4, 0xAAAAAAAA);
      // The steps of 16 and 32 bytes both make 8 elements per row, which is why the second row
      // starts at index 8 in either buffer.
      c.k(src, 4, sum.data(), 16, with_sq ? sq.data() : nullptr, 32, 4, 1);
      for (int x = 0; x < 5; x++) {
        EXPECT_EQ(sum[x], 0);
        EXPECT_EQ(sum[8 + x], c.sum[x]) << x;
      }
      if (with_sq && c.squares) {
        // Running sums of 1, 4, 9 and 16 behind the zero column.
        const uint32_t expect[5] = {0, 1, 5, 14, 30};
        for (int x = 0; x < 5; x++) EXPECT_EQ(sq[8 + x], expect[x]);
      }
    }
  }
}

// A 16-bit sum may wrap as long as a single box total fits in 16 bits, because the four-corner
// difference is also taken modulo 65536. An 8 x 8 box of 255 totals 16320, so its average comes
// out exact although the integral has wrapped many times.
TEST(Integral16, WrapsYetBoxAveragesStayExact) {
  const int W = 300, H = 300, P = 304;
  std::vector<uint8_t> src(W * H, 255);
  std::vector<uint16_t> sum(P * (H + 3));
  std::vector<uint32_t> sq(P * (H + 3));
  ivfIntegralImage_8u16u_32s_C1R_Sparse_32shift(src.data(), W, sum.data(), 2 * P, sq.data(), 4 * P,
                                                W, H);
  // 300 * 300 * 255 is 22950000, which is 350 * 65536 + 12400.
  EXPECT_EQ(sum[H * P + W], 22950000u % 65536u);
  EXPECT_EQ(sum[H * P + W], 12400);
  // The squared total, 5852250000, does not fit in 32 bits either, so it is compared modulo 2^32.
  EXPECT_EQ(sq[H * P + W], (uint32_t)(22950000ull * 255ull));
  // The width is the padded row length P and the height counts the extra zero row. The depth names
  // signed 16-bit elements, though the sums are unsigned.
  VfImage si{28, P, H + 1, VF_DEPTH_16S, 1, 2 * P, (uint8_t*)sum.data()};
  std::vector<uint8_t> out(W * H, 7);
  VfImage di{28, W, H, VF_DEPTH_8U, 1, W, out.data()};
  fpvf_ComputeimgpyramidbasedonIntegral(&di, &si, W, H, 3, 0, 0);
  // The last full box starts at row and column 292. Columns 293 to 299 of a written row are set to
  // 0, while rows 293 and below keep the fill value 7.
  for (int y = 0; y <= H - 8; y++) {
    for (int x = 0; x <= W - 8; x++) ASSERT_EQ(out[y * W + x], 255) << x << "," << y;
    for (int x = W - 7; x < W; x++) ASSERT_EQ(out[y * W + x], 0);
  }
  for (int y = H - 7; y < H; y++) ASSERT_EQ(out[y * W], 7);
}

// The whole image totals at most 37 * 23 * 255 = 217005, beyond 16 bits, so the sums are compared
// after a cast. The squares reach at most 55336275 and fit in 32 bits without wrapping.
TEST(Integral16, MatchesExactSumsModulo16Bits) {
  std::mt19937 rng(7);
  const int W = 37, H = 23, P = 40;
  std::vector<uint8_t> src(W * H);
  for (uint8_t& v : src) v = (uint8_t)rng();
  std::vector<uint16_t> a(P * (H + 3)), b(P * (H + 3));
  std::vector<uint32_t> qa(P * (H + 3)), qb(P * (H + 3));
  ivfIntegralImage_8u16u_32s_C1R_Sparse_32shift(src.data(), W, a.data(), 2 * P, qa.data(), 4 * P, W, H);
  // The null squares pointer goes with a step of 0, since there are no squared rows to walk.
  ivfIntegralImage_8u16u_32s_C1R_SPARSE_FT(src.data(), W, b.data(), 2 * P, nullptr, 0, W, H);
  for (int y = 0; y <= H; y++)
    for (int x = 0; x <= W; x++) {
      // Entry (x, y) covers the pixels left of column x and above row y, both exclusive, so row 0
      // and column 0 come out as 0.
      uint64_t s = 0, q = 0;
      for (int j = 0; j < y; j++)
        for (int i = 0; i < x; i++) {
          s += src[j * W + i];
          q += src[j * W + i] * src[j * W + i];
        }
      ASSERT_EQ(a[y * P + x], (uint16_t)s);
      ASSERT_EQ(b[y * P + x], (uint16_t)s);
      ASSERT_EQ(qa[y * P + x], (uint32_t)q);
    }
}

// With 10 rows and a box side of 8 there are 10 - 8 + 1 = 3 output rows.
TEST(BoxAverage, ShortImageWritesOnlyFullBlocks) {
  const int W = 20, H = 10, P = 24;
  std::vector<uint8_t> src(W * H);
  for (int i = 0; i < W * H; i++) src[i] = (uint8_t)(i * 7);
  std::vector<uint16_t> sum(P * (H + 3));
  ivfIntegralImage_8u16u_32s_C1R_Sparse_32shift(src.data(), W, sum.data(), 2 * P, nullptr, 0, W, H);
  VfImage si{28, P, H + 1, VF_DEPTH_16S, 1, 2 * P, (uint8_t*)sum.data()};
  std::vector<uint8_t> out(W * H, 9);
  VfImage di{28, W, H, VF_DEPTH_8U, 1, W, out.data()};
  fpvf_ComputeimgpyramidbasedonIntegral(&di, &si, W, H, 3, 0, 0);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x <= W - 8; x++) {
      int s = 0;
      for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++) s += src[(y + j) * W + x + i];
      // Dividing by the 64 pixels of the box is a plain shift, so the average is rounded down.
      EXPECT_EQ(out[y * W + x], s >> 6);
    }
  // One column is probed per row; the fill value 9 shows that the row was left alone.
  for (int y = 3; y < H; y++) EXPECT_EQ(out[y * W + 5], 9);
}

TEST(VfGetMat, Views) {
  uint8_t buf[64 * 64 * 4];
  VfMat m;
  int32_t coi = 5;
  VfImage a{28, 50, 50, VF_DEPTH_8U, 1, 52, buf};
  ASSERT_EQ(fpvf_vfGetMat(&a, &m, &coi), &m);
  // The channel-of-interest output is reset to 0, whatever it held before.
  EXPECT_EQ(coi, 0);
  // Rows of 50 bytes at a step of 52 leave a gap, so the contiguity bit stays clear; the next view
  // has 51 * 4 = 204 bytes per row, equal to its step, and gets the bit.
  EXPECT_EQ(m.type, 0x42420000u);
  EXPECT_EQ(m.step, 52);
  VfImage b{28, 51, 51, VF_DEPTH_32S, 1, 204, buf};
  ASSERT_EQ(fpvf_vfGetMat(&b, &m, nullptr), &m);
  EXPECT_EQ(m.type, 0x42420000u | 512u | 3u);
  EXPECT_EQ(m.step, 204);
  VfImage c{28, 10, 10, 16, 1, 20, buf};
  EXPECT_EQ(fpvf_vfGetMat(&c, &m, nullptr), nullptr);
  // With one row there is no gap to the next, so the view is contiguous even though the step of 12
  // exceeds the 10 bytes used.
  VfImage d{28, 10, 1, VF_DEPTH_8U, 1, 12, buf};
  ASSERT_EQ(fpvf_vfGetMat(&d, &m, nullptr), &m);
  EXPECT_EQ(m.step, 0);
  EXPECT_TRUE(m.type & 512u);
  VfImage e{28, 10, 10, VF_DEPTH_8U, 1, 8, buf};  // step below the row size
  EXPECT_EQ(fpvf_vfGetMat(&e, &m, nullptr), nullptr);
  VfMat again;
  // The return value is the input matrix itself, not the second argument. The input is the view
  // made from the single-row image, so this also relies on the refused call just before leaving m
  // usable.
  EXPECT_EQ(fpvf_vfGetMat(&m, &again, nullptr), &m);  // already a matrix
  EXPECT_EQ(fpvf_vfGetMat(nullptr, &m, &coi), nullptr);
}

// Runs both 32-bit forms on one image: the small-rectangle form with 32-bit squares and the plain
// form with 64-bit ones. The source step of 52 leaves two padding bytes after every 50 pixels,
// which must not enter the sums.
TEST(VfIntegral, SmallRectAndWideSquares) {
  std::mt19937 rng(3);
  const int W = 50;
  std::vector<uint8_t> src(52 * W);
  for (uint8_t& v : src) v = (uint8_t)rng();
  VfImage s{28, W, W, VF_DEPTH_8U, 1, 52, src.data()};
  std::vector<int32_t> sum(51 * 51);
  std::vector<int32_t> sq(64 * 51);
  std::vector<int64_t> sq64(51 * 51);
  VfImage si{28, 51, 51, VF_DEPTH_32S, 1, 204, (uint8_t*)sum.data()};
  // The squares image is 64 entries wide where 51 are needed. The small-rectangle form accepts
  // that, although it wants the sum image at its exact size.
  VfImage qi{28, 64, 51, VF_DEPTH_32S, 1, 256, (uint8_t*)sq.data()};
  // This depth maps to type 6 with 8 bytes per element, read here as 64-bit integers.
  VfImage q64{28, 51, 51, 0x80000040u, 1, 408, (uint8_t*)sq64.data()};
  fpvf_vfIntegral_smallrect(&s, &si, &qi);
  std::vector<int32_t> sum2(51 * 51);
  VfImage si2{28, 51, 51, VF_DEPTH_32S, 1, 204, (uint8_t*)sum2.data()};
  fpvf_vfIntegral(&s, &si2, &q64);
  for (int y = 0; y <= W; y++)
    for (int x = 0; x <= W; x++) {
      int64_t a = 0, q = 0;
      for (int j = 0; j < y; j++)
        for (int i = 0; i < x; i++) {
          a += src[j * 52 + i];
          q += src[j * 52 + i] * src[j * 52 + i];
        }
      ASSERT_EQ(sum[y * 51 + x], a);
      ASSERT_EQ(sum2[y * 51 + x], a);
      ASSERT_EQ(sq[y * 64 + x], q);
      ASSERT_EQ(sq64[y * 51 + x], q);
    }
  // A type-6 squared sum is refused by the small-rectangle form.
  sum.assign(sum.size(), -1);
  fpvf_vfIntegral_smallrect(&s, &si, &q64);
  EXPECT_EQ(sum[0], -1);
}

// At equal sizes the factor is 1 and the output must be the source byte for byte. The halving case
// reuses the same integral, as only the destination size changes.
TEST(VfResizeArea, SameSizeCopiesAndHalvingAverages) {
  const int W = 16;
  std::vector<uint8_t> src(W * W);
  for (int i = 0; i < W * W; i++) src[i] = (uint8_t)(i % 200);
  VfImage s{28, W, W, VF_DEPTH_8U, 1, W, src.data()};
  std::vector<int32_t> integ(17 * 17);
  VfImage ii{28, 17, 17, VF_DEPTH_32S, 1, 68, (uint8_t*)integ.data()};
  fpvf_vfIntegral(&s, &ii, nullptr);
  std::vector<uint8_t> out(W * W);
  VfImage d{28, W, W, VF_DEPTH_8U, 1, W, out.data()};
  // Two arrays of max(16, 16) + 1 = 17 entries; the 8 x 8 call needs only 2 * 9 of them.
  int32_t table[2 * 17];
  vfResize_area(table, &s, &d, &ii, W, W, W, W);
  EXPECT_EQ(out, src);
  VfImage d2{28, 8, 8, VF_DEPTH_8U, 1, 8, out.data()};
  vfResize_area(table, &s, &d2, &ii, W, W, 8, 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      int m = (src[2 * y * W + 2 * x] + src[2 * y * W + 2 * x + 1] + src[(2 * y + 1) * W + 2 * x] +
               src[(2 * y + 1) * W + 2 * x + 1]);
      // The tolerance of 1 allows for either rounding of the quarter.
      EXPECT_NEAR(out[y * 8 + x], m / 4, 1) << x << "," << y;
    }
}


// Every member over several rows, with and without squares, against sums of
// the values it uses (halved by the FD and FT members), each image read with
// its own step.
TEST(Integral16, EveryMemberMatchesItsExactSums) {
  struct Case {
    Kernel k;
    // Right shift applied to a pixel before it is summed or squared: 1 for the halving members.
    int shift;
    const char* name;
  } cases[] = {
      {ivfIntegralImage_8u16u_32s_C1R_Sparse_32shift, 0, "Sparse_32shift"},
      {ivfIntegralImage_8u16u_32s_C1R_SPARSE_FT, 0, "SPARSE_FT"},
      {ivfIntegralImage_8u16u_32s_C1R_FD, 1, "FD"},
      {ivfIntegralImage_8u16u_32s_C1R_FT, 1, "FT"},
  };
  // Seeds 1-8, chosen before the run; a failure names its seed.
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    // The source, sum and squares have different row lengths, all above what the width needs, so
    // walking one image with another's step gives wrong values.
    const int W = 37, H = 23, SP = 41, P = 40, Q = 44;
    std::vector<uint8_t> src(SP * H);
    // Values from 128 up make the full sum at least 37 * 23 * 128 = 108928, so the members without
    // halving are sure to wrap. The padding bytes are filled as well, so counting them would show.
    for (uint8_t& v : src) v = (uint8_t)(128 + rng() % 128);
    for (const Case& c : cases) {
      for (bool with_sq : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << (with_sq ? " with squares" : ""));
        std::vector<uint16_t> sum(P * (H + 3), 0xBEEF);
        std::vector<uint32_t> sq(Q * (H + 3) * 2, 0xDEADBEEF);
        c.k(src.data(), SP, sum.data(), 2 * P, with_sq ? sq.data() : nullptr, 4 * Q, W, H);
        for (int y = 0; y <= H; y++)
          for (int x = 0; x <= W; x++) {
            uint64_t s = 0, q = 0;
            for (int j = 0; j < y; j++)
              for (int i = 0; i < x; i++) {
                // The halving drops the low bit of every pixel before the addition; halving the
                // finished sum would give another result, as 1 + 3 becomes 0 + 1 and not 2.
                const uint32_t v = src[j * SP + i] >> c.shift;
                s += v;
                q += v * v;
              }
            ASSERT_EQ(sum[y * P + x], (uint16_t)s) << x << "," << y;
            if (with_sq) {
              ASSERT_EQ(sq[y * Q + x], (uint32_t)q) << x << "," << y;
            }
          }
        // Nothing is written past the W + 1 entries of a row.
        EXPECT_EQ(sum[W + 1], 0xBEEF);
        EXPECT_EQ(sum[H * P + W + 1], 0xBEEF);
        if (!with_sq) {
          // A null squares pointer was passed, so this buffer must still hold its fill.
          EXPECT_EQ(sq[0], 0xDEADBEEFu);
        } else {
          EXPECT_EQ(sq[W + 1], 0xDEADBEEFu);
          EXPECT_EQ(sq[H * Q + W + 1], 0xDEADBEEFu);
        }
      }
    }
  }
}

// Box averages of every side, from an offset start, against the means of the
// source blocks; the k - 1 bytes after each row's averages are 0, the rows
// below are not written, and an image narrower than the box gets zero rows.
TEST(BoxAverage, EveryShiftAndOffsetAgainstBlockMeans) {
  const int W = 29, H = 21, P = 32;
  std::vector<uint8_t> src(W * H);
  // Seeds 1-8, chosen before the run; a failure names its seed.
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (uint8_t& v : src) v = (uint8_t)rng();
    std::vector<uint16_t> sum(P * (H + 3));
    ivfIntegralImage_8u16u_32s_C1R_Sparse_32shift(src.data(), W, sum.data(), 2 * P, nullptr, 0, W, H);
    VfImage si{28, P, H + 1, VF_DEPTH_16S, 1, 2 * P, (uint8_t*)sum.data()};
    // One more than the sum's row length of 32, and more than the source's 29, so the steps cannot
    // be swapped unnoticed.
    const int DS = 33;  // destination step
    struct Case {
      // In the case of shift 3 at (1, 6) with size 27 x 15, the box side is 8: rows 6 to 13 are
      // written, columns 1 to 20 with averages and 21 to 27 with zeros. Size 3 x 10 at shift 2
      // gives seven rows of three zeros, and a height of 7 at shift 3 writes nothing.
      int shift, x0, y0, w, h;
    } cases[] = {{1, 0, 0, W, H}, {2, 0, 0, W, H}, {3, 0, 0, W, H}, {1, 3, 2, 20, 15},
                 {2, 5, 4, 17, 12}, {3, 1, 6, 27, 15}, {2, 0, 0, 3, 10}, {3, 0, 0, W, 7}};
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "shift " << c.shift << " at " << c.x0 << "," << c.y0
                                      << " size " << c.w << "x" << c.h);
      const int k = 1 << c.shift;
      // The spare last row lies outside the destination image and must keep the fill value 99.
      std::vector<uint8_t> out(DS * (H + 1), 99);
      VfImage di{28, DS, H, VF_DEPTH_8U, 1, DS, out.data()};
      fpvf_ComputeimgpyramidbasedonIntegral(&di, &si, c.w, c.h, c.shift, c.x0, c.y0);
      for (int y = 0; y < H + 1; y++)
        for (int x = 0; x < DS; x++) {
          // Coordinates relative to the start of the region. Results land at the same position in
          // the destination as their box has in the source, not at the destination's origin.
          const int ry = y - c.y0, rx = x - c.x0;
          int expect = 99;
          if (ry >= 0 && ry <= c.h - k && rx >= 0) {
            if (c.w >= k && rx <= c.w - k) {
              int s = 0;
              for (int j = 0; j < k; j++)
                for (int i = 0; i < k; i++) s += src[(y + j) * W + x + i];
              // A box holds 2^(2 * shift) pixels, so this shift is the division by its area,
              // rounded down.
              expect = s >> (2 * c.shift);
            } else if (c.w >= k && rx < c.w) {
              expect = 0;
            } else if (c.w < k && rx < c.w) {
              expect = 0;
            }
          }
          ASSERT_EQ(out[y * DS + x], expect) << x << "," << y;
        }
    }
  }
}

// Goes through the accepted depths, channel counts and steps, then the refusals. With two channels
// of code 1 and width 10, a row takes 20 bytes; the step of 24 is kept, the type is 1 + 8 = 9 and
// the contiguity bit stays clear.
TEST(VfGetMat, DepthCodesChannelsAndSteps) {
  uint8_t buf[16];
  struct Case {
    uint32_t depth;
    int32_t channels, width, height, step;
    bool ok;
    uint32_t type;  // element type code and contiguity
    // Expected step of the view. A source step of 0 or 0x7FFFFFFF is replaced by the row size, as
    // in 10 * 4 channels * 4 bytes = 160; a single row gives 0.
    int32_t mat_step;
  } cases[] = {
      {VF_DEPTH_8U, 1, 10, 3, 10, true, 0 | 512u, 10},
      {0x80000008u, 2, 10, 3, 24, true, 1 + 8, 24},
      {VF_DEPTH_16S, 3, 10, 3, 60, true, (2 + 16) | 512u, 60},
      {VF_DEPTH_32S, 4, 10, 3, 0, true, (3 + 24) | 512u, 160},
      {32u, 1, 10, 3, 0x7FFFFFFF, true, 4 | 512u, 40},
      {64u, 1, 10, 3, 80, true, 5 | 512u, 80},
      {0x80000040u, 2, 10, 3, 200, true, 6 + 8, 200},
      {VF_DEPTH_8U, 4, 10, 1, 44, true, 24 | 512u, 0},
      {VF_DEPTH_16S, 1, 10, 3, 19, false, 0, 0},  // below 2 x 10
      {16u, 1, 10, 3, 0, false, 0, 0},  // no code, even where the step would be taken
      {0x80000044u, 1, 10, 3, 40, false, 0, 0},  // index 18: past the table
      {VF_DEPTH_8U, 0, 10, 3, 10, false, 0, 0},
      {VF_DEPTH_8U, 5, 10, 3, 50, false, 0, 0},
      {VF_DEPTH_8U, 1, 0, 3, 10, false, 0, 0},
      {VF_DEPTH_8U, 1, 10, 0, 10, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.depth << std::dec << " x" << c.channels << " "
                                    << c.width << "x" << c.height << " step " << c.step);
    VfImage img{28, c.width, c.height, c.depth, c.channels, c.step, buf};
    VfMat m{};
    // A nonzero value, so that the later check proves the field is cleared and not merely left at
    // 0.
    m.reserved = 7;
    int32_t coi = 3;
    VfMat* got = fpvf_vfGetMat(&img, &m, &coi);
    // Checked ahead of the refusal branch: the channel output is reset even when no view is made.
    EXPECT_EQ(coi, 0);
    if (!c.ok) {
      EXPECT_EQ(got, nullptr);
      continue;
    }
    ASSERT_EQ(got, &m);
    EXPECT_EQ(m.type, VF_MAT_MAGIC | c.type);
    EXPECT_EQ(m.step, c.mat_step);
    EXPECT_EQ(m.rows, c.height);
    EXPECT_EQ(m.cols, c.width);
    EXPECT_EQ(m.data, buf);
    EXPECT_EQ(m.reserved, 0);
  }
  // Every depth code with one to four channels: a zero row step gives the
  // element size times the width, contiguous.
  const struct {
    uint32_t depth;
    uint32_t code;
    int32_t bytes;
  } depths[] = {{VF_DEPTH_8U, 0, 1}, {0x80000008u, 1, 1}, {VF_DEPTH_16S, 2, 2}, {VF_DEPTH_32S, 3, 4},
                {32u, 4, 4},         {64u, 5, 8},         {0x80000040u, 6, 8}};
  for (const auto& d : depths)
    for (int32_t ch = 1; ch <= 4; ch++) {
      // Two rows are needed here, since a single row would give a step of 0 and hide the element
      // size.
      VfImage img{28, 5, 2, d.depth, ch, 0, buf};
      VfMat m{};
      ASSERT_EQ(fpvf_vfGetMat(&img, &m, nullptr), &m) << d.depth << " x" << ch;
      // Three channels of code 2 give 2 + 8 * 2 = 18, and a step of 2 * 3 * 5 = 30 bytes.
      EXPECT_EQ(m.type, VF_MAT_MAGIC | VF_MAT_CONT_FLAG | (d.code + 8u * (uint32_t)(ch - 1)));
      EXPECT_EQ(m.step, d.bytes * ch * 5) << d.depth << " x" << ch;
    }
  VfImage no_data{28, 10, 3, VF_DEPTH_8U, 1, 10, nullptr};
  VfMat m{};
  EXPECT_EQ(fpvf_vfGetMat(&no_data, &m, nullptr), nullptr);
  // The type word is that of a matrix, but a matrix without data is refused just like an image
  // without data.
  VfMat empty{VF_MAT_MAGIC, 10, 0, nullptr, 3, 10};
  EXPECT_EQ(fpvf_vfGetMat(&empty, &m, nullptr), nullptr);
  VfImage other{29, 10, 3, VF_DEPTH_8U, 1, 10, buf};  // neither an image nor a matrix
  EXPECT_EQ(fpvf_vfGetMat(&other, &m, nullptr), nullptr);
  // The output matrix is null as well, and the unknown header still yields null.
  EXPECT_EQ(fpvf_vfGetMat(&other, nullptr, nullptr), nullptr);
}

// The 32-bit integrals do nothing for types or sizes that do not match; the
// plain form takes a sum larger than the source needs and reads it with its step.
TEST(VfIntegral, RefusalsAndLargerSums) {
  uint8_t src[6 * 4];
  for (int i = 0; i < 24; i++) src[i] = (uint8_t)(3 * i + 1);
  VfImage s{28, 6, 4, VF_DEPTH_8U, 1, 6, src};
  // Room for the widest sum image, 9 x 7; the other images lay their own row length over the same
  // memory.
  std::vector<int32_t> sum(9 * 7, -1), sq(9 * 7, -1);
  // A 6 x 4 source needs 7 x 5 entries. The images that follow each miss that by one column, one
  // row or the element type, except the larger one.
  VfImage exact{28, 7, 5, VF_DEPTH_32S, 1, 28, (uint8_t*)sum.data()};
  VfImage wide{28, 9, 7, VF_DEPTH_32S, 1, 36, (uint8_t*)sum.data()};
  VfImage small{28, 6, 5, VF_DEPTH_32S, 1, 24, (uint8_t*)sum.data()};
  VfImage short_sum{28, 7, 4, VF_DEPTH_32S, 1, 28, (uint8_t*)sum.data()};
  VfImage sum16{28, 7, 5, VF_DEPTH_16S, 1, 14, (uint8_t*)sum.data()};
  VfImage sq_small{28, 6, 5, VF_DEPTH_32S, 1, 24, (uint8_t*)sq.data()};
  VfImage sq_short{28, 7, 4, VF_DEPTH_32S, 1, 28, (uint8_t*)sq.data()};
  VfImage sq16{28, 7, 5, VF_DEPTH_16S, 1, 14, (uint8_t*)sq.data()};
  VfImage sq_ok{28, 7, 5, VF_DEPTH_32S, 1, 28, (uint8_t*)sq.data()};
  VfImage s16{28, 6, 4, VF_DEPTH_16S, 1, 12, src};
  struct Case {
    const VfImage *src, *sum, *sq;
    // The forms differ in one case only: the plain form takes a sum image larger than needed, the
    // small-rectangle form insists on the exact size.
    bool plain, smallrect;  // written by fpvf_vfIntegral / fpvf_vfIntegral_smallrect
  } cases[] = {
      {&s, &exact, nullptr, true, true},   {&s, &wide, nullptr, true, false},
      {&s, &small, nullptr, false, false}, {&s, &short_sum, nullptr, false, false},
      {&s, &sum16, nullptr, false, false}, {&s16, &exact, nullptr, false, false},
      {&s, &exact, &sq_small, false, false}, {&s, &exact, &sq_short, false, false},
      {&s, &exact, &sq16, false, false},   {&s, &exact, &sq_ok, true, true},
  };
  for (int form = 0; form < 2; form++)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "form " << form << " case " << (&c - cases));
      sum.assign(sum.size(), -1);
      sq.assign(sq.size(), -1);
      if (form == 0)
        fpvf_vfIntegral(c.src, (VfImage*)c.sum, (VfImage*)c.sq);
      else
        fpvf_vfIntegral_smallrect(c.src, (VfImage*)c.sum, (VfImage*)c.sq);
      const bool written = form == 0 ? c.plain : c.smallrect;
      if (!written) {
        // Unsuitable squares also stop the sum from being written, so all the images must be
        // checked before the first write.
        EXPECT_EQ(sum[0], -1);
        EXPECT_EQ(sq[0], -1);
        continue;
      }
      // Each sum image that gets this far has a step of 4 * width, so its width is also its row
      // length in elements.
      const int pitch = c.sum->width;
      for (int y = 0; y <= 4; y++)
        for (int x = 0; x <= 6; x++) {
          int32_t a = 0, q = 0;
          for (int j = 0; j < y; j++)
            for (int i = 0; i < x; i++) {
              a += src[j * 6 + i];
              q += src[j * 6 + i] * src[j * 6 + i];
            }
          ASSERT_EQ(sum[y * pitch + x], a) << x << "," << y;
          if (c.sq) {
            ASSERT_EQ(sq[y * 7 + x], q) << x << "," << y;
          }
        }
      if (c.sum == &wide) {
        EXPECT_EQ(sum[7], -1);  // past the source's width + 1 in row 0
      }
    }
}

// Area resize by a fraction: the table of positions and 7-bit fractions, the
// separable weights and the scale c = 65536 / f^2, as the fixed-point rule
// states; and close to the true area means.
TEST(VfResizeArea, FractionalFactorsFollowTheFixedPointRule) {
  struct Case {
    int sw, sh, dw, dh;
  } cases[] = {{10, 10, 4, 4}, {16, 12, 10, 7}, {13, 9, 5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh);
    std::vector<uint8_t> src(c.sw * c.sh);
    for (int y = 0; y < c.sh; y++)
      for (int x = 0; x < c.sw; x++) src[y * c.sw + x] = (uint8_t)(17 * x + 11 * y + (x * y) % 7);
    VfImage s{28, c.sw, c.sh, VF_DEPTH_8U, 1, c.sw, src.data()};
    std::vector<int32_t> integ((c.sw + 1) * (c.sh + 1));
    VfImage ii{28, c.sw + 1, c.sh + 1, VF_DEPTH_32S, 1, 4 * (c.sw + 1), (uint8_t*)integ.data()};
    fpvf_vfIntegral(&s, &ii, nullptr);
    const int DS = c.dw + 3;  // destination step, with padding that stays as it was
    std::vector<uint8_t> out(DS * c.dh, 0xA5);
    VfImage d{28, c.dw, c.dh, VF_DEPTH_8U, 1, DS, out.data()};
    // Output pixel i lies between edges i and i + 1, so the longer side needs one edge more than
    // it has pixels. Both axes share this table.
    const int n = (c.dw > c.dh ? c.dw : c.dh) + 1;
    std::vector<int32_t> table(2 * n, -7);
    vfResize_area(table.data(), &s, &d, &ii, c.sw, c.sh, c.dw, c.dh);
    const float f = (float)c.sw / (float)c.dw;
    std::vector<int32_t> pos(n), frac(n);
    for (int i = 0; i < n; i++) {
      const float p = (float)i * f;
      pos[i] = (int32_t)p;
      // Fractions count in 128ths: with a factor of 2.5, edge 1 is at 2.5, giving position 2 and
      // fraction 64.
      frac[i] = (int32_t)((p - (float)pos[i]) * 128.0f);
      EXPECT_EQ(table[i], frac[i]) << i;
      // Positions follow the n fractions in the same table.
      EXPECT_EQ(table[n + i], pos[i]) << i;
    }
    // The reciprocal of the cell area in 16-bit fixed point: a factor of 2.5 gives 65536 / 6.25 =
    // 10485.76, rounded to 10486.
    const int64_t scale = (int64_t)(65536.0 / ((double)f * (double)f) + 0.5);
    auto I = [&](int r, int col) -> int64_t {
      // The last edge can sit on the image border, so position + 1 runs past it: 10 + 1 = 11 for a
      // side of 10. Clamping keeps that lookup inside the integral.
      if (r > c.sh) r = c.sh;
      if (col > c.sw) col = c.sw;
      int64_t v = 0;
      for (int j = 0; j < r; j++)
        for (int i = 0; i < col; i++) v += src[j * c.sw + i];
      return v;
    };
    for (int y = 0; y < c.dh; y++)
      for (int x = 0; x < c.dw; x++) {
        // Sum of row r's integral between the left and right edges of the cell, each edge
        // interpolated between two neighbouring columns. The weights add up to 128 and the shift
        // by 3 leaves a scale of 16.
        auto Hr = [&](int r) {
          return (frac[x + 1] * I(r, pos[x + 1] + 1) + (128 - frac[x + 1]) * I(r, pos[x + 1]) -
                  frac[x] * I(r, pos[x] + 1) - (128 - frac[x]) * I(r, pos[x])) >> 3;
        };
        // The vertical interpolation multiplies by 128 again, so v is the cell sum times 16 * 128
        // = 2048.
        const int64_t v = (frac[y + 1] * Hr(pos[y + 1] + 1) + (128 - frac[y + 1]) * Hr(pos[y + 1])) -
                          (frac[y] * Hr(pos[y] + 1) + (128 - frac[y]) * Hr(pos[y]));
        // The shift by 11 removes that scale, then the reciprocal divides by the area. A flat
        // image of 100 at factor 2.5 has a cell sum of 625, and 625 * 10486 >> 16 is 100.
        int64_t o = ((v >> 11) * scale) >> 16;
        o = o < 0 ? 0 : o > 255 ? 255 : o;
        ASSERT_EQ(out[y * DS + x], o) << x << "," << y;
        // The true mean over the covered area, with fractional edge pixels.
        double acc = 0, area = 0;
        for (int j = 0; j < c.sh; j++)
          for (int i = 0; i < c.sw; i++) {
            // Width of the overlap between source pixel i and the output cell. For x = 1 and a
            // factor of 2.5 the cell runs from 2.5 to 5, so pixel 2 weighs 0.5 and pixels 3 and 4
            // weigh 1.
            const double wx = std::max(0.0, std::min<double>(i + 1, (x + 1) * f) -
                                                std::max<double>(i, x * f));
            const double wy = std::max(0.0, std::min<double>(j + 1, (y + 1) * f) -
                                                std::max<double>(j, y * f));
            acc += wx * wy * src[j * c.sw + i];
            area += wx * wy;
          }
        // The margin of 3 leaves room for the 7-bit fractions and the downward shifts.
        EXPECT_NEAR(out[y * DS + x], acc / area, 3.0) << x << "," << y;
      }
    for (int y = 0; y < c.dh; y++)
      for (int x = c.dw; x < DS; x++) ASSERT_EQ(out[y * DS + x], 0xA5) << x << "," << y;
  }
}


// Two source rows: each integral row reads its own source row.
TEST(VfIntegral, TwoRowSource) {
  const uint8_t src[2 * 4] = {1, 2, 3, 4, 10, 20, 30, 40};
  VfImage s{28, 3, 2, VF_DEPTH_8U, 1, 4, (uint8_t*)src};
  int32_t sum[4 * 3], sq[4 * 3];
  VfImage si{28, 4, 3, VF_DEPTH_32S, 1, 16, (uint8_t*)sum};
  VfImage qi{28, 4, 3, VF_DEPTH_32S, 1, 16, (uint8_t*)sq};
  for (int form = 0; form < 2; form++) {
    // All bits set reads as -1 in every entry, so the expected zeros in row 0 and column 0 have to
    // be written by the call.
    memset(sum, 0xFF, sizeof sum);
    memset(sq, 0xFF, sizeof sq);
    if (form == 0)
      fpvf_vfIntegral(&s, &si, &qi);
    else
      fpvf_vfIntegral_smallrect(&s, &si, &qi);
    // The last row adds 10, 30 and 60 to the row above: 1 + 10 = 11, 3 + 30 = 33 and 6 + 60 = 66.
    // The squares do the same with 100, 500 and 1400.
    const int32_t expect[12] = {0, 0, 0, 0, 0, 1, 3, 6, 0, 11, 33, 66};
    const int32_t expect_sq[12] = {0, 0, 0, 0, 0, 1, 5, 14, 0, 101, 505, 1414};
    for (int i = 0; i < 12; i++) {
      EXPECT_EQ(sum[i], expect[i]) << form << " " << i;
      EXPECT_EQ(sq[i], expect_sq[i]) << form << " " << i;
    }
  }
}

}  // namespace
