// Connectivity labelling and signed distance: stated cases, and OpenCV's
// connected components and L1 distance transform on random and photo masks.
#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "vmsk_distance.h"
#include "vmsk_label.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedImg;

namespace {

struct Labelling {
  int32_t count;
  std::vector<LabelRegion> regions;
};

Labelling Label(OwnedImg& src, int32_t bg = 0) {
  OwnedImg labels(src.img.width, src.img.height, 32);
  LabelRegion* r = nullptr;
  Labelling out;
  out.count = LIB(vfvideomskd_Connectivity_labeling2)(nullptr, src.get(), bg, labels.get(), &r);
  if (r) out.regions.assign(r, r + out.count);
  free(r);
  return out;
}

TEST(VmskLabelling, EdgeCases) {
  {
    OwnedImg img(8, 8, 32);
    img.at32(3, 3) = 255;
    const Labelling l = Label(img);
    ASSERT_EQ(l.count, 1);
    const LabelRegion& r = l.regions[0];
    EXPECT_EQ((std::vector<int>{r.label, r.left, r.top, r.right, r.bottom, r.area, r.centreX, r.centreY}),
              (std::vector<int>{1, 3, 3, 3, 3, 1, 3, 3}));
  }
  {
    OwnedImg img(8, 8, 32);
    img.at32(2, 2) = 7;
    img.at32(3, 3) = 255;  // diagonal, and any non-background value
    img.at32(5, 2) = 1;
    const Labelling l = Label(img);
    ASSERT_EQ(l.count, 2);
    EXPECT_EQ(l.regions[0].right, 3);
    EXPECT_EQ(l.regions[1].left, 5);
  }
  {
    // A U whose arms get two labels ends as one region spanning both.
    OwnedImg img(9, 8, 32);
    for (int y = 1; y < 6; ++y) img.at32(2, y) = img.at32(6, y) = 1;
    for (int x = 2; x <= 6; ++x) img.at32(x, 5) = 1;
    const Labelling l = Label(img);
    ASSERT_EQ(l.count, 1);
    EXPECT_EQ(l.regions[0].left, 2);
    EXPECT_EQ(l.regions[0].right, 6);
    EXPECT_EQ(l.regions[0].area, 13);
  }
  {
    // Row 0 and column 0 are ignored and restored, their shared corner too;
    // the last row counts no area.
    OwnedImg img(6, 5, 32);
    img.at32(0, 2) = img.at32(3, 0) = img.at32(0, 0) = 9;
    img.at32(3, 4) = 9;
    const std::vector<uint8_t> before = img.bytes;
    const Labelling l = Label(img);
    ASSERT_EQ(l.count, 1);
    EXPECT_EQ(l.regions[0].top, 4);
    EXPECT_EQ(l.regions[0].area, 0);
    EXPECT_EQ(img.bytes, before);
  }
  {
    OwnedImg img(5, 1, 32);
    img.at32(2, 0) = 1;
    const Labelling l = Label(img);
    EXPECT_EQ(l.count, 0);
    EXPECT_TRUE(l.regions.empty());
  }
  // The table holds 1024 records below 32800 pixels, N / 32 from there: label 0 is unused
  // and opening label C - 1 ends the labelling, so C - 2 isolated pixels are labelled and
  // one more is not (100 x 100: 1022; 200 x 164, N = 32800: C = 1025, 1023).
  struct Full {
    int w, h, n;
    bool labelled;
  };
  for (const Full& f : {Full{100, 100, 1022, true}, Full{100, 100, 1023, false}, Full{100, 100, 1100, false},
                        Full{200, 164, 1023, true}, Full{200, 164, 1024, false}}) {
    SCOPED_TRACE(testing::Message() << f.w << " x " << f.h << ", " << f.n << " pixels");
    OwnedImg img(f.w, f.h, 32);
    int placed = 0;
    for (int y = 1; y < f.h - 1 && placed < f.n; y += 2) {
      for (int x = 1; x < f.w - 1 && placed < f.n; x += 2, ++placed) img.at32(x, y) = 1;
    }
    const std::vector<uint8_t> before = img.bytes;
    const Labelling l = Label(img);
    EXPECT_EQ(l.count, f.labelled ? f.n : 0);
    EXPECT_EQ(l.regions.empty(), !f.labelled);
    EXPECT_EQ(img.bytes, before);
  }
}

TEST(VmskLabelling, OlderVariantClearsRowAndColumnZero) {
  OwnedImg img(6, 6, 32), labels(6, 6, 32);
  img.at32(0, 3) = 5;
  img.at32(2, 2) = 5;
  LabelRegion* r = nullptr;
  ASSERT_EQ(LIB(vfvideomskd_Connectivity_labeling)(nullptr, img.get(), 0, labels.get(), &r), 1);
  EXPECT_EQ(img.at32(0, 3), 0);
  EXPECT_EQ(r[0].centreX, 2);
  free(r);
  // It reads and writes through both row tables: either one missing is a null argument.
  for (MyImg* missing : {img.get(), labels.get()}) {
    uint8_t** rows = missing->rows;
    missing->rows = nullptr;
    EXPECT_EQ(LIB(vfvideomskd_Connectivity_labeling)(nullptr, img.get(), 0, labels.get(), &r), VMSK_ERR_NULL);
    missing->rows = rows;
  }
}

TEST(VmskLabelling, KeepsTheRegionTheRuleChooses) {
  struct Case {
    int firstArea, secondArea;
    bool secondNear;
    int kept;
  };
  // Areas as square blocks: 100 far and 90 near keep the second; 100 and 70
  // keep the first; a later 180 replaces 100 wherever it lies.
  for (const Case& c : {Case{100, 90, true, 2}, Case{100, 70, true, 1}, Case{100, 180, false, 2}}) {
    OwnedImg img(80, 40, 32);
    auto block = [&](int x0, int area) {
      for (int k = 0; k < area; ++k) img.at32(x0 + k % 10, 5 + k / 10) = 1;
    };
    block(3, c.firstArea);
    block(c.secondNear ? 60 : 30, c.secondArea);
    const Rect ref{60, 5, 70, 15};
    Rect out{};
    const int32_t n = LIB(vfvideomskd_Maxregion_labeling)(nullptr, img.get(), 0, &out, &ref);
    EXPECT_EQ(n, c.kept == 1 ? c.firstArea : c.secondArea);
    EXPECT_EQ(out.left, c.kept == 1 ? 3 : (c.secondNear ? 60 : 30));
  }
  // The reference point's row counts too: two 10 x 10 blocks one above the other
  // (rows 2..11 and 26..35, columns 40..49) and the reference around row 30: the
  // lower one is as large and nearer, so it is kept; through the row tables the
  // other pixels become 64.
  for (bool older : {false, true}) {
    SCOPED_TRACE(older);
    OwnedImg img(80, 40, 32);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) img.at32(40 + x, 2 + y) = img.at32(40 + x, 26 + y) = 1;
    const Rect ref{40, 25, 50, 35};
    Rect out{};
    const int32_t n = older ? LIB(vfvideomskd_Maxregion_labeling2)(nullptr, img.get(), 0, &out, &ref)
                            : LIB(vfvideomskd_Maxregion_labeling)(nullptr, img.get(), 0, &out, &ref);
    EXPECT_EQ(n, 100);
    EXPECT_EQ(out.top, 26);
    EXPECT_EQ(out.bottom, 35);
    EXPECT_EQ(img.at32(45, 30), 255);
    EXPECT_EQ(img.at32(45, 5), older ? 64 : 0);
    EXPECT_EQ(img.at32(70, 20), older ? 64 : 0);
  }
}

#ifdef VMSK_HAVE_OPENCV

std::vector<cv::Mat> ReferenceMasks() {
  std::vector<cv::Mat> masks;
  std::mt19937 rng(5);
  for (int k = 0; k < 4; ++k) {
    cv::Mat noise(97 + 13 * k, 131 - 7 * k, CV_8UC1);
    cv::randu(noise, 0, 256);
    cv::Mat m = noise > (100 + 30 * k);
    if (k >= 2) cv::GaussianBlur(noise, noise, cv::Size(5, 5), 0), m = noise > 128;
    masks.push_back(m);
  }
  for (const char* photo : {"astronaut.png", "coffee.png", "chelsea.png", "messi5.jpg", "fruits.jpg"}) {
    cv::Mat m = vmsktest::PhotoMask(photo, cv::Size(360, 202));
    EXPECT_FALSE(m.empty()) << photo;
    if (!m.empty()) masks.push_back(m);
  }
  return masks;
}

TEST(VmskLabelling, MatchesOpencvConnectedComponents) {
  for (const cv::Mat& mask : ReferenceMasks()) {
    const int w = mask.cols, h = mask.rows;
    OwnedImg src(w, h, 32), labels(w, h, 32);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) src.at32(x, y) = mask.at<uint8_t>(y, x);
    }
    LabelRegion* r = nullptr;
    const int32_t n = LIB(vfvideomskd_Connectivity_labeling2)(nullptr, src.get(), 0, labels.get(), &r);
    cv::Mat ref = mask.clone(), refLabels, stats, centroids;
    ref.row(0).setTo(0);
    ref.col(0).setTo(0);
    const int m = cv::connectedComponentsWithStats(ref, refLabels, stats, centroids, 8, CV_32S) - 1;
    ASSERT_EQ(n, m);
    // Reference regions in the raster order of their first pixels, with the
    // area counted inside the one-pixel frame.
    std::vector<int> order, firstSeen(m + 1, 0), frameArea(m + 1, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int l = refLabels.at<int>(y, x);
        if (l && !firstSeen[l]) firstSeen[l] = 1, order.push_back(l);
        if (l && y >= 1 && y < h - 1 && x >= 1 && x < w - 1) ++frameArea[l];
      }
    }
    int mismatches = 0;
    for (int k = 0; k < n; ++k) {
      const int l = order[k];
      const LabelRegion& g = r[k];
      mismatches += g.left != stats.at<int>(l, cv::CC_STAT_LEFT) || g.top != stats.at<int>(l, cv::CC_STAT_TOP) ||
                    g.right != stats.at<int>(l, cv::CC_STAT_LEFT) + stats.at<int>(l, cv::CC_STAT_WIDTH) - 1 ||
                    g.bottom != stats.at<int>(l, cv::CC_STAT_TOP) + stats.at<int>(l, cv::CC_STAT_HEIGHT) - 1 ||
                    g.area != frameArea[l];
    }
    EXPECT_EQ(mismatches, 0) << w << "x" << h << " with " << n << " regions";
    // Maxregion keeps the region the selection rule picks among the reference regions.
    const Rect refRect{w / 3, h / 3, 2 * w / 3, 2 * h / 3};
    int choice = -1, chosenArea = 1;
    int64_t chosenD2 = int64_t{w} * w + int64_t{h} * h;
    for (int k = 0; k < n; ++k) {
      const int l = order[k];
      const float ratio = static_cast<float>(frameArea[l]) / static_cast<float>(chosenArea);
      const int64_t dx = (refRect.left + refRect.right) / 2 - r[k].centreX;
      const int64_t dy = (refRect.top + refRect.bottom) / 2 - r[k].centreY;
      if (ratio >= 1.8f || (dx * dx + dy * dy < chosenD2 && ratio > 0.8f)) {
        choice = k, chosenArea = frameArea[l], chosenD2 = dx * dx + dy * dy;
      }
    }
    free(r);
    if (choice < 0) continue;
    Rect kept{};
    LIB(vfvideomskd_Maxregion_labeling)(nullptr, src.get(), 0, &kept, &refRect);
    EXPECT_EQ(kept.left, stats.at<int>(order[choice], cv::CC_STAT_LEFT));
    EXPECT_EQ(kept.top, stats.at<int>(order[choice], cv::CC_STAT_TOP));
  }
}

TEST(VmskDistance, MatchesOpencvL1DistanceToTheBoundary) {
  for (const cv::Mat& mask : ReferenceMasks()) {
    const int w = mask.cols, h = mask.rows;
    OwnedImg m(w, h), dist(w, h, 32);
    vmsktest::ToOwned(mask, m);
    ASSERT_EQ(LIB(vfvideomskd_CalcSignedDistance)(m.get(), dist.get(), 255), 0);
    // Boundary: region pixels on the image edge or with a non-region 8-neighbour.
    cv::Mat eroded;
    cv::erode(mask, eroded, cv::Mat::ones(3, 3, CV_8U), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, 0);
    cv::Mat notBoundary = ~(mask & ~eroded), ref;
    cv::distanceTransform(notBoundary, ref, cv::DIST_L1, 3, CV_32F);
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int expected = static_cast<int>(ref.at<float>(y, x)) * (mask.at<uint8_t>(y, x) ? -1 : 1);
        wrong += dist.at32(x, y) != expected;
      }
    }
    EXPECT_EQ(wrong, 0) << w << "x" << h;
  }
}

#endif

TEST(VmskDistance, SquareInTheMiddleAndEmptyMask) {
  OwnedImg m(9, 9), dist(9, 9, 32);
  for (int y = 2; y < 7; ++y) {
    for (int x = 2; x < 7; ++x) m.at(x, y) = 255;
  }
  ASSERT_EQ(LIB(vfvideomskd_CalcSignedDistance)(m.get(), dist.get(), 255), 0);
  EXPECT_EQ(dist.at32(2, 4), 0);
  EXPECT_EQ(dist.at32(3, 4), -1);
  EXPECT_EQ(dist.at32(4, 4), -2);
  EXPECT_EQ(dist.at32(0, 4), 2);
  OwnedImg empty(4, 4), d2(4, 4, 32);
  ASSERT_EQ(LIB(vfvideomskd_CalcSignedDistance)(empty.get(), d2.get(), 255), 0);
  EXPECT_EQ(d2.at32(1, 1), VMSK_DIST_INF);
}

}  // namespace
