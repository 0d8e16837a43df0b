// Eye brightening: the eye masks of each face found as the non-skin holes its
// skin encloses in the reduced face box, and the positive local luma detail of
// each eye region boosted band by band in a three-level pyramid.
#ifndef FACELIB_RETOUCH_VFS_EYES_H
#define FACELIB_RETOUCH_VFS_EYES_H

#include <stdint.h>

#include "rt31_image.h"
#include "rt31_mask.h"
#include "vfs_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VFS_ERR_EYE_OUTSIDE = -3, VFS_ERR_NO_EYES = -904 };

int32_t VFS_SetEyeBrightLevel(VfsEngine* hEngine, int32_t lLevel);
int32_t VFS_Eye_Brightening(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t reserved);
const ModuleVersion* VFS_GetEyeBrightVersion(void);

int32_t RT31EyeShining(MMemMgr hMemMgr, const VFS_OFFSCREEN* pSrc, const Rect* pFace, int32_t lOrient,
                       const Point* pEyes, int32_t lLevel, VFS_OFFSCREEN* pDst);
int32_t RT31_GetReduceRatio(const Rect* pRect, int32_t lMaxArea);
int32_t RT31SetEyeRect(MMemMgr hMemMgr, const VFS_OFFSCREEN* pImage, const Rect* pFace, int32_t lOrient,
                       const Point* pEyes, Rect* pEye1, Rect* pEye2);
void RT31SetRectOnImg(VFS_OFFSCREEN* pImage, const Rect* pRect);
int32_t RT31EyeTuningByMask(MMemMgr hMemMgr, VFS_OFFSCREEN* pEye, int32_t lLevel, const ImgMask* pMask,
                            int32_t lRatio);

int32_t RT31DoubleEyeMask(MMemMgr hMemMgr, const VFS_OFFSCREEN* pSrc, const Rect* pFace, int32_t lOrient,
                          int32_t lRatio, const Rect* pEye1, const Rect* pEye2, ImgMask* pMask1, ImgMask* pMask2);
int32_t RT31SingleEyeMask(MMemMgr hMemMgr, const RT31_OFFSCREEN* pReduced, const ImgMask* pSkin, const Rect* pEye,
                          ImgMask* pMask, int32_t lRatio, int32_t lIndex);
void RT31EyeFillRegion(uint8_t* pData, int32_t lPitch, int32_t lWidth, int32_t lHeight, Point seed, int16_t* pList,
                       int32_t lCapacity, int32_t* pCount, Point* pCentroid);
void RT31EyeClearMaskBorder(ImgMask* pMask);

#ifdef __cplusplus
}

namespace vfs {
// The weights of the running value in the tuning's recursive smoothing, by the absolute
// difference 0..255 to the new sample: the gentle curve and the steep one.
extern const uint8_t kEyeGentleWeights[256];
extern const uint8_t kEyeSteepWeights[256];
}  // namespace vfs
#endif

#endif
