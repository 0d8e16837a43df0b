// Deblemish: the blemish map of each face on its working grid and the cloning
// of each spot from its cleanest neighbouring skin patch.
#ifndef FACELIB_RETOUCH_VFS_DEBLEMISH_H
#define FACELIB_RETOUCH_VFS_DEBLEMISH_H

#include <stdint.h>

#include "rt31_mask.h"
#include "vfs_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint8_t* pMap;    // 100 blemish, 255 clean skin, 0 excluded
  int32_t lPitch;
  uint16_t* pGrad;  // |gx| + |gy| of the working luma
  int32_t lGradPitch;
  int32_t lZoom;    // Q16 image pixels per grid pixel; 0: face too small, nothing built
  Rect rcWindow;    // the extended face window in image pixels
} RT31BlemishMask;

int32_t VFS_Deblemish(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t r1, uint32_t r2);
const ModuleVersion* VFS_GetDeblemishVersion(void);
int32_t RT31FaceDeBlemish(MMemMgr hMemMgr, const VFS_OFFSCREEN* pSrc, const Rect* pFace, const ImgMask* pFaceMask,
                          VFS_OFFSCREEN* pDst, VFS_OUTLINE* pKeys, int32_t lFaces, int32_t r1, int32_t r2);
int32_t RT31CreateBlemishMask(MMemMgr hMemMgr, const VFS_OFFSCREEN* pSrc, const ImgMask* pFaceMask,
                              const Rect* pRects, VFS_OUTLINE* pKeys, int32_t lFaces, RT31BlemishMask* pOut);
void RT31ReleaseBlemishMask(MMemMgr hMemMgr, RT31BlemishMask* pMask);
int32_t RT31InterPolateByMask(MMemMgr hMemMgr, VFS_OFFSCREEN* pDst, const uint8_t* pMap, int32_t lPitch,
                              int32_t lWidth, int32_t lHeight, const uint16_t* pGrad, int32_t lGradPitch);

#ifdef __cplusplus
}
#endif

#endif
