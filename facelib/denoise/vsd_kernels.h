// Row kernels of the denoiser on 8-bit planes: difference, sum, scaling, sum of
// absolute values, and the integral image with its integral of squares. Areas
// are given by their first pixel and a pitch in bytes; nothing is checked.
#ifndef FACELIB_DENOISE_VSD_KERNELS_H
#define FACELIB_DENOISE_VSD_KERNELS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// out = clamp(a - b, -128, 127).
void vsdImgSubtract_U8_U8_I8_ARM(const uint8_t* a, int32_t a_pitch, const uint8_t* b,
                                 int32_t b_pitch, int8_t* out, int32_t out_pitch, int32_t width,
                                 int32_t height);
// out = clamp(a + b, 0, 255), b signed.
void vsdImgAdd_U8_I8_U8_ARM(const uint8_t* a, int32_t a_pitch, const int8_t* b, int32_t b_pitch,
                            uint8_t* out, int32_t out_pitch, int32_t width, int32_t height);
// dst = clamp((src * factor + 128) >> 8, -128, 127), factor in 1/256.
void vsdImgMultiConst_I8_ARM(const int8_t* src, int32_t src_pitch, int8_t* dst, int32_t dst_pitch,
                             int32_t width, int32_t height, int32_t factor);
// In place: v = clamp((v * factor + 32) >> 6, -128, 127), factor in 1/64.
void ImgMultiConst_I8_NEON(int8_t* plane, int32_t pitch, int32_t width, int32_t height,
                           int32_t factor);
// Sum of |v| over a signed plane; 0 when height < 1.
uint32_t vsdImgABS_I8_Arm(const int8_t* plane, int32_t pitch, int32_t width, int32_t height);

// Integral image of a width x height source: (height + 1) rows of pitch P
// elements, row 0 and column 0 zero, 16-bit sums modulo 65536 and optional
// 32-bit sums of squares. Element type 0x10 reads unsigned, 0x110 signed
// samples; any other type writes nothing.
void vsdIntegral(const uint8_t* src, int32_t src_pitch, uint32_t type, uint16_t* sums,
                 uint32_t* square_sums, int32_t pitch, int32_t width, int32_t height);

#ifdef __cplusplus
}
#endif

#endif
