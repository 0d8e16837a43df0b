// Frame reduction for the mask searches, one routine per source layout.
#include "fmask_reduce.h"

#include "rt31_colour.h"

namespace {

// The row offset is widened to `intptr_t` before it is multiplied by the pitch, so a tall image
// with a wide pitch cannot overflow 32 bits. `PlaneRow` and `Out` do the same.
const uint8_t* PackedRow(const RT31_OFFSCREEN& img, int32_t y) {
  return img.pData + static_cast<intptr_t>(y) * img.lPitch;
}
const uint8_t* PlaneRow(const RT31_OFFSCREEN& img, int32_t p, int32_t y) {
  return img.ppu8Plane[p] + static_cast<intptr_t>(y) * img.pi32Pitch[p];
}
uint8_t* Out(RT31_OFFSCREEN* d, int32_t x, int32_t y) {
  return d->pData + static_cast<intptr_t>(y) * d->lPitch + 3 * x;
}
// Writes a word packed by `Word`, first component from bits 16..23, as three bytes. The
// destination must therefore be 3 bytes per pixel, which the entry point checks before any path
// that gets here.
void Put(RT31_OFFSCREEN* d, int32_t x, int32_t y, uint32_t yuv) {
  uint8_t* o = Out(d, x, y);
  o[0] = static_cast<uint8_t>(yuv >> 16);
  o[1] = static_cast<uint8_t>(yuv >> 8);
  o[2] = static_cast<uint8_t>(yuv);
}
// Each component must be 0..255; a larger one would spill into the bits of its neighbour.
uint32_t Word(uint32_t a, uint32_t b, uint32_t c) { return a << 16 | b << 8 | c; }

// Byte offsets of a packed 4:2:2 pair: luma of its first and second pixel, U, V.
struct PairLayout {
  int32_t y0, y1, u, v;
};

// Box mean of one output pixel over its sx columns and sy rows; the chroma of
// each column is its pair's.
uint32_t BoxPixel(const RT31_OFFSCREEN& s, PairLayout l, int32_t x0, int32_t y0, int32_t sx, int32_t sy) {
  uint32_t ys = 0, us = 0, vs = 0;
  for (int32_t y = y0; y < y0 + sy; ++y) {
    const uint8_t* r = PackedRow(s, y);
    for (int32_t x = x0; x < x0 + sx; ++x) {
      // Two columns share 4 bytes: x = 3 gives bytes 4..7 and, being odd, the second luma. Parity
      // comes from the absolute column, so a box may start in the middle of a pair when sx is odd.
      const uint8_t* p = r + 4 * (x >> 1);
      ys += p[(x & 1) ? l.y1 : l.y0];
      us += p[l.u];
      vs += p[l.v];
    }
  }
  // Chroma is added once per column, not once per pair, so one divisor serves all three sums.
  // Division truncates: lumas 0, 1, 10 and 11 sum to 22 and give 5.
  const uint32_t n = static_cast<uint32_t>(sx * sy);
  return Word(ys / n, us / n, vs / n);
}

// `point` selects a single sample per output pixel instead of the box mean.
void ReducePacked422(const RT31_OFFSCREEN& s, RT31_OFFSCREEN* d, PairLayout l, int32_t sx, int32_t sy, bool point) {
  for (int32_t i = 0; i < d->lHeight; ++i) {
    for (int32_t j = 0; j < d->lWidth; ++j) {
      if (point) {
        // The pair at or before the sampled column, with that column's luma.
        const int32_t c = j * sx;
        const uint8_t* p = PackedRow(s, i * sy) + 4 * (c >> 1);
        const int32_t luma = (c & 1) ? p[l.y1] : p[l.y0];
        Put(d, j, i, Word(luma, p[l.u], p[l.v]));
      } else {
        Put(d, j, i, BoxPixel(s, l, j * sx, i * sy, sx, sy));
      }
    }
  }
}

void ReduceYuyvToYuyv(const RT31_OFFSCREEN& s, RT31_OFFSCREEN* d, int32_t sx, int32_t sy) {
  const PairLayout l{0, 2, 1, 3};
  // Output is produced two pixels at a time, because they share one U and one V.
  const int32_t pairs = d->lWidth / 2;
  for (int32_t i = 0; i < d->lHeight; ++i) {
    uint8_t* o = d->pData + static_cast<intptr_t>(i) * d->lPitch;
    for (int32_t k = 0; k < pairs; ++k) {
      const uint32_t a = BoxPixel(s, l, 2 * k * sx, i * sy, sx, sy);
      const uint32_t b = BoxPixel(s, l, 2 * k * sx + sx, i * sy, sx, sy);
      // Chroma: the sx * sy samples of the sx pairs under all 2 sx columns.
      uint32_t us = 0, vs = 0;
      for (int32_t y = i * sy; y < i * sy + sy; ++y) {
        // Output pair k starts at source column 2 k sx, which is byte 4 k sx and always a pair
        // boundary, even for odd sx.
        const uint8_t* r = PackedRow(s, y) + 4 * k * sx;
        for (int32_t m = 0; m < sx; ++m) us += r[4 * m + 1], vs += r[4 * m + 3];
      }
      // sx pairs on each of sy rows give as many chroma samples as each luma box has pixels. With
      // 2 x 2 and U samples 100, 110, 120, 130, the stored U is 460 / 4 = 115.
      const uint32_t n = static_cast<uint32_t>(sx * sy);
      o[4 * k] = static_cast<uint8_t>(a >> 16);
      o[4 * k + 1] = static_cast<uint8_t>(us / n);
      o[4 * k + 2] = static_cast<uint8_t>(b >> 16);
      o[4 * k + 3] = static_cast<uint8_t>(vs / n);
    }
  }
}

}  // namespace

extern "C" {

void RT31ReduceImage(const RT31_OFFSCREEN* src, RT31_OFFSCREEN* dst, int32_t sx, int32_t sy) {
  if (!src || !dst || sx < 1 || sy < 1 || !dst->pData) return;
  if (dst->lWidth < 1 || dst->lHeight < 1) return;
  // Computed in 64 bits so that a huge factor cannot wrap and pass. Once this holds, each sampled
  // column j * sx and row i * sy lies inside the source.
  if (static_cast<int64_t>(dst->lWidth) * sx > src->lWidth || static_cast<int64_t>(dst->lHeight) * sy > src->lHeight) {
    return;
  }
  const uint32_t f = src->u32Format;
  const bool planar = f == RT31_FMT_YUV422PLANAR || f == RT31_FMT_YUV422LP || f == RT31_FMT_YUV420PLANAR ||
                      f == RT31_FMT_YUV420LP || f == RT31_FMT_YUV420VU;
  if (planar ? !src->ppu8Plane[0] || !src->ppu8Plane[1] : !src->pData) return;
  // Must come before the 4:4:4 check below, which would turn a YUYV destination away.
  if (f == RT31_FMT_YUYV && dst->u32Format == RT31_FMT_YUYV) {
    if (sx == 1 && sy == 1) {
      RT31ImgCpy(src, dst);
    } else {
      ReduceYuyvToYuyv(*src, dst, sx, sy);
    }
    return;
  }
  if (dst->u32Format != RT31_FMT_YUV) return;
  const int32_t W = dst->lWidth, H = dst->lHeight;
  // YUYV is point sampled while the other two packed 4:2:2 orders are averaged, so the same
  // picture can reduce to slightly different values depending on its byte order.
  switch (f) {
    case RT31_FMT_YUYV:
      ReducePacked422(*src, dst, PairLayout{0, 2, 1, 3}, sx, sy, true);
      return;
    case RT31_FMT_UYVY:
      ReducePacked422(*src, dst, PairLayout{1, 3, 0, 2}, sx, sy, false);
      return;
    case RT31_FMT_Y1VY0U:
      ReducePacked422(*src, dst, PairLayout{2, 0, 3, 1}, sx, sy, false);
      return;
    default:
      break;
  }
  for (int32_t i = 0; i < H; ++i) {
    for (int32_t j = 0; j < W; ++j) {
      const int32_t x = j * sx, y = i * sy;
      uint32_t w;
      switch (f) {
        case RT31_FMT_YUV422PLANAR:
          // The third plane is needed only by the fully planar formats. The test fires on the
          // first pixel, before any `Put`, so the destination stays untouched.
          if (!src->ppu8Plane[2]) return;
          w = Word(PlaneRow(*src, 0, y)[x], PlaneRow(*src, 1, y)[x >> 1], PlaneRow(*src, 2, y)[x >> 1]);
          break;
        case RT31_FMT_YUV422LP: {
          const uint8_t* c = PlaneRow(*src, 1, y) + 2 * (x >> 1);
          w = Word(PlaneRow(*src, 0, y)[x], c[0], c[1]);
          break;
        }
        case RT31_FMT_YUV420PLANAR:
          if (!src->ppu8Plane[2]) return;
          w = Word(PlaneRow(*src, 0, y)[x], PlaneRow(*src, 1, y >> 1)[x >> 1], PlaneRow(*src, 2, y >> 1)[x >> 1]);
          break;
        case RT31_FMT_YUV420LP:
        case RT31_FMT_YUV420VU: {
          // Chroma has half the rows and one byte pair per two columns: x = 3, y = 3 reads bytes 2
          // and 3 of chroma row 1.
          const uint8_t* c = PlaneRow(*src, 1, y >> 1) + 2 * (x >> 1);
          w = f == RT31_FMT_YUV420LP ? Word(PlaneRow(*src, 0, y)[x], c[0], c[1])
                                     : Word(PlaneRow(*src, 0, y)[x], c[1], c[0]);
          break;
        }
        case RT31_FMT_RGB:
        case RT31_FMT_BGR: {
          const uint8_t* p = PackedRow(*src, y) + 3 * x;
          // Both orders are brought to R in the top byte, the order passed to `RT31RGB2YUV`.
          const uint32_t rgb = f == RT31_FMT_RGB ? Word(p[0], p[1], p[2]) : Word(p[2], p[1], p[0]);
          RT31RGB2YUV(rgb, &w);
          break;
        }
        case RT31_FMT_RGB565: {
          const uint8_t* p = PackedRow(*src, y) + 2 * x;
          const uint32_t v = static_cast<uint32_t>(p[0] | p[1] << 8);
          // Fields are shifted up with zero low bits: 0x8410 holds 16, 32, 16 and becomes (128,
          // 128, 128).
          RT31RGB2YUV(Word((v >> 11) << 3, ((v >> 5) & 0x3F) << 2, (v & 0x1F) << 3), &w);
          break;
        }
        default:
          w = RT31ImgGetPixel(src, x, y);
          break;
      }
      Put(dst, j, i, w);
    }
  }
}

}  // extern "C"
