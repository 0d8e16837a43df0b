#include "qw.h"

#include "err_assert.h"

namespace {

const char kFile[] = "qw";

uint64_t Load(const void* qw) {
  const uint8_t* b = static_cast<const uint8_t*>(qw);
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

void Store(void* qw, uint64_t v) {
  uint8_t* b = static_cast<uint8_t*>(qw);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

#define QW_ASSERT(arg) ERR_ASSERT_TEXT(kFile, (arg) != NULL, "Assertion (uint32*)" #arg " != NULL failed")

extern "C" {

void qw_set(void* qw, uint32_t hi, uint32_t lo) {
  QW_ASSERT(qw);
  Store(qw, (static_cast<uint64_t>(hi) << 32) | lo);
}

uint32_t qw_hi(const void* qw) {
  QW_ASSERT(qw);
  return static_cast<uint32_t>(Load(qw) >> 32);
}

uint32_t qw_lo(const void* qw) {
  QW_ASSERT(qw);
  return static_cast<uint32_t>(Load(qw));
}

void qw_equ(void* dst, const void* src) {
  ERR_ASSERT(kFile, dst != NULL);
  ERR_ASSERT(kFile, src != NULL);
  Store(dst, Load(src));
}

void qw_inc(void* qw, uint32_t addend) {
  QW_ASSERT(qw);
  Store(qw, Load(qw) + addend);
}

void qw_dec(void* qw, uint32_t subtrahend) {
  QW_ASSERT(qw);
  Store(qw, Load(qw) - subtrahend);
}

void qw_add(void* sum, const void* addend, const void* adder) {
  QW_ASSERT(sum);
  QW_ASSERT(addend);
  QW_ASSERT(adder);
  Store(sum, Load(addend) + Load(adder));
}

void qw_sub(void* difference, const void* subtrahend, const void* subtractor) {
  QW_ASSERT(difference);
  QW_ASSERT(subtrahend);
  QW_ASSERT(subtractor);
  Store(difference, Load(subtrahend) - Load(subtractor));
}

void qw_mul(void* product, const void* multiplicand, uint32_t multiplier) {
  QW_ASSERT(product);
  QW_ASSERT(multiplicand);
  Store(product, Load(multiplicand) * multiplier);
}

uint16_t qw_div(void* quotient, const void* dividend, uint16_t divisor) {
  QW_ASSERT(quotient);
  QW_ASSERT(dividend);
  uint64_t v = Load(dividend);
  Store(quotient, v / divisor);
  return static_cast<uint16_t>(v % divisor);
}

uint16_t qw_div_by_power_of_2(void* quotient, const void* dividend, uint16_t bits) {
  QW_ASSERT(quotient);
  QW_ASSERT(dividend);
  uint64_t v = Load(dividend);
  uint64_t low = bits >= 64 ? v : v & ((uint64_t{1} << bits) - 1);
  Store(quotient, bits >= 64 ? 0 : v >> bits);
  return static_cast<uint16_t>(low);
}

int qw_cmp(const void* qw1, const void* qw2) {
  QW_ASSERT(qw1);
  QW_ASSERT(qw2);
  uint64_t a = Load(qw1);
  uint64_t b = Load(qw2);
  return a == b ? 0 : a > b ? 1 : -1;
}

void qw_shift(void* shifticand, int n) {
  QW_ASSERT(shifticand);
  uint64_t v = Load(shifticand);
  if (n >= 64 || n <= -64) {
    v = 0;
  } else if (n > 0) {
    v <<= n;
  } else if (n < 0) {
    v >>= -n;
  }
  Store(shifticand, v);
}

uint32_t div_u32_rem16(uint32_t dividend, uint16_t divisor, uint16_t* remainder) {
  *remainder = static_cast<uint16_t>(dividend % divisor);
  return dividend / divisor;
}

}  // extern "C"
