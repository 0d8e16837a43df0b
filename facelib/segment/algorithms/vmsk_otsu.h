// Otsu thresholds of the grey levels under a region, over a whole image or a
// rectangle with acceptance tests.
#ifndef FACELIB_SEGMENT_ALGORITHMS_VMSK_OTSU_H
#define FACELIB_SEGMENT_ALGORITHMS_VMSK_OTSU_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Returns the threshold (-1 when no split qualified), -2 for an empty region,
// -4002 for a null image, -201.
int32_t vfvideomskd_Otsu_Local(MMemMgr mem, const MyImg* grey, const MyImg* region, MyImg* out,
                               int32_t* score);
// rect right and bottom inclusive. Returns T when the score is below 200, else
// T - 8. These results share one range with the error -2 (T = 6 gives -2 as
// well); no caller reads the result, a new caller tells them apart by the
// rectangle's validity and a region pixel in it.
int32_t vfvideomskd_Otsu_Local_Rect(MMemMgr mem, const MyImg* grey, const MyImg* region, const Rect* rect,
                                    int32_t sideBySide, MyImg* out, int32_t* score);

#ifdef __cplusplus
}
#endif

#endif
