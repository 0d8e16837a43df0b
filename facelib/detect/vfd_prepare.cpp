// Detector image preparation: the working grey image and the skin-coverage
// mask from the caller's image, the per-scale reduction, the verification
// patch, and the small image helpers of the same family.
#include <stddef.h>
#include <string.h>

#include "vfd_engine.h"

namespace {

// One resampling tap in 16.16 fixed point: the source pair and the fraction.
struct Tap {
  // i0 and i1 are sample indices, not byte offsets, so callers multiply them by their own stride.
  // The weight a belongs to i1 and runs from 0 to 65536 inclusive; 65536 selects i1 alone.
  int32_t i0, i1, a;
};

// Source pair of a 16.16 position over n samples: before the first sample the
// first pixel, at or beyond the last sample the last pixel.
inline Tap TapOf(int64_t p, int32_t n) {
  // A single sample is its own neighbour, so both indices stay 0 and no second sample is read.
  if (n <= 1) return {0, 0, 0};
  if (p < 0) return {0, 1, 0};
  int64_t i = p >> 16;
  // The last pair with full weight yields exactly the last sample while keeping i0 + 1 inside the
  // plane. With n = 10, position 9.5 becomes {8, 9, 65536}.
  if (i >= n - 1) return {n - 2, n - 1, 65536};
  return {(int32_t)i, (int32_t)i + 1, (int32_t)(p & 0xFFFF)};
}

inline int32_t Lerp16(int32_t a, int32_t p0, int32_t p1) {
  // The shift rounds down. With a = 16384, p0 = 10 and p1 = 13 the sum is 704512, or 10.75, and
  // the result is 10.
  return (int32_t)(((int64_t)a * (p1 - p0) + (int64_t)p0 * 65536) >> 16);
}

// Source position of output sample 0 when pixel centres are aligned: half a step minus half a
// pixel. Step 98304 (1.5) gives 16384, or 0.25; step 65536 gives 0; smaller steps give a negative
// start, which TapOf maps to the first pixel.
inline int64_t Start(uint32_t step) { return (int64_t)(step >> 1) - 32768; }

// Bilinear 16.16 reduction of one plane whose samples lie `stride` bytes apart.
void ResamplePlane(uint8_t* dst, int32_t dpitch, int32_t dw, int32_t dh, const uint8_t* src,
                   int32_t spitch, int32_t stride, int32_t sw, int32_t sh, uint32_t step) {
  const int64_t s0 = Start(step);
  for (int32_t i = 0; i < dh; i++) {
    Tap ty = TapOf(s0 + (int64_t)i * step, sh);
    const uint8_t* r0 = src + (ptrdiff_t)ty.i0 * spitch;
    const uint8_t* r1 = src + (ptrdiff_t)ty.i1 * spitch;
    uint8_t* out = dst + (ptrdiff_t)i * dpitch;
    for (int32_t j = 0; j < dw; j++) {
      Tap tx = TapOf(s0 + (int64_t)j * step, sw);
      // Both rows are blended across and truncated before the blend down the column. Swapping the
      // passes or carrying more bits would change output values by rounding.
      int32_t h0 = Lerp16(tx.a, r0[tx.i0 * stride], r0[tx.i1 * stride]);
      int32_t h1 = Lerp16(tx.a, r1[tx.i0 * stride], r1[tx.i1 * stride]);
      out[j] = (uint8_t)Lerp16(ty.a, h0, h1);
    }
  }
}

// Chroma value at a 16.16 position of a plane whose samples lie `stride` apart.
inline int32_t Sample2D(const uint8_t* plane, int32_t pitch, int32_t stride, Tap tx, Tap ty) {
  const uint8_t* r0 = plane + (ptrdiff_t)ty.i0 * pitch;
  const uint8_t* r1 = plane + (ptrdiff_t)ty.i1 * pitch;
  int32_t h0 = Lerp16(tx.a, r0[tx.i0 * stride], r0[tx.i1 * stride]);
  int32_t h1 = Lerp16(tx.a, r1[tx.i0 * stride], r1[tx.i1 * stride]);
  return Lerp16(ty.a, h0, h1);
}

inline void MaskOut(VfImage* mask, int32_t u, int32_t v) {
  // Mask pixels are only ever cleared here, so the mask must hold its "keep" value beforehand. The
  // bounds test matters for odd working sizes: with W0 = 33 and a mask 16 wide, grey column 32
  // maps to u = 16, one past the row.
  if (u < mask->width && v < mask->height) mask->imageData[(ptrdiff_t)v * mask->widthStep + u] = 0;
}

// Skin mask from two chroma planes or one interleaved plane at half width and
// half height (offsets of Cb and Cr within a sample, samples `stride` apart).
void MaskFrom420(VfImage* mask, const uint8_t* cb, const uint8_t* cr, int32_t pitch_b,
                 int32_t pitch_r, int32_t stride, int32_t cw, int32_t ch, uint32_t step) {
  // Chroma and mask are both half the size of their luma counterparts, so the luma step and start
  // serve unchanged here.
  const int64_t s0 = Start(step);
  for (int32_t v = 0; v < mask->height; v++) {
    Tap ty = TapOf(s0 + (int64_t)v * step, ch);
    for (int32_t u = 0; u < mask->width; u++) {
      Tap tx = TapOf(s0 + (int64_t)u * step, cw);
      if (!FDIsSkin(Sample2D(cb, pitch_b, stride, tx, ty), Sample2D(cr, pitch_r, stride, tx, ty)))
        MaskOut(mask, u, v);
    }
  }
}

// Interleaved chroma at half width and full height (bytes Cb, Cr per pair).
void MaskFrom422LP(VfImage* mask, const uint8_t* plane, int32_t pitch, int32_t cw, int32_t h,
                   uint32_t step) {
  const int64_t s0 = Start(step);
  for (int32_t v = 0; v < mask->height; v++) {
    // The chroma has full height but a mask row stands for two grey rows, so row v samples where
    // grey row 2v does. At step 98304, v = 1 lies at 16384 + 196608 = 212992, which is row 3.25.
    Tap ty = TapOf(s0 + 2 * (int64_t)v * step, h);
    for (int32_t u = 0; u < mask->width; u++) {
      Tap tx = TapOf(s0 + (int64_t)u * step, cw);
      if (!FDIsSkin(Sample2D(plane, pitch, 2, tx, ty), Sample2D(plane + 1, pitch, 2, tx, ty)))
        MaskOut(mask, u, v);
    }
  }
}

// Planar chroma at half width and full height: across the row the position
// p = (s0 >> 1) + u (step >> 1) interpolates the bytes 2[p] and 2[p] + 1.
void MaskFrom422P(VfImage* mask, const uint8_t* cb, const uint8_t* cr, int32_t pitch_b,
                  int32_t pitch_r, int32_t cw, int32_t h, uint32_t step) {
  const int64_t s0 = Start(step);
  for (int32_t v = 0; v < mask->height; v++) {
    Tap ty = TapOf(s0 + 2 * (int64_t)v * step, h);
    for (int32_t u = 0; u < mask->width; u++) {
      // Each whole unit of p covers two chroma bytes, so the pair always starts at an even index.
      // At step 98304, u = 2 gives p = 8192 + 98304 = 106496: k = 2 and a = 40960, a blend of
      // bytes 2 and 3.
      int64_t p = (s0 >> 1) + (int64_t)u * (step >> 1);
      Tap tx;
      int64_t k = 2 * (p >> 16);
      if (cw < 2)
        tx = {0, 0, 0};
      else if (k + 1 > cw - 1)
        tx = {cw - 2, cw - 1, 65536};
      else
        tx = {(int32_t)k, (int32_t)k + 1, (int32_t)(p & 0xFFFF)};
      if (!FDIsSkin(Sample2D(cb, pitch_b, 1, tx, ty), Sample2D(cr, pitch_r, 1, tx, ty)))
        MaskOut(mask, u, v);
    }
  }
}

// Packed 4:2:2 (Y0 Cb Y1 Cr): grey image and, on even rows and columns, the
// skin test of the chroma interpolated between neighbouring 4-byte groups.
void GreyAndMaskYUYV(uint8_t* dst, int32_t dpitch, int32_t dw, int32_t dh, const uint8_t* src,
                     int32_t spitch, int32_t sw, int32_t sh, uint32_t step, VfImage* mask) {
  const int64_t s0 = Start(step);
  for (int32_t i = 0; i < dh; i++) {
    Tap ty = TapOf(s0 + (int64_t)i * step, sh);
    const uint8_t* r0 = src + (ptrdiff_t)ty.i0 * spitch;
    const uint8_t* r1 = src + (ptrdiff_t)ty.i1 * spitch;
    uint8_t* out = dst + (ptrdiff_t)i * dpitch;
    const bool even = (i & 1) == 0;
    for (int32_t j = 0; j < dw; j++) {
      int64_t p = s0 + (int64_t)j * step;
      Tap tx = TapOf(p, sw);
      // On even rows a position at or beyond the last but one pixel takes that pixel, while odd
      // rows may still reach the last one. With sw = 42, position 40.5 becomes {39, 40, 65536}.
      // The chroma below uses the same tap, so it is affected too.
      if (even && sw >= 3 && p >= 0 && (p >> 16) >= sw - 2) tx = {sw - 3, sw - 2, 65536};
      // Luma occupies the even bytes of the packed row, hence the factor 2.
      int32_t h0 = Lerp16(tx.a, r0[2 * tx.i0], r0[2 * tx.i1]);
      int32_t h1 = Lerp16(tx.a, r1[2 * tx.i0], r1[2 * tx.i1]);
      out[j] = (uint8_t)Lerp16(ty.a, h0, h1);
      // Only even rows and columns have a mask pixel. Rows narrower than four pixels skip the skin
      // test, and the mask keeps what it held.
      if (!even || (j & 1) || sw < 4) continue;
      int32_t g = 4 * (tx.i0 / 2);  // the row holds (sw + 1) / 2 whole groups: keep the next one inside, aligned
      if (g + 7 >= 4 * ((sw + 1) / 2)) g = 4 * ((sw + 1) / 2) - 8;
      // The luma fraction is reused as the weight between chroma groups. Positions 4.25 and 5.25
      // therefore both blend groups 2 and 3 with a quarter of the latter.
      int32_t a = tx.a;
      // Within two neighbouring groups, bytes 1 and 5 are the Cb pair and bytes 3 and 7 the Cr
      // pair.
      int32_t cb = Lerp16(ty.a, Lerp16(a, r0[g + 1], r0[g + 5]), Lerp16(a, r1[g + 1], r1[g + 5]));
      int32_t cr = Lerp16(ty.a, Lerp16(a, r0[g + 3], r0[g + 7]), Lerp16(a, r1[g + 3], r1[g + 7]));
      if (!FDIsSkin(cb, cr)) MaskOut(mask, j / 2, i / 2);
    }
  }
}

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace

extern "C" {

// Resamples each channel first and converts afterwards, giving grey for every pixel and a skin
// decision for every second one in both directions. The mask must be filled with 1 by the caller,
// since failing pixels are only cleared.
void B8G8R8ToYUV420_Bistretch(uint8_t* grey, int32_t grey_pitch, int32_t W0, int32_t H0,
                              const uint8_t* bgr, int32_t pitch, int32_t src_w, int32_t src_h,
                              VfImage* mask, uint32_t step) {
  const int64_t s0 = Start(step);
  for (int32_t i = 0; i < H0; i++) {
    Tap ty = TapOf(s0 + (int64_t)i * step, src_h);
    const uint8_t* r0 = bgr + (ptrdiff_t)ty.i0 * pitch;
    const uint8_t* r1 = bgr + (ptrdiff_t)ty.i1 * pitch;
    uint8_t* out = grey + (ptrdiff_t)i * grey_pitch;
    for (int32_t j = 0; j < W0; j++) {
      Tap tx = TapOf(s0 + (int64_t)j * step, src_w);
      int32_t c[3];
      for (int k = 0; k < 3; k++) {
        int32_t h0 = Lerp16(tx.a, r0[3 * tx.i0 + k], r0[3 * tx.i1 + k]);
        int32_t h1 = Lerp16(tx.a, r1[3 * tx.i0 + k], r1[3 * tx.i1 + k]);
        c[k] = Lerp16(ty.a, h0, h1);
      }
      const int32_t B = c[0], G = c[1], R = c[2];
      // The weights add up to 1024, so equal channels keep their value and Y stays within 0 to
      // 255.
      const int32_t Y = (117 * B + 601 * G + 306 * R) >> 10;
      out[j] = (uint8_t)Y;
      if ((i & 1) || (j & 1)) continue;
      // 131072 is 128 in 10-bit fixed point, the neutral chroma. Pure blue (255, 0, 0) has Y = 29,
      // which gives Cb = (226 * 578 + 131072) >> 10 = 255, and Cr = 107 from the next line.
      int32_t cb = Clamp255(((B - Y) * 578 + 131072) >> 10);
      int32_t cr = Clamp255(((R - Y) * 730 + 131072) >> 10);
      if (!FDIsSkin(cb, cr)) MaskOut(mask, j / 2, i / 2);
    }
  }
}

// Works in two modes. A call with first nonzero builds the working grey image and mask from the
// caller's input; later calls with first zero reduce that grey image by e->f into levels[0]. The
// first mode must therefore run before the second for each new input.
void ZoomFDAndToGray_YUV422(FDEngine* e, FDFaceList*, int32_t first) {
  VfImage* grey = e->grey;
  if (!first) {
    // The factor passes through single precision before becoming a rounded 16.16 step; 1.2 gives
    // 78643. Dropping the float cast may alter the step and shift sample positions.
    const uint32_t step = (uint32_t)((double)(float)e->f * 65536.0 + 0.5);
    VfImage* cur = e->levels[0];
    ResamplePlane(cur->imageData, cur->widthStep, e->cur_w, e->cur_h, grey->imageData,
                  grey->widthStep, 1, e->W0, e->H0, step);
    return;
  }
  VfImage* mask = e->mask;
  // The mask samplers write only zeros, so every pixel must start at 1. Filling row by row leaves
  // the padding alone, and doing it before the format switch means an unhandled format still ends
  // with an all-1 mask.
  for (int32_t v = 0; v < mask->height; v++)
    memset(mask->imageData + (ptrdiff_t)v * mask->widthStep, 1, (size_t)mask->width);
  const VSVL_OFFSCREEN* in = e->input;
  const uint32_t step = (uint32_t)((double)e->ratio * 65536.0 + 0.5);
  const int32_t w = e->input_width, h = e->input_height;
  uint8_t* const* P = in->ppu8Plane;
  const int32_t* S = in->pi32Pitch;
  switch (e->input_format) {
    case 0x201:
      // The packed formats produce grey and mask in one pass and return. The planar ones take
      // their grey from plane 0 and go on to the second switch for the chroma.
      B8G8R8ToYUV420_Bistretch(grey->imageData, grey->widthStep, e->W0, e->H0, P[0], S[0], w, h,
                               mask, step);
      return;
    case 0x501:
      GreyAndMaskYUYV(grey->imageData, grey->widthStep, e->W0, e->H0, P[0], S[0], w, h, step,
                      mask);
      return;
    case 0x601:
    case 0x603:
    case 0x801:
    case 0x802:
    case 0x803:
      ResamplePlane(grey->imageData, grey->widthStep, e->W0, e->H0, P[0], S[0], 1, w, h, step);
      break;
    default:
      return;
  }
  // Only the five planar formats reach this point, which is why the default can stand for 0x603. A
  // format added to the switch above needs its own case here, or its chroma would be read as two
  // separate planes.
  switch (e->input_format) {
    case 0x601:
      MaskFrom420(mask, P[1], P[2], S[1], S[2], 1, w / 2, h / 2, step);
      break;
    case 0x801:
      MaskFrom420(mask, P[1], P[1] + 1, S[1], S[1], 2, w / 2, h / 2, step);
      break;
    case 0x802:
      // Same layout as 0x801 with the two chroma bytes exchanged, so only the starting offsets
      // swap.
      MaskFrom420(mask, P[1] + 1, P[1], S[1], S[1], 2, w / 2, h / 2, step);
      break;
    case 0x803:
      MaskFrom422LP(mask, P[1], S[1], w / 2, h, step);
      break;
    default:  // 0x603
      MaskFrom422P(mask, P[1], P[2], S[1], S[2], w / 2, h, step);
      break;
  }
}

// Cuts a pw x ph patch centred on (cx, cy) out of the source, F source pixels per patch pixel,
// with positions in 10-bit fixed point. An empty source leaves the patch untouched.
void ZoomFDYUV420Y_bilinear_rect(uint8_t* patch, int32_t patch_pitch, const uint8_t* src,
                                 int32_t src_pitch, int32_t src_w, int32_t src_h, int32_t pw,
                                 int32_t ph, float F, int32_t cx, int32_t cy) {
  if (src_w < 1 || src_h < 1) return;
  const int32_t s = (int32_t)(F * 1024.0f);
  // The half-window is rounded to whole pixels before it is subtracted. For F = 1.5, pw = 16 and
  // cx = 20 it is 12, so x0 is 8 pixels; the centre offset added in the loop puts the first sample
  // at 8.25.
  const int64_t x0 = ((int64_t)cx - (((int64_t)s * (pw >> 1) + 512) >> 10)) * 1024;
  const int64_t y0 = ((int64_t)cy - (((int64_t)s * (ph >> 1) + 512) >> 10)) * 1024;
  // Positions outside the source are clamped to its edge pixels, so that the
  // patch never keeps pixels of an earlier face.
  auto tap = [](int64_t p, int32_t n) -> Tap {
    // A one-pixel source gets index 0 twice, so no second row or column is read.
    if (n <= 1 || p < 0) return {0, n > 1 ? 1 : 0, 0};
    int64_t i = p >> 10;
    if (i >= n - 1) return {n - 2, n - 1, 1024};
    return {(int32_t)i, (int32_t)i + 1, (int32_t)(p & 1023)};
  };
  for (int32_t i = 0; i < ph; i++) {
    Tap ty = tap(y0 + (s >> 1) - 512 + (int64_t)i * s, src_h);
    const uint8_t* r0 = src + (ptrdiff_t)ty.i0 * src_pitch;
    const uint8_t* r1 = src + (ptrdiff_t)ty.i1 * src_pitch;
    uint8_t* out = patch + (ptrdiff_t)i * patch_pitch;
    for (int32_t j = 0; j < pw; j++) {
      Tap tx = tap(x0 + (s >> 1) - 512 + (int64_t)j * s, src_w);
      // t and b keep their 10 fraction bits, so the value is truncated once, at the final shift by
      // 20, unlike the two-stage Lerp16. The largest value, 255 * 1024 * 1024, still fits in 32
      // bits.
      int32_t t = r0[tx.i0] * 1024 + tx.a * (r0[tx.i1] - r0[tx.i0]);
      int32_t b = r1[tx.i0] * 1024 + tx.a * (r1[tx.i1] - r1[tx.i0]);
      out[j] = (uint8_t)((ty.a * (b - t) + t * 1024) >> 20);
    }
  }
}

// Area-averaging resize of a window centred on (cx, cy), where factor is the number of source
// pixels per output pixel. Near factor 1 it copies from src; otherwise it reads only the integral
// image, which needs one row and one column more than the source. The caller's table must then
// hold 2 * (max(dst_w, dst_h) + 1) entries.
void vfResize_area_rect(int32_t* table, VfImage* dst, const VfImage* src, const VfImage* integral,
                        int32_t src_w, int32_t src_h, int32_t dst_w, int32_t dst_h, float factor,
                        int32_t cx, int32_t cy) {
  const int32_t ox = cx - (int32_t)(factor * (float)dst_w * 0.5f);
  const int32_t oy = cy - (int32_t)(factor * (float)dst_h * 0.5f);
  if (factor - 1.0f < 0.00001f && 1.0f - factor < 0.00001f) {
    for (int32_t y = 0; y < dst_h; y++) {
      // Rows and columns outside the source repeat its nearest edge pixel.
      int32_t sy = oy + y < 0 ? 0 : oy + y >= src_h ? src_h - 1 : oy + y;
      for (int32_t x = 0; x < dst_w; x++) {
        int32_t sx = ox + x < 0 ? 0 : ox + x >= src_w ? src_w - 1 : ox + x;
        dst->imageData[(ptrdiff_t)y * dst->widthStep + x] =
            src->imageData[(ptrdiff_t)sy * src->widthStep + sx];
      }
    }
    return;
  }
  // Output pixel i spans edges i and i + 1, so one more edge than pixels is needed. Both axes
  // share the table because the factor is the same for both.
  const int32_t n = (dst_w > dst_h ? dst_w : dst_h) + 1;
  int32_t* pos = table;
  int32_t* frac = table + n;
  for (int32_t i = 0; i < n; i++) {
    float p = factor * (float)i;
    // Edges are split into a whole pixel and a 7-bit fraction: at factor 1.5, edge 5 lies at 7.5
    // and is stored as 7 and 64.
    pos[i] = (int32_t)p;
    frac[i] = (int32_t)((p - (float)pos[i]) * 128.0f);
  }
  // Reciprocal of the cell area in 16.16, replacing a division per pixel. Factor 2 gives 16384,
  // factor 1.5 gives 29127.
  const int64_t c = (int64_t)(65536.0 / ((double)factor * (double)factor) + 0.5);
  const int32_t pitch = integral->widthStep / 4;
  const int32_t* I = (const int32_t*)integral->imageData;
  // Integral reads are clamped into the integral image: 0 .. src_w, 0 .. src_h.
  auto at = [&](int32_t r, int32_t col) -> int64_t {
    // Beyond the source the clamped integral no longer grows, so area outside the image adds
    // nothing to a cell's sum, while the divisor remains the full cell area.
    r = r < 0 ? 0 : r > src_h ? src_h : r;
    col = col < 0 ? 0 : col > src_w ? src_w : col;
    return I[(ptrdiff_t)r * pitch + col];
  };
  auto edge = [&](int32_t r, int32_t col, int32_t a) {  // position col + a/128 along a row
    return (128 - a) * at(r, col) + a * at(r, col + 1);
  };
  for (int32_t y = 0; y < dst_h; y++) {
    const int32_t Y0 = oy + pos[y], b0 = frac[y], Y1 = oy + pos[y + 1], b1 = frac[y + 1];
    uint8_t* out = dst->imageData + (ptrdiff_t)y * dst->widthStep;
    for (int32_t x = 0; x < dst_w; x++) {
      const int32_t X0 = ox + pos[x], a0 = frac[x], X1 = ox + pos[x + 1], a1 = frac[x + 1];
      auto row = [&](int32_t r) { return edge(r, X1, a1) - edge(r, X0, a0); };
      // Two 7-bit blends leave v with 14 fraction bits. For factor 2 over four pixels of 100, v >>
      // 14 is 400, and 400 * 16384 >> 16 returns 100.
      int64_t v = ((128 - b1) * row(Y1) + b1 * row(Y1 + 1)) - ((128 - b0) * row(Y0) + b0 * row(Y0 + 1));
      int64_t o = ((v >> 14) * c) >> 16;
      out[x] = (uint8_t)(o < 0 ? 0 : o > 255 ? 255 : o);
    }
  }
}

// Nearest-neighbour resize with a 10-bit step and no clamping: the caller must make sure that the
// furthest row and column sampled lie inside the source.
void NNResize_fixZoomLevel(uint8_t* dst, int32_t dst_pitch, int32_t dst_w, int32_t dst_h,
                           const uint8_t* src, int32_t src_pitch, int32_t step) {
  // Each row is written in whole groups of four, so a width of 6 writes 8 bytes. The destination
  // row needs that room, and the source must cover the extra columns as well.
  const int32_t w4 = (dst_w + 3) & ~3;
  for (int32_t i = 0; i < dst_h; i++) {
    // Adding 512 rounds to the nearest sample, and sample 0 always maps to source 0. At step 1536,
    // row 3 lies at 4.5 and takes source row 5.
    const uint8_t* row = src + (ptrdiff_t)((512 + (int64_t)i * step) >> 10) * src_pitch;
    uint8_t* out = dst + (ptrdiff_t)i * dst_pitch;
    for (int32_t j = 0; j < w4; j++) out[j] = row[(512 + (int64_t)j * step) >> 10];
  }
}

// Nearest-neighbour reduction of packed 4:2:2 to separate luma and half-size chroma planes. Chroma
// rows are out_pitch / 2 bytes apart, and as with NNResize_fixZoomLevel the sampled positions are
// not clamped.
void ZoomFDYUV_YUV422(uint8_t* y_out, uint8_t* cb_out, uint8_t* cr_out, int32_t src_pitch,
                      int32_t step, int32_t out_pitch, const uint8_t* src, int32_t out_w,
                      int32_t out_h) {
  for (int32_t i = 0; i < out_h; i++) {
    const uint8_t* row = src + (ptrdiff_t)((512 + (int64_t)i * step) >> 10) * src_pitch;
    uint8_t* yo = y_out + (ptrdiff_t)i * out_pitch;
    for (int32_t j = 0; j < out_w; j++) {
      int64_t k = (512 + (int64_t)j * step) >> 10;
      yo[j] = row[2 * k];
      // Chroma comes from odd output rows and even columns, so with an odd out_h the last row
      // supplies none: five rows fill chroma rows 0 and 1.
      if ((i & 1) && !(j & 1)) {
        // Two pixels share a 4-byte group. Pixel k = 5 has its luma at byte 10 and its group at
        // byte 8, so Cb is byte 9 and Cr byte 11.
        const uint8_t* g = row + 4 * (k >> 1);
        cb_out[(ptrdiff_t)(i >> 1) * (out_pitch / 2) + (j >> 1)] = g[1];
        cr_out[(ptrdiff_t)(i >> 1) * (out_pitch / 2) + (j >> 1)] = g[3];
      }
    }
  }
}

int32_t TransformImageCoordinatestoDetectionCoordinatesFD(int32_t x, int32_t y, int32_t size,
                                                          const FDEngine* e, int32_t* x_out,
                                                          int32_t* y_out, int32_t* size_out) {
  // Dividing by e->f becomes a multiplication by a rounded 10-bit reciprocal, so f must not be
  // zero. For f = 1.5, k is 683 and x = 100 becomes 68812 >> 10 = 67. The products below are
  // 32-bit and must not exceed that range.
  const int32_t k = (int32_t)(1024.0 / e->f + 0.5);
  *x_out = (k * x + 512) >> 10;
  *y_out = (k * y + 512) >> 10;
  *size_out = (k * size + 512) >> 10;
  return *x_out;
}

// Fills one edge map from the integral image and then builds that map's own integral. Levels above
// 1 use the map_a pair and respond to dark vertical bars, the others use the map_b pair and
// respond to dark horizontal bars; the pair not chosen is left as it was. The return value is
// always 0.
int32_t fpvf_GetHaarEdgeSumMap(VfEdgeMapContext* ctx, int32_t level) {
  VfImage* map = level > 1 ? ctx->map_a : ctx->map_b;
  VfImage* map_int = level > 1 ? ctx->map_integral_a : ctx->map_integral_b;
  const VfImage* I = ctx->integral;
  const int32_t W = I->width, H = I->height, P = I->widthStep / 4;
  const int32_t* d = (const int32_t*)I->imageData;
  // Clearing comes first because put skips negative responses and the grid may not cover the whole
  // map; those pixels must read 0, not values from an earlier call.
  for (int32_t r = 0; r < map->height; r++)
    memset(map->imageData + (ptrdiff_t)r * map->widthStep, 0, (size_t)map->widthStep);
  auto S = [&](int32_t r0, int32_t r1, int32_t c0, int32_t c1) -> int64_t {
    // Sum of source rows r0 to r1 - 1 and columns c0 to c1 - 1, taken from the four corners of the
    // integral.
    return (int64_t)d[(ptrdiff_t)r1 * P + c1] - d[(ptrdiff_t)r0 * P + c1] -
           d[(ptrdiff_t)r1 * P + c0] + d[(ptrdiff_t)r0 * P + c0];
  };
  auto put = [&](int32_t k, int32_t m, int64_t v) {
    // The sampling grid can be larger than the map, so surplus positions are dropped here. A
    // negative value, where the middle band is brighter than its surroundings, leaves the pixel at
    // 0.
    if (k >= map->width || m >= map->height || v < 0) return;
    int64_t b = v >> 4;
    map->imageData[(ptrdiff_t)m * map->widthStep + k] = (uint8_t)(b > 255 ? 255 : b);
  };
  if (level <= 1) {
    for (int32_t m = 0; 6 + 3 * m < H - 1; m++) {
      const int32_t R = 6 + 3 * m;
      for (int32_t k = 0; 2 * k + 5 < W; k++) {
        const int32_t c = 2 * k;
        // A 6-row, 4-column box minus three times its middle two rows, which equals the outer 16
        // pixels minus twice the middle 8. A flat area gives 24 - 3 * 8 = 0. The grid moves 2
        // columns and 3 rows per map pixel.
        put(k, m, S(R - 6, R, c, c + 4) - 3 * S(R - 4, R - 2, c, c + 4));
      }
    }
  } else {
    // The 4-row band of map row t covers integral rows 2t .. 2t + 4, inside the integral.
    for (int32_t t = 0; 2 * t + 2 < H - 3; t++) {
      const int32_t r0 = 2 * t, r1 = 2 * t + 4;
      for (int32_t k = 0; 3 * k + 6 < W - 1; k++) {
        // c is the centre column of a box 4 rows high and 6 wide, whose middle two columns count
        // against the rest. Here the grid moves 3 columns and 2 rows per map pixel.
        const int32_t c = 3 + 3 * k;
        put(k, t, S(r0, r1, c - 3, c + 3) - 3 * S(r0, r1, c - 1, c + 1));
      }
    }
  }
  // Must stay last, since it sums the finished map.
  fpvf_vfIntegral(map, map_int, nullptr);
  return 0;
}

}  // extern "C"
