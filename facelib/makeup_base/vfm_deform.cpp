// Three-point placement of masks and images. The affine coefficients come from the
// inverse of the source triple's matrix in single precision; the pixel loops run in
// 16.16 (direct warps) or 8.8 (splatting, column bending) fixed point.
#include "vfm_deform.h"

#include <cmath>
#include <cstring>

#include "vfm_curve.h"
#include "vfm_image.h"
#include "vfm_kernels.h"
#include "vfm_mask.h"
#include "vfm_math.h"
#include "vfm_matrix.h"
#include "vfm_resample.h"
#include "vfm_spline.h"

namespace {

// Twice the signed triangle area, with products in 64 bits. It is also 0 when two points coincide;
// (0,0), (2,1), (4,2) gives 2 x 2 - 1 x 4 = 0.
bool collinear(const Point* p) {
  const int64_t cross = static_cast<int64_t>(p[1].x - p[0].x) * (p[2].y - p[0].y) -
                        static_cast<int64_t>(p[1].y - p[0].y) * (p[2].x - p[0].x);
  return cross == 0;
}

int32_t roundHalfUp(double v) { return static_cast<int32_t>(v + 0.5); }

// Coefficients 0 to 2 give X and 3 to 5 give Y, each as x factor, y factor and offset;
// _GetAffineByThreePts fills them in this order.
void mapPoint(const float* c, float x, float y, float* X, float* Y) {
  *X = c[0] * x + c[1] * y + c[2];
  *Y = c[3] * x + c[4] * y + c[5];
}

int32_t width(const Rect& r) { return r.right - r.left; }
int32_t height(const Rect& r) { return r.bottom - r.top; }

// Forward splatting of a source larger than the destination in both directions.
int32_t splat(MMemMgr hMem, const AreaMask* src, const Point* srcPts, const Point* dstPts, AreaMask* dst) {
  const Rect& d = dst->rcMask;
  const int32_t dw = width(d), dh = height(d);
  // One 32-bit cell per destination pixel, in each of two arrays: the weights received and the
  // weighted values.
  const uint32_t bytes = static_cast<uint32_t>(dw) * static_cast<uint32_t>(dh) * 4u;
  auto* weights = static_cast<int32_t*>(MMemAlloc(hMem, bytes));
  auto* sums = static_cast<int32_t*>(MMemAlloc(hMem, bytes));
  if (weights == nullptr || sums == nullptr) {
    MMemFree(hMem, weights);
    MMemFree(hMem, sums);
    return VFM_ERR_NOMEM;
  }
  std::memset(weights, 0, bytes);
  std::memset(sums, 0, bytes);
  float c[6];
  _GetAffineByThreePts(srcPts, dstPts, c);
  const Rect& s = src->rcMask;
  for (int32_t y = s.top; y < s.bottom; ++y)
    for (int32_t x = s.left; x < s.right; ++x) {
      float X, Y;
      mapPoint(c, static_cast<float>(x), static_cast<float>(y), &X, &Y);
      const float xq = (X - static_cast<float>(d.left)) * 256.0f, yq = (Y - static_cast<float>(d.top)) * 256.0f;
      // Written as a negated test so that NaN is skipped too; converting such values to int32_t
      // below would be undefined.
      if (!(std::fabs(xq) < 1e9f && std::fabs(yq) < 1e9f)) continue;
      const int32_t Xq = static_cast<int32_t>(xq), Yq = static_cast<int32_t>(yq);
      const int32_t xi = Xq >> 8, yi = Yq >> 8;
      // A source pixel is spread over a 2 x 2 block, so it is dropped whole unless all four cells
      // lie in the destination.
      if (yi < 0 || yi + 1 >= dh || xi < 0 || xi + 1 >= dw) continue;
      const int32_t fx = Xq & 255, fy = Yq & 255;
      const int32_t v = src->pData[static_cast<intptr_t>(y - s.top) * src->lPitch + (x - s.left)];
      // The four weights add up to 65536. With fx 64 and fy 0 the left cell gets 49152 and the
      // right one 16384.
      const int32_t w4[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
      const intptr_t at[4] = {static_cast<intptr_t>(yi) * dw + xi, static_cast<intptr_t>(yi) * dw + xi + 1,
                              static_cast<intptr_t>(yi + 1) * dw + xi, static_cast<intptr_t>(yi + 1) * dw + xi + 1};
      for (int k = 0; k < 4; ++k) {
        weights[at[k]] += w4[k];
        sums[at[k]] += v * w4[k];
      }
    }
  for (int32_t y = 0; y < dh; ++y)
    for (int32_t x = 0; x < dw; ++x) {
      const int32_t w = weights[static_cast<intptr_t>(y) * dw + x];
      // The pixel becomes the weighted mean of what landed on it. Pixels that received nothing
      // keep the value they had in dst.
      if (w >= 1 && w <= 0xFFFFFE)
        dst->pData[static_cast<intptr_t>(y) * dst->lPitch + x] =
            static_cast<uint8_t>(sums[static_cast<intptr_t>(y) * dw + x] / w);
    }
  MMemFree(hMem, weights);
  MMemFree(hMem, sums);
  return VFM_OK;
}

int32_t shrinkThenWarp(MMemMgr hMem, const AreaMask* src, const Point* srcPts, const Point* dstPts, AreaMask* dst,
                       VfmTestFunc combine) {
  const Rect& s = src->rcMask;
  const int32_t sw = width(s), sh = height(s);
  // Whole shrink factors per axis, at least 1 because the caller comes here only when the source
  // is no smaller than the destination. A 300 x 200 source for 100 x 90 gives 3 and 2, hence a 100
  // x 100 copy.
  const int32_t fx = sw / width(dst->rcMask), fy = sh / height(dst->rcMask);
  const Rect r{s.left / fx, s.top / fy, s.left / fx + sw / fx, s.top / fy + sh / fy};
  AreaMask tmp{};
  const int32_t res = vfmAreaMaskCreate(hMem, &tmp, &r);
  if (res != VFM_OK) return res;
  vfmAreaMaskSet(&tmp, 255);
  vfmGrayResize(src->pData, src->lPitch, sw, sh, tmp.pData, tmp.lPitch, sw / fx, sh / fy, 3);
  Point small[3];
  // The key points are divided by the same factors as the mask's origin, so both stay in one
  // coordinate system; the destination points are not scaled.
  for (int i = 0; i < 3; ++i) small[i] = Point{srcPts[i].x / fx, srcPts[i].y / fy};
  vfmDeformByThreePts_Arm(&tmp, small, dstPts, dst, combine);
  vfmAreaMaskRelease(hMem, &tmp);
  return VFM_OK;
}

// 16.16 coefficients of the destination-to-source map, or false without one.
bool fixedInverse(const Point* srcPts, const Point* dstPts, int64_t* k) {
  float c[6];
  // The triples are passed in reverse, destination first, so the map leads from a destination
  // pixel back to the source.
  if (_GetAffineByThreePts(dstPts, srcPts, c) != VFM_OK) return false;
  for (int i = 0; i < 6; ++i) {
    // The bound keeps a 16.16 coefficient within 32 bits, and the negated test also rejects NaN.
    if (!(std::fabs(c[i]) < 32767.0f)) return false;
    k[i] = static_cast<int64_t>(c[i] * 65536.0f);
  }
  return true;
}

// Blends a 2 x 2 cell with fractions in 256ths; step is the byte distance to the right neighbour.
// The weights add up to 65536, hence the shift by 16: 10 and 20 with fx 128 and fy 0 give 15.
uint8_t bilinear8(const uint8_t* p0, const uint8_t* p1, int32_t step, int32_t fx, int32_t fy) {
  const int32_t v = ((256 - fy) * ((256 - fx) * p0[0] + fx * p0[step]) + fy * ((256 - fx) * p1[0] + fx * p1[step])) >> 16;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Height of a curve per column 0..X in 8.8.
void curveHeights(const FeatureCurve& c, int32_t X, int32_t* table) {
  // Needs X + 1 entries. Columns that no segment reaches stay 0, and a segment with an end outside
  // 0 to X is left out whole.
  std::memset(table, 0, static_cast<size_t>(X + 1) * sizeof(int32_t));
  for (int32_t i = 0; i + 1 < c.lPointNum; ++i) {
    const Point a = c.pPoints[i], b = c.pPoints[i + 1];
    if (a.x < 0 || a.x > X || b.x < 0 || b.x > X) continue;
    if (a.x == b.x) {
      // A vertical segment has one column for two heights, so it stores their mean: a sum times
      // 128 is half the sum in 8.8.
      table[a.x] = (a.y + b.y) * 128;
      continue;
    }
    // Slope per column in 8.8. From (0,0) to (4,2) it is 128, so column 3 holds 384, a height of
    // 1.5. Both end columns are written, and a later segment overwrites the shared one.
    const int32_t step = ((b.y - a.y) * 256) / (b.x - a.x);
    const int32_t dir = b.x > a.x ? 1 : -1;
    for (int32_t x = a.x; x != b.x + dir; x += dir) table[x] = a.y * 256 + (x - a.x) * step;
  }
}

}  // namespace

extern "C" {

int32_t _GetAffineByThreePts(const Point* src, const Point* dst, float* coef) {
  const float m[9] = {static_cast<float>(src[0].x), static_cast<float>(src[1].x), static_cast<float>(src[2].x),
                      static_cast<float>(src[0].y), static_cast<float>(src[1].y), static_cast<float>(src[2].y),
                      1.0f, 1.0f, 1.0f};
  // An exact integer test, made before single precision can turn a zero determinant into a small
  // nonzero one. coef is not written on an error return.
  if (collinear(src)) return VFM_ERR_ARG;
  float inv[9];
  // The inverse reports through its output: if the first entry is still NaN after the call, there
  // is no usable inverse.
  for (float& f : inv) f = NAN;
  vfmMatrixInverse(m, inv, 3);
  if (std::isnan(inv[0])) return VFM_ERR_ARG;
  // The destination coordinates times the inverse of the source matrix, whose columns are the
  // points (x, y, 1). Source (0,0), (1,0), (0,1) and destination (5,7), (6,7), (5,8) give 1, 0, 5
  // and 0, 1, 7, a plain shift.
  for (int i = 0; i < 3; ++i) {
    coef[i] = 0.0f;
    coef[3 + i] = 0.0f;
    for (int k = 0; k < 3; ++k) {
      coef[i] += static_cast<float>(dst[k].x) * inv[k * 3 + i];
      coef[3 + i] += static_cast<float>(dst[k].y) * inv[k * 3 + i];
    }
  }
  return VFM_OK;
}

// Gives the cosine and sine of the vector's direction, about 0.6 and 0.8 for (3,4). A zero vector
// gives 1 and 0, so a rotation built from it changes nothing.
void _NormalizeVector(float dx, float dy, float* c, float* s) {
  const float len = vfmFSQRT(dx * dx + dy * dy);
  if (len <= 0.0f) {
    *c = 1.0f;
    *s = 0.0f;
    return;
  }
  *c = dx / len;
  *s = dy / len;
}

Point* vfmDeformPtByThreePts(Point* out, const Point* pt, const Point* src, const Point* dst) {
  float c[6];
  // Copied first so that out and pt may be the same point. Without an affine map the point comes
  // back unchanged.
  const Point in = *pt;
  if (_GetAffineByThreePts(src, dst, c) != VFM_OK) {
    *out = in;
    return out;
  }
  float X, Y;
  mapPoint(c, static_cast<float>(in.x), static_cast<float>(in.y), &X, &Y);
  *out = Point{roundHalfUp(X), roundHalfUp(Y)};
  return out;
}

Rect* vfmDeformRectByThreePts(Rect* out, const Rect* rect, const Point* src, const Point* dst) {
  float c[6];
  const Rect in = *rect;
  if (_GetAffineByThreePts(src, dst, c) != VFM_OK) {
    *out = in;
    return out;
  }
  // An affine map takes a rectangle to a parallelogram, so the box of the four mapped corners
  // encloses it. The exclusive right and bottom edges are mapped as they are: a shift by 10 turns
  // 0..4 into 10..14.
  const int32_t xs[4] = {in.left, in.right, in.left, in.right}, ys[4] = {in.top, in.top, in.bottom, in.bottom};
  Rect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int i = 0; i < 4; ++i) {
    float X, Y;
    mapPoint(c, static_cast<float>(xs[i]), static_cast<float>(ys[i]), &X, &Y);
    const int32_t x = roundHalfUp(X), y = roundHalfUp(Y);
    if (x < r.left) r.left = x;
    if (x > r.right) r.right = x;
    if (y < r.top) r.top = y;
    if (y > r.bottom) r.bottom = y;
  }
  *out = r;
  return out;
}

int32_t vfmDeformMaskByThreePts(MMemMgr hMem, const AreaMask* src, const Point* srcPts, const Point* dstPts,
                                AreaMask* dst, VfmTestFunc combine, int32_t mode) {
  const Rect &s = src->rcMask, &d = dst->rcMask;
  // An empty source or destination is a success with nothing drawn, and it is tested before the
  // key points.
  if (width(s) <= 0 || height(s) <= 0 || width(d) <= 0 || height(d) <= 0) return VFM_OK;
  if (collinear(srcPts)) return VFM_ERR_ARG;
  const int32_t sw = width(s), sh = height(s), dw = width(d), dh = height(d);
  // Mode 3 shrinks first if the source is at least as large on both axes; mode 4 splats only if it
  // is strictly larger on both. When the size condition fails, these modes fall through to the
  // direct warp like the others. The splat writes its averages without calling combine.
  if (mode == 3 && sw >= dw && sh >= dh) return shrinkThenWarp(hMem, src, srcPts, dstPts, dst, combine);
  if (mode == 4 && dw < sw && dh < sh) return splat(hMem, src, srcPts, dstPts, dst);
  vfmDeformByThreePts_Arm(src, srcPts, dstPts, dst, combine);
  return VFM_OK;
}

int32_t vfmCreateMaskByThreePts(MMemMgr hMem, const AreaMask* src, const Point* srcPts, const Point* dstPts,
                                AreaMask* out, int32_t mode, uint8_t fill) {
  // Modes 5 and 6 work out the rectangle and create the mask themselves, so they bypass the steps
  // below.
  if (mode == 5) return _DeformMaskByThreePts_TPS(hMem, src, srcPts, dstPts, out, fill);
  if (mode == 6) {
    int32_t scratch[4];
    return vfmDeformMskByThreePts_BSplin(hMem, src, srcPts, dstPts, out, fill, scratch);
  }
  if (collinear(srcPts)) {
    *out = AreaMask{nullptr, 0, Rect{0, 0, 0, 0}};
    return VFM_ERR_ARG;
  }
  Rect r;
  vfmDeformRectByThreePts(&r, &src->rcMask, srcPts, dstPts);
  // The part of the mapped box left of or above zero is cut off; right and bottom are kept, since
  // the destination's size is not known here.
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  const int32_t res = vfmAreaMaskCreate(hMem, out, &r);
  if (res != VFM_OK) return res;
  // The fill is what remains wherever the warp finds no source pixel. From here on the caller owns
  // out, even if the warp returns an error.
  vfmAreaMaskSet(out, fill);
  return vfmDeformMaskByThreePts(hMem, src, srcPts, dstPts, out, nullptr, mode);
}

int32_t _DeformMaskByThreePts_TPS(MMemMgr hMem, const AreaMask* src, const Point* srcPts, const Point* dstPts,
                                  AreaMask* out, uint8_t fill) {
  *out = AreaMask{nullptr, 0, Rect{0, 0, 0, 0}};
  if (collinear(srcPts)) return VFM_ERR_ARG;
  // The source points are made relative to the mask because the image view below starts at (0,0).
  // The destination points stay absolute, and pos returns where the result belongs.
  const Point rel[3] = {{srcPts[0].x - src->rcMask.left, srcPts[0].y - src->rcMask.top},
                        {srcPts[1].x - src->rcMask.left, srcPts[1].y - src->rcMask.top},
                        {srcPts[2].x - src->rcMask.left, srcPts[2].y - src->rcMask.top}};
  FeatureCurve cs{}, cd{};
  int32_t res = CreateBSpline(hMem, rel, 3, &cs, 1);
  if (res == VFM_OK) res = CreateBSpline(hMem, dstPts, 3, &cd, 1);
  if (res == VFM_OK) {
    const int32_t n = cs.lPointNum < cd.lPointNum ? cs.lPointNum : cd.lPointNum;
    FeatureCurve& longer = cs.lPointNum > n ? cs : cd;
    const int32_t length = longer.lPointNum;
    // Thins the longer curve in place to n points, so that the curves pair up by index. The index
    // read is never below i, so no overwritten entry is read: n 3 and length 5 read 0, 2 and 3.
    // Equal lengths copy each point onto itself.
    for (int32_t i = 0; i < n; ++i) longer.pPoints[i] = longer.pPoints[(i * length + n / 2) / n];
    InteriorImg view{};
    view.u32PixelFormat = VFM_IMG_GRAY;
    view.i32Width = width(src->rcMask);
    view.i32Height = height(src->rcMask);
    // The view borrows the mask's pixels and must not be released as an image.
    view.ppu8Plane[0] = src->pData;
    view.pi32Pitch[0] = src->lPitch;
    InteriorImg img{};
    Point pos{0, 0};
    res = vfmDeformation(hMem, &view, &img, &pos, cs.pPoints, cd.pPoints, n, fill, VFM_DEFORM_AFFINE);
    // On success out takes over the plane created for img, which is why img is not released here.
    if (res == VFM_OK)
      *out = AreaMask{img.ppu8Plane[0], img.pi32Pitch[0], Rect{pos.x, pos.y, pos.x + img.i32Width, pos.y + img.i32Height}};
  }
  vfmReleaseCurve(hMem, &cs);
  vfmReleaseCurve(hMem, &cd);
  return res;
}

int32_t vfmDeformMskByThreePts_BSplin(MMemMgr hMem, const AreaMask* src, const Point* srcPts, const Point* dstPts,
                                      AreaMask* out, uint8_t fill, int32_t* scratch) {
  *out = AreaMask{nullptr, 0, Rect{0, 0, 0, 0}};
  const Point p0 = srcPts[0], p2 = srcPts[2];
  // Chords whose ends share an x are refused. That also keeps both chord lengths above zero for
  // the division below.
  if (p0.x == p2.x || dstPts[0].x == dstPts[2].x || collinear(srcPts)) return VFM_ERR_ARG;
  const float ls = vfmFSQRT(static_cast<float>((p2.x - p0.x) * (p2.x - p0.x) + (p2.y - p0.y) * (p2.y - p0.y)));
  const float ld = vfmFSQRT(static_cast<float>((dstPts[2].x - dstPts[0].x) * (dstPts[2].x - dstPts[0].x) +
                                               (dstPts[2].y - dstPts[0].y) * (dstPts[2].y - dstPts[0].y)));
  float k = ls / ld;
  int32_t n = 1;
  // For a strong reduction the warp runs at n times the destination size and is averaged down at
  // the end. Chords of 250 and 100 give k 2.5, so n becomes 2 and k 1.25; k times n stays the full
  // ratio.
  if (k > 2.0f) {
    n = static_cast<int32_t>(k);
    k /= static_cast<float>(n);
  }
  Point q[3];
  for (int i = 0; i < 3; ++i) q[i] = Point{dstPts[i].x * n, dstPts[i].y * n};
  float cs, ss, cd, sd;
  _NormalizeVector(static_cast<float>(p2.x - p0.x), static_cast<float>(p2.y - p0.y), &cs, &ss);
  _NormalizeVector(static_cast<float>(q[2].x - q[0].x), static_cast<float>(q[2].y - q[0].y), &cd, &sd);
  Point ns[3], nd[3];
  // Both triples move to a frame with the first point at the origin and the chord along x. The
  // destination is also scaled by k, so the two chords have the same length and the curves can be
  // compared column by column.
  for (int i = 0; i < 3; ++i) {
    const float x = static_cast<float>(srcPts[i].x - p0.x), y = static_cast<float>(srcPts[i].y - p0.y);
    ns[i] = Point{static_cast<int32_t>(cs * x + ss * y + 0.5f), static_cast<int32_t>(-ss * x + cs * y + 0.5f)};
    const float u = static_cast<float>(q[i].x - q[0].x), v = static_cast<float>(q[i].y - q[0].y);
    nd[i] = Point{static_cast<int32_t>(k * (cd * u + sd * v) + 0.5f), static_cast<int32_t>(k * (-sd * u + cd * v) + 0.5f)};
  }
  // Keeps the middle point at least an eighth of the chord away from either end, from 10 to 70 on
  // a chord of 80, because curveHeights holds only one height per column.
  const int32_t lo = nd[0].x + (nd[2].x - nd[0].x) / 8, hi = nd[2].x - (nd[2].x - nd[0].x) / 8;
  if (nd[1].x < lo) nd[1].x = lo;
  if (nd[1].x > hi) nd[1].x = hi;
  FeatureCurve curveS{}, curveD{};
  int32_t* tables = nullptr;
  AreaMask work{};
  int32_t res = CreateBSpline(hMem, ns, 3, &curveS, 1);
  if (res == VFM_OK) res = CreateBSpline(hMem, nd, 3, &curveD, 1);
  int32_t X = 0;
  if (res == VFM_OK) {
    // The source curve sets the number of columns. X starts at 0, so there is at least one, and
    // one block holds all three tables.
    for (int32_t i = 0; i < curveS.lPointNum; ++i) X = curveS.pPoints[i].x > X ? curveS.pPoints[i].x : X;
    tables = static_cast<int32_t*>(MMemAlloc(hMem, static_cast<uint32_t>(3 * (X + 1) * sizeof(int32_t))));
    if (tables == nullptr) res = VFM_ERR_NOMEM;
  }
  float fwd[6];
  if (res == VFM_OK) {
    int32_t* A = tables;
    int32_t* B = A + X + 1;
    int32_t* D = B + X + 1;
    curveHeights(curveS, X, A);
    curveHeights(curveD, X, B);
    // Source height minus destination height in 8.8: how far a destination pixel has to move in y
    // to meet the source curve.
    for (int32_t i = 0; i <= X; ++i) D[i] = A[i] - B[i];
    _GetAffineByThreePts(srcPts, q, fwd);
    const Rect& s = src->rcMask;
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    // Widens the box by one mapped source pixel. The mask's border is enough, since an affine map
    // takes its extremes there; the bend is not counted.
    auto add = [&](int32_t x, int32_t y) {
      float mx, my;
      mapPoint(fwd, static_cast<float>(x), static_cast<float>(y), &mx, &my);
      minX = std::fmin(minX, mx), maxX = std::fmax(maxX, mx), minY = std::fmin(minY, my), maxY = std::fmax(maxY, my);
    };
    for (int32_t x = s.left; x < s.right; ++x) add(x, s.top), add(x, s.bottom - 1);
    for (int32_t y = s.top; y < s.bottom; ++y) add(s.left, y), add(s.right - 1, y);
    Rect wr{static_cast<int32_t>(minX), static_cast<int32_t>(minY), static_cast<int32_t>(maxX), static_cast<int32_t>(maxY)};
    if (!(std::fabs(minX) < 1e7f && std::fabs(maxX) < 1e7f && std::fabs(minY) < 1e7f && std::fabs(maxY) < 1e7f))
      res = VFM_ERR_ARG;
    if (wr.left < 0) wr.left = 0;
    if (wr.top < 0) wr.top = 0;
    if (res == VFM_OK && (wr.right <= wr.left || wr.bottom <= wr.top)) res = VFM_ERR_ARG;
    if (res == VFM_OK) res = vfmAreaMaskCreate(hMem, &work, &wr);
    if (res == VFM_OK) {
      vfmAreaMaskSet(&work, fill);
      for (int32_t y = wr.top; y < wr.bottom; ++y)
        for (int32_t x = wr.left; x < wr.right; ++x) {
          // Into the destination's normalised frame, bend by the curve difference,
          // then out through the source frame.
          const float u = static_cast<float>(x - q[0].x), v = static_cast<float>(y - q[0].y);
          const float xn = k * (cd * u + sd * v);
          float yn = k * (-sd * u + cd * v);
          // Column in 8.8, signed. Columns before the first point use the entry at the mirrored
          // distance with its sign turned.
          const int32_t c8 = static_cast<int32_t>(xn * 256.0f);
          const int32_t ac = c8 < 0 ? -c8 : c8, col = ac >> 8, frac = ac & 255;
          if (col + 1 <= X) {
            // Interpolates between neighbouring columns: 256 and 512 with frac 128 give 384, a
            // shift of 1.5. Column X has no right neighbour and is used alone, and beyond it there
            // is no bend.
            const int32_t off = D[col] + (((D[col + 1] - D[col]) * frac) >> 8);
            yn += static_cast<float>(c8 < 0 ? -off : off) / 256.0f;
          } else if (col == X) {
            yn += static_cast<float>(c8 < 0 ? -D[col] : D[col]) / 256.0f;
          }
          const float sx = cs * xn - ss * yn + static_cast<float>(p0.x), sy = ss * xn + cs * yn + static_cast<float>(p0.y);
          if (!(std::fabs(sx) < 1e7f && std::fabs(sy) < 1e7f)) continue;
          // The floor keeps cell and fraction consistent below zero: -0.25 becomes -64, which is
          // cell -1 with fraction 192.
          const int32_t sx8 = static_cast<int32_t>(std::floor(sx * 256.0f)), sy8 = static_cast<int32_t>(std::floor(sy * 256.0f));
          const int32_t xi = sx8 >> 8, yi = sy8 >> 8;
          // The blend reads the right and lower neighbours, so pixels that map to the last row or
          // column, or outside, keep the fill.
          if (xi < s.left || xi + 1 >= s.right || yi < s.top || yi + 1 >= s.bottom) continue;
          const uint8_t* r0 = src->pData + static_cast<intptr_t>(yi - s.top) * src->lPitch + (xi - s.left);
          work.pData[static_cast<intptr_t>(y - wr.top) * work.lPitch + (x - wr.left)] =
              bilinear8(r0, r0 + src->lPitch, 1, sx8 & 255, sy8 & 255);
        }
      // Left and top round up, right and bottom down, so the n x n blocks lie wholly inside work.
      // With n 3, columns 5 to 17 become 2 to 5, which reads 6 to 14.
      const Rect o{(wr.left + n - 1) / n, (wr.top + n - 1) / n, wr.right / n, wr.bottom / n};
      res = vfmAreaMaskCreate(hMem, out, &o);
      if (res == VFM_OK) {
        if (n == 1) {
          vfmAreaMaskCpy(&work, out);
        } else {
          // Averages by a 16-bit reciprocal. With n 3 it is 7281, and nine pixels of 255 still
          // round to 255; the product stays within 255 x 65536 and fits int32_t.
          const int32_t recip = 65536 / (n * n);
          for (int32_t y = o.top; y < o.bottom; ++y)
            for (int32_t x = o.left; x < o.right; ++x) {
              int32_t sum = 0;
              for (int32_t yy = y * n; yy < y * n + n; ++yy)
                for (int32_t xx = x * n; xx < x * n + n; ++xx)
                  sum += work.pData[static_cast<intptr_t>(yy - wr.top) * work.lPitch + (xx - wr.left)];
              const int32_t v = (sum * recip + 32768) >> 16;
              out->pData[static_cast<intptr_t>(y - o.top) * out->lPitch + (x - o.left)] =
                  static_cast<uint8_t>(v > 255 ? 255 : v);
            }
        }
        // Reports the rectangle of the finished mask; it is written only on success and needs room
        // for four values.
        scratch[0] = o.left, scratch[1] = o.top, scratch[2] = o.right, scratch[3] = o.bottom;
      } else {
        *out = AreaMask{nullptr, 0, Rect{0, 0, 0, 0}};
      }
    }
  }
  // Success and failure both end here, so the work mask, the tables and the curves are given back
  // on either path.
  vfmAreaMaskRelease(hMem, &work);
  MMemFree(hMem, tables);
  vfmReleaseCurve(hMem, &curveS);
  vfmReleaseCurve(hMem, &curveD);
  return res;
}

void _DeformBGRImgByThreePts(const InteriorImg* src, int32_t srcX, int32_t srcY, const Point* srcPts,
                             const Point* dstPts, InteriorImg* dst, int32_t dstX, int32_t dstY) {
  int64_t k[6];
  // Without an inverse map dst stays as it is and the caller is not told.
  if (!fixedInverse(srcPts, dstPts, k)) return;
  for (int32_t j = 0; j < dst->i32Height; ++j)
    for (int32_t i = 0; i < dst->i32Width; ++i) {
      const int64_t x = dstX + i, y = dstY + j;
      // Positions are absolute, not relative to the image, and the 64-bit sums have room for a
      // 32-bit coefficient times a coordinate.
      const int64_t sx = k[0] * x + k[1] * y + k[2], sy = k[3] * x + k[4] * y + k[5];
      const int64_t xi = sx >> 16, yi = sy >> 16;
      // The last source row and column serve only as neighbours. Destination pixels that map
      // outside keep their colour.
      if (xi < srcX || xi >= srcX + src->i32Width - 1 || yi < srcY || yi >= srcY + src->i32Height - 1) continue;
      const int32_t fx = static_cast<int32_t>(sx & 0xFFFF), fy = static_cast<int32_t>(sy & 0xFFFF);
      const uint8_t* r0 = src->ppu8Plane[0] + static_cast<intptr_t>(yi - srcY) * src->pi32Pitch[0] + 3 * (xi - srcX);
      const uint8_t* r1 = r0 + src->pi32Pitch[0];
      uint8_t* o = dst->ppu8Plane[0] + static_cast<intptr_t>(j) * dst->pi32Pitch[0] + 3 * i;
      for (int c = 0; c < 3; ++c) {
        // Blends along x in both rows and then along y. The results stay between their inputs, so
        // no clamp is needed: 100 and 50 with fx 32768 give 75.
        const int32_t a = r0[c] + ((fx * (r0[c + 3] - r0[c])) >> 16);
        const int32_t b = r1[c] + ((fx * (r1[c + 3] - r1[c])) >> 16);
        o[c] = static_cast<uint8_t>(a + ((fy * (b - a)) >> 16));
      }
    }
}

int32_t vfmDeformImgByThreePts(MMemMgr hMem, const InteriorImg* src, int32_t srcX, int32_t srcY, const Point* srcPts,
                               const Point* dstPts, InteriorImg* dst, int32_t dstX, int32_t dstY, VfmTestFunc combine,
                               int32_t mode) {
  if (src->u32PixelFormat != dst->u32PixelFormat) return VFM_ERR_FORMAT;
  if (collinear(srcPts)) return VFM_ERR_ARG;
  const int32_t sw = src->i32Width, sh = src->i32Height, dw = dst->i32Width, dh = dst->i32Height;
  if (src->u32PixelFormat == VFM_IMG_BGR) {
    // The direct warp serves mode 0 and sources less than twice as large on both axes. Otherwise
    // the source is shrunk first, so that the 2 x 2 blend does not skip pixels. Neither BGR route
    // calls combine.
    if (mode == 0 || dw <= 0 || dh <= 0 || (sw < 2 * dw && sh < 2 * dh)) {
      _DeformBGRImgByThreePts(src, srcX, srcY, srcPts, dstPts, dst, dstX, dstY);
      return VFM_OK;
    }
    // One axis alone may have called for shrinking, so the other factor is held at 1 or more: 400
    // x 150 for 100 x 100 gives 4 and 1.
    const int32_t fx = sw / dw > 0 ? sw / dw : 1, fy = sh / dh > 0 ? sh / dh : 1;
    InteriorImg tmp{};
    const int32_t res = vfmImgCreate(hMem, &tmp, VFM_IMG_BGR, sw / fx, sh / fy);
    if (res != VFM_OK) return res;
    vfmImgSet(&tmp, 255);
    vfmImgResize(src, &tmp, 3);
    Point small[3];
    // Key points and source origin are divided by the same factors, so they still describe the
    // shrunken image.
    for (int i = 0; i < 3; ++i) small[i] = Point{srcPts[i].x / fx, srcPts[i].y / fy};
    _DeformBGRImgByThreePts(&tmp, srcX / fx, srcY / fy, small, dstPts, dst, dstX, dstY);
    vfmImgRelease(hMem, &tmp);
    return VFM_OK;
  }
  if (src->u32PixelFormat == VFM_IMG_GRAY) {
    // Grey images go the mask way: the two masks borrow the image planes and carry their positions
    // as rectangles.
    const AreaMask s{src->ppu8Plane[0], src->pi32Pitch[0], Rect{srcX, srcY, srcX + sw, srcY + sh}};
    AreaMask d{dst->ppu8Plane[0], dst->pi32Pitch[0], Rect{dstX, dstY, dstX + dw, dstY + dh}};
    return vfmDeformMaskByThreePts(hMem, &s, srcPts, dstPts, &d, combine, mode);
  }
  float c[6];
  if (_GetAffineByThreePts(dstPts, srcPts, c) != VFM_OK) return VFM_ERR_ARG;
  for (int32_t j = 0; j < dh; ++j)
    for (int32_t i = 0; i < dw; ++i) {
      float x, y;
      mapPoint(c, static_cast<float>(dstX + i), static_cast<float>(dstY + j), &x, &y);
      // The negated comparisons drop NaN as well as positions before the source, and the upper
      // bound keeps the conversion to int32_t defined.
      if (!(x >= static_cast<float>(srcX) && y >= static_cast<float>(srcY)) || !(x < 1e9f && y < 1e9f)) continue;
      const int32_t x0 = static_cast<int32_t>(std::floor(x)), y0 = static_cast<int32_t>(std::floor(y));
      if (x0 + 1 >= srcX + sw || y0 + 1 >= srcY + sh) continue;
      const float wx1 = static_cast<float>(x0 + 1) - x, wx0 = x - static_cast<float>(x0);
      const float wy1 = static_cast<float>(y0 + 1) - y, wy0 = y - static_cast<float>(y0);
      const uint32_t p[4] = {vfmImgGetPixel(src, x0 - srcX, y0 - srcY), vfmImgGetPixel(src, x0 + 1 - srcX, y0 - srcY),
                             vfmImgGetPixel(src, x0 - srcX, y0 + 1 - srcY),
                             vfmImgGetPixel(src, x0 + 1 - srcX, y0 + 1 - srcY)};
      const float w[4] = {wx1 * wy1, wx0 * wy1, wx1 * wy0, wx0 * wy0};
      uint32_t v = 0;
      // Blends the three low bytes of the packed pixels one by one; starting at 0.5 turns the
      // final truncation into rounding.
      for (int shift = 16; shift >= 0; shift -= 8) {
        float s = 0.5f;
        for (int q = 0; q < 4; ++q) s += w[q] * static_cast<float>((p[q] >> shift) & 0xFF);
        const int32_t b = static_cast<int32_t>(s);
        v |= static_cast<uint32_t>(b > 255 ? 255 : b) << shift;
      }
      // combine gets the pixel already in dst first and the warped one second, and its result is
      // stored.
      if (combine) v = combine(vfmImgGetPixel(dst, i, j), v);
      vfmImgSetPixel(dst, i, j, v);
    }
  return VFM_OK;
}

int32_t vfmCreateImgByThreePts(MMemMgr hMem, const InteriorImg* src, const Rect* srcRect, const Point* srcPts,
                               const Point* dstPts, InteriorImg* out, Rect* outRect, uint32_t fill, int32_t mode) {
  if (collinear(srcPts)) return VFM_ERR_ARG;
  Rect r;
  vfmDeformRectByThreePts(&r, srcRect, srcPts, dstPts);
  // Only left and top are cut at zero. outRect receives this clipped box even if creating the
  // image fails afterwards.
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  *outRect = r;
  const int32_t res = vfmImgCreate(hMem, out, src->u32PixelFormat, r.right - r.left, r.bottom - r.top);
  if (res != VFM_OK) return res;
  vfmImgSet(out, fill);
  // The clipped corner is passed as the origin of out, so the key points can stay in absolute
  // coordinates. Uncovered pixels keep the fill, and the caller owns out even when this call
  // returns an error.
  return vfmDeformImgByThreePts(hMem, src, srcRect->left, srcRect->top, srcPts, dstPts, out, r.left, r.top, nullptr,
                                mode);
}

}  // extern "C"
