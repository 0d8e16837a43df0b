// Resampling of interior images and 8-bit planes, integral images, box smoothing and
// drawing into interior images.
#ifndef FACELIB_MAKEUP_BASE_VFM_RESAMPLE_H
#define FACELIB_MAKEUP_BASE_VFM_RESAMPLE_H

#include "vfm_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sample types of the integral image and the box smoothing.
enum { VFM_SAMPLE_U8 = 16, VFM_SAMPLE_S8 = 272 };

// Centre x, centre y, semi-axis a (along the angle), semi-axis b, angle in degrees.
typedef struct VfmEllipse {
  int32_t cx;
  int32_t cy;
  int32_t a;
  int32_t b;
  int32_t angle;
} VfmEllipse;

void vfmImgResize(const InteriorImg* src, InteriorImg* dst, int32_t mode);
void vfmGrayResize(const uint8_t* src, int32_t srcPitch, int32_t srcW, int32_t srcH, uint8_t* dst, int32_t dstPitch,
                   int32_t dstW, int32_t dstH, int32_t mode);
void vfmIntegral(const uint8_t* src, int32_t srcPitch, uint32_t type, uint16_t* sums, uint32_t* squares,
                 int32_t sumsPitch, int32_t width, int32_t height);
int32_t vfmSmoothBlock(MMemMgr hMem, const uint8_t* src, int32_t srcPitch, uint32_t type, uint8_t* dst,
                       int32_t dstPitch, int32_t mode, int32_t width, int32_t height, int32_t window);

void vfmDrawRectInImage(InteriorImg* img, const Rect* rect, uint32_t colour, int32_t halfWidth);
void vfmDrawPointInImage(InteriorImg* img, const Point* centre, uint32_t colour, int32_t radius);
int32_t vfmDrawLineInImage(InteriorImg* img, const Point* p0, const Point* p1, uint32_t colour, int32_t halfWidth);
void vfmDrawEllipseInImage(InteriorImg* img, const VfmEllipse* ellipse, uint32_t colour);

#ifdef __cplusplus
}
#endif

#endif
