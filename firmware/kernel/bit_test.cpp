/*
 * Tests the bit-field functions with hand-worked bytes, with random fields and with null pointers.
 * The random tests compare every bit of the buffer against GetBit, which shares no code with the
 * functions under test, so a wrong field and a damaged neighbour both show. The null cases go
 * through the fatal-error helper, which is given the expected assertion text and file name.
 */
#include "bit.h"

#include <gtest/gtest.h>
#include <string.h>

#include <random>

#include "fatal_test_support.h"
#include "qw.h"

namespace {

// Reference: one bit at a time, position 0 = MSB of byte 0.
int GetBit(const uint8_t* buf, uint32_t p) { return (buf[p / 8] >> (7 - p % 8)) & 1; }

TEST(BitPack, FieldSpanningTwoBytesLeavesOtherBitsAlone) {
  uint8_t buf[2] = {0x00, 0x00};
  // 101 at bit 6 splits into 10 at the end of byte 0 (0x02) and 1 at the top of byte 1 (0x80).
  b_packb(0x5, buf, 6, 3);
  EXPECT_EQ(buf[0], 0x02);
  EXPECT_EQ(buf[1], 0x80);
  EXPECT_EQ(b_unpackb(buf, 6, 3), 5);

  // Over all ones only the field's middle 0, at bit 7, shows; a pack that merely ORed its bits in
  // would leave 0xFF here.
  uint8_t ones[2] = {0xFF, 0xFF};
  b_packb(0x5, ones, 6, 3);
  EXPECT_EQ(ones[0], 0xFE);
  EXPECT_EQ(ones[1], 0xFF);
}

TEST(BitPack, RandomFieldsRoundTripAndMatchBitwiseReference) {
  // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
  std::mt19937 rng(1234);
  for (int iter = 0; iter < 2000; ++iter) {
    uint8_t buf[16];
    for (auto& b : buf) b = static_cast<uint8_t>(rng());
    uint8_t before[16];
    memcpy(before, buf, sizeof buf);
    uint32_t len = 1 + rng() % 32;
    // len is 1 to 32, so the divisor is never 0 and pos + len is at most 127, inside the 128-bit
    // buffer.
    uint32_t pos = rng() % (128 - len);
    uint32_t value = static_cast<uint32_t>(rng());
    b_packd(value, buf, pos, len);
    // Shifting a 32-bit 1 by 32 is undefined, so the full width takes the value as it is.
    uint32_t expect = len == 32 ? value : value & ((1u << len) - 1);
    ASSERT_EQ(b_unpackd(buf, pos, len), expect) << pos << "/" << len;
    for (uint32_t p = 0; p < 128; ++p) {
      if (p < pos || p >= pos + len) {
        ASSERT_EQ(GetBit(buf, p), GetBit(before, p)) << "bit " << p << " changed";
      } else {
        // At p = pos the shift is len - 1, the field's top bit; at its last position the shift is
        // 0.
        ASSERT_EQ(GetBit(buf, p), static_cast<int>((expect >> (pos + len - 1 - p)) & 1));
      }
    }
  }
}

TEST(BitPack, WordAndQuadFields) {
  uint8_t buf[12] = {};
  b_packw(0xABCD, buf, 4, 16);
  EXPECT_EQ(b_unpackw(buf, 4, 16), 0xABCD);
  EXPECT_EQ(buf[0], 0x0A);
  EXPECT_EQ(buf[1], 0xBC);
  EXPECT_EQ(buf[2], 0xD0);

  // The spare byte lets the quad word start at offset 1, as its functions accept any alignment.
  uint8_t qw_bytes[9];
  qw_set(qw_bytes + 1, 0x01234567, 0x89ABCDEF);
  uint8_t field[10] = {};
  b_packq(qw_bytes + 1, field, 3, 64);
  uint8_t out[8];
  b_unpackq(field, 3, 64, out);
  EXPECT_EQ(qw_hi(out), 0x01234567u);
  EXPECT_EQ(qw_lo(out), 0x89ABCDEFu);
  // The first 36 bits are the nine hex digits 012345678: the leading 0 goes to the high word and
  // the other eight fill the low word.
  b_unpackq(field, 3, 36, out);  // the top 36 bits of the field
  EXPECT_EQ(qw_hi(out), 0x0u);
  EXPECT_EQ(qw_lo(out), 0x12345678u);
}

TEST(BitCopy, CopiesArbitraryRunsBetweenPositions) {
  std::mt19937 rng(99);
  for (int iter = 0; iter < 500; ++iter) {
    uint8_t src[24], dst[24], before[24];
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    for (auto& b : dst) b = static_cast<uint8_t>(rng());
    memcpy(before, dst, sizeof dst);
    // len may be 0, and then the whole destination must equal its earlier content.
    uint32_t len = rng() % 100;
    uint32_t sp = rng() % (192 - len);
    uint32_t dp = rng() % (192 - len);
    b_copy(src, sp, dst, dp, len);
    for (uint32_t p = 0; p < 192; ++p) {
      // Bit p of the destination comes from the source bit at the same distance from the start of
      // its run.
      int want = (p >= dp && p < dp + len) ? GetBit(src, sp + p - dp) : GetBit(before, p);
      ASSERT_EQ(GetBit(dst, p), want);
    }
  }
}

TEST(BitCopy, SwappedSourcesReadEachWordByteSwapped) {
  // Logical stream 0x12 0x34 0x56 0x78 stored as 16-bit words with swapped bytes.
  const uint8_t src[4] = {0x34, 0x12, 0x78, 0x56};
  uint8_t dst[4] = {};
  b_copy_swapped(src, 0, dst, 0, 32);
  EXPECT_EQ(dst[0], 0x12);
  EXPECT_EQ(dst[3], 0x78);

  // Second logical byte 0x34 = 0011 0100: one bit in gives 0110 1000 0...
  uint8_t d1[2] = {};
  b_copy_swapped_shift1(src, d1, 8);
  EXPECT_EQ(d1[0], 0x68);
  uint8_t d2[2] = {};
  b_copy_swapped_shift2(src, d2, 12);  // 11 0100 0101 01 from 0x34 0x56
  EXPECT_EQ(d2[0], 0xD1);
  // The last four of the 12 bits, 0101, fill the top half of this byte; the rest keeps its initial
  // 0.
  EXPECT_EQ(d2[1], 0x50);
}

// Every entry point refuses a null buffer (source, destination or quad word)
// with the assertion naming the pointer.
uint8_t g_buf[8];
// At namespace scope the lambdas below can use these buffers without a capture.
uint32_t g_qw[2];
TEST(BitPack, NullBuffersAreFatal) {
  // Each case passes exactly one null pointer, so the expected text shows which check fired.
  const kernel_test::FatalCase cases[] = {
      {"packb", [] { b_packb(1, nullptr, 0, 1); }, "Assertion dst != NULL failed", "bit"},
      {"packw", [] { b_packw(1, nullptr, 0, 1); }, "Assertion dst != NULL failed", "bit"},
      {"packd", [] { b_packd(1, nullptr, 0, 1); }, "Assertion dst != NULL failed", "bit"},
      {"packq qw", [] { b_packq(nullptr, g_buf, 0, 1); }, "Assertion (uint32*)qw != NULL failed", "bit"},
      {"packq dst", [] { b_packq(g_qw, nullptr, 0, 1); }, "Assertion dst != NULL failed", "bit"},
      {"unpackb", [] { (void)b_unpackb(nullptr, 0, 1); }, "Assertion src != NULL failed", "bit"},
      {"unpackw", [] { (void)b_unpackw(nullptr, 0, 1); }, "Assertion src != NULL failed", "bit"},
      {"unpackd", [] { (void)b_unpackd(nullptr, 0, 1); }, "Assertion src != NULL failed", "bit"},
      {"unpackq src", [] { b_unpackq(nullptr, 0, 1, g_qw); }, "Assertion src != NULL failed", "bit"},
      {"unpackq qw", [] { b_unpackq(g_buf, 0, 1, nullptr); }, "Assertion (uint32*)qw != NULL failed", "bit"},
      {"copy src", [] { b_copy(nullptr, 0, g_buf, 0, 1); }, "Assertion src != NULL failed", "bit"},
      {"copy dst", [] { b_copy(g_buf, 0, nullptr, 0, 1); }, "Assertion dst != NULL failed", "bit"},
      {"swapped src", [] { b_copy_swapped(nullptr, 0, g_buf, 0, 1); }, "Assertion src != NULL failed", "bit"},
      {"swapped dst", [] { b_copy_swapped(g_buf, 0, nullptr, 0, 1); }, "Assertion dst != NULL failed", "bit"},
      {"shift1 src", [] { b_copy_swapped_shift1(nullptr, g_buf, 1); }, "Assertion src != NULL failed", "bit"},
      {"shift1 dst", [] { b_copy_swapped_shift1(g_buf, nullptr, 1); }, "Assertion dst != NULL failed", "bit"},
      {"shift2 src", [] { b_copy_swapped_shift2(nullptr, g_buf, 1); }, "Assertion src != NULL failed", "bit"},
      {"shift2 dst", [] { b_copy_swapped_shift2(g_buf, nullptr, 1); }, "Assertion dst != NULL failed", "bit"},
  };
  for (const auto& c : cases) kernel_test::expect_fatal(c);
}

}  // namespace
