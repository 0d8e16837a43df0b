// Feature detection and the framework's face reset of the face chain, apart from
// the detectors: their headers each declare their own base types.
#include "face_chain.h"
#include "vf_image.h"
#include "vmfb_feature.h"
#include "vmfb_locate.h"

namespace facechain {

bool FeaturePoints(const Portrait& p, const Box& box, std::vector<int32_t>* points) {
  points->assign(10, 0);
  VmfbFeatureRequest q{box.left, box.top, box.left + box.width, box.top + box.height, 1, points->data(), 2};
  return VMFB_FeatureDetect(nullptr, &p.image, &q, nullptr, nullptr) == 0;
}

bool EngineEyeCentres(const Portrait& p, const Box& box, std::vector<int32_t>* points) {
  const int32_t W = p.image.i32Width, H = p.image.i32Height;
  VfImage* src = vfCreateImageHeader({W, H}, 8, 1, p.image.ppu8Plane[0], nullptr);
  if (!src) return false;
  src->widthStep = p.image.pi32Pitch[0];
  const int32_t R[4] = {box.left, box.top, std::min(box.left + box.width, W - 1), std::min(box.top + box.height, H - 1)};
  int32_t d = 0;
  float s = 1.0f;
  VfImage* crop = CropToGray_0(nullptr, src, R, 1, int32_t(p.image.u32PixelFormat), &d, &s);
  vfReleaseImageHeader(&src, nullptr);
  if (!crop) return false;
  VmfbFeaturePoints pts = {};
  const bool ok = vmfb_LocateEyeCentres(nullptr, crop, &pts) == 0;
  vfReleaseImage(&crop, nullptr);
  const VmfbPoint a = vmfb_CropPointToImage(pts.pt[0], s, R, 1, W, H), b = vmfb_CropPointToImage(pts.pt[7], s, R, 1, W, H);
  *points = {a.x, a.y, b.x, b.y};
  return ok;
}

}  // namespace facechain
