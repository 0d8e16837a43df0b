// Tuned forms of the non-local-means block kernels, written with NEON intrinsics
// (rt31_neon.h): the block sums of absolute differences behind every distance,
// the weighted accumulations and the reciprocal normalisations of 8 x 8 and
// 4 x 4 blocks, and the mean-and-spread sums. Each gives exactly the results of
// the portable form it stands beside (mcv_nlm.h); the image-kernel set and the
// denoiser's twin set dispatch to them unless the portable forms are selected
// (rt31_kernel_mode.h). Blocks need no alignment; nothing outside a block's
// rows of n samples is read or written.
#ifndef FACELIB_BASE_MCV_NLM_NEON_H
#define FACELIB_BASE_MCV_NLM_NEON_H

#include <stdint.h>

namespace mcv_neon {

// Sums of absolute differences of the 8 x 8 blocks at a and b.
uint32_t Sad8U8(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch);
uint32_t Sad8I8(const int8_t* a, int32_t a_pitch, const int8_t* b, int32_t b_pitch);
// The same per 4 x 4 quarter: top-left, top-right, bottom-left, bottom-right.
void QuarterSadsU8(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch, uint32_t q[4]);
void QuarterSadsI8(const int8_t* a, int32_t a_pitch, const int8_t* b, int32_t b_pitch, uint32_t q[4]);

// sums[i] += w * p[i] in the sums' own width (16-bit and 32-bit sums wrap).
void OneWeightSum8U16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w);
void OneWeightSum4U16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w);
void OneWeightSum8U32(uint32_t* sums, const uint8_t* p, int32_t pitch, uint32_t w);
void OneWeightSum8I16(int16_t* sums, const int8_t* p, int32_t pitch, uint32_t w);
void OneWeightSum8I32(int32_t* sums, const int8_t* p, int32_t pitch, uint32_t w);
// sums[i] += w * (p[i] + 128)
void OneWeightSum8I8Offset(uint16_t* sums, const int8_t* p, int32_t pitch, uint32_t w);
void TwoWeightSum8U16(uint16_t* sums, const uint8_t* p1, uint32_t w1, const uint8_t* p2,
                      uint32_t w2, int32_t pitch);
void TwoWeightSum4U16(uint16_t* sums, const uint8_t* p1, uint32_t w1, const uint8_t* p2,
                      uint32_t w2, int32_t pitch);

// Reciprocal normalisation of u16 sums over an n x n block (n = 8 or 4), no clamp.
void ReciprocalU8(const uint8_t* src, int32_t src_pitch, int32_t total, int32_t blend, int32_t n,
                  uint8_t* dst, int32_t dst_pitch, const uint16_t* sums);
// The same on offset sums of signed pixels, clamped to -128..127.
void ReciprocalI8Offset(const int8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                        int8_t* dst, int32_t dst_pitch, const uint16_t* sums);

// The exact normalisations of 32-bit unsigned and 16- or 32-bit signed sums over
// the first n & ~7 columns of every row of the n x n block (the rest is the
// caller's), clamped to the pixel range; returns the columns done. total must
// be at least 1 (below 2^31 for signed pixels).
int32_t ExactU8(const uint8_t* src, int32_t src_pitch, int32_t total, int32_t blend, int32_t n, uint8_t* dst,
                int32_t dst_pitch, const uint32_t* sums);
int32_t ExactI8(const int8_t* src, int32_t src_pitch, int32_t total, int32_t blend, int32_t n, int8_t* dst,
                int32_t dst_pitch, const int16_t* sums);
int32_t ExactI8(const int8_t* src, int32_t src_pitch, int32_t total, int32_t blend, int32_t n, int8_t* dst,
                int32_t dst_pitch, const int32_t* sums);

// The 2x expansion of the 5 x 5 area at src into the 8 x 8 block at dst, blended
// with what dst holds; keep at most 256.
void Expand88(const uint8_t* src, int32_t src_pitch, uint8_t* dst, int32_t dst_pitch, uint32_t keep);

// Sum and sum of squares of the 8 x 8 block.
void SumAndSquares8U8(const uint8_t* p, int32_t pitch, uint32_t* sum, uint32_t* squares);
void SumAndSquares8I8(const int8_t* p, int32_t pitch, int32_t* sum, uint32_t* squares);

}  // namespace mcv_neon

#endif
