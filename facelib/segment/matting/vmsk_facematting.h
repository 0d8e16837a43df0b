// Face matting of a still image: shape prior and signed distance, initial
// region, probable-face ellipse, graph cut, smoothing, region filter, hole
// filling and closing, with a soft alpha above the eyes of YUYV still images.
#ifndef FACELIB_SEGMENT_MATTING_VMSK_FACEMATTING_H
#define FACELIB_SEGMENT_MATTING_VMSK_FACEMATTING_H

#include "vmsk_engine.h"
#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// img: code 16 or 33; mask: 8-bit of the image's size. mode 0: still image,
// otherwise the video worker's first frame (binary result).
int32_t vfvideomskd_Facematting_Img(MMemMgr mem, const InteriorImg* img, const FaceRec* face,
                                    MyImg* mask, int32_t mode);
int32_t CircleBy16Pts(const Point* points16, Point* centre, int32_t* radius);
// ellipse: three points (axis ends 0 and 2, the other semi-axis's end 1);
// -4002 when points 12 and 13 coincide.
int32_t EllipseBy16Pts(const Point* points16, Point* ellipse, float a, float b);

#ifdef __cplusplus
}
#endif

#endif
