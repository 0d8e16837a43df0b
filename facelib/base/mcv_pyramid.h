// Gaussian pyramid step for 8-bit planes, and the fixed-size 5 x 5 convolutions
// of 32-bit maps that accumulate into their output.
#ifndef FACELIB_BASE_MCV_PYRAMID_H
#define FACELIB_BASE_MCV_PYRAMID_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Destination is (width + 1) / 2 by (height + 1) / 2; work holds 5 rows of pitch.
int32_t mcvPyrDownGauss5x5u8c1(uint8_t* work, const uint8_t* src, int32_t width, int32_t height,
                               int32_t pitch, uint8_t* dst, int32_t dst_pitch);
// out[i][j] += (sum of in[i + r][j + c] * k[r][c]) >> 10 over the 5 x 5 kernel.
int32_t mcvConv_32_5_i32(const int32_t* in, int32_t* out, const int32_t* kernel);
int32_t mcvConv_14_5_i32(const int32_t* in, int32_t* out, const int32_t* kernel);

#ifdef __cplusplus
}
#endif

#endif
