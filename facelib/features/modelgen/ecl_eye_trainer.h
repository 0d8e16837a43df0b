// Trainer of the open-eye lookup-table cascade of the eye-centre engine (20 x 20
// window, eleven feature kinds, 48-bin tables): faces cut the way the first stage
// and the engine cut them (the face box a detector gives, the upright crop, the two
// 68 x 68 copies of the upper three quarters, the second mirrored), every window the
// engine's detector visits at its three scales, a window positive when the eye centre
// the engine would report from it lies on the true eye. Boosting of lookup tables
// stage by stage in the stored shape, with the run time's integer arithmetic, and
// negatives mined through the stages so far.
#ifndef FACELIB_FEATURES_MODELGEN_ECL_EYE_TRAINER_H
#define FACELIB_FEATURES_MODELGEN_ECL_EYE_TRAINER_H

#include <stdint.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace ecltrain {

// Stored shape: classifiers per stage, and per feature kind over all stages.
const std::vector<int32_t>& EyeStages();
const std::array<int32_t, 11>& EyeKinds();
constexpr int32_t kEyeDeclaredSize = 178596;

struct EyeOptions {
  int32_t faces = 600;           // synthetic faces, seeds firstSeed ..
  uint32_t firstSeed = 1;
  std::string teacherFile;       // real faces (the face chain's portraits file)
  std::function<bool(const std::string& photo, int32_t face)> trainingFace;
  float minTeacherIod = 0;
  int32_t samplesPerPhoto = 100;  // augmented samples per real training face
  // Placements of the still detector's face boxes (fottrain::BoxPlacement units);
  // a face not given the feature search's box draws one. Must not be empty.
  std::vector<std::array<float, 4>> receivedBoxes;
  // Share of the faces given the box of the feature module's own face search
  // (vmfbtest::FaceBox, each side moved by up to 4 %), as whole-image feature
  // detection hands it over.
  double searchBoxShare = 0.5;
  int32_t features = 2000;       // candidate features per stage
  int32_t maxPositives = 30000;  // positive windows boosted on per stage, at most
  int32_t negativesPerPositive = 2;
  double stageHitRate = 0.995;
  double positiveRadius = 0.1;   // of the eye distance, reported centre to the eye
  double negativeRadius = 0.3;
  int32_t threads = 6;
  bool verbose = false;
};

struct EyeStageFigures {
  int32_t positives = 0, negatives = 0;
  double hitRate = 0, falseRate = 0;
};

struct EyeReport {
  int32_t faces = 0, crops = 0, positiveWindows = 0;
  std::vector<EyeStageFigures> stages;
  int32_t libraryAgrees = 0, libraryChecked = 0;  // crops whose raw hits the run time repeats
};

std::vector<uint8_t> TrainEyeCascade(const EyeOptions& options, EyeReport* report);

}  // namespace ecltrain

#endif
