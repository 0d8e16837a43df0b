// Eyebrow: the face's own brow is pushed away with a brightening-only warp, then the
// model brow, placed by its ends and bent along the brow line, is tinted in.
#ifndef FACELIB_MAKEUP_VFM_EYEBROW_H
#define FACELIB_MAKEUP_VFM_EYEBROW_H

#include "vfm_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t VFM_Eyebrow(void* h, const VSVL_OFFSCREEN* img);
int32_t VFM_GetEyebrowMask(void* h, AreaMask* a, AreaMask* b);
int32_t VFM_GetInputEyebrowPts(void* h, VfmPointList* a, VfmPointList* b);
int32_t VFM_SetInputEyebrowPts(void* h, const VfmPointList* a, const VfmPointList* b);

int32_t vfmCreateStandLeftEyeBrow(MMemMgr hMem, AreaMask* out, Point* pts, const ModelImage* model);
int32_t vfmPlaceBrowMask(MMemMgr hMem, const AreaMask* stand, const Point* s, const Point* b, AreaMask* out);
int32_t vfmBoxMean3x3(MMemMgr hMem, int32_t* data, int32_t width, int32_t height);

#ifdef __cplusplus
}
#endif

#endif
