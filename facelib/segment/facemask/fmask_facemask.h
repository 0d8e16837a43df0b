// Soft face masks from face rectangles: colour seeds and region growing, or
// the skin extractor per face or over the whole frame.
#ifndef FACELIB_SEGMENT_FACEMASK_FMASK_FACEMASK_H
#define FACELIB_SEGMENT_FACEMASK_FMASK_FACEMASK_H

#include <stdint.h>

#include "fmask_seeds.h"
#include "mmem.h"
#include "rt31_image.h"
#include "rt31_mask.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  RT31_FACEMASK_WHOLE_FRAME = 0x10,
  RT31_FACEMASK_EXTRACTOR = 0x100000,
};

// Outline record of one face (764 bytes): 95 points, then their count.
typedef struct RT31FaceOutline {
  Point points[95];
  int32_t count;
} RT31FaceOutline;

// histograms: 768 u32 per face (red, green, blue), accumulated cumulatively.
int32_t RT31FaceMaskFromFaceRectEx(MMemMgr mem, void* vse, const RT31_OFFSCREEN* image, const Rect* rects,
                                   int32_t faceCount, const uint32_t* orients, const RT31FaceOutline* outlines,
                                   int32_t sx, int32_t sy, ImgMask* mask, uint32_t* histograms, uint32_t flags);
void RT31FillQuadBox(ImgMask* mask, const Point* corners);
int32_t RT31GrowFaceMask(MMemMgr mem, const RT31_OFFSCREEN* image, ImgMask* view, const RT31SeedList* seeds,
                         const Point* centre, int32_t hx2, int32_t hy2);

#ifdef __cplusplus
}
#endif

#endif
