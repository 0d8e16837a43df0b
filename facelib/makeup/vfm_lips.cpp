// Lip effects. The lipstick and gloss paint through the cached lip mask; the tattoo
// warps a colour texture onto the six lip points and blends it by hard light,
// weighted by the pixel's brightness.
#include "vfm_lips.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "vfm_deform.h"
#include "vfm_fill.h"
#include "vfm_format.h"
#include "vfm_image.h"
#include "vfm_lipmask.h"
#include "vfm_mask.h"
#include "vfm_math.h"
#include "vfm_paint.h"
#include "vfm_settings.h"
#include "vfm_spline.h"

namespace {

// Two engine calls, one for lipstick with gloss and one for the tattoo, share the same steps:
// check the arguments, return early when the intensities are below 1, have the engine build its
// lip mask, reduce the lip points to six, then paint. The six points are the two corners (0 and
// 2), the outer top and bottom (1 and 3) and the inner upper and lower points (4 and 5). The mask
// stays in the engine between calls, and the lipstick call trims it in place, so the mask has to
// be built before anything reads or trims it. The tattoo does its own clipping against mask and
// image. A separate query maps the lip model's rectangle onto the lip points.
MakeupEngine* eng(void* h) { return static_cast<MakeupEngine*>(h); }

// The squared distance is capped at 32 bits before the root, so a very long distance saturates
// instead of wrapping to a short one: an offset of (65536, 0) squares to 2^32 and is taken as
// 0xFFFFFFFF.
int32_t len(Point a, Point b) {
  const int64_t dx = a.x - b.x, dy = a.y - b.y, d2 = dx * dx + dy * dy;
  return vfmLSQRT(d2 > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(d2));
}

// Limits the cached lip mask to the image; every kept mask pixel stays over the same
// image pixel. The engine frees the mask through its pixel pointer, so the pointer stays
// where the mask was allocated and the kept pixels move to its start instead (row by
// row from the top: a row's destination never lies past its source).
void limitToImage(AreaMask* m, const InteriorImg& img) {
  if (m->pData == nullptr) return;
  Rect& r = m->rcMask;
  const int32_t dx = r.left < 0 ? -r.left : 0, dy = r.top < 0 ? -r.top : 0;
  const Rect kept{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, img.i32Width),
                  std::min(r.bottom, img.i32Height)};
  // An overhang on the right or bottom needs no move, since the rectangle just shrinks and lPitch
  // stays. After one pass left and top are no longer negative, so trimming the same mask again
  // moves nothing.
  if ((dx > 0 || dy > 0) && kept.left < kept.right && kept.top < kept.bottom)
    for (int32_t y = 0; y < kept.bottom - kept.top; ++y)
      std::memmove(m->pData + static_cast<intptr_t>(y) * m->lPitch,
                   m->pData + static_cast<intptr_t>(y + dy) * m->lPitch + dx,
                   static_cast<size_t>(kept.right - kept.left));
  // For a mask wholly outside the image this rectangle is empty or inverted; VFM_LipStick tests
  // for that before painting.
  r = kept;
}

// Curve points are in 1/32768 pixel. The division truncates towards zero, so -100 gives 0 where a
// shift would give -1.
Point q15(const Point& p) { return Point{p.x / 32768, p.y / 32768}; }

// Fades a texture value towards 128: a = 0 gives 128, a = 255 gives v. As 128 is the neutral value
// of hardLight, fading to it makes the tattoo vanish there.
int32_t mixGray(int32_t v, int32_t a) { return ((255 - a) * 128 + a * v) / 255; }

// m = 128 returns b unchanged, 0 gives black and 255 gives white. For b = 100, m = 64 gives 50 and
// m = 192 gives 255 - 63 * 155 / 128 = 179.
int32_t hardLight(int32_t b, int32_t m) { return m <= 128 ? (b * m) >> 7 : 255 - ((255 - m) * (255 - b)) / 128; }

int32_t roundDiv256(int64_t s) { return static_cast<int32_t>(s >= 0 ? (s + 128) / 256 : (s - 129) / 256); }

}  // namespace

extern "C" {

// Modes 1 and 2 read only p, mode 3 only p14 and the curves, so the unused inputs may be null. Any
// other mode returns an error and leaves six untouched.
int32_t vfmTuneLipPtsToSix(const Point* p14, const Point* p, int32_t mode, const FeatureCurve* outer,
                           const FeatureCurve* inner, Point* six) {
  if (mode == 2) {
    std::copy_n(p, 6, six);
    return VFM_OK;
  }
  if (mode == 1) {
    std::copy_n(p, 4, six);
    // Four points carry no opening, so both inner points share the middle between top and bottom.
    six[4] = six[5] = Point{(p[1].x + p[3].x) / 2, (p[1].y + p[3].y) / 2};
    return VFM_OK;
  }
  if (mode != 3) return VFM_ERR_LIPMODE;
  const Point c0 = p14[0], c4 = p14[4];
  six[0] = c0;
  six[1] = p14[2];
  six[2] = c4;
  six[4] = p14[9];
  // The corner stands in for the bottom point until the outer curve supplies one.
  six[3] = c0;
  const int64_t dx = c4.x - c0.x, dy = c4.y - c0.y;
  int64_t best = 0;
  if (outer && outer->pPoints)
    for (int32_t i = 0; i < outer->lPointNum; ++i) {
      const Point q = q15(outer->pPoints[i]);
      // The cross product with the corner line grows with the distance from it, so no division is
      // needed; it is negative below the line. With corners (0, 10) and (20, 10), the point (10,
      // 30) gives 20 * (10 - 30) = -400. The deepest point wins, and on a tie the later one.
      const int64_t s = dy * (q.x - c0.x) + dx * (c0.y - q.y);
      if (s < 0 && -s >= best) {
        best = -s;
        six[3] = q;
      }
    }
  const Point e12 = p14[12], e13 = p14[13];
  const Point m{(e12.x + e13.x) / 2, (e12.y + e13.y) / 2};
  const int64_t ex = e13.x - e12.x, ey = e13.y - e12.y;
  // This is zero on the perpendicular bisector of the segment from e12 to e13 and grows with
  // distance from it, so the smallest value marks the curve point nearest the middle of the lower
  // inner lip.
  auto tOf = [&](const Point& q) { return std::llabs(ey * (q.y - m.y) + ex * (q.x - m.x)); };
  six[5] = m;
  // A curve point must lie closer to the bisector than the end point e12 does; otherwise the plain
  // midpoint m stays.
  int64_t bestT = tOf(e12);
  const int32_t n = inner && inner->pPoints ? inner->lPointNum : 0;
  int32_t i = -1, j = -1;
  for (int32_t k = 1; k < n; ++k) {
    const Point q = q15(inner->pPoints[k]);
    // The first match goes to i and later ones overwrite j, so j ends as the last match. Entry 0
    // is not examined.
    if ((q.x == e12.x && q.y == e12.y) || (q.x == e13.x && q.y == e13.y)) (i < 0 ? i : j) = k;
  }
  // Without both matches the search range is empty.
  int32_t from = 0, to = 0;
  if (i > 0 && j > i) {
    // When the span between the matches is more than half the curve, the range is mirrored from
    // the end: n = 20, i = 3, j = 15 gives 20 < 24 and searches [5, 17). With j = 10 it searches
    // [3, 10).
    if (n < 2 * (j - i)) {
      from = n - j;
      to = n - i;
    } else {
      from = i;
      to = j;
    }
  }
  for (int32_t k = std::max(from, 0); k < std::min(to, n); ++k) {
    const Point q = q15(inner->pPoints[k]);
    const int64_t t = tOf(q);
    if (t < bestT) {
      bestT = t;
      six[5] = q;
    }
  }
  return VFM_OK;
}

int32_t vfmLipGloss(MMemMgr hMem, InteriorImg* img, const AreaMask* lipMask, const Point* six, int32_t intensity,
                    const ModelImage* gloss) {
  if (intensity < 1) return VFM_OK;
  // Percent becomes a weight out of 256: 60 gives 153 and 100 gives 256.
  const int32_t s = vfmBoundedIntensity(intensity) * 256 / 100;
  AreaMask g{};
  const int32_t rc = vfmCreateLipGlossMask(hMem, img, six, lipMask, s, gloss, &g);
  if (rc == 0) vfmImgColorByMask(img, &g, 0xFFFFFF, s, 0);
  vfmAreaMaskRelease(hMem, &g);
  return rc;
}

int32_t vfmLipStick(MMemMgr, InteriorImg* img, const AreaMask* lipMask, uint32_t colour, int32_t intensity) {
  if (intensity < 1 || lipMask == nullptr || lipMask->pData == nullptr) return VFM_OK;
  vfmImgColorByMask(img, lipMask, colour, vfmBoundedIntensity(intensity) * 256 / 100, 5);
  return VFM_OK;
}

int32_t VFM_LipStick(void* h, const VSVL_OFFSCREEN* image) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || image == nullptr || !vfmFrameReadable(image)) return VFM_ERR_ARG;
  if (e->lipMode == 0) return VFM_ERR_NOPTS;
  // Smoothing alone paints nothing here, yet it must pass this test so that the lip mask gets
  // built.
  if (e->lipStickIntensity < 1 && e->lipGlossIntensity < 1 && e->lipSmoothIntensity < 1) return VFM_OK;
  InteriorImg img;
  ModelImage gloss;
  vfmEffectInputs(image, &e->lipGlossModel, &img, &gloss);
  int32_t rc = VFM_GetLipMask(h, nullptr);
  if (rc != 0) return rc;
  // This changes the engine's cached mask, not a copy, so later readers see the trimmed rectangle.
  limitToImage(&e->lipMask, img);
  if (e->lipMask.pData == nullptr || e->lipMask.rcMask.left >= e->lipMask.rcMask.right ||
      e->lipMask.rcMask.top >= e->lipMask.rcMask.bottom)
    return VFM_OK;
  Point six[6];
  rc = vfmTuneLipPtsToSix(e->lipPts14, e->lipPts, e->lipMode, &e->lipCurveOuterF, &e->lipCurveInnerF, six);
  if (rc != 0) return rc;
  // Gloss goes first, so the lipstick is blended over pixels that already carry it; if the gloss
  // fails, no lipstick is painted.
  rc = vfmLipGloss(e->memMgr, &img, &e->lipMask, six, e->lipGlossIntensity, &gloss);
  if (rc != 0) return rc;
  return vfmLipStick(e->memMgr, &img, &e->lipMask, e->lipStickColor, e->lipStickIntensity);
}

int32_t vfmLipTattoos(MMemMgr hMem, InteriorImg* img, const Point* six, const ModelImage* model,
                      const AreaMask* lipMask, int32_t intensity) {
  // Intensity 70 gives 143 and 100 gives 204. Zero returns before the model checks, so an unset
  // model is no error when the tattoo is off.
  const int32_t S = vfmBoundedIntensity(intensity) * 20480 / 10000;
  if (S < 1) return VFM_OK;
  if (model == nullptr || model->img.u32PixelFormat == 0) return VFM_ERR_MODEL_UNSET;
  if (model->lKeyPtsNum != 6 || model->pKeyPts == nullptr) return VFM_ERR_KEYPTS;
  if (model->img.u32PixelFormat != VFM_IMG_BGR) return VFM_ERR_MODEL_FMT;
  if (lipMask == nullptr || lipMask->pData == nullptr) return VFM_OK;
  const int32_t mw = model->img.i32Width, mh = model->img.i32Height, mp = model->img.pi32Pitch[0];
  if (mw <= 0 || mh <= 0 || mp < 3 * mw || model->img.ppu8Plane[0] == nullptr) return VFM_ERR_ARG;
  const uint32_t bytes = static_cast<uint32_t>(mp) * static_cast<uint32_t>(mh);
  // The warp gets private copies of the pixels and key points, so the ratio fitting below can move
  // points without altering the caller's model.
  auto* copy = static_cast<uint8_t*>(MMemAlloc(hMem, bytes));
  if (copy == nullptr) return VFM_ERR_NOMEM;
  std::memcpy(copy, model->img.ppu8Plane[0], bytes);
  InteriorImg M = model->img;
  M.ppu8Plane[0] = copy;
  Point m[6];
  std::copy_n(model->pKeyPts, 6, m);
  auto corner = [&](int x, int y) {
    const uint8_t* p = copy + static_cast<intptr_t>(y) * mp + 3 * x;
    return p[0] == 0x80 && p[1] == 0x80 && p[2] == 0x80;
  };
  const bool gray[4] = {corner(0, 0), corner(mw - 1, 0), corner(0, mh - 1), corner(mw - 1, mh - 1)};
  const bool neutral = gray[0] && gray[1] && gray[2] && gray[3];
  // The corners choose among three treatments. Four gray ones mean a neutral background, faded
  // only around the mouth opening. With none gray, the lip thickness ratio is fitted first and the
  // fade follows the lip mask. One to three gray ones skip the fitting but use that same fade.
  if (!gray[0] && !gray[1] && !gray[2] && !gray[3]) {
    const int64_t mU = len(m[1], m[4]), mL = len(m[3], m[5]), fU = len(six[1], six[4]), fL = len(six[3], six[5]);
    // Compares upper to lower thickness in model and face by cross multiplication, then shortens
    // whichever model lip is relatively too thick, so the moved point goes inwards. With mU = 10,
    // mL = 20 and fU = fL = 10, 100 <= 200 holds and a bottom point 20 below m[5] moves to 20 *
    // 100 / 10 / 20 = 10 below it.
    if (mU * fL <= mL * fU && fU != 0) {
      if (mL != 0) {
        m[3].x = static_cast<int32_t>(m[5].x + (m[3].x - m[5].x) * (mU * fL) / fU / mL);
        m[3].y = static_cast<int32_t>(m[5].y + (m[3].y - m[5].y) * (mU * fL) / fU / mL);
      }
    } else if (fL != 0 && mU != 0) {
      m[1].x = static_cast<int32_t>(m[4].x + (m[1].x - m[4].x) * (mL * fU) / fL / mU);
      m[1].y = static_cast<int32_t>(m[4].y + (m[1].y - m[4].y) * (mL * fU) / fL / mU);
    }
  }
  InteriorImg W{};
  Point tl{};
  int32_t rc = vfmDeformation(hMem, &M, &W, &tl, m, six, 6, 128, 0);
  // The copy is freed before rc is tested, so both paths drop it. From here on, W must be released
  // on every exit.
  MMemFree(hMem, copy);
  if (rc != 0) {
    vfmImgRelease(hMem, &W);
    return rc;
  }
  const Rect wr{tl.x, tl.y, tl.x + W.i32Width, tl.y + W.i32Height};
  // Neither this accessor nor lipAt checks bounds: x and y are image coordinates that must lie
  // inside wr here and inside the mask's rectangle there.
  auto wpx = [&](int32_t x, int32_t y) { return W.ppu8Plane[0] + static_cast<intptr_t>(y - tl.y) * W.pi32Pitch[0] + 3 * (x - tl.x); };
  auto lipAt = [&](int32_t x, int32_t y) {
    return lipMask->pData[static_cast<intptr_t>(y - lipMask->rcMask.top) * lipMask->lPitch + (x - lipMask->rcMask.left)];
  };
  Rect R;
  vfmRectIntersect(&R, &wr, &lipMask->rcMask);
  if (neutral) {
    if (R.left < R.right && R.top < R.bottom) {
      AreaMask A{}, B{}, C{};
      rc = vfmAreaMaskCreate(hMem, &A, &R);
      if (rc == 0) rc = vfmAreaMaskCreate(hMem, &B, &R);
      if (rc == 0) rc = vfmAreaMaskCreate(hMem, &C, &R);
      if (rc == 0) {
        vfmAreaMaskSet(&A, 0);
        vfmAreaMaskCpy(lipMask, &B);
        vfmAreaMaskSet(&C, 255);
        for (int32_t y = R.top; y < R.bottom; ++y)
          for (int32_t x = R.left; x < R.right; ++x) {
            const uint8_t* p = wpx(x, y);
            // A marks where the warped texture has real colour; a tolerance of 2 lets near-gray
            // pixels count as background.
            if (std::abs(p[0] - 128) > 2 || std::abs(p[1] - 128) > 2 || std::abs(p[2] - 128) > 2)
              A.pData[static_cast<intptr_t>(y - R.top) * A.lPitch + (x - R.left)] = 255;
          }
        ImgMask a, b, c;
        vfmAreaMask2Mask(&a, &A);
        vfmAreaMask2Mask(&b, &B);
        vfmAreaMask2Mask(&c, &C);
        const Point s{(six[4].x + six[5].x) / 2 - R.left, (six[4].y + six[5].y) / 2 - R.top};
        // Starting between the inner lip points, the fill copies mask values below 85 into C,
        // which is 255 elsewhere. The limit fits the tripling below: 84 gives 252 and 85 gives
        // 255, so the fade meets full strength without a step. The seed is relative to R, like the
        // masks.
        vfmMaskFillBySeedEx(hMem, &b, &c, nullptr, &a, s.x, s.y, vfmfunIsLess, 85, vfmfunSetSrc, 0);
        Rect Ri = R;
        Ri.left = std::max(Ri.left, 0);
        Ri.top = std::max(Ri.top, 0);
        Ri.right = std::min(Ri.right, img->i32Width);
        Ri.bottom = std::min(Ri.bottom, img->i32Height);
        for (int32_t y = Ri.top; y < Ri.bottom; ++y)
          for (int32_t x = Ri.left; x < Ri.right; ++x) {
            // The loop runs over the part of R inside the image, but C is still indexed from R's
            // own corner.
            const int32_t al = std::min(3 * C.pData[static_cast<intptr_t>(y - R.top) * C.lPitch + (x - R.left)], 255);
            uint8_t* p = wpx(x, y);
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(mixGray(p[k], al));
          }
      }
      vfmAreaMaskRelease(hMem, &A);
      vfmAreaMaskRelease(hMem, &B);
      vfmAreaMaskRelease(hMem, &C);
      if (rc != 0) {
        vfmImgRelease(hMem, &W);
        return rc;
      }
    }
  } else {
    Rect Ri = R;
    Ri.left = std::max(Ri.left, 0);
    Ri.top = std::max(Ri.top, 0);
    Ri.right = std::min(Ri.right, img->i32Width);
    Ri.bottom = std::min(Ri.bottom, img->i32Height);
    for (int32_t y = wr.top; y < wr.bottom; ++y)
      for (int32_t x = wr.left; x < wr.right; ++x) {
        uint8_t* p = wpx(x, y);
        const bool inside = x >= Ri.left && x < Ri.right && y >= Ri.top && y < Ri.bottom;
        const int32_t al = inside ? std::min(3 * lipAt(x, y), 255) : 0;
        // An opaque texture would show its whole rectangle, so everything outside the mask becomes
        // 128. Inside, mask 40 gives weight 120 and turns 200 into 161. Testing inside first also
        // keeps lipAt within the mask.
        for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(inside ? mixGray(p[k], al) : 128);
      }
  }
  if (((img->u32PixelFormat >> 20) & 0xF) == 2) {
    // The start rounds up to even and the end down, so a YUYV pair is never split: 21 to 83
    // becomes 22 to 82.
    const int32_t x0 = (std::max(wr.left, 0) + 1) & ~1, x1 = std::min(wr.right, img->i32Width) & ~1;
    const int32_t y0 = (std::max(wr.top, 0) + 1) & ~1, y1 = std::min(wr.bottom, img->i32Height) & ~1;
    const bool yuyv = img->u32PixelFormat == VFM_IMG_YUYV;
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; x += yuyv ? 2 : 1) {
        const int32_t n = yuyv ? 2 : 1;
        // Results wait here until the whole pair is computed, because the two pixels share chroma
        // and the second must still read the original.
        int32_t outY[2], outU[2], outV[2];
        for (int32_t k = 0; k < n; ++k) {
          const uint32_t yuvw = vfmImgGetPixel(img, x + k, y);
          const int32_t Y = (yuvw >> 16) & 0xFF;
          const uint32_t rgb = vfmYUV2RGB(yuvw);
          const uint8_t* t = wpx(x + k, y);  // B, G, R
          const int32_t ch[3] = {static_cast<int32_t>((rgb >> 16) & 0xFF), static_cast<int32_t>((rgb >> 8) & 0xFF),
                                 static_cast<int32_t>(rgb & 0xFF)};
          const int32_t tm[3] = {t[2], t[1], t[0]};
          // Brighter pixels take more tattoo. At S = 204 and Y = 255 the weight is 406, so 256 - w
          // turns negative and the sum can leave 0 to 255, hence the clamp.
          const int64_t w = (static_cast<int64_t>(S) * Y) >> 7;
          int32_t o[3];
          for (int c = 0; c < 3; ++c) {
            const int64_t sum = w * hardLight(ch[c], tm[c]) + (256 - w) * ch[c];
            // YUYV rounds down and the others round to nearest: a sum of 384 gives 1 or 2.
            o[c] = std::clamp(yuyv ? static_cast<int32_t>(sum >> 8) : roundDiv256(sum), 0, 255);
          }
          const uint32_t yuv = vfmRGB2YUV(static_cast<uint32_t>(o[0]) << 16 | static_cast<uint32_t>(o[1]) << 8 |
                                          static_cast<uint32_t>(o[2]));
          outY[k] = (yuv >> 16) & 0xFF;
          outU[k] = (yuv >> 8) & 0xFF;
          outV[k] = yuv & 0xFF;
        }
        if (yuyv) {
          uint8_t* q = img->ppu8Plane[0] + static_cast<intptr_t>(y) * img->pi32Pitch[0] + 2 * x;
          q[0] = static_cast<uint8_t>(outY[0]);
          q[2] = static_cast<uint8_t>(outY[1]);
          q[1] = static_cast<uint8_t>((outU[0] + outU[1]) >> 1);
          q[3] = static_cast<uint8_t>((outV[0] + outV[1]) >> 1);
        } else {
          vfmImgSetPixel(img, x, y, static_cast<uint32_t>(outY[0] << 16 | outU[0] << 8 | outV[0]));
        }
      }
  }
  vfmImgRelease(hMem, &W);
  return VFM_OK;
}

int32_t VFM_LipTattoos(void* h, const VSVL_OFFSCREEN* image) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || image == nullptr || !vfmFrameReadable(image)) return VFM_ERR_ARG;
  if (e->lipMode == 0) return VFM_ERR_NOPTS;
  if (e->lipTattooIntensity < 1) return VFM_OK;
  InteriorImg img;
  ModelImage model;
  vfmEffectInputs(image, &e->lipTattooModel, &img, &model);
  int32_t rc = VFM_GetLipMask(h, nullptr);
  if (rc != 0) return rc;
  Point six[6];
  rc = vfmTuneLipPtsToSix(e->lipPts14, e->lipPts, e->lipMode, &e->lipCurveOuterF, &e->lipCurveInnerF, six);
  if (rc != 0) return rc;
  // The mask may still reach past the frame here; vfmLipTattoos intersects it with the image
  // itself.
  return vfmLipTattoos(e->memMgr, &img, six, &model, &e->lipMask, e->lipTattooIntensity);
}

// Reads only p[0] to p[3], so the four points of mode 1 are enough. The two triangles share the
// corners but stretch differently, so the area must cover both mapped rectangles.
int32_t vfmLipArea(const ModelImage* model, const Point* p, Rect* area) {
  if (model == nullptr || model->img.u32PixelFormat == 0) return VFM_ERR_MODEL_UNSET;
  if (model->lKeyPtsNum != 6 || model->pKeyPts == nullptr) return VFM_ERR_KEYPTS;
  const Point* m = model->pKeyPts;
  const Rect r{0, 0, model->img.i32Width, model->img.i32Height};
  const Point s1[3] = {m[0], m[1], m[2]}, d1[3] = {p[0], p[1], p[2]};
  const Point s2[3] = {m[0], m[3], m[2]}, d2[3] = {p[0], p[3], p[2]};
  Rect a, b;
  vfmDeformRectByThreePts(&a, &r, s1, d1);
  vfmDeformRectByThreePts(&b, &r, s2, d2);
  vfmRectUnion(area, &a, &b);
  return VFM_OK;
}

int32_t VFM_GetLipArea(void* h, Rect* area) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || area == nullptr) return VFM_ERR_ARG;
  if (e->lipMode == 0) return VFM_ERR_NOPTS;
  return vfmLipArea(&e->lipModel, e->lipPts, area);
}

}  // extern "C"
