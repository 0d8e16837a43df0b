// The feature locators' tuned Haar kernels against their portable forms: the
// exact square root, the feature cascade on rows of windows and the searches
// built on them, on seeded planes with flat, saturated and random regions.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include "rt31_tuned_test_support.h"
#include "vf_imgproc.h"
#include "vmfb_haar.h"
#include "vmfb_haar_neon.h"

namespace {

uint32_t Sqrt(uint64_t v, bool portable) {
  KernelForm form(portable);
  return vmfb_vfSqrt64(uint32_t(v), uint32_t(v >> 32));
}

TEST(FeatureTunedKernels, SquareRootEqualsThePortableForm) {
  std::vector<uint64_t> values = {0, 1, 2, 3, 4, 0xFFFFFFFFull, 0x100000000ull, ~0ull, ~0ull - 1,
                                  0xFFFFFFFE00000001ull, 0xFFFFFFFE00000000ull, 1ull << 63, (1ull << 53) + 1};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    // Squares and their neighbours, where a rounded floating root is off by one.
    const uint64_t r = rng() >> (rng() & 31);
    const uint64_t r32 = r & 0xFFFFFFFFull;
    values.push_back(r32 * r32);
    values.push_back(r32 * r32 - 1);
    values.push_back(r32 * r32 + 1);
    values.push_back(rng() >> (rng() & 63));
  }
  for (const uint64_t v : values) ASSERT_EQ(Sqrt(v, true), Sqrt(v, false)) << v;
}

// The tuned root is the floor of the exact one over the whole 64-bit range, also where a
// root of 2^32 - 1 leaves no room to step up.
TEST(FeatureTunedKernels, SquareRootIsTheFloorUpToTheTopOfTheRange) {
  const uint64_t roots[] = {1, 2, 3, 0xFFFF, 0x10000, 0x1FFFFFFF, 0x20000001, 0x7FFFFFFF,
                            0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
  for (const uint64_t k : roots) {
    EXPECT_EQ(vmfb_neon::Sqrt64(k * k), k) << k << " squared";
    EXPECT_EQ(vmfb_neon::Sqrt64(k * k - 1), k - 1) << k << " squared, less one";
  }
  EXPECT_EQ(vmfb_neon::Sqrt64(0), 0u);
  EXPECT_EQ(vmfb_neon::Sqrt64(~0ull), 0xFFFFFFFFu);
}

// A grey plane of seeded content: random bytes with extremes, smooth blocks, and
// flat patches where windows have too little contrast to normalise by.
VfImage* Plane(int32_t w, int32_t h, uint32_t seed) {
  VfImage* img = vfCreateImage({w, h}, 8, 1, nullptr);
  const std::vector<uint8_t> noise = ExtremeBytes(size_t(w) * h, seed);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t n = noise[size_t(y) * w + x];
      uint8_t v;
      if ((x / 24 + y / 20 + seed) % 5 == 0) v = (x / 24 + y / 20) % 2 ? 255 : 0;  // flat patch
      else if ((x / 12 + y / 9) % 3 == 0) v = n;
      else v = uint8_t(((x / 5) * 41 + (y / 4) * 23 + (n & 31)) & 255);
      img->imageData[int64_t(y) * img->widthStep + x] = v;
    }
  return img;
}

struct Cascades {
  const uint8_t* stored;
  const char* name;
};
const Cascades kModels[] = {{vfFaceModel, "face"}, {vfNoseModel, "nose"}, {vfMouthModel, "mouth"}};

TEST(FeatureTunedKernels, CascadeRowsEqualOneWindowAtATime) {
  uint32_t seed = 11;
  for (const Cascades& m : kModels) {
    VfHidCascade* c = vmfb_LoadHidCascade(nullptr, m.stored);
    ASSERT_NE(c, nullptr) << m.name;
    for (const double scale : {1.0, 1.3, 2.197}) {
      const int32_t W = 150 + int32_t(seed % 7), H = 97;
      VfImage* img = Plane(W, H, seed++);
      VfImage* sum = vfCreateImage({W + 1, H + 1}, 32 | VF_DEPTH_SIGN, 1, nullptr);
      VfImage* sq = vfCreateImage({W + 1, H + 1}, 32 | VF_DEPTH_SIGN, 1, nullptr);
      vfIntegral(img, sum, sq);
      vmfb_vfSetImagesForHidCascade(c, sum, sq, scale, 0);
      const int32_t reach = int32_t(c->orig_width * scale + 1), down = int32_t(c->orig_height * scale + 1);
      std::mt19937 rng(seed);
      int32_t tested = 0, passed = 0;
      for (const int32_t first : {0, 2, c->count}) {
        for (int32_t n = 1; n <= 67; ++n) {
          // Row runs at the scan's spacing, at stride one, and in scattered columns.
          const int32_t y = int32_t(rng() % uint32_t(H - down));
          std::vector<int32_t> xs(n);
          const int32_t spacing = n % 3 == 0 ? 1 : int32_t((scale > 2 ? scale : 2) * 1024);
          for (int32_t k = 0; k < n; ++k) {
            xs[k] = n % 3 == 0 ? k : n % 3 == 1 ? int32_t((int64_t(k) * spacing + 512) >> 10) : int32_t(rng() % 64);
            if (xs[k] >= W - reach) xs[k] = (W - reach - 1) - k % 5;
          }
          std::vector<int32_t> tuned(n, 99), portable(n);
          {
            KernelForm form(false);
            vmfb_RunHidCascadeRow(c, xs.data(), n, y, first, tuned.data());
          }
          {
            KernelForm form(true);
            for (int32_t k = 0; k < n; ++k) portable[k] = vmfb_vfRunHidCascade(c, xs[k], y, first);
          }
          ASSERT_EQ(tuned, portable) << m.name << " scale " << scale << " first " << first << " n " << n;
          for (const int32_t r : portable) passed += r > 0;
          tested += n;
        }
      }
      // The data reaches deep stages and rejections alike.
      EXPECT_LT(passed, tested) << m.name;
      vfReleaseImage(&sum, nullptr);
      vfReleaseImage(&sq, nullptr);
      vfReleaseImage(&img, nullptr);
    }
    vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
  }
}

TEST(FeatureTunedKernels, HaarSearchesEqualThePortableForm) {
  for (const Cascades& m : kModels)
    for (int32_t mode = 0; mode <= 3; ++mode)
      for (const int32_t size : {45, 81, 130}) {
        VfImage* img = Plane(size + 3, size, uint32_t(mode + size));
        VfHidCascade* c = vmfb_LoadHidCascade(nullptr, m.stored);
        ASSERT_NE(c, nullptr);
        struct Found {
          int32_t n = 0;
          int32_t rects[8] = {};
          bool operator==(const Found& o) const { return n == o.n && memcmp(rects, o.rects, sizeof rects) == 0; }
        };
        const auto both = BothForms(Found{}, [&](Found& f) {
          f.n = vmfb_SearchHaarObjects(nullptr, img, nullptr, c, f.rects, mode);
        });
        EXPECT_TRUE(both.first == both.second) << m.name << " mode " << mode << " size " << size;
        vmfb_vfReleaseHidHaarClassifierCascade(&c, nullptr);
        vfReleaseImage(&img, nullptr);
      }
}

// The face search's cell tests four windows at a time against the test written out
// in 64 bits: flat regions (where the contrasts are exactly zero), saturated ones
// up to the largest image the tuned form takes, and random texture.
TEST(FeatureTunedKernels, FaceCellTestsEqualTheWindowByWindowTest) {
  std::mt19937 rng(31);
  int32_t passed = 0, tested = 0;
  for (const int32_t side : {40, 97, 960}) {
    const int32_t W = side, H = side == 960 ? 970 : side + 7;  // 960 x 970: below 935 000 pixels
    VfImage* img = vfCreateImage({W, H}, 8, 1, nullptr);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const uint32_t r = rng();
        const bool flat = (x / 16 + y / 16) % 3 == 0, saturated = side == 960 || (x / 16 + y / 16) % 3 == 1;
        img->imageData[int64_t(y) * img->widthStep + x] = uint8_t(flat ? 90 : saturated && (r & 3) ? 255 : r >> 24);
      }
    VfImage* sum = vfCreateImage({W + 1, H + 1}, 32 | VF_DEPTH_SIGN, 1, nullptr);
    vfIntegral(img, sum, nullptr);
    const auto* p = reinterpret_cast<const int32_t*>(sum->imageData);
    const int64_t words = sum->widthStep / 4;
    for (int32_t trial = 0; trial < 400; ++trial) {
      const int32_t g = 6 + int32_t(rng() % uint32_t(side / 2 - 6));
      const int32_t a3 = 3 * g / 20, a8 = 8 * g / 20, a15 = 15 * g / 40, a23 = 23 * g / 40;
      const int32_t cols[4] = {a3, a15, a23, a23 + a15 - a3}, rows[3] = {a3, a8, 2 * a8 - a3};
      const int32_t y = int32_t(rng() % uint32_t(H - rows[2]));
      int32_t xs[4];
      for (int32_t& x : xs) x = int32_t(rng() % uint32_t(W - cols[3]));
      uint32_t want = 0;
      for (int32_t k = 0; k < 4; ++k) {
        int64_t v[3][4];
        for (int32_t r = 0; r < 3; ++r)
          for (int32_t c = 0; c < 4; ++c) v[r][c] = p[(y + rows[r]) * words + xs[k] + cols[c]];
        auto cell = [&](int32_t r, int32_t c) { return v[r][c] - v[r][c + 1] - v[r + 1][c] + v[r + 1][c + 1]; };
        const int64_t tl = cell(0, 0), tr = cell(0, 2), bl = cell(1, 0), br = cell(1, 2);
        const int64_t mid = cell(0, 1) + cell(1, 1), sides = tl + tr + bl + br;
        if (tl + tr - bl - br < 0 && 9 * mid > 4 * sides) want |= 1u << k;
      }
      ASSERT_EQ(vmfb_neon::FaceCellTests(p, words, xs, y, cols, rows), want) << "side " << side << " trial " << trial;
      passed += __builtin_popcount(want);
      tested += 4;
    }
    vfReleaseImage(&sum, nullptr);
    vfReleaseImage(&img, nullptr);
  }
  EXPECT_GT(passed, 0);
  EXPECT_LT(passed, tested);
}

}  // namespace
