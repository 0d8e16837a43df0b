// Per-frame flow of the tracker: the schedule of full detections and views,
// the working images, the search of the frame, the colour models and the
// smoothed output.
#include <stdlib.h>
#include <string.h>

#include "vft_api.h"
#include "vft_engine.h"
#include "vft_hist.h"
#include "vft_local.h"
#include "vft_scan.h"
#include "vft_view.h"
#include "vft_zoom.h"

namespace {

inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// The class numbers double as view numbers: class_counter, present and view_mode use the same 0 to
// 3, so reordering them would send a face to another view.
enum { kBig, kMid, kFine, kSide };

// Classes of the tracked faces present, and the side regions holding one.
struct Classes {
  // The region flags are filled in only for faces of the side class; TrackingView reads them to
  // pick the next side region.
  bool present[4] = {false, false, false, false};
  bool region[4] = {false, false, false, false};  // 0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right
};

// The width limits grow with the frame's long side in Q10: a 1280 pixel side gives unit 4096 and
// limits of 220, 156 and 116 pixels. Several flags can be set at once, one per class that has a
// face, and an empty list sets none.
Classes Classify(const TrackState* st, const TrackFaceList* list) {
  Classes c;
  const int32_t W = st->width, H = st->height, L = Max(W, H);
  const int32_t unit = (L << 10) / 320;
  const int32_t big = (55 * unit) >> 10, mid = (39 * unit) >> 10, small = (29 * unit) >> 10;
  const int32_t Wg = st->grey->width, Hg = st->grey->height;
  // The size of the grey image is scaled by the Q10 zoom to give the extent in frame pixels,
  // rounded to nearest: a grey width of 160 at zoom 3072 covers 480 pixels, at 2048 it covers 320.
  const int32_t mw = (Wg * st->mid_zoom + 512) >> 10, mh = (Hg * st->mid_zoom + 512) >> 10;
  const int32_t fw = (Wg * st->fine_zoom + 512) >> 10, fh = (Hg * st->fine_zoom + 512) >> 10;
  const bool small_scale = st->scale >= 9 && st->scale <= 16;
  for (int32_t i = 0; i < list->count; i++) {
    const TrackRect& r = list->rect[i];
    const int32_t w = r.right - r.left + 1, cx = (r.left + r.right + 1) >> 1, cy = (r.top + r.bottom + 1) >> 1;
    // Both tests are strict, so a centre exactly on the border of the mid area is neither outside
    // nor inside. Such a face, unless wider than big, falls through to the fine test or the side
    // class.
    const bool outside_mid = cx < st->mid_x || cy < st->mid_y || cx > st->mid_x + mw || cy > st->mid_y + mh;
    const bool inside_mid = cx > st->mid_x && cy > st->mid_y && cx < st->mid_x + mw && cy < st->mid_y + mh;
    const bool inside_fine = cx > st->fine_x && cy > st->fine_y && cx < st->fine_x + fw && cy < st->fine_y + fh;
    if (!small_scale || w > big || (w > mid && outside_mid)) {
      c.present[kBig] = true;
    } else if (w > small && inside_mid) {
      c.present[kMid] = true;
    } else if (inside_fine) {
      c.present[kFine] = true;
    } else {
      c.present[kSide] = true;
      c.region[(cx >= W / 2 ? 2 : 0) + (cy < H / 2 ? 0 : 1)] = true;
    }
  }
  return c;
}

// Chooses next_view for a full detection. Scales up to 8 and above 16 know the whole frame only, 9
// and 10 alternate between views 0 and 2, and the others run a burst while force is set, else the
// regular cycle. Call it once per full detection, since each call advances the counters.
void NextFullView(TrackState* st) {
  const int32_t s = st->scale;
  int32_t& v = st->next_view;
  if (s < 9 || s > 16) {
    v = 0;
  } else if (s <= 10) {
    v = v <= 1 ? 2 : 0;
  } else if (st->force) {
    const int32_t f = st->force_view;
    if (f == 2 || f == 3) {
      // A side_full outside 0 to 2 restarts at 0, so -1 is a valid start. The region also advances
      // on the fifth burst frame, although that frame is switched back to the whole view.
      st->side_full = st->side_full >= 3 || st->side_full < 0 ? 0 : st->side_full + 1;
      v = 3;
      if (++st->force_count > 4) st->force = 0, st->force_count = 0, v = 0;
    } else if (f >= 4) {
      // Only the burst ends here; next_view keeps its value, so this frame repeats the previous
      // full view and the regular cycle resumes on the next one.
      st->force = 0;
    } else {
      v = v + 1 > 1 ? 0 : v + 1;
      if (++st->force_count == 3) st->force = 0, st->force_count = 0, v = 2;
    }
  } else {
    if (v == 0) v = 1;
    else if (v == 1) v = 2;
    else if (v == 2) v = s == 16 ? 3 : 0;
    else v = 0;
    if (v == 3) {
      st->side_full = st->side_full >= 3 || st->side_full < 0 ? 0 : st->side_full + 1;
      // Each fifth side view takes its region from side_round, a second counter that wraps with
      // the mask 3, in place of the region just advanced to.
      if (++st->side_phase >= 5) {
        st->side_phase = 0;
        st->side_full = st->side_round;
        st->side_round = (st->side_round + 1) & 3;
      }
    }
  }
}

// Sets which searches a full detection runs. The set is read before it is advanced, but that old
// value matters only to views 1 to 3, which never advance it. One pass through the views therefore
// shares the set chosen by its whole-frame view.
void FullFlags(TrackState* st, bool faces) {
  const int32_t v = st->view_mode, set = st->cascade_set;
  if (v == 0) {
    st->grey_phase = (st->grey_phase + 1) % 3;
    st->cascade_set = st->cascade_set % 4 + 1;
    // A found face clears the trigger but not trigger_count, so the count resumes where it stopped
    // once the faces are gone. In dark mode, or after an enhanced frame, both keep their values.
    if (faces) {
      st->trigger = 0;
    } else if (!st->dark_mode && !st->enhanced_frame) {
      st->trigger_count++;
      if (st->trigger_count == 3) st->trigger = 1;
      else if (st->trigger_count == 6) st->trigger = 2, st->trigger_count = 0;
      else st->trigger = 0;
    }
    const int32_t cs = st->cascade_set;
    st->yaw = cs == 1 || cs == 4;
    st->roll = cs == 3;
    st->scan = cs == 1 || cs == 3;
    st->whole = cs == 2 || cs == 4;
  } else {
    switch (set) {
      case 1: st->yaw = 0, st->roll = v == 2, st->scan = 1, st->whole = 0; break;
      case 2: st->yaw = v == 1, st->roll = v == 3, st->scan = 0, st->whole = 1; break;
      case 3: st->yaw = v == 2, st->roll = 0, st->scan = 1, st->whole = 0; break;
      default: st->yaw = v == 3, st->roll = v == 1, st->scan = 0, st->whole = 1; break;
    }
  }
  // These two overrides must come after the choice by view and set, and in this order: a trigger
  // at scale 8 leaves yaw, roll and scan at 1 but takes whole back to 0.
  if (st->scale <= 8 || (st->scale >= 16 && st->force)) st->yaw = st->roll = st->scan = st->whole = 1;
  if (st->trigger) st->scan = 1, st->whole = 0;
}

// Serves the class that has waited longest. Counters of absent classes are -1, so a present class
// wins, and a tie goes to the lower number: 3, 5, -1, 5 picks class 1 and zeroes it, which lets
// class 3 win next time if it is still present.
void TrackingView(TrackState* st, const Classes& c) {
  int32_t best = 0;
  for (int32_t k = 1; k < 4; k++)
    if (st->class_counter[k] > st->class_counter[best]) best = k;
  st->class_counter[best] = 0;
  const int32_t L = Max(st->width, st->height);
  int32_t view = best;
  // On frames too small for the chosen view the whole frame is searched instead, so the big class
  // counts as served too.
  if ((best == kMid && L <= 239) || (best == kFine && L <= 159) || (best == kSide && L < 320)) {
    view = 0;
    st->class_counter[kBig] = 0;
  }
  st->view_mode = view;
  if (view == 3) {
    // The search starts one past the last region and returns to that region last, giving regions
    // with faces equal turns. From region 2 with faces in 0 and 1, it tries 3 and then stops at 0;
    // a start of -1 tries 0 first.
    for (int32_t k = 1; k <= 4; k++) {
      const int32_t q = ((st->side_track < 0 ? -1 : st->side_track) + k) & 3;
      if (c.region[q]) {
        st->side_track = q;
        break;
      }
    }
  }
}

// Paints white frames straight into the caller's pixels. Corners are rounded down to even so that
// each one starts a chroma pair and lies on the first of the two luma rows sharing a chroma row.
void DrawResults(const TrackFrame* f, const TrackResult* r) {
  uint8_t* Y = f->plane[0];
  uint8_t* C = f->plane[1];
  const int32_t W = f->width, H = f->height, p0 = f->pitch[0], p1 = f->pitch[1];
  for (int32_t i = 0; i < r->count; i++) {
    const TrackRect& q = r->rects[i];
    const int32_t l = Max(q.left, 0) & ~1, t = Max(q.top, 0) & ~1;
    const int32_t rr = Min(q.right, W - 1) & ~1, b = Min(q.bottom, H - 1) & ~1;
    // Clamping turns a rectangle wholly off the frame inside out; it is skipped here, before any
    // index is formed from it.
    if (rr < l || b < t) continue;
    for (int32_t x = l; x <= rr; x++) {
      Y[(ptrdiff_t)t * p0 + x] = Y[(ptrdiff_t)b * p0 + x] = 255;
      C[(ptrdiff_t)(t >> 1) * p1 + x] = C[(ptrdiff_t)(b >> 1) * p1 + x] = 128;
    }
    for (int32_t y = t; y <= b; y++) {
      Y[(ptrdiff_t)y * p0 + l] = Y[(ptrdiff_t)y * p0 + rr] = 255;
      uint8_t* row = C + (ptrdiff_t)(y >> 1) * p1;
      // Both bytes of each chroma pair must become neutral. With an odd width rr can be the last
      // column, and the minimum keeps the second byte inside the row.
      row[l] = row[l + 1] = row[rr] = row[Min(rr + 1, W - 1)] = 128;
    }
  }
}

// Dark-mode stretch of the grey image of a whole-frame full detection; the
// mean grey is the frame's brightness.
void StretchGrey(TrackState* st) {
  VfImage* g = st->grey;
  // The width is cut to a multiple of 4, so up to three columns on the right are neither measured
  // nor remapped.
  const int32_t w = g->width & 0xFFFC, h = g->height;
  int32_t mn = 0x7FFFFFFF, mx = -1;
  int64_t sum = 0;
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* row = g->imageData + (ptrdiff_t)y * g->widthStep;
    for (int32_t x = 0; x < w; x++) {
      mn = Min(mn, fpvf_vfLogTab[row[x]]);
      mx = Max(mx, fpvf_vfLogTab[row[x]]);
      sum += row[x];
    }
  }
  if (w * h == 0) return;
  // The mean is taken before the remapping below and so describes the original picture. An empty
  // image has returned already and leaves brightness at the -1 set by fpvf_TrackStep.
  st->brightness = (int32_t)(sum / ((int64_t)h * w));
  int64_t d = (int64_t)mx - mn, scale;
  // The scale is 255 in Q20 divided by the log range. With d 100, v 50 maps to 127 and v 100 to
  // 254, as both steps truncate. A picture of one single grey gets scale 0 and turns black.
  if (d == 0) d = 1, scale = 0xFF00000;
  else scale = 0xFF00000 / d;
  int32_t* t = (int32_t*)st->window_sum->imageData;
  for (int i = 0; i < 256; i++) {
    const int64_t v = (int64_t)fpvf_vfLogTab[i] - mn;
    // The table covers all 256 greys, also those not in the picture, hence the limits at both
    // ends.
    t[i] = v < 0 ? 0 : v > d ? 255 : (int32_t)((scale * v) >> 20);
  }
  for (int32_t y = 0; y < h; y++) {
    uint8_t* row = g->imageData + (ptrdiff_t)y * g->widthStep;
    for (int32_t x = 0; x < w; x++) row[x] = (uint8_t)t[row[x]];
  }
  st->enhanced_frame = 1;
}

bool FrameMatches(const TrackState* st, const TrackFrame* f) {
  return vftFrameReadable(f) && f->width == st->width && f->height == st->height &&
         f->format == st->format;
}

}  // namespace

extern "C" {

// Filters the faces measured in this frame, then reports every shown face from its filtered
// values. Marking an entry 2 keeps the same measurement from being filtered twice, while a face
// that was not measured is still reported where it last stood.
void fpvf_vfExpSmooth(TrackResult* result, TrackFaceList* list, TrackState* st) {
  const int32_t a = list->a, b = list->b;
  const int32_t W = st->width, H = st->height;
  int32_t k = 0;
  for (int32_t i = 0; i < list->count; i++) {
    const TrackRect& r = list->rect[i];
    const int32_t z = r.right - r.left + 1, cx = (r.left + r.right + 1) >> 1, cy = (r.top + r.bottom + 1) >> 1;
    if (list->updated[i] == 1) {
      list->updated[i] = 2;
      if (list->hits[i] != 1) {
        const TrackHistory& h = list->history[i];
        const int32_t S = list->size[i], V = list->size_v[i];
        // The new size counts twice against the two previous ones: 100 with 96 and 92 gives 97.
        // The prediction S + V then weighs about 0.7 and this mean 0.3, so S 90 and V 0 become
        // size 92 and velocity 1.
        const int32_t m = (((h.size0 + 2 * z + h.size1) << 8) + 512) >> 10;
        const int32_t S2 = (717 * (S + V) + 307 * m + 512) >> 10;
        list->size_v[i] = (614 * V + 410 * (S2 - S) + 512) >> 10;
        list->size[i] = S2;
        // 341 / 1024 stands for a third: centres 310, 305 and 300 give 305. The weight a then
        // blends this mean with the prediction X + VX; at 1024 the prediction would drop out.
        const int32_t mx = (341 * (cx + h.x0 + h.x1) + 512) >> 10;
        const int32_t X = list->x[i], VX = list->x_v[i];
        const int32_t X2 = ((VX + X) * (1024 - a) + mx * a + 512) >> 10;
        list->x_v[i] = (b * (X2 - X) + VX * (1024 - b) + 512) >> 10;
        list->x[i] = X2;
        const int32_t my = (341 * (cy + h.y0 + h.y1) + 512) >> 10;
        const int32_t Y = list->y[i], VY = list->y_v[i];
        const int32_t Y2 = ((VY + Y) * (1024 - a) + my * a + 512) >> 10;
        list->y_v[i] = (b * (Y2 - Y) + VY * (1024 - b) + 512) >> 10;
        list->y[i] = Y2;
      } else {
        // A first hit takes the measurement unfiltered and leaves the velocities alone.
        list->size[i] = z, list->x[i] = cx, list->y[i] = cy;
      }
    }
    if (list->hits[i] < 1 || !list->shown[i]) continue;
    const int32_t S = list->size[i], X = list->x[i], Y = list->y[i], half = S >> 1;
    TrackRect out = {X - half, Y - half, X + half, Y + half};
    const TrackRect& R = list->output[i];
    const int32_t zr = R.right - R.left + 1;
    const int32_t dx = abs(((R.left + R.right + 1) >> 1) - X), dy = abs(((R.top + R.bottom + 1) >> 1) - Y);
    const bool big = Max(W, H) < 5 * S;
    const int32_t f = big ? 10 : 20;
    const bool held = zr >= f * dx && zr >= f * dy;
    // Small changes keep the old box so that the output does not jitter. What is stored is the box
    // before enlargement and clamping, so the next comparison does not depend on the pose or on
    // area B.
    if (held && zr >= 5 * abs(zr - S)) out = R;
    else list->output[i] = out;
    if (list->pose[i] == VFT_POSE_SMALL) {
      // The box grows about its own centre: a width of 101 has half 50, which becomes 65, so 131
      // columns are reported.
      const int32_t h2 = (int32_t)((float)((out.right - out.left + 1) >> 1) * 1.3f + 0.5f);
      const int32_t ox = (out.left + out.right + 1) >> 1, oy = (out.top + out.bottom + 1) >> 1;
      out = {ox - h2, oy - h2, ox + h2, oy + h2};
    }
    // The half extents are measured before the clamp, so the test below compares what is left
    // inside area B with the whole box.
    const int32_t hw = (out.right - out.left + 1 + 1) >> 1, hh = (out.bottom - out.top + 1 + 1) >> 1;
    const TrackRect& B = st->area_b;
    out = {Max(out.left, B.left), Max(out.top, B.top), Min(out.right, B.right), Min(out.bottom, B.bottom)};
    // The check against max_faces bounds the writes to rects; face_out only shortens the reported
    // count afterwards.
    if (out.left + hw < out.right && out.top + hh < out.bottom && k < st->max_faces) result->rects[k++] = out;
  }
  result->count = k;
  if (k > 0) result->orientation = st->orientation;
  if (result->count > st->face_out) result->count = st->face_out;
}

// Enhances the images in place, runs the one detector that fits the schedule, then smooths. The
// storage lives for this call only and is released whatever the detector returns.
int32_t fpvf_TrackStep(MMemMgr mem, TrackFaceList* list, TrackState* st, VfSparseCascade* frontal,
                       TrackResult* result, VftResultCallback cb, void* cb_user,
                       VftAbortCallback abort_cb, void* abort_user) {
  VfMemStorage* storage = fpvf_vfCreateMemStorage(0, mem);
  if (!storage) return 4;
  // The sqsum image lends its buffer as the table for LogTransform, so its contents do not survive
  // an enhancement.
  int32_t* table = (int32_t*)st->sqsum->imageData;
  if (st->view_mode == 0 && st->full) {
    st->brightness = -1;
    st->enhanced_frame = 0;
    if (st->dark_mode) StretchGrey(st);
    else if (st->trigger && !st->still) LogTransform(st->grey, st->grey, table, st->trigger);
  } else if (st->dark_mode) {
    LogTransform(st->grey, st->grey, table, st->trigger);
    if (st->view_mode != 0) LogTransform(st->y, st->y, table, st->trigger);
    st->enhanced_frame = 1;
  } else {
    st->enhanced_frame = 0;
    // A triggered enhancement leaves enhanced_frame at 0, unlike dark mode. FullFlags relies on
    // this to go on counting from trigger 1 to trigger 2.
    if (st->trigger && st->full && !st->still) LogTransform(st->grey, st->grey, table, st->trigger);
  }
  int32_t code;
  if (st->full) {
    code = st->view_mode != 0
               ? fpvf_vfSparseDetectObjects_FineScale(mem, list, st, frontal, result, storage, cb,
                                                      cb_user, abort_cb, abort_user)
               : fpvf_vfSparseDetectObjects_TwoScale(mem, list, st, frontal, result, storage, cb,
                                                     cb_user, abort_cb, abort_user);
  } else {
    code = fpvf_LocalSparseFaceDetect(mem, list, st, frontal, result, storage, cb, cb_user,
                                      abort_cb, abort_user);
  }
  // A positive code skips the smoothing, so measurements still marked 1 are not consumed here.
  if (code <= 0) {
    fpvf_PostProcessDarkMode(list, st);
    fpvf_vfExpSmooth(result, list, st);
  }
  fpvf_vfReleaseMemStorage(&storage, mem);
  return code;
}

int32_t VMFPVF_FaceFeatureDetect(MMemMgr mem, TrackEngine* h, const TrackFrame* in,
                                 TrackResult* result, int32_t orientation, VftResultCallback cb,
                                 void* cb_user, VftAbortCallback abort_cb, void* abort_user) {
  if (!h || !h->state || !in || !result) return 2;
  TrackState* st = h->state;
  TrackFaceList* list = h->list;
  // The planes are exchanged in a local copy, which leaves the caller's record as it was; the
  // pixels are shared. The match below must follow the exchange, as it compares the format.
  TrackFrame frame = *in;
  if (frame.format == VFT_FMT_YVU420) {
    uint8_t* p = frame.plane[1];
    frame.plane[1] = frame.plane[2], frame.plane[2] = p;
    const int32_t q = frame.pitch[1];
    frame.pitch[1] = frame.pitch[2], frame.pitch[2] = q;
    frame.format = VFT_FMT_YUV420;
  }
  if (!FrameMatches(st, &frame)) return 2;
  if (st->tracking_frames == 0 && list->count > 0) {
    vftEmptyFaceList(st, list);
    st->frame_counter = 0;
  }
  if (!st->enabled && !st->still) {
    result->count = 0;
    return 5;
  }
  if (st->mode == 9) st->orientation = orientation >= 1 && orientation <= 4 ? orientation : 1;
  const bool planar = vftIsPlanarFormat(frame.format) != 0;
  // For planar formats imageData carries the address of the local frame record, not pixels. Code
  // reading st->frame has to check the format first.
  st->frame->imageData = planar ? (uint8_t*)&frame : frame.plane[0];
  st->frame->widthStep = frame.pitch[0];
  st->frame->width = frame.width;
  st->frame->height = frame.height;
  st->frame_record = &frame;
  st->callback_installed = cb != nullptr;
  // With tracking_frames 5 the counter runs 0 to 5 and is reset at 6, which gives one full
  // detection and five tracking frames.
  if (st->frame_counter > st->tracking_frames) st->frame_counter = 0;
  st->stop = 0;
  if (st->force) {
    st->frame_counter = 0;
    st->full = 1;
  } else {
    st->full = st->frame_counter == 0 || list->count == 0;
  }
  const Classes classes = Classify(st, list);
  st->enhanced_y_made = 0;
  if (st->still) {
    st->yaw = st->roll = st->scan = st->whole = 1;
    st->callback_done = 1;
    st->cascade_set = 1;
    st->grey_phase = 0;
  } else {
    if (list->count == 0) st->callback_done = 0;
    if (st->full) NextFullView(st);
    // Counters age before a view is chosen: a present class gains one, an absent one falls to -1.
    // The view picked below then zeroes the class it serves.
    for (int32_t k = 0; k < 4; k++)
      st->class_counter[k] = classes.present[k] ? st->class_counter[k] + 1 : -1;
    if (st->full) {
      static const int32_t kClassOfView[] = {kBig, kMid, kFine, kSide};
      st->view_mode = st->next_view;
      st->class_counter[kClassOfView[st->view_mode & 3]] = 0;
      FullFlags(st, list->count > 0);
    } else {
      TrackingView(st, classes);
    }
  }
  // This comes after the flags so that it also overrides a trigger: without faces both the scan
  // and the whole image are searched.
  if (list->count == 0) st->scan = st->whole = 1;
  st->buffers_ready = 0;
  const bool bits16 = st->format == VFT_FMT_R5G6B5 || st->format == VFT_FMT_B5G6R5;
  if ((st->view_mode != 0 || st->trigger) && !st->still) vftZoomWorkingPlanes(st, 0);
  if (st->view_mode == 0 && bits16) vftZoomWorkingPlanes(st, 1);
  vftBuildView(st, list);
  st->buffers_ready = 1;
  if (st->full) st->full_detections++;
  int32_t code;
  if (!h->frontal) {
    code = 4;
  } else {
    code = fpvf_TrackStep(mem, list, st, h->frontal, result, cb, cb_user, abort_cb, abort_user);
    if (code <= 0) {
      code = HistogramMaintenance(st, list);
      if (st->full && st->view_mode == 3 && !st->still) {
        // A brightness still at -1 passes this test as well and switches dark mode on.
        if (st->brightness <= 16) st->dark_mode = 1, st->trigger = 0;
        else st->dark_mode = 0;
      }
    }
  }
  // The counter also moves on after a failed step; an empty list holds it at 0.
  st->frame_counter = list->count > 0 ? st->frame_counter + 1 : 0;
  if (st->write_results && frame.format == VFT_FMT_LPYIUV420 && result->count > 0)
    DrawResults(&frame, result);
  // Both pointers may refer to the local frame record, which ends with this call, so they are
  // cleared before returning.
  st->frame->imageData = nullptr;
  st->frame_record = nullptr;
  return code;
}

}  // extern "C"
