// Region colour statistics, hole filling and the disc closing.
#include <vector>

#include "vmsk_region.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedFrame;
using vmsktest::OwnedImg;

namespace {

TEST(VmskRegionStats, YuyvPairWithOneMaskedPixelAddsItsLumaAndTheChroma) {
  OwnedFrame img(VMSK_YUYV, 4, 1);
  const uint8_t pairs[8] = {100, 50, 200, 60, 0, 0, 0, 0};
  memcpy(img.row(0), pairs, 8);
  OwnedImg mask(4, 1);
  mask.at(0, 0) = 255;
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
}

TEST(VmskRegionStats, LabelledGaussiansAndHistograms) {
  OwnedImg img(6, 4, 8, 3), labels(6, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      labels.at(x, y) = 3;
      img.at(x, y, 0) = static_cast<uint8_t>(x * 10);
    }
  }
  int32_t out[6];
  ASSERT_EQ(LIB(vfvideomskd_Region_Gaussian_BGR)(img.get(), labels.get(), 3, out), 0);
  EXPECT_EQ(out[0], 25);  // columns 1..4 of rows 1..2: (200 * (65536 / 8)) >> 16
  EXPECT_EQ(out[3], 125);
  EXPECT_EQ(LIB(vfvideomskd_Region_Gaussian_BGR)(img.get(), labels.get(), 4, out), VMSK_ERR_EMPTY_REGION);
  int32_t local[6] = {0, 0, 0, 0, 0, 0};
  OwnedImg small(2, 2);
  const Rect r{1, 1, 3, 3};
  EXPECT_EQ(LIB(vfvideomskd_Region_Colorgaussian_Local)(img.get(), small.get(), 5, local, &r), VMSK_ERR_EMPTY_REGION);
  small.at(0, 0) = small.at(1, 0) = 5;
  ASSERT_EQ(LIB(vfvideomskd_Region_Colorgaussian_Local)(img.get(), small.get(), 5, local, &r), 0);
  EXPECT_EQ(local[0], 15);
  EXPECT_EQ(local[3], 25);
  OwnedImg one(1, 1, 8, 3), lab(1, 1);
  one.at(0, 0, 0) = 255, one.at(0, 0, 2) = 16;
  lab.at(0, 0) = 1;
  RegionHist hist{16, 0, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_Region_Histgram)(nullptr, one.get(), lab.get(), 1, &hist), 0);
  EXPECT_EQ(hist.plHist[271], 1u);
  EXPECT_EQ(hist.lCount, 1);
  free(hist.plHist);
  RegionHist zero{0, 0, nullptr};
  EXPECT_EQ(LIB(vfvideomskd_Region_Histgram)(nullptr, one.get(), lab.get(), 1, &zero), VMSK_ERR_BAD_VALUE);
}

TEST(VmskRegionFill, FillsEnclosedHolesAwayFromTheBorderOnly) {
  OwnedImg mask(20, 20, 32);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) mask.at32(x, y) = 255;
  }
  mask.at32(10, 10) = mask.at32(11, 10) = 0;  // hole in the middle
  mask.at32(1, 8) = 0;                        // hole touching the margin
  OwnedImg guide(20, 20);
  ASSERT_EQ(LIB(vfvideomskd_Region_Filling)(nullptr, mask.get(), 0), 0);
  EXPECT_EQ(mask.at32(10, 10), 255);
  EXPECT_EQ(mask.at32(11, 10), 255);
  EXPECT_EQ(mask.at32(1, 8), 0);
  mask.at32(10, 10) = 0;
  ASSERT_EQ(LIB(vfvideomskd_Fill_FaceRegion)(nullptr, mask.get(), 0, guide.get()), 0);
  EXPECT_EQ(mask.at32(10, 10), 0);  // the guide is 0 there
  guide.at(10, 10) = 255;
  ASSERT_EQ(LIB(vfvideomskd_Fill_FaceRegion)(nullptr, mask.get(), 0, guide.get()), 0);
  EXPECT_EQ(mask.at32(10, 10), 255);
}

TEST(VmskRegionFill, DiscClosingOfOnePixelComesBack) {
  OwnedImg labels(15, 15);
  labels.at(7, 7) = 4;
  ASSERT_EQ(LIB(vfvideomskd_Region_Contact)(nullptr, labels.get(), 4), 0);
  EXPECT_EQ(std::count(labels.bytes.begin(), labels.bytes.end(), 4), 1);
  EXPECT_EQ(labels.at(7, 7), 4);
}

}  // namespace
