// Iris data of both eyes of a face: the eye regions sampled into eye space with their
// colour levels stretched, the rough iris masks around the iris circles, the
// brightness of the eye white, and the release of these records (two records each,
// first eye first; the records themselves stay with the caller).
#ifndef FACELIB_MAKEUP_BASE_VFM_IRIS_H
#define FACELIB_MAKEUP_BASE_VFM_IRIS_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Iris result codes.
enum {
  VFM_ERR_IRIS_BOX = -1405,     // the iris box does not meet the eye region
  VFM_ERR_EYE_LEVELS = -1406,   // no colour spread in the eye region, or a format without a sampler
  VFM_ERR_EYE_REGION = -1408,   // an eye region empty or not wholly inside the image
};

// Eye masks are area masks in image coordinates (either may be null); the centres are
// in eye space. 0, or the first eye's error, or the second eye's.
int32_t vfmCreateBothEyeData(MMemMgr hMem, VfmEyeData* data, const InteriorImg* img, const AreaMask* maskA,
                             const AreaMask* maskB, const Point* centreA, const Point* centreB,
                             const VfmEyeTransform* xf);
// Fills two zeroed mask records from two circles; 0 or the first error.
int32_t CreateBothIrisMask(MMemMgr hMem, const InteriorImg* img, const VfmEyeData* data,
                           const VfmIrisCircle* circles, VfmIrisMask* masks, const VfmEyeTransform* xf);
// Mean eye-white luma of both eyes (100 for an eye where nothing was measured); 200
// for a format it does not read.
int32_t ComputeLumWhiteBoth(const InteriorImg* img, const VfmIrisMask* masks, const VfmEyeTransform* xf);

void ReleaseBothEyeData(MMemMgr hMem, VfmEyeData* data);
void ReleaseBothIrisMask(MMemMgr hMem, VfmIrisMask* masks);

// Scores of one eye pixel (internal step, declared for the tests): the sample as
// 0x00RRGGBB, its luma and chroma magnitude max(|U - 128|, |V - 128|).
void vfmIrisPixelScore(uint32_t rgb, int32_t luma, int32_t chroma, int32_t* brightness, int32_t* colour);

#ifdef __cplusplus
}
#endif

#endif
