// Laplacian-pyramid kernels of the common imaging layer on 8-bit samples: 2:1
// reduction, 2x expansion, in-place analysis (fine minus expanded coarse, as a
// saturated signed sample) and in-place synthesis. Output rectangles are
// x0..x1, y0..y1 (exclusive ends) in the output buffer's coordinates (coarse for
// the reduction, fine for the others). Buffers point at their sample (0, 0);
// pitches in bytes. The public forms accept format 0x10 only and return 0.
#ifndef FACELIB_BASE_RT31_PYR_KERNELS_H
#define FACELIB_BASE_RT31_PYR_KERNELS_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_block.h"
#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t RT31ReduceBlock(MMemMgr mem, const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                        int32_t srcHeight, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                        uint8_t* dst, int32_t dstPitch, uint32_t format);
int32_t RT31ReduceBlock_U8_Arm(const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                               int32_t srcHeight, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                               uint8_t* dst, int32_t dstPitch);
int32_t RT31ReduceBlock_U8_C(const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                             int32_t srcHeight, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                             uint8_t* dst, int32_t dstPitch);

int32_t RT31ExpandBlock(uint8_t* dst, int32_t dstPitch, int32_t x0, int32_t x1, int32_t y0,
                        int32_t y1, const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                        int32_t srcHeight, uint32_t format);
int32_t RT31ExpandBlock_U8_Arm(uint8_t* dst, int32_t dstPitch, int32_t x0, int32_t x1, int32_t y0,
                               int32_t y1, const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                               int32_t srcHeight);
int32_t RT31ExpandBlock_U8_C(uint8_t* dst, int32_t dstPitch, int32_t x0, int32_t x1, int32_t y0,
                             int32_t y1, const uint8_t* src, int32_t srcPitch, int32_t srcWidth,
                             int32_t srcHeight);

int32_t RT31AnalysisBlock(MMemMgr mem, uint8_t* fine, int32_t finePitch, int32_t x0, int32_t x1,
                          int32_t y0, int32_t y1, const uint8_t* coarse, int32_t coarsePitch,
                          int32_t coarseWidth, int32_t coarseHeight, uint32_t format);
int32_t RT31AnalysisBlock_U8_Arm(uint8_t* fine, int32_t finePitch, int32_t x0, int32_t x1,
                                 int32_t y0, int32_t y1, const uint8_t* coarse,
                                 int32_t coarsePitch, int32_t coarseWidth, int32_t coarseHeight);
int32_t RT31AnalysisBlock_U8_C(uint8_t* fine, int32_t finePitch, int32_t x0, int32_t x1,
                               int32_t y0, int32_t y1, const uint8_t* coarse, int32_t coarsePitch,
                               int32_t coarseWidth, int32_t coarseHeight);

int32_t RT31SynthesisBlock(MMemMgr mem, uint8_t* lap, int32_t lapPitch, int32_t x0, int32_t x1,
                           int32_t y0, int32_t y1, const uint8_t* coarse, int32_t coarsePitch,
                           int32_t coarseWidth, int32_t coarseHeight, uint32_t format);
int32_t RT31SynthesisBlock_U8_Arm(uint8_t* lap, int32_t lapPitch, int32_t x0, int32_t x1,
                                  int32_t y0, int32_t y1, const uint8_t* coarse,
                                  int32_t coarsePitch, int32_t coarseWidth, int32_t coarseHeight);
int32_t RT31SynthesisBlock_U8_C(uint8_t* lap, int32_t lapPitch, int32_t x0, int32_t x1,
                                int32_t y0, int32_t y1, const uint8_t* coarse,
                                int32_t coarsePitch, int32_t coarseWidth, int32_t coarseHeight);

// Rectangles {x0, y0, x1, y1} in image coordinates: srcRect is what src holds
// (src at its first sample), region what to produce, dstOrigin the image point
// of dst's sample (0, 0).
int32_t RT31ReduceRect(MMemMgr mem, const uint8_t* src, const Rect* srcRect, int32_t srcPitch,
                       const Rect* region, uint8_t* dst, const Point* dstOrigin, int32_t dstPitch,
                       uint32_t format);
int32_t RT31ExpandRect(uint8_t* dst, const Point* dstOrigin, int32_t dstPitch, const Rect* region,
                       const uint8_t* src, const Rect* srcRect, int32_t srcPitch,
                       uint32_t format);

// Between two chained blocks; clip non-zero cuts each block to its own image.
int32_t RT31CB_Reduce(MMemMgr mem, const RT31ChainBlock* fine, RT31ChainBlock* coarse,
                      int32_t clip);
int32_t RT31CB_Expand(const RT31ChainBlock* coarse, RT31ChainBlock* fine, int32_t clip);

#ifdef __cplusplus
}
#endif

#endif
