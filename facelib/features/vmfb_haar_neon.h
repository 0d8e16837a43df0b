// Tuned (NEON) forms of the feature locators' Haar kernels: the feature cascade
// on a row of windows and the exact 64-bit square root both cascades normalise
// by. Each gives exactly the results of its portable form; the dispatchers in
// vmfb_haar_cascade.cpp choose.
#ifndef FACELIB_FEATURES_VMFB_HAAR_NEON_H
#define FACELIB_FEATURES_VMFB_HAAR_NEON_H

#include <stdint.h>

#include "vmfb_haar.h"

namespace vmfb {

// The contrast of the window at (x, y) of a bound cascade, in the units of its
// classifier thresholds; false for a window too flat to normalise by.
inline bool WindowSigma(const VfHidCascade* c, int32_t x, int32_t y, int32_t* sigma) {
  const int32_t j = y * (c->sum.step / 4) + x;
  const int32_t i = y * (c->sqsum.step / 4) + x;
  const int32_t m = static_cast<int32_t>(uint32_t(c->p0[j]) - uint32_t(c->p1[j]) - uint32_t(c->p2[j]) + uint32_t(c->p3[j]));
  const int32_t q = static_cast<int32_t>(uint32_t(c->pq0[i]) - uint32_t(c->pq1[i]) - uint32_t(c->pq2[i]) + uint32_t(c->pq3[i]));
  const int64_t area = c->window_area;
  const int64_t X = area * q - int64_t(m) * m;
  const int64_t Y = static_cast<int64_t>(static_cast<uint64_t>(X) << 16);
  if (Y <= 9999) return false;
  const uint64_t root = vmfb_vfSqrt64(static_cast<uint32_t>(Y), static_cast<uint32_t>(uint64_t(Y) >> 32));
  *sigma = static_cast<int32_t>(static_cast<int64_t>(root << 12) / area);
  return true;
}

// 0.0001 in Q40: a stage passes within this of its threshold.
constexpr int64_t kStagePassBias = 109951163;

}  // namespace vmfb

namespace vmfb_neon {

// floor(sqrt(v)) through the floating-point square root, corrected to the exact
// root; the bitwise method of vmfb_vfSqrt64 gives the same below 2^60.
uint32_t Sqrt64(uint64_t v);

// vmfb_vfRunHidCascade(c, xs[k], y, first) into results[k] for k in [0, n): four
// windows per vector, one lane each. The cascade is bound and valid.
void HidCascadeRow(const VfHidCascade* c, const int32_t* xs, int32_t n, int32_t y, int32_t first,
                   int32_t* results);

// The face search's first fixed test (its cell contrasts) on four windows of row y
// at columns xs[k] of a 32-bit integral image with `words` entries a row: cells
// between the integral columns x + cols[0..3] and rows y + rows[0..2]. Bit k of the
// result is set when window k passes. Exact when no integral entry, cell or the
// test's sums and products leave 31 bits, which holds for images below 935 000
// pixels (9 x 255 x pixels below 2^31).
uint32_t FaceCellTests(const int32_t* sum, int64_t words, const int32_t xs[4], int32_t y, const int32_t cols[4],
                       const int32_t rows[3]);

}  // namespace vmfb_neon

#endif
