// Video skin extraction: per-face masks in a 360-wide working frame, faces
// matched to the engine's slots of the previous frame, colour models carried
// from frame to frame, shown masks replaced on motion or change, and a
// temporally smoothed union scaled into the caller's mask.
#include "vmsk_videoextract.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "vmsk_facematting.h"
#include "vmsk_hist.h"
#include "vmsk_image.h"
#include "vmsk_layout.h"
#include "vmsk_maskops.h"
#include "vmsk_math.h"
#include "vmsk_videomatting.h"

namespace {

// MatchSlots holds this width as 92160, which is 360 * 256, so the two must change together. A
// 1280 x 720 frame works at 360 x 202, the height rounded down.
constexpr int32_t kWorkWidth = 360;

bool Accepted(uint32_t code) {
  return code == VMSK_YUYV || code == VMSK_NV21 || code == VMSK_NV12 || code == VMSK_I420 ||
         code == VMSK_NV16 || code == VMSK_I422;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Rectangle moved by (x0, y0) and divided by a (fractional) factor, clamped.
Rect Transform(const Rect& in, int32_t width, int32_t height, int32_t x0, int32_t y0, float f) {
  // The offset goes first, in input pixels, then the division truncates: left 100 with x0 40 and f
  // 2 gives 30. Left and top stop at the last pixel, right and bottom at the full size because
  // they are exclusive.
  auto t = [&](int32_t v, int32_t o, int32_t hi) {
    const int32_t r = static_cast<int32_t>((v - o) / f);
    return Clamp(r, 0, hi);
  };
  return Rect{t(in.left, x0, width - 1), t(in.top, y0, height - 1), t(in.right, x0, width),
              t(in.bottom, y0, height)};
}

// Returns a zeroed mask whose header and pixels are separate allocations, or null with nothing
// left allocated. The caller owns it and gives it back through FreeMask.
ImgMask* NewMask(MMemMgr mem, int32_t w, int32_t h) {
  ImgMask* m = static_cast<ImgMask*>(MMemAlloc(mem, sizeof(ImgMask)));
  if (!m) return nullptr;
  *m = ImgMask{};
  if (vfvideomskd_MaskCreate(mem, m, w, h) != VMSK_OK) {
    MMemFree(mem, m);
    return nullptr;
  }
  vfvideomskd_MaskSet(m, 0);
  return m;
}

// Takes the pointer's address so that it can null it: a mask already released or handed to another
// owner is then skipped by the next call.
void FreeMask(MMemMgr mem, ImgMask** m) {
  if (!*m) return;
  vfvideomskd_MaskRelease(mem, *m);
  MMemFree(mem, *m);
  *m = nullptr;
}

// The loop is bounded by the source's size alone, so dst must be at least as large. Rows are
// copied one by one because the pitches may differ.
void CopyMask(const ImgMask& src, ImgMask* dst) {
  for (int32_t y = 0; y < src.lHeight; ++y) {
    memcpy(dst->pData + static_cast<intptr_t>(y) * dst->lPitch, src.pData + static_cast<intptr_t>(y) * src.lPitch,
           static_cast<size_t>(src.lWidth));
  }
}

uint8_t* MRow(const ImgMask& m, int32_t y) { return m.pData + static_cast<intptr_t>(y) * m.lPitch; }

// Plausibility of a face matte against the face rectangle of the work image.
bool Plausible(const MyImg& matte, const Rect& f, int32_t angle) {
  const int32_t L = f.left, T = f.top, R = f.right, B = f.bottom;
  // Taken in 64 bits. All limits below are fractions of this area or of the matte's own, so they
  // hold at whatever zoom the work image has.
  const int64_t A = static_cast<int64_t>(R - L) * (B - T);
  int64_t total = 0, in = 0, above = 0, below = 0, left = 0, right = 0;
  for (int32_t y = 0; y < matte.height; ++y) {
    const uint8_t* row = vmsk::Row(matte, y);
    for (int32_t x = 0; x < matte.width; ++x) {
      // Soft matte values are ignored; only full foreground is judged.
      if (row[x] != 255) continue;
      ++total;
      // Both tests are strict, so pixels on the rectangle's border lines or diagonally outside its
      // corners count in total alone.
      const bool cols = L < x && x < R, rows = T < y && y < B;
      in += cols && rows;
      above += cols && y < T;
      below += cols && y > B;
      left += x < L && rows;
      right += x > R && rows;
    }
  }
  // One side is left out of the spill count, depending on the roll angle: below for an upright
  // face, where the neck continues the skin, then right, above and left for the other quarter
  // turns. Negative angles fall into the upright case.
  int64_t sides;
  if (angle < 46 || angle >= 316) {
    sides = above + left + right;
  } else if (angle <= 135) {
    sides = above + below + left;
  } else if (angle <= 224) {
    sides = below + left + right;
  } else {
    sides = above + below + right;
  }
  // For a 100 x 120 face A is 12000: at least 2400 full pixels overall and 1500 inside the
  // rectangle are needed. The matte may not fill more than 95 % of the work image, and the spill
  // on the three counted sides may not exceed the inside count.
  return total >= A / 5 && total <= static_cast<int64_t>(matte.width * matte.height * 0.95) && in >= A / 8 &&
         sides <= in;
}

// Stores the matte's colour counters in the slot, decaying the old ones by 7/8.
int32_t UpdateModel(Skiner* s, int32_t slot, const InteriorImg& work, const MyImg* matte) {
  const int32_t bins = work.u32PixelFormat == VMSK_BGR ? 16 : 32;
  ColorHist fore{{bins, bins, bins}, 0, nullptr}, back{{bins, bins, bins}, 0, nullptr};
  int32_t rc = vfvideomskd_HistCreate(s->hMem, &fore);
  if (rc == VMSK_OK) rc = vfvideomskd_HistCreate(s->hMem, &back);
  if (rc == VMSK_OK) rc = vfvideomskd_CalcHistogram(&work, matte, 255, 0, &fore, &back);
  // Nothing has been stored yet at this point, so a failure leaves the slot's earlier model as it
  // was.
  if (rc != VMSK_OK) {
    vfvideomskd_HistRelease(s->hMem, &fore);
    vfvideomskd_HistRelease(s->hMem, &back);
    return rc;
  }
  const int32_t n = bins * bins * bins;
  // An old count of 80 adds 70 to the new one; a bin that gains 100 in each frame levels off just
  // below 800. The stored tables must have the same bin count as the new ones, since the loop runs
  // over n cells of each.
  if (s->pplHist_fore[slot] && s->pplHist_bkg[slot]) {
    for (int32_t k = 0; k < n; ++k) {
      fore.plHist[k] += (s->pplHist_fore[slot][k] * 7) >> 3;
      back.plHist[k] += (s->pplHist_bkg[slot][k] * 7) >> 3;
    }
    // The totals decay at the same rate as the bins, which keeps the two in proportion.
    fore.lTotal += (s->plTotal_fore[slot] * 7) >> 3;
    back.lTotal += (s->plTotal_bkg[slot] * 7) >> 3;
  }
  // The old tables are freed only after the decay loop has read them. The slot then takes over the
  // new arrays, so fore and back are not released here.
  MMemFree(s->hMem, s->pplHist_fore[slot]);
  MMemFree(s->hMem, s->pplHist_bkg[slot]);
  s->pplHist_fore[slot] = fore.plHist;
  s->pplHist_bkg[slot] = back.plHist;
  s->plTotal_fore[slot] = fore.lTotal;
  s->plTotal_bkg[slot] = back.lTotal;
  return VMSK_OK;
}

// Prior of a tracked face: the previous union mask under the work image,
// shifted by the face's motion.
void TrackedPrior(const Skiner* s, const Rect& region, const Rect& workRect, int32_t slot, int32_t imgW,
                  int32_t workW, MyImg* prior) {
  // Dereferences the union mask and the slot's rectangle unchecked; the caller's tracked test
  // guarantees both.
  const ImgMask& U = *s->pMskUnionPre;
  const float fU = static_cast<float>(imgW) / static_cast<float>(U.lWidth);
  const Rect r = Transform(region, U.lWidth, U.lHeight, 0, 0, fU);
  const Rect& p = *s->pprtFacePre[slot];
  const float u = static_cast<float>(kWorkWidth) / static_cast<float>(U.lWidth);
  // Takes two thirds of the centre's movement: a centre going from 100 to 112 gives 2 * 12 / 3 =
  // 8. Dividing by u brings the working-frame rectangle to the union mask's scale.
  int32_t dy = (2 * static_cast<int32_t>((workRect.top + workRect.bottom) / (2 * u) - (p.top + p.bottom) / 2)) / 3;
  int32_t dx = (2 * static_cast<int32_t>((workRect.left + workRect.right) / (2 * u) - (p.left + p.right) / 2)) / 3;
  // An empty work image (a face reduced to nothing) has no prior to shift.
  const float ratio = workW > 0 ? static_cast<float>(r.right - r.left) / static_cast<float>(workW) : 0.0f;
  const int32_t cap = static_cast<int32_t>(10 * ratio);
  if (dx > cap) dx = cap;
  if (dy > cap) dy = cap;
  // Step in 16.16 fixed point: ratio 0.5 gives 32768, so work row 7 reads 3 rows below the start.
  const int64_t q = static_cast<int64_t>(ratio * 65536);
  for (int32_t y = 0; y < prior->height; ++y) {
    // The shift is subtracted because what is now at this row lay dy higher in the previous mask.
    // Positions outside the mask repeat its edge row.
    const int32_t row = Clamp(static_cast<int32_t>(r.top - dy + ((y * q) >> 16)), 0, U.lHeight - 1);
    uint8_t* d = vmsk::Row(*prior, y);
    for (int32_t x = 0; x < prior->width; ++x) {
      const int32_t col = Clamp(static_cast<int32_t>(r.left - dx + ((x * q) >> 16)), 0, U.lWidth - 1);
      // The union mask can hold grey values; the prior is made strictly 0 or 255.
      d[x] = MRow(U, row)[col] >= 121 ? 255 : 0;
    }
  }
}

// Motion of a face between its stored and its current 95 points (working frame).
bool Moving(const Point* cur, const Point* pre) {
  int64_t sum = 0;
  for (int32_t k = 0; k < VSE_FACE_POINTS; ++k) sum += abs(cur[k].x - pre[k].x) + abs(cur[k].y - pre[k].y);
  // The distance between points 0 and 18 serves as the face's size, so the limits below do not
  // depend on how large the face appears.
  const double dx = cur[18].x - cur[0].x, dy = cur[18].y - cur[0].y;
  const double n = sqrt(dx * dx + dy * dy);
  // With n = 100 the 95 points together may move about 70 pixels. The 0.01 terms avoid a division
  // by zero, and if points 0 and 18 coincide even identical sets give 1 and count as moved.
  if ((sum + 0.01) / (n + 0.01) > 0.7) return true;
  // Catches a local movement that the sum lets through: at n = 100 one of these points moving 9
  // pixels is enough, 8 is not.
  for (int32_t k : {0, 3, 6, 9, 12, 15, 18}) {
    if ((abs(cur[k].x - pre[k].x) + abs(cur[k].y - pre[k].y)) / (n + 0.01) > 0.08) return true;
  }
  return false;
}

// Owns the temporaries of one VSE_Video_SkinExtract call and frees them on every return path.
// Whatever is handed over to the engine must be nulled here first.
struct Temps {
  MMemMgr mem;
  FaceInfo image{}, work{}, shown{};
  ImgMask** masks = nullptr;
  int32_t n = 0;
  ImgMask* unionMask = nullptr;
  ~Temps() {
    if (masks) {
      for (int32_t i = 0; i < n; ++i) FreeMask(mem, &masks[i]);
      MMemFree(mem, masks);
    }
    FreeMask(mem, &unionMask);
    vfvideomskd_FaceinfoRelease(mem, &image);
    vfvideomskd_FaceinfoRelease(mem, &work);
    vfvideomskd_FaceinfoRelease(mem, &shown);
  }
};

// Matches the current working-frame faces to the previous slots and moves the
// slots' colour models and rectangles to their new face numbers.
void MatchSlots(Skiner* s, const FaceInfo& wf, int32_t H360) {
  int32_t cur2prev[VSE_MAX_FACES], prev2cur[VSE_MAX_FACES];
  for (int32_t i = 0; i < VSE_MAX_FACES; ++i) cur2prev[i] = prev2cur[i] = -1;
  const ImgMask* U = s->pMskUnionPre;
  if (U && U->pData && U->lWidth > 0 && U->lHeight > 0) {
    // Factors with 8 fractional bits that bring the stored rectangles from the union mask's size
    // to the current working frame. A 360-wide mask gives 256, which leaves x unchanged.
    const int64_t fx = 92160 / U->lWidth, fy = static_cast<int64_t>(H360) * 256 / U->lHeight;
    // The scan ends at the first slot without a rectangle; slots behind it stay unmatched and are
    // released below.
    for (int32_t j = 0; j < VSE_MAX_FACES && s->pprtFacePre[j]; ++j) {
      Rect& r = *s->pprtFacePre[j];
      r = Rect{static_cast<int32_t>((r.left * fx) >> 8), static_cast<int32_t>((r.top * fy) >> 8),
               static_cast<int32_t>((r.right * fx) >> 8), static_cast<int32_t>((r.bottom * fy) >> 8)};
    }
  }
  for (int32_t i = 0; i < wf.lFaceNumber; ++i) {
    const Rect& c = wf.prtFace[i];
    int32_t best = 100000, bj = -1;
    for (int32_t j = i; j < VSE_MAX_FACES && s->pprtFacePre[j]; ++j) {
      if (prev2cur[j] >= 0) continue;
      const Rect& p = *s->pprtFacePre[j];
      // Summing the four edge differences weighs position and size together. On a tie the lower
      // slot wins.
      const int32_t d = abs(c.left - p.left) + abs(c.top - p.top) + abs(c.right - p.right) + abs(c.bottom - p.bottom);
      if (d < best) {
        best = d;
        bj = j;
      }
    }
    if (bj < 0) continue;
    const Rect& p = *s->pprtFacePre[bj];
    const int32_t ddx = (c.left + c.right) / 2 - (p.left + p.right) / 2;
    const int32_t ddy = (c.top + c.bottom) / 2 - (p.top + p.bottom) / 2;
    // The centres must lie closer than a third of width plus height: 44 pixels for a 60 x 72 face.
    // A nearest slot beyond that stays free for a later face.
    const int32_t reach = ((c.right - c.left) + (c.bottom - c.top)) / 3;
    if (reach > 0 && LSQRT(static_cast<uint32_t>(ddx * ddx + ddy * ddy)) < static_cast<uint32_t>(reach)) {
      cur2prev[i] = bj;
      prev2cur[bj] = i;
    }
  }
  // Must come before the slots are rewritten: only matched slots are carried over, and the
  // pointers of the others would be lost.
  for (int32_t j = 0; j < VSE_MAX_FACES; ++j) {
    if (prev2cur[j] < 0) _ReleaseFaceSlot(s, j);
  }
  // The matched pointers are gathered first and then every slot is rewritten, so a model moving
  // from slot 2 to slot 0 ends up in slot 0 alone.
  int32_t* fore[VSE_MAX_FACES];
  int32_t* back[VSE_MAX_FACES];
  int32_t tf[VSE_MAX_FACES], tb[VSE_MAX_FACES];
  Rect* rect[VSE_MAX_FACES];
  for (int32_t i = 0; i < VSE_MAX_FACES; ++i) {
    const int32_t j = cur2prev[i];
    fore[i] = j >= 0 ? s->pplHist_fore[j] : nullptr;
    back[i] = j >= 0 ? s->pplHist_bkg[j] : nullptr;
    tf[i] = j >= 0 ? s->plTotal_fore[j] : 0;
    tb[i] = j >= 0 ? s->plTotal_bkg[j] : 0;
    rect[i] = j >= 0 ? s->pprtFacePre[j] : nullptr;
  }
  for (int32_t i = 0; i < VSE_MAX_FACES; ++i) {
    s->pplHist_fore[i] = fore[i];
    s->pplHist_bkg[i] = back[i];
    s->plTotal_fore[i] = tf[i];
    s->plTotal_bkg[i] = tb[i];
    s->pprtFacePre[i] = rect[i];
    // The slot's model and rectangle pointers are already null here, so this release cannot touch
    // a model that moved to another slot.
    if (cur2prev[i] < 0) _ReleaseFaceSlot(s, i);
  }
}

}  // namespace

extern "C" {

// Mattes faces first to last, both inclusive, each in its own zoomed crop, and pastes the result
// into masks[i]. Face i uses slot i, so MatchSlots must have run before. The first error ends the
// loop, with the slots of earlier faces already updated.
int32_t _DealOneFace_video(MMemMgr hMem, Skiner* s, const FaceInfo* faceInfo, const InteriorImg* img,
                           int32_t first, int32_t last, ImgMask** masks) {
  if (!s || !faceInfo || !img || !masks || !faceInfo->prtFace) return VMSK_ERR_BAD_VALUE;
  const int32_t W = img->i32Width, H = img->i32Height;
  if (W <= 0 || H <= 0) return VMSK_ERR_BAD_VALUE;
  if (first < 0 || last >= faceInfo->lFaceNumber || last >= VSE_MAX_FACES) return VMSK_ERR_BAD_VALUE;
  for (int32_t i = first; i <= last; ++i) {
    ImgMask* out = masks[i];
    if (!out || !out->pData) return VMSK_ERR_NULL;
    const Rect rect = faceInfo->prtFace[i];
    const int32_t angle = faceInfo->plAngle ? faceInfo->plAngle[i] : 0;
    const int32_t size = vmsk::FaceSize(rect, angle);
    if (size < 1) return VMSK_ERR_EMPTY_REGION;
    // Frame pixels per mask pixel: 1280 / 360 is about 3.56.
    const float toWork = static_cast<float>(W) / static_cast<float>(out->lWidth);
    Rect region;
    _FaceRegionByRoll(&rect, angle, W, H, 20, &region);
    float zoom = 1.0f;
    _GetFaceZoom(&region, size, angle, toWork, &zoom);
    InteriorImg work{};
    int32_t rc = _LocZoomFace(hMem, img, zoom, &region, &work);
    if (rc != VMSK_OK) return rc;
    MyImg* matte = vfvideomskd_CreateImg(hMem, work.i32Width, work.i32Height, 8, 1);
    MyImg* prior = nullptr;
    // Recorded rather than returned, so that the shared release at the end of the loop body still
    // frees the work image.
    if (!matte) rc = VMSK_ERR_NO_MEMORY;
    const Rect workRect = Transform(rect, out->lWidth, out->lHeight, 0, 0, toWork);
    FaceRec rec{Transform(rect, work.i32Width, work.i32Height, region.left, region.top, zoom), angle, 0, nullptr};
    _ClampFaceRec(&rec, work.i32Width, work.i32Height);
    // The union mask is still the previous frame's here, as the entry point rebuilds it only after
    // this function returns. If one of these pieces is missing, the face starts afresh with the
    // still-image matting.
    const bool tracked = s->pprtFacePre[i] && s->plFaceValid[i] && s->pMskUnionPre && s->pMskUnionPre->pData &&
                         s->pMskUnionPre->lWidth > 0 && s->pplHist_fore[i] && s->pplHist_bkg[i];
    if (rc == VMSK_OK && !tracked) {
      rc = vfvideomskd_Facematting_Img(hMem, &work, &rec, matte, 1);
    } else if (rc == VMSK_OK) {
      prior = vfvideomskd_CreateImg(hMem, work.i32Width, work.i32Height, 8, 1);
      if (!prior) rc = VMSK_ERR_NO_MEMORY;
      if (rc == VMSK_OK) TrackedPrior(s, region, workRect, i, W, work.i32Width, prior);
      // Borrows the slot's tables without owning them; UpdateModel may free them only after the
      // rounds are over.
      FgBgHist model{0, s->plTotal_fore[i], s->plTotal_bkg[i], reinterpret_cast<uint32_t*>(s->pplHist_fore[i]),
                     reinterpret_cast<uint32_t*>(s->pplHist_bkg[i])};
      // Up to three rounds, each taking the last matte as its prior.
      for (int32_t round = 0; rc == VMSK_OK && round < 3; ++round) {
        memset(matte->data, 0, static_cast<size_t>(matte->size));
        rc = vfvideomskd_FaceMatting_video(hMem, &work, &rec, prior, &model, matte);
        if (rc != VMSK_OK) break;
        int64_t D = 0, F = 0;
        for (int32_t y = 0; y < matte->height; ++y) {
          const uint8_t* m = vmsk::Row(*matte, y);
          uint8_t* p = vmsk::Row(*prior, y);
          for (int32_t x = 0; x < matte->width; ++x) {
            D += abs(m[x] - p[x]);
            F += m[x] == 255;
            p[x] = m[x];
          }
        }
        // Stops once the change averages at most 30 per full pixel: with F = 2000, D may reach
        // 60000, about 235 pixels flipping between 0 and 255.
        if (D <= 30 * F) break;
      }
    }
    if (rc == VMSK_OK) {
      // Only a plausible matte feeds the colour model. Otherwise the slot is dropped and the face
      // is matted untracked in the next frame, but this frame's matte is pasted all the same.
      if (Plausible(*matte, rec.rtFace, angle)) {
        s->plFaceValid[i] = 1;
        s->bAnyValid = 1;
        rc = UpdateModel(s, i, work, matte);
      } else {
        s->plFaceValid[i] = 0;
        _ReleaseFaceSlot(s, i);
      }
    }
    if (rc == VMSK_OK) {
      const Rect r = Transform(region, out->lWidth, out->lHeight, 0, 0, toWork);
      rc = _PasteMatte(matte, &r, out);
    }
    vfvideomskd_ReleaseImg(hMem, &prior);
    vfvideomskd_ReleaseImg(hMem, &matte);
    vfvideomskd_ImgRelease(hMem, &work);
    if (rc != VMSK_OK) return rc;
  }
  return VMSK_OK;
}

// Job-pointer form of _DealOneFace_video: the result goes into the job record as well as the
// return value.
int32_t _DealFace_Thread(void* job) {
  DealFaceJob* j = static_cast<DealFaceJob*>(job);
  if (!j) return VMSK_ERR_NULL;
  j->lResult = _DealOneFace_video(j->hMem, j->pSkiner, j->pFaceInfo, j->pImg, j->lFirst, j->lLast, j->ppMasks);
  return j->lResult;
}

int32_t VSE_Video_SkinExtract(void* handle, const InteriorImg* img, const FaceInfo* faceInfo, ImgMask* mask) {
  Skiner* s = static_cast<Skiner*>(handle);
  if (!s || !faceInfo) return VMSK_ERR_NULL;
  // Tested before the image and mask pointers, so a frame without faces resets the tracking state
  // even if those are null.
  if (faceInfo->lFaceNumber < 1) {
    _ResetSkiner(s);
    return VMSK_ERR_NO_FACE;
  }
  if (!faceInfo->prtFace || !mask || !img) return VMSK_ERR_NULL;
  if (!Accepted(img->u32PixelFormat)) return VMSK_ERR_IMAGE_CODE;
  const int32_t N = faceInfo->lFaceNumber;
  if (N > VSE_MAX_FACES) return VMSK_ERR_TOO_MANY_FACES;
  const int32_t W = img->i32Width, H = img->i32Height;
  if (W <= 0 || H <= 0) return VMSK_ERR_EMPTY_IMAGE;
  const int32_t H360 = static_cast<int32_t>(static_cast<int64_t>(H) * kWorkWidth / W);
  // A very flat frame ends here: 4000 x 10 would have a working height of 0.
  if (H360 <= 0) return VMSK_ERR_EMPTY_IMAGE;
  if (!vmsk::FrameReadable(img)) return VMSK_ERR_BAD_VALUE;
  MMemMgr mem = s->hMem;
  Temps t{mem};
  // The caller's faces are clamped to the frame before anything reads them.
  int32_t rc = vmsk::SafeFaces(mem, faceInfo, W, H, &t.image);
  if (rc != VMSK_OK) return rc;
  faceInfo = &t.image;
  // Each axis has its own factor because H360 was rounded down: 720 / 202 is slightly more than
  // 1280 / 360.
  rc = vfvideomskd_FaceinfoResize(mem, static_cast<float>(W) / kWorkWidth, static_cast<float>(H) / H360,
                                          faceInfo, &t.work);
  if (rc == VMSK_OK) rc = vfvideomskd_FaceinfoAdjust(&t.work, kWorkWidth, H360);
  if (rc != VMSK_OK) return rc;

  // Output mask: the caller's buffer is checked on every frame, not only the first.
  if (!s->bInit) {
    s->bInit = 1;
    s->bUserMask = mask->pData ? 1 : 0;
  }
  if (s->bUserMask) {
    if (!mask->pData || !vmsk::CallerMaskFits(*mask, W, H)) return VMSK_ERR_MASK_GEOMETRY;
  } else {
    int32_t m = 0;
    for (int32_t i = 0; i < N; ++i) {
      const int32_t fw = t.work.prtFace[i].right - t.work.prtFace[i].left;
      if (fw > m) m = fw;
    }
    // Shrinks the engine's mask until the widest face is about 70 pixels wide: a face of 140 gives
    // sc = 2 and a 180 x 101 mask for a 360 x 202 frame.
    const float sc = m >= 1 && m / 70.0f > 1.0f ? m / 70.0f : 1.0f;
    rc = vmsk::EngineOutputMask(s, mask, static_cast<int32_t>(kWorkWidth / sc), static_cast<int32_t>(H360 / sc));
    if (rc != VMSK_OK) return rc;
  }
  // Clears only the width, leaving the caller's bytes between width and pitch alone. The final
  // scaling relies on these zeros where it stops early.
  for (int32_t y = 0; y < mask->lHeight; ++y) memset(MRow(*mask, y), 0, static_cast<size_t>(mask->lWidth));

  t.masks = static_cast<ImgMask**>(MMemAlloc(mem, static_cast<uint32_t>(N * sizeof(ImgMask*))));
  if (!t.masks) return VMSK_ERR_NO_MEMORY;
  // The entries must be null before t.n is set: if a NewMask below fails, the destructor walks all
  // N of them.
  memset(t.masks, 0, N * sizeof(ImgMask*));
  t.n = N;
  for (int32_t i = 0; i < N; ++i) {
    t.masks[i] = NewMask(mem, kWorkWidth, H360);
    if (!t.masks[i]) return VMSK_ERR_NO_MEMORY;
  }
  if (s->pprtFacePre[0]) MatchSlots(s, t.work, H360);
  rc = _DealOneFace_video(mem, s, faceInfo, img, 0, N - 1, t.masks);
  if (rc != VMSK_OK) return rc;

  if (!s->bAnyValid) {
    _ResetSkiner(s);
  } else {
    if (!s->pMskUnionPre || s->pMskUnionPre->lWidth != kWorkWidth || s->pMskUnionPre->lHeight != H360) {
      FreeMask(mem, &s->pMskUnionPre);
      s->pMskUnionPre = NewMask(mem, kWorkWidth, H360);
      if (!s->pMskUnionPre) return VMSK_ERR_NO_MEMORY;
    }
    vfvideomskd_MaskSet(s->pMskUnionPre, 0);
    for (int32_t i = 0; i < N; ++i) _UnionMask(t.masks[i], s->pMskUnionPre);
    // All rectangles go first, so a face without a valid matte is left with none and counts as
    // untracked in the next frame.
    for (int32_t i = 0; i < VSE_MAX_FACES; ++i) {
      MMemFree(mem, s->pprtFacePre[i]);
      s->pprtFacePre[i] = nullptr;
    }
    for (int32_t i = 0; i < N; ++i) {
      if (!s->plFaceValid[i]) continue;
      s->pprtFacePre[i] = static_cast<Rect*>(MMemAlloc(mem, sizeof(Rect)));
      if (!s->pprtFacePre[i]) return VMSK_ERR_NO_MEMORY;
      *s->pprtFacePre[i] = t.work.prtFace[i];
    }
  }

  // Shown masks: replaced when the face moved or its mask changed.
  const float uniform = static_cast<float>(W) / kWorkWidth;
  // One factor for both axes, so that Moving measures x and y distances at the same scale.
  rc = vfvideomskd_FaceinfoResize(mem, uniform, uniform, faceInfo, &t.shown);
  if (rc != VMSK_OK) return rc;
  for (int32_t i = 0; i < N; ++i) {
    ImgMask*& S = s->ppMskShowArr[i];
    ImgMask*& M = t.masks[i];
    bool replace = !S || S->lWidth != M->lWidth || S->lHeight != M->lHeight;
    if (!replace) {
      const FeaturePts* fp = t.shown.psFeature ? &t.shown.psFeature[i] : nullptr;
      // Only 95-point faces can be compared; any other face counts as moved.
      replace = !(fp && fp->pptPoint && fp->lPtsNum == VSE_FACE_POINTS) || Moving(fp->pptPoint, s->ptFeaturePre[i]);
      const Rect& f = t.shown.prtFace[i];
      // The comparison window is the face grown by half its size on each side: columns 40 to 80
      // become 20 to 100, cut at the mask's edges.
      const int32_t w = f.right - f.left, h = f.bottom - f.top;
      const int32_t x0 = Clamp(f.left - w / 2, 0, M->lWidth), x1 = Clamp(f.right + w / 2, 0, M->lWidth);
      const int32_t y0 = Clamp(f.top - h / 2, 0, M->lHeight), y1 = Clamp(f.bottom + h / 2, 0, M->lHeight);
      int64_t c = 0, D = 0;
      for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* m = MRow(*M, y);
        const uint8_t* sh = MRow(*S, y);
        for (int32_t x = x0; x < x1; ++x) {
          c += m[x] > 60;
          D += abs(sh[x] - m[x]);
        }
      }
      // Replaces when the difference exceeds 40 per pixel above 60: with 1000 such pixels, about
      // 157 full flips. If the new mask has none, any difference at all replaces the shown one.
      replace = replace || 40 * c < D;
    }
    if (replace) {
      // The new mask passes to the engine, and nulling M keeps Temps from freeing it. A mask that
      // is not taken over stays in Temps and is freed there.
      FreeMask(mem, &S);
      S = M;
      M = nullptr;
    }
  }
  for (int32_t i = 0; i < N; ++i) {
    const FeaturePts* fp = t.shown.psFeature ? &t.shown.psFeature[i] : nullptr;
    // Points are stored in every frame, even when the shown mask was kept, so Moving compares
    // neighbouring frames. Slow drift is left to the difference test above. Missing points stay
    // zero.
    memset(s->ptFeaturePre[i], 0, sizeof(s->ptFeaturePre[i]));
    if (fp && fp->pptPoint) {
      const int32_t n = fp->lPtsNum < VSE_FACE_POINTS ? fp->lPtsNum : VSE_FACE_POINTS;
      for (int32_t k = 0; k < n; ++k) s->ptFeaturePre[i][k] = fp->pptPoint[k];
    }
  }
  if (!faceInfo->psFeature) memset(s->ptFeaturePre, 0, sizeof(s->ptFeaturePre));

  t.unionMask = NewMask(mem, kWorkWidth, H360);
  if (!t.unionMask) return VMSK_ERR_NO_MEMORY;
  // Slot 0 has a mask here, since the loop above fills every empty slot of the N faces, and its
  // size equals the union's because a mismatch forces a replacement.
  CopyMask(*s->ppMskShowArr[0], t.unionMask);
  for (int32_t i = 1; i < N; ++i) _UnionMask(s->ppMskShowArr[i], t.unionMask);
  ImgMask* U = t.unionMask;
  if (!s->pMskShowPre) {
    s->pMskShowPre = NewMask(mem, kWorkWidth, H360);
    if (!s->pMskShowPre) return VMSK_ERR_NO_MEMORY;
    CopyMask(*U, s->pMskShowPre);
  } else if (s->pMskShowPre->lWidth == U->lWidth && s->pMskShowPre->lHeight == U->lHeight) {
    _SmoothAverMask(s->pMskShowPre, U);
  } else {
    // A history of another size cannot be blended. This frame is shown unsmoothed, and the next
    // one starts a new history.
    FreeMask(mem, &s->pMskShowPre);
  }

  if (mask->lWidth < 1 || mask->lHeight < 1 || U->lWidth < 1 || U->lHeight < 1) return VMSK_ERR_PARAM;
  // Source step with 8 fractional bits, used for both axes: 360 over 180 gives 512, so column 10
  // reads (128 + 5120) >> 8 = 20.
  const int64_t step = static_cast<int64_t>(static_cast<float>(U->lWidth) / static_cast<float>(mask->lWidth) * 256);
  for (int32_t y = 0; y < mask->lHeight; ++y) {
    const int64_t sy = (128 + y * step) >> 8;
    if (sy >= U->lHeight - 1) break;
    uint8_t* d = MRow(*mask, y);
    const uint8_t* src = MRow(*U, static_cast<int32_t>(sy));
    for (int32_t x = 0; x < mask->lWidth; ++x) {
      const int64_t sx = (128 + x * step) >> 8;
      // The union's last column and row are not sampled; output pixels from there on keep the zero
      // set earlier. At equal widths column 359 therefore stays 0.
      if (sx >= U->lWidth - 1) break;
      d[x] = src[sx];
    }
  }
  return VMSK_OK;
}

}  // extern "C"
