// Marks the pixels of a rectangle whose colour lies within a per-channel
// tolerance of a reference colour.
#ifndef FACELIB_SEGMENT_SKINEXTRACT_VMSK_COLORBOX_H
#define FACELIB_SEGMENT_SKINEXTRACT_VMSK_COLORBOX_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// box: reference of channels 0, 1, 2, then their squared tolerances. The
// rectangle is clipped to the image and the mask.
int32_t vfvideomskd_MarkColorBox(const InteriorImg* image, const Rect* rect, const int32_t* box,
                                 MyImg* mask);
int32_t vfvideomskd_MarkColorBox_YUYV(const InteriorImg* image, const Rect* rect,
                                      const int32_t* box, MyImg* mask);

#ifdef __cplusplus
}
#endif

#endif
