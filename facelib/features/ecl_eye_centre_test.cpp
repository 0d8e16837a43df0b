#include "ecl_eye_centre.h"

#include <array>
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "vf_storage.h"

namespace {

void Put32(std::vector<uint8_t>& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
uint32_t D(int x, int y, int w, int h) { return uint32_t(x) | y << 8 | w << 16 | uint32_t(h) << 24; }

struct LutClassifier {
  int kind;
  std::vector<uint32_t> desc;
  int32_t table_value;
  int32_t t = 0;
  int32_t bin_scale = 1 << 21;
  std::vector<int32_t> table = {};  // the 48 bins; empty: every bin holds table_value
};

// One stage per entry; each stage's threshold is given with its classifiers.
std::vector<uint8_t> BuildLut(const std::vector<std::pair<int32_t, std::vector<LutClassifier>>>& stages,
                              int32_t ww = 20, int32_t wh = 20) {
  std::vector<uint8_t> b;
  Put32(b, 0);
  Put32(b, int32_t(stages.size()));
  Put32(b, ww);
  Put32(b, wh);
  for (const auto& [thr, cls] : stages) {
    Put32(b, int32_t(cls.size()));
    for (int k = 0; k < 11; ++k) {
      int n = 0;
      for (const auto& c : cls) n += c.kind == k;
      Put32(b, n);
    }
    Put32(b, thr);
    for (int k = 0; k < 11; ++k)
      for (const auto& c : cls) {
        if (c.kind != k) continue;
        for (uint32_t d : c.desc) Put32(b, int32_t(d));
        for (int i = 0; i < 48; ++i) Put32(b, c.table.empty() ? c.table_value : c.table[size_t(i)]);
        Put32(b, c.t);
        Put32(b, c.bin_scale);
      }
  }
  return b;
}

const LutClassifier kEdge = {0, {D(0, 0, 20, 20), D(10, 0, 10, 20)}, 100};

TEST(LutCascade, TrainedEyeCascadeLoadsCompletelyInItsStoredShape) {
  VfLutCascade* c = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, cascade_open_eye_twistkit, 3, 1);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->count, 8);
  EXPECT_EQ(c->width, 20);
  EXPECT_EQ(c->height, 20);
  EXPECT_EQ(cascade_open_eye_twistkitSize, 59740u);
  const int sizes[8] = {5, 10, 20, 30, 40, 50, 60, 70};
  const int kinds[11] = {22, 22, 89, 67, 7, 60, 9, 2, 4, 2, 1};
  int total = 0, by_kind[11] = {};
  for (int s = 0; s < 8; ++s) {
    EXPECT_EQ(c->stages[s].count, sizes[s]);
    for (int k = 0; k < 11; ++k) by_kind[k] += c->stages[s].kind_count[k];
    total += c->stages[s].count;
  }
  EXPECT_EQ(total, 285);
  for (int k = 0; k < 11; ++k) EXPECT_EQ(by_kind[k], kinds[k]) << "kind " << k;
  // Areas per scale index, the largest scale first: 1.15^5, 1.15^4, 1.15^3.
  EXPECT_EQ(c->areas[0], int64_t(36) * 36);
  EXPECT_EQ(c->areas[2], int64_t(27) * 27);
  MMemFree(nullptr, c);
}

TEST(LutCascade, RefusesUndefinedRecords) {
  const std::vector<std::vector<uint8_t>> bad = {
      BuildLut({{0, {{5, {D(0, 0, 4, 4), D(8, 8, 5, 4)}, 1}}}}),    // kind 5 with different widths
      BuildLut({{0, {{6, {D(0, 0, 4, 4), D(8, 8, 4, 4)}, 1}}}}),    // kind 6 with equal widths
      BuildLut({{0, {{0, {D(12, 0, 10, 20), D(17, 0, 5, 20)}, 1}}}}),  // outside the window
      BuildLut({{0, {{2, {D(0, 0, 18, 20), D(6, 0, 6, 20)}, 1}, {0, {D(0, 0, 0, 20), D(0, 0, 0, 20)}, 1}}}}),
  };
  for (const auto& b : bad) EXPECT_EQ(TWISTKIT_ecl_LoadLUTHidCascade(nullptr, b.data(), 3, 1), nullptr);
  const auto good = BuildLut({{0, {kEdge}}});
  VfLutCascade* c = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, good.data(), 3, 1);
  ASSERT_NE(c, nullptr);
  MMemFree(nullptr, c);
  EXPECT_EQ(TWISTKIT_ecl_LoadLUTHidCascade(nullptr, good.data(), 0, 1), nullptr);
  EXPECT_EQ(TWISTKIT_ecl_LoadLUTHidCascade(nullptr, good.data(), 65, 1), nullptr);
  EXPECT_EQ(TWISTKIT_ecl_LoadLUTHidCascade(nullptr, nullptr, 3, 1), nullptr);
}

// Records whose rectangles lie inside the window but whose second rectangle, placed by
// the kind's rule, reaches past it; beside each, a shape of the same kind that fits.
TEST(LutCascade, RefusesSecondRectanglesPlacedPastTheWindow) {
  struct Case {
    const char* what;
    LutClassifier cls;
    bool loads;
  } cases[] = {
      // Kind 5, A.x >= B.x and no shared edge: base0 at (B.x + A.h, A.y): 14 + 4 + 4 > 20.
      {"kind 5 base0 past the right", {5, {D(16, 0, 4, 4), D(14, 10, 4, 4)}, 1}, false},
      {"kind 5 base0 inside", {5, {D(10, 1, 4, 4), D(2, 9, 4, 4)}, 1}, true},
      // Kind 5, A.x < B.x: base1 at (A.x + wA, A.y + hA), hA rows high: 5 + 8 + 8 > 20.
      {"kind 5 base1 past the bottom", {5, {D(2, 5, 4, 8), D(10, 10, 4, 8)}, 1}, false},
      {"kind 5 base1 inside", {5, {D(2, 1, 4, 4), D(10, 9, 4, 4)}, 1}, true},
      // Kind 6, A.x < B.x: base1 at (A.x + A.w, A.y + A.h), A.w rows high: 16 + 8 > 20.
      {"kind 6 base1 past the bottom", {6, {D(0, 10, 8, 6), D(10, 0, 6, 8)}, 1}, false},
      {"kind 6 base1 past the right", {6, {D(4, 0, 12, 6), D(16, 0, 4, 8)}, 1}, false},
      {"kind 6 inside", {6, {D(1, 1, 8, 4), D(10, 1, 4, 8)}, 1}, true},
      // Kind 7, equal heights: base1 at (B.x, A.y), a third of A.w wide: 16 + 6 > 20.
      {"kind 7 base1 past the right", {7, {D(0, 0, 18, 4), D(16, 0, 3, 4)}, 1}, false},
      // Three thirds of a narrow A: T(2) = 1, so 18 + 3 > 20.
      {"kind 7 three thirds of A past the right", {7, {D(18, 0, 2, 4), D(18, 0, 1, 4)}, 1}, false},
      // Kind 7, split rows: base1 at (A.x, B.y), a third of A.h high: 16 + 6 > 20.
      {"kind 7 base1 past the bottom", {7, {D(0, 0, 6, 18), D(0, 16, 6, 3)}, 1}, false},
      {"kind 7 inside", {7, {D(1, 2, 18, 6), D(7, 2, 6, 6)}, 1}, true},
      // Kind 8, equal heights: base1 at (B.x, A.y), a third of A.w wide: 16 + 6 > 20.
      {"kind 8 base1 past the right", {8, {D(0, 0, 18, 4), D(16, 0, 3, 4)}, 1}, false},
      {"kind 8 three thirds of A past the bottom", {8, {D(0, 18, 4, 2), D(0, 18, 4, 1)}, 1}, false},
      // Kind 8, split rows: base1 at (A.x, B.y), a third of A.h high: 16 + 6 > 20.
      {"kind 8 base1 past the bottom", {8, {D(0, 0, 4, 18), D(0, 16, 4, 3)}, 1}, false},
      {"kind 8 inside", {8, {D(1, 1, 6, 18), D(1, 7, 6, 6)}, 1}, true},
      // Kind 9, equal heights: a quarter of A.w wide at B.x: 17 + 5 > 20.
      {"kind 9 base1 past the right", {9, {D(0, 2, 20, 5), D(17, 2, 3, 5)}, 1}, false},
      {"kind 9 inside", {9, {D(0, 2, 20, 5), D(5, 2, 5, 5)}, 1}, true},
  };
  for (const Case& k : cases) {
    const auto stored = BuildLut({{0, {k.cls}}});
    VfLutCascade* c = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, stored.data(), 3, 1);
    EXPECT_EQ(c != nullptr, k.loads) << k.what;
    if (c) MMemFree(nullptr, c);
  }
}

// Stage count 1 to 1024 and window sides 3 to 255 load; one past either bound does not.
TEST(LutCascade, StageCountAndWindowSideBounds) {
  const LutClassifier tiny = {0, {D(0, 0, 2, 2), D(1, 0, 1, 2)}, 1};
  struct Case {
    int32_t stages, ww, wh;
    bool loads;
  } cases[] = {{1024, 20, 20, true}, {1025, 20, 20, false}, {1, 3, 3, true},     {1, 2, 20, false},
               {1, 20, 2, false},    {1, 255, 255, true}, {1, 256, 20, false}, {1, 20, 256, false}};
  for (const Case& k : cases) {
    const std::vector<std::pair<int32_t, std::vector<LutClassifier>>> stages(size_t(k.stages), {0, {tiny}});
    const auto stored = BuildLut(stages, k.ww, k.wh);
    VfLutCascade* c = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, stored.data(), 1, 3);
    EXPECT_EQ(c != nullptr, k.loads) << k.stages << " stages, " << k.ww << " x " << k.wh;
    if (c) {
      EXPECT_EQ(c->count, k.stages);
      EXPECT_EQ(c->width, k.ww);
      EXPECT_EQ(c->height, k.wh);
      MMemFree(nullptr, c);
    }
  }
  std::vector<uint8_t> none = BuildLut({{0, {tiny}}});
  none[4] = 0;  // no stage
  EXPECT_EQ(TWISTKIT_ecl_LoadLUTHidCascade(nullptr, none.data(), 1, 1), nullptr);
}

struct Gray {
  Gray(int w, int h, uint8_t v) : img(TWISTKIT_ecl_vfCreateImage({w, h}, 8, 1, nullptr)) {
    for (int y = 0; y < h; ++y) memset(img->imageData + y * img->widthStep, v, w);
  }
  ~Gray() { TWISTKIT_ecl_vfReleaseImage(&img, nullptr); }
  void Random(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < img->height; ++y)
      for (int x = 0; x < img->width; ++x) img->imageData[y * img->widthStep + x] = rng() & 255;
  }
  void Fill(int x0, int y0, int w, int h, uint8_t v) {
    for (int y = y0; y < y0 + h; ++y) memset(img->imageData + y * img->widthStep + x0, v, w);
  }
  VfImage* img;
};

std::vector<EclLutHit> Detect(const VfImage* img, VfLutCascade* c, int min_neighbours) {
  VfMemStorage* st = TWISTKIT_ecl_vfCreateMemStorage(0, nullptr);
  VfSeq* seq = TWISTKIT_ecl_HaarDetectObjects(img, c, st, nullptr, min_neighbours);
  std::vector<EclLutHit> out;
  for (int i = 0; seq && i < seq->total; ++i)
    out.push_back(*static_cast<EclLutHit*>(TWISTKIT_ecl_vfGetSeqElem(seq, i, nullptr)));
  TWISTKIT_ecl_vfReleaseMemStorage(&st, nullptr);
  return out;
}

// The block is the size class's: class 0 with 3 scales (40,152 bytes) holds the stored
// cascade's first stages only; the stages past them stay cleared and reject every window.
TEST(LutCascade, SizeClassBoundsTheBlockAndLoadsTheStagesThatFit) {
  const int sizes[8] = {5, 10, 20, 30, 40, 50, 60, 70};
  for (int32_t size_class : {1, 2, 7}) {
    VfLutCascade* c = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, cascade_open_eye_twistkit, 3, size_class);
    ASSERT_NE(c, nullptr) << size_class;
    EXPECT_EQ(c->stages[7].count, 70) << size_class;
    MMemFree(nullptr, c);
  }
  VfLutCascade* c = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, cascade_open_eye_twistkit, 3, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->count, 8);
  int filled = 0;
  while (filled < 8 && c->stages[filled].count == sizes[filled]) ++filled;
  EXPECT_GT(filled, 0);
  EXPECT_LT(filled, 8);
  for (int s = filled; s < 8; ++s) {
    EXPECT_EQ(c->stages[s].count, 0) << s;
    EXPECT_EQ(c->stages[s].threshold_m1, 0) << s;
    EXPECT_EQ(c->stages[s].scale_values, nullptr) << s;
  }
  Gray img(120, 120, 0);
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    img.Random(seed);
    img.Fill(30, 30, 40, 40, 30);
    EXPECT_TRUE(Detect(img.img, c, 0).empty()) << "seed " << seed;
  }
  MMemFree(nullptr, c);
}

// A window of little contrast with a strong feature: f x inv (10000 x 2^28 / 27) and the
// bin product (512 x g) pass 32 bits; either wrapped would leave the top bin.
TEST(LutCascade, StrongFeatureOnAFlatWindowTakesTheTopBin) {
  std::vector<uint8_t> stored = BuildLut({{100, {{0, {D(0, 0, 20, 20), D(10, 0, 10, 20)}, 0, 0, 1 << 9}}}});
  const size_t table = 16 + 4 * 13 + 8;
  for (int i = 40; i < 48; ++i) {
    const int32_t v = 100;
    memcpy(&stored[table + 4 * i], &v, 4);
  }
  VfLutCascade* c = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, stored.data(), 1, 1);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->areas[0], 27 * 27);
  // Hand-made sum and square-sum views at the window (0, 0): m = 0, q = 1, so X = 729 and
  // sd = 27; the feature reads only the sum's first element, f = 10000.
  std::vector<int32_t> sum(32 * 32, 0), zero(32 * 32, 0), sq(32 * 32, 0);
  sum[0] = 10000;
  sq[0] = 1;
  c->sum.data = reinterpret_cast<uint8_t*>(sum.data());
  c->sum.step = 32 * 4;
  c->sqsum.data = reinterpret_cast<uint8_t*>(sq.data());
  c->sqsum.step = 32 * 4;
  c->sqsum.type = 4;  // 32-bit elements
  c->p0 = c->p1 = c->p2 = c->p3 = zero.data();
  c->q0 = sq.data();
  c->q1 = c->q2 = c->q3 = zero.data();
  TWISTKIT_ecl_SetLUTScaleValues(c, nullptr);
  int32_t conf = -1;
  EXPECT_EQ(TWISTKIT_ecl_RunLUTHaarCascade(c, 0, 0, 0, 0, &conf), 1);
  EXPECT_EQ(conf, 0);
  // No variance (q = 0, so X = 0): result 0 with confidence 0.
  sq[0] = 0;
  conf = -1;
  EXPECT_EQ(TWISTKIT_ecl_RunLUTHaarCascade(c, 0, 0, 0, 0, &conf), 0);
  EXPECT_EQ(conf, 0);
  MMemFree(nullptr, c);
}

TEST(LutDetector, ScansTheFixedScales) {
  const auto stored = BuildLut({{0, {kEdge}}});  // passes every window with contrast
  Gray img(80, 80, 0);
  img.Random(3);
  for (auto [n, widths] : {std::pair{1, std::set<int>{30}}, {3, std::set<int>{30, 35, 40}}}) {
    VfLutCascade* c = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, stored.data(), n, 1);
    ASSERT_NE(c, nullptr);
    const auto hits = Detect(img.img, c, 0);
    std::set<int> seen;
    for (const auto& h : hits) {
      seen.insert(h.width);
      EXPECT_EQ(h.neighbours, 1);
      ASSERT_LE(h.x + h.width, 80);
      ASSERT_LE(h.y + h.height, 80);
    }
    EXPECT_EQ(seen, widths);
    // Positions advance by the scale's Q10 step, two steps after each hit.
    const int32_t t = n == 1 ? 2048 : 2059;
    EXPECT_EQ(hits[1].x - hits[0].x, (2 * t + 512) >> 10);
    MMemFree(nullptr, c);
  }
  Gray flat(80, 80, 90);
  VfLutCascade* c = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, stored.data(), 3, 1);
  EXPECT_TRUE(Detect(flat.img, c, 0).empty());
  EXPECT_TRUE(Detect(flat.img, c, 2).empty());
  MMemFree(nullptr, c);
}

// Every kind's feature from plain pixel sums of its rectangles, placed and sized by the
// kind's rules at the one scale of n = 1 (k = 1557), normalised by the window's contrast
// and turned into a bin; a table of bin + 1 in units of 1024 makes the confidence the bin.
struct KindCase {
  const char* what;
  int kind;
  std::vector<uint32_t> desc;
};

int64_t Box(const std::vector<uint8_t>& img, int w, int x, int y, int bw, int bh, bool squares = false) {
  int64_t s = 0;
  for (int r = y; r < y + bh; ++r)
    for (int c = x; c < x + bw; ++c) s += squares ? int64_t(img[size_t(r * w + c)]) * img[size_t(r * w + c)]
                                                  : img[size_t(r * w + c)];
  return s;
}

int64_t KindFeature(const KindCase& kc, const std::vector<uint8_t>& img, int w, int x, int y) {
  const int k = 1557;
  auto S = [](int v) { return (v * k + 512) >> 10; };
  auto H = [](int v) { return (v + 1) >> 1; };
  auto T = [](int v) { return (v * 1365 + 2048) >> 12; };
  auto Q = [](int v) { return (v * k + 512) >> 12; };
  auto d = [&](size_t i, int shift) { return int((kc.desc[i] >> shift) & 255); };
  const int ax = d(0, 0), ay = d(0, 8), aw = d(0, 16), ah = d(0, 24);
  const int bx = d(1, 0), by = d(1, 8), bw = d(1, 16), bh = d(1, 24);
  // A rectangle from a corner and the two axis steps (each along one axis only).
  auto R = [&](int cx, int cy, int ux, int uy, int vx, int vy) {
    return Box(img, w, x + cx, y + cy, ux + vx, uy + vy);
  };
  int b0x = S(ax), b0y = S(ay), b1x = 0, b1y = 0, ux, uy = 0, vx = 0, vy;
  const bool split = ah != bh;
  const int kind = kc.kind;
  switch (kind) {
    case 0: case 1: case 2: case 3: {
      const bool third = kind >= 2;
      if (split) ux = S(bw), vy = third ? T(S(ah)) : H(S(ah));
      else ux = third ? T(S(aw)) : H(S(aw)), vy = S(ah);
      if (kind == 1 || kind == 3) std::swap(ux, vx), std::swap(uy, vy);
      if (!third) return R(b0x, b0y, ux, uy, vx, vy) - R(b0x + ux, b0y + uy, ux, uy, vx, vy);
      return 3 * R(b0x + ux, b0y + uy, ux, uy, vx, vy) - R(b0x, b0y, 3 * ux, 3 * uy, vx, vy);
    }
    case 4:
      ux = H(S(aw)), vy = H(S(ah));
      return R(b0x, b0y, ux, 0, 0, vy) + R(b0x + ux, b0y + vy, ux, 0, 0, vy) - R(b0x + ux, b0y, ux, 0, 0, vy) -
             R(b0x, b0y + vy, ux, 0, 0, vy);
    case 5: {
      const int wa = H(S(2 * aw)), ha = H(S(2 * ah));
      if (ax == bx || ay == by) b1x = ax != bx ? S(bx) : S(ax), b1y = ax != bx ? S(ay) : S(by);
      else if (by - ay == ah / 2) b1x = S(bx), b1y = S(by);
      else if (ax >= bx) b0x = S(bx) + ha, b1x = S(bx), b1y = S(ay) + ha;
      else b1x = S(ax) + wa, b1y = S(ay) + ha;
      return R(b1x, b1y, wa, 0, 0, ha) - R(b0x, b0y, wa, 0, 0, ha);
    }
    case 6:
      if (ax < bx) b1x = S(ax) + S(aw), b1y = S(ay) + S(ah);
      else b0x = S(bx) + S(ah), b1x = S(bx), b1y = S(ay) + S(ah);
      return R(b1x, b1y, S(ah), 0, 0, S(aw)) - R(b0x, b0y, S(aw), 0, 0, S(ah));
    default: {
      const bool quarter = kind >= 9;
      if (split) ux = S(bw), vy = quarter ? Q(ah) : T(S(ah)), b1x = S(ax), b1y = S(by);
      else ux = quarter ? Q(aw) : T(S(aw)), vy = S(ah), b1x = S(bx), b1y = S(ay);
      if (kind == 8 || kind == 10) std::swap(ux, vx), std::swap(uy, vy);
      const int m = quarter ? 4 : 3;
      return m * R(b1x, b1y, ux, uy, vx, vy) - R(b0x, b0y, m * ux, m * uy, vx, vy);
    }
  }
}

TEST(LutDetector, EveryKindsFeatureSetsTheBinOfItsRectangleSums) {
  const KindCase cases[] = {
      {"kind 0", 0, {D(2, 3, 12, 10), D(8, 3, 6, 10)}},
      {"kind 0 split rows", 0, {D(2, 3, 8, 12), D(2, 9, 8, 6)}},
      {"kind 1", 1, {D(1, 2, 10, 8), D(6, 2, 5, 8)}},
      {"kind 2", 2, {D(1, 1, 18, 6), D(7, 1, 6, 6)}},
      {"kind 3 split rows", 3, {D(1, 1, 6, 18), D(1, 7, 6, 6)}},
      {"kind 3", 3, {D(1, 1, 15, 6), D(6, 1, 5, 6)}},
      {"kind 4", 4, {D(2, 2, 12, 10), D(8, 2, 6, 5), D(2, 7, 6, 5)}},
      {"kind 5 same row", 5, {D(1, 2, 6, 8), D(11, 2, 6, 8)}},
      {"kind 5 same column", 5, {D(2, 1, 6, 6), D(2, 11, 6, 6)}},
      {"kind 5 half a height down", 5, {D(1, 1, 6, 8), D(10, 5, 6, 8)}},
      {"kind 5 B left of A", 5, {D(10, 1, 4, 4), D(2, 9, 4, 4)}},
      {"kind 5 B right of A", 5, {D(2, 1, 4, 4), D(10, 9, 4, 4)}},
      {"kind 6 B right of A", 6, {D(1, 1, 8, 4), D(10, 1, 4, 8)}},
      {"kind 6 B left of A", 6, {D(10, 1, 8, 4), D(2, 6, 4, 8)}},
      {"kind 7", 7, {D(1, 2, 18, 6), D(7, 2, 6, 6)}},
      {"kind 7 split rows", 7, {D(2, 1, 6, 18), D(2, 7, 6, 6)}},
      {"kind 8", 8, {D(1, 1, 15, 6), D(6, 1, 5, 6)}},
      {"kind 8 split rows", 8, {D(1, 1, 6, 18), D(1, 7, 6, 6)}},
      {"kind 9", 9, {D(0, 2, 20, 5), D(5, 2, 5, 5)}},
      {"kind 9 split rows", 9, {D(1, 0, 3, 20), D(1, 5, 4, 5)}},
      {"kind 10", 10, {D(0, 0, 20, 5), D(5, 0, 5, 5)}},
      {"kind 10 split rows", 10, {D(2, 0, 5, 20), D(2, 5, 5, 5)}},
  };
  // Blocks of 3 x 3 pixels of random grey: features of a few window widths. The images
  // of eight seeds, chosen beforehand.
  for (uint32_t seed = 11; seed < 19; ++seed) {
    SCOPED_TRACE(testing::Message() << "image seed " << seed);
    const int W = 64, Hh = 64;
    Gray img(W, Hh, 0);
    std::vector<uint8_t> px(size_t(W * Hh));
    std::mt19937 rng(seed);
    std::vector<uint8_t> blocks(22 * 22);
    for (auto& b : blocks) b = uint8_t(rng() & 255);
    for (int y = 0; y < Hh; ++y)
      for (int x = 0; x < W; ++x)
        img.img->imageData[y * img.img->widthStep + x] =
            char(px[size_t(y * W + x)] = blocks[size_t((y / 3) * 22 + x / 3)]);
    // Bin scale 2^13: one bin per 1/64 of the window's deviation sum sd; the offset
    // (t = 8192 - 2^27) puts a zero feature on bin 32.
    const int32_t bin_scale = 1 << 13, offset = 1 << 27;
    std::vector<int32_t> table(48);
    for (int b = 0; b < 48; ++b) table[size_t(b)] = (b + 1) << 10;
    for (const KindCase& kc : cases) {
      const LutClassifier cls = {kc.kind, kc.desc, 0, 8192 - offset, bin_scale, table};
      const auto stored = BuildLut({{1, {cls}}});
      VfLutCascade* c = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, stored.data(), 1, 1);
      ASSERT_NE(c, nullptr) << kc.what;
      // The trainer's form of the same feature at the same scale: offsets into an
      // integral image of rows W + 1 long, read at a few window corners.
      if (seed == 11) {
        std::vector<int32_t> sum(size_t((W + 1) * (Hh + 1)), 0);
        for (int y = 0; y < Hh; ++y)
          for (int x = 0; x < W; ++x)
            sum[size_t((y + 1) * (W + 1) + x + 1)] = sum[size_t(y * (W + 1) + x + 1)] +
                                                     sum[size_t((y + 1) * (W + 1) + x)] -
                                                     sum[size_t(y * (W + 1) + x)] + px[size_t(y * W + x)];
        intptr_t off[6];
        ecl_LutFeatureOffsetsForTraining(kc.kind, kc.desc[0], kc.desc[1], 1557, W + 1, off, nullptr, nullptr);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{8, 4}, std::pair{28, 30}})
          EXPECT_EQ(ecl_LutFeatureForTraining(kc.kind, off, sum.data() + y * (W + 1) + x), KindFeature(kc, px, W, x, y))
              << kc.what << " at " << x << ", " << y;
      }
      const auto hits = Detect(img.img, c, 0);
      // Scale 1.520875: 30 x 30 windows, 16 rows 2 pixels apart, 16 positions whose every
      // window passes and so steps 2: 8 a row, 4 pixels apart.
      ASSERT_EQ(hits.size(), 16u * 8u) << kc.what;
      std::set<int64_t> bins;
      for (const EclLutHit& h : hits) {
        ASSERT_EQ(h.x % 4, 0) << kc.what;
        // Contrast from the 27 x 27 normalisation square at (2, 2).
        const int64_t m = Box(px, W, h.x + 2, h.y + 2, 27, 27), q = Box(px, W, h.x + 2, h.y + 2, 27, 27, true);
        const int64_t X = q * 27 * 27 - m * m;
        ASSERT_GT(X, 0);
        int64_t sd = int64_t(std::sqrt(double(X)));
        while (sd * sd > X) --sd;
        while ((sd + 1) * (sd + 1) <= X) ++sd;
        const int64_t inv = (int64_t(1) << 28) / sd;
        const int64_t f = KindFeature(kc, px, W, h.x, h.y);
        const int64_t g = (offset + f * inv) >> 14;
        int64_t bin = (int64_t(bin_scale) * g + 0x100000) >> 21;
        if (kc.kind == 4) bin = int16_t(bin);
        bin = std::clamp<int64_t>(bin, 0, 47);
        bins.insert(bin);
        ASSERT_EQ(h.confidence, bin + 1) << kc.what << " at " << h.x << ", " << h.y << ": f " << f;
      }
      EXPECT_GE(bins.size(), 6u) << kc.what << ": the image should spread the feature over the bins";
      MMemFree(nullptr, c);
    }
  }
}

// Only an 8-bit single-channel image with data is scanned.
TEST(LutDetector, RefusesImagesItCannotScan) {
  const auto stored = BuildLut({{0, {kEdge}}});
  VfLutCascade* c = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, stored.data(), 1, 1);
  ASSERT_NE(c, nullptr);
  Gray good(60, 60, 0);
  good.Random(2);
  VfImage* colour = TWISTKIT_ecl_vfCreateImage({60, 60}, 8, 3, nullptr);
  VfImage* wide = TWISTKIT_ecl_vfCreateImage({60, 60}, 16, 1, nullptr);
  ASSERT_TRUE(colour && wide);
  VfImage untagged = *good.img, empty = *good.img;
  untagged.nSize = 0;
  empty.imageData = nullptr;
  VfMemStorage* st = TWISTKIT_ecl_vfCreateMemStorage(0, nullptr);
  EXPECT_EQ(TWISTKIT_ecl_HaarDetectObjects(nullptr, c, st, nullptr, 0), nullptr);
  EXPECT_EQ(TWISTKIT_ecl_HaarDetectObjects(good.img, nullptr, st, nullptr, 0), nullptr);
  EXPECT_EQ(TWISTKIT_ecl_HaarDetectObjects(good.img, c, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(TWISTKIT_ecl_HaarDetectObjects(&untagged, c, st, nullptr, 0), nullptr);
  EXPECT_EQ(TWISTKIT_ecl_HaarDetectObjects(&empty, c, st, nullptr, 0), nullptr);
  EXPECT_EQ(TWISTKIT_ecl_HaarDetectObjects(colour, c, st, nullptr, 0), nullptr);
  EXPECT_EQ(TWISTKIT_ecl_HaarDetectObjects(wide, c, st, nullptr, 0), nullptr);
  VfSeq* hits = TWISTKIT_ecl_HaarDetectObjects(good.img, c, st, nullptr, 0);
  ASSERT_NE(hits, nullptr);
  EXPECT_GT(hits->total, 0);
  TWISTKIT_ecl_vfReleaseMemStorage(&st, nullptr);
  TWISTKIT_ecl_vfReleaseImage(&colour, nullptr);
  TWISTKIT_ecl_vfReleaseImage(&wide, nullptr);
  MMemFree(nullptr, c);
}

TEST(LutDetector, KeepsOnlyTheLargestClasses) {
  // Fires where the right half of the window is darker than the left half.
  const LutClassifier dark_right = {0, {D(0, 0, 20, 20), D(10, 0, 10, 20)}, 0, 8192 + (1 << 14) * 24,
                                   1 << 21};
  auto make = [](const LutClassifier& c) {
    std::vector<uint8_t> b = BuildLut({{1, {c}}});
    // Table: bins below 24 score 0, bins from 24 on score 100.
    const size_t tables = 16 + 4 * 13 + 8;
    for (int i = 24; i < 48; ++i) {
      const int32_t v = 100;
      memcpy(&b[tables + 4 * i], &v, 4);
    }
    return b;
  };
  const auto stored = make(dark_right);
  VfLutCascade* c = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, stored.data(), 1, 1);
  ASSERT_NE(c, nullptr);
  Gray img(160, 60, 200);
  img.Fill(40, 10, 15, 30, 20);   // wide target: many positions fire
  img.Fill(120, 20, 4, 30, 20);   // narrow target: fewer positions fire
  const auto raw = Detect(img.img, c, 0);
  ASSERT_FALSE(raw.empty());
  const auto grouped = Detect(img.img, c, 2);
  ASSERT_EQ(grouped.size(), 1u);
  EXPECT_LT(grouped[0].x, 60);
  int largest = 0;
  for (const auto& g : grouped) largest = std::max(largest, g.neighbours);
  EXPECT_EQ(grouped[0].neighbours, largest);
  MMemFree(nullptr, c);
}

// The grouping on its own: classes at the largest member count, less those inside another
// (inside = within 0.2 of the other's size and either the other has more than
// max(3, own) members or the class itself has fewer than 3).
TEST(LutDetector, GroupingKeepsTheLargestClassesAndDropsNestedOnes) {
  struct Box { int32_t x, y, w, h, copies; };
  struct Case {
    const char* name;
    std::vector<Box> boxes;
    int32_t min_neighbours;
    std::vector<std::array<int32_t, 5>> want;  // {x, y, width, height, neighbours}, in order
  } cases[] = {
      {"nested pair of two: the inner one goes", {{100, 100, 50, 50, 2}, {110, 110, 30, 30, 2}}, 1,
       {{100, 100, 50, 50, 2}}},
      {"nested pair of three: both stay", {{100, 100, 50, 50, 3}, {110, 110, 30, 30, 3}}, 1,
       {{100, 100, 50, 50, 3}, {110, 110, 30, 30, 3}}},
      {"apart pair of two: both stay", {{10, 10, 30, 30, 2}, {150, 10, 30, 30, 2}}, 1,
       {{10, 10, 30, 30, 2}, {150, 10, 30, 30, 2}}},
      {"smaller class left out", {{10, 10, 30, 30, 3}, {150, 10, 30, 30, 2}}, 1, {{10, 10, 30, 30, 3}}},
      {"largest class below the minimum", {{10, 10, 30, 30, 2}}, 3, {}},
      // (2 sum + n) / (2 n): halves round up.
      {"average of a class of two", {{100, 60, 50, 40, 1}, {101, 61, 51, 41, 1}}, 1,
       {{101, 61, 51, 41, 2}}},
  };
  for (const Case& k : cases) {
    VfMemStorage* st = TWISTKIT_ecl_vfCreateMemStorage(0, nullptr);
    VfMemStorage* temp = TWISTKIT_ecl_vfCreateChildMemStorage(st, nullptr);
    VfSeq* cands = TWISTKIT_ecl_vfCreateSeq(0, sizeof(VfSeq), 24, temp, nullptr);
    VfSeq* result = TWISTKIT_ecl_vfCreateSeq(0, sizeof(VfSeq), sizeof(EclLutHit), st, nullptr);
    ASSERT_TRUE(cands && result) << k.name;
    for (const Box& b : k.boxes)
      for (int32_t i = 0; i < b.copies; ++i) {
        const int32_t e[6] = {b.x, b.y, b.w, b.h, 0, 10};
        TWISTKIT_ecl_vfSeqPush(cands, e, nullptr);
      }
    ecl_GroupLutHits(cands, temp, result, nullptr, k.min_neighbours);
    ASSERT_EQ(size_t(result->total), k.want.size()) << k.name;
    for (size_t i = 0; i < k.want.size(); ++i) {
      const auto* h = static_cast<const EclLutHit*>(TWISTKIT_ecl_vfGetSeqElem(result, int32_t(i), nullptr));
      EXPECT_EQ(h->x, k.want[i][0]) << k.name;
      EXPECT_EQ(h->y, k.want[i][1]) << k.name;
      EXPECT_EQ(h->width, k.want[i][2]) << k.name;
      EXPECT_EQ(h->height, k.want[i][3]) << k.name;
      EXPECT_EQ(h->neighbours, k.want[i][4]) << k.name;
      EXPECT_EQ(h->confidence, 10) << k.name;
    }
    TWISTKIT_ecl_vfReleaseMemStorage(&temp, nullptr);
    TWISTKIT_ecl_vfReleaseMemStorage(&st, nullptr);
  }
}

// ---- engine

std::vector<uint8_t> Plane(int w, int h, uint8_t v) { return std::vector<uint8_t>(size_t(w) * h, v); }

VSVL_OFFSCREEN Image(std::vector<uint8_t>& plane, int w, int h, uint32_t format = 0x801) {
  VSVL_OFFSCREEN img = {};
  img.u32PixelFormat = format;
  img.i32Width = w;
  img.i32Height = h;
  img.ppu8Plane[0] = plane.data();
  img.pi32Pitch[0] = w;
  return img;
}

TEST(EyeCentreEngine, RefusesInvalidArgumentsAndWritesNothing) {
  EyeCenterEngine* e = nullptr;
  ASSERT_EQ(VS_TWISTKIT_InitialEngine(nullptr, &e), 0);
  EXPECT_EQ(VS_TWISTKIT_InitialEngine(nullptr, nullptr), 2);
  auto plane = Plane(100, 80, 128);
  int32_t rects[16 * 4];
  int32_t codes[16];
  for (int i = 0; i < 16; ++i) {
    int32_t* r = rects + 4 * i;
    r[0] = 10, r[1] = 10, r[2] = 60, r[3] = 60;
    codes[i] = 1;
  }
  struct Case {
    const char* what;
    uint32_t format;
    int count;
    int right, code;
    bool null_plane;
  };
  const Case cases[] = {
      {"16 faces", 0x801, 16, 60, 1, false}, {"right = width", 0x801, 1, 100, 1, false},
      {"code 13", 0x801, 1, 60, 13, false},  {"format 0x999", 0x999, 1, 60, 1, false},
      {"format 0x101", 0x101, 1, 60, 1, false}, {"code 7", 0x801, 1, 60, 7, false},
      {"no faces", 0x801, 0, 60, 1, false},  {"no plane", 0x801, 1, 60, 1, true},
  };
  for (const Case& c : cases) {
    VSVL_OFFSCREEN img = Image(plane, 100, 80, c.format);
    if (c.null_plane) img.ppu8Plane[0] = nullptr;
    rects[2] = c.right;
    codes[0] = c.code;
    EyeCenterFaces faces = {rects, codes, c.count};
    EyeCenterResult res;
    memset(&res, 0xAB, sizeof(res));
    EXPECT_EQ(VS_TWISTKIT_EyeCenterLocation(e, &img, &faces, &res), 2) << c.what;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&res);
    for (size_t i = 0; i < sizeof(res); ++i) ASSERT_EQ(bytes[i], 0xAB) << c.what;
  }
  EXPECT_EQ(VS_TWISTKIT_UnInitialEngine(e), 0);
  EXPECT_EQ(VS_TWISTKIT_UnInitialEngine(nullptr), 2);
}

// Every bound of the input on both sides: sides 1 to 0x7fff, a pitch of at least the
// width, the three luma formats, 1 to 15 faces, codes 1 to 4, and face corners inside
// the image with left < right and top < bottom.
TEST(EyeCentreEngine, InputBounds) {
  EyeCenterEngine* e = nullptr;
  ASSERT_EQ(VS_TWISTKIT_InitialEngine(nullptr, &e), 0);
  struct Row {
    const char* what;
    int32_t w, h, pitch;
    uint32_t format;
    int32_t count;
    int32_t rect[4];
    int32_t code;
    bool ok;
  };
  const Row rows[] = {
      {"plain", 100, 80, 100, 0x801, 1, {10, 10, 60, 60}, 1, true},
      {"format 0x701", 100, 80, 100, 0x701, 1, {10, 10, 60, 60}, 1, true},
      {"format 0x601", 100, 80, 100, 0x601, 1, {10, 10, 60, 60}, 1, true},
      {"format 0x700", 100, 80, 100, 0x700, 1, {10, 10, 60, 60}, 1, false},
      {"format 0x802", 100, 80, 100, 0x802, 1, {10, 10, 60, 60}, 1, false},
      {"width 0", 0, 80, 100, 0x801, 1, {10, 10, 60, 60}, 1, false},
      {"height 0", 100, 0, 100, 0x801, 1, {10, 10, 60, 60}, 1, false},
      {"width 0x7fff", 0x7fff, 80, 0x7fff, 0x801, 1, {10, 10, 60, 60}, 1, true},
      {"width 0x8000", 0x8000, 80, 0x8000, 0x801, 1, {10, 10, 60, 60}, 1, false},
      {"height 0x7fff", 100, 0x7fff, 100, 0x801, 1, {10, 10, 60, 60}, 1, true},
      {"height 0x8000", 100, 0x8000, 100, 0x801, 1, {10, 10, 60, 60}, 1, false},
      {"pitch below the width", 100, 80, 99, 0x801, 1, {10, 10, 60, 60}, 1, false},
      {"15 faces", 100, 80, 100, 0x801, 15, {10, 10, 60, 60}, 1, true},
      {"-1 faces", 100, 80, 100, 0x801, -1, {10, 10, 60, 60}, 1, false},
      {"code 0", 100, 80, 100, 0x801, 1, {10, 10, 60, 60}, 0, false},
      {"code 4", 100, 80, 100, 0x801, 1, {10, 10, 60, 60}, 4, true},
      {"code 5", 100, 80, 100, 0x801, 1, {10, 10, 60, 60}, 5, false},
      {"left -1", 100, 80, 100, 0x801, 1, {-1, 10, 60, 60}, 1, false},
      {"left 0", 100, 80, 100, 0x801, 1, {0, 0, 60, 60}, 1, true},
      {"right = width - 1", 100, 80, 100, 0x801, 1, {10, 10, 99, 60}, 1, true},
      {"right -1", 100, 80, 100, 0x801, 1, {-5, 10, -1, 60}, 1, false},
      {"top -1", 100, 80, 100, 0x801, 1, {10, -1, 60, 60}, 1, false},
      {"bottom = height - 1", 100, 80, 100, 0x801, 1, {10, 10, 60, 79}, 1, true},
      {"bottom = height", 100, 80, 100, 0x801, 1, {10, 10, 60, 80}, 1, false},
      {"bottom -1", 100, 80, 100, 0x801, 1, {10, -5, 60, -1}, 1, false},
      {"left = right", 100, 80, 100, 0x801, 1, {60, 10, 60, 60}, 1, false},
      {"left one before right", 100, 80, 100, 0x801, 1, {59, 10, 60, 60}, 1, true},
      {"top = bottom", 100, 80, 100, 0x801, 1, {10, 60, 60, 60}, 1, false},
      {"top one above bottom", 100, 80, 100, 0x801, 1, {10, 59, 60, 60}, 1, true},
      {"left = width", 100, 80, 100, 0x801, 1, {100, 10, 60, 60}, 1, false},
      {"top = height", 100, 80, 100, 0x801, 1, {10, 80, 60, 60}, 1, false},
  };
  for (const Row& r : rows) {
    std::vector<uint8_t> plane(size_t(r.pitch > 0 ? r.pitch : 1) * size_t(r.h > 0 ? r.h : 1), 128);
    VSVL_OFFSCREEN img = Image(plane, r.w, r.h, r.format);
    img.pi32Pitch[0] = r.pitch;
    int32_t rects[15 * 4], codes[15];
    for (int i = 0; i < 15; ++i) {
      memcpy(rects + 4 * i, r.rect, sizeof(r.rect));
      codes[i] = r.code;
    }
    EyeCenterFaces faces = {rects, codes, r.count};
    EyeCenterResult res;
    memset(&res, 0xAB, sizeof(res));
    EXPECT_EQ(VS_TWISTKIT_EyeCenterLocation(e, &img, &faces, &res), r.ok ? 0 : 2) << r.what;
    if (r.ok) {
      EXPECT_EQ(res.face_count, r.count) << r.what;
    } else {
      EXPECT_EQ(res.face_count, int32_t(0xABABABAB)) << r.what;
    }
  }
  std::vector<uint8_t> plane = Plane(100, 80, 128);
  VSVL_OFFSCREEN img = Image(plane, 100, 80);
  const int32_t rect[4] = {10, 10, 60, 60};
  const int32_t code = 1;
  EyeCenterFaces faces = {rect, &code, 1};
  EyeCenterResult res;
  EXPECT_EQ(VS_TWISTKIT_EyeCenterLocation(nullptr, &img, &faces, &res), 2);
  EXPECT_EQ(VS_TWISTKIT_EyeCenterLocation(e, nullptr, &faces, &res), 2);
  EXPECT_EQ(VS_TWISTKIT_EyeCenterLocation(e, &img, nullptr, &res), 2);
  EXPECT_EQ(VS_TWISTKIT_EyeCenterLocation(e, &img, &faces, nullptr), 2);
  EyeCenterFaces no_rects = {nullptr, &code, 1}, no_codes = {rect, nullptr, 1};
  EXPECT_EQ(VS_TWISTKIT_EyeCenterLocation(e, &img, &no_rects, &res), 2);
  EXPECT_EQ(VS_TWISTKIT_EyeCenterLocation(e, &img, &no_codes, &res), 2);
  EXPECT_EQ(VS_TWISTKIT_UnInitialEngine(e), 0);
}

// Turned crops of a region that is not square, at whole-pixel steps: code 2 reads
// column x + i, row y + h - j; code 3 column x + w - i, row y + j (the steps from the
// region's height across and its width down).
TEST(EyeCentreEngine, TurnedCropsOfAnOblongRegion) {
  std::vector<uint8_t> plane(40 * 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) plane[y * 40 + x] = uint8_t((x + 7 * y) & 255);
  VSVL_OFFSCREEN img = Image(plane, 40, 30);
  VfImage* dst = vfCreateImage({10, 20}, 8, 1, nullptr);
  ASSERT_NE(dst, nullptr);
  for (int32_t code : {2, 3}) {
    ASSERT_EQ(TWISTKIT_ecl_CropRegionGray(&img, 2, 3, 20, 10, dst, 0, code), 0);
    for (int i = 0; i < 20; ++i)
      for (int j = 0; j < 10; ++j) {
        const int x = code == 2 ? 2 + i : 22 - i, y = code == 2 ? 13 - j : 3 + j;
        ASSERT_EQ(dst->imageData[i * dst->widthStep + j], plane[y * 40 + x]) << code << " at " << i << "," << j;
      }
  }
  vfReleaseImage(&dst, nullptr);
}

TEST(EyeCentreEngine, FallbackFindsTwoDarkBars) {
  EyeCenterEngine* e = nullptr;
  ASSERT_EQ(VS_TWISTKIT_InitialEngine(nullptr, &e), 0);
  // Replace the cascade with one that never fires so that the fallback answers.
  const auto never = BuildLut({{1 << 30, {kEdge}}});
  MMemFree(nullptr, e->cascade);
  e->cascade = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, never.data(), 3, 1);
  ASSERT_NE(e->cascade, nullptr);
  e->cascade_stages = 1;
  const int W = 220, H = 220;
  auto plane = Plane(W, H, 200);
  // Face (10, 10)-(210, 210): the eye band spans x 30..190, y 42..114.
  const int bar_x[2] = {70, 150}, bar_y = 78;
  for (int k = 0; k < 2; ++k)
    for (int y = bar_y - 4; y < bar_y + 4; ++y)
      for (int x = bar_x[k] - 15; x < bar_x[k] + 15; ++x) plane[y * W + x] = 40;
  VSVL_OFFSCREEN img = Image(plane, W, H);
  const int32_t rect[4] = {10, 10, 210, 210};
  const int32_t code = 1;
  EyeCenterFaces faces = {rect, &code, 1};
  EyeCenterResult res;
  ASSERT_EQ(VS_TWISTKIT_EyeCenterLocation(e, &img, &faces, &res), 0);
  EXPECT_EQ(res.face_count, 1);
  EXPECT_EQ(res.found, 1);
  EXPECT_EQ(res.flags[0], 1);
  for (int i = 1; i < 15; ++i) {
    EXPECT_EQ(res.flags[i], 0) << i;  // no face there
    EXPECT_EQ(res.results[i].count, 0) << i;
  }
  ASSERT_EQ(res.results[0].count, 2);
  for (int k = 0; k < 2; ++k) {
    const int32_t* eye = res.results[0].eye[k];
    EXPECT_NEAR(eye[0] + eye[2] / 2, bar_x[k], 4) << k;
    EXPECT_NEAR(eye[1] + eye[3] / 2, bar_y, 4) << k;
  }
  VS_TWISTKIT_UnInitialEngine(e);
}

TEST(EyeCentreEngine, TwoHitsAreMappedBackWithoutFallback) {
  EyeCenterEngine* e = nullptr;
  ASSERT_EQ(VS_TWISTKIT_InitialEngine(nullptr, &e), 0);
  const auto always = BuildLut({{0, {kEdge}}});  // passes every window with contrast
  MMemFree(nullptr, e->cascade);
  e->cascade = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, always.data(), 3, 1);
  e->cascade_stages = 1;
  auto plane = Plane(200, 200, 0);
  std::mt19937 rng(5);
  for (auto& p : plane) p = rng() & 255;
  VSVL_OFFSCREEN img = Image(plane, 200, 200, 0x601);
  // Every orientation code: the hits of each turned search map back inside its face.
  const int32_t rects[16] = {20, 20, 180, 180, 40, 60, 140, 160, 10, 30, 150, 190, 50, 5, 195, 120};
  const int32_t codes[4] = {1, 3, 2, 4};
  EyeCenterFaces faces = {rects, codes, 4};
  EyeCenterResult res;
  ASSERT_EQ(VS_TWISTKIT_EyeCenterLocation(e, &img, &faces, &res), 0);
  EXPECT_EQ(res.found, 4);
  for (int f = 0; f < 4; ++f) {
    ASSERT_EQ(res.results[f].count, 2);
    const int32_t* face = rects + 4 * f;
    for (int k = 0; k < 2; ++k) {
      const int32_t* eye = res.results[f].eye[k];
      EXPECT_GT(eye[2], 1);  // a detection, not a fallback point
      EXPECT_GE(eye[0], face[0]);
      EXPECT_LE(eye[0] + eye[2], face[2] + 1);
      EXPECT_GE(eye[1], face[1]);
      EXPECT_LE(eye[1] + eye[3], face[3] + 1);
    }
  }
  VS_TWISTKIT_UnInitialEngine(e);
}

// The engine reads only the pixels of each face box: moving an oblong face and its
// pixels moves every eye rectangle by the same amount, in every orientation.
TEST(EyeCentreEngine, ResultsMoveWithTheFaceAndItsPixels) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    EyeCenterEngine* e = nullptr;
    ASSERT_EQ(VS_TWISTKIT_InitialEngine(nullptr, &e), 0);
    const auto always = BuildLut({{0, {kEdge}}});
    MMemFree(nullptr, e->cascade);
    e->cascade = TWISTKIT_ecl_LoadLUTHidCascade(nullptr, always.data(), 3, 1);
    ASSERT_NE(e->cascade, nullptr);
    e->cascade_stages = 1;
    const int W = 200, H = 200, dx = 12, dy = 8;
    auto plane = Plane(W, H, 0);
    std::mt19937 rng(seed);
    for (auto& p : plane) p = rng() & 255;
    auto moved = Plane(W + dx, H + dy, 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) moved[size_t(y + dy) * (W + dx) + x + dx] = plane[size_t(y) * W + x];
    VSVL_OFFSCREEN img = Image(plane, W, H, 0x601), img2 = Image(moved, W + dx, H + dy, 0x601);
    for (const int32_t code : {1, 2, 3, 4}) {
      const int32_t rect[4] = {10, 30, 150, 190}, rect2[4] = {10 + dx, 30 + dy, 150 + dx, 190 + dy};
      EyeCenterFaces faces = {rect, &code, 1}, faces2 = {rect2, &code, 1};
      EyeCenterResult res, res2;
      ASSERT_EQ(VS_TWISTKIT_EyeCenterLocation(e, &img, &faces, &res), 0);
      int32_t eyes[2][4];
      const int32_t count = res.results[0].count;
      memcpy(eyes, res.results[0].eye, sizeof(eyes));  // the engine's records are reused
      ASSERT_EQ(VS_TWISTKIT_EyeCenterLocation(e, &img2, &faces2, &res2), 0);
      ASSERT_EQ(res2.results[0].count, count) << code;
      for (int k = 0; k < count; ++k) {
        const int32_t* eye = res2.results[0].eye[k];
        EXPECT_EQ(eye[0], eyes[k][0] + dx) << code << " eye " << k;
        EXPECT_EQ(eye[1], eyes[k][1] + dy) << code << " eye " << k;
        EXPECT_EQ(eye[2], eyes[k][2]) << code << " eye " << k;
        EXPECT_EQ(eye[3], eyes[k][3]) << code << " eye " << k;
      }
    }
    VS_TWISTKIT_UnInitialEngine(e);
  }
}

TEST(EyeCentreEngine, OutOfMemoryGivesFourAndLeaksNothing) {
  std::vector<uint8_t> buf(2 << 20);
  auto plane = Plane(200, 200, 0);
  std::mt19937 rng(7);
  for (auto& p : plane) p = rng() & 255;
  VSVL_OFFSCREEN img = Image(plane, 200, 200);
  const int32_t rect[4] = {20, 20, 180, 180};
  const int32_t code = 1;
  EyeCenterFaces faces = {rect, &code, 1};
  bool start_failed = false, locate_failed = false, located = false;
  for (uint32_t size = 100000; size < 700000; size += 20000) {
    MMemMgr pool = MMemMgrCreate(buf.data(), size);
    ASSERT_NE(pool, nullptr);
    const uint32_t before = GetMaxAllocMemSize(pool);
    EyeCenterEngine* e = nullptr;
    const int32_t rc = VS_TWISTKIT_InitialEngine(pool, &e);
    if (rc == 4) {
      start_failed = true;
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_EQ(rc, 0);
      VS_TWISTKIT_UnInitialEngine(e);
    }
    EXPECT_EQ(GetMaxAllocMemSize(pool), before) << size;
    MMemMgrDestroy(pool);
  }
  // Leave only `room` bytes free after the start, so that a later allocation of the
  // locate call fails.
  for (uint32_t room = 0; room < 120000; room += 2000) {
    MMemMgr pool = MMemMgrCreate(buf.data(), uint32_t(buf.size()));
    const uint32_t before = GetMaxAllocMemSize(pool);
    EyeCenterEngine* e = nullptr;
    ASSERT_EQ(VS_TWISTKIT_InitialEngine(pool, &e), 0);
    const uint32_t free_now = GetMaxAllocMemSize(pool);
    void* blocker = free_now > room + 64 ? MMemAlloc(pool, free_now - room - 64) : nullptr;
    const uint32_t during = GetMaxAllocMemSize(pool);
    EyeCenterResult res;
    const int32_t lr = VS_TWISTKIT_EyeCenterLocation(e, &img, &faces, &res);
    EXPECT_TRUE(lr == 0 || lr == 4) << lr;
    locate_failed |= lr == 4;
    located |= lr == 0;
    EXPECT_EQ(GetMaxAllocMemSize(pool), during) << room;
    MMemFree(pool, blocker);
    VS_TWISTKIT_UnInitialEngine(e);
    EXPECT_EQ(GetMaxAllocMemSize(pool), before) << room;
    MMemMgrDestroy(pool);
  }
  EXPECT_TRUE(located);
  EXPECT_TRUE(start_failed);
  EXPECT_TRUE(locate_failed);
}

TEST(EyeCentreEngine, VersionRecord) {
  const TwistKitVersion* v = Velmora_Twist_Kit_GetVersion();
  EXPECT_EQ(v, Velmora_Twist_Kit_GetVersion());
  EXPECT_EQ(v->major, 3);
  EXPECT_EQ(v->minor, 0);
  EXPECT_EQ(v->build, 3000);
  EXPECT_EQ(v->revision, 96);
  EXPECT_STREQ(v->version, "Velmora_Twist_Kit_3.0.3000.98");
  EXPECT_STREQ(v->date, "12/17/2014");
  EXPECT_GT(strlen(v->notice), 0u);  // a legal notice, terminated within its field
  EXPECT_LT(strlen(v->notice), sizeof(v->notice));
}

}  // namespace
