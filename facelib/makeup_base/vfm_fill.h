// Region operations on 8-bit masks: seed fills, the fill of all qualifying bytes, the
// extreme-point outline, lines in 8-bit planes, hole filling, and the erosion and
// dilation of a mask copy.
#ifndef FACELIB_MAKEUP_BASE_VFM_FILL_H
#define FACELIB_MAKEUP_BASE_VFM_FILL_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// A byte p qualifies when test(p, reference) is non-zero (p == reference without a
// test); it gets the low byte of valueFn(p) (of value without a value callback).
int32_t vfmMaskFill(ImgMask* mask, const void* unused, VfmTestFunc test, uint32_t reference, VfmValueFunc valueFn,
                    uint32_t value);
int32_t vfmMaskFillBySeed(MMemMgr hMem, const ImgMask* src, ImgMask* dst, Rect* rect, int32_t seedX, int32_t seedY,
                          VfmTestFunc test, uint32_t reference, VfmValueFunc valueFn, uint32_t value);
int32_t vfmMaskFillBySeedEx(MMemMgr hMem, const ImgMask* src, ImgMask* dst, Rect* rect, const ImgMask* limit,
                            int32_t seedX, int32_t seedY, VfmTestFunc test, uint32_t reference, VfmValueFunc valueFn,
                            uint32_t value);
void vfmMaskConvex(ImgMask* mask, VfmTestFunc test, uint32_t reference, VfmValueFunc valueFn, uint32_t value);
void vfmMaskDrawLine(uint8_t* plane, int32_t pitch, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     VfmValueFunc valueFn, uint32_t value);
int32_t vfmMaskErode(MMemMgr hMem, const ImgMask* src, ImgMask* dst, int32_t radius);
int32_t vfmMaskDilate(MMemMgr hMem, const ImgMask* src, ImgMask* dst, int32_t radius);

// Lines into an 8-bit plane; pixels outside the plane are not written.
void vfmDrawLineInGray(uint8_t* plane, int32_t pitch, int32_t width, int32_t height, const Point* p0,
                       const Point* p1, uint32_t value, int32_t halfWidth);
void vfmDrawFloatLineInGray(uint8_t* plane, int32_t pitch, int32_t width, int32_t height, const Point* p0,
                            const Point* p1, int32_t scale, uint32_t value);
// Fills the qualifying regions not 4-connected to a zero border byte; 0 or -201.
int32_t vfmFillHollowInGray(MMemMgr hMem, uint8_t* plane, int32_t pitch, int32_t width, int32_t height,
                            VfmTestFunc test, uint32_t reference, uint32_t fillValue);

#ifdef __cplusplus
}
#endif

#endif
