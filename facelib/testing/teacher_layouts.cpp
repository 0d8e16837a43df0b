/*
 * ReadTeacherFaces parses annotation lines into 68-point faces, and Map68To39 turns the points of
 * one into the renderer's layout, placing lid points by arc length through AlongPolyline.
 */
#include "teacher_layouts.h"

#include <math.h>

#include <fstream>
#include <sstream>

namespace synthface {
namespace {

// Point at fraction t of the arc length of the polyline through `idx`.
std::array<float, 2> AlongPolyline(const std::array<float, 136>& p, std::initializer_list<int> idx, float t) {
  std::vector<std::array<float, 2>> pts;
  for (int i : idx) pts.push_back({p[2 * i], p[2 * i + 1]});
  float total = 0;
  for (size_t i = 1; i < pts.size(); ++i) total += hypotf(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]);
  // Walks the segments, using up the wanted length: lengths 4, 6, 4 at t = 0.5 want 7, so 3 remain
  // for the second segment and the point is its middle.
  float want = t * total;
  for (size_t i = 1; i < pts.size(); ++i) {
    const float seg = hypotf(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]);
    // Repeated points make a segment of length zero, which is skipped to avoid dividing by it.
    if (want <= seg && seg > 0) {
      const float f = want / seg;
      return {pts[i - 1][0] + f * (pts[i][0] - pts[i - 1][0]), pts[i - 1][1] + f * (pts[i][1] - pts[i - 1][1])};
    }
    want -= seg;
  }
  // Reached when all points coincide or rounding leaves a little length over; idx must not be
  // empty.
  return pts.back();
}

}  // namespace

std::vector<TeacherFace> ReadTeacherFaces(const std::string& path) {
  std::vector<TeacherFace> faces;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    TeacherFace f;
    s >> f.image >> f.face >> f.box[0] >> f.box[1] >> f.box[2] >> f.box[3];
    for (float& v : f.points68) s >> v;
    // A failed read leaves the stream failed, so this one check drops any line with a missing or
    // malformed field. Fields are split at whitespace, so an image path cannot contain any.
    if (s) faces.push_back(f);
  }
  return faces;
}

Shape39 Map68To39(const std::array<float, 136>& p) {
  Shape39 s{};
  int k = 0;
  // Appends at k, so the order of the calls below is the 39-point layout: 7 contour, 8 for each
  // eye and 16 others.
  auto put = [&](std::array<float, 2> v) { s[2 * k] = v[0], s[2 * k + 1] = v[1], ++k; };
  auto at = [&](int i) { return std::array<float, 2>{p[2 * i], p[2 * i + 1]}; };
  for (int i : {0, 3, 6, 8, 10, 13, 16}) put(at(i));
  // Image-left eye: outer corner 36, upper lid 37-38, inner corner 39, lower lid 40-41.
  put(at(36));
  for (float t : {0.25f, 0.5f, 0.75f}) put(AlongPolyline(p, {36, 37, 38, 39}, t));
  put(at(39));
  // Runs from the inner corner back to the outer one, continuing the loop around the eye.
  for (float t : {0.25f, 0.5f, 0.75f}) put(AlongPolyline(p, {39, 40, 41, 36}, t));
  // Image-right eye: inner corner 42, upper lid 43-44, outer corner 45, lower lid 46-47.
  put(at(42));
  for (float t : {0.25f, 0.5f, 0.75f}) put(AlongPolyline(p, {42, 43, 44, 45}, t));
  put(at(45));
  for (float t : {0.25f, 0.5f, 0.75f}) put(AlongPolyline(p, {45, 46, 47, 42}, t));
  for (int i : {31, 35, 48, 50, 51, 52, 54, 56, 57, 58, 61, 62, 63, 65, 66, 67}) put(at(i));
  return s;
}

}  // namespace synthface
