// Under-eye bag removal: the pouch template warped into a kite below each eye,
// the low-pass level pulled toward its smoothed, brightened self and the dark
// and bright luma details faded under it.
#ifndef FACELIB_RETOUCH_VFS_DEPOUCH_H
#define FACELIB_RETOUCH_VFS_DEPOUCH_H

#include <stdint.h>

#include "rt31_block.h"
#include "rt31_mask.h"
#include "vfs_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t VFS_SetDepouchLevel(VfsEngine* hEngine, int32_t lLevel);
int32_t VFS_DePouch(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t reserved1,
                    uint32_t reserved2);
const ModuleVersion* VFS_GetDepouchVersion(void);

int32_t RT31PouchWiper(MMemMgr hMemMgr, VFS_OFFSCREEN* pImage, const Point* pCorners, int32_t lLevel, int32_t r1,
                       int32_t r2);
void _PouchRect(Rect* pOut, const Point* pKite, int32_t lWidth, int32_t lHeight, int32_t lMargin);
int32_t _WipePouch(MMemMgr hMemMgr, VFS_OFFSCREEN* pImage, int32_t lLevel, const Rect* pRect, const Point* pKite,
                   int32_t bFirst);
void _SetMaskByThreePts_Arm(const ImgMask* pSrc, const Point* pSrcPts, const Point* pDstPts, ImgMask* pDst);
int32_t _RegionFill_U8(MMemMgr hMemMgr, RT31BlockExt* pBand, int32_t lLevel, const ImgMask* pMask, int32_t bLuma);
void _FadeDetail_S8(uint8_t* pData, int32_t lPitch, int32_t lLevel, const ImgMask* pWeight, const ImgMask* pSel);
int32_t _RemoveSmallBlobs_U8(MMemMgr hMemMgr, ImgMask* pMask);

#ifdef __cplusplus
}
#endif

#endif
