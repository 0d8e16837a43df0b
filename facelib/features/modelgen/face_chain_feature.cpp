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

namespace {

// The first stage's upright grey crop of the box, with its rectangle and scale; null
// when it cannot be had.
struct FirstStageCrop {
  FirstStageCrop(const Portrait& p, const Box& box)
      : W(p.image.i32Width),
        H(p.image.i32Height),
        R{box.left, box.top, std::min(box.left + box.width, W - 1), std::min(box.top + box.height, H - 1)} {
    VfImage* src = vfCreateImageHeader({W, H}, 8, 1, p.image.ppu8Plane[0], nullptr);
    if (!src) return;
    src->widthStep = p.image.pi32Pitch[0];
    int32_t d = 0;
    crop = CropToGray_0(nullptr, src, R, 1, int32_t(p.image.u32PixelFormat), &d, &s);
    vfReleaseImageHeader(&src, nullptr);
  }
  ~FirstStageCrop() { vfReleaseImage(&crop, nullptr); }
  VmfbPoint ToImage(VmfbPoint q) const { return vmfb_CropPointToImage(q, s, R, 1, W, H); }
  VmfbPoint ToCrop(int32_t x, int32_t y) const {
    return VmfbPoint{int32_t(float(x - R[0]) / s + 0.5f), int32_t(float(y - R[1]) / s + 0.5f)};
  }
  const int32_t W, H;
  const int32_t R[4];
  float s = 1.0f;
  VfImage* crop = nullptr;
};

}  // namespace

bool EngineEyeCentres(const Portrait& p, const Box& box, std::vector<int32_t>* points) {
  const FirstStageCrop c(p, box);
  if (!c.crop) return false;
  VmfbFeaturePoints pts = {};
  const bool ok = vmfb_LocateEyeCentres(nullptr, c.crop, &pts) == 0;
  const VmfbPoint a = c.ToImage(pts.pt[0]), b = c.ToImage(pts.pt[7]);
  *points = {a.x, a.y, b.x, b.y};
  return ok;
}

bool CornersFromEyeCentres(const Portrait& p, const Box& box, const int32_t* eyes, std::vector<int32_t>* points) {
  const FirstStageCrop c(p, box);
  if (!c.crop) return false;
  VmfbFeaturePoints pts = {};
  pts.pt[0] = c.ToCrop(eyes[0], eyes[1]);
  pts.pt[7] = c.ToCrop(eyes[2], eyes[3]);
  pts.pt[8] = c.ToCrop(eyes[4], eyes[5]);
  pts.pt[10] = c.ToCrop(eyes[6], eyes[7]);
  vmfb_LocateEyeBrowLip(nullptr, &pts, c.crop);
  const VmfbPoint a = c.ToImage(pts.pt[0]), b = c.ToImage(pts.pt[7]);
  *points = {a.x, a.y, b.x, b.y};
  return true;
}

}  // namespace facechain
