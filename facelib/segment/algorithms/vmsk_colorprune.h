// Pruning and growing a mask by the colour statistics of its own 255 pixels:
// a 32 x 32 x 32 region histogram or per-channel Gaussians.
#ifndef FACELIB_SEGMENT_ALGORITHMS_VMSK_COLORPRUNE_H
#define FACELIB_SEGMENT_ALGORITHMS_VMSK_COLORPRUNE_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t vfvideomskd_ExtendRegion_ByHistgram(MMemMgr mem, const MyImg* img, MyImg* mask);
int32_t vfvideomskd_RemoveRegion_ByHistgram(MMemMgr mem, const MyImg* img, MyImg* mask, int32_t level);
int32_t vfvideomskd_RemoveLocalRegion_ByHistgram(MMemMgr mem, const MyImg* img, MyImg* mask, int32_t x0,
                                                 int32_t x1, int32_t level);
int32_t vfvideomskd_RemoveReg_byGauss_BGR(const MyImg* img, MyImg* mask);
int32_t vfvideomskd_RemoveReg_byGauss_YUV(const MyImg* img, MyImg* mask, int32_t level);
int32_t vfvideomskd_RemoveRegion_ByGauss(const MyImg* img, MyImg* mask, int32_t level);
int32_t vfvideomskd_ExtendRegionLocal_ByGauss(const MyImg* img, MyImg* mask, int32_t k, const Rect* face);

#ifdef __cplusplus
}
#endif

#endif
