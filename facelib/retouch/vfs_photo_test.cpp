// Skin tone on a real photo nobody here made (scikit-image's astronaut, face from
// OpenCV's cascade, outline from the committed hand annotation): brightening raises
// the skin's mean luma with its level, the foundation moves the skin's chroma
// towards its colour, and pixels far from every skin cell keep their bytes.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "astronaut_annotation.h"
#include "vfs_engine.h"
#include "vfs_test_support.h"

namespace {

using vfstest::Engine;

struct Photo {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> yuyv;
  Rect face{};
  synthface::Outline95 outline{};
  int32_t angle = 0;
  VFS_OUTLINE vo{};
  VFS_FACEINFO info{};
  VFS_OFFSCREEN img{};
  bool ok = false;

  Photo() {
    cv::Mat bgr = cv::imread(synthface::kAstronautPng);
    cv::CascadeClassifier cascade("/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml");
    if (bgr.empty() || cascade.empty()) return;
    w = bgr.cols & ~1, h = bgr.rows & ~1;
    cv::Mat yuv;
    cv::cvtColor(bgr(cv::Rect(0, 0, w, h)), yuv, cv::COLOR_BGR2YUV);
    yuyv.resize(static_cast<size_t>(2) * w * h);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; x += 2) {
        const cv::Vec3b a = yuv.at<cv::Vec3b>(y, x), b = yuv.at<cv::Vec3b>(y, x + 1);
        uint8_t* q = &yuyv[static_cast<size_t>(y) * 2 * w + 2 * x];
        q[0] = a[0], q[1] = static_cast<uint8_t>((a[1] + b[1] + 1) / 2), q[2] = b[0],
        q[3] = static_cast<uint8_t>((a[2] + b[2] + 1) / 2);
      }
    }
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    std::vector<cv::Rect> faces;
    cascade.detectMultiScale(gray, faces, 1.1, 5, 0, cv::Size(60, 60));
    if (faces.empty()) return;
    const cv::Rect& f = faces[0];
    face = {f.x, f.y, f.x + f.width, f.y + f.height};
    outline = synthface::Outline95FromShape39(synthface::AstronautShape());
    vo = {outline.data(), 95};
    info = {&face, &angle, &vo, 1, 0};
    img.lWidth = w, img.lHeight = h, img.u32Format = vfstest::kIdxYuyv, img.lPitch = 2 * w, img.pData = yuyv.data();
    ok = true;
  }
};

const Photo& Astronaut() {
  static const Photo p;
  return p;
}

struct PhotoRun {
  Photo p = Astronaut();
  Engine en{0x100000};
  std::vector<uint8_t> mask;
  int32_t s = 0, mw = 0, mh = 0, pitch = 0;
  PhotoRun() {
    p.img.pData = p.yuyv.data();
    EXPECT_EQ(LIB(VFS_ResetFacesInImage)(en.e, &p.img, &p.info), 0);
    VFS_OFFSCREEN out{};
    EXPECT_EQ(LIB(VFS_SkinMaskDetect)(en.e, 0, nullptr, &out), 0);
    s = en.e->lMaskScale, mw = out.lWidth, mh = out.lHeight, pitch = out.lPitch;
    mask.assign(out.pData, out.pData + out.lPitch * out.lHeight);
  }
  uint8_t Cell(int32_t cx, int32_t cy) const {
    if (cx < 0 || cy < 0 || cx >= mw || cy >= mh) return 0;
    return mask[cy * pitch + cx];
  }
  bool Skin(int32_t x, int32_t y) const { return Cell(x / s, y / s) >= 192; }
  // No skin cell within two cells of the pixel's pair.
  bool FarFromSkin(int32_t x, int32_t y) const {
    for (int32_t dy = -2; dy <= 2; ++dy) {
      for (int32_t dx = -2; dx <= 3; ++dx) {
        if (Cell(x / s + dx, y / s + dy)) return false;
      }
    }
    return true;
  }
  const uint8_t* Px(int32_t x, int32_t y) const { return &p.yuyv[static_cast<size_t>(y) * 2 * p.w + 2 * x]; }
};

struct SkinStats {
  double meanY = 0, chromaDist = 0;
  int64_t n = 0;
};

SkinStats Measure(const PhotoRun& r, uint32_t target) {
  SkinStats st;
  const int32_t Ut = (target >> 8) & 0xFF, Vt = target & 0xFF;
  for (int32_t y = 0; y < r.p.h; ++y) {
    for (int32_t x = 0; x < r.p.w; x += 2) {
      if (!r.Skin(x, y)) continue;
      const uint8_t* q = r.Px(x, y);
      st.meanY += q[0] + q[2];
      st.chromaDist += abs(q[1] - Ut) + abs(q[3] - Vt);
      ++st.n;
    }
  }
  st.meanY /= 2.0 * st.n, st.chromaDist /= st.n;
  return st;
}

// First run: mean skin luma 160.27 before; brightening 0/25/50/75/100 gives 160.27,
// 167.48, 175.89, 184.33, 193.03. Foundation 50: chroma distance to (U 102, V 144)
// 15.41 -> 10.67; foundation 100: 15.41 -> 6.87. Mend 60: mean skin luma 160.27 -> 178.43.
TEST(VfsPhoto, BrighteningAndFoundationOnTheAstronaut) {
  if (!Astronaut().ok) GTEST_SKIP() << "astronaut.png or the face cascade is missing";
  const uint32_t target = (217u << 16) | (102u << 8) | 144u;  // the default foundation colour
  double prevY = -1;
  for (int32_t level : {0, 25, 50, 75, 100}) {
    PhotoRun r;
    const SkinStats before = Measure(r, target);
    ASSERT_GT(before.n, 500);
    const std::vector<uint8_t> orig = r.p.yuyv;
    ASSERT_EQ(LIB(VFS_SetSkinComplexionLevel)(r.en.e, level, 0), 0);
    ASSERT_EQ(LIB(VFS_SkinComplexion)(r.en.e, &r.p.img, &r.p.img, 0), 0);
    const SkinStats after = Measure(r, target);
    printf("brightening %3d: mean skin luma %.2f -> %.2f\n", level, before.meanY, after.meanY);
    EXPECT_GT(after.meanY, prevY + (level ? 4.0 : 0.0)) << level;
    if (level == 0) {
      EXPECT_EQ(r.p.yuyv, orig);
    }
    prevY = after.meanY;
  }
  // Foundation 50 and 100: the skin's chroma distance to the target shrinks; far pixels keep their bytes.
  for (int32_t level : {50, 100}) {
    PhotoRun r;
    const SkinStats before = Measure(r, target);
    const std::vector<uint8_t> orig = r.p.yuyv;
    ASSERT_EQ(LIB(VFS_SetSkinComplexionLevel)(r.en.e, 0, level), 0);
    ASSERT_EQ(LIB(VFS_SkinComplexion)(r.en.e, &r.p.img, &r.p.img, 0), 0);
    const SkinStats after = Measure(r, target);
    printf("foundation %3d: chroma distance %.2f -> %.2f, luma %.2f -> %.2f\n", level, before.chromaDist,
           after.chromaDist, before.meanY, after.meanY);
    EXPECT_LT(after.chromaDist, before.chromaDist - (level == 100 ? 6.5 : 3.5));
    int64_t changedFar = 0;
    for (int32_t y = 0; y < r.p.h; ++y) {
      for (int32_t x = 0; x < r.p.w; x += 2) {
        if (r.FarFromSkin(x, y) && memcmp(r.Px(x, y), &orig[static_cast<size_t>(y) * 2 * r.p.w + 2 * x], 4)) ++changedFar;
      }
    }
    EXPECT_EQ(changedFar, 0) << level;
  }
}

TEST(VfsPhoto, MendBrightensSkinAndKeepsFarPixels) {
  if (!Astronaut().ok) GTEST_SKIP() << "astronaut.png or the face cascade is missing";
  PhotoRun r;
  const SkinStats before = Measure(r, 0);
  const std::vector<uint8_t> orig = r.p.yuyv;
  ASSERT_EQ(LIB(VFS_SetSkinMendLevel)(r.en.e, 60), 0);
  ASSERT_EQ(LIB(VFS_SkinMend)(r.en.e, &r.p.img, &r.p.img, 0), 0);
  const SkinStats after = Measure(r, 0);
  printf("mend 60: mean skin luma %.2f -> %.2f\n", before.meanY, after.meanY);
  EXPECT_GT(after.meanY, before.meanY + 12.0);
  for (int32_t y = 0; y < r.p.h; ++y) {
    for (int32_t x = 0; x < r.p.w; x += 2) {
      if (r.FarFromSkin(x, y)) {
        ASSERT_EQ(memcmp(r.Px(x, y), &orig[static_cast<size_t>(y) * 2 * r.p.w + 2 * x], 4), 0) << x << "," << y;
      }
    }
  }
}

}  // namespace
