/*
 * Measures how far apart pixel blocks are, adds weighted blocks into a sum array, and turns such
 * sums back into pixels blended with the source. Pitches count bytes between rows, while sum
 * arrays are dense with n entries per row. For a true weighted average the sums must start at zero
 * and total must equal the weights added. Offset sums from OneWeightSum8I8Offset belong with
 * ReciprocalI8Offset, which takes the 128 * total bias off again. The functions keep no state
 * between calls; the accumulators rely on modular arithmetic, and the normalisers differ in
 * whether they clamp.
 */
#include "mcv_nlm_neon.h"

#include <string.h>

#include "rt31_neon.h"

namespace mcv_neon {

namespace {

// The pitch is in bytes whatever T is, so the step is taken on a byte pointer. The product is
// formed in 64 bits, so a large y * pitch cannot overflow int32_t, and a negative pitch walks
// upwards.
template <typename T>
const T* Row(const T* p, int32_t pitch, int32_t y) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(p) + static_cast<int64_t>(y) * pitch);
}

template <typename T>
T* Row(T* p, int32_t pitch, int32_t y) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(p) + static_cast<int64_t>(y) * pitch);
}

using rt31_neon::LaneSum;
using rt31_neon::NarrowLowBytes;
using rt31_neon::TwoRows8;
using rt31_neon::WidenHigh;
using rt31_neon::WidenLow;

// Two rows of 8 samples of a block as unsigned bytes; signed samples have their
// sign bit flipped, which keeps every difference.
inline uint8x16_t Rows(const uint8_t* p, int32_t pitch, int32_t y) {
  return TwoRows8(Row(p, pitch, y), Row(p, pitch, y + 1));
}
// Flipping the sign bit adds 128 modulo 256: -1 becomes 0x7F and 1 becomes 0x81, still 2 apart.
// That lets the unsigned absolute difference serve signed pixels too.
inline uint8x16_t Rows(const int8_t* p, int32_t pitch, int32_t y) {
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  return veorq_u8(TwoRows8(Row(u, pitch, y), Row(u, pitch, y + 1)), vdupq_n_u8(0x80));
}

// Absolute differences of rows y and y + 1 summed in column pairs: lane k < 4 holds
// columns 2k and 2k + 1 of row y, lane k >= 4 those of row y + 1.
template <typename T>
inline uint16x8_t RowPairAbsDiff(const T* a, int32_t ap, const T* b, int32_t bp, int32_t y) {
  // The widening pair add is needed because two byte differences can reach 510, which a byte
  // cannot hold.
  return vpaddlq_u8(vabdq_u8(Rows(a, ap, y), Rows(b, bp, y)));
}

// Four row pairs are added lane by lane. A lane ends at no more than 4 * 510 = 2040, so 16 bits
// suffice until LaneSum folds the eight lanes; the largest block total is 64 * 255 = 16320.
template <typename T>
uint32_t Sad8(const T* a, int32_t ap, const T* b, int32_t bp) {
  uint16x8_t acc = RowPairAbsDiff(a, ap, b, bp, 0);
  for (int32_t y = 2; y < 8; y += 2) acc = vaddq_u16(acc, RowPairAbsDiff(a, ap, b, bp, y));
  return LaneSum(acc);
}

// Works like Sad8, but stops adding after four rows and keeps the left and right columns apart, so
// that one pass yields four separate totals. Each is at most 16 * 255 = 4080.
template <typename T>
void QuarterSads(const T* a, int32_t ap, const T* b, int32_t bp, uint32_t q[4]) {
  // Lanes 0, 1 and 4, 5 are the left quarter's columns, 2, 3 and 6, 7 the right's.
  const uint16x8_t top = vaddq_u16(RowPairAbsDiff(a, ap, b, bp, 0), RowPairAbsDiff(a, ap, b, bp, 2));
  const uint16x8_t bottom = vaddq_u16(RowPairAbsDiff(a, ap, b, bp, 4), RowPairAbsDiff(a, ap, b, bp, 6));
  // Adding the low and high halves merges the even and odd rows. Lane 0 of t then covers columns 0
  // and 1 of rows 0 to 3, lane 1 columns 2 and 3, and lanes 2 and 3 the right quarter.
  const uint16x4_t t = vadd_u16(vget_low_u16(top), vget_high_u16(top));
  const uint16x4_t u = vadd_u16(vget_low_u16(bottom), vget_high_u16(bottom));
  q[0] = vget_lane_u16(t, 0) + vget_lane_u16(t, 1);
  q[1] = vget_lane_u16(t, 2) + vget_lane_u16(t, 3);
  q[2] = vget_lane_u16(u, 0) + vget_lane_u16(u, 1);
  q[3] = vget_lane_u16(u, 2) + vget_lane_u16(u, 3);
}

// Two rows of 4 bytes as one vector, read without touching bytes past each row.
inline uint8x8_t TwoRows4(const uint8_t* r0, const uint8_t* r1) {
  // Going through memcpy allows rows at any alignment and stops at the fourth byte, which matters
  // at the edge of an image where an 8-byte load would run over.
  uint32_t w0, w1;
  memcpy(&w0, r0, 4);
  memcpy(&w1, r1, 4);
  // The first row fills bytes 0 to 3 and the second bytes 4 to 7, matching the order of a sum
  // array that is 4 wide.
  return vreinterpret_u8_u32(vset_lane_u32(w1, vdup_n_u32(w0), 1));
}

// Dropping the upper half of the weight is harmless here: the 16-bit sums are kept modulo 2^16,
// and the lost bits would only add multiples of 2^16.
inline uint16x8_t Weight16(uint32_t w) { return vdupq_n_u16(static_cast<uint16_t>(w)); }

}  // namespace

uint32_t Sad8U8(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch) {
  return Sad8(a, a_pitch, b, b_pitch);
}

uint32_t Sad8I8(const int8_t* a, int32_t a_pitch, const int8_t* b, int32_t b_pitch) {
  return Sad8(a, a_pitch, b, b_pitch);
}

void QuarterSadsU8(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch, uint32_t q[4]) {
  QuarterSads(a, a_pitch, b, b_pitch, q);
}

void QuarterSadsI8(const int8_t* a, int32_t a_pitch, const int8_t* b, int32_t b_pitch, uint32_t q[4]) {
  QuarterSads(a, a_pitch, b, b_pitch, q);
}

// 16-bit lanes wrap exactly as the portable 16-bit stores do, for any weight.
void OneWeightSum8U16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w) {
  const uint16x8_t wv = Weight16(w);
  for (int32_t y = 0; y < 8; y += 2) {
    const uint8x16_t px = Rows(p, pitch, y);
    // Two image rows become 16 consecutive sums, so the low half of px goes to row y and the high
    // half to row y + 1.
    uint16_t* s = sums + 8 * y;
    vst1q_u16(s, vmlaq_u16(vld1q_u16(s), WidenLow(px), wv));
    vst1q_u16(s + 8, vmlaq_u16(vld1q_u16(s + 8), WidenHigh(px), wv));
  }
}

// The sums are packed 4 to a row, so one vector of eight holds two whole rows and is updated in a
// single load and store. Using the 8-wide layout here would mix up the rows.
void OneWeightSum4U16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w) {
  const uint16x8_t wv = Weight16(w);
  for (int32_t y = 0; y < 4; y += 2) {
    const uint16x8_t px = vmovl_u8(TwoRows4(Row(p, pitch, y), Row(p, pitch, y + 1)));
    vst1q_u16(sums + 4 * y, vmlaq_u16(vld1q_u16(sums + 4 * y), px, wv));
  }
}

// With 32-bit sums the full weight counts, so it is not cut to 16 bits. Each row is widened twice,
// from 8 to 16 and then to 32 bits, and stored as two groups of four.
void OneWeightSum8U32(uint32_t* sums, const uint8_t* p, int32_t pitch, uint32_t w) {
  const uint32x4_t wv = vdupq_n_u32(w);
  for (int32_t y = 0; y < 8; ++y) {
    const uint16x8_t px = vmovl_u8(vld1_u8(Row(p, pitch, y)));
    uint32_t* s = sums + 8 * y;
    vst1q_u32(s, rt31_neon::MulAddLo32(vld1q_u32(s), vmovl_u16(vget_low_u16(px)), wv));
    vst1q_u32(s + 4, rt31_neon::MulAddLo32(vld1q_u32(s + 4), vmovl_u16(vget_high_u16(px)), wv));
  }
}

void OneWeightSum8I16(int16_t* sums, const int8_t* p, int32_t pitch, uint32_t w) {
  const uint16x8_t wv = Weight16(w);
  auto* u = reinterpret_cast<uint16_t*>(sums);
  for (int32_t y = 0; y < 8; ++y) {
    // Sign-extended samples times the weight, modulo 2^16 like the portable stores.
    const uint16x8_t px = vreinterpretq_u16_s16(vmovl_s8(vld1_s8(Row(p, pitch, y))));
    // For a sample of -1 and weight 9 the lane holds 0xFFFF * 9, which is 0xFFF7 modulo 2^16, that
    // is -9 when read back as int16_t.
    vst1q_u16(u + 8 * y, vmlaq_u16(vld1q_u16(u + 8 * y), px, wv));
  }
}

// The signed samples are extended to 32 bits before the unsigned multiply. The low 32 bits of a
// product are the same for signed and unsigned operands, so negative pixels come out right.
void OneWeightSum8I32(int32_t* sums, const int8_t* p, int32_t pitch, uint32_t w) {
  const uint32x4_t wv = vdupq_n_u32(w);
  for (int32_t y = 0; y < 8; ++y) {
    const int16x8_t px = vmovl_s8(vld1_s8(Row(p, pitch, y)));
    int32_t* s = sums + 8 * y;
    const uint32x4_t lo = vreinterpretq_u32_s32(vmovl_s16(vget_low_s16(px)));
    const uint32x4_t hi = vreinterpretq_u32_s32(vmovl_s16(vget_high_s16(px)));
    vst1q_s32(s, vreinterpretq_s32_u32(rt31_neon::MulAddLo32(vreinterpretq_u32_s32(vld1q_s32(s)), lo, wv)));
    vst1q_s32(s + 4, vreinterpretq_s32_u32(rt31_neon::MulAddLo32(vreinterpretq_u32_s32(vld1q_s32(s + 4)), hi, wv)));
  }
}

// Stores sums of non-negative values: -128 counts as 0 and 127 as 255. Weights adding up to at
// most 257 cannot overflow a sum that began at zero, since 257 * 255 = 65535.
void OneWeightSum8I8Offset(uint16_t* sums, const int8_t* p, int32_t pitch, uint32_t w) {
  const uint16x8_t wv = Weight16(w);
  const uint8x8_t flip = vdup_n_u8(0x80);  // p + 128 as an unsigned byte
  for (int32_t y = 0; y < 8; ++y) {
    const uint8x8_t px = veor_u8(vreinterpret_u8_s8(vld1_s8(Row(p, pitch, y))), flip);
    vst1q_u16(sums + 8 * y, vmlaq_u16(vld1q_u16(sums + 8 * y), vmovl_u8(px), wv));
  }
}

void TwoWeightSum8U16(uint16_t* sums, const uint8_t* p1, uint32_t w1, const uint8_t* p2,
                      uint32_t w2, int32_t pitch) {
  // Both blocks are read with the same pitch. The result equals two one-weight passes, but each
  // sum is loaded and stored once.
  const uint16x8_t v1 = Weight16(w1), v2 = Weight16(w2);
  for (int32_t y = 0; y < 8; y += 2) {
    const uint8x16_t a = Rows(p1, pitch, y), b = Rows(p2, pitch, y);
    uint16_t* s = sums + 8 * y;
    vst1q_u16(s, vmlaq_u16(vmlaq_u16(vld1q_u16(s), WidenLow(a), v1), WidenLow(b), v2));
    vst1q_u16(s + 8, vmlaq_u16(vmlaq_u16(vld1q_u16(s + 8), WidenHigh(a), v1), WidenHigh(b), v2));
  }
}

// The same two-block update on sums packed 4 to a row, so each of the two passes covers two rows
// of both blocks.
void TwoWeightSum4U16(uint16_t* sums, const uint8_t* p1, uint32_t w1, const uint8_t* p2,
                      uint32_t w2, int32_t pitch) {
  const uint16x8_t v1 = Weight16(w1), v2 = Weight16(w2);
  for (int32_t y = 0; y < 4; y += 2) {
    const uint16x8_t a = vmovl_u8(TwoRows4(Row(p1, pitch, y), Row(p1, pitch, y + 1)));
    const uint16x8_t b = vmovl_u8(TwoRows4(Row(p2, pitch, y), Row(p2, pitch, y + 1)));
    vst1q_u16(sums + 4 * y, vmlaq_u16(vmlaq_u16(vld1q_u16(sums + 4 * y), a, v1), b, v2));
  }
}

namespace {

// v = ((avg << 8) + 128 + blend * (s - avg)) >> 8 in 32-bit lanes, arithmetic shift.
// The products and sums wrap in unsigned lanes; only the final shift is signed.
inline int32x4_t Blend(int32x4_t avg, int32x4_t s, int32x4_t blend) {
  const uint32x4_t a = vreinterpretq_u32_s32(avg);
  // The 128 is half of the 256 that the shift divides by. With blend 0 the result is avg itself,
  // and with blend 256 it is s, because the half is dropped by the shift.
  const uint32x4_t base = vaddq_u32(vshlq_n_u32(a, 8), vdupq_n_u32(128));
  // For avg 100, s 50 and blend 128 this is 25600 + 128 - 6400 = 19328, and 19328 >> 8 gives 75.
  // The difference may be negative; it wraps here and is read as signed again before the shift.
  const uint32x4_t v = rt31_neon::MulAddLo32(base, vsubq_u32(vreinterpretq_u32_s32(s), a), vreinterpretq_u32_s32(blend));
  return vshrq_n_s32(vreinterpretq_s32_u32(v), 8);
}

// Four unsigned reciprocal outputs: sums and pixels widened to 32 bits.
inline int32x4_t ReciprocalFour(uint16x4_t sum, uint16x4_t s, uint32x4_t half, uint32x4_t r,
                                int32x4_t blend) {
  // Multiplying by the truncated reciprocal can fall one short of a true division. With total 16,
  // r is 4095, and a sum of 1592 gives (1592 + 8) * 4095 >> 16 = 99, where dividing 1600 by 16
  // gives 100.
  const uint32x4_t avg = vshrq_n_u32(rt31_neon::MulLo32(vaddq_u32(vmovl_u16(sum), half), r), 16);
  return Blend(vreinterpretq_s32_u32(avg), vreinterpretq_s32_u32(vmovl_u16(s)), blend);
}

// The low byte of each of eight 32-bit results, as the portable stores keep it.
inline uint8x8_t LowBytes(int32x4_t lo, int32x4_t hi) {
  // Both narrowing steps discard high bits and do not saturate, so a result of 256 would be stored
  // as 0. A blend of 0 to 256 keeps the result between the average and the source pixel.
  return vmovn_u16(vcombine_u16(vmovn_u32(vreinterpretq_u32_s32(lo)), vmovn_u32(vreinterpretq_u32_s32(hi))));
}

}  // namespace

void ReciprocalU8(const uint8_t* src, int32_t src_pitch, int32_t total, int32_t blend, int32_t n,
                  uint8_t* dst, int32_t dst_pitch, const uint16_t* sums) {
  // The total must not be zero, as it is the divisor here. One scalar division serves the whole
  // block, and the pixels then need just a multiply and a shift.
  const uint32x4_t r = vdupq_n_u32(65535u / static_cast<uint32_t>(total));
  const uint32x4_t half = vdupq_n_u32(static_cast<uint32_t>(total >> 1));
  const int32x4_t bv = vdupq_n_s32(blend);
  // Any n other than 8 is handled as a 4 x 4 block below.
  if (n == 8) {
    for (int32_t y = 0; y < 8; ++y) {
      const uint16x8_t sum = vld1q_u16(sums + 8 * y);
      const uint16x8_t s = vmovl_u8(vld1_u8(Row(src, src_pitch, y)));
      const int32x4_t lo = ReciprocalFour(vget_low_u16(sum), vget_low_u16(s), half, r, bv);
      const int32x4_t hi = ReciprocalFour(vget_high_u16(sum), vget_high_u16(s), half, r, bv);
      vst1_u8(Row(dst, dst_pitch, y), LowBytes(lo, hi));
    }
    return;
  }
  // Eight packed sums are two rows of four, so source and output rows are handled in pairs as
  // well.
  for (int32_t y = 0; y < 4; y += 2) {
    // Both source rows are read before either output row is written: dst may be src.
    const uint16x8_t sum = vld1q_u16(sums + 4 * y);
    const uint16x8_t s = vmovl_u8(TwoRows4(Row(src, src_pitch, y), Row(src, src_pitch, y + 1)));
    const int32x4_t lo = ReciprocalFour(vget_low_u16(sum), vget_low_u16(s), half, r, bv);
    const int32x4_t hi = ReciprocalFour(vget_high_u16(sum), vget_high_u16(s), half, r, bv);
    const uint32x2_t out = vreinterpret_u32_u8(LowBytes(lo, hi));
    const uint32_t w0 = vget_lane_u32(out, 0), w1 = vget_lane_u32(out, 1);
    // Exactly four bytes go to each row, which leaves the pixels to the right of the block
    // untouched.
    memcpy(Row(dst, dst_pitch, y), &w0, 4);
    memcpy(Row(dst, dst_pitch, y + 1), &w1, 4);
  }
}

// The weighted sum carries an extra 128 * total from the offset samples, and bias removes it
// together with adding the rounding half. With total 16 and pixel 77 the sum is 3280, the bias
// -2040, and 1240 * 4095 >> 16 gives 77 back.
void ReciprocalI8Offset(const int8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                        int8_t* dst, int32_t dst_pitch, const uint16_t* sums) {
  const int32x4_t r = vdupq_n_s32(static_cast<int32_t>(65535u / static_cast<uint32_t>(total)));
  const int32x4_t bias = vdupq_n_s32((total >> 1) - 128 * total);
  const int32x4_t bv = vdupq_n_s32(blend);
  auto four = [&](uint16x4_t sum, int16x4_t s) {
    // A 32-bit product, wrapping as the portable form keeps its low 32 bits.
    const int32x4_t wide = vreinterpretq_s32_u32(vaddq_u32(vmovl_u16(sum), vreinterpretq_u32_s32(bias)));
    // The arithmetic shift rounds down, also below zero. For pixel -128 and total 16 the sum is 0,
    // and -2040 * 4095 >> 16 is -128; truncating toward zero would give -127.
    const int32x4_t avg = vshrq_n_s32(
        vreinterpretq_s32_u32(rt31_neon::MulLo32(vreinterpretq_u32_s32(wide), vreinterpretq_u32_s32(r))), 16);
    // This saturates to 16 bits, and the later narrowing of v saturates to 8, so together they
    // clamp to -128..127 without a compare.
    return vqmovn_s32(Blend(avg, vmovl_s16(s), bv));
  };
  for (int32_t y = 0; y < 8; ++y) {
    const uint16x8_t sum = vld1q_u16(sums + 8 * y);
    const int16x8_t s = vmovl_s8(vld1_s8(Row(src, src_pitch, y)));
    const int16x8_t v = vcombine_s16(four(vget_low_u16(sum), vget_low_s16(s)), four(vget_high_u16(sum), vget_high_s16(s)));
    vst1_s8(Row(dst, dst_pitch, y), vqmovn_s16(v));
  }
}

namespace {

// Pixels and sums of the exact normalisations as 32-bit lanes, eight or four at
// a time, and the clamped results back to pixels.
inline int32x4x2_t Pixels8(const uint8_t* p) {
  const uint16x8_t v = vmovl_u8(vld1_u8(p));
  return {{vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(v))), vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(v)))}};
}
inline int32x4x2_t Pixels8(const int8_t* p) {
  const int16x8_t v = vmovl_s8(vld1_s8(p));
  return {{vmovl_s16(vget_low_s16(v)), vmovl_s16(vget_high_s16(v))}};
}
inline int32x4x2_t Sums8(const uint32_t* s) {
  return {{vreinterpretq_s32_u32(vld1q_u32(s)), vreinterpretq_s32_u32(vld1q_u32(s + 4))}};
}
inline int32x4x2_t Sums8(const int32_t* s) { return {{vld1q_s32(s), vld1q_s32(s + 4)}}; }
// Sums of 16 bits are sign-extended to 32, so ExactRows can treat both signed sum widths alike.
inline int32x4x2_t Sums8(const int16_t* s) {
  const int16x8_t v = vld1q_s16(s);
  return {{rt31_neon::WidenLowS16(v), rt31_neon::WidenHighS16(v)}};
}

// avg = (sum + (W >> 1)) / W, unsigned for unsigned pixels, truncated toward zero
// for signed ones; the dividend wraps in 32 bits.
inline int32x4_t Average(const rt31_neon::ExactDivisor& div, int32x4_t sum, int32x4_t half, uint8_t) {
  // The lanes are added as signed and then divided as unsigned; the bits of the sum are the same
  // either way. The unnamed last parameter carries no value and just selects the overload by pixel
  // type.
  return vreinterpretq_s32_u32(div.Divide(vreinterpretq_u32_s32(vaddq_s32(sum, half))));
}
inline int32x4_t Average(const rt31_neon::ExactDivisor& div, int32x4_t sum, int32x4_t half, int8_t) {
  // With sum -100 and total 16 the dividend is -92, and the signed division truncates -5.75 to -5.
  const uint32x4_t n = vaddq_u32(vreinterpretq_u32_s32(sum), vreinterpretq_u32_s32(half));
  return div.DivideSigned(vreinterpretq_s32_u32(n));
}

// Eight results clamped to the pixel range (saturating narrows clamp exactly).
inline uint8x8_t Clamped(int32x4_t lo, int32x4_t hi, uint8_t) {
  // The first narrowing turns negative lanes into 0 and the second caps at 255, so -5 is stored as
  // 0 and 300 as 255.
  return vqmovn_u16(vcombine_u16(vqmovun_s32(lo), vqmovun_s32(hi)));
}
inline uint8x8_t Clamped(int32x4_t lo, int32x4_t hi, int8_t) {
  return vreinterpret_u8_s8(vqmovn_s16(vcombine_s16(vqmovn_s32(lo), vqmovn_s32(hi))));
}

// Shared body of the exact forms: the pixel type picks the division and the clamp, and the sum
// type picks the load. Each group of eight pixels is read before its result is stored, so dst may
// be src when the pitches match.
template <typename T, typename Sum>
int32_t ExactRows(const T* src, int32_t src_pitch, int32_t total, int32_t blend, int32_t n, T* dst,
                  int32_t dst_pitch, const Sum* sums) {
  // The divisor is the total as an unsigned word; the rounding term is half the
  // signed total, as the portable form adds it.
  const rt31_neon::ExactDivisor div(static_cast<uint32_t>(total));
  const int32x4_t half = vdupq_n_s32(total >> 1), bv = vdupq_n_s32(blend);
  // Rounds n down to a multiple of 8. For n = 4 this is 0: nothing is written and the caller has
  // the whole block to do; for n = 12 it is 8, leaving four columns per row.
  const int32_t done = n & ~7;
  for (int32_t y = 0; y < n; ++y) {
    const T* s = Row(src, src_pitch, y);
    T* d = Row(dst, dst_pitch, y);
    // Sum rows are n entries apart, not done entries, so the columns left to the caller still take
    // up room.
    const Sum* sum = sums + static_cast<int64_t>(y) * n;
    for (int32_t x = 0; x < done; x += 8) {
      const int32x4x2_t px = Pixels8(s + x);
      const int32x4x2_t sv = Sums8(sum + x);
      const int32x4_t lo = Blend(Average(div, sv.val[0], half, T{}), px.val[0], bv);
      const int32x4_t hi = Blend(Average(div, sv.val[1], half, T{}), px.val[1], bv);
      vst1_u8(reinterpret_cast<uint8_t*>(d + x), Clamped(lo, hi, T{}));
    }
  }
  return done;
}

}  // namespace

int32_t ExactU8(const uint8_t* src, int32_t src_pitch, int32_t total, int32_t blend, int32_t n, uint8_t* dst,
                int32_t dst_pitch, const uint32_t* sums) {
  return ExactRows(src, src_pitch, total, blend, n, dst, dst_pitch, sums);
}

int32_t ExactI8(const int8_t* src, int32_t src_pitch, int32_t total, int32_t blend, int32_t n, int8_t* dst,
                int32_t dst_pitch, const int16_t* sums) {
  return ExactRows(src, src_pitch, total, blend, n, dst, dst_pitch, sums);
}

int32_t ExactI8(const int8_t* src, int32_t src_pitch, int32_t total, int32_t blend, int32_t n, int8_t* dst,
                int32_t dst_pitch, const int32_t* sums) {
  return ExactRows(src, src_pitch, total, blend, n, dst, dst_pitch, sums);
}

namespace {

// The five samples of a source row in lanes 0..4, read one by one: the area
// ends there.
inline uint8x16_t Five(const uint8_t* r) {
  // Lanes 5 to 15 stay zero. They never reach the output, which uses cells 0 to 3 and their right
  // neighbours.
  uint8x16_t v = vdupq_n_u8(0);
  v = vsetq_lane_u8(r[0], v, 0);
  v = vsetq_lane_u8(r[1], v, 1);
  v = vsetq_lane_u8(r[2], v, 2);
  v = vsetq_lane_u8(r[3], v, 3);
  return vsetq_lane_u8(r[4], v, 4);
}

}  // namespace

void Expand88(const uint8_t* src, int32_t src_pitch, uint8_t* dst, int32_t dst_pitch, uint32_t keep) {
  // A keep above 256 would make the second weight wrap. At 256 it is zero and dst keeps its
  // contents; at 0 the expansion replaces them.
  const uint16x8_t kv = vdupq_n_u16(static_cast<uint16_t>(keep)), ev = vdupq_n_u16(static_cast<uint16_t>(256 - keep));
  const uint8x16_t zero = vdupq_n_u8(0);
  uint8x16_t upper = Five(src);
  for (int32_t j = 0; j < 4; ++j) {
    // Each pass needs the source row below as well, which is why four passes read five rows.
    const uint8x16_t lower = Five(Row(src, src_pitch, j + 1));
    // Rounded means: across the upper row, and down from it.
    const uint8x16_t across = vrhaddq_u8(upper, vextq_u8(upper, zero, 1));
    const uint8x16_t down = vrhaddq_u8(upper, lower);
    // Odd row, odd column: (l(i) + l(i + 1) + 2 * across(i) + 2) >> 2.
    const uint16x8_t diag = vshrq_n_u16(
        vaddq_u16(vaddq_u16(WidenLow(lower), WidenLow(vextq_u8(lower, zero, 1))),
                  vaddq_u16(vshlq_n_u16(WidenLow(across), 1), vdupq_n_u16(2))),
        2);
    // Interleaving puts sample i at output column 2i and the mean of i and i + 1 at 2i + 1. The
    // low eight bytes hold cells 0 to 3.
    const uint8x16_t even_row = vzipq_u8(upper, across).val[0];
    // The doubly rounded mean differs from a plain one: with 51 and 60 above 90 and 100, across is
    // 56 and the result is (190 + 112 + 2) >> 2 = 76, while (301 + 2) >> 2 would be 75. It is at
    // most 255, so the narrowing loses nothing.
    const uint8x16_t odd_row = vzipq_u8(down, NarrowLowBytes(diag, diag)).val[0];
    // Both output rows in one vector: the expansion of each beside what dst holds.
    const uint8x16_t e = vcombine_u8(vget_low_u8(even_row), vget_low_u8(odd_row));
    uint8_t* d0 = Row(dst, dst_pitch, 2 * j);
    uint8_t* d1 = Row(dst, dst_pitch, 2 * j + 1);
    const uint8x16_t d = TwoRows8(d0, d1);
    // keep * d + (256 - keep) * e + 128 stays below 65536.
    auto blend = [&](uint16x8_t dd, uint16x8_t ee) {
      // The largest value is 256 * 255 + 128 = 65408, which fits an unsigned 16-bit lane; a signed
      // lane would not hold it.
      return vshrq_n_u16(vaddq_u16(vmlaq_u16(vmulq_u16(dd, kv), ee, ev), vdupq_n_u16(128)), 8);
    };
    const uint8x16_t out = NarrowLowBytes(blend(WidenLow(d), WidenLow(e)), blend(WidenHigh(d), WidenHigh(e)));
    vst1_u8(d0, vget_low_u8(out));
    vst1_u8(d1, vget_high_u8(out));
    // The row just read is the top of the next cell row, so it is carried over and not loaded
    // twice.
    upper = lower;
  }
}

// Adds up columns first and folds the lanes at the end. A column sum is at most 8 * 255 = 2040,
// and the squares of the whole block at most 64 * 65025 = 4161600, so the 32-bit result cannot
// overflow.
void SumAndSquares8U8(const uint8_t* p, int32_t pitch, uint32_t* sum, uint32_t* squares) {
  uint16x8_t s = vdupq_n_u16(0);
  uint32x4_t s2 = vdupq_n_u32(0);
  for (int32_t y = 0; y < 8; ++y) {
    const uint8x8_t px = vld1_u8(Row(p, pitch, y));
    s = vaddw_u8(s, px);
    // One square can be 65025, which still fits 16 bits unsigned; the pairwise add then widens to
    // 32 bits before anything accumulates.
    s2 = vpadalq_u16(s2, vmull_u8(px, px));
  }
  *sum = LaneSum(s);
  const uint64x2_t t = vpaddlq_u32(s2);
  *squares = static_cast<uint32_t>(vgetq_lane_u64(t, 0) + vgetq_lane_u64(t, 1));
}

// Signed counterpart: column sums lie between -1024 and 1016. The largest square, 128 * 128 =
// 16384, fits a signed 16-bit lane, so the signed widening multiply is enough.
void SumAndSquares8I8(const int8_t* p, int32_t pitch, int32_t* sum, uint32_t* squares) {
  int16x8_t s = vdupq_n_s16(0);
  int32x4_t s2 = vdupq_n_s32(0);
  for (int32_t y = 0; y < 8; ++y) {
    const int8x8_t px = vld1_s8(Row(p, pitch, y));
    s = vaddw_s8(s, px);
    s2 = vpadalq_s16(s2, vmull_s8(px, px));
  }
  // Widening with sign keeps negative column sums negative through both pairwise adds; the block
  // sum lies between -8192 and 8128.
  const int64x2_t t = vpaddlq_s32(vpaddlq_s16(s));
  *sum = static_cast<int32_t>(vgetq_lane_s64(t, 0) + vgetq_lane_s64(t, 1));
  const int64x2_t t2 = vpaddlq_s32(s2);
  *squares = static_cast<uint32_t>(vgetq_lane_s64(t2, 0) + vgetq_lane_s64(t2, 1));
}

}  // namespace mcv_neon
