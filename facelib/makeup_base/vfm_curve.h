// Feature curves: brow, eye and lip contours built from a feature's key points as
// joined spline pieces, the curve release and the densifier that turns a curve into
// an 8-connected chain of pixels.
#ifndef FACELIB_MAKEUP_BASE_VFM_CURVE_H
#define FACELIB_MAKEUP_BASE_VFM_CURVE_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t vfmCreateEyebrowCurve(MMemMgr hMem, const Point* pts, int32_t count, FeatureCurve* out);
int32_t vfmCreateEyeCurve(MMemMgr hMem, const Point* pts, int32_t count, FeatureCurve* out, int32_t* upperCount);
int32_t vfmCreateOuterLipCurve(MMemMgr hMem, const Point* pts, int32_t count, FeatureCurve* out, int32_t scale);
int32_t vfmCreateInnerLipCurve(MMemMgr hMem, const Point* pts, int32_t count, FeatureCurve* out, int32_t scale);
void vfmReleaseCurve(MMemMgr hMem, FeatureCurve* curve);
int32_t vfmGetAllCurvePoints(MMemMgr hMem, FeatureCurve* curve);

#ifdef __cplusplus
}
#endif

#endif
