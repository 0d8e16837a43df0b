// Tuned (NEON) forms of the detector's kernels: the sparse cascade on a batch of
// windows and the integral images. Each gives exactly the results of its
// portable form; the dispatchers in vfd_sparse.cpp and vfd_integral.cpp choose.
#ifndef FACELIB_DETECT_VFD_SPARSE_NEON_H
#define FACELIB_DETECT_VFD_SPARSE_NEON_H

#include <stdint.h>

#include "vfd_sparse.h"

namespace vfd_neon {

void SparseBatch32Shift(VfSparseCascade* c, const VfWindowRecord* w, int32_t n, int32_t rotation,
                        int32_t first, int32_t* results, int32_t* confidences);

// Rows of the 16-bit integral (see Integral16 in vfd_integral.cpp): for x in
// [0, w) sum_row[x + 1] = acc[x] += prefix of (src >> shift); with sq_row, the
// squared prefixes go into the 64-bit accumulators acc2 (when non-null, possibly
// unaligned) or onto sq_above. Returns the columns done; the caller finishes the
// row from there with the running sums *run and *run2.
int32_t Integral16Row(const uint8_t* src, int32_t w, int shift, uint32_t* acc, uint16_t* sum_row,
                      uint32_t* sq_row, const uint32_t* sq_above, uint8_t* acc2, uint32_t* run,
                      uint64_t* run2);

// One row of the 32-bit integral: row[x + 1] = above[x + 1] + prefix; with
// q_row, the squared prefixes onto q_above (32-bit) or, when q64, onto the
// 64-bit q_above as sign-extended 32-bit values. Returns the columns done.
int32_t Integral32Row(const uint8_t* src, int32_t w, const uint32_t* above, uint32_t* row,
                      const uint8_t* q_above, uint8_t* q_row, bool q64, uint32_t* run,
                      uint32_t* run2);

// Box averages of the 16-bit integral: o[x] = (r0[x] - r0[x + k] + r1[x + k] -
// r1[x]) >> (2 shift), modulo 2^16, for x in [0, n). Returns the columns done.
int32_t BoxFromIntegralRow(const uint16_t* r0, const uint16_t* r1, int32_t k, int32_t shift,
                           uint8_t* o, int32_t n);

}  // namespace vfd_neon

#endif
