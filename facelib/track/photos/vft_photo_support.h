// Real-picture sequences for the tracker tests and benchmark: a photo moved
// by a known camera path into 1920 x 1080 NV21 frames, OpenCV's face
// detector as ground truth, and IoU.
#ifndef FACELIB_TRACK_PHOTOS_VFT_PHOTO_SUPPORT_H
#define FACELIB_TRACK_PHOTOS_VFT_PHOTO_SUPPORT_H

#include <time.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <string>
#include <vector>

#include "vft_api.h"

namespace vftphoto {

constexpr int kW = 1920, kH = 1080, kFrames = 90;
const char* const kCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";

struct NV21 {
  std::vector<uint8_t> bytes;
  VSVL_OFFSCREEN d{};
};

inline NV21 ToNV21(const cv::Mat& bgr) {
  cv::Mat i420;
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  const int w = bgr.cols, h = bgr.rows;
  NV21 f;
  f.bytes.resize((size_t)w * h * 3 / 2);
  const uint8_t* p = i420.data;
  std::copy(p, p + (size_t)w * h, f.bytes.begin());
  const uint8_t* u = p + (size_t)w * h;
  const uint8_t* v = u + (size_t)w * h / 4;
  uint8_t* vu = f.bytes.data() + (size_t)w * h;
  for (size_t i = 0; i < (size_t)w * h / 4; i++) vu[2 * i] = v[i], vu[2 * i + 1] = u[i];
  f.d.u32PixelFormat = 0x802;
  f.d.i32Width = w;
  f.d.i32Height = h;
  f.d.ppu8Plane[0] = f.bytes.data();
  f.d.ppu8Plane[1] = vu;
  f.d.pi32Pitch[0] = f.d.pi32Pitch[1] = w;
  return f;
}

// Camera over a photo: the zoom that gives its largest face (by OpenCV)
// face_size pixels (kFaceSize unless asked) and the photo point put at the frame
// centre.
constexpr double kFaceSize = 280;
struct Camera {
  double zoom, cx, cy;
};

inline Camera Aim(const cv::Rect2d& face, double face_size = kFaceSize) {
  return {face_size / face.width, face.x + face.width / 2, face.y + face.height / 2};
}

// Camera path: panned 3 px a frame for 30 frames, zoomed in slowly for 30,
// then held still.
inline cv::Matx23d Path(const Camera& c, int t) {
  const double zoom = c.zoom * (1.0 + 0.003 * std::clamp(t - 30, 0, 30));
  const double pan = 3.0 * std::min(t, 30);
  return cv::Matx23d(zoom, 0, kW / 2.0 - zoom * c.cx + pan - 45, 0, zoom, kH / 2.0 - zoom * c.cy);
}

inline cv::Mat FrameAt(const cv::Mat& photo, const Camera& c, int t) {
  cv::Mat out;
  cv::warpAffine(photo, out, cv::Mat(Path(c, t)), cv::Size(kW, kH), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar(90, 100, 110));
  return out;
}

inline cv::Rect2d Map(const cv::Rect2d& r, const cv::Matx23d& from, const cv::Matx23d& to) {
  // frame 0 -> photo -> frame t (scale and shift only)
  const double s = to(0, 0) / from(0, 0);
  const double x = (r.x - from(0, 2)) / from(0, 0), y = (r.y - from(1, 2)) / from(1, 1);
  return {to(0, 0) * x + to(0, 2), to(1, 1) * y + to(1, 2), r.width * s, r.height * s};
}

inline double IoU(const cv::Rect2d& a, const cv::Rect2d& b) {
  const double i = (a & b).area();
  return i <= 0 ? 0 : i / (a.area() + b.area() - i);
}

inline cv::Rect2d RectOf(const TrackRect& r) {
  return {(double)r.left, (double)r.top, (double)(r.right - r.left + 1), (double)(r.bottom - r.top + 1)};
}

inline std::vector<cv::Rect2d> OpenCvFaces(cv::CascadeClassifier& c, const cv::Mat& bgr, int min_size);

// The camera of a photo, aimed at its largest face.
inline Camera CameraFor(const cv::Mat& photo, double face_size = kFaceSize) {
  cv::CascadeClassifier c(kCascade);
  std::vector<cv::Rect2d> faces = OpenCvFaces(c, photo, 24);
  cv::Rect2d best(photo.cols / 2.0 - 50, photo.rows / 2.0 - 50, 100, 100);
  for (const cv::Rect2d& f : faces)
    if (f.width > best.width || best.width == 100) best = f;
  return Aim(best, face_size);
}

inline std::vector<cv::Rect2d> OpenCvFaces(cv::CascadeClassifier& c, const cv::Mat& bgr, int min_size) {
  cv::Mat grey;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  std::vector<cv::Rect> found;
  c.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(min_size, min_size));
  return std::vector<cv::Rect2d>(found.begin(), found.end());
}

// Milliseconds of processor time of the whole process (every thread). The clip
// benchmarks hold the process to one CPU, so a frame's difference is the time that
// core spent on it, without the time other programs of a shared machine took the
// core away (wall time, which counts those, is printed beside).
inline double CoreMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec * 1e-6;
}

// Per-frame figures of a clip: the q-th quantile (nearest rank) and the mean.
inline double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, (size_t)std::ceil(q * (double)v.size()) - 1)];
}

inline double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / (double)v.size();
}

}  // namespace vftphoto

#endif
