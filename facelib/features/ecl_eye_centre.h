// Eye-centre location engine of the base module and the module's version record.
#ifndef FACELIB_FEATURES_ECL_EYE_CENTRE_H
#define FACELIB_FEATURES_ECL_EYE_CENTRE_H

#include <stdint.h>

#include "ecl_lut_haar.h"
#include "mmem.h"
#include "vf_image.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  ECL_OK = 0,
  ECL_INVALID_ARG = 2,
  ECL_NO_MEMORY = 4,
  ECL_MAX_FACES = 15,
  ECL_CROP_SIZE = 68,
  ECL_ENGINE_STAGES = 8,
};

typedef struct EyeCenterPair {
  int32_t eye[2][4];  // x, y, width, height in source pixels
  int32_t count;
} EyeCenterPair;

typedef struct EyeCenterEngine {
  MMemMgr hMem;
  VfLutCascade* cascade;
  EyeCenterPair* results;  // ECL_MAX_FACES records
  int32_t* flags;          // ECL_MAX_FACES words
  int32_t cascade_stages;  // stages the loaded cascade holds
} EyeCenterEngine;

typedef struct EyeCenterFaces {
  const int32_t* rects;        // left, top, right, bottom per face
  const int32_t* orientation;  // 1 upright, 2 chin right, 3 chin left, 4 upside down
  int32_t count;
} EyeCenterFaces;

typedef struct EyeCenterResult {
  EyeCenterPair* results;
  int32_t* flags;
  int32_t face_count;
  int32_t found;  // faces with both eyes
} EyeCenterResult;

typedef struct TwistKitVersion {
  int32_t major, minor, build, revision;
  char version[32];
  char date[16];
  char notice[64];
} TwistKitVersion;

int32_t VS_TWISTKIT_InitialEngine(MMemMgr hMem, EyeCenterEngine** engine);
int32_t VS_TWISTKIT_EyeCenterLocation(EyeCenterEngine* engine, const VSVL_OFFSCREEN* image,
                                      const EyeCenterFaces* faces, EyeCenterResult* result);
int32_t VS_TWISTKIT_UnInitialEngine(EyeCenterEngine* engine);
const TwistKitVersion* Velmora_Twist_Kit_GetVersion(void);

// Crops region (x, y, w, h) of the luma plane into dst, turned upright by the
// orientation code and optionally mirrored; 3 for a format it cannot read.
int32_t TWISTKIT_ecl_CropRegionGray(const VSVL_OFFSCREEN* image, int32_t x, int32_t y, int32_t w,
                                    int32_t h, VfImage* dst, int32_t mirror, int32_t orientation);

// Weighing a trained open-eye cascade: engines started afterwards load this stored
// cascade instead of the built-in one (null restores it). Not for the library's users.
void eclSetEyeCascadeForTesting(const uint8_t* stored);

#ifdef __cplusplus
}
#endif

#endif
