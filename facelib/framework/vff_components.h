// Calls into the still-image detector and the feature detector, in files of their
// own: their headers declare records that clash with the library's.
#ifndef FACELIB_FRAMEWORK_VFF_COMPONENTS_H
#define FACELIB_FRAMEWORK_VFF_COMPONENTS_H

#include <stdint.h>

#include "mmem.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

// Still-image detection with an engine made for this call: up to `limit` faces as
// {left, top, right, bottom} quadruples and orientation codes 1 to 12.
int32_t vffStillDetect(MMemMgr hMem, VSVL_OFFSCREEN* image, int32_t scale, int32_t limit, int32_t* rects,
                       int32_t* codes, int32_t* count);
// Four key points (eye centres, mouth corners) of one face of a frame in the makeup
// coding; the frame's code is mapped to the feature detector's.
int32_t vffFeatureDetect(MMemMgr hMem, const VSVL_OFFSCREEN* makeupFrame, const int32_t rect[4], int32_t orientation,
                         int32_t* points);

#ifdef __cplusplus
}
#endif

#endif
