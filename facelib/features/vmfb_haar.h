// Feature Haar cascade of the feature locators: the stored byte form, the run-time
// cascade built from it, per-scale binding to integral images, fixed-point window
// evaluation, and the multi-scale object detector with its best-match search.
#ifndef FACELIB_FEATURES_VMFB_HAAR_H
#define FACELIB_FEATURES_VMFB_HAAR_H

#include <stdint.h>

#include "mmem.h"
#include "vf_image.h"
#include "vf_storage.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VMFB_HID_MAGIC = 160 };

typedef struct VfHidNodeRect {
  uint8_t x, y, width, height;
  int32_t weight;  // stored weight byte
} VfHidNodeRect;

typedef struct VfHidNode {
  int32_t flag;
  VfHidNodeRect rect[3];
} VfHidNode;

typedef struct VfHidFeatureRect {
  int32_t* p0;  // corners in the sum image: top-left, top-right, bottom-left, bottom-right
  int32_t* p1;
  int32_t* p2;
  int32_t* p3;
  int32_t weight;  // Q20 relative to the window area
} VfHidFeatureRect;

typedef struct VfHidFeature {
  VfHidFeatureRect rect[3];
} VfHidFeature;

typedef struct VfHidClassifier {
  int32_t count;  // nodes, always 1
  VfHidNode* node;
  VfHidFeature* feature;
  int64_t* leaf;  // left, right (Q40)
  int32_t* threshold;  // Q31
  int32_t* left;
  int32_t* right;
} VfHidClassifier;

typedef struct VfHidStage {
  int64_t threshold;  // Q40
  int32_t count;
  VfHidClassifier* classifier;
  int32_t two_rects;
} VfHidStage;

typedef struct VfHidCascade {
  int32_t magic;
  int32_t count;
  int32_t is_stump;
  int32_t has_tilted;
  int32_t orig_width, orig_height;
  int32_t real_width, real_height;
  double scale;
  int64_t window_area;
  VfHidStage* stages;
  VfMat sum;
  VfMat tilted;
  VfMat sqsum;
  int32_t *pq0, *pq1, *pq2, *pq3;
  int32_t *p0, *p1, *p2, *p3;
} VfHidCascade;

// Element of the detector's sequences (32 bytes).
typedef struct VmfbHaarHit {
  int64_t confidence;
  int32_t x, y, width, height;
  int32_t neighbours;
  int32_t spare;
} VmfbHaarHit;

typedef int32_t (*VmfbProgress)(int32_t value, int32_t reserved, void* data);

// Built-in stored cascades and their lengths in bytes.
extern const uint8_t vfFaceModel[];
extern const uint32_t vfFaceModelSize;
extern const uint8_t vfNoseModel[];
extern const uint32_t vfNoseModelSize;
extern const uint8_t vfMouthModel[];
extern const uint32_t vfMouthModelSize;

VfHidCascade* vmfb_LoadHidCascade(MMemMgr hMem, const uint8_t* stored);
void vmfb_vfReleaseHidHaarClassifierCascade(VfHidCascade** cascade, MMemMgr hMem);
void vmfb_vfSetImagesForHidCascade(VfHidCascade* cascade, const void* sum, const void* sqsum,
                                   double scale, int32_t first_stage);
int32_t vmfb_vfRunHidCascade(VfHidCascade* cascade, int32_t x, int32_t y, int32_t first_stage);
uint32_t vmfb_vfSqrt64(uint32_t low, uint32_t high);
// vmfb_vfRunHidCascade for the n windows at (xs[k], y), into results[k].
void vmfb_RunHidCascadeRow(VfHidCascade* cascade, const int32_t* xs, int32_t n, int32_t y,
                           int32_t first_stage, int32_t* results);
// Evaluation of the face search: a stage passes within -0.0001 of its threshold and
// the confidence is the smallest stage margin (Q40). Same results otherwise.
int32_t vmfb_RunHidCascadeMargin(VfHidCascade* cascade, int32_t x, int32_t y, int32_t first_stage,
                                 int64_t* confidence);

VfSeq* vmfb_vfHaarDetectObjects(MMemMgr hMem, const VfImage* img, const VfImage* mask,
                                VfHidCascade* cascade, VfMemStorage* storage, double factor,
                                int32_t mode, int32_t* found, VmfbProgress progress_cb,
                                void* cb_data, int32_t progress);
// rects: two {left, top, right, bottom}.
int32_t vmfb_SearchHaarObjects(MMemMgr hMem, const VfImage* img, const VfImage* mask,
                               VfHidCascade* cascade, int32_t* rects, int32_t mode);
int32_t vmfb_IsSameObject(const void* a, const void* b, void* userdata);

#ifdef __cplusplus
}
#endif

#endif
