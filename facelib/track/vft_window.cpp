// Window zooms: Q10 steps derived once from the float factor, clipped to the
// part of the window whose source lies in the frame.
#include "vft_window.h"

#include <stdint.h>

#include "vft_frame.h"
#include "vft_zoom.h"

namespace {

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

struct Geometry {
  int32_t step, inverse, half, sx0, sy0;
};

Geometry Derive(int32_t dw, int32_t dh, float f, int32_t cx, int32_t cy) {
  Geometry g;
  g.step = (int32_t)((double)f * 1024.0);
  g.inverse = (int32_t)(1024.0 / (double)f);
  g.half = (g.step * dw + 512) >> 11;
  g.sx0 = cx - ((g.step * (dw >> 1) + 512) >> 10);
  g.sy0 = cy - ((g.step * (dh >> 1) + 512) >> 10);
  return g;
}

// Luma of pixel p of a source row, per layout.
struct LumaR8G8B8 { static int32_t At(const uint8_t* r, int32_t p) { return vftLuma(r[3 * p], r[3 * p + 1], r[3 * p + 2]); } };
struct LumaB8G8R8 { static int32_t At(const uint8_t* r, int32_t p) { return vftLuma(r[3 * p + 2], r[3 * p + 1], r[3 * p]); } };
struct LumaB8G8R8A8 { static int32_t At(const uint8_t* r, int32_t p) { return vftLuma(r[4 * p + 2], r[4 * p + 1], r[4 * p]); } };
struct LumaR5G6B5 {
  static int32_t At(const uint8_t* r, int32_t p) {
    const uint32_t w = (uint32_t)r[2 * p] | (uint32_t)r[2 * p + 1] << 8;
    return vftLuma((int32_t)((w >> 11) << 3), (int32_t)(((w >> 5) & 63) << 2), (int32_t)((w & 31) << 3));
  }
};
struct LumaB5G6R5 {
  static int32_t At(const uint8_t* r, int32_t p) {
    const uint32_t w = (uint32_t)r[2 * p] | (uint32_t)r[2 * p + 1] << 8;
    return vftLuma((int32_t)((w & 31) << 3), (int32_t)(((w >> 5) & 63) << 2), (int32_t)((w >> 11) << 3));
  }
};
struct LumaYUYV { static int32_t At(const uint8_t* r, int32_t p) { return r[2 * p]; } };
struct LumaUYVY { static int32_t At(const uint8_t* r, int32_t p) { return r[2 * p + 1]; } };
struct LumaNegUYVY { static int32_t At(const uint8_t* r, int32_t p) { return 255 - r[2 * p + 1]; } };
struct LumaPlane { static int32_t At(const uint8_t* r, int32_t p) { return r[p]; } };

template <class Luma>
void NearestWindow(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t sw,
                   int32_t sh, int32_t dw, int32_t dh, float f, int32_t cx, int32_t cy) {
  const Geometry g = Derive(dw, dh, f, cx, cy);
  const int32_t x0 = cx - g.half >= 0 ? 0 : ((((g.inverse * (g.half - cx + 1) + 512) >> 10) + 4) & ~3);
  const int32_t y0 = cy - g.half >= 0 ? 0 : ((g.inverse * (g.half - cy + 1) + 512) >> 10) + 1;
  int32_t x1 = cx + g.half < sw ? dw : dw - ((g.inverse * (cx + g.half - sw + 1) + 512) >> 10) - 1;
  int32_t y1 = cy + g.half < sh ? dh : dh - ((g.inverse * (cy + g.half - sh + 1) + 512) >> 10) - 1;
  if (x1 > dw) x1 = dw;
  if (y1 > dh) y1 = dh;
  if (y0 >= y1) return;
  int32_t ay = g.step * y0 + 512;
  for (int32_t y = y0; y < y1; y++, ay += g.step) {
    const uint8_t* row = src + (ptrdiff_t)Clamp(g.sy0 + (ay >> 10), 0, sh - 1) * ss;
    uint8_t* out = dst + (ptrdiff_t)y * ds;
    int32_t ax = g.step * x0 + 512;
    for (int32_t x = x0; x < x1; x++, ax += g.step) {
      out[x] = (uint8_t)Luma::At(row, Clamp(g.sx0 + (ax >> 10), 0, sw - 1));
    }
  }
}

inline int32_t Interpolate(const uint8_t* r0, const uint8_t* r1, int32_t c0, int32_t c1,
                           int32_t fx, int32_t fy) {
  const int32_t top = (r0[c0] << 10) + fx * (r0[c1] - r0[c0]);
  const int32_t bottom = (r1[c0] << 10) + fx * (r1[c1] - r1[c0]);
  return (fy * (bottom - top) + (top << 10)) >> 20;
}

constexpr int32_t kMaxRow = 1024;

// Centred bilinear sampling over [y0, y1) x [x0, x1) of the destination, pixel by
// pixel (rows wider than kMaxRow).
void BilinearPerPixel(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t sw,
                      int32_t sh, int32_t step, int32_t sx0, int32_t sy0, int32_t x0, int32_t x1,
                      int32_t y0, int32_t y1) {
  const int32_t start = (step >> 1) - 512;
  int32_t ay = start + step * y0;
  for (int32_t y = y0; y < y1; y++, ay += step) {
    const int32_t r = sy0 + (ay >> 10), fy = ay & 1023;
    const uint8_t* r0 = src + (ptrdiff_t)Clamp(r, 0, sh - 1) * ss;
    const uint8_t* r1 = src + (ptrdiff_t)Clamp(r + 1, 0, sh - 1) * ss;
    uint8_t* out = dst + (ptrdiff_t)y * ds;
    int32_t ax = start + step * x0;
    for (int32_t x = x0; x < x1; x++, ax += step) {
      const int32_t c = sx0 + (ax >> 10);
      out[x] = (uint8_t)Interpolate(r0, r1, Clamp(c, 0, sw - 1), Clamp(c + 1, 0, sw - 1),
                                    ax & 1023, fy);
    }
  }
}

// Centred bilinear sampling over [y0, y1) x [x0, x1) of the destination. The
// columns' clamped source pairs and weights are worked out once per call, and
// each source row is interpolated across once (h = (p[c0] << 10) + fx (p[c1] -
// p[c0])), kept for the next output row that reads it; each output pixel is then
// (fy (h1 - h0) + (h0 << 10)) >> 20, the same sums as Interpolate.
void Bilinear(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t sw, int32_t sh,
              int32_t step, int32_t sx0, int32_t sy0, int32_t x0, int32_t x1, int32_t y0,
              int32_t y1) {
  const int32_t start = (step >> 1) - 512;
  const int32_t n = x1 - x0;
  if (n <= 0 || n > kMaxRow) {
    BilinearPerPixel(dst, ds, src, ss, sw, sh, step, sx0, sy0, x0, x1, y0, y1);
    return;
  }
  int32_t c0[kMaxRow], c1[kMaxRow], fx[kMaxRow], rows[2][kMaxRow];
  int32_t ax = start + step * x0;
  for (int32_t i = 0; i < n; i++, ax += step) {
    const int32_t c = sx0 + (ax >> 10);
    c0[i] = Clamp(c, 0, sw - 1);
    c1[i] = Clamp(c + 1, 0, sw - 1);
    fx[i] = ax & 1023;
  }
  auto across = [&](int32_t r, int32_t* h) {
    const uint8_t* p = src + (ptrdiff_t)Clamp(r, 0, sh - 1) * ss;
    for (int32_t i = 0; i < n; i++) h[i] = (p[c0[i]] << 10) + fx[i] * (p[c1[i]] - p[c0[i]]);
  };
  int32_t held[2] = {INT32_MIN, INT32_MIN};  // source row (clamped) in rows[0], rows[1]
  int32_t ay = start + step * y0;
  for (int32_t y = y0; y < y1; y++, ay += step) {
    const int32_t r = sy0 + (ay >> 10), fy = ay & 1023;
    const int32_t ra = Clamp(r, 0, sh - 1), rb = Clamp(r + 1, 0, sh - 1);
    int32_t sa = held[0] == ra ? 0 : held[1] == ra ? 1 : -1;
    if (sa < 0) {
      sa = held[0] == rb ? 1 : 0;
      across(ra, rows[sa]);
      held[sa] = ra;
    }
    int32_t sb = held[0] == rb ? 0 : held[1] == rb ? 1 : -1;
    if (sb < 0) {
      sb = sa ^ 1;
      across(rb, rows[sb]);
      held[sb] = rb;
    }
    uint8_t* out = dst + (ptrdiff_t)y * ds + x0;
    const int32_t* t = rows[sa];
    const int32_t* b = rows[sb];
    for (int32_t i = 0; i < n; i++) out[i] = (uint8_t)((fy * (b[i] - t[i]) + (t[i] << 10)) >> 20);
  }
}

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

}  // namespace

extern "C" {

#define VFT_NN_MEMBER(name, luma)                                                            \
  void name(uint8_t* dst, int32_t ds, const void* src, int32_t ss, int32_t sw, int32_t sh,   \
            int32_t dw, int32_t dh, float f, int32_t cx, int32_t cy) {                       \
    NearestWindow<luma>(dst, ds, Bytes(src), ss, sw, sh, dw, dh, f, cx, cy);                 \
  }
VFT_NN_MEMBER(ZoomR8G8B8Y_NN_rect, LumaR8G8B8)
VFT_NN_MEMBER(ZoomB8G8R8Y_NN_rect, LumaB8G8R8)
VFT_NN_MEMBER(ZoomB8G8R8A8Y_NN_rect, LumaB8G8R8A8)
VFT_NN_MEMBER(ZoomR5G6B5Y_NN_rect, LumaR5G6B5)
VFT_NN_MEMBER(ZoomB5G6R5Y_NN_rect, LumaB5G6R5)
VFT_NN_MEMBER(ZoomYUV422Y_NN_rect, LumaYUYV)
VFT_NN_MEMBER(ZoomUYV422Y_NN_rect, LumaUYVY)
VFT_NN_MEMBER(ZoomNEGUYV422Y_NN_rect, LumaNegUYVY)
#undef VFT_NN_MEMBER

void ZoomYUV420Y_NN_rect(uint8_t* dst, int32_t ds, const void* src, int32_t ss, int32_t sw,
                         int32_t sh, int32_t dw, int32_t dh, float f, int32_t cx, int32_t cy) {
  const TrackFrame* frame = static_cast<const TrackFrame*>(src);
  NearestWindow<LumaPlane>(dst, ds, frame->plane[0], ss, sw, sh, dw, dh, f, cx, cy);
}

void ZoomYUV420Y_bilinear_rect(uint8_t* dst, int32_t ds, const void* src, int32_t ss, int32_t sw,
                               int32_t sh, int32_t dw, int32_t dh, float f, int32_t cx,
                               int32_t cy) {
  const Geometry g = Derive(dw, dh, f, cx, cy);
  const int32_t x0 = cx - g.half >= 0 ? 0 : ((((g.inverse * (g.half - cx + 1) + 512) >> 10) + 3) & ~3);
  const int32_t y0 = cy - g.half >= 0 ? 0 : (g.inverse * (g.half - cy + 1) + 512) >> 10;
  int32_t x1 = cx + g.half < sw ? dw : dw - ((g.inverse * (cx + g.half - sw + 1) + 512) >> 10);
  int32_t y1 = cy + g.half < sh ? dh : dh - ((g.inverse * (cy + g.half - sh + 1) + 512) >> 10);
  if (x1 > dw) x1 = dw;
  if (y1 > dh) y1 = dh;
  if (y0 >= y1) return;
  Bilinear(dst, ds, Bytes(src), ss, sw, sh, g.step, g.sx0, g.sy0, x0, x1, y0, y1);
}

VftWindowZoom vftWindowZoomFor(uint32_t format) {
  switch (format) {
    case VFT_FMT_UYV422:
    case VFT_FMT_MONOUYV422: return ZoomUYV422Y_NN_rect;
    case VFT_FMT_B8G8R8: return ZoomB8G8R8Y_NN_rect;
    case VFT_FMT_R5G6B5: return ZoomR5G6B5Y_NN_rect;
    case VFT_FMT_B5G6R5: return ZoomB5G6R5Y_NN_rect;
    case VFT_FMT_B8G8R8A8: return ZoomB8G8R8A8Y_NN_rect;
    case VFT_FMT_YUV422: return ZoomYUV422Y_NN_rect;
    case VFT_FMT_R8G8B8: return ZoomR8G8B8Y_NN_rect;
    case VFT_FMT_NEGUYV422: return ZoomNEGUYV422Y_NN_rect;
    case VFT_FMT_YUV420:
    case VFT_FMT_YUV422H:
    case VFT_FMT_YVU420:
    case VFT_FMT_LPYIUV420:
    case VFT_FMT_LPYUV420:
    case VFT_FMT_LPYIUV422: return ZoomYUV420Y_NN_rect;
    default: return nullptr;
  }
}

void ZoomYUV420Y_bilinear(uint8_t* dst, int32_t ss, uint32_t step, int32_t ds, const uint8_t* src,
                          int32_t w, int32_t h) {
  vftZoomBilinearClamped(dst, ss, step, ds, src, w, h, INT32_MAX, INT32_MAX);
}

void vftZoomBilinearClamped(uint8_t* dst, int32_t ss, uint32_t step, int32_t ds,
                            const uint8_t* src, int32_t w, int32_t h, int32_t sw, int32_t sh) {
  Bilinear(dst, ds, src, ss, sw, sh, (int32_t)step, 0, 0, 0, w, 0, h);
}

}  // extern "C"
