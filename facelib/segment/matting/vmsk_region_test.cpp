// Region colour statistics, hole filling and the disc closing.
#include <algorithm>
#include <random>
#include <vector>

#include "vmsk_region.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedFrame;
using vmsktest::OwnedImg;

namespace {

// Only the first pixel of the pair is masked, so luma 200 must not enter and the result is (100,
// 50, 60) with no spread. The same empty mask then has to zero the YUYV result but leave the BGR
// one alone.
TEST(VmskRegionStats, YuyvPairWithOneMaskedPixelAddsItsLumaAndTheChroma) {
  OwnedFrame img(VMSK_YUYV, 4, 1);
  const uint8_t pairs[8] = {100, 50, 200, 60, 0, 0, 0, 0};
  memcpy(img.row(0), pairs, 8);
  OwnedImg mask(4, 1);
  mask.at(0, 0) = 255;
  // Nonzero starting values show that the zero variances were really written.
  int32_t out[6] = {9, 9, 9, 9, 9, 9};
  ASSERT_EQ(LIB(vfvideomskd_Regn_Gauss)(img.get(), mask.get(), out), 0);
  EXPECT_EQ((std::vector<int>(out, out + 6)), (std::vector<int>{100, 50, 60, 0, 0, 0}));
  OwnedImg none(4, 1);
  ASSERT_EQ(LIB(vfvideomskd_Regn_Gauss_YUYV)(img.get(), none.get(), out), 0);
  EXPECT_EQ(out[0], 0);
  OwnedFrame bgr(VMSK_BGR, 4, 1);
  int32_t kept[6] = {7, 7, 7, 7, 7, 7};
  ASSERT_EQ(LIB(vfvideomskd_Regn_Gauss_3Chnls)(bgr.get(), none.get(), kept), 0);
  EXPECT_EQ(kept[0], 7);  // no pixel: the caller's values stay
  EXPECT_EQ(LIB(vfvideomskd_Regn_Gauss)(bgr.get(), nullptr, kept), VMSK_ERR_NULL);
  // A frame without its plane, or with a pitch short of its width, is refused.
  OwnedImg all(4, 1);
  all.at(0, 0) = 255;
  // Each fault is set alone and then undone. The successful call at the end shows that the
  // refusals came from the changed field and not from the rest of the frame.
  for (OwnedFrame* f : {&bgr, &img}) {
    uint8_t* plane = f->img.ppu8Plane[0];
    const int32_t pitch = f->img.pi32Pitch[0];
    f->img.ppu8Plane[0] = nullptr;
    EXPECT_EQ(LIB(vfvideomskd_Regn_Gauss)(f->get(), all.get(), kept), VMSK_ERR_BAD_VALUE) << f->img.u32PixelFormat;
    f->img.ppu8Plane[0] = plane;
    f->img.pi32Pitch[0] = pitch / 2;
    EXPECT_EQ(LIB(vfvideomskd_Regn_Gauss)(f->get(), all.get(), kept), VMSK_ERR_BAD_VALUE) << f->img.u32PixelFormat;
    f->img.pi32Pitch[0] = pitch;
    EXPECT_EQ(LIB(vfvideomskd_Regn_Gauss)(f->get(), all.get(), kept), 0) << f->img.u32PixelFormat;
  }
}

// Small images whose results can be worked out by hand, covering the inner region, the rectangle
// and the histogram.
TEST(VmskRegionStats, LabelledGaussiansAndHistograms) {
  OwnedImg img(6, 4, 8, 3), labels(6, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      labels.at(x, y) = 3;
      // Channel 0 depends on the column only, so the expected sums follow from which columns a
      // function visits.
      img.at(x, y, 0) = static_cast<uint8_t>(x * 10);
    }
  }
  int32_t out[6];
  ASSERT_EQ(LIB(vfvideomskd_Region_Gaussian_BGR)(img.get(), labels.get(), 3, out), 0);
  EXPECT_EQ(out[0], 25);  // columns 1..4 of rows 1..2: (200 * (65536 / 8)) >> 16
  // The deviations from 25 are -15, -5, 5 and 15, which give 500 a row and 1000 for both rows;
  // (1000 * 8192) >> 16 = 125.
  EXPECT_EQ(out[3], 125);
  EXPECT_EQ(LIB(vfvideomskd_Region_Gaussian_BGR)(img.get(), labels.get(), 4, out), VMSK_ERR_EMPTY_REGION);
  // The local function adds to what it finds here, so zeros are needed for plain statistics. The
  // empty call below leaves them as they are, which lets the next call reuse the array.
  int32_t local[6] = {0, 0, 0, 0, 0, 0};
  OwnedImg small(2, 2);
  // The far sides are exclusive, so this covers columns and rows 1 and 2 and matches the 2 by 2
  // label image.
  const Rect r{1, 1, 3, 3};
  EXPECT_EQ(LIB(vfvideomskd_Region_Colorgaussian_Local)(img.get(), small.get(), 5, local, &r), VMSK_ERR_EMPTY_REGION);
  // Marks the top row of the rectangle, image pixels (1, 1) and (2, 1) with values 10 and 20.
  // Their mean is 15 and their variance (25 + 25) / 2 = 25. Label coordinates taken from the
  // image's corner would pick other pixels.
  small.at(0, 0) = small.at(1, 0) = 5;
  ASSERT_EQ(LIB(vfvideomskd_Region_Colorgaussian_Local)(img.get(), small.get(), 5, local, &r), 0);
  EXPECT_EQ(local[0], 15);
  EXPECT_EQ(local[3], 25);
  OwnedImg one(1, 1, 8, 3), lab(1, 1);
  one.at(0, 0, 0) = 255, one.at(0, 0, 2) = 16;
  lab.at(0, 0) = 1;
  RegionHist hist{16, 0, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_Region_Histgram)(nullptr, one.get(), lab.get(), 1, &hist), 0);
  // Bins 15, 0 and 1 for the three channels give (1 * 16 + 0) * 16 + 15 = 271; reading the
  // channels in the opposite order would give another index.
  EXPECT_EQ(hist.plHist[271], 1u);
  EXPECT_EQ(hist.lCount, 1);
  // The counters belong to the caller after a successful call.
  free(hist.plHist);
  RegionHist zero{0, 0, nullptr};
  // The bin count is refused before anything is allocated, so there is nothing to free.
  EXPECT_EQ(LIB(vfvideomskd_Region_Histgram)(nullptr, one.get(), lab.get(), 1, &zero), VMSK_ERR_BAD_VALUE);
}

// The labelled Gaussians against their rules on random three-byte images
// with distinct channels: the region's mean by one reciprocal ((sum * r) >> 16
// with r = 65536 / n) and its variance likewise, over rows and columns 1 to
// the size less 2; the whole image's Gaussian by plain divisions; the local
// one over a rectangle, with its label image placed at the rectangle's corner.
TEST(VmskRegionStats, GaussiansOfRandomImagesFollowTheirRules) {
  // The seed is the loop counter, so a failing trace can be repeated exactly.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // A side of at least 3 leaves one or more pixels inside the border, so an empty result can
    // only come from the label being absent.
    const int W = uni(3, 20), H = uni(3, 20);
    OwnedImg img(W, H, 8, 3), labels(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        for (int k = 0; k < 3; ++k) img.at(x, y, k) = static_cast<uint8_t>(uni(0, 255));
        labels.at(x, y) = static_cast<uint8_t>(uni(1, 3));
      }
    const int label = uni(1, 3);
    // Region: the frame inside the one-pixel border.
    long long n = 0, s[3] = {0, 0, 0};
    for (int y = 1; y < H - 1; ++y)
      for (int x = 1; x < W - 1; ++x)
        if (labels.at(x, y) == label) {
          ++n;
          for (int k = 0; k < 3; ++k) s[k] += img.at(x, y, k);
        }
    int32_t out[6] = {0, 0, 0, 0, 0, 0};
    const int32_t rc = LIB(vfvideomskd_Region_Gaussian_BGR)(img.get(), labels.get(), label, out);
    // With few inner pixels and three possible labels the chosen one may not occur, and then the
    // error code is the expected result.
    if (n == 0) {
      EXPECT_EQ(rc, VMSK_ERR_EMPTY_REGION);
    } else {
      ASSERT_EQ(rc, 0);
      const long long r = 65536 / n;
      for (int k = 0; k < 3; ++k) {
        // The deviations are taken from this rounded mean, not the exact one, because the function
        // does the same; an exact mean would give different variances.
        const long long mean = (s[k] * r) >> 16;
        long long dev = 0;
        for (int y = 1; y < H - 1; ++y)
          for (int x = 1; x < W - 1; ++x)
            if (labels.at(x, y) == label) dev += (img.at(x, y, k) - mean) * (img.at(x, y, k) - mean);
        EXPECT_EQ(out[k], mean) << k;
        EXPECT_EQ(out[3 + k], (dev * r) >> 16) << k;
      }
    }
    // The whole image.
    int32_t all[6] = {0, 0, 0, 0, 0, 0};
    ASSERT_EQ(LIB(vfvideomskd_ColorGauss)(img.get(), all), 0);
    for (int k = 0; k < 3; ++k) {
      long long sum = 0, dev = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) sum += img.at(x, y, k);
      const long long mean = sum / (W * H);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) dev += (img.at(x, y, k) - mean) * (img.at(x, y, k) - mean);
      EXPECT_EQ(all[k], mean) << k;
      EXPECT_EQ(all[3 + k], dev / (W * H)) << k;
    }
    // A rectangle with its own label image, added to what the caller passes.
    const Rect rect{uni(0, W - 2), uni(0, H - 2), 0, 0};
    const Rect r{rect.left, rect.top, uni(rect.left + 1, W), uni(rect.top + 1, H)};
    OwnedImg local(r.right - r.left, r.bottom - r.top);
    long long ln = 0, ls[3] = {0, 0, 0};
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        // Label 2 is there to be ignored, so the test also notices pixels counted without a match.
        local.at(x - r.left, y - r.top) = static_cast<uint8_t>(uni(0, 1) ? 7 : 2);
        if (local.at(x - r.left, y - r.top) != 7) continue;
        ++ln;
        for (int k = 0; k < 3; ++k) ls[k] += img.at(x, y, k);
      }
    // Six different nonzero values show that each slot feeds its own sum and that none of them
    // raises the pixel count.
    const int32_t start[6] = {3, 5, 7, 11, 13, 17};
    int32_t got[6];
    std::copy(start, start + 6, got);
    const int32_t lrc = LIB(vfvideomskd_Region_Colorgaussian_Local)(img.get(), local.get(), 7, got, &r);
    if (ln == 0) {
      EXPECT_EQ(lrc, VMSK_ERR_EMPTY_REGION);
      continue;
    }
    ASSERT_EQ(lrc, 0);
    for (int k = 0; k < 3; ++k) {
      // One pixel of value 100 in channel 0 would give (100 + 3) / 1 = 103 and then a deviation of
      // 11 + 9 = 20.
      const long long mean = (ls[k] + start[k]) / ln;
      long long dev = start[3 + k];
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
          if (local.at(x - r.left, y - r.top) == 7) dev += (img.at(x, y, k) - mean) * (img.at(x, y, k) - mean);
      EXPECT_EQ(got[k], mean) << "local " << k;
      EXPECT_EQ(got[3 + k], dev / ln) << "local " << k;
    }
  }
  // One pixel is its own mean, with no spread.
  OwnedImg one(1, 1, 8, 3);
  one.at(0, 0, 0) = 9, one.at(0, 0, 1) = 80, one.at(0, 0, 2) = 200;
  // Values of -1 cannot be results, so an unwritten slot would show.
  int32_t single[6] = {-1, -1, -1, -1, -1, -1};
  ASSERT_EQ(LIB(vfvideomskd_ColorGauss)(one.get(), single), 0);
  EXPECT_EQ(std::vector<int32_t>(single, single + 6), (std::vector<int32_t>{9, 80, 200, 0, 0, 0}));
}

// Runs the fill at both sides of the margin limit, then repeats it with a guide that first blocks
// and then allows the same hole.
TEST(VmskRegionFill, FillsEnclosedHolesAwayFromTheBorderOnly) {
  // The fill works on 32-bit masks, while its guide has 8 bits a pixel.
  OwnedImg mask(20, 20, 32);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) mask.at32(x, y) = 255;
  }
  // The two zeros touch and form one part, so both must be filled together.
  mask.at32(10, 10) = mask.at32(11, 10) = 0;  // hole in the middle
  // One-pixel holes two pixels in from each side are filled; one pixel in,
  // they touch the margin and stay.
  struct Hole {
    int x, y;
    bool filled;
  };
  // On a side of 20 a hole may use 2 to 17. Each edge gets a pair on either side of its limit,
  // such as x = 17 filled and x = 18 kept, and no two holes touch, so each is judged alone.
  const Hole holes[] = {{2, 10, true}, {17, 10, true}, {10, 2, true}, {10, 17, true},
                        {1, 7, false}, {18, 5, false}, {5, 1, false}, {5, 18, false}};
  for (const Hole& h : holes) mask.at32(h.x, h.y) = 0;
  OwnedImg guide(20, 20);
  ASSERT_EQ(LIB(vfvideomskd_Region_Filling)(nullptr, mask.get(), 0), 0);
  EXPECT_EQ(mask.at32(10, 10), 255);
  EXPECT_EQ(mask.at32(11, 10), 255);
  for (const Hole& h : holes) EXPECT_EQ(mask.at32(h.x, h.y), h.filled ? 255 : 0) << h.x << "," << h.y;
  // Reopens one pixel of the hole filled above for the guided calls. The first leaves it open, so
  // the second runs on the same mask and differs only in the guide.
  mask.at32(10, 10) = 0;
  ASSERT_EQ(LIB(vfvideomskd_Fill_FaceRegion)(nullptr, mask.get(), 0, guide.get()), 0);
  EXPECT_EQ(mask.at32(10, 10), 0);  // the guide is 0 there
  guide.at(10, 10) = 255;
  ASSERT_EQ(LIB(vfvideomskd_Fill_FaceRegion)(nullptr, mask.get(), 0, guide.get()), 0);
  EXPECT_EQ(mask.at32(10, 10), 255);
}

// The dilation turns the pixel into a disc of 29, and only its centre has the whole disc around
// it, so the erosion clears the other 28. Counting over the whole image catches any that stay
// behind.
TEST(VmskRegionFill, DiscClosingOfOnePixelComesBack) {
  OwnedImg labels(15, 15);
  labels.at(7, 7) = 4;
  ASSERT_EQ(LIB(vfvideomskd_Region_Contact)(nullptr, labels.get(), 4), 0);
  EXPECT_EQ(std::count(labels.bytes.begin(), labels.bytes.end(), 4), 1);
  EXPECT_EQ(labels.at(7, 7), 4);
}

}  // namespace
