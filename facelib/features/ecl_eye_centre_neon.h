// Tuned form of the eye-centre engine's grey region crop. It gives exactly the
// crop of the portable form in ecl_eye_centre.cpp, which chooses.
#ifndef FACELIB_FEATURES_ECL_EYE_CENTRE_NEON_H
#define FACELIB_FEATURES_ECL_EYE_CENTRE_NEON_H

#include <stdint.h>

#include "vf_image.h"
#include "vsvl_offscreen.h"

namespace ecl_neon {

// TWISTKIT_ecl_CropRegionGray of a checked one-byte luma image, a code 1 to 4 and
// steps a, b (16.16 source pixels per crop column and row) whose positions and
// plane offsets stay within 32 bits; false (nothing written) otherwise.
bool CropRegionGray(const VSVL_OFFSCREEN* img, int32_t x, int32_t y, int32_t w, int32_t h, VfImage* dst,
                    int32_t mirror, int32_t code, int64_t a, int64_t b);

}  // namespace ecl_neon

#endif
