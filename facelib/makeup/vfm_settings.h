// Effect settings of the makeup engine: intensities, colours, switches and model
// slots, and the version records of the effects.
#ifndef FACELIB_MAKEUP_VFM_SETTINGS_H
#define FACELIB_MAKEUP_VFM_SETTINGS_H

#include "vfm_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t VFM_SetLightIntensity(void* h, int32_t v);
int32_t VFM_SetIrisShineIntensity(void* h, int32_t v);
int32_t VFM_SetEyebrowIntensity(void* h, int32_t v);
int32_t VFM_SetEyebrowThickness(void* h, int32_t v);
int32_t VFM_SetEyeBrowColor(void* h, uint32_t c);
int32_t VFM_SetLashIntensity(void* h, int32_t v);
int32_t VFM_SetEyeLashColor(void* h, uint32_t c);
int32_t VFM_EnableLowerEyeLash(void* h, int32_t on);
int32_t VFM_SetEyeLineIntensity(void* h, int32_t v);
int32_t VFM_SetEyeLineColor(void* h, uint32_t c);
int32_t VFM_EnableLowerEyeLine(void* h, int32_t on);
int32_t VFM_SetLipStickIntensity(void* h, int32_t v);
int32_t VFM_SetLipGlossIntensity(void* h, int32_t v);
int32_t VFM_SetLipSmoothIntensity(void* h, int32_t v);
int32_t VFM_SetLipStickColor(void* h, uint32_t c);
int32_t VFM_SetLipLineColor(void* h, uint32_t c);
int32_t VFM_SetLipLineIntensity(void* h, int32_t v);
int32_t VFM_SetLipTattoosIntensity(void* h, int32_t v);

int32_t VFM_SetLightShape(void* h, const ModelImage* m);
int32_t VFM_SetEyeBrowModel(void* h, const ModelImage* m);
int32_t VFM_SetUpperEyeLineModel(void* h, const ModelImage* m);
int32_t VFM_SetLowerEyeLineModel(void* h, const ModelImage* m);
int32_t VFM_SetUpperEyeLashModel(void* h, const ModelImage* m);
int32_t VFM_SetLowerEyeLashModel(void* h, const ModelImage* m);
int32_t VFM_SetLipTattoosModel(void* h, const ModelImage* m);
int32_t VFM_SetLipModel(void* h, const ModelImage* m);

int32_t VFM_EnableAdaptiveLipMask(void* h, int32_t on);
int32_t VFM_SetLipMask(void* h, const AreaMask* mask);
int32_t VFM_SetCatchLightPos(void* h, const Point* a, const Point* b);

const ModuleVersion* VFM_GetCatchLightVersion(void);
const ModuleVersion* VFM_GetEyeBrowVersion(void);
const ModuleVersion* VFM_GetEyeLashVersion(void);
const ModuleVersion* VFM_GetEyeLineVersion(void);
const ModuleVersion* VFM_GetLipStickVersion(void);
const ModuleVersion* VFM_GetLipTattoosVersion(void);

// The multi setters of blush and eye shadow: copies min(count, 4) words of four bytes
// into dst and stores that count; -2 for a null handle or list, -1507 for a count below 1.
int32_t vfmSetMulti(void* h, void* dst, const void* src, int32_t count, int32_t* countField);
// Stores the caller's model in a slot with its format mapped to the interior code.
void vfmStoreModel(ModelImage* slot, const ModelImage* m);
// The common entry of the effects: the frame mapped to its interior form and a local
// copy of the model slot (zeroed when the slot is empty).
void vfmEffectInputs(const VSVL_OFFSCREEN* img, const ModelImage* slot, InteriorImg* local, ModelImage* model);

#ifdef __cplusplus
}
#endif

#endif
