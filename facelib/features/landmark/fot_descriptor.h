// Shape-indexed gradient descriptors of the landmark tracker and its regression
// arithmetic: gradient images through lookup tables, 3 × 3 cells × 8 orientation
// bins per point in integers, two-pass integer normalisation to length 4096, the
// 16-bit stage matrix product and the confidence score.
#ifndef FACELIB_FEATURES_LANDMARK_FOT_DESCRIPTOR_H
#define FACELIB_FEATURES_LANDMARK_FOT_DESCRIPTOR_H

#include <stdint.h>

#include "fot_image.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FOT_DESCRIPTOR_LENGTH 72
#define FOT_FEATURE_CONSTANT 4096

// Magnitude [|dx|][|dy|] (256 × 256) and orientation [|dy|][dx + 255] (256 × 511).
extern const uint16_t kFotMagnitudeTable[256 * 256];
extern const uint16_t kFotOrientationTable[256 * 511];

// Spatial tables: per patch pixel a (cell, weight) pair.
extern const int32_t kFotSpatial15[15 * 2];
extern const int32_t kFotSpatial9[9 * 2];
extern const int32_t kFotSpatial30[30 * 2];

void cal_gradient(const FotImage* gray, FotImage* magnitude, FotImage* orientation,
                  const uint16_t* orientationTable);
// The gradient of cal_gradient for the interior pixels x in [xa, xb), y in [ya, yb)
// only (the range clamped to the interior); other pixels are left as they are.
void cal_gradient_span(const FotImage* gray, FotImage* magnitude, FotImage* orientation,
                       const uint16_t* orientationTable, int32_t xa, int32_t xb, int32_t ya, int32_t yb);
// Gradient on demand: the side of the square blocks in which the tracker computes the
// gradient images where the descriptors of a shape read them.
#define FOT_GRADIENT_BLOCK 8
// Blocks of a side of at most 200 pixels.
#define FOT_GRADIENT_BLOCKS (((200 + FOT_GRADIENT_BLOCK - 1) / FOT_GRADIENT_BLOCK) * ((200 + FOT_GRADIENT_BLOCK - 1) / FOT_GRADIENT_BLOCK))
// Makes the grey pixels x in [xa, xb), y in [ya, yb) (clamped to the image) before
// the gradient reads them.
typedef void (*FotGrayPrepare)(void* context, int32_t xa, int32_t xb, int32_t ya, int32_t yb);
// Computes the gradient blocks that the P × P patches of the n points of `shape`
// read and that `done` (one byte per block, row by row, 0: not yet) does not mark,
// and marks them; `prepare`, when given, is asked first for the grey pixels each run
// of blocks reads. The images are S × S with S = gray->width at most 200.
void cal_gradient_for_shape(const FotImage* gray, FotImage* magnitude, FotImage* orientation,
                            const uint16_t* orientationTable, const float* shape, int32_t n, int32_t P,
                            uint8_t* done, FotGrayPrepare prepare, void* context);
int32_t get_featrct(float x, float y, int32_t P, int32_t* rect, int32_t width, int32_t height);
int32_t get2d_hist(const FotImage* orientation, const FotImage* magnitude, const int32_t* spatialTable,
                   int32_t C, int32_t x0, int32_t y0, int32_t pw, int32_t ph, int32_t* descriptor);
void norm_sift(int32_t* v, int32_t n);
int32_t compute_sift(float x, float y, int32_t P, const FotImage* magnitude, const FotImage* orientation,
                     int32_t* descriptor);
int32_t extract_sifts(const float* shape, int32_t n, int32_t P, const FotImage* magnitude,
                      const FotImage* orientation, int32_t* features, int32_t* scratch);
// The patch corners of the descriptors a feature vector holds, one slot per
// descriptor; valid 0: none. Clear before the first extraction over new gradient
// images.
#define FOT_HELD_DESCRIPTORS 39
typedef struct FotDescriptorCorners {
  int32_t x[FOT_HELD_DESCRIPTORS], y[FOT_HELD_DESCRIPTORS];
  uint8_t valid[FOT_HELD_DESCRIPTORS];
} FotDescriptorCorners;
// extract_sifts over features that hold the descriptors `held` names: the point i
// takes the descriptor of slot first + i when its patch has the same corner, and
// `held` then names the new features' descriptors. A null `held` computes each.
int32_t extract_sifts_reusing(const float* shape, int32_t n, int32_t P, const FotImage* magnitude,
                              const FotImage* orientation, int32_t* features, int32_t* scratch,
                              FotDescriptorCorners* held, int32_t first);
void Gemm(const int16_t* A, const int32_t* B, int32_t* C, int32_t M, int32_t K, int32_t N);
void cal_offsets(const int16_t* stageMatrix, const int32_t* features, int32_t* rawOffsets, int32_t n);
int32_t update_points(float* shape, const float* offsets, int32_t n);
int32_t get_socre(const int32_t* features, const int32_t* weights, int32_t n, float* score);

#ifdef __cplusplus
}
#endif

#endif
