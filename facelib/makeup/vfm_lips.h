// Lip effects: gloss and lipstick through the engine's lip mask, and the lip tattoo
// warped onto the lips with a hard-light blend.
#ifndef FACELIB_MAKEUP_VFM_LIPS_H
#define FACELIB_MAKEUP_VFM_LIPS_H

#include "vfm_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t VFM_LipStick(void* h, const VSVL_OFFSCREEN* img);
int32_t VFM_LipTattoos(void* h, const VSVL_OFFSCREEN* img);
int32_t VFM_GetLipArea(void* h, Rect* area);

int32_t vfmTuneLipPtsToSix(const Point* pts14, const Point* pts, int32_t mode, const FeatureCurve* outer,
                           const FeatureCurve* inner, Point* six);
int32_t vfmLipGloss(MMemMgr hMem, InteriorImg* img, const AreaMask* lipMask, const Point* six, int32_t intensity,
                    const ModelImage* gloss);
int32_t vfmLipStick(MMemMgr hMem, InteriorImg* img, const AreaMask* lipMask, uint32_t colour, int32_t intensity);
int32_t vfmLipTattoos(MMemMgr hMem, InteriorImg* img, const Point* six, const ModelImage* model,
                      const AreaMask* lipMask, int32_t intensity);
int32_t vfmLipArea(const ModelImage* model, const Point* pts, Rect* area);

#ifdef __cplusplus
}
#endif

#endif
