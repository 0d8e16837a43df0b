// Landmark tracker handle: two trackers, each with its working images, feature
// and offset buffers, shapes and task pool, switched between the 10-, 39- and
// 5-point models. Result codes and the version record of the component.
#ifndef FACELIB_FEATURES_LANDMARK_FOT_TRACKER_H
#define FACELIB_FEATURES_LANDMARK_FOT_TRACKER_H

#include <stdint.h>

#include "fot_image.h"
#include "mcv_taskpool.h"
#include "mmem.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  FOT_OK = 0,
  FOT_ERR_NO_TRACKER = 2,
  FOT_ERR_NO_OUTPUT = 3,
  FOT_ERR_BAD_POINTS = 5,  // refine points all zero, or a crop of zero size
  FOT_ERR_NO_IMAGE = 7,    // no frame, or a pixel format the crop does not read
  FOT_ERR_LOST = 8,        // face lost; its points are zero
};

#define FOT_MAX_POINTS 39
#define FOT_MAX_FEATURES 2809
#define FOT_STAGES 4

typedef struct FotTracker {
  int32_t normSize;          // S: 200, or 100 for the 10-point model
  int32_t stageCount;        // 4
  int32_t featureLength;     // 72 × pointCount + 1
  int32_t pointCount;        // 39, 10 or 5
  int32_t descriptorLength;  // 72
  int32_t patchSize;         // 15, 9 or 30 normalised pixels
  int32_t tracking;          // 1 while the previous call's shape is held
  float score;
  float roll;  // radians, inside the normalised square
  int32_t cropX, cropY, cropW, cropH;
  FotImage* grayImage;         // u8, S × S
  FotImage* workImage;         // u8 scratch
  FotImage* magnitudeImage;    // u16
  FotImage* orientationImage;  // u16, whole degrees
  uint8_t* gradientDone;       // blocks of the gradient images computed for this call
  uint8_t* grayDone;           // blocks of the grey image made for this call (same store)
  uint8_t* workDone;           // blocks of the work image cropped for this call (same store)
  const int16_t** stageMatrices;  // 4 references, stage 1 first
  int32_t* features;
  int32_t* descriptor;
  float* offsets;
  int32_t* rawOffsets;
  const int32_t* scoreWeights;
  const uint16_t* orientationTable;
  float* meanShapes[4];  // orientation codes 1, 2, 3, 4
  float* outputShape;    // image coordinates
  float* workShape;      // normalised square
  float* previousOutput;
  float* initialShape;
  float* previousUpright;
  float* matrix;  // 2 × 3 rotation
  int32_t mode;   // 0, 1 or 2
  mcvParallelEngine* pool;
} FotTracker;

typedef struct FotHandle {
  FotTracker* trackers[2];
} FotHandle;

typedef struct FotVersion {
  int32_t major;
  int32_t minor;
  int32_t build;
  int32_t revision;
  char version[50];
  char date[20];
  char copyright[60];
} FotVersion;

FotHandle* fot_create(MMemMgr mem);
void fot_release(MMemMgr mem, FotHandle** handle);
FotTracker* fot_create_one(MMemMgr mem);
void fot_release_one(MMemMgr mem, FotTracker** tracker);
int32_t change_model(FotTracker* tracker, int32_t mode);
const FotVersion* FOT_GetVersion(void);

// The 39-point mean shape of the upright face in the 200 × 200 square.
extern const float kFotMeanShape39[78];
extern const float kFotMeanShape10[20];
extern const float kFotMeanShape5[10];

#ifdef __cplusplus
}
#endif

#endif
