// The makeup engine. Key points come from a 16-, 26- or 95-point outline; masks and
// curves are built lazily and cached until the points they were built from change.
#include "vfm_engine.h"

#include <algorithm>
#include <cstring>

#include "rt31_image_check.h"
#include "vfm_colorspace.h"
#include "vfm_curve.h"
#include "vfm_eyemask.h"
#include "vfm_format.h"
#include "vfm_image.h"
#include "vfm_iris.h"
#include "vfm_kernels.h"
#include "vfm_lipmask.h"
#include "vfm_mask.h"
#include "vfm_math.h"
#include "vfm_resample.h"
#include "vfm_spline.h"
#include "vfm_workers.h"

namespace {

const ModuleVersion kCommonVersion = {
    1, 2, 0, 17102, "Velmora_Corvela_1.2.0.17102", "12/30/2014",
    "This software is provided as is, without warranty of any kind. All rights reserved."};

MakeupEngine* eng(void* h) { return static_cast<MakeupEngine*>(h); }


// Integer halving drops the fraction toward zero, so x values 3 and 4 give 3. The sum is taken
// before the division, so both coordinates must be small enough for it to fit in 32 bits.
Point mid(const Point& a, const Point& b) { return Point{(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Needs at least one point, since p[0] seeds the box. Right and bottom are exclusive: points
// (10,20) and (30,25) give left 10, top 20, right 31, bottom 26, and a lone point still gives a
// box of one pixel.
Rect boxOf(const Point* p, int32_t n) {
  Rect r{p[0].x, p[0].y, p[0].x + 1, p[0].y + 1};
  for (int32_t i = 1; i < n; ++i) {
    r.left = std::min(r.left, p[i].x);
    r.top = std::min(r.top, p[i].y);
    r.right = std::max(r.right, p[i].x + 1);
    r.bottom = std::max(r.bottom, p[i].y + 1);
  }
  return r;
}

bool sameRect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Curve, upper count, mask and getter flag go together because all of them stand for the same four
// eye points. Clearing the flag makes VFM_GetEyeMask build its mask again.
void dropEye(MakeupEngine* e, int i) {
  vfmReleaseCurve(e->memMgr, &e->eyeCurve[i]);
  e->eyeCurveUpperCount[i] = 0;
  vfmAreaMaskRelease(e->memMgr, &e->eyeMask[i]);
  e->eyeMaskByGetter[i] = 0;
}

// The caller flag is cleared along with the pointer. Left set, it would make vfmEngineDropIris
// treat circles stored later as the caller's and keep them.
void freeCircles(MakeupEngine* e) {
  if (e->pIrisCircles) MMemFree(e->memMgr, e->pIrisCircles);
  e->pIrisCircles = nullptr;
  e->irisCirclesFromCaller = 0;
}

void storeEyes(MakeupEngine* e, const Point (&eyes)[2][4]) {
  for (int i = 0; i < 2; ++i) {
    // Each eye is compared on its own, so an eye that did not move keeps its curve and mask. The
    // circles are one block for both eyes, so a change in either one frees them. The comparison
    // has to come before the copy below, which overwrites the old points.
    if (vfmIsSameFeaturePts(e->eyePts[i], eyes[i], 4)) continue;
    dropEye(e, i);
    freeCircles(e);
  }
  std::memcpy(e->eyePts, eyes, sizeof(e->eyePts));
  e->eyePtsValid = 1;
}

// lipMode must already hold the mode the new points are meant for, as it picks which stored points
// are compared: four outer points in mode 1, six in mode 2, fourteen in mode 3. `four` is read in
// mode 1 or when `six` is null, so it may not be null then.
void storeLips(MakeupEngine* e, const Point* four, const Point* six, const Point* fourteen) {
  bool changed = false;
  if (e->lipMode == 1) changed = !vfmIsSameFeaturePts(e->lipPts, four, 4);
  if (e->lipMode == 2 && six) changed = !vfmIsSameFeaturePts(e->lipPts, six, 6);
  if (e->lipMode == 3 && fourteen) changed = !vfmIsSameFeaturePts(e->lipPts14, fourteen, 14);
  if (changed) vfmEngineDropLipCaches(e);
  if (six) {
    std::copy_n(six, 6, e->lipPts);
  } else {
    std::copy_n(four, 4, e->lipPts);
  }
  if (fourteen) std::copy_n(fourteen, 14, e->lipPts14);
}

void storeEyeRects(MakeupEngine* e, const Rect& a, const Rect& b) {
  // Passing 1 lets circles supplied by the caller survive a moved rectangle. They are still freed
  // in storeEyes when the eye points themselves change.
  if (!sameRect(a, e->eyeRect[0]) || !sameRect(b, e->eyeRect[1])) vfmEngineDropIris(e, 1);
  e->eyeRect[0] = a;
  e->eyeRect[1] = b;
}

int32_t buildEyeCurve(MakeupEngine* e, int i) {
  // A positive point count is the sign of a finished curve. Anything else is released first, so
  // that a build that failed halfway leaves nothing behind when it is tried again.
  if (e->eyeCurve[i].lPointNum > 0) return VFM_OK;
  vfmReleaseCurve(e->memMgr, &e->eyeCurve[i]);
  return vfmCreateEyeCurve(e->memMgr, e->eyePts[i], 4, &e->eyeCurve[i], &e->eyeCurveUpperCount[i]);
}

// Fills whichever of the two curves is still empty. Scale is handed on to the curve builders and
// is not remembered, so a given pair of slots must be used with one scale: 1 for the plain curves,
// 32768 for the float ones.
int32_t buildLipCurves(MakeupEngine* e, FeatureCurve* outer, FeatureCurve* inner, int32_t scale) {
  if (e->lipMode == 0) return VFM_ERR_NOPTS;
  // Mode 1 has four outer points and none for the inner lip, so there is nothing to draw an inner
  // curve from.
  if (e->lipMode == 1) return VFM_ERR_LIPMODE;
  int32_t rc = VFM_OK;
  if (e->lipMode == 2) {
    // The inner curve shares entries 0 and 2 with the outer one as its two ends and takes entries
    // 4 and 5 as the points between them, in the same going-round order as the outer four.
    const Point in4[4] = {e->lipPts[0], e->lipPts[4], e->lipPts[2], e->lipPts[5]};
    if (outer->lPointNum < 1) {
      vfmReleaseCurve(e->memMgr, outer);
      rc = vfmCreateOuterLipCurve(e->memMgr, e->lipPts, 4, outer, scale);
    }
    // The inner curve is tried only after the outer one succeeded, so an error from the outer
    // build is the one returned.
    if (rc == 0 && inner->lPointNum < 1) {
      vfmReleaseCurve(e->memMgr, inner);
      rc = vfmCreateInnerLipCurve(e->memMgr, in4, 4, inner, scale);
    }
  } else {
    if (outer->lPointNum < 1) {
      vfmReleaseCurve(e->memMgr, outer);
      rc = vfmCreateOuterLipCurve(e->memMgr, e->lipPts14, 7, outer, scale);
    }
    if (rc == 0 && inner->lPointNum < 1) {
      vfmReleaseCurve(e->memMgr, inner);
      rc = vfmCreateInnerLipCurve(e->memMgr, e->lipPts14 + 7, 7, inner, scale);
    }
  }
  return rc;
}

// The lip template as the builders take it: the lip model with a one-plane code.
const ModelImage* lipTemplate(const MakeupEngine* e, ModelImage* copy) {
  // For other pixel codes the mask builders are given a null template. Otherwise the result points
  // at the caller's `copy`, which must live as long as the pointer is used.
  const uint32_t code = e->lipModel.img.u32PixelFormat;
  if (code != VFM_IMG_GRAY && code != VFM_IMG_PLANES2) return nullptr;
  *copy = e->lipModel;
  // Only the copied header is changed. The stored model keeps its own code, while the pixel planes
  // are shared by both.
  copy->img.u32PixelFormat = VFM_IMG_GRAY;
  return copy;
}

// Reweights the lip mask by how red each pixel is against the lips' own range.
//
// The weighting scales each pixel by its redness over twice the region's mean redness,
// so on lips barely redder than the skin, or with a wide spread of redness, every lip
// pixel comes out at well under half weight and a requested lipstick all but vanishes.
// Lips fill at least half of the lip region their points give, and a weighting that
// works keeps them at about full weight: a result that keeps less than half of the
// point-built mask's weight has failed, and the point-built mask is kept unchanged
// (`*dropped` tells so).
int32_t adaptLipMask(MakeupEngine* e, bool* dropped) {
  *dropped = false;
  AreaMask& m = e->lipMask;
  const int32_t w = m.rcMask.right - m.rcMask.left, h = m.rcMask.bottom - m.rcMask.top;
  const int32_t pitch = (w + 3) & ~3;
  auto* hue = static_cast<uint8_t*>(MMemAlloc(e->memMgr, static_cast<uint32_t>(pitch) * static_cast<uint32_t>(h)));
  auto* hist = static_cast<int32_t*>(MMemAlloc(e->memMgr, 256 * sizeof(int32_t)));
  // Either allocation may have failed alone, so the one that succeeded is freed before leaving.
  // The mask has not been touched at this point.
  if (hue == nullptr || hist == nullptr) {
    if (hue) MMemFree(e->memMgr, hue);
    if (hist) MMemFree(e->memMgr, hist);
    return VFM_ERR_NOMEM;
  }
  // Pixels skipped below keep redness 0. That value is never above `low`, so they get weight 0 if
  // the weighting is applied.
  std::memset(hue, 0, static_cast<size_t>(pitch) * h);
  std::memset(hist, 0, 256 * sizeof(int32_t));
  const InteriorImg* img = e->pInputImg;
  int64_t sum = 0, count = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t ix = m.rcMask.left + x, iy = m.rcMask.top + y;
      // Three kinds of pixel are left out of the statistics: those with no mask weight, those
      // outside the frame, and all of them when no frame is set. In the last case count stays 0
      // and the mask is left as it was built.
      if (m.pData[static_cast<intptr_t>(y) * m.lPitch + x] < 1 || img == nullptr || ix < 0 || iy < 0 ||
          ix >= img->i32Width || iy >= img->i32Height)
        continue;
      const uint32_t p = vfmImgGetPixel(img, ix, iy);
      // The hue value is turned round so that a larger number means redder, then held to a byte
      // because it also serves as the histogram index.
      const int32_t v = 255 - vfmYUV2Hue((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
      const uint8_t vb = static_cast<uint8_t>(std::clamp(v, 0, 255));
      hue[static_cast<intptr_t>(y) * pitch + x] = vb;
      sum += vb;
      ++hist[vb];
      ++count;
    }
  // A sum of 0 would divide by zero in the scale below, so a region with no redness at all keeps
  // its mask.
  if (count > 0 && sum > 0) {
    int32_t low = 0;
    int64_t run = 0;
    for (low = 0; low < 256; ++low) {
      run += hist[low];
      // The low end is the first value at which more than 1/1024 of the pixels have been counted,
      // so a few stray pixels cannot stretch the range. With 3000 pixels the third lowest one sets
      // it. The test must succeed by the last bin, so low is at most 255.
      if (run * 1024 > count) break;
    }
    int32_t high;
    // The high end is found the same way from the top. It is 255 at once when bin 255 alone holds
    // enough pixels or when low is 254 or more, and the search below never goes under low + 1.
    if (low + 1 > 254 || static_cast<int64_t>(hist[255]) * 1024 > count) {
      high = 255;
    } else {
      run = hist[255];
      for (high = 254; high > low + 1; --high) {
        run += hist[high];
        if (run * 1024 > count) break;
      }
    }
    // This is 8192 divided by the mean redness, rounded. Together with the shift by 14 in
    // `weighted` it divides by twice the mean: a mean of 128 gives 64.
    const int32_t scale = static_cast<int32_t>(static_cast<double>(static_cast<float>(count) * 8192.0f / static_cast<float>(sum)) + 0.5);
    // Every pixel at the top of the range leaves no span to stretch: a plain step.
    const int32_t k = high > low ? 0x100000 / (high - low) : 0;
    // Stretches v over low..high to 0..255 in 12-bit fixed point, then applies scale. With low 100
    // and high 200, k is 10485 and v = 150 gives t = 127. With scale 64, t = 128 turns a mask
    // value of 255 into 127, and t = 255 turns it into 254. If low and high are both 255, every
    // pixel falls to 0.
    const auto weighted = [&](int32_t v, int32_t mv) -> uint8_t {
      if (v <= low) return 0;
      const int32_t t = v >= high ? 255 : ((v - low) * k) >> 12;
      return static_cast<uint8_t>(std::clamp<int64_t>((static_cast<int64_t>(t) * mv * scale) >> 14, 0, 255));
    };
    // Weight before and after, over the pixels that were read.
    int64_t before = 0, after = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const int32_t mv = m.pData[static_cast<intptr_t>(y) * m.lPitch + x];
        const int32_t ix = m.rcMask.left + x, iy = m.rcMask.top + y;
        // The frame pointer needs no null test here: count is above 0 only if a frame was read.
        // The bounds match the first pass, so pixels off the frame weigh on neither total.
        if (mv == 0 || ix < 0 || iy < 0 || ix >= img->i32Width || iy >= img->i32Height) continue;
        before += mv;
        after += weighted(hue[static_cast<intptr_t>(y) * pitch + x], mv);
      }
    *dropped = 2 * after < before;
    for (int32_t y = 0; y < h && !*dropped; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* mp = m.pData + static_cast<intptr_t>(y) * m.lPitch + x;
        // Mask pixels outside the frame still have redness 0 and so are cleared here.
        if (*mp != 0) *mp = weighted(hue[static_cast<intptr_t>(y) * pitch + x], *mp);
      }
  }
  MMemFree(e->memMgr, hue);
  MMemFree(e->memMgr, hist);
  return VFM_OK;
}

// The smoothing size follows the mask's diagonal and works in place. A 400 by 300 mask has a
// diagonal of 500, so r is 7 and 14 is passed; a 100 by 60 mask gives 1, which is raised to 2, so
// 4 is passed.
int32_t smoothLipMask(MakeupEngine* e, AreaMask* m) {
  const int32_t w = m->rcMask.right - m->rcMask.left, h = m->rcMask.bottom - m->rcMask.top;
  const int32_t r = std::clamp(vfmLSQRT(static_cast<uint32_t>(w * w + h * h)) / 64, 2, 8);
  return vfmSmoothBlock(e->memMgr, m->pData, m->lPitch, 16, m->pData, m->lPitch, 16, w, h, 2 * r);
}

// Reads little-endian one byte at a time, so the offset needs no alignment and the result does not
// depend on the host's byte order.
uint32_t rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The position in this table is the record type stored in the blob, so the order is part of the
// data format and entries must not be moved.
ModelImage* slotOf(MakeupEngine* e, uint32_t type) {
  ModelImage* slots[16] = {&e->blushModel,        &e->contactLensModel,  &e->irisModel,      &e->upperEyeLashModel,
                           &e->lowerEyeLashModel, &e->upperEyeLineModel, &e->lowerEyeLineModel, &e->eyeShadowModel,
                           &e->eyeGlitterModel,   &e->eyeSparkleModel,   &e->lipModel,       &e->lipTattooModel,
                           &e->catchLightModel,   &e->eyeBrowModel,      &e->eyeMaskModel,   &e->lipGlossModel};
  return type < 16 ? slots[type] : nullptr;
}

// Parses one blob record at `off`; false when it would run past `len`.
bool parseRecord(MakeupEngine* e, const uint8_t* data, int64_t len, int64_t* off) {
  int64_t o = *off;
  if (o + 8 > len) return false;
  const uint32_t type = rd32(data + o);
  const int32_t n = static_cast<int32_t>(rd32(data + o + 4));
  // The extra 4 bytes cover the colour count that is read right after the points.
  if (n < 0 || o + 8 + 8ll * n + 4 > len) return false;
  const int64_t ptsOff = o + 8;
  o += 8 + 8ll * n;
  const int32_t m = static_cast<int32_t>(rd32(data + o));
  if (m < 0 || o + 4 + 4ll * m + 12 > len) return false;
  const int64_t colOff = o + 4;
  o += 4 + 4ll * m;
  const int32_t w = static_cast<int32_t>(rd32(data + o)), h = static_cast<int32_t>(rd32(data + o + 4));
  const uint32_t fmt = rd32(data + o + 8);
  o += 12;
  ModelImage model{};
  model.img.u32PixelFormat = fmt;
  model.img.i32Width = w;
  model.img.i32Height = h;
  // For 0x11 to 0x14 the low digit is the number of planes, each one byte per pixel, so 0x12 has
  // two. 0x33 is a single plane of three bytes per pixel. Records with another format carry no
  // pixel data.
  const bool hasPixels = (fmt >= 0x11 && fmt <= 0x14) || fmt == 0x33;
  if (hasPixels) {
    if (w < 0 || h < 0) return false;
    const int32_t planes = fmt == 0x33 ? 1 : static_cast<int32_t>(fmt & 0xF);
    const int64_t rowBytes = static_cast<int64_t>(w) * (fmt == 0x33 ? 3 : 1);
    for (int32_t i = 0; i < planes; ++i) {
      if (o + 4 > len) return false;
      const int32_t pitch = static_cast<int32_t>(rd32(data + o));
      o += 4;
      // The pitch must hold a full row, and all rows must lie inside the blob: width 10 in format
      // 0x33 needs a pitch of at least 30.
      if (pitch < rowBytes || o + static_cast<int64_t>(pitch) * h > len) return false;
      // Planes point straight into the caller's blob, as do the key points below. The blob must
      // therefore stay in memory, unchanged, for as long as the engine uses the model.
      model.img.ppu8Plane[i] = const_cast<uint8_t*>(data + o);
      model.img.pi32Pitch[i] = pitch;
      o += static_cast<int64_t>(pitch) * h;
    }
  }
  *off = o;
  ModelImage* slot = slotOf(e, type);
  // The offset has already moved on, so a record of an unknown type is stepped over and the ones
  // after it are still read.
  if (slot == nullptr) return true;
  model.pKeyPts = n > 0 ? reinterpret_cast<Point*>(const_cast<uint8_t*>(data + ptsOff)) : nullptr;
  model.lKeyPtsNum = n;
  VFM_TransToInteriorImgFmt(&model.img, &model.img);
  *slot = model;
  if (type == 0 || type == 7) {
    uint32_t* colours = type == 0 ? e->blushColor : e->eyeShadowColor;
    // The colour arrays hold four entries, so further colours are ignored. A record with no
    // colours sets the count to 0 and leaves the old values in place.
    const int32_t keep = std::min(m, 4);
    for (int32_t i = 0; i < keep; ++i) colours[i] = rd32(data + colOff + 4ll * i);
    (type == 0 ? e->blushColorCount : e->eyeShadowColorCount) = keep;
  }
  return true;
}

}  // namespace

extern "C" {

// Through the frame layout each public code of the engine shares.
int32_t vfmFrameReadable(const VSVL_OFFSCREEN* img) {
  // Each pair is the engine's pixel code followed by the code the frame check knows the same
  // layout by.
  static constexpr uint32_t kFrameCode[][2] = {
      {0x11, 0x701},  {0x23, 0x501},  {0x123, 0x506}, {0x623, 0x502}, {0x723, 0x503}, {0x823, 0x401},
      {0x33, 0x201},  {0x133, 0x204}, {0x233, 0x101}, {0x223, 0x801}, {0x323, 0x802}, {0x423, 0x601},
      {0x523, 0x603}, {0xa23, 0x803}, {0xb23, 0x604},
  };
  for (const auto& c : kFrameCode) {
    if (c[0] != img->u32PixelFormat) continue;
    return rt31::CheckPublicFrame(c[1], img->i32Width, img->i32Height, img->ppu8Plane, img->pi32Pitch) ==
           rt31::FrameFault::kNone;
  }
  return 1;
}

// Masks go together with the curves, both the plain and the float pair, because mode 3 builds its
// masks from the float curves. Dropping one without the other would mix old and new points.
void vfmEngineDropLipCaches(MakeupEngine* e) {
  vfmAreaMaskRelease(e->memMgr, &e->lipMask);
  vfmAreaMaskRelease(e->memMgr, &e->mouthMask);
  vfmReleaseCurve(e->memMgr, &e->lipCurveOuter);
  vfmReleaseCurve(e->memMgr, &e->lipCurveInner);
  vfmReleaseCurve(e->memMgr, &e->lipCurveOuterF);
  vfmReleaseCurve(e->memMgr, &e->lipCurveInnerF);
}

void vfmEngineDropIris(MakeupEngine* e, int32_t keepCallerCircles) {
  if (e->pBothEyeData) {
    // What the block holds is released before the block itself, since the pointers to it live
    // inside. The iris masks below follow the same order.
    ReleaseBothEyeData(e->memMgr, e->pBothEyeData);
    MMemFree(e->memMgr, e->pBothEyeData);
    e->pBothEyeData = nullptr;
  }
  // Circles stay only if the caller supplied them and keepCallerCircles is set. Those from any
  // other source are dropped in either case.
  if (!(keepCallerCircles && e->irisCirclesFromCaller)) freeCircles(e);
  if (e->pBothIrisMask) {
    ReleaseBothIrisMask(e->memMgr, e->pBothIrisMask);
    MMemFree(e->memMgr, e->pBothIrisMask);
    e->pBothIrisMask = nullptr;
  }
}

int32_t VFM_InitialEngine(MMemMgr hMem, void** phEngine) {
  if (phEngine == nullptr) return VFM_ERR_ARG;
  auto* e = static_cast<MakeupEngine*>(MMemAlloc(hMem, sizeof(MakeupEngine)));
  *phEngine = e;
  if (e == nullptr) return VFM_ERR_NOMEM;
  // Zero is the empty state the rest relies on: null pointers, no valid points, lip mode 0 and no
  // cached curves. The defaults below fill in what must not start at zero.
  std::memset(e, 0, sizeof(*e));
  e->memMgr = hMem;
  e->multiThread = 1;
  e->eyeShadowIntensity[0] = 50;
  e->eyeSparkleIntensity[0] = 50;
  e->eyeGlitterIntensity = 50;
  e->eyeShadowColor[0] = 0x45423E;
  e->eyeShadowColorCount = 1;
  e->eyeLineIntensity = 50;
  e->eyeLashIntensity = 50;
  e->blushIntensity[0] = 50;
  e->blushColor[0] = 0x6D80E1;
  e->blushColorCount = 1;
  e->irisIntensity = 50;
  e->contactLensIntensity = 50;
  e->catchLightIntensity = 50;
  e->lipStickIntensity = 50;
  e->lipGlossIntensity = 50;
  e->lipStickColor = 0x7D6EED;
  e->lipLineColor = 0x7D6EED;
  e->eyeBrowIntensity = 50;
  e->eyeBrowThickness = 50;
  // The handle has already been given to the caller, so if the thread pool cannot be set up the
  // engine still exists and has to be released with VFM_UnInitialEngine.
  return vfmThread_Init(hMem, &e->threadPool);
}

int32_t VFM_UnInitialEngine(void* h) {
  MakeupEngine* e = eng(h);
  if (e == nullptr) return VFM_OK;
  // Kept in a local because every release needs the memory manager, including the last one, which
  // frees the engine that holds it.
  MMemMgr m = e->memMgr;
  if (e->threadPool) vfmThread_UnInit(e->threadPool);
  vfmEngineDropIris(e, 0);
  for (int i = 0; i < 2; ++i) {
    dropEye(e, i);
    vfmReleaseCurve(m, &e->browCurve[i]);
    vfmAreaMaskRelease(m, &e->browMask[i]);
    for (AreaMask& a : e->eyeShadowHistory[i]) vfmAreaMaskRelease(m, &a);
  }
  vfmReleaseCurve(m, &e->cheekCurve);
  vfmEngineDropLipCaches(e);
  if (e->pCatchLightPos) MMemFree(m, e->pCatchLightPos);
  vfmMaskRelease(m, &e->faceMask);
  if (e->pInputImg) MMemFree(m, e->pInputImg);
  MMemFree(m, e);
  return VFM_OK;
}

int32_t VFM_EnableMultiThread(void* h, int32_t flag) {
  if (h == nullptr) return VFM_ERR_ARG;
  eng(h)->multiThread = flag;
  return VFM_OK;
}

const ModuleVersion* VFM_GetCommonVersion(void) { return &kCommonVersion; }

int32_t VFM_SetInputImage(void* h, const VSVL_OFFSCREEN* img) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || img == nullptr || !vfmFrameReadable(img)) return VFM_ERR_ARG;
  if (e->pInputImg == nullptr) {
    e->pInputImg = static_cast<InteriorImg*>(MMemAlloc(e->memMgr, sizeof(InteriorImg)));
    if (e->pInputImg == nullptr) return VFM_ERR_NOMEM;
  }
  VFM_TransToInteriorImgFmt(e->pInputImg, img);
  // A new frame makes all iris data stale, the caller's circles included, and the face mask as
  // well. Both must therefore be set again after each call. A rejected image returns earlier and
  // changes nothing.
  vfmEngineDropIris(e, 0);
  vfmMaskRelease(e->memMgr, &e->faceMask);
  e->faceMask = ImgMask{};
  return VFM_OK;
}

int32_t VFM_SetFaceMask(void* h, const VSVL_OFFSCREEN* mask) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || mask == nullptr) return VFM_ERR_ARG;
  if (mask->u32PixelFormat != 0x11) return VFM_ERR_FORMAT;
  if (!vfmFrameReadable(mask)) return VFM_ERR_ARG;
  // The old mask is released before the new one is created, so a failed creation leaves the engine
  // with no face mask rather than the previous one.
  vfmMaskRelease(e->memMgr, &e->faceMask);
  e->faceMask = ImgMask{};
  const int32_t rc = vfmMaskCreate(e->memMgr, &e->faceMask, mask->i32Width, mask->i32Height);
  if (rc != 0) {
    e->faceMask = ImgMask{};
    return rc;
  }
  // The mask is copied into the engine's own buffer, so the caller may reuse its image once this
  // returns. The two pitches may differ.
  vfmJImgMemCpy(e->faceMask.pData, e->faceMask.lPitch, mask->ppu8Plane[0], mask->pi32Pitch[0], mask->i32Width,
                mask->i32Height);
  return VFM_OK;
}

int32_t VFM_SetModelData(void* h, const uint8_t* data, int32_t length) {
  MakeupEngine* e = eng(h);
  if (e == nullptr) return VFM_ERR_ARG;
  if (data == nullptr || length < 1) return VFM_OK;
  int64_t off = 0;
  // Reading stops at the first record that does not fit. Records before it stay in force and the
  // call still returns VFM_OK, so the result does not tell whether the whole blob was used. Types
  // that are not in the blob keep their earlier model.
  while (off < length && parseRecord(e, data, length, &off)) {
  }
  return VFM_OK;
}

int32_t VFM_SetInputFaceOutline(void* h, const Point* p, int32_t count) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || p == nullptr) return VFM_ERR_ARG;
  if (count != 16 && count != 26 && count != 95) return VFM_ERR_KEYPTS;
  Rect ra, rb;
  if (count == 95) {
    // The middle point of each brow is the average of two outline points; the end points are taken
    // as they are.
    const Point brows[2][3] = {{p[19], mid(p[21], p[28]), p[24]}, {p[29], mid(p[32], p[35]), p[34]}};
    std::memcpy(e->browPts, brows, sizeof(brows));
    e->browPtsValid = 1;
    const Point eyes[2][4] = {{p[39], p[42], p[45], p[48]}, {p[51], p[54], p[57], p[60]}};
    storeEyes(e, eyes);
    const Point cheeks[2][3] = {{p[3], p[39], p[75]}, {p[15], p[57], p[81]}};
    std::memcpy(e->cheekPts, cheeks, sizeof(cheeks));
    e->cheekPtsValid = 1;
    const Point contour[7] = {p[3], p[5], p[7], p[9], p[11], p[13], p[15]};
    // The cheek curve is drawn from these seven points alone, so it is kept while they stay the
    // same.
    if (!vfmIsSameFeaturePts(e->contourPts, contour, 7)) vfmReleaseCurve(e->memMgr, &e->cheekCurve);
    std::copy_n(contour, 7, e->contourPts);
    e->contourValid = 1;
    // A mode that is already set stays, so a choice of 14-point lips holds from one 95-point
    // outline to the next.
    if (e->lipMode == 0) e->lipMode = 2;
    const Point six[6] = {p[75], p[78], p[81], p[84], p[89], p[93]};
    // The first seven are the outer lip and the last seven the inner, the split that
    // buildLipCurves and the key-point calls count on.
    const int idx14[14] = {75, 77, 78, 79, 81, 83, 85, 87, 88, 89, 90, 91, 92, 94};
    Point fourteen[14];
    for (int i = 0; i < 14; ++i) fourteen[i] = p[idx14[i]];
    // The first four of the six are the outer points, so one array serves both arguments. All sets
    // are stored whatever the mode, so a later change of mode finds its points ready.
    storeLips(e, six, six, fourteen);
    const int idx23[23] = {3, 9, 15, 19, 24, 29, 34, 39, 42, 45, 48, 51, 54, 57, 60, 67, 70, 75, 78, 81, 84, 89, 93};
    for (int i = 0; i < 23; ++i) e->keyPts23[i] = p[idx23[i]];
    ra = boxOf(e->eyePts[0], 4);
    rb = boxOf(e->eyePts[1], 4);
  } else if (count == 26) {
    const Point eyes[2][4] = {{p[4], p[22], p[6], p[23]}, {p[8], p[24], p[10], p[25]}};
    storeEyes(e, eyes);
    // This outline supplies eye points only. Clearing the flags and the lip mode makes the brow,
    // cheek and lip getters report missing points instead of using those of an earlier outline.
    e->browPtsValid = 0;
    e->cheekPtsValid = 0;
    e->contourValid = 0;
    vfmReleaseCurve(e->memMgr, &e->cheekCurve);
    vfmEngineDropLipCaches(e);
    e->lipMode = 0;
    ra = boxOf(e->eyePts[0], 4);
    rb = boxOf(e->eyePts[1], 4);
  } else {
    // No eye or brow points are taken from this outline, so there is nothing to compare and the
    // eye caches are dropped outright.
    e->eyePtsValid = 0;
    e->browPtsValid = 0;
    dropEye(e, 0);
    dropEye(e, 1);
    freeCircles(e);
    const Point cheeks[2][3] = {{p[12], p[0], p[8]}, {p[13], p[7], p[10]}};
    std::memcpy(e->cheekPts, cheeks, sizeof(cheeks));
    e->cheekPtsValid = 1;
    e->contourValid = 0;
    vfmReleaseCurve(e->memMgr, &e->cheekCurve);
    // Set before storeLips, which uses the mode to decide what to compare.
    e->lipMode = 1;
    const Point four[4] = {p[8], p[9], p[10], p[11]};
    storeLips(e, four, nullptr, nullptr);
    // Without lid points, each eye rectangle is spanned by two outline points only.
    const Point a[2] = {p[0], p[3]}, b[2] = {p[4], p[7]};
    ra = boxOf(a, 2);
    rb = boxOf(b, 2);
  }
  storeEyeRects(e, ra, rb);
  return VFM_OK;
}

int32_t VFM_SetLipKeyPts(void* h, VfmPointList* a, VfmPointList* b, int32_t mode) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || a == nullptr || b == nullptr) return VFM_ERR_ARG;
  int32_t na, nb;
  Point *outer, *inner;
  switch (mode) {
    case 1: na = 4, nb = 0, outer = e->lipPts, inner = e->lipPts + 4; break;
    case 2: na = 4, nb = 2, outer = e->lipPts, inner = e->lipPts + 4; break;
    case 3: na = 7, nb = 7, outer = e->lipPts14, inner = e->lipPts14 + 7; break;
    default: return VFM_ERR_LIPMODE;
  }
  // Counts must match the mode exactly. In mode 1 the second list must still be passed, with a
  // count of 0; its point pointer may then be null.
  if (a->lPointNum != na || b->lPointNum != nb) return VFM_ERR_LIPMODE;
  if ((na > 0 && a->pPoints == nullptr) || (nb > 0 && b->pPoints == nullptr)) return VFM_ERR_ARG;
  bool changed = false;
  if (!vfmIsSameFeaturePts(a->pPoints, outer, na)) {
    std::copy_n(outer, na, a->pPoints);
    changed = true;
  }
  if (nb > 0 && !vfmIsSameFeaturePts(b->pPoints, inner, nb)) {
    std::copy_n(inner, nb, b->pPoints);
    changed = true;
  }
  if (mode != e->lipMode) {
    e->lipMode = mode;
  } else if (!changed) {
    return VFM_OK;
  }
  vfmAreaMaskRelease(e->memMgr, &e->lipMask);
  vfmReleaseCurve(e->memMgr, &e->lipCurveOuter);
  vfmReleaseCurve(e->memMgr, &e->lipCurveInner);
  return VFM_OK;
}

int32_t VFM_GetLipKeyPts(void* h, VfmPointList* a, VfmPointList* b, int32_t mode) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || a == nullptr || b == nullptr) return VFM_ERR_ARG;
  switch (mode) {
    case 1:
    case 2:
      // The caller gets pointers into a scratch array owned by the engine, not to the live points,
      // so writing through them does not disturb the caches. The next call overwrites the array.
      // `mode` chooses what is returned, whatever mode the engine is in.
      std::copy_n(e->lipPts, 6, e->lipPtsOut);
      *a = VfmPointList{e->lipPtsOut, 4};
      *b = VfmPointList{e->lipPtsOut + 4, mode == 2 ? 2 : 0};
      return VFM_OK;
    case 3:
      std::copy_n(e->lipPts14, 14, e->lipPtsOut);
      *a = VfmPointList{e->lipPtsOut, 7};
      *b = VfmPointList{e->lipPtsOut + 7, 7};
      return VFM_OK;
    default:
      return VFM_ERR_LIPMODE;
  }
}

// Edits the caller's array in place and touches no engine state, so it has to run before the
// points go to VFM_SetInputFaceOutline. Any count other than 95 is left alone and still returns
// VFM_OK.
int32_t VFM_AutoTuneOutlinePts(int32_t, Point* p, int32_t count) {
  if (p == nullptr || count != 95) return VFM_OK;
  p[39].x += (p[45].x - p[39].x) / 16;
  p[39].y += (p[45].y - p[39].y) / 16;
  p[57].x += (p[51].x - p[57].x) / 16;
  p[57].y += (p[51].y - p[57].y) / 16;
  // Moves point `lid` at right angles to the line between the two corners, by the square of its
  // length over 4096: corners 256 apart move it 16, corners 60 apart not at all. With `to` on the
  // right of `from`, the move is toward larger y. The corners were shifted above, so the shorter
  // distance counts.
  auto push = [&](int from, int to, int lid) {
    const int64_t dy = p[from].y - p[to].y, dx = p[from].x - p[to].x;
    const int64_t d2 = dx * dx + dy * dy;
    // The squared length is capped at the largest 32-bit value because the root function takes 32
    // bits.
    const int64_t L = vfmLSQRT(d2 > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(d2));
    p[lid].x += static_cast<int32_t>((dy * L) / 4096);
    p[lid].y += static_cast<int32_t>((-dx * L) / 4096);
  };
  push(39, 45, 48);
  push(51, 57, 60);
  return VFM_OK;
}

int32_t VFM_AutoEyeLineFix(void* h, const VSVL_OFFSCREEN* img) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || img == nullptr || !vfmFrameReadable(img)) return VFM_ERR_ARG;
  if (!e->eyePtsValid) return VFM_ERR_NOPTS;
  InteriorImg in;
  VFM_TransToInteriorImgFmt(&in, img);
  for (int i = 0; i < 2; ++i) {
    int32_t rc = buildEyeCurve(e, i);
    // Only the upper count is passed, so the fix works on the leading part of the eye curve. The
    // eyes are handled in turn, and an error on the second comes after the first has been
    // processed.
    if (rc == 0) rc = vfmFixEyeLineSkin(e->memMgr, &in, e->eyeCurve[i].pPoints, e->eyeCurveUpperCount[i]);
    if (rc != 0) return rc;
  }
  return VFM_OK;
}

int32_t VFM_GetEyeMask(void* h, AreaMask* a, AreaMask* b) {
  MakeupEngine* e = eng(h);
  if (e == nullptr) return VFM_ERR_ARG;
  if (!e->eyePtsValid) return VFM_ERR_NOPTS;
  AreaMask* outs[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    // A mask in the slot is reused only if this getter built it, which the flag value 1 records;
    // any other is released and built again with the eye mask model.
    if (e->eyeMask[i].pData == nullptr || e->eyeMaskByGetter[i] != 1) {
      vfmAreaMaskRelease(e->memMgr, &e->eyeMask[i]);
      const int32_t rc = i == 0 ? vfmCreateLeftEyeMask(e->memMgr, e->eyePts[0], &e->eyeMask[0], &e->eyeMaskModel)
                                : vfmCreateRightEyeMask(e->memMgr, e->eyePts[1], &e->eyeMask[1], &e->eyeMaskModel);
      if (rc != 0) {
        vfmAreaMaskRelease(e->memMgr, &e->eyeMask[i]);
        return rc;
      }
    }
    // The struct is copied but its pixels are shared: the engine still owns them, and they last
    // until the eye's cache is dropped. The other getters hand out their masks and curves in the
    // same way.
    if (outs[i]) *outs[i] = e->eyeMask[i];
    e->eyeMaskByGetter[i] = 1;
  }
  return VFM_OK;
}

int32_t VFM_GetEyeCurve(void* h, FeatureCurve* a, FeatureCurve* b) {
  MakeupEngine* e = eng(h);
  if (e == nullptr) return VFM_ERR_ARG;
  if (!e->eyePtsValid) return VFM_ERR_NOPTS;
  FeatureCurve* outs[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    const int32_t rc = buildEyeCurve(e, i);
    if (rc != 0) return rc;
    if (outs[i]) *outs[i] = e->eyeCurve[i];
  }
  return VFM_OK;
}

int32_t VFM_GetEyebrowCurve(void* h, FeatureCurve* a, FeatureCurve* b) {
  MakeupEngine* e = eng(h);
  if (e == nullptr) return VFM_ERR_ARG;
  if (!e->browPtsValid) return VFM_ERR_NOPTS;
  FeatureCurve* outs[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    if (outs[i] == nullptr) continue;
    // Unlike the other curves, a requested brow is rebuilt on every call, so the points returned
    // by an earlier call are gone after this. Passing null skips that brow and leaves its curve
    // alone.
    vfmReleaseCurve(e->memMgr, &e->browCurve[i]);
    vfmCreateEyebrowCurve(e->memMgr, e->browPts[i], 3, &e->browCurve[i]);
    *outs[i] = e->browCurve[i];
  }
  return VFM_OK;
}

int32_t VFM_GetCheekCurve(void* h, FeatureCurve* out) {
  MakeupEngine* e = eng(h);
  if (e == nullptr) return VFM_ERR_ARG;
  if (!e->contourValid) return VFM_ERR_NOPTS;
  if (out == nullptr) return VFM_OK;
  if (e->cheekCurve.lPointNum < 1) {
    vfmReleaseCurve(e->memMgr, &e->cheekCurve);
    const int32_t rc = CreateBSpline(e->memMgr, e->contourPts, 7, &e->cheekCurve, 1);
    if (rc != 0) {
      *out = e->cheekCurve;
      return rc;
    }
  }
  *out = e->cheekCurve;
  return VFM_OK;
}

int32_t VFM_GetLipCurve(void* h, FeatureCurve* outer, FeatureCurve* inner) {
  MakeupEngine* e = eng(h);
  if (e == nullptr) return VFM_ERR_ARG;
  const int32_t rc = buildLipCurves(e, &e->lipCurveOuter, &e->lipCurveInner, 1);
  if (outer) *outer = e->lipCurveOuter;
  if (inner) *inner = e->lipCurveInner;
  return rc;
}

int32_t VFM_GetFloatLipCurve(void* h, FeatureCurve* outer, FeatureCurve* inner) {
  MakeupEngine* e = eng(h);
  if (e == nullptr) return VFM_ERR_ARG;
  // Uses its own pair of slots, so the curves at scale 32768 and those at scale 1 can be cached
  // side by side. The outputs are written even on an error, so the return code must be checked
  // first.
  const int32_t rc = buildLipCurves(e, &e->lipCurveOuterF, &e->lipCurveInnerF, 32768);
  if (outer) *outer = e->lipCurveOuterF;
  if (inner) *inner = e->lipCurveInnerF;
  return rc;
}

int32_t VFM_GetLipMask(void* h, AreaMask* out) {
  MakeupEngine* e = eng(h);
  if (e == nullptr) return VFM_ERR_ARG;
  if (e->lipMode == 0) {
    if (out) *out = e->lipMask;
    return VFM_ERR_NOPTS;
  }
  int32_t rc = VFM_OK;
  if (e->lipMask.pData == nullptr) {
    if (e->lipMode == 3) {
      rc = VFM_GetFloatLipCurve(h, nullptr, nullptr);
      if (rc == 0)
        rc = vfmCreateLipMaskByCurve(e->memMgr, &e->lipCurveOuterF, e->adaptiveLipMask ? nullptr : &e->lipCurveInnerF,
                                     32768, &e->lipMask);
    } else {
      ModelImage copy;
      const ModelImage* t = lipTemplate(e, &copy);
      // The last argument is 1 in mode 1, where only the four outer points are meaningful.
      rc = vfmCreateLipMask(e->memMgr, e->lipPts, &e->lipMask, t, e->lipMode == 1 ? 1 : 0);
    }
    if (rc != 0) vfmAreaMaskRelease(e->memMgr, &e->lipMask);
    bool dropped = false;
    if (rc == 0 && e->lipMask.pData && e->adaptiveLipMask) rc = adaptLipMask(e, &dropped);
    if (rc == 0 && dropped && e->lipMode == 3) {
      // The curve-built mask for the weighting keeps the mouth opening: the lips'
      // own mask leaves it out.
      vfmAreaMaskRelease(e->memMgr, &e->lipMask);
      rc = vfmCreateLipMaskByCurve(e->memMgr, &e->lipCurveOuterF, &e->lipCurveInnerF, 32768, &e->lipMask);
      if (rc != 0) vfmAreaMaskRelease(e->memMgr, &e->lipMask);
    }
    if (rc == 0 && e->lipMask.pData) {
      // Smoothing comes after the redness weighting, so it also softens the edges the weighting
      // makes. It runs once per build; a cached mask is returned without being smoothed again.
      rc = smoothLipMask(e, &e->lipMask);
      if (rc != 0) vfmAreaMaskRelease(e->memMgr, &e->lipMask);
    }
  }
  if (out) *out = e->lipMask;
  return rc;
}

int32_t VFM_GetMouthMask(void* h, AreaMask* out) {
  MakeupEngine* e = eng(h);
  if (e == nullptr) return VFM_ERR_ARG;
  if (e->lipMode == 0) {
    if (out) *out = e->mouthMask;
    return VFM_ERR_NOPTS;
  }
  int32_t rc = VFM_OK;
  if (e->mouthMask.pData == nullptr) {
    ModelImage copy;
    const ModelImage* t = lipTemplate(e, &copy);
    if (e->lipMode == 2) {
      Point p[6];
      std::copy_n(e->lipPts, 6, p);
      // Both inner points are moved to their midpoint, which closes the gap between the lips so
      // the mask takes in the mouth opening: (50,60) and (50,70) both become (50,65). The work is
      // done on a copy to leave the stored points as they are.
      p[4] = p[5] = mid(p[4], p[5]);
      rc = vfmCreateLipMask(e->memMgr, p, &e->mouthMask, t, 0);
    } else if (e->lipMode == 1) {
      Point p[6];
      std::copy_n(e->lipPts, 6, p);
      rc = vfmCreateLipMask(e->memMgr, p, &e->mouthMask, t, 1);
    } else {
      rc = VFM_GetFloatLipCurve(h, nullptr, nullptr);
      // A null inner curve means no opening is cut out, so the mask covers everything inside the
      // outer lip.
      if (rc == 0) rc = vfmCreateLipMaskByCurve(e->memMgr, &e->lipCurveOuterF, nullptr, 32768, &e->mouthMask);
    }
    if (rc != 0) vfmAreaMaskRelease(e->memMgr, &e->mouthMask);
  }
  if (out) *out = e->mouthMask;
  return rc;
}

// Stores for each eye how still it was between two frames: a squared eye distance over the squared
// mean shift of eight points. A distance of 40 and a shift of 2 give about 400, and larger means
// stiller.
int32_t VFM_GetParamBy2FramePts(void* h, const Point* first, const Point* second, int32_t count) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || first == nullptr || second == nullptr || count != 95) return VFM_OK;
  const int idx[2][8] = {{39, 41, 42, 43, 45, 47, 48, 49}, {51, 53, 54, 55, 57, 59, 60, 61}};
  for (int i = 0; i < 2; ++i) {
    const Point d{second[idx[i][0]].x - second[idx[i][3]].x, second[idx[i][0]].y - second[idx[i][3]].y};
    int64_t sx = 0, sy = 0;
    for (int k = 0; k < 8; ++k) {
      sx += first[idx[i][k]].x - second[idx[i][k]].x;
      sy += first[idx[i][k]].y - second[idx[i][k]].y;
    }
    // Whole-number division drops mean shifts below one pixel to 0. The small term in the divisor
    // below then keeps the result finite, though very large.
    const int64_t mx = sx / 8, my = sy / 8;
    const float num = static_cast<float>(static_cast<double>(static_cast<int64_t>(d.x) * d.x + static_cast<int64_t>(d.y) * d.y) + 0.1);
    e->eyeStill[i] = static_cast<float>(num / (static_cast<double>(mx * mx + my * my) + 1e-6));
  }
  return VFM_OK;
}

int32_t VFM_DrawRect(const VSVL_OFFSCREEN* img, const Rect* rect, int32_t half, uint32_t colour) {
  if (img == nullptr || rect == nullptr || !vfmFrameReadable(img)) return VFM_ERR_ARG;
  InteriorImg in;
  VFM_TransToInteriorImgFmt(&in, img);
  vfmDrawRectInImage(&in, rect, colour, half);
  return VFM_OK;
}

}  // extern "C"
