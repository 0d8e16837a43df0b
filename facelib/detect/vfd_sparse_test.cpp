#include "vfd_sparse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "vfd_builtin_shapes.h"
#include "vfd_cascade.h"
#include "vfd_cascade_convert.h"
#include "vfd_model_writer.h"
#include "vfd_models.h"

namespace {

using namespace vfdmodel;

struct SparseCase {
  const uint8_t* table;
  size_t bytes;
  int stages, words, base;
  bool check_first;
  int32_t first;
};

// Loads the six models in order and checks their shapes, that each stored
// length is consumed exactly, and that mirrors share their base's pairs and tables.
void ExpectSparseModelsLoad(const SparseCase (&models)[6]) {
  VfSparseCascade* loaded[6] = {};
  for (int m = 0; m < 6; m++) {
    const SparseCase& d = models[m];
    loaded[m] = fpvf_LoadLUTHidSparseCascade(nullptr, d.base < 0 ? nullptr : loaded[d.base], d.table, 5);
    VfSparseCascade* c = loaded[m];
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->count, d.stages) << m;
    if (d.check_first) {
      EXPECT_EQ(c->stages[0].threshold, d.first);
    }
    EXPECT_EQ(c->inner_areas[4], 324);
    EXPECT_EQ(c->inner_areas[0], 1369);
    size_t bytes = 16;
    int words = 0;
    for (int i = 0; i < c->count; i++) {
      const VfSparseStage& s = c->stages[i];
      int w = vfSparsePointWords(s.kinds);
      words += w;
      bytes += 24 + 4 * w + (d.base < 0 ? 104 * s.count : 0);
      if (d.base >= 0) {
        EXPECT_EQ(s.binning, loaded[d.base]->stages[i].binning);
        EXPECT_EQ(s.tables, loaded[d.base]->stages[i].tables);
      }
    }
    if (d.words >= 0) {
      EXPECT_EQ(words, d.words) << m;
    }
    EXPECT_EQ(bytes, d.bytes) << m;
  }
  for (VfSparseCascade* c : loaded) fpvf_ReleaseSparseCascade(c, nullptr, 0, 0);
}

// The model shapes of the format's reference tables, filled from a seed.
TEST(SparseCascade, ReferenceShapedModelsLoadInTheirShapes) {
  std::vector<std::vector<uint8_t>> t;
  uint32_t seed = 20150333;
  for (const SparseShape& s : BuiltinSparseShapes()) {
    SparseModel m = FillSparse(s, seed++);
    t.push_back(EncodeSparse(m));
    if (s.mirror_name) t.push_back(EncodeSparse(MirrorSparse(m), true));
  }
  ASSERT_EQ(t.size(), 6u);
  const SparseCase models[6] = {
      {t[0].data(), 150684, 18, 2381, -1, true, -52596},
      {t[1].data(), 66812, 12, 1417, -1, true, -65316},
      {t[2].data(), 72688, 13, 1554, -1, true, -61719},
      {t[3].data(), 6544, 13, 1554, 2, true, -61719},
      {t[4].data(), 79028, 13, 1501, -1, true, -69404},
      {t[5].data(), 6332, 13, 1501, 4, true, -69404},
  };
  for (int m = 0; m < 6; m++) EXPECT_EQ(t[m].size(), models[m].bytes);
  ExpectSparseModelsLoad(models);
}

// Converted cascades: 22 frontal stages (and two passing ones for the small-face
// model), 26 profile stages, with the format's first-stage thresholds (the
// tracker's tables too); one rejecting stage for the rolled models.
TEST(SparseCascade, BuiltinModelsLoadInTheirShapes) {
  const SparseCase models[6] = {
      {vfFaceSparseModelTable, sizeof vfFaceSparseModelTable, 22, -1, -1, true, -52596},
      {vfSmallFaceSparseModelTable, sizeof vfSmallFaceSparseModelTable, 24, -1, -1, true, -65316},
      {vfFaceSparseModelTableyaw60, sizeof vfFaceSparseModelTableyaw60, 26, -1, -1, true, -61719},
      {vfFaceSparseModelTableyawn60, sizeof vfFaceSparseModelTableyawn60, 26, -1, 2, true, -61719},
      {vfFaceSparseModelTableRoll30, sizeof vfFaceSparseModelTableRoll30, 1, 1, -1, false, 0},
      {vfFaceSparseModelTableRolln30, sizeof vfFaceSparseModelTableRolln30, 1, 1, 4, false, 0},
  };
  ExpectSparseModelsLoad(models);
}

// The tracker's own conversions carry the fixed first thresholds as well.
TEST(SparseCascade, TrackerModelsTakeTheFixedFirstThresholds) {
  auto first = [](const uint8_t* t) { return int32_t(t[20] | t[21] << 8 | t[22] << 16 | uint32_t(t[23]) << 24); };
  EXPECT_EQ(first(vftSmallFaceSparseModelTable), -65316);
  EXPECT_EQ(first(vftFaceSparseModelTableyaw60), -61719);
  EXPECT_EQ(first(vftFaceSparseModelTableyawn60), -61719);
}

// Stage 0 takes a given threshold: every combination of its classifiers' bins stays
// on its side of the cut, and the shift alone, where 16 bits hold it, keeps every
// margin. Rows: the shift fits; it does not but a lower cut does (the largest sum
// that fails); only halved or quartered tables take it; five classifiers; a stage
// that rejects everything through one all-zero table can take no cut 69404 lower.
TEST(SparseCascade, FirstStageTakesTheFixedThresholdWithEveryDecisionKept) {
  auto table = [](int16_t lo, int16_t hi) {
    BinTable t;
    for (int b = 0; b < 48; b++) t[b] = int16_t(lo + (hi - lo) * b / 47);
    return t;
  };
  struct Case {
    std::vector<BinTable> tables;
    int32_t threshold, target;
    bool ok, margins_kept;
  };
  const Case cases[] = {
      {{table(1322, 32767), table(5922, 29289), table(3522, 24932)}, 32175, -65316, true, true},
      {{table(-32767, 28715), table(-28317, 24526), table(-25850, 14707)}, -46378, -61719, true, false},
      {{table(-32767, 32767), table(-32767, 32767), table(-32767, 32767)}, 0, -69404, true, false},
      {{table(0, 1), table(0, 1), table(0, 1), table(0, 1), table(0, 1)}, 0, -1000, false, false},
      {{table(0, 0)}, 0, -69404, false, false},
  };
  for (const Case& c : cases) {
    SparseModel m{1, 20, 20, {{c.threshold, {}}}};
    for (const BinTable& t : c.tables) m.stages[0].classifiers.push_back({1, {{0, 0, 0}, {1, 0, 0}}, 0, 1, t});
    std::string error;
    ASSERT_EQ(PutFirstThreshold(&m, c.target, &error), c.ok) << c.target << " " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(m.stages[0].threshold, c.target);
    const size_t n = c.tables.size();
    std::vector<int> bin(n, 0);
    int flipped = 0, moved = 0;
    while (true) {
      int64_t before = 0, after = 0;
      for (size_t i = 0; i < n; i++) before += c.tables[i][bin[i]], after += m.stages[0].classifiers[i].table[bin[i]];
      flipped += (before > c.threshold) != (after > c.target);
      moved += before - c.threshold != after - c.target;
      size_t i = 0;
      while (i < n && ++bin[i] == 48) bin[i++] = 0;
      if (i == n) break;
    }
    EXPECT_EQ(flipped, 0) << "threshold " << c.threshold << " -> " << c.target;
    if (c.margins_kept) {
      EXPECT_EQ(moved, 0) << "threshold " << c.threshold << " -> " << c.target;
    }
  }
}

struct Levels {
  std::vector<uint8_t> buf = std::vector<uint8_t>(4 * 64 * 40, 0);
  VfImage img[4];
  VfImage* set[4];
  Levels() {
    for (int k = 0; k < 4; k++) {
      img[k] = VfImage{28, 64, 40, VF_DEPTH_8U, 1, 64, buf.data() + k * 64 * 40};
      set[k] = &img[k];
    }
  }
};

SparseClassifier Point(std::vector<SparsePoint> pts, int kind) {
  SparseClassifier c{kind, pts, 1 << 20, 1 << 14, {}};
  for (int i = 0; i < 48; i++) c.table[i] = (int16_t)(i * 10);
  return c;
}

TEST(SparseCascade, PointOffsetsInEveryRotation) {
  SparseStage s{-100, {Point({{3, 5, 1}, {0, 0, 0}}, 1)}};
  SparseModel m{1, 20, 20, {s}};
  std::vector<uint8_t> bytes = EncodeSparse(m);
  VfSparseCascade* c = fpvf_LoadLUTHidSparseCascade(nullptr, nullptr, bytes.data(), 5);
  Levels l;
  VfImage dummy{28, 64, 40, VF_DEPTH_16S, 1, 128, l.buf.data()};
  vfInitialSparseCascade_32shift(c, &dummy, &dummy, &dummy, l.set, 0);
  const int32_t Z = 64 * 40;
  struct {
    int row, col;
  } expect[4] = {{5, 3}, {15, 5}, {3, 13}, {13, 15}};
  for (int r = 0; r < 4; r++) EXPECT_EQ(c->stages[0].off1[r][0], (uint32_t)(Z + expect[r].row * 64 + expect[r].col)) << r;
  // The mirror's rotation-0 offsets are the base's reflected points.
  std::vector<uint8_t> mb = EncodeSparse(MirrorSparse(m), true);
  VfSparseCascade* mc = fpvf_LoadLUTHidSparseCascade(nullptr, c, mb.data(), 5);
  ASSERT_EQ(mb.size(), 16u + 24u + 4u);
  vfInitialSparseCascade_32shift(mc, &dummy, &dummy, &dummy, l.set, 0);
  EXPECT_EQ(mc->stages[0].off1[0][0], (uint32_t)(Z + 5 * 64 + 15));
  EXPECT_EQ(mc->stages[0].off1[0][1], (uint32_t)(19));
  fpvf_ReleaseSparseCascade(mc, nullptr, 0, 0);
  fpvf_ReleaseSparseCascade(c, nullptr, 0, 0);
}

// Two stages of points at every level 0 .. 3 and corners of the window, in both
// offset forms and all four rotations, against row and column worked out here:
// (y, x), (W - x - k, y), (x, W - y - k), (W - y - k, W - x - k) for k = 2^L,
// in level L's image (set 1: pitch 64 for images 0 and 2, 48 for 1 and 3; set 2:
// 64). The combined form gives set 1 in 32 bits and set 2 in 16.
TEST(SparseCascade, PreparedOffsetsOfBothFormsInEveryRotation) {
  std::vector<SparsePoint> pts;
  for (uint8_t L = 0; L < 4; L++)
    for (int v : {0, 1, 7, 20 - (1 << L)}) pts.push_back({uint8_t(v), uint8_t(20 - (1 << L) - v), L});
  SparseModel m{1, 20, 20, {}};
  // Kind 4 reads 8 points, kind 2 four: 16 points in two stages.
  m.stages.push_back({-100, {Point({pts.begin(), pts.begin() + 8}, 4)}});
  m.stages.push_back({-100, {Point({pts.begin() + 8, pts.begin() + 12}, 2), Point({pts.begin() + 12, pts.end()}, 2)}});
  std::vector<uint8_t> bytes = EncodeSparse(m);
  VfSparseCascade* c = fpvf_LoadLUTHidSparseCascade(nullptr, nullptr, bytes.data(), 5);
  ASSERT_NE(c, nullptr);
  Levels l;
  for (int k = 1; k < 4; k += 2) l.img[k].widthStep = 48;
  VfImage dummy{28, 64, 40, VF_DEPTH_16S, 1, 128, l.buf.data()};
  const int32_t Z = 40 * 64, W = 20;
  auto expect = [&](const SparsePoint& p, int r) {
    const int32_t k = 1 << p.level, P = (p.level & 1) ? 48 : 64;
    const int32_t rows[4] = {p.y, W - p.x - k, p.x, W - p.y - k}, cols[4] = {p.x, p.y, W - p.y - k, W - p.x - k};
    return uint32_t(p.level * Z + rows[r] * P + cols[r]);
  };
  // Set 2 on its own images: pitch 64 at every level.
  Levels l2;
  for (int form = 0; form < 3; form++) {
    const bool wide = form > 0;
    for (VfSparseStage* st : {&c->stages[0], &c->stages[1]})
      for (int r = 0; r < 4; r++) memset(st->off1[r], 0xEE, 8 * sizeof(uint32_t)), memset(st->off2[r], 0xEE, 8 * sizeof(uint32_t));
    if (form == 0) fpvf_InitialSparseCascade(c, &dummy, &dummy, &dummy, l.set, l2.set);
    if (form == 1) vfInitialSparseCascade_32shift(c, &dummy, &dummy, &dummy, l.set, 0);
    if (form == 2) vfInitialSparseCascadeBothSets(c, &dummy, &dummy, &dummy, l.set, l2.set);
    for (int r = 0; r < 4; r++) {
      for (size_t i = 0; i < pts.size(); i++) {
        const VfSparseStage& st = c->stages[i < 8 ? 0 : 1];
        const size_t j = i < 8 ? i : i - 8;
        const uint32_t* off = st.off1[r];
        const uint32_t got = wide ? off[j] : (off[j / 2] >> (16 * (j & 1))) & 0xFFFFu;
        EXPECT_EQ(got, wide ? expect(pts[i], r) : expect(pts[i], r) & 0xFFFFu)
            << "form " << form << " rotation " << r << " point " << i;
        if (form != 1) {
          SparsePoint p = pts[i];
          const int32_t k = 1 << p.level, P = 64;
          const int32_t rows[4] = {p.y, W - p.x - k, p.x, W - p.y - k}, cols[4] = {p.x, p.y, W - p.y - k, W - p.x - k};
          const uint32_t got2 = (st.off2[r][j / 2] >> (16 * (j & 1))) & 0xFFFFu;
          EXPECT_EQ(got2, uint32_t(p.level * Z + rows[r] * P + cols[r]) & 0xFFFFu)
              << "set 2, form " << form << " rotation " << r << " point " << i;
        }
      }
    }
  }
  fpvf_ReleaseSparseCascade(c, nullptr, 0, 0);
}

TEST(SparseCascade, StagesAndConfidenceOfThe32BitForm) {
  // Twelve stages that accept anything; stage sums are the table entry at the bin.
  SparseModel m{1, 20, 20, {}};
  for (int i = 0; i < 12; i++) m.stages.push_back({-5000, {Point({{0, 0, 0}, {1, 0, 0}}, 1)}});
  std::vector<uint8_t> bytes = EncodeSparse(m);
  VfSparseCascade* c = fpvf_LoadLUTHidSparseCascade(nullptr, nullptr, bytes.data(), 5);
  Levels l;
  l.buf[0] = 200;
  l.buf[1] = 100;
  VfImage dummy{28, 1024, 4, VF_DEPTH_16S, 1, 2048, l.buf.data()};
  vfInitialSparseCascade_32shift(c, &dummy, &dummy, &dummy, l.set, 0);
  VfWindowRecord w{0, 1 << 10};
  // f = 100, t = (2^20 + 2^10 * 100) >> 14 = 70, bin = (2^14 * 70 + 2^20) >> 21 = 1.
  EXPECT_EQ(fpvf_vfSparseStageSum(&c->stages[0], c->stages[0].off1[0], w.factor, l.buf.data()), 10);
  int32_t conf = -1;
  int32_t margin = (10 + 5000) >> 10;
  EXPECT_EQ(runSparseClassifier_32shift(c, &w, 1, &conf, 2), 1);
  EXPECT_EQ(conf, margin * 10 / 10);
  // A stage whose sum equals its threshold fails.
  c->stages[5].threshold = 10;
  EXPECT_EQ(runSparseClassifier_32shift(c, &w, 1, &conf, 0), -5);
  EXPECT_EQ(conf, 5 * margin / 12);
  fpvf_ReleaseSparseCascade(c, nullptr, 0, 0);
}

// The inverse-deviation factor of windows against sums taken from the pixels: s
// and q over the inner 18 x 18 square (window rows and columns 1 to 18), V = A q -
// s^2 with A the sub-scale's inner area, factor 2^28 / isqrt(V), 0 for V = 0. The
// 16-bit form takes positions x + (y << 8) and reads the squared sum at (o & 255) +
// (o >> 8) x its columns; the 32-bit form takes x + (y << 10) and reads the squared
// sum at o itself, whatever width the squared-sum image declares. Sub-scale 0
// (area 1369) takes V past 2^31, to the 64-bit root.
TEST(SparseCascade, InverseDeviationOfBothPositionForms) {
  SparseModel m{1, 20, 20, {{-100, {Point({{0, 0, 0}, {1, 0, 0}}, 1)}}}};
  std::vector<uint8_t> bytes = EncodeSparse(m);
  VfSparseCascade* c = fpvf_LoadLUTHidSparseCascade(nullptr, nullptr, bytes.data(), 5);
  ASSERT_NE(c, nullptr);
  const int w = 44, h = 32;
  int flat = 0, wide_roots = 0;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> px((size_t)w * h);
    for (uint8_t& v : px) v = (uint8_t)rng();
    // A flat corner: the window at (0, 0) has no variance.
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 20; x++) px[(size_t)y * w + x] = 77;
    for (int shift : {8, 10}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " shift " << shift);
      const int pitch = 1 << shift;
      const int qcols = shift == 8 ? w + 1 : 1000, qpitch = shift == 8 ? w + 1 : 1024;
      std::vector<uint16_t> ss((size_t)pitch * (h + 1), 0);
      std::vector<uint32_t> sq((size_t)qpitch * (h + 1), 0);
      for (int y = 1; y <= h; y++)
        for (int x = 1; x <= w; x++) {
          const uint32_t v = px[(size_t)(y - 1) * w + x - 1];
          ss[(size_t)y * pitch + x] = (uint16_t)(v + ss[(size_t)(y - 1) * pitch + x] + ss[(size_t)y * pitch + x - 1] -
                                                 ss[(size_t)(y - 1) * pitch + x - 1]);
          sq[(size_t)y * qpitch + x] = v * v + sq[(size_t)(y - 1) * qpitch + x] + sq[(size_t)y * qpitch + x - 1] -
                                       sq[(size_t)(y - 1) * qpitch + x - 1];
        }
      VfImage shortsum{VF_IMAGE_TAG, pitch, h + 1, VF_DEPTH_16S, 1, 2 * pitch, (uint8_t*)ss.data()};
      VfImage sqsum{VF_IMAGE_TAG, qcols, h + 1, VF_DEPTH_32S, 1, 4 * qpitch, (uint8_t*)sq.data()};
      Levels l;
      vfInitialSparseCascade_32shift(c, &shortsum, &sqsum, &shortsum, l.set, 0);
      vfSetImagesForSparseClassifierCascade(c, 1.0);
      std::vector<VfWindowRecord> recs;
      std::vector<std::pair<int, int>> at;
      for (int y = 0; y + 20 <= h; y += 3)
        for (int x = 0; x + 20 <= w; x += 4) {
          recs.push_back({x + (y << shift), -1});
          at.push_back({x, y});
        }
      for (int j : {4, 0}) {
        for (VfWindowRecord& r : recs) r.factor = -1;
        if (shift == 8)
          fpvf_ComputeSparseInvVar(c, j, recs.data(), (int32_t)recs.size());
        else
          fpvf_ComputeSparseInvVar_32shift(c, j, recs.data(), (int32_t)recs.size());
        const int64_t A = j == 4 ? 324 : 1369;
        for (size_t i = 0; i < recs.size(); i++) {
          int64_t s = 0, q = 0;
          for (int y = at[i].second + 1; y <= at[i].second + 18; y++)
            for (int x = at[i].first + 1; x <= at[i].first + 18; x++) {
              const int64_t v = px[(size_t)y * w + x];
              s += v;
              q += v * v;
            }
          const int64_t V = A * q - s * s;
          int32_t want = 0;
          if (V != 0)
            want = (int32_t)(0x10000000u / (V < ((int64_t)1 << 31) ? (uint32_t)fpvf_vfIsqrt32((int32_t)V)
                                                                   : (uint32_t)fpvf_vfIsqrt64((uint64_t)V)));
          flat += V == 0;
          wide_roots += V >= ((int64_t)1 << 31);
          EXPECT_EQ(recs[i].factor, want) << "window (" << at[i].first << ", " << at[i].second << ") sub-scale " << j;
        }
      }
    }
  }
  EXPECT_EQ(flat, 2 * 10);  // two flat windows a seed
  EXPECT_GT(wide_roots, 0);
  fpvf_ReleaseSparseCascade(c, nullptr, 0, 0);
}

// Any sub-scale count from 1 loads (the tracker passes 3): the inner areas run from
// the largest scale down to 324 at scale 1.0.
TEST(SparseCascade, AnySubScaleCountFromOneLoads) {
  SparseModel m{1, 20, 20, {{-100, {Point({{0, 0, 0}, {1, 0, 0}}, 1)}}}};
  std::vector<uint8_t> bytes = EncodeSparse(m);
  struct Case {
    int32_t S;
    std::vector<int32_t> areas;
  } cases[] = {{1, {324}}, {3, {676, 484, 324}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.S);
    VfSparseCascade* c = fpvf_LoadLUTHidSparseCascade(nullptr, nullptr, bytes.data(), k.S);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->subscales, k.S);
    for (int32_t j = 0; j < k.S; j++) EXPECT_EQ(c->inner_areas[j], k.areas[(size_t)j]) << j;
    fpvf_ReleaseSparseCascade(c, nullptr, 0, 0);
  }
}

// One window of the local search: the inverse deviation from the sum view (read as
// 16 bits) and the squared sum at x + y x their columns, with the last inner area
// (324); then the stages on the set-2 level images at x + y x their row step. A flat
// window has no variance: result 0 and confidence 0. Every other window passes the
// open stage; its confidence (margin >> 10) shows the bin that the factor gives.
TEST(SparseCascade, LocalSearchWindowTakesItsOwnFactor) {
  SparseClassifier k = Point({{2, 3, 0}, {15, 11, 0}}, 1);
  k.bias = 376 << 14;  // f = 0 falls in bin 24; one bin per 2^18 of n f
  k.gain = 1 << 17;
  for (int i = 0; i < 48; i++) k.table[i] = (int16_t)(i * 600);
  SparseModel m{1, 20, 20, {{-(1 << 20), {k}}}};
  std::vector<uint8_t> bytes = EncodeSparse(m);
  VfSparseCascade* c = fpvf_LoadLUTHidSparseCascade(nullptr, nullptr, bytes.data(), 5);
  ASSERT_NE(c, nullptr);
  const int w = 41, h = 41, pitch = 64, qcols = w + 1;
  int flat = 0, confs = 0;
  std::vector<int32_t> seen;
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::vector<uint8_t> px((size_t)w * h);
    for (uint8_t& v : px) v = (uint8_t)(rng() % (60 * ((seed - 1) % 3 + 1)));  // amplitudes 60, 120, 180 in turn
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 20; x++) px[(size_t)y * w + x] = 140;
    std::vector<uint16_t> ss((size_t)pitch * (h + 1), 0);
    std::vector<uint32_t> sq((size_t)qcols * (h + 1), 0);
    for (int y = 1; y <= h; y++)
      for (int x = 1; x <= w; x++) {
        const uint32_t v = px[(size_t)(y - 1) * w + x - 1];
        ss[(size_t)y * pitch + x] = (uint16_t)(v + ss[(size_t)(y - 1) * pitch + x] + ss[(size_t)y * pitch + x - 1] -
                                               ss[(size_t)(y - 1) * pitch + x - 1]);
        sq[(size_t)y * qcols + x] = v * v + sq[(size_t)(y - 1) * qcols + x] + sq[(size_t)y * qcols + x - 1] -
                                    sq[(size_t)(y - 1) * qcols + x - 1];
      }
    VfImage sum{VF_IMAGE_TAG, pitch, h + 1, VF_DEPTH_16S, 1, 2 * pitch, (uint8_t*)ss.data()};
    VfImage sqsum{VF_IMAGE_TAG, qcols, h + 1, VF_DEPTH_32S, 1, 4 * qcols, (uint8_t*)sq.data()};
    VfImage level{VF_IMAGE_TAG, w, h, VF_DEPTH_8U, 1, w, px.data()};
    VfImage* const set2[4] = {&level, &level, &level, &level};
    Levels l;
    fpvf_InitialSparseCascade(c, &sum, &sqsum, &sum, l.set, set2);
    vfSetImagesForSparseClassifierCascade(c, 1.0);
    for (int y = 0; y + 20 <= h; y += 3)
      for (int x = 0; x + 20 <= w; x += 3) {
        int64_t s = 0, q = 0;
        for (int yy = y + 1; yy <= y + 18; yy++)
          for (int xx = x + 1; xx <= x + 18; xx++) {
            const int64_t v = px[(size_t)yy * w + xx];
            s += v;
            q += v * v;
          }
        const int64_t V = 324 * q - s * s;
        for (int r = 0; r < 4; r++)
          for (bool wide : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "window (" << x << ", " << y << ") rotation " << r << " wide " << wide);
            int32_t conf = -1;
            const int32_t res = wide ? fpvf_vfRunLUTSparseClassifierCascade_32shift(c, x, y, r + 1, &conf)
                                     : fpvf_vfRunLUTSparseClassifierCascade(c, x, y, r + 1, &conf);
            if (V == 0) {
              flat++;
              EXPECT_EQ(res, 0);
              EXPECT_EQ(conf, 0);
              continue;
            }
            const int32_t n = (int32_t)(0x10000000u / (uint32_t)fpvf_vfIsqrt32((int32_t)V));
            const int32_t sum_at = fpvf_vfSparseStageSum(&c->stages[0], c->stages[0].off2[r], n,
                                                         px.data() + x + (size_t)y * w);
            EXPECT_EQ(res, 1);
            EXPECT_EQ(conf, (sum_at + (1 << 20)) >> 10);
            confs++;
            if (std::find(seen.begin(), seen.end(), conf) == seen.end()) seen.push_back(conf);
          }
      }
  }
  EXPECT_EQ(flat, 10 * 8);  // eight flat windows a seed
  EXPECT_GT(confs, 0);
  EXPECT_GE(seen.size(), 4u);  // the factor moves the bin
  fpvf_ReleaseSparseCascade(c, nullptr, 0, 0);
}

// Bin of a classifier value v (bias included): t = v >> 14, (k t + 2^20) >> 21, both
// in wrapping signed 32-bit arithmetic, clamped to 0 .. 47.
int32_t BinOfValue(int32_t gain, int32_t v) {
  const int32_t t = v >> 14;
  const int32_t bin = (int32_t)((uint32_t)gain * (uint32_t)t + 0x100000u) >> 21;
  return bin < 0 ? 0 : bin > 47 ? 47 : bin;
}

// Every loaded classifier's step record gives, for every value, what its table gives
// at the value's bin: `below`, plus `delta` above the threshold (lookup 0), or the
// table itself (lookup 1). Steps at every bin, rising and falling, gains of both
// signs up to the sizes where the bin arithmetic wraps, constant and non-step tables.
TEST(SparseCascade, StepRecordsGiveTheTableOfEveryValue) {
  struct Case {
    int32_t gain;
    int from;  // first bin of the upper value; -1 constant, -2 not a step
    bool falling;
    int lookup;  // expected shortcut: 0 step, 1 table, -1 either
  } cases[] = {
      // |k| up to 16376 (16375 for negative k) never wraps (k t + 2^20 over t in
      // [-2^17, 2^17)): the step shortcut; beyond, the table.
      {9000, 30, false, 0},   {9000, 1, false, 0},    {9000, 47, false, 0},   {9000, 24, true, 0},
      {1, 30, false, 0},      {3, 2, false, 0},       {-9000, 30, false, 0},  {-7777, 13, true, 0},
      {21635, 17, false, 1},  {3110505, 40, false, 1}, {-3110505, 5, false, 1}, {262144, 30, false, 1},
      {16376, 20, false, 0},  {16377, 20, false, 1},  {-16375, 20, false, 0}, {-16376, 20, false, 1},
      {0, 30, false, 0},      {262144, -1, false, 0}, {262144, -2, false, 1}, {-5, -2, false, 1},
  };
  SparseModel m;
  m.tag = 121928;
  SparseStage stage{-100000, {}};
  for (const Case& c : cases) {
    SparseClassifier k;
    k.kind = 1;
    k.points = {{1, 1, 0}, {5, 5, 0}};
    k.bias = 24 * 8 * 16384;
    k.gain = c.gain;
    for (int b = 0; b < 48; b++) {
      const bool up = c.from >= 0 && (c.falling ? b < c.from : b >= c.from);
      k.table[b] = (int16_t)(c.from == -1 ? 777 : up ? 9000 : -3000);
    }
    if (c.from == -2) k.table[20] = 5;  // three levels: no step
    stage.classifiers.push_back(k);
  }
  m.stages = {stage};
  const std::vector<uint8_t> bytes = EncodeSparse(m);
  VfSparseCascade* loaded = fpvf_LoadLUTHidSparseCascade(nullptr, nullptr, bytes.data(), 5);
  ASSERT_NE(loaded, nullptr);
  const VfSparseStage& st = loaded->stages[0];
  int32_t base = 0;
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    const VfSparseStep& s = st.steps[i];
    SCOPED_TRACE(::testing::Message() << "gain " << c.gain << " from " << c.from);
    EXPECT_EQ(s.bias, 24 * 8 * 16384);
    EXPECT_EQ(s.gain, c.gain);
    if (c.lookup >= 0) {
      EXPECT_EQ(s.lookup, c.lookup);
    }
    if (s.lookup) continue;
    base += s.below;
    // Every t, at both ends of its run of values, and the ends of the value range.
    const BinTable& table = stage.classifiers[i].table;
    for (int64_t t = -(1 << 17); t < (1 << 17); t++)
      for (int64_t v : {t * 16384, t * 16384 + 16383}) {
        const int32_t want = table[BinOfValue(c.gain, (int32_t)v)];
        const int32_t got = s.below + ((int32_t)v > s.threshold ? s.delta : 0);
        ASSERT_EQ(got, want) << "v " << v;
      }
  }
  EXPECT_EQ(st.step_base, base);
  fpvf_ReleaseSparseCascade(loaded, nullptr, 0, 0);
}

}  // namespace
