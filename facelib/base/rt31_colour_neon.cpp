// Tuned colour-conversion rows: the Q15 formulas of rt31_colour_pixel.h in
// 16-bit lanes, 16 pixels per step (three-byte pixels split by vld3q).
#include "rt31_colour_neon.h"

#include "rt31_neon.h"

namespace rt31_neon {

namespace {

// Sixteen pixels in 16-bit lanes, exactly as the 32-bit formulas: the luma sum
// S = 9798 R + 19235 G + 3736 B is 256 A + L with A = 38 R + 75 G + 14 B (below
// 2^15) and L = 70 R + 35 G + 152 B (at most 65535), so s = S >> 8 = A + (L >> 8)
// and Y = (S + 2^14) >> 15 = (s + 64) >> 7. A chroma difference d = 128 B - s
// (or 128 R - s) fits 16 bits, and its byte ((d c >> 7) + 2^14) >> 15, plus 128,
// is (floor(d c / 2^16) + 32) >> 6, plus 128: one high multiply per lane.
struct Half {
  int16x8_t y, u, v;
};
// The six luma weights as lanes.
struct Weights {
  uint16x8_t ar, ag, ab, lr, lg, lb;
};
inline Weights LumaWeights() {
  return {Opaque(vdupq_n_u16(38)), Opaque(vdupq_n_u16(75)), Opaque(vdupq_n_u16(14)),
          Opaque(vdupq_n_u16(70)), Opaque(vdupq_n_u16(35)), Opaque(vdupq_n_u16(152))};
}
inline Half Analyse8(const Weights& k, uint16x8_t B, uint16x8_t G, uint16x8_t R) {
  const uint16x8_t A = vmlaq_u16(vmlaq_u16(vmulq_u16(R, k.ar), G, k.ag), B, k.ab);
  const uint16x8_t L = vmlaq_u16(vmlaq_u16(vmulq_u16(R, k.lr), G, k.lg), B, k.lb);
  const uint16x8_t s = vsraq_n_u16(A, L, 8);
  const int16x8_t du = vreinterpretq_s16_u16(vsubq_u16(vshlq_n_u16(B, 7), s));
  const int16x8_t dv = vreinterpretq_s16_u16(vsubq_u16(vshlq_n_u16(R, 7), s));
  // ((h + 32) >> 6) + 128 as one shift: (h + 32 + 128 * 64) >> 6.
  const int16x8_t bias = vdupq_n_s16(32 + 128 * 64);
  return {vreinterpretq_s16_u16(vshrq_n_u16(vaddq_u16(s, vdupq_n_u16(64)), 7)),
          vshrq_n_s16(vaddq_s16(MulHighS16(du, vdupq_n_s16(18492)), bias), 6),
          vshrq_n_s16(vaddq_s16(MulHighS16(dv, vdupq_n_s16(23372)), bias), 6)};
}

void Analyse16(const Weights& k, uint8x16_t b8, uint8x16_t g8, uint8x16_t r8, uint8x16_t* y, uint8x16_t* u,
               uint8x16_t* v) {
  const Half lo = Analyse8(k, WidenLow(b8), WidenLow(g8), WidenLow(r8));
  const Half hi = Analyse8(k, WidenHigh(b8), WidenHigh(g8), WidenHigh(r8));
  *y = NarrowSatBytes(lo.y, hi.y);
  *u = NarrowSatBytes(lo.u, hi.u);
  *v = NarrowSatBytes(lo.v, hi.v);
}

}  // namespace

int32_t BgrToYuvRow(const uint8_t* s, uint8_t* dy, uint8_t* du, uint8_t* dv, int32_t w) {
  const Weights k = LumaWeights();
  int32_t x = 0;
  for (; x + 16 <= w; x += 16) {
    const uint8x16x3_t bgr = LoadThree(s + 3 * x);
    uint8x16_t y, u, v;
    Analyse16(k, bgr.val[0], bgr.val[1], bgr.val[2], &y, &u, &v);
    if (!du) {
      vst1q_u8(dy + x, y);
    } else if (!dv) {
      uint8x16x3_t out;
      out.val[0] = y;
      out.val[1] = u;
      out.val[2] = v;
      StoreThree(dy + 3 * x, out);
    } else {
      vst1q_u8(dy + x, y);
      vst1q_u8(du + x, u);
      vst1q_u8(dv + x, v);
    }
  }
  return x;
}

}  // namespace rt31_neon
