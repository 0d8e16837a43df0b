// Records of the preview soften engine: its mask, parameters, band records and
// the engine itself, and the filter state of its non-local-means filter.
#ifndef FACELIB_RETOUCH_VEG_VEG_ENGINE_H
#define FACELIB_RETOUCH_VEG_VEG_ENGINE_H

#include <stdint.h>

#include "mcv_taskpool.h"
#include "mmem.h"
#include "veg_lutmask.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

// A mask of this engine and its caller: one pixel covers scale x scale frame pixels.
typedef struct {
  uint8_t* pData;
  int32_t lWidth;
  int32_t lHeight;
  int32_t lPitch;
  int32_t lScale;
} VegMask;

typedef struct {
  int32_t lWhiteLevel;
  int32_t lChromaLevel;
  int32_t lSoftenLevel;
  int32_t lMode;
  int32_t lFlag0;
  int32_t lFlag1;
} VegParams;

typedef struct NlFilterState {
  MMemMgr hMemMgr;
  const int32_t* pWeightTable;
  int32_t lChromaLevel;
  int32_t lChromaFactor;
  int32_t lChromaTable[101];
  int32_t lSoftenTable[101];
  int32_t lSoftenStrength;
  int32_t lWhiteTable[101];
  int32_t lWhiteStrength;
  int32_t lBlockSize[4];
  int32_t lFilterConst[4];
  int32_t lSearchSize[4];
  int32_t lPatchSize[4];
  int32_t lMode;
  int32_t lDetailLevel;
  int32_t lOutBorder;
} NlFilterState;

typedef struct VegEngine VegEngine;

typedef struct {
  VegEngine* pEngine;
  VSVL_OFFSCREEN padded[4];
  int32_t lLevels;
  VSVL_OFFSCREEN interior[4];
  VSVL_OFFSCREEN scratch;
  int32_t lTopLevel;
  VegMask mask;
  VegMask noise;
  int32_t lPosition;  // 0 first band, 1 middle, 2 last
  const VSVL_OFFSCREEN* pDst;
  int32_t lDstRow;
  int32_t lDstRows;
} VegBand;

struct VegEngine {
  MMemMgr hMemMgr;
  int32_t lFrame;
  mcvParallelEngine* pPool;
  NlFilterState* pNlState;
  SoftenMaskHandle* pMaskHandle;
  int32_t lLevels;
  VegMask mask;
  VegMask noise;
  int32_t lWidth;
  int32_t lHeight;
  int32_t lPad[4];
  int32_t lAlign[4];
  uint8_t* pPyramid;
  VSVL_OFFSCREEN padded[4];
  VSVL_OFFSCREEN interior[4];
  VSVL_OFFSCREEN scratch;
  int32_t lMode;
  int32_t lOverlap;
  VegBand bands[4];
  int32_t lOutBorder;
};

// The engine: null when any part cannot be created; a processing call returns 0, -1 for
// a bad argument, -2 out of memory, or the mask step's 1, 2 or 4.
VegEngine* VEG_SkinSoften_Init(MMemMgr mem);
int32_t VEG_SkinSoften(VegEngine* engine, const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst, const VegMask* mask,
                       VegParams* params);
int32_t VEG_SkinSoften_UnInit(VegEngine* engine);
// The one-core seam: 0 releases the worker pool and runs the four bands on the
// caller's thread (same bytes); nonzero makes the pool again. 0, -1 for a null
// engine, -2 when the pool cannot be made (the bands then run on the caller's thread).
int32_t VEG_SkinSoften_EnableMultiThread(VegEngine* engine, int32_t enable);

// Residuals of a band's interior views: level 0 against 4x level 2, then (L = 4)
// level 2 against 2x level 3.
void taskPyrUp(VegBand* band);

// Copy-back of a rebuilt level-0 luma into a destination's first plane.
void cpyResultBack(uint8_t* dst, const uint8_t* src, int32_t dstPitch, int32_t srcPitch, int32_t width, int32_t rows,
                   int32_t srcOffset, int32_t dstOffset, uint32_t dstFormat);

#ifdef __cplusplus
}
#endif

#endif
