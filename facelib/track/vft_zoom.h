// Nearest-neighbour zooms of a frame of any accepted pixel format into a
// planar YUV 4:2:0 image (full-size luma, half-size chroma), Q10 steps.
#ifndef FACELIB_TRACK_VFT_ZOOM_H
#define FACELIB_TRACK_VFT_ZOOM_H

#include <stddef.h>
#include <stdint.h>

#include "vfd_storage.h"

#ifdef __cplusplus
extern "C" {
#endif

// Packed 24/32-bit RGB: chroma rows at the U image's row step for both planes.
void ZoomYUV_R8G8B8(uint8_t* dst, VfImage* u, VfImage* v, int32_t src_stride, uint32_t step,
                    int32_t dst_stride, const uint8_t* src, int32_t w, int32_t h);
void ZoomYUV_B8G8R8(uint8_t* dst, VfImage* u, VfImage* v, int32_t src_stride, uint32_t step,
                    int32_t dst_stride, const uint8_t* src, int32_t w, int32_t h);
void ZoomYUV_B8G8R8A8(uint8_t* dst, VfImage* u, VfImage* v, int32_t src_stride, uint32_t step,
                      int32_t dst_stride, const uint8_t* src, int32_t w, int32_t h);
void ZoomYUV_R8G8B8_still(uint8_t* dst, uint8_t* u, uint8_t* v, int32_t chroma_stride,
                          int32_t src_stride, uint32_t step, int32_t dst_stride,
                          const uint8_t* src, int32_t w, int32_t h);
void ZoomYUV_B8G8R8_still(uint8_t* dst, uint8_t* u, uint8_t* v, int32_t chroma_stride,
                          int32_t src_stride, uint32_t step, int32_t dst_stride,
                          const uint8_t* src, int32_t w, int32_t h);
void ZoomYUV_B8G8R8A8_still(uint8_t* dst, uint8_t* u, uint8_t* v, int32_t chroma_stride,
                            int32_t src_stride, uint32_t step, int32_t dst_stride,
                            const uint8_t* src, int32_t w, int32_t h);

// 16-bit RGB, little-endian words: chroma on even rows.
void ZoomR5G6B5_YUV(uint8_t* dst, int32_t src_stride, uint32_t step, int32_t dst_stride,
                    int32_t chroma_stride, const uint8_t* src, int32_t w, int32_t h, uint8_t* u,
                    uint8_t* v);
void ZoomB5G6R5_YUV(uint8_t* dst, int32_t src_stride, uint32_t step, int32_t dst_stride,
                    int32_t chroma_stride, const uint8_t* src, int32_t w, int32_t h, uint8_t* u,
                    uint8_t* v);

// The views' own 16-bit zoom: the 16-bit kernel with the chroma formula of
// red-in-top words for both bit orders.
void vftZoom16Inline(uint8_t* dst, int32_t src_stride, uint32_t step, int32_t dst_stride,
                     int32_t chroma_stride, const uint8_t* src, int32_t w, int32_t h, uint8_t* u,
                     uint8_t* v, int32_t blue_in_top_bits);

// Packed 4:2:2: chroma rows at half the luma stride.
void ZoomYUV_YUV422(uint8_t* dst, uint8_t* u, uint8_t* v, int32_t src_stride, uint32_t step,
                    int32_t dst_stride, const uint8_t* src, int32_t w, int32_t h);
void ZoomYUV_UYV422(uint8_t* dst, uint8_t* u, uint8_t* v, int32_t src_stride, uint32_t step,
                    int32_t dst_stride, const uint8_t* src, int32_t w, int32_t h);
void ZoomYUV_MONOUYV422(uint8_t* dst, uint8_t* u, uint8_t* v, int32_t src_stride, uint32_t step,
                        int32_t dst_stride, const uint8_t* src, int32_t w, int32_t h);
void ZoomYUV_NEGUYV422(uint8_t* dst, uint8_t* u, uint8_t* v, int32_t src_stride, uint32_t step,
                       int32_t dst_stride, const uint8_t* src, int32_t w, int32_t h);

// Luma of the planar and semi-planar formats: one kernel under five names.
void ZoomYUV420Y(uint8_t* dst, int32_t src_stride, uint32_t step, int32_t dst_stride,
                 const uint8_t* src, int32_t w, int32_t h);
void ZoomYUV422HY(uint8_t* dst, int32_t src_stride, uint32_t step, int32_t dst_stride,
                  const uint8_t* src, int32_t w, int32_t h);
void ZoomLPYIUV420Y(uint8_t* dst, int32_t src_stride, uint32_t step, int32_t dst_stride,
                    const uint8_t* src, int32_t w, int32_t h);
void ZoomLPYUV420Y(uint8_t* dst, int32_t src_stride, uint32_t step, int32_t dst_stride,
                   const uint8_t* src, int32_t w, int32_t h);
void ZoomLPYIUV422Y(uint8_t* dst, int32_t src_stride, uint32_t step, int32_t dst_stride,
                    const uint8_t* src, int32_t w, int32_t h);

// Chroma of the planar and semi-planar formats; the step is the chroma step
// (twice the luma step).
void ZoomYUV420UV(uint8_t* u, uint8_t* v, uint32_t step, int32_t dst_stride, const uint8_t* src_u,
                  const uint8_t* src_v, int32_t cw, int32_t ch, int32_t src_stride);
void ZoomYUV422HUV(uint8_t* u, uint8_t* v, uint32_t step, int32_t dst_stride,
                   const uint8_t* src_u, const uint8_t* src_v, int32_t cw, int32_t ch,
                   int32_t src_stride);
void ZoomLPYIUV420UV(uint8_t* u, uint8_t* v, uint32_t step, int32_t dst_stride,
                     const uint8_t* src_uv, int32_t cw, int32_t ch, int32_t src_stride);
void ZoomLPYUV420UV(uint8_t* u, uint8_t* v, uint32_t step, int32_t dst_stride,
                    const uint8_t* src_vu, int32_t cw, int32_t ch, int32_t src_stride);
void ZoomLPYIUV422UV(uint8_t* u, uint8_t* v, uint32_t step, int32_t dst_stride,
                     const uint8_t* src_uv, int32_t cw, int32_t ch, int32_t src_stride);
// Planar chroma of a frame whose U and V planes each have their own stride;
// full_rows: 4:2:2 chroma (one chroma row per luma row).
void vftZoomPlanarUV(uint8_t* u, uint8_t* v, uint32_t step, int32_t dst_stride, const uint8_t* src_u,
                     int32_t src_u_stride, const uint8_t* src_v, int32_t src_v_stride, int32_t cw,
                     int32_t ch, int32_t full_rows);

// Luma of one RGB pixel and the three chroma conversions.
static inline int32_t vftLuma(int32_t r, int32_t g, int32_t b) {
  return (306 * r + 601 * g + 117 * b) >> 10;
}

#ifdef __cplusplus
}
#endif

#endif
