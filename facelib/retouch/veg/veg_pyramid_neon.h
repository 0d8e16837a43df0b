// Tuned rows of the preview pyramid, written with NEON intrinsics (rt31_neon.h):
// the 4x step's residual of a fine row against the enlarged coarse level and its
// synthesis, over the 8-column "wide" part of the row, and the 4:1 reduction. Each works on the
// leading cells of a row and returns how many it did; the caller finishes the row
// with its own loop, whose results these equal byte for byte.
#ifndef FACELIB_RETOUCH_VEG_VEG_PYRAMID_NEON_H
#define FACELIB_RETOUCH_VEG_VEG_PYRAMID_NEON_H

#include <stdint.h>

namespace veg_pyr_neon {

// Fine rows 0 .. rows - 1 (at most 4, `pitch` apart from `fine`) of the coarse rows
// r0 (the cells' row) and r1 (the row below, or r0 again at the end): the 4 fine
// samples of each wide cell X < count in each row, at 4X .. 4X + 3, become their
// residuals (analysis) or are rebuilt from theirs (synthesis). Reads r0 and r1 at
// X + 1, so count is below the coarse width. When all of them are done and exactly 8
// cells of the coarse row (`width` cells, all inside the fine row) are left, those
// take the plain rule, the last cell its own right neighbour. Returns the cells
// done, a multiple of 8.
int32_t Residual4Rows(const uint8_t* r0, const uint8_t* r1, uint8_t* fine, int32_t pitch, int32_t rows, int32_t count,
                      int32_t width);
int32_t Synth4Rows(const uint8_t* r0, const uint8_t* r1, uint8_t* fine, int32_t pitch, int32_t rows, int32_t count,
                   int32_t width);
// The synthesis written to `out` (rows `outPitch` apart), `fine` left as it was.
int32_t Synth4RowsInto(const uint8_t* r0, const uint8_t* r1, const uint8_t* fine, int32_t pitch, uint8_t* out,
                       int32_t outPitch, int32_t rows, int32_t count, int32_t width);

// The 2x step's fine row j (0..1): 2 fine samples per cell X < count at
// fine[2X .. 2X + 1]; the residual takes the wide (8-cell group) rule. Reads r0
// and r1 at X + 1. Returns the cells done, a multiple of 8.
int32_t Residual2Row(int32_t j, const uint8_t* r0, const uint8_t* r1, uint8_t* fine, int32_t count);
int32_t Synth2Row(int32_t j, const uint8_t* r0, const uint8_t* r1, uint8_t* fine, int32_t count);

// The inner sums of a 4:1 row reduction, out[k] = p[4k - 1] + 2 p[4k] + p[4k + 1],
// for k from `from` while 16 more stay below `end` and their reads (up to
// p[4k + 62]) inside the width; returns the next k.
int32_t Reduce4Row(const uint8_t* p, uint16_t* out, int32_t from, int32_t end, int32_t width);
// The same for the 2:1 reduction, out[k] = p[2k - 1] + 2 p[2k] + p[2k + 1], while
// their reads (up to p[2k + 31]) stay inside the width.
int32_t Reduce2Row(const uint8_t* p, uint16_t* out, int32_t from, int32_t end, int32_t width);

// out[x] = (a[x] + 2 b[x] + c[x]) >> 4 for x < count, 8 at a time; returns the x done.
int32_t ColumnSums(const uint16_t* a, const uint16_t* b, const uint16_t* c, uint8_t* out, int32_t count);

}  // namespace veg_pyr_neon

#endif
