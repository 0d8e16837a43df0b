// Parallel block denoising: block size under the per-worker memory budget,
// per-slot noise maps and edge blocks, the load and filter phases of a block
// and the whole-image run in waves of four jobs on the worker pool.
#ifndef FACELIB_DENOISE_VSD_PARALLEL_H
#define FACELIB_DENOISE_VSD_PARALLEL_H

#include <stdint.h>

#include "vsd_blockfilter.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VSD_SLOT_POOL_BYTES = 0x380000,
  VSD_BLOCK_BUDGET = 3661825,  // slot pool less 8 KiB, plus 1
  VSD_SLOTS = 4,
};

// Progress: percent done, 0, user data; a nonzero answer stops the run.
typedef int32_t (*vsdProgressFunc)(int32_t percent, int32_t reserved, void* user);

void vsdGetBlockStep(vsdSize* out, int32_t width, int32_t height, int32_t workers,
                     int32_t lumaLevels, int32_t chromaLevels, uint32_t lumaWord,
                     uint32_t chromaWord, uint32_t format, int32_t reserved);
void vsdGetBlockStepEx(vsdSize* out, const vsdImg* img, int32_t lumaLevels, int32_t chromaLevels,
                       uint32_t lumaWord, uint32_t chromaWord);
// Budgets in 64 bits, clamped to 0..INT32_MAX.
int32_t vsdTotalMemBytes(vsdSize size, int32_t lumaLevels, int32_t chromaLevels, uint32_t lumaWord,
                         uint32_t chromaWord, int32_t edge, uint32_t format);
int32_t vsdPydMemBytes(vsdSize size, int32_t lumaLevels, int32_t chromaLevels, int32_t edge,
                       uint32_t format);
int32_t vsdCreateTmpImgData(MMemMgr mem, vsdTmpData* tmp, const vsdImg* src, int32_t lumaLevels,
                            int32_t chromaLevels, uint32_t lumaWord, uint32_t chromaWord);
void vsdReleaseTmpImgData(MMemMgr mem, vsdTmpData* tmp, int32_t lumaLevels, int32_t chromaLevels,
                          int32_t channels);
int32_t vsdPyd_Flt_Parallel(MMemMgr mem, const vsdImg* src, vsdImg* dst, ImgNoiseConfig* cfg,
                            vsdFltParam* param, vsdProgressFunc progress, void* user);
int32_t vsdPyramid_Filter(MMemMgr mem, const vsdImg* src, vsdImg* dst, ImgNoiseConfig* cfg,
                          vsdFltParam* param, vsdProgressFunc progress, void* user);

#ifdef __cplusplus
}
#endif

#endif
