// Tuned forms of the denoiser's plane arithmetic, written with NEON intrinsics
// (rt31_neon.h): each gives exactly the results of its portable form in
// vsd_kernels.cpp, 16 samples per vector step and the rest of a row one by one.
#ifndef FACELIB_DENOISE_VSD_KERNELS_NEON_H
#define FACELIB_DENOISE_VSD_KERNELS_NEON_H

#include <stdint.h>

namespace vsd_neon {

// out = clamp(a - b, -128, 127)
void SubtractRow(const uint8_t* a, const uint8_t* b, int8_t* out, int32_t n);
// out = clamp(a + b, 0, 255)
void AddRow(const uint8_t* a, const int8_t* b, uint8_t* out, int32_t n);
// out = clamp((v * factor + (1 << (shift - 1))) >> shift, -128, 127) for shift 6 or 8;
// returns the number of samples done, a multiple of 8 no larger than `limit`.
int32_t ScaleRow(const int8_t* src, int8_t* out, int32_t limit, int32_t factor, int32_t shift);
// Sum of |v| over the row.
uint32_t AbsSumRow(const int8_t* p, int32_t n);

}  // namespace vsd_neon

#endif
