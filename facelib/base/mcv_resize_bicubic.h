// Bicubic (cubic convolution, a = -0.5) resizers of an 8-bit plane, and of NV21
// and I420 images with bicubic luma and nearest chroma. Source positions are
// aligned at the top-left pixel: destination x samples x * source width /
// destination width. Work buffer: 24 * destination width bytes.
#ifndef FACELIB_BASE_MCV_RESIZE_BICUBIC_H
#define FACELIB_BASE_MCV_RESIZE_BICUBIC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t mcvResizeSingleComponentBicubicu8(void* work, uint32_t work_size, const uint8_t* src,
                                          uint32_t src_width, uint32_t src_height,
                                          int32_t src_pitch, uint8_t* dst, uint32_t dst_width,
                                          uint32_t dst_height, int32_t dst_pitch);
int32_t mcvResizeNV21Bicubicu8(void* work, uint32_t work_size, const uint8_t* src_y,
                               int32_t src_y_pitch, const uint8_t* src_vu, int32_t src_vu_pitch,
                               uint32_t src_width, uint32_t src_height, uint8_t* dst_y,
                               int32_t dst_y_pitch, uint8_t* dst_vu, int32_t dst_vu_pitch,
                               uint32_t dst_width, uint32_t dst_height);
int32_t mcvResizeI420Bicubicu8(void* work, uint32_t work_size, const uint8_t* src_y,
                               int32_t src_y_pitch, const uint8_t* src_u, int32_t src_u_pitch,
                               const uint8_t* src_v, int32_t src_v_pitch, uint32_t src_width,
                               uint32_t src_height, uint8_t* dst_y, int32_t dst_y_pitch,
                               uint8_t* dst_u, int32_t dst_u_pitch, uint8_t* dst_v,
                               int32_t dst_v_pitch, uint32_t dst_width, uint32_t dst_height);

#ifdef __cplusplus
}
#endif

#endif
