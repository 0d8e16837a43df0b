// Iris detection: one circle per eye found by gradient voting and circle scoring in
// eye space, the iris masks built and checked, and the caller's own rectangles,
// circles and masks.
#ifndef FACELIB_MAKEUP_VFM_IRISDETECT_H
#define FACELIB_MAKEUP_VFM_IRISDETECT_H

#include "vfm_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VFM_ERR_EYE_RECT = -1401, VFM_ERR_IRIS_CHECK = -1404, VFM_ERR_NO_IRIS = -1405 };

int32_t VFM_SetInputEyeRect(void* h, const Rect* a, const Rect* b);
int32_t VFM_SetInputIrisMask(void* h, const VfmIrisMask* a, const VfmIrisMask* b);
int32_t VFM_SetInputIrisCircle(void* h, const VfmIrisCircle* a, const VfmIrisCircle* b);
int32_t VFM_IrisDetect(void* h, VfmIrisCircle* a, VfmIrisCircle* b);
int32_t VFM_IrisMaskDetect(void* h, VfmIrisMask* a, VfmIrisMask* b);

int32_t vfmDetectBothIris(MMemMgr hMem, const VfmEyeData* data, VfmIrisCircle* circles);
int32_t vfmDetectIrisOneEye(MMemMgr hMem, const VfmEyeData* data, int32_t minR, int32_t maxR, VfmIrisCircle* out);
void vfmVoteLine(uint8_t* acc, int32_t pitch, Point start, Point end, int32_t weight);
int32_t vfmIrisDarkCheck(const VfmEyeData* data, const VfmIrisCircle* circle, const VfmIrisMask* mask);
int32_t vfmIrisSkinCheck(const InteriorImg* img, const VfmIrisMask* mask, const VfmEyeTransform* xf);
int32_t vfmRotateImg(MMemMgr hMem, InteriorImg* img, int32_t sin, int32_t cos, uint32_t fill);
int32_t vfmRotateMask(MMemMgr hMem, const ImgMask* src, const int32_t* sinCos, ImgMask* dst);

#ifdef __cplusplus
}
#endif

#endif
