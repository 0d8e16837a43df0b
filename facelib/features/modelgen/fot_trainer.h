// Trainer of the landmark models: supervised descent over the tracker's own crop,
// descriptor and update code, stage by stage on varied synthetic faces, with the
// quantisation and range checks of the stored matrices, and the linear score
// weights on converged against misplaced shapes.
#ifndef FACELIB_FEATURES_MODELGEN_FOT_TRAINER_H
#define FACELIB_FEATURES_MODELGEN_FOT_TRAINER_H

#include <stdint.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fot_model_writer.h"
#include "synth_face_variation.h"
#include "teacher_layouts.h"

namespace fottrain {

// The four stage sets of the store.
enum class StageSet { kStart39, kFollow39, kSet10, kSet5 };

struct TrainOptions {
  int32_t samples = 1600;   // faces per set
  uint32_t firstSeed = 1;   // faces use seeds firstSeed .. firstSeed + samples - 1
  double ridge = 0.02;      // regularisation, relative to the mean feature energy
  synthface::VariationRange range;
  bool verbose = false;
  // Real photos: the teacher's annotation file, the faces (photo file name, face
  // index) that join the training, and the augmented samples made of each face.
  std::string teacherFile;
  std::function<bool(const std::string& photo, int32_t face)> trainingFace;
  int32_t samplesPerPhoto = 150;
  float minTeacherIod = 0;  // faces whose teacher eye distance (pixels) is smaller stay out
  // Face boxes as the search receives them, relative to the true 39 points: box
  // centre minus the points' centroid, and the box's width and height, all over
  // the inter-ocular distance. A detect sample draws one of them (with a jitter of
  // 2 % of the side); with none, boxes come from the points (FaceBox, jittered).
  std::vector<std::array<float, 4>> receivedBoxes;
};

// The distance between the means of the teacher's eye points 36-41 and 42-47.
double TeacherIod(const std::array<float, 136>& points68);

// The placement of `box` (left, top, width, height) against the true points, in
// the units of TrainOptions::receivedBoxes.
std::array<float, 4> BoxPlacement(const synthface::Shape39& truth, const int32_t box[4]);
// A box (left, top, width, height) at `placement` on the true points, scaled by ±2 %
// and shifted by ±2 % of its side (three draws of rng).
void PlaceReceivedBox(const synthface::Shape39& truth, const std::array<float, 4>& placement, std::mt19937& rng,
                      int32_t box[4]);

// Mean point error over the inter-ocular distance, before each stage and after the last.
struct StageReport {
  StageSet set;
  std::vector<double> errorBeforeStage;  // FOT_STAGES + 1 values
  double ridgeUsed = 0;
};

struct TrainReport {
  std::vector<StageReport> stages;
  double scoreFaceMin39 = 0, scoreOtherMax39 = 0;  // 10th/90th percentiles of the scores
  double scoreFace10 = 0, scoreOther10 = 0;
  double scoreFace5 = 0, scoreOther5 = 0;
};

// The photos of the teacher file whose faces are trained on; the others stay held
// out. Faces of one person are on one side.
std::vector<std::string> TeacherTrainingPhotos();

// Whether the photo at `path` is one of TeacherTrainingPhotos().
bool IsTrainingPhoto(const std::string& path);

struct Face;
// A real face of the teacher file in the 39-point layout, in a grey frame of the
// whole photo; false when the photo cannot be read.
bool LoadTeacherFace(const synthface::TeacherFace& face, Face* out);

// Yaw weights: least squares of the yaw of upright varied shapes turned through
// Yawed() (±30°) on their 24 centred, length-normalised points.
std::vector<float> FitYawWeights(int32_t samples, uint32_t firstSeed);

// Trains every set and the score weights; the yaw weights stay zero.
fotmodel::ModelValues TrainModels(const TrainOptions& options, TrainReport* report);

// A face of the given seed as the trainer and the measures see it.
struct Face {
  synthface::Frame frame;
  synthface::Shape39 truth;
  float size;
};
Face MakeFace(uint32_t seed, const synthface::VariationRange& range);

// Augmented samples of a real face: roll, scale, shift, mirroring (with the point
// indices mirrored), brightness, blur and noise, in frames of range.frameSize.
std::vector<Face> AugmentRealFace(const synthface::Frame& photo, const synthface::Shape39& truth, int32_t count,
                                  uint32_t seed, const synthface::VariationRange& range);

// The detector's face box for a face whose contour spans `size` around its centre,
// moved and resized by the jitter fractions.
void FaceBox(const synthface::Shape39& shape, float size, float shiftX, float shiftY, float resize,
             int32_t box[4]);

// The median placement of the boxes fot_train recorded for the training faces
// (still detector at scales 30 and 16, tracker), in the units of
// TrainOptions::receivedBoxes: centre 0.415 IOD above the points' centroid, side 3.23.
constexpr std::array<float, 4> kMedianReceivedBox = {0.01f, -0.415f, 3.23f, 3.23f};

// A box placed on the true points at kMedianReceivedBox.
void ReceivedLikeBox(const synthface::Shape39& shape, int32_t box[4]);

// Detect then refine with the active models from ReceivedLikeBox: points of the model of `points`
// (39, 10 or 5) in frame coordinates; false when a call fails.
bool DetectAndRefine(Face& face, int32_t points, std::vector<int32_t>* out);

// Mean point error over the inter-ocular distance of points against the truth layout.
double PointError(const std::vector<int32_t>& points, const synthface::Shape39& truth, int32_t n);

// Mean of PointError after DetectAndRefine over `count` faces from `firstSeed`, with
// the active models; failed calls count as an error of 1.
double MeanDetectRefineError(int32_t points, uint32_t firstSeed, int32_t count,
                             const synthface::VariationRange& range);

}  // namespace fottrain

#endif
