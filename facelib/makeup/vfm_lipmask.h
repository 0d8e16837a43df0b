// Lip masks: the piecewise three-point warp of the lip template, the rigid-warp
// variant, the mask between the outer and inner lip curves, and the gloss mask of the
// brightest lip pixels shaped by the gloss template.
#ifndef FACELIB_MAKEUP_VFM_LIPMASK_H
#define FACELIB_MAKEUP_VFM_LIPMASK_H

#include "vfm_model.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t vfmCreateLipMask(MMemMgr hMem, Point* P, AreaMask* out, const ModelImage* tmpl, int32_t closed);
int32_t vfmLipMaskByModel(MMemMgr hMem, Point* P, AreaMask* out, const ImgMask* tmpl, const Point* M,
                          int32_t closed);
int32_t _CreateLipLineMask(MMemMgr hMem, const Point* P, AreaMask* out, const ImgMask* tmpl, const Point* M);
int32_t vfmCreateLipMaskNew(MMemMgr hMem, const Point* P, AreaMask* out, const ModelImage* tmpl);
int32_t vfmCreateLipMaskByCurve(MMemMgr hMem, const FeatureCurve* outer, const FeatureCurve* inner, int32_t scale,
                                AreaMask* out);
int32_t vfmCreateLipGlossMask(MMemMgr hMem, const InteriorImg* img, const Point* P, const AreaMask* lipMask,
                              int32_t strength, const ModelImage* tmpl, AreaMask* out);
int32_t vfmInvertRisingRegion(MMemMgr hMem, ImgMask* mask, int32_t seedX, int32_t seedY);

#ifdef __cplusplus
}
#endif

#endif
