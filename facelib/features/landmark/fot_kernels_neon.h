// Tuned (NEON) forms of the landmark tracker's kernels: the regression product of
// a stage matrix with the feature column, the 3 x 3 averaged face crop of the
// one-byte and YUYV luma layouts, the gradient rows, the descriptor histogram and
// the rotation of the face crop and the descriptor normalisation. Each gives exactly the results of its portable
// form in fot_descriptor.cpp and fot_geometry.cpp, which choose.
#ifndef FACELIB_FEATURES_LANDMARK_FOT_KERNELS_NEON_H
#define FACELIB_FEATURES_LANDMARK_FOT_KERNELS_NEON_H

#include <stdint.h>

namespace fot_neon {

// C[m] = sum over k of A[m K + k] B[k], wrapping in 32 bits, for m in [0, M).
void GemmColumn(const int16_t* A, const int32_t* B, int32_t* C, int32_t M, int32_t K);

// One row of the averaged crop: for x in [x_first, x_last], with sx = fx >> 16
// and fx advancing by step_x from fx0, out[x] = the mean of the 3 x 3 luma
// samples around column sx of rows r0, r1, r2 (a sample every `bytes` bytes, 1 or
// 2), for the sx in [1, width - 2]; other pixels are left as they are.
void AveragedCropRow(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int32_t bytes, int32_t width,
                     int64_t fx0, int64_t step_x, int32_t x_first, int32_t x_last, uint8_t* out);

// One gradient row of a w-wide grey image: for x in [1, w - 2], dx and dy the
// central differences of column x between rows mid (across) and up, down
// (along), mag[x] = magnitude_table[|dx| 256 + |dy|] and ori[x] the orientation
// table's angle at |dy| 511 + dx + 255, mirrored to 360 - angle for dy < 0.
void GradientRow(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t w,
                 const uint16_t* magnitude_table, const uint16_t* orientation_table, uint16_t* mag, uint16_t* ori);

// The 3 x 3 x 8 orientation histogram of get2d_hist over the pixels x in [xa, xb),
// y in [ya, yb) of the w-wide orientation and magnitude planes, for the patch at
// (x0, y0) with its spatial table and weight sum C, added to acc (72 words,
// wrapping).
void Histogram2d(const uint16_t* orientation, const uint16_t* magnitude, int32_t w, const int32_t* spatial,
                 int32_t C, int32_t x0, int32_t y0, int32_t xa, int32_t xb, int32_t ya, int32_t yb, uint32_t* acc);

// affine_image of the pixels x in [xa, xb), y in [ya, yb) of the dw x dh image dst
// from the sw x sh image src, for the 16.16 matrix entries a, b and offsets tx, ty:
// false (nothing written) when a position could leave 32 bits.
bool AffineImage(uint8_t* dst, int32_t dw, int32_t dh, const uint8_t* src, int32_t sw, int32_t sh, int64_t a,
                 int64_t b, int64_t tx, int64_t ty, int32_t xa, int32_t xb, int32_t ya, int32_t yb);

// norm_sift of the n words at v: true when done, false (v untouched) when a word
// is negative, which the portable form serves.
bool NormSift(int32_t* v, int32_t n);

}  // namespace fot_neon

#endif
