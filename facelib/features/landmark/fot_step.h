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

#ifdef __cplusplus
}
#endif

#endif
