// Formats, rotations of regions and points, eye-bubble rectangles and the two
// distortion models' constants and update operations.
#include "jvn_records.h"

#include <math.h>

#include <algorithm>

#include "jvn_math.h"

extern "C" {

// Turns coordinates between image orientations, classifies pixel formats and supplies the
// arithmetic of two displacement models. Both rotation functions map through a Rotation and
// subtract the minimum corner found by RotatedCanvas, so the turned image starts at (0, 0); they
// differ in rounding and in how many rectangle corners they map. The models keep Q15 strengths in
// the caller's JvnDistortCtx, so an init must run before the matching update.
const int32_t nJvnPtMap[12] = {0, 7, 8, 10, 1, 2, 3, 4, 6, 5, 9, 11};

int jvnIsPlanarFormat(uint32_t format) {
  return format == VSVL_PAF_YUV420PLANAR || format == VSVL_PAF_YUV422PLANAR ||
         format == JVN_FMT_YUV420PLANAR_B;
}

int jvnIsSemiPlanarFormat(uint32_t format) {
  return format == VSVL_PAF_YUV420LP || format == VSVL_PAF_YUV420VU || format == VSVL_PAF_YUV422LP;
}

int jvnIsAcceptedFormat(uint32_t format) {
  return format == VSVL_PAF_YUYV || format == VSVL_PAF_Y1VY0U || jvnIsPlanarFormat(format) ||
         jvnIsSemiPlanarFormat(format);
}

// Any code that is not 4:2:2 gets half the rows, even one without separate chroma planes, and an
// odd height rounds down: 7 gives 3.
int32_t jvnChromaRows(uint32_t format, int32_t height) {
  return (format == VSVL_PAF_YUV422PLANAR || format == VSVL_PAF_YUV422LP) ? height : height / 2;
}

}  // extern "C"

namespace {

// The cast truncates toward zero, so the half takes the sign of v: -0.71 becomes -1.21, then -1.
int32_t RoundAway(float v) { return static_cast<int32_t>(v > 0 ? v + 0.5f : v - 0.5f); }
int32_t FloorToInt(float v) { return static_cast<int32_t>(floorf(v)); }

struct Rotation {
  float c, s;
  explicit Rotation(int32_t degrees) {
    const float a = static_cast<float>(degrees) * 0.017453292f;
    c = cosf(a);
    s = sinf(a);
  }
  template <typename Round>
  Point Map(int32_t x, int32_t y, Round round) const {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    return Point{round(fx * c - fy * s), round(fx * s + fy * c)};
  }
};

// Canvas of the rotated image: its minimum corner and size.
template <typename Round>
void RotatedCanvas(const Rotation& rot, int32_t width, int32_t height, Round round, Point* minCorner,
                   int32_t* outWidth, int32_t* outHeight) {
  // Width and height are used as outer edges, not last pixels: 200 x 120 at 90 degrees has its
  // minimum corner at (-120, 0) and a 120 x 200 canvas.
  const Point corners[4] = {rot.Map(0, 0, round), rot.Map(width, 0, round), rot.Map(0, height, round),
                            rot.Map(width, height, round)};
  Point lo = corners[0], hi = corners[0];
  for (const Point& p : corners) {
    lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y);
    hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y);
  }
  *minCorner = lo;
  if (outWidth) *outWidth = hi.x - lo.x;
  if (outHeight) *outHeight = hi.y - lo.y;
}

}  // namespace

extern "C" {

void jvnRotateRegionsAndPoints(int32_t width, int32_t height, Rect* rects, int32_t rectCount,
                               int32_t degrees, Point* points, int32_t pointCount,
                               int32_t* outWidth, int32_t* outHeight) {
  const Rotation rot(degrees);
  Point lo;
  RotatedCanvas(rot, width, height, RoundAway, &lo, outWidth, outHeight);
  for (int32_t i = 0; rects && i < rectCount; ++i) {
    // Two opposite corners settle the box at quarter turns. At other angles it spans only the
    // turned diagonal: 30 degrees makes (10, 20, 50, 70) 9 wide and 64 high.
    const Point a = rot.Map(rects[i].left, rects[i].top, RoundAway);
    const Point b = rot.Map(rects[i].right, rects[i].bottom, RoundAway);
    rects[i] = Rect{std::min(a.x, b.x) - lo.x, std::min(a.y, b.y) - lo.y, std::max(a.x, b.x) - lo.x,
                    std::max(a.y, b.y) - lo.y};
  }
  for (int32_t i = 0; points && i < pointCount; ++i) {
    const Point p = rot.Map(points[i].x, points[i].y, RoundAway);
    points[i] = Point{p.x - lo.x, p.y - lo.y};
  }
}

void jvnRotateFaceFeaturesForNose(int32_t width, int32_t height, Rect* rects, int32_t rectCount,
                                  int32_t degrees, Point* points, int32_t pointCount, int32_t q15,
                                  int32_t* outWidth, int32_t* outHeight) {
  const Rotation rot(degrees);
  Point lo;
  RotatedCanvas(rot, width, height, FloorToInt, &lo, outWidth, outHeight);
  // Rotation is linear, so Q15 coordinates pass through Map as they are; only the canvas corner,
  // found in whole pixels, must be scaled before it is subtracted.
  const int32_t scale = q15 ? 32768 : 1;
  const Point shift{lo.x * scale, lo.y * scale};
  for (int32_t i = 0; rects && i < rectCount; ++i) {
    const Rect r = rects[i];
    const Point c[4] = {rot.Map(r.left, r.top, FloorToInt), rot.Map(r.right, r.top, FloorToInt),
                        rot.Map(r.left, r.bottom, FloorToInt), rot.Map(r.right, r.bottom, FloorToInt)};
    // At an oblique angle each extreme can come from a different corner, so all four are needed to
    // enclose the rectangle.
    Rect box{c[0].x, c[0].y, c[0].x, c[0].y};
    for (const Point& p : c) {
      box.left = std::min(box.left, p.x), box.top = std::min(box.top, p.y);
      box.right = std::max(box.right, p.x), box.bottom = std::max(box.bottom, p.y);
    }
    rects[i] = Rect{box.left - shift.x, box.top - shift.y, box.right - shift.x, box.bottom - shift.y};
  }
  for (int32_t i = 0; points && i < pointCount; ++i) {
    const Point p = rot.Map(points[i].x, points[i].y, FloorToInt);
    points[i] = Point{p.x - shift.x, p.y - shift.y};
  }
}

void jvnBubbleRectFromSegment(const Point* p, const Point* q, Rect* out) {
  const double dx = q->x - p->x, dy = q->y - p->y;
  // The length is in Q10, as are the factors 1229 (1.2) and 819 (0.8), hence the shift by 20.
  // Length 50 gives 51200, w 60 and h 39. The products need 64 bits once the length passes about
  // 1706.
  const int64_t lq = static_cast<int64_t>(sqrt(dx * dx + dy * dy) * 1024 + 0.5);
  const int32_t w = static_cast<int32_t>((lq * 1229) >> 20);
  const int32_t h = static_cast<int32_t>((lq * 819) >> 20);
  out->left = (p->x + q->x - w + 1) >> 1;
  out->top = (p->y + q->y - h + 1) >> 1;
  out->right = out->left + w;
  out->bottom = out->top + h;
}

void jvnCalcBubbleRect(Point* a0, Point* a1, Point* b0, Point* b1, int32_t intensity, Rect out[2]) {
  const float k = static_cast<float>(intensity) / 50.0f;
  auto widen = [k](Point* p0, Point* p1) {
    // The floor of 1 stops a reversed segment from turning the widening into narrowing. At
    // intensity 100, k is 2 and a span of 40 moves each end by 5, written back to the caller's
    // points.
    const float span = static_cast<float>(std::max(p1->x - p0->x, 1));
    const int32_t g = static_cast<int32_t>(k * span * 0.0625f);
    p0->x -= g;
    p1->x += g;
  };
  widen(a0, a1);
  jvnBubbleRectFromSegment(a0, a1, &out[0]);
  widen(b0, b1);
  jvnBubbleRectFromSegment(b0, b1, &out[1]);
  // The first segment is taken as the left one; edges at 150 and 140 both move to 145.
  if (out[0].right > out[1].left) {
    const int32_t mean = (out[1].left + out[0].right) >> 1;
    out[0].right = mean;
    out[1].left = mean;
  }
}

void jvnInitBubble(int32_t intensity, JvnDistortCtx* ctx) {
  // 196608 is 6.0 in Q15, so each intensity unit adds 0.006: 100 gives 19660.
  ctx->strength = intensity * 196608 / 1000;
  ctx->strength2 = ctx->strength;
}

void jvnGetCenterBubble(int32_t* cx, int32_t* cy) {
  *cx = 0;
  *cy = 0;
}

void jvnUpdateValueBubble(int32_t t, int32_t* dx, int32_t* dy, const JvnDistortCtx* ctx) {
  const int32_t s0 = ctx->strength;
  // The factor rises from 1 - s0 at t = 0 to exactly 1 at t = 32768, where the displacement stays
  // unchanged.
  const int32_t f = 32768 - s0 + JvnMulQ15(s0, t);
  *dx = JvnMulQ15(f, *dx);
  *dy = JvnMulQ15(f, *dy);
}

void jvnInitSharpChin(int32_t intensity, JvnDistortCtx* ctx) {
  const int32_t q = (intensity << 15) / 125;
  // Orientation is read here, so it must be in ctx before this call, and changing it later needs a
  // new init.
  const bool level = ctx->orientation == 1 || ctx->orientation == 4;
  ctx->strength = level ? q / 2 : q;
  ctx->strength2 = level ? q : q / 2;
}

void jvnGetCenterSharpChin(int32_t* cx, int32_t* cy) {
  *cx = 0;
  *cy = 6554;
}

void jvnUpdateValueSharpChin(int32_t t, int32_t* dx, int32_t* dy, const JvnDistortCtx* ctx) {
  const int32_t s0 = ctx->strength, s1 = ctx->strength2;
  // The new dx depends on the incoming dy, so both are saved before *dy is overwritten. With s0
  // 13107, s1 26214 and t 0, (10000, 10000) becomes (13009, 10249).
  const int32_t y = *dy, x = *dx;
  const int32_t a = JvnMulQ15(s1, t);
  *dy = JvnMulQ15(((s1 - a) >> 5) + 32768, y);
  const int32_t b = JvnMulQ15(32768 - t, (y >> 1) + 19661);
  const int32_t c = JvnMulQ15(b + 32768, x) - x;
  *dx = JvnMulQ15(c, s0) + x;
}

}  // extern "C"
