// Real photos annotated by a 68-point teacher (real_faces_teacher68.txt) and the
// mapping of its points onto the 39-point layout of the synthetic renderer:
//   contour 0-6      jaw points 0, 3, 6, 8, 10, 13, 16;
//   eyes 7-14, 15-22 the corners (36/39, 42/45) and per lid three points at a
//                    quarter, a half and three quarters along the teacher's lid;
//   nose wings       31, 35;
//   outer lips       48, upper 50, 51, 52, 54, lower 56, 57, 58;
//   inner lips       upper 61, 62, 63, lower 65, 66, 67.
// The 10- and 5-point layouts follow from the 39 points (To10, To5): eye centres
// are the means of the lid points, the nose tip the middle of the wings.
#ifndef FACELIB_TESTING_TEACHER_LAYOUTS_H
#define FACELIB_TESTING_TEACHER_LAYOUTS_H

#include <array>
#include <string>
#include <vector>

#include "synth_face_renderer.h"

namespace synthface {

struct TeacherFace {
  std::string image;  // absolute path of the photo
  int face;
  int box[4];  // teacher's detector box: left, top, right, bottom
  std::array<float, 136> points68;
};

// The faces of an annotation file; empty when it cannot be read.
std::vector<TeacherFace> ReadTeacherFaces(const std::string& path);

Shape39 Map68To39(const std::array<float, 136>& p);

}  // namespace synthface

#endif
