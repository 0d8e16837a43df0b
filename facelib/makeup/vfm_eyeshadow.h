// Eye shadow with its sparkle and glitter highlights: each layer of the lid model is
// warped onto both eyes (mirrored for eye B) by an apex and a lid triangle, the
// eyeball is cut out and the layer's colour is blended in.
#ifndef FACELIB_MAKEUP_VFM_EYESHADOW_H
#define FACELIB_MAKEUP_VFM_EYESHADOW_H

#include "vfm_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t VFM_SetEyeShadowIntensity(void* h, int32_t v);
int32_t VFM_SetEyeShadowMultiIntensity(void* h, const int32_t* values, int32_t count);
int32_t VFM_SetEyeSparkleMultiIntensity(void* h, const int32_t* values, int32_t count);
int32_t VFM_SetEyeShadowMultiColor(void* h, const uint32_t* colours, int32_t count);
int32_t VFM_SetEyeGlitterIntensity(void* h, int32_t v);
int32_t VFM_SetEyeShadowModel(void* h, const ModelImage* m);
int32_t VFM_SetEyeSparkleModel(void* h, const ModelImage* m);
int32_t VFM_SetEyeGlitterModel(void* h, const ModelImage* m);
int32_t VFM_GetEyeShadowArea(void* h, Rect* a, Rect* b);
int32_t VFM_EyeShadow(void* h, const VSVL_OFFSCREEN* img);
const ModuleVersion* VFM_GetEyeShadowVersion(void);

Point vfmApex(Point p, Point q);

#ifdef __cplusplus
}
#endif

#endif
