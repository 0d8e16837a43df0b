// The trained nose and mouth cascades: the embedded bytes against the committed
// files and their checksums, the locator's nose and mouth centres on held-out
// renders and real photos against its fall-backs, hits on non-face photos, and a
// short training run.
#include <math.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "file_bytes.h"
#include "fot_trainer.h"
#include "teacher_layouts.h"
#include "vmfb_cascade_trainer.h"
#include "vmfb_haar.h"
#include "vmfb_locate.h"
#include "vmfb_stored_cascade.h"
#include "vmfb_test_support.h"

namespace {

using vmfbtrain::Part;

// Seeds far from the training seeds (1 to a few thousand).
constexpr uint32_t kHeldOutSeed = 6000000;

using testing_files::ReadFile;

TEST(TrainedCascades, EmbeddedBytesAreTheCommittedFilesWithTheirChecksums) {
  const struct {
    const char* file;
    const uint8_t* model;
    uint32_t size;
    uint32_t checksum;
    Part part;
  } cases[] = {
      {"/vf_nose_model.bin", vfNoseModel, vfNoseModelSize, VMFB_NOSE_CHECKSUM, Part::kNose},
      {"/vf_mouth_model.bin", vfMouthModel, vfMouthModelSize, VMFB_MOUTH_CHECKSUM, Part::kMouth},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> committed = ReadFile(std::string(VMFB_TRAINED_DIR) + c.file);
    ASSERT_EQ(committed.size(), c.size) << c.file;
    EXPECT_EQ(committed, std::vector<uint8_t>(c.model, c.model + c.size)) << c.file;
    EXPECT_EQ(vmfbstore::Fnv1a(c.model, c.size), c.checksum) << c.file;
    vmfbstore::Shape s;
    ASSERT_TRUE(vmfbstore::ReadShape(c.model, c.size, &s));
    const vmfbtrain::CascadeShape want = vmfbtrain::ShapeOf(c.part);
    EXPECT_EQ(s.stages, want.stages);
    EXPECT_EQ(s.twoRect, want.twoRect);
    // Loaded with the run time's checks; trained leaves differ within a stump.
    VfHidCascade* hc = vmfb_LoadHidCascade(nullptr, c.model);
    ASSERT_NE(hc, nullptr);
    int32_t split = 0, total = 0;
    for (int32_t v : s.stages) total += v;
    for (int32_t i = 0; i < hc->count; ++i)
      for (int32_t k = 0; k < hc->stages[i].count; ++k)
        split += hc->stages[i].classifier[k].leaf[0] != hc->stages[i].classifier[k].leaf[1];
    EXPECT_EQ(split, total);
    vmfb_vfReleaseHidHaarClassifierCascade(&hc, nullptr);
  }
}

// Mean distance of the nose centre (point 15) and the mouth centre (point 18) of
// the first stage from the truth, over the inter-ocular distance.
struct CentreErrors {
  double nose = 0, mouth = 0;
  int32_t faces = 0;
  double lastNose = 0, lastMouth = 0, lastEyes = 0;  // of the last face; eyes: the worse eye centre
};

void Add(const synthface::Shape39& truth, const VmfbPoint* pt, float s, const int32_t* R, CentreErrors* e) {
  auto image = [&](const VmfbPoint& p, double* x, double* y) { *x = R[0] + p.x * s, *y = R[1] + p.y * s; };
  float nx, ny, nw, mx, my, mw;
  vmfbtrain::NoseTruth(truth, &nx, &ny, &nw);
  vmfbtrain::MouthTruth(truth, &mx, &my, &mw);
  const synthface::Shape5 t5 = synthface::To5(truth);
  const double iod = hypot(t5[2] - t5[0], t5[3] - t5[1]);
  double x, y;
  image(pt[15], &x, &y);
  e->lastNose = hypot(x - nx, y - ny) / iod;
  image(pt[18], &x, &y);
  e->lastMouth = hypot(x - mx, y - my) / iod;
  double x0, y0, x7, y7;
  image(pt[0], &x0, &y0);
  image(pt[7], &x7, &y7);
  e->lastEyes = std::max(hypot(x0 - t5[0], y0 - t5[1]), hypot(x7 - t5[2], y7 - t5[3])) / iod;
  e->nose += e->lastNose;
  e->mouth += e->lastMouth;
  ++e->faces;
}

// The face box of the feature tests' rule, inside the frame.
void RuleBox(const fottrain::Face& face, int32_t R[4]) {
  vmfbtrain::LocatorFaceBox(face.truth, R);
  R[0] = std::max(R[0], 0), R[1] = std::max(R[1], 0);
  R[2] = std::min(R[2], face.frame.width - 1), R[3] = std::min(R[3], face.frame.height - 1);
}

// The first stage's upright grey crop of box R (null when it cannot be had); d and s
// as CropToGray_0 gives them.
VfImage* CropOf(fottrain::Face& face, const int32_t R[4], int32_t* d, float* s) {
  VfImage* src = vfCreateImageHeader({face.frame.width, face.frame.height}, 8, 1, face.frame.plane0(), nullptr);
  if (!src) return nullptr;
  src->widthStep = face.frame.pitch0();
  VfImage* crop = CropToGray_0(nullptr, src, R, 1, 0x701, d, s);
  vfReleaseImageHeader(&src, nullptr);
  return crop;
}

// The first stage on the face box of the feature tests' rule: eye centres from the
// eye-centre engine, then the nose and mouth locator.
void AddFace(const fottrain::Face& face, const VmfbFeatureModels& models, CentreErrors* e) {
  int32_t R[4];
  RuleBox(face, R);
  VmfbFeaturePoints pts = {};
  fottrain::Face copy = face;
  ASSERT_EQ(vmfb_FeatureFirstStage(nullptr, &models, copy.frame.plane0(), copy.frame.width, copy.frame.height, 8,
                                   copy.frame.pitch0(), 0x701, R, 1, &pts, nullptr, nullptr, 100),
            0);
  // The first stage's points are in the image already.
  const int32_t origin[4] = {0, 0, 0, 0};
  Add(face.truth, pts.pt, 1.0f, origin, e);
}

// The nose and mouth locator alone, on the same crop, from the true eye centres:
// what the cascades find where the eye-centre engine is right.
void AddFaceFromTrueEyes(const fottrain::Face& face, const VmfbFeatureModels& models, CentreErrors* e) {
  int32_t R[4];
  RuleBox(face, R);
  fottrain::Face copy = face;
  int32_t d = 0;
  float s = 1;
  VfImage* crop = CropOf(copy, R, &d, &s);
  ASSERT_NE(crop, nullptr);
  const synthface::Shape5 t5 = synthface::To5(face.truth);
  VmfbFeaturePoints pts = {};
  for (int32_t k = 0; k < 2; ++k)
    pts.pt[7 * k] = {int32_t(lroundf((t5[2 * k] - float(R[0])) / s)), int32_t(lroundf((t5[2 * k + 1] - float(R[1])) / s))};
  EXPECT_EQ(vmfb_LocateNoseMouth(nullptr, &models, crop, nullptr, &pts, d, nullptr, nullptr, 100), 0);
  vfReleaseImage(&crop, nullptr);
  Add(face.truth, pts.pt, s, R, e);
}

const VmfbFeatureModels kTrained = {nullptr, nullptr, vfNoseModel, vfMouthModel};
const VmfbFeatureModels kFallBacks = {nullptr, nullptr, vmfbtest::NeverFiringNose(), vmfbtest::NeverFiringMouth()};

TEST(TrainedCascades, PlaceNoseAndMouthCloserThanTheFallBacksOnHeldOutRenders) {
  synthface::VariationRange range;
  range.maxRollDegrees = 8.0f;
  CentreErrors trained, fallback;
  for (uint32_t k = 0; k < 60; ++k) {
    const fottrain::Face f = fottrain::MakeFace(kHeldOutSeed + k, range);
    AddFace(f, kTrained, &trained);
    AddFace(f, kFallBacks, &fallback);
  }
  const double n = trained.faces;
  printf("held-out renders (%d): nose %.3f (fall-back %.3f), mouth %.3f (fall-back %.3f) IOD\n", trained.faces,
         trained.nose / n, fallback.nose / n, trained.mouth / n, fallback.mouth / n);
  // Committed cascades: nose 0.060 (fall-back 0.089), mouth 0.100 (0.267).
  EXPECT_LT(trained.nose / n, 0.8 * fallback.nose / n);
  EXPECT_LT(trained.mouth / n, 0.5 * fallback.mouth / n);
}

// The real photos held out from training, through the eye-centre engine as the
// first stage runs and from the true eye centres. ("eye centres off by" reads the
// first stage's points 0 and 7, which the eye-corner locator turns into the outer
// corners.)
struct HeldOutErrors {
  CentreErrors trained, fallback, trainedTrue, fallbackTrue;
};
const HeldOutErrors& RealFacesHeldOutFromTraining() {
  static const HeldOutErrors e = [] {
    HeldOutErrors r;
    for (const synthface::TeacherFace& t : synthface::ReadTeacherFaces(VMFB_TEACHER_FILE)) {
      fottrain::Face f;
      if (fottrain::IsTrainingPhoto(t.image) || !fottrain::LoadTeacherFace(t, &f)) continue;
      AddFace(f, kTrained, &r.trained);
      AddFace(f, kFallBacks, &r.fallback);
      AddFaceFromTrueEyes(f, kTrained, &r.trainedTrue);
      AddFaceFromTrueEyes(f, kFallBacks, &r.fallbackTrue);
      printf("  %s face %d: eye centres off by %.3f; nose %.3f (fall-back %.3f), mouth %.3f (fall-back %.3f); from "
             "the true eye centres nose %.3f (fall-back %.3f), mouth %.3f (fall-back %.3f) IOD\n",
             t.image.substr(t.image.rfind('/') + 1).c_str(), t.face, r.trained.lastEyes, r.trained.lastNose,
             r.fallback.lastNose, r.trained.lastMouth, r.fallback.lastMouth, r.trainedTrue.lastNose,
             r.fallbackTrue.lastNose, r.trainedTrue.lastMouth, r.fallbackTrue.lastMouth);
    }
    const double n = r.trained.faces;
    printf("held-out real faces (%d): nose %.3f (fall-back %.3f), mouth %.3f (fall-back %.3f); from the true eye "
           "centres nose %.3f (fall-back %.3f), mouth %.3f (fall-back %.3f) IOD\n",
           r.trained.faces, r.trained.nose / n, r.fallback.nose / n, r.trained.mouth / n, r.fallback.mouth / n,
           r.trainedTrue.nose / n, r.fallbackTrue.nose / n, r.trainedTrue.mouth / n, r.fallbackTrue.mouth / n);
    return r;
  }();
  return e;
}

TEST(TrainedCascades, PlaceNoseAndMouthOnRealPhotosHeldOutFromTraining) {
  const HeldOutErrors& e = RealFacesHeldOutFromTraining();
  ASSERT_GE(e.trained.faces, 6);
  const double n = e.trained.faces;
  // Committed cascades on the six faces: from the true eye centres the nose 0.104
  // (fall-back 0.146) and the mouth 0.106 (0.139); through the eye-centre engine
  // the mouth 0.093 (0.159). A cascade is worth its search only where it beats the
  // geometric fall-back.
  EXPECT_LT(e.trainedTrue.nose / n, 0.9 * e.fallbackTrue.nose / n);
  EXPECT_LT(e.trainedTrue.mouth / n, e.fallbackTrue.mouth / n);
  EXPECT_LT(e.trained.mouth / n, e.fallback.mouth / n);
}

// The nose through the first stage, as the feature detection runs it, is to be no
// worse than the fall-back it replaces: 0.110 against 0.121 on the six faces. With
// the open-eye cascade converted for tight eye windows it was not (0.308 against
// 0.219): the engine's eyes were off by up to half the eye distance, and the nose
// region derived from them held the nose off-centre or not at all.
TEST(TrainedCascades, NoseThroughTheFirstStageNoWorseThanItsFallBack) {
  const HeldOutErrors& e = RealFacesHeldOutFromTraining();
  ASSERT_GE(e.trained.faces, 6);
  EXPECT_LE(e.trained.nose, e.fallback.nose);
}

// Share of regions in which some window passes every stage.
double HitShare(const uint8_t* model, int32_t mode, const std::vector<cv::Mat>& regions) {
  VfHidCascade* hc = vmfb_LoadHidCascade(nullptr, model);
  if (!hc) return -1;
  int32_t hits = 0;
  for (const cv::Mat& r : regions) {
    VfImage img = {VF_IMAGE_TAG, r.cols, r.rows, 8, 1, int32_t(r.step[0]), r.data};
    int32_t rects[8];
    hits += vmfb_SearchHaarObjects(nullptr, &img, nullptr, hc, rects, mode) > 0;
  }
  vmfb_vfReleaseHidHaarClassifierCascade(&hc, nullptr);
  return double(hits) / double(regions.size());
}

TEST(TrainedCascades, FewHitsOnNonFacePhotosAndManyOnFaces) {
  for (Part part : {Part::kNose, Part::kMouth}) {
    const bool nose = part == Part::kNose;
    const int32_t width = nose ? 36 : 54;
    // Boxes of the held-out non-face photos, resized as the locator resizes its regions.
    std::mt19937 rng(4242);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<cv::Mat> background;
    for (const std::string& name : vmfbtrain::HeldOutBackgrounds()) {
      const cv::Mat g = cv::imread("/usr/lib/python3/dist-packages/skimage/data/" + name, cv::IMREAD_GRAYSCALE);
      ASSERT_FALSE(g.empty()) << name;
      const size_t first = background.size();
      for (int32_t i = 0; i < 60; ++i) {
        const int32_t w = std::max(24, int32_t(float(std::min(g.cols, g.rows)) * (0.05f + 0.4f * u(rng))));
        const int32_t h = std::max(16, int32_t(float(w) * (nose ? 0.9f : 0.75f)));
        if (w >= g.cols || h >= g.rows) continue;
        const cv::Rect box(int32_t(u(rng) * float(g.cols - w)), int32_t(u(rng) * float(g.rows - h)), w, h);
        cv::Mat small;
        cv::resize(g(box), small, cv::Size(width, int32_t(lroundf(float(h) * float(width) / float(w)))), 0, 0,
                   cv::INTER_NEAREST);
        background.push_back(small);
      }
      const std::vector<cv::Mat> mine(background.begin() + long(first), background.end());
      printf("  %s cascade on %s: hits in %.3f of the boxes\n", nose ? "nose" : "mouth", name.c_str(),
             HitShare(nose ? vfNoseModel : vfMouthModel, nose ? 2 : 3, mine));
    }
    // The locator's own regions of held-out renders.
    std::vector<cv::Mat> faces;
    synthface::VariationRange range;
    range.maxRollDegrees = 8.0f;
    for (uint32_t k = 0; k < 60; ++k) {
      fottrain::Face f = fottrain::MakeFace(kHeldOutSeed + 1000 + k, range);
      int32_t R[4];
      RuleBox(f, R);
      int32_t d = 0;
      float s = 1;
      VfImage* crop = CropOf(f, R, &d, &s);
      ASSERT_NE(crop, nullptr);
      VmfbFeaturePoints pts = {};
      if (vmfb_LocateEyeCentres(nullptr, crop, &pts) == 0) {
        int32_t box[4];
        double scale;
        if (nose) vmfb_NoseRegion(&pts, crop->width, crop->height, box, &scale);
        else vmfb_MouthRegion(&pts, crop->width, crop->height, d, box, &scale);
        VfImage* region = vmfb_RegionImage(nullptr, crop, box, scale);
        if (region) {
          faces.push_back(cv::Mat(region->height, region->width, CV_8UC1, region->imageData, size_t(region->widthStep)).clone());
          vfReleaseImage(&region, nullptr);
        }
      }
      vfReleaseImage(&crop, nullptr);
    }
    ASSERT_GE(faces.size(), 50u);
    ASSERT_GE(background.size(), 300u);
    const double onFaces = HitShare(nose ? vfNoseModel : vfMouthModel, nose ? 2 : 3, faces);
    const double offFaces = HitShare(nose ? vfNoseModel : vfMouthModel, nose ? 2 : 3, background);
    printf("%s cascade: hits in %.3f of %zu face regions, %.3f of %zu non-face boxes\n", nose ? "nose" : "mouth",
           onFaces, faces.size(), offFaces, background.size());
    // Committed cascades: every face region; nose 0.114 and mouth 0.117 of the
    // boxes, most of them on the nearly flat retina photo with its dark spots.
    EXPECT_GT(onFaces, 0.9);
    EXPECT_LT(offFaces, 0.15);
  }
}

// A tiny training run of both cascades: the stored shape, every stage keeps its
// positives, and the run-time cascade decides every checked window as the trainer.
TEST(CascadeTrainer, ShortRunGivesTheStoredShapeAndAgreesWithTheRunTime) {
  vmfbtrain::CascadeOptions o;
  o.faces = 24;
  o.firstSeed = 777;
  o.features = 200;
  o.negativesPerPositive = 1;
  o.maxRegions = 1500;
  for (Part part : {Part::kNose, Part::kMouth}) {
    vmfbtrain::CascadeReport rep;
    const std::vector<uint8_t> stored = vmfbtrain::TrainCascade(part, o, &rep);
    vmfbstore::Shape s;
    ASSERT_TRUE(vmfbstore::ReadShape(stored.data(), stored.size(), &s));
    const vmfbtrain::CascadeShape want = vmfbtrain::ShapeOf(part);
    EXPECT_EQ(s.stages, want.stages);
    EXPECT_EQ(s.twoRect, want.twoRect);
    EXPECT_EQ(s.bytes, stored.size());
    EXPECT_GE(rep.faces, 20);
    ASSERT_EQ(rep.stages.size(), want.stages.size());
    // Mining finds negatives for the first stages; on 24 faces the last stages may
    // turn down every window of the region budget.
    for (const vmfbtrain::StageFigures& f : rep.stages) EXPECT_GE(f.hitRate, 0.99);
    for (size_t i = 0; i < 3; ++i) EXPECT_GT(rep.stages[i].negatives, 0) << "stage " << i;
    EXPECT_GT(rep.libraryChecked, 100);
    EXPECT_EQ(rep.libraryAgrees, rep.libraryChecked);
  }
}

}  // namespace
