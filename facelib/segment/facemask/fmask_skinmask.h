// Skin masks from face masks: the cumulative RGB histograms of the faces, the
// skin-colour histogram learned from a face mask and spread over the frame,
// and the removal of small isolated regions.
#ifndef FACELIB_SEGMENT_FACEMASK_FMASK_SKINMASK_H
#define FACELIB_SEGMENT_FACEMASK_FMASK_SKINMASK_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_image.h"
#include "rt31_mask.h"

#ifdef __cplusplus
extern "C" {
#endif

// histogram: 768 u32 (red, green, blue), cumulative after the fill.
int32_t RT31GetTheRGBHisto(MMemMgr mem, const RT31_OFFSCREEN* image, const Rect* rect, uint32_t* histogram);
int32_t RT31RectRGBHisto(MMemMgr mem, const RT31_OFFSCREEN* image, const Rect* rect, uint32_t* histogram);
int32_t RT31SkinMaskHistoLen(void);
int32_t RT31SkinHistoSplat(uint32_t colour, int32_t* histogram, int32_t weight);
int32_t RT31SkinMaskFromFaceMask(MMemMgr mem, const RT31_OFFSCREEN* image, ImgMask* faceMask,
                                 int32_t* skinHistogramOut, ImgMask* skinMask, int32_t sx, int32_t sy);
int32_t RT31RemoveSmallAreaMask(MMemMgr mem, ImgMask* mask);

#ifdef __cplusplus
}
#endif

#endif
