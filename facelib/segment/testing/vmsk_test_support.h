// Test support of the segmentation folders: calls into the shared library,
// owned image records over vectors, and the real photos used as references.
#ifndef FACELIB_SEGMENT_TESTING_VMSK_TEST_SUPPORT_H
#define FACELIB_SEGMENT_TESTING_VMSK_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lumerine_exported.h"
#include "vmsk_types.h"

#ifdef VMSK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#endif

namespace vmsktest {

// The exported function `name` of liblumerine.so, typed like its declaration.
template <typename Fn>
Fn Exported(const char* name) {
  return facelib_test::Exported<Fn>(VMSK_LUMERINE_PATH, name);
}

}  // namespace vmsktest

// Calls fn through the shared library.
#define LIB(fn) (vmsktest::Exported<decltype(&fn)>(#fn))

namespace vmsktest {

// A simple image over a vector (rows table included).
struct OwnedImg {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t*> rows;
  MyImg img{};
  OwnedImg(int32_t w, int32_t h, int32_t bits = 8, int32_t channels = 1, int32_t padding = 0) {
    img.width = w;
    img.height = h;
    img.channels = channels;
    img.bits = bits;
    img.rowBytes = ((w * channels * bits / 8 + 3) & ~3) + padding;
    img.size = img.rowBytes * h;
    bytes.assign(static_cast<size_t>(img.size > 0 ? img.size : 4), 0);
    img.data = bytes.data();
    rows.resize(static_cast<size_t>(h > 0 ? h : 1));
    for (int32_t y = 0; y < h; ++y) rows[y] = img.data + y * img.rowBytes;
    img.rows = rows.data();
  }
  OwnedImg(const OwnedImg&) = delete;
  OwnedImg& operator=(const OwnedImg&) = delete;
  uint8_t& at(int32_t x, int32_t y, int32_t c = 0) {
    return img.data[y * img.rowBytes + x * img.channels + c];
  }
  int32_t& at32(int32_t x, int32_t y) {
    return reinterpret_cast<int32_t*>(img.data + y * img.rowBytes)[x];
  }
  MyImg* get() { return &img; }
};

// An 8-bit mask record over a vector, rcMask covering it.
struct OwnedMask {
  std::vector<uint8_t> bytes;
  ImgMask m{};
  OwnedMask(int32_t w, int32_t h, uint8_t fill = 0, int32_t pitch = 0) {
    m.lWidth = w;
    m.lHeight = h;
    m.lPitch = pitch ? pitch : w;
    bytes.assign(static_cast<size_t>(m.lPitch * (h > 0 ? h : 1)), fill);
    m.pData = bytes.data();
    m.rcMask = Rect{0, 0, w, h};
  }
  OwnedMask(const OwnedMask&) = delete;
  OwnedMask& operator=(const OwnedMask&) = delete;
  uint8_t& at(int32_t x, int32_t y) { return m.pData[y * m.lPitch + x]; }
};

// A packed format-coded image over a vector (plane 0 only).
struct OwnedFrame {
  std::vector<uint8_t> bytes;
  InteriorImg img{};
  OwnedFrame(uint32_t code, int32_t w, int32_t h) {
    img.u32PixelFormat = code;
    img.i32Width = w;
    img.i32Height = h;
    const int32_t bpp = code == VMSK_YUYV ? 2 : 3;
    img.pi32Pitch[0] = (bpp * w + 3) & ~3;
    bytes.assign(static_cast<size_t>(img.pi32Pitch[0] * (h > 0 ? h : 1)), 0);
    img.ppu8Plane[0] = bytes.data();
  }
  uint8_t* row(int32_t y) { return img.ppu8Plane[0] + y * img.pi32Pitch[0]; }
  InteriorImg* get() { return &img; }
};

// A painted face into a BGR frame: a skin-coloured ellipse (centre cx, cy,
// semi-axes ax, ay) over a two-colour texture of tile-pixel squares, with
// Gaussian noise.
inline void PaintFaceBgr(OwnedFrame& bgr, double cx, double cy, double ax, double ay, int tile, double sigma,
                         unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, sigma);
  const double base[2][3] = {{160, 60, 40}, {40, 140, 70}};
  const double skin[3] = {120, 150, 205};
  for (int y = 0; y < bgr.img.i32Height; ++y) {
    for (int x = 0; x < bgr.img.i32Width; ++x) {
      const double ex = (x - cx) / ax, ey = (y - cy) / ay;
      const double* c = ex * ex + ey * ey <= 1.0 ? skin : base[(x / tile + y / tile) & 1];
      for (int k = 0; k < 3; ++k) {
        const double v = c[k] + noise(rng);
        bgr.row(y)[3 * x + k] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  }
}

#ifdef VMSK_HAVE_OPENCV
// A photo shipped with scikit-image or OpenCV's documentation, as BGR.
inline cv::Mat Photo(const std::string& name) {
  std::stringstream dirs(VMSK_PHOTO_DIRS);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    cv::Mat m = cv::imread(dir + "/" + name, cv::IMREAD_COLOR);
    if (!m.empty()) return m;
  }
  return cv::Mat();
}

// The photo as a 0/255 mask: grey above its Otsu threshold.
inline cv::Mat PhotoMask(const std::string& name, cv::Size size = cv::Size()) {
  cv::Mat bgr = Photo(name), grey, mask;
  if (bgr.empty()) return mask;
  if (size.area() > 0) cv::resize(bgr, bgr, size, 0, 0, cv::INTER_AREA);
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  cv::threshold(grey, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  return mask;
}

// Copies an 8-bit cv::Mat into an owned image (channels kept).
inline void ToOwned(const cv::Mat& m, OwnedImg& o) {
  for (int y = 0; y < m.rows; ++y) {
    memcpy(o.img.data + y * o.img.rowBytes, m.ptr(y), static_cast<size_t>(m.cols * m.elemSize()));
  }
}
#endif

}  // namespace vmsktest

#endif
