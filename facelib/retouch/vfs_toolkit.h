// Toolkit operations that no effect calls: the eye rectangles from four outline
// points per eye, the column cut of a face mask by its vertical projection, the
// face's valid rectangle from its skin mask, and
// three operations on the label masks of shine spots (brightness against the
// surroundings, one-pixel shrink, fill of bright enclosed holes).
#ifndef FACELIB_RETOUCH_VFS_TOOLKIT_H
#define FACELIB_RETOUCH_VFS_TOOLKIT_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_mask.h"
#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// pPts: eight points, the first four of the first eye, then four of the second.
void RT31SetRtEyeByOutline(const Rect* pFace, const Point* pPts, Rect* pEye1, Rect* pEye2);
// In place on an 8-bit plane; 0, or -201 when the projection cannot be allocated.
int32_t RT31VertProject(MMemMgr hMemMgr, uint8_t* pMask, int32_t lPitch, int32_t w, int32_t h);
// The luma plane is an 8-bit plane in an ImgMask record (its rcMask unused), read
// at (x * s, y * s) with s = luma width / mask width, as the other spot helpers do.
// The face window of an image of W x H at the face mask's scale, the face in it
// at mask scale in the work mask (its first window-width / scale columns and
// rows), and the face's bounding box in image pixels; 0, -2 for a missing
// record or a work mask smaller than the window at mask scale, -201.
int32_t RT31AdjustValidRect(MMemMgr hMemMgr, Rect* pOut, const Rect* pFace, const ImgMask* pFaceMask,
                            ImgMask* pWork, int32_t W, int32_t H, int32_t lMinSize);
int32_t RT31IsReflectAreaByLumin(const ImgMask* pMask, uint8_t label, const ImgMask* pLuma);
int32_t RT31ShinkMask(MMemMgr hMemMgr, ImgMask* pMask, uint8_t label, uint8_t newLabel);
int32_t RT31FillBrightHole(MMemMgr hMemMgr, ImgMask* pMask, const ImgMask* pLuma, uint8_t newLabel,
                           int32_t lThreshold);

#ifdef __cplusplus
}
#endif

#endif
