// 8-bit masks of the common imaging layer: the mask record with its working
// rectangle, life cycle, copies, bounding boxes, set operations between masks,
// fills and seed fills, rescaling and morphology.
#ifndef FACELIB_BASE_RT31_MASK_H
#define FACELIB_BASE_RT31_MASK_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_image.h"
#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// rcMask is the working rectangle in mask coordinates (right and bottom
// exclusive): the part that fills, set operations and labelling look at.
typedef struct {
  uint8_t* pData;
  int32_t lPitch;  // bytes from one row to the next
  int32_t lWidth;
  int32_t lHeight;
  Rect rcMask;
} ImgMask;

// Pixel callbacks get (pixel value, reference value). A match callback reports a
// match with a non-zero result; a value callback returns the byte to store.
typedef uint32_t (*RT31MaskPixelFn)(uint32_t pixel, uint32_t ref);

// Life cycle and plain operations.
// lPitch = RT31JMemLength(lWidth), pixels not initialised, rcMask {0, 0, 0, 0}.
// 0, -201 when the buffer cannot be allocated, -2 for a size <= 0 or one whose
// byte count does not fit 32 bits; on failure only pData (null) is written.
int32_t RT31MaskCreate(MMemMgr hMemMgr, ImgMask* pMask, int32_t lWidth, int32_t lHeight);
void RT31MaskRelease(MMemMgr hMemMgr, ImgMask* pMask);
void RT31MaskSet(ImgMask* pMask, uint8_t value);
// -102 when the sizes differ; copies pixels and then rcMask.
int32_t RT31MaskCpy(const ImgMask* pSrc, ImgMask* pDst);
// Gray interior image over the mask's pixels (other image words untouched).
void RT31Mask2Img(const ImgMask* pMask, RT31_OFFSCREEN* pImg);
// Nearest-neighbour rescale into the whole destination; -2 for a null or empty mask.
int32_t RT31MaskZoomOut(const ImgMask* pSrc, ImgMask* pDst);
// Low 16 bits: first index with a value >= lThresh (lCount when none); high 16
// bits: last such index + 1 (0 when none).
uint32_t RT31MaskLineRange(const uint8_t* pRow, int32_t lCount, int32_t lThresh);

// Bounding boxes.
// rcMask = box of the non-zero pixels; right and bottom at most lWidth - 1 and
// lHeight - 1; {0, 0, 0, 0} when every pixel is 0.
void RT31MaskRange(ImgMask* pMask);
// Box of the pixels different from bg, offset by rcMask's corner.
void RT31MaskValidRect(Rect* pOut, const ImgMask* pMask, uint8_t bg);

// Set operations on masks of one size; pDst may be pA or pB. 0 or -102.
int32_t RT31MaskIntersect(const ImgMask* pA, const ImgMask* pB, ImgMask* pDst);
int32_t RT31MaskUnion(const ImgMask* pA, const ImgMask* pB, ImgMask* pDst);
int32_t RT31MaskSub(const ImgMask* pA, const ImgMask* pB, ImgMask* pDst);

// Fills inside rcMask. Without pfnMatch a pixel matches when it equals
// matchValue; without pfnNew it receives newValue.
int32_t RT31MaskFill(ImgMask* pMask, RT31MaskPixelFn pfnMatch, uint32_t matchValue,
                     RT31MaskPixelFn pfnNew, uint32_t newValue);
void RT31MaskFill_Spec(ImgMask* pMask, uint8_t oldValue, uint8_t newValue);
// 4-neighbour fill from the seed (mask coordinates); rcMask becomes the box of
// the changed pixels. Returns the number of pixels changed.
int32_t RT31MaskFillBySeed(MMemMgr hMemMgr, ImgMask* pMask, int32_t lSeedX, int32_t lSeedY,
                           RT31MaskPixelFn pfnMatch, uint32_t matchValue, RT31MaskPixelFn pfnNew,
                           uint32_t newValue);
// Scan-line fill of the 4-connected area of oldValue holding the seed (mask
// coordinates) with newValue, on the caller's stack of lStackWords words; spans
// that do not fit are not followed. rcMask becomes the box of the filled pixels.
int32_t RT31MaskFillBySeed_ScanLine_Spec(ImgMask* pMask, int32_t lSeedX, int32_t lSeedY,
                                         uint8_t oldValue, uint8_t newValue, uint32_t* pStack,
                                         int32_t lStackWords);

// Morphology over (2 * (lSize / 2) + 1)-square windows; pSrc and pDst may be the
// same mask (hMemMgr then gives a temporary copy). 0, -102 or -201.
int32_t RT31MaskErode(MMemMgr hMemMgr, const ImgMask* pSrc, ImgMask* pDst, int32_t lSize);
int32_t RT31MaskDilate(MMemMgr hMemMgr, const ImgMask* pSrc, ImgMask* pDst, int32_t lSize);
// Erosion by a cross of arm r; a border ring of width r becomes 0. 0, -2, -102 or -201.
int32_t RT31MaskErod_Cross(MMemMgr hMemMgr, const ImgMask* pSrc, ImgMask* pDst, int32_t r);

#ifdef __cplusplus
}
#endif

#endif
