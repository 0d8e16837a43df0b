// Mask records: plain 8-bit planes (ImgMask) and masks placed on a rectangle of an
// image (AreaMask), whose operations work in image coordinates.
#include "vfm_mask.h"

#include <cstring>

#include "vfm_format_bits.h"
#include "vfm_image.h"
#include "vfm_math.h"
#include "vfm_valid_rect.h"

using namespace vfm;

extern "C" {

// Allocates, fills, copies and measures 8-bit masks, and hands them out as image or mask views
// that share the same bytes. Buffers come from the caller's memory manager and go back through the
// matching release call with the same handle. Each row starts lPitch bytes after the previous one,
// so pixel addresses are built from the pitch and not from the width. Area masks add a rectangle
// whose right and bottom edges are exclusive; pData points at its top-left pixel, so subtracting
// the rectangle's corner turns image coordinates into buffer offsets.
int32_t vfmMaskCreate(MMemMgr hMem, ImgMask* mask, int32_t width, int32_t height) {
  const int32_t pitch = align4(width);
  const int64_t bytes = static_cast<int64_t>(pitch) * height;
  // The size is computed in 64 bits because the allocator call below takes 32; a larger product
  // would otherwise be cut to a small, wrong size.
  if (width < 0 || height < 0 || bytes > 0xFFFFFFFFll) {
    mask->pData = nullptr;
    return VFM_ERR_NOMEM;
  }
  auto* data = static_cast<uint8_t*>(MMemAlloc(hMem, static_cast<uint32_t>(bytes)));
  mask->pData = data;
  if (data == nullptr) return VFM_ERR_NOMEM;
  // The dimensions are stored only after the allocation succeeds, so a failed call changes nothing
  // but pData, which becomes null.
  mask->lPitch = pitch;
  mask->lWidth = width;
  mask->lHeight = height;
  return VFM_OK;
}

void vfmMaskRelease(MMemMgr hMem, ImgMask* mask) {
  if (mask == nullptr || mask->pData == nullptr) return;
  MMemFree(hMem, mask->pData);
  mask->pData = nullptr;
}

// Writes lWidth bytes per row and leaves the padding up to lPitch as it was. Only the low byte of
// value counts: 0x1A7 stores 0xA7.
void vfmMaskSet(ImgMask* mask, uint32_t value) {
  if (mask->lWidth <= 0) return;
  for (int32_t y = 0; y < mask->lHeight; ++y)
    std::memset(mask->pData + static_cast<intptr_t>(y) * mask->lPitch, static_cast<int>(value & 0xFF),
                static_cast<size_t>(mask->lWidth));
}

int32_t vfmMaskCpy(const ImgMask* src, ImgMask* dst) {
  if (src->lWidth != dst->lWidth || src->lHeight != dst->lHeight) return VFM_ERR_PLANE;
  // Two records over one buffer already hold the same bytes. The size check comes first, so
  // mismatched sizes fail even then.
  if (src == dst || src->pData == dst->pData) return VFM_OK;
  vfmJImgMemCpy(dst->pData, dst->lPitch, src->pData, src->lPitch, src->lWidth, src->lHeight);
  return VFM_OK;
}

// Makes a gray view without copying pixels: the image stays usable only while the mask's buffer
// lives, and writes through either one show in both.
void vfmMask2Img(const ImgMask* mask, InteriorImg* img) {
  img->u32PixelFormat = VFM_IMG_GRAY;
  img->i32Width = mask->lWidth;
  img->i32Height = mask->lHeight;
  img->ppu8Plane[0] = mask->pData;
  img->pi32Pitch[0] = mask->lPitch;
}

// The reverse view, again sharing the plane. An image that is not gray yields an all-zero record,
// so callers can test pData.
void vfmImg2Mask(const InteriorImg* img, ImgMask* mask) {
  if (img->u32PixelFormat != VFM_IMG_GRAY) {
    *mask = ImgMask{nullptr, 0, 0, 0};
    return;
  }
  *mask = ImgMask{img->ppu8Plane[0], img->pi32Pitch[0], img->i32Width, img->i32Height};
}

void vfmMaskValid(Rect* out, const ImgMask* mask, uint32_t background) {
  const uint8_t bg = static_cast<uint8_t>(background);
  *out = boundingRectOfDiffering(mask->lWidth, mask->lHeight, [&](int32_t x, int32_t y) {
    // The wide test on background is needed because bg keeps only its low byte: 0x100 would become
    // 0 and wrongly exclude zero pixels.
    return mask->pData[static_cast<intptr_t>(y) * mask->lPitch + x] != bg || background > 0xFF;
  });
}

int32_t vfmAreaMaskCreate(MMemMgr hMem, AreaMask* mask, const Rect* rect) {
  const int32_t pitch = align4(rect->right - rect->left);
  const int32_t rows = rect->bottom - rect->top;
  mask->lPitch = pitch;
  const int64_t bytes = static_cast<int64_t>(pitch) * rows;
  if (pitch < 0 || rows < 0 || bytes > 0xFFFFFFFFll) {
    mask->pData = nullptr;
    return VFM_ERR_NOMEM;
  }
  mask->pData = static_cast<uint8_t*>(MMemAlloc(hMem, static_cast<uint32_t>(bytes)));
  if (mask->pData == nullptr) return VFM_ERR_NOMEM;
  // The rectangle is set last; after a failure rcMask keeps its old value although lPitch has
  // already been overwritten.
  mask->rcMask = *rect;
  return VFM_OK;
}

// Resets the whole record, rectangle included, whereas vfmMaskRelease clears just the pointer.
void vfmAreaMaskRelease(MMemMgr hMem, AreaMask* mask) {
  if (mask == nullptr) return;
  if (mask->pData) MMemFree(hMem, mask->pData);
  *mask = AreaMask{nullptr, 0, Rect{0, 0, 0, 0}};
}

// Fills lPitch * rows bytes in one run, padding included, unlike the row-by-row vfmMaskSet.
void vfmAreaMaskSet(AreaMask* mask, uint32_t value) {
  const int32_t rows = mask->rcMask.bottom - mask->rcMask.top;
  if (mask->pData == nullptr || rows <= 0 || mask->lPitch <= 0) return;
  std::memset(mask->pData, static_cast<int>(value & 0xFF), static_cast<size_t>(mask->lPitch) * rows);
}

// Copies only the overlap of the two rectangles, each side offset from its own corner. With src
// {0,0,6,4} at pitch 8 and dst {3,2,9,7}, the overlap is {3,2,6,4}: reading starts at byte 2*8+3 =
// 19, writing at byte 0, for two rows of three bytes.
void vfmAreaMaskCpy(const AreaMask* src, AreaMask* dst) {
  Rect r;
  vfmRectIntersect(&r, &src->rcMask, &dst->rcMask);
  if (r.right <= r.left || r.bottom <= r.top) return;
  const uint8_t* s = src->pData + static_cast<intptr_t>(r.top - src->rcMask.top) * src->lPitch +
                     (r.left - src->rcMask.left);
  uint8_t* d = dst->pData + static_cast<intptr_t>(r.top - dst->rcMask.top) * dst->lPitch +
               (r.left - dst->rcMask.left);
  vfmJImgMemCpy(d, dst->lPitch, s, src->lPitch, r.right - r.left, r.bottom - r.top);
}

void vfmAreaMask2Mask(ImgMask* out, const AreaMask* mask) {
  *out = ImgMask{mask->pData, mask->lPitch, mask->rcMask.right - mask->rcMask.left,
                 mask->rcMask.bottom - mask->rcMask.top};
}

AreaMask vfmAreaMaskOffset(const AreaMask* mask, int32_t dx, int32_t dy) {
  AreaMask out = *mask;
  out.rcMask.left += dx;
  out.rcMask.right += dx;
  out.rcMask.top += dy;
  out.rcMask.bottom += dy;
  return out;
}

// Narrows the rectangle and moves pData to the new corner while keeping the pitch. The result
// borrows the buffer and may point into its middle, so memory is freed through the original mask.
AreaMask vfmAreaMaskTrim(const AreaMask* mask, const Rect* rect) {
  AreaMask out = *mask;
  vfmRectIntersect(&out.rcMask, &mask->rcMask, rect);
  out.pData = mask->pData + static_cast<intptr_t>(out.rcMask.top - mask->rcMask.top) * mask->lPitch +
              (out.rcMask.left - mask->rcMask.left);
  return out;
}

// Bounds the pixels that pass test, or that equal reference when test is null. With no match the
// minima and maxima stay 0, which gives the one-pixel rectangle at the top-left corner.
void vfmAreaMaskValid(Rect* out, const AreaMask* mask, VfmTestFunc test, uint32_t reference) {
  const Rect rc = mask->rcMask;
  const int32_t w = rc.right - rc.left, h = rc.bottom - rc.top;
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool found = false;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = mask->pData + static_cast<intptr_t>(y) * mask->lPitch;
    for (int32_t x = 0; x < w; ++x) {
      const bool qualifies = test ? test(row[x], reference) != 0 : row[x] == reference;
      if (!qualifies) continue;
      if (!found) {
        minX = maxX = x;
        minY = maxY = y;
        found = true;
        continue;
      }
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      // Rows are visited in ascending order, so the latest match always has the largest y.
      maxY = y;
    }
  }
  // The +1 makes the edges exclusive; the clamp below keeps an empty mask from growing to one
  // pixel.
  const int32_t right = rc.left + maxX + 1, bottom = rc.top + maxY + 1;
  *out = Rect{rc.left + minX, rc.top + minY, right < rc.right ? right : rc.right,
              bottom < rc.bottom ? bottom : rc.bottom};
}

// Operands are compared as signed values, so 0xFFFFFFFF counts as -1 and is less than 0.
uint32_t vfmfunIsLess(uint32_t a, uint32_t b) { return static_cast<int32_t>(a) < static_cast<int32_t>(b) ? 1 : 0; }
uint32_t vfmfunIsMore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a) > static_cast<int32_t>(b) ? 1 : 0; }
uint32_t vfmfunIsEqual(uint32_t a, uint32_t b) { return a == b ? 1 : 0; }
uint32_t vfmfunSetSrc(uint32_t a) { return a; }

uint32_t vfmfunSub(uint32_t a, uint32_t b) {
  // The 64-bit difference cannot overflow, and negative results are clamped to 0.
  const int64_t d = static_cast<int64_t>(static_cast<int32_t>(a)) - static_cast<int32_t>(b);
  return d > 0 ? static_cast<uint32_t>(d) : 0;
}

uint32_t vfmfunMax(uint32_t a, uint32_t b) { return static_cast<int32_t>(a) > static_cast<int32_t>(b) ? a : b; }
uint32_t vfmfunMin(uint32_t a, uint32_t b) { return static_cast<int32_t>(a) < static_cast<int32_t>(b) ? a : b; }

// Takes the minimum of each of the three low bytes separately; the top byte of the result is
// always 0.
uint32_t vfmfunMinColor(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    out |= (x < y ? x : y) << shift;
  }
  return out;
}

}  // extern "C"
