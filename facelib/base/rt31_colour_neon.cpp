// Tuned colour-conversion rows: the Q15 formulas of rt31_colour_pixel.h in
// 32-bit lanes, 16 pixels per step (three-byte pixels split by vld3q).
#include "rt31_colour_neon.h"

#include "rt31_neon.h"

namespace rt31_neon {

namespace {

// The four quarters of 16 bytes as 32-bit lanes.
struct Quarters {
  int32x4_t q[4];
};
inline Quarters Spread(uint8x16_t v) {
  const uint16x8_t lo = WidenLow(v), hi = WidenHigh(v);
  const uint16x8_t z = vdupq_n_u16(0);
  return {{vreinterpretq_s32_u16(vzipq_u16(lo, z).val[0]), vreinterpretq_s32_u16(vzipq_u16(lo, z).val[1]),
           vreinterpretq_s32_u16(vzipq_u16(hi, z).val[0]), vreinterpretq_s32_u16(vzipq_u16(hi, z).val[1])}};
}
// Sixteen lanes in 0 .. 255 back to bytes.
inline uint8x16_t Gather(const int32x4_t q[4]) {
  const uint16x8_t lo = vuzpq_u16(vreinterpretq_u16_s32(q[0]), vreinterpretq_u16_s32(q[1])).val[0];
  const uint16x8_t hi = vuzpq_u16(vreinterpretq_u16_s32(q[2]), vreinterpretq_u16_s32(q[3])).val[0];
  return NarrowLowBytes(lo, hi);
}
inline int32x4_t Clamp255(int32x4_t v) {
  return vminq_s32(vmaxq_s32(v, vdupq_n_s32(0)), vdupq_n_s32(255));
}

void Analyse16(uint8x16_t b8, uint8x16_t g8, uint8x16_t r8, uint8x16_t* y, uint8x16_t* u,
               uint8x16_t* v) {
  const Quarters B = Spread(b8), G = Spread(g8), R = Spread(r8);
  int32x4_t Y[4], U[4], V[4];
  for (int k = 0; k < 4; k++) {
    const int32x4_t S = vmlaq_n_s32(vmlaq_n_s32(vmulq_n_s32(R.q[k], 9798), G.q[k], 19235), B.q[k], 3736);
    Y[k] = vshrq_n_s32(vaddq_s32(S, vdupq_n_s32(16384)), 15);
    const int32x4_t s = vshrq_n_s32(S, 8);
    const int32x4_t qu = vshrq_n_s32(vmulq_n_s32(vsubq_s32(vshlq_n_s32(B.q[k], 7), s), 18492), 7);
    const int32x4_t qv = vshrq_n_s32(vmulq_n_s32(vsubq_s32(vshlq_n_s32(R.q[k], 7), s), 23372), 7);
    U[k] = Clamp255(vaddq_s32(vshrq_n_s32(vaddq_s32(qu, vdupq_n_s32(16384)), 15), vdupq_n_s32(128)));
    V[k] = Clamp255(vaddq_s32(vshrq_n_s32(vaddq_s32(qv, vdupq_n_s32(16384)), 15), vdupq_n_s32(128)));
  }
  *y = Gather(Y);
  *u = Gather(U);
  *v = Gather(V);
}

}  // namespace

int32_t BgrToYuvRow(const uint8_t* s, uint8_t* dy, uint8_t* du, uint8_t* dv, int32_t w) {
  int32_t x = 0;
  for (; x + 16 <= w; x += 16) {
    const uint8x16x3_t bgr = vld3q_u8(s + 3 * x);
    uint8x16_t y, u, v;
    Analyse16(bgr.val[0], bgr.val[1], bgr.val[2], &y, &u, &v);
    if (!du) {
      vst1q_u8(dy + x, y);
    } else if (!dv) {
      uint8x16x3_t out;
      out.val[0] = y;
      out.val[1] = u;
      out.val[2] = v;
      vst3q_u8(dy + 3 * x, out);
    } else {
      vst1q_u8(dy + x, y);
      vst1q_u8(du + x, u);
      vst1q_u8(dv + x, v);
    }
  }
  return x;
}

}  // namespace rt31_neon
