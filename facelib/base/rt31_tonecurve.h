// Mask-weighted tone curves of the common imaging layer: a 256-entry table drawn
// from a quadratic Bezier curve, and two block operations that blend a
// brightening or darkening curve into an 8-bit block with a per-sample weight
// interpolated bilinearly from a coarse mask (one value per lScale x lScale
// samples; rcMask is the block's valid part in mask cells).
#ifndef FACELIB_BASE_RT31_TONECURVE_H
#define FACELIB_BASE_RT31_TONECURVE_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_block.h"
#include "rt31_mask.h"
#include "rt31_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Curve through the control points (x0, y0), (x1, y1), (x2, y2); entries the
// curve does not reach are interpolated. 0, -2 for a null table, -201.
int32_t RT31CurveLUT(MMemMgr hMemMgr, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                     int32_t y2, uint8_t* pLut);
// Of pDst only the buffer and pitch are used; it has pSrc's shape. Samples of
// cells that would lie outside the block buffer are not touched. lStrength 0 ..
// 256. 0 or the curve's result.
int32_t RT31Flt_Block_White(MMemMgr hMemMgr, const RT31BlockExt* pSrc, const ImgMask* pMask,
                            int32_t lScale, int32_t lStrength, RT31BlockExt* pDst);
// 0, -201 when a table cannot be allocated, or the curve's result.
int32_t RT31Flt_Block_Black(MMemMgr hMemMgr, const RT31BlockExt* pSrc, const ImgMask* pMask,
                            int32_t lScale, int32_t lStrength, RT31BlockExt* pDst);

#ifdef __cplusplus
}
#endif

#endif
