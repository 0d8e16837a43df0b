// Image transfer into and out of the finest level of block and loop pyramids,
// and the decomposition into Gaussian and Laplacian levels (analysis) and back
// (synthesis). Each step computes only the part of a block that is new at its
// position, mirror-fills what lies outside the image and, for loop pyramids,
// exchanges the carried tiles.
#ifndef FACELIB_BASE_RT31_PYR_TRANSFER_H
#define FACELIB_BASE_RT31_PYR_TRANSFER_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_block.h"
#include "rt31_image.h"
#include "rt31_pyramid.h"

#ifdef __cplusplus
extern "C" {
#endif

// All channels when the pyramid has as many as the image format, else the
// luminance into or out of channel 0. direction 0 writes the image. Returns 0.
int32_t RT31IPB_UpdateBlock(RT31ImgBlockPyramid* pyramid, const RT31_OFFSCREEN* image,
                            int32_t direction);
int32_t RT31IPL_UpdateBlock(RT31ImgLoopPyramid* pyramid, const RT31_OFFSCREEN* image,
                            int32_t direction);

// exports: null, or one record per level; a record with a buffer receives a copy
// of its level (-2 when the record or the level is too small for the copy).
int32_t RT31PB_Analysis(MMemMgr mem, RT31BlockPyramid* pyramid, RT31BlockExt* exports);
int32_t RT31PL_Analysis(MMemMgr mem, RT31LoopPyramid* pyramid, RT31BlockExt* exports);
int32_t RT31IPB_Analysis(MMemMgr mem, RT31ImgBlockPyramid* pyramid);
int32_t RT31PB_Synthesis(MMemMgr mem, RT31BlockPyramid* pyramid);
// One level into destination, whose valid part corresponds to the Laplacian's.
int32_t RT31CB_Synthesis(MMemMgr mem, RT31BlockExt* destination, const RT31ChainBlock* laplacian,
                         const RT31ChainBlock* coarse);

#ifdef __cplusplus
}
#endif

#endif
