// First stage of feature detection: the face cropped upright to grey, the eye
// centres from the eye-centre engine, the nose, mouth, eye-corner, eyebrow and lip
// locators on the crop, and all 19 points mapped back into the image.
#include <string.h>

#include "ecl_eye_centre.h"
#include "vmfb_blocks.h"
#include "vmfb_locate.h"

namespace {

using CropFn = VfImage* (*)(MMemMgr, const VfImage*, const int32_t*, int32_t, int32_t, int32_t*,
                            float*);

// Codes 2, 3 and 4 pick a turned crop; any other value, 1 included, counts as upright.
// vmfb_CropPointToImage must treat the same codes the same way, or points land in the wrong place.
CropFn CropOf(int32_t orientation) {
  switch (orientation) {
    case 2: return CropToGray_90;
    case 3: return CropToGray_270;
    case 4: return CropToGray_180;
    default: return CropToGray_0;
  }
}

}  // namespace

extern "C" {

VmfbPoint vmfb_CropPointToImage(VmfbPoint p, float s, const int32_t* R, int32_t orientation,
                                int32_t W, int32_t H) {
  // The scale is cut to 1/1024 steps and adding 512 rounds to the nearest pixel: s = 2.0 gives f =
  // 2048, so x = 10 becomes (20480 + 512) >> 10 = 20.
  const int32_t f = int32_t(s * 1024.0f);
  const int32_t u = (p.x * f + 512) >> 10, v = (p.y * f + 512) >> 10;
  int32_t x, y;
  switch (orientation) {
    // Crop x runs up from the bottom edge and crop y runs right from the left edge: with R = {100,
    // 50, 300, 250} and scale 1, (10, 20) becomes (120, 240).
    case 2: x = R[0] + v; y = R[3] - u; break;
    case 3: x = R[2] - v; y = R[1] + u; break;
    case 4: x = R[2] - u; y = R[3] - v; break;
    default: x = R[0] + u; y = R[1] + v; break;
  }
  return {x < 0 ? 0 : x >= W ? W - 1 : x, y < 0 ? 0 : y >= H ? H - 1 : y};
}

int32_t vmfb_LocateEyeCentres(MMemMgr h, const VfImage* crop, VmfbFeaturePoints* pts) {
  VSVL_OFFSCREEN grey = {};
  grey.u32PixelFormat = 0x701;
  grey.i32Width = crop->width;
  grey.i32Height = crop->height;
  grey.ppu8Plane[0] = crop->imageData;
  grey.pi32Pitch[0] = crop->widthStep;
  // The face handed to the engine is cut to the crop's width in a tall crop, measured from the
  // top: 200 x 230 gives 0, 0, 199, 199 inclusive.
  const int32_t side = crop->width < crop->height ? crop->width : crop->height;
  const int32_t face[4] = {0, 0, crop->width - 1, side - 1};
  const int32_t upright = 1;
  const EyeCenterFaces faces = {face, &upright, 1};
  EyeCenterEngine* engine = nullptr;
  int32_t rc = VS_TWISTKIT_InitialEngine(h, &engine);
  if (rc != 0) return rc;
  EyeCenterResult res = {};
  rc = VS_TWISTKIT_EyeCenterLocation(engine, &grey, &faces, &res);
  // The result records belong to the engine: read them before it stops.
  VmfbPoint c[2] = {};
  for (int32_t i = 0; i < 2 && rc == 0; ++i) {
    const int32_t* e = res.results[0].eye[i];
    c[i] = {e[0] + (e[2] >> 1), e[1] + (e[3] >> 1)};
  }
  // The engine is stopped even when the search failed; the first error is the one returned, and
  // pts stays unwritten on any error.
  const int32_t stop = VS_TWISTKIT_UnInitialEngine(engine);
  if (rc == 0) rc = stop;
  if (rc != 0) return rc;
  // Point 0 must be the eye further left, whichever order the engine reports.
  const bool swap = c[1].x < c[0].x;
  pts->pt[0] = c[swap ? 1 : 0];
  pts->pt[7] = c[swap ? 0 : 1];
  return 0;
}

int32_t vmfb_FeatureFirstStage(MMemMgr h, const VmfbFeatureModels* models, uint8_t* plane0,
                               int32_t W, int32_t H, int32_t bits, int32_t pitch, int32_t format,
                               const int32_t* R, int32_t orientation, VmfbFeaturePoints* pts,
                               VmfbProgress progress, void* data, int32_t end) {
  VfMemManager* mgr = TWISTKIT_vfCreateMemManager(int32_t(vmfb::Grain(sizeof(VfImage))), h);
  if (!mgr) return VMFB_NO_MEMORY;
  VfImage* src = vfCreateImageHeader({W, H}, 8, bits / 8, plane0, mgr);
  if (!src) {
    TWISTKIT_vfDestroyMemManager(&mgr);
    return VMFB_NO_MEMORY;
  }
  // The header wraps the caller's pixels, so its row step has to be the caller's pitch, padding
  // included.
  src->widthStep = pitch;
  int32_t d = 0;
  float s = 1.0f;
  VfImage* crop = CropOf(orientation)(h, src, R, orientation, format, &d, &s);
  vfReleaseImageHeader(&src, h);
  if (!crop) {
    TWISTKIT_vfDestroyMemManager(&mgr);
    return VMFB_NO_MEMORY;
  }

  int32_t result = 0;
  bool cancelled = progress && progress(end / 2, 0, data) != 0;
  if (!cancelled) {
    // Work goes on in a copy in crop coordinates, so *pts keeps its contents if the eye search
    // fails or the first progress call cancels.
    VmfbFeaturePoints local = *pts;
    result = vmfb_LocateEyeCentres(h, crop, &local);
    if (result == 0) {
      result = vmfb_LocateNoseMouth(h, models, crop, nullptr, &local, d, progress, data, end);
      // This step reads the mouth corners set just before, so the order matters. It and the
      // mapping run even when result is nonzero.
      vmfb_LocateEyeBrowLip(h, &local, crop);
      for (int32_t i = 0; i < VMFB_POINT_COUNT; ++i)
        pts->pt[i] = vmfb_CropPointToImage(local.pt[i], s, R, orientation, W, H);
    }
    cancelled = progress && progress(end, 0, data) != 0;
  }
  // cancelled implies a non-null callback. Cancelling replaces any earlier result, but points
  // already mapped stay in *pts.
  if (cancelled) {
    // One more report of the end value, whatever it answers: the call is over.
    progress(end, 0, data);
    result = VMFB_CANCELLED;
  }
  vfReleaseImage(&crop, h);
  TWISTKIT_vfDestroyMemManager(&mgr);
  return result;
}

}  // extern "C"
