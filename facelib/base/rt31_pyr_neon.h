// Tuned lines of the block-pyramid kernels (2:1 reduce, band analysis and
// reconstruction with the truncating prediction, 2x expansion), written with NEON intrinsics
// (rt31_neon.h), shared by the imaging base library and the denoiser. Each works
// on the leading part of a line and returns how much it did; the kernel finishes
// the rest with its own loop, and the results are those of that loop.
#ifndef FACELIB_BASE_RT31_PYR_NEON_H
#define FACELIB_BASE_RT31_PYR_NEON_H

#include <stdint.h>

namespace rt31_pyr_neon {

// Band computation (analysis) or reconstruction (synthesis) of two fine rows
// from two coarse rows, over coarse positions 0 .. count - 1 (each reads the
// coarse sample to its right); returns the positions done, a multiple of 16.
int32_t PairLine(bool analysis, uint8_t* fine, int32_t fine_pitch, int32_t count,
                 const uint8_t* coarse, int32_t coarse_pitch);

// Inside outputs of a 2:1 [1 2 1] reduce: out[k] from the vertical [1 2 1] sums
// of rows r0, r1, r2 at fine columns base + 2k .. base + 2k + 2; returns the
// outputs done, a multiple of 8 no larger than `count`.
int32_t ReduceRow(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int32_t base,
                  uint8_t* out, int32_t count);

// 2x expansion with truncating averages of one fine row from coarse row r0, or
// from the average of r0 and r1 (r1 not null; the row between two coarse rows):
// out[2j] = v[j], out[2j + 1] = (v[j] + v[j + 1]) >> 1 over `pairs` positions
// (each reads the coarse sample to its right); returns the positions done, a
// multiple of 16.
int32_t ExpandTruncRow(const uint8_t* r0, const uint8_t* r1, uint8_t* out, int32_t pairs);

// 2x expansion with rounding averages of a fine row pair f0, f1 from coarse rows
// c0, c1 over `pairs` positions (each reads the coarse samples to its right):
// f0[2k] = p, f0[2k + 1] = (p + q + 1) >> 1, f1[2k] = (p + r + 1) >> 1,
// f1[2k + 1] = (p + q + r + s + 2) >> 2 with p, q = c0[k], c0[k + 1] and r, s =
// c1[k], c1[k + 1]; returns the positions done, a multiple of 16.
int32_t ExpandRoundPair(uint8_t* f0, uint8_t* f1, const uint8_t* c0, const uint8_t* c1, int32_t pairs);

}  // namespace rt31_pyr_neon

#endif
