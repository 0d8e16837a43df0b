// Single-precision matrix product and inverse (row-major).
#ifndef FACELIB_MAKEUP_BASE_VFM_MATRIX_H
#define FACELIB_MAKEUP_BASE_VFM_MATRIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// C (m x p) = A (m x n) x B (n x p); `bRows` is not read.
void vfmMatrixMulti(const float* a, int32_t m, int32_t n, const float* b, int32_t bRows, int32_t p, float* c);
// `out` may be `in`. A singular 2 x 2 or 3 x 3 leaves `out` unwritten.
void vfmMatrixInverse(const float* in, float* out, int32_t n);

#ifdef __cplusplus
}
#endif

#endif
