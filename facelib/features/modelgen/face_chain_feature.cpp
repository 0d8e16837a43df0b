// Feature detection and the framework's face reset of the face chain, apart from
// the detectors: their headers each declare their own base types.
#include "face_chain.h"
#include "vmfb_feature.h"

namespace facechain {

bool FeaturePoints(const Portrait& p, const Box& box, std::vector<int32_t>* points) {
  points->assign(8, 0);
  VmfbFeatureRequest q{box.left, box.top, box.left + box.width, box.top + box.height, 1, points->data(), 1};
  return VMFB_FeatureDetect(nullptr, &p.image, &q, nullptr, nullptr) == 0;
}

}  // namespace facechain
