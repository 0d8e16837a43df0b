// Colour pruning and growing of a mask by the statistics of its own pixels:
// level thresholds of the histogram and Gaussian tests on regions whose counts,
// means and variances come out exact.
#include <string>
#include <vector>

#include "vmsk_colorprune.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedImg;

namespace {

// 40 x 25, every pixel in the mask, grey 80 except runs of rare colours:
// colour i covers counts[i] pixels of row 2 + 2 i from column 4 on, so its
// likelihood is counts[i] / 1000.
struct RareColours {
  OwnedImg img{40, 25, 8, 3}, mask{40, 25};
  explicit RareColours(const std::vector<int>& counts) {
    for (auto& b : img.bytes) b = 80;
    for (auto& b : mask.bytes) b = 255;
    for (size_t i = 0; i < counts.size(); ++i)
      for (int x = 4; x < 4 + counts[i]; ++x) img.at(x, 2 + 2 * static_cast<int>(i), 2) = static_cast<uint8_t>(120 + 16 * i);
  }
  // 'k' kept, '-' removed, per colour, read at the column given.
  std::string Kept(size_t n, int x) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += mask.at(x, 2 + 2 * static_cast<int>(i)) == 255 ? 'k' : '-';
    return s;
  }
};

TEST(VmskColourPruning, HistogramRemovalLevels) {
  // Likelihoods 0.003, 0.005, 0.007, 0.009 against 0.004, 0.006, 0.008.
  const std::vector<int> counts = {3, 5, 7, 9};
  const struct {
    int32_t level;
    const char* kept;
  } cases[] = {{0, "-kkk"}, {1, "--kk"}, {2, "---k"}, {3, "kkkk"}, {-1, "kkkk"}};
  for (const auto& c : cases) {
    RareColours f(counts);
    ASSERT_EQ(LIB(vfvideomskd_RemoveRegion_ByHistgram)(nullptr, f.img.get(), f.mask.get(), c.level), 0);
    EXPECT_EQ(f.Kept(4, 4), c.kept) << c.level;
    EXPECT_EQ(f.mask.at(0, 0), 255) << c.level;  // the common grey
  }
  OwnedImg colour(40, 25, 8, 3);
  EXPECT_EQ(LIB(vfvideomskd_RemoveRegion_ByHistgram)(nullptr, colour.get(), nullptr, 0), VMSK_ERR_NULL);
  OwnedImg narrow(39, 25);
  EXPECT_EQ(LIB(vfvideomskd_RemoveRegion_ByHistgram)(nullptr, colour.get(), narrow.get(), 0), VMSK_ERR_BAD_VALUE);
}

TEST(VmskColourPruning, LocalHistogramRemovalLevelsAndTheSparedColumns) {
  // Likelihoods 0.007, 0.011, 0.015, 0.025 against 0.008, 0.012, 0.02;
  // columns strictly between 4 and 7 are spared.
  const std::vector<int> counts = {7, 11, 15, 25};
  const struct {
    int32_t level;
    const char* kept;
  } cases[] = {{0, "-kkk"}, {1, "--kk"}, {2, "---k"}, {3, "kkkk"}};
  for (const auto& c : cases) {
    RareColours f(counts);
    ASSERT_EQ(LIB(vfvideomskd_RemoveLocalRegion_ByHistgram)(nullptr, f.img.get(), f.mask.get(), 4, 7, c.level), 0);
    EXPECT_EQ(f.Kept(4, 4), c.kept) << c.level;  // on x0: not spared
    EXPECT_EQ(f.Kept(4, 7), c.kept) << c.level;  // on x1: not spared
    EXPECT_EQ(f.Kept(4, 5), "kkkk") << c.level;
    EXPECT_EQ(f.Kept(4, 6), "kkkk") << c.level;
  }
  OwnedImg colour(40, 25, 8, 3);
  EXPECT_EQ(LIB(vfvideomskd_RemoveLocalRegion_ByHistgram)(nullptr, nullptr, colour.get(), 4, 7, 0), VMSK_ERR_NULL);
}

TEST(VmskColourPruning, HistogramExtensionNeedsALikelihoodAboveOnePercent) {
  // Rows 0 .. 24 masked (1000 pixels) hold colours of counts 10 and 9; row 25
  // is outside the mask: 0.01 is above the single-precision 0.01, 0.009 not.
  OwnedImg img(40, 26, 8, 3), mask(40, 26);
  for (auto& b : img.bytes) b = 80;
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 40; ++x) mask.at(x, y) = 255;
  for (int x = 0; x < 10; ++x) img.at(x, 3, 1) = 200;
  for (int x = 0; x < 9; ++x) img.at(x, 5, 1) = 160;
  img.at(0, 25, 1) = 200;
  img.at(1, 25, 1) = 160;
  img.at(3, 25, 0) = 7;  // a colour the region lacks
  ASSERT_EQ(LIB(vfvideomskd_ExtendRegion_ByHistgram)(nullptr, img.get(), mask.get()), 0);
  EXPECT_EQ(mask.at(0, 25), 255);
  EXPECT_EQ(mask.at(1, 25), 0);
  EXPECT_EQ(mask.at(2, 25), 255);  // the common grey
  EXPECT_EQ(mask.at(3, 25), 0);
  OwnedImg other(39, 26);
  EXPECT_EQ(LIB(vfvideomskd_ExtendRegion_ByHistgram)(nullptr, img.get(), other.get()), VMSK_ERR_BAD_VALUE);
}

// 16 x 16: the 64 pixels of columns 1 .. 8, rows 1 .. 8 alternate between two
// colours, giving means (100, 100, 100) and variances (100, 25, a2^2) exactly;
// rows 9 .. 15 are outside the mask in the mean colour. Row 0 (a border row
// the statistics leave out) holds masked test pixels at columns 1 .. n.
struct Stats {
  OwnedImg img{16, 16, 8, 3}, mask{16, 16};
  explicit Stats(const std::vector<std::vector<int>>& offsets, int a2 = 2) {
    for (auto& b : img.bytes) b = 100;
    for (int y = 1; y <= 8; ++y)
      for (int x = 1; x <= 8; ++x) {
        const int s = (x + y) & 1 ? 1 : -1;
        img.at(x, y, 0) = static_cast<uint8_t>(100 + 10 * s);
        img.at(x, y, 1) = static_cast<uint8_t>(100 + 5 * s);
        img.at(x, y, 2) = static_cast<uint8_t>(100 + a2 * s);
        mask.at(x, y) = 255;
      }
    for (size_t i = 0; i < offsets.size(); ++i) {
      const int x = 1 + static_cast<int>(i);
      for (int k = 0; k < 3; ++k) img.at(x, 0, k) = static_cast<uint8_t>(100 + offsets[i][k]);
      mask.at(x, 0) = 255;
    }
  }
  std::string Kept(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += mask.at(1 + static_cast<int>(i), 0) == 255 ? 'k' : '-';
    return s;
  }
  bool RegionKept() {
    for (int y = 1; y <= 8; ++y)
      for (int x = 1; x <= 8; ++x)
        if (mask.at(x, y) != 255) return false;
    return true;
  }
};

TEST(VmskColourPruning, GaussianBoxesByOperationAndLevel) {
  // Offsets against squares below K * (100, 25, 16), strictly: each factor
  // one higher would keep one more of them.
  const std::vector<std::vector<int>> px = {{24, 0, 0},  {25, 0, 0},  {0, 8, 0},  {0, 9, 0},  {0, 0, 6},
                                            {0, 0, -7},  {-28, 0, 0}, {-29, 0, 0}, {17, 0, 0}, {18, 0, 0},
                                            {21, 0, 0},  {0, 11, 0},  {0, 0, 8}};
  struct Case {
    int32_t level;  // -1: the BGR operation (3, 3, 3)
    const char* kept;
    bool region;
  };
  const Case cases[] = {
      {-1, "--k-k---k----", true},  // 3, 3, 3
      {0, "kkkkkkk-kkk--", true},   // 8, 4, 4
      {1, "k-k-k---kkk--", true},   // 6, 3, 3
      {2, "k-------kkk--", true},   // 6, 2, 2
      {3, "--------kk---", true},   // 4, 2, 2
      {4, "-------------", false},  // 0, 0, 0: everything goes
  };
  for (const Case& c : cases) {
    Stats f(px, 4);
    const int32_t rc = c.level < 0 ? LIB(vfvideomskd_RemoveReg_byGauss_BGR)(f.img.get(), f.mask.get())
                                   : LIB(vfvideomskd_RemoveReg_byGauss_YUV)(f.img.get(), f.mask.get(), c.level);
    ASSERT_EQ(rc, 0) << c.level;
    EXPECT_EQ(f.Kept(px.size()), c.kept) << c.level;
    EXPECT_EQ(f.RegionKept(), c.region) << c.level;
  }
  Stats f(px);
  EXPECT_EQ(LIB(vfvideomskd_RemoveReg_byGauss_YUV)(f.img.get(), nullptr, 1), VMSK_ERR_NULL);
  OwnedImg grey(12, 16);
  EXPECT_EQ(LIB(vfvideomskd_RemoveReg_byGauss_YUV)(grey.get(), f.mask.get(), 1), VMSK_ERR_BAD_VALUE);
}

TEST(VmskColourPruning, GaussianLikelihoodLevels) {
  // Weights 99, 3921, 22222: e = 199998, 355552, 555550, 317601, 250944,
  // 356400; exp(-e / 100000) = 0.135, 0.029, 0.0039, 0.042, 0.081, 0.028
  // against 0.008, 0.015, 0.05, 0.1; the region's own pixels give 0.14.
  const std::vector<std::vector<int>> px = {{0, 0, 3}, {0, 0, 4}, {0, 0, 5}, {0, 9, 0}, {0, 8, 0}, {60, 0, 0}};
  const struct {
    int32_t level;
    const char* kept;
  } cases[] = {{1, "kk-kkk"}, {2, "kk-kkk"}, {3, "k---k-"}, {4, "k-----"}, {0, "kkkkkk"}, {5, "kkkkkk"}};
  for (const auto& c : cases) {
    Stats f(px);
    ASSERT_EQ(LIB(vfvideomskd_RemoveRegion_ByGauss)(f.img.get(), f.mask.get(), c.level), 0) << c.level;
    EXPECT_EQ(f.Kept(px.size()), c.kept) << c.level;
    EXPECT_TRUE(f.RegionKept()) << c.level;
  }
}

TEST(VmskColourPruning, GaussianGrowthBelowTheFace) {
  // k = 2: terms d0^2 / 201 + d1^2 / 51 + d2^2 / 9; d2 = 6 gives 4 (0.018,
  // added), d2 = 7 gives 5.4 (0.004, not).
  Stats f({});
  f.img.at(5, 11, 2) = 106;
  f.img.at(6, 11, 2) = 107;
  // Face {0, 4, 12, 10}: rows 10 .. 13, columns 3 .. 8.
  const Rect face{0, 4, 12, 10};
  ASSERT_EQ(LIB(vfvideomskd_ExtendRegionLocal_ByGauss)(f.img.get(), f.mask.get(), 2, &face), 0);
  for (int y = 9; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool grown = y >= 10 && y <= 13 && x >= 3 && x <= 8 && !(x == 6 && y == 11);
      EXPECT_EQ(f.mask.at(x, y), grown ? 255 : 0) << x << "," << y;
    }
  // Face {0, 0, 12, 10}: rows 10 up to the one before the last (14).
  const Rect deep{0, 0, 12, 10};
  ASSERT_EQ(LIB(vfvideomskd_ExtendRegionLocal_ByGauss)(f.img.get(), f.mask.get(), 2, &deep), 0);
  EXPECT_EQ(f.mask.at(3, 14), 255);
  EXPECT_EQ(f.mask.at(3, 15), 0);
  // Face {-8, 4, 12, 10}: columns from 0 (-8 + 5 clamped) up to 6.
  Stats g({});
  const Rect left{-8, 4, 12, 10};
  ASSERT_EQ(LIB(vfvideomskd_ExtendRegionLocal_ByGauss)(g.img.get(), g.mask.get(), 2, &left), 0);
  EXPECT_EQ(g.mask.at(0, 10), 255);
  EXPECT_EQ(g.mask.at(6, 10), 255);
  EXPECT_EQ(g.mask.at(7, 10), 0);
  // Face {0, -20, 12, -2} above the image: rows from 0 up to -2 + 12 = 10.
  Stats above({});
  const Rect high{0, -20, 12, -2};
  ASSERT_EQ(LIB(vfvideomskd_ExtendRegionLocal_ByGauss)(above.img.get(), above.mask.get(), 2, &high), 0);
  EXPECT_EQ(above.mask.at(3, 0), 255);
  EXPECT_EQ(above.mask.at(8, 9), 255);
  EXPECT_EQ(above.mask.at(8, 10), 0);
  EXPECT_EQ(above.mask.at(9, 0), 0);
  EXPECT_EQ(LIB(vfvideomskd_ExtendRegionLocal_ByGauss)(g.img.get(), g.mask.get(), 2, nullptr), VMSK_ERR_NULL);
}

}  // namespace
