// Tuned rows of the 8-bit plane arithmetic, written with NEON intrinsics
// (rt31_neon.h), shared by the imaging base library's kernels (rt31_arith.h) and
// the denoiser's twins: each gives exactly the results of the portable rule, 16
// samples per vector step and the rest of a row one by one.
#ifndef FACELIB_BASE_RT31_ARITH_NEON_H
#define FACELIB_BASE_RT31_ARITH_NEON_H

#include <stdint.h>

namespace rt31_arith_neon {

// out = clamp(a - b, -128, 127)
void SubtractRow(const uint8_t* a, const uint8_t* b, int8_t* out, int32_t n);
// out = clamp(a + b, 0, 255)
void AddRow(const uint8_t* a, const int8_t* b, uint8_t* out, int32_t n);
// out = clamp((v * factor + (1 << (shift - 1))) >> shift, -128, 127) for shift 6 or 8;
// returns the number of samples done, a multiple of 8 no larger than `limit`.
int32_t ScaleRow(const int8_t* src, int8_t* out, int32_t limit, int32_t factor, int32_t shift);
// out = clamp((v * factor + 128) >> 8, 0, 255) for unsigned samples; returns the
// number of samples done, a multiple of 16 no larger than n.
int32_t ScaleRowU8(const uint8_t* src, uint8_t* out, int32_t n, int32_t factor);
// Sum of |v| over the row.
uint32_t AbsSumRow(const int8_t* p, int32_t n);

}  // namespace rt31_arith_neon

#endif
