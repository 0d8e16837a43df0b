// Chord-length Hermite curves and the control-point image warps. The curve solves
// its tangents with a fixed number of Jacobi sweeps; the warps evaluate the full
// model for every target pixel in double precision and sample bilinearly.
#include "vfm_spline.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vfm_image.h"
#include "vfm_math.h"
#include "vfm_matrix.h"

namespace {

// Zero is the answer for an unsupported format; vfmDeformation turns it into VFM_ERR_FORMAT before
// anything is allocated. No result exceeds 3, which the three-byte pixel buffers in the warp loops
// rely on.
int32_t bytesPerPixel(uint32_t code) {
  if (code == VFM_IMG_BGR || code == VFM_IMG_RGB) return 3;
  if (code == VFM_IMG_GRAY) return 1;
  return 0;
}

// The cast truncates toward zero after adding a half, so negative values do not round to the
// nearest: with scale 1, 2.5 is stored as 3 but -7 as -6.
int32_t storeCoord(int32_t scale, float v) {
  return static_cast<int32_t>(static_cast<double>(static_cast<float>(scale) * v) + 0.5);
}

struct Vec {
  double x, y;
};

// One moving-least-squares configuration: weights, centroids and offsets of the
// control points for the point being mapped.
class Mls {
 public:
  // Only the pointers are kept. Each scratch array needs room for n entries, and every call of map
  // overwrites them, so two objects may share them as long as their calls do not overlap.
  Mls(const Point* from, const Point* to, int32_t n, int32_t mode, double* w, Vec* sh, Vec* th)
      : from_(from), to_(to), n_(n), mode_(mode), w_(w), sh_(sh), th_(th) {}

  // Maps one point by a fit of its own: weights from inverse squared distances, a weighted
  // centroid of each set, then a linear part applied to the point's offset from the source
  // centroid. The weights must be filled before centroid runs, because it reads them.
  Vec map(int32_t vx, int32_t vy) const {
    for (int32_t i = 0; i < n_; ++i) {
      const int64_t dx = vx - from_[i].x, dy = vy - from_[i].y;
      const int64_t d2 = dx * dx + dy * dy;
      // A point lying exactly on a control point would get an infinite weight. It gets 0 instead,
      // which drops that control point from the fit; mlsDeformation therefore copies the target
      // pixels of control points directly.
      w_[i] = d2 == 0 ? 0.0 : 1.0 / static_cast<double>(d2);
    }
    const Vec cs = centroid(from_), ct = centroid(to_);
    if (n_ < 1) return ct;
    for (int32_t i = 0; i < n_; ++i) {
      sh_[i] = Vec{from_[i].x - cs.x, from_[i].y - cs.y};
      th_[i] = Vec{to_[i].x - ct.x, to_[i].y - ct.y};
    }
    const double dx = vx - cs.x, dy = vy - cs.y;
    double fx = 0, fy = 0;
    if (mode_ == VFM_DEFORM_AFFINE) {
      // These sums form the symmetric 2 x 2 weighted moment matrix of the source offsets. Its
      // determinant falls to about zero when the weighted points lie on one line, which includes
      // having only one or two of them.
      double sxx = 0, sxy = 0, syy = 0;
      for (int32_t i = 0; i < n_; ++i) {
        sxx += w_[i] * sh_[i].x * sh_[i].x;
        sxy += w_[i] * sh_[i].x * sh_[i].y;
        syy += w_[i] * sh_[i].y * sh_[i].y;
      }
      const double det = syy * sxx - sxy * sxy;
      // Without a usable inverse fx and fy stay 0, and the small-vector test further down then
      // returns the target centroid.
      if (std::fabs(det) >= 1e-6) {
        // (rx, ry) is the point's offset times the inverse moments. With unit weights and offsets
        // (1,0), (-1,0), (0,1), (0,-1), sxx = syy = 2 and det = 4; an offset of (3,0) becomes
        // (1.5,0), and equal target offsets sum back to (3,0).
        const double m00 = syy / det, m01 = -sxy / det, m10 = -sxy / det, m11 = sxx / det;
        const double rx = dx * m00 + dy * m10, ry = dx * m01 + dy * m11;
        for (int32_t i = 0; i < n_; ++i) {
          const double a = w_[i] * (rx * sh_[i].x + ry * sh_[i].y);
          fx += a * th_[i].x;
          fy += a * th_[i].y;
        }
      }
    } else {
      // The rigid mode keeps the divisor at 1, since it uses only the direction of the fitted
      // vector and sets its length afterwards.
      double mu = 1.0;
      if (mode_ == VFM_DEFORM_SIMILARITY) {
        mu = 0;
        for (int32_t i = 0; i < n_; ++i) mu += w_[i] * (sh_[i].x * sh_[i].x + sh_[i].y * sh_[i].y);
        if (mu <= 1e-6) return ct;
      }
      for (int32_t i = 0; i < n_; ++i) {
        // a and b are the dot and cross products of source offset and point offset; together they
        // turn and scale the target offset. With weight and mu 1, source offset (1,0) and point
        // offset (0,1) give a = 0, b = -1, so a target offset of (2,0) contributes (0,2).
        const double a = w_[i] * (sh_[i].x * dx + sh_[i].y * dy) / mu;
        const double b = w_[i] * (sh_[i].y * dx - sh_[i].x * dy) / mu;
        fx += th_[i].x * a + th_[i].y * b;
        fy += th_[i].y * a - th_[i].x * b;
      }
    }
    // This also keeps the rigid branch below from dividing by a zero length.
    if (fx > -1e-6 && fx < 1e-6 && fy > -1e-6 && fy < 1e-6) return ct;
    if (mode_ == VFM_DEFORM_RIGID) {
      // Rescales the fitted vector to the length of the point's own offset. For an offset of (3,4)
      // and a fitted vector of (6,8), k is sqrt(25 / 100) = 0.5 and the result lies 5 from the
      // target centroid. The ratio goes through float, which affects the last digits.
      const double k = std::sqrt(static_cast<float>((dx * dx + dy * dy) / (fx * fx + fy * fy)));
      return Vec{ct.x + static_cast<float>(k) * fx, ct.y + static_cast<float>(k) * fy};
    }
    return Vec{ct.x + fx, ct.y + fy};
  }

 private:
  Vec centroid(const Point* pts) const {
    double sw = 0, sx = 0, sy = 0;
    for (int32_t i = 0; i < n_; ++i) {
      sw += w_[i];
      sx += w_[i] * pts[i].x;
      sy += w_[i] * pts[i].y;
    }
    // Few or remote control points can add up to almost no weight. Both centroids use the same
    // weights, so they fall back to (0, 0) together and the offsets become plain coordinates.
    if (n_ < 1 || sw < 1e-6) return Vec{0, 0};
    return Vec{sx / sw, sy / sw};
  }

  const Point* from_;
  const Point* to_;
  int32_t n_, mode_;
  double* w_;
  Vec* sh_;
  Vec* th_;
};

// Bilinear sample of the source at a back-mapped position; false when the 2 x 2
// neighbourhood is not strictly inside (the outermost rows and columns are not used).
bool sample(const InteriorImg* src, int32_t bpp, double sx, double sy, uint8_t* out) {
  // The range test has to come before the casts, because converting a NaN or an out-of-range
  // double to int32_t is undefined.
  if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) > 1e9 || std::fabs(sy) > 1e9) return false;
  const int32_t ix = static_cast<int32_t>(sx), iy = static_cast<int32_t>(sy);
  // Truncation sends everything between -1 and 1 to index 0, so refusing 0 also refuses small
  // negative positions. With a width of 20, ix runs from 1 to 18, and the right neighbour is at
  // most column 19.
  if (!(ix > 0 && ix + 1 < src->i32Width && iy > 0 && iy + 1 < src->i32Height)) return false;
  const double fx = sx - ix, fy = sy - iy;
  const uint8_t* r0 = src->ppu8Plane[0] + static_cast<intptr_t>(iy) * src->pi32Pitch[0] + ix * bpp;
  const uint8_t* r1 = r0 + src->pi32Pitch[0];
  // The four weights add up to 1 and the cast drops the fraction: halfway between 10 and 13 gives
  // 11.5, stored as 11.
  for (int32_t c = 0; c < bpp; ++c)
    out[c] = static_cast<uint8_t>((1 - fx) * (1 - fy) * r0[c] + fx * (1 - fy) * r0[c + bpp] + (1 - fx) * fy * r1[c] +
                                  fx * fy * r1[c + bpp]);
  return true;
}

uint8_t* pixelAt(const InteriorImg* img, int32_t bpp, int32_t x, int32_t y) {
  return img->ppu8Plane[0] + static_cast<intptr_t>(y) * img->pi32Pitch[0] + x * bpp;
}

// Visits the border pixels of a w x h source in the moving-least-squares order.
template <typename F>
void mlsBorder(int32_t w, int32_t h, F f) {
  // Some corners are visited more than once, which does not matter to a box that only takes minima
  // and maxima. A 3 x 2 source gives 9 calls for its 6 pixels.
  f(0, 0);
  for (int32_t y = 1; y < h; ++y) f(0, y);
  for (int32_t y = 0; y < h; ++y) f(w - 1, y);
  for (int32_t x = 1; x < w; ++x) f(x, 0);
  for (int32_t x = 0; x < w; ++x) f(x, h - 1);
}

// The limits start inverted, so the first point sets both ends and a box without points is not
// usable. One bad point clears `finite` for good, whatever is added later.
struct Box {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  bool finite = true;
  void add(double x, double y) {
    // The 1e7 limit keeps later conversions to int32_t and the differences of two limits in range:
    // a box is at most 2e7 wide.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e7 || std::fabs(y) > 1e7) {
      finite = false;
      return;
    }
    minX = std::fmin(minX, x);
    maxX = std::fmax(maxX, x);
    minY = std::fmin(minY, y);
    maxY = std::fmax(maxY, y);
  }
  bool usable() const { return finite && minX <= maxX && minY <= maxY; }
};

int32_t createTarget(MMemMgr hMem, const InteriorImg* src, InteriorImg* dst, int32_t w, int32_t h, int32_t fill) {
  const int32_t r = vfmImgCreate(hMem, dst, src->u32PixelFormat, w, h);
  if (r != VFM_OK) return r;
  vfmImgSet(dst, static_cast<uint32_t>(fill));
  return VFM_OK;
}

int32_t mlsDeformation(MMemMgr hMem, const InteriorImg* src, InteriorImg* dst, Point* topLeft, const Point* p,
                       const Point* q, int32_t n, int32_t fill, int32_t mode, int32_t bpp) {
  const int32_t count = n > 0 ? n : 0;
  // Each control point takes one double and two Vec, 40 bytes in all, so 4 points need 168 bytes.
  // The extra 8 keep the request above zero when there are no points.
  const uint32_t bytes = static_cast<uint32_t>(count * (sizeof(double) + 2 * sizeof(Vec))) + 8;
  auto* work = static_cast<uint8_t*>(MMemAlloc(hMem, bytes));
  if (work == nullptr) return VFM_ERR_NOMEM;
  std::memset(work, 0, bytes);
  auto* w = reinterpret_cast<double*>(work);
  auto* sh = reinterpret_cast<Vec*>(w + count);
  Vec* th = sh + count;
  // Both directions write to the same scratch arrays. That works because the forward map is
  // finished with once the box is known, before the first backward call.
  const Mls forward(p, q, count, mode, w, sh, th), backward(q, p, count, mode, w, sh, th);
  Box box;
  mlsBorder(src->i32Width, src->i32Height, [&](int32_t x, int32_t y) {
    const Vec m = forward.map(x, y);
    if (!std::isfinite(m.x) || !std::isfinite(m.y)) {
      box.finite = false;
      return;
    }
    box.add(std::trunc(m.x), std::trunc(m.y));
  });
  // A target may lie outside the mapped border. Adding every q[i] guarantees that the indices into
  // `marks` and dst below stay inside the target.
  for (int32_t i = 0; i < count; ++i) box.add(q[i].x, q[i].y);
  if (!box.usable()) {
    MMemFree(hMem, work);
    return VFM_ERR_ARG;
  }
  // The box gets one spare column on the left and one spare row on top. With minX 2 and maxX 17,
  // tl.x is 1 and the width 17, so the columns cover 1 to 17.
  const int32_t minX = static_cast<int32_t>(box.minX), minY = static_cast<int32_t>(box.minY);
  const int32_t tw = static_cast<int32_t>(box.maxX) - minX + 2, tht = static_cast<int32_t>(box.maxY) - minY + 2;
  const Point tl{minX - 1, minY - 1};
  int32_t r = createTarget(hMem, src, dst, tw, tht, fill);
  if (r != VFM_OK) {
    MMemFree(hMem, work);
    return r;
  }
  auto* marks = static_cast<uint8_t*>(MMemAlloc(hMem, static_cast<uint32_t>(tw) * static_cast<uint32_t>(tht)));
  if (marks == nullptr) {
    MMemFree(hMem, work);
    vfmImgRelease(hMem, dst);
    return VFM_ERR_NOMEM;
  }
  std::memset(marks, 0, static_cast<size_t>(tw) * tht);
  // Control pixels are placed exactly, and their marks keep the warp loop from overwriting them. A
  // control point whose source lies outside the image is marked too, so its target keeps the fill
  // value unless another pair sharing it writes there.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t tx = q[i].x - tl.x, ty = q[i].y - tl.y;
    marks[static_cast<intptr_t>(ty) * tw + tx] = 1;
    if (p[i].x >= 0 && p[i].x < src->i32Width && p[i].y >= 0 && p[i].y < src->i32Height)
      std::memcpy(pixelAt(dst, bpp, tx, ty), pixelAt(src, bpp, p[i].x, p[i].y), static_cast<size_t>(bpp));
  }
  for (int32_t y = 0; y < tht; ++y)
    for (int32_t x = 0; x < tw; ++x) {
      if (marks[static_cast<intptr_t>(y) * tw + x]) continue;
      const Vec s = backward.map(x + tl.x, y + tl.y);
      uint8_t px[3];
      if (sample(src, bpp, s.x, s.y, px)) std::memcpy(pixelAt(dst, bpp, x, y), px, static_cast<size_t>(bpp));
    }
  MMemFree(hMem, marks);
  MMemFree(hMem, work);
  *topLeft = tl;
  return VFM_OK;
}

// Squared distances 0 and 1 skip the logarithm. The argument of vfmLLOG is capped because it is an
// int32_t, while the factor in front keeps the full distance.
float tpsKernel(int64_t r2) {
  if (r2 < 2) return 0.0f;
  return static_cast<float>(r2) * vfmLLOG(static_cast<int32_t>(r2 > 0x7FFFFFFF ? 0x7FFFFFFF : r2));
}

// Thin-plate spline from `from` to `to`: (n + 3) x 2 coefficients in `coef`, the
// (n + 3)^2 matrix in `m` as work space.
void tpsSolve(const Point* from, const Point* to, int32_t n, float* m, double* coef) {
  // Rows and columns 0 to n - 1 belong to the control points; the last three hold the constant, x
  // and y terms. Their 3 x 3 corner and the diagonal stay zero.
  const int32_t s = n + 3;
  for (int32_t i = 0; i < s * s; ++i) m[i] = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      if (i == j) continue;
      const int64_t dx = from[i].x - from[j].x, dy = from[i].y - from[j].y;
      m[i * s + j] = tpsKernel(dx * dx + dy * dy);
    }
    m[n * s + i] = m[i * s + n] = 1.0f;
    m[(n + 1) * s + i] = m[i * s + n + 1] = static_cast<float>(from[i].x);
    m[(n + 2) * s + i] = m[i * s + n + 2] = static_cast<float>(from[i].y);
  }
  vfmMatrixInverse(m, m, s);
  for (int32_t r = 0; r < s; ++r) {
    // The right-hand side is zero in its last three rows, so only the first n columns of the
    // inverse contribute.
    double cx = 0, cy = 0;
    for (int32_t k = 0; k < n; ++k) {
      cx += static_cast<double>(m[r * s + k]) * to[k].x;
      cy += static_cast<double>(m[r * s + k]) * to[k].y;
    }
    coef[2 * r] = cx;
    coef[2 * r + 1] = cy;
  }
}

// `from` must be the set the coefficients were solved for, since the kernel distances are measured
// to it. The affine part is summed in float and the kernel part in double.
Vec tpsEval(const Point* from, int32_t n, const double* coef, int32_t x, int32_t y) {
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  const float ax = static_cast<float>(coef[2 * n]) + static_cast<float>(coef[2 * (n + 1)]) * fx +
                   static_cast<float>(coef[2 * (n + 2)]) * fy;
  const float ay = static_cast<float>(coef[2 * n + 1]) + static_cast<float>(coef[2 * (n + 1) + 1]) * fx +
                   static_cast<float>(coef[2 * (n + 2) + 1]) * fy;
  double sx = ax, sy = ay;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t dx = x - from[i].x, dy = y - from[i].y;
    const double k = tpsKernel(dx * dx + dy * dy);
    sx += coef[2 * i] * k;
    sy += coef[2 * i + 1] * k;
  }
  return Vec{sx, sy};
}

int32_t tpsDeformation(MMemMgr hMem, const InteriorImg* src, InteriorImg* dst, Point* topLeft, const Point* p,
                       const Point* q, int32_t n, int32_t fill, int32_t bpp) {
  const int32_t count = n > 0 ? n : 0, s = count + 3;
  // Both buffers serve two solves: first p to q for the box, then q to p for the pixels. The box
  // must be complete before the second solve overwrites the coefficients.
  auto* m = static_cast<float*>(MMemAlloc(hMem, static_cast<uint32_t>(s * s * sizeof(float))));
  auto* coef = static_cast<double*>(MMemAlloc(hMem, static_cast<uint32_t>(2 * s * sizeof(double))));
  if (m == nullptr || coef == nullptr) {
    MMemFree(hMem, m);
    MMemFree(hMem, coef);
    return VFM_ERR_NOMEM;
  }
  tpsSolve(p, q, count, m, coef);
  Box box;
  const int32_t w = src->i32Width, h = src->i32Height;
  auto add = [&](int32_t x, int32_t y) {
    const Vec v = tpsEval(p, count, coef, x, y);
    box.add(std::round(v.x), std::round(v.y));
  };
  add(0, 0);
  for (int32_t x = 0; x < w; ++x) add(x, 0);
  for (int32_t x = 0; x < w; ++x) add(x, h - 1);
  for (int32_t y = 1; y < h; ++y) add(0, y);
  for (int32_t y = 1; y < h; ++y) add(w - 1, y);
  if (!box.usable()) {
    MMemFree(hMem, m);
    MMemFree(hMem, coef);
    return VFM_ERR_ARG;
  }
  // The size is the plain difference of the rounded limits: a box from 0 to 19 gives 19 columns,
  // starting at 0.
  const Point tl{static_cast<int32_t>(box.minX), static_cast<int32_t>(box.minY)};
  const int32_t r = createTarget(hMem, src, dst, static_cast<int32_t>(box.maxX) - tl.x,
                                 static_cast<int32_t>(box.maxY) - tl.y, fill);
  if (r != VFM_OK) {
    MMemFree(hMem, m);
    MMemFree(hMem, coef);
    return r;
  }
  tpsSolve(q, p, count, m, coef);
  for (int32_t y = 0; y < dst->i32Height; ++y)
    for (int32_t x = 0; x < dst->i32Width; ++x) {
      const Vec v = tpsEval(q, count, coef, x + tl.x, y + tl.y);
      uint8_t px[3];
      if (sample(src, bpp, v.x, v.y, px)) std::memcpy(pixelAt(dst, bpp, x, y), px, static_cast<size_t>(bpp));
    }
  MMemFree(hMem, m);
  MMemFree(hMem, coef);
  *topLeft = tl;
  return VFM_OK;
}

}  // namespace

extern "C" {

// sub[0] and super[n - 1] are not read. Each sweep computes into `next` from the previous sweep's
// values alone, and rhs is replaced only after the last one, so a failed allocation leaves it
// unchanged.
int32_t vfmSolveTridiagonal(MMemMgr hMem, const float* sub, const float* main, const float* super, float* rhs,
                            int32_t n) {
  if (n < 1) return VFM_OK;
  auto* x = static_cast<float*>(MMemAlloc(hMem, static_cast<uint32_t>(2 * n * sizeof(float))));
  if (x == nullptr) return VFM_ERR_NOMEM;
  float* next = x + n;
  // A pivot near zero leaves the numerator undivided. CreateBSpline produces such rows when a
  // chord has zero length, because its ratio and with it the diagonal entry become 0.
  auto divide = [&](float num, int32_t i) { return std::fabs(main[i]) > 1e-6f ? num / main[i] : num; };
  for (int32_t i = 0; i < n; ++i) x[i] = divide(rhs[i], i);
  // There is no convergence test, so the result is an approximation. For main 2, neighbours 1 and
  // rhs {3, 3} both values start at 1.5 and go 0.75, 1.125, ... toward 1.
  for (int sweep = 0; sweep < 10; ++sweep) {
    for (int32_t i = 0; i < n; ++i) {
      float num = rhs[i];
      if (i > 0) num -= sub[i] * x[i - 1];
      if (i < n - 1) num -= super[i] * x[i + 1];
      next[i] = divide(num, i);
    }
    std::memcpy(x, next, static_cast<size_t>(n) * sizeof(float));
  }
  std::memcpy(rhs, x, static_cast<size_t>(n) * sizeof(float));
  MMemFree(hMem, x);
  return VFM_OK;
}

int32_t CreateBSpline(MMemMgr hMem, const Point* points, int32_t n, FeatureCurve* curve, int32_t scale) {
  // Cleared first, so that every error return leaves an empty curve.
  curve->pPoints = nullptr;
  curve->lPointNum = 0;
  if (n < 2) return VFM_ERR_ARG;
  auto* work = static_cast<float*>(MMemAlloc(hMem, static_cast<uint32_t>(10 * n * sizeof(float))));
  if (work == nullptr) return VFM_ERR_NOMEM;
  float* dx = work;
  float* dy = dx + n;
  float* tx = dy + n;
  float* ty = tx + n;
  float* r = ty + n;
  float* a = r + n;
  float* b = a + n;
  float* c = b + n;
  float* len = c + n;  // chord lengths
  const int32_t segs = n - 1;
  for (int32_t i = 0; i < segs; ++i) {
    dx[i] = static_cast<float>(points[i + 1].x - points[i].x);
    dy[i] = static_cast<float>(points[i + 1].y - points[i].y);
    len[i] = vfmFSQRT(dx[i] * dx[i] + dy[i] * dy[i]);
  }
  // r[i] converts the tangent at key i + 1, expressed in the length of the following segment, to
  // the length of segment i. A zero following chord gives 0 instead of a division by zero.
  for (int32_t i = 0; i + 1 < segs; ++i) r[i] = len[i + 1] < 1e-6f ? 0.0f : len[i] / len[i + 1];
  r[segs - 1] = 1.0f;
  // The first and last rows ask for zero second derivative at the ends of the curve: twice the
  // start tangent plus the scaled next tangent equals three chords.
  a[0] = 0.0f;
  b[0] = 2.0f;
  c[0] = r[0];
  tx[0] = 3.0f * dx[0];
  ty[0] = 3.0f * dy[0];
  for (int32_t i = 1; i < segs; ++i) {
    const float rp = r[i - 1];
    // Inner rows make the second derivative, measured along the chord length, equal on both sides
    // of a key. With equal chords rp is 1 and the row is the familiar 1, 4, 1.
    a[i] = 1.0f;
    b[i] = 2.0f * rp * (rp + 1.0f);
    c[i] = rp * rp * r[i];
    tx[i] = 3.0f * (dx[i - 1] + rp * rp * dx[i]);
    ty[i] = 3.0f * (dy[i - 1] + rp * rp * dy[i]);
  }
  a[segs] = 1.0f;
  b[segs] = 2.0f * r[segs - 1];
  c[segs] = 0.0f;
  tx[segs] = 3.0f * dx[segs - 1];
  ty[segs] = 3.0f * dy[segs - 1];
  // Samples of segment i: about one every four pixels of its longer chord component.
  auto samples = [&](int32_t i) {
    // A chord of (22, -28) gives 28 * 0.25 = 7 samples; a chord shorter than 4 in both directions
    // still gets one.
    const int32_t ax = std::abs(static_cast<int32_t>(dx[i])), ay = std::abs(static_cast<int32_t>(dy[i]));
    const int32_t k = static_cast<int32_t>(static_cast<float>(ax > ay ? ax : ay) * 0.25f);
    return k == 0 ? 1 : k;
  };
  int32_t total = 0;
  // The extra one is the start key of each segment. The output loop must use the same `samples`,
  // or it would run past this count.
  for (int32_t i = 0; i < segs; ++i) total += samples(i) + 1;
  if (vfmSolveTridiagonal(hMem, a, b, c, tx, n) != VFM_OK || vfmSolveTridiagonal(hMem, a, b, c, ty, n) != VFM_OK) {
    MMemFree(hMem, work);
    return VFM_ERR_NOMEM;
  }
  auto* out = static_cast<Point*>(MMemAlloc(hMem, static_cast<uint32_t>(total * sizeof(Point))));
  if (out == nullptr) {
    MMemFree(hMem, work);
    return VFM_ERR_NOMEM;
  }
  int32_t o = 0;
  for (int32_t i = 0; i < segs; ++i) {
    const float px = static_cast<float>(points[i].x), py = static_cast<float>(points[i].y);
    out[o++] = Point{storeCoord(scale, px), storeCoord(scale, py)};
    const int32_t k = samples(i);
    const float step = 1.0f / static_cast<float>(k);
    for (int32_t j = 1; j <= k; ++j) {
      const float t = static_cast<float>(j) * step;
      // h1 weights the chord, h2 the start tangent and h3 the end tangent. At t = 1 they are 1, 0
      // and 0, so a segment ends on the next key, which the next segment then stores again as its
      // start.
      const float h1 = t * t * (3.0f - 2.0f * t), h2 = t * (t - 1.0f) * (t - 1.0f), h3 = t * t * (t - 1.0f);
      const float x = px + dx[i] * h1 + tx[i] * h2 + r[i] * tx[i + 1] * h3;
      const float y = py + dy[i] * h1 + ty[i] * h2 + r[i] * ty[i + 1] * h3;
      out[o++] = Point{storeCoord(scale, x), storeCoord(scale, y)};
    }
  }
  MMemFree(hMem, work);
  // Filled in only once nothing can fail any more. The caller owns the points, which come from
  // hMem.
  curve->pPoints = out;
  curve->lPointNum = total;
  return VFM_OK;
}

int32_t vfmDeformation(MMemMgr hMem, const InteriorImg* src, InteriorImg* dst, Point* topLeft, const Point* p,
                       const Point* q, int32_t n, int32_t fill, int32_t mode) {
  // The mode is tested before the format, so mode 4 with an unsupported format returns VFM_OK and
  // not the format error.
  if (mode < 0 || mode > 3) return VFM_OK;
  const int32_t bpp = bytesPerPixel(src->u32PixelFormat);
  if (bpp == 0) return VFM_ERR_FORMAT;
  if (mode == VFM_DEFORM_TPS) return tpsDeformation(hMem, src, dst, topLeft, p, q, n, fill, bpp);
  return mlsDeformation(hMem, src, dst, topLeft, p, q, n, fill, mode, bpp);
}

}  // extern "C"
