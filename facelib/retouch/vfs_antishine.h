// Shine removal: skin pixels much brighter than the face's typical bright skin
// are grouped into spots, spots that are not shine are sorted out, and each
// remaining spot has its low-frequency luma pulled toward the reference
// brightness, its chroma flattened toward its edge and its detail limited.
#ifndef FACELIB_RETOUCH_VFS_ANTISHINE_H
#define FACELIB_RETOUCH_VFS_ANTISHINE_H

#include <stdint.h>

#include "rt31_block.h"
#include "rt31_mask.h"
#include "vfs_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VFS_ERR_NO_SKIN_MASK = -1003 };

int32_t VFS_SetAntishineLevel(VfsEngine* hEngine, int32_t lLevel);
int32_t VFS_SetAntishineArea(VfsEngine* hEngine, int32_t lArea);
int32_t VFS_Antishine(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst, uint32_t reserved);
const ModuleVersion* VFS_GetAntishineVersion(void);

int32_t RT31FaceDereflect(MMemMgr hMemMgr, VFS_OFFSCREEN* pImage, const ImgMask* pFace, int32_t lLevel,
                          int32_t lArea, const Point* pOutline, int32_t lOutlineNum);
// The luma plane is an 8-bit plane in an ImgMask record (its rcMask unused).
int32_t RT31MidBrightByMask(const ImgMask* pLuma, const ImgMask* pMask, uint8_t label);
int32_t RT31ReflectMaskBySkin(const ImgMask* pLuma, ImgMask* pMask, uint8_t label, uint8_t newLabel,
                              int32_t lThreshold);
int32_t RT31ReflectMaskBySkin_Spec(const ImgMask* pLuma, ImgMask* pMask, uint8_t label, uint8_t newLabel,
                                   int32_t lThreshold, uint8_t otherLabel);
int32_t RT31IsReflectArea(const ImgMask* pMask, uint8_t skinLabel, uint8_t spotLabel);
uint32_t RT31Trans2SkinVal(ImgMask* pMask, int32_t lThreshold);
int32_t RT31FillByEdgeMean(MMemMgr hMemMgr, RT31Block* pPlane, const ImgMask* pArea, uint8_t label);
int32_t RT31DereflectBlend(const ImgMask* pWeight, RT31Block* pPlane, const RT31Block* pSaved, int32_t lLevel);

#ifdef __cplusplus
}
#endif

#endif
