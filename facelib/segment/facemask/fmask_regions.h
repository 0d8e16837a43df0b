// Face-mask operations of the retouch effects: the skin regions reaching into
// a face's central ellipse, edge smoothing, and connected regions handed out
// one by one with a caught flag in bit 0.
#ifndef FACELIB_SEGMENT_FACEMASK_FMASK_REGIONS_H
#define FACELIB_SEGMENT_FACEMASK_FMASK_REGIONS_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_mask.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0, -1003 when no region reaches the ellipse, -201; masks of different sizes -2.
int32_t RT31MoveFaceMask(MMemMgr mem, const ImgMask* src, ImgMask* dst, const Rect* rect);
int32_t RT31SmoothMask(MMemMgr mem, const ImgMask* src, ImgMask* dst, int32_t k);
void RT31ClearMaskFlag(ImgMask* mask);
// Pixel count of the next region from *row on, 0 when none is left.
uint32_t RT31CatchEachConnectedMask(MMemMgr mem, ImgMask* src, ImgMask* dst, int32_t* row, int32_t* sum);

#ifdef __cplusplus
}
#endif

#endif
