/*
 * Computes filter rows sixteen outputs at a time and returns how many were written, a multiple of
 * 16 no greater than n; the caller finishes the rest. Where sums are needed they are formed in
 * 16-bit lanes, one half of the vector at a time, then narrowed back to bytes. Truncation and
 * limits match the plain loops of the filters, which continue the same row from the returned
 * position.
 */
#include "mcv_rows_neon.h"

#include <initializer_list>

#include "mcv_median9.h"
#include "rt31_neon.h"

namespace mcv_neon {

using rt31_neon::NarrowLowBytes;
using rt31_neon::WidenHigh;
using rt31_neon::WidenLow;

namespace {

// Three neighbouring columns of one row as 16 lanes each.
struct Three {
  uint8x16_t l, c, r;
};
// Reads 18 bytes from p. With n = width - 2 and x + 16 <= n, the last byte read is at most at
// column width - 1, so the loads stay within the row.
inline Three Load3(const uint8_t* p) { return {vld1q_u8(p), vld1q_u8(p + 1), vld1q_u8(p + 2)}; }

// (sum * k) >> 8 in 16-bit lanes, narrowed.
template <typename Sum>
inline uint8x16_t Scaled(Sum sum, uint16_t k) {
  // vmulq_u16 keeps the low 16 bits, so sum * k must stay below 65536: 765 * 85 = 65025 and 2295 *
  // 28 = 64260 do. After the shift a lane is at most 254, so narrowing to a byte loses nothing.
  const uint16x8_t kv = vdupq_n_u16(k);
  return NarrowLowBytes(vshrq_n_u16(vmulq_u16(sum(true), kv), 8), vshrq_n_u16(vmulq_u16(sum(false), kv), 8));
}

inline uint16x8_t Half(uint8x16_t v, bool low) { return low ? WidenLow(v) : WidenHigh(v); }

inline void Sort(uint8x16_t& a, uint8x16_t& b) {
  const uint8x16_t lo = vminq_u8(a, b);
  b = vmaxq_u8(a, b);
  a = lo;
}

}  // namespace

int32_t Third3(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, int32_t n) {
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const uint8x16_t va = vld1q_u8(a + x), vb = vld1q_u8(b + x), vc = vld1q_u8(c + x);
    vst1q_u8(d + x, Scaled([&](bool low) { return vaddq_u16(vaddq_u16(Half(va, low), Half(vb, low)), Half(vc, low)); }, 85));
  }
  return x;
}

int32_t Box9(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, int32_t n) {
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const Three ra = Load3(a + x), rb = Load3(b + x), rc = Load3(c + x);
    auto sum = [&](bool low) {
      uint16x8_t s = vdupq_n_u16(0);
      for (const Three* t : {&ra, &rb, &rc})
        s = vaddq_u16(s, vaddq_u16(vaddq_u16(Half(t->l, low), Half(t->c, low)), Half(t->r, low)));
      return s;
    };
    vst1q_u8(d + x, Scaled(sum, 28));
  }
  return x;
}

int32_t Sobel3(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, int32_t n) {
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const Three ra = Load3(a + x), rb = Load3(b + x), rc = Load3(c + x);
    auto magnitude = [&](bool low) {
      // Widened bytes are at most 255, so reading them as signed changes nothing, and |gx| + |gy|
      // is at most 2040, which fits 16 bits. The cap at 255 must come before narrowing to bytes.
      auto s = [&](uint8x16_t v) { return vreinterpretq_s16_u16(Half(v, low)); };
      const int16x8_t right = vaddq_s16(vaddq_s16(s(ra.r), vshlq_n_s16(s(rb.r), 1)), s(rc.r));
      const int16x8_t left = vaddq_s16(vaddq_s16(s(ra.l), vshlq_n_s16(s(rb.l), 1)), s(rc.l));
      const int16x8_t up = vaddq_s16(vaddq_s16(s(ra.l), vshlq_n_s16(s(ra.c), 1)), s(ra.r));
      const int16x8_t down = vaddq_s16(vaddq_s16(s(rc.l), vshlq_n_s16(s(rc.c), 1)), s(rc.r));
      const int16x8_t m = vshrq_n_s16(vaddq_s16(vabsq_s16(vsubq_s16(right, left)), vabsq_s16(vsubq_s16(up, down))), 1);
      return vreinterpretq_u16_s16(vminq_s16(m, vdupq_n_s16(255)));
    };
    vst1q_u8(d + x, NarrowLowBytes(magnitude(true), magnitude(false)));
  }
  return x;
}

int32_t Median9(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, int32_t n) {
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const Three ra = Load3(a + x), rb = Load3(b + x), rc = Load3(c + x);
    const uint8x16_t m = mcv_median::Median9(ra.l, ra.c, ra.r, rb.l, rb.c, rb.r, rc.l, rc.c, rc.r,
                                             [](uint8x16_t& a, uint8x16_t& b) { Sort(a, b); });
    vst1q_u8(d + x, m);
  }
  return x;
}

int32_t Extreme3(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* d, int32_t n, bool max) {
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    // The inputs may be three rows or one row at offsets 0, 1 and 2, so Morph uses this for both
    // passes.
    const uint8x16_t va = vld1q_u8(a + x), vb = vld1q_u8(b + x), vc = vld1q_u8(c + x);
    vst1q_u8(d + x, max ? vmaxq_u8(vmaxq_u8(va, vb), vc) : vminq_u8(vminq_u8(va, vb), vc));
  }
  return x;
}

int32_t Threshold(const uint8_t* s, uint8_t* d, int32_t n, uint8_t t) {
  const uint8x16_t tv = vdupq_n_u8(t);
  int32_t x = 0;
  // The compare sets a lane to all ones, which is 255, where the byte is greater, so the mask
  // itself is the output. Each block is loaded before its store, so s may equal d.
  for (; x + 16 <= n; x += 16) vst1q_u8(d + x, vcgtq_u8(vld1q_u8(s + x), tv));
  return x;
}

}  // namespace mcv_neon
