// The denoise engine: the denoiser's state behind a handle (memory manager,
// worker pool, noise configuration, type, levels and per-level offsets), the
// per-run filter parameter block and level counts, denoising, the noise
// configuration entries, block-wise noise estimation and memory queries.
#ifndef FACELIB_DENOISE_VSD_ENGINE_H
#define FACELIB_DENOISE_VSD_ENGINE_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_types.h"
#include "vsd_image.h"
#include "vsd_parallel.h"

#ifdef __cplusplus
extern "C" {
#endif

// Opaque engine state; the denoiser API hands it out as its handle.
typedef struct LI_DenoiserState LI_DenoiserState;

// Progress: percent done, 0, user data; a nonzero answer stops the run.
typedef vsdProgressFunc LI_ProgressFunc;

int32_t LI_CreateDnoiserHandle(MMemMgr mem, LI_DenoiserState** state);
void LI_ReleaseDenoiserHandle(LI_DenoiserState* state);

// Setters return the previous value, -1 for a null state (or, for the
// per-level offsets, a level outside 0..3, changing nothing). Channel 0 is luma,
// any other value chroma.
int32_t LI_SetDenoiserType(LI_DenoiserState* state, int32_t type);
int32_t LI_SetNoiseLevel(LI_DenoiserState* state, int32_t value, int32_t channel);
int32_t LI_SetDenoiseLevel(LI_DenoiserState* state, int32_t value, int32_t channel);
int32_t LI_SetSharpLevel(LI_DenoiserState* state, int32_t value, int32_t channel);
int32_t LI_InchingNoiseLevel(LI_DenoiserState* state, int32_t value, int32_t channel, int32_t level);
int32_t LI_InchingDenoiseLevel(LI_DenoiserState* state, int32_t value, int32_t channel, int32_t level);
int32_t LI_InchingSharpLevel(LI_DenoiserState* state, int32_t value, int32_t channel, int32_t level);
int32_t LI_EnableGhostRemove(void);

int32_t LI_Denoise(LI_DenoiserState* state, const LI_ImgData* src, LI_ImgData* dst,
                   LI_ProgressFunc progress, void* user);

// The 4096-byte memory form of the state's configuration (in a buffer the
// state keeps), or null for a null state.
uint8_t* LI_AccessNoiseConfig(LI_DenoiserState* state);
int32_t LI_NoiseConfigFromMemory(LI_DenoiserState* state, const uint8_t* form);
int32_t LI_NoiseConfigFromImage(LI_DenoiserState* state, const LI_ImgData* img);

// Block-wise noise estimation.
int32_t LI_StartNoiseEst(LI_DenoiserState* state);
int32_t LI_EstOneBlock(LI_DenoiserState* state, const LI_ImgData* img, const Point* origin,
                       const Rect* rect);
int32_t LI_EndNoiseEst(LI_DenoiserState* state);

int32_t LI_MemBytesWhenDenoiseBlk(LI_DenoiserState* state, int32_t width, int32_t height,
                                  int32_t edge);
int32_t LI_MemBytesWhenNoiseEstBlk(LI_DenoiserState* state, int32_t width, int32_t height,
                                   int32_t edge);

#ifdef __cplusplus
}
#endif

#endif
