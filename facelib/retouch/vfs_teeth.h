// Teeth whitening: the mouth of each face found between the skin-like pixels of
// its reduced face box, the teeth inside it by ratio high-pass, clustering and
// component filters, then more luma and less yellow under the tooth mask.
#ifndef FACELIB_RETOUCH_VFS_TEETH_H
#define FACELIB_RETOUCH_VFS_TEETH_H

#include <stdint.h>

#include "rt31_image.h"
#include "rt31_mask.h"
#include "vfs_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VFS_ERR_NO_OUTLINE = -1301, VFS_ERR_OUTLINE_COUNT = -1302 };

int32_t VFS_SetTeethWhiteningLevel(VfsEngine* hEngine, int32_t lLevel);
int32_t VFS_Teeth_Whitening(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t reserved);
const ModuleVersion* VFS_GetTeethWhiteningVersion(void);

int32_t RT31TW_ToothMask(MMemMgr hMemMgr, const VFS_OFFSCREEN* pSrc, const Rect* pRect, int32_t lAngle,
                         const Point* pMouth, int32_t lMouthNum, ImgMask* pTooth);
int32_t RT31TW_ToothWhite(VFS_OFFSCREEN* pDst, const Rect* pRect, const ImgMask* pTooth, int32_t lLevel);
int32_t RT31TW_GetReduceScale(int32_t lWidth, int32_t lHeight);
// Orientation code 1..12 of a roll angle in degrees (nearest 30-degree step).
int32_t RT31TW_OrientCode(int32_t lAngle);
int32_t RT31TW_CropImgToRect(VFS_OFFSCREEN* pImage, Rect* pRect);
int32_t _cvkmeans2_Opti(MMemMgr hMemMgr, const int32_t* pSamples, int32_t n, int32_t dim, int32_t k,
                        int32_t* pLabels, int32_t lIterations, int32_t lEpsilon, int32_t* pCounts);
int32_t _Random(int32_t lSeed);

// Mouth mask of a reduced face box: 255 on the open mouth, 0 elsewhere.
int32_t RT31TW_GetMouthMask(MMemMgr hMemMgr, const RT31_OFFSCREEN* pRatio, const ImgMask* pFace, int32_t lOrient,
                            const Point* pMouth, int32_t lMouthNum, ImgMask* pMouthMask);
int32_t RT31TW_GrowRegion(const RT31_OFFSCREEN* pRatio, Point seed, ImgMask* pTemp, int16_t* pStack,
                          int32_t lStackBytes);

#ifdef __cplusplus
}
#endif

#endif
