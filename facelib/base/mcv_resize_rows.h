// Nearest and bilinear resizers of 8-bit planes and NV21 images under the
// pixel-centre convention, whole images or bands of destination rows, plus the
// row steps the other resizers share.
#ifndef FACELIB_BASE_MCV_RESIZE_ROWS_H
#define FACELIB_BASE_MCV_RESIZE_ROWS_H

#include <stdint.h>

#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

// Work buffer: 10 * destination width bytes for planes (12 * lets upscales blend
// faster), 12 * for NV21 (14 * likewise).
int32_t mcvResizeSingleComponentBilinear(void* work, uint32_t work_size, const uint8_t* src,
                                         int32_t src_width, int32_t src_height, int32_t src_pitch,
                                         uint8_t* dst, int32_t dst_width, int32_t dst_height,
                                         int32_t dst_pitch);
int32_t mcvResizeSingleComponentNearest(void* work, uint32_t work_size, const uint8_t* src,
                                        int32_t src_width, int32_t src_height, int32_t src_pitch,
                                        uint8_t* dst, int32_t dst_width, int32_t dst_height,
                                        int32_t dst_pitch);
int32_t mcvResizeSingleComponentBilinearByRows(void* work, uint32_t work_size,
                                               const VSVL_OFFSCREEN* src, const VSVL_OFFSCREEN* dst,
                                               int32_t row_start, int32_t row_end);
int32_t mcvResizeSingleComponentNearestByRows(void* work, uint32_t work_size,
                                              const VSVL_OFFSCREEN* src, const VSVL_OFFSCREEN* dst,
                                              int32_t row_start, int32_t row_end);
int32_t mcvResizeNV21Bilinear(void* work, uint32_t work_size, const VSVL_OFFSCREEN* src,
                              const VSVL_OFFSCREEN* dst);
int32_t mcvResizeNV21Nearest(void* work, uint32_t work_size, const VSVL_OFFSCREEN* src,
                             const VSVL_OFFSCREEN* dst);
int32_t mcvResizeNV21BilinearByRows(void* work, uint32_t work_size, const VSVL_OFFSCREEN* src,
                                    const VSVL_OFFSCREEN* dst, int32_t row_start, int32_t row_end);
int32_t mcvResizeNV21NearestByRows(void* work, uint32_t work_size, const VSVL_OFFSCREEN* src,
                                   const VSVL_OFFSCREEN* dst, int32_t row_start, int32_t row_end);

// out[x] = (256 - w[x]) * row[x0[x]] + w[x] * row[x1[x]]
void mcvResizeInterpRow(const uint8_t* row, uint16_t* out, int32_t n, const uint16_t* x0,
                        const uint16_t* x1, const uint16_t* w);
// out[x] = ((256 - wb) * a[x] + wb * b[x]) >> 16
void mcvResizeBlendRows(const uint16_t* a, const uint16_t* b, uint8_t* out, int32_t n, uint16_t wb);
// out[x] = row[x0[x]] when w[x] < 128, else row[x1[x]]
void mcvResizePickRow(const uint8_t* row, uint8_t* out, int32_t n, const uint16_t* x0,
                      const uint16_t* x1, const uint16_t* w);
// a when wb < 128, else b
void mcvResizeSelectRow(const uint8_t* a, const uint8_t* b, uint8_t* out, int32_t n, int32_t wb);

#ifdef __cplusplus
}
#endif

#endif
