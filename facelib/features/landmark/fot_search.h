// Landmark search over the faces of a frame: selects the point model, matches
// faces to the two trackers in track mode and runs the per-face step, on tracker
// 0's task pool when two faces are followed.
#ifndef FACELIB_FEATURES_LANDMARK_FOT_SEARCH_H
#define FACELIB_FEATURES_LANDMARK_FOT_SEARCH_H

#include <stdbool.h>
#include <stdint.h>

#include "fot_image.h"
#include "fot_tracker.h"

#ifdef __cplusplus
extern "C" {
#endif

// Faces that the track-mode map holds; faces past it are left untracked.
#define FOT_MAX_MAPPED_FACES 20

typedef struct FotFaceBox {
  int32_t left, top, width, height;
} FotFaceBox;

typedef struct FotFaceList {
  FotFaceBox* boxes;
  int32_t count;
  int32_t* orientations;  // 1 upright, 2 turned by 90°, 3 by 270°, 4 by 180°
} FotFaceList;

typedef struct FotFaceTask {
  MMemMgr mem;
  FotTracker* tracker;
  const FotFrame* frame;
  int32_t left, top, width, height;
  int32_t orientation;
  int32_t searchMode;
  int32_t result;
  int32_t* output;
} FotFaceTask;

int32_t fot_search(MMemMgr mem, FotHandle* handle, const FotFrame* frame, const FotFaceList* faces,
                   int32_t searchMode, int32_t model, int32_t* output);
void* cal_off_parallel(void* task);
int32_t map_faces(const FotFaceList* faces, FotHandle* handle, int32_t* map);
bool is_same_rct(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2, int32_t h2);

// Test seam, not exported from the shared library: replaces the pool's task
// queueing (null restores mcvAddTask), e.g. to make the pool refuse tasks.
typedef int32_t (*FotAddTaskFn)(mcvParallelEngine* pool, mcvTaskFunc fn, void* arg);
void fotSetAddTaskForTesting(FotAddTaskFn fn);

#ifdef __cplusplus
}
#endif

#endif
