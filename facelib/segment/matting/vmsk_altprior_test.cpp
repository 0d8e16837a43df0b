// Alternative face priors, bands and initial regions, driven through the
// shared library.
#include <string.h>

#include <vector>

#include "vmsk_altprior.h"
#include "vmsk_image.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedImg;

namespace {

// BGR image of one colour with a +-d checker, so every region has a variance.
void PaintBgr(OwnedImg& img, int b, int g, int r, int d, int y0 = 0, int y1 = 1 << 20) {
  for (int y = std::max(y0, 0); y < std::min(y1, img.img.height); ++y) {
    for (int x = 0; x < img.img.width; ++x) {
      const int s = ((x + y) & 1) ? d : -d;
      img.at(x, y, 0) = static_cast<uint8_t>(b + s);
      img.at(x, y, 1) = static_cast<uint8_t>(g + s);
      img.at(x, y, 2) = static_cast<uint8_t>(r + s);
    }
  }
}

void FillRect(OwnedImg& m, int x0, int y0, int x1, int y1, uint8_t v) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) m.at(x, y) = v;
  }
}

int Count(OwnedImg& m, uint8_t v) {
  int n = 0;
  for (int y = 0; y < m.img.height; ++y) {
    for (int x = 0; x < m.img.width; ++x) n += m.at(x, y) == v;
  }
  return n;
}

bool SameRect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(VmskAltPrior, ParabolaFillsTheTopBlockThenNarrowsToItsApex) {
  OwnedImg m(80, 80);
  FillRect(m, 0, 0, 80, 80, 7);  // cleared first
  Rect out{};
  LIB(vfvideomskd_Parabola)(10, 60, 0, 60, m.get(), &out);
  EXPECT_TRUE(SameRect(out, Rect{10, 10, 50, 60}));
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 80; ++x) {
      const bool top = y >= 10 && y < 20 && x >= 10 && x <= 50;
      if (y < 20) {
        EXPECT_EQ(m.at(x, y), top ? 255 : 0) << x << "," << y;
      }
      if (x < 10 || x > 50 || y >= 60) {
        EXPECT_EQ(m.at(x, y), 0) << x << "," << y;
      }
    }
  }
  // Below the top block the width shrinks row by row down to the apex column.
  auto width = [&](int y) {
    int n = 0;
    for (int x = 0; x < 80; ++x) n += m.at(x, y) == 255;
    return n;
  };
  EXPECT_EQ(width(20), 41);
  for (int y = 21; y < 60; ++y) EXPECT_LE(width(y), width(y - 1)) << y;
  EXPECT_EQ(m.at(30, 59), 255);
  EXPECT_LT(width(59), 10);
  EXPECT_EQ(m.at(30, 60), 0);

  // The face-rectangle prior: the parabola from 0.4 h to 0.85 h, w/6 to 0.85 w.
  const Rect face{20, 10, 80, 110};
  ASSERT_EQ(LIB(vfvideomskd_Generate_Prior_Map5)(&face, m.get(), &out), 0);
  // Parabola(50, 95, 30, 71): its box is a sixth of the width in on each side.
  EXPECT_TRUE(SameRect(out, Rect{36, 50, 65, 95})) << out.left << " " << out.right;
  EXPECT_EQ(m.at(50, 50), 255);
  EXPECT_EQ(m.at(50, 49), 0);
  EXPECT_EQ(LIB(vfvideomskd_Generate_Prior_Map5)(nullptr, m.get(), &out), VMSK_ERR_NULL);
  // A one-column prior and rectangles at the ends of the range draw nothing out of bounds.
  LIB(vfvideomskd_Parabola)(10, 60, 30, 30, m.get(), &out);
  EXPECT_EQ(m.at(30, 50), 255);
  const Rect far{-2147483647, -2147483647, 2147483647, 2147483647};
  EXPECT_EQ(LIB(vfvideomskd_Generate_Prior_Map5)(&far, m.get(), &out), 0);
}

TEST(VmskAltPrior, SkinMapPriorFollowsTheSkinColumns) {
  const Rect face{50, 40, 150, 140};
  const struct {
    int skin0, skin1;  // skin columns of the 100 x 100 face, from row 25 down
    Rect want;
  } cases[] = {
      // Skin edges at 12 and 87 (the limits W/8 and 7W/8), top at 0.3 H.
      {10, 90, Rect{74, 70, 125, 130}},
      // A narrow skin strip: no row is nearly all skin between the limits (top
      // at its cap of H/2 - 1); edges 41 and 58 widened to 3W/5 and shifted to
      // centre 53.
      {40, 60, Rect{83, 89, 123, 130}},
      // No skin: default edges W/8 and W - W/8.
      {0, 0, Rect{74, 89, 126, 130}},
  };
  for (const auto& c : cases) {
    OwnedImg skin(100, 100), m(200, 200);
    FillRect(skin, c.skin0, 25, c.skin1, 100, 255);
    Rect out{};
    LIB(vfvideomskd_Generate_Prior_Map4)(&face, skin.get(), m.get(), &out);
    EXPECT_TRUE(SameRect(out, c.want)) << c.skin0 << ": " << out.left << " " << out.top << " " << out.right << " "
                                       << out.bottom;
    EXPECT_EQ(m.at((out.left + out.right) / 2, out.top), 255);
    EXPECT_EQ(m.at((out.left + out.right) / 2, out.top - 1), 0);
  }
}

TEST(VmskAltPrior, BandsByDistanceAndByCrosses) {
  OwnedImg m(40, 40);
  FillRect(m, 10, 10, 30, 30, 255);
  ASSERT_EQ(LIB(vfvideomskd__BandWidth)(nullptr, m.get(), 3), 0);
  // Row 20: boundary at column 10; inside d = -(10 - x), outside d = 10 - x.
  const struct {
    int x;
    uint8_t want;
  } row[] = {{13, 255}, {12, 128}, {10, 128}, {7, 128}, {6, 0}, {20, 255}};
  for (const auto& c : row) EXPECT_EQ(m.at(c.x, 20), c.want) << c.x;
  // Without a face region everything is background.
  OwnedImg empty(16, 16);
  ASSERT_EQ(LIB(vfvideomskd__BandWidth)(nullptr, empty.get(), 3), 0);
  EXPECT_EQ(Count(empty, 0), 256);

  // Crosses: a lone pixel marks a cross of half-width bw; a pixel in column 0
  // marks columns 0..bw - 1 of its row.
  OwnedImg c(20, 20);
  c.at(10, 10) = 255;
  c.at(0, 4) = 255;
  ASSERT_EQ(LIB(vfvideomskd__BandWidth2)(nullptr, c.get(), 2), 0);
  for (int k = -2; k <= 2; ++k) {
    EXPECT_EQ(c.at(10 + k, 10), 128);
    EXPECT_EQ(c.at(10, 10 + k), 128);
  }
  EXPECT_EQ(c.at(11, 11), 0);
  EXPECT_EQ(c.at(13, 10), 0);
  EXPECT_EQ(c.at(0, 4), 128);
  EXPECT_EQ(c.at(1, 4), 128);
  EXPECT_EQ(c.at(2, 4), 0);
  EXPECT_EQ(Count(c, 128), 9 + 2);
  EXPECT_EQ(LIB(vfvideomskd__BandWidth2)(nullptr, c.get(), 20), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd__BandWidth2)(nullptr, nullptr, 2), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd__BandWidth)(nullptr, nullptr, 2), VMSK_ERR_NULL);
}

TEST(VmskAltPrior, ProbableMaskTakesThePreviousMaskShiftedOntoTheCurrentOne) {
  // Previous face in columns 20..39; the current one in 30..49, sure (255) in
  // its upper rows, unsure (100) below, with a hole at (35, 20).
  OwnedImg prev(60, 60), cur(60, 60);
  FillRect(prev, 20, 10, 40, 50, 255);
  FillRect(cur, 30, 10, 50, 30, 255);
  FillRect(cur, 30, 30, 50, 50, 100);
  cur.at(35, 20) = 0;
  const Rect rect{0, 25, 100, 45};
  MyImg* out = LIB(vfvideomskd__GetProbalMask_byPre)(nullptr, &rect, prev.get(), cur.get());
  ASSERT_NE(out, nullptr);
  auto at = [&](int x, int y) { return out->data[y * out->rowBytes + x]; };
  EXPECT_EQ(out->width, 60);
  EXPECT_EQ(at(35, 35), 255);  // unsure: previous mask at (25, 35)
  EXPECT_EQ(at(35, 26), 0);    // sure pixels are not taken
  EXPECT_EQ(at(49, 35), 0);    // the box's last column is not taken
  EXPECT_EQ(at(35, 46), 0);    // below the rectangle
  EXPECT_EQ(at(35, 20), 128);  // a hole above the rectangle, over the eroded previous face
  EXPECT_EQ(at(35, 15), 0);
  EXPECT_EQ(at(55, 20), 0);
  LIB(vfvideomskd_ReleaseImg)(nullptr, &out);
  // An empty previous mask gives an empty result.
  OwnedImg none(60, 60);
  out = LIB(vfvideomskd__GetProbalMask_byPre)(nullptr, &rect, none.get(), cur.get());
  ASSERT_NE(out, nullptr);
  int set = 0;
  for (int i = 0; i < out->size; ++i) set += out->data[i] != 0;
  EXPECT_EQ(set, 0);
  LIB(vfvideomskd_ReleaseImg)(nullptr, &out);
  EXPECT_EQ(LIB(vfvideomskd__GetProbalMask_byPre)(nullptr, nullptr, prev.get(), cur.get()), nullptr);
}

TEST(VmskAltPrior, MaskRepairRestoresSmallInnerLosses) {
  const struct {
    int hole;  // side of a hole centred on the face
    bool restored;
  } cases[] = {{8, true}, {4, false}, {24, false}};  // 4: erased as short lines
  for (const auto& c : cases) {
    OwnedImg prev(60, 80), cur(60, 80);
    FillRect(prev, 10, 10, 50, 70, 255);
    FillRect(cur, 10, 10, 50, 70, 255);
    const int x0 = 30 - c.hole / 2, y0 = 40 - c.hole / 2;
    FillRect(cur, x0, y0, x0 + c.hole, y0 + c.hole, 0);
    ASSERT_EQ(LIB(vfvideomskd_ModifyMaskByPreMask)(nullptr, prev.get(), cur.get()), 0);
    EXPECT_EQ(cur.at(30, 40), c.restored ? 255 : 0) << c.hole;
    EXPECT_EQ(Count(cur, 255), 40 * 60 - (c.restored ? 0 : c.hole * c.hole)) << c.hole;
  }
  OwnedImg prev(20, 20), empty(20, 20);
  FillRect(prev, 5, 5, 15, 15, 255);
  EXPECT_EQ(LIB(vfvideomskd_ModifyMaskByPreMask)(nullptr, prev.get(), empty.get()), 0);
  EXPECT_EQ(Count(empty, 0), 400);
  EXPECT_EQ(LIB(vfvideomskd_ModifyMaskByPreMask)(nullptr, nullptr, empty.get()), VMSK_ERR_NULL);
}

TEST(VmskAltPrior, InitialRegionFromThePreviousMaskDropsColourOutliers) {
  OwnedImg img(60, 60, 8, 3), prev(60, 60), out(60, 60);
  PaintBgr(img, 120, 140, 200, 6);
  for (int y = 28; y < 32; ++y) {
    for (int x = 28; x < 32; ++x) img.at(x, y, 0) = 220, img.at(x, y, 1) = 40, img.at(x, y, 2) = 30;
  }
  FillRect(prev, 10, 10, 50, 50, 255);
  ASSERT_EQ(LIB(vfvideomskd_GetInitRegionByPre)(nullptr, img.get(), prev.get(), out.get()), 0);
  EXPECT_EQ(out.at(20, 20), 255);
  EXPECT_EQ(out.at(10, 30), 0);  // eroded edge
  EXPECT_EQ(out.at(29, 29), 0);  // other colour
  EXPECT_EQ(prev.at(10, 30), 255);
  OwnedImg small(30, 30);
  EXPECT_EQ(LIB(vfvideomskd_GetInitRegionByPre)(nullptr, img.get(), prev.get(), small.get()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_GetInitRegionByPre)(nullptr, nullptr, prev.get(), out.get()), VMSK_ERR_NULL);
}

TEST(VmskAltPrior, InitialRegionUnderThe95PointJaw) {
  // Jaw points 0..18 on a half sine from (20, 30) through (65, 90) to (110, 30).
  std::vector<Point> pts(95, Point{0, 0});
  static const int kRise[19] = {0, 10, 20, 30, 38, 45, 51, 56, 59, 60, 59, 56, 51, 45, 38, 30, 20, 10, 0};
  for (int k = 0; k < 19; ++k) pts[k] = Point{20 + 5 * k, 30 + kRise[k]};
  const std::vector<Point> given = pts;
  OwnedImg img(130, 110, 8, 3), m(130, 110);
  PaintBgr(img, 120, 140, 200, 0);
  Rect out{};
  ASSERT_EQ(LIB(vfvideomskd_InitRegion_By95pts)(nullptr, img.get(), m.get(), pts.data(), &out), 0);
  // The caller's points are left as they were.
  for (int k = 0; k < 95; ++k) EXPECT_TRUE(pts[k].x == given[k].x && pts[k].y == given[k].y) << k;
  // Points 1 and 17 pulled inward by a twentieth of their distance (80 / 20).
  EXPECT_TRUE(SameRect(out, Rect{29, 40, 101, 90})) << out.left << " " << out.right;
  const struct {
    int x, y, want;
  } px[] = {{65, 89, 255}, {65, 40, 255}, {65, 39, 0}, {30, 41, 255}, {30, 43, 0},
            {28, 45, 0},   {101, 45, 0},  {100, 41, 255}};
  for (const auto& p : px) EXPECT_EQ(m.at(p.x, p.y), p.want) << p.x << "," << p.y;
  EXPECT_EQ(LIB(vfvideomskd_InitRegion_By95pts)(nullptr, img.get(), m.get(), nullptr, &out), VMSK_ERR_NULL);
}

TEST(VmskAltPrior, InitialRegionFrom16PointsAndItsChecks) {
  OwnedImg img(120, 140, 8, 3), m(120, 140);
  PaintBgr(img, 120, 140, 200, 0);
  std::vector<Point> p(16, Point{60, 60});
  p[0] = {30, 50}, p[2] = {40, 40}, p[3] = {55, 50}, p[4] = {65, 50}, p[7] = {90, 50};
  p[12] = {50, 95}, p[13] = {70, 95}, p[14] = {60, 100}, p[15] = {60, 110};
  const Rect face{20, 20, 100, 120};
  Rect out{};
  ASSERT_EQ(LIB(vfvideomskd_InitRegion_By16pts)(img.get(), m.get(), &face, p.data(), &out), 0);
  // Columns 35..85, rows 53..110; the cap of half-width 10 - 25/6 = 6 round point 14.
  EXPECT_TRUE(SameRect(out, Rect{54, 53, 67, 100})) << out.left << " " << out.top << " " << out.right;
  const struct {
    int x, y, want;
  } px[] = {{35, 53, 255}, {34, 53, 0}, {85, 110, 255}, {86, 60, 0}, {60, 111, 0}, {60, 52, 0}};
  for (const auto& c : px) EXPECT_EQ(m.at(c.x, c.y), c.want) << c.x << "," << c.y;
  const Rect bad[] = {{-1, 20, 100, 120}, {20, 20, 120, 120}, {50, 20, 50, 120}, {20, 20, 100, 140}};
  for (const Rect& r : bad) {
    EXPECT_EQ(LIB(vfvideomskd_InitRegion_By16pts)(img.get(), m.get(), &r, p.data(), &out), VMSK_ERR_BAD_VALUE)
        << r.left << " " << r.right;
  }
  EXPECT_EQ(LIB(vfvideomskd_InitRegion_By16pts)(img.get(), m.get(), &face, nullptr, &out), VMSK_ERR_NULL);
}

TEST(VmskAltPrior, ExtendedRegionGrowsIntoItsOwnColour) {
  // One colour down to row 80, another below it; the region in rows 40..59.
  OwnedImg img(100, 120, 8, 3), m(100, 120);
  PaintBgr(img, 120, 140, 200, 8, 0, 80);
  PaintBgr(img, 40, 160, 60, 8, 80, 120);
  const Rect face{30, 30, 70, 70}, region{30, 40, 70, 60};
  const struct {
    int count;
    int x, y;
    bool grown;
  } cases[] = {
      {0, 50, 25, true},   {0, 50, 21, false},  // above: from T - h/5 = 22
      {0, 50, 70, true},   {0, 50, 85, false},  // below: stops at the other colour
      {0, 29, 70, false},                       // only the region's columns
      {7, 50, 30, false},  {7, 50, 70, true},   // other counts: below only
  };
  for (const auto& c : cases) {
    memset(m.img.data, 0, static_cast<size_t>(m.img.size));
    FillRect(m, 30, 40, 70, 60, 255);
    ASSERT_EQ(LIB(vfvideomskd_Extend_InitRegion)(img.get(), m.get(), &face, &region, c.count, nullptr), 0);
    EXPECT_EQ(m.at(c.x, c.y), c.grown ? 255 : 0) << c.count << " " << c.x << "," << c.y;
  }
  // 95 points: above between points 20 and 33 from 2 y21 - y45 to y64.
  std::vector<Point> p(95, Point{0, 0});
  p[20] = {40, 0}, p[33] = {60, 0}, p[21] = {0, 30}, p[45] = {0, 40}, p[64] = {0, 40};
  memset(m.img.data, 0, static_cast<size_t>(m.img.size));
  FillRect(m, 30, 40, 70, 60, 255);
  ASSERT_EQ(LIB(vfvideomskd_Extend_InitRegion)(img.get(), m.get(), &face, &region, 95, p.data()), 0);
  EXPECT_EQ(m.at(45, 20), 255);
  EXPECT_EQ(m.at(45, 19), 0);
  EXPECT_EQ(m.at(35, 30), 0);
  // No region: nothing to grow by, nothing changes.
  memset(m.img.data, 0, static_cast<size_t>(m.img.size));
  EXPECT_EQ(LIB(vfvideomskd_Extend_InitRegion)(img.get(), m.get(), &face, &region, 0, nullptr), 0);
  EXPECT_EQ(Count(m, 0), 100 * 120);
  EXPECT_EQ(LIB(vfvideomskd_Extend_InitRegion)(img.get(), m.get(), &face, &region, 16, nullptr), VMSK_ERR_NULL);
}

}  // namespace
