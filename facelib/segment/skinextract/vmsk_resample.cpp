// Resampling, cropping and format conversion of video-mask images; bilinear
// resizers of simple images.
#include "vmsk_resample.h"

#include <string.h>

#include "rt31_colour.h"
#include "vmsk_image.h"
#include "vmsk_layout.h"

namespace {

// Every plane the code has is present and its pitch holds a row.
bool PlanesValid(const InteriorImg* img) {
  // A plane count of 0 marks a code the layout helpers do not handle, so such an image fails here
  // before a plane pointer is touched.
  const int32_t planes = vmsk::PlaneCount(img->u32PixelFormat);
  if (planes == 0 || img->i32Width < 0 || img->i32Height < 0) return false;
  for (int32_t p = 0; p < planes; ++p) {
    const vmsk::PlaneShape s = vmsk::PlaneOf(img->u32PixelFormat, img->i32Width, img->i32Height, p);
    // A plane without rows or bytes is skipped, so an empty image passes even with null pointers.
    // Callers that loop over rows therefore check the width as well as the height.
    if (s.rows < 1 || s.rowBytes < 1) continue;
    // The comparison is signed, so a negative pitch is refused too, and the row offsets computed
    // later run forward from the plane start.
    if (!img->ppu8Plane[p] || img->pi32Pitch[p] < s.rowBytes) return false;
  }
  return true;
}

// The row number is widened to pointer size before the multiplication, so y times pitch does not
// overflow 32 bits on a 64-bit target.
inline const uint8_t* RowOf(const InteriorImg* img, int p, int32_t y) {
  return img->ppu8Plane[p] + static_cast<intptr_t>(y) * img->pi32Pitch[p];
}
inline uint8_t* RowOf(InteriorImg* img, int p, int32_t y) {
  return img->ppu8Plane[p] + static_cast<intptr_t>(y) * img->pi32Pitch[p];
}

inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// One row of nearest-neighbour samples, kUnit bytes each (0: `unit` bytes), source
// indices clamped to the last unit. A fixed unit copies without a call per sample.
template <int32_t kUnit>
void NearestRow(const uint8_t* srow, int32_t sw, uint8_t* drow, int32_t dw, int32_t unit, int64_t start,
                int64_t stepX, int shift) {
  const int32_t u = kUnit ? kUnit : unit;
  int64_t px = start;
  for (int32_t x = 0; x < dw; ++x, px += stepX) {
    const int64_t sx = px >> shift;
    // Only the upper end needs clamping, because start and stepX are not negative. The offset
    // counts units, which keeps the bytes of one pixel or chroma pair together.
    memcpy(drow + static_cast<intptr_t>(x) * u, srow + (sx < sw ? sx : sw - 1) * u, static_cast<size_t>(u));
  }
}

// Nearest-neighbour sampling of one plane in units of `unit` bytes: Q8 starts
// half a source unit in, Q16 at 0; indices clamped to the last unit and row.
void NearestPlane(const uint8_t* s, int32_t sp, int32_t sw, int32_t sh, uint8_t* d, int32_t dp,
                  int32_t dw, int32_t dh, int32_t unit, bool q8) {
  if (dw < 1 || dh < 1 || sw < 1 || sh < 1) return;
  const int shift = q8 ? 8 : 16;
  const int64_t start = q8 ? 128 : 0;
  // The step is source units per destination unit, rounded down. In Q8, 640 to 320 gives 512 and
  // positions 128, 640, 1152, so units 0, 2, 4. Enlarging 2 to 4 gives step 128 and positions 128,
  // 256, 384, 512; the last is unit 2, which the clamp turns into 1.
  const int64_t stepX = (static_cast<int64_t>(sw) << shift) / dw;
  const int64_t stepY = (static_cast<int64_t>(sh) << shift) / dh;
  // Sizes 1, 2 and 3 get a row function with the size fixed at compile time; another size falls
  // back to the instance that reads `unit` at run time.
  auto row = unit == 1 ? NearestRow<1> : unit == 2 ? NearestRow<2> : unit == 3 ? NearestRow<3> : NearestRow<0>;
  int64_t py = start;
  for (int32_t y = 0; y < dh; ++y, py += stepY) {
    const int64_t sy = py >> shift;
    row(s + (sy < sh ? sy : sh - 1) * sp, sw, d + static_cast<intptr_t>(y) * dp, dw, unit, start, stepX, shift);
  }
}

// Chroma planes of a 4:2:x code in their own units: interleaved pairs or two
// planes of single samples.
bool Interleaved(uint32_t code) {
  return code == VMSK_NV21 || code == VMSK_NV12 || code == VMSK_NV16;
}
// The 4:2:0 codes have one chroma row for two luma rows, rounded down, so 5 luma rows give 2
// chroma rows. Other codes keep the full height.
int32_t ChromaRows(uint32_t code, int32_t h) {
  return (code == VMSK_NV21 || code == VMSK_NV12 || code == VMSK_I420) ? h / 2 : h;
}

// Resizes luma and chroma separately with Q8 sampling. Both images must have the same code and
// have passed PlanesValid, as plane pointers are used unchecked here.
int32_t ZoomPlanar(const InteriorImg* src, InteriorImg* dst) {
  const uint32_t code = src->u32PixelFormat;
  NearestPlane(src->ppu8Plane[0], src->pi32Pitch[0], src->i32Width, src->i32Height,
               dst->ppu8Plane[0], dst->pi32Pitch[0], dst->i32Width, dst->i32Height, 1, true);
  const int32_t sw = src->i32Width / 2, dw = dst->i32Width / 2;
  const int32_t sh = ChromaRows(code, src->i32Height), dh = ChromaRows(code, dst->i32Height);
  if (Interleaved(code)) {
    // The unit is a two-byte pair, so both chroma values of a destination sample come from the
    // same source position and their order is kept.
    NearestPlane(src->ppu8Plane[1], src->pi32Pitch[1], sw, sh, dst->ppu8Plane[1],
                 dst->pi32Pitch[1], dw, dh, 2, true);
  } else {
    for (int p = 1; p <= 2; ++p) {
      NearestPlane(src->ppu8Plane[p], src->pi32Pitch[p], sw, sh, dst->ppu8Plane[p],
                   dst->pi32Pitch[p], dw, dh, 1, true);
    }
  }
  return VMSK_OK;
}

// Keeps the first sample of each stepX by stepY cell without averaging. The steps must be at least
// 1, which the caller checks.
int32_t SubsampleIntegr(const InteriorImg* src, InteriorImg* dst, int32_t stepX, int32_t stepY) {
  const uint32_t code = src->u32PixelFormat;
  const int32_t dw = dst->i32Width, dh = dst->i32Height;
  // A grid that would run past the source leaves dst untouched and still returns VMSK_OK. For
  // example, 100 columns at step 4 need a source at least 400 wide. The products are 64-bit so
  // that large steps do not wrap.
  if (static_cast<int64_t>(dw) * stepX > src->i32Width ||
      static_cast<int64_t>(dh) * stepY > src->i32Height) {
    return VMSK_OK;
  }
  // Planes without columns have no rows to fill (their pointers and pitches may be unset).
  for (int32_t y = 0; dw > 0 && y < dh; ++y) {
    const uint8_t* s = RowOf(src, 0, y * stepY);
    uint8_t* d = RowOf(dst, 0, y);
    for (int32_t x = 0; x < dw; ++x) d[x] = s[x * stepX];
  }
  // The same steps apply on the chroma grid. The luma check above also covers it: if dw * stepX
  // fits in the source width, (dw / 2) * stepX fits in half of it.
  const int32_t cols = dw / 2, rows = cols > 0 ? ChromaRows(code, dh) : 0;
  for (int32_t y = 0; y < rows; ++y) {
    if (Interleaved(code)) {
      const uint8_t* s = RowOf(src, 1, y * stepY);
      uint8_t* d = RowOf(dst, 1, y);
      for (int32_t x = 0; x < cols; ++x) {
        // The index counts pairs and is then doubled to bytes: with stepX 3, x = 1 reads bytes 6
        // and 7, which are pair 3.
        d[2 * x] = s[2 * x * stepX];
        d[2 * x + 1] = s[2 * x * stepX + 1];
      }
    } else {
      for (int p = 1; p <= 2; ++p) {
        const uint8_t* s = RowOf(src, p, y * stepY);
        uint8_t* d = RowOf(dst, p, y);
        for (int32_t x = 0; x < cols; ++x) d[x] = s[x * stepX];
      }
    }
  }
  return VMSK_OK;
}

// Both images must share one pixel code, since the resizers that follow do not convert. Null is
// tested first because the codes are read next.
int32_t CheckPair(const InteriorImg* src, const InteriorImg* dst) {
  if (!src || !dst) return VMSK_ERR_NULL;
  if (src->u32PixelFormat != dst->u32PixelFormat) return VMSK_ERR_BAD_VALUE;
  return VMSK_OK;
}

// Q16 pair sampling of a YUYV region: destination pair j reads Y0 at x0, Y1 at
// x1 = x0 + step and the chroma of the source pair holding x1.
void YuyvRegion(const InteriorImg* src, int32_t left, int32_t top, int32_t spanW, int32_t spanH,
                InteriorImg* dst) {
  const int32_t dw = dst->i32Width, dh = dst->i32Height;
  if (dw < 1 || dh < 1 || spanW < 1 || spanH < 1) return;
  const int32_t maxPixel = src->i32Width - 1;
  // Index of the last complete pair. It is -1 for a source narrower than two pixels, so callers
  // must refuse such a source before they ask for output pairs.
  const int32_t maxPair = src->i32Width / 2 - 1;
  const int64_t sx = (static_cast<int64_t>(spanW) << 16) / dw;
  const int64_t sy = (static_cast<int64_t>(spanH) << 16) / dh;
  // The start is rounded down to an even pixel so that it falls on a pair boundary: left 7 starts
  // at pixel 6.
  const int32_t base = left & ~1;
  for (int32_t y = 0; y < dh; ++y) {
    // Rows are limited at the bottom only, so top must already be zero or more. The same holds for
    // left.
    const int32_t r = Min(top + static_cast<int32_t>((y * sy) >> 16), src->i32Height - 1);
    const uint8_t* s = RowOf(src, 0, r);
    uint8_t* d = RowOf(dst, 0, y);
    // Output is written in whole pairs; with an odd width the last destination column is not
    // written.
    for (int32_t j = 0; 2 * j + 1 < dw; ++j) {
      const int64_t x0 = 2 * j * sx, x1 = x0 + sx;
      const int32_t p0 = Min(base + static_cast<int32_t>(x0 >> 16), maxPixel);
      const int32_t p1 = Min(base + static_cast<int32_t>(x1 >> 16), maxPixel);
      // Shifting by 17 instead of 16 halves the pixel position into a pair index. With 640 to 320,
      // sx is 131072; for j = 1 the luma comes from pixels 4 and 6, and the chroma from pair 3,
      // which holds pixels 6 and 7.
      const int32_t pair = Min(base / 2 + static_cast<int32_t>(x1 >> 17), maxPair);
      d[4 * j] = s[2 * p0];
      d[4 * j + 1] = s[4 * pair + 1];
      d[4 * j + 2] = s[2 * p1];
      d[4 * j + 3] = s[4 * pair + 3];
    }
  }
}

}  // namespace

extern "C" {

int32_t _ZoomOut_BGR_Simple(const InteriorImg* src, InteriorImg* dst) {
  if (!src || !dst) return VMSK_ERR_NULL;
  if (src->u32PixelFormat != VMSK_BGR || dst->u32PixelFormat != VMSK_BGR) return VMSK_ERR_IMAGE_CODE;
  if (!PlanesValid(src) || !PlanesValid(dst)) return VMSK_ERR_BAD_VALUE;
  // Equal sizes need no sampling. The copy goes row by row because the two pitches may differ, and
  // only the 3 * width pixel bytes are written, not the padding.
  if (src->i32Width == dst->i32Width && src->i32Height == dst->i32Height) {
    for (int32_t y = 0; src->i32Width > 0 && y < src->i32Height; ++y) {
      memcpy(RowOf(dst, 0, y), RowOf(src, 0, y), static_cast<size_t>(3 * src->i32Width));
    }
    return VMSK_OK;
  }
  // BGR uses the Q16 grid that starts at 0, while the planar formats use Q8 with a half-unit
  // start, so the two can pick different source pixels for the same ratio.
  NearestPlane(src->ppu8Plane[0], src->pi32Pitch[0], src->i32Width, src->i32Height,
               dst->ppu8Plane[0], dst->pi32Pitch[0], dst->i32Width, dst->i32Height, 3, false);
  return VMSK_OK;
}

int32_t _ZoomOut_YUYV_Simple(const InteriorImg* src, InteriorImg* dst) {
  if (!src || !dst) return VMSK_ERR_NULL;
  if (src->u32PixelFormat != VMSK_YUYV || dst->u32PixelFormat != VMSK_YUYV) {
    return VMSK_ERR_IMAGE_CODE;
  }
  if (!PlanesValid(src) || !PlanesValid(dst)) return VMSK_ERR_BAD_VALUE;
  // Such a source has no complete pair to take chroma from, and the pair limit in YuyvRegion would
  // become -1. A destination under two pixels wide passes, as no pair is written to it.
  if (dst->i32Width >= 2 && src->i32Width < 2) return VMSK_ERR_BAD_VALUE;
  YuyvRegion(src, 0, 0, src->i32Width, src->i32Height, dst);
  return VMSK_OK;
}

// Chooses the sampler by pixel code; the ratio follows from the two image sizes. The memory
// manager argument is not used.
int32_t vfvideomskd_ImgZoomOut_Simple(MMemMgr, const InteriorImg* src, InteriorImg* dst) {
  const int32_t rc = CheckPair(src, dst);
  if (rc != VMSK_OK) return rc;
  switch (src->u32PixelFormat) {
    case VMSK_BGR:
      return _ZoomOut_BGR_Simple(src, dst);
    case VMSK_YUYV:
      return _ZoomOut_YUYV_Simple(src, dst);
    // I420 is refused with an error here, whereas vfvideomskd_ImgZoomOut_SimpleIntegr accepts it.
    case VMSK_I420:
      return VMSK_ERR_IMAGE_CODE;
    case VMSK_NV21:
    case VMSK_NV12:
    case VMSK_NV16:
    case VMSK_I422:
      if (!PlanesValid(src) || !PlanesValid(dst)) return VMSK_ERR_BAD_VALUE;
      return ZoomPlanar(src, dst);
    // Codes not listed return VMSK_OK with dst unchanged, so success alone does not show that
    // pixels were written.
    default:
      return VMSK_OK;
  }
}

int32_t vfvideomskd_ImgZoomOut_SimpleIntegr(MMemMgr, const InteriorImg* src, InteriorImg* dst,
                                            int32_t stepX, int32_t stepY) {
  const int32_t rc = CheckPair(src, dst);
  if (rc != VMSK_OK) return rc;
  switch (src->u32PixelFormat) {
    // For BGR and YUYV the steps are ignored and not checked; the ratio comes from the image sizes
    // instead.
    case VMSK_BGR:
      return _ZoomOut_BGR_Simple(src, dst);
    case VMSK_YUYV:
      return _ZoomOut_YUYV_Simple(src, dst);
    case VMSK_NV21:
    case VMSK_NV12:
    case VMSK_I420:
    case VMSK_NV16:
    case VMSK_I422:
      // A negative step would address samples before the start of the plane, and SubsampleIntegr
      // does not test for it.
      if (stepX < 1 || stepY < 1) return VMSK_ERR_BAD_VALUE;
      if (!PlanesValid(src) || !PlanesValid(dst)) return VMSK_ERR_BAD_VALUE;
      return SubsampleIntegr(src, dst, stepX, stepY);
    default:
      return VMSK_OK;
  }
}

// Bilinear reduction of BGR images with Q8 positions. Each output pixel blends the 2 x 2 source
// pixels around its position.
int32_t vfvideomskd_ImgZoomOut(const InteriorImg* src, InteriorImg* dst) {
  if (!src || !dst) return VMSK_ERR_NULL;
  if (src->u32PixelFormat != dst->u32PixelFormat) return VMSK_ERR_BAD_VALUE;
  if (src->u32PixelFormat != VMSK_BGR) return VMSK_ERR_IMAGE_CODE;
  const int32_t sw = src->i32Width, sh = src->i32Height, dw = dst->i32Width, dh = dst->i32Height;
  // Enlarging and empty destinations are left alone and reported as VMSK_OK. The weights below
  // also depend on this test: they stay within 0 to 256 only while dst is no larger than src.
  if (dh > sh || dw > sw || dh < 1 || dw < 1) return VMSK_OK;
  // Each blend reads row r + 1 and column c + 1, so at least two of both must exist.
  if (sw < 2 || sh < 2) return VMSK_ERR_BAD_VALUE;
  if (!PlanesValid(src) || !PlanesValid(dst)) return VMSK_ERR_BAD_VALUE;
  for (int32_t i = 0; i < dh; ++i) {
    // Multiplying before dividing keeps rounding errors from adding up over the rows. For 5 rows
    // to 2, row 1 gives 1280 / 2 = 640, which is r = 2 and fy = 128, halfway between rows 2 and 3.
    const int64_t s = static_cast<int64_t>(i) * (static_cast<int64_t>(sh) << 8) / dh;
    // Stopping at sh - 2 keeps r + 1 inside the image. At equal heights the last row then gets fy
    // = 256, which puts the full weight on p1, the true last row.
    const int32_t r = static_cast<int32_t>(s / 256 < sh - 2 ? s / 256 : sh - 2);
    const int64_t fy = s - 256 * r;
    const uint8_t* p0 = RowOf(src, 0, r);
    const uint8_t* p1 = RowOf(src, 0, r + 1);
    uint8_t* d = RowOf(dst, 0, i);
    for (int32_t j = 0; j < dw; ++j) {
      const int64_t t = static_cast<int64_t>(j) * (static_cast<int64_t>(sw) << 8) / dw;
      const int32_t c = static_cast<int32_t>(t / 256 < sw - 2 ? t / 256 : sw - 2);
      const int64_t fx = t - 256 * c;
      for (int k = 0; k < 3; ++k) {
        // The four weights add up to 65536, so after the division the result stays within 0 to
        // 255.
        const int64_t v = (256 - fy) * (256 - fx) * p0[3 * c + k] + (256 - fy) * fx * p0[3 * c + 3 + k] +
                          fy * (256 - fx) * p1[3 * c + k] + fy * fx * p1[3 * c + 3 + k];
        d[3 * j + k] = static_cast<uint8_t>(v / 65536);
      }
    }
  }
  return VMSK_OK;
}

int32_t vfvideomskd_ImgLocRect(MMemMgr hMem, const InteriorImg* src, const Rect* rect,
                               InteriorImg* dst) {
  if (!src || !rect || !dst) return VMSK_ERR_NULL;
  const uint32_t code = src->u32PixelFormat;
  if (code != VMSK_YUYV && code != VMSK_BGR && code != VMSK_YUV444) return VMSK_ERR_IMAGE_CODE;
  if (!PlanesValid(src)) return VMSK_ERR_BAD_VALUE;
  Rect r = *rect;
  // Pair formats can only be cut between pairs, so both edges are rounded down to even: 5 to 13
  // becomes 4 to 12.
  if (code == VMSK_YUYV) {
    r.left &= ~1;
    r.right &= ~1;
  }
  // The rectangle is clipped to the image.
  r.left = Max(r.left, 0);
  r.top = Max(r.top, 0);
  // For YUYV an odd image width is also rounded down, so a right edge clipped to the image stays
  // even.
  r.right = Min(r.right, code == VMSK_YUYV ? src->i32Width & ~1 : src->i32Width);
  r.bottom = Min(r.bottom, src->i32Height);
  int32_t w = r.right - r.left, h = r.bottom - r.top;
  // An empty crop is an error for YUYV, while BGR and YUV444 go on with the size set to 0 and
  // create an empty image.
  if (code == VMSK_YUYV && (w <= 0 || h <= 0)) return VMSK_ERR_BAD_VALUE;
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  const int32_t rc = vfvideomskd_ImgCreate(hMem, dst, code, w, h);
  if (rc != VMSK_OK) return rc;
  const int32_t bpp = code == VMSK_YUYV ? 2 : 3;
  // An empty crop has no rows to copy (its plane may be unset).
  for (int32_t y = 0; w > 0 && y < h; ++y) {
    memcpy(RowOf(dst, 0, y), RowOf(src, 0, r.top + y) + bpp * r.left, static_cast<size_t>(bpp * w));
  }
  return VMSK_OK;
}

// Crops the rectangle and shrinks it by zoom, counted in source pixels per output pixel, so zoom 2
// halves the size. BGR is reduced first and cropped afterwards; YUYV and the planar codes are
// sampled straight from the source.
int32_t vfvideomskd_ImgLocZoom(MMemMgr hMem, const InteriorImg* src, float zoom, const Rect* rect,
                               InteriorImg* dst) {
  if (!src || !rect || !dst) return VMSK_ERR_NULL;
  if (zoom == 0.0f) return VMSK_ERR_BAD_VALUE;
  const uint32_t code = src->u32PixelFormat;
  // Codes outside this range return VMSK_OK with dst untouched, even for a negative zoom, because
  // this test comes before the sign check. A zoom of zero is refused earlier.
  if (code < 16 || code > 65) return VMSK_OK;
  // Written as a negated comparison so that NaN is refused too. The upper bound keeps the Q8 zoom
  // used further down at 2^24 or less.
  if (!(zoom > 0.0f) || zoom > 65536.0f) return VMSK_ERR_BAD_VALUE;
  if (vmsk::PlaneCount(code) == 0) return VMSK_OK;
  if (!PlanesValid(src)) return VMSK_ERR_BAD_VALUE;
  const int32_t W = src->i32Width, H = src->i32Height;
  if (code == VMSK_BGR) {
    // Holds the whole reduced image for as long as the crop needs it; it is released below whether
    // the steps succeeded or not.
    InteriorImg tmp{};
    int32_t rc = vfvideomskd_ImgCreate(hMem, &tmp, VMSK_BGR, static_cast<int32_t>(W / zoom),
                                       static_cast<int32_t>(H / zoom));
    if (rc == VMSK_OK) rc = vfvideomskd_ImgZoomOut(src, &tmp);
    if (rc == VMSK_OK) {
      // The crop is taken from the reduced image, so the rectangle moves to its coordinates: with
      // zoom 2, a left edge of 101 becomes 50.
      const Rect z{static_cast<int32_t>(rect->left / zoom), static_cast<int32_t>(rect->top / zoom),
                   static_cast<int32_t>(rect->right / zoom), static_cast<int32_t>(rect->bottom / zoom)};
      rc = vfvideomskd_ImgLocRect(hMem, &tmp, &z, dst);
    }
    vfvideomskd_ImgRelease(hMem, &tmp);
    return rc;
  }
  if (code == VMSK_YUYV) {
    if (W < 2 || H < 1) return VMSK_ERR_BAD_VALUE;
    // YuyvRegion limits positions at the far edges only, so the start has to be brought inside the
    // image here.
    const int32_t left = Min(Max(rect->left, 0), W - 1), top = Min(Max(rect->top, 0), H - 1);
    const int32_t dw = static_cast<int32_t>((Min(W, rect->right) - left) / zoom);
    const int32_t dh = static_cast<int32_t>((Min(H, rect->bottom) - top) / zoom);
    if (dw <= 0 || dh <= 0) return VMSK_ERR_BAD_VALUE;
    const int32_t rc = vfvideomskd_ImgCreate(hMem, dst, VMSK_YUYV, dw, dh);
    if (rc != VMSK_OK) return rc;
    const int32_t right = Min(rect->right, W - 1), bottom = Min(rect->bottom, H - 1);
    // A region starting on the last row or column has a span of 0 here, and YuyvRegion would
    // return without writing. Raising the span to 1 makes it sample that edge.
    YuyvRegion(src, left, top, Max(right - left, 1), Max(bottom - top, 1), dst);
    return VMSK_OK;
  }
  if (code != VMSK_NV21 && code != VMSK_NV12 && code != VMSK_I420 && code != VMSK_NV16 &&
      code != VMSK_I422) {
    return VMSK_OK;
  }
  // The planar size comes from the unclipped rectangle. Parts outside the image are filled by
  // repeating the nearest edge sample, through the clamps in the loops.
  const int32_t dw = static_cast<int32_t>((rect->right - rect->left) / zoom);
  const int32_t dh = static_cast<int32_t>((rect->bottom - rect->top) / zoom);
  if (dw < 0 || dh < 0) return VMSK_ERR_BAD_VALUE;
  const int32_t rc = vfvideomskd_ImgCreate(hMem, dst, code, dw, dh);
  if (rc != VMSK_OK || W < 1 || H < 1) return rc;
  // Zoom in Q8. With 1.5, q is 384 and x = 0, 1, 2, 3 reads offsets 0, 2, 3, 5 from the left edge;
  // the added 128 is half a source pixel.
  const int64_t q = static_cast<int64_t>(zoom * 256);
  for (int32_t y = 0; y < dh; ++y) {
    const int32_t r = Min(Max(rect->top + static_cast<int32_t>((128 + y * q) >> 8), 0), H - 1);
    const uint8_t* s = RowOf(src, 0, r);
    uint8_t* d = RowOf(dst, 0, y);
    for (int32_t x = 0; x < dw; ++x) {
      d[x] = s[Min(Max(rect->left + static_cast<int32_t>((128 + x * q) >> 8), 0), W - 1)];
    }
  }
  const int32_t cw = W / 2, ch = ChromaRows(code, H);
  if (cw < 1 || ch < 1) return VMSK_OK;
  // True for the 4:2:0 codes, whose chroma has half the rows. The top edge is halved only for
  // them, while the left edge is halved for each code that gets here.
  const bool half = ch != H;
  const int32_t top0 = half ? rect->top / 2 : rect->top, left0 = rect->left / 2;
  for (int32_t y = 0; y < ChromaRows(code, dh); ++y) {
    // The zoom is the same on the chroma grid, so q is reused and only the origin and limits
    // change.
    const int32_t r = Min(Max(top0 + static_cast<int32_t>((128 + y * q) >> 8), 0), ch - 1);
    for (int32_t x = 0; x < dw / 2; ++x) {
      const int32_t c = Min(Max(left0 + static_cast<int32_t>((128 + x * q) >> 8), 0), cw - 1);
      if (Interleaved(code)) {
        RowOf(dst, 1, y)[2 * x] = RowOf(src, 1, r)[2 * c];
        RowOf(dst, 1, y)[2 * x + 1] = RowOf(src, 1, r)[2 * c + 1];
      } else {
        RowOf(dst, 1, y)[x] = RowOf(src, 1, r)[c];
        RowOf(dst, 2, y)[x] = RowOf(src, 2, r)[c];
      }
    }
  }
  return VMSK_OK;
}

// Converts between pixel codes without scaling, so the sizes must match. Equal codes are passed to
// the plain copy.
int32_t vfvideomskd_ImgTrans(const InteriorImg* src, InteriorImg* dst) {
  if (!src || !dst) return VMSK_ERR_NULL;
  if (src->i32Width != dst->i32Width || src->i32Height != dst->i32Height) return VMSK_ERR_BAD_VALUE;
  const uint32_t from = src->u32PixelFormat, to = dst->u32PixelFormat;
  if (from == to) return vfvideomskd_ImgCpy(src, dst);
  if (!PlanesValid(src) || !PlanesValid(dst)) return VMSK_ERR_BAD_VALUE;
  const int32_t w = src->i32Width, h = src->i32Height;
  const uint8_t* s0 = src->ppu8Plane[0];
  uint8_t* d0 = dst->ppu8Plane[0];
  if (h == 0 || w == 0) return VMSK_OK;
  if (from == VMSK_BGR && to == VMSK_YUV444) {
    RT31BGRIMG2YUV(s0, src->pi32Pitch[0], d0, dst->pi32Pitch[0], w, h);
  } else if (from == VMSK_BGR && to == VMSK_YUYV) {
    RT31BGRIMG2YUYV(s0, src->pi32Pitch[0], d0, dst->pi32Pitch[0], w, h);
  } else if (from == VMSK_YUV444 && to == VMSK_BGR) {
    RT31YUVIMG2BGR(s0, src->pi32Pitch[0], d0, dst->pi32Pitch[0], w, h);
  } else if (from == VMSK_YUYV && to == VMSK_BGR) {
    RT31YUYVIMG2BGR(s0, src->pi32Pitch[0], d0, dst->pi32Pitch[0], w, h);
  } else if (from == VMSK_YUYV && to == VMSK_YUV444) {
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* s = RowOf(src, 0, y);
      uint8_t* d = RowOf(dst, 0, y);
      // Each four-byte group becomes two three-byte pixels that share its U and V. With an odd
      // width the last column is not written.
      for (int32_t j = 0; 2 * j + 1 < w; ++j, s += 4, d += 6) {
        d[0] = s[0], d[1] = s[1], d[2] = s[3];
        d[3] = s[2], d[4] = s[1], d[5] = s[3];
      }
    }
  } else if ((from == VMSK_NV21 || from == VMSK_NV12 || from == VMSK_I420) &&
             (to == VMSK_YUYV || (to == VMSK_YUV444 && from != VMSK_I420))) {
    // One chroma sample serves a block of 2 x 2 luma pixels, so the loops run over blocks. An odd
    // last row or column has no block and is left as it was.
    for (int32_t by = 0; by < h / 2; ++by) {
      for (int32_t bx = 0; bx < w / 2; ++bx) {
        uint8_t u, v;
        if (from == VMSK_I420) {
          u = RowOf(src, 1, by)[bx];
          v = RowOf(src, 2, by)[bx];
        } else {
          const uint8_t* c = RowOf(src, 1, by) + 2 * bx;
          // NV21 stores V before U in each pair and NV12 stores U first; from here on the formats
          // are treated alike.
          u = from == VMSK_NV21 ? c[1] : c[0];
          v = from == VMSK_NV21 ? c[0] : c[1];
        }
        for (int k = 0; k < 2; ++k) {
          const uint8_t* l = RowOf(src, 0, 2 * by + k) + 2 * bx;
          uint8_t* d = RowOf(dst, 0, 2 * by + k);
          if (to == VMSK_YUYV) {
            d += 4 * bx;
            d[0] = l[0], d[1] = u, d[2] = l[1], d[3] = v;
          } else {
            d += 6 * bx;
            d[0] = l[0], d[1] = u, d[2] = v, d[3] = l[1], d[4] = u, d[5] = v;
          }
        }
      }
    }
  } else if ((from == VMSK_NV16 || from == VMSK_I422) && to == VMSK_YUYV) {
    // These 4:2:2 sources have a chroma row for every luma row, so y indexes both and only the
    // columns are paired.
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* l = RowOf(src, 0, y);
      uint8_t* d = RowOf(dst, 0, y);
      for (int32_t j = 0; j < w / 2; ++j) {
        const uint8_t u = from == VMSK_NV16 ? RowOf(src, 1, y)[2 * j] : RowOf(src, 1, y)[j];
        const uint8_t v = from == VMSK_NV16 ? RowOf(src, 1, y)[2 * j + 1] : RowOf(src, 2, y)[j];
        d[4 * j] = l[2 * j], d[4 * j + 1] = u, d[4 * j + 2] = l[2 * j + 1], d[4 * j + 3] = v;
      }
    }
  }
  // A code pair without a branch above, such as I420 to YUV444, also ends here with dst unchanged.
  return VMSK_OK;
}

int32_t vfvideomskd_ImgDownSapling(MMemMgr hMem, int32_t k, const InteriorImg* src,
                                   InteriorImg* dst) {
  if (!src || !dst) return VMSK_ERR_NULL;
  if (k < 1) return VMSK_ERR_BAD_VALUE;
  if (src->u32PixelFormat != VMSK_BGR || !PlanesValid(src)) return VMSK_ERR_BAD_VALUE;
  // Rounding the size down keeps each sampled pixel inside the source: 10 columns with k = 3 give
  // 3 columns, read from pixels 0, 3 and 6.
  const int32_t rc = vfvideomskd_ImgCreate(hMem, dst, VMSK_BGR, src->i32Width / k, src->i32Height / k);
  if (rc != VMSK_OK) return rc;
  // A reduced image without columns has no rows to fill (its plane may be unset).
  for (int32_t y = 0; dst->i32Width > 0 && y < dst->i32Height; ++y) {
    const uint8_t* s = RowOf(src, 0, y * k);
    uint8_t* d = RowOf(dst, 0, y);
    if (k == 1) {
      memcpy(d, s, static_cast<size_t>(3 * dst->i32Width));
      continue;
    }
    for (int32_t x = 0; x < dst->i32Width; ++x) memcpy(d + 3 * x, s + 3 * k * x, 3);
  }
  return VMSK_OK;
}

}  // extern "C"

namespace {

// Bilinear resize with positions at pixel corners and f fraction bits; the
// last row and column blend in one direction only.
void ResizeBilinear(const MyImg* src, MyImg* dst, int f, int32_t channels) {
  if (!vmsk::IsByteImage(src) || !vmsk::IsByteImage(dst)) return;
  const int32_t sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
  if (src->channels < channels || dst->channels < channels) return;
  const int64_t one = int64_t{1} << f;
  // The step is rounded down, so positions stay below the source size. For 3 rows to 2 with f = 7,
  // stepY is 192; row 1 then lies at r = 1 with fraction 64 of 128, halfway to row 2.
  const int64_t stepX = (static_cast<int64_t>(sw) << f) / dw;
  const int64_t stepY = (static_cast<int64_t>(sh) << f) / dh;
  const int32_t sc = src->channels, dc = dst->channels;
  for (int32_t y = 0; y < dh; ++y) {
    const int64_t py = y * stepY;
    const int32_t r = Min(static_cast<int32_t>(py >> f), sh - 1);
    const int64_t fy = py - (static_cast<int64_t>(r) << f);
    const uint8_t* p0 = vmsk::Row(*src, r);
    // The last row has no row below it, so p1 falls back to p0 and no pointer past the image is
    // formed.
    const uint8_t* p1 = r < sh - 1 ? vmsk::Row(*src, r + 1) : p0;
    uint8_t* d = vmsk::Row(*dst, y);
    for (int32_t x = 0; x < dw; ++x) {
      const int64_t px = x * stepX;
      const int32_t c = Min(static_cast<int32_t>(px >> f), sw - 1);
      const int64_t fx = px - (static_cast<int64_t>(c) << f);
      const bool lastRow = r >= sh - 1, lastCol = c >= sw - 1;
      for (int32_t k = 0; k < channels; ++k) {
        const int64_t a = p0[c * sc + k];
        int64_t v;
        if (lastRow && lastCol) {
          v = a;
        } else if (lastRow) {
          // Blending in one direction scales by `one` a single time, so the shift is f. The
          // two-way blend below scales twice and shifts by 2 * f.
          v = ((one - fx) * a + fx * p0[(c + 1) * sc + k]) >> f;
        } else if (lastCol) {
          v = ((one - fy) * a + fy * p1[c * sc + k]) >> f;
        } else {
          v = ((one - fx) * ((one - fy) * a + fy * p1[c * sc + k]) +
               fx * ((one - fy) * p0[(c + 1) * sc + k] + fy * p1[(c + 1) * sc + k])) >>
              (2 * f);
        }
        // Pixel strides differ when the channel counts do; destination channels beyond `channels`
        // keep their old values.
        d[x * dc + k] = static_cast<uint8_t>(v);
      }
    }
  }
}

}  // namespace

extern "C" {

void vfvideomskd_Resize_grey(const MyImg* src, MyImg* dst) { ResizeBilinear(src, dst, 7, 1); }

// Only the channels both images have are resized. Null is tested here because the counts are read
// before ResizeBilinear runs.
void vfvideomskd_Resize_BGR(const MyImg* src, MyImg* dst) {
  if (!src || !dst) return;
  ResizeBilinear(src, dst, 7, src->channels < dst->channels ? src->channels : dst->channels);
}

// Same as vfvideomskd_Resize_BGR but with 8 fraction bits instead of 7, which gives finer blend
// weights and can change results slightly.
void vfvideomskd_Resize_BGR2(const MyImg* src, MyImg* dst) {
  if (!src || !dst) return;
  ResizeBilinear(src, dst, 8, src->channels < dst->channels ? src->channels : dst->channels);
}

}  // extern "C"
