// Block loops of the common imaging layer: walk a rectangle of an image block by
// block in raster order with one reusable block buffer. Context that the block to
// the left or the row of blocks above already holds is carried in a left and a
// top tile instead of being fetched again; margins outside the image are
// mirror-filled.
#ifndef FACELIB_BASE_RT31_BLOCKLOOP_H
#define FACELIB_BASE_RT31_BLOCKLOOP_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_block.h"
#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  void* pLeft;
  int32_t lLeftPitch;  // samples
  void* pTop;
  int32_t lTopPitch;  // samples; top-tile column t is image column loopRect.left + t
} RT31LoopTiles;

typedef struct {
  int32_t lStepX;  // block size and distance between block positions
  int32_t lStepY;
  Rect minExt;    // every block has at least these margins
  Rect ctxExt;    // how far a block reaches into real image samples
  Rect loopRect;  // {x0, y0, x1, y1}, the part of the image the blocks cover
  RT31LoopTiles tiles;
} RT31LoopState;

typedef struct {
  RT31ChainBlock chain;
  RT31LoopState state;
} RT31BlockLoop;

// Null arguments: block size = image size, loop rectangle = whole image, margins
// zero. Context margins are raised to the minimum margins so the tiles hold every
// exchange. 0 or -201 (release the partly built loop with RT31CL_Release).
int32_t RT31CL_Create(MMemMgr mem, RT31BlockLoop* loop, const RT31Size* blockSize,
                      const Rect* loopRect, const Rect* minMargins, const Rect* contextMargins,
                      uint32_t format, int32_t imageWidth, int32_t imageHeight);
void RT31CL_Release(MMemMgr mem, RT31BlockLoop* loop);
// 1 when moved to the next block, 0 when the loop rectangle is exhausted.
int32_t RT31CL_LoopNext(RT31BlockLoop* loop);
void RT31CL_UpdateBlock(RT31BlockLoop* loop, int32_t direction, void* image, int32_t imagePitch,
                        uint32_t imageFormat, int32_t step, int32_t channelOffset);
// Tiles into the block, then the block's right and bottom parts into the tiles.
void RT31CL_UpdateBlockLoop(RT31BlockLoop* loop);
RT31ChainBlock* RT31CL_GetLoopValid(RT31ChainBlock* out, const RT31BlockLoop* loop);
Point* RT31CL_GetLoopLT(Point* out, const RT31BlockLoop* loop);
Point* RT31CL_GetLoopRB(Point* out, const RT31BlockLoop* loop);
Rect* RT31UpdateLoopExt(Rect* out, int32_t imageWidth, int32_t imageHeight, const Rect* blockRect,
                        const Rect* loopRect, const Rect* minMargins, const Rect* contextMargins);
// Raster step of point inside rect; 1 when the new point is valid (point then
// updated), 0 at the end (point unchanged).
int32_t RT31LoopNext(Point* point, const Point* step, const Rect* rect);
RT31BlockLoop* RT31CL_Init(RT31BlockLoop* out, const RT31ChainBlock* block,
                           const RT31LoopState* state);

int32_t RT31LT_Create(MMemMgr mem, RT31LoopTiles* tiles, uint32_t format, int32_t leftWidth,
                      int32_t leftHeight, int32_t topWidth, int32_t topHeight);
void RT31LT_Release(MMemMgr mem, RT31LoopTiles* tiles);
// leftCount columns and topCount rows of carried context into the block;
// topOffset = block buffer column 0 minus the loop's x0.
void RT31LT_SaveToBlock(const RT31LoopTiles* tiles, RT31ChainBlock* block, int32_t leftCount,
                        int32_t topCount, int32_t topOffset);
// Block columns from leftStart and rows from topStart (up to the image's end)
// into the tiles.
void RT31LT_LoadFromBlockRB(RT31LoopTiles* tiles, const RT31ChainBlock* block, int32_t leftStart,
                            int32_t topStart, int32_t topOffset);

int32_t RT31CL_ExpandLoop(RT31BlockLoop* loop, const RT31ChainBlock* coarse);
int32_t RT31CL_ReduceLoop(MMemMgr mem, RT31BlockLoop* loop, const RT31ChainBlock* fine);

#ifdef __cplusplus
}
#endif

#endif
