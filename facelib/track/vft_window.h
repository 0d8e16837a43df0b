// Luma window zooms of the tracker: nearest-neighbour square windows straight
// from the caller's frame (one member per pixel layout), the bilinear window of
// a grey image, and the bilinear reduction of a whole plane. Every read is
// clamped into the source.
#ifndef FACELIB_TRACK_VFT_WINDOW_H
#define FACELIB_TRACK_VFT_WINDOW_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VFT_WINDOW_ARGS                                                                    \
  uint8_t *dst, int32_t dst_stride, const void *src, int32_t src_stride, int32_t src_width, \
      int32_t src_height, int32_t dw, int32_t dh, float f, int32_t cx, int32_t cy

void ZoomR8G8B8Y_NN_rect(VFT_WINDOW_ARGS);
void ZoomB8G8R8Y_NN_rect(VFT_WINDOW_ARGS);
void ZoomB8G8R8A8Y_NN_rect(VFT_WINDOW_ARGS);
void ZoomR5G6B5Y_NN_rect(VFT_WINDOW_ARGS);
void ZoomB5G6R5Y_NN_rect(VFT_WINDOW_ARGS);
void ZoomYUV422Y_NN_rect(VFT_WINDOW_ARGS);
void ZoomUYV422Y_NN_rect(VFT_WINDOW_ARGS);
void ZoomNEGUYV422Y_NN_rect(VFT_WINDOW_ARGS);
// src is the engine's TrackFrame; the Y plane pitch is src_stride.
void ZoomYUV420Y_NN_rect(VFT_WINDOW_ARGS);
// src is an 8-bit single-plane image.
void ZoomYUV420Y_bilinear_rect(VFT_WINDOW_ARGS);

typedef void (*VftWindowZoom)(VFT_WINDOW_ARGS);
// Nearest-neighbour member serving a frame format; null for other codes.
VftWindowZoom vftWindowZoomFor(uint32_t format);

// Whole-plane reduction; reads at negative positions are clamped to 0.
void ZoomYUV420Y_bilinear(uint8_t* dst, int32_t src_stride, uint32_t step, int32_t dst_stride,
                          const uint8_t* src, int32_t w, int32_t h);
// The same with the source size known, every read clamped into it.
void vftZoomBilinearClamped(uint8_t* dst, int32_t src_stride, uint32_t step, int32_t dst_stride,
                            const uint8_t* src, int32_t w, int32_t h, int32_t src_width,
                            int32_t src_height);

#ifdef __cplusplus
}
#endif

#endif
