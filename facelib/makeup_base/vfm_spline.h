// Interpolating cubic curves through key points (chord-length Hermite spline), and
// the control-point warp of images by moving least squares or a thin-plate spline.
#ifndef FACELIB_MAKEUP_BASE_VFM_SPLINE_H
#define FACELIB_MAKEUP_BASE_VFM_SPLINE_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Curve through n >= 2 key points, about one sample every four pixels, each
// coordinate multiplied by `scale`. 0, or -201 with the curve left empty.
int32_t CreateBSpline(MMemMgr hMem, const Point* points, int32_t n, FeatureCurve* curve, int32_t scale);
// Ten Jacobi sweeps over a tridiagonal system; the solution replaces rhs. 0 or -201.
int32_t vfmSolveTridiagonal(MMemMgr hMem, const float* sub, const float* main, const float* super, float* rhs,
                            int32_t n);

// Warp modes: 0 affine, 1 similarity, 2 rigid moving least squares, 3 thin-plate spline.
enum { VFM_DEFORM_AFFINE = 0, VFM_DEFORM_SIMILARITY = 1, VFM_DEFORM_RIGID = 2, VFM_DEFORM_TPS = 3 };

// Creates `dst` in the source's format (BGR, RGB or gray), filled with `fill`, and
// warps the source so that p[i] lands on q[i]; `topLeft` receives dst's position in
// the target space. 0, -101 (format, nothing created), -201 (nothing left
// allocated), -2 (no finite target box); other modes return 0 and do nothing.
int32_t vfmDeformation(MMemMgr hMem, const InteriorImg* src, InteriorImg* dst, Point* topLeft, const Point* p,
                       const Point* q, int32_t n, int32_t fill, int32_t mode);

#ifdef __cplusplus
}
#endif

#endif
