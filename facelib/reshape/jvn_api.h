// Public entry points of the reshaping module: engine lifecycle, intensities, the
// transform of a frame's faces, version records, and the image-view helpers.
#ifndef FACELIB_RESHAPE_JVN_API_H
#define FACELIB_RESHAPE_JVN_API_H

#include "jvn_records.h"

#ifdef __cplusplus
extern "C" {
#endif

// The order matters as well as the values: JVN_DoTransform and JVN_Transform compare with
// JVN_FEATURE_EYES to choose the kind of warp, so a new feature can't be put in just anywhere.
enum {
  JVN_FEATURE_SLENDER_AND_EYES = 0,
  JVN_FEATURE_SLENDER = 1,
  JVN_FEATURE_EYES = 2,
  JVN_FEATURE_SMILE = 3,
  JVN_FEATURE_CHEEK_LIFT = 4,
  JVN_FEATURE_TZONE = 5,
};

// orientations is required even for no faces, and faceRects as soon as one face has an orientation
// from 1 to 4; points may be null.
typedef struct JvnFaceInput {
  Rect* faceRects;
  int32_t* orientations;
  int32_t faceCount;
  Point* points;  // all faces, face after face
  // Total over all faces, split evenly: 190 with a faceCount of 2 means 95 points per face.
  // Negative counts are refused.
  int32_t pointCount;
} JvnFaceInput;

void JVN_GetVersion(ModuleVersion* out);
void JVN_GetSlenderFaceVersion(ModuleVersion* out);
void JVN_GetEyeEnlargementVersion(ModuleVersion* out);
void JVN_GetSmileDefineVersion(ModuleVersion* out);
void JVN_GetCheekLiftVersion(ModuleVersion* out);
void JVN_GetTZoneHighLightVersion(ModuleVersion* out);

// mode must be 1 or 2. On failure `out` is left as it was.
int32_t JVN_Init(MMemMgr mm, int32_t feature, int32_t mode, JvnEngine** out);
int32_t JVN_SetIntensity(JvnEngine* engine, int32_t intensity[2]);
// A separate dst must match src in size and format for the accepted layouts; null draws into src.
int32_t JVN_Transform(JvnEngine* engine, const VSVL_OFFSCREEN* src, const JvnFaceInput* faces, VSVL_OFFSCREEN* dst);
int32_t JVN_DoTransform(JvnEngine* engine, VSVL_OFFSCREEN* in, VSVL_OFFSCREEN* out, const Rect* region);
int32_t JVN_GetTransformRegion(JvnEngine* engine, const VSVL_OFFSCREEN* image, const Rect* face, int32_t orientation,
                               const Point* points, int32_t pointCount, int32_t feature, const int32_t intensity[2],
                               JvnRegionList** regions);
int32_t JVN_UnInit(JvnEngine* engine);
int32_t JVN_InitTransform(MMemMgr mm, JvnEngine** out);
int32_t JVN_UninitTransform(JvnEngine** engine);

void jvnFillOffscnData(VSVL_OFFSCREEN* out, const VSVL_OFFSCREEN* in, int32_t x, int32_t y, int32_t bytesPerPixel);
void jvnCopyOffscnData(VSVL_OFFSCREEN* dst, const VSVL_OFFSCREEN* src, int32_t width, int32_t height,
                       int32_t bytesPerPixel);
int32_t jvnCloneOffscnData(MMemMgr mm, VSVL_OFFSCREEN* dst, const VSVL_OFFSCREEN* src, int32_t width, int32_t height,
                           int32_t bytesPerPixel);
void jvnMemCopy2D(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t rowBytes, int32_t rows);

#ifdef __cplusplus
}
#endif

#endif
