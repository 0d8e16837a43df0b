// Per-pixel work of the preview soften engine: the filter state and its level
// tables, the per-pixel filter strength, the block-wise non-local-means filter of
// a pyramid level, the luma whitening of the coarsest level and the chroma stretch.
#ifndef FACELIB_RETOUCH_VEG_VEG_NLFILTER_H
#define FACELIB_RETOUCH_VEG_VEG_NLFILTER_H

#include <stdint.h>

#include "veg_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const int32_t g_pNLWeightTable[64];
extern const uint8_t g_pDefNoiseTable[256];

NlFilterState* flt_nl_init(const VegEngine* engine);
void flt_nl_unInit(NlFilterState* state);
void paramUpdateNL(NlFilterState* state, uint32_t soften, uint32_t white, uint32_t chroma);
void loadNoise(const VegMask* mask, VegMask* noise, int32_t strength, int32_t step, const VSVL_OFFSCREEN* level,
               const uint8_t* table);
void fltImgNL(const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst, int32_t block, int32_t patch, int32_t search,
              int32_t noiseScale, const VegMask* noise, int32_t K, const int32_t* weights);
void skinWhiten(VSVL_OFFSCREEN* img, const VegMask* mask, uint32_t strength);
void UVStretchNV12(const VegEngine* engine, VSVL_OFFSCREEN* img, const VegMask* mask);
void UVStretchNV21(const VegEngine* engine, VSVL_OFFSCREEN* img, const VegMask* mask);
void UVStretchI420(const VegEngine* engine, VSVL_OFFSCREEN* img, const VegMask* mask);
void flt_nl_process(const NlFilterState* state, VSVL_OFFSCREEN* levels, int32_t L, VSVL_OFFSCREEN* scratch,
                    void* unused, VSVL_OFFSCREEN* dst, const VegMask* noise);
float tableExp(float x);
uint16_t sad8x8(const uint8_t* a, const uint8_t* b, int32_t pitch);

#ifdef __cplusplus
}
#endif

#endif
