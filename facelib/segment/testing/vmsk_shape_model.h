// A model of the three-point mask shapes (half disc, ellipse, half ellipse and
// the weakened forms) written from their rules: centre and semi-axes, the
// signed side of the p0-p2 line, the foci of the ellipse and the weakening,
// over every pixel of a mask that starts at 3 (so written zeros show).
#pragma once

#include <math.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "vmsk_fill.h"
#include "vmsk_math.h"
#include "vmsk_test_support.h"

namespace shapemodel {


// Starts from the truncated double square root and steps it until r * r <= v < (r + 1) * (r + 1),
// so rounding in the double cannot shift the result: 8 gives 2, 9 gives 3. v must not be negative.
inline int64_t Isqrt(int64_t v) {
  int64_t r = static_cast<int64_t>(sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

enum Kind { kHalfDisc, kEllipse, kHalfEllipse, kHalfDiscWeak, kHalfEllipseWeak };

// px is packed, w bytes a row. rect means something only when hasRect is set, which the weakened
// kinds alone do.
struct Result {
  std::vector<uint8_t> px;
  bool hasRect = false;
  Rect rect{};
};

inline Result Draw(Kind kind, int w, int h, const Point* p, uint8_t value) {
  Result out;
  out.px.assign(static_cast<size_t>(w * h), 3);
  const int64_t cx = (p[0].x + p[2].x) / 2, cy = (p[0].y + p[2].y) / 2;
  const int64_t a = Isqrt((cx - p[0].x) * (cx - p[0].x) + (cy - p[0].y) * (cy - p[0].y));
  const int64_t b = Isqrt((p[1].x - cx) * (p[1].x - cx) + (p[1].y - cy) * (p[1].y - cy));
  auto side = [&](int64_t x, int64_t y) {
    return static_cast<int32_t>((p[2].y - p[0].y) * (x - p[0].x) + (p[2].x - p[0].x) * (p[0].y - y));
  };
  const int32_t s1 = side(p[1].x, p[1].y);
  // Positive only when both values have the same sign bit and differ. With s1 = 12, a side of 5
  // gives 9 and passes, -3 gives a negative number and fails, and 12 itself gives 0 and fails, so
  // p1 is not drawn in a half shape.
  auto passes = [&](int64_t x, int64_t y) { return (s1 ^ side(x, y)) > 0; };
  const bool half = kind != kEllipse;
  const bool weak = kind == kHalfDiscWeak || kind == kHalfEllipseWeak;
  const bool ellipseKind = kind == kEllipse || kind == kHalfEllipse || kind == kHalfEllipseWeak;
  // R equals a here and divides in the weakening, so a zero radius leaves every pixel at 3 and
  // hasRect false.
  if (kind == kHalfDiscWeak && a == 0) return out;
  if (ellipseKind && (a == 0 || b == 0)) return out;
  // An ellipse whose floored semi-axes are equal is drawn by the disc rule.
  const bool disc = !ellipseKind || a == b;
  if (disc && kind == kEllipse) {  // the full disc of radius a
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= a * a) out.px[y * w + x] = value;
    return out;
  }
  const int64_t M = std::max(a, b), m = std::min(a, b), R = disc ? a : M;
  const int64_t f = Isqrt(M * M - m * m);
  const int64_t ux = b > a ? p[1].x - cx : p[0].x - cx, uy = b > a ? p[1].y - cy : p[0].y - cy;
  // The foci lie f from the centre along the longer axis. With a = 5, b = 3 and p0 at cx - 5, f is
  // 4 and the foci fall at cx - 4 and cx + 4.
  const int64_t f1x = cx + ux * f / M, f1y = cy + uy * f / M, f2x = cx - ux * f / M, f2y = cy - uy * f / M;
  // The bounds start at the centre, so the rectangle takes it in even when no pixel is written.
  int64_t l = cx, t = cy, r = cx, bo = cy;
  auto widen = [&](int64_t x, int64_t y) { l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), bo = std::max(bo, y); };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (half && !passes(x, y)) continue;
      bool in;
      if (disc) {
        in = d2 <= R * R;
      } else {
        // For an ellipse the bounds grow over the passing pixels of the whole disc of radius M,
        // written or not; a disc's grow over written pixels only.
        if (d2 <= M * M) widen(x, y);
        in = (half ? d2 < m * m : d2 <= m * m) ||
             (d2 <= M * M && Isqrt((x - f1x) * (x - f1x) + (y - f1y) * (y - f1y)) +
                                     Isqrt((x - f2x) * (x - f2x) + (y - f2y) * (y - f2y)) <=
                                 2 * M);
      }
      if (!in) continue;
      if (disc) widen(x, y);
      uint8_t v = value;
      if (weak) {
        // The factor falls from 1 at the centre to about 0.4 at distance R; halfway out it is
        // about 0.7. The product is then truncated.
        const float k = 1.0f - 0.6f * LIB(FSQRT)(static_cast<float>(d2)) / static_cast<float>(R);
        v = static_cast<uint8_t>(static_cast<uint32_t>(static_cast<float>(value) * k));
      }
      out.px[y * w + x] = v;
    }
  }
  if (weak) {
    out.hasRect = true;
    // Right and bottom are exclusive and clamped to the mask; left and top are not clamped.
    out.rect = Rect{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(std::min<int64_t>(r + 1, w)),
                    static_cast<int32_t>(std::min<int64_t>(bo + 1, h))};
  }
  return out;
}

}  // namespace shapemodel
