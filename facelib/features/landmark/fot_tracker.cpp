/*
 * Builds, reconfigures and releases the per-face trackers that the landmark step runs on. A handle
 * owns two trackers, and each tracker owns its images, shapes and scratch buffers, while its stage
 * matrices and score weights only point into the active model set. That set must therefore exist
 * before a tracker is created and stay in place while it is used. Buffers are sized once for the
 * largest model, so switching models rewrites sizes, pointers and mean shapes without allocating.
 * A failed creation goes through the same release code as a finished tracker.
 */
#include "fot_tracker.h"

#include <string.h>

#include <initializer_list>

#include "fot_descriptor.h"
#include "fot_models.h"

extern "C" {

// Interleaved x, y pairs in a 200-pixel square. The first seven run down one side of the face,
// past the lowest at (100.8, 161.1), and up the other.
const float kFotMeanShape39[78] = {
    44.012f,  69.959f,  47.773f,  112.128f, 68.203f,  145.506f, 100.807f, 161.071f, 132.924f, 144.976f,
    152.633f, 111.254f, 155.700f, 69.027f,  65.965f,  69.356f,  72.078f,  65.548f,  75.699f,  65.023f,
    79.330f,  65.617f,  85.277f,  69.980f,  78.939f,  71.810f,  75.434f,  72.068f,  71.996f,  71.735f,
    115.206f, 69.832f,  121.040f, 65.326f,  124.647f, 64.655f,  128.276f, 65.120f,  134.393f, 68.814f,
    128.505f, 71.314f,  125.070f, 71.702f,  121.619f, 71.509f,  86.013f,  103.162f, 115.067f, 102.930f,
    79.386f,  122.321f, 92.730f,  116.625f, 100.647f, 116.717f, 108.413f, 116.529f, 121.692f, 121.878f,
    109.261f, 132.977f, 100.773f, 134.597f, 92.181f,  133.105f, 91.567f,  121.649f, 100.668f, 121.928f,
    109.670f, 121.545f, 109.891f, 125.703f, 100.716f, 126.914f, 91.416f,  125.834f};
// These coordinates belong to a 100-pixel square, unlike the other two shapes, so they are valid
// only with the size given in kGeometry.
const float kFotMeanShape10[20] = {32.9823f, 34.6780f, 42.6387f, 34.9901f, 57.6030f, 34.9162f, 67.1965f,
                                   34.4072f, 43.0066f, 51.5810f, 57.5335f, 51.4650f, 39.6931f, 61.1605f,
                                   50.3235f, 58.3585f, 60.8460f, 60.9390f, 50.3865f, 67.2985f};
const float kFotMeanShape5[10] = {77.1878f,  75.2324f,  124.8970f, 75.6046f,  100.2830f,
                                  104.1510f, 79.8354f,  126.8340f, 121.1980f, 127.2710f};

}  // extern "C"

namespace {

// Room for x and y of the largest model, so a model switch never outgrows a shape.
constexpr int32_t kShapeFloats = 2 * FOT_MAX_POINTS;
constexpr int32_t kShapeCount = 9;  // 4 mean shapes + output, work, previous, initial, upright

struct ModelGeometry {
  int32_t points, size, patch;
  const float* mean;
};
// Indexed by mode, so the order is fixed: 0 is the 10-point model, 1 the 39-point and 2 the
// 5-point.
const ModelGeometry kGeometry[3] = {
    {10, 100, 9, kFotMeanShape10}, {39, 200, 15, kFotMeanShape39}, {5, 200, 30, kFotMeanShape5}};

// Returns null when the allocation fails. The zero fill leaves pointers that are not yet set null,
// which the release code tests.
void* AllocZero(MMemMgr mem, uint32_t bytes) {
  void* p = MMemAlloc(mem, bytes);
  if (p) MMemSet(p, 0, bytes);
  return p;
}

// Mean shapes of orientation codes 2, 3, 4: quarter turns of code 1's in the S square.
void DeriveMeanShapes(FotTracker* t, const float* mean, int32_t n, float S) {
  memcpy(t->meanShapes[0], mean, size_t(n) * 2 * sizeof(float));
  // The step copies this upright mean into the work shape as the start of its search, whatever the
  // orientation code.
  memcpy(t->initialShape, mean, size_t(n) * 2 * sizeof(float));
  for (int32_t i = 0; i < n; ++i) {
    const float x = mean[2 * i], y = mean[2 * i + 1];
    // With S = 200, the point (44, 70) becomes (70, 156) for code 2, (130, 44) for code 3 and
    // (156, 130) for code 4. Codes 2 and 3 undo each other.
    t->meanShapes[1][2 * i] = y, t->meanShapes[1][2 * i + 1] = S - x;
    t->meanShapes[2][2 * i] = S - y, t->meanShapes[2][2 * i + 1] = x;
    t->meanShapes[3][2 * i] = S - x, t->meanShapes[3][2 * i + 1] = S - y;
  }
}

// Each stage matrix has two rows per point, and the row length is the model's feature count, so
// stage s of the 10-point set starts at s * 20 * 721. For mode 1 this is only a default: the step
// points the stages at the start or follow set on each call.
void PointStages(FotTracker* t, const FotModelSet* models, int32_t mode) {
  for (int32_t s = 0; s < FOT_STAGES; ++s) {
    if (mode == 0) t->stageMatrices[s] = models->set10 + size_t(s) * 20 * 721;
    if (mode == 1) t->stageMatrices[s] = models->start39 + size_t(s) * 78 * 2809;
    if (mode == 2) t->stageMatrices[s] = models->set5 + size_t(s) * 10 * 361;
  }
  // Modes 0 and 2 share one weight array; the step reads 720 values of it for ten points and 360
  // for five.
  t->scoreWeights = mode == 1 ? models->score39 : models->score10;
}

// Constant, so concurrent callers read one record that never changes.
const FotVersion kVersion = {1, 4, 12012, 85, "Velmora_VideoOutline_1.4.12012.85", "12/29/2014",
                                     "Copyright (c) 2014 Velmora. All rights reserved."};

}  // namespace

extern "C" {

// Returns null without a model set or when an allocation fails. The caller owns the result and
// releases it with the same memory manager.
FotTracker* fot_create_one(MMemMgr mem) {
  const FotModelSet* models = fotActiveModels();
  if (!models) return nullptr;
  auto* t = static_cast<FotTracker*>(AllocZero(mem, sizeof(FotTracker)));
  if (!t) return nullptr;
  // These values must agree with mode 1, because the step calls change_model only when the mode
  // differs.
  t->normSize = 200;
  t->stageCount = FOT_STAGES;
  t->featureLength = FOT_MAX_FEATURES;
  t->pointCount = 39;
  t->descriptorLength = FOT_DESCRIPTOR_LENGTH;
  t->patchSize = 15;
  t->tracking = 0;
  t->mode = 1;
  // The chain stops at the first failure, so later pointers stay null.
  bool ok = (t->grayImage = CreateImage(mem, 200, 200, FOT_IMAGE_U8)) &&
            (t->workImage = CreateImage(mem, 200, 200, FOT_IMAGE_U8)) &&
            (t->magnitudeImage = CreateImage(mem, 200, 200, FOT_IMAGE_U16)) &&
            (t->orientationImage = CreateImage(mem, 200, 200, FOT_IMAGE_U16));
  float* shapes = nullptr;
  ok = ok &&
       (t->stageMatrices = static_cast<const int16_t**>(AllocZero(mem, FOT_STAGES * sizeof(int16_t*)))) &&
       (t->features = static_cast<int32_t*>(AllocZero(mem, FOT_MAX_FEATURES * sizeof(int32_t)))) &&
       (t->descriptor = static_cast<int32_t*>(AllocZero(mem, FOT_DESCRIPTOR_LENGTH * sizeof(int32_t)))) &&
       (t->gradientDone = static_cast<uint8_t*>(AllocZero(mem, 3 * FOT_GRADIENT_BLOCKS))) &&
       (t->offsets = static_cast<float*>(AllocZero(mem, kShapeFloats * sizeof(float)))) &&
       (t->rawOffsets = static_cast<int32_t*>(AllocZero(mem, kShapeFloats * sizeof(int32_t)))) &&
       (shapes = static_cast<float*>(AllocZero(mem, kShapeCount * kShapeFloats * sizeof(float))));
  if (ok) {
    // One allocation is cut into nine equal slices, and meanShapes[0] keeps its start address, the
    // one that must be freed.
    for (int i = 0; i < 4; ++i) t->meanShapes[i] = shapes + i * kShapeFloats;
    t->outputShape = shapes + 4 * kShapeFloats;
    t->workShape = shapes + 5 * kShapeFloats;
    t->previousOutput = shapes + 6 * kShapeFloats;
    t->initialShape = shapes + 7 * kShapeFloats;
    t->previousUpright = shapes + 8 * kShapeFloats;
    // The three block maps lie back to back so the step can clear them with a single memset.
    t->grayDone = t->gradientDone + FOT_GRADIENT_BLOCKS;
    t->workDone = t->grayDone + FOT_GRADIENT_BLOCKS;
    PointStages(t, models, 1);
    DeriveMeanShapes(t, kFotMeanShape39, 39, 200.0f);
    t->orientationTable = kFotOrientationTable;
    ok = (t->pool = mcvParallelInit(mem, 2)) != nullptr &&
         (t->matrix = static_cast<float*>(AllocZero(mem, 6 * sizeof(float)))) != nullptr;
  }
  if (!ok) {
    fot_release_one(mem, &t);
    return nullptr;
  }
  return t;
}

// Clears the caller's pointer at the end, so a second call returns at once.
void fot_release_one(MMemMgr mem, FotTracker** ref) {
  if (!ref || !*ref) return;
  FotTracker* t = *ref;
  ReleaseImageChar(mem, &t->grayImage);
  ReleaseImageChar(mem, &t->workImage);
  ReleaseImageChar(mem, &t->magnitudeImage);
  ReleaseImageChar(mem, &t->orientationImage);
  MMemFree(mem, t->stageMatrices);
  MMemFree(mem, t->features);
  MMemFree(mem, t->descriptor);
  MMemFree(mem, t->gradientDone);
  MMemFree(mem, t->offsets);
  MMemFree(mem, t->rawOffsets);
  // outputShape is set only after the shape store was allocated, so it tells whether there is one
  // to free; the other shapes are slices of it.
  if (t->outputShape) MMemFree(mem, t->meanShapes[0]);  // the shape store
  MMemFree(mem, t->matrix);
  if (t->pool) mcvParallelUninit(t->pool);
  MMemFree(mem, t);
  *ref = nullptr;
}

FotHandle* fot_create(MMemMgr mem) {
  auto* h = static_cast<FotHandle*>(AllocZero(mem, sizeof(FotHandle)));
  if (!h) return nullptr;
  for (int k = 0; k < 2; ++k) {
    h->trackers[k] = fot_create_one(mem);
    if (!h->trackers[k]) {
      // If the second tracker fails, this frees the first; the null entry is skipped.
      fot_release(mem, &h);
      return nullptr;
    }
    h->trackers[k]->mode = 1;
  }
  return h;
}

void fot_release(MMemMgr mem, FotHandle** ref) {
  if (!ref || !*ref) return;
  fot_release_one(mem, &(*ref)->trackers[0]);
  fot_release_one(mem, &(*ref)->trackers[1]);
  MMemFree(mem, *ref);
  *ref = nullptr;
}

// A null tracker, a mode outside 0 to 2 or an absent model set returns an error before anything is
// changed.
int32_t change_model(FotTracker* t, int32_t mode) {
  if (!t || mode > 2 || mode < 0) return FOT_ERR_NO_TRACKER;
  const FotModelSet* models = fotActiveModels();
  if (!models) return FOT_ERR_NO_TRACKER;
  const ModelGeometry& g = kGeometry[mode];
  t->normSize = g.size;
  t->pointCount = g.points;
  // Must equal the row length used in PointStages: 721, 2809 or 361.
  t->featureLength = FOT_DESCRIPTOR_LENGTH * g.points + 1;
  t->patchSize = g.patch;
  FotImage* images[4] = {t->grayImage, t->workImage, t->magnitudeImage, t->orientationImage};
  // Only the dimensions change; the pixel buffers keep their 200 by 200 allocation, so the
  // 100-pixel model uses part of it.
  for (FotImage* im : images) im->width = im->height = g.size;
  // The gradient images' border is never written: zero, as after creation, in the
  // new layout too.
  for (FotImage* im : {t->magnitudeImage, t->orientationImage}) MMemSet(im->data, 0, 200 * 200 * sizeof(uint16_t));
  PointStages(t, models, mode);
  DeriveMeanShapes(t, g.mean, g.points, float(g.size));
  t->mode = mode;
  // The stored shapes belong to the old model's points and square, so the next track call has to
  // start from the face box.
  t->tracking = 0;
  return FOT_OK;
}

// Points to static data, which the caller must not free.
const FotVersion* FOT_GetVersion(void) {
  return &kVersion;
}

}  // extern "C"

