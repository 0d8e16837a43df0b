// Gray-level erosion and dilation of 8-bit planes and the edge ramp of masks.
#ifndef FACELIB_MAKEUP_BASE_VFM_MORPH_H
#define FACELIB_MAKEUP_BASE_VFM_MORPH_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t vfmErose_Gray(MMemMgr hMem, uint8_t* data, int32_t pitch, int32_t width, int32_t height, int32_t radius);
int32_t vfmDilate_Gray(MMemMgr hMem, uint8_t* data, int32_t pitch, int32_t width, int32_t height, int32_t radius);
// 7-tap row minimum written transposed (output row = input column) into rows of
// `height` bytes.
void Erose_Gray_H_3_EX(const uint8_t* src, uint8_t* dst, int32_t srcPitch, int32_t width, int32_t height);
int32_t vfmSmoothEdge_U8(MMemMgr hMem, uint8_t* data, int32_t pitch, int32_t width, int32_t height, int32_t step,
                         int32_t length);

#ifdef __cplusplus
}
#endif

#endif
