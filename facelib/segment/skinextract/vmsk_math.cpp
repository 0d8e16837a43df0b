// Table-driven maths of the video-mask code.
#include "vmsk_math.h"

#include <math.h>
#include <string.h>

#include "vmsk_math_tables.inc"

namespace {

constexpr float kPi = 3.1415927f;
constexpr double kLn2 = 0.693147;

float FromBits(int32_t bits) {
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

int32_t ToBits(float f) {
  int32_t bits;
  memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Halves go up: 2.5 gives 3 and -2.5 gives -2.
int32_t Nearest(float v) { return static_cast<int32_t>(floorf(v + 0.5f)); }

}  // namespace

extern "C" {

// Floor of the square root, found one binary digit at a time without division. For 10, bit starts
// at 4: x drops to 6 and result is 4; then with bit 1, x drops to 1 and result is 3.
uint32_t LSQRT(uint32_t x) {
  uint32_t result = 0;
  uint32_t bit = 1u << 30;
  while (bit > x) bit >>= 2;
  while (bit != 0) {
    if (x >= result + bit) {
      x -= result + bit;
      result = (result >> 1) + bit;
    } else {
      result >>= 1;
    }
    bit >>= 2;
  }
  return result;
}

float FSQRT(float x) {
  const int32_t i = ToBits(x);
  const int32_t half = i >> 1;
  // The guess averages a halved-exponent estimate of the root with x times an estimate of
  // 1/sqrt(x); three Newton steps then refine it. For 0 the result is tiny but not exactly 0.
  float y = 0.5f * (FromBits(half + 0x1FBCF800) + x * FromBits(0x5F3759DF - half));
  for (int k = 0; k < 3; ++k) y = 0.5f * (x / y + y);
  return y;
}

float FSIN(float x) {
  float d = x * 180.0f / kPi;
  while (d > 360.0f) d -= 360.0f;
  while (d < 0.0f) d += 360.0f;
  if (d == 0.0f || d == 180.0f) return 0.0f;
  if (d == 90.0f) return 1.0f;
  if (d == 270.0f) return -1.0f;
  int32_t s;
  // The table is read for one quadrant in quarter degrees and the others are folded onto it, so
  // 210 degrees reads entry 120 and is negated.
  if (d < 90.0f) {
    s = vmsk::kSine1024[Nearest(4.0f * d)];
  } else if (d <= 180.0f) {
    s = vmsk::kSine1024[Nearest(4.0f * (180.0f - d))];
  } else if (d <= 270.0f) {
    s = -vmsk::kSine1024[Nearest(4.0f * (d - 180.0f))];
  } else {
    s = -vmsk::kSine1024[Nearest(4.0f * (360.0f - d))];
  }
  return static_cast<float>(s) / 1024.0f;
}

float FCOS(float x) {
  const float s = FSIN(x);
  const float c = FSQRT(1.0f - s * s);
  const float deg = x * 180.0f / kPi;
  // NaN, or an angle too large for the int cast, returns the magnitude without a sign decision.
  if (!(fabsf(deg) < 2147483520.0f)) return c;
  int32_t k = static_cast<int32_t>(deg);
  k = (k < 0 ? -k : k) % 360;
  return (k >= 91 && k <= 269) ? -c : c;
}

float FACOS(float c) {
  float a = fabsf(c);
  if (!(a <= 1.0f)) a = 1.0f;  // outside the domain: the nearest end
  const int32_t k = Nearest(a * 1024.0f);
  // The table falls from 1024 at index 0 to 0 at index 360.
  int32_t lo = 0, hi = 360, index = -1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t v = vmsk::kCosine1024[mid];
    if (v == k) {
      index = mid;
      break;
    }
    if (v > k) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (index < 0) {
    // hi and lo bracket k: entry hi above it, entry lo below it.
    if (hi < 0) {
      index = 0;
    } else if (lo > 360) {
      index = 360;
    } else {
      const int32_t above = vmsk::kCosine1024[hi] - k;
      const int32_t below = k - vmsk::kCosine1024[lo];
      index = above <= below ? hi : lo;
    }
  }
  const float deg = static_cast<float>(index) * 0.25f;
  if (c >= 0.0f) return deg * kPi / 180.0f;
  return (180.0f - deg) * kPi / 180.0f;
}

float FATAN(float t) {
  // Uses cos(atan t) = 1/sqrt(1 + t*t), which loses the sign of t, so the return restores it.
  const float a = FACOS(1.0f / FSQRT(1.0f + t * t));
  return t < 0.0f ? -a : a;
}

float LLOG(int32_t n) {
  if (n < 2) return 0.0f;
  int32_t m = 1;
  while (static_cast<int64_t>(n) > (int64_t{1} << m)) ++m;
  // q scales n into 4096..8192, which keeps the index in 0..4096. For 10, m is 4, q is 5120 and
  // the index is 1024, with 3 * kLn2 added.
  const int32_t q = m < 13 ? n << (13 - m) : n >> (m - 13);
  return static_cast<float>(vmsk::kLogT1[q - 4096] + (m - 1) * kLn2);
}

float FEXP(float x) {
  if (x != x) return x;
  if (x < -88.0f) return 0.0f;
  if (x >= 89.0f) return HUGE_VALF;
  const double a = fabs(static_cast<double>(x));
  const int32_t k = a <= 1.0 ? 0 : static_cast<int32_t>(floor(a));
  const double f = a - k;
  // Splits the fraction into 12 and then 8 bits, with one table factor for each part: 2.5 gives k
  // 2, i1 2048 and i2 0. At exactly 1.0, k stays 0 and i1 is 4096.
  const int32_t i1 = static_cast<int32_t>(floor(4096.0 * f));
  const int32_t i2 = static_cast<int32_t>(floor(1048576.0 * f)) - 256 * i1;
  double e = vmsk::kExpE1[i1] * vmsk::kExpE2[i2];
  if (a > 1.0) e *= vmsk::kExpE0[k];
  return static_cast<float>(x >= 0.0f ? e : 1.0 / e);
}

}  // extern "C"
