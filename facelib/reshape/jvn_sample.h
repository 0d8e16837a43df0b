// Samplers shared by the warps of the reshaping module: bilinear luma and taken
// chroma of the YUV layouts, bilinear RGB. Every sample position is clamped into
// the image so that no neighbourhood read leaves it; in-range positions are
// sampled unchanged.
#ifndef FACELIB_RESHAPE_JVN_SAMPLE_H
#define FACELIB_RESHAPE_JVN_SAMPLE_H

#include <stdint.h>

#include <algorithm>

#include "jvn_records.h"

// Byte offset of pixel x's luma in a packed 4:2:2 row (0x506 holds the pair's
// second luma first).
inline int32_t JvnPackedLumaOffset(uint32_t format, int32_t x) {
  if (format == VSVL_PAF_Y1VY0U) return (x & 1) ? 2 * x - 2 : 2 * x + 2;
  return 2 * x;
}

// Integer part and fraction of a Q15 coordinate, clamped so that the pixel and its
// right (lower) neighbour lie in 0..size-1. A position on or past the last pixel
// samples that pixel exactly (fraction 32768 on the neighbour).
inline void JvnClampQ15(int32_t pos, int32_t size, int32_t* ip, int32_t* frac) {
  if (size < 2) {
    *ip = 0, *frac = 0;
    return;
  }
  const int64_t maxPos = int64_t{size - 1} << 15;
  const int64_t p = std::clamp<int64_t>(pos, 0, maxPos);
  const int32_t i = std::min(static_cast<int32_t>(p >> 15), size - 2);
  *ip = i;
  *frac = static_cast<int32_t>(p - (int64_t{i} << 15));
}

inline int32_t JvnBilinear(int32_t p00, int32_t p01, int32_t p10, int32_t p11, int32_t fx, int32_t fy) {
  const int32_t top = p00 * 32768 + (p01 - p00) * fx;
  const int32_t bottom = p10 * 32768 + (p11 - p10) * fx;
  return (top + static_cast<int32_t>((int64_t{bottom - top} * fy) >> 15)) >> 15;
}

struct JvnSample {
  uint8_t y, u, v;
};

// A YUV image of the accepted layouts.
struct JvnYuvView {
  uint32_t format = 0;
  const uint8_t* p0 = nullptr;
  const uint8_t* p1 = nullptr;
  const uint8_t* p2 = nullptr;
  int32_t pitch0 = 0, pitch1 = 0, pitch2 = 0;
  int32_t width = 0, height = 0;

  void FromPlanes(uint32_t fmt, const uint8_t* a, int32_t pa, const uint8_t* b, int32_t pb, const uint8_t* c,
                  int32_t pc, int32_t w, int32_t h) {
    format = fmt, p0 = a, pitch0 = pa, p1 = b, pitch1 = pb, p2 = c, pitch2 = pc, width = w, height = h;
  }
  void FromImage(const VSVL_OFFSCREEN* img) {
    FromPlanes(img->u32PixelFormat, img->ppu8Plane[0], img->pi32Pitch[0], img->ppu8Plane[1],
               img->pi32Pitch[1], img->ppu8Plane[2], img->pi32Pitch[2], img->i32Width, img->i32Height);
  }
  bool Packed() const { return format == VSVL_PAF_YUYV || format == VSVL_PAF_Y1VY0U; }

  uint8_t Luma(int32_t x, int32_t y) const {
    const uint8_t* row = p0 + static_cast<int64_t>(y) * pitch0;
    return Packed() ? row[JvnPackedLumaOffset(format, x)] : row[x];
  }

  int32_t BilinearLuma(int32_t sx, int32_t sy, int32_t fx, int32_t fy) const {
    return JvnBilinear(Luma(sx, sy), Luma(sx + 1, sy), Luma(sx, sy + 1), Luma(sx + 1, sy + 1), fx, fy);
  }

  // Chroma of source pixel (sx, sy), taken as the layout stores it.
  void Chroma(int32_t sx, int32_t sy, uint8_t* u, uint8_t* v) const {
    if (Packed()) {
      const uint8_t* pair = p0 + static_cast<int64_t>(sy) * pitch0 + (sx & ~1) * 2;
      *u = pair[1], *v = pair[3];
      return;
    }
    const bool full = format == VSVL_PAF_YUV422PLANAR || format == VSVL_PAF_YUV422LP;
    const int32_t crow = full ? sy : sy >> 1;
    if (jvnIsPlanarFormat(format)) {
      *u = p1[crow * pitch1 + (sx >> 1)];
      *v = p2[crow * pitch2 + (sx >> 1)];
      return;
    }
    const uint8_t* uv = p1 + crow * pitch1 + (sx >> 1) * 2;
    *u = uv[0], *v = uv[1];
  }

  // Luma at a Q15 position; the chroma too when `withChroma` (its pixel's sample).
  JvnSample Sample(int32_t qx, int32_t qy, bool withChroma = true) const {
    int32_t sx, sy, fx, fy;
    JvnClampQ15(qx, width, &sx, &fx);
    JvnClampQ15(qy, height, &sy, &fy);
    JvnSample s{};
    s.y = static_cast<uint8_t>(BilinearLuma(sx, sy, fx, fy));
    if (withChroma) Chroma(sx, sy, &s.u, &s.v);
    return s;
  }
};

// 16-bit 5-6-5 or three-byte pixels.
struct JvnRgbView {
  uint32_t format;
  const uint8_t* p0;
  int32_t pitch0;
  int32_t widthQ15, heightQ15;

  bool Is565() const { return format == JVN_FMT_RGB565 || format == JVN_FMT_RGB565B; }
  int32_t BytesPerPixel() const { return Is565() ? 2 : 3; }

  void Channels(int32_t x, int32_t y, int32_t c[3]) const {
    const uint8_t* p = p0 + static_cast<int64_t>(y) * pitch0 + x * BytesPerPixel();
    if (Is565()) {
      const int32_t v = p[0] | (p[1] << 8);
      c[0] = (v << 3) & 0xF8, c[1] = (v >> 3) & 0xFC, c[2] = (v >> 8) & 0xF8;
    } else {
      c[0] = p[0], c[1] = p[1], c[2] = p[2];
    }
  }

  void Store(const int32_t c[3], uint8_t* out) const {
    if (Is565()) {
      // Nearest 5-6-5 value of each channel.
      const int32_t b = std::min(255, c[0] + 4) >> 3, g = std::min(255, c[1] + 2) >> 2,
                    r = std::min(255, c[2] + 4) >> 3;
      const int32_t v = (r << 11) | (g << 5) | b;
      out[0] = static_cast<uint8_t>(v), out[1] = static_cast<uint8_t>(v >> 8);
    } else {
      out[0] = static_cast<uint8_t>(c[0]), out[1] = static_cast<uint8_t>(c[1]), out[2] = static_cast<uint8_t>(c[2]);
    }
  }

  // Writes the sample at pixel-centre position (qx, qy) into `out`; leaves it when
  // the position lies outside the image.
  void SampleInto(int32_t qx, int32_t qy, uint8_t* out) const {
    const int32_t x = qx - (1 << 14), y = qy - (1 << 14);
    if (x >= 32768 && x < widthQ15 - 32768 && y >= 32768 && y < heightQ15 - 32768) {
      const int32_t ix = x >> 15, iy = y >> 15, fx = x & 32767, fy = y & 32767;
      const int32_t w11 = (fx * fy) >> 15, w10 = fx - w11, w01 = fy - w11, w00 = 32768 - fx - fy + w11;
      int32_t a[3], b[3], c[3], d[3], m[3];
      Channels(ix, iy, a), Channels(ix + 1, iy, b), Channels(ix, iy + 1, c), Channels(ix + 1, iy + 1, d);
      for (int k = 0; k < 3; ++k) m[k] = (a[k] * w00 + b[k] * w10 + c[k] * w01 + d[k] * w11) >> 15;
      Store(m, out);
    } else if (x >= 0 && x < widthQ15 && y >= 0 && y < heightQ15) {
      int32_t c[3];
      Channels(x >> 15, y >> 15, c);
      Store(c, out);
    }
  }
};

#endif
