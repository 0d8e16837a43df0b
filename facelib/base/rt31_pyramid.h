// Block pyramids of the common imaging layer: a Laplacian pyramid stored as one
// chained block per level (block pyramid) or one block loop per level (loop
// pyramid), and the per-channel image pyramids that size chroma channels by the
// format's subsampling. Level k + 1 has half the size and position of level k.
// With sharing on, Laplacian k has no buffer of its own: it lies inside Gaussian
// k's buffer with both valid parts starting at the same sample.
#ifndef FACELIB_BASE_RT31_PYRAMID_H
#define FACELIB_BASE_RT31_PYRAMID_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_block.h"
#include "rt31_blockloop.h"
#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int32_t lLevels;
  RT31ChainBlock* pGaussian;   // lLevels records, level 0 finest
  RT31ChainBlock* pLaplacian;  // lLevels - 1 records, right after the Gaussian ones
  int32_t lCapacity;           // levels the frame was created for
} RT31BlockPyramid;

typedef struct {
  int32_t lChannels;
  RT31BlockPyramid* pPyramids;
  int32_t lCapacity;  // channels the array was created for
} RT31ImgBlockPyramid;

typedef struct {
  int32_t lLevels;
  RT31BlockLoop* pGaussian;
  RT31BlockLoop* pLaplacian;
  int32_t lCapacity;
} RT31LoopPyramid;

typedef struct {
  int32_t lChannels;
  RT31LoopPyramid* pPyramids;
} RT31ImgLoopPyramid;

int32_t RT31PB_CreateFrame(MMemMgr mem, RT31BlockPyramid* pyramid, int32_t levels);
int32_t RT31IPB_CreateFrame(MMemMgr mem, RT31ImgBlockPyramid* pyramid, int32_t channels,
                            int32_t levels0, int32_t levelsOther);
void RT31PB_ReleaseFrame(MMemMgr mem, RT31BlockPyramid* pyramid);
void RT31IPB_ReleaseFrame(MMemMgr mem, RT31ImgBlockPyramid* pyramid);

// blockSize null: the image size; margins and minMargins null: zero. 0, -201, or
// -2 when the existing frame holds fewer levels (or channels) than asked for.
int32_t RT31PB_Init_Ex(MMemMgr mem, RT31BlockPyramid* pyramid, uint32_t format, int32_t width,
                       int32_t height, const RT31Size* blockSize, const Rect* margins,
                       const Rect* minMargins, int32_t levels, int32_t share);
int32_t RT31PB_Create(MMemMgr mem, RT31BlockPyramid* pyramid, uint32_t format, int32_t width,
                      int32_t height, const RT31Size* blockSize, const Rect* margins,
                      const Rect* minMargins, int32_t levels, int32_t share);
int32_t RT31IPB_Init_Ex(MMemMgr mem, RT31ImgBlockPyramid* pyramid, uint32_t format, int32_t width,
                        int32_t height, const RT31Size* blockSize, const Rect* margins,
                        const Rect* minMargins, int32_t levels0, int32_t levelsOther,
                        int32_t share);
int32_t RT31IPB_Create(MMemMgr mem, RT31ImgBlockPyramid* pyramid, uint32_t format, int32_t width,
                       int32_t height, const RT31Size* blockSize, const Rect* margins,
                       const Rect* minMargins, int32_t levels0, int32_t levelsOther,
                       int32_t share);
void RT31PB_Release(MMemMgr mem, RT31BlockPyramid* pyramid);
void RT31IPB_Release(MMemMgr mem, RT31ImgBlockPyramid* pyramid);

int32_t RT31PL_Create(MMemMgr mem, RT31LoopPyramid* pyramid, uint32_t format, int32_t width,
                      int32_t height, const RT31Size* blockSize, const Rect* loopRect,
                      const Rect* contextMargins, const Rect* minMargins, int32_t levels,
                      int32_t share);
int32_t RT31IPL_Create(MMemMgr mem, RT31ImgLoopPyramid* pyramid, uint32_t format, int32_t width,
                       int32_t height, const RT31Size* blockSize, const Rect* loopRect,
                       const Rect* contextMargins, const Rect* minMargins, int32_t levels0,
                       int32_t levelsOther, int32_t share);
void RT31PL_Release(MMemMgr mem, RT31LoopPyramid* pyramid, int32_t share);
void RT31IPL_Release(MMemMgr mem, RT31ImgLoopPyramid* pyramid, int32_t share);

void RT31PB_SetPos(RT31BlockPyramid* pyramid, int32_t x, int32_t y);
// Block sizes beyond a level's buffer are cut to the buffer.
void RT31PB_SetPosEx(RT31BlockPyramid* pyramid, int32_t x, int32_t y, int32_t blockWidth,
                     int32_t blockHeight, int32_t imageWidth, int32_t imageHeight);
void RT31IPB_SetPos(RT31ImgBlockPyramid* pyramid, int32_t x, int32_t y);
int32_t RT31IPB_SetPosEx(RT31ImgBlockPyramid* pyramid, int32_t x, int32_t y, int32_t blockWidth,
                         int32_t blockHeight, int32_t imageWidth, int32_t imageHeight);

int32_t RT31PL_LoopNext(RT31LoopPyramid* pyramid);
int32_t RT31IPL_LoopNext(RT31ImgLoopPyramid* pyramid);

// Whether two blocks' valid parts start at the same sample (a shared buffer).
int32_t RT31BE_SameValidStart(const RT31BlockExt* a, const RT31BlockExt* b);

#ifdef __cplusplus
}
#endif

#endif
