/*
 * Translates public image descriptors into the records of two other libraries and creates, fills,
 * offsets, resizes and draws on interior images. The conversions and vffPlaneRows look the public
 * code up in kFormats, while vffImgCreate and vffImgSet take plane sizes from Layout, so both must
 * agree on how an image is laid out. Another group of exports only forwards to vfm routines. The
 * resize and ellipse code reaches pixels mostly through those forwarders, which keeps it largely
 * independent of the format. Apart from the constant table, no state is kept between calls.
 */
#include "vff_image.h"

#include <math.h>

#include "rt31_image_check.h"
#include "vff_api.h"
#include "vfm_format_bits.h"
#include "vfm_image.h"

using vfm::align4;
using vfm::fmtBytesPerSample;
using vfm::fmtChannels;
using vfm::fmtLayout;
using vfm::fmtPackedPairLayout;
using vfm::fmtPlanar;

namespace {

// The framework's accepted public codes, their makeup codes and retouch indexes.
struct FormatRow {
  uint32_t code;
  uint32_t makeup;
  uint32_t retouch;
  int planes;
  // Makes vffPlaneRows halve the row count of the planes after the first.
  bool chromaHalfHeight;
};
constexpr FormatRow kFormats[] = {
    {VSVL_PAF_YUYV, 0x23, 2, 1, false},
    {VSVL_PAF_Y1VY0U, 0x123, 1, 1, false},
    {VSVL_PAF_YUV420PLANAR, 0x423, 5, 3, true},
    {VSVL_PAF_YUV422PLANAR, 0x523, 6, 3, false},
    {VSVL_PAF_YUV444PLANAR, 0xB23, 10, 3, false},
    {VSVL_PAF_YUV420LP, 0x223, 3, 2, true},
    {VSVL_PAF_YUV420VU, 0x323, 4, 2, true},
    {VSVL_PAF_YUV422LP, 0xA23, 9, 2, false},
};

// Null means the code is not listed, and the callers differ in their answer: _VFFImg2VFMImg keeps
// the code, _VFFImg2VFSImg fills in just the size, and vffPlaneRows returns 0.
const FormatRow* Find(uint32_t code) {
  for (const FormatRow& r : kFormats)
    if (r.code == code) return &r;
  return nullptr;
}

// Interior layouts the framework's own routines distinguish.
constexpr uint32_t kPlanar422 = 0x20, kSemi422 = 0x26, kPlanar420 = 0x40, kSemi420a = 0x41, kSemi420b = 0x42;

bool Is420Semi(uint32_t layout) { return layout == kSemi420a || layout == kSemi420b; }

// Planes, bytes per row and rows of each plane as vffImgCreate lays them out.
struct Geometry {
  int planes;
  int32_t rowBytes[4];
  int32_t rows[4];
};

// Gives row bytes before pitch alignment, which vffImgCreate adds. False is returned just for a
// non-planar code whose layout is neither 0 nor a packed pair; g is then all zero.
bool Layout(uint32_t code, int32_t w, int32_t h, Geometry* g) {
  const int32_t bps = fmtBytesPerSample(code);
  const uint32_t layout = fmtLayout(code);
  // Rounds up to even so that a subsampled plane covers the last odd column or row: w = 5 gives we
  // = 6 and chroma rows of 3 samples, where 5 / 2 would give 2.
  const int32_t we = (w + 1) & ~1, he = (h + 1) & ~1;
  *g = Geometry{};
  if (!fmtPlanar(code)) {
    int32_t row;
    if (layout == 0) {
      row = w * fmtChannels(code);
    } else if (fmtPackedPairLayout(layout)) {
      row = w * 2;
    } else {
      return false;
    }
    g->planes = 1;
    g->rowBytes[0] = row * bps;
    g->rows[0] = h;
    return true;
  }
  // Capped at four because Geometry and the image record hold four planes.
  const int n = fmtChannels(code) > 4 ? 4 : fmtChannels(code);
  switch (layout) {
    case kPlanar422:
      g->planes = n;
      for (int i = 0; i < n; ++i) {
        g->rowBytes[i] = (i == 0 ? we : we / 2) * bps;
        g->rows[i] = h;
      }
      return true;
    case kSemi422:
      g->planes = 2;
      g->rowBytes[0] = g->rowBytes[1] = we * bps;
      g->rows[0] = g->rows[1] = h;
      return true;
    case kPlanar420:
      g->planes = n;
      for (int i = 0; i < n; ++i) {
        g->rowBytes[i] = (i == 0 ? we : we / 2) * bps;
        g->rows[i] = i == 0 ? he : he / 2;
      }
      return true;
    default:
      // The second plane interleaves two chroma components, so it keeps the full row width and
      // halves just the rows.
      if (Is420Semi(layout)) {
        g->planes = 2;
        g->rowBytes[0] = g->rowBytes[1] = we * bps;
        g->rows[0] = he;
        g->rows[1] = he / 2;
        return true;
      }
      // Remaining planar layouts get full-size planes without subsampling.
      g->planes = n;
      for (int i = 0; i < n; ++i) {
        g->rowBytes[i] = w * bps;
        g->rows[i] = h;
      }
      return true;
  }
}

}  // namespace

extern "C" {

// The code is replaced after the whole record is copied, so dst may be the same record as src.
VSVL_OFFSCREEN* _VFFImg2VFMImg(VSVL_OFFSCREEN* dst, const VSVL_OFFSCREEN* src) {
  *dst = *src;
  if (const FormatRow* r = Find(src->u32PixelFormat)) dst->u32PixelFormat = r->makeup;
  return dst;
}

// Copies plane pointers, not pixels, so the result is usable only as long as the source planes
// live.
VFS_OFFSCREEN* _VFFImg2VFSImg(VFS_OFFSCREEN* dst, const VSVL_OFFSCREEN* src) {
  const VSVL_OFFSCREEN s = *src;  // the records may overlap
  *dst = VFS_OFFSCREEN{};
  dst->lWidth = s.i32Width;
  dst->lHeight = s.i32Height;
  const FormatRow* r = Find(s.u32PixelFormat);
  if (!r) return dst;
  dst->u32Format = r->retouch;
  if (r->planes == 1) {
    dst->lPitch = s.pi32Pitch[0];
    dst->pData = s.ppu8Plane[0];
  } else {
    for (int i = 0; i < 4; ++i) {
      dst->pi32Pitch[i] = s.pi32Pitch[i];
      dst->ppu8Plane[i] = s.ppu8Plane[i];
    }
  }
  return dst;
}

// When 0 is returned, *rows is left untouched. For VSVL_PAF_YUV420LP at height 48, plane 0 has 48
// rows, plane 1 has 24 and plane 2 has 0.
int vffPlaneRows(uint32_t code, int32_t height, int plane, int32_t* rows) {
  const FormatRow* r = Find(code);
  if (!r) return 0;
  if (plane >= r->planes) {
    *rows = 0;
  } else {
    *rows = plane > 0 && r->chromaHalfHeight ? height / 2 : height;
  }
  return 1;
}

int32_t vffCheckFrame(const VSVL_OFFSCREEN* img) {
  const rt31::FrameFault f =
      rt31::CheckPublicFrame(img->u32PixelFormat, img->i32Width, img->i32Height, img->ppu8Plane, img->pi32Pitch);
  return f == rt31::FrameFault::kNone || f == rt31::FrameFault::kFormat ? 0 : VFF_ERR_PARAM;
}

// From here to vffImgRelease, each function passes its arguments unchanged to the vfm routine of
// the same name, so bounds and return values are decided there.
uint32_t vffImgGetPixel(const InteriorImg* img, int32_t x, int32_t y) { return vfmImgGetPixel(img, x, y); }
int32_t vffImgGetY(const InteriorImg* img, int32_t x, int32_t y) { return vfmImgGetY(img, x, y); }
uint32_t vffImgGetPixel_YUYV(const InteriorImg* img, int32_t x, int32_t y) { return vfmImgGetPixel_YUYV(img, x, y); }
void vffImgSetPixel_YUYV(InteriorImg* img, int32_t x, int32_t y, uint32_t pixel) {
  vfmImgSetPixel_YUYV(img, x, y, pixel);
}
int32_t vffImgOffset_YUYV(InteriorImg* img, int32_t x, int32_t y) { return vfmImgOffset_YUYV(img, x, y); }
void vffImgSetPixel(InteriorImg* img, int32_t x, int32_t y, uint32_t pixel) { vfmImgSetPixel(img, x, y, pixel); }
void vffImgRect(Rect* out, int32_t width, int32_t height) { vfmImgRect(out, width, height); }
void vffDrawRectInImage(InteriorImg* img, const Rect* rect, uint32_t colour, int32_t halfWidth) {
  vfmDrawRectInImage(img, rect, colour, halfWidth);
}
void vffDrawPointInImage(InteriorImg* img, const Point* centre, uint32_t colour, int32_t radius) {
  vfmDrawPointInImage(img, centre, colour, radius);
}
int32_t vffDrawLineInImage(InteriorImg* img, const Point* p0, const Point* p1, uint32_t colour, int32_t halfWidth) {
  return vfmDrawLineInImage(img, p0, p1, colour, halfWidth);
}
void vffImgGetValidRect(Rect* out, const InteriorImg* img, uint32_t background) {
  vfmImgGetValidRect(out, img, background);
}
void vffGrayResize(const uint8_t* src, int32_t srcPitch, int32_t srcW, int32_t srcH, uint8_t* dst, int32_t dstPitch,
                   int32_t dstW, int32_t dstH, int32_t mode) {
  vfmGrayResize(src, srcPitch, srcW, srcH, dst, dstPitch, dstW, dstH, mode);
}
int32_t vffImgCpyEx(const InteriorImg* src, int32_t srcX, int32_t srcY, InteriorImg* dst, int32_t dstX, int32_t dstY,
                    int32_t width, int32_t height) {
  return vfmImgCpyEx(src, srcX, srcY, dst, dstX, dstY, width, height);
}
int32_t vffImgCpy(const InteriorImg* src, InteriorImg* dst) { return vfmImgCpy(src, dst); }
void vffImgRelease(MMemMgr hMem, InteriorImg* img) { vfmImgRelease(hMem, img); }

// Puts all planes in one block and leaves the pixels unset. Returns -101 for a code without a
// layout and -201 for an unusable size or a failed allocation. With one-byte samples, an 8 x 6
// kSemi420a image has pitch 8 and 6 + 3 rows: 72 bytes, with plane 1 at offset 48.
int32_t vffImgCreate(MMemMgr hMem, InteriorImg* img, uint32_t code, int32_t width, int32_t height) {
  img->u32PixelFormat = code;
  img->i32Width = width;
  img->i32Height = height;
  // Cleared before anything can fail, so an error return leaves null planes rather than stale
  // pointers.
  for (int i = 0; i < 4; ++i) {
    img->ppu8Plane[i] = nullptr;
    img->pi32Pitch[i] = 0;
  }
  Geometry g;
  if (!Layout(code, width, height, &g)) return -101;
  int64_t total = 0;
  for (int i = 0; i < g.planes; ++i) {
    img->pi32Pitch[i] = align4(g.rowBytes[i]);
    total += static_cast<int64_t>(img->pi32Pitch[i]) * g.rows[i];
  }
  // MMemAlloc receives a 32-bit size; summing in 64 bits lets a larger total be refused here
  // instead of being cut by the cast.
  if (total <= 0 || total > UINT32_MAX) return -201;
  auto* base = static_cast<uint8_t*>(MMemAlloc(hMem, static_cast<uint32_t>(total)));
  if (!base) return -201;
  // Plane 0 holds the address MMemAlloc returned, and each further plane starts where the previous
  // one ends.
  for (int i = 0; i < g.planes; ++i) {
    img->ppu8Plane[i] = base;
    base += static_cast<int64_t>(img->pi32Pitch[i]) * g.rows[i];
  }
  return 0;
}

// Writes the low byte of value over whole pitches, padding included, so 0x180 fills with 0x80. The
// row counts come from Layout, so the planes must be as large as vffImgCreate makes them,
// rounded-up rows included. A code without a layout writes nothing and still returns 0.
int32_t vffImgSet(InteriorImg* img, uint32_t value) {
  Geometry g;
  if (!Layout(img->u32PixelFormat, img->i32Width, img->i32Height, &g)) return 0;
  for (int i = 0; i < g.planes; ++i)
    MMemSet(img->ppu8Plane[i], static_cast<int32_t>(value & 0xFF),
            static_cast<uint32_t>(img->pi32Pitch[i]) * static_cast<uint32_t>(g.rows[i]));
  return 0;
}

// Moves the plane pointers in place, so repeated calls add up. Width and height stay as they were
// and nothing is checked against them; the caller must keep later accesses inside the original
// planes.
int32_t vffImgOffset(InteriorImg* img, int32_t x, int32_t y) {
  const uint32_t code = img->u32PixelFormat;
  const int32_t bps = fmtBytesPerSample(code);
  const uint32_t layout = fmtLayout(code);
  if (!fmtPlanar(code)) {
    const int32_t xb = fmtPackedPairLayout(layout) ? 2 * x : layout == 0 && fmtChannels(code) == 3 ? 3 * x : x;
    img->ppu8Plane[0] += (xb + static_cast<intptr_t>(img->pi32Pitch[0]) * y) * bps;
    return 0;
  }
  const int planes = Is420Semi(layout) ? 2 : (fmtChannels(code) > 4 ? 4 : fmtChannels(code));
  for (int i = 0; i < planes; ++i) {
    int32_t xi = x, yi = y;
    if (i > 0) {
      if (layout == kPlanar422) {
        xi = x / 2;
      } else if (layout == kPlanar420) {
        // Chroma has half the columns and rows: x = 10, y = 6 moves these planes by 5 and 3.
        xi = x / 2;
        yi = y / 2;
      } else if (Is420Semi(layout)) {
        // x is not halved because two interleaved chroma samples serve two luma columns; an even x
        // keeps the pointer at the start of a pair.
        yi = y / 2;
      }
    }
    img->ppu8Plane[i] += (xi + static_cast<intptr_t>(img->pi32Pitch[i]) * yi) * bps;
  }
  return 0;
}

// Gray to gray goes to vffGrayResize. Otherwise, if neither side grows, the nearest source pixel
// is picked; if either side grows, bilinear blocks are written. Pixel values pass between the
// accessors without colour conversion.
void vffImgResize(const InteriorImg* src, InteriorImg* dst, int32_t mode) {
  constexpr uint32_t kGray = 0x10100011u, kYuyv = 0x21200013u, kBgr24 = 0x700013u;
  const int32_t sW = src->i32Width, sH = src->i32Height, dW = dst->i32Width, dH = dst->i32Height;
  // Empty images return early, which also keeps the divisions by the sides below valid.
  if (sW < 1 || sH < 1 || dW < 1 || dH < 1) return;
  if (src->u32PixelFormat == kGray && dst->u32PixelFormat == kGray) {
    vffGrayResize(src->ppu8Plane[0], src->pi32Pitch[0], sW, sH, dst->ppu8Plane[0], dst->pi32Pitch[0], dW, dH, mode);
    return;
  }
  if (dW <= sW && dH <= sH) {
    if (src->u32PixelFormat == kYuyv && dst->u32PixelFormat == kYuyv && mode == 0) {
      // Steps in 16.16 fixed point: 640 to 320 gives 0x20000, or 2.0. Source sides must stay below
      // 65536 for the shift to fit in 32 bits.
      const uint32_t sx = (static_cast<uint32_t>(sW) << 16) / static_cast<uint32_t>(dW);
      const uint32_t sy = (static_cast<uint32_t>(sH) << 16) / static_cast<uint32_t>(dH);
      for (int32_t y = 0; y < dH; ++y) {
        const uint8_t* s = src->ppu8Plane[0] + static_cast<intptr_t>((y * sy) >> 16) * src->pi32Pitch[0];
        uint8_t* d = dst->ppu8Plane[0] + static_cast<intptr_t>(y) * dst->pi32Pitch[0];
        for (int32_t k = 0; k < dW / 2; ++k) {
          const uint32_t x0 = (2 * k * sx) >> 16, x1 = ((2 * k + 1) * sx) >> 16;
          // Chroma is stored once per two pixels, so it comes from the pair containing x1. Going
          // from 8 to 4 columns, k = 1 gives x0 = 4 and x1 = 6: luma from bytes 8 and 12, chroma
          // from 13 and 15.
          const uint8_t* pair = s + (x1 & ~1u) * 2;
          d[4 * k] = s[x0 * 2];
          d[4 * k + 1] = pair[1];
          d[4 * k + 2] = s[x1 * 2];
          d[4 * k + 3] = pair[3];
        }
      }
      return;
    }
    if (src->u32PixelFormat == kBgr24 && dst->u32PixelFormat == kBgr24 && mode == 3) return;
    // Truncation keeps source coordinates in range: from 10 to 4 columns, x = 3 reads column 7.
    for (int32_t y = 0; y < dH; ++y)
      for (int32_t x = 0; x < dW; ++x)
        vffImgSetPixel(dst, x, y, vffImgGetPixel(src, static_cast<int32_t>(static_cast<int64_t>(x) * sW / dW),
                                                 static_cast<int32_t>(static_cast<int64_t>(y) * sH / dH)));
    return;
  }
  // Each source pixel fills the destination block between its own scaled position and the next
  // pixel's, so blocks meet without gaps or overlap. From 2 to 5 columns, pixel 0 fills columns 0
  // to 1 and pixel 1 fills 2 to 4.
  for (int32_t y = 0; y < sH; ++y) {
    // The last row, like the last column below, serves as its own neighbour, which avoids reading
    // past the source.
    const int32_t y1 = y + 1 < sH ? y + 1 : sH - 1;
    const int32_t r0 = static_cast<int32_t>(static_cast<int64_t>(y) * dH / sH);
    const int32_t r1 = static_cast<int32_t>(static_cast<int64_t>(y + 1) * dH / sH);
    const int32_t bh = r1 - r0;
    for (int32_t x = 0; x < sW; ++x) {
      const int32_t x1 = x + 1 < sW ? x + 1 : sW - 1;
      const int32_t c0 = static_cast<int32_t>(static_cast<int64_t>(x) * dW / sW);
      const int32_t c1 = static_cast<int32_t>(static_cast<int64_t>(x + 1) * dW / sW);
      const int32_t bw = c1 - c0;
      // A side that shrinks while the other grows yields empty blocks; skipping them also avoids
      // dividing by zero.
      if (bw < 1 || bh < 1) continue;
      const uint32_t p00 = vffImgGetPixel(src, x, y), p10 = vffImgGetPixel(src, x1, y);
      const uint32_t p01 = vffImgGetPixel(src, x, y1), p11 = vffImgGetPixel(src, x1, y1);
      for (int32_t j = 0; j < bh; ++j) {
        for (int32_t i = 0; i < bw; ++i) {
          uint32_t out = 0;
          // Blends the three low bytes separately; the top byte of the result stays 0.
          for (int shift = 16; shift >= 0; shift -= 8) {
            const int64_t a = (p00 >> shift) & 0xFF, b = (p10 >> shift) & 0xFF;
            const int64_t c = (p01 >> shift) & 0xFF, d = (p11 >> shift) & 0xFF;
            // The weights add up to bw * bh, so the result stays within 0..255 without clamping.
            // With bw = 4, bh = 1, i = 1, a = 100 and b = 200, it is (300 + 200) / 4 = 125.
            const int64_t v = ((bh - j) * ((bw - i) * a + i * b) + j * ((bw - i) * c + i * d)) / (bw * bh);
            out |= static_cast<uint32_t>(v) << shift;
          }
          vffImgSetPixel(dst, c0 + i, r0 + j, out);
        }
      }
    }
  }
}

// Draws an outline by testing pixels in a clipped square, not by tracing the curve.
void vffDrawEllipseInImage(InteriorImg* img, const VfmEllipse* e, uint32_t colour) {
  const int32_t m = e->a > e->b ? e->a : e->b;
  const float theta = static_cast<float>(e->angle) * 3.1415927f / 180.0f;
  const float c = cosf(theta), s = sinf(theta);
  const float a2 = static_cast<float>(e->a) * static_cast<float>(e->a);
  const float b2 = static_cast<float>(e->b) * static_cast<float>(e->b);
  // A zero axis draws nothing and would otherwise make q divide by zero.
  if (a2 * b2 <= 0.0f) return;
  const int32_t y0 = e->cy - m > 0 ? e->cy - m : 0;
  // Upper bounds are exclusive, hence the + 1; clipping here keeps vffImgSetPixel within the
  // image.
  const int32_t y1 = e->cy + 1 + m < img->i32Height ? e->cy + 1 + m : img->i32Height;
  const int32_t x0 = e->cx - m > 0 ? e->cx - m : 0;
  const int32_t x1 = e->cx + 1 + m < img->i32Width ? e->cx + 1 + m : img->i32Width;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const float dx = static_cast<float>(x - e->cx), dy = static_cast<float>(y - e->cy);
      const float u = s * dx - c * dy, v = s * dy + c * dx;
      // q is 1 on the curve, and the tolerance is relative, so larger ellipses get thicker lines:
      // with both axes 100, distances of about 95 to 104 pass, less what the square cuts off.
      const float q = (a2 * u * u + b2 * v * v) / (a2 * b2);
      if (q >= 0.9f && q <= 1.1f) vffImgSetPixel(img, x, y, colour);
    }
  }
}

}  // extern "C"
