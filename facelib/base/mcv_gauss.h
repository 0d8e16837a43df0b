// Gaussian smoothing of packed planes (row y at y * width elements): a 5 x 5
// binomial filter for 8-bit planes and a 7 x 7 Gaussian for 16-bit and float
// planes, separable (with a caller scratch plane) or direct.
#ifndef FACELIB_BASE_MCV_GAUSS_H
#define FACELIB_BASE_MCV_GAUSS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t mcvFilterGaussian5x5u8(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t width,
                               int32_t height);
int32_t mcvFilterGaussian7x7u16(const uint16_t* src, uint16_t* dst, uint16_t* scratch,
                                int32_t width, int32_t height);
int32_t mcvFilterGaussian7x7f32(const float* src, float* dst, float* scratch, int32_t width,
                                int32_t height);
int32_t mcvFilterGaussian7x7u16_2D(const uint16_t* src, uint16_t* dst, int32_t width,
                                   int32_t height);
int32_t mcvFilterGaussian7x7f32_2D(const float* src, float* dst, int32_t width, int32_t height);

#ifdef __cplusplus
}
#endif

#endif
