// Data association of full detections: raw detections confirm each other in
// pairs, confirmed candidates update the tracked faces they fall on, and the
// rest are grouped and admitted as new faces by the face-out priority.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "vft_hist.h"
#include "vft_local.h"

namespace {

inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

TrackCandidate* At(const VfSeq* seq, int32_t i) {
  return (TrackCandidate*)fpvf_vfGetSeqElem(seq, i, nullptr);
}

// The result is a copy, so GroupAndAdmit can clear and refill the sequence while it still works on
// the old elements.
std::vector<TrackCandidate> Elements(const VfSeq* seq) {
  std::vector<TrackCandidate> v;
  v.reserve((size_t)seq->total);
  for (int32_t i = 0; i < seq->total; i++) v.push_back(*At(seq, i));
  return v;
}

// The right and bottom edges are inclusive: x 10 with width 20 gives right 29. That is why a width
// is read back elsewhere as right - left + 1.
TrackRect RectOf(const TrackCandidate& c) { return {c.x, c.y, c.x + c.width - 1, c.y + c.width - 1}; }
int32_t CentreX(const TrackCandidate& c) { return c.x + c.width / 2; }
int32_t CentreY(const TrackCandidate& c) { return c.y + c.width / 2; }
// The product is taken in 64 bits because callers multiply areas further, by up to 5.
int64_t Area(const TrackCandidate& c) { return (int64_t)c.width * c.width; }

bool Contains(const TrackRect& r, int32_t x, int32_t y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Exclusion area of a tracked face (already updated) or of the candidate that
// updated it: the rectangle grown by a third of its width towards the chin or
// sideways by the orientation.
TrackRect ExcludeUpdated(const TrackRect& r, int32_t o, bool final_pass) {
  const int32_t g = (r.right - r.left + 1) / 3;
  TrackRect e = r;
  switch (o) {
    case 1: e.bottom += g; break;
    case 2: e.right += g; break;
    case 3: e.left += g; break;
    default:
      if (final_pass) e.top -= g;
      break;
  }
  return e;
}

TrackRect ExcludeMatched(const TrackCandidate& c, int32_t o) {
  const int32_t g = c.width / 3;
  TrackRect e = RectOf(c);
  switch (o) {
    case 1: e.bottom += g; break;
    case 2: e.right += g; break;
    case 3: e.left -= g, e.right += g; break;
    default: break;
  }
  return e;
}

// Matching score of a candidate on a face: its score weighed down by the
// size mismatch.
int32_t MatchScore(const TrackCandidate& c, int32_t face_width) {
  const float d = (float)c.width * (float)c.width / ((float)face_width * (float)face_width) - 1.0f;
  return (int32_t)((float)c.score * (1.0f - d * d / 5.0f));
}

// Candidates of the list update the tracked faces they fall on; returns
// whether any face was matched. Taken candidates are marked.
bool MatchFaces(TrackFaceList* list, TrackState* st, std::vector<TrackCandidate>& cands,
                std::vector<char>& taken, bool final_pass) {
  const int32_t o = st->orientation;
  bool matched = false;
  for (int32_t i = 0; i < list->count; i++) {
    const TrackRect r = list->rect[i];
    const int32_t wf = r.right - r.left + 1;
    TrackRect exclusion;
    bool has_exclusion = false;
    // A face updated by an earlier call keeps its rectangle here and just claims the candidates
    // around it, so repeated detections of it do not become new faces.
    if (list->updated[i]) {
      exclusion = ExcludeUpdated(r, o, final_pass);
      has_exclusion = true;
    } else {
      int32_t best = -1, best_value = 0;
      for (size_t k = 0; k < cands.size(); k++) {
        if (taken[k] || !Contains(r, CentreX(cands[k]), CentreY(cands[k]))) continue;
        // Marked before scoring, so the losers on this face are used up too. They can neither
        // match a later face in the list nor be pushed as unmatched.
        taken[k] = 1;
        const int32_t v = MatchScore(cands[k], wf);
        // Starting from 0 with a strict comparison means a candidate needs a positive score to
        // update the face, and the earlier one wins a tie.
        if (v > best_value) best_value = v, best = (int32_t)k;
      }
      if (best >= 0) {
        TrackCandidate c = cands[best];
        const int64_t fa = (int64_t)wf * wf;
        // Widths that jump too far are not accepted in the final pass. For a face 100 wide,
        // candidates from 71 to 141 wide keep their own size; 70 or 142 takes the branch.
        if (final_pass && (Area(c) > 2 * fa || 2 * Area(c) < fa)) {
          // Keep the candidate's centre at the face's width, inside the frame.
          const int32_t cx = CentreX(c), cy = CentreY(c);
          c.width = wf;
          // Max is applied last, so the left edge is 0 even if the face is wider than the frame. A
          // centre at 10 with width 40 would start at -10 and is moved to 0.
          c.x = Max(Min(cx - wf / 2, st->width - wf), 0);
          c.y = Max(Min(cy - wf / 2, st->height - wf), 0);
        }
        list->missed[i] = 0;
        list->updated[i] = 1;
        list->pose[i] = c.pose;
        // The second hit decides whether a face not yet shown becomes visible. The candidate must
        // be a confirmed pair, or narrow when the orientation is 1. Otherwise hits drops back to
        // 1, so the next match runs the same test again.
        if (++list->hits[i] == 2) {
          list->size_v[i] = list->x_v[i] = list->y_v[i] = 0;
          if (c.count > 1 || (o == 1 && c.width < 25)) list->shown[i] = 1;
          if (!list->shown[i]) list->hits[i] = 1;
        }
        vftShiftHistory(list, i);
        list->rect[i] = RectOf(c);
        exclusion = ExcludeMatched(c, o);
        has_exclusion = true;
        matched = true;
      }
    }
    // A face that got no update excludes nothing beyond the candidates already marked above.
    if (!has_exclusion) continue;
    for (size_t k = 0; k < cands.size(); k++) {
      if (Contains(exclusion, CentreX(cands[k]), CentreY(cands[k]))) taken[k] = 1;
    }
  }
  return matched;
}

// Two candidates belong together when the larger area is under five times the smaller and the
// overlap exceeds half the smaller area. Widths 20 and 44 pass the size test (1936 < 2000), 20 and
// 45 do not (2025).
bool SameGroup(const TrackCandidate& a, const TrackCandidate& b) {
  const int64_t A = Area(a), B = Area(b);
  const int64_t lo = A < B ? A : B, hi = A < B ? B : A;
  return hi < 5 * lo && 2 * vftIntersection(RectOf(a), RectOf(b)) > lo;
}

// Groups the unmatched candidates and admits the best flagged ones while
// the list has room; the flagged rest stays in the sequence. Returns whether
// a face was admitted.
bool GroupAndAdmit(MMemMgr mem, VfSeq* unmatched, TrackFaceList* list, TrackState* st,
                   bool final_pass) {
  std::vector<TrackCandidate> c = Elements(unmatched);
  const size_t n = c.size();
  std::vector<size_t> group(n);
  for (size_t i = 0; i < n; i++) group[i] = i;
  // Finds the representative of a group and shortens the path on the way, so later lookups take
  // fewer steps.
  auto root = [&](size_t i) {
    while (group[i] != i) i = group[i] = group[group[i]];
    return i;
  };
  // Joining is transitive: if a overlaps b and b overlaps c, all three form one group even when a
  // and c do not touch.
  for (size_t i = 0; i < n; i++)
    for (size_t j = i + 1; j < n; j++)
      if (SameGroup(c[i], c[j])) group[root(j)] = root(i);
  const int32_t o = st->orientation;
  // Indexed by group representative. Entries of other members stay -1 and are skipped when the
  // survivors are collected.
  std::vector<long> best(n, -1);
  for (size_t i = 0; i < n; i++) {
    const size_t g = root(i);
    if (best[g] < 0) {
      best[g] = (long)i;
      continue;
    }
    const TrackCandidate& b = c[(size_t)best[g]];
    // With equal counts, a narrow candidate at orientation 1 replaces the current best whatever
    // its score, so the last such one in the group wins.
    const bool small_upright = o == 1 && c[i].width <= 24;
    if (c[i].count > b.count ||
        (c[i].count == b.count && (small_upright || c[i].score > b.score)))
      best[g] = (long)i;
  }
  std::vector<TrackCandidate> survivors;
  for (size_t g = 0; g < n; g++)
    if (best[g] >= 0) survivors.push_back(c[(size_t)best[g]]);
  std::vector<TrackCandidate> kept;
  for (const TrackCandidate& s : survivors) {
    bool inside_big = false;
    for (const TrackCandidate& t : survivors) {
      const TrackRect ts = RectOf(t), ss = RectOf(s);
      // Drops a survivor lying wholly inside another more than twice as wide. The loop also
      // compares s with itself, which is harmless because an area cannot exceed four times itself.
      if (Area(t) > 4 * Area(s) && ss.left >= ts.left && ss.right <= ts.right &&
          ss.top >= ts.top && ss.bottom <= ts.bottom)
        inside_big = true;
    }
    if (!inside_big) kept.push_back(s);
  }
  // Flag 2 may be admitted now, 1 goes back to the sequence for a later call, and 0 is discarded.
  std::vector<int32_t> flag(kept.size());
  for (size_t k = 0; k < kept.size(); k++) {
    const TrackCandidate& s = kept[k];
    if (o == 1) flag[k] = s.count > 1 || s.width < 25 ? 2 : 1;
    else flag[k] = s.count < 2 ? 1 : 2;
    // Comes after the flag is chosen because it overrides both values: a single weak detection is
    // not carried past the final pass.
    if (final_pass && s.count == 1 && s.score <= 115) flag[k] = 0;
  }
  bool admitted = false;
  while (list->count < st->max_faces) {
    long pick = -1;
    for (size_t k = 0; k < kept.size(); k++) {
      if (flag[k] != 2) continue;
      if (pick < 0) {
        pick = (long)k;
        continue;
      }
      const TrackCandidate& a = kept[k];
      const TrackCandidate& b = kept[(size_t)pick];
      bool better;
      // Priority 0 takes the highest score and 2 the widest. Any other value takes the smallest
      // sum of horizontal and vertical distance to the frame centre, so offsets 30 and 10 (40)
      // beat 25 and 20 (45).
      if (st->priority == 0) better = a.score > b.score;
      else if (st->priority == 2) better = a.width > b.width;
      else
        better = abs(CentreX(a) - st->width / 2) + abs(CentreY(a) - st->height / 2) <
                 abs(CentreX(b) - st->width / 2) + abs(CentreY(b) - st->height / 2);
      if (better) pick = (long)k;
    }
    if (pick < 0) break;
    vftAdmitFace(list, st, kept[(size_t)pick], 1);
    // Must follow vftAdmitFace, which sets dark to 0 and has already raised count, so the new face
    // is at count - 1.
    if (final_pass) list->dark[list->count - 1] = GetHistMode(st, 0, 0, 0);
    flag[(size_t)pick] = 0;
    kept[(size_t)pick].count = -1;  // admitted
    admitted = true;
  }
  // The sequence is rebuilt from the flagged rest, including flag 2 candidates left over when the
  // list filled up. Group losers and admitted candidates are gone, so the next call does not see
  // them again.
  fpvf_vfClearSeq(unmatched);
  for (size_t k = 0; k < kept.size(); k++)
    if (flag[k] > 0) fpvf_vfSeqPush(unmatched, &kept[k], mem);
  return admitted;
}

}  // namespace

extern "C" {

// Appends without testing for room; the caller must check count first, as GroupAndAdmit does
// against max_faces.
void vftAdmitFace(TrackFaceList* list, const TrackState* st, const TrackCandidate& c,
                  int32_t shown) {
  const int32_t i = list->count++;
  list->rect[i] = RectOf(c);
  list->updated[i] = 1;
  list->hits[i] = 1;
  list->missed[i] = 0;
  list->pose[i] = c.pose;
  list->shown[i] = shown;
  list->slot[i] = 0;
  list->dark[i] = 0;
  list->marker1[i] = st->enhanced_frame;
  list->marker2[i] = st->trigger;
  const int32_t cx = CentreX(c), cy = CentreY(c);
  // Each value is entered twice, so the paired entries of a new face show no movement or size
  // change.
  list->history[i] = {cx, cx, cy, cy, c.width, c.width};
}

// The centres may differ by at most a quarter of the larger width on each axis, and the widths by
// less than a factor of 1.5. Widths 40 and 30 pass with offsets up to 10; 40 and 26 fail, since 80
// is not below 78.
int32_t SameFaceCandidates(const TrackCandidate* a, const TrackCandidate* b) {
  const int32_t wmax = Max(a->width, b->width), wmin = Min(a->width, b->width);
  const int32_t dx = abs(CentreX(*a) - CentreX(*b)), dy = abs(CentreY(*a) - CentreY(*b));
  return 4 * dx <= wmax && 4 * dy <= wmax && 2 * wmax < 3 * wmin;
}

// Compares the last element of raw with the older ones, newest first, and stops at the first that
// fits. It returns 1 and fills out when the two form a new pair; on 0, out is left untouched.
int32_t GroupSeqElement(MMemMgr, VfSeq* raw, TrackState* st, TrackCandidate* out) {
  const int32_t n = raw->total;
  if (n < 1) return 0;
  TrackCandidate* newest = At(raw, n - 1);
  for (int32_t j = n - 2; j >= 0; j--) {
    TrackCandidate* e = At(raw, j);
    if (!SameFaceCandidates(newest, e)) continue;
    // The fitting element already belongs to a pair, so this face was confirmed before and is not
    // reported twice.
    if (e->label == -1) return 0;
    // Rounded average of the two: 10 and 13 give (46 + 2) >> 2 = 12.
    out->x = ((newest->x + e->x) * 2 + 2) >> 2;
    out->y = ((newest->y + e->y) * 2 + 2) >> 2;
    out->width = ((newest->width + e->width) * 2 + 2) >> 2;
    out->label = out->width;
    out->score = Max(newest->score, e->score);
    out->pose = e->pose;
    out->count = 2;
    // The mark -1 stops either element from confirming another window and makes PurifyFaceSeqEle
    // drop both.
    newest->label = e->label = -1;
    return 1;
  }
  newest->label = st->label_counter++;
  return 0;
}

// Runs after a new raw detection has been appended. Returns 1 once the face list is full, and 0
// otherwise, including when no pair was formed.
int32_t GroupSeqEleandDataAssociation(MMemMgr mem, VfSeq* raw, VfSeq* confirmed, VfSeq* unmatched,
                                      TrackState* st, TrackFaceList* list, TrackResult* result,
                                      VftResultCallback cb, void* cb_user) {
  TrackCandidate m;
  if (!GroupSeqElement(mem, raw, st, &m)) return 0;
  // Later windows over the confirmed face are skipped.
  int32_t dx, dy, ds;
  TransformImageCoordinatestoDetectionCoordinates(CentreX(m), CentreY(m), m.width, st, &dx, &dy, &ds);
  // The side grows by about 15 percent at each end, and the mask has half the detection
  // resolution. For ds 100 the margin is 14, side is 128 and mh is 32 mask pixels to each side of
  // the centre.
  const int32_t side = ds + 2 * ((307 * ds) / 2048);
  const int32_t mx = dx >> 1, my = dy >> 1, mh = side >> 2;
  VfImage* mask = st->mask;
  for (int32_t y = Max(my - mh, 0); y <= Min(my + mh, mask->height - 1); y++)
    for (int32_t x = Max(mx - mh, 0); x <= Min(mx + mh, mask->width - 1); x++)
      mask->imageData[y * mask->widthStep + x] = 0;
  fpvf_vfClearSeq(confirmed);
  if (!fpvf_vfSeqPush(confirmed, &m, mem)) return 0;
  std::vector<TrackCandidate> cands = Elements(confirmed);
  std::vector<char> taken(cands.size(), 0);
  const bool matched = MatchFaces(list, st, cands, taken, false);
  // Unmatched candidates collect over successive calls, so a candidate held back earlier can still
  // be grouped with this one.
  for (size_t k = 0; k < cands.size(); k++)
    if (!taken[k]) fpvf_vfSeqPush(unmatched, &cands[k], mem);
  bool admitted = false;
  if (list->count < st->max_faces) admitted = GroupAndAdmit(mem, unmatched, list, st, false);
  // callback_done limits this to one early report until it is reset elsewhere. The result is
  // smoothed first, so the callback receives current values.
  if ((matched || admitted) && cb && !st->callback_done) {
    fpvf_vfExpSmooth(result, list, st);
    st->callback_done = 1;
    cb(result, cb_user, st);
  }
  return list->count >= st->max_faces ? 1 : 0;
}

void FinalAssociation(MMemMgr mem, VfSeq* candidates, VfSeq* unmatched, TrackFaceList* list,
                      TrackState* st) {
  std::vector<TrackCandidate> cands = Elements(candidates);
  std::vector<char> taken(cands.size(), 0);
  // Taken before any admission, so the colour tracking below covers just the faces that were
  // already in the list.
  const int32_t before = list->count;
  std::vector<char> was_updated(before);
  for (int32_t i = 0; i < before; i++) was_updated[i] = list->updated[i] != 0;
  MatchFaces(list, st, cands, taken, true);
  for (int32_t i = 0; i < before; i++) {
    // Fallback for faces that no detection updated, neither earlier nor in the matching just done.
    // It runs before new faces are admitted.
    if (!list->updated[i] && !was_updated[i]) vftColourTrackFace(list, st, i);
  }
  for (size_t k = 0; k < cands.size(); k++)
    if (!taken[k]) fpvf_vfSeqPush(unmatched, &cands[k], mem);
  if (list->count < st->max_faces) GroupAndAdmit(mem, unmatched, list, st, true);
  CompactFaceList(list, list->count);
}

// Removes the elements used in pairs and keeps the rest in order. The two sequences must be
// different, since scratch holds the survivors while seq is cleared and refilled.
void PurifyFaceSeqEle(MMemMgr mem, VfSeq* seq, VfSeq* scratch) {
  fpvf_vfClearSeq(scratch);
  for (int32_t i = 0; i < seq->total; i++) {
    TrackCandidate c = *At(seq, i);
    if (c.label == -1) continue;
    // Replaces the counter value set by GroupSeqElement, because PointInCandidates reads label as
    // the height of the rectangle.
    c.label = c.width;
    fpvf_vfSeqPush(scratch, &c, mem);
  }
  fpvf_vfClearSeq(seq);
  for (int32_t i = 0; i < scratch->total; i++) fpvf_vfSeqPush(seq, At(scratch, i), mem);
}

int32_t PointInCandidates(const VfSeq* seq, int32_t p, int32_t shift) {
  // p packs both coordinates, x in the low shift bits and y above them: with shift 10, 3079 is x
  // 7, y 3. The point tested lies 10 further right and down, and must be strictly inside the
  // rectangle.
  const int32_t x = p & ((1 << shift) - 1), y = p >> shift;
  for (int32_t i = 0; i < seq->total; i++) {
    const TrackCandidate* r = At(seq, i);
    if (r->x < x + 10 && x + 10 < r->x + r->width && r->y < y + 10 && y + 10 < r->y + r->label)
      return 1;
  }
  return 0;
}

void FacesToScanLevel(MMemMgr mem, const TrackFaceList* list, VfSeq* seq, TrackState* st,
                      int32_t level_zoom) {
  fpvf_vfClearSeq(seq);
  // Guards the divisions below; the sequence has been cleared already, so the caller gets an empty
  // one.
  if (level_zoom <= 0) return;
  for (int32_t i = 0; i < list->count; i++) {
    const TrackRect& r = list->rect[i];
    int32_t x, y, w;
    TransformImageCoordinatestoDetectionCoordinates(vftCentreX(r), vftCentreY(r),
                                                    r.right - r.left + 1, st, &x, &y, &w);
    // A zoom of 1024 means unchanged size and 2048 halves the values. The product is formed in 64
    // bits so that multiplying by 1024 cannot overflow.
    x = (int32_t)((int64_t)x * 1024 / level_zoom);
    y = (int32_t)((int64_t)y * 1024 / level_zoom);
    w = (int32_t)((int64_t)w * 1024 / level_zoom);
    const TrackCandidate c = {0, 0, x - w / 2, y - w / 2, w, w, 0};
    fpvf_vfSeqPush(seq, &c, mem);
  }
}

}  // extern "C"
