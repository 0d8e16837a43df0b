// Catch light and iris shine. Spot positions are searched in eye space, where the
// iris masks live; the spot itself is placed and painted in the image.
#include "vfm_catchlight.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vfm_eyespace.h"
#include "vfm_fill.h"
#include "vfm_format.h"
#include "vfm_image.h"
#include "vfm_iris.h"
#include "vfm_irisdetect.h"
#include "vfm_mask.h"
#include "vfm_math.h"
#include "vfm_paint.h"
#include "vfm_resample.h"
#include "vfm_settings.h"

namespace {

MakeupEngine* eng(void* h) { return static_cast<MakeupEngine*>(h); }

int32_t rw(const Rect& r) { return r.right - r.left; }
int32_t rh(const Rect& r) { return r.bottom - r.top; }
// Iris mask rows are addressed with this pitch, the width rounded up to a multiple of 4: 5 gives
// 8, 12 stays 12.
int32_t mpitch(const Rect& r) { return (rw(r) + 3) & ~3; }
Point centre(const Rect& r) { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Points mapped out of eye space can fall outside the frame, so they are clamped and read the
// nearest edge pixel.
int32_t lumaAt(const InteriorImg* img, Point p) {
  p.x = std::clamp(p.x, 0, img->i32Width - 1);
  p.y = std::clamp(p.y, 0, img->i32Height - 1);
  return vfmImgGetY(img, p.x, p.y);
}

// The catch-light positions of both eyes: brightest iris points, corrected together.
void startPositions(const InteriorImg* img, const VfmIrisMask* masks, const VfmEyeTransform* xf, Point* pts) {
  // Both points must be found before the correction, which compares the two eyes. A search that
  // finds nothing gives (0, 0), and that point enters the correction like any other.
  for (int i = 0; i < 2; ++i) pts[i] = vfmBrightestIrisPoint(img, &masks[i], xf);
  vfmFixCatchLightPos(masks, pts);
}

// Places a mask given in eye space in the image: copied unrotated into the centre of
// the rotated rectangle, or resampled through the rotation.
int32_t placeRotated(MMemMgr mem, AreaMask* out, const AreaMask& in, const VfmEyeTransform& xf, bool copy) {
  // Both zoom factors are 1.0 in 16.16 fixed point, so this transform only rotates. Callers apply
  // the zoom themselves, before or after.
  const VfmEyeTransform rot{xf.sin, xf.cos, 65536, 65536};
  Rect r;
  vfmRect_Mask2Img(&r, &in.rcMask, &rot);
  // A rectangle too narrow to hold one even-aligned pair of columns is widened outwards: 5..7
  // becomes 4..8, while 5..8 already holds 6..8 and stays. Rows follow the same rule below.
  if (((r.left + 1) & ~1) >= (r.right & ~1)) {
    r.left &= ~1;
    r.right = (r.right + 1) & ~1;
  }
  if (((r.top + 1) & ~1) >= (r.bottom & ~1)) {
    r.top &= ~1;
    r.bottom = (r.bottom + 1) & ~1;
  }
  // The caller owns the new mask and releases it whether this call succeeds or fails.
  if (vfmAreaMaskCreate(mem, out, &r) != 0) return VFM_ERR_NOMEM;
  // Neither path below is sure to write every pixel, so the rest must already be 0.
  vfmAreaMaskSet(out, 0);
  if (copy) {
    // Only the rectangle of this struct copy moves; the pixels are still those of the input. With
    // an input of 10..14 and a target of 9..17, dx is 9 + 2 - 10 = 1, giving 11..15.
    AreaMask c = in;
    const int32_t dx = r.left + (rw(r) - rw(in.rcMask)) / 2 - in.rcMask.left, dy = r.top + (rh(r) - rh(in.rcMask)) / 2 - in.rcMask.top;
    c.rcMask = Rect{in.rcMask.left + dx, in.rcMask.top + dy, in.rcMask.right + dx, in.rcMask.bottom + dy};
    vfmAreaMaskCpy(&c, out);
    return VFM_OK;
  }
  // Each target pixel looks up its source pixel, so the rotation leaves no holes. Targets that map
  // outside the input stay 0.
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      Point e;
      vfmPos_Img2Mask(&e, x, y, &rot);
      if (e.x >= in.rcMask.left && e.x < in.rcMask.right && e.y >= in.rcMask.top && e.y < in.rcMask.bottom)
        out->pData[static_cast<intptr_t>(y - r.top) * out->lPitch + (x - r.left)] =
            in.pData[static_cast<intptr_t>(e.y - in.rcMask.top) * in.lPitch + (e.x - in.rcMask.left)];
    }
  return VFM_OK;
}

// Paints over a small natural highlight under the placed spot.
int32_t removeHighlight(MMemMgr mem, InteriorImg* img, const VfmIrisMask& iris, const AreaMask& spot,
                        const VfmEyeTransform& xf) {
  const Rect& ir = iris.rc;
  const int32_t w = rw(ir), h = rh(ir), ip = mpitch(ir);
  if (w <= 0 || h <= 0 || iris.pData == nullptr) return VFM_OK;
  AreaMask H{};
  if (vfmAreaMaskCreate(mem, &H, &ir) != 0) return VFM_ERR_NOMEM;
  vfmAreaMaskSet(&H, 0);
  // Bounds the pending points of the flood: a 10 x 10 rectangle allows 96, and further neighbours
  // are dropped. At 4 pixels or fewer no neighbour is ever pushed.
  const int64_t cap = static_cast<int64_t>(w) * h - 4;
  std::vector<Point> stack;
  int64_t count = 0;
  // The bounds test comes before the mask read. hAt has no check of its own, so it may only be
  // called for points accepted here.
  auto inIris = [&](Point e) {
    return e.x >= ir.left && e.x < ir.right && e.y >= ir.top && e.y < ir.bottom &&
           iris.pData[static_cast<intptr_t>(e.y - ir.top) * ip + (e.x - ir.left)] != 0;
  };
  auto hAt = [&](Point e) -> uint8_t& { return H.pData[static_cast<intptr_t>(e.y - ir.top) * H.lPitch + (e.x - ir.left)]; };
  auto lum = [&](Point e) {
    Point p;
    vfmPos_Mask2Img(&p, e.x, e.y, &xf);
    return lumaAt(img, p);
  };
  // Seeds come from the whole rectangle of the placed spot in image space, and the flood then runs
  // in eye space. It can therefore leave the spot's rectangle but not the iris.
  for (int32_t y = spot.rcMask.top; y < spot.rcMask.bottom; ++y)
    for (int32_t x = spot.rcMask.left; x < spot.rcMask.right; ++x) {
      Point e;
      vfmPos_Img2Mask(&e, x, y, &xf);
      if (!inIris(e) || hAt(e) || lumaAt(img, Point{x, y}) <= 120) continue;
      stack.assign(1, e);
      while (!stack.empty()) {
        const Point p = stack.back();
        stack.pop_back();
        // A point can be pushed by several neighbours before it is popped; without this test it
        // would be counted twice.
        if (hAt(p)) continue;
        hAt(p) = 255;
        ++count;
        const int32_t lp = lum(p);
        const Point nb[4] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
        for (const Point& q : nb) {
          if (!inIris(q) || hAt(q) || static_cast<int64_t>(stack.size()) >= cap) continue;
          const int32_t lq = lum(q);
          // The flood follows a gradual falloff, at most 9 levels darker per step and never below
          // 121. From 200 it goes on to 191 but not to 190.
          if (lq >= 121 && lq >= lp - 9) stack.push_back(q);
        }
      }
    }
  int32_t rc = VFM_OK;
  // Only a highlight of at most 1/32 of the iris rectangle is painted over: at 40 x 40 = 1600
  // pixels, 50 qualify and 51 do not. A larger one is left alone.
  if (count > 0 && static_cast<int64_t>(w) * h >= 32 * count) {
    ImgMask plain;
    vfmAreaMask2Mask(&plain, &H);
    ImgMask grown{};
    rc = vfmMaskCreate(mem, &grown, w, h);
    // The growth follows the iris size, 40 giving 2, so that the rim around the highlight is
    // replaced too.
    if (rc == 0) rc = vfmMaskDilate(mem, &plain, &grown, std::max(w, h) / 16);
    if (rc == 0) {
      // Borrows the pixels of the grown mask, which must therefore outlive it and is the one to
      // release.
      const AreaMask g{grown.pData, grown.lPitch, ir};
      AreaMask placed{};
      rc = placeRotated(mem, &placed, g, xf, false);
      if (rc == 0) {
        // The placed mask is rotated but still in eye-space scale, so its rectangle is brought to
        // image scale with rounding: at an invZoom of 32768 (one half), 101 becomes 51.
        const Rect pr{static_cast<int32_t>((static_cast<int64_t>(placed.rcMask.left) * xf.invZoom + 32768) >> 16),
                      static_cast<int32_t>((static_cast<int64_t>(placed.rcMask.top) * xf.invZoom + 32768) >> 16),
                      static_cast<int32_t>((static_cast<int64_t>(placed.rcMask.right) * xf.invZoom + 32768) >> 16),
                      static_cast<int32_t>((static_cast<int64_t>(placed.rcMask.bottom) * xf.invZoom + 32768) >> 16)};
        // Goes back from an image pixel to the placed mask by the zoom: at 131072 (twofold), a
        // pixel 3 right of the rectangle's edge reads mask column 6.
        auto marked = [&](int32_t x, int32_t y) {
          const int32_t i = static_cast<int32_t>((static_cast<int64_t>(xf.zoom) * (x - pr.left) + 32768) >> 16);
          const int32_t j = static_cast<int32_t>((static_cast<int64_t>(xf.zoom) * (y - pr.top) + 32768) >> 16);
          return i >= 0 && j >= 0 && i < rw(placed.rcMask) && j < rh(placed.rcMask) &&
                 placed.pData[static_cast<intptr_t>(j) * placed.lPitch + i] != 0;
        };
        const int32_t x0 = std::max(pr.left, 0), x1 = std::min(pr.right, img->i32Width);
        const int32_t y0 = std::max(pr.top, 0), y1 = std::min(pr.bottom, img->i32Height);
        // Each row is treated as one run from its first to its last marked pixel, gaps included.
        // Rows must come before columns: the row pass overwrites pixels, while the column pass
        // averages with what it finds.
        for (int32_t y = y0; y < y1; ++y) {
          int32_t first = -1, last = -1;
          for (int32_t x = x0; x < x1; ++x)
            if (marked(x, y)) {
              if (first < 0) first = x;
              last = x;
            }
          if (first >= 0) vfmInterpolateRowRun(img, y, first, last);
        }
        for (int32_t x = x0; x < x1; ++x) {
          int32_t first = -1, last = -1;
          for (int32_t y = y0; y < y1; ++y)
            if (marked(x, y)) {
              if (first < 0) first = y;
              last = y;
            }
          if (first >= 0) vfmInterpolateColumnRun(img, x, first, last);
        }
      }
      vfmAreaMaskRelease(mem, &placed);
    }
    vfmMaskRelease(mem, &grown);
  }
  vfmAreaMaskRelease(mem, &H);
  return rc;
}

int32_t catchLight(MMemMgr mem, InteriorImg* img, const VfmIrisMask* masks, const VfmEyeTransform& xf,
                   const Point* stored, const ModelImage& model, int32_t strength) {
  // Tested before anything else, so a zero strength succeeds even without iris masks or a light
  // shape.
  if (strength == 0) return VFM_OK;
  if (masks == nullptr) return VFM_ERR_ARG;
  const int32_t L = ComputeLumWhiteBoth(img, masks, &xf);
  const int32_t weight = vfmCatchLightWeight(L, strength);
  if (model.img.u32PixelFormat == 0) return VFM_ERR_MODEL_UNSET;
  if (model.img.u32PixelFormat != VFM_IMG_GRAY) return VFM_ERR_MODEL_FMT;
  const int32_t mw = model.img.i32Width, mh = model.img.i32Height;
  if (mw < 1 || mh < 1 || model.img.ppu8Plane[0] == nullptr || model.img.pi32Pitch[0] < mw) return -1409;
  ImgMask copy{}, rot{};
  if (vfmMaskCreate(mem, &copy, mw, mh) != 0) return VFM_ERR_NOMEM;
  vfmJImgMemCpy(copy.pData, copy.lPitch, model.img.ppu8Plane[0], model.img.pi32Pitch[0], mw, mh);
  const int32_t sc[2] = {xf.sin, xf.cos};
  // The shape is rotated once here, which is why placeRotated is later asked to copy it:
  // resampling there would rotate it a second time.
  int32_t rc = vfmRotateMask(mem, &copy, sc, &rot);
  vfmMaskRelease(mem, &copy);
  if (rc != 0) return rc;
  Rect V;
  vfmMaskValid(&V, &rot, 0);
  // One size serves both eyes, taken from the wider iris and converted to image pixels by invZoom.
  int32_t D = 0;
  for (int i = 0; i < 2; ++i)
    D = std::max(D, static_cast<int32_t>((static_cast<int64_t>(xf.invZoom) * rw(masks[i].rc) + 0x8000) >> 16));
  const int32_t s = vfmCatchLightSpot(rw(V), D);
  // The spot has two sizes: s in image pixels for painting, and sw in eye space for counting
  // against the iris masks. At a twofold zoom an s of 7 gives 14.
  const int32_t sw = static_cast<int32_t>((static_cast<int64_t>(xf.zoom) * s + 0x8000) >> 16), sh = sw;
  Point pos[2];
  if (stored) {
    pos[0] = stored[0];
    pos[1] = stored[1];
  } else {
    startPositions(img, masks, &xf, pos);
  }
  // Working iris masks: convex, rows filled between their first and last iris pixel.
  std::vector<std::vector<uint8_t>> work(2);
  for (int i = 0; i < 2; ++i) {
    const Rect& r = masks[i].rc;
    // The search edits a private copy, so the caller's iris masks stay as they are. The ImgMask
    // below only wraps this vector and is not released.
    work[i].assign(static_cast<size_t>(std::max(0, mpitch(r) * rh(r))), 0);
    if (masks[i].pData && !work[i].empty()) std::memcpy(work[i].data(), masks[i].pData, work[i].size());
    ImgMask m{work[i].data(), mpitch(r), rw(r), rh(r)};
    if (work[i].empty()) continue;
    vfmMaskConvex(&m, vfmfunIsMore, 80, nullptr, 255);
    // A row of 0, 90, 10, 85, 0 becomes 0, 255, 255, 255, 0, so a gap inside the iris does not
    // lower the spot counts.
    for (int32_t y = 0; y < m.lHeight; ++y) {
      uint8_t* row = m.pData + static_cast<intptr_t>(y) * m.lPitch;
      int32_t a = -1, b = -1;
      for (int32_t x = 0; x < m.lWidth; ++x)
        if (row[x] >= 81) {
          if (a < 0) a = x;
          b = x;
        }
      if (a >= 0) std::fill(row + a, row + b + 1, 255);
    }
  }
  auto count = [&](int i, Point p) { return vfmCountSpotPixels(work[i].data(), &masks[i].rc, p, sw, sh); };
  // The count of a window lying wholly on iris pixels; reaching it ends a search early.
  const int32_t full = sw * sh;
  int32_t best[2];
  for (int i = 0; i < 2; ++i) {
    const Rect& r = masks[i].rc;
    Point bp = pos[i];
    int32_t bc = count(i, bp);
    // Each eye first slides along its own row, right and then left, both times from the starting
    // point. Only a strictly higher count replaces the best, so ties keep the position found
    // earlier. A pass ends at the rectangle's edge or at an empty window.
    for (int dir : {1, -1}) {
      for (Point p{pos[i].x + dir, pos[i].y}; bc < full; p.x += dir) {
        if (dir > 0 ? p.x >= r.right : p.x < r.left) break;
        const int32_t c = count(i, p);
        if (c == 0) break;
        if (c > bc) {
          bc = c;
          bp = p;
        }
      }
    }
    pos[i] = bp;
    best[i] = bc;
  }
  int32_t S = best[0] + best[1];
  auto inside = [&](int i, Point p) { return p.x >= masks[i].rc.left && p.x < masks[i].rc.right && p.y >= masks[i].rc.top && p.y < masks[i].rc.bottom; };
  // If either window is still not full, both spots move up or down in step, which keeps their
  // heights matched. Downwards is tried first, and the summed count decides.
  if (!(best[0] == full && best[1] == full)) {
    const Point start[2] = {pos[0], pos[1]};
    bool done = false;
    for (int dir : {1, -1}) {
      if (done) break;
      Point a = start[0], b = start[1];
      for (;;) {
        a.y += dir;
        b.y += dir;
        if (!inside(0, a) || !inside(1, b)) break;
        const int32_t ca = count(0, a), cb = count(1, b);
        if (ca == 0) break;
        if (ca + cb > S) {
          S = ca + cb;
          pos[0] = a;
          pos[1] = b;
        }
        if (ca == full && cb == full) {
          done = true;
          break;
        }
      }
    }
  }
  // When either spot still covers no iris pixel, both are reset, not just the failing one, to the
  // middle of what remains of each working mask. That extent is relative to the mask, hence the
  // added r.left and r.top.
  if (count(0, pos[0]) == 0 || count(1, pos[1]) == 0) {
    for (int i = 0; i < 2; ++i) {
      const Rect& r = masks[i].rc;
      ImgMask m{work[i].data(), mpitch(r), rw(r), rh(r)};
      if (work[i].empty()) continue;
      vfmMaskFill(&m, nullptr, vfmfunIsLess, 80, nullptr, 0);
      Rect v;
      vfmMaskValid(&v, &m, 0);
      pos[i] = Point{r.left + (v.left + v.right) / 2, r.top + (v.top + v.bottom) / 2};
    }
  }
  // One scaled shape is shared by both eyes. Only the part V of the rotated mask is resized, so
  // empty margins do not shrink the visible spot.
  ImgMask M{};
  rc = s > 0 ? vfmMaskCreate(mem, &M, s, s) : VFM_OK;
  if (rc == 0 && s > 0 && rw(V) > 0 && rh(V) > 0)
    vfmGrayResize(rot.pData + static_cast<intptr_t>(V.top) * rot.lPitch + V.left, rot.lPitch, rw(V), rh(V), M.pData,
                  M.lPitch, s, s, 1);
  // An error at the second eye leaves the first already painted in the image.
  for (int i = 0; i < 2 && rc == 0 && s > 0; ++i) {
    // Only the zoom is undone here; placeRotated supplies the rotation.
    const Point c{static_cast<int32_t>((static_cast<int64_t>(pos[i].x) * xf.invZoom + 32768) >> 16),
                  static_cast<int32_t>((static_cast<int64_t>(pos[i].y) * xf.invZoom + 32768) >> 16)};
    const AreaMask in{M.pData, M.lPitch, Rect{c.x - s / 2, c.y - s / 2, c.x - s / 2 + s, c.y - s / 2 + s}};
    AreaMask spot{};
    rc = placeRotated(mem, &spot, in, xf, true);
    // The natural highlight must go before the spot is painted, otherwise the flood would start
    // from the new white spot itself.
    if (rc == 0) rc = removeHighlight(mem, img, masks[i], spot, xf);
    if (rc == 0) vfmImgColorByMask(img, &spot, 0xFFFFFF, weight, 0);
    vfmAreaMaskRelease(mem, &spot);
  }
  vfmMaskRelease(mem, &M);
  vfmMaskRelease(mem, &rot);
  return rc;
}

// The shine mask of one iris: the eye mask inside the circle, the eye white cut away
// from the corners, the brightest pixels kept.
int32_t shineMask(MMemMgr mem, const InteriorImg& box, const Rect& br, const VfmIrisCircle& c, const AreaMask& eyeMask,
                  AreaMask* S) {
  // The smoothing window k grows with the radius: 31 gives 3, 40 gives 5.
  const int32_t w = rw(br), h = rh(br), k = c.r >= 32 ? c.r >> 3 : 3;
  vfmAreaMaskSet(S, 0);
  Rect ov;
  vfmRectIntersect(&ov, &br, &eyeMask.rcMask);
  // A missing eye mask leaves S empty; n then stays 0 and the iris gets no shine.
  for (int32_t y = ov.top; eyeMask.pData && y < ov.bottom; ++y)
    for (int32_t x = ov.left; x < ov.right; ++x) {
      const int64_t dx = x - c.x, dy = y - c.y;
      if (dx * dx + dy * dy <= static_cast<int64_t>(c.r) * c.r)
        S->pData[static_cast<intptr_t>(y - br.top) * S->lPitch + (x - br.left)] =
            eyeMask.pData[static_cast<intptr_t>(y - eyeMask.rcMask.top) * eyeMask.lPitch + (x - eyeMask.rcMask.left)];
    }
  ImgMask A{}, B{};
  if (vfmMaskCreate(mem, &A, w, h) != 0) return VFM_ERR_NOMEM;
  if (vfmMaskCreate(mem, &B, w, h) != 0) {
    vfmMaskRelease(mem, &A);
    return VFM_ERR_NOMEM;
  }
  // Pixels outside the shine mask start at 255, so bright eye white at the circle's rim joins the
  // surroundings that are flooded from the box corners.
  vfmMaskSet(&A, 255);
  auto sAt = [&](int32_t x, int32_t y) -> uint8_t& { return S->pData[static_cast<intptr_t>(y) * S->lPitch + x]; };
  auto at = [](ImgMask& m, int32_t x, int32_t y) -> uint8_t& { return m.pData[static_cast<intptr_t>(y) * m.lPitch + x]; };
  int64_t sum = 0, n = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (sAt(x, y)) {
        const uint8_t* px = box.ppu8Plane[0] + static_cast<intptr_t>(y) * box.pi32Pitch[0] + 3 * x;
        const int32_t l = vfmRGB2Y(px[2], px[1], px[0]);  // the box holds B, G, R bytes
        at(A, x, y) = static_cast<uint8_t>(l);
        sum += l;
        ++n;
      }
  int32_t rc = VFM_OK;
  if (n > 0) {
    const uint32_t m = static_cast<uint32_t>(sum / n);
    // B keeps the luma from before the floods. Comparing A with it below shows which pixels were
    // rewritten, and the thresholds are also taken from it.
    vfmJImgMemCpy(B.pData, B.lPitch, A.pData, A.lPitch, w, h);
    vfmMaskFillBySeed(mem, &A, &A, nullptr, 0, 0, vfmfunIsMore, m, nullptr, 0);
    vfmMaskFillBySeed(mem, &A, &A, nullptr, 0, h - 1, vfmfunIsMore, m, nullptr, 0);
    vfmMaskFillBySeed(mem, &A, &A, nullptr, w - 1, 0, vfmfunIsMore, m, nullptr, 0);
    vfmMaskFillBySeed(mem, &A, &A, nullptr, w - 1, h - 1, vfmfunIsLess, m, nullptr, 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) at(A, x, y) = at(A, x, y) == at(B, x, y) ? 255 : 0;
    vfmMaskConvex(&A, vfmfunIsMore, 0, nullptr, 255);
    rc = vfmFillHollowInGray(mem, A.pData, A.lPitch, w, h, vfmfunIsEqual, 0, 255);
    // N starts at n and grows by one for each pixel kept. With n = 320 and nothing cut it reaches
    // 640, so level(64) needs more than 10 pixels and level(16) more than 40.
    int64_t hist[256] = {0}, N = n;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        if (at(A, x, y) == 0) sAt(x, y) = 0;
        if (sAt(x, y)) {
          ++hist[at(B, x, y)];
          ++N;
        }
      }
    // Walks down from 255 and returns the luma at which the brightest pixels first exceed N / f,
    // or 0 if they never do.
    auto level = [&](int64_t f) {
      int64_t run = 0;
      for (int32_t b = 255; b >= 0; --b) {
        run += hist[b];
        if (f * run > N) return b;
      }
      return 0;
    };
    // Looks for a sparse level between the bright peak and the rest. With t1 = 200, t2 = 60, many
    // pixels at 60 and none at 61, T becomes 61 and the dark iris is dropped. If no level is
    // sparser than t1, T stays t1.
    const int32_t t1 = level(64), t2 = level(16);
    int32_t T = t1;
    if (t2 <= t1)
      for (int32_t b = t2; b < t1; ++b)
        if (hist[b] < hist[t1]) {
          T = b;
          break;
        }
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (at(B, x, y) <= T) sAt(x, y) = 0;
    if (rc == 0) rc = vfmSmoothBlock(mem, S->pData, S->lPitch, 16, S->pData, S->lPitch, 16, w, h, k);
  }
  vfmMaskRelease(mem, &A);
  vfmMaskRelease(mem, &B);
  return rc;
}

void shineByMask(InteriorImg* img, const AreaMask& S, int32_t strength) {
  // Other formats are left untouched and no error is reported.
  if (img->u32PixelFormat != VFM_IMG_YUYV) return;
  const Rect& r = S.rcMask;
  int64_t hist[256] = {0}, N = 0;
  auto m = [&](int32_t x, int32_t y) { return static_cast<int32_t>(S.pData[static_cast<intptr_t>(y - r.top) * S.lPitch + (x - r.left)]); };
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      if (m(x, y)) {
        ++hist[vfmImgGetY(img, x, y)];
        ++N;
      }
  if (N == 0) return;
  int64_t run = 0;
  for (int32_t b = 255; b >= 1; --b) {
    run += hist[b];
    if (20 * run > N) break;
  }
  // T ends up between 1 and 256, so the division by T below is always defined.
  int32_t T = 1;
  for (int32_t b = 255; b >= 0; --b) {
    run += hist[b];
    if (16 * run > N) {
      T = b + 1;
      break;
    }
  }
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left & ~1; x + 1 < r.right; x += 2) {
      if (x < r.left) continue;
      const int32_t m0 = m(x, y), m1 = m(x + 1, y);
      if (m0 <= 1 && m1 <= 1) continue;
      uint8_t* p = img->ppu8Plane[0] + static_cast<intptr_t>(y) * img->pi32Pitch[0] + 2 * x;
      // Only bytes 0 and 2 of the pair, its two lumas, are written; the chroma in bytes 1 and 3
      // stays.
      for (int k = 0; k < 2; ++k) {
        const int32_t Y = p[2 * k], mm = k ? m1 : m0;
        // For Y = 200 and T = 256, f is 200 and the screen blend gives 255 - 55 * 55 / 255 = 244.
        // A full mask and a strength of 128 then end at (128 * 244 + 200 * 128) >> 8 = 222.
        const int32_t f = 256 * Y / T;
        const int32_t sc = 255 - (255 - Y) * (255 - std::min(f, 255)) / 255;
        const int32_t mixv = (mm * sc + Y * (255 - mm)) / 255;
        p[2 * k] = static_cast<uint8_t>(std::clamp((strength * mixv + Y * (256 - strength)) >> 8, 0, 255));
      }
    }
}

int32_t irisShine(MMemMgr mem, InteriorImg* img, const VfmIrisCircle* circles, const AreaMask* eyeMasks, int32_t intensity) {
  if (intensity == 0) return VFM_OK;
  for (int i = 0; i < 2; ++i) {
    const VfmIrisCircle& c = circles[i];
    // The box is widened to even bounds and clipped to the frame: centre 101 with radius 10 gives
    // 90..112. An iris with under two columns or rows left in the frame is skipped without error.
    const Rect br{std::max((c.x - c.r) & ~1, 0), std::max((c.y - c.r) & ~1, 0),
                  std::min((c.x + c.r + 1) & ~1, img->i32Width & ~1), std::min((c.y + c.r + 1) & ~1, img->i32Height & ~1)};
    if (rw(br) < 2 || rh(br) < 2) continue;
    // The view shares the frame's pixels, while box is a separate BGR copy. shineMask reads the
    // copy and shineByMask writes the frame.
    InteriorImg view = *img, box{};
    if (vfmImgOffset(&view, br.left, br.top) != 0) continue;
    view.i32Width = rw(br);
    view.i32Height = rh(br);
    int32_t rc = vfmImgCreate(mem, &box, VFM_IMG_BGR, rw(br), rh(br));
    if (rc == 0) rc = vfmImgFmtTrans(&view, &box);
    AreaMask S{};
    if (rc == 0) rc = vfmAreaMaskCreate(mem, &S, &br);
    if (rc == 0) rc = shineMask(mem, box, br, c, eyeMasks[i], &S);
    if (rc == 0) shineByMask(img, S, vfmBoundedIntensity(intensity) * 256 / 100);
    // Both releases run whichever step failed, which is why S and box start out zeroed.
    vfmAreaMaskRelease(mem, &S);
    vfmImgRelease(mem, &box);
    if (rc != 0) return rc;
  }
  return VFM_OK;
}

}  // namespace

extern "C" {

// With L = 200 and strength 100 this gives 150 * 256 / 100 = 384, so the weight can exceed 256.
// The halving is done in integers before the scaling.
int32_t vfmCatchLightWeight(int32_t L, int32_t strength) { return ((L + strength) / 2) * 256 / 100; }

// For a model width of 20 and an iris width of 64, s drops until 32 * s is at most 448, giving 14.
// An iris width of 0 gives 0, and catchLight then paints nothing.
int32_t vfmCatchLightSpot(int32_t s, int32_t D) {
  while (s > 0 && 7 * D < 32 * s) --s;
  return s;
}

Point vfmBrightestIrisPoint(const InteriorImg* img, const VfmIrisMask* m, const VfmEyeTransform* xf) {
  const Point c = centre(m->rc);
  const int32_t r = std::min(rh(m->rc) / 2, rw(m->rc) / 2);
  Point best{0, 0};
  if (r <= 0 || m->pData == nullptr) return best;
  int32_t bestLuma = 120;
  const int32_t p = mpitch(m->rc);
  for (int32_t d = 0; d < r; ++d)
    for (int32_t y = c.y - d; y <= std::min(c.y + d, c.y + r / 4); ++y)
      for (int32_t x = c.x - d; x <= c.x + d; ++x) {
        // Keeps only the border of the current square, since its inside was visited at smaller d.
        // Together with the strict comparison below, this makes the point nearer the centre win
        // among equal lumas.
        if (std::abs(x - c.x) != d && std::abs(y - c.y) != d) continue;
        if (x < m->rc.left || y < m->rc.top || x >= m->rc.right || y >= m->rc.bottom) continue;
        if (m->pData[static_cast<intptr_t>(y - m->rc.top) * p + (x - m->rc.left)] <= 79) continue;
        Point ip;
        vfmPos_Mask2Img(&ip, x, y, xf);
        const int32_t l = lumaAt(img, ip);
        if (l > bestLuma) {
          bestLuma = l;
          best = Point{x, y};
        }
      }
  return best;
}

void vfmFixCatchLightPos(const VfmIrisMask* masks, Point* pts) {
  const Point cA = centre(masks[0].rc), cB = centre(masks[1].rc);
  const Point oA{pts[0].x - cA.x, pts[0].y - cA.y}, oB{pts[1].x - cB.x, pts[1].y - cB.y};
  const int64_t dA = static_cast<int64_t>(oA.x) * oA.x + static_cast<int64_t>(oA.y) * oA.y;
  const int64_t dB = static_cast<int64_t>(oB.x) * oB.x + static_cast<int64_t>(oB.y) * oB.y;
  const int64_t W = std::max(rw(masks[0].rc), rw(masks[1].rc));
  const int64_t dmin = std::min(dA, dB), dmax = std::max(dA, dB);
  // True when even the nearer point is more than about a third of the iris width from its centre.
  // Neither point is then a usable guide, so both take a fixed place.
  if (8 * W * W < 64 * dmin) {
    for (int i = 0; i < 2; ++i) {
      const Rect& r = masks[i].rc;
      pts[i] = Point{r.left + rw(r) * 6 / 16, r.top + rh(r) / 2};
    }
    return;
  }
  const bool aFar = dA > dB;
  Point& F = pts[aFar ? 0 : 1];
  const Point cF = aFar ? cA : cB, oN = aFar ? oB : oA;
  // Beyond about 0.7 W the farther point is discarded and takes the other eye's offset whole.
  if (W * W < 2 * dmax) {
    F = Point{cF.x + oN.x, cF.y + oN.y};
  } else {
    // Rows must agree more closely than columns: with W = 32 a row difference above 2 is
    // corrected, but a column difference only above 16.
    if (128ll * std::abs(oA.y - oB.y) > 8 * W) F.y = cF.y + oN.y;
    if (16ll * std::abs(oA.x - oB.x) > 8 * W) F.x = cF.x + oN.x;
  }
}

int32_t vfmCountSpotPixels(const uint8_t* mask, const Rect* rc, Point pos, int32_t w, int32_t h) {
  if (mask == nullptr) return 0;
  const Point p{pos.x - rc->left, pos.y - rc->top};
  const int32_t W = rw(*rc), H = rh(*rc), pitch = mpitch(*rc);
  int32_t n = 0;
  // The window is half-open: width 3 covers x - 1 to x + 1, width 4 covers x - 2 to x + 1. It is
  // clipped to the rectangle, so padding bytes are never counted.
  for (int32_t y = std::max(p.y - h / 2, 0); y < std::min(p.y + (h + 1) / 2, H); ++y)
    for (int32_t x = std::max(p.x - w / 2, 0); x < std::min(p.x + (w + 1) / 2, W); ++x) n += mask[y * pitch + x] > 80;
  return n;
}

void vfmInterpolateRowRun(InteriorImg* img, int32_t y, int32_t x0, int32_t x1) {
  // The anchors are the pixels just outside the run and are not changed. At the frame edge the
  // run's own end pixel serves as anchor and so keeps its value.
  const int32_t a = std::max(x0 - 1, 0), b = std::min(x1 + 1, img->i32Width - 1);
  if (b <= a) return;
  const uint32_t pa = vfmImgGetPixel(img, a, y), pb = vfmImgGetPixel(img, b, y);
  for (int32_t x = a + 1; x < b; ++x) {
    uint32_t v = 0;
    for (int sh = 0; sh <= 16; sh += 8)
      v |= static_cast<uint32_t>((((pb >> sh) & 0xFF) * (x - a) + ((pa >> sh) & 0xFF) * (b - x)) / (b - a)) << sh;
    vfmImgSetPixel(img, x, y, v);
  }
}

void vfmInterpolateColumnRun(InteriorImg* img, int32_t x, int32_t y0, int32_t y1) {
  const int32_t a = std::max(y0 - 1, 0), b = std::min(y1 + 1, img->i32Height - 1);
  if (b <= a) return;
  const uint32_t pa = vfmImgGetPixel(img, x, a), pb = vfmImgGetPixel(img, x, b);
  for (int32_t y = a + 1; y < b; ++y) {
    const uint32_t cur = vfmImgGetPixel(img, x, y);
    uint32_t v = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
      const uint32_t t = (((pb >> sh) & 0xFF) * (y - a) + ((pa >> sh) & 0xFF) * (b - y)) / (b - a);
      // Averages with the pixel already there, rounding up, so the result of an earlier row pass
      // still carries half the weight.
      v |= ((t + ((cur >> sh) & 0xFF) + 1) >> 1) << sh;
    }
    vfmImgSetPixel(img, x, y, v);
  }
}

int32_t VFM_CatchLight(void* h, const VSVL_OFFSCREEN* image) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || image == nullptr || !vfmFrameReadable(image)) return VFM_ERR_ARG;
  if (e->catchLightIntensity < 1) return VFM_OK;
  int32_t rc = VFM_IrisMaskDetect(h, nullptr, nullptr);
  if (rc != 0) return rc;
  InteriorImg img;
  ModelImage model;
  vfmEffectInputs(image, &e->catchLightModel, &img, &model);
  // The intensity is doubled because vfmCatchLightWeight halves its sum with the eye-white luma.
  // Null stored positions make catchLight search for its own.
  return catchLight(e->memMgr, &img, e->pBothIrisMask, e->eyeXform, e->pCatchLightPos, model, 2 * vfmBoundedIntensity(e->catchLightIntensity));
}

int32_t VFM_IrisShine(void* h, const VSVL_OFFSCREEN* image) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || image == nullptr || !vfmFrameReadable(image)) return VFM_ERR_ARG;
  if (e->irisShineIntensity < 1) return VFM_OK;
  InteriorImg img;
  VFM_TransToInteriorImgFmt(&img, image);
  int32_t rc = VFM_IrisMaskDetect(h, nullptr, nullptr);
  if (rc != 0) return rc;
  auto* masks = static_cast<VfmIrisMask*>(MMemAlloc(e->memMgr, 2 * sizeof(VfmIrisMask)));
  if (masks == nullptr) return VFM_ERR_NOMEM;
  // Zeroed so that ReleaseBothIrisMask can run even when creating the masks fails.
  std::memset(masks, 0, 2 * sizeof(VfmIrisMask));
  VfmIrisCircle eye[2];
  for (int i = 0; i < 2; ++i) {
    Point p;
    // The stored circles are in image coordinates, so centre and radius are both brought to eye
    // space: at a twofold zoom a radius of 10 becomes 20.
    vfmPos_Img2Mask(&p, e->pIrisCircles[i].x, e->pIrisCircles[i].y, &e->eyeXform);
    eye[i] = VfmIrisCircle{p.x, p.y, static_cast<int32_t>((static_cast<int64_t>(e->pIrisCircles[i].r) * e->eyeXform.zoom + 32768) >> 16)};
  }
  rc = CreateBothIrisMask(e->memMgr, e->pInputImg, e->pBothEyeData, eye, masks, &e->eyeXform);
  if (rc == 0) rc = irisShine(e->memMgr, &img, e->pIrisCircles, e->eyeMask, e->irisShineIntensity);
  ReleaseBothIrisMask(e->memMgr, masks);
  MMemFree(e->memMgr, masks);
  return rc;
}

int32_t VFM_GetCatchLightPos(void* h, Point* a, Point* b) {
  MakeupEngine* e = eng(h);
  if (e == nullptr) return VFM_ERR_ARG;
  int32_t rc = VFM_IrisMaskDetect(h, nullptr, nullptr);
  if (rc != 0) return rc;
  // Setting null positions creates the block that the search below fills.
  if (e->pCatchLightPos == nullptr) {
    rc = VFM_SetCatchLightPos(h, nullptr, nullptr);
    if (rc != 0) return rc;
  }
  if (e->pBothIrisMask == nullptr || e->pInputImg == nullptr) return VFM_ERR_ARG;
  // Overwrites positions set earlier with ones searched in the engine's input image. Since the
  // block now exists, later VFM_CatchLight calls start from them.
  startPositions(e->pInputImg, e->pBothIrisMask, &e->eyeXform, e->pCatchLightPos);
  if (a) *a = e->pCatchLightPos[0];
  if (b) *b = e->pCatchLightPos[1];
  return VFM_OK;
}

}  // extern "C"
