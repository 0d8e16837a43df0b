#include "vfd_cascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "vfd_builtin_shapes.h"
#include "vfd_model_writer.h"
#include "vfd_models.h"

namespace {

using namespace vfdmodel;

TEST(Isqrt, Cases) {
  struct Case {
    int32_t v, r;
  } cases[] = {{0, 0}, {255, 15}, {256, 16}, {65535, 255}, {65536, 256}, {1000000, 996}, {-5, -1}};
  for (const Case& c : cases) EXPECT_EQ(fpvf_vfIsqrt32(c.v), c.r) << c.v;
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; i++) {
    int32_t v = (int32_t)(rng() & 0x7FFFFFFF) >> (rng() % 31);
    int32_t r = fpvf_vfIsqrt32(v);
    double exact = std::sqrt((double)v);
    ASSERT_LE(r, exact + 1e-9) << v;
    ASSERT_GE(r, exact * (1 - 1.0 / 64) - 1) << v;
  }
  EXPECT_EQ(fpvf_vfIsqrt64(1ull << 62), 1u << 31);
  EXPECT_EQ(fpvf_vfIsqrt64(0xFFFFFFFFull), 65535u);
  for (int i = 0; i < 2000; i++) {
    uint64_t v = ((uint64_t)rng() << 32 | rng()) >> (rng() % 64);
    uint64_t r = fpvf_vfIsqrt64(v);
    ASSERT_LE(r * r, v);
    ASSERT_GT((r + 1) * (r + 1), v);
  }
  EXPECT_EQ(vfSquareRootTable[244], 249);
}

struct DenseCase {
  const uint8_t* table;
  size_t bytes;
  int stages, classifiers, words;
  int base;  // index of the base model, -1 for a base
  bool check_first;
  int32_t first_threshold;
};

// Loads the five models of an engine in order and checks their shapes, that
// each stored length is consumed exactly, and the mirrors' shared tables.
void ExpectDenseModelsLoad(const DenseCase (&models)[5]) {
  VfLUTHaarCascade* loaded[5] = {};
  for (int m = 0; m < 5; m++) {
    const DenseCase& d = models[m];
    loaded[m] = fpvf_LoadLUTHidCascade(nullptr, d.base < 0 ? nullptr : loaded[d.base], d.table, 5);
    VfLUTHaarCascade* c = loaded[m];
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->count, d.stages) << m;
    if (d.check_first) {
      EXPECT_EQ(c->stages[0].threshold, d.first_threshold);
    }
    const int32_t areas[] = {1369, 961, 676, 484, 324};
    for (int j = 0; j < 5; j++) EXPECT_EQ(c->inner_areas[j], areas[j]);
    size_t bytes = 16;
    int n = 0;
    for (int i = 0; i < c->count; i++) {
      const VfLUTHaarStage& s = c->stages[i];
      int sum = 0;
      for (int k = 0; k < 11; k++) sum += s.kinds[k];
      EXPECT_EQ(sum, s.count);
      n += s.count;
      int tables = d.base < 0 ? s.count : s.kinds[0] + s.kinds[4];
      bytes += 52 + 16 * (s.count - s.kinds[4]) + 20 * s.kinds[4] + 96 * tables;
      if (d.base >= 0) {
        EXPECT_EQ(s.blockB, loaded[d.base]->stages[i].blockB);
        // Mirrored kind-1 and kind-5 tables run backwards.
        for (int b = 0; b < 48 * (s.kinds[0] + s.kinds[4]); b++)
          ASSERT_EQ(s.blockA[b], loaded[d.base]->stages[i].blockA[b / 48 * 48 + 47 - b % 48]);
      }
    }
    EXPECT_EQ(n, d.classifiers) << m;
    EXPECT_EQ(bytes, d.bytes) << m;
    EXPECT_EQ(c->stages[0].geometry[0][1] - c->stages[0].geometry[0][0], d.words) << m;
  }
  for (VfLUTHaarCascade* c : loaded) fpvf_ReleaseLUTHidCascade(c, nullptr, 0, 0);
}

// The model shapes of the format's reference tables, filled from a seed.
TEST(DenseCascade, ReferenceShapedModelsLoadInTheirShapes) {
  std::vector<std::vector<uint8_t>> t;
  uint32_t seed = 20150330;
  for (const DenseShape& s : BuiltinDenseShapes()) {
    DenseModel m = FillDense(s, seed++);
    t.push_back(EncodeDense(m));
    if (s.mirror_name) t.push_back(EncodeDense(MirrorDense(m), true));
  }
  ASSERT_EQ(t.size(), 5u);
  const DenseCase models[5] = {
      {t[0].data(), 73752, 13, 650, 2239, -1, true, -61973},
      {t[1].data(), 89804, 14, 793, 2695, -1, true, -63366},
      {t[2].data(), 24716, 14, 793, 2695, 1, true, -63366},
      {t[3].data(), 78600, 13, 693, 2457, -1, true, -66149},
      {t[4].data(), 22056, 13, 693, 2457, 3, true, -66149},
  };
  for (int m = 0; m < 5; m++) EXPECT_EQ(t[m].size(), models[m].bytes);
  ExpectDenseModelsLoad(models);
}

// Converted cascades: the frontal and profile cascades stump for stump (three
// geometry words each) with the format's first-stage thresholds, the rolled models
// a single rejecting stage.
TEST(DenseCascade, BuiltinModelsLoadInTheirShapes) {
  const DenseCase models[5] = {
      {vfFaceModelTable, sizeof vfFaceModelTable, 22, 2135, 3 * 2135, -1, true, -61973},
      {vfFaceModelTableyaw60, sizeof vfFaceModelTableyaw60, 26, 2609, 3 * 2609, -1, true, -63366},
      {vfFaceModelTableyawn60, sizeof vfFaceModelTableyawn60, 26, 2609, 3 * 2609, 1, true, -63366},
      {vfFaceModelTableRoll30, sizeof vfFaceModelTableRoll30, 1, 1, 3, -1, false, 0},
      {vfFaceModelTableRolln30, sizeof vfFaceModelTableRolln30, 1, 1, 3, 3, false, 0},
  };
  ExpectDenseModelsLoad(models);
}

// A patch integral with margins, as the engine keeps it.
struct Patch {
  std::vector<uint8_t> pix = std::vector<uint8_t>(52 * 50, 0);
  std::vector<int32_t> sum_buf = std::vector<int32_t>(51 * 55, 0);
  std::vector<int32_t> sq = std::vector<int32_t>(51 * 51, 0);
  std::vector<int16_t> shortsum = std::vector<int16_t>(64 * 64, 0);
  VfImage src{28, 50, 50, VF_DEPTH_8U, 1, 52, pix.data()};
  VfImage sum{28, 51, 51, VF_DEPTH_32S, 1, 204, (uint8_t*)(sum_buf.data() + 102)};
  VfImage sqi{28, 51, 51, VF_DEPTH_32S, 1, 204, (uint8_t*)sq.data()};
  VfImage si{28, 64, 64, VF_DEPTH_16S, 1, 128, (uint8_t*)shortsum.data()};
  void Integrate() { fpvf_vfIntegral_smallrect(&src, &sum, &sqi); }
};

DenseFeature Feature(int kind, Rect a, Rect b, Rect c = {}) {
  DenseFeature f{};
  f.kind = kind;
  f.a = a;
  f.b = b;
  f.c = c;
  f.t = 0;
  f.k = 1 << 14;
  for (int i = 0; i < 48; i++) f.table[i] = (int16_t)(i * 100 - 2400);
  return f;
}

DenseModel EveryKind() {
  DenseStage s{-1000000, {}};
  s.features = {Feature(1, {2, 3, 6, 5}, {2, 3, 3, 5}),
                Feature(2, {4, 1, 5, 8}, {4, 1, 5, 4}),
                Feature(3, {1, 10, 9, 4}, {4, 10, 3, 4}),
                Feature(4, {12, 2, 4, 9}, {12, 5, 4, 3}),
                Feature(5, {9, 9, 8, 6}, {9, 9, 4, 3}, {13, 12, 4, 3}),
                Feature(6, {3, 12, 4, 3}, {3, 15, 4, 3}),
                Feature(7, {2, 2, 5, 3}, {7, 5, 3, 5}),
                Feature(8, {5, 14, 9, 3}, {11, 14, 3, 3}),
                Feature(9, {15, 1, 3, 12}, {15, 9, 3, 4}),
                Feature(10, {1, 16, 16, 2}, {13, 16, 4, 2}),
                Feature(11, {17, 2, 2, 16}, {17, 2, 2, 4})};
  DenseModel m{1, 20, 20, {s, s, s, s}};
  m.stages[3].threshold = 1000000;  // never passes
  return m;
}

// The same model with every classifier's bins centred: b + n f reaches bin 24 at
// f = 0 and moves one bin per 64 of f at the factor kSpread, so a feature value
// that differs by a rectangle changes the stage sum.
constexpr int32_t kSpread = 1 << 15;
DenseModel Centred(DenseModel m) {
  for (DenseStage& st : m.stages)
    for (DenseFeature& f : st.features) f.t = 8192 - 24 * (1 << 21);
  return m;
}

using Window = uint8_t[20][20];

void RandomWindow(uint32_t seed, Window& U) {
  std::mt19937 rng(seed);
  for (auto& row : U)
    for (uint8_t& v : row) v = (uint8_t)rng();
}

// The 20 x 20 window U turned for rotation r (as the detector's slot r + 1 sees
// it) at (9, 7) of the patch, integrated and handed to the cascade.
void Turn(VfLUTHaarCascade* c, const Window& U, int r, Patch* p) {
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 20; x++) {
      int row = y, col = x;
      if (r == 1) row = 19 - x, col = y;
      if (r == 2) row = x, col = 19 - y;
      if (r == 3) row = 19 - y, col = 19 - x;
      p->pix[(7 + row) * 52 + 9 + col] = U[y][x];
    }
  p->Integrate();
  fpvf_vfInitialCascade(c, &p->sum, &p->sqi, &p->si);
}

TEST(DenseCascade, EveryKindGivesTheSameValueInEveryRotation) {
  std::vector<uint8_t> bytes = EncodeDense(Centred(EveryKind()));
  VfLUTHaarCascade* c = fpvf_LoadLUTHidCascade(nullptr, nullptr, bytes.data(), 5);
  ASSERT_NE(c, nullptr);
  Window U;
  RandomWindow(11, U);
  int32_t sums[4];
  for (int r = 0; r < 4; r++) {
    Patch p;
    Turn(c, U, r, &p);
    const int32_t* base = (const int32_t*)p.sum.imageData + 7 * 51 + 9;
    auto fn = r == 0 ? vfComputeStageSum : r == 1 ? vfComputeStageSum2 : r == 2 ? vfComputeStageSum3 : vfComputeStageSum4;
    sums[r] = fn(&c->stages[0], c->stages[0].geometry[r][4], kSpread, base);
    vfSetImagesForHaarClassifierCascade(c, 1.0);
    int32_t conf = 77;
    EXPECT_EQ(vfRunLUTHaarClassifierCascade(c, 9, 7, r + 1, 4, &conf), -3) << r;
    EXPECT_EQ(conf, 77);
  }
  EXPECT_EQ(sums[1], sums[0]);
  EXPECT_EQ(sums[2], sums[0]);
  EXPECT_EQ(sums[3], sums[0]);
  // The bins are not all at one end: the sum is neither 11 bottom nor 11 top entries.
  EXPECT_NE(sums[0], 11 * -2400);
  EXPECT_NE(sums[0], 11 * 2300);
  fpvf_ReleaseLUTHidCascade(c, nullptr, 0, 0);
}

// A window passing every stage gets the same confidence in every rotation: its
// inverse-deviation factor comes from the inner window's sum and squared sum,
// which turning does not change (a corner of the sum taken from the wrong side
// would change it). The tables step by 1300 a bin so that a different factor
// shows in the margins (kept >> 10).
TEST(DenseCascade, WindowFactorIsTheSameInEveryRotation) {
  DenseModel m = Centred(EveryKind());
  for (DenseStage& st : m.stages) {
    st.threshold = -1000000;
    for (DenseFeature& f : st.features)
      for (int i = 0; i < 48; i++) f.table[i] = (int16_t)(i * 1300 - 30000);
  }
  std::vector<uint8_t> bytes = EncodeDense(m);
  VfLUTHaarCascade* c = fpvf_LoadLUTHidCascade(nullptr, nullptr, bytes.data(), 5);
  ASSERT_NE(c, nullptr);
  Window U;
  RandomWindow(23, U);
  int32_t conf[4];
  for (int r = 0; r < 4; r++) {
    Patch p;
    Turn(c, U, r, &p);
    vfSetImagesForHaarClassifierCascade(c, 1.0);
    EXPECT_EQ(vfRunLUTHaarClassifierCascade(c, 9, 7, r + 1, 4, &conf[r]), 1) << r;
  }
  EXPECT_EQ(conf[1], conf[0]);
  EXPECT_EQ(conf[2], conf[0]);
  EXPECT_EQ(conf[3], conf[0]);
  fpvf_ReleaseLUTHidCascade(c, nullptr, 0, 0);
}

// Block A holds the tables of kind 1 and then of kind 5, block B those of the
// other kinds: with one constant table per classifier the stage sum is the sum
// of the constants, whatever the window and rotation.
TEST(DenseCascade, EachClassifierReadsItsOwnTable) {
  DenseStage s{-1000000, {}};
  const int16_t values[] = {1000, 2000, 7, 300, 20000};
  s.features = {Feature(1, {2, 3, 6, 5}, {2, 3, 3, 5}), Feature(1, {4, 4, 6, 5}, {4, 4, 3, 5}),
                Feature(5, {9, 9, 8, 6}, {9, 9, 4, 3}, {13, 12, 4, 3}), Feature(2, {4, 1, 5, 8}, {4, 1, 5, 4}),
                Feature(3, {1, 10, 9, 4}, {4, 10, 3, 4})};
  for (size_t i = 0; i < s.features.size(); i++)
    for (int16_t& v : s.features[i].table) v = values[i];
  std::vector<uint8_t> bytes = EncodeDense(DenseModel{1, 20, 20, {s}});
  VfLUTHaarCascade* c = fpvf_LoadLUTHidCascade(nullptr, nullptr, bytes.data(), 5);
  ASSERT_NE(c, nullptr);
  Patch p;
  std::mt19937 rng(5);
  for (uint8_t& v : p.pix) v = (uint8_t)rng();
  p.Integrate();
  fpvf_vfInitialCascade(c, &p.sum, &p.sqi, &p.si);
  const int32_t* base = (const int32_t*)p.sum.imageData + 7 * 51 + 9;
  const auto routines = {vfComputeStageSum, vfComputeStageSum2, vfComputeStageSum3, vfComputeStageSum4};
  int r = 0;
  for (auto fn : routines) {
    EXPECT_EQ(fn(&c->stages[0], c->stages[0].geometry[r][4], kSpread, base), 1000 + 2000 + 7 + 300 + 20000)
        << "rotation " << r;
    r++;
  }
  fpvf_ReleaseLUTHidCascade(c, nullptr, 0, 0);
}

TEST(DenseCascade, UprightGeometryAtScaleOneIsTheStoredRectangles) {
  std::vector<uint8_t> bytes = EncodeDense(EveryKind());
  VfLUTHaarCascade* c = fpvf_LoadLUTHidCascade(nullptr, nullptr, bytes.data(), 5);
  Patch p;
  fpvf_vfInitialCascade(c, &p.sum, &p.sqi, &p.si);
  const int32_t* g = c->stages[0].geometry[0][4];
  EXPECT_EQ(g[0], 3 * 51 + 2);  // kind 1: A's corner
  EXPECT_EQ(g[1], 3);
  EXPECT_EQ(g[2], 51 * 5);
  // Packed rotation-0 word of the kind-1 feature: column 2, row 3, e1 3, e2 5.
  EXPECT_EQ(c->stages[0].packed[0][4][0], 2u | 3u << 10 | 3u << 20 | 5u << 25);
  fpvf_ReleaseLUTHidCascade(c, nullptr, 0, 0);
}

// Any sub-scale count from 1 loads: the inner areas run from the largest scale down
// to 324 at scale 1.0, and with a single sub-scale it is scale 1.0, the one whose
// words are also packed.
TEST(DenseCascade, AnySubScaleCountFromOneLoads) {
  std::vector<uint8_t> bytes = EncodeDense(EveryKind());
  struct Case {
    int32_t S;
    std::vector<int32_t> areas;
  } cases[] = {{1, {324}}, {3, {676, 484, 324}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.S);
    VfLUTHaarCascade* c = fpvf_LoadLUTHidCascade(nullptr, nullptr, bytes.data(), k.S);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->subscales, k.S);
    for (int32_t j = 0; j < k.S; j++) EXPECT_EQ(c->inner_areas[j], k.areas[(size_t)j]) << j;
    Patch p;
    fpvf_vfInitialCascade(c, &p.sum, &p.sqi, &p.si);
    const int32_t* g = c->stages[0].geometry[0][k.S - 1];
    EXPECT_EQ(g[0], 3 * 51 + 2);  // kind 1 at scale 1.0: A's corner, part 3 x 5
    EXPECT_EQ(g[1], 3);
    EXPECT_EQ(g[2], 51 * 5);
    EXPECT_EQ(c->stages[0].packed[0][k.S - 1][0], 2u | 3u << 10 | 3u << 20 | 5u << 25);
    fpvf_ReleaseLUTHidCascade(c, nullptr, 0, 0);
  }
}

// Every geometry word and packed word, at every sub-scale and rotation, against
// a model of the preparation rules: the scaled coordinates, each kind's upright
// parts, the four kind-6 arrangements, both kind-7 corners, both kind-10 ends,
// the rotation of each word's box and the corner exceptions of kinds 1, 2, 5 and 10.
struct RefBox {
  int32_t x, y;    // the word's rotation-0 reference
  int32_t bx, by;  // top-left of the box that rotates with it
  int32_t bw, bh;
  int32_t pw, ph;  // part extents
};

struct RefScale {
  int32_t q, Ws;
  int32_t R(int32_t v) const { return (v * q + 512) >> 10; }
  int32_t half(int32_t v) const { return (R(v) + 1) >> 1; }
  int32_t half2(int32_t v) const { return (R(2 * v) + 1) >> 1; }
  int32_t third(int32_t v) const { return (R(v) * 1365 + 2048) >> 12; }
  int32_t quarter(int32_t v) const { return (v * q + 512) >> 12; }
};

RefBox Part(int32_t x, int32_t y, int32_t bw, int32_t bh, int32_t pw, int32_t ph) {
  return {x, y, x, y, bw, bh, pw, ph};
}

// Upright words of one feature; `extra1` / `extra2` are the (rows, columns) that
// rotations 1 and 2 add to the first word's reference.
std::vector<RefBox> RefWords(const DenseFeature& f, const RefScale& s, int32_t extra1[2],
                             int32_t extra2[2]) {
  const Rect A = f.a, B = f.b, C = f.c;
  extra1[0] = extra1[1] = extra2[0] = extra2[1] = 0;
  switch (f.kind) {
    case 1: {
      const int32_t hw = s.half(A.w), H = s.R(A.h);
      extra1[0] = 2 * hw;
      extra1[1] = H;
      return {Part(s.R(A.x + B.w) - hw, s.R(A.y), 2 * hw, H, hw, H)};
    }
    case 2: {
      const int32_t Wd = s.R(B.w), hh = s.half(A.h);
      extra2[0] = Wd;
      extra2[1] = 2 * hh;
      return {Part(s.R(A.x), s.R(A.y + B.h) - hh, Wd, 2 * hh, Wd, hh)};
    }
    case 3: {
      const int32_t tw = s.third(A.w), H = s.R(B.h);
      return {Part(s.R(B.x) - tw, s.R(B.y), 3 * tw, H, tw, H)};
    }
    case 4: {
      const int32_t Wd = s.R(B.w), th = s.third(A.h);
      return {Part(s.R(B.x), s.R(B.y) - th, Wd, 3 * th, Wd, th)};
    }
    case 5: {
      const int32_t hw = s.half(A.w), hh = s.half(A.h);
      extra1[1] = extra2[1] = 2 * hh;
      return {Part(s.R(C.x) - hw, s.R(C.y) - hh, 2 * hw, 2 * hh, hw, hh)};
    }
    case 6: {
      const int32_t hw = s.half2(A.w), hh = s.half2(A.h);
      int32_t x1 = s.R(A.x), y1 = s.R(A.y), x2, y2;
      if (B.x == A.x || B.y == A.y) {
        x2 = B.x == A.x ? s.R(A.x) : s.R(B.x);
        y2 = B.x == A.x ? s.R(B.y) : s.R(A.y);
      } else if (B.y - A.y == A.h >> 1) {
        x2 = s.R(B.x);
        y2 = s.R(B.y);
      } else if (A.x < B.x) {
        x2 = s.R(B.x);
        y2 = s.R(B.y);
        x1 = x2 - hw;
        y1 = y2 - hh;
      } else {
        x1 = s.R(B.x + B.w);
        y2 = s.R(B.y);
        y1 = y2 - hh;
        x2 = x1 - hw;
      }
      return {Part(x1, y1, hw, hh, hw, hh), Part(x2, y2, hw, hh, hw, hh)};
    }
    case 7: {
      const int32_t Wd = s.R(A.w), Ht = s.R(A.h);
      if (A.x < B.x)
        return {Part(s.R(B.x) - Wd, s.R(B.y) - Ht, Wd, Ht, Wd, Ht), Part(s.R(B.x), s.R(B.y), Ht, Wd, Ht, Wd)};
      const int32_t X0 = s.R(B.x + B.w);
      return {Part(X0, s.R(B.y) - Ht, Wd, Ht, Wd, Ht), Part(X0 - Ht, s.R(B.y), Ht, Wd, Ht, Wd)};
    }
    case 8: {
      const int32_t tw = s.third(A.w), H = s.R(A.h);
      return {Part(s.R(A.x), s.R(A.y), 3 * tw, H, tw, H), Part(s.R(B.x), s.R(A.y), tw, H, tw, H)};
    }
    case 9: {
      const int32_t Wd = s.R(B.w), th = s.third(A.h);
      return {Part(s.R(A.x), s.R(A.y), Wd, 3 * th, Wd, th), Part(s.R(A.x), s.R(B.y), Wd, th, Wd, th)};
    }
    case 10: {
      const int32_t qw = s.quarter(A.w), H = s.R(A.h);
      RefBox first = Part(s.R(A.x), s.R(A.y), 4 * qw, H, qw, H);
      if (A.x == B.x) first.x += qw;  // the three parts after B
      (A.x != B.x ? extra1 : extra2)[0] = qw;
      return {first, Part(s.R(B.x), s.R(A.y), qw, H, qw, H)};
    }
    default: {  // 11
      const int32_t Wd = s.R(B.w), qh = s.quarter(A.h);
      return {Part(s.R(A.x), s.R(A.y), Wd, 4 * qh, Wd, qh), Part(s.R(A.x), s.R(B.y), Wd, qh, Wd, qh)};
    }
  }
}

struct RefRef {
  int32_t row, col, e1, e2;
};

RefRef RefRotate(const RefBox& b, int r, int32_t Ws, const int32_t* extra) {
  auto pos = [](int32_t v) { return v > 0 ? v : 0; };
  if (r == 0) return {b.y, b.x, b.pw, b.ph};
  if (r == 3) return {Ws - b.y, Ws - b.x, b.pw, b.ph};
  RefRef t = r == 1 ? RefRef{pos(Ws - b.bx - b.bw), pos(b.by), b.ph, b.pw}
                    : RefRef{pos(b.bx), pos(Ws - b.by - b.bh), b.ph, b.pw};
  if (extra) {
    t.row += extra[0];
    t.col += extra[1];
  }
  return t;
}

TEST(DenseCascade, GeometryOfEveryKindAtEverySubScaleAndRotation) {
  DenseStage st{-1000000, {}};
  st.features = {Feature(1, {2, 3, 6, 5}, {2, 3, 3, 5}),
                 Feature(1, {9, 1, 10, 3}, {9, 1, 5, 3}),
                 // Left and top parts narrower than half: the upright reference
                 // lies at column -2 (kind 1) and row -2 (kind 2) even at scale 1.0,
                 // and packs as 10 bits that do not reach the row or e1 field.
                 Feature(1, {0, 4, 6, 5}, {0, 4, 1, 5}),
                 Feature(2, {4, 1, 5, 8}, {4, 1, 5, 4}),
                 Feature(2, {4, 0, 4, 8}, {4, 0, 4, 2}),
                 Feature(3, {1, 10, 9, 4}, {4, 10, 3, 4}),
                 Feature(4, {12, 2, 4, 9}, {12, 5, 4, 3}),
                 Feature(5, {9, 9, 8, 6}, {9, 9, 4, 3}, {13, 12, 4, 3}),
                 Feature(5, {1, 1, 10, 14}, {1, 1, 5, 7}, {6, 8, 5, 7}),
                 Feature(6, {3, 12, 4, 3}, {3, 15, 4, 3}),   // B below A
                 Feature(6, {2, 2, 3, 4}, {5, 2, 3, 4}),     // B beside A
                 Feature(6, {2, 4, 4, 6}, {6, 7, 4, 6}),     // B half a height down
                 Feature(6, {2, 2, 4, 4}, {6, 8, 4, 4}),     // B at A's bottom-right
                 Feature(6, {10, 2, 4, 4}, {4, 9, 4, 4}),    // B at A's bottom-left
                 Feature(7, {2, 2, 5, 3}, {7, 5, 3, 5}),
                 Feature(7, {12, 2, 5, 3}, {9, 5, 3, 5}),
                 Feature(8, {5, 14, 9, 3}, {11, 14, 3, 3}),
                 Feature(9, {15, 1, 3, 12}, {15, 9, 3, 4}),
                 Feature(10, {1, 16, 16, 2}, {13, 16, 4, 2}),
                 Feature(10, {2, 11, 12, 3}, {2, 11, 3, 3}),
                 Feature(11, {17, 2, 2, 16}, {17, 2, 2, 4}),
                 Feature(11, {0, 3, 3, 12}, {0, 12, 3, 3})};
  std::vector<uint8_t> bytes = EncodeDense(DenseModel{1, 20, 20, {st}});
  VfLUTHaarCascade* c = fpvf_LoadLUTHidCascade(nullptr, nullptr, bytes.data(), 5);
  ASSERT_NE(c, nullptr);
  Patch p;
  fpvf_vfInitialCascade(c, &p.sum, &p.sqi, &p.si);
  const int32_t P = 51;
  const int32_t qs[5] = {2123, 1769, 1474, 1228, 1024}, sides[5] = {41, 35, 29, 24, 20};
  for (int j = 0; j < 5; j++) {
    const RefScale s{qs[j], sides[j]};
    for (int r = 0; r < 4; r++) {
      SCOPED_TRACE(testing::Message() << "sub-scale " << j << " rotation " << r);
      const int32_t* g = c->stages[0].geometry[r][j];
      size_t at = 0;
      for (size_t i = 0; i < st.features.size(); i++) {
        const DenseFeature& f = st.features[i];
        int32_t extra1[2], extra2[2];
        const std::vector<RefBox> w = RefWords(f, s, extra1, extra2);
        const RefRef a = RefRotate(w[0], r, s.Ws, r == 1 ? extra1 : r == 2 ? extra2 : nullptr);
        EXPECT_EQ(g[at++], a.row * P + a.col) << "kind " << f.kind << " classifier " << i;
        EXPECT_EQ(g[at++], a.e1) << "kind " << f.kind << " classifier " << i;
        EXPECT_EQ(g[at++], P * a.e2) << "kind " << f.kind << " classifier " << i;
        RefRef b = a;
        if (w.size() == 2) {
          b = RefRotate(w[1], r, s.Ws, nullptr);
          EXPECT_EQ(g[at++], b.row * P + b.col) << "kind " << f.kind << " second word " << i;
          if (f.kind == 7) {
            EXPECT_EQ(g[at++], b.e1) << "classifier " << i;
            EXPECT_EQ(g[at++], P * b.e2) << "classifier " << i;
          }
        }
        if (j != 4) continue;
        auto clamp = [r](int32_t v) { return r != 0 && v < 0 ? 0 : v; };
        auto bits = [](int32_t v, int n) { return (uint32_t)v & ((1u << n) - 1); };
        uint32_t word;
        if (f.kind <= 5)
          word = bits(clamp(a.col), 10) | bits(clamp(a.row), 10) << 10 | bits(a.e1, 5) << 20 | bits(a.e2, 7) << 25;
        else
          word = bits(clamp(a.col), 5) | bits(clamp(b.col), 5) << 5 | bits(clamp(a.row), 5) << 10 |
                 bits(clamp(b.row), 5) << 15 | bits(a.e1, 5) << 20 | bits(a.e2, 7) << 25;
        EXPECT_EQ(c->stages[0].packed[r][j][i], word) << "kind " << f.kind << " classifier " << i;
      }
      // The block ends where the next sub-scale's begins.
      if (j < 4) {
        EXPECT_EQ(c->stages[0].geometry[r][j] + at, c->stages[0].geometry[r][j + 1]);
      }
    }
  }
  fpvf_ReleaseLUTHidCascade(c, nullptr, 0, 0);
}

TEST(DenseCascade, LeftEdgeFeatureReadsBeforeThePatchSafely) {
  DenseStage s{-1000000, {Feature(1, {0, 4, 2, 6}, {0, 4, 1, 6})}};
  std::vector<uint8_t> bytes = EncodeDense(DenseModel{1, 20, 20, {s}});
  VfLUTHaarCascade* c = fpvf_LoadLUTHidCascade(nullptr, nullptr, bytes.data(), 5);
  Patch p;
  fpvf_vfInitialCascade(c, &p.sum, &p.sqi, &p.si);
  // At scale 1.44 the reference column is -1.
  EXPECT_EQ(c->stages[0].geometry[0][2][0], (int32_t)((4 * 1474 + 512) >> 10) * 51 - 1);
  EXPECT_EQ(c->stages[0].geometry[2][2][0] / 51, 0);  // rotation 2 clamps the row
  fpvf_ReleaseLUTHidCascade(c, nullptr, 0, 0);
}

TEST(DenseCascade, WindowScaleAndFlatWindow) {
  std::vector<uint8_t> bytes = EncodeDense(EveryKind());
  VfLUTHaarCascade* c = fpvf_LoadLUTHidCascade(nullptr, nullptr, bytes.data(), 5);
  Patch p;
  for (uint8_t& v : p.pix) v = 90;
  p.Integrate();
  fpvf_vfInitialCascade(c, &p.sum, &p.sqi, &p.si);
  vfSetImagesForHaarClassifierCascade(c, 2.0736);
  const uint8_t* d = p.sum.imageData;
  EXPECT_EQ(c->corners[4], d + 2 * 204 + 8);
  EXPECT_EQ(c->corners[7], d + 39 * 204 + 4 * 39);
  uint8_t* before[12];
  memcpy(before, c->corners, sizeof before);
  vfSetImagesForHaarClassifierCascade(c, 0);
  vfSetImagesForHaarClassifierCascade(c, -1);
  EXPECT_EQ(memcmp(before, c->corners, sizeof before), 0);
  vfSetImagesForHaarClassifierCascade(c, 1.0);
  int32_t conf = 5;
  EXPECT_EQ(vfRunLUTHaarClassifierCascade(c, 3, 3, 1, 4, &conf), 0);
  EXPECT_EQ(conf, 0);
  fpvf_ReleaseLUTHidCascade(c, nullptr, 0, 0);
}

TEST(DenseCascade, EveryAllocationFailureIsCleanedUp) {
  // A pool that is too small at each step: the loader fails and frees what it took.
  std::vector<uint8_t> bytes = EncodeDense(EveryKind());
  std::vector<uint8_t> buf(1 << 16);
  for (uint32_t size = 256; size < 20000; size += 97) {
    MMemMgr pool = MMemMgrCreate(buf.data(), size);
    if (!pool) continue;
    uint32_t free_before = GetMaxAllocMemSize(pool);
    VfLUTHaarCascade* c = fpvf_LoadLUTHidCascade(pool, nullptr, bytes.data(), 5);
    fpvf_ReleaseLUTHidCascade(c, pool, 0, 0);
    EXPECT_EQ(GetMaxAllocMemSize(pool), free_before) << size;
    MMemMgrDestroy(pool);
  }
}

}  // namespace
