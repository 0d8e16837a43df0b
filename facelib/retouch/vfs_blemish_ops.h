// Image operators of the deblemish working grid on 8-bit planes (first pixel,
// pitch in bytes, width, height): the face window, the luma reduction, masked
// edges, the mole template match, the soft threshold, morphology, exclusion
// shapes and resampling helpers.
#ifndef FACELIB_RETOUCH_VFS_BLEMISH_OPS_H
#define FACELIB_RETOUCH_VFS_BLEMISH_OPS_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_image.h"
#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The margin is about a tenth of the face width, then edges snap outward to multiples of 4 s. With
// s = 2 and margin 20, left 103 becomes 83, then 80. A right edge snapped past W falls back to W.
void RT31ExtendFaceRect(Rect* pOut, const Rect* pFace, int32_t W, int32_t H, int32_t s);
// Returns -101 for an unsupported format code and leaves pDst untouched; 0 on success.
int32_t RT31ReduceImg2YCh(const RT31_OFFSCREEN* pImage, uint8_t* pDst, int32_t lPitch, int32_t W, int32_t H);
void RT31Threshold(const uint8_t* pSrc, int32_t lSrcPitch, int32_t w, int32_t h, uint8_t* pDst, int32_t lDstPitch,
                   int32_t t);
// Writes 255 where pSrc equals value and leaves other pixels alone, so successive calls accumulate
// exclusions in pDst.
void RT31ExcludeCandidates(const uint8_t* pSrc, int32_t lSrcPitch, int32_t w, int32_t h, uint8_t* pDst,
                           int32_t lDstPitch, uint8_t value);
// Mode 0 is nearest sampling. The rounded-up step can overrun, hence the clamp: 5 rows to 13 gives
// step 27726, and row 12 maps to 5, clamped to 4. Equal sizes copy in any mode; otherwise other
// modes write nothing.
void RT31Resize(const uint8_t* pSrc, int32_t lSrcPitch, int32_t sw, int32_t sh, uint8_t* pDst, int32_t lDstPitch,
                int32_t dw, int32_t dh, int32_t lMode);
// Gradient map (or null) in 32-bit entries with its pitch in entries.
int32_t RT31SobelCannyByMask(MMemMgr hMemMgr, const uint8_t* pY, int32_t lPitch, const uint8_t* pMask,
                             int32_t lMaskPitch, uint8_t* pWeak, int32_t lWeakPitch, uint8_t* pEdge,
                             int32_t lEdgePitch, int32_t* pGrad, int32_t lGradPitch, int32_t w, int32_t h);
int32_t RT31MoleMatch(MMemMgr hMemMgr, const uint8_t* pY, int32_t lPitch, int32_t w, int32_t h, uint8_t* pWeak,
                      int32_t lWeakPitch, uint8_t* pOut, int32_t lOutPitch, int32_t r0, int32_t r1, int32_t step);
// Template of size K (ring values by distance from the centre) into pT (K x K).
void RT31FSpecial(int32_t K, uint8_t* pT);
// The growth threshold rises with the seed's value: a seed of 149 takes in a neighbour of 140,
// while one of 255 refuses 180.
int32_t RT31SoftThres(MMemMgr hMemMgr, uint8_t* pPlane, int32_t lPitch, int32_t w, int32_t h, int32_t* pStack,
                      int32_t lCapacity, int32_t high, int32_t low, int32_t base, uint8_t fill);
int32_t RT31Dilate(MMemMgr hMemMgr, uint8_t* pPlane, int32_t lPitch, int32_t w, int32_t h, int32_t kw, int32_t kh,
                   uint8_t value);
// Spreads value only onto 255 or itself. Other values survive in the interior but become 255
// within half a kernel of the border.
int32_t RT31Dilate_KeepOthers(MMemMgr hMemMgr, uint8_t* pPlane, int32_t lPitch, int32_t w, int32_t h, int32_t kw,
                              int32_t kh, uint8_t value);
int32_t RT31Erose(MMemMgr hMemMgr, uint8_t* pPlane, int32_t lPitch, int32_t w, int32_t h, int32_t kw, int32_t kh,
                  uint8_t value);
int32_t RT31vDistance1L(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void RT31vLineTo(uint8_t* pPlane, int32_t lPitch, int32_t w, int32_t h, uint8_t value, int32_t x1, int32_t y1,
                 int32_t x2, int32_t y2);
void RT31vFillMultiPolygon(uint8_t* pPlane, int32_t lPitch, int32_t w, int32_t h, const Point* pPts, int32_t n,
                           uint8_t value);
void RT31vFillCircle(uint8_t* pPlane, int32_t lPitch, int32_t w, int32_t h, int32_t cx, int32_t cy, int32_t r,
                     uint8_t value);
// pPts holds the axis ends, P0P2 and P1P3; coincident P0 and P2 draw nothing.
void RT31vFillEllipse(uint8_t* pPlane, int32_t lPitch, int32_t w, int32_t h, const Point* pPts, uint8_t value);
// Both outputs are required: if either is null, neither is written.
void RT31vPerpendPoint(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Point* pP, Point* pQ, int32_t d);
int32_t RT31vDistPt2Line(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Points sharing one x set the flag to 1 and leave slope and intercept unchanged.
int32_t RT31vFitLine(const Point* pPts, int32_t n, float* pSlope, float* pIntercept, int32_t* pFlag);
int32_t RT31GaussSmooth(MMemMgr hMemMgr, const uint8_t* pSrc, int32_t lSrcPitch, int32_t w, int32_t h,
                        uint8_t* pDst, int32_t lDstPitch);
// Bounds are inclusive; no match yields (w, h, 0, 0), so left > right marks an empty box.
void RT31ExtractValidRC(const uint8_t* pPlane, int32_t lPitch, int32_t w, int32_t h, Rect* pOut, uint8_t value);
void RT31Reduce(const uint8_t* pSrc, int32_t lSrcPitch, int32_t sw, int32_t sh, uint8_t* pDst, int32_t lDstPitch,
                int32_t dw, int32_t dh);
// Equal sizes copy every value, not just the given one.
void RT31MapToOrigin(const uint8_t* pMask, int32_t lPitch, int32_t sw, int32_t sh, uint8_t* pDst, int32_t lDstPitch,
                     int32_t dw, int32_t dh, uint8_t value);

#ifdef __cplusplus
}
#endif

#endif
