// Fixed 3 x 3 filters of 8-bit planes (mean, gradient magnitude, median, minimum,
// maximum) and the binary threshold. Planes are packed (row y at y * width)
// unless a pitch is given; the two-pass filters take a packed scratch plane of
// the same size from the caller. The border is the set of pixels whose window
// leaves the image.
#ifndef FACELIB_BASE_MCV_FILTER3X3_H
#define FACELIB_BASE_MCV_FILTER3X3_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Separable mean, each pass dividing by 3 as * 85 >> 8; dst may be src.
int32_t mcvFilterBox3x3u8(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t width,
                          int32_t height);
// Direct mean of the nine neighbours as * 28 >> 8; border copied; dst distinct from src.
int32_t mcvFilterBox3x3u8_2D(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                             int32_t src_pitch, int32_t dst_pitch);
// min(255, (|Gx| + |Gy|) >> 1) of the Sobel gradients; border copied.
int32_t mcvFilterSobel3x3u8(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);
// Exact median of the nine neighbours; border copied.
int32_t mcvFilterMedian3x3u8(const uint8_t* src, uint8_t* dst, int32_t width, int32_t height);
// Minimum or maximum over the part of the 3 x 3 window inside the image; dst may be src.
int32_t mcvFilterErode3x3u8(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t width,
                            int32_t height);
int32_t mcvFilterDilate3x3u8(const uint8_t* src, uint8_t* dst, uint8_t* scratch, int32_t width,
                             int32_t height);
// 255 where a byte is above the threshold, else 0, over every byte of each row's
// pitch; dst may be src.
int32_t mcvFilterThresholdu8(const uint8_t* src, uint8_t* dst, int32_t threshold, int32_t width,
                             int32_t height, int32_t pitch);

#ifdef __cplusplus
}
#endif

#endif
