// Skin extractor entries of still images and whole frames, and the learned
// skin-colour table, driven through the shared library.
#include <string.h>

#include <algorithm>
#include <vector>

#include "vmsk_engine.h"
#include "vmsk_image.h"
#include "vmsk_resample.h"
#include "vmsk_skinextract.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedFrame;

// The leak checker's exit scan of this program's dynamic thread-local vector (the
// photo tests load OpenCV's codecs and the face library at run time) reads an entry
// it cannot walk and stops the process after every test has passed. Thread-local
// storage is left out of its root set here; what the image libraries and the dynamic
// loader keep only there is then named, so every other root and leak still counts.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libgdal.so\nleak:add_to_global_resize\n"; }

namespace {

struct Engine {
  void* h = nullptr;
  Engine() { EXPECT_EQ(LIB(VSE_Create)(nullptr, &h), 0); }
  ~Engine() { LIB(VSE_Release)(h); }
};

const uint8_t* Table() {
  static void* lib = dlopen(VMSK_LUMERINE_PATH, RTLD_NOW | RTLD_LOCAL);
  return lib ? static_cast<const uint8_t*>(dlsym(lib, "g_pSkinLutTable")) : nullptr;
}

TEST(VseSkinTable, PinnedCellsHoldExactly) {
  const uint8_t* t = Table();
  ASSERT_NE(t, nullptr);
  const struct {
    int u;
    uint8_t row[17];
  } rows[] = {
      {60, {0, 0, 0, 0, 0, 3, 29, 200, 255, 255, 255, 255, 255, 17, 0, 0, 0}},
      {80, {0, 0, 2, 24, 148, 255, 255, 255, 255, 255, 255, 187, 0, 0, 0, 0, 0}},
      {100, {0, 1, 48, 255, 255, 255, 255, 255, 255, 101, 5, 0, 0, 0, 0, 0, 0}},
      {120, {2, 26, 255, 255, 255, 255, 109, 16, 1, 20, 1, 0, 0, 0, 0, 0, 0}},
  };
  auto at = [&](int y, int u, int v) { return t[((y >> 4) * 128 + (u >> 1)) * 128 + (v >> 1)]; };
  for (const auto& r : rows) {
    for (int k = 0; k < 17; ++k) EXPECT_EQ(at(128, r.u, 120 + 8 * k), r.row[k]) << r.u << " " << 120 + 8 * k;
  }
  EXPECT_EQ(at(128, 128, 128), 12);
}

// Distribution of the committed table (tablegen/MANIFEST.txt): 82.2 % zeros,
// 17,497 cells at 255, non-zero cells per band 1,750 at band 0 rising to 3,300
// from band 7 (band 8's pinned cells add 3), 255 cells rising with luma (320 to
// 1,867); the learned core lies near U 97..107, V 149..177 (the skin of the ten
// sampled faces), the band from about (U 28, V 224) to (U 172, V 68).
TEST(VseSkinTable, MeetsItsDistribution) {
  const uint8_t* t = Table();
  ASSERT_NE(t, nullptr);
  int zeros = 0, full = 0;
  std::vector<int> nz(16), fullBand(16);
  for (int b = 0; b < 16; ++b) {
    double su = 0, sv = 0;
    for (int u = 0; u < 128; ++u) {
      for (int v = 0; v < 128; ++v) {
        const uint8_t e = t[(b * 128 + u) * 128 + v];
        zeros += e == 0;
        full += e == 255;
        nz[b] += e != 0;
        if (e == 255) {
          ++fullBand[b];
          su += 2 * u;
          sv += 2 * v;
        }
        if (e != 0) {
          ASSERT_LE(2 * u, 212) << b;
          ASSERT_GE(2 * v, 30) << b;
          ASSERT_LE(2 * v, 246) << b;
        }
      }
    }
    ASSERT_GT(fullBand[b], 0) << b;
    const double cu = su / fullBand[b], cv = sv / fullBand[b];
    EXPECT_GT(cu, 70) << b;
    EXPECT_LT(cu, 120) << b;
    EXPECT_GT(cv, 140) << b;
    EXPECT_LT(cv, 190) << b;
  }
  EXPECT_NEAR(zeros / 262144.0, 0.82, 0.015);
  EXPECT_NEAR(full, 17500, 300);
  EXPECT_NEAR(nz[0], 1750, 150);
  for (int b = 7; b < 16; ++b) {
    EXPECT_GE(nz[b], 2900) << b;
    EXPECT_LE(nz[b], 3310) << b;
  }
  for (int b = 1; b < 16; ++b) EXPECT_GE(fullBand[b], fullBand[b - 1] - 10) << b;
  EXPECT_GT(nz[15], nz[0]);
}

TEST(VseImageExtract, MaskGeometryAndCodes) {
  Engine e;
  // Whole frame: 1920 x 1080 gives 640 x 360 (k = 3).
  InteriorImg big{};
  ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &big, VMSK_NV21, 1920, 1080), 0);
  memset(big.ppu8Plane[0], 128, static_cast<size_t>(big.pi32Pitch[0] * 1080));
  memset(big.ppu8Plane[1], 128, static_cast<size_t>(big.pi32Pitch[1] * 540));
  ImgMask m{};
  ASSERT_EQ(LIB(VSE_Image_AllSkinExtract)(e.h, &big, &m), 0);
  EXPECT_EQ(m.lWidth, 640);
  EXPECT_EQ(m.lHeight, 360);
  EXPECT_EQ(m.pData[100 * m.lPitch + 100], 12);  // grey (128, 128, 128)
  // 4:2:0 planar passes the code check but not the shrink step.
  InteriorImg planar{};
  ASSERT_EQ(LIB(vfvideomskd_ImgCreate)(nullptr, &planar, VMSK_I420, 64, 48), 0);
  ImgMask p{};
  EXPECT_EQ(LIB(VSE_Image_AllSkinExtract)(e.h, &planar, &p), VMSK_ERR_IMAGE_CODE);
  LIB(vfvideomskd_ImgRelease)(nullptr, &planar);
  // A frame side above 32767 is refused, either side alone.
  for (const auto& [w, h] : {std::pair{32768, 2}, {2, 32768}}) {
    OwnedFrame huge(VMSK_YUYV, w, h);
    ImgMask hm{};
    EXPECT_EQ(LIB(VSE_Image_AllSkinExtract)(e.h, huge.get(), &hm), VMSK_ERR_BAD_VALUE) << w << " x " << h;
  }
  // A descriptor without its chroma plane is refused before anything is read.
  InteriorImg torn = big;
  torn.ppu8Plane[1] = nullptr;
  EXPECT_EQ(LIB(VSE_Image_AllSkinExtract)(e.h, &torn, &p), VMSK_ERR_BAD_VALUE);
  torn = big;
  torn.pi32Pitch[0] = 100;
  EXPECT_EQ(LIB(VSE_Image_AllSkinExtract)(e.h, &torn, &p), VMSK_ERR_BAD_VALUE);
  // One column or one row is a frame like any other, its mask of the same size
  // (one column has no pixel pair to look up: 0); no columns is an empty frame.
  struct Narrow {
    int32_t w, h, expected;
  };
  for (const Narrow& n : {Narrow{1, 4, 0}, Narrow{4, 1, 0}, Narrow{0, 4, VMSK_ERR_EMPTY_IMAGE}}) {
    SCOPED_TRACE(testing::Message() << n.w << " x " << n.h);
    OwnedFrame narrow(VMSK_YUYV, n.w, n.h);
    ImgMask nm{};
    EXPECT_EQ(LIB(VSE_Image_AllSkinExtract)(e.h, narrow.get(), &nm), n.expected);
    if (n.expected == 0) {
      EXPECT_EQ(nm.lWidth, n.w);
      EXPECT_EQ(nm.lHeight, n.h);
      if (n.w == 1) {
        EXPECT_EQ(nm.pData[0], 0);
      }
    }
  }
  InteriorImg bgr = big;
  bgr.u32PixelFormat = VMSK_BGR;
  EXPECT_EQ(LIB(VSE_Image_AllSkinExtract)(e.h, &bgr, &p), VMSK_ERR_IMAGE_CODE);
  LIB(vfvideomskd_ImgRelease)(nullptr, &big);

  // A caller buffer with a pitch beyond the width rounded to 4.
  OwnedFrame frame(VMSK_YUYV, 1280, 720);
  for (int y = 0; y < 720; ++y) memset(frame.row(y), 128, 2560);
  std::vector<uint8_t> buf(648 * 360, 7);
  ImgMask wide{buf.data(), 648, 640, 360, {0, 0, 0, 0}};
  EXPECT_EQ(LIB(VSE_Image_AllSkinExtract)(e.h, frame.get(), &wide), VMSK_ERR_MASK_GEOMETRY);
  Rect faces[2] = {{100, 100, 240, 260}, {600, 100, 700, 220}};
  int32_t angles[2] = {0, 0};
  FaceInfo info{faces, angles, nullptr, 2};
  EXPECT_EQ(LIB(VSE_Image_SkinExtract)(e.h, frame.get(), &info, &wide), 0);
  EXPECT_EQ(buf[647], 7);  // beyond the width: untouched
  // Engine mask: the widest face (140) gives s = 2, 640 x 360.
  ImgMask own{};
  EXPECT_EQ(LIB(VSE_Image_SkinExtract)(e.h, frame.get(), &info, &own), 0);
  EXPECT_EQ(own.lWidth, 640);
  EXPECT_EQ(own.lHeight, 360);
  ImgMask skewed{buf.data(), 640, 640, 200, {0, 0, 0, 0}};
  EXPECT_EQ(LIB(VSE_Image_SkinExtract)(e.h, frame.get(), &info, &skewed), VMSK_ERR_MASK_GEOMETRY);

  struct Err {
    int32_t faces;
    bool rects;
    uint32_t code;
    int32_t rc;
  };
  const Err errs[] = {{0, true, VMSK_YUYV, VMSK_ERR_NO_FACE},
                      {1, false, VMSK_YUYV, VMSK_ERR_NULL},
                      {1, true, VMSK_BGR, VMSK_ERR_IMAGE_CODE}};
  for (const Err& c : errs) {
    FaceInfo f{c.rects ? faces : nullptr, angles, nullptr, c.faces};
    InteriorImg img = *frame.get();
    img.u32PixelFormat = c.code;
    ImgMask out{};
    EXPECT_EQ(LIB(VSE_Image_SkinExtract)(e.h, &img, &f, &out), c.rc);
  }
  EXPECT_EQ(LIB(VSE_Image_SkinExtract)(e.h, frame.get(), nullptr, &own), VMSK_ERR_NULL);
  // (own's buffer stays valid until the engine allocates the next one, below.)
  // Rectangles from the far ends of the coordinate range are clamped, not overflowed.
  Rect wild[2] = {{-2038004198, 5, 437912114, 300}, {0x7FFFFFF0, -0x7FFFFFF0, -0x7FFFFFF0, 0x7FFFFFF0}};
  int32_t wildAngles[2] = {-0x7FFFFFFF, 0x7FFFFFFF};
  FaceInfo far{wild, wildAngles, nullptr, 2};
  ImgMask farMask{};
  const int32_t farRc = LIB(VSE_Image_SkinExtract)(e.h, frame.get(), &far, &farMask);
  EXPECT_LE(farRc, 0);
  // A frame one pixel wide is an image (only width 0 is refused with -4001):
  // its one-pixel-wide face has no size.
  OwnedFrame thin(VMSK_YUYV, 1, 4);
  Rect column{0, 0, 1, 4};
  FaceInfo thinFace{&column, angles, nullptr, 1};
  ImgMask thinMask{};
  EXPECT_EQ(LIB(VSE_Image_SkinExtract)(e.h, thin.get(), &thinFace, &thinMask), VMSK_ERR_EMPTY_REGION);
  OwnedFrame flatFrame(VMSK_YUYV, 4, 1), none(VMSK_YUYV, 0, 4);
  Rect row{0, 0, 4, 1};
  FaceInfo rowFace{&row, angles, nullptr, 1};
  ImgMask rowMask{}, noneMask{};
  // One row high is an image as well: whatever the face's work makes of it,
  // it is not refused as an empty image.
  EXPECT_NE(LIB(VSE_Image_SkinExtract)(e.h, flatFrame.get(), &rowFace, &rowMask), VMSK_ERR_EMPTY_IMAGE);
  EXPECT_EQ(LIB(VSE_Image_SkinExtract)(e.h, none.get(), &thinFace, &noneMask), VMSK_ERR_EMPTY_IMAGE);
  Rect empty{100, 100, 100, 200};
  FaceInfo flat{&empty, angles, nullptr, 1};
  // The engine's earlier buffers are gone: a fresh record asks for a new one.
  ImgMask fresh{};
  EXPECT_EQ(LIB(VSE_Image_SkinExtract)(e.h, frame.get(), &flat, &fresh), VMSK_ERR_EMPTY_REGION);
}

// A face cut by the frame's top left corner: its matte reaches the frame's
// edges, and the pasted mask carries it into the first column and row as into
// the ones next to them.
TEST(VseImageExtract, FaceInTheCornerReachesTheFirstColumnAndRow) {
  Engine e;
  OwnedFrame bgr(VMSK_BGR, 320, 240), frame(VMSK_YUYV, 320, 240);
  vmsktest::PaintFaceBgr(bgr, 24, 30, 40, 52, 10, 3, 5);
  ASSERT_EQ(LIB(vfvideomskd_ImgTrans)(bgr.get(), frame.get()), 0);
  Rect face{0, 0, 54, 70};
  int32_t angle = 0;
  FaceInfo info{&face, &angle, nullptr, 1};
  ImgMask m{};
  ASSERT_EQ(LIB(VSE_Image_SkinExtract)(e.h, frame.get(), &info, &m), 0);
  ASSERT_EQ(m.lWidth, 320);
  auto at = [&](int x, int y) { return m.pData[y * m.lPitch + x]; };
  int rows = 0, columns = 0;
  for (int y = 0; y < 40; ++y) {
    if (at(1, y) == 255 && at(2, y) == 255) {
      ++rows;
      EXPECT_EQ(at(0, y), 255) << "row " << y;
    }
  }
  for (int x = 0; x < 30; ++x) {
    if (at(x, 1) == 255 && at(x, 2) == 255) {
      ++columns;
      EXPECT_EQ(at(x, 0), 255) << "column " << x;
    }
  }
  EXPECT_GE(rows, 10);
  EXPECT_GE(columns, 10);
}

TEST(VseImageExtract, VideoWholeFrameFollowsFallsAtOnce) {
  Engine e;
  OwnedFrame frame(VMSK_YUYV, 64, 48);
  // Skin-core colour on the left half, grey on the right.
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; x += 2) {
      uint8_t* p = frame.row(y) + 2 * x;
      const bool skin = x < 32;
      p[0] = p[2] = 150;
      p[1] = skin ? 104 : 128;
      p[3] = skin ? 160 : 128;
    }
  }
  ImgMask m{};
  ASSERT_EQ(LIB(VSE_Video_AllSkinExtract)(e.h, frame.get(), &m), 0);
  const std::vector<uint8_t> first(m.pData, m.pData + m.lPitch * m.lHeight);
  EXPECT_GT(m.pData[10 * m.lPitch + 5], 200);
  ASSERT_EQ(LIB(VSE_Video_AllSkinExtract)(e.h, frame.get(), &m), 0);
  EXPECT_EQ(std::vector<uint8_t>(m.pData, m.pData + m.lPitch * m.lHeight), first);
  // The skin half turns grey: the mask falls to (3 * low + high) / 4 at once.
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 32; x += 2) frame.row(y)[2 * x + 1] = frame.row(y)[2 * x + 3] = 128;
  }
  const uint8_t before = m.pData[10 * m.lPitch + 5];
  ASSERT_EQ(LIB(VSE_Video_AllSkinExtract)(e.h, frame.get(), &m), 0);
  const uint8_t grey = Table()[(150 >> 4) * 16384 + 64 * 128 + 64];
  ASSERT_LT(grey, before);
  EXPECT_EQ(m.pData[10 * m.lPitch + 5], (3 * grey + before) >> 2);
}

// Every pixel of a whole-frame mask is the table's cell (Y >> 4, U >> 1, V >> 1)
// of its own luma and its pair's chroma; an odd last column stays cleared.
TEST(VseImageExtract, WholeFrameMaskLooksEveryPixelUpInTheTable) {
  const uint8_t* table = Table();
  ASSERT_NE(table, nullptr);
  Engine e;
  for (int w : {16, 15}) {
    OwnedFrame frame(VMSK_YUYV, w, 2);
    for (int y = 0; y < 2; ++y) {
      for (int k = 0; k < 8; ++k) {
        uint8_t* p = frame.row(y) + 4 * k;
        p[0] = uint8_t(32 * k + 5 + 7 * y), p[2] = uint8_t(32 * k + 21 - 3 * y);
        p[1] = uint8_t(70 + 9 * k + 40 * y), p[3] = uint8_t(120 + 11 * k + 25 * y);
      }
    }
    const int pitch = (w + 3) & ~3;
    std::vector<uint8_t> buf(size_t(pitch * 2), 9);
    ImgMask m{buf.data(), pitch, w, 2, {0, 0, 0, 0}};
    ASSERT_EQ(LIB(VSE_Image_AllSkinExtract)(e.h, frame.get(), &m), 0) << w;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = frame.row(y) + 4 * (x / 2);
        const int want = x + 1 < w || w % 2 == 0
                             ? table[(p[x % 2 ? 2 : 0] >> 4) * 16384 + (p[1] >> 1) * 128 + (p[3] >> 1)]
                             : 0;
        EXPECT_EQ(buf[size_t(y * pitch + x)], want) << "width " << w << " at " << x << "," << y;
      }
    }
  }
  // The engine's own mask: the frame itself up to 512 x 512 pixels, beyond that
  // the smallest whole factor that brings it there.
  struct Size {
    int w, h, mw, mh;
  };
  for (const Size s : {Size{512, 512, 512, 512}, Size{514, 512, 257, 256}, Size{2, 1, 2, 1}}) {
    OwnedFrame frame(VMSK_YUYV, s.w, s.h);
    ImgMask own{};
    ASSERT_EQ(LIB(VSE_Image_AllSkinExtract)(e.h, frame.get(), &own), 0) << s.w << "x" << s.h;
    EXPECT_EQ(own.lWidth, s.mw) << s.w << "x" << s.h;
    EXPECT_EQ(own.lHeight, s.mh) << s.w << "x" << s.h;
  }
}

}  // namespace

#ifdef VMSK_HAVE_OPENCV
namespace {

// Whole-frame mask of a photo against the explicit YCrCb skin rule of Chai and
// Ngan (Cr 133..173, Cb 77..127 with OpenCV's conversion), inside the faces the
// cascade finds and outside them: the share of rule-skin pixels our mask rates
// at 128 or more, and the share of rule-non-skin pixels it rates below 128.
struct Agreement {
  double skinIn, otherIn, skinOut, otherOut;
};

Agreement CompareWithRule(const std::string& photo) {
  // The reference detector on this thread only: worker threads OpenCV leaves behind
  // at exit upset the leak checker of the sanitizer build.
  cv::setNumThreads(1);
  Agreement a{0, 0, 0, 0};
  cv::Mat bgr = vmsktest::Photo(photo);
  EXPECT_FALSE(bgr.empty()) << photo;
  if (bgr.empty()) return a;
  if (bgr.cols % 2) bgr = bgr(cv::Rect(0, 0, bgr.cols - 1, bgr.rows)).clone();
  OwnedFrame frame(VMSK_BGR, bgr.cols, bgr.rows), yuyv(VMSK_YUYV, bgr.cols, bgr.rows);
  for (int y = 0; y < bgr.rows; ++y) memcpy(frame.row(y), bgr.ptr(y), static_cast<size_t>(3 * bgr.cols));
  EXPECT_EQ(LIB(vfvideomskd_ImgTrans)(frame.get(), yuyv.get()), 0);
  Engine e;
  ImgMask m{};
  EXPECT_EQ(LIB(VSE_Image_AllSkinExtract)(e.h, yuyv.get(), &m), 0);
  if (!m.pData) return a;
  cv::Mat ours(m.lHeight, m.lWidth, CV_8UC1, m.pData, m.lPitch), small;
  cv::resize(bgr, small, ours.size(), 0, 0, cv::INTER_NEAREST);
  cv::Mat ycrcb, rule, grey;
  cv::cvtColor(small, ycrcb, cv::COLOR_BGR2YCrCb);
  cv::inRange(ycrcb, cv::Scalar(0, 133, 77), cv::Scalar(255, 173, 127), rule);
  cv::CascadeClassifier cascade(VMSK_CASCADE);
  std::vector<cv::Rect> faces;
  cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
  if (!cascade.empty()) cascade.detectMultiScale(grey, faces, 1.1, 5, 0, cv::Size(30, 30));
  cv::Mat inFace(ours.size(), CV_8UC1, cv::Scalar(0));
  for (const cv::Rect& f : faces) inFace(f & cv::Rect(0, 0, ours.cols, ours.rows)) = 255;
  double n[4] = {0, 0, 0, 0}, hit[4] = {0, 0, 0, 0};
  for (int y = 0; y < ours.rows; ++y) {
    for (int x = 0; x < ours.cols; ++x) {
      const bool skin = rule.at<uint8_t>(y, x) != 0, face = inFace.at<uint8_t>(y, x) != 0;
      const bool high = ours.at<uint8_t>(y, x) >= 128;
      const int k = (face ? 0 : 2) + (skin ? 0 : 1);
      n[k] += 1;
      hit[k] += skin ? high : !high;
    }
  }
  a = Agreement{n[0] ? hit[0] / n[0] : 1, n[1] ? hit[1] / n[1] : 1, n[2] ? hit[2] / n[2] : 1, n[3] ? hit[3] / n[3] : 1};
  printf("%s: faces %zu; in faces skin %.3f non-skin %.3f; outside skin %.3f non-skin %.3f\n", photo.c_str(),
         faces.size(), a.skinIn, a.otherIn, a.skinOut, a.otherOut);
  return a;
}

// First run (share of rule-skin pixels we rate >= 128 / of rule-non-skin pixels we
// rate < 128): astronaut in faces 0.990 / 0.842, outside 0.856 / 0.910; messi5 in
// faces 0.921 / 0.522, outside 0.681 / 0.953. With the table learned from the ten
// faces of the detector's photos (2026-12-27): astronaut 0.980 / 0.956, 0.692 /
// 0.907; messi5 0.900 / 0.511, 0.607 / 0.952. The learned table also takes the
// reddish shadows and lips beside the rule's box inside faces, and leaves some of the
// rule's pale skin-coloured background outside them.
TEST(VseImageExtract, WholeFrameMaskAgreesWithTheYCrCbRule) {
  for (const char* photo : {"astronaut.png", "messi5.jpg"}) {
    const Agreement a = CompareWithRule(photo);
    EXPECT_GE(a.skinIn, 0.85) << photo;
    EXPECT_GE(a.otherIn, 0.45) << photo;
    EXPECT_GE(a.skinOut, 0.6) << photo;
    EXPECT_GE(a.otherOut, 0.88) << photo;
  }
}

}  // namespace
#endif

#ifdef VMSK_HAVE_OPENCV
namespace {

// The face mask of the still extractor on the largest face the cascade finds,
// against cv::grabCut started from the same face region (the box grown as our
// face region), IoU in the mask's resolution. First run: astronaut 0.390, messi5
// 0.337: grabCut's rectangle mode keeps hair, neck and collar with the face, our
// mask the skin. basketball1 is a grey photo: with no chroma spread the initial
// region's strict colour cleanup removes every pixel, so the mask stays empty.
constexpr double kFaceIoU[] = {0.33, 0.28, 0.0};

TEST(VseImageExtract, FaceMasksOfPhotosAgreeWithGrabcut) {
  const char* photos[] = {"astronaut.png", "messi5.jpg", "basketball1.png"};
  for (int i = 0; i < 3; ++i) {
    cv::Mat bgr = vmsktest::Photo(photos[i]), grey;
    ASSERT_FALSE(bgr.empty()) << photos[i];
    if (bgr.cols % 2) bgr = bgr(cv::Rect(0, 0, bgr.cols - 1, bgr.rows)).clone();
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::CascadeClassifier cascade(VMSK_CASCADE);
    ASSERT_FALSE(cascade.empty());
    std::vector<cv::Rect> faces;
    cascade.detectMultiScale(grey, faces, 1.1, 5, 0, cv::Size(30, 30));
    ASSERT_FALSE(faces.empty()) << photos[i];
    const cv::Rect f = *std::max_element(faces.begin(), faces.end(),
                                         [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
    OwnedFrame frame(VMSK_BGR, bgr.cols, bgr.rows), yuyv(VMSK_YUYV, bgr.cols, bgr.rows);
    for (int y = 0; y < bgr.rows; ++y) memcpy(frame.row(y), bgr.ptr(y), static_cast<size_t>(3 * bgr.cols));
    ASSERT_EQ(LIB(vfvideomskd_ImgTrans)(frame.get(), yuyv.get()), 0);
    Engine e;
    Rect face{f.x, f.y, f.x + f.width, f.y + f.height};
    int32_t angle = 0;
    FaceInfo info{&face, &angle, nullptr, 1};
    ImgMask m{};
    ASSERT_EQ(LIB(VSE_Image_SkinExtract)(e.h, yuyv.get(), &info, &m), 0) << photos[i];
    cv::Mat ours = cv::Mat(m.lHeight, m.lWidth, CV_8UC1, m.pData, m.lPitch) >= 128;
    // grabCut over the same face region, at the mask's resolution.
    cv::Mat small;
    cv::resize(bgr, small, ours.size(), 0, 0, cv::INTER_AREA);
    const double s = static_cast<double>(ours.cols) / bgr.cols;
    cv::Rect box(static_cast<int>((f.x - 0.25 * f.width) * s), static_cast<int>((f.y - 0.6 * f.height) * s),
                 static_cast<int>(1.5 * f.width * s), static_cast<int>(2.6 * f.height * s));
    box &= cv::Rect(0, 0, ours.cols, ours.rows);
    cv::Mat gc(ours.size(), CV_8UC1, cv::Scalar(cv::GC_BGD)), bgd, fgd;
    cv::grabCut(small, gc, box, bgd, fgd, 5, cv::GC_INIT_WITH_RECT);
    const cv::Mat ref = (gc == cv::GC_FGD) | (gc == cv::GC_PR_FGD);
    const double inter = cv::countNonZero(ours & ref), uni = cv::countNonZero(ours | ref);
    const double iou = uni > 0 ? inter / uni : 1.0;
    printf("%s face mask IoU with grabCut %.3f\n", photos[i], iou);
    EXPECT_GE(iou, kFaceIoU[i]) << photos[i];
    if (i == 2) {
      EXPECT_EQ(cv::countNonZero(ours), 0);
    }
  }
}

}  // namespace
#endif
