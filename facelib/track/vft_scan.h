// Sparse multi-scale detection of full frames: the scale ladder, the level
// images, the orientation passes, the window pre-test and the walk of the
// cascades over the windows of a level.
#ifndef FACELIB_TRACK_VFT_SCAN_H
#define FACELIB_TRACK_VFT_SCAN_H

#include <stdint.h>

#include "vfd_sparse.h"
#include "vft_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const int32_t vf_workload[15];

int32_t fpvf_vfSparseDetectObjects_TwoScale(MMemMgr mem, TrackFaceList* list, TrackState* st,
                                            VfSparseCascade* frontal, TrackResult* result,
                                            VfMemStorage* storage, VftResultCallback cb,
                                            void* cb_user, VftAbortCallback abort_cb,
                                            void* abort_user);
int32_t fpvf_vfSparseDetectObjects_FineScale(MMemMgr mem, TrackFaceList* list, TrackState* st,
                                             VfSparseCascade* frontal, TrackResult* result,
                                             VfMemStorage* storage, VftResultCallback cb,
                                             void* cb_user, VftAbortCallback abort_cb,
                                             void* abort_user);
int32_t fpvf_SparseScan(TrackState* st, MMemMgr mem, int32_t scan_flag, TrackFaceList* list,
                        TrackResult* result, VftResultCallback cb, void* cb_user, double max_scale);
void KeepCandidates(TrackState* st, int32_t orientation);
void ReassociateKept(MMemMgr mem, TrackFaceList* list, TrackState* st, int32_t orientation,
                     TrackResult* result);
void FaceOutPriorityPass(VfSeq* unmatched, TrackFaceList* list, TrackState* st);

// Twelve corners of the six-segment test in the 16-bit sum image.
typedef struct VftCorners {
  const uint16_t* c[12];
} VftCorners;
void SixSegCorners(VftCorners* corners, const VfImage* sum, int32_t orientation);
void SparseScanPositions(TrackState* st, VfWindowRecord* out, int32_t* count,
                         const VftCorners* corners, int32_t y0, int32_t y1, int32_t step,
                         int32_t x0, int32_t x1, int32_t loose);
int32_t SparseDetectAtPositions(MMemMgr mem, VfSparseCascade* cascade, VfWindowRecord* positions,
                                int32_t count, int32_t pose, int32_t row_code, TrackState* st,
                                TrackFaceList* list, int32_t orientation, TrackResult* result,
                                VftResultCallback cb, void* cb_user);
void ConfirmWindow(MMemMgr mem, const VfWindowRecord* record, const VfWindowRecord* next,
                   VfSparseCascade* cascade, int32_t confidence, int32_t pose, int32_t orientation,
                   TrackState* st, TrackFaceList* list, TrackResult* result, VftResultCallback cb,
                   void* cb_user);

int32_t vfSixSeg1_feature(const int32_t* const* s, int32_t i);
int32_t vfSixSeg1_feature_Looser(const int32_t* const* s, int32_t i);
int32_t vfSixSeg23_feature(const int32_t* const* s, int32_t i, int32_t k);
int32_t vfSixSeg23_feature_Looser(const int32_t* const* s, int32_t i, int32_t k);

// Runs a cascade on one window of the current level (positions packed by
// the engine's stride).
int32_t vftRunLevelWindow(const TrackState* st, VfSparseCascade* c, const VfWindowRecord* w,
                          int32_t orientation, int32_t* confidence);
// Integer square root of the level brightness, from a 256-entry table.
int32_t vftTableRoot(int64_t v);

#ifdef __cplusplus
}
#endif

#endif
