#include "vfd_integral.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Kernel = void (*)(const uint8_t*, int32_t, uint16_t*, int32_t, uint32_t*, int32_t, int32_t,
                        int32_t);

TEST(Integral16, FirstRowOfEveryMember) {
  const uint8_t src[4] = {1, 2, 3, 4};
  struct Case {
    Kernel k;
    uint16_t sum[5];
    bool squares;
  } cases[] = {
      {ivfIntegralImage_8u16u_32s_C1R_Sparse_32shift, {0, 1, 3, 6, 10}, true},
      {ivfIntegralImage_8u16u_32s_C1R_SPARSE_FT, {0, 1, 3, 6, 10}, true},
      {ivfIntegralImage_8u16u_32s_C1R_FD, {0, 0, 1, 2, 4}, false},
      {ivfIntegralImage_8u16u_32s_C1R_FT, {0, 0, 1, 2, 4}, false},
  };
  for (const Case& c : cases) {
    for (bool with_sq : {false, true}) {
      std::vector<uint16_t> sum(8 * 4, 0xAAAA);
      std::vector<uint32_t> sq(8 * 4, 0xAAAAAAAA);
      c.k(src, 4, sum.data(), 16, with_sq ? sq.data() : nullptr, 32, 4, 1);
      for (int x = 0; x < 5; x++) {
        EXPECT_EQ(sum[x], 0);
        EXPECT_EQ(sum[8 + x], c.sum[x]) << x;
      }
      if (with_sq && c.squares) {
        const uint32_t expect[5] = {0, 1, 5, 14, 30};
        for (int x = 0; x < 5; x++) EXPECT_EQ(sq[8 + x], expect[x]);
      }
    }
  }
}

TEST(Integral16, WrapsYetBoxAveragesStayExact) {
  const int W = 300, H = 300, P = 304;
  std::vector<uint8_t> src(W * H, 255);
  std::vector<uint16_t> sum(P * (H + 3));
  std::vector<uint32_t> sq(P * (H + 3));
  ivfIntegralImage_8u16u_32s_C1R_Sparse_32shift(src.data(), W, sum.data(), 2 * P, sq.data(), 4 * P,
                                                W, H);
  EXPECT_EQ(sum[H * P + W], 22950000u % 65536u);
  EXPECT_EQ(sum[H * P + W], 12400);
  EXPECT_EQ(sq[H * P + W], (uint32_t)(22950000ull * 255ull));
  VfImage si{28, P, H + 1, VF_DEPTH_16S, 1, 2 * P, (uint8_t*)sum.data()};
  std::vector<uint8_t> out(W * H, 7);
  VfImage di{28, W, H, VF_DEPTH_8U, 1, W, out.data()};
  fpvf_ComputeimgpyramidbasedonIntegral(&di, &si, W, H, 3, 0, 0);
  for (int y = 0; y <= H - 8; y++) {
    for (int x = 0; x <= W - 8; x++) ASSERT_EQ(out[y * W + x], 255) << x << "," << y;
    for (int x = W - 7; x < W; x++) ASSERT_EQ(out[y * W + x], 0);
  }
  for (int y = H - 7; y < H; y++) ASSERT_EQ(out[y * W], 7);
}

TEST(Integral16, MatchesExactSumsModulo16Bits) {
  std::mt19937 rng(7);
  const int W = 37, H = 23, P = 40;
  std::vector<uint8_t> src(W * H);
  for (uint8_t& v : src) v = (uint8_t)rng();
  std::vector<uint16_t> a(P * (H + 3)), b(P * (H + 3));
  std::vector<uint32_t> qa(P * (H + 3)), qb(P * (H + 3));
  ivfIntegralImage_8u16u_32s_C1R_Sparse_32shift(src.data(), W, a.data(), 2 * P, qa.data(), 4 * P, W, H);
  ivfIntegralImage_8u16u_32s_C1R_SPARSE_FT(src.data(), W, b.data(), 2 * P, nullptr, 0, W, H);
  for (int y = 0; y <= H; y++)
    for (int x = 0; x <= W; x++) {
      uint64_t s = 0, q = 0;
      for (int j = 0; j < y; j++)
        for (int i = 0; i < x; i++) {
          s += src[j * W + i];
          q += src[j * W + i] * src[j * W + i];
        }
      ASSERT_EQ(a[y * P + x], (uint16_t)s);
      ASSERT_EQ(b[y * P + x], (uint16_t)s);
      ASSERT_EQ(qa[y * P + x], (uint32_t)q);
    }
}

TEST(BoxAverage, ShortImageWritesOnlyFullBlocks) {
  const int W = 20, H = 10, P = 24;
  std::vector<uint8_t> src(W * H);
  for (int i = 0; i < W * H; i++) src[i] = (uint8_t)(i * 7);
  std::vector<uint16_t> sum(P * (H + 3));
  ivfIntegralImage_8u16u_32s_C1R_Sparse_32shift(src.data(), W, sum.data(), 2 * P, nullptr, 0, W, H);
  VfImage si{28, P, H + 1, VF_DEPTH_16S, 1, 2 * P, (uint8_t*)sum.data()};
  std::vector<uint8_t> out(W * H, 9);
  VfImage di{28, W, H, VF_DEPTH_8U, 1, W, out.data()};
  fpvf_ComputeimgpyramidbasedonIntegral(&di, &si, W, H, 3, 0, 0);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x <= W - 8; x++) {
      int s = 0;
      for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++) s += src[(y + j) * W + x + i];
      EXPECT_EQ(out[y * W + x], s >> 6);
    }
  for (int y = 3; y < H; y++) EXPECT_EQ(out[y * W + 5], 9);
}

TEST(VfGetMat, Views) {
  uint8_t buf[64 * 64 * 4];
  VfMat m;
  int32_t coi = 5;
  VfImage a{28, 50, 50, VF_DEPTH_8U, 1, 52, buf};
  ASSERT_EQ(fpvf_vfGetMat(&a, &m, &coi), &m);
  EXPECT_EQ(coi, 0);
  EXPECT_EQ(m.type, 0x42420000u);
  EXPECT_EQ(m.step, 52);
  VfImage b{28, 51, 51, VF_DEPTH_32S, 1, 204, buf};
  ASSERT_EQ(fpvf_vfGetMat(&b, &m, nullptr), &m);
  EXPECT_EQ(m.type, 0x42420000u | 512u | 3u);
  EXPECT_EQ(m.step, 204);
  VfImage c{28, 10, 10, 16, 1, 20, buf};
  EXPECT_EQ(fpvf_vfGetMat(&c, &m, nullptr), nullptr);
  VfImage d{28, 10, 1, VF_DEPTH_8U, 1, 12, buf};
  ASSERT_EQ(fpvf_vfGetMat(&d, &m, nullptr), &m);
  EXPECT_EQ(m.step, 0);
  EXPECT_TRUE(m.type & 512u);
  VfImage e{28, 10, 10, VF_DEPTH_8U, 1, 8, buf};  // step below the row size
  EXPECT_EQ(fpvf_vfGetMat(&e, &m, nullptr), nullptr);
  VfMat again;
  EXPECT_EQ(fpvf_vfGetMat(&m, &again, nullptr), &m);  // already a matrix
  EXPECT_EQ(fpvf_vfGetMat(nullptr, &m, &coi), nullptr);
}

TEST(VfIntegral, SmallRectAndWideSquares) {
  std::mt19937 rng(3);
  const int W = 50;
  std::vector<uint8_t> src(52 * W);
  for (uint8_t& v : src) v = (uint8_t)rng();
  VfImage s{28, W, W, VF_DEPTH_8U, 1, 52, src.data()};
  std::vector<int32_t> sum(51 * 51);
  std::vector<int32_t> sq(64 * 51);
  std::vector<int64_t> sq64(51 * 51);
  VfImage si{28, 51, 51, VF_DEPTH_32S, 1, 204, (uint8_t*)sum.data()};
  VfImage qi{28, 64, 51, VF_DEPTH_32S, 1, 256, (uint8_t*)sq.data()};
  VfImage q64{28, 51, 51, 0x80000040u, 1, 408, (uint8_t*)sq64.data()};
  fpvf_vfIntegral_smallrect(&s, &si, &qi);
  std::vector<int32_t> sum2(51 * 51);
  VfImage si2{28, 51, 51, VF_DEPTH_32S, 1, 204, (uint8_t*)sum2.data()};
  fpvf_vfIntegral(&s, &si2, &q64);
  for (int y = 0; y <= W; y++)
    for (int x = 0; x <= W; x++) {
      int64_t a = 0, q = 0;
      for (int j = 0; j < y; j++)
        for (int i = 0; i < x; i++) {
          a += src[j * 52 + i];
          q += src[j * 52 + i] * src[j * 52 + i];
        }
      ASSERT_EQ(sum[y * 51 + x], a);
      ASSERT_EQ(sum2[y * 51 + x], a);
      ASSERT_EQ(sq[y * 64 + x], q);
      ASSERT_EQ(sq64[y * 51 + x], q);
    }
  // A type-6 squared sum is refused by the small-rectangle form.
  sum.assign(sum.size(), -1);
  fpvf_vfIntegral_smallrect(&s, &si, &q64);
  EXPECT_EQ(sum[0], -1);
}

TEST(VfResizeArea, SameSizeCopiesAndHalvingAverages) {
  const int W = 16;
  std::vector<uint8_t> src(W * W);
  for (int i = 0; i < W * W; i++) src[i] = (uint8_t)(i % 200);
  VfImage s{28, W, W, VF_DEPTH_8U, 1, W, src.data()};
  std::vector<int32_t> integ(17 * 17);
  VfImage ii{28, 17, 17, VF_DEPTH_32S, 1, 68, (uint8_t*)integ.data()};
  fpvf_vfIntegral(&s, &ii, nullptr);
  std::vector<uint8_t> out(W * W);
  VfImage d{28, W, W, VF_DEPTH_8U, 1, W, out.data()};
  int32_t table[2 * 17];
  vfResize_area(table, &s, &d, &ii, W, W, W, W);
  EXPECT_EQ(out, src);
  VfImage d2{28, 8, 8, VF_DEPTH_8U, 1, 8, out.data()};
  vfResize_area(table, &s, &d2, &ii, W, W, 8, 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      int m = (src[2 * y * W + 2 * x] + src[2 * y * W + 2 * x + 1] + src[(2 * y + 1) * W + 2 * x] +
               src[(2 * y + 1) * W + 2 * x + 1]);
      EXPECT_NEAR(out[y * 8 + x], m / 4, 1) << x << "," << y;
    }
}

}  // namespace
