// Capture skin soften: the block-pyramid non-local-means soften of the skin
// regions of the engine's mask, and the chroma whitening that follows it.
#ifndef FACELIB_RETOUCH_VFS_SOFTEN_H
#define FACELIB_RETOUCH_VFS_SOFTEN_H

#include <stdint.h>

#include "rt31_mask.h"
#include "rt31_threadpool.h"
#include "vfs_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

// Per-level settings of one channel family of the block pyramid.
typedef struct {
  int32_t lAmp[6];         // gain of the level's weight map, 256 = 1.0
  int32_t lStrength[6];    // filter strength; the level filter keeps 256 minus it
  int32_t lDetailGain[5];  // gain of the detail band of levels 0..4, 256 = 1.0
  uint32_t u32LevelFlags;  // byte k: filter mode of level k (levels 4, 5 use byte 3)
} SkinCleanLevels;

// Parameters of one skin region.
typedef struct {
  ThreadPool hThreadPool;
  SkinCleanLevels stLuma;
  SkinCleanLevels stChroma;
  int32_t lLevels;        // luma pyramid levels, 2..6
  int32_t lChromaLevels;  // chroma pyramid levels; below 1 chroma is left alone
  int32_t lWhite;         // brightening of the coarsest level, 0..255
  int32_t lBlack;         // darkening of the coarsest level, 0..256
} SkinCleanParam;

int32_t RT31CleanByMask(VfsEngine* hEngine, const VFS_OFFSCREEN* pSrc, VFS_OFFSCREEN* pDst);
int32_t RT31SetDefaultCleanParam(SkinCleanLevels* pLuma, SkinCleanLevels* pChroma, int32_t lLevels,
                                 int32_t lSoftenLevel, uint32_t u32Model);
// `view` holds the region's mask values; its rcMask is the box to filter (mask pixels).
int32_t RT31SkinClean_LineByLine(MMemMgr hMemMgr, const VFS_OFFSCREEN* pSrc, const ImgMask* pView, int32_t s,
                                 const SkinCleanParam* pParam, VFS_OFFSCREEN* pDst);
int32_t RT31SkinClean_Parallel(MMemMgr hMemMgr, const VFS_OFFSCREEN* pSrc, const ImgMask* pView, int32_t s,
                               const SkinCleanParam* pParam, VFS_OFFSCREEN* pDst);
int32_t RT31Flt_OneBlock(MMemMgr hMemMgr, VFS_OFFSCREEN* pDst, const VFS_OFFSCREEN* pSrc, const ImgMask* pView,
                         int32_t s, int32_t reserved, const SkinCleanParam* pParam);
int32_t RT31SkinClean_BlockMemSize(int32_t lWidth, int32_t lHeight, int32_t lLevels, int32_t lChromaLevels,
                                   int32_t sx, int32_t sy, uint32_t u32LumaFlags, uint32_t u32ChromaFlags,
                                   uint32_t u32Format);
// Bytes one block job may use for an image of the given size.
int32_t RT31SkinClean_Budget(int32_t lWidth, int32_t lHeight);
// Chroma whitening of one band (image pixels) through the engine's mask at scale s.
int32_t RT31SkinWhiteBand(VFS_OFFSCREEN* pImg, const ImgMask* pMask, int32_t s, int32_t w, const Rect* pBand);

#ifdef __cplusplus
}

namespace vfs {
// Weight (1..64) of a mask cell in the soften's weight plane by the luma 0..255 under it:
// dark skin is smoothed less.
int32_t SoftenLumaWeight(int32_t luma);
}  // namespace vfs
#endif

#endif
