// Outline geometry of the framework: the outline step through the landmark tracker,
// the mapping of tracked faces between frames, and the conversions between an
// outline and a feature-point record.
#ifndef FACELIB_FRAMEWORK_VFF_OUTLINE_H
#define FACELIB_FRAMEWORK_VFF_OUTLINE_H

#include "vff_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// Rotation and scale carrying points of the previous frame into the current one.
typedef struct VffFrameMap {
  int32_t c, s;  // rotation by the video image difference
  float f;       // scale
  int32_t srcW, srcH;  // previous frame
  int32_t tunedW, tunedH;
  int32_t rollOffsetX, rollOffsetY;
  int32_t flipped, vertical;
} VffFrameMap;

// 0, -1 (zero rolled width) or -102 (sizes not proportional).
int32_t vffMakeFrameMap(const VffContext* h, int32_t prevW, int32_t prevH, int32_t w, int32_t h_, VffFrameMap* m);
Point vffMapPoint(const VffFrameMap* m, int32_t x, int32_t y);
// Maps n face rectangles and orientation codes in place.
void vffMapFaces(const VffFrameMap* m, Rect* rects, int32_t* codes, int32_t n, int32_t diff);

// The outline step for n faces (1 or 2) of `frame`; `tracking` follows the previous
// frame. Outlines and backups are the faces' entries of the context's arrays.
int32_t _VFFTrackOutline(VffContext* h, const VSVL_OFFSCREEN* frame, const Rect* rects, const int32_t* orients,
                         int32_t n, VffOutline* outlines, VffOutline* backups, int32_t tracking);

// Lays out a feature-point record for an outline model (eModel) and fills it from an
// outline; -201 when the buffer cannot be had.
int32_t vffAllocFeaturePoints(MMemMgr hMem, VffFeaturePoints* rec, uint32_t eModel);
void vffFillFeaturePoints(VffFeaturePoints* rec, const VffOutline* outline);
void _VFFPointsToOutline(const VffFeaturePoints* rec, VffOutline* out);

#ifdef __cplusplus
}
#endif

#endif
