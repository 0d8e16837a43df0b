// Masks and area masks of the makeup library: creation, views, copies, bounding
// rectangles, and the callbacks the mask operations take.
#ifndef FACELIB_MAKEUP_BASE_VFM_MASK_H
#define FACELIB_MAKEUP_BASE_VFM_MASK_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares the C interface for plain masks, area masks and the per-pixel callbacks. A mask is
// created or wrapped around existing bytes, then filled, copied or measured; what a create call
// allocated is released with the same manager. Functions returning int32_t report a status, which
// must be checked before pData is used.
int32_t vfmMaskCreate(MMemMgr hMem, ImgMask* mask, int32_t width, int32_t height);
void vfmMaskRelease(MMemMgr hMem, ImgMask* mask);
void vfmMaskSet(ImgMask* mask, uint32_t value);
int32_t vfmMaskCpy(const ImgMask* src, ImgMask* dst);
void vfmMask2Img(const ImgMask* mask, InteriorImg* img);
void vfmImg2Mask(const InteriorImg* img, ImgMask* mask);
void vfmMaskValid(Rect* out, const ImgMask* mask, uint32_t background);

int32_t vfmAreaMaskCreate(MMemMgr hMem, AreaMask* mask, const Rect* rect);
void vfmAreaMaskRelease(MMemMgr hMem, AreaMask* mask);
void vfmAreaMaskSet(AreaMask* mask, uint32_t value);
void vfmAreaMaskCpy(const AreaMask* src, AreaMask* dst);
void vfmAreaMask2Mask(ImgMask* out, const AreaMask* mask);
// Offset and trim return a new record over the same pixels, so only one of the records may be
// released.
AreaMask vfmAreaMaskOffset(const AreaMask* mask, int32_t dx, int32_t dy);
AreaMask vfmAreaMaskTrim(const AreaMask* mask, const Rect* rect);
// A null test means equality with reference.
void vfmAreaMaskValid(Rect* out, const AreaMask* mask, VfmTestFunc test, uint32_t reference);

uint32_t vfmfunIsLess(uint32_t a, uint32_t b);
uint32_t vfmfunIsMore(uint32_t a, uint32_t b);
uint32_t vfmfunIsEqual(uint32_t a, uint32_t b);
uint32_t vfmfunSetSrc(uint32_t a);
uint32_t vfmfunSub(uint32_t a, uint32_t b);
uint32_t vfmfunMax(uint32_t a, uint32_t b);
uint32_t vfmfunMin(uint32_t a, uint32_t b);
uint32_t vfmfunMinColor(uint32_t a, uint32_t b);

#ifdef __cplusplus
}
#endif

#endif
