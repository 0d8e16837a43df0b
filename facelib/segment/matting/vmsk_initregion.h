// Initial face region: a half ellipse through the feature points, or a
// parabolic cap in the face rectangle, cleaned by its own colour Gaussian and
// grown towards the top of the head and the neck.
#ifndef FACELIB_SEGMENT_MATTING_VMSK_INITREGION_H
#define FACELIB_SEGMENT_MATTING_VMSK_INITREGION_H

#include "vmsk_engine.h"
#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// img: code 16, 32 or 33; mask: 8-bit, the image's size, overwritten with 0/255.
int32_t vfvideomskd_Init_Face_Rgn(MMemMgr mem, const InteriorImg* img, const FaceRec* face,
                                  MyImg* mask);

#ifdef __cplusplus
}
#endif

#endif
