// Eyeliner (gray stroke models or two-plane colour models) and the warped-model
// painting that the eyelash shares.
#ifndef FACELIB_MAKEUP_VFM_EYELINE_H
#define FACELIB_MAKEUP_VFM_EYELINE_H

#include "vfm_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t VFM_EyeLine(void* h, const VSVL_OFFSCREEN* img);
int32_t VFM_GetEyeLineArea(void* h, Rect* a, Rect* b);
int32_t VFM_EyeLash(void* h, const VSVL_OFFSCREEN* img);
int32_t VFM_GetEyeLashArea(void* h, Rect* a, Rect* b);

// A stroke model's plane copied with pitch = width rounded up to 4 and its valid part
// (pixels other than 255); `invert` turns the valid part into 255 minus itself.
typedef struct VfmStroke {
  uint8_t* data;
  int32_t pitch;
  int32_t width;
  Rect valid;
  int32_t originX;  // buffer column of the valid part's left edge (kept by a mirror)
  Point pts[3];
} VfmStroke;
int32_t vfmStrokeCopy(MMemMgr hMem, const ModelImage* m, int32_t invert, VfmStroke* s);
void vfmStrokeMirror(VfmStroke* s);
AreaMask vfmStrokeMask(const VfmStroke* s);
// Upper (lid point p1) or lower (p3) target triangle of eye `e`; eye B takes the
// mirrored points in reverse order.
void vfmStrokeTargets(const Point* e, int32_t lower, int32_t eyeB, Point* out);
// Union of the upper and lower models' rectangles mapped on both eyes; `countCode` is
// the code for an upper model without three points.
int32_t vfmStrokeArea(const Point* a, const Point* b, const ModelImage* upper, const ModelImage* lower,
                      int32_t countCode, Rect* outA, Rect* outB);

#ifdef __cplusplus
}
#endif

#endif
