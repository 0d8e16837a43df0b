// Local search of tracking frames (cascade re-verification in a window around
// each face, colour tracking by mean shift, loss of faces) and the data
// association of full detections (confirmation of raw detections, matching
// with tracked faces, admission of new faces), with the transforms between
// the current view and the frame.
#ifndef FACELIB_TRACK_VFT_LOCAL_H
#define FACELIB_TRACK_VFT_LOCAL_H

#include <stdint.h>

#include "vfd_storage.h"
#include "vft_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t fpvf_LocalSparseFaceDetect(MMemMgr mem, TrackFaceList* list, TrackState* st,
                                   VfSparseCascade* frontal, TrackResult* result,
                                   VfMemStorage* storage, VftResultCallback cb, void* cb_user,
                                   VftAbortCallback abort_cb, void* abort_user);
void ColourTrackAll(TrackFaceList* list, TrackState* st);
// Follows one face by colour (updated, counted as unconfirmed) or loses it.
void vftColourTrackFace(TrackFaceList* list, TrackState* st, int32_t face);
int32_t fpvf_LocalCascadeSearch(MMemMgr mem, VfSparseCascade* cascade, TrackFaceList* list,
                                TrackState* st, int32_t face, int32_t cx, int32_t cy,
                                int32_t size, int32_t mode);
int32_t TrackFaceByColour(TrackFaceList* list, TrackRect* rect, const TrackHistPair* model,
                          TrackState* st, int32_t face, int32_t pose);
int32_t FaceOverlapsUpdated(const TrackRect* rect, const TrackFaceList* list, int32_t face,
                            int32_t zoom);

int32_t GroupSeqElement(MMemMgr mem, VfSeq* raw, TrackState* st, TrackCandidate* out);
int32_t GroupSeqEleandDataAssociation(MMemMgr mem, VfSeq* raw, VfSeq* confirmed, VfSeq* unmatched,
                                      TrackState* st, TrackFaceList* list, TrackResult* result,
                                      VftResultCallback cb, void* cb_user);
void FinalAssociation(MMemMgr mem, VfSeq* candidates, VfSeq* unmatched, TrackFaceList* list,
                      TrackState* st);
void PurifyFaceSeqEle(MMemMgr mem, VfSeq* seq, VfSeq* scratch);
int32_t SameFaceCandidates(const TrackCandidate* a, const TrackCandidate* b);
// Positions pack y * stride + x; shift is log2 of the stride.
int32_t PointInCandidates(const VfSeq* seq, int32_t packed, int32_t shift);
void FacesToScanLevel(MMemMgr mem, const TrackFaceList* list, VfSeq* seq, TrackState* st,
                      int32_t level_zoom);

void TransformDetectionCoordinatestoImageCoordinates(int32_t x, int32_t y, int32_t size,
                                                    const TrackState* st, int32_t* ox,
                                                    int32_t* oy, int32_t* osize);
void TransformImageCoordinatestoDetectionCoordinates(int32_t x, int32_t y, int32_t size,
                                                    const TrackState* st, int32_t* ox,
                                                    int32_t* oy, int32_t* osize);

void vfMoments_00_10_01(const VfImage* img, const TrackRect* window, int64_t* m00, int64_t* m10,
                        int64_t* m01);
void BackProject(const VfImage* y, const VfImage* u, const VfImage* v, const uint32_t* prob,
                 VfImage* dst, const TrackRect* area);
void BackProjectMono(const VfImage* y, const VfImage* u, const VfImage* v, const uint32_t* prob,
                     VfImage* dst, const TrackRect* area);
void BackProjectDark(const VfImage* y, const VfImage* u, const VfImage* v, const uint32_t* prob,
                     VfImage* dst, const TrackRect* area);

// Smoothed output of the face list (written by the per-frame flow).
void fpvf_vfExpSmooth(TrackResult* result, TrackFaceList* list, TrackState* st);

// Shared bookkeeping of a face found again or lost.
void vftShiftHistory(TrackFaceList* list, int32_t i);
void vftLoseFace(TrackFaceList* list, int32_t i);
void vftAdmitFace(TrackFaceList* list, const TrackState* st, const TrackCandidate& c,
                  int32_t shown);
inline int32_t vftCentreX(const TrackRect& r) { return (r.left + r.right + 1) >> 1; }
inline int32_t vftCentreY(const TrackRect& r) { return (r.top + r.bottom + 1) >> 1; }
int64_t vftIntersection(const TrackRect& a, const TrackRect& b);
// The square of a re-found face (centre, size) kept inside a width x height
// frame, and whether a re-found square covers another updated face.
TrackRect vftClampSquare(int32_t cx, int32_t cy, int32_t size, int32_t width, int32_t height);
int32_t vftOverlapsOther(const TrackFaceList* list, int32_t face, const TrackRect* candidate);

#ifdef __cplusplus
}
#endif

#endif
