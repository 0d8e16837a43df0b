// Pixel kernels of the block non-local-means filter: block distances, weighted
// accumulation into sum buffers, normalisation with a blend towards the
// unfiltered block, and the pre-filter helpers. Blocks are 8 x 8 (or 4 x 4 where
// a name says B4) of unsigned or signed 8-bit pixels addressed by their top-left
// pixel and a row pitch in bytes; sum buffers are n x n with no gap between rows.
// The kernels check nothing: callers guarantee pointers, sizes and divisors.
#ifndef FACELIB_BASE_MCV_NLM_H
#define FACELIB_BASE_MCV_NLM_H

#include <stdint.h>

#include "mmem.h"

#ifdef __cplusplus
extern "C" {
#endif

// Element type codes: bits 4..7 bytes per element, bit 8 signed.
enum { RT31_ELEM_U8 = 0x10, RT31_ELEM_I8 = 0x110 };

// Candidate weights by distance index; an index of count or more, or a weight of
// 0, rejects the candidate.
typedef struct RT31NLTable {
  const uint8_t* pu8Weight;
  int32_t lCount;
} RT31NLTable;
typedef RT31NLTable NLTable;

// Points the table at the built-in 64 weights, 16 * e^(-i / 16) rounded; returns 0.
int32_t RT31CreateNLTable(MMemMgr mem, RT31NLTable* table);
void RT31ReleaseNLTable(MMemMgr mem, RT31NLTable* table);

// Block distance d = (S * S) >> 6 of the 8 x 8 blocks at a and b, S their sum of
// absolute differences; 0 for an element type other than U8 and I8.
int32_t RT31DiffAbsSum(const void* a, int32_t a_pitch, const void* b, int32_t b_pitch,
                       int32_t elem_type);
int32_t RT31DiffAbsSum_U8_C(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch);
int32_t RT31DiffAbsSum_I8_C(const int8_t* a, int32_t a_pitch, const int8_t* b, int32_t b_pitch);
int32_t RT31DiffAbsSum_B8_U8_Arm(const uint8_t* a, int32_t a_pitch, const uint8_t* b,
                                 int32_t b_pitch);
int32_t RT31DiffAbsSum_B8_I8_Arm(const int8_t* a, int32_t a_pitch, const int8_t* b,
                                 int32_t b_pitch);
// Opposite displacements of the block at p in one pass (reads rows and columns
// -1..8): H8 (-1, 0) and (+1, 0), V8 (0, -1) and (0, +1) as distances d; DL8
// (-1, -1) and (+1, +1), DR8 (+1, -1) and (-1, +1) as raw sums S.
void RT31DiffAbsSum_H8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second);
void RT31DiffAbsSum_H8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second);
void RT31DiffAbsSum_V8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second);
void RT31DiffAbsSum_V8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second);
void RT31DiffAbsSum_DL8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second);
void RT31DiffAbsSum_DL8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second);
void RT31DiffAbsSum_DR8_U8_Arm(const uint8_t* p, int32_t pitch, int32_t* first, int32_t* second);
void RT31DiffAbsSum_DR8_I8_Arm(const int8_t* p, int32_t pitch, int32_t* first, int32_t* second);
// Distance scaled by the balance of the four 4 x 4 quarters; 0x7FFFFFFF when the
// worst quarter is more than 32 times the best.
int32_t RT31QtrDiffAbsSum_B8(const void* a, int32_t a_pitch, const void* b, int32_t b_pitch,
                             int32_t elem_type);
int32_t RT31QtrDiffAbsSum_B8_U8_Arm(const uint8_t* a, int32_t a_pitch, const uint8_t* b,
                                    int32_t b_pitch);
int32_t RT31QtrDiffAbsSum_B8_I8_Arm(const int8_t* a, int32_t a_pitch, const int8_t* b,
                                    int32_t b_pitch);

// sums[i] += w * p[i] over n x n (16-bit sums wrap).
void RT31OneWeightSum_U8_U16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w, int32_t n);
void RT31OneWeightSum_U8_U32(uint32_t* sums, const uint8_t* p, int32_t pitch, uint32_t w, int32_t n);
void RT31OneWeightSum_I8_I16(int16_t* sums, const int8_t* p, int32_t pitch, uint32_t w, int32_t n);
void RT31OneWeightSum_I8_I32(int32_t* sums, const int8_t* p, int32_t pitch, uint32_t w, int32_t n);
// sums[i] += w1 * p1[i] + w2 * p2[i] for n = 8 or 4; other n do nothing.
void RT31TwoWeightSum_U8_U16(uint16_t* sums, const uint8_t* p1, uint32_t w1, const uint8_t* p2,
                             uint32_t w2, int32_t pitch, int32_t n);
void RT31OneWeightSum_B8_U8_Arm_16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w);
void RT31OneWeightSum_B4_U8_Arm_16(uint16_t* sums, const uint8_t* p, int32_t pitch, uint32_t w);
void RT31OneWeightSum_B8_U8_Arm_32(uint32_t* sums, const uint8_t* p, int32_t pitch, uint32_t w);
void RT31TwoWeightSum_B8_U8_Arm_16(uint16_t* sums, const uint8_t* p1, int32_t pitch, uint32_t w1,
                                   const uint8_t* p2, uint32_t w2);
void RT31TwoWeightSum_B4_U8_Arm_16(uint16_t* sums, const uint8_t* p1, int32_t pitch, uint32_t w1,
                                   const uint8_t* p2, uint32_t w2);
void RT31OneWeightSum_B8_I8_Arm_32(int32_t* sums, const int8_t* p, int32_t pitch, uint32_t w);
// Offset sums of signed pixels: sums[i] += w * (p[i] + 128).
void RT31OneWeightSum_B8_I8_Arm_16(uint16_t* sums, const int8_t* p, int32_t pitch, uint32_t w);

// dst = blend of the average sums / total with the unfiltered src, blend in 1/256
// (0: the average, 256: src); dst may be src. The U16 forms use one reciprocal
// per block and may come out one below the exact average.
void RT31ImgFromSum_U8_U16(const uint8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                           int32_t n, uint8_t* dst, int32_t dst_pitch, const uint16_t* sums);
void RT31ImgFromSum_U8_U32(const uint8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                           int32_t n, uint8_t* dst, int32_t dst_pitch, const uint32_t* sums);
void RT31ImgFromSum_I8_I16(const int8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                           int32_t n, int8_t* dst, int32_t dst_pitch, const int16_t* sums);
void RT31ImgFromSum_I8_I32(const int8_t* src, int32_t src_pitch, int32_t total, int32_t blend,
                           int32_t n, int8_t* dst, int32_t dst_pitch, const int32_t* sums);
void RT31ImgFromSum_B8_U8_U16_Arm(const uint8_t* src, int32_t src_pitch, int32_t total,
                                  int32_t blend, uint8_t* dst, int32_t dst_pitch,
                                  const uint16_t* sums);
void RT31ImgFromSum_B4_U8_U16_Arm(const uint8_t* src, int32_t src_pitch, int32_t total,
                                  int32_t blend, uint8_t* dst, int32_t dst_pitch,
                                  const uint16_t* sums);
// On the offset sums of RT31OneWeightSum_B8_I8_Arm_16.
void RT31ImgFromSum_B8_I8_I16_Arm(const int8_t* src, int32_t src_pitch, int32_t total,
                                  int32_t blend, int8_t* dst, int32_t dst_pitch,
                                  const uint16_t* sums);

// sum = total of the 64 pixels; spread = 64 * sum of squares - sum^2.
void RT31GetMeanAndVar_B8_U8_Arm(const uint8_t* p, int32_t pitch, uint32_t* sum, uint32_t* spread);
// Expands the 5 x 5 area at src 2x into the 8 x 8 block at dst, blended with what
// dst holds: keep (1/256) is the share of the old dst.
void RT31Expand_88_U8_Arm(const uint8_t* src, int32_t src_pitch, uint8_t* dst, int32_t dst_pitch,
                          uint32_t keep);
// Copies height rows of width & ~3 bytes.
void RT31CpyBlk_U8_to_U8_Arm(uint8_t* dst, int32_t dst_pitch, const uint8_t* src,
                             int32_t src_pitch, int32_t width, int32_t height);
// out = a moved towards b by the gain num / den (0 <= num <= den, num < 16384);
// returns the gain in Q17.
int32_t RT31MMSE_B8_U8_Arm(const uint8_t* a, int32_t a_pitch, const uint8_t* b, int32_t b_pitch,
                           uint8_t* out, int32_t out_pitch, int32_t den, int32_t num);
int32_t RT31MMSE_B8_I8_Arm(const int8_t* a, int32_t a_pitch, const int8_t* b, int32_t b_pitch,
                           int8_t* out, int32_t out_pitch, int32_t den, int32_t num);

#ifdef __cplusplus
}
#endif

#endif
