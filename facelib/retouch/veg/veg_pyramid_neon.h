// Tuned rows of the preview pyramid's 4x step, written with NEON intrinsics
// (rt31_neon.h): the residual of a fine row against the enlarged coarse level and
// its synthesis, over the 8-column "wide" part of the row. Each works on the
// leading cells of a row and returns how many it did; the caller finishes the row
// with its own loop, whose results these equal byte for byte.
#ifndef FACELIB_RETOUCH_VEG_VEG_PYRAMID_NEON_H
#define FACELIB_RETOUCH_VEG_VEG_PYRAMID_NEON_H

#include <stdint.h>

namespace veg_pyr_neon {

// Fine row j (0..3) of the coarse rows r0 (the cell's row) and r1 (the row below,
// or r0 again at the end): the 4 fine samples of each cell X < count, at
// fine[4X .. 4X + 3], become their residuals (analysis) or are rebuilt from theirs
// (synthesis). Reads r0 and r1 at X + 1, so count is below the coarse width.
// Returns the cells done, a multiple of 8.
int32_t Residual4Row(int32_t j, const uint8_t* r0, const uint8_t* r1, uint8_t* fine, int32_t count);
int32_t Synth4Row(int32_t j, const uint8_t* r0, const uint8_t* r1, uint8_t* fine, int32_t count);

}  // namespace veg_pyr_neon

#endif
