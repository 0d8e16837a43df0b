// Helpers of the lip-mask builders: the middle line of an open mouth's gap and the
// zero pixel nearest to the centre of a plane.
#ifndef FACELIB_MAKEUP_BASE_VFM_MOUTH_H
#define FACELIB_MAKEUP_BASE_VFM_MOUTH_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// line: one row (relative to the mask's top) per mask column; untraced columns keep
// their value. keys: lip key points, 0 the left and 2 the right mouth corner.
void _TraceMouthLine(int32_t* line, const AreaMask* mask, const Point* keys);
Point* _FindSeedNearCentre(Point* out, const uint8_t* plane, int32_t pitch, int32_t width, int32_t height);

#ifdef __cplusplus
}
#endif

#endif
