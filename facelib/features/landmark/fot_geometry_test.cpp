#include "fot_geometry.h"

#include <math.h>
#include <string.h>

#include <array>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "fot_shape.h"
#include "fot_test_support.h"
#include "fot_tracker.h"

namespace {

struct ImageDeleter {
  void operator()(FotImage* im) const { ReleaseImage(nullptr, im); }
};
using Image = std::unique_ptr<FotImage, ImageDeleter>;

TEST(FotGeometry, CropFollowsTheDetectorRule) {
  Image gray(CreateImage(nullptr, 200, 200, FOT_IMAGE_U8));
  std::vector<uint8_t> luma(1000 * 800, 100);
  FotFrame frame{0x701, luma.data(), 1000, 800, 1000};
  struct Case {
    int32_t left, top, w, h, code, tracking;
    int32_t crop[3];
    int32_t bounds[4];
  };
  // The covered part ends at min(floor(scale x min(frame side - corner, side) + 0.5), 200);
  // the bounds hold it less 2.
  const Case cases[] = {
      {300, 300, 100, 120, 1, 0, {272, 274, 176}, {0, 0, 198, 198}},  // e = 28, top − 25.2
      {300, 300, 100, 120, 2, 0, {274, 272, 176}, {0, 0, 198, 198}},
      {300, 300, 100, 120, 3, 0, {269, 272, 176}, {0, 0, 198, 198}},
      {300, 300, 100, 120, 4, 0, {272, 269, 176}, {0, 0, 198, 198}},
      {300, 300, 100, 120, 1, 1, {300, 300, 110}, {0, 0, 198, 198}},    // a followed crop is used as given
      {-50, -30, 100, 100, 1, 1, {-50, -30, 100}, {100, 60, 198, 198}},  // floor(scale · overhang)
      {950, 760, 100, 100, 1, 1, {950, 760, 100}, {0, 0, 98, 78}},  // 2 x 50 + 0.5 and 2 x 40 + 0.5
  };
  for (const Case& c : cases) {
    int32_t crop[4], bounds[4] = {-1, -1, -1, -1};
    float scale = 0;
    ASSERT_EQ(norm_face(gray.get(), &frame, c.left, c.top, c.w, c.h, 200, crop, &scale, c.tracking, c.code, bounds), 0);
    EXPECT_EQ(crop[0], c.crop[0]) << c.code;
    EXPECT_EQ(crop[1], c.crop[1]) << c.code;
    EXPECT_EQ(crop[2], c.crop[2]);
    EXPECT_EQ(crop[3], c.crop[2]);
    EXPECT_FLOAT_EQ(scale, 200.0f / float(c.crop[2]));
    EXPECT_EQ(bounds[0], c.bounds[0]);
    EXPECT_EQ(bounds[1], c.bounds[1]);
    EXPECT_EQ(bounds[2], c.bounds[2]) << c.left;
    EXPECT_EQ(bounds[3], c.bounds[3]) << c.top;
    const auto* g = static_cast<uint8_t*>(gray->data);
    if (c.bounds[0] > 0) {
      EXPECT_EQ(g[50 * 200 + c.bounds[0] - 1], 0);  // uncovered part stays 0
      EXPECT_EQ(g[80 * 200 + c.bounds[0] + 2], 100);
    }
    if (c.bounds[3] == 198) {
      // The last covered row and column are filled, the ones after them not.
      EXPECT_EQ(g[198 * 200 + 198], 100) << c.left;
      EXPECT_EQ(g[199 * 200 + 198], 0) << c.left;
      EXPECT_EQ(g[198 * 200 + 199], 0) << c.left;
    }
  }
  int32_t crop[4] = {1, 2, 3, 4}, bounds[4];
  float scale = 0;
  EXPECT_EQ(norm_face(gray.get(), &frame, 10, 10, 0, 0, 200, crop, &scale, 1, 1, bounds), FOT_ZERO_CROP);
  EXPECT_EQ(crop[0], 1);
  frame.format = 0x999;
  EXPECT_EQ(norm_face(gray.get(), &frame, 10, 10, 50, 50, 200, crop, &scale, 1, 1, bounds), 7);
  EXPECT_EQ(crop[2], 50);
  // Missing arguments: 7 as well.
  frame.format = 0x701;
  EXPECT_EQ(norm_face(gray.get(), &frame, 10, 10, 50, 50, 200, nullptr, &scale, 1, 1, bounds), 7);
  EXPECT_EQ(norm_face(gray.get(), &frame, 10, 10, 50, 50, 200, crop, nullptr, 1, 1, bounds), 7);
  EXPECT_EQ(norm_face(gray.get(), nullptr, 10, 10, 50, 50, 200, crop, &scale, 1, 1, bounds), 7);
  EXPECT_EQ(norm_face_plan(gray.get(), &frame, 10, 10, 50, 50, crop, &scale, 1, 1, bounds, nullptr), 7);
}

TEST(FotGeometry, TurnsFitsAndBounds) {
  Image a(CreateImage(nullptr, 5, 5, 0)), b(CreateImage(nullptr, 5, 5, 0)), c(CreateImage(nullptr, 5, 5, 0));
  for (int i = 0; i < 25; ++i) static_cast<uint8_t*>(a->data)[i] = uint8_t(i * 7);
  for (auto [first, second] : {std::pair{4, 4}, std::pair{2, 3}, std::pair{3, 2}}) {
    rota_img(b.get(), a.get(), first);
    EXPECT_NE(memcmp(a->data, b->data, 25), 0);
    rota_img(c.get(), b.get(), second);
    EXPECT_EQ(memcmp(a->data, c->data, 25), 0) << first << " then " << second;
  }
  // get_rect(ref, ref) is the reference square itself.
  int32_t box[4] = {-1, -1, -1, -1};
  ASSERT_EQ(get_rect(kFotMeanShape39, kFotMeanShape39, 39, 200, 200, box), 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{0, 0, 200, 200}));
  EXPECT_EQ(get_rect(kFotMeanShape39, kFotMeanShape39, 3, 200, 200, box), -1);

  // The similarity fit agrees with double-precision least squares on non-negative
  // integer points (the fit rounds by truncate(v + 0.5)).
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(0, 300);
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<float> A(2 * 12), B(2 * 12);
    for (float& v : B) v = float(coord(rng));
    for (int i = 0; i < 12; ++i) {
      A[2 * i] = float(int(0.8 * B[2 * i] - 0.3 * B[2 * i + 1] + 100 + coord(rng) % 7));
      A[2 * i + 1] = float(int(0.3 * B[2 * i] + 0.8 * B[2 * i + 1] + 20 + coord(rng) % 5));
    }
    float p[4];
    GetAffine4Param_fot(A.data(), B.data(), nullptr, nullptr, p, 0, 11);
    // Normal equations of [x −y 1 0; y x 0 1]·(a b tx ty) = (xA, yA).
    double M[4][5] = {};
    for (int i = 0; i < 12; ++i) {
      const double x = B[2 * i], y = B[2 * i + 1];
      const double rows[2][5] = {{x, -y, 1, 0, A[2 * i]}, {y, x, 0, 1, A[2 * i + 1]}};
      for (const auto& r : rows)
        for (int j = 0; j < 4; ++j)
          for (int k = 0; k < 5; ++k) M[j][k] += r[j] * r[k];
    }
    for (int j = 0; j < 4; ++j) {
      for (int k = j + 1; k < 4; ++k) {
        const double f = M[k][j] / M[j][j];
        for (int l = j; l < 5; ++l) M[k][l] -= f * M[j][l];
      }
    }
    double x[4];
    for (int j = 3; j >= 0; --j) {
      double s = M[j][4];
      for (int k = j + 1; k < 4; ++k) s -= M[j][k] * x[k];
      x[j] = s / M[j][j];
    }
    EXPECT_NEAR(p[0], x[0], 1e-4);
    EXPECT_NEAR(p[1], x[1], 1e-4);
    EXPECT_NEAR(p[2], x[2], 2e-2);
    EXPECT_NEAR(p[3], x[3], 2e-2);
  }

  float level[78];
  memcpy(level, kFotMeanShape39, sizeof(level));
  for (int i = 7; i < 23; ++i) level[2 * i + 1] = 70.0f;
  float angle = 1;
  EXPECT_EQ(get_rotagl(level, 39, &angle), 0);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_EQ(get_rotagl(kFotMeanShape5, 5, &angle), 0);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_EQ(get_rotagl(nullptr, 5, &angle), -1);
  EXPECT_EQ(get_shape_bound(level, 2, box), 1);
}

// The roll groups of every point count: the left group's points around (10, 30), the
// right group's around (50, 34), every other point far off, so a group that starts or
// ends one point early or late changes the angle.
TEST(FotGeometry, RollGroupsOfEveryPointCount) {
  struct Row {
    int32_t n, left, right, count;
  };
  const Row rows[] = {{10, 0, 2, 2},  {16, 0, 4, 4},  {21, 5, 9, 4},  {24, 0, 4, 4},   {27, 3, 11, 8},
                      {31, 3, 11, 8}, {35, 3, 11, 8}, {37, 3, 11, 8}, {39, 7, 15, 8}, {76, 20, 32, 12}};
  for (const Row& r : rows) {
    std::vector<float> shape(2 * r.n, 0.0f);
    for (int32_t i = 0; i < r.n; ++i) shape[2 * i] = 900.0f + float(i), shape[2 * i + 1] = -700.0f;
    // Points spread within each group, so that trading one point between the groups
    // turns the angle as well.
    double ax = 0, ay = 0, bx = 0, by = 0;
    for (int32_t i = 0; i < r.count; ++i) {
      shape[2 * (r.left + i)] = 10.0f + float(i), shape[2 * (r.left + i) + 1] = 30.0f - float(i % 3);
      shape[2 * (r.right + i)] = 50.0f + float(2 * i), shape[2 * (r.right + i) + 1] = 34.0f + float(i);
      ax += 10 + i, ay += 30 - i % 3, bx += 50 + 2 * i, by += 34 + i;
    }
    float angle = 9.0f;
    ASSERT_EQ(get_rotagl(shape.data(), r.n, &angle), 0) << r.n;
    EXPECT_FLOAT_EQ(angle, float(atan2(by - ay, bx - ax))) << r.n;
  }
  std::vector<float> any(2 * 40, 3.0f);
  for (int32_t i = 0; i < 40; ++i) any[2 * i] = float(i * i);
  for (int32_t n : {1, 5, 11, 38, 40}) {
    float angle = 9.0f;
    EXPECT_EQ(get_rotagl(any.data(), n, &angle), 0) << n;
    EXPECT_EQ(angle, 0.0f) << n;
  }
  float angle = 9.0f;
  EXPECT_EQ(get_rotagl(any.data(), 0, &angle), -1);
  EXPECT_EQ(angle, 0.0f);
  angle = 9.0f;
  EXPECT_EQ(get_rotagl(nullptr, 10, &angle), -1);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_EQ(get_rotagl(any.data(), 10, nullptr), -2);
  EXPECT_EQ(get_rotagl(nullptr, 10, nullptr), -1);
}

// Rotation matrix about the centre, shapes through a matrix and quarter turns, and the
// point scaling helpers.
TEST(FotGeometry, MatricesTurnsAndPointHelpers) {
  float m[6] = {};
  ASSERT_EQ(get_rotamat(0.3f, 200, 100, m), 0);
  const float c = float(cos(double(0.3f))), sn = float(sin(double(0.3f)));
  const float want[6] = {c, -sn, (200.0f - c * 200.0f + sn * 100.0f) / 2.0f, sn, c, (100.0f - c * 100.0f - sn * 200.0f) / 2.0f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m[i], want[i]) << i;
  // The centre stays where it is.
  float centre[2] = {100.0f, 50.0f};
  ASSERT_EQ(affine_shape(centre, centre, 1, m), 0);
  EXPECT_NEAR(centre[0], 100.0f, 1e-4);
  EXPECT_NEAR(centre[1], 50.0f, 1e-4);
  EXPECT_EQ(get_rotamat(0.3f, 200, 100, nullptr), -1);

  const float mm[6] = {1, 2, 3, 4, 5, 6};
  float pts[4] = {1, 1, 2, -1};
  ASSERT_EQ(affine_shape(pts, pts, 2, mm), 0);  // in place
  EXPECT_EQ(std::vector<float>(pts, pts + 4), (std::vector<float>{6, 15, 3, 9}));
  EXPECT_EQ(affine_shape(pts, pts, 0, mm), -1);
  EXPECT_EQ(affine_shape(pts, nullptr, 2, mm), -1);
  EXPECT_EQ(affine_shape(nullptr, pts, 2, mm), -1);
  EXPECT_EQ(affine_shape(pts, pts, 2, nullptr), -1);
  EXPECT_EQ(pts[0], 6);

  // Quarter turns in a 100 x 80 square: (10, 30) and (60, 5).
  struct Turn {
    int32_t code;
    std::vector<float> want;
  };
  const Turn turns[] = {{2, {30, 90, 5, 40}}, {3, {50, 10, 75, 60}}, {4, {90, 50, 40, 75}},
                        {1, {-1, -1, -1, -1}}, {5, {-1, -1, -1, -1}}};
  for (const Turn& t : turns) {
    const float src[4] = {10, 30, 60, 5};
    float dst[4] = {-1, -1, -1, -1};
    EXPECT_EQ(rota_shape(dst, src, 2, 100, 80, t.code), 0);
    EXPECT_EQ(std::vector<float>(dst, dst + 4), t.want) << t.code;
  }
  float one[2] = {10, 30};
  EXPECT_EQ(rota_shape(one, one, 1, 100, 80, 2), 0);  // in place
  EXPECT_EQ(one[0], 30);
  EXPECT_EQ(one[1], 90);
  EXPECT_EQ(rota_shape(one, one, 0, 100, 80, 2), 5);
  EXPECT_EQ(rota_shape(nullptr, one, 1, 100, 80, 2), 5);
  EXPECT_EQ(rota_shape(one, nullptr, 1, 100, 80, 2), 5);
  EXPECT_EQ(one[0], 30);

  // dst = src / scale + origin, and back: (src - origin) x scale.
  const float a[4] = {10, 20, -4, 6};
  float b[4] = {}, back[4] = {};
  ASSERT_EQ(norm_points(a, b, 2, 3.0f, 4.0f, 2.0f), 0);
  EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{8, 14, 1, 7}));
  ASSERT_EQ(norm_pointsback(b, back, 2, 3.0f, 4.0f, 2.0f), 0);
  EXPECT_EQ(std::vector<float>(back, back + 4), (std::vector<float>{10, 20, -4, 6}));
  EXPECT_EQ(norm_points(a, b, 0, 3.0f, 4.0f, 2.0f), 1);
  EXPECT_EQ(norm_points(nullptr, b, 2, 3.0f, 4.0f, 2.0f), 1);
  EXPECT_EQ(norm_points(a, nullptr, 2, 3.0f, 4.0f, 2.0f), 1);
  EXPECT_EQ(norm_pointsback(b, back, 0, 3.0f, 4.0f, 2.0f), 1);
  EXPECT_EQ(norm_pointsback(nullptr, back, 2, 3.0f, 4.0f, 2.0f), 1);
  EXPECT_EQ(norm_pointsback(b, nullptr, 2, 3.0f, 4.0f, 2.0f), 1);
  float copy[6] = {7, 7, 7, 7, 7, 7};
  init_points(copy, a, 2);
  EXPECT_EQ(std::vector<float>(copy, copy + 6), (std::vector<float>{10, 20, -4, 6, 7, 7}));
  init_points(copy, b, 0);
  init_points(copy, nullptr, 2);
  EXPECT_EQ(copy[0], 10);

  // Bounding box: running values truncated; clamping into a rectangle.
  const float shape[8] = {3.7f, -2.5f, 10.2f, 4.9f, -1.5f, 7.0f, 2.0f, 1.0f};
  int32_t box[4] = {9, 9, 9, 9};
  ASSERT_EQ(get_shape_bound(shape, 4, box), 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{-1, -2, 11, 9}));
  ASSERT_EQ(get_shape_bound(shape, 3, box), 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{-1, -2, 11, 9}));
  // The starting values show for points beyond them.
  const float far[6] = {70000.0f, 70000.0f, 70000.0f, 70000.0f, 70000.0f, 70000.0f};
  ASSERT_EQ(get_shape_bound(far, 3, box), 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{65535, 65535, 4465, 4465}));
  const float low[6] = {-2000000.0f, -70000.0f, -2000000.0f, -70000.0f, -2000000.0f, -70000.0f};
  ASSERT_EQ(get_shape_bound(low, 3, box), 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{-2000000, -70000, 951425, 4465}));
  EXPECT_EQ(get_shape_bound(shape, 2, box), 1);
  EXPECT_EQ(get_shape_bound(nullptr, 4, box), 1);
  EXPECT_EQ(get_shape_bound(shape, 4, nullptr), 1);
  int32_t ip[6] = {-5, 3, 50, 200, 7, -1};
  ASSERT_EQ(bound_output(ip, 3, 0, 0, 39, 99), 0);
  EXPECT_EQ(std::vector<int32_t>(ip, ip + 6), (std::vector<int32_t>{0, 3, 39, 99, 7, 0}));
  EXPECT_EQ(bound_output(ip, 0, 0, 0, 1, 1), 1);
  EXPECT_EQ(bound_output(nullptr, 3, 0, 0, 1, 1), 1);
}

// A 3-byte frame is cropped through its grey (117 B + 601 G + 306 R) >> 10 of each of
// the nine pixels averaged.
TEST(FotGeometry, CropOfAThreeByteFrame) {
  Image gray(CreateImage(nullptr, 100, 100, FOT_IMAGE_U8));
  std::vector<uint8_t> bgr(size_t(300) * 200 * 3);
  for (size_t i = 0; i < bgr.size(); i += 3) bgr[i] = 10, bgr[i + 1] = 200, bgr[i + 2] = 50;
  FotFrame frame{0x201, bgr.data(), 300, 200, 900};
  int32_t crop[4], bounds[4];
  float scale = 0;
  ASSERT_EQ(norm_face(gray.get(), &frame, 50, 50, 100, 100, 100, crop, &scale, 1, 1, bounds), 0);
  const auto* g = static_cast<uint8_t*>(gray->data);
  EXPECT_EQ(g[40 * 100 + 60], (117 * 10 + 601 * 200 + 306 * 50) >> 10);
}

// The point weights of 21, 24 and 27 points. Each weight group of the reference is
// centred on (50, 50) and one group of the shape is moved 100 (75) to the right, so the
// fit has scale 1 and moves the square by the weighted mean of the moves.
TEST(FotGeometry, CropSquareWeightsByPointCount) {
  const std::vector<std::array<float, 2>> grid16 = {{35, 35}, {45, 35}, {55, 35}, {65, 35}, {35, 45}, {45, 45},
                                                    {55, 45}, {65, 45}, {35, 55}, {45, 55}, {55, 55}, {65, 55},
                                                    {35, 65}, {45, 65}, {55, 65}, {65, 65}};
  const std::vector<std::array<float, 2>> plus5 = {{50, 50}, {40, 50}, {60, 50}, {50, 40}, {50, 60}};
  const std::vector<std::array<float, 2>> bar8 = {{35, 45}, {45, 45}, {55, 45}, {65, 45},
                                                  {35, 55}, {45, 55}, {55, 55}, {65, 55}};
  const std::vector<std::array<float, 2>> three = {{50, 50}, {40, 50}, {60, 50}};
  const std::vector<std::array<float, 2>> garbage = {{500, -300}, {-200, 400}, {300, 300}};
  struct Group {
    std::vector<std::array<float, 2>> pts;
    float move;
  };
  struct Row {
    int32_t n;
    std::vector<Group> groups;  // in point order
    int32_t x;
  };
  const Row rows[] = {
      {21, {{plus5, 0}, {grid16, 100}}, 86},                  // 3200 / 37 = 86.5
      {24, {{bar8, 75}, {grid16, 0}}, 37},                    // 1200 / 32 = 37.5
      {27, {{garbage, 0}, {grid16, 0}, {three, 0}, {plus5, 100}}, 34},  // 1000 / 29 = 34.5
      {25, {{plus5, 0}, {grid16, 90}, {{{50, 50}, {50, 50}, {50, 50}, {50, 50}}, 0}}, 57},  // 1440 / 25, no weights
  };
  for (const Row& r : rows) {
    std::vector<float> ref, shape;
    for (const Group& g : r.groups)
      for (const auto& p : g.pts) {
        ref.push_back(p[0]), ref.push_back(p[1]);
        shape.push_back(p[0] + g.move), shape.push_back(p[1]);
      }
    ASSERT_EQ(int32_t(ref.size()), 2 * r.n);
    int32_t box[4] = {-1, -1, -1, -1};
    ASSERT_EQ(get_rect(shape.data(), ref.data(), r.n, 100, 100, box), 0) << r.n;
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{r.x, 0, 100, 100})) << r.n;
  }
}

// Frames whose rows the crop may walk: sides 1 to 16384 for every format, and for a
// readable one a pitch of at least the row's bytes and pitch x rows within 2^31 - 1.
TEST(FotGeometry, FrameRowsFit) {
  uint8_t px[4] = {};
  struct Row {
    uint32_t format;
    int32_t w, h, pitch;
    bool fits;
  };
  const Row rows[] = {
      {0x701, 1, 1, 1, true},          {0x701, 0, 1, 1, false},         {0x701, 1, 0, 1, false},
      {0x701, 16384, 2, 16384, true},  {0x701, 16385, 2, 16385, false}, {0x701, 2, 16384, 2, true},
      {0x701, 2, 16385, 2, false},     {0x701, 100, 10, 99, false},     {0x701, 100, 10, 100, true},
      {0x999, 100, 10, 1, true},       {0x999, 16385, 10, 1, false},    {0x999, 0, 10, 1, false},
      {0x201, 100, 10, 300, true},     {0x201, 100, 10, 299, false},
      {0x701, 16384, 16384, 131072, true},  // 2^31 exactly is past the limit
  };
  for (const Row& r : rows) {
    const FotFrame frame{r.format, px, r.w, r.h, r.pitch};
    EXPECT_EQ(frame_rows_fit(&frame), r.fits && !(int64_t(r.pitch) * r.h > INT32_MAX))
        << std::hex << r.format << std::dec << " " << r.w << "x" << r.h << " pitch " << r.pitch;
  }
  const FotFrame big{0x701, px, 16384, 16384, 131071};
  EXPECT_TRUE(frame_rows_fit(&big));  // 131071 x 16384 = 2^31 - 16384
  const FotFrame over{0x701, px, 16384, 16384, 131072};
  EXPECT_FALSE(frame_rows_fit(&over));
}

// Quarter turns of a square image pixel by pixel; other codes and sizes write nothing.
TEST(FotGeometry, ImageQuarterTurns) {
  Image src(CreateImage(nullptr, 3, 3, 0)), dst(CreateImage(nullptr, 3, 3, 0)), wide(CreateImage(nullptr, 4, 3, 0));
  for (int i = 0; i < 9; ++i) static_cast<uint8_t*>(src->data)[i] = uint8_t(i + 1);
  struct Row {
    int32_t code;
    std::vector<uint8_t> want;
  };
  const Row rows[] = {{2, {7, 4, 1, 8, 5, 2, 9, 6, 3}},
                      {3, {3, 6, 9, 2, 5, 8, 1, 4, 7}},
                      {4, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
                      {1, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
                      {5, {0, 0, 0, 0, 0, 0, 0, 0, 0}}};
  for (const Row& r : rows) {
    memset(dst->data, 0, 9);
    EXPECT_EQ(rota_img(dst.get(), src.get(), r.code), 0);
    const uint8_t* d = static_cast<const uint8_t*>(dst->data);
    EXPECT_EQ(std::vector<uint8_t>(d, d + 9), r.want) << r.code;
  }
  memset(wide->data, 0, 12);
  EXPECT_EQ(rota_img(wide.get(), src.get(), 2), 0);
  EXPECT_EQ(rota_img(dst.get(), wide.get(), 2), 0);
  EXPECT_EQ(static_cast<const uint8_t*>(wide->data)[0], 0);
  EXPECT_EQ(rota_img(nullptr, src.get(), 2), 0);
}

// Resampling in 16.16: the identity reads the mean of each 2 x 2 block (both weights
// 2048 of 4096), half a pixel across weighs the right column three times; positions
// whose block leaves the source are 0. The source box of a span covers every pixel
// its positions read.
TEST(FotGeometry, AffineResamplingAndItsSourceBox) {
  Image src(CreateImage(nullptr, 4, 3, 0)), dst(CreateImage(nullptr, 4, 3, 0));
  const uint8_t px[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  memcpy(src->data, px, 12);
  auto p = [&](int x, int y) { return int(px[y * 4 + x]); };
  const float identity[6] = {1, 0, 0, 0, 1, 0}, half[6] = {1, 0, 0.5f, 0, 1, 0};
  ASSERT_EQ(affine_image(dst.get(), src.get(), identity), 0);
  const uint8_t* d = static_cast<const uint8_t*>(dst->data);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const int want = (x < 3 && y < 2) ? (p(x, y) + p(x + 1, y) + p(x, y + 1) + p(x + 1, y + 1)) / 4 : 0;
      EXPECT_EQ(d[y * 4 + x], want) << x << "," << y;
    }
  ASSERT_EQ(affine_image(dst.get(), src.get(), half), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const int want = (x < 3 && y < 2) ? (p(x, y) + 3 * p(x + 1, y) + p(x, y + 1) + 3 * p(x + 1, y + 1)) / 8 : 0;
      EXPECT_EQ(d[y * 4 + x], want) << x << "," << y;
    }
  // A span writes only its own positions, clipped to the destination.
  memset(dst->data, 1, 12);
  ASSERT_EQ(affine_image_span(dst.get(), src.get(), identity, 1, 9, -3, 1), 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      const int want = (y == 0 && x >= 1) ? (x < 3 ? (p(x, 0) + p(x + 1, 0) + p(x, 1) + p(x + 1, 1)) / 4 : 0) : 1;
      EXPECT_EQ(d[y * 4 + x], want) << x << "," << y;
    }
  EXPECT_EQ(affine_image(dst.get(), src.get(), nullptr), -1);
  EXPECT_EQ(affine_image(nullptr, src.get(), identity), -1);
  EXPECT_EQ(affine_image(dst.get(), nullptr, identity), -1);
  EXPECT_EQ(affine_image_span(dst.get(), src.get(), nullptr, 0, 4, 0, 3), -1);

  struct Box {
    float m[6];
    int32_t want[4];
  };
  const Box boxes[] = {
      {{1, 0, 0, 0, 1, 0}, {2, 6, 1, 5}},
      {{1, 0, -0.5f, 0, 1, 0}, {1, 5, 1, 5}},
      {{1, 0, 0, 0, 1, 2.25f}, {2, 6, 3, 7}},
      {{0, -1, 10, 1, 0, 0}, {7, 11, 2, 6}},  // (x, y) reads (10 - y, x)
  };
  for (const Box& b : boxes) {
    int32_t box[4] = {};
    affine_image_source(b.m, 2, 5, 1, 4, box);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), std::vector<int32_t>(b.want, b.want + 4))
        << b.m[0] << " " << b.m[1] << " " << b.m[2] << " " << b.m[5];
  }
}

// A turned and shifted resampling of a textured 80 x 60 image against the 16.16
// rule written out: a = trunc(m0 x 65536), b = trunc(-m1 x 65536), the source
// position, its weights (shift 5) and the bilinear sum shifted by 24.
TEST(FotGeometry, TurnedResamplingFollowsTheFixedPointRule) {
  const int32_t W = 80, H = 60;
  Image src(CreateImage(nullptr, W, H, 0)), dst(CreateImage(nullptr, W, H, 0));
  uint8_t* s = static_cast<uint8_t*>(src->data);
  for (uint32_t seed = 11; seed < 15; ++seed) {  // the textures' seeds, fixed before the run
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    for (int32_t i = 0; i < W * H; ++i) s[i] = uint8_t(rng());
    for (const float angle : {0.1f, -0.35f}) {
      float m[6];
      ASSERT_EQ(get_rotamat(angle, W, H, m), 0);
      m[2] += 0.3f, m[5] -= 1.7f;
      ASSERT_EQ(affine_image(dst.get(), src.get(), m), 0);
      const int64_t a = int64_t(m[0] * 65536.0f), b = int64_t(-m[1] * 65536.0f), tx = int64_t(m[2] * 65536.0f),
                    ty = int64_t(m[5] * 65536.0f);
      const uint8_t* d = static_cast<const uint8_t*>(dst->data);
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          const int64_t u = tx + a * x - b * y, v = ty + b * x + a * y, ix = u >> 16, iy = v >> 16;
          int32_t want = 0;
          if (ix >= 0 && iy >= 0 && ix < W - 1 && iy < H - 1) {
            const int64_t wx = (ix * 65536 - u + 65536) >> 5, wy = (iy * 65536 - v + 65536) >> 5;
            const uint8_t* p = s + iy * W + ix;
            const int64_t top = wx * p[0] + (4096 - wx) * p[1], bottom = wx * p[W] + (4096 - wx) * p[W + 1];
            want = int32_t((wy * top + (4096 - wy) * bottom) >> 24);
          }
          ASSERT_EQ(d[y * W + x], want) << angle << " at " << x << "," << y;
        }
    }
  }
}

// The crop square of a shape that is its reference scaled and moved: a scale within
// 5 % of 1 is taken as 1; the box is centred on the mapped square.
TEST(FotGeometry, CropSquareOfAScaledShape) {
  const float ref[8] = {0, 0, 100, 0, 0, 100, 100, 100};
  struct Row {
    float k, tx, ty;
    std::vector<int32_t> box;
  };
  const Row rows[] = {
      {1.0f, 7, 9, {7, 9, 100, 100}},
      {1.04f, 7, 9, {9, 11, 100, 100}},   // snapped: 104-wide square, a 100 box on its centre
      {2.0f, 10, 20, {10, 20, 200, 200}},
      {0.5f, 10, 20, {10, 20, 50, 50}},
  };
  for (const Row& r : rows) {
    float shape[8];
    for (int i = 0; i < 4; ++i) shape[2 * i] = r.k * ref[2 * i] + r.tx, shape[2 * i + 1] = r.k * ref[2 * i + 1] + r.ty;
    int32_t box[4] = {-1, -1, -1, -1};
    ASSERT_EQ(get_rect(shape, ref, 4, 100, 100, box), 0) << r.k;
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), r.box) << r.k;
  }
  // A rectangle: the width from W, the height from H, both from the square of side W.
  float shape[8];
  for (int i = 0; i < 8; ++i) shape[i] = 2.0f * ref[i];
  int32_t box[4] = {-1, -1, -1, -1};
  ASSERT_EQ(get_rect(shape, ref, 4, 100, 60, box), 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{0, 40, 200, 120}));
  // All points on one spot: no scale, the box is left alone.
  const float spot[8] = {5, 5, 5, 5, 5, 5, 5, 5};
  box[0] = 77;
  EXPECT_EQ(get_rect(spot, ref, 4, 100, 100, box), -1);
  EXPECT_EQ(box[0], 77);
  EXPECT_EQ(get_rect(shape, ref, 4, -1, 100, box), -1);
  EXPECT_EQ(get_rect(shape, ref, 4, 100, -1, box), -1);
  EXPECT_EQ(get_rect(nullptr, ref, 4, 100, 100, box), -1);
  EXPECT_EQ(get_rect(shape, nullptr, 4, 100, 100, box), -1);
  EXPECT_EQ(get_rect(shape, ref, 4, 100, 100, nullptr), -1);
  EXPECT_EQ(box[0], 77);
}

TEST(FotShape, YawFitSmoothingAndLips) {
  // Yaw: the weights read the 24 centred, unit-length points; all points equal gives 0.
  fotmodel::ModelValues m = fotmodel::ZeroModel();
  m.yaw[0] = 1.0f;
  fottest::ScopedModel model(m);
  float pts[48] = {};
  EXPECT_EQ(predict_yaw(pts, 24), 0.0f);
  pts[0] = 1.0f;
  EXPECT_NEAR(predict_yaw(pts, 40), (1.0f - 1.0f / 24) / sqrtf(23.0f / 24), 1e-6);

  // Scales 1.1 and 1.1: only y moves (x reaches its 1.05 limit).
  float shape[10], target[10];
  for (int i = 0; i < 5; ++i) {
    shape[2 * i] = float(10 * i), shape[2 * i + 1] = float(7 * i * i);
    target[2 * i] = 1.1f * shape[2 * i] + 3, target[2 * i + 1] = 1.1f * shape[2 * i + 1] + 2;
  }
  const int32_t w[5] = {1, 1, 1, 1, 1};
  float fitted[10];
  memcpy(fitted, shape, sizeof(fitted));
  ASSERT_EQ(affine_pnts_xy(fitted, target, 5, w), 0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(fitted[2 * i], shape[2 * i]);
    EXPECT_NEAR(fitted[2 * i + 1], target[2 * i + 1], 1e-3);
  }
  const int32_t zero[5] = {};
  EXPECT_EQ(affine_pnts_xy(fitted, target, 5, zero), 1);
  EXPECT_EQ(affine_pnts_xy(fitted, target, 3, w), 1);

  // 39-point smoothing touches only the contour; a 3-pixel x move with f = 1 blends by 0.8.
  float prev[78], cur[78];
  for (int i = 0; i < 78; ++i) prev[i] = float(i), cur[i] = float(i) + 1.0f;
  cur[0] = prev[0] + 3.0f, cur[1] = prev[1];
  float out[78];
  memcpy(out, cur, sizeof(out));
  avg2pnts(prev, cur, 39, out, 1.0f, 1, 0);
  EXPECT_FLOAT_EQ(out[0], 0.8f * prev[0] + 0.2f * cur[0]);
  EXPECT_FLOAT_EQ(out[1], prev[1]);
  EXPECT_EQ(memcmp(out + 14, cur + 14, sizeof(float) * 64), 0);
  memcpy(out, cur, sizeof(out));
  avg2pnts(prev, cur, 39, out, 0.0f, 1, 0);
  EXPECT_EQ(memcmp(out, cur, sizeof(out)), 0);

  // The mean shape's lips are not crossed; a crossed pair takes the upper point.
  float lips[78];
  memcpy(lips, kFotMeanShape39, sizeof(lips));
  check_mouth_pnt(lips, 39);
  EXPECT_EQ(memcmp(lips, kFotMeanShape39, sizeof(lips)), 0);
  lips[2 * 33 + 1] = 140.0f;
  check_mouth_pnt(lips, 39);
  EXPECT_EQ(lips[2 * 37], lips[2 * 33]);
  EXPECT_EQ(lips[2 * 37 + 1], 140.0f);

  int32_t ints[4] = {0, 0, 0, 0};
  EXPECT_EQ(check_pnts_in(ints, 0), 0);
  EXPECT_EQ(check_pnts_in(ints, 2), 0);
  ints[3] = 1;
  EXPECT_EQ(check_pnts_in(ints, 2), 1);
  int32_t src[68], dst[48];
  for (int i = 0; i < 68; ++i) src[i] = i;
  memset(dst, 0x11, sizeof(dst));
  change_pnts(src, dst, 30);
  EXPECT_EQ(dst[0], 0x11111111);
  change_pnts(src, dst, 34);
  EXPECT_EQ(dst[2 * 8], 2 * 16);
  EXPECT_EQ(dst[2 * 23 + 1], 2 * 33 + 1);
}

// The point helpers against their rules: centroid and extent, points from points
// through a coefficient table, the layout subsets, five points to 39 through a
// similarity fit, and the corners of a mapped rectangle in their stated order.
TEST(FotShape, PointHelpers) {
  float centre[2] = {-1, -1}, width = -1, height = -1;
  // A sixth point far away that only n = 6 reaches.
  const float pts[12] = {1, 2, 5, -3, 9, 8, -2, 4, 3, 20, 500, -500};
  ASSERT_EQ(get_pnts_ratio(pts, 5, centre, &width, &height), 0);
  EXPECT_FLOAT_EQ(centre[0], 16.0f / 5);
  EXPECT_FLOAT_EQ(centre[1], 31.0f / 5);
  EXPECT_EQ(width, 11.0f);
  EXPECT_EQ(height, 23.0f);
  ASSERT_EQ(get_pnts_ratio(pts, 4, centre, &width, &height), 0);
  EXPECT_FLOAT_EQ(centre[0], 13.0f / 4);
  EXPECT_EQ(height, 11.0f);
  centre[0] = -1;
  EXPECT_EQ(get_pnts_ratio(pts, 3, centre, &width, &height), -1);
  EXPECT_EQ(get_pnts_ratio(nullptr, 5, centre, &width, &height), -1);
  EXPECT_EQ(get_pnts_ratio(pts, 5, centre, nullptr, &height), -1);
  EXPECT_EQ(centre[0], -1);

  // Two points in, two out: block j holds 2n x-coefficients, then 2n y-coefficients.
  const float src[4] = {2, 3, 5, 7};
  const float c[16] = {1, 0, 0, 1, /**/ 0, 2, 1, 0, /**/ 0.5f, 0.5f, -1, 0, /**/ 0, 0, 0, 3};
  float dst[4] = {};
  ASSERT_EQ(predict_cheek(src, dst, 2, 2, c), 0);
  EXPECT_FLOAT_EQ(dst[0], 9);
  EXPECT_FLOAT_EQ(dst[1], 11);
  EXPECT_FLOAT_EQ(dst[2], -2.5f);
  EXPECT_FLOAT_EQ(dst[3], 21);
  dst[2] = dst[3] = 99;
  ASSERT_EQ(predict_cheek(src, dst, 2, 1, c), 0);  // one output point: the second stays
  EXPECT_FLOAT_EQ(dst[0], 9);
  EXPECT_EQ(dst[2], 99);
  EXPECT_EQ(dst[3], 99);
  ASSERT_EQ(predict_cheek(src, dst, 1, 1, c), 0);  // one input point: 2 x 1 + 3 x 0
  EXPECT_FLOAT_EQ(dst[0], 2);
  float untouched[4] = {7, 7, 7, 7};
  EXPECT_EQ(predict_cheek(src, untouched, 0, 2, c), 1);
  EXPECT_EQ(predict_cheek(src, untouched, 2, 0, c), 1);
  EXPECT_EQ(predict_cheek(src, untouched, 2, 2, nullptr), 1);
  EXPECT_EQ(untouched[0], 7);

  // The 34-to-24 subset, and 24 points copied whole.
  const int32_t subset[24] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 31, 32, 33};
  int32_t from[68], to[50];
  for (int i = 0; i < 68; ++i) from[i] = 1000 + i;
  to[48] = to[49] = -5;  // a 25th point is never written
  ASSERT_EQ(change_pnts(from, to, 34), 0);
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(to[2 * i], from[2 * subset[i]]) << i;
    EXPECT_EQ(to[2 * i + 1], from[2 * subset[i] + 1]) << i;
  }
  ASSERT_EQ(change_pnts(from, to, 24), 0);
  EXPECT_EQ(memcmp(to, from, sizeof(int32_t) * 48), 0);
  EXPECT_EQ(to[48], -5);
  EXPECT_EQ(to[49], -5);
  EXPECT_EQ(change_pnts(nullptr, to, 24), 0);

  // Five points that are the reference scaled by 2 and moved by (10, 20): every shape
  // point lands on 2 p + (10, 20), truncated toward zero.
  const float reference5[10] = {0, 0, 10, 0, 0, 10, 10, 10, 5, 5};
  float shape39[78];
  // Quarters: every mapped value ends in .5, so the truncation is unambiguous.
  for (int i = 0; i < 39; ++i) shape39[2 * i] = -7.25f + 0.5f * float(i), shape39[2 * i + 1] = 3.0f * float(i) - 20.25f;
  int32_t five[80] = {10, 20, 30, 20, 10, 40, 30, 40, 20, 30};
  five[78] = five[79] = -9;  // no 40th point
  ASSERT_EQ(change_large(five, reference5, shape39), 0);
  EXPECT_EQ(five[78], -9);
  EXPECT_EQ(five[79], -9);
  for (int i = 0; i < 39; ++i) {
    EXPECT_EQ(five[2 * i], int32_t(2 * double(shape39[2 * i]) + 10)) << i;
    EXPECT_EQ(five[2 * i + 1], int32_t(2 * double(shape39[2 * i + 1]) + 20)) << i;
  }
  // Point 0 off by (4, 6): the least-squares similarity over all five points (in double
  // precision here), each mapped point within one of it (the fit is single precision,
  // the result truncated).
  int32_t off[78] = {14, 26, 30, 20, 10, 40, 30, 40, 20, 30};
  const double ax[5] = {14, 30, 10, 30, 20}, ay[5] = {26, 20, 40, 40, 30};
  double mxa = 0, mya = 0, mxb = 0, myb = 0;
  for (int i = 0; i < 5; ++i) mxa += ax[i] / 5, mya += ay[i] / 5, mxb += reference5[2 * i] / 5.0, myb += reference5[2 * i + 1] / 5.0;
  double num_a = 0, num_b = 0, den = 0;
  for (int i = 0; i < 5; ++i) {
    const double xa = ax[i] - mxa, ya = ay[i] - mya, xb = reference5[2 * i] - mxb, yb = reference5[2 * i + 1] - myb;
    num_a += xa * xb + ya * yb, num_b += ya * xb - xa * yb, den += xb * xb + yb * yb;
  }
  const double fa = num_a / den, fb = num_b / den, tx = mxa - fa * mxb + fb * myb, ty = mya - fb * mxb - fa * myb;
  ASSERT_EQ(change_large(off, reference5, shape39), 0);
  for (int i = 0; i < 39; ++i) {
    const double x = shape39[2 * i], y = shape39[2 * i + 1];
    EXPECT_NEAR(off[2 * i], fa * x - fb * y + tx, 1.0) << i;
    EXPECT_NEAR(off[2 * i + 1], fb * x + fa * y + ty, 1.0) << i;
  }
  EXPECT_EQ(change_large(nullptr, reference5, shape39), 1);
  EXPECT_EQ(change_large(five, nullptr, shape39), 1);
  EXPECT_EQ(change_large(five, reference5, nullptr), 1);

  // Corners: topmost, rightmost, bottommost, the other; rightmost chosen first, then
  // bottommost, then topmost; the earlier corner wins a tie.
  const int32_t rect[4] = {3, 5, 13, 25};
  struct Case {
    const char* what;
    float m[6];
    float want[8];
  } cases[] = {
      {"identity", {1, 0, -3, 0, 1, -5}, {0, 0, 10, 0, 10, 20, 0, 20}},
      // (x, y) -> (100 - y, 50 + x), from the corners moved to the origin
      {"quarter turn", {0, -1, 105, 1, 0, 47}, {80, 50, 100, 50, 100, 60, 80, 60}},
      // (x, y) -> (x + y, y - x): (0, 0), (10, -10), (30, 10), (20, 20)
      {"eighth turn", {1, 1, -8, -1, 1, -2}, {10, -10, 30, 10, 20, 20, 0, 0}},
      // Every y above 1000: no corner is below the start of the topmost search, which
      // then takes the first corner left (corner 2 at y 2995, not corner 3 at 2990);
      // (x, y) -> (x - 3, 3001 + (x - y) / 2).
      {"past the search range", {1, 0, -3, 0.5f, -0.5f, 3001}, {10, 2995, 10, 3005, 0, 3000, 0, 2990}},
  };
  for (const Case& k : cases) {
    float quad[8] = {};
    ASSERT_EQ(affine_bound(quad, k.m, rect), 0) << k.what;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(quad[i], k.want[i]) << k.what << " " << i;
  }
  float quad[8] = {5};
  EXPECT_EQ(affine_bound(quad, nullptr, rect), 1);
  EXPECT_EQ(affine_bound(quad, cases[0].m, nullptr), 1);
  EXPECT_EQ(affine_bound(nullptr, cases[0].m, rect), 1);
  EXPECT_EQ(quad[0], 5);
}

}  // namespace
