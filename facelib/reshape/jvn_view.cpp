// Image views of the reshaping module: sub-rectangles of an image that share its
// planes and pitches, and copies between views.
#include "jvn_api.h"

namespace {

void CopyPlane(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t rowBytes,
               int32_t rows) {
  if (dst == src || !dst || !src) return;
  jvnMemCopy2D(dst, dstPitch, src, srcPitch, rowBytes, rows);
}

}  // namespace

extern "C" {

void jvnMemCopy2D(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t rowBytes,
                  int32_t rows) {
  if (rows <= 0 || rowBytes <= 0) return;
  for (int32_t y = 0; y < rows; ++y) {
    MMemCpy(dst + static_cast<int64_t>(y) * dstPitch, src + static_cast<int64_t>(y) * srcPitch,
            static_cast<uint32_t>(rowBytes));
  }
}

void jvnFillOffscnData(VSVL_OFFSCREEN* out, const VSVL_OFFSCREEN* in, int32_t x, int32_t y, int32_t bpp) {
  const uint32_t fmt = in->u32PixelFormat;
  for (int32_t p = 0; p < 4; ++p) out->pi32Pitch[p] = in->pi32Pitch[p], out->ppu8Plane[p] = nullptr;
  if (jvnIsPlanarFormat(fmt)) {
    const int32_t cy = fmt == VSVL_PAF_YUV422PLANAR ? y : y / 2;
    out->ppu8Plane[0] = in->ppu8Plane[0] + x + static_cast<int64_t>(y) * in->pi32Pitch[0];
    out->ppu8Plane[1] = in->ppu8Plane[1] + x / 2 + static_cast<int64_t>(cy) * in->pi32Pitch[1];
    out->ppu8Plane[2] = in->ppu8Plane[2] + x / 2 + static_cast<int64_t>(cy) * in->pi32Pitch[2];
  } else if (jvnIsSemiPlanarFormat(fmt)) {
    const int32_t cy = fmt == VSVL_PAF_YUV422LP ? y : y / 2;
    out->ppu8Plane[0] = in->ppu8Plane[0] + x + static_cast<int64_t>(y) * in->pi32Pitch[0];
    out->ppu8Plane[1] = in->ppu8Plane[1] + (x & ~1) + static_cast<int64_t>(cy) * in->pi32Pitch[1];
  } else {
    out->ppu8Plane[0] = in->ppu8Plane[0] + bpp * x + static_cast<int64_t>(y) * in->pi32Pitch[0];
  }
}

void jvnCopyOffscnData(VSVL_OFFSCREEN* dst, const VSVL_OFFSCREEN* src, int32_t width, int32_t height, int32_t bpp) {
  const uint32_t fmt = src->u32PixelFormat;
  if (jvnIsPlanarFormat(fmt)) {
    const int32_t rows = jvnChromaRows(fmt, height);
    CopyPlane(dst->ppu8Plane[0], dst->pi32Pitch[0], src->ppu8Plane[0], src->pi32Pitch[0], width, height);
    CopyPlane(dst->ppu8Plane[1], dst->pi32Pitch[1], src->ppu8Plane[1], src->pi32Pitch[1], width / 2, rows);
    CopyPlane(dst->ppu8Plane[2], dst->pi32Pitch[2], src->ppu8Plane[2], src->pi32Pitch[2], width / 2, rows);
  } else if (jvnIsSemiPlanarFormat(fmt)) {
    CopyPlane(dst->ppu8Plane[0], dst->pi32Pitch[0], src->ppu8Plane[0], src->pi32Pitch[0], width, height);
    CopyPlane(dst->ppu8Plane[1], dst->pi32Pitch[1], src->ppu8Plane[1], src->pi32Pitch[1], width,
              jvnChromaRows(fmt, height));
  } else {
    CopyPlane(dst->ppu8Plane[0], dst->pi32Pitch[0], src->ppu8Plane[0], src->pi32Pitch[0], bpp * width, height);
  }
}

int32_t jvnCloneOffscnData(MMemMgr mm, VSVL_OFFSCREEN* dst, const VSVL_OFFSCREEN* src, int32_t width,
                           int32_t height, int32_t bpp) {
  const uint32_t fmt = src->u32PixelFormat;
  if (!dst->ppu8Plane[0]) {
    const int32_t rows = jvnChromaRows(fmt, height);
    int64_t bytes = int64_t{src->pi32Pitch[0]} * height;
    if (jvnIsPlanarFormat(fmt)) {
      bytes += int64_t{src->pi32Pitch[1] + src->pi32Pitch[2]} * rows;
    } else if (jvnIsSemiPlanarFormat(fmt)) {
      bytes += int64_t{src->pi32Pitch[1]} * rows;
    }
    if (bytes <= 0 || bytes > 0x7FFFFFFF) return JVN_ERR_NO_MEMORY;
    auto* block = static_cast<uint8_t*>(MMemAlloc(mm, static_cast<uint32_t>(bytes)));
    if (!block) return JVN_ERR_NO_MEMORY;
    for (int32_t p = 0; p < 4; ++p) dst->pi32Pitch[p] = src->pi32Pitch[p], dst->ppu8Plane[p] = nullptr;
    dst->ppu8Plane[0] = block;
    uint8_t* next = block + int64_t{src->pi32Pitch[0]} * height;
    if (jvnIsPlanarFormat(fmt) || jvnIsSemiPlanarFormat(fmt)) {
      dst->ppu8Plane[1] = next;
      next += int64_t{src->pi32Pitch[1]} * rows;
    }
    if (jvnIsPlanarFormat(fmt)) dst->ppu8Plane[2] = next;
  }
  jvnCopyOffscnData(dst, src, width, height, bpp);
  return JVN_OK;
}

}  // extern "C"
