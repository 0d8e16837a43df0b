// Block-wise non-local-means filter for the 8-bit levels of a block pyramid
// (unsigned 0x10 Gaussian or signed 0x110 Laplacian samples). Each block is
// replaced by a weighted mean of shifted copies of its 8 x 8 patch, weighted by
// patch similarity through a fixed table, and blended with its own detail; a
// per-area mask map says how strongly each part of the block is smoothed, and a
// pre-filter flattens flat blocks cheaply.
#ifndef FACELIB_BASE_RT31_NLFILTER_H
#define FACELIB_BASE_RT31_NLFILTER_H

#include <stdint.h>

#include "mcv_nlm.h"
#include "mmem.h"
#include "rt31_block.h"
#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Mode bits of RT31FltBlockOpt.u32Mode.
enum {
  RT31_NLMODE_PREFILTER = 0x01,
  RT31_NLMODE_LIGHT = 0x02,
  RT31_NLMODE_STEPS = 0x04,
  RT31_NLMODE_CENTRE = 0x08,
  RT31_NLMODE_ENABLED = 0x10,
};

// Bytes of the work area RT31FLT_NL hands to RT31NL_OneBlock.
enum { RT31_NL_WORK_SIZE = 4096 };

typedef struct {
  int32_t lKeep;     // share of the block's own detail left in place, 0 .. 256
  int32_t lChannel;  // 0 the first parameter set, other values the second
  int32_t lLevel;    // pyramid level, 0 finest
  uint32_t u32Mode;  // RT31_NLMODE_* bits
  const RT31BlockExt* pRefBlock;  // next coarser Gaussian level at this place, or null
} RT31FltBlockOpt;

typedef struct {
  int32_t lKeep;
  int32_t lWeightScale;  // patch distance to weight index; larger: less smoothing
  int32_t lBlockSize;    // 8 or 4
  int32_t lFlatScale;    // pre-filter threshold factor; <= 0 switches it off
  int32_t lRadius;       // search radius of the candidate shifts
  int32_t lSteps;        // outward refinement steps after the radius search
  const RT31BlockExt* pRefBlock;
} RT31NLParam;

typedef struct {
  const uint8_t* pData;  // one value per cell; 0 leaves the area unfiltered
  int32_t lWidth;        // cells, margins included
  int32_t lHeight;
  int32_t lPitch;        // bytes
  Rect rcMargin;         // cell (0, 0) of the valid part is at (left, top)
  int32_t lCellWidth;    // block samples per cell (largest power of two <= value)
  int32_t lCellHeight;
} RT31NLMaskMap;

// 0 without work for lKeep 256 or mode 0; -800 when the enabled bit is missing;
// otherwise RT31FLT_NL's result.
int32_t RT31Flt_Block(MMemMgr hMemMgr, const RT31BlockExt* pSrc, const RT31NLMaskMap* pMap,
                      const RT31FltBlockOpt* pOpt, RT31BlockExt* pDst);
// Filters the valid part of pSrc into pDst (may be the same record). 0; -201 when
// the work area cannot be allocated; -2 when a block's reads or writes would
// leave pSrc, pDst or the reference block (their margins are too small) or the
// search radius needs a larger work area. Nothing is written on -2.
int32_t RT31FLT_NL(MMemMgr hMemMgr, const RT31BlockExt* pSrc, const RT31NLMaskMap* pMap,
                   const RT31NLParam* pParam, RT31BlockExt* pDst);
// 1 when the block was flat and handled, 0 otherwise (nothing written).
int32_t RT31PreFilter(void* pDst, int32_t lDstPitch, const void* pSrc, int32_t lSrcPitch,
                      int32_t lBlock, const void* pRef, int32_t lRefPitch, int32_t lKeep,
                      uint32_t u32Format, int32_t lThreshold);
// Bytes RT31NL_OneBlock needs for a search reaching lRadius + lSteps.
int32_t RT31NL_WorkSize(int32_t lRadius, int32_t lSteps);
// Filters one block; writes nothing for other formats, a map value outside
// 1 .. 255 or a work area smaller than RT31NL_WorkSize.
void RT31NL_OneBlock(const void* pSrc, int32_t lSrcPitch, void* pDst, int32_t lDstPitch,
                     uint32_t u32Format, int32_t lBlock, int32_t lSteps, int32_t lRadius,
                     int32_t lKeep, int32_t lMask, int32_t lWeightScale,
                     const RT31NLTable* pTable, void* pWork, int32_t lWorkSize);

#ifdef __cplusplus
}
#endif

#endif
