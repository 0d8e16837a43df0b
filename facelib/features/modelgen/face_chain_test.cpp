// The face chain on the held-out portraits of real photos, through the public
// entry points (VFD_StillImageFaceDetection, VFT_FaceFeatureDetect, fot_search,
// VMFB_FeatureDetect, VFF_ResetFaceInImage), against the teacher's points stored
// in facelib/testing/real_portraits_teacher68.txt. The bounds are the goals of the
// chain: medians over faces of the mean point error 0.10, eye centres 0.08 and
// mouth corners 0.15 of the teacher's inter-ocular distance, and at least 60 % of
// the faces tried with a mean error of at most 0.10.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <ostream>

#include "face_chain.h"

namespace {

using namespace facechain;

const std::vector<Portrait>& All() {
  static std::vector<Portrait> all;
  if (all.empty()) {
    EXPECT_TRUE(LoadPortraits(FACE_CHAIN_TEACHER_FILE, &all));
  }
  return all;
}

const std::vector<const Portrait*>& HeldOut() {
  static std::vector<const Portrait*> held;
  if (held.empty())
    for (const Portrait& p : All())
      if (!p.training) held.push_back(&p);
  return held;
}

// The split modelgen/README.md states (46 faces: 22 training, 24 held out), and the
// validation folds cover the training faces only, each face in one fold.
TEST(FaceChainHeldOut, SplitKeepsTrainingFacesOut) {
  const std::vector<const Portrait*>& held = HeldOut();
  EXPECT_EQ(held.size(), 24u);
  EXPECT_EQ(All().size(), 46u);
  for (const Portrait* p : held) {
    EXPECT_FALSE(IsTrainingFace(p->photo, p->face)) << p->photo;
    EXPECT_EQ(TrainingFold(p->photo, p->face, 3), -1) << p->photo;
  }
  int32_t perFold[3] = {0, 0, 0};
  for (const Portrait& p : All()) {
    if (!p.training) continue;
    const int32_t k = TrainingFold(p.photo, p.face, 3);
    ASSERT_TRUE(k >= 0 && k < 3) << p.photo << " " << p.face;
    ++perFold[k];
  }
  EXPECT_EQ(perFold[0], 8);
  EXPECT_EQ(perFold[1], 7);
  EXPECT_EQ(perFold[2], 7);
}

struct BoxSource {
  const char* name;
  int32_t scale;  // still detector's scale; 0: the tracker
  int32_t model;  // fot_search model: 1 (39 points) or 0 (10 points)
};

void PrintTo(const BoxSource& s, std::ostream* os) { *os << s.name; }

class LandmarksFromReceivedBox : public ::testing::TestWithParam<BoxSource> {};

TEST_P(LandmarksFromReceivedBox, MeetTheGoals) {
  const BoxSource& s = GetParam();
  std::vector<Errors> errors;
  const std::vector<const Portrait*>& held = HeldOut();
  for (const Portrait* p : held) {
    Box b;
    std::vector<int32_t> pts;
    if (!(s.scale ? StillDetectorBox(*p, s.scale, &b) : TrackerBox(*p, &b))) continue;
    ASSERT_TRUE(SearchPoints(*p, b, s.model, &pts)) << p->photo;
    errors.push_back(s.model ? Of39(pts, *p) : Of10(pts, *p));
  }
  const Summary m = Summarise(errors, int32_t(held.size()));
  printf("%s: %s\n", s.name, Format(m).c_str());
  EXPECT_LE(m.mean, 0.10);
  EXPECT_LE(m.eye, 0.08);
  EXPECT_LE(m.mouth, 0.15);
  EXPECT_GE(m.shareMean010, 0.60);
}

INSTANTIATE_TEST_SUITE_P(Boxes, LandmarksFromReceivedBox,
                         ::testing::Values(BoxSource{"39 points, still box scale 30", 30, 1},
                                           BoxSource{"39 points, still box scale 16", 16, 1},
                                           BoxSource{"39 points, tracker box", 0, 1},
                                           BoxSource{"10 points, still box scale 30", 30, 0},
                                           BoxSource{"10 points, still box scale 16", 16, 0},
                                           BoxSource{"10 points, tracker box", 0, 0}));

// The lip points the lipstick fills: the 39 points' outer lip ring from each box,
// against the teacher's points 48-59. The bound is the landmark goal for the mean
// point error (0.10 IOD) for each lip and for the middle points' heights: a lower
// lip on the chin or an upper lip on the nose lies a third of the IOD or more off.
class LipRingFromReceivedBox : public ::testing::TestWithParam<BoxSource> {};

TEST_P(LipRingFromReceivedBox, MeetsTheGoal) {
  const BoxSource& s = GetParam();
  std::vector<LipErrors> lips;
  for (const Portrait* p : HeldOut()) {
    Box b;
    std::vector<int32_t> pts;
    if (!(s.scale ? StillDetectorBox(*p, s.scale, &b) : TrackerBox(*p, &b))) continue;
    ASSERT_TRUE(SearchPoints(*p, b, s.model, &pts)) << p->photo;
    lips.push_back(LipsOf39(pts, *p));
  }
  printf("%s: %s\n", s.name, FormatLips(lips).c_str());
  ASSERT_GE(lips.size(), HeldOut().size() / 2);
  auto median = [&](double LipErrors::*f) {
    std::vector<double> v;
    for (const LipErrors& x : lips) v.push_back(x.*f);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  EXPECT_LE(median(&LipErrors::upper), 0.10);
  EXPECT_LE(median(&LipErrors::lower), 0.10);
  EXPECT_LE(fabs(median(&LipErrors::upperDy)), 0.10);
  EXPECT_LE(fabs(median(&LipErrors::lowerDy)), 0.10);
}

INSTANTIATE_TEST_SUITE_P(Boxes, LipRingFromReceivedBox,
                         ::testing::Values(BoxSource{"39 points, still box scale 30", 30, 1},
                                           BoxSource{"39 points, still box scale 16", 16, 1},
                                           BoxSource{"39 points, tracker box", 0, 1}));

// VMFB_FeatureDetect from the still detector's box: its points 0 and 7 are the outer
// eye corners (against the teacher's corners 36 and 45), 8 and 10 the mouth corners.
Summary FeaturesFromStillBox(int32_t scale) {
  std::vector<Errors> errors;
  const std::vector<const Portrait*>& held = HeldOut();
  for (const Portrait* p : held) {
    Box b;
    std::vector<int32_t> pts;
    if (!StillDetectorBox(*p, scale, &b)) continue;
    EXPECT_TRUE(FeaturePoints(*p, b, &pts)) << p->photo;
    errors.push_back(OfFeature4Corners(pts, *p));
  }
  const Summary m = Summarise(errors, int32_t(held.size()));
  printf("VMFB_FeatureDetect, still box scale %d: %s\n", scale, Format(m).c_str());
  EXPECT_GE(m.found, int32_t(0.9 * double(held.size())));
  return m;
}

TEST(FeaturesFromStillBox, MouthCornersMeetTheGoal) {
  for (const int32_t scale : {30, 16}) EXPECT_LE(FeaturesFromStillBox(scale).mouth, 0.15) << "scale " << scale;
}

// Points 0 and 7 against the teacher's outer corners, at the capture's scale and the
// reset's.
TEST(FeaturesFromStillBox, OuterEyeCornersMeetTheEyeGoal) {
  for (const int32_t scale : {30, 16}) EXPECT_LE(FeaturesFromStillBox(scale).eye, 0.08) << "scale " << scale;
}

struct ResetCase {
  const char* name;
  uint32_t eModel;
  int32_t captureScale;  // 0: the reset detects (scale 16); else the capture's box
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class ResetOutline : public ::testing::TestWithParam<ResetCase> {};

// The outline the reset hands to the makeup engine: its eye and mouth points.
TEST_P(ResetOutline, EyesAndMouthMeetTheGoals) {
  const ResetCase& c = GetParam();
  std::vector<Errors> errors;
  const std::vector<const Portrait*>& held = HeldOut();
  for (const Portrait* p : held) {
    Box b;
    if (c.captureScale && !StillDetectorBox(*p, c.captureScale, &b)) continue;
    std::vector<int32_t> outline;
    if (!facechain::ResetOutline(*p, c.eModel, c.captureScale ? &b : nullptr, &outline)) continue;
    errors.push_back(OfOutline(outline, *p));
  }
  const Summary m = Summarise(errors, int32_t(held.size()));
  printf("%s: %s\n", c.name, Format(m).c_str());
  EXPECT_GE(m.found, int32_t(0.9 * double(held.size())));
  EXPECT_LE(m.eye, 0.08);
  EXPECT_LE(m.mouth, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Models, ResetOutline,
                         ::testing::Values(ResetCase{"95-point outline, own detection", 0x100380, 0},
                                           ResetCase{"16-point outline, own detection", 0x100381, 0},
                                           ResetCase{"16-point outline, capture box", 0x101381, 30}));

}  // namespace
