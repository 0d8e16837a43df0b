// Connected regions of a 32-bit image (8-connectivity, union-find over
// provisional labels) and selection of one region.
#ifndef FACELIB_SEGMENT_ALGORITHMS_VMSK_LABEL_H
#define FACELIB_SEGMENT_ALGORITHMS_VMSK_LABEL_H

#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LabelRegion {
  int32_t label;
  int32_t left, top, right, bottom;  // inclusive
  int32_t area;                      // pixels inside the one-pixel frame
  int32_t centreX, centreY;
} LabelRegion;

// Returns the number of regions; *regions (freed by the caller with MMemFree)
// is null when there is none. -4002 when the images differ in size.
int32_t vfvideomskd_Connectivity_labeling2(MMemMgr mem, MyImg* src, int32_t background,
                                           MyImg* labels, LabelRegion** regions);
// Older variant through the row tables; leaves row 0 and column 0 of src cleared.
int32_t vfvideomskd_Connectivity_labeling(MMemMgr mem, MyImg* src, int32_t background,
                                          MyImg* labels, LabelRegion** regions);
int32_t _MergeLabels(int32_t* table, int32_t a, int32_t b);
// Keeps one region (255, others 0); returns its pixel count, 0 when none.
int32_t vfvideomskd_Maxregion_labeling(MMemMgr mem, MyImg* img, int32_t background, Rect* outRect,
                                       const Rect* refRect);
// The same through the row tables; other pixels become 64.
int32_t vfvideomskd_Maxregion_labeling2(MMemMgr mem, MyImg* img, int32_t background,
                                        Rect* outRect, const Rect* refRect);

#ifdef __cplusplus
}
#endif

#endif
