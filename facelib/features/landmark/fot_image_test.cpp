#include "fot_image.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <array>

#include "fot_descriptor.h"

namespace {

struct ImageDeleter {
  void operator()(FotImage* im) const { ReleaseImage(nullptr, im); }
};
using Image = std::unique_ptr<FotImage, ImageDeleter>;

Image Make(int32_t w, int32_t h, int32_t kind = FOT_IMAGE_U8) { return Image(CreateImage(nullptr, w, h, kind)); }
uint8_t* U8(const Image& im) { return static_cast<uint8_t*>(im->data); }

// Captures what a call prints on stdout.
std::string Stdout(const std::function<void()>& fn) {
  testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(FotImage, CreationKinds) {
  struct Case {
    int32_t w, h, kind;
    bool made;
    size_t elementBytes;
  };
  const Case cases[] = {{4, 3, 0, true, 1}, {4, 3, 1, true, 2}, {4, 3, 2, true, 4}, {4, 3, 3, true, 4},
                        {4, 3, 5, true, 1}, {4, 3, -1, false, 0}, {0, 3, 0, false, 0}, {4, 0, 1, false, 0}};
  for (const Case& c : cases) {
    Image im = Make(c.w, c.h, c.kind);
    ASSERT_EQ(im != nullptr, c.made) << c.kind;
    if (!im) continue;
    EXPECT_EQ(static_cast<uint8_t*>(im->data), reinterpret_cast<uint8_t*>(im.get() + 1));
    std::vector<uint8_t> zero(size_t(c.w) * c.h * c.elementBytes, 0);
    EXPECT_EQ(memcmp(im->data, zero.data(), zero.size()), 0);
  }
  FotImage* im = CreateImage(nullptr, 2, 2, 0);
  ReleaseImageChar(nullptr, &im);
  EXPECT_EQ(im, nullptr);
  ReleaseImageChar(nullptr, &im);
}

TEST(FotImage, HelpersFollowTheirRules) {
  // Filter1D with n = 3 on a 3-wide image fills only the middle column.
  Image src = Make(3, 2), dst = Make(3, 2);
  const uint8_t px[6] = {10, 20, 60, 30, 30, 90};
  memcpy(src->data, px, 6);
  memset(dst->data, 99, 6);
  const int32_t k121[3] = {1, 2, 1};
  Filter1D(dst.get(), src.get(), k121, 3, 0);
  EXPECT_EQ(std::vector<uint8_t>(U8(dst), U8(dst) + 6), (std::vector<uint8_t>{0, 27, 0, 0, 45, 0}));
  // A kernel summing to zero writes nothing.
  const int32_t kZero[3] = {-1, 0, 1};
  memset(dst->data, 99, 6);
  Filter1D(dst.get(), src.get(), kZero, 3, 0);
  EXPECT_EQ(U8(dst)[1], 99);
  // An even kernel never reads past the row.
  const int32_t k11[2] = {1, 1};
  Filter1D(dst.get(), src.get(), k11, 2, 0);
  EXPECT_EQ(std::vector<uint8_t>(U8(dst), U8(dst) + 3), (std::vector<uint8_t>{15, 40, 0}));

  // smooth_img mode 2 is the 3 × 3 median and keeps dst's borders.
  Image s3 = Make(3, 3), d3 = Make(3, 3);
  const uint8_t nine[9] = {9, 1, 8, 2, 7, 3, 6, 4, 5};
  memcpy(s3->data, nine, 9);
  memset(d3->data, 200, 9);
  EXPECT_EQ(smooth_img(d3.get(), s3.get(), 2), 0);
  EXPECT_EQ(std::vector<uint8_t>(U8(d3), U8(d3) + 9), (std::vector<uint8_t>{200, 200, 200, 200, 5, 200, 200, 200, 200}));
  EXPECT_EQ(smooth_img(d3.get(), s3.get(), 1), 0);
  EXPECT_EQ(U8(d3)[4], 45 / 9);
  U8(s3)[0] = 17;  // a sum of 53: the mean truncates to 5
  EXPECT_EQ(smooth_img(d3.get(), s3.get(), 1), 0);
  EXPECT_EQ(U8(d3)[4], 5);
  EXPECT_EQ(smooth_img(nullptr, s3.get(), 1), 7);

  // ResizeImageChar repeats the last source column and row when upscaling.
  Image s2 = Make(2, 2), d10 = Make(10, 10);
  const uint8_t four[4] = {1, 2, 3, 4};
  memcpy(s2->data, four, 4);
  ASSERT_EQ(ResizeImageChar(d10.get(), s2.get()), 0);
  EXPECT_EQ(U8(d10)[0], 1);
  EXPECT_EQ(U8(d10)[2], 1);   // floor(2 · 0.2 + 0.5) = 0
  EXPECT_EQ(U8(d10)[3], 2);   // floor(3 · 0.2 + 0.5) = 1
  EXPECT_EQ(U8(d10)[9], 2);   // capped at the last column
  EXPECT_EQ(U8(d10)[99], 4);
  Image empty = Make(1, 1);
  empty->width = 0;
  EXPECT_EQ(ResizeImageChar(empty.get(), s2.get()), -1);
  EXPECT_EQ(ResizeImageBili(empty.get(), s2.get()), -1);

  // ResizeImageBili interpolates 32-bit floats.
  Image f2 = Make(2, 1, FOT_IMAGE_F32), f4 = Make(4, 1, FOT_IMAGE_F32);
  static_cast<float*>(f2->data)[0] = 0.0f;
  static_cast<float*>(f2->data)[1] = 8.0f;
  ASSERT_EQ(ResizeImageBili(f4.get(), f2.get()), 0);
  EXPECT_EQ(std::vector<float>(static_cast<float*>(f4->data), static_cast<float*>(f4->data) + 4),
            (std::vector<float>{0.0f, 4.0f, 8.0f, 8.0f}));

  // locate_bin halves nothing: t = 2v.
  const int32_t edges[4] = {0, 4, 8, 16};
  EXPECT_EQ(locate_bin(5, edges, 4), 2);
  EXPECT_EQ(locate_bin(-1, edges, 4), -1);
  EXPECT_EQ(locate_bin(9, edges, 4), 3);
  EXPECT_EQ(locate_bin(1, edges, 1), 0);
  EXPECT_EQ(locate_bin(1, nullptr, 4), -2);
  // Each bin holds its lower edge: t = 0, 4, 8 open bins 0, 1, 2; t = 16 is past the last.
  for (auto [v, bin] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {7, 2}, {8, 3}, {100, 3}})
    EXPECT_EQ(locate_bin(v, edges, 4), bin) << v;
  EXPECT_EQ(locate_bin(1, edges, 0), -2);
  EXPECT_EQ(locate_bin(-1, edges, 1), -1);
  EXPECT_EQ(locate_bin(100, edges, 2), 1);

  // bgr2gray needs a 0x201 frame that holds dst.
  uint8_t bgr[2 * 3] = {255, 0, 0, 0, 0, 255};
  FotFrame frame{0x201, bgr, 2, 1, 6};
  Image g = Make(2, 1), big = Make(3, 1);
  EXPECT_EQ(bgr2gray(g.get(), &frame), 0);
  EXPECT_EQ(U8(g)[0], (117 * 255) >> 10);
  EXPECT_EQ(U8(g)[1], (306 * 255) >> 10);
  // 117 x 100 + 601 x 100 + 306 x 110 = 105460 = 103 x 1024 - 12: any weight one
  // higher adds at least 100 and reaches 103.
  uint8_t near[3] = {100, 100, 110};
  FotFrame one{0x201, near, 1, 1, 3};
  Image g1 = Make(1, 1);
  ASSERT_EQ(bgr2gray(g1.get(), &one), 0);
  EXPECT_EQ(U8(g1)[0], 102);
  EXPECT_EQ(bgr2gray(big.get(), &frame), -1);
  frame.format = 0x801;
  EXPECT_EQ(bgr2gray(g.get(), &frame), -2);
}

// The column pass, the two-pass blur, the 1-8-1 smoothing (its rows land in dst, its
// columns back in src), bilinear resampling in both directions and the grey of a
// frame with a pitch beyond its row.
TEST(FotImage, ColumnPassesAndTwoDimensionalResampling) {
  const int32_t k121[3] = {1, 2, 1};
  Image src = Make(2, 3), dst = Make(2, 3);
  const uint8_t col[6] = {10, 40, 20, 80, 60, 0};
  memcpy(src->data, col, 6);
  memset(dst->data, 99, 6);
  Filter1D(dst.get(), src.get(), k121, 3, 1);
  // Only the middle row: (10 + 40 + 60) / 4 and (40 + 160 + 0) / 4.
  EXPECT_EQ(std::vector<uint8_t>(U8(dst), U8(dst) + 6), (std::vector<uint8_t>{0, 0, 27, 50, 0, 0}));
  Image wrong = Make(3, 3);
  memset(wrong->data, 99, 9);
  Filter1D(wrong.get(), src.get(), k121, 3, 1);
  EXPECT_EQ(U8(wrong)[4], 99);

  // Rows then columns: only the centre of a 3 x 3 image is covered by both passes.
  Image s3 = Make(3, 3), d3 = Make(3, 3);
  const uint8_t nine[9] = {0, 40, 80, 120, 160, 200, 40, 80, 240};
  memcpy(s3->data, nine, 9);
  GaussBlur(d3.get(), s3.get(), k121, 3);
  // Row pass at x = 1: 40, 160, 110; column pass: (40 + 320 + 110) / 4.
  EXPECT_EQ(std::vector<uint8_t>(U8(d3), U8(d3) + 9), (std::vector<uint8_t>{0, 0, 0, 0, 117, 0, 0, 0, 0}));
  memset(d3->data, 7, 9);
  GaussBlur(d3.get(), s3.get(), nullptr, 3);
  GaussBlur(d3.get(), nullptr, k121, 3);
  GaussBlur(wrong.get(), src.get(), k121, 3);
  EXPECT_EQ(U8(d3)[4], 7);

  // Mode 3: 1-8-1 rows into dst, then 1-8-1 columns of those back into src.
  Image a = Make(3, 3), b = Make(3, 3);
  memcpy(a->data, nine, 9);
  EXPECT_EQ(smooth_img(b.get(), a.get(), 3), 0);
  // Rows at x = 1: (0 + 320 + 80) / 10, (120 + 1280 + 200) / 10, (40 + 640 + 240) / 10.
  EXPECT_EQ(std::vector<uint8_t>(U8(b), U8(b) + 9), (std::vector<uint8_t>{0, 40, 0, 0, 160, 0, 0, 92, 0}));
  // Columns of those: (40 + 1280 + 92) / 10 in the centre, the rest 0.
  EXPECT_EQ(std::vector<uint8_t>(U8(a), U8(a) + 9), (std::vector<uint8_t>{0, 0, 0, 0, 141, 0, 0, 0, 0}));
  // Other modes leave both alone; mismatched sizes are refused.
  memcpy(a->data, nine, 9);
  memset(b->data, 5, 9);
  for (int32_t mode : {0, 4}) {
    EXPECT_EQ(smooth_img(b.get(), a.get(), mode), 0);
    EXPECT_EQ(U8(b)[4], 5);
    EXPECT_EQ(U8(a)[4], 160);
  }
  EXPECT_EQ(smooth_img(wrong.get(), src.get(), 1), 7);
  EXPECT_EQ(smooth_img(b.get(), nullptr, 1), 7);

  // Bilinear 2 x 2 to 4 x 4: positions at half steps, the last row and column repeated.
  Image f2 = Make(2, 2, FOT_IMAGE_F32), f4 = Make(4, 4, FOT_IMAGE_F32);
  float* p2 = static_cast<float*>(f2->data);
  p2[0] = 0, p2[1] = 8, p2[2] = 16, p2[3] = 24;
  ASSERT_EQ(ResizeImageBili(f4.get(), f2.get()), 0);
  const float* p4 = static_cast<const float*>(f4->data);
  EXPECT_EQ(std::vector<float>(p4, p4 + 16),
            (std::vector<float>{0, 4, 8, 8, 8, 12, 16, 16, 16, 20, 24, 24, 16, 20, 24, 24}));
  EXPECT_EQ(ResizeImageBili(f4.get(), nullptr), -1);
  EXPECT_EQ(ResizeImageChar(nullptr, f2.get()), -1);

  // Grey of two rows of a frame whose pitch is longer than its 3-byte pixels.
  uint8_t bgr[2 * 8] = {0, 255, 0, 10, 20, 30, 9, 9, /**/ 1, 2, 3, 255, 255, 255, 9, 9};
  FotFrame frame{0x201, bgr, 2, 2, 8};
  Image g = Make(2, 2);
  ASSERT_EQ(bgr2gray(g.get(), &frame), 0);
  EXPECT_EQ(std::vector<uint8_t>(U8(g), U8(g) + 4),
            (std::vector<uint8_t>{uint8_t((601 * 255) >> 10), uint8_t((117 * 10 + 601 * 20 + 306 * 30) >> 10),
                                  uint8_t((117 * 1 + 601 * 2 + 306 * 3) >> 10), uint8_t((1024 * 255) >> 10)}));
  Image tall = Make(2, 3);
  EXPECT_EQ(bgr2gray(tall.get(), &frame), -1);
  EXPECT_EQ(bgr2gray(g.get(), nullptr), -1);
}

TEST(FotImage, DiagnosticsArePrintedByteForByte) {
  Image a = Make(4, 4), b = Make(5, 4);
  const int32_t k[3] = {1, 2, 1};
  EXPECT_EQ(Stdout([&] { GaussBlur(a.get(), a.get(), nullptr, 3); }),
            "\xca\xe4\xc8\xeb\xb5\xc4\xc2\xcb\xb2\xa8\xc6\xf7\xd3\xd0\xce\xf3\xa3\xac\xc7\xeb\xbc\xec\xb2\xe9!\n");
  EXPECT_EQ(Stdout([&] { GaussBlur(a.get(), nullptr, k, 3); }),
            "\xca\xe4\xc8\xeb\xcd\xbc\xcf\xf1\xd3\xd0\xce\xf3\xa3\xac\xc7\xeb\xbc\xec\xb2\xe9!\n");
  EXPECT_EQ(Stdout([&] { GaussBlur(b.get(), a.get(), k, 3); }),
            "\xca\xe4\xb3\xf6\xcd\xbc\xcf\xf1\xd3\xd0\xce\xf3\xa3\xac\xc7\xeb\xbc\xec\xb2\xe9!\n");
  EXPECT_EQ(Stdout([&] { ClipImageROI(nullptr, a.get(), 0, 0); }), "Images are not correct when clipping...\n");
  EXPECT_EQ(Stdout([&] { cal_gradient(nullptr, a.get(), a.get(), kFotOrientationTable); }), "input image_fot error...\n");
  EXPECT_EQ(Stdout([&] { norm_sift(nullptr, 72); }), "normlization input error...\n");
  EXPECT_EQ(Stdout([&] { GaussBlur(a.get(), a.get(), k, 3); }), "");
}

TEST(FotScore, ThirtyTwoBitProductsSummedInSixtyFourBits) {
  struct Case {
    std::vector<int32_t> f, w;
    float score;
  };
  const Case cases[] = {
      {{3, -2, 5}, {1 << 20, 1 << 21, 1 << 22}, 0.296875f},  // 19922944 / 2^26
      {{65536}, {65536}, 0.0f},                              // 2^32 wraps to 0
      {{65536, 65536}, {32768, 32768}, -64.0f},              // two products of -2^31
  };
  for (const Case& c : cases) {
    float score = 7.0f;
    EXPECT_EQ(get_socre(c.f.data(), c.w.data(), int32_t(c.f.size()), &score), 0);
    EXPECT_EQ(score, c.score) << c.f[0];
  }
  const int32_t one = 1;
  float score = 7.0f;
  EXPECT_EQ(get_socre(nullptr, &one, 1, &score), -1);
  EXPECT_EQ(get_socre(&one, nullptr, 1, &score), -1);
  EXPECT_EQ(get_socre(&one, &one, 1, nullptr), -1);
  EXPECT_EQ(get_socre(&one, &one, 0, &score), -1);
  EXPECT_EQ(score, 7.0f);
}

// The spatial tables of the three patch sizes, (cell, weight) for each pixel of the
// patch; the 30-pixel one by its rule: 9 - 2i, 29 - 2i, 49 - 2i and 69 - 2i over
// the four runs of 5, 10, 10 and 5 pixels.
TEST(FotDescriptor, SpatialTablesGiveEachPixelItsCellAndWeight) {
  const int32_t t15[30] = {-1, 2, -1, 1, -1, 0, 0, 4, 0, 3, 0, 2, 0, 1, 0, 0, 1, 4, 1, 3, 1, 2, 1, 1, 1, 0, 2, 4, 2, 3};
  const int32_t t9[18] = {-1, 1, 0, 3, 0, 2, 0, 1, 1, 3, 1, 2, 1, 1, 2, 3, 2, 2};
  for (int i = 0; i < 30; ++i) EXPECT_EQ(kFotSpatial15[i], t15[i]) << i;
  for (int i = 0; i < 18; ++i) EXPECT_EQ(kFotSpatial9[i], t9[i]) << i;
  for (int i = 0; i < 30; ++i) {
    const int32_t run = i < 5 ? 0 : i < 15 ? 1 : i < 25 ? 2 : 3;
    EXPECT_EQ(kFotSpatial30[2 * i], run - 1) << i;
    EXPECT_EQ(kFotSpatial30[2 * i + 1], 9 + 20 * run - 2 * i) << i;
  }
}

// One pixel of magnitude 3 in an empty patch: its amount m x wy x wx (and the
// complements C - w) goes to the up to four cells round it that lie in the grid,
// split between the two nearest orientation bins by half-degrees.
TEST(FotDescriptor, OnePixelHistogramsSplitOverCellsAndBins) {
  struct Patch {
    int32_t P, C;
    const int32_t* table;
  };
  const Patch patches[] = {{9, 3, kFotSpatial9}, {15, 5, kFotSpatial15}, {30, 20, kFotSpatial30}};
  struct Angle {
    int32_t theta, b0, w0, b1;  // bin b0 gets w0 half-degrees, b1 the other 90 - w0
  };
  const Angle angles[] = {{0, 7, 45, 0}, {23, 0, 89, 1}, {359, 7, 47, 0}, {90, 1, 45, 2},
                          {180, 3, 45, 4}, {22, 7, 1, 0},  {45, 0, 45, 1}, {337, 6, 1, 7}};
  Image ori = Make(40, 40, FOT_IMAGE_U16), mag = Make(40, 40, FOT_IMAGE_U16);
  ASSERT_TRUE(ori && mag);
  auto* o = static_cast<uint16_t*>(ori->data);
  auto* m = static_cast<uint16_t*>(mag->data);
  const int32_t x0 = 4, y0 = 5;
  for (const Patch& p : patches)
    for (const Angle& a : angles)
      for (const int32_t i : {0, 1, p.P / 2, p.P - 1})
        for (const int32_t j : {0, p.P / 3, p.P - 2}) {
          SCOPED_TRACE(testing::Message() << "P " << p.P << " theta " << a.theta << " at " << i << "," << j);
          memset(o, 0, 40 * 40 * 2);
          memset(m, 0, 40 * 40 * 2);
          o[(y0 + j) * 40 + x0 + i] = uint16_t(a.theta);
          m[(y0 + j) * 40 + x0 + i] = 3;
          const int32_t cx = p.table[2 * i], wx = p.table[2 * i + 1], cy = p.table[2 * j], wy = p.table[2 * j + 1];
          std::vector<int32_t> want(72, 0), got(72, 7);
          for (const int32_t r : {cy, cy + 1})
            for (const int32_t c : {cx, cx + 1}) {
              if (r < 0 || r > 2 || c < 0 || c > 2) continue;
              const int32_t amount = 3 * (r == cy ? wy : p.C - wy) * (c == cx ? wx : p.C - wx);
              want[r * 24 + c * 8 + a.b0] += amount * a.w0;
              want[r * 24 + c * 8 + a.b1] += amount * (90 - a.w0);
            }
          ASSERT_EQ(get2d_hist(ori.get(), mag.get(), p.table, p.C, x0, y0, p.P, p.P, got.data()), 1);
          EXPECT_EQ(got, want);
        }
}

// Gradients of a random image against the rules: dx and dy of the four neighbours,
// magnitude round(sqrt(dx^2 + dy^2)), orientation floor(atan2(|dy|, dx)) degrees,
// 360 less it when dy < 0 (and it is not 0); the border rows and columns keep what
// they held. Plus the named edges: brighter below 90, above 270, to the left 180.
TEST(FotDescriptor, GradientsFollowTheNeighbourDifferences) {
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    const int32_t w = 11 + int32_t(seed), h = 7 + int32_t(seed);
    Image g = Make(w, h), mag = Make(w, h, FOT_IMAGE_U16), ori = Make(w, h, FOT_IMAGE_U16);
    ASSERT_TRUE(g && mag && ori);
    uint32_t x = seed * 2654435761u;
    for (int32_t i = 0; i < w * h; ++i) {
      x = x * 1103515245u + 12345u;
      U8(g)[i] = uint8_t((x >> 16) % 3 == 0 ? ((x >> 20) & 1) * 255 : x >> 24);
    }
    auto* m = static_cast<uint16_t*>(mag->data);
    auto* o = static_cast<uint16_t*>(ori->data);
    for (int32_t i = 0; i < w * h; ++i) m[i] = 0xBEEF, o[i] = 0xF00D;
    cal_gradient(g.get(), mag.get(), ori.get(), kFotOrientationTable);
    const uint8_t* p = U8(g);
    for (int32_t yy = 0; yy < h; ++yy)
      for (int32_t xx = 0; xx < w; ++xx) {
        const int32_t i = yy * w + xx;
        if (xx == 0 || yy == 0 || xx == w - 1 || yy == h - 1) {
          EXPECT_EQ(m[i], 0xBEEF) << xx << "," << yy;
          EXPECT_EQ(o[i], 0xF00D) << xx << "," << yy;
          continue;
        }
        const int32_t dx = p[i + 1] - p[i - 1], dy = p[i + w] - p[i - w];
        const int32_t a = int32_t(floor(atan2(double(abs(dy)), double(dx)) * 180.0 / M_PI + 1e-9));
        EXPECT_EQ(m[i], uint16_t(lround(sqrt(double(dx * dx + dy * dy))))) << xx << "," << yy;
        EXPECT_EQ(o[i], dy < 0 && a != 0 ? 360 - a : a) << xx << "," << yy << " d " << dx << "," << dy;
      }
  }
  struct Edge {
    uint8_t above, below, left, right;
    uint16_t theta, magnitude;
  };
  const Edge edges[] = {{10, 50, 30, 30, 90, 40}, {50, 10, 30, 30, 270, 40}, {30, 30, 50, 10, 180, 40},
                        {30, 30, 30, 30, 0, 0},   {0, 255, 255, 0, 135, 361}};
  for (const Edge& e : edges) {
    Image g = Make(3, 3), mag = Make(3, 3, FOT_IMAGE_U16), ori = Make(3, 3, FOT_IMAGE_U16);
    U8(g)[1] = e.above, U8(g)[7] = e.below, U8(g)[3] = e.left, U8(g)[5] = e.right;
    cal_gradient(g.get(), mag.get(), ori.get(), kFotOrientationTable);
    EXPECT_EQ(static_cast<uint16_t*>(ori->data)[4], e.theta);
    EXPECT_EQ(static_cast<uint16_t*>(mag->data)[4], e.magnitude);
  }
}

// Normalisation reads exactly n values; one value dominating the rest is cut to
// 209715 (0.2 of 2^20) by the first step, and the second brings the length to 4096.
TEST(FotDescriptor, NormalisationCutsAtATenthOfTheUnitAndRescales) {
  auto model = [](std::vector<int64_t> v) {
    int64_t s = 0;
    for (const int64_t x : v) s += x * x;
    if (s == 0) return v;
    int64_t r = int64_t(sqrt(double(s)));
    for (int64_t& x : v) x = std::min<int64_t>(x * 1048576 / r, 209715);
    s = 0;
    for (const int64_t x : v) s += x * x;
    r = int64_t(sqrt(double(s)));
    for (int64_t& x : v) x = x * 4096 / r;
    return v;
  };
  for (const int32_t n : {1, 5, 72}) {
    SCOPED_TRACE(n);
    std::vector<int32_t> v(size_t(n) + 1);
    for (int32_t i = 0; i < n; ++i) v[size_t(i)] = 100 + 37 * i;
    v[0] = 1 << 24;
    v[size_t(n)] = 1 << 30;  // past the n values: never read, never written
    std::vector<int64_t> in(v.begin(), v.begin() + n);
    const std::vector<int64_t> want = model(in);
    norm_sift(v.data(), n);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(v[size_t(i)], want[size_t(i)]) << i;
    EXPECT_EQ(v[size_t(n)], 1 << 30);
  }
  std::vector<int32_t> zero(72, 0);
  norm_sift(zero.data(), 72);
  EXPECT_EQ(zero, std::vector<int32_t>(72, 0));
}

// Gradients for a shape: a second shape computes only the blocks its patches add,
// those the first marked done are not prepared again; a one-point update moves
// its point.
TEST(FotDescriptor, ShapeGradientsPrepareOnlyTheBlocksNotDone) {
  constexpr int32_t S = 64, B = FOT_GRADIENT_BLOCK, nb = S / B;
  Image g = Make(S, S), mag = Make(S, S, FOT_IMAGE_U16), ori = Make(S, S, FOT_IMAGE_U16);
  ASSERT_TRUE(g && mag && ori);
  for (int32_t i = 0; i < S * S; ++i) U8(g)[i] = uint8_t((i * 37) ^ (i >> 3));
  std::vector<uint8_t> done(size_t(nb) * nb, 0);
  struct Spans {
    std::vector<std::array<int32_t, 4>> v;
    static void Add(void* c, int32_t xa, int32_t xb, int32_t ya, int32_t yb) {
      static_cast<Spans*>(c)->v.push_back({xa, xb, ya, yb});
    }
  };
  // A 9-pixel patch round (12, 12) covers pixels 9..17: blocks 1 and 2 of rows 1 and 2.
  const float first[2] = {12.0f, 12.0f}, second[4] = {12.0f, 12.0f, 44.0f, 12.0f};
  Spans a, b;
  cal_gradient_for_shape(g.get(), mag.get(), ori.get(), kFotOrientationTable, first, 1, 9, done.data(), Spans::Add, &a);
  EXPECT_EQ(a.v, (std::vector<std::array<int32_t, 4>>{{7, 25, 7, 17}, {7, 25, 15, 25}}));
  cal_gradient_for_shape(g.get(), mag.get(), ori.get(), kFotOrientationTable, second, 2, 9, done.data(), Spans::Add, &b);
  // Only the blocks of (44, 12): pixels 41..49, blocks 5 and 6.
  EXPECT_EQ(b.v, (std::vector<std::array<int32_t, 4>>{{39, 57, 7, 17}, {39, 57, 15, 25}}));

  float shape[2] = {10.0f, 20.0f};
  const float offsets[2] = {1.5f, -2.0f};
  EXPECT_EQ(update_points(shape, offsets, 1), 1);
  EXPECT_EQ(shape[0], 8.5f);
  EXPECT_EQ(shape[1], 22.0f);
  EXPECT_EQ(update_points(shape, offsets, 0), 0);
}

TEST(FotImage, GradientCleanupClearsLargeValuesInsideTheRegion) {
  Image im = Make(20, 20, FOT_IMAGE_I32);
  auto* v = static_cast<int32_t*>(im->data);
  for (int i = 0; i < 400; ++i) v[i] = 50;
  EXPECT_EQ(smooth_grad_y(im.get(), 15), 0);
  EXPECT_EQ(v[14 * 20], 50);
  EXPECT_EQ(v[15 * 20], 0);
  EXPECT_EQ(smooth_grad_y(im.get(), 20), 1);
  EXPECT_EQ(smooth_grad_x(im.get(), 0, 2), 0);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[2], 50);
  EXPECT_EQ(smooth_grad_xy(im.get(), 5, 25, 0, 5), 1);
  for (int i = 0; i < 400; ++i) v[i] = 50;
  EXPECT_EQ(set_line(im.get(), 0.0f, 10.0f, 19.0f, 10.0f), 0);
  EXPECT_EQ(v[8 * 20 + 5], 0);   // rows y − 2 .. y + 4
  EXPECT_EQ(v[14 * 20 + 5], 0);
  EXPECT_EQ(v[7 * 20 + 5], 50);
  EXPECT_EQ(v[15 * 20 + 5], 50);
  EXPECT_EQ(v[10 * 20 + 19], 50);  // the far end is excluded
}

// Bands along lines: 7 pixels across (from 2 before to 4 after), only where the line's
// row or column lies in 7 .. side - 7, the far end excluded; the four edges of a
// quadrilateral; the clean-up thresholds (above 40 for rows, above 25 otherwise).
TEST(FotImage, LineBandsEdgesAndCleanupBounds) {
  Image im = Make(20, 20, FOT_IMAGE_I32);
  auto* v = static_cast<int32_t*>(im->data);
  auto reset = [&] {
    for (int i = 0; i < 400; ++i) v[i] = 50;
  };
  auto cleared = [&](int x, int y) { return v[y * 20 + x] == 0; };
  struct Line {
    const char* what;
    float x0, y0, x1, y1;
    std::vector<std::array<int, 2>> zero, kept;
  } lines[] = {
      {"steep", 10, 0, 10, 19, {{8, 5}, {14, 5}, {8, 0}, {14, 18}}, {{7, 5}, {15, 5}, {10, 19}}},
      {"steep, ends swapped", 10, 19, 10, 0, {{8, 5}, {14, 18}}, {{7, 5}, {10, 19}}},
      // y = 8 + (x - 2) / 4 in 16.16: 8 at column 2, 11 at column 17.
      {"sloped", 2, 8, 18, 12, {{2, 6}, {2, 12}, {17, 9}, {17, 15}}, {{2, 5}, {2, 13}, {17, 8}, {17, 16}, {18, 12}}},
      {"row 13, the last in range", 0, 13, 19, 13, {{4, 11}, {4, 17}}, {{4, 10}, {4, 18}}},
      {"row 7, the first in range", 0, 7, 19, 7, {{4, 5}, {4, 11}}, {{4, 4}, {4, 12}}},
      {"column 13, the last in range", 13, 0, 13, 19, {{11, 4}, {17, 4}}, {{10, 4}, {18, 4}}},
      {"column 14, out of range", 14, 0, 14, 19, {}, {{12, 4}, {14, 4}, {16, 4}}},
      {"column 7, the first in range", 7, 0, 7, 19, {{5, 4}, {11, 4}}, {{4, 4}, {12, 4}}},
      {"column 6, out of range", 6, 0, 6, 19, {}, {{4, 4}, {6, 4}, {10, 4}}},
      // As wide as tall: the column rule (rows y - 2 .. y + 4 at column x = y).
      {"diagonal", 5, 5, 15, 15, {{10, 14}, {13, 17}}, {{14, 10}, {6, 5}}},
      {"row 14, out of range", 0, 14, 19, 14, {}, {{4, 12}, {4, 14}, {4, 16}}},
      {"row 6, out of range", 0, 6, 19, 6, {}, {{4, 4}, {4, 6}, {4, 10}}},
      {"from left of the image", -5, 10, 3, 10, {{0, 10}, {2, 8}}, {{3, 10}, {19, 9}, {19, 10}}},
  };
  for (const Line& l : lines) {
    reset();
    ASSERT_EQ(set_line(im.get(), l.x0, l.y0, l.x1, l.y1), 0) << l.what;
    for (const auto& p : l.zero) EXPECT_TRUE(cleared(p[0], p[1])) << l.what << " " << p[0] << "," << p[1];
    for (const auto& p : l.kept) EXPECT_FALSE(cleared(p[0], p[1])) << l.what << " " << p[0] << "," << p[1];
  }
  reset();
  const float quad[8] = {8, 8, 12, 8, 12, 12, 8, 12};
  ASSERT_EQ(zero2edge(im.get(), quad), 0);
  EXPECT_TRUE(cleared(9, 6));    // top edge, row 8: rows 6 .. 12
  EXPECT_TRUE(cleared(16, 9));   // right edge, column 12: columns 10 .. 16
  EXPECT_TRUE(cleared(9, 16));   // bottom edge, row 12: rows 10 .. 16
  EXPECT_TRUE(cleared(6, 9));    // left edge, column 8: columns 6 .. 12
  EXPECT_FALSE(cleared(9, 17));
  EXPECT_FALSE(cleared(17, 9));
  EXPECT_FALSE(cleared(5, 9));
  EXPECT_FALSE(cleared(9, 5));
  EXPECT_EQ(zero2edge(im.get(), nullptr), 1);
  EXPECT_EQ(set_line(nullptr, 0, 0, 1, 1), 1);
  EXPECT_EQ(set_line(im.get(), 5, 10.1f, 5, 10.6f), 0);  // a tall line within one row

  // Thresholds: rows clear values above 40 (40 stays), columns above 25 (25 stays).
  for (int i = 0; i < 400; ++i) v[i] = i % 2 ? 41 : 40;
  ASSERT_EQ(smooth_grad_y(im.get(), 0), 0);
  EXPECT_EQ(v[0], 40);
  EXPECT_EQ(v[1], 0);
  for (int i = 0; i < 400; ++i) v[i] = i % 2 ? 26 : 25;
  ASSERT_EQ(smooth_grad_x(im.get(), 0, 19), 0);
  EXPECT_EQ(v[18 * 20 + 0], 25);
  EXPECT_EQ(v[18 * 20 + 1], 0);
  EXPECT_EQ(v[18 * 20 + 19], 26);  // column x1 itself is not cleared
  for (int i = 0; i < 400; ++i) v[i] = 26;
  ASSERT_EQ(smooth_grad_xy(im.get(), 2, 6, 3, 19), 0);
  EXPECT_EQ(v[3 * 20 + 2], 0);
  EXPECT_EQ(v[18 * 20 + 5], 0);
  EXPECT_EQ(v[2 * 20 + 2], 26);
  EXPECT_EQ(v[3 * 20 + 6], 26);
  EXPECT_EQ(v[19 * 20 + 2], 26);
  // Bounds: every coordinate within 0 .. side - 1 (x0 of smooth_grad_x below the width).
  struct Bound {
    int x0, x1, y0, y1, xy;
  } bounds[] = {{-1, 5, 0, 5, 1}, {0, 20, 0, 5, 1}, {20, 5, 0, 5, 1}, {0, 5, -1, 5, 1},
                {0, 5, 0, 20, 1}, {0, 5, 20, 5, 1}, {0, 19, 0, 19, 0}, {19, 19, 0, 5, 0}, {0, 5, 0, 0, 0}};
  for (const Bound& b : bounds)
    EXPECT_EQ(smooth_grad_xy(im.get(), b.x0, b.x1, b.y0, b.y1), b.xy) << b.x0 << " " << b.x1 << " " << b.y0 << " " << b.y1;
  EXPECT_EQ(smooth_grad_x(im.get(), 0, 0), 0);
  EXPECT_EQ(smooth_grad_xy(nullptr, 0, 5, 0, 5), 1);
  EXPECT_EQ(smooth_grad_x(im.get(), -1, 5), 1);
  EXPECT_EQ(smooth_grad_x(im.get(), 0, 20), 1);
  EXPECT_EQ(smooth_grad_x(im.get(), 20, 5), 1);
  EXPECT_EQ(smooth_grad_x(im.get(), 0, -1), 1);
  EXPECT_EQ(smooth_grad_y(im.get(), -1), 1);
  EXPECT_EQ(smooth_grad_y(nullptr, 0), 1);
}

// The window of src at (x0, y0) of dst's size; what lies outside src becomes 0.
TEST(FotImage, ClipCopiesTheWindowAndZeroesOutside) {
  Image src = Make(6, 5), dst = Make(4, 3);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) U8(src)[y * 6 + x] = uint8_t(10 * y + x + 1);
  struct Case {
    int x0, y0;
  } cases[] = {{3, -1}, {-2, 3}, {1, 1}, {6, 0}};
  for (const Case& c : cases) {
    memset(dst->data, 0xEE, 12);
    ClipImageROI(dst.get(), src.get(), c.x0, c.y0);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const int sx = c.x0 + x, sy = c.y0 + y;
        const int want = sx >= 0 && sy >= 0 && sx < 6 && sy < 5 ? 10 * sy + sx + 1 : 0;
        EXPECT_EQ(U8(dst)[y * 4 + x], want) << c.x0 << "," << c.y0 << " at " << x << "," << y;
      }
  }
}

}  // namespace
