// Tuned (NEON) forms of the detector's kernels: the sparse cascade on a batch of
// windows and the box averages of the 16-bit integrals (the integral rows are
// mcv_neon::IntegralRow16 and IntegralRow32, facelib/base). Each gives exactly the results of its
// portable form; the dispatchers in vfd_sparse.cpp and vfd_integral.cpp choose.
#ifndef FACELIB_DETECT_VFD_SPARSE_NEON_H
#define FACELIB_DETECT_VFD_SPARSE_NEON_H

#include <stdint.h>

#include "vfd_sparse.h"

namespace vfd_neon {

void SparseBatch32Shift(VfSparseCascade* c, const VfWindowRecord* w, int32_t n, int32_t rotation,
                        int32_t first, int32_t* results, int32_t* confidences);

// One window's stages (all, from set 2's 16-bit offsets; or first .. count - 1
// from set 1's) for rotation index r: the portable result, and in *total the sum
// of the passed stages' margins >> 10.
int32_t SparseStages16(const VfSparseCascade* c, const uint8_t* base, int32_t n, int32_t r,
                       int32_t* total);
int32_t SparseStages32(const VfSparseCascade* c, const uint8_t* base, int32_t n, int32_t r,
                       int32_t first, int32_t* total);

// Box averages of the 16-bit integral: o[x] = (r0[x] - r0[x + k] + r1[x + k] -
// r1[x]) >> (2 shift), modulo 2^16, for x in [0, n). Returns the columns done.
int32_t BoxFromIntegralRow(const uint16_t* r0, const uint16_t* r1, int32_t k, int32_t shift,
                           uint8_t* o, int32_t n);

}  // namespace vfd_neon

#endif
