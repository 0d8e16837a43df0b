// Tuned landmark kernels. The regression product widens eight matrix entries at a
// time and keeps four wrapping 32-bit partial sums per half, which add up to the
// portable sum because wrapping addition does not depend on the order; on an x86
// host it multiplies 16-bit halves of the features instead (see GemmColumn). The
// crop adds the three rows of a run of columns in vectors once, up to the last
// column a sample reads, then takes each output pixel's three column sums. The
// gradient rows take the differences, their table indices and the mirrored angles
// sixteen pixels at a time; the table entries are read one by one. The descriptor
// histogram is separable: a pixel's two orientation bins go into its row's cell
// columns as one 8-bin vector each (the angle's bin weights from a table, times
// the magnitude and the column weight), summed in registers over each run of
// pixels in the same cell column, and each row's three column histograms
// into the cell rows, weighted by the row weights; wrapping products and sums give
// the portable bins whatever the order. The rotation takes four pixels a vector
// step: positions, fractions and weights in 32-bit lanes, the four neighbours per
// lane, the blend in lanes (its sums stay below 2^32). The descriptor
// normalisation sums its squares in 64-bit lanes and divides through a float
// estimate corrected by its exact remainder, then through an exact reciprocal.
#include "fot_kernels_neon.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "rt31_neon.h"

namespace fot_neon {

namespace {

using rt31_neon::GatherBytes;
using rt31_neon::MulAddLo32;
using rt31_neon::MulLo32;
using rt31_neon::WidenHigh;
using rt31_neon::WidenHighS16;
using rt31_neon::WidenLow;
using rt31_neon::WidenLowS16;

// Source columns whose row sums one pass keeps.
constexpr int32_t kRun = 512;

inline uint32_t LaneSum32(uint32x4_t v) {
  return vgetq_lane_u32(v, 0) + vgetq_lane_u32(v, 1) + vgetq_lane_u32(v, 2) + vgetq_lane_u32(v, 3);
}

// sums[i] = r0[i] + r1[i] + r2[i] of the samples i in [0, n), samples `bytes` apart.
void ColumnSums(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int32_t bytes, int32_t n,
                uint16_t* sums) {
  int32_t i = 0;
  if (bytes == 1) {
    for (; i + 16 <= n; i += 16) {
      const uint8x16_t a = vld1q_u8(r0 + i), b = vld1q_u8(r1 + i), c = vld1q_u8(r2 + i);
      vst1q_u16(sums + i, vaddq_u16(vaddq_u16(WidenLow(a), WidenLow(b)), WidenLow(c)));
      vst1q_u16(sums + i + 8, vaddq_u16(vaddq_u16(WidenHigh(a), WidenHigh(b)), WidenHigh(c)));
    }
  } else {
    // Sixteen bytes hold eight samples and the byte after the last; that byte is
    // read only while a further sample follows.
    for (; i + 9 <= n; i += 8) {
      const uint8x16_t a = vld1q_u8(r0 + 2 * i), b = vld1q_u8(r1 + 2 * i), c = vld1q_u8(r2 + 2 * i);
      const uint16x8_t mask = vdupq_n_u16(0xFF);
      const uint16x8_t s = vaddq_u16(vaddq_u16(vandq_u16(vreinterpretq_u16_u8(a), mask),
                                               vandq_u16(vreinterpretq_u16_u8(b), mask)),
                                     vandq_u16(vreinterpretq_u16_u8(c), mask));
      vst1q_u16(sums + i, s);
    }
  }
  for (; i < n; ++i) sums[i] = uint16_t(r0[bytes * i] + r1[bytes * i] + r2[bytes * i]);
}

// The low and high four 16-bit lanes of v as 32-bit lanes.
inline uint32x4_t Widen32Low(uint16x8_t v) { return vreinterpretq_u32_u16(vzipq_u16(v, vdupq_n_u16(0)).val[0]); }
inline uint32x4_t Widen32High(uint16x8_t v) { return vreinterpretq_u32_u16(vzipq_u16(v, vdupq_n_u16(0)).val[1]); }

// Eight pixels of a gradient row from their differences.
void Gradient8(int16x8_t dx, int16x8_t dy, const uint16_t* magnitude_table, const uint16_t* orientation_table,
               uint16_t* mag, uint16_t* ori) {
  const uint16x8_t adx = vreinterpretq_u16_s16(vabsq_s16(dx)), ady = vreinterpretq_u16_s16(vabsq_s16(dy));
  uint16_t mi[8];
  uint32_t oi[8];
  vst1q_u16(mi, vorrq_u16(vshlq_n_u16(adx, 8), ady));
  // |dy| 511 + dx + 255 reaches 130,815: 32-bit lanes.
  const uint16x8_t shifted = vreinterpretq_u16_s16(vaddq_s16(dx, vdupq_n_s16(255)));
  const uint32x4_t k = vdupq_n_u32(511);
  vst1q_u32(oi, vaddq_u32(MulLo32(Widen32Low(ady), k), Widen32Low(shifted)));
  vst1q_u32(oi + 4, vaddq_u32(MulLo32(Widen32High(ady), k), Widen32High(shifted)));
  uint16_t below[8];
  vst1q_u16(below, vcltq_s16(dy, vdupq_n_s16(0)));
  // The entries go straight to their pixels: a vector load of values just stored
  // one by one waits for the stores on many processors.
  for (int l = 0; l < 8; ++l) {
    mag[l] = magnitude_table[mi[l]];
    const uint16_t a = orientation_table[oi[l]];
    ori[l] = below[l] && a != 0 ? uint16_t(360 - a) : a;
  }
}

inline int64_t Abs(int64_t v) { return v < 0 ? -v : v; }


inline int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

namespace {

// Bin weights of an angle in degrees for the angles the gradient tables give (0 to
// 360): 135 + 90 b - 2 θ in bin b = floor((θ - 22.5) / 45) (mod 8), the rest of 90
// in the next bin, 0 elsewhere.
struct BinWeights {
  uint32_t v[361][8];
  constexpr BinWeights() : v() {
    for (int32_t theta = 0; theta <= 360; ++theta) {
      const int32_t t = 2 * theta - 45;
      const int32_t b = t >= 0 ? t / 90 : -((-t + 89) / 90);
      const int32_t wt = 135 + 90 * b - 2 * theta;
      v[theta][(b + 8) % 8] = uint32_t(wt);
      v[theta][(b + 9) % 8] = uint32_t(90 - wt);
    }
  }
};
constexpr BinWeights kBinWeights;

}  // namespace

void Histogram2d(const uint16_t* orientation, const uint16_t* magnitude, int32_t w, const int32_t* spatial,
                 int32_t C, int32_t x0, int32_t y0, int32_t xa, int32_t xb, int32_t ya, int32_t yb, uint32_t* acc) {
  static const uint32_t kBins[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  const uint32x4_t bins_lo = vld1q_u32(kBins), bins_hi = vld1q_u32(kBins + 4);
  for (int32_t y = ya; y < yb; ++y) {
    uint32x4_t row[3][2];
    for (auto& cell : row) cell[0] = cell[1] = vdupq_n_u32(0);
    // Runs of pixels in the same cell column gather in registers (a0 for the column
    // cx, a1 for cx + 1) and go to the row's histograms when the run ends.
    int32_t cx = xa < xb ? spatial[2 * (xa - x0)] : 0;
    uint32x4_t a0l = vdupq_n_u32(0), a0h = a0l, a1l = a0l, a1h = a0l;
    for (int32_t x = xa;; ++x) {
      const int32_t c = x < xb ? spatial[2 * (x - x0)] : cx + 1;
      if (c != cx) {
        if (cx >= 0 && cx <= 2) row[cx][0] = vaddq_u32(row[cx][0], a0l), row[cx][1] = vaddq_u32(row[cx][1], a0h);
        if (cx >= -1 && cx <= 1)
          row[cx + 1][0] = vaddq_u32(row[cx + 1][0], a1l), row[cx + 1][1] = vaddq_u32(row[cx + 1][1], a1h);
        a0l = a0h = a1l = a1h = vdupq_n_u32(0);
        cx = c;
      }
      if (x >= xb) break;
      const int32_t wx = spatial[2 * (x - x0) + 1];
      const int32_t theta = orientation[y * w + x];
      const uint32_t m = magnitude[y * w + x];
      uint32x4_t lo, hi;
      if (theta <= 360) {
        lo = vld1q_u32(kBinWeights.v[theta]);
        hi = vld1q_u32(kBinWeights.v[theta] + 4);
      } else {
        const int32_t b = FloorDiv(2 * theta - 45, 90);  // floor((θ − 22.5) / 45)
        const uint32_t wt = uint32_t(135 + 90 * b - 2 * theta);
        const uint32x4_t b0 = vdupq_n_u32(uint32_t((b + 8) % 8)), b1 = vdupq_n_u32(uint32_t((b + 9) % 8));
        const uint32x4_t e0 = vdupq_n_u32(wt), e1 = vdupq_n_u32(90u - wt);
        lo = vorrq_u32(vandq_u32(vceqq_u32(bins_lo, b0), e0), vandq_u32(vceqq_u32(bins_lo, b1), e1));
        hi = vorrq_u32(vandq_u32(vceqq_u32(bins_hi, b0), e0), vandq_u32(vceqq_u32(bins_hi, b1), e1));
      }
      // The angle's bin weights times the magnitude and the column weight, wrapping.
      const uint32x4_t w0 = vdupq_n_u32(m * uint32_t(wx)), w1 = vdupq_n_u32(m * uint32_t(C - wx));
      a0l = MulAddLo32(a0l, lo, w0), a0h = MulAddLo32(a0h, hi, w0);
      a1l = MulAddLo32(a1l, lo, w1), a1h = MulAddLo32(a1h, hi, w1);
    }
    const int32_t cy = spatial[2 * (y - y0)], wy = spatial[2 * (y - y0) + 1];
    for (int32_t i = 0; i < 2; ++i) {
      const int32_t r = cy + i;
      if (r < 0 || r > 2) continue;
      const uint32x4_t weight = vdupq_n_u32(uint32_t(i ? C - wy : wy));
      for (int32_t col = 0; col < 3; ++col) {
        uint32_t* cell = acc + r * 24 + col * 8;
        vst1q_u32(cell, MulAddLo32(vld1q_u32(cell), row[col][0], weight));
        vst1q_u32(cell + 4, MulAddLo32(vld1q_u32(cell + 4), row[col][1], weight));
      }
    }
  }
}

bool AffineImage(uint8_t* dst, int32_t dw, int32_t dh, const uint8_t* src, int32_t sw, int32_t sh, int64_t a,
                 int64_t b, int64_t tx, int64_t ty, int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
  constexpr int32_t kLanes = 4;
  const int64_t reach = (Abs(a) + Abs(b)) * (int64_t(dw) + kLanes + int64_t(dh));
  const int64_t limit = int64_t(1) << 30;
  if (sw < 2 || sh < 2 || Abs(tx) + reach >= limit || Abs(ty) + reach >= limit || int64_t(sw) * sh >= limit)
    return false;
  static const int32_t kIota[kLanes] = {0, 1, 2, 3};
  const int32x4_t lane = vld1q_s32(kIota);
  const uint32x4_t full = vdupq_n_u32(4096), mask16 = vdupq_n_u32(0xFFFF), one = vdupq_n_u32(65536);
  const int32x4_t x_max = vdupq_n_s32(sw - 1), y_max = vdupq_n_s32(sh - 1), zero = vdupq_n_s32(0);
  const uint32x4_t pitch = vdupq_n_u32(uint32_t(sw));
  auto times = [](int32x4_t v, int64_t k) {
    return vreinterpretq_s32_u32(MulLo32(vreinterpretq_u32_s32(v), vdupq_n_u32(uint32_t(k))));
  };
  xa = std::max(xa, 0), xb = std::min(xb, dw), ya = std::max(ya, 0), yb = std::min(yb, dh);
  for (int32_t y = ya; y < yb; ++y) {
    uint8_t* out = dst + int64_t(y) * dw;
    for (int32_t x = xa; x < xb; x += kLanes) {
      const int32x4_t xs = vaddq_s32(vdupq_n_s32(x), lane);
      const int32x4_t u = vaddq_s32(vdupq_n_s32(int32_t(tx - b * y)), times(xs, a));
      const int32x4_t v = vaddq_s32(vdupq_n_s32(int32_t(ty + a * y)), times(xs, b));
      const int32x4_t ix = vshrq_n_s32(u, 16), iy = vshrq_n_s32(v, 16);
      const uint32x4_t inside = vandq_u32(vandq_u32(vcgeq_s32(ix, zero), vcgeq_s32(iy, zero)),
                                          vandq_u32(vcltq_s32(ix, x_max), vcltq_s32(iy, y_max)));
      // Outside lanes read the first pixel and give 0.
      const int32x4_t o = vandq_s32(vreinterpretq_s32_u32(inside),
                                    vaddq_s32(vreinterpretq_s32_u32(MulLo32(vreinterpretq_u32_s32(iy), pitch)), ix));
      const uint32x4_t wx = vshrq_n_u32(vsubq_u32(one, vandq_u32(vreinterpretq_u32_s32(u), mask16)), 5);
      const uint32x4_t wy = vshrq_n_u32(vsubq_u32(one, vandq_u32(vreinterpretq_u32_s32(v), mask16)), 5);
      const int32x4_t o_right = vaddq_s32(o, vdupq_n_s32(1)), o_down = vaddq_s32(o, vdupq_n_s32(sw));
      const uint32x4_t top = vaddq_u32(MulLo32(wx, GatherBytes(src, o)), MulLo32(vsubq_u32(full, wx), GatherBytes(src, o_right)));
      const uint32x4_t bottom = vaddq_u32(MulLo32(wx, GatherBytes(src, o_down)),
                                          MulLo32(vsubq_u32(full, wx), GatherBytes(src, vaddq_s32(o_down, vdupq_n_s32(1)))));
      const uint32x4_t value = vandq_u32(inside, vshrq_n_u32(vaddq_u32(MulLo32(wy, top), MulLo32(vsubq_u32(full, wy), bottom)), 24));
      for (int32_t l = 0; l < kLanes && x + l < xb; ++l) {
        switch (l) {
          case 0: out[x] = uint8_t(vgetq_lane_u32(value, 0)); break;
          case 1: out[x + 1] = uint8_t(vgetq_lane_u32(value, 1)); break;
          case 2: out[x + 2] = uint8_t(vgetq_lane_u32(value, 2)); break;
          default: out[x + 3] = uint8_t(vgetq_lane_u32(value, 3)); break;
        }
      }
    }
  }
  return true;
}

void GradientRow(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t w,
                 const uint16_t* magnitude_table, const uint16_t* orientation_table, uint16_t* mag, uint16_t* ori) {
  int32_t x = 1;
  for (; x + 16 <= w - 1; x += 16) {
    const uint8x16_t r = vld1q_u8(mid + x + 1), l = vld1q_u8(mid + x - 1);
    const uint8x16_t d = vld1q_u8(down + x), u = vld1q_u8(up + x);
    Gradient8(vreinterpretq_s16_u16(vsubq_u16(WidenLow(r), WidenLow(l))),
              vreinterpretq_s16_u16(vsubq_u16(WidenLow(d), WidenLow(u))), magnitude_table, orientation_table,
              mag + x, ori + x);
    Gradient8(vreinterpretq_s16_u16(vsubq_u16(WidenHigh(r), WidenHigh(l))),
              vreinterpretq_s16_u16(vsubq_u16(WidenHigh(d), WidenHigh(u))), magnitude_table, orientation_table,
              mag + x + 8, ori + x + 8);
  }
  for (; x < w - 1; ++x) {
    const int32_t dx = mid[x + 1] - mid[x - 1];
    const int32_t dy = down[x] - up[x];
    const int32_t ady = dy < 0 ? -dy : dy;
    mag[x] = magnitude_table[(dx < 0 ? -dx : dx) * 256 + ady];
    const uint16_t a = orientation_table[ady * 511 + dx + 255];
    ori[x] = uint16_t(dy < 0 && a != 0 ? 360 - a : a);
  }
}

void GemmColumn(const int16_t* A, const int32_t* B, int32_t* C, int32_t M, int32_t K) {
  const uint32_t* b = reinterpret_cast<const uint32_t*>(B);
#if !(defined(__ARM_NEON) || defined(__ARM_NEON__)) && defined(__SSE2__)
  // The host has a 16-bit multiply that adds pairs into 32-bit lanes: each word of
  // B splits into a signed low half l and a high half h with b = 65536 h + l, and
  // a b = a l + 65536 a h wraps to the same 32 bits, so the row sums Σ a l and
  // Σ a h (of which only the low 16 bits count) give the product.
  constexpr int32_t kSplit = 4096;
  if (K <= kSplit) {
    alignas(16) int16_t lo[kSplit], hi[kSplit];
    const int32_t K8 = K & ~7;
    bool high = false;
    for (int32_t k = 0; k < K8; ++k) {
      const int16_t l = int16_t(uint16_t(b[k]));
      lo[k] = l;
      hi[k] = int16_t(uint16_t((b[k] - uint32_t(int32_t(l))) >> 16));
      high |= hi[k] != 0;
    }
    // Descriptor features (at most 4096) have no high halves: one product per row.
    if (!high) {
      for (int32_t m = 0; m < M; ++m) {
        const int16_t* a = A + int64_t(m) * K;
        __m128i sl = _mm_setzero_si128();
        for (int32_t k = 0; k < K8; k += 8)
          sl = _mm_add_epi32(sl, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)),
                                                _mm_load_si128(reinterpret_cast<const __m128i*>(lo + k))));
        uint32_t acc = LaneSum32(rt31_neon::Lanes(sl));
        for (int32_t k = K8; k < K; ++k) acc += uint32_t(int32_t(a[k])) * b[k];
        C[m] = int32_t(acc);
      }
      return;
    }
    for (int32_t m = 0; m < M; ++m) {
      const int16_t* a = A + int64_t(m) * K;
      __m128i sl = _mm_setzero_si128(), sh = _mm_setzero_si128();
      for (int32_t k = 0; k < K8; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        sl = _mm_add_epi32(sl, _mm_madd_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(lo + k))));
        sh = _mm_add_epi32(sh, _mm_madd_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(hi + k))));
      }
      uint32_t acc = LaneSum32(vaddq_u32(rt31_neon::Lanes(sl), vshlq_n_u32(rt31_neon::Lanes(sh), 16)));
      for (int32_t k = K8; k < K; ++k) acc += uint32_t(int32_t(a[k])) * b[k];
      C[m] = int32_t(acc);
    }
    return;
  }
#endif
  for (int32_t m = 0; m < M; ++m) {
    const int16_t* a = A + int64_t(m) * K;
    uint32x4_t lo = vdupq_n_u32(0), hi = vdupq_n_u32(0);
    int32_t k = 0;
    for (; k + 8 <= K; k += 8) {
      const int16x8_t v = vld1q_s16(a + k);
      lo = MulAddLo32(lo, vreinterpretq_u32_s32(WidenLowS16(v)), vld1q_u32(b + k));
      hi = MulAddLo32(hi, vreinterpretq_u32_s32(WidenHighS16(v)), vld1q_u32(b + k + 4));
    }
    uint32_t acc = LaneSum32(vaddq_u32(lo, hi));
    for (; k < K; ++k) acc += uint32_t(int32_t(a[k])) * b[k];
    C[m] = int32_t(acc);
  }
}

void AveragedCropRow(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int32_t bytes, int32_t width,
                     int64_t fx0, int64_t step_x, int32_t x_first, int32_t x_last, uint8_t* out) {
  uint16_t sums[kRun];
  int64_t first = 0, end = 0;  // the columns [first, end) summed in `sums`
  int64_t fx = fx0;
  // Columns right of the last sample's neighbour are never read: a run stops there.
  const int64_t stop = std::min<int64_t>(width, ((fx0 + int64_t(x_last - x_first) * step_x) >> 16) + 2);
  for (int32_t x = x_first; x <= x_last; ++x, fx += step_x) {
    const int64_t sx = fx >> 16;
    if (!(sx > 0 && sx < width - 1)) continue;
    if (sx - 1 < first || sx + 2 > end) {
      first = sx - 1;
      end = first + kRun < stop ? first + kRun : stop;
      ColumnSums(r0 + bytes * first, r1 + bytes * first, r2 + bytes * first, bytes, int32_t(end - first), sums);
    }
    const uint16_t* s = sums + (sx - 1 - first);
    out[x] = uint8_t((uint32_t(s[0]) + s[1] + s[2]) / 9);
  }
}

namespace {

// Sum of the squares of the words of v (non-negative), wrapping in 64 bits.
uint64_t SquareSum(const int32_t* v, int32_t n) {
  uint64x2_t acc = vdupq_n_u64(0);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint32x4_t x = vreinterpretq_u32_s32(vld1q_s32(v + i));
    acc = vaddq_u64(acc, vmull_u32(vget_low_u32(x), vget_low_u32(x)));
    acc = vaddq_u64(acc, vmull_u32(vget_high_u32(x), vget_high_u32(x)));
  }
  uint64_t s = vgetq_lane_u64(acc, 0) + vgetq_lane_u64(acc, 1);
  for (; i < n; ++i) s += uint64_t(int64_t(v[i]) * v[i]);
  return s;
}

// floor(x 2^20 / r) for two non-negative words x, from the estimate q (at most one
// away): the remainder x 2^20 - q r, formed in 64 bits, moves q down by one when
// negative and up by one when it reaches r.
inline int32x2_t Corrected(int32x2_t x, int32x2_t q, uint32_t r) {
  const int64x2_t num = vshll_n_s32(x, 20);
  const int64x2_t rem = vsubq_s64(num, vreinterpretq_s64_u64(vmull_u32(vreinterpret_u32_s32(q), vdup_n_u32(r))));
  const int64x2_t below = vshrq_n_s64(rem, 63);                                   // -1 when rem < 0
  const int64x2_t reach = vaddq_s64(vshrq_n_s64(vsubq_s64(rem, vdupq_n_s64(int64_t(r))), 63), vdupq_n_s64(1));  // 1 when rem >= r
  return vadd_s32(q, vmovn_s64(vaddq_s64(below, reach)));
}

}  // namespace

bool NormSift(int32_t* v, int32_t n) {
  int32_t i = 0;
  int32x4_t low = vdupq_n_s32(0);
  for (; i + 4 <= n; i += 4) low = vminq_s32(low, vld1q_s32(v + i));
  bool negative = vgetq_lane_s32(low, 0) < 0 || vgetq_lane_s32(low, 1) < 0 || vgetq_lane_s32(low, 2) < 0 ||
                  vgetq_lane_s32(low, 3) < 0;
  for (; i < n; ++i) negative |= v[i] < 0;
  if (negative) return false;
  uint64_t s = SquareSum(v, n);
  if (double(int64_t(s)) < 0.1) return true;
  const int64_t r = int64_t(sqrt(double(int64_t(s))));
  // r lies in [1, 2^32): the square sum is below 2^63 here. The float estimate of
  // x 2^20 / r is within 0.05 of the quotient below the cap of 209715, so one
  // correction step makes it exact; estimates above the cap are held just over it.
  const float inv = float(1048576.0 / double(r));
  const uint32_t ru = uint32_t(r);
  i = 0;
  for (; i + 4 <= n; i += 4) {
    const int32x4_t x = vld1q_s32(v + i);
    const float32x4_t e = vminq_f32(vmulq_n_f32(vcvtq_f32_s32(x), inv), vdupq_n_f32(209716.0f));
    const int32x4_t q0 = vcvtq_s32_f32(e);
    const int32x4_t q = vcombine_s32(Corrected(vget_low_s32(x), vget_low_s32(q0), ru),
                                     Corrected(vget_high_s32(x), vget_high_s32(q0), ru));
    vst1q_s32(v + i, vminq_s32(q, vdupq_n_s32(209715)));
  }
  for (; i < n; ++i) v[i] = int32_t(std::min<int64_t>((int64_t(v[i]) * (1 << 20)) / r, 209715));
  s = SquareSum(v, n);
  const int64_t r2 = int64_t(sqrt(double(int64_t(s))));
  if (r2 <= 0) return true;
  // Words below 2^18 times 4096 and a divisor below 2^21: exact 32-bit division.
  const rt31_neon::ExactDivisor div{uint32_t(r2)};
  i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint32x4_t x = vshlq_n_u32(vreinterpretq_u32_s32(vld1q_s32(v + i)), 12);
    vst1q_s32(v + i, vreinterpretq_s32_u32(div.Divide(x)));
  }
  for (; i < n; ++i) v[i] = int32_t((int64_t(v[i]) * 4096) / r2);
  return true;
}

}  // namespace fot_neon
