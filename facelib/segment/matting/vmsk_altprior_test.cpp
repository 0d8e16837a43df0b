// Alternative face priors, bands and initial regions, driven through the
// shared library.
#include <string.h>

#include <random>
#include <sstream>
#include <string>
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
  } cases[] = {{8, true}, {4, false}, {24, false}, {21, true}};  // 4: erased as short lines; 441 < 2400 / 5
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

// Models of the priors and bands written from their rules, over plain byte
// vectors of w x h.
namespace priormodel {

struct Plane {
  int w, h;
  std::vector<uint8_t> px;
  uint8_t at(int x, int y) const { return px[static_cast<size_t>(y * w + x)]; }
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y * w + x)]; }
};

Plane Parabola(int yTop, int yBottom, int xLeft, int xRight, int w, int h, Rect* out) {
  Plane m{w, h, std::vector<uint8_t>(static_cast<size_t>(w * h), 0)};
  const int xc = (xLeft + xRight) / 2, x0 = xLeft + (xRight - xLeft) / 6, x1 = xRight - (xRight - xLeft) / 6;
  const float a = static_cast<float>(yTop - yBottom) / static_cast<float>((xLeft - xc) * (xLeft - xc));
  const int64_t aq = static_cast<int64_t>(a * 65536.0f);
  *out = Rect{x0, yTop, x1, yBottom};
  const int ySplit = yTop + (yBottom - yTop) / 5;
  for (int y = std::max(yTop, 0); y < std::min(yBottom, h); ++y) {
    for (int x = std::max(x0, 0); x <= std::min(x1, w - 1); ++x) {
      const int64_t d = x - xc;
      if (y < ySplit || aq * d * d >= static_cast<int64_t>(y - yBottom) * 65536) m.at(x, y) = 255;
    }
  }
  return m;
}

// The skin-map prior of a face rectangle whose skin map is s: the edges found
// and the parabola drawn into a w x h mask.
Plane Map4(const Plane& s, const Rect& face, int w, int h, Rect* out) {
  const int W = s.w, H = s.h;
  auto nonSkin = [&](int x) {
    int n = 0;
    for (int y = 0; y < H; ++y)
      for (int c = x - 1; c <= x + 1; ++c) n += s.at(c, y) < 255;
    return n;
  };
  int x = 0;
  if (W / 4 >= 2) {
    const int64_t most = (3LL * H * 52427) >> 16;
    for (x = 1; x + 1 < W / 4 && nonSkin(x) > most; ++x) {
    }
  }
  const int left = std::min(std::max(x, W / 8), W / 6);
  x = W - 1;
  if (W - 2 > 3 * W / 4) {
    const int64_t most = (3LL * H * 52428) >> 16;
    for (x = W - 2; x - 1 > 3 * W / 4 && nonSkin(x) >= most; --x) {
    }
  }
  const int right = std::max(std::min(7 * W / 8, x), 5 * W / 6);
  int y = 0;
  if (H / 2 > 1) {
    const int64_t nearly = (3LL * (right - left + 1) * 58982) >> 16;
    auto skin = [&](int r) {
      int n = 0;
      for (int v = r - 1; v <= r + 1; ++v)
        for (int u = left; u <= right; ++u) n += s.at(u, v) == 255;
      return n;
    };
    for (y = 1; y + 1 < H / 2 && skin(y) <= nearly; ++y) {
    }
  }
  const int top = std::min(std::max(y, static_cast<int>(0.3f * H)), static_cast<int>(0.5f * H));
  auto block = [&](int bx, int by) {
    for (int v = by - 1; v <= by + 1; ++v)
      for (int u = bx - 1; u <= bx + 1; ++u)
        if (s.at(u, v) != 255) return false;
    return true;
  };
  int le = W / 8, re = W - W / 8;
  bool found = false;
  // The 3 x 3 neighbourhoods stay inside the map (columns 1 .. W - 2).
  for (int r = top; r <= H / 2 + 2 && !found; ++r)
    for (int c = std::max(left, 1); c <= W / 2 && !found; ++c)
      if (block(c, r)) le = c, found = true;
  found = false;
  for (int r = top; r <= H / 2 + 2 && !found; ++r)
    for (int c = std::min(right, W - 2); c > W / 2 && !found; --c)
      if (block(c, r)) re = c, found = true;
  if (re - le < 3 * W / 5) {
    if ((le + re) / 2 >= W / 2) {
      le = re - 3 * W / 5;
    } else {
      re = le + 3 * W / 5;
    }
  }
  const int centre = (le + re) / 2, lo = 15 * W / 32, hi = 17 * W / 32;
  const int shift = centre < lo ? lo - centre : (centre > hi ? hi - centre : 0);
  return Parabola(face.top + top, face.top + 9 * H / 10, face.left + le + shift, face.left + re + shift, w, h, out);
}

// Crosses of half-width bw round the 255 pixels on the border of the face.
Plane Band2(const Plane& m, int bw) {
  const int W = m.w, H = m.h;
  Plane out = m;
  auto mark = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < W && y < H) out.at(x, y) = 128;
  };
  auto in = [&](int x, int y) { return m.at(x, y) == 255; };
  for (int x = 0; x < W; ++x) {
    if (in(x, 0))
      for (int y = 0; y <= bw; ++y) mark(x, y);
    if (in(x, H - 1))
      for (int y = H - 1 - bw; y < H; ++y) mark(x, y);
  }
  for (int y = 0; y < H; ++y) {
    if (in(0, y))
      for (int x = 0; x < bw; ++x) mark(x, y);
    if (in(W - 1, y))
      for (int x = W - bw; x < W; ++x) mark(x, y);
  }
  for (int y = 1; y < H - 1; ++y) {
    for (int x = 1; x < W - 1; ++x) {
      if (!in(x, y) || (in(x - 1, y) && in(x + 1, y) && in(x, y - 1) && in(x, y + 1))) continue;
      for (int k = -bw; k <= bw; ++k) mark(x + k, y), mark(x, y + k);
    }
  }
  return out;
}

std::string Diff(OwnedImg& got, const Plane& want) {
  std::ostringstream o;
  int n = 0;
  for (int y = 0; y < want.h; ++y)
    for (int x = 0; x < want.w; ++x)
      if (got.at(x, y) != want.at(x, y) && n++ < 4) o << " (" << x << "," << y << ") " << int(got.at(x, y)) << " not " << int(want.at(x, y));
  return o.str();
}

std::vector<int> R(const Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace priormodel

TEST(VmskAltPrior, ParabolaEqualsItsRuleOverTheWholeMask) {
  struct Case {
    int yTop, yBottom, xLeft, xRight;
  };
  const Case cases[] = {{10, 60, 0, 60},  {5, 44, 7, 50},   {-6, 30, -20, 25}, {12, 70, 30, 75},
                        {3, 9, 20, 23},   {20, 21, 5, 40},  {0, 50, 11, 12 + 44}, {30, 20, 10, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.yTop << "," << c.yBottom << "," << c.xLeft << "," << c.xRight);
    OwnedImg m(64, 52);
    FillRect(m, 0, 0, 64, 52, 7);
    Rect got{}, want{};
    LIB(vfvideomskd_Parabola)(c.yTop, c.yBottom, c.xLeft, c.xRight, m.get(), &got);
    const priormodel::Plane p = priormodel::Parabola(c.yTop, c.yBottom, c.xLeft, c.xRight, 64, 52, &want);
    EXPECT_EQ(priormodel::Diff(m, p), "");
    EXPECT_EQ(priormodel::R(got), priormodel::R(want));
  }
}

TEST(VmskAltPrior, SkinMapPriorEqualsItsRuleOverRandomSkinMaps) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> size(12, 90), pct(0, 100);
    // Narrow maps: 8 columns or fewer have no right-limit search.
    const int W = seed % 6 == 0 ? 8 + static_cast<int>(seed / 6) % 4 : size(rng), H = size(rng);
    // A skin ellipse with its centre and axes drawn at random, holes in it and
    // specks round it.
    std::uniform_real_distribution<double> u(0, 1);
    const double cx = W * (0.3 + 0.4 * u(rng)), cy = H * (0.35 + 0.4 * u(rng));
    const double ax = W * (0.15 + 0.4 * u(rng)), ay = H * (0.2 + 0.5 * u(rng));
    const int holes = pct(rng) / 8, specks = pct(rng) / 10;
    priormodel::Plane s{W, H, std::vector<uint8_t>(static_cast<size_t>(W * H), 0)};
    OwnedImg skin(W, H);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const double ex = (x - cx) / ax, ey = (y - cy) / ay;
        const bool in = ex * ex + ey * ey <= 1;
        const int r = pct(rng);
        uint8_t v = in ? (r < holes ? 200 : 255) : (r < specks ? 255 : static_cast<uint8_t>(r));
        if (seed % 7 == 0 && x < W / 3) v = 255;  // skin up to the left side
        s.at(x, y) = v, skin.at(x, y) = v;
      }
    }
    const Rect face{5 + static_cast<int>(seed % 4), 3, 5 + W, 3 + H};
    OwnedImg m(W + 12, H + 8);
    Rect got{}, want{};
    LIB(vfvideomskd_Generate_Prior_Map4)(&face, skin.get(), m.get(), &got);
    const priormodel::Plane p = priormodel::Map4(s, face, W + 12, H + 8, &want);
    EXPECT_EQ(priormodel::R(got), priormodel::R(want)) << W << " x " << H;
    EXPECT_EQ(priormodel::Diff(m, p), "") << W << " x " << H;
  }
  // Eight columns: the right limit is column 7 (no search), so the top rows
  // count 21 pixels, 18 of them skin: not above 0.9, and the top stays at
  // its cap H / 2 - 1 = 9.
  priormodel::Plane s{8, 20, std::vector<uint8_t>(160, 255)};
  OwnedImg skin(8, 20), m(20, 30);
  for (int y = 0; y < 20; ++y) s.at(7, y) = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 8; ++x) skin.at(x, y) = s.at(x, y);
  const Rect face{4, 2, 12, 22};
  Rect got{}, want{};
  LIB(vfvideomskd_Generate_Prior_Map4)(&face, skin.get(), m.get(), &got);
  const priormodel::Plane p = priormodel::Map4(s, face, 20, 30, &want);
  EXPECT_EQ(want.top, 2 + 9);
  EXPECT_EQ(priormodel::R(got), priormodel::R(want));
  EXPECT_EQ(priormodel::Diff(m, p), "");
  // Skin only from row H/2 + 1 down: the first all-skin block is centred on
  // the last row the edge search looks at, H/2 + 2. And a 12-column map without
  // skin on its left: the left search runs to x + 1 = W/4.
  struct Fixed {
    int w, h, x0, x1, y0;
  };
  for (const Fixed& c : {Fixed{60, 60, 10, 50, 31}, Fixed{12, 40, 6, 12, 0}}) {
    priormodel::Plane fs{c.w, c.h, std::vector<uint8_t>(static_cast<size_t>(c.w * c.h), 0)};
    OwnedImg fskin(c.w, c.h), fm(c.w + 12, c.h + 8);
    for (int y = c.y0; y < c.h; ++y)
      for (int x = c.x0; x < c.x1; ++x) fs.at(x, y) = 255, fskin.at(x, y) = 255;
    const Rect fface{4, 2, 4 + c.w, 2 + c.h};
    LIB(vfvideomskd_Generate_Prior_Map4)(&fface, fskin.get(), fm.get(), &got);
    const priormodel::Plane fp = priormodel::Map4(fs, fface, c.w + 12, c.h + 8, &want);
    EXPECT_EQ(priormodel::R(got), priormodel::R(want)) << c.w << " x " << c.h;
    EXPECT_EQ(priormodel::Diff(fm, fp), "") << c.w << " x " << c.h;
  }
  // 12 x 40, skin in columns 2 .. 10 of rows 14 .. 22 with (5, y) off on even
  // rows: the left limit is 2 (the search stops at x + 1 = W/4 = 3), so the
  // top rows count 9 columns and the triple at row 15 holds 25 > 24 skin
  // pixels: the top is row 15.
  priormodel::Plane ts{12, 40, std::vector<uint8_t>(480, 0)};
  OwnedImg tskin(12, 40), tm(24, 48);
  for (int y = 14; y <= 22; ++y)
    for (int x = 2; x <= 10; ++x) ts.at(x, y) = (x == 5 && y % 2 == 0) ? 0 : 255;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 12; ++x) tskin.at(x, y) = ts.at(x, y);
  const Rect tface{4, 2, 16, 42};
  LIB(vfvideomskd_Generate_Prior_Map4)(&tface, tskin.get(), tm.get(), &got);
  const priormodel::Plane tp = priormodel::Map4(ts, tface, 24, 48, &want);
  EXPECT_EQ(want.top, 2 + 15);
  EXPECT_EQ(priormodel::R(got), priormodel::R(want));
  EXPECT_EQ(priormodel::Diff(tm, tp), "");
}

TEST(VmskAltPrior, CrossBandsEqualTheirRuleOverRandomMasks) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> size(6, 30), v(0, 9);
    const int W = size(rng), H = size(rng), bw = static_cast<int>(seed % 4);
    priormodel::Plane in{W, H, std::vector<uint8_t>(static_cast<size_t>(W * H), 0)};
    OwnedImg m(W, H);
    // Blocks of 255 with some 100 in between, touching every side now and then.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int r = v(rng);
        const uint8_t b = ((x / 3 + y / 4 + static_cast<int>(seed)) % 3 != 0 || r == 0) ? (r == 1 ? 100 : 255) : 0;
        in.at(x, y) = b, m.at(x, y) = b;
      }
    ASSERT_EQ(LIB(vfvideomskd__BandWidth2)(nullptr, m.get(), bw), 0);
    EXPECT_EQ(priormodel::Diff(m, priormodel::Band2(in, bw)), "") << W << " x " << H << " bw " << bw;
  }
  // bw at the width or height, or negative, is refused.
  OwnedImg m(8, 6);
  EXPECT_EQ(LIB(vfvideomskd__BandWidth2)(nullptr, m.get(), 6), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd__BandWidth2)(nullptr, m.get(), -1), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd__BandWidth2)(nullptr, m.get(), 5), 0);
}

// The 16-point initial region of face {10, 10, 100, 98} against its rule: the
// block between the eyes' inner fifths from below the eyes to the chin, and the
// cap under the mouth.
void Expect16PointRegion(OwnedImg& img, OwnedImg& m, const std::vector<Point>& q) {
  const int W = img.img.width, H = img.img.height;
  const Rect face{10, 10, 100, 98};
  priormodel::Plane w16{W, H, std::vector<uint8_t>(static_cast<size_t>(W * H), 0)};
  const int c0 = q[0].x + (q[3].x - q[0].x) / 5, c1 = q[7].x - (q[7].x - q[4].x) / 5;
  const int r0 = q[3].y + (q[3].y - q[2].y) / 3, r1 = q[15].y;
  for (int y = std::max(std::min(r0, r1), 0); y <= std::min(std::max(r0, r1), H - 1); ++y)
    for (int x = std::max(std::min(c0, c1), 0); x <= std::min(std::max(c0, c1), W - 1); ++x) w16.at(x, y) = 255;
  const int half = std::abs(std::min(q[13].x - q[14].x, q[14].x - q[12].x)) - (q[3].x - q[0].x) / 6;
  const int64_t a = static_cast<int64_t>(q[15].y - q[14].y) * 4096 / (static_cast<int64_t>(half) * half + 1);
  for (int y = std::max(q[3].y + (q[3].y - q[2].y) / 2, 0); y < std::min(q[14].y, H); ++y)
    for (int x = std::max(q[14].x - half, 0); x <= std::min(q[14].x + half, W - 1); ++x)
      if (static_cast<int64_t>(y - q[14].y) * 4096 <= a * (x - q[14].x) * (x - q[14].x)) w16.at(x, y) = 255;
  FillRect(m, 0, 0, W, H, 9);
  Rect out{};
  ASSERT_EQ(LIB(vfvideomskd_InitRegion_By16pts)(img.get(), m.get(), &face, q.data(), &out), 0);
  EXPECT_EQ(priormodel::R(out), (std::vector<int>{q[14].x - half, std::min(r0, r1), q[14].x + half + 1, q[14].y}));
  EXPECT_EQ(priormodel::Diff(m, w16), "") << "16 points";
}

// The initial regions from the outline points against their rules on an image
// of one colour (no colour outliers to drop): the jaw pulled in by a twentieth
// and interpolated per column, the 16-point block and its cap.
TEST(VmskAltPrior, InitialRegionsFromPointsEqualTheirRules) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> jx(-3, 3), jy(-4, 4), base(-6, 20);
    const int W = 110, H = 100;
    OwnedImg img(W, H, 8, 3), m(W, H);
    PaintBgr(img, 120, 140, 200, 0);
    // Jaw points from (x0, 25) down to the chin and back up, jittered; a
    // segment may run backwards.
    static const int kRise[19] = {0, 10, 20, 30, 38, 45, 51, 56, 59, 60, 59, 56, 51, 45, 38, 30, 20, 10, 0};
    const int x0 = base(rng);
    std::vector<Point> pts(95, Point{0, 0});
    for (int k = 0; k < 19; ++k) pts[k] = Point{x0 + 5 * k + jx(rng), 25 + kRise[k] + jy(rng)};
    if (seed % 5 == 0) pts[6].x = pts[7].x;  // an upright segment
    std::vector<Point> p(pts.begin(), pts.begin() + 19);
    for (int k = 0; k <= 8; ++k) {
      const int d = (p[18 - k].x - p[k].x) / 20;
      p[k].x += d, p[18 - k].x -= d;
    }
    priormodel::Plane want{W, H, std::vector<uint8_t>(static_cast<size_t>(W * H), 0)};
    for (int x = std::max(p[1].x, 0); x < std::min(p[17].x, W); ++x) {
      int k = 1;
      while (k <= 16 && !((x >= p[k].x && x <= p[k + 1].x) || (x >= p[k + 1].x && x <= p[k].x))) ++k;
      if (k > 16) k = 0;
      const int dx = p[k + 1].x - p[k].x;
      const int edge = dx == 0 ? p[k].y : p[k].y + static_cast<int>(static_cast<double>(x - p[k].x) * (p[k + 1].y - p[k].y) / dx);
      for (int y = std::max(p[1].y, 0); y < std::min(p[9].y, H); ++y)
        if (y <= edge) want.at(x, y) = 255;
    }
    FillRect(m, 0, 0, W, H, 9);
    Rect out{};
    ASSERT_EQ(LIB(vfvideomskd_InitRegion_By95pts)(nullptr, img.get(), m.get(), pts.data(), &out), 0);
    EXPECT_EQ(priormodel::R(out), (std::vector<int>{p[1].x, p[1].y, p[17].x, p[9].y}));
    EXPECT_EQ(priormodel::Diff(m, want), "") << "95 points";

    // 16 points: eyes, nose, mouth corners and chin, jittered.
    std::vector<Point> q(16, Point{55, 50});
    q[0] = {20 + jx(rng), 40 + jy(rng)}, q[2] = {30 + jx(rng), 32 + jy(rng)}, q[3] = {42 + jx(rng), 40 + jy(rng)};
    q[4] = {62 + jx(rng), 40 + jy(rng)}, q[7] = {88 + jx(rng), 40 + jy(rng)};
    q[12] = {44 + jx(rng), 75 + jy(rng)}, q[13] = {68 + jx(rng), 75 + jy(rng)};
    q[14] = {55 + jx(rng), 82 + jy(rng)}, q[15] = {55 + jx(rng), 92 + jy(rng)};
    if (seed % 4 == 0) std::swap(q[3], q[2]);  // rows given bottom first
    Expect16PointRegion(img, m, q);
  }
  // The chin above the mouth's lowest point: the cap is the parabola through
  // the chin, a = (y15 - y14) 4096 / (half^2 + 1) with half 8 (a of -4096 at a
  // rise of 65). A 17th entry after the 16 points is not read.
  OwnedImg img(110, 100, 8, 3), m(110, 100);
  PaintBgr(img, 120, 140, 200, 0);
  for (const int rise : {1, 7, 20, 30, 33, 45, 64, 65}) {
    SCOPED_TRACE(rise);
    std::vector<Point> q(17, Point{55, 50});
    q[0] = {20, 40}, q[2] = {30, 32}, q[3] = {42, 40}, q[4] = {62, 40}, q[7] = {88, 40};
    q[12] = {44, 75}, q[13] = {68, 75}, q[14] = {55, 95}, q[15] = {55, 95 - rise}, q[16] = {55, 99};
    Expect16PointRegion(img, m, q);
  }
}

// The previous mask is read at (x + dx, y) clamped into it: a face shifted past
// the last column takes that column, and so does the unsure band (column 29
// lies within the erosion's radius of the side and keeps its 255).
TEST(VmskAltPrior, ProbableMaskClampsTheShiftedReadIntoThePreviousMask) {
  OwnedImg prev(30, 20), cur(30, 20);
  FillRect(prev, 29, 0, 30, 20, 255);  // mean column 29
  FillRect(cur, 0, 5, 10, 15, 100);    // box (0, 5) .. (9, 14): dx = 29 - 9 / 2 = 25
  const Rect rect{0, 0, 30, 20};
  MyImg* out = LIB(vfvideomskd__GetProbalMask_byPre)(nullptr, &rect, prev.get(), cur.get());
  ASSERT_NE(out, nullptr);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      // Unsure pixels of columns 0 .. 8, rows 5 .. 13 take the previous mask;
      // column 9 and row 14 close the box; outside it the band.
      const bool unsure = y >= 5 && y < 15 && x < 10, taken = unsure && y < 14 && x < 9;
      EXPECT_EQ(out->data[y * out->rowBytes + x], x < 4 ? 0 : (taken ? 255 : (unsure ? 0 : 128))) << x << "," << y;
    }
  }
  LIB(vfvideomskd_ReleaseImg)(nullptr, &out);
}

}  // namespace
