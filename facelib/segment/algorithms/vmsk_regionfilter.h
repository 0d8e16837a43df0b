// Rule-based filters of head and face masks, region by region, relative to the
// face rectangle.
#ifndef FACELIB_SEGMENT_ALGORITHMS_VMSK_REGIONFILTER_H
#define FACELIB_SEGMENT_ALGORITHMS_VMSK_REGIONFILTER_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// -1 when the mask has no region. The mask loses its short horizontal runs.
int32_t vfvideomskd_Head_Region_Filter(MMemMgr mem, MyImg* mask, const Rect* face, MyImg* out, int32_t* left,
                                       int32_t* right);
int32_t vfvideomskd_Face_Region_Filter(MMemMgr mem, MyImg* mask, const MyImg* grey, const Rect* face,
                                       MyImg* out, int32_t x0, int32_t x1);

#ifdef __cplusplus
}
#endif

#endif
