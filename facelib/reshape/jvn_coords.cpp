// Column coordinates of the slender-face kernels and the eye bubble. The vector
// form mirrors the scalar one operation for operation: 64-bit products shifted by
// 15 and cut to 32 bits, arithmetic shifts, the same clamps.
#include "jvn_coords.h"

#include <algorithm>

#include "jvn_math.h"
#include "jvn_simd.h"

namespace {

// Entries from .. n - 1 of the block that starts at column w / 2 + first.
void SlimScalar(const JvnCoordSpec& s, const JvnSlimRow& row, int32_t first, int32_t from, int32_t n,
                JvnColumnCoords* o) {
  // The kernel's shift is added to the column's unshifted offset, which grows by this one step per
  // column out from w / 2.
  const int32_t colStep = JvnMulQ15(row.stepX, row.invX);
  for (int32_t i = from; i < n; ++i) {
    // u runs one column ahead of colPos: at first + i = 0 colPos is 0 while u is already stepX.
    const int32_t u = (first + i + 1) * row.stepX, colPos = (first + i) * colStep;
    const int32_t uu = JvnMulQ15(u, u);
    const int32_t t = uu + row.vv;
    o->t[i] = t;
    if (s.turned) {
      const int32_t k = 32768 - t;
      const int32_t a = JvnMulQ15(u, k);
      o->x0[i] = colPos + JvnMulQ15(a, row.xAmp);
      // 19661 is 0.6 in Q15, so one side gets the factor 0.6 + u / 2. Taking off a * yAmp, which
      // is u * k * yAmp, leaves about 0.6 - u / 2 for the other. At u = 16384 the factors are 0.85
      // and 0.35.
      const int32_t one = row.rowPos + JvnMulQ15((u >> 1) + 19661, JvnMulQ15(k, row.yAmp));
      const int32_t other = one - JvnMulQ15(a, row.yAmp);
      o->y0[i] = s.rightTakesOne ? one : other;
      o->y1[i] = s.rightTakesOne ? other : one;
      o->x1[i] = o->x0[i];
      continue;
    }
    int32_t tc = t;
    if (s.floorT) {
      // Below t = 0.6 the factor 1 - tc stays flat at 13107 (0.4), so the middle of the face moves
      // evenly.
      tc = std::max(t, 19661);
      // In this band t is at most 9829 + 1746 = 11575, so tc is at the floor before the raise. At
      // uu = 6555 the raise is 1637 and 1 - tc drops from 13107 to 11470; it fades to 0 towards uu
      // = 9830.
      if (s.band && uu >= 6555 && uu < 9830 && row.vv < 1747) tc += (9830 - uu) >> 1;
    }
    const int32_t a = JvnMulQ15(u, 32768 - tc);
    o->x0[i] = colPos + JvnMulQ15(a, row.gRow);
    o->x1[i] = colPos + JvnMulQ15(a, row.gMirror);
    // Equals rowPos + (1 - tc) * yAmp up to rounding. The product is cut before it is subtracted,
    // in the same order as in the vector form; regrouping one of them alone can change the last
    // bit.
    o->y0[i] = row.rowPos + row.yAmp - JvnMulQ15(tc, row.yAmp);
    o->y1[i] = o->y0[i];
  }
}

// Rounds towards minus infinity: -1 times 16384 gives -1, not 0. A rounding or saturating multiply
// would break the match with the scalar tail.
inline int32x4_t MulQ15x4(int32x4_t a, int32x4_t b) {
  const int64x2_t lo = vmull_s32(vget_low_s32(a), vget_low_s32(b));
  const int64x2_t hi = vmull_s32(vget_high_s32(a), vget_high_s32(b));
  return vcombine_s32(vmovn_s64(vshrq_n_s64(lo, 15)), vmovn_s64(vshrq_n_s64(hi, 15)));
}

// Lanes are whole multiples of step from base, so they equal the scalar's values for i to i + 3
// with no error built up.
inline int32x4_t Lanes(int32_t base, int32_t step) {
  const int32_t v[4] = {base, base + step, base + 2 * step, base + 3 * step};
  return vld1q_s32(v);
}

// Fills whole groups of four and returns how many entries are done: n = 10 gives 8, n = 3 gives 0.
// The caller leaves the rest to SlimScalar.
int32_t SlimNeon(const JvnCoordSpec& s, const JvnSlimRow& row, int32_t first, int32_t n, JvnColumnCoords* o) {
  const int32_t colStep = JvnMulQ15(row.stepX, row.invX);
  const int32x4_t one = vdupq_n_s32(32768);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const int32x4_t u = Lanes((first + i + 1) * row.stepX, row.stepX);
    const int32x4_t colPos = Lanes((first + i) * colStep, colStep);
    const int32x4_t uu = MulQ15x4(u, u);
    const int32x4_t t = vaddq_s32(uu, vdupq_n_s32(row.vv));
    vst1q_s32(o->t + i, t);
    if (s.turned) {
      const int32x4_t k = vsubq_s32(one, t);
      const int32x4_t a = MulQ15x4(u, k);
      const int32x4_t x = vaddq_s32(colPos, MulQ15x4(a, vdupq_n_s32(row.xAmp)));
      const int32x4_t side = vaddq_s32(vshrq_n_s32(u, 1), vdupq_n_s32(19661));
      const int32x4_t yOne =
          vaddq_s32(vdupq_n_s32(row.rowPos), MulQ15x4(side, MulQ15x4(k, vdupq_n_s32(row.yAmp))));
      const int32x4_t yOther = vsubq_s32(yOne, MulQ15x4(a, vdupq_n_s32(row.yAmp)));
      vst1q_s32(o->x0 + i, x);
      vst1q_s32(o->x1 + i, x);
      vst1q_s32(o->y0 + i, s.rightTakesOne ? yOne : yOther);
      vst1q_s32(o->y1 + i, s.rightTakesOne ? yOther : yOne);
      continue;
    }
    int32x4_t tc = t;
    if (s.floorT) {
      tc = vmaxq_s32(t, vdupq_n_s32(19661));
      // vv is the same for the whole row and is tested once; uu differs by lane and needs a mask.
      if (s.band && row.vv < 1747) {
        const uint32x4_t in = vandq_u32(vcgeq_s32(uu, vdupq_n_s32(6555)), vcltq_s32(uu, vdupq_n_s32(9830)));
        const int32x4_t raise = vshrq_n_s32(vsubq_s32(vdupq_n_s32(9830), uu), 1);
        // The raise is worked out in all lanes and is negative beyond uu = 9830; the mask turns it
        // into 0 outside the band.
        tc = vaddq_s32(tc, vreinterpretq_s32_u32(vandq_u32(in, vreinterpretq_u32_s32(raise))));
      }
    }
    const int32x4_t a = MulQ15x4(u, vsubq_s32(one, tc));
    vst1q_s32(o->x0 + i, vaddq_s32(colPos, MulQ15x4(a, vdupq_n_s32(row.gRow))));
    vst1q_s32(o->x1 + i, vaddq_s32(colPos, MulQ15x4(a, vdupq_n_s32(row.gMirror))));
    const int32x4_t y = vsubq_s32(vdupq_n_s32(row.rowPos + row.yAmp), MulQ15x4(tc, vdupq_n_s32(row.yAmp)));
    vst1q_s32(o->y0 + i, y);
    vst1q_s32(o->y1 + i, y);
  }
  return i;
}

// s shrinks the distance from the centre, which enlarges the picture there. For k = 16384 it is
// 16384 + 11469 = 27853 (0.85) up to r^2 = 0.7 (22938), then rises to 32768, no change, at r^2 =
// 1.
void BubbleScalar(int32_t w, int32_t c0, int32_t from, int32_t n, int32_t yy, int32_t yn, int32_t k, int32_t stepX,
                  int32_t halfWidth, int32_t halfHeight, JvnBubbleCoords* o) {
  for (int32_t i = from; i < n; ++i) {
    const int32_t xn = stepX / 2 + (c0 + i - w / 2) * stepX;
    o->r2[i] = JvnMulQ15(xn, xn) + yy;
    const int32_t s = 32768 - k + JvnMulQ15(k, std::max(o->r2[i], 22938));
    // xn points at a pixel's centre; taking off stepX / 2 again makes column w / 2 map to itself
    // when s is 1.
    o->qx[i] = (w / 2) * 32768 + JvnMulQ15(JvnMulQ15(xn, s) - stepX / 2, halfWidth);
    o->qy[i] = JvnMulQ15(JvnMulQ15(yn, s) + 32768, halfHeight);
  }
}

// Returns the entries done, a multiple of four, from which BubbleScalar goes on.
int32_t BubbleNeon(int32_t w, int32_t c0, int32_t n, int32_t yy, int32_t yn, int32_t k, int32_t stepX,
                   int32_t halfWidth, int32_t halfHeight, JvnBubbleCoords* o) {
  int32_t i = 0;
  const int32x4_t kk = vdupq_n_s32(k), base = vdupq_n_s32(32768 - k);
  for (; i + 4 <= n; i += 4) {
    const int32x4_t xn = Lanes(stepX / 2 + (c0 + i - w / 2) * stepX, stepX);
    const int32x4_t r2 = vaddq_s32(MulQ15x4(xn, xn), vdupq_n_s32(yy));
    vst1q_s32(o->r2 + i, r2);
    const int32x4_t s = vaddq_s32(base, MulQ15x4(kk, vmaxq_s32(r2, vdupq_n_s32(22938))));
    const int32x4_t dx = vsubq_s32(MulQ15x4(xn, s), vdupq_n_s32(stepX / 2));
    vst1q_s32(o->qx + i, vaddq_s32(vdupq_n_s32((w / 2) * 32768), MulQ15x4(dx, vdupq_n_s32(halfWidth))));
    const int32x4_t dy = vaddq_s32(MulQ15x4(vdupq_n_s32(yn), s), vdupq_n_s32(32768));
    vst1q_s32(o->qy + i, MulQ15x4(dy, vdupq_n_s32(halfHeight)));
  }
  return i;
}

}  // namespace

// n may be at most kJvnCoordBlock, the length of the output arrays. The scalar loop starts where
// the vector one stopped, or at 0 without it, so entries 0 to n - 1 are filled either way.
void JvnSlimCoords(const JvnCoordSpec& spec, const JvnSlimRow& row, int32_t first, int32_t n, JvnColumnCoords* out) {
  const int32_t done = JvnSimdEnabled() ? SlimNeon(spec, row, first, n, out) : 0;
  SlimScalar(spec, row, first, done, n, out);
}

void JvnBubbleColumnCoords(int32_t w, int32_t c0, int32_t n, int32_t yn, int32_t k, int32_t stepX,
                           int32_t halfWidth, int32_t halfHeight, JvnBubbleCoords* out) {
  const int32_t yy = JvnMulQ15(yn, yn);
  const int32_t done = JvnSimdEnabled() ? BubbleNeon(w, c0, n, yy, yn, k, stepX, halfWidth, halfHeight, out) : 0;
  BubbleScalar(w, c0, done, n, yy, yn, k, stepX, halfWidth, halfHeight, out);
}
