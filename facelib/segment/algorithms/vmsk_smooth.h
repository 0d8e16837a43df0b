// Box means through an integral image, smoothing of binary masks with
// re-binarisation, three-mode thresholds and ring-by-ring edge weakening.
#ifndef FACELIB_SEGMENT_ALGORITHMS_VMSK_SMOOTH_H
#define FACELIB_SEGMENT_ALGORITHMS_VMSK_SMOOTH_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t vfvideomskd_AverageFilter_Fast(MMemMgr mem, MyImg* img, int32_t r);
int32_t vfvideomskd_AverageFilterClr_Fast(MMemMgr mem, MyImg* img, int32_t r);
int32_t vfvideomskd_SmoothBinaryImg(MMemMgr mem, MyImg* mask, int32_t r, int32_t n, int32_t low,
                                    int32_t high);
// mode 0: 255 above t; 1: 0 at or below t; 2: both; other modes do nothing.
int32_t vfvideomskd_Thresh_Proces(const MyImg* src, MyImg* dst, int32_t t, int32_t mode);
// Ring 0 works on an empty image and so changes nothing; rings 1 .. n - 1
// weaken the pixels next to the previous ring's edge.
int32_t vfvideomskd_WeakenEdge(MMemMgr mem, MyImg* mask, int32_t r, int32_t n);

#ifdef __cplusplus
}
#endif

#endif
