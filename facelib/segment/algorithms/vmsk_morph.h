// Grey-level morphology of 8-bit masks: cross, square and disc neighbourhoods,
// closings built from them. All work in place.
#ifndef FACELIB_SEGMENT_ALGORITHMS_VMSK_MORPH_H
#define FACELIB_SEGMENT_ALGORITHMS_VMSK_MORPH_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t vfvideomskd_Dilate_cross(MMemMgr mem, MyImg* img, int32_t r);
int32_t vfvideomskd_Erosion_cross(MMemMgr mem, MyImg* img, int32_t r);
int32_t vfvideomskd_Dilate(MMemMgr mem, MyImg* img, int32_t r, int32_t n, int32_t t);
int32_t vfvideomskd_CloseOperation(MMemMgr mem, MyImg* img, int32_t r, int32_t t);
int32_t vfvideomskd_CloseOperation2(MMemMgr mem, MyImg* img, int32_t r);
int32_t vfvideomskd_CloseOperation3(MMemMgr mem, MyImg* img, int32_t r);

#ifdef __cplusplus
}
#endif

#endif
