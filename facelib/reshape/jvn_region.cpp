// Region computation of one face: brings the face upright, builds the twelve
// synthetic points from the four key points, checks them, and lists the rectangles
// that the engine transforms.
#include <math.h>

#include <algorithm>

#include "jvn_api.h"
#include "jvn_distort.h"
#include "jvn_expression.h"

namespace {

// Turns one face's key points into rectangles in image pixels, with JVN_GetTransformRegion driving
// the helpers above it. Key points go into geometry slots 0..3, are turned upright if needed, and
// feed FaceBox and SyntheticPoints, whose output is built in scratch slots 24..35, tested for
// near-coincident points and copied to slots 0..11. Features from 3 up then go to the expression
// code and lower ones to the distortion code. Both fill the engine's own region list, so the
// engine's regions, expression, distort and transform records must exist before the call.
int32_t EvenDown(int32_t v) { return v & ~1; }

// Key points K1..K4 of a point set, or -1 when the count has none.
bool KeyIndices(int32_t count, int32_t idx[4]) {
  static const int32_t k4[4] = {0, 1, 2, 3}, k16[4] = {0, 7, 8, 10}, k95[4] = {39, 57, 75, 81};
  const int32_t* k = count == 4 ? k4 : count == 16 ? k16 : count == 95 ? k95 : nullptr;
  if (!k) return false;
  std::copy(k, k + 4, idx);
  return true;
}

// Slots 12..23 from the 95-point set.
void ExpressionSlots(const Point* p, Point* s) {
  // Slots 12 and 13 sit a quarter of the way in from each end of p[45]..p[51] and two thirds of
  // the way down to p[67] and p[70]. With heights 90 and 120, slot 12 is at 110 and slot 20 at 85.
  // Slots 20 and 23 reuse their x, so 12 and 13 come first.
  s[12] = Point{p[45].x + (p[51].x - p[45].x) / 4, p[45].y + 2 * (p[67].y - p[45].y) / 3};
  s[13] = Point{p[51].x - (p[51].x - p[45].x) / 4, p[51].y + 2 * (p[70].y - p[51].y) / 3};
  s[14] = p[67], s[15] = p[70];
  s[16] = p[3], s[17] = p[15];
  s[18] = s[19] = s[21] = s[22] = Point{0, 0};
  s[20] = Point{s[12].x, p[45].y - (p[67].y - p[45].y) / 6};
  s[23] = Point{s[13].x, p[51].y - (p[70].y - p[51].y) / 6};
}

int32_t RollAngle(const Point* p) {
  const double dxr = p[57].x - p[39].x, dyr = p[57].y - p[39].y;
  int32_t angle;
  if (fabs(dxr) < 0.001) {
    angle = dyr > 0 ? 90 : 270;
  } else if (fabs(dyr) < 0.001) {
    angle = dxr > 0 ? 0 : 180;
  } else {
    // The absolute values give an angle within 0..90, which the branches unfold by quadrant: dx
    // -10, dy 10 gives 45, then 180 - 45 = 135. The added 0.5 makes the later cast round to
    // nearest.
    const double a = atan2(fabs(dyr), fabs(dxr)) * 57.29578;
    double v;
    if (dxr > 0 && dyr > 0) {
      v = a + 0.5;
    } else if (dxr < 0 && dyr > 0) {
      v = 180 - a + 0.5;
    } else if (dxr < 0) {
      v = 180 + a + 0.5;
    } else {
      v = 360 - a + 0.5;
    }
    angle = static_cast<int32_t>(v);
  }
  // Rounding can reach 360, as a slope of 0.3 degrees in the last quadrant gives 360.2, so the
  // value is wrapped to 0..359.
  angle = (angle + 360) % 360;
  // Tilts under 15 degrees either way count as upright, while 15 and 345 themselves are kept.
  return (angle < 15 || angle > 345) ? 0 : angle;
}

Rect FaceBox(const Point* k, int32_t w, int32_t h) {
  int32_t minX = k[0].x, maxX = k[0].x, minY = k[0].y, maxY = k[0].y;
  for (int32_t i = 1; i < 4; ++i) {
    minX = std::min(minX, k[i].x), maxX = std::max(maxX, k[i].x);
    minY = std::min(minY, k[i].y), maxY = std::max(maxY, k[i].y);
  }
  minX = std::max(minX, 0), minY = std::max(minY, 0), maxX = std::min(maxX, w), maxY = std::min(maxY, h);
  const int32_t wF = maxX - minX, hF = maxY - minY;
  // The + 1 rounds left and top up to even while right and bottom round down. Key points spanning
  // 100..150 on both axes give (80, 70, 170, 170), with more room above than below.
  Rect b{EvenDown(minX - 2 * wF / 5 + 1), EvenDown(minY - 3 * hF / 5 + 1), EvenDown(maxX + 2 * wF / 5),
         EvenDown(maxY + 2 * hF / 5)};
  // Coinciding key points can invert the box: at x 101, left becomes 102 and right 100, so right
  // is set to 104.
  if (b.right <= b.left) b.right = b.left + 2;
  if (b.bottom <= b.top) b.bottom = b.top + 2;
  b.left = std::max(b.left, 0), b.top = std::max(b.top, 0);
  if (b.right > w) b.right = w - (w & 1);
  if (b.bottom > h) b.bottom = h - (h & 1);
  return b;
}

// The twelve synthetic points S0..S11 in their own order.
void SyntheticPoints(const Point* k, const Rect& box, Point* s) {
  const Point k1 = k[0], k3 = k[2], k4 = k[3];
  Point k2 = k[1];
  // Keeps dx at 6 or more in size, so that 3 * dx / 10 below does not truncate to zero.
  if (k1.x - k2.x >= -5 && k1.x - k2.x <= 5) k2.x = k1.x + 6;
  const int32_t x0 = k1.x, y0 = k1.y, x7 = k2.x, y7 = k2.y;
  const int32_t dx = x7 - x0, dy = y7 - y0;
  // D is twice the drop from the K1/K2 mean height to that of K3/K4, so E is 0.3 of the drop.
  // Heights 100 and 160 give D 120, E 18 and M 160, which puts S1 at y 80, S2 at 84, S9 at 154 and
  // S11 at 172.
  const int32_t D = (k3.y + k4.y) - (y0 + y7), E = 3 * D / 20, M = (k3.y + k4.y) / 2;
  s[0] = k1;
  s[7] = k2;
  s[3] = Point{x0 + 3 * dx / 10, y0 + 3 * dy / 10};
  s[4] = Point{x7 - 3 * dx / 10, y7 - 3 * dy / 10};
  // Points above the eye segments: horizontal offsets a tenth of the eye point's
  // height in the face box, so the geometry does not depend on where the face sits.
  const int32_t off0 = (y0 - box.top) / 10, off4 = (s[4].y - box.top) / 10, off7 = (y7 - box.top) / 10;
  s[1] = Point{x0 - off0, s[3].y - 10 * E / 9};
  s[2] = Point{s[3].x + off0, s[3].y - 9 * E / 10};
  s[5] = Point{s[4].x - off4, s[4].y - 9 * E / 10};
  s[6] = Point{x7 + off7, s[4].y - 10 * E / 9};
  s[8] = k3;
  s[10] = k4;
  s[9] = Point{(k3.x + k4.x) / 2, M - E / 3};
  s[11] = Point{(k3.x + k4.x) / 2, M + 2 * (E / 3)};
}

bool Close(const Point& a, const Point& b) { return std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) <= 2; }

// Scans 2 and 3: from `start`, each point against the later ones up to `last`.
bool ScanFrom(const Point* s, int32_t start, int32_t last, int32_t* end) {
  // The end value is where the next scan starts: just past the first point of the first close
  // pair, or past the whole range. From 4 to 7, a match of 5 with 7 gives 6.
  for (int32_t i = start; i < last; ++i) {
    for (int32_t j = i + 1; j <= last; ++j) {
      if (Close(s[i], s[j])) {
        *end = i + 1;
        return true;
      }
    }
  }
  *end = last + 1;
  return false;
}

// Clamp of regions rotated back to the source image.
void ClampRotatedBack(Rect* r, int32_t w, int32_t h) {
  const int32_t left = std::max(r->left, 0);
  int32_t right = std::min(r->right, w);
  const int32_t top = std::max(r->top, 2);
  int32_t bottom = r->bottom >= h - 1 ? h - 2 : r->bottom;
  // Keeps the height from going negative, which the mask below would round further down to a
  // multiple of 4.
  if (bottom < top) bottom = top;
  const int32_t nl = EvenDown(left), nt = EvenDown(top);
  // The size comes from the edges before they were made even, then drops to a multiple of 4: left
  // 11, right 50 becomes 10 and 46. The right edge therefore does not move outwards.
  right = nl + ((right - left) & ~3);
  bottom = nt + ((bottom - top) & ~3);
  *r = Rect{nl, nt, right, bottom};
}

void ClampToCanvas(int32_t* l, int32_t* t, int32_t* r, int32_t* b, int32_t w, int32_t h) {
  *l = std::clamp(*l, 0, w), *r = std::clamp(*r, 0, w);
  *t = std::clamp(*t, 0, h), *b = std::clamp(*b, 0, h);
}

// Moves an upright expression region back onto the turned source image.
void RotateRegionBack(JvnExpRegion* e, int32_t rw, int32_t rh, int32_t degrees, int32_t imgW, int32_t imgH) {
  Rect rc{e->left, e->top, e->right, e->bottom};
  int32_t ow, oh;
  jvnRotateFaceFeaturesForNose(rw, rh, &rc, 1, -degrees, nullptr, 0, 0, &ow, &oh);
  // The pairs get the same canvas and angle as the rectangle, hence the same shift, and stay
  // aligned with it.
  for (JvnRegionPointPair* p = e->points; p; p = p->next) {
    Point q[2] = {{p->sx, p->sy}, {p->tx, p->ty}};
    jvnRotateFaceFeaturesForNose(rw, rh, nullptr, 0, -degrees, q, 2, 0, nullptr, nullptr);
    p->sx = q[0].x, p->sy = q[0].y, p->tx = q[1].x, p->ty = q[1].y;
  }
  for (JvnRegionLinePair* l = e->lines; l; l = l->next) {
    Point q[4] = {{l->s[0], l->s[1]}, {l->s[2], l->s[3]}, {l->t[0], l->t[1]}, {l->t[2], l->t[3]}};
    jvnRotateFaceFeaturesForNose(rw, rh, nullptr, 0, -degrees, q, 4, 0, nullptr, nullptr);
    l->s[0] = q[0].x, l->s[1] = q[0].y, l->s[2] = q[1].x, l->s[3] = q[1].y;
    l->t[0] = q[2].x, l->t[1] = q[2].y, l->t[2] = q[3].x, l->t[3] = q[3].y;
  }
  ClampToCanvas(&rc.left, &rc.top, &rc.right, &rc.bottom, imgW, imgH);
  const int32_t left = EvenDown(rc.left), top = EvenDown(rc.top);
  e->left = left, e->top = top;
  e->right = left + ((rc.right - rc.left) & ~3);
  e->bottom = top + ((rc.bottom - rc.top) & ~3);
}

}  // namespace

// On success *regions points at the engine's own list, which the next call overwrites. On failure
// *regions is not written, though the engine's image size and format may already have changed.
extern "C" int32_t JVN_GetTransformRegion(JvnEngine* engine, const VSVL_OFFSCREEN* image, const Rect* face,
                                          int32_t orientation, const Point* points, int32_t pointCount,
                                          int32_t feature, const int32_t intensity[2], JvnRegionList** regions) {
  if (!engine || !image || !face || !points || !regions || !intensity) return JVN_ERR_PARAM;
  const int32_t w = image->i32Width, h = image->i32Height;
  const uint32_t fmt = image->u32PixelFormat;
  if (w < 1 || h < 1) return JVN_ERR_PARAM;
  if (!jvnIsAcceptedFormat(fmt)) return JVN_ERR_UNSUPPORTED;
  const bool oddWidthRefused = fmt == VSVL_PAF_YUYV || fmt == VSVL_PAF_Y1VY0U || fmt == VSVL_PAF_YUV422PLANAR ||
                               fmt == VSVL_PAF_YUV422LP;
  if (oddWidthRefused && (w & 1)) return JVN_ERR_PARAM;
  const bool planar420 = fmt == VSVL_PAF_YUV420PLANAR || fmt == JVN_FMT_YUV420PLANAR_B;
  if (planar420 && ((w & 1) || (h & 1))) return JVN_ERR_PARAM;
  // Semi-planar 4:2:0 shares one chroma pair between two columns and rows as well.
  if ((fmt == VSVL_PAF_YUV420LP || fmt == VSVL_PAF_YUV420VU) && ((w & 1) || (h & 1))) return JVN_ERR_PARAM;

  MMemMgr mm = engine->mm;
  auto* geo = static_cast<JvnFaceGeometry*>(MMemAlloc(mm, sizeof(JvnFaceGeometry)));
  if (!geo) return JVN_ERR_NO_MEMORY;
  MMemSet(geo, 0, sizeof(JvnFaceGeometry));
  Point* copy = nullptr;
  // Each exit after the first allocation passes through here, success included. The capture is by
  // reference, so a copy allocated later is released too.
  auto fail = [&](int32_t code) {
    MMemFree(mm, copy);
    MMemFree(mm, geo);
    return code;
  };
  engine->imageWidth = w, engine->imageHeight = h, engine->format = fmt;
  Point* slots = geo->slots;
  int32_t key[4];
  // These features use slots 12..23, which only the 95-point set fills.
  if ((pointCount == 4 || pointCount == 16) && (feature == 4 || feature == 5)) return fail(JVN_ERR_PARAM);
  if (!KeyIndices(pointCount, key)) return fail(JVN_ERR_UNSUPPORTED);
  for (int32_t i = 0; i < 4; ++i) slots[i] = points[key[i]];
  if (pointCount == 95) ExpressionSlots(points, slots);

  const int32_t rotation = orientation == 2 ? 90 : orientation == 3 ? 270 : orientation == 4 ? 180 : 0;
  engine->roll = pointCount == 95 ? RollAngle(points) : 0;
  Rect faceRect = *face;
  int32_t rw = w, rh = h;
  // Feature 5 ignores the orientation and is straightened by the measured roll instead.
  const bool rotated = rotation != 0 && feature != 5;
  if (rotated) {
    // Slots 4..11 are still zero here; turning them too keeps 0..23 together.
    jvnRotateRegionsAndPoints(w, h, &faceRect, 1, rotation, slots, pointCount == 95 ? 24 : 4, &rw, &rh);
  } else if (feature == 5 && engine->roll != 0) {
    copy = static_cast<Point*>(MMemAlloc(mm, sizeof(Point) * 95));
    if (!copy) return fail(JVN_ERR_NO_MEMORY);
    std::copy(points, points + 95, copy);
    // All 95 points are turned because the expression slots use offsets along the axes and must be
    // worked out again from upright points.
    jvnRotateFaceFeaturesForNose(w, h, &faceRect, 1, -engine->roll, copy, 95, 0, &rw, &rh);
    for (int32_t i = 0; i < 4; ++i) slots[i] = copy[key[i]];
    ExpressionSlots(copy, slots);
  }
  const Point k[4] = {slots[0], slots[1], slots[2], slots[3]};
  const Rect box = FaceBox(k, rw, rh);
  Point* s = slots + 24;
  SyntheticPoints(k, box, s);
  for (int32_t i = 0; i < 12; ++i) {
    // Points outside the canvas collect on its border, where the scans below may find them
    // coincident.
    s[i].x = std::clamp(s[i].x, 0, std::max(rw - 1, 0));
    s[i].y = std::clamp(s[i].y, 0, std::max(rh - 1, 0));
  }
  // Scan 1: the pairs among S0..S3 in a fixed order.
  static const int32_t kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  int32_t end1 = 4;
  bool found1 = false;
  for (const auto& p : kPairs) {
    if (Close(s[p[0]], s[p[1]])) {
      found1 = true;
      // Restarting just past the pair's first point lets scan 2 cover the rest again: a match of 0
      // with 2 starts it at 1.
      end1 = p[0] + 1;
      break;
    }
  }
  int32_t end2, end3;
  const bool found2 = ScanFrom(s, end1, 7, &end2);
  const bool found3 = ScanFrom(s, end2, 11, &end3);
  // Only a hit in all three scans rejects the face; fewer hits just clear the matching expression
  // switches.
  if (found1 && found2 && found3) return fail(JVN_ERR_PARAM);
  // The reordering reads from scratch, so no source is overwritten; slots 0..3 again hold K1..K4,
  // now clamped.
  for (int32_t i = 0; i < 12; ++i) slots[i] = s[nJvnPtMap[i]];
  engine->rotatedWidth = rw, engine->rotatedHeight = rh;

  JvnRegionList* list = engine->regions;
  if (feature >= 3) {
    const Rect clip{std::clamp(box.left, 0, rw), std::clamp(box.top, 0, rh), std::clamp(box.right, 0, rw),
                    std::clamp(box.bottom, 0, rh)};
    JvnFaceParams* params = engine->expression;
    jvnInitFaceParams(params, 12, slots, engine->intensity1, &clip);
    const int32_t switches[3] = {!found1, !found2, !found3};
    const int32_t rc = jvnGetExpression(mm, params, feature, switches);
    if (rc != JVN_OK) return fail(rc);
    if (feature == 5) {
      engine->transform->highlightIntensity = intensity[0];
      engine->transform->highlightSpan = slots[23].x - slots[20].x;
    }
    list->count = 0;
    for (JvnExpRegion* e = params->regions; e; e = e->next) {
      ClampToCanvas(&e->left, &e->top, &e->right, &e->bottom, rw, rh);
      // The list has room for three rectangles; further regions are still clamped but not listed.
      if (list->count < 3) list->rects[list->count++] = Rect{e->left, e->top, e->right, e->bottom};
    }
    // The list was filled with upright rectangles first, so turning the regions and then the list
    // moves each just once. Feature 5 never enters here, and its regions stay on the canvas
    // straightened by roll.
    if (rotated) {
      for (JvnExpRegion* e = params->regions; e; e = e->next) RotateRegionBack(e, rw, rh, rotation, w, h);
      jvnRotateRegionsAndPoints(rw, rh, list->rects, list->count, -rotation, nullptr, 0, nullptr, nullptr);
      for (int32_t i = 0; i < list->count; ++i) ClampRotatedBack(&list->rects[i], w, h);
    }
  } else {
    JvnDistortCtx* ctx = engine->distort;
    ctx->regionLeft = box.left, ctx->regionTop = box.top, ctx->regionRight = box.right, ctx->regionBottom = box.bottom;
    std::copy(slots, slots + 12, ctx->points);
    // Feature 1 uses intensity1 for slender alone, feature 2 uses it for eyes alone, and lower
    // values use both intensities.
    const int32_t slender = feature == 2 ? 0 : engine->intensity1;
    const int32_t eyes = feature == 1 ? 0 : feature == 2 ? engine->intensity1 : engine->intensity2;
    int32_t out[12] = {}, done = 0;
    jvnGetDistortRegion(rw, rh, slender, eyes, ctx, out, &done);
    // With eyes active, three rectangles are written and turned back although count is 1, so n,
    // not count, bounds the loops.
    const int32_t n = eyes != 0 ? 3 : 1;
    for (int32_t i = 0; i < n; ++i) list->rects[i] = Rect{out[4 * i], out[4 * i + 1], out[4 * i + 2], out[4 * i + 3]};
    list->count = 1;
    ctx->orientation = orientation;
    if (rotated) {
      jvnRotateRegionsAndPoints(rw, rh, list->rects, n, -rotation, ctx->points, 12, nullptr, nullptr);
      for (int32_t i = 0; i < n; ++i) ClampRotatedBack(&list->rects[i], w, h);
    }
  }
  engine->rotation = rotation;
  *regions = list;
  return fail(JVN_OK);
}
