// The placements of the still detector's boxes (scales 30 and 16) on the training
// faces of the face chain's portraits, in fottrain::BoxPlacement units: what the
// first stage of feature detection receives. Shared by the cascade trainers' tools.
#ifndef FACELIB_FEATURES_MODELGEN_RECEIVED_BOXES_H
#define FACELIB_FEATURES_MODELGEN_RECEIVED_BOXES_H

#include <array>
#include <vector>

#include "face_chain.h"
#include "fot_trainer.h"
#include "teacher_layouts.h"

namespace facechain {

// Faces of validation fold `leftOut` of `folds` are left out (-1: none).
inline std::vector<std::array<float, 4>> TrainingStillBoxPlacements(const std::vector<Portrait>& portraits,
                                                                    int32_t leftOut = -1, int32_t folds = 0) {
  std::vector<std::array<float, 4>> out;
  for (const Portrait& p : portraits) {
    if (!p.training || (leftOut >= 0 && TrainingFold(p.photo, p.face, folds) == leftOut)) continue;
    const synthface::Shape39 truth = synthface::Map68To39(p.p68);
    for (int32_t scale : {30, 16}) {
      Box b;
      if (!StillDetectorBox(p, scale, &b)) continue;
      const int32_t box[4] = {b.left, b.top, b.width, b.height};
      out.push_back(fottrain::BoxPlacement(truth, box));
    }
  }
  return out;
}

}  // namespace facechain

#endif
