// The detector's tuned kernels against their portable forms on the same seeded
// data: the integral images and box averages (every width 1 to 67, odd heights,
// wide pitches, unaligned starts, bytes at 0 and 255) and the sparse cascade on
// batches of windows (every rotation and first stage, step, constant and other
// tables, gains at the edge of wrapping, factors up to 2^31).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "rt31_tuned_test_support.h"
#include "vfd_integral.h"
#include "vfd_model_writer.h"
#include "vfd_sparse.h"
#include "vfd_sparse_neon.h"

namespace {

using Kernel16 = void (*)(const uint8_t*, int32_t, uint16_t*, int32_t, uint32_t*, int32_t, int32_t,
                          int32_t);

struct Planes16 {
  std::vector<uint8_t> src;
  std::vector<uint16_t> sum;
  std::vector<uint32_t> sq;
  bool operator==(const Planes16& o) const { return sum == o.sum && sq == o.sq; }
};

TEST(DetectorTunedKernels, SixteenBitIntegralsEqualThePortableForm) {
  const Kernel16 kernels[] = {ivfIntegralImage_8u16u_32s_C1R_Sparse_32shift,
                              ivfIntegralImage_8u16u_32s_C1R_SPARSE_FT,
                              ivfIntegralImage_8u16u_32s_C1R_FD, ivfIntegralImage_8u16u_32s_C1R_FT};
  uint32_t seed = 11;
  for (int k = 0; k < 4; k++)
    for (int32_t w = 1; w <= 67; w++)
      for (int32_t h : {1, 3, 7}) {
        for (bool squares : {false, true}) {
          // Pitches beyond the row; an odd squared-sum pitch with an even row
          // count puts the 64-bit accumulators on 4-byte boundaries.
          const int32_t sp = w + 1 + (w % 3), qp = w + 2 + (w % 2), shift = 1 + w % 3;
          Planes16 init;
          init.src = ExtremeBytes((size_t)(w + 5) * h + shift, seed++);
          init.sum.assign((size_t)sp * (h + 1) + 2 * (size_t)sp, 0x5A5A);
          init.sq.assign((size_t)qp * (h + 1) + 2 * (size_t)qp, 0xA5A5A5A5u);
          auto run = [&](Planes16& p) {
            kernels[k](p.src.data() + shift, w + 5, p.sum.data(), 2 * sp,
                       squares ? p.sq.data() : nullptr, 4 * qp, w, h);
          };
          const auto both = BothForms(init, run);
          ASSERT_TRUE(both.first == both.second) << "kernel " << k << " w " << w << " h " << h;
        }
      }
}

TEST(DetectorTunedKernels, ThirtyTwoBitIntegralsEqualThePortableForm) {
  uint32_t seed = 99;
  for (int32_t w = 1; w <= 67; w++)
    for (int32_t h : {1, 5}) {
      for (int sq_kind = 0; sq_kind < 3; sq_kind++) {  // none, 32-bit, 64-bit squares
        const int32_t pitch = w + 3;
        struct State {
          std::vector<uint8_t> src, sum, sq;
          bool operator==(const State& o) const { return sum == o.sum && sq == o.sq; }
        } init;
        init.src = ExtremeBytes((size_t)pitch * h + 1, seed++);
        const int32_t sum_step = 4 * (w + 2), sq_step = (sq_kind == 2 ? 8 : 4) * (w + 1) + 4;
        init.sum.assign((size_t)sum_step * (h + 1), 0x77);
        init.sq.assign((size_t)sq_step * (h + 1) + 8, 0x33);
        auto run = [&](State& s) {
          VfImage src{VF_IMAGE_TAG, w, h, VF_DEPTH_8U, 1, pitch, s.src.data() + 1};
          VfImage sum{VF_IMAGE_TAG, w + 1, h + 1, VF_DEPTH_32S, 1, sum_step, s.sum.data()};
          VfImage sq{VF_IMAGE_TAG, w + 1, h + 1, sq_kind == 2 ? 0x80000040u : VF_DEPTH_32S, 1, sq_step,
                     s.sq.data() + 4};
          fpvf_vfIntegral(&src, &sum, sq_kind ? &sq : nullptr);
        };
        const auto both = BothForms(init, run);
        ASSERT_TRUE(both.first == both.second) << "w " << w << " h " << h << " squares " << sq_kind;
      }
    }
}

// Box averages from 16-bit integrals whose entries wrap (bright 8 x 8 boxes).
TEST(DetectorTunedKernels, BoxAveragesEqualThePortableForm) {
  uint32_t seed = 5;
  for (int32_t w = 1; w <= 67; w++)
    for (int32_t shift = 1; shift <= 3; shift++) {
      const int32_t h = 9 + 2 * (w % 3), pitch = w + 4;
      std::vector<uint8_t> grey = ExtremeBytes((size_t)w * h, seed++);
      for (size_t i = 0; i < grey.size(); i += 3) grey[i] = 255;
      std::vector<uint16_t> sum((size_t)pitch * (h + 3), 0);
      ivfIntegralImage_8u16u_32s_C1R_SPARSE_FT(grey.data(), w, sum.data(), 2 * pitch, nullptr, 0, w, h);
      VfImage sum_img{VF_IMAGE_TAG, pitch, h + 1, VF_DEPTH_16S, 1, 2 * pitch,
                      reinterpret_cast<uint8_t*>(sum.data())};
      std::vector<uint8_t> init((size_t)(w + 9) * (h + 1) + 1, 0xC3);
      auto run = [&](std::vector<uint8_t>& out) {
        VfImage dst{VF_IMAGE_TAG, w + 8, h, VF_DEPTH_8U, 1, w + 9, out.data() + 1};
        fpvf_ComputeimgpyramidbasedonIntegral(&dst, &sum_img, w, h, shift, 0, 0);
      };
      const auto both = BothForms(init, run);
      ASSERT_EQ(both.first, both.second) << "w " << w << " shift " << shift;
    }
}

using namespace vfdmodel;

// Level images of the sparse cascades: four planes of one pitch, one after another.
struct SparseLevels {
  static constexpr int32_t kW = 80, kH = 44;
  std::vector<uint8_t> buf;
  VfImage img[4];
  VfImage* set[4];
  explicit SparseLevels(uint32_t seed) : buf(ExtremeBytes(4 * kW * kH, seed)) {
    for (int k = 0; k < 4; k++) {
      img[k] = VfImage{VF_IMAGE_TAG, kW, kH, VF_DEPTH_8U, 1, kW, buf.data() + k * kW * kH};
      set[k] = &img[k];
    }
  }
};

// Stages of one to six classifiers of every kind. Tables: steps at random bins,
// constants, two-step and random ones; gains include 0, both signs, the largest
// that cannot wrap (16376) and ones that can. With `edges`, each bias puts
// b + f (the windows' factor is then 1) around the value where the bin reaches
// the step, so that values on both sides of it and on it occur.
SparseModel RandomSparseModel(uint32_t seed, bool edges) {
  std::mt19937 rng(seed);
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  const int32_t gains[] = {0, 1, 16376, -16376, 16377, -20000, 1 << 20, 3000, -3000, 123};
  SparseModel m{1, 20, 20, {}};
  for (int s = 0; s < 9; s++) {
    SparseStage st{pick(-6000, 3000), {}};
    const int n = pick(1, 6);
    for (int i = 0; i < n; i++) {
      SparseClassifier c;
      c.kind = pick(1, 4);
      for (int p = 0; p < 2 * c.kind; p++) {
        const uint8_t level = (uint8_t)pick(0, 3), span = (uint8_t)(20 - (1 << level));
        c.points.push_back({(uint8_t)pick(0, span), (uint8_t)pick(0, span), level});
      }
      c.bias = pick(0, 3) == 0 ? (int32_t)rng() : pick(-(1 << 22), 1 << 22);
      c.gain = gains[pick(0, 9)];
      const int shape = pick(0, 4);
      const int32_t step = pick(1, 47);
      if (edges && c.gain != 0) {
        // The bin reaches the step from t = ceil(D / g) up (g > 0), up to floor(D / g) (g < 0).
        const int64_t D = (int64_t)step * (1 << 21) - (1 << 20), g = c.gain;
        const int64_t t = g > 0 ? (D + g - 1) / g : -((D - g - 1) / -g) + 1;
        c.bias = (int32_t)(t * (1 << 14)) + pick(-200, 200);
      }
      const int16_t low = (int16_t)pick(-3000, 3000), high = (int16_t)pick(-3000, 3000);
      for (int b = 0; b < 48; b++) {
        if (shape == 0) c.table[b] = (int16_t)pick(-3000, 3000);
        else if (shape == 1) c.table[b] = low;
        else if (shape == 2) c.table[b] = b < step ? low : b < 40 ? high : (int16_t)(high + 1);
        else c.table[b] = b < step ? low : high;
      }
      st.classifiers.push_back(c);
    }
    m.stages.push_back(st);
  }
  return m;
}

TEST(DetectorTunedKernels, SparseBatchesEqualThePortableForm) {
  for (uint32_t seed = 1; seed <= 16; seed++) {
    const bool edges = seed % 2 == 0;
    const std::vector<uint8_t> bytes = EncodeSparse(RandomSparseModel(seed, edges));
    VfSparseCascade* c = fpvf_LoadLUTHidSparseCascade(nullptr, nullptr, bytes.data(), 5);
    ASSERT_NE(c, nullptr);
    SparseLevels l(seed * 7);
    VfImage dummy{VF_IMAGE_TAG, 1024, 4, VF_DEPTH_16S, 1, 2048, l.buf.data()};
    vfInitialSparseCascade_32shift(c, &dummy, &dummy, &dummy, l.set, 0);
    // Windows in raster order: runs of neighbours, gaps, isolated ones, the last
    // columns and rows; factors 0, small, typical and up to 2^31 - 1.
    std::mt19937 rng(seed);
    std::vector<VfWindowRecord> windows;
    const int32_t factors[] = {0, 1, 1 << 10, 1 << 16, 1 << 22, 1 << 28, 0x7FFFFFFF};
    for (int32_t y = 0; y <= SparseLevels::kH - 20; y++)
      for (int32_t x = 0; x <= SparseLevels::kW - 20; x++)
        if (rng() % 4 != 0 || x == SparseLevels::kW - 20)
          windows.push_back({x + (y << 10), edges        ? 1
                                            : rng() % 3 ? (int32_t)(rng() % (1u << 24))
                                                        : factors[rng() % 7]});
    const int32_t n = (int32_t)windows.size();
    for (int32_t r = 1; r <= 4; r++)
      for (int32_t first = 0; first <= 2; first++) {
        std::vector<int32_t> res[2], conf[2];
        for (int form = 0; form < 2; form++) {
          KernelForm kf(form == 0);
          res[form].assign(n, 99);
          conf[form].assign(n, 99);
          runSparseClassifierBatch_32shift(c, windows.data(), n, r, first, res[form].data(),
                                           conf[form].data());
        }
        int32_t passed = 0;
        for (int32_t i = 0; i < n; i++) {
          int32_t single = 0, tuned_single = 0, expect, tuned;
          {
            KernelForm kf(true);
            expect = runSparseClassifier_32shift(c, &windows[i], r, &single, first);
          }
          {
            KernelForm kf(false);
            tuned = runSparseClassifier_32shift(c, &windows[i], r, &tuned_single, first);
          }
          ASSERT_EQ(res[0][i], expect);
          ASSERT_EQ(res[1][i], expect) << "seed " << seed << " window " << i;
          ASSERT_EQ(tuned, expect) << "seed " << seed << " window " << i;
          ASSERT_EQ(conf[0][i], single);
          ASSERT_EQ(conf[1][i], single) << "seed " << seed << " window " << i;
          ASSERT_EQ(tuned_single, single) << "seed " << seed << " window " << i;
          passed += expect > 0;
        }
        // The data reach deep stages and reject too, so both ends are compared.
        EXPECT_LT(passed, n);
      }
    fpvf_ReleaseSparseCascade(c, nullptr, 0, 0);
  }
}

// The tracker's local windows read set 2, whose offsets are 16-bit: the tuned
// evaluation of all stages gives the stage sums of the portable form, window by
// window, with the same rejection stage and margins.
TEST(DetectorTunedKernels, SixteenBitOffsetStagesEqualThePortableStageSums) {
  int32_t deep = 0, rejected = 0;
  for (uint32_t seed = 1; seed <= 16; seed++) {
    const std::vector<uint8_t> bytes = EncodeSparse(RandomSparseModel(seed, seed % 2 == 0));
    VfSparseCascade* c = fpvf_LoadLUTHidSparseCascade(nullptr, nullptr, bytes.data(), 5);
    ASSERT_NE(c, nullptr);
    SparseLevels l(seed * 5);
    VfImage dummy{VF_IMAGE_TAG, 1024, 4, VF_DEPTH_16S, 1, 2048, l.buf.data()};
    fpvf_InitialSparseCascade(c, &dummy, &dummy, &dummy, l.set, l.set);
    std::mt19937 rng(seed);
    for (int32_t y = 0; y <= SparseLevels::kH - 20; y += 3)
      for (int32_t x = 0; x <= SparseLevels::kW - 20; x++)
        for (int32_t r = 0; r < 4; r++) {
          const uint8_t* base = l.buf.data() + x + y * SparseLevels::kW;
          const int32_t n = seed % 2 == 0 ? 1 : (int32_t)(rng() % (1u << 24));
          int32_t expect = 1, expect_total = 0;
          for (int32_t i = 0; i < c->count && expect == 1; i++) {
            const VfSparseStage* st = &c->stages[i];
            const int32_t margin = fpvf_vfSparseStageSum(st, st->off2[r], n, base) - st->threshold;
            if (!vfSparseStageCanPass(st) || margin < 1) expect = -i;
            else expect_total += margin >> 10;
          }
          int32_t total = 99;
          ASSERT_EQ(vfd_neon::SparseStages16(c, base, n, r, &total), expect)
              << "seed " << seed << " x " << x << " y " << y << " r " << r;
          ASSERT_EQ(total, expect_total) << "seed " << seed << " x " << x << " y " << y;
          deep += expect == 1 || expect < -2;
          rejected += expect <= 0;
        }
    fpvf_ReleaseSparseCascade(c, nullptr, 0, 0);
  }
  // Windows both pass deep and are rejected.
  EXPECT_GT(deep, 0);
  EXPECT_GT(rejected, 0);
}

// A stage that no window can pass (its threshold at or above the sum of its
// tables' largest entries, as in the rolled models) rejects every window
// unevaluated; one step below that bound the window that reaches it passes.
// Stage 1 holds constant tables of 700 and -100, so every window's sum is 600.
TEST(DetectorTunedKernels, StageThatNoWindowCanPassRejectsInBothForms) {
  auto constant = [](int16_t v) {
    SparseClassifier c{1, {{0, 0, 0}, {1, 0, 0}}, 0, 1, {}};
    for (int b = 0; b < 48; b++) c.table[b] = v;
    return c;
  };
  // With `unreached`, stage 1 also holds a table whose one larger entry no
  // window reaches (gain 0 keeps every value in bin 0): its bound is then 650,
  // and the windows whose sum meets the threshold exactly are evaluated.
  const struct {
    int32_t threshold, result;
    bool unreached;
  } rows[] = {{599, 1, false}, {600, -1, false}, {601, -1, false}, {1 << 30, -1, false},
              {-100000, 1, false}, {599, 1, true}, {600, -1, true}, {649, -1, true}};
  for (const auto& row : rows) {
    SparseModel m{1, 20, 20, {}};
    m.stages.push_back({-1, {constant(0)}});
    SparseStage second{row.threshold, {constant(700), constant(-100)}};
    if (row.unreached) {
      SparseClassifier c = constant(0);
      c.gain = 0;
      c.table[47] = 50;
      second.classifiers.push_back(c);
    }
    m.stages.push_back(second);
    m.stages.push_back({-1, {constant(0)}});
    // A last stage that every window passes, whose largest entries lie at the
    // tables' ends.
    SparseClassifier first_bin = constant(-50), last_bin = constant(-20);
    first_bin.table[0] = 300;
    last_bin.table[47] = 200;
    m.stages.push_back({-1000, {first_bin, last_bin}});
    const std::vector<uint8_t> bytes = EncodeSparse(m);
    VfSparseCascade* c = fpvf_LoadLUTHidSparseCascade(nullptr, nullptr, bytes.data(), 5);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->stages[1].most, row.unreached ? 650 : 600);
    EXPECT_EQ(c->stages[3].most, 500);
    SparseLevels l(3);
    VfImage dummy{VF_IMAGE_TAG, 1024, 4, VF_DEPTH_16S, 1, 2048, l.buf.data()};
    vfInitialSparseCascade_32shift(c, &dummy, &dummy, &dummy, l.set, 0);
    std::vector<VfWindowRecord> windows;
    for (int32_t x = 0; x < 16; x++) windows.push_back({x + (2 << 10), 1 << 12});
    windows.push_back({40 + (5 << 10), 1 << 12});  // alone: evaluated by itself
    const int32_t n = (int32_t)windows.size();
    for (int form = 0; form < 2; form++) {
      KernelForm kf(form == 0);
      std::vector<int32_t> res(n, 99), conf(n, 99);
      runSparseClassifierBatch_32shift(c, windows.data(), n, 1, 0, res.data(), conf.data());
      for (int32_t i = 0; i < n; i++) {
        int32_t single = 99;
        EXPECT_EQ(runSparseClassifier_32shift(c, &windows[i], 1, &single, 0), row.result)
            << row.threshold << " form " << form;
        EXPECT_EQ(res[i], row.result) << row.threshold << " form " << form << " window " << i;
        EXPECT_EQ(conf[i], single);
      }
    }
    fpvf_ReleaseSparseCascade(c, nullptr, 0, 0);
  }
}

}  // namespace
