#include "vf_imgproc.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

#include <random>
#include <vector>

#include "mmem.h"

namespace {

struct Img {
  Img(int w, int h, int depth = 8, int ch = 1) : p(vfCreateImage({w, h}, depth, ch, nullptr)) {}
  ~Img() { vfReleaseImage(&p, nullptr); }
  uint8_t& at(int x, int y) { return p->imageData[y * p->widthStep + x]; }
  float& f(int x, int y) { return reinterpret_cast<float*>(p->imageData + y * p->widthStep)[x]; }
  void Random(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < p->height; ++y)
      for (int x = 0; x < p->widthStep; ++x) p->imageData[y * p->widthStep + x] = rng() & 255;
  }
  VfImage* p;
};

int Clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

TEST(VfThreshold, MapsAboveThresholdToValue) {
  Img img(4, 1);
  const uint8_t px[4] = {0, 128, 129, 255};
  for (int x = 0; x < 4; ++x) img.at(x, 0) = px[x];
  Img out(4, 1);
  vfThreshold(img.p, out.p, 128, 255);
  EXPECT_EQ(out.at(0, 0), 0);
  EXPECT_EQ(out.at(1, 0), 0);
  EXPECT_EQ(out.at(2, 0), 255);
  EXPECT_EQ(out.at(3, 0), 255);
  vfThreshold(img.p, img.p, -1, 255);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(img.at(x, 0), 255);
}

TEST(VfGetImageROI, CopiesInsideAndRefusesOutside) {
  Img src(6, 5);
  src.Random(3);
  const int32_t r[4] = {2, 1, 4, 3};
  VfImage* roi = TWISTKIT_vfGetImageROI(src.p, r, nullptr);
  ASSERT_NE(roi, nullptr);
  EXPECT_EQ(roi->width, 3);
  EXPECT_EQ(roi->height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(roi->imageData[y * roi->widthStep + x], src.at(x + 2, y + 1));
  vfReleaseImage(&roi, nullptr);
  const int32_t one[4] = {5, 4, 5, 4};
  roi = TWISTKIT_vfGetImageROI(src.p, one, nullptr);
  ASSERT_NE(roi, nullptr);
  EXPECT_EQ(roi->imageData[0], src.at(5, 4));
  vfReleaseImage(&roi, nullptr);
  const int32_t bad[][4] = {{-1, 0, 2, 2}, {0, 0, 6, 2}, {0, 0, 2, 5}, {3, 0, 2, 2}};
  for (const auto& b : bad) EXPECT_EQ(TWISTKIT_vfGetImageROI(src.p, b, nullptr), nullptr);
}

TEST(VfIntegral, MatchesCumulativeSumsModulo32Bits) {
  Img tiny(1, 1);
  tiny.at(0, 0) = 7;
  Img s(2, 2, 32 | VF_DEPTH_SIGN), q(2, 2, 32 | VF_DEPTH_SIGN);
  vfIntegral(tiny.p, s.p, q.p);
  auto i32 = [](Img& m, int x, int y) -> int32_t& { return reinterpret_cast<int32_t*>(m.p->imageData + y * m.p->widthStep)[x]; };
  EXPECT_EQ(i32(s, 1, 1), 7);
  EXPECT_EQ(i32(q, 1, 1), 49);
  EXPECT_EQ(i32(s, 0, 1) | i32(s, 1, 0) | i32(s, 0, 0), 0);
  // Large enough for the square sums to wrap.
  const int w = 300, h = 260;
  Img src(w, h), sum(w + 1, h + 1, 32 | VF_DEPTH_SIGN), sq(w + 1, h + 1, 32 | VF_DEPTH_SIGN);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src.at(x, y) = 200 + (x * 7 + y) % 56;
  TWISTKIT_ecl_vfIntegral(src.p, sum.p, sq.p);
  std::vector<uint32_t> col(w + 1, 0), colq(w + 1, 0);
  for (int y = 1; y <= h; ++y) {
    uint32_t acc = 0, accq = 0;
    for (int x = 1; x <= w; ++x) {
      acc += src.at(x - 1, y - 1);
      accq += uint32_t(src.at(x - 1, y - 1)) * src.at(x - 1, y - 1);
      col[x] += acc;
      colq[x] += accq;
    }
    for (int x = 0; x <= w; x += 37) {
      ASSERT_EQ(uint32_t(i32(sum, x, y)), col[x]);
      ASSERT_EQ(uint32_t(i32(sq, x, y)), colq[x]);
    }
  }
  // A sum image of the wrong size is left alone.
  Img wrong(w, h + 1, 32 | VF_DEPTH_SIGN);
  i32(wrong, 1, 1) = 12345;
  vfIntegral(src.p, wrong.p, nullptr);
  EXPECT_EQ(i32(wrong, 1, 1), 12345);
}

TEST(VfSqrt32, ExactFloorRoot) {
  const std::pair<uint32_t, int32_t> cases[] = {{0, 0}, {3, 1}, {4, 2}, {0xFFFFFFFFu, 65535},
                                                {65535u * 65535u, 65535}, {65535u * 65535u - 1, 65534}};
  for (auto [x, r] : cases) EXPECT_EQ(TWISTKIT_ecl_vfSqrt_32(x), r) << x;
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    const uint32_t x = rng();
    const int64_t r = TWISTKIT_ecl_vfSqrt_32(x);
    ASSERT_TRUE(r * r <= x && (r + 1) * (r + 1) > x) << x;
  }
}

TEST(VfResize, NearestAndBilinearRows) {
  Img four(4, 1), two(2, 1);
  for (int x = 0; x < 4; ++x) four.at(x, 0) = uint8_t(10 * (x + 1));
  vfResize(nullptr, four.p, two.p, 0);
  EXPECT_EQ(two.at(0, 0), 10);
  EXPECT_EQ(two.at(1, 0), 30);
  two.at(0, 0) = 0;
  two.at(1, 0) = 100;
  vfResize(nullptr, two.p, four.p, 0);
  EXPECT_EQ(std::vector<int>({four.at(0, 0), four.at(1, 0), four.at(2, 0), four.at(3, 0)}),
            std::vector<int>({0, 0, 100, 100}));
  vfResize(nullptr, two.p, four.p, 1);
  EXPECT_EQ(std::vector<int>({four.at(0, 0), four.at(1, 0), four.at(2, 0), four.at(3, 0)}),
            std::vector<int>({0, 50, 100, 100}));
  Img a(13, 9, 8, 3), b(13, 9, 8, 3);
  a.Random(1);
  for (int m = 0; m < 2; ++m) {
    vfResize(nullptr, a.p, b.p, m);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 39; ++x) ASSERT_EQ(b.at(x, y), a.at(x, y));
  }
  Img w16(4, 4, 16 | VF_DEPTH_SIGN), d16(2, 2, 16 | VF_DEPTH_SIGN);
  w16.Random(2);
  vfResize(nullptr, w16.p, d16.p, 1);
  EXPECT_EQ(d16.at(0, 0) | d16.at(1, 0), 0);
}

// Nearest and bilinear resize of 8-bit images of one to four channels against the
// stated rules; bilinear: corner-anchored Q8 weights, the lower row clamped, the right
// edge vertical only. Sources and destinations of one column are resized too.
TEST(VfResize, BilinearFollowsTheCornerAnchoredRuleInEveryChannelCount) {
  struct Case {
    int sw, sh, dw, dh;
  } cases[] = {{7, 5, 11, 9}, {9, 7, 4, 3}, {5, 6, 13, 4}, {4, 2, 9, 7}, {1, 3, 4, 5}, {3, 2, 1, 4}, {40, 30, 67, 53}};
  for (int cn = 1; cn <= 4; ++cn)
    for (const Case& c : cases) {
      Img src(c.sw, c.sh, 8, cn), dst(c.dw, c.dh, 8, cn);
      src.Random(uint32_t(10 * cn + c.sw));
      // Nearest: column (dw - 1 + 2 j sw) / (2 dw), row likewise, kept within the
      // source (an enlargement can reach one past it), whole elements.
      vfResize(nullptr, src.p, dst.p, 0);
      for (int i = 0; i < c.dh; ++i)
        for (int j = 0; j < c.dw; ++j)
          for (int k = 0; k < cn; ++k) {
            const int sx = std::min((c.dw - 1 + 2 * j * c.sw) / (2 * c.dw), c.sw - 1);
            const int sy = std::min((c.dh - 1 + 2 * i * c.sh) / (2 * c.dh), c.sh - 1);
            ASSERT_EQ(dst.at(j * cn + k, i), src.at(sx * cn + k, sy)) << "nearest, " << cn << " channels, " << c.sw
                                                                      << "x" << c.sh << " at " << j << "," << i;
          }
      vfResize(nullptr, src.p, dst.p, 1);
      std::vector<int> x0(size_t(c.dw)), ax(size_t(c.dw));
      int edge = c.dw;
      for (int j = 0; j < c.dw; ++j) {
        const float fx = float(c.sw) * float(j) / float(c.dw);
        x0[size_t(j)] = int(fx);
        ax[size_t(j)] = int(double((fx - float(x0[size_t(j)])) * 256.0f) + 0.5);
        if (edge == c.dw && x0[size_t(j)] >= c.sw - 1) edge = j;
      }
      for (int i = 0; i < c.dh; ++i) {
        const float fy = float(c.sh) * float(i) / float(c.dh);
        const int y0 = int(fy), ay = int(double((fy - float(y0)) * 256.0f) + 0.5);
        const int y1 = y0 + 1 < c.sh ? y0 + 1 : y0;
        for (int j = 0; j < c.dw; ++j)
          for (int k = 0; k < cn; ++k) {
            auto p = [&](int x, int y) { return int(src.at(x * cn + k, y)); };
            int want;
            if (j < edge) {
              const int a = x0[size_t(j)];
              const int top = (p(a, y0) << 8) + ax[size_t(j)] * (p(a + 1, y0) - p(a, y0));
              const int bot = (p(a, y1) << 8) + ax[size_t(j)] * (p(a + 1, y1) - p(a, y1));
              want = ((top << 8) + 32768 + ay * (bot - top)) >> 16;
            } else {
              const int a = x0[size_t(edge)];
              want = (((p(a, y0) << 8) | 128) + ay * (p(a, y1) - p(a, y0))) >> 8;
            }
            ASSERT_EQ(dst.at(j * cn + k, i), want & 255) << cn << " channels, " << c.sw << "x" << c.sh << " to "
                                                         << c.dw << "x" << c.dh << " at " << j << "," << i;
          }
      }
    }
}

// The work tables (one i32 a destination column, two for bilinear) come from the
// caller's pool and go back to it; without room for them nothing is written.
TEST(VfResize, WorkTablesComeFromTheCallersPool) {
  std::vector<uint8_t> heap(1 << 18);
  MMemMgr pool = MMemMgrCreate(heap.data(), uint32_t(heap.size()));
  ASSERT_NE(pool, nullptr);
  const uint32_t room = GetMaxAllocMemSize(pool);
  Img a(13, 9), b(7, 5), ref(7, 5);
  a.Random(3);
  for (int m = 0; m < 2; ++m) {
    vfResize(nullptr, a.p, ref.p, m);
    vfResize(pool, a.p, b.p, m);
    EXPECT_EQ(GetMaxAllocMemSize(pool), room) << "method " << m;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(b.at(x, y), ref.at(x, y)) << "method " << m;
  }
  struct Case {
    int columns;  // destination width
    int method;
    bool written;
  };
  const Case cases[] = {{int(room / 10), 0, true}, {int(room / 10), 1, true},
                        {int(room / 6), 0, true}, {int(room / 6), 1, false},
                        {int(room / 3), 0, false}};
  Img two(2, 1);
  two.at(0, 0) = 0;
  two.at(1, 0) = 100;
  for (const Case& c : cases) {
    Img wide(c.columns, 1);
    wide.at(0, 0) = 77;
    vfResize(pool, two.p, wide.p, c.method);
    EXPECT_EQ(wide.at(0, 0), c.written ? 0 : 77) << c.columns << " columns, method " << c.method;
    EXPECT_EQ(GetMaxAllocMemSize(pool), room);
  }
  MMemMgrDestroy(pool);
}

TEST(VfSmooth, BoxMeanMatchesReferenceAndRunsInPlace) {
  Img dot(7, 7);
  dot.at(3, 3) = 255;
  TWISTKIT_vfSmooth(nullptr, dot.p, dot.p, VF_SMOOTH_BOX_MEAN, 3, 3);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(dot.at(x, y), (abs(x - 3) <= 1 && abs(y - 3) <= 1) ? 28 : 0);
  for (int k : {5, 9}) {
    Img src(23, 17), ref(23, 17);
    src.Random(k);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) {
        int s = 0;
        for (int i = -k / 2; i <= k / 2; ++i)
          for (int j = -k / 2; j <= k / 2; ++j) s += src.at(Clampi(x + j, 0, 22), Clampi(y + i, 0, 16));
        ref.at(x, y) = uint8_t((s + k * k / 2) / (k * k));
      }
    TWISTKIT_vfSmooth(nullptr, src.p, src.p, VF_SMOOTH_BOX_MEAN, k, k);
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x) ASSERT_EQ(src.at(x, y), ref.at(x, y)) << k << " " << x << "," << y;
  }
  Img row(5, 1);
  const uint8_t px[5] = {0, 90, 0, 0, 0};
  for (int x = 0; x < 5; ++x) row.at(x, 0) = px[x];
  TWISTKIT_vfSmooth(nullptr, row.p, row.p, VF_SMOOTH_BOX_MEAN, 3, 3);
  EXPECT_EQ(row.at(0, 0), 30);  // only row neighbours count
  EXPECT_EQ(row.at(3, 0), 0);
}

TEST(VfSmooth, FloatGaussianAndBoxSum) {
  Img ones(9, 6, 32);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 9; ++x) ones.f(x, y) = 1.0f;
  TWISTKIT_vfSmooth(nullptr, ones.p, ones.p, VF_SMOOTH_GAUSSIAN, 3, 3);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_FLOAT_EQ(ones.f(x, y), 1.0f);
  TWISTKIT_vfSmooth(nullptr, ones.p, ones.p, VF_SMOOTH_BOX_SUM, 3, 3);
  EXPECT_FLOAT_EQ(ones.f(4, 3), 9.0f);
  Img gray(5, 5);
  gray.at(2, 2) = 100;
  TWISTKIT_vfSmooth(nullptr, gray.p, gray.p, VF_SMOOTH_GAUSSIAN, 3, 3);
  EXPECT_EQ(gray.at(2, 2), 100);  // no 8-bit Gaussian: nothing written
  float k[16];
  ASSERT_EQ(vfGaussianKernel(9, k), 9);
  double sum = 0;
  for (int i = 0; i < 9; ++i) sum += k[i];
  EXPECT_NEAR(sum, 1.0, 1e-6);
  EXPECT_NEAR(k[4], 0.3989422804014327 / 1.7, 1e-6);
  EXPECT_EQ(vfGaussianKernel(8, k), 0);  // even sizes from 8 have no kernel
  Img f8(9, 9, 32);
  f8.f(4, 4) = 5.0f;
  TWISTKIT_vfSmooth(nullptr, f8.p, f8.p, VF_SMOOTH_GAUSSIAN, 8, 8);
  EXPECT_EQ(f8.f(4, 4), 5.0f);
}

TEST(VfSobel, KernelsFromBinomials) {
  struct Case {
    int aperture, order, origin;
    std::vector<int> k;
  };
  const Case cases[] = {
      {-1, 0, 0, {3, 10, 3}}, {-1, 1, 0, {-1, 0, 1}}, {3, 0, 0, {1, 2, 1}},
      {3, 1, 0, {-1, 0, 1}},  {3, 2, 0, {1, -2, 1}},  {5, 1, 0, {-1, -2, 0, 2, 1}},
      {5, 0, 0, {1, 4, 6, 4, 1}}, {5, 1, 1, {1, 2, 0, -2, -1}}, {7, 0, 0, {1, 6, 15, 20, 15, 6, 1}},
      {7, 2, 0, {1, 2, -1, -4, -1, 2, 1}}, {1, 1, 0, {-1, 0, 1}}, {1, 0, 0, {1}},
  };
  for (const Case& c : cases) {
    int32_t k[8];
    const int n = vfSobelKernel(c.aperture, c.order, c.origin, k);
    EXPECT_EQ(std::vector<int>(k, k + n), c.k) << c.aperture << "/" << c.order;
  }
  VfFilterState* st = reinterpret_cast<VfFilterState*>(1);
  for (auto [ap, xo, yo] : {std::tuple{4, 1, 0}, {9, 1, 0}, {1, 1, 1}, {-1, 1, 1}, {3, 3, 0}}) {
    ivfSobelInitAlloc(nullptr, 10, VF_FILTER_DT_8U, ap, 0, xo, yo, &st);
    EXPECT_EQ(st, nullptr);
  }
}

TEST(VfSobel, StripMatchesReferenceAndFeedsInStrips) {
  const int w = 17, h = 13;
  Img src(w, h);
  src.Random(11);
  VfFilterState* st = nullptr;
  ivfSobelInitAlloc(nullptr, w, VF_FILTER_DT_8U, 5, 0, 1, 1, &st);
  ASSERT_NE(st, nullptr);
  std::vector<int16_t> whole(w * h), strips(w * h);
  VfSize roi = {w, h};
  ivfSobel_8u16s_C1R(src.p->imageData, src.p->widthStep, reinterpret_cast<uint8_t*>(whole.data()),
                     w * 2, &roi, st, VF_STRIP_WHOLE);
  EXPECT_EQ(roi.height, h);
  int32_t k0[8], k1[8];
  vfSobelKernel(5, 1, 0, k0);
  vfSobelKernel(5, 1, 0, k1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int acc = 0;
      for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) acc += k1[i] * k0[j] * src.at(Clampi(x + j - 2, 0, w - 1), Clampi(y + i - 2, 0, h - 1));
      ASSERT_EQ(whole[y * w + x], Clampi(acc, -32768, 32767));
    }
  // The same image fed in three strips gives the same rows.
  int out = 0;
  const int cuts[4] = {0, 4, 9, h};
  for (int s = 0; s < 3; ++s) {
    VfSize part = {w, cuts[s + 1] - cuts[s]};
    const int stage = s == 0 ? VF_STRIP_START : s == 2 ? VF_STRIP_END : VF_STRIP_MIDDLE;
    ivfSobel_8u16s_C1R(src.p->imageData + cuts[s] * src.p->widthStep, src.p->widthStep,
                       reinterpret_cast<uint8_t*>(strips.data() + out * w), w * 2, &part, st, stage);
    out += part.height;
  }
  EXPECT_EQ(out, h);
  EXPECT_EQ(strips, whole);
  TWISTKIT_ivfFilterFree(&st, nullptr);
}

uint8_t RefMorph(Img& src, int x, int y, int cols, int rows, int ax, int ay, bool erode,
                 const int32_t* cells) {
  int m = erode ? 255 : 0;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      if (cells && !cells[i * cols + j]) continue;
      const int v = src.at(Clampi(x - ax + j, 0, src.p->width - 1), Clampi(y - ay + i, 0, src.p->height - 1));
      m = erode ? std::min(m, v) : std::max(m, v);
    }
  return uint8_t(m);
}

TEST(VfMorphology, RectangleErosionAndDilationMatchReference) {
  struct Case {
    int cols, rows, ax, ay, shape, iterations;
  };
  const Case cases[] = {{1, 3, 0, 1, VF_SHAPE_RECT, 1}, {3, 3, 1, 1, VF_SHAPE_CROSS, 1},
                        {5, 2, 4, 0, VF_SHAPE_RECT, 2}, {10, 9, 5, 4, VF_SHAPE_ELLIPSE, 1}};
  for (const Case& c : cases)
    for (bool erode : {true, false}) {
      Img src(21, 15), dst(21, 15), ref(21, 15);
      src.Random(c.cols * 7 + c.rows);
      VfStructuringElement* e =
          TWISTKIT_vfCreateStructuringElementEx(nullptr, c.cols, c.rows, c.ax, c.ay, c.shape, nullptr);
      ASSERT_NE(e, nullptr);
      Img cur(21, 15);
      for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 21; ++x) cur.at(x, y) = src.at(x, y);
      for (int it = 0; it < c.iterations; ++it) {
        for (int y = 0; y < 15; ++y)
          for (int x = 0; x < 21; ++x) ref.at(x, y) = RefMorph(cur, x, y, c.cols, c.rows, c.ax, c.ay, erode, nullptr);
        for (int y = 0; y < 15; ++y)
          for (int x = 0; x < 21; ++x) cur.at(x, y) = ref.at(x, y);
      }
      // In place: the operation reads no pixel it has already overwritten.
      if (erode) TWISTKIT_vfErode(nullptr, src.p, src.p, e, c.iterations);
      else vfDilate(nullptr, src.p, src.p, e, c.iterations);
      for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 21; ++x) ASSERT_EQ(src.at(x, y), ref.at(x, y)) << c.cols << "x" << c.rows;
      TWISTKIT_vfReleaseStructuringElement(&e, nullptr);
      EXPECT_EQ(e, nullptr);
    }
  Img src(6, 6), dst(6, 6);
  src.Random(4);
  dst.at(2, 2) = 77;
  TWISTKIT_vfErode(nullptr, src.p, dst.p, nullptr, 0);
  EXPECT_EQ(dst.at(2, 2), 77);
  TWISTKIT_vfErode(nullptr, src.p, dst.p, nullptr, 1);
  EXPECT_EQ(dst.at(0, 0), RefMorph(src, 0, 0, 3, 3, 1, 1, true, nullptr));
}

TEST(VfMorphology, ElementCells) {
  VfStructuringElement* e = TWISTKIT_vfCreateStructuringElementEx(nullptr, 10, 9, 5, 4, VF_SHAPE_ELLIPSE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->nShiftR, 100);
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(e->values[x], x == 5 ? -1 : 0);
    EXPECT_EQ(e->values[8 * 10 + x], x == 5 ? -1 : 0);
    EXPECT_EQ(e->values[4 * 10 + x], -1);
  }
  TWISTKIT_vfReleaseStructuringElement(&e, nullptr);
  struct Args {
    int cols, rows, ax, ay, shape;
    bool made;
  };
  const Args args[] = {
      {3, 3, 3, 1, VF_SHAPE_RECT, false},  {0, 3, 0, 1, VF_SHAPE_RECT, false},
      {3, 0, 1, 0, VF_SHAPE_RECT, false},  {3, 3, -1, 1, VF_SHAPE_RECT, false},
      {3, 3, 1, -1, VF_SHAPE_RECT, false}, {3, 3, 1, 3, VF_SHAPE_RECT, false},
      {3, 3, 1, 1, 3, false},              {3, 3, 1, 1, -1, false},
      {3, 3, 1, 1, 99, false},             {3, 3, 1, 1, 101, false},
      {1, 1, 0, 0, VF_SHAPE_RECT, true},   {3, 3, 0, 0, VF_SHAPE_RECT, true},
      {3, 3, 2, 2, VF_SHAPE_CROSS, true},  {4, 2, 3, 1, VF_SHAPE_CUSTOM, true},
      // Sizes whose block (4 bytes a cell) would not fit the allocator's 32-bit size.
      {4097, 4096, 0, 0, VF_SHAPE_RECT, false}, {65536, 65536, 0, 0, VF_SHAPE_RECT, false},
  };
  for (const Args& a : args) {
    e = TWISTKIT_vfCreateStructuringElementEx(nullptr, a.cols, a.rows, a.ax, a.ay, a.shape, nullptr);
    EXPECT_EQ(e != nullptr, a.made) << a.cols << "x" << a.rows << " anchor " << a.ax << "," << a.ay
                                    << " shape " << a.shape;
    TWISTKIT_vfReleaseStructuringElement(&e, nullptr);
  }
  // Cross: the anchor's whole row and column; stored shapes 0, 1 and 100.
  e = TWISTKIT_vfCreateStructuringElementEx(nullptr, 4, 3, 1, 2, VF_SHAPE_CROSS, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->nShiftR, 1);
  EXPECT_EQ(std::vector<int>(e->values, e->values + 12),
            std::vector<int>({0, -1, 0, 0, 0, -1, 0, 0, -1, -1, -1, -1}));
  TWISTKIT_vfReleaseStructuringElement(&e, nullptr);
  e = TWISTKIT_vfCreateStructuringElementEx(nullptr, 2, 2, 0, 0, VF_SHAPE_RECT, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->nShiftR, 0);
  EXPECT_EQ(std::vector<int>(e->values, e->values + 4), std::vector<int>(4, -1));
  TWISTKIT_vfReleaseStructuringElement(&e, nullptr);
  e = TWISTKIT_vfCreateStructuringElementEx(nullptr, 2, 1, 0, 0, VF_SHAPE_CUSTOM, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->nShiftR, 100);
  EXPECT_EQ(std::vector<int>(e->values, e->values + 2), std::vector<int>(2, -1));
  TWISTKIT_vfReleaseStructuringElement(&e, nullptr);
  const int32_t vals[4] = {1, 0, 0, 5};
  e = TWISTKIT_vfCreateStructuringElementEx(nullptr, 2, 2, 0, 0, VF_SHAPE_CUSTOM, vals);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::vector<int>(e->values, e->values + 4), std::vector<int>({-1, 0, 0, -1}));
  TWISTKIT_vfReleaseStructuringElement(&e, nullptr);
}

// The rectangle strips are those of one-channel images: without a state, or with a state
// of three channels, they write nothing.
TEST(VfMorphology, RectangleStripsNeedAOneChannelState) {
  const int w = 8, h = 4;
  Img src(w, h);
  src.Random(5);
  const std::vector<int32_t> cells(9, -1);
  VfFilterState* three = nullptr;
  TWISTKIT_ivfFilterInitAlloc(nullptr, w, VF_FILTER_DT_8U, 3, 3, 3, 1, 1, cells.data(), VF_KERNEL_MASK,
                              &three);
  ASSERT_NE(three, nullptr);
  for (VfFilterState* st : {static_cast<VfFilterState*>(nullptr), three})
    for (bool erode : {true, false}) {
      std::vector<uint8_t> out(w * h, 0xA5);
      VfSize roi = {w, h};
      (erode ? ivfErodeStrip_Rect_8u_C1R : ivfDilateStrip_Rect_8u_C1R)(
          src.p->imageData, src.p->widthStep, out.data(), w, &roi, st, VF_STRIP_WHOLE);
      EXPECT_EQ(out, std::vector<uint8_t>(w * h, 0xA5)) << (st ? "three channels" : "no state");
    }
  ivfMorphologyFree(&three, nullptr);
}

TEST(VfMorphology, ShapedStripsHonourMemberCells) {
  const int w = 12, h = 9;
  Img src(w, h);
  src.Random(9);
  struct Cells {
    std::vector<int32_t> v;
  };
  const Cells shapes[] = {{{0, -1, 0, -1, -1, -1, 0, -1, 0}}, {std::vector<int32_t>(9, -1)},
                          {std::vector<int32_t>(9, 0)}};
  for (const Cells& cells : shapes)
    for (bool erode : {true, false}) {
      VfFilterState* st = nullptr;
      TWISTKIT_ivfFilterInitAlloc(nullptr, w, VF_FILTER_DT_8U, 1, 3, 3, 1, 1, cells.v.data(),
                                  VF_KERNEL_MASK, &st);
      ASSERT_NE(st, nullptr);
      // Rows of the destination carry three padding bytes that must stay untouched.
      const int step = w + 3;
      std::vector<uint8_t> out(step * h, 0xA5);
      VfSize roi = {w, h};
      (erode ? ivfErodeStrip_8u_C1R : ivfDilateStrip_8u_C1R)(src.p->imageData, src.p->widthStep,
                                                             out.data(), step, &roi, st, VF_STRIP_WHOLE);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(out[y * step + x], RefMorph(src, x, y, 3, 3, 1, 1, erode, cells.v.data()));
        for (int x = w; x < step; ++x) ASSERT_EQ(out[y * step + x], 0xA5) << "padding of row " << y;
      }
      ivfMorphologyFree(&st, nullptr);
    }
}

TEST(VfCornerMinEigenVal, MatchesReferenceAndVanishesOnStripes) {
  const int w = 19, h = 14;
  Img src(w, h), dst(w, h, 32);
  src.Random(21);
  TWISTKIT_vfCornerMinEigenVal(nullptr, src.p, dst.p, 3, 3);
  std::vector<double> gx(w * h), gy(w * h);
  auto px = [&](int x, int y) { return double(src.at(Clampi(x, 0, w - 1), Clampi(y, 0, h - 1))); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      gx[y * w + x] = (px(x + 1, y - 1) + 2 * px(x + 1, y) + px(x + 1, y + 1)) -
                      (px(x - 1, y - 1) + 2 * px(x - 1, y) + px(x - 1, y + 1));
      gy[y * w + x] = (px(x - 1, y + 1) + 2 * px(x, y + 1) + px(x + 1, y + 1)) -
                      (px(x - 1, y - 1) + 2 * px(x, y - 1) + px(x + 1, y - 1));
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double a = 0, b = 0, c = 0;
      for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
          const int k = Clampi(y + i, 0, h - 1) * w + Clampi(x + j, 0, w - 1);
          a += gx[k] * gx[k];
          b += gx[k] * gy[k];
          c += gy[k] * gy[k];
        }
      a *= 0.5;
      c *= 0.5;
      const double ref = ((a + c) - sqrt((a - c) * (a - c) + b * b)) / 36720.0;
      ASSERT_NEAR(dst.f(x, y), ref, 1e-4 * (1 + fabs(ref))) << x << "," << y;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src.at(x, y) = (x % 4 < 2) ? 30 : 200;
  TWISTKIT_vfCornerMinEigenVal(nullptr, src.p, dst.p, 3, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_NEAR(dst.f(x, y), 0.0f, 1e-3);
}

}  // namespace
