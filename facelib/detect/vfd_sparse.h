// Sparse cascades: weak classifiers that compare single pixels of the working
// image and its 2x2, 4x4 and 8x8 box averages, binned through lookup tables.
#ifndef FACELIB_DETECT_VFD_SPARSE_H
#define FACELIB_DETECT_VFD_SPARSE_H

#include <stdint.h>

#include "vfd_integral.h"
#include "vfd_storage.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VF_SPARSE_KINDS 4

// One classifier in the form the tuned evaluation reads. Its value is the table
// entry at the bin of v = b + n f (wrapping). Where the table is a step (one value
// below a bin, another from it on) and the binning cannot overflow, the bin is
// reached exactly when v passes one threshold, so the value is below + delta when
// v > threshold and below otherwise (lookup 0); else (lookup 1) the bin is taken
// from bias and gain and looked up in the stage's table.
typedef struct VfSparseStep {
  int32_t bias;
  int32_t gain;
  int32_t threshold;
  int32_t below;
  int32_t delta;
  int32_t lookup;
} VfSparseStep;

typedef struct VfSparseStage {
  int32_t threshold;
  int32_t count;
  const uint8_t* words;  // stored point words of the stage
  int32_t kinds[VF_SPARSE_KINDS];
  uint32_t* off1[4];  // set 1 offsets per rotation
  uint32_t* off2[4];  // set 2 offsets per rotation (16-bit form only)
  const uint8_t* binning;  // n pairs {bias, gain} in the model; the base's for a mirror
  const uint8_t* tables;   // n tables of 48 signed 16-bit entries
  const VfSparseStep* steps;  // per classifier, in evaluation order
  int32_t step_base;          // sum of `below` of the classifiers with lookup 0
  int32_t most;               // largest sum any window can reach: every table's largest entry
} VfSparseStage;

typedef struct VfSparseCascade {
  int32_t count;
  int32_t subscales;
  int32_t width;
  int32_t height;
  int32_t* inner_areas;
  VfSparseStage* stages;
  VfMat sum;
  VfMat sqsum;
  VfMat shortsum;
  VfImage* level1[4];
  VfImage* level2[4];
  uint8_t* corners[12];  // squared sum TL, TR, BL, BR; sum; short sum
} VfSparseCascade;

// Window record: position o = y * pitch + x and the inverse-deviation factor.
typedef struct VfWindowRecord {
  int32_t position;
  int32_t factor;
} VfWindowRecord;

VfSparseCascade* fpvf_LoadLUTHidSparseCascade(MMemMgr mem, const VfSparseCascade* base,
                                              const uint8_t* model, int32_t subscales);
void fpvf_InitialSparseCascade(VfSparseCascade* c, const VfImage* sum, const VfImage* sqsum,
                               const VfImage* shortsum, VfImage* const set1[4],
                               VfImage* const set2[4]);
void vfInitialSparseCascade_32shift(VfSparseCascade* c, const VfImage* sum, const VfImage* sqsum,
                                    const VfImage* shortsum, VfImage* const set[4],
                                    int32_t unused);
// The tables of fpvf_InitialSparseCascade followed by vfInitialSparseCascade_32shift
// with set1 (set 1 in the 32-bit form, set 2 in the 16-bit form), in one pass.
void vfInitialSparseCascadeBothSets(VfSparseCascade* c, const VfImage* sum, const VfImage* sqsum,
                                    const VfImage* shortsum, VfImage* const set1[4], VfImage* const set2[4]);
void vfSetImagesForSparseClassifierCascade(VfSparseCascade* c, double scale);
void fpvf_ComputeSparseInvVar(VfSparseCascade* c, int32_t subscale, VfWindowRecord* records,
                              int32_t count);
void fpvf_ComputeSparseInvVar_32shift(VfSparseCascade* c, int32_t subscale,
                                      VfWindowRecord* records, int32_t count);
int32_t fpvf_runSparseClassifier(VfSparseCascade* c, const VfWindowRecord* w, int32_t rotation,
                                 int32_t* confidence, int32_t first);
int32_t runSparseClassifier_32shift(VfSparseCascade* c, const VfWindowRecord* w, int32_t rotation,
                                    int32_t* confidence, int32_t first);
// runSparseClassifier_32shift for each of n windows: results[i] and
// confidences[i] (may be null) are those of w[i]. The tuned form evaluates up to
// 16 windows of one row within 16 pixels of each other together, stage by stage.
void runSparseClassifierBatch_32shift(VfSparseCascade* c, const VfWindowRecord* w, int32_t n,
                                      int32_t rotation, int32_t first, int32_t* results,
                                      int32_t* confidences);
int32_t fpvf_vfRunLUTSparseClassifierCascade(VfSparseCascade* c, int32_t x, int32_t y,
                                             int32_t rotation, int32_t* confidence);
int32_t fpvf_vfRunLUTSparseClassifierCascade_32shift(VfSparseCascade* c, int32_t x, int32_t y,
                                                     int32_t rotation, int32_t* confidence);
int32_t fpvf_vfSparseStageSum(const VfSparseStage* st, const uint32_t* offsets, int32_t factor,
                              const uint8_t* base);
void fpvf_ReleaseSparseCascade(VfSparseCascade* c, MMemMgr mem, uint32_t size, uintptr_t base);
// A loaded cascade copied into blocks of mem (the same five blocks the loader takes,
// so the release frees them), its offset tables and steps included; null when an
// allocation is refused. The copy reads the same model bytes.
VfSparseCascade* vfCopySparseCascade(MMemMgr mem, const VfSparseCascade* from);
// The offset tables of from (prepared for images of one geometry) into to, a copy of
// the same model.
void vfCopySparseOffsets(VfSparseCascade* to, const VfSparseCascade* from);
// The images of vfInitialSparseCascadeBothSets without preparing the tables again.
void vfBindSparseCascade(VfSparseCascade* c, const VfImage* sum, const VfImage* sqsum,
                         const VfImage* shortsum, VfImage* const set1[4], VfImage* const set2[4]);

// Whether any window can pass the stage: a stage whose largest reachable sum
// does not exceed its threshold rejects every window unevaluated (the rolled
// models are such stages), with the result its evaluation would give.
static inline int vfSparseStageCanPass(const VfSparseStage* st) {
  return (int64_t)st->most - st->threshold >= 1;
}

// Number of stored point words of a stage with these kind counts.
static inline int32_t vfSparsePointWords(const int32_t* kinds) {
  return kinds[0] + 2 * kinds[1] + 3 * kinds[2] + 4 * kinds[3];
}

#ifdef __cplusplus
}
#endif

#endif
