// Non-local-means kernels of the denoiser: the second set of the image-kernel
// library's block kernels (mcv_nlm.h) under the denoiser's names, with the
// denoiser's own dispatchers by block size, the 8 x 8 normalisation through a
// 32-bit reciprocal, the integer quarter-weighted distance and the MMSE blend
// that also handles large gains and in-place blocks.
#ifndef FACELIB_DENOISE_VSD_NLM_H
#define FACELIB_DENOISE_VSD_NLM_H

#include <stdint.h>

#include "mcv_nlm.h"

#ifdef __cplusplus
extern "C" {
#endif

// 64 weights, entry i = 16 * e^(-i / 16) rounded.
extern const uint8_t g_DN_NLTable[64];

// Points the table at g_DN_NLTable and sets its count to 64. Nothing is allocated, mem is not
// used, and the result is always 0.
int32_t vsdCreateNLTable(MMemMgr mem, NLTable* table);
void vsdReleaseNLTable(MMemMgr mem, NLTable* table);

void vsdGetMeanAndVar_B8_U8_Arm(const uint8_t* p, int32_t pitch, uint32_t* sum, uint32_t* spread);
void vsdExpand_88_U8_Arm(const uint8_t* src, int32_t src_pitch, uint8_t* dst, int32_t dst_pitch,
                         uint32_t keep);
// Takes the destination before the source, the reverse of vsdExpand_88_U8_Arm.
void vsdCpyBlk_U8_to_U8_Arm(uint8_t* dst, int32_t dst_pitch, const uint8_t* src,
                            int32_t src_pitch, int32_t width, int32_t height);
int32_t vsdDiffAbsSum_U8_C(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch);
int32_t vsdDiffAbsSum_I8_C(const int8_t* a, int32_t a_pitch, const int8_t* b, int32_t b_pitch);
int32_t vsdDiffAbsSum_B8_U8_Arm(const uint8_t* a, int32_t a_pitch, const uint8_t* b,
                                int32_t b_pitch);
int32_t vsdDiffAbsSum_B8_I8_Arm(const int8_t* a, int32_t a_pitch, const int8_t* b,
                                int32_t b_pitch);
void vsdDiffAbsSum_H8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second);
void vsdDiffAbsSum_H8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second);
void vsdDiffAbsSum_V8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second);
void vsdDiffAbsSum_V8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second);
void vsdDiffAbsSum_DL8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second);
void vsdDiffAbsSum_DL8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second);
void vsdDiffAbsSum_DR8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second);
void vsdDiffAbsSum_DR8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second);
// The 32-bit sums are read back by vsdImgFromSum_B8_U8_U32_Arm as 64 packed values, eight per row,
// independent of the image pitch.
void vsdOneWeightSum_B8_U8_Arm_32(uint32_t* sums, const uint8_t* p, int32_t pitch, uint32_t w);
void vsdOneWeightSum_B8_U8_Arm_16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w);
void vsdOneWeightSum_B4_U8_Arm_16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w);
// One pitch serves both p1 and p2, so the two blocks must come from planes with the same row
// length.
void vsdTwoWeightSum_B8_U8_Arm_16(uint16_t* sums, const uint8_t* p1, int32_t pitch, uint32_t w1,
                                  const uint8_t* p2, uint32_t w2);
void vsdTwoWeightSum_B4_U8_Arm_16(uint16_t* sums, const uint8_t* p1, int32_t pitch, uint32_t w1,
                                  const uint8_t* p2, uint32_t w2);
void vsdOneWeightSum_B8_I8_Arm_32(int32_t* sums, const int8_t* p, int32_t pitch, uint32_t w);
// Signed samples are summed here through a uint16_t pointer, matching the sums parameter of
// vsdImgFromSum_B8_I8_I16_Arm; the dispatchers for the same case use int16_t instead.
void vsdOneWeightSum_B8_I8_Arm_16(uint16_t* sums, const int8_t* p, int32_t pitch, uint32_t w);
void vsdImgFromSum_B8_U8_U16_Arm(const uint8_t* src, int32_t src_pitch, int32_t total,
                                 int32_t blend, uint8_t* dst, int32_t dst_pitch,
                                 const uint16_t* sums);
void vsdImgFromSum_B4_U8_U16_Arm(const uint8_t* src, int32_t src_pitch, int32_t total,
                                 int32_t blend, uint8_t* dst, int32_t dst_pitch,
                                 const uint16_t* sums);
void vsdImgFromSum_B8_I8_I16_Arm(const int8_t* src, int32_t src_pitch, int32_t total,
                                 int32_t blend, int8_t* dst, int32_t dst_pitch,
                                 const uint16_t* sums);

// 8 x 8 normalisation with R = floor(0xFFFFFFFF / total): avg is the high word
// of (sum + total / 2) * R, which rounds down (toward minus infinity when signed).
void vsdImgFromSum_B8_U8_U32_Arm(const uint8_t* src, int32_t src_pitch, int32_t total,
                                 int32_t blend, uint8_t* dst, int32_t dst_pitch,
                                 const uint32_t* sums);
// Signed counterpart with results clamped to -128..127. total is the sum of the weights used and
// must be positive here too.
void vsdImgFromSum_B8_I8_I32_Arm(const int8_t* src, int32_t src_pitch, int32_t total,
                                 int32_t blend, int8_t* dst, int32_t dst_pitch,
                                 const int32_t* sums);
// Both distances return 0 for equal blocks and grow when the difference is concentrated in one 4 x
// 4 quarter. The result always fits in int32_t, even for the largest possible differences.
int32_t vsdQtrDiffAbsSum_B8_U8_Arm(const uint8_t* a, int32_t a_pitch, const uint8_t* b,
                                   int32_t b_pitch);
int32_t vsdQtrDiffAbsSum_B8_I8_Arm(const int8_t* a, int32_t a_pitch, const int8_t* b,
                                   int32_t b_pitch);
// Blends a toward b by num / den; note that den comes first. The return value is the gain in
// 1/131072, also when no sample was changed. If out is a, gains below 1/128 leave the block
// untouched and gains above 128000/131072 copy b; with a separate out the blend is always computed
// in full.
int32_t vsdMMSE_B8_U8_Arm(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch,
                          uint8_t* out, int32_t out_pitch, int32_t den, int32_t num);
// Same gain and thresholds for signed samples. The result is not clamped, so num should lie
// between 0 and den.
int32_t vsdMMSE_B8_I8_Arm(const int8_t* a, int32_t a_pitch, const int8_t* b, int32_t b_pitch,
                          int8_t* out, int32_t out_pitch, int32_t den, int32_t num);

// Raw sums of absolute differences of two 8 x 8 blocks sharing one pitch.
int32_t DiffAbsSum_B8_U8_NEON(const uint8_t* a, const uint8_t* b, int32_t pitch);
// Unlike vsdDiffAbsSum, this returns the sum before squaring, at most 16320.
int32_t DiffAbsSum_B8_I8_NEON(const int8_t* a, const int8_t* b, int32_t pitch);
// Gives the same results as vsdGetMeanAndVar_B8_U8_Arm, since both call one RT31 kernel.
void GET_MEAN_VAR_B8_U8_NEON(const uint8_t* p, int32_t pitch, uint32_t* sum, uint32_t* spread);
// sum is the plain total of 64 samples, not divided, and spread is 4096 times the variance.
// Dividing them by 64 and 4096 gives the mean and variance.
void GET_MEAN_VAR_B8_I8_NEON(const int8_t* p, int32_t pitch, int32_t* sum, uint32_t* spread);
// Another name for the kernel behind vsdTwoWeightSum_B8_U8_Arm_16; vsdTwoWeightSum_U8_U16 calls it
// for n = 8.
void TwoWeightSum_B8_U8_NEON(uint16_t* sums, const uint8_t* p1, int32_t pitch, uint32_t w1,
                             const uint8_t* p2, uint32_t w2);

// Dispatchers by block size n.
int32_t vsdDiffAbsSum(const void* a, int32_t a_pitch, const void* b, int32_t b_pitch,
                      uint32_t type);
// Accepts any n. Samples of 255 fit in 16-bit sums up to a total weight of 257, since 257 * 255 =
// 65535; beyond that the 32-bit form is needed.
void vsdOneWeightSum_U8_U16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w, int32_t n);
void vsdOneWeightSum_U8_U32(uint32_t* sums, const uint8_t* p, int32_t pitch, uint32_t w, int32_t n);
void vsdOneWeightSum_I8_I16(int16_t* sums, const int8_t* p, int32_t pitch, uint32_t w, int32_t n);
void vsdOneWeightSum_I8_I32(int32_t* sums, const int8_t* p, int32_t pitch, uint32_t w, int32_t n);
// The argument order differs from the fixed-size kernels: each weight follows its block and the
// pitch comes after both. Sizes other than 8 and 4 leave sums unchanged.
void vsdTwoWeightSum_U8_U16(uint16_t* sums, const uint8_t* p1, uint32_t w1, const uint8_t* p2,
                            uint32_t w2, int32_t pitch, int32_t n);
// Leaves dst unwritten unless n is 8 or 4. n must match the size used to build the sums, because
// it sets their row length.
void vsdImgFromSum_U8_U16(const uint8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                          int32_t n, uint8_t* dst, int32_t dst_pitch, const uint16_t* sums);
// For n = 8 this uses the reciprocal form above; other sizes go to the general RT31 kernel.
void vsdImgFromSum_U8_U32(const uint8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                          int32_t n, uint8_t* dst, int32_t dst_pitch, const uint32_t* sums);
void vsdImgFromSum_I8_I16(const int8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                          int32_t n, int8_t* dst, int32_t dst_pitch, const int16_t* sums);
void vsdImgFromSum_I8_I32(const int8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                          int32_t n, int8_t* dst, int32_t dst_pitch, const int32_t* sums);
// Works on 8 x 8 blocks only, so there is no size argument. A type that is neither RT31_ELEM_U8
// nor RT31_ELEM_I8 returns 0, which looks like a perfect match.
int32_t vsdQtrDiffAbsSum_B8(const void* a, int32_t a_pitch, const void* b, int32_t b_pitch,
                            uint32_t type);

#ifdef __cplusplus
}
#endif

#endif
