// Tracking histograms and the face-list housekeeping that goes with them.
#include "vft_hist.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

namespace {

// Colour bins: 11 levels per channel, each 24 grey values wide.
struct BinTable {
  // Three 32-entry tables, indexed by value >> 3, for y, u and v in turn; their weights 121, 11
  // and 1 make the sum one bin index from 0 to 1330. The top level is narrower than the others and
  // covers 240 to 255 only.
  int32_t t[96];
  BinTable() {
    for (int k = 0; k < 32; k++) {
      t[k] = 121 * (k / 3);
      t[32 + k] = 11 * (k / 3);
      t[64 + k] = k / 3;
    }
  }
};
const BinTable kBins;

struct LogTable {
  LogTable() {
    for (int i = 0; i < 256; i++) fpvf_vfLogTab[i] = (int32_t)floor(1048576.0 * log(i + 1.0));
  }
};

// Spends the 11 levels on chroma 108 to 151 in steps of 4, so colours close to neutral are still
// told apart: 128 gives 20 >> 2 = 5. Values outside that band fall into level 0 or 10.
inline int32_t DarkLevel(int32_t c) {
  const int32_t d = (c - 108) >> 2;
  return d < 0 ? 0 : d > 10 ? 10 : d;
}

inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// Both corners are inclusive, hence w - 1 and h - 1. A rectangle wholly outside comes back with
// right < left or bottom < top, which the histogram loops treat as empty.
TrackRect Clip(const TrackRect& r, int32_t w, int32_t h) {
  return {Max(r.left, 0), Max(r.top, 0), Min(r.right, w - 1), Min(r.bottom, h - 1)};
}

// Adds to hist without clearing it, so a caller can sum several rectangles. Clipping uses Y's size
// alone; U and V must therefore cover half of Y's width and height, rounded up.
template <class Bin>
void RectHistogram(const TrackRect* rect, uint32_t* hist, const VfImage* Y, const VfImage* U,
                   const VfImage* V, Bin bin) {
  const TrackRect r = Clip(*rect, Y->width, Y->height);
  for (int32_t y = r.top; y <= r.bottom; y++) {
    const uint8_t* ry = Y->imageData + (ptrdiff_t)y * Y->widthStep;
    const uint8_t* ru = U->imageData + (ptrdiff_t)(y >> 1) * U->widthStep;
    const uint8_t* rv = V->imageData + (ptrdiff_t)(y >> 1) * V->widthStep;
    for (int32_t x = r.left; x <= r.right; x++) hist[bin(ry[x], ru[x >> 1], rv[x >> 1])]++;
  }
}

// P from the face histogram and the scaled ring: the ratio H / B in Q7,
// 0 where the ring dominates, 2048 where the face does by 16 times or more.
inline uint32_t Ratio(uint32_t h, uint32_t b) {
  // Equal counts pass this test, so a bin empty on both sides yields 128, which is 1.0 in Q7, and
  // not 0.
  if (h < b) return 0;
  // The + 1 terms avoid a division by zero and keep the quotient at 2048 or below: h = 15, b = 0
  // gives 16 << 7 = 2048, the saturation value.
  return h < 16 * (b + 1) ? ((h + 1) << 7) / (b + 1) : 2048;
}

// 0x7F800 is 255 * 2048, so multiplying by the result and shifting right by 11 brings the largest
// bin m to at most 255. With m = 1000 the factor is 522 and the peak becomes 254. A zero m means
// that every bin is zero, so the factor then only has to avoid the division.
inline int32_t Normaliser(uint32_t m) { return m ? (int32_t)(0x7F800 / m) : 0x7F800; }

using Bins = VftBins;

void Histogram(Bins kind, const TrackRect& r, uint32_t* hist, const VfImage* y, const VfImage* u,
               const VfImage* v) {
  switch (kind) {
    case VFT_BINS_NORMAL: fpvf_vfGetRectHistogram(&r, hist, y, u, v); break;
    case VFT_BINS_DARK: fpvf_vfGetRectHistogram_Darkmode(&r, hist, y, u, v); break;
    case VFT_BINS_MONO: fpvf_vfGetRectHistogram_MONOmode(&r, hist, y, u, v); break;
  }
}

using ImageSet = VftImageSet;

// Ring area and the inner-to-ring area ratio; false when either area is
// empty (a face outside the working image): its model is left as it is.
bool BuildPair(TrackState* st, TrackFaceList* list, int32_t i, const ImageSet& im, Bins kind,
               int32_t* ratio_out) {
  // inv_zoom is a Q10 factor from list coordinates to the working image, and 512 rounds to
  // nearest: with 256, a coordinate of 267 becomes 67.
  const int32_t z = st->inv_zoom;
  const TrackRect& fr = list->rect[i];
  const TrackRect r = {(z * fr.left + 512) >> 10, (z * fr.top + 512) >> 10,
                       (z * fr.right + 512) >> 10, (z * fr.bottom + 512) >> 10};
  const int32_t W = im.y->width, H = im.y->height;
  // The inset step and the ring's thickness both come from the width alone; an 18-pixel-wide face
  // gives q = 2 and hh = 9.
  const int32_t w = r.right - r.left + 1, q = w >> 3, hh = w >> 1;
  const TrackRect inner = Clip(vftInnerRect(r, q, list->pose[i], st->orientation), W, H);
  const int64_t a_in = (int64_t)(inner.right - inner.left + 1) * (inner.bottom - inner.top + 1);
  const int32_t L = Max(r.left - hh, 0), T = Max(r.top - hh, 0);
  const int32_t R = Min(r.right + hh, W - 1), B = Min(r.bottom + hh, H - 1);
  const int32_t l2 = Max(r.left, 0), t2 = Max(r.top, 0);
  const int32_t r2 = Min(r.right, W - 1), b2 = Min(r.bottom, H - 1);
  // The hole is the face without its one-pixel outline, because the ring strips below start on
  // that outline. An 18 x 18 face well inside the image gives 36 * 36 - 16 * 16 = 1040.
  const int64_t a_ring = (int64_t)(R - L + 1) * (B - T + 1) - (int64_t)(r2 - l2 - 1) * (b2 - t2 - 1);
  // Two negative side lengths multiply to a positive area, so the inner rectangle's corners are
  // checked as well. Returning before the memsets leaves the stored face histogram intact.
  if (a_ring <= 0 || a_in <= 0 || inner.right < inner.left || inner.bottom < inner.top) return false;
  // Q10 factor that makes ring counts comparable with the smaller inner area: for that 18 x 18
  // face in frontal pose, (280 << 10) / 1040 = 275.
  const int32_t ratio = (int32_t)((a_in << 10) / a_ring);
  // Slot numbers start at 1 and 0 means no slot, so slot[i] must be set before this runs.
  uint32_t* H_ = list->hist[list->slot[i] - 1].face;
  // One background buffer serves all faces in the list. It holds the current face's ring only
  // until the next face is processed.
  uint32_t* Bg = list->background;
  memset(H_, 0, sizeof(uint32_t) * VFT_BINS);
  memset(Bg, 0, sizeof(uint32_t) * VFT_BINS);
  Histogram(kind, inner, H_, im.y, im.u, im.v);
  const TrackRect ring[4] = {{r.left - hh, r.top - hh, r.right + hh, r.top},
                             {r.left - hh, r.bottom, r.right + hh, r.bottom + hh},
                             {r.left - hh, r.top, r.left, r.bottom},
                             {r.right, r.top, r.right + hh, r.bottom}};
  for (const TrackRect& part : ring) Histogram(kind, part, Bg, im.y, im.u, im.v);
  for (int k = 0; k < VFT_BINS; k++) Bg[k] = (uint32_t)(((int64_t)ratio * Bg[k]) >> 10);
  *ratio_out = ratio;
  return true;
}

// Picks the images and bins, fills the face and ring histograms, then turns them into prob. The
// first build overwrites prob outright; later calls turn the background buffer into the new ratios
// in place and blend those into prob.
void Maintain(TrackState* st, TrackFaceList* list, int32_t i, bool first_build) {
  const ImageSet im = vftHistImages(st, list, i, first_build);
  const Bins kind = vftHistBins(st, list, i);
  // Monochrome bins are y >> 2, so only indices 0 to 63 can receive pixels.
  const int32_t bins = kind == VFT_BINS_MONO ? 64 : VFT_BINS;
  int32_t ratio = 0;
  if (!BuildPair(st, list, i, im, kind, &ratio)) return;
  TrackHistPair& pair = list->hist[list->slot[i] - 1];
  uint32_t* B = list->background;
  if (first_build) {
    uint32_t m = 0;
    for (int k = 0; k < VFT_BINS; k++) {
      pair.prob[k] = Ratio(pair.face[k], B[k]);
      if (pair.prob[k] > m) m = pair.prob[k];
    }
    const int32_t s = Normaliser(m);
    for (int k = 0; k < VFT_BINS; k++) pair.prob[k] = (uint32_t)(((int64_t)s * pair.prob[k]) >> 11);
    return;
  }
  const int32_t m = UpdateHistogramNor(bins, ratio, B, pair.face);
  // A dark word of 2 or more replaces the old model instead of averaging with it.
  UpdateHistogramPro(Normaliser((uint32_t)m), bins, ratio, B, pair.prob, list->dark[i] < 2);
}

}  // namespace

extern "C" {

int32_t fpvf_vfLogTab[256];
// Its constructor fills the log table during static initialisation. Until then the entries are
// zero, so static initialisers in other source files cannot count on them.
static const LogTable kLogTableFill;

const uint8_t sigmoidTable[256] = {
    0,   8,   17,  24,  32,  38,  45,  51,  57,  62,  67,  72,  76,  80,  84,  88,
    92,  95,  98,  101, 104, 107, 110, 112, 115, 117, 119, 121, 123, 125, 127, 129,
    130, 132, 133, 135, 136, 138, 139, 140, 142, 143, 144, 145, 146, 147, 148, 149,
    150, 151, 152, 153, 154, 154, 155, 156, 157, 157, 158, 159, 159, 160, 161, 161,
    162, 163, 163, 164, 164, 165, 165, 166, 166, 167, 167, 168, 168, 168, 169, 169,
    170, 170, 171, 171, 171, 172, 172, 172, 173, 173, 173, 174, 174, 174, 175, 175,
    175, 175, 176, 176, 176, 177, 177, 177, 177, 178, 178, 178, 178, 179, 179, 179,
    179, 179, 180, 180, 180, 180, 181, 181, 181, 181, 181, 181, 182, 182, 182, 182,
    182, 183, 183, 183, 183, 183, 183, 184, 184, 184, 184, 184, 184, 184, 185, 185,
    185, 185, 185, 185, 185, 186, 186, 186, 186, 186, 186, 186, 186, 186, 187, 187,
    187, 187, 187, 187, 187, 187, 187, 188, 188, 188, 188, 188, 188, 188, 188, 188,
    188, 189, 189, 189, 189, 189, 189, 189, 189, 189, 189, 189, 190, 190, 190, 190,
    190, 190, 190, 190, 190, 190, 190, 190, 190, 191, 191, 191, 191, 191, 191, 191,
    191, 191, 191, 191, 191, 191, 191, 192, 192, 192, 192, 192, 192, 192, 192, 192,
    192, 192, 192, 192, 192, 192, 192, 192, 193, 193, 193, 193, 193, 193, 193, 193,
    193, 193, 193, 193, 193, 193, 193, 193, 193, 193, 193, 194, 194, 194, 194, 194};

// Chooses the planes for one face and may rewrite st->enhanced on the way, so a returned enhanced
// image is valid only until the next call that stretches again.
VftImageSet vftHistImages(TrackState* st, const TrackFaceList* list, int32_t i,
                          int32_t first_build) {
  const bool view0 = st->view_mode == 0;
  VftImageSet base = {st->y, st->u, st->v};
  // View 0 normally reads the grey view with its coarse chroma; only a full, triggered frame that
  // is not enhanced goes to the working planes.
  if (view0 && !(st->full && st->trigger && !st->enhanced_frame))
    base = {st->grey, st->coarse_u, st->coarse_v};
  // The squared-sum image's memory doubles as the 256-entry lookup table. Each stretch overwrites
  // its first 1024 bytes, so those sums cannot be relied on afterwards.
  int32_t* table = (int32_t*)st->sqsum->imageData;
  if (list->marker2[i]) {
    if (first_build && view0) return {st->grey, st->coarse_u, st->coarse_v};
    LogTransform(base.y, st->enhanced, table, 2);
    st->enhanced_y_made = 0;  // the per-frame copy was overwritten
    return {st->enhanced, base.u, base.v};
  }
  if ((list->dark[i] & 1) && !st->enhanced_frame) {
    // Dark faces share one stretched copy; the flag keeps it from being computed again for each of
    // them.
    if (!st->enhanced_y_made) {
      LogTransform(base.y, st->enhanced, table, 2);
      st->enhanced_y_made = 1;
    }
    return {st->enhanced, base.u, base.v};
  }
  return base;
}

VftBins vftHistBins(const TrackState* st, const TrackFaceList* list, int32_t i) {
  // The monochrome format is tested first, so it wins over both an enhanced frame and a dark face.
  if (st->format == VFT_FMT_MONOUYV422) return VFT_BINS_MONO;
  return st->enhanced_frame || (list->dark[i] & 1) ? VFT_BINS_DARK : VFT_BINS_NORMAL;
}

void vftRectHistogram(VftBins kind, const TrackRect* r, uint32_t* hist, const VfImage* y,
                      const VfImage* u, const VfImage* v) {
  Histogram(kind, *r, hist, y, u, v);
}

// Arguments must lie in 0 to 255, as they index the tables directly. For example (24, 128, 128)
// gives 121 + 55 + 5 = 181.
int32_t vftColourBin(int32_t y, int32_t u, int32_t v) {
  return kBins.t[y >> 3] + kBins.t[32 + (u >> 3)] + kBins.t[64 + (v >> 3)];
}

// Luma is binned as in vftColourBin and only chroma is finer: a chroma of 148 is level 6 there but
// level 10 here.
int32_t vftDarkBin(int32_t y, int32_t u, int32_t v) {
  return kBins.t[y >> 3] + 11 * DarkLevel(u) + DarkLevel(v);
}

void fpvf_vfGetRectHistogram(const TrackRect* r, uint32_t* hist, const VfImage* y, const VfImage* u,
                             const VfImage* v) {
  RectHistogram(r, hist, y, u, v, vftColourBin);
}

void fpvf_vfGetRectHistogram_Darkmode(const TrackRect* r, uint32_t* hist, const VfImage* y,
                                      const VfImage* u, const VfImage* v) {
  RectHistogram(r, hist, y, u, v, vftDarkBin);
}

void fpvf_vfGetRectHistogram_MONOmode(const TrackRect* r, uint32_t* hist, const VfImage* y,
                                      const VfImage* u, const VfImage* v) {
  // The bin ignores chroma, but RectHistogram still reads both chroma samples, so u and v must be
  // valid images here too.
  RectHistogram(r, hist, y, u, v, [](int32_t Y, int32_t, int32_t) { return vftMonoBin(Y); });
}

// Overwrites B with the Q7 ratios and returns the largest, which the caller needs for Normaliser.
// Unlike Ratio, equal counts give 0, so a bin empty on both sides fades out over updates. With
// ratio 512, B = 4 and H = 3, t is 2 and the result is (4 << 7) / 3 = 170.
int32_t UpdateHistogramNor(int32_t n, int32_t ratio, uint32_t* B, const uint32_t* H) {
  uint32_t m = 0;
  for (int32_t k = 0; k < n; k++) {
    const uint32_t t = (uint32_t)(((int64_t)ratio * B[k]) >> 10);
    B[k] = H[k] <= t ? 0 : H[k] < 16 * (t + 1) ? ((H[k] + 1) << 7) / (t + 1) : 2048;
    if (B[k] > m) m = B[k];
  }
  return (int32_t)m;
}

// Scales A in place, then merges it into P. Averaging halves the weight of older frames at each
// update and rounds down: an old 15 with a new 0 becomes 7.
void UpdateHistogramPro(int32_t scale, int32_t n, int32_t, uint32_t* A, uint32_t* P,
                        int32_t average) {
  for (int32_t k = 0; k < n; k++) {
    A[k] = (uint32_t)(((int64_t)scale * A[k]) >> 11);
    P[k] = average ? (A[k] + P[k]) >> 1 : A[k];
  }
}

// The basic rectangle is drawn in by q on three sides and pushed out by 2q on the fourth: bottom,
// right, left or top for orientations 1 to 4. The two yaw poses slide that same shape by 2q across
// this direction, in opposite senses. The result can leave the face and the image, so callers must
// clip it.
TrackRect vftInnerRect(const TrackRect& r, int32_t q, int32_t pose, int32_t o) {
  const int32_t l = r.left, t = r.top, rr = r.right, b = r.bottom;
  if (o < 1 || o > 4) o = 4;
  if (pose == VFT_POSE_YAW60) {
    switch (o) {
      case 1: return {l - q, t + q, rr - 3 * q, b + 2 * q};
      case 2: return {l + q, t + 3 * q, rr + 2 * q, b + q};
      case 3: return {l - 2 * q, t - q, rr - q, b - 3 * q};
      default: return {l - q, t - 2 * q, rr - 3 * q, b - q};
    }
  }
  if (pose == VFT_POSE_YAWN60) {
    switch (o) {
      case 1: return {l + 3 * q, t + q, rr + q, b + 2 * q};
      case 2: return {l + q, t - q, rr + 2 * q, b - 3 * q};
      case 3: return {l - 2 * q, t + 3 * q, rr - q, b + q};
      default: return {l + 3 * q, t - 2 * q, rr + q, b - q};
    }
  }
  switch (o) {
    case 1: return {l + q, t + q, rr - q, b + 2 * q};
    case 2: return {l + q, t + q, rr + 2 * q, b - q};
    case 3: return {l - 2 * q, t + q, rr - q, b - q};
    default: return {l + q, t - 2 * q, rr - q, b - q};
  }
}

// Releases the slot without erasing its histograms. The range check makes a call for a face with
// no slot harmless to slot_used.
void vftFreeSlot(TrackFaceList* list, int32_t i) {
  const int32_t s = list->slot[i];
  if (s >= 1 && s <= list->capacity) list->slot_used[s - 1] = 0;
  list->slot[i] = 0;
  list->marker1[i] = list->marker2[i] = 0;
}

int32_t HistogramMaintenance(TrackState* st, TrackFaceList* list) {
  // Acts only on the change from no faces to some, which is why previous_count is updated after
  // this test.
  if (list->count > 0 && st->previous_count == 0) {
    if (st->view_mode >= 0 && st->view_mode <= 3) {
      st->force_view = st->view_mode;
      st->force = 1;
      st->force_count = 0;
      if (st->view_mode == 2) st->side_full = -1;
    } else {
      st->force = 0;
    }
  } else if (list->count == 0) {
    st->force = 0;
  }
  st->previous_count = list->count;
  if (list->count == 0) return 0;
  int32_t code = 0;
  for (int32_t i = 0; i < list->count; i++) {
    // A face gets a slot once it has a hit and is shown. The first free slot is taken, and it is
    // recorded before Maintain because BuildPair finds the histograms through it. If none is free,
    // the face goes without a model and the function returns 1.
    if (list->hits[i] >= 1 && list->shown[i] && list->slot[i] == 0) {
      int32_t j = 0;
      while (j < list->capacity && list->slot_used[j]) j++;
      if (j == list->capacity) {
        code = 1;
        continue;
      }
      list->slot_used[j] = 1;
      list->slot[i] = j + 1;
      code = 0;
      Maintain(st, list, i, true);
    } else if (list->slot[i] != 0 && list->missed[i] == 0) {
      Maintain(st, list, i, false);
    }
  }
  // Cleared only after the loop, since vftHistImages reads trigger for each face.
  st->trigger = 0;
  st->trigger_count = 0;
  return code;
}

int32_t GetHistMode(const TrackState* st, int32_t x, int32_t y, int32_t size) {
  if (st->enhanced_frame) return 1;
  if (size == 0) return 0;
  const VfImage* img = st->window_sum;
  const int32_t c = size - 1, m = c >> 1, stride = img->width;
  // The window must lie inside the integral image.
  if (x < 0 || y < 0 || size < 2 || x + c >= img->width || y + c >= img->height) return 0;
  const uint16_t* I = (const uint16_t*)img->imageData;
  auto at = [&](int32_t r, int32_t col) { return (uint32_t)I[(ptrdiff_t)r * stride + col]; };
  // The sums are 16-bit and may wrap, but a difference modulo 65536 is exact while the half's true
  // sum stays below 65536. Hence the two halves: at size 20 they hold 144 and 180 pixels, at most
  // 36720 and 45900, whereas the whole window could reach 82620.
  const uint32_t upper = (at(y + m, x + c) - at(y + 1, x + c) - at(y + m, x + 1) + at(y + 1, x + 1)) & 0xFFFFu;
  const uint32_t lower = (at(y + c, x + c) - at(y + m, x + c) - at(y + c, x + 1) + at(y + m, x + 1)) & 0xFFFFu;
  // Reports 1 when the mean over the (size - 2) square is below 65. At size 20 the limit is 65 *
  // 324 = 21060.
  return (int64_t)upper + lower < 65 * (int64_t)(size - 2) * (size - 2) ? 1 : 0;
}

// Mode 1 is a fixed table lookup that leaves table untouched. Any other mode stretches the
// logarithm of the image's own range to 0..255 and leaves the 256-entry mapping in table. The
// range is found before anything is written, so src and dst may be the same image.
void LogTransform(const VfImage* src, VfImage* dst, int32_t* table, int32_t mode) {
  const int32_t w = src->width, h = src->height;
  if (mode == 1) {
    for (int32_t y = 0; y < h; y++) {
      const uint8_t* s = src->imageData + (ptrdiff_t)y * src->widthStep;
      uint8_t* d = dst->imageData + (ptrdiff_t)y * src->widthStep;
      for (int32_t x = 0; x < w; x++) d[x] = sigmoidTable[s[x]];
    }
    return;
  }
  int32_t mn = 0x7FFFFFFF, mx = 0;
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* s = src->imageData + (ptrdiff_t)y * src->widthStep;
    for (int32_t x = 0; x < w; x++) {
      const int32_t v = fpvf_vfLogTab[s[x]];
      mn = Min(mn, v);
      mx = Max(mx, v);
    }
  }
  int64_t d, scale;
  if (h <= 0 || w <= 0) {
    mn = 0x7FFFFFFF;
    d = 2;
    scale = 0x7F80000;
  } else if (mx == mn) {
    // An image of one single level maps to 0, and any brighter value would map to 255.
    d = 1;
    scale = 0xFF00000;
  } else {
    d = mx - mn;
    // 255 in Q20 over the log range. The division truncates, so the brightest pixel may end just
    // under 255: a range of 20 to 60 gives 239 and a top of 254.
    scale = 0xFF00000 / d;
  }
  for (int i = 0; i < 256; i++) {
    const int64_t v = (int64_t)fpvf_vfLogTab[i] - mn;
    table[i] = v < 0 ? 0 : v > d ? 255 : (int32_t)((scale * v) >> 20);
  }
  for (int32_t y = 0; y < h; y++) {
    const uint8_t* s = src->imageData + (ptrdiff_t)y * src->widthStep;
    uint8_t* o = dst->imageData + (ptrdiff_t)y * dst->widthStep;
    for (int32_t x = 0; x < w; x++) o[x] = (uint8_t)table[s[x]];
  }
}

void fpvf_PostProcessDarkMode(TrackFaceList* list, TrackState* st) {
  if (list->count == 0 || !st->enhanced_frame) return;
  const int32_t W = st->width, H = st->height;
  for (int32_t i = 0; i < list->count; i++) list->updated[i] = 0;
  for (int32_t i = 0; i < list->count; i++) {
    const TrackRect& r = list->rect[i];
    const bool interior = r.left > 2 && r.top >= 3 && r.right < W - 2 && r.bottom < H - 2;
    if (!interior && list->missed[i] > 20) {
      list->missed[i] = list->shown[i] = list->hits[i] = 0;
      // The slot must be freed before compaction, which may move another face into index i.
      vftFreeSlot(list, i);
    } else {
      list->updated[i] = 1;
    }
  }
  // All max_faces entries are scanned, so the updated flags beyond count must already be zero.
  CompactFaceList(list, st->max_faces);
}

// Fills each gap with the last updated entry, so the order of faces is not kept: flags 1, 0, 1, 1
// give entries 0, 3, 2 and a count of 3.
void CompactFaceList(TrackFaceList* list, int32_t n) {
  int32_t kept = 0;
  for (int32_t i = 0; i < n; i++) {
    if (!list->updated[i]) {
      int32_t j = n - 1;
      while (j > i && !list->updated[j]) j--;
      if (j <= i) continue;
      list->rect[i] = list->rect[j];
      list->output[i] = list->output[j];
      list->history[i] = list->history[j];
      // A per-face word array missing from this list would stay behind when its face moves.
      int32_t* words[] = {list->size, list->size_v, list->x,     list->x_v,    list->y,
                          list->y_v,  list->marker1, list->marker2, list->hits, list->pose,
                          list->missed, list->shown, list->slot,  list->dark,   list->updated};
      for (int32_t* w : words) w[i] = w[j];
      // The slot number is cleared without touching slot_used, because the moved face still owns
      // that slot.
      list->dark[j] = list->slot[j] = list->shown[j] = list->missed[j] = list->hits[j] = 0;
      list->updated[j] = 0;
    }
    kept++;
  }
  list->count = kept;
}

}  // extern "C"
