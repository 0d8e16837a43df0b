// Reshaping a real face: astronaut.png with its hand annotation, slender face with
// eye enlargement and smile. Each run writes a before/after picture into the build
// tree; the annotation is carried through the same warp as small marks on a black
// frame, so that its points can be measured after the transform.
#if defined(JVN_HAVE_OPENCV) && defined(JVN_ASTRONAUT_PNG)

#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "jvn_test_support.h"

namespace {

synthface::Shape39 ReadShape(const char* path) {
  synthface::Shape39 s{};
  std::ifstream f(path);
  std::string line;
  int32_t n = 0;
  while (std::getline(f, line) && n < 39) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    in >> s[2 * n] >> s[2 * n + 1];
    ++n;
  }
  EXPECT_EQ(n, 39);
  return s;
}

// The photo as planar 4:2:0 (0x601), converted by OpenCV.
jvntest::Image Planar(const cv::Mat& bgr) {
  cv::Mat i420;
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  jvntest::Image m = jvntest::Blank(0x601, bgr.cols, bgr.rows);
  std::memcpy(m.bytes.data(), i420.data, m.bytes.size());
  return m;
}

cv::Mat Bgr(const jvntest::Image& m) {
  cv::Mat i420(m.img.i32Height * 3 / 2, m.img.i32Width, CV_8UC1, const_cast<uint8_t*>(m.bytes.data()));
  cv::Mat bgr;
  cv::cvtColor(i420, bgr, cv::COLOR_YUV2BGR_I420);
  return bgr;
}

// A black frame with a 5 x 5 white mark at each point.
jvntest::Image Marks(int32_t w, int32_t h, const std::vector<Point>& pts) {
  jvntest::Image m = jvntest::Blank(0x601, w, h);
  std::fill(m.bytes.begin() + m.offsets[1], m.bytes.end(), 128);
  for (const Point& p : pts) {
    for (int32_t dy = -2; dy <= 2; ++dy) {
      for (int32_t dx = -2; dx <= 2; ++dx) m.Y(p.x + dx, p.y + dy) = 255;
    }
  }
  return m;
}

// Centroid of the mark brightness within 8 pixels of a point.
cv::Point2d Centroid(const jvntest::Image& m, Point p) {
  double sx = 0, sy = 0, s = 0;
  for (int32_t y = p.y - 8; y <= p.y + 8; ++y) {
    for (int32_t x = p.x - 8; x <= p.x + 8; ++x) {
      const double v = m.Y(x, y);
      sx += v * x, sy += v * y, s += v;
    }
  }
  return cv::Point2d(sx / s, sy / s);
}

struct Photo {
  cv::Mat bgr = cv::imread(JVN_ASTRONAUT_PNG, cv::IMREAD_COLOR);
  synthface::Shape39 shape = ReadShape(JVN_ASTRONAUT_SHAPE);
};

// Runs a feature on the photo and writes the before/after picture; each marked
// point goes through the same transform on a frame of its own, and `moved` receives
// where its mark lands.
jvntest::Outcome Reshape(const Photo& photo, int32_t feature, const std::vector<Point>& marked,
                         const char* name, jvntest::Image* before, jvntest::Image* after,
                         std::vector<cv::Point2d>* moved) {
  jvntest::FaceSet face(photo.shape, 1);
  *before = Planar(photo.bgr);
  *after = *before;
  const jvntest::Outcome out = jvntest::RunFeature(feature, 2, 100, 100, &after->img, &face.input, &after->img);
  moved->clear();
  for (const Point& p : marked) {
    jvntest::Image marks = Marks(photo.bgr.cols, photo.bgr.rows, {p});
    jvntest::RunFeature(feature, 2, 100, 100, &marks.img, &face.input, &marks.img);
    moved->push_back(Centroid(marks, p));
  }
  cv::Mat side;
  cv::hconcat(Bgr(*before), Bgr(*after), side);
  cv::imwrite(std::string(JVN_OUTPUT_DIR) + "/" + name, side);
  return out;
}

bool InAny(const jvntest::Outcome& o, int32_t n, int32_t x, int32_t y) {
  for (int32_t i = 0; i < n; ++i) {
    const Rect& r = o.rects[i];
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  }
  return false;
}

Point At(const synthface::Shape39& s, int32_t i) {
  return Point{int32_t(std::lround(s[2 * i])), int32_t(std::lround(s[2 * i + 1]))};
}

}  // namespace

TEST(JvnPhoto, SlenderFaceAndEyesPullTheJawInAndWidenTheEyes) {
  Photo photo;
  ASSERT_FALSE(photo.bgr.empty());
  // Jaw points 2 and 4; the outer and inner upper-lid points of each eye (8, 10 and
  // 16, 18), inside the bubbles' uniformly magnified middle.
  const std::vector<Point> marked = {At(photo.shape, 2),  At(photo.shape, 4),  At(photo.shape, 8),
                                     At(photo.shape, 10), At(photo.shape, 16), At(photo.shape, 18)};
  jvntest::Image before, after, slimBefore, slimAfter;
  std::vector<cv::Point2d> m, slim;
  const jvntest::Outcome out = Reshape(photo, 0, marked, "jvn_astronaut_slender_eyes.png", &before, &after, &m);
  ASSERT_EQ(out.rc, 0);
  ASSERT_EQ(Reshape(photo, 1, marked, "jvn_astronaut_slender.png", &slimBefore, &slimAfter, &slim).rc, 0);
  const double jawBefore = marked[1].x - marked[0].x, jawAfter = m[1].x - m[0].x;
  const double eyesBefore = (marked[3].x - marked[2].x) + (marked[5].x - marked[4].x);
  const double eyesAfter = (m[3].x - m[2].x) + (m[5].x - m[4].x);
  const double eyesSlimOnly = (slim[3].x - slim[2].x) + (slim[5].x - slim[4].x);
  RecordProperty("jaw_width_before", std::to_string(jawBefore));
  RecordProperty("jaw_width_after", std::to_string(jawAfter));
  RecordProperty("eye_widths_before", std::to_string(eyesBefore));
  RecordProperty("eye_widths_after", std::to_string(eyesAfter));
  RecordProperty("eye_widths_slender_only", std::to_string(eyesSlimOnly));
  // Measured at intensities 100: jaw 62 -> 54.6 px; the two upper-lid spans
  // 20 -> 22.3 px (19.2 px under the slender face alone).
  EXPECT_LT(jawAfter, jawBefore - 4);
  EXPECT_GT(m[0].x, marked[0].x);
  EXPECT_LT(m[1].x, marked[1].x);
  EXPECT_GT(eyesAfter, eyesBefore + 1);
  EXPECT_GT(eyesAfter, eyesSlimOnly + 1);
  // The background outside the face region is byte-identical.
  for (int32_t y = 0; y < 512; ++y) {
    for (int32_t x = 0; x < 512; ++x) {
      if (!InAny(out, 3, x, y)) {
        ASSERT_EQ(after.Y(x, y), before.Y(x, y)) << x << "," << y;
      }
    }
  }
}

TEST(JvnPhoto, SmileLiftsTheMouthCorners) {
  Photo photo;
  ASSERT_FALSE(photo.bgr.empty());
  const std::vector<Point> marked = {At(photo.shape, 25), At(photo.shape, 29)};
  jvntest::Image before, after;
  std::vector<cv::Point2d> m;
  const jvntest::Outcome out = Reshape(photo, 3, marked, "jvn_astronaut_smile.png", &before, &after, &m);
  ASSERT_EQ(out.rc, 0);
  RecordProperty("left_corner_lift", std::to_string(marked[0].y - m[0].y));
  RecordProperty("right_corner_lift", std::to_string(marked[1].y - m[1].y));
  // Pulled up and out; measured lifts 2.7 and 2.8 px at intensity 100.
  EXPECT_LT(m[0].y, marked[0].y - 0.3);
  EXPECT_LT(m[1].y, marked[1].y - 0.3);
  EXPECT_LT(m[0].x, marked[0].x + 0.1);
  EXPECT_GT(m[1].x, marked[1].x - 0.1);
  for (int32_t y = 0; y < 512; ++y) {
    for (int32_t x = 0; x < 512; ++x) {
      if (!InAny(out, out.count, x, y)) {
        ASSERT_EQ(after.Y(x, y), before.Y(x, y)) << x << "," << y;
      }
    }
  }
}

#endif
