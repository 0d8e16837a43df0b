// Private records of the tracking engine: its state with the fixed images of
// one pool, the face list with the per-face words and colour models, and the
// candidate element of the detection sequences.
#ifndef FACELIB_TRACK_VFT_ENGINE_H
#define FACELIB_TRACK_VFT_ENGINE_H

#include <stdint.h>

#include "vfd_sparse.h"
#include "vfd_storage.h"
#include "vft_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VFT_BINS 1331
#define VFT_WINDOW 41
#define VFT_WINDOW_STEP 44

enum { VFT_POSE_FRONTAL, VFT_POSE_YAW60, VFT_POSE_YAWN60, VFT_POSE_ROLL30, VFT_POSE_ROLLN30,
       VFT_POSE_SMALL, VFT_CASCADES };

// Element of every candidate sequence (28 bytes).
typedef struct TrackCandidate {
  int32_t score;
  int32_t pose;
  int32_t x, y;  // top left, frame coordinates
  int32_t width;
  int32_t label;  // raw detection: group label (0 none, -1 consumed); candidate: height
  int32_t count;
} TrackCandidate;

typedef struct TrackHistPair {
  uint32_t face[VFT_BINS];
  uint32_t prob[VFT_BINS];  // 0..255
} TrackHistPair;

// Two previous centres and sizes of a face, newest first.
typedef struct TrackHistory {
  int32_t x0, x1, y0, y1, size0, size1;
} TrackHistory;

typedef struct TrackFaceList {
  int32_t count;
  int32_t a;  // smoothing weight of the new measurement, Q10
  int32_t b;  // velocity weight, Q10
  int32_t capacity;
  uint32_t background[VFT_BINS];  // ring histogram, scratch of the current face
  TrackRect* rect;
  int32_t* updated;  // 0 none, 1 updated in this frame, 2 consumed by the smoothing
  int32_t* hits;
  int32_t* shown;
  int32_t* missed;
  int32_t* pose;
  int32_t* size;
  int32_t* size_v;
  int32_t* x;
  int32_t* x_v;
  int32_t* y;
  int32_t* y_v;
  TrackHistory* history;
  TrackRect* output;
  int32_t* slot;       // 1-based histogram pair, 0 none
  int32_t* slot_used;  // per slot
  int32_t* dark;
  int32_t* marker1;
  int32_t* marker2;
  TrackHistPair* hist;
} TrackFaceList;

typedef struct TrackState {
  VfMemManager* pool;
  // images
  VfImage* frame;  // header over the caller's frame
  VfImage* grey;
  VfImage* mask;
  VfImage* window_sum;  // 16-bit integral of a local window; also a 256-word table
  VfImage* sqsum;
  VfImage* sum;  // 16-bit integral of a scan level, sum_stride elements per row
  VfImage* views[4];
  VfImage* windows[4];
  VfImage* y;
  VfImage* u;
  VfImage* v;
  VfImage* enhanced;
  VfImage* coarse_u;
  VfImage* coarse_v;
  VfImage* backproject;
  VfImage* spare;
  VfWindowRecord* positions[4];
  int32_t position_capacity;  // records per position buffer
  int32_t* pass_counts;       // 4 x 6
  TrackCandidate* kept[4];
  TrackCandidate* carry[4];
  int32_t kept_count[4];
  int32_t carry_count[4];
  int32_t sum_stride;  // packing base of positions: 256, or the power of two above a wider image
  // geometry
  int32_t scale;
  int32_t long_side;  // working long side L0
  int32_t work_width, work_height;
  float s;
  int32_t zoom, inv_zoom;
  int32_t fine_zoom, fine_inv;
  int32_t mid_zoom, mid_inv;
  int32_t fine_x, fine_y;
  int32_t mid_x, mid_y;
  TrackRect central;
  // input
  uint32_t format;
  int32_t mode;
  int32_t width, height;
  int32_t orientation;
  int32_t max_faces;
  int32_t bits;
  // settings
  int32_t tracking_frames;
  int32_t priority;
  int32_t face_out;
  int32_t enabled;
  int32_t white_balance;
  int32_t write_results;
  int32_t tracking_level;
  TrackRect area_a, area_b;
  // schedule
  int32_t frame_counter;
  int32_t full;
  int32_t view_mode;
  int32_t next_view;
  int32_t side_full, side_track;
  int32_t side_phase, side_round;
  int32_t class_counter[4];
  int32_t cascade_set;
  int32_t grey_phase;
  int32_t yaw, roll, scan, whole;
  int32_t trigger, trigger_count;
  int32_t dark_mode, enhanced_frame, brightness;
  int32_t enhanced_y_made;
  int32_t still, stop, force;
  int32_t force_view, force_count;
  int32_t callback_installed, callback_done;
  int32_t buffers_ready;
  int32_t previous_count;
  int32_t verify_next;  // next face of the cyclic cascade re-verification
  int32_t label_counter;
  int32_t work_counter;
  int32_t current_pose;
  int32_t nothing_changed;
  int32_t bordered;
  TrackResult* result;
  const TrackFrame* frame_record;
  VfSparseCascade* cascades[VFT_CASCADES];
  // Image geometry of the offset tables the cascades were copied with (stocked_tables
  // 0: none, the tables are written at creation).
  int32_t stocked_tables;
  int32_t stocked_geometry[16];
  // running scan: its sequences, level and position lists
  VfSeq* seq_raw;
  VfSeq* seq_confirmed;
  VfSeq* seq_unmatched;
  VfSeq* seq_exclusion;
  int32_t level_zoom;  // Q10 scale of the running scan level
  int32_t level_width, level_height;  // border included
  int32_t full_level;
  int32_t position_count[4];
  int32_t pass_start[4 * 6];
  int32_t continuation;
  double scan_max;  // maximum scale D of the running scan
  // levels the last scan ran (scale x 1e5, full levels negative), for tests
  int32_t level_log[24];
  int32_t level_log_count;
  // schedule seen by the tests: full detections so far and the faces the
  // last tracking frame re-verified with their cascade
  int32_t full_detections;
  int32_t verify_log[16];
  int32_t verify_log_count;
} TrackState;

// Models the engine loads, in loading order: frontal, small face, yaw +60,
// yaw -60, roll +30, roll -30.
typedef struct VftModelSet {
  const uint8_t* models[VFT_CASCADES];
} VftModelSet;
// Test seam: engines created afterwards load these models; null restores the
// built-in ones. The set must outlive those engines.
void vftSetModelSetForTesting(const VftModelSet* set);

// Clearing of the face list when tracking stops or a frame starts afresh.
void vftEmptyFaceList(TrackState* st, TrackFaceList* list);
// Orientation code of a mode: 4 -> 2, 5 -> 3, 6 -> 4, else 1.
int32_t vftModeOrientation(int32_t mode);

#ifdef __cplusplus
}
#endif

#endif
