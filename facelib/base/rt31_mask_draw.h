// Drawing into 8-bit masks: straight lines and the staircase outline that joins
// the extreme object pixels of a mask's working rectangle.
#ifndef FACELIB_BASE_RT31_MASK_DRAW_H
#define FACELIB_BASE_RT31_MASK_DRAW_H

#include <stdint.h>

#include "rt31_mask.h"

#ifdef __cplusplus
extern "C" {
#endif

// Every pixel on the line from (x0, y0) to (x1, y1), both ends included, becomes
// pfnNew(pixel, value), or value without pfnNew. Coinciding points draw nothing.
void RT31MaskDrawLine(uint8_t* pData, int32_t lPitch, int32_t x0, int32_t y0, int32_t x1,
                      int32_t y1, RT31MaskPixelFn pfnNew, uint32_t value);

// Object pixels: pfnMatch(pixel, matchValue) non-zero, or pixel == matchValue.
// Draws the outline joining the extreme object pixels inside rcMask with
// pfnNew(pixel, newValue), or newValue; a rectangle without object pixels is left
// unchanged.
void RT31MaskConvex(ImgMask* pMask, RT31MaskPixelFn pfnMatch, uint32_t matchValue,
                    RT31MaskPixelFn pfnNew, uint32_t newValue);

#ifdef __cplusplus
}
#endif

#endif
