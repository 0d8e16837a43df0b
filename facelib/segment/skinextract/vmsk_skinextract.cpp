// Still-image face masks and whole-frame skin masks of the skin extractor.
#include "vmsk_skinextract.h"

#include <math.h>
#include <string.h>

#include "vmsk_facematting.h"
#include "vmsk_image.h"
#include "vmsk_layout.h"
#include "vmsk_maskops.h"
#include "vmsk_resample.h"

// Indexed by 4 bits of luma and 7 bits each of U and V, which makes 16 * 128 * 128 = 262144
// entries. TableMask builds the index, so both must change together.
extern "C" const uint8_t g_pSkinLutTable[262144] = {
#include "vmsk_skin_table.inc"
};

namespace {

bool Accepted(uint32_t code) {
  return code == VMSK_YUYV || code == VMSK_NV21 || code == VMSK_NV12 || code == VMSK_I420 ||
         code == VMSK_NV16 || code == VMSK_I422;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

void ClearMask(ImgMask* m) {
  // Clears only the visible bytes of each row; padding up to the pitch is left as it is.
  for (int32_t y = 0; y < m->lHeight; ++y) memset(m->pData + static_cast<intptr_t>(y) * m->lPitch, 0, static_cast<size_t>(m->lWidth));
}

// Pastes a face matte over the region (mask coordinates) with a Q10 step.
void PasteQ10(const MyImg& matte, const Rect& r, ImgMask* mask) {
  // An empty region has nothing to paste (its step would divide by zero).
  if (r.right <= r.left || matte.width <= 0 || matte.height <= 0) return;
  const int32_t W = mask->lWidth, H = mask->lHeight;
  // Limits a coordinate to the range 0 to hi.
  const auto low = [](int32_t v, int32_t hi) { return (v < hi ? v : hi) > 0 ? (v < hi ? v : hi) : 0; };
  const int32_t y0 = low(r.top, H - 1), y1 = low(r.bottom, H), x0 = low(r.left, W - 1), x1 = low(r.right, W);
  const float scale = static_cast<float>(r.right - r.left) / static_cast<float>(matte.width);
  // Matte pixels per mask pixel in Q10, taken from the widths and used for rows as well. A matte
  // 100 wide over a region 200 wide gives step 512, so mask offsets 0, 1, 2, 3 read matte pixels
  // 0, 1, 1, 2.
  const int64_t step = static_cast<int64_t>(1024.0f / scale);
  for (int32_t k = 0; y0 + k < y1; ++k) {
    const int64_t my = (512 + k * step) >> 10;
    if (my >= matte.height) break;
    const uint8_t* src = vmsk::Row(matte, static_cast<int32_t>(my));
    uint8_t* dst = mask->pData + static_cast<intptr_t>(y0 + k) * mask->lPitch;
    for (int32_t j = 0; x0 + j < x1; ++j) {
      const int64_t mx = (512 + j * step) >> 10;
      // The larger value wins, so overlapping faces do not erase each other. This needs a mask
      // that was cleared before the first face.
      if (mx < matte.width && src[mx] > dst[x0 + j]) dst[x0 + j] = src[mx];
    }
  }
}

// Segments face i of the adjusted copy into the mask.
int32_t OneFace(MMemMgr mem, const InteriorImg* img, const FaceInfo& faces, int32_t i, ImgMask* mask) {
  const int32_t W = img->i32Width, H = img->i32Height;
  const Rect rect = faces.prtFace[i];
  const int32_t angle = faces.plAngle ? faces.plAngle[i] : 0;
  const FeaturePts* fp = faces.psFeature ? &faces.psFeature[i] : nullptr;
  // Feature points are optional: a missing block, a missing array or a count below 1 all mean that
  // none are used.
  const int32_t nPts = fp && fp->pptPoint && fp->lPtsNum > 0 ? fp->lPtsNum : 0;
  const int32_t s = vmsk::FaceSize(rect, angle);
  if (s < 1) return VMSK_ERR_EMPTY_REGION;
  Rect region;
  _FaceRegionByRoll(&rect, angle, W, H, 15, &region);
  float zoom = 1.0f;
  _GetFaceZoom(&region, s, angle, static_cast<float>(W) / static_cast<float>(mask->lWidth), &zoom);
  InteriorImg work{};
  int32_t rc = _LocZoomFace(mem, img, zoom, &region, &work);
  if (rc != VMSK_OK) return rc;
  MyImg* matte = work.i32Width > 0 && work.i32Height > 0
                     ? vfvideomskd_CreateImg(mem, work.i32Width, work.i32Height, 8, 1)
                     : nullptr;
  Point* pts = nPts ? static_cast<Point*>(MMemAlloc(mem, static_cast<uint32_t>(nPts * sizeof(Point)))) : nullptr;
  if (!matte || (nPts && !pts)) {
    // If the zoomed copy has no columns, no matte was requested and the region counts as empty;
    // otherwise the failure is reported as lack of memory.
    rc = matte || work.i32Width > 0 ? VMSK_ERR_NO_MEMORY : VMSK_ERR_EMPTY_REGION;
  } else {
    // Moves the face into the coordinates of the zoomed copy by subtracting the region origin and
    // dividing by zoom: with region.left 100 and zoom 2, a face edge at 140 becomes 20.
    FaceRec rec{{static_cast<int32_t>((rect.left - region.left) / zoom),
                 static_cast<int32_t>((rect.top - region.top) / zoom),
                 static_cast<int32_t>((rect.right - region.left) / zoom),
                 static_cast<int32_t>((rect.bottom - region.top) / zoom)},
                angle, nPts, pts};
    for (int32_t k = 0; k < nPts; ++k) {
      // Points are rounded by adding a half, then held inside the copy, so a point outside the
      // region ends up on its border.
      pts[k].x = Clamp(static_cast<int32_t>((fp->pptPoint[k].x - region.left) / zoom + 0.5f), 0, work.i32Width - 1);
      pts[k].y = Clamp(static_cast<int32_t>((fp->pptPoint[k].y - region.top) / zoom + 0.5f), 0, work.i32Height - 1);
    }
    _ClampFaceRec(&rec, work.i32Width, work.i32Height);
    rc = vfvideomskd_Facematting_Img(mem, &work, &rec, matte, 0);
    const float r = static_cast<float>(W) / static_cast<float>(mask->lWidth);
    if (rc == VMSK_OK && r == 0.0f) rc = VMSK_ERR_EMPTY_IMAGE;
    if (rc == VMSK_OK) {
      // Frame coordinates are divided by the frame to mask ratio, so the matte lands at the right
      // place in a reduced mask. The ratio comes from the widths alone.
      const Rect m{static_cast<int32_t>(lroundf(region.left / r)), static_cast<int32_t>(lroundf(region.top / r)),
                   static_cast<int32_t>(lroundf(region.right / r)), static_cast<int32_t>(lroundf(region.bottom / r))};
      PasteQ10(*matte, m, mask);
    }
  }
  // From the matte allocation on, failures set rc instead of returning, so that the buffers are
  // given back here on each of those paths.
  MMemFree(mem, pts);
  vfvideomskd_ReleaseImg(mem, &matte);
  vfvideomskd_ImgRelease(mem, &work);
  return rc;
}

// Whole-frame table mask into a prepared mask of the frame's reduced size.
int32_t TableMask(MMemMgr mem, const InteriorImg* img, ImgMask* mask) {
  InteriorImg small{}, yuyv{};
  // The frame is shrunk to the mask size first, so conversion and lookup run only on the reduced
  // pixels.
  int32_t rc = vfvideomskd_ImgCreate(mem, &small, img->u32PixelFormat, mask->lWidth, mask->lHeight);
  if (rc == VMSK_OK) rc = vfvideomskd_ImgZoomOut_Simple(mem, img, &small);
  if (rc == VMSK_OK) rc = vfvideomskd_ImgCreate(mem, &yuyv, VMSK_YUYV, mask->lWidth, mask->lHeight);
  if (rc == VMSK_OK) rc = vfvideomskd_ImgTrans(&small, &yuyv);
  if (rc == VMSK_OK) {
    for (int32_t y = 0; y < mask->lHeight; ++y) {
      const uint8_t* p = yuyv.ppu8Plane[0] + static_cast<intptr_t>(y) * yuyv.pi32Pitch[0];
      uint8_t* m = mask->pData + static_cast<intptr_t>(y) * mask->lPitch;
      // Two mask pixels share one chroma pair. With an odd width the last column is not written
      // and keeps the zero from ClearMask.
      for (int32_t x = 0; x + 1 < mask->lWidth; x += 2, p += 4) {
        // For Y 128, U 100 and V 160, uv is 50 * 128 + 80 = 6480 and the index is 8 * 16384 + 6480
        // = 137552. The largest index is 262143, the last table entry.
        const int32_t uv = (p[1] >> 1) * 128 + (p[3] >> 1);
        m[x] = g_pSkinLutTable[(p[0] >> 4) * 16384 + uv];
        m[x + 1] = g_pSkinLutTable[(p[2] >> 4) * 16384 + uv];
      }
    }
  }
  vfvideomskd_ImgRelease(mem, &yuyv);
  vfvideomskd_ImgRelease(mem, &small);
  return rc;
}

}  // namespace

extern "C" {

int32_t VSE_Image_SkinExtract(void* handle, const InteriorImg* img, const FaceInfo* faceInfo,
                              ImgMask* mask) {
  Skiner* s = static_cast<Skiner*>(handle);
  if (!s || !img || !faceInfo || !faceInfo->prtFace || !mask) return VMSK_ERR_NULL;
  if (faceInfo->lFaceNumber <= 0) return VMSK_ERR_NO_FACE;
  if (!Accepted(img->u32PixelFormat)) return VMSK_ERR_IMAGE_CODE;
  const int32_t W = img->i32Width, H = img->i32Height;
  if (W <= 0 || H <= 0) return VMSK_ERR_EMPTY_IMAGE;
  if (!vmsk::FrameReadable(img)) return VMSK_ERR_BAD_VALUE;
  int32_t rc;
  if (mask->pData) {
    // A buffer given by the caller is kept at its own size and only checked; with a null pData the
    // size is worked out below.
    if (!vmsk::CallerMaskFits(*mask, W, H)) return VMSK_ERR_MASK_GEOMETRY;
  } else {
    // Widths of the caller's rectangles, at most the frame's (no overflow).
    int64_t m = 0;
    for (int32_t i = 0; i < faceInfo->lFaceNumber; ++i) {
      const int64_t fw = int64_t{faceInfo->prtFace[i].right} - faceInfo->prtFace[i].left;
      if (fw > m) m = fw < W ? fw : W;
    }
    // Scales the mask so that the widest face spans about 70 mask pixels: a width of 280 gives 4,
    // and a 1920 wide frame a mask 480 wide. Faces up to 70 wide keep the full size.
    const float sc = m >= 1 && m / 70.0f > 1.0f ? m / 70.0f : 1.0f;
    rc = vmsk::EngineOutputMask(s, mask, static_cast<int32_t>(W / sc), static_cast<int32_t>(H / sc));
    if (rc != VMSK_OK) return rc;
  }
  ClearMask(mask);
  FaceInfo faces{};
  rc = vmsk::SafeFaces(s->hMem, faceInfo, W, H, &faces);
  // Stops at the first face that fails; faces already pasted stay in the mask, and the face copy
  // is released either way.
  for (int32_t i = 0; rc == VMSK_OK && i < faces.lFaceNumber; ++i) rc = OneFace(s->hMem, img, faces, i, mask);
  vfvideomskd_FaceinfoRelease(s->hMem, &faces);
  return rc;
}

int32_t VSE_Image_AllSkinExtract(void* handle, const InteriorImg* img, ImgMask* mask) {
  Skiner* s = static_cast<Skiner*>(handle);
  if (!s || !img || !mask) return VMSK_ERR_NULL;
  if (!Accepted(img->u32PixelFormat)) return VMSK_ERR_IMAGE_CODE;
  const int32_t W = img->i32Width, H = img->i32Height;
  if (W <= 0 || H <= 0) return VMSK_ERR_EMPTY_IMAGE;
  if (!vmsk::FrameReadable(img)) return VMSK_ERR_BAD_VALUE;
  if (mask->pData) {
    // The rule is stricter than for face masks: the pitch must also equal the width rounded by
    // Align4.
    if (!vmsk::CallerMaskFits(*mask, W, H) || mask->lPitch != vmsk::Align4(mask->lWidth)) {
      return VMSK_ERR_MASK_GEOMETRY;
    }
  } else {
    const int64_t A = static_cast<int64_t>(W) * H;
    int64_t k = 1;
    if (A > 262144) {
      k = 2;
      while (A / (k * k) > 262144) ++k;
    }
    const int32_t rc = vmsk::EngineOutputMask(s, mask, static_cast<int32_t>(W / k), static_cast<int32_t>(H / k));
    if (rc != VMSK_OK) return rc;
  }
  ClearMask(mask);
  return TableMask(s->hMem, img, mask);
}

int32_t VSE_Video_AllSkinExtract(void* handle, const InteriorImg* img, ImgMask* mask) {
  Skiner* s = static_cast<Skiner*>(handle);
  // The handle is checked inside this call, so s may be used only after it has returned VMSK_OK.
  const int32_t rc = VSE_Image_AllSkinExtract(handle, img, mask);
  if (rc != VMSK_OK) return rc;
  if (s->pMskAllPre && (s->pMskAllPre->lWidth != mask->lWidth || s->pMskAllPre->lHeight != mask->lHeight)) {
    // Another size: the stored mask is dropped and this frame starts afresh.
    vfvideomskd_MaskRelease(s->hMem, s->pMskAllPre);
    MMemFree(s->hMem, s->pMskAllPre);
    s->pMskAllPre = nullptr;
  }
  if (!s->pMskAllPre) {
    s->pMskAllPre = static_cast<ImgMask*>(MMemAlloc(s->hMem, sizeof(ImgMask)));
    if (!s->pMskAllPre) return VMSK_ERR_NO_MEMORY;
    *s->pMskAllPre = ImgMask{};
    if (vfvideomskd_MaskCreate(s->hMem, s->pMskAllPre, mask->lWidth, mask->lHeight) != VMSK_OK) {
      MMemFree(s->hMem, s->pMskAllPre);
      // Resetting the pointer lets the next frame try again instead of using a freed mask.
      s->pMskAllPre = nullptr;
      return VMSK_ERR_NO_MEMORY;
    }
    // The first frame, or the first at a new size, is stored row by row because the pitches may
    // differ, and is returned without smoothing.
    for (int32_t y = 0; y < mask->lHeight; ++y) {
      memcpy(s->pMskAllPre->pData + static_cast<intptr_t>(y) * s->pMskAllPre->lPitch,
             mask->pData + static_cast<intptr_t>(y) * mask->lPitch, static_cast<size_t>(mask->lWidth));
    }
    return VMSK_OK;
  }
  // By now the stored mask and the new one have the same width and height.
  _SmoothAverMask(s->pMskAllPre, mask);
  return VMSK_OK;
}

}  // extern "C"
