// Graph cut on face crops of real photos against OpenCV's grabCut, on a painted
// face, and in the video band; graph limits.
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "vmsk_distance.h"
#include "vmsk_grabcut.h"
#include "vmsk_greyhist.h"
#include "vmsk_resample.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedFrame;
using vmsktest::OwnedImg;

namespace {

constexpr int kW = 120, kH = 150;

// The still graph holds every pixel and ten spare nodes: 81,910 pixels fit,
// 81,911 do not.
TEST(VmskGrabcut, StillGraphLimitIsTheNodeLimit) {
  struct Size {
    int w, h;
  };
  for (const Size& z : {Size{300, 300}, Size{286, 286}, Size{10, 8191}, Size{101, 811}}) {
    SCOPED_TRACE(testing::Message() << z.w << " x " << z.h);
    const bool fits = z.w * z.h <= 81910;
    OwnedFrame img(VMSK_BGR, z.w, z.h);
    OwnedImg labels(z.w, z.h), out(z.w, z.h);
    for (int y = 0; y < z.h; ++y) {
      for (int x = 0; x < z.w; ++x) {
        const bool centre = std::abs(x - z.w / 2) < z.w / 4 && std::abs(y - z.h / 2) < z.h / 4;
        labels.at(x, y) = centre ? 255 : 0;
        img.row(y)[3 * x + 2] = centre ? 200 : 30;
      }
    }
    const int32_t rc = LIB(vfvideomskd_Grabcuts_Img)(nullptr, img.get(), labels.get(), out.get(), nullptr);
    EXPECT_EQ(rc, fits ? 0 : VMSK_ERR_GRAPH_SIZE);
    if (fits) {
      EXPECT_EQ(out.at(z.w / 2, z.h / 2), 255);
    }
  }
}

// The video graph holds the unknown pixels and 50 spare nodes: 81,870 unknown
// pixels fit (their cut decided by the colour model alone: foreground), 81,871
// do not.
TEST(VmskGrabcut, VideoGraphLimitCountsTheUnknownPixels) {
  std::vector<uint32_t> f(4096), b(4096);
  f[0] = 1000;
  FgBgHist model{16, 1000, 1000, f.data(), b.data()};
  for (int unknown : {81870, 81871}) {
    SCOPED_TRACE(unknown);
    OwnedFrame img(VMSK_BGR, 300, 300);
    OwnedImg trimap(300, 300), out(300, 300);
    for (int i = 0; i < unknown; ++i) trimap.at(i % 300, i / 300) = 128;
    const int32_t rc = LIB(vfvideomskd_Grabcuts_video)(nullptr, img.get(), trimap.get(), &model, out.get());
    EXPECT_EQ(rc, unknown <= 81870 ? 0 : VMSK_ERR_GRAPH_SIZE);
    if (rc == 0) {
      EXPECT_EQ(out.at(0, 0), 255);
      EXPECT_EQ(out.at(269, 272), 255);  // unknown pixel 81,869 of 81,870: 272 rows of 300 and 270 more
      EXPECT_EQ(out.at(270, 272), 0);
    }
  }
}

TEST(VmskGrabcut, RefusesBadArguments) {
  OwnedFrame img(VMSK_BGR, 8, 8), yuv(VMSK_YUV444, 8, 8);
  OwnedImg labels(8, 8), out(8, 8);
  EXPECT_EQ(LIB(vfvideomskd_Grabcuts_Img)(nullptr, nullptr, labels.get(), out.get(), nullptr), VMSK_ERR_NULL);
  // No foreground weight at all: the histogram is empty.
  EXPECT_EQ(LIB(vfvideomskd_Grabcuts_Img)(nullptr, img.get(), labels.get(), out.get(), nullptr),
            VMSK_ERR_EMPTY_IMAGE);
  EXPECT_EQ(LIB(vfvideomskd_Grabcuts_Img)(nullptr, yuv.get(), labels.get(), out.get(), nullptr),
            VMSK_ERR_BAD_VALUE);
  FgBgHist model{16, 0, 0, nullptr, nullptr};
  EXPECT_EQ(LIB(vfvideomskd_Grabcuts_video)(nullptr, img.get(), labels.get(), &model, out.get()), VMSK_ERR_NULL);
  // A YUYV model must have the 32 bins the YUYV bin index assumes.
  std::vector<uint32_t> f(4096), b(4096);
  OwnedFrame yuyv(VMSK_YUYV, 8, 8);
  FgBgHist small{16, 1, 1, f.data(), b.data()};
  EXPECT_EQ(LIB(vfvideomskd_Grabcuts_video)(nullptr, yuyv.get(), labels.get(), &small, out.get()),
            VMSK_ERR_BAD_VALUE);
  // Images of no columns or no rows have nothing to decide (no rows need no
  // pixel memory); rows shorter than their pixels are refused.
  FgBgHist full{16, 1, 1, f.data(), b.data()};
  uint8_t pixel[4] = {};
  struct Geometry {
    int32_t w, h, pitch;
    bool plane;
    int32_t expected;
  };
  for (const Geometry& g : {Geometry{0, 3, 0, true, 0}, Geometry{4, 0, 12, false, 0},
                            Geometry{4, 2, 8, true, VMSK_ERR_BAD_VALUE}}) {
    SCOPED_TRACE(testing::Message() << g.w << " x " << g.h << " pitch " << g.pitch);
    OwnedFrame frame(VMSK_BGR, 0, 0);
    frame.img.i32Width = g.w;
    frame.img.i32Height = g.h;
    frame.img.pi32Pitch[0] = g.pitch;
    frame.img.ppu8Plane[0] = g.plane ? pixel : nullptr;
    OwnedImg t(g.w, g.h), o(g.w, g.h);
    EXPECT_EQ(LIB(vfvideomskd_Grabcuts_video)(nullptr, frame.get(), t.get(), &full, o.get()), g.expected);
  }
}

TEST(VmskGrabcut, VideoTrimapWithoutUnknownPixelsKeepsItsDecisions) {
  OwnedFrame img(VMSK_BGR, 6, 4);
  OwnedImg trimap(6, 4), out(6, 4);
  trimap.at(2, 1) = 255;
  out.at(0, 0) = 99;
  std::vector<uint32_t> f(4096, 1), b(4096, 1);
  FgBgHist model{16, 4096, 4096, f.data(), b.data()};
  ASSERT_EQ(LIB(vfvideomskd_Grabcuts_video)(nullptr, img.get(), trimap.get(), &model, out.get()), 0);
  EXPECT_EQ(out.at(2, 1), 255);
  EXPECT_EQ(out.at(0, 0), 0);
}

// One unknown pixel between two decided ones has no link: it is foreground when
// labelling it foreground costs no more than background (a node left with no
// terminal excess is on no side, so not the sink's). A bin's cost is
// trunc(ln(total / count) + 0.5), 15 for an empty bin, at least 0; counts above
// the 32-bit signed range count as 2^31 - 1.
TEST(VmskGrabcut, VideoPixelWithoutLinksTakesTheCheaperLabel) {
  struct Case {
    int32_t fgTotal;
    uint32_t fgCount;
    int32_t bgTotal;
    uint32_t bgCount;
    uint8_t expected;
  };
  const Case cases[] = {
      {100000000, 10, 1000, 0, 0},     // fg ln(1e7) + 0.5 -> 16 against an empty bg bin's 15
      {1000, 0, 100000000, 10, 255},   // an empty fg bin's 15 against 16
      {1000, 1000, 1000, 1, 255},      // 0 against ln(1000) + 0.5 -> 7
      {1000, 1, 1000, 1000, 0},        // 7 against 0
      {1000, 1, 10, 1, 0},             // a count of 1: 7 against ln(10) + 0.5 -> 2
      {100, 1000, 1000, 1000, 255},    // ln(0.1) + 0.5 -> -1, raised to 0: a tie at 0
      {1000000000, 0x80000000u, 1000, 1, 255},  // 2^31 of 1e9: ln(0.47) + 0.5 -> 0, against 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fg " << c.fgCount << "/" << c.fgTotal << " bg " << c.bgCount << "/"
                                    << c.bgTotal);
    OwnedFrame img(VMSK_BGR, 3, 1);  // black: bin 0 of 16^3
    OwnedImg trimap(3, 1), out(3, 1);
    trimap.at(1, 0) = 128;
    std::vector<uint32_t> f(4096), b(4096);
    f[0] = c.fgCount;
    b[0] = c.bgCount;
    FgBgHist model{16, c.fgTotal, c.bgTotal, f.data(), b.data()};
    ASSERT_EQ(LIB(vfvideomskd_Grabcuts_video)(nullptr, img.get(), trimap.get(), &model, out.get()), 0);
    EXPECT_EQ(out.at(1, 0), c.expected);
  }
  // The bin of (40, 130, 250) is ((16 * 40) >> 8, (16 * 130) >> 8, (16 * 250) >> 8)
  // = (2, 8, 15), index (2 * 16 + 8) * 16 + 15 = 655: foreground there alone,
  // background in every other bin.
  OwnedFrame img(VMSK_BGR, 3, 1);
  img.row(0)[3] = 40, img.row(0)[4] = 130, img.row(0)[5] = 250;
  OwnedImg trimap(3, 1), out(3, 1);
  trimap.at(1, 0) = 128;
  std::vector<uint32_t> f(4096), b(4096, 1000);
  f[655] = 1000;
  b[655] = 0;
  FgBgHist model{16, 1000, 1000, f.data(), b.data()};
  ASSERT_EQ(LIB(vfvideomskd_Grabcuts_video)(nullptr, img.get(), trimap.get(), &model, out.get()), 0);
  EXPECT_EQ(out.at(1, 0), 255);
}

// Which pixel pairs a still cut links. On a black 8 x 6 image two white pixels
// side by side: A labelled 255, B labelled 0. Black pixels are far from the
// white foreground colour and links to them are about 0, so B is foreground
// only through its link to A. BGR: B costs 50 as foreground, 0 as background,
// A 0 and 20 + 100; YUYV: a prior distance of 50 makes B cost 100 as
// foreground against 30 as background, A costs 0 and 30 + 100. Either way
// A's preference outweighs B's, and the link (2250 for equal BGR colours, 450
// for equal YUYV luma) outweighs both. BGR links are made for columns
// 1 .. w - 2 of rows 0 .. h - 2, the down links of the last column and the
// right links of the last row; YUYV links for columns 0 .. w - 2 of rows
// 0 .. h - 2 only.
TEST(VmskGrabcut, StillLinksJoinTheStatedNeighbours) {
  struct Case {
    bool yuyv;
    int ax, ay, bx, by;
    bool linked;
    int channel = -1;  // a BGR channel where B is 190, not 200: a link of 2250 / 101
    int w = 8, h = 6;
  };
  const Case cases[] = {
      {false, 3, 0, 2, 0, true},   // a right link of row 0
      {false, 3, 4, 4, 4, true},   // a right link of row h - 2
      {false, 1, 2, 1, 3, true},   // a down link of column 1
      {false, 6, 2, 6, 3, true},   // a down link of column w - 2
      {false, 7, 0, 7, 1, true},   // the last column's first down link
      {false, 7, 4, 7, 5, true},   // the last column's last down link
      {false, 0, 5, 1, 5, true},   // the last row's first right link
      {false, 6, 5, 7, 5, true},   // the last row's last right link
      {false, 1, 1, 0, 1, false},  // column 0 has no links above the last row
      {false, 0, 1, 0, 2, false},
      {false, 0, 1, 0, 2, true, -1, 1, 4},  // one column is the last one: its down links
      {false, 2, 0, 3, 0, true, -1, 5, 1},  // one row is the last one: its right links
      {false, 3, 2, 4, 2, false, 0},  // every BGR channel counts in the difference
      {false, 3, 2, 4, 2, false, 2},
      {true, 1, 0, 0, 0, true},    // row 0, column 0
      {true, 6, 4, 6, 5, true},    // column w - 2, row h - 2
      {true, 7, 1, 7, 2, false},   // the last column has no down links
      {true, 2, 5, 3, 5, false},   // the last row has no right links
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.yuyv ? "YUYV" : "BGR") << " A " << c.ax << "," << c.ay << " B " << c.bx
                                    << "," << c.by);
    OwnedFrame img(c.yuyv ? VMSK_YUYV : VMSK_BGR, c.w, c.h);
    OwnedImg labels(c.w, c.h), out(c.w, c.h), dist(c.w, c.h, 32);
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const bool white = (x == c.ax && y == c.ay) || (x == c.bx && y == c.by);
        if (c.yuyv) {
          img.row(y)[2 * x] = white ? 200 : 20;
          img.row(y)[2 * x + 1] = 128;
        } else {
          for (int k = 0; k < 3; ++k) {
            const bool dimmed = k == c.channel && x == c.bx && y == c.by;
            img.row(y)[3 * x + k] = white ? (dimmed ? 190 : 200) : 20;
          }
        }
      }
    }
    labels.at(c.ax, c.ay) = 255;
    dist.at32(c.bx, c.by) = 50;
    ASSERT_EQ(LIB(vfvideomskd_Grabcuts_Img)(nullptr, img.get(), labels.get(), out.get(), dist.get()), 0);
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const bool fg = (x == c.ax && y == c.ay) || (c.linked && x == c.bx && y == c.by);
        EXPECT_EQ(out.at(x, y), fg ? 255 : 0) << x << "," << y;
      }
    }
  }
}

// Video links join unknown pixels of columns 0 .. w - 2 and rows 0 .. h - 2 to
// their unknown right and lower neighbours. On a 4 x 2 image with two unknown
// pixels, A (blue 15, bin 0: foreground 0, background 15) and B (blue 16, bin
// 256: foreground 7, background 0): linked (150 / 2 = 75) both are
// foreground; unlinked B is background. Every other pixel is decided 0.
TEST(VmskGrabcut, VideoLinksJoinUnknownNeighbours) {
  struct Case {
    int ax, ay, bx, by;
    bool linked;
  };
  const Case cases[] = {
      {2, 0, 3, 0, true},   // the right link of column w - 2
      {0, 0, 1, 0, true},   // the right link of column 0
      {1, 0, 1, 1, true},   // a down link
      {1, 1, 2, 1, false},  // the last row has no right links
      {3, 0, 3, 1, false},  // the last column has no down links
  };
  std::vector<uint32_t> f(4096), b(4096);
  f[0] = 1000;
  f[256] = 1;
  b[256] = 1000;
  FgBgHist model{16, 1000, 1000, f.data(), b.data()};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "A " << c.ax << "," << c.ay << " B " << c.bx << "," << c.by);
    OwnedFrame img(VMSK_BGR, 4, 2);
    OwnedImg trimap(4, 2), out(4, 2);
    img.row(c.ay)[3 * c.ax] = 15;
    img.row(c.by)[3 * c.bx] = 16;
    trimap.at(c.ax, c.ay) = trimap.at(c.bx, c.by) = 128;
    ASSERT_EQ(LIB(vfvideomskd_Grabcuts_video)(nullptr, img.get(), trimap.get(), &model, out.get()), 0);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) {
        const bool fg = (x == c.ax && y == c.ay) || (c.linked && x == c.bx && y == c.by);
        EXPECT_EQ(out.at(x, y), fg ? 255 : 0) << x << "," << y;
      }
    }
  }
}

// A distance-map value of 20000 adds 40000 to a pixel's foreground cost; the
// cost is capped at the largest one whose capacity fits (32767), which still
// outweighs the four links to its foreground neighbours (450 each): that
// pixel alone is background.
TEST(VmskGrabcut, StillYuyvPixelFarOutsideThePriorIsBackground) {
  OwnedFrame img(VMSK_YUYV, 6, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) img.row(y)[2 * x] = 120, img.row(y)[2 * x + 1] = 128;
  }
  OwnedImg labels(6, 5), out(6, 5), dist(6, 5, 32);
  for (uint8_t& v : labels.bytes) v = 255;
  dist.at32(2, 2) = 20000;
  ASSERT_EQ(LIB(vfvideomskd_Grabcuts_Img)(nullptr, img.get(), labels.get(), out.get(), dist.get()), 0);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(out.at(x, y), x == 2 && y == 2 ? 0 : 255) << x << "," << y;
  }
}

#ifdef VMSK_HAVE_OPENCV

double IoU(const cv::Mat& a, const cv::Mat& b) {
  const double inter = cv::countNonZero(a & b), uni = cv::countNonZero(a | b);
  return uni > 0 ? inter / uni : 1.0;
}

cv::Mat ToMat(OwnedImg& m) {
  return cv::Mat(m.img.height, m.img.width, CV_8UC1, m.img.data, m.img.rowBytes).clone();
}

// Trimap of a face box: 255 in a shrunk ellipse, 100 in an enlarged one, 0 outside.
cv::Mat Trimap(cv::Size size, cv::Rect box) {
  cv::Mat t(size, CV_8UC1, cv::Scalar(0));
  const cv::Point c(box.x + box.width / 2, box.y + box.height / 2);
  cv::ellipse(t, c, cv::Size(box.width * 6 / 10, box.height * 7 / 10), 0, 0, 360, cv::Scalar(100), -1);
  cv::ellipse(t, c, cv::Size(box.width * 3 / 10, box.height * 4 / 10), 0, 0, 360, cv::Scalar(255), -1);
  return t;
}

cv::Mat ReferenceCut(const cv::Mat& bgr, const cv::Mat& trimap) {
  cv::Mat mask(trimap.size(), CV_8UC1);
  for (int y = 0; y < mask.rows; ++y) {
    for (int x = 0; x < mask.cols; ++x) {
      const uint8_t t = trimap.at<uint8_t>(y, x);
      mask.at<uint8_t>(y, x) = t == 255 ? cv::GC_FGD : (t == 0 ? cv::GC_BGD : cv::GC_PR_FGD);
    }
  }
  cv::Mat bgd, fgd;
  cv::grabCut(bgr, mask, cv::Rect(), bgd, fgd, 5, cv::GC_INIT_WITH_MASK);
  return (mask == cv::GC_FGD) | (mask == cv::GC_PR_FGD);
}

struct Cut {
  cv::Mat still;
  int32_t rc;
};

// Our still cut of a BGR crop, as BGR or converted to YUYV.
Cut StillCut(const cv::Mat& bgr, const cv::Mat& trimap, bool yuyv) {
  OwnedFrame frame(VMSK_BGR, bgr.cols, bgr.rows);
  for (int y = 0; y < bgr.rows; ++y) memcpy(frame.row(y), bgr.ptr(y), static_cast<size_t>(3 * bgr.cols));
  OwnedFrame packed(VMSK_YUYV, bgr.cols, bgr.rows);
  if (yuyv) {
    EXPECT_EQ(LIB(vfvideomskd_ImgTrans)(frame.get(), packed.get()), 0);
  }
  OwnedImg labels(bgr.cols, bgr.rows), out(bgr.cols, bgr.rows), prior(bgr.cols, bgr.rows);
  OwnedImg dist(bgr.cols, bgr.rows, 32);
  vmsktest::ToOwned(trimap, labels);
  vmsktest::ToOwned(trimap > 0, prior);
  EXPECT_EQ(LIB(vfvideomskd_CalcSignedDistance)(prior.get(), dist.get(), 255), 0);
  Cut c;
  c.rc = LIB(vfvideomskd_Grabcuts_Img)(nullptr, yuyv ? packed.get() : frame.get(), labels.get(), out.get(),
                                       dist.get());
  c.still = ToMat(out);
  return c;
}

// Working-size crops of the largest face the cascade finds in a photo.
bool FaceCrop(const std::string& photo, cv::Mat* crop, cv::Rect* box) {
  cv::Mat bgr = vmsktest::Photo(photo), grey;
  if (bgr.empty()) return false;
  cv::CascadeClassifier cascade(VMSK_CASCADE);
  if (cascade.empty()) return false;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  std::vector<cv::Rect> faces;
  cascade.detectMultiScale(grey, faces, 1.1, 5, 0, cv::Size(30, 30));
  if (faces.empty()) return false;
  cv::Rect f = *std::max_element(faces.begin(), faces.end(),
                                 [](const cv::Rect& a, const cv::Rect& b) { return a.area() < b.area(); });
  // The crop is the face box enlarged to the working aspect ratio, then resized.
  const int cw = f.width * 2, ch = cw * kH / kW;
  cv::Rect r(f.x + f.width / 2 - cw / 2, f.y + f.height / 2 - ch / 2, cw, ch);
  r &= cv::Rect(0, 0, bgr.cols, bgr.rows);
  cv::resize(bgr(r), *crop, cv::Size(kW, kH), 0, 0, cv::INTER_AREA);
  const double sx = static_cast<double>(kW) / r.width, sy = static_cast<double>(kH) / r.height;
  *box = cv::Rect(static_cast<int>((f.x - r.x) * sx), static_cast<int>((f.y - r.y) * sy),
                  static_cast<int>(f.width * sx), static_cast<int>(f.height * sy));
  return true;
}

// IoU of our foreground with grabCut's (BGR crop for both), first complete
// run, BGR / YUYV: astronaut 0.869 / 0.797, messi5 0.702 / 0.625, basketball1
// 0.686 / 0.385. The YUYV cut smooths by luma only and has no outside bias, so
// on basketball1 it keeps more of the probable band than grabCut does.
constexpr double kFaceIoUBgr = 0.65;
constexpr double kFaceIoUYuyv = 0.35;

TEST(VmskGrabcut, FacesOfRealPhotosAgreeWithOpencvGrabcut) {
  for (const char* photo : {"astronaut.png", "messi5.jpg", "basketball1.png"}) {
    cv::Mat crop;
    cv::Rect box;
    ASSERT_TRUE(FaceCrop(photo, &crop, &box)) << photo;
    const cv::Mat trimap = Trimap(crop.size(), box);
    const cv::Mat reference = ReferenceCut(crop, trimap);
    for (bool yuyv : {false, true}) {
      const Cut ours = StillCut(crop, trimap, yuyv);
      ASSERT_EQ(ours.rc, 0) << photo;
      const double iou = IoU(ours.still, reference);
      printf("%s %s IoU with grabCut %.3f\n", photo, yuyv ? "YUYV" : "BGR", iou);
      EXPECT_GE(iou, yuyv ? kFaceIoUYuyv : kFaceIoUBgr) << photo << (yuyv ? " YUYV" : " BGR");
    }
  }
}

TEST(VmskGrabcut, PaintedSkinEllipseOverTexturedBackgroundIsFound) {
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0, 6);
  cv::Mat img(kH, kW, CV_8UC3), painted(kH, kW, CV_8UC1, cv::Scalar(0));
  const cv::Point c(kW / 2, kH / 2);
  cv::ellipse(painted, c, cv::Size(36, 48), 0, 0, 360, cv::Scalar(255), -1);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      cv::Vec3d base = ((x / 8 + y / 8) & 1) ? cv::Vec3d(160, 60, 40) : cv::Vec3d(40, 140, 70);
      if (painted.at<uint8_t>(y, x)) base = cv::Vec3d(120, 150, 205);
      for (int k = 0; k < 3; ++k) img.at<cv::Vec3b>(y, x)[k] = cv::saturate_cast<uint8_t>(base[k] + noise(rng));
    }
  }
  const cv::Mat trimap = Trimap(img.size(), cv::Rect(c.x - 30, c.y - 34, 60, 68));
  for (bool yuyv : {false, true}) {
    const Cut ours = StillCut(img, trimap, yuyv);
    ASSERT_EQ(ours.rc, 0);
    const double iou = IoU(ours.still, painted);
    printf("painted ellipse %s IoU %.3f\n", yuyv ? "YUYV" : "BGR", iou);
    EXPECT_GE(iou, 0.9);
  }
}

// The band of a mask: 255 inside it eroded by 3, 128 within 3 of its edge, 0 outside.
cv::Mat Band(const cv::Mat& mask) {
  cv::Mat in, out, k = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7));
  cv::erode(mask, in, k);
  cv::dilate(mask, out, k);
  cv::Mat band(mask.size(), CV_8UC1, cv::Scalar(0));
  band.setTo(128, out);
  band.setTo(255, in);
  return band;
}

TEST(VmskGrabcut, VideoBandDecidesOnlyTheBandAndMatchesTheStillCut) {
  for (const char* photo : {"astronaut.png", "messi5.jpg"}) {
    cv::Mat crop;
    cv::Rect box;
    ASSERT_TRUE(FaceCrop(photo, &crop, &box));
    const cv::Mat trimap = Trimap(crop.size(), box);
    for (bool yuyv : {false, true}) {
      const Cut still = StillCut(crop, trimap, yuyv);
      ASSERT_EQ(still.rc, 0);
      OwnedFrame frame(VMSK_BGR, kW, kH), packed(VMSK_YUYV, kW, kH);
      for (int y = 0; y < kH; ++y) memcpy(frame.row(y), crop.ptr(y), 3 * kW);
      if (yuyv) {
        ASSERT_EQ(LIB(vfvideomskd_ImgTrans)(frame.get(), packed.get()), 0);
      }
      InteriorImg* img = yuyv ? packed.get() : frame.get();
      OwnedImg labels(kW, kH), band(kW, kH), out(kW, kH);
      vmsktest::ToOwned(still.still, labels);
      const cv::Mat bandMat = Band(still.still);
      vmsktest::ToOwned(bandMat, band);
      FgBgHist model{yuyv ? 32 : 16, 0, 0, nullptr, nullptr};
      ASSERT_EQ(LIB(vfvideomskd_GetHistgram)(nullptr, img, labels.get(), 255, 0, &model), 0);
      ASSERT_EQ(LIB(vfvideomskd_Grabcuts_video)(nullptr, img, band.get(), &model, out.get()), 0);
      free(model.plFgHist);
      free(model.plBgHist);
      const cv::Mat video = ToMat(out);
      EXPECT_EQ(cv::countNonZero((bandMat != 128) & (video != bandMat)), 0);
      const double iou = IoU(video, still.still);
      printf("%s %s video band IoU with the still cut %.3f\n", photo, yuyv ? "YUYV" : "BGR", iou);
      EXPECT_GE(iou, yuyv ? kFaceIoUYuyv : kFaceIoUBgr);
    }
  }
}

#endif

}  // namespace
