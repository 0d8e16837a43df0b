// Interior image records: one block per created image (planes follow each other),
// views that move plane pointers, row-wise copies and the per-layout pixel places.
#include "vfm_image.h"

#include <cassert>
#include <cstring>

#include "vfm_format_bits.h"
#include "vfm_math.h"
#include "vfm_valid_rect.h"

using namespace vfm;

namespace {

// One plane as the copies see it: its size in units and the bytes per unit.
struct CopyPlane {
  // Counted in units, not bytes: a plane of interleaved U and V bytes keeps the luma width, with
  // one sample per unit.
  int32_t width;
  int32_t rows;
  int32_t unitBytes;
};

// Copy geometry of every plane from the source's size; 0 planes for a refused code.
int32_t copyGeometry(uint32_t code, int32_t w, int32_t h, CopyPlane planes[4]) {
  const int32_t bps = fmtBytesPerSample(code);
  const uint32_t layout = fmtLayout(code);
  // A packed code has a single plane, so only the bytes per pixel remain to be found.
  if (!fmtPlanar(code)) {
    int32_t unit;
    if (layout == 0x00) {
      unit = fmtChannels(code) * bps;
    } else if (fmtPackedPairLayout(layout)) {
      // Two pixels share one U and one V, which averages two samples per pixel: a 4-pixel row of
      // one-byte samples is 8 bytes.
      unit = 2 * bps;
    } else if (fmtChannels(code) == 3) {
      // The bytes per pixel are unknown here; the 0 makes copyBlock return VFM_ERR_FORMAT before
      // it moves a byte.
      return 0;
    } else {
      unit = bps;
    }
    planes[0] = {w, h, unit};
    return 1;
  }
  // In this class plane 0 holds three interleaved samples per pixel and plane 1 a single one.
  const bool class3 = fmtChromaClass(code) == 3;
  planes[0] = {w, h, class3 ? 3 * bps : bps};
  int32_t count = fmtChannels(code);
  CopyPlane further{w, h, bps};
  if (layout == 0x20) {
    further = {w / 2, h, bps};
  } else if (layout == 0x26) {
    count = 2;
  } else if (layout == 0x40) {
    // The halves round down: 6 x 4 gives 3 x 2 chroma samples, while a one-row image gives 0 rows,
    // which block copies skip.
    further = {w / 2, h / 2, bps};
  } else if (layout == 0x41 || layout == 0x42) {
    // Only the rows are halved, because each pair of pixels still needs two chroma bytes, U and V,
    // in the row.
    further = {w, h / 2, bps};
    count = 2;
  } else if (class3) {
    count = 2;
  }
  // The channel count comes from the code and can exceed the four entries of `planes`; without the
  // cap the loop would write past the array.
  if (count > 4) count = 4;
  for (int32_t i = 1; i < count; ++i) planes[i] = further;
  return count;
}

// Serves both copy functions. Plane sizes come from src alone and the rectangle is taken as given,
// so the caller must keep it inside both images. A null plane is noticed only when the loop
// reaches it, so earlier planes may already be copied when VFM_ERR_PLANE is returned.
int32_t copyBlock(const InteriorImg* src, int32_t sx, int32_t sy, InteriorImg* dst, int32_t dx, int32_t dy,
                  int32_t width, int32_t height, bool whole) {
  // Compares the records, not their memory: two records that point at the same block still go
  // through the copy.
  if (src == dst) return VFM_OK;
  if (src->u32PixelFormat != dst->u32PixelFormat) return VFM_ERR_FORMAT;
  CopyPlane planes[4];
  const int32_t count = copyGeometry(src->u32PixelFormat, src->i32Width, src->i32Height, planes);
  if (count == 0) return VFM_ERR_FORMAT;
  for (int32_t i = 0; i < count; ++i) {
    if (src->ppu8Plane[i] == nullptr || dst->ppu8Plane[i] == nullptr) return VFM_ERR_PLANE;
    const CopyPlane& p = planes[i];
    if (whole) {
      vfmJImgMemCpy(dst->ppu8Plane[i], dst->pi32Pitch[i], src->ppu8Plane[i], src->pi32Pitch[i],
                    p.width * p.unitBytes, p.rows);
      continue;
    }
    // Plane 0 keeps factors of 1, since its unitBytes already covers a whole pixel.
    int32_t fx = 1, fy = 1;
    if (i > 0) {
      if (p.width <= 0 || p.rows <= 0) continue;  // a plane too small to hold a sample
      // The subsampling factors follow from the sizes: a 6 x 4 image with 3 x 2 chroma gives 2 and
      // 2, while interleaved 4:2:0 chroma, 6 x 2, gives 1 and 2.
      fx = src->i32Width / p.width;
      fy = src->i32Height / p.rows;
    }
    // Corner (2, 2) of a planar 4:2:0 image starts at chroma row 1, sample 1. With interleaved
    // chroma it starts at row 1, byte 2, which is a U/V boundary only because the x is even.
    const uint8_t* s = src->ppu8Plane[i] + static_cast<intptr_t>(sy / fy) * src->pi32Pitch[i] +
                       static_cast<intptr_t>(sx / fx) * p.unitBytes;
    uint8_t* d = dst->ppu8Plane[i] + static_cast<intptr_t>(dy / fy) * dst->pi32Pitch[i] +
                 static_cast<intptr_t>(dx / fx) * p.unitBytes;
    vfmJImgMemCpy(d, dst->pi32Pitch[i], s, src->pi32Pitch[i], (width / fx) * p.unitBytes, height / fy);
  }
  return VFM_OK;
}

// The pitch is in bytes; widening y first keeps the product from overflowing 32 bits where
// pointers are wider.
inline uint8_t* rowOf(const InteriorImg* img, int plane, int32_t y) {
  return img->ppu8Plane[plane] + static_cast<intptr_t>(y) * img->pi32Pitch[plane];
}

// Nothing is masked, so each argument must be below 256 or it spills into its neighbour.
inline uint32_t pack(uint32_t a, uint32_t b, uint32_t c) { return a << 16 | b << 8 | c; }

// Places of the three samples of pixel (x, y); false for a code without a layout.
// `forWrite` leaves out the code that is readable only.
bool pixelPlaces(const InteriorImg* img, int32_t x, int32_t y, bool forWrite, uint8_t* places[3]) {
  // With NDEBUG defined this check disappears, and the caller's coordinates are used as they are.
  assert(x >= 0 && x < img->i32Width && y >= 0 && y < img->i32Height);
  // Index of the horizontal pixel pair: x = 4 and x = 5 both give 2 and so share their chroma.
  const int32_t hx = x / 2;
  switch (img->u32PixelFormat) {
    case VFM_IMG_PLANES3_B:
      if (forWrite) return false;
      [[fallthrough]];
    case VFM_IMG_YUV444PLANAR:
      places[0] = rowOf(img, 0, y) + x;
      places[1] = rowOf(img, 1, y) + x;
      places[2] = rowOf(img, 2, y) + x;
      return true;
    case VFM_IMG_YUV422PLANAR:
      places[0] = rowOf(img, 0, y) + x;
      places[1] = rowOf(img, 1, y) + hx;
      places[2] = rowOf(img, 2, y) + hx;
      return true;
    case VFM_IMG_YUV422LP:
      places[0] = rowOf(img, 0, y) + x;
      // Pixel 5 has hx = 2, so its U is byte 4 and its V byte 5 of the chroma row.
      places[1] = rowOf(img, 1, y) + 2 * hx;
      places[2] = places[1] + 1;
      return true;
    case VFM_IMG_YUV420PLANAR:
      places[0] = rowOf(img, 0, y) + x;
      // Halving y as well makes one chroma sample serve a 2 x 2 block: rows 2 and 3 both use
      // chroma row 1.
      places[1] = rowOf(img, 1, y / 2) + hx;
      places[2] = rowOf(img, 2, y / 2) + hx;
      return true;
    case VFM_IMG_YUV420LP:
      places[0] = rowOf(img, 0, y) + x;
      places[1] = rowOf(img, 1, y / 2) + 2 * hx;
      places[2] = places[1] + 1;
      return true;
    case VFM_IMG_YUV420VU:
      places[0] = rowOf(img, 0, y) + x;
      // V comes first in memory, but places[1] still points to U, so packed pixel values look the
      // same as for VFM_IMG_YUV420LP.
      places[2] = rowOf(img, 1, y / 2) + 2 * hx;
      places[1] = places[2] + 1;
      return true;
    case VFM_IMG_YUV:
    case VFM_IMG_PACKED3_B:
    case VFM_IMG_RGB:
    case VFM_IMG_BGR:
    case VFM_IMG_PACKED3_D: {
      // The samples are taken in memory order without a swap, so a BGR pixel has its blue in the
      // top byte of the packed value.
      uint8_t* row = rowOf(img, 0, y) + 3 * x;
      places[0] = row;
      places[1] = row + 1;
      places[2] = row + 2;
      return true;
    }
    case VFM_IMG_YUYV: {
      uint8_t* row = rowOf(img, 0, y);
      // Four bytes hold two pixels as Y U Y V: pixel 3 has its luma at byte 6, U at 5 and V at 7.
      places[0] = row + 2 * x;
      places[1] = row + 4 * hx + 1;
      places[2] = row + 4 * hx + 3;
      return true;
    }
    case VFM_IMG_UYVY: {
      uint8_t* row = rowOf(img, 0, y);
      places[0] = row + 2 * x + 1;
      places[1] = row + 4 * hx;
      places[2] = row + 4 * hx + 2;
      return true;
    }
    case VFM_IMG_Y8U4V4: {
      // Sixteen bytes hold eight pixels: 8 luma, 4 U, then 4 V. Pixel 13 lies in the group at byte
      // 16 with i = 5, so its luma is byte 21, U byte 26 and V byte 30.
      uint8_t* group = rowOf(img, 0, y) + 16 * (x / 8);
      const int32_t i = x % 8;
      places[0] = group + i;
      places[1] = group + 8 + i / 2;
      places[2] = group + 12 + i / 2;
      return true;
    }
    case VFM_IMG_YYUV: {
      uint8_t* pair = rowOf(img, 0, y) + 4 * hx;
      places[0] = pair + (x % 2);
      places[1] = pair + 2;
      places[2] = pair + 3;
      return true;
    }
    case VFM_IMG_Y1VY0U: {
      uint8_t* pair = rowOf(img, 0, y) + 4 * hx;
      // The second pixel's luma comes first: pixel 4 reads byte 10 and pixel 5 byte 8, both with U
      // at 11 and V at 9.
      places[0] = (x % 2 == 0) ? pair + 2 : pair;
      places[1] = pair + 3;
      places[2] = pair + 1;
      return true;
    }
    default:
      // The places stay unset, so callers must test the result before they follow a pointer.
      return false;
  }
}

}  // namespace

extern "C" {

// Takes one block for all planes and points each plane into it. The record should start zeroed,
// because pointers and pitches of planes the layout lacks are not written. An image already held
// must be released first, since plane 0 is overwritten without being freed.
int32_t vfmImgCreate(MMemMgr hMem, InteriorImg* img, uint32_t format, int32_t width, int32_t height) {
  img->u32PixelFormat = format;
  img->i32Width = width;
  img->i32Height = height;
  const int32_t bps = fmtBytesPerSample(format);
  const uint32_t layout = fmtLayout(format);
  // Rounds up to even, 5 to 6 and 6 to 6, so that the last odd column or row has chroma too.
  const int32_t evenW = (width + 1) & ~1;
  const int32_t evenH = (height + 1) & ~1;
  int32_t count = 1;
  int32_t widths[4] = {width, width, width, width};
  int32_t rows[4] = {height, height, height, height};
  if (fmtPlanar(format)) {
    count = fmtChannels(format);
    if (layout == 0x40) {
      widths[0] = evenW;
      rows[0] = evenH;
      for (int i = 1; i < 4; ++i) {
        // For 5 x 3 luma gets pitch 8 and 4 rows, each chroma plane 3 samples in pitch 4 and 2
        // rows; the planes start at 0, 32 and 40 and the block is 48 bytes.
        widths[i] = (width + 1) / 2;
        rows[i] = evenH / 2;
      }
    } else if (layout == 0x41 || layout == 0x42) {
      count = 2;
      widths[0] = widths[1] = evenW;
      rows[0] = evenH;
      rows[1] = evenH / 2;
    } else if (layout == 0x20) {
      // The rows stay as they are, since this layout halves chroma only across.
      widths[0] = evenW;
      for (int i = 1; i < 4; ++i) widths[i] = (width + 1) / 2;
    } else if (layout == 0x26) {
      count = 2;
      widths[0] = widths[1] = evenW;
    } else if (fmtChromaClass(format) == 3) {
      count = 2;
      widths[0] = 3 * width;
    }
    if (count > 4) count = 4;
  } else if (layout == 0x00) {
    widths[0] = width * fmtChannels(format);
  } else if (layout == 0x01 || (layout >= 0x21 && layout <= 0x26)) {
    widths[0] = 2 * width;
  } else {
    return VFM_ERR_FORMAT;
  }
  // Summed in 64 bits so that the limit test below sees the full size before it is narrowed for
  // MMemAlloc.
  int64_t total = 0;
  int64_t offsets[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i < count; ++i) {
    img->pi32Pitch[i] = align4(widths[i] * bps);
    offsets[i] = total;
    total += static_cast<int64_t>(img->pi32Pitch[i]) * rows[i];
  }
  uint8_t* block = nullptr;
  // A negative size or a total above 32 bits leaves the block null and ends as VFM_ERR_NOMEM.
  if (width >= 0 && height >= 0 && total >= 0 && total <= 0xFFFFFFFFll)
    block = static_cast<uint8_t*>(MMemAlloc(hMem, static_cast<uint32_t>(total)));
  // Stored before the test, so a failed creation leaves plane 0 null and vfmImgRelease then does
  // nothing.
  img->ppu8Plane[0] = block;
  if (block == nullptr) return VFM_ERR_NOMEM;
  for (int32_t i = 1; i < count; ++i) img->ppu8Plane[i] = block + offsets[i];
  return VFM_OK;
}

// Plane 0 must still be the start of the block, so pass the record that was created, not a view
// moved by vfmImgOffset. Only plane 0 is cleared: the other plane pointers, and any copies of the
// record, then point at freed memory.
void vfmImgRelease(MMemMgr hMem, InteriorImg* img) {
  if (img == nullptr || img->ppu8Plane[0] == nullptr) return;
  MMemFree(hMem, img->ppu8Plane[0]);
  img->ppu8Plane[0] = nullptr;
}

int32_t vfmImgSet(InteriorImg* img, uint32_t value) {
  const uint32_t code = img->u32PixelFormat;
  const uint32_t layout = fmtLayout(code);
  const int32_t bps = fmtBytesPerSample(code);
  const int32_t h = img->i32Height;
  int32_t count = 1;
  int32_t rows[4] = {h, h, h, h};
  if (fmtPlanar(code)) {
    // For these layouts the channel count may be 3 although there are two planes; using it would
    // fill through a third pointer that is not part of the image.
    const bool twoPlanes = layout == 0x41 || layout == 0x42 || layout == 0x26 || fmtChromaClass(code) == 3;
    count = twoPlanes ? 2 : fmtChannels(code);
    if (count > 4) count = 4;
    if (fmtChromaClass(code) == 2) rows[1] = rows[2] = rows[3] = h / 2;
  } else if (layout == 0x40 && fmtChannels(code) == 3) {
    // One plane holds the luma rows and then half as many rows of chroma: h = 4 gives 6 rows.
    rows[0] = 3 * h / 2;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Planes that are absent or empty are skipped; a negative pitch would otherwise turn into a
    // huge size_t.
    if (img->ppu8Plane[i] == nullptr || img->pi32Pitch[i] <= 0 || rows[i] <= 0) continue;
    std::memset(img->ppu8Plane[i], static_cast<int>(value & 0xFF),
                static_cast<size_t>(img->pi32Pitch[i]) * static_cast<size_t>(rows[i]) * static_cast<size_t>(bps));
  }
  return VFM_OK;
}

// Takes its size from src, so dst must be at least as large; dst's own width and height are not
// read.
int32_t vfmImgCpy(const InteriorImg* src, InteriorImg* dst) {
  return copyBlock(src, 0, 0, dst, 0, 0, src->i32Width, src->i32Height, true);
}

int32_t vfmImgCpyEx(const InteriorImg* src, int32_t srcX, int32_t srcY, InteriorImg* dst, int32_t dstX,
                    int32_t dstY, int32_t width, int32_t height) {
  return copyBlock(src, srcX, srcY, dst, dstX, dstY, width, height, false);
}

// Moves the plane pointers and leaves width, height and pitches alone, so the caller must reduce
// the range it uses by (x, y). Subsampled layouts need x, and for 4:2:0 also y, to be even, and
// VFM_IMG_Y8U4V4 needs x to be a multiple of 8, or luma and chroma no longer match.
int32_t vfmImgOffset(InteriorImg* img, int32_t x, int32_t y) {
  const uint32_t code = img->u32PixelFormat;
  const uint32_t layout = fmtLayout(code);
  const int32_t bps = fmtBytesPerSample(code);
  auto move = [&](int plane, int32_t col, int32_t row) {
    img->ppu8Plane[plane] += static_cast<intptr_t>(bps) * (col + static_cast<intptr_t>(img->pi32Pitch[plane]) * row);
  };
  int32_t col0 = x;
  if (fmtPlanar(code) && fmtChromaClass(code) == 3) {
    col0 = 3 * x;
  } else if (!fmtPlanar(code) && fmtChannels(code) == 3) {
    if (layout == 0x00) col0 = 3 * x;
    if (fmtPackedPairLayout(layout)) col0 = 2 * x;
  }
  move(0, col0, y);
  if (!fmtPlanar(code)) return VFM_OK;
  int32_t count = fmtChannels(code);
  if (count > 4) count = 4;
  if (layout == 0x40) {
    for (int i = 1; i < count; ++i) move(i, x / 2, y / 2);
  } else if (layout == 0x41 || layout == 0x42) {
    // x is not halved because U and V alternate: x = 2 steps over one U/V pair, while an odd x
    // would start on a V.
    move(1, x, y / 2);
  } else if (layout == 0x20) {
    for (int i = 1; i < count; ++i) move(i, x / 2, y);
  } else if (layout == 0x26 || fmtChromaClass(code) == 3) {
    move(1, x, y);
  } else {
    const int32_t fy = fmtChromaClass(code) == 2 ? y / 2 : y;
    for (int i = 1; i < count; ++i) move(i, x, fy);
  }
  return VFM_OK;
}

int32_t vfmImgOffset_YUYV(InteriorImg* img, int32_t x, int32_t y) {
  img->ppu8Plane[0] += static_cast<intptr_t>(fmtBytesPerSample(img->u32PixelFormat)) *
                       (2 * static_cast<intptr_t>(x) + static_cast<intptr_t>(img->pi32Pitch[0]) * y);
  return VFM_OK;
}

// Returns 0 for a code without a layout, which cannot be told from a pixel whose samples are all
// 0. Gray is handled first because it has one sample; 0x80 stands for neutral chroma.
uint32_t vfmImgGetPixel(const InteriorImg* img, int32_t x, int32_t y) {
  if (img->u32PixelFormat == VFM_IMG_GRAY) return pack(rowOf(img, 0, y)[x], 0x80, 0x80);
  uint8_t* p[3];
  if (!pixelPlaces(img, x, y, false, p)) return 0;
  return pack(*p[0], *p[1], *p[2]);
}

// In subsampled layouts the U and V written here replace those of the pixels that share them, so
// the last write wins.
void vfmImgSetPixel(InteriorImg* img, int32_t x, int32_t y, uint32_t pixel) {
  if (img->u32PixelFormat == VFM_IMG_GRAY) {
    rowOf(img, 0, y)[x] = static_cast<uint8_t>(pixel >> 16);
    return;
  }
  uint8_t* p[3];
  if (!pixelPlaces(img, x, y, true, p)) return;
  *p[0] = static_cast<uint8_t>(pixel >> 16);
  *p[1] = static_cast<uint8_t>(pixel >> 8);
  *p[2] = static_cast<uint8_t>(pixel);
}

// Skips the format switch, so the caller must know that the image is VFM_IMG_YUYV.
uint32_t vfmImgGetPixel_YUYV(const InteriorImg* img, int32_t x, int32_t y) {
  const uint8_t* row = rowOf(img, 0, y);
  const int32_t pair = 4 * (x / 2);
  return pack(row[2 * x], row[pair + 1], row[pair + 3]);
}

void vfmImgSetPixel_YUYV(InteriorImg* img, int32_t x, int32_t y, uint32_t pixel) {
  uint8_t* row = rowOf(img, 0, y);
  const int32_t pair = 4 * (x / 2);
  row[2 * x] = static_cast<uint8_t>(pixel >> 16);
  row[pair + 1] = static_cast<uint8_t>(pixel >> 8);
  row[pair + 3] = static_cast<uint8_t>(pixel);
}

int32_t vfmImgGetY(const InteriorImg* img, int32_t x, int32_t y) {
  switch (img->u32PixelFormat) {
    case VFM_IMG_GRAY:
    case VFM_IMG_YUV444PLANAR:
    case VFM_IMG_YUV422PLANAR:
    case VFM_IMG_YUV422LP:
    case VFM_IMG_YUV420PLANAR:
    case VFM_IMG_YUV420LP:
    case VFM_IMG_YUV420VU:
      // In these layouts plane 0 holds one luma byte per pixel, so no place lookup is needed.
      return rowOf(img, 0, y)[x];
    case VFM_IMG_YUV:
    case VFM_IMG_YUYV:
    case VFM_IMG_UYVY:
    case VFM_IMG_YYUV:
    case VFM_IMG_Y1VY0U: {
      uint8_t* p[3];
      if (!pixelPlaces(img, x, y, false, p)) return 0;
      return *p[0];
    }
    default:
      return 0;
  }
}

void vfmImgRect(Rect* out, int32_t width, int32_t height) { *out = Rect{0, 0, width, height}; }

// Another format gives an all-zero rectangle. The background is compared in memory order, with the
// first byte of the pixel in bits 16-23.
void vfmImgGetValidRect(Rect* out, const InteriorImg* img, uint32_t background) {
  if (img->u32PixelFormat != VFM_IMG_BGR) {
    *out = Rect{0, 0, 0, 0};
    return;
  }
  *out = boundingRectOfDiffering(img->i32Width, img->i32Height, [&](int32_t x, int32_t y) {
    const uint8_t* p = rowOf(img, 0, y) + 3 * x;
    return pack(p[0], p[1], p[2]) != background;
  });
}

void vfmRectSet(Rect* r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  *r = Rect{left, top, right, bottom};
}

// The result is not clamped: if the areas do not meet, right can be below left, or bottom below
// top, and callers must test for that.
void vfmRectTrim(Rect* out, const Rect* in, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Copied first, so `out` may be the same rectangle as `in`.
  const Rect r = *in;
  *out = Rect{left > r.left ? left : r.left, top > r.top ? top : r.top, right < r.right ? right : r.right,
              bottom < r.bottom ? bottom : r.bottom};
}

// Empty rectangles get no special treatment: an all-zero one still pulls the result to the origin.
void vfmRectUnion(Rect* out, const Rect* a, const Rect* b) {
  const Rect x = *a, y = *b;
  *out = Rect{x.left < y.left ? x.left : y.left, x.top < y.top ? x.top : y.top,
              x.right > y.right ? x.right : y.right, x.bottom > y.bottom ? x.bottom : y.bottom};
}

// The edges of b are passed by value, so `out` may also be b. {0, 0, 4, 4} and {6, 1, 9, 3} give
// {6, 1, 4, 3}, reversed in x.
void vfmRectIntersect(Rect* out, const Rect* a, const Rect* b) { vfmRectTrim(out, a, b->left, b->top, b->right, b->bottom); }

}  // extern "C"
