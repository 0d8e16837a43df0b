// Iris colour (tone curve from the iris's own histogram, then a tint shaped by the
// gray iris texture) and contact lens (a colour lens image rotated with the eye).
#ifndef FACELIB_MAKEUP_VFM_IRISCOLOR_H
#define FACELIB_MAKEUP_VFM_IRISCOLOR_H

#include "vfm_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t VFM_SetIrisIntensity(void* h, int32_t v);
int32_t VFM_SetIrisColor(void* h, uint32_t c);
int32_t VFM_SetIrisModel(void* h, const ModelImage* m);
int32_t VFM_SetContactLenIntensity(void* h, int32_t v);
int32_t VFM_SetLenModel(void* h, const ModelImage* m, int32_t flag);
int32_t VFM_IrisColor(void* h, const VSVL_OFFSCREEN* img);
int32_t VFM_ContactLen(void* h, const VSVL_OFFSCREEN* img);
const ModuleVersion* VFM_GetIrisColorVersion(void);
const ModuleVersion* VFM_GetContactLenVersion(void);

int32_t IrisToneMap(MMemMgr hMem, InteriorImg* img, const VfmIrisMask* mask, const VfmEyeTransform* xf);
int32_t vfmIrisColorStrength(int32_t intensity, int32_t whiteLuma);
int32_t vfmContactLensStrength(int32_t intensity, int32_t whiteLuma);

#ifdef __cplusplus
}
#endif

#endif
