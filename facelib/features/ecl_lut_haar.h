// Base-module lookup-table Haar cascade: stored form, loading, window evaluation and
// the fixed-scale detector used by the eye-centre engine.
#ifndef FACELIB_FEATURES_ECL_LUT_HAAR_H
#define FACELIB_FEATURES_ECL_LUT_HAAR_H

#include <stdint.h>

#include "mmem.h"
#include "vf_image.h"
#include "vf_storage.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { ECL_LUT_KINDS = 11, ECL_LUT_BINS = 48 };

typedef struct VfLutStage {
  int32_t threshold_m1;  // stage threshold - 1
  int32_t count;
  int32_t kind_count[ECL_LUT_KINDS];
  uint32_t* desc;        // 6 words per classifier: descriptors A, B, C in words 0, 2, 4
  intptr_t** scale_values;  // one array per scale: bases (addresses) and element offsets
  int32_t* pairs;        // (offset = 8192 - t, bin scale) per classifier
  int32_t* tables;       // 48 values per classifier
} VfLutStage;

typedef struct VfLutCascade {
  int32_t count;
  int32_t n_scales;
  int32_t width, height;
  int64_t* areas;  // normalisation area per scale index (index 0 the largest scale)
  VfLutStage* stages;
  VfMat sum, sqsum;
  const void *q0, *q1, *q2, *q3;
  const int32_t *p0, *p1, *p2, *p3;
} VfLutCascade;

// Result element of the detector (32 bytes).
typedef struct EclLutHit {
  int32_t x, y, width, height;
  int32_t reserved[2];
  int32_t neighbours;
  int32_t confidence;
} EclLutHit;

extern const uint8_t cascade_open_eye_twistkit[];
extern const uint32_t cascade_open_eye_twistkitSize;

VfLutCascade* TWISTKIT_ecl_LoadLUTHidCascade(MMemMgr hMem, const uint8_t* stored, int32_t n_scales,
                                             int32_t size_class);
VfSeq* TWISTKIT_ecl_HaarDetectObjects(const VfImage* img, VfLutCascade* cascade,
                                      VfMemStorage* storage, MMemMgr hMem, int32_t min_neighbours);
int32_t TWISTKIT_ecl_RunLUTHaarCascade(VfLutCascade* cascade, int32_t x, int32_t y, int32_t unused,
                                       int32_t scale_index, int32_t* confidence);
// Computes the per-scale values of every stage for the bound sum image; returns the
// largest column and row a window reaches at each scale through max_extent (2 per
// scale) when given.
void TWISTKIT_ecl_SetLUTScaleValues(VfLutCascade* cascade, int32_t* max_extent);

// Training seam: the offsets of one classifier's feature (kind, descriptor words A
// and B) at the Q10 scale step k in a sum image of `cols` elements per row (first
// base, its two axes, second base, its two axes), and the exclusive end of its
// footprint in max_x, max_y when given; then its value for the window whose
// top-left sum element is at sum, as the window evaluation computes it.
void ecl_LutFeatureOffsetsForTraining(int32_t kind, uint32_t a, uint32_t b, int32_t k, intptr_t cols,
                                      intptr_t offsets[6], int32_t* max_x, int32_t* max_y);
int32_t ecl_LutFeatureForTraining(int32_t kind, const intptr_t offsets[6], const int32_t* sum);

// The detector's grouping of its candidates (24-byte elements: x, y, width, height, a
// word not read, confidence) for minimum neighbours > 0: classes at the largest member
// count, less those lying inside another, appended to result. Scratch goes to temp.
void ecl_GroupLutHits(VfSeq* cands, VfMemStorage* temp, VfSeq* result, MMemMgr hMem, int32_t min_neighbours);

#ifdef __cplusplus
}
#endif

#endif
