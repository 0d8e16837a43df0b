// Pixel-wise mask arithmetic, run filters, gap bridging, the cut above the
// widening point, size matching, zoom and move, bounding box and centre.
#ifndef FACELIB_SEGMENT_ALGORITHMS_VMSK_MASKARITH_H
#define FACELIB_SEGMENT_ALGORITHMS_VMSK_MASKARITH_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Modulo 256; each image is stepped by its own row bytes.
int32_t vfvideomskd_ImgAbstract(const MyImg* a, const MyImg* b, MyImg* dst);
int32_t vfvideomskd_ImgAdd(const MyImg* a, const MyImg* b, MyImg* dst);
int32_t vfvideomskd_ImgIntersect(const MyImg* a, const MyImg* b, MyImg* dst);
int32_t vfvideomskd_Line_Erase_X(MyImg* mask, const Rect* rect, int32_t m);
// Bridges dark vertical gaps of any length inside the face's band.
int32_t vfvideomskd_Hollow_Fill(MyImg* mask, const Rect* face);
int32_t vfvideomskd_Shape_filter(const MyImg* mask, const Rect* face, MyImg* out);
int32_t vfvideomskd_MakeSameSize(MyImg* dst, const MyImg* src, uint8_t fill);
int32_t vfvideomskd_TranformMsk(MMemMgr mem, MyImg* mask, const Point* centre, int32_t dx, int32_t dy,
                                float scale);
int32_t vfvideomskd_TranslateMsk(MMemMgr mem, MyImg* mask, int32_t dx, int32_t dy);
// Inclusive box of the non-zero pixels; {width - 1, height - 1, 0, 0} when empty.
int32_t vfvideomskd_Get_BoundRect(const MyImg* mask, Rect* rect);
int32_t vfvideomskd_GetMaskCenter(const MyImg* mask, int32_t value, int32_t* x, int32_t* y);

#ifdef __cplusplus
}
#endif

#endif
