// Plane arithmetic of the common imaging layer on single 8-bit planes: threshold,
// resize, gain, saturating add and subtract, integral images, box smoothing and
// two selection helpers. Pitches in bytes; sample types 0x10, 0x110, 0x20.
#ifndef FACELIB_BASE_RT31_ARITH_H
#define FACELIB_BASE_RT31_ARITH_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t RT31ImgThresh(const uint8_t* pSrc, int32_t lSrcPitch, uint8_t* pDst, int32_t lDstPitch,
                      int32_t lWidth, int32_t lHeight, int32_t lThresh, int32_t lMode);
// lMode 0 nearest, 1 bilinear, 2 box peak and centre (shrinking only).
void GrayResize(const uint8_t* pSrc, int32_t lSrcPitch, int32_t lSrcWidth, int32_t lSrcHeight,
                uint8_t* pDst, int32_t lDstPitch, int32_t lDstWidth, int32_t lDstHeight,
                int32_t lMode);
// Gain lFactor in 1/256.
int32_t RT31ImgMulti(const void* pSrc, int32_t lSrcPitch, uint32_t srcType, void* pDst,
                     int32_t lDstPitch, uint32_t dstType, int32_t lWidth, int32_t lHeight,
                     int32_t lFactor);
// Unsigned plane plus signed plane into an unsigned plane.
int32_t RT31ImgAdd(const void* pA, int32_t lAPitch, uint32_t aType, const void* pB,
                   int32_t lBPitch, uint32_t bType, void* pDst, int32_t lDstPitch,
                   uint32_t dstType, int32_t lWidth, int32_t lHeight);
// Unsigned plane minus unsigned plane into a signed plane.
int32_t RT31ImgSubtract(const void* pA, int32_t lAPitch, uint32_t aType, const void* pB,
                        int32_t lBPitch, uint32_t bType, void* pDst, int32_t lDstPitch,
                        uint32_t dstType, int32_t lWidth, int32_t lHeight);
void RT31ImgAdd_U8_I8_U8_ARM(const uint8_t* pA, int32_t lAPitch, const int8_t* pB,
                             int32_t lBPitch, uint8_t* pDst, int32_t lDstPitch, int32_t lWidth,
                             int32_t lHeight);
void RT31ImgSubtract_U8_U8_I8_ARM(const uint8_t* pA, int32_t lAPitch, const uint8_t* pB,
                                  int32_t lBPitch, int8_t* pDst, int32_t lDstPitch,
                                  int32_t lWidth, int32_t lHeight);
void RT31ImgMultiConst_I8_ARM(const int8_t* pSrc, int32_t lSrcPitch, int8_t* pDst,
                              int32_t lDstPitch, int32_t lWidth, int32_t lHeight,
                              int32_t lFactor);
// (height + 1) x (width + 1) tables, pitch in entries; pSqSum may be null.
void RT31Integral_UINT32(const void* pSrc, int32_t lSrcPitch, uint32_t srcType, uint32_t* pSum,
                         uint32_t* pSqSum, int32_t lSumPitch, int32_t lWidth, int32_t lHeight);
void RT31Integral(const void* pSrc, int32_t lSrcPitch, uint32_t srcType, uint16_t* pSum16,
                  uint32_t* pSqSum, int32_t lSumPitch, int32_t lWidth, int32_t lHeight);
// lN x lN box mean; source and destination may be the same plane.
int32_t RT31SmoothBlock(MMemMgr hMemMgr, const void* pSrc, int32_t lSrcPitch, uint32_t srcType,
                        void* pDst, int32_t lDstPitch, uint32_t dstType, int32_t lWidth,
                        int32_t lHeight, int32_t lN);
// Element of rank lCount / 2 (array reordered); (u32)-1 for another type.
uint32_t RT31FindMidian(void* pArray, int32_t lCount, uint32_t type);
uint32_t RT31FindMaxIndex(const void* pHist, int32_t lCount, uint32_t type);

#ifdef __cplusplus
}
#endif

#endif
