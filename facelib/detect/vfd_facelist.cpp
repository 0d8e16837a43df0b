// Face list of still-image detection: association of grouped candidates with
// known faces, new faces by the face-out priority, the final selection and the
// conversion into the engine's output arrays.
#include <stddef.h>
#include <string.h>

#include "vfd_engine.h"

namespace {

inline int32_t Area(const FDCandidate* c) { return c->width * c->height; }

// The centre uses half of each side here, while the matching of unconfirmed faces uses half the
// width on both axes. All four edges count as inside, which suits rectangles that store their last
// column and row.
inline bool CentreIn(const FDCandidate* c, int32_t l, int32_t t, int32_t r, int32_t b) {
  const int32_t cx = c->x + c->width / 2, cy = c->y + c->height / 2;
  return cx >= l && cx <= r && cy >= t && cy <= b;
}

// Extends a confirmed face's rectangle by a twentieth of its side towards the
// chin of the current rotation slot.
void Extend(int32_t slot, int32_t& l, int32_t& r, int32_t& b, int32_t d) {
  // Slot 4 matches no branch, so its rectangle keeps its size.
  if (slot == 2) r += d;
  else if (slot == 3) l += d;
  else if (slot == 1) b += d;
}

// Symmetric test whose bound is 3/num of either area: num 5 asks for more than 3/5, num 4 for more
// than 3/4. The comparison is strict, so 20 x 20 squares shifted by 8 share 240 of 400 and stay
// apart at num 5.
bool Overlap(const FDCandidate* j, const FDCandidate* k, int32_t num) {
  const int32_t aj = Area(j), ak = Area(k);
  const int32_t lo = aj < ak ? aj : ak, hi = aj < ak ? ak : aj;
  // The whole-number quotient decides: 1600 / 324 gives 4 and passes, 1600 / 289 gives 5 and
  // fails. The check on lo comes first because it guards the division.
  if (lo <= 0 || hi / lo >= 5) return false;
  const int32_t x0 = j->x > k->x ? j->x : k->x, y0 = j->y > k->y ? j->y : k->y;
  const int32_t x1 = j->x + j->width < k->x + k->width ? j->x + j->width : k->x + k->width;
  const int32_t y1 = j->y + j->height < k->y + k->height ? j->y + j->height : k->y + k->height;
  if (x1 <= x0 || y1 <= y0) return false;
  const int64_t inter = (int64_t)(x1 - x0) * (y1 - y0);
  return num * inter > 3 * (int64_t)aj || num * inter > 3 * (int64_t)ak;
}

// Overlap classes over `src`; one representative per class goes to `dst`.
// `cls` has room for src->total entries.
void Representatives(VfSeq* src, VfSeq* dst, int32_t* cls, int32_t num, int32_t slot, MMemMgr mem,
                     FDEngine* e) {
  const int32_t n = src->total;
  memset(cls, 0, sizeof(int32_t) * (size_t)n);
  // Ids start at 1 because 0 in cls means not yet classed.
  int32_t next = 1;
  for (int32_t s = 0; s < n; s++) {
    if (cls[s]) continue;
    const int32_t id = next++;
    cls[s] = id;
    // Passes repeat until one adds nothing, since a late member can pull in an earlier candidate.
    // With 20-wide squares at x = 100, 114 and 107, the second misses the first (120 of 400), the
    // third joins (260), and the next pass brings in the second through it.
    for (bool changed = true; changed;) {
      changed = false;
      for (int32_t k = 0; k < n; k++) {
        if (cls[k]) continue;
        for (int32_t j = 0; j < n; j++) {
          if (cls[j] != id || !Overlap(FDCand(src, j), FDCand(src, k), num)) continue;
          cls[k] = id;
          changed = true;
          break;
        }
      }
    }
  }
  for (int32_t id = 1; id < next; id++) {
    const FDCandidate* best = nullptr;
    for (int32_t i = 0; i < n; i++) {
      if (cls[i] != id) continue;
      const FDCandidate* c = FDCand(src, i);
      if (!best || c->neighbours > best->neighbours) {
        best = c;
      } else if (c->neighbours == best->neighbours) {
        // In slot 1, a tie on neighbours goes to the later candidate when it is at most 24 wide,
        // whatever the scores. Otherwise only a higher score replaces the earlier one.
        if (c->width <= 24 && slot == 1)
          best = c;
        else if (c->score > best->score)
          best = c;
      }
    }
    if (best) FDPush(dst, best, mem, e);
  }
}

// Keeps the candidates of `src` that lie inside no much larger one.
void Containment(VfSeq* src, VfSeq* dst, MMemMgr mem, FDEngine* e) {
  for (int32_t i = 0; i < src->total; i++) {
    const FDCandidate* a = FDCand(src, i);
    bool inside = false;
    for (int32_t j = 0; j < src->total && !inside; j++) {
      const FDCandidate* b = FDCand(src, j);
      // The lower limit is relaxed by the larger one's width; the other sides must be strictly
      // inside. For a 40 x 40 candidate at (100, 100) the limit is 180, so one ending at 179 is
      // dropped and one ending at 180 stays.
      inside = j != i && Area(b) > 4 * Area(a) && b->x < a->x && b->y < a->y &&
               a->x + a->width < b->x + b->width && a->y + a->height < b->y + b->height + b->width;
    }
    if (!inside) FDPush(dst, a, mem, e);
  }
}

// Index of the eligible candidate that the face-out priority picks, or -1.
int32_t Pick(const VfSeq* s, const int32_t* eligible, const FDEngine* e) {
  int32_t best = -1, key = 0;
  for (int32_t i = 0; i < s->total; i++) {
    if (eligible[i] != 1) continue;
    const FDCandidate* c = FDCand(s, i);
    int32_t k;
    if (e->priority == 1) {
      // The key is the negated city-block distance between centres, so nearer means larger. In a
      // 640 x 480 image, a 40-wide candidate at (10, 10) has centre (30, 30) and key -(290 + 210)
      // = -500.
      int32_t dx = c->x + (c->width >> 1) - (e->W0 >> 1);
      int32_t dy = c->y + (c->width >> 1) - (e->H0 >> 1);
      k = -((dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy));
    } else {
      k = e->priority == 2 ? c->width : c->score;
    }
    // The test on best lets the first eligible candidate win even with a negative key. The strict
    // comparison keeps the earlier one on a tie.
    if (best < 0 || k > key) {
      best = i;
      key = k;
    }
  }
  return best;
}

// Steps 5 to 8 of the association and of the final selection: overlap classes
// of `scratch`, containment, and new faces by priority. Survivors not picked
// end in `groups`. Returns 1 when a face was added.
bool AddNewFaces(FDFaceList* list, FDEngine* e, VfSeq* groups, VfSeq* scratch, int32_t* marks,
                 int32_t num, bool final_pass, MMemMgr mem) {
  const int32_t slot = e->rotation;
  // The old content of groups is lost here, so callers must have moved the candidates they want to
  // keep into scratch. marks needs room for scratch->total entries: it holds class ids first, then
  // eligibility flags.
  fpvf_vfClearSeq(groups);
  Representatives(scratch, groups, marks, num, slot, mem, e);
  fpvf_vfClearSeq(scratch);
  Containment(groups, scratch, mem, e);
  for (int32_t i = 0; i < scratch->total; i++) {
    const FDCandidate* c = FDCand(scratch, i);
    // The final pass goes by score alone. During the association slot 1 accepts any candidate, and
    // the other slots need at least two neighbours.
    marks[i] = final_pass ? c->score > 100 : slot == 1 || c->neighbours > 1;
  }
  bool added = false;
  while (list->count < e->max_faces) {
    const int32_t i = Pick(scratch, marks, e);
    if (i < 0) break;
    const FDCandidate* c = FDCand(scratch, i);
    const int32_t n = list->count;
    list->found[n] = 1;
    // Right and bottom are inclusive, hence the -1; a side is recovered elsewhere as right - left
    // + 1.
    list->rects[n] = {c->x, c->y, c->x + c->width - 1, c->y + c->height - 1};
    list->codes[n] = c->code;
    list->confirmed[n] = 0;
    // Every new face waits for the dense verification: sparse hits alone, even
    // three of them, pass many windows that the trained cascades reject.
    list->count++;
    marks[i] = 2;  // picked
    added = true;
  }
  fpvf_vfClearSeq(groups);
  for (int32_t i = 0; i < scratch->total; i++)
    if (marks[i] != 2) FDPush(groups, FDCand(scratch, i), mem, e);
  return added;
}

// Returns a zeroed array that the caller frees with fpvf_vfFree, or null after setting
// out_of_memory. At least one entry is requested even when n is 0.
int32_t* Marks(int32_t n, MMemMgr mem, FDEngine* e) {
  int32_t* m = (int32_t*)fpvf_vfAlloc((uint32_t)(sizeof(int32_t) * (size_t)(n > 0 ? n : 1)), mem);
  if (!m) {
    e->out_of_memory = 1;
    return nullptr;
  }
  memset(m, 0, sizeof(int32_t) * (size_t)(n > 0 ? n : 1));
  return m;
}

void ScaleForCallback(FDOutput* out, const FDEngine* e) {
  const float f = e->current_factor;
  const int32_t W = e->input_width, H = e->input_height;
  for (int32_t i = 0; i < out->count; i++) {
    // Walks the rectangle as four consecutive integers, so FDRect must keep the order left, top,
    // right, bottom without gaps.
    int32_t* v = &out->rects[i].left;
    for (int k = 0; k < 4; k++) v[k] = (int32_t)((float)v[k] * f);
    if (e->input_format == 0x802 && W > 0 && H > 0) {
      const int32_t lng = W > H ? W : H, sht = W > H ? H : W;
      // For an 800 x 480 input the x coordinates are multiplied by 2400 / 1920, so 200 becomes 250
      // while y is untouched. Equal sides count as wide.
      const int first = W >= H ? 0 : 1;  // the coordinates along the longer axis
      for (int k = first; k < 4; k += 2)
        v[k] = (int32_t)((int64_t)v[k] * 3 * lng / (4 * (int64_t)sht));
    }
  }
}

}  // namespace

extern "C" {

// Candidates centred on a face are consumed, the rest become new faces or return to groups for a
// later call. The result is 1 only when the list is full and no unconfirmed face went without a
// candidate.
int32_t FDAssociateCandidates(FDFaceList* list, FDEngine* e, VfSeq* groups, VfSeq* scratch,
                              MMemMgr mem, FDOutput* out, FDFaceCallback cb, void* user) {
  if (groups->total == 0) return 0;
  fpvf_vfClearSeq(scratch);
  const int32_t N = groups->total;
  int32_t* marks = Marks(N, mem, e);
  if (!marks) return 0;
  const int32_t slot = e->rotation;
  bool missed = false, changed = false;
  for (int32_t i = 0; i < list->count; i++) {
    int32_t l = list->rects[i].left, t = list->rects[i].top;
    int32_t r = list->rects[i].right, b = list->rects[i].bottom;
    const int32_t A = r - l + 1;
    // A confirmed face only absorbs candidates: its rectangle and found flag stay, and it never
    // counts as missed.
    if (list->confirmed[i]) {
      Extend(slot, l, r, b, A / 20);
      for (int32_t k = 0; k < N; k++)
        if (!marks[k] && CentreIn(FDCand(groups, k), l, t, r, b)) marks[k] = 1;
      continue;
    }
    int32_t best = -1, best_w = 0;
    for (int32_t k = 0; k < N; k++) {
      const FDCandidate* c = FDCand(groups, k);
      const int32_t cx = c->x + (c->width >> 1), cy = c->y + (c->width >> 1);
      if (marks[k] || cx < l || cx > r || cy < t || cy > b) continue;
      // Marked before it is weighed, so a candidate is used up even if its weight is too low, and
      // no later face can take it.
      marks[k] = 1;
      const float q = (float)(c->width * c->width) / (float)(A * A);
      // The score shrinks as the area ratio q leaves 1. For a face of side 40 and a candidate of
      // side 32, q is 0.64 and a score of 52 becomes 50 after truncation. Weights of zero or less
      // cannot win.
      const int32_t w = (int32_t)((1.0f - (q - 1.0f) * (q - 1.0f) / 5.0f) * (float)c->score);
      if (w > 0 && (best < 0 || w > best_w)) {
        best = k;
        best_w = w;
      }
    }
    if (best < 0) {
      missed = true;
      continue;
    }
    FDCandidate* c = FDCand(groups, best);
    const int64_t w2 = (int64_t)c->width * c->width, a2 = (int64_t)A * A;
    // A candidate whose squared side differs from the face's by more than a factor of two takes
    // the face's side around its own centre. Against side 20, side 28 is kept (784 < 800) and side
    // 30 is replaced (900 > 800).
    if (a2 > 2 * w2 || w2 > 2 * a2) {
      int32_t x = c->x + (c->width >> 1) - (A >> 1), y = c->y + (c->width >> 1) - (A >> 1);
      // The upper clamps come before the clamps to 0, so a face larger than the image still starts
      // at 0.
      if (x > e->W0 - A) x = e->W0 - A;
      if (y > e->H0 - A) y = e->H0 - A;
      if (x < 0) x = 0;
      if (y < 0) y = 0;
      *c = {c->score, c->code, x, y, A, A, c->neighbours};
    }
    list->found[i] = 1;
    list->rects[i] = {c->x, c->y, c->x + c->width - 1, c->y + c->height - 1};
    changed = true;
    const int32_t s = c->width / 3;
    int32_t zl = c->x, zr = c->x + c->width, zt = c->y, zb = c->y + c->height;
    if (slot == 2) zr += s;
    else if (slot == 3) zl -= s, zr += s;
    else if (slot == 1) zb += s;
    // Neighbours of the taken candidate are absorbed too, or they would come back as new faces
    // beside this one.
    for (int32_t k = 0; k < N; k++)
      if (!marks[k] && CentreIn(FDCand(groups, k), zl, zt, zr, zb)) marks[k] = 1;
  }
  for (int32_t k = 0; k < N; k++)
    if (!marks[k]) FDPush(scratch, FDCand(groups, k), mem, e);
  fpvf_vfClearSeq(groups);
  // With a full list the unmarked candidates return to groups in their order, without classes or
  // containment.
  if (list->count == e->max_faces) {
    for (int32_t k = 0; k < scratch->total; k++) FDPush(groups, FDCand(scratch, k), mem, e);
  } else if (AddNewFaces(list, e, groups, scratch, marks, 5, false, mem)) {
    changed = true;
  }
  fpvf_vfFree(&marks, mem);
  // Runs only when a face was updated or added. The conversion must precede the scaling, which
  // works in place on out; out must be valid whenever cb is given.
  if (changed && cb) {
    fpvf_vfFDExpSmooth(out, list, e);
    ScaleForCallback(out, e);
    cb(out, user);
  }
  return !missed && list->count == e->max_faces;
}

int32_t FDFinalSelection(FDFaceList* list, FDEngine* e, VfSeq* cand, VfSeq* scratch, MMemMgr mem) {
  const int32_t N = cand->total;
  int32_t* marks = Marks(N, mem, e);
  if (!marks) return 4;
  const int32_t slot = e->rotation;
  // Suppression runs before the compaction, so lost faces still block candidates centred on them.
  // Only found faces are grown.
  for (int32_t i = 0; i < list->count; i++) {
    int32_t l = list->rects[i].left, t = list->rects[i].top;
    int32_t r = list->rects[i].right, b = list->rects[i].bottom;
    if (list->found[i]) Extend(slot, l, r, b, (r - l + 1) / 20);
    for (int32_t k = 0; k < N; k++)
      if (!marks[k] && CentreIn(FDCand(cand, k), l, t, r, b)) marks[k] = 1;
  }
  int32_t n = list->count;
  for (int32_t i = 0; i < n; i++) {
    if (list->found[i]) continue;
    // Each lost place is filled by the last found face behind it, so order is not kept: lost, A,
    // lost, B becomes B, A. Clearing the source's flag keeps it from being moved or counted twice.
    for (int32_t j = n - 1; j > i; j--) {
      if (!list->found[j]) continue;
      list->rects[i] = list->rects[j];
      list->found[i] = list->found[j];
      list->confirmed[i] = list->confirmed[j];
      list->codes[i] = list->codes[j];
      list->found[j] = 0;
      break;
    }
  }
  int32_t found = 0;
  for (int32_t i = 0; i < n; i++) found += list->found[i] != 0;
  list->count = found;
  // The flag is set aside and cleared so that the return value reflects only failures of this
  // selection; both are merged again at the end.
  const int32_t failures = e->out_of_memory;
  e->out_of_memory = 0;
  if (list->count < e->max_faces) {
    fpvf_vfClearSeq(scratch);
    for (int32_t k = 0; k < N; k++)
      if (!marks[k]) FDPush(scratch, FDCand(cand, k), mem, e);
    AddNewFaces(list, e, cand, scratch, marks, 4, true, mem);
  }
  fpvf_vfFree(&marks, mem);
  const int32_t push_failed = e->out_of_memory;
  e->out_of_memory = failures | push_failed;
  return push_failed ? 4 : 0;
}

// Builds a square from the width and the centre; the height only places the centre. (10, 20, 49,
// 99) at scale 1 has centre (30, 60) and half side 20, giving (10, 40, 50, 80).
void ResizeRectangle(int32_t out[4], int32_t l, int32_t t, int32_t r, int32_t b, float scale) {
  (void)b;
  const int32_t cx = (l + r + 1) >> 1, cy = (t + b + 1) >> 1;
  const float half = (float)((r - l + 1) >> 1) * scale;
  const int32_t s = (int32_t)((double)half + 0.5);
  out[0] = cx - s;
  out[1] = cy - s;
  out[2] = cx + s;
  out[3] = cy + s;
}

int32_t FDOrientationCode(int32_t v, int32_t* square) {
  *square = 1;
  const int32_t slot = (v + 1) >> 4;  // 15..30 -> 1, 31..46 -> 2, ...
  if (slot < 1 || slot > 4) return 0;
  static const int32_t kFrontal[4] = {1, 2, 3, 4};
  static const int32_t kRoll[4] = {5, 7, 11, 9};
  static const int32_t kRollMirror[4] = {12, 6, 10, 8};
  // The offset within the slot selects the table: 35 is slot 2 with offset 3 and gives 7, 36 has
  // offset 4 and gives 6. Offset 0, as in 16, has no code and returns 0.
  const int32_t k = v - 16 * slot;
  if (k == -1 || k == 1 || k == 2) return kFrontal[slot - 1];
  *square = 0;
  if (k == 3 || k == 5 || k == 8) return kRoll[slot - 1];
  if (k == 4 || k == 6 || k == 7) return kRollMirror[slot - 1];
  *square = 1;
  return 0;
}

void fpvf_vfFDExpSmooth(FDOutput* out, FDFaceList* list, FDEngine* e) {
  if (list->count < 1) {
    out->count = 0;
    return;
  }
  // Every list entry is written before the count is cut to max_faces2, so the output arrays need
  // room for list->count entries.
  for (int32_t i = 0; i < list->count; i++) {
    // 1 marks a face found but not yet reported, 2 one already converted; 0 stays 0.
    if (list->found[i] == 1) list->found[i] = 2;
    FDRect r = list->rects[i];
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > e->W0 - 1) r.right = e->W0 - 1;
    if (r.bottom > e->H0 - 1) r.bottom = e->H0 - 1;
    int32_t square;
    out->codes[i] = FDOrientationCode(list->codes[i], &square);
    // Squaring uses the clamped rectangle: (-5, 10, 40, 60) is first cut to left 0, then becomes
    // (0, 15, 40, 55). The list's own rectangle is not changed.
    if (square) {
      int32_t q[4];
      ResizeRectangle(q, r.left, r.top, r.right, r.bottom, 1.0f);
      r = {q[0], q[1], q[2], q[3]};
    }
    out->rects[i] = r;
  }
  out->count = list->count < e->max_faces2 ? list->count : e->max_faces2;
}

int32_t FDGroupSeqEleandDataAssociation(MMemMgr mem, VfSeq* hits, VfSeq* groups, VfSeq* scratch,
                                        FDEngine* e, FDFaceList* list, FDOutput* out,
                                        FDFaceCallback cb, void* user) {
  FDCandidate m;
  if (!FDGroupSeqElement(mem, hits, e, &m)) return 0;
  // The margin is 307/2048 of the side, rounded down: 6 for a width of 41.
  const int32_t mg = (m.width * 307) >> 11;
  VfImage* mask = e->mask;
  // The mask has half the resolution of the candidates' coordinates. A merged square (101, 100,
  // 41) with margin 6 maps to corner (47, 47) and extent 26.
  const int32_t c0 = (m.x - mg) >> 1 > 0 ? (m.x - mg) >> 1 : 0;
  const int32_t r0 = (m.y - mg) >> 1 > 0 ? (m.y - mg) >> 1 : 0;
  int32_t ew = (m.width + 2 * mg) >> 1;
  // One extent serves both axes, so a cut at either edge shortens both. If it falls below 2, no
  // row is cleared.
  if (r0 + ew > mask->height) ew = mask->height - r0;
  if (c0 + ew > mask->width) ew = mask->width - c0;
  for (int32_t row = r0; row <= r0 + ew - 2; row++)
    memset(mask->imageData + (ptrdiff_t)row * mask->widthStep + c0, 0, (size_t)ew);
  const int32_t r = e->rotation;
  // Code 16 * r has no orientation in FDOrientationCode, while 16 * r - 1 maps to the slot's
  // frontal code.
  if (m.code == 16 * r) m.code = 16 * r - 1;
  FDPush(groups, &m, mem, e);
  return FDAssociateCandidates(list, e, groups, scratch, mem, out, cb, user);
}

void FDPurifyFaceSeqEle(MMemMgr mem, VfSeq* cand, VfSeq* scratch) {
  fpvf_vfClearSeq(scratch);
  for (int32_t i = 0; i < cand->total; i++) {
    FDCandidate c = *FDCand(cand, i);
    // Height carries a chain tag for these hits, and -1 marks those already merged into a face.
    // The others get their width back as height.
    if (c.height == -1) continue;
    c.height = c.width;
    fpvf_vfSeqPush(scratch, &c, mem);
  }
  fpvf_vfClearSeq(cand);
  for (int32_t i = 0; i < scratch->total; i++) fpvf_vfSeqPush(cand, FDCand(scratch, i), mem);
  fpvf_vfClearSeq(scratch);
}

// Copies in cascade order behind what the main sequence already holds, leaving the sources as they
// are. A failed push returns 0 at once, and the entries copied so far remain.
int32_t CollectRemainRect(MMemMgr mem, FDEngine* e) {
  for (int32_t k = 0; k < 4; k++) {
    VfSeq* s = e->seqs[FD_SEQ_CASCADE1 + k];
    for (int32_t i = 0; i < s->total; i++)
      if (!fpvf_vfSeqPush(e->seqs[FD_SEQ_MAIN], FDCand(s, i), mem)) return 0;
  }
  return 1;
}

}  // extern "C"
