// Eye masks from the eye model or a closed eye curve, the eyeliner skin fix, the
// line trim of the lip masks, the multi-mask tint and the eye model's key points.
#ifndef FACELIB_MAKEUP_VFM_EYEMASK_H
#define FACELIB_MAKEUP_VFM_EYEMASK_H

#include "vfm_model.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t vfmCreateLeftEyeMask(MMemMgr hMem, const Point* eye, AreaMask* out, const ModelImage* model);
int32_t vfmCreateRightEyeMask(MMemMgr hMem, const Point* eye, AreaMask* out, const ModelImage* model);
int32_t vfmCreateEyeMask(MMemMgr hMem, const FeatureCurve* curve, int32_t upperCount, AreaMask* out);
int32_t vfmFixEyeLineSkin(MMemMgr hMem, InteriorImg* img, const Point* pts, int32_t upperCount);
void vfmTrimMaskBy2Pt(AreaMask* mask, Point a, Point b, const AreaMask* ref, int32_t restore);
int32_t vfmMixBGRbyMultiMask(const InteriorImg* masks, const uint32_t* colours, InteriorImg* target);
int32_t vfmGetStandEye4Pts(Point* out, const ModelImage* model);

#ifdef __cplusplus
}
#endif

#endif
