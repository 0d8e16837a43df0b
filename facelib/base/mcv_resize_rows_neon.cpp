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
               const uint16_t* x1, const uint16_t* w, int32_t readable) {
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
#if defined(__aarch64__) || !(defined(__ARM_NEON) || defined(__ARM_NEON__))
    // An upscale's 16 columns take their taps from a few neighbouring bytes: one
    // 16-byte load and two table lookups (the bytes lie inside the readable row).
    const int32_t first = x0[x];
    if (first + 16 <= readable && x1[x + 15] < first + 16) {
      const uint8x16_t window = vld1q_u8(row + first);
      const uint16x8_t base = vdupq_n_u16(static_cast<uint16_t>(first));
      const uint8x16_t i0 = NarrowLowBytes(vsubq_u16(vld1q_u16(x0 + x), base), vsubq_u16(vld1q_u16(x0 + x + 8), base));
      const uint8x16_t i1 = NarrowLowBytes(vsubq_u16(vld1q_u16(x1 + x), base), vsubq_u16(vld1q_u16(x1 + x + 8), base));
      const uint8x16_t p0 = vqtbl1q_u8(window, i0), p1 = vqtbl1q_u8(window, i1);
      vst1q_u16(out + x, Interp8(WidenLow(p0), WidenLow(p1), vld1q_u16(w + x)));
      vst1q_u16(out + x + 8, Interp8(WidenHigh(p0), WidenHigh(p1), vld1q_u16(w + x + 8)));
      continue;
    }
#endif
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

// (256 - w) * base + w * b = 256 (base + w * high) + w * low: with w * low = 256 u + v
// (v < 256) the floor over 65536 is that of (base + w * high + u) / 256, a value of
// 0 .. 65280 that 16-bit lanes hold exactly whatever the wrapping on the way.
void SplitRows(const uint16_t* base, uint16_t* b_to_high, uint16_t* low, int32_t n) {
  const uint16x8_t mask = vdupq_n_u16(0xFF);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const uint16x8_t va = vld1q_u16(base + x), vb = vld1q_u16(b_to_high + x);
    // A borrow from the low bytes (all ones where bl < al) takes one off the high ones.
    const uint16x8_t borrow = vcltq_u16(vandq_u16(vb, mask), vandq_u16(va, mask));
    vst1q_u16(b_to_high + x, vaddq_u16(vsubq_u16(vshrq_n_u16(vb, 8), vshrq_n_u16(va, 8)), borrow));
    vst1q_u16(low + x, vandq_u16(vsubq_u16(vb, va), mask));
  }
  for (; x < n; ++x) {
    const int32_t d = static_cast<int32_t>(b_to_high[x]) - base[x];
    b_to_high[x] = static_cast<uint16_t>(d >> 8);
    low[x] = static_cast<uint16_t>(d & 0xFF);
  }
}

void BlendSplitRows(const uint16_t* base, const uint16_t* high, const uint16_t* low, uint8_t* out, int32_t n,
                    uint16_t w) {
  const uint16x8_t vw = vdupq_n_u16(w);
  auto eight = [&](int32_t x) {
    const uint16x8_t t = vmlaq_u16(vld1q_u16(base + x), vld1q_u16(high + x), vw);
    return vshrq_n_u16(vaddq_u16(t, vshrq_n_u16(vmulq_u16(vld1q_u16(low + x), vw), 8)), 8);
  };
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) vst1q_u8(out + x, NarrowLowBytes(eight(x), eight(x + 8)));
  for (; x < n; ++x)
    out[x] = static_cast<uint8_t>(static_cast<uint16_t>(base[x] + w * high[x] + ((w * low[x]) >> 8)) >> 8);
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

namespace {

// The chroma bytes src[o[j] + first], src[o[j] + second] of eight pairs, read into
// their lanes one by one.
inline uint8x16_t ChromaPairs8(const uint8_t* p, const uint16_t* o, int32_t first, int32_t second) {
  uint8x16_t c = vdupq_n_u8(p[o[0] + first]);
#define MCV_PAIR_LANES(j)                          \
  c = vsetq_lane_u8(p[o[j] + first], c, 2 * (j)); \
  c = vsetq_lane_u8(p[o[j] + second], c, 2 * (j) + 1)
  MCV_PAIR_LANES(0);
  MCV_PAIR_LANES(1);
  MCV_PAIR_LANES(2);
  MCV_PAIR_LANES(3);
  MCV_PAIR_LANES(4);
  MCV_PAIR_LANES(5);
  MCV_PAIR_LANES(6);
  MCV_PAIR_LANES(7);
#undef MCV_PAIR_LANES
  return c;
}

// The bytes of the window of `windows` (1 to 4) 16-byte vectors at p that idx
// names, every index below 16 * windows; no byte past the window is read.
inline uint8x16_t PickFromWindow(const uint8_t* p, int32_t windows, uint8x16_t idx) {
#if defined(__aarch64__) || !(defined(__ARM_NEON) || defined(__ARM_NEON__))
  const uint8x16_t a = vld1q_u8(p);
  if (windows == 1) return vqtbl1q_u8(a, idx);
  const uint8x16_t b = vld1q_u8(p + 16);
  if (windows == 2) {
    const uint8x16x2_t t = {{a, b}};
    return vqtbl2q_u8(t, idx);
  }
  const uint8x16_t c = vld1q_u8(p + 32);
  if (windows == 3) {
    const uint8x16x3_t t = {{a, b, c}};
    return vqtbl3q_u8(t, idx);
  }
  const uint8x16x4_t t = {{a, b, c, vld1q_u8(p + 48)}};
  return vqtbl4q_u8(t, idx);
#else
  // ARMv7 looks eight lanes up at a time in at most 32 bytes; the bytes from 32
  // on come from a second lookup with the indices moved down by 32, which leaves
  // the lanes of smaller indices as they are (theirs wrap out of range).
  const uint8x8_t il = vget_low_u8(idx), ih = vget_high_u8(idx);
  uint8x8_t lo, hi;
  if (windows == 1) {
    const uint8x8x2_t t = {{vld1_u8(p), vld1_u8(p + 8)}};
    lo = vtbl2_u8(t, il);
    hi = vtbl2_u8(t, ih);
  } else {
    const uint8x8x4_t t = {{vld1_u8(p), vld1_u8(p + 8), vld1_u8(p + 16), vld1_u8(p + 24)}};
    lo = vtbl4_u8(t, il);
    hi = vtbl4_u8(t, ih);
    const uint8x8_t down = vdup_n_u8(32);
    if (windows == 3) {
      const uint8x8x2_t u = {{vld1_u8(p + 32), vld1_u8(p + 40)}};
      lo = vtbx2_u8(lo, u, vsub_u8(il, down));
      hi = vtbx2_u8(hi, u, vsub_u8(ih, down));
    } else if (windows == 4) {
      const uint8x8x4_t u = {{vld1_u8(p + 32), vld1_u8(p + 40), vld1_u8(p + 48), vld1_u8(p + 56)}};
      lo = vtbx4_u8(lo, u, vsub_u8(il, down));
      hi = vtbx4_u8(hi, u, vsub_u8(ih, down));
    }
  }
  return vcombine_u8(lo, hi);
#endif
}

// The bytes of the 16-byte table t that idx names (every index below 16).
inline uint8x16_t Lookup16(uint8x16_t t, uint8x16_t idx) {
#if defined(__aarch64__) || !(defined(__ARM_NEON) || defined(__ARM_NEON__))
  return vqtbl1q_u8(t, idx);
#else
  const uint8x8x2_t tt = {{vget_low_u8(t), vget_high_u8(t)}};
  return vcombine_u8(vtbl2_u8(tt, vget_low_u8(idx)), vtbl2_u8(tt, vget_high_u8(idx)));
#endif
}

// The offsets of the eight entries at off from the first entry's, and the
// number of 16-byte windows from the first entry's offset that hold every byte
// off[j] + 0 .. off[j] + top and stay below end; 0 when no window of up to 64
// bytes serves (an entry before the first wraps to a large offset).
inline int32_t WindowsFor(uint16x8_t off, uint16_t first, int32_t top, int32_t end, uint16x8_t& rel) {
  rel = vsubq_u16(off, vdupq_n_u16(first));
  uint16x8_t m = vmaxq_u16(rel, vextq_u16(rel, rel, 4));
  m = vmaxq_u16(m, vextq_u16(m, m, 2));
  m = vmaxq_u16(m, vextq_u16(m, m, 1));
  const int32_t last = static_cast<int32_t>(vgetq_lane_u16(m, 0)) + top;
  const int32_t windows = last / 16 + 1;
  return last < 64 && static_cast<int32_t>(first) + 16 * windows <= end ? windows : 0;
}
inline int32_t WindowsFor(const uint16_t* off, int32_t top, int32_t end, uint16x8_t& rel) {
  return WindowsFor(vld1q_u16(off), off[0], top, end, rel);
}

// Both bytes of every 16-bit lane set to the lane's value (below 256).
inline uint8x16_t Doubled(uint16x8_t rel) { return vreinterpretq_u8_u16(vorrq_u16(rel, vshlq_n_u16(rel, 8))); }

// The eight chroma pairs at off as interleaved bytes: from one window where one
// serves, lane by lane otherwise.
inline uint8x16_t ChromaPairVector(const uint8_t* src, const uint16_t* off, int32_t first, int32_t second,
                                   int32_t top, int32_t end, uint8x16_t pattern) {
  uint16x8_t rel;
  const int32_t windows = WindowsFor(off, top, end, rel);
  if (windows == 0) return ChromaPairs8(src, off, first, second);
  return PickFromWindow(src + off[0], windows, vaddq_u8(Doubled(rel), pattern));
}

// The bytes first, second, first, second, ...
inline uint8x16_t PairPattern(int32_t first, int32_t second) {
  return vreinterpretq_u8_u16(vdupq_n_u16(static_cast<uint16_t>(first | (second << 8))));
}

}  // namespace

int32_t StepInterpRow(const uint8_t* row, const uint16_t* cols, int32_t next, int32_t n, int32_t end, uint16_t* out) {
  // Lanes 0 to 7 pick the left samples, lanes 8 to 15 the right ones.
  const uint8x16_t pattern = vcombine_u8(vdup_n_u8(0), vdup_n_u8(static_cast<uint8_t>(next)));
  const uint16x8_t full = vdupq_n_u16(256);
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const uint16x8x2_t c = vld2q_u16(cols + 2 * x);  // offsets, left weights
    uint16x8_t rel;
    const int32_t windows = WindowsFor(c.val[0], cols[2 * x], next, end, rel);
    if (windows == 0) {
      for (int32_t j = x; j < x + 8; ++j) {
        const uint8_t* q = row + cols[2 * j];
        const uint32_t wl = cols[2 * j + 1];
        out[j] = static_cast<uint16_t>(wl * q[0] + (256u - wl) * q[next]);
      }
      continue;
    }
    const uint8x16_t both =
        PickFromWindow(row + cols[2 * x], windows, vaddq_u8(NarrowLowBytes(rel, rel), pattern));
    // At most 255 * 256: exact in 16-bit lanes.
    vst1q_u16(out + x, vmlaq_u16(vmulq_u16(WidenLow(both), c.val[1]), WidenHigh(both), vsubq_u16(full, c.val[1])));
  }
  return x;
}

namespace {

// Lane patterns of the packed rows: lane i of a step is channel i % CH of column
// i / CH; with three channels lane 15 repeats lane 14 (the next step rewrites it).
template <int CH>
struct PackedLanes {
  static constexpr int kColumns = 16 / CH;
  static constexpr int kLanes = kColumns * CH;
  static constexpr int Column(int i) { return i < kLanes ? i / CH : (kLanes - 1) / CH; }
  static constexpr int Channel(int i) { return i < kLanes ? i % CH : (kLanes - 1) % CH; }
};

// Bytes b[i] = f(i) for the 16 lanes.
template <typename F>
inline uint8x16_t LanesOf(F f) {
  uint8_t b[16];
  for (int i = 0; i < 16; ++i) b[i] = static_cast<uint8_t>(f(i));
  return vld1q_u8(b);
}

template <int CH>
int32_t PackedRow(const uint8_t* row, const uint16_t* cols, int32_t n, int32_t end, uint16_t* out) {
  using L = PackedLanes<CH>;
  // Byte 2j of the narrowed offsets is column j's; bytes 2j, 2j + 1 of the weights are its weight.
  const uint8x16_t offset_of = LanesOf([](int i) { return 2 * L::Column(i); });
  const uint8x16_t channel_of = LanesOf([](int i) { return L::Channel(i); });
  const uint8x16_t weight_lo = LanesOf([](int i) { return 2 * L::Column(i / 2) + (i & 1); });
  const uint8x16_t weight_hi = LanesOf([](int i) { return 2 * L::Column(8 + i / 2) + (i & 1); });
  const uint8x16_t right = vdupq_n_u8(CH);
  // The offset lanes (the even ones) of the step's columns in the two table loads.
  const uint16x8_t offsets_in_first =
      vreinterpretq_u16_u8(LanesOf([](int i) { return (i & 2) == 0 && i / 4 < L::kColumns ? 0xFF : 0; }));
  const uint16x8_t offsets_in_second =
      vreinterpretq_u16_u8(LanesOf([](int i) { return (i & 2) == 0 && 4 + i / 4 < L::kColumns ? 0xFF : 0; }));
  const uint16x8_t full = vdupq_n_u16(256);
  int32_t x = 0;
  // Eight table entries are loaded a step; with fewer than 16 lanes the last one
  // spills into the next column's first, which must exist.
  while (x + 8 <= n && (L::kLanes == 16 ? x + L::kColumns <= n : x + L::kColumns < n)) {
    const int32_t o0 = cols[2 * x];
    const uint16x8_t v0 = vld1q_u16(cols + 2 * x), v1 = vld1q_u16(cols + 2 * x + 8);
    const uint16x8_t base = vdupq_n_u16(static_cast<uint16_t>(o0));
    const uint16x8_t r0 = vsubq_u16(v0, base), r1 = vsubq_u16(v1, base);
    // The largest offset of the step's columns from the first (one before the
    // first wraps to a large one); the weights' lanes are masked off.
    uint16x8_t m = vmaxq_u16(vandq_u16(r0, offsets_in_first), vandq_u16(r1, offsets_in_second));
    m = vmaxq_u16(m, vextq_u16(m, m, 4));
    m = vmaxq_u16(m, vextq_u16(m, m, 2));
    const int32_t last = static_cast<int32_t>(vgetq_lane_u16(m, 0)) + 2 * CH - 1;
    const int32_t windows = last / 16 + 1;
    if (last >= 64 || o0 + 16 * windows > end) {
      for (int32_t j = x; j < x + L::kColumns; ++j) {
        const uint8_t* q = row + cols[2 * j];
        const uint32_t wl = cols[2 * j + 1];
        for (int32_t c = 0; c < CH; ++c)
          out[j * CH + c] = static_cast<uint16_t>(wl * q[c] + (256u - wl) * q[CH + c]);
      }
      x += L::kColumns;
      continue;
    }
    const uint8x16_t rel = NarrowLowBytes(r0, r1);
    const uint8x16_t left_at = vaddq_u8(Lookup16(rel, offset_of), channel_of);
    const uint8x16_t l = PickFromWindow(row + o0, windows, left_at);
    const uint8x16_t r = PickFromWindow(row + o0, windows, vaddq_u8(left_at, right));
    const uint8x16_t w = vreinterpretq_u8_u16(vuzpq_u16(v0, v1).val[1]);
    const uint16x8_t wl = vreinterpretq_u16_u8(Lookup16(w, weight_lo));
    const uint16x8_t wh = vreinterpretq_u16_u8(Lookup16(w, weight_hi));
    // At most 255 * 256: exact in 16-bit lanes.
    vst1q_u16(out + x * CH, vmlaq_u16(vmulq_u16(WidenLow(l), wl), WidenLow(r), vsubq_u16(full, wl)));
    vst1q_u16(out + x * CH + 8, vmlaq_u16(vmulq_u16(WidenHigh(l), wh), WidenHigh(r), vsubq_u16(full, wh)));
    x += L::kColumns;
  }
  return x;
}

// Four-byte pixels: the left and right samples of a column are the eight bytes
// at its offset, so four columns take four 8-byte loads and need no window. The
// column's value wl L + (256 - wl) R is 256 R + wl (L - R), which lies in 16 bits,
// so the lanes compute it with one multiply, wrapping.
int32_t PackedRow4(const uint8_t* row, const uint16_t* cols, int32_t n, uint16_t* out) {
  int32_t x = 0;
#if !(defined(__ARM_NEON) || defined(__ARM_NEON__)) && defined(__SSE4_1__)
  // The host pairs each channel's left and right samples in 16-bit lanes with one
  // byte shuffle and weighs a pair with one multiply-add of {wl, 256 - wl}.
  const __m128i pairs = _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
  for (; x + 4 <= n; x += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols + 2 * x));
    const __m128i wl = _mm_srli_epi32(c, 16);
    const __m128i w = _mm_or_si128(wl, _mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(256), wl), 16));
    auto column = [&](int32_t j, __m128i wj) {
      const __m128i q = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + cols[2 * (x + j)]));
      return _mm_madd_epi16(_mm_shuffle_epi8(q, pairs), wj);
    };
    const __m128i p0 = column(0, _mm_shuffle_epi32(w, 0x00)), p1 = column(1, _mm_shuffle_epi32(w, 0x55));
    const __m128i p2 = column(2, _mm_shuffle_epi32(w, 0xAA)), p3 = column(3, _mm_shuffle_epi32(w, 0xFF));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packus_epi32(p0, p1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x + 8), _mm_packus_epi32(p2, p3));
  }
#else
  for (; x + 4 <= n; x += 4) {
    const uint8x16_t a = rt31_neon::TwoRows8(row + cols[2 * x], row + cols[2 * x + 2]);
    const uint8x16_t b = rt31_neon::TwoRows8(row + cols[2 * x + 4], row + cols[2 * x + 6]);
    const uint32x4x2_t lr = vuzpq_u32(vreinterpretq_u32_u8(a), vreinterpretq_u32_u8(b));
    const uint8x16_t l = vreinterpretq_u8_u32(lr.val[0]), r = vreinterpretq_u8_u32(lr.val[1]);
    // The four weights, each over its column's four lanes.
    const uint16x8_t c = vld1q_u16(cols + 2 * x);
    const uint16x8_t w = vuzpq_u16(c, c).val[1];
    const uint16x8_t w2 = vzipq_u16(w, w).val[0];
    const uint16x8x2_t w4 = vzipq_u16(w2, w2);
    const uint16x8_t rl = WidenLow(r), rh = WidenHigh(r);
    vst1q_u16(out + 4 * x, vmlaq_u16(vshlq_n_u16(rl, 8), vsubq_u16(WidenLow(l), rl), w4.val[0]));
    vst1q_u16(out + 4 * x + 8, vmlaq_u16(vshlq_n_u16(rh, 8), vsubq_u16(WidenHigh(l), rh), w4.val[1]));
  }
#endif
  return x;
}

}  // namespace

int32_t StepInterpPackedRow(const uint8_t* row, const uint16_t* cols, int32_t channels, int32_t n, int32_t end,
                            uint16_t* out) {
  if (channels == 4) return PackedRow4(row, cols, n, out);
  if (channels == 3) return PackedRow<3>(row, cols, n, end, out);
  return 0;
}

int32_t ChromaPairs(const uint8_t* src, const uint16_t* off, int32_t first, int32_t second, int32_t count,
                    int32_t end, uint8_t* out) {
  const int32_t top = first > second ? first : second;
  const uint8x16_t pattern = PairPattern(first, second);
  int32_t k = 0;
  for (; k + 8 <= count; k += 8)
    vst1q_u8(out + 2 * k, ChromaPairVector(src, off + k, first, second, top, end, pattern));
  return k;
}

int32_t ChromaPlanes(const uint8_t* src, const uint16_t* off, int32_t first, int32_t second, int32_t count,
                     int32_t end, uint8_t* u, uint8_t* v) {
  const int32_t top = first > second ? first : second;
  // Lanes 0 to 7 pick the first bytes, lanes 8 to 15 the second ones.
  const uint8x16_t pattern =
      vcombine_u8(vdup_n_u8(static_cast<uint8_t>(first)), vdup_n_u8(static_cast<uint8_t>(second)));
  int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    uint16x8_t rel;
    const int32_t windows = WindowsFor(off + k, top, end, rel);
    if (windows == 0) {
      for (int32_t j = k; j < k + 8; ++j) {
        u[j] = src[off[j] + first];
        v[j] = src[off[j] + second];
      }
      continue;
    }
    const uint8x16_t both = PickFromWindow(src + off[k], windows, vaddq_u8(NarrowLowBytes(rel, rel), pattern));
    vst1_u8(u + k, vget_low_u8(both));
    vst1_u8(v + k, vget_high_u8(both));
  }
  return k;
}

int32_t ChromaBytes(const uint8_t* src, const uint16_t* off, int32_t count, int32_t end, uint8_t* out) {
  int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    uint16x8_t rel;
    const int32_t windows = WindowsFor(off + k, 0, end, rel);
    if (windows == 0) {
      for (int32_t j = k; j < k + 8; ++j) out[j] = src[off[j]];
      continue;
    }
    vst1_u8(out + k, vget_low_u8(PickFromWindow(src + off[k], windows, NarrowLowBytes(rel, rel))));
  }
  return k;
}

int32_t PackYuyvPairs(const uint8_t* luma, const uint8_t* src, const uint16_t* off, int32_t first, int32_t second,
                      int32_t pairs, int32_t end, uint8_t* out) {
  const int32_t top = first > second ? first : second;
  const uint8x16_t pattern = PairPattern(first, second);
  int32_t k = 0;
  for (; k + 8 <= pairs; k += 8) {
    const uint8x16_t chroma = ChromaPairVector(src, off + k, first, second, top, end, pattern);
    const uint8x16x2_t z = vzipq_u8(vld1q_u8(luma + 2 * k), chroma);
    vst1q_u8(out + 4 * k, z.val[0]);
    vst1q_u8(out + 4 * k + 16, z.val[1]);
  }
  return k;
}

int32_t PickStepRow(const uint8_t* row, uint8_t* out, int32_t n, int32_t first, int32_t step, int32_t end) {
  if (step < 1 || step > 4) return 0;
  // Sixteen columns read 15 * step + 1 bytes: one to four 16-byte windows.
  const int32_t windows = (15 * step + 16) / 16;
  uint8_t lanes[16];
  for (int i = 0; i < 16; ++i) lanes[i] = static_cast<uint8_t>(i * step);
  const uint8x16_t idx = vld1q_u8(lanes);
  int32_t x = 0;
  for (; x + 16 <= n && first + step * x + 16 * windows <= end; x += 16)
    vst1q_u8(out + x, PickFromWindow(row + first + step * x, windows, idx));
  return x;
}

int32_t PickStepPairs(const uint8_t* row, uint8_t* out, int32_t pairs, int32_t first, int32_t step, int32_t end) {
  if (step < 2 || step > 8) return 0;
  // Eight pairs read 7 * step + 2 bytes.
  const int32_t windows = (7 * step + 17) / 16;
  uint8_t lanes[16];
  for (int i = 0; i < 8; ++i) lanes[2 * i] = static_cast<uint8_t>(i * step), lanes[2 * i + 1] = static_cast<uint8_t>(i * step + 1);
  const uint8x16_t idx = vld1q_u8(lanes);
  int32_t k = 0;
  for (; k + 8 <= pairs && first + step * k + 16 * windows <= end; k += 8)
    vst1q_u8(out + 2 * k, PickFromWindow(row + first + step * k, windows, idx));
  return k;
}

}  // namespace mcv_neon
