// Resizing, integral images, box means and drawing. Colour images go through the
// pixel accessors; gray planes and the YUYV shrink work on the bytes directly.
#include "vfm_resample.h"

#include <algorithm>
#include <cstring>

#include "vfm_format_bits.h"
#include "vfm_image.h"
#include "vfm_math.h"

namespace {

// The row index is widened before the multiply, so the byte offset does not overflow 32 bits on a
// large plane.
inline const uint8_t* srcRow(const uint8_t* p, int32_t pitch, int32_t y) { return p + static_cast<intptr_t>(y) * pitch; }
inline uint8_t* dstRow(uint8_t* p, int32_t pitch, int32_t y) { return p + static_cast<intptr_t>(y) * pitch; }

// Reciprocal of a block's sample count in 23-bit fixed point, as the box-mean shrink uses.
inline uint64_t boxReciprocal(int32_t n) { return static_cast<uint64_t>(((n >> 1) + 0x800000) / n); }

// Walks the source in 16.16 fixed-point steps and writes one four-byte group, two pixels, per
// turn. Luma comes from each pixel's own source position, while both chroma bytes come from the
// source pair that holds the second pixel. For 8 to 4 pixels the step is 2 << 16: the first group
// takes luma from pixels 0 and 2 and chroma from pair 1.
void shrinkYuyv(const InteriorImg* s, InteriorImg* d) {
  // The step is truncated, so positions can fall just short of the exact ratio. For 16 to 6 pixels
  // it is 174762, and pixel 3 lands at 524286 >> 16 = 7, where 3 * 16 / 6 would give 8.
  const int32_t sx = static_cast<int32_t>((static_cast<int64_t>(s->i32Width) << 16) / d->i32Width);
  const int32_t sy = static_cast<int32_t>((static_cast<int64_t>(s->i32Height) << 16) / d->i32Height);
  int64_t posY = 0;
  for (int32_t j = 0; j < d->i32Height; ++j, posY += sy) {
    const uint8_t* in = srcRow(s->ppu8Plane[0], s->pi32Pitch[0], static_cast<int32_t>(posY >> 16));
    uint8_t* out = dstRow(d->ppu8Plane[0], d->pi32Pitch[0], j);
    for (int32_t k = 0; k < d->i32Width / 2; ++k) {
      const int64_t p0 = static_cast<int64_t>(2 * k) * sx;
      const int64_t p1 = p0 + sx;
      out[4 * k] = in[2 * (p0 >> 16)];
      out[4 * k + 2] = in[2 * (p1 >> 16)];
      // Shifting by 17 turns the position into a pair index, and each pair takes four bytes.
      out[4 * k + 1] = in[4 * (p1 >> 17) + 1];
      out[4 * k + 3] = in[4 * (p1 >> 17) + 3];
    }
  }
}

// Integer box mean of each channel over blocks of (w / W) x (h / H) pixels.
void shrinkBoxBgr(const InteriorImg* s, InteriorImg* d) {
  // Both factors are truncated, so leftover source columns on the right and rows at the bottom do
  // not enter the mean.
  const int32_t fx = s->i32Width / d->i32Width, fy = s->i32Height / d->i32Height;
  const int32_t n = fx * fy;
  if (n == 0) return;
  const uint64_t q = boxReciprocal(n);
  for (int32_t j = 0; j < d->i32Height; ++j) {
    uint8_t* out = dstRow(d->ppu8Plane[0], d->pi32Pitch[0], j);
    for (int32_t i = 0; i < d->i32Width; ++i) {
      uint64_t sum[3] = {0, 0, 0};
      for (int32_t r = 0; r < fy; ++r) {
        const uint8_t* in = srcRow(s->ppu8Plane[0], s->pi32Pitch[0], j * fy + r) + 3 * i * fx;
        for (int32_t c = 0; c < 3 * fx; ++c) sum[c % 3] += in[c];
      }
      // Multiplying by the reciprocal and dropping 23 bits replaces the division. With n = 4, q is
      // 2097152 and a sum of 22 gives 5, the truncated 5.5.
      for (int c = 0; c < 3; ++c) out[3 * i + c] = static_cast<uint8_t>((q * sum[c]) >> 23);
    }
  }
}

// Each source pixel owns a rectangle of the destination and is blended there towards its right,
// lower and diagonal neighbours. The rectangles meet without gaps, because the end of one is
// computed like the start of the next. Going from 2 to 4 columns, source column 0 fills columns 0
// and 1: the first is the pixel itself, the second is halfway to its neighbour.
void enlargeBilinear(const InteriorImg* s, InteriorImg* d) {
  const int32_t sw = s->i32Width, sh = s->i32Height, dw = d->i32Width, dh = d->i32Height;
  for (int32_t sy = 0; sy < sh; ++sy) {
    const int32_t top = static_cast<int32_t>(static_cast<int64_t>(sy) * dh / sh);
    const int32_t bottom = static_cast<int32_t>(static_cast<int64_t>(sy + 1) * dh / sh);
    // The last row is its own lower neighbour, which keeps the read inside the image and leaves
    // that edge unblended.
    const int32_t sy1 = sy + 1 < sh ? sy + 1 : sy;
    for (int32_t sx = 0; sx < sw; ++sx) {
      const int32_t left = static_cast<int32_t>(static_cast<int64_t>(sx) * dw / sw);
      const int32_t right = static_cast<int32_t>(static_cast<int64_t>(sx + 1) * dw / sw);
      // One side may shrink while the other grows, and then some source pixels own nothing. From 5
      // to 3 columns, source column 0 covers 0 to 0 and is skipped.
      if (bottom <= top || right <= left) continue;
      const int32_t sx1 = sx + 1 < sw ? sx + 1 : sx;
      const uint32_t c00 = vfmImgGetPixel(s, sx, sy), c10 = vfmImgGetPixel(s, sx1, sy);
      const uint32_t c01 = vfmImgGetPixel(s, sx, sy1), c11 = vfmImgGetPixel(s, sx1, sy1);
      const int64_t H = bottom - top, W = right - left;
      for (int32_t r = 0; r < H; ++r) {
        for (int32_t k = 0; k < W; ++k) {
          uint32_t v = 0;
          for (int shift = 16; shift >= 0; shift -= 8) {
            const int64_t a = (c00 >> shift) & 0xFF, b = (c10 >> shift) & 0xFF;
            const int64_t c = (c01 >> shift) & 0xFF, e = (c11 >> shift) & 0xFF;
            // The four weights add up to H * W, so the quotient stays within 0..255 and cannot
            // spill into the neighbouring channel when it is shifted into place.
            const int64_t num = (H - r) * (W - k) * a + (H - r) * k * b + r * (W - k) * c + r * k * e;
            v |= static_cast<uint32_t>(num / (H * W)) << shift;
          }
          vfmImgSetPixel(d, left + k, top + r, v);
        }
      }
    }
  }
}

// Integral image with 32-bit sums; the leading row and column are 0.
void integral32(const uint8_t* src, int32_t pitch, bool signedSamples, int64_t* sums, int32_t sumsPitch, int32_t w,
                int32_t h) {
  // The pitch counts elements here, not bytes. Row 0 must be zero before the loop, since row 1
  // adds the row above it.
  std::fill(sums, sums + sumsPitch, 0);
  for (int32_t r = 1; r <= h; ++r) {
    const uint8_t* in = srcRow(src, pitch, r - 1);
    int64_t* row = sums + static_cast<intptr_t>(r) * sumsPitch;
    const int64_t* above = row - sumsPitch;
    row[0] = 0;
    int64_t acc = 0;
    for (int32_t c = 1; c <= w; ++c) {
      acc += signedSamples ? static_cast<int8_t>(in[c - 1]) : in[c - 1];
      // The running sum of this row plus the total above gives the sum of the whole rectangle from
      // the origin to this sample.
      row[c] = above[c] + acc;
    }
  }
}

inline void setClipped(InteriorImg* img, int32_t x, int32_t y, uint32_t colour) {
  if (x >= 0 && x < img->i32Width && y >= 0 && y < img->i32Height) vfmImgSetPixel(img, x, y, colour);
}

}  // namespace

extern "C" {

// Equal sizes are copied whatever the mode. Otherwise mode 0 takes the nearest sample in either
// direction, while modes 1 and 3 work only when neither side grows. Other modes, and enlarging in
// modes 1 or 3, leave the destination untouched.
void vfmGrayResize(const uint8_t* src, int32_t srcPitch, int32_t w, int32_t h, uint8_t* dst, int32_t dstPitch,
                   int32_t W, int32_t H, int32_t mode) {
  if (w == W && h == H) {
    vfmJImgMemCpy(dst, dstPitch, src, srcPitch, w, h);
    return;
  }
  if (W <= 0 || H <= 0) return;
  const bool shrink = W <= w && H <= h;
  if (!shrink || mode == 0) {
    // This branch is reached either by enlarging or by mode 0, so a non-zero mode here means an
    // enlargement that has no filter.
    if (mode != 0 || w == 0 || h == 0) return;
    for (int32_t j = 0; j < H; ++j) {
      const uint8_t* in = srcRow(src, srcPitch, static_cast<int32_t>(static_cast<int64_t>(j) * h / H));
      uint8_t* out = dstRow(dst, dstPitch, j);
      for (int32_t i = 0; i < W; ++i) out[i] = in[static_cast<int64_t>(i) * w / W];
    }
    return;
  }
  if (mode == 1) {
    for (int32_t j = 0; j < H; ++j) {
      // The blocks cover the whole source, including any remainder: 10 rows to 3 give 0..3, 3..6
      // and 6..10. As neither side grows, a block has at least one row and one column, so its
      // centre lies inside it.
      const int32_t top = j * h / H, bottom = std::min(h, (j + 1) * h / H);
      uint8_t* out = dstRow(dst, dstPitch, j);
      for (int32_t i = 0; i < W; ++i) {
        const int32_t left = i * w / W, right = std::min(w, (i + 1) * w / W);
        int32_t maximum = 0;
        for (int32_t y = top; y < bottom; ++y)
          for (int32_t x = left; x < right; ++x) maximum = std::max<int32_t>(maximum, srcRow(src, srcPitch, y)[x]);
        // The result is halfway between the centre sample and the block's maximum, which keeps
        // small bright details visible: a centre of 10 with a maximum of 91 gives 50.
        out[i] = static_cast<uint8_t>((srcRow(src, srcPitch, (top + bottom) / 2)[(left + right) / 2] + maximum) >> 1);
      }
    }
  } else if (mode == 3) {
    // Unlike mode 1, the blocks have a fixed whole size. From 10 to 3 the factor is 3, and the
    // last source row and column are ignored.
    const int32_t fx = w / W, fy = h / H, n = fx * fy;
    if (n == 0) return;
    const uint64_t q = boxReciprocal(n);
    for (int32_t j = 0; j < H; ++j) {
      uint8_t* out = dstRow(dst, dstPitch, j);
      for (int32_t i = 0; i < W; ++i) {
        uint64_t sum = 0;
        for (int32_t y = 0; y < fy; ++y) {
          const uint8_t* in = srcRow(src, srcPitch, j * fy + y) + i * fx;
          for (int32_t x = 0; x < fx; ++x) sum += in[x];
        }
        out[i] = static_cast<uint8_t>((q * sum) >> 23);
      }
    }
  }
}

// Picks the method from the formats and sizes. Two gray images go to vfmGrayResize with the mode.
// Otherwise the mode matters only if neither side grows: two formats have their own shrink for one
// mode each, and the rest take the nearest pixel. If either side grows, the mode is ignored and
// the bilinear enlargement runs.
void vfmImgResize(const InteriorImg* src, InteriorImg* dst, int32_t mode) {
  const uint32_t sf = src->u32PixelFormat, df = dst->u32PixelFormat;
  if (sf == VFM_IMG_GRAY && df == VFM_IMG_GRAY) {
    vfmGrayResize(src->ppu8Plane[0], src->pi32Pitch[0], src->i32Width, src->i32Height, dst->ppu8Plane[0],
                  dst->pi32Pitch[0], dst->i32Width, dst->i32Height, mode);
    return;
  }
  // The sizes are divisors further down, so empty images must leave before any step is computed.
  if (dst->i32Width <= 0 || dst->i32Height <= 0 || src->i32Width <= 0 || src->i32Height <= 0) return;
  if (dst->i32Width <= src->i32Width && dst->i32Height <= src->i32Height) {
    if (sf == VFM_IMG_YUYV && df == VFM_IMG_YUYV && mode == 0) {
      shrinkYuyv(src, dst);
    } else if (sf == VFM_IMG_BGR && df == VFM_IMG_BGR && mode == 3) {
      shrinkBoxBgr(src, dst);
    } else {
      for (int32_t y = 0; y < dst->i32Height; ++y) {
        const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * src->i32Height / dst->i32Height);
        for (int32_t x = 0; x < dst->i32Width; ++x) {
          const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * src->i32Width / dst->i32Width);
          vfmImgSetPixel(dst, x, y, vfmImgGetPixel(src, sx, sy));
        }
      }
    }
    return;
  }
  enlargeBilinear(src, dst);
}

// Sums are kept modulo 65536. A difference of four corners still gives the right rectangle sum as
// long as that sum itself fits in 16 bits. The pitch counts elements and is shared by both tables;
// squares may be null.
void vfmIntegral(const uint8_t* src, int32_t srcPitch, uint32_t type, uint16_t* sums, uint32_t* squares,
                 int32_t sumsPitch, int32_t width, int32_t height) {
  if (type != VFM_SAMPLE_U8 && type != VFM_SAMPLE_S8) return;
  const bool signedSamples = type == VFM_SAMPLE_S8;
  // The extra element is the first of row 1, so the table must hold at least sumsPitch + 1
  // elements.
  std::fill(sums, sums + sumsPitch + 1, 0);
  if (squares) std::fill(squares, squares + sumsPitch + 1, 0u);
  for (int32_t r = 1; r <= height; ++r) {
    const uint8_t* in = srcRow(src, srcPitch, r - 1);
    uint16_t* row = sums + static_cast<intptr_t>(r) * sumsPitch;
    const uint16_t* above = row - sumsPitch;
    uint32_t* sq = squares ? squares + static_cast<intptr_t>(r) * sumsPitch : nullptr;
    row[0] = 0;
    uint16_t acc = 0;
    uint32_t accSq = 0;
    if (sq) sq[0] = 0;
    for (int32_t c = 1; c <= width; ++c) {
      const int32_t v = signedSamples ? static_cast<int8_t>(in[c - 1]) : in[c - 1];
      acc = static_cast<uint16_t>(acc + v);
      row[c] = static_cast<uint16_t>(above[c] + acc);
      if (sq) {
        // A square is at most 65025, so 32 bits hold the sum of 66051 of the largest samples
        // before it wraps.
        accSq += static_cast<uint32_t>(v * v);
        sq[c] = sq[c - sumsPitch] + accSq;
      }
    }
  }
}

// Copies the source into a zero-padded plane, integrates that and reads each window sum from four
// corners. All input is copied before the first output byte is written, so source and destination
// may be the same plane. A window that does not fit, or a mode other than 16, returns VFM_OK and
// writes nothing.
int32_t vfmSmoothBlock(MMemMgr hMem, const uint8_t* src, int32_t srcPitch, uint32_t type, uint8_t* dst,
                       int32_t dstPitch, int32_t mode, int32_t width, int32_t height, int32_t n) {
  if (n <= 0 || n > width || n > height) return VFM_OK;
  const int32_t padW = width + n, padH = height + n;
  const int32_t padPitch = vfm::align4(padW);
  const int32_t sumsPitch = vfm::align4(padW + 1);
  auto* padded = static_cast<uint8_t*>(MMemAlloc(hMem, static_cast<uint32_t>(padPitch) * padH));
  if (padded == nullptr) return VFM_ERR_NOMEM;
  auto* sums = static_cast<int64_t*>(
      MMemAlloc(hMem, static_cast<uint32_t>(sizeof(int64_t) * static_cast<size_t>(sumsPitch) * (padH + 1))));
  if (sums == nullptr) {
    MMemFree(hMem, padded);
    return VFM_ERR_NOMEM;
  }
  // The border must be zero because the divisor stays n * n at the edges. A flat plane of 255 with
  // n = 3 therefore gives 113 in its corner, where four of nine samples are real.
  std::memset(padded, 0, static_cast<size_t>(padPitch) * padH);
  vfmJImgMemCpy(padded + static_cast<intptr_t>(n / 2) * padPitch + n / 2, padPitch, src, srcPitch, width, height);
  if (mode == 16 && (type == VFM_SAMPLE_U8 || type == VFM_SAMPLE_S8)) {
    integral32(padded, padPitch, type == VFM_SAMPLE_S8, sums, sumsPitch, padW, padH);
    // Output shift for the sample type: 8 x bytes per sample - bits 12-15 - 8.
    const int32_t s = 8 * static_cast<int32_t>((type >> 4) & 0xF) - static_cast<int32_t>((type >> 12) & 0xF) - 8;
    // For a power of two, k becomes its exponent and the mean is an exact shift; -1 selects the
    // reciprocal. Both accepted sample types give s = 0.
    int32_t k = -1;
    if ((n & (n - 1)) == 0) {
      k = 0;
      while ((1 << k) < n) ++k;
    }
    // Truncated, unlike boxReciprocal: n = 3 gives 932067, so nine samples of 255 average to 254.
    const int64_t recip = static_cast<int64_t>(0x800000 / (static_cast<int64_t>(n) * n << s));
    for (int32_t y = 0; y < height; ++y) {
      const int64_t* r0 = sums + static_cast<intptr_t>(y) * sumsPitch;
      const int64_t* r1 = sums + static_cast<intptr_t>(y + n) * sumsPitch;
      uint8_t* out = dstRow(dst, dstPitch, y);
      for (int32_t x = 0; x < width; ++x) {
        // The source sits n / 2 into the padded plane, so the window starting at padded (x, y)
        // belongs to output pixel (x, y).
        const int64_t sum = r1[x + n] - r1[x] - r0[x + n] + r0[x];
        const int64_t v = k >= 0 ? sum >> (2 * k + s) : (sum * recip) >> 23;
        out[x] = static_cast<uint8_t>(v);
      }
    }
  }
  MMemFree(hMem, sums);
  MMemFree(hMem, padded);
  return VFM_OK;
}

// Draws four bands of thickness 2 * t + 1, clipped to the image. The right and bottom edges are
// exclusive, so their bands centre on right - 1 and bottom - 1. No band extends past the
// rectangle's ends along its length, which leaves the outer corner squares open when t > 0.
void vfmDrawRectInImage(InteriorImg* img, const Rect* rect, uint32_t colour, int32_t t) {
  const int32_t w = img->i32Width, h = img->i32Height;
  const Rect r = *rect;
  auto fill = [&](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    for (int32_t y = std::max(y0, 0); y < std::min(y1, h); ++y)
      for (int32_t x = std::max(x0, 0); x < std::min(x1, w); ++x) vfmImgSetPixel(img, x, y, colour);
  };
  fill(r.left, r.right, r.top - t, r.top + t + 1);
  fill(r.left, r.right, r.bottom - 1 - t, r.bottom + t);
  fill(r.left - t, r.left + t + 1, r.top, r.bottom);
  fill(r.right - 1 - t, r.right + t, r.top, r.bottom);
}

void vfmDrawPointInImage(InteriorImg* img, const Point* centre, uint32_t colour, int32_t radius) {
  const int32_t cx = centre->x, cy = centre->y;
  const int64_t r2 = static_cast<int64_t>(radius) * radius;
  for (int32_t y = std::max(cy - radius, 0); y <= std::min(cy + radius, img->i32Height - 1); ++y) {
    for (int32_t x = std::max(cx - radius, 0); x <= std::min(cx + radius, img->i32Width - 1); ++x) {
      const int64_t dx = x - cx, dy = y - cy;
      // The comparison is strict, so radius 0 draws nothing and radius 1 draws just the centre.
      if (dx * dx + dy * dy < r2) vfmImgSetPixel(img, x, y, colour);
    }
  }
}

// Both end points must lie inside the image, or nothing is drawn. The loop runs along the longer
// axis, so the line has no gaps, and each step is widened by t across the other axis.
int32_t vfmDrawLineInImage(InteriorImg* img, const Point* p0, const Point* p1, uint32_t colour, int32_t t) {
  const int32_t w = img->i32Width, h = img->i32Height;
  const int32_t x0 = p0->x, y0 = p0->y, x1 = p1->x, y1 = p1->y;
  if (x0 < 0 || x0 >= w || y0 < 0 || y0 >= h || x1 < 0 || x1 >= w || y1 < 0 || y1 >= h) return VFM_ERR_OUTSIDE;
  // With equal points gone, the longer axis has a non-zero extent, and the divisions below cannot
  // divide by zero.
  if (x0 == x1 && y0 == y1) return VFM_OK;
  const bool steep = std::abs(x0 - x1) < std::abs(y0 - y1);
  // Without widening, every computed point lies between two end points inside the image, so it
  // needs no clipping. The gray value is then taken from bits 16 to 23 of the colour.
  const bool direct = img->u32PixelFormat == VFM_IMG_GRAY && t == 0;
  auto put = [&](int32_t x, int32_t y) {
    if (direct) {
      img->ppu8Plane[0][static_cast<intptr_t>(y) * img->pi32Pitch[0] + x] = static_cast<uint8_t>(colour >> 16);
    } else {
      setClipped(img, x, y, colour);
    }
  };
  if (steep) {
    for (int32_t y = std::min(y0, y1); y <= std::max(y0, y1); ++y) {
      const int32_t x = static_cast<int32_t>((static_cast<int64_t>(x0) * (y1 - y0) + static_cast<int64_t>(x1 - x0) * (y - y0)) / (y1 - y0));
      for (int32_t c = x - t; c <= x + t; ++c) put(c, y);
    }
  } else {
    for (int32_t x = std::min(x0, x1); x <= std::max(x0, x1); ++x) {
      const int32_t y = static_cast<int32_t>((static_cast<int64_t>(y0) * (x1 - x0) + static_cast<int64_t>(y1 - y0) * (x - x0)) / (x1 - x0));
      for (int32_t r = y - t; r <= y + t; ++r) put(x, r);
    }
  }
  return VFM_OK;
}

// Tests every pixel of a clipped square around the centre against the ellipse equation and draws
// those close to the curve.
void vfmDrawEllipseInImage(InteriorImg* img, const VfmEllipse* e, uint32_t colour) {
  const float angle = static_cast<float>(e->angle) * 3.1415927f / 180.0f;
  const float c = vfmFCOS(angle), s = vfmFSIN(angle);
  const int32_t a2 = e->a * e->a, b2 = e->b * e->b, a2b2 = a2 * b2;
  const int32_t m = std::max(e->a, e->b);
  // A zero semi-axis draws nothing, as the equation divides by this product.
  if (a2b2 == 0) return;
  for (int32_t y = std::max(e->cy - m, 0); y < std::min(e->cy + m + 1, img->i32Height); ++y) {
    for (int32_t x = std::max(e->cx - m, 0); x < std::min(e->cx + m + 1, img->i32Width); ++x) {
      const float dx = static_cast<float>(x - e->cx), dy = static_cast<float>(y - e->cy);
      // Rotates the offset into the ellipse's own axes: v runs along the angle and belongs to a, u
      // runs across it and belongs to b.
      const float u = s * dx - c * dy, v = c * dx + s * dy;
      const float q = (static_cast<float>(a2) * u * u + static_cast<float>(b2) * v * v) / static_cast<float>(a2b2);
      // q is 1 on the curve, so the drawn ring gets thicker with the size of the ellipse.
      if (q >= 0.9f && q <= 1.1f) vfmImgSetPixel(img, x, y, colour);
    }
  }
}

}  // extern "C"
