// The engine state and the per-run filter parameter block, for the engine's own
// code and its tests.
#ifndef FACELIB_DENOISE_VSD_ENGINE_INTERNAL_H
#define FACELIB_DENOISE_VSD_ENGINE_INTERNAL_H

#include <stdint.h>

#include "vsd_engine.h"
#include "vsd_estimate.h"
#include "vsd_fltparam.h"

// Noise, denoise and sharpening levels of one channel group, with per-level
// offsets (index 0 the finest level).
typedef struct vsdLevelSet {
  int32_t lNoise;
  int32_t lDenoise;  // percent of full filter strength
  int32_t lSharp;
  int32_t lNoiseOff[4];
  int32_t lDenoiseOff[4];
  int32_t lSharpOff[4];
} vsdLevelSet;

struct LI_DenoiserState {
  MMemMgr hMem;
  vsdThreadPool* pPool;
  ImgNoiseConfig cfg;  // channelCount 0: none loaded, the next run estimates one
  uint8_t* pForm;      // VSD_NOISE_FORM_LIMIT bytes for the memory form
  int32_t lType;
  vsdLevelSet luma;
  vsdLevelSet chroma;
  int32_t lLumaLevels;    // level counts of the current or last run
  int32_t lChromaLevels;
  vsdTmpData tmp;
  MultiLVTable* pEstTable;  // block-wise estimation, or null
};

// Fills the parameter block a run on a width x height image would use: gains,
// strengths and sharpening gains from the levels, level counts by area, mode
// words by type with the coarsest-level rule, chroma off when its noise or
// denoise level is 0, and the state's temporary data and worker pool.
void vsdEngineFltParam(const LI_DenoiserState* state, int32_t width, int32_t height,
                       vsdFltParam* param);

#endif
