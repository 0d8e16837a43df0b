// Conversion of trained stump cascades (vfd_haar_xml.h) into the stored dense
// and sparse model formats, and the models that accept no window.
//
// A stump compares the window's normalised feature value g = f / (A sigma)
// (A = 324, sigma over the inner 18 x 18 square) with its threshold theta:
// the engine's factor is n = 2^28 / (A sigma), so the stump becomes one
// lookup-table classifier whose bin reaches 24 exactly when
// n f >= round(2^28 theta), with the left leaf in entries 0..23 and the right
// leaf in 24..47.
#ifndef FACELIB_DETECT_MODELGEN_VFD_CASCADE_CONVERT_H
#define FACELIB_DETECT_MODELGEN_VFD_CASCADE_CONVERT_H

#include <cstdint>
#include <string>
#include <vector>

#include "vfd_haar_xml.h"
#include "vfd_model_writer.h"
#include "vfd_sparse_calibration.h"

namespace vfdmodel {

// Gain of every converted classifier: the largest for which k t + 2^20 stays
// in 32 bits for every t the engine's arithmetic can produce.
constexpr int32_t kConvertedGain = 16376;

// A stump's feature as one of the five stored kinds. The stored kind's value
// (left minus right, top minus bottom, 3 x middle minus all, diagonal cells
// minus the others) is `sign` times the trained feature.
struct StumpShape {
  int kind;  // 1..5
  int sign;  // +1 or -1
  Rect a, b, c;  // the stored rectangles (c for kind 5)
  // Parts added and subtracted in the stored kind's value; a part listed twice
  // counts twice. All parts have the same size.
  std::vector<Rect> plus, minus;
};

bool ShapeOfStump(const XmlStump& s, StumpShape* out);

// Bias that puts the 23/24 bin boundary at n f = boundary for gain k.
int32_t BoundaryBias(int64_t boundary, int32_t k);

// Allowance below the stage threshold with which the trained cascades' own
// evaluator passes a stage.
constexpr double kStageThresholdAllowance = 1e-5;

// Per-stage scale of the leaves: the largest leaf becomes +-32767.
double StageLeafScale(const XmlStage& st);
// Stored stage threshold for a leaf sum that must reach `theta`.
int32_t StageThreshold(double theta, double scale);

bool ConvertDense(const XmlCascade& x, int32_t tag, DenseModel* out, std::string* error);

// Sparse form: each part is stood for by the same pattern of squares of one
// level; `passing_stages` stages that every window passes are appended. With a
// calibration, the classifiers' boundaries and the stage thresholds are its
// fitted ones and stage 0 its trained classifiers where it has them (it must
// have the cascade's stage and stump counts); without, the
// boundary is the trained threshold scaled to the points and the stage
// threshold the trained one.
bool ConvertSparse(const XmlCascade& x, int32_t tag, int passing_stages, SparseModel* out,
                   std::string* error, const SparseCalibration* calibration = nullptr);

// The data-free boundary of a stump in its sparse form (n f units of the point
// value) and whether the trained stump's value g (feature over the window's
// normaliser) lies on the table's upper side (bins from 24).
int64_t SparseBoundary(const XmlStump& s);
bool TrainedAbove(const XmlStump& s, double g);

// Squares (level, positions relative to the part) that stand for a part of
// w x h pixels when at most `most` squares are allowed.
struct SquarePattern {
  int level;
  std::vector<std::pair<int, int>> at;
};
SquarePattern PatternForPart(int w, int h, int most);

// Gives stage 0 the stored threshold `target` (the format fixes the first stages'
// thresholds) with the same decision for every combination of its classifiers'
// bins: its tables are shifted so that the cut lands on target, or, where 16 bits
// cannot hold that shift, first scaled by the largest factor k / 16 that keeps
// every combination on its side of the cut. A stage of more than four
// classifiers, or one no factor serves, fails with the reason in `error`.
bool PutFirstThreshold(DenseModel* m, int32_t target, std::string* error);
bool PutFirstThreshold(SparseModel* m, int32_t target, std::string* error);

// Valid one-stage models that reject every window.
DenseModel RejectingDense(int32_t tag);
SparseModel RejectingSparse(int32_t tag);

}  // namespace vfdmodel

#endif
