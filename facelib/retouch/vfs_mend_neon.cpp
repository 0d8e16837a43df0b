/*
 * Mends packed pixels in place, each vector holding one value from four pairs. MendPairs splits
 * masks and bytes into 32-bit lanes and runs Mend twice, since the second pixel starts from the
 * chroma of the first, and the chroma of the second run is what the pair stores. No state outlives
 * a call. At a valid level up to three trailing pairs stay untouched, and the returned count tells
 * the caller where they begin.
 */
#include "vfs_mend_neon.h"

#include "rt31_neon.h"

namespace vfs_mend_neon {

namespace {

inline int32x4_t Clamp255(int32x4_t v) { return vminq_s32(vmaxq_s32(v, vdupq_n_s32(0)), vdupq_n_s32(255)); }
inline int32x4_t Mul(int32x4_t a, int32_t k) { return vmulq_n_s32(a, k); }

struct Pixel {
  int32x4_t y, u, v;
};

// One pixel of each of four pairs; lanes whose pixel is not mended keep their values.
// Every product stays far inside 32 bits for levels up to 100.
Pixel Mend(const Pixel& in, int32x4_t m, const int32_t* T, int32_t k1, int32_t k2, int32_t round) {
  const int32x4_t a = vshrq_n_s32(Mul(m, k1), 8);
  // A small mask can shift down to a = 0, which leaves the pixel alone: at level 1 k1 is 1, so
  // even a mask of 255 gives 255 >> 8 = 0.
  const uint32x4_t active =
      vandq_u32(vmvnq_u32(vceqq_s32(in.y, vdupq_n_s32(0))), vcgtq_s32(a, vdupq_n_s32(0)));
  const int32x4_t p = vmulq_s32(a, in.y);
  // Lifts y toward white by p / 256 without passing it. With level 100, m = 255 and y = 128: a =
  // 159, p = 20352, lifted = 20224 + 128 * 177 = 42880, and y becomes 167.
  const int32x4_t lifted = vaddq_s32(vandq_s32(p, vdupq_n_s32(~255)),
                                     vmulq_s32(in.y, vsubq_s32(vdupq_n_s32(256), vshrq_n_s32(p, 8))));
  const int32x4_t y = Clamp255(vshrq_n_s32(lifted, 8));
  // RGB of (y, U, V).
  const int32x4_t yq = vaddq_s32(vshlq_n_s32(y, 15), vdupq_n_s32(16384));
  const int32x4_t u = vsubq_s32(in.u, vdupq_n_s32(128)), v = vsubq_s32(in.v, vdupq_n_s32(128));
  const int32x4_t R = Clamp255(vshrq_n_s32(vaddq_s32(yq, Mul(v, 45941)), 15));
  const int32x4_t G = Clamp255(vshrq_n_s32(vsubq_s32(vsubq_s32(yq, Mul(u, 11277)), Mul(v, 23401)), 15));
  const int32x4_t B = Clamp255(vshrq_n_s32(vaddq_s32(yq, Mul(u, 58065)), 15));
  // The curve at |G - B|, looked up lane by lane.
  int32_t diff[4];
  // G and B are already clamped, so the index is 0 .. 255 and T needs 256 entries.
  vst1q_s32(diff, vabdq_s32(G, B));
  const int32_t t[4] = {T[diff[0]], T[diff[1]], T[diff[2]], T[diff[3]]};
  const int32x4_t w = vshrq_n_s32(vmulq_s32(m, Mul(vld1q_s32(t), k2)), 8);
  const int32x4_t mix = vaddq_s32(vmulq_s32(G, w), vmulq_s32(B, vsubq_s32(vdupq_n_s32(25600), w)));
  // Multiplying by 163 and shifting by 22 stands in for a division by 25600, the sum of both
  // weights. The largest product, 255 * 25600 * 163, still fits in 31 bits.
  const int32x4_t nb = Clamp255(vshrq_n_s32(vaddq_s32(Mul(mix, 163), vdupq_n_s32(round)), 22));
  // Back to YUV from (R, G, nb).
  const int32x4_t S = vaddq_s32(vaddq_s32(Mul(R, 9798), Mul(G, 19235)), Mul(nb, 3736));
  const int32x4_t s = vshrq_n_s32(S, 8);
  const int32x4_t qu = vshrq_n_s32(Mul(vsubq_s32(vshlq_n_s32(nb, 7), s), 18492), 7);
  const int32x4_t qv = vshrq_n_s32(Mul(vsubq_s32(vshlq_n_s32(R, 7), s), 23372), 7);
  auto chroma = [](int32x4_t q) {
    return Clamp255(vaddq_s32(vshrq_n_s32(vaddq_s32(q, vdupq_n_s32(16384)), 15), vdupq_n_s32(128)));
  };
  // The luma weights sum to 32769, so three channels of 255 give 255 after rounding and y needs no
  // clamp.
  const Pixel out{vshrq_n_s32(vaddq_s32(S, vdupq_n_s32(16384)), 15), chroma(qu), chroma(qv)};
  return {vbslq_s32(active, out.y, in.y), vbslq_s32(active, out.u, in.u), vbslq_s32(active, out.v, in.v)};
}

}  // namespace

int32_t MendPairs(uint8_t* q, const int32_t* m, int32_t pairs, const int32_t* T, int32_t level) {
  if (level < 1 || level > 100) return 0;
  const int32_t k1 = static_cast<int32_t>(1.6 * level), k2 = static_cast<int32_t>(0.6 * level);
  const uint32x4_t byte = vdupq_n_u32(0xFF);
  int32_t k = 0;
  for (; k + 4 <= pairs; k += 4) {
    const int32x4x2_t mm = vuzpq_s32(vld1q_s32(m + 2 * k), vld1q_s32(m + 2 * k + 4));
    // Skip four pairs with no mask at all (the portable loop leaves them as they are).
    const uint32x4_t any = vorrq_u32(vcgtq_s32(mm.val[0], vdupq_n_s32(0)), vcgtq_s32(mm.val[1], vdupq_n_s32(0)));
    uint32_t lanes[4];
    vst1q_u32(lanes, any);
    if ((lanes[0] | lanes[1] | lanes[2] | lanes[3]) == 0) continue;
    const uint32x4_t pair = vreinterpretq_u32_u8(vld1q_u8(q + 4 * k));
    auto s32 = [](uint32x4_t v) { return vreinterpretq_s32_u32(v); };
    const int32x4_t y0 = s32(vandq_u32(pair, byte)), u = s32(vandq_u32(vshrq_n_u32(pair, 8), byte));
    const int32x4_t y1 = s32(vandq_u32(vshrq_n_u32(pair, 16), byte)), v = s32(vshrq_n_u32(pair, 24));
    const Pixel first = Mend({y0, u, v}, mm.val[0], T, k1, k2, 2097152);
    // The first pixel rounds its blue by half of 2^22 and this one truncates. Where this pixel is
    // not mended, the select in Mend passes the first pixel's chroma through.
    const Pixel second = Mend({y1, first.u, first.v}, mm.val[1], T, k1, k2, 0);
    auto u32 = [](int32x4_t v) { return vreinterpretq_u32_s32(v); };
    const uint32x4_t packed = vorrq_u32(vorrq_u32(u32(first.y), vshlq_n_u32(u32(second.u), 8)),
                                        vorrq_u32(vshlq_n_u32(u32(second.y), 16), vshlq_n_u32(u32(second.v), 24)));
    vst1q_u8(q + 4 * k, vreinterpretq_u8_u32(packed));
  }
  return k;
}

}  // namespace vfs_mend_neon
