/*
 * Checks the channel accessors on small hand-sized images, reading into planes and writing back.
 * Most inputs are ramps or short literal arrays, so the expected sample follows from its position
 * or from arithmetic repeated in the test. Sentinel bytes around the moved samples show that odd
 * pixels, chroma and unsupported formats are left alone. The tests share only the Ramp helper and
 * keep no state between them.
 */
#include "rt31_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rt31_types.h"

namespace {

// Values go 3, 10, 17 and so on, modulo 256. As 7 is odd, 256 successive bytes all differ, so a
// sample taken from the wrong place nearby is noticed.
std::vector<uint8_t> Ramp(size_t n, int mul = 7) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * mul + 3);
  return v;
}

using PackedFn = void (*)(uint8_t*, int32_t, uint8_t*, int32_t, uint8_t*, int32_t, uint8_t*,
                          int32_t, int32_t, int32_t, int32_t);

// One layout under test; the four positions are a permutation of 0 to 3. For Y1VY0U the first
// pixel's luma is byte 2 and its c1 sample byte 3.
struct PackedCase {
  const char* name;
  PackedFn fn;
  int y0, c1, y1, c2;  // byte positions in a 2-pixel group
};

// Every packed 4:2:2 routine against its byte order, with a width that needs the
// 8-pixel step, the pair tail and an odd last pixel that must stay untouched.
TEST(Rt31Channel, Packed422LayoutsMoveTheirBytesAndLeaveTheOddPixel) {
  const PackedCase cases[] = {
      {"YC1YC2", RT31AccessChannel_YC1YC2, 0, 1, 2, 3},
      {"C1YC2Y", RT31AccessChannel_C1YC2Y, 1, 0, 3, 2},
      {"Y1VY0U", RT31AccessChannel_Y1VY0U, 2, 3, 0, 1},
  };
  // Width 13 holds six whole pairs, which is 24 image bytes per row; pitch 32 leaves byte 24
  // onwards free to check for stray writes.
  const int w = 13, h = 3, ip = 32, bp = 16;
  for (const auto& c : cases) {
    auto img = Ramp(ip * h);
    std::vector<uint8_t> y(bp * h, 0xEE), u(bp * h, 0xEE), v(bp * h, 0xEE);
    c.fn(img.data(), ip, y.data(), bp, u.data(), bp, v.data(), bp, w, h, 1);
    for (int r = 0; r < h; ++r) {
      for (int p = 0; p < 6; ++p) {
        const uint8_t* g = &img[r * ip + 4 * p];
        EXPECT_EQ(y[r * bp + 2 * p], g[c.y0]) << c.name;
        EXPECT_EQ(y[r * bp + 2 * p + 1], g[c.y1]) << c.name;
        EXPECT_EQ(u[r * bp + p], g[c.c1]) << c.name;
        EXPECT_EQ(v[r * bp + p], g[c.c2]) << c.name;
      }
      // The planes were filled with 0xEE, so luma index 12 and chroma index 6, the first ones past
      // six pairs, must still hold it.
      EXPECT_EQ(y[r * bp + 12], 0xEE) << c.name;
      EXPECT_EQ(u[r * bp + 6], 0xEE) << c.name;
    }
    // Writing the planes into a blank image gives back the moved bytes only.
    std::vector<uint8_t> out(ip * h, 0x11);
    c.fn(out.data(), ip, y.data(), bp, u.data(), bp, v.data(), bp, w, h, 0);
    for (int r = 0; r < h; ++r) {
      EXPECT_EQ(0, std::memcmp(&out[r * ip], &img[r * ip], 24)) << c.name;
      EXPECT_EQ(out[r * ip + 24], 0x11) << c.name;
    }
  }
}

// Width 13 holds one whole group of eight pixels: eight luma bytes, then four c1 and four c2
// bytes. The luma entries from 8 on must keep their initial zero.
TEST(Rt31Channel, Y8C44MovesWholeGroupsOnly) {
  const int ip = 32;
  auto img = Ramp(ip);
  std::vector<uint8_t> y(16, 0), u(8, 0), v(8, 0);
  RT31AccessChannel_Y8C44(img.data(), ip, y.data(), 16, u.data(), 8, v.data(), 8, 13, 1, 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(y[i], img[i]);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(u[i], img[8 + i]);
    EXPECT_EQ(v[i], img[12 + i]);
  }
  for (int i = 8; i < 13; ++i) EXPECT_EQ(y[i], 0);
}

// Seven pairs are split and then woven into a zeroed buffer; equality with the source shows that
// both directions use the same byte order.
TEST(Rt31Channel, C1C2SplitsAndInterleavesPairs) {
  const int pairs = 7;
  auto img = Ramp(2 * pairs);
  std::vector<uint8_t> u(pairs), v(pairs), back(2 * pairs, 0);
  RT31AccessChannel_C1C2(img.data(), 2 * pairs, u.data(), pairs, v.data(), pairs, pairs, 1, 1);
  for (int p = 0; p < pairs; ++p) {
    EXPECT_EQ(u[p], img[2 * p]);
    EXPECT_EQ(v[p], img[2 * p + 1]);
  }
  RT31AccessChannel_C1C2(back.data(), 2 * pairs, u.data(), pairs, v.data(), pairs, pairs, 1, 0);
  EXPECT_EQ(back, img);
}

TEST(Rt31Channel, LumaWriteKeepsChroma) {
  const int w = 11, ip = 24;
  auto img = Ramp(ip * 2);
  const auto before = img;
  // The alignment is requested so that the first call gets a word-aligned block, while the later
  // call at luma + 1 gets an unaligned one.
  alignas(4) uint8_t luma[2 * 12];
  for (auto& b : luma) b = 0x80;
  // Aligned block, step 2, offset 0: the word-shuffling luma path.
  EXPECT_EQ(RT31AccessChannel(img.data(), ip, luma, 12, w, 2, 2, 0, RT31_TYPE_U8, 0), RT31_OK);
  for (int r = 0; r < 2; ++r) {
    for (int x = 0; x < ip; ++x) {
      // Only even bytes up to x = 20 belong to the 11 pixels; the odd bytes and the row padding at
      // 22 and 23 must keep their old value.
      const uint8_t want = (x % 2 == 0 && x / 2 < w) ? 0x80 : before[r * ip + x];
      EXPECT_EQ(img[r * ip + x], want) << r << "," << x;
    }
  }
  // With the block shifted by one, the last sample of row 1 lands at 1 + 12 + 10 = 23, the final
  // byte of the array.
  EXPECT_EQ(RT31AccessChannel(img.data(), ip, luma + 1, 12, w, 2, 2, 0, RT31_TYPE_U8, 1), RT31_OK);
  EXPECT_EQ(luma[1 + 10], 0x80);
}

TEST(Rt31Channel, GenericChannelSizesAndStep) {
  uint16_t img[6] = {1, 2, 3, 4, 5, 6};
  uint16_t blk[3] = {0, 0, 0};
  // Step 2 with offset 1 picks samples 1, 3 and 5 of the image, whose values are 2, 4 and 6.
  EXPECT_EQ(RT31AccessChannel(img, 6, blk, 3, 3, 1, 2, 1, RT31_TYPE_U16, 1), RT31_OK);
  EXPECT_EQ(blk[0], 2);
  EXPECT_EQ(blk[2], 6);
  uint32_t wide[4] = {7, 7, 7, 7};
  uint32_t wb[2] = {9, 9};
  EXPECT_EQ(RT31AccessChannel(wide, 4, wb, 2, 2, 1, 2, 0, 0x40, 0), RT31_ERR_SAMPLE_TYPE);
  EXPECT_EQ(wide[0], 7u);
}

// Going to eight bits divides by 64 with rounding: 1000 / 64 is 15.6 and reads as 16, which writes
// back as 1024. The 0x20 block holds four times the image value, so 1024 reads as 4096.
TEST(Rt31Channel, YC1C2SampleConversions) {
  uint16_t img16[3] = {1000, 1000, 1000};
  uint8_t y8 = 0, u8 = 0, v8 = 0;
  RT31AccessChannel_YC1C2(img16, 3, 0x2020, &y8, 1, &u8, 1, &v8, 1, 0x10, 1, 1, 1);
  EXPECT_EQ(y8, 16);
  RT31AccessChannel_YC1C2(img16, 3, 0x2020, &y8, 1, &u8, 1, &v8, 1, 0x10, 1, 1, 0);
  EXPECT_EQ(img16[0], 1024);
  uint16_t y16 = 0, u16 = 0, v16 = 0;
  RT31AccessChannel_YC1C2(img16, 3, 0x2020, &y16, 1, &u16, 1, &v16, 1, 0x20, 1, 1, 1);
  EXPECT_EQ(y16, 4096);
  y16 = 4097;
  RT31AccessChannel_YC1C2(img16, 3, 0x2020, &y16, 1, &u16, 1, &v16, 1, 0x20, 1, 1, 0);
  EXPECT_EQ(img16[0], 1024);  // (4097 + 2) >> 2
  uint8_t img8[3] = {1, 2, 3};
  RT31AccessChannel_YC1C2(img8, 3, 0x10, &y8, 1, &u8, 1, &v8, 1, 0x10, 1, 1, 1);
  EXPECT_EQ(v8, 3);
  // The value 99 is a marker: an unsupported format pair has to leave the block as it was.
  y8 = 99;
  RT31AccessChannel_YC1C2(img8, 3, 0x20, &y8, 1, &u8, 1, &v8, 1, 0x10, 1, 1, 1);  // unsupported
  EXPECT_EQ(y8, 99);
}

TEST(Rt31Channel, RgbLuminanceReadAndApply) {
  uint8_t rgb[6] = {250, 10, 10, 40, 80, 120};
  uint8_t y[2];
  RT31AccessLuminChannel_RGB888(rgb, 6, y, 2, 2, 1, 1);
  EXPECT_EQ(y[0], (9798 * 250 + 19235 * 10 + 3736 * 10 + 16384) >> 15);
  const uint8_t keep[6] = {250, 10, 10, 40, 80, 120};
  RT31AccessLuminChannel_RGB888(rgb, 6, y, 2, 2, 1, 0);  // same luminance: unchanged
  EXPECT_EQ(0, std::memcmp(rgb, keep, 6));
  // The first pixel's luminance is 82, so asking for 255 adds 173 to each component: 250 clamps to
  // 255 and 10 becomes 183.
  y[0] = 255;
  RT31AccessLuminChannel_RGB888(rgb, 6, y, 2, 1, 1, 0);
  const int d = 255 - ((9798 * 250 + 19235 * 10 + 3736 * 10 + 16384) >> 15);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 10 + d);
  uint8_t bgr[3] = {120, 80, 40};
  RT31AccessLuminChannel_BGR888(bgr, 3, y, 1, 1, 1, 1);
  EXPECT_EQ(y[0], (9798 * 40 + 19235 * 80 + 3736 * 120 + 16384) >> 15);
}

TEST(Rt31Channel, Rgb565LuminanceRequantises) {
  // R5 = 31, G6 = 0, B5 = 0.
  uint8_t px[2] = {0x00, 0xF8};
  // The stored bytes form the little-endian word 0xF800. Its luminance is 74, and the later write
  // asks for 40 more.
  uint8_t y = 0;
  RT31AccessLuminChannel_RGB565(px, 2, &y, 1, 1, 1, 1);
  EXPECT_EQ(y, (78384 * 31 + 16384) >> 15);
  y = static_cast<uint8_t>(y + 40);
  RT31AccessLuminChannel_RGB565(px, 2, &y, 1, 1, 1, 0);
  const uint32_t w = px[0] | (px[1] << 8);
  EXPECT_EQ(w >> 11, 31u);          // 248 + 40 clamps: field maximum
  EXPECT_EQ((w >> 5) & 63u, 10u);   // 40 >> 2
  EXPECT_EQ(w & 31u, 5u);           // 40 >> 3
}

// The literals are laid out so that luma positions are obvious: Y2C11 takes bytes 0, 1, 4 and 5,
// and Y1VY0U takes byte 2 before byte 0.
TEST(Rt31Channel, DirectLumaRoutines) {
  uint8_t yyuv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t blk[4] = {0, 0, 0, 0};
  RT31AccessLuminChannel_Y2C11(yyuv, 8, blk, 4, 4, 1, 1);
  EXPECT_EQ(blk[0], 1);
  EXPECT_EQ(blk[3], 6);
  uint8_t y1vy0u[4] = {10, 20, 30, 40};
  RT31AccessLuminChannel_Y1VY0U(y1vy0u, 4, blk, 4, 2, 1, 1);
  EXPECT_EQ(blk[0], 30);
  EXPECT_EQ(blk[1], 10);
  uint8_t y8[16];
  for (int i = 0; i < 16; ++i) y8[i] = static_cast<uint8_t>(i);
  uint8_t b8[8] = {};
  RT31AccessLuminChannel_Y8C44(y8, 16, b8, 8, 8, 1, 1);
  EXPECT_EQ(b8[7], 7);
}

}  // namespace
