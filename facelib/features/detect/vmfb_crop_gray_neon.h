// Tuned form of the grey face crops for the layouts whose luma is one byte of
// plane 0 (grey, the semi-planar and planar layouts, YUYV and UYVY). It gives
// exactly the crop of the portable form in vmfb_crop_gray.cpp, which chooses.
#ifndef FACELIB_FEATURES_DETECT_VMFB_CROP_GRAY_NEON_H
#define FACELIB_FEATURES_DETECT_VMFB_CROP_GRAY_NEON_H

#include <stdint.h>

#include "vf_image.h"

namespace vmfb_neon {

// The source pixel of crop pixel (X, Y) is (c, r) of plane 0: for turn 0 (l + x,
// t + y), 1 (l + y, b - x), 2 (r - x, b - y), 3 (r - y, t + x), where x and y are
// X and Y scaled by k / 1024 (rounded) when `scaled`. Fills g and returns true for
// the layouts of one luma byte per pixel; false (g untouched) for the others.
bool CropLuma(const VfImage* src, int32_t format, int32_t turn, const int32_t* rect, bool scaled,
              int32_t k, VfImage* g);

// The same for the colour layouts (BGR and RGB, both 5-6-5 layouts) and the
// pair-swapped YUYV layouts; false (g untouched) for the others.
bool CropColour(const VfImage* src, int32_t format, int32_t turn, const int32_t* rect, bool scaled, int32_t k,
                VfImage* g);

// The same for the tiled layout (0xC01); false (g untouched) for the others and
// for images narrower than one tile.
bool CropTiled(const VfImage* src, int32_t format, int32_t turn, const int32_t* rect, bool scaled, int32_t k,
               VfImage* g);

}  // namespace vmfb_neon

#endif
