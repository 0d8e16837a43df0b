// Shape fills of 8-bit masks in integers; square roots are LSQRT and, for the
// weakening factor only, FSQRT.
#include "vmsk_fill.h"

#include <stdlib.h>

#include "vmsk_layout.h"
#include "vmsk_math.h"

namespace {

using vmsk::Row;

// Centre and two half-axis lengths; either length may be the longer one.
struct Shape {
  int32_t cx, cy, a, b;
};

// p[0] and p[2] are the ends of one axis and p[1] the end of the other half axis. Points (0, 0),
// (5, 3), (10, 0) give centre (5, 0), a = 5 and b = 3.
Shape ThreePoint(const Point* p) {
  Shape s;
  s.cx = (p[0].x + p[2].x) / 2;
  s.cy = (p[0].y + p[2].y) / 2;
  const int64_t ax = s.cx - p[0].x, ay = s.cy - p[0].y, bx = p[1].x - s.cx, by = p[1].y - s.cy;
  s.a = static_cast<int32_t>(LSQRT(static_cast<uint32_t>(ax * ax + ay * ay)));
  s.b = static_cast<int32_t>(LSQRT(static_cast<uint32_t>(bx * bx + by * by)));
  return s;
}

// Signed side of the line p0-p2; a pixel is on p1's side when s1 XOR s is
// positive as a signed 32-bit value.
struct Side {
  int64_t ex, ey, x0, y0;
  // Must stay declared after the four fields above: members are initialised in declaration order,
  // and Of() reads those fields to compute s1.
  int32_t s1;
  explicit Side(const Point* p)
      : ex(p[2].x - p[0].x), ey(p[2].y - p[0].y), x0(p[0].x), y0(p[0].y), s1(Of(p[1].x, p[1].y)) {}
  int32_t Of(int64_t x, int64_t y) const { return static_cast<int32_t>(ey * (x - x0) + ex * (y0 - y)); }
  // XOR leaves the sign bit clear when both values have the same sign: 12 XOR 5 is 9 and passes,
  // 12 XOR -5 is negative and fails.
  bool Passes(int32_t x, int32_t y) const { return (s1 ^ Of(x, y)) > 0; }
};

// Visits the clipped scan window of a shape centred on (cx, cy) with reach R.
template <typename F>
void Window(const MyImg* m, int32_t cx, int32_t cy, int32_t R, F f) {
  // The sums are done in 64 bits so that a large centre or reach cannot overflow before clipping.
  // The ends are exclusive: cx = 2, R = 5 and width 6 give x from 0 to 5. A shape wholly outside
  // the image yields an empty range.
  const int64_t y0 = cy - static_cast<int64_t>(R) < 0 ? 0 : cy - static_cast<int64_t>(R);
  const int64_t y1 = cy + static_cast<int64_t>(R) + 1 < m->height ? cy + static_cast<int64_t>(R) + 1 : m->height;
  const int64_t x0 = cx - static_cast<int64_t>(R) < 0 ? 0 : cx - static_cast<int64_t>(R);
  const int64_t x1 = cx + static_cast<int64_t>(R) + 1 < m->width ? cx + static_cast<int64_t>(R) + 1 : m->width;
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* row = Row(*m, static_cast<int32_t>(y));
    for (int64_t x = x0; x < x1; ++x) {
      const int64_t dx = x - cx, dy = y - cy;
      f(static_cast<int32_t>(x), static_cast<int32_t>(y), dx * dx + dy * dy, row + x);
    }
  }
}

// Fades linearly from the full value at the centre to about 0.4 of it at distance R; 200 becomes
// about 100 at distance 5 of 6. R must not be 0, which the callers that ask for weakening rule out
// beforehand.
uint8_t Weakened(uint8_t value, int64_t d2, int32_t R) {
  const float k = 1.0f - 0.6f * FSQRT(static_cast<float>(d2)) / static_cast<float>(R);
  return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<float>(value) * k));
}

// Longer and shorter half axis, and the two foci in whole pixels.
struct Ellipse {
  int32_t M, m;
  int64_t f1x, f1y, f2x, f2y;
};

// The foci lie sqrt(M * M - m * m) from the centre, along the longer axis. With centre (5, 0), a =
// 5, b = 3 and p[0] at (0, 0), f is 4 and the foci are (1, 0) and (9, 0). M must be positive, as
// it is the divisor.
Ellipse Foci(const Shape& s, const Point* p) {
  Ellipse e;
  e.M = s.a > s.b ? s.a : s.b;
  e.m = s.a > s.b ? s.b : s.a;
  const int64_t f = LSQRT(static_cast<uint32_t>(static_cast<int64_t>(e.M) * e.M - static_cast<int64_t>(e.m) * e.m));
  // This is the vector to the end of the longer axis. It is multiplied by f before the division by
  // M, so that truncation costs less than a pixel.
  const int64_t ux = s.b > s.a ? p[1].x - s.cx : p[0].x - s.cx;
  const int64_t uy = s.b > s.a ? p[1].y - s.cy : p[0].y - s.cy;
  e.f1x = s.cx + ux * f / e.M, e.f1y = s.cy + uy * f / e.M;
  e.f2x = s.cx - ux * f / e.M, e.f2y = s.cy - uy * f / e.M;
  return e;
}

// Pixels within the shorter half axis are accepted and those beyond the longer one rejected
// without any root. The rest pass when their distances to the foci add up to at most 2 * M. Each
// root is rounded down, so the edge is slightly generous: with the foci (1, 0) and (9, 0) and M =
// 5, pixel (8, 3) gives 7 + 3 = 10 and is filled.
bool InsideEllipse(const Ellipse& e, int32_t x, int32_t y, int64_t d2, bool strictMinor) {
  const int64_t m2 = static_cast<int64_t>(e.m) * e.m;
  if (strictMinor ? d2 < m2 : d2 <= m2) return true;
  if (d2 > static_cast<int64_t>(e.M) * e.M) return false;
  const int64_t ax = x - e.f1x, ay = y - e.f1y, bx = x - e.f2x, by = y - e.f2y;
  return LSQRT(static_cast<uint32_t>(ax * ax + ay * ay)) + LSQRT(static_cast<uint32_t>(bx * bx + by * by)) <=
         static_cast<uint32_t>(2 * e.M);
}

void Extend(Rect* r, int32_t x, int32_t y) {
  if (x < r->left) r->left = x;
  if (y < r->top) r->top = y;
  if (x > r->right) r->right = x;
  if (y > r->bottom) r->bottom = y;
}

// Turns the inclusive bounds gathered by Extend into exclusive right and bottom ends, capped at
// the image size.
void FinishExtent(Rect* out, const Rect& e, const MyImg* m) {
  *out = Rect{e.left, e.top, e.right + 1 < m->width ? e.right + 1 : m->width,
              e.bottom + 1 < m->height ? e.bottom + 1 : m->height};
}

bool MaskOk(const MyImg* m) { return vmsk::IsByteImage(m); }

int32_t HalfDisc(MyImg* mask, const Point* p, uint8_t value, Rect* outRect, bool weaken) {
  const Shape s = ThreePoint(p);
  const Side side(p);
  // The extent starts as the centre point, so the centre is part of the rectangle even if it is
  // not painted.
  Rect e{s.cx, s.cy, s.cx, s.cy};
  const int64_t R2 = static_cast<int64_t>(s.a) * s.a;
  Window(mask, s.cx, s.cy, s.a, [&](int32_t x, int32_t y, int64_t d2, uint8_t* px) {
    if (d2 > R2 || !side.Passes(x, y)) return;
    *px = weaken ? Weakened(value, d2, s.a) : value;
    Extend(&e, x, y);
  });
  if (outRect) FinishExtent(outRect, e, mask);
  return VMSK_OK;
}

int32_t EllipseFill(MyImg* mask, const Point* p, uint8_t value, bool half, Rect* outRect, bool weaken) {
  const Shape s = ThreePoint(p);
  // A flat shape paints nothing and leaves outRect as it was. Returning here also protects the
  // divisions by M in Foci and Weakened.
  if (s.a == 0 || s.b == 0) return VMSK_OK;
  // Equal half axes are drawn as a circle. The full circle path uses neither outRect nor weaken,
  // so a full shape must be requested without them.
  if (s.a == s.b) {
    if (!half) {
      const Point c{s.cx, s.cy};
      return vfvideomskd_FillCircle(mask, &c, s.a, value);
    }
    return HalfDisc(mask, p, value, outRect, weaken);
  }
  const Ellipse el = Foci(s, p);
  const Side side(p);
  Rect e{s.cx, s.cy, s.cx, s.cy};
  const int64_t M2 = static_cast<int64_t>(el.M) * el.M;
  Window(mask, s.cx, s.cy, el.M, [&](int32_t x, int32_t y, int64_t d2, uint8_t* px) {
    if (half && !side.Passes(x, y)) return;
    // The extent grows before the ellipse test, so outRect covers the half disc of radius M within
    // the image and can be larger than the painted area.
    if (half && d2 <= M2) Extend(&e, x, y);
    if (!InsideEllipse(el, x, y, d2, half)) return;
    *px = weaken ? Weakened(value, d2, el.M) : value;
  });
  if (outRect) FinishExtent(outRect, e, mask);
  return VMSK_OK;
}

// Paints a disc around c whose brightness falls with the distance from q rather than from c. When
// p is given, the farther of the two points counts, so a pixel is bright only when it is near
// both.
int32_t DiscFrom(MyImg* mask, const Point* c, const Point* p, const Point& q, int32_t r, uint8_t value) {
  if (!mask || !c || !MaskOk(mask)) return VMSK_ERR_NULL;
  if (r < 0) return VMSK_OK;
  const int64_t r2 = static_cast<int64_t>(r) * r;
  Window(mask, c->x, c->y, r, [&](int32_t x, int32_t y, int64_t d2, uint8_t* px) {
    if (d2 > r2) return;
    auto dist = [&](const Point& o) {
      const float dx = static_cast<float>(x - o.x), dy = static_cast<float>(y - o.y);
      return FSQRT(dx * dx + dy * dy);
    };
    float D = dist(q);
    if (p) {
      const float Dp = dist(*p);
      if (Dp > D) D = Dp;
    }
    // With value 200 and r = 10, a distance of 5 gives 100 and a distance of 12 gives -40, which
    // is raised to 0 because a negative number would not fit the byte. A radius of 0 divides by 1
    // instead.
    float v = static_cast<float>(value) * (1.0f - D / static_cast<float>(r == 0 ? 1 : r));
    if (v < 0.0f) v = 0.0f;
    *px = static_cast<uint8_t>(static_cast<int32_t>(v));
  });
  return VMSK_OK;
}

}  // namespace

extern "C" {

int32_t vfvideomskd_FillCircle(MyImg* mask, const Point* centre, int32_t r, uint8_t value) {
  // A mask of the wrong format is reported with the same code as a null pointer.
  if (!mask || !centre || !MaskOk(mask)) return VMSK_ERR_NULL;
  if (r < 0) return VMSK_OK;
  const int64_t r2 = static_cast<int64_t>(r) * r;
  Window(mask, centre->x, centre->y, r, [&](int32_t, int32_t, int64_t d2, uint8_t* px) {
    if (d2 <= r2) *px = value;
  });
  return VMSK_OK;
}

int32_t vfvideomskd_FillCircleHalf(MyImg* mask, const Point* p, uint8_t value) {
  if (!mask || !p || !MaskOk(mask)) return VMSK_ERR_NULL;
  return HalfDisc(mask, p, value, nullptr, false);
}

int32_t vfvideomskd_FillEllipseHalf(MyImg* mask, const Point* p, uint8_t value) {
  if (!mask || !p || !MaskOk(mask)) return VMSK_ERR_NULL;
  return EllipseFill(mask, p, value, true, nullptr, false);
}

int32_t vfvideomskd_FillEllipse(MyImg* mask, const Point* p, uint8_t value) {
  if (!mask || !p || !MaskOk(mask)) return VMSK_ERR_NULL;
  return EllipseFill(mask, p, value, false, nullptr, false);
}

int32_t vfvideomskd_FillCircleHalf_Weaken(MyImg* mask, const Point* p, uint8_t value, Rect* outRect) {
  if (!mask || !p || !outRect || !MaskOk(mask)) return VMSK_ERR_NULL;
  // A zero radius would be a divisor in Weakened. outRect is not written in this case.
  if (ThreePoint(p).a == 0) return VMSK_OK;
  return HalfDisc(mask, p, value, outRect, true);
}

int32_t vfvideomskd_FillEllipseHalf_Weaken(MyImg* mask, const Point* p, uint8_t value, Rect* outRect) {
  if (!mask || !p || !outRect || !MaskOk(mask)) return VMSK_ERR_NULL;
  return EllipseFill(mask, p, value, true, outRect, true);
}

int32_t vfvideomskd_FillCircle_Weaken(MyImg* mask, const Point* centre, int32_t qx, int32_t qy,
                                      int32_t r, uint8_t value) {
  return DiscFrom(mask, centre, nullptr, Point{qx, qy}, r, value);
}

int32_t vfvideomskd_FillCircle_Weaken2(MyImg* mask, const Point* centre, const Point* p,
                                       const Point* q, int32_t r, uint8_t value) {
  // q is dereferenced in the call below, so it has to be checked here; DiscFrom accepts a null p
  // and checks the mask and centre itself.
  if (!p || !q) return VMSK_ERR_NULL;
  return DiscFrom(mask, centre, p, *q, r, value);
}

// Scanline fill: each row collects its edge crossings, sorts them and paints between successive
// pairs, so overlapping parts alternate between filled and empty. clip must lie inside the buffer,
// as no image size is passed in.
int32_t vfvideomskd_FillPolyRgn(MMemMgr mem, uint8_t* data, int32_t pitch, const Rect* clip,
                                const Point* pts, int32_t count, uint8_t value) {
  // The upper limit on count keeps 12 * count within 32 bits. Unusable input and a failed
  // allocation both return VMSK_OK with nothing painted.
  if (!data || !clip || !pts || count < 1 || count > 0x7FFFFFF) return VMSK_OK;
  int32_t* xs = static_cast<int32_t*>(MMemAlloc(mem, static_cast<uint32_t>(12 * count)));
  if (!xs) return VMSK_OK;
  for (int32_t y = clip->top; y < clip->bottom; ++y) {
    int32_t n = 0;
    // j trails i by one and starts at the last point, which closes the polygon.
    for (int32_t i = 0, j = count - 1; i < count; j = i++) {
      const Point& a = pts[i];
      const Point& b = pts[j];
      // The upper end of an edge is excluded and the lower end included, so a vertex where one
      // edge ends and the next goes on downwards counts once. Horizontal edges never match, so the
      // division below cannot be by zero.
      if ((a.y < y && y <= b.y) || (b.y < y && y <= a.y)) {
        xs[n++] = static_cast<int32_t>(a.x + (static_cast<int64_t>(b.x - a.x) * (y - a.y)) / (b.y - a.y));
      } else if (y == 0 && a.y == b.y) {
        // For the square (0, 0), (4, 0), (4, 4), (0, 4), the top edge adds 0 and the bottom edge
        // adds 4, so row 0 is painted from x = 0 to 3.
        xs[n++] = b.x;  // row 0 also counts the start of every horizontal edge
      }
    }
    // The comparison avoids subtracting, which could overflow for distant coordinates.
    qsort(xs, static_cast<size_t>(n), sizeof(int32_t), [](const void* l, const void* r) {
      const int32_t a = *static_cast<const int32_t*>(l), b = *static_cast<const int32_t*>(r);
      return (a > b) - (a < b);
    });
    uint8_t* row = data + static_cast<intptr_t>(y) * pitch;
    // Crossings are used two at a time and the right one is exclusive; an unpaired last crossing
    // is ignored. Crossings 2 and 6 with a clip from 4 to 10 paint x = 4 and 5.
    for (int32_t k = 0; k + 1 < n; k += 2) {
      // Sorted order means that all later pairs lie to the right of the clip as well, so the row
      // is finished.
      if (xs[k] >= clip->right) break;
      if (xs[k + 1] <= clip->left) continue;
      const int32_t from = xs[k] > clip->left ? xs[k] : clip->left;
      const int32_t to = xs[k + 1] < clip->right ? xs[k + 1] : clip->right;
      for (int32_t x = from; x < to; ++x) row[x] = value;
    }
  }
  MMemFree(mem, xs);
  return VMSK_OK;
}

}  // extern "C"
