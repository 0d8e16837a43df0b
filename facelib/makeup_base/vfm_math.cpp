// Maths helpers of the makeup library: square roots, trigonometry from quarter-degree
// tables, logarithm and exponential from fine tables, power, random numbers.
#include "vfm_math.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Computes roots, trigonometric functions, logarithms, exponentials and powers in float, largely
// by table lookup, and adds a random generator and a pitched row copy. The functions build on each
// other: cosine uses sine and square root, arctangent uses arccosine and square root, and power of
// a positive base uses logarithm and exponential, so a change in a lower one shifts the results of
// the others. The tables are only read, and the sole state kept between calls is the seed the
// caller passes to vfmRANDOM.
constexpr float kPi = 3.1415927f;
constexpr double kLn2 = 0.693147;

// Copying the bytes reinterprets the float without breaking the aliasing rules, as a pointer cast
// would.
float bitsToFloat(int32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

int32_t floatToBits(float f) {
  int32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

}  // namespace

extern "C" {

// Finds the root rounded down, one binary digit per pass, without division. For n = 10 the pass
// with bit 4 leaves rem 6 and root 4, and the pass with bit 1 leaves rem 1 and root 3.
int32_t vfmLSQRT(uint32_t n) {
  uint32_t root = 0;
  uint32_t rem = n;
  for (uint32_t bit = 1u << 30; bit != 0; bit >>= 2) {
    if (rem >= root + bit) {
      rem -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
  }
  return static_cast<int32_t>(root);
}

float vfmFSQRT(float x) {
  // Negative input also ends here and gives 0.
  if (static_cast<double>(x) < 0.000001) return 0.0f;
  const int32_t i = floatToBits(x) >> 1;
  const float a = bitsToFloat(0x5F3759DF - i);  // inverse square-root estimate
  const float b = bitsToFloat(i + 0x1FBCF800);  // square-root estimate
  float y = (b + x * a) * 0.5f;
  // Each Newton step averages y with x / y, sharpening the averaged bit-pattern estimates.
  for (int step = 0; step < 3; ++step) y = (x / y + y) * 0.5f;
  return y;
}

float vfmFSIN(float angle) {
  float d = angle * 180.0f / kPi;
  // This must precede the loops below: infinity minus 360 stays infinity and would never leave the
  // first one.
  if (!std::isfinite(d)) return std::numeric_limits<float>::quiet_NaN();
  while (d > 360.0f) d -= 360.0f;
  while (d < 0.0f) d += 360.0f;
  if (d == 0.0f || d == 180.0f) return 0.0f;
  if (d == 90.0f) return 1.0f;
  if (d == 270.0f) return -1.0f;
  float t;
  if (d <= 90.0f) {
    t = 4.0f * d;
  } else if (d <= 180.0f) {
    t = 4.0f * (180.0f - d);
  } else if (d <= 270.0f) {
    t = 4.0f * (d - 180.0f);
  } else {
    t = 4.0f * (360.0f - d);
  }
  // Folding into one quadrant leaves t in quarter degrees from 0 to 360, so index 360 can occur.
  // For d = 200, t is 80 and the table value is negated.
  const int idx = static_cast<int>(std::floor(static_cast<double>(t) + 0.5));
  const float v = g_wSin1024[idx] * (1.0f / 1024.0f);
  return d > 180.0f ? -v : v;
}

float vfmFCOS(float angle) {
  const float s = vfmFSIN(angle);
  const float c = vfmFSQRT(1.0f - s * s);
  // Cosine is even, so the sign, which the square root loses, can be taken from the absolute
  // angle.
  const float deg = std::fabs(angle) * 180.0f / kPi;
  if (!std::isfinite(deg)) return std::numeric_limits<float>::quiet_NaN();
  const long g = static_cast<long>(std::fmod(std::trunc(static_cast<double>(deg)), 360.0));
  return (g >= 91 && g <= 269) ? -c : c;
}

// Scans for the table entry nearest to |x| * 1024; its index is the angle in quarter degrees, and
// a negative x mirrors it to 180 minus that.
float vfmFACOS(float x) {
  const float scaled = std::fabs(x) * 1024.0f;
  const double v = std::floor(static_cast<double>(scaled) + 0.5);
  int best = 0;
  double bestDist = std::fabs(g_wCOS1024[0] - v);
  for (int k = 1; k < 360; ++k) {
    const double dist = std::fabs(g_wCOS1024[k] - v);
    if (dist < bestDist) {
      bestDist = dist;
      best = k;
    }
  }
  const float deg = x >= 0.0f ? best / 4.0f : 180.0f - best / 4.0f;
  return deg * kPi / 180.0f;
}

float vfmFATAN(float x) {
  // Uses cos(atan x) = 1 / sqrt(1 + x*x), which drops the sign, so the next line restores it.
  const float a = vfmFACOS(1.0f / vfmFSQRT(1.0f + x * x));
  return x < 0.0f ? -a : a;
}

float vfmLLOG(int32_t n) {
  if (n < 2) return 0.0f;
  int e = 1;
  while (static_cast<int64_t>(n) > (int64_t{1} << e)) ++e;
  // Scales n to above 4096 and at most 8192, giving indices up to 4096 inclusive. For n = 5, e is
  // 3, m is 5120 and the index 1024 stands for 1.25, with 2 ln 2 added.
  const int32_t m = e < 13 ? n << (13 - e) : n >> (e - 13);
  return static_cast<float>(g_pLOG[m - 4096] + (e - 1) * kLn2);
}

float vfmFLOG(float x) {
  if (std::isnan(x) || x < 0.0f) return std::numeric_limits<float>::quiet_NaN();
  if (x == 0.0f) return -std::numeric_limits<float>::infinity();
  if (std::isinf(x)) return x;
  // Powers of two are walked in double, so arguments of 2^31 and more need no
  // integer shift.
  double m;
  double sign;
  int e = 0;
  if (x >= 1.0f) {
    double p = 2.0;
    while (p < x) {
      p *= 2.0;
      ++e;
    }
    m = x / (p / 2.0);
    sign = 1.0;
  } else {
    double scaled = x;
    do {
      scaled *= 2.0;
      ++e;
    } while (scaled < 1.0);
    m = scaled;
    sign = -1.0;
  }
  // Here m lies between 1 and 2 inclusive; i picks the coarse step and j, below 1024, corrects for
  // the remainder. For x = 10, m is 1.25 and e is 3, so i = 1024 and j = 0.
  const double t = 4096.0 * (m - 1.0);
  const int i = static_cast<int>(t);
  const int j = static_cast<int>((t - i) * 1024.0 / m);
  return static_cast<float>(g_pLOG[i] + g_pLOGFine[j] + sign * e * kLn2);
}

float vfmFEXP(float x) {
  if (std::isnan(x)) return x;
  if (x < -88.0f) return 0.0f;
  if (x >= 89.0f) return std::numeric_limits<float>::infinity();
  const double a = std::fabs(x);
  double r;
  if (a <= 1.0) {
    const int i = static_cast<int>(4096.0 * a);
    const int j = static_cast<int>(4096.0 * 256.0 * a) - 256 * i;
    r = g_pExpTable[i] * g_pErrExp[j];
  } else {
    const int n = static_cast<int>(a);
    const double f = a - n;
    // The exponent splits into n + i/4096 + j/1048576, and the three table factors multiply. For
    // 2.5 that is n = 2, i = 2048, j = 0; negative x takes the reciprocal at the end.
    const int i = static_cast<int>(4096.0 * f);
    const int j = static_cast<int>(1048576.0 * f) - 256 * i;
    r = g_pEXPPowTable[n] * g_pExpTable[i] * g_pErrExp[j];
  }
  const float rf = static_cast<float>(r);
  return x >= 0.0f ? rf : 1.0f / rf;
}

float vfmFPOW(float x, float y) {
  // Tested before the exponent, so zero to the power zero gives 0.
  if (x == 0.0f) return 0.0f;
  if (y == 0.0f) return 1.0f;
  if (x > 0.0f) return vfmFEXP(vfmFLOG(x) * y);
  // Negative base: only the integer part of the exponent counts.
  const double ty = std::trunc(static_cast<double>(y));
  if (std::isnan(ty)) return std::numeric_limits<float>::quiet_NaN();
  // Floats of 2^53 and more are even integers, so the clamp keeps the parity.
  const double limit = 4611686018427387904.0;  // 2^62
  int64_t n = static_cast<int64_t>(ty > limit ? limit : (ty < -limit ? -limit : ty));
  float base = x;
  if (n < 0) {
    base = 1.0f / x;
    n = -n;
  }
  if (n == 0) return 1.0f;
  float r = base;
  // For (-1)^5 the first product is 1, equal to -r; four factors remain, an even number, so r
  // stays -1.
  for (int64_t k = 1; k < n; ++k) {
    const float next = r * base;
    if (next == r || next == -r) {
      // A fixed point of the magnitude (0, infinity, a base of magnitude 1, or
      // rounding that no longer moves it): further factors only flip the sign.
      if (((n - k) & 1) != 0) r = -r;
      break;
    }
    r = next;
  }
  return r;
}

// Advances the seed three times, modulo 2^32, and joins 11, 10 and 10 bits from the upper halves
// into a result below 2^31. Equal seeds give equal sequences.
uint32_t vfmRANDOM(uint32_t* seed) {
  uint32_t s = *seed;
  s = s * 1103515245u + 12345u;
  const uint32_t s1 = s;
  s = s * 1103515245u + 12345u;
  const uint32_t s2 = s;
  s = s * 1103515245u + 12345u;
  const uint32_t s3 = s;
  *seed = s3;
  return ((s1 >> 16) & 0x7FFu) << 20 | ((s2 >> 16) & 0x3FFu) << 10 | ((s3 >> 16) & 0x3FFu);
}

void vfmJImgMemCpy(void* dst, int32_t dstPitch, const void* src, int32_t srcPitch, int32_t rowBytes,
                   int32_t rows) {
  if (dst == src || rows <= 0 || rowBytes <= 0) return;
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  for (int32_t r = 0; r < rows; ++r) {
    // Copies rowBytes only, so destination padding survives; memmove permits source and
    // destination to overlap within a row.
    std::memmove(d, s, static_cast<size_t>(rowBytes));
    d += dstPitch;
    s += srcPitch;
  }
}

}  // extern "C"
