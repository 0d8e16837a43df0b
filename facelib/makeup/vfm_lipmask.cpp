// Lip masks. The piecewise builder warps the lower lip, the upper lip (in two halves
// through the inner upper point when the upper lip is flat) and the mouth opening of
// the template separately onto the face, each through three point pairs.
#include "vfm_lipmask.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "vfm_deform.h"
#include "vfm_eyemask.h"
#include "vfm_fill.h"
#include "vfm_image.h"
#include "vfm_mask.h"
#include "vfm_math.h"
#include "vfm_mouth.h"
#include "vfm_resample.h"
#include "vfm_spline.h"

namespace {

bool emptyRect(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }
int32_t rw(const Rect& r) { return r.right - r.left; }
int32_t rh(const Rect& r) { return r.bottom - r.top; }
// x and y are in the same coordinates as rcMask, not relative to the buffer, and must lie inside
// rcMask because nothing is checked here.
uint8_t* px(const AreaMask& m, int32_t x, int32_t y) {
  return m.pData + static_cast<intptr_t>(y - m.rcMask.top) * m.lPitch + (x - m.rcMask.left);
}

// Owns the work masks of one build and frees them on every path.
class Masks {
 public:
  explicit Masks(MMemMgr h) : h_(h) {}
  ~Masks() {
    for (AreaMask* m : owned_) vfmAreaMaskRelease(h_, m);
  }
  // Registers a mask that another function will allocate, so that it is released even if that
  // function fails half way.
  void adopt(AreaMask* m) { owned_.push_back(m); }
  // The mask is registered before it is allocated, so a failed create needs no clean-up by the
  // caller. A negative fill leaves the pixels unset, for masks that are overwritten in full right
  // afterwards.
  int32_t create(AreaMask* m, const Rect& r, int32_t fill) {
    owned_.push_back(m);
    if (vfmAreaMaskCreate(h_, m, &r) != 0) return VFM_ERR_NOMEM;
    if (fill >= 0) vfmAreaMaskSet(m, static_cast<uint32_t>(fill));
    return VFM_OK;
  }

 private:
  MMemMgr h_;
  std::vector<AreaMask*> owned_;
};

// Warps the valid part of `a` by the three point pairs into `out`, keeping the larger value.
int32_t warpPiece(MMemMgr hMem, const AreaMask& a, const Point* src, const Point* dst, AreaMask* out) {
  Rect valid, mapped;
  // Only the box of non-zero pixels is mapped, which keeps the area to be warped small after a
  // trim has cleared most of the template.
  vfmAreaMaskValid(&valid, &a, vfmfunIsMore, 0);
  vfmDeformRectByThreePts(&mapped, &valid, src, dst);
  // The trimmed mask refers to the pixels of out, so the warp writes straight into the result.
  // Since the larger value wins, neighbouring pieces may overlap in any order.
  AreaMask part = vfmAreaMaskTrim(out, &mapped);
  if (emptyRect(part.rcMask)) return VFM_OK;
  const int32_t rc = vfmDeformMaskByThreePts(hMem, &a, src, dst, &part, vfmfunMax, 0);
  return rc == VFM_ERR_ARG ? VFM_OK : rc;  // degenerate pieces add nothing
}

// line holds one row per column and needs at least as many entries as the mask is wide. The row on
// the line itself survives both ways: with line[x] = 10, one call clears rows 0 to 9 and the other
// clears from row 11 on, so the two lips share row 10 and no seam opens between them.
void clearByLine(AreaMask* a, const std::vector<int32_t>& line, bool above) {
  const int32_t w = rw(a->rcMask), h = rh(a->rcMask);
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h; ++y)
      if (above ? y < line[x] : y > line[x]) a->pData[static_cast<intptr_t>(y) * a->lPitch + x] = 0;
}

// Cuts the warped mouth opening `a` out of `out` on one side of the line P4-P5.
int32_t cutOpening(MMemMgr hMem, const AreaMask& a, const Point* src, const Point* dst, AreaMask* out,
                   const Point& p4, const Point& p5, bool left) {
  Rect valid, r;
  vfmAreaMaskValid(&valid, &a, vfmfunIsMore, 0);
  vfmDeformRectByThreePts(&r, &valid, src, dst);
  if (emptyRect(r)) return VFM_OK;
  AreaMask e{};
  Masks own(hMem);  // after the masks it releases
  if (own.create(&e, r, 0) != 0) return VFM_ERR_NOMEM;
  // The subtraction runs on a copy of out, because the warped piece can reach across the dividing
  // line. Only the pixels on the wanted side are copied back below.
  vfmAreaMaskCpy(out, &e);
  int32_t rc = vfmDeformMaskByThreePts(hMem, &a, src, dst, &e, vfmfunSub, 0);
  // Three points without a usable mapping cut nothing; out has not been changed yet at this point.
  if (rc == VFM_ERR_ARG) return VFM_OK;
  if (rc != 0) return rc;
  Rect both;
  vfmRectIntersect(&both, &out->rcMask, &e.rcMask);
  for (int32_t y = both.top; y < both.bottom; ++y)
    for (int32_t x = both.left; x < both.right; ++x) {
      // The sign of the cross product tells the side of the line. With P4 = (10,5) and P5 =
      // (10,9), a pixel at x = 8 gives -4 * -2 = 8, which is the left side. Pixels exactly on the
      // line give 0 and go to the right half, so each pixel belongs to one half only.
      const int64_t s = static_cast<int64_t>(p5.x - p4.x) * (y - p4.y) - static_cast<int64_t>(p5.y - p4.y) * (x - p4.x);
      if ((s > 0) == left) *px(*out, x, y) = *px(e, x, y);
    }
  return VFM_OK;
}

// The piecewise builder and its lip-line variant (no opening cut, trims without restore).
int32_t piecewise(MMemMgr hMem, Point* P, AreaMask* out, const ImgMask* T, const Point* M, bool closed,
                  bool lineVariant) {
  if (P == nullptr || out == nullptr || T == nullptr || M == nullptr) return VFM_ERR_ARG;
  const int32_t w = T->lWidth, h = T->lHeight;
  // An empty template counts as success and leaves out untouched, so callers must be ready for a
  // mask without pixels.
  if (w <= 0 || h <= 0 || T->pData == nullptr) return VFM_OK;
  // A closed mouth has no opening, so both inner points move to the middle between the outer ones:
  // P1 = (40,20) and P3 = (40,36) give (40,28). This writes into the caller's array.
  if (closed && !lineVariant) {
    const Point mid{(P[1].x + P[3].x) / 2, (P[1].y + P[3].y) / 2};
    P[4] = P[5] = mid;
  }
  // B keeps the whole template while A is the scratch copy that gets trimmed for one piece. Each
  // trim destroys part of A, which is why A is copied from B again before the next piece.
  AreaMask A{}, B{};
  Masks own(hMem);
  const Rect tr{0, 0, w, h};
  if (own.create(&A, tr, -1) != 0 || own.create(&B, tr, -1) != 0) return VFM_ERR_NOMEM;
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(T->pData + static_cast<intptr_t>(y) * T->lPitch, w, B.pData + static_cast<intptr_t>(y) * B.lPitch);
  auto copyBtoA = [&] { vfmJImgMemCpy(A.pData, A.lPitch, B.pData, B.lPitch, w, h); };
  const int64_t dx = P[2].x - P[0].x, dy = P[2].y - P[0].y;
  // The upper lip is not flat when P1 lies above the corner line by more than 1/16 of the distance
  // between the corners. With corners at (0,0) and (160,0), a P1 at y = -10 gives -25600 < -25600,
  // which is false, so the lip is flat; y = -11 gives -28160 and it is not.
  const bool flat = !(16 * (dx * (P[1].y - P[2].y) - dy * (P[1].x - P[2].x)) < -(dx * dx + dy * dy));
  std::vector<int32_t> line;
  if (flat) {
    // Columns hold the middle row until the trace sets them. The trace has to read B before the
    // fill below, which paints over the dark opening it follows.
    line.assign(static_cast<size_t>(w), h / 2);
    _TraceMouthLine(line.data(), &B, M);
  }
  // The opening is flooded from a seed near the centre, turning connected pixels below 230 into
  // 255. The lips are then warped as one solid shape, and the exact opening is cut out again at
  // the end.
  if (!lineVariant) {
    Point seed;
    _FindSeedNearCentre(&seed, B.pData, B.lPitch, w, h);
    ImgMask plain;
    vfmAreaMask2Mask(&plain, &B);
    vfmMaskFillBySeed(hMem, &plain, &plain, nullptr, seed.x, seed.y, vfmfunIsLess, 230, nullptr, 255);
  }
  const Point up[3] = {M[0], M[1], M[2]}, upD[3] = {P[0], P[1], P[2]};
  const Point lo[3] = {M[0], M[3], M[2]}, loD[3] = {P[0], P[3], P[2]};
  // The result must hold the whole template under both mappings, so its rectangle is the union of
  // the two mapped boxes. It is clipped at 0 on the left and top only; the right and bottom may
  // pass the image edge.
  Rect ru, rl, rc;
  vfmDeformRectByThreePts(&ru, &tr, up, upD);
  vfmDeformRectByThreePts(&rl, &tr, lo, loD);
  vfmRectUnion(&rc, &ru, &rl);
  rc.left = std::max(rc.left, 0);
  rc.top = std::max(rc.top, 0);
  // Returns success without allocating out.
  if (emptyRect(rc)) return VFM_OK;
  // From here on out belongs to the caller, also when a later step returns an error.
  if (vfmAreaMaskCreate(hMem, out, &rc) != 0) return VFM_ERR_NOMEM;
  vfmAreaMaskSet(out, 0);
  // Lower lip.
  copyBtoA();
  // A flat upper lip gives a poor straight divider, so the traced line separates the lips;
  // otherwise the line between the two mouth corners does.
  if (flat)
    clearByLine(&A, line, true);
  else
    vfmTrimMaskBy2Pt(&A, M[0], M[2], nullptr, 0);
  int32_t r = warpPiece(hMem, A, lo, loD, out);
  if (r != 0) return r;
  // Upper lip.
  const int32_t restore = lineVariant ? 0 : 1;
  if (!flat) {
    copyBtoA();
    vfmTrimMaskBy2Pt(&A, M[2], M[0], nullptr, 0);
    r = warpPiece(hMem, A, up, upD, out);
  } else {
    // With P0, P1 and P2 nearly on one line, a three-point mapping through them would be close to
    // singular. Each half therefore uses one corner, the upper point and the inner upper point as
    // its triangle.
    copyBtoA();
    clearByLine(&A, line, false);
    vfmTrimMaskBy2Pt(&A, M[1], M[4], &B, restore);
    const Point s1[3] = {M[0], M[1], M[4]}, d1[3] = {P[0], P[1], P[4]};
    r = warpPiece(hMem, A, s1, d1, out);
    if (r == 0) {
      copyBtoA();
      clearByLine(&A, line, false);
      // Swapping the two points selects the other side of the same dividing line as in the first
      // half.
      vfmTrimMaskBy2Pt(&A, M[4], M[1], &B, restore);
      const Point s2[3] = {M[2], M[1], M[4]}, d2[3] = {P[2], P[1], P[4]};
      r = warpPiece(hMem, A, s2, d2, out);
    }
  }
  if (r != 0 || closed || lineVariant) return r;
  // Mouth opening: B minus the template leaves the filled opening only.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Pixels the fill did not touch are equal in both and become 0, while a filled pixel keeps
      // its distance from 255: a template value of 40 leaves 215. Subtracting this from the warped
      // lips brings back the soft edge of the opening.
      uint8_t* b = B.pData + static_cast<intptr_t>(y) * B.lPitch + x;
      *b = static_cast<uint8_t>(*b - T->pData[static_cast<intptr_t>(y) * T->lPitch + x]);
    }
  copyBtoA();
  // The opening is split along M4-M5, and each half is mapped with the mouth corner on its own
  // side. The left half must be cut with the same P4-P5 line as the right one, or pixels between
  // them would be cut twice or not at all.
  vfmTrimMaskBy2Pt(&A, M[4], M[5], &B, 1);
  const Point sl[3] = {M[0], M[4], M[5]}, dl[3] = {P[0], P[4], P[5]};
  r = cutOpening(hMem, A, sl, dl, out, P[4], P[5], true);
  if (r != 0) return r;
  copyBtoA();
  vfmTrimMaskBy2Pt(&A, M[5], M[4], &B, 1);
  const Point sr[3] = {M[2], M[4], M[5]}, dr[3] = {P[2], P[4], P[5]};
  return cutOpening(hMem, A, sr, dr, out, P[4], P[5], false);
}

int32_t checkLipTemplate(const ModelImage* t) {
  // The builders index key points 0 to 5 without further checks, so exactly six are required.
  if (t->lKeyPtsNum != 6 || t->pKeyPts == nullptr) return VFM_ERR_KEYPTS;
  if (t->img.u32PixelFormat != VFM_IMG_GRAY) return VFM_ERR_MODEL_FMT;
  if (t->img.i32Width <= 0 || t->img.i32Height <= 0 || t->img.ppu8Plane[0] == nullptr) return VFM_ERR_ARG;
  return VFM_OK;
}

// Copies the template's pixels (pitch = width) so that the caller's model stays untouched.
int32_t copyTemplate(MMemMgr hMem, const ModelImage* t, ImgMask* copy) {
  const int32_t w = t->img.i32Width, h = t->img.i32Height;
  copy->pData = static_cast<uint8_t*>(MMemAlloc(hMem, static_cast<uint32_t>(w) * static_cast<uint32_t>(h)));
  if (copy->pData == nullptr) return VFM_ERR_NOMEM;
  copy->lPitch = copy->lWidth = w;
  copy->lHeight = h;
  vfmJImgMemCpy(copy->pData, w, t->img.ppu8Plane[0], t->img.pi32Pitch[0], w, h);
  return VFM_OK;
}

// The image only borrows data and must not be passed to vfmImgRelease; its buffer stays with
// whoever supplied it.
InteriorImg grayImg(uint8_t* data, int32_t pitch, int32_t w, int32_t h) {
  InteriorImg img{};
  img.u32PixelFormat = VFM_IMG_GRAY;
  img.i32Width = w;
  img.i32Height = h;
  img.ppu8Plane[0] = data;
  img.pi32Pitch[0] = pitch;
  return img;
}

// Places a warped image at its top-left position in the frame without copying, so the mask is
// valid only until the image is released.
AreaMask imgAsMask(const InteriorImg& img, const Point& topLeft) {
  return AreaMask{img.ppu8Plane[0], img.pi32Pitch[0],
                  Rect{topLeft.x, topLeft.y, topLeft.x + img.i32Width, topLeft.y + img.i32Height}};
}

// Starts an inversion from each border pixel that is not yet 255. After the first start most of a
// blank border is already 255 and is skipped. The outside turns to 255 and the area enclosed by a
// drawn outline keeps its 0, provided the outline stays clear of the border.
void outsideFill(MMemMgr hMem, AreaMask* m) {
  ImgMask plain;
  vfmAreaMask2Mask(&plain, m);
  const int32_t w = plain.lWidth, h = plain.lHeight;
  auto from = [&](int32_t x, int32_t y) {
    if (plain.pData[static_cast<intptr_t>(y) * plain.lPitch + x] < 255) vfmInvertRisingRegion(hMem, &plain, x, y);
  };
  for (int32_t x = 0; x < w; ++x) {
    from(x, 0);
    from(x, h - 1);
  }
  for (int32_t y = 1; y < h - 1; ++y) {
    from(0, y);
    from(w - 1, y);
  }
}

void drawClosed(AreaMask* m, const FeatureCurve* c, int32_t s) {
  const int32_t w = rw(m->rcMask), h = rh(m->rcMask);
  // Curve points are in units of 1/s pixel, so the mask origin is scaled before it is subtracted.
  // With s = 16 and left = 10 the offset is 160, and a point at x = 200 becomes 40, or 2.5 pixels
  // into the mask.
  const int64_t ox = static_cast<int64_t>(m->rcMask.left) * s, oy = static_cast<int64_t>(m->rcMask.top) * s;
  for (int32_t i = 0; i < c->lPointNum; ++i) {
    const Point& a = c->pPoints[i];
    // The modulo joins the last point to the first; without a closed outline the outside fill
    // would leak in.
    const Point& b = c->pPoints[(i + 1) % c->lPointNum];
    const Point ra{static_cast<int32_t>(a.x - ox), static_cast<int32_t>(a.y - oy)};
    const Point rb{static_cast<int32_t>(b.x - ox), static_cast<int32_t>(b.y - oy)};
    vfmDrawFloatLineInGray(m->pData, m->lPitch, w, h, &ra, &rb, s, 255);
  }
}

}  // namespace

extern "C" {

int32_t vfmLipMaskByModel(MMemMgr hMem, Point* P, AreaMask* out, const ImgMask* tmpl, const Point* M,
                          int32_t closed) {
  return piecewise(hMem, P, out, tmpl, M, closed != 0, false);
}

int32_t _CreateLipLineMask(MMemMgr hMem, const Point* P, AreaMask* out, const ImgMask* tmpl, const Point* M) {
  if (P == nullptr) return VFM_ERR_ARG;
  Point pts[6];
  // The shared builder takes a writable point array, so it gets a copy of the six points.
  std::copy_n(P, 6, pts);
  return piecewise(hMem, pts, out, tmpl, M, false, true);
}

int32_t vfmCreateLipMask(MMemMgr hMem, Point* P, AreaMask* out, const ModelImage* tmpl, int32_t closed) {
  if (P == nullptr || out == nullptr) return VFM_ERR_ARG;
  // Without a template there is nothing to warp: no lip mask.
  if (tmpl == nullptr || tmpl->img.u32PixelFormat == 0) return VFM_OK;
  int32_t rc = checkLipTemplate(tmpl);
  if (rc != 0) return rc;
  ImgMask copy{};
  if (copyTemplate(hMem, tmpl, &copy) != 0) return VFM_ERR_NOMEM;
  Point M[6];
  std::copy_n(tmpl->pKeyPts, 6, M);
  rc = vfmLipMaskByModel(hMem, P, out, &copy, M, closed);
  MMemFree(hMem, copy.pData);
  return rc;
}

// Combines three warps of one template: the upper part, the lower part and the piecewise mask. The
// upper warp and the piecewise mask are merged by the larger value, and the lower warp then fills
// only dark holes enclosed in that merge.
int32_t vfmCreateLipMaskNew(MMemMgr hMem, const Point* P, AreaMask* out, const ModelImage* tmpl) {
  if (P == nullptr || out == nullptr || tmpl == nullptr) return VFM_ERR_ARG;
  int32_t rc = checkLipTemplate(tmpl);
  if (rc != 0) return rc;
  const Point* Q = tmpl->pKeyPts;
  const int32_t w = tmpl->img.i32Width, h = tmpl->img.i32Height;
  const int32_t s = std::max(Q[0].y, Q[2].y);
  if (s < 0 || s >= h) return VFM_ERR_ARG;
  // The template is split at the row of the lower mouth corner, and the upper part takes up to
  // five more rows so that the two overlap. With s = 30 and h = 64, the upper part has rows 0 to
  // 34 and the lower part rows 30 to 63.
  InteriorImg upperSrc = grayImg(tmpl->img.ppu8Plane[0], tmpl->img.pi32Pitch[0], w, std::min(s + 5, h));
  InteriorImg lowerSrc = grayImg(tmpl->img.ppu8Plane[0] + static_cast<intptr_t>(s) * tmpl->img.pi32Pitch[0],
                                 tmpl->img.pi32Pitch[0], w, h - s);
  InteriorImg w1{}, w2{};
  Point tl1{}, tl2{};
  const Point q1[4] = {Q[0], Q[1], Q[2], Q[4]}, p1[4] = {P[0], P[1], P[2], P[4]};
  // The lower image starts at template row s, so its key points move up by s: a point at row 50
  // with s = 30 is at row 20 here.
  const Point q2[4] = {{Q[0].x, Q[0].y - s}, {Q[5].x, Q[5].y - s}, {Q[2].x, Q[2].y - s}, {Q[3].x, Q[3].y - s}};
  const Point p2[4] = {P[0], P[5], P[2], P[3]};
  AreaMask L{}, U{}, F{};
  Masks own(hMem);
  Point pts[6];
  std::copy_n(P, 6, pts);
  rc = vfmDeformation(hMem, &upperSrc, &w1, &tl1, q1, p1, 4, 0, VFM_DEFORM_RIGID);
  if (rc == 0) rc = vfmDeformation(hMem, &lowerSrc, &w2, &tl2, q2, p2, 4, 0, VFM_DEFORM_RIGID);
  if (rc == 0) {
    const ImgMask t{tmpl->img.ppu8Plane[0], tmpl->img.pi32Pitch[0], w, h};
    Point M[6];
    std::copy_n(Q, 6, M);
    own.adopt(&L);
    rc = piecewise(hMem, pts, &L, &t, M, false, false);
  }
  if (rc == 0) {
    const AreaMask m1 = imgAsMask(w1, tl1), m2 = imgAsMask(w2, tl2);
    Rect ur = m1.rcMask;
    // The piecewise builder can succeed without creating a mask, so L is used only if it has
    // pixels. The lower warp is not part of this union, and whatever lies outside it is dropped.
    if (L.pData) vfmRectUnion(&ur, &m1.rcMask, &L.rcMask);
    rc = own.create(&U, ur, 0);
    if (rc == 0) {
      vfmAreaMaskCpy(&m1, &U);
      if (L.pData)
        for (int32_t y = L.rcMask.top; y < L.rcMask.bottom; ++y)
          for (int32_t x = L.rcMask.left; x < L.rcMask.right; ++x) *px(U, x, y) = std::max(*px(U, x, y), *px(L, x, y));
      rc = own.create(&F, ur, -1);
    }
    if (rc == 0) {
      vfmAreaMaskCpy(&U, &F);
      ImgMask hp;
      vfmAreaMask2Mask(&hp, &F);
      // The scan for the first 0 pixel gives a start in the background. The flood lifts everything
      // below 100 that is connected to it to 255, so what is still below 61 afterwards is a hole
      // shut in by the lips. F then becomes 255 in those holes and 0 elsewhere.
      Point seed{0, 0};
      bool found = false;
      for (int32_t y = 0; y < hp.lHeight && !found; ++y)
        for (int32_t x = 0; x < hp.lWidth && !found; ++x)
          if (hp.pData[static_cast<intptr_t>(y) * hp.lPitch + x] == 0) {
            seed = Point{x, y};
            found = true;
          }
      vfmMaskFillBySeed(hMem, &hp, &hp, nullptr, seed.x, seed.y, vfmfunIsLess, 100, nullptr, 255);
      for (int32_t y = 0; y < hp.lHeight; ++y)
        for (int32_t x = 0; x < hp.lWidth; ++x) {
          uint8_t* f = hp.pData + static_cast<intptr_t>(y) * hp.lPitch + x;
          *f = *f < 61 ? 255 : 0;
        }
      Rect both;
      vfmRectIntersect(&both, &U.rcMask, &m2.rcMask);
      for (int32_t y = both.top; y < both.bottom; ++y)
        for (int32_t x = both.left; x < both.right; ++x)
          if (*px(F, x, y) != 0 && *px(U, x, y) < *px(m2, x, y)) *px(U, x, y) = *px(m2, x, y);
      *out = U;
      // The pixels now belong to out; clearing U stops the destructor of own from freeing them.
      U = AreaMask{};
    }
  }
  // m1 and m2 point into these images, so they are released after the merge. This is reached on
  // warp errors too.
  vfmImgRelease(hMem, &w1);
  vfmImgRelease(hMem, &w2);
  return rc;
}

// Flood fill that inverts each pixel it reaches and moves on only to neighbours that are as bright
// or brighter. It climbs the soft edge of an outline and stops at its ridge: from 0 it passes 80
// and 200, but from 200 it does not go down to 90 on the far side.
int32_t vfmInvertRisingRegion(MMemMgr hMem, ImgMask* mask, int32_t seedX, int32_t seedY) {
  if (mask == nullptr || mask->pData == nullptr) return VFM_ERR_ARG;
  const int32_t w = mask->lWidth, h = mask->lHeight;
  if (seedX < 0 || seedY < 0 || seedX >= w || seedY >= h) return VFM_OK;
  // Each visited pixel pushes at most four neighbours, and an entry is two 16-bit coordinates,
  // hence 4 bytes. A mask of 100 x 50 needs 20000 entries or 80000 bytes. The limit of 32767 per
  // side keeps coordinates within int16_t.
  const int64_t cap = 4ll * w * h;
  if (cap * 4 > 0x7FFFFFFF || w > 32767 || h > 32767) return VFM_ERR_NOMEM;
  auto* stack = static_cast<int16_t*>(MMemAlloc(hMem, static_cast<uint32_t>(cap * 4)));
  auto* seen = static_cast<uint8_t*>(MMemAlloc(hMem, static_cast<uint32_t>(w * h)));
  if (stack == nullptr || seen == nullptr) {
    if (stack) MMemFree(hMem, stack);
    if (seen) MMemFree(hMem, seen);
    return VFM_ERR_NOMEM;
  }
  std::fill_n(seen, static_cast<size_t>(w) * h, 0);
  int64_t top = 0;
  auto push = [&](int32_t x, int32_t y) {
    if (top >= cap - 4) return;
    stack[2 * top] = static_cast<int16_t>(x);
    stack[2 * top + 1] = static_cast<int16_t>(y);
    ++top;
  };
  push(seedX, seedY);
  while (top > 0) {
    --top;
    const int32_t x = stack[2 * top], y = stack[2 * top + 1];
    // A pixel can be pushed by several neighbours before it is taken off the stack; inverting it a
    // second time would restore the old value.
    if (seen[static_cast<intptr_t>(y) * w + x]) continue;
    uint8_t* p = mask->pData + static_cast<intptr_t>(y) * mask->lPitch + x;
    const uint8_t v = *p;
    *p = static_cast<uint8_t>(255 - v);
    seen[static_cast<intptr_t>(y) * w + x] = 1;
    const int32_t nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
    for (int k = 0; k < 4; ++k) {
      if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h) continue;
      // Visited pixels are skipped before the comparison because they already hold inverted
      // values. The ones compared still have their original brightness, as v does.
      if (seen[static_cast<intptr_t>(ny[k]) * w + nx[k]]) continue;
      if (mask->pData[static_cast<intptr_t>(ny[k]) * mask->lPitch + nx[k]] >= v) push(nx[k], ny[k]);
    }
  }
  MMemFree(hMem, stack);
  MMemFree(hMem, seen);
  return VFM_OK;
}

int32_t vfmCreateLipMaskByCurve(MMemMgr hMem, const FeatureCurve* outer, const FeatureCurve* inner, int32_t scale,
                                AreaMask* out) {
  if (outer == nullptr || out == nullptr) return VFM_ERR_ARG;
  if (outer->lPointNum < 1 || outer->pPoints == nullptr) return VFM_ERR_LIPMODE;
  const int32_t s = scale < 1 ? 1 : scale;
  // An inner curve without points is treated like no inner curve, which gives a solid lip shape.
  const bool hasInner = inner != nullptr && inner->lPointNum > 0 && inner->pPoints != nullptr;
  int32_t x0 = outer->pPoints[0].x / s, x1 = x0, y0 = outer->pPoints[0].y / s, y1 = y0;
  auto grow = [&](const FeatureCurve* c) {
    for (int32_t i = 0; i < c->lPointNum; ++i) {
      x0 = std::min(x0, c->pPoints[i].x / s);
      x1 = std::max(x1, c->pPoints[i].x / s);
      y0 = std::min(y0, c->pPoints[i].y / s);
      y1 = std::max(y1, c->pPoints[i].y / s);
    }
  };
  grow(outer);
  if (hasInner) grow(inner);
  const int64_t W = x1 + 1 - x0, H = y1 + 1 - y0;
  const int64_t d2 = W * W + H * H;
  // The margin is 1/64 of the diagonal, held between 2 and 8 pixels. A box of 300 x 100 has a
  // diagonal of about 316 and gets 4. It keeps the outlines off the mask border, where the outside
  // fill starts.
  const int32_t m = std::clamp(vfmLSQRT(d2 > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(d2)) / 64, 2, 8);
  const Rect r{x0 - m, y0 - m, x1 + 1 + m, y1 + 1 + m};
  AreaMask T{};
  Masks own(hMem);
  if (own.create(&T, r, hasInner ? 0 : 255) != 0) return VFM_ERR_NOMEM;
  if (hasInner) {
    drawClosed(&T, inner, s);
    outsideFill(hMem, &T);
  }
  // out is released before it is created again, so it must come in zeroed or holding a mask from
  // the same memory manager.
  vfmAreaMaskRelease(hMem, out);
  if (vfmAreaMaskCreate(hMem, out, &r) != 0) return VFM_ERR_NOMEM;
  vfmAreaMaskSet(out, 0);
  drawClosed(out, outer, s);
  outsideFill(hMem, out);
  // Both masks are 255 outside their curve and 0 inside. Outside the lips 255 ^ 255 gives 0,
  // between the curves 0 ^ 255 gives 255, and in the opening 0 ^ 0 gives 0. Without an inner curve
  // T is 255 throughout, so the step simply inverts out.
  for (int32_t y = 0; y < rh(r); ++y)
    for (int32_t x = 0; x < rw(r); ++x)
      out->pData[static_cast<intptr_t>(y) * out->lPitch + x] ^= T.pData[static_cast<intptr_t>(y) * T.lPitch + x];
  return VFM_OK;
}

int32_t vfmCreateLipGlossMask(MMemMgr hMem, const InteriorImg* img, const Point* P, const AreaMask* K,
                              int32_t strength, const ModelImage* tmpl, AreaMask* out) {
  if (img == nullptr || P == nullptr || K == nullptr || K->pData == nullptr || out == nullptr) return VFM_ERR_ARG;
  const bool hasTmpl = tmpl != nullptr && tmpl->img.u32PixelFormat != 0;
  if (hasTmpl) {
    const int32_t rc = checkLipTemplate(tmpl);
    if (rc != 0) return rc;
  }
  AreaMask G{}, S{};
  Masks own(hMem);
  if (vfmAreaMaskCreate(hMem, out, &K->rcMask) != 0) return VFM_ERR_NOMEM;
  vfmAreaMaskCpy(K, out);
  const Rect rc0 = out->rcMask;
  const int32_t w = rw(rc0), h = rh(rc0);
  // The mean covers non-zero mask pixels that lie inside the image. It sets the two limits used
  // below: mu for lip pixels and half of it for background.
  int64_t sum = 0, cnt = 0;
  for (int32_t y = std::max(rc0.top, 0); y < std::min(rc0.bottom, img->i32Height); ++y)
    for (int32_t x = std::max(rc0.left, 0); x < std::min(rc0.right, img->i32Width); ++x)
      if (const uint8_t v = *px(*out, x, y)) {
        sum += v;
        ++cnt;
      }
  if (cnt == 0) return VFM_OK;
  const int32_t mu = static_cast<int32_t>(sum / cnt), t = mu / 2;
  ImgMask o;
  vfmAreaMask2Mask(&o, out);
  auto at = [&](int32_t x, int32_t y) -> uint8_t& { return o.pData[static_cast<intptr_t>(y) * o.lPitch + x]; };
  const Point corners[4] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
  // The value 1 serves as a marker for weak pixels connected to a corner. Whether they are really
  // background is decided by the ray test below.
  for (const Point& c : corners) vfmMaskFillBySeed(hMem, &o, &o, nullptr, c.x, c.y, vfmfunIsLess, static_cast<uint32_t>(t), nullptr, 1);
  // A frame of zeros gives the rays something to end on at the mask edge.
  for (int32_t x = 0; x < w; ++x) at(x, 0) = at(x, h - 1) = 0;
  for (int32_t y = 0; y < h; ++y) at(0, y) = at(w - 1, y) = 0;
  for (int32_t y = 1; y < h - 1; ++y)
    for (int32_t x = 1; x < w - 1; ++x) {
      if (at(x, y) != 1) continue;
      int32_t hits = 0;
      const int32_t dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
      for (int k = 0; k < 4; ++k) {
        int32_t cx = x + dx[k], cy = y + dy[k];
        // The ray walks over weak pixels until it meets a 0 or a value of at least mu. Two or more
        // rays ending on 0 mean the pixel is open to the background and is cleared. The update is
        // in place, so cleared pixels count as background for those tested later.
        while (cx >= 0 && cy >= 0 && cx < w && cy < h && at(cx, cy) != 0 && at(cx, cy) < mu) {
          cx += dx[k];
          cy += dy[k];
        }
        if (cx >= 0 && cy >= 0 && cx < w && cy < h && at(cx, cy) == 0) ++hits;
      }
      if (hits >= 2) at(x, y) = 0;
    }
  // Marked pixels that were not cleared are mostly enclosed by the lip and get their value back
  // from K, which has the same rectangle as out.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (at(x, y) == 1) at(x, y) = *(K->pData + static_cast<intptr_t>(y) * K->lPitch + x);
  // The middle between the inner points, relative to the mask, seeds the mouth opening. It is
  // marked with 1, which the test for values below 5 later turns into 0.
  const Point mc{(P[4].x + P[5].x) / 2 - rc0.left, (P[4].y + P[5].y) / 2 - rc0.top};
  vfmMaskFillBySeed(hMem, &o, &o, nullptr, mc.x, mc.y, vfmfunIsLess, static_cast<uint32_t>(t), nullptr, 1);
  if (hasTmpl) {
    const int32_t tw = tmpl->img.i32Width, th = tmpl->img.i32Height;
    const Point* Q = tmpl->pKeyPts;
    if (own.create(&G, Rect{0, 0, tw, th}, 0) != 0) return VFM_ERR_NOMEM;
    InteriorImg gimg = grayImg(G.pData, G.lPitch, tw, th), w1{}, w2{};
    Point tl1{}, tl2{};
    vfmJImgMemCpy(G.pData, G.lPitch, tmpl->img.ppu8Plane[0], tmpl->img.pi32Pitch[0], tw, th / 2);
    const Point q1[4] = {Q[0], Q[1], Q[2], Q[4]}, p1[4] = {P[0], P[1], P[2], P[4]};
    const Point q2[4] = {Q[0], Q[2], Q[3], Q[5]}, p2[4] = {P[0], P[2], P[3], P[5]};
    int32_t rc = vfmDeformation(hMem, &gimg, &w1, &tl1, q1, p1, 4, 0, VFM_DEFORM_TPS);
    if (rc == 0) {
      // G serves both warps in turn. It must be cleared in between, or the upper half would be
      // warped again with the lower lip's points.
      vfmAreaMaskSet(&G, 0);
      vfmJImgMemCpy(G.pData + static_cast<intptr_t>(th / 2) * G.lPitch, G.lPitch,
                    tmpl->img.ppu8Plane[0] + static_cast<intptr_t>(th / 2) * tmpl->img.pi32Pitch[0],
                    tmpl->img.pi32Pitch[0], tw, th / 2);
      rc = vfmDeformation(hMem, &gimg, &w2, &tl2, q2, p2, 4, 0, VFM_DEFORM_TPS);
    }
    if (rc == 0) {
      const AreaMask m1 = imgAsMask(w1, tl1), m2 = imgAsMask(w2, tl2);
      Rect sr;
      vfmRectUnion(&sr, &m1.rcMask, &m2.rcMask);
      rc = emptyRect(sr) ? VFM_OK : own.create(&S, sr, 0);
      if (rc == 0 && S.pData) {
        vfmAreaMaskCpy(&m1, &S);
        for (int32_t y = m2.rcMask.top; y < m2.rcMask.bottom; ++y)
          for (int32_t x = m2.rcMask.left; x < m2.rcMask.right; ++x)
            if (*px(m2, x, y)) *px(S, x, y) = std::max(*px(S, x, y), *px(m2, x, y));
      }
    }
    vfmImgRelease(hMem, &w1);
    vfmImgRelease(hMem, &w2);
    if (rc != 0) return rc;
    if (S.pData) {
      Rect v;
      vfmAreaMaskValid(&v, &S, vfmfunIsMore, 0);
      // sv refers to the pixels of S, so the blur changes S itself, limited to its non-zero box.
      AreaMask sv = vfmAreaMaskTrim(&S, &v);
      rc = vfmSmoothBlock(hMem, sv.pData, sv.lPitch, 16, sv.pData, sv.lPitch, 16, rw(sv.rcMask), rh(sv.rcMask), 5);
      if (rc != 0) return rc;
      Rect R;
      // Brightness is read from the image at these coordinates, so the region is clipped to the
      // image as well as to both masks.
      vfmRectIntersect(&R, &out->rcMask, &S.rcMask);
      R.left = std::max(R.left, 0);
      R.top = std::max(R.top, 0);
      R.right = std::min(R.right, img->i32Width);
      R.bottom = std::min(R.bottom, img->i32Height);
      int32_t hist[256] = {0};
      int64_t N = 0;
      for (int32_t y = R.top; y < R.bottom; ++y)
        for (int32_t x = R.left; x < R.right; ++x) {
          uint8_t* ov = px(*out, x, y);
          *ov = (*ov < 5 || *px(S, x, y) < 5) ? 0 : static_cast<uint8_t>(vfmImgGetY(img, x, y));
          if (*ov) {
            ++hist[*ov];
            ++N;
          }
        }
      const int64_t Lg = static_cast<int64_t>(strength) * N;
      // Finds the brightest level v for which the pixels at v or above make up at least strength /
      // k of all counted ones. With strength 128, k = 2048 asks for the top 1/16 and k = 16384 for
      // the top 1/128, so hi is never below lo.
      auto level = [&](int64_t k) {
        int64_t above = 0;
        for (int32_t v = 255; v >= 0; --v) {
          above += hist[v];
          if (k * above >= Lg) return v;
        }
        return 0;
      };
      const int32_t lo = level(2048);
      int32_t hi = level(16384);
      // Keeps the divisor in the ramp from being zero. hi can become 256 here, which is why the
      // result is capped at 255.
      if (hi == lo) hi = lo + 1;
      // Only highlights remain: below lo becomes 0, lo to hi is stretched to 0 to hi, and brighter
      // pixels are held at hi. With lo = 150 and hi = 200, a value of 175 becomes 25 * 200 / 50 =
      // 100.
      for (int32_t y = R.top; y < R.bottom; ++y)
        for (int32_t x = R.left; x < R.right; ++x) {
          uint8_t* ov = px(*out, x, y);
          const int32_t v = *ov;
          *ov = static_cast<uint8_t>(v < lo ? 0 : (v < hi ? (v - lo) * hi / (hi - lo) : std::min(hi, 255)));
        }
    }
  }
  return vfmSmoothBlock(hMem, out->pData, out->lPitch, 16, out->pData, out->lPitch, 16, w, h, 3);
}

}  // extern "C"
