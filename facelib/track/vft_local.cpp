// Local search of tracking frames: each face is re-verified by its cascade in
// a 41 x 41 window around it or followed by colour, else lost.
#include "vft_local.h"

#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "vfd_integral.h"
#include "vft_hist.h"
#include "vft_window.h"

namespace {

// Updates the tracked faces of a frame in two passes. The first crops a small window around a
// face, runs the cascade over it at several zooms and, on a grouped hit, stores the new square.
// The second takes faces the cascade did not place, shifts their old rectangle by mean shift on a
// colour back-projection and checks the result against the stored colour model. The passes share
// the updated flags: cleared at the start, set once a face is placed, and tested to refuse a later
// face too much overlap with one already placed. Lost faces are reset at once, but the list is
// compacted only after the loops.
inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
// Scales by a fixed-point factor where 1024 means 1.0, rounding to nearest. The 64-bit product
// keeps large coordinates from overflowing. Example: v = 100, z = 1536 gives 154112 >> 10 = 150.
inline int32_t Q10(int32_t v, int32_t z) { return (int32_t)(((int64_t)v * z + 512) >> 10); }

// Origin of the current view in the frame and its zoom.
void ViewOf(const TrackState* st, int32_t* ox, int32_t* oy, int32_t* zoom, int32_t* inverse) {
  switch (st->view_mode) {
    case 1:
      *ox = st->mid_x, *oy = st->mid_y, *zoom = st->mid_zoom, *inverse = st->mid_inv;
      return;
    case 2:
      *ox = st->fine_x, *oy = st->fine_y, *zoom = st->fine_zoom, *inverse = st->fine_inv;
      return;
    case 3: {
      // Bit 1 of q selects the right half and bit 0 the lower half; a negative q means origin 0,
      // 0. Halves round up, so a width of 641 puts the right half at x = 321.
      const int32_t q = st->full ? st->side_full : st->side_track;
      *ox = (q >= 0 && (q & 2)) ? (st->width + 1) >> 1 : 0;
      *oy = (q >= 0 && (q & 1)) ? (st->height + 1) >> 1 : 0;
      *zoom = st->fine_zoom, *inverse = st->fine_inv;
      return;
    }
    default: *ox = *oy = 0, *zoom = st->zoom, *inverse = st->inv_zoom;
  }
}

// Square around (cx, cy) kept inside the frame, shrunk where it cannot fit.
TrackRect ClampSquare(int32_t cx, int32_t cy, int32_t S, int32_t W, int32_t H) {
  int32_t h = S >> 1;
  int32_t l = cx - h, r = cx + h, t = cy - h, b = cy + h;
  // Recomputes all four edges from the unmoved centre after S has been reduced.
  auto rebuild = [&]() {
    h = S >> 1;
    l = cx - h, r = cx + h, t = cy - h, b = cy + h;
  };
  // An overhang is first answered by sliding the square inwards at full size: cx = 10, S = 40, W =
  // 100 gives -10..30, which becomes 0..40. S is reduced only when the slide would cross the
  // opposite border.
  if (l < 0) {
    r -= l;
    if (r >= W) S += W - 1 - r, rebuild();
    else l = 0;
  }
  if (t < 0) {
    b -= t;
    if (b >= H) S += H - 1 - b, rebuild();
    else t = 0;
  }
  if (r >= W) {
    l -= r - W + 1;
    if (l < 0) S += l, rebuild();
    else r = W - 1;
  }
  if (b >= H) {
    t -= b - H + 1;
    if (t < 0) S += t, rebuild();
    else b = H - 1;
  }
  return {l, t, r, b};
}

// A candidate overlapping another updated face of similar size by more than
// half the smaller area.
bool OverlapsOther(const TrackFaceList* list, int32_t face, const TrackRect& c) {
  const int64_t A = (int64_t)(c.right - c.left + 1) * (c.bottom - c.top + 1);
  for (int32_t j = 0; j < list->count; j++) {
    // Only faces already placed in this pass count, since the other rectangles still describe the
    // previous frame. Lower indices therefore win a contested place.
    if (j == face || !list->updated[j]) continue;
    const TrackRect& o = list->rect[j];
    const int64_t B = (int64_t)(o.right - o.left + 1) * (o.bottom - o.top + 1);
    const int64_t lo = A < B ? A : B, hi = A < B ? B : A;
    // Areas must differ by less than a factor of five. For 400 and 1600 the test applies (1600 <
    // 2000) and an intersection above 200 rejects the candidate.
    if (lo > 0 && hi < 5 * lo && 2 * vftIntersection(c, o) > lo) return true;
  }
  return false;
}

// One zoom setting of the local cascade search; the table is tried in order until a face is found.
struct Attempt {
  // Window pixels that the old face size is scaled to. The cascade looks at 20 pixels, so a base
  // above 20 searches for a smaller face than before and a base below 20 for a larger one.
  int32_t base;
  // Search radius in units of 20 window pixels.
  float f;
};
constexpr Attempt kAttempts[] = {{20, 1.2f}, {22, 1.44f}, {18, 1.0f}, {26, 1.0f}, {14, 1.0f}};

// Window images of one attempt: the crop, its tone mapping, its integral and
// its three box averages.
void BuildWindow(TrackState* st, const TrackFaceList* list, int32_t face, int32_t cx, int32_t cy,
                 float z, int32_t mode) {
  VfImage* win = st->windows[0];
  // Cleared first so that nothing from the previous attempt remains where the crop writes no
  // pixel.
  memset(win->imageData, 0, VFT_WINDOW * VFT_WINDOW_STEP);
  if (mode == 1) {
    const VfImage* g = st->grey;
    ZoomYUV420Y_bilinear_rect(win->imageData, VFT_WINDOW_STEP, g->imageData, g->widthStep,
                              g->width, g->height, VFT_WINDOW, VFT_WINDOW, z, cx, cy);
  } else {
    const VftWindowZoom crop = vftWindowZoomFor(st->format);
    crop(win->imageData, VFT_WINDOW_STEP, st->frame->imageData, st->frame->widthStep, st->width,
         st->height, VFT_WINDOW, VFT_WINDOW, z, cx, cy);
  }
  // Tone mapping works in place and is handed the sqsum buffer, so it must run before the integral
  // step below, which reads the mapped window and writes its own output to that buffer.
  if (face >= 0 && list->marker2[face] && !st->trigger)
    LogTransform(win, win, (int32_t*)st->sqsum->imageData, list->marker2[face]);
  ivfIntegralImage_8u16u_32s_C1R_SPARSE_FT(win->imageData, VFT_WINDOW_STEP,
                                           (uint16_t*)st->window_sum->imageData,
                                           st->window_sum->widthStep,
                                           (uint32_t*)st->sqsum->imageData, st->sqsum->widthStep,
                                           VFT_WINDOW, VFT_WINDOW);
  for (int32_t k = 1; k <= 3; k++)
    fpvf_ComputeimgpyramidbasedonIntegral(st->windows[k], st->window_sum, VFT_WINDOW, VFT_WINDOW, k,
                                          0, 0);
}

// Stores a cascade hit. Mode 0 also resets the miss count, marks the face as updated and advances
// its history; mode 1 changes only the rectangle, the dark state and the marker. The x and y are
// window coordinates, while r is in frame pixels.
void FoundAgain(TrackFaceList* list, TrackState* st, int32_t i, const TrackRect& r, int32_t x,
                int32_t y, int32_t mode) {
  const int32_t dark = GetHistMode(st, x, y, 20);
  if (mode == 0) {
    list->missed[i] = 0;
    list->updated[i] = 1;
    if (++list->hits[i] == 2) list->size_v[i] = list->x_v[i] = list->y_v[i] = 0;
    // Must precede the assignment of rect below, because it records the rectangle still in the
    // list.
    vftShiftHistory(list, i);
    // Bit 0 holds the current state and adding 2 flags a change. Stored 0 with a new 1 gives 3;
    // another 1 on the next hit gives 1 again.
    list->dark[i] = (list->dark[i] & 1) != dark ? dark + 2 : dark;
  } else {
    list->dark[i] = dark;
  }
  list->rect[i] = r;
  if (st->trigger) list->marker2[i] = st->trigger;
}

// Replaces each pixel of the inclusive area by the table value of its colour bin. Chroma planes
// have half resolution both ways, hence the shifts. Nothing is clipped here, so the area must lie
// inside the images, and table values must fit in 8 bits.
template <class Bin>
void Project(const VfImage* Y, const VfImage* U, const VfImage* V, const uint32_t* P,
                    VfImage* dst, const TrackRect* a, Bin bin) {
  for (int32_t y = a->top; y <= a->bottom; y++) {
    const uint8_t* ry = Y->imageData + (ptrdiff_t)y * Y->widthStep;
    const uint8_t* ru = U->imageData + (ptrdiff_t)(y >> 1) * U->widthStep;
    const uint8_t* rv = V->imageData + (ptrdiff_t)(y >> 1) * V->widthStep;
    uint8_t* o = dst->imageData + (ptrdiff_t)y * dst->widthStep;
    for (int32_t x = a->left; x <= a->right; x++) o[x] = (uint8_t)P[bin(ry[x], ru[x >> 1], rv[x >> 1])];
  }
}

}  // namespace

extern "C" {

// Edges are inclusive, hence the + 1: 0..9 and 5..14 on both axes share 5 x 5 = 25 pixels.
// Disjoint rectangles give 0.
int64_t vftIntersection(const TrackRect& a, const TrackRect& b) {
  const int32_t w = Min(a.right, b.right) - Max(a.left, b.left) + 1;
  const int32_t h = Min(a.bottom, b.bottom) - Max(a.top, b.top) + 1;
  return w > 0 && h > 0 ? (int64_t)w * h : 0;
}

// Pushes the centre and width of the rectangle now in the list, so callers must call it before
// they overwrite rect.
void vftShiftHistory(TrackFaceList* list, int32_t i) {
  TrackHistory& h = list->history[i];
  const TrackRect& r = list->rect[i];
  h.x1 = h.x0, h.y1 = h.y0, h.size1 = h.size0;
  h.x0 = vftCentreX(r), h.y0 = vftCentreY(r), h.size0 = r.right - r.left + 1;
}

void vftLoseFace(TrackFaceList* list, int32_t i) {
  list->missed[i] = list->shown[i] = list->hits[i] = 0;
  list->updated[i] = 0;
  vftFreeSlot(list, i);
}

// Scales first and then adds the view origin, which is in frame pixels. The size has no origin and
// is only scaled.
void TransformDetectionCoordinatestoImageCoordinates(int32_t x, int32_t y, int32_t size,
                                                    const TrackState* st, int32_t* ox,
                                                    int32_t* oy, int32_t* os) {
  int32_t vx, vy, zoom, inverse;
  ViewOf(st, &vx, &vy, &zoom, &inverse);
  *ox = vx + Q10(x, zoom);
  *oy = vy + Q10(y, zoom);
  *os = Q10(size, zoom);
}

// Reverse order of the mapping above: the origin is subtracted while the point is still in frame
// pixels, then the inverse zoom is applied.
void TransformImageCoordinatestoDetectionCoordinates(int32_t x, int32_t y, int32_t size,
                                                    const TrackState* st, int32_t* ox,
                                                    int32_t* oy, int32_t* os) {
  int32_t vx, vy, zoom, inverse;
  ViewOf(st, &vx, &vy, &zoom, &inverse);
  *ox = Q10(x - vx, inverse);
  *oy = Q10(y - vy, inverse);
  *os = Q10(size, inverse);
}

// Sums are relative to the window's own top left corner, so m10 / m00 compares directly with half
// the window size. An all-zero window gives m00 = 0, which callers must test before dividing.
void vfMoments_00_10_01(const VfImage* img, const TrackRect* w, int64_t* m00, int64_t* m10,
                        int64_t* m01) {
  int64_t a = 0, bx = 0, by = 0;
  for (int32_t y = w->top; y <= w->bottom; y++) {
    const uint8_t* row = img->imageData + (ptrdiff_t)y * img->widthStep;
    for (int32_t x = w->left; x <= w->right; x++) {
      a += row[x];
      bx += (int64_t)(x - w->left) * row[x];
      by += (int64_t)(y - w->top) * row[x];
    }
  }
  *m00 = a, *m10 = bx, *m01 = by;
}

void BackProject(const VfImage* y, const VfImage* u, const VfImage* v, const uint32_t* P,
                 VfImage* dst, const TrackRect* a) {
  Project(y, u, v, P, dst, a, vftColourBin);
}
void BackProjectDark(const VfImage* y, const VfImage* u, const VfImage* v, const uint32_t* P,
                     VfImage* dst, const TrackRect* a) {
  Project(y, u, v, P, dst, a, vftDarkBin);
}
// The bin depends on luma alone, but the shared loop still addresses u and v, so both must be
// valid planes.
void BackProjectMono(const VfImage* y, const VfImage* u, const VfImage* v, const uint32_t* P,
                     VfImage* dst, const TrackRect* a) {
  Project(y, u, v, P, dst, a, [](int32_t Y, int32_t, int32_t) { return vftMonoBin(Y); });
}

// Returns 1 when the place is free and 0 when an updated face covers more than a third of the
// scaled rectangle. The zoom brings rect to the frame pixels of the list.
int32_t FaceOverlapsUpdated(const TrackRect* rect, const TrackFaceList* list, int32_t face,
                            int32_t zoom) {
  const TrackRect r = {Q10(rect->left, zoom), Q10(rect->top, zoom), Q10(rect->right, zoom),
                       Q10(rect->bottom, zoom)};
  const int64_t area = (int64_t)(r.right - r.left + 1) * (r.bottom - r.top + 1);
  for (int32_t j = 0; j < list->count; j++) {
    if (j == face || !list->updated[j]) continue;
    if (3 * vftIntersection(r, list->rect[j]) > area) return 0;
  }
  return 1;
}

// Works in the coordinates of the histogram images. Returns 1 if the colours still match, and
// writes rect only in that case and only for a real move.
int32_t TrackFaceByColour(TrackFaceList* list, TrackRect* rect, const TrackHistPair* model,
                          TrackState* st, int32_t i, int32_t pose) {
  const VftImageSet im = vftHistImages(st, list, i, 0);
  const VftBins kind = vftHistBins(st, list, i);
  const int32_t W = im.y->width, H = im.y->height;
  const int32_t o = st->orientation;
  const TrackRect face = *rect;
  const int32_t w = face.right - face.left + 1;
  const int32_t e = w >> 2;
  TrackRect win = face;
  int32_t ext = 0;  // chin-side extension that fits
  // Extends the window by up to a quarter of the face width, limited by the image border. The side
  // follows the orientation: right for 2, left for 3, up for 4, otherwise down.
  switch (o) {
    case 2: ext = Max(Min(e, W - 1 - win.right), 0), win.right += ext; break;
    case 3: ext = Max(Min(e, win.left), 0), win.left -= ext; break;
    case 4: ext = Max(Min(e, win.top), 0), win.top -= ext; break;
    default: ext = Max(Min(e, H - 1 - win.bottom), 0), win.bottom += ext; break;
  }
  // Yaw faces: the window moves sideways, whole, towards the turned-away side.
  int32_t sx = 0, sy = 0;
  if (pose == VFT_POSE_YAW60) {
    if (o == 2) sy = Max(Min(e, H - 1 - win.bottom), 0);
    else if (o == 3) sy = -Max(Min(e, win.top), 0);
    else sx = -Max(Min(e, win.left), 0);
  } else if (pose == VFT_POSE_YAWN60) {
    if (o == 2) sy = -Max(Min(e, win.top), 0);
    else if (o == 3) sy = Max(Min(e, H - 1 - win.bottom), 0);
    else sx = Max(Min(e, W - 1 - win.right), 0);
  }
  win.left += sx, win.right += sx, win.top += sy, win.bottom += sy;
  const int32_t ww = win.right - win.left + 1, wh = win.bottom - win.top + 1;
  if (!st->enhanced_frame && ww > 0 && wh > 0) {
    // The search area is the window plus one window size on every side, clipped to the image. Only
    // this part of the back-projection is valid, so the window must not leave it.
    const TrackRect area = {Max(win.left - ww, 0), Max(win.top - wh, 0),
                            Min(win.right + ww, W - 1), Min(win.bottom + wh, H - 1)};
    VfImage* bp = st->backproject;
    for (int32_t y = area.top; y <= area.bottom; y++)
      memset(bp->imageData + (ptrdiff_t)y * bp->widthStep + area.left, 0, area.right - area.left + 1);
    switch (kind) {
      case VFT_BINS_MONO: BackProjectMono(im.y, im.u, im.v, model->prob, bp, &area); break;
      case VFT_BINS_DARK: BackProjectDark(im.y, im.u, im.v, model->prob, bp, &area); break;
      default: BackProject(im.y, im.u, im.v, model->prob, bp, &area); break;
    }
    int32_t moved_x = 0, moved_y = 0;
    // Mean shift: the window is moved onto the centroid of its own probability mass until it
    // rests, finds no mass or has run five rounds.
    for (int iter = 0; iter < 5; iter++) {
      int64_t m00, m10, m01;
      vfMoments_00_10_01(bp, &win, &m00, &m10, &m01);
      if (m00 < 1) break;
      // Centroid against the window centre, rounded to whole pixels.
      int32_t dx = (int32_t)floorf((float)m10 / (float)m00 - (float)(ww - 1) / 2.0f + 0.5f);
      // For a window 50 high the centre is 24.5; a centroid at 26.2 gives floor(2.2), a move of 2.
      int32_t dy = (int32_t)floorf((float)m01 / (float)m00 - (float)(wh - 1) / 2.0f + 0.5f);
      dx = Max(Min(dx, area.right - win.right), area.left - win.left);
      dy = Max(Min(dy, area.bottom - win.bottom), area.top - win.top);
      if (dx == 0 && dy == 0) break;
      win.left += dx, win.right += dx, win.top += dy, win.bottom += dy;
      moved_x += dx, moved_y += dy;
      // Stops once the total shift exceeds half the window width, for example more than 20 pixels
      // at ww = 40. The last step is kept.
      if ((int64_t)moved_x * moved_x + (int64_t)moved_y * moved_y > (int64_t)ww * ww / 4) break;
    }
  }
  // Found top left without the chin extension and the sideways shift.
  int32_t x = win.left + (o == 3 ? ext : 0) - sx;
  // Only extensions to the left or top moved the corner, so only orientations 3 and 4 add ext
  // back.
  int32_t y = win.top + (o == 4 ? ext : 0) - sy;
  x = Max(Min(x, W - w), 0);
  y = Max(Min(y, H - (face.bottom - face.top + 1)), 0);
  const TrackRect found = {x, y, Min(x + w - 1, W - 1), Min(y + w - 1, H - 1)};
  // Check: the colours inside the found face must match the face's model.
  const int32_t q = (w + 1) >> 3;
  TrackRect inner = vftInnerRect(found, q, VFT_POSE_FRONTAL, o);
  // Clipped before the area is taken, so that the area counts just the pixels that enter the
  // histogram.
  inner = {Max(inner.left, 0), Max(inner.top, 0), Min(inner.right, W - 1), Min(inner.bottom, H - 1)};
  const int64_t area = (int64_t)(inner.right - inner.left + 1) * (inner.bottom - inner.top + 1);
  if (inner.right < inner.left || inner.bottom < inner.top) return 0;
  // The background histogram of the list serves as scratch space here, so its earlier contents are
  // lost.
  uint32_t* fresh = list->background;
  memset(fresh, 0, sizeof(uint32_t) * VFT_BINS);
  vftRectHistogram(kind, &inner, fresh, im.y, im.u, im.v);
  int64_t I = 0;
  // Histogram intersection: the sum over the bins of the smaller count.
  for (int k = 0; k < VFT_BINS; k++) I += fresh[k] < model->face[k] ? fresh[k] : model->face[k];
  int32_t k = 8;
  if (kind == VFT_BINS_MONO) k = w < 20 ? 6 : w < 32 ? 7 : 8;
  // The match must exceed k tenths of the area. With k = 8 and 100 pixels, 80 fails and 81 passes.
  // Small mono faces get a lower bar, 6 below 20 pixels of width and 7 below 32.
  if (k * area >= 10 * I) return 0;
  // A total move under two pixels leaves rect untouched, which FollowByColour detects by comparing
  // bytes. With enhanced_frame set no search ran, so rect stays as well.
  if (!st->enhanced_frame && abs(found.left - face.left) + abs(found.top - face.top) >= 2)
    *rect = found;
  return 1;
}

// Returns 1 as soon as one grouped hit is stored, else 0. In mode 0 the centre and size are frame
// pixels; in mode 1 they belong to the grey detection view and the result is converted to the
// frame.
int32_t fpvf_LocalCascadeSearch(MMemMgr mem, VfSparseCascade* c, TrackFaceList* list,
                                TrackState* st, int32_t face, int32_t cx, int32_t cy,
                                int32_t size, int32_t mode) {
  if (mode == 0 && !vftWindowZoomFor(st->format)) return 0;
  VfMemStorage* storage = fpvf_vfCreateMemStorage(0, mem);
  VfSeq* raw = storage ? fpvf_vfCreateSeq(0, 56, sizeof(TrackCandidate), storage, mem) : nullptr;
  if (!raw) {
    fpvf_vfReleaseMemStorage(&storage, mem);
    return 0;
  }
  vfSetImagesForSparseClassifierCascade(c, 1.0);
  const int32_t stages = c->count;
  const int32_t pose = face >= 0 ? list->pose[face] : VFT_POSE_FRONTAL;
  int32_t found = 0;
  for (int a = 0; a < 5 && !found; a++) {
    const Attempt& at = kAttempts[a];
    const int32_t R = (int32_t)(at.f * 20.0f) & ~1;
    // A size of 60 gives z = 3 at base 20 and a found face of 60; base 26 yields 46 and base 14
    // yields 86. The floor of 1 keeps the crop from magnifying.
    float z = (float)size / (float)at.base;
    if (z < 1.0f) z = 1.0f;
    const int32_t Z = (int32_t)(z * 1024.0f);
    BuildWindow(st, list, face, cx, cy, z, mode);
    // The first attempt in mode 0 runs at most 10 stages. This alters the shared cascade, so the
    // full count has to be restored before returning.
    c->count = mode == 0 && a == 0 && stages > 10 ? 10 : stages;
    // Hits from another zoom are not comparable in position, so grouping starts afresh.
    fpvf_vfClearSeq(raw);
    const int32_t half = VFT_WINDOW / 2;
    const int32_t lo = Max(half - R + 1, 0), hi = Min(VFT_WINDOW - 20, half + R);
    // Steps are in 1/1024 pixel. Base 18 advances by 1.5 pixels, visiting 1, 3, 4, 6, 7 and so on;
    // the others visit every pixel.
    const int32_t step = at.base == 18 ? 1536 : 1024;
    for (int32_t qy = lo << 10; !found && ((qy + 512) >> 10) < hi; qy += step) {
      for (int32_t qx = lo << 10; !found && ((qx + 512) >> 10) < hi; qx += step) {
        const int32_t x = (qx + 512) >> 10, y = (qy + 512) >> 10;
        int32_t conf = 0;
        if (fpvf_vfRunLUTSparseClassifierCascade(c, x, y, st->orientation, &conf) != 1) continue;
        const TrackCandidate det = {conf, pose, x, y, 20, 0, 1};
        if (!fpvf_vfSeqPush(raw, &det, mem)) continue;
        TrackCandidate m;
        // Grouping is retried after each new hit, so the scan can end early once the hits gathered
        // so far suffice.
        if (!GroupSeqElement(mem, raw, st, &m)) continue;
        // The crop centre is window pixel 20. At Z = 3072 a hit at m.x = 25 lies 15 frame pixels
        // right of cx, and its middle a further 30.
        int32_t left = cx + ((Z * (m.x - 20) + 512) >> 10);
        int32_t top = cy + ((Z * (m.y - 20) + 512) >> 10);
        int32_t S = (20 * Z + 512) >> 10;
        int32_t mx = left + ((20 * Z + 512) >> 11), my = top + ((20 * Z + 512) >> 11);
        if (mode == 1) TransformDetectionCoordinatestoImageCoordinates(mx, my, S, st, &mx, &my, &S);
        const TrackRect sq = ClampSquare(mx, my, S, st->width, st->height);
        // A place held by another face does not end the search; later positions and zooms may
        // still succeed.
        if (OverlapsOther(list, face, sq)) continue;
        FoundAgain(list, st, face, sq, m.x, m.y, mode);
        found = 1;
      }
    }
  }
  c->count = stages;
  fpvf_vfReleaseMemStorage(&storage, mem);
  return found;
}

// Colour tracking of one face that no cascade found in this frame; false when
// it is lost.
static bool FollowByColour(TrackFaceList* list, TrackState* st, int32_t i, bool count_miss) {
  // Slots are numbered from 1; 0 means the face has no colour model and cannot be followed.
  if (list->slot[i] == 0) return false;
  const int32_t zi = st->inv_zoom, z = st->zoom;
  const TrackRect old = list->rect[i];
  TrackRect r = {Q10(old.left, zi), Q10(old.top, zi), Q10(old.right, zi), Q10(old.bottom, zi)};
  const TrackRect before = r;
  if (!TrackFaceByColour(list, &r, &list->hist[list->slot[i] - 1], st, i, list->pose[i]))
    return false;
  if (!FaceOverlapsUpdated(&r, list, i, z)) return false;
  TrackRect now;
  if (memcmp(&r, &before, sizeof r) == 0) {
    // An unmoved face is rebuilt from its frame rectangle, since a trip through the zoom could
    // make it creep: 101 halves to 51 and doubles to 102. The side becomes 2h + 1, so 40 turns
    // into 41 and then stays.
    const int32_t h = (old.right - old.left + 1) >> 1, cx = vftCentreX(old), cy = vftCentreY(old);
    now = {cx - h, cy - h, cx + h, cy + h};
  } else {
    now = {Q10(r.left, z), Q10(r.top, z), Q10(r.right, z), Q10(r.bottom, z)};
  }
  list->updated[i] = 1;
  if (count_miss) list->missed[i]++;
  // The second hit is the first with two positions to compare, so the velocities start from this
  // difference.
  if (++list->hits[i] == 2) {
    list->size_v[i] = (now.right - now.left) - (old.right - old.left);
    list->x_v[i] = vftCentreX(now) - vftCentreX(old);
    list->y_v[i] = vftCentreY(now) - vftCentreY(old);
  }
  vftShiftHistory(list, i);
  list->rect[i] = now;
  return true;
}

void vftColourTrackFace(TrackFaceList* list, TrackState* st, int32_t i) {
  if (!FollowByColour(list, st, i, true)) vftLoseFace(list, i);
}

void ColourTrackAll(TrackFaceList* list, TrackState* st) {
  // All flags are cleared before any face moves; otherwise stale flags of later faces would block
  // earlier ones.
  for (int32_t i = 0; i < list->count; i++) list->updated[i] = 0;
  for (int32_t i = 0; i < list->count; i++) vftColourTrackFace(list, st, i);
  CompactFaceList(list, list->count);
}

// Returns 0 when done, 2 if the frame format has no window crop and 4 if working memory cannot be
// had. In both failure cases the updated flags are already cleared.
int32_t fpvf_LocalSparseFaceDetect(MMemMgr mem, TrackFaceList* list, TrackState* st,
                                   VfSparseCascade*, TrackResult*, VfMemStorage* storage,
                                   VftResultCallback, void*, VftAbortCallback abort_cb,
                                   void* abort_user) {
  for (int32_t i = 0; i < list->count; i++) list->updated[i] = 0;
  if (!vftWindowZoomFor(st->format)) return 2;
  VfMemStorage* child = fpvf_vfCreateChildMemStorage(storage, mem);
  VfSeq* a = child ? fpvf_vfCreateSeq(0, 56, sizeof(TrackCandidate), child, mem) : nullptr;
  VfSeq* b = a ? fpvf_vfCreateSeq(0, 56, sizeof(TrackCandidate), child, mem) : nullptr;
  if (!b) {
    fpvf_vfReleaseMemStorage(&child, mem);
    return 4;
  }
  const int32_t n = list->count;
  st->verify_log_count = 0;
  if (st->tracking_level != 0 && n > 0) {
    // Above three faces, and unless the level is 2, three are verified per frame in rotation. With
    // five faces the turns are 0 1 2, then 3 4 0, then 1 2 3. The modulo covers a list that has
    // shrunk since the last call.
    const bool all = st->tracking_level == 2 || n <= 3;
    const int32_t todo = all ? n : 3;
    int32_t i = all ? 0 : st->verify_next % n;
    for (int32_t k = 0; k < todo; k++, i = (i + 1) % n) {
      const TrackRect& r = list->rect[i];
      // A pose outside the range below VFT_POSE_SMALL uses the cascade at that index, which keeps
      // the array access in bounds.
      const int32_t pose = list->pose[i] >= 0 && list->pose[i] < VFT_POSE_SMALL ? list->pose[i]
                                                                                 : VFT_POSE_SMALL;
      fpvf_LocalCascadeSearch(mem, st->cascades[pose], list, st, i, vftCentreX(r), vftCentreY(r),
                              r.right - r.left + 1, 0);
      if (st->verify_log_count < 16) st->verify_log[st->verify_log_count++] = i;
      if (abort_cb && abort_cb(0, abort_user)) {
        st->stop = 1;
        // The break skips the loop's own increment, so it is done here and the next frame starts
        // with the following face.
        i = (i + 1) % n;
        break;
      }
    }
    if (!all) st->verify_next = i;
  }
  // Runs after an abort too. Following the remaining faces last lets verified ones keep their
  // place in the overlap test.
  for (int32_t i = 0; i < n; i++) {
    if (!list->updated[i]) vftColourTrackFace(list, st, i);
  }
  // Compaction waits until here because both loops address faces by index.
  CompactFaceList(list, n);
  fpvf_vfReleaseMemStorage(&child, mem);
  return 0;
}

TrackRect vftClampSquare(int32_t cx, int32_t cy, int32_t size, int32_t width, int32_t height) {
  return ClampSquare(cx, cy, size, width, height);
}

int32_t vftOverlapsOther(const TrackFaceList* list, int32_t face, const TrackRect* candidate) {
  return OverlapsOther(list, face, *candidate) ? 1 : 0;
}

}  // extern "C"
