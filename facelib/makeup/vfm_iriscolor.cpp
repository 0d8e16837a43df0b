// Iris colour and contact lens. Both walk the image box of each iris in chroma pairs,
// map each pixel into eye space and weight it by the iris mask there.
#include "vfm_iriscolor.h"

#include <algorithm>
#include <cstring>

#include "vfm_eyespace.h"
#include "vfm_format.h"
#include "vfm_image.h"
#include "vfm_iris.h"
#include "vfm_irisdetect.h"
#include "vfm_resample.h"
#include "vfm_settings.h"

namespace {

// Recolours both irises of a frame in place, with a tint shaped by a gray texture or with a colour
// lens image blended over them. The setters only store settings on the engine; VFM_IrisColor and
// VFM_ContactLen check their arguments, run the mask detection and then read the masks and eye
// transform from the engine. The tint first passes each iris through IrisToneMap and measures the
// white of the eye afterwards, while the lens path has no tone step. Both effects share boxOf for
// the geometry, walkBox for reading and writing pixels, and mix for blending.
constexpr const char* kNotice = "This software is provided as is, without warranty of any kind. All rights reserved.";
const ModuleVersion kIrisVersion = {1, 2, 0, 1, "Velmora_EyeColor_1.2.0.1", "09/11/2014", kNotice};
const ModuleVersion kLensVersion = {1, 2, 0, 1, "Velmora_ContactLen_1.2.0.1", "09/11/2014", kNotice};

MakeupEngine* eng(void* h) { return static_cast<MakeupEngine*>(h); }

bool yuvFamily(uint32_t f) { return ((f >> 20) & 0xF) == 2; }
bool subsampled(uint32_t f) { return yuvFamily(f) && (f >> 29) != 0; }

// Returns -1 outside the rectangle or without data, so callers can tell "not covered" from a mask
// value of 0. Rows are padded to a multiple of 4 bytes: a width of 30 has a stride of 32.
int32_t maskAt(const VfmIrisMask& m, Point p) {
  const int32_t w = m.rc.right - m.rc.left;
  if (m.pData == nullptr || p.x < m.rc.left || p.x >= m.rc.right || p.y < m.rc.top || p.y >= m.rc.bottom) return -1;
  return m.pData[static_cast<intptr_t>(p.y - m.rc.top) * ((w + 3) & ~3) + (p.x - m.rc.left)];
}

// The image box of one iris.
struct Box {
  int32_t W, H, cx, cy, hw, hh;
  // Squared half diagonal, so the squared distance from the centre reaches R2 only near the box
  // corners.
  int64_t R2;
};

Box boxOf(const VfmIrisMask& m, const VfmEyeTransform& xf) {
  Box b{};
  // 16.16 fixed point, rounded to nearest: an invZoom of 98304 (1.5) and a width of 21 give 31.5,
  // stored as 32. The 64-bit product avoids overflow.
  b.W = static_cast<int32_t>((static_cast<int64_t>(xf.invZoom) * (m.rc.right - m.rc.left) + 32768) >> 16);
  b.H = static_cast<int32_t>((static_cast<int64_t>(xf.invZoom) * (m.rc.bottom - m.rc.top) + 32768) >> 16);
  Point c;
  vfmPos_Mask2Img(&c, (m.rc.left + m.rc.right) / 2, (m.rc.top + m.rc.bottom) / 2, &xf);
  b.cx = c.x;
  b.cy = c.y;
  b.hw = b.W / 2;
  b.hh = b.H / 2;
  b.R2 = static_cast<int64_t>(b.hw) * b.hw + static_cast<int64_t>(b.hh) * b.hh;
  return b;
}

// Walks the box in pixel pairs (single pixels for full-resolution layouts); `pixel`
// returns the new (Y, U, V) of one pixel or false to keep it.
template <typename F>
void walkBox(InteriorImg* img, const Box& b, const VfmIrisMask& m, const VfmEyeTransform& xf, F pixel) {
  const bool pairs = subsampled(img->u32PixelFormat);
  // Rounding down to even keeps the pairs aligned with the shared chroma samples. The walk can
  // therefore start one pixel left of or above the box, so `pixel` must accept box coordinates of
  // -1.
  const int32_t y0 = (b.cy - b.hh) & ~1, x0 = (b.cx - b.hw) & ~1;
  for (int32_t y = y0; y < y0 + b.H; ++y) {
    if (y < 0 || y >= img->i32Height) continue;
    for (int32_t x = x0; x < x0 + b.W - 1; x += pairs ? 2 : 1) {
      int32_t ny[2], nu[2], nv[2], n = 0;
      bool any = false;
      for (int32_t k = 0; k < (pairs ? 2 : 1); ++k) {
        const int32_t px = x + k;
        if (px < 0 || px >= img->i32Width) continue;
        const uint32_t w = vfmImgGetPixel(img, px, y);
        int32_t Y = (w >> 16) & 0xFF, U = (w >> 8) & 0xFF, V = w & 0xFF;
        Point e;
        vfmPos_Img2Mask(&e, px, y, &xf);
        const int32_t mv = maskAt(m, e);
        if (mv >= 0) {
          const int64_t dx = px - b.cx, dy = y - b.cy;
          // `|=` does not short-circuit, so the second pixel of a pair is still computed after the
          // first has returned true.
          any |= pixel(px - (b.cx - b.hw), y - (b.cy - b.hh), dx * dx + dy * dy, mv, Y, U, V);
        }
        // Results are packed by n, not k: when one half of a pair lies off the frame, the other
        // half sits at index 0 and its chroma is used alone.
        ny[n] = Y;
        nu[n] = U;
        nv[n] = V;
        ++n;
      }
      if (!any || n == 0) continue;
      // Both pixels are written with the same averaged chroma, so the second write cannot undo the
      // first. A pixel whose callback returned false still contributes its old chroma if its
      // partner changed.
      const int32_t U = n == 2 ? (nu[0] + nu[1]) / 2 : nu[0], V = n == 2 ? (nv[0] + nv[1]) / 2 : nv[0];
      for (int32_t k = 0, i = 0; k < (pairs ? 2 : 1); ++k) {
        const int32_t px = x + k;
        if (px < 0 || px >= img->i32Width) continue;
        vfmImgSetPixel(img, px, y, static_cast<uint32_t>(ny[i] << 16 | U << 8 | V));
        ++i;
      }
    }
  }
}

// Blends c toward t by a/256 with rounding: a = 0 returns c and a = 256 returns t. For c = 100, a
// = 64, t = 200 the result is 125.
int32_t mix(int32_t c, int32_t a, int32_t t) { return std::clamp((c * (256 - a) + 128 + a * t) >> 8, 0, 255); }

int32_t irisColourBoth(MakeupEngine* e, InteriorImg* img, const ModelImage& model, uint32_t colour, int32_t intensity) {
  if (intensity < 1) return VFM_OK;
  if (e->pBothIrisMask == nullptr) return VFM_ERR_ARG;
  if (model.img.u32PixelFormat == 0) return VFM_ERR_MODEL_UNSET;
  for (int i = 0; i < 2; ++i) {
    const int32_t rc = IrisToneMap(e->memMgr, img, &e->pBothIrisMask[i], &e->eyeXform);
    if (rc != 0) return rc;
  }
  // Has to follow the tone curves, because the strength is derived from the luma they leave
  // behind.
  const int32_t L = ComputeLumWhiteBoth(img, e->pBothIrisMask, &e->eyeXform);
  // By now the tone curves are already in the frame, so this error does not mean an untouched
  // image. The unset-model check above returns before any change.
  if (model.img.u32PixelFormat != VFM_IMG_GRAY) return VFM_ERR_MODEL_IRIS;
  const int32_t k = vfmIrisColorStrength(intensity, L);
  const uint32_t c = vfmBGR2YUV(colour);
  const int32_t Yc = (c >> 16) & 0xFF, Uc = (c >> 8) & 0xFF, Vc = c & 0xFF;
  for (int eye = 0; eye < 2; ++eye) {
    const VfmIrisMask& m = e->pBothIrisMask[eye];
    const Box b = boxOf(m, e->eyeXform);
    if (b.W < 1 || b.H < 1) continue;
    InteriorImg g{};
    int32_t rc = vfmImgCreate(e->memMgr, &g, VFM_IMG_GRAY, b.W, b.H);
    if (rc != 0) return rc;
    vfmImgResize(&model.img, &g, 0);
    // The second eye gets the texture mirrored. Only b.W bytes of each row are reversed, which
    // leaves the row padding out of the picture.
    if (eye == 1)
      for (int32_t y = 0; y < b.H; ++y) std::reverse(g.ppu8Plane[0] + y * g.pi32Pitch[0], g.ppu8Plane[0] + y * g.pi32Pitch[0] + b.W);
    walkBox(img, b, m, e->eyeXform, [&](int32_t bx, int32_t by, int64_t d2, int32_t mv, int32_t& Y, int32_t& U, int32_t& V) {
      const int32_t gv = bx >= 0 && by >= 0 && bx < b.W && by < b.H ? g.ppu8Plane[0][by * g.pi32Pitch[0] + bx] : 255;
      // Dark texture takes more of the colour: Y = 80, gv = 56, Yc = 100 gives (20480 + 128 +
      // 20000) >> 8 = 158. The chroma targets likewise run from the colour at gv = 0 to nearly
      // neutral 128 at gv = 255.
      const int32_t T = std::min(255, (256 * Y + 128 + (256 - gv) * Yc) >> 8);
      const int32_t Ut = (128 * gv + 128 + (256 - gv) * Uc) >> 8, Vt = (128 * gv + 128 + (256 - gv) * Vc) >> 8;
      // The weight halves from the centre to the corner: with k = 180, mv = 255, R2 = 200 it is
      // 179 at d2 = 0 and 89 at d2 = 200. The divisor is not zero, since a box one pixel wide is
      // never walked and a wider one has hw of at least 1.
      const int32_t a = static_cast<int32_t>((k * ((b.R2 * mv) / (d2 + b.R2))) / 256);
      Y = mix(Y, a, T);
      U = mix(U, a, Ut);
      V = mix(V, a, Vt);
      return true;
    });
    vfmImgRelease(e->memMgr, &g);
  }
  return VFM_OK;
}

int32_t lensBoth(MakeupEngine* e, InteriorImg* img, const ModelImage& model, int32_t intensity, int32_t flag) {
  // s serves only as a gate: intensity 1 becomes 6 / 8 = 0 and succeeds without looking at the
  // model.
  const int32_t s = vfmBoundedIntensity(intensity) * 6 / 8;
  if (s < 1) return VFM_OK;
  if (e->pBothIrisMask == nullptr) return VFM_ERR_ARG;
  if (model.img.u32PixelFormat == 0) return VFM_ERR_MODEL_UNSET;
  const int32_t L = ComputeLumWhiteBoth(img, e->pBothIrisMask, &e->eyeXform);
  if ((model.img.u32PixelFormat & 0xF) != 3) return VFM_ERR_MODEL_IRIS;
  const int32_t k = vfmContactLensStrength(intensity, L);
  for (int eye = 0; eye < 2; ++eye) {
    const VfmIrisMask& m = e->pBothIrisMask[eye];
    const Box b = boxOf(m, e->eyeXform);
    if (b.W < 1 || b.H < 1) continue;
    InteriorImg lens{};
    int32_t rc = vfmImgCreate(e->memMgr, &lens, VFM_IMG_BGR, b.W, b.H);
    if (rc != 0) return rc;
    vfmImgResize(&model.img, &lens, 0);
    rc = vfmRotateImg(e->memMgr, &lens, e->eyeXform.sin, e->eyeXform.cos, 0xFFFFFF);
    // The lens image is owned here and must be released on this path too. If the second eye fails,
    // the first has already been drawn.
    if (rc != 0) {
      vfmImgRelease(e->memMgr, &lens);
      return rc;
    }
    // Doubled, so full weight is reached from k = 128; the cap keeps mix between its two inputs.
    const int32_t a0 = std::min(2 * k, 256);
    walkBox(img, b, m, e->eyeXform, [&](int32_t bx, int32_t by, int64_t d2, int32_t mv, int32_t& Y, int32_t& U, int32_t& V) {
      if (bx < 0 || by < 0 || bx >= b.W || by >= b.H) return false;
      const uint8_t* p = lens.ppu8Plane[0] + by * lens.pi32Pitch[0] + 3 * bx;
      const uint32_t yuv = vfmBGR2YUV(static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]);
      const int32_t Yl = (yuv >> 16) & 0xFF, Ul = (yuv >> 8) & 0xFF, Vl = yuv & 0xFF;
      const int32_t a = a0 * mv / 256;
      int64_t Yt = Yl;
      // With flag 0 the lens luma grows with the squared distance and is quartered inside half the
      // radius. For R2 = 200 and Yl = 160, d2 = 100 gives 80, while d2 = 40 gives 32 and then 8. A
      // non-zero flag uses the lens luma as it is.
      if (!flag) {
        Yt = b.R2 > 0 ? d2 * Yl / b.R2 : Yl;
        if (d2 < b.R2 / 4) Yt /= 4;
      }
      Y = mix(Y, a, static_cast<int32_t>(std::min<int64_t>(Yt, 255)));
      U = mix(U, a, Ul);
      V = mix(V, a, Vl);
      return true;
    });
    vfmImgRelease(e->memMgr, &lens);
  }
  return VFM_OK;
}

}  // namespace

extern "C" {

// Brighter eye whites strengthen the effect: intensity 50 with L = 200 gives 50 * 228 / 100 = 114.
int32_t vfmIrisColorStrength(int32_t intensity, int32_t L) {
  return std::min(180, vfmBoundedIntensity(intensity) * (L / 2 + 128) / 100);
}
// The intensity is cut to 6/8 in integers before scaling: 50 becomes 37, and with L = 200 the
// result is 37 * 228 / 100 = 84.
int32_t vfmContactLensStrength(int32_t intensity, int32_t L) {
  return std::min(256, (vfmBoundedIntensity(intensity) * 6 / 8) * (L / 2 + 128) / 100);
}

// Builds a luma curve from the histogram of the iris's central disc and applies it under the whole
// mask, leaving chroma alone. An iris with no sample inside the frame returns VFM_OK with the
// image unchanged.
int32_t IrisToneMap(MMemMgr hMem, InteriorImg* img, const VfmIrisMask* mask, const VfmEyeTransform* xf) {
  if (!yuvFamily(img->u32PixelFormat)) return VFM_ERR_FORMAT;
  const Rect& rc = mask->rc;
  const int32_t w = rc.right - rc.left, h = rc.bottom - rc.top, r = 7 * w / 20;
  auto* hist = static_cast<int64_t*>(MMemAlloc(hMem, 256 * sizeof(int64_t)));
  auto* curve = static_cast<int64_t*>(MMemAlloc(hMem, 256 * sizeof(int64_t)));
  if (hist == nullptr || curve == nullptr) {
    if (hist) MMemFree(hMem, hist);
    if (curve) MMemFree(hMem, curve);
    return VFM_ERR_NOMEM;
  }
  std::memset(hist, 0, 256 * sizeof(int64_t));
  int64_t n = 0, sum = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int64_t dx = x - w / 2, dy = y - h / 2;
      if (dx * dx + dy * dy >= static_cast<int64_t>(r) * r) continue;
      Point p;
      vfmPos_Mask2Img(&p, rc.left + x, rc.top + y, xf);
      if (p.x < 0 || p.y < 0 || p.x >= img->i32Width || p.y >= img->i32Height) continue;
      const int32_t Y = vfmImgGetY(img, p.x, p.y);
      ++hist[Y];
      ++n;
      sum += Y;
    }
  if (n > 0) {
    const int64_t mu = sum / n;
    // Splits the histogram into dark, middle and bright bands around the mean. For mu = 100, t =
    // 45 and h1 = 153, so lo = 45 and hi = 153.
    const int64_t t = (931 * mu + 1024) >> 11, h1 = (1567 * mu) >> 10;
    int64_t lo, h2;
    if (mu <= 25) {
      lo = std::min<int64_t>(t, 10);
      h2 = mu + 15;
    } else {
      lo = std::min(t, mu - 15);
      h2 = mu > 104 ? 120 : mu + 15;
    }
    const int64_t hi = std::min<int64_t>(std::max(h1, h2), 512);
    // Mean level of the half-open band [a, b), clipped to the table; an empty band yields dflt
    // instead of dividing by zero. hi can exceed 255 for a bright iris, which leaves the bright
    // band empty.
    auto meanOf = [&](int64_t a, int64_t b, int64_t dflt) {
      int64_t c = 0, s = 0;
      for (int64_t i = std::max<int64_t>(a, 0); i < std::min<int64_t>(b, 256); ++i) {
        c += hist[i];
        s += i * hist[i];
      }
      return c > 0 ? s / c : dflt;
    };
    const int64_t D = lo <= 0 ? std::clamp<int64_t>(lo - 15, 0, 255) : meanOf(0, lo, std::clamp<int64_t>(lo - 15, 0, 255));
    const int64_t Mm = meanOf(lo, hi, mu), Bm = meanOf(hi, 256, std::clamp<int64_t>(hi + 20, 0, 255));
    const int64_t M = std::max<int64_t>(Mm, 100), B = std::max<int64_t>(std::clamp<int64_t>((1178 * Bm) >> 10, 0, 255), 120);
    const int64_t X4 = std::max<int64_t>((B + 200) >> 1, 150), Y4 = (X4 + 220) >> 1;
    // Curve knots: shadows are halved, the middle is pulled down, B stays and X4 is lifted to Y4.
    // A flat iris of 100 gives kx = 0, 30, 100, 199, 199, 209, 245, 255 and ky = 0, 15, 57, 199,
    // 209, 220, 250, 255.
    const int64_t kx[8] = {0, D, M, B, X4, Y4, 245, 255}, ky[8] = {0, D >> 1, (M + (D >> 1)) >> 1, B, Y4, 220, 250, 255};
    int64_t s[8];
    // Slopes are scaled by 1024. Knots can coincide, as the two at 199 do for a flat 100, hence
    // the minimum divisor of 1.
    auto slope = [&](int a, int b) { return (ky[b] - ky[a]) * 1024 / std::max<int64_t>(kx[b] - kx[a], 1); };
    s[0] = slope(0, 1);
    s[7] = slope(6, 7);
    for (int k = 1; k <= 6; ++k) s[k] = slope(k - 1, k + 1);
    curve[0] = 0;
    // Sums slopes interpolated between knots, so the curve follows the knots without having to
    // pass through them exactly.
    for (int64_t i = 1; i < 256; ++i) {
      int j = 0;
      while (j < 7 && kx[j] < i) ++j;
      int64_t inc;
      if (kx[j] == i || j == 0) {
        inc = s[j];
      } else {
        const int64_t span = kx[j] - kx[j - 1];
        inc = span > 0 ? (s[j - 1] * (kx[j] - i) + s[j] * (i - kx[j - 1])) / span : s[j - 1];
      }
      curve[i] = curve[i - 1] + inc;
    }
    // A separate array is needed because the 1-2-1 smoothing reads the unsmoothed left neighbour
    // after that curve entry has been overwritten.
    int64_t c[256];
    for (int i = 0; i < 256; ++i) c[i] = std::clamp<int64_t>((curve[i] + 512) >> 10, 0, 255);
    for (int i = 0; i < 255; ++i) curve[i] = (c[i == 0 ? 0 : i - 1] + 2 * c[i] + c[i + 1]) >> 2;
    curve[255] = 254;
    Rect ir;
    vfmRect_Mask2Img(&ir, &rc, xf);
    // Walks image pixels and maps them back to the mask, so each pixel is adjusted once; going
    // from mask to image could leave gaps or apply the curve twice.
    for (int32_t y = std::max(ir.top, 0); y < std::min(ir.bottom, img->i32Height); ++y)
      for (int32_t x = std::max(ir.left, 0); x < std::min(ir.right, img->i32Width); ++x) {
        Point e;
        vfmPos_Img2Mask(&e, x, y, xf);
        const int32_t m = maskAt(*mask, e);
        if (m <= 0) continue;
        const uint32_t p = vfmImgGetPixel(img, x, y);
        const int64_t Y = (p >> 16) & 0xFF;
        // For Y = 100, a curve value of 60 and m = 128 this gives (12800 + 7680) / 256 = 80.
        const int64_t nY = (Y * (256 - m) + curve[Y] * m) / 256;
        vfmImgSetPixel(img, x, y, (static_cast<uint32_t>(nY) << 16) | (p & 0xFFFF));
      }
  }
  MMemFree(hMem, hist);
  MMemFree(hMem, curve);
  return VFM_OK;
}

// Stored unbounded; the strength functions limit the value when an effect runs.
int32_t VFM_SetIrisIntensity(void* h, int32_t v) {
  if (h == nullptr) return VFM_ERR_ARG;
  eng(h)->irisIntensity = v;
  return VFM_OK;
}
int32_t VFM_SetIrisColor(void* h, uint32_t c) {
  if (h == nullptr) return VFM_ERR_ARG;
  eng(h)->irisColor = c;
  return VFM_OK;
}
int32_t VFM_SetIrisModel(void* h, const ModelImage* m) {
  if (h == nullptr || m == nullptr) return VFM_ERR_ARG;
  vfmStoreModel(&eng(h)->irisModel, m);
  return VFM_OK;
}
int32_t VFM_SetContactLenIntensity(void* h, int32_t v) {
  if (h == nullptr) return VFM_ERR_ARG;
  eng(h)->contactLensIntensity = v;
  return VFM_OK;
}
int32_t VFM_SetLenModel(void* h, const ModelImage* m, int32_t flag) {
  if (h == nullptr || m == nullptr) return VFM_ERR_ARG;
  vfmStoreModel(&eng(h)->contactLensModel, m);
  eng(h)->contactLensFlag = flag;
  return VFM_OK;
}

int32_t VFM_IrisColor(void* h, const VSVL_OFFSCREEN* image) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || image == nullptr || !vfmFrameReadable(image)) return VFM_ERR_ARG;
  if (e->irisIntensity < 1) return VFM_OK;
  // The null outputs are fine here because the masks are read from the engine afterwards.
  // Intensity is tested first, so a disabled effect costs no detection.
  int32_t rc = VFM_IrisMaskDetect(h, nullptr, nullptr);
  if (rc != 0) return rc;
  InteriorImg img;
  ModelImage model;
  vfmEffectInputs(image, &e->irisModel, &img, &model);
  return irisColourBoth(e, &img, model, e->irisColor, e->irisIntensity);
}

int32_t VFM_ContactLen(void* h, const VSVL_OFFSCREEN* image) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || image == nullptr || !vfmFrameReadable(image)) return VFM_ERR_ARG;
  // Intensity 1 passes this test and runs detection, then lensBoth returns VFM_OK without drawing.
  if (e->contactLensIntensity < 1) return VFM_OK;
  int32_t rc = VFM_IrisMaskDetect(h, nullptr, nullptr);
  if (rc != 0) return rc;
  InteriorImg img;
  ModelImage model;
  vfmEffectInputs(image, &e->contactLensModel, &img, &model);
  return lensBoth(e, &img, model, e->contactLensIntensity, e->contactLensFlag);
}

// Points to a static constant, valid for the life of the program and not to be freed by the
// caller.
const ModuleVersion* VFM_GetIrisColorVersion(void) { return &kIrisVersion; }
const ModuleVersion* VFM_GetContactLenVersion(void) { return &kLensVersion; }

}  // extern "C"
