// Bounding rectangle of the points that differ from a background, shared by the mask
// and the BGR-image forms.
#ifndef FACELIB_MAKEUP_BASE_VFM_VALID_RECT_H
#define FACELIB_MAKEUP_BASE_VFM_VALID_RECT_H

#include "vfm_types.h"

namespace vfm {

// Nothing differing gives the empty rectangle {width, height, 1, height} that the
// mask builders test for.
template <typename Differs>
Rect boundingRectOfDiffering(int32_t width, int32_t height, Differs differs) {
  int32_t left = width, top = height, right = -1, bottom = -1;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (!differs(x, y)) continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      bottom = y;
    }
  }
  if (bottom < 0) return Rect{width, height, 1, height};
  return Rect{left, top, right + 1, bottom + 1};
}

}  // namespace vfm

#endif
