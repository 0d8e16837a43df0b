// The face chain on real photos as an application drives it: the still detector's
// box (mode 8) or the tracker's, then the landmark search (detect, then refine),
// the feature detector, or the framework's face reset; and the error of the points
// against a 68-point teacher, in units of the teacher's inter-ocular distance (the
// distance between the means of its points 36-41 and 42-47).
#ifndef FACELIB_FEATURES_MODELGEN_FACE_CHAIN_H
#define FACELIB_FEATURES_MODELGEN_FACE_CHAIN_H

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "vsvl_offscreen.h"

namespace facechain {

// A portrait cut out of a real photo around one teacher face: a square of three
// teacher-box sides about the box centre (the photo's border repeated where the
// square leaves it), resized to kPortraitSide. The teacher's points are carried
// into the portrait.
constexpr int32_t kPortraitSide = 400;

struct Portrait {
  std::string photo;  // base name of the photo
  int32_t face = 0;   // teacher's face index in the photo
  bool training = false;
  std::vector<uint8_t> nv21;  // the portrait, NV21
  VSVL_OFFSCREEN image{};
  std::array<float, 136> p68{};
  float iod = 0;  // teacher's inter-ocular distance, portrait pixels
};

// The teacher faces of the annotation file whose inter-ocular distance in their
// photo is at least kMinIod pixels; false when the file or a photo cannot be read.
constexpr float kMinIod = 25.0f;
bool LoadPortraits(const std::string& teacherFile, std::vector<Portrait>* out);

// The photos (and faces) that may teach a model, a mapping or a threshold.
bool IsTrainingFace(const std::string& photo, int32_t face);
// The validation fold (0 .. folds - 1) of a training face, to choose between training
// runs without the held-out faces: a photo's faces share a fold (one person on one
// side), the group photo's are spread over the folds; -1 for a held-out face.
int32_t TrainingFold(const std::string& photo, int32_t face, int32_t folds);

// A face box as the landmark search takes it (left, top, width, height).
struct Box {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

// The still detector (mode 8, the given scale) on the portrait, or the tracker
// (mode 7, scale 12, as the preview does) over eight frames of it: the box whose
// centre lies nearest the teacher's face, handed over as the framework hands it.
bool StillDetectorBox(const Portrait& p, int32_t scale, Box* box);
bool TrackerBox(const Portrait& p, Box* box);

// Landmarks: detect then refine with one handle; 39 (model 1) or 10 points (model 0).
bool SearchPoints(const Portrait& p, const Box& box, int32_t model, std::vector<int32_t>* points);
// Feature detection, mode 2: points 0 and 7 (outer eye corners), the mouth corners
// 8 and 10, the nose centre 15.
bool FeaturePoints(const Portrait& p, const Box& box, std::vector<int32_t>* points);
// The eye centres the first stage of feature detection takes from the eye-centre
// engine for this box (x, y of point 0, then of point 7, in image pixels).
bool EngineEyeCentres(const Portrait& p, const Box& box, std::vector<int32_t>* points);
// The eye-corner locator alone on the first stage's crop of this box, from the given
// eye centres and mouth corners (x, y of the left eye, right eye, left and right
// mouth corner, in image pixels): the outer corners (points 0 and 7), image pixels.
bool CornersFromEyeCentres(const Portrait& p, const Box& box, const int32_t* eyesAndMouth,
                           std::vector<int32_t>* points);
// The framework's face reset with its own detection (scale 16) or, given a box,
// with that face rectangle; the outline of face 0 of the given model word.
bool ResetOutline(const Portrait& p, uint32_t eModel, const Box* box, std::vector<int32_t>* outline);

// The box (left, top, right, bottom words, `stride` words apart) of `count` found
// faces whose centre lies nearest the teacher's face, within half its side.
bool NearestFace(const Portrait& p, const int32_t* ltrb, int32_t count, int32_t stride, Box* box);

// Errors over the teacher's inter-ocular distance.
struct Errors {
  double mean = -1;  // over the points of the layout (-1: not defined for it)
  double eye = 0;    // eye centres, mean of both
  double mouth = 0;  // mouth corners, mean of both
  double nose = -1;  // middle of the nose wings (-1: not given)
};
Errors Of39(const std::vector<int32_t>& pts, const Portrait& p);
Errors Of10(const std::vector<int32_t>& pts, const Portrait& p);
Errors OfFeature4(const std::vector<int32_t>& pts, const Portrait& p);
// The same with points 0 and 7, outer eye corners, against the teacher's outer
// corners 36 and 45 (in `eye`).
Errors OfFeature4Corners(const std::vector<int32_t>& pts, const Portrait& p);
// Outlines of 95, 16 or 4 points (the outline's eye and mouth points).
Errors OfOutline(const std::vector<int32_t>& outline, const Portrait& p);

// The outer lip ring of the 39 points (25-32: teacher 48, 50, 51, 52, 54, 56, 57,
// 58) against the teacher's ring 48-59, over the teacher's inter-ocular distance:
// mean point errors of the upper lip (26-28), the lower lip (30-32) and the ring's
// eight points, the signed heights (down positive) of the upper and lower lip's
// middle points (27 against 51, 31 against 57), and the overlap of the two rings
// (area of the intersection over that of the union of the polygons).
struct LipErrors {
  double upper = 0, lower = 0, ring = 0, upperDy = 0, lowerDy = 0, overlap = 0;
};
LipErrors LipsOf39(const std::vector<int32_t>& pts, const Portrait& p);
// The same for the 10 points (6-9: teacher 48, 51, 54, 57; the lips' middle points).
LipErrors LipsOf10(const std::vector<int32_t>& pts, const Portrait& p);
// The same for the 95-point outline the reset makes: its points 75, 77, 78, 79, 81,
// 83, 84, 85 (those the landmarks give) against 48, 50, 51, 52, 54, 56, 57, 58.
LipErrors LipsOfOutline95(const std::vector<int32_t>& outline, const Portrait& p);
// Overlap with the teacher's ring of the polygon through the teacher's own points.
double TeacherRingOverlap(const Portrait& p, const std::vector<int>& teacher);

// Medians over faces, and the share of faces whose mean error is at most 0.10.
struct Summary {
  int32_t faces = 0, found = 0;  // faces tried, faces with a box and points
  double mean = 0, eye = 0, mouth = 0, nose = 0, shareMean010 = 0;
};
Summary Summarise(const std::vector<Errors>& e, int32_t tried);
std::string Format(const Summary& s);

// Medians of the lip measures over faces, one line.
std::string FormatLips(const std::vector<LipErrors>& e);

// The figures of every path of the chain over `set`, one line each, and the time
// per face of the outline step and of the feature detection.
void PrintFigures(const std::vector<const Portrait*>& set);

// CPU seconds per face of fot_search's detect and refine calls on a handle kept
// across faces (model 1: 39 points, 0: 10 points), over `rounds` passes of the boxes.
double SearchSecondsPerFace(const std::vector<std::pair<const Portrait*, Box>>& faces, int32_t model, int32_t rounds);

}  // namespace facechain

#endif
