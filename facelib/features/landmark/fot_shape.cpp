/*
 * Works on landmark points stored as interleaved x, y pairs, where the point count n doubles as
 * the layout selector: it decides which points are smoothed, paired, lowered or copied. Results go
 * into arrays the caller owns, and several functions rewrite their input in place or leave part of
 * the output untouched, so callers must fill those arrays first. Nothing is kept between calls,
 * and only the yaw estimate reads the active model set. Return codes are not uniform: depending on
 * the function, a null argument gives 0, 1 or -1.
 */
#include "fot_shape.h"

#include <math.h>
#include <stdlib.h>

#include "fot_geometry.h"
#include "fot_models.h"

namespace {

// Smoothing window of one point layout.
struct Window {
  // Both windows built in avg2pnts have inner equal to two units, so the previous point's weight
  // falls from 1 at distance 0 toward 0.6 at the inner edge.
  float outer, inner, unit;
};

// Truncates before dividing, so small moves count as none: a difference of -5.9 with divisor 2
// gives 5 / 2 = 2, and one of 1.9 gives 0.
inline int32_t AxisDistance(float d, int32_t divisor) { return abs(int32_t(d)) / divisor; }

// Blends one point toward its previous position: per axis by distance inside the
// inner window, to the midpoint inside the outer one, not at all beyond.
void SmoothPoint(const float* prev, const float* cur, float* dst, int32_t distX, int32_t distY,
                 const Window& w) {
  const float dx = float(distX), dy = float(distY);
  // Both axes must lie inside a window for it to apply. With unit 1, a distance of 1 keeps 0.8 of
  // the previous coordinate, and 0 holds it entirely. Outside both windows dst is not written, so
  // it must already hold the wanted value.
  if (dx < w.inner && dy < w.inner) {
    const float wx = 1.0f - 0.2f * dx / w.unit, wy = 1.0f - 0.2f * dy / w.unit;
    dst[0] = wx * prev[0] + (1.0f - wx) * cur[0];
    dst[1] = wy * prev[1] + (1.0f - wy) * cur[1];
  } else if (dx < w.outer && dy < w.outer) {
    dst[0] = (prev[0] + cur[0]) / 2.0f;
    dst[1] = (prev[1] + cur[1]) / 2.0f;
  }
}

}  // namespace

extern "C" {

// Centres the points and divides by the root of their summed squared distances, so place and size
// drop out before the weighted sum. A result of 0 also stands for null points, no points or no
// active model.
float predict_yaw(const float* points, int32_t n) {
  if (!points || n < 1) return 0.0f;
  if (n > FOT_YAW_POINTS) n = FOT_YAW_POINTS;
  const FotModelSet* models = fotActiveModels();
  if (!models) return 0.0f;
  float cx = 0, cy = 0;
  for (int32_t i = 0; i < n; ++i) cx += points[2 * i], cy += points[2 * i + 1];
  cx /= float(n);
  cy /= float(n);
  float len = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float x = points[2 * i] - cx, y = points[2 * i + 1] - cy;
    len += x * x + y * y;
  }
  len = sqrtf(len);
  if (len == 0.0f) return 0.0f;  // all points coincide: no turn to measure
  float yaw = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float x = (points[2 * i] - cx) / len, y = (points[2 * i + 1] - cy) / len;
    yaw += x * models->yaw[2 * i] + y * models->yaw[2 * i + 1];
  }
  return yaw;
}

// Fits a scale and an offset per axis by weighted least squares, without rotation, and applies
// them in place. For x = 0, 1, 2, 3, targets 10, 10.5, 11, 11.5 and equal weights, ax = 10 / 20 =
// 0.5 and bx = (43 - 3) / 4 = 10. Points of weight 0 neither count in the fit nor move with it.
int32_t affine_pnts_xy(float* shape, const float* target, int32_t n, const int32_t* weights) {
  if (!shape || !target || !weights || n <= 3) return 1;
  float W = 0, Sx = 0, Sxx = 0, Tx = 0, Sxt = 0, Sy = 0, Syy = 0, Ty = 0, Syt = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (weights[i] == 0) continue;
    const float w = float(weights[i]);
    const float x = shape[2 * i], y = shape[2 * i + 1], tx = target[2 * i], ty = target[2 * i + 1];
    W += w;
    Sx += w * x, Sxx += w * x * x, Tx += w * tx, Sxt += w * x * tx;
    Sy += w * y, Syy += w * y * y, Ty += w * ty, Syt += w * y * ty;
  }
  if (W == 0.0f) return 1;
  float cut = 0.0f;
  if (n == 35) {
    const float d = target[2 * 33 + 1] - target[2 * 30 + 1];
    // The cut is a whole number: d = 30 gives 7, which later takes 3.5 off each y in kLowered.
    if (d > 8.0f) cut = float(int32_t(d * 0.25f));
  }
  // An axis whose weighted points all share one coordinate has no scale to fit.
  const float denX = W * Sxx - Sx * Sx, denY = W * Syy - Sy * Sy;
  const bool fitX = denX != 0.0f, fitY = denY != 0.0f;
  const float ax = fitX ? (W * Sxt - Sx * Tx) / denX : 0.0f, bx = fitX ? (Tx - ax * Sx) / W : 0.0f;
  const float ay = fitY ? (W * Syt - Sy * Ty) / denY : 0.0f, by = fitY ? (Ty - ay * Sy) / W : 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    if (weights[i] == 0) continue;
    // A fit that enlarges an axis too far is dropped for that axis, offset included: ax = 2 leaves
    // every x as it was, while y may still move.
    if (fitX && ax < 1.05f) shape[2 * i] = ax * shape[2 * i] + bx;
    if (fitY && ay < 1.15f) shape[2 * i + 1] = ay * shape[2 * i + 1] + by;
  }
  if (n == 35 && cut != 0.0f) {
    static const int32_t kLowered[6] = {22, 23, 24, 29, 30, 31};
    // This applies whatever the weights are, and also when the y fit was rejected above.
    for (int32_t i : kLowered) shape[2 * i + 1] -= cut / 2.0f;
  }
  return 0;
}

// Writes only the points it smooths: 0 to 6 of 39, 0 to 2 of 35, and those within the window for
// other counts. The rest of dst keeps its contents.
int32_t avg2pnts(const float* previous, const float* current, int32_t n, float* dst, float f,
                 int32_t /*orientation*/, int32_t /*reserved*/) {
  if (!previous || !current || !dst || n <= 0) return 0;
  if (n == 39 || n == 35) {
    const Window w{3.0f * f, 2.0f * f, f};
    const int32_t last = n == 39 ? 6 : 2, divisor = n == 39 ? 2 : 3;
    for (int32_t i = 0; i <= last; ++i) {
      const float dx = previous[2 * i] - current[2 * i], dy = previous[2 * i + 1] - current[2 * i + 1];
      // The per-axis windows alone would admit long diagonal moves. With f = 1, a move of (8, 8)
      // gives 2 on each axis, inside the outer window, but its length of about 11.3 exceeds 10 and
      // the point is skipped.
      if (n == 35 && !(sqrtf(dx * dx + dy * dy) <= 10.0f * f)) continue;
      SmoothPoint(previous + 2 * i, current + 2 * i, dst + 2 * i, AxisDistance(dx, divisor),
                  AxisDistance(dy, divisor), w);
    }
    return 0;
  }
  // With f = 9 the unit is 3: a distance of 3 keeps 0.8 of the previous value, 7 gives the
  // midpoint, and 9 leaves dst alone.
  const Window w{f, 2.0f * f / 3.0f, f / 3.0f};
  for (int32_t i = 0; i < n; ++i) {
    const float dx = previous[2 * i] - current[2 * i], dy = previous[2 * i + 1] - current[2 * i + 1];
    // Halving the distance holds these two points to their previous place over about twice the
    // range.
    const int32_t divisor = (n == 8 && (i == 5 || i == 7)) ? 2 : 1;
    SmoothPoint(previous + 2 * i, current + 2 * i, dst + 2 * i, AxisDistance(dx, divisor),
                AxisDistance(dy, divisor), w);
  }
  return 0;
}

// Each pair is an upper and a lower point. When the upper one has the larger y, the lower one is
// moved onto it in both x and y, closing the gap. Counts without a table have no pairs and change
// nothing.
int32_t check_mouth_pnt(float* shape, int32_t n) {
  static const int32_t k39[] = {33, 37, 34, 36};
  static const int32_t k37[] = {30, 36, 31, 35, 32, 34};
  static const int32_t k35[] = {29, 34, 30, 33, 31, 32};
  static const int32_t k27[] = {21, 26, 22, 25, 23, 24};
  const int32_t* pairs = nullptr;
  int32_t count = 0;
  if (n == 39) pairs = k39, count = 2;
  if (n == 37) pairs = k37, count = 3;
  if (n == 35) pairs = k35, count = 3;
  if (n == 27) pairs = k27, count = 3;
  if (!shape) return 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t up = pairs[2 * k], low = pairs[2 * k + 1];
    if (shape[2 * up + 1] > shape[2 * low + 1]) {
      shape[2 * low] = shape[2 * up];
      shape[2 * low + 1] = shape[2 * up + 1];
    }
  }
  return 0;
}

// Returns 1 as soon as one coordinate is not zero; an all-zero array counts as holding no points.
int32_t check_pnts_in(const int32_t* points, int32_t n) {
  if (!points || n < 1) return 0;
  for (int32_t i = 0; i < n; ++i) {
    if (points[2 * i] != 0 || points[2 * i + 1] != 0) return 1;
  }
  return 0;
}

int32_t get_pnts_ratio(const float* points, int32_t n, float* centre, float* width, float* height) {
  if (!points || !centre || !width || !height || n < 4) return -1;
  // The start values bound the usable range: coordinates must stay within -100000 to 100000 for
  // the extremes to be right.
  float sx = 0, sy = 0, minX = 100000, minY = 100000, maxX = -100000, maxY = -100000;
  for (int32_t i = 0; i < n; ++i) {
    const float x = points[2 * i], y = points[2 * i + 1];
    sx += x, sy += y;
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
  }
  // This is the mean of the points, not the middle of their box: x values 0, 0, 0, 8 give 2, with
  // a width of 8.
  centre[0] = sx / float(n);
  centre[1] = sy / float(n);
  *width = maxX - minX;
  *height = maxY - minY;
  return 0;
}

// A linear map without a constant term. c holds 4 · n · m values, for each output point 2n for its
// x and then 2n for its y; with n = 5, point 1 starts at 20 and its y part at 30. src and dst must
// not overlap, since src is read again for each output point.
int32_t predict_cheek(const float* src, float* dst, int32_t n, int32_t m, const float* c) {
  if (!src || !dst || !c || n <= 0 || m < 1) return 1;
  for (int32_t j = 0; j < m; ++j) {
    const float* cx = c + 4 * n * j;
    const float* cy = cx + 2 * n;
    float x = 0, y = 0;
    for (int32_t i = 0; i < n; ++i) {
      x += src[2 * i] * cx[2 * i] + src[2 * i + 1] * cx[2 * i + 1];
      y += src[2 * i] * cy[2 * i] + src[2 * i + 1] * cy[2 * i + 1];
    }
    dst[2 * j] = x;
    dst[2 * j + 1] = y;
  }
  return 0;
}

// Reduces 34 points to 24 or copies 24 as they are; other counts leave dst untouched. The subset
// indexes rise and are never below i, so src and dst may be the same array.
int32_t change_pnts(const int32_t* src, int32_t* dst, int32_t n) {
  static const int32_t kSubset[24] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 17, 18, 19,
                                      20, 21, 22, 23, 24, 25, 27, 28, 29, 31, 32, 33};
  if (!src || !dst) return 0;
  for (int32_t i = 0; i < 24 && (n == 34 || n == 24); ++i) {
    const int32_t from = n == 34 ? kSubset[i] : i;
    dst[2 * i] = src[2 * from];
    dst[2 * i + 1] = src[2 * from + 1];
  }
  return 0;
}

// points is both input and output: it brings five points and must have room for 39. The fitted p
// turns, scales and shifts shape39 into their place, and the results are truncated toward zero.
int32_t change_large(int32_t* points, const float* reference5, const float* shape39) {
  if (!points || !reference5 || !shape39) return 1;
  float given[10];
  for (int32_t i = 0; i < 10; ++i) given[i] = float(points[i]);
  static const float kWeights[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  static const int32_t kMask[5] = {1, 1, 1, 1, 1};
  float p[4];
  GetAffine4Param_fot(given, reference5, kWeights, kMask, p, 0, 4);
  for (int32_t i = 0; i < 39; ++i) {
    const float x = shape39[2 * i], y = shape39[2 * i + 1];
    points[2 * i] = int32_t(p[0] * x - p[1] * y + p[2]);
    points[2 * i + 1] = int32_t(p[1] * x + p[0] * y + p[3]);
  }
  return 0;
}

// Maps the corners of rect (left, top, right, bottom) through the 2 × 3 matrix m and writes them
// as topmost, right, bottom, remaining. With the identity and rect 0, 0, 10, 20 that is (0, 0),
// (10, 0), (10, 20), (0, 20).
int32_t affine_bound(float* quad, const float* m, const int32_t* rect) {
  if (!quad || !m || !rect) return 1;
  const float cx[4] = {float(rect[0]), float(rect[2]), float(rect[2]), float(rect[0])};
  const float cy[4] = {float(rect[1]), float(rect[1]), float(rect[3]), float(rect[3])};
  float px[4], py[4];
  for (int i = 0; i < 4; ++i) {
    px[i] = m[0] * cx[i] + m[1] * cy[i] + m[2];
    py[i] = m[3] * cx[i] + m[4] * cy[i] + m[5];
  }
  bool used[4] = {false, false, false, false};
  // Picks among the unused corners by a strict comparison from a start value, the
  // earlier corner winning ties; falls back to the first unused one.
  auto pick = [&](const float* v, float start, bool larger) {
    int best = -1;
    float bestV = start;
    for (int i = 0; i < 4; ++i) {
      if (!used[i] && (larger ? v[i] > bestV : v[i] < bestV)) best = i, bestV = v[i];
    }
    for (int i = 0; best < 0 && i < 4; ++i)
      if (!used[i]) best = i;
    used[best] = true;
    return best;
  };
  // The order of the picks matters, as each takes its corner out of the next: a corner that is
  // both rightmost and lowest becomes right, and bottom goes to the lowest of the others.
  const int right = pick(px, -1000.0f, true);
  const int bottom = pick(py, -1000.0f, true);
  const int topmost = pick(py, 1000.0f, false);
  // Three different corners are marked by now, so exactly one is left and the search stops inside
  // the array.
  int rest = 0;
  while (used[rest]) ++rest;
  const int order[4] = {topmost, right, bottom, rest};
  for (int k = 0; k < 4; ++k) {
    quad[2 * k] = px[order[k]];
    quad[2 * k + 1] = py[order[k]];
  }
  return 0;
}

}  // extern "C"
