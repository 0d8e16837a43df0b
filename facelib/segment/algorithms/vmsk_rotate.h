// Rotated sizes, nearest-neighbour rotation with a position map, back-mapping
// with a small hole fill, quarter turns and their dispatcher.
#ifndef FACELIB_SEGMENT_ALGORITHMS_VMSK_ROTATE_H
#define FACELIB_SEGMENT_ALGORITHMS_VMSK_ROTATE_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t vfvideomskd_GetRolledSize(int32_t width, int32_t height, int32_t angle, int32_t* rolledWidth,
                                  int32_t* rolledHeight);
// *dst and *map are released first when set; map is 32-bit, 2 channels, of the
// source size: for each source pixel the rotated position that sampled it.
int32_t vfvideomskd_RotateImgClockwise(MMemMgr mem, const MyImg* src, int32_t angle, MyImg** dst,
                                       MyImg** map);
int32_t vfvideomskd_ReRotateImg(MMemMgr mem, const MyImg* map, const MyImg* rotated, MyImg** out);
int32_t vfvideomskd_rotate_clockwise_90(MMemMgr mem, const MyImg* src, MyImg** dst);
int32_t vfvideomskd_rotate_clockwise_180(MMemMgr mem, const MyImg* src, MyImg** dst);
int32_t vfvideomskd_rotate_unclockwise_90(MMemMgr mem, const MyImg* src, MyImg** dst);
int32_t vfvideomskd_RotateImg(MMemMgr mem, const MyImg* src, int32_t angle, MyImg** dst, MyImg** map,
                              int32_t tolerance);

#ifdef __cplusplus
}
#endif

#endif
