// Luma edge sharpening after eye enlargement: a pixel whose cross gradient exceeds
// 5 is pushed away from a weighted mean of its neighbours up to three pixels away.
// The planar luma row has a 16-pixel vector form.
#include <algorithm>

#include "jvn_sample.h"
#include "jvn_simd.h"
#include "jvn_slimface.h"

namespace {

// Sharpens luma from a source into a destination or in place. Each exported entry fixes the layout
// and hands over to one routine, which copies a four-pixel border and sharpens the rest. The
// scalar code reads luma through an accessor that hides the packed byte order. Plain planes can go
// sixteen columns at a time through the vector form, and the scalar loop finishes the row from the
// column it returns. Both forms must keep the same test, weights and rounding.
struct LumaRows {
  const uint8_t* src;
  int32_t pitch;
  uint32_t format;  // 0 for a plain luma plane
  uint8_t At(int32_t x, int32_t y) const {
    const uint8_t* row = src + static_cast<int64_t>(y) * pitch;
    return format ? row[JvnPackedLumaOffset(format, x)] : row[x];
  }
};

// Reads three pixels to each side of x and two above and below y, so the caller must keep that
// margin. The gradients are joined by a bitwise OR, not a maximum: differences of 4 and 2 give 6
// and pass the test.
uint8_t SharpenPixel(const LumaRows& l, int32_t x, int32_t y, int32_t kq) {
  const int32_t c = l.At(x, y);
  const int32_t l1 = l.At(x - 1, y), r1 = l.At(x + 1, y), u1 = l.At(x, y - 1), d1 = l.At(x, y + 1);
  if ((std::abs(u1 - d1) | std::abs(l1 - r1)) <= 5) return static_cast<uint8_t>(c);
  const int32_t ring2 = l.At(x - 2, y) + l.At(x + 2, y) + l.At(x, y - 2) + l.At(x, y + 2);
  const int32_t ring3 = l.At(x - 3, y) + l.At(x + 3, y);
  // The weights sum to zero (14 - 8 - 4 - 2), so flat areas stay unchanged. With every pixel at
  // 100 except l1 at 90, lap is 1400 - 780 - 400 - 200 = 20, and kq 293 adds 5860 >> 12 = 1.
  const int32_t lap = 14 * c - 2 * (l1 + r1 + u1 + d1) - ring2 - ring3;
  return static_cast<uint8_t>(std::clamp(c + ((kq * lap) >> 12), 0, 255));
}

// Columns 4 .. width - 5 of one planar row, 16 at a time; returns the first column
// left for the scalar form.
int32_t SharpenRowSimd(const uint8_t* s, int32_t pitch, uint8_t* d, int32_t width, int32_t kq) {
  int32_t x = 4;
  const int16x4_t k = vdup_n_s16(static_cast<int16_t>(kq));
  // A block ends at column width - 5 at the latest, so the loads shifted by 3 stay inside the row.
  for (; x + 16 <= width - 4; x += 16) {
    const uint8x16_t c = vld1q_u8(s + x);
    const uint8x16_t l1 = vld1q_u8(s + x - 1), r1 = vld1q_u8(s + x + 1);
    const uint8x16_t u1 = vld1q_u8(s + x - pitch), d1 = vld1q_u8(s + x + pitch);
    const uint8x16_t l2 = vld1q_u8(s + x - 2), r2 = vld1q_u8(s + x + 2);
    const uint8x16_t u2 = vld1q_u8(s + x - 2 * pitch), d2 = vld1q_u8(s + x + 2 * pitch);
    const uint8x16_t l3 = vld1q_u8(s + x - 3), r3 = vld1q_u8(s + x + 3);
    const uint8x16_t edge = vcgtq_u8(vorrq_u8(vabdq_u8(u1, d1), vabdq_u8(l1, r1)), vdupq_n_u8(5));
    uint8x16_t result;
    int16x8_t outHalf[2];
    for (int32_t h = 0; h < 2; ++h) {
      auto wide = [h](uint8x16_t v) {
        return vreinterpretq_s16_u16(h == 0 ? vmovl_u8(vget_low_u8(v)) : vmovl_u8(vget_high_u8(v)));
      };
      const int16x8_t cc = wide(c);
      int16x8_t lap = vmulq_n_s16(cc, 14);
      const int16x8_t ring1 = vaddq_s16(vaddq_s16(wide(l1), wide(r1)), vaddq_s16(wide(u1), wide(d1)));
      lap = vsubq_s16(lap, vshlq_n_s16(ring1, 1));
      lap = vsubq_s16(lap, vaddq_s16(vaddq_s16(wide(l2), wide(r2)), vaddq_s16(wide(u2), wide(d2))));
      lap = vsubq_s16(lap, vaddq_s16(wide(l3), wide(r3)));
      // The products need 32 bits, but lap stays within 3570 either way, so the shifted delta fits
      // 16 bits whenever kq does.
      const int32x4_t lo = vshrq_n_s32(vmull_s16(vget_low_s16(lap), k), 12);
      const int32x4_t hi = vshrq_n_s32(vmull_s16(vget_high_s16(lap), k), 12);
      const int16x8_t delta = vcombine_s16(vmovn_s32(lo), vmovn_s32(hi));
      outHalf[h] = vaddq_s16(cc, delta);
    }
    result = vcombine_u8(vqmovun_s16(outHalf[0]), vqmovun_s16(outHalf[1]));
    vst1q_u8(d + x, vbslq_u8(edge, result, c));
  }
  return x;
}

void Sharpen(const uint8_t* src, int32_t width, int32_t height, int32_t srcPitch, uint8_t* dst, int32_t dstPitch,
             float strength, uint32_t format) {
  if (!src || !dst || width <= 8 || height <= 8) return;
  // Q12 form of strength / 14, rounded: strength 1 gives 293.
  const int32_t kq = static_cast<int32_t>(strength * 4096 / 14 + 0.5f);
  const LumaRows l{src, srcPitch, format};
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* out = dst + static_cast<int64_t>(y) * dstPitch;
    auto put = [&](int32_t x, uint8_t v) { (format ? out[JvnPackedLumaOffset(format, x)] : out[x]) = v; };
    if (y < 4 || y >= height - 4) {
      for (int32_t x = 0; x < width; ++x) put(x, l.At(x, y));
      continue;
    }
    for (int32_t x = 0; x < 4; ++x) put(x, l.At(x, y));
    int32_t x = 4;
    // In place, the scalar form reads left and upper neighbours that are already sharpened, while
    // a vector block loads its columns before storing them, so the bytes would differ.
    if (!format && JvnSimdEnabled() && src != dst) {
      x = SharpenRowSimd(src + static_cast<int64_t>(y) * srcPitch, srcPitch, out, width, kq);
    }
    for (; x < width - 4; ++x) put(x, SharpenPixel(l, x, y, kq));
    for (x = width - 4; x < width; ++x) put(x, l.At(x, y));
  }
}

}  // namespace

extern "C" {

// Only luma bytes are written; a separate destination keeps whatever chroma it held.
void jvnSharpenEdge_YUYV(const uint8_t* src, int32_t width, int32_t height, int32_t srcPitch, uint8_t* dst,
                         int32_t dstPitch, float strength) {
  Sharpen(src, width, height, srcPitch, dst, dstPitch, strength, VSVL_PAF_YUYV);
}

void jvnSharpenEdge_YVYU(const uint8_t* src, int32_t width, int32_t height, int32_t srcPitch, uint8_t* dst,
                         int32_t dstPitch, float strength) {
  Sharpen(src, width, height, srcPitch, dst, dstPitch, strength, VSVL_PAF_Y1VY0U);
}

void jvnSharpenEdge_YUVPlanar(const uint8_t* src, int32_t width, int32_t height, int32_t srcPitch, uint8_t* dst,
                              int32_t dstPitch, float strength) {
  Sharpen(src, width, height, srcPitch, dst, dstPitch, strength, 0);
}

}  // extern "C"
