// Records shared by the makeup base library and the makeup effects: the interior
// image, the two mask records, rectangles and points, the mask-operation callbacks,
// the interior format codes and the result codes.
#ifndef FACELIB_MAKEUP_BASE_VFM_TYPES_H
#define FACELIB_MAKEUP_BASE_VFM_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include "mmem.h"
#include "rt31_types.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

// Rectangle and point of the face library (right and bottom exclusive unless an
// operation says otherwise).

// The interior image has the public descriptor's layout; only the meaning of the
// format word differs (an interior code instead of a public one).
typedef struct __tag_VSVL_OFFSCREEN InteriorImg;

// 8-bit mask or gray plane view.
typedef struct ImgMask {
  uint8_t* pData;  // row 0
  int32_t lPitch;  // bytes per row
  int32_t lWidth;
  int32_t lHeight;
} ImgMask;

// Mask over a rectangle of an image; pData is the byte of image point
// (rcMask.left, rcMask.top).
typedef struct AreaMask {
  uint8_t* pData;
  int32_t lPitch;
  Rect rcMask;
} AreaMask;

// Curve: a point array from the memory layer and its count (0 and null when empty).
typedef struct FeatureCurve {
  Point* pPoints;
  int32_t lPointNum;
} FeatureCurve;

// Eye space of a face: the eye region rotated so that the eye line is horizontal and
// scaled by the zoom. All four fields are 16.16.
typedef struct VfmEyeTransform {
  int32_t sin;
  int32_t cos;
  int32_t zoom;     // 65536 = 1
  int32_t invZoom;  // 2^32 / zoom, rounded
} VfmEyeTransform;

typedef struct VfmIrisCircle {
  int32_t x;
  int32_t y;
  int32_t r;
} VfmIrisCircle;

// One eye's samples in eye space: rcEye, one 0x00RRGGBB word per pixel (rows of
// exactly the width), and the eye mask over rcEye or null.
typedef struct VfmEyeData {
  Rect rcEye;
  uint32_t* pRGB;
  uint8_t* pEyeMask;
} VfmEyeData;

// One eye's iris mask over rc (pitch: width rounded up to 4); flag 1 when the colour
// measure was kept, 0 for the darkness measure.
typedef struct VfmIrisMask {
  int32_t flag;
  uint8_t* pData;
  Rect rc;
} VfmIrisMask;

// Test callback: a pixel qualifies when the result is non-zero. Also the shape of the
// combining functions of the warps.
typedef uint32_t (*VfmTestFunc)(uint32_t pixel, uint32_t reference);
// Value callback: the low byte of the result is written.
typedef uint32_t (*VfmValueFunc)(uint32_t pixel);

// Interior format codes.
enum {
  VFM_IMG_GRAY = 0x10100011,
  VFM_IMG_PLANES2 = 0x10100012,
  VFM_IMG_PLANES3 = 0x10100013,
  VFM_IMG_PLANES4 = 0x10100014,
  VFM_IMG_YUV444PLANAR = 0x10200013,
  VFM_IMG_PLANES3_B = 0x10400013,
  VFM_IMG_YUV422PLANAR = 0x30200013,
  VFM_IMG_YUV422LP = 0x36200013,
  VFM_IMG_YUV420PLANAR = 0x50200013,
  VFM_IMG_YUV420LP = 0x51200013,
  VFM_IMG_YUV420VU = 0x52200013,
  VFM_IMG_YUV = 0x200013,
  VFM_IMG_PACKED3_B = 0x400013,
  VFM_IMG_RGB = 0x600013,
  VFM_IMG_BGR = 0x700013,
  VFM_IMG_PACKED3_D = 0x800013,
  VFM_IMG_BGR_PLANE = 0x70700014,
  VFM_IMG_RGB16 = 0x1600013,
  VFM_IMG_YUYV = 0x21200013,
  VFM_IMG_UYVY = 0x22200013,
  VFM_IMG_Y8U4V4 = 0x23200013,
  VFM_IMG_YYUV = 0x24200013,
  VFM_IMG_Y1VY0U = 0x25200013,
};

// Result codes of the makeup base library.
enum {
  VFM_OK = 0,
  VFM_ERR_PLANE = -1,       // missing plane pointer, or masks of different size
  VFM_ERR_ARG = -2,         // null argument, empty area or degenerate points
  VFM_ERR_FORMAT = -101,    // unsupported or mismatched format
  VFM_ERR_NOMEM = -201,     // out of memory
  VFM_ERR_OUTSIDE = -1202,  // a line end point lies outside the image
  VFM_ERR_KEYPTS = -1202,   // wrong number of key points
};

#ifdef __cplusplus
}
#endif

#endif
