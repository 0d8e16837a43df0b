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

namespace rt31_neon {

// The low and high eight bytes of v as 16-bit lanes.
inline uint16x8_t WidenLow(uint8x16_t v) { return vreinterpretq_u16_u8(vzipq_u8(v, vdupq_n_u8(0)).val[0]); }
inline uint16x8_t WidenHigh(uint8x16_t v) { return vreinterpretq_u16_u8(vzipq_u8(v, vdupq_n_u8(0)).val[1]); }

// The low byte of every lane of lo, then of hi.
inline uint8x16_t NarrowLowBytes(uint16x8_t lo, uint16x8_t hi) {
  return vuzpq_u8(vreinterpretq_u8_u16(lo), vreinterpretq_u8_u16(hi)).val[0];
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
