// Per-face landmark step: the outline points of one face on one tracker, from a
// face box (fresh), from the previous shape (follow) or from given points
// (refine), with the face-lost decision of track mode. One member per model.
#ifndef FACELIB_FEATURES_LANDMARK_FOT_STEP_H
#define FACELIB_FEATURES_LANDMARK_FOT_STEP_H

#include <stdint.h>

#include "fot_tracker.h"

#ifdef __cplusplus
extern "C" {
#endif

// Search modes.
enum { FOT_MODE_DETECT = 0, FOT_MODE_TRACK = 1, FOT_MODE_REFINE = 2 };

int32_t fot_tracking(MMemMgr mem, FotTracker* tracker, const FotFrame* frame, int32_t left, int32_t top,
                     int32_t width, int32_t height, int32_t orientation, int32_t searchMode, int32_t* output);
int32_t fot_tracking_simple(MMemMgr mem, FotTracker* tracker, const FotFrame* frame, int32_t left,
                            int32_t top, int32_t width, int32_t height, int32_t orientation,
                            int32_t searchMode, int32_t* output);
int32_t fot_tracking_5pnts(MMemMgr mem, FotTracker* tracker, const FotFrame* frame, int32_t left,
                           int32_t top, int32_t width, int32_t height, int32_t orientation,
                           int32_t searchMode, int32_t* output);

// Training seam, not exported from the shared library: called with each stage's
// features (stage 0 to 3, before the stage moves the shape) and with the score's
// features (stage 4), while the tracker holds the shape, crop and roll they were
// read at. `scale` is the crop's normalised pixels per frame pixel. Null removes it.
typedef void (*FotStageObserver)(void* context, const FotTracker* tracker, int32_t stage, float scale);
void fotSetStageObserverForTesting(FotStageObserver observer, void* context);

#ifdef __cplusplus
}
#endif

#endif
