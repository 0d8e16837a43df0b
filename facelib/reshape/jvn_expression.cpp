// Smile, cheek-lift and T-zone regions. Divisions truncate towards zero.
#include "jvn_expression.h"

#include <algorithm>

#include "jvn_math.h"

namespace {

// Thirty per cent of d in Q15 (9830 / 32768), rounded to nearest: a span of 130 gives (1277900 +
// 16384) >> 15 = 39.
int32_t SpanFraction(int32_t d) { return (d * 9830 + 16384) >> 15; }

// Each mean height is rounded half up before the subtraction: heights 200, 201 and 330, 330 give
// 330 - 201 = 129.
int32_t EyeMouthSpan(const Point* p) {
  return ((p[2].y + p[3].y + 1) >> 1) - ((p[0].y + p[1].y + 1) >> 1);
}

int32_t Min3(int32_t a, int32_t b, int32_t c) { return std::min(a, std::min(b, c)); }
int32_t Max3(int32_t a, int32_t b, int32_t c) { return std::max(a, std::max(b, c)); }

// Links a zeroed region at the tail, so regions keep the order they were built in. The link is
// made before the caller fills the region, so if a later pair fails, the partly built region is
// still reachable and jvnReleaseExpRegion frees it.
JvnExpRegion* AppendRegion(MMemMgr mm, JvnFaceParams* record) {
  auto* r = static_cast<JvnExpRegion*>(MMemAlloc(mm, sizeof(JvnExpRegion)));
  if (!r) return nullptr;
  *r = JvnExpRegion{};
  JvnExpRegion** tail = &record->regions;
  while (*tail) tail = &(*tail)->next;
  *tail = r;
  return r;
}

void SetRect(JvnExpRegion* r, const Rect& rc) {
  r->left = rc.left, r->top = rc.top, r->right = rc.right, r->bottom = rc.bottom;
}

// A pair that cannot be allocated fails the whole call with 4: a region missing
// some of its pairs would warp the face lopsidedly.
#define JVN_TRY(call)                    \
  do {                                   \
    if ((call) != JVN_OK) return JVN_ERR_NO_MEMORY; \
  } while (0)

int32_t Smile(MMemMgr mm, JvnFaceParams* rec, const Point* p) {
  JvnExpRegion* r = AppendRegion(mm, rec);
  if (!r) return JVN_ERR_NO_MEMORY;
  Rect rc;
  jvnGetExpRegionRect(rec, p, 3, &rc);
  SetRect(r, rc);
  // s is a sixth of spanFraction2 scaled by strength: 10922 is a third in Q15 and the last / 2
  // halves it. The product needs 64 bits: spanFraction2 39 and strength 32700 make about 13.9
  // billion, and s = 13 / 2 = 6.
  const int64_t a = int64_t{rec->spanFraction2} * 10922;
  const int32_t s = static_cast<int32_t>((((a * rec->strength) >> 15) + 16384) >> 15) / 2;
  JVN_TRY(jvnAddPointPair(mm, &r->points, p[2].x, p[2].y, p[2].x - s, p[2].y - s));
  JVN_TRY(jvnAddPointPair(mm, &r->points, p[3].x, p[3].y, p[3].x + s, p[3].y - s));
  return JVN_OK;
}

// One cheek: outer contour slot, inner nose-wing slot, eye slot and mouth corner;
// sign +1 for the left cheek (region code 6), -1 for the right (code 7).
int32_t Cheek(MMemMgr mm, JvnFaceParams* rec, Point* p, int32_t outer, int32_t inner, int32_t eye, int32_t corner,
              int32_t sign, int32_t h) {
  JvnExpRegion* r = AppendRegion(mm, rec);
  if (!r) return JVN_ERR_NO_MEMORY;
  // The sign makes w positive on either side when the outer slot lies further out, and later turns
  // offsets inwards. Outer 225 with inner 270 on the left and outer 415 with inner 370 on the
  // right both give 45.
  const int32_t w = sign * (p[inner].x - p[outer].x);
  const int32_t yc = (p[eye].y + p[inner].y) / 2;
  const int32_t saved = p[outer].y;
  // jvnGetExpRegionRect reads the contour height from the array, so the slot holds yc for that one
  // call. The array belongs to the caller: a return added before the restore would leave it
  // changed.
  p[outer].y = yc;
  Rect rc;
  jvnGetExpRegionRect(rec, p, sign > 0 ? 6 : 7, &rc);
  p[outer].y = saved;
  SetRect(r, rc);
  // A third of the way from yc to the mouth corner: 290 and 330 give 303. The line at this height
  // rises by h, the two points at yc by half of it.
  const int32_t yl = yc + (p[corner].y - yc) / 3;
  const int32_t x0 = p[outer].x;
  const int32_t src[4] = {x0 + sign * (w / 4), yl, x0 + sign * (3 * w / 4), yl};
  const int32_t dst[4] = {src[0], yl - h, src[2], yl - h};
  JVN_TRY(jvnAddLinePair(mm, &r->lines, src, dst));
  JVN_TRY(jvnAddPointPair(mm, &r->points, x0 + sign * (w / 8), yc, x0 + sign * (w / 8), yc - h / 2));
  const int32_t xi = p[inner].x - sign * (w / 8);
  JVN_TRY(jvnAddPointPair(mm, &r->points, xi, yc, xi, yc - h / 2));
  return JVN_OK;
}

int32_t CheekLift(MMemMgr mm, JvnFaceParams* rec, Point* p) {
  // 655360 is 20 x 32768, so h is a twentieth of the span times the Q15 strength: 32700 x 130 /
  // 655360 = 6. The floor below keeps a lift of 2 even at strength 0.
  int32_t h = static_cast<int32_t>(static_cast<uint32_t>(rec->strength) * static_cast<uint32_t>(rec->eyeMouthSpan)) /
              655360;
  h = std::max(h, 2);
  const int32_t rc = Cheek(mm, rec, p, 16, 14, 12, 2, 1, h);
  return rc != JVN_OK ? rc : Cheek(mm, rec, p, 17, 15, 13, 3, -1, h);
}

void ClampAndRound(const JvnFaceParams* rec, Rect* rc) {
  if (rc->right < rc->left) rc->right = rc->left + 1;
  if (rc->bottom < rc->top) rc->bottom = rc->top + 1;
  // std::clamp needs a lower bound that is not above the upper one, so an inverted clip collapses
  // to its left or top edge.
  rc->left = std::clamp(rc->left, rec->clipLeft, std::max(rec->clipLeft, rec->clipRight));
  rc->right = std::clamp(rc->right, rec->clipLeft, std::max(rec->clipLeft, rec->clipRight));
  rc->top = std::clamp(rc->top, rec->clipTop, std::max(rec->clipTop, rec->clipBottom));
  rc->bottom = std::clamp(rc->bottom, rec->clipTop, std::max(rec->clipTop, rec->clipBottom));
  // Left and top round up to even, right and bottom down, so a one-pixel side can end empty: 60 to
  // 61 becomes 60 to 60.
  rc->left = (rc->left + 1) & ~1;
  rc->top = (rc->top + 1) & ~1;
  rc->right &= ~1;
  rc->bottom &= ~1;
}

int32_t TZone(MMemMgr mm, JvnFaceParams* rec, const Point* p) {
  JvnExpRegion* r = AppendRegion(mm, rec);
  if (!r) return JVN_ERR_NO_MEMORY;
  const int32_t W = std::max(1, p[15].x - p[14].x), H = std::max(1, p[14].y - p[12].y);
  Rect rc{std::min(p[6].x, p[14].x) - W / 2, std::min(p[5].y, p[9].y) - W / 2,
          std::max(p[7].x, p[15].x) + W / 2, std::min(std::max(p[14].y, p[15].y) + W / 2, p[10].y)};
  ClampAndRound(rec, &rc);
  SetRect(r, rc);
  // c is just under half the distance between slots 12 and 13, which keeps the two middle columns
  // apart: 300 and 340 give c = 17 and columns 317 and 323.
  const int32_t a = (p[13].x - p[12].x) / 8, b = (p[23].x - p[20].x) / 8, c = 7 * (p[13].x - p[12].x) / 16;
  const int32_t g = ((p[23].x - p[20].x) / 6) / 2, k = (p[23].x - p[20].x) / 12;
  const Point v[24] = {
      {p[9].x + (p[8].x - p[9].x) / 3, (3 * p[9].y + p[7].y) / 4},
      {(3 * p[23].x + p[9].x) / 4, (p[7].y + p[9].y) / 2},
      {p[23].x - b, p[23].y},
      {(p[23].x + p[13].x) / 2 - a, (p[13].y + p[23].y) / 2},
      {p[13].x - a, p[13].y},
      {p[13].x, (3 * p[13].y + p[15].y) / 4},
      {(p[15].x + p[13].x) / 2, (p[15].y + p[13].y) / 2},
      {(3 * p[13].x + p[23].x) / 4, (3 * p[13].y + p[23].y) / 4},
      {p[13].x + g, (p[13].y + 15 * p[23].y) / 16},
      {p[5].x - (p[6].x - p[4].x) / 3, (p[6].y + 3 * p[5].y) / 4},
      {p[12].x - k, (15 * p[20].y + p[12].y) / 16},
      {(3 * p[12].x + p[20].x) / 4, (3 * p[12].y + p[20].y) / 4},
      {(p[14].x + p[12].x) / 2, (p[14].y + p[12].y) / 2},
      {p[12].x, (3 * p[12].y + p[14].y) / 4},
      {p[12].x + a, p[12].y},
      {(p[12].x + p[20].x) / 2 + a, (p[12].y + p[20].y) / 2},
      {p[20].x + b, p[20].y},
      {(3 * p[20].x + p[5].x) / 4, (p[6].y + p[5].y) / 2},
      {(p[20].x + p[23].x) / 2 - 1, p[20].y},
      {p[12].x + c, p[12].y},
      {p[12].x + c, p[14].y - H / 5},
      {p[13].x - c, p[15].y - H / 5},
      {p[13].x - c, p[13].y},
      {(p[20].x + p[23].x) / 2 + 1, p[23].y},
  };
  // Source and target are the same point, so these pairs ask for no movement.
  for (const Point& q : v) JVN_TRY(jvnAddPointPair(mm, &r->points, q.x, q.y, q.x, q.y));
  return JVN_OK;
}

}  // namespace

extern "C" {

// Leaves regions untouched, so the record must come in with a null list for AppendRegion to walk.
// Only the pointer to the points is kept: the array must outlive the jvnGetExpression calls.
// pointCount is merely stored; the builders read fixed slots, up to 23 for the T-zone.
void jvnInitFaceParams(JvnFaceParams* rec, int32_t pointCount, Point* p, int32_t intensity, const Rect* clip) {
  rec->points = p;
  rec->pointCount = pointCount;
  const int32_t d = EyeMouthSpan(p);
  rec->eyeMouthSpan = d;
  rec->spanFraction1 = rec->spanFraction2 = SpanFraction(d);
  rec->mouthWidth = p[3].x - p[2].x;
  rec->span06 = p[6].x - p[0].x;
  rec->span71 = p[1].x - p[7].x;
  rec->span45 = p[5].x - p[4].x;
  rec->span98 = p[8].x - p[9].x;
  rec->clipLeft = clip->left, rec->clipTop = clip->top, rec->clipRight = clip->right, rec->clipBottom = clip->bottom;
  const int32_t doubled = static_cast<int32_t>(2.0 * intensity);
  rec->strength = JVN_Divide(doubled * 32768, 3276800);
}

void jvnGetExpRegionRect(JvnFaceParams* rec, const Point* p, int32_t code, Rect* out) {
  Rect rc{rec->clipLeft, rec->clipTop, rec->clipRight, rec->clipBottom};
  if (code == 3) {
    const int32_t xmin = std::min(Min3(p[2].x, p[3].x, p[10].x), p[11].x);
    const int32_t xmax = std::max(Max3(p[2].x, p[3].x, p[10].x), p[11].x);
    const int32_t m = (xmax - xmin + 1) >> 2;
    const int32_t t = SpanFraction(EyeMouthSpan(p));
    rc = Rect{xmin - m, std::min(Min3(p[2].y, p[3].y, p[10].y), p[11].y) - t, xmax + m,
              std::max(Max3(p[2].y, p[3].y, p[10].y), p[11].y) + t};
  } else if (code == 6 || code == 7) {
    const int32_t corner = code == 6 ? 2 : 3, low = code == 6 ? 16 : 17, mid = code == 6 ? 14 : 15;
    const int32_t xmin = Min3(p[corner].x, p[low].x, p[mid].x), xmax = Max3(p[corner].x, p[low].x, p[mid].x);
    const int32_t m = ((xmax - xmin + 1) / 2) / 3;
    // The height of the low slot counts here: Cheek has set it to yc, so e is the drop from yc to
    // the mouth corner.
    const int32_t e = p[corner].y - p[low].y;
    // Both codes average the same slots 12 to 15, so before the final rounding the left rectangle
    // is cut at the very line where the right one may begin.
    const int32_t noseX = (p[mid].x + p[code == 6 ? 12 : 13].x + p[code == 6 ? 13 : 12].x +
                           p[code == 6 ? 15 : 14].x + 2) / 4;
    const int32_t eyeY = code == 6 ? (p[0].y + p[6].y) / 2 : (p[1].y + p[7].y) / 2;
    rc.left = code == 6 ? xmin - m : std::max(xmin - m, noseX);
    rc.right = code == 6 ? std::min(xmax + m, noseX) : xmax + m;
    rc.top = std::max(eyeY, Min3(p[corner].y, p[low].y, p[mid].y) - e);
    rc.bottom = std::min(p[corner].y, Max3(p[corner].y, p[low].y, p[mid].y) + e / 3);
    // The cheek regions widen the clip rectangle to hold themselves.
    rec->clipLeft = std::min(rec->clipLeft, rc.left);
    // The wider clip stays in the record, so regions built later are clamped to it too, and the
    // order of calls can change their rectangles.
    rec->clipTop = std::min(rec->clipTop, rc.top);
    rec->clipRight = std::max(rec->clipRight, rc.right);
    rec->clipBottom = std::max(rec->clipBottom, rc.bottom);
  }
  ClampAndRound(rec, &rc);
  *out = rc;
}

// Pushes at the front, so a list reads newest first. If the allocation fails, the list is
// unchanged.
int32_t jvnAddPointPair(MMemMgr mm, JvnRegionPointPair** list, int32_t sx, int32_t sy, int32_t tx, int32_t ty) {
  auto* p = static_cast<JvnRegionPointPair*>(MMemAlloc(mm, sizeof(JvnRegionPointPair)));
  if (!p) return JVN_ERR_NO_MEMORY;
  *p = JvnRegionPointPair{sx, sy, tx, ty, *list};
  *list = p;
  return JVN_OK;
}

int32_t jvnAddLinePair(MMemMgr mm, JvnRegionLinePair** list, const int32_t source[4], const int32_t target[4]) {
  auto* l = static_cast<JvnRegionLinePair*>(MMemAlloc(mm, sizeof(JvnRegionLinePair)));
  if (!l) return JVN_ERR_NO_MEMORY;
  *l = JvnRegionLinePair{{source[0], source[1], source[2], source[3]},
                         {target[0], target[1], target[2], target[3]},
                         *list};
  *list = l;
  return JVN_OK;
}

// Only feature 3 looks at the switches; with its switch off it succeeds and adds nothing. After an
// error, regions already linked stay on the record until they are released.
int32_t jvnGetExpression(MMemMgr mm, JvnFaceParams* record, int32_t feature, const int32_t switches[3]) {
  Point* p = record->points;
  switch (feature) {
    case 3:
      return switches[2] ? Smile(mm, record, p) : JVN_OK;
    case 4:
      return CheekLift(mm, record, p);
    case 5:
      return TZone(mm, record, p);
    default:
      return JVN_ERR_UNSUPPORTED;
  }
}

// Each next pointer is read before its node is freed. The list head is cleared at the end, so a
// second call finds nothing to free.
void jvnReleaseExpRegion(MMemMgr mm, JvnFaceParams* record) {
  if (!record) return;
  for (JvnExpRegion* r = record->regions; r;) {
    for (JvnRegionPointPair* p = r->points; p;) {
      JvnRegionPointPair* next = p->next;
      MMemFree(mm, p);
      p = next;
    }
    for (JvnRegionLinePair* l = r->lines; l;) {
      JvnRegionLinePair* next = l->next;
      MMemFree(mm, l);
      l = next;
    }
    JvnExpRegion* next = r->next;
    MMemFree(mm, r);
    r = next;
  }
  record->regions = nullptr;
}

// The regions are reached through the record, so they must go before it. The points array is not
// freed here.
void jvnUninitTransform(MMemMgr mm, JvnTransformCtx* transform, JvnFaceParams* record) {
  if (transform) MMemFree(mm, transform);
  jvnReleaseExpRegion(mm, record);
  if (record) MMemFree(mm, record);
}

}  // extern "C"
