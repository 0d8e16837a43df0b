// Placement of makeup models by three point pairs: the affine map the two triples
// fix, applied to points, rectangles, masks and images, and two curve-following
// variants for masks. Collinear source points give no map: the warps return -2 and
// the point and rectangle maps return their input.
#ifndef FACELIB_MAKEUP_BASE_VFM_DEFORM_H
#define FACELIB_MAKEUP_BASE_VFM_DEFORM_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// X = c0 x + c1 y + c2, Y = c3 x + c4 y + c5; 0, or -2 (coefficients unwritten) for
// collinear source points.
int32_t _GetAffineByThreePts(const Point* src, const Point* dst, float* coef);
void _NormalizeVector(float dx, float dy, float* c, float* s);
Point* vfmDeformPtByThreePts(Point* out, const Point* pt, const Point* src, const Point* dst);
Rect* vfmDeformRectByThreePts(Rect* out, const Rect* rect, const Point* src, const Point* dst);
// Modes: 3 shrinks the source first, 4 splats forward, any other warps directly.
int32_t vfmDeformMaskByThreePts(MMemMgr hMem, const AreaMask* src, const Point* srcPts, const Point* dstPts,
                                AreaMask* dst, VfmTestFunc combine, int32_t mode);
// Modes: 5 curve warp, 6 column-bending warp, any other the affine rectangle.
int32_t vfmCreateMaskByThreePts(MMemMgr hMem, const AreaMask* src, const Point* srcPts, const Point* dstPts,
                                AreaMask* out, int32_t mode, uint8_t fill);
int32_t _DeformMaskByThreePts_TPS(MMemMgr hMem, const AreaMask* src, const Point* srcPts, const Point* dstPts,
                                  AreaMask* out, uint8_t fill);
int32_t vfmDeformMskByThreePts_BSplin(MMemMgr hMem, const AreaMask* src, const Point* srcPts, const Point* dstPts,
                                      AreaMask* out, uint8_t fill, int32_t* scratch);
int32_t vfmDeformImgByThreePts(MMemMgr hMem, const InteriorImg* src, int32_t srcX, int32_t srcY, const Point* srcPts,
                               const Point* dstPts, InteriorImg* dst, int32_t dstX, int32_t dstY, VfmTestFunc combine,
                               int32_t mode);
void _DeformBGRImgByThreePts(const InteriorImg* src, int32_t srcX, int32_t srcY, const Point* srcPts,
                             const Point* dstPts, InteriorImg* dst, int32_t dstX, int32_t dstY);
int32_t vfmCreateImgByThreePts(MMemMgr hMem, const InteriorImg* src, const Rect* srcRect, const Point* srcPts,
                               const Point* dstPts, InteriorImg* out, Rect* outRect, uint32_t fill, int32_t mode);

#ifdef __cplusplus
}
#endif

#endif
