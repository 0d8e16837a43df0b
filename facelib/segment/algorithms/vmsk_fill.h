// Discs, ellipses, half shapes and polygons drawn into 8-bit masks, with a
// constant value or one that weakens with the distance.
#ifndef FACELIB_SEGMENT_ALGORITHMS_VMSK_FILL_H
#define FACELIB_SEGMENT_ALGORITHMS_VMSK_FILL_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Three-point shapes: p[0] and p[2] end one axis, p[1] ends the other
// semi-axis and marks the side of the half shapes.
int32_t vfvideomskd_FillCircle(MyImg* mask, const Point* centre, int32_t r, uint8_t value);
int32_t vfvideomskd_FillCircleHalf(MyImg* mask, const Point* p, uint8_t value);
int32_t vfvideomskd_FillEllipseHalf(MyImg* mask, const Point* p, uint8_t value);
int32_t vfvideomskd_FillEllipse(MyImg* mask, const Point* p, uint8_t value);
int32_t vfvideomskd_FillCircleHalf_Weaken(MyImg* mask, const Point* p, uint8_t value, Rect* outRect);
int32_t vfvideomskd_FillEllipseHalf_Weaken(MyImg* mask, const Point* p, uint8_t value, Rect* outRect);
int32_t vfvideomskd_FillCircle_Weaken(MyImg* mask, const Point* centre, int32_t qx, int32_t qy,
                                      int32_t r, uint8_t value);
int32_t vfvideomskd_FillCircle_Weaken2(MyImg* mask, const Point* centre, const Point* p,
                                       const Point* q, int32_t r, uint8_t value);
// Even-odd fill clipped to clip; rows are data + y * pitch.
int32_t vfvideomskd_FillPolyRgn(MMemMgr mem, uint8_t* data, int32_t pitch, const Rect* clip,
                                const Point* pts, int32_t count, uint8_t value);

#ifdef __cplusplus
}
#endif

#endif
