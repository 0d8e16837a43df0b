#include "vmfb_haar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string.h>
#include <random>
#include <vector>

#include "rt31_tuned_test_support.h"
#include "vf_imgproc.h"

namespace {

// Builds stored feature cascades for the tests.
struct Stump {
  double left, right, threshold;
  std::vector<std::array<int, 5>> rects;  // weight, x, y, w, h
};
struct Stage {
  double threshold;
  std::vector<Stump> stumps;
};

void Put(std::vector<uint8_t>& b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> Build(int w, int h, const std::vector<Stage>& stages, int declared = -1) {
  std::vector<uint8_t> b;
  size_t n = 0;
  for (const Stage& s : stages) n += s.stumps.size();
  Put(b, declared >= 0 ? uint32_t(declared) : uint32_t(160 + 24 * stages.size() + 144 * n), 4);
  Put(b, stages.size(), 1);
  Put(b, w, 1);
  Put(b, h, 1);
  for (const Stage& s : stages) {
    Put(b, s.stumps.size(), 4);
    Put(b, uint64_t(int64_t(s.threshold * 1099511627776.0)), 8);
    for (const Stump& st : s.stumps) {
      Put(b, uint64_t(int64_t(st.left * 1099511627776.0)), 8);
      Put(b, uint64_t(int64_t(st.right * 1099511627776.0)), 8);
      Put(b, 0, 1);
      Put(b, 255, 1);
      Put(b, uint32_t(int32_t(st.threshold * 2147483648.0)), 4);
      Put(b, 0, 1);
      Put(b, st.rects.size(), 1);
      for (const auto& r : st.rects)
        for (int v : r) Put(b, uint32_t(v), 1);
    }
  }
  return b;
}

// Fires on a dark centre in a bright 20 x 20 window.
const Stump kDarkCentre = {1.0, -1.0, 0.0, {{255, 0, 0, 20, 20}, {2, 5, 5, 10, 10}}};

struct Gray {
  Gray(int w, int h, uint8_t v) : img(vfCreateImage({w, h}, 8, 1, nullptr)) {
    for (int y = 0; y < h; ++y) memset(img->imageData + y * img->widthStep, v, w);
  }
  ~Gray() { vfReleaseImage(&img, nullptr); }
  void Fill(int x0, int y0, int w, int h, uint8_t v) {
    for (int y = y0; y < y0 + h; ++y) memset(img->imageData + y * img->widthStep + x0, v, w);
  }
  VfImage* img;
};

struct Integrals {
  explicit Integrals(const VfImage* src)
      : sum(vfCreateImage({src->width + 1, src->height + 1}, 32 | VF_DEPTH_SIGN, 1, nullptr)),
        sq(vfCreateImage({src->width + 1, src->height + 1}, 32 | VF_DEPTH_SIGN, 1, nullptr)) {
    vfIntegral(src, sum, sq);
  }
  ~Integrals() {
    vfReleaseImage(&sum, nullptr);
    vfReleaseImage(&sq, nullptr);
  }
  VfImage* sum;
  VfImage* sq;
};

TEST(VfHidCascade, BuiltInModelsHaveTheirShapes) {
  EXPECT_EQ(vfFaceModelSize, 19824u);
  EXPECT_EQ(vfNoseModelSize, 8819u);
  EXPECT_EQ(vfMouthModelSize, 10597u);
  struct Case {
    const uint8_t* model;
    int w, h;
    std::vector<int> sizes;
    int two_rect;
    uint32_t declared;
  };
  const Case cases[] = {
      {vfFaceModel, 20, 20, {3, 16, 21, 39, 33, 44, 50, 51, 56, 71, 80, 103}, 488, 82096},
      {vfNoseModel, 18, 13, {7, 10, 16, 22, 28, 38, 54, 74}, 199, 36208},
      {vfMouthModel, 18, 13, {6, 15, 32, 51, 68, 54, 78}, 270, 44104},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.model[0] | c.model[1] << 8 | c.model[2] << 16 | uint32_t(c.model[3]) << 24, c.declared);
    VfHidCascade* hc = vmfb_LoadHidCascade(nullptr, c.model);
    ASSERT_NE(hc, nullptr);
    EXPECT_EQ(hc->magic, 160);
    EXPECT_EQ(hc->orig_width, c.w);
    EXPECT_EQ(hc->orig_height, c.h);
    ASSERT_EQ(hc->count, int(c.sizes.size()));
    int two = 0;
    for (int s = 0; s < hc->count; ++s) {
      EXPECT_EQ(hc->stages[s].count, c.sizes[s]);
      for (int k = 0; k < hc->stages[s].count; ++k) two += hc->stages[s].classifier[k].node->rect[2].width == 0;
    }
    EXPECT_EQ(two, c.two_rect);
    if (c.model == vfFaceModel) {
      EXPECT_NEAR(hc->stages[0].threshold / 1099511627776.0, 0.8227, 1e-4);
      EXPECT_NEAR(hc->stages[11].threshold / 1099511627776.0, 50.6105, 1e-4);
      EXPECT_NEAR(hc->stages[4].threshold / 1099511627776.0, 15.3241, 1e-4);
    } else {
      // The trained nose and mouth stage thresholds all lie in -1.98 .. -0.95.
      for (int s = 0; s < hc->count; ++s) {
        EXPECT_GE(hc->stages[s].threshold / 1099511627776.0, -1.98) << s;
        EXPECT_LE(hc->stages[s].threshold / 1099511627776.0, -0.95) << s;
      }
    }
    vmfb_vfReleaseHidHaarClassifierCascade(&hc, nullptr);
    EXPECT_EQ(hc, nullptr);
  }
}

TEST(VfHidCascade, RefusesRecordsThatDoNotDescribeAFeature) {
  const std::vector<Stage> good = {{0.5, {kDarkCentre}}};
  VfHidCascade* c = vmfb_LoadHidCascade(nullptr, Build(20, 20, good).data());
  ASSERT_NE(c, nullptr);
  vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
  const std::vector<std::vector<uint8_t>> bad = {
      Build(20, 20, good, 160 + 24 + 143),                                          // declared too small
      Build(20, 20, {{0.5, {{1, -1, 0, {{255, 0, 0, 20, 20}}}}}}),                  // one rectangle
      Build(20, 20, {{0.5, {{1, -1, 0, {{255, 0, 0, 20, 20}, {2, 0, 0, 2, 2}, {2, 0, 0, 2, 2}, {2, 1, 1, 1, 1}}}}}}),
      Build(20, 20, {{0.5, {{1, -1, 0, {{255, 0, 0, 21, 20}, {2, 5, 5, 10, 10}}}}}}),  // outside the window
      Build(20, 20, {{0.5, {{1, -1, 0, {{255, 0, 0, 20, 20}, {2, 5, 5, 0, 10}}}}}}),   // empty rectangle
  };
  for (const auto& b : bad) EXPECT_EQ(vmfb_LoadHidCascade(nullptr, b.data()), nullptr);
}

TEST(VfHidCascade, WindowEvaluation) {
  const auto stored = Build(20, 20, {{0.5, {kDarkCentre}}, {0.5, {kDarkCentre}}});
  VfHidCascade* c = vmfb_LoadHidCascade(nullptr, stored.data());
  ASSERT_NE(c, nullptr);
  Gray img(60, 30, 200);
  img.Fill(5, 5, 10, 10, 20);    // target in the window at (0, 0)
  img.Fill(45, 5, 10, 10, 250);  // bright centre at (40, 0): stage 0 rejects
  Integrals in(img.img);
  vmfb_vfSetImagesForHidCascade(c, in.sum, in.sq, 1.0, 0);
  EXPECT_EQ(vmfb_vfRunHidCascade(c, 0, 0, 0), 1);
  EXPECT_EQ(vmfb_vfRunHidCascade(c, 40, 0, 0), 0);
  EXPECT_EQ(vmfb_vfRunHidCascade(c, 20, 5, 0), -1);  // flat window
  EXPECT_EQ(vmfb_vfRunHidCascade(c, 40, 0, 2), 1);   // first stage = count
  vmfb_vfSetImagesForHidCascade(c, in.sum, in.sq, 0.0, 0);
  vmfb_vfSetImagesForHidCascade(c, in.sum, in.sq, -2.0, 0);
  EXPECT_EQ(c->scale, 1.0);
  EXPECT_EQ(c->real_width, 20);
  c->magic = 7;
  VfHidCascade* keep = c;
  vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
  EXPECT_EQ(c, keep);
  c->magic = 160;
  vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
  vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
  vmfb_vfReleaseHidHaarClassifierCascade(nullptr, nullptr);
  EXPECT_EQ(vmfb_vfSqrt64(0, 1), 65536u);
  EXPECT_EQ(vmfb_vfSqrt64(0xFFFFFFFFu, 0x0FFFFFFFu), 0x3FFFFFFFu);
}

// Per-scale set-up: rectangle corners at (v x k + 512) >> 10 with k = trunc(s x 1024);
// weights 2 and 3 as (w x inv + 2^41) >> 42 with inv = 2^62 / area, weight 0 from the
// others; the normalisation rectangle of (w - 2) x (h - 2) scaled, at round(s).
TEST(VfHidCascade, ScaleSetUpBindsCornersAndWeights) {
  const Stump two = {1.0, -1.0, 0.0, {{255, 0, 0, 20, 17}, {2, 5, 4, 10, 8}}};
  const Stump three = {1.0, -1.0, 0.0, {{255, 1, 2, 18, 15}, {3, 7, 2, 6, 15}, {2, 3, 1, 1, 1}}};
  // The three-rectangle classifier last: its features are the last of the block.
  const auto stored = Build(20, 17, {{0.5, {two, three}}, {0.5, {three}}});
  VfHidCascade* c = vmfb_LoadHidCascade(nullptr, stored.data());
  ASSERT_NE(c, nullptr);
  Gray img(80, 70, 100);
  Integrals in(img.img);
  const int32_t cols = img.img->width + 1;
  const int32_t* base = reinterpret_cast<const int32_t*>(in.sum->imageData);
  struct Want {
    int32_t w0, w1, w2;
  };
  auto expected = [](double s) {
    const int32_t k = int32_t(s * 1024);
    auto sc = [k](int v) { return (v * k + 512) >> 10; };
    const int32_t ew = int32_t(18 * s + 0.5), eh = int32_t(15 * s + 0.5);
    const uint64_t inv = uint64_t(4611686018427387904.0 / double(int64_t(ew) * eh));
    const int32_t w2 = int32_t((2 * inv + (uint64_t(1) << 41)) >> 42), w3 = int32_t((3 * inv + (uint64_t(1) << 41)) >> 42);
    const int64_t a0 = int64_t(sc(18)) * sc(15);
    const int64_t acc = int64_t(w3) * sc(6) * sc(15) + int64_t(w2) * sc(1) * sc(1);
    return Want{int32_t(((a0 >> 1) - acc) / a0), w3, w2};
  };
  // 1535 / 1024: k = 1535, so a stored 1 lands on (1535 + 512) >> 10 = 1, not 2.
  for (double s : {1.0, 1.25, 1535.0 / 1024, 1.7, 2.6, 0.4}) {
    vmfb_vfSetImagesForHidCascade(c, in.sum, in.sq, s, 0);
    ASSERT_EQ(c->scale, s);
    const int32_t k = int32_t(s * 1024);
    auto sc = [k](int v) { return (v * k + 512) >> 10; };
    const int32_t o = int32_t(s + 0.5), ew = int32_t(18 * s + 0.5), eh = int32_t(15 * s + 0.5);
    EXPECT_EQ(c->real_width, int32_t(20 * s + 0.5)) << s;
    EXPECT_EQ(c->real_height, int32_t(17 * s + 0.5)) << s;
    EXPECT_EQ(c->window_area, int64_t(ew) * eh) << s;
    EXPECT_EQ(c->p0, base + o * cols + o) << s;
    EXPECT_EQ(c->p3, base + (o + eh) * cols + o + ew) << s;
    const Want want = expected(s);
    const VfHidFeature& f = *c->stages[0].classifier[1].feature;
    EXPECT_EQ(f.rect[1].weight, want.w1) << s;
    EXPECT_EQ(f.rect[2].weight, want.w2) << s;
    EXPECT_EQ(f.rect[0].weight, want.w0) << s;
    EXPECT_EQ(f.rect[0].p0, base + sc(2) * cols + sc(1)) << s;
    EXPECT_EQ(f.rect[2].p0, base + sc(1) * cols + sc(3)) << s;
    EXPECT_EQ(f.rect[2].p1, base + sc(1) * cols + sc(3) + sc(1)) << s;
    EXPECT_EQ(f.rect[2].p2, base + (sc(1) + sc(1)) * cols + sc(3)) << s;
    EXPECT_EQ(f.rect[2].p3, base + (sc(1) + sc(1)) * cols + sc(3) + sc(1)) << s;
    // A two-rectangle node has no third rectangle.
    EXPECT_EQ(c->stages[0].classifier[0].feature->rect[2].p0, nullptr) << s;
    EXPECT_EQ(c->stages[0].classifier[0].feature->rect[1].weight, want.w2) << s;
    // The set-up writes features only: the stored leaves stay.
    EXPECT_EQ(c->stages[0].classifier[0].leaf[0], int64_t(1) << 40) << s;
    EXPECT_EQ(c->stages[1].classifier[0].leaf[1], -(int64_t(1) << 40)) << s;
  }
  // A sum view narrower than its rows (step above 4 bytes a column): corners by the step.
  VfImage narrow = *in.sum, narrow_sq = *in.sq;
  narrow.width -= 5;
  narrow_sq.width -= 5;
  vmfb_vfSetImagesForHidCascade(c, &narrow, &narrow_sq, 1.0, 0);
  EXPECT_EQ(c->p3, base + 16 * cols + 19);
  EXPECT_EQ(c->pq3, reinterpret_cast<const int32_t*>(in.sq->imageData) + 16 * cols + 19);
  // Only the stages from the first one given are recomputed; a negative first means 0.
  vmfb_vfSetImagesForHidCascade(c, in.sum, in.sq, 1.0, 0);
  vmfb_vfSetImagesForHidCascade(c, in.sum, in.sq, 2.6, 1);
  EXPECT_EQ(c->stages[0].classifier[1].feature->rect[1].weight, expected(1.0).w1);
  EXPECT_EQ(c->stages[1].classifier[0].feature->rect[1].weight, expected(2.6).w1);
  vmfb_vfSetImagesForHidCascade(c, in.sum, in.sq, 1.25, -1);
  EXPECT_EQ(c->stages[0].classifier[1].feature->rect[1].weight, expected(1.25).w1);
  EXPECT_EQ(c->stages[1].classifier[0].feature->rect[1].weight, expected(1.25).w1);
  // Images just large enough for the normalisation rectangle at scale 1 (o + ew = 19,
  // o + eh = 16 must lie inside the sum image) bind; one column or row fewer does not.
  struct Size {
    int w, h;
    bool binds;
  } sizes[] = {{19, 16, true}, {18, 16, false}, {19, 15, false}};
  for (const Size& z : sizes) {
    Gray small(z.w, z.h, 100);
    Integrals si(small.img);
    vmfb_vfSetImagesForHidCascade(c, in.sum, in.sq, 2.0, 0);
    vmfb_vfSetImagesForHidCascade(c, si.sum, si.sq, 1.0, 0);
    EXPECT_EQ(c->scale, z.binds ? 1.0 : 2.0) << z.w << " x " << z.h;
  }
  vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
}

// The smallest window side is 3 (a stored 2 is refused); the margin form passes a stage
// whose sum falls short of the threshold by exactly 0.0001 (Q40) and reports that margin.
TEST(VfHidCascade, SmallestWindowAndTheMarginStageTest) {
  const Stump tiny = {1.0, -1.0, 0.0, {{255, 0, 0, 2, 2}, {2, 1, 1, 1, 1}}};
  struct Side {
    int w, h;
    bool loads;
  } sides[] = {{3, 3, true}, {2, 3, false}, {3, 2, false}};
  for (const Side& z : sides) {
    VfHidCascade* c = vmfb_LoadHidCascade(nullptr, Build(z.w, z.h, {{0.5, {tiny}}}).data());
    EXPECT_EQ(c != nullptr, z.loads) << z.w << " x " << z.h;
    vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
  }
  // A 3 x 3 window binds at scale 1: a 1 x 1 normalisation square at (1, 1).
  VfHidCascade* small = vmfb_LoadHidCascade(nullptr, Build(3, 3, {{0.5, {tiny}}}).data());
  ASSERT_NE(small, nullptr);
  Gray five(5, 5, 9);
  Integrals fi(five.img);
  vmfb_vfSetImagesForHidCascade(small, fi.sum, fi.sq, 1.0, 0);
  EXPECT_EQ(small->window_area, 1);
  EXPECT_EQ(small->p0, reinterpret_cast<int32_t*>(fi.sum->imageData) + 6 + 1);
  vmfb_vfReleaseHidHaarClassifierCascade(&small, nullptr);
  // A first rectangle of one pixel: area 1 at scale 1 (weight0 = -A), none at 0.4
  // ((409 + 512) >> 10 = 0), where the weight is 0 instead of a division by zero.
  const Stump dot = {1.0, -1.0, 0.0, {{255, 0, 0, 1, 1}, {2, 1, 1, 2, 2}}};
  VfHidCascade* d = vmfb_LoadHidCascade(nullptr, Build(20, 20, {{0.5, {dot}}}).data());
  ASSERT_NE(d, nullptr);
  Gray wide(60, 60, 9);
  Integrals wi(wide.img);
  vmfb_vfSetImagesForHidCascade(d, wi.sum, wi.sq, 1.0, 0);
  const VfHidFeature& df = *d->stages[0].classifier[0].feature;
  EXPECT_EQ(df.rect[0].weight, -df.rect[1].weight * 4);
  vmfb_vfSetImagesForHidCascade(d, wi.sum, wi.sq, 0.4, 0);
  ASSERT_EQ(d->scale, 0.4);
  EXPECT_EQ(df.rect[0].weight, 0);
  vmfb_vfReleaseHidHaarClassifierCascade(&d, nullptr);
  const int64_t bias = 109951163, leaf = int64_t(1) << 39;  // leaf 0.5
  Gray img(40, 40, 200);
  img.Fill(5, 5, 10, 10, 20);
  Integrals in(img.img);
  for (int64_t short_by : {bias, bias + 1}) {
    const Stump both = {0.5, 0.5, 0.0, {{255, 0, 0, 20, 20}, {2, 5, 5, 10, 10}}};
    const double threshold = double(leaf + short_by) / 1099511627776.0;
    VfHidCascade* c = vmfb_LoadHidCascade(nullptr, Build(20, 20, {{threshold, {both}}}).data());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->stages[0].threshold, leaf + short_by);
    vmfb_vfSetImagesForHidCascade(c, in.sum, in.sq, 1.0, 0);
    int64_t conf = 0;
    EXPECT_EQ(vmfb_RunHidCascadeMargin(c, 0, 0, 0, &conf), short_by == bias ? 1 : 0) << short_by;
    if (short_by == bias) {
      EXPECT_EQ(conf, -bias);
    }
    EXPECT_EQ(vmfb_vfRunHidCascade(c, 0, 0, 0), 0) << short_by;  // the plain test needs sum >= t + bias
    vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
  }
}

TEST(VfHaarSearch, FindsPaintedTargetsAndFallsBack) {
  const auto stored = Build(20, 20, {{0.5, {kDarkCentre}}, {0.5, {kDarkCentre}}});
  VfHidCascade* c = vmfb_LoadHidCascade(nullptr, stored.data());
  ASSERT_NE(c, nullptr);
  int32_t rects[8];
  {
    Gray img(120, 60, 200);
    img.Fill(15, 15, 10, 10, 20);
    img.Fill(85, 25, 10, 10, 20);
    EXPECT_EQ(vmfb_SearchHaarObjects(nullptr, img.img, nullptr, c, rects, 2), 2);
    for (int k = 0; k < 2; ++k) {
      const int cx = (rects[4 * k] + rects[4 * k + 2]) / 2, cy = (rects[4 * k + 1] + rects[4 * k + 3]) / 2;
      const bool on_first = abs(cx - 20) <= 3 && abs(cy - 20) <= 3;
      const bool on_second = abs(cx - 90) <= 3 && abs(cy - 30) <= 3;
      EXPECT_TRUE(on_first || on_second) << cx << "," << cy;
    }
    EXPECT_EQ(vmfb_SearchHaarObjects(nullptr, img.img, nullptr, c, rects, 3), 2);
    EXPECT_EQ(vmfb_SearchHaarObjects(nullptr, img.img, nullptr, c, rects, 4), 0);
    EXPECT_EQ(vmfb_SearchHaarObjects(nullptr, img.img, nullptr, nullptr, rects, 2), 0);
  }
  {
    Gray one(60, 50, 200);
    one.Fill(25, 20, 10, 10, 20);
    EXPECT_EQ(vmfb_SearchHaarObjects(nullptr, one.img, nullptr, c, rects, 3), 1);
    EXPECT_NEAR((rects[0] + rects[2]) / 2, 30, 3);
    EXPECT_NEAR((rects[1] + rects[3]) / 2, 25, 3);
  }
  {
    // Stage 1 rejects everything: only the best-stage fallback can answer.
    const Stump never = {-1.0, -1.0, 0.0, kDarkCentre.rects};
    const auto stored2 = Build(20, 20, {{0.5, {kDarkCentre}}, {0.5, {never}}, {0.5, {never}}});
    VfHidCascade* c2 = vmfb_LoadHidCascade(nullptr, stored2.data());
    ASSERT_NE(c2, nullptr);
    Gray img(60, 50, 200);
    img.Fill(25, 20, 10, 10, 20);
    const int32_t n2 = vmfb_SearchHaarObjects(nullptr, img.img, nullptr, c2, rects, 2);
    EXPECT_LT(n2, 0);
    EXPECT_NEAR((rects[0] + rects[2]) / 2, 30, 6);
    EXPECT_EQ(vmfb_SearchHaarObjects(nullptr, img.img, nullptr, c2, rects, 3), 0);
    EXPECT_EQ(c2->count, 3);  // the stage count is restored
    vmfb_vfReleaseHidHaarClassifierCascade(&c2, nullptr);
  }
  {
    Gray small(21, 21, 50);
    small.Fill(5, 5, 10, 10, 0);
    EXPECT_EQ(vmfb_SearchHaarObjects(nullptr, small.img, nullptr, c, rects, 2), 0);
  }
  vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
}

TEST(VfHaarSearch, SameObjectPredicate) {
  const VmfbHaarHit a = {0, 100, 100, 50, 50, 0, 0};
  const VmfbHaarHit near = {0, 110, 90, 60, 60, 0, 0}, far = {0, 111, 100, 50, 50, 0, 0},
                    big = {0, 100, 100, 61, 61, 0, 0};
  EXPECT_TRUE(vmfb_IsSameObject(&a, &near, nullptr));
  EXPECT_FALSE(vmfb_IsSameObject(&a, &far, nullptr));
  EXPECT_FALSE(vmfb_IsSameObject(&a, &big, nullptr));
}


// The face search with a cascade whose every stage passes: the windows that pass the
// fixed tests of the first pass all become candidates, so the grouped result shows
// every decision of those tests. The tuned cell tests (four windows at once) and the
// window-by-window form must give the same result, and on a textured frame there is
// one; a flat frame passes no window (its cells have no contrast).
TEST(VfHaarSearch, FaceSearchOfAPassingCascadeInBothForms) {
  const Stump always = {1.0, 1.0, 0.0, kDarkCentre.rects};
  const auto stored = Build(20, 20, {{0.5, {always}}, {0.5, {always}}, {0.5, {always}}, {0.5, {always}}});
  VfHidCascade* c = vmfb_LoadHidCascade(nullptr, stored.data());
  ASSERT_NE(c, nullptr);
  struct Hits {
    std::vector<int64_t> v;
    bool operator==(const Hits& o) const { return v == o.v; }
  };
  for (uint32_t seed : {3u, 4u, 5u}) {
    Gray img(150, 120, 0);
    std::mt19937 rng(seed);
    // Blocks of random grey with noise: contrasts of every sign at every scale.
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 150; ++x)
        img.img->imageData[y * img.img->widthStep + x] = uint8_t(((x / 7) * 53 + (y / 9) * 97 + (rng() & 63)) & 255);
    Gray mask(75, 60, 255);
    mask.Fill(0, 0, 20, 60, 0);  // the left part of the frame is masked out
    for (const bool with_mask : {false, true}) {
      const auto both = BothForms(Hits{}, [&](Hits& h) {
        VfMemStorage* st = vfCreateMemStorage(0, nullptr);
        int32_t found = 0;
        VfSeq* res = vmfb_vfHaarDetectObjects(nullptr, img.img, with_mask ? mask.img : nullptr, c, st, 1.2, 0, &found,
                                              nullptr, nullptr, 0);
        h.v.push_back(found);
        for (int32_t i = 0; res && i < res->total; ++i) {
          const VmfbHaarHit* hit = static_cast<const VmfbHaarHit*>(vfGetSeqElem(res, i, nullptr));
          h.v.insert(h.v.end(), {hit->confidence, hit->x, hit->y, hit->width, hit->height, hit->neighbours});
        }
        vfReleaseMemStorage(&st, nullptr);
      });
      EXPECT_TRUE(both.first == both.second) << "seed " << seed << " mask " << with_mask;
      ASSERT_GT(both.first.v.size(), 1u) << "seed " << seed << " mask " << with_mask;
      EXPECT_EQ(both.first.v[0], 1);
    }
  }
  Gray flat(150, 120, 90);
  VfMemStorage* st = vfCreateMemStorage(0, nullptr);
  int32_t found = 7;
  VfSeq* res = vmfb_vfHaarDetectObjects(nullptr, flat.img, nullptr, c, st, 1.2, 0, &found, nullptr, nullptr, 0);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->total, 0);
  EXPECT_EQ(found, 0);
  vfReleaseMemStorage(&st, nullptr);
  vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
}

// The best-match search keeps, from the detector's result, the hit of greatest
// confidence (the first on ties) in mode 0 and the two of most neighbours (ties keep
// the earlier) in the other modes, as {left, top, right, bottom}.
TEST(VfHaarSearch, BestMatchesAreTheDetectorsBestHits) {
  const Stump always = {1.0, 1.0, 0.0, kDarkCentre.rects};
  const auto stored = Build(20, 20, {{0.5, {always}}, {0.5, {always}}, {0.5, {always}}, {0.5, {always}}});
  VfHidCascade* c = vmfb_LoadHidCascade(nullptr, stored.data());
  ASSERT_NE(c, nullptr);
  for (uint32_t seed : {3u, 8u}) {
    Gray img(150, 120, 0);
    std::mt19937 rng(seed);
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 150; ++x)
        img.img->imageData[y * img.img->widthStep + x] = uint8_t(((x / 7) * 53 + (y / 9) * 97 + (rng() & 63)) & 255);
    for (int32_t mode : {0, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " mode " << mode);
      VfMemStorage* st = vfCreateMemStorage(0, nullptr);
      int32_t found = 0;
      VfSeq* res = vmfb_vfHaarDetectObjects(nullptr, img.img, nullptr, c, st, mode == 0 ? 1.2 : 1.3, mode, &found,
                                            nullptr, nullptr, 0);
      ASSERT_NE(res, nullptr);
      ASSERT_GT(res->total, 0);
      std::vector<const VmfbHaarHit*> want;
      if (mode == 0) {
        const VmfbHaarHit* best = nullptr;
        for (int32_t i = 0; i < res->total; ++i) {
          const auto* h = static_cast<const VmfbHaarHit*>(vfGetSeqElem(res, i, nullptr));
          if (!best || h->confidence > best->confidence) best = h;
        }
        want.push_back(best);
      } else {
        // Stable order by neighbours, most first: the first two.
        std::vector<const VmfbHaarHit*> all;
        for (int32_t i = 0; i < res->total; ++i) all.push_back(static_cast<const VmfbHaarHit*>(vfGetSeqElem(res, i, nullptr)));
        std::stable_sort(all.begin(), all.end(), [](const VmfbHaarHit* a, const VmfbHaarHit* b) {
          return a->neighbours > b->neighbours;
        });
        want.assign(all.begin(), all.begin() + std::min<size_t>(2, all.size()));
      }
      int32_t rects[8] = {};
      const int32_t n = vmfb_SearchHaarObjects(nullptr, img.img, nullptr, c, rects, mode);
      ASSERT_EQ(n, found ? int32_t(want.size()) : -int32_t(want.size()));
      for (size_t k = 0; k < want.size(); ++k) {
        const VmfbHaarHit* h = want[k];
        EXPECT_EQ(std::vector<int32_t>(rects + 4 * k, rects + 4 * k + 4),
                  (std::vector<int32_t>{h->x, h->y, h->x + h->width, h->y + h->height}))
            << k;
      }
      vfReleaseMemStorage(&st, nullptr);
    }
  }
  vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
}

// Every bound of the grouping predicate. For a.width 52: d = round(10.4) = 10,
// b.width <= round(62.4) = 62, and round(1.2 x b.width) >= 52 needs b.width >= 43
// (51.6 rounds to 52, 50.4 to 50).
TEST(VfHaarSearch, SameObjectBounds) {
  const VmfbHaarHit a = {0, 100, 200, 52, 40, 0, 0};
  struct Row {
    int32_t x, y, w;
    bool same;
  };
  const Row rows[] = {
      {100, 200, 52, true}, {110, 200, 52, true}, {111, 200, 52, false}, {90, 200, 52, true},
      {89, 200, 52, false}, {100, 210, 52, true}, {100, 211, 52, false}, {100, 190, 52, true},
      {100, 189, 52, false}, {100, 200, 62, true}, {100, 200, 63, false}, {100, 200, 43, true},
      {100, 200, 42, false},
  };
  for (const Row& r : rows) {
    const VmfbHaarHit b = {0, r.x, r.y, r.w, 7, 0, 0};
    EXPECT_EQ(vmfb_IsSameObject(&a, &b, nullptr), r.same ? 1 : 0) << r.x << "," << r.y << " width " << r.w;
  }
}

int32_t CountAndCancel(int32_t value, int32_t reserved, void* data) {
  auto* calls = static_cast<std::vector<int32_t>*>(data);
  calls->push_back(value);
  calls->push_back(reserved);
  return calls->size() > 2 ? 0 : 1;  // cancels on the first call only
}

// Arguments the detector refuses with a null result; the found flag is cleared on
// entry whatever follows.
TEST(VfHaarSearch, DetectorRefusesAndCancels) {
  const auto stored = Build(20, 20, {{0.5, {kDarkCentre}}, {0.5, {kDarkCentre}}});
  VfHidCascade* c = vmfb_LoadHidCascade(nullptr, stored.data());
  ASSERT_NE(c, nullptr);
  VfMemStorage* st = vfCreateMemStorage(0, nullptr);
  Gray img(60, 50, 200);
  img.Fill(25, 20, 10, 10, 20);
  VfImage* wide = vfCreateImage({60, 50}, 16, 1, nullptr);
  VfImage* rgb = vfCreateImage({60, 50}, 8, 3, nullptr);
  Gray small(22, 40, 200), narrow(40, 22, 200), fits(23, 23, 200), face_small(60, 42, 200), face_fits(60, 43, 200);
  struct Row {
    const VfImage* image;
    VfHidCascade* cascade;
    VfMemStorage* storage;
    double factor;
    int32_t mode;
    bool result;
  };
  const Row rows[] = {
      {img.img, c, st, 1.3, 2, true},          {nullptr, c, st, 1.3, 2, false},
      {img.img, nullptr, st, 1.3, 2, false},   {img.img, c, nullptr, 1.3, 2, false},
      {img.img, c, st, 1.3, -1, false},        {img.img, c, st, 1.3, 4, false},
      {img.img, c, st, 1.3, 3, true},          {img.img, c, st, 1.5, 1, true},
      {img.img, c, st, 1.0, 2, false},         {img.img, c, st, 1.01, 2, true},  
      {img.img, c, st, 1.0, 0, false},         {img.img, c, st, 0.8, 0, false},
      {wide, c, st, 1.3, 2, false},            {rgb, c, st, 1.3, 2, false},
      {small.img, c, st, 1.3, 2, false},       {narrow.img, c, st, 1.3, 2, false},
      {fits.img, c, st, 1.3, 2, true},         {face_small.img, c, st, 1.2, 0, false},
      {face_fits.img, c, st, 1.2, 0, true},
  };
  for (const Row& r : rows) {
    int32_t found = 7;
    VfSeq* res = vmfb_vfHaarDetectObjects(nullptr, r.image, nullptr, r.cascade, r.storage, r.factor, r.mode, &found,
                                          nullptr, nullptr, 0);
    EXPECT_EQ(res != nullptr, r.result) << "mode " << r.mode << " factor " << r.factor << " image "
                                        << (r.image ? r.image->width : 0) << "x" << (r.image ? r.image->height : 0);
    EXPECT_NE(found, 7);
    EXPECT_EQ(c->count, 2);
  }
  c->magic = VMFB_HID_MAGIC + 1;
  EXPECT_EQ(vmfb_vfHaarDetectObjects(nullptr, img.img, nullptr, c, st, 1.3, 2, nullptr, nullptr, nullptr, 0), nullptr);
  c->magic = VMFB_HID_MAGIC;
  // Mode 0 reports progress once, two thirds of the way through the scales, with a
  // quarter of the progress value; a non-zero answer ends the search with no result.
  Gray face(120, 100, 200);
  std::vector<int32_t> calls;
  int32_t found = 7;
  VfSeq* res = vmfb_vfHaarDetectObjects(nullptr, face.img, nullptr, c, st, 1.2, 0, &found, CountAndCancel, &calls, 41);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->total, 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(calls, (std::vector<int32_t>{10, 0}));
  res = vmfb_vfHaarDetectObjects(nullptr, face.img, nullptr, c, st, 1.2, 0, &found, CountAndCancel, &calls, 8);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(calls, (std::vector<int32_t>{10, 0, 2, 0}));  // called once more, not cancelled
  res = vmfb_vfHaarDetectObjects(nullptr, face.img, nullptr, c, st, 1.2, 2, &found, CountAndCancel, &calls, 8);
  EXPECT_EQ(calls.size(), 4u);  // other modes never call back
  vfReleaseImage(&wide, nullptr);
  vfReleaseImage(&rgb, nullptr);
  vfReleaseMemStorage(&st, nullptr);
  vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
}

}  // namespace
