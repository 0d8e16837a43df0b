// The trained open-eye cascade of the eye-centre engine: the embedded bytes against
// the committed file, its checksum and its stored shape; the engine's eye centres
// on held-out renders from both kinds of face box it receives; and a short training
// run against the run time's detector.
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ecl_eye_centre.h"
#include "ecl_eye_trainer.h"
#include "file_bytes.h"
#include "fot_trainer.h"
#include "synth_face_renderer.h"
#include "vf_image.h"
#include "vmfb_cascade_trainer.h"
#include "vmfb_locate.h"
#include "vmfb_stored_cascade.h"

namespace {

using testing_files::ReadFile;

TEST(TrainedEyeCascade, EmbeddedBytesAreTheCommittedFileInTheStoredShape) {
  const std::vector<uint8_t> committed = ReadFile(std::string(VMFB_TRAINED_DIR) + "/ecl_eye_model.bin");
  ASSERT_EQ(committed.size(), cascade_open_eye_twistkitSize);
  EXPECT_EQ(committed, std::vector<uint8_t>(cascade_open_eye_twistkit,
                                            cascade_open_eye_twistkit + cascade_open_eye_twistkitSize));
  EXPECT_EQ(vmfbstore::Fnv1a(cascade_open_eye_twistkit, cascade_open_eye_twistkitSize), ECL_EYE_CHECKSUM);
  vmfbstore::LutShape s;
  ASSERT_TRUE(vmfbstore::ReadLutShape(cascade_open_eye_twistkit, cascade_open_eye_twistkitSize, &s));
  EXPECT_EQ(s.stages, ecltrain::EyeStages());
  EXPECT_EQ(s.kinds, std::vector<int32_t>(ecltrain::EyeKinds().begin(), ecltrain::EyeKinds().end()));
  EXPECT_EQ(s.declared, uint32_t(ecltrain::kEyeDeclaredSize));
  // Every table is learnt: it takes more than one value.
  VfLutCascade* c = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, cascade_open_eye_twistkit, 3, 1);
  ASSERT_NE(c, nullptr);
  int32_t flat = 0;
  for (int32_t i = 0; i < c->count; ++i)
    for (int32_t k = 0; k < c->stages[i].count; ++k) {
      const int32_t* t = c->stages[i].tables + k * ECL_LUT_BINS;
      flat += std::all_of(t, t + ECL_LUT_BINS, [t](int32_t v) { return v == t[0]; });
    }
  EXPECT_EQ(flat, 0);
  MMemFree(nullptr, c);
}

// Median distance of the engine's eye centres from the true ones, over the eye
// distance, on held-out renders given the still detector's median box or the
// feature search's box.
double MedianEngineEyeError(bool searchBox) {
  synthface::VariationRange range;
  range.maxRollDegrees = 8.0f;
  std::mt19937 rng(99);
  std::vector<double> err;
  for (uint32_t k = 0; k < 40; ++k) {
    fottrain::Face f = fottrain::MakeFace(7000000 + k, range);
    int32_t R[4];
    if (searchBox) {
      vmfbtrain::LocatorFaceBox(f.truth, R);
    } else {
      fottrain::PlaceReceivedBox(f.truth, fottrain::kMedianReceivedBox, rng, R);
      R[2] += R[0], R[3] += R[1];
    }
    int32_t d = 0;
    float s = 1;
    VfImage* crop = vmfbtrain::FirstStageCrop(f, R, &d, &s);
    if (!crop) continue;
    VmfbFeaturePoints pts = {};
    EXPECT_EQ(vmfb_LocateEyeCentres(nullptr, crop, &pts), 0);
    vfReleaseImage(&crop, nullptr);
    const synthface::Shape5 t5 = synthface::To5(f.truth);
    const double iod = hypot(t5[2] - t5[0], t5[3] - t5[1]);
    const bool swap = t5[2] < t5[0];
    double e = 0;
    for (int32_t i = 0; i < 2; ++i) {
      const int32_t j = swap ? 1 - i : i;
      e += hypot(R[0] + pts.pt[7 * i].x * s - t5[2 * j], R[1] + pts.pt[7 * i].y * s - t5[2 * j + 1]) / iod / 2;
    }
    err.push_back(e);
  }
  std::sort(err.begin(), err.end());
  return err.empty() ? 9 : err[err.size() / 2];
}

TEST(TrainedEyeCascade, EngineFindsTheEyeCentresFromBothKindsOfBox) {
  for (const bool searchBox : {false, true}) {
    const double e = MedianEngineEyeError(searchBox);
    printf("held-out renders, %s box: engine eye centres %.3f IOD (median)\n", searchBox ? "feature search" : "still",
           e);
    // The eye goal of the chain.
    EXPECT_LE(e, 0.08) << (searchBox ? "feature search box" : "still box");
  }
}

// A tiny training run: the stored shape, every stage keeps its positives, and the
// run time's detector repeats the trainer's raw hits on every checked copy.
TEST(EyeTrainer, ShortRunGivesTheStoredShapeAndAgreesWithTheRunTime) {
  ecltrain::EyeOptions o;
  o.faces = 30;
  o.firstSeed = 555;
  o.features = 150;
  o.threads = 2;
  o.receivedBoxes = {fottrain::kMedianReceivedBox};
  ecltrain::EyeReport rep;
  const std::vector<uint8_t> stored = ecltrain::TrainEyeCascade(o, &rep);
  vmfbstore::LutShape s;
  ASSERT_TRUE(vmfbstore::ReadLutShape(stored.data(), stored.size(), &s));
  EXPECT_EQ(s.stages, ecltrain::EyeStages());
  EXPECT_EQ(s.kinds, std::vector<int32_t>(ecltrain::EyeKinds().begin(), ecltrain::EyeKinds().end()));
  EXPECT_EQ(s.bytes, stored.size());
  EXPECT_EQ(stored.size(), 59740u);
  EXPECT_GE(rep.faces, 25);
  ASSERT_EQ(rep.stages.size(), ecltrain::EyeStages().size());
  for (const ecltrain::EyeStageFigures& f : rep.stages) EXPECT_GE(f.hitRate, 0.99);
  EXPECT_GT(rep.stages[0].negatives, 0);
  EXPECT_GE(rep.libraryChecked, 5);
  EXPECT_EQ(rep.libraryAgrees, rep.libraryChecked);
}

}  // namespace
