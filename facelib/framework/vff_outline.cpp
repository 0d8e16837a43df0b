/*
 * Finds face outlines, carries them from one frame to the next and converts them to and from
 * grouped feature-point records. The outline step either runs the landmark search on the new frame
 * and spreads its 39 or 10 landmarks over the outline, or moves an old outline over with a frame
 * map. That map has to be built first; the point and rectangle mapping only read it. Both record
 * conversions share the group tables below, and a record's model is recognised by its eight group
 * counts alone. The landmark tracker and its primed flag stay in the context between calls.
 */
#include "vff_outline.h"

#include <stdlib.h>
#include <string.h>

#include "fot_search.h"
#include "fot_tracker.h"

namespace {

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// Group layouts of the feature-point record by outline model.
struct GroupLayout {
  // Each start is the sum of the counts before it and points is the sum of all eight, because the
  // groups are cut from one buffer. In kSixteen, group 6 starts at 2+2+2+2+2+1 = 11 and its 4
  // points end at 15. A changed count must be carried into the later starts and the total.
  int32_t points;
  int32_t count[8];
  int32_t start[8];
};
constexpr GroupLayout kFour = {4, {0, 0, 0, 1, 1, 0, 2, 0}, {0, 0, 0, 0, 1, 2, 2, 4}};
constexpr GroupLayout kSixteen = {15, {2, 2, 2, 2, 2, 1, 4, 0}, {0, 2, 4, 6, 8, 10, 11, 15}};
constexpr GroupLayout kReduced = {22, {2, 3, 3, 4, 4, 2, 4, 0}, {0, 2, 5, 8, 12, 16, 18, 22}};
constexpr GroupLayout kSeven = {32, {2, 3, 3, 4, 4, 2, 7, 7}, {0, 2, 5, 8, 12, 16, 18, 25}};
constexpr GroupLayout kFull = {24, {2, 3, 3, 4, 4, 2, 4, 2}, {0, 2, 5, 8, 12, 16, 18, 22}};

// Outline points of each group point of the 16- and 4-point models (-1: none).
constexpr int32_t kSixteenMap[8][4] = {{12, 13}, {1, 2}, {5, 6}, {0, 3}, {4, 7}, {15}, {8, 9, 10, 11}, {}};
// In both maps the slots left out of the braces hold 0, not -1, and 0 is also a real outline
// point. The readers therefore have to accept 0 only where it is really listed, in group 3.
// Outline point 14 of the 16-point model belongs to no group.
constexpr int32_t kFourMap[8][2] = {{}, {}, {}, {0}, {1}, {}, {2, 3}, {}};

// Outline points of the 95-point groups; a second entry makes a midpoint.
struct FullPoint {
  int32_t a, b;
};
// Groups 6 and 7 have two forms, picked by the count; the other groups accept one count only. Null
// means there is no table for that count, as for the empty group 7 of kReduced, and the callers
// then skip the group.
const FullPoint* FullGroup(int g, int32_t count) {
  static const FullPoint g0[] = {{3, -1}, {15, -1}};
  static const FullPoint g1[] = {{19, -1}, {21, 26}, {24, -1}};
  static const FullPoint g2[] = {{29, -1}, {32, 37}, {34, -1}};
  static const FullPoint g3[] = {{39, -1}, {42, -1}, {45, -1}, {48, -1}};
  static const FullPoint g4[] = {{51, -1}, {54, -1}, {57, -1}, {60, -1}};
  static const FullPoint g5[] = {{67, -1}, {70, -1}};
  static const FullPoint g6a[] = {{75, -1}, {78, -1}, {81, -1}, {84, -1}};
  static const FullPoint g6b[] = {{75, -1}, {77, -1}, {78, -1}, {79, -1}, {81, -1}, {83, -1}, {85, -1}};
  static const FullPoint g7a[] = {{89, -1}, {93, -1}};
  static const FullPoint g7b[] = {{87, -1}, {88, -1}, {89, -1}, {90, -1}, {91, -1}, {92, -1}, {94, -1}};
  switch (g) {
    case 0: return count == 2 ? g0 : nullptr;
    case 1: return count == 3 ? g1 : nullptr;
    case 2: return count == 3 ? g2 : nullptr;
    case 3: return count == 4 ? g3 : nullptr;
    case 4: return count == 4 ? g4 : nullptr;
    case 5: return count == 2 ? g5 : nullptr;
    case 6: return count == 4 ? g6a : count == 7 ? g6b : nullptr;
    default: return count == 2 ? g7a : count == 7 ? g7b : nullptr;
  }
}

bool Counts(const VffFeaturePoints* rec, const int32_t (&want)[8]) {
  for (int g = 0; g < 8; ++g)
    if (rec->group[g].lPointNum != want[g]) return false;
  return true;
}

// Point order of a mirrored 95-point outline: new point i takes old point kMirror[i].
constexpr int32_t kMirror[95] = {
    18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  34, 33, 32, 31, 30,
    29, 38, 37, 36, 35, 24, 23, 22, 21, 20, 19, 28, 27, 26, 25, 57, 56, 55, 54, 53, 52, 51, 62, 61,
    60, 59, 58, 45, 44, 43, 42, 41, 40, 39, 50, 49, 48, 47, 46, 74, 73, 72, 71, 70, 69, 68, 67, 66,
    65, 64, 63, 81, 80, 79, 78, 77, 76, 75, 86, 85, 84, 83, 82, 91, 90, 89, 88, 87, 94, 93, 92};

// Outline point of each landmark of the 39-point model.
constexpr int32_t kFullLandmarks[][2] = {
    {0, 0},   {3, 1},   {6, 2},   {9, 3},   {12, 4},  {15, 5},  {18, 6},  {39, 7},  {41, 8},  {42, 9},  {43, 10},
    {45, 11}, {47, 12}, {48, 13}, {49, 14}, {51, 15}, {53, 16}, {54, 17}, {55, 18}, {57, 19}, {59, 20}, {60, 21},
    {61, 22}, {67, 23}, {70, 24}, {75, 25}, {77, 26}, {78, 27}, {79, 28}, {81, 29}, {83, 30}, {84, 31}, {85, 32},
    {87, 25}, {88, 33}, {89, 34}, {90, 35}, {91, 29}, {92, 36}, {93, 37}, {94, 38}};

}  // namespace

extern "C" {

int32_t vffMakeFrameMap(const VffContext* h, int32_t prevW, int32_t prevH, int32_t w, int32_t hh, VffFrameMap* m) {
  // The angle is snapped to a quarter turn, so c and s are exact integers: 45 to 134 counts as 90.
  // Values below 45, negative ones included, and values above 314 mean no turn.
  const int32_t d = h->lVideoImageDiff;
  int32_t c = 1, s = 0;
  if (d <= 44) {
  } else if (d <= 134) {
    c = 0, s = 1;
  } else if (d <= 224) {
    c = -1, s = 0;
  } else if (d <= 314) {
    c = 0, s = -1;
  }
  *m = VffFrameMap{};
  m->c = c;
  m->s = s;
  m->srcW = prevW;
  m->srcH = prevH;
  m->flipped = h->bFlipped;
  m->vertical = h->bVertical;
  // A quarter turn swaps the sides: a 640x480 previous frame at 90 gives rollW = |0 - 480| = 480
  // and rollH = 640. The offsets are turned the same way but not scaled.
  const int32_t rollW = Abs(prevW * c - prevH * s), rollH = Abs(prevW * s + prevH * c);
  m->rollOffsetX = Abs(h->lOffsetX * c - h->lOffsetY * s);
  m->rollOffsetY = Abs(h->lOffsetX * s + h->lOffsetY * c);
  vffJPrintf("lRollW = %d, lRollH=%d\n", rollW, rollH);
  vffJPrintf("lOffsetX=%d, lOffsetY=%d, lRollOffsetX=%d, lRollOffsetY=%d\n", h->lOffsetX, h->lOffsetY,
             m->rollOffsetX, m->rollOffsetY);
  if (rollW == 0 || rollH == 0) return VFF_ERR_GENERAL;
  // Fits the turned frame into the new one with its proportions kept, comparing cross products in
  // 64 bits. For 480x640 into 720x1280, a = 460800 and b = 614400, so the width rules: tunedW =
  // 720, tunedH = 460800 / 480 = 960 and f = 1.5.
  const int64_t a = int64_t{w} * rollH, b = int64_t{hh} * rollW;
  if (a <= b) {
    m->tunedW = w;
    m->tunedH = static_cast<int32_t>(a / rollW);
    // The scaled side must come out whole. Fitting 640x480 into 101x100 would need a height of
    // 48480 / 640 = 75.75, so it is refused, with f still 0.
    if (int64_t{m->tunedH} * rollW != a) return VFF_ERR_SIZE;
  } else {
    m->tunedH = hh;
    m->tunedW = static_cast<int32_t>(b / rollH);
    if (int64_t{m->tunedW} * rollH != b) return VFF_ERR_SIZE;
  }
  vffJPrintf("Tuned: lSrcW = %d, lSrcH=%d\n", m->tunedW, m->tunedH);
  m->f = static_cast<float>(m->tunedW) / static_cast<float>(rollW);
  return 0;
}

// Turns and scales about the frame centres, cutting fractions toward zero. With 640x480 mapped at
// 90 to a tuned 720x960 and f = 1.5, the point (420, 240) is 100 right of the centre and lands at
// (360, 480 + 150) = (360, 630). Mirroring and the roll offsets are left to the callers.
Point vffMapPoint(const VffFrameMap* m, int32_t x, int32_t y) {
  const float fx = static_cast<float>(x - m->srcW / 2), fy = static_cast<float>(y - m->srcH / 2);
  Point p;
  p.x = m->tunedW / 2 + static_cast<int32_t>(m->f * fx * m->c - m->f * fy * m->s);
  p.y = m->tunedH / 2 + static_cast<int32_t>(m->f * fy * m->c + m->f * fx * m->s);
  return p;
}

void vffMapFaces(const VffFrameMap* m, Rect* rects, int32_t* codes, int32_t n, int32_t d) {
  // Row is the quarter turn, column the old code minus 1. The ranges for d repeat those of
  // vffMakeFrameMap and must stay equal to them, or rectangles and codes would turn by different
  // amounts.
  static const int32_t kTurn[4][4] = {{1, 2, 3, 4}, {3, 1, 4, 2}, {4, 3, 2, 1}, {2, 4, 1, 3}};
  const int turn = d >= 45 && d <= 134 ? 1 : d >= 135 && d <= 224 ? 2 : d >= 225 && d <= 314 ? 3 : 0;
  for (int32_t i = 0; i < n; ++i) {
    Rect& r = rects[i];
    const Point a = vffMapPoint(m, r.left, r.top), b = vffMapPoint(m, r.right, r.bottom);
    // A turn can swap which corner is the upper left, so the edges are sorted again.
    r = Rect{a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y};
    // A code outside 1 to 4 becomes 0, which _VFFTrackOutline answers with VFF_ERR_OUTLINE_ORIENT.
    int32_t code = codes[i] >= 1 && codes[i] <= 4 ? kTurn[turn][codes[i] - 1] : 0;
    if (m->flipped && m->vertical) {
      const int32_t t = m->tunedH - r.bottom, bt = m->tunedH - r.top;
      r.top = t;
      r.bottom = bt;
      code = code == 1 ? 4 : code == 4 ? 1 : code;
    } else if (m->flipped) {
      // Mirroring exchanges the two edges, so both are computed before either is stored: with
      // tunedW = 720, left 100 and right 300 become 420 and 620. It uses the tuned size, which
      // does not contain the roll offsets, so those are added afterwards.
      const int32_t l = m->tunedW - r.right, rt = m->tunedW - r.left;
      r.left = l;
      r.right = rt;
      code = code == 2 ? 3 : code == 3 ? 2 : code;
    }
    r.left += m->rollOffsetX;
    r.right += m->rollOffsetX;
    r.top += m->rollOffsetY;
    r.bottom += m->rollOffsetY;
    codes[i] = code;
  }
}

int32_t _VFFTrackOutline(VffContext* h, const VSVL_OFFSCREEN* frame, const Rect* rects, const int32_t* orients,
                         int32_t n, VffOutline* outlines, VffOutline* backups, int32_t tracking) {
  // The limit of two faces comes from the fixed arrays below: boxes, codes and landmarks have room
  // for no more.
  if (!frame || !rects || !outlines || n < 1 || n > 2) return VFF_ERR_PARAM;
  FotFaceBox boxes[2];
  int32_t codes[2];
  for (int32_t i = 0; i < n; ++i) {
    if (orients[i] < 1 || orients[i] > 4) return VFF_ERR_OUTLINE_ORIENT;
    boxes[i] = FotFaceBox{rects[i].left, rects[i].top, rects[i].right - rects[i].left, rects[i].bottom - rects[i].top};
    codes[i] = orients[i];
    if (outlines[i].lPointNum != 95 && outlines[i].lPointNum != 16) return VFF_ERR_OUTLINE_COUNT;
  }
  // The first outline picks the landmark model for the whole call, 39 points for a 95-point
  // outline and 10 for a 16-point one.
  const int32_t full = outlines[0].lPointNum == 95 ? 1 : 0;
  if (!h->hLandmark) h->hLandmark = fot_create(h->hMem);
  const FotFrame ff{frame->u32PixelFormat, frame->ppu8Plane[0], frame->i32Width, frame->i32Height,
                    frame->pi32Pitch[0]};
  const FotFaceList faces{boxes, n, codes};
  int32_t landmarks[2 * 39 * 2];
  memset(landmarks, 0, sizeof landmarks);
  const uint32_t t0 = vffJGetCurrentTime();
  const VSVL_OFFSCREEN& prev = h->imgPrevious;
  if (tracking && h->bLandmarkPrimed) {
    const int32_t r = fot_search(h->hMem, h->hLandmark, &ff, &faces, 1, full, landmarks);
    if (r != 0) {
      // After a failed follow-up the flag is dropped, so the next tracking call starts again with
      // the two-pass search. The outlines have not been touched yet.
      h->bLandmarkPrimed = 0;
      return r;
    }
    vffJPrintf("fot_search OK! pts=%d, time=%dms\n", full ? 39 : 10, static_cast<int32_t>(vffJGetCurrentTime() - t0));
  } else if (tracking) {
    // A video frame without faces followed so far: search them from the image model
    // and keep the tracker, so that the next frame follows them.
    vffJPrintf("Detect image outline from image model!\n");
    int32_t r = fot_search(h->hMem, h->hLandmark, &ff, &faces, 0, full, landmarks);
    // The second pass runs only when the first succeeded, and writes to the same landmark buffer.
    if (r == 0) r = fot_search(h->hMem, h->hLandmark, &ff, &faces, 2, full, landmarks);
    if (r != 0) return r;
    h->bLandmarkPrimed = 1;
    vffJPrintf("fot_search twice OK! pts=%d, time=%dms\n", full ? 39 : 10,
               static_cast<int32_t>(vffJGetCurrentTime() - t0));
  } else if (prev.u32PixelFormat && prev.i32Width > 0 && prev.i32Height > 0 && h->lVideoImageDiff >= 0) {
    vffJPrintf("Detect image outline from trace points!\n");
    VffOutline& o = outlines[0];
    if (o.lPointNum != 95 && o.lPointNum != 16) return VFF_ERR_OUTLINE_COUNT;
    VffFrameMap m;
    const int32_t r = vffMakeFrameMap(h, prev.i32Width, prev.i32Height, frame->i32Width, frame->i32Height, &m);
    if (r != 0) return r;
    Point mapped[95];
    for (int i = 0; i < 95; ++i) {
      mapped[i] = vffMapPoint(&m, o.pt[i].x, o.pt[i].y);
      if (m.flipped) {
        if (m.vertical) {
          mapped[i].y = m.tunedH - mapped[i].y;
        } else {
          mapped[i].x = m.tunedW - mapped[i].x;
        }
      }
    }
    for (int i = 0; i < 95; ++i) {
      // A reflection also swaps the sides of the face, so the points are renumbered: new point 0
      // takes mapped point 18, and the reverse. Reading from the separate mapped array lets o.pt
      // be overwritten in place.
      const Point& p = m.flipped ? mapped[kMirror[i]] : mapped[i];
      o.pt[i] = Point{p.x + m.rollOffsetX, p.y + m.rollOffsetY};
    }
    o.lPointNum = 95;
    if (backups) backups[0] = o;
    return VFF_ERR_OUTLINE_COUNT;
  } else {
    vffJPrintf("Detect image outline from image model!\n");
    int32_t r = fot_search(h->hMem, h->hLandmark, &ff, &faces, 0, full, landmarks);
    if (r == 0) r = fot_search(h->hMem, h->hLandmark, &ff, &faces, 2, full, landmarks);
    // Released before r is looked at, so a failed search gives up the tracker too. With the flag
    // cleared, a later tracking call begins with the two-pass search.
    fot_release(h->hMem, &h->hLandmark);
    h->bLandmarkPrimed = 0;
    if (r != 0) return r;
    vffJPrintf("fot_search twice OK! pts=%d, time=%dms\n", full ? 39 : 10,
               static_cast<int32_t>(vffJGetCurrentTime() - t0));
  }
  // Counted in int32_t, two per landmark: the second face starts at 78 with the 39-point model and
  // at 20 with the other.
  const int32_t stride = 2 * (full ? 39 : 10);
  const int32_t W = frame->i32Width, H = frame->i32Height;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t* L = landmarks + i * stride;
    VffOutline& o = outlines[i];
    if (backups) backups[i] = o;
    const int32_t count = o.lPointNum;
    // The backup has to be taken before this wipe. Outline points without a landmark stay at (0,
    // 0), such as 1, 2, 5 and 6 in the 16-point model.
    memset(&o, 0, sizeof o);
    o.lPointNum = count;
    auto lm = [L](int k) { return Point{L[2 * k], L[2 * k + 1]}; };
    if (full) {
      for (const auto& e : kFullLandmarks) o.pt[e[0]] = lm(e[1]);
    } else {
      const Point l0 = lm(0), l3 = lm(3), l4 = lm(4), l5 = lm(5), l6 = lm(6), l7 = lm(7), l8 = lm(8), l9 = lm(9);
      o.pt[0] = l0;
      o.pt[3] = lm(1);
      o.pt[4] = lm(2);
      o.pt[7] = l3;
      o.pt[8] = l6;
      o.pt[9] = l7;
      o.pt[10] = l8;
      o.pt[11] = l9;
      // Points 12 and 13 have no landmark: each is the middle of two landmarks pushed sideways by
      // a quarter of their distance. With l0 = (100, 100) and l6 = (140, 180), the middle (120,
      // 140) becomes (120 - 20, 140 + 10) = (100, 150). Point 14 is l7 reflected through l9.
      o.pt[12] = Point{(l0.x + l6.x) / 2 + (l0.y - l6.y) / 4, (l0.y + l6.y) / 2 - (l0.x - l6.x) / 4};
      o.pt[13] = Point{(l8.x + l3.x) / 2 - (l3.y - l8.y) / 4, (l8.y + l3.y) / 2 + (l3.x - l8.x) / 4};
      o.pt[14] = Point{2 * l9.x - l7.x, 2 * l9.y - l7.y};
      o.pt[15] = Point{(l4.x + l5.x) / 2, (l4.y + l5.y) / 2};
    }
    // Search results and the derived points can fall outside the frame, so every coordinate is
    // held to 0 through size - 1.
    for (Point& p : o.pt) {
      p.x = W <= 1 ? 0 : p.x < 0 ? 0 : p.x > W - 1 ? W - 1 : p.x;
      p.y = H <= 1 ? 0 : p.y < 0 ? 0 : p.y > H - 1 ? H - 1 : p.y;
    }
  }
  return 0;
}

int32_t vffAllocFeaturePoints(MMemMgr hMem, VffFeaturePoints* rec, uint32_t eModel) {
  memset(rec, 0, sizeof *rec);
  const uint32_t model = eModel & 0xF;
  // The low four bits choose the model, and 0x20 wins over 0x10. Other models return 0 with an
  // empty record, so success does not imply that there is a buffer.
  const GroupLayout* l = model == 3   ? &kFour
                         : model == 1 ? &kSixteen
                         : model == 0 ? ((eModel & 0x20) ? &kReduced : (eModel & 0x10) ? &kSeven : &kFull)
                                      : nullptr;
  if (!l) return 0;
  auto* buf = static_cast<Point*>(MMemAlloc(hMem, static_cast<uint32_t>(sizeof(Point) * l->points)));
  if (!buf) return VFF_ERR_NO_MEMORY;
  memset(buf, 0, sizeof(Point) * l->points);
  for (int g = 0; g < 8; ++g) {
    // One allocation serves all groups. Group 0 starts at offset 0 in every layout, so its pPoints
    // is the address of the allocation, even in kFour where the group has no points.
    rec->group[g].pPoints = buf + l->start[g];
    rec->group[g].lPointNum = l->count[g];
  }
  return 0;
}

void vffFillFeaturePoints(VffFeaturePoints* rec, const VffOutline* o) {
  for (int g = 0; g < 8; ++g) {
    VffPointGroup& grp = rec->group[g];
    for (int32_t k = 0; k < grp.lPointNum; ++k) {
      int32_t a = -1, b = -1;
      if (o->lPointNum == 4) {
        a = k < 2 ? kFourMap[g][k] : -1;
        if (a == 0 && !(g == 3 || (g == 6 && k == 0))) a = -1;
      } else if (o->lPointNum == 16) {
        a = k < 4 ? kSixteenMap[g][k] : -1;
        if (a == 0 && !(g == 3 && k == 0)) a = -1;
      } else if (const FullPoint* fp = FullGroup(g, grp.lPointNum)) {
        a = fp[k].a;
        b = fp[k].b;
      }
      // Slots without an outline point are left as they were, which is zero after
      // vffAllocFeaturePoints.
      if (a < 0) continue;
      grp.pPoints[k] = b < 0 ? o->pt[a] : Point{(o->pt[a].x + o->pt[b].x) / 2, (o->pt[a].y + o->pt[b].y) / 2};
    }
  }
}

void _VFFPointsToOutline(const VffFeaturePoints* rec, VffOutline* out) {
  static const int32_t kNone[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (Counts(rec, kNone)) {
    out->lPointNum = 0;
    return;
  }
  if (Counts(rec, kSixteen.count)) {
    for (int g = 0; g < 8; ++g)
      for (int32_t k = 0; k < rec->group[g].lPointNum; ++k) {
        const int32_t a = kSixteenMap[g][k];
        // The test on 0 keeps unlisted map slots from overwriting outline point 0. Point 14 is in
        // no group and keeps its old value.
        if (a != 0 || (g == 3 && k == 0)) out->pt[a] = rec->group[g].pPoints[k];
      }
    out->lPointNum = 16;
    return;
  }
  if (Counts(rec, kFour.count)) {
    out->pt[0] = rec->group[3].pPoints[0];
    out->pt[1] = rec->group[4].pPoints[0];
    out->pt[2] = rec->group[6].pPoints[0];
    out->pt[3] = rec->group[6].pPoints[1];
    out->lPointNum = 4;
    return;
  }
  for (int g = 0; g < 8; ++g) {
    const FullPoint* fp = FullGroup(g, rec->group[g].lPointNum);
    if (!fp || !rec->group[g].pPoints) continue;
    for (int32_t k = 0; k < rec->group[g].lPointNum; ++k) {
      out->pt[fp[k].a] = rec->group[g].pPoints[k];
      // A midpoint cannot be split again, so both source points receive it: slot 1 of group 1 goes
      // to points 21 and 26. Outline points outside the tables keep their old values.
      if (fp[k].b >= 0) out->pt[fp[k].b] = rec->group[g].pPoints[k];
    }
  }
  out->lPointNum = 95;
}

}  // extern "C"
