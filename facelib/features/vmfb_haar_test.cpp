#include "vmfb_haar.h"

#include <gtest/gtest.h>

#include <array>
#include <string.h>
#include <vector>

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

}  // namespace
