// Luminance reduce and masked expand between a full-resolution image and a
// half-resolution chained block, without copying the image's luma first. Packed
// 4:2:2 images (YUYV, UYVY, Y1VY0U) are read and written in place, luma bytes
// only; planar images use the luma plane and the generic 8-bit kernels.
//
// The weight mask holds one 8-bit value m per cell of cellWidth x cellHeight
// full-resolution pixels; m is the weight of the expanded value in 1/256 units.
// Packed images look the mask up with cells centred on multiples of the cell
// size, planar images with cells starting at the rectangle's origin.
#ifndef FACELIB_BASE_RT31_PACKED_H
#define FACELIB_BASE_RT31_PACKED_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_block.h"
#include "rt31_image.h"
#include "rt31_mask.h"

#ifdef __cplusplus
extern "C" {
#endif

// Fills the part of the block inside its (half-resolution) image from the
// image's luma, then mirror-fills the margins around it. 0; -101 for an
// unsupported image format; -2 when the block's buffer, the image's buffer or
// the block's image size (more than half the image, rounded up) does not fit.
int32_t RT31ReduceYBlock(MMemMgr mem, RT31ChainBlock* block, const RT31_OFFSCREEN* image);
// Blends the 2x expansion of the block's valid part into the image's luma under
// the mask (its lWidth x lHeight cells must cover every cell the rectangle
// reaches; rcMask is not used). 0; -101 for an unsupported image format; -2 for
// a cell size below 1, a null or too small mask, or a block buffer that does not
// hold its shape. The rectangle is cut to the image (to even sizes on packed
// images, whose 2 x 2 groups must lie inside).
int32_t RT31ExpandYBlock(RT31_OFFSCREEN* image, const RT31ChainBlock* block, int32_t cellWidth,
                         int32_t cellHeight, const ImgMask* mask);

// Output rectangle in half-resolution coordinates, dst addressed in the same
// coordinates; imagePitch in bytes. Taps outside the image take the centre sample.
int32_t RT31ReduceYBlock_YUYV(const uint8_t* image, int32_t imagePitch, int32_t imageWidth,
                              int32_t imageHeight, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                              uint8_t* dst, int32_t dstPitch);
int32_t RT31ReduceYBlock_UYVY(const uint8_t* image, int32_t imagePitch, int32_t imageWidth,
                              int32_t imageHeight, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                              uint8_t* dst, int32_t dstPitch);
int32_t RT31ReduceYBlock_Y1VY0U(const uint8_t* image, int32_t imagePitch, int32_t imageWidth,
                                int32_t imageHeight, int32_t x0, int32_t x1, int32_t y0,
                                int32_t y1, uint8_t* dst, int32_t dstPitch);
// Interior parts: every tap inside the image; two output rows and four outputs
// per step from words of two 16-bit lanes.
int32_t RT31ReduceYBlock_YUYV_ARM(const uint8_t* image, int32_t imagePitch, int32_t imageWidth,
                                  int32_t imageHeight, int32_t x0, int32_t x1, int32_t y0,
                                  int32_t y1, uint8_t* dst, int32_t dstPitch);
int32_t RT31ReduceYBlock_UYVY_ARM(const uint8_t* image, int32_t imagePitch, int32_t imageWidth,
                                  int32_t imageHeight, int32_t x0, int32_t x1, int32_t y0,
                                  int32_t y1, uint8_t* dst, int32_t dstPitch);
int32_t RT31ReduceYBlock_Y1VY0U_ARM(const uint8_t* image, int32_t imagePitch, int32_t imageWidth,
                                    int32_t imageHeight, int32_t x0, int32_t x1, int32_t y0,
                                    int32_t y1, uint8_t* dst, int32_t dstPitch);

// Rectangle in full-resolution coordinates, src addressed in half-resolution
// coordinates with srcWidth x srcHeight its end (taps past it repeat the last
// sample); mask with maskPitch bytes per row of cells.
int32_t RT31ExpandYBlock_YUYV(uint8_t* image, int32_t imagePitch, int32_t x0, int32_t x1,
                              int32_t y0, int32_t y1, const uint8_t* src, int32_t srcPitch,
                              int32_t srcWidth, int32_t srcHeight, const uint8_t* mask,
                              int32_t maskPitch, int32_t cellWidth, int32_t cellHeight);
int32_t RT31ExpandYBlock_UYVY(uint8_t* image, int32_t imagePitch, int32_t x0, int32_t x1,
                              int32_t y0, int32_t y1, const uint8_t* src, int32_t srcPitch,
                              int32_t srcWidth, int32_t srcHeight, const uint8_t* mask,
                              int32_t maskPitch, int32_t cellWidth, int32_t cellHeight);
int32_t RT31ExpandYBlock_Y1VY0U(uint8_t* image, int32_t imagePitch, int32_t x0, int32_t x1,
                                int32_t y0, int32_t y1, const uint8_t* src, int32_t srcPitch,
                                int32_t srcWidth, int32_t srcHeight, const uint8_t* mask,
                                int32_t maskPitch, int32_t cellWidth, int32_t cellHeight);
// Interior parts: whole cells, cell by cell, groups of 8 pixels per row pair.
int32_t RT31ExpandYBlock_YUYV_ARM(uint8_t* image, int32_t imagePitch, int32_t x0, int32_t x1,
                                  int32_t y0, int32_t y1, const uint8_t* src, int32_t srcPitch,
                                  int32_t srcWidth, int32_t srcHeight, const uint8_t* mask,
                                  int32_t maskPitch, int32_t cellWidth, int32_t cellHeight);
int32_t RT31ExpandYBlock_UYVY_ARM(uint8_t* image, int32_t imagePitch, int32_t x0, int32_t x1,
                                  int32_t y0, int32_t y1, const uint8_t* src, int32_t srcPitch,
                                  int32_t srcWidth, int32_t srcHeight, const uint8_t* mask,
                                  int32_t maskPitch, int32_t cellWidth, int32_t cellHeight);
int32_t RT31ExpandYBlock_Y1VY0U_ARM(uint8_t* image, int32_t imagePitch, int32_t x0, int32_t x1,
                                    int32_t y0, int32_t y1, const uint8_t* src, int32_t srcPitch,
                                    int32_t srcWidth, int32_t srcHeight, const uint8_t* mask,
                                    int32_t maskPitch, int32_t cellWidth, int32_t cellHeight);
// Planar luma plane: cells from (x0, y0); m <= 5 untouched, m >= 250 replaced.
int32_t RT31ExpandBlockByMask(uint8_t* image, int32_t imagePitch, int32_t x0, int32_t x1,
                              int32_t y0, int32_t y1, const uint8_t* src, int32_t srcPitch,
                              int32_t srcWidth, int32_t srcHeight, const uint8_t* mask,
                              int32_t maskPitch, int32_t cellWidth, int32_t cellHeight);

#ifdef __cplusplus
}
#endif

#endif
