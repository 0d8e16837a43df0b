// Shared pieces of the landmark tests: model blobs installed for one scope and
// frames from the synthetic face renderer.
#ifndef FACELIB_FEATURES_LANDMARK_TEST_FOT_TEST_SUPPORT_H
#define FACELIB_FEATURES_LANDMARK_TEST_FOT_TEST_SUPPORT_H

#include <stdint.h>

#include <random>
#include <vector>

#include "fot_image.h"
#include "fot_model_writer.h"
#include "fot_models.h"
#include "synth_face_renderer.h"

namespace fottest {

// Installs a model blob for the lifetime of the object.
class ScopedModel {
 public:
  explicit ScopedModel(const fotmodel::ModelValues& values) : blob_(fotmodel::EncodeModelBlob(values)) {
    fotSetModelBlobForTesting(blob_.data(), uint32_t(blob_.size()));
  }
  explicit ScopedModel(std::vector<uint8_t> blob) : blob_(std::move(blob)) {
    fotSetModelBlobForTesting(blob_.data(), uint32_t(blob_.size()));
  }
  ~ScopedModel() { fotSetModelBlobForTesting(nullptr, 0); }
  ScopedModel(const ScopedModel&) = delete;
  ScopedModel& operator=(const ScopedModel&) = delete;

 private:
  std::vector<uint8_t> blob_;
};

inline FotFrame AsFotFrame(synthface::Frame& f) {
  return FotFrame{f.format, f.plane0(), f.width, f.height, f.pitch0()};
}

// Zero model with positive score weights: every face scores above the threshold
// unless its descriptors are all zero.
inline fotmodel::ModelValues PositiveScoreModel() {
  fotmodel::ModelValues m = fotmodel::ZeroModel();
  for (auto& w : m.score39) w = 1 << 12;
  for (auto& w : m.score10) w = 1 << 12;
  return m;
}

}  // namespace fottest

#endif
