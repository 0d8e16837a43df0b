// View builders: the per-format zoom of the view's part of the frame, then in
// full frames the search mask: reset, face labels and the skin step.
#include "vft_view.h"

#include <string.h>

#include "vft_local.h"
#include "vft_skin.h"
#include "vft_zoom.h"

namespace {

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

enum class Chroma { kNone, kPlain, kSkin };

// Where the view starts in the frame, in pixels, and its step.
struct View {
  int32_t x, y;  // origin
  uint32_t step;
  int kind;      // VFT_VIEW_*
  bool lower, right;  // side region halves
};

const TrackFrame* Record(const TrackState* st) { return (const TrackFrame*)st->frame->imageData; }

int32_t PackedBytes(uint32_t f) {
  switch (f) {
    case VFT_FMT_B8G8R8:
    case VFT_FMT_R8G8B8: return 3;
    case VFT_FMT_B8G8R8A8: return 4;
    default: return 2;
  }
}

bool IsPackedYuv(uint32_t f) {
  return f == VFT_FMT_YUV422 || f == VFT_FMT_UYV422 || f == VFT_FMT_NEGUYV422 ||
         f == VFT_FMT_MONOUYV422;
}
bool Is16(uint32_t f) { return f == VFT_FMT_R5G6B5 || f == VFT_FMT_B5G6R5; }

// Frame pixel (x, y) as Y, U, V, for views that reach past the frame border
// (read with clamped positions).
void PixelAt(const TrackState* st, int32_t x, int32_t y, uint8_t* Y, uint8_t* U, uint8_t* V) {
  x = Clamp(x, 0, st->width - 1);
  y = Clamp(y, 0, st->height - 1);
  const uint32_t f = st->format;
  if (vftIsPlanarFormat(f)) {
    const TrackFrame* r = Record(st);
    *Y = r->plane[0][(ptrdiff_t)y * r->pitch[0] + x];
    const int32_t cy = (f == VFT_FMT_YUV422H || f == VFT_FMT_LPYIUV422) ? y : y >> 1;
    if (f == VFT_FMT_YUV420 || f == VFT_FMT_YUV422H) {
      *U = r->plane[1][(ptrdiff_t)cy * r->pitch[1] + (x >> 1)];
      *V = r->plane[2][(ptrdiff_t)cy * r->pitch[2] + (x >> 1)];
    } else {
      const uint8_t* p = r->plane[1] + (ptrdiff_t)cy * r->pitch[1] + 2 * (x >> 1);
      *U = f == VFT_FMT_LPYUV420 ? p[1] : p[0];
      *V = f == VFT_FMT_LPYUV420 ? p[0] : p[1];
    }
    return;
  }
  const uint8_t* row = st->frame->imageData + (ptrdiff_t)y * st->frame->widthStep;
  if (IsPackedYuv(f)) {
    const uint8_t* g = row + 4 * (x >> 1);
    // Chroma from the nearest whole pixel pair: an odd width ends the row with half
    // a group, which has no V byte.
    const int32_t pairs = st->width >> 1;
    const uint8_t* c = pairs > 0 ? row + 4 * Clamp(x >> 1, 0, pairs - 1) : nullptr;
    const uint8_t flip = f == VFT_FMT_NEGUYV422 ? 255 : 0;
    if (f == VFT_FMT_YUV422) {
      *Y = g[2 * (x & 1)];
      *U = c ? c[1] : 128, *V = c ? c[3] : 128;
    } else {
      *Y = g[1 + 2 * (x & 1)] ^ flip;
      *U = c ? c[0] ^ flip : 128, *V = c ? c[2] ^ flip : 128;
    }
    return;
  }
  int32_t R, G, B;
  if (Is16(f)) {
    const uint32_t w = (uint32_t)row[2 * x] | (uint32_t)row[2 * x + 1] << 8;
    const int32_t hi = (int32_t)((w >> 11) << 3), lo = (int32_t)((w & 31) << 3);
    G = (int32_t)(((w >> 5) & 63) << 2);
    R = f == VFT_FMT_R5G6B5 ? hi : lo;
    B = f == VFT_FMT_R5G6B5 ? lo : hi;
  } else {
    const uint8_t* p = row + PackedBytes(f) * x;
    R = f == VFT_FMT_R8G8B8 ? p[0] : p[2];
    G = p[1];
    B = f == VFT_FMT_R8G8B8 ? p[2] : p[0];
  }
  const int32_t y8 = vftLuma(R, G, B);
  *Y = (uint8_t)y8;
  *U = (uint8_t)Clamp(((B - y8) * 578 + 131072) >> 10, 0, 255);
  *V = (uint8_t)Clamp(((R - y8) * 730 + 131072) >> 10, 0, 255);
}

// A view that leaves the frame is sampled with clamped positions.
void ZoomClamped(const TrackState* st, const View& v, VfImage* g, VfImage* u, VfImage* cv,
                 bool chroma) {
  for (int32_t i = 0; i < g->height; i++) {
    const int32_t sy = v.y + (int32_t)((512 + (uint32_t)i * v.step) >> 10);
    uint8_t* out = g->imageData + (ptrdiff_t)i * g->widthStep;
    for (int32_t x = 0; x < g->width; x++) {
      uint8_t Y, U, V;
      PixelAt(st, v.x + (int32_t)((512 + (uint32_t)x * v.step) >> 10), sy, &Y, &U, &V);
      out[x] = Y;
      if (chroma && (i & 1) == 0 && (x & 1) == 0) {
        u->imageData[(ptrdiff_t)(i >> 1) * u->widthStep + (x >> 1)] = U;
        cv->imageData[(ptrdiff_t)(i >> 1) * cv->widthStep + (x >> 1)] = V;
      }
    }
  }
}

bool Inside(const TrackState* st, const View& v, int32_t w, int32_t h) {
  const int64_t last_x = v.x + ((512 + (int64_t)(w - 1) * v.step) >> 10);
  const int64_t last_y = v.y + ((512 + (int64_t)(h - 1) * v.step) >> 10);
  return v.x >= 0 && v.y >= 0 && last_x < st->width && last_y < st->height;
}

bool IsSemiPlanar(uint32_t f) {
  return f == VFT_FMT_LPYIUV420 || f == VFT_FMT_LPYUV420 || f == VFT_FMT_LPYIUV422;
}
bool FullChromaRows(uint32_t f) { return f == VFT_FMT_YUV422H || f == VFT_FMT_LPYIUV422; }

// The packed 4:2:2 kernels read whole U Y V Y groups: true when the last group a
// view reaches is a whole pixel pair of the frame (an odd width ends each row with
// half a group).
bool PackedGroupsInside(const TrackState* st, const View& v, int32_t w) {
  const uint32_t f = st->format;
  if (!IsPackedYuv(f) || w < 2) return true;
  const int64_t first = v.kind == VFT_VIEW_SIDE ? (v.right ? (st->width & ~3) / 4 : 0) : v.x >> 1;
  const int64_t m = w / 2 - 1;
  const int64_t last = f == VFT_FMT_YUV422 ? ((512 + m * 2 * v.step) >> 10) >> 1 : (512 + m * v.step) >> 10;
  return first + last < st->width / 2;
}

// Luma and chroma starts of a planar view, each chroma plane's own stride, and
// where the chroma start lies in its plane (row, and sample or U/V pair).
struct PlanarSource {
  const uint8_t *y, *c1, *c2;
  int32_t stride1, stride2;
  int32_t chroma_row, chroma_col;
};

PlanarSource PlanarStart(const TrackState* st, const View& v) {
  const TrackFrame* r = Record(st);
  const int32_t p0 = r->pitch[0], p1 = r->pitch[1], p2 = IsSemiPlanar(st->format) ? p1 : r->pitch[2];
  const int32_t W = st->width, H = st->height;
  const uint32_t f = st->format;
  PlanarSource s = {r->plane[0], r->plane[1], r->plane[2], p1, p2, 0, 0};
  if (v.kind == VFT_VIEW_WHOLE) return s;
  const bool semi = IsSemiPlanar(f);
  int32_t row, col;  // chroma rows and samples (pairs) from the plane's start
  if (v.kind == VFT_VIEW_SIDE) {
    const int32_t rows = v.lower ? (H + 1) >> 1 : 0, cols = v.right ? (W + 1) >> 1 : 0;
    s.y += (ptrdiff_t)p0 * rows + cols;
    row = v.lower ? (FullChromaRows(f) ? (H + 1) >> 1 : (H + 1) >> 2) : 0;
    col = v.right ? (W + 1) >> 2 : 0;
  } else {
    const int32_t x = v.x, y = v.y;
    s.y += (ptrdiff_t)p0 * y + x;
    col = x >> 1;
    if (FullChromaRows(f)) row = y;
    else if (semi && v.kind == VFT_VIEW_FINE) row = (y + 1) >> 1;
    else row = y >> 1;
  }
  s.chroma_row = row, s.chroma_col = col;
  s.c1 += (ptrdiff_t)p1 * row + (semi ? 2 * col : col);
  if (!semi) s.c2 += (ptrdiff_t)p2 * row + col;
  return s;
}

// The exact chroma kernels read rows (512 + j * step) >> 11 (odd or even luma rows
// for the 4:2:2 layouts) and samples (512 + k * step) >> 11 from the view's chroma
// start: true when every one lies inside the frame's chroma planes.
bool ChromaInside(const TrackState* st, const PlanarSource& s, uint32_t cstep, int32_t cw, int32_t ch) {
  if (cw <= 0 || ch <= 0) return true;
  const uint32_t f = st->format;
  const int64_t rows = FullChromaRows(f) ? st->height : (st->height + 1) >> 1;
  const int64_t cols = (st->width + 1) >> 1;
  int64_t last_j = ch - 1;
  if (f == VFT_FMT_YUV422H) last_j = 2 * last_j + 1;
  else if (f == VFT_FMT_LPYIUV422) last_j = 2 * last_j;
  const int64_t last_row = s.chroma_row + ((512 + last_j * cstep) >> 11);
  const int64_t last_col = s.chroma_col + ((512 + (int64_t)(cw - 1) * cstep) >> 11);
  return last_row < rows && last_col < cols;
}

// Chroma of a planar view, plain or skin-weighted into the mask.
void PlanarChroma(TrackState* st, const PlanarSource& s, uint32_t cstep, VfImage* u, VfImage* v,
                  Chroma mode) {
  const int32_t cw = u->width, ch = u->height, ds = u->widthStep;
  uint8_t* m = st->mask->imageData;
  const int32_t ms = st->mask->widthStep, ss = s.stride1;
  const bool skin = mode == Chroma::kSkin;
  switch (st->format) {
    case VFT_FMT_YUV420:
    case VFT_FMT_YUV422H:
      // The U and V planes may have strides of their own.
      vftZoomPlanarUV(u->imageData, v->imageData, cstep, ds, s.c1, s.stride1, s.c2, s.stride2, cw, ch,
                      st->format == VFT_FMT_YUV422H);
      if (skin) vftSkinMaskRows(u->imageData, v->imageData, ds, m, ms, cw, ch);
      break;
    case VFT_FMT_LPYIUV420:
      if (skin) ZoomLPYIUV420UV_WithSkin(u->imageData, v->imageData, cstep, m, s.c1, cw, ch, ss, ds, ms);
      else ZoomLPYIUV420UV(u->imageData, v->imageData, cstep, ds, s.c1, cw, ch, ss);
      break;
    case VFT_FMT_LPYUV420:
      if (skin) ZoomLPYUV420UV_WithSkin(u->imageData, v->imageData, cstep, m, s.c1, cw, ch, ss, ds, ms);
      else ZoomLPYUV420UV(u->imageData, v->imageData, cstep, ds, s.c1, cw, ch, ss);
      break;
    default:
      if (skin) ZoomLPYIUV422UV_WithSkin(u->imageData, v->imageData, cstep, m, s.c1, cw, ch, ss, ds, ms);
      else ZoomLPYIUV422UV(u->imageData, v->imageData, cstep, ds, s.c1, cw, ch, ss);
      break;
  }
}

// Packed and 16-bit zooms of a view into the grey image and coarse chroma.
void PackedZoom(TrackState* st, const View& v, VfImage* g, VfImage* u, VfImage* cv,
                bool inline16) {
  const uint32_t f = st->format;
  const int32_t P = st->frame->widthStep, W = st->width, H = st->height;
  const uint8_t* D = st->frame->imageData;
  ptrdiff_t start;
  if (v.kind == VFT_VIEW_SIDE) {
    const int32_t b = PackedBytes(f);
    start = (ptrdiff_t)P * (v.lower ? (H + 1) >> 1 : 0);
    if (v.right) start += IsPackedYuv(f) ? (W & ~3) : Is16(f) ? W : b * ((W + 1) >> 1);
  } else {
    start = (ptrdiff_t)P * v.y + (IsPackedYuv(f) ? ((2 * v.x) & ~3) : PackedBytes(f) * v.x);
  }
  const uint8_t* src = D + start;
  const int32_t w = g->width, h = g->height, ds = g->widthStep;
  uint8_t *Y = g->imageData, *U = u->imageData, *V = cv->imageData;
  const uint32_t s = v.step;
  switch (f) {
    case VFT_FMT_R8G8B8: ZoomYUV_R8G8B8(Y, u, cv, P, s, ds, src, w, h); break;
    case VFT_FMT_B8G8R8: ZoomYUV_B8G8R8(Y, u, cv, P, s, ds, src, w, h); break;
    case VFT_FMT_B8G8R8A8: ZoomYUV_B8G8R8A8(Y, u, cv, P, s, ds, src, w, h); break;
    case VFT_FMT_R5G6B5:
      if (inline16) vftZoom16Inline(Y, P, s, ds, u->widthStep, src, w, h, U, V, 0);
      else ZoomR5G6B5_YUV(Y, P, s, ds, u->widthStep, src, w, h, U, V);
      break;
    case VFT_FMT_B5G6R5:
      if (inline16) vftZoom16Inline(Y, P, s, ds, u->widthStep, src, w, h, U, V, 1);
      else ZoomB5G6R5_YUV(Y, P, s, ds, u->widthStep, src, w, h, U, V);
      break;
    case VFT_FMT_YUV422: ZoomYUV_YUV422(Y, U, V, P, s, ds, src, w, h); break;
    case VFT_FMT_UYV422: ZoomYUV_UYV422(Y, U, V, P, s, ds, src, w, h); break;
    case VFT_FMT_MONOUYV422: ZoomYUV_MONOUYV422(Y, U, V, P, s, ds, src, w, h); break;
    default: ZoomYUV_NEGUYV422(Y, U, V, P, s, ds, src, w, h); break;
  }
}

// Copy of the small-frame fine and side views of I420 frames.
void CopyI420(TrackState* st, const View& v, bool chroma) {
  const TrackFrame* r = Record(st);
  VfImage* g = st->grey;
  const int32_t w = g->width, h = g->height, W = st->width, H = st->height;
  const uint8_t* y0 = r->plane[0];
  const uint8_t* c1 = r->plane[1];
  const uint8_t* c2 = r->plane[2];
  if (v.kind == VFT_VIEW_FINE) {
    y0 += v.x + (ptrdiff_t)r->pitch[0] * v.y;
    c1 += (v.x >> 1) + (ptrdiff_t)r->pitch[1] * (v.y >> 1);
    c2 += (v.x >> 1) + (ptrdiff_t)r->pitch[2] * (v.y >> 1);
  } else {
    if (v.lower) {
      y0 += (ptrdiff_t)r->pitch[0] * (H - h);
      c1 += (ptrdiff_t)r->pitch[1] * ((H - h) >> 1);
      c2 += (ptrdiff_t)r->pitch[2] * ((H - h) >> 1);
    }
    if (v.right) y0 += W - w, c1 += (W - w) >> 1, c2 += (W - w) >> 1;
  }
  for (int32_t i = 0; i < h; i++)
    memcpy(g->imageData + (ptrdiff_t)i * g->widthStep, y0 + (ptrdiff_t)i * r->pitch[0], (size_t)w);
  if (!chroma) return;
  const int32_t cw = (w + 1) >> 1;
  for (int32_t j = 0; j < st->coarse_u->height; j++) {
    memcpy(st->coarse_u->imageData + (ptrdiff_t)j * st->coarse_u->widthStep,
           c1 + (ptrdiff_t)j * r->pitch[1], (size_t)cw);
    memcpy(st->coarse_v->imageData + (ptrdiff_t)j * st->coarse_v->widthStep,
           c2 + (ptrdiff_t)j * r->pitch[2], (size_t)cw);
  }
}

void ResetAndLabel(TrackState* st, const TrackFaceList* list, bool full_list) {
  VfImage* m = st->mask;
  memset(m->imageData, full_list ? 0 : 1, (size_t)m->height * m->widthStep);
  for (int32_t k = 0; k < list->count; k++) {
    const TrackRect& r = list->rect[k];
    const int32_t s = r.right - r.left + 1;
    int32_t x, y, S;
    TransformImageCoordinatestoDetectionCoordinates(r.left + (s >> 1), r.top + (s >> 1), s, st, &x,
                                                    &y, &S);
    const int32_t e = S >> 1;
    const int32_t c0 = (x - e) >> 1 > 0 ? (x - e) >> 1 : 0;
    const int32_t c1 = (x + e) >> 1 < m->width ? (x + e) >> 1 : m->width - 1;
    const int32_t r0 = (y - e) >> 1 > 0 ? (y - e) >> 1 : 0;
    const int32_t r1 = (y + e) >> 1 < m->height ? (y + e) >> 1 : m->height - 1;
    if (c0 > c1 || r0 > r1) continue;
    for (int32_t yy = r0; yy <= r1; yy++) memset(m->imageData + (ptrdiff_t)yy * m->widthStep + c0, (k + 2) & 255, (size_t)(c1 - c0 + 1));
  }
}

void ChromaMasks(TrackState* st) {
  if (st->format == VFT_FMT_MONOUYV422) fpvf_CreateImageMonoMask(st->coarse_u, st->coarse_v, st->mask);
  else if (st->grey_phase) fpvf_CreateImagefineMask(st->coarse_u, st->coarse_v, st->mask);
  else fpvf_CreateImageMask(st->coarse_u, st->coarse_v, st->mask);
}

View ViewFor(const TrackState* st, int kind) {
  View v{};
  v.kind = kind;
  switch (kind) {
    case VFT_VIEW_MID: v.x = st->mid_x, v.y = st->mid_y, v.step = (uint32_t)st->mid_zoom; break;
    case VFT_VIEW_FINE: v.x = st->fine_x, v.y = st->fine_y, v.step = (uint32_t)st->fine_zoom; break;
    case VFT_VIEW_SIDE: {
      const int32_t q = st->full ? st->side_full : st->side_track;
      v.lower = q >= 0 && (q & 1);
      v.right = q >= 0 && (q & 2);
      v.x = v.right ? (st->width + 1) >> 1 : 0;
      v.y = v.lower ? (st->height + 1) >> 1 : 0;
      v.step = (uint32_t)st->fine_zoom;
      break;
    }
    default: v.step = (uint32_t)st->zoom; break;
  }
  return v;
}

void Build(TrackState* st, TrackFaceList* list, int kind) {
  const uint32_t f = st->format;
  const View v = ViewFor(st, kind);
  const bool full_list = vftListFullForMask(st, list) != 0;
  const bool masking = st->full && !full_list;
  VfImage *g = st->grey, *u = st->coarse_u, *cv = st->coarse_v;
  bool inside = Inside(st, v, g->width, g->height) && PackedGroupsInside(st, v, g->width);
  const bool planar = vftIsPlanarFormat(f) != 0;
  const bool i420_fine = f == VFT_FMT_YUV420 && (kind == VFT_VIEW_FINE || kind == VFT_VIEW_SIDE);
  // Chroma of the planar builders.
  Chroma chroma = Chroma::kNone;
  if (planar) {
    if (i420_fine) chroma = st->full ? Chroma::kPlain : Chroma::kNone;
    else if (kind == VFT_VIEW_WHOLE || f == VFT_FMT_LPYIUV422) chroma = masking ? Chroma::kSkin : Chroma::kPlain;
    else chroma = masking ? Chroma::kSkin : Chroma::kNone;
  }
  if (st->full) ResetAndLabel(st, list, full_list);
  if (kind == VFT_VIEW_WHOLE && Is16(f)) {
    // The grey image and chroma came from the flow's 16-bit zoom; the chroma
    // mask runs on every call.
    ChromaMasks(st);
    return;
  }
  const bool copy = planar && i420_fine && st->width <= 320 && st->height <= 320;
  PlanarSource s{};
  if (inside && planar && !copy) {
    s = PlanarStart(st, v);
    if (chroma != Chroma::kNone) inside = ChromaInside(st, s, 2 * v.step, u->width, u->height);
  }
  if (!inside) {
    ZoomClamped(st, v, g, u, cv, !planar || chroma != Chroma::kNone);
    if (chroma == Chroma::kSkin) vftSkinMaskRows(u->imageData, cv->imageData, u->widthStep, st->mask->imageData, st->mask->widthStep, u->width, u->height);
  } else if (planar) {
    if (copy) {
      CopyI420(st, v, chroma != Chroma::kNone);
    } else {
      const TrackFrame* r = Record(st);
      ZoomYUV420Y(g->imageData, r->pitch[0], v.step, g->widthStep, s.y, g->width, g->height);
      if (chroma != Chroma::kNone) PlanarChroma(st, s, 2 * v.step, u, cv, chroma);
    }
  } else {
    PackedZoom(st, v, g, u, cv, Is16(f));
  }
  if (!masking) return;
  if (!planar || i420_fine) ChromaMasks(st);
}

}  // namespace

extern "C" {

int32_t vftListFullForMask(const TrackState* st, const TrackFaceList* list) {
  return list->count == st->max_faces && (st->callback_installed || st->priority == 0);
}

void vftZoomAndToGray(TrackState* st, TrackFaceList* list) { Build(st, list, VFT_VIEW_WHOLE); }
void vftZoomMideScaleImage(TrackState* st, TrackFaceList* list) { Build(st, list, VFT_VIEW_MID); }
void vftCropFineSearchingRegion(TrackState* st, TrackFaceList* list) { Build(st, list, VFT_VIEW_FINE); }
void vftCropFineSearchingSidesRegion(TrackState* st, TrackFaceList* list) {
  Build(st, list, VFT_VIEW_SIDE);
}

void vftBuildView(TrackState* st, TrackFaceList* list) {
  switch (st->view_mode) {
    case VFT_VIEW_MID: vftZoomMideScaleImage(st, list); break;
    case VFT_VIEW_FINE: vftCropFineSearchingRegion(st, list); break;
    case VFT_VIEW_SIDE: vftCropFineSearchingSidesRegion(st, list); break;
    default: vftZoomAndToGray(st, list); break;
  }
}

void vftZoomWorkingPlanes(TrackState* st, int32_t into_grey) {
  VfImage* y = into_grey ? st->grey : st->y;
  VfImage* u = into_grey ? st->coarse_u : st->u;
  VfImage* v = into_grey ? st->coarse_v : st->v;
  const View whole = ViewFor(st, VFT_VIEW_WHOLE);
  const bool planar = vftIsPlanarFormat(st->format) != 0;
  const PlanarSource s = planar ? PlanarStart(st, whole) : PlanarSource{};
  if (!Inside(st, whole, y->width, y->height) || !PackedGroupsInside(st, whole, y->width) ||
      (planar && !ChromaInside(st, s, 2 * whole.step, u->width, u->height))) {
    ZoomClamped(st, whole, y, u, v, true);
    return;
  }
  if (!planar) {
    PackedZoom(st, whole, y, u, v, false);
    return;
  }
  const TrackFrame* r = Record(st);
  ZoomYUV420Y(y->imageData, r->pitch[0], whole.step, y->widthStep, r->plane[0], y->width, y->height);
  VfImage* saved = st->mask;
  PlanarChroma(st, s, 2 * whole.step, u, v, Chroma::kPlain);
  st->mask = saved;
}

}  // extern "C"
