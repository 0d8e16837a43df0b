// Seamless clone: pastes an image template into a destination through a mask
// template; inside each connected region of the mask the destination takes the
// guided interpolation whose guidance is the template and whose boundary values
// are the destination around the region. Images carry a clone format code
// (1..15) on the VSMC_ calls and the interior code inside.
#ifndef FACELIB_RETOUCH_VSMC_CLONE_H
#define FACELIB_RETOUCH_VSMC_CLONE_H

#include <stdint.h>

#include "clone_solver.h"
#include "mmem.h"
#include "rt31_image.h"
#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VSMC_ERR_NULL = -200 };

typedef struct {
  MMemMgr hMemMgr;
  RT31_OFFSCREEN imgMskTemplate;
  RT31_OFFSCREEN imgTemplate;
  ImgMask mskWork;
  int32_t lMode;  // 0 full resolution, 1 two levels above 50 pixels, other: paste only
  int32_t lKx, lKy;
  RT31SampleCloneMsk stSolver;
  RT31Block blkSmooth;
  int32_t lBoundary;
} VsmcEngine;

const ModuleVersion* VSMC_GetVersion(void);
RT31_OFFSCREEN* VSMC_TransToInteriorImgFmt(RT31_OFFSCREEN* pDst, const RT31_OFFSCREEN* pSrc);
int32_t VSMC_Create(MMemMgr hMemMgr, int32_t lMode, VsmcEngine** phEngine);
int32_t VSMC_SetMskTemplate(VsmcEngine* hEngine, const RT31_OFFSCREEN* pImage);
int32_t VSMC_SetImgTemplate(VsmcEngine* hEngine, const RT31_OFFSCREEN* pImage);
int32_t VSMC_SetBoundary(VsmcEngine* hEngine, int32_t lWidth);
int32_t VSMC_Clone(VsmcEngine* hEngine, const RT31_OFFSCREEN* pSrc, int32_t x, int32_t y, RT31_OFFSCREEN* pDst,
                   int32_t reserved1, int32_t reserved2);
int32_t VSMC_Release(VsmcEngine* hEngine);

int32_t RT31SC_Create(MMemMgr hMemMgr, int32_t lMode, VsmcEngine** phEngine);
int32_t RT31SC_SetMskTemplate(VsmcEngine* hEngine, const RT31_OFFSCREEN* pImage);
int32_t RT31SC_SetImgTemplate(VsmcEngine* hEngine, const RT31_OFFSCREEN* pImage);
int32_t RT31SC_SetBoundary(VsmcEngine* hEngine, int32_t lWidth);
int32_t RT31SC_Clone(VsmcEngine* hEngine, const RT31_OFFSCREEN* pSrc, int32_t x, int32_t y, RT31_OFFSCREEN* pDst);
int32_t RT31SC_Release(VsmcEngine* hEngine);

// Channel c of an image window (the record's own size, from its origin) into an
// 8-bit block of the same size and back; chroma is repeated over the pixels it
// covers on loading and taken from each group's first pixel on saving.
// -102 for another block size, -701 for another sample type, -101 for a format
// without channel access.
int32_t RT31ImgLoadChannel(const RT31_OFFSCREEN* pImage, RT31Block* pBlock, int32_t lChannel);
int32_t RT31ImgSaveChannel(RT31_OFFSCREEN* pImage, const RT31Block* pBlock, int32_t lChannel);

#ifdef __cplusplus
}
#endif

#endif
