// Graph-cut separation of a face region from its background: every pixel of a
// still working image, or the unknown band of a video frame, becomes a node.
#ifndef FACELIB_SEGMENT_MATTING_VMSK_GRABCUT_H
#define FACELIB_SEGMENT_MATTING_VMSK_GRABCUT_H

#include "vmsk_greyhist.h"
#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// labels: 255 sure foreground, 1..254 probable (the value weights the pixel),
// 0 background; out (may be labels) gets 255 or 0. dist (32-bit signed
// distances to the prior region) is read for YUYV images only.
int32_t vfvideomskd_Grabcuts_Img(MMemMgr mem, const InteriorImg* img, const MyImg* labels,
                                 MyImg* out, const MyImg* dist);
// trimap: 255 foreground, 128 unknown, 0 background; only the unknown pixels
// are decided, by the colour model.
int32_t vfvideomskd_Grabcuts_video(MMemMgr mem, const InteriorImg* img, const MyImg* trimap,
                                   const FgBgHist* model, MyImg* out);

#ifdef __cplusplus
}
#endif

#endif
