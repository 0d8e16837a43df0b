// Feature curves. A closed four-point contour is an upper spline P0 P1 P2 and a lower
// spline P2 P3 P0 whose shared ends are averaged; a seven-point lip contour is three
// splines laid end to end.
#include "vfm_curve.h"

#include <cstdlib>

#include "vfm_spline.h"

namespace {

// Halves round up, for negative sums too: 3 and 4 give 4. The sum has to fit int32_t, which
// matters for curves built at a large scale.
int32_t mean2(int32_t a, int32_t b) { return (a + b + 1) >> 1; }

// Closed contour through four key points at the given scale.
int32_t closedCurve4(MMemMgr hMem, const Point* p, FeatureCurve* out, int32_t* upperCount, int32_t scale) {
  FeatureCurve up{}, low{};
  const Point lowerPts[3] = {p[2], p[3], p[0]};
  int32_t rc = CreateBSpline(hMem, p, 3, &up, scale);
  if (rc == 0) rc = CreateBSpline(hMem, lowerPts, 3, &low, scale);
  if (rc == 0) {
    // The upper piece goes in whole, the lower without its two ends, and one closing copy of P0
    // follows. With nU 5 and nL 4, n is 8: upper 0 to 4, lower 5 and 6, closing point 7.
    const int32_t nU = up.lPointNum, nL = low.lPointNum, n = nU + nL - 1;
    Point* pts = static_cast<Point*>(MMemAlloc(hMem, static_cast<uint32_t>(n) * sizeof(Point)));
    if (pts == nullptr) {
      rc = VFM_ERR_NOMEM;
    } else {
      for (int32_t i = 0; i < nU; ++i) pts[i] = up.pPoints[i];
      for (int32_t i = 1; i < nL - 1; ++i) pts[nU + i - 1] = low.pPoints[i];
      // Both splines end at P0 and P2 but may round differently there, so the corners are averaged
      // after the copy. First and last entry get the same value, which closes the contour exactly.
      const Point first{mean2(up.pPoints[0].x, low.pPoints[nL - 1].x), mean2(up.pPoints[0].y, low.pPoints[nL - 1].y)};
      pts[0] = first;
      pts[n - 1] = first;
      pts[nU - 1] = Point{mean2(up.pPoints[nU - 1].x, low.pPoints[0].x), mean2(up.pPoints[nU - 1].y, low.pPoints[0].y)};
      out->pPoints = pts;
      out->lPointNum = n;
      // Entry nU - 1 is the corner P2, shared by the upper and the lower part; callers that do not
      // need the split pass null.
      if (upperCount) *upperCount = nU;
    }
  }
  vfmReleaseCurve(hMem, &up);
  vfmReleaseCurve(hMem, &low);
  return rc;
}

// Closed lip contour through seven key points: pieces P0-P2, P2-P4, P4-P6-P0.
int32_t closedCurve7(MMemMgr hMem, const Point* p, FeatureCurve* out, int32_t scale) {
  FeatureCurve piece[3] = {};
  // The last piece wraps round to P0, which does not follow P6 in the array, so its four points
  // are gathered here.
  const Point c[4] = {p[4], p[5], p[6], p[0]};
  int32_t rc = CreateBSpline(hMem, p, 3, &piece[0], scale);
  if (rc == 0) rc = CreateBSpline(hMem, p + 2, 3, &piece[1], scale);
  if (rc == 0) rc = CreateBSpline(hMem, c, 4, &piece[2], scale);
  if (rc == 0) {
    // The joints P2 and P4 stay in twice, once as the end of a piece and once as the start of the
    // next.
    const int32_t n = piece[0].lPointNum + piece[1].lPointNum + piece[2].lPointNum;
    Point* pts = static_cast<Point*>(MMemAlloc(hMem, static_cast<uint32_t>(n) * sizeof(Point)));
    if (pts == nullptr) {
      rc = VFM_ERR_NOMEM;
    } else {
      int32_t k = 0;
      for (const FeatureCurve& f : piece)
        for (int32_t i = 0; i < f.lPointNum; ++i) pts[k++] = f.pPoints[i];
      out->pPoints = pts;
      out->lPointNum = n;
    }
  }
  for (FeatureCurve& f : piece) vfmReleaseCurve(hMem, &f);
  return rc;
}

int32_t lipCurve(MMemMgr hMem, const Point* pts, int32_t count, FeatureCurve* out, int32_t scale) {
  if (pts == nullptr || out == nullptr) return VFM_ERR_ARG;
  if (count == 4) return closedCurve4(hMem, pts, out, nullptr, scale);
  if (count == 7) return closedCurve7(hMem, pts, out, scale);
  // Other point counts succeed without touching out, so a caller has to look at pPoints, not only
  // at the return value.
  return VFM_OK;
}

}  // namespace

extern "C" {

int32_t vfmCreateEyebrowCurve(MMemMgr hMem, const Point* pts, int32_t count, FeatureCurve* out) {
  // The count is tested before the pointers: null points with a wrong count give VFM_ERR_KEYPTS.
  if (count != 3) return VFM_ERR_KEYPTS;
  if (pts == nullptr || out == nullptr) return VFM_ERR_ARG;
  return CreateBSpline(hMem, pts, 3, out, 1);
}

int32_t vfmCreateEyeCurve(MMemMgr hMem, const Point* pts, int32_t count, FeatureCurve* out, int32_t* upperCount) {
  if (count != 4) return VFM_ERR_KEYPTS;
  if (pts == nullptr || out == nullptr) return VFM_ERR_ARG;
  return closedCurve4(hMem, pts, out, upperCount, 1);
}

int32_t vfmCreateOuterLipCurve(MMemMgr hMem, const Point* pts, int32_t count, FeatureCurve* out, int32_t scale) {
  return lipCurve(hMem, pts, count, out, scale);
}

int32_t vfmCreateInnerLipCurve(MMemMgr hMem, const Point* pts, int32_t count, FeatureCurve* out, int32_t scale) {
  return lipCurve(hMem, pts, count, out, scale);
}

// The points have to come from the same hMem. Clearing the record makes a second release harmless.
void vfmReleaseCurve(MMemMgr hMem, FeatureCurve* curve) {
  if (curve == nullptr) return;
  if (curve->pPoints) MMemFree(hMem, curve->pPoints);
  curve->pPoints = nullptr;
  curve->lPointNum = 0;
}

int32_t vfmGetAllCurvePoints(MMemMgr hMem, FeatureCurve* curve) {
  if (curve == nullptr || curve->pPoints == nullptr || curve->lPointNum < 2) return VFM_OK;
  const Point* in = curve->pPoints;
  const int32_t n = curve->lPointNum;
  // One entry for the final point plus the longer axis distance of each segment, summed in 64 bits
  // so that the size test below sees the true total.
  int64_t count = 1;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const int64_t dx = std::llabs(static_cast<int64_t>(in[i + 1].x) - in[i].x);
    const int64_t dy = std::llabs(static_cast<int64_t>(in[i + 1].y) - in[i].y);
    count += dx > dy ? dx : dy;
  }
  if (count > INT32_MAX / static_cast<int64_t>(sizeof(Point))) return VFM_ERR_NOMEM;
  Point* out = static_cast<Point*>(MMemAlloc(hMem, static_cast<uint32_t>(count * sizeof(Point))));
  if (out == nullptr) return VFM_ERR_NOMEM;
  int32_t k = 0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const int32_t x0 = in[i].x, y0 = in[i].y, dx = in[i + 1].x - x0, dy = in[i + 1].y - y0;
    const int32_t ax = std::abs(dx), ay = std::abs(dy);
    if (ax >= ay) {
      // A segment writes its start but not its end, so joints appear once and a zero-length
      // segment writes nothing and never divides. From (0,0) to (3,1) it writes (0,0), (1,0),
      // (2,0); the minor axis moves by at most 1 per step.
      for (int32_t s = 0; s < ax; ++s)
        out[k++] = Point{x0 + (dx > 0 ? s : -s), y0 + static_cast<int32_t>(static_cast<int64_t>(s) * dy / ax)};
    } else {
      for (int32_t s = 0; s < ay; ++s)
        out[k++] = Point{x0 + static_cast<int32_t>(static_cast<int64_t>(s) * dx / ay), y0 + (dy > 0 ? s : -s)};
    }
  }
  out[k++] = in[n - 1];
  // The old points go only after the new chain is complete; the error returns above leave the
  // curve as it was.
  vfmReleaseCurve(hMem, curve);
  curve->pPoints = out;
  curve->lPointNum = k;
  return VFM_OK;
}

}  // extern "C"
