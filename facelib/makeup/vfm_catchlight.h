// Catch light (a small white spot placed inside each iris, a natural highlight near
// it painted over first) and iris shine (a stretched screen blend of the brightest
// part of each iris).
#ifndef FACELIB_MAKEUP_VFM_CATCHLIGHT_H
#define FACELIB_MAKEUP_VFM_CATCHLIGHT_H

#include "vfm_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t VFM_CatchLight(void* h, const VSVL_OFFSCREEN* img);
int32_t VFM_IrisShine(void* h, const VSVL_OFFSCREEN* img);
int32_t VFM_GetCatchLightPos(void* h, Point* a, Point* b);

int32_t vfmCatchLightWeight(int32_t whiteLuma, int32_t strength);
// Spot side in image pixels: the model's width lowered to at most 7/32 of the iris width.
int32_t vfmCatchLightSpot(int32_t modelWidth, int32_t irisWidth);
Point vfmBrightestIrisPoint(const InteriorImg* img, const VfmIrisMask* mask, const VfmEyeTransform* xf);
void vfmFixCatchLightPos(const VfmIrisMask* masks, Point* pts);
int32_t vfmCountSpotPixels(const uint8_t* mask, const Rect* rc, Point pos, int32_t w, int32_t h);
void vfmInterpolateRowRun(InteriorImg* img, int32_t y, int32_t x0, int32_t x1);
void vfmInterpolateColumnRun(InteriorImg* img, int32_t x, int32_t y0, int32_t y1);

#ifdef __cplusplus
}
#endif

#endif
