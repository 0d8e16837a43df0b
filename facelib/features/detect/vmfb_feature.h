// Feature detection of one face: the 19 feature points, the request of
// VMFB_FeatureDetect and the whole-image face and feature detector.
#ifndef FACELIB_FEATURES_DETECT_VMFB_FEATURE_H
#define FACELIB_FEATURES_DETECT_VMFB_FEATURE_H

#include <stdint.h>

#include "mmem.h"
#include "vmfb_haar.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VMFB_OK = 0,
  VMFB_INVALID_ARG = 2,
  VMFB_NO_MEMORY = 4,
  VMFB_CANCELLED = 6,
  VMFB_POINT_COUNT = 19,
};

// Pixel-format codes of feature detection.
enum {
  VMFB_FMT_RGB16 = 0x101,      // 16-bit RGB, red in the low five bits
  VMFB_FMT_RGB16_R = 0x105,    // 16-bit RGB, red in the high five bits
  VMFB_FMT_BGR24 = 0x201,      // bytes B, G, R
  VMFB_FMT_RGB24 = 0x204,      // bytes R, G, B
  VMFB_FMT_YUYV = 0x501,       // Y, U, Y, V
  VMFB_FMT_YVYU = 0x502,       // Y, V, Y, U
  VMFB_FMT_UYVY = 0x503,       // U, Y, V, Y
  VMFB_FMT_VYUY = 0x504,       // V, Y, U, Y
  VMFB_FMT_Y1VY0U = 0x505,
  VMFB_FMT_Y1UY0V = 0x506,
  VMFB_FMT_LUMA_A = 0x601,     // 8-bit luma rows in plane 0
  VMFB_FMT_LUMA_B = 0x602,
  VMFB_FMT_LUMA_C = 0x603,
  VMFB_FMT_GREY = 0x701,
  VMFB_FMT_NV12 = 0x801,       // luma plane, U,V pairs at half height
  VMFB_FMT_NV21 = 0x802,       // luma plane, V,U pairs at half height
  VMFB_FMT_NV16 = 0x803,       // luma plane, a chroma row per luma row
  VMFB_FMT_TILED = 0xC01,      // luma in 16 x 16 tiles of 512-byte blocks
};

typedef struct VmfbPoint {
  int32_t x, y;
} VmfbPoint;

// Roles: 0/3 and 4/7 eye corners (0 and 7 outer), 1/2 and 5/6 eyebrows, 8/10 mouth
// corners, 9/11 lips, 12/13 face contour at mouth height, 14 chin, 15 nose centre,
// 16/17 nose wings, 18 mouth centre.
typedef struct VmfbFeaturePoints {
  VmfbPoint pt[VMFB_POINT_COUNT];
} VmfbFeaturePoints;

typedef struct VmfbFeatureRequest {
  int32_t left, top, right, bottom;  // all four edges inclusive
  int32_t orientation;               // 1 upright, 2 chin right, 3 chin left, 4 upside down
  int32_t* points;                   // (x, y) per point of the mode
  int32_t mode;                      // 1 to 8
} VmfbFeatureRequest;

// Stored cascades handed to the locators; the first word is the face cascade of the
// whole-image detector and is not read by VMFB_FeatureDetect.
typedef struct VmfbFeatureModels {
  const uint8_t* face;
  const void* reserved;
  const uint8_t* nose;
  const uint8_t* mouth;
} VmfbFeatureModels;

int32_t VMFB_FeatureDetect(MMemMgr hMem, const VSVL_OFFSCREEN* image,
                           const VmfbFeatureRequest* request, VmfbProgress progress,
                           void* progress_data);

// data: W x H pixels of 16 (0x101) or 24 (0x201) bits, rows of ((W x bytes) + 3) & ~3.
// rect: left, top, right, bottom (right and bottom exclusive); points: 4 x (x, y).
int32_t DetectFaceAndFeature(MMemMgr hMem, const VmfbFeatureModels* models, const uint8_t* data,
                             int32_t width, int32_t height, int32_t bits_per_pixel, int32_t* rect,
                             int32_t* points);

#ifdef __cplusplus
}
#endif

#endif
