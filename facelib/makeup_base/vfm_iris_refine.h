// Refinement of the rough iris masks: the circle refit with its top fade and re-crop,
// and the post-processing that fades the upper and lower edges, keeps the inside of
// each circle, outlines and fills the iris shape and smooths it. Two records each,
// first eye first, changed in place.
#ifndef FACELIB_MAKEUP_BASE_VFM_IRIS_REFINE_H
#define FACELIB_MAKEUP_BASE_VFM_IRIS_REFINE_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0 or -201 (the mask and circle of the failing eye as on entry; the second eye is
// not processed after the first fails).
int32_t UpdateBothIrisAndMask(MMemMgr hMem, VfmIrisMask* masks, VfmIrisCircle* circles);
// 0 or the first non-zero result of a hollow fill or smoothing.
int32_t PostProcessMask(MMemMgr hMem, const VfmIrisCircle* circles, VfmIrisMask* masks);

// Internal steps, declared for the tests.
typedef struct VfmIrisMaskStats {
  int32_t top;
  int32_t upOut;
  int32_t lowOut;
  int32_t bottom;
  int32_t total;
  int32_t half;
} VfmIrisMaskStats;

void vfmIrisMaskStat(const VfmIrisMask* mask, VfmIrisMaskStats* stats);
void _SmoothEdgeTop(VfmIrisMask* mask, int32_t top, int32_t threshold, int32_t extent);
void _SmoothEdgeBottom(VfmIrisMask* mask, int32_t threshold, int32_t bottom, int32_t extent);

#ifdef __cplusplus
}
#endif

#endif
