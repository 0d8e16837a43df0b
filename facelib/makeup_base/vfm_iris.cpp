// Iris data of the makeup effects: per eye, the eye region is sampled into eye space
// (the per-layout samplers for the common frame layouts, pixel reads for the other
// YUV codes), its three colour channels are stretched to their 10 % .. 90 % levels,
// and around each iris circle two candidate masks (darkness and colour) are scored,
// stretched and the stronger one kept.
#include "vfm_iris.h"

#include <algorithm>
#include <cstdlib>

#include "vfm_eyespace.h"
#include "vfm_format.h"
#include "vfm_format_bits.h"
#include "vfm_image.h"
#include "vfm_iris_rows.h"
#include "vfm_yuv7.h"

using namespace vfm;

namespace {

constexpr int32_t kHistBins = 256;

template <typename T>
T* allocZeroed(MMemMgr hMem, size_t count) {
  const size_t bytes = count * sizeof(T);
  if (bytes == 0 || bytes > 0xFFFFFFFFu) return nullptr;
  void* p = MMemAlloc(hMem, static_cast<uint32_t>(bytes));
  if (p != nullptr) MMemSet(p, 0, static_cast<uint32_t>(bytes));
  return static_cast<T*>(p);
}

inline int32_t width(const Rect& r) { return r.right - r.left; }
inline int32_t height(const Rect& r) { return r.bottom - r.top; }

Rect intersect(const Rect& a, const Rect& b) {
  return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

bool inImage(const InteriorImg* img, const Point& p) {
  return p.x >= 0 && p.y >= 0 && p.x < img->i32Width && p.y < img->i32Height;
}

// Percentile levels of one 256-bin histogram over n counted samples: low is the last
// level below 10 % of the mass, high the last level from 10 % up to below 90 %.
struct Levels {
  int32_t low = 0, high = 255;
};

Levels percentileLevels(const uint32_t* hist, int64_t n) {
  Levels l;
  int64_t count = 0;
  for (int32_t i = 0; i < kHistBins; ++i) {
    count += hist[i];
    if (10 * count < n) l.low = i;
    if (n <= 10 * count && 10 * count < 9 * n) l.high = i;
  }
  return l;
}

// Stretch table: ((i - low) * gain) >> 10, clamped to a byte.
void stretchTable(uint8_t* lut, int32_t low, int32_t gain) {
  for (int32_t i = 0; i < kHistBins; ++i) lut[i] = static_cast<uint8_t>(clamp255(((i - low) * gain) >> 10));
}

// Reads the luma and chroma of image pixel p: the chroma of the pair (or 2 x 2 block)
// that covers it in the common layouts, the pixel's own value otherwise.
void readYuv(const InteriorImg* img, Yuv7 kind, Point p, int32_t* y, int32_t* u, int32_t* v) {
  if (kind == Yuv7::None) {
    const uint32_t px = vfmImgGetPixel(img, p.x, p.y);
    *y = static_cast<int32_t>((px >> 16) & 0xFF);
    *u = static_cast<int32_t>((px >> 8) & 0xFF);
    *v = static_cast<int32_t>(px & 0xFF);
    return;
  }
  const YuvPlaces pl = yuvPlaces(img, kind, p.x, p.y);
  *y = *pl.y;
  *u = *pl.u;
  *v = *pl.v;
}

inline bool isYuvCode(uint32_t code) { return colourFamily(code) == 2; }

// Generic eye sampler: every eye-space pixel of `rect` read at its image position.
void vfmEyeImgToRGB_Generic(const InteriorImg* img, const Rect* rect, uint32_t* out, uint32_t* hist,
                            const VfmEyeTransform* xf) {
  const int32_t w = width(*rect);
  for (int32_t y = rect->top; y < rect->bottom; ++y) {
    uint32_t* row = out + static_cast<intptr_t>(y - rect->top) * w;
    for (int32_t x = rect->left; x < rect->right; ++x) {
      Point p;
      vfmPos_Mask2Img(&p, x, y, xf);
      const uint32_t rgb = vfmYUV2RGB(vfmImgGetPixel(img, p.x, p.y));
      row[x - rect->left] = rgb;
      if (hist == nullptr) continue;
      ++hist[rgb & 0xFF];
      ++hist[256 + ((rgb >> 8) & 0xFF)];
      ++hist[512 + ((rgb >> 16) & 0xFF)];
    }
  }
}

// Samples rows of the eye region with the sampler of the image's layout; false when
// the format has none.
bool sampleRows(const InteriorImg* img, const Rect& band, uint32_t* out, uint32_t* hist, const VfmEyeTransform* xf) {
  if (band.top >= band.bottom) return true;
  switch (img->u32PixelFormat) {
    case VFM_IMG_YUYV:
      vfmEyeImgToRGB_YUYV(img->ppu8Plane[0], img->pi32Pitch[0], &band, out, hist, xf);
      return true;
    case VFM_IMG_Y1VY0U:
      vfmEyeImgToRGB_Y1VY0U(img->ppu8Plane[0], img->pi32Pitch[0], &band, out, hist, xf);
      return true;
    case VFM_IMG_YUV422PLANAR: vfmEyeImgToRGB_YUV422(img, &band, out, hist, xf); return true;
    case VFM_IMG_YUV422LP: vfmEyeImgToRGB_YUV422LP(img, &band, out, hist, xf); return true;
    case VFM_IMG_YUV420PLANAR: vfmEyeImgToRGB_YUV420(img, &band, out, hist, xf); return true;
    case VFM_IMG_YUV420LP: vfmEyeImgToRGB_YUV420LP(img, &band, out, hist, xf); return true;
    case VFM_IMG_YUV420VU: vfmEyeImgToRGB_YUV420_VUVU(img, &band, out, hist, xf); return true;
    default:
      if (!isYuvCode(img->u32PixelFormat)) return false;
      vfmEyeImgToRGB_Generic(img, &band, out, hist, xf);
      return true;
  }
}

// Stretches the three channels of the samples to their percentile levels.
int32_t stretchEyeLevels(uint32_t* rgb, size_t pixels, const uint32_t* hist, int64_t n) {
  Levels lv[3];
  for (int c = 0; c < 3; ++c) {
    lv[c] = percentileLevels(hist + c * kHistBins, n);
    if (lv[c].high <= lv[c].low) return VFM_ERR_EYE_LEVELS;
  }
  if (lv[0].high - lv[0].low < 16 && lv[1].high - lv[1].low < 16) return VFM_ERR_EYE_LEVELS;
  uint8_t lut[3][kHistBins];
  for (int c = 0; c < 3; ++c) stretchTable(lut[c], lv[c].low, 0x3FC00 / (lv[c].high - lv[c].low));
  for (size_t i = 0; i < pixels; ++i) {
    const uint32_t p = rgb[i];
    rgb[i] = static_cast<uint32_t>(lut[2][(p >> 16) & 0xFF]) << 16 | static_cast<uint32_t>(lut[1][(p >> 8) & 0xFF]) << 8 |
             lut[0][p & 0xFF];
  }
  return VFM_OK;
}

// One eye's data: the region, the eye-mask copy, the samples and their stretch.
int32_t vfmCreateEyeData(MMemMgr hMem, const InteriorImg* img, const Rect& eyeRect, const AreaMask* mask,
                         VfmEyeData* rec, const VfmEyeTransform* xf) {
  const bool hasMask = mask != nullptr && mask->pData != nullptr;
  Rect R = eyeRect;
  if (hasMask) {
    Rect m;
    vfmRect_Img2Mask(&m, &mask->rcMask, xf);
    R = intersect(R, m);
  }
  const int32_t w = width(R), h = height(R);
  if (w <= 0 || h <= 0) return VFM_ERR_EYE_REGION;
  Rect box;
  vfmRect_Mask2Img(&box, &R, xf);
  if (box.left >= box.right || box.top >= box.bottom || box.left < 0 || box.top < 0 || box.right > img->i32Width ||
      box.bottom > img->i32Height)
    return VFM_ERR_EYE_REGION;

  rec->rcEye = R;
  if (hasMask) {
    const int32_t pitch = align4(w);
    rec->pEyeMask = allocZeroed<uint8_t>(hMem, static_cast<size_t>(pitch) * h);
    if (rec->pEyeMask == nullptr) return VFM_ERR_NOMEM;
    const Rect& mr = mask->rcMask;
    for (int32_t y = R.top; y < R.bottom; ++y) {
      uint8_t* row = rec->pEyeMask + static_cast<intptr_t>(y - R.top) * pitch;
      for (int32_t x = R.left; x < R.right; ++x) {
        Point p;
        vfmPos_Mask2Img(&p, x, y, xf);
        if (p.x < mr.left || p.x >= mr.right || p.y < mr.top || p.y >= mr.bottom) continue;
        row[x - R.left] = mask->pData[static_cast<intptr_t>(p.y - mr.top) * mask->lPitch + (p.x - mr.left)];
      }
    }
  }
  rec->pRGB = allocZeroed<uint32_t>(hMem, static_cast<size_t>(align4(w)) * h);
  if (rec->pRGB == nullptr) return VFM_ERR_NOMEM;
  uint32_t* hist = allocZeroed<uint32_t>(hMem, 3 * kHistBins);
  if (hist == nullptr) return VFM_ERR_NOMEM;

  // The top and bottom bands (6/32 of the height each) are sampled but not counted.
  const int32_t b = (6 * h) / 32;
  const Rect bands[3] = {{R.left, R.top, R.right, R.top + b},
                         {R.left, R.top + b, R.right, R.bottom - b},
                         {R.left, R.bottom - b, R.right, R.bottom}};
  bool sampled = true;
  for (int i = 0; i < 3 && sampled; ++i)
    sampled = sampleRows(img, bands[i], rec->pRGB + static_cast<intptr_t>(bands[i].top - R.top) * w,
                         i == 1 ? hist : nullptr, xf);
  // A format without a sampler leaves the histograms empty, which has no spread.
  const int64_t n = static_cast<int64_t>(w) * (h - 2 * b);
  const int32_t res = stretchEyeLevels(rec->pRGB, static_cast<size_t>(w) * h, hist, n);
  MMemFree(hMem, hist);
  return res;
}

// Chroma magnitude of a pixel: the larger distance of U and V from neutral.
inline int32_t chromaMagnitude(int32_t u, int32_t v) { return std::max(std::abs(u - 128), std::abs(v - 128)); }

// The two candidate masks of one eye and their histograms.
struct IrisCandidates {
  MMemMgr hMem;
  uint8_t* dark = nullptr;    // brightness scores, stored in the record at once
  uint8_t* colour = nullptr;  // colour scores
  uint32_t* histDark = nullptr;
  uint32_t* histColour = nullptr;

  ~IrisCandidates() {
    MMemFree(hMem, colour);
    MMemFree(hMem, histDark);
    MMemFree(hMem, histColour);
  }
};

int32_t vfmCreateIrisMask(MMemMgr hMem, const InteriorImg* img, const VfmEyeData* eye, const VfmIrisCircle* c,
                          VfmIrisMask* m, const VfmEyeTransform* xf) {
  const Rect rc{c->x - c->r, c->y - c->r, c->x + c->r + 1, c->y + c->r + 1};
  const Rect R = intersect(eye->rcEye, rc);
  if (R.left >= R.right || R.top >= R.bottom) return VFM_ERR_IRIS_BOX;
  if (eye->pRGB == nullptr) return VFM_ERR_ARG;
  const Yuv7 kind = yuv7Of(img->u32PixelFormat);
  if (kind == Yuv7::None && !isYuvCode(img->u32PixelFormat)) return VFM_ERR_FORMAT;

  const int32_t pitch = align4(width(rc));
  const size_t bytes = static_cast<size_t>(pitch) * height(rc);
  IrisCandidates cand{hMem};
  cand.dark = allocZeroed<uint8_t>(hMem, bytes);
  if (cand.dark == nullptr) return VFM_ERR_NOMEM;
  m->pData = cand.dark;
  m->rc = rc;
  cand.colour = allocZeroed<uint8_t>(hMem, bytes);
  cand.histDark = allocZeroed<uint32_t>(hMem, kHistBins);
  cand.histColour = allocZeroed<uint32_t>(hMem, kHistBins);
  if (cand.colour == nullptr || cand.histDark == nullptr || cand.histColour == nullptr) return VFM_ERR_NOMEM;

  const int32_t eyeW = width(eye->rcEye), eyeMaskPitch = align4(eyeW);
  int64_t n = 0;
  for (int32_t y = R.top; y < R.bottom; ++y) {
    const intptr_t ey = y - eye->rcEye.top;
    for (int32_t x = R.left; x < R.right; ++x) {
      const intptr_t ex = x - eye->rcEye.left;
      if (eye->pEyeMask != nullptr && eye->pEyeMask[ey * eyeMaskPitch + ex] < 21) continue;
      Point p;
      vfmPos_Mask2Img(&p, x, y, xf);
      // The eye region was checked against the image when it was sampled; a record
      // from another frame size must still not read past this one.
      if (!inImage(img, p)) continue;
      ++n;
      int32_t luma, u, v, bright, col;
      readYuv(img, kind, p, &luma, &u, &v);
      vfmIrisPixelScore(eye->pRGB[ey * eyeW + ex], luma, chromaMagnitude(u, v), &bright, &col);
      const intptr_t at = static_cast<intptr_t>(y - rc.top) * pitch + (x - rc.left);
      cand.dark[at] = static_cast<uint8_t>(bright);
      cand.colour[at] = static_cast<uint8_t>(col);
      ++cand.histDark[bright];
      ++cand.histColour[col];
    }
  }

  const Levels lc = percentileLevels(cand.histColour, n);
  Levels ld = percentileLevels(cand.histDark, n);
  int32_t highB = lc.high;
  if (highB < 80) highB = (highB + 80) >> 1;
  if (ld.low < 60) ld.low = (ld.low + 60) >> 1;
  if (ld.high <= ld.low) ld.high = (ld.high + 60) >> 1;
  if (lc.low < highB && ld.low < ld.high) {
    uint8_t lutB[kHistBins], lutA[kHistBins];
    stretchTable(lutB, lc.low, 0x50000 / (highB - lc.low));
    stretchTable(lutA, ld.low, 0xB0000 / (ld.high - ld.low));
    for (int32_t i = 0; i < kHistBins; ++i) lutA[i] = static_cast<uint8_t>(255 - lutA[i]);
    lutA[0] = lutB[0] = 0;
    for (int32_t y = R.top; y < R.bottom; ++y) {
      const intptr_t row = static_cast<intptr_t>(y - rc.top) * pitch - rc.left;
      for (int32_t x = R.left; x < R.right; ++x) {
        cand.dark[row + x] = lutA[cand.dark[row + x]];
        cand.colour[row + x] = lutB[cand.colour[row + x]];
      }
    }
  }

  // Keep the candidate with the larger mass inside the circle inscribed in R, below
  // its top 7/32.
  const int32_t wR = width(R), hR = height(R), half = wR / 2;
  int64_t sumDark = 0, sumColour = 0;
  for (int32_t j = (7 * hR) / 32; j < hR; ++j) {
    const intptr_t row = static_cast<intptr_t>(R.top + j - rc.top) * pitch + (R.left - rc.left);
    int64_t d2 = static_cast<int64_t>(half) * half + static_cast<int64_t>(j - hR / 2) * (j - hR / 2);  // at i = 0
    for (int32_t i = 0; i < wR; ++i) {
      if (d2 < static_cast<int64_t>(half) * half) {
        sumDark += cand.dark[row + i];
        sumColour += cand.colour[row + i];
      }
      d2 += 2 * (i - half) + 1;
    }
  }
  if (sumColour > sumDark) {
    m->pData = cand.colour;
    m->flag = 1;
    cand.colour = cand.dark;  // freed with the candidates
  } else {
    m->flag = 0;
  }
  return VFM_OK;
}

// Eye-white luma of one eye: the rows holding the iris mass, widened by half the box
// on each side, weighted by how little iris each pixel has.
int32_t lumWhite(const InteriorImg* img, const VfmIrisMask* mask, const VfmEyeTransform* xf, int32_t lumaStep) {
  const IrisMaskView mv(mask);
  const Rect& rc = mask->rc;
  const int64_t S = mv.total();
  const int32_t t = firstRowFromTop(mv, 28, S, false, mv.h);
  const int32_t b = firstRowFromBottom(mv, 28, S, false, 0);
  if (t >= b) return 100;
  int64_t wsum = 0, lsum = 0;
  for (int32_t y = rc.top + t; y < rc.top + b; ++y) {
    for (int32_t x = rc.left - mv.w / 2; x < rc.right + mv.w / 2; ++x) {
      int32_t mu = 0;
      if (x >= rc.left && x < rc.right) mu = mv.row(y - rc.top)[x - rc.left];
      if (mu > 63) continue;
      Point p;
      vfmPos_Mask2Img(&p, x, y, xf);
      if (!inImage(img, p)) continue;
      const int32_t luma = planeRow(img, 0, p.y)[lumaStep * p.x];
      wsum += 64 - mu;
      lsum += static_cast<int64_t>(luma) * (64 - mu);
    }
  }
  return wsum == 0 ? 100 : static_cast<int32_t>(lsum / wsum);
}

int32_t vfmLumWhitePacked(const InteriorImg* img, const VfmIrisMask* mask, const VfmEyeTransform* xf) {
  return lumWhite(img, mask, xf, 2);
}

int32_t vfmLumWhitePlanar(const InteriorImg* img, const VfmIrisMask* mask, const VfmEyeTransform* xf) {
  return lumWhite(img, mask, xf, 1);
}

}  // namespace

extern "C" {

void vfmIrisPixelScore(uint32_t rgb, int32_t luma, int32_t c, int32_t* brightness, int32_t* colour) {
  const int32_t R = static_cast<int32_t>((rgb >> 16) & 0xFF), G = static_cast<int32_t>((rgb >> 8) & 0xFF),
                B = static_cast<int32_t>(rgb & 0xFF);
  const int32_t mx = std::max({R, G, B}), mn = std::min({R, G, B}), d = mx - mn;
  *colour = 0;
  *brightness = luma;
  if (d == 0) return;
  int32_t s = mx + mn;
  if (s > 253) s = 510 - s;
  int32_t H;
  if (R == mx) {
    H = (G - B) * 42 / d;
  } else if (G == mx) {
    H = (B - R) * 42 / d + 85;
  } else {
    H = (R - G) * 42 / d + 170;
  }
  if (H > 255) H -= 255;
  if (H < 51 || H > 194) return;
  const int32_t v = mx < 192 ? mx + c : (mx * (64 - (mx & 63))) >> 6;
  const int32_t k = H < 54 ? H - 50 : H > 191 ? 195 - H : 4;
  const int32_t S = (255 * d + s / 2) / s;
  *colour = std::min(255, (S * ((v * k) / 4)) >> 8);
  *brightness = clamp255(luma + (c * k) / 4);
}

int32_t vfmCreateBothEyeData(MMemMgr hMem, VfmEyeData* data, const InteriorImg* img, const AreaMask* maskA,
                             const AreaMask* maskB, const Point* centreA, const Point* centreB,
                             const VfmEyeTransform* xf) {
  if (data == nullptr || img == nullptr || centreA == nullptr || centreB == nullptr || xf == nullptr)
    return VFM_ERR_ARG;
  if (xf->zoom < 1) return VFM_OK;
  Rect rect[2];
  vfmGetBothEyeRect(centreA, centreB, &rect[0], &rect[1]);
  const AreaMask* masks[2] = {maskA, maskB};
  for (int i = 0; i < 2; ++i) {
    const int32_t r = vfmCreateEyeData(hMem, img, rect[i], masks[i], &data[i], xf);
    if (r != VFM_OK) return r;
  }
  return VFM_OK;
}

int32_t CreateBothIrisMask(MMemMgr hMem, const InteriorImg* img, const VfmEyeData* data,
                           const VfmIrisCircle* circles, VfmIrisMask* masks, const VfmEyeTransform* xf) {
  if (img == nullptr || data == nullptr || circles == nullptr || masks == nullptr || xf == nullptr) return VFM_ERR_ARG;
  for (int i = 0; i < 2; ++i) {
    const int32_t r = vfmCreateIrisMask(hMem, img, &data[i], &circles[i], &masks[i], xf);
    if (r != VFM_OK) return r;
  }
  return VFM_OK;
}

int32_t ComputeLumWhiteBoth(const InteriorImg* img, const VfmIrisMask* masks, const VfmEyeTransform* xf) {
  if (img == nullptr || masks == nullptr || xf == nullptr) return 200;
  int32_t (*eyeLum)(const InteriorImg*, const VfmIrisMask*, const VfmEyeTransform*);
  switch (img->u32PixelFormat) {
    case VFM_IMG_YUYV:
    case VFM_IMG_Y1VY0U: eyeLum = vfmLumWhitePacked; break;
    case VFM_IMG_YUV422PLANAR:
    case VFM_IMG_YUV422LP:
    case VFM_IMG_YUV420PLANAR:
    case VFM_IMG_YUV420LP:
    case VFM_IMG_YUV420VU: eyeLum = vfmLumWhitePlanar; break;
    default: return 200;
  }
  return (eyeLum(img, &masks[0], xf) + eyeLum(img, &masks[1], xf)) / 2;
}

void ReleaseBothEyeData(MMemMgr hMem, VfmEyeData* data) {
  if (data == nullptr) return;
  for (int i = 0; i < 2; ++i) {
    MMemFree(hMem, data[i].pRGB);
    MMemFree(hMem, data[i].pEyeMask);
    data[i].pRGB = nullptr;
    data[i].pEyeMask = nullptr;
  }
}

void ReleaseBothIrisMask(MMemMgr hMem, VfmIrisMask* masks) {
  if (masks == nullptr) return;
  for (int i = 0; i < 2; ++i) {
    MMemFree(hMem, masks[i].pData);
    masks[i].pData = nullptr;
  }
}

}  // extern "C"
