// Tuned rows of integral images for the detector and the feature locators: the
// 16-bit sums with 32-bit column accumulators and the 32-bit sums, with squared sums. Row prefix sums are built in the vector
// by shifted adds; sums wrap at 32 bits exactly as the portable rows do.
#include "mcv_integral_neon.h"

#include <stddef.h>
#include <string.h>

#include "rt31_neon.h"

namespace mcv_neon {

namespace {

using rt31_neon::WidenLow;

// Each lane becomes the sum of itself and all lanes before it, by shifting one, two and four
// lanes: 3,1,4,1,5,9,2,6 becomes 3,4,8,9,14,23,25,31. For eight bytes the last lane is at most
// 2040, well within 16 bits.
inline uint16x8_t Prefix8(uint16x8_t v) {
  const uint16x8_t z = vdupq_n_u16(0);
  v = vaddq_u16(v, vextq_u16(z, v, 7));
  v = vaddq_u16(v, vextq_u16(z, v, 6));
  return vaddq_u16(v, vextq_u16(z, v, 4));
}
// Two shifts are enough for four lanes. With squares of bytes the last lane is at most 4 * 65025 =
// 260100.
inline uint32x4_t Prefix4(uint32x4_t v) {
  const uint32x4_t z = vdupq_n_u32(0);
  v = vaddq_u32(v, vextq_u32(z, v, 3));
  return vaddq_u32(v, vextq_u32(z, v, 2));
}
inline uint32x4_t Low32(uint16x8_t v) { return vreinterpretq_u32_u16(vzipq_u16(v, vdupq_n_u16(0)).val[0]); }
inline uint32x4_t High32(uint16x8_t v) { return vreinterpretq_u32_u16(vzipq_u16(v, vdupq_n_u16(0)).val[1]); }
// The second argument supplies the upper word of each 64-bit lane: zeros extend an unsigned value,
// a sign mask extends a signed one.
inline uint64x2_t Low64(uint32x4_t v, uint32x4_t top) { return vreinterpretq_u64_u32(vzipq_u32(v, top).val[0]); }
inline uint64x2_t High64(uint32x4_t v, uint32x4_t top) { return vreinterpretq_u64_u32(vzipq_u32(v, top).val[1]); }
inline uint64x2_t Load64x2(const uint8_t* p) { return vreinterpretq_u64_u8(vld1q_u8(p)); }
inline void Store64x2(uint8_t* p, uint64x2_t v) { vst1q_u8(p, vreinterpretq_u8_u64(v)); }
// Eight bytes at p in the low half; sixteen are read only where the row has them.
inline uint8x16_t Load8(const uint8_t* p, bool sixteen) {
  // For the last group of eight with fewer than sixteen bytes left, a full load would read beyond
  // the row, so exactly eight bytes go through a zeroed buffer instead.
  if (sixteen) return vld1q_u8(p);
  uint8_t tmp[16] = {0};
  memcpy(tmp, p, 8);
  return vld1q_u8(tmp);
}
// Keeps the low 32 bits of each 64-bit lane, so larger totals are stored modulo 2^32.
inline uint32x4_t LowHalves(uint64x2_t a, uint64x2_t b) {
  return vuzpq_u32(vreinterpretq_u32_u64(a), vreinterpretq_u32_u64(b)).val[0];
}
inline void SquarePrefix(uint16x8_t v, uint32x4_t* lo, uint32x4_t* hi) {
  const uint16x8_t sq = vmulq_u16(v, v);  // at most 255^2
  *lo = Prefix4(Low32(sq));
  *hi = Prefix4(High32(sq));
}

}  // namespace

// Adds one source row to an integral image. acc[x] holds the column's integral value down to the
// previous row; adding this row's running sum brings it up to date, and its low 16 bits go to
// sum_row[x + 1]. Squares are skipped when sq_row is null; otherwise they accumulate in acc2 if
// given, or are added to the row sq_above. The function returns the first column not done, with
// run and run2 holding the sums so far so that the caller can continue from there.
int32_t IntegralRow16(const uint8_t* src, int32_t w, int shift, uint32_t* acc, uint16_t* sum_row,
                      uint32_t* sq_row, const uint32_t* sq_above, uint8_t* acc2, uint32_t* run,
                      uint64_t* run2) {
  uint32_t r = *run;
  uint64_t r2 = *run2;
  int32_t x = 0;
  for (; x + 8 <= w; x += 8) {
    uint8x16_t bytes = Load8(src + x, x + 16 <= w);
    // Any non-zero shift halves the samples, whatever its value. It happens before widening, so
    // the squares are taken from the halved samples too.
    if (shift) bytes = vshrq_n_u8(bytes, 1);
    const uint16x8_t v = WidenLow(bytes);
    const uint16x8_t p = Prefix8(v);
    const uint32x4_t c = vdupq_n_u32(r);
    const uint32x4_t a0 = vaddq_u32(vld1q_u32(acc + x), vaddq_u32(Low32(p), c));
    const uint32x4_t a1 = vaddq_u32(vld1q_u32(acc + x + 4), vaddq_u32(High32(p), c));
    // The last prefix lane is the sum of these eight samples. It is added only after c was made
    // from the old r, since c must cover just the columns to the left.
    r += vgetq_lane_u16(p, 7);
    vst1q_u32(acc + x, a0);
    vst1q_u32(acc + x + 4, a1);
    // Dropping the upper halves keeps differences right as long as the true difference fits 16
    // bits: 70000 is stored as 4464, and 4464 - 65000 modulo 65536 still gives 5000.
    vst1q_u16(sum_row + x + 1,
              vuzpq_u16(vreinterpretq_u16_u32(a0), vreinterpretq_u16_u32(a1)).val[0]);
    if (!sq_row) continue;
    uint32x4_t q0, q1;
    SquarePrefix(v, &q0, &q1);
    // The two square prefixes start separately from zero, so the second four lanes also need the
    // total of the first four.
    const uint32_t s4 = vgetq_lane_u32(q0, 3);
    if (acc2) {
      // 64-bit accumulators += 64-bit running squares.
      const uint64x2_t c2 = vdupq_n_u64(r2);
      const uint64x2_t c2b = vdupq_n_u64(r2 + s4);
      const uint32x4_t z = vdupq_n_u32(0);
      uint8_t* a = acc2 + 8 * (size_t)x;
      const uint64x2_t b0 = vaddq_u64(Load64x2(a), vaddq_u64(Low64(q0, z), c2));
      const uint64x2_t b1 = vaddq_u64(Load64x2(a + 16), vaddq_u64(High64(q0, z), c2));
      const uint64x2_t b2 = vaddq_u64(Load64x2(a + 32), vaddq_u64(Low64(q1, z), c2b));
      const uint64x2_t b3 = vaddq_u64(Load64x2(a + 48), vaddq_u64(High64(q1, z), c2b));
      Store64x2(a, b0);
      Store64x2(a + 16, b1);
      Store64x2(a + 32, b2);
      Store64x2(a + 48, b3);
      // Only the low words reach the output row; the full 64-bit totals remain in acc2 for the
      // next row.
      vst1q_u32(sq_row + x + 1, LowHalves(b0, b1));
      vst1q_u32(sq_row + x + 5, LowHalves(b2, b3));
    } else {
      // The low half of the running total is enough here, because these sums wrap at 32 bits
      // anyway.
      const uint32x4_t c2 = vdupq_n_u32((uint32_t)r2);
      const uint32x4_t c2b = vdupq_n_u32((uint32_t)r2 + s4);
      vst1q_u32(sq_row + x + 1, vaddq_u32(vld1q_u32(sq_above + x + 1), vaddq_u32(q0, c2)));
      vst1q_u32(sq_row + x + 5, vaddq_u32(vld1q_u32(sq_above + x + 5), vaddq_u32(q1, c2b)));
    }
    r2 += (uint64_t)s4 + vgetq_lane_u32(q1, 3);
  }
  *run = r;
  *run2 = r2;
  return x;
}

// Each entry is the one above it plus the row's running sum, stored one column to the right, so
// both rows need w + 1 entries and entry 0 is left to the caller. A null q_row skips the squares
// and leaves run2 unchanged; q64 selects 8-byte entries in the square rows instead of 4-byte ones.
int32_t IntegralRow32(const uint8_t* src, int32_t w, const uint32_t* above, uint32_t* row,
                      const uint8_t* q_above, uint8_t* q_row, bool q64, uint32_t* run,
                      uint32_t* run2) {
  uint32_t r = *run, r2 = *run2;
  int32_t x = 0;
  for (; x + 8 <= w; x += 8) {
    const uint16x8_t v = WidenLow(Load8(src + x, x + 16 <= w));
    const uint16x8_t p = Prefix8(v);
    const uint32x4_t c = vdupq_n_u32(r);
    vst1q_u32(row + x + 1, vaddq_u32(vld1q_u32(above + x + 1), vaddq_u32(Low32(p), c)));
    vst1q_u32(row + x + 5, vaddq_u32(vld1q_u32(above + x + 5), vaddq_u32(High32(p), c)));
    r += vgetq_lane_u16(p, 7);
    if (!q_row) continue;
    uint32x4_t q0, q1;
    SquarePrefix(v, &q0, &q1);
    // Running squares wrap at 32 bits, as the portable row's do.
    const uint32_t s4 = vgetq_lane_u32(q0, 3);
    q0 = vaddq_u32(q0, vdupq_n_u32(r2));
    q1 = vaddq_u32(q1, vdupq_n_u32(r2 + s4));
    // q1 already includes the old r2 and s4, so its last lane is the new running total and nothing
    // more is added.
    r2 = vgetq_lane_u32(q1, 3);
    if (q64) {
      // 64-bit rows take the running square as a signed 32-bit value.
      const uint32x4_t s0 = vreinterpretq_u32_s32(vshrq_n_s32(vreinterpretq_s32_u32(q0), 31));
      // An arithmetic shift by 31 fills the lane with copies of its sign bit, which serves as the
      // upper word: a running square of 0x80000000 enters the 64-bit sum as 0xFFFFFFFF80000000,
      // while one below 2^31 gets zeros.
      const uint32x4_t s1 = vreinterpretq_u32_s32(vshrq_n_s32(vreinterpretq_s32_u32(q1), 31));
      const uint8_t* qa = q_above + 8 * (size_t)(x + 1);
      uint8_t* qr = q_row + 8 * (size_t)(x + 1);
      Store64x2(qr, vaddq_u64(Load64x2(qa), Low64(q0, s0)));
      Store64x2(qr + 16, vaddq_u64(Load64x2(qa + 16), High64(q0, s0)));
      Store64x2(qr + 32, vaddq_u64(Load64x2(qa + 32), Low64(q1, s1)));
      Store64x2(qr + 48, vaddq_u64(Load64x2(qa + 48), High64(q1, s1)));
    } else {
      const uint32_t* qa = (const uint32_t*)q_above;
      uint32_t* qr = (uint32_t*)q_row;
      vst1q_u32(qr + x + 1, vaddq_u32(vld1q_u32(qa + x + 1), q0));
      vst1q_u32(qr + x + 5, vaddq_u32(vld1q_u32(qa + x + 5), q1));
    }
  }
  *run = r;
  *run2 = r2;
  // This is w rounded down to a multiple of eight, so up to seven columns remain for the caller.
  return x;
}

}  // namespace mcv_neon
