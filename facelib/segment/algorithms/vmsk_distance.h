// Signed city-block distance to a region's boundary, the 95-to-16 point
// reduction, boundary bands, neighbour similarity and local deviation images,
// and the centre, spread and boundary distance of a region.
#ifndef FACELIB_SEGMENT_ALGORITHMS_VMSK_DISTANCE_H
#define FACELIB_SEGMENT_ALGORITHMS_VMSK_DISTANCE_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VMSK_DIST_INF = 1 << 30 };

// dist: 0 on the boundary of the pixels equal to value, negative inside,
// positive outside; VMSK_DIST_INF everywhere when there is no such pixel.
int32_t vfvideomskd_CalcSignedDistance(const MyImg* mask, MyImg* dist, int32_t value);
int32_t vfvideomskd_Trans95ptsTo16pts(const Point* pts95, Point* pts16, int32_t width, int32_t height);
// dst is addressed with the source pitch.
int32_t vfvideomskd_MskBandRegion(const ImgMask* src, ImgMask* dst, int32_t r, uint8_t v, uint8_t f);
int32_t vfvideomskd_MskBandRegion_loc(const ImgMask* src, ImgMask* dst, const Rect* rect, int32_t r,
                                      uint8_t v, uint8_t f);
// Statistic images are addressed with their own channel count (4 and 3).
int32_t vfvideomskd_Get_Gradient(const MyImg* img, MyImg* out);
int32_t vfvideomskd_Get_variance(const MyImg* img, const MyImg* ref, MyImg* out, int32_t r);
int32_t vfvideomskd_Get_local_variance(const MyImg* img, const MyImg* ref, const MyImg* mask,
                                       MyImg* out, int32_t r);
int32_t vfvideomskd_CalcuCentrScale(const MyImg* mask, Point* centre, int32_t* scale, int32_t value);
int32_t vfvideomskd_CalcuCentrRadius(const MyImg* mask, Point* centre, int32_t* radius, int32_t value);

#ifdef __cplusplus
}
#endif

#endif
