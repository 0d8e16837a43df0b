#include "mcv_rows_neon.h"

#include <string.h>

#include "rt31_neon.h"

namespace mcv_neon {

using rt31_neon::NarrowLowBytes;
using rt31_neon::WidenHigh;
using rt31_neon::WidenLow;

namespace {

// Gathers row[at[I]], row[at[I + 1]], ... into the lanes from I on, one lane
// insert each (no store to memory and reload of it).
template <int I>
inline uint8x16_t Gather16(const uint8_t* row, const uint16_t* at, uint8x16_t v = vdupq_n_u8(0)) {
  v = vsetq_lane_u8(row[at[I]], v, I);
  if constexpr (I < 15) {
    return Gather16<I + 1>(row, at, v);
  } else {
    return v;
  }
}

// The byte pairs row[at[i]], row[at[i] + 1] as 16-bit lanes, the first byte low
// (little-endian lanes, as on the phone and here).
template <int I>
inline uint16x8_t GatherPairs8(const uint8_t* row, const uint16_t* at, uint16x8_t v = vdupq_n_u16(0)) {
  uint16_t pair;
  memcpy(&pair, row + at[I], 2);
  v = vsetq_lane_u16(pair, v, I);
  if constexpr (I < 7) {
    return GatherPairs8<I + 1>(row, at, v);
  } else {
    return v;
  }
}

// Whether the eight second taps are the columns right after the first ones.
inline bool Adjacent8(const uint16_t* x0, const uint16_t* x1) {
  const uint16x8_t eq = vceqq_u16(vld1q_u16(x1), vaddq_u16(vld1q_u16(x0), vdupq_n_u16(1)));
  const uint64x2_t both = vreinterpretq_u64_u16(eq);
  return (vgetq_lane_u64(both, 0) & vgetq_lane_u64(both, 1)) == ~uint64_t{0};
}

// (256 - w) * p0 + w * p1 in 16-bit lanes, which wrap exactly as the portable
// form's 16-bit stores do.
inline uint16x8_t Interp8(uint16x8_t p0, uint16x8_t p1, uint16x8_t w) {
  return vmlaq_u16(vmulq_u16(p1, w), p0, vsubq_u16(vdupq_n_u16(256), w));
}

// ((wa * a + wb * b) >> 16) with wa + wb = 256 in 16-bit lanes: with a = 256 ah +
// al (likewise b) the high and low partial sums each stay below 65281, and
// (h + (l >> 8)) >> 8 is the same floor.
inline uint16x8_t Blend8(uint16x8_t a, uint16x8_t b, uint16x8_t wa, uint16x8_t wb) {
  const uint16x8_t low = vdupq_n_u16(0xFF);
  const uint16x8_t h = vmlaq_u16(vmulq_u16(vshrq_n_u16(a, 8), wa), vshrq_n_u16(b, 8), wb);
  const uint16x8_t l = vmlaq_u16(vmulq_u16(vandq_u16(a, low), wa), vandq_u16(b, low), wb);
  return vshrq_n_u16(vaddq_u16(h, vshrq_n_u16(l, 8)), 8);
}

}  // namespace

void InterpRow(const uint8_t* row, uint16_t* out, int32_t n, const uint16_t* x0,
               const uint16_t* x1, const uint16_t* w) {
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    if (Adjacent8(x0 + x, x1 + x) && Adjacent8(x0 + x + 8, x1 + x + 8)) {
      // Both taps of a column in one 16-bit load: the usual case away from the ends.
      for (int32_t h = 0; h < 16; h += 8) {
        const uint16x8_t pairs = GatherPairs8<0>(row, x0 + x + h);
        vst1q_u16(out + x + h, Interp8(vandq_u16(pairs, vdupq_n_u16(0xFF)), vshrq_n_u16(pairs, 8),
                                       vld1q_u16(w + x + h)));
      }
      continue;
    }
    const uint8x16_t p0 = Gather16<0>(row, x0 + x), p1 = Gather16<0>(row, x1 + x);
    vst1q_u16(out + x, Interp8(WidenLow(p0), WidenLow(p1), vld1q_u16(w + x)));
    vst1q_u16(out + x + 8, Interp8(WidenHigh(p0), WidenHigh(p1), vld1q_u16(w + x + 8)));
  }
  for (; x < n; ++x)
    out[x] = static_cast<uint16_t>((256 - w[x]) * row[x0[x]] + w[x] * row[x1[x]]);
}

void BlendRows(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n, uint16_t wb) {
  const uint32_t wa = 256u - wb;
  const uint16x8_t va = vdupq_n_u16(static_cast<uint16_t>(wa)), vb = vdupq_n_u16(wb);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const uint16x8_t lo = Blend8(vld1q_u16(a + x), vld1q_u16(b + x), va, vb);
    const uint16x8_t hi = Blend8(vld1q_u16(a + x + 8), vld1q_u16(b + x + 8), va, vb);
    vst1q_u8(out + x, NarrowLowBytes(lo, hi));
  }
  for (; x < n; ++x) out[x] = static_cast<uint8_t>((wa * a[x] + wb * b[x]) >> 16);
}

void PickRow(const uint8_t* row, uint8_t* out, int32_t n, const uint16_t* x0, const uint16_t* x1,
             const uint16_t* w) {
  const uint16x8_t half = vdupq_n_u16(128);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const uint8x16_t second = NarrowLowBytes(vcgeq_u16(vld1q_u16(w + x), half),
                                             vcgeq_u16(vld1q_u16(w + x + 8), half));
    vst1q_u8(out + x, vbslq_u8(second, Gather16<0>(row, x1 + x), Gather16<0>(row, x0 + x)));
  }
  for (; x < n; ++x) out[x] = w[x] < 128 ? row[x0[x]] : row[x1[x]];
}

void HalveRow(const uint8_t* row, uint16_t* out, int32_t n) {
  int32_t x = 0;
  // Pairwise sums of neighbouring bytes are the two taps of each 2:1 column.
  for (; x + 16 <= n; x += 16) {
    vst1q_u16(out + x, vshlq_n_u16(vpaddlq_u8(vld1q_u8(row + 2 * x)), 7));
    vst1q_u16(out + x + 8, vshlq_n_u16(vpaddlq_u8(vld1q_u8(row + 2 * x + 16)), 7));
  }
  for (; x < n; ++x) out[x] = static_cast<uint16_t>(128u * (static_cast<uint32_t>(row[2 * x]) + row[2 * x + 1]));
}

void HalveRowPair(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int32_t n) {
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const uint16x8_t lo = vpadalq_u8(vpaddlq_u8(vld1q_u8(r0 + 2 * x)), vld1q_u8(r1 + 2 * x));
    const uint16x8_t hi = vpadalq_u8(vpaddlq_u8(vld1q_u8(r0 + 2 * x + 16)), vld1q_u8(r1 + 2 * x + 16));
    vst1q_u8(out + x, NarrowLowBytes(vshrq_n_u16(lo, 2), vshrq_n_u16(hi, 2)));
  }
  for (; x < n; ++x)
    out[x] = static_cast<uint8_t>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]) >> 2);
}

int32_t HalveYuyvUnits(const uint8_t* s, int32_t count, bool two_luma, uint8_t* y, uint8_t* u, uint8_t* v) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const uint8_t* b = s + 8 * i;
    // Bytes by their position in each 4-byte pixel pair Y0 U Y1 V, then by pair.
    const uint8x16x2_t lo = vuzpq_u8(vld1q_u8(b), vld1q_u8(b + 16));
    const uint8x16x2_t hi = vuzpq_u8(vld1q_u8(b + 32), vld1q_u8(b + 48));
    const uint8x16_t first_luma = vuzpq_u8(lo.val[0], hi.val[0]).val[0];
    const uint8x16x2_t chroma = vuzpq_u8(lo.val[1], hi.val[1]);
    const uint8x16_t unit_luma = vuzpq_u8(first_luma, first_luma).val[0];
    if (two_luma) {
      vst1q_u8(y + 2 * i, first_luma);
    } else {
      vst1_u8(y + i, vget_low_u8(unit_luma));
    }
    vst1_u8(u + i, vget_low_u8(vuzpq_u8(chroma.val[0], chroma.val[0]).val[0]));
    vst1_u8(v + i, vget_low_u8(vuzpq_u8(chroma.val[1], chroma.val[1]).val[0]));
  }
  return i;
}

void EveryOtherPair(const uint8_t* s, uint8_t* d, int32_t n) {
  int32_t k = 0;
  // A byte pair is one 16-bit lane; the even lanes are the pairs kept.
  for (; k + 8 <= n; k += 8) {
    const uint16x8_t a = vreinterpretq_u16_u8(vld1q_u8(s + 4 * k));
    const uint16x8_t b = vreinterpretq_u16_u8(vld1q_u8(s + 4 * k + 16));
    vst1q_u8(d + 2 * k, vreinterpretq_u8_u16(vuzpq_u16(a, b).val[0]));
  }
  for (; k < n; ++k) {
    d[2 * k] = s[4 * k];
    d[2 * k + 1] = s[4 * k + 1];
  }
}

}  // namespace mcv_neon
