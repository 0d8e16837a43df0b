// Initial face region of the matting: shape, colour cleanup and growth bands.
#include "vmsk_initregion.h"

#include <string.h>

#include <initializer_list>

#include "vmsk_colorbox.h"
#include "vmsk_fill.h"
#include "vmsk_layout.h"
#include "vmsk_region.h"

namespace {

// The lower bound is tested first, so lo must not exceed hi. The calls with W - 1 or H - 1 as a
// bound rely on the image having at least one row and column, which vfvideomskd_Init_Face_Rgn
// checks before any of them.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
int32_t Min3(int32_t a, int32_t b, int32_t c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }
int32_t Max3(int32_t a, int32_t b, int32_t c) { return a > b ? (a > c ? a : c) : (b > c ? b : c); }
int64_t Sq(int64_t v) { return v * v; }

// Half ellipse from A' to B' bulging towards C; box of the three points.
void PointShape(MyImg* mask, const FaceRec& f, Rect* box) {
  const Point* p = f.pptPoints;
  Point A, B, C;
  // A and B are the ends of the ellipse's axis and C is the bulge. The point count alone selects
  // the indices, so the caller must admit only 16, 95 or 4; any other count would be read as a
  // four-point list.
  if (f.lPtsNum == 16) {
    A = p[0];
    B = p[7];
    C = p[14];
  } else if (f.lPtsNum == 95) {
    A = p[39];
    B = p[57];
    C = p[9];
  } else {
    A = p[0];
    B = p[1];
    const Point m01{(p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2};
    const Point m23{(p[2].x + p[3].x) / 2, (p[2].y + p[3].y) / 2};
    // Four points give no bulge of their own, so the line between the two midpoints is continued
    // past m23 by two fifths of its length.
    C = Point{m23.x + 2 * (m23.x - m01.x) / 5, m23.y + 2 * (m23.y - m01.y) / 5};
  }
  // Each end moves outwards by a sixth of the A-B distance, on both axes. With A = (60, 80) and B
  // = (140, 80), 80 / 6 = 13 gives a = (47, 80) and b = (153, 80).
  const Point a{A.x + (A.x - B.x) / 6, A.y + (A.y - B.y) / 6};
  const Point b{B.x + (B.x - A.x) / 6, B.y + (B.y - A.y) / 6};
  const Point shape[3] = {a, C, b};
  vfvideomskd_FillEllipseHalf(mask, shape, 255);
  *box = Rect{Min3(a.x, C.x, b.x), Min3(a.y, C.y, b.y), Max3(a.x, C.x, b.x), Max3(a.y, C.y, b.y)};
}

// Parabolic cap with its apex at the chin side of the face rectangle.
void CapShape(MyImg* mask, const FaceRec& f, Rect* box) {
  const int32_t W = mask->width, H = mask->height, angle = f.lAngle;
  const int32_t L = f.rtFace.left, T = f.rtFace.top, R = f.rtFace.right, B = f.rtFace.bottom;
  const int32_t w = R - L, h = B - T;
  // In the vertical classes u is a column and v a row; otherwise they swap roles. The branches
  // below must split the angles at the same steps.
  const bool vertical = angle < 46 || angle > 315 || (angle >= 135 && angle <= 224);
  // The cross range: a sixth in from both sides, the smaller end first.
  const int32_t side0 = vertical ? L + w / 6 : T + h / 6, side1 = vertical ? R - w / 6 : B - h / 6;
  // Sorting the two ends lets a rectangle with swapped sides still give an ascending range.
  const int32_t p0 = side0 < side1 ? side0 : side1, p1 = side0 < side1 ? side1 : side0;
  const int32_t c = (p0 + p1) / 2;
  // Sideways this can be negative, which does no harm because only its square is used.
  const int32_t half = vertical ? (p1 - p0) / 2 : (T + h / 6) - c;
  *box = Rect{0, 0, 0, 0};
  // A zero half width would divide by zero in the curvature. The mask then stays empty and the box
  // is all zero.
  if (half == 0) return;
  const int32_t crossLimit = vertical ? W : H;
  // Another sixth comes off each side. For a face from 100 to 200, p0 = 116 and p1 = 184, so
  // columns 127 to 172 are drawn.
  const int32_t us = Clamp(p0 + (p1 - p0) / 6, 0, crossLimit - 1);
  const int32_t ue = Clamp(p1 - (p1 - p0) / 6, 0, crossLimit);
  // Axis range [vs, ve), the apex, the curvature's P - Q and the test's sense.
  int32_t vs, ve, apex, pq;
  bool below;  // pixel set when apex + a (u - c)^2 > v
  if (angle < 46 || angle > 315) {
    vs = Clamp(static_cast<int32_t>(T + 0.25 * h), 0, H - 1);
    ve = Clamp(static_cast<int32_t>(B - 0.05 * h), 0, H);
    apex = ve;
    pq = vs - ve;
    below = true;
  } else if (angle >= 135 && angle <= 224) {
    vs = Clamp(static_cast<int32_t>(T + 0.05 * h), 0, H - 1);
    ve = Clamp(static_cast<int32_t>(B - 0.25 * h), 0, H);
    apex = vs;
    pq = ve - vs;
    below = false;
  } else if (angle <= 134) {
    // Sideways, the curve uses the apex before clamping and only the drawn range is clamped; in
    // the two vertical cases the apex is itself the clamped end.
    apex = static_cast<int32_t>(R - 0.05 * w);
    vs = Clamp(static_cast<int32_t>(L + 0.25 * w), 0, W - 1);
    ve = Clamp(apex, 0, W);
    pq = vs - apex;
    below = true;
  } else {
    apex = static_cast<int32_t>(L + 0.05 * w);
    const int32_t opposite = static_cast<int32_t>(R - 0.25 * w);
    vs = Clamp(apex, 0, W - 1);
    ve = Clamp(opposite, 0, W);
    pq = opposite - vs;
    below = false;
  }
  // The curvature is held in 1/4096 steps and truncated. With half = 34 and rows 130 to 214, -84 /
  // 1156 * 4096 gives -297. Squaring half in 64 bits keeps the product from overflowing.
  const int64_t a = static_cast<int32_t>((static_cast<float>(pq) / static_cast<float>(int64_t{half} * half)) * 4096);
  for (int32_t u = us; u < ue; ++u) {
    const int64_t edge = static_cast<int64_t>(apex) * 4096 + a * Sq(u - c);
    for (int32_t v = vs; v < ve; ++v) {
      const int64_t at = static_cast<int64_t>(v) * 4096;
      if (below ? edge > at : edge < at) {
        if (vertical) {
          vmsk::Row(*mask, v)[u] = 255;
        } else {
          vmsk::Row(*mask, u)[v] = 255;
        }
      }
    }
  }
  *box = vertical ? Rect{us, vs, ue, ve} : Rect{vs, us, ve, ue};
}

// Resets the 255 pixels of the box whose colour is far from the Gaussian g.
void Cleanup(const InteriorImg* img, const int32_t* g, const Rect& box, MyImg* mask) {
  const uint32_t code = img->u32PixelFormat;
  // g holds three means, then three variances, so each test compares a squared distance with a
  // multiple of the variance. The comparison is strict: a channel with zero variance clears every
  // pixel it judges, and a uniformly coloured region ends up empty.
  const int64_t k0 = code == VMSK_YUYV ? 6 : (code == VMSK_YUV444 ? 4 : 3);
  for (int32_t y = box.top; y < box.bottom; ++y) {
    const uint8_t* row = img->ppu8Plane[0] + static_cast<intptr_t>(y) * img->pi32Pitch[0];
    uint8_t* m = vmsk::Row(*mask, y);
    if (code == VMSK_YUYV) {
      // A pair shares one U and V, so the scan starts on an even column and may touch one pixel
      // beyond either side of the box. Chroma rejects both pixels together, while luma is judged
      // for each alone; the width check covers an odd last column.
      for (int32_t x = box.left & ~1; x < box.right; x += 2) {
        const uint8_t* q = row + 2 * x;
        const bool chroma = Sq(q[1] - g[1]) < 3 * static_cast<int64_t>(g[4]) &&
                            Sq(q[3] - g[2]) < 3 * static_cast<int64_t>(g[5]);
        for (int32_t k = 0; k < 2 && x + k < mask->width; ++k) {
          if (m[x + k] != 255) continue;
          const int32_t luma = q[2 * k];
          if (!(chroma && luma >= 15 && Sq(luma - g[0]) < k0 * g[3])) m[x + k] = 0;
        }
      }
    } else {
      for (int32_t x = box.left; x < box.right; ++x) {
        if (m[x] != 255) continue;
        const uint8_t* q = row + 3 * x;
        if (!(Sq(q[0] - g[0]) < k0 * g[3] && Sq(q[1] - g[1]) < 3 * static_cast<int64_t>(g[4]) &&
              Sq(q[2] - g[2]) < 3 * static_cast<int64_t>(g[5]))) {
          m[x] = 0;
        }
      }
    }
  }
}

}  // namespace

extern "C" {

// Draws a shape, removes pixels whose colour is unlike the rest of it, then grows the remainder
// into two bands. The pixel format is not checked up front: a refusal comes from the colour calls,
// after the mask has already been rewritten.
int32_t vfvideomskd_Init_Face_Rgn(MMemMgr mem, const InteriorImg* img, const FaceRec* face,
                                  MyImg* mask) {
  (void)mem;
  if (!img || !face || !mask || !mask->data) return VMSK_ERR_NULL;
  if (!vmsk::IsByteImage(mask) || mask->width != img->i32Width || mask->height != img->i32Height ||
      mask->width <= 0 || mask->height <= 0) {
    return VMSK_ERR_BAD_VALUE;
  }
  const int32_t W = mask->width, H = mask->height;
  // Only the pixels of each row are cleared; padding bytes up to rowBytes stay untouched.
  for (int32_t y = 0; y < H; ++y) memset(vmsk::Row(*mask, y), 0, static_cast<size_t>(W));
  const FaceRec f = vmsk::NearFace(*face, W, H);
  Rect box;
  const int32_t n = f.lPtsNum;
  if (f.pptPoints && (n == 16 || n == 95 || n == 4)) {
    PointShape(mask, f, &box);
  } else {
    CapShape(mask, f, &box);
  }
  // Shapes may reach outside the image, but Cleanup forms row pointers from the box unchecked.
  // Right and bottom are exclusive, so they may equal W and H.
  box.left = Clamp(box.left, 0, W - 1);
  box.top = Clamp(box.top, 0, H - 1);
  box.right = Clamp(box.right, 0, W);
  box.bottom = Clamp(box.bottom, 0, H);

  // The statistics start at zero: a region without pixels leaves them as set.
  int32_t g[6] = {0, 0, 0, 0, 0, 0};
  int32_t rc = vfvideomskd_Regn_Gauss(img, mask, g);
  if (rc != VMSK_OK) return rc;
  Cleanup(img, g, box, mask);
  // Measuring again after the cleanup bases the growth on the surviving pixels, without the
  // outliers that widened the first variances.
  rc = vfvideomskd_Regn_Gauss(img, mask, g);
  if (rc != VMSK_OK) return rc;

  const int32_t L = f.rtFace.left, T = f.rtFace.top, R = f.rtFace.right, B = f.rtFace.bottom;
  const int32_t w = R - L, h = B - T, angle = f.lAngle;
  const int32_t x0 = box.left, y0 = box.top, x1 = box.right, y1 = box.bottom;
  Rect r1, r2;
  // r1 runs from the face's edge at the top of the head to a fifth into the box; r2 starts at the
  // chin end and extends three fifths of the face's size. For face rows 100 to 220 and box rows
  // 130 to 214, r1 covers 100 to 146 and r2 214 to 286.
  if (angle < 46 || angle > 315) {
    r1 = Rect{x0, T, x1, y0 + (y1 - y0) / 5};
    r2 = Rect{x0, y1, x1, y1 + 3 * h / 5};
  } else if (angle <= 135) {
    r1 = Rect{L, y0, x0 + (x1 - x0) / 5, y1};
    r2 = Rect{x1, y0, x1 + 3 * w / 5, y1};
  } else if (angle <= 225) {
    r1 = Rect{x0, y1 - (y1 - y0) / 5, x1, B};
    r2 = Rect{x0, y0 - 3 * h / 5, x1, y0};
  } else {
    r1 = Rect{x1 - (x1 - x0) / 5, y0, R, y1};
    r2 = Rect{x0 - 3 * w / 5, y0, x0, y1};
  }
  for (Rect* r : {&r1, &r2}) {
    r->left = Clamp(r->left, 0, W - 1);
    r->right = Clamp(r->right, 0, W - 1);
    r->top = Clamp(r->top, 0, H - 1);
    r->bottom = Clamp(r->bottom, 0, H - 1);
  }
  const bool yuyv = img->u32PixelFormat == VMSK_YUYV;
  const bool luma25 = img->u32PixelFormat != VMSK_BGR;
  // Each colour box is three means followed by three squared tolerances. Channel 0 is luma except
  // in BGR, and gets a wider tolerance, 2.5 times its variance at the head and 3 times at the
  // neck; the fraction is truncated, so a variance of 7 gives 17.
  const int32_t box1[6] = {g[0], g[1], g[2], luma25 ? static_cast<int32_t>(2.5 * g[3]) : 2 * g[3],
                           2 * g[4], 2 * g[5]};
  const int32_t box2[6] = {g[0], g[1], g[2], luma25 ? 3 * g[3] : 2 * g[3], 2 * g[4], 2 * g[5]};
  // Both bands use the statistics taken before any growth, so pixels added at the head do not
  // shift the colours accepted at the neck. If the first band fails, the second is not tried.
  rc = yuyv ? vfvideomskd_MarkColorBox_YUYV(img, &r1, box1, mask) : vfvideomskd_MarkColorBox(img, &r1, box1, mask);
  if (rc != VMSK_OK) return rc;
  return yuyv ? vfvideomskd_MarkColorBox_YUYV(img, &r2, box2, mask) : vfvideomskd_MarkColorBox(img, &r2, box2, mask);
}

}  // extern "C"
