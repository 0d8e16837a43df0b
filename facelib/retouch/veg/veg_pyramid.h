// Gray pyramid of the preview soften engine: 8-bit reductions by 2 and 4, the
// residuals against enlarged coarser levels (stored in place as signed bytes),
// their syntheses and plain enlargements. Views are public image descriptors of
// which only the width, height, first plane and first pitch are read.
#ifndef FACELIB_RETOUCH_VEG_VEG_PYRAMID_H
#define FACELIB_RETOUCH_VEG_VEG_PYRAMID_H

#include <stdint.h>

#include "mmem.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of the 2-D operations.
enum {
  VEG_PYR_OK = 0,
  VEG_PYR_FAILED = 1,    // a reduction inside downSample or PyrUpDown failed
  VEG_PYR_BAD_ARG = 2,   // null pointer, odd or too small size, bad level count
  VEG_PYR_NO_MEMORY = 4, // row buffers; Expand2DGray: null pointer
};

// Row reductions into 16-bit sums (4x the mean; 16x for the 5 x 5 kernel).
void Reduce1DGray(const uint8_t* src, uint16_t* dst, int32_t width);
void Reduce1DGray2Times(const uint8_t* src, uint16_t* dst, int32_t width);
void Reduce1DGray5x5(const uint8_t* src, uint16_t* dst, int32_t width);

// 2-D reductions; width and height even. 0, 2, or 4 when the row buffers cannot be allocated.
int32_t Reduce2DGray(MMemMgr mem, const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                     int32_t srcPitch, int32_t dstPitch);
int32_t Reduce2DGray2Times(MMemMgr mem, const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                           int32_t srcPitch, int32_t dstPitch);
int32_t Reduce2DGray5x5(MMemMgr mem, const uint8_t* src, uint8_t* dst, int32_t width, int32_t height,
                        int32_t srcPitch, int32_t dstPitch);

// Levels 0, 2 and 3 of an L-level pyramid (L 3 or 4): level 2 from level 0 by 4, level 3 from level 2 by 2.
int32_t downSample(MMemMgr mem, const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst, int32_t levels);
// Level 0 becomes its residual against 4x level 2, then (L = 4) level 2 against 2x level 3.
int32_t upSampleMin(MMemMgr mem, const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst, int32_t levels);
int32_t PyrUpDown(MMemMgr mem, const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst, int32_t levels);
// upSampleMin with level 0's residual taken only in its rows y0 .. y0 + rows - 1 (y0 a
// multiple of 4): the rows a band writes back; the others keep their samples.
int32_t upSampleMinRows(const VSVL_OFFSCREEN* src, VSVL_OFFSCREEN* dst, int32_t levels, int32_t y0, int32_t rows);

// Syntheses in place in the fine image (its residual bytes become pixels).
int32_t Synthesis(MMemMgr mem, const VSVL_OFFSCREEN* coarse, VSVL_OFFSCREEN* fine);
int32_t SynthesisSkipFirstLayer(MMemMgr mem, const VSVL_OFFSCREEN* coarse, VSVL_OFFSCREEN* fine);
int32_t upSampleAdd(MMemMgr mem, const VSVL_OFFSCREEN* coarse, VSVL_OFFSCREEN* fine);
// SynthesisSkipFirstLayer of the fine rows y0 .. y0 + rows - 1 (y0 a multiple of 4), their
// first `width` pixels, written to `out` (fine row y0 there, rows outPitch apart): the
// fine image is only read, so a band's rows go straight into the frame.
int32_t SynthesisSkipFirstLayerInto(const VSVL_OFFSCREEN* coarse, const VSVL_OFFSCREEN* fine, int32_t y0, int32_t rows,
                                    int32_t width, uint8_t* out, int32_t outPitch);

// Enlargements by 2 (Expand2DGray2Times is the same operation) and by 4.
void Expand1DGray(const uint8_t* src, uint8_t* dst, int32_t dstWidth);
int32_t Expand2DGray(const uint8_t* src, uint8_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t srcPitch,
                     int32_t dstPitch);
int32_t Expand2DGray2Times(const uint8_t* src, uint8_t* dst, int32_t dstWidth, int32_t dstHeight,
                           int32_t srcPitch, int32_t dstPitch);
int32_t PyrUpSampleTwoLayer(const VSVL_OFFSCREEN* coarse, VSVL_OFFSCREEN* fine);

#ifdef __cplusplus
}
#endif

#endif
