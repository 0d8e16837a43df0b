/*
 * Vector versions of the block comparison, the weighted average and the masked chroma blend,
 * working on pairs of 8-sample rows or on 16 samples at a time. Sad8x8Offsets measures how far
 * each candidate patch differs, the caller turns those sums into weights, and WeightedBlock8
 * applies them through WeightedPair and Normalise. Sums stay in 16-bit lanes as long as their
 * bounds allow, so the limits on weights and factors are part of the contract. Where NEON is
 * absent, some loops use SSE instructions directly.
 */
#include "veg_nlfilter_neon.h"

#include <string.h>

#include "rt31_neon.h"

namespace veg_nl_neon {

namespace {

using rt31_neon::NarrowLowBytes;
using rt31_neon::TwoRows8;
using rt31_neon::WidenHigh;
using rt31_neon::WidenLow;

// The weighted sums of two rows of 8 samples: 16 s plus the neighbours' products,
// in groups of at most 16 terms (16 x 16 x 255 fits 16 bits) added into 32 bits.
void WeightedPair(const uint8_t* s0, const uint8_t* s1, uint32x4_t acc[4], const int32_t* offsets,
                  const int32_t* weights, int32_t count) {
#if !(defined(__ARM_NEON) || defined(__ARM_NEON__)) && defined(__SSSE3__)
  // The host multiplies two neighbours' bytes by their weights (0 .. 16, signed bytes)
  // and adds the pair in one step (pmaddubsw); each group still holds at most 16 terms.
  using rt31_neon::Sse;
  const uint8x16_t centre = TwoRows8(s0, s1);
  __m128i g0 = Sse(vshlq_n_u16(WidenLow(centre), 4)), g1 = Sse(vshlq_n_u16(WidenHigh(centre), 4));
  __m128i a[4] = {Sse(acc[0]), Sse(acc[1]), Sse(acc[2]), Sse(acc[3])};
  // The centre already counts as one term of the first group, so only 15 neighbours may join it
  // before a flush.
  int32_t terms = 1;
  auto flush = [&]() {
    const __m128i z = _mm_setzero_si128();
    // Interleaving with zero widens the lanes as unsigned numbers, which matters because a full
    // group can reach 65280, beyond the signed 16-bit range.
    a[0] = _mm_add_epi32(a[0], _mm_unpacklo_epi16(g0, z));
    a[1] = _mm_add_epi32(a[1], _mm_unpackhi_epi16(g0, z));
    a[2] = _mm_add_epi32(a[2], _mm_unpacklo_epi16(g1, z));
    a[3] = _mm_add_epi32(a[3], _mm_unpackhi_epi16(g1, z));
    g0 = g1 = z;
    terms = 0;
  };
  // Weights of 0 add nothing: pairs are taken in order, zeros included.
  for (int32_t j = 0; j < count; j += 2) {
    const bool two = j + 1 < count;
    // Flushing before the addition keeps a group from reaching 17 terms, whose 17 * 16 * 255 =
    // 69360 would wrap. The first group therefore closes at 15 terms and later full ones at 16.
    if (terms + 2 > 16) flush();
    const __m128i na = Sse(TwoRows8(s0 + offsets[j], s1 + offsets[j]));
    const __m128i nb = two ? Sse(TwoRows8(s0 + offsets[j + 1], s1 + offsets[j + 1])) : _mm_setzero_si128();
    // The low byte weights na and the high byte nb, matching the interleaved order of the samples;
    // weights 12 and 3 pack to 12 + 3 * 256 = 780. An odd last neighbour is paired with zeros.
    const __m128i wv = _mm_set1_epi16(static_cast<int16_t>(weights[j] | (two ? weights[j + 1] << 8 : 0)));
    // The samples must be the first operand, since the instruction reads that one as unsigned and
    // the second as signed. A pair adds at most 2 * 16 * 255 = 8160, so its signed result does not
    // saturate.
    g0 = _mm_add_epi16(g0, _mm_maddubs_epi16(_mm_unpacklo_epi8(na, nb), wv));
    g1 = _mm_add_epi16(g1, _mm_maddubs_epi16(_mm_unpackhi_epi8(na, nb), wv));
    terms += 2;
  }
  flush();
  for (int k = 0; k < 4; ++k) acc[k] = rt31_neon::Lanes(a[k]);
#else
  const uint8x16_t centre = TwoRows8(s0, s1);
  uint16x8_t g0 = vshlq_n_u16(WidenLow(centre), 4), g1 = vshlq_n_u16(WidenHigh(centre), 4);
  int32_t terms = 1;
  auto flush = [&]() {
    const uint16x8x2_t w0 = vzipq_u16(g0, vdupq_n_u16(0)), w1 = vzipq_u16(g1, vdupq_n_u16(0));
    acc[0] = vaddq_u32(acc[0], vreinterpretq_u32_u16(w0.val[0]));
    acc[1] = vaddq_u32(acc[1], vreinterpretq_u32_u16(w0.val[1]));
    acc[2] = vaddq_u32(acc[2], vreinterpretq_u32_u16(w1.val[0]));
    acc[3] = vaddq_u32(acc[3], vreinterpretq_u32_u16(w1.val[1]));
    g0 = vdupq_n_u16(0), g1 = vdupq_n_u16(0);
    terms = 0;
  };
  for (int32_t i = 0; i < count; ++i) {
    // A skipped neighbour does not count as a term, so groups fill with real products only.
    if (weights[i] == 0) continue;
    const uint16_t w = static_cast<uint16_t>(weights[i]);
    const uint8x16_t n = TwoRows8(s0 + offsets[i], s1 + offsets[i]);
    g0 = vmlaq_n_u16(g0, WidenLow(n), w);
    g1 = vmlaq_n_u16(g1, WidenHigh(n), w);
    if (++terms == 16) flush();
  }
  // Adds the last, partly filled group; without it those neighbours would be lost.
  flush();
#endif
}

// min(255, (acc * recip) >> 16) of 8 lanes, as bytes in the low half. The product
// stays below 255 x 65536 (recip is 65536 over the weight sum), so the quotient's
// low 16 bits are all of it.
uint8x16_t Normalise(const uint32x4_t acc[2], uint32x4_t recip) {
  const uint32x4_t a = vshrq_n_u32(rt31_neon::MulLo32(acc[0], recip), 16);
  const uint32x4_t b = vshrq_n_u32(rt31_neon::MulLo32(acc[1], recip), 16);
  // Taking the even 16-bit lanes keeps the low half of each quotient, the first four samples from
  // a and the next four from b.
  const uint16x8_t v = vuzpq_u16(vreinterpretq_u16_u32(a), vreinterpretq_u16_u32(b)).val[0];
  const uint16x8_t clamped = vminq_u16(v, vdupq_n_u16(255));
  return NarrowLowBytes(clamped, clamped);
}

}  // namespace

uint32_t Sad8x8(const uint8_t* a, const uint8_t* b, int32_t pitch) {
  uint16x8_t s = vdupq_n_u16(0);
  for (int32_t y = 0; y < 8; y += 2) {
    const uint8x16_t x = TwoRows8(a + y * pitch, a + (y + 1) * pitch);
    const uint8x16_t z = TwoRows8(b + y * pitch, b + (y + 1) * pitch);
    // Each lane gains at most 2 * 255 per step, so after four steps it holds no more than 2040.
    s = vaddq_u16(s, vpaddlq_u8(vabdq_u8(x, z)));
  }
  return rt31_neon::LaneSum(s);
}

void Sad8x8Offsets(const uint8_t* a, int32_t pitch, const int32_t* offsets, int32_t count, uint32_t* out) {
#if !(defined(__ARM_NEON) || defined(__ARM_NEON__)) && defined(__SSE2__)
  // The host's byte-difference sum (psadbw) gives each 8-byte row's sum in one step.
  auto rows = [pitch](const uint8_t* p, int32_t k) {
    return rt31_neon::Sse(TwoRows8(p + 2 * k * pitch, p + (2 * k + 1) * pitch));
  };
  __m128i h[4];
  // The reference patch is loaded once and reused for every candidate.
  for (int32_t k = 0; k < 4; ++k) h[k] = rows(a, k);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* b = a + offsets[i];
    __m128i s = _mm_sad_epu8(h[0], rows(b, 0));
    for (int32_t k = 1; k < 4; ++k) s = _mm_add_epi64(s, _mm_sad_epu8(h[k], rows(b, k)));
    // The two 64-bit halves hold separate sums of at most 32 * 255 = 8160, so their low 32 bits
    // are enough before they are added.
    out[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(s, s)));
  }
#else
  uint8x16_t x[4];
  for (int32_t k = 0; k < 4; ++k) x[k] = TwoRows8(a + 2 * k * pitch, a + (2 * k + 1) * pitch);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* b = a + offsets[i];
    uint16x8_t s = vdupq_n_u16(0);
    for (int32_t k = 0; k < 4; ++k) {
      s = vaddq_u16(s, vpaddlq_u8(vabdq_u8(x[k], TwoRows8(b + 2 * k * pitch, b + (2 * k + 1) * pitch))));
    }
    out[i] = rt31_neon::LaneSum(s);
  }
#endif
}

// Weights must lie in 0 .. 16, as the caller checks, and recip must be 65536 divided by 16 plus
// their sum. Each row writes exactly 8 bytes, so narrower blocks do not belong here.
void WeightedBlock8(const uint8_t* s, int32_t srcPitch, uint8_t* d, int32_t dstPitch, int32_t rows,
                    const int32_t* offsets, const int32_t* weights, int32_t count, int32_t recip) {
  const uint32x4_t r = vdupq_n_u32(static_cast<uint32_t>(recip));
  for (int32_t y = 0; y < rows; y += 2) {
    const uint8_t* s0 = s + static_cast<intptr_t>(y) * srcPitch;
    const bool pair = y + 1 < rows;
    uint32x4_t acc[4] = {vdupq_n_u32(0), vdupq_n_u32(0), vdupq_n_u32(0), vdupq_n_u32(0)};
    // An odd last row is passed twice to fill the vectors, and its second result is then dropped
    // rather than written past the block.
    WeightedPair(s0, pair ? s0 + srcPitch : s0, acc, offsets, weights, count);
    uint8_t* d0 = d + static_cast<intptr_t>(y) * dstPitch;
    vst1_u8(d0, vget_low_u8(Normalise(acc, r)));
    if (pair) vst1_u8(d0 + dstPitch, vget_low_u8(Normalise(acc + 2, r)));
  }
}

// Returns the number of pairs finished, a multiple of 16: for a count of 37 it does 32 and leaves
// 5 to the caller. An unsupported shift returns 0, so the caller's scalar loop does the whole row.
int32_t StretchRow(uint8_t* row, int32_t uAt, const uint8_t* m, int32_t maskShift, int32_t count, int32_t A) {
  if (maskShift < 0 || maskShift > 2) return 0;
  const uint16_t a = static_cast<uint16_t>(A), bias = static_cast<uint16_t>((256 - A) << 7);
  // (U (255 - m) + m up) >> 8 with up = (A U + ((256 - A) << 7)) >> 8; every term fits 16 bits.
  auto blend = [&](uint16x8_t U, uint16x8_t M) {
    const uint16x8_t up = vshrq_n_u16(vaddq_u16(vmulq_n_u16(U, a), vdupq_n_u16(bias)), 8);
    const uint16x8_t keep = vmulq_u16(U, vsubq_u16(vdupq_n_u16(255), M));
    return vshrq_n_u16(vaddq_u16(keep, vmulq_u16(M, up)), 8);
  };
  int32_t p = 0;
  for (; p + 16 <= count; p += 16) {
    uint8x16_t mv;
    if (maskShift == 0) {
      mv = vld1q_u8(m + p);
    } else if (maskShift == 1) {
      uint64_t bytes;
      // Eight mask bytes, each doubled, cover 16 pairs. Reading only those eight keeps the load
      // inside the mask row, and memcpy permits any alignment.
      memcpy(&bytes, m + (p >> 1), sizeof bytes);
      const uint8x16_t v = vreinterpretq_u8_u64(vdupq_n_u64(bytes));
      mv = vzipq_u8(v, v).val[0];
    } else {
      uint32_t bytes;
      memcpy(&bytes, m + (p >> 2), sizeof bytes);
      const uint8x16_t v = vreinterpretq_u8_u32(vdupq_n_u32(bytes));
      const uint8x16_t twice = vzipq_u8(v, v).val[0];
      // Two rounds of doubling repeat each of the four mask bytes four times.
      mv = vzipq_u8(twice, twice).val[0];
    }
    const uint16x8_t ml = WidenLow(mv), mh = WidenHigh(mv);
    if (uAt < 0) {
      const uint8x16_t U = vld1q_u8(row + p);
      vst1q_u8(row + p, NarrowLowBytes(blend(WidenLow(U), ml), blend(WidenHigh(U), mh)));
      continue;
    }
    uint8_t* at = row + 2 * p;
    uint8x16x2_t pairs = vuzpq_u8(vld1q_u8(at), vld1q_u8(at + 16));
    const uint8x16_t U = pairs.val[uAt];
    // Only the channel chosen by uAt is replaced; the other goes back unchanged when the pairs are
    // interleaved again.
    pairs.val[uAt] = NarrowLowBytes(blend(WidenLow(U), ml), blend(WidenHigh(U), mh));
    const uint8x16x2_t z = vzipq_u8(pairs.val[0], pairs.val[1]);
    vst1q_u8(at, z.val[0]);
    vst1q_u8(at + 16, z.val[1]);
  }
  return p;
}

}  // namespace veg_nl_neon
