// Centre, spread and boundary radius of a mask region, and the neighbour
// similarity of a colour image: values worked out by hand on small images.
#include <vector>

#include "vmsk_distance.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedImg;

namespace {

// The outline of a 9 x 9 square centred on (5, 5) (pixels with
// max(|dx|, |dy|) = 4), 32 pixels, each with an inner neighbour outside it.
void Outline(OwnedImg& m, uint8_t v) {
  for (int y = 1; y <= 9; ++y)
    for (int x = 1; x <= 9; ++x)
      if (x == 1 || x == 9 || y == 1 || y == 9) m.at(x, y) = v;
}

TEST(VmskCentre, ScaleIsTheRootMeanSquareDistanceFromTheIntegerCentre) {
  struct Case {
    const char* what;
    std::vector<Point> pts;
    Point centre;
    int32_t scale;
  };
  const Case cases[] = {
      {"single pixel", {{3, 4}}, {3, 4}, 0},
      {"four at distance 3", {{2, 5}, {8, 5}, {5, 2}, {5, 8}}, {5, 5}, 3},
      // Centre (4 / 3, 4 / 3) = (1, 1); squares 2, 10, 10: 22 / 3 = 7, root 2.
      {"truncated centre", {{0, 0}, {4, 0}, {0, 4}}, {1, 1}, 2},
  };
  for (const Case& c : cases) {
    OwnedImg m(12, 12);
    m.at(11, 11) = 128;  // another value: not counted
    for (const Point& p : c.pts) m.at(p.x, p.y) = 255;
    Point centre{};
    int32_t scale = -7;
    ASSERT_EQ(LIB(vfvideomskd_CalcuCentrScale)(m.get(), &centre, &scale, 255), 0) << c.what;
    EXPECT_EQ(centre.x, c.centre.x) << c.what;
    EXPECT_EQ(centre.y, c.centre.y) << c.what;
    EXPECT_EQ(scale, c.scale) << c.what;
  }
  // The outline: squares sum to 688, 688 / 32 = 21, root 4.
  OwnedImg o(11, 11);
  Outline(o, 9);
  Point centre{};
  int32_t scale = -7;
  ASSERT_EQ(LIB(vfvideomskd_CalcuCentrScale)(o.get(), &centre, &scale, 9), 0);
  EXPECT_EQ(centre.x, 5);
  EXPECT_EQ(centre.y, 5);
  EXPECT_EQ(scale, 4);
  // No pixel of the value: centre (-1, -1), scale left alone.
  ASSERT_EQ(LIB(vfvideomskd_CalcuCentrScale)(o.get(), &centre, &scale, 255), 0);
  EXPECT_EQ(centre.x, -1);
  EXPECT_EQ(centre.y, -1);
  EXPECT_EQ(scale, 4);
  EXPECT_EQ(LIB(vfvideomskd_CalcuCentrScale)(o.get(), &centre, nullptr, 9), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_CalcuCentrScale)(nullptr, &centre, &scale, 9), VMSK_ERR_NULL);
  OwnedImg colour(11, 11, 8, 3);
  colour.img.rowBytes = 11;  // rows shorter than the pixels
  EXPECT_EQ(LIB(vfvideomskd_CalcuCentrScale)(colour.get(), &centre, &scale, 9), VMSK_ERR_BAD_VALUE);
}

TEST(VmskCentre, RadiusSumsBoundaryRootsOverTheWholeArea) {
  // Outline: roots 4, 4, 4, 4, 4, 5, 5, 5, 5 along each full side and
  // 4, 4, 4, 4, 4, 5, 5 down the rest of each other side: 140 / 32 = 4.
  OwnedImg o(11, 11);
  Outline(o, 255);
  Point centre{};
  int32_t radius = -7;
  ASSERT_EQ(LIB(vfvideomskd_CalcuCentrRadius)(o.get(), &centre, &radius, 255), 0);
  EXPECT_EQ(centre.x, 5);
  EXPECT_EQ(centre.y, 5);
  EXPECT_EQ(radius, 4);
  // A filled disc of radius 5: boundary roots over the whole area give 1.
  OwnedImg disc(21, 21);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x)
      if ((x - 10) * (x - 10) + (y - 10) * (y - 10) <= 25) disc.at(x, y) = 255;
  ASSERT_EQ(LIB(vfvideomskd_CalcuCentrRadius)(disc.get(), &centre, &radius, 255), 0);
  EXPECT_EQ(centre.x, 10);
  EXPECT_EQ(radius, 1);
  // A full 9 x 3 image: rows 0 and 2 and the two end pixels of row 1 are on
  // the border. Roots 4, 3, 2, 1, 1, 1, 2, 3, 4 per outer row (21) and 4 at
  // each end of row 1: 50 / 27 = 1. With the middle row left out the area
  // is 18 and every pixel is on the border: 42 / 18 = 2.
  OwnedImg full(9, 3);
  for (auto& p : full.bytes) p = 255;
  ASSERT_EQ(LIB(vfvideomskd_CalcuCentrRadius)(full.get(), &centre, &radius, 255), 0);
  EXPECT_EQ(centre.x, 4);
  EXPECT_EQ(centre.y, 1);
  EXPECT_EQ(radius, 1);
  for (int x = 0; x < 9; ++x) full.at(x, 1) = 0;
  ASSERT_EQ(LIB(vfvideomskd_CalcuCentrRadius)(full.get(), &centre, &radius, 255), 0);
  EXPECT_EQ(radius, 2);
  // Two rows of nine, x 1 .. 9, y 4 .. 5: every pixel has an outside
  // neighbour above or below. Centre (5, 4); roots 20 on row 4, 21 on row 5:
  // 41 / 18 = 2.
  OwnedImg flat(12, 12);
  for (int y = 4; y <= 5; ++y)
    for (int x = 1; x <= 9; ++x) flat.at(x, y) = 255;
  ASSERT_EQ(LIB(vfvideomskd_CalcuCentrRadius)(flat.get(), &centre, &radius, 255), 0);
  EXPECT_EQ(centre.x, 5);
  EXPECT_EQ(centre.y, 4);
  EXPECT_EQ(radius, 2);
  OwnedImg dot(5, 5);
  dot.at(2, 2) = 255;
  ASSERT_EQ(LIB(vfvideomskd_CalcuCentrRadius)(dot.get(), &centre, &radius, 255), 0);
  EXPECT_EQ(radius, 0);
  ASSERT_EQ(LIB(vfvideomskd_CalcuCentrRadius)(dot.get(), &centre, &radius, 7), 0);
  EXPECT_EQ(centre.x, -1);
  EXPECT_EQ(centre.y, -1);
  EXPECT_EQ(radius, 0);
  EXPECT_EQ(LIB(vfvideomskd_CalcuCentrRadius)(dot.get(), nullptr, &radius, 255), VMSK_ERR_NULL);
}

TEST(VmskGradient, SimilarityToUpLeftUpUpRightAndRightNeighbours) {
  OwnedImg img(4, 2, 8, 3), out(4, 2, 32, 4);
  const uint8_t px[2][4][3] = {{{0, 0, 0}, {1, 0, 0}, {1, 3, 1}, {0, 0, 3}},
                               {{0, 0, 0}, {1, 1, 1}, {1, 1, 4}, {5, 5, 5}}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      for (int k = 0; k < 3; ++k) img.at(x, y, k) = px[y][x][k];
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 16; ++i) out.at32(i, y) = -7;
  ASSERT_EQ(LIB(vfvideomskd_Get_Gradient)(img.get(), out.get()), 0);
  // (1, 1): squared differences 3, 2, 4, 9; (2, 1): 17, 13, 3, 33.
  const int32_t want1[4] = {510, 680, 408, 204}, want2[4] = {113, 145, 510, 60};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(out.at32(4 * 1 + k, 1), want1[k]) << k;
    EXPECT_EQ(out.at32(4 * 2 + k, 1), want2[k]) << k;
    EXPECT_EQ(out.at32(4 * 0 + k, 1), -7) << k;  // first and last columns
    EXPECT_EQ(out.at32(4 * 3 + k, 1), -7) << k;
    EXPECT_EQ(out.at32(4 * 1 + k, 0), -7) << k;  // first row
  }
  OwnedImg three(4, 2, 32, 3), grey(4, 2);
  EXPECT_EQ(LIB(vfvideomskd_Get_Gradient)(img.get(), three.get()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Get_Gradient)(grey.get(), out.get()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Get_Gradient)(nullptr, out.get()), VMSK_ERR_BAD_VALUE);
}

TEST(VmskCentre, NinetyFivePointsClampOnlyAtOrPastTheEdges) {
  std::vector<Point> pts(95, Point{10, 10});
  pts[19] = Point{1, 1};      // output 1: kept
  pts[24] = Point{639, 479};  // output 2: the last column and row, kept
  pts[45] = Point{640, 0};    // output 3
  pts[67] = Point{3, 7}, pts[70] = Point{-8, 12};  // output 15: (-2, 9) clamped to (0, 9)
  std::vector<Point> out(16);
  ASSERT_EQ(LIB(vfvideomskd_Trans95ptsTo16pts)(pts.data(), out.data(), 640, 480), 0);
  const std::vector<int> got = {out[1].x, out[1].y, out[2].x, out[2].y, out[3].x, out[3].y, out[15].x, out[15].y};
  EXPECT_EQ(got, (std::vector<int>{1, 1, 639, 479, 639, 0, 0, 9}));
  // Every output from its input point: point i at (i, 2 i).
  for (int i = 0; i < 95; ++i) pts[i] = Point{i, 2 * i};
  ASSERT_EQ(LIB(vfvideomskd_Trans95ptsTo16pts)(pts.data(), out.data(), 640, 480), 0);
  const int from[15] = {39, 19, 24, 45, 51, 29, 34, 57, 75, 78, 81, 84, 3, 15, 9};
  for (int k = 0; k < 15; ++k) {
    EXPECT_EQ(out[k].x, from[k]) << k;
    EXPECT_EQ(out[k].y, 2 * from[k]) << k;
  }
  EXPECT_EQ(out[15].x, 68);   // (67 + 70) / 2
  EXPECT_EQ(out[15].y, 137);  // (134 + 140) / 2
  EXPECT_EQ(LIB(vfvideomskd_Trans95ptsTo16pts)(nullptr, out.data(), 640, 480), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_Trans95ptsTo16pts)(pts.data(), nullptr, 640, 480), VMSK_ERR_NULL);
  // A one-pixel-wide image: every x is 0.
  ASSERT_EQ(LIB(vfvideomskd_Trans95ptsTo16pts)(pts.data(), out.data(), 1, 480), 0);
  EXPECT_EQ(out[2].x, 0);
  EXPECT_EQ(out[1].x, 0);
}

}  // namespace
