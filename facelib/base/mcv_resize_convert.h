// Resizers that convert between YUV layouts in the same pass: bilinear luma,
// chroma from the nearest sample. Layouts: YUYV (Y0 U Y1 V), NV21 (luma and V,U
// pairs, one chroma row per two luma rows), LPI422H (luma and U,V pairs, one
// chroma row per luma row), I422H and I420 (three planes).
#ifndef FACELIB_BASE_MCV_RESIZE_CONVERT_H
#define FACELIB_BASE_MCV_RESIZE_CONVERT_H

#include <stdint.h>

#include "rt31_types.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif


// Work buffers, W = destination width: 2 * (W / 2 + 4 W) bytes unless noted.
int32_t mcvResizeNV21toYUYVBilinear(const VSVL_OFFSCREEN* src, const VSVL_OFFSCREEN* dst,
                                    void* work, uint32_t work_size);
int32_t mcvResizeNV21ToLPI422HBilinear(void* work, uint32_t work_size, const VSVL_OFFSCREEN* src,
                                       const VSVL_OFFSCREEN* dst);
// 10 W; the source must be 0x501 and the destination 0x803.
int32_t mcvResizeYUYVToLPI422HBilinear(void* work, uint32_t work_size, const VSVL_OFFSCREEN* src,
                                       const VSVL_OFFSCREEN* dst);
// 16 W.
int32_t mcvResizeYUYVToYUYVBilinear(void* work, uint32_t work_size, const uint8_t* src,
                                    int32_t src_width, int32_t src_height, int32_t src_pitch,
                                    uint8_t* dst, int32_t dst_width, int32_t dst_height,
                                    int32_t dst_pitch);
int32_t mcvResizeYUYVToI422HBilinearY(void* work, uint32_t work_size, const uint8_t* src,
                                      int32_t src_width, int32_t src_height, int32_t src_pitch,
                                      uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v,
                                      int32_t dst_width, int32_t dst_height, int32_t y_pitch,
                                      int32_t u_pitch, int32_t v_pitch);
int32_t mcvResizeYUYVToI420BilinearY(void* work, uint32_t work_size, const uint8_t* src,
                                     int32_t src_width, int32_t src_height, int32_t src_pitch,
                                     uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v,
                                     int32_t dst_width, int32_t dst_height, int32_t y_pitch,
                                     int32_t u_pitch, int32_t v_pitch);
// 10 W; luma by the pixel-centre bilinear resizer, chroma by rounded 16.16 steps.
int32_t mcvResizeLPI422HToI420Bilinear(void* work, uint32_t work_size, const uint8_t* src_y,
                                       int32_t src_y_pitch, const uint8_t* src_uv,
                                       int32_t src_uv_pitch, int32_t src_width, int32_t src_height,
                                       uint8_t* dst_y, int32_t y_pitch, uint8_t* dst_u,
                                       int32_t u_pitch, uint8_t* dst_v, int32_t v_pitch,
                                       int32_t dst_width, int32_t dst_height);
// 2 * (W / 2 + 5 W).
int32_t mcvResizeNV21ToI420Bilinear(void* work, uint32_t work_size, const uint8_t* src_y,
                                    int32_t src_y_pitch, const uint8_t* src_vu,
                                    int32_t src_vu_pitch, int32_t src_width, int32_t src_height,
                                    uint8_t* dst_y, int32_t y_pitch, uint8_t* dst_u,
                                    int32_t u_pitch, uint8_t* dst_v, int32_t v_pitch,
                                    int32_t dst_width, int32_t dst_height);
// Every other row and every other pixel pair, no interpolation: units of 8 source
// bytes give two luma samples and one U, V pair each; packed destination planes.
// `unused` is not read.
int32_t mcvResizeYUYVtoI422HDownSampleby2(const uint8_t* src, int32_t src_pitch, int32_t src_width,
                                          int32_t src_height, uint8_t* dst_y, int32_t unused,
                                          uint8_t* dst_u, int32_t units, uint8_t* dst_v);
// One luma sample per unit; rect (destination units, right and bottom inclusive)
// may be null for the whole image.
int32_t mcvResizeYUYVtoI422HDownSampleby2WithRect(const uint8_t* src, int32_t src_pitch,
                                                  int32_t src_width, int32_t src_height,
                                                  uint8_t* dst_y, int32_t y_pitch, uint8_t* dst_u,
                                                  int32_t u_pitch, uint8_t* dst_v, int32_t v_pitch,
                                                  const Rect* rect);

// Writes the luma of the even-rounded width from rows a and b (upper weight wt) and
// width / 2 U, V samples from the upper YUYV source row at chroma[k], chroma[k] + 2.
void mcvResizeYUYVRowToPlanar(const uint8_t* upper, const uint16_t* chroma, const uint16_t* a,
                              const uint16_t* b, uint8_t* dst_y, uint8_t* dst_u, uint8_t* dst_v,
                              int32_t width, int32_t wt);

#ifdef __cplusplus
}
#endif

#endif
