// The Hermite curve and the control-point warps against step-by-step references
// written from the algorithm's definition (double-precision sums, truncating bilinear
// sampling, the box rules of each warp).
#include "vfm_spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mmem.h"
#include "vfm_curve.h"
#include "vfm_image.h"
#include "vfm_math.h"
#include "vfm_matrix.h"

namespace {

// ---- curve ------------------------------------------------------------------

int32_t stored(int32_t s, float v) { return static_cast<int32_t>(static_cast<double>(static_cast<float>(s) * v) + 0.5); }

// Expected points for CreateBSpline. The arithmetic stays in float and in the same order, because
// the test compares the stored integers for equality without a tolerance.
std::vector<Point> referenceCurve(const std::vector<Point>& p, int32_t s) {
  const int n = static_cast<int>(p.size()), segs = n - 1;
  // The vectors start at zero, which supplies the entries not assigned below, such as a[0] and
  // c[segs].
  std::vector<float> dx(n), dy(n), len(n), r(n), a(n), b(n), c(n), tx(n), ty(n);
  for (int i = 0; i < segs; ++i) {
    dx[i] = static_cast<float>(p[i + 1].x - p[i].x);
    dy[i] = static_cast<float>(p[i + 1].y - p[i].y);
    len[i] = vfmFSQRT(dx[i] * dx[i] + dy[i] * dy[i]);
  }
  for (int i = 0; i < segs - 1; ++i) r[i] = len[i + 1] < 1e-6f ? 0.0f : len[i] / len[i + 1];
  r[segs - 1] = 1.0f;
  b[0] = 2.0f;
  c[0] = r[0];
  tx[0] = 3.0f * dx[0];
  ty[0] = 3.0f * dy[0];
  // With two keys segs is 1 and this loop does not run; the system then consists of the two end
  // rows only.
  for (int i = 1; i <= segs - 1; ++i) {
    const float q = r[i - 1];
    a[i] = 1.0f;
    b[i] = 2.0f * q * (q + 1.0f);
    c[i] = q * q * r[i];
    tx[i] = 3.0f * (dx[i - 1] + q * q * dx[i]);
    ty[i] = 3.0f * (dy[i - 1] + q * q * dy[i]);
  }
  a[segs] = 1.0f;
  b[segs] = 2.0f * r[segs - 1];
  tx[segs] = 3.0f * dx[segs - 1];
  ty[segs] = 3.0f * dy[segs - 1];
  // The unfinished iteration is part of the expected result, so an exact solver would not do. For
  // keys {0, 0} and {9, 33} the x system is 2, 1 / 1, 2 with 27 on the right: the values start at
  // 13.5 and approach 9, about 0.004 off after ten sweeps.
  auto jacobi = [&](std::vector<float>& rhs) {
    auto div = [&](float num, int i) { return std::fabs(b[i]) > 1e-6f ? num / b[i] : num; };
    std::vector<float> x(n), nx(n);
    for (int i = 0; i < n; ++i) x[i] = div(rhs[i], i);
    for (int sweep = 0; sweep < 10; ++sweep) {
      for (int i = 0; i < n; ++i) {
        float num = rhs[i];
        if (i > 0) num -= a[i] * x[i - 1];
        if (i < n - 1) num -= c[i] * x[i + 1];
        nx[i] = div(num, i);
      }
      // The new values replace the old ones only after a whole sweep; updating in place would be a
      // different iteration with different digits.
      x = nx;
    }
    rhs = x;
  };
  jacobi(tx);
  jacobi(ty);
  std::vector<Point> out;
  for (int i = 0; i < segs; ++i) {
    const float px = static_cast<float>(p[i].x), py = static_cast<float>(p[i].y);
    out.push_back(Point{stored(s, px), stored(s, py)});
    const int32_t ax = std::abs(static_cast<int32_t>(dx[i])), ay = std::abs(static_cast<int32_t>(dy[i]));
    // The chord (9, 33) gives 33 * 0.25 = 8.25, cut to 8, so that curve has 9 points including its
    // start.
    int32_t k = static_cast<int32_t>(static_cast<float>(ax > ay ? ax : ay) * 0.25f);
    if (k == 0) k = 1;
    const float step = 1.0f / static_cast<float>(k);
    for (int j = 1; j <= k; ++j) {
      const float t = static_cast<float>(j) * step;
      const float h1 = t * t * (3.0f - 2.0f * t), h2 = t * (t - 1.0f) * (t - 1.0f), h3 = t * t * (t - 1.0f);
      const float x = px + dx[i] * h1 + tx[i] * h2 + r[i] * tx[i + 1] * h3;
      const float y = py + dy[i] * h1 + ty[i] * h2 + r[i] * ty[i + 1] * h3;
      out.push_back(Point{stored(s, x), stored(s, y)});
    }
  }
  return out;
}

TEST(VfmHermiteCurve, MatchesTheChordLengthReference) {
  const std::vector<std::vector<Point>> cases = {
      {{3, 40}, {25, 12}, {60, 30}, {71, 75}, {40, 90}},  // uneven chords, turning both ways
      {{-30, -7}, {-2, 15}, {26, -9}},                     // negative coordinates round toward zero
      {{0, 0}, {9, 33}},                                   // one segment, y the longer component
      {{5, 5}, {45, 9}, {45, 9}, {50, 30}},                // a zero chord inside
      {{10, 10}, {13, 11}, {30, 40}, {31, 40}, {70, 2}, {66, 5}, {90, 90}},
  };
  // Scale 1 checks the rounding to whole pixels, while 32768 keeps fifteen more binary digits of
  // each coordinate and so exposes small differences in the tangents.
  for (int32_t scale : {1, 32768, 3}) {
    for (size_t k = 0; k < cases.size(); ++k) {
      FeatureCurve curve{};
      ASSERT_EQ(CreateBSpline(nullptr, cases[k].data(), static_cast<int32_t>(cases[k].size()), &curve, scale), 0);
      const std::vector<Point> want = referenceCurve(cases[k], scale);
      // Asserted, not just expected, because the loop below indexes both arrays by the reference's
      // length.
      ASSERT_EQ(curve.lPointNum, static_cast<int32_t>(want.size())) << "case " << k << " scale " << scale;
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(curve.pPoints[i].x, want[i].x) << "case " << k << " scale " << scale << " point " << i;
        EXPECT_EQ(curve.pPoints[i].y, want[i].y) << "case " << k << " scale " << scale << " point " << i;
      }
      vfmReleaseCurve(nullptr, &curve);
    }
  }
  // Fewer than two key points: an error and an empty record.
  const Point one[1] = {{4, 4}};
  // The record starts with a bogus pointer and count, so the checks below show that the call
  // itself resets it.
  FeatureCurve curve{reinterpret_cast<Point*>(0x10), 5};
  EXPECT_EQ(CreateBSpline(nullptr, one, 1, &curve, 1), VFM_ERR_ARG);
  EXPECT_EQ(curve.pPoints, nullptr);
  EXPECT_EQ(curve.lPointNum, 0);
}

// ---- warps ------------------------------------------------------------------

struct Image {
  int32_t w = 0, h = 0, bpp = 1;
  std::vector<uint8_t> px;
  // Pixels are packed without row padding; `run` converts between this layout and images with a
  // pitch.
  uint8_t* at(int32_t x, int32_t y) { return &px[(static_cast<size_t>(y) * w + x) * bpp]; }
  const uint8_t* at(int32_t x, int32_t y) const { return &px[(static_cast<size_t>(y) * w + x) * bpp]; }
};

// The references leave `result` at 0; only `run` stores a real return code there.
struct Warped {
  int32_t result = 0;
  Point tl{};
  Image img;
};

// Uses the interior rule of the warps: both neighbours must exist and index 0 is refused, so a
// false result leaves the fill value in the target.
bool bilinear(const Image& s, double sx, double sy, uint8_t* out) {
  if (!std::isfinite(sx) || !std::isfinite(sy)) return false;
  const int32_t ix = static_cast<int32_t>(sx), iy = static_cast<int32_t>(sy);
  if (!(0 < ix && ix + 1 < s.w && 0 < iy && iy + 1 < s.h)) return false;
  const double fx = sx - ix, fy = sy - iy;
  for (int c = 0; c < s.bpp; ++c)
    out[c] = static_cast<uint8_t>((1 - fx) * (1 - fy) * s.at(ix, iy)[c] + fx * (1 - fy) * s.at(ix + 1, iy)[c] +
                                  (1 - fx) * fy * s.at(ix, iy + 1)[c] + fx * fy * s.at(ix + 1, iy + 1)[c]);
  return true;
}

struct D2 {
  double x, y;
};

// Moving least squares from `from` to `to` at the integer point (vx, vy).
D2 mlsMap(const std::vector<Point>& from, const std::vector<Point>& to, int mode, int32_t vx, int32_t vy) {
  // One function serves both directions: (p, q) maps source to target for the box, and (q, p) maps
  // target pixels back to the source.
  const size_t n = from.size();
  std::vector<double> w(n);
  double sw = 0, csx = 0, csy = 0, ctx = 0, cty = 0;
  for (size_t i = 0; i < n; ++i) {
    const int64_t dx = vx - from[i].x, dy = vy - from[i].y, d2 = dx * dx + dy * dy;
    // Zero weight on an exact hit takes that control point out of the fit, as referenceMls gives
    // those target pixels their value separately.
    w[i] = d2 == 0 ? 0.0 : 1.0 / static_cast<double>(d2);
    sw += w[i];
    csx += w[i] * from[i].x;
    csy += w[i] * from[i].y;
    ctx += w[i] * to[i].x;
    cty += w[i] * to[i].y;
  }
  D2 cs{0, 0}, ct{0, 0};
  // Both centroids depend on the one weight sum, so either both are computed or both stay at (0,
  // 0). The "far" case reaches the second outcome in the forward direction.
  if (sw >= 1e-6) {
    cs = D2{csx / sw, csy / sw};
    ct = D2{ctx / sw, cty / sw};
  }
  std::vector<D2> sh(n), th(n);
  for (size_t i = 0; i < n; ++i) {
    sh[i] = D2{from[i].x - cs.x, from[i].y - cs.y};
    th[i] = D2{to[i].x - ct.x, to[i].y - ct.y};
  }
  const double dx = vx - cs.x, dy = vy - cs.y;
  double fx = 0, fy = 0;
  if (mode == 0) {
    double sxx = 0, sxy = 0, syy = 0;
    for (size_t i = 0; i < n; ++i) {
      sxx += w[i] * sh[i].x * sh[i].x;
      sxy += w[i] * sh[i].x * sh[i].y;
      syy += w[i] * sh[i].y * sh[i].y;
    }
    const double det = syy * sxx - sxy * sxy;
    // When the fit is singular, fx and fy remain 0 and the function ends by returning the target
    // centroid.
    if (std::fabs(det) >= 1e-6) {
      const double m00 = syy / det, m01 = -sxy / det, m10 = -sxy / det, m11 = sxx / det;
      const double rx = dx * m00 + dy * m10, ry = dx * m01 + dy * m11;
      for (size_t i = 0; i < n; ++i) {
        const double a = w[i] * (rx * sh[i].x + ry * sh[i].y);
        fx += a * th[i].x;
        fy += a * th[i].y;
      }
    }
  } else {
    double mu = 1.0;
    if (mode == 1) {
      mu = 0;
      for (size_t i = 0; i < n; ++i) mu += w[i] * (sh[i].x * sh[i].x + sh[i].y * sh[i].y);
      // A single control point coincides with its own centroid, so the moment is about 0 and the
      // target centroid, here the target itself, is returned.
      if (mu <= 1e-6) return ct;
    }
    for (size_t i = 0; i < n; ++i) {
      const double a = w[i] * (sh[i].x * dx + sh[i].y * dy) / mu;
      const double b = w[i] * (sh[i].y * dx - sh[i].x * dy) / mu;
      fx += th[i].x * a + th[i].y * b;
      fy += th[i].y * a - th[i].x * b;
    }
  }
  if (std::fabs(fx) < 1e-6 && std::fabs(fy) < 1e-6) return ct;
  if (mode == 2) {
    // The ratio is narrowed to float before the root. Keeping it in double would shift positions
    // slightly and could change a truncated byte in the comparison.
    const double k = std::sqrt(static_cast<float>((dx * dx + dy * dy) / (fx * fx + fy * fy)));
    return D2{ct.x + k * fx, ct.y + k * fy};
  }
  return D2{ct.x + fx, ct.y + fy};
}

Warped referenceMls(const Image& s, const std::vector<Point>& p, const std::vector<Point>& q, uint8_t fill,
                    int mode) {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  auto add = [&](double x, double y) {
    minX = std::fmin(minX, x);
    maxX = std::fmax(maxX, x);
    minY = std::fmin(minY, y);
    maxY = std::fmax(maxY, y);
  };
  for (int32_t y = 0; y < s.h; ++y)
    for (int32_t x = 0; x < s.w; ++x) {
      // Skips inner pixels, so each border pixel is mapped once. The order differs from the one in
      // the warp, but minima and maxima do not depend on it.
      if (x != 0 && y != 0 && x != s.w - 1 && y != s.h - 1) continue;
      const D2 m = mlsMap(p, q, mode, x, y);
      add(std::trunc(m.x), std::trunc(m.y));
    }
  // In the "pull" case the target at y = -12 lies above the mapped border; without this line its
  // index into `marked` would be negative.
  for (const Point& t : q) add(t.x, t.y);
  Warped out;
  out.tl = Point{static_cast<int32_t>(minX) - 1, static_cast<int32_t>(minY) - 1};
  // The origin was moved by one and the last column is maxX itself, hence the 2. With no control
  // points both limits are 0, which gives a 2 x 2 target at (-1, -1).
  out.img.w = static_cast<int32_t>(maxX) - static_cast<int32_t>(minX) + 2;
  out.img.h = static_cast<int32_t>(maxY) - static_cast<int32_t>(minY) + 2;
  out.img.bpp = s.bpp;
  out.img.px.assign(static_cast<size_t>(out.img.w) * out.img.h * s.bpp, fill);
  std::vector<bool> marked(static_cast<size_t>(out.img.w) * out.img.h, false);
  for (size_t i = 0; i < p.size(); ++i) {
    const int32_t tx = q[i].x - out.tl.x, ty = q[i].y - out.tl.y;
    // Marked before the source range check: a pair whose source lies outside the image still
    // reserves its target pixel, which then shows the fill value.
    marked[static_cast<size_t>(ty) * out.img.w + tx] = true;
    if (p[i].x >= 0 && p[i].x < s.w && p[i].y >= 0 && p[i].y < s.h)
      for (int c = 0; c < s.bpp; ++c) out.img.at(tx, ty)[c] = s.at(p[i].x, p[i].y)[c];
  }
  for (int32_t y = 0; y < out.img.h; ++y)
    for (int32_t x = 0; x < out.img.w; ++x) {
      // A marked pixel coincides with a point of q, where the backward fit would leave that point
      // out.
      if (marked[static_cast<size_t>(y) * out.img.w + x]) continue;
      const D2 m = mlsMap(q, p, mode, x + out.tl.x, y + out.tl.y);
      uint8_t v[3];
      if (bilinear(s, m.x, m.y, v))
        for (int c = 0; c < s.bpp; ++c) out.img.at(x, y)[c] = v[c];
    }
  return out;
}

// The cast assumes that r2 fits in an int32_t, which limits this reference to cases of moderate
// size.
float tpsU(int64_t r2) { return r2 < 2 ? 0.0f : static_cast<float>(r2) * vfmLLOG(static_cast<int32_t>(r2)); }

// Thin-plate coefficients from `from` to `to`: n kernel weights, then the constant, x and y terms.
std::vector<D2> tpsCoefficients(const std::vector<Point>& from, const std::vector<Point>& to) {
  // Layout of the system: n kernel rows, then one row each for the constant, x and y. The
  // coefficients come out in the same order, and tpsAt indexes them accordingly.
  const int n = static_cast<int>(from.size()), s = n + 3;
  std::vector<float> m(static_cast<size_t>(s) * s, 0.0f);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const int64_t dx = from[i].x - from[j].x, dy = from[i].y - from[j].y;
      if (i != j) m[i * s + j] = tpsU(dx * dx + dy * dy);
    }
    m[n * s + i] = m[i * s + n] = 1.0f;
    m[(n + 1) * s + i] = m[i * s + n + 1] = static_cast<float>(from[i].x);
    m[(n + 2) * s + i] = m[i * s + n + 2] = static_cast<float>(from[i].y);
  }
  // The warp calls the same routine, so both sides carry the same rounding from the float
  // inversion.
  vfmMatrixInverse(m.data(), m.data(), s);
  std::vector<D2> coef(s);
  for (int r = 0; r < s; ++r) {
    coef[r] = D2{0, 0};
    // Stops at n because the three side conditions have zero on the right, so the remaining
    // columns add nothing.
    for (int k = 0; k < n; ++k) {
      coef[r].x += static_cast<double>(m[r * s + k]) * to[k].x;
      coef[r].y += static_cast<double>(m[r * s + k]) * to[k].y;
    }
  }
  return coef;
}

// The affine part is rounded to float before the kernel terms are added in double. The mix has to
// match the warp, since the sampled bytes are compared exactly.
D2 tpsAt(const std::vector<Point>& from, const std::vector<D2>& coef, int32_t x, int32_t y) {
  const int n = static_cast<int>(from.size());
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  const float ax = static_cast<float>(coef[n].x) + static_cast<float>(coef[n + 1].x) * fx +
                   static_cast<float>(coef[n + 2].x) * fy;
  const float ay = static_cast<float>(coef[n].y) + static_cast<float>(coef[n + 1].y) * fx +
                   static_cast<float>(coef[n + 2].y) * fy;
  D2 v{ax, ay};
  for (int i = 0; i < n; ++i) {
    const int64_t dx = x - from[i].x, dy = y - from[i].y;
    const double k = tpsU(dx * dx + dy * dy);
    v.x += coef[i].x * k;
    v.y += coef[i].y * k;
  }
  return v;
}

Warped referenceTps(const Image& s, const std::vector<Point>& p, const std::vector<Point>& q, uint8_t fill) {
  const std::vector<D2> fwd = tpsCoefficients(p, q);
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (int32_t y = 0; y < s.h; ++y)
    for (int32_t x = 0; x < s.w; ++x) {
      // Only border pixels shape this box. Unlike the moving-least-squares reference, the control
      // targets are not added.
      if (x != 0 && y != 0 && x != s.w - 1 && y != s.h - 1) continue;
      const D2 v = tpsAt(p, fwd, x, y);
      // This box uses rounded positions where the moving-least-squares one truncates them, and it
      // gets no margin: limits of 0 and 19 give 19 columns.
      minX = std::fmin(minX, std::round(v.x));
      maxX = std::fmax(maxX, std::round(v.x));
      minY = std::fmin(minY, std::round(v.y));
      maxY = std::fmax(maxY, std::round(v.y));
    }
  Warped out;
  out.tl = Point{static_cast<int32_t>(minX), static_cast<int32_t>(minY)};
  out.img.w = static_cast<int32_t>(maxX) - out.tl.x;
  out.img.h = static_cast<int32_t>(maxY) - out.tl.y;
  out.img.bpp = s.bpp;
  out.img.px.assign(static_cast<size_t>(out.img.w) * out.img.h * s.bpp, fill);
  // The inverse warp is a second fit with the point sets swapped, not an algebraic inverse of
  // `fwd`, so the two agree exactly only at the control points, up to rounding.
  const std::vector<D2> inv = tpsCoefficients(q, p);
  for (int32_t y = 0; y < out.img.h; ++y)
    for (int32_t x = 0; x < out.img.w; ++x) {
      const D2 v = tpsAt(q, inv, x + out.tl.x, y + out.tl.y);
      uint8_t px[3];
      if (bilinear(s, v.x, v.y, px))
        for (int c = 0; c < s.bpp; ++c) out.img.at(x, y)[c] = px[c];
    }
  return out;
}

// A source whose bytes vary non-linearly in x and y and differ between channels.
Image pattern(int32_t w, int32_t h, int32_t bpp) {
  // At (2, 3) the channels are 74 + 33 + 30 = 137, 114 + 54 + 36 = 204, and 154 + 75 + 42 = 271,
  // which wraps to 15. A swapped channel or a position off by a pixel therefore tends to show up
  // in the bytes.
  Image s;
  s.w = w;
  s.h = h;
  s.bpp = bpp;
  s.px.resize(static_cast<size_t>(w) * h * bpp);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < bpp; ++c)
        s.at(x, y)[c] = static_cast<uint8_t>((x * (37 + 20 * c) + y * (11 + 7 * c) + x * y * (5 + c)) & 0xFF);
  return s;
}

// Runs the warp on a copy of `s` and returns the target in packed form, so it can be compared with
// a reference directly.
Warped run(const Image& s, uint32_t format, const std::vector<Point>& p, const std::vector<Point>& q, int32_t fill,
           int mode) {
  InteriorImg src{};
  EXPECT_EQ(vfmImgCreate(nullptr, &src, format, s.w, s.h), 0);
  // Copied byte by byte with separate row offsets, because the pitch of the created image need not
  // equal the packed row length.
  for (int32_t y = 0; y < s.h; ++y)
    for (int32_t x = 0; x < s.w * s.bpp; ++x) src.ppu8Plane[0][y * src.pi32Pitch[0] + x] = s.px[y * s.w * s.bpp + x];
  InteriorImg dst{};
  Warped out;
  out.result = vfmDeformation(nullptr, &src, &dst, &out.tl, p.data(), q.data(), static_cast<int32_t>(p.size()), fill,
                              mode);
  // The target is read only after success; on an error the pixel vector stays empty and the caller
  // sees just the code.
  if (out.result == 0) {
    EXPECT_EQ(dst.u32PixelFormat, format);
    out.img.w = dst.i32Width;
    out.img.h = dst.i32Height;
    out.img.bpp = s.bpp;
    for (int32_t y = 0; y < dst.i32Height; ++y)
      out.img.px.insert(out.img.px.end(), dst.ppu8Plane[0] + y * dst.pi32Pitch[0],
                        dst.ppu8Plane[0] + y * dst.pi32Pitch[0] + dst.i32Width * s.bpp);
  }
  vfmImgRelease(nullptr, &dst);
  vfmImgRelease(nullptr, &src);
  return out;
}

// A failed ASSERT leaves only this helper, not the calling test, so the remaining cases still run.
// The sizes are asserted before the byte loop, which relies on both vectors being equally long.
void expectSame(const Warped& got, const Warped& want, const std::string& what) {
  ASSERT_EQ(got.result, 0) << what;
  EXPECT_EQ(got.tl.x, want.tl.x) << what;
  EXPECT_EQ(got.tl.y, want.tl.y) << what;
  ASSERT_EQ(got.img.w, want.img.w) << what;
  ASSERT_EQ(got.img.h, want.img.h) << what;
  int bad = 0;
  // `++bad` runs for every mismatch, but only the first five print a message. For three channels
  // and a width of 20, byte 65 is pixel 21, reported as (1, 1).
  for (size_t i = 0; i < want.img.px.size(); ++i)
    if (got.img.px[i] != want.img.px[i] && ++bad <= 5)
      ADD_FAILURE() << what << ": byte " << i << " (pixel " << i / want.img.bpp % want.img.w << ", "
                    << i / want.img.bpp / want.img.w << ") is " << int(got.img.px[i]) << ", want "
                    << int(want.img.px[i]);
  EXPECT_EQ(bad, 0) << what;
}

// p and q must have the same length: `run` passes the size of p as the count for both.
struct WarpCase {
  const char* name;
  std::vector<Point> p, q;
};

const std::vector<WarpCase>& warpCases() {
  // Built once and returned by reference, so references to single cases stay valid for the rest of
  // the program.
  static const std::vector<WarpCase> cases = {
      {"four", {{3, 3}, {15, 2}, {4, 12}, {16, 13}}, {{2, 4}, {17, 3}, {5, 14}, {14, 11}}},
      {"six", {{3, 3}, {15, 2}, {4, 12}, {16, 13}, {9, 7}, {10, 14}}, {{5, 2}, {16, 4}, {2, 13}, {18, 12}, {11, 8}, {9, 16}}},
      // Source points on and just past the right and bottom edges (20 x 16 source):
      // only those inside are copied to their targets.
      {"edges", {{19, 4}, {20, 9}, {6, 15}, {11, 16}, {2, 2}, {0, 6}, {8, 0}, {-1, 11}, {14, -1}},
       {{21, 3}, {23, 10}, {5, 18}, {12, 20}, {0, 0}, {-2, 6}, {8, -3}, {-4, 12}, {15, -4}}},
      // An inner point pulled far up: its target lies outside the image of the border.
      {"pull", {{10, 8}, {1, 1}, {18, 1}, {18, 14}, {1, 14}}, {{10, -12}, {1, 1}, {18, 1}, {18, 14}, {1, 14}}},
      // No control points: everything maps to (0, 0), a 2 x 2 target of the fill value.
      {"none", {}, {}},
      // A rotation by about 30 degrees with a shrink.
      {"turn", {{2, 2}, {17, 2}, {17, 13}, {2, 13}}, {{4, -3}, {15, 4}, {9, 14}, {-2, 7}}},
      // Turned by 30 degrees and grown three times: the corner (0, 0) alone gives the
      // smallest y.
      {"grow", {{4, 4}, {15, 4}, {15, 11}, {4, 11}}, {{4, 16}, {33, 33}, {22, 51}, {-6, 35}}},
      // One control point: every position maps onto its target.
      {"one", {{6, 7}}, {{9, 5}}},
      // Source points about 1400 pixels away: forward, the weights add up to less than
      // 1e-6 and both centroids are (0, 0).
      {"far", {{1500, 1500}, {1503, 1500}, {1500, 1504}}, {{10, 10}, {13, 10}, {10, 14}}},
      // Source points about 1400 pixels away and one pixel apart: the weights add up to
      // more than 1e-6, the similarity moment stays below it.
      {"distant", {{1000, 1000}, {1001, 1000}, {1000, 1001}}, {{10, 8}, {11, 8}, {10, 9}}},
  };
  return cases;
}

TEST(VfmControlPointWarp, MovingLeastSquaresMatchesTheReference) {
  for (int bpp : {1, 3}) {
    const Image s = pattern(20, 16, bpp);
    const uint32_t formats[2] = {bpp == 1 ? VFM_IMG_GRAY : VFM_IMG_BGR, VFM_IMG_RGB};
    for (uint32_t format : formats) {
      // Gray has just one format, so its second turn is skipped; three-byte images run as both BGR
      // and RGB and must give the same bytes.
      if (bpp == 1 && format == VFM_IMG_RGB) continue;
      for (const WarpCase& wc : warpCases())
        for (int mode : {0, 1, 2}) {
          const std::string what = std::string(wc.name) + " mode " + std::to_string(mode) + " format " +
                                   std::to_string(format);
          // The fill value 9 goes to both sides, so pixels that no sample reaches are compared as
          // well.
          expectSame(run(s, format, wc.p, wc.q, 9, mode), referenceMls(s, wc.p, wc.q, 9, mode), what);
        }
    }
  }
}

TEST(VfmControlPointWarp, ThinPlateSplineMatchesTheReference) {
  for (int bpp : {1, 3}) {
    const Image s = pattern(20, 16, bpp);
    for (const WarpCase& wc : warpCases()) {
      // Thin-plate fits need three points off one line; the remote clusters give boxes
      // of thousands of pixels.
      const std::string name = wc.name;
      if (name == "edges" || name == "none" || name == "one" || name == "far" || name == "distant") continue;
      const std::string what = std::string(wc.name) + " bpp " + std::to_string(bpp);
      // A fill other than the 9 used for moving least squares, passed to both sides; it shows in
      // each target pixel whose back-mapped position fails the sampling rule.
      expectSame(run(s, bpp == 1 ? VFM_IMG_GRAY : VFM_IMG_RGB, wc.p, wc.q, 200, 3), referenceTps(s, wc.p, wc.q, 200),
                 what);
    }
  }
}

// A target box past 1e7 in size is refused with -2 and nothing created; every
// allocation failing in turn gives -201; nothing is left in the pool either way.
TEST(VfmControlPointWarp, RefusedBoxesAndFailedAllocationsLeaveThePoolAsItWas) {
  const Image s = pattern(20, 16, 1);
  const WarpCase& wc = warpCases()[0];
  std::vector<Point> huge = wc.q;
  // One past the limit of 1e7 is enough: every target point enters the moving-least-squares box,
  // so this one alone makes it unusable.
  huge[2].x = 10000001;  // moving least squares: a target point past the limit
  std::vector<Point> shifted = wc.q;
  for (Point& t : shifted) t.x += 20000000;  // thin-plate: the whole border past it
  std::vector<uint8_t> arena(64 * 1024);
  MMemMgr big = MMemMgrCreate(arena.data(), static_cast<uint32_t>(arena.size()));
  // The largest free block serves as the measure of leaks. It is taken once before the source
  // image exists and once after, so both levels can be checked on the way back.
  const uint32_t all = GetMaxAllocMemSize(big);
  InteriorImg src{};
  ASSERT_EQ(vfmImgCreate(big, &src, VFM_IMG_GRAY, s.w, s.h), 0);
  const uint32_t free0 = GetMaxAllocMemSize(big);
  for (int mode : {0, 1, 2, 3}) {
    InteriorImg dst{};
    // The values 5 and 6 are markers; the check on tl.x shows that a refused call does not write
    // the position.
    Point tl{5, 6};
    // The thin-plate box ignores the targets themselves, so one distant target would not be a
    // direct test of its limit; shifting all of them moves the whole mapped border.
    const std::vector<Point>& q = mode == 3 ? shifted : huge;
    EXPECT_EQ(vfmDeformation(big, &src, &dst, &tl, wc.p.data(), q.data(), 4, 9, mode), -2) << mode;
    EXPECT_EQ(dst.ppu8Plane[0], nullptr) << mode;
    EXPECT_EQ(tl.x, 5) << mode;
    EXPECT_EQ(GetMaxAllocMemSize(big), free0) << mode;
  }
  vfmImgRelease(big, &src);
  EXPECT_EQ(GetMaxAllocMemSize(big), all);
  MMemMgrDestroy(big);

  int failed[4] = {0, 0, 0, 0}, passed[4] = {0, 0, 0, 0};
  // Growing the pool by 8 bytes at a time moves the point of failure from the first allocation to
  // the later ones, until the whole warp fits.
  for (uint32_t size = 64; size < 4096; size += 8) {
    MMemMgr pool = MMemMgrCreate(arena.data(), size);
    const uint32_t before = GetMaxAllocMemSize(pool);
    InteriorImg in{};
    // The source borrows the pattern's pixels directly and takes nothing from the pool, so all
    // pool use comes from the warp. It must not be released through the pool, and the const_cast
    // is acceptable because the warp only reads its source.
    in.ppu8Plane[0] = const_cast<uint8_t*>(s.px.data());
    in.pi32Pitch[0] = s.w;
    in.i32Width = s.w;
    in.i32Height = s.h;
    in.u32PixelFormat = VFM_IMG_GRAY;
    for (int mode : {0, 1, 2, 3}) {
      InteriorImg dst{};
      Point tl{};
      const int32_t r = vfmDeformation(pool, &in, &dst, &tl, wc.p.data(), wc.q.data(), 4, 9, mode);
      if (r == 0) {
        ++passed[mode];
      } else {
        EXPECT_EQ(r, VFM_ERR_NOMEM) << size << " mode " << mode;
        ++failed[mode];
      }
      // Called after failures too, where dst holds no image; after a success it returns the
      // target's memory.
      vfmImgRelease(pool, &dst);
      // An assertion, because a leak in one mode would shrink the pool for the modes after it and
      // blur their results.
      ASSERT_EQ(GetMaxAllocMemSize(pool), before) << size << " mode " << mode;
    }
    MMemMgrDestroy(pool);
  }
  for (int mode = 0; mode < 4; ++mode) {
    // Requires both outcomes for every mode. If the range of sizes no longer reached a failure or
    // a success, the checks in the loop would pass without testing anything.
    EXPECT_GT(failed[mode], 0) << mode;
    EXPECT_GT(passed[mode], 0) << mode;
  }
}

// The curve in a pool too small at each of its allocations: -201, an empty record and
// nothing left behind.
TEST(VfmHermiteCurve, FailedAllocationsLeaveNothing) {
  // The segments take 7, 8 and 11 samples plus one start each, so a successful curve has 29
  // points.
  const Point keys[4] = {{3, 40}, {25, 12}, {60, 30}, {71, 75}};
  std::vector<uint8_t> arena(8192);
  int failed = 0, passed = 0;
  for (uint32_t size = 32; size < 2048; size += 4) {
    MMemMgr pool = MMemMgrCreate(arena.data(), size);
    const uint32_t before = GetMaxAllocMemSize(pool);
    // Refilled with a bogus pointer and count for every size, so a failure at any allocation has
    // to prove that it clears the record.
    FeatureCurve curve{reinterpret_cast<Point*>(0x10), 5};
    const int32_t r = CreateBSpline(pool, keys, 4, &curve, 1);
    if (r == 0) {
      ++passed;
      EXPECT_GT(curve.lPointNum, 0);
      vfmReleaseCurve(pool, &curve);
    } else {
      ++failed;
      EXPECT_EQ(r, VFM_ERR_NOMEM) << size;
      EXPECT_EQ(curve.pPoints, nullptr) << size;
      EXPECT_EQ(curve.lPointNum, 0) << size;
    }
    // Holds after both outcomes: a success is released just above, and a failed call must have
    // returned its work memory by itself.
    ASSERT_EQ(GetMaxAllocMemSize(pool), before) << size;
    MMemMgrDestroy(pool);
  }
  // More than three sizes must fail, so the sweep covers several pools too small for the curve and
  // not just a single one.
  EXPECT_GT(failed, 3);
  EXPECT_GT(passed, 0);
}

TEST(VfmControlPointWarp, ModesOutsideTheRangeDoNothing) {
  const WarpCase& wc = warpCases()[0];
  // Covers the value just below the range, the one just above it and one far outside.
  for (int mode : {-1, 4, 100}) {
    InteriorImg src{};
    ASSERT_EQ(vfmImgCreate(nullptr, &src, VFM_IMG_GRAY, 8, 8), 0);
    InteriorImg dst{};
    // Marker values: a return of 0 alone would not tell a skipped warp from a finished one, so the
    // unchanged position and the null plane show that nothing was done.
    Point tl{77, 78};
    EXPECT_EQ(vfmDeformation(nullptr, &src, &dst, &tl, wc.p.data(), wc.q.data(), 4, 9, mode), 0) << mode;
    EXPECT_EQ(dst.ppu8Plane[0], nullptr) << mode;
    EXPECT_EQ(tl.x, 77);
    EXPECT_EQ(tl.y, 78);
    vfmImgRelease(nullptr, &src);
  }
}

}  // namespace
