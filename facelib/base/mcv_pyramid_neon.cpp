#include "mcv_rows_neon.h"

#include "rt31_neon.h"

namespace mcv_neon {

using rt31_neon::NarrowLowBytes;
using rt31_neon::WidenHigh;
using rt31_neon::WidenLow;

namespace {

// (a + 4b + 6c + 4e + f + 8) >> 4 in 16-bit lanes; sums stay below 16 * 255 + 8.
inline uint16x8_t Taps5(uint16x8_t a, uint16x8_t b, uint16x8_t c, uint16x8_t e, uint16x8_t f) {
  uint16x8_t s = vaddq_u16(vaddq_u16(a, f), vdupq_n_u16(8));
  s = vaddq_u16(s, vshlq_n_u16(vaddq_u16(b, e), 2));
  s = vmlaq_u16(s, c, vdupq_n_u16(6));
  return vshrq_n_u16(s, 4);
}

// Eight decimated outputs from the bytes at c = s[2j - 2]: read as 16-bit lanes,
// each lane holds an even sample (low byte) and the odd one after it, so lanes at
// c, c + 2 and c + 4 give all five taps.
inline uint16x8_t Down8(const uint8_t* c) {
  const uint16x8_t low = vdupq_n_u16(0xFF);
  const uint16x8_t w0 = vreinterpretq_u16_u8(vld1q_u8(c));
  const uint16x8_t w1 = vreinterpretq_u16_u8(vld1q_u8(c + 2));
  const uint16x8_t w2 = vreinterpretq_u16_u8(vld1q_u8(c + 4));
  return Taps5(vandq_u16(w0, low), vshrq_n_u16(w0, 8), vandq_u16(w1, low), vshrq_n_u16(w1, 8),
               vandq_u16(w2, low));
}

}  // namespace

void PyrFilterRowDown(const uint8_t* s, uint8_t* t, int32_t wd) {
  t[0] = static_cast<uint8_t>((11 * s[0] + 4 * s[1] + s[2] + 8) >> 4);
  int32_t j = 1;
  // The loads of 16 outputs reach s[2j + 33]; keeping one output in hand keeps them
  // inside a row of odd width.
  for (; j + 16 <= wd - 2; j += 16) {
    const uint8_t* c = s + 2 * j - 2;
    vst1q_u8(t + j, NarrowLowBytes(Down8(c), Down8(c + 16)));
  }
  for (; j < wd - 1; ++j) {
    const uint8_t* c = s + 2 * j;
    t[j] = static_cast<uint8_t>((c[-2] + 4 * c[-1] + 6 * c[0] + 4 * c[1] + c[2] + 8) >> 4);
  }
  const uint8_t* c = s + 2 * (wd - 1);
  t[wd - 1] = static_cast<uint8_t>((c[-2] + 4 * c[-1] + 11 * c[0] + 8) >> 4);
}

void PyrVertical5(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* e,
                  const uint8_t* f, uint8_t* d, int32_t wd) {
  int32_t j = 0;
  for (; j + 16 <= wd; j += 16) {
    const uint8x16_t ra = vld1q_u8(a + j), rb = vld1q_u8(b + j), rc = vld1q_u8(c + j),
                     re = vld1q_u8(e + j), rf = vld1q_u8(f + j);
    const uint16x8_t lo = Taps5(WidenLow(ra), WidenLow(rb), WidenLow(rc), WidenLow(re), WidenLow(rf));
    const uint16x8_t hi = Taps5(WidenHigh(ra), WidenHigh(rb), WidenHigh(rc), WidenHigh(re), WidenHigh(rf));
    vst1q_u8(d + j, NarrowLowBytes(lo, hi));
  }
  for (; j < wd; ++j) d[j] = static_cast<uint8_t>((a[j] + 4 * b[j] + 6 * c[j] + 4 * e[j] + f[j] + 8) >> 4);
}

void PyrVertical3(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint32_t wa, uint32_t wb,
                  uint32_t wc, uint8_t* d, int32_t wd) {
  const uint16x8_t va = vdupq_n_u16(static_cast<uint16_t>(wa)), vb = vdupq_n_u16(static_cast<uint16_t>(wb)),
                   vc = vdupq_n_u16(static_cast<uint16_t>(wc)), round = vdupq_n_u16(8);
  auto taps = [&](uint16x8_t x, uint16x8_t y, uint16x8_t z) {
    return vshrq_n_u16(vmlaq_u16(vmlaq_u16(vmlaq_u16(round, x, va), y, vb), z, vc), 4);
  };
  int32_t j = 0;
  for (; j + 16 <= wd; j += 16) {
    const uint8x16_t ra = vld1q_u8(a + j), rb = vld1q_u8(b + j), rc = vld1q_u8(c + j);
    vst1q_u8(d + j, NarrowLowBytes(taps(WidenLow(ra), WidenLow(rb), WidenLow(rc)),
                                   taps(WidenHigh(ra), WidenHigh(rb), WidenHigh(rc))));
  }
  for (; j < wd; ++j) d[j] = static_cast<uint8_t>((wa * a[j] + wb * b[j] + wc * c[j] + 8) >> 4);
}

}  // namespace mcv_neon
