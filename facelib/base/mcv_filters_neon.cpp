/*
 * Works through rows of the box, binomial and Gaussian filters in whole NEON vectors. Apart from
 * the binomial row, which finishes its own tail, the row functions stop at the last full vector
 * and return the index of the first element not yet written, so the caller must finish from there.
 * The Gaussian rows for 16-bit samples sum in integer lanes, weigh in single precision, then pass
 * through truncation, rounding and narrowing in that order. The float rows only weigh and rescale.
 * Nothing is kept between calls except what the caller's own arrays hold.
 */
#include "mcv_rows_neon.h"

#include "mcv_gauss_kernel.h"
#include "rt31_neon.h"

namespace mcv_neon {

using rt31_neon::NarrowLowBytes;
using rt31_neon::WidenHigh;
using rt31_neon::WidenLow;

namespace {

// Interleaving with zero puts an empty halfword above each sample, so the pair read as one 32-bit
// lane is the zero-extended value: 0x1234 becomes 0x00001234.
inline uint32x4_t WidenLow32(uint16x8_t v) { return vreinterpretq_u32_u16(vzipq_u16(v, vdupq_n_u16(0)).val[0]); }
inline uint32x4_t WidenHigh32(uint16x8_t v) { return vreinterpretq_u32_u16(vzipq_u16(v, vdupq_n_u16(0)).val[1]); }

// Takes the even halfwords, which are the low 16 bits of each lane. The upper bits are dropped
// without saturation, so values must already be limited to 65535.
inline uint16x8_t NarrowLowHalves(uint32x4_t lo, uint32x4_t hi) {
  return vuzpq_u16(vreinterpretq_u16_u32(lo), vreinterpretq_u16_u32(hi)).val[0];
}

// Truncation of non-negative floats below 2^32 to u32, through signed
// conversions only: values from 2^31 up lose 2^31 exactly first.
inline uint32x4_t TruncToU32(float32x4_t v) {
  // The signed conversion saturates at 2^31 - 1, hence the split. For 3000000000 the lane converts
  // 852516352 and then gets 0x80000000 added back, giving 3000000000 again.
  const float32x4_t big = vdupq_n_f32(2147483648.0f);
  const uint32x4_t high = vcgeq_f32(v, big);
  const float32x4_t low = vbslq_f32(high, vsubq_f32(v, big), v);
  const uint32x4_t t = vreinterpretq_u32_s32(vcvtq_s32_f32(low));
  return vaddq_u32(t, vandq_u32(high, vdupq_n_u32(0x80000000u)));
}

// c * w0, then + p1 * w1, + p2 * w2, + p3 * w3, each product and sum rounded.
inline float32x4_t Weigh7(float32x4_t c, float32x4_t p1, float32x4_t p2, float32x4_t p3) {
  float32x4_t acc = vmulq_f32(c, vdupq_n_f32(mcv_gauss::kTap0));
  acc = vaddq_f32(acc, vmulq_f32(p1, vdupq_n_f32(mcv_gauss::kTap1)));
  acc = vaddq_f32(acc, vmulq_f32(p2, vdupq_n_f32(mcv_gauss::kTap2)));
  return vaddq_f32(acc, vmulq_f32(p3, vdupq_n_f32(mcv_gauss::kTap3)));
}

// (t + 32768) >> 16 limited to 65535, in 32-bit lanes; t + 32768 may carry past
// 32 bits, which the limit absorbs.
inline uint32x4_t RoundShift16(uint32x4_t t) {
  // Unsigned wrap shows as a sum smaller than its input: 4294967040 + 32768 becomes 32512, whose
  // shifted value is 0, and the carried mask then forces the lane to 65535.
  const uint32x4_t sum = vaddq_u32(t, vdupq_n_u32(32768));
  const uint32x4_t carried = vcltq_u32(sum, t);
  return vorrq_u32(vminq_u32(vshrq_n_u32(sum, 16), vdupq_n_u32(65535)), vandq_u32(carried, vdupq_n_u32(65535)));
}

// Sums of the window's samples by sorted distance pair, visited row by row as
// the portable form visits them, then the weighted total.
template <typename Lanes, typename Load, typename Add, typename ToFloat>
float32x4_t Direct7Four(Lanes zero, Load load, Add add, ToFloat to_float) {
  // Only entries with first index <= second are filled, because GroupOf sorts the two distances.
  // That leaves ten used groups, one for each entry of kWeights2D.
  Lanes group[4][4];
  for (auto& row : group)
    for (Lanes& g : row) g = zero;
  for (int dy = -3; dy <= 3; ++dy) {
    for (int dx = -3; dx <= 3; ++dx) {
      int a, b;
      mcv_gauss::GroupOf(dy, dx, &a, &b);
      group[a][b] = add(group[a][b], load(dy, dx));
    }
  }
  float32x4_t acc = vdupq_n_f32(0.0f);
  // Float addition depends on order, so the products are added in table order, as the scalar loop
  // in Direct7x7 does.
  for (const mcv_gauss::Weight2D& g : mcv_gauss::kWeights2D) acc = vaddq_f32(acc, vmulq_f32(to_float(group[g.a][g.b]), vdupq_n_f32(g.w)));
  return acc;
}

}  // namespace

// c is the first output's centre, and three rows and three columns around every output must be
// readable. With c = s + 3 and n = w - 6, the furthest load ends exactly at the last element of
// the row.
int32_t Direct7Row(const float* c, int32_t w, float* out, int32_t n) {
  int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const float32x4_t acc = Direct7Four(
        vdupq_n_f32(0.0f), [&](int dy, int dx) { return vld1q_f32(c + static_cast<int64_t>(dy) * w + x + dx); },
        [](float32x4_t a, float32x4_t b) { return vaddq_f32(a, b); }, [](float32x4_t v) { return v; });
    // The factor is 1/65536 and undoes the scale of the weights.
    vst1q_f32(out + x, vmulq_f32(acc, vdupq_n_f32(1.52587890625e-05f)));
  }
  return x;
}

int32_t Direct7Row(const uint16_t* c, int32_t w, uint16_t* out, int32_t n) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    uint32x4_t r[2];
    // Eight samples need two sets of four 32-bit lanes, so the whole window is walked once for the
    // low half and once for the high half. A group has at most eight members, so its sum is at
    // most 524280 and converts to float exactly.
    for (int32_t h = 0; h < 2; ++h) {
      auto load = [&](int dy, int dx) {
        const uint16x8_t v = vld1q_u16(c + static_cast<int64_t>(dy) * w + x + dx);
        return h == 0 ? WidenLow32(v) : WidenHigh32(v);
      };
      const float32x4_t acc = Direct7Four(
          vdupq_n_u32(0), load, [](uint32x4_t a, uint32x4_t b) { return vaddq_u32(a, b); },
          [](uint32x4_t v) { return vcvtq_f32_u32(v); });
      r[h] = RoundShift16(TruncToU32(acc));
    }
    vst1q_u16(out + x, NarrowLowHalves(r[0], r[1]));
  }
  return x;
}

// Slides a box filter down one row. cols must hold the window's column totals without the incoming
// row; the add row goes in, the output is taken from that full total, and the drop row comes out,
// ready for the next call. scale is a fixed-point reciprocal with 23 fraction bits: a total of 900
// with scale 932068 gives 838861200 >> 23 = 100.
int32_t BoxColumns(uint32_t* cols, const uint16_t* add, const uint16_t* drop, uint8_t* out,
                   int32_t n, uint32_t scale) {
  const uint32x4_t sv = vdupq_n_u32(scale);
  int32_t x = 0;
  // total * scale stays below 255 * 2^23: the product fits in 32 bits.
  for (; x + 16 <= n; x += 16) {
    uint16x8_t outs[2];
    for (int32_t h = 0; h < 2; ++h) {
      const uint16x8_t a = vld1q_u16(add + x + 8 * h), d = vld1q_u16(drop + x + 8 * h);
      uint32_t* c = cols + x + 8 * h;
      const uint32x4_t t0 = vaddq_u32(vld1q_u32(c), WidenLow32(a));
      const uint32x4_t t1 = vaddq_u32(vld1q_u32(c + 4), WidenHigh32(a));
      outs[h] = NarrowLowHalves(vshrq_n_u32(rt31_neon::MulLo32(t0, sv), 23), vshrq_n_u32(rt31_neon::MulLo32(t1, sv), 23));
      vst1q_u32(c, vsubq_u32(t0, WidenLow32(d)));
      vst1q_u32(c + 4, vsubq_u32(t1, WidenHigh32(d)));
    }
    vst1q_u8(out + x, NarrowLowBytes(outs[0], outs[1]));
  }
  return x;
}

// Continues a running sum of 2r + 1 bytes: sums[x] = sums[x - 1] + row[x + r] - row[x - 1 - r]. It
// needs sums[x - 1] already filled, x - 1 - r >= 0, and row readable up to end + r - 1. The result
// is an absolute position, not a count from the starting x.
int32_t BoxRowSumMiddle(const uint8_t* row, uint16_t* sums, int32_t x, int32_t end, int32_t r) {
  const uint16x8_t zero = vdupq_n_u16(0);
  uint16x8_t carry = vdupq_n_u16(sums[x - 1]);
  // Each lane's change is prefix-summed across the vector in three shifted adds.
  auto prefix = [&](uint16x8_t d) {
    // Shifts by one, two and four lanes double the span each time: eight ones become 1,2,2,2...,
    // then 1,2,3,4,4..., then 1 to 8.
    d = vaddq_u16(d, vextq_u16(zero, d, 7));
    d = vaddq_u16(d, vextq_u16(zero, d, 6));
    d = vaddq_u16(d, vextq_u16(zero, d, 4));
    const uint16x8_t out = vaddq_u16(d, carry);
    carry = vdupq_lane_u16(vget_high_u16(out), 3);  // stays in the vector unit
    return out;
  };
  for (; x + 16 <= end; x += 16) {
    const uint8x16_t in = vld1q_u8(row + x + r), out = vld1q_u8(row + x - 1 - r);
    // Negative differences wrap modulo 65536 and cancel again in the running sum. The low half
    // must go first, since each prefix call replaces the carry that the next one starts from.
    vst1q_u16(sums + x, prefix(vsubq_u16(WidenLow(in), WidenLow(out))));
    vst1q_u16(sums + x + 8, prefix(vsubq_u16(WidenHigh(in), WidenHigh(out))));
  }
  return x;
}

// Serves both passes: five neighbouring rows for the vertical one, five views of one row shifted
// by one element for the horizontal one. The weighted sum is at most 16 * 255 = 4080, so 16-bit
// lanes cannot overflow, and the shift truncates rather than rounds.
void Binomial5Row(const uint8_t* a, const uint8_t* b, const uint8_t* c, const uint8_t* e,
                  const uint8_t* f, uint8_t* out, int32_t n) {
  // a + 4 b + 6 c + 4 e + f as (a + f) + 4 (b + c + e) + 2 c: shifts and adds only.
  auto taps = [](uint16x8_t ra, uint16x8_t rb, uint16x8_t rc, uint16x8_t re, uint16x8_t rf) {
    const uint16x8_t inner = vaddq_u16(vaddq_u16(rb, re), rc);
    const uint16x8_t s = vaddq_u16(vaddq_u16(ra, rf), vshlq_n_u16(inner, 2));
    return vshrq_n_u16(vaddq_u16(s, vshlq_n_u16(rc, 1)), 4);
  };
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const uint8x16_t va = vld1q_u8(a + x), vb = vld1q_u8(b + x), vc = vld1q_u8(c + x),
                     ve = vld1q_u8(e + x), vf = vld1q_u8(f + x);
    vst1q_u8(out + x, NarrowLowBytes(taps(WidenLow(va), WidenLow(vb), WidenLow(vc), WidenLow(ve), WidenLow(vf)),
                                     taps(WidenHigh(va), WidenHigh(vb), WidenHigh(vc), WidenHigh(ve), WidenHigh(vf))));
  }
  for (; x < n; ++x) out[x] = static_cast<uint8_t>((a[x] + 4 * b[x] + 6 * c[x] + 4 * e[x] + f[x]) >> 4);
}

// v[3] is the centre and v[0] to v[6] run from one end of the taps to the other, either as rows or
// as shifted views of one row. Samples at equal distance are added before weighing, in the same
// order as the scalar Tap7.
int32_t Tap7Row(const float* const v[7], float* out, int32_t n) {
  int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    const float32x4_t p1 = vaddq_f32(vld1q_f32(v[2] + x), vld1q_f32(v[4] + x));
    const float32x4_t p2 = vaddq_f32(vld1q_f32(v[1] + x), vld1q_f32(v[5] + x));
    const float32x4_t p3 = vaddq_f32(vld1q_f32(v[0] + x), vld1q_f32(v[6] + x));
    vst1q_f32(out + x, vmulq_f32(Weigh7(vld1q_f32(v[3] + x), p1, p2, p3), vdupq_n_f32(1.52587890625e-05f)));
  }
  return x;
}

int32_t Tap7Row(const uint16_t* const v[7], uint16_t* out, int32_t n) {
  int32_t x = 0;
  // Pair sums of 16-bit samples are exact in 32-bit lanes and in single precision.
  for (; x + 8 <= n; x += 8) {
    uint32x4_t r[2];
    for (int32_t h = 0; h < 2; ++h) {
      auto lane = [&](int32_t i) {
        const uint16x8_t s = vld1q_u16(v[i] + x);
        return h == 0 ? WidenLow32(s) : WidenHigh32(s);
      };
      const float32x4_t p1 = vcvtq_f32_u32(vaddq_u32(lane(2), lane(4)));
      const float32x4_t p2 = vcvtq_f32_u32(vaddq_u32(lane(1), lane(5)));
      const float32x4_t p3 = vcvtq_f32_u32(vaddq_u32(lane(0), lane(6)));
      // The weighted total of 16-bit samples can pass 2^31, which is why it goes through
      // TruncToU32 rather than a plain signed conversion.
      r[h] = RoundShift16(TruncToU32(Weigh7(vcvtq_f32_u32(lane(3)), p1, p2, p3)));
    }
    vst1q_u16(out + x, NarrowLowHalves(r[0], r[1]));
  }
  return x;
}

}  // namespace mcv_neon
