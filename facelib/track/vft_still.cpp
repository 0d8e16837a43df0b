// Exhaustive still-image mode of the tracker: the image is fitted into a
// planar buffer at twice the working size and every view is searched at
// every orientation; and the converter that fits it.
#include <string.h>

#include "vft_api.h"
#include "vft_engine.h"
#include "vft_zoom.h"

namespace {

// Words the still-image mode changes and puts back.
struct Saved {
  int32_t mode, width, height, step, format_bits;
  uint32_t format;
  int32_t zoom, inv_zoom, fine_zoom, fine_inv, mid_zoom, mid_inv;
  int32_t fine_x, fine_y, mid_x, mid_y;
  TrackRect area_a;
};

// The values are matched to Saved by position, so a new field must go in at the same place in
// both; most are int32_t, and a swap would compile unnoticed.
Saved Save(const TrackState* st) {
  return {st->mode,     st->width,    st->height,   st->frame->widthStep, st->bits,
          st->format,   st->zoom,     st->inv_zoom, st->fine_zoom,        st->fine_inv,
          st->mid_zoom, st->mid_inv,  st->fine_x,   st->fine_y,           st->mid_x,
          st->mid_y,    st->area_a};
}

// Only part of this is put back from s: the counters, the view choice and the flags go to fixed
// starting values, and the orientation is derived from the saved mode.
void Restore(TrackState* st, const Saved& s) {
  st->still = 0;
  st->frame_counter = 0;
  st->mode = s.mode;
  st->stop = 0;
  st->next_view = 3;
  st->side_full = st->side_track = -1;
  st->force = 0;
  st->width = st->frame->width = s.width;
  st->height = st->frame->height = s.height;
  st->frame->widthStep = s.step;
  st->format = s.format;
  st->bits = s.format_bits;
  st->zoom = s.zoom;
  st->inv_zoom = s.inv_zoom;
  st->fine_zoom = s.fine_zoom;
  st->fine_inv = s.fine_inv;
  st->mid_zoom = s.mid_zoom;
  st->mid_inv = s.mid_inv;
  st->fine_x = s.fine_x;
  st->fine_y = s.fine_y;
  st->mid_x = s.mid_x;
  st->mid_y = s.mid_y;
  st->area_a = s.area_a;
  st->orientation = s.mode == 4 ? 2 : s.mode == 5 ? 3 : 1;
}

// Points on an edge count as outside: with left 10 and right 20, x must be 11 to 19.
bool StrictlyInside(const TrackRect& r, int32_t x, int32_t y) {
  return x > r.left && x < r.right && y > r.top && y < r.bottom;
}

// Shrinks a filled extent until its last sample lies inside the source.
int32_t FitExtent(int32_t n, int32_t z, int32_t source) {
  while (n > 1 && ((512 + (int64_t)(n - 1) * z) >> 10) >= source) n--;
  return n;
}

}  // namespace

extern "C" {

// Fits the source into the target at one scale for both axes and returns that scale, in source
// pixels times 1024 per target pixel, so that the caller can map results back. The filled size,
// which may be smaller than the target, goes to out_w and out_h.
int32_t ZoomInput2Yuv420(TrackFrame* t, int32_t Wt, int32_t Ht, int32_t pitch,
                         const TrackFrame* f, const TrackInit* init, int32_t* out_w,
                         int32_t* out_h) {
  const int32_t Ws = init->width, Hs = init->height;
  int32_t z, w, h;
  if (Ws <= Hs) {
    z = (Hs << 10) / Ht;
    h = Ht;
    w = Ws < ((z * (Wt - 1) + 512) >> 10) ? Ws * Ht / Hs : Wt;
  } else {
    // The longer side sets the scale. A 640x360 source in a 320x240 target gives z 2048 and w 320;
    // 360 is within the 478 that row 239 maps to, so h becomes 360 * 320 / 640 = 180.
    z = (Ws << 10) / Wt;
    w = Wt;
    h = Hs <= ((z * (Ht - 1) + 512) >> 10) ? Hs * Wt / Ws : Ht;
  }
  // Rounding can put the last sample one past the source when enlarging: 100 pixels into 320 give
  // z 320, and sample 319 maps to 100, so w drops to 319.
  w = FitExtent(w, z, Ws);
  h = FitExtent(h, z, Hs);
  *out_w = w;
  *out_h = h;
  uint8_t* Y = t->plane[0];
  uint8_t* U = t->plane[1];
  uint8_t* V = t->plane[2];
  const int32_t cs = t->pitch[1];
  // Rounded up so that an odd luma size still has chroma for its last column and row: w 319 gives
  // cw 160.
  const int32_t cw = (w + 1) >> 1, ch = (h + 1) >> 1;
  const uint32_t step = (uint32_t)z;
  const int32_t p0 = f->pitch[0];
  const uint8_t* src = f->plane[0];
  switch (f->format) {
    case VFT_FMT_R8G8B8: ZoomYUV_R8G8B8_still(Y, U, V, cs, p0, step, pitch, src, w, h); break;
    case VFT_FMT_B8G8R8: ZoomYUV_B8G8R8_still(Y, U, V, cs, p0, step, pitch, src, w, h); break;
    case VFT_FMT_B8G8R8A8: ZoomYUV_B8G8R8A8_still(Y, U, V, cs, p0, step, pitch, src, w, h); break;
    case VFT_FMT_R5G6B5: ZoomR5G6B5_YUV(Y, p0, step, pitch, cs, src, w, h, U, V); break;
    case VFT_FMT_B5G6R5: ZoomB5G6R5_YUV(Y, p0, step, pitch, cs, src, w, h, U, V); break;
    // The packed 4:2:2 calls are not given cs, so a change to the target's chroma pitch alone does
    // not reach them.
    case VFT_FMT_YUV422: ZoomYUV_YUV422(Y, U, V, p0, step, pitch, src, w, h); break;
    case VFT_FMT_UYV422: ZoomYUV_UYV422(Y, U, V, p0, step, pitch, src, w, h); break;
    case VFT_FMT_MONOUYV422: ZoomYUV_MONOUYV422(Y, U, V, p0, step, pitch, src, w, h); break;
    case VFT_FMT_NEGUYV422: ZoomYUV_NEGUYV422(Y, U, V, p0, step, pitch, src, w, h); break;
    case VFT_FMT_YUV420:
      ZoomYUV420Y(Y, p0, step, pitch, src, w, h);
      // A chroma sample spans two luma samples of the target, hence the doubled step.
      ZoomYUV420UV(U, V, 2 * step, cs, f->plane[1], f->plane[2], cw, ch, f->pitch[1]);
      break;
    case VFT_FMT_YUV422H:
      ZoomYUV422HY(Y, p0, step, pitch, src, w, h);
      ZoomYUV422HUV(U, V, 2 * step, cs, f->plane[1], f->plane[2], cw, ch, f->pitch[1]);
      break;
    case VFT_FMT_LPYIUV420:
      ZoomLPYIUV420Y(Y, p0, step, pitch, src, w, h);
      ZoomLPYIUV420UV(U, V, 2 * step, cs, f->plane[1], cw, ch, f->pitch[1]);
      break;
    case VFT_FMT_LPYUV420:
      ZoomLPYUV420Y(Y, p0, step, pitch, src, w, h);
      ZoomLPYUV420UV(U, V, 2 * step, cs, f->plane[1], cw, ch, f->pitch[1]);
      break;
    case VFT_FMT_LPYIUV422:
      ZoomLPYIUV422Y(Y, p0, step, pitch, src, w, h);
      ZoomLPYIUV422UV(U, V, 2 * step, cs, f->plane[1], cw, ch, f->pitch[1]);
      break;
    // An unlisted format writes no pixels, yet the sizes and z are still handed back.
    default: break;
  }
  return z;
}

int32_t VMFPVF_StillImageFaceDetection(MMemMgr mem, TrackEngine* h, const TrackFrame* frame,
                                       TrackResult* result, const TrackInit* init,
                                       VftResultCallback cb, void* cb_user,
                                       VftAbortCallback abort_cb, void* abort_user) {
  if (!h || !h->state || !result) return 2;
  TrackState* st = h->state;
  TrackFaceList* list = h->list;
  const int32_t Ww = st->work_width, Hw = st->work_height, F = st->max_faces;
  if ((Ww < 160 && Hw < 160) || F == 0) {
    result->count = 0;
    return 2;
  }
  // The scale comes from init but the pixels from frame, so their sizes must agree.
  if (!frame || !init || !vftFrameReadable(frame) || init->width != frame->width ||
      init->height != frame->height) {
    result->count = 0;
    return 2;
  }
  TrackRect* found = (TrackRect*)MMemAlloc(mem, (uint32_t)(sizeof(TrackRect) * (size_t)F));
  if (!found) {
    result->count = 0;
    return 4;
  }
  memset(found, 0, sizeof(TrackRect) * (size_t)F);
  result->count = 0;
  // Taken after the early returns and before the first change to st; from here on each path must
  // reach Restore.
  const Saved saved = Save(st);
  st->still = 1;
  st->stop = 0;
  st->mode = 9;
  int32_t code = 0, n = 0, orientation = 0;
  TrackFrame* planar = nullptr;
  if (st->scale > 16) {
    code = 2;  // the exhaustive search needs the 160-pixel working image
  } else {
    st->width = st->frame->width = 2 * Ww;
    st->height = st->frame->height = 2 * Hw;
    st->frame->widthStep = 2 * Ww;
    st->format = VFT_FMT_YUV420;
    st->bits = 16;
    // Factors are in 1/1024 units: 2048 is 2.0 and 512 its inverse, 1536 is 1.5 and 682 its
    // inverse rounded down.
    st->zoom = 2048;
    st->inv_zoom = 512;
    st->fine_zoom = st->fine_inv = 1024;
    st->mid_zoom = 1536;
    st->mid_inv = 682;
    // Half of what the doubled image leaves over around each smaller view. For Ww 160, fine_x is
    // 161 >> 1 = 80, and mid_x is (320 - 240 + 1) >> 1 = 40.
    st->fine_x = (2 * Ww - Ww + 1) >> 1;
    st->fine_y = (2 * Hw - Hw + 1) >> 1;
    st->mid_x = (2 * Ww - ((1536 * Ww + 512) >> 10) + 1) >> 1;
    st->mid_y = (2 * Hw - ((1536 * Hw + 512) >> 10) + 1) >> 1;
    // Header and planes share one block, so one free releases them all. A 160x120 working size
    // needs 76800 luma bytes and 19200 for each chroma plane.
    const size_t luma = (size_t)4 * Ww * Hw, chroma = (size_t)Ww * Hw;
    planar = (TrackFrame*)MMemAlloc(mem, (uint32_t)(sizeof(TrackFrame) + luma + 2 * chroma));
    if (!planar) {
      code = 4;
    } else {
      memset(planar, 0, sizeof(TrackFrame) + luma + 2 * chroma);
      planar->width = 2 * Ww;
      planar->height = 2 * Hw;
      planar->format = VFT_FMT_YUV420;
      planar->pitch[0] = 2 * Ww;
      planar->pitch[1] = planar->pitch[2] = Ww;
      planar->plane[0] = (uint8_t*)(planar + 1);
      planar->plane[1] = planar->plane[0] + luma;
      planar->plane[2] = planar->plane[1] + chroma;
      int32_t fw = 0, fh = 0;
      const int32_t z = ZoomInput2Yuv420(planar, 2 * Ww, 2 * Hw, 2 * Ww, frame, init, &fw, &fh);
      // The corners are inclusive and cover just the filled part, leaving out the zeroed border.
      st->area_a = {0, 0, fw - 1, fh - 1};
      // Uses the saved mode, since st->mode has been overwritten by now.
      const int32_t last = saved.mode >= 6 ? 4 : 3;
      for (int32_t o = 1; o <= last && n < F && !st->stop; o++) {
        // Passes 0 to 2 select view modes 0 to 2; passes 3 to 6 stay in view mode 3 and step
        // side_full from 0 to 3.
        for (int32_t pass = 0; pass < 7 && n < F && !st->stop; pass++) {
          st->frame_counter = 0;
          st->view_mode = pass < 3 ? pass : 3;
          if (pass >= 3) st->side_full = pass - 3;
          code = VMFPVF_FaceFeatureDetect(mem, h, planar, result, o, cb, cb_user, abort_cb,
                                          abort_user);
          for (int32_t i = 0; i < result->count && n < F; i++) {
            const TrackRect& r = result->rects[i];
            const int32_t cx = (r.left + r.right + 1) >> 1, cy = (r.top + r.bottom + 1) >> 1;
            bool inside = false;
            // A face whose centre falls strictly inside one already kept is taken as a repeat, so
            // the earliest find wins, also within a single pass.
            for (int32_t k = 0; k < n && !inside; k++) inside = StrictlyInside(found[k], cx, cy);
            if (inside) continue;
            found[n++] = r;
            orientation = result->orientation;
          }
          // Emptied after each pass so that the next one does not start from this one's faces.
          vftEmptyFaceList(st, list);
        }
        // The first orientation that yields a face ends the search, so all kept faces share one
        // orientation.
        if (n > 0) break;
      }
      if (n > 0) {
        result->count = n;
        result->orientation = orientation;
        for (int32_t i = 0; i < n; i++) {
          const TrackRect& r = found[i];
          // Back to source pixels: with z 2048, a left edge of 50 becomes 100. No offset is needed
          // because the fitted image starts at 0, 0.
          result->rects[i] = {(r.left * z) >> 10, (r.top * z) >> 10, (r.right * z) >> 10,
                              (r.bottom * z) >> 10};
        }
        // Faces from an earlier pass count as success whatever the last pass returned; with none
        // found, that last code is what the caller gets.
        code = 0;
      } else {
        result->count = 0;
      }
    }
  }
  Restore(st, saved);
  if (planar) MMemFree(mem, planar);
  MMemFree(mem, found);
  return code;
}

}  // extern "C"
