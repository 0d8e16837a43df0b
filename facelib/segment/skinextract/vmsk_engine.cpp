// Skin extractor engine state, its life cycle and the face geometry of both
// extraction paths.
#include "vmsk_engine.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "vmsk_image.h"
#include "vmsk_layout.h"
#include "vmsk_maskops.h"
#include "vmsk_resample.h"
#include "vmsk_rotate.h"

namespace {

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
int32_t Max0(int32_t v) { return v > 0 ? v : 0; }

// Returns null on failure. The zero fill matters to the engine: a null pointer in its state means
// nothing is held there, which the release code and the per-slot arrays rely on.
template <typename T>
T* AllocZeroed(MMemMgr mem, size_t count) {
  void* p = MMemAlloc(mem, static_cast<uint32_t>(count * sizeof(T)));
  if (p) memset(p, 0, count * sizeof(T));
  return static_cast<T*>(p);
}

// Frees a mask record and its buffer, and nulls the pointer.
void FreeMaskRecord(MMemMgr mem, ImgMask** mask) {
  // Slots that never received a mask are null, so a repeated reset finds nothing to free.
  if (!*mask) return;
  vfvideomskd_MaskRelease(mem, *mask);
  MMemFree(mem, *mask);
  *mask = nullptr;
}

// Frees the arrays only, not the blocks their entries point to. Those must be released first, as
// VSE_Release does through _ResetSkiner; when VSE_Create fails, no entry has been filled yet.
void FreeSlotArrays(Skiner* s) {
  MMemFree(s->hMem, s->plFaceValid);
  MMemFree(s->hMem, s->pplHist_fore);
  MMemFree(s->hMem, s->pplHist_bkg);
  MMemFree(s->hMem, s->plTotal_fore);
  MMemFree(s->hMem, s->plTotal_bkg);
  MMemFree(s->hMem, s->pprtFacePre);
  MMemFree(s->hMem, s->ppMskShowArr);
}

// The pitch must cover the width because the row loops of _UnionMask and _SmoothAverMask touch
// lWidth bytes in each row.
bool MaskUsable(const ImgMask* m) {
  return m && m->pData && m->lWidth > 0 && m->lHeight > 0 && m->lPitch >= m->lWidth;
}

const ModuleVersion kVersion = {2,
                                0,
                                0,
                                1002,
                                "Velmora_SkinExtract_2.0.0.1001",
                                "01/08/2015",
                                "Copyright (c) the liblumerine authors. All rights reserved."};

}  // namespace

namespace vmsk {

// The engine keeps ownership of the buffer and `mask` only borrows it. The old buffer goes before
// the size is checked, so a pointer from an earlier call is invalid after this one, even if it
// fails.
int32_t EngineOutputMask(Skiner* s, ImgMask* mask, int32_t width, int32_t height) {
  vfvideomskd_MaskRelease(s->hMem, s->pMskOut);
  *s->pMskOut = ImgMask{};
  if (width < 1 || height < 1) return VMSK_ERR_PARAM;
  const int32_t rc = vfvideomskd_MaskCreate(s->hMem, s->pMskOut, width, height);
  if (rc != VMSK_OK) return rc;
  mask->pData = s->pMskOut->pData;
  mask->lPitch = s->pMskOut->lPitch;
  mask->lWidth = width;
  mask->lHeight = height;
  return VMSK_OK;
}

bool CallerMaskFits(const ImgMask& mask, int32_t width, int32_t height) {
  // The size tests come first and keep the divisors above zero. For a 1280 x 720 frame, 640 x 360
  // fits (2 and 2) and 640 x 200 does not (2 and 3).
  return mask.lWidth >= 1 && mask.lHeight >= 1 && width / mask.lWidth == height / mask.lHeight &&
         mask.lPitch >= mask.lWidth;
}

bool FrameReadable(const InteriorImg* img) {
  const int32_t planes = PlaneCount(img->u32PixelFormat);
  if (planes == 0 || img->i32Width < 1 || img->i32Height < 1) return false;
  // With both sides at most 32767, width times height stays within int32_t.
  if (img->i32Width > 0x7FFF || img->i32Height > 0x7FFF) return false;
  for (int32_t p = 0; p < planes; ++p) {
    const PlaneShape s = PlaneOf(img->u32PixelFormat, img->i32Width, img->i32Height, p);
    // A plane that has no rows or bytes at this size needs no buffer, so its pointer and pitch are
    // not checked.
    if (s.rows < 1 || s.rowBytes < 1) continue;
    if (!img->ppu8Plane[p] || img->pi32Pitch[p] < s.rowBytes) return false;
  }
  return true;
}

// Clamping and angle changes are made on the copy in `dst`, after the copy has succeeded, and a
// failure of either step is returned as it is.
int32_t SafeFaces(MMemMgr mem, const FaceInfo* src, int32_t width, int32_t height, FaceInfo* dst) {
  int32_t rc = vfvideomskd_FaceinfoCpy(mem, src, dst);
  if (rc == VMSK_OK) rc = vfvideomskd_FaceinfoAdjust(dst, width, height);
  if (rc != VMSK_OK) return rc;
  for (int32_t i = 0; dst->plAngle && i < dst->lFaceNumber; ++i) {
    // The second modulo handles negative rolls, since % keeps the sign: -30 becomes 330, and 725
    // becomes 5.
    dst->plAngle[i] = ((dst->plAngle[i] % 360) + 360) % 360;
  }
  return VMSK_OK;
}

FaceRec NearFace(const FaceRec& face, int32_t width, int32_t height) {
  auto near = [](int32_t v, int32_t side) {
    // A side of zero or less counts as 1. For a width of 1000, a left edge of -9000 becomes -4000.
    const int32_t reach = 4 * (side > 0 ? side : 1);
    return v < -reach ? -reach : (v > reach ? reach : v);
  };
  // Only the rectangle is changed in the returned record; its pptPoints still refers to the
  // caller's points.
  FaceRec f = face;
  f.rtFace = Rect{near(face.rtFace.left, width), near(face.rtFace.top, height), near(face.rtFace.right, width),
                  near(face.rtFace.bottom, height)};
  return f;
}

}  // namespace vmsk

extern "C" {

int32_t VSE_Create(MMemMgr hMem, void** handle) {
  if (!handle) return VMSK_ERR_NULL;
  *handle = nullptr;
  Skiner* s = AllocZeroed<Skiner>(hMem, 1);
  if (!s) return VMSK_ERR_NO_MEMORY;
  // Kept in the state because each later allocation and release for this engine must go through
  // the same memory manager.
  s->hMem = hMem;
  s->pMskOut = AllocZeroed<ImgMask>(hMem, 1);
  s->plFaceValid = AllocZeroed<int32_t>(hMem, VSE_MAX_FACES);
  s->pplHist_fore = AllocZeroed<int32_t*>(hMem, VSE_MAX_FACES);
  s->pplHist_bkg = AllocZeroed<int32_t*>(hMem, VSE_MAX_FACES);
  s->plTotal_fore = AllocZeroed<int32_t>(hMem, VSE_MAX_FACES);
  s->plTotal_bkg = AllocZeroed<int32_t>(hMem, VSE_MAX_FACES);
  s->pprtFacePre = AllocZeroed<Rect*>(hMem, VSE_MAX_FACES);
  s->ppMskShowArr = AllocZeroed<ImgMask*>(hMem, VSE_MAX_FACES);
  // All allocations are attempted before this single check, so one cleanup path covers every
  // combination of failures.
  if (!s->pMskOut || !s->plFaceValid || !s->pplHist_fore || !s->pplHist_bkg || !s->plTotal_fore ||
      !s->plTotal_bkg || !s->pprtFacePre || !s->ppMskShowArr) {
    FreeSlotArrays(s);
    MMemFree(hMem, s->pMskOut);
    MMemFree(hMem, s);
    return VMSK_ERR_NO_MEMORY;
  }
  *handle = s;
  return VMSK_OK;
}

void VSE_Release(void* handle) {
  Skiner* s = static_cast<Skiner*>(handle);
  if (!s) return;
  s->bInit = 0;
  // The reset walks the slot arrays and therefore precedes their release; the state itself goes
  // last because it holds hMem.
  _ResetSkiner(s);
  FreeSlotArrays(s);
  FreeMaskRecord(s->hMem, &s->pMskOut);
  MMemFree(s->hMem, s);
}

const ModuleVersion* VSE_GetVersion(void) { return &kVersion; }

// Clears the histograms, totals, validity and previous rectangle of one slot. The shown mask in
// ppMskShowArr is not touched; _ResetSkiner frees it separately.
int32_t _ReleaseFaceSlot(Skiner* skiner, int32_t slot) {
  if (!skiner) return VMSK_ERR_NULL;
  if (slot < 0 || slot >= VSE_MAX_FACES) return VMSK_ERR_TOO_MANY_FACES;
  MMemFree(skiner->hMem, skiner->pplHist_fore[slot]);
  MMemFree(skiner->hMem, skiner->pplHist_bkg[slot]);
  MMemFree(skiner->hMem, skiner->pprtFacePre[slot]);
  skiner->pplHist_fore[slot] = nullptr;
  skiner->pplHist_bkg[slot] = nullptr;
  skiner->pprtFacePre[slot] = nullptr;
  skiner->plTotal_fore[slot] = 0;
  skiner->plTotal_bkg[slot] = 0;
  skiner->plFaceValid[slot] = 0;
  return VMSK_OK;
}

// Drops everything learned from earlier frames but keeps pMskOut, so an output buffer already
// handed out survives a reset. bInit is also left as it is.
void _ResetSkiner(Skiner* skiner) {
  if (!skiner) return;
  skiner->bAnyValid = 0;
  for (int32_t i = 0; i < VSE_MAX_FACES; ++i) {
    _ReleaseFaceSlot(skiner, i);
    FreeMaskRecord(skiner->hMem, &skiner->ppMskShowArr[i]);
  }
  FreeMaskRecord(skiner->hMem, &skiner->pMskUnionPre);
  FreeMaskRecord(skiner->hMem, &skiner->pMskAllPre);
  FreeMaskRecord(skiner->hMem, &skiner->pMskShowPre);
}

// Grows the face rectangle along its roll, further towards the chin than behind the head. Near a
// multiple of 90 degrees it uses fixed shares of the sides; elsewhere it uses the length of the
// face along the roll direction.
int32_t _FaceRegionByRoll(const Rect* rect, int32_t angle, int32_t width, int32_t height,
                          int32_t tolerance, Rect* out) {
  if (!out) return VMSK_ERR_BAD_VALUE;
  if (!rect) return VMSK_ERR_NULL;
  const int32_t L = rect->left, T = rect->top, R = rect->right, B = rect->bottom;
  const int32_t w = R - L, h = B - T;
  bool nearAxis = false;
  // Includes 360, so 350 counts as upright with a tolerance of 15. The limit itself is outside: 15
  // is not near 0.
  for (int32_t a = 0; a <= 360; a += 90) nearAxis = nearAxis || abs(angle - a) < tolerance;
  Rect r;
  if (nearAxis) {
    // An upright 80 x 100 face grows by 20 on the left and right, 60 at the top and 100 at the
    // bottom.
    const int32_t qw = static_cast<int32_t>(0.25 * w), qh = static_cast<int32_t>(0.25 * h);
    const int32_t sw = static_cast<int32_t>(0.6 * w), sh = static_cast<int32_t>(0.6 * h);
    if (angle <= 45 || angle >= 315) {
      r = Rect{L - qw, T - sh, R + qw, B + h};
    } else if (angle >= 135 && angle <= 225) {
      r = Rect{L - qw, T - h, R + qw, B + sh};
    } else if (angle < 135) {
      r = Rect{L - sw, T - qh, R + w, B + qh};
    } else {
      r = Rect{L - w, T - qh, R + sw, B + qh};
    }
  } else {
    const double theta = angle * 3.14159265358979323846 / 180.0;
    // The angle of the rectangle's diagonal decides whether the roll direction leaves through a
    // side or through top and bottom. A height of 0 gives pi / 2, which makes d 0 and leaves the
    // rectangle ungrown.
    const double phi = h != 0 ? atan(static_cast<double>(w) / h) : 3.14159265358979323846 / 2;
    const double pi = 3.14159265358979323846;
    const double s = sin(theta), c = cos(theta);
    const bool side = (phi < theta && theta < pi - phi) || (phi + pi < theta && theta < 2 * pi - phi);
    const double d = side ? (s != 0 ? w / fabs(s) : 0) : (c != 0 ? h / fabs(c) : 0);
    // Vector a points a third of the length backwards and b the whole length to the chin. A 100 x
    // 100 face at 60 degrees has d = 115.47, so a = (-33, -19) and b is about (100, 57).
    const int32_t ax = static_cast<int32_t>(-d / 3 * s), ay = static_cast<int32_t>(-d / 3 * c);
    const int32_t bx = static_cast<int32_t>(d * s), by = static_cast<int32_t>(d * c);
    // a and b never point the same way on an axis, so the smaller offset is at most 0 and the
    // larger at least 0; before clamping, the result contains the face.
    r = Rect{L + (ax < bx ? ax : bx), T + (ay < by ? ay : by), R + (ax > bx ? ax : bx),
             B + (ay > by ? ay : by)};
  }
  // Edges are clamped to the last pixel index, not to the size: on a 640 wide image, right is at
  // most 639.
  const int32_t xMax = width > 0 ? width - 1 : 0, yMax = height > 0 ? height - 1 : 0;
  out->left = Clamp(r.left, 0, xMax);
  out->right = Clamp(r.right, 0, xMax);
  out->top = Clamp(r.top, 0, yMax);
  out->bottom = Clamp(r.bottom, 0, yMax);
  return VMSK_OK;
}

int32_t _GetFaceZoom(const Rect* region, int32_t faceSize, int32_t angle, float ratio, float* zoom) {
  if (!region || !zoom) return VMSK_ERR_BAD_VALUE;
  int32_t w = region->right - region->left, h = region->bottom - region->top;
  if (angle >= 20 && angle < 341) vfvideomskd_GetRolledSize(w, h, angle, &w, &h);
  // Aims at about 20000 pixels after zooming: 400 x 500 gives sqrt(10) = 3.16. The product is
  // formed in double because it could exceed int32_t.
  float z = sqrtf(static_cast<float>(static_cast<double>(w) * h / 20000.0));
  const float s = static_cast<float>(faceSize);
  if (z < s / 65.0f) z = s / 65.0f;
  if (z < ratio) z = ratio;
  // The order of the bounds sets their priority. This cap follows the ratio and overrides it, and
  // the final minimum of 1 overrides the cap: face size 90 with ratio 3 gives 2, while face size
  // 40 gives 1.
  if (z > s / 45.0f) z = s / 45.0f;
  *zoom = z < 1.0f ? 1.0f : z;
  return VMSK_OK;
}

int32_t _LocZoomFace(MMemMgr hMem, const InteriorImg* img, float zoom, const Rect* region,
                     InteriorImg* work) {
  if (!img || !region || !work) return VMSK_ERR_NULL;
  if (zoom == 0.0f) return VMSK_ERR_BAD_VALUE;
  const uint32_t code = img->u32PixelFormat;
  if (code == VMSK_BGR || code == VMSK_YUV444 || code == VMSK_YUYV) {
    return vfvideomskd_ImgLocZoom(hMem, img, zoom, region, work);
  }
  if (code != VMSK_NV21 && code != VMSK_NV12 && code != VMSK_I420 && code != VMSK_NV16 &&
      code != VMSK_I422) {
    // Reports success with `work` untouched, so a caller that zeroed it beforehand recognises this
    // case by the null plane.
    return VMSK_OK;
  }
  // Planar input is cut out in its own format first, then converted, so only the region is
  // converted. Zeroed so that the release at the end has a defined record even when the cut-out
  // fails.
  InteriorImg tmp{};
  int32_t rc = vfvideomskd_ImgLocZoom(hMem, img, zoom, region, &tmp);
  if (rc == VMSK_OK) rc = vfvideomskd_ImgCreate(hMem, work, VMSK_YUYV, tmp.i32Width, tmp.i32Height);
  if (rc == VMSK_OK) {
    rc = vfvideomskd_ImgTrans(&tmp, work);
    // `work` already owns its planes here, so a failed conversion must give them back.
    if (rc != VMSK_OK) vfvideomskd_ImgRelease(hMem, work);
  }
  vfvideomskd_ImgRelease(hMem, &tmp);
  return rc;
}

int32_t _ClampFaceRec(FaceRec* rec, int32_t width, int32_t height) {
  if (!rec) return VMSK_ERR_NULL;
  if (rec->lPtsNum < 0) return VMSK_ERR_BAD_VALUE;
  // Without points the rectangle also stays as it is, even if it lies outside the image.
  if (rec->lPtsNum == 0 || !rec->pptPoints) return VMSK_OK;
  const int32_t xMax = width > 1 ? width - 1 : 0, yMax = height > 1 ? height - 1 : 0;
  rec->rtFace.left = Clamp(rec->rtFace.left, 0, xMax);
  rec->rtFace.right = Clamp(rec->rtFace.right, 0, xMax);
  rec->rtFace.top = Clamp(rec->rtFace.top, 0, yMax);
  rec->rtFace.bottom = Clamp(rec->rtFace.bottom, 0, yMax);
  for (int32_t i = 0; i < rec->lPtsNum; ++i) {
    rec->pptPoints[i].x = Clamp(rec->pptPoints[i].x, 0, xMax);
    rec->pptPoints[i].y = Clamp(rec->pptPoints[i].y, 0, yMax);
  }
  return VMSK_OK;
}

int32_t _PasteMatte(const MyImg* matte, const Rect* rect, ImgMask* mask) {
  if (!matte || !rect || !mask || !matte->data || !mask->pData) return VMSK_ERR_NULL;
  if (!vmsk::IsByteImage(matte) || matte->channels != 1) return VMSK_ERR_BAD_VALUE;
  // An empty region or matte has nothing to paste (its step would divide by zero).
  if (rect->right <= rect->left || matte->width <= 0 || matte->height <= 0) return VMSK_OK;
  if (mask->lWidth <= 0 || mask->lHeight <= 0 || mask->lPitch < mask->lWidth) return VMSK_OK;
  const int32_t W = mask->lWidth, H = mask->lHeight;
  const auto lowClamp = [](int32_t v, int32_t hi) { return Max0(v < hi ? v : hi); };
  // The start is limited to the last row and the end to the row count, because the end is
  // exclusive.
  const int32_t y0 = lowClamp(rect->top, H - 1), y1 = lowClamp(rect->bottom, H);
  const int32_t x0 = lowClamp(rect->left, W - 1), x1 = lowClamp(rect->right, W);
  // The scale comes from the widths alone and also steps the rows, so the matte's height need not
  // fill the rectangle.
  const float scale = static_cast<float>(rect->right - rect->left) / static_cast<float>(matte->width);
  // Fixed point with 8 fraction bits: a matte of 100 pixels in a 300 wide rectangle has step 85,
  // and columns 0, 1 and 2 sample 0, 0 and 1.
  const int64_t step = static_cast<int64_t>(256.0f / scale);
  for (int32_t k = 0; y0 + k < y1; ++k) {
    const int64_t my = (128 + k * step) >> 8;
    if (my >= matte->height) break;
    const uint8_t* src = vmsk::Row(*matte, static_cast<int32_t>(my));
    uint8_t* dst = mask->pData + static_cast<intptr_t>(y0 + k) * mask->lPitch;
    for (int32_t j = 0; x0 + j < x1; ++j) {
      const int64_t mx = (128 + j * step) >> 8;
      if (mx >= matte->width) continue;
      // Taking the maximum lets overlapping faces add to the mask without erasing each other.
      if (src[mx] > dst[x0 + j]) dst[x0 + j] = src[mx];
    }
  }
  return VMSK_OK;
}

// Keeps the larger value of each pixel in `dst`; `src` is only read.
void _UnionMask(const ImgMask* src, ImgMask* dst) {
  if (!MaskUsable(src) || !MaskUsable(dst)) return;
  if (src->lWidth != dst->lWidth || src->lHeight != dst->lHeight) return;
  for (int32_t y = 0; y < src->lHeight; ++y) {
    const uint8_t* s = src->pData + static_cast<intptr_t>(y) * src->lPitch;
    uint8_t* d = dst->pData + static_cast<intptr_t>(y) * dst->lPitch;
    for (int32_t x = 0; x < src->lWidth; ++x) {
      if (s[x] > d[x]) d[x] = s[x];
    }
  }
}

void _SmoothAverMask(ImgMask* pre, ImgMask* cur) {
  if (!MaskUsable(pre) || !MaskUsable(cur)) return;
  if (pre->lWidth != cur->lWidth || pre->lHeight != cur->lHeight) return;
  for (int32_t y = 0; y < pre->lHeight; ++y) {
    uint8_t* p = pre->pData + static_cast<intptr_t>(y) * pre->lPitch;
    uint8_t* c = cur->pData + static_cast<intptr_t>(y) * cur->lPitch;
    for (int32_t x = 0; x < pre->lWidth; ++x) {
      const int32_t lo = p[x] < c[x] ? p[x] : c[x], hi = p[x] < c[x] ? c[x] : p[x];
      // The lower value weighs three times as much, whichever mask holds it: 40 and 200 give 320 /
      // 4 = 80. Both masks receive the result, so they are equal afterwards.
      p[x] = c[x] = static_cast<uint8_t>((3 * lo + hi) >> 2);
    }
  }
}

// Fills one rectangle of the destination, so several jobs can share a plane if their rectangles do
// not overlap. The result is also stored in the job, where the code that started it can read it.
int32_t _ResizeGraySimple_Thread(void* job) {
  ResizeGrayJob* j = static_cast<ResizeGrayJob*>(job);
  if (!j) return VMSK_ERR_NULL;
  if (!j->pDst || !j->pSrc) {
    j->lResult = VMSK_ERR_NULL;
    return j->lResult;
  }
  // Source pixels per destination pixel in 1/256 units: a scale of 1.5 gives 384, and column 3
  // samples (1152 + 128) >> 8 = 5.
  const int64_t s = static_cast<int64_t>(j->fScale * 256.0f);
  for (int32_t y = j->lFirstRow; y < j->lRowEnd; ++y) {
    const int64_t sy = (y * s + 128) >> 8;
    // Skipped rows keep whatever the destination held before, as do skipped columns below.
    if (y < 0 || sy < 0 || sy >= j->lSrcHeight - 1) continue;
    const uint8_t* src = j->pSrc + sy * j->lSrcPitch;
    uint8_t* dst = j->pDst + static_cast<intptr_t>(y) * j->lDstPitch;
    for (int32_t x = j->lFirstCol; x < j->lColEnd; ++x) {
      const int64_t sx = (x * s + 128) >> 8;
      if (x >= 0 && sx >= 0 && sx < j->lSrcWidth - 1) dst[x] = src[sx];
    }
  }
  j->lResult = VMSK_OK;
  return VMSK_OK;
}

}  // extern "C"
