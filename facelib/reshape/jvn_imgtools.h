// Image helpers of the reshaping module: box and Gaussian blurs, bilinear
// resizers, polygon bounding box and fill, and the brightness table.
#ifndef FACELIB_RESHAPE_JVN_IMGTOOLS_H
#define FACELIB_RESHAPE_JVN_IMGTOOLS_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_types.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

// Entry points for pixel helpers that work on caller-owned buffers. The blurs return 1 on success
// and 0 on refusal or lack of memory, while the resizers return JVN_OK or an error code. Scratch
// memory comes from the manager passed in and is released before the call returns.
uint32_t vdlBoxBlurA(MMemMgr mm, const uint8_t* source, int32_t width, int32_t height, int32_t pitch,
                     uint32_t format, uint8_t* destination, int32_t left, int32_t top, int32_t right,
                     int32_t bottom);
uint32_t vdlGaussianBlurA(MMemMgr mm, const uint8_t* source, int32_t width, int32_t height, int32_t pitch,
                          uint32_t format, uint8_t* destination, int32_t size);
int32_t jvnImageResize_BL(MMemMgr mm, const VSVL_OFFSCREEN* source, uint8_t* destination,
                          int32_t destinationWidth, int32_t destinationHeight, int32_t destinationPitch);
int32_t ImageResize_BL_ToBGR24(MMemMgr mm, const VSVL_OFFSCREEN* source, uint8_t* destination,
                               int32_t destinationWidth, int32_t destinationHeight, int32_t destinationPitch);
int32_t ImageResize_BL_Y(MMemMgr mm, const VSVL_OFFSCREEN* source, uint8_t* destination,
                         int32_t destinationWidth, int32_t destinationHeight, int32_t destinationPitch);
// Box: left, top, right, bottom (inclusive bounds of the vertices).
void vsfPolyBBox(const Point* vertices, int32_t count, Rect* out);
// edgeBuffer needs room for one entry per vertex. Unlike the bounds from vsfPolyBBox, the right
// and bottom of box are exclusive here.
int32_t vsfPolyFill(uint8_t* mask, int32_t pitch, const Rect* box, const Point* vertices, int32_t count,
                    int32_t* edgeBuffer, uint8_t value, uint8_t threshold);
// table receives 256 bytes, one for each input value.
void CalcLightTable(int32_t level, int32_t contrast, uint8_t* table);

#ifdef __cplusplus
}
#endif

#endif
