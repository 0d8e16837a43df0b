/*
 * Runs the landmark step for each face of a frame and decides which tracker serves it. fot_search
 * checks its input, brings both trackers to the requested model, then either runs the faces one
 * after another on tracker 0 (detect and refine) or has map_faces assign them to trackers by box
 * overlap. Every step passes through cal_off_parallel, called directly or queued on the pool.
 * Trackers carry their shape from call to call, and map_faces clears those that no face claims.
 */
#include "fot_search.h"

#include <stddef.h>
#include <string.h>

#include "fot_geometry.h"
#include "fot_step.h"

namespace {

FotAddTaskFn g_addTask = nullptr;

int32_t AddTask(mcvParallelEngine* pool, mcvTaskFunc fn, void* arg) {
  return g_addTask ? g_addTask(pool, fn, arg) : mcvAddTask(pool, fn, arg);
}

void ResetTracker(FotTracker* t) {
  if (!t) return;
  t->tracking = 0;
  memset(t->outputShape, 0, 2 * FOT_MAX_POINTS * sizeof(float));
}

int32_t RunFace(MMemMgr mem, FotTracker* t, const FotFrame* frame, const FotFaceBox& b, int32_t code,
                int32_t searchMode, int32_t* output) {
  FotFaceTask task = {mem, t, frame, b.left, b.top, b.width, b.height, code, searchMode, 0, output};
  cal_off_parallel(&task);
  return task.result;
}

}  // namespace

extern "C" {

void fotSetAddTaskForTesting(FotAddTaskFn fn) { g_addTask = fn; }

void* cal_off_parallel(void* arg) {
  auto* task = static_cast<FotFaceTask*>(arg);
  if (!task) return nullptr;
  // A null tracker also takes the fot_tracking_simple branch.
  const bool outline = task->tracker && task->tracker->mode != 0;
  task->result = (outline ? fot_tracking : fot_tracking_simple)(task->mem, task->tracker, task->frame, task->left,
                                                               task->top, task->width, task->height,
                                                               task->orientation, task->searchMode, task->output);
  return nullptr;
}

// Worked in 64 bits: the boxes are the caller's and may lie anywhere.
bool is_same_rct(int32_t x1_, int32_t y1_, int32_t w1_, int32_t h1_, int32_t x2_, int32_t y2_, int32_t w2_,
                 int32_t h2_) {
  const int64_t x1 = x1_, y1 = y1_, w1 = w1_, h1 = h1_, x2 = x2_, y2 = y2_, w2 = w2_, h2 = h2_;
  // An idle tracker is represented by an all-zero box in map_faces, and this test keeps it from
  // matching a face.
  if (w1 == 0 || w2 == 0) return false;
  // Half the mean side of the two boxes: for two 100 x 100 boxes s = 400 / 8 = 50, so centres 49
  // apart on both axes still match and 50 apart fall through to the tests below.
  const int64_t s = (w1 + h1 + w2 + h2) / 8;
  const int64_t cx1 = x1 + w1 / 2, cy1 = y1 + h1 / 2, cx2 = x2 + w2 / 2, cy2 = y2 + h2 / 2;
  const int64_t dx = cx1 - cx2, dy = cy1 - cy2;
  if (w2 + h2 != 0) {
    // The ratio takes box 1 over box 2, so argument order matters: side sums 200 and 120 give 1.67
    // and fail, swapped they give 0.6 and pass.
    const float ratio = float(w1 + h1) / float(w2 + h2);
    if ((dx < 0 ? -dx : dx) < s && (dy < 0 ? -dy : dy) < s && ratio > 0.5f && ratio < 1.5f) return true;
  }
  // True when the centre lies strictly inside the middle half of the other box on both axes, e.g.
  // between 25 and 75 for a side of 100 starting at 0.
  auto inMiddle = [](int64_t cx, int64_t cy, int64_t x, int64_t y, int64_t w, int64_t h) {
    return x + w / 4 < cx && cx < x + (3 * w) / 4 && y + h / 4 < cy && cy < y + (3 * h) / 4;
  };
  if (inMiddle(cx1, cy1, x2, y2, w2, h2) || inMiddle(cx2, cy2, x1, y1, w1, h1)) return true;
  // Last resort, one box strictly inside the other on all four sides; a shared edge does not
  // count.
  if (x2 < x1 && y2 < y1 && x1 + w1 < x2 + w2 && y1 + h1 < y2 + h2) return true;
  if (x1 < x2 && y1 < y2 && x2 + w2 < x1 + w1 && y2 + h2 < y1 + h1) return true;
  return false;
}

int32_t map_faces(const FotFaceList* faces, FotHandle* handle, int32_t* map) {
  if (!faces || !handle || !map) return 0;
  // Only the first count entries of map are written, so a caller has to treat later faces as
  // unmapped itself. A negative count skips both face loops and ends with both trackers reset.
  const int32_t count = faces->count < FOT_MAX_MAPPED_FACES ? faces->count : FOT_MAX_MAPPED_FACES;
  int32_t boxes[2][4] = {};
  for (int k = 0; k < 2; ++k) {
    FotTracker* t = handle->trackers[k];
    if (t && t->tracking) get_shape_bound(t->outputShape, t->pointCount, boxes[k]);
  }
  bool claimed[2] = {false, false};
  for (int32_t i = 0; i < count; ++i) {
    const FotFaceBox& f = faces->boxes[i];
    map[i] = -1;
    // A face matching both free trackers takes the later one only, so the other
    // stays free for another face.
    for (int k = 0; k < 2; ++k) {
      if (!claimed[k] && is_same_rct(boxes[k][0], boxes[k][1], boxes[k][2], boxes[k][3], f.left, f.top,
                                     f.width, f.height))
        map[i] = k;
    }
    if (map[i] >= 0) claimed[map[i]] = true;
  }
  // New faces are served only after all matches are settled. If face 0 is new and face 1 matches
  // tracker 0, face 0 gets tracker 1 and does not take over the tracker of face 1. Faces left over
  // keep -1.
  for (int32_t i = 0; i < count; ++i) {
    if (map[i] >= 0) continue;
    for (int k = 0; k < 2; ++k) {
      if (!claimed[k] && handle->trackers[k]) {
        ResetTracker(handle->trackers[k]);
        claimed[k] = true;
        map[i] = k;
        break;
      }
    }
  }
  for (int k = 0; k < 2; ++k) {
    if (!claimed[k]) ResetTracker(handle->trackers[k]);
  }
  return 0;
}

int32_t fot_search(MMemMgr mem, FotHandle* handle, const FotFrame* frame, const FotFaceList* faces,
                   int32_t searchMode, int32_t model, int32_t* output) {
  if (!handle || !faces) return FOT_ERR_NO_TRACKER;
  // Comes before any tracker is touched, so a refused frame changes neither the trackers nor the
  // output. A null frame is passed on to the per-face step.
  if (frame && !frame_rows_fit(frame)) return FOT_ERR_NO_IMAGE;
  const int32_t count = faces->count > 0 ? faces->count : 0;
  if (count > 0 && !faces->boxes) return FOT_ERR_NO_TRACKER;
  const int32_t mode = model == 0 ? 0 : 1;
  // Values per face in output: 20 for model 0, 78 for any other, so face i starts at i * stride.
  const int32_t stride = 2 * (mode == 0 ? 10 : 39);
  for (FotTracker* t : handle->trackers) {
    if (t && t->mode != mode) change_model(t, mode);
  }
  auto codeOf = [faces](int32_t i) { return faces->orientations ? faces->orientations[i] : 1; };
  auto outOf = [output, stride](int32_t i) { return output ? output + ptrdiff_t(i) * stride : nullptr; };
  auto zeroFace = [&](int32_t i) {
    if (output) memset(outOf(i), 0, size_t(stride) * sizeof(int32_t));
  };

  if (searchMode == FOT_MODE_DETECT || searchMode == FOT_MODE_REFINE) {
    for (int32_t i = 0; i < count; ++i) {
      const int32_t r = RunFace(mem, handle->trackers[0], frame, faces->boxes[i], codeOf(i), searchMode, outOf(i));
      // The first failure ends the loop, and the output of later faces is not written.
      if (r != FOT_OK) return r;
    }
    return FOT_OK;
  }

  int32_t map[FOT_MAX_MAPPED_FACES];
  // Also runs with no faces, which resets both trackers.
  map_faces(faces, handle, map);
  auto slotOf = [&map](int32_t i) { return i < FOT_MAX_MAPPED_FACES ? map[i] : -1; };
  if (count == 1) {
    if (slotOf(0) < 0) {
      zeroFace(0);
      return FOT_OK;
    }
    return RunFace(mem, handle->trackers[slotOf(0)], frame, faces->boxes[0], codeOf(0), searchMode, outOf(0));
  }

  // Indexed by tracker, not by face. Two entries are enough because map_faces gives a tracker to
  // at most one face.
  FotFaceTask tasks[2];
  int32_t ids[2] = {-1, -1};
  bool queued[2] = {false, false};
  mcvParallelEngine* pool = handle->trackers[0] ? handle->trackers[0]->pool : nullptr;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t k = slotOf(i);
    if (k < 0) {
      zeroFace(i);
      continue;
    }
    const FotFaceBox& b = faces->boxes[i];
    tasks[k] = FotFaceTask{mem,       handle->trackers[k], frame, b.left, b.top, b.width, b.height,
                           codeOf(i), searchMode,          0,     outOf(i)};
    ids[k] = AddTask(pool, cal_off_parallel, &tasks[k]);
    queued[k] = ids[k] >= 0;
    if (!queued[k]) cal_off_parallel(&tasks[k]);  // refused by the pool: run it here
  }
  int32_t result = FOT_OK;
  // The queued tasks point into this stack frame, so every one is waited for before results are
  // looked at; leaving early on an error would let a worker write to a dead task.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t k = slotOf(i);
    if (k < 0) continue;
    if (queued[k]) mcvWaitTask(pool, ids[k]);
  }
  // With several failures, the one of the lowest face index is returned.
  for (int32_t i = 0; i < count && result == FOT_OK; ++i) {
    if (slotOf(i) >= 0) result = tasks[slotOf(i)].result;
  }
  return result;
}

}  // extern "C"
