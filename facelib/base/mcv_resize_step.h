// Fixed-step resizers: packed RGB (4 or 3 bytes per pixel), a region of an
// RGBA8888 image, and contiguous I420 and NV12 buffers. Positions start on the
// top-left source pixel and advance by a 16.16 step; luma and colour channels are
// bilinear with 8-bit weights, 4:2:0 chroma is taken from the nearest sample.
#ifndef FACELIB_BASE_MCV_RESIZE_STEP_H
#define FACELIB_BASE_MCV_RESIZE_STEP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Work buffers (W = destination width): RGBA8888 20 W, RGB888 16 W, I420 and
// NV12 2 * (W / 2 + 4 W), nearest region 2 W bytes.
int32_t mcvResizeRGBA8888Bilinear(void* work, uint32_t work_size, const uint8_t* src,
                                  int32_t src_width, int32_t src_height, int32_t src_pitch,
                                  uint8_t* dst, int32_t dst_width, int32_t dst_height,
                                  int32_t dst_pitch);
int32_t mcvResizeRGBA8888BilinearFromRegion(void* work, uint32_t work_size, const uint8_t* src,
                                            int32_t src_width, int32_t src_height,
                                            int32_t src_pitch, uint8_t* dst, int32_t dst_width,
                                            int32_t dst_height, int32_t dst_pitch,
                                            int32_t region_left, int32_t region_top,
                                            int32_t region_width, int32_t region_height);
int32_t mcvResizeRGBA8888NearestFromRegion(void* work, uint32_t work_size, const uint8_t* src,
                                           int32_t src_width, int32_t src_height,
                                           int32_t src_pitch, uint8_t* dst, int32_t dst_width,
                                           int32_t dst_height, int32_t dst_pitch,
                                           int32_t region_left, int32_t region_top,
                                           int32_t region_width, int32_t region_height);
int32_t mcvResizeRGB888Bilinear(void* work, uint32_t work_size, const uint8_t* src,
                                int32_t src_width, int32_t src_height, int32_t src_pitch,
                                uint8_t* dst, int32_t dst_width, int32_t dst_height,
                                int32_t dst_pitch);
// One buffer each: luma of height rows, then U (pitch / 2) and V, or interleaved
// U, V rows with the luma pitch.
int32_t mcvResizeI420Bilinear(void* work, uint32_t work_size, const uint8_t* src,
                              int32_t src_width, int32_t src_height, int32_t src_pitch,
                              uint8_t* dst, int32_t dst_width, int32_t dst_height,
                              int32_t dst_pitch);
int32_t mcvResizeNV12Bilinear(void* work, uint32_t work_size, const uint8_t* src,
                              int32_t src_width, int32_t src_height, int32_t src_pitch,
                              uint8_t* dst, int32_t dst_width, int32_t dst_height,
                              int32_t dst_pitch);

#ifdef __cplusplus
}
#endif

#endif
