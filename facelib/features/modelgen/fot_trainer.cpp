/*
 * Fits the weights of a landmark tracker for 39, 10 and 5 points by ridge regression on the
 * features that the tracker's own step reports while it runs. TrainModels gathers rendered faces
 * and varied photo faces, passes them through TrainSet once per set, then fits the score and yaw
 * weights. Each run goes through RunOnce, which hooks Observe into the step and receives features
 * and residuals in a Capture. The model under training reaches the step as an encoded blob,
 * installed before the runs and withdrawn after them. Order matters: a stage sees shapes moved by
 * the stages before it, and the scores need finished stages.
 */
#include "fot_trainer.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "fot_models.h"
#include "fot_step.h"
#include "fot_tracker.h"
#include "teacher_layouts.h"

namespace fottrain {
namespace {

struct SetShape {
  int32_t points;
  int32_t columns;  // 72 × points + 1
};

// Both 39-point sets take the default branch. The extra column is a constant term, so 72 × 39 + 1
// gives 2809.
SetShape ShapeOf(StageSet s) {
  switch (s) {
    case StageSet::kSet10: return {10, 721};
    case StageSet::kSet5: return {5, 361};
    default: return {39, 2809};
  }
}

// Returns a reference so that TrainSet writes its weights straight into the model.
std::vector<int16_t>& Section(fotmodel::ModelValues& m, StageSet s) {
  switch (s) {
    case StageSet::kStart39: return m.start39;
    case StageSet::kFollow39: return m.follow39;
    case StageSet::kSet10: return m.set10;
    default: return m.set5;
  }
}

std::vector<float> TruthLayout(const synthface::Shape39& s, int32_t n) {
  if (n == 10) {
    const synthface::Shape10 t = synthface::To10(s);
    return std::vector<float>(t.begin(), t.end());
  }
  if (n == 5) {
    const synthface::Shape5 t = synthface::To5(s);
    return std::vector<float>(t.begin(), t.end());
  }
  return std::vector<float>(s.begin(), s.end());
}

float InterOcular(const synthface::Shape39& s) { return synthface::InterOcular39(s); }

using StepFn = int32_t (*)(MMemMgr, FotTracker*, const FotFrame*, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t, int32_t*);

StepFn StepOf(int32_t n) { return n == 39 ? fot_tracking : n == 10 ? fot_tracking_simple : fot_tracking_5pnts; }

// The result borrows the frame's pixel pointer, so the frame must outlive it.
FotFrame AsFrame(synthface::Frame& f) { return FotFrame{f.format, f.plane0(), f.width, f.height, f.pitch0()}; }

// What the observer collects in one call of the step.
struct Capture {
  // The default of -1 matches no real stage, so nothing is captured until a caller picks one.
  int32_t stage = -1;  // stage whose features are kept
  // Interleaved x and y in image pixels, in the layout of the set. When null, features are kept
  // but residuals are skipped, as the score fit does.
  const std::vector<float>* truth = nullptr;
  bool seen = false;
  std::vector<double> features;
  std::vector<double> residual;  // current − true, normalised pixels
  double iodNormalised = 1;
};

// Runs inside the step and leaves at once for stages other than the wanted one. The tracker's
// fields must be read here, while they still describe that stage.
void Observe(void* context, const FotTracker* t, int32_t stage, float scale) {
  auto* c = static_cast<Capture*>(context);
  if (stage != c->stage) return;
  // The call numbered FOT_STAGES carries score descriptors, not regression features. For 39 points
  // they cover 32 points, without a constant column: 72 × 32 = 2304 values, against 2809 for a
  // regression stage.
  const int32_t n = stage == FOT_STAGES && t->pointCount == 39 ? 32 : t->pointCount;
  const int32_t first = stage == FOT_STAGES && t->pointCount == 39 ? 7 : 0;
  const int32_t columns = stage == FOT_STAGES ? 72 * n : 72 * n + 1;
  c->features.assign(columns, 0);
  // Features are fixed point with 4096 standing for 1.0. LargestSum and ScoreSpread multiply by
  // the same factor to get the raw integers back.
  for (int32_t k = 0; k < columns; ++k) c->features[k] = double(t->features[k]) / 4096.0;
  c->seen = true;
  if (!c->truth) return;
  // Truth into the tracker's upright normalised square: crop, scale, then the
  // inverse of the roll rotation the crop was turned by.
  const float* m = t->matrix;
  const double det = double(m[0]) * m[4] - double(m[1]) * m[3];
  c->residual.assign(2 * t->pointCount, 0);
  std::vector<double> w(2 * t->pointCount);
  for (int32_t i = 0; i < t->pointCount; ++i) {
    double ux = (double((*c->truth)[2 * i]) - t->cropX) * scale;
    double uy = (double((*c->truth)[2 * i + 1]) - t->cropY) * scale;
    // Without tracking the crop is not turned, so crop offset and scale are enough. Otherwise the
    // 2 × 3 matrix is undone: subtract its translation, then apply the inverse of its 2 × 2 part,
    // which needs a nonzero determinant.
    if (t->tracking) {
      const double dx = ux - m[2], dy = uy - m[5];
      ux = (m[4] * dx - m[1] * dy) / det;
      uy = (-m[3] * dx + m[0] * dy) / det;
    }
    w[2 * i] = ux, w[2 * i + 1] = uy;
    c->residual[2 * i] = double(t->workShape[2 * i]) - ux;
    c->residual[2 * i + 1] = double(t->workShape[2 * i + 1]) - uy;
  }
  (void)first;
  if (t->pointCount == 39) {
    // Sums of eight points per eye are compared, so dividing the distance by 8 afterwards gives
    // the distance between the eye means. It is measured on the true shape, which keeps the error
    // unit independent of how far off the current shape is.
    double lx = 0, ly = 0, rx = 0, ry = 0;
    for (int i = 7; i < 15; ++i) lx += w[2 * i], ly += w[2 * i + 1];
    for (int i = 15; i < 23; ++i) rx += w[2 * i], ry += w[2 * i + 1];
    c->iodNormalised = hypot(rx - lx, ry - ly) / 8.0;
  } else {
    c->iodNormalised = hypot(w[2] - w[0], w[3] - w[1]);
    // With 10 points each eye has two points, 0 and 1 against 2 and 3, hence sums halved at the
    // end. The 5-point layout has one point per eye and uses the line above as it is.
    if (t->pointCount == 10) c->iodNormalised = hypot(w[4] + w[6] - w[0] - w[2], w[5] + w[7] - w[1] - w[3]) / 2.0;
  }
}

// One sample of a set: how the step is started.
struct Start {
  bool refine;
  int32_t box[4];
  // Interleaved x and y in whole image pixels, 2 × n values; left empty for detection.
  std::vector<int32_t> points;  // refine input
};

// Draws a random start near the truth. Detection gets a jittered box, refinement additionally gets
// the true shape rotated, scaled, shifted and roughened per point. A larger misplace widens shift
// and scale, which is how the score fit makes its counterexamples.
Start MakeStart(const Face& f, int32_t n, bool refine, std::mt19937& rng, double misplace = 0,
                const std::vector<std::array<float, 4>>* received = nullptr) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::normal_distribution<float> g(0.0f, 1.0f);
  Start s{refine, {0, 0, 0, 0}, {}};
  FaceBox(f.truth, f.size, 0.06f * u(rng), 0.06f * u(rng), 1.0f + 0.08f * u(rng), s.box);
  // A received box replaces the synthetic one just drawn; an empty list keeps the synthetic box.
  if (!refine && received && !received->empty()) {
    const std::array<float, 4>& b = (*received)[rng() % received->size()];
    PlaceReceivedBox(f.truth, b, rng, s.box);
  }
  if (refine) {
    const std::vector<float> t = TruthLayout(f.truth, n);
    float cx = 0, cy = 0;
    for (int32_t i = 0; i < n; ++i) cx += t[2 * i] / float(n), cy += t[2 * i + 1] / float(n);
    // Rotation stays within 0.06 radians. Scale lies within 0.93 to 1.07 at misplace 0, and within
    // 0.69 to 1.31 at misplace 0.8, where the shift can reach 0.84 of the face size.
    const float a = 0.06f * u(rng), sc = 1.0f + 0.07f * u(rng) + float(misplace) * 0.3f * u(rng);
    const float dx = (0.04f + float(misplace)) * f.size * u(rng), dy = (0.04f + float(misplace)) * f.size * u(rng);
    s.points.resize(2 * n);
    for (int32_t i = 0; i < n; ++i) {
      const float x = t[2 * i] - cx, y = t[2 * i + 1] - cy;
      const float jx = 0.01f * f.size * g(rng), jy = 0.01f * f.size * g(rng);
      s.points[2 * i] = int32_t(lroundf(cx + dx + sc * (cosf(a) * x - sinf(a) * y) + jx));
      s.points[2 * i + 1] = int32_t(lroundf(cy + dy + sc * (sinf(a) * x + cosf(a) * y) + jy));
    }
  }
  return s;
}

// Runs the step of `n` points once with the observer; false when the step fails.
bool RunOnce(Face& f, int32_t n, const Start& s, Capture* c, std::vector<int32_t>* out) {
  // A fresh tracker per run keeps one sample from influencing the next.
  FotTracker* t = fot_create_one(nullptr);
  if (!t) return false;
  const FotFrame frame = AsFrame(f.frame);
  std::vector<int32_t> pts(2 * n, 0);
  // The step uses this array for input and output, so refinement works on a copy and the Start
  // stays reusable for later stages.
  if (s.refine) pts = s.points;
  fotSetStageObserverForTesting(c ? Observe : nullptr, c);
  const int32_t r = StepOf(n)(nullptr, t, &frame, s.box[0], s.box[1], s.box[2], s.box[3], 1,
                              s.refine ? FOT_MODE_REFINE : FOT_MODE_DETECT, pts.data());
  // The observer must be cleared before returning, because its context is usually a local Capture
  // of the caller.
  fotSetStageObserverForTesting(nullptr, nullptr);
  fot_release_one(nullptr, &t);
  // Points are handed out even when the step failed, so callers must check the return value first.
  if (out) *out = pts;
  return r == FOT_OK;
}

// Ridge regression of targets on features: K × outputs coefficients. With fewer
// rows than features the same solution comes from the smaller dual system.
cv::Mat Ridge(const cv::Mat& X, const cv::Mat& Y, double relative) {
  // Uses the identity (XᵀX + λI)⁻¹XᵀY = Xᵀ(XXᵀ + λI)⁻¹Y. With 300 faces and 2809 features this
  // solves a 300 × 300 system instead of a 2809 × 2809 one.
  const bool dual = X.rows < X.cols;
  cv::Mat C;
  cv::mulTransposed(X, C, !dual);
  const double energy = cv::norm(X, cv::NORM_L2SQR) / X.cols;  // mean diagonal of XᵀX
  // The penalty is relative to the feature energy, so one setting suits sets of different sizes.
  // Both forms must use the same λ to give the same solution, and a positive λ is what makes the
  // Cholesky solve possible when the samples do not span all columns.
  C += cv::Mat::eye(C.rows, C.cols, CV_64F) * (relative * energy);
  cv::Mat R;
  if (dual) {
    cv::Mat A;
    cv::solve(C, Y, A, cv::DECOMP_CHOLESKY);
    R = X.t() * A;
  } else {
    cv::solve(C, X.t() * Y, R, cv::DECOMP_CHOLESKY);
  }
  return R;
}

// Largest |Σ v·f| term sum over the rows, in the raw 32-bit units of the product.
double LargestSum(const cv::Mat& X, const std::vector<int16_t>& v, int32_t rows, int32_t columns, size_t at) {
  double worst = 0;
  for (int32_t i = 0; i < X.rows; ++i) {
    const double* x = X.ptr<double>(i);
    for (int32_t j = 0; j < rows; ++j) {
      double s = 0;
      for (int32_t k = 0; k < columns; ++k) s += fabs(double(v[at + size_t(j) * columns + k]) * x[k] * 4096.0);
      worst = std::max(worst, s);
    }
  }
  return worst;
}

// The bytes stay in the caller's vector, which TrainSet and CollectScoreRows keep alive until they
// reset the hook to null.
void InstallModel(const fotmodel::ModelValues& m, std::vector<uint8_t>* blob) {
  *blob = fotmodel::EncodeModelBlob(m);
  fotSetModelBlobForTesting(blob->data(), uint32_t(blob->size()));
}

// Trains the stages of one set in order, writing each into the model before the next pass runs.
// Faces whose run fails are left out of that pass, so the number of rows can differ between
// stages.
StageReport TrainSet(StageSet set, std::vector<Face>& faces, fotmodel::ModelValues& model, const TrainOptions& o) {
  const SetShape sh = ShapeOf(set);
  const int32_t n = sh.points, rows = 2 * n, columns = sh.columns;
  StageReport rep{set, {}, o.ridge};
  std::mt19937 rng(uint32_t(set) * 7919u + o.firstSeed);
  std::vector<Start> starts;
  // Starts are drawn once and reused for each stage; otherwise the errors of successive stages
  // would not be comparable. The first 39-point set trains on boxes, the following set on shapes,
  // and the 10- and 5-point sets alternate, with odd faces refining.
  for (size_t i = 0; i < faces.size(); ++i) {
    const bool refine = set == StageSet::kFollow39 || (set != StageSet::kStart39 && i % 2 == 1);
    starts.push_back(MakeStart(faces[i], n, refine, rng, 0, &o.receivedBoxes));
  }
  std::vector<uint8_t> blob;
  // The pass after the last stage fits nothing. It measures the error that remains with the whole
  // set trained.
  for (int32_t stage = 0; stage <= FOT_STAGES; ++stage) {
    InstallModel(model, &blob);
    cv::Mat X(0, columns, CV_64F), Y(0, rows, CV_64F);
    double err = 0;
    int32_t used = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
      const std::vector<float> truth = TruthLayout(faces[i].truth, n);
      Capture c;
      // The final pass still watches the last regression stage, so that seen is set for a
      // completed run.
      c.stage = stage == FOT_STAGES ? FOT_STAGES - 1 : stage;
      c.truth = &truth;
      std::vector<int32_t> out;
      if (!RunOnce(faces[i], n, starts[i], &c, &out) || !c.seen) continue;
      if (stage == FOT_STAGES) {
        err += PointError(out, faces[i].truth, n);
        ++used;
        continue;
      }
      double e = 0;
      for (int32_t p = 0; p < n; ++p) e += hypot(c.residual[2 * p], c.residual[2 * p + 1]);
      // Dividing by the eye distance in the same normalised square gives a unit comparable with
      // PointError, which the final pass uses on image pixels.
      err += e / n / c.iodNormalised;
      ++used;
      X.push_back(cv::Mat(1, columns, CV_64F, c.features.data()).clone());
      Y.push_back(cv::Mat(1, rows, CV_64F, c.residual.data()).clone());
    }
    // The value 1e9 marks a stage for which no face could be used; training of the set then stops
    // and later stages keep their present weights.
    rep.errorBeforeStage.push_back(used ? err / used : 1e9);
    if (o.verbose) fprintf(stderr, "set %d stage %d: error %.4f IOD over %d faces\n", int(set), stage,
                           rep.errorBeforeStage.back(), used);
    if (stage == FOT_STAGES || used == 0) break;
    std::vector<int16_t>& sec = Section(model, set);
    const size_t at = fotmodel::MatrixIndex(stage, 0, 0, rows, columns);
    // Shrink the stage until no value clips and no product sum can wrap (with a
    // margin of two) on the training data.
    for (double ridge = o.ridge;; ridge *= 4) {
      const cv::Mat R = Ridge(X, Y, ridge);
      bool clipped = false;
      for (int32_t j = 0; j < rows; ++j) {
        for (int32_t k = 0; k < columns; ++k) {
          const double v = std::round(1024.0 * R.at<double>(k, j));
          clipped |= fabs(v) > 32767.0;
          // Ridge returns features by outputs, while the section stores one row per output, so the
          // indices swap here.
          sec[at + size_t(j) * columns + k] = int16_t(std::clamp(v, -32767.0, 32767.0));
        }
      }
      if (!clipped && LargestSum(X, sec, rows, columns, at) < 1073741824.0) {
        // Reports the strongest ridge among the stages, so a value above the option shows that at
        // least one stage had to be shrunk.
        rep.ridgeUsed = std::max(rep.ridgeUsed, ridge);
        break;
      }
    }
  }
  fotSetModelBlobForTesting(nullptr, 0);
  return rep;
}

// Score weights by least squares of +1 (converged faces) and −1 (misplaced shapes)
// on the score descriptors; `n` of 39 reads points 7 to 38.
struct ScoreRows {
  // Row i belongs to y[i]; both must grow together.
  cv::Mat X;
  std::vector<double> y;
};

// Makes three rows per face: one start near the truth labelled +1 and two misplaced ones labelled
// -1. The label follows the start, not the place where the stages end. The width must be at least
// the descriptor length.
void CollectScoreRows(std::vector<Face>& faces, int32_t n, int32_t width, const fotmodel::ModelValues& model,
                      uint32_t seed, ScoreRows* rows) {
  std::vector<uint8_t> blob;
  InstallModel(model, &blob);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < faces.size(); ++i) {
    for (int kind = 0; kind < 3; ++kind) {
      const Start s = MakeStart(faces[i], n, true, rng, kind == 0 ? 0.0 : kind == 1 ? 0.45 : 0.8);
      Capture c;
      c.stage = FOT_STAGES;
      if (!RunOnce(faces[i], n, s, &c, nullptr) || !c.seen) continue;
      std::vector<double> row(width, 0.0);
      // Shorter descriptors leave zeros behind them: 5 points fill 360 of 720 columns, which keeps
      // their weights aligned with the first 360 of the 10-point score.
      std::copy(c.features.begin(), c.features.end(), row.begin());
      rows->X.push_back(cv::Mat(1, width, CV_64F, row.data()).clone());
      rows->y.push_back(kind == 0 ? 1.0 : -1.0);
    }
  }
  fotSetModelBlobForTesting(nullptr, 0);
}

std::vector<int32_t> ScoreWeights(const ScoreRows& rows, double ridge) {
  // The matrix header needs a mutable pointer, but Ridge only reads the targets.
  cv::Mat Y(int(rows.y.size()), 1, CV_64F, const_cast<double*>(rows.y.data()));
  const cv::Mat R = Ridge(rows.X, Y, ridge);
  std::vector<int32_t> w(R.rows);
  for (int k = 0; k < R.rows; ++k) w[k] = int32_t(std::lround(16384.0 * R.at<double>(k, 0)));
  return w;
}

// 10th percentile of the face scores and 90th of the others, as the step computes them.
void ScoreSpread(const ScoreRows& rows, const std::vector<int32_t>& w, int32_t first, int32_t count, double factor,
                 double* face, double* other) {
  std::vector<double> f, b;
  for (int i = 0; i < rows.X.rows; ++i) {
    int64_t s = 0;
    // Features times 4096 and weights times 16384 make a product scaled by 67108864, which the
    // division removes. A row fitted exactly to +1 thus scores about 1.0 times the factor. The sum
    // is 64-bit, so it has room for thousands of such terms.
    for (int32_t k = 0; k < count; ++k) s += int64_t(lround(rows.X.at<double>(i, k) * 4096.0)) * w[first + k];
    (rows.y[i] > 0 ? f : b).push_back(factor * double(s) / 67108864.0);
  }
  std::sort(f.begin(), f.end());
  std::sort(b.begin(), b.end());
  *face = f.empty() ? 0 : f[f.size() / 10];
  *other = b.empty() ? 0 : b[b.size() * 9 / 10];
}

// Index of each point's mirror image in the 39-point layout.
const int kMirror39[39] = {6,  5,  4,  3,  2,  1,  0,  19, 18, 17, 16, 15, 22, 21, 20, 11, 10, 9,  8,  7,
                           14, 13, 12, 24, 23, 29, 28, 27, 26, 25, 32, 31, 30, 35, 34, 33, 38, 37, 36};

synthface::Frame GreyFrame(const cv::Mat& grey) {
  synthface::Frame f;
  f.format = synthface::kGrey;
  f.width = grey.cols, f.height = grey.rows;
  // Copies width × height bytes in one run, so the matrix must have no padding between rows. The
  // plane pointer is taken after the copy, since filling the vector can move its buffer.
  f.bytes.assign(grey.data, grey.data + size_t(grey.cols) * grey.rows);
  f.offscreen.ppu8Plane[0] = f.bytes.data();
  f.offscreen.pi32Pitch[0] = grey.cols;
  return f;
}

float ContourSpan(const synthface::Shape39& s) { return hypotf(s[12] - s[0], s[13] - s[1]); }

std::string BaseName(const std::string& path) {
  const size_t at = path.find_last_of('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

// Fits 48 weights whose product with a normalised shape estimates the yaw. Shapes are centred and
// scaled to unit length, so position and size drop out; roll is held at zero, and points 0 to 6
// are not used.
std::vector<float> FitYawWeights(int32_t samples, uint32_t firstSeed) {
  static const int kYawPoints[24] = {7,  9,  11, 13, 15, 17, 19, 21, 23, 24, 25, 26,
                                     27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38};
  synthface::VariationRange upright;
  upright.maxRollDegrees = 0;
  std::mt19937 rng(firstSeed);
  std::uniform_real_distribution<float> u(-30.0f, 30.0f);
  cv::Mat X(0, 48, CV_64F), Y(0, 1, CV_64F);
  for (int32_t k = 0; k < samples; ++k) {
    const float yaw = u(rng);
    const synthface::Shape39 s = synthface::Yawed(synthface::RandomFace(firstSeed + uint32_t(k), upright).shape, yaw);
    double cx = 0, cy = 0, len = 0;
    for (int i : kYawPoints) cx += s[2 * i] / 24.0, cy += s[2 * i + 1] / 24.0;
    for (int i : kYawPoints) len += (s[2 * i] - cx) * (s[2 * i] - cx) + (s[2 * i + 1] - cy) * (s[2 * i + 1] - cy);
    len = sqrt(len);
    double row[48];
    for (int j = 0; j < 24; ++j) row[2 * j] = (s[2 * kYawPoints[j]] - cx) / len, row[2 * j + 1] = (s[2 * kYawPoints[j] + 1] - cy) / len;
    X.push_back(cv::Mat(1, 48, CV_64F, row).clone());
    Y.push_back(double(yaw));
  }
  // Each row has length 1, so 4000 samples give a mean diagonal of 4000 / 48, about 83.3, and a
  // penalty near 0.0083.
  const cv::Mat R = Ridge(X, Y, 1e-4);
  std::vector<float> w(48);
  for (int j = 0; j < 48; ++j) w[j] = float(R.at<double>(j, 0));
  return w;
}

// The distance between the means of the teacher's eye points 36-41 and 42-47.
double TeacherIod(const std::array<float, 136>& p) {
  double lx = 0, ly = 0, rx = 0, ry = 0;
  for (int i = 36; i < 42; ++i) lx += p[2 * i] / 6.0, ly += p[2 * i + 1] / 6.0;
  for (int i = 42; i < 48; ++i) rx += p[2 * i] / 6.0, ry += p[2 * i + 1] / 6.0;
  return hypot(rx - lx, ry - ly);
}

// The first two values of b are the box centre's offset from the shape's mean point, the last two
// its width and height, in eye distances. With b = {0, 0.1, 2.5, 2.5} and an eye distance of 40,
// the box before jitter is 100 wide, its left edge 50 left of the mean and its top 46 above it.
void PlaceReceivedBox(const synthface::Shape39& truth, const std::array<float, 4>& b, std::mt19937& rng,
                      int32_t box[4]) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  float cx = 0, cy = 0;
  for (int i = 0; i < 39; ++i) cx += truth[2 * i] / 39.0f, cy += truth[2 * i + 1] / 39.0f;
  const float iod = synthface::InterOcular39(truth), k = 1.0f + 0.02f * u(rng);
  const float w = b[2] * iod * k, h = b[3] * iod * k;
  const float jx = 0.02f * w * u(rng), jy = 0.02f * h * u(rng);
  box[0] = int32_t(lroundf(cx + b[0] * iod + jx - w / 2));
  box[1] = int32_t(lroundf(cy + b[1] * iod + jy - h / 2));
  box[2] = int32_t(lroundf(w));
  box[3] = int32_t(lroundf(h));
}

// Inverse of PlaceReceivedBox apart from jitter and rounding. The eye distance must not be zero.
std::array<float, 4> BoxPlacement(const synthface::Shape39& truth, const int32_t box[4]) {
  float cx = 0, cy = 0;
  for (int i = 0; i < 39; ++i) cx += truth[2 * i] / 39.0f, cy += truth[2 * i + 1] / 39.0f;
  const float iod = synthface::InterOcular39(truth);
  return {(float(box[0]) + float(box[2]) / 2 - cx) / iod, (float(box[1]) + float(box[3]) / 2 - cy) / iod,
          float(box[2]) / iod, float(box[3]) / iod};
}

std::vector<std::string> TeacherTrainingPhotos() {
  return {"12.jpg", "227943776_1.jpg", "face_swapped.jpg"};
}

// Compares the bare file name exactly, so the directory plays no part.
bool IsTrainingPhoto(const std::string& path) {
  const std::vector<std::string> photos = TeacherTrainingPhotos();
  return std::find(photos.begin(), photos.end(), BaseName(path)) != photos.end();
}

// Returns false and leaves the output untouched when the image cannot be read.
bool LoadTeacherFace(const synthface::TeacherFace& t, Face* out) {
  const cv::Mat grey = cv::imread(t.image, cv::IMREAD_GRAYSCALE);
  if (grey.empty()) return false;
  out->frame = GreyFrame(grey);
  out->truth = synthface::Map68To39(t.points68);
  out->size = ContourSpan(out->truth);
  return true;
}

// Makes varied copies of one grey photo and carries the truth through the same matrix as the
// pixels, so the two stay aligned. The contour span must be nonzero, as it sets the scale.
std::vector<Face> AugmentRealFace(const synthface::Frame& photo, const synthface::Shape39& truth, int32_t count,
                                  uint32_t seed, const synthface::VariationRange& range) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const cv::Mat src(photo.height, photo.width, CV_8UC1, const_cast<uint8_t*>(photo.bytes.data()),
                    size_t(photo.offscreen.pi32Pitch[0]));
  float cx = 0, cy = 0;
  for (int i = 0; i < 39; ++i) cx += truth[2 * i] / 39.0f, cy += truth[2 * i + 1] / 39.0f;
  const float span = ContourSpan(truth);
  std::vector<Face> out;
  for (int32_t k = 0; k < count; ++k) {
    const float size = range.minSize + (range.maxSize - range.minSize) * u(rng);
    const double roll = (2.0 * u(rng) - 1.0) * range.maxRollDegrees;
    const float half = 0.5f * float(range.frameSize);
    const float tx = half + (2.0f * u(rng) - 1.0f) * range.shift * float(range.frameSize);
    const float ty = half + (2.0f * u(rng) - 1.0f) * range.shift * float(range.frameSize);
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(cx, cy), roll, double(size / span));
    // The rotation matrix keeps the shape's mean point in place, so adding target minus mean moves
    // that point exactly to the target.
    m.at<double>(0, 2) += tx - cx;
    m.at<double>(1, 2) += ty - cy;
    const bool mirror = u(rng) < 0.5f;
    if (mirror) {
      // Mirroring maps x to frameSize - 1 - x: in a 200-pixel frame column 0 becomes 199. It is
      // folded into the matrix, so the image is resampled once.
      for (int j = 0; j < 3; ++j) m.at<double>(0, j) = -m.at<double>(0, j);
      m.at<double>(0, 2) += double(range.frameSize - 1);
    }
    cv::Mat dst;
    cv::warpAffine(src, dst, m, cv::Size(range.frameSize, range.frameSize), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    const double sigma = 1.2 * u(rng);
    if (sigma > 0.3) cv::GaussianBlur(dst, dst, cv::Size(0, 0), sigma);
    cv::Mat noise(dst.size(), CV_32F);
    // The noise pixels come from OpenCV's own generator; the seed settles their strength but not
    // their values.
    cv::randn(noise, 0.0, 6.0 * u(rng));
    cv::Mat f32;
    dst.convertTo(f32, CV_32F, 0.7 + 0.6 * u(rng));
    f32 += noise;
    // Conversion to 8 bits saturates, so gain and noise cannot wrap bright pixels to dark.
    f32.convertTo(dst, CV_8U);
    Face face{GreyFrame(dst), {}, size};
    for (int i = 0; i < 39; ++i) {
      // After mirroring, a point lies where its counterpart was: point 0 takes the position of
      // point 6. Without the swap, left and right labels would be exchanged.
      const int from = mirror ? kMirror39[i] : i;
      const double x = truth[2 * from], y = truth[2 * from + 1];
      face.truth[2 * i] = float(m.at<double>(0, 0) * x + m.at<double>(0, 1) * y + m.at<double>(0, 2));
      face.truth[2 * i + 1] = float(m.at<double>(1, 0) * x + m.at<double>(1, 1) * y + m.at<double>(1, 2));
    }
    out.push_back(std::move(face));
  }
  return out;
}

Face MakeFace(uint32_t seed, const synthface::VariationRange& range) {
  const synthface::VariedFace v = synthface::RandomFace(seed, range);
  return Face{synthface::Render(v.shape, v.options), v.shape, v.size};
}

// The shifts are fractions of the resized side. A size of 80 gives a side of 100, and a shift of
// 0.06 then moves the box by 6 pixels.
void FaceBox(const synthface::Shape39& s, float size, float shiftX, float shiftY, float resize, int32_t box[4]) {
  float cx = 0, cy = 0;
  for (int i = 0; i < 39; ++i) cx += s[2 * i] / 39.0f, cy += s[2 * i + 1] / 39.0f;
  const float side = 1.25f * size * resize;
  box[0] = int32_t(lroundf(cx - side / 2 + shiftX * side));
  box[1] = int32_t(lroundf(cy - side / 2 + shiftY * side));
  box[2] = box[3] = int32_t(lroundf(side));
}

// Same placement as PlaceReceivedBox but without jitter, so repeated measurements on a face use
// the same box.
void ReceivedLikeBox(const synthface::Shape39& s, int32_t box[4]) {
  float cx = 0, cy = 0;
  for (int i = 0; i < 39; ++i) cx += s[2 * i] / 39.0f, cy += s[2 * i + 1] / 39.0f;
  const std::array<float, 4>& b = kMedianReceivedBox;
  const float iod = synthface::InterOcular39(s), w = b[2] * iod, h = b[3] * iod;
  box[0] = int32_t(lroundf(cx + b[0] * iod - w / 2));
  box[1] = int32_t(lroundf(cy + b[1] * iod - h / 2));
  box[2] = int32_t(lroundf(w));
  box[3] = int32_t(lroundf(h));
}

// The second run starts on a new tracker, so just the detected points and the box carry over. Both
// runs use whichever model is active at the time of the call.
bool DetectAndRefine(Face& f, int32_t n, std::vector<int32_t>* out) {
  Start s{false, {0, 0, 0, 0}, {}};
  ReceivedLikeBox(f.truth, s.box);
  std::vector<int32_t> detected;
  if (!RunOnce(f, n, s, nullptr, &detected)) return false;
  s.refine = true;
  s.points = detected;
  return RunOnce(f, n, s, nullptr, out);
}

double PointError(const std::vector<int32_t>& pts, const synthface::Shape39& truth, int32_t n) {
  const std::vector<float> t = TruthLayout(truth, n);
  double e = 0;
  for (int32_t i = 0; i < n; ++i) e += hypot(double(pts[2 * i]) - t[2 * i], double(pts[2 * i + 1]) - t[2 * i + 1]);
  // The 39-point eye distance is the unit for each layout, which makes the errors of the three
  // sets comparable.
  return e / n / InterOcular(truth);
}

double MeanDetectRefineError(int32_t n, uint32_t firstSeed, int32_t count, const synthface::VariationRange& range) {
  double sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    Face f = MakeFace(firstSeed + uint32_t(i), range);
    std::vector<int32_t> out;
    // A failed face counts as one full eye distance instead of being skipped: errors 0.04 and 0.06
    // plus one failure average to about 0.367.
    sum += DetectAndRefine(f, n, &out) ? PointError(out, f.truth, n) : 1.0;
  }
  return count ? sum / count : 0;
}

fotmodel::ModelValues TrainModels(const TrainOptions& o, TrainReport* report) {
  fotmodel::ModelValues m = fotmodel::ZeroModel();
  std::vector<Face> faces;
  for (int32_t i = 0; i < o.samples; ++i) faces.push_back(MakeFace(o.firstSeed + uint32_t(i), o.range));
  if (!o.teacherFile.empty()) {
    // The offset keeps photo seeds apart from the rendered faces' seeds as long as there are at
    // most 900000 samples.
    uint32_t seed = o.firstSeed + 900000u;
    for (const synthface::TeacherFace& t : synthface::ReadTeacherFaces(o.teacherFile)) {
      Face real;
      const bool training = o.trainingFace ? o.trainingFace(BaseName(t.image), t.face) : IsTrainingPhoto(t.image);
      // The image is loaded last, after the cheaper checks. The seed advances just for accepted
      // photos, so changing the selection also changes the variations of later photos.
      if (!training || TeacherIod(t.points68) < o.minTeacherIod || !LoadTeacherFace(t, &real))
        continue;
      for (Face& f : AugmentRealFace(real.frame, real.truth, o.samplesPerPhoto, seed++, o.range))
        faces.push_back(std::move(f));
    }
  }
  TrainReport rep;
  for (StageSet s : {StageSet::kStart39, StageSet::kFollow39, StageSet::kSet10, StageSet::kSet5})
    rep.stages.push_back(TrainSet(s, faces, m, o));

  ScoreRows r39;
  CollectScoreRows(faces, 39, 2304, m, o.firstSeed + 101, &r39);
  m.score39 = ScoreWeights(r39, o.ridge);
  ScoreSpread(r39, m.score39, 0, 2304, 1.0, &rep.scoreFaceMin39, &rep.scoreOtherMax39);
  // The 5-point score reads the first 360 weights of the 10-point ones: both are
  // fitted together, the 5-point rows padded with zeros.
  ScoreRows r10;
  CollectScoreRows(faces, 10, 720, m, o.firstSeed + 202, &r10);
  ScoreRows r5;
  CollectScoreRows(faces, 5, 720, m, o.firstSeed + 303, &r5);
  // The copy shares r10's matrix buffer, but appending changes the row count of the copy alone, so
  // r10 still holds just its own rows for ScoreSpread below.
  ScoreRows both = r10;
  both.X.push_back(r5.X);
  both.y.insert(both.y.end(), r5.y.begin(), r5.y.end());
  m.score10 = ScoreWeights(both, o.ridge);
  ScoreSpread(r10, m.score10, 0, 720, 2.0, &rep.scoreFace10, &rep.scoreOther10);
  // Reads the first 360 columns, since the rest of a 5-point row is padding.
  ScoreSpread(r5, m.score10, 0, 360, 2.0, &rep.scoreFace5, &rep.scoreOther5);
  m.yaw = FitYawWeights(4000, o.firstSeed + 404);
  if (report) *report = rep;
  return m;
}

}  // namespace fottrain
