// Further face priors, trimap bands and initial regions: parabolic priors from
// the face rectangle or a skin map, bands by signed distance or by crosses,
// initial regions from the outline points or from the previous frame's mask,
// the repair of a mask by the previous one and the growth of an initial region
// by its colour Gaussian. Library building blocks; the pipelines do not call them.
#ifndef FACELIB_SEGMENT_MATTING_VMSK_ALTPRIOR_H
#define FACELIB_SEGMENT_MATTING_VMSK_ALTPRIOR_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Clears mask and fills the area above a parabola with its apex at
// ((xLeft + xRight) / 2, yBottom); outRect (may be null) gets its box.
void vfvideomskd_Parabola(int32_t yTop, int32_t yBottom, int32_t xLeft, int32_t xRight, MyImg* mask,
                          Rect* outRect);
int32_t vfvideomskd_Generate_Prior_Map5(const Rect* faceRect, MyImg* mask, Rect* outRect);
// skin: 8-bit map of the face rectangle's size, 255 = skin.
void vfvideomskd_Generate_Prior_Map4(const Rect* faceRect, const MyImg* skin, MyImg* mask, Rect* outRect);
// 0/255 mask to 0/128/255 by the signed distance to the 255 region.
int32_t vfvideomskd__BandWidth(MMemMgr mem, MyImg* mask, int32_t bw);
// 0/255 mask to a trimap with a 128 band of crosses of half-width bw.
int32_t vfvideomskd__BandWidth2(MMemMgr mem, MyImg* mask, int32_t bw);
// New 8-bit mask of curMask's size (released by the caller), null for a null
// argument or no memory.
MyImg* vfvideomskd__GetProbalMask_byPre(MMemMgr mem, const Rect* rect, const MyImg* prevMask,
                                        const MyImg* curMask);
// img: BGR; prevMask and outMask 8-bit, all of one size.
int32_t vfvideomskd_GetInitRegionByPre(MMemMgr mem, const MyImg* img, const MyImg* prevMask, MyImg* outMask);
int32_t vfvideomskd_ModifyMaskByPreMask(MMemMgr mem, const MyImg* prevMask, MyImg* curMask);
// img: BGR of the mask's size; points95 is read, never written.
int32_t vfvideomskd_InitRegion_By95pts(MMemMgr mem, const MyImg* img, MyImg* mask, const Point* points95,
                                       Rect* outRect);
int32_t vfvideomskd_InitRegion_By16pts(const MyImg* img, MyImg* mask, const Rect* faceRect,
                                       const Point* points16, Rect* outRect);
// pointCount 16 or 95 reads points; other counts do not.
int32_t vfvideomskd_Extend_InitRegion(const MyImg* img, MyImg* mask, const Rect* faceRect,
                                      const Rect* regionRect, int32_t pointCount, const Point* points);

#ifdef __cplusplus
}

namespace vmsk {

// Writes the band trimap of a 0/255 mask into out (a copy of it): a 255 pixel in
// the first or last row marks bw + 1 rows, in the first or last column
// firstCols or lastCols columns, and an interior boundary pixel a cross of
// half-width bw.
void MarkBand(const MyImg& mask, MyImg& out, int32_t bw, int32_t firstCols, int32_t lastCols);

}  // namespace vmsk
#endif

#endif
