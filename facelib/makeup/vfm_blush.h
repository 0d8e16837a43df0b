// Blush: the cheek model mapped onto both cheeks (mirrored for side B), the eyes cut
// out, faded towards the face edge and tinted in with a two-slope strength.
#ifndef FACELIB_MAKEUP_VFM_BLUSH_H
#define FACELIB_MAKEUP_VFM_BLUSH_H

#include "vfm_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t VFM_SetBlushIntensity(void* h, int32_t v);
int32_t VFM_SetBlushMultiIntensity(void* h, const int32_t* values, int32_t count);
int32_t VFM_SetBlushMultiColor(void* h, const uint32_t* colours, int32_t count);
int32_t VFM_SetBlushModel(void* h, const ModelImage* m);
int32_t VFM_GetBlushArea(void* h, Rect* a, Rect* b);
int32_t VFM_Blush(void* h, const VSVL_OFFSCREEN* img);
const ModuleVersion* VFM_GetBlushVersion(void);

int32_t vfmBlushStrength(int32_t intensity);
int32_t vfmBlushWeightByMap(const ImgMask* face, int32_t width, int32_t height, AreaMask* mask);

#ifdef __cplusplus
}
#endif

#endif
