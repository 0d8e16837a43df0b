// Clean-up of a segmented face mask: thin-line erasing, the face's main region
// and the regions that belong to it (judged in the face's upright frame), and
// border slivers.
#ifndef FACELIB_SEGMENT_MATTING_VMSK_FACEFILTER_H
#define FACELIB_SEGMENT_MATTING_VMSK_FACEFILTER_H

#include "vmsk_engine.h"
#include "vmsk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// mode 0: main region only; 1: still image; 2: video. pointMode 0: rectangle,
// 1: 16 points, 2: 95 points.
int32_t vfvideomskd_Region_Filter(MMemMgr mem, MyImg* mask, int32_t mode, int32_t pointMode,
                                  const FaceRec* face);
int32_t vfvideomskd_LineFilterByFeaturePts(const MyImg* src, const Rect* rect, int32_t pointMode,
                                           const Point* points, MyImg* dst);
// Runs of one pixel always go; shorter than maxLen unless they reach the zone.
int32_t vfvideomskd_Line_Erase(MyImg* mask, const Rect* zone, int32_t maxLen);
// Every run of at most maxLen pixels goes.
int32_t vfvideomskd_Line_Erase2(MyImg* mask, int32_t maxLen);
int32_t vfvideomskd_RotatePts(int32_t angle, int32_t width, int32_t height, Point* points,
                              int32_t count);
// Either rect or point may be null.
void RotateRectByRoll(int32_t angle, int32_t width, int32_t height, Rect* rect, Point* point);

#ifdef __cplusplus
}
#endif

#endif
