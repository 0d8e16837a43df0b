// Helpers shared by the mask modules (private to the common imaging layer).
#ifndef FACELIB_BASE_RT31_MASK_INTERNAL_H
#define FACELIB_BASE_RT31_MASK_INTERNAL_H

#include <stdint.h>

#include <algorithm>

#include "rt31_mask.h"

namespace rt31 {

inline bool RectIsEmpty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

inline uint8_t* MaskRow(const ImgMask& m, int32_t y) {
  return m.pData + static_cast<intptr_t>(y) * m.lPitch;
}

// rcMask clipped to the mask's pixels: the area the mask routines may touch.
inline Rect WorkArea(const ImgMask& m) {
  return Rect{std::max(m.rcMask.left, 0), std::max(m.rcMask.top, 0),
              std::min(m.rcMask.right, m.lWidth), std::min(m.rcMask.bottom, m.lHeight)};
}

inline bool SameMaskPixels(const ImgMask* a, const ImgMask* b) {
  return a == b || a->pData == b->pData;
}

inline bool PixelMatches(RT31MaskPixelFn pfnMatch, uint32_t pixel, uint32_t matchValue) {
  return pfnMatch ? pfnMatch(pixel, matchValue) != 0 : pixel == matchValue;
}

inline uint8_t NewPixel(RT31MaskPixelFn pfnNew, uint32_t pixel, uint32_t newValue) {
  return static_cast<uint8_t>(pfnNew ? pfnNew(pixel, newValue) : newValue);
}

}  // namespace rt31

#endif
