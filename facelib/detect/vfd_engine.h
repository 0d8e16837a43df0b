// Private records of the still-image detector: the engine, the face list, the
// candidate element of every sequence, and the operations of its modules
// (image preparation, multi-scale scan, face list and output).
#ifndef FACELIB_DETECT_VFD_ENGINE_H
#define FACELIB_DETECT_VFD_ENGINE_H

#include <stdint.h>

#include "vfd_api.h"
#include "vfd_cascade.h"
#include "vfd_sparse.h"
#include "vfd_storage.h"

#ifdef __cplusplus
extern "C" {
#endif

// Element of every candidate sequence (28 bytes).
typedef struct FDCandidate {
  int32_t score;
  int32_t code;  // 16 * rotation slot + cascade index (-1 frontal confirmed by grouping)
  int32_t x, y;
  int32_t width;
  int32_t height;  // pair tag during verification
  int32_t neighbours;
} FDCandidate;

typedef struct FDFaceList {
  int32_t count;
  FDRect* rects;
  int32_t* found;      // 0 lost, 1 found in this call, 2 reported
  int32_t* confirmed;  // 1 once no dense verification is needed
  int32_t* codes;      // view codes
} FDFaceList;

enum { FD_SEQ_MAIN, FD_SEQ_FOUND, FD_SEQ_SCRATCH, FD_SEQ_SLOT0, FD_SEQ_CASCADE1 = FD_SEQ_SLOT0 + 4,
       FD_SEQ_COUNT = FD_SEQ_CASCADE1 + 4 };

typedef struct FDEngine {
  VfMemManager* pool;
  VfMemManager* pool2;
  VSVL_OFFSCREEN* input;
  VfImage* mask;
  VfImage* patch_sum;
  VfImage* sqsum;
  VfImage* shortsum;
  VfImage* patch;
  int32_t scale;
  FDOutput output;
  float current_factor;
  uint32_t input_format;
  int32_t mode;
  int32_t input_width, input_height;
  int32_t rotation;
  int32_t max_faces;
  int32_t callback_flag;
  int32_t priority;
  int32_t max_faces2;
  VfWindowRecord* lists[4];
  int32_t list_capacity;  // entries per position list, carry regions included
  int32_t carried[4][5];
  int32_t counts[4];
  int32_t tag_counter;
  VfImage* grey;
  int32_t W0, H0;
  float ratio;
  int32_t cur_w, cur_h, Q;
  double f, fs;
  int32_t lock;
  VfLUTHaarCascade* dense[5];  // frontal, turned 60, its mirror, rolled 30, its mirror
  VfSeq* seqs[FD_SEQ_COUNT];
  VfSparseCascade* sparse[5];  // small frontal, turned 60, mirror, rolled 30, mirror
  VfImage* levels[4];          // current-scale image and its 2x2, 4x4, 8x8 averages
  void* ext_model;
  int32_t ext_size;
  double fmin;
  int32_t widest;
  int32_t alternate;
  VfMemStorage* storage;
  int32_t out_of_memory;  // set by any allocation that failed during a detection
} FDEngine;

typedef struct FDHandle {
  FDEngine* engine;
  FDFaceList* list;
  FDOutput* output;
} FDHandle;

// Skin test of a chroma pair.
static inline int32_t FDIsSkin(int32_t cb, int32_t cr) {
  return 1816 * cb - 1437 * cr <= 48512 && 587 * cb + 1437 * cr >= 259072;
}

// Image preparation.
void ZoomFDAndToGray_YUV422(FDEngine* e, FDFaceList* list, int32_t first);
void B8G8R8ToYUV420_Bistretch(uint8_t* grey, int32_t grey_pitch, int32_t W0, int32_t H0,
                              const uint8_t* bgr, int32_t pitch, int32_t src_w, int32_t src_h,
                              VfImage* mask, uint32_t step);
void ZoomFDYUV420Y_bilinear_rect(uint8_t* patch, int32_t patch_pitch, const uint8_t* src,
                                 int32_t src_pitch, int32_t src_w, int32_t src_h, int32_t pw,
                                 int32_t ph, float F, int32_t cx, int32_t cy);
void vfResize_area_rect(int32_t* table, VfImage* dst, const VfImage* src, const VfImage* integral,
                        int32_t src_w, int32_t src_h, int32_t dst_w, int32_t dst_h, float factor,
                        int32_t cx, int32_t cy);
void NNResize_fixZoomLevel(uint8_t* dst, int32_t dst_pitch, int32_t dst_w, int32_t dst_h,
                           const uint8_t* src, int32_t src_pitch, int32_t step);
void ZoomFDYUV_YUV422(uint8_t* y_out, uint8_t* cb_out, uint8_t* cr_out, int32_t src_pitch,
                      int32_t step, int32_t out_pitch, const uint8_t* src, int32_t out_w,
                      int32_t out_h);
int32_t TransformImageCoordinatestoDetectionCoordinatesFD(int32_t x, int32_t y, int32_t size,
                                                          const FDEngine* e, int32_t* x_out,
                                                          int32_t* y_out, int32_t* size_out);

typedef struct VfEdgeMapContext {
  void* reserved[4];
  VfImage* map_integral_a;
  VfImage* map_a;
  VfImage* map_integral_b;
  VfImage* map_b;
  VfImage* integral;  // 32-bit integral of the source
} VfEdgeMapContext;
int32_t fpvf_GetHaarEdgeSumMap(VfEdgeMapContext* ctx, int32_t level);

// Multi-scale scan.
int32_t fpvf_vfHaarDetectObjects(MMemMgr mem, FDHandle* h, VfMemStorage* storage,
                                 FDFaceCallback cb, void* user);
void UpdateMaxFaceFactor(FDEngine* e, FDFaceList* list);
void FDBuildPositionList(FDEngine* e, VfWindowRecord* list, int32_t* count, int32_t last_row,
                         int32_t step, int32_t last_col);
int32_t FDSparseScanGrid(MMemMgr mem, FDFaceList* list, VfSparseCascade* c,
                         VfWindowRecord* positions, int32_t r, int32_t count, VfSeq* hits,
                         FDEngine* e, int32_t k);
int32_t FDSparseScanCarry(MMemMgr mem, FDFaceList* list, VfSparseCascade* c,
                          VfWindowRecord* positions, int32_t r, int32_t count, VfSeq* hits,
                          FDEngine* e, int32_t k);
int32_t FDInsideFoundFace(const VfSeq* found, uint32_t position);
void FDFaceListToSeq(MMemMgr mem, FDFaceList* list, VfSeq* out, float factor, FDEngine* e);
void FDGroupRotationCandidates(MMemMgr mem, VfSeq* cand, VfSeq* groups, int32_t* r,
                               VfSeq** leftovers, FDEngine* e);
int32_t FDRectsSimilar(const void* a, const void* b, void* user);
void FDVerifyFaces(MMemMgr mem, FDFaceList* list, FDEngine* e);
int32_t FDGroupSeqElement(MMemMgr mem, VfSeq* hits, FDEngine* e, FDCandidate* merged);
void FDClearMaskSquare(FDEngine* e, int32_t x, int32_t y, int32_t side);

// Face list and output.
int32_t FDAssociateCandidates(FDFaceList* list, FDEngine* e, VfSeq* groups, VfSeq* scratch,
                              MMemMgr mem, FDOutput* out, FDFaceCallback cb, void* user);
int32_t FDFinalSelection(FDFaceList* list, FDEngine* e, VfSeq* cand, VfSeq* scratch, MMemMgr mem);
void fpvf_vfFDExpSmooth(FDOutput* out, FDFaceList* list, FDEngine* e);
void ResizeRectangle(int32_t out[4], int32_t l, int32_t t, int32_t r, int32_t b, float scale);
int32_t FDOrientationCode(int32_t view_code, int32_t* square);
int32_t FDGroupSeqEleandDataAssociation(MMemMgr mem, VfSeq* hits, VfSeq* groups, VfSeq* scratch,
                                        FDEngine* e, FDFaceList* list, FDOutput* out,
                                        FDFaceCallback cb, void* user);
void FDPurifyFaceSeqEle(MMemMgr mem, VfSeq* cand, VfSeq* scratch);
int32_t CollectRemainRect(MMemMgr mem, FDEngine* e);

// Push that records a failure in the engine.
static inline void* FDPush(VfSeq* seq, const void* el, MMemMgr mem, FDEngine* e) {
  void* p = fpvf_vfSeqPush(seq, el, mem);
  if (!p) e->out_of_memory = 1;
  return p;
}
static inline FDCandidate* FDCand(const VfSeq* seq, int32_t i) {
  return (FDCandidate*)fpvf_vfGetSeqElem(seq, i, 0);
}

#ifdef __cplusplus
}
#endif

#endif
