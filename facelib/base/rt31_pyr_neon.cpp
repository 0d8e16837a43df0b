/*
 * Works through the leading part of a pyramid line in vector steps and leaves the tail to the
 * caller. The entry points keep no state: each loops while a whole step (16 positions, or 8
 * outputs in the reduction) still fits, then returns the count done, so a shorter line gives 0 and
 * writes nothing. Analysis and synthesis share one path with the same predictions, which lets the
 * second undo the first wherever the band did not saturate.
 */
#include "rt31_pyr_neon.h"

#include "rt31_neon.h"

namespace rt31_pyr_neon {

using rt31_neon::Band;
using rt31_neon::HalfSum;
using rt31_neon::Rebuild;
using rt31_neon::WidenHigh;
using rt31_neon::WidenLow;

namespace {

// Two fine rows' 32 samples at f, split into their even and odd columns, updated
// against the predictions of each, and stored back interleaved.
inline void UpdateRow(bool analysis, uint8_t* f, uint8x16_t p_even, uint8x16_t p_odd) {
  const uint8x16x2_t s = vuzpq_u8(vld1q_u8(f), vld1q_u8(f + 16));
  const uint8x16_t even = analysis ? Band(s.val[0], p_even) : Rebuild(s.val[0], p_even);
  const uint8x16_t odd = analysis ? Band(s.val[1], p_odd) : Rebuild(s.val[1], p_odd);
  const uint8x16x2_t z = vzipq_u8(even, odd);
  vst1q_u8(f, z.val[0]);
  vst1q_u8(f + 16, z.val[1]);
}

}  // namespace

int32_t PairLine(bool analysis, uint8_t* fine, int32_t fine_pitch, int32_t count,
                 const uint8_t* coarse, int32_t coarse_pitch) {
  const uint8_t* c1 = coarse + coarse_pitch;
  int32_t k = 0;
  for (; k + 16 <= count; k += 16) {
    const uint8x16_t a = vld1q_u8(coarse + k), b = vld1q_u8(coarse + k + 1);
    const uint8x16_t c = vld1q_u8(c1 + k), d = vld1q_u8(c1 + k + 1);
    const uint8x16_t left = HalfSum(a, c);
    UpdateRow(analysis, fine + 2 * k, a, HalfSum(a, b));
    // The centre prediction halves twice, down and then across, truncating each time; a single sum
    // of four would differ. With a = 1, b = 2, c = 2, d = 3, left is 1, the right pair gives 2 and
    // the result is 1, while (1 + 2 + 2 + 3) >> 2 is 2.
    UpdateRow(analysis, fine + fine_pitch + 2 * k, left, HalfSum(left, HalfSum(b, d)));
  }
  return k;
}

int32_t ReduceRow(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int32_t base,
                  uint8_t* out, int32_t count) {
  // Vertical sums of 16 columns from column `at`, as two vectors of 8.
  auto vertical = [&](int32_t at, uint16x8_t v[2]) {
    const uint8x16_t a = vld1q_u8(r0 + at), b = vld1q_u8(r1 + at), c = vld1q_u8(r2 + at);
    // A vertical sum reaches at most 4 * 255 = 1020 and the horizontal pass 4080, plus 8 for
    // rounding, so 16-bit lanes cannot overflow.
    v[0] = vaddq_u16(vaddq_u16(WidenLow(a), WidenLow(c)), vshlq_n_u16(WidenLow(b), 1));
    v[1] = vaddq_u16(vaddq_u16(WidenHigh(a), WidenHigh(c)), vshlq_n_u16(WidenHigh(b), 1));
  };
  int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    uint16x8_t v[2], w[2];
    vertical(base + 2 * k, v);      // columns 2k .. 2k + 15
    vertical(base + 2 * k + 1, w);  // columns 2k + 1 .. 2k + 16
    const uint16x8x2_t even_odd = vuzpq_u16(v[0], v[1]);
    // w starts one column later, so its odd lanes are the right neighbours, columns 2k + 2 .. 2k +
    // 16; nothing is read beyond what output k + 7 needs.
    const uint16x8_t next_even = vuzpq_u16(w[0], w[1]).val[1];
    uint16x8_t s = vaddq_u16(vaddq_u16(even_odd.val[0], next_even), vshlq_n_u16(even_odd.val[1], 1));
    s = vshrq_n_u16(vaddq_u16(s, vdupq_n_u16(8)), 4);
    const uint8x16_t bytes = vuzpq_u8(vreinterpretq_u8_u16(s), vreinterpretq_u8_u16(s)).val[0];
    vst1_u8(out + k, vget_low_u8(bytes));
  }
  return k;
}

int32_t ExpandTruncRow(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int32_t pairs) {
  int32_t j = 0;
  for (; j + 16 <= pairs; j += 16) {
    uint8x16_t a = vld1q_u8(r0 + j), b = vld1q_u8(r0 + j + 1);
    if (r1 != nullptr) {
      a = HalfSum(a, vld1q_u8(r1 + j));
      b = HalfSum(b, vld1q_u8(r1 + j + 1));
    }
    const uint8x16x2_t z = vzipq_u8(a, HalfSum(a, b));
    vst1q_u8(out + 2 * j, z.val[0]);
    vst1q_u8(out + 2 * j + 16, z.val[1]);
  }
  return j;
}

int32_t ExpandRoundPair(uint8_t* f0, uint8_t* f1, const uint8_t* c0, const uint8_t* c1, int32_t pairs) {
  int32_t k = 0;
  for (; k + 16 <= pairs; k += 16) {
    const uint8x16_t p = vld1q_u8(c0 + k), q = vld1q_u8(c0 + k + 1);
    const uint8x16_t r = vld1q_u8(c1 + k), s = vld1q_u8(c1 + k + 1);
    const uint8x16x2_t top = vzipq_u8(p, vrhaddq_u8(p, q));
    vst1q_u8(f0 + 2 * k, top.val[0]);
    vst1q_u8(f0 + 2 * k + 16, top.val[1]);
    // The four-sample average in 16-bit lanes, rounded by the shift.
    const uint16x8_t lo = vaddq_u16(vaddq_u16(WidenLow(p), WidenLow(q)), vaddq_u16(WidenLow(r), WidenLow(s)));
    const uint16x8_t hi = vaddq_u16(vaddq_u16(WidenHigh(p), WidenHigh(q)), vaddq_u16(WidenHigh(r), WidenHigh(s)));
    // Chained rounded halvings would push the average up: 0, 0, 0, 1 would give 1, where (1 + 2)
    // >> 2 is 0.
    const uint8x16_t centre = rt31_neon::NarrowLowBytes(vrshrq_n_u16(lo, 2), vrshrq_n_u16(hi, 2));
    const uint8x16x2_t bottom = vzipq_u8(vrhaddq_u8(p, r), centre);
    vst1q_u8(f1 + 2 * k, bottom.val[0]);
    vst1q_u8(f1 + 2 * k + 16, bottom.val[1]);
  }
  return k;
}

}  // namespace rt31_pyr_neon
