// Noise estimation of the denoiser: local-variance histograms over (guide
// intensity, variance bin) for every channel and pyramid level, counted tile by
// tile from block pyramids, and their reduction to noise curves by mode finding
// and a weighted least-squares model (or scaling of a reference curve).
#ifndef FACELIB_DENOISE_VSD_ESTIMATE_H
#define FACELIB_DENOISE_VSD_ESTIMATE_H

#include <stdint.h>

#include "mmem.h"
#include "vsd_block.h"
#include "vsd_image.h"
#include "vsd_noisecfg.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LVTable {
  uint16_t* bins;  // counter of (i, v) at (i << varianceBits) + v; saturates at 65535
  uint32_t intensityBits;
  uint32_t varianceBits;
} LVTable;

typedef struct LVTableLevels {
  LVTable* tables;  // finest level first; all bins of a channel in one block
  uint32_t levelCount;
} LVTableLevels;

typedef struct MultiLVTable {
  LVTableLevels* channels;
  uint32_t channelCount;
} MultiLVTable;

typedef struct vsdNSParam {
  int32_t lLumaLevels;
  int32_t lChromaLevels;
  uint32_t u32Reserved;  // passed on unread
} vsdNSParam;

// Tiles of one estimation are sized so that their working memory stays within this.
enum { VSD_NOISE_EST_BUDGET = 0x360000 };

int32_t vsdCreateMultiLVTable(MultiLVTable* set, MMemMgr mem, uint32_t channelCount,
                              int32_t lumaLevels, int32_t chromaLevels, uint32_t intensityBits,
                              uint32_t varianceBits);
void vsdReleaseMultiLVTable(MMemMgr mem, MultiLVTable* set);
void vsdAddLVTable(LVTable* dst, const LVTable* src);
int32_t vsdEstLVTableFromBlock(MMemMgr mem, LVTable* table, const vsdBE* band, const vsdBE* guide,
                               int32_t level, int32_t shiftX, int32_t shiftY);
int32_t vsdEstMultiLVTableFromBlock(MMemMgr mem, uint32_t reserved, MultiLVTable* set,
                                    const Rect* tile, const vsdImg* img);
int32_t vsdEstLVTableFromImg(MMemMgr mem, uint32_t reserved, MultiLVTable* set, const Rect* rect,
                             const vsdImg* img);
// Working bytes of one tile, computed in 64 bits and clamped to 0..INT32_MAX.
int32_t vsdMemBytes_NoiseEst(vsdSize tile, uint32_t format, int32_t lumaLevels,
                             int32_t chromaLevels, int32_t marginLimit, uint32_t workers);
void vsdNoiseConfigFromLVTable(NoiseCurve* curve, const LVTable* table, const NoiseCurve* reference);
void vsdImgNoiseConfigFromLVTable(ImgNoiseConfig* cfg, const MultiLVTable* set, int32_t pixels);
int32_t vsdEstImgNoiseConfig(MMemMgr mem, uint32_t reserved, ImgNoiseConfig* cfg, const vsdImg* img);
int32_t vsdNS_CreateFromImage(MMemMgr mem, ImgNoiseConfig* cfg, const vsdImg* img,
                              const vsdNSParam* param);
void vsdFindVarianceMode(const uint16_t* histogram, int32_t n, int32_t* bin, uint32_t* count);
// 0 below 614400 pixels, 1 below 2457600, 2 from there on.
int32_t vsdNoiseSizeClass(int64_t pixels);

#ifdef __cplusplus
}
#endif

#endif
