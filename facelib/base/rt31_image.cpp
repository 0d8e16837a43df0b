/*
 * Turns a format code, a size and one buffer into pixel addresses, and builds creation, copying,
 * cropping, pixel access and checking on that. RT31ImgCreate sizes and allocates a single block
 * but sets no plane pointers; RT31ImgChunky2Plannar later splits the block into planes, so both
 * must use the same padding and chroma rounding. Functions that only read a record do the split on
 * a local copy, while RT31ImgOffset changes the caller's record. Plane pointers must therefore be
 * null after creation until they are filled in.
 */
#include "rt31_image.h"

#include <limits>

#include "rt31_format.h"
#include "rt31_image_check.h"
#include "rt31_mem.h"

using namespace rt31;

namespace {

constexpr uint32_t kFamilyRgb565 = 0x01000000u;

uint32_t L(uint32_t n) { return RT31JMemLength(n); }

// Family drops the planar bit, so planar 4:2:2 codes of family 0x20000000 pass this test too.
// Callers have to rule out planar codes first, as RT31ImgCreate and RT31ImgCpy do.
bool IsPacked422Family(uint32_t family) {
  return family >= 0x20000000u && family <= 0x24000000u && (family & 0x00FFFFFFu) == 0;
}

// Local copy in the plane form; the gray code keeps reading lPitch and pData.
RT31_OFFSCREEN PlaneForm(const RT31_OFFSCREEN* img) {
  // Working on a copy keeps the caller's record unchanged, which lets functions taking a const
  // image use plane pointers. Packed codes come back as they were.
  RT31_OFFSCREEN local = *img;
  if (local.u32Format == RT31_FMT_Y) {
    local.ppu8Plane[0] = local.pData;
  } else {
    RT31ImgChunky2Plannar(&local);
  }
  return local;
}

// Planes a planar code carries: two for the semi-planar families.
uint32_t PlaneCount(uint32_t code) {
  // Semi-planar codes hold both chroma components interleaved in one plane, so the component count
  // would be one too many.
  return IsSemiPlanarFamily(Family(code)) ? 2u : Components(code);
}

// Samples per row and rows of chroma plane 1 or 2 of a planar code.
void ChromaPlaneSize(uint32_t code, int32_t w, int32_t h, int32_t* rowSamples, int32_t* rows) {
  // For 5 x 3 pixels, planar 4:2:0 has 3 samples in 2 rows per chroma plane, semi-planar 4:2:0 has
  // 6 in 2 rows, and semi-planar 4:2:2 has 6 in 3 rows. Codes without subsampling keep the full
  // size.
  switch (Family(code)) {
    case 0x20000000u: *rowSamples = HalfUp(w); *rows = h; break;
    case 0x40000000u: *rowSamples = HalfUp(w); *rows = HalfUp(h); break;
    case 0x41000000u:
    case 0x42000000u: *rowSamples = 2 * HalfUp(w); *rows = HalfUp(h); break;
    case 0x25000000u: *rowSamples = 2 * HalfUp(w); *rows = h; break;
    default: *rowSamples = w; *rows = h; break;
  }
}

uint8_t* Plane(const RT31_OFFSCREEN& img, int i, int32_t row, int32_t col) {
  // The row is widened before the multiplication, so the offset of a large image does not overflow
  // 32 bits on 64-bit targets. col is added in bytes.
  return img.ppu8Plane[i] + static_cast<intptr_t>(row) * img.pi32Pitch[i] + col;
}

uint8_t* PackedRow(const RT31_OFFSCREEN& img, int32_t y) {
  return img.pData + static_cast<intptr_t>(y) * img.lPitch;
}

// Byte positions of the three components of pixel (x, y); false for codes
// without a layout. c1 and c2 are null for the gray code.
bool Locate(const RT31_OFFSCREEN& img, int32_t x, int32_t y, uint8_t* c[3]) {
  // Index of the horizontal pair, shared by the layouts that store one chroma sample for two
  // pixels.
  const int32_t pg = x / 2;
  switch (img.u32Format) {
    case RT31_FMT_YUV:
    case RT31_FMT_3BYTE_2:
    case RT31_FMT_RGB:
    case RT31_FMT_BGR:
    case RT31_FMT_3BYTE_6: {
      uint8_t* r = PackedRow(img, y) + 3 * x;
      c[0] = r; c[1] = r + 1; c[2] = r + 2;
      return true;
    }
    case RT31_FMT_YUYV: {
      uint8_t* r = PackedRow(img, y);
      // For x = 5 the luma is at byte 10 and the chroma of pair 2 at bytes 9 and 11, the same two
      // that x = 4 uses.
      c[0] = r + 2 * x; c[1] = r + 4 * pg + 1; c[2] = r + 4 * pg + 3;
      return true;
    }
    case RT31_FMT_UYVY: {
      uint8_t* r = PackedRow(img, y);
      c[0] = r + 2 * x + 1; c[1] = r + 4 * pg; c[2] = r + 4 * pg + 2;
      return true;
    }
    case RT31_FMT_Y8U4V4: {
      // Eight pixels take 16 bytes: 8 luma, then 4 and 4 chroma. x = 11 lies in the group at byte
      // 16 with m = 3, so its bytes are 19, 25 and 29.
      uint8_t* g = PackedRow(img, y) + 16 * (x / 8);
      const int32_t m = x % 8;
      c[0] = g + m; c[1] = g + 8 + m / 2; c[2] = g + 12 + m / 2;
      return true;
    }
    case RT31_FMT_YYUV: {
      uint8_t* r = PackedRow(img, y) + 4 * pg;
      c[0] = r + x % 2; c[1] = r + 2; c[2] = r + 3;
      return true;
    }
    case RT31_FMT_Y1VY0U: {
      uint8_t* r = PackedRow(img, y) + 4 * pg;
      // The pair is stored with its second pixel first: even x reads luma from byte 2, odd x from
      // byte 0.
      c[0] = r + 2 - 2 * (x % 2); c[1] = r + 3; c[2] = r + 1;
      return true;
    }
    case RT31_FMT_Y:
      c[0] = PackedRow(img, y) + x; c[1] = nullptr; c[2] = nullptr;
      return true;
    default: break;
  }
  // Only planar codes get past the first switch with a layout, so the cost of copying the record
  // is not paid for packed pixels.
  const RT31_OFFSCREEN p = PlaneForm(&img);
  switch (img.u32Format) {
    case RT31_FMT_YUV444PLANAR:
    case RT31_FMT_YUV444PLANAR_ALT:
      c[0] = Plane(p, 0, y, x); c[1] = Plane(p, 1, y, x); c[2] = Plane(p, 2, y, x);
      return true;
    case RT31_FMT_YUV422PLANAR:
      c[0] = Plane(p, 0, y, x); c[1] = Plane(p, 1, y, pg); c[2] = Plane(p, 2, y, pg);
      return true;
    case RT31_FMT_YUV420PLANAR:
      c[0] = Plane(p, 0, y, x); c[1] = Plane(p, 1, y / 2, pg); c[2] = Plane(p, 2, y / 2, pg);
      return true;
    case RT31_FMT_YUV422LP:
      c[0] = Plane(p, 0, y, x); c[1] = Plane(p, 1, y, 2 * pg); c[2] = Plane(p, 1, y, 2 * pg + 1);
      return true;
    case RT31_FMT_YUV420LP:
      c[0] = Plane(p, 0, y, x);
      c[1] = Plane(p, 1, y / 2, 2 * pg);
      c[2] = Plane(p, 1, y / 2, 2 * pg + 1);
      return true;
    case RT31_FMT_YUV420VU:
      c[0] = Plane(p, 0, y, x);
      // Same plane as the previous case with the two chroma bytes swapped, so c[1] and c[2] keep
      // their meaning for callers.
      c[1] = Plane(p, 1, y / 2, 2 * pg + 1);
      c[2] = Plane(p, 1, y / 2, 2 * pg);
      return true;
    default: return false;
  }
}

// Assembles the word from single bytes, low byte first, so neither the host's byte order nor the
// row's alignment matters.
uint32_t Rgb565Word(const RT31_OFFSCREEN& img, int32_t x, int32_t y) {
  const uint8_t* r = PackedRow(img, y) + 2 * x;
  return static_cast<uint32_t>(r[0]) | static_cast<uint32_t>(r[1]) << 8;
}

}  // namespace

// Size and format are stored before they are checked, but lPitch and pData are written only once
// the request is accepted. An unknown format is reported ahead of a bad size.
int32_t RT31ImgCreate(MMemMgr hMemMgr, RT31_OFFSCREEN* pImg, uint32_t u32Format, int32_t lWidth,
                      int32_t lHeight) {
  pImg->lWidth = lWidth;
  pImg->lHeight = lHeight;
  pImg->u32Format = u32Format;
  const uint32_t family = Family(u32Format);
  const bool planar = IsPlanar(u32Format);
  if (!planar && family != 0 && family != kFamilyRgb565 && !IsPacked422Family(family)) {
    return RT31_ERR_FORMAT;
  }
  if (lWidth <= 0 || lHeight <= 0) return RT31_ERR_PARAM;

  const uint64_t w = static_cast<uint32_t>(lWidth);
  const uint64_t h = static_cast<uint32_t>(lHeight);
  const uint64_t P = Components(u32Format);
  const uint64_t bps = BytesPerSample(u32Format);
  const uint64_t cw = static_cast<uint32_t>(HalfUp(lWidth));
  const uint64_t ch = static_cast<uint32_t>(HalfUp(lHeight));
  // Rounds up to 4 in 64 bits, so huge sizes are caught below instead of wrapping.
  auto L64 = [](uint64_t n) { return (n + 3u) & ~uint64_t{3}; };
  uint64_t pitch = 0;
  uint64_t bytes = 0;
  if (!planar) {
    // Rows are padded to 4: a three-byte layout of width 5 needs 15 and gets 16. The two-byte
    // layouts get 12 for width 5, which leaves room for the whole last 4-byte pair.
    pitch = family == 0 ? L64(w * P) : L64(2 * w);
    bytes = family == kFamilyRgb565 ? pitch * h : pitch * h * bps;
  } else {
    pitch = L64(w);
    // Number of chroma planes, counted from the components; zero for a single-component code.
    const uint64_t extra = P > 1 ? P - 1 : 0;
    switch (Subsampling(u32Format)) {
      case 1: bytes = h * pitch + extra * h * L64(cw); break;
      case 2:
        // For 5 x 3 pixels with three components the planar form takes 3 * 8 + 2 * 2 * 4 = 40
        // bytes, and the semi-planar form 3 * 8 + 2 * 8 = 40.
        bytes = family == 0x40000000u ? h * pitch + extra * ch * L64(cw) : h * pitch + ch * pitch;
        break;
      default: bytes = P * h * pitch; break;
    }
  }
  // Has to precede the casts below, which would cut an oversized pitch or byte count down to a
  // small, plausible one.
  if (pitch > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
      bytes > std::numeric_limits<uint32_t>::max()) {
    return RT31_ERR_PARAM;
  }
  pImg->lPitch = static_cast<int32_t>(pitch);
  pImg->pData = static_cast<uint8_t*>(RT31JMemAlloc(hMemMgr, static_cast<uint32_t>(bytes)));
  return pImg->pData ? RT31_OK : RT31_ERR_NO_MEMORY;
}

// pData must still be the pointer RT31ImgCreate stored. RT31ImgOffset moves it for gray and packed
// images, so release the original record, not one that was offset.
void RT31ImgRelease(MMemMgr hMemMgr, RT31_OFFSCREEN* pImg) {
  if (!pImg) return;
  RT31JMemFree(hMemMgr, pImg->pData);
  pImg->pData = nullptr;
}

int32_t RT31ImgChunky2Plannar(RT31_OFFSCREEN* pImg) {
  const uint32_t code = pImg->u32Format;
  // A non-null first plane marks the record as already split, which makes repeated calls harmless
  // and keeps planes that a caller supplied or an offset moved.
  if (!IsPlanar(code) || pImg->ppu8Plane[0]) return RT31_OK;
  const uint32_t family = Family(code);
  const intptr_t bps = BytesPerSample(code);
  const int32_t w = pImg->lWidth;
  const int32_t h = pImg->lHeight;
  // These padded widths must equal the ones RT31ImgCreate used, or the planes would not line up
  // with the allocated block.
  const intptr_t lw = L(static_cast<uint32_t>(w));
  const intptr_t lcw = L(static_cast<uint32_t>(HalfUp(w)));
  uint8_t* p0 = pImg->pData;
  if (Components(code) == 1) {
    pImg->ppu8Plane[0] = p0;
    return RT31_OK;
  }
  switch (family) {
    case 0:
      pImg->pi32Pitch[0] = pImg->pi32Pitch[1] = pImg->pi32Pitch[2] = static_cast<int32_t>(lw);
      pImg->ppu8Plane[1] = p0 + lw * h * bps;
      pImg->ppu8Plane[2] = pImg->ppu8Plane[1] + lw * h * bps;
      break;
    case 0x20000000u:
    case 0x40000000u: {
      const intptr_t chromaRows = family == 0x20000000u ? h : HalfUp(h);
      pImg->pi32Pitch[0] = static_cast<int32_t>(lw);
      pImg->pi32Pitch[1] = pImg->pi32Pitch[2] = static_cast<int32_t>(lcw);
      // With widths padded to 4 and one-byte samples, a 5 x 3 image in 4:2:0 has plane 1 at 8 * 3
      // = 24 and plane 2 at 24 + 4 * 2 = 32, ending at the 40 bytes allocated.
      pImg->ppu8Plane[1] = p0 + lw * h * bps;
      pImg->ppu8Plane[2] = pImg->ppu8Plane[1] + lcw * chromaRows * bps;
      break;
    }
    case 0x25000000u:
    case 0x41000000u:
    case 0x42000000u:
      // Takes pi32Pitch[0] as it stands instead of computing it, so the row pitch must be there
      // before the call. Interleaved chroma rows use the same pitch as luma.
      pImg->pi32Pitch[1] = pImg->pi32Pitch[0];
      pImg->ppu8Plane[1] = p0 + bps * h * pImg->pi32Pitch[0];
      break;
    default: return RT31_ERR_FORMAT;
  }
  // Set last, because this pointer is the mark tested on entry: a refused family leaves it null
  // and the record still counts as not split.
  pImg->ppu8Plane[0] = p0;
  return RT31_OK;
}

// Copies the source into the top left corner of a destination with the same format and at least
// the same size; a larger destination keeps its remaining pixels.
int32_t RT31ImgCpy(const RT31_OFFSCREEN* pSrc, RT31_OFFSCREEN* pDst) {
  if (pSrc == pDst) return RT31_OK;
  const uint32_t code = pSrc->u32Format;
  if (code != pDst->u32Format) return RT31_ERR_FORMAT;
  const int32_t w = pSrc->lWidth;
  const int32_t h = pSrc->lHeight;
  if (pDst->lWidth < w || pDst->lHeight < h) return RT31_ERR_PARAM;
  const RT31_OFFSCREEN s = PlaneForm(pSrc);
  const RT31_OFFSCREEN d = PlaneForm(pDst);
  const int32_t bps = static_cast<int32_t>(BytesPerSample(code));
  if (IsPlanar(code)) {
    const uint32_t n = PlaneCount(code);
    for (uint32_t i = 0; i < n && i < 3; ++i) {
      int32_t rowSamples = w, rows = h;
      if (i > 0) ChromaPlaneSize(code, w, h, &rowSamples, &rows);
      // Pitches and row lengths count samples, so both are multiplied by the sample size to get
      // bytes.
      RT31JImgMemCpy(d.ppu8Plane[i], d.pi32Pitch[i] * bps, s.ppu8Plane[i], s.pi32Pitch[i] * bps,
                     static_cast<uint32_t>(rowSamples * bps), rows);
    }
    return RT31_OK;
  }
  int32_t rowSamples = w;
  if (Components(code) == 3) {
    const uint32_t family = Family(code);
    if (family == 0) {
      rowSamples = 3 * w;
    } else if (family == kFamilyRgb565 || IsPacked422Family(family)) {
      rowSamples = 2 * w;
    } else {
      return RT31_ERR_FORMAT;
    }
  }
  RT31JImgMemCpy(d.pData, d.lPitch * bps, s.pData, s.lPitch * bps,
                 static_cast<uint32_t>(rowSamples * bps), h);
  return RT31_OK;
}

// Moves the image's origin to (x, y) by advancing its pointers in place. Width and height stay as
// they are, so the caller must shrink them to stay inside the buffer.
int32_t RT31ImgOffset(RT31_OFFSCREEN* pImg, int32_t x, int32_t y) {
  const uint32_t code = pImg->u32Format;
  const intptr_t bps = BytesPerSample(code);
  if (code == RT31_FMT_Y) {
    pImg->pData += x + static_cast<intptr_t>(pImg->lPitch) * y;
    return RT31_OK;
  }
  if (IsPlanar(code)) {
    RT31ImgChunky2Plannar(pImg);
    const uint32_t n = PlaneCount(code);
    for (uint32_t i = 0; i < n && i < 4; ++i) {
      intptr_t xi = x, yi = y;
      if (i > 0) {
        switch (Family(code)) {
          case 0x20000000u: xi = x / 2; break;
          case 0x40000000u: xi = x / 2; yi = y / 2; break;
          case 0x41000000u:
          // x is not halved: two pixels share an interleaved pair of two samples, so x = 6 skips 3
          // pairs, which is 6 samples. An odd x would land in the middle of a pair.
          case 0x42000000u: yi = y / 2; break;
          default: break;
        }
      }
      pImg->ppu8Plane[i] += bps * (xi + pImg->pi32Pitch[i] * yi);
    }
    return RT31_OK;
  }
  // Samples per pixel along a packed row: 3 for the three-byte layouts, 2 for RGB565 and packed
  // 4:2:2, otherwise 1.
  intptr_t k = 1;
  if (Components(code) == 3) {
    if (Family(code) == 0) {
      k = 3;
    } else if (Family(code) == kFamilyRgb565 || Subsampling(code) == 1) {
      k = 2;
    }
  }
  pImg->pData += bps * (k * x + static_cast<intptr_t>(pImg->lPitch) * y);
  return RT31_OK;
}

uint32_t RT31ImgGetPixel(const RT31_OFFSCREEN* pImg, int32_t x, int32_t y) {
  if (pImg->u32Format == RT31_FMT_RGB565) {
    const uint32_t w = Rgb565Word(*pImg, x, y);
    // The fields are scaled by 8, 4 and 8 without filling the low bits, so a full white word reads
    // as 0xF8FCF8.
    return ((w >> 11) * 8) << 16 | (((w >> 5) & 0x3F) * 4) << 8 | (w & 0x1F) * 8;
  }
  uint8_t* c[3];
  if (!Locate(*pImg, x, y, c)) return 0;
  uint32_t v = static_cast<uint32_t>(*c[0]) << 16;
  // Gray has no second component; its value stays in the top byte with the lower two zero.
  if (c[1]) v |= static_cast<uint32_t>(*c[1]) << 8 | *c[2];
  return v;
}

void RT31ImgSetPixel(RT31_OFFSCREEN* pImg, int32_t x, int32_t y, uint32_t value) {
  const uint32_t c0 = (value >> 16) & 0xFF, c1 = (value >> 8) & 0xFF, c2 = value & 0xFF;
  if (pImg->u32Format == RT31_FMT_RGB565) {
    // 0xFF8040 becomes 0xF800 | 0x0400 | 0x0008 = 0xFC08, and reads back as 0xF88040.
    const uint32_t w = (c0 & 0xF8) << 8 | (c1 & 0xFC) << 3 | c2 >> 3;
    uint8_t* r = PackedRow(*pImg, y) + 2 * x;
    r[0] = static_cast<uint8_t>(w);
    r[1] = static_cast<uint8_t>(w >> 8);
    return;
  }
  // Locate knows this code, so its pixels can be read, but writes are ignored.
  if (pImg->u32Format == RT31_FMT_YUV444PLANAR_ALT) return;
  uint8_t* c[3];
  if (!Locate(*pImg, x, y, c)) return;
  *c[0] = static_cast<uint8_t>(c0);
  if (c[1]) {
    *c[1] = static_cast<uint8_t>(c1);
    *c[2] = static_cast<uint8_t>(c2);
  }
}

// Returns the first stored component without converting: luma for YUV and gray layouts, but the
// raw first byte for RGB and BGR.
int32_t RT31ImgGetY(const RT31_OFFSCREEN* pImg, int32_t x, int32_t y) {
  if (pImg->u32Format == RT31_FMT_RGB565) {
    return static_cast<int32_t>((Rgb565Word(*pImg, x, y) >> 11) * 8);
  }
  uint8_t* c[3];
  if (!Locate(*pImg, x, y, c)) return 0;
  return *c[0];
}

// Rounds a coordinate or size up to a step that keeps chroma groups whole: 5 becomes 6 for most
// packed codes and 8 for planar ones, and 9 becomes 16 for Y8U4V4. Negative input gives 0.
int32_t RT31ImgAlign(uint32_t u32Format, int32_t value) {
  if (value < 0) return 0;
  int32_t step = 2;
  if (u32Format == RT31_FMT_YUV || IsPlanar(u32Format)) {
    step = 4;
  } else if (u32Format == RT31_FMT_Y8U4V4) {
    step = 8;
  }
  return (value + step - 1) / step * step;
}

int32_t RT31ImgTune(const void* pSrc, int32_t lSrcPitch, uint32_t srcType, void* pDst,
                    int32_t lDstPitch, uint32_t dstType, int32_t lWidth, int32_t lHeight,
                    int32_t lOffset, int32_t lGain) {
  // A gain of 256 means 1.0, so with no offset and equal types the samples would not change and
  // rows are copied whole.
  if (lOffset == 0 && srcType == dstType && lGain == 256) {
    const int32_t bps = static_cast<int32_t>(BytesPerSample(srcType));
    RT31JImgMemCpy(pDst, lDstPitch * bps, pSrc, lSrcPitch * bps,
                   static_cast<uint32_t>(lWidth * bps), lHeight);
    return RT31_OK;
  }
  if (srcType == RT31_TYPE_U8 && dstType == RT31_TYPE_U8) {
    for (int32_t y = 0; y < lHeight; ++y) {
      const uint8_t* s = static_cast<const uint8_t*>(pSrc) + static_cast<intptr_t>(y) * lSrcPitch;
      uint8_t* d = static_cast<uint8_t*>(pDst) + static_cast<intptr_t>(y) * lDstPitch;
      for (int32_t x = 0; x < lWidth; ++x) {
        // Offset first, then gain in 1/256 steps: 100 with offset 20 and gain 384 gives 120 * 384
        // >> 8 = 180. The product wraps instead of overflowing a signed integer, and the result is
        // clamped to a byte.
        const int32_t q = MulWrap(s[x] + lOffset, lGain) >> 8;
        d[x] = static_cast<uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
      }
    }
  } else if (srcType == RT31_TYPE_I8 && dstType == RT31_TYPE_I8) {
    for (int32_t y = 0; y < lHeight; ++y) {
      const int8_t* s = static_cast<const int8_t*>(pSrc) + static_cast<intptr_t>(y) * lSrcPitch;
      int8_t* d = static_cast<int8_t*>(pDst) + static_cast<intptr_t>(y) * lDstPitch;
      for (int32_t x = 0; x < lWidth; ++x) {
        const int32_t prod = MulWrap(s[x] + lOffset, lGain);
        const int32_t q = prod >> 8;
        // Out of range, the sign of the product picks the limit: 100 + 50 at gain 256 is 150,
        // which becomes 127.
        d[x] = static_cast<int8_t>(q >= -128 && q <= 127 ? q : (prod < 0 ? -128 : 127));
      }
    }
  }
  return RT31_OK;
}

namespace rt31 {

// Gives the bytes a row uses in each plane, without padding. Zero stands for an absent plane, and
// CheckImage counts planes by it.
bool PlaneRowBytes(uint32_t code, int32_t w, int32_t rows[3]) {
  const int32_t half = (w + 1) / 2;
  rows[0] = rows[1] = rows[2] = 0;
  switch (code) {
    case RT31_FMT_Y: rows[0] = w; return true;
    case RT31_FMT_YUYV:
    case RT31_FMT_UYVY:
    case RT31_FMT_YYUV:
    case RT31_FMT_Y1VY0U:
    // Whole pairs of 4 bytes: width 5 needs 3 pairs, 12 bytes, although 5 pixels alone would make
    // 10.
    case RT31_FMT_Y8U4V4: rows[0] = 2 * (2 * half); return true;
    case RT31_FMT_YUV:
    case RT31_FMT_RGB:
    case RT31_FMT_BGR: rows[0] = 3 * w; return true;
    case RT31_FMT_YUV444PLANAR: rows[0] = rows[1] = rows[2] = w; return true;
    case RT31_FMT_YUV422PLANAR:
    case RT31_FMT_YUV420PLANAR: rows[0] = w, rows[1] = rows[2] = half; return true;
    case RT31_FMT_YUV422LP:
    case RT31_FMT_YUV420LP:
    case RT31_FMT_YUV420VU: rows[0] = w, rows[1] = 2 * half; return true;
    default: return false;
  }
}

int32_t CheckImage(const RT31_OFFSCREEN& img) {
  const int32_t w = img.lWidth, h = img.lHeight;
  int32_t rows[3];
  // A width below 1 is replaced by 1 here only so that an unsupported format is reported as such
  // before the size is judged.
  if (!PlaneRowBytes(img.u32Format, w > 0 ? w : 1, rows)) return RT31_ERR_FORMAT;
  if (w < 1 || h < 1 || w > kMaxFrameSide || h > kMaxFrameSide) return RT31_ERR_PARAM;
  const bool vertical_half = img.u32Format == RT31_FMT_YUV420PLANAR || img.u32Format == RT31_FMT_YUV420LP ||
                             img.u32Format == RT31_FMT_YUV420VU;
  // Halved heights round up, so an odd last row still needs its chroma row: 3 luma rows need 2.
  const int32_t heights[3] = {h, vertical_half ? (h + 1) / 2 : h, vertical_half ? (h + 1) / 2 : h};
  int32_t count = 0;
  while (count < 3 && rows[count] > 0) ++count;
  if (!IsPlanar(img.u32Format) || img.u32Format == RT31_FMT_Y) {
    const uint8_t* planes[1] = {img.pData};
    const FrameFault f = CheckPlaneSpans(w, h, 1, planes, &img.lPitch, rows, heights);
    return f == FrameFault::kNone ? RT31_OK : RT31_ERR_PARAM;
  }
  RT31_OFFSCREEN spread = img;
  if (!spread.ppu8Plane[0]) {
    // The split derives planes from pData, so the block is checked first; the 64-bit product keeps
    // the size comparison itself from overflowing.
    if (!spread.pData || spread.lPitch < rows[0] || int64_t(spread.lPitch) * h > INT32_MAX) return RT31_ERR_PARAM;
    if (RT31ImgChunky2Plannar(&spread) != RT31_OK) return RT31_ERR_PARAM;
  }
  const uint8_t* planes[3] = {spread.ppu8Plane[0], spread.ppu8Plane[1], spread.ppu8Plane[2]};
  // Planes given by the caller and planes just derived end up in the same check, limited to the
  // count that the format really has.
  const FrameFault f = CheckPlaneSpans(w, h, count, planes, spread.pi32Pitch, rows, heights);
  return f == FrameFault::kNone ? RT31_OK : RT31_ERR_PARAM;
}

}  // namespace rt31
