#include "rt31_math.h"

#include <cstring>

#include "rt31_types.h"

// g_RT_wCOS1024 and the exponential and logarithm tables, generated at build time.
#include "rt31_math_tables.inc"

namespace {

constexpr int kCosSearchLast = 359;  // entry 360 (90 degrees) is not searched
constexpr int kExpMaxInteger = 88;
constexpr int kLogMaxExponent = 30;

float FloatFromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

uint32_t BitsFromFloat(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Nearer of entries a < b to v; ties go to a (the smaller angle).
int Nearer(int a, int b, int v) {
  return g_RT_wCOS1024[a] - v > v - g_RT_wCOS1024[b] ? b : a;
}

int CosIndex(int v) {
  int lo = 0, hi = kCosSearchLast;
  for (;;) {
    const int mid = (lo + hi) >> 1;
    const int t = g_RT_wCOS1024[mid];
    if (v > t) {
      if (v < g_RT_wCOS1024[mid - 1]) return Nearer(mid - 1, mid, v);
      hi = mid;
    } else if (v < t) {
      if (v > g_RT_wCOS1024[mid + 1]) return Nearer(mid, mid + 1, v);
      lo = mid;
    } else {
      return mid;
    }
    if (hi <= lo + 1) return Nearer(lo, hi, v);
  }
}

int64_t ToInt64(uint32_t low, int32_t high) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

void Store(uint64_t v, RT31BigNum* out) {
  out->low = static_cast<uint32_t>(v);
  out->high = static_cast<int32_t>(static_cast<uint32_t>(v >> 32));
}

int32_t Sign(const RT31BigNum& v) {
  if (v.high < 0) return -1;
  if (v.high > 0) return 1;
  return v.low != 0 ? 1 : 0;
}

}  // namespace

float RT31FSQRT(float x) {
  if (static_cast<double>(x) < 1e-6) return 0.0f;
  const uint32_t h = static_cast<uint32_t>(static_cast<int32_t>(BitsFromFloat(x)) >> 1);
  const float s = FloatFromBits(h + 0x1FBCF800u);
  const float r = FloatFromBits(0x5F3759DFu - h);
  float g = (s + x * r) * 0.5f;
  for (int i = 0; i < 3; ++i) g = (x / g + g) * 0.5f;
  return g;
}

float RT31FACOS(float x) {
  const float ax = x < 0 ? -x : x;
  // |x| above 1 saturates to angle 0 rather than reading before the table.
  const double scaled = static_cast<double>(ax * 1024.0f) + 0.5;
  const int v = scaled >= 1024.0 ? 1024 : static_cast<int>(scaled);
  const int k = CosIndex(v);
  float angle = static_cast<float>(k) * 0.25f;
  if (x < 0) angle = 180.0f - angle;
  return angle * 3.1415927f / 180.0f;
}

float RT31FATAN(float x) {
  const float c = RT31FACOS(1.0f / RT31FSQRT(1.0f + x * x));
  return x < 0 ? -c : c;
}

float RT31FEXP(float x) {
  if (x < -88.0f) return 0.0f;
  float a = x < 0 ? -x : x;
  // The integer table ends at e^88: larger arguments saturate there.
  if (!(a < 89.0f)) a = 88.99999f;
  double r;
  if (a <= 1.0f) {
    const int i = static_cast<int>(a * 4096.0f);
    const int j = Clamp(static_cast<int>(a * 4096.0f * 256.0f) - 256 * i, 0, 256);
    r = kExpFraction[i] * kExpFine[j];
  } else {
    const int n = Clamp(static_cast<int>(a), 0, kExpMaxInteger);
    const float f = a - static_cast<float>(n);
    const int i = Clamp(static_cast<int>(f * 4096.0f), 0, 4096);
    const int j = Clamp(static_cast<int>(f * 1048576.0f) - 256 * i, 0, 256);
    r = (kExpInteger[n] * kExpFraction[i]) * kExpFine[j];
  }
  const float result = static_cast<float>(r);
  return x < 0 ? 1.0f / result : result;
}

float RT31FLOG(float x) {
  int n;
  float m;
  int s;
  if (x >= 1.0f) {
    n = 0;
    while (n < kLogMaxExponent && static_cast<float>(1u << (n + 1)) < x) ++n;
    m = x / static_cast<float>(1u << n) - 1.0f;
    s = 1;
  } else {
    n = 1;
    while (n < kLogMaxExponent && static_cast<float>(1u << n) * x < 1.0f) ++n;
    m = static_cast<float>(1u << n) * x - 1.0f;
    s = -1;
  }
  // Outside 2^-30 .. 2^30 (and for x not above 0) m leaves 0 .. 1: the table
  // indexes saturate instead of reading past the tables.
  const float u = m * 4096.0f;
  const float uc = u < 0.0f ? 0.0f : (u > 4096.0f ? 4096.0f : u);
  const int i = static_cast<int>(uc);
  const float fine = (u - static_cast<float>(i)) * 1024.0f / (m + 1.0f);
  const int j = fine > 0.0f ? Clamp(static_cast<int>(fine < 1024.0f ? fine : 1024.0f), 0, 1024) : 0;
  return static_cast<float>((kLogCoarse[i] + kLogFine[j]) + (s * n) * 0.693147);
}

float RT31FPOW(float x, float y) {
  if (x == 0.0f) return 0.0f;
  if (y == 0.0f) return 1.0f;
  if (x > 0.0f) return RT31FEXP(RT31FLOG(x) * y);
  // Negative base: integer part of y only, by repeated multiplication.
  constexpr float kMaxExponent = 1073741824.0f;  // 2^30 keeps the conversion defined
  const float yc = y > kMaxExponent ? kMaxExponent : (y < -kMaxExponent ? -kMaxExponent : y);
  int32_t n = static_cast<int32_t>(yc);
  if (n < 0) {
    n = -n;
    x = 1.0f / x;
  }
  float p = 1.0f;
  for (int32_t k = 0; k < n; ++k) p *= x;
  return p;
}

void RT31BigNum_InitFrom32(int32_t v, RT31BigNum* pOut) {
  pOut->low = static_cast<uint32_t>(v);
  pOut->high = v < 0 ? -1 : 0;
}

void RT31BigNum_Shr(const RT31BigNum* pIn, int32_t shift, RT31BigNum* pOut) {
  const int64_t v = ToInt64(pIn->low, pIn->high);
  const int s = shift < 0 ? 0 : (shift > 63 ? 63 : shift);
  Store(static_cast<uint64_t>(v >> s), pOut);
}

int32_t RT31BigNumAdd(uint32_t aLow, int32_t aHigh, uint32_t bLow, int32_t bHigh,
                      RT31BigNum* pOut) {
  const uint32_t low = aLow + bLow;
  const uint32_t carry = low < aLow ? 1u : 0u;
  pOut->low = low;
  pOut->high = static_cast<int32_t>(static_cast<uint32_t>(aHigh) + static_cast<uint32_t>(bHigh) + carry);
  return Sign(*pOut);
}

int32_t RT31BigNumSub(uint32_t aLow, int32_t aHigh, uint32_t bLow, int32_t bHigh,
                      RT31BigNum* pOut) {
  const uint32_t borrow = aLow < bLow ? 1u : 0u;
  pOut->low = aLow - bLow;
  pOut->high = static_cast<int32_t>(static_cast<uint32_t>(aHigh) - static_cast<uint32_t>(bHigh) - borrow);
  return Sign(*pOut);
}

int32_t RT31BigNumUMul32(uint32_t a, uint32_t b, RT31BigNum* pOut) {
  Store(static_cast<uint64_t>(a) * b, pOut);
  return RT31_BIGNUM_OK;
}

int32_t RT31BigNumAbs(uint32_t low, int32_t high, RT31BigNum* pOut) {
  const uint64_t v = static_cast<uint64_t>(ToInt64(low, high));
  Store(high < 0 ? 0 - v : v, pOut);
  return RT31_BIGNUM_OK;
}

int32_t RT31BigNumsignedMul(uint32_t aLow, int32_t aHigh, uint32_t bLow, int32_t bHigh,
                            RT31BigNum* pOut) {
  RT31BigNum a, b;
  RT31BigNumAbs(aLow, aHigh, &a);
  RT31BigNumAbs(bLow, bHigh, &b);
  if (a.high != 0 && b.high != 0) return RT31_BIGNUM_OVERFLOW;
  RT31BigNum p0, p1, p2, sum;
  RT31BigNumUMul32(a.low, b.low, &p0);
  RT31BigNumUMul32(static_cast<uint32_t>(a.high), b.low, &p1);
  RT31BigNumUMul32(static_cast<uint32_t>(b.high), a.low, &p2);
  RT31BigNumAdd(p1.low, p1.high, p2.low, p2.high, &sum);
  if (sum.high != 0) return RT31_BIGNUM_OVERFLOW;
  // The magnitude must also survive the final addition and fit the signed range
  // (2^63 only as a negative result).
  const uint64_t mag0 = (static_cast<uint64_t>(static_cast<uint32_t>(p0.high)) << 32) | p0.low;
  const uint64_t magS = static_cast<uint64_t>(sum.low) << 32;
  const uint64_t mag = mag0 + magS;
  const bool negative = (aHigh < 0) != (bHigh < 0);
  const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  if (mag < mag0 || mag > limit) return RT31_BIGNUM_OVERFLOW;
  RT31BigNum r;
  RT31BigNumAdd(p0.low, p0.high, 0, static_cast<int32_t>(sum.low), &r);
  if (negative) RT31BigNumSub(0, 0, r.low, r.high, &r);
  *pOut = r;
  return RT31_BIGNUM_OK;
}
