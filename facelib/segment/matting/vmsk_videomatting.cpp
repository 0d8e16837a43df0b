// Video face matting: band trimaps and the carried colour model.
#include "vmsk_videomatting.h"

#include <string.h>

#include "vmsk_altprior.h"
#include "vmsk_facefilter.h"
#include "vmsk_grabcut.h"
#include "vmsk_image.h"
#include "vmsk_initregion.h"
#include "vmsk_layout.h"

namespace {

// Bins per channel, so a model has 4096 counters for BGR and 32768 for the other formats.
int32_t BinsFor(uint32_t code) { return code == VMSK_BGR ? 16 : 32; }

// Leaves lBins and the totals as they are. Nulling the pointers keeps a later release from freeing
// the same memory again.
void FreeModel(MMemMgr mem, FgBgHist* m) {
  MMemFree(mem, m->plFgHist);
  MMemFree(mem, m->plBgHist);
  m->plFgHist = m->plBgHist = nullptr;
}

// Only a is tested for its pixel type; b has to be checked by the caller.
bool SameSize(const MyImg* a, const MyImg* b) {
  return a && b && a->width == b->width && a->height == b->height && vmsk::IsByteImage(a);
}

}  // namespace

extern "C" {

int32_t vfvideomskd__BandWidth3(MMemMgr mem, MyImg* mask) {
  if (!mask || !mask->data) return VMSK_ERR_NULL;
  const int32_t W = mask->width, H = mask->height;
  if (W <= 4 || H <= 4 || !vmsk::IsByteImage(mask)) return VMSK_ERR_BAD_VALUE;
  // The band is marked in a copy so that the marking reads the original mask and not its own 128s.
  MyImg* out = vfvideomskd_CopyImg(mem, mask);
  if (!out) return VMSK_ERR_NO_MEMORY;
  vmsk::MarkBand(*mask, *out, 4, 5, 5);
  // Goes row by row because the two images need not have the same row length in memory.
  for (int32_t y = 0; y < H; ++y) memcpy(vmsk::Row(*mask, y), vmsk::Row(*out, y), static_cast<size_t>(W));
  vfvideomskd_ReleaseImg(mem, &out);
  return VMSK_OK;
}

// Builds the starting trimap from the face and counts the colour model from it. A nonzero lBins is
// kept. The model should come in with null counters, because any failing step after the trimap is
// created frees them, together with the trimap; the caller then has nothing to release.
int32_t InitVideoFaceModel(MMemMgr mem, const InteriorImg* img, const FaceRec* face, FgBgHist* model,
                           MyImg** trimap) {
  if (!img || !face || !model || !trimap) return VMSK_ERR_NULL;
  if (!vmsk::FrameReadable(img)) return VMSK_ERR_BAD_VALUE;
  *trimap = vfvideomskd_CreateImg(mem, img->i32Width, img->i32Height, 8, 1);
  if (!*trimap) return VMSK_ERR_NO_MEMORY;
  if (model->lBins == 0) model->lBins = BinsFor(img->u32PixelFormat);
  int32_t rc = vfvideomskd_Init_Face_Rgn(mem, img, face, *trimap);
  if (rc == VMSK_OK) rc = vfvideomskd_GetHistgram(mem, img, *trimap, 255, 0, model);
  if (rc != VMSK_OK) {
    FreeModel(mem, model);
    vfvideomskd_ReleaseImg(mem, trimap);
  }
  return rc;
}

// Checks the input, builds a fresh model and trimap, merges in the previous frame where it fits,
// then cuts and filters. The merged model is local and is freed at the end; prevModel is only
// read.
int32_t vfvideomskd_FaceMatting_video(MMemMgr mem, const InteriorImg* img, const FaceRec* face,
                                      const MyImg* prevMask, const FgBgHist* prevModel, MyImg* mask) {
  if (!img || !face || !mask || !mask->data) return VMSK_ERR_NULL;
  if (face->lPtsNum > 0 && !face->pptPoints) return VMSK_ERR_BAD_VALUE;
  const uint32_t code = img->u32PixelFormat;
  if (code != VMSK_BGR && code != VMSK_YUV444 && code != VMSK_YUYV) return VMSK_ERR_IMAGE_CODE;
  if (!vmsk::FrameReadable(img)) return VMSK_ERR_BAD_VALUE;
  if (!vmsk::IsByteImage(mask) || mask->width != img->i32Width || mask->height != img->i32Height) {
    return VMSK_ERR_BAD_VALUE;
  }
  // A local copy takes the place of the caller's record, which stays unchanged.
  const FaceRec near = vmsk::NearFace(*face, mask->width, mask->height);
  face = &near;
  for (int32_t y = 0; y < mask->height; ++y) memset(vmsk::Row(*mask, y), 0, static_cast<size_t>(mask->width));
  const int32_t pointMode = face->lPtsNum == 16 ? 1 : (face->lPtsNum == 95 ? 2 : 0);
  const int32_t bins = BinsFor(code);
  FgBgHist model{bins, 0, 0, nullptr, nullptr};
  MyImg* trimap = nullptr;
  // Needed even with history: its foreground counters are added to the old ones, and its trimap
  // serves when there is no history. On failure it has already cleaned up, hence the direct
  // return.
  int32_t rc = InitVideoFaceModel(mem, img, face, &model, &trimap);
  if (rc != VMSK_OK) return rc;
  // History only when it fits this frame: the mask's size and the counters'
  // bin count (the engine hands its own 32-bin counters with lBins 0).
  const bool history = prevMask && SameSize(prevMask, mask) && prevModel && prevModel->plFgHist &&
                       prevModel->plBgHist && (prevModel->lBins == 0 || prevModel->lBins == bins);
  MyImg* band = nullptr;
  if (history) {
    const size_t n = static_cast<size_t>(bins) * bins * bins;
    // The background is replaced by the previous frame's, while the foreground is summed: counts
    // of 5 now and 7 before become 12. Each total follows its counters so that the two stay in
    // step.
    memcpy(model.plBgHist, prevModel->plBgHist, n * sizeof(uint32_t));
    model.lBgTotal = prevModel->lBgTotal;
    for (size_t i = 0; i < n; ++i) model.plFgHist[i] += prevModel->plFgHist[i];
    model.lFgTotal += prevModel->lFgTotal;
    // The band is drawn in place and prevMask is const, so a copy is needed.
    band = vfvideomskd_CopyImg(mem, prevMask);
    if (!band) rc = VMSK_ERR_NO_MEMORY;
    if (rc == VMSK_OK) rc = vfvideomskd__BandWidth3(mem, band);
    if (rc == VMSK_OK) rc = vfvideomskd_Grabcuts_video(mem, img, band, &model, mask);
  } else {
    rc = vfvideomskd__BandWidth3(mem, trimap);
    if (rc == VMSK_OK) rc = vfvideomskd_Grabcuts_video(mem, img, trimap, &model, mask);
  }
  if (rc == VMSK_OK) rc = vfvideomskd_Region_Filter(mem, mask, 2, pointMode, face);
  // Success and later failures both end here; band is still null when there was no history.
  vfvideomskd_ReleaseImg(mem, &band);
  vfvideomskd_ReleaseImg(mem, &trimap);
  FreeModel(mem, &model);
  return rc;
}

}  // extern "C"
