/*
 * Exercises the plane arithmetic, integral tables, block smoothing, gray resizing and selection
 * helpers on inputs small enough to work out by hand. The tests share no state: each fills its own
 * arrays, makes its calls and compares samples or return codes with literals or a plain reference
 * sum. Most expected values sit on a limit, a rounding half, a tie or a plane border, where a
 * rewritten kernel would differ first.
 */
#include "rt31_arith.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Rt31Arith, ThresholdModes) {
  const uint8_t src[3] = {0, 100, 101};
  struct Case {
    int32_t mode, thresh;
    uint8_t out[3];
  };
  // The source sample 100 equals the threshold in most rows, which pins the comparison as strictly
  // greater. Threshold -1 puts even sample 0 above it, and mode 9 must give the same output as
  // mode 0.
  const Case cases[] = {
      {0, -1, {255, 255, 255}}, {0, 100, {0, 0, 255}},   {1, 100, {255, 255, 0}},
      {2, 100, {0, 0, 101}},    {3, 100, {0, 100, 0}},   {4, 100, {0, 100, 255}},
      {5, 100, {255, 255, 101}}, {9, 100, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    uint8_t d[3];
    EXPECT_EQ(RT31ImgThresh(src, 3, d, 3, 3, 1, c.thresh, c.mode), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(d[i], c.out[i]) << c.mode << " " << i;
  }
}

TEST(Rt31Arith, MultiAddSubtractSaturate) {
  uint8_t u[2] = {255, 1};
  // The gain has 8 fraction bits, so 128 is one half. (255 * 128 + 128) >> 8 is 128 and (1 * 128 +
  // 128) >> 8 is 1: halves round up.
  EXPECT_EQ(RT31ImgMulti(u, 2, 0x10, u, 2, 0x10, 2, 1, 128), 0);
  EXPECT_EQ(u[0], 128);
  EXPECT_EQ(u[1], 1);
  int8_t s[9] = {-100, 1, 2, 3, 4, 5, 6, 7, 100};
  // Nine samples are one more than an eight-sample vector step, so the last one needs the leftover
  // path. Gain 2 takes -100 to -200, clamped to -128.
  EXPECT_EQ(RT31ImgMulti(s, 9, 0x110, s, 9, 0x110, 9, 1, 512), 0);
  EXPECT_EQ(s[0], -128);
  EXPECT_EQ(s[1], 2);
  EXPECT_EQ(s[8], 127);
  // Source and destination must have the same sample type, and 16-bit samples are refused even
  // when both sides match.
  EXPECT_EQ(RT31ImgMulti(u, 2, 0x10, s, 2, 0x110, 2, 1, 512), RT31_ERR_SAMPLE_TYPE);
  EXPECT_EQ(RT31ImgMulti(u, 2, 0x20, u, 2, 0x20, 1, 1, 512), RT31_ERR_SAMPLE_TYPE);
  uint8_t keep[1] = {9}, other[1] = {3};
  EXPECT_EQ(RT31ImgMulti(keep, 1, 0x10, other, 1, 0x10, 1, 1, 256), 0);
  EXPECT_EQ(other[0], 3);  // unit gain writes nothing

  const uint8_t a[2] = {250, 5};
  const int8_t b[2] = {10, -10};
  uint8_t sum[2];
  EXPECT_EQ(RT31ImgAdd(a, 2, 0x10, b, 2, 0x110, sum, 2, 0x10, 2, 1), 0);
  EXPECT_EQ(sum[0], 255);
  EXPECT_EQ(sum[1], 0);
  EXPECT_EQ(RT31ImgAdd(a, 2, 0x10, b, 2, 0x110, sum, 2, 0x110, 2, 1), RT31_ERR_SAMPLE_TYPE);

  // The differences -255 and 255 lie outside the signed byte, so both ends clamp instead of
  // wrapping.
  const uint8_t x[2] = {0, 255}, y[2] = {255, 0};
  int8_t diff[2];
  EXPECT_EQ(RT31ImgSubtract(x, 2, 0x10, y, 2, 0x10, diff, 2, 0x110, 2, 1), 0);
  EXPECT_EQ(diff[0], -128);
  EXPECT_EQ(diff[1], 127);
  EXPECT_EQ(RT31ImgSubtract(x, 2, 0x10, y, 2, 0x110, diff, 2, 0x110, 2, 1), RT31_ERR_SAMPLE_TYPE);
}

TEST(Rt31Arith, IntegralTables) {
  const uint8_t src[4] = {1, 2, 3, 4};
  uint32_t sum[9], sq[9];
  // The table has one more row and column than the source, hence pitch 3 for width 2. Its first
  // row and column stay zero, and the last entry is the total, 10.
  RT31Integral_UINT32(src, 2, 0x10, sum, sq, 3, 2, 2);
  EXPECT_EQ(std::vector<uint32_t>(sum, sum + 9), (std::vector<uint32_t>{0, 0, 0, 0, 1, 3, 0, 4, 10}));
  EXPECT_EQ(sq[8], 1u + 4 + 9 + 16);
  const int8_t neg[4] = {-1, -2, -3, -4};
  RT31Integral_UINT32(neg, 2, 0x110, sum, nullptr, 3, 2, 2);
  // Negative totals are held modulo 2^32, so casting the entry back to signed recovers -10.
  EXPECT_EQ(static_cast<int32_t>(sum[8]), -10);
  std::vector<uint8_t> big(300, 255);
  uint16_t s16[2 * 301];
  RT31Integral(big.data(), 300, 0x10, s16, nullptr, 301, 300, 1);
  EXPECT_EQ(s16[301 + 300], static_cast<uint16_t>(300 * 255));  // wraps modulo 65536
}

TEST(Rt31Arith, SmoothBlockClipsWindowAtBorders) {
  uint8_t plane[25];
  for (int i = 0; i < 25; ++i) plane[i] = static_cast<uint8_t>(i * 10);
  // Reference mean: the window starts n / 2 before the pixel, so n = 4 at 2 covers 0 to 3. Only
  // samples inside the plane count in the sum and the area; a corner with n = 3 averages four
  // samples.
  auto clippedMean = [&](int x, int y, int n) {
    const int h = n / 2;
    int sum = 0, area = 0;
    for (int r = y - h; r < y - h + n; ++r)
      for (int c = x - h; c < x - h + n; ++c)
        if (r >= 0 && r < 5 && c >= 0 && c < 5) sum += plane[r * 5 + c], ++area;
    return (sum + area / 2) / area;
  };
  uint8_t out[25];
  ASSERT_EQ(RT31SmoothBlock(nullptr, plane, 5, 0x10, out, 5, 0x10, 5, 5, 3), 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out[y * 5 + x], clippedMean(x, y, 3)) << x << "," << y;

  // Power-of-two windows truncate inside, while border pixels round.
  uint8_t odd[25];
  for (int i = 0; i < 25; ++i) odd[i] = static_cast<uint8_t>((i * 37) % 11);
  std::copy(odd, odd + 25, plane);
  ASSERT_EQ(RT31SmoothBlock(nullptr, plane, 5, 0x10, out, 5, 0x10, 5, 5, 4), 0);
  int sum = 0;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) sum += plane[r * 5 + c];
  EXPECT_EQ(out[2 * 5 + 2], sum >> 4);
  EXPECT_EQ(out[3 * 5 + 3], clippedMean(3, 3, 4));

  // In place, and a window as large as the plane changes nothing.
  uint8_t same[25];
  std::copy(odd, odd + 25, same);
  ASSERT_EQ(RT31SmoothBlock(nullptr, same, 5, 0x10, same, 5, 0x10, 5, 5, 5), 0);
  EXPECT_EQ(std::vector<uint8_t>(same, same + 25), std::vector<uint8_t>(odd, odd + 25));
  ASSERT_EQ(RT31SmoothBlock(nullptr, same, 5, 0x10, same, 5, 0x10, 5, 5, 3), 0);
  std::copy(odd, odd + 25, plane);
  RT31SmoothBlock(nullptr, plane, 5, 0x10, out, 5, 0x10, 5, 5, 3);
  EXPECT_EQ(std::vector<uint8_t>(same, same + 25), std::vector<uint8_t>(out, out + 25));

  alignas(8) uint8_t tiny[64];
  MMemMgr pool = MMemMgrCreate(tiny, sizeof tiny);
  EXPECT_EQ(RT31SmoothBlock(pool, plane, 5, 0x10, out, 5, 0x10, 5, 5, 3), RT31_ERR_NO_MEMORY);
}

TEST(Rt31Arith, GrayResizeModes) {
  uint8_t s4[16];
  for (int i = 0; i < 16; ++i) s4[i] = static_cast<uint8_t>(i * 8);
  s4[0] = 200;  // largest of the top-left box
  uint8_t d2[4] = {};
  GrayResize(s4, 4, 4, 4, d2, 2, 2, 2, 2);
  // Sample (1, 1) is 40 and the box maximum is 200, so mode 2 is expected to give 240 >> 1 = 120.
  EXPECT_EQ(d2[0], (s4[1 * 4 + 1] + 200) >> 1);
  GrayResize(s4, 4, 4, 4, d2, 2, 2, 2, 0);
  EXPECT_EQ(d2[3], s4[2 * 4 + 2]);  // step 512: column (128 + 512) >> 8 = 2
  GrayResize(s4, 4, 4, 4, d2, 2, 2, 2, 1);
  EXPECT_EQ(d2[1], s4[2]);  // weights 256/0 at exact positions

  uint8_t s2[4] = {0, 100, 200, 50};
  uint8_t d4[16];
  std::fill(d4, d4 + 16, 7);
  GrayResize(s2, 2, 2, 2, d4, 4, 4, 4, 2);  // enlarging in mode 2 writes nothing
  EXPECT_EQ(d4[0], 7);
  GrayResize(s2, 2, 2, 2, d4, 4, 4, 4, 1);
  EXPECT_EQ(d4[0], 0);
  EXPECT_EQ(d4[1], 50);   // halfway between 0 and 100
  EXPECT_EQ(d4[3], 100);  // last source column repeats
  GrayResize(s2, 2, 2, 2, d4, 4, 4, 4, 0);
  EXPECT_EQ(d4[15], 50);

  // With step 128, column 1 computes (128 + 128) >> 8 = 1, one past the single sample, so the
  // index has to be held at 0.
  uint8_t one[1] = {42}, wide[2] = {};
  GrayResize(one, 1, 1, 1, wide, 2, 2, 1, 0);  // nearest never reads past the row
  EXPECT_EQ(wide[1], 42);
}

TEST(Rt31Arith, SelectionHelpers) {
  uint8_t a[4] = {5, 1, 4, 2};
  // Sorted, the samples are 1, 2, 4, 5; an even count yields the upper of the two middle values.
  EXPECT_EQ(RT31FindMidian(a, 4, 0x10), 4u);
  uint16_t w[7] = {900, 3, 70, 70, 12, 5000, 1};
  EXPECT_EQ(RT31FindMidian(w, 7, 0x20), 70u);
  uint8_t one[1] = {9};
  EXPECT_EQ(RT31FindMidian(one, 1, 0x10), 9u);
  EXPECT_EQ(RT31FindMidian(a, 4, 0x110), 0xFFFFFFFFu);
  const uint16_t h[4] = {3, 7, 7, 1};
  // The maximum 7 occurs twice and the first index wins.
  EXPECT_EQ(RT31FindMaxIndex(h, 4, 0x20), 1u);
  EXPECT_EQ(RT31FindMaxIndex(h, 1, 0x20), 0u);
  EXPECT_EQ(RT31FindMaxIndex(h, 4, 0x10), 0xFFFFFFFFu);
}

}  // namespace
