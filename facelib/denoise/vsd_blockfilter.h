// Level-by-level filtering of one loaded block: small blocks that are flat
// against the local noise are smoothed directly, the others replaced by a
// weighted mean of similar 8 x 8 neighbourhoods (non-local means); then the
// pyramids are collapsed.
#ifndef FACELIB_DENOISE_VSD_BLOCKFILTER_H
#define FACELIB_DENOISE_VSD_BLOCKFILTER_H

#include <stdint.h>

#include "vsd_fltparam.h"
#include "vsd_nlm.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VSD_ERR_MODE = -801, VSD_NL_SCRATCH_BYTES = 4096 };

typedef struct vsdLevelParam {
  int32_t lResidual;  // w: 256 - strength, 0 from full strength on
  int32_t lChannel;
  int32_t lLevel;
  int32_t lMode;
  int32_t lFlag;
  vsdCB* pGuide;      // next coarser low-pass level, or null
  vsdBE* pEdge;       // the running worker's edge block, or null
} vsdLevelParam;

typedef struct vsdNLParam {
  int32_t lResidual;  // w
  int32_t lScale;     // k
  int32_t lBlock;     // B: 4 or 8
  int32_t lPreFactor; // f, 0: no pre-filter
  int32_t lSearch;    // S
  int32_t lRefine;    // R
  vsdCB* pGuide;
  vsdBE* pEdge;
} vsdNLParam;

int32_t vsdFlt_OneBlock_Pyd(MMemMgr mem, vsdIPB* ipb, vsdNoiseMap* maps, int32_t blockIndex,
                            const vsdFltParam* param);
void _GetFltParam(const vsdFltParam* param, int32_t channel, int32_t level, int32_t blockIndex,
                  vsdLevelParam* out);
// The non-local parameters of a level; VSD_ERR_MODE for an unknown family, 1
// for a level left unchanged (family 0), else 0.
int32_t vsdNLParamFromLevel(const vsdLevelParam* lp, const vsdNoiseMap* map, vsdNLParam* out);
int32_t vsdFlt_Block(MMemMgr mem, vsdCB* block, const vsdNoiseMap* map, const vsdLevelParam* lp,
                     vsdCB* dst);
// Sharpening restores at most what a level's filter removed: the filtered level's
// detail over `pred` (null: the level is detail alone) is scaled down, never below
// 256 / gain, until its energy is no more than `detail`.
void vsdBoundSharpening(double detail, const vsdB* level, const uint8_t* pred, int32_t gain);
int32_t vsdFLT_NL(MMemMgr mem, vsdCB* block, const vsdNoiseMap* map, const vsdNLParam* nl,
                  vsdCB* dst);
int32_t vsdPreFilter(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                     int32_t B, const uint8_t* guide, int32_t guidePitch, int32_t w, uint32_t type,
                     int32_t threshold);
// Returns the number of candidates used (0 for element types other than 8-bit).
int32_t vsdNL_OneBlock(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch,
                       uint32_t type, int32_t B, int32_t R, int32_t S, int32_t w, int32_t h,
                       int32_t k, const NLTable* table, uint8_t* scratch, int32_t scratchSize);
int32_t vsdFlt_OneBlock(MMemMgr mem, vsdImg* dst, const vsdImg* src, const Rect* rect,
                        int32_t blockIndex, ImgNoiseConfig* cfg, vsdFltParam* param);
int32_t vsdFltMemBytes(vsdSize size, int32_t levels, uint32_t mode);

// Load and filter phases of one block (parallel block denoising).
int32_t vsdLoadBlockFromImg(vsdBlockCtx** ctx, MMemMgr mem, const vsdImg* src, const Rect* rect,
                            int32_t blockIndex, ImgNoiseConfig* cfg, vsdFltParam* param);
int32_t vsdFilterAndSaveBlock(vsdBlockCtx* ctx, vsdImg* dst);

#ifdef __cplusplus
}
#endif

#endif
