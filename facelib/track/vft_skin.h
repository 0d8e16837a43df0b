// Chroma skin tests of the tracker's search mask: the skin-weighted chroma
// zooms of the planar formats, the monochrome mask, and the fine and coarse
// masks of the other formats. Mask bytes only ever become 0.
#ifndef FACELIB_TRACK_VFT_SKIN_H
#define FACELIB_TRACK_VFT_SKIN_H

#include <stddef.h>
#include <stdint.h>

#include "vfd_storage.h"

#ifdef __cplusplus
extern "C" {
#endif

// Skin test of a chroma pair against a bound: 0 for the skin-weighted
// zooms, -8225 for the monochrome mask, 4225 for the fine mask.
static inline int32_t vftIsSkin(int32_t U, int32_t V, int32_t bound) {
  const int32_t u = U - 128, v = V - 128;
  return 1816 * u <= 1437 * v && 1437 * v + 587 * u >= bound;
}

void ZoomYUV420UV_WithSkin(uint8_t* u, uint8_t* v, uint32_t step, uint8_t* mask,
                           const uint8_t* src_u, const uint8_t* src_v, int32_t cw, int32_t ch,
                           int32_t src_stride, int32_t dst_stride, int32_t mask_stride);
void ZoomYUV422HUV_WithSkin(uint8_t* u, uint8_t* v, uint32_t step, uint8_t* mask,
                            const uint8_t* src_u, const uint8_t* src_v, int32_t cw, int32_t ch,
                            int32_t src_stride, int32_t dst_stride, int32_t mask_stride);
void ZoomLPYIUV420UV_WithSkin(uint8_t* u, uint8_t* v, uint32_t step, uint8_t* mask,
                             const uint8_t* src_uv, int32_t cw, int32_t ch, int32_t src_stride,
                             int32_t dst_stride, int32_t mask_stride);
void ZoomLPYUV420UV_WithSkin(uint8_t* u, uint8_t* v, uint32_t step, uint8_t* mask,
                            const uint8_t* src_vu, int32_t cw, int32_t ch, int32_t src_stride,
                            int32_t dst_stride, int32_t mask_stride);
void ZoomLPYIUV422UV_WithSkin(uint8_t* u, uint8_t* v, uint32_t step, uint8_t* mask,
                             const uint8_t* src_uv, int32_t cw, int32_t ch, int32_t src_stride,
                             int32_t dst_stride, int32_t mask_stride);

// The mask pass of the skin-weighted zooms over chroma already written.
void vftSkinMaskRows(const uint8_t* u, const uint8_t* v, int32_t stride, uint8_t* mask,
                     int32_t mask_stride, int32_t cw, int32_t ch);

void fpvf_CreateImageMonoMask(const VfImage* u, const VfImage* v, VfImage* mask);
void fpvf_CreateImagefineMask(const VfImage* u, const VfImage* v, VfImage* mask);
void fpvf_CreateImageMask(const VfImage* u, const VfImage* v, VfImage* mask);

#ifdef __cplusplus
}
#endif

#endif
