// Trainer of the nose and mouth cascades (18 x 13 stump cascades of the feature
// locators): windows cut and scanned the way the nose and mouth locator searches
// them, features of the stored form evaluated with the run time's integer
// arithmetic, gentle boosting of stumps stage by stage with the stage threshold
// set for a high hit rate, and negatives mined from other face parts and non-face
// images through the stages trained so far.
#ifndef FACELIB_FEATURES_MODELGEN_VMFB_CASCADE_TRAINER_H
#define FACELIB_FEATURES_MODELGEN_VMFB_CASCADE_TRAINER_H

#include <stdint.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "fot_trainer.h"
#include "synth_face_renderer.h"
#include "vf_image.h"

namespace vmfbtrain {

enum class Part { kNose, kMouth };

// Shape of a stored cascade: classifiers per stage and how many have two rectangles
// (the others have three).
struct CascadeShape {
  std::vector<int32_t> stages;
  int32_t twoRect;
};
CascadeShape ShapeOf(Part part);

struct CascadeOptions {
  int32_t faces = 1600;         // synthetic faces
  uint32_t firstSeed = 1;       // faces use seeds firstSeed .. firstSeed + faces - 1
  int32_t samplesPerPhoto = 120;  // augmented samples of each real training face
  std::string teacherFile;      // real faces; only the training photos are used
  // Which faces of the teacher file are training faces (null: the three photos of
  // fottrain::TeacherTrainingPhotos) and the smallest teacher eye distance kept.
  std::function<bool(const std::string& photo, int32_t face)> trainingFace;
  float minTeacherIod = 0;
  // Placements of the face rectangles the first stage really receives (the still
  // detector's, fottrain::BoxPlacement units); every face draws one. Empty: the
  // rectangle of vmfbtest::FaceBox.
  std::vector<std::array<float, 4>> receivedBoxes;
  int32_t features = 3000;      // candidate features drawn per stage
  int32_t negativesPerPositive = 2;
  double stageHitRate = 0.995;  // of the positive windows, per stage
  int32_t maxRegions = 400000;  // regions scanned for negatives per stage, at most
  bool verbose = false;
};

struct StageFigures {
  int32_t positives = 0, negatives = 0;
  double hitRate = 0;        // of this stage's positives
  double falseRate = 0;      // of this stage's negatives
  int64_t windowsScanned = 0;  // negative windows tried to fill the stage
};

struct CascadeReport {
  int32_t faces = 0, positiveWindows = 0;
  int32_t eyesOff = 0;  // faces whose eye centres from the engine are off
  std::vector<StageFigures> stages;
  int32_t libraryAgrees = 0, libraryChecked = 0;  // positives the run-time cascade passes
};

// Trains one cascade and returns it in the stored form.
std::vector<uint8_t> TrainCascade(Part part, const CascadeOptions& options, CascadeReport* report);

// FNV-1a of the stored bytes (the checksum the build checks).
// The integral and squared integral of a w x h 8-bit picture, (w + 1) x (h + 1) each with a
// zero first row and column, as the run-time cascades read them.
void Integrals(const uint8_t* pix, int32_t w, int32_t h, int32_t pitch, std::vector<int32_t>* sum,
               std::vector<int32_t>* sq);
uint32_t Checksum(const std::vector<uint8_t>& bytes);
uint32_t Checksum(const uint8_t* bytes, uint32_t size);

// Truth of the locator's points on the 39-point layout: the nose centre (point 15)
// is the middle of the wings, the mouth centre (point 18) the middle of the corners.
void NoseTruth(const synthface::Shape39& s, float* x, float* y, float* width);
void MouthTruth(const synthface::Shape39& s, float* x, float* y, float* width);

// The face rectangle a detector reports for a shape (left, top, right, bottom).
void LocatorFaceBox(const synthface::Shape39& s, int32_t box[4]);

// The first stage's upright grey crop of a face for box R (left, top, right, bottom,
// clamped here to the frame), with d and s as CropToGray_0 gives them; null when the
// box is under 40 pixels either way or the crop cannot be had.
VfImage* FirstStageCrop(const fottrain::Face& face, int32_t R[4], int32_t* d, float* s);

// Non-face photos of the training (Debian's python3-skimage data images); the
// held-out list is used by the tests only.
std::vector<std::string> TrainingBackgrounds();
std::vector<std::string> HeldOutBackgrounds();

}  // namespace vmfbtrain

#endif
