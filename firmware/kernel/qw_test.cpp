#include "qw.h"

#include <gtest/gtest.h>

namespace {

// Runs every check on an aligned quad word and on one at an odd address.
class QuadWord : public ::testing::TestWithParam<int> {
 protected:
  uint8_t* At(int slot) { return storage_ + slot * 16 + GetParam(); }
  alignas(8) uint8_t storage_[64] = {};
};

TEST_P(QuadWord, CarryBorrowAndCompare) {
  uint8_t* a = At(0);
  uint8_t* b = At(1);
  qw_set(a, 0, 0xFFFFFFFFu);
  qw_inc(a, 1);
  EXPECT_EQ(qw_hi(a), 1u);
  EXPECT_EQ(qw_lo(a), 0u);
  qw_dec(a, 1);
  EXPECT_EQ(qw_hi(a), 0u);
  EXPECT_EQ(qw_lo(a), 0xFFFFFFFFu);

  qw_set(a, 1, 0);
  qw_set(b, 0, 0xFFFFFFFFu);
  EXPECT_EQ(qw_cmp(a, b), 1);
  EXPECT_EQ(qw_cmp(b, a), -1);
  qw_equ(b, a);
  EXPECT_EQ(qw_cmp(a, b), 0);
}

TEST_P(QuadWord, Arithmetic) {
  uint8_t* a = At(0);
  uint8_t* b = At(1);
  uint8_t* r = At(2);
  qw_set(a, 0x1, 0x80000000u);
  qw_set(b, 0x2, 0x90000000u);
  qw_add(r, a, b);
  EXPECT_EQ(qw_hi(r), 0x4u);
  EXPECT_EQ(qw_lo(r), 0x10000000u);
  qw_sub(r, a, b);  // wraps modulo 2^64
  EXPECT_EQ(qw_hi(r), 0xFFFFFFFEu);
  EXPECT_EQ(qw_lo(r), 0xF0000000u);
  qw_mul(r, a, 0x10);
  EXPECT_EQ(qw_hi(r), 0x18u);
  EXPECT_EQ(qw_lo(r), 0u);
  qw_set(a, 0, 1000003);
  EXPECT_EQ(qw_div(r, a, 1000), 3);
  EXPECT_EQ(qw_lo(r), 1000u);
  qw_set(a, 0x1, 0x00000123u);
  EXPECT_EQ(qw_div_by_power_of_2(r, a, 8), 0x23);
  EXPECT_EQ(qw_hi(r), 0u);
  EXPECT_EQ(qw_lo(r), 0x01000001u);
}

TEST_P(QuadWord, ShiftBothWays) {
  uint8_t* a = At(0);
  qw_set(a, 0, 0x80000001u);
  qw_shift(a, 4);
  EXPECT_EQ(qw_hi(a), 0x8u);
  EXPECT_EQ(qw_lo(a), 0x00000010u);
  qw_shift(a, -36);
  EXPECT_EQ(qw_hi(a), 0u);
  EXPECT_EQ(qw_lo(a), 0u);
  qw_set(a, 0x80000000u, 0);
  qw_shift(a, -63);
  EXPECT_EQ(qw_lo(a), 1u);
  qw_shift(a, 64);
  EXPECT_EQ(qw_lo(a), 0u);
}

TEST_P(QuadWord, MemoryLayoutIsLowWordFirstLittleEndian) {
  uint8_t* a = At(0);
  qw_set(a, 0x11223344u, 0x55667788u);
  const uint8_t want[8] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], want[i]);
}

INSTANTIATE_TEST_SUITE_P(Alignment, QuadWord, ::testing::Values(0, 1, 3));

TEST(Div, U32Rem16) {
  uint16_t rem = 0;
  EXPECT_EQ(div_u32_rem16(100000, 586, &rem), 170u);
  EXPECT_EQ(rem, 100000 % 586);
}

}  // namespace
