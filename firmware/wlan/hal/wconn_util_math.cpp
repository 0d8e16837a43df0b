// Long division and bit scans shared across the WLAN side.
#include "err.h"
#include "wconn_util.h"

namespace {
constexpr const char* kFile = "wconn_util_divide";

// Shift-and-subtract long division over the bits of T.
template <typename T>
T long_divide(T dividend, uint32_t divisor, uint32_t* remainder) {
  T q = 0, r = 0;
  for (int bit = static_cast<int>(sizeof(T) * 8) - 1; bit >= 0; --bit) {
    r = static_cast<T>(r << 1 | (dividend >> bit & 1));
    if (r >= divisor) {
      r = static_cast<T>(r - divisor);
      q = static_cast<T>(q | T{1} << bit);
    }
  }
  if (remainder) *remainder = static_cast<uint32_t>(r);
  return q;
}

}  // namespace

uint32_t WCONN_Util_Divide32(uint32_t dividend, uint32_t divisor, uint32_t* remainder) {
  if (divisor == 0) err_fatal_core(58, kFile, "Assertion nDivisor != 0 failed", 0, 0, 0);
  return static_cast<uint32_t>(long_divide<uint32_t>(dividend, divisor, remainder));
}

uint64_t WCONN_Util_Divide64(uint64_t dividend, uint32_t divisor, uint32_t* remainder) {
  if (divisor == 0) err_fatal_core(97, kFile, "Assertion nDivisor != 0 failed", 0, 0, 0);
  return long_divide<uint64_t>(dividend, divisor, remainder);
}

uint32_t WCONN_Util_Mod32(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  WCONN_Util_Divide32(a, b, &r);
  return r;
}

int WCONN_Util_HighestSetBit(uint32_t word) {
  for (int b = 31; b >= 0; --b)
    if (word >> b & 1) return b;
  return -1;
}
int WCONN_Util_HighestClearBit(uint32_t word) { return WCONN_Util_HighestSetBit(~word); }
int WCONN_Util_LowestSetBit(uint32_t word) {
  for (int b = 0; b < 32; ++b)
    if (word >> b & 1) return b;
  return -1;
}
int WCONN_Util_LowestClearBit(uint32_t word) { return WCONN_Util_LowestSetBit(~word); }

void WCONN_Util_Swap16Array(void* buffer, uint32_t bytes) {
  auto* p = static_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i + 1 < bytes; i += 2) {
    uint8_t t = p[i];
    p[i] = p[i + 1];
    p[i + 1] = t;
  }
}

void WCONN_Util_Swap32Array(void* buffer, uint32_t bytes) {
  auto* p = static_cast<uint8_t*>(buffer);
  for (uint32_t i = 0; i + 3 < bytes; i += 4) {
    uint8_t a = p[i], b = p[i + 1];
    p[i] = p[i + 3];
    p[i + 1] = p[i + 2];
    p[i + 2] = b;
    p[i + 3] = a;
  }
}
