// The trained landmark models: accuracy of the built-in blob on renders the
// trainer never saw, track mode on a moving face, and a short training run.
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "fot_models.h"
#include "fot_search.h"
#include "fot_shape.h"
#include "fot_step.h"
#include "fot_trainer.h"
#include "teacher_layouts.h"

namespace {

using fottrain::Face;

// Seeds far from the training seeds (1 to a few thousand).
constexpr uint32_t kHeldOutSeed = 5000000;

class ScopedBlob {
 public:
  explicit ScopedBlob(const fotmodel::ModelValues& v) : blob_(fotmodel::EncodeModelBlob(v)) {
    fotSetModelBlobForTesting(blob_.data(), uint32_t(blob_.size()));
  }
  ~ScopedBlob() { fotSetModelBlobForTesting(nullptr, 0); }

 private:
  std::vector<uint8_t> blob_;
};

TEST(FotTrainedModels, BuiltInBlobCarriesTrainedStagesAndScores) {
  const FotModelSet* m = fotActiveModels();
  ASSERT_NE(m, nullptr);
  const struct {
    const char* name;
    const int16_t* values;
    size_t count;
  } sets[] = {{"start39", m->start39, FOT_MODEL_START39_COUNT},
              {"follow39", m->follow39, FOT_MODEL_FOLLOW39_COUNT},
              {"set10", m->set10, FOT_MODEL_SET10_COUNT},
              {"set5", m->set5, FOT_MODEL_SET5_COUNT}};
  for (const auto& s : sets) {
    // Every one of the four stages moves the points.
    for (size_t stage = 0; stage < 4; ++stage) {
      size_t nonzero = 0;
      for (size_t i = stage * s.count / 4; i < (stage + 1) * s.count / 4; ++i) nonzero += s.values[i] != 0;
      EXPECT_GT(nonzero, 0u) << s.name << " stage " << stage;
    }
  }
  size_t scores = 0;
  for (size_t i = 0; i < FOT_MODEL_SCORE39_COUNT; ++i) scores += m->score39[i] != 0;
  for (size_t i = 0; i < FOT_MODEL_SCORE10_COUNT; ++i) scores += m->score10[i] != 0;
  EXPECT_GT(scores, size_t(FOT_MODEL_SCORE39_COUNT));
}

// Detect then refine on held-out renders: the trained blob against the zero model,
// which leaves the mean shape in the detector's crop.
TEST(FotTrainedModels, DetectAndRefineBeatTheZeroModelOnHeldOutRenders) {
  const synthface::VariationRange range;
  struct Case {
    int32_t points;
    double bound;  // mean error over the inter-ocular distance
  };
  // Reached with the committed blob on these 60 faces: 0.030, 0.032 and 0.029
  // (zero model 0.374, 0.343, 0.263), boxes placed as the detector places them.
  const Case cases[] = {{39, 0.04}, {10, 0.04}, {5, 0.035}};
  for (const Case& c : cases) {
    const double trained = fottrain::MeanDetectRefineError(c.points, kHeldOutSeed, 60, range);
    double zero = 0;
    {
      ScopedBlob z(fotmodel::ZeroModel());
      zero = fottrain::MeanDetectRefineError(c.points, kHeldOutSeed, 60, range);
    }
    printf("%d points: trained %.4f, zero model %.4f IOD\n", c.points, trained, zero);
    EXPECT_LT(trained, c.bound) << c.points;
    EXPECT_LT(trained, 0.4 * zero) << c.points;
  }
}

// A face that moves 4 px a frame and turns 10° over 30 frames, with the detector's
// box each frame; then the face gives way to background.
TEST(FotTrainedModels, TrackModeFollowsAMovingTurningFaceAndLosesItsBackground) {
  // A face turning by 10° over the 30 frames, and one turning by 45°: the roll the
  // tracker follows keeps the crop upright.
  for (const float turn : {45.0f, 10.0f}) {
  FotHandle* h = fot_create(nullptr);
  ASSERT_NE(h, nullptr);
  int32_t lost = 0;
  double worst = 0;
  for (int32_t k = 0; k < 30; ++k) {
    const synthface::Shape39 s =
        synthface::Rotated(synthface::FrontalShape(200.0f + 4.0f * k, 240.0f, 110.0f), float(k) * turn / 29.0f *
                                                                                             3.14159265f / 180.0f);
    synthface::RenderOptions o;
    o.format = synthface::kGrey;
    o.seed = 77 + uint32_t(k);
    synthface::Frame f = synthface::Render(s, o);
    FotFrame frame{f.format, f.plane0(), f.width, f.height, f.pitch0()};
    int32_t box[4];
    fottrain::ReceivedLikeBox(s, box);
    FotFaceBox b{box[0], box[1], box[2], box[3]};
    int32_t code = 1;
    FotFaceList list{&b, 1, &code};
    int32_t out[78];
    const int32_t r = fot_search(nullptr, h, &frame, &list, FOT_MODE_TRACK, 1, out);
    if (r != 0 || (out[0] == 0 && out[1] == 0)) {
      ++lost;
      continue;
    }
    worst = std::max(worst, fottrain::PointError(std::vector<int32_t>(out, out + 78), s, 39));
  }
  printf("track, turning %.0f degrees: %d lost of 30, worst frame error %.4f IOD\n", turn, lost, worst);
  EXPECT_EQ(lost, 0) << turn;
  EXPECT_LT(worst, 0.05) << turn;  // 0.022 with the committed blob (10 degrees)
  if (turn != 10.0f) {
    fot_release(nullptr, &h);
    continue;
  }

  // Background only where the face was: lost within two frames.
  int32_t lostAt = -1;
  for (int32_t k = 0; k < 4 && lostAt < 0; ++k) {
    synthface::RenderOptions o;
    o.format = synthface::kGrey;
    o.seed = 900 + uint32_t(k);
    synthface::Frame f = synthface::Render(synthface::FrontalShape(-2000, -2000, 110), o);
    FotFrame frame{f.format, f.plane0(), f.width, f.height, f.pitch0()};
    FotFaceBox b{258, 171, 138, 138};
    int32_t code = 1;
    FotFaceList list{&b, 1, &code};
    int32_t out[78];
    if (fot_search(nullptr, h, &frame, &list, FOT_MODE_TRACK, 1, out) == 8 ||
        (out[0] == 0 && out[1] == 0 && out[77] == 0))
      lostAt = k;
  }
  EXPECT_GE(lostAt, 0);
  EXPECT_LE(lostAt, 1);
  fot_release(nullptr, &h);
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Real faces of Debian's photos held out from training, against the teacher's
// points; the face box is placed as the detector and the tracker place theirs
// (ReceivedLikeBox).
TEST(FotTrainedModels, RealPhotosHeldOutFromTrainingBeatTheZeroModel) {
  const std::vector<synthface::TeacherFace> faces = synthface::ReadTeacherFaces(FOT_TEACHER_FILE);
  std::vector<double> trained39, zero39, trained10, eyes, mouths;
  size_t heldOut = 0;
  for (const synthface::TeacherFace& t : faces) {
    Face f;
    ASSERT_TRUE(fottrain::LoadTeacherFace(t, &f)) << t.image;
    std::vector<int32_t> out;
    if (fottrain::IsTrainingPhoto(t.image)) {
      ASSERT_TRUE(fottrain::DetectAndRefine(f, 39, &out)) << t.image;
      printf("%s face %d (trained on): 39 points %.3f IOD\n", t.image.c_str(), t.face, fottrain::PointError(out, f.truth, 39));
      continue;
    }
    ++heldOut;
    ASSERT_TRUE(fottrain::DetectAndRefine(f, 39, &out)) << t.image;
    trained39.push_back(fottrain::PointError(out, f.truth, 39));
    // Eye centres (lid means) and mouth corners of the 39 points.
    const float iod = synthface::InterOcular39(f.truth);
    for (int e = 0; e < 2; ++e) {
      double x = 0, y = 0, tx = 0, ty = 0;
      for (int i = 7 + 8 * e; i < 15 + 8 * e; ++i) x += out[2 * i] / 8.0, y += out[2 * i + 1] / 8.0,
                                                     tx += f.truth[2 * i] / 8.0, ty += f.truth[2 * i + 1] / 8.0;
      eyes.push_back(hypot(x - tx, y - ty) / iod);
    }
    for (int i : {25, 29}) mouths.push_back(hypot(out[2 * i] - f.truth[2 * i], out[2 * i + 1] - f.truth[2 * i + 1]) / iod);
    ASSERT_TRUE(fottrain::DetectAndRefine(f, 10, &out)) << t.image;
    trained10.push_back(fottrain::PointError(out, f.truth, 10));
    ScopedBlob z(fotmodel::ZeroModel());
    ASSERT_TRUE(fottrain::DetectAndRefine(f, 39, &out)) << t.image;
    zero39.push_back(fottrain::PointError(out, f.truth, 39));
    printf("%s face %d: 39 points %.3f (zero model %.3f), 10 points %.3f IOD\n", t.image.c_str(), t.face,
           trained39.back(), zero39.back(), trained10.back());
  }
  ASSERT_GE(heldOut, 5u);
  double m39 = 0, mz = 0, m10 = 0;
  for (size_t i = 0; i < heldOut; ++i) m39 += trained39[i], mz += zero39[i], m10 += trained10[i];
  m39 /= double(heldOut), mz /= double(heldOut), m10 /= double(heldOut);
  printf("mean: 39 points %.3f, zero model %.3f, 10 points %.3f; median eye centre %.3f, mouth corner %.3f IOD\n",
         m39, mz, m10, Median(eyes), Median(mouths));
  // The bounds are the goals of the face chain (face_chain_test.cpp): mean 0.10,
  // eye centres 0.08, mouth corners 0.15. The committed blob on the six held-out
  // faces: 39 points 0.062 (zero model 0.362), 10 points 0.043, median eye centre
  // 0.055, median mouth corner 0.045.
  EXPECT_LT(m39, 0.5 * mz);
  EXPECT_LT(m39, 0.10);
  EXPECT_LT(m10, 0.10);
  EXPECT_LT(Median(eyes), 0.08);
  EXPECT_LT(Median(mouths), 0.15);
}

// The yaw estimate of the built-in weights on held-out shapes turned by ±20° and
// frontal ones, from the points the step hands it.
TEST(FotTrainedModels, YawOfTurnedShapesIsWithinAFewDegrees) {
  static const int kYawPoints[24] = {7,  9,  11, 13, 15, 17, 19, 21, 23, 24, 25, 26,
                                     27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38};
  synthface::VariationRange upright;
  upright.maxRollDegrees = 0;
  double worst = 0, sum = 0;
  for (float yaw : {-20.0f, 0.0f, 20.0f}) {
    for (uint32_t k = 0; k < 20; ++k) {
      const synthface::Shape39 s = synthface::Yawed(synthface::RandomFace(kHeldOutSeed + k, upright).shape, yaw);
      float pts[48];
      for (int j = 0; j < 24; ++j) pts[2 * j] = s[2 * kYawPoints[j]], pts[2 * j + 1] = s[2 * kYawPoints[j] + 1];
      const double e = fabs(double(predict_yaw(pts, 24)) - yaw);
      worst = std::max(worst, e);
      sum += e;
    }
  }
  printf("yaw: mean error %.2f, worst %.2f degrees\n", sum / 60, worst);
  // Committed blob: mean 2.2, worst 6.2 (the shapes' random widths and lengths
  // read partly as turns).
  EXPECT_LT(sum / 60, 3.0);
  EXPECT_LT(worst, 8.0);
}

// Start shape of a followed 39-point face: the mean shape fitted to the previous
// upright shape (contour left out) and moved by the shift its yaw estimate gives.
struct StartShapes {
  std::vector<float> start, previous, mean;
  int32_t calls = 0;
  static void Observe(void* self, const FotTracker* t, int32_t stage, float) {
    StartShapes* s = static_cast<StartShapes*>(self);
    if (stage != 0 || t->pointCount != 39 || !t->tracking) return;
    s->start.assign(t->workShape, t->workShape + 78);
    s->previous.assign(t->previousUpright, t->previousUpright + 78);
    s->mean.assign(t->initialShape, t->initialShape + 78);
    ++s->calls;
  }
};

// Whole normalised pixels of the start-shape shift for a yaw estimate.
int32_t ShiftOfYaw(float yaw) {
  int32_t k = 0;
  if (yaw < -15.0f) k = int32_t(2.0f - (yaw + 15.0f) / 3.0f);
  if (yaw > 10.0f) k = int32_t((10.0f - yaw) / 3.0f - 3.0f);
  return std::max(-6, std::min(6, k));
}

TEST(FotTrainedModels, FollowedTurnedFacesStartFromTheShiftTheirYawGives) {
  static const int kYawPoints[24] = {7,  9,  11, 13, 15, 17, 19, 21, 23, 24, 25, 26,
                                     27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38};
  EXPECT_EQ(ShiftOfYaw(-20.0f), 3);
  EXPECT_EQ(ShiftOfYaw(25.0f), -6);
  for (float yaw : {-20.0f, 0.0f, 20.0f}) {
    FotHandle* h = fot_create(nullptr);
    ASSERT_NE(h, nullptr);
    StartShapes seen;
    fotSetStageObserverForTesting(StartShapes::Observe, &seen);
    // The first frame places the face, the second follows it (whether its score
    // then keeps the face does not matter here).
    for (int32_t k = 0; k < 2; ++k) {
      const synthface::Shape39 s = synthface::Yawed(synthface::FrontalShape(240.0f + 2.0f * k, 240.0f, 120.0f), yaw);
      synthface::RenderOptions o;
      o.format = synthface::kGrey;
      o.seed = 300 + uint32_t(k);
      synthface::Frame f = synthface::Render(s, o);
      FotFrame frame{f.format, f.plane0(), f.width, f.height, f.pitch0()};
      int32_t box[4];
      fottrain::FaceBox(s, 120.0f, 0, 0, 1, box);
      FotFaceBox b{box[0], box[1], box[2], box[3]};
      int32_t code = 1;
      FotFaceList list{&b, 1, &code};
      int32_t out[78];
      const int32_t r = fot_search(nullptr, h, &frame, &list, FOT_MODE_TRACK, 1, out);
      if (k == 0) {
        ASSERT_EQ(r, 0) << yaw;
      }
    }
    fotSetStageObserverForTesting(nullptr, nullptr);
    fot_release(nullptr, &h);
    ASSERT_EQ(seen.calls, 1) << yaw;
    float pts[48];
    for (int j = 0; j < 24; ++j)
      pts[2 * j] = seen.previous[2 * kYawPoints[j]], pts[2 * j + 1] = seen.previous[2 * kYawPoints[j] + 1];
    const float estimate = predict_yaw(pts, 24);
    const int32_t shift = ShiftOfYaw(estimate);
    printf("yaw %.0f: estimate on the followed shape %.1f, start shift %d\n", yaw, estimate, shift);
    // The tracked shape reads as turned the way the face is, enough to shift.
    EXPECT_NEAR(estimate, yaw, 8.0f);
    if (yaw < 0) {
      EXPECT_GT(shift, 0);
    } else if (yaw > 0) {
      EXPECT_LT(shift, 0);
    } else {
      EXPECT_EQ(shift, 0);
    }
    std::vector<float> expect = seen.mean;
    int32_t weights[39];
    for (int i = 0; i < 39; ++i) weights[i] = i < 7 ? 0 : 1;
    if (shift != 0) affine_pnts_xy(expect.data(), seen.previous.data(), 39, weights);
    for (int i = 0; i < 39; ++i) {
      EXPECT_NEAR(seen.start[2 * i], expect[2 * i] + float(shift), 1e-3f) << yaw << " point " << i;
      EXPECT_NEAR(seen.start[2 * i + 1], expect[2 * i + 1], 1e-3f) << yaw << " point " << i;
    }
  }
}

// A tiny training run: each stage lowers the training error, the scores separate
// faces from misplaced shapes, and the result beats the zero model on new faces.
TEST(FotTrainer, ShortRunLowersTheErrorAtEveryStage) {
  fottrain::TrainOptions o;
  o.samples = 40;
  o.firstSeed = 7000000;
  o.receivedBoxes = {fottrain::kMedianReceivedBox};
  fottrain::TrainReport rep;
  const fotmodel::ModelValues m = fottrain::TrainModels(o, &rep);
  ASSERT_EQ(rep.stages.size(), 4u);
  for (const auto& s : rep.stages) {
    ASSERT_EQ(s.errorBeforeStage.size(), 5u);
    // Lower at every stage, until the error is down to the quantisation's floor.
    for (size_t i = 1; i < 4; ++i)
      EXPECT_TRUE(s.errorBeforeStage[i] < s.errorBeforeStage[i - 1] || s.errorBeforeStage[i] < 0.002)
          << int(s.set) << " stage " << i << ": " << s.errorBeforeStage[i];
  }
  EXPECT_GT(rep.scoreFaceMin39, 0.3);
  EXPECT_LT(rep.scoreOtherMax39, 0.3);
  EXPECT_GT(rep.scoreFace10, 0.4);
  EXPECT_LT(rep.scoreOther10, 0.4);
  ScopedBlob b(m);
  const double trained = fottrain::MeanDetectRefineError(10, kHeldOutSeed, 20, o.range);
  ScopedBlob z(fotmodel::ZeroModel());
  EXPECT_LT(trained, fottrain::MeanDetectRefineError(10, kHeldOutSeed, 20, o.range));
}

}  // namespace
