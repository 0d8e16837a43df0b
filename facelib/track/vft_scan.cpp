// Sparse multi-scale detection: levels climb a scale ladder, each full level
// pre-tests its windows with the six-segment test and walks the cascades over
// them in row pairs; follow-up levels test only the windows that passed or
// came close at the level before.
#include "vft_scan.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "rt31_kernel_mode.h"
#include "vfd_cascade.h"
#include "vfd_integral.h"
#include "vft_hist.h"
#include "vft_local.h"
#include "vft_window.h"

namespace {

inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

// Compared with work_counter after a pose's whole list has run, so one list can overrun it. At 793
// units for a full evaluation it equals about 1491 windows that go through the whole cascade.
constexpr int32_t kWorkBudget = 1183000;
constexpr double kDown = 0.8333333333333334;  // one scale step of 1.2 down
constexpr double kLadder[] = {1.728, 2.4883, 3.583, 5.15978, 7.43};

// Bits by which a packed window position holds its row: position = (y << shift) + x. A sum row of
// 256 entries gives 8, so a position also serves as an element offset into the sums.
int32_t Shift(const TrackState* st) { return st->sum_stride == 256 ? 8 : 10; }

// Slot of an orientation (counted from 1) and pose (counted from 0) in the pass arrays, six per
// orientation and 24 in total. Orientation 2 with pose 1 gives 7.
int32_t PassIndex(int32_t o, int32_t p) { return 6 * (o - 1) + p; }

// Six-segment corner grids per orientation: (x, y) of c0..c11.
constexpr int8_t kGrid[4][12][2] = {
    {{4, 4}, {8, 4}, {12, 4}, {16, 4}, {4, 8}, {8, 8}, {12, 8}, {16, 8}, {4, 12}, {8, 12}, {12, 12}, {16, 12}},
    {{4, 4}, {4, 8}, {4, 12}, {4, 16}, {8, 4}, {8, 8}, {8, 12}, {8, 16}, {12, 4}, {12, 8}, {12, 12}, {12, 16}},
    {{16, 16}, {16, 12}, {16, 8}, {16, 4}, {12, 16}, {12, 12}, {12, 8}, {12, 4}, {8, 16}, {8, 12}, {8, 8}, {8, 4}},
    {{16, 16}, {12, 16}, {8, 16}, {4, 16}, {16, 12}, {12, 12}, {8, 12}, {4, 12}, {16, 8}, {12, 8}, {8, 8}, {4, 8}},
};

// The sums are kept modulo 65536, and the mask undoes the wrap as long as the true box sum fits 16
// bits. Corners 65000, 65100, 65300 and 65600 (stored as 64) give -65336, which masks to the right
// answer, 200.
inline int32_t Box(const VftCorners* c, int32_t p, int a, int b, int cc, int d) {
  return (int32_t)((uint32_t)c->c[a][p] - c->c[b][p] - c->c[cc][p] + c->c[d][p]) & 0xFFFF;
}

// The offset counts elements while the corner is a byte pointer, hence the factor 2. Copying the
// bytes keeps the load valid whatever the alignment or type of the memory behind the pointer.
inline uint32_t Load16(const uint8_t* corner, int32_t o) {
  uint16_t v;
  memcpy(&v, corner + 2 * (ptrdiff_t)o, sizeof v);
  return v;
}
inline uint32_t Load32(const uint8_t* corner, int32_t o) {
  uint32_t v;
  memcpy(&v, corner + 4 * (ptrdiff_t)o, sizeof v);
  return v;
}

// Inverse-deviation factors of level windows. The squared sums of a level
// are kept modulo 2^32, so the window's squared sum is their difference
// modulo 2^32 (exact: a 20 x 20 window stays far below it).
void InvVar(const TrackState* st, VfSparseCascade* c, VfWindowRecord* rec, int32_t n) {
  const int32_t sh = Shift(st), S = 1 << sh;
  const int64_t A = c->inner_areas[c->subscales - 1];
  uint8_t* const* k = c->corners;
  for (int32_t i = 0; i < n; i++) {
    // The window is summed as two halves because 20 x 20 pixels of 255 reach 102000, more than 16
    // bits hold, while a half stays at 51000 or less. m is the same column half a window further
    // down.
    const int32_t o = rec[i].position, m = o + (c->height / 2) * S;
    const uint32_t top = (Load16(k[8], o) - Load16(k[9], o) - Load16(k[8], m) + Load16(k[9], m)) & 0xFFFFu;
    const uint32_t bottom = (Load16(k[8], m) - Load16(k[9], m) - Load16(k[10], o) + Load16(k[11], o)) & 0xFFFFu;
    const int64_t s = (int64_t)top + bottom;
    // The squared sums have their own row length, so the packed position is split into column and
    // row and joined again with that stride.
    const int32_t o2 = (o & (S - 1)) + (o >> sh) * c->sqsum.cols;
    const uint32_t q = Load32(k[0], o2) - Load32(k[1], o2) - Load32(k[2], o2) + Load32(k[3], o2);
    // Area times squared sum minus the sum squared, which is the variance scaled by the area
    // squared. It is computed in 64 bits because both products can exceed 32.
    const int64_t V = A * (int64_t)q - s * s;
    // A flat window gets factor 0, which the walk reads as "do not evaluate". Otherwise the factor
    // is 2^28 over the root of V, so a root of 1000 gives 268435; the test before it also prevents
    // a division by zero.
    if (V <= 0) rec[i].factor = 0;
    else if (V < ((int64_t)1 << 31)) rec[i].factor = 0x10000000 / fpvf_vfIsqrt32((int32_t)V);
    else rec[i].factor = (int32_t)(0x10000000u / fpvf_vfIsqrt64((uint64_t)V));
  }
}

// Frame coordinates of a window of the level and its raw detection.
TrackCandidate DetectionOf(const TrackState* st, int32_t x, int32_t y, int32_t conf, int32_t pose) {
  int32_t side = 20;
  if (st->bordered) {
    // In a bordered level the picture starts at (10, 10), so that margin comes off before the
    // position is scaled to the frame.
    const int32_t a = x - 10, b = y - 10;
    const int32_t b2 = b + Max(-a, 0);
    x = Max(a, 0) + Max(-b2, 0);
    y = Max(b2, 0);
    const int32_t Wu = st->level_width - 20, Hu = st->level_height - 20;
    // A window reaching past the right or bottom edge of the picture is reported with the side
    // that still fits: with a picture width of 100 and x = 85, the side becomes 15 if there is
    // more room below.
    if (x + 19 >= Wu || y + 19 >= Hu) side = Min(Wu - x, Hu - y);
  }
  // Zoom is in units of 1/1024 and products are rounded by adding 512. With z = 1769, side 20
  // becomes 35, and x = 10 becomes 17 plus half of 35, a centre of 34.
  const int32_t z = st->level_zoom;
  const int32_t sv = (z * side + 512) >> 10;
  const int32_t cx = ((z * x + 512) >> 10) + (sv >> 1), cy = ((z * y + 512) >> 10) + (sv >> 1);
  int32_t X, Y, w;
  // The transform works on centre and size, so the top left corner is derived again afterwards
  // from the returned width.
  TransformDetectionCoordinatestoImageCoordinates(cx, cy, sv, st, &X, &Y, &w);
  return {conf, pose, X - (w >> 1), Y - (w >> 1), w, 0, 1};
}

// Cascade answers of the windows of one position list, asked for in the
// walk's order. The tuned kernels evaluate, on a miss, the window asked for
// together with the following windows of its row within 16 pixels that are
// still to be evaluated (factor above 0, outside the tracked faces), some of
// which the walk may then skip; the portable forms evaluate each window when
// it is asked for. A window's answer depends only on the level and its
// factor, so the walk takes the same answers either way.
class LevelAnswers {
 public:
  LevelAnswers(const TrackState* st, VfSparseCascade* c, const VfWindowRecord* rec, int32_t o)
      : st_(st), c_(c), rec_(rec), o_(o), ahead_(!rt31::KernelsPortable()) {}

  // Answer of record k, whose run ends before record `end`; `outside(j)`
  // tells whether record j lies outside the tracked faces.
  template <class Outside>
  int32_t At(int32_t k, int32_t end, const Outside& outside, int32_t* conf) {
    // The portable kernels gain nothing from batches, so this path leaves the spans untouched.
    if (!ahead_) return vftRunLevelWindow(st_, c_, &rec_[k], o_, conf);
    Span* s = Find(k);
    if (!s) s = Fill(k, end, outside);
    // Remembers the span that answered last so that Fill overwrites the other one. The walk
    // alternates between two rows, and with two spans a miss in one row does not evict the answers
    // of the other.
    used_ = s == &spans_[0] ? 0 : 1;
    const int32_t d = k - s->start;
    *conf = s->conf[d];
    return s->res[d];
  }

 private:
  // Width of a span in both records and pixel columns. It must not exceed 32, the number of bits
  // in the done mask.
  static constexpr int32_t kSpan = 16;
  struct Span {
    int32_t start = 0, len = 0;
    uint32_t done = 0;  // bit d: record start + d evaluated
    int32_t res[kSpan], conf[kSpan];
  };

  Span* Find(int32_t k) {
    for (Span& s : spans_) {
      const int32_t d = k - s.start;
      // Being inside the range is not enough: records left out when the span was filled have no
      // answer, and their clear bit turns the request into a miss that starts a new batch there.
      if (d >= 0 && d < s.len && (s.done >> d & 1u)) return &s;
    }
    return nullptr;
  }

  template <class Outside>
  Span* Fill(int32_t k, int32_t end, const Outside& outside) {
    Span* s = &spans_[used_ ^ 1];  // the span used longest ago
    const int32_t sh = st_->sum_stride == 256 ? 8 : 10, mask = (1 << sh) - 1;
    const int32_t y = rec_[k].position >> sh, x = rec_[k].position & mask;
    VfWindowRecord batch[kSpan] = {};
    int32_t index[kSpan], m = 0, len = 0;
    for (int32_t j = k; j < end && len < kSpan; j++, len++) {
      const int32_t p = rec_[j].position;
      // A batch stays in one row and within 16 columns of its first window, so the run ends at the
      // first record that breaks this.
      if (p >> sh != y || (p & mask) - x < 0 || (p & mask) - x >= kSpan) break;
      // Record k always joins the batch, since the walk has already tested it and needs its
      // answer. Others that are left out still count towards len, which keeps d = k - start valid
      // as an index.
      if (j != k && (rec_[j].factor <= 0 || !outside(j))) continue;
      // The batch runner is given positions with 10 bits per row whatever the level's own stride,
      // the same repacking as in vftRunLevelWindow: row 3, column 7 is 775 with 8 bits and 3079
      // with 10.
      batch[m] = {(y << 10) + (p & mask), rec_[j].factor};
      index[m++] = j - k;
    }
    int32_t res[kSpan], conf[kSpan];
    runSparseClassifierBatch_32shift(c_, batch, m, o_, 0, res, conf);
    s->start = k;
    s->len = len;
    s->done = 0;
    for (int32_t i = 0; i < m; i++) {
      s->res[index[i]] = res[i];
      s->conf[index[i]] = conf[i];
      s->done |= 1u << index[i];
    }
    return s;
  }

  const TrackState* st_;
  VfSparseCascade* c_;
  // Points at the walk's own records, not a copy, so factors that the walk has set to 0 or negated
  // meanwhile are respected by the next batch.
  const VfWindowRecord* rec_;
  int32_t o_;
  bool ahead_;
  Span spans_[2];
  int32_t used_ = 0;
};

void Associate(MMemMgr mem, TrackState* st, TrackFaceList* list, const TrackCandidate& det,
               TrackResult* result, VftResultCallback cb, void* cb_user, int32_t* full) {
  // If the push fails, *full keeps the caller's value and nothing_changed stays as it was, as
  // though the window had not been found.
  if (!fpvf_vfSeqPush(st->seq_raw, &det, mem)) return;
  st->nothing_changed = 0;
  *full = GroupSeqEleandDataAssociation(mem, st->seq_raw, st->seq_confirmed, st->seq_unmatched, st,
                                        list, result, cb, cb_user);
}

// Central box of the working image at the level.
TrackRect LevelBox(const TrackState* st, double d) {
  // Scale from working image to level in 1/1024. For d = 1.728 it is 592, which moves a left edge
  // of 100 to 57.
  const int32_t q = (int32_t)(1024.0 / d);
  const TrackRect& b = st->central;
  return {b.left * q / 1024, b.top * q / 1024, b.right * q / 1024, b.bottom * q / 1024};
}

void GeneratePositions(TrackState* st, int32_t o, int32_t scan_flag, const VftCorners* corners,
                       double d) {
  VfWindowRecord* out = st->positions[o - 1];
  int32_t* n = &st->position_count[o - 1];
  *n = 0;
  const int32_t Wl = st->level_width, Hl = st->level_height, z = st->level_zoom;
  const TrackRect box = LevelBox(st, d);
  const int32_t L = box.left, T = box.top, R = box.right, B = box.bottom;
  // Takes limits in whole pixels and hands them on as 1/1024 pixels, which is what allows a step
  // of one and a half pixels. Empty ranges are dropped here, so callers need not check their
  // clipped limits.
  auto range = [&](int32_t y0, int32_t y1, int32_t x0, int32_t x1, int32_t step, int32_t loose) {
    if (y0 >= y1 || x0 >= x1) return;
    SparseScanPositions(st, out, n, corners, y0 << 10, y1 << 10, step, x0 << 10, x1 << 10, loose);
  };
  // Without the scan flag the windows around the central box are searched, as strips above, below,
  // left and right of it. The box is moved by about 10 pixels because positions are top left
  // corners while the box is meant for window centres.
  if (scan_flag == 0) {
    // The step is 1 pixel above zoom 3.5, 1.5 pixels above 1.8 and 2 pixels below that. Pass picks
    // its row distance from the same 1.8 limit, so the two must change together.
    const int32_t step = z > 3584 ? 1024 : 10 * z > 18432 ? 1536 : 2048;
    range(0, Min(T - 10, Hl - 22), 0, Wl - 22, step, 0);
    range(Max(0, B - 9), Hl - 22, 0, Wl - 22, step, 0);
    range(Max(0, T - 9), Min(B - 10, Hl - 22), 0, Min(L - 10, Wl - 22), step, 0);
    range(Max(0, T - 9), Min(B - 10, Hl - 22), Max(0, R - 9), Wl - 22, step, 0);
    return;
  }
  // Turned or tilted poses get the looser pre-test, and at low zoom a wider step of 1.5 pixels.
  const bool profile = st->yaw || st->roll;
  const int32_t step = z > 3584 ? 1024 : (10 * z > 18432 || profile) ? 1536 : 1024;
  // A bordered level is searched in full, the central box being ignored; otherwise the window
  // centres stay within the box.
  if (st->bordered) range(0, Hl - 21, 0, Wl - 21, step, profile);
  else range(Max(0, T - 9), Min(Hl - 21, B - 10), Max(0, L - 9), Min(Wl - 21, R - 10), step, profile);
}

// Level image, its sums and box averages.
void BuildLevel(TrackState* st, double d, bool full_level) {
  const VfImage* g = st->grey;
  VfImage* lv = st->views[0];
  const int32_t w = (int32_t)((double)g->width / d), h = (int32_t)((double)g->height / d);
  st->bordered = 0;
  int32_t Wl = w, Hl = h;
  // The 10 pixel border is added just at the coarsest scales, and only if it fits the buffer. With
  // scan_max 5.15978 the limit is about 4.2, so the top level and its follow-up at 4.29982 both
  // get it.
  if (st->view_mode == 0 && d > kDown * st->scan_max - 0.1 && w + 20 <= lv->width &&
      h + 20 <= lv->height) {
    st->bordered = 1;
    Wl += 20, Hl += 20;
  }
  st->level_width = Wl;
  st->level_height = Hl;
  uint8_t* dst = lv->imageData + (st->bordered ? 10 * lv->widthStep + 10 : 0);
  vftZoomBilinearClamped(dst, g->widthStep, (uint32_t)st->level_zoom, lv->widthStep, g->imageData,
                         w, h, g->width, g->height);
  // Squared sums are built on full levels. Windows carried to a follow-up level bring along the
  // factor found at the full level.
  ivfIntegralImage_8u16u_32s_C1R_SPARSE_FT(lv->imageData, lv->widthStep, (uint16_t*)st->sum->imageData,
                                           st->sum->widthStep,
                                           full_level ? (uint32_t*)st->sqsum->imageData : nullptr,
                                           st->sqsum->widthStep, Wl, Hl);
  for (int32_t k = 1; k <= 3; k++)
    fpvf_ComputeimgpyramidbasedonIntegral(st->views[k], st->sum, Wl, Hl, k, 0, 0);
}

void MeasureBrightness(TrackState* st, bool full_level) {
  // Measured once: a value other than -1 stays until something resets it.
  if (st->view_mode != 0 || st->enhanced_frame || st->brightness != -1) return;
  if (st->trigger && !st->still) {
    st->brightness = 255;
    return;
  }
  if (!full_level) return;
  const int32_t Wl = st->level_width, Hl = st->level_height;
  const uint32_t* sq = (const uint32_t*)st->sqsum->imageData;
  // The last entry of the squared sums covers the whole level. Being 32 bits wide, it is exact up
  // to 66051 pixels of value 255. The result is the root mean square of the level, so a uniform
  // 100 gives a mean of 10000 and, by the table root, 99.
  const uint32_t total = sq[(size_t)Hl * (st->sqsum->widthStep / 4) + Wl];
  st->brightness = vftTableRoot((int64_t)(total / (uint32_t)(Wl * Hl)));
}

// Orientations a level without tracked faces is searched at.
int32_t PassOrientations(const TrackState* st, int32_t* out) {
  // Fills out with orientations from 1 to 4 in search order and returns how many, so out needs
  // room for four.
  switch (st->mode) {
    case 1:
    case 2: out[0] = 1, out[1] = 2, out[2] = 3; return 3;
    case 3: out[0] = 1; return 1;
    case 4: out[0] = 2; return 1;
    case 5: out[0] = 3; return 1;
    case 6: out[0] = 4; return 1;
    case 7: for (int i = 0; i < 4; i++) out[i] = i + 1; return 4;
    case 8:
      // In mode 8 the even cascade sets search four orientations and the odd ones just the first
      // two.
      if (st->cascade_set % 2 == 0) {
        for (int i = 0; i < 4; i++) out[i] = i + 1;
        return 4;
      }
      out[0] = 1, out[1] = 2;
      return 2;
    default: out[0] = st->orientation >= 1 && st->orientation <= 4 ? st->orientation : 1; return 1;
  }
}

// One pass of a level at orientation o; true when the scan stops.
bool Pass(TrackState* st, MMemMgr mem, int32_t o, int32_t scan_flag, TrackFaceList* list,
          TrackResult* result, VftResultCallback cb, void* cb_user, double d, bool first_level) {
  // Set before the search because, once a face is tracked, the later passes of the scan use the
  // orientation left here.
  st->orientation = o;
  const int32_t F = st->max_faces;
  // While no face is tracked, the raw list starts with what this orientation found at the level
  // before, so hits on neighbouring levels can still group. Once there are faces, the carried
  // candidates are dropped for all orientations.
  if (list->count == 0) {
    fpvf_vfClearSeq(st->seq_raw);
    for (int32_t k = 0; k < st->carry_count[o - 1]; k++)
      fpvf_vfSeqPush(st->seq_raw, &st->carry[o - 1][k], mem);
  } else {
    for (int32_t& c : st->carry_count) c = 0;
  }
  // ReassociateKept empties the raw list first, so on the first level the kept candidates replace
  // the carried ones.
  if (first_level) ReassociateKept(mem, list, st, o, result);
  if (st->full_level) {
    static const int kCorners[] = {VFT_POSE_FRONTAL, VFT_POSE_YAW60, VFT_POSE_YAWN60,
                                   VFT_POSE_ROLL30, VFT_POSE_ROLLN30};
    for (int k : kCorners) vfSetImagesForSparseClassifierCascade(st->cascades[k], 1.0);
    if (scan_flag) vfSetImagesForSparseClassifierCascade(st->cascades[VFT_POSE_SMALL], 1.0);
    VftCorners corners;
    SixSegCorners(&corners, st->sum, o);
    GeneratePositions(st, o, scan_flag, &corners, d);
    // One factor per window, computed with the frontal cascade's corners, serves the other poses
    // as well. The frontal pass may zero a factor and thereby close the window to the poses that
    // follow.
    VfSparseCascade* f = st->cascades[VFT_POSE_FRONTAL];
    VfWindowRecord* pos = st->positions[o - 1];
    const int32_t n = st->position_count[o - 1];
    InvVar(st, f, pos, n);
    (void)n;
  }
  // For a full level, code - 1 is the distance in rows between the two halves of a row pair: 2
  // where windows lie 2 pixels apart, otherwise 1.
  int32_t code = 1;
  if (!st->full_level) code = 1;
  else if (scan_flag) code = 2;
  else code = 10 * st->level_zoom > 18432 ? 2 : 3;
  bool stop = false;
  const int32_t poses[] = {VFT_POSE_FRONTAL, VFT_POSE_YAW60, VFT_POSE_YAWN60, VFT_POSE_ROLL30,
                           VFT_POSE_ROLLN30};
  for (int32_t p : poses) {
    const bool skip = ((p == VFT_POSE_YAW60 || p == VFT_POSE_YAWN60) && !st->yaw) ||
                      ((p == VFT_POSE_ROLL30 || p == VFT_POSE_ROLLN30) && !st->roll);
    // A skipped pose still needs a start and a zero count, because the next pose derives its own
    // start from the slot before it.
    if (skip && st->full_level) {
      const int32_t at = PassIndex(o, p);
      st->pass_start[at] = st->pass_start[at - 1] + st->pass_counts[at - 1];
      st->pass_counts[at] = 0;
    }
    if (skip) continue;
    VfWindowRecord* list_at;
    int32_t n;
    if (st->full_level) {
      const int32_t at = PassIndex(o, p);
      // Passed windows are stored in the position array itself, behind the level's own windows,
      // each pose's run following the one before. With 500 positions and 12 frontal passes, the
      // next pose starts at 512.
      st->pass_start[at] = p == 0 ? st->position_count[o - 1]
                                  : st->pass_start[at - 1] + st->pass_counts[at - 1];
      list_at = st->positions[o - 1];
      n = st->position_count[o - 1];
    } else {
      list_at = st->positions[o - 1] + st->pass_start[PassIndex(o, p)];
      n = st->pass_counts[PassIndex(o, p)];
    }
    if (SparseDetectAtPositions(mem, st->cascades[p], list_at, n, p, code, st, list, o, result, cb,
                                cb_user)) {
      stop = true;
      break;
    }
    if (st->stop) break;
  }
  // Candidates are kept when the scan ends early and at levels of scale 1.2 or finer, so that
  // Detect can associate them once more afterwards.
  if (stop || d < 1.2000000000000002) KeepCandidates(st, o);
  if (list->count == 0) {
    int32_t& c = st->carry_count[o - 1];
    c = 0;
    for (int32_t i = 0; i < st->seq_raw->total && c < 2 * F + 1; i++) {
      const TrackCandidate* e = (const TrackCandidate*)fpvf_vfGetSeqElem(st->seq_raw, i, nullptr);
      if (e->label != -1) st->carry[o - 1][c++] = *e;
    }
  } else {
    for (int32_t& c : st->carry_count) c = 0;
    st->orientation = o;
    if (st->continuation == 0) {
      // Continuation 1 makes fpvf_SparseScan leave the remaining orientations of this level and
      // change it to 2. After the last orientation of the search nothing remains to be left, so 2
      // is set at once.
      const bool two = (o == 4 && st->mode >= 7) || (o == 3 && st->mode <= 2);
      st->continuation = two ? 2 : 1;
    }
  }
  return stop;
}

// Owns the child storage and the four candidate sequences of one detection call. The sequences
// live in the child, so they are cleared and their pointers nulled before it is released, also
// when construction stopped halfway; ok then stays false.
struct ScanGuard {
  TrackState* st;
  VfMemStorage* child;
  MMemMgr mem;
  bool ok = false;
  ScanGuard(TrackState* s, VfMemStorage* storage, MMemMgr m) : st(s), child(nullptr), mem(m) {
    child = fpvf_vfCreateChildMemStorage(storage, mem);
    if (!child) return;
    VfSeq** seqs[] = {&st->seq_raw, &st->seq_confirmed, &st->seq_unmatched, &st->seq_exclusion};
    for (VfSeq** q : seqs) {
      *q = fpvf_vfCreateSeq(0, 56, sizeof(TrackCandidate), child, mem);
      if (!*q) return;
    }
    ok = true;
  }
  ~ScanGuard() {
    VfSeq** seqs[] = {&st->seq_raw, &st->seq_confirmed, &st->seq_unmatched, &st->seq_exclusion};
    for (VfSeq** q : seqs) {
      if (*q) fpvf_vfClearSeq(*q);
      *q = nullptr;
    }
    if (child) fpvf_vfReleaseMemStorage(&child, mem);
  }
};

// What both entry functions do around their scan.
int32_t Detect(MMemMgr mem, TrackFaceList* list, TrackState* st, TrackResult* result,
               VfMemStorage* storage, VftResultCallback cb, void* cb_user,
               VftAbortCallback abort_cb, void* abort_user, bool two_scale) {
  // Return values: 2 for a format without a window zoom, 4 when the sequences cannot be created, 0
  // otherwise.
  if (!vftWindowZoomFor(st->format)) return 2;
  st->nothing_changed = 1;
  ScanGuard guard(st, storage, mem);
  if (!guard.ok) return 4;
  for (int32_t i = 0; i < list->count; i++) list->updated[i] = 0;
  st->label_counter = 1;
  // The scan reads its search area from st->central, which is widened for some scans and put back
  // from this copy after each.
  const TrackRect box = st->central;
  const TrackRect whole = {0, 0, st->grey->width - 1, st->grey->height - 1};
  if (two_scale) {
    const double r = (double)(Min(st->grey->width, st->grey->height) - 1) / 20.0;
    double dd = 1.0;
    while (dd < r) dd *= 1.2;
    // The coarsest scale is the last power of 1.2 below r, at which the shorter side still holds a
    // 20 pixel window. For 320 x 240, r is 11.95 and D is 10.7, leaving 22 rows. Images too small
    // give a D below 1, and the scan returns at once.
    const double D = r <= 1.0 ? 0.8333333333333334 : dd / 1.2;
    for (int32_t& c : st->kept_count) c = 0;
    if (!st->scan) {
      fpvf_SparseScan(st, mem, 0, list, result, cb, cb_user, D);
    } else {
      if ((st->whole || st->trigger) && !st->stop) st->central = whole;
      fpvf_SparseScan(st, mem, 1, list, result, cb, cb_user, D);
      st->central = box;
    }
  } else {
    double D;
    bool whole_area;
    const bool profile = st->roll || st->yaw;
    // The fine scan starts at 1.728 or 1.2 and so stays on the plain ladder of fpvf_SparseScan.
    // Turned or tilted poses widen the area to the whole image in all of these cases.
    if (st->force && st->scale >= 16) D = 1.728, whole_area = profile;
    else if (st->view_mode == 1 || st->view_mode == 2) D = st->trigger ? 1.728 : 1.2, whole_area = profile;
    else if (profile) D = 1.2, whole_area = true;
    else D = 1.728, whole_area = false;
    if (whole_area) st->central = whole;
    fpvf_SparseScan(st, mem, 1, list, result, cb, cb_user, D);
    st->central = box;
  }
  // Re-examination of the tracked faces by their cascades.
  for (int32_t i = 0; i < list->count && !st->stop; i++) {
    const TrackRect& r = list->rect[i];
    // Poses outside the range of the five pose cascades are checked with the small cascade.
    const int32_t pose = list->pose[i] >= 0 && list->pose[i] < VFT_POSE_SMALL ? list->pose[i] : VFT_POSE_SMALL;
    VfSparseCascade* c = st->cascades[pose];
    const int32_t was = list->updated[i];
    // A face the scan did not confirm, or one not yet established, is searched for around its last
    // place in image coordinates. An established face that was just updated is checked in
    // detection coordinates instead and lost if its cascade no longer finds it.
    if (!was || list->hits[i] < 1 || !list->shown[i] || list->slot[i] != 0) {
      fpvf_LocalCascadeSearch(mem, c, list, st, i, vftCentreX(r), vftCentreY(r), r.right - r.left + 1, 0);
      if (list->updated[i] != was) st->nothing_changed = 0;
      // The abort callback is asked after each search of this kind. Setting stop ends the loop,
      // but the association below still runs if something has changed.
      if (abort_cb && abort_cb(0, abort_user)) {
        st->stop = 1;
        break;
      }
    } else {
      int32_t x, y, s;
      TransformImageCoordinatestoDetectionCoordinates(vftCentreX(r), vftCentreY(r), r.right - r.left + 1, st, &x, &y, &s);
      if (!fpvf_LocalCascadeSearch(mem, c, list, st, i, x, y, s, 1)) vftLoseFace(list, i);
    }
  }
  if (st->nothing_changed) {
    if (list->count > 0) ColourTrackAll(list, st);
    return 0;
  }
  int32_t o = st->orientation;
  // With no face tracked, the orientation of the best kept score is used; on a tie the lower
  // orientation wins, and with nothing kept the current one stays.
  if (list->count == 0) {
    int32_t best = -1;
    for (int32_t k = 1; k <= 4; k++)
      for (int32_t j = 0; j < st->kept_count[k - 1]; j++)
        if (best < 0 || st->kept[k - 1][j].score > best) best = st->kept[k - 1][j].score, o = k;
  }
  // Order matters: the kept candidates refill the raw list, which is purified before the final
  // association, and what then remains in it is kept for the next call.
  ReassociateKept(mem, list, st, o, result);
  PurifyFaceSeqEle(mem, st->seq_raw, st->seq_confirmed);
  const int32_t before = list->count;
  FinalAssociation(mem, st->seq_raw, st->seq_unmatched, list, st);
  KeepCandidates(st, o);
  if (before == 0 && list->count > 0) st->orientation = o;
  if (!st->callback_installed && st->full && st->priority != 0)
    FaceOutPriorityPass(st->seq_unmatched, list, st);
  return 0;
}

}  // namespace

extern "C" {

// Cost of a window by its answer, indexed with 1 - answer and limited to 0..14. An accepted window
// costs the full 793, answer 0 costs 3, -1 costs 13, and the cost grows as rejection comes later.
const int32_t vf_workload[15] = {793, 3, 13, 28, 48, 78, 123, 178, 243, 318, 403, 493, 593, 693, 793};

int32_t vftTableRoot(int64_t v) {
  static int32_t t[256];
  static bool made = false;
  if (!made) {
    for (int i = 0; i < 256; i++) t[i] = (int32_t)floor(16.0 * sqrt((double)i));
    made = true;
  }
  if (v < 0) return -1;
  // The table holds 16 times the root. Larger values are divided by 4^k until they index it, and
  // the result is scaled back by 2^k. For 10000, k is 3, entry 156 holds 199, and 199 >> 1 gives
  // 99, so the result can fall just below the true root.
  if (v < 256) return t[v] >> 4;
  int k = 1;
  while (v >= ((int64_t)256 << (2 * k))) k++;
  const int32_t e = t[v >> (2 * k)];
  return k < 4 ? e >> (4 - k) : k == 4 ? e : e << (k - 4);
}

void SixSegCorners(VftCorners* corners, const VfImage* sum, int32_t o) {
  // The grids number the corners along each orientation's own axes, so the same box formulas serve
  // all four. Values outside 1..3 use the last grid.
  const int g = o >= 1 && o <= 3 ? o - 1 : 3;
  const uint16_t* base = (const uint16_t*)sum->imageData;
  for (int k = 0; k < 12; k++) corners->c[k] = base + kGrid[g][k][0] + kGrid[g][k][1] * sum->width;
}

void SparseScanPositions(TrackState* st, VfWindowRecord* out, int32_t* count,
                         const VftCorners* c, int32_t y0, int32_t y1, int32_t step, int32_t x0,
                         int32_t x1, int32_t loose) {
  if (y0 >= y1) return;
  const int32_t z = st->level_zoom, sh = Shift(st);
  const VfImage* m = st->mask;
  const int32_t cap = st->position_capacity;
  for (int32_t y = y0; y < y1; y += step) {
    for (int32_t x = x0; x < x1; x += step) {
      // Positions are rounded to whole pixels, so a step of 1.5 pixels visits 0, 2, 3, 5 and so
      // on.
      const int32_t X = (x + 512) >> 10, Y = (y + 512) >> 10;
      if (!st->white_balance) {
        int32_t row, col;
        // Looks up the mask, which has half the image's resolution, at the window's centre. The
        // unbordered case adds 10 to reach the centre; in a bordered level the 10 pixel margin
        // already makes up for that.
        if (st->bordered) row = (z * Y) >> 11, col = (z * X) >> 11;
        else row = (z * (Y + 10)) >> 11, col = ((z * 10) >> 11) + ((z * X) >> 11);
        if (row < 0 || col < 0 || row >= m->height || col >= m->width) continue;
        if (m->imageData[row * m->widthStep + col] != 1) continue;
      }
      const int32_t p = (Y << sh) + X;
      // First test: the two outer segments of the upper row together must not be brighter than
      // those below them. Upper and lower refer to the orientation's own axes.
      const int32_t upper_lower = Box(c, p, 0, 1, 4, 5) - Box(c, p, 4, 5, 8, 9) +
                                  Box(c, p, 2, 3, 6, 7) - Box(c, p, 6, 7, 10, 11);
      if (upper_lower >= 1) continue;
      // Second test, left out when loose: the whole area may not exceed three times its middle
      // column. A total of 9000 with a middle of 2900 fails, with 3000 it passes.
      if (!loose && Box(c, p, 0, 3, 8, 11) - 3 * Box(c, p, 1, 2, 9, 10) > 0) continue;
      // A full list ends this call, so later windows are dropped rather than written past the
      // array.
      if (*count >= cap) return;
      out[(*count)++] = {p, 0};
    }
  }
}

int32_t vftRunLevelWindow(const TrackState* st, VfSparseCascade* c, const VfWindowRecord* w,
                          int32_t o, int32_t* conf) {
  VfWindowRecord r = *w;
  if (st->sum_stride == 256) r.position = ((w->position >> 8) << 10) + (w->position & 255);
  return runSparseClassifier_32shift(c, &r, o, conf, 0);
}

void ConfirmWindow(MMemMgr mem, const VfWindowRecord* R, const VfWindowRecord* next,
                   VfSparseCascade* c, int32_t conf, int32_t pose, int32_t o, TrackState* st,
                   TrackFaceList* list, TrackResult* result, VftResultCallback cb, void* cb_user) {
  const int32_t sh = Shift(st), mask = (1 << sh) - 1;
  const int32_t x = R->position & mask, y = R->position >> sh;
  int32_t full = 0;
  Associate(mem, st, list, DetectionOf(st, x, y, conf, pose), result, cb, cb_user, &full);
  // With no room for more faces there is nothing left to do, unless a priority pass may later
  // exchange one of them.
  if (full && !(st->priority != 0 && !st->callback_installed)) return;
  // The exclusion list holds the tracked faces as projected on this level, so a count no larger
  // than its total means the hit did not become a new face.
  if (list->count <= st->seq_exclusion->total) {
    const int32_t right = R->position + 1;
    // The walk has the right neighbour next in its list, so probing it here would count it twice.
    if (next && next->position == right) return;
    VfSparseCascade* f = st->cascades[VFT_POSE_FRONTAL];
    // One hit may not be enough for a face, so the windows one pixel to the right and one below
    // are tried. The first that answers above 0 is associated as a second hit, and no further one
    // is tried.
    VfWindowRecord probe[2] = {{right, 0}, {R->position + (1 << sh), 0}};
    for (int k = 0; k < 2; k++) {
      const int32_t px = probe[k].position & mask, py = probe[k].position >> sh;
      if (px + 21 > st->level_width || py + 21 > st->level_height) continue;
      InvVar(st, f, &probe[k], 1);
      int32_t nconf = 0;
      if (probe[k].factor == 0 || vftRunLevelWindow(st, c, &probe[k], o, &nconf) <= 0) continue;
      Associate(mem, st, list, DetectionOf(st, px, py, nconf, pose), result, cb, cb_user, &full);
      if (list->count <= st->seq_exclusion->total) return;
      break;
    }
    if (list->count <= st->seq_exclusion->total) return;
  }
  // A new face was admitted, so the exclusion list is rebuilt and the rest of the walk skips the
  // windows inside it.
  FacesToScanLevel(mem, list, st->seq_exclusion, st, st->level_zoom);
}

int32_t SparseDetectAtPositions(MMemMgr mem, VfSparseCascade* c, VfWindowRecord* rec, int32_t n,
                                int32_t p, int32_t s, TrackState* st, TrackFaceList* list,
                                int32_t o, TrackResult* result, VftResultCallback cb,
                                void* cb_user) {
  const int32_t sh = Shift(st);
  if (n > 0) {
    FacesToScanLevel(mem, list, st->seq_exclusion, st, st->level_zoom);
    st->current_pose = p;
    // Answers at or below 0 are rejections, and lower ones came later in the cascade. Below T1 a
    // window came close and goes on to the next level; above T2 it failed so early that its
    // neighbours are skipped too. With T1 = -9 and T2 = -2 these are -10 and lower, and -1 and 0.
    int32_t T1 = -9, T2 = -2;
    bool marking = true;
    if (st->yaw) T1 = -8, T2 = -2;
    else if (st->roll) T1 = -8, T2 = -1;
    if (st->force && st->scale >= 16) T1 = -8, T2 = 0, marking = false;
    auto skipped_inside = [&](const VfWindowRecord& r) {
      return st->seq_exclusion->total > 0 && PointInCandidates(st->seq_exclusion, r.position, sh);
    };
    LevelAnswers answers(st, c, rec, o);
    auto outside = [&](int32_t j) { return !skipped_inside(rec[j]); };
    auto run = [&](int32_t k, int32_t end, int32_t* conf) {
      const VfWindowRecord& r = rec[k];
      const int32_t res = answers.At(k, end, outside, conf);
      st->work_counter += vf_workload[Min(Max(1 - res, 0), 14)];
      if (res > 0)
        ConfirmWindow(mem, &r, k + 1 < n ? &rec[k + 1] : nullptr, c, *conf, p, o, st, list, result, cb,
                      cb_user);
      return res;
    };
    // A follow-up level evaluates its short list in order and records no further passes.
    if (!st->full_level) {
      for (int32_t i = 0; i < n; i++) {
        if (skipped_inside(rec[i])) continue;
        int32_t conf;
        run(i, n, &conf);
      }
    } else {
      const int32_t D = (s - 1) << sh;
      const int32_t pass_at = st->pass_start[PassIndex(o, p)];
      int32_t passes = 0;
      auto row_of = [&](int32_t i) { return rec[i].position >> sh; };
      int32_t i = 0;
      while (i < n) {
        const int32_t y = row_of(i);
        // Windows are walked in pairs of row groups: [i, a) holds rows y to y + s - 2, and [a, b)
        // the next s - 1 rows. If no window lies exactly at row y + s - 1, the partner group stays
        // empty.
        int32_t a = i + 1;
        while (a < n && row_of(a) < y + s - 1) a++;
        int32_t b = a;
        if (a < n && row_of(a) == y + s - 1)
          while (b < n && row_of(b) < y + 2 * (s - 1)) b++;
        int32_t own = i, partner = a;
        while (own < a || partner < b) {
          // Merges both groups by column, the upper window first on a tie. That order lets an
          // early rejection above strike out the window below before it is reached.
          const bool from_partner = own >= a || (partner < b && rec[partner].position < rec[own].position + D);
          const int32_t k = from_partner ? partner++ : own++;
          const int32_t run_end = from_partner ? b : a;
          VfWindowRecord& R = rec[k];
          if (R.factor == 0) continue;
          // A negative factor means skip once: the sign is restored here so the next pose can
          // evaluate the window again.
          if (R.factor < 0) {
            R.factor = -R.factor;
            continue;
          }
          if (skipped_inside(R)) continue;
          int32_t conf;
          const int32_t r = run(k, run_end, &conf);
          if (r > 0 || r < T1) {
            const int32_t at = pass_at + passes;
            if (at < st->position_capacity) {
              const int32_t X = R.position & ((1 << sh) - 1), Y = R.position >> sh;
              // Maps the window to the next level, which is 1.2 times finer, keeping its centre: x
              // + 10 becomes 1.2x + 12, so the corner moves to 1.2x + 2. The factor 78643/65536
              // stands for 1.2, and x = 50 gives 62.
              const int32_t nx2 = ((X * 78643 + 32768) >> 16) + 2, ny2 = ((Y * 78643 + 32768) >> 16) + 2;
              rec[at] = {(ny2 << sh) + nx2, R.factor};
              passes++;
            }
          }
          const bool same_row_next = k + 1 < run_end && row_of(k + 1) == row_of(k) &&
                                     rec[k + 1].position - R.position < s;
          if (p == VFT_POSE_FRONTAL) {
            if (marking && T2 < r && r <= 0) {
              // The frontal pass writes 0, which strikes the neighbour out for all later poses of
              // this orientation as well.
              if (same_row_next) rec[k + 1].factor = 0;
              if (!from_partner && partner < b && rec[partner].position == R.position + D)
                rec[partner].factor = 0;
            }
            // Windows that the frontal cascade accepted or rejected very early are closed to the
            // turned and tilted poses, which then see just those that lasted longer.
            if ((st->yaw && r >= -2) || (st->roll && r >= -1)) R.factor = 0;
          } else if (T2 < r && r <= 0 && same_row_next) {
            // Other poses merely negate the factor, so the neighbour is skipped for this pose
            // alone.
            rec[k + 1].factor = -rec[k + 1].factor;
          }
        }
        i = b;
      }
      st->pass_counts[PassIndex(o, p)] = passes;
    }
  } else if (st->full_level) {
    st->pass_counts[PassIndex(o, p)] = 0;
  }
  // The budget stops the scan only while no face is tracked.
  return st->work_counter > kWorkBudget && list->count == 0 ? 1 : 0;
}

void KeepCandidates(TrackState* st, int32_t o) {
  int32_t& n = st->kept_count[o - 1];
  n = 0;
  for (int32_t i = 0; i < st->seq_raw->total && n < 2 * st->max_faces + 1; i++) {
    // Works on a copy: label and count start afresh in the kept entry, while the raw sequence
    // still holds its grouping. Entries labelled -1 are left out, and 2F + 1 is the most that is
    // kept.
    TrackCandidate e = *(const TrackCandidate*)fpvf_vfGetSeqElem(st->seq_raw, i, nullptr);
    if (e.label == -1) continue;
    e.label = 0;
    e.count = 1;
    st->kept[o - 1][n++] = e;
  }
}

void ReassociateKept(MMemMgr mem, TrackFaceList* list, TrackState* st, int32_t o,
                     TrackResult* result) {
  fpvf_vfClearSeq(st->seq_raw);
  for (int32_t k = 0; k < st->kept_count[o - 1]; k++) {
    // Candidates are pushed and grouped one at a time, as during a scan, but with no callback, so
    // this replay reports nothing through it.
    if (!fpvf_vfSeqPush(st->seq_raw, &st->kept[o - 1][k], mem)) return;
    GroupSeqEleandDataAssociation(mem, st->seq_raw, st->seq_confirmed, st->seq_unmatched, st, list,
                                  result, nullptr, nullptr);
  }
}

void FaceOutPriorityPass(VfSeq* unmatched, TrackFaceList* list, TrackState* st) {
  const int32_t W = st->width, H = st->height;
  auto dist = [&](int32_t cx, int32_t cy) { return abs(cx - W / 2) + abs(cy - H / 2); };
  for (int32_t k = 0; k < unmatched->total; k++) {
    const TrackCandidate c = *(const TrackCandidate*)fpvf_vfGetSeqElem(unmatched, k, nullptr);
    if (list->count < st->max_faces) {
      vftAdmitFace(list, st, c, 1);
      continue;
    }
    int32_t victim = -1;
    // With an odd priority the tracked face farthest from the image centre gives way, but only if
    // it is farther than the newcomer. In a 640 x 480 image a candidate centred at (300, 200) has
    // distance 60 and can replace a face at (100, 240), distance 220.
    if (st->priority & 1) {
      int32_t far = dist(c.x + c.width / 2, c.y + c.width / 2);
      for (int32_t i = 0; i < list->count; i++) {
        const int32_t d = dist(vftCentreX(list->rect[i]), vftCentreY(list->rect[i]));
        if (d > far) far = d, victim = i;
      }
    } else if (st->priority == 2) {
      // With priority 2 the narrowest face gives way, provided it is narrower than the candidate.
      // Equal widths change nothing.
      int32_t narrow = c.width;
      for (int32_t i = 0; i < list->count; i++) {
        const int32_t w = list->rect[i].right - list->rect[i].left + 1;
        if (w < narrow) narrow = w, victim = i;
      }
    }
    if (victim < 0) continue;
    vftFreeSlot(list, victim);
    const int32_t count = list->count;
    // The count is lowered to the victim's index for the admission and restored afterwards, so the
    // number of tracked faces stays the same.
    list->count = victim;
    vftAdmitFace(list, st, c, 1);
    list->count = count;
  }
}

int32_t fpvf_SparseScan(TrackState* st, MMemMgr mem, int32_t scan_flag, TrackFaceList* list,
                        TrackResult* result, VftResultCallback cb, void* cb_user, double D) {
  st->work_counter = 0;
  memset(st->pass_counts, 0, sizeof(int32_t) * 24);
  // Faces tracked from the start set 2, so the first level is searched rather than passed over.
  st->continuation = list->count > 0 ? 2 : 0;
  st->level_log_count = 0;
  st->scan_max = D;
  if (D <= 0.9999999999999998) return 0;
  bool full = true, force_next = false, first = true;
  double targets[4];
  // Multiplied twice in the same order as d is in the loop, so the exact comparison below holds.
  // Writing this as a division by 1.44 could miss by the last bit, and the ladder would not climb.
  for (int i = 0; i < 4; i++) targets[i] = (kLadder[i] * kDown) * kDown;
  const double after_last = (kLadder[4] * kDown) * kDown;
  double d = D;
  while (d >= 1.0 && !st->stop) {
    int32_t zoom;
    // A small D simply steps down by 1.2 from D. A larger one starts at 1.728 and climbs: 1.728,
    // 1.44, 2.4883, 2.07 and so on, and ends with a full level at 1.2.
    if (D <= 1.728) {
      zoom = (int32_t)(1024.0 * d);
    } else if (force_next) {
      d = 1.2, zoom = 1228, full = true, force_next = false;
    } else {
      double c = d;
      bool make_full = false;
      if (first) c = 1.728;
      else {
        for (int i = 0; i < 4; i++)
          if (d == targets[i]) c = kLadder[i + 1];
        if (d == after_last) c = 1.2, make_full = true;
      }
      // A rung well above D ends the climb and goes to 1.2. One slightly above D, such as 2.4883
      // for D = 2.0736, is replaced by D itself, and the full level at 1.2 follows directly.
      if (c > 1.21 * D) d = 1.2, zoom = 1228, make_full = true;
      else if (c <= 1.1 * D) d = c, zoom = (int32_t)(1024.0 * c);
      else d = D, zoom = (int32_t)(1024.0 * D), force_next = true;
      if (make_full) full = true;
    }
    st->level_zoom = zoom;
    st->full_level = full;
    if (full) memset(st->pass_counts, 0, sizeof(int32_t) * 24);
    // Logs the scale times 100000, negative for a full level: 1.728 full is stored as -172800.
    if (st->level_log_count < 24) st->level_log[st->level_log_count++] = (int32_t)lround(d * 1e5) * (full ? -1 : 1);
    BuildLevel(st, d, full);
    MeasureBrightness(st, full);
    bool stop = false;
    // With tracked faces one pass at their orientation is enough; the search over several
    // orientations is for an empty list.
    if (list->count > 0) {
      if (st->continuation == 1) {
        st->continuation = 2;
      } else {
        stop = Pass(st, mem, st->orientation, scan_flag, list, result, cb, cb_user, d, first);
      }
    } else {
      int32_t orientations[4];
      const int32_t k = PassOrientations(st, orientations);
      for (int32_t i = 0; i < k && !stop; i++) {
        if (list->count > 0) {
          if (st->continuation == 1) {
            st->continuation = 2;
            break;
          }
          stop = Pass(st, mem, st->orientation, scan_flag, list, result, cb, cb_user, d, first);
          break;
        }
        stop = Pass(st, mem, orientations[i], scan_flag, list, result, cb, cb_user, d, first);
      }
    }
    if (stop) break;
    first = false;
    full = !full;
    d *= kDown;
    bool any = false;
    for (int32_t o = 1; o <= 4; o++)
      for (int32_t p = 0; p < 3; p++) any = any || st->pass_counts[PassIndex(o, p)] != 0;
    // If the full level left no passes in pose slots 0 to 2, its follow-up level is left out: d
    // takes a second step and the next level is full again. The two separate multiplications also
    // keep d equal to the ladder targets.
    if (!any && !full) {
      d *= kDown;
      full = true;
    }
  }
  return 0;
}

int32_t fpvf_vfSparseDetectObjects_TwoScale(MMemMgr mem, TrackFaceList* list, TrackState* st,
                                            VfSparseCascade*, TrackResult* result,
                                            VfMemStorage* storage, VftResultCallback cb,
                                            void* cb_user, VftAbortCallback abort_cb,
                                            void* abort_user) {
  return Detect(mem, list, st, result, storage, cb, cb_user, abort_cb, abort_user, true);
}

int32_t fpvf_vfSparseDetectObjects_FineScale(MMemMgr mem, TrackFaceList* list, TrackState* st,
                                             VfSparseCascade*, TrackResult* result,
                                             VfMemStorage* storage, VftResultCallback cb,
                                             void* cb_user, VftAbortCallback abort_cb,
                                             void* abort_user) {
  return Detect(mem, list, st, result, storage, cb, cb_user, abort_cb, abort_user, false);
}

int32_t vfSixSeg1_feature(const int32_t* const* s, int32_t i) {
  const int32_t a = s[0][i] - s[3][i], b = s[8][i] - s[11][i], c = s[1][i] - s[2][i],
                e = s[9][i] - s[10][i];
  // The same two tests as in SparseScanPositions, on 32-bit sums that need no mask: a - b is the
  // whole area and c - e its middle column, and the whole may not exceed three times the middle.
  if ((a - b) + (e - c) > 2 * (c - e)) return 0;
  return b + a - c - e + 2 * (s[7][i] + s[5][i] - s[4][i] - s[6][i]) < 1 ? 1 : 0;
}

// Leaves out the middle column test and keeps the comparison of the upper and lower outer
// segments.
int32_t vfSixSeg1_feature_Looser(const int32_t* const* s, int32_t i) {
  return (s[8][i] - s[11][i]) + (s[0][i] - s[3][i]) + (s[2][i] - s[1][i]) + (s[10][i] - s[9][i]) +
                     2 * (s[5][i] - s[4][i] - s[6][i] + s[7][i]) <
                 1
             ? 1
             : 0;
}

int32_t vfSixSeg23_feature(const int32_t* const* s, int32_t i, int32_t k) {
  const int32_t a = s[0][i] - s[3][i], b = s[8][i] - s[11][i], c = s[1][i] - s[2][i],
                e = s[9][i] - s[10][i];
  // Here the corner order makes the box sums come out negated, so the middle column test has its
  // signs reversed.
  if ((b - a) + (c - e) > 2 * (e - c)) return 0;
  const int32_t m = e + c - a - b + 2 * (s[4][i] - s[5][i] + s[6][i] - s[7][i]);
  // k = 2 accepts m of 0 or below, other values accept m of 0 or above, so the two look for
  // opposite contrast and m = 0 passes both.
  return k == 2 ? (m < 1 ? 1 : 0) : (m >= 0 ? 1 : 0);
}

int32_t vfSixSeg23_feature_Looser(const int32_t* const* s, int32_t i, int32_t k) {
  const int32_t m = (s[1][i] - s[2][i]) - (s[0][i] - s[3][i]) + (s[9][i] - s[10][i]) -
                    (s[8][i] - s[11][i]) + 2 * (s[4][i] - s[5][i] + s[6][i] - s[7][i]);
  return k == 2 ? (m < 1 ? 1 : 0) : (m >= 0 ? 1 : 0);
}

}  // extern "C"
