// Eye masks. The model route warps the gray eye template twice (upper and lower lid
// maps through the corners) and keeps each warp on its side of the corner line; the
// curve route fills the inside of a closed eye contour.
#include "vfm_eyemask.h"

#include <algorithm>
#include <cstdlib>

#include "vfm_deform.h"
#include "vfm_fill.h"
#include "vfm_image.h"
#include "vfm_mask.h"
#include "vfm_math.h"
#include "vfm_resample.h"

namespace {

// The squared length is capped at 32 bits before the root, so very distant points give a length of
// about 65535 instead of a wrapped one.
int32_t dist(Point a, Point b) {
  const int64_t dx = a.x - b.x, dy = a.y - b.y;
  const int64_t d2 = dx * dx + dy * dy;
  return vfmLSQRT(d2 > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(d2));
}

bool emptyRect(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Smooths the whole mask in place: source and destination are the same buffer, and the size comes
// from the mask's own rectangle.
int32_t smoothArea(MMemMgr hMem, AreaMask* m, int32_t side) {
  const int32_t w = m->rcMask.right - m->rcMask.left, h = m->rcMask.bottom - m->rcMask.top;
  return vfmSmoothBlock(hMem, m->pData, m->lPitch, 16, m->pData, m->lPitch, 16, w, h, side);
}

InteriorImg grayView(uint8_t* data, int32_t pitch, int32_t w, int32_t h) {
  InteriorImg img{};
  img.u32PixelFormat = VFM_IMG_GRAY;
  img.i32Width = w;
  img.i32Height = h;
  img.ppu8Plane[0] = data;
  img.pi32Pitch[0] = pitch;
  return img;
}

// The order of the tests decides the code returned: a model with both a wrong point count and a
// wrong format reports VFM_ERR_KEYPTS. Format 0 counts as no model at all.
int32_t checkEyeModel(const ModelImage* model) {
  if (model == nullptr || model->img.u32PixelFormat == 0) return VFM_ERR_MODEL_NONE;
  if (model->lKeyPtsNum != 4 || model->pKeyPts == nullptr) return VFM_ERR_KEYPTS;
  if (model->img.u32PixelFormat != VFM_IMG_GRAY) return VFM_ERR_MODEL_FMT;
  if (model->img.i32Width <= 0 || model->img.i32Height <= 0 || model->img.ppu8Plane[0] == nullptr)
    return VFM_ERR_ARG;
  return VFM_OK;
}

// Warps the template (already mirrored when needed) with the two lid maps and joins
// them along the corner line E0-E2.
int32_t eyeMaskFromModel(MMemMgr hMem, const Point* e, AreaMask* out, const AreaMask& work, const Point* upSrc,
                         const Point* upDst, const Point* lowSrc, const Point* lowDst) {
  Rect ru, rl, rc;
  vfmDeformRectByThreePts(&ru, &work.rcMask, upSrc, upDst);
  vfmDeformRectByThreePts(&rl, &work.rcMask, lowSrc, lowDst);
  vfmRectUnion(&rc, &ru, &rl);
  // Only the left and top are clipped, at 0; the right and bottom may pass the image's edge. If
  // nothing is left, the call succeeds without creating `out`, so the caller must have it in a
  // defined empty state beforehand.
  rc.left = std::max(rc.left, 0);
  rc.top = std::max(rc.top, 0);
  if (emptyRect(rc)) return VFM_OK;
  if (vfmAreaMaskCreate(hMem, out, &rc) != 0) return VFM_ERR_NOMEM;
  vfmAreaMaskSet(out, 0);
  // The second buffer has the same rectangle as `out`, so one index addresses the same pixel in
  // both warps. `out` stays allocated when a later step fails; only `t` is released here.
  AreaMask t{};
  if (vfmAreaMaskCreate(hMem, &t, &rc) != 0) return VFM_ERR_NOMEM;
  vfmAreaMaskSet(&t, 0);
  int32_t rcode = vfmDeformMaskByThreePts(hMem, &work, upSrc, upDst, out, nullptr, 0);
  if (rcode == 0) rcode = vfmDeformMaskByThreePts(hMem, &work, lowSrc, lowDst, &t, nullptr, 0);
  if (rcode != 0) {
    vfmAreaMaskRelease(hMem, &t);
    return rcode;
  }
  // With corners running left to right and y growing downwards, `up` means the upper lid point
  // lies below the corner line, and `down` that the lower one lies above it. For E0 (10,20), E1
  // (30,12), E2 (50,21) the test is 40 * -8 > 1 * 20, which is false, as for an ordinary open eye.
  const int64_t ex = e[2].x - e[0].x, ey = e[2].y - e[0].y;
  const bool up = ex * (e[1].y - e[0].y) > ey * (e[1].x - e[0].x);
  const bool down = ex * (e[3].y - e[0].y) < ey * (e[3].x - e[0].x);
  for (int32_t y = rc.top; y < rc.bottom; ++y) {
    uint8_t* o = out->pData + static_cast<intptr_t>(y - rc.top) * out->lPitch;
    const uint8_t* tl = t.pData + static_cast<intptr_t>(y - rc.top) * t.lPitch;
    for (int32_t x = rc.left; x < rc.right; ++x) {
      const int32_t i = x - rc.left;
      // The sign gives the side of the corner line: negative below, positive above, 0 on it. With
      // E0 (10,20) and E2 (50,21), pixel (31,28) gives -40 * 7 - 19 = -299, so it is below.
      const int64_t s = (static_cast<int64_t>(e[0].x) - e[2].x) * (y - e[2].y) -
                        (static_cast<int64_t>(e[0].y) - e[2].y) * (x - e[2].x);
      const uint8_t ov = o[i], tv = tl[i];
      // Both lid points are on the wrong side of the line, so the lids have crossed and no opening
      // remains.
      if (up && down) {
        // Ordinary eye: the lower warp replaces the pixels below the line, and the upper warp
        // stays on and above it.
        o[i] = 0;
      } else if (!up && !down) {
        // Both lids hang below the line, so the opening is the lower warp minus the upper one. An
        // upper value of 0 keeps the lower value; upper 100 over a nonzero lower gives 155; a full
        // 255 gives 0.
        if (s < 0) o[i] = tv;
      } else if (up) {
        if (s <= 0)
          o[i] = ov == 0 ? tv : (tv != 0 ? static_cast<uint8_t>(255 - ov) : 0);
        else
          o[i] = 0;
      } else {
        // The mirror case, with both lids above the line: the upper warp stays except where the
        // lower one overlaps it, and there 255 minus the lower value remains.
        if (s < 0)
          o[i] = 0;
        else if (ov != 0 && tv != 0)
          o[i] = static_cast<uint8_t>(255 - tv);
      }
    }
  }
  vfmAreaMaskRelease(hMem, &t);
  // The smoothing size follows the eye's size, measured from the first corner to the upper lid
  // point: 100 gives 6, and from 256 on it stays at 16.
  const int32_t d = dist(e[0], e[1]);
  return smoothArea(hMem, out, d >= 256 ? 16 : d / 16);
}

// Works on a private copy, so the caller's template is never changed by the flip. Rows are copied
// one at a time because the two pitches may differ. With width 6, a mirrored row takes its column
// 0 from column 5.
int32_t copyModel(MMemMgr hMem, const ModelImage* model, AreaMask* work, bool mirror) {
  const int32_t w = model->img.i32Width, h = model->img.i32Height;
  const Rect r{0, 0, w, h};
  if (vfmAreaMaskCreate(hMem, work, &r) != 0) return VFM_ERR_NOMEM;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = model->img.ppu8Plane[0] + static_cast<intptr_t>(y) * model->img.pi32Pitch[0];
    uint8_t* d = work->pData + static_cast<intptr_t>(y) * work->lPitch;
    for (int32_t x = 0; x < w; ++x) d[x] = mirror ? s[w - 1 - x] : s[x];
  }
  return VFM_OK;
}

int32_t eyeMask(MMemMgr hMem, const Point* e, AreaMask* out, const ModelImage* model, bool second) {
  if (e == nullptr || out == nullptr) return VFM_ERR_ARG;
  const int32_t rc = checkEyeModel(model);
  if (rc != 0) return rc;
  // Creating the buffer is the only step of the copy that can fail, so there is nothing to release
  // on this return.
  AreaMask work{};
  if (copyModel(hMem, model, &work, second) != 0) return VFM_ERR_NOMEM;
  const Point* m = model->pKeyPts;
  int32_t result;
  if (!second) {
    // Both triples share the template corners 0 and 2 and differ only in the lid point, so the two
    // maps agree at the eye's corners, where the halves are joined.
    const Point upS[3] = {m[0], m[1], m[2]}, upD[3] = {e[0], e[1], e[2]};
    const Point loS[3] = {m[0], m[3], m[2]}, loD[3] = {e[0], e[3], e[2]};
    result = eyeMaskFromModel(hMem, e, out, work, upS, upD, loS, loD);
  } else {
    // The key points must be flipped about the same axis as the pixels: in a template 64 wide, x =
    // 4 becomes 59.
    const int32_t w1 = model->img.i32Width - 1;
    Point mm[4];
    for (int i = 0; i < 4; ++i) mm[i] = Point{w1 - m[i].x, m[i].y};
    // The flip swaps the corners, so mirrored point 2 now goes to E0 and mirrored point 0 to E2.
    // The lower triple lists the same pairs in reverse order.
    const Point upS[3] = {mm[2], mm[1], mm[0]}, upD[3] = {e[0], e[1], e[2]};
    const Point loS[3] = {mm[0], mm[3], mm[2]}, loD[3] = {e[2], e[3], e[0]};
    result = eyeMaskFromModel(hMem, e, out, work, upS, upD, loS, loD);
  }
  vfmAreaMaskRelease(hMem, &work);
  return result;
}

// Luma byte of pixel x in a row of the codes with a direct layout; null otherwise.
uint8_t* lumaByte(InteriorImg* img, int32_t x, int32_t y) {
  uint8_t* row = img->ppu8Plane[0] + static_cast<intptr_t>(y) * img->pi32Pitch[0];
  switch (img->u32PixelFormat) {
    case VFM_IMG_YUYV:
      return row + 2 * x;
    case VFM_IMG_Y1VY0U:
      // The luma bytes of a pair are stored in swapped order: pixel 0 is at byte 2 and pixel 1 at
      // byte 0, then pixel 2 at byte 6 and pixel 3 at byte 4.
      return row + ((x & 1) ? 2 * x - 2 : 2 * x + 2);
    case VFM_IMG_YUV422PLANAR:
    case VFM_IMG_YUV422LP:
    case VFM_IMG_YUV420PLANAR:
    case VFM_IMG_YUV420LP:
    case VFM_IMG_YUV420VU:
      return row + x;
    default:
      return nullptr;
  }
}

// Formats without a direct luma byte go through the packed pixel word, whose bits 16 to 23 hold
// the luma.
int32_t getLuma(InteriorImg* img, int32_t x, int32_t y) {
  const uint8_t* p = lumaByte(img, x, y);
  return p ? *p : static_cast<int32_t>((vfmImgGetPixel(img, x, y) >> 16) & 0xFF);
}

void setLuma(InteriorImg* img, int32_t x, int32_t y, int32_t v) {
  uint8_t* p = lumaByte(img, x, y);
  if (p) {
    *p = static_cast<uint8_t>(v);
  } else {
    // The word is read first so that its low 16 bits go back unchanged and only the luma differs.
    const uint32_t w = vfmImgGetPixel(img, x, y);
    vfmImgSetPixel(img, x, y, (w & 0xFFFF) | (static_cast<uint32_t>(v & 0xFF) << 16));
  }
}

}  // namespace

extern "C" {

int32_t vfmCreateLeftEyeMask(MMemMgr hMem, const Point* eye, AreaMask* out, const ModelImage* model) {
  return eyeMask(hMem, eye, out, model, false);
}

int32_t vfmCreateRightEyeMask(MMemMgr hMem, const Point* eye, AreaMask* out, const ModelImage* model) {
  return eyeMask(hMem, eye, out, model, true);
}

// Draws the closed contour, marks everything outside it, fills what is still 0 and softens the
// edge. `upperCount` only locates the second corner, whose distance from point 0 sets the margin
// and the smoothing. A drawing error returns with `out` still allocated.
int32_t vfmCreateEyeMask(MMemMgr hMem, const FeatureCurve* curve, int32_t upperCount, AreaMask* out) {
  if (curve == nullptr || out == nullptr) return VFM_ERR_ARG;
  if (curve->lPointNum < 1 || curve->pPoints == nullptr) return VFM_ERR_PLANE;
  const Point* p = curve->pPoints;
  const int32_t c = curve->lPointNum;
  const int32_t n = std::min(std::max(upperCount, 1), c);
  // The margin is 1/32 of the corner distance, held between 2 and 8: 40 gives 1, raised to 2; 100
  // gives 3; 300 gives 9, lowered to 8.
  int32_t m = dist(p[0], p[n - 1]) >> 5;
  m = m <= 1 ? 2 : std::min(m, 8);
  int32_t x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (int32_t i = 1; i < c; ++i) {
    x0 = std::min(x0, p[i].x);
    x1 = std::max(x1, p[i].x);
    y0 = std::min(y0, p[i].y);
    y1 = std::max(y1, p[i].y);
  }
  // The right and bottom are exclusive, hence the extra 1. Points spanning x 10 to 50 with margin
  // 2 give 8 to 53. The margin keeps a free ring around the contour through which the corner seeds
  // can reach the outside.
  const Rect r{x0 - m, y0 - m, x1 + m + 1, y1 + m + 1};
  if (vfmAreaMaskCreate(hMem, out, &r) != 0) return VFM_ERR_NOMEM;
  vfmAreaMaskSet(out, 0);
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  InteriorImg view = grayView(out->pData, out->lPitch, w, h);
  // The modulo joins the last point to the first; an open contour would let the outside fill run
  // into the eye.
  for (int32_t i = 0; i < c; ++i) {
    const Point a{p[i].x - r.left, p[i].y - r.top};
    const Point b{p[(i + 1) % c].x - r.left, p[(i + 1) % c].y - r.top};
    const int32_t rc = vfmDrawLineInImage(&view, &a, &b, 0xFFFFFF, 0);
    if (rc != 0) return rc;
  }
  ImgMask plain;
  vfmAreaMask2Mask(&plain, out);
  const Point corners[4] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}};
  // The outside gets the marker 1, so the next fill, which picks pixels equal to 0, reaches only
  // the enclosed ones.
  for (const Point& s : corners) vfmMaskFillBySeed(hMem, &plain, &plain, nullptr, s.x, s.y, vfmfunIsEqual, 0, nullptr, 1);
  vfmMaskFill(&plain, nullptr, vfmfunIsEqual, 0, nullptr, 255);
  return smoothArea(hMem, out, 2 * m);
}

// Spreads the darkest nearby luma along a band around the polyline. The band is outlined, filled
// and smoothed into a weight mask; a row pass and a column pass then find the minimum in a square
// window, and the result is blended by weight. Chroma is not written.
int32_t vfmFixEyeLineSkin(MMemMgr hMem, InteriorImg* img, const Point* pts, int32_t n) {
  if (img == nullptr || pts == nullptr || n < 1) return VFM_ERR_ARG;
  const int32_t w = dist(pts[0], pts[n - 1]) >> 5;
  // End points less than 32 apart give a half width of 0, and the image is left as it is. From 256
  // on the half width stays at 8.
  if (w == 0) return VFM_OK;
  const int32_t d = std::min(w, 8);
  // A mostly horizontal line is shifted up and down to form the band's two sides, a mostly
  // vertical one left and right, so that the sides don't collapse onto the line.
  const bool wide = std::abs(pts[0].x - pts[n - 1].x) >= std::abs(pts[0].y - pts[n - 1].y);
  const int32_t W = img->i32Width, H = img->i32Height;
  // One block holds both sides, A in the first n points and B in the rest, so a single loop can
  // shift them and a single free releases them.
  auto* band = static_cast<Point*>(MMemAlloc(hMem, static_cast<uint32_t>(2 * n) * sizeof(Point)));
  if (band == nullptr) return VFM_ERR_NOMEM;
  Point* A = band;
  Point* B = band + n;
  int32_t x0 = std::min(pts[0].x, pts[n - 1].x), x1 = std::max(pts[0].x, pts[n - 1].x);
  int32_t y0 = std::min(pts[0].y, pts[n - 1].y), y1 = std::max(pts[0].y, pts[n - 1].y);
  for (int32_t i = 0; i < n; ++i) {
    A[i] = wide ? Point{pts[i].x, pts[i].y + d} : Point{pts[i].x + d, pts[i].y};
    B[i] = wide ? Point{pts[i].x, pts[i].y - d} : Point{pts[i].x - d, pts[i].y};
    for (const Point& q : {A[i], B[i]}) {
      x0 = std::min(x0, q.x);
      x1 = std::max(x1, q.x);
      y0 = std::min(y0, q.y);
      y1 = std::max(y1, q.y);
    }
  }
  const int32_t left = std::max(x0 - d, 0), top = std::max(y0 - d, 0);
  const int32_t right = std::min(x1 + d, W), bottom = std::min(y1 + d, H);
  const int32_t bw = right - left, bh = bottom - top;
  if (bw <= 0 || bh <= 0) {
    MMemFree(hMem, band);
    return VFM_ERR_KEYPTS;
  }
  // From image to band coordinates. Points cut off by the image's edge fall outside the buffer's
  // range here.
  for (int32_t i = 0; i < 2 * n; ++i) band[i] = Point{band[i].x - left, band[i].y - top};
  ImgMask g{}, hb{};
  int32_t rc = vfmMaskCreate(hMem, &g, bw, bh);
  if (rc == 0) rc = vfmMaskCreate(hMem, &hb, bw, bh);
  if (rc != 0) {
    vfmMaskRelease(hMem, &g);
    MMemFree(hMem, band);
    return VFM_ERR_NOMEM;
  }
  // Only G needs clearing, because the outline and fill rely on 0 for untouched pixels; the row
  // pass writes every pixel of H.
  vfmMaskSet(&g, 0);
  InteriorImg view = grayView(g.pData, g.lPitch, bw, bh);
  for (int32_t i = 0; rc == 0 && i + 1 < n; ++i) {
    rc = vfmDrawLineInImage(&view, &A[i], &A[i + 1], 0xFFFFFF, 0);
    if (rc == 0) rc = vfmDrawLineInImage(&view, &B[i], &B[i + 1], 0xFFFFFF, 0);
  }
  // These two lines close the band's ends. Together with the sides they form the barrier that
  // stops the fill from the border.
  if (rc == 0) rc = vfmDrawLineInImage(&view, &A[0], &B[0], 0xFFFFFF, 0);
  if (rc == 0) rc = vfmDrawLineInImage(&view, &A[n - 1], &B[n - 1], 0xFFFFFF, 0);
  MMemFree(hMem, band);
  auto at = [](ImgMask& m, int32_t x, int32_t y) -> uint8_t& { return m.pData[static_cast<intptr_t>(y) * m.lPitch + x]; };
  if (rc == 0) {
    auto fillFrom = [&](int32_t x, int32_t y) {
      // 254 marks the outside, distinct from both the outline's 255 and the untouched 0. Border
      // pixels already reached are skipped.
      if (at(g, x, y) == 0) vfmMaskFillBySeed(hMem, &g, &g, nullptr, x, y, vfmfunIsEqual, 0, nullptr, 254);
    };
    // Clipping at the image's edge can let the band cut the outside into separate pieces, so every
    // border pixel is tried as a seed, not just the corners.
    for (int32_t x = 0; x < bw; ++x) {
      fillFrom(x, 0);
      fillFrom(x, bh - 1);
    }
    for (int32_t y = 1; y < bh - 1; ++y) {
      fillFrom(0, y);
      fillFrom(bw - 1, y);
    }
    for (int32_t y = 0; y < bh; ++y)
      for (int32_t x = 0; x < bw; ++x) at(g, x, y) = at(g, x, y) == 254 ? 0 : 255;
    // Turns the hard 0 or 255 band into graded weights, so the change fades out at its edges.
    rc = vfmSmoothBlock(hMem, g.pData, g.lPitch, 16, g.pData, g.lPitch, 16, bw, bh, 2 * d);
  }
  if (rc == 0) {
    for (int32_t y = 0; y < bh; ++y)
      for (int32_t x = 0; x < bw; ++x) {
        int32_t m = 0;
        // H holds the lowest luma within d columns, counting band pixels only, and 0 outside the
        // band. Skin or eye pixels beyond the band therefore cannot affect the minimum.
        if (at(g, x, y) > 0) {
          m = 255;
          for (int32_t k = std::max(0, x - d); k <= std::min(bw - 1, x + d); ++k)
            if (at(g, k, y) != 0) m = std::min(m, getLuma(img, left + k, top + y));
        }
        at(hb, x, y) = static_cast<uint8_t>(m);
      }
    // Column pass: the new luma goes into G column by column, reading only H.
    for (int32_t x = 0; x < bw; ++x)
      for (int32_t y = 0; y < bh; ++y) {
        // The weight is read before the same cell is overwritten with the new luma, which is what
        // lets G serve both purposes.
        const int32_t gv = at(g, x, y);
        if (gv == 0) continue;
        int32_t m = 255;
        for (int32_t k = std::max(0, y - d); k <= std::min(bh - 1, y + d); ++k)
          if (at(hb, x, k) != 0) m = std::min<int32_t>(m, at(hb, x, k));
        // Weight 128, minimum 60 and old luma 100 give (7680 + 12800) >> 8 = 80. A stored 0 tells
        // the last loop to leave the pixel alone.
        at(g, x, y) = m != 255 ? static_cast<uint8_t>((gv * m + getLuma(img, left + x, top + y) * (256 - gv)) >> 8) : 0;
      }
    for (int32_t y = 0; y < bh; ++y)
      for (int32_t x = 0; x < bw; ++x)
        if (at(g, x, y) != 0) setLuma(img, left + x, top + y, at(g, x, y));
  }
  vfmMaskRelease(hMem, &hb);
  vfmMaskRelease(hMem, &g);
  return rc;
}

// Clears the part of the mask to the left of someone walking from a to b in the image, so swapping
// the points clears the other side. With `restore` set, a disc between the points is then copied
// back from `ref`.
void vfmTrimMaskBy2Pt(AreaMask* mask, Point a, Point b, const AreaMask* ref, int32_t restore) {
  if (mask == nullptr || mask->pData == nullptr) return;
  const Rect r = mask->rcMask;
  auto row = [&](int32_t y) { return mask->pData + static_cast<intptr_t>(y - r.top) * mask->lPitch; };
  // Column of the line at row y; it divides by a.y - b.y, so it is called only in the two branches
  // where those differ. For a (10,20) and b (30,0), row 10 gives 10 + 200 / 20 = 20.
  auto X = [&](int32_t y) {
    return static_cast<int32_t>(a.x + (static_cast<int64_t>(a.x - b.x) * (y - a.y)) / (a.y - b.y));
  };
  if (a.y > b.y) {
    for (int32_t y = r.top; y < r.bottom; ++y) {
      const int32_t xe = X(y);
      if (xe > r.left) std::fill(row(y), row(y) + (std::min(xe, r.right) - r.left), 0);
    }
  } else if (a.y < b.y) {
    for (int32_t y = r.top; y < r.bottom; ++y) {
      const int32_t xs = X(y);
      if (xs < r.right) std::fill(row(y) + (std::max(xs, r.left) - r.left), row(y) + (r.right - r.left), 0);
    }
  } else if (a.x <= b.x) {
    // On a level line, this direction keeps the line's own row, while the opposite one below
    // clears it too.
    for (int32_t y = r.top; y < std::min(a.y, r.bottom); ++y) std::fill(row(y), row(y) + (r.right - r.left), 0);
  } else {
    for (int32_t y = std::max(a.y, r.top); y < r.bottom; ++y) std::fill(row(y), row(y) + (r.right - r.left), 0);
  }
  if (restore == 0 || ref == nullptr || ref->pData == nullptr) return;
  const Point c{(a.x + b.x) / 2, (a.y + b.y) / 2};
  // Half the sum of both distances is never less than the disc's radius, so it bounds the scan.
  // For (0,0) and (8,6) the centre is (4,3), R is 7 and the squared radius is 25.
  const int32_t R = (std::abs(a.y - b.y) + std::abs(a.x - b.x)) / 2;
  const int64_t r2 = static_cast<int64_t>(a.x - c.x) * (a.x - c.x) + static_cast<int64_t>(a.y - c.y) * (a.y - c.y);
  for (int32_t y = std::max(c.y - R, r.top); y <= std::min(c.y + R, r.bottom - 1); ++y)
    for (int32_t x = std::max(c.x - R, r.left); x <= std::min(c.x + R, r.right - 1); ++x) {
      const int64_t dx = x - c.x, dy = y - c.y;
      // `ref` is indexed with the mask's rectangle and pitch, so it must have the same layout as
      // the mask.
      if (dx * dx + dy * dy <= r2)
        row(y)[x - r.left] = ref->pData[static_cast<intptr_t>(y - r.top) * mask->lPitch + (x - r.left)];
    }
}

// Multiplies up to four tinted layers into one three-byte-per-pixel target. The loops run over the
// masks' size, so the target must be at least that large.
int32_t vfmMixBGRbyMultiMask(const InteriorImg* masks, const uint32_t* colours, InteriorImg* target) {
  if (masks == nullptr || colours == nullptr || target == nullptr) return VFM_ERR_ARG;
  const uint32_t code = masks->u32PixelFormat;
  const int32_t k = static_cast<int32_t>(code & 0xF);
  // The low four bits of the code give the plane count. Four is the limit because 255 to the
  // fourth power plus the rounding term still fits in 32 bits.
  if (((code >> 20) & 0xF) != 1 || k == 0 || (code & 0x10000000u) == 0 || k > 4) return VFM_ERR_FORMAT;
  const uint32_t s = 8u * static_cast<uint32_t>(k - 1);
  const uint32_t half = k == 1 ? 0 : (1u << s) / 2;
  for (int32_t y = 0; y < masks->i32Height; ++y) {
    uint8_t* out = target->ppu8Plane[0] + static_cast<intptr_t>(y) * target->pi32Pitch[0];
    for (int32_t x = 0; x < masks->i32Width; ++x) {
      for (int32_t ch = 0; ch < 3; ++ch) {
        const uint32_t shift = ch == 0 ? 16 : (ch == 1 ? 8 : 0);  // B, G, R
        uint32_t prod = 1;
        for (int32_t i = 0; i < k; ++i) {
          const uint32_t m = masks->ppu8Plane[i][static_cast<intptr_t>(y) * masks->pi32Pitch[i] + x];
          const uint32_t c = (colours[i] >> shift) & 0xFF;
          // Each factor moves from white towards the layer's colour as the mask grows: mask 0
          // gives 255, and mask 255 with colour 200 gives 51383 >> 8 = 200.
          prod *= ((256 - m) * 255 + 128 + c * m) >> 8;
        }
        // Adding k - 1 makes up for dividing by 256 instead of 255, so white stays white: two
        // factors of 255 give (65025 + 128) >> 8 = 254, plus 1 is 255.
        out[3 * x + ch] = static_cast<uint8_t>(std::min<uint32_t>(((prod + half) >> s) + k - 1, 255));
      }
    }
  }
  return VFM_OK;
}

// Returns VFM_OK even when there is no usable model, leaving `out` unchanged, so the caller must
// fill it beforehand. A model given here needs at least four key points.
int32_t vfmGetStandEye4Pts(Point* out, const ModelImage* model) {
  if (out != nullptr && model != nullptr && model->img.u32PixelFormat != 0 && model->pKeyPts != nullptr)
    for (int i = 0; i < 4; ++i) out[i] = model->pKeyPts[i];
  return VFM_OK;
}

}  // extern "C"
