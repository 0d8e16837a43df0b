// Temporary stand-ins for the per-frame flow, which is not built yet: each
// records its call and succeeds.
#include "vft_api.h"
#include "vft_engine.h"
#include "vft_local.h"

extern "C" {

int32_t vftPendingFrameCallsForTesting = 0;

int32_t VMFPVF_FaceFeatureDetect(MMemMgr, TrackEngine* handle, const TrackFrame* frame,
                                 TrackResult* result, int32_t, VftResultCallback, void*,
                                 VftAbortCallback, void*) {
  if (!handle || !handle->state || !frame || !result) return 2;
  vftPendingFrameCallsForTesting++;
  result->count = 0;
  return 0;
}

}  // extern "C"

extern "C" {

int32_t vftPendingSmoothCallsForTesting = 0;

void fpvf_vfExpSmooth(TrackResult*, TrackFaceList*, TrackState*) { vftPendingSmoothCallsForTesting++; }

}  // extern "C"
