// The older face mask, its distances and the cross closing, driven through the
// shared library.
#include <math.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "fmask_oldmask.h"
#include "vmsk_resample.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedFrame;
using vmsktest::OwnedMask;

namespace {

// n points on the ellipse of semi-axes (rx, ry) around (cx, cy), from angle 0 on.
std::vector<Point> Outline(int n, int cx, int cy, int rx, int ry) {
  std::vector<Point> pts(n);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * 3.14159265358979 * i / n;
    pts[i] = Point{static_cast<int32_t>(cx + rx * cos(a)), static_cast<int32_t>(cy + ry * sin(a))};
  }
  return pts;
}

TEST(FmaskOldMask, DistancesAndCrossClosing) {
  EXPECT_EQ(LIB(_GetDist)(100, 110, 150, 100u << 16 | 110u << 8 | 150u), 0u);
  EXPECT_EQ(LIB(_GetDist)(0, 0, 0, 255u << 16), 2032u);
  EXPECT_EQ(LIB(_GetDist_Opti)(0, 1, 1, 16, 0, 0), 1u + 4u + 2u);
  OwnedMask m(20, 20, 255);
  m.at(10, 10) = 0;
  const std::vector<uint8_t> before = m.bytes;
  ASSERT_EQ(LIB(vfvideomskd_MaskClose_Cross)(nullptr, &m.m, 0), 0);
  EXPECT_EQ(m.bytes, before);
  ASSERT_EQ(LIB(vfvideomskd_MaskClose_Cross)(nullptr, &m.m, 1), 0);
  EXPECT_EQ(m.at(10, 10), 255);
  EXPECT_EQ(LIB(vfvideomskd_MaskClose_Cross)(nullptr, &m.m, -1), VMSK_ERR_BAD_VALUE);
}

TEST(FmaskOldMask, CorePolygonIsCertainAndSkinGrowsAroundIt) {
  OwnedFrame bgr(VMSK_BGR, 200, 200), yuyv(VMSK_YUYV, 200, 200);
  vmsktest::PaintFaceBgr(bgr, 100, 100, 45, 60, 10, 3, 6);
  ASSERT_EQ(LIB(vfvideomskd_ImgTrans)(bgr.get(), yuyv.get()), 0);
  // A 20-point outline on an ellipse around the face centre.
  std::vector<Point> pts = Outline(20, 100, 100, 35, 45);
  FaceRec face{{65, 55, 135, 145}, 0, 20, pts.data()};
  OwnedMask mask(200, 200);
  const int32_t rc = LIB(FaceMaskFromFaceRect)(nullptr, yuyv.get(), &face, &mask.m);
  EXPECT_TRUE(rc == 0 || rc == -1001) << rc;
  // The core polygon (points shrunk by 0.9 towards their mean) is 255.
  for (int y = 75; y <= 125; y += 5) {
    for (int x = 85; x <= 115; x += 5) EXPECT_EQ(mask.at(x, y), 255) << x << "," << y;
  }
  EXPECT_EQ(mask.at(5, 5), 0);
  // Skin past the outline (inside the painted 45 x 60 face) is reached by the growth.
  int grown = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const double o = pow((x - 100) / 36.0, 2) + pow((y - 100) / 46.0, 2);
      const double f = pow((x - 100) / 45.0, 2) + pow((y - 100) / 60.0, 2);
      if (o > 1 && f < 1 && mask.at(x, y) >= 64) ++grown;
    }
  EXPECT_GE(grown, 50);

  FaceRec few{{65, 55, 135, 145}, 0, 6, pts.data()};
  EXPECT_EQ(LIB(FaceMaskFromFaceRect)(nullptr, yuyv.get(), &few, &mask.m), VMSK_ERR_BAD_VALUE);
  FaceRec flat{{65, 55, 65, 145}, 0, 20, pts.data()};
  EXPECT_EQ(LIB(FaceMaskFromFaceRect)(nullptr, yuyv.get(), &flat, &mask.m), VMSK_ERR_FACE_TOO_SMALL);
  EXPECT_EQ(mask.at(100, 100), 255);  // the core polygon stays
  EXPECT_EQ(LIB(FaceMaskFromFaceRect)(nullptr, nullptr, &face, &mask.m), VMSK_ERR_BAD_VALUE);
}

// The seed test on the working image's colour: 75 <= U <= 140,
// 127 <= V <= 189, Y >= 32 and U <= V. On a frame of one colour every grid
// point has that colour, so a passing colour gives seeds (0) and a failing one
// none (-1001); the core polygon is 255 either way.
TEST(FmaskOldMask, SeedColoursPassTheStatedGates) {
  struct Case {
    uint8_t Y, U, V;
    int32_t rc;
  };
  const Case cases[] = {
      {100, 130, 130, 0},     {100, 130, 129, -1001},  // U = V passes, U above V does not
      {100, 75, 127, 0},      {100, 74, 127, -1001},   {100, 140, 189, 0},
      {100, 141, 189, -1001}, {100, 100, 126, -1001},  {100, 100, 190, -1001},
      {32, 100, 150, 0},      {31, 100, 150, -1001},
  };
  std::vector<Point> pts = Outline(20, 50, 50, 20, 25);
  FaceRec face{{30, 25, 70, 75}, 0, 20, pts.data()};
  for (const Case& c : cases) {
    OwnedFrame yuv(VMSK_YUV444, 100, 100);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) {
        uint8_t* q = yuv.row(y) + 3 * x;
        q[0] = c.Y, q[1] = c.U, q[2] = c.V;
      }
    }
    OwnedMask mask(100, 100);
    EXPECT_EQ(LIB(FaceMaskFromFaceRect)(nullptr, yuv.get(), &face, &mask.m), c.rc)
        << int(c.Y) << "," << int(c.U) << "," << int(c.V);
    EXPECT_EQ(mask.at(50, 50), 255);
    EXPECT_EQ(mask.at(2, 2), 0);
  }
  // The grid step rounds up: a face rectangle 1 to 16 wide steps by 1 and
  // samples seeds; width 0 has no grid (-4012). A wide rectangle needs
  // W - 2 step > W / 2: step 17 (width 260) leaves 66 of 100 columns, step 25
  // (width 400) only 50.
  OwnedFrame yuv(VMSK_YUV444, 100, 100);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      uint8_t* q = yuv.row(y) + 3 * x;
      q[0] = 100, q[1] = 130, q[2] = 130;
    }
  }
  for (const auto& [width, rc] : {std::pair{1, 0}, {10, 0}, {16, 0}, {0, VMSK_ERR_FACE_TOO_SMALL},
                                      {260, 0}, {400, VMSK_ERR_FACE_TOO_SMALL}}) {
    FaceRec narrow{{45, 25, 45 + width, 75}, 0, 20, pts.data()};
    OwnedMask mask(100, 100);
    EXPECT_EQ(LIB(FaceMaskFromFaceRect)(nullptr, yuv.get(), &narrow, &mask.m), rc) << width;
  }
}

// An image and a mask of different sizes are refused: the mask's pixels are
// sampled from the image's.
TEST(FmaskOldMask, AnImageOfAnotherSizeThanTheMaskIsRefused) {
  OwnedFrame bgr(VMSK_BGR, 100, 100), yuyv(VMSK_YUYV, 100, 100);
  vmsktest::PaintFaceBgr(bgr, 50, 50, 30, 40, 10, 3, 6);
  ASSERT_EQ(LIB(vfvideomskd_ImgTrans)(bgr.get(), yuyv.get()), 0);
  std::vector<Point> pts = Outline(8, 50, 50, 20, 25);
  FaceRec face{{30, 25, 70, 75}, 0, 8, pts.data()};
  for (auto [w, h] : {std::pair{200, 200}, {100, 101}, {101, 100}, {99, 100}}) {
    OwnedMask mask(w, h, 7);
    EXPECT_EQ(LIB(FaceMaskFromFaceRect)(nullptr, yuyv.get(), &face, &mask.m), VMSK_ERR_BAD_VALUE) << w << "x" << h;
  }
}

// The cross closing against its stated rule: dilation, then erosion of the dilated
// mask, each over the 2k + 1 pixels of the column and of the row, inside a border
// of k that keeps its values.
TEST(FmaskOldMask, CrossClosingFollowsItsRule) {
  auto pass = [](const std::vector<uint8_t>& in, int W, int H, int k, bool dilate) {
    std::vector<uint8_t> out = in;
    for (int y = k; y < H - k; ++y)
      for (int x = k; x < W - k; ++x) {
        int v = in[y * W + x];
        for (int d = -k; d <= k; ++d) {
          const int a = in[(y + d) * W + x], b = in[y * W + x + d];
          v = dilate ? std::max({v, a, b}) : std::min({v, a, b});
        }
        out[y * W + x] = static_cast<uint8_t>(v);
      }
    return out;
  };
  struct Size {
    int k, W, H;
  } sizes[] = {{1, 23, 17}, {2, 23, 17}, {3, 23, 17}, {3, 7, 20}, {3, 20, 7}, {1, 3, 3}};
  for (auto [k, W, H] : sizes) {
    OwnedMask m(W, H);
    uint32_t s = 12345u + static_cast<uint32_t>(k);
    for (auto& b : m.bytes) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
    const std::vector<uint8_t> expected = pass(pass(m.bytes, W, H, k, true), W, H, k, false);
    ASSERT_EQ(LIB(vfvideomskd_MaskClose_Cross)(nullptr, &m.m, k), 0);
    EXPECT_EQ(m.bytes, expected) << "k " << k << ", " << W << " x " << H;
  }
  // Too small for the arm: unchanged.
  OwnedMask small(6, 20, 9);
  small.at(3, 10) = 0;
  const std::vector<uint8_t> before = small.bytes;
  ASSERT_EQ(LIB(vfvideomskd_MaskClose_Cross)(nullptr, &small.m, 3), 0);
  EXPECT_EQ(small.bytes, before);
  EXPECT_EQ(LIB(vfvideomskd_MaskClose_Cross)(nullptr, nullptr, 1), VMSK_ERR_BAD_VALUE);
}

// Both colour distances over a table of differences (the squares in 32 bits, the
// luma term shifted).
TEST(FmaskOldMask, ColourDistancesTable) {
  struct Row {
    int y, u, v, yc, uc, vc;
  } rows[] = {{0, 0, 0, 0, 0, 0}, {255, 0, 0, 0, 0, 0}, {0, 255, 0, 0, 0, 0}, {0, 0, 255, 0, 0, 0},
              {31, 5, 7, 0, 0, 0}, {32, 0, 0, 0, 0, 0}, {7, 200, 13, 90, 100, 250}, {128, 128, 128, 127, 129, 126}};
  for (const Row& r : rows) {
    const int dy = r.y - r.yc, du = r.u - r.uc, dv = r.v - r.vc;
    const uint32_t colour = static_cast<uint32_t>(r.yc << 16 | r.uc << 8 | r.vc);
    EXPECT_EQ(LIB(_GetDist)(r.y, r.u, r.v, colour), static_cast<uint32_t>(2 * du * du + ((dy * dy) >> 5) + 4 * dv * dv))
        << r.y << "," << r.u << "," << r.v;
    EXPECT_EQ(LIB(_GetDist_Opti)(r.y, r.u, r.v, r.yc, r.uc, r.vc),
              static_cast<uint32_t>(du * du + ((dy * dy) >> 6) + 2 * dv * dv))
        << r.y << "," << r.u << "," << r.v;
  }
}

}  // namespace
