// Records and result codes of the video-mask code: format-coded images, simple
// images with row pointers, blocks, face records and colour histograms.
#ifndef FACELIB_SEGMENT_SKINEXTRACT_VMSK_TYPES_H
#define FACELIB_SEGMENT_SKINEXTRACT_VMSK_TYPES_H

#include <stdint.h>

#include "mmem.h"
#include "rt31_mask.h"
#include "rt31_types.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of the video-mask code.
enum {
  VMSK_OK = 0,
  VMSK_ERR_PARAM = -2,
  VMSK_ERR_NO_MEMORY = -201,
  VMSK_ERR_MASK_SIZE = -202,
  VMSK_ERR_EMPTY_REGION = -4000,
  VMSK_ERR_EMPTY_IMAGE = -4001,
  VMSK_ERR_BAD_VALUE = -4002,
  VMSK_ERR_NULL = -4003,
  VMSK_ERR_IMAGE_CODE = -4004,
  VMSK_ERR_NO_FACE = -4005,
  VMSK_ERR_GRAPH_SIZE = -4007,
  VMSK_ERR_TOO_MANY_FACES = -4008,
  VMSK_ERR_MASK_GEOMETRY = -4009,
  VMSK_ERR_NO_RECT = -4010,
  VMSK_ERR_FACE_TOO_SMALL = -4012,
};

// Format codes of the video-mask image.
enum {
  VMSK_BGR = 16,
  VMSK_YUV444 = 32,
  VMSK_YUYV = 33,
  VMSK_NV21 = 48,  // 4:2:0, plane 1 V,U pairs
  VMSK_NV12 = 49,  // 4:2:0, plane 1 U,V pairs
  VMSK_I420 = 50,  // 4:2:0 planar
  VMSK_NV16 = 64,  // 4:2:2, plane 1 U,V pairs
  VMSK_I422 = 65,  // 4:2:2 planar
};

// Format-coded image: format word, size, four planes and their pitches.
typedef struct __tag_VSVL_OFFSCREEN InteriorImg;

// ImgMask (from the imaging base) carries rcMask after the four leading words;
// operations on plain masks read only pData, lPitch, lWidth and lHeight.

typedef struct MyImg {
  int32_t width;
  int32_t height;
  int32_t rowBytes;  // channels * width * bits / 8, rounded up to 4
  int32_t size;      // rowBytes * height
  int32_t channels;
  int32_t bits;  // 8 or 32
  uint8_t* data;
  uint8_t** rows;  // null for a view
} MyImg;

// One rectangular piece of one plane; rect right and bottom exclusive.
typedef struct ImgBlock {
  int32_t width;
  int32_t height;
  int32_t pitch;
  uint8_t* data;
  Rect rect;
} ImgBlock;

typedef struct FeaturePts {
  Point* pptPoint;
  int32_t lPtsNum;
} FeaturePts;

typedef struct FaceInfo {
  Rect* prtFace;
  int32_t* plAngle;
  FeaturePts* psFeature;
  int32_t lFaceNumber;
} FaceInfo;

typedef struct ColorHist {
  int32_t lBins[3];
  int32_t lTotal;  // pixels counted, or the peak counter after trilinear spreading
  int32_t* plHist;
} ColorHist;

#ifdef __cplusplus
}
#endif

#endif
