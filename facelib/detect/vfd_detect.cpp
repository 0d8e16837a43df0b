// Multi-scale search of one capture image: position lists over the coverage
// mask, the breadth-first sparse scans, grouping of hits into candidates, the
// dense verification of new faces and the rotation lock.
#include <stddef.h>
#include <string.h>

#include "rt31_kernel_mode.h"
#include "vfd_engine.h"

namespace {

// Walks the scale factor f down in steps of 1.2, so large faces are searched before small ones.
// Each scale is shrunk, integrated and scanned with five sparse cascades; similar hits merge into
// groups, FDAssociateCandidates takes the groups to the face list, and FDVerifyFaces confirms or
// drops each new face on a 50 by 50 patch. Above fs a slot scans a list of its own; below it,
// scales that build a list alternate with scales that only rescan windows carried over. The stages
// share their state through FDEngine. Verification must follow association, because it empties and
// reuses the sequence that held the groups.
constexpr double kStep = 0.8333333333333334;  // 1 / 1.2
// Similar dense hits that confirm a new face. The verification scans its
// patch more densely than a full scan does (one patch pixel is a twenty-ninth
// of the face, at five sub-scales), so it needs more hits than the trained
// cascades' own grouping (more than three windows) to decide alike. In the
// turned slots of the full-orientation modes, searched while the orientation
// is unknown, a false face also locks out the upright search, so they ask for
// more. Both counts were chosen on the calibration part of the photo set
// (facelib/detect/README.md).
constexpr int32_t kVerifyHitsUpright = 7;
constexpr int32_t kVerifyHitsTurned = 10;

// These modes try several rotation slots per scale until a face sets the lock: four slots in mode
// 8, three in mode 2.
inline bool Mode82(const FDEngine* e) { return e->mode == 8 || e->mode == 2; }

// Outside the mask the value is 0, and the list builder accepts only 1, so a window centre that
// rounds past the edge is dropped instead of read out of bounds.
inline int32_t MaskAt(const FDEngine* e, int32_t row, int32_t col) {
  const VfImage* m = e->mask;
  if (row < 0 || col < 0 || row >= m->height || col >= m->width) return 0;
  return m->imageData[(ptrdiff_t)row * m->widthStep + col];
}

// Must agree with the test in fpvf_vfHaarDetectObjects that decides on padding. It derives the
// size from W0, H0 and f because cur_w and cur_h already include the 12 border pixels by then.
inline bool Padded(const FDEngine* e) {
  return (int32_t)(e->W0 / e->f) <= 24 || (int32_t)(e->H0 / e->f) <= 24;
}

// Region of position list `list` where the carry entries of (r, k) start.
int32_t CarryStart(const FDEngine* e, int32_t count, int32_t r, int32_t k) {
  // The list holds its own windows first, then the carried blocks, ordered by rotation and within
  // that by cascade. With count 100, carried[0][0] = 5 and carried[0][1] = 3, the block of r = 1,
  // k = 2 starts at 108.
  int32_t s = count;
  for (int32_t rr = 0; rr < 4; rr++)
    for (int32_t kk = 0; kk < 5; kk++) {
      if (rr == r - 1 && kk == k) return s;
      s += e->carried[rr][kk];
    }
  return s;
}

// Candidate of one sparse hit in working-image pixels; false when the clipped
// window of a padded image is smaller than the detection window.
bool HitCandidate(const FDEngine* e, int32_t position, int32_t score, int32_t code,
                  FDCandidate* c) {
  // A position holds the column in its low 10 bits and the row above them. Q is f times 1024, so
  // adding 512 before the shift rounds to the nearest pixel: with Q = 2048, column 30 becomes 60
  // and the 20-pixel window gets side 40.
  const int32_t x = position & 0x3FF, y = position >> 10, Q = e->Q;
  int32_t X, Y, S;
  if (!Padded(e)) {
    X = (Q * x + 512) >> 10;
    Y = (Q * y + 512) >> 10;
    S = (Q * 20 + 512) >> 10;
  } else {
    // Takes off the 6-pixel border, then clips to the working image. With Q = 2048 and column 2,
    // Xr is -8, so X becomes 0 and the right edge at most 32, which leaves a side of at most 32
    // instead of 40.
    const int32_t Xr = (Q * (x - 6) + 512) >> 10, Yr = (Q * (y - 6) + 512) >> 10;
    const int32_t S0 = (Q * 20 + 512) >> 10;
    X = Xr < 0 ? 0 : Xr;
    Y = Yr < 0 ? 0 : Yr;
    int32_t ex = Xr + S0 < e->W0 - 1 ? Xr + S0 : e->W0 - 1;
    int32_t ey = Yr + S0 < e->H0 - 1 ? Yr + S0 : e->H0 - 1;
    S = ex - X < ey - Y ? ex - X : ey - Y;
    if (S < 20) return false;
  }
  *c = {score, code, X, Y, S, S, 1};
  return true;
}

// A lone candidate does not form a group, so one adjacent window is tried as a second one. It has
// passed no stage yet and runs from stage 0 with the factor of the hit; c->count must therefore
// hold the full number of stages here.
void PushSparseHit(MMemMgr mem, const VfWindowRecord* w, const VfWindowRecord* next,
                   VfSparseCascade* c, VfSeq* hits, int32_t score, int32_t k, int32_t r,
                   FDEngine* e) {
  FDCandidate cand;
  if (!HitCandidate(e, w->position, score, 16 * r + k, &cand)) return;
  if (!FDPush(hits, &cand, mem, e)) return;
  // Confirm with a neighbour: one column right, else one row below. A
  // neighbour that would reach past the current image is not tried: the rows
  // and columns there still hold pixels of an earlier scale.
  const int32_t x = w->position & 0x3FF, y = w->position >> 10;
  int32_t conf = 0, res = 0;
  VfWindowRecord nb = {w->position + 1, w->factor};
  // When the right neighbour is the next entry, the scan evaluates it itself, and testing it here
  // could push the same window twice. res then stays 0 and the row below is tried.
  if (x + 1 <= e->cur_w - 20 && !(next && next->position == w->position + 1))
    res = runSparseClassifier_32shift(c, &nb, r, &conf, 0);
  if (res <= 0) {
    if (y + 1 > e->cur_h - 20) return;
    nb.position = w->position + 1024;
    res = runSparseClassifier_32shift(c, &nb, r, &conf, 0);
  }
  if (res > 0 && HitCandidate(e, nb.position, conf, 16 * r + k, &cand)) FDPush(hits, &cand, mem, e);
}

// Sparse results of the windows of a list, asked for in increasing order. The
// tuned kernels evaluate the list ahead in chunks (windows the scan then skips
// included: their neighbours are evaluated together at little extra cost); the
// portable forms evaluate each window when it is asked for. Both give the
// scan the same results.
class SparseResults {
 public:
  SparseResults(VfSparseCascade* c, const VfWindowRecord* w, int32_t n, int32_t r, int32_t first)
      : c_(c), w_(w), n_(n), r_(r), first_(first), ahead_(!rt31::KernelsPortable()) {}

  int32_t At(int32_t i, int32_t* conf) {
    if (!ahead_) return runSparseClassifier_32shift(c_, &w_[i], r_, conf, first_);
    // A request outside the held chunk refills it from i on. The first call fills it because len_
    // is 0; a jump from 10 to 300 loads 300 to 555, or up to the end of the list.
    if (i < start_ || i >= start_ + len_) {
      start_ = i;
      len_ = n_ - i < kChunk ? n_ - i : kChunk;
      runSparseClassifierBatch_32shift(c_, w_ + i, len_, r_, first_, results_, confidences_);
    }
    *conf = confidences_[i - start_];
    return results_[i - start_];
  }

 private:
  static constexpr int32_t kChunk = 256;
  VfSparseCascade* c_;
  const VfWindowRecord* w_;
  int32_t n_, r_, first_;
  bool ahead_;
  int32_t start_ = 0, len_ = 0;
  int32_t results_[kChunk], confidences_[kChunk];
};

int32_t FoundFlagsSet(const FDFaceList* list) {
  int32_t n = 0;
  for (int32_t i = 0; i < list->count; i++) n += list->found[i] != 0;
  return n;
}

void MoveAll(VfSeq* from, VfSeq* to, MMemMgr mem, FDEngine* e) {
  for (int32_t i = 0; i < from->total; i++) FDPush(to, FDCand(from, i), mem, e);
  fpvf_vfClearSeq(from);
}

// Pads a small current image by 6 pixels on every side.
void PadCurrentImage(FDEngine* e) {
  // Works in place, so levels[0] needs room for w + 12 columns and h + 12 rows. The caller adds
  // the 12 to cur_w and cur_h afterwards.
  VfImage* img = e->levels[0];
  const int32_t w = e->cur_w, h = e->cur_h, P = img->widthStep;
  uint8_t* d = img->imageData;
  // Rows move from the bottom up: row y lands on row y + 6, whose own pixels must have been moved
  // before that.
  for (int32_t y = h - 1; y >= 0; y--) memmove(d + (ptrdiff_t)(y + 6) * P + 6, d + (ptrdiff_t)y * P, (size_t)w);
  for (int32_t k = 0; k < 6; k++) {
    memcpy(d + (ptrdiff_t)k * P + 6, d + (ptrdiff_t)6 * P + 6, (size_t)w);
    memcpy(d + (ptrdiff_t)(h + 6 + k) * P + 6, d + (ptrdiff_t)(h + 5) * P + 6, (size_t)w);
  }
  for (int32_t y = 6; y < h + 6; y++) {
    uint8_t* row = d + (ptrdiff_t)y * P;
    memset(row, row[6], 6);
    memset(row + w + 6, row[w + 5], 6);
  }
  const int32_t W = w + 12, H = h + 12;
  // The corners come last because they read the finished borders. Pixel (0, 0) is the mean of row
  // 6, column 0 and row 0, column 6.
  for (int32_t y = 0; y < 6; y++)
    for (int32_t x = 0; x < 6; x++) {
      auto avg = [&](int32_t yy, int32_t xx, int32_t y_in, int32_t x_in) {
        d[(ptrdiff_t)yy * P + xx] =
            (uint8_t)((d[(ptrdiff_t)y_in * P + xx] + d[(ptrdiff_t)yy * P + x_in]) >> 1);
      };
      avg(y, x, y + 6, x + 6);
      avg(y, W - 1 - x, y + 6, W - 7 - x);
      avg(H - 1 - y, x, H - 7 - y, x + 6);
      avg(H - 1 - y, W - 1 - x, H - 7 - y, W - 7 - x);
    }
}

// The limits are in 1/1024 pixel and end 20 pixels short of the edge, so that the last window
// still fits in the current image.
void BuildList(FDEngine* e, int32_t slot, int32_t step) {
  VfWindowRecord* list = e->lists[slot];
  FDBuildPositionList(e, list, &e->counts[slot], (e->cur_h - 20) * 1024, step,
                      (e->cur_w - 20) * 1024);
  fpvf_ComputeSparseInvVar_32shift(e->sparse[0], e->dense[0]->subscales - 1, list, e->counts[slot]);
}

// Cascade 0 shares the main sequence with the carry scans; the other four keep their own, so
// leftovers of one grid scan are not grouped with hits of another cascade.
VfSeq* CascadeSeq(FDEngine* e, int32_t k) {
  return k == 0 ? e->seqs[FD_SEQ_MAIN] : e->seqs[FD_SEQ_CASCADE1 + k - 1];
}

// One rotation slot of one scale.
void ScanSlot(MMemMgr mem, FDHandle* hd, int32_t r, double fs, int32_t slots) {
  FDEngine* e = hd->engine;
  FDFaceList* list = hd->list;
  VfSeq* groups = e->seqs[FD_SEQ_SLOT0 + r - 1];
  VfSeq* scratch = e->seqs[FD_SEQ_SCRATCH];
  // Windows lie one pixel apart while f exceeds 1.8, and 1.5 pixels apart below that, where the
  // current image is larger and would yield many more windows.
  const int32_t step = e->Q > 1843.2 ? 1024 : 1536;
  const bool outside = e->cur_h - 20 < 0 || e->cur_w - 20 < 0;
  // Above fs the slot builds its own list and carries nothing to the next scale. Each cascade is
  // grouped right after its scan.
  if (e->f > fs) {
    if (!outside) {
      for (int32_t k = 0; k < 5; k++) e->carried[r - 1][k] = 0;
      e->counts[r - 1] = 0;
      for (int32_t k = 0; k < 5; k++) vfSetImagesForSparseClassifierCascade(e->sparse[k], 1.0);
      BuildList(e, r - 1, step);
      for (int32_t k = 0; k < 5; k++) {
        FDSparseScanGrid(mem, list, e->sparse[k], e->lists[r - 1], r, e->counts[r - 1],
                         CascadeSeq(e, k), e, k);
        FDGroupRotationCandidates(mem, CascadeSeq(e, k), groups, &r, &scratch, e);
      }
    }
    // True at the last scale above fs. In modes 3 to 7, with one slot per scale, this toggle and
    // the one in the main loop cancel when the next f is at or below fs, so that scale starts with
    // alternate 0 and a fresh list. With only one toggle it would find nothing carried and be
    // skipped.
    double d = e->f - 1.2 * fs;
    if (d < 0) d = -d;
    if (d < 1.1920928955078125e-07 &&
        ((e->mode >= 3 && e->mode <= 7) || r == slots || groups->total > 0))
      e->alternate ^= 1;
    return;
  }
  // From here on the slots share list 0. In a sweep slot 1 builds it and the later slots reuse it;
  // otherwise the single slot builds it. With alternate 1 nothing is rebuilt, and the scans below
  // read the carried windows.
  if (e->alternate == 0 && (r == 1 || e->lock || !Mode82(e))) {
    if (outside) {
      e->counts[0] = 0;
      memset(e->carried, 0, sizeof e->carried);
      return;
    }
    for (int32_t k = 0; k < 5; k++) vfSetImagesForSparseClassifierCascade(e->sparse[k], 1.0);
    BuildList(e, 0, step);
    // Cleared once per list, not per slot: CarryStart adds up the counts of earlier slots, and a
    // reset between slots would let a later block overwrite theirs.
    memset(e->carried, 0, sizeof e->carried);
  }
  for (int32_t k = 0; k < 5; k++)
    FDSparseScanCarry(mem, list, e->sparse[k], e->lists[0], r, e->counts[0],
                      e->seqs[FD_SEQ_MAIN], e, k);
  FDGroupRotationCandidates(mem, e->seqs[FD_SEQ_MAIN], groups, &r, &scratch, e);
}

// Removes the faces whose found flag is clear, keeping the order of the others.
void CompactFaceList(FDFaceList* list) {
  // n never runs ahead of i, so copying within the same arrays does not overwrite an entry that is
  // still to be read.
  int32_t n = 0;
  for (int32_t i = 0; i < list->count; i++) {
    if (!list->found[i]) continue;
    list->rects[n] = list->rects[i];
    list->found[n] = list->found[i];
    list->confirmed[n] = list->confirmed[i];
    list->codes[n] = list->codes[i];
    n++;
  }
  for (int32_t i = n; i < list->count; i++) list->found[i] = 0;
  list->count = n;
}

// The pointers are nulled so that none outlives the scan; both callers release e->storage next.
void ClearSeqs(FDEngine* e) {
  for (VfSeq*& s : e->seqs) {
    fpvf_vfClearSeq(s);
    s = nullptr;
  }
}

// Gives the candidates that found no partner during the scales one more grouping, then lets the
// final selection look at what remains. Both verification runs depend on e->rotation, which must
// match the slot of the new faces by then.
void EndOfScan(MMemMgr mem, FDHandle* hd, FDFaceCallback cb, void* user) {
  FDEngine* e = hd->engine;
  FDFaceList* list = hd->list;
  VfSeq* main = e->seqs[FD_SEQ_MAIN];
  VfSeq* scratch = e->seqs[FD_SEQ_SCRATCH];
  if (Mode82(e) && e->lock == 0) {
    // The sequences of cascades 1 to 3 now serve as buckets for the slots, so whatever the grid
    // scans left in them is discarded. Codes of slot r start at 16r - 1, hence 31 begins slot 2
    // and 47 begins the third bucket.
    VfSeq* parts[3] = {e->seqs[FD_SEQ_CASCADE1], e->seqs[FD_SEQ_CASCADE1 + 1],
                       e->seqs[FD_SEQ_CASCADE1 + 2]};
    for (VfSeq* p : parts) fpvf_vfClearSeq(p);
    for (int32_t i = 0; i < main->total; i++) {
      const FDCandidate* c = FDCand(main, i);
      FDPush(parts[c->code < 31 ? 0 : c->code < 47 ? 1 : 2], c, mem, e);
    }
    fpvf_vfClearSeq(main);
    for (int32_t p = 0; p < 3; p++) {
      int32_t r = p + 1;
      e->rotation = r;
      VfSeq* groups = e->seqs[FD_SEQ_SLOT0 + p];
      FDGroupRotationCandidates(mem, parts[p], groups, &r, &scratch, e);
      FDAssociateCandidates(list, e, groups, scratch, mem, &e->output, cb, user);
      // The first bucket that yields a group settles the rotation. Its ungrouped candidates wait
      // in scratch until the verification is done, then join main for the final selection; buckets
      // not yet reached take no further part.
      if (groups->total > 0) {
        e->lock = 2;
        fpvf_vfClearSeq(scratch);
        MoveAll(parts[p], scratch, mem, e);
        break;
      }
      MoveAll(parts[p], main, mem, e);
    }
    if (e->lock != 2) e->rotation = 1;
  } else {
    // The rotation is already settled here, so main is first filtered by code, by way of scratch,
    // and then grouped for that one slot.
    int32_t r = e->rotation;
    VfSeq* groups = e->seqs[FD_SEQ_SLOT0 + r - 1];
    fpvf_vfClearSeq(scratch);
    for (int32_t i = 0; i < main->total; i++) {
      const FDCandidate* c = FDCand(main, i);
      if (c->code >= 16 * r - 1 && c->code <= 16 * r + 15) FDPush(scratch, c, mem, e);
    }
    fpvf_vfClearSeq(main);
    MoveAll(scratch, main, mem, e);
    FDGroupRotationCandidates(mem, main, groups, &r, &scratch, e);
    FDAssociateCandidates(list, e, groups, scratch, mem, &e->output, cb, user);
  }
  FDVerifyFaces(mem, list, e);
  if (e->lock == 2)
    for (int32_t i = 0; i < scratch->total; i++) FDPush(main, FDCand(scratch, i), mem, e);
  if (FDFinalSelection(list, e, main, scratch, mem) != 0) e->out_of_memory = 1;
  // Faces of the final selection are verified like every other new face; the
  // ones the verification drops leave the list, so that no emptied rectangle
  // reaches the output.
  FDVerifyFaces(mem, list, e);
  CompactFaceList(list);
}

}  // namespace

extern "C" {

// Stops the search before the 20-pixel window covers less than 0.4 of the widest face: a width of
// 100 raises fmin to 2.0, which is a 40-pixel window. Entries count whether or not their found
// flag is set, and fmin is never lowered here. The new value takes effect at the next loop test,
// so the current scale is still searched.
void UpdateMaxFaceFactor(FDEngine* e, FDFaceList* list) {
  for (int32_t i = 0; i < list->count; i++) {
    const int32_t w = list->rects[i].right - list->rects[i].left + 1;
    if (w > e->widest) {
      e->widest = w;
      const double m = (double)(float)((double)w * 0.4 * 0.05);
      if (m > e->fmin) e->fmin = m;
    }
  }
}

// The limits and the step are in 1/1024 pixel. A negative limit means that the window does not fit
// and gives an empty list. Rows are filled from the top, so when the capacity runs out it is the
// lower windows that are missing.
void FDBuildPositionList(FDEngine* e, VfWindowRecord* list, int32_t* count, int32_t last_row,
                         int32_t step, int32_t last_col) {
  *count = 0;
  if (last_row < 0 || last_col < 0) return;
  const bool padded = Padded(e);
  const int32_t Q = e->Q, h = e->cur_h, w = e->cur_w;
  const int32_t cap = e->list_capacity;
  int32_t n = 0;
  for (int32_t j = 0; j <= last_row / step; j++) {
    // Half pixels round up: a step of 1536 gives rows 0, 2, 3, 5, 6.
    const int32_t y = (512 + j * step) >> 10;
    // The window centre, 10 pixels in, must lie on image rows and not in the bottom border. As y
    // only grows, no later row can qualify either.
    if (padded && y + 10 >= h - 6) break;
    for (int32_t i = 0; i <= last_col / step; i++) {
      const int32_t x = (512 + i * step) >> 10;
      int32_t m;
      if (!padded) {
        // The mask has half the working resolution and is sampled at the window centre. With Q =
        // 2048, x = 30 and y = 20, the centre is (80, 60) in the working image, which is row 30,
        // column 40 of the mask.
        m = MaskAt(e, (Q * (y + 10)) >> 11, ((Q * x) >> 11) + ((5 * Q) >> 10));
      } else {
        if (x + 10 >= w - 6) break;
        // The 4 is the centre offset 10 less the 6 border pixels.
        m = MaskAt(e, (Q * (y + 4)) >> 11, (Q * (x + 4)) >> 11);
      }
      if (m != 1) continue;
      if (n >= cap) {
        *count = n;
        return;
      }
      // x must stay below 1024 or it would spill into the row bits.
      list[n++] = {x + (y << 10), 0};
    }
  }
  *count = n;
}

// Tests the window centre, and strictly: position (30, 20) has its centre at (40, 30), so a face
// with x = 30 and width 10 does not contain it.
int32_t FDInsideFoundFace(const VfSeq* found, uint32_t position) {
  const int32_t cx = (int32_t)(position & 0x3FF) + 10, cy = (int32_t)(position >> 10) + 10;
  for (int32_t i = 0; i < found->total; i++) {
    const FDCandidate* c = FDCand(found, i);
    if (cx > c->x && cx < c->x + c->width && cy > c->y && cy < c->y + c->height) return 1;
  }
  return 0;
}

void FDFaceListToSeq(MMemMgr mem, FDFaceList* list, VfSeq* out, float factor, FDEngine* e) {
  fpvf_vfClearSeq(out);
  const int32_t k = (int32_t)(1024.0f / factor);
  for (int32_t i = 0; i < list->count; i++) {
    if (!list->found[i]) continue;
    const FDRect& r = list->rects[i];
    FDCandidate c = {0, list->codes[i], (r.left * k) >> 10, (r.top * k) >> 10,
                     ((r.right - r.left + 1) * k) >> 10, ((r.bottom - r.top + 1) * k) >> 10, 1};
    FDPush(out, &c, mem, e);
  }
}

// Runs two stages over the whole list and the remaining stages over the survivors only. The
// survivors are stored behind the list in the same array, so the capacity must cover both; those
// that find no room are dropped.
int32_t FDSparseScanGrid(MMemMgr mem, FDFaceList* list, VfSparseCascade* c,
                         VfWindowRecord* positions, int32_t r, int32_t count, VfSeq* hits,
                         FDEngine* e, int32_t k) {
  if (count == 0) return 0;
  VfSeq* found = e->seqs[FD_SEQ_FOUND];
  FDFaceListToSeq(mem, list, found, (float)e->f, e);
  const int32_t saved = c->count;
  // The cascade is shortened for the first pass only. The full count must be back before the
  // second pass, which also runs the neighbour tests of PushSparseHit.
  c->count = 2;
  VfWindowRecord* region = positions + count;
  const int32_t room = e->list_capacity - count;
  int32_t n = 0, last = -1, last_res = 0, conf = 0;
  SparseResults first_stages(c, positions, count, r, 0);
  for (int32_t i = 0; i < count; i++) {
    const VfWindowRecord* w = &positions[i];
    if (found->total && FDInsideFoundFace(found, (uint32_t)w->position)) continue;
    // Skips the right neighbour of a window that returned 0 or -1. last keeps the last evaluated
    // window, so in a run 40, 41, 42 where 40 fails this way, 41 is skipped and 42 is evaluated
    // again.
    if (w->position == last + 1 && (last_res == 0 || last_res == -1)) continue;
    last_res = first_stages.At(i, &conf);
    last = w->position;
    if (last_res > 0 && n < room) region[n++] = *w;
  }
  c->count = saved;
  SparseResults rest(c, region, n, r, 2);
  for (int32_t i = 0; i < n; i++) {
    if (rest.At(i, &conf) > 0)
      PushSparseHit(mem, &region[i], i + 1 < n ? &region[i + 1] : nullptr, c, hits, conf, k, r, e);
  }
  return 0;
}

// With alternate 0 this scans the shared list and writes the promising windows, moved to the next
// scale, into the block of (r, k). With alternate 1 it reads that block back and runs only the
// stages from 3 on.
int32_t FDSparseScanCarry(MMemMgr mem, FDFaceList* list, VfSparseCascade* c,
                          VfWindowRecord* positions, int32_t r, int32_t count, VfSeq* hits,
                          FDEngine* e, int32_t k) {
  if (count == 0) return 0;
  VfSeq* found = e->seqs[FD_SEQ_FOUND];
  FDFaceListToSeq(mem, list, found, (float)e->f, e);
  // Finds the same block at both scales only because neither the list count nor the carried counts
  // change in between.
  const int32_t start = CarryStart(e, count, r, k);
  VfWindowRecord* region = positions + start;
  int32_t conf = 0;
  if (e->alternate == 1) {
    const int32_t n = e->carried[r - 1][k];
    for (int32_t i = 0; i < n; i++) {
      if (found->total && FDInsideFoundFace(found, (uint32_t)region[i].position)) continue;
      if (runSparseClassifier_32shift(c, &region[i], r, &conf, 3) > 0)
        PushSparseHit(mem, &region[i], i + 1 < n ? &region[i + 1] : nullptr, c, hits, conf, k, r, e);
    }
    return 0;
  }
  const int32_t saved = c->count;
  c->count = 3;
  const int32_t room = e->list_capacity - start;
  int32_t n = 0, last = -1, last_res = 0;
  SparseResults first_stages(c, positions, count, r, 0);
  for (int32_t i = 0; i < count; i++) {
    const VfWindowRecord* w = &positions[i];
    // Unlike the grid scan, this one also passes over windows whose factor is 0.
    if (w->factor == 0 || (found->total && FDInsideFoundFace(found, (uint32_t)w->position))) continue;
    if (w->position == last + 1 && last_res >= -2 && last_res <= 0) continue;
    last_res = first_stages.At(i, &conf);
    last = w->position;
    if (last_res > 0 && n < room) region[n++] = *w;
  }
  c->count = saved;
  int32_t kept = 0;
  SparseResults rest(c, region, n, r, 3);
  for (int32_t i = 0; i < n; i++) {
    // Copied because the carried record written below may land on region[i] itself. kept never
    // exceeds i, so the entries after i are still intact.
    const VfWindowRecord w = region[i];
    const int32_t res = rest.At(i, &conf);
    if (res > 0) PushSparseHit(mem, &w, i + 1 < n ? &region[i + 1] : nullptr, c, hits, conf, k, r, e);
    // Besides hits, windows with a result of -11 or lower are carried, so they get another try at
    // the next scale.
    if (res > 0 || res <= -11) {
      const int32_t x = w.position & 0x3FF, y = w.position >> 10;
      // 78643 / 65536 is about 1.2, the growth of the image at the next scale. The + 2 keeps the
      // centre in place, since 1.2 * (x + 10) - 10 = 1.2 * x + 2: column 30 becomes 38, and its
      // centre moves from 40 to 48.
      const int32_t x2 = ((x * 78643 + 32768) >> 16) + 2, y2 = ((y * 78643 + 32768) >> 16) + 2;
      region[kept++] = {x2 + (y2 << 10), w.factor};
    }
  }
  // The next block starts right behind the kept windows, over the discarded ones, so the scans
  // must run in ascending r and k.
  e->carried[r - 1][k] += kept;
  return 0;
}

// Similar means centres within a quarter of the larger side on both axes, and a larger side below
// 1.5 times the smaller: 40 and 59 can match, 40 and 60 cannot. Height is not read, because the
// dense hits keep a chain tag there.
int32_t FDRectsSimilar(const void* pa, const void* pb, void*) {
  const FDCandidate* a = (const FDCandidate*)pa;
  const FDCandidate* b = (const FDCandidate*)pb;
  const int32_t sa = a->width, sb = b->width;
  const int32_t ax = a->x + (sa >> 1), ay = a->y + (sa >> 1);
  const int32_t bx = b->x + (sb >> 1), by = b->y + (sb >> 1);
  const int32_t dx = ax > bx ? ax - bx : bx - ax, dy = ay > by ? ay - by : by - ay;
  if (sa <= sb) {
    const int32_t t = sb >> 2;
    return dx <= t && dy <= t && sb < (3 * sa) >> 1;
  }
  const int32_t t = sa >> 2;
  return dx <= t && dy <= t && sa < (3 * sb) >> 1;
}

// Merges similar candidates of slot r into groups. Single ones go back to cand, where hits of
// later scales can still join them, and candidates of other slots return unchanged at the end.
void FDGroupRotationCandidates(MMemMgr mem, VfSeq* cand, VfSeq* groups, int32_t* rp,
                               VfSeq** leftovers, FDEngine* e) {
  const int32_t r = *rp, lo = 16 * r - 1, hi = 16 * r + 4;
  VfSeq* left = *leftovers;
  fpvf_vfClearSeq(left);
  const int32_t n = cand->total;
  if (n == 0) return;
  for (int32_t i = 0; i < n; i++) {
    const FDCandidate* c = FDCand(cand, i);
    if (c->code < lo || c->code > hi) FDPush(left, c, mem, e);
  }
  VfSeq* labels = nullptr;
  const int32_t classes =
      fpvf_vfPartitionSeq(mem, cand, nullptr, &labels, FDRectsSimilar, nullptr, 0);
  struct Acc {
    int32_t count, sx, sy, sw, score, code;
  };
  Acc* acc = labels ? (Acc*)fpvf_vfAlloc((uint32_t)(sizeof(Acc) * (size_t)(classes + 1)), mem) : nullptr;
  if (!acc) {
    // Without classes the candidates stay as they are.
    e->out_of_memory = 1;
    fpvf_vfClearSeq(left);
    return;
  }
  memset(acc, 0, sizeof(Acc) * (size_t)(classes + 1));
  for (int32_t i = 0; i < n; i++) {
    const FDCandidate* c = FDCand(cand, i);
    const int32_t l = *(const int32_t*)fpvf_vfGetSeqElem(labels, i, nullptr);
    if (l < 0 || l >= classes || c->code < lo || c->code > hi) continue;
    Acc& a = acc[l];
    if (a.count == 0 || c->score > a.score) a.score = c->score;
    a.count++;
    a.sx += c->x;
    a.sy += c->y;
    a.sw += c->width;
    // Once a member comes from cascade 0, or already carries 16r - 1, the class keeps 16r - 1;
    // otherwise the last member decides. For r = 1, codes 17, 16, 18 give 15, which FDVerifyFaces
    // maps to the first dense cascade.
    if (a.code != lo) a.code = c->code == 16 * r ? lo : c->code;
  }
  fpvf_vfClearSeq(cand);
  for (int32_t l = 0; l < classes; l++) {
    const Acc& a = acc[l];
    if (a.count == 1) {
      FDCandidate c = {a.score, a.code, a.sx, a.sy, a.sw, a.sw, 1};
      FDPush(cand, &c, mem, e);
    } else if (a.count >= 2) {
      const int32_t n2 = 2 * a.count;
      // Rounded mean in integers: two widths of 40 and 41 give (2 + 162) / 4 = 41.
      const int32_t w = (a.count + 2 * a.sw) / n2;
      FDCandidate c = {a.score, a.code, (a.count + 2 * a.sx) / n2, (a.count + 2 * a.sy) / n2, w, w,
                       a.count};
      FDPush(groups, &c, mem, e);
    }
  }
  fpvf_vfFree(&acc, mem);
  for (int32_t i = 0; i < left->total; i++) FDPush(cand, FDCand(left, i), mem, e);
}

// Blanks a confirmed face in the half-resolution mask, so that lists built later contain no
// windows centred there.
void FDClearMaskSquare(FDEngine* e, int32_t x, int32_t y, int32_t side) {
  VfImage* m = e->mask;
  const int32_t c0 = x >> 1 > 0 ? x >> 1 : 0, r0 = y >> 1 > 0 ? y >> 1 : 0;
  int32_t ew = side >> 1;
  if (c0 + ew >= m->width) ew = m->width - 1 - c0;
  if (r0 + ew >= m->height) ew = m->height - 1 - r0;
  // A square that starts beyond the mask makes ew zero or negative. The loop then has no rows, and
  // memset never sees a negative length.
  for (int32_t row = r0; row <= r0 + ew - 2; row++)
    memset(m->imageData + (ptrdiff_t)row * m->widthStep + c0, 0, (size_t)ew);
}

// Expects the newest hit last, with height 0. Height serves as a chain tag: 0 is untagged, a
// positive number names an open chain and -1 marks a finished one. Returns 1 only for the hit that
// completes a chain.
int32_t FDGroupSeqElement(MMemMgr, VfSeq* hits, FDEngine* e, FDCandidate* merged) {
  const int32_t n = hits->total;
  if (n < 1) return 0;
  FDCandidate* N = FDCand(hits, n - 1);
  FDCandidate* E = nullptr;
  // Searches backwards, so the hit joins the chain of the most recent similar one.
  for (int32_t i = n - 2; i >= 0; i--) {
    FDCandidate* c = FDCand(hits, i);
    if (FDRectsSimilar(c, N, nullptr)) {
      E = c;
      break;
    }
  }
  if (!E || E->height == 0) {
    N->height = e->tag_counter++;
    return 0;
  }
  if (E->height == -1) {
    N->height = -1;
    return 0;
  }
  const int32_t needed = Mode82(e) && e->rotation != 1 ? kVerifyHitsTurned : kVerifyHitsUpright;
  // neighbours counts the links up to a hit, not the members of the chain: two hits that both
  // follow the first one each get 2. The mean below can therefore cover more hits than the
  // required number.
  if (E->neighbours + 1 < needed) {
    N->height = E->height;
    N->neighbours = E->neighbours + 1;
    return 0;
  }
  // The face is the rounded mean of every hit of the chain, as a group of the
  // trained cascades is the mean of its windows: the hits come from five
  // sub-scales, and the last two alone would give the side of whichever
  // sub-scale completed the chain.
  const int32_t tag = E->height;
  N->height = tag;
  int32_t count = 0, score = 0;
  int64_t sx = 0, sy = 0, sw = 0;
  for (int32_t i = 0; i < n; i++) {
    FDCandidate* c = FDCand(hits, i);
    if (c->height != tag) continue;
    if (count == 0 || c->score > score) score = c->score;
    count++;
    sx += c->x;
    sy += c->y;
    sw += c->width;
    c->height = -1;
  }
  const int32_t s = (int32_t)((2 * sw + count) / (2 * count));
  *merged = {score, E->code, (int32_t)((2 * sx + count) / (2 * count)),
             (int32_t)((2 * sy + count) / (2 * count)), s, s, count};
  return 1;
}

// Handles each found face once: it cuts a patch around the face, scans it with the dense cascade
// of its code and keeps the face only if enough similar hits appear.
void FDVerifyFaces(MMemMgr mem, FDFaceList* list, FDEngine* e) {
  const int32_t r = e->rotation;
  VfSeq* res = e->seqs[FD_SEQ_SLOT0 + r - 1];
  fpvf_vfClearSeq(res);
  // With five sub-scales, j = 2 means a window of 29 pixels, the size the face has in the patch.
  // The search starts there and moves outwards.
  static const int32_t kOrder[5] = {2, 1, 3, 0, 4};
  for (int32_t i = 0; i < list->count; i++) {
    if (!list->found[i] || list->confirmed[i]) continue;
    FDRect& rc = list->rects[i];
    // A code that does not belong to the current rotation gives no cascade, and the face is
    // dropped.
    const int32_t idx = list->codes[i] - 16 * r;
    VfLUTHaarCascade* c = idx == -1 || idx == 0 ? e->dense[0]
                          : idx >= 1 && idx <= 4 ? e->dense[idx]
                                                 : nullptr;
    bool confirmed = false;
    if (c) {
      // Scales the face to 29 patch pixels; a face 116 wide gives F = 4. Smaller faces are not
      // enlarged, as F stays at least 1.
      float F = (float)(rc.right - rc.left + 1) / 29.0f;
      if (F < 1.0f) F = 1.0f;
      const int32_t cx = (rc.left + rc.right + 1) >> 1, cy = (rc.top + rc.bottom + 1) >> 1;
      ZoomFDYUV420Y_bilinear_rect(e->patch->imageData, e->patch->widthStep, e->grey->imageData,
                                  e->grey->widthStep, e->W0, e->H0, 50, 50, F, cx, cy);
      fpvf_vfIntegral_smallrect(e->patch, e->patch_sum, e->sqsum);
      const int32_t Fq = (int32_t)(F * 1024.0f);
      e->tag_counter = 1;
      bool failed_push = false;
      for (int32_t o = 0; o < 5 && !confirmed && !failed_push; o++) {
        const int32_t j = kOrder[o];
        double s = 1.0;
        for (int32_t q = 0; q < c->subscales - 1 - j; q++) s *= 1.2;
        const int32_t Wj = (int32_t)(20.0 * s + 0.5);
        // Keeps the window centre within about a quarter window of the patch centre. For Wj = 29
        // the starts run from 5 to 17.
        int32_t a = 25 - (Wj >> 2) - (Wj >> 1) + 1;
        if (a < 0) a = 0;
        int32_t b = 25 + (Wj >> 2) - (Wj >> 1);
        if (b > 50 - Wj) b = 50 - Wj;
        const int32_t step = j <= 1 ? 1536 : 1024;
        vfSetImagesForHaarClassifierCascade(c, s);
        for (int32_t py = a * 1024; py < b * 1024 && !confirmed && !failed_push; py += step) {
          const int32_t y = (py + 512) >> 10;
          for (int32_t px = a * 1024; px < b * 1024; px += step) {
            const int32_t x = (px + 512) >> 10;
            int32_t conf = 0;
            if (vfRunLUTHaarClassifierCascade(c, x, y, r, j, &conf) <= 0) continue;
            // Maps the patch position back to the working image; the patch centre 25 corresponds
            // to (cx, cy). With F = 4, x = 15 lies 40 pixels left of cx.
            int32_t X = cx + (((x - 25) * Fq + 512) >> 10);
            int32_t Y = cy + (((y - 25) * Fq + 512) >> 10);
            int32_t side = (Fq * Wj + 512) >> 10;
            if (X < 0) X = 0;
            if (Y < 0) Y = 0;
            if (X + side > e->W0 - 1) side = e->W0 - 1 - X;
            if (Y + side > e->H0 - 1) side = e->H0 - 1 - Y;
            FDCandidate hit = {conf, list->codes[i], X, Y, side, 0, 1};
            if (!FDPush(res, &hit, mem, e)) {
              failed_push = true;
              break;
            }
            FDCandidate m;
            if (!FDGroupSeqElement(mem, res, e, &m)) continue;
            // The side is made even, and the inclusive right edge lies that far from the left one:
            // a width of 81 gives a distance of 80.
            const int32_t half = 2 * (m.width >> 1);
            int32_t l = m.x, t = m.y, rr = m.x + half, bb = m.y + half;
            if (l < 0) l = 0;
            if (t < 0) t = 0;
            if (rr > e->input_width - 1) rr = e->input_width - 1;
            if (bb > e->input_height - 1) bb = e->input_height - 1;
            rc = {l, t, rr, bb};
            FDClearMaskSquare(e, m.x, m.y, m.width);
            confirmed = true;
            break;
          }
        }
      }
    }
    if (!confirmed) {
      list->found[i] = 0;
      rc = {0, 0, 0, 0};
    }
    // Marks the check as done, also for a dropped face, so later calls pass over this entry.
    list->confirmed[i] = 1;
    fpvf_vfClearSeq(res);
  }
}

// Runs the whole search for one image. An allocation failure while creating the sequences returns
// 4 at once; a later one lets the scan finish and is reported through out_of_memory.
int32_t fpvf_vfHaarDetectObjects(MMemMgr mem, FDHandle* hd, VfMemStorage* storage,
                                 FDFaceCallback cb, void* user) {
  FDEngine* e = hd->engine;
  FDFaceList* list = hd->list;
  int32_t slots = 1;
  if (e->mode == 8)
    slots = 4;
  else if (e->mode == 2)
    slots = 3;
  else if (e->mode >= 3 && e->mode <= 6)
    e->rotation = e->mode - 2;
  e->tag_counter = 1;
  for (int32_t i = 0; i < FD_SEQ_COUNT; i++) {
    e->seqs[i] = fpvf_vfCreateSeq(0, 56, (int32_t)sizeof(FDCandidate), storage, mem);
    if (!e->seqs[i]) {
      ClearSeqs(e);
      fpvf_vfReleaseMemStorage(&e->storage, mem);
      return 4;
    }
    if (i == FD_SEQ_FOUND)
      for (int32_t k = 0; k < e->max_faces; k++) list->found[k] = 0;
  }
  memset(e->carried, 0, sizeof e->carried);
  memset(e->counts, 0, sizeof e->counts);
  e->alternate = 0;
  // Scales above fs use the grid scan. Without a preset fs, the limit lies two steps below the
  // starting scale.
  const double fs = e->fs > 0 ? e->fs / 1.2 / 1.2 / 1.2 : e->f / 1.2 / 1.2;
  int32_t found_total = 0;
  while (e->fmin < e->f) {
    UpdateMaxFaceFactor(e, list);
    e->cur_h = (int32_t)(e->H0 / e->f);
    e->cur_w = (int32_t)(e->W0 / e->f);
    e->Q = (int32_t)(e->f * 1024);
    e->current_factor = (float)e->f;
    ZoomFDAndToGray_YUV422(e, list, 0);
    // Must use the same condition as Padded, which the list builder and HitCandidate rely on to
    // subtract the border.
    if (e->cur_h <= 24 || e->cur_w <= 24) {
      PadCurrentImage(e);
      e->cur_h += 12;
      e->cur_w += 12;
    }
    VfImage* cur = e->levels[0];
    // Squared sums are left out when alternate is 1, since carried windows keep the factor of the
    // scale that built the list.
    ivfIntegralImage_8u16u_32s_C1R_Sparse_32shift(
        cur->imageData, cur->widthStep, (uint16_t*)e->shortsum->imageData, e->shortsum->widthStep,
        e->alternate == 0 ? (uint32_t*)e->sqsum->imageData : nullptr, e->sqsum->widthStep,
        e->cur_w, e->cur_h);
    for (int32_t s = 1; s <= 3; s++)
      fpvf_ComputeimgpyramidbasedonIntegral(e->levels[s], e->shortsum, e->cur_w, e->cur_h, s, 0, 0);
    const bool sweep = Mode82(e) && e->lock == 0;
    const int32_t passes = sweep ? slots : 1;
    bool all = true;
    for (int32_t p = 0; p < passes; p++) {
      const int32_t r = sweep ? p + 1 : e->rotation;
      e->rotation = r;
      ScanSlot(mem, hd, r, fs, slots);
      FDAssociateCandidates(list, e, e->seqs[FD_SEQ_SLOT0 + r - 1], e->seqs[FD_SEQ_SCRATCH], mem,
                            &e->output, cb, user);
      FDVerifyFaces(mem, list, e);
      found_total += FoundFlagsSet(list);
      // The first verified face locks its rotation: the remaining slots are skipped, and later
      // scales scan this slot alone.
      if (Mode82(e) && found_total != 0 && list->count > 0 && e->lock == 0) {
        e->lock = 1;
        all = p == passes - 1;
        break;
      }
    }
    // The sweep leaves rotation at its last slot; without a lock it goes back to 1.
    if (all && sweep && e->lock == 0) e->rotation = 1;
    e->f *= kStep;
    if (e->f <= fs) e->alternate ^= 1;
    // A scale meant for carried windows is skipped when there are none, or none for the locked
    // rotation. After a list at f = 3.0, the scale 2.5 is left out and a new list is built at
    // about 2.08.
    if (e->alternate == 1) {
      bool none = true;
      for (int32_t rr = 0; rr < 4; rr++)
        for (int32_t k = 0; k < 5; k++)
          if ((!e->lock || rr == e->rotation - 1) && e->carried[rr][k]) none = false;
      if (none) {
        e->alternate = 0;
        e->f *= kStep;
      }
    }
  }
  EndOfScan(mem, hd, cb, user);
  ClearSeqs(e);
  fpvf_vfReleaseMemStorage(&e->storage, mem);
  return e->out_of_memory ? 4 : 0;
}

}  // extern "C"
