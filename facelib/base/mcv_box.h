// Box (mean) filters of the image-kernel library over raw pixel memory. The
// caller supplies all scratch memory; the filters hold no state.
#ifndef FACELIB_BASE_MCV_BOX_H
#define FACELIB_BASE_MCV_BOX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Odd box of any size k (3..257) over an 8-bit plane; dst may equal src. Scratch:
// at least 4 * width + 2 * width * k bytes.
int32_t mcvFilterBoxu8(const uint8_t* src, uint8_t* dst, void* scratch, int32_t ksize,
                       int32_t width, int32_t height, int32_t pitch);
// The same over the luma bytes of a YUYV image, in place; chroma is untouched.
int32_t mcvFilterBoxYUYVInplaceLuma(uint8_t* img, void* scratch, int32_t ksize, int32_t width,
                                    int32_t height, int32_t pitch);
// Box of side 2^n over Y, U and V of a YUYV image through caller integral images
// (height + 1 rows of (width + 4) & ~3 luma words, (width / 2 + 4) & ~3 chroma words).
int32_t mcvFilterBoxYUYV(uint8_t* img, uint32_t* integral_y, uint32_t* integral_u,
                         uint32_t* integral_v, int32_t pitch, int32_t width, int32_t height,
                         int32_t n);

void mcvBoxRowSumu8(const uint8_t* row, uint16_t* sums, int32_t radius, int32_t width);
void mcvBoxRowSumYUYVLuma(const uint8_t* row, uint16_t* sums, int32_t radius, int32_t width);

#ifdef __cplusplus
}
#endif

#endif
