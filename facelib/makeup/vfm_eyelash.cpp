// Eyelash. Like the gray liner, but the model is mapped as it is (background 255)
// and inverted after the mapping.
#include <algorithm>

#include "vfm_deform.h"
#include "vfm_eyeline.h"
#include "vfm_mask.h"
#include "vfm_paint.h"
#include "vfm_settings.h"

namespace {

// Paints one lash model, upper or lower, on both eyes. The stroke is copied without inversion, so
// its 255 background takes part in the mapping as it is.
int32_t lashes(MMemMgr mem, InteriorImg* img, const MakeupEngine* e, const ModelImage* m, int32_t lower) {
  if (e->eyeLashIntensity == 0) return VFM_OK;
  if (m->img.u32PixelFormat == 0) return VFM_ERR_MODEL_UNSET;
  if (m->lKeyPtsNum != 3 || m->pKeyPts == nullptr) return VFM_ERR_KEYPTS;
  if (m->img.u32PixelFormat != VFM_IMG_GRAY) return VFM_ERR_MODEL_FMT;
  VfmStroke s;
  int32_t rc = vfmStrokeCopy(mem, m, 0, &s);
  if (rc != 0) return rc;
  // Turns a percentage into a 256-based weight with integer division: 50 gives 128 and 100 gives
  // 256.
  const int32_t weight = vfmBoundedIntensity(e->eyeLashIntensity) * 256 / 100;
  for (int eye = 0; eye < 2 && rc == 0 && weight != 0; ++eye) {
    // The mirror changes the one shared copy in place, so eye 0 has to be drawn first.
    if (eye == 1) vfmStrokeMirror(&s);
    Point t[3];
    vfmStrokeTargets(e->eyePts[eye], lower, eye, t);
    const AreaMask src = vfmStrokeMask(&s);
    AreaMask o{};
    rc = vfmCreateMaskByThreePts(mem, &src, s.pts, t, &o, 3, 255);
    if (rc == 0 && o.pData) {
      // Inverting the whole mapped rectangle turns the 255 background into 0, which leaves the
      // dark lashes as the high values.
      const int32_t w = o.rcMask.right - o.rcMask.left, h = o.rcMask.bottom - o.rcMask.top;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) o.pData[y * o.lPitch + x] = static_cast<uint8_t>(255 - o.pData[y * o.lPitch + x]);
      vfmImgColorByMask(img, &o, e->eyeLashColor, weight, 16);
    }
    vfmAreaMaskRelease(mem, &o);
  }
  MMemFree(mem, s.data);
  return rc;
}

}  // namespace

extern "C" {

int32_t VFM_EyeLash(void* h, const VSVL_OFFSCREEN* image) {
  auto* e = static_cast<MakeupEngine*>(h);
  if (e == nullptr || image == nullptr || !vfmFrameReadable(image)) return VFM_ERR_ARG;
  // An effect that is switched off succeeds here, before the eye points are checked.
  if (e->eyeLashIntensity < 1) return VFM_OK;
  if (!e->eyePtsValid) return VFM_ERR_NOPTS;
  InteriorImg img;
  ModelImage m;
  vfmEffectInputs(image, &e->upperEyeLashModel, &img, &m);
  const int32_t rc = lashes(e->memMgr, &img, e, &m, 0);
  // The lower lashes are tried only once the upper ones succeeded, so an unset upper model ends
  // the call with its error.
  if (rc != 0 || !e->lowerEyeLashOn) return rc;
  vfmEffectInputs(image, &e->lowerEyeLashModel, &img, &m);
  return lashes(e->memMgr, &img, e, &m, 1);
}

int32_t VFM_GetEyeLashArea(void* h, Rect* a, Rect* b) {
  auto* e = static_cast<MakeupEngine*>(h);
  if (e == nullptr || a == nullptr || b == nullptr) return VFM_ERR_ARG;
  if (!e->eyePtsValid) return VFM_ERR_NOPTS;
  // A wrong key point count gives VFM_ERR_KEYPTS for the upper model but VFM_ERR_MODEL_CNT for the
  // lower one.
  return vfmStrokeArea(e->eyePts[0], e->eyePts[1], &e->upperEyeLashModel, &e->lowerEyeLashModel, VFM_ERR_KEYPTS, a, b);
}

}  // extern "C"
