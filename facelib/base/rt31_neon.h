// NEON intrinsics for the tuned kernel forms: the processor's own on ARM, SIMDe's
// translation onto the host's vector instructions elsewhere, so that one source
// serves both. The kernels use operations common to ARMv7 and AArch64 and prefer
// 128-bit ones, which SIMDe maps onto single SSE instructions; the helpers below
// widen and narrow bytes through zips and unzips for the same reason.
#ifndef FACELIB_BASE_RT31_NEON_H
#define FACELIB_BASE_RT31_NEON_H

#include <stdint.h>
#include <string.h>

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
#include <arm_neon.h>
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/arm/neon.h>
#endif

#if !(defined(__ARM_NEON) || defined(__ARM_NEON__)) && defined(__SSE4_1__)
#include <smmintrin.h>
#include <tmmintrin.h>
#elif !(defined(__ARM_NEON) || defined(__ARM_NEON__)) && defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rt31_neon {

#if !(defined(__ARM_NEON) || defined(__ARM_NEON__)) && defined(__SSE2__)
// The host's own vector register of a lane vector, and back.
template <typename V>
inline __m128i Sse(V v) {
  static_assert(sizeof(V) == sizeof(__m128i), "one register");
  __m128i x;
  memcpy(&x, &v, sizeof x);
  return x;
}
template <typename V = uint32x4_t>
inline V Lanes(__m128i x) {
  V v;
  memcpy(&v, &x, sizeof v);
  return v;
}
#endif

// Low 32 bits of the lane products, and acc + a * b, wrapping. SIMDe's own
// vmulq_u32 multiplies as signed lanes, which is undefined on overflow, so the
// host takes the SSE4.1 multiply (or unsigned lanes one by one below that level).
inline uint32x4_t MulLo32(uint32x4_t a, uint32x4_t b) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  return vmulq_u32(a, b);
#elif defined(__SSE4_1__)
  return Lanes(_mm_mullo_epi32(Sse(a), Sse(b)));
#else
  uint32_t x[4], y[4];
  vst1q_u32(x, a);
  vst1q_u32(y, b);
  for (int i = 0; i < 4; ++i) x[i] *= y[i];
  return vld1q_u32(x);
#endif
}
inline uint32x4_t MulAddLo32(uint32x4_t acc, uint32x4_t a, uint32x4_t b) { return vaddq_u32(acc, MulLo32(a, b)); }

// High 32 bits of the unsigned 64-bit lane products.
inline uint32x4_t MulHi32(uint32x4_t a, uint32x4_t b) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  const uint64x2_t lo = vmull_u32(vget_low_u32(a), vget_low_u32(b));
  const uint64x2_t hi = vmull_u32(vget_high_u32(a), vget_high_u32(b));
  return vcombine_u32(vshrn_n_u64(lo, 32), vshrn_n_u64(hi, 32));
#elif defined(__SSE4_1__)
  const __m128i x = Sse(a), y = Sse(b);
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(x, y), 32);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), _mm_srli_epi64(y, 32));
  return Lanes(_mm_blend_epi16(even, odd, 0xCC));
#else
  uint32_t x[4], y[4];
  vst1q_u32(x, a);
  vst1q_u32(y, b);
  for (int i = 0; i < 4; ++i) x[i] = static_cast<uint32_t>((static_cast<uint64_t>(x[i]) * y[i]) >> 32);
  return vld1q_u32(x);
#endif
}

// Every lane shifted right by one count (0..31): a single shift by a scalar
// count on the host, where NEON's shift by a vector of counts has no match.
inline uint32x4_t ShiftRightAll(uint32x4_t v, int32_t count) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  return vshlq_u32(v, vdupq_n_s32(-count));
#elif defined(__SSE4_1__)
  return Lanes(_mm_srl_epi32(Sse(v), _mm_cvtsi32_si128(count)));
#else
  return vshlq_u32(v, vdupq_n_s32(-count));
#endif
}

// Exact unsigned division of 32-bit lanes by one divisor d >= 1, through a
// reciprocal: with l = ceil(log2 d) and m = floor(2^32 (2^l - d) / d) + 1, the
// quotient of every n below 2^32 is (t + ((n - t) >> 1)) >> (l - 1), t being the
// high half of m n. The multiplier (2^32 + m) / 2^(32 + l) exceeds 1 / d by less
// than 1 / (d 2^l), so for n < 2^32 the estimate exceeds n / d by less than 1 / d
// and never reaches the next integer; the largest excess is at the largest n.
// The divisors 1 and 2 take plain shifts.
struct ExactDivisor {
  uint32_t m = 0;
  int32_t post = 0;  // l - 1
  uint32_t d = 1;

  explicit ExactDivisor(uint32_t divisor) : d(divisor) {
    if (divisor <= 2) return;
    const int32_t l = 32 - __builtin_clz(divisor - 1);
    m = static_cast<uint32_t>((((uint64_t{1} << l) - divisor) << 32) / divisor + 1);
    post = l - 1;
  }

  uint32x4_t Divide(uint32x4_t n) const {
    if (d == 1) return n;
    if (d == 2) return vshrq_n_u32(n, 1);
    const uint32x4_t t = MulHi32(n, vdupq_n_u32(m));
    const uint32x4_t u = vaddq_u32(t, vshrq_n_u32(vsubq_u32(n, t), 1));
    return ShiftRightAll(u, post);
  }

  // Signed quotient truncated toward zero (d below 2^31): the magnitude's quotient
  // with the dividend's sign. |INT32_MIN| is 2^31 in the unsigned lanes.
  int32x4_t DivideSigned(int32x4_t n) const {
    const uint32x4_t sign = vreinterpretq_u32_s32(vshrq_n_s32(n, 31));
    const uint32x4_t q = Divide(vreinterpretq_u32_s32(vabsq_s32(n)));
    return vreinterpretq_s32_u32(vsubq_u32(veorq_u32(q, sign), sign));
  }
};

// floor(a * b / 2^16) in every signed 16-bit lane, exactly: the doubling high
// multiply halved on ARM (its saturation needs a = b = -32768), the host's high
// multiply here.
inline int16x8_t MulHighS16(int16x8_t a, int16x8_t b) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  return vshrq_n_s16(vqdmulhq_s16(a, b), 1);
#elif defined(__SSE2__)
  return Lanes<int16x8_t>(_mm_mulhi_epi16(Sse(a), Sse(b)));
#else
  const int32x4_t lo = vmull_s16(vget_low_s16(a), vget_low_s16(b));
  const int32x4_t hi = vmull_s16(vget_high_s16(a), vget_high_s16(b));
  return vcombine_s16(vshrn_n_s32(lo, 16), vshrn_n_s32(hi, 16));
#endif
}

// Forty-eight bytes of three-byte pixels split into their three channels, as
// vld3q_u8. SIMDe reads them byte by byte; the host takes three byte shuffles a
// channel instead.
inline uint8x16x3_t LoadThree(const uint8_t* p) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__) || !defined(__SSE4_1__)
  return vld3q_u8(p);
#else
  const __m128i in[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))};
  uint8x16x3_t out;
  {
    const __m128i m0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i m1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i m2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[0], m0), _mm_shuffle_epi8(in[1], m1)),
                                   _mm_shuffle_epi8(in[2], m2));
    memcpy(&out.val[0], &v, sizeof v);
  }
  {
    const __m128i m0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i m1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i m2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[0], m0), _mm_shuffle_epi8(in[1], m1)),
                                   _mm_shuffle_epi8(in[2], m2));
    memcpy(&out.val[1], &v, sizeof v);
  }
  {
    const __m128i m0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i m1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    const __m128i m2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in[0], m0), _mm_shuffle_epi8(in[1], m1)),
                                   _mm_shuffle_epi8(in[2], m2));
    memcpy(&out.val[2], &v, sizeof v);
  }
  return out;
#endif
}

// Three channels of sixteen pixels interleaved into 48 bytes, as vst3q_u8,
// through byte shuffles on the host.
inline void StoreThree(uint8_t* p, uint8x16x3_t v) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__) || !defined(__SSE4_1__)
  vst3q_u8(p, v);
#else
  __m128i ch[3];
  memcpy(ch, v.val, sizeof ch);
  {
    const __m128i m0 = _mm_setr_epi8(0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1, 5);
    const __m128i m1 = _mm_setr_epi8(-1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1);
    const __m128i m2 = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 0),
                     _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(ch[0], m0), _mm_shuffle_epi8(ch[1], m1)),
                                  _mm_shuffle_epi8(ch[2], m2)));
  }
  {
    const __m128i m0 = _mm_setr_epi8(-1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10, -1);
    const __m128i m1 = _mm_setr_epi8(5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1, 10);
    const __m128i m2 = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, 8, -1, -1, 9, -1, -1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16),
                     _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(ch[0], m0), _mm_shuffle_epi8(ch[1], m1)),
                                  _mm_shuffle_epi8(ch[2], m2)));
  }
  {
    const __m128i m0 = _mm_setr_epi8(-1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1, -1);
    const __m128i m1 = _mm_setr_epi8(-1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15, -1);
    const __m128i m2 = _mm_setr_epi8(10, -1, -1, 11, -1, -1, 12, -1, -1, 13, -1, -1, 14, -1, -1, 15);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32),
                     _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(ch[0], m0), _mm_shuffle_epi8(ch[1], m1)),
                                  _mm_shuffle_epi8(ch[2], m2)));
  }
#endif
}

// The low and high eight bytes of v as 16-bit lanes.
inline uint16x8_t WidenLow(uint8x16_t v) { return vreinterpretq_u16_u8(vzipq_u8(v, vdupq_n_u8(0)).val[0]); }
inline uint16x8_t WidenHigh(uint8x16_t v) { return vreinterpretq_u16_u8(vzipq_u8(v, vdupq_n_u8(0)).val[1]); }

// Signed 16-bit lanes 0-3 (4-7) of v as 32-bit lanes.
inline int32x4_t WidenLowS16(int16x8_t v) {
  return vshrq_n_s32(vreinterpretq_s32_s16(vzipq_s16(v, v).val[0]), 16);
}
inline int32x4_t WidenHighS16(int16x8_t v) {
  return vshrq_n_s32(vreinterpretq_s32_s16(vzipq_s16(v, v).val[1]), 16);
}

// The bytes p[o[0]] .. p[o[3]] as 32-bit lanes, read into their lanes one by one:
// a vector load of values just stored one by one waits for the stores on many
// processors.
inline uint32x4_t GatherBytes(const uint8_t* p, int32x4_t o) {
  uint32x4_t v = vdupq_n_u32(p[vgetq_lane_s32(o, 0)]);
  v = vsetq_lane_u32(p[vgetq_lane_s32(o, 1)], v, 1);
  v = vsetq_lane_u32(p[vgetq_lane_s32(o, 2)], v, 2);
  return vsetq_lane_u32(p[vgetq_lane_s32(o, 3)], v, 3);
}

// a + (f (b - a)) >> 16 in every lane: samples a, b blended by a 16-bit fraction f.
inline int32x4_t Blend16(int32x4_t a, int32x4_t b, int32x4_t f) {
  const uint32x4_t d = MulLo32(vreinterpretq_u32_s32(f), vreinterpretq_u32_s32(vsubq_s32(b, a)));
  return vshrq_n_s32(vaddq_s32(vshlq_n_s32(a, 16), vreinterpretq_s32_u32(d)), 16);
}

// The signed 16-bit lanes of lo, then of hi, saturated to bytes (vqmovun_s16 of
// each half; one pack on the host).
inline uint8x16_t NarrowSatBytes(int16x8_t lo, int16x8_t hi) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__) || !defined(__SSE2__)
  return vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi));
#else
  return Lanes<uint8x16_t>(_mm_packus_epi16(Sse(lo), Sse(hi)));
#endif
}

// v, hidden from the compiler's constant folding on the host: a multiply by a
// lane constant then stays one multiply instead of a chain of shifts and adds.
inline uint16x8_t Opaque(uint16x8_t v) {
#if !(defined(__ARM_NEON) || defined(__ARM_NEON__)) && defined(__SSE2__) && defined(__GNUC__)
  __asm__("" : "+x"(v));
#endif
  return v;
}

// The low byte of every lane of lo, then of hi.
inline uint8x16_t NarrowLowBytes(uint16x8_t lo, uint16x8_t hi) {
  return vuzpq_u8(vreinterpretq_u8_u16(lo), vreinterpretq_u8_u16(hi)).val[0];
}

// (a + b) >> 1 without widening: the common bits plus half the differing ones.
inline uint8x16_t HalfSum(uint8x16_t a, uint8x16_t b) {
  return vaddq_u8(vandq_u8(a, b), vshrq_n_u8(veorq_u8(a, b), 1));
}

// clamp(f - p, -128, 127) as a signed byte: a pyramid band against its prediction.
inline uint8x16_t Band(uint8x16_t f, uint8x16_t p) {
  const uint8x16_t up = vminq_u8(vqsubq_u8(f, p), vdupq_n_u8(127));
  const uint8x16_t down = vminq_u8(vqsubq_u8(p, f), vdupq_n_u8(128));
  return vsubq_u8(up, down);
}

// clamp(band + p, 0, 255) for a signed band byte: the pixel rebuilt from its prediction.
inline uint8x16_t Rebuild(uint8x16_t band, uint8x16_t p) {
  const int8x16_t b = vreinterpretq_s8_u8(band);
  const uint8x16_t up = vreinterpretq_u8_s8(vmaxq_s8(b, vdupq_n_s8(0)));
  const uint8x16_t down = vreinterpretq_u8_s8(vnegq_s8(vminq_s8(b, vdupq_n_s8(0))));
  return vqsubq_u8(vqaddq_u8(p, up), down);
}

// Two rows of 8 bytes in one vector.
inline uint8x16_t TwoRows8(const uint8_t* r0, const uint8_t* r1) {
  return vcombine_u8(vld1_u8(r0), vld1_u8(r1));
}

// The sum of all lanes.
inline uint32_t LaneSum(uint16x8_t v) {
  const uint32x4_t s = vpaddlq_u16(v);
  return vgetq_lane_u32(s, 0) + vgetq_lane_u32(s, 1) + vgetq_lane_u32(s, 2) + vgetq_lane_u32(s, 3);
}

}  // namespace rt31_neon

#endif
