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
#endif

namespace rt31_neon {

// Low 32 bits of the lane products, and acc + a * b, wrapping. SIMDe's own
// vmulq_u32 multiplies as signed lanes, which is undefined on overflow, so the
// host takes the SSE4.1 multiply (or unsigned lanes one by one below that level).
inline uint32x4_t MulLo32(uint32x4_t a, uint32x4_t b) {
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
  return vmulq_u32(a, b);
#elif defined(__SSE4_1__)
  __m128i x, y;
  memcpy(&x, &a, sizeof x);
  memcpy(&y, &b, sizeof y);
  const __m128i p = _mm_mullo_epi32(x, y);
  uint32x4_t r;
  memcpy(&r, &p, sizeof r);
  return r;
#else
  uint32_t x[4], y[4];
  vst1q_u32(x, a);
  vst1q_u32(y, b);
  for (int i = 0; i < 4; ++i) x[i] *= y[i];
  return vld1q_u32(x);
#endif
}
inline uint32x4_t MulAddLo32(uint32x4_t acc, uint32x4_t a, uint32x4_t b) { return vaddq_u32(acc, MulLo32(a, b)); }

// The low and high eight bytes of v as 16-bit lanes.
inline uint16x8_t WidenLow(uint8x16_t v) { return vreinterpretq_u16_u8(vzipq_u8(v, vdupq_n_u8(0)).val[0]); }
inline uint16x8_t WidenHigh(uint8x16_t v) { return vreinterpretq_u16_u8(vzipq_u8(v, vdupq_n_u8(0)).val[1]); }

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
