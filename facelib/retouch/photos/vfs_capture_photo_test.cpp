// The capture path's skin soften on real photos, driven through CLumerine only and judged
// where a user sees it: the luma texture of the cheeks and the edges of the eyes, placed by
// OpenCV's own face cascade (not by the faces the library finds). The photos are held out:
// the soften's levels were looked at on the demo's three photos, not on these.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture_soften.h"

namespace {

constexpr const char* kFaceCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
constexpr const char* kEyeCascade = "/usr/share/opencv4/haarcascades/haarcascade_eye.xml";
constexpr const char* kHtml = "/usr/share/doc/opencv-doc/opencv4/html/";

// What a soften that softens must do, whatever the photo: cheek texture (Laplacian variance
// of luma) down by at least 15 %, while the eyes keep at least 90 % of their edge energy.
constexpr double kMaxCheekRatio = 0.85;
constexpr double kMinEyeRatio = 0.90;
constexpr int kMinFace = 40;

struct Nv21 {
  int w = 0, h = 0;
  std::vector<uint8_t> bytes;
  VSVL_OFFSCREEN img{};
  void Bind() {
    img = {};
    img.u32PixelFormat = VSVL_PAF_YUV420VU;
    img.i32Width = w, img.i32Height = h;
    img.ppu8Plane[0] = bytes.data(), img.ppu8Plane[1] = bytes.data() + w * h;
    img.pi32Pitch[0] = img.pi32Pitch[1] = w;
  }
  cv::Mat Luma() const { return cv::Mat(h, w, CV_8UC1, const_cast<uint8_t*>(bytes.data())); }
};

Nv21 FromBgr(const cv::Mat& bgr) {
  Nv21 f;
  f.w = bgr.cols & ~1, f.h = bgr.rows & ~1;
  cv::Mat i420;
  cv::cvtColor(bgr(cv::Rect(0, 0, f.w, f.h)), i420, cv::COLOR_BGR2YUV_I420);
  f.bytes.resize(static_cast<size_t>(f.w) * f.h * 3 / 2);
  memcpy(f.bytes.data(), i420.data, static_cast<size_t>(f.w) * f.h);
  const uint8_t* u = i420.data + f.w * f.h;
  const uint8_t* v = u + f.w * f.h / 4;
  uint8_t* vu = f.bytes.data() + f.w * f.h;
  for (int i = 0; i < f.w * f.h / 4; ++i) vu[2 * i] = v[i], vu[2 * i + 1] = u[i];
  f.Bind();
  return f;
}

// The capture path with soften alone: brightening, ruddy tint and denoise off.
Nv21 Capture(const Nv21& src, int soften) {
  Nv21 in = src, out = src;
  in.Bind(), out.Bind();
  EXPECT_EQ(CaptureSoftenOnly(&in.img, &out.img, soften), 0);
  return out;
}

double LapVar(const cv::Mat& y) {
  cv::Mat lap;
  cv::Laplacian(y, lap, CV_64F);
  cv::Scalar mean, dev;
  cv::meanStdDev(lap, mean, dev);
  return dev[0] * dev[0];
}

double EdgeEnergy(const cv::Mat& y) {
  cv::Mat gx, gy;
  cv::Sobel(y, gx, CV_64F, 1, 0);
  cv::Sobel(y, gy, CV_64F, 0, 1);
  return cv::sum(gx.mul(gx) + gy.mul(gy))[0];
}

TEST(VfsCapturePhoto, SoftenLowersCheekTextureAndKeepsTheEyes) {
  cv::CascadeClassifier cascade, eyeCascade;
  if (!cascade.load(kFaceCascade) || !eyeCascade.load(kEyeCascade)) GTEST_SKIP() << "no cascade";
  // Photos of OpenCV's documentation with faces of 130 to 380 px. Its pictures with landmark
  // dots or outlines drawn over the skin (ab.jpg, facereg.jpg) are left out: those marks are
  // edges a soften must keep, so their cheek texture says nothing about the soften.
  const char* photos[] = {"230501201_1.jpg", "face_swapped.jpg", "12.jpg"};
  int judged = 0;
  for (const char* name : photos) {
    const cv::Mat bgr = cv::imread(std::string(kHtml) + name);
    if (bgr.empty()) continue;
    const Nv21 src = FromBgr(bgr);
    std::vector<cv::Rect> faces;
    cascade.detectMultiScale(src.Luma(), faces, 1.1, 5, 0, cv::Size(kMinFace, kMinFace));
    EXPECT_FALSE(faces.empty()) << name << ": the reference finds no face to judge";
    const Nv21 soft = Capture(src, 60), none = Capture(src, 0);
    for (const cv::Rect& f : faces) {
      // Below each eye, between the nose and the face's side.
      const cv::Rect left(f.x + f.width * 18 / 100, f.y + f.height * 55 / 100, f.width / 5, f.height / 6);
      const cv::Rect right(f.x + f.width * 62 / 100, left.y, left.width, left.height);
      // The eyes the eye cascade finds in the face's upper half, else the band they lie in.
      const cv::Rect upper(f.x, f.y, f.width, f.height / 2);
      std::vector<cv::Rect> eyeBoxes;
      eyeCascade.detectMultiScale(src.Luma()(upper), eyeBoxes, 1.1, 3, 0, cv::Size(f.width / 8, f.width / 8));
      for (cv::Rect& e : eyeBoxes) e += upper.tl();
      if (eyeBoxes.empty())
        eyeBoxes.push_back({f.x + f.width * 15 / 100, f.y + f.height * 28 / 100, f.width * 70 / 100, f.height / 5});
      const double cheek = (LapVar(soft.Luma()(left)) + LapVar(soft.Luma()(right))) /
                           (LapVar(none.Luma()(left)) + LapVar(none.Luma()(right)));
      double kept = 0, before = 0;
      for (const cv::Rect& e : eyeBoxes) kept += EdgeEnergy(soft.Luma()(e)), before += EdgeEnergy(none.Luma()(e));
      const double eye = kept / before;
      printf("%s face %d,%d %dx%d: cheek texture ratio %.3f, eye edge ratio %.3f\n", name, f.x, f.y, f.width,
             f.height, cheek, eye);
      EXPECT_LE(cheek, kMaxCheekRatio) << name << " face at " << f.x << "," << f.y;
      EXPECT_GE(eye, kMinEyeRatio) << name << " face at " << f.x << "," << f.y;
      ++judged;
    }
  }
  if (judged == 0) GTEST_SKIP() << "no held-out photo present";
}

}  // namespace
