// Line erasing, upright turns and the region filter of a face mask, driven
// through the shared library.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "vmsk_facefilter.h"
#include "vmsk_test_support.h"

using vmsktest::OwnedImg;

namespace {

void Fill(OwnedImg& m, int x0, int y0, int x1, int y1, uint8_t v = 255) {
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) m.at(x, y) = v;
  }
}

int Count(OwnedImg& m, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) n += m.at(x, y) == 255;
  }
  return n;
}

TEST(VmskLineErase, RunsByLengthAndZone) {
  struct Case {
    const char* what;
    int x0, y0, x1, y1;  // block of 255
    Rect zone;
    int maxLen;
    bool erase2, kept;
  };
  const Rect zone{20, 10, 30, 30};
  const Case cases[] = {
      {"single pixel inside the zone", 25, 15, 25, 15, zone, 5, false, false},
      {"4-wide block above the zone, maxLen 5", 5, 1, 8, 7, zone, 5, false, false},
      {"4-wide block above the zone, maxLen 4", 5, 1, 8, 7, zone, 4, false, true},
      {"4-wide block reaching the zone", 17, 12, 20, 18, zone, 5, false, true},
      {"3 x 3 block, Line_Erase maxLen 3", 5, 15, 7, 17, zone, 3, false, true},
      {"3 x 3 block, Line_Erase2 maxLen 3", 5, 15, 7, 17, zone, 3, true, false},
      {"4 x 4 block, Line_Erase2 maxLen 3", 5, 15, 8, 18, zone, 3, true, true},
  };
  for (const Case& c : cases) {
    OwnedImg m(40, 40);
    Fill(m, c.x0, c.y0, c.x1, c.y1);
    const int area = (c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1);
    const int32_t rc = c.erase2 ? LIB(vfvideomskd_Line_Erase2)(m.get(), c.maxLen)
                                : LIB(vfvideomskd_Line_Erase)(m.get(), &c.zone, c.maxLen);
    ASSERT_EQ(rc, 0) << c.what;
    EXPECT_EQ(Count(m, 0, 0, 39, 39), c.kept ? area : 0) << c.what;
  }
  // Runs that reach the end of their row or column are never erased.
  OwnedImg edge(10, 10);
  Fill(edge, 7, 0, 9, 9);
  LIB(vfvideomskd_Line_Erase2)(edge.get(), 5);
  EXPECT_EQ(Count(edge, 7, 0, 9, 9), 30);
  EXPECT_EQ(LIB(vfvideomskd_Line_Erase2)(nullptr, 3), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_Line_Erase)(edge.get(), nullptr, 3), VMSK_ERR_BAD_VALUE);
}

TEST(VmskLineErase, FeatureZonesNeedTheirPoints) {
  OwnedImg a(20, 20), b(20, 20), c(10, 20);
  const Rect r{2, 2, 10, 10};
  EXPECT_EQ(LIB(vfvideomskd_LineFilterByFeaturePts)(a.get(), &r, 1, nullptr, b.get()), VMSK_ERR_BAD_VALUE);
  EXPECT_EQ(LIB(vfvideomskd_LineFilterByFeaturePts)(a.get(), &r, 0, nullptr, c.get()), VMSK_ERR_BAD_VALUE);
  // Mode 0 copies and erases with the rectangle's zone (maxLen 4).
  Fill(a, 14, 14, 16, 16);  // 3 x 3 outside the zone's columns: columns of 3 < 4 go
  Fill(a, 3, 4, 5, 6);      // inside the zone: kept
  ASSERT_EQ(LIB(vfvideomskd_LineFilterByFeaturePts)(a.get(), &r, 0, nullptr, b.get()), 0);
  EXPECT_EQ(Count(b, 14, 14, 16, 16), 0);
  EXPECT_EQ(Count(b, 3, 4, 5, 6), 9);
  EXPECT_EQ(Count(a, 14, 14, 16, 16), 9);  // the source is left alone
}

TEST(VmskLineErase, TurnsIntoTheUprightFrame) {
  struct Case {
    int angle;
    Point p;
    Rect r;
  };
  // W = 100, H = 50; point (10, 20), rectangle {10, 20, 30, 40}.
  const Case cases[] = {
      {0, {10, 20}, {10, 20, 30, 40}},   {45, {10, 20}, {10, 20, 30, 40}},
      {90, {29, 10}, {9, 10, 29, 30}},   {180, {89, 29}, {69, 9, 89, 29}},
      {270, {20, 89}, {20, 69, 40, 89}}, {316, {10, 20}, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    Point p{10, 20};
    Rect r{10, 20, 30, 40};
    LIB(RotateRectByRoll)(c.angle, 100, 50, &r, &p);
    EXPECT_EQ(p.x, c.p.x) << c.angle;
    EXPECT_EQ(p.y, c.p.y) << c.angle;
    EXPECT_EQ(r.left, c.r.left) << c.angle;
    EXPECT_EQ(r.top, c.r.top) << c.angle;
    EXPECT_EQ(r.right, c.r.right) << c.angle;
    EXPECT_EQ(r.bottom, c.r.bottom) << c.angle;
    Point q{10, 20};
    ASSERT_EQ(LIB(vfvideomskd_RotatePts)(c.angle, 100, 50, &q, 1), 0);
    EXPECT_EQ(q.x, c.p.x) << c.angle;
  }
  EXPECT_EQ(LIB(vfvideomskd_RotatePts)(0, 10, 10, nullptr, 1), VMSK_ERR_NULL);
}

// Run erasing against a model of its rule on random masks of 255, 128 and 0:
// a run is a maximal row (column) sequence of 255 followed by a pixel below
// 255, runs reaching the end of their line are never erased; rows first, then
// columns (on the rows' result). The line filter's zones by point mode.
using RunRule = bool (*)(int line, int first, int len, const Rect& zone, int maxLen);

void EraseRunsModel(std::vector<uint8_t>& m, int W, int H, bool rows, RunRule erase, const Rect& zone, int maxLen) {
  const int lines = rows ? H : W, n = rows ? W : H;
  for (int line = 0; line < lines; ++line) {
    auto px = [&](int i) -> uint8_t& { return rows ? m[size_t(line * W + i)] : m[size_t(i * W + line)]; };
    int start = -1;
    for (int i = 0; i < n; ++i) {
      if (px(i) == 255) {
        if (start < 0) start = i;
        continue;
      }
      if (start >= 0 && erase(line, start, i - start, zone, maxLen))
        for (int k = start; k < i; ++k) px(k) = 0;
      start = -1;
    }
  }
}

// The zone rules: rows erase single pixels and short runs that do not reach
// the zone; columns erase single pixels and short runs outside its columns.
bool RowsOutside(int y, int first, int len, const Rect& z, int maxLen) {
  return len == 1 || (len < maxLen && !(first + len >= z.left && first <= z.right && y >= z.top));
}
bool ColsOutside(int x, int, int len, const Rect& z, int maxLen) {
  return len == 1 || (len < maxLen && !(x >= z.left && x <= z.right));
}

TEST(VmskLineErase, RandomMasksFollowTheRunRules) {
  const RunRule upTo = [](int, int, int len, const Rect&, int maxLen) { return len <= maxLen; };
  const RunRule rowsOutside = RowsOutside, colsOutside = ColsOutside;
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int W = uni(8, 40), H = uni(8, 40), fill = uni(40, 80);
    OwnedImg src(W, H);
    std::vector<uint8_t> start(size_t(W * H));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int r = uni(0, 99);
        start[size_t(y * W + x)] = src.at(x, y) = r < fill ? 255 : (r < fill + 5 ? 128 : 0);
      }
    auto plane = [&](OwnedImg& o) {
      std::vector<uint8_t> v;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) v.push_back(o.at(x, y));
      return v;
    };
    auto copyOf = [&](OwnedImg& o) {
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) o.at(x, y) = start[size_t(y * W + x)];
    };
    const int maxLen = uni(1, 6);
    const Rect zone{uni(-2, W), uni(-2, H), uni(-2, W + 2), uni(0, H)};
    {
      OwnedImg m(W, H);
      copyOf(m);
      ASSERT_EQ(LIB(vfvideomskd_Line_Erase2)(m.get(), maxLen), 0);
      std::vector<uint8_t> want = start;
      EraseRunsModel(want, W, H, true, upTo, zone, maxLen);
      EraseRunsModel(want, W, H, false, upTo, zone, maxLen);
      EXPECT_EQ(plane(m), want) << "Line_Erase2, maxLen " << maxLen;
    }
    {
      OwnedImg m(W, H);
      copyOf(m);
      ASSERT_EQ(LIB(vfvideomskd_Line_Erase)(m.get(), &zone, maxLen), 0);
      std::vector<uint8_t> want = start;
      EraseRunsModel(want, W, H, true, rowsOutside, zone, maxLen);
      EraseRunsModel(want, W, H, false, colsOutside, zone, maxLen);
      EXPECT_EQ(plane(m), want) << "Line_Erase, maxLen " << maxLen;
    }
    // The line filter: mode 0 from the rectangle (maxLen 4), 1 from 16 points and
    // 2 from 95 points (maxLen 5), negative tops at 0; other modes copy only.
    std::vector<Point> pts(95);
    for (Point& p : pts) p = Point{uni(0, W - 1), uni(0, H - 1)};
    const Rect face{uni(0, W / 2), uni(0, H / 2), uni(W / 2, W), uni(H / 2, H)};
    for (int mode : {0, 1, 2, 3}) {
      Rect z{};
      int len = 5;
      if (mode == 0) z = Rect{face.left, face.top - (face.bottom - face.top) / 5, face.right, face.bottom}, len = 4;
      if (mode == 1) z = Rect{pts[12].x, 2 * pts[2].y - pts[14].y, pts[13].x, pts[14].y};
      if (mode == 2) z = Rect{pts[1].x, 2 * pts[21].y - pts[9].y, pts[17].x, pts[9].y};
      if (z.top < 0) z.top = 0;
      std::vector<uint8_t> want = start;
      if (mode < 3) {
        EraseRunsModel(want, W, H, true, rowsOutside, z, len);
        EraseRunsModel(want, W, H, false, colsOutside, z, len);
      }
      OwnedImg dst(W, H);
      ASSERT_EQ(LIB(vfvideomskd_LineFilterByFeaturePts)(src.get(), &face, mode, pts.data(), dst.get()), 0);
      EXPECT_EQ(plane(dst), want) << "line filter, mode " << mode;
    }
  }
}

// An upright scene {x0, y0, x1, y1} placed in an 80 x 80 image so that the
// turn of `angle` brings it upright again.
Rect Place(int angle, Rect u) {
  const int N = 80;
  if (angle >= 46 && angle <= 135) return Rect{u.top, N - 1 - u.right, u.bottom, N - 1 - u.left};
  return u;
}

TEST(VmskRegionFilter, KeepsTheFaceAndItsNeckByRoll) {
  const Rect face{20, 10, 50, 50}, main{20, 10, 49, 45}, neck{30, 48, 39, 60}, island{60, 20, 69, 29};
  struct Case {
    int angle, mode;
    bool neckKept;
  };
  const Case cases[] = {
      {0, 1, true},    // neck below the face
      {0, 0, false},   // mode 0 keeps the main region only
      {90, 1, true},   // chin to the right: the neck right of the face is below it
      {46, 1, true},   // the first and last rolls of that quarter
      {135, 1, true},
      {0, 2, true},    // video mode: centre within the face's columns
  };
  for (const Case& c : cases) {
    OwnedImg m(80, 80);
    const Rect pm = Place(c.angle, main), pn = Place(c.angle, neck), pi = Place(c.angle, island);
    Fill(m, pm.left, pm.top, pm.right, pm.bottom);
    Fill(m, pn.left, pn.top, pn.right, pn.bottom);
    Fill(m, pi.left, pi.top, pi.right, pi.bottom);
    const Rect f = Place(c.angle, face);
    FaceRec rec{f, c.angle, 0, nullptr};
    ASSERT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, m.get(), c.mode, 0, &rec), 0);
    EXPECT_EQ(Count(m, pm.left, pm.top, pm.right, pm.bottom),
              (pm.right - pm.left + 1) * (pm.bottom - pm.top + 1))
        << c.angle << " " << c.mode;
    EXPECT_EQ(Count(m, pn.left, pn.top, pn.right, pn.bottom) > 0, c.neckKept) << c.angle << " " << c.mode;
    EXPECT_EQ(Count(m, pi.left, pi.top, pi.right, pi.bottom), 0) << c.angle << " " << c.mode;
  }
  // The same neck placed right of an upright face is not below it.
  OwnedImg m(80, 80);
  const Rect side{53, 30, 65, 39};
  Fill(m, main.left, main.top, main.right, main.bottom);
  Fill(m, side.left, side.top, side.right, side.bottom);
  FaceRec rec{face, 0, 0, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, m.get(), 1, 0, &rec), 0);
  EXPECT_EQ(Count(m, side.left, side.top, side.right, side.bottom), 0);
}

// Border slivers: a 255 on the last row below a non-255 and one on the last
// column right of a non-255 becomes 0. Each case is one region whose body
// touches the border and whose run along it reaches past the body; runs that end
// at the last row or column are never line-erased, so only the trim takes the
// sliver.
TEST(VmskRegionFilter, BorderSliversOfTheMainRegionGo) {
  struct Case {
    Rect body, sliver;
  };
  const Case cases[] = {
      {{10, 20, 20, 39}, {21, 39, 30, 39}},  // last row
      {{30, 10, 39, 20}, {39, 21, 39, 30}},  // last column
  };
  for (const Case& c : cases) {
    OwnedImg m(40, 40);
    Fill(m, c.body.left, c.body.top, c.body.right, c.body.bottom);
    Fill(m, c.sliver.left, c.sliver.top, c.sliver.right, c.sliver.bottom);
    FaceRec rec{{0, 0, 40, 40}, 0, 0, nullptr};
    ASSERT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, m.get(), 0, 0, &rec), 0);
    const Rect& b = c.body;
    EXPECT_EQ(Count(m, b.left, b.top, b.right, b.bottom), (b.right - b.left + 1) * (b.bottom - b.top + 1))
        << b.left << "," << b.top;
    EXPECT_EQ(Count(m, c.sliver.left, c.sliver.top, c.sliver.right, c.sliver.bottom), 0) << b.left << "," << b.top;
  }
}

// The main region is the one of the three largest meeting the face with the
// most pixels inside it, also when it is the first region: a 20 x 20 body at
// the top left and three 6 x 6 blocks below it, all inside the face. Mode 0
// keeps the main region only.
TEST(VmskRegionFilter, TheFirstRegionStaysACandidate) {
  OwnedImg m(60, 60);
  Fill(m, 5, 5, 24, 24);
  for (int x : {5, 20, 35}) Fill(m, x, 40, x + 5, 45);
  FaceRec rec{{0, 0, 60, 60}, 0, 0, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, m.get(), 0, 0, &rec), 0);
  EXPECT_EQ(Count(m, 5, 5, 24, 24), 400);
  EXPECT_EQ(Count(m, 0, 30, 59, 59), 0);
}

TEST(VmskRegionFilter, OneRegionStaysWholeButBorderSliversGo) {
  OwnedImg m(40, 40);
  Fill(m, 0, 10, 25, 30);  // touches the left border with a thick edge
  Fill(m, 30, 0, 30, 0);   // a lone 255 in row 0: a sliver (and a one-pixel run)
  FaceRec rec{{5, 10, 25, 30}, 0, 0, nullptr};
  ASSERT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, m.get(), 1, 0, &rec), 0);
  EXPECT_EQ(Count(m, 0, 10, 25, 30), 26 * 21);
  EXPECT_EQ(m.at(30, 0), 0);
  EXPECT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, nullptr, 1, 0, &rec), VMSK_ERR_NULL);
  EXPECT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, m.get(), 1, 0, nullptr), VMSK_ERR_NULL);
  // An empty mask has no region and stays empty.
  OwnedImg empty(20, 20);
  EXPECT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, empty.get(), 1, 0, &rec), 0);
}

// The region filter against a model of its rules on random scenes: the line
// filter, the regions of the erased mask (OpenCV's 8-connected components,
// numbered in the raster order of their first pixel; the labelling takes the
// first row and column as background, so their pixels belong to no region and
// are never deleted; area and centre from the pixels inside the one-pixel
// frame), the main region, the keep rules of each mode and of the points in
// the face's upright frame, the deletion and the border trim. The labelling
// leaves provisional numbers on the last row and column, so the scenes keep
// those empty.
struct Region {
  Rect box;  // inclusive
  int area = 0, cx = 0, cy = 0;
};

Point Turned(int angle, int W, int H, Point p) {
  if (angle >= 46 && angle <= 135) return Point{H - 1 - p.y, p.x};
  if (angle >= 136 && angle <= 225) return Point{W - 1 - p.x, H - 1 - p.y};
  if (angle >= 226 && angle <= 315) return Point{p.y, W - 1 - p.x};
  return p;
}

Rect Turned(int angle, int W, int H, Rect r) {
  if (angle >= 46 && angle <= 135) return Rect{H - 1 - r.bottom, r.left, H - 1 - r.top, r.right};
  if (angle >= 136 && angle <= 225) return Rect{W - 1 - r.right, H - 1 - r.bottom, W - 1 - r.left, H - 1 - r.top};
  if (angle >= 226 && angle <= 315) return Rect{r.top, W - 1 - r.right, r.bottom, W - 1 - r.left};
  return r;
}

// How often each keep rule kept a region, over the scenes.
struct KeepCounts {
  int byMode = 0, byPoints = 0, notMain = 0;
};

std::vector<uint8_t> RegionFilterModel(std::vector<uint8_t> m, int W, int H, int mode, int pointMode,
                                       const FaceRec& face, KeepCounts* counts) {
  const Rect f = face.rtFace;
  // Line filter.
  const Point* pts = face.pptPoints;
  Rect z{};
  int len = 0;
  if (pointMode == 0) z = Rect{f.left, f.top - (f.bottom - f.top) / 5, f.right, f.bottom}, len = 4;
  if (pointMode == 1 && pts && face.lPtsNum >= 16) {
    z = Rect{pts[12].x, 2 * pts[2].y - pts[14].y, pts[13].x, pts[14].y}, len = 5;
  }
  if (pointMode == 2 && pts && face.lPtsNum >= 95) {
    z = Rect{pts[1].x, 2 * pts[21].y - pts[9].y, pts[17].x, pts[9].y}, len = 5;
  }
  if (z.top < 0) z.top = 0;
  if (len) {
    EraseRunsModel(m, W, H, true, RowsOutside, z, len);
    EraseRunsModel(m, W, H, false, ColsOutside, z, len);
  }
  // Regions.
  cv::Mat bin(H, W, CV_8U), cc;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) bin.at<uint8_t>(y, x) = x > 0 && y > 0 && m[size_t(y * W + x)] ? 255 : 0;
  const int found = cv::connectedComponents(bin, cc, 8, CV_32S);
  std::vector<int> order(size_t(found), 0);  // OpenCV label -> region number
  std::vector<Region> reg;
  std::vector<long long> sx, sy;
  std::vector<int> lab(size_t(W * H), 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int c = cc.at<int32_t>(y, x);
      if (c == 0) continue;
      if (!order[size_t(c)]) {
        reg.push_back(Region{Rect{x, y, x, y}});
        sx.push_back(0), sy.push_back(0);
        order[size_t(c)] = int(reg.size());
      }
      const int k = order[size_t(c)];
      lab[size_t(y * W + x)] = k;
      Region& r = reg[size_t(k - 1)];
      r.box = Rect{std::min(r.box.left, x), std::min(r.box.top, y), std::max(r.box.right, x),
                   std::max(r.box.bottom, y)};
      if (x >= 1 && x <= W - 2 && y >= 1 && y <= H - 2) ++r.area, sx[size_t(k - 1)] += x, sy[size_t(k - 1)] += y;
    }
  const int n = int(reg.size());
  if (n == 0) return m;
  for (int k = 0; k < n; ++k) {
    Region& r = reg[size_t(k)];
    if (r.area > 0) r.cx = int(sx[size_t(k)] / r.area), r.cy = int(sy[size_t(k)] / r.area);
  }
  // Main region: the three largest meeting the rectangle (first region in the
  // empty places), then the most pixels inside it, rows and columns up to the
  // smaller of the region's last and the rectangle's end, exclusive.
  int cand[3] = {0, 0, 0}, filled = 0;
  std::vector<int> meet;
  for (int k = 0; k < n; ++k) {
    const Rect& b = reg[size_t(k)].box;
    if (b.left < f.right && b.right > f.left && b.top < f.bottom && b.bottom > f.top) meet.push_back(k);
  }
  std::stable_sort(meet.begin(), meet.end(), [&](int a, int b) { return reg[size_t(a)].area > reg[size_t(b)].area; });
  for (int k : meet) {
    if (filled == 3) break;
    cand[filled++] = k;
  }
  int main = 0, best = 0;
  for (int c = 0; c < 3; ++c) {
    const int k = cand[c];
    const Rect& b = reg[size_t(k)].box;
    int count = 0;
    for (int y = std::max(std::max(b.top, f.top), 0); y < std::min(b.bottom, f.bottom) && y < H; ++y)
      for (int x = std::max(std::max(b.left, f.left), 0); x < std::min(b.right, f.right) && x < W; ++x)
        count += lab[size_t(y * W + x)] == k + 1;
    if (count > best) best = count, main = k;
  }
  counts->notMain += main != cand[0];
  const int angle = face.lAngle;
  const Rect F = Turned(angle, W, H, f);
  const Rect M = Turned(angle, W, H, reg[size_t(main)].box);
  const Point mc = Turned(angle, W, H, Point{reg[size_t(main)].cx, reg[size_t(main)].cy});
  std::vector<int> del(size_t(n), 1);
  del[size_t(main)] = 0;
  if (mode == 1 || mode == 2) {
    for (int k = 0; k < n; ++k) {
      if (k == main || reg[size_t(k)].area < 20) continue;
      const Rect K = Turned(angle, W, H, reg[size_t(k)].box);
      const Point kc = Turned(angle, W, H, Point{reg[size_t(k)].cx, reg[size_t(k)].cy});
      const bool keep = mode == 1 ? kc.y >= M.bottom && abs(kc.x - mc.x) < (F.right - F.left) / 3 &&
                                        K.top - M.bottom < (F.bottom - F.top) / 10
                                  : F.left < kc.x && kc.x < F.right && abs(kc.x - mc.x) < (F.right - F.left) / 2 &&
                                        K.bottom - M.top >= -11;
      if (keep) del[size_t(k)] = 0, ++counts->byMode;
    }
  }
  if (pts && (face.lPtsNum == 16 || face.lPtsNum == 95)) {
    Rect P{W, H, 0, 0};
    for (int i = 0; i < face.lPtsNum; ++i) {
      P = Rect{std::min(P.left, pts[i].x), std::min(P.top, pts[i].y), std::max(P.right, pts[i].x),
               std::max(P.bottom, pts[i].y)};
    }
    P = Turned(angle, W, H, P);
    for (int k = 0; k < n; ++k) {
      const Region& r = reg[size_t(k)];
      if (!del[size_t(k)] || r.area < 11 || r.area >= reg[size_t(main)].area / 2) continue;
      const Rect K = Turned(angle, W, H, r.box);
      const Point kc = Turned(angle, W, H, Point{r.cx, r.cy});
      if (P.top - 11 <= K.bottom && K.bottom < P.bottom && K.left >= P.left - 9 && P.left < kc.x && kc.x < P.right &&
          K.right <= P.right + 9) {
        del[size_t(k)] = 0, ++counts->byPoints;
      }
    }
  }
  for (size_t i = 0; i < m.size(); ++i) {
    if (m[i] == 255 && lab[i] && del[size_t(lab[i] - 1)]) m[i] = 0;
  }
  auto at = [&](int x, int y) -> uint8_t& { return m[size_t(y * W + x)]; };
  for (int y = 0; y < H; ++y) {
    if (at(0, y) == 255 && at(1, y) != 255) at(0, y) = 0;
    if (at(W - 1, y) == 255 && at(W - 2, y) != 255) at(W - 1, y) = 0;
  }
  for (int x = 0; x < W; ++x) {
    if (at(x, 0) == 255 && at(x, 1) != 255) at(x, 0) = 0;
    if (at(x, H - 1) == 255 && at(x, H - 2) != 255) at(x, H - 1) = 0;
  }
  return m;
}

// The filter run on a copy of `start`: the pixels that differ from `want`,
// the first of them in *first.
int FilterMismatches(const std::vector<uint8_t>& start, int W, int H, int mode, int pointMode, FaceRec* rec,
                     const std::vector<uint8_t>& want, Point* first) {
  OwnedImg m(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) m.at(x, y) = start[size_t(y * W + x)];
  EXPECT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, m.get(), mode, pointMode, rec), 0);
  int wrong = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (m.at(x, y) != want[size_t(y * W + x)] && !wrong++) *first = Point{x, y};
  return wrong;
}

TEST(VmskRegionFilter, RandomScenesFollowTheKeepRules) {
  const int angles[] = {0, 30, 45, 46, 90, 135, 136, 180, 225, 226, 270, 315, 316, 350};
  int kept = 0, dropped = 0;
  KeepCounts counts;
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int W = uni(40, 90), H = uni(40, 90);
    std::vector<uint8_t> start(size_t(W * H), 0);
    // Blocks as braced rectangles, so that the draws come in a fixed order.
    auto block = [&](const Rect& b) {
      for (int y = std::max(b.top, 0); y <= std::min(b.bottom, H - 2); ++y)
        for (int x = std::max(b.left, 0); x <= std::min(b.right, W - 2); ++x) start[size_t(y * W + x)] = 255;
    };
    // A face-sized block, a few smaller ones around it, thin lines, specks.
    const Rect face{uni(5, W / 3), uni(5, H / 3), uni(W / 2, W - 5), uni(H / 2, H - 5)};
    // Half the scenes have a wall right of the face that meets its rectangle
    // in one column: often the largest region, never the main one.
    const bool wall = uni(0, 1);
    block(Rect{face.left + uni(0, 4), face.top + uni(0, 4), face.right - (wall ? uni(4, 8) : uni(1, 6)),
               face.bottom - uni(1, 6)});
    if (wall) block(Rect{face.right - 1, 0, W - 1, H - 1});
    for (int i = uni(2, 7); i > 0; --i) {
      const Point at{uni(1, W - 3), uni(1, H - 3)};
      block(Rect{at.x, at.y, at.x + uni(1, 12), at.y + uni(1, 12)});
    }
    for (int i = uni(0, 3); i > 0; --i) {
      const Point at{uni(1, W - 3), uni(1, H - 3)};
      const int along = uni(1, 6);
      block(uni(0, 1) ? Rect{at.x, at.y, at.x + along, at.y} : Rect{at.x, at.y, at.x, at.y + along});
    }
    for (int i = uni(0, 4); i > 0; --i) {
      const Point at{uni(0, W - 1), uni(0, H - 1)};
      block(Rect{at.x, at.y, at.x, at.y});
    }
    const int mode = uni(0, 2), pointMode = uni(0, 3);
    // No points, 4 (they take no part), 16 or 95, and sometimes a count
    // without its list.
    const int counts4[] = {0, 4, 16, 95};
    const int count = counts4[uni(0, 3)];
    std::vector<Point> pts(static_cast<size_t>(count));
    for (Point& p : pts) p = Point{uni(face.left, face.right), uni(face.top, face.bottom)};
    const bool listed = count > 0 && uni(0, 5) > 0;
    FaceRec rec{face, angles[uni(0, 13)], count, listed ? pts.data() : nullptr};
    const std::vector<uint8_t> want = RegionFilterModel(start, W, H, mode, pointMode, rec, &counts);
    Point first{-1, -1};
    const int wrong = FilterMismatches(start, W, H, mode, pointMode, &rec, want, &first);
    for (size_t i = 0; i < want.size(); ++i) kept += want[i] == 255, dropped += want[i] == 0 && start[i] == 255;
    EXPECT_EQ(wrong, 0) << "mode " << mode << " point mode " << pointMode << " points " << count << " angle "
                        << rec.lAngle << " first at " << first.x << "," << first.y;
  }
  // The scenes keep and drop pixels both, keep regions by each rule, and pick
  // a main region other than the largest.
  EXPECT_GT(kept, 0);
  EXPECT_GT(dropped, 0);
  EXPECT_GT(counts.byMode, 0);
  EXPECT_GT(counts.byPoints, 0);
  EXPECT_GT(counts.notMain, 0);
  std::printf("kept by mode %d, by points %d, main not the largest %d\n", counts.byMode, counts.byPoints,
              counts.notMain);
}

// Scenes built in the face's upright frame and turned into the image, with
// the other regions placed on and around the bounds of the keep rules (the
// distances, the centres, the areas 11 and 20, the points' box), and hairs
// on the image border that the trim takes.
TEST(VmskRegionFilter, ScenesAtTheRuleBoundsFollowTheModel) {
  const int angles[] = {0, 46, 90, 135, 136, 180, 225, 226, 270, 315};
  KeepCounts counts;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int angle = angles[uni(0, 9)];
    const bool sideways = (angle >= 46 && angle <= 135) || (angle >= 226 && angle <= 315);
    const int Wu = uni(50, 80), Hu = uni(60, 90);
    const int W = sideways ? Hu : Wu, H = sideways ? Wu : Hu;
    // Upright (u, v) to the image (x, y): the inverse of the turn.
    auto toImage = [&](int u, int v) {
      if (angle >= 46 && angle <= 135) return Point{v, H - 1 - u};
      if (angle >= 136 && angle <= 225) return Point{W - 1 - u, H - 1 - v};
      if (angle >= 226 && angle <= 315) return Point{W - 1 - v, u};
      return Point{u, v};
    };
    std::vector<uint8_t> start(size_t(W * H), 0);
    auto block = [&](const Rect& b) {  // upright, inclusive
      for (int v = std::max(b.top, 0); v <= std::min(b.bottom, Hu - 1); ++v)
        for (int u = std::max(b.left, 0); u <= std::min(b.right, Wu - 1); ++u) {
          const Point p = toImage(u, v);
          if (p.x < W - 1 && p.y < H - 1) start[size_t(p.y * W + p.x)] = 255;
        }
    };
    const Rect Fu{uni(6, 12), uni(14, 20), Wu - uni(6, 12), Hu - uni(14, 22)};
    const int fw = Fu.right - Fu.left, fh = Fu.bottom - Fu.top;
    const int mode = uni(0, 2);
    const int count = uni(0, 1) ? 16 : 0;
    std::vector<Point> pts(static_cast<size_t>(count));
    // Main block in the lower part of the face, off centre at times and small
    // in one scene of three (so that half its area meets the blobs' areas);
    // the points' box above it.
    const bool small = uni(0, 2) == 0;
    const int ml = Fu.left + uni(0, fw / 3), mt = Fu.top + fh / 3 + uni(0, 3);
    const Rect Mu = small ? Rect{ml, mt, ml + uni(5, 9), mt + 5}
                          : Rect{ml, mt, Fu.right - uni(1, fw / 3), Fu.bottom - uni(1, 4)};
    const int mainArea = (Mu.right - Mu.left + 1) * (Mu.bottom - Mu.top + 1);
    block(Mu);
    const Rect Pu{Fu.left + uni(4, 10), Fu.top + uni(1, 4), Fu.right - uni(4, 10), Mu.top - uni(2, 4)};
    for (int i = 0; i < count; ++i) {
      const Point u = i == 0   ? Point{Pu.left, Pu.top}
                      : i == 1 ? Point{Pu.right, Pu.bottom}
                               : Point{uni(Pu.left, Pu.right), uni(Pu.top, Pu.bottom)};
      pts[size_t(i)] = toImage(u.x, u.y);
    }
    const int mcx = (Mu.left + Mu.right) / 2;
    for (int i = uni(2, 5); i > 0; --i) {
      const int bw = uni(3, 8), bh = uni(3, 6);  // areas 9 to 48, about the 20 of the modes
      Rect K;
      switch (uni(0, 4)) {
        case 0: {  // below the main block, near the distance and the centre bounds
          const int top = Mu.bottom + 2 + uni(0, fh / 10 + 1);
          const int cx = mcx + (uni(0, 1) ? 1 : -1) * (fw / 3 + uni(-2, 1));
          K = Rect{cx - bw / 2, top, cx - bw / 2 + bw - 1, top + bh - 1};
          break;
        }
        case 1: {  // above, near the video mode's -11 and the face's sides
          const int bottom = Mu.top - 11 + uni(-1, 1);
          const int cx = (uni(0, 1) ? Fu.left : Fu.right) + uni(-1, 1);
          K = Rect{cx - bw / 2, bottom - bh + 1, cx - bw / 2 + bw - 1, bottom};
          break;
        }
        case 2: {  // inside the points' box across, of area 10 to 12 or half the main block's
          const int half = mainArea / 2;
          const int ww = uni(0, 1) || half < 2 ? uni(10, 12) : half / 2, hh = ww == half / 2 && half >= 2 ? 2 : 1;
          const int left = Pu.left + uni(0, 3), bottom = Pu.top + uni(0, 3);
          K = Rect{left, bottom - hh + 1, left + ww - 1, bottom};
          break;
        }
        default: {  // by the points' box: wide and flat (centres reach into it), areas 16 to 48
          const int ww = uni(16, 24), hh = uni(1, 2);
          const int bottom = uni(0, 1) ? Pu.top - 11 + uni(-1, 1) : Pu.bottom + uni(-1, 0);
          const int left = uni(0, 1) ? Pu.left - 9 + uni(-1, 1) : Pu.right + 9 - ww + 1 + uni(-1, 1);
          K = Rect{left, bottom - hh + 1, left + ww - 1, bottom};
          break;
        }
      }
      // Not touching the main block or an earlier block: a gap of two.
      bool clear = K.bottom < Mu.top - 1 || K.top > Mu.bottom + 1 || K.right < Mu.left - 1 || K.left > Mu.right + 1;
      for (int v = K.top - 1; clear && v <= K.bottom + 1; ++v)
        for (int u = K.left - 1; clear && u <= K.right + 1; ++u)
          if (u >= 0 && v >= 0 && u < Wu && v < Hu) {
            const Point p = toImage(u, v);
            clear = start[size_t(p.y * W + p.x)] == 0;
          }
      if (clear) block(K);
    }
    // A strip from the main block to the image's first column or row, with
    // hairs one or two pixels long on the border beside it. Upright, that
    // border is the left side (roll 0), the top (46 to 135: the chin turned to
    // the right), the bottom (226 to 315) or the right side (136 to 225).
    if (uni(0, 1)) {
      const int h1 = uni(1, 2), h2 = uni(1, 2);
      if (angle >= 46 && angle <= 135) {
        const int u0 = Mu.left + uni(1, 4), u1 = u0 + uni(5, 9);
        block(Rect{u0, 0, u1, Mu.top});
        block(Rect{u0 - 1, 0, u0 - 1, h1 - 1});
        block(Rect{u1 + 1, 0, u1 + 1, h2 - 1});
      } else if (angle >= 226 && angle <= 315) {
        const int u0 = Mu.left + uni(1, 4), u1 = u0 + uni(5, 9);
        block(Rect{u0, Mu.bottom, u1, Hu - 1});
        block(Rect{u0 - 1, Hu - h1, u0 - 1, Hu - 1});
        block(Rect{u1 + 1, Hu - h2, u1 + 1, Hu - 1});
      } else {
        const bool right = angle >= 136 && angle <= 225;
        const int v0 = Mu.top + uni(1, 4), v1 = v0 + uni(5, 9);
        block(right ? Rect{Mu.right, v0, Wu - 1, v1} : Rect{0, v0, Mu.left, v1});
        block(right ? Rect{Wu - h1, v0 - 1, Wu - 1, v0 - 1} : Rect{0, v0 - 1, h1 - 1, v0 - 1});
        block(right ? Rect{Wu - h2, v1 + 1, Wu - 1, v1 + 1} : Rect{0, v1 + 1, h2 - 1, v1 + 1});
      }
    }
    // The face rectangle in the image: the turned corners' box, ends exclusive.
    const Point a = toImage(Fu.left, Fu.top), b = toImage(Fu.right - 1, Fu.bottom - 1);
    const Rect face{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
    const int pointMode = uni(0, 1) ? 3 : (count ? 1 : 0);
    FaceRec rec{face, angle, count, count ? pts.data() : nullptr};
    const std::vector<uint8_t> want = RegionFilterModel(start, W, H, mode, pointMode, rec, &counts);
    Point first{-1, -1};
    const int wrong = FilterMismatches(start, W, H, mode, pointMode, &rec, want, &first);
    EXPECT_EQ(wrong, 0) << "mode " << mode << " point mode " << pointMode << " points " << count << " angle " << angle
                        << " first at " << first.x << "," << first.y;
  }
  EXPECT_GT(counts.byMode, 0);
  EXPECT_GT(counts.byPoints, 0);
  std::printf("kept by mode %d, by points %d\n", counts.byMode, counts.byPoints);
}

// Masks drawn as text ('#' = 255), filtered in mode 0 without line erasing
// and with the whole image as the face; the expectations follow the main
// region's choice and the border trim by hand.
std::vector<std::string> FilteredArt(const std::vector<std::string>& art, const Rect* face = nullptr) {
  const int H = int(art.size()), W = int(art[0].size());
  OwnedImg m(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) m.at(x, y) = art[size_t(y)][size_t(x)] == '#' ? 255 : 0;
  FaceRec rec{face ? *face : Rect{0, 0, W, H}, 0, 0, nullptr};
  EXPECT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, m.get(), 0, 3, &rec), 0);
  std::vector<std::string> out(size_t(H), std::string(size_t(W), '.'));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (m.at(x, y) == 255) out[size_t(y)][size_t(x)] = '#';
  return out;
}

TEST(VmskRegionFilter, MainRegionChoiceAndBorderTrimByHand) {
  struct Case {
    const char* what;
    Rect face;  // right and bottom exclusive; {0, 0, 0, 0} for the whole image
    std::vector<std::string> in, want;
  };
  const Case cases[] = {
      // Equal areas and equal counts inside the face: the earliest region wins.
      {"tie", {0, 0, 0, 0},
       {"..........", ".##.##.##.", ".##.##.##.", ".........."},
       {"..........", ".##.......", ".##.......", ".........."}},
      // No region meets the face: the first region is the main one.
      {"none meets", {9, 1, 11, 3},
       {"............", ".##.##......", ".##.##......", "............"},
       {"............", ".##.........", ".##.........", "............"}},
      // A region meets the face with no pixel in the counted window (rows
      // and columns end before the region's last): the first region stays
      // the main one.
      {"meets without pixels", {5, 5, 10, 10},
       {"...............", ".##............", ".##............", "......###......", "......######...",
        "............#..", "............#..", "...............", "..............."},
       {"...............", ".##............", ".##............", "...............", "...............",
        "...............", "...............", "...............", "..............."}},
      // One pixel inside the face is a positive count: that region wins.
      {"count of one", {7, 2, 9, 4},
       {"..........", ".##.......", ".##.#####.", ".......#..", ".........."},
       {"..........", "..........", "....#####.", ".......#..", ".........."}},
      // The two largest meet the face with few pixels inside; the third, all
      // inside it, is the main one.
      {"third largest", {5, 5, 12, 10},
       {".................", ".######....#####.", ".######....#####.", ".######....#####.",
        ".######....#####.", ".######....#####.", ".######....#####.", ".................",
        "........###......", "........###......", "........###......", ".................",
        "................."},
       {".................", ".................", ".................", ".................",
        ".................", ".................", ".................", ".................",
        "........###......", "........###......", "........###......", ".................",
        "................."}},
      // The first row and column: a 255 with no neighbour along the border
      // goes (the column trim takes the corner, the row trim the other).
      {"first row and column", {0, 0, 0, 0},
       {"#...#...", "##......", "..###...", "..###...", "..###...", "........"},
       {"........", "##......", "..###...", "..###...", "..###...", "........"}},
      {"corner by the row trim", {0, 0, 0, 0},
       {"##......", ".#......", "..###...", "..###...", "..###...", "........"},
       {".#......", ".#......", "..###...", "..###...", "..###...", "........"}},
      // The last column and row, joined to the body by one pixel.
      {"last column", {0, 0, 0, 0},
       {"........", "........", "..####.#", "..####.#", "..####.#", "......#.", "........", "........"},
       {"........", "........", "..####..", "..####..", "..####..", "......#.", "........", "........"}},
      {"last row", {0, 0, 0, 0},
       {"........", "........", "..###...", "..###...", "..###...", "..###...", ".....#..", "..###..."},
       {"........", "........", "..###...", "..###...", "..###...", "..###...", ".....#..", "........"}},
      // Two columns or two rows are enough for the trim; the corner pixel,
      // on the first row and column both, belongs to no region and stays.
      {"two columns", {0, 0, 0, 0}, {"##", "##", "##", "#.", "#.", "#."}, {"##", "##", "##", "..", "..", ".."}},
      {"two rows", {0, 0, 0, 0}, {"######", "###..."}, {"###...", "###..."}},
      {"corner", {0, 0, 0, 0}, {"###", "###", "###"}, {"###", "###", "###"}},
  };
  for (const Case& c : cases) {
    const bool whole = c.face.right == 0;
    EXPECT_EQ(FilteredArt(c.in, whole ? nullptr : &c.face), c.want) << c.what;
  }
  // A region whose box only touches the face's right or bottom end (both
  // exclusive), or ends on its left column, does not meet it: it would push
  // the main region out of the three largest.
  const Rect touching[] = {{14, 7, 22, 13}, {1, 12, 7, 14}, {1, 7, 6, 10}};
  for (const Rect& d : touching) {
    OwnedImg m(24, 16);
    const Rect blocks[] = {{1, 1, 7, 5}, {10, 1, 16, 5}, {8, 8, 11, 10}, d};
    for (const Rect& b : blocks) Fill(m, b.left, b.top, b.right, b.bottom);
    FaceRec rec{{6, 4, 14, 12}, 0, 0, nullptr};
    ASSERT_EQ(LIB(vfvideomskd_Region_Filter)(nullptr, m.get(), 0, 3, &rec), 0);
    EXPECT_EQ(Count(m, 0, 0, 23, 15), 12) << d.left << "," << d.top;
    EXPECT_EQ(Count(m, 8, 8, 11, 10), 12) << d.left << "," << d.top;
  }
  // One column or one row is a mask too: its runs along the line follow the
  // rule, and runs across it reach their line's end.
  for (const bool column : {true, false}) {
    const std::string line = "##.###";
    OwnedImg m(column ? 1 : 6, column ? 6 : 1);
    for (int i = 0; i < 6; ++i) (column ? m.at(0, i) : m.at(i, 0)) = line[size_t(i)] == '#' ? 255 : 0;
    ASSERT_EQ(LIB(vfvideomskd_Line_Erase2)(m.get(), 3), 0) << column;
    std::string got;
    for (int i = 0; i < 6; ++i) got += (column ? m.at(0, i) : m.at(i, 0)) == 255 ? '#' : '.';
    EXPECT_EQ(got, "...###") << column;
  }
}

}  // namespace
