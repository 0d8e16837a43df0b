#include "rt31_arith_neon.h"

#include "rt31_neon.h"

namespace rt31_arith_neon {

namespace {

// Signed bytes widened to 32-bit lanes: sign words interleaved with the values.
struct Wide16 {
  int32x4_t v[4];
};

inline Wide16 Widen(int8x16_t b) {
  const int8x16x2_t h = vzipq_s8(b, vshrq_n_s8(b, 7));
  const int16x8_t lo = vreinterpretq_s16_s8(h.val[0]), hi = vreinterpretq_s16_s8(h.val[1]);
  const int16x8x2_t l = vzipq_s16(lo, vshrq_n_s16(lo, 15)), u = vzipq_s16(hi, vshrq_n_s16(hi, 15));
  return {{vreinterpretq_s32_s16(l.val[0]), vreinterpretq_s32_s16(l.val[1]),
           vreinterpretq_s32_s16(u.val[0]), vreinterpretq_s32_s16(u.val[1])}};
}

// Lanes already clamped to -128..127: their low bytes, in order.
inline int8x16_t Narrow(const int32x4_t v[4]) {
  const int16x8_t lo = vuzpq_s16(vreinterpretq_s16_s32(v[0]), vreinterpretq_s16_s32(v[1])).val[0];
  const int16x8_t hi = vuzpq_s16(vreinterpretq_s16_s32(v[2]), vreinterpretq_s16_s32(v[3])).val[0];
  return vuzpq_s8(vreinterpretq_s8_s16(lo), vreinterpretq_s8_s16(hi)).val[0];
}

template <int Shift>
inline int8x16_t Scale16(int8x16_t b, int32x4_t factor) {
  const int32x4_t round = vdupq_n_s32(1 << (Shift - 1)), lo = vdupq_n_s32(-128), hi = vdupq_n_s32(127);
  Wide16 w = Widen(b);
  // v * factor wraps as the portable rule's product does: unsigned lanes.
  for (int32x4_t& v : w.v) {
    const uint32x4_t p = rt31_neon::MulAddLo32(vreinterpretq_u32_s32(round), vreinterpretq_u32_s32(v), vreinterpretq_u32_s32(factor));
    v = vminq_s32(vmaxq_s32(vshrq_n_s32(vreinterpretq_s32_u32(p), Shift), lo), hi);
  }
  return Narrow(w.v);
}

}  // namespace

void SubtractRow(const uint8_t* a, const uint8_t* b, int8_t* out, int32_t n) {
  int32_t x = 0;
  // Only one of the two saturated differences is non-zero; each is limited to
  // what the signed result can hold.
  for (; x + 16 <= n; x += 16) {
    const uint8x16_t va = vld1q_u8(a + x), vb = vld1q_u8(b + x);
    const uint8x16_t up = vminq_u8(vqsubq_u8(va, vb), vdupq_n_u8(127));
    const uint8x16_t down = vminq_u8(vqsubq_u8(vb, va), vdupq_n_u8(128));
    vst1q_s8(out + x, vreinterpretq_s8_u8(vsubq_u8(up, down)));
  }
  for (; x < n; ++x) {
    const int32_t d = a[x] - b[x];
    out[x] = static_cast<int8_t>(d < -128 ? -128 : d > 127 ? 127 : d);
  }
}

void AddRow(const uint8_t* a, const int8_t* b, uint8_t* out, int32_t n) {
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const int8x16_t vb = vld1q_s8(b + x);
    const uint8x16_t up = vreinterpretq_u8_s8(vmaxq_s8(vb, vdupq_n_s8(0)));
    // -(-128) wraps to the byte 0x80, which is 128 as an unsigned byte.
    const uint8x16_t down = vreinterpretq_u8_s8(vnegq_s8(vminq_s8(vb, vdupq_n_s8(0))));
    vst1q_u8(out + x, vqsubq_u8(vqaddq_u8(vld1q_u8(a + x), up), down));
  }
  for (; x < n; ++x) {
    const int32_t v = a[x] + b[x];
    out[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

int32_t ScaleRow(const int8_t* src, int8_t* out, int32_t limit, int32_t factor, int32_t shift) {
  const int32x4_t f = vdupq_n_s32(factor);
  int32_t x = 0;
  for (; x + 16 <= limit; x += 16)
    vst1q_s8(out + x, shift == 6 ? Scale16<6>(vld1q_s8(src + x), f) : Scale16<8>(vld1q_s8(src + x), f));
  if (x + 8 <= limit) {
    // Eight more: the upper half of the vector repeats them and is not stored.
    const int8x8_t h = vld1_s8(src + x);
    const int8x16_t v = shift == 6 ? Scale16<6>(vcombine_s8(h, h), f) : Scale16<8>(vcombine_s8(h, h), f);
    vst1_s8(out + x, vget_low_s8(v));
    x += 8;
  }
  return x;
}

int32_t ScaleRowU8(const uint8_t* src, uint8_t* out, int32_t n, int32_t factor) {
  const int32x4_t f = vdupq_n_s32(factor), round = vdupq_n_s32(128), lo = vdupq_n_s32(0), hi = vdupq_n_s32(255);
  const uint16x8_t zero = vdupq_n_u16(0);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const uint8x16_t b = vld1q_u8(src + x);
    const uint16x8x2_t l = vzipq_u16(rt31_neon::WidenLow(b), zero), u = vzipq_u16(rt31_neon::WidenHigh(b), zero);
    int32x4_t v[4] = {vreinterpretq_s32_u16(l.val[0]), vreinterpretq_s32_u16(l.val[1]),
                      vreinterpretq_s32_u16(u.val[0]), vreinterpretq_s32_u16(u.val[1])};
    for (int32x4_t& e : v) {
      const uint32x4_t p = rt31_neon::MulAddLo32(vreinterpretq_u32_s32(round), vreinterpretq_u32_s32(e), vreinterpretq_u32_s32(f));
      e = vminq_s32(vmaxq_s32(vshrq_n_s32(vreinterpretq_s32_u32(p), 8), lo), hi);
    }
    vst1q_u8(out + x, vreinterpretq_u8_s8(Narrow(v)));
  }
  return x;
}

uint32_t AbsSumRow(const int8_t* p, int32_t n) {
  uint32x4_t acc = vdupq_n_u32(0);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    // |-128| wraps to the byte 0x80, which is 128 as an unsigned byte.
    const uint8x16_t a = vreinterpretq_u8_s8(vabsq_s8(vld1q_s8(p + x)));
    acc = vpadalq_u16(acc, vpaddlq_u8(a));
  }
  uint32_t sum = vgetq_lane_u32(acc, 0) + vgetq_lane_u32(acc, 1) + vgetq_lane_u32(acc, 2) + vgetq_lane_u32(acc, 3);
  for (; x < n; ++x) sum += static_cast<uint32_t>(p[x] < 0 ? -p[x] : p[x]);
  return sum;
}

}  // namespace rt31_arith_neon
