// Grey and colour histograms, local Otsu, k-means, colour pruning, region
// filters and point helpers: stated cases, and OpenCV's Otsu and histograms.
#include <string.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <cstdlib>
#include <vector>

#include "vmsk_colorprune.h"
#include "vmsk_distance.h"
#include "vmsk_greyhist.h"
#include "vmsk_kmeans.h"
#include "vmsk_otsu.h"
#include "vmsk_regionfilter.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedFrame;
using vmsktest::OwnedImg;

namespace {

TEST(VmskGreyHistograms, EdgeCases) {
  OwnedImg bgr(256, 1, 8, 3), grey(256, 1);
  for (int v = 0; v < 256; ++v) bgr.at(v, 0, 0) = bgr.at(v, 0, 1) = bgr.at(v, 0, 2) = static_cast<uint8_t>(v);
  ASSERT_EQ(LIB(vfvideomskd_RGB2Grey)(bgr.get(), grey.get()), 0);
  EXPECT_EQ(grey.at(0, 0), 0);
  for (int v = 1; v < 256; ++v) ASSERT_EQ(grey.at(v, 0), v - 1);
  std::vector<uint32_t> hist(64, 7);
  OwnedImg red(1, 1, 8, 3);
  red.at(0, 0, 2) = 255;
  ASSERT_EQ(LIB(vfvideomskd_Histgram_RBG)(red.get(), 64, hist.data()), 0);
  EXPECT_EQ(hist[48], 1u);
  EXPECT_EQ(LIB(vfvideomskd_Histgram_RBG)(red.get(), 0, hist.data()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Histgram_RBG)(red.get(), 257, hist.data()), VMSK_ERR_BAD_VALUE);
  OwnedFrame frame(VMSK_BGR, 4, 2);
  OwnedImg labels(4, 2);
  for (auto& b : labels.bytes) b = 128;
  FgBgHist model{16, 0, 0, nullptr, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_GetHistgram)(nullptr, frame.get(), labels.get(), 255, 0, &model), 0);
  EXPECT_EQ(model.lFgTotal + model.lBgTotal, 0);
  free(model.plFgHist);
  free(model.plBgHist);
  frame.img.u32PixelFormat = VMSK_NV21;
  FgBgHist none{16, 0, 0, nullptr, nullptr};
  EXPECT_EQ(LIB(vfvideomskd_GetHistgram)(nullptr, frame.get(), labels.get(), 255, 0, &none), VMSK_ERR_IMAGE_CODE);
  EXPECT_EQ(none.plFgHist, nullptr);
}

OwnedImg* TwoLevels(int a, int b, int w, int h) {
  auto* g = new OwnedImg(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) g->at(x, y) = static_cast<uint8_t>(x < w / 2 ? a : b);
  }
  return g;
}

TEST(VmskOtsu, EdgeCases) {
  std::unique_ptr<OwnedImg> g(TwoLevels(40, 200, 20, 10));
  OwnedImg region(20, 10), out(20, 10);
  for (auto& b : region.bytes) b = 255;
  int32_t score = 0;
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local)(nullptr, g->get(), region.get(), out.get(), &score), 41);
  EXPECT_EQ(score, 6400);
  EXPECT_EQ(out.at(15, 5), 255);
  EXPECT_EQ(out.at(2, 5), 0);
  std::unique_ptr<OwnedImg> close(TwoLevels(100, 105, 20, 10));
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local)(nullptr, close->get(), region.get(), out.get(), &score), -1);
  EXPECT_EQ(out.at(2, 5), 255);
  // The rectangle variant moves the cut 8 darker: both levels are above it.
  const Rect r{1, 0, 18, 8};
  out.bytes.assign(out.bytes.size(), 9);
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local_Rect)(nullptr, g->get(), region.get(), &r, 1, out.get(), &score), 33);
  EXPECT_EQ(out.at(2, 2), 9);
  const Rect touching{0, 0, 19, 8};
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local_Rect)(nullptr, g->get(), region.get(), &touching, 1, out.get(), &score), -2);
  OwnedImg empty(20, 10);
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local)(nullptr, g->get(), empty.get(), out.get(), &score), -2);
}

// The rectangle threshold against a model of its rules on random three-level
// blobs: the search (first best score, |d| above 5 moves T), the cut 8 darker,
// and, when the caller does not say side by side, the centre test (the other
// centre sums every non-foreground pixel of the rectangle and divides by the
// non-foreground region pixels; integer slope within -1 .. 1).
TEST(VmskOtsu, RectangleFollowsItsRulesOnRandomBlobs) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int w = pick(5, 14), h = pick(5, 14);
    OwnedImg g(w, h), region(w, h), out(w, h);
    // Three levels, and grey values 7 below the lower two, where the cut
    // 8 darker than a split just above a level lands.
    const int l0 = pick(7, 60), l1 = pick(60, 140);
    const int levels[5] = {l0, l1, pick(140, 255), l0 - 7, l1 - 7};
    const int split = pick(1, 3);  // columns or rows carry the levels in bands
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int band = split == 1 ? (3 * x) / w : (split == 2 ? (3 * y) / h : pick(0, 2));
        g.at(x, y) = static_cast<uint8_t>(levels[pick(0, 5) == 0 ? pick(0, 4) : band]);
        region.at(x, y) = pick(0, 6) == 0 ? 0 : 255;
      }
    }
    const Rect r{pick(0, 1), pick(0, 1), pick(2, w - 2), pick(2, h - 2)};
    const int32_t side = pick(0, 1);
    // Model.
    int64_t hist[256] = {0}, N = 0;
    for (int y = r.top; y <= r.bottom; ++y)
      for (int x = r.left; x <= r.right; ++x)
        if (region.at(x, y) == 255) ++hist[g.at(x, y)], ++N;
    if (N == 0) continue;
    int64_t S = 0;
    for (int v = 0; v < 256; ++v) S += v * hist[v];
    int T = -1, m0 = 0, m1 = 0;
    int32_t best = 0;
    int64_t c0 = 0, s0 = 0;
    for (int t = 1; t < 256; ++t) {
      c0 += hist[t - 1], s0 += (t - 1) * hist[t - 1];
      const float w0 = static_cast<float>(c0) / static_cast<float>(N);
      if (c0 > 0) m0 = static_cast<int>(s0 / c0);
      if (N - c0 > 0) m1 = static_cast<int>((S - s0) / (N - c0));
      const float d = static_cast<float>(m0 - m1);
      const float sc = d * (w0 * (1.0f - w0) * d);
      if (sc > static_cast<float>(best)) {
        best = static_cast<int32_t>(sc);
        if (std::abs(m0 - m1) > 5) T = t;
      }
    }
    int want = T;
    bool write = false;
    if (best >= 200) {
      want = T - 8;
      int64_t F = 0, fx = 0, fy = 0, ox = 0, oy = 0;
      for (int y = r.top; y <= r.bottom; ++y) {
        for (int x = r.left; x <= r.right; ++x) {
          if (region.at(x, y) == 255 && g.at(x, y) > want) {
            ++F, fx += x, fy += y;
          } else {
            ox += x, oy += y;
          }
        }
      }
      write = F != 0 && F != N;
      if (write && side == 0) {
        const int64_t xF = fx / F, yF = fy / F, xB = ox / (N - F), yB = oy / (N - F);
        write = xB != xF && std::abs((yB - yF) / (xB - xF)) <= 1;
      }
    }
    out.bytes.assign(out.bytes.size(), 9);
    int32_t score = -1;
    ASSERT_EQ(LIB(vfvideomskd_Otsu_Local_Rect)(nullptr, g.get(), region.get(), &r, side, out.get(), &score), want);
    EXPECT_EQ(score, best);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool inside = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
        const int expect = inside && write ? (region.at(x, y) == 255 && g.at(x, y) > want ? 255 : 0) : 9;
        ASSERT_EQ(out.at(x, y), expect) << x << "," << y;
      }
    }
  }
}

// Grey 12, 40 and 200 over a quarter, a quarter and a half of the rectangle:
// the best split is below 40 against 200 (w0 0.5, means 26 and 200, score
// 0.25 * 174^2 = 7569) at T = 41, so T' = 33 and the 40 and 200 pixels are
// the foreground. In columns the centres lie side by side (slope 0) and the
// rectangle is written; in rows they lie one above the other (the same x) and
// it is written only when the caller says the blob is side by side.
TEST(VmskOtsu, RectangleAcceptsOrRefusesTheMovedCut) {
  for (bool byRows : {false, true}) {
    OwnedImg g(20, 10), region(20, 10), out(20, 10);
    for (auto& b : region.bytes) b = 255;
    const Rect r{2, 0, 17, 7};  // 16 x 8, right and bottom inclusive
    auto level = [&](int x, int y) {
      const int k = byRows ? y : (x - 2) / 2;  // 0 .. 7 either way
      return k < 2 ? 12 : (k < 4 ? 40 : 200);
    };
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 20; ++x) g.at(x, y) = uint8_t(x >= 2 && x <= 17 && y <= 7 ? level(x, y) : 0);
    for (int32_t side : {0, 1}) {
      out.bytes.assign(out.bytes.size(), 9);
      int32_t score = 0;
      EXPECT_EQ(LIB(vfvideomskd_Otsu_Local_Rect)(nullptr, g.get(), region.get(), &r, side, out.get(), &score), 33);
      EXPECT_EQ(score, 7569);
      const bool written = side == 1 || !byRows;
      for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
          const bool inside = x >= 2 && x <= 17 && y <= 7;
          const int want = inside && written ? (level(x, y) > 33 ? 255 : 0) : 9;
          ASSERT_EQ(out.at(x, y), want) << (byRows ? "rows" : "columns") << " side " << side << " at " << x << "," << y;
        }
      }
    }
  }
  // A low score (40 against 46: 0.25 * 36 = 9) returns T itself and writes nothing.
  std::unique_ptr<OwnedImg> g(TwoLevels(40, 46, 20, 10));
  OwnedImg region(20, 10), out(20, 10, 8, 1);
  for (auto& b : region.bytes) b = 255;
  out.bytes.assign(out.bytes.size(), 9);
  const Rect r{1, 0, 18, 8};
  int32_t score = 0;
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local_Rect)(nullptr, g->get(), region.get(), &r, 1, out.get(), &score), 41);
  EXPECT_EQ(score, 9);
  for (uint8_t b : out.bytes) ASSERT_EQ(b, 9);
  // Rectangles reaching the last row or column, or before the first, and a
  // rectangle without region pixels.
  const Rect bad[] = {{1, 0, 18, 9}, {1, 0, 19, 8}, {-1, 0, 18, 8}, {1, -1, 18, 8}};
  for (const Rect& b : bad) {
    EXPECT_EQ(LIB(vfvideomskd_Otsu_Local_Rect)(nullptr, g->get(), region.get(), &b, 1, out.get(), &score), -2)
        << b.left << "," << b.top << "," << b.right << "," << b.bottom;
  }
  OwnedImg none(20, 10);
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local_Rect)(nullptr, g->get(), none.get(), &r, 1, out.get(), &score), -2);
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local_Rect)(nullptr, g->get(), region.get(), nullptr, 1, out.get(), &score), -2);
  OwnedImg small(19, 10);
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local_Rect)(nullptr, g->get(), region.get(), &r, 1, small.get(), &score), -2);
}

// The whole-image threshold reads the first sample of each pixel and writes
// every output pixel: 0 where the region is not exactly 255.
TEST(VmskOtsu, WholeImageReadsTheFirstSampleAndWritesEveryPixel) {
  OwnedImg g(20, 10, 8, 3), region(20, 10), out(20, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      g.at(x, y, 0) = uint8_t(x < 10 ? 40 : 200);
      g.at(x, y, 1) = uint8_t(x < 10 ? 250 : 3);
      g.at(x, y, 2) = 77;
    }
  for (auto& b : region.bytes) b = 255;
  region.at(15, 5) = region.at(5, 5) = 254;  // not region pixels: never counted, always 0
  for (auto& b : out.bytes) b = 9;
  int32_t score = 0;
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local)(nullptr, g.get(), region.get(), out.get(), &score), 41);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(out.at(x, y), x >= 10 && !(x == 15 && y == 5) ? 255 : 0) << x << "," << y;
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local)(nullptr, g.get(), region.get(), out.get(), nullptr), 41);  // no score wanted
  OwnedImg small(20, 9);
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local)(nullptr, g.get(), small.get(), out.get(), &score), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local)(nullptr, g.get(), region.get(), small.get(), &score), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local)(nullptr, nullptr, region.get(), out.get(), &score), VMSK_ERR_BAD_VALUE);
  // A pool too small for the tables.
  std::vector<uint8_t> buf(1024);
  MMemMgr tiny = MMemMgrCreate(buf.data(), uint32_t(buf.size()));
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local)(tiny, g.get(), region.get(), out.get(), &score), VMSK_ERR_NO_MEMORY);
  const Rect r{1, 0, 18, 8};
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local_Rect)(tiny, g.get(), region.get(), &r, 1, out.get(), &score), VMSK_ERR_NO_MEMORY);
}

// Classes that stand on the search's edges: a grey level of 0 (the first
// cumulative entries), a bright class of one pixel, and a best score of
// exactly 200 (1 pixel of 100 against 19 of 165: 0.05 * 0.95 * 65^2 = 200.7,
// held as 200; each later cut up to 165 scores the same 200.7, above the held
// 200, and takes over: T = 165).
TEST(VmskOtsu, SearchEdgesOfTheTablesAndTheScoreLimit) {
  OwnedImg g(20, 10), region(20, 10), out(20, 10);
  for (auto& b : region.bytes) b = 255;
  int32_t score = 0;
  // Whole image: 0 against 200 in halves, T = 1, score 0.25 * 200^2.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) g.at(x, y) = uint8_t(x < 10 ? 0 : 200);
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local)(nullptr, g.get(), region.get(), out.get(), &score), 1);
  EXPECT_EQ(score, 10000);
  // The same in a rectangle: T' = -7 puts every pixel in the foreground, nothing is written.
  const Rect r{1, 0, 18, 8};
  out.bytes.assign(out.bytes.size(), 9);
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local_Rect)(nullptr, g.get(), region.get(), &r, 1, out.get(), &score), -7);
  EXPECT_EQ(score, 10000);
  for (uint8_t b : out.bytes) ASSERT_EQ(b, 9);
  // Three pixels of 40 and one of 200: w0 0.75, score 0.1875 * 160^2 = 4800.
  OwnedImg g4(2, 2), r4(2, 2), o4(2, 2);
  g4.at(0, 0) = g4.at(1, 0) = g4.at(0, 1) = 40, g4.at(1, 1) = 200;
  for (auto& b : r4.bytes) b = 255;
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local)(nullptr, g4.get(), r4.get(), o4.get(), &score), 41);
  EXPECT_EQ(score, 4800);
  EXPECT_EQ(o4.at(1, 1), 255);
  EXPECT_EQ(o4.at(0, 1), 0);
  // A best score of 200 is not below 200: the cut moves to 157; the one dark pixel
  // sits at the foreground's mean column, so nothing is written.
  for (auto& b : g.bytes) b = 0;
  for (auto& b : region.bytes) b = 0;
  for (int y = 2; y <= 5; ++y)
    for (int x = 2; x <= 6; ++x) g.at(x, y) = 165, region.at(x, y) = 255;
  g.at(4, 3) = 100;
  const Rect five{2, 2, 6, 5};
  out.bytes.assign(out.bytes.size(), 9);
  EXPECT_EQ(LIB(vfvideomskd_Otsu_Local_Rect)(nullptr, g.get(), region.get(), &five, 0, out.get(), &score), 157);
  EXPECT_EQ(score, 200);
  for (uint8_t b : out.bytes) ASSERT_EQ(b, 9);
}

// Grey is (7471 B + 38469 G + 19595 R) >> 16 of the bytes B, G, R; a grey image
// of two samples a pixel gets its first sample written.
TEST(VmskGreyHistograms, GreyWeightsInversionAndCounts) {
  OwnedImg bgr(3, 1, 8, 3), grey(3, 1, 8, 2);
  for (int x = 0; x < 3; ++x) bgr.at(x, 0, x) = 255;  // blue, green, red
  for (auto& b : grey.bytes) b = 5;
  ASSERT_EQ(LIB(vfvideomskd_RGB2Grey)(bgr.get(), grey.get()), 0);
  EXPECT_EQ(grey.at(0, 0, 0), 29);   // 7471 * 255 >> 16
  EXPECT_EQ(grey.at(1, 0, 0), 149);  // 38469 * 255 >> 16
  EXPECT_EQ(grey.at(2, 0, 0), 76);   // 19595 * 255 >> 16
  for (int x = 0; x < 3; ++x) EXPECT_EQ(grey.at(x, 0, 1), 5) << x;
  OwnedImg one(3, 1), other(4, 1);
  EXPECT_EQ(LIB(vfvideomskd_RGB2Grey)(one.get(), grey.get()), VMSK_ERR_BAD_VALUE);  // not three channels
  EXPECT_EQ(LIB(vfvideomskd_RGB2Grey)(bgr.get(), other.get()), VMSK_ERR_BAD_VALUE);

  // Inversion of every sample within the width; the row padding stays.
  OwnedImg src(3, 2, 8, 1), dst(3, 2, 8, 1);
  for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = uint8_t(i * 20);
  for (auto& b : dst.bytes) b = 0x5A;
  ASSERT_EQ(LIB(vfvideomskd_ReverseImgClr)(src.get(), dst.get()), 0);
  EXPECT_EQ(dst.bytes, (std::vector<uint8_t>{255, 235, 215, 0x5A, 175, 155, 135, 0x5A}));
  OwnedImg c3(2, 1, 8, 3), d3(2, 1, 8, 3);
  for (int i = 0; i < 6; ++i) c3.bytes[size_t(i)] = uint8_t(i);
  ASSERT_EQ(LIB(vfvideomskd_ReverseImgClr)(c3.get(), d3.get()), 0);
  EXPECT_EQ(d3.at(1, 0, 2), 250);
  EXPECT_EQ(LIB(vfvideomskd_ReverseImgClr)(c3.get(), dst.get()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_ReverseImgClr)(src.get(), d3.get()), VMSK_ERR_BAD_VALUE);

  // Grey histograms: of the image, or of its region pixels (exactly 255); the
  // colour image through its grey values.
  std::vector<uint32_t> hist(256, 7);
  ASSERT_EQ(LIB(vfvideomskd_Histgram_Grey)(nullptr, bgr.get(), hist.data()), 0);
  EXPECT_EQ(hist[29] + hist[149] + hist[76], 3u);
  EXPECT_EQ(hist[29], 1u);
  EXPECT_EQ(hist[0], 0u);
  OwnedImg g(4, 2), region(4, 2);
  const uint8_t gv[8] = {10, 10, 20, 30, 10, 20, 20, 99};
  const uint8_t rv[8] = {255, 255, 0, 255, 254, 255, 255, 0};
  for (int i = 0; i < 8; ++i) g.at(i % 4, i / 4) = gv[i], region.at(i % 4, i / 4) = rv[i];
  ASSERT_EQ(LIB(vfvideomskd_Histgram_Grey_Local)(nullptr, g.get(), region.get(), hist.data()), 0);
  EXPECT_EQ(hist[10], 2u);
  EXPECT_EQ(hist[20], 2u);
  EXPECT_EQ(hist[30], 1u);
  EXPECT_EQ(hist[99], 0u);
  std::vector<uint32_t> past(257, 7);  // one counter more than the 256 levels
  ASSERT_EQ(LIB(vfvideomskd_Histgram_Grey)(nullptr, g.get(), past.data()), 0);
  EXPECT_EQ(past[10], 3u);
  EXPECT_EQ(past[99], 1u);
  EXPECT_EQ(past[256], 7u);
  OwnedImg two(4, 2, 8, 2), smaller(4, 1);
  EXPECT_EQ(LIB(vfvideomskd_Histgram_Grey)(nullptr, two.get(), hist.data()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Histgram_Grey)(nullptr, g.get(), nullptr), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Histgram_Grey_Local)(nullptr, g.get(), nullptr, hist.data()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Histgram_Grey_Local)(nullptr, g.get(), smaller.get(), hist.data()), VMSK_ERR_BAD_VALUE);
  std::vector<uint8_t> buf(64);
  MMemMgr tiny = MMemMgrCreate(buf.data(), uint32_t(buf.size()));
  ASSERT_NE(tiny, nullptr);
  OwnedImg big(64, 64);
  EXPECT_EQ(LIB(vfvideomskd_Histgram_Grey)(tiny, big.get(), hist.data()), VMSK_ERR_NO_MEMORY);

  // Joint colour histogram, red major: bins of 64 (4 a channel), of 256 (one), of 3 (85).
  struct RgbCase {
    int32_t binWidth;
    int32_t index[3];  // of blue, green and red 255
    uint32_t size;
  };
  const RgbCase rc[] = {{64, {3, 12, 48}, 64}, {256, {0, 0, 0}, 1}, {3, {84, 84 * 85, 84 * 85 * 85}, 85 * 85 * 85}};
  for (const RgbCase& c : rc) {
    std::vector<uint32_t> h(c.size + 1, 7);
    ASSERT_EQ(LIB(vfvideomskd_Histgram_RBG)(bgr.get(), c.binWidth, h.data()), 0) << c.binWidth;
    uint32_t total = 0;
    for (uint32_t k = 0; k < c.size; ++k) total += h[k];
    EXPECT_EQ(total, 3u) << c.binWidth;
    for (int k = 0; k < 3; ++k) EXPECT_GE(h[size_t(c.index[k])], c.binWidth == 256 ? 3u : 1u) << c.binWidth << " " << k;
    EXPECT_EQ(h[c.size], 7u) << c.binWidth;  // nothing past the last counter
  }
  EXPECT_EQ(LIB(vfvideomskd_Histgram_RBG)(one.get(), 64, hist.data()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Histgram_RBG)(bgr.get(), 64, nullptr), VMSK_ERR_BAD_VALUE);
}

// The colour model: bins (n c0 >> 8, n c1 >> 8, n c2 >> 8), c0 major; BGR and
// YUV 4:4:4 by their three bytes, YUYV by (Y, U, V) with each column's luma.
TEST(VmskGreyHistograms, ColourModelCountsEachLabelInItsBin) {
  OwnedFrame bgr(VMSK_BGR, 2, 1), yuyv(VMSK_YUYV, 3, 1);
  const uint8_t b[6] = {255, 0, 128, 16, 32, 64};
  memcpy(bgr.row(0), b, 6);
  const uint8_t y[8] = {40, 80, 200, 160, 1, 1, 1, 1};
  memcpy(yuyv.row(0), y, 8);
  OwnedImg l2(2, 1), l3(3, 1);
  l2.at(0, 0) = 255, l2.at(1, 0) = 0;
  l3.at(0, 0) = 0, l3.at(1, 0) = 255, l3.at(2, 0) = 255;  // the odd last column is not counted
  for (uint32_t code : {uint32_t{VMSK_BGR}, uint32_t{VMSK_YUV444}}) {
    bgr.img.u32PixelFormat = code;
    FgBgHist m{8, 0, 0, nullptr, nullptr};
    ASSERT_EQ(LIB(vfvideomskd_GetHistgram)(nullptr, bgr.get(), l2.get(), 255, 0, &m), 0) << code;
    EXPECT_EQ(m.lFgTotal, 1);
    EXPECT_EQ(m.lBgTotal, 1);
    EXPECT_EQ(m.plFgHist[(7 * 8 + 0) * 8 + 4], 1u);
    EXPECT_EQ(m.plBgHist[(0 * 8 + 1) * 8 + 2], 1u);
    MMemFree(nullptr, m.plFgHist);
    MMemFree(nullptr, m.plBgHist);
  }
  FgBgHist m{4, 0, 0, nullptr, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_GetHistgram)(nullptr, yuyv.get(), l3.get(), 255, 0, &m), 0);
  EXPECT_EQ(m.lFgTotal, 1);
  EXPECT_EQ(m.lBgTotal, 1);
  EXPECT_EQ(m.plBgHist[(0 * 4 + 1) * 4 + 2], 1u);  // (40, 80, 160)
  EXPECT_EQ(m.plFgHist[(3 * 4 + 1) * 4 + 2], 1u);  // (200, 80, 160)
  MMemFree(nullptr, m.plFgHist);
  MMemFree(nullptr, m.plBgHist);
  // Two groups a row: the second pair is read 4 bytes on.
  OwnedFrame yuyv4(VMSK_YUYV, 4, 1);
  const uint8_t y4[8] = {40, 80, 200, 160, 100, 20, 60, 240};
  memcpy(yuyv4.row(0), y4, 8);
  OwnedImg l4(4, 1);
  for (auto& v : l4.bytes) v = 255;
  FgBgHist m4{4, 0, 0, nullptr, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_Histo_YUYV)(nullptr, yuyv4.get(), l4.get(), 255, 0, &m4), 0);
  EXPECT_EQ(m4.lFgTotal, 4);
  for (int k : {6, 54, 19, 3}) EXPECT_EQ(m4.plFgHist[k], 1u) << k;  // (0,1,2) (3,1,2) (1,0,3) (0,0,3)
  MMemFree(nullptr, m4.plFgHist);
  MMemFree(nullptr, m4.plBgHist);

  // No bins: nothing allocated; more than 256, other sizes, short rows: refused.
  FgBgHist none{0, 5, 5, nullptr, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_Histgram_3Chnls)(nullptr, bgr.get(), l2.get(), 255, 0, &none), 0);
  EXPECT_EQ(none.plFgHist, nullptr);
  EXPECT_EQ(none.lFgTotal | none.lBgTotal, 0);
  FgBgHist many{257, 0, 0, nullptr, nullptr};
  EXPECT_EQ(LIB(vfvideomskd_Histgram_3Chnls)(nullptr, bgr.get(), l2.get(), 255, 0, &many), VMSK_ERR_BAD_VALUE);
  FgBgHist ok{4, 0, 0, nullptr, nullptr};
  EXPECT_EQ(LIB(vfvideomskd_Histgram_3Chnls)(nullptr, bgr.get(), l3.get(), 255, 0, &ok), VMSK_ERR_BAD_VALUE);
  OwnedImg tall(2, 2);
  EXPECT_EQ(LIB(vfvideomskd_Histgram_3Chnls)(nullptr, bgr.get(), tall.get(), 255, 0, &ok), VMSK_ERR_BAD_VALUE);
  InteriorImg narrow = bgr.img;
  narrow.pi32Pitch[0] = 5;
  EXPECT_EQ(LIB(vfvideomskd_Histgram_3Chnls)(nullptr, &narrow, l2.get(), 255, 0, &ok), VMSK_ERR_BAD_VALUE);
  InteriorImg narrowYuyv = yuyv.img;
  narrowYuyv.pi32Pitch[0] = 5;
  EXPECT_EQ(LIB(vfvideomskd_Histo_YUYV)(nullptr, &narrowYuyv, l3.get(), 255, 0, &ok), VMSK_ERR_BAD_VALUE);
  narrowYuyv.pi32Pitch[0] = 6;  // 2 x 3 is enough
  ASSERT_EQ(LIB(vfvideomskd_Histo_YUYV)(nullptr, &narrowYuyv, l3.get(), 255, 0, &ok), 0);
  MMemFree(nullptr, ok.plFgHist);
  MMemFree(nullptr, ok.plBgHist);
  InteriorImg noPixels = bgr.img;
  noPixels.ppu8Plane[0] = nullptr;
  EXPECT_EQ(LIB(vfvideomskd_Histgram_3Chnls)(nullptr, &noPixels, l2.get(), 255, 0, &ok), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Histo_YUYV)(nullptr, bgr.get(), l2.get(), 255, 0, &ok), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Histgram_3Chnls)(nullptr, yuyv.get(), l3.get(), 255, 0, &ok), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Histgram_3Chnls)(nullptr, nullptr, l3.get(), 255, 0, &ok), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Histo_YUYV)(nullptr, nullptr, l3.get(), 255, 0, &ok), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_GetHistgram)(nullptr, yuyv.get(), nullptr, 255, 0, &ok), VMSK_ERR_NULL);
  // A pool that holds one counter array but not two: both are returned.
  std::vector<uint8_t> buf(4096 + 256);
  MMemMgr pool = MMemMgrCreate(buf.data(), uint32_t(buf.size()));
  ASSERT_NE(pool, nullptr);
  const uint32_t whole = GetMaxAllocMemSize(pool);
  FgBgHist big{10, 0, 0, nullptr, nullptr};  // 4000 bytes each
  EXPECT_EQ(LIB(vfvideomskd_GetHistgram)(pool, bgr.get(), l2.get(), 255, 0, &big), VMSK_ERR_NO_MEMORY);
  EXPECT_EQ(big.plFgHist, nullptr);
  EXPECT_EQ(big.plBgHist, nullptr);
  EXPECT_EQ(GetMaxAllocMemSize(pool), whole);
}

#ifdef VMSK_HAVE_OPENCV
// Our threshold less one against OpenCV's, first run: astronaut 101 / 100,
// coffee 102 / 103, chelsea 114 / 115, messi5 86 / 86, fruits 85 / 82. The
// class means are integers and a later score above the truncated best takes
// over, which moves the cut along a flat maximum.
constexpr double kOtsuSpread = 3;

TEST(VmskOtsu, AgreesWithOpencvOtsuOnPhotos) {
  for (const char* photo : {"astronaut.png", "coffee.png", "chelsea.png", "messi5.jpg", "fruits.jpg"}) {
    cv::Mat bgr = vmsktest::Photo(photo), grey, ignored;
    ASSERT_FALSE(bgr.empty());
    cv::resize(bgr, bgr, cv::Size(320, 240), 0, 0, cv::INTER_AREA);
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    const double cvT = cv::threshold(grey, ignored, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    OwnedImg g(320, 240), region(320, 240), out(320, 240);
    vmsktest::ToOwned(grey, g);
    for (auto& b : region.bytes) b = 255;
    int32_t score = 0;
    const int32_t T = LIB(vfvideomskd_Otsu_Local)(nullptr, g.get(), region.get(), out.get(), &score);
    // Ours splits at "below T" against "T and above": T - 1 is OpenCV's last dark level.
    printf("%s Otsu %d, OpenCV %d\n", photo, T - 1, static_cast<int>(cvT));
    EXPECT_NEAR(T - 1, cvT, kOtsuSpread) << photo;
    // The grey histogram equals OpenCV's of the same pixels.
    std::vector<uint32_t> hist(256);
    ASSERT_EQ(LIB(vfvideomskd_Histgram_Grey)(nullptr, g.get(), hist.data()), 0);
    cv::Mat ref;
    const int channels[] = {0};
    const int size[] = {256};
    const float range[] = {0, 256};
    const float* ranges[] = {range};
    cv::calcHist(&grey, 1, channels, cv::Mat(), ref, 1, size, ranges);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(hist[v], static_cast<uint32_t>(ref.at<float>(v))) << v;
    // The joint colour histogram (red major) against OpenCV's 3-D histogram.
    std::vector<uint32_t> joint(8 * 8 * 8);
    OwnedImg c(320, 240, 8, 3);
    vmsktest::ToOwned(bgr, c);
    ASSERT_EQ(LIB(vfvideomskd_Histgram_RBG)(c.get(), 32, joint.data()), 0);
    const int ch3[] = {2, 1, 0};
    const int size3[] = {8, 8, 8};
    const float* ranges3[] = {range, range, range};
    cv::Mat ref3;
    cv::calcHist(&bgr, 1, ch3, cv::Mat(), ref3, 3, size3, ranges3);
    int wrong = 0;
    for (int k = 0; k < 512; ++k) wrong += joint[k] != static_cast<uint32_t>(ref3.ptr<float>()[k]);
    EXPECT_EQ(wrong, 0) << photo;
  }
}
#endif

TEST(VmskKmeans, EdgeCases) {
  OwnedImg flat(30, 30, 8, 3), out(30, 30);
  for (auto& b : flat.bytes) b = 90;
  LIB(vfvideomskd_Kmeans)(flat.get(), out.get());
  EXPECT_EQ(out.at(15, 15), 255);
  EXPECT_EQ(out.at(2, 2), 0);
  OwnedImg region(30, 30);
  for (int x = 0; x < 5; ++x) region.at(x, 2) = 255;
  EXPECT_EQ(LIB(vfvideomskd_Kmeans_local)(flat.get(), region.get(), out.get()), -2);
  EXPECT_EQ(out.at(15, 15), 0);
  // Half grey 50 and half grey 200: threshold 50, both in class 1.
  OwnedImg two(20, 10, 8, 3);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      for (int k = 0; k < 3; ++k) two.at(x, y, k) = static_cast<uint8_t>(x < 10 ? 51 : 201);
    }
  }
  int32_t centres[6] = {-1, -1, -1, -1, -1, -1};
  ASSERT_EQ(LIB(vfvideomskd_KmeansInitial)(nullptr, two.get(), 2, centres), 0);
  EXPECT_EQ(centres[0], 0);
  EXPECT_EQ(centres[3], 126);
  OwnedImg labels(20, 10);
  EXPECT_EQ(LIB(vfvideomskd_KmeansNew)(nullptr, two.get(), 1, labels.get()), VMSK_ERR_BAD_VALUE);
  ASSERT_EQ(LIB(vfvideomskd_KmeansNew)(nullptr, two.get(), 2, labels.get()), 0);
  EXPECT_NE(labels.at(0, 0), labels.at(19, 0));
  // Many classes over two grey levels: the thresholds a histogram cannot
  // place repeat the last one, and the clustering still ends.
  ASSERT_EQ(LIB(vfvideomskd_KmeansNew)(nullptr, two.get(), 9, labels.get()), 0);
  // Three classes that already fit stay as they are.
  OwnedImg thirds(30, 30, 8, 3), cls(30, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      const uint8_t v = y < 10 ? 0 : ((y < 20 && x >= 10 && x < 20) ? 255 : 128);
      for (int k = 0; k < 3; ++k) thirds.at(x, y, k) = v;
    }
  }
  ASSERT_EQ(LIB(vfvideomskd_Kmeans3)(thirds.get(), cls.get()), 0);
  EXPECT_EQ(cls.at(15, 15), 255);
  EXPECT_EQ(cls.at(5, 5), 128);
  EXPECT_EQ(cls.at(5, 25), 0);
}

// Three classes against their rules on random images of three colour
// clusters (and sizes that leave some class empty at times): the start
// layout, the means of each class (an empty class at 0), the nearest mean by
// the floor of the distance with ties leaving the pixel, and the end when a
// pass changes fewer than 5 pixels (at most the header's pass count).
TEST(VmskKmeans, ThreeClassesFollowTheirRulesOnRandomImages) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // One image in two is at most 5 wide or high, where the 128 rows or the
    // centre block can be empty; one cluster is near black, where an empty
    // class's mean at 0 draws pixels.
    const bool tiny = seed % 2 == 0;
    const int w = tiny ? uni(2, 5) : uni(6, 24), h = tiny ? uni(2, 5) : uni(6, 24);
    OwnedImg img(w, h, 8, 3), got(w, h);
    int centre[3][3];
    for (auto& c : centre)
      for (int& v : c) v = uni(0, 255);
    for (int& v : centre[0]) v = uni(0, 12);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int* c = centre[uni(0, 2)];
        const int spread = c == centre[0] ? 4 : 20;
        for (int k = 0; k < 3; ++k) img.at(x, y, k) = static_cast<uint8_t>(std::clamp(c[k] + uni(-spread, spread), 0, 255));
      }
    std::vector<uint8_t> want(size_t(w * h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool mid = y >= h / 3 && y < 2 * h / 3 && x >= w / 3 && x < 2 * w / 3;
        want[size_t(y * w + x)] = mid ? 255 : (y < h / 3 ? 128 : 0);
      }
    const uint8_t cls[3] = {255, 128, 0};
    for (int pass = 0; pass < VMSK_KMEANS_MAX_PASSES; ++pass) {
      long long s[3][4] = {};
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int c = want[size_t(y * w + x)] == 255 ? 0 : (want[size_t(y * w + x)] == 128 ? 1 : 2);
          for (int k = 0; k < 3; ++k) s[c][k] += img.at(x, y, k);
          ++s[c][3];
        }
      long long M[3][3];
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) M[c][k] = s[c][3] ? s[c][k] / s[c][3] : 0;
      int changes = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          long long d[3];
          for (int c = 0; c < 3; ++c) {
            long long sq = 0;
            for (int k = 0; k < 3; ++k) sq += (img.at(x, y, k) - M[c][k]) * (img.at(x, y, k) - M[c][k]);
            d[c] = static_cast<long long>(std::sqrt(static_cast<double>(sq)));
            while (d[c] * d[c] > sq) --d[c];
            while ((d[c] + 1) * (d[c] + 1) <= sq) ++d[c];
          }
          for (int c = 0; c < 3; ++c) {
            uint8_t& v = want[size_t(y * w + x)];
            if (d[c] < d[(c + 1) % 3] && d[c] < d[(c + 2) % 3] && v != cls[c]) v = cls[c], ++changes;
          }
        }
      if (changes < 5) break;
    }
    ASSERT_EQ(LIB(vfvideomskd_Kmeans3)(img.get(), got.get()), 0);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) wrong += got.at(x, y) != want[size_t(y * w + x)];
    EXPECT_EQ(wrong, 0) << w << " x " << h;
  }
}

// Two classes from the centre third: on a flat image every pixel is as near one
// mean as the other, so the start stays (columns 10 .. 19 of 31, rows 7 .. 14 of
// 23). Grey 50 left of column 12 and 200 right of it: the start (two columns of
// 50, eight of 200) gives F = 170 and B = (340 x 50 + 460 x 200) / 800 = 136, so
// the first pass moves the 50s out and the 200s in; the second changes nothing.
// Mirrored (200 left of column 18) the same holds.
TEST(VmskKmeans, TwoClassesStartFromTheCentreThirdAndMoveToTheNearerMean) {
  OwnedImg flat(31, 23, 8, 3), out(31, 23);
  for (auto& b : flat.bytes) b = 90;
  for (auto& b : out.bytes) b = 7;
  LIB(vfvideomskd_Kmeans)(flat.get(), out.get());
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 31; ++x)
      ASSERT_EQ(out.at(x, y), x >= 10 && x < 20 && y >= 7 && y < 15 ? 255 : 0) << x << "," << y;

  OwnedImg img(30, 30, 8, 3), two(30, 30), region(30, 30), local(30, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      for (int k = 0; k < 3; ++k) img.at(x, y, k) = static_cast<uint8_t>(x < 12 ? 50 : 200);
  LIB(vfvideomskd_Kmeans)(img.get(), two.get());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(two.at(x, y), x < 12 ? 0 : 255) << x << "," << y;
  // Mirrored, so that the first column joins the foreground too.
  OwnedImg mirrored(30, 30, 8, 3), mout(30, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      for (int k = 0; k < 3; ++k) mirrored.at(x, y, k) = static_cast<uint8_t>(x < 18 ? 200 : 50);
  LIB(vfvideomskd_Kmeans)(mirrored.get(), mout.get());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(mout.at(x, y), x < 18 ? 255 : 0) << x << "," << y;
  // The same over a region without the last row and column: the pixels outside
  // it are neither counted nor marked.
  for (int y = 0; y < 29; ++y)
    for (int x = 0; x < 29; ++x) region.at(x, y) = 255;
  for (auto& b : local.bytes) b = 7;
  ASSERT_EQ(LIB(vfvideomskd_Kmeans_local)(img.get(), region.get(), local.get()), 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      ASSERT_EQ(local.at(x, y), x < 29 && y < 29 && x >= 12 ? 255 : 0) << x << "," << y;
}

// 40 pixels of grey 20, 60, 100 and 140 (channels 21, 61, 101, 141: the grey
// weights sum to 65535), 5, 15, 12 and 8 of them.
void QuantileImage(OwnedImg& img) {
  const int counts[4] = {5, 15, 12, 8}, values[4] = {21, 61, 101, 141};
  int i = 0;
  for (int c = 0; c < 4; ++c)
    for (int n = 0; n < counts[c]; ++n, ++i)
      for (int k = 0; k < 3; ++k) img.at(i % 10, i / 10, k) = static_cast<uint8_t>(values[c]);
}

TEST(VmskKmeans, QuantileCentresAndTheClassesTheyStartFrom) {
  OwnedImg img(10, 4, 8, 3);
  QuantileImage(img);
  // Quarters of 40: the running count reaches 10 at bin 60 (threshold 60),
  // 20 already at the next bin (61), 30 at bin 100. Grey 20 is class 0, 60
  // class 1, 100 and 140 class 3 (mean 117); class 2 is empty.
  int32_t centres[12];
  for (int32_t& c : centres) c = -1;
  ASSERT_EQ(LIB(vfvideomskd_KmeansInitial)(nullptr, img.get(), 4, centres), 0);
  EXPECT_EQ(std::vector<int32_t>(centres, centres + 12),
            (std::vector<int32_t>{21, 21, 21, 61, 61, 61, 0, 0, 0, 117, 117, 117}));
  // One class: the mean of everything, (5 21 + 15 61 + 12 101 + 8 141) / 40.
  ASSERT_EQ(LIB(vfvideomskd_KmeansInitial)(nullptr, img.get(), 1, centres), 0);
  EXPECT_EQ(centres[0], 84);
  // Only the last two rows (grey 100 and 140) in the region: halves of 20 at
  // bin 100.
  OwnedImg region(10, 4);
  for (int x = 0; x < 10; ++x) region.at(x, 2) = region.at(x, 3) = 255;
  ASSERT_EQ(LIB(vfvideomskd_KmeansInitial_local)(nullptr, img.get(), region.get(), 2, centres), 0);
  EXPECT_EQ(std::vector<int32_t>(centres, centres + 6), (std::vector<int32_t>{0, 0, 0, 117, 117, 117}));
  EXPECT_EQ(LIB(vfvideomskd_KmeansInitial)(nullptr, img.get(), 0, centres), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_KmeansInitial)(nullptr, img.get(), 257, centres), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_KmeansInitial_local)(nullptr, img.get(), nullptr, 2, centres), VMSK_ERR_BAD_VALUE);

  // Four classes from those centres: grey 20 -> 0, 60 -> 1, 100 and 140 -> 3,
  // the empty class 2 keeps (0, 0, 0); the second pass changes nothing.
  OwnedImg labels(10, 4);
  for (auto& b : labels.bytes) b = 99;
  ASSERT_EQ(LIB(vfvideomskd_KmeansNew)(nullptr, img.get(), 4, labels.get()), 0);
  const int want[4] = {0, 1, 3, 3}, counts[4] = {5, 15, 12, 8};
  int i = 0;
  for (int c = 0; c < 4; ++c)
    for (int n = 0; n < counts[c]; ++n, ++i) EXPECT_EQ(labels.at(i % 10, i / 10), want[c]) << i;
  // In the region only its pixels are written.
  for (auto& b : labels.bytes) b = 99;
  ASSERT_EQ(LIB(vfvideomskd_kmeansNew_local)(nullptr, img.get(), region.get(), 2, labels.get()), 0);
  EXPECT_EQ(labels.at(0, 0), 99);
  EXPECT_EQ(labels.at(9, 1), 99);
  EXPECT_EQ(labels.at(0, 2), 1);
  EXPECT_EQ(labels.at(9, 3), 1);
  EXPECT_EQ(LIB(vfvideomskd_kmeansNew_local)(nullptr, img.get(), nullptr, 2, labels.get()), VMSK_ERR_BAD_VALUE);
}

TEST(VmskKmeans, TwoClassesMoveFromTheCentreBlockToTheNearerMean) {
  // 30 x 30: columns 0 .. 9 at 200, the rest 0. The start block (columns and
  // rows 10 .. 19) is all 0, the rest averages 75; every 0 pixel joins the
  // foreground, the next pass changes nothing.
  OwnedImg img(30, 30, 8, 3), out(30, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 10; ++x)
      for (int k = 0; k < 3; ++k) img.at(x, y, k) = 200;
  LIB(vfvideomskd_Kmeans)(img.get(), out.get());
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) EXPECT_EQ(out.at(x, y), x >= 10 ? 255 : 0) << x << "," << y;
  // Over a region of rows 5 .. 24: the same split inside it, 0 outside.
  OwnedImg region(30, 30), local(30, 30);
  for (auto& b : local.bytes) b = 7;
  for (int y = 5; y < 25; ++y)
    for (int x = 0; x < 30; ++x) region.at(x, y) = 255;
  ASSERT_EQ(LIB(vfvideomskd_Kmeans_local)(img.get(), region.get(), local.get()), 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      EXPECT_EQ(local.at(x, y), y >= 5 && y < 25 && x >= 10 ? 255 : 0) << x << "," << y;
}

TEST(VmskKmeans, ThreeClassesMoveAPixelToTheNearestMean) {
  // 30 x 30: row 0 at 250, rows 1 .. 9 at 0, the centre block at 250 and the
  // rest at 120. Start means 250, 25 (30 white of 300) and 120: row 0 is
  // nearest the centre block's mean and joins it; the second pass (means 250,
  // 0, 120) changes nothing.
  OwnedImg img(30, 30, 8, 3), cls(30, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool block = y >= 10 && y < 20 && x >= 10 && x < 20;
      const uint8_t v = y == 0 || block ? 250 : (y < 10 ? 0 : 120);
      for (int k = 0; k < 3; ++k) img.at(x, y, k) = v;
    }
  ASSERT_EQ(LIB(vfvideomskd_Kmeans3)(img.get(), cls.get()), 0);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool block = y >= 10 && y < 20 && x >= 10 && x < 20;
      EXPECT_EQ(cls.at(x, y), y == 0 || block ? 255 : (y < 10 ? 128 : 0)) << x << "," << y;
    }
  EXPECT_EQ(LIB(vfvideomskd_Kmeans3)(img.get(), nullptr), VMSK_ERR_BAD_VALUE);
}

// The three clusterings against models written from their rules, on small
// random images of three colour clusters with noise (sizes 5 .. 24, with and
// without a region).
struct Colours {
  int w, h;
  std::vector<uint8_t> px;  // three samples a pixel
  const uint8_t* at(int x, int y) const { return &px[size_t(3 * (y * w + x))]; }
};

int64_t Dist2(const uint8_t* p, const int64_t* c) {
  int64_t s = 0;
  for (int k = 0; k < 3; ++k) s += (p[k] - c[k]) * (p[k] - c[k]);
  return s;
}

// Two classes: start from the centre third, move each pixel to the nearer mean,
// stop on the smoothed change count; 255 / 0, or -2 for an empty start class.
int ModelTwoClasses(const Colours& im, const std::vector<uint8_t>* region, std::vector<uint8_t>* out) {
  const int w = im.w, h = im.h;
  auto counted = [&](int x, int y) { return !region || (*region)[size_t(y * w + x)] == 255; };
  out->assign(size_t(w * h), 0);
  int64_t tot[3] = {0, 0, 0}, n = 0, fs[3] = {0, 0, 0}, fc = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!counted(x, y)) continue;
      ++n;
      for (int k = 0; k < 3; ++k) tot[k] += im.at(x, y)[k];
      if (x >= w / 3 && x < 2 * w / 3 && y >= h / 3 && y < 2 * h / 3) {
        (*out)[size_t(y * w + x)] = 255;
        ++fc;
        for (int k = 0; k < 3; ++k) fs[k] += im.at(x, y)[k];
      }
    }
  if (fc == 0 || fc == n) return -2;
  int64_t F[3], B[3];
  for (int k = 0; k < 3; ++k) F[k] = fs[k] / fc, B[k] = (tot[k] - fs[k]) / (n - fc);
  int64_t prevChanges = 0, prevA = 0;
  for (;;) {
    int64_t changes = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (!counted(x, y)) continue;
        uint8_t& o = (*out)[size_t(y * w + x)];
        const int64_t d = Dist2(im.at(x, y), F) - Dist2(im.at(x, y), B);
        if (d < 0 && o == 0) o = 255, ++changes;
        if (d > 0 && o == 255) o = 0, ++changes;
      }
    const int64_t a = (changes + prevChanges) >> 1;
    if (std::llabs(a - prevA) < 5) return 0;
    prevChanges = changes, prevA = a;
    int64_t s[3] = {0, 0, 0}, c = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (!counted(x, y) || (*out)[size_t(y * w + x)] != 255) continue;
        ++c;
        for (int k = 0; k < 3; ++k) s[k] += im.at(x, y)[k];
      }
    if (c > 0 && c < n)
      for (int k = 0; k < 3; ++k) F[k] = s[k] / c, B[k] = (tot[k] - s[k]) / (n - c);
  }
}

// Three classes 255 / 128 / 0 from the top third, the centre block and the
// rest; a pixel moves only to a mean strictly nearer (whole square roots) than
// both others; stop below 5 changes (at most 100 passes, a class without pixels
// sits at 0).
std::vector<uint8_t> ModelThreeClasses(const Colours& im) {
  const int w = im.w, h = im.h;
  std::vector<uint8_t> L(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      L[size_t(y * w + x)] = y >= h / 3 && y < 2 * h / 3 && x >= w / 3 && x < 2 * w / 3 ? 255 : (y < h / 3 ? 128 : 0);
  const uint8_t cls[3] = {255, 128, 0};
  auto isqrt = [](int64_t v) {
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
  };
  for (int pass = 0; pass < 100; ++pass) {
    int64_t M[3][3] = {}, s[3][4] = {};
    for (size_t i = 0; i < L.size(); ++i) {
      const int c = L[i] == 255 ? 0 : (L[i] == 128 ? 1 : 2);
      for (int k = 0; k < 3; ++k) s[c][k] += im.px[3 * i + k];
      ++s[c][3];
    }
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) M[c][k] = s[c][3] ? s[c][k] / s[c][3] : 0;
    int changes = 0;
    for (size_t i = 0; i < L.size(); ++i) {
      int64_t d[3];
      for (int c = 0; c < 3; ++c) d[c] = isqrt(Dist2(&im.px[3 * i], M[c]));
      for (int c = 0; c < 3; ++c)
        if (d[c] < d[(c + 1) % 3] && d[c] < d[(c + 2) % 3] && L[i] != cls[c]) L[i] = cls[c], ++changes;
    }
    if (changes < 5) break;
  }
  return L;
}

// k classes from grey quantiles (grey = (38469 G + 19595 R + 7471 B) >> 16 of
// samples B, G, R): thresholds where the running count reaches i N / k, each
// search adding at least the next bin; then nearest centres (the first on
// ties), an empty class keeping its centre, while the error moves by more than
// 99 (at most 100 passes). Pixels outside the region keep 99.
std::vector<uint8_t> ModelKClasses(const Colours& im, const std::vector<uint8_t>* region, int k) {
  const int w = im.w, h = im.h;
  auto counted = [&](int i) { return !region || (*region)[size_t(i)] == 255; };
  const int n = w * h;
  std::vector<int> grey(static_cast<size_t>(n));
  int64_t hist[256] = {}, N = 0;
  for (int i = 0; i < n; ++i) {
    const uint8_t* p = &im.px[size_t(3 * i)];
    grey[size_t(i)] = (38469 * p[1] + 19595 * p[2] + 7471 * p[0]) >> 16;
    if (counted(i)) ++hist[grey[size_t(i)]], ++N;
  }
  std::vector<int> thr;
  int64_t s = 0;
  int bin = 0;
  for (int i = 1; i < k; ++i) {
    const int64_t target = i * N / k;
    do s += hist[bin]; while (s < target && ++bin < 256);
    thr.push_back(bin++);
  }
  std::vector<int64_t> C(size_t(3 * k), 0), acc(size_t(4 * k), 0);
  for (int i = 0; i < n; ++i) {
    if (!counted(i)) continue;
    int c = 0;
    while (c < k - 1 && thr[size_t(c)] <= grey[size_t(i)]) ++c;
    for (int j = 0; j < 3; ++j) acc[size_t(4 * c + j)] += im.px[size_t(3 * i + j)];
    ++acc[size_t(4 * c + 3)];
  }
  for (int c = 0; c < k; ++c)
    for (int j = 0; j < 3; ++j) C[size_t(3 * c + j)] = acc[size_t(4 * c + 3)] ? acc[size_t(4 * c + j)] / acc[size_t(4 * c + 3)] : 0;
  std::vector<uint8_t> labels(size_t(n), 99);
  int64_t prevError = 0;
  for (int pass = 0; pass < 100; ++pass) {
    std::fill(acc.begin(), acc.end(), 0);
    for (int i = 0; i < n; ++i) {
      if (!counted(i)) continue;
      int best = 0;
      for (int c = 1; c < k; ++c)
        if (Dist2(&im.px[size_t(3 * i)], &C[size_t(3 * c)]) < Dist2(&im.px[size_t(3 * i)], &C[size_t(3 * best)])) best = c;
      labels[size_t(i)] = static_cast<uint8_t>(best);
      for (int j = 0; j < 3; ++j) acc[size_t(4 * best + j)] += im.px[size_t(3 * i + j)];
      ++acc[size_t(4 * best + 3)];
    }
    for (int c = 0; c < k; ++c)
      if (acc[size_t(4 * c + 3)])
        for (int j = 0; j < 3; ++j) C[size_t(3 * c + j)] = acc[size_t(4 * c + j)] / acc[size_t(4 * c + 3)];
    int64_t error = 0;
    for (int i = 0; i < n; ++i)
      if (counted(i)) error += Dist2(&im.px[size_t(3 * i)], &C[size_t(3 * labels[size_t(i)])]);
    const int64_t change = std::llabs(error - prevError);
    prevError = error;
    if (change <= 99) break;
  }
  return labels;
}

TEST(VmskKmeans, RandomImagesAgreeWithModelsOfTheRules) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Colours im{uni(5, 24), uni(5, 24), {}};
    int centre[3][3];
    for (auto& c : centre)
      for (int& v : c) v = uni(20, 200);
    // Clusters in bands of a random slope, so that the classes are regions.
    const int slope = uni(-3, 3), noise = uni(0, 40);
    im.px.resize(size_t(3 * im.w * im.h));
    for (int y = 0; y < im.h; ++y)
      for (int x = 0; x < im.w; ++x) {
        const int band = ((x + slope * y + 64) / uni(3, 6)) % 3;
        for (int k = 0; k < 3; ++k)
          im.px[size_t(3 * (y * im.w + x) + k)] =
              static_cast<uint8_t>(std::clamp(centre[band][k] + uni(-noise, noise), 0, 255));
      }
    std::vector<uint8_t> region(size_t(im.w * im.h));
    for (auto& r : region) r = uni(0, 4) ? 255 : 0;
    OwnedImg img(im.w, im.h, 8, 3), out(im.w, im.h), reg(im.w, im.h), labels(im.w, im.h);
    for (int y = 0; y < im.h; ++y)
      for (int x = 0; x < im.w; ++x) {
        for (int k = 0; k < 3; ++k) img.at(x, y, k) = im.at(x, y)[k];
        reg.at(x, y) = region[size_t(y * im.w + x)];
      }
    auto plane = [&](OwnedImg& o) {
      std::vector<uint8_t> v;
      for (int y = 0; y < im.h; ++y)
        for (int x = 0; x < im.w; ++x) v.push_back(o.at(x, y));
      return v;
    };
    std::vector<uint8_t> want;
    ModelTwoClasses(im, nullptr, &want);
    LIB(vfvideomskd_Kmeans)(img.get(), out.get());
    EXPECT_EQ(plane(out), want) << "two classes, " << im.w << "x" << im.h;
    const int rc = ModelTwoClasses(im, &region, &want);
    EXPECT_EQ(LIB(vfvideomskd_Kmeans_local)(img.get(), reg.get(), out.get()), rc);
    EXPECT_EQ(plane(out), want) << "two classes in the region";
    ASSERT_EQ(LIB(vfvideomskd_Kmeans3)(img.get(), out.get()), 0);
    EXPECT_EQ(plane(out), ModelThreeClasses(im)) << "three classes";
    for (int k : {2, 3, 5}) {
      for (auto& b : labels.bytes) b = 99;
      ASSERT_EQ(LIB(vfvideomskd_KmeansNew)(nullptr, img.get(), k, labels.get()), 0);
      EXPECT_EQ(plane(labels), ModelKClasses(im, nullptr, k)) << k << " classes";
      for (auto& b : labels.bytes) b = 99;
      ASSERT_EQ(LIB(vfvideomskd_kmeansNew_local)(nullptr, img.get(), reg.get(), k, labels.get()), 0);
      EXPECT_EQ(plane(labels), ModelKClasses(im, &region, k)) << k << " classes in the region";
    }
  }
}

TEST(VmskColourPruning, EdgeCases) {
  OwnedImg img(10, 10, 8, 3), mask(10, 10);
  for (auto& b : img.bytes) b = 80;
  OwnedImg before(10, 10);
  EXPECT_EQ(LIB(vfvideomskd_RemoveReg_byGauss_BGR)(img.get(), mask.get()), VMSK_ERR_EMPTY_REGION);
  ASSERT_EQ(LIB(vfvideomskd_ExtendRegion_ByHistgram)(nullptr, img.get(), mask.get()), 0);
  EXPECT_EQ(mask.bytes, before.bytes);
  for (int y = 2; y < 8; ++y) {
    for (int x = 2; x < 8; ++x) mask.at(x, y) = 255;
  }
  // A uniform region has variance 0: 0 < 0 fails and every pixel goes.
  OwnedImg copy(10, 10);
  copy.bytes = mask.bytes;
  ASSERT_EQ(LIB(vfvideomskd_RemoveReg_byGauss_BGR)(img.get(), copy.get()), 0);
  EXPECT_EQ(copy.at(4, 4), 0);
  copy.bytes = mask.bytes;
  for (int level : {0, 5}) ASSERT_EQ(LIB(vfvideomskd_RemoveRegion_ByGauss)(img.get(), copy.get(), level), 0);
  EXPECT_EQ(copy.bytes, mask.bytes);
  // A rare colour (1 of 256 region pixels) between x0 and x1 is never removed.
  OwnedImg many(20, 20, 8, 3), region(20, 20);
  for (auto& b : many.bytes) b = 80;
  for (int y = 2; y < 18; ++y) {
    for (int x = 2; x < 18; ++x) region.at(x, y) = 255;
  }
  many.at(5, 5, 0) = 250;
  ASSERT_EQ(LIB(vfvideomskd_RemoveLocalRegion_ByHistgram)(nullptr, many.get(), region.get(), 4, 6, 2), 0);
  EXPECT_EQ(region.at(5, 5), 255);
  ASSERT_EQ(LIB(vfvideomskd_RemoveRegion_ByHistgram)(nullptr, many.get(), region.get(), 2), 0);
  EXPECT_EQ(region.at(5, 5), 0);
  EXPECT_EQ(region.at(4, 4), 255);
  // The likelihood test with extreme deviations keeps 64-bit sums: the far
  // pixel goes, the region stays.
  OwnedImg wide(10, 10, 8, 3), wm(10, 10);
  for (int y = 1; y < 9; ++y) {
    for (int x = 1; x < 9; ++x) {
      wm.at(x, y) = 255;
      for (int k = 0; k < 3; ++k) wide.at(x, y, k) = static_cast<uint8_t>(((x + y) & 1) ? 1 : 0);
    }
  }
  wide.at(4, 4, 2) = 255;
  ASSERT_EQ(LIB(vfvideomskd_RemoveRegion_ByGauss)(wide.get(), wm.get(), 1), 0);
  EXPECT_EQ(wm.at(4, 4), 0);
  EXPECT_EQ(wm.at(3, 3), 255);
  Rect low{2, 2, 8, 9};
  OwnedImg ext(10, 10);
  ext.bytes = mask.bytes;
  ASSERT_EQ(LIB(vfvideomskd_ExtendRegionLocal_ByGauss)(img.get(), ext.get(), 2, &low), 0);
  EXPECT_EQ(ext.bytes, mask.bytes);
}

TEST(VmskRegionFilters, EdgeCases) {
  const int W = 120, H = 120;
  const Rect face{30, 30, 90, 110};
  {
    // A small region high above the face line is dropped: left 0, right W.
    OwnedImg mask(W, H), out(W, H);
    for (int y = 5; y < 10; ++y) {
      for (int x = 50; x < 60; ++x) mask.at(x, y) = 255;
    }
    // Runs left of the face (dropped as regions): in the mask itself a run of 7
    // stays and a run of 6 is erased.
    for (int x = 5; x < 12; ++x) mask.at(x, 100) = 255;
    for (int x = 5; x < 11; ++x) mask.at(x, 105) = 255;
    int32_t left = -1, right = -1;
    ASSERT_EQ(LIB(vfvideomskd_Head_Region_Filter)(nullptr, mask.get(), &face, out.get(), &left, &right), 0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, W);
    EXPECT_EQ(out.at(55, 7), 0);
    for (int x = 5; x < 12; ++x) EXPECT_EQ(mask.at(x, 100), 255) << x;
    for (int x = 5; x < 11; ++x) EXPECT_EQ(mask.at(x, 105), 0) << x;
    OwnedImg none(W, H);
    EXPECT_EQ(LIB(vfvideomskd_Head_Region_Filter)(nullptr, none.get(), &face, out.get(), &left, &right), -1);
  }
  {
    // The largest region, wholly right of the central columns, is dropped;
    // a 6-pixel strand joining two blobs is erased first but kept in out.
    OwnedImg mask(W, H), out(W, H);
    for (int y = 20; y < 100; ++y) {
      for (int x = 90; x < 118; ++x) mask.at(x, y) = 255;
    }
    for (int y = 40; y < 80; ++y) {
      for (int x = 40; x < 70; ++x) mask.at(x, y) = 255;
    }
    for (int x = 70; x < 76; ++x) mask.at(x, 60) = 255;
    int32_t left = 0, right = 0;
    ASSERT_EQ(LIB(vfvideomskd_Head_Region_Filter)(nullptr, mask.get(), &face, out.get(), &left, &right), 0);
    EXPECT_EQ(out.at(100, 50), 0);
    EXPECT_EQ(left, 40);
    EXPECT_EQ(out.at(72, 60), 255);
  }
  {
    // Face filter: a region centred on the axis, low, inside the inner band stays.
    OwnedImg mask(W, H), grey(W, H), out(W, H);
    for (int y = 60; y < 80; ++y) {
      for (int x = 55; x < 65; ++x) mask.at(x, y) = 255, grey.at(x, y) = static_cast<uint8_t>(x < 60 ? 10 : 240);
    }
    ASSERT_EQ(LIB(vfvideomskd_Face_Region_Filter)(nullptr, mask.get(), grey.get(), &face, out.get(), 10, 110), 0);
    EXPECT_EQ(out.at(56, 70), 255);
    // A region covering a third of the image is dropped.
    OwnedImg big(W, H);
    for (int y = 40; y < 118; ++y) {
      for (int x = 10; x < 110; ++x) big.at(x, y) = 255;
    }
    ASSERT_EQ(LIB(vfvideomskd_Face_Region_Filter)(nullptr, big.get(), grey.get(), &face, out.get(), 0, 119), 0);
    EXPECT_EQ(out.at(60, 80), 0);
  }
}

TEST(VmskRegionFilters, HeadFilterStandsOnTheAreaLineAndColumnLimits) {
  // 120 x 120, face {30, 30, 90, 110}: minimum area 14400 / 60 = 240, line
  // y 30 + 80 / 8 = 40, central columns 30 + 6 .. 90 - 6 = 36 .. 84.
  struct Block {
    int x0, x1, y0, y1;  // inclusive
  };
  struct Case {
    const char* what;
    std::vector<Block> blocks;
    std::vector<bool> kept;
    int32_t left, right;
  };
  const Case cases[] = {
      {"area 240 high up", {{40, 59, 20, 31}}, {true}, 40, 59},
      {"centre on the line", {{40, 59, 35, 45}}, {true}, 40, 59},
      {"area 220 just above the line", {{40, 59, 34, 44}}, {false}, 0, 120},
      {"left on the last central column", {{84, 100, 60, 79}}, {true}, 84, 100},
      {"left past the central columns, out to the last labelled row and column", {{85, 118, 60, 118}}, {false}, 0, 120},
      {"right on the first central column", {{10, 36, 60, 79}}, {true}, 10, 36},
      {"right before the central columns", {{10, 35, 60, 79}}, {false}, 0, 120},
      {"equal areas: the first found", {{60, 69, 50, 69}, {40, 49, 60, 79}}, {true, true}, 60, 69},
      {"the larger area", {{60, 69, 50, 69}, {40, 50, 60, 79}}, {true, true}, 40, 50},
  };
  const Rect face{30, 30, 90, 110};
  for (const Case& c : cases) {
    OwnedImg mask(120, 120), out(120, 120);
    for (const Block& b : c.blocks)
      for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x) mask.at(x, y) = 255;
    int32_t left = -1, right = -1;
    ASSERT_EQ(LIB(vfvideomskd_Head_Region_Filter)(nullptr, mask.get(), &face, out.get(), &left, &right), 0) << c.what;
    EXPECT_EQ(left, c.left) << c.what;
    EXPECT_EQ(right, c.right) << c.what;
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      const Block& b = c.blocks[i];
      int set = 0;
      for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x) set += out.at(x, y) == 255;
      EXPECT_EQ(set, c.kept[i] ? (b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1) : 0) << c.what << ", block " << i;
    }
  }
  // Area 239 (one corner missing) high up: dropped.
  OwnedImg mask(120, 120), out(120, 120);
  for (int y = 20; y <= 31; ++y)
    for (int x = 40; x <= 59; ++x) mask.at(x, y) = 255;
  mask.at(59, 31) = 0;
  int32_t left = -1, right = -1;
  ASSERT_EQ(LIB(vfvideomskd_Head_Region_Filter)(nullptr, mask.get(), &face, out.get(), &left, &right), 0);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 120);
  EXPECT_EQ(out.at(40, 20), 0);
  // A dropped region out to the last row and column: those carry no region
  // numbers, so they keep the mask's value; the rest of the region goes.
  {
    OwnedImg edge(120, 120), eo(120, 120);
    for (int y = 60; y < 120; ++y)
      for (int x = 85; x < 120; ++x) edge.at(x, y) = 255;
    ASSERT_EQ(LIB(vfvideomskd_Head_Region_Filter)(nullptr, edge.get(), &face, eo.get(), &left, &right), 0);
    EXPECT_EQ(eo.at(118, 70), 0);
    EXPECT_EQ(eo.at(100, 118), 0);
    EXPECT_EQ(eo.at(119, 70), 255);
    EXPECT_EQ(eo.at(100, 119), 255);
  }
}

TEST(VmskRegionFilters, FaceFilterStandsOnTheAxisTopLineAndColumnShare) {
  // 120 x 120, face {30, 30, 90, 110}: axis 60, tolerance 24, top line 46,
  // inner band 48 .. 72; uniform grey, so a re-thresholded box stays as it was.
  struct Case {
    const char* what;
    int x0, x1, y0, y1;  // the block, inclusive
    int32_t c0, c1;      // the column range
    bool kept;
  };
  const Case cases[] = {
      {"inside the band, top below the line", 50, 69, 47, 66, 0, 119, true},
      {"top on the line", 50, 69, 46, 65, 0, 119, false},
      {"centre 23 off the axis", 73, 93, 50, 69, 0, 119, true},
      {"centre 24 off the axis", 74, 94, 50, 69, 0, 119, false},
      {"95 % within the columns", 52, 71, 50, 69, 10, 70, false},
      {"96 % within the columns", 47, 71, 50, 69, 10, 70, true},
      {"96 % right of the first column", 36, 60, 50, 69, 37, 119, true},
      {"92 % right of the first column", 36, 60, 50, 69, 38, 119, false},
  };
  const Rect face{30, 30, 90, 110};
  for (const Case& c : cases) {
    OwnedImg mask(120, 120), grey(120, 120), out(120, 120);
    for (auto& g : grey.bytes) g = 100;
    for (int y = c.y0; y <= c.y1; ++y)
      for (int x = c.x0; x <= c.x1; ++x) mask.at(x, y) = 255;
    ASSERT_EQ(LIB(vfvideomskd_Face_Region_Filter)(nullptr, mask.get(), grey.get(), &face, out.get(), c.c0, c.c1), 0)
        << c.what;
    int set = 0;
    for (int y = c.y0; y <= c.y1; ++y)
      for (int x = c.x0; x <= c.x1; ++x) set += out.at(x, y) == 255;
    EXPECT_EQ(set, c.kept ? (c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1) : 0) << c.what;
  }
}

TEST(VmskRegionFilters, FaceFilterRethresholdsARegionReachingOutOfTheInnerBand) {
  // Block x 40 .. 69, y 50 .. 69 (left of the inner band 48 .. 72): grey 0 in
  // columns 40 .. 49, 30 in 50 .. 54, 220 in 55 .. 69. Otsu cuts at 31 (score
  // 11025), moved to 23: the 0 columns leave the mask, the others stay; the
  // two parts lie side by side on one row line (slope 0).
  OwnedImg mask(120, 120), grey(120, 120), out(120, 120);
  for (int y = 50; y <= 69; ++y)
    for (int x = 40; x <= 69; ++x) {
      mask.at(x, y) = 255;
      grey.at(x, y) = static_cast<uint8_t>(x < 50 ? 0 : (x < 55 ? 30 : 220));
    }
  const Rect face{30, 30, 90, 110};
  ASSERT_EQ(LIB(vfvideomskd_Face_Region_Filter)(nullptr, mask.get(), grey.get(), &face, out.get(), 0, 119), 0);
  for (int y = 50; y <= 69; ++y)
    for (int x = 40; x <= 69; ++x) EXPECT_EQ(out.at(x, y), x >= 50 ? 255 : 0) << x << "," << y;
  // The same block moved right to x 48 .. 77 reaches past the band's right
  // end (72): re-thresholded alike.
  OwnedImg m2(120, 120), g2(120, 120), o2(120, 120);
  for (int y = 50; y <= 69; ++y)
    for (int x = 48; x <= 77; ++x) {
      m2.at(x, y) = 255;
      g2.at(x, y) = static_cast<uint8_t>(x < 58 ? 0 : (x < 63 ? 30 : 220));
    }
  ASSERT_EQ(LIB(vfvideomskd_Face_Region_Filter)(nullptr, m2.get(), g2.get(), &face, o2.get(), 0, 119), 0);
  EXPECT_EQ(o2.at(50, 60), 0);
  EXPECT_EQ(o2.at(60, 60), 255);
  // Split by rows instead (220 above, 30 and 0 below, the same counts): both
  // parts have the same mean column, so a region strictly between the columns
  // keeps its box as it was.
  OwnedImg m3(120, 120), g3(120, 120), o3(120, 120);
  for (int y = 50; y <= 69; ++y)
    for (int x = 40; x <= 69; ++x) {
      m3.at(x, y) = 255;
      g3.at(x, y) = static_cast<uint8_t>(y < 60 ? 220 : (y < 65 ? 30 : 0));
    }
  ASSERT_EQ(LIB(vfvideomskd_Face_Region_Filter)(nullptr, m3.get(), g3.get(), &face, o3.get(), 0, 119), 0);
  for (int y = 50; y <= 69; ++y)
    for (int x = 40; x <= 69; ++x) EXPECT_EQ(o3.at(x, y), 255) << x << "," << y;
  // Reaching the last column (69) or standing on the first (40) makes the
  // parts side by side: the box is re-thresholded without the slope test.
  // The score 0.25 * 205^2 = 10506.25 is kept as 10506, so every later cut of
  // the same score still beats it: T = 220, moved to 212, keeps the 220 rows.
  for (const int32_t c0 : {0, 40}) {
    const int32_t c1 = c0 == 0 ? 69 : 119;
    OwnedImg m4(120, 120), o4(120, 120);
    m4.bytes = m3.bytes;
    for (int y = 50; y <= 69; ++y)
      for (int x = 40; x <= 69; ++x) m4.at(x, y) = 255;
    ASSERT_EQ(LIB(vfvideomskd_Face_Region_Filter)(nullptr, m4.get(), g3.get(), &face, o4.get(), c0, c1), 0);
    EXPECT_EQ(o4.at(50, 59), 255) << c0 << ".." << c1;
    EXPECT_EQ(o4.at(50, 60), 0) << c0 << ".." << c1;
    EXPECT_EQ(o4.at(50, 69), 0) << c0 << ".." << c1;
  }
}

// The inner band of face {30, 30, 90, 110} is 48 .. 72 (three tenths of the
// width 60 in from each side), ends included: a block of grey 0, 30 and 220
// columns exactly on it is kept as it is; one column more on either side and
// it is re-thresholded, its 0 columns leaving the mask.
TEST(VmskRegionFilters, FaceFilterInnerBandEndsAreInside) {
  struct Case {
    int x0, x1;
    bool rethresholded;
  };
  const Rect face{30, 30, 90, 110};
  for (const Case& c : {Case{48, 72, false}, Case{47, 72, true}, Case{48, 73, true}}) {
    OwnedImg mask(120, 120), grey(120, 120), out(120, 120);
    for (int y = 50; y <= 69; ++y)
      for (int x = c.x0; x <= c.x1; ++x) {
        mask.at(x, y) = 255;
        grey.at(x, y) = static_cast<uint8_t>(x < c.x0 + 10 ? 0 : (x < c.x0 + 15 ? 30 : 220));
      }
    ASSERT_EQ(LIB(vfvideomskd_Face_Region_Filter)(nullptr, mask.get(), grey.get(), &face, out.get(), 0, 119), 0);
    EXPECT_EQ(out.at(c.x0, 60), c.rethresholded ? 0 : 255) << c.x0 << ".." << c.x1;
    EXPECT_EQ(out.at(c.x1, 60), 255) << c.x0 << ".." << c.x1;
  }
}

// Local mean absolute deviation: for x, y in r .. side - r - 1, the sum over the
// (2r + 1)^2 window of |img - ref(x, y)| per sample, scaled by 65536 / (2r + 1)^2 >> 16;
// the masked form writes the plain sums where the mask is 255; elsewhere nothing.
TEST(VmskStats, LocalMeanAbsoluteDeviation) {
  const int W = 9, H = 7;
  OwnedImg img(W, H, 8, 3), ref(W, H, 8, 3), mask(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int k = 0; k < 3; ++k) {
        img.at(x, y, k) = uint8_t((37 * x + 53 * y + 91 * k) % 251);
        ref.at(x, y, k) = uint8_t((11 * x + 7 * y * y + 29 * k) % 199);
      }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) mask.at(x, y) = (x + y) % 3 ? 255 : 254;
  for (int r : {0, 1, 2}) {
    for (bool use_ref : {false, true})
      for (bool masked : {false, true}) {
        OwnedImg out(W, H, 32, 3);
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < 3 * W; ++x) reinterpret_cast<int32_t*>(out.img.data + y * out.img.rowBytes)[x] = -7;
        const MyImg* rp = use_ref ? ref.get() : nullptr;
        const int32_t rc = masked ? LIB(vfvideomskd_Get_local_variance)(img.get(), rp, mask.get(), out.get(), r)
                                  : LIB(vfvideomskd_Get_variance)(img.get(), rp, out.get(), r);
        ASSERT_EQ(rc, 0);
        const int64_t side = 2 * r + 1, q = 65536 / (side * side);
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k) {
              const int32_t got = reinterpret_cast<int32_t*>(out.img.data + y * out.img.rowBytes)[3 * x + k];
              const bool written = x >= r && x < W - r && y >= r && y < H - r && (!masked || mask.at(x, y) == 255);
              int64_t want = -7;
              if (written) {
                const int c = use_ref ? ref.at(x, y, k) : img.at(x, y, k);
                int64_t sum = 0;
                for (int v = y - r; v <= y + r; ++v)
                  for (int u = x - r; u <= x + r; ++u) sum += std::abs(img.at(u, v, k) - c);
                want = masked ? sum : (q * sum) >> 16;
              }
              ASSERT_EQ(got, want) << "r " << r << (use_ref ? " ref" : "") << (masked ? " masked" : "") << " at "
                                   << x << "," << y << " sample " << k;
            }
      }
  }
  OwnedImg out(W, H, 32, 3), grey(W, H), small_out(W - 1, H, 32, 3);
  EXPECT_EQ(LIB(vfvideomskd_Get_variance)(nullptr, nullptr, out.get(), 1), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Get_variance)(img.get(), nullptr, nullptr, 1), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Get_variance)(grey.get(), nullptr, out.get(), 1), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Get_variance)(img.get(), nullptr, small_out.get(), 1), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Get_variance)(img.get(), grey.get(), out.get(), 1), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Get_variance)(img.get(), nullptr, out.get(), -1), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_Get_local_variance)(img.get(), nullptr, nullptr, out.get(), 1), VMSK_ERR_BAD_VALUE);
  OwnedImg small_mask(W, H - 1);
  EXPECT_EQ(LIB(vfvideomskd_Get_local_variance)(img.get(), nullptr, small_mask.get(), out.get(), 1), VMSK_ERR_BAD_VALUE);
}

// Boundary bands: a pixel of value v with a 4-neighbour of another value stamps f on
// the 2r + 1 pixels across and down through it; the local form keeps dst and works only
// inside the rectangle, clamped to r .. side - 1 - r at the start and side - r at the end.
TEST(VmskStats, BoundaryBandsWholeAndLocal) {
  const int W = 14, H = 12, r = 1;
  OwnedImg src(W, H), dst(W, H);
  // Up to the last column: only the clamps keep the bands off it.
  for (int y = 3; y < 9; ++y)
    for (int x = 1; x < W; ++x) src.at(x, y) = 255;
  ImgMask s{src.img.data, src.img.rowBytes, W, H, {}}, d{dst.img.data, dst.img.rowBytes, W, H, {}};
  auto expected = [&](int x0, int x1, int y0, int y1, uint8_t keep) {
    std::vector<uint8_t> want(size_t(W) * H, keep);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        if (src.at(x, y) != 255) continue;
        if (src.at(x - 1, y) == 255 && src.at(x + 1, y) == 255 && src.at(x, y - 1) == 255 && src.at(x, y + 1) == 255)
          continue;
        for (int k = -r; k <= r; ++k) want[size_t(y * W + x + k)] = want[size_t((y + k) * W + x)] = 9;
      }
    return want;
  };
  auto got = [&] {
    std::vector<uint8_t> g;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) g.push_back(dst.at(x, y));
    return g;
  };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) dst.at(x, y) = 3;
  ASSERT_EQ(LIB(vfvideomskd_MskBandRegion)(&s, &d, r, 255, 9), 0);
  EXPECT_EQ(got(), expected(r, W - r, r, H - r, 0));
  struct Case {
    Rect rc;
    int x0, x1, y0, y1;
    int last;  // the region's last column
  } cases[] = {
      {{5, 4, 9, 7}, 5, 9, 4, 7, W - 1},          // inside
      {{-3, -2, 40, 30}, 1, 13, 1, 11, W - 1},    // clamped to r and side - r
      {{20, 20, 30, 30}, 12, 13, 10, 11, W - 1},  // starts past the side: from side - 1 - r
      {{-9, -9, -4, -4}, 1, 0, 1, 0, W - 1},      // ends before 0: nothing
      // Starts at the last column: from side - 1 - r, where the region now ends.
      {{13, 4, 30, 7}, 12, 13, 4, 7, W - 2},
      {{12, 4, 30, 7}, 12, 13, 4, 7, W - 2},
      {{11, 4, 30, 7}, 11, 13, 4, 7, W - 2},
      {{2, 4, 14, 7}, 2, 13, 4, 7, W - 1},  // ends at the width: at side - r
  };
  for (const Case& c : cases) {
    for (int y = 3; y < 9; ++y)
      for (int x = 1; x < W; ++x) src.at(x, y) = x <= c.last ? 255 : 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) dst.at(x, y) = 3;
    ASSERT_EQ(LIB(vfvideomskd_MskBandRegion_loc)(&s, &d, &c.rc, r, 255, 9), 0);
    EXPECT_EQ(got(), expected(c.x0, c.x1, c.y0, c.y1, 3)) << c.rc.left << "," << c.rc.top;
  }
  const Rect any{0, 0, W, H};
  EXPECT_EQ(LIB(vfvideomskd_MskBandRegion_loc)(&s, &d, nullptr, r, 255, 9), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_MskBandRegion_loc)(&s, &d, &any, 0, 255, 9), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_MskBandRegion_loc)(nullptr, &d, &any, r, 255, 9), VMSK_ERR_NULL);
  // Width and height must pass 2r + 1.
  ImgMask narrow{src.img.data, src.img.rowBytes, 3, H, {}}, low{src.img.data, src.img.rowBytes, W, 3, {}},
      fits{src.img.data, src.img.rowBytes, 4, 4, {}};
  EXPECT_EQ(LIB(vfvideomskd_MskBandRegion)(&narrow, &d, r, 255, 9), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_MskBandRegion)(&low, &d, r, 255, 9), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_MskBandRegion)(&fits, &d, r, 255, 9), 0);
}

TEST(VmskPointHelpers, EdgeCases) {
  std::vector<Point> pts(95, Point{10, 10});
  pts[39] = Point{-5, 700};
  std::vector<Point> out(16);
  ASSERT_EQ(LIB(vfvideomskd_Trans95ptsTo16pts)(pts.data(), out.data(), 640, 480), 0);
  EXPECT_EQ(out[0].x, 0);
  EXPECT_EQ(out[0].y, 479);
  OwnedImg five(5, 5), six(6, 6), dst(6, 6);
  ImgMask s5{five.img.data, five.img.rowBytes, 5, 5, {}}, s6{six.img.data, six.img.rowBytes, 6, 6, {}};
  ImgMask d{dst.img.data, dst.img.rowBytes, 6, 6, {}};
  EXPECT_EQ(LIB(vfvideomskd_MskBandRegion)(&s5, &d, 2, 255, 1), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_MskBandRegion)(&s6, &d, 2, 255, 1), 0);
  OwnedImg uniform(6, 6, 8, 3), grad(6, 6, 32, 4);
  ASSERT_EQ(LIB(vfvideomskd_Get_Gradient)(uniform.get(), grad.get()), 0);
  EXPECT_EQ(reinterpret_cast<int32_t*>(grad.img.data + 3 * grad.img.rowBytes)[4 * 2 + 3], 2040);
  OwnedImg dot(9, 9);
  dot.at(4, 4) = 255;
  Point c{};
  int32_t scale = -1, radius = -1;
  ASSERT_EQ(LIB(vfvideomskd_CalcuCentrScale)(dot.get(), &c, &scale, 255), 0);
  EXPECT_EQ(c.x, 4);
  EXPECT_EQ(scale, 0);
  ASSERT_EQ(LIB(vfvideomskd_CalcuCentrRadius)(dot.get(), &c, &radius, 255), 0);
  EXPECT_EQ(radius, 0);
  for (int R : {5, 10, 20}) {
    OwnedImg disc(2 * R + 5, 2 * R + 5);
    for (int y = -R; y <= R; ++y) {
      for (int x = -R; x <= R; ++x) {
        if (x * x + y * y <= R * R) disc.at(R + 2 + x, R + 2 + y) = 255;
      }
    }
    ASSERT_EQ(LIB(vfvideomskd_CalcuCentrRadius)(disc.get(), &c, &radius, 255), 0);
    EXPECT_EQ(radius, 1) << R;
  }
}

}  // namespace
