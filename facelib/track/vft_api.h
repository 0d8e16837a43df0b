// Face tracking API: VFT_ wrappers over the VMFPVF_ engine. An engine follows
// faces through a stream of preview frames and reports smoothed, inclusive
// rectangles in frame coordinates with one orientation code for all faces.
#ifndef FACELIB_TRACK_VFT_API_H
#define FACELIB_TRACK_VFT_API_H

#include <stdint.h>

#include "mmem.h"
#include "vft_frame.h"
#include "vsvl_offscreen.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result codes.
enum {
  VFT_OK = 0,
  VFT_NO_MODEL = 1,  // creation: a model did not load; per frame: no histogram slot free
  VFT_BAD_ARGUMENT = 2,
  VFT_NO_MEMORY = 4,
  VFT_TRACKING_OFF = 5,
};

// Orientation codes: 1 upright, 2 turned by 90, 3 by 270, 4 by 180 degrees.

typedef struct TrackRect {
  int32_t left, top, right, bottom;  // inclusive
} TrackRect;

// The caller owns the record; creation allocates the rectangle array
// (maximum-faces entries) and release frees it.
typedef struct TrackResult {
  TrackRect* rects;
  int32_t count;
  int32_t orientation;  // written only when at least one face is reported
} TrackResult;

// What creation and the still-image mode read of the frame.
typedef struct TrackInit {
  int32_t width;
  int32_t height;
  uint32_t format;
  int32_t pitch;
} TrackInit;

// The engine's handle.
typedef struct TrackEngine {
  struct VfSparseCascade* frontal;
  struct TrackState* state;
  struct TrackFaceList* list;
} TrackEngine;

typedef int32_t (*VftResultCallback)(TrackResult* result, void* user, void* state);
typedef int32_t (*VftAbortCallback)(int32_t reserved, void* user);

typedef struct TrackVersionInfo {
  int32_t major, minor, build, revision;
  char version[40];
  char date[20];
  char notice[52];
} TrackVersionInfo;

int32_t VFT_InitialFaceEngine(MMemMgr mem, const VSVL_OFFSCREEN* input, TrackResult* result,
                              TrackEngine** handle, int32_t mode, int32_t scale, int32_t max_faces);
int32_t VFT_UninitialFaceEngine(MMemMgr mem, TrackEngine** handle, TrackResult* result);
int32_t VFT_FaceFeatureDetect(MMemMgr mem, TrackEngine* handle, const VSVL_OFFSCREEN* input,
                              TrackResult* result, int32_t orientation, VftResultCallback cb,
                              void* cb_user, VftAbortCallback abort_cb, void* abort_user);
int32_t VFT_StillImageFaceDetection(MMemMgr mem, TrackEngine* handle, const VSVL_OFFSCREEN* input,
                                    TrackResult* result, VftResultCallback cb, void* cb_user,
                                    VftAbortCallback abort_cb, void* abort_user);
int32_t VFT_SetFaceOutPriority(TrackEngine* handle, int32_t priority);
int32_t VFT_SetTrackingFrameNumber(TrackEngine* handle, int32_t n);
int32_t VFT_EnableFaceTracking(TrackEngine* handle, int32_t on);
int32_t VFT_TuneRectangleStability(TrackEngine* handle, int32_t level);
int32_t VFT_isInWhiteBalance(TrackEngine* handle, int32_t value);
int32_t VFT_TrackingFaceLevel(TrackEngine* handle, int32_t level);
int32_t VFT_WriteFaceRes(TrackEngine* handle, int32_t value);
const TrackVersionInfo* Velmora_Face_Tracking_GetVersion(void);

int32_t VMFPVF_InitialFaceEngine(MMemMgr mem, const TrackInit* init, TrackResult* result,
                                 TrackEngine** handle, int32_t mode, int32_t scale,
                                 int32_t max_faces);
int32_t VMFPVF_UninitialFaceEngine(MMemMgr mem, TrackEngine** handle, TrackResult* result);
int32_t VMFPVF_FaceFeatureDetect(MMemMgr mem, TrackEngine* handle, const TrackFrame* frame,
                                 TrackResult* result, int32_t orientation, VftResultCallback cb,
                                 void* cb_user, VftAbortCallback abort_cb, void* abort_user);
int32_t VMFPVF_StillImageFaceDetection(MMemMgr mem, TrackEngine* handle, const TrackFrame* frame,
                                       TrackResult* result, const TrackInit* init,
                                       VftResultCallback cb, void* cb_user,
                                       VftAbortCallback abort_cb, void* abort_user);
int32_t VMFPVF_SetTrackingFrameNumber(TrackEngine* handle, int32_t n);
int32_t VMFPVF_SetFaceOutPriority(TrackEngine* handle, int32_t priority);
int32_t VMFPVF_SetFaceOutNumber(TrackEngine* handle, int32_t n);
int32_t VMFPVF_TuneRectangleStability(TrackEngine* handle, int32_t level);
int32_t VMFPVF_isInWhiteBalance(TrackEngine* handle, int32_t value);
int32_t VMFPVF_EnableFaceTracking(TrackEngine* handle, int32_t on);
int32_t VMFPVF_SetProcessArea(TrackEngine* handle, const int32_t* area);
int32_t VMFPVF_UpdateBufferSignaled(TrackEngine* handle);

// Fits a frame into a planar 4:2:0 target of Wt x Ht at its top left; returns
// the Q10 zoom and the filled size.
int32_t ZoomInput2Yuv420(TrackFrame* target, int32_t target_width, int32_t target_height,
                         int32_t target_pitch, const TrackFrame* frame, const TrackInit* init,
                         int32_t* out_width, int32_t* out_height);

#ifdef __cplusplus
}
#endif

#endif
