// Records shared by the denoise engine, the parallel block denoiser and the
// level filter: the filter parameter block, the per-level noise maps, the
// engine's temporary data and the per-block load context.
#ifndef FACELIB_DENOISE_VSD_FLTPARAM_H
#define FACELIB_DENOISE_VSD_FLTPARAM_H

#include <stdint.h>

#include "mmem.h"
#include "vsd_block.h"
#include "vsd_noisecfg.h"
#include "vsd_pyramid.h"
#include "vsd_workers.h"

#ifdef __cplusplus
extern "C" {
#endif

// Noise values by neighbourhood at the block's coarsest luma resolution, with a
// border of 4 samples (field order of a placed block).
typedef struct vsdNoiseMap {
  uint8_t* pData;
  int32_t lLevel;  // level of the noise curve the map was made from
  int32_t lWidth, lHeight, lPitch;
  int32_t lLeft, lTop, lRight, lBottom;
  int32_t lShiftX, lShiftY;  // from the level the map serves to the map
} vsdNoiseMap;

typedef struct vsdTmpData {
  int32_t lCount;         // worker slots
  vsdNoiseMap** ppMaps;   // one map set per slot
  vsdBE* pEdges;          // one edge block per slot
  ImgNoiseConfig cfg;     // the configuration this run uses
  vsdSize edgeSize;       // allocated size of each edge block
} vsdTmpData;

// Per-level arrays, index 0 the finest level. Strengths and gains in 256ths.
typedef struct vsdFltParam {
  int32_t lLumaGain[4];
  int32_t lLumaStrength[4];
  int32_t lLumaSharpen[4];
  int32_t lChromaGain[4];
  int32_t lChromaStrength[4];
  int32_t lChromaSharpen[4];
  int32_t lLumaLevels;
  int32_t lChromaLevels;
  uint32_t u32LumaMode;    // mode byte of level k in bits 8k..8k+7
  uint32_t u32ChromaMode;
  int32_t lFlag;           // denoiser types 16 and 17
  vsdTmpData* pTmp;
  vsdThreadPool* pPool;
} vsdFltParam;

typedef struct vsdBlockCtx {
  MMemMgr hMem;
  vsdIPB* pIpb;
  vsdNoiseMap* pMaps;
  int32_t lLumaLevels;
  int32_t lChromaLevels;
  vsdFltParam* pParam;
  int32_t lBlockIndex;
  int32_t lStatus;  // the filter phase runs only when 0
} vsdBlockCtx;

#ifdef __cplusplus
}
#endif

#endif
