// Photos of Debian's opencv-doc and python3-skimage packages, the detector run
// through liblumerine as the framework runs it, and OpenCV's own detection with
// the same trained cascades on the same working-size grey image.
#ifndef FACELIB_DETECT_PHOTOS_VFD_PHOTO_SUPPORT_H
#define FACELIB_DETECT_PHOTOS_VFD_PHOTO_SUPPORT_H

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "vfd_api.h"

namespace vfdphoto {

inline const std::string kCascades = "/usr/share/opencv4/haarcascades/";
inline const std::string kDocData = "/usr/share/doc/opencv-doc/examples/data/";
inline const std::string kDocHtml = "/usr/share/doc/opencv-doc/opencv4/html/";
inline const std::string kSkimage = "/usr/lib/python3/dist-packages/skimage/data/";

struct Face {
  cv::Rect box;
  int code;
};

// The picture cut to even sides, as the detector sees it.
inline cv::Mat LoadEven(const std::string& path) {
  cv::Mat m = cv::imread(path, cv::IMREAD_COLOR);
  if (m.empty()) return m;
  return m(cv::Rect(0, 0, m.cols & ~1, m.rows & ~1)).clone();
}

// A picture in one of the input formats: 0x802 (NV21), 0x601 (I420), 0x201 (BGR).
struct Frame {
  std::vector<uint8_t> bytes;
  VSVL_OFFSCREEN off{};

  Frame(const cv::Mat& bgr, uint32_t format) {
    const int w = bgr.cols, h = bgr.rows;
    off.u32PixelFormat = format;
    off.i32Width = w;
    off.i32Height = h;
    if (format == 0x201) {
      bytes.assign(bgr.data, bgr.data + (size_t)w * h * 3);
      off.ppu8Plane[0] = bytes.data();
      off.pi32Pitch[0] = 3 * w;
      return;
    }
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    const uint8_t* p = i420.ptr<uint8_t>();
    const size_t ys = (size_t)w * h, cs = ys / 4;
    bytes.assign(p, p + ys + 2 * cs);
    off.ppu8Plane[0] = bytes.data();
    off.pi32Pitch[0] = w;
    if (format == 0x601) {
      off.ppu8Plane[1] = bytes.data() + ys;
      off.ppu8Plane[2] = bytes.data() + ys + cs;
      off.pi32Pitch[1] = off.pi32Pitch[2] = w / 2;
    } else {
      for (size_t i = 0; i < cs; i++) {
        bytes[ys + 2 * i] = p[ys + cs + i];  // V first
        bytes[ys + 2 * i + 1] = p[ys + i];
      }
      off.ppu8Plane[1] = bytes.data() + ys;
      off.pi32Pitch[1] = w;
    }
  }
};

// The framework's code array has 32 entries.
constexpr int kMaxFaces = 32;

// Create, detect and release, as the framework does for a capture (mode 8, scale 30).
inline std::vector<Face> Detect(const cv::Mat& bgr, uint32_t format = 0x802, int mode = 8) {
  Frame f(bgr, format);
  void* engine = nullptr;
  std::vector<Face> out;
  if (VFD_InitialFaceEngine(nullptr, &engine, mode, 30, kMaxFaces) != 0) return out;
  FDRect rects[kMaxFaces + 30];
  int32_t codes[kMaxFaces + 30];
  FaceDetectResult r{rects, 0, codes};
  if (VFD_StillImageFaceDetection(nullptr, engine, &f.off, &r, nullptr, nullptr) == 0)
    for (int i = 0; i < r.count; i++)
      out.push_back({cv::Rect(rects[i].left, rects[i].top, rects[i].right - rects[i].left + 1,
                              rects[i].bottom - rects[i].top + 1),
                     codes[i]});
  VFD_UninitialFaceEngine(nullptr, engine);
  return out;
}

// The detector's working size for scale 30 (longer side at most 600), and the
// input size it works from (a square input is taken 0.99 as high).
struct Working {
  int w, h, W0, H0;
  double ratio;
};

inline Working WorkingSize(int in_w, int in_h) {
  Working k{};
  k.w = in_w & ~1;
  k.h = k.w == (in_h & ~1) ? (int)(k.w * 0.99) : in_h & ~1;
  const int L = 600;
  const float ratio = L >= k.w && L >= k.h ? 1.0f : (float)std::max(k.w, k.h) / (float)L;
  k.ratio = ratio;
  k.W0 = std::min((int)((float)k.w / ratio + 0.5f) & ~1, L);
  k.H0 = std::min((int)((float)k.h / ratio + 0.5f) & ~1, L);
  return k;
}

// Luma of the picture reduced to the working size.
inline cv::Mat WorkingGrey(const cv::Mat& bgr) {
  cv::Mat i420;
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  const Working k = WorkingSize(bgr.cols, bgr.rows);
  cv::Mat y = i420(cv::Rect(0, 0, k.w, k.h)), g;
  cv::resize(y, g, cv::Size(k.W0, k.H0), 0, 0, cv::INTER_LINEAR);
  return g;
}

struct Reference {
  std::vector<cv::Rect> frontal, profile;  // input pixels
};

// OpenCV's detection: alt on the image, profileface on the image and its mirror;
// scale step 1.2, 3 neighbours, smallest face 20.
inline Reference ReferenceFaces(const cv::Mat& bgr) {
  static cv::CascadeClassifier alt(kCascades + "haarcascade_frontalface_alt.xml");
  static cv::CascadeClassifier prof(kCascades + "haarcascade_profileface.xml");
  const cv::Mat g = WorkingGrey(bgr);
  const double ratio = WorkingSize(bgr.cols, bgr.rows).ratio;
  auto back = [&](const cv::Rect& r) {
    return cv::Rect((int)(r.x * ratio), (int)(r.y * ratio), (int)(r.width * ratio),
                    (int)(r.height * ratio));
  };
  Reference ref;
  std::vector<cv::Rect> found;
  alt.detectMultiScale(g, found, 1.2, 3, 0, cv::Size(20, 20));
  for (const cv::Rect& r : found) ref.frontal.push_back(back(r));
  prof.detectMultiScale(g, found, 1.2, 3, 0, cv::Size(20, 20));
  for (const cv::Rect& r : found) ref.profile.push_back(back(r));
  cv::Mat flipped;
  cv::flip(g, flipped, 1);
  prof.detectMultiScale(flipped, found, 1.2, 3, 0, cv::Size(20, 20));
  for (cv::Rect r : found) {
    r.x = g.cols - r.x - r.width;
    ref.profile.push_back(back(r));
  }
  return ref;
}

inline std::vector<cv::Rect> Boxes(const std::vector<Face>& faces) {
  std::vector<cv::Rect> out;
  for (const Face& f : faces) out.push_back(f.box);
  return out;
}

inline double IoU(const cv::Rect& a, const cv::Rect& b) {
  const double i = (a & b).area();
  return i / ((double)a.area() + (double)b.area() - i);
}

}  // namespace vfdphoto

#endif
