// Still-image face matting on a painted face, driven through the shared library.
#include <string.h>

#include <random>
#include <vector>

#include "vmsk_facematting.h"
#include "vmsk_image.h"
#include "vmsk_resample.h"
#include "vmsk_test_support.h"
#include "vmsk_videomatting.h"

using vmsktest::OwnedFrame;
using vmsktest::OwnedImg;

namespace {

constexpr int kW = 120, kH = 150;

// A skin-coloured ellipse (the face) over a two-colour textured background,
// with noise, as BGR and YUYV frames; `painted` holds the ellipse.
struct PaintedFace {
  OwnedFrame bgr{VMSK_BGR, kW, kH};
  OwnedFrame yuyv{VMSK_YUYV, kW, kH};
  std::vector<uint8_t> painted = std::vector<uint8_t>(kW * kH, 0);
  Rect face{30, 35, 90, 103};
  PaintedFace() {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 6);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const double ex = (x - 60) / 36.0, ey = (y - 72) / 48.0;
        const bool in = ex * ex + ey * ey <= 1.0;
        painted[y * kW + x] = in ? 255 : 0;
        const double base[2][3] = {{160, 60, 40}, {40, 140, 70}};
        const double skin[3] = {120, 150, 205};
        const double* c = in ? skin : base[(x / 8 + y / 8) & 1];
        for (int k = 0; k < 3; ++k) {
          const double v = c[k] + noise(rng);
          bgr.row(y)[3 * x + k] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
      }
    }
    EXPECT_EQ(LIB(vfvideomskd_ImgTrans)(bgr.get(), yuyv.get()), 0);
  }
  double IoU(OwnedImg& m) const {
    int inter = 0, uni = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const bool a = m.at(x, y) >= 128, b = painted[y * kW + x] != 0;
        inter += a && b;
        uni += a || b;
      }
    }
    return uni ? static_cast<double>(inter) / uni : 1.0;
  }
};

int SoftCount(OwnedImg& m) {
  int n = 0;
  for (int y = 0; y < m.img.height; ++y) {
    for (int x = 0; x < m.img.width; ++x) n += m.at(x, y) != 0 && m.at(x, y) != 255;
  }
  return n;
}

// IoU of the matte with the painted ellipse, first run: BGR mode 0 0.712,
// YUYV mode 1 0.992, YUYV mode 0 0.996. Without points the probable face is
// the rectangle's ellipse, a tenth narrower than the rectangle on each side,
// and the BGR cut keeps everything outside it as background: the painted
// ellipse is wider than the face rectangle, so the BGR matte misses its rim.
constexpr double kPaintedIoUBgr = 0.65;
constexpr double kPaintedIoUYuyv = 0.9;

TEST(VmskFacematting, PaintedFaceIsMattedByEveryPath) {
  const PaintedFace pf;
  struct Case {
    bool yuyv;
    int mode, angle;
    bool softAllowed;
  };
  const Case cases[] = {
      {false, 0, 0, false},  // a BGR image never gets the soft step
      {true, 1, 0, false},   // the video worker's first frame: strictly binary
      {true, 0, 0, true},    // YUYV still image: soft values above the eyes only
      {true, 0, 30, false},  // roll 30 lies outside every half-disc band
  };
  for (const Case& c : cases) {
    OwnedImg mask(kW, kH);
    FaceRec face{pf.face, c.angle, 0, nullptr};
    auto& img = const_cast<PaintedFace&>(pf);
    ASSERT_EQ(LIB(vfvideomskd_Facematting_Img)(nullptr, c.yuyv ? img.yuyv.get() : img.bgr.get(), &face,
                                               mask.get(), c.mode),
              0);
    const double iou = pf.IoU(mask);
    printf("painted face %s mode %d roll %d IoU %.3f soft %d\n", c.yuyv ? "YUYV" : "BGR", c.mode, c.angle, iou,
           SoftCount(mask));
    if (c.angle == 0) {
      EXPECT_GE(iou, c.yuyv ? kPaintedIoUYuyv : kPaintedIoUBgr);
    }
    if (!c.softAllowed) {
      EXPECT_EQ(SoftCount(mask), 0);
    } else {
      // Soft values only in the upper half of the face (the disc above the eyes).
      for (int y = pf.face.top + (pf.face.bottom - pf.face.top) / 2 + 2; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const uint8_t v = mask.at(x, y);
          ASSERT_TRUE(v == 0 || v == 255) << x << "," << y;
        }
      }
    }
  }
}

TEST(VmskFacematting, ShapeHelpersAndArgumentChecks) {
  PaintedFace pf;
  std::vector<Point> pts(16, Point{60, 70});
  Point e[3];
  EXPECT_EQ(LIB(EllipseBy16Pts)(pts.data(), e, 0.2f, 0.2f), VMSK_ERR_BAD_VALUE);
  OwnedImg mask(kW, kH);
  FaceRec face{pf.face, 0, 16, pts.data()};
  EXPECT_EQ(LIB(vfvideomskd_Facematting_Img)(nullptr, pf.yuyv.get(), &face, mask.get(), 0), VMSK_ERR_BAD_VALUE);
  face.pptPoints = nullptr;
  EXPECT_EQ(LIB(vfvideomskd_Facematting_Img)(nullptr, pf.yuyv.get(), &face, mask.get(), 0), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_Facematting_Img)(nullptr, nullptr, &face, mask.get(), 0), VMSK_ERR_NULL);

  // Chin circle: 128 beyond the chin points along the eye-to-chin direction.
  for (int i : {0, 3, 4, 7}) pts[i] = Point{60, 40};
  for (int i : {8, 9, 10, 11}) pts[i] = Point{60, 100};
  Point c;
  int32_t r = 0;
  ASSERT_EQ(LIB(CircleBy16Pts)(pts.data(), &c, &r), 0);
  EXPECT_EQ(r, 128);
  EXPECT_EQ(c.x, 60);
  EXPECT_EQ(c.y, 100 + 60 * 128 / 61);
  // Face ellipse: axis along points 12 -> 13 widened by 1 + a, centred on the
  // projection of (p3 + p4 + p15) / 3.
  pts[12] = Point{40, 80};
  pts[13] = Point{80, 80};
  pts[3] = Point{60, 60};
  pts[4] = Point{60, 60};
  pts[15] = Point{60, 60};
  pts[14] = Point{60, 120};
  ASSERT_EQ(LIB(EllipseBy16Pts)(pts.data(), e, 0.0f, 0.0f), 0);
  EXPECT_EQ(e[0].x, 80);
  EXPECT_EQ(e[0].y, 60);
  EXPECT_EQ(e[2].x, 40);
  EXPECT_EQ(e[1].x, 60);
  EXPECT_EQ(e[1].y, 60 + 60);
}

// What the matting entries take from a caller: an image they cannot read (a
// pitch below a row's bytes; a YUYV row must hold whole pairs, so an odd width
// needs the last pair's four bytes) is refused, and a face rectangle with its
// corners anywhere in the 32-bit range is matted without overflow.
TEST(VmskFacematting, CallerImagesAndFacesAtTheirLimits) {
  PaintedFace pf;
  OwnedImg mask(kW, kH);
  FaceRec face{pf.face, 0, 0, nullptr};
  InteriorImg narrow = *pf.yuyv.get();
  narrow.pi32Pitch[0] = 2 * kW - 1;
  EXPECT_EQ(LIB(vfvideomskd_Facematting_Img)(nullptr, &narrow, &face, mask.get(), 0), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_FaceMatting_video)(nullptr, &narrow, &face, nullptr, nullptr, mask.get()),
            VMSK_ERR_BAD_VALUE);
  FgBgHist model{};
  MyImg* trimap = nullptr;
  EXPECT_EQ(LIB(InitVideoFaceModel)(nullptr, &narrow, &face, &model, &trimap), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(trimap, nullptr);

  OwnedFrame odd(VMSK_YUYV, 7, 5);
  OwnedImg oddMask(7, 5);
  FaceRec small{Rect{1, 1, 6, 4}, 0, 0, nullptr};
  odd.img.pi32Pitch[0] = 14;  // the pixels' bytes, without the last pair's V
  EXPECT_EQ(LIB(vfvideomskd_Facematting_Img)(nullptr, odd.get(), &small, oddMask.get(), 0), VMSK_ERR_BAD_VALUE);
  odd.img.pi32Pitch[0] = 16;
  EXPECT_NE(LIB(vfvideomskd_Facematting_Img)(nullptr, odd.get(), &small, oddMask.get(), 0), VMSK_ERR_BAD_VALUE);

  for (const Rect r : {Rect{-2147483647, -2147483647, 2147483647, 2147483647},
                       Rect{2000000000, 30, -2000000000, 90}}) {
    for (int32_t angle : {0, 90, 180, 270}) {
      FaceRec wild{r, angle, 0, nullptr};
      const int32_t rc = LIB(vfvideomskd_Facematting_Img)(nullptr, pf.bgr.get(), &wild, mask.get(), 0);
      EXPECT_LE(rc, 0) << angle;
      FgBgHist m{};
      MyImg* t = nullptr;
      EXPECT_LE(LIB(InitVideoFaceModel)(nullptr, pf.yuyv.get(), &wild, &m, &t), 0) << angle;
      MMemFree(nullptr, m.plFgHist);
      MMemFree(nullptr, m.plBgHist);
      LIB(vfvideomskd_ReleaseImg)(nullptr, &t);
    }
  }
}

// The chin circle and the face ellipse from 16 points placed apart (every other
// point far off, so that a wrong index shows); values by hand from the rules:
// circle: M0 = (60, 48), M1 = (64, 92), d = (4, 44), n = isqrt(1952) + 1 = 45,
// centre (64 + 512 / 45, 92 + 5632 / 45); ellipse: u = (40, 10), n = isqrt(1700)
// = 41, C = (60, 54), mid = (60, 85), t = -310 / 41 = -7, E = (66, 55), e =
// isqrt(4261) = 65.
TEST(VmskFacematting, ChinCircleAndFaceEllipseOfATiltedFace) {
  std::vector<Point> pts(16, Point{5, 5});
  pts[0] = Point{40, 50}, pts[3] = Point{52, 46}, pts[4] = Point{68, 46}, pts[7] = Point{80, 50};
  pts[8] = Point{54, 90}, pts[9] = Point{61, 94}, pts[10] = Point{67, 94}, pts[11] = Point{74, 90};
  pts[12] = Point{40, 80}, pts[13] = Point{80, 90}, pts[14] = Point{60, 120}, pts[15] = Point{60, 72};
  Point c;
  int32_t r = 0;
  ASSERT_EQ(LIB(CircleBy16Pts)(pts.data(), &c, &r), 0);
  EXPECT_EQ(c.x, 75);
  EXPECT_EQ(c.y, 217);
  EXPECT_EQ(r, 128);
  struct Case {
    float a, b;
    Point e0, e1, e2;
  };
  // Axis ends E +- 0.5 (1 + a) u; the other end E + (1 + b) e (y12 - y13, ux) / n.
  const Case cases[] = {
      {0.0f, 0.0f, {86, 60}, {50, 118}, {46, 50}},
      {0.5f, 0.25f, {96, 62}, {46, 134}, {36, 47}},
  };
  for (const Case& k : cases) {
    Point e[3];
    ASSERT_EQ(LIB(EllipseBy16Pts)(pts.data(), e, k.a, k.b), 0);
    EXPECT_EQ(e[0].x, k.e0.x) << k.a;
    EXPECT_EQ(e[0].y, k.e0.y) << k.a;
    EXPECT_EQ(e[1].x, k.e1.x) << k.a;
    EXPECT_EQ(e[1].y, k.e1.y) << k.a;
    EXPECT_EQ(e[2].x, k.e2.x) << k.a;
    EXPECT_EQ(e[2].y, k.e2.y) << k.a;
  }
}

// The soft step's disc for 95 points: centred on the mean of points 39, 45, 51
// and 57, (60, 62), radius (int)(0.6 x |p18 - p0|) = 60 (points 0 and 18 are not
// among the 16 the prior is built from, so they set the radius alone); the half
// of it chosen by roll. Skin patches off the face, apart from it, are background
// to the cut: a patch pixel takes the face histogram's value (nonzero) exactly
// when it lies in the half disc.
TEST(VmskFacematting, SoftDiscOf95PointsByRoll) {
  PaintedFace pf;
  struct Patch {
    int x0, y0, x1, y1;  // inclusive, whole YUYV pairs
  };
  const Patch patches[] = {
      {18, 28, 23, 33},    // up and left, 47 to 54 away
      {12, 12, 17, 18},    // up and left, 63 to 69 away: outside
      {16, 98, 21, 102},   // down and left, 53 to 59 away
      {100, 100, 105, 104} // down and right, 53 to 60 away
  };
  for (const Patch& p : patches) {
    for (int y = p.y0; y <= p.y1; ++y) {
      for (int x = p.x0; x <= p.x1; ++x) {
        uint8_t* px = pf.bgr.row(y) + 3 * x;
        px[0] = 120, px[1] = 150, px[2] = 205;
      }
    }
  }
  ASSERT_EQ(LIB(vfvideomskd_ImgTrans)(pf.bgr.get(), pf.yuyv.get()), 0);
  std::vector<Point> pts(95, Point{60, 70});
  pts[39] = Point{42, 62}, pts[45] = Point{52, 62}, pts[51] = Point{68, 62}, pts[57] = Point{78, 62};
  pts[19] = Point{44, 58}, pts[24] = Point{50, 58}, pts[29] = Point{70, 58}, pts[34] = Point{76, 58};
  pts[75] = Point{50, 92}, pts[78] = Point{56, 94}, pts[81] = Point{64, 94}, pts[84] = Point{70, 92};
  pts[3] = Point{30, 70}, pts[15] = Point{90, 70}, pts[9] = Point{60, 112};
  pts[67] = Point{58, 78}, pts[70] = Point{62, 78};
  pts[0] = Point{10, 20}, pts[18] = Point{70, 100};  // |p18 - p0| = 100
  constexpr int cx = 60, cy = 62, r = 60;
  // Half disc rows and columns by roll (inclusive); none outside the bands.
  auto inHalfDisc = [&](int roll, int x, int y) {
    int y0, y1, x0, x1;
    if (roll < 15 || roll >= 346) {
      y0 = cy - r, y1 = cy - 1, x0 = cx - r, x1 = cx + r - 1;
    } else if (roll >= 76 && roll <= 104) {
      y0 = cy - r, y1 = cy + r - 1, x0 = cx - r, x1 = cx - 1;
    } else if (roll >= 166 && roll <= 194) {
      y0 = cy, y1 = cy + r - 1, x0 = cx - r, x1 = cx + r - 1;
    } else if (roll >= 256 && roll <= 284) {
      y0 = cy - r, y1 = cy + r - 1, x0 = cx, x1 = cx + r - 1;
    } else {
      return false;
    }
    return y >= y0 && y <= y1 && x >= x0 && x <= x1 && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  };
  for (int roll : {0, 14, 15, 75, 76, 90, 104, 105, 165, 166, 194, 195, 255, 256, 284, 285, 345, 346}) {
    OwnedImg mask(kW, kH);
    FaceRec face{pf.face, roll, 95, pts.data()};
    ASSERT_EQ(LIB(vfvideomskd_Facematting_Img)(nullptr, pf.yuyv.get(), &face, mask.get(), 0), 0) << roll;
    int wrong = 0;
    for (const Patch& p : patches) {
      for (int y = p.y0; y <= p.y1; ++y) {
        for (int x = p.x0; x <= p.x1; ++x) wrong += (mask.at(x, y) != 0) != inHalfDisc(roll, x, y);
      }
    }
    EXPECT_EQ(wrong, 0) << "roll " << roll;
  }
}

}  // namespace

