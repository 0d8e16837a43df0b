#include "qw.h"

#include <gtest/gtest.h>

#include "fatal_test_support.h"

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
  a[8] = 0xA5;  // the byte after the quad word is not touched
  qw_set(a, 0x11223344u, 0x55667788u);
  const uint8_t want[8] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], want[i]);
  EXPECT_EQ(a[8], 0xA5);
}

INSTANTIATE_TEST_SUITE_P(Alignment, QuadWord, ::testing::Values(0, 1, 3));

TEST(Div, U32Rem16) {
  uint16_t rem = 0;
  EXPECT_EQ(div_u32_rem16(100000, 586, &rem), 170u);
  EXPECT_EQ(rem, 100000 % 586);
}

// Every null argument is fatal, the text naming the argument.
uint32_t g_a[2], g_b[2], g_c[2];
#define QW_NULL(name, call, arg) {name, [] { call; }, "Assertion (uint32*)" arg " != NULL failed", "qw"}
TEST(QuadWordNull, EachArgumentIsNamed) {
  const kernel_test::FatalCase cases[] = {
      QW_NULL("set", qw_set(nullptr, 1, 2), "qw"),
      QW_NULL("hi", (void)qw_hi(nullptr), "qw"),
      QW_NULL("lo", (void)qw_lo(nullptr), "qw"),
      {"equ dst", [] { qw_equ(nullptr, g_a); }, "Assertion dst != NULL failed", "qw"},
      {"equ src", [] { qw_equ(g_a, nullptr); }, "Assertion src != NULL failed", "qw"},
      QW_NULL("inc", qw_inc(nullptr, 1), "qw"),
      QW_NULL("dec", qw_dec(nullptr, 1), "qw"),
      QW_NULL("add sum", qw_add(nullptr, g_a, g_b), "sum"),
      QW_NULL("add addend", qw_add(g_c, nullptr, g_b), "addend"),
      QW_NULL("add adder", qw_add(g_c, g_a, nullptr), "adder"),
      QW_NULL("sub difference", qw_sub(nullptr, g_a, g_b), "difference"),
      QW_NULL("sub subtrahend", qw_sub(g_c, nullptr, g_b), "subtrahend"),
      QW_NULL("sub subtractor", qw_sub(g_c, g_a, nullptr), "subtractor"),
      QW_NULL("mul product", qw_mul(nullptr, g_a, 3), "product"),
      QW_NULL("mul multiplicand", qw_mul(g_c, nullptr, 3), "multiplicand"),
      QW_NULL("div quotient", (void)qw_div(nullptr, g_a, 3), "quotient"),
      QW_NULL("div dividend", (void)qw_div(g_c, nullptr, 3), "dividend"),
      QW_NULL("div2 quotient", (void)qw_div_by_power_of_2(nullptr, g_a, 3), "quotient"),
      QW_NULL("div2 dividend", (void)qw_div_by_power_of_2(g_c, nullptr, 3), "dividend"),
      QW_NULL("cmp qw1", (void)qw_cmp(nullptr, g_b), "qw1"),
      QW_NULL("cmp qw2", (void)qw_cmp(g_a, nullptr), "qw2"),
      QW_NULL("shift", qw_shift(nullptr, 1), "shifticand"),
  };
  for (const auto& c : cases) kernel_test::expect_fatal(c);
}
#undef QW_NULL

}  // namespace
