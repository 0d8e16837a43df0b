// Integral images of face detection and tracking: the 16-bit sum kernels with
// optional 32-bit squared sums, the box-average images derived from them, the
// matrix view of an image, the 32-bit integrals and the area resize.
#ifndef FACELIB_DETECT_VFD_INTEGRAL_H
#define FACELIB_DETECT_VFD_INTEGRAL_H

#include <stdint.h>

#include "vfd_storage.h"

#ifdef __cplusplus
extern "C" {
#endif

// The low bits of the type word describe the element: bits 0 to 2 hold the depth code and the bits
// from 3 up the channel count minus one, so three channels of code 2 give 2 + 8 * 2 = 18.
#define VF_MAT_MAGIC 0x42420000u
#define VF_MAT_CONT_FLAG 512u

typedef struct VfMat {
  uint32_t type;  // VF_MAT_MAGIC | contiguity | element type code
  // Bytes from one row to the next; a view of a single-row image holds 0 here and still carries
  // the contiguity flag.
  int32_t step;
  int32_t reserved;
  uint8_t* data;
  int32_t rows;
  int32_t cols;
} VfMat;

extern const uint32_t fpvf_vf8x32fSqrTab[256];
extern const uint8_t fpvf_cvDepthToType[18];
extern const uint32_t fpvf_cvPixSize[32];

// Steps count bytes. The sums take width + 1 entries in height + 1 rows, with row 0 and column 0
// zero, and a null sqsum leaves the squares out.
void ivfIntegralImage_8u16u_32s_C1R_Sparse_32shift(const uint8_t* src, int32_t src_step,
                                                   uint16_t* sum, int32_t sum_step,
                                                   uint32_t* sqsum, int32_t sq_step,
                                                   int32_t width, int32_t height);
void ivfIntegralImage_8u16u_32s_C1R_SPARSE_FT(const uint8_t* src, int32_t src_step, uint16_t* sum,
                                              int32_t sum_step, uint32_t* sqsum, int32_t sq_step,
                                              int32_t width, int32_t height);
// Each pixel is halved before it is added or squared, so 1, 2, 3, 4 count as 0, 1, 1, 2.
void ivfIntegralImage_8u16u_32s_C1R_FD(const uint8_t* src, int32_t src_step, uint16_t* sum,
                                       int32_t sum_step, uint32_t* sqsum, int32_t sq_step,
                                       int32_t width, int32_t height);
void ivfIntegralImage_8u16u_32s_C1R_FT(const uint8_t* src, int32_t src_step, uint16_t* sum,
                                       int32_t sum_step, uint32_t* sqsum, int32_t sq_step,
                                       int32_t width, int32_t height);

void fpvf_ComputeimgpyramidbasedonIntegral(VfImage* dst, const VfImage* sum, int32_t width,
                                           int32_t height, int32_t shift, int32_t x0, int32_t y0);

VfMat* fpvf_vfGetMat(const void* array, VfMat* mat, int32_t* coi);
void fpvf_vfIntegral(const VfImage* src, VfImage* sum, VfImage* sqsum);
void fpvf_vfIntegral_smallrect(const VfImage* src, VfImage* sum, VfImage* sqsum);
// The table needs 2 * (max(dst_w, dst_h) + 1) entries: fractions first, then positions.
void vfResize_area(int32_t* table, const VfImage* src, VfImage* dst, const VfImage* integral,
                   int32_t src_w, int32_t src_h, int32_t dst_w, int32_t dst_h);

#ifdef __cplusplus
}
#endif

#endif
