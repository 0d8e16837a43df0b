// Eyebrow. Distances to the brow curve drive both the erase warp (pixels fetched from
// farther off the brow line, only where that brightens) and the bending of the
// placed model brow onto the face's brow line.
#include "vfm_eyebrow.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vfm_curve.h"
#include "vfm_deform.h"
#include "vfm_format.h"
#include "vfm_image.h"
#include "vfm_mask.h"
#include "vfm_math.h"
#include "vfm_paint.h"
#include "vfm_resample.h"
#include "vfm_settings.h"

namespace {

MakeupEngine* eng(void* h) { return static_cast<MakeupEngine*>(h); }

// Squared distance to the nearest curve point and that point's index, per pixel.
struct Maps {
  MMemMgr mem;
  int32_t* dist = nullptr;
  int32_t* index = nullptr;
  int32_t w = 0, h = 0;
  explicit Maps(MMemMgr m) : mem(m) {}
  ~Maps() {
    if (dist) MMemFree(mem, dist);
    if (index) MMemFree(mem, index);
  }
  // Brute force over all curve points for each pixel; ties keep the lowest index because the
  // comparison is strict. Call it once per object, since it overwrites both pointers without
  // freeing. If an allocation fails, the destructor still frees whichever buffer was obtained.
  int32_t build(int32_t left, int32_t top, int32_t width, int32_t height, const FeatureCurve& c, bool smooth) {
    w = width;
    h = height;
    if (w <= 0 || h <= 0 || c.lPointNum < 1) return VFM_ERR_ARG;
    const uint32_t n = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 4;
    dist = static_cast<int32_t*>(MMemAlloc(mem, n));
    index = static_cast<int32_t*>(MMemAlloc(mem, n));
    if (dist == nullptr || index == nullptr) return VFM_ERR_NOMEM;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        int64_t best = INT64_MAX;
        int32_t bi = 0;
        for (int32_t k = 0; k < c.lPointNum; ++k) {
          const int64_t dx = left + x - c.pPoints[k].x, dy = top + y - c.pPoints[k].y, d = dx * dx + dy * dy;
          if (d < best) {
            best = d;
            bi = k;
          }
        }
        dist[y * w + x] = static_cast<int32_t>(std::min<int64_t>(best, INT32_MAX));
        index[y * w + x] = bi;
      }
    if (!smooth) return VFM_OK;
    // Averaging the index map softens the jump where neighbouring pixels belong to distant curve
    // points: six cells of 2 and three of 20 give 72 / 9 = 8. The stored index is then no longer
    // strictly the nearest point.
    int32_t rc = vfmBoxMean3x3(mem, index, w, h);
    if (rc == 0) rc = vfmBoxMean3x3(mem, dist, w, h);
    return rc;
  }
  int32_t d(int32_t x, int32_t y) const { return dist[y * w + x]; }
  int32_t i(int32_t x, int32_t y) const { return index[y * w + x]; }
};

// Ties the curve's points to scope, so the early error returns in the callers release them too.
struct Curve {
  MMemMgr mem;
  FeatureCurve c{};
  explicit Curve(MMemMgr m) : mem(m) {}
  ~Curve() { vfmReleaseCurve(mem, &c); }
};

// Midpoint of a-b plus half the chord turned by 90 degrees: (0,0) and (100,0) give (50,-50). Used
// as the third point of both triangles, it makes the affine map between them a rotation, uniform
// scale and shift without shear, apart from integer rounding.
Point perp(Point a, Point b) {
  const Point m{(a.x + b.x) / 2, (a.y + b.y) / 2};
  return Point{m.x + (b.y - a.y) / 2, m.y + (a.x - b.x) / 2};
}

// Flips the mask in place and remaps the key points with x' = w - 1 - x. The end points also swap
// places, so their left-to-right order survives: with w = 100, end points at x = 10 and 80 become
// 19 and 89.
void mirrorStand(AreaMask* m, Point* s) {
  const int32_t w = m->rcMask.right - m->rcMask.left, h = m->rcMask.bottom - m->rcMask.top;
  for (int32_t y = 0; y < h; ++y) std::reverse(m->pData + static_cast<intptr_t>(y) * m->lPitch, m->pData + static_cast<intptr_t>(y) * m->lPitch + w);
  const Point s0 = s[0], s1 = s[1], s2 = s[2];
  s[0] = Point{w - 1 - s2.x, s2.y};
  s[1] = Point{w - 1 - s1.x, s1.y};
  s[2] = Point{w - 1 - s0.x, s0.y};
}

// Region of a brow: inclusive right and bottom.
Rect browRegion(const Point* b, Point q, int32_t W, int32_t H) {
  // The second entry is q reflected through the middle brow point, so the box reaches as far on
  // the other side of the brow as towards the eye: q.y = 60 and b[1].y = 40 add y = 20.
  const Point pts[5] = {q, Point{2 * b[1].x - q.x, 2 * b[1].y - q.y}, b[0], b[1], b[2]};
  Rect r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const Point& p : pts) {
    r.left = std::min(r.left, p.x);
    r.right = std::max(r.right, p.x);
    r.top = std::min(r.top, p.y);
    r.bottom = std::max(r.bottom, p.y);
  }
  const int32_t gx = (r.right - r.left) >> 3, gy = (r.bottom - r.top) >> 3;
  return Rect{std::max(r.left - gx, 0), std::max(r.top - gy, 0), std::min(r.right + gx, W - 1),
              std::min(r.bottom + gy, H - 1)};
}

int32_t paintBrow(MMemMgr mem, InteriorImg* img, const Maps& maps, const FeatureCurve& curve, const AreaMask& placed,
                  const Rect& reg, int32_t R, int32_t intensity, int32_t thickness, uint32_t colour) {
  // Without erasing there is nothing to warp, so the placed mask is coloured directly and no copy
  // of the frame is made.
  if (intensity < 1) {
    vfmImgColorByMask(img, &placed, colour, thickness, 16);
    return VFM_OK;
  }
  const int32_t W = reg.right - reg.left, H = reg.bottom - reg.top;
  // The fetch window extends the region by about half its size on each side, because the warp
  // reads outside the region. For left = 100 and right = 200 it runs from 50 to 250, then is
  // limited to the frame.
  const int32_t x0 = std::max(((reg.left + 1 - W / 2)) & ~1, 0), x1 = std::min((reg.right + 1 + W / 2) & ~1, img->i32Width - 1);
  const int32_t y0 = std::max(((reg.top + 1 - H / 2)) & ~1, 0), y1 = std::min((reg.bottom + 1 + H / 2) & ~1, img->i32Height - 1);
  if (x1 - x0 < 2 || y1 - y0 < 2) return VFM_OK;
  InteriorImg S{};
  // The copy takes whole pixel pairs (x0 and y0 are even): an odd width would leave the
  // last column of a packed layout without its chroma byte. Fetches stay below x1, y1.
  const int32_t cw = std::min((x1 - x0 + 1) & ~1, img->i32Width - x0), ch = std::min((y1 - y0 + 1) & ~1, img->i32Height - y0);
  int32_t rc = vfmImgCreate(mem, &S, img->u32PixelFormat, cw, ch);
  if (rc == 0) rc = vfmImgCpyEx(img, x0, y0, &S, 0, 0, cw, ch);
  if (rc != 0) {
    vfmImgRelease(mem, &S);
    return rc;
  }
  // Warp reads go to the copy S, so a pixel already rewritten in img is never fetched again as a
  // source.
  auto src = [&](int32_t x, int32_t y) { return vfmImgGetPixel(&S, x - x0, y - y0); };
  const bool yuyv = img->u32PixelFormat == VFM_IMG_YUYV;
  const int32_t ex = W >> 3, ey = H >> 3;
  const int64_t outDiv = static_cast<int64_t>((intensity >> 2) + 1) * ((intensity >> 2) + 1);
  for (int32_t y = reg.top; y < reg.bottom; ++y)
    for (int32_t x = reg.left; x < reg.right; ++x) {
      if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
      const int64_t d = maps.d(x - reg.left, y - reg.top);
      if (d > R) continue;
      // The rectangle tests come before the pixel read, so an empty placed mask, with a zero
      // rectangle and no data, is never dereferenced.
      const bool inside = x > placed.rcMask.left && x < placed.rcMask.right && y > placed.rcMask.top &&
                          y < placed.rcMask.bottom &&
                          placed.pData[static_cast<intptr_t>(y - placed.rcMask.top) * placed.lPitch + (x - placed.rcMask.left)] > 200;
      // d and R are squared distances. The pull is almost full on the curve and falls to 0 at d =
      // R, so the warp joins the untouched skin without a step. With R = 400, d = 100 and
      // intensity 40 inside the mask, div is 301 + 500 = 801, base is 95 and g is 35. Outside the
      // mask the divisor 121 replaces 40, which gives a stronger pull.
      const int64_t div = R - d + 1 + d * 200 / (inside ? intensity : outDiv);
      const int64_t base = div > 0 ? (R - d) * 256 / div : 0;
      const int64_t g = (base * base) >> 8;
      const Point c = curve.pPoints[std::clamp(maps.i(x - reg.left, y - reg.top), 0, curve.lPointNum - 1)];
      // Source position in 1/256 pixel, pushed away from the nearest curve point. With g = 35, a
      // pixel 10 to the right of it reads 350/256, about 1.4 pixels, farther right; g stays below
      // 256, so the distance at most doubles.
      const int64_t sx = 256ll * x + (x - c.x) * g, sy = 256ll * y + (y - c.y) * g;
      // Stopping at x1 - 2 keeps the neighbour ix + 1 inside the copy. A position beyond the limit
      // then gets its fraction clamped to 256, which selects that last neighbour entirely.
      const int32_t ix = static_cast<int32_t>(std::clamp<int64_t>(sx >> 8, x0, x1 - 2));
      const int32_t iy = static_cast<int32_t>(std::clamp<int64_t>(sy >> 8, y0, y1 - 2));
      const int32_t fx = static_cast<int32_t>(std::clamp<int64_t>(sx - 256ll * ix, 0, 256));
      const int32_t fy = static_cast<int32_t>(std::clamp<int64_t>(sy - 256ll * iy, 0, 256));
      const uint32_t p00 = src(ix, iy), p10 = src(ix + 1, iy), p01 = src(ix, iy + 1), p11 = src(ix + 1, iy + 1);
      uint32_t v = 0;
      for (int sh = 0; sh <= 16; sh += 8) {
        auto ch = [&](uint32_t p) { return static_cast<int64_t>((p >> sh) & 0xFF); };
        const int64_t val = (fx * (fy * ch(p11) + (256 - fy) * ch(p01)) + (256 - fx) * (fy * ch(p10) + (256 - fy) * ch(p00))) >> 16;
        v |= static_cast<uint32_t>(std::clamp<int64_t>(val, 0, 255)) << sh;
      }
      const uint32_t cur = vfmImgGetPixel(img, x, y);
      // Bits 16 and up hold the brightness compared here. A darker fetch is dropped, so the warp
      // cannot drag dark hairs onto lighter skin.
      if ((v >> 16) < (cur >> 16)) continue;
      if (ex > 0 && ey > 0) {
        const int32_t i = x - reg.left, j = y - reg.top, dx = std::min(i, W - i), dy = std::min(j, H - j);
        if (dx <= ex || dy <= ey) {
          const int64_t ax = static_cast<int64_t>(dx) * 256 / ex, ay = static_cast<int64_t>(dy) * 256 / ey;
          // Fades the warp out over the outer eighth of the region. The enclosing test guarantees
          // that ax or ay is at most 256, so a stays within 0 to 256. With W = 80, ex is 10, and 5
          // pixels from a side ax = 128 gives a = 64, a quarter of the warped value.
          const int64_t a = std::min(ax * ax, ay * ay) >> 8;
          const uint32_t s = src(x, y);
          uint32_t faded = 0;
          for (int sh = 0; sh <= 16; sh += 8)
            faded |= static_cast<uint32_t>(((((s >> sh) & 0xFF) * (256 - a) + ((v >> sh) & 0xFF) * a) >> 8) & 0xFF) << sh;
          v = faded;
        }
      }
      // Two YUYV neighbours share one chroma pair, so the odd pixel changes only its brightness
      // and keeps the low 16 bits just read.
      if (yuyv && (x & 1)) v = (v & 0xFF0000) | (cur & 0xFFFF);
      vfmImgSetPixel(img, x, y, v);
    }
  // Colouring follows the warp so that the model brow lies on the cleaned skin and is not itself
  // smeared.
  if (thickness != 0) vfmImgColorByMask(img, &placed, colour, thickness, 16);
  vfmImgRelease(mem, &S);
  return VFM_OK;
}

int32_t oneBrow(MMemMgr mem, InteriorImg* img, const AreaMask& stand, const Point* s, const Point* b, const Point* eye,
                int32_t intensity, int32_t thickness, uint32_t colour) {
  Curve curve(mem);
  int32_t rc = vfmCreateEyebrowCurve(mem, b, 3, &curve.c);
  if (rc != 0) return rc;
  // q lies 160/256 of the way from the middle brow point to the eye point: y = 100 and y = 140
  // give 125.
  const Point q{(96 * b[1].x + 160 * eye[1].x) >> 8, (96 * b[1].y + 160 * eye[1].y) >> 8};
  const Rect reg = browRegion(b, q, img->i32Width, img->i32Height);
  Maps maps(mem);
  const int32_t mw = reg.right - reg.left + 1, mh = reg.bottom - reg.top + 1;
  if (mw <= 0 || mh <= 0) return VFM_OK;
  rc = maps.build(reg.left, reg.top, mw, mh, curve.c, reg.right - reg.left < 200 && reg.bottom - reg.top < 200);
  if (rc != 0) return rc;
  // The map value at q becomes the warp's reach, so the erased band scales with the gap between
  // brow and eye. The clamp covers a q that falls outside the region after clipping to the frame.
  const int32_t R = maps.d(std::clamp(q.x - reg.left, 0, mw - 1), std::clamp(q.y - reg.top, 0, mh - 1));
  AreaMask placed{};
  rc = vfmPlaceBrowMask(mem, &stand, s, b, &placed);
  if (rc == 0) rc = paintBrow(mem, img, maps, curve.c, placed, reg, R, intensity, thickness, colour);
  vfmAreaMaskRelease(mem, &placed);
  return rc;
}

}  // namespace

extern "C" {

// In-place 3x3 mean through a summed-area table, so the cost per cell is constant. The table is
// complete before the first write, hence averaged cells never feed later ones. The first two rows
// and columns and the last ones keep their values, and arrays under 4 in either direction are left
// alone.
int32_t vfmBoxMean3x3(MMemMgr hMem, int32_t* a, int32_t w, int32_t h) {
  if (h < 4 || w < 4) return VFM_OK;
  auto* sum = static_cast<int64_t*>(MMemAlloc(hMem, static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 8));
  if (sum == nullptr) return VFM_ERR_NOMEM;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      sum[y * w + x] = a[y * w + x] + (x ? sum[y * w + x - 1] : 0) + (y ? sum[(y - 1) * w + x] : 0) -
                       (x && y ? sum[(y - 1) * w + x - 1] : 0);
  auto S = [&](int32_t x, int32_t y) { return x < 0 || y < 0 ? 0 : sum[y * w + x]; };
  for (int32_t y = 2; y <= h - 2; ++y)
    for (int32_t x = 2; x <= w - 2; ++x) {
      const int64_t s = S(x + 1, y + 1) - S(x - 2, y + 1) - S(x + 1, y - 2) + S(x - 2, y - 2);
      a[y * w + x] = static_cast<int32_t>(s / 9);
    }
  MMemFree(hMem, sum);
  return VFM_OK;
}

// Builds a tightly packed mask from the gray model. On success the caller owns out->pData and
// frees it with the same memory manager; on failure out and pts are not written.
int32_t vfmCreateStandLeftEyeBrow(MMemMgr hMem, AreaMask* out, Point* pts, const ModelImage* m) {
  if (m == nullptr || m->img.u32PixelFormat == 0) return VFM_ERR_MODEL_UNSET;
  if (m->lKeyPtsNum != 3 || m->pKeyPts == nullptr) return VFM_ERR_KEYPTS;
  if (m->img.u32PixelFormat != VFM_IMG_GRAY) return VFM_ERR_MODEL_FMT;
  const int32_t w = m->img.i32Width, h = m->img.i32Height;
  if (w <= 0 || h <= 0 || m->img.ppu8Plane[0] == nullptr || m->img.pi32Pitch[0] < w) return VFM_ERR_ARG;
  auto* data = static_cast<uint8_t*>(MMemAlloc(hMem, static_cast<uint32_t>(w) * static_cast<uint32_t>(h)));
  if (data == nullptr) return VFM_ERR_NOMEM;
  vfmJImgMemCpy(data, w, m->img.ppu8Plane[0], m->img.pi32Pitch[0], w, h);
  // Inversion turns dark brow ink into high coverage: 0 becomes 255 and white paper becomes 0.
  for (int32_t i = 0; i < w * h; ++i) data[i] = static_cast<uint8_t>(255 - data[i]);
  *out = AreaMask{data, w, Rect{0, 0, w, h}};
  std::copy_n(m->pKeyPts, 3, pts);
  return VFM_OK;
}

// Aligns the two brow ends first, then bends the result onto the face's curve. Pass an empty out:
// some paths return VFM_OK without writing it, and after a late failure it may hold a buffer that
// the caller must release.
int32_t vfmPlaceBrowMask(MMemMgr hMem, const AreaMask* stand, const Point* s, const Point* b, AreaMask* out) {
  const Point src[3] = {s[0], s[2], perp(s[0], s[2])}, dst[3] = {b[0], b[2], perp(b[0], b[2])};
  AreaMask W{};
  int32_t rc = vfmCreateMaskByThreePts(hMem, stand, src, dst, &W, 3, 0);
  if (rc != 0) {
    vfmAreaMaskRelease(hMem, &W);
    return rc == VFM_ERR_ARG ? VFM_OK : rc;
  }
  float c[6];
  _GetAffineByThreePts(src, dst, c);
  int64_t k[6];
  for (int i = 0; i < 6; ++i) k[i] = static_cast<int64_t>(c[i] * 65536.0f);
  // Where the model's own middle point lands after the alignment. A curve through it and the two
  // face end points describes the model brow before bending.
  const Point mid{static_cast<int32_t>((k[0] * s[1].x + k[1] * s[1].y + k[2]) >> 16),
                  static_cast<int32_t>((k[3] * s[1].x + k[4] * s[1].y + k[5]) >> 16)};
  Curve model(hMem), face(hMem);
  const Point mp[3] = {b[0], mid, b[2]};
  rc = vfmCreateEyebrowCurve(hMem, mp, 3, &model.c);
  if (rc == 0) rc = vfmCreateEyebrowCurve(hMem, b, 3, &face.c);
  const int32_t Nm = model.c.lPointNum, Nf = face.c.lPointNum;
  // Fewer than two points would make the divisors Nm - 1 or Nf - 1 zero or negative below.
  if (rc != 0 || Nm < 2 || Nf < 2) {
    vfmAreaMaskRelease(hMem, &W);
    return rc;
  }
  // The largest offsets between matching points of the two curves widen the output rectangle,
  // giving the bent brow room to move.
  int32_t mx = 0, my = 0;
  for (int32_t i = 0; i < Nf; ++i) {
    const Point& f = face.c.pPoints[i];
    const Point& m = model.c.pPoints[static_cast<int64_t>(i) * (Nm - 1) / (Nf - 1)];
    mx = std::max(mx, std::abs(f.x - m.x));
    my = std::max(my, std::abs(f.y - m.y));
  }
  const Rect r{std::max(W.rcMask.left - mx, 0), std::max(W.rcMask.top - my, 0), W.rcMask.right + mx, W.rcMask.bottom + my};
  rc = vfmAreaMaskCreate(hMem, out, &r);
  if (rc != 0) {
    vfmAreaMaskRelease(hMem, &W);
    return VFM_ERR_NOMEM;
  }
  vfmAreaMaskSet(out, 0);
  const int32_t ow = r.right - r.left, oh = r.bottom - r.top;
  Maps maps(hMem);
  rc = maps.build(r.left, r.top, ow, oh, model.c, out->lPitch < 200 && oh < 200);
  if (rc == 0) {
    for (int32_t y = 0; y < oh; ++y)
      for (int32_t x = 0; x < ow; ++x) {
        const int32_t k2 = std::clamp(maps.i(x, y), 0, Nm - 1);
        // Matches points by their relative position along the curves: with Nm = 101 and Nf = 51,
        // index 50 maps to 25.
        const int32_t j = static_cast<int32_t>(static_cast<int64_t>(Nf - 1) * k2 / (Nm - 1));
        // Backward mapping: where the face curve lies at y = 94 and the model curve at 100, output
        // row 94 reads row 100, moving the brow up by 6. Reads outside W leave the cleared 0.
        const int32_t sx = r.left + x + model.c.pPoints[k2].x - face.c.pPoints[j].x;
        const int32_t sy = r.top + y + model.c.pPoints[k2].y - face.c.pPoints[j].y;
        if (sx >= W.rcMask.left && sx < W.rcMask.right && sy >= W.rcMask.top && sy < W.rcMask.bottom)
          out->pData[static_cast<intptr_t>(y) * out->lPitch + x] =
              W.pData[static_cast<intptr_t>(sy - W.rcMask.top) * W.lPitch + (sx - W.rcMask.left)];
      }
    rc = vfmSmoothBlock(hMem, out->pData, out->lPitch, 16, out->pData, out->lPitch, 16, ow, oh, 5);
  }
  vfmAreaMaskRelease(hMem, &W);
  return rc;
}

// With both strengths below 1 it succeeds before looking at the points. The brows are painted one
// after the other, so a failure on the second leaves the first already drawn.
int32_t VFM_Eyebrow(void* h, const VSVL_OFFSCREEN* image) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || image == nullptr || !vfmFrameReadable(image)) return VFM_ERR_ARG;
  if (e->eyeBrowIntensity < 1 && e->eyeBrowThickness < 1) return VFM_OK;
  if (!e->browPtsValid || !e->eyePtsValid) return VFM_ERR_NOPTS;
  InteriorImg img;
  ModelImage model;
  vfmEffectInputs(image, &e->eyeBrowModel, &img, &model);
  AreaMask stand{};
  Point s[3];
  int32_t rc = vfmCreateStandLeftEyeBrow(e->memMgr, &stand, s, &model);
  if (rc != 0) return rc;
  rc = oneBrow(e->memMgr, &img, stand, s, e->browPts[0], e->eyePts[0], e->eyeBrowIntensity, e->eyeBrowThickness,
               e->eyeBrowColor);
  if (rc == 0) {
    // The flip changes the shared mask and key points in place, so the first brow must be finished
    // before this.
    mirrorStand(&stand, s);
    rc = oneBrow(e->memMgr, &img, stand, s, e->browPts[1], e->eyePts[1], e->eyeBrowIntensity, e->eyeBrowThickness,
                 e->eyeBrowColor);
  }
  MMemFree(e->memMgr, stand.pData);
  return rc;
}

// Either output may be null. The engine keeps the masks; the returned structs share their pixel
// buffers, which the next successful model load here releases.
int32_t VFM_GetEyebrowMask(void* h, AreaMask* a, AreaMask* b) {
  MakeupEngine* e = eng(h);
  if (e == nullptr) return VFM_ERR_ARG;
  if (!e->browPtsValid) return VFM_ERR_NOPTS;
  AreaMask stand{};
  Point s[3];
  int32_t rc = vfmCreateStandLeftEyeBrow(e->memMgr, &stand, s, &e->eyeBrowModel);
  if (rc != 0) return rc;
  for (AreaMask& m : e->browMask) vfmAreaMaskRelease(e->memMgr, &m);
  if (a) rc = vfmPlaceBrowMask(e->memMgr, &stand, s, e->browPts[0], &e->browMask[0]);
  if (rc == 0 && b) {
    mirrorStand(&stand, s);
    rc = vfmPlaceBrowMask(e->memMgr, &stand, s, e->browPts[1], &e->browMask[1]);
  }
  MMemFree(e->memMgr, stand.pData);
  if (a) *a = e->browMask[0];
  if (b) *b = e->browMask[1];
  return rc;
}

// The caller provides room for three points in each list; lPointNum is an output here and is not
// checked as a capacity.
int32_t VFM_GetInputEyebrowPts(void* h, VfmPointList* a, VfmPointList* b) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || a == nullptr || b == nullptr || a->pPoints == nullptr || b->pPoints == nullptr)
    return VFM_ERR_ARG;
  if (!e->browPtsValid) return VFM_ERR_NOPTS;
  a->lPointNum = b->lPointNum = 3;
  std::copy_n(e->browPts[0], 3, a->pPoints);
  std::copy_n(e->browPts[1], 3, b->pPoints);
  return VFM_OK;
}

// Both lists are validated before either is copied, so a rejected call leaves the stored points
// unchanged.
int32_t VFM_SetInputEyebrowPts(void* h, const VfmPointList* a, const VfmPointList* b) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || a == nullptr || b == nullptr || a->lPointNum != 3 || b->lPointNum != 3 ||
      a->pPoints == nullptr || b->pPoints == nullptr)
    return VFM_ERR_ARG;
  std::copy_n(a->pPoints, 3, e->browPts[0]);
  std::copy_n(b->pPoints, 3, e->browPts[1]);
  return VFM_OK;
}

}  // extern "C"
