// Chin and cheek contour locator on small working images.
#include <stdint.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "fot_alloc_fixture.h"
#include "vmfb_locate.h"

namespace {

// Grey working image and the eye and mouth points the locator reads: eyes level at
// y = 20 with the given eye distance, mouth corners (30, 60) and (50, 60).
struct Work {
  int32_t W, H;
  std::vector<uint8_t> img;
  VmfbFeaturePoints pts{};
  Work(int32_t w, int32_t h, int32_t D, uint8_t fill = 128) : W(w), H(h), img(size_t(w) * h, fill) {
    pts.pt[0] = pts.pt[2] = pts.pt[3] = {40, 20};
    pts.pt[4] = pts.pt[6] = pts.pt[7] = {40 + D, 20};
    pts.pt[8] = {30, 60};
    pts.pt[10] = {50, 60};
    pts.pt[12] = {-5, -5};
    pts.pt[13] = {-6, -6};
  }
  int32_t Run(VmfbProgress cb = nullptr, void* data = nullptr) {
    const int32_t rect[4] = {0, 0, W - 1, H - 1};
    return LocateChinAndCheeks(nullptr, img.data(), W, H, 8, 0x701, rect, &pts, cb, data, 85);
  }
};

struct Calls {
  std::vector<int32_t> values;
  int32_t stop_at = -1;
  static int32_t Cb(int32_t v, int32_t, void* d) {
    Calls* c = static_cast<Calls*>(d);
    c->values.push_back(v);
    return v == c->stop_at;
  }
};

TEST(ChinAndCheeks, SmallBandsFallBackWithoutProfile) {
  Calls calls;
  Work two(100, 120, 2);  // band rows 61 and 62
  EXPECT_EQ(two.Run(Calls::Cb, &calls), 0);
  EXPECT_EQ(two.pts.pt[14].x, 40);
  EXPECT_EQ(two.pts.pt[14].y, 61);
  EXPECT_TRUE(calls.values.empty());
  EXPECT_EQ(two.pts.pt[12].x, -5);

  Work eight(100, 120, 18);  // band rows 68 to 75
  EXPECT_EQ(eight.Run(), 0);
  EXPECT_EQ(eight.pts.pt[14].y, 68 + 4);

  Work flat(100, 140, 40);  // band rows 78 to 94, every score equal
  EXPECT_EQ(flat.Run(), 0);
  EXPECT_EQ(flat.pts.pt[14].y, 78 + 4);

  Work low(100, 90, 40);  // y1 past the image: band rows 78 to 89
  EXPECT_EQ(low.Run(), 0);
  EXPECT_GE(low.pts.pt[14].y, 79);
  EXPECT_LE(low.pts.pt[14].y, 89);
}

TEST(ChinAndCheeks, SidesWithoutCandidatesTakeTheMiddleColumn) {
  // A flat image: no radial edges, so no candidates on either side (eye distance 18,
  // regions 9..31 and 49..71 at the contour row 56).
  Work flat(100, 120, 18);
  EXPECT_EQ(flat.Run(), 0);
  EXPECT_EQ(flat.pts.pt[12].x, 20);
  EXPECT_EQ(flat.pts.pt[12].y, 56);
  EXPECT_EQ(flat.pts.pt[13].x, 60);
  EXPECT_EQ(flat.pts.pt[13].y, 56);
  // Regions of 16 columns (eye distance 5: 20..35 and 45..60) have no candidates
  // whatever the picture holds.
  Work narrow(100, 120, 5);
  std::mt19937 rng(2);
  for (auto& b : narrow.img) b = uint8_t(rng());
  EXPECT_EQ(narrow.Run(), 0);
  EXPECT_EQ(narrow.pts.pt[12].x, 27);
  EXPECT_EQ(narrow.pts.pt[13].x, 52);
}

// Flat images: no edges anywhere, so each side takes the middle column of its region
// at the contour row yM = (9 my + (Ysum >> 1) + 5) / 10, and a band of fewer than 9 rows
// its middle row.
TEST(ChinAndCheeks, FlatImagesFollowTheRegionRules) {
  // Eye rows 24 and 25: Ysum = 24 + 25 = 49, yM = (540 + 24 + 5) / 10 = 56.
  Work rows(100, 120, 18);
  for (int k : {0, 2, 3}) rows.pts.pt[k].y = 24;
  for (int k : {4, 6, 7}) rows.pts.pt[k].y = 25;
  EXPECT_EQ(rows.Run(), 0);
  EXPECT_EQ(rows.pts.pt[12].x, 20);
  EXPECT_EQ(rows.pts.pt[12].y, 56);
  EXPECT_EQ(rows.pts.pt[13].x, 60);
  EXPECT_EQ(rows.pts.pt[13].y, 56);
  EXPECT_EQ(rows.pts.pt[14].y, 72);

  Work seven(100, 120, 15);  // band rows 67 to 73: the middle row is 67 + 1 + (5 >> 1)
  EXPECT_EQ(seven.Run(), 0);
  EXPECT_EQ(seven.pts.pt[14].y, 70);

  // Eye distance 5 (R = 4), mouth 30..32 and a working rect ending at column 33: the
  // left region 20..35 is cut to 20..33, the right one is 27..33.
  Work cut(100, 120, 5);
  cut.pts.pt[10] = {32, 60};
  const int32_t rect[4] = {0, 0, 33, 119};
  EXPECT_EQ(LocateChinAndCheeks(nullptr, cut.img.data(), 100, 120, 8, 0x701, rect, &cut.pts, nullptr, nullptr, 85), 0);
  EXPECT_EQ(cut.pts.pt[12].x, 26);
  EXPECT_EQ(cut.pts.pt[13].x, 30);
  EXPECT_EQ(cut.pts.pt[13].y, 56);
  EXPECT_EQ(cut.pts.pt[14].x, 31);
  EXPECT_EQ(cut.pts.pt[14].y, 63);  // band rows 62 to 64
}

TEST(ChinAndCheeks, ProgressAndCancellation) {
  Calls calls;
  Work w(100, 120, 18);
  EXPECT_EQ(w.Run(Calls::Cb, &calls), 0);
  EXPECT_EQ(calls.values, (std::vector<int32_t>{91, 95, 100}));
  Calls stop;
  stop.stop_at = 91;
  Work c(100, 120, 18);
  EXPECT_EQ(c.Run(Calls::Cb, &stop), 6);
  EXPECT_EQ(stop.values, (std::vector<int32_t>{91}));
  EXPECT_EQ(c.pts.pt[14].y, w.pts.pt[14].y);
  EXPECT_EQ(c.pts.pt[12].x, -5);
  EXPECT_EQ(c.pts.pt[13].x, -6);
}

// The chin row scores every seven-row window of the band from its radial edges (0.3)
// against its luma (0.7). Band rows 78 to 94 (h = 17, windows r = 3 .. 11): under a
// luma ramp that darkens downwards the edges are even and the darkest window is the
// last one, r = h - 6, so point 14 is at y0 + 1 + 11; a ramp that brightens
// downwards makes the first window (r = 3) the darkest and it keeps the chin at
// y0 + 4 unless the edges outweigh it, which an even ramp's do not.
TEST(ChinAndCheeks, ChinRowIsTheDarkestWindowUnderEvenEdges) {
  struct Case {
    int32_t slope;  // grey levels per row
    int32_t chin_y;
  };
  for (const Case& c : {Case{-4, 78 + 1 + 11}, Case{-1, 78 + 1 + 11}}) {
    SCOPED_TRACE(c.slope);
    Work w(100, 140, 40);
    for (int32_t y = 0; y < 140; ++y)
      for (int32_t x = 0; x < 100; ++x) w.img[size_t(y) * 100 + x] = uint8_t(std::clamp(160 + c.slope * (y - 60), 0, 255));
    EXPECT_EQ(w.Run(), 0);
    EXPECT_EQ(w.pts.pt[14].x, 40);
    EXPECT_EQ(w.pts.pt[14].y, c.chin_y);
  }
}

TEST(ChinAndCheeks, FindsADrawnChinAndCheekEdges) {
  // Bright face inside a dark surround: the cheeks at x = 16 and x = 64, the chin at y = 82
  // inside the chin band (rows 74 to 86).
  Work w(100, 140, 30, 40);
  for (int32_t y = 0; y < 82; ++y)
    for (int32_t x = 16; x < 64; ++x) w.img[size_t(y) * 100 + x] = 200;
  EXPECT_EQ(w.Run(), 0);
  EXPECT_NEAR(w.pts.pt[14].y, 82, 3);
  EXPECT_NEAR(w.pts.pt[12].x, 16, 4);
  EXPECT_NEAR(w.pts.pt[13].x, 64, 4);
}

}  // namespace

namespace {

// Two cheek edges on the left (x = 32 and x = 50) of a 200 x 140 face, as a grey
// working image and as the same picture in 24 bits.
struct TwoCheekEdges {
  Work grey = Work(200, 140, 50, 40);
  std::vector<uint8_t> bgr = std::vector<uint8_t>(size_t(200) * 3 * 140);
  VmfbFeaturePoints colour{};
  TwoCheekEdges() {
    for (int32_t k : {0, 2, 3, 4, 6, 7, 8, 10}) grey.pts.pt[k].x += 40;
    for (int32_t y = 0; y < 95; ++y)
      for (int32_t x = 32; x < 128; ++x) grey.img[size_t(y) * 200 + x] = x < 50 ? 120 : 200;
    for (size_t i = 0; i < grey.img.size(); ++i) bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = grey.img[i];
    colour = grey.pts;
  }
};

// Two cheek edges on the left (x = 32 and x = 50): the grey working image takes the
// candidate nearest the face centre, the 24-bit one the curve towards the chin.
TEST(ChinAndCheeks, TwoCandidatesByFormat) {
  TwoCheekEdges two;
  Work& grey = two.grey;
  std::vector<uint8_t>& bgr = two.bgr;
  VmfbFeaturePoints& colour = two.colour;
  EXPECT_EQ(grey.Run(), 0);
  const int32_t rect[4] = {0, 0, 199, 139};
  EXPECT_EQ(LocateChinAndCheeks(nullptr, bgr.data(), 200, 140, 24, 0x201, rect, &colour, nullptr,
                                nullptr, 85),
            0);
  EXPECT_NEAR(grey.pts.pt[12].x, 50, 3);
  EXPECT_NEAR(colour.pt[12].x, 32, 3);
  EXPECT_EQ(colour.pt[14].y, grey.pts.pt[14].y);
}

// Every buffer of the chin and side passes comes from the one manager sized in
// advance: a call makes that one heap block, and the smoothing of each side region
// its filter state on the memory handle; the curve rule of each 24-bit side adds its
// own manager and smoothing state. A budget short of any buffer shows as more
// blocks. All are freed.
TEST(ChinAndCheeks, OneManagerHoldsEveryPassBuffer) {
  Work chin(100, 140, 30, 40);
  for (int32_t y = 0; y < 82; ++y)
    for (int32_t x = 16; x < 64; ++x) chin.img[size_t(y) * 100 + x] = 200;
  TwoCheekEdges two;
  Work& grey = two.grey;
  std::vector<uint8_t>& bgr = two.bgr;
  VmfbFeaturePoints& colour = two.colour;
  const int32_t rect[4] = {0, 0, 199, 139};
  struct Case {
    const char* what;
    std::function<int32_t()> run;
    int64_t blocks;
  };
  const Case cases[] = {
      {"drawn chin", [&] { return chin.Run(); }, 1 + 2},
      {"grey, two candidates", [&] { return grey.Run(); }, 1 + 2},
      {"24-bit, two candidates",
       [&] { return LocateChinAndCheeks(nullptr, bgr.data(), 200, 140, 24, 0x201, rect, &colour, nullptr, nullptr, 85); },
       1 + 2 + 2 * 2},
  };
  for (const Case& c : cases) {
    const int64_t live = fottest::LiveBlocks();
    fottest::FailAllocation(0);
    EXPECT_EQ(c.run(), 0) << c.what;
    EXPECT_EQ(fottest::AllocationsMade(), c.blocks) << c.what;
    EXPECT_EQ(fottest::LiveBlocks(), live) << c.what;
  }
}

}  // namespace
